// The program's own figures: time from process start to the first document
// window, and saving and opening a document whose scene holds a mesh of a
// million triangles, against a plain read of the same file's bytes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "BenchMeshes.h"
#include "app/CMorvexDoc.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMSceneServices.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// 708 x 708 quads: 1 002 528 triangles.
constexpr int kGrid = 708;

// The folder of this run's files (each saved document is some 176 MB),
// removed when the program ends.
fs::path WorkFolder() {
  static const struct Folder {
    fs::path path;
    Folder() {
      char pattern[] = "/tmp/mvx5-bench-XXXXXX";
      if (::mkdtemp(pattern) == nullptr) std::abort();
      path = pattern;
    }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } folder;
  return folder.path;
}

// One document holding the big mesh, made once.
CMorvexDoc& BigDocument() {
  static std::unique_ptr<CMorvexDoc> doc = [] {
    // The program's own allocator settings (app/main.cpp): freed blocks
    // stay with the process instead of going back to the system.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    CvCoreStartup();
    auto d = std::make_unique<CMorvexDoc>();
    d->OnNewDocument();
    auto mesh = bench::JitteredGrid(kGrid, [](double x, double y) { return 0.01 * (x * x - y * y); });
    mesh->NewShader();
    d->GetDocObj()->AddChild(mesh.release());
    return d;
  }();
  return *doc;
}

void Save(CMorvexDoc& doc, const fs::path& path) {
  CvQFile target(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
  target.mPath = path.string();
  doc.WritePackage(kCvDocumentVersionSaved, target, true);
}

void BM_SaveMillionTriangles(benchmark::State& state) {
  CMorvexDoc& doc = BigDocument();
  doc.GetDocObj()->mCompressedSave = static_cast<uint8_t>(state.range(0));
  const fs::path path = WorkFolder() / (state.range(0) ? "big-deflated.qzt" : "big-stored.qzt");
  for (auto _ : state) Save(doc, path);
  state.counters["MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_SaveMillionTriangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_OpenMillionTriangles(benchmark::State& state) {
  CMorvexDoc& big = BigDocument();
  big.GetDocObj()->mCompressedSave = static_cast<uint8_t>(state.range(0));
  const fs::path path = WorkFolder() / (state.range(0) ? "big-deflated.qzt" : "big-stored.qzt");
  if (!fs::exists(path)) Save(big, path);
  // One open first, as in a session that has had a document open before:
  // the memory of a closed document is reused, like the plain read's
  // buffer. Closing a document is not part of the figure.
  std::make_unique<CMorvexDoc>()->OnOpenDocument(path);
  for (auto _ : state) {
    auto doc = std::make_unique<CMorvexDoc>();
    if (!doc->OnOpenDocument(path)) state.SkipWithError("the document was refused");
    benchmark::DoNotOptimize(doc->GetDocObj());
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_OpenMillionTriangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);

// The plain read the save and open are measured against: every byte of
// the same file into memory.
void BM_PlainReadOfTheSameBytes(benchmark::State& state) {
  CMorvexDoc& big = BigDocument();
  big.GetDocObj()->mCompressedSave = static_cast<uint8_t>(state.range(0));
  const fs::path path = WorkFolder() / (state.range(0) ? "big-deflated.qzt" : "big-stored.qzt");
  if (!fs::exists(path)) Save(big, path);
  std::vector<char> buffer(fs::file_size(path));
  for (auto _ : state) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t r = ::read(fd, buffer.data() + done, buffer.size() - done);
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    ::close(fd);
    benchmark::DoNotOptimize(buffer.data());
  }
}
BENCHMARK(BM_PlainReadOfTheSameBytes)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

// Process start to the first document window shown (the program reports
// the moment through MORVEX5_TEST_REPORT); needs a display.
void BM_StartToFirstDocumentWindow(benchmark::State& state) {
  if (std::getenv("DISPLAY") == nullptr) {
    state.SkipWithError("no display (run under xvfb-run)");
    return;
  }
  const fs::path folder = WorkFolder() / "start";
  for (auto _ : state) {
    fs::remove_all(folder);
    for (const char* sub : {"config", "data", "run"}) fs::create_directories(folder / sub);
    fs::permissions(folder / "run", fs::perms::owner_all, fs::perm_options::replace);
    const fs::path report = folder / "report.txt";
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_", 0) != 0 && entry.rfind("MORVEX5_", 0) != 0) env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + (folder / "config").string());
    env.push_back("XDG_DATA_HOME=" + (folder / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (folder / "run").string());
    env.push_back("MORVEX5_TEST_REPORT=" + report.string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string binary = MORVEX5_BINARY;
    char* argv[] = {binary.data(), nullptr};
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    posix_spawn(&pid, binary.c_str(), nullptr, nullptr, argv, envp.data());
    long long reported = -1;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
      std::ifstream in(report);
      std::string word;
      if (in >> word >> reported && word == "started" && reported >= 0) break;
      reported = -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double seen = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    if (reported < 0) {
      state.SkipWithError("the program did not report its first window");
      return;
    }
    state.SetIterationTime(seen);
    state.counters["reported_ms"] = static_cast<double>(reported);
  }
}
BENCHMARK(BM_StartToFirstDocumentWindow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
