// Exchange formats: importing the million-triangle height field of the
// shared benchmark inputs (gen_inputs.py) into a welded mesh ready to edit,
// and the bare read of its bytes for comparison. The input folder comes
// from MORVEX_BENCH_INPUTS (default /tmp/benchin).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvQFile.h"
#include "formats/CvQFileOBJ.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

using bench::QuietSink;
using bench::RequireInput;

void BM_ReadBytes(benchmark::State& state) {
  const auto path = RequireInput(state, "grid_1m.obj");
  if (path.empty()) return;
  std::vector<char> buffer(1 << 20);
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY);
    size_t total = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<size_t>(n);
    close(fd);
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_ReadBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

// Open, parse, weld, sharp-edge marking, the edit committed and the group in
// the scene; the scene's destruction is outside the timing. The first
// import of the process (fresh pages for every element pool) is timed apart
// as first_ms; the rows are the imports that follow it.
void BM_ImportObjGrid(benchmark::State& state) {
  const auto path = RequireInput(state, "grid_1m.obj");
  if (path.empty()) return;
  // The argument fixes the threads of the passes (0: the machine's rule).
  gCvFixedWorkerCount = static_cast<int>(state.range(0));
  // The program's own allocator settings (app/main.cpp): freed element
  // blocks stay with the process instead of going back to the system.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  QuietSink sink;
  CvDialogSink* previous = CvSetDialogSink(&sink);
  int64_t faces = 0;
  auto import = [&] {
    auto* doc = new CvMDocObj();
    {
      CvQFileOBJ file(path, CvQFile::kModeRead);
      file.Import(doc);
    }
    return doc;
  };
  auto count = [&](CvMDocObj* doc) {
    auto* group = static_cast<CvMGroupObj*>(doc->mChildren[doc->mChildren.mCount - 1]);
    faces = static_cast<CvMMeshObj*>(group->mChildren[0])->GetFaceList()->mCount;
    delete doc;
  };
  CvMDocObj* first = nullptr;
  const double firstMs = bench::FirstRunMs([&] { first = import(); });
  count(first);
  for (auto _ : state) {
    CvMDocObj* doc = import();
    state.PauseTiming();
    count(doc);
    state.ResumeTiming();
  }
  state.counters["first_ms"] = firstMs;
  state.counters["triangles"] = static_cast<double>(faces);
  state.counters["load"] = bench::LoadNow();
  CvSetDialogSink(previous);
  gCvFixedWorkerCount = 0;
}
BENCHMARK(BM_ImportObjGrid)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
