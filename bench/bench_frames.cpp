// Frame rendering of an animation to numbered PNG files: frames per second
// at 1280 x 960 for a scene of about 100 000 triangles, with the encoding
// on 1, 2 and 3 worker threads while the rendering goes on. The speed-up
// over one encoder is the ratio of the frames-per-second counters.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <vector>

#include "BenchMeshes.h"
#include "core/CvGlobals.h"
#include "core/CvJob.h"
#include "core/CvPrefs.h"
#include "formats/CMovieFrames.h"
#include "formats/CvQPictureSave.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

constexpr int kGrid = 224;  // 224 x 224 quads: 100 352 triangles
constexpr int kFrames = 24;

struct FrameScene {
  CvPrefs prefs;
  CvMDocObj doc;
  std::unique_ptr<CvQView> view;
  CvRect rect{0, 0, 1280, 960};
  bool ok = false;

  FrameScene() {
    gGlobals.mPrefs = &prefs;
    auto mesh = bench::JitteredGrid(kGrid, [](double x, double y) { return 4.0 * std::sin(x * 0.05) * std::cos(y * 0.07); });
    doc.AddChild(mesh.release());
    doc.SetFrameCount(kFrames);
    doc.SetFps(24);
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    if (!view->HasContext()) return;
    view->SetFitPending(false);
    view->SetGridVisible(false);
    view->SetTarget({kGrid / 2.0, kGrid / 2.0, 0.0});
    view->SetAngles(0.3, 0.5, 0.0);
    view->SetDistance(kGrid * 1.6);
    ok = true;
  }
};

FrameScene& Scene() {
  static FrameScene scene;
  return scene;
}

// The scene of the benchmarks; null (the benchmark skipped) without an
// off-screen context.
FrameScene* ReadyScene(benchmark::State& state) {
  FrameScene& s = Scene();
  if (s.ok) return &s;
  state.SkipWithError("no off-screen context");
  return nullptr;
}

void BM_RenderFramesToPng(benchmark::State& state) {
  FrameScene* scene = ReadyScene(state);
  if (scene == nullptr) return;
  FrameScene& s = *scene;
  const int encoders = static_cast<int>(state.range(0));
  int64_t frames = 0;
  for (auto _ : state) {
    CMovieFrames job;
    CvJobFlags flags;
    job.RenderFrames(s.view.get(), &s.doc, flags, s.rect, encoders);
    int count = 0;
    job.GetResult(&count, nullptr, nullptr);
    if (CvFailed() || count != kFrames) {
      state.SkipWithError("frame job failed");
      CvClearError();
      return;
    }
    frames += count;
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
// The two halves alone: one frame rendered and composed on this thread, and
// one such frame encoded as PNG.
void BM_RenderOneFrame(benchmark::State& state) {
  FrameScene* scene = ReadyScene(state);
  if (scene == nullptr) return;
  FrameScene& s = *scene;
  s.view->MakeCurrent(nullptr, true);
  s.view->SetupTiledTarget(s.rect);
  int frame = 0;
  for (auto _ : state) {
    s.doc.ApplyAnimFrame(frame++ % kFrames, s.view.get(), true);
    s.view->UpdateViewport(s.rect, true);
    s.view->RenderTimedThunk(s.doc.GetViewScene());
    benchmark::DoNotOptimize(s.view->ComposeShownFrame(s.doc.GetViewScene(), false));
  }
}
BENCHMARK(BM_RenderOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeOneFramePng(benchmark::State& state) {
  FrameScene* scene = ReadyScene(state);
  if (scene == nullptr) return;
  FrameScene& s = *scene;
  s.view->MakeCurrent(nullptr, true);
  s.view->SetupTiledTarget(s.rect);
  s.view->UpdateViewport(s.rect, true);
  s.view->RenderTimedThunk(s.doc.GetViewScene());
  const CvImage* frame = s.view->ComposeShownFrame(s.doc.GetViewScene(), false);
  std::vector<uint8_t> bytes;
  for (auto _ : state) {
    CvEncodePng(*frame, 1, bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["png_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_EncodeOneFramePng)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frames with everything on this one thread: render, encode,
// write, one frame after the other (the base of the speed-up).
void BM_RenderFramesOneThread(benchmark::State& state) {
  FrameScene* scene = ReadyScene(state);
  if (scene == nullptr) return;
  FrameScene& s = *scene;
  CMovieFrames folder;
  folder.MakeTempFolder();
  std::filesystem::path path;
  folder.GetResult(nullptr, nullptr, &path);
  int64_t frames = 0;
  for (auto _ : state) {
    s.view->MakeCurrent(nullptr, true);
    s.view->SetupTiledTarget(s.rect);
    for (int i = 0; i < kFrames; ++i) {
      s.doc.ApplyAnimFrame(i, s.view.get(), true);
      s.doc.SetCurrentFrame(i);
      s.view->UpdateViewport(s.rect, true);
      s.view->RenderTimedThunk(s.doc.GetViewScene());
      const CvImage* frame = s.view->ComposeShownFrame(s.doc.GetViewScene(), false);
      if (frame == nullptr || CvSavePictureFile(CMovieFrames::FramePath(path, 1000 + i, "png"), *frame) != 0) {
        state.SkipWithError("frame not written");
        return;
      }
    }
    frames += kFrames;
  }
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RenderFramesOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_RenderFramesToPng)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
