// The soft-selection move of the vertex select/move tool on a 1M-triangle
// mesh: one drag step (a mouse move turned into new positions of the core
// and the ring, and the move's wire overlay) with about 10K vertices in the
// moved region, and the press that prepares it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackRegion.h"
#include "view/CvQView.h"

namespace {

constexpr int kSide = 708;   // 1,002,528 triangles
constexpr int kPatch = 84;   // 7,056 selected vertices; the ring brings the rest of ~10K

struct RegionFixture {
  std::unique_ptr<CvMDocObj> doc;
  std::unique_ptr<CvQView> view;
  CvMMeshObj* mesh = nullptr;
  std::vector<CvMVertex*> v;
  int32_t press = 0;

  RegionFixture() {
    doc = std::make_unique<CvMDocObj>();
    auto m = bench::RippleGrid(kSide, &v);
    mesh = m.get();
    doc->AddChild(m.release());
    view = bench::FrontView1000();
    view->SetReferenceMode(kCvRefAxisPlane);
    view->SetReferenceAxis(3);
    // The selected patch around the middle of the grid.
    const int lo = kSide / 2 - kPatch / 2;
    const int hi = lo + kPatch - 1;
    auto inPatch = [&](int k) {
      const int i = k % (kSide + 1), j = k / (kSide + 1);
      return i >= lo && i <= hi && j >= lo && j <= hi;
    };
    for (size_t k = 0; k < v.size(); ++k) {
      if (inPatch(static_cast<int>(k))) v[k]->mFlags |= kCvVtxSelected;
    }
    for (CvMLine* l : *mesh->mLines) {
      if ((l->mV0->mFlags & kCvVtxSelected) && (l->mV1->mFlags & kCvVtxSelected)) l->mFlags |= kCvLineSelected;
    }
    mesh->InvalidateSelectionCache();
    doc->CommitUndoPoint(false);
    const CvMVertex* centre = v[(kSide / 2) * (kSide + 1) + kSide / 2];
    view->ProjectPoint2D(centre->mPos, &press);
  }
};

RegionFixture& Fixture() {
  static RegionFixture f;
  return f;
}

int32_t Offset(int32_t p, int dx, int dy) { return CvPackWindowPoint(CvPackedX(p) + dx, CvPackedY(p) + dy); }

// A pressed tool over the selection, moved once past the drag threshold.
std::unique_ptr<CvQTrackVertexMove> PressedTool(RegionFixture& f, int range) {
  auto tool = std::make_unique<CvQTrackVertexMove>();
  tool->SetSoftRange(range);
  tool->OnButtonDown(f.press, 1, f.view.get(), f.doc.get());
  tool->OnMouseMove(Offset(f.press, 5, 0), 1);
  return tool;
}

}  // namespace

// One mouse move of the drag: the displacement, every moved vertex placed,
// the wire overlay of the grown set.
static void BM_SoftMoveStep_1M(benchmark::State& state) {
  RegionFixture& f = Fixture();
  auto tool = PressedTool(f, 10);
  int moved = 0;
  for (const CvQTrackRegionMesh* r : tool->GetMeshMoves()) moved += r->mCoreVertices.mCount + r->mSoftVertices.mCount;
  int k = 0;
  for (auto _ : state) {
    ++k;
    benchmark::DoNotOptimize(tool->OnMouseMove(Offset(f.press, 5 + (k % 40), (k % 17) - 8), 1));
  }
  state.counters["moved vertices"] = moved;
  tool->OnButtonUp(Offset(f.press, 5, 0), 2);
  f.doc->UndoRedo(false);
  f.doc->CommitUndoPoint(false);
}
BENCHMARK(BM_SoftMoveStep_1M)->Unit(benchmark::kMillisecond);

// The press: the anchor pick, the undo point, the core, ring and boundaries,
// the hardness and the weights.
static void BM_SoftMovePress_1M(benchmark::State& state) {
  RegionFixture& f = Fixture();
  for (auto _ : state) {
    auto tool = std::make_unique<CvQTrackVertexMove>();
    tool->SetSoftRange(10);
    tool->OnButtonDown(f.press, 1, f.view.get(), f.doc.get());
    benchmark::DoNotOptimize(tool.get());
    state.PauseTiming();
    tool->OnButtonUp(f.press, 2);
    tool.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SoftMovePress_1M)->Unit(benchmark::kMillisecond)->Iterations(3);
