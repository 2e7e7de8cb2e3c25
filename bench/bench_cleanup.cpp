// Clean-up of a large mesh: a flat grid of triangles where about one face
// in a hundred is degenerate. Sites on a sparse lattice alternate between a
// vertex slid to 1e-5 from its right-hand neighbour (a short line and two
// slivers) and a vertex pushed to 1e-6 from the far side of one of its
// faces (a sliver without short lines). The counters "per triangle" should
// stay flat from a hundred thousand to a million triangles: the passes walk
// the lists once each and every repair is local.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"

namespace {

constexpr int kSiteStride = 9;

struct Grid {
  std::unique_ptr<CvMMeshObj> mesh;
  int degenerateFaces = 0;
};

Grid BuildDegenerateGrid(int n) {
  Grid g;
  g.mesh = std::make_unique<CvMMeshObj>();
  CvMMeshObj* mesh = g.mesh.get();
  const auto v = bench::GridVertices<CvMVertex>(n, [&](int i, int j) { return mesh->NewVertexAt({double(i), double(j), 0.0}); });
  bench::TriangulateGrid(*mesh, v, n, nullptr);
  int site = 0;
  for (int j = kSiteStride / 2; j < n - 1; j += kSiteStride) {
    for (int i = kSiteStride / 2; i < n - 1; i += kSiteStride) {
      CvMVertex* s = v[j * (n + 1) + i];
      if (site++ % 2 == 0) {
        s->SetPosition({i + 1 - 1e-5, double(j), 0.0});
        g.degenerateFaces += 2;
      } else {
        // Onto the side (i+1, j)-(i+1, j+1) of its face (s, (i+1, j), (i+1, j+1)).
        s->SetPosition({i + 1 - 1e-6, j + 0.5, 0.0});
        g.degenerateFaces += 1;
      }
    }
  }
  mesh->EndEdit(false);
  return g;
}

void BM_RemoveDegeneratesRepeatedly(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    Grid g = BuildDegenerateGrid(n);
    state.counters["degenerate faces"] = g.degenerateFaces;
    state.ResumeTiming();

    g.mesh->BeginEdit();
    const int status = g.mesh->RemoveDegeneratesRepeatedly();
    benchmark::DoNotOptimize(status);

    state.PauseTiming();
    int left = 0;
    for (CvMFace* f : *g.mesh->mFaces) left += g.mesh->IsSliverFaceOf(f) ? 1 : 0;
    state.counters["slivers left"] = left;
    CvClearError();
    g.mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles"] = 2.0 * n * n;
  state.counters["per triangle"] = benchmark::Counter(2.0 * n * n, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}

void BM_CheckConsistency(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Grid g = BuildDegenerateGrid(n);
  CvMCheckReport report;
  for (auto _ : state) {
    const bool ok = g.mesh->CheckConsistency(1, &report);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["per triangle"] = benchmark::Counter(2.0 * n * n, benchmark::Counter::kIsIterationInvariantRate |
                                                                       benchmark::Counter::kInvert);
}

// 224 x 224 quads (about 100,000 triangles) and 708 x 708 (about 1,000,000).
BENCHMARK(BM_RemoveDegeneratesRepeatedly)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CheckConsistency)->Arg(224)->Arg(708)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
