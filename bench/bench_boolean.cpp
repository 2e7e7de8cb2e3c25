// Booleans of the two 100K-triangle spheres of gen_inputs.py
// (sphere_a_100k.obj and sphere_b_100k.obj, 100,820 triangles each):
//   BM_SphereUnion        union
//   BM_SphereDifference   A minus B
// Each reports the result's volume, its open lines (0 for a closed result)
// and its face count as counters. The meshes are built from the files'
// arrays before every timed run, outside the timing, from compacted pools
// (as after a document closes), so that runs do not slow down as the
// pools' free slots scatter.
//
// The first operation of each benchmark is timed apart, before the loop:
// first_ms, with process_first 1 when it was the first boolean of the
// process (fresh pages, cold caches: run one benchmark per process with
// --benchmark_filter for that figure). The loop's time is the warm steady
// state. load is the machine's one-minute load.
//
// The argument "workers" fixes how many threads the mesh passes split into:
// 0 lets them follow the machine's idle cores (as the program does), 1 is
// one thread, 4 and 8 that many (8 the most they use, on a machine with as
// many cores). A busy machine (load above the cores) leaves 0 at one thread.
//
// Inputs: $MORVEX_BENCH_INPUTS (default /tmp/benchin). The machine is
// shared: run with --benchmark_repetitions and take the median. The CPU
// column counts every thread of the process; run under `taskset -c N` for
// the figures of one core.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "bench/BenchInputs.h"
#include "core/CvIdleWorkers.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMElement.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMBoolean.h"
#include "mesh/CvMMeshObj.h"
#include "tests/mesh/MeshMeasures.h"

namespace {

using bench::TriangleArrays;

const TriangleArrays& SphereA() {
  static const TriangleArrays a = bench::ReadObjTriangles(bench::Input("sphere_a_100k.obj"));
  return a;
}

const TriangleArrays& SphereB() {
  static const TriangleArrays a = bench::ReadObjTriangles(bench::Input("sphere_b_100k.obj"));
  return a;
}

void RunSpheres(benchmark::State& state, int kind) {
  if (SphereA().corners.empty() || SphereB().corners.empty()) {
    state.SkipWithError("run gen_inputs.py into $MORVEX_BENCH_INPUTS first");
    return;
  }
  // Memory settings of the program's start-up.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  gCvFixedWorkerCount = static_cast<int>(state.range(0));
  double volume = 0.0;
  int open = 0, faces = 0;
  // Fresh documents start from compacted pools, as after a document closes.
  auto fresh = [] {
    CvClearError();
    CompactElementPools();
  };
  // Measures and drops the result; false when the boolean failed.
  auto measure = [&](std::unique_ptr<CvMMeshObj> result) {
    if (result == nullptr) {
      state.SkipWithError(("the boolean failed with code " + std::to_string(gGlobals.mErrorCode.load())).c_str());
      CvClearError();
      return false;
    }
    volume = SignedVolume(*result);
    open = OpenLines(*result);
    faces = result->mFaces->CountElements();
    return true;
  };
  // The first operation of this benchmark in the process, timed apart
  // (every repetition of a benchmark runs this function again).
  static std::map<std::pair<int, int64_t>, std::pair<double, bool>> first;
  static bool processStarted = false;
  auto [at, isNew] = first.try_emplace({kind, state.range(0)}, 0.0, false);
  if (isNew) {
    fresh();
    CvMMeshObj* a = bench::MeshFromArrays(SphereA()).release();
    CvMMeshObj* b = bench::MeshFromArrays(SphereB()).release();
    std::unique_ptr<CvMMeshObj> result;
    at->second.first = bench::FirstRunMs([&] {
      CvMBoolean engine;
      result.reset(engine.Operate(a, b, identity, identity, kind));
    });
    at->second.second = !processStarted;
    processStarted = true;
    if (!measure(std::move(result))) return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    fresh();
    CvMMeshObj* a = bench::MeshFromArrays(SphereA()).release();
    CvMMeshObj* b = bench::MeshFromArrays(SphereB()).release();
    state.ResumeTiming();
    CvMBoolean engine;
    std::unique_ptr<CvMMeshObj> result(engine.Operate(a, b, identity, identity, kind));
    state.PauseTiming();
    const bool held = measure(std::move(result));
    state.ResumeTiming();
    if (!held) break;
  }
  gCvFixedWorkerCount = 0;
  state.counters["volume"] = volume;
  state.counters["open_lines"] = open;
  state.counters["faces"] = faces;
  state.counters["first_ms"] = at->second.first;
  state.counters["process_first"] = at->second.second ? 1 : 0;
  state.counters["load"] = bench::LoadNow();
}

void BM_SphereUnion(benchmark::State& state) { RunSpheres(state, 0); }
void BM_SphereDifference(benchmark::State& state) { RunSpheres(state, 1); }

// Both operations run with 0 (the machine decides), 1, 4 and 8 workers.
void WorkerRuns(benchmark::internal::Benchmark* b) {
  b->ArgName("workers")->Arg(0)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();
}

}  // namespace

BENCHMARK(BM_SphereUnion)->Apply(WorkerRuns);
BENCHMARK(BM_SphereDifference)->Apply(WorkerRuns);
