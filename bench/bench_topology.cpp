// Line collapse on a large mesh: a grid of triangles with jittered corners
// loses its shortest lines (in order of their length before the run) until
// half of its faces are gone. The counter "per collapse" should not grow
// with the grid: each collapse costs the valences of its two ends.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"

namespace {

std::unique_ptr<CvMMeshObj> BuildGrid(int n) {
  return bench::JitteredGrid(n, [](double, double) { return 0.0; });
}

double Length(const CvMLine* l) {
  const double dx = l->mV1->mPos.x - l->mV0->mPos.x;
  const double dy = l->mV1->mPos.y - l->mV0->mPos.y;
  return std::sqrt(dx * dx + dy * dy);
}

void BM_CollapseShortestLinesToHalf(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  int64_t collapses = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto mesh = BuildGrid(n);
    std::vector<std::pair<double, CvMLine*>> order;
    for (CvMLine* l : *mesh->mLines) order.emplace_back(Length(l), l);
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int faces = 2 * n * n;
    const int target = faces / 2;
    state.ResumeTiming();

    mesh->BeginEdit();
    for (const auto& entry : order) {
      if (faces <= target) break;
      CvMLine* l = entry.second;
      if (l->IsDeleted()) continue;
      const int removed = (l->mFaceA != nullptr) + (l->mFaceB != nullptr);
      if (mesh->CollapseLine(l, nullptr)) {
        faces -= removed;
        ++collapses;
      }
      if (CvFailed()) CvClearError();
    }
    benchmark::DoNotOptimize(faces);

    state.PauseTiming();
    state.counters["faces left"] = faces;
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["per collapse"] =
      benchmark::Counter(static_cast<double>(collapses), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["triangles"] = 2.0 * n * n;
}

// 224 x 224 quads (about 100,000 triangles) and 708 x 708 (about 1,000,000).
BENCHMARK(BM_CollapseShortestLinesToHalf)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
