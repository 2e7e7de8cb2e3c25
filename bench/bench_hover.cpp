// The main view's hover on a 1M-triangle mesh: the picks one mouse move
// makes while no button is down (the element under the mouse for the
// cursor, the axis-handle test, the count of meshes with selected
// elements, the object pick of the object tools, and the nearest element
// of the pre-highlight). Each must stay well inside one frame (16 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMPickCache.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

constexpr int kSide = 708;  // 1,002,528 triangles

struct HoverFixture {
  std::unique_ptr<CvMDocObj> doc;
  std::unique_ptr<CvQView> view;
  CvMMeshObj* mesh = nullptr;

  HoverFixture() {
    doc = std::make_unique<CvMDocObj>();
    auto m = bench::RippleGrid(kSide);
    mesh = m.get();
    doc->AddChild(m.release());
    view = bench::FrontView1000();
    doc->CommitUndoPoint(false);
  }
};

int32_t HoverPoint(int k);

HoverFixture& Fixture() {
  static HoverFixture f;
  static bool warm = false;
  if (!warm) {
    // The first pick projects the mesh and builds its pick cache; the rows
    // below measure the moves after it (BM_HoverAfterEdit_1M the rebuild).
    warm = true;
    int mode = 0;
    uint8_t selected = 0;
    CvVec3 at;
    int flag = 0;
    f.doc->mPickSettings.mMouse = true;
    f.view->PickElement(f.doc->GetViewScene(), HoverPoint(0), &mode, &selected, &at, &flag);
    f.doc->mPickSettings.mMouse = false;
  }
  return f;
}

// Mouse points over the mesh: the window points of grid points that sweep
// over it (every seventh point lies off it).
int32_t HoverPoint(int k) {
  const double x = -0.9 + 1.8 * ((k * 37) % 101) / 100.0;
  const double y = -0.9 + 1.8 * ((k * 53) % 103) / 102.0;
  const double off = k % 7 == 6 ? 1.5 : 0.0;
  int32_t p = 0;
  Fixture().view->ProjectPoint2D(CvVec3{x + off, y + off, 0.0}, &p);
  return p;
}

}  // namespace

// Everything the hover of the element tools picks for one mouse move.
static void BM_HoverPicks_1M(benchmark::State& state) {
  HoverFixture& f = Fixture();
  CvViewScene* vs = f.doc->GetViewScene();
  int k = 0;
  int hits = 0;
  for (auto _ : state) {
    const int32_t p = HoverPoint(k++);
    f.doc->mPickSettings.mMouse = true;
    int mode = 0;
    uint8_t selected = 0;
    CvVec3 at;
    int flag = 0;
    CvMObject* hit = f.view->PickElement(vs, p, &mode, &selected, &at, &flag);
    benchmark::DoNotOptimize(f.view->HitAxisHandle(p));
    int first = 0, count = 0;
    f.doc->CountMeshesWithSelection(&first, &count);
    int sides[7] = {};
    benchmark::DoNotOptimize(f.view->PickObject(vs, p, &at, sides));
    f.doc->mPickSettings.mMouse = false;
    hits += hit != nullptr ? 1 : 0;
  }
  state.counters["hits"] = hits;
  state.SetLabel("1,002,528 triangles");
}
BENCHMARK(BM_HoverPicks_1M)->Unit(benchmark::kMillisecond);

// The object pick alone (object tools).
static void BM_HoverObjectPick_1M(benchmark::State& state) {
  HoverFixture& f = Fixture();
  CvViewScene* vs = f.doc->GetViewScene();
  int k = 0;
  int hits = 0;
  for (auto _ : state) {
    const int32_t p = HoverPoint(k++);
    CvVec3 at;
    int sides[7] = {};
    f.doc->mPickSettings.mMouse = true;
    hits += f.view->PickObject(vs, p, &at, sides) != nullptr ? 1 : 0;
    f.doc->mPickSettings.mMouse = false;
  }
  state.counters["hits"] = hits;
}
BENCHMARK(BM_HoverObjectPick_1M)->Unit(benchmark::kMillisecond);

// The pre-highlight's nearest element for one mouse move.
static void BM_PreHighlightPick_1M(benchmark::State& state) {
  HoverFixture& f = Fixture();
  CvViewScene* vs = f.doc->GetViewScene();
  int k = 0;
  for (auto _ : state) {
    const int32_t p = HoverPoint(k++);
    CvMVertex* vertex = nullptr;
    CvMLine* line = nullptr;
    CvMFace* face = nullptr;
    CvVec3 at, local;
    uint8_t selected = 0;
    f.doc->mPickSettings.mMouse = true;
    benchmark::DoNotOptimize(f.view->PickNearest(vs, p, &at, &local, &vertex, &line, &face, &selected));
    f.doc->mPickSettings.mMouse = false;
  }
}
BENCHMARK(BM_PreHighlightPick_1M)->Unit(benchmark::kMillisecond);

// The element pick of one mouse move.
static void PickUnder(HoverFixture& f, CvViewScene* vs, int32_t p) {
  int mode = 0;
  uint8_t selected = 0;
  CvVec3 at;
  int flag = 0;
  f.doc->mPickSettings.mMouse = true;
  benchmark::DoNotOptimize(f.view->PickElement(vs, p, &mode, &selected, &at, &flag));
  f.doc->mPickSettings.mMouse = false;
}

// The first hover after an edit, which builds the pick cache again (with
// argument 0 on the calling thread alone).
static void BM_HoverAfterEdit_1M(benchmark::State& state) {
  HoverFixture& f = Fixture();
  CvViewScene* vs = f.doc->GetViewScene();
  int k = 0;
  const size_t parallel = CvMPickCache::sParallelElements;
  if (state.range(0) == 0) CvMPickCache::sParallelElements = SIZE_MAX;
  for (auto _ : state) {
    f.mesh->InvalidatePickCache();
    PickUnder(f, vs, HoverPoint(k++));
  }
  CvMPickCache::sParallelElements = parallel;
}
BENCHMARK(BM_HoverAfterEdit_1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The same move with the lists walked, as a pick without the cache does.
static void BM_HoverWalk_1M(benchmark::State& state) {
  HoverFixture& f = Fixture();
  CvViewScene* vs = f.doc->GetViewScene();
  int k = 0;
  CvMPickCache::sWalkOnly = true;
  for (auto _ : state) PickUnder(f, vs, HoverPoint(k++));
  CvMPickCache::sWalkOnly = false;
}
BENCHMARK(BM_HoverWalk_1M)->Unit(benchmark::kMillisecond);

// The first hover after an edit as a user makes it: one line split in the
// middle of the mesh (new vertices, lines and faces; backups and deletions
// of its neighbours) and committed, then the element pick of the hover
// (which projects the mesh again and takes the edit into the pick layout)
// and the pick after it.
// Counters: first_ms, the first hover's time; next_ms, the one after.
static void BM_HoverAfterSplit_1M(benchmark::State& state) {
  HoverFixture& f = Fixture();
  CvViewScene* vs = f.doc->GetViewScene();
  int k = 0;
  double first = 0.0, later = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    CvMLine* line = f.mesh->mLines->First();
    while (line != nullptr && (line->mFaceA == nullptr || line->mFaceB == nullptr)) line = line->Next();
    if (line == nullptr) {
      state.SkipWithError("no inner line left");
      break;
    }
    f.mesh->BeginEdit();
    const CvVec3 mid{(line->mV0->mPos.x + line->mV1->mPos.x) / 2, (line->mV0->mPos.y + line->mV1->mPos.y) / 2,
                     (line->mV0->mPos.z + line->mV1->mPos.z) / 2};
    f.mesh->SplitLine(line, mid);
    f.mesh->EndEdit(true);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    PickUnder(f, vs, HoverPoint(k++));
    const auto taken = std::chrono::steady_clock::now();
    PickUnder(f, vs, HoverPoint(k++));
    const auto after = std::chrono::steady_clock::now();
    first += std::chrono::duration<double, std::milli>(taken - start).count();
    later += std::chrono::duration<double, std::milli>(after - taken).count();
  }
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["first_ms"] = first / n;
  state.counters["next_ms"] = later / n;
  state.counters["builds"] = f.mesh->mPickCache != nullptr ? f.mesh->mPickCache->BuildCount() : 0;
}
BENCHMARK(BM_HoverAfterSplit_1M)->Unit(benchmark::kMillisecond)->Iterations(20);

// The first hover after the undo (or redo) of a 10-vertex move, the
// command committed before: the element pick of the hover, which projects
// the mesh and needs the pick layout, and the pick after it. Steps that
// made, deleted and relinked nothing keep the layout; with argument 0 it is
// dropped after each step, as every undo and redo dropped it before.
// Counters: process_first_ms, the first hover after the first undo of the
// process; first_ms, the first hover after each undo or redo; next_ms, the
// one after; builds, the layouts built over the run.
static void BM_HoverAfterUndoMove_1M(benchmark::State& state) {
  HoverFixture& f = Fixture();
  CvViewScene* vs = f.doc->GetViewScene();
  CvArray<CvMVertex*> moved(16);
  int i = 0;
  for (CvMVertex* v : *f.mesh->mVertices) {
    if (i++ % 50000 == 25000 && moved.mCount < 10) moved.Add(v);
  }
  f.doc->CommitUndoPoint(false);
  f.mesh->BackupElementsForEdit(nullptr, nullptr, &moved);
  for (CvMVertex* v : moved) v->mPos.z += 0.01;
  f.doc->CommitUndoPoint(false);
  f.doc->SetOperationOpen(false);
  const int builds = f.mesh->mPickCache != nullptr ? f.mesh->mPickCache->BuildCount() : 0;
  int k = 0;
  bool redo = false;
  double processFirst = -1.0, first = 0.0, later = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    f.doc->UndoRedo(redo);
    redo = !redo;
    if (state.range(0) == 0) f.mesh->InvalidatePickCache();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    PickUnder(f, vs, HoverPoint(k++));
    const auto taken = std::chrono::steady_clock::now();
    PickUnder(f, vs, HoverPoint(k++));
    const auto after = std::chrono::steady_clock::now();
    const double ms = std::chrono::duration<double, std::milli>(taken - start).count();
    if (processFirst < 0.0) processFirst = ms;
    first += ms;
    later += std::chrono::duration<double, std::milli>(after - taken).count();
  }
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["process_first_ms"] = processFirst;
  state.counters["first_ms"] = first / n;
  state.counters["next_ms"] = later / n;
  state.counters["builds"] = (f.mesh->mPickCache != nullptr ? f.mesh->mPickCache->BuildCount() : 0) - builds;
}
BENCHMARK(BM_HoverAfterUndoMove_1M)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
