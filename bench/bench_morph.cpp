// Morph slider moves on a rippled grid of about 100K vertices (200K
// triangles) whose whole surface is one library of 20 targets, through the
// document's SetMorphRates as the morph window calls it (its undo bracket
// included): every rate changing at once over targets that move every
// vertex (the heaviest move), and one slider dragged over targets that each
// move a patch of the surface (a face's expressions), alone and followed by
// the frame the window then draws.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "BenchInputs.h"
#include "BenchMeshes.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

constexpr int kTargets = 20;
constexpr int kSide = 316;  // quads a side: 317^2 = 100,489 vertices

// A document holding the grid as one library of kTargets targets. With
// patches, target t lifts a disc of the surface (radius a tenth of the
// grid, the discs of neighbouring targets overlapping) and leaves the rest
// where it is; without, it moves every vertex.
struct MorphScene {
  CvMDocObj doc;
  std::vector<CvMVertex*> v;
  std::vector<std::string> names;
  bool ok = false;

  explicit MorphScene(bool patches) {
    CvClearError();
    CvMMeshObj* mesh = bench::RippleGrid(kSide, &v).release();
    doc.AddChild(mesh);
    for (CvMVertex* p : v) p->mFlags |= kCvVtxSelected;
    mesh->UpdateSelectionCache();
    doc.CreateMorphLibrary("bench", false);
    const int row = kSide + 1;
    for (int t = 0; t < kTargets; ++t) {
      mesh->BeginEdit();
      // Disc centres along a loop around the middle of the grid.
      const double a = 2.0 * M_PI * t / kTargets;
      const double cx = 0.5 * std::cos(a), cy = 0.5 * std::sin(a);
      for (size_t i = 0; i < v.size(); ++i) {
        if (!patches) {
          v[i]->mPos.z += 0.01 * std::sin(0.001 * static_cast<double>(i) * (t + 1));
          continue;
        }
        const double x = -1.0 + 2.0 * static_cast<double>(static_cast<int>(i) % row) / kSide;
        const double y = -1.0 + 2.0 * static_cast<double>(static_cast<int>(i) / row) / kSide;
        const double r2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        if (r2 < 0.04) v[i]->mPos.z += 0.02 * (0.04 - r2) * 25.0;
      }
      std::string name = "t";
      name += std::to_string(t);
      names.push_back(std::move(name));
      doc.CreateMorphFromShape("bench", names.back().c_str(), 0, 0, 0);
      doc.ResetMorphLibrary("bench", 2);
    }
    ok = !CvFailed();
  }
};

// The first move of the process, whichever benchmark makes it.
double gProcessFirstMs = -1.0;

void Report(benchmark::State& state, const MorphScene& scene, double firstMs) {
  if (gProcessFirstMs < 0.0) gProcessFirstMs = firstMs;
  state.counters["vertices"] = static_cast<double>(scene.v.size());
  state.counters["first_ms"] = firstMs;
  state.counters["process_first_ms"] = gProcessFirstMs;
  state.counters["load"] = bench::LoadNow();
}

// With argument 0 the machine decides how many threads the passes use (by
// its cores and its load); n > 0 fixes n.
void BM_MorphSliderMove(benchmark::State& state) {
  gCvFixedWorkerCount = static_cast<int>(state.range(0));
  MorphScene scene(false);
  if (!scene.ok) state.SkipWithError("setting up the library failed");
  std::vector<double> rates(kTargets, 0.0);
  int step = 0;
  auto move = [&] {
    ++step;
    for (int t = 0; t < kTargets; ++t) rates[static_cast<size_t>(t)] = 0.05 * ((step + t) % 20);
    scene.doc.SetMorphRates("bench", scene.names, rates, 2);
    benchmark::DoNotOptimize(scene.v[0]->mPos.z);
  };
  // The first move after the library is made (its undo ring still empty,
  // the pages of the backups fresh) is reported apart.
  const double firstMs = bench::FirstRunMs(move);
  for (auto _ : state) move();
  Report(state, scene, firstMs);
  gCvFixedWorkerCount = 0;
}
BENCHMARK(BM_MorphSliderMove)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// One slider of the window dragged while the other 19 stay where they were
// left: the rates the window sends, every one of the library's, only one
// of them new; it runs from -0.1 to 1.1 and passes 0 on its way.
struct Drag {
  MorphScene scene{true};
  std::vector<double> rates;
  int step = 0;
  Drag() {
    for (int t = 0; t < kTargets; ++t) rates.push_back(0.1 + 0.04 * t);
  }
  void Move() {
    ++step;
    rates[7] = 0.05 * (step % 25) - 0.1;
    scene.doc.SetMorphRates("bench", scene.names, rates, 2);
    benchmark::DoNotOptimize(scene.v[0]->mPos.z);
  }
};

void BM_MorphSliderDrag(benchmark::State& state) {
  gCvFixedWorkerCount = static_cast<int>(state.range(0));
  Drag drag;
  if (!drag.scene.ok) state.SkipWithError("setting up the library failed");
  const double firstMs = bench::FirstRunMs([&] { drag.Move(); });
  for (auto _ : state) drag.Move();
  Report(state, drag.scene, firstMs);
  gCvFixedWorkerCount = 0;
}
BENCHMARK(BM_MorphSliderDrag)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The drag followed by the frame the window draws after each move (lit,
// smooth, 1280 x 960, finished on the GPU): what the user waits for.
void BM_MorphSliderDragFrame(benchmark::State& state) {
  gCvFixedWorkerCount = static_cast<int>(state.range(0));
  Drag drag;
  if (!drag.scene.ok) state.SkipWithError("setting up the library failed");
  bench::OffscreenView screen{2.5};
  if (!screen.ok) {
    state.SkipWithError("no off-screen drawing context");
    gCvFixedWorkerCount = 0;
    return;
  }
  CvMDocObjView view(&drag.scene.doc);
  screen.Draw(&view);
  const double firstMs = bench::FirstRunMs([&] {
    drag.Move();
    screen.Draw(&view);
  });
  for (auto _ : state) {
    drag.Move();
    screen.Draw(&view);
  }
  Report(state, drag.scene, firstMs);
  gCvFixedWorkerCount = 0;
}
BENCHMARK(BM_MorphSliderDragFrame)->ArgName("workers")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
