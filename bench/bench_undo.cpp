// Cost of one undo step on big meshes: move 10 vertices inside an edit
// bracket, commit, then undo and redo through the ring. The step must cost
// what it changed, not what the mesh holds, so the time per iteration should
// be the same for a 10-thousand and a million-triangle grid.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bench/BenchInputs.h"
#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"

namespace {

struct Grid {
  std::unique_ptr<CvMMeshObj> mesh;
  std::vector<CvMVertex*> vertices;
};

// n x n quads, two triangles each, committed as one step.
Grid* BuildGrid(int n) {
  static std::map<int, Grid*> grids;
  auto it = grids.find(n);
  if (it != grids.end()) return it->second;
  gGlobals.mUndoDepth = 9;
  auto* g = new Grid;
  g->mesh = std::make_unique<CvMMeshObj>();
  CvMMeshObj& m = *g->mesh;
  CvMShader* s = m.NewShader();
  g->vertices.reserve(static_cast<size_t>((n + 1) * (n + 1)));
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) g->vertices.push_back(m.NewVertexAt({double(i), double(j), 0.0}));
  }
  auto at = [&](int i, int j) { return g->vertices[static_cast<size_t>(j * (n + 1) + i)]; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      m.NewFaceFromVertices(at(i, j), at(i + 1, j), at(i + 1, j + 1), s);
      m.NewFaceFromVertices(at(i, j), at(i + 1, j + 1), at(i, j + 1), s);
    }
  }
  // The creation step, then enough empty steps to push it out of the ring.
  for (int i = 0; i < 12; ++i) m.EndEdit(true);
  grids[n] = g;
  return g;
}

void BM_MoveCommitUndoRedo(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int moved = static_cast<int>(state.range(1));
  Grid* g = BuildGrid(n);
  CvMMeshObj& m = *g->mesh;
  const size_t stride = g->vertices.size() / static_cast<size_t>(moved);
  double z = 0.0;
  auto step = [&] {
    z += 1.0;
    m.BeginEdit();
    for (int k = 0; k < moved; ++k) {
      CvMVertex* v = g->vertices[static_cast<size_t>(k) * stride];
      v->SaveUndoCopy();
      v->SetPosition({v->mPos.x, v->mPos.y, z});
    }
    m.EndEdit(true);          // the moves go into the ring
    m.ExchangeUndo(false);    // the empty live step
    m.ExchangeUndo(false);    // ring step back: the moves undone
    m.ExchangeUndo(true);     // the moves again
    m.ExchangeUndo(true);     // ring step forward
  };
  // The first step on a freshly built grid (cold caches, fresh pages) is
  // reported apart from the steady state of the loop.
  static std::map<std::pair<int, int>, double> first;
  auto [at, fresh] = first.try_emplace({n, moved}, 0.0);
  if (fresh) at->second = 1e3 * bench::FirstRunMs(step);
  for (auto _ : state) step();
  if (gGlobals.mErrorState != 0) state.SkipWithError("error state set");
  state.counters["triangles"] = 2.0 * n * n;
  state.counters["moved"] = moved;
  state.counters["first_us"] = at->second;
  state.counters["load"] = bench::LoadNow();
}
// Grid sizes of about 10 thousand, 100 thousand and a million triangles;
// 10 and 1000 vertices moved.
BENCHMARK(BM_MoveCommitUndoRedo)
    ->Args({71, 10})
    ->Args({224, 10})
    ->Args({708, 10})
    ->Args({71, 1000})
    ->Args({708, 1000})
    ->Unit(benchmark::kMicrosecond);

// The commit alone (edit bracket closed, step pushed).
void BM_MoveCommit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  Grid* g = BuildGrid(n);
  CvMMeshObj& m = *g->mesh;
  const size_t stride = g->vertices.size() / 10;
  double z = 0.0;
  for (auto _ : state) {
    z += 1.0;
    m.BeginEdit();
    for (int k = 0; k < 10; ++k) {
      CvMVertex* v = g->vertices[static_cast<size_t>(k) * stride + 1];
      v->SaveUndoCopy();
      v->SetPosition({v->mPos.x, v->mPos.y, z});
    }
    m.EndEdit(true);
  }
  state.counters["triangles"] = 2.0 * n * n;
}
BENCHMARK(BM_MoveCommit)->Arg(71)->Arg(708)->Unit(benchmark::kMicrosecond);

}  // namespace
