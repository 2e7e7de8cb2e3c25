// Opening a saved document of the million-triangle height field (grid_1m of
// the shared inputs, saved as a stored package), against a plain read of the
// same file's bytes:
//   BM_OpenDocumentCold    the first open of a process: each open runs in a
//                          fresh process of this program, the median of five
//   BM_OpenDocumentWarm    opens after one untimed open, whose memory the
//                          next document finds (closing is not timed)
//   BM_PlainReadDocument   every byte of the same file into a buffer
//
// The document is made once from grid_1m.obj, in a process of its own, as
// $MORVEX_BENCH_INPUTS/grid_1m.qzt (default folder /tmp/benchin). The
// machine's load is reported with each row: take medians of several runs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/CMorvexDoc.h"
#include "bench/BenchInputs.h"
#include "core/CvQFile.h"
#include "formats/CvQFileOBJ.h"
#include "formats/CvQPackage.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMSceneServices.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The environment word that makes this program a child: "open" or "make".
constexpr const char* kChildVariable = "MORVEX_BENCH_DOCOPEN_CHILD";

fs::path DocumentPath() { return bench::Input("grid_1m.qzt"); }

double LoadNow() {
  double load = -1;
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(f, "%lf", &load) != 1) load = -1;
    std::fclose(f);
  }
  return load;
}

// Page faults of this process so far (minor and major).
double FaultsNow() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_minflt + u.ru_majflt);
}

// Processor time of every thread of this process so far, in ms.
double CpuMsNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The program's own start: its allocator settings (app/main.cpp) and the
// core's services.
void StartLikeTheProgram() {
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  CvCoreStartup();
}

// Child: grid_1m.obj imported into a new document, saved stored.
int MakeDocument() {
  bench::QuietSink sink;
  CvSetDialogSink(&sink);
  CMorvexDoc doc;
  doc.OnNewDocument();
  {
    CvQFileOBJ file(bench::Input("grid_1m.obj"), CvQFile::kModeRead);
    file.Import(doc.GetDocObj());
  }
  doc.GetDocObj()->mCompressedSave = 0;
  const fs::path path = DocumentPath();
  const fs::path part = path.string() + ".part";
  {
    CvQFile target(part, CvQFile::kModeCreate | CvQFile::kModeWrite);
    target.mPath = part.string();
    doc.WritePackage(kCvDocumentVersionSaved, target, true);
  }
  std::error_code ec;
  fs::rename(part, path, ec);
  return ec ? 1 : 0;
}

// Child: one open; its milliseconds, page faults and processor milliseconds
// (all threads) on standard output.
int OpenOnce() {
  bench::QuietSink sink;
  CvSetDialogSink(&sink);
  const double faultsBefore = FaultsNow();
  const double cpuBefore = CpuMsNow();
  const auto t0 = std::chrono::steady_clock::now();
  auto doc = std::make_unique<CMorvexDoc>();
  const bool ok = doc->OnOpenDocument(DocumentPath());
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!ok) return 1;
  std::printf("%.3f %.0f %.3f\n", ms, FaultsNow() - faultsBefore, CpuMsNow() - cpuBefore);
  std::fflush(stdout);
  // The process ends here: the document's teardown is not part of the run.
  std::_Exit(0);
}

// Runs this program as a child in `mode`; its standard output, empty when
// it failed.
std::string RunChild(const char* mode) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.push_back(std::string(kChildVariable) + "=" + mode);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string self = fs::read_symlink("/proc/self/exe").string();
  char* argv[] = {self.data(), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string out;
  char buffer[256];
  for (ssize_t n; spawned == 0 && (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 1;
  if (spawned == 0) ::waitpid(pid, &status, 0);
  return spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? (out.empty() ? "ok" : out) : std::string();
}

// The document when it is there or could be made; else the benchmark is
// skipped with the reason.
bool HaveDocument(benchmark::State& state) {
  if (fs::exists(DocumentPath())) return true;
  if (!fs::exists(bench::Input("grid_1m.obj"))) {
    state.SkipWithError("grid_1m.obj not found: run gen_inputs.py into $MORVEX_BENCH_INPUTS");
    return false;
  }
  if (RunChild("make").empty() || !fs::exists(DocumentPath())) {
    state.SkipWithError("the document could not be made");
    return false;
  }
  return true;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double PlainReadMs(const fs::path& path, std::vector<char>& buffer) {
  const auto t0 = std::chrono::steady_clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  size_t done = 0;
  while (fd >= 0 && done < buffer.size()) {
    const ssize_t r = ::read(fd, buffer.data() + done, buffer.size() - done);
    if (r <= 0) break;
    done += static_cast<size_t>(r);
  }
  if (fd >= 0) ::close(fd);
  benchmark::DoNotOptimize(buffer.data());
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

void BM_OpenDocumentCold(benchmark::State& state) {
  if (!HaveDocument(state)) return;
  for (auto _ : state) {
    std::vector<double> ms, faults, cpu;
    for (int i = 0; i < 5; ++i) {
      const std::string out = RunChild("open");
      if (out.empty()) {
        state.SkipWithError("the document was refused");
        return;
      }
      double m = 0, f = 0, c = 0;
      if (std::sscanf(out.c_str(), "%lf %lf %lf", &m, &f, &c) != 3) {
        state.SkipWithError("the child did not report");
        return;
      }
      ms.push_back(m);
      faults.push_back(f);
      cpu.push_back(c);
    }
    state.SetIterationTime(Median(ms) / 1e3);
    state.counters["min ms"] = *std::min_element(ms.begin(), ms.end());
    state.counters["max ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["faults"] = Median(faults);
    state.counters["cpu ms"] = Median(cpu);
  }
  state.counters["load"] = LoadNow();
}
BENCHMARK(BM_OpenDocumentCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenDocumentWarm(benchmark::State& state) {
  if (!HaveDocument(state)) return;
  bench::QuietSink sink;
  CvSetDialogSink(&sink);
  std::make_unique<CMorvexDoc>()->OnOpenDocument(DocumentPath());
  std::vector<double> ms, cpu;
  double faults = 0;
  for (auto _ : state) {
    const double faultsBefore = FaultsNow();
    const double cpuBefore = CpuMsNow();
    const auto t0 = std::chrono::steady_clock::now();
    auto doc = std::make_unique<CMorvexDoc>();
    if (!doc->OnOpenDocument(DocumentPath())) state.SkipWithError("the document was refused");
    benchmark::DoNotOptimize(doc->GetDocObj());
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    cpu.push_back(CpuMsNow() - cpuBefore);
    faults = FaultsNow() - faultsBefore;
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["median ms"] = Median(ms);
  state.counters["faults"] = faults;
  state.counters["cpu ms"] = Median(cpu);
  state.counters["load"] = LoadNow();
}
BENCHMARK(BM_OpenDocumentWarm)->Unit(benchmark::kMillisecond)->Iterations(7);

void BM_PlainReadDocument(benchmark::State& state) {
  if (!HaveDocument(state)) return;
  const fs::path path = DocumentPath();
  std::vector<char> buffer(fs::file_size(path));
  PlainReadMs(path, buffer);
  std::vector<double> ms;
  for (auto _ : state) ms.push_back(PlainReadMs(path, buffer));
  state.counters["median ms"] = Median(ms);
  state.counters["MB"] = static_cast<double>(buffer.size()) / 1e6;
  state.counters["load"] = LoadNow();
}
BENCHMARK(BM_PlainReadDocument)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  StartLikeTheProgram();
  if (const char* child = std::getenv(kChildVariable)) {
    if (std::strcmp(child, "make") == 0) return MakeDocument();
    if (std::strcmp(child, "open") == 0) return OpenOnce();
    return 2;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
