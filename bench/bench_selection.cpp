// Soft-selection growth on a million-triangle grid (1000 x 500 quads, each
// two triangles over a hidden diagonal). Growth by rings must cost what it
// reaches, not what the mesh holds: the grown set of 10 rings around a patch
// is a few thousand vertices of the half million.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"

namespace {

constexpr int kWide = 1000;
constexpr int kHigh = 500;

struct Grid {
  std::unique_ptr<CvMMeshObj> mesh;
  std::vector<CvMVertex*> vertices;
  CvMVertex* At(int i, int j) const { return vertices[static_cast<size_t>(j * (kWide + 1) + i)]; }
};

Grid* TheGrid() {
  static Grid* grid = nullptr;
  if (grid != nullptr) return grid;
  grid = new Grid;
  grid->mesh = std::make_unique<CvMMeshObj>();
  CvMMeshObj& m = *grid->mesh;
  CvMShader* s = m.NewShader();
  grid->vertices.reserve(static_cast<size_t>((kWide + 1) * (kHigh + 1)));
  for (int j = 0; j <= kHigh; ++j) {
    for (int i = 0; i <= kWide; ++i) grid->vertices.push_back(m.NewVertexAt({double(i), double(j), 0.0}));
  }
  for (int j = 0; j < kHigh; ++j) {
    for (int i = 0; i < kWide; ++i) {
      CvMVertex* a = grid->At(i, j);
      CvMVertex* c = grid->At(i + 1, j + 1);
      m.NewFaceFromVertices(a, grid->At(i + 1, j), c, s);
      m.NewFaceFromVertices(a, c, grid->At(i, j + 1), s);
      a->LineTo(c)->mFlags |= kCvLineDiagonal;
    }
  }
  m.EndEdit(false);
  return grid;
}

// Selects a square patch of `side` x `side` quads at the grid's centre.
void SelectPatch(Grid* g, int side) {
  CvMMeshObj& m = *g->mesh;
  m.DeselectAll();
  CvArray<CvMVertex*> patch(side * side + 4);
  const int i0 = kWide / 2 - side / 2;
  const int j0 = kHigh / 2 - side / 2;
  for (int j = j0; j <= j0 + side; ++j) {
    for (int i = i0; i <= i0 + side; ++i) patch.Add(g->At(i, j));
  }
  CvArray<CvMLine*> lines(4 * side * side + 4);
  for (CvMVertex* v : patch) {
    for (CvMVertex* w : patch) {
      if (v < w) {
        if (CvMLine* l = v->LineTo(w)) lines.Add(l);
      }
    }
  }
  m.SelectElements(nullptr, &lines, &patch);
}

// A sharp crease across the grid, `offset` columns right of the centre.
void SetCrease(Grid* g, int offset, bool on) {
  const int x = kWide / 2 + offset;
  for (int j = 0; j < kHigh; ++j) {
    CvMLine* l = g->At(x, j)->LineTo(g->At(x, j + 1));
    if (on) {
      l->mFlags |= kCvLineSharp;
    } else {
      l->mFlags &= ~static_cast<uint32_t>(kCvLineSharp);
    }
  }
}

// Collect the selection and grow it by ten rings, as the soft-selection
// transform does before a drag.
void BM_GrowSelectionTenRings(benchmark::State& state) {
  Grid* g = TheGrid();
  const int side = static_cast<int>(state.range(0));
  const bool crease = state.range(1) != 0;
  SelectPatch(g, side);
  SetCrease(g, side / 2 + 4, crease);
  CvMMeshObj& m = *g->mesh;
  CvArray<CvMLine*> seedLines(1024);
  CvArray<CvMVertex*> seedVertices(1024);
  CvArray<CvMVertex*> grown(1 << 14);
  int outer = 0;
  for (auto _ : state) {
    seedLines.mCount = 0;
    seedVertices.mCount = 0;
    grown.mCount = 0;
    m.CollectSelected(0, nullptr, &seedLines, &seedVertices);
    m.GrowVertexSet(10, &grown, &outer, &seedLines, &seedVertices);
    benchmark::DoNotOptimize(grown.mItems);
  }
  state.counters["grown"] = grown.mCount;
  SetCrease(g, side / 2 + 4, false);
}
BENCHMARK(BM_GrowSelectionTenRings)
    ->Args({1, 0})
    ->Args({32, 0})
    ->Args({32, 1})
    ->Unit(benchmark::kMicrosecond);

// Growth alone, without collecting the selection from the lists: what the
// rings cost by themselves.
void BM_GrowSeedsTenRings(benchmark::State& state) {
  Grid* g = TheGrid();
  const int side = static_cast<int>(state.range(0));
  SelectPatch(g, side);
  CvMMeshObj& m = *g->mesh;
  CvArray<CvMLine*> seedLines(1024);
  CvArray<CvMVertex*> seedVertices(1024);
  m.CollectSelected(0, nullptr, &seedLines, &seedVertices);
  CvArray<CvMVertex*> grown(1 << 14);
  int outer = 0;
  for (auto _ : state) {
    grown.mCount = 0;
    m.GrowVertexSet(10, &grown, &outer, &seedLines, &seedVertices);
    benchmark::DoNotOptimize(grown.mItems);
  }
  state.counters["grown"] = grown.mCount;
}
BENCHMARK(BM_GrowSeedsTenRings)->Arg(1)->Arg(32)->Unit(benchmark::kMicrosecond);

// The whole set-up of a drag: spread along creases from the seeds, grow,
// split, border, inner lines, and the clearing of the spread flags after.
void BM_SoftSelectionSetup(benchmark::State& state) {
  Grid* g = TheGrid();
  SelectPatch(g, 32);
  SetCrease(g, 16, true);
  CvMMeshObj& m = *g->mesh;
  CvArray<CvMLine*> seedLines(1024), borderLines(1024), transition(1024), inner(1 << 14);
  CvArray<CvMVertex*> seedVertices(1024), grown(1 << 14), enclosed(1 << 14), isolated(1024), borderVertices(1024);
  m.CollectSelected(0, nullptr, &seedLines, &seedVertices);
  int outer = 0;
  for (auto _ : state) {
    grown.mCount = enclosed.mCount = isolated.mCount = borderVertices.mCount = 0;
    borderLines.mCount = transition.mCount = inner.mCount = 0;
    m.SpreadFromVertices(11, &seedVertices);
    m.GrowVertexSet(10, &grown, &outer, &seedLines, &seedVertices);
    m.SplitGrownSet(&grown, outer, &seedVertices, &seedLines, &enclosed, &isolated, &transition);
    m.CollectSelectionBorder(&seedVertices, &seedLines, &borderLines, &borderVertices, true);
    m.CollectInnerLines(&grown, &inner);
    m.ClearLineVisited();
    benchmark::DoNotOptimize(inner.mItems);
  }
  state.counters["grown"] = grown.mCount;
  SetCrease(g, 16, false);
}
BENCHMARK(BM_SoftSelectionSetup)->Unit(benchmark::kMicrosecond);

}  // namespace
