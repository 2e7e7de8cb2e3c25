// Face filling and splitting into parts on large meshes.
//
// Fill: a grid of quads (two triangles each) with one quad in every
// stretch of the grid deleted, so the mesh has the given number of square
// holes; fill all closes them. Split: the same number of triangles as
// separate little grids in one mesh, split into one object per grid. The
// counters report mesh elements (triangles) per second; for a linear
// operation they stay flat as the mesh grows.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"

namespace {

// n x n quads; `holes` of them (spread evenly) deleted and committed.
std::unique_ptr<CvMMeshObj> GridWithHoles(int n, int holes) {
  auto mesh = std::make_unique<CvMMeshObj>();
  const auto v = bench::GridVertices<CvMVertex>(n, [&](int i, int j) { return mesh->NewVertexAt({1.0 * i, 1.0 * j, 0.0}); });
  bench::TriangulateGrid(*mesh, v, n, nullptr, true);
  mesh->EndEdit(false);
  mesh->BeginEdit();
  CvArray<CvMFace*> all(2 * n * n);
  mesh->CollectAllElements(&all, nullptr, nullptr);
  // Faces are listed newest first, two per quad.
  const int quads = n * n;
  const int step = quads / holes;
  CvArray<CvMFace*> gone(2 * holes);
  for (int h = 0; h < holes; ++h) {
    const int q = h * step + step / 2;
    gone.Add(all[2 * q]);
    gone.Add(all[2 * q + 1]);
  }
  mesh->BackupElementsDeep(&gone, nullptr, nullptr);
  mesh->DeleteFaceSet(gone);
  mesh->EndEdit(false);
  return mesh;
}

void BM_FillAllHoles(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int holes = static_cast<int>(state.range(1));
  int64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CvClearError();
    auto mesh = GridWithHoles(n, holes);
    mesh->BeginEdit();
    state.ResumeTiming();
    mesh->FillAllLoops();
    state.PauseTiming();
    if (CvFailed() || mesh->mFaces->CountElements() != 2 * n * n) {
      state.SkipWithError("the holes were not filled");
    }
    triangles += 2LL * n * n;
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
  state.counters["holes"] = holes;
}

// `parts` separate grids of k x k quads side by side in one mesh.
std::unique_ptr<CvMMeshObj> ManyParts(int parts, int k) {
  auto mesh = std::make_unique<CvMMeshObj>();
  for (int p = 0; p < parts; ++p) {
    const double x0 = (k + 2.0) * (p % 64);
    const double y0 = (k + 2.0) * (p / 64);
    const auto v = bench::GridVertices<CvMVertex>(k, [&](int i, int j) {
      return mesh->NewVertexAt({x0 + i, y0 + j, 0.0});
    });
    bench::TriangulateGrid(*mesh, v, k, nullptr, true);
  }
  mesh->EndEdit(false);
  return mesh;
}

void BM_SplitIntoParts(benchmark::State& state) {
  const int parts = static_cast<int>(state.range(0));
  const int k = static_cast<int>(state.range(1));
  int64_t triangles = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CvClearError();
    auto mesh = ManyParts(parts, k);
    CvArray<CvMMeshObj*> out(parts);
    state.ResumeTiming();
    mesh->SplitIntoParts(&out);
    state.PauseTiming();
    if (CvFailed() || out.mCount != parts - 1) state.SkipWithError("the mesh was not split");
    for (CvMMeshObj* m : out) delete m;
    triangles += 2LL * parts * k * k;
    mesh.reset();
    state.ResumeTiming();
  }
  state.counters["triangles/s"] = benchmark::Counter(static_cast<double>(triangles), benchmark::Counter::kIsRate);
  state.counters["parts"] = parts;
}

}  // namespace

// About 250 thousand and one million triangles, with 1,000 holes.
BENCHMARK(BM_FillAllHoles)->Args({354, 1000})->Args({708, 1000})->Unit(benchmark::kMillisecond)->Iterations(2);
// 1,000 parts of about 250 and 1,000 triangles each.
BENCHMARK(BM_SplitIntoParts)->Args({1000, 11})->Args({1000, 22})->Unit(benchmark::kMillisecond)->Iterations(2);
