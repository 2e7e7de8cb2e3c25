// N-way subdivision: one 2-way subdivision of a whole mesh of about 100,000
// triangles (a jittered, gently curved 224 x 224 grid of triangle pairs),
// reported as input triangles per second; and the same on a grid of
// quads (hidden diagonals), whose refill keeps quads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>

#include "bench/BenchMeshes.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"

namespace {

constexpr int kGrid = 224;  // 2 x 224 x 224 = 100,352 triangles

void Run(benchmark::State& state, bool quads) {
  int64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CvMMeshObj> mesh;
    if (quads) {
      mesh = bench::RippleGrid(kGrid);
    } else {
      mesh = bench::JitteredGrid(kGrid, [](double x, double y) { return 0.02 * (x * x - y * y) / kGrid; });
    }
    const int before = mesh->mFaces->CountElements();
    CvClearError();
    state.ResumeTiming();
    mesh->SubdivideAll(2);
    state.PauseTiming();
    if (CvFailed() || mesh->mFaces->CountElements() != 4 * before) {
      state.SkipWithError("the subdivision failed");
      return;
    }
    triangles += before;
    mesh.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(triangles);
  state.counters["triangles_per_s"] =
      benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
}

void BM_Subdivide100kTriangles(benchmark::State& state) { Run(state, false); }
void BM_Subdivide100kQuadTriangles(benchmark::State& state) { Run(state, true); }

}  // namespace

BENCHMARK(BM_Subdivide100kTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Subdivide100kQuadTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);
