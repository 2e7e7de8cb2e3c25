// Off-screen frames of the view: a 100K-triangle mesh at 1280 × 960, its
// read-back, and the overlay pass composited over the read-back frame.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "view/CvQView.h"

namespace {

// A grid of triangles filling the front view, drawn through the renderer.
class GridScene : public bench::DrawOnlyScene {
 public:
  explicit GridScene(int triangles) {
    // The request is rounded down to a square grid with two triangles per cell: 100000 gives
    // sqrt(50000) = 223.6, so side is 223 and the mesh holds 223 × 223 × 2 = 99458 triangles.
    const int side = static_cast<int>(std::sqrt(triangles / 2.0));
    for (int j = 0; j < side; ++j) {
      for (int i = 0; i < side; ++i) {
        const float x0 = -1.0f + 2.0f * i / side, x1 = -1.0f + 2.0f * (i + 1) / side;
        const float y0 = -1.0f + 2.0f * j / side, y1 = -1.0f + 2.0f * (j + 1) / side;
        const float z = 0.05f * std::sin(3.0f * x0) * std::cos(3.0f * y0);
        // Both triangles share the diagonal and wind so that their geometric normal points to -z,
        // the same normal Render passes; swapping two corners would turn one half of the cell the
        // other way.
        const float quad[6][3] = {{x0, y0, z}, {x1, y1, z}, {x1, y0, z}, {x0, y0, z}, {x0, y1, z}, {x1, y1, z}};
        for (const auto& p : quad) mPoints.insert(mPoints.end(), p, p + 3);
      }
    }
    // Segment k joins the bottom edge to the right edge; k = 20 runs from (0, -1) to (1, 0). The
    // 14 multiples of 3 from 0 to 39 get kind 12, the other 26 get kind 2.
    for (int k = 0; k < 40; ++k) {
      CvOverlaySegment s;
      s.mA = CvVec3{-1.0 + k * 0.05, -1.0, 0.0};
      s.mB = CvVec3{1.0, -1.0 + k * 0.05, 0.0};
      s.mKind = k % 3 == 0 ? 12 : 2;
      mSegments.push_back(s);
    }
  }
  int Triangles() const { return static_cast<int>(mPoints.size() / 9); }

  void Render(CvObjectView* view, const CvDrawContext&) override {
    CvQImp* imp = view->GetRenderer();
    imp->SetRenderMode(0);
    imp->SetShadeModel(1);
    const float n[3] = {0, 0, -1};
    for (size_t k = 0; k + 9 <= mPoints.size(); k += 9) {
      imp->DrawTriangle(&mPoints[k], n, &mPoints[k + 3], n, &mPoints[k + 6], n);
    }
  }
  void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix&, CvObjectView*) override {
    for (const CvOverlaySegment& s : mSegments) list.Add(s);
  }

 private:
  std::vector<float> mPoints;
  std::vector<CvOverlaySegment> mSegments;
};

struct Fixture {
  GridScene scene{100000};
  bench::OffscreenView screen{1.0};
  void Draw() { screen.Draw(&scene); }
};

}  // namespace

// Built on the first call and shared by the three benchmarks, so the mesh is made once, and a view
// setting changed by one benchmark stays for those that run later.
static Fixture& Shared() {
  static Fixture f;
  return f;
}

static void BM_Frame100K(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.screen.ok) {
    state.SkipWithError("no off-screen context");
    return;
  }
  for (auto _ : state) {
    f.screen.view->Invalidate();
    f.Draw();
  }
  // Reports the triangles really drawn, 99458, not the 100000 asked for.
  state.counters["triangles"] = f.scene.Triangles();
}
BENCHMARK(BM_Frame100K)->Unit(benchmark::kMillisecond);

static void BM_ReadBack1280x960(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.screen.ok) {
    state.SkipWithError("no off-screen context");
    return;
  }
  // Drawn once ahead of the timed loop, so the iterations measure CaptureFrame alone.
  f.Draw();
  for (auto _ : state) benchmark::DoNotOptimize(f.screen.view->CaptureFrame());
}
BENCHMARK(BM_ReadBack1280x960)->Unit(benchmark::kMillisecond);

// Read-back, copy of the frame and the overlay pass with the light
// indicators; the pass alone is this minus the read-back.
static void BM_ReadBackAndOverlayPass(benchmark::State& state) {
  Fixture& f = Shared();
  if (!f.screen.ok) {
    state.SkipWithError("no off-screen context");
    return;
  }
  f.Draw();
  f.screen.view->SetOverlayModeAndClear(0);
  for (auto _ : state) benchmark::DoNotOptimize(f.screen.view->ComposeShownFrame(&f.scene, true));
}
BENCHMARK(BM_ReadBackAndOverlayPass)->Unit(benchmark::kMillisecond);
