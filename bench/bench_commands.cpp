// The first modelling commands on a large mesh: strong smoothing of every
// vertex and reduction to half of the vertices, each on a rolling height
// field of about a million triangles (708 x 708 quads, two triangles each,
// corners jittered so that no two lines cost the same). Each run starts
// from a freshly built, committed mesh and includes the command's backups.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"

namespace {

std::unique_ptr<CvMMeshObj> BuildField(int n) {
  return bench::JitteredGrid(n, [](double x, double y) { return 4.0 * std::sin(x * 0.05) * std::cos(y * 0.07); });
}

void BM_SmoothStrong(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = BuildField(n);
    state.ResumeTiming();
    mesh->SmoothAll(5);
    state.PauseTiming();
    if (CvFailed()) state.SkipWithError("smoothing failed");
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = 2.0 * n * n;
}

void BM_ReduceToHalf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = BuildField(n);
    const int before = mesh->mVertices->CountElements();
    state.ResumeTiming();
    mesh->ReduceAll(0.5);
    state.PauseTiming();
    if (CvFailed()) state.SkipWithError("reduction failed");
    state.counters["vertices before"] = before;
    state.counters["vertices after"] = mesh->mVertices->CountElements();
    state.counters["faces after"] = mesh->mFaces->CountElements();
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = 2.0 * n * n;
}

BENCHMARK(BM_SmoothStrong)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ReduceToHalf)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
