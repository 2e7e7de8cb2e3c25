// Cost of one undo step on big meshes: move 10 vertices inside an edit
// bracket, commit, then undo and redo through the ring. The step must cost
// what it changed, not what the mesh holds, so the time per iteration should
// be the same for a 10-thousand and a million-triangle grid.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "bench/BenchInputs.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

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
  auto* g = new Grid;
  g->mesh = std::make_unique<CvMMeshObj>();
  CvMMeshObj& m = *g->mesh;
  m.SetUndoDepth(9);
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
    m.EndEdit(true);        // the moves go into the ring
    m.ExchangeUndo(false);  // the empty live step
    m.ExchangeUndo(false);  // ring step back: the moves undone
    m.ExchangeUndo(true);   // the moves again
    m.ExchangeUndo(true);   // ring step forward
  };
  // The first step on a freshly built grid (cold caches, fresh pages) is
  // reported apart from the steady state of the loop.
  static std::map<std::pair<int, int>, double> first;
  auto [at, fresh] = first.try_emplace({n, moved}, 0.0);
  if (fresh) at->second = 1e3 * bench::FirstRunMs(step);
  for (auto _ : state) step();
  if (CvFailed()) state.SkipWithError("error state set");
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

// The undo step the user gives a document: a command opened its undo point
// (as the command executor does) and moved 10 vertices of the grid's mesh;
// the step back and the step forward again, each timed apart, on the
// steady clock around the step alone (pausing the benchmark's own timers
// for the command would cost more than the step). The grid lives in a
// document of its own. The first undo and redo of each grid are reported
// apart (first_us; run one grid size per process for the first of a
// process): a step that only moved vertices leaves the whole consistency
// check out, also on a mesh nobody had checked before.
struct DocGrid {
  std::unique_ptr<CvMDocObj> doc;
  CvMMeshObj* mesh = nullptr;
  std::vector<CvMVertex*> vertices;
};

DocGrid* BuildDocGrid(int n) {
  static std::map<int, DocGrid*> docs;
  auto it = docs.find(n);
  if (it != docs.end()) return it->second;
  Grid* g = BuildGrid(n);
  auto* d = new DocGrid;
  d->doc = std::make_unique<CvMDocObj>();
  d->mesh = g->mesh.release();
  d->vertices = g->vertices;
  d->doc->AddChild(d->mesh);
  d->doc->CommitUndoPoint(false);
  docs[n] = d;
  return d;
}

void BM_DocUndoStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  DocGrid* d = BuildDocGrid(n);
  const size_t stride = d->vertices.size() / 10;
  double z = 0.0;
  // One command: its undo point, then 10 vertices moved.
  auto command = [&] {
    z += 1.0;
    d->doc->CommitUndoPoint(false);
    d->mesh->BeginEdit();
    for (int k = 0; k < 10; ++k) {
      CvMVertex* v = d->vertices[static_cast<size_t>(k) * stride + 2];
      v->SaveUndoCopy();
      v->SetPosition({v->mPos.x, v->mPos.y, z});
    }
  };
  // The first undo and redo of each grid, taken once: the benchmark runs
  // this function more than once while it sizes the loop.
  static std::map<int, std::pair<double, double>> first;
  auto [at, fresh] = first.try_emplace(n, 0.0, 0.0);
  if (fresh) {
    command();
    at->second.first = 1e3 * bench::FirstRunMs([&] { d->doc->UndoRedo(false); });
    at->second.second = 1e3 * bench::FirstRunMs([&] { d->doc->UndoRedo(true); });
  }
  const bool redo = state.range(1) != 0;
  for (auto _ : state) {
    command();
    if (redo) d->doc->UndoRedo(false);
    const auto t0 = std::chrono::steady_clock::now();
    d->doc->UndoRedo(redo);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  if (CvFailed()) state.SkipWithError("error state set");
  state.counters["triangles"] = 2.0 * n * n;
  state.counters["first_us"] = redo ? at->second.second : at->second.first;
  state.counters["load"] = bench::LoadNow();
}
BENCHMARK(BM_DocUndoStep)
    ->ArgNames({"side", "redo"})
    ->Args({71, 0})
    ->Args({224, 0})
    ->Args({708, 0})
    ->Args({71, 1})
    ->Args({224, 1})
    ->Args({708, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
