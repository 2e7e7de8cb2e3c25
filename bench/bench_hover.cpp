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
#include <thread>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"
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
    gGlobals.mUi.mHoverPick = 1;
    f.view->PickElement(f.doc->GetViewScene(), HoverPoint(0), &mode, &selected, &at, &flag);
    gGlobals.mUi.mHoverPick = 0;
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
    gGlobals.mUi.mHoverPick = 1;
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
    gGlobals.mUi.mHoverPick = 0;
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
    gGlobals.mUi.mHoverPick = 1;
    hits += f.view->PickObject(vs, p, &at, sides) != nullptr ? 1 : 0;
    gGlobals.mUi.mHoverPick = 0;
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
    gGlobals.mUi.mHoverPick = 1;
    benchmark::DoNotOptimize(f.view->PickNearest(vs, p, &at, &local, &vertex, &line, &face, &selected));
    gGlobals.mUi.mHoverPick = 0;
  }
}
BENCHMARK(BM_PreHighlightPick_1M)->Unit(benchmark::kMillisecond);

// The element pick of one mouse move.
static void PickUnder(HoverFixture& f, CvViewScene* vs, int32_t p) {
  int mode = 0;
  uint8_t selected = 0;
  CvVec3 at;
  int flag = 0;
  gGlobals.mUi.mHoverPick = 1;
  benchmark::DoNotOptimize(f.view->PickElement(vs, p, &mode, &selected, &at, &flag));
  gGlobals.mUi.mHoverPick = 0;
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

// The first hover after an edit as the main view makes it (inside the hover
// scope): the pick layout is built on a worker, so the GUI thread's time is
// the hover call itself (it finds nothing on the mesh). Counters: ready_ms,
// how long after that hover the layout was ready on the worker; take_ms, the
// GUI thread's time of the hover that takes it in (with the screen
// positions) and answers; next_ms, the hover after that.
static void BM_HoverAfterEditBackground_1M(benchmark::State& state) {
  HoverFixture& f = Fixture();
  CvViewScene* vs = f.doc->GetViewScene();
  int k = 0;
  double ready = 0.0, take = 0.0, later = 0.0;
  auto hover = [&](int32_t p) {
    CvMPickCache::HoverScope scope;
    PickUnder(f, vs, p);
  };
  for (auto _ : state) {
    f.mesh->InvalidatePickCache();
    hover(HoverPoint(k++));
    state.PauseTiming();
    const auto start = std::chrono::steady_clock::now();
    while (f.mesh->mPickCache != nullptr && f.mesh->mPickCache->IsBuilding() &&
           !f.mesh->mPickCache->IsBuildDone()) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto done = std::chrono::steady_clock::now();
    hover(HoverPoint(k++));
    const auto taken = std::chrono::steady_clock::now();
    hover(HoverPoint(k++));
    const auto next = std::chrono::steady_clock::now();
    ready += std::chrono::duration<double, std::milli>(done - start).count();
    take += std::chrono::duration<double, std::milli>(taken - done).count();
    later += std::chrono::duration<double, std::milli>(next - taken).count();
    state.ResumeTiming();
  }
  const double n = static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["ready_ms"] = ready / n;
  state.counters["take_ms"] = take / n;
  state.counters["next_ms"] = later / n;
}
BENCHMARK(BM_HoverAfterEditBackground_1M)->Unit(benchmark::kMillisecond)->Iterations(10);
