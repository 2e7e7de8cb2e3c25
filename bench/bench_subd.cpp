// Subdivision surfaces: the level-2 surface of the closed 49,686-quad mesh
// of the shared benchmark inputs (gen_inputs.py; topology, refinement and
// positions from the cage), and the rebuild that follows every step of a
// vertex drag on a 10,000-quad torus. The input folder comes from
// MORVEX_BENCH_INPUTS (default /tmp/benchin).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchInputs.h"
#include "bench/BenchMeshes.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvQFile.h"
#include "formats/CvQFileOBJ.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMSceneServices.h"
#include "view/CvQView.h"

namespace {

using bench::QuietSink;
using bench::RequireInput;

CvMMeshObj* FirstMesh(CvMObject* object) {
  if (object->GetKind() == kCvObjMesh) return static_cast<CvMMeshObj*>(object);
  auto* group = dynamic_cast<CvMGroupObj*>(object);
  if (group == nullptr) return nullptr;
  for (int i = 0; i < group->mChildren.mCount; ++i) {
    if (CvMMeshObj* m = FirstMesh(group->mChildren[i])) return m;
  }
  return nullptr;
}

void BM_SurfaceLevel2Quads50k(benchmark::State& state) {
  const auto path = RequireInput(state, "quads_50k.obj");
  if (path.empty()) return;
  // The argument fixes the threads of the passes (0: the machine's rule).
  gCvFixedWorkerCount = static_cast<int>(state.range(0));
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  QuietSink sink;
  CvDialogSink* previous = CvSetDialogSink(&sink);
  auto doc = std::make_unique<CvMDocObj>();
  {
    CvQFileOBJ file(path, CvQFile::kModeRead);
    file.Import(doc.get());
  }
  CvSetDialogSink(previous);
  CvMMeshObj* mesh = FirstMesh(doc.get());
  if (mesh == nullptr || CvFailed()) {
    state.SkipWithError("the input did not import");
    return;
  }
  mesh->EndEdit(false);
  // The first surface of the process fills fresh pages (each costs the
  // kernel a clearing): every row reports it as cold_ms, built with the
  // threads of the row that runs first. Each run of a row (the library runs
  // a row more than once to settle its iterations) makes a new document,
  // whose first surface reuses the pages the one before gave back:
  // first_ms. The rows measure the rebuilds that follow every edit.
  static double coldMs = -1.0;
  const auto first = std::chrono::steady_clock::now();
  mesh->BuildSurface(2, 0);
  const double firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - first).count();
  if (coldMs < 0.0) coldMs = firstMs;
  int faces = 0;
  for (auto _ : state) {
    mesh->BuildSurface(2, 0);
    faces = mesh->mMetaSurf->Current().mFaceCount;
  }
  state.counters["cold_ms"] = coldMs;
  state.counters["first_ms"] = firstMs;
  state.counters["load"] = bench::LoadNow();
  state.counters["faces"] = faces;
  state.counters["cage_quads"] = mesh->mMetaSurf->Current().mFaceCount / 16.0;
  gCvFixedWorkerCount = 0;
}
BENCHMARK(BM_SurfaceLevel2Quads50k)->Arg(0)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A closed torus of n x n quads (two triangles over a hidden diagonal).
std::unique_ptr<CvMMeshObj> Torus(int n) {
  auto mesh = std::make_unique<CvMMeshObj>();
  std::vector<CvMVertex*> v(static_cast<size_t>(n) * n);
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const double a = 6.28318530717958 * i / n, b = 6.28318530717958 * j / n;
      const double r = 3.0 + std::cos(b);
      v[static_cast<size_t>(j * n + i)] = mesh->NewVertexAt({r * std::cos(a), r * std::sin(a), std::sin(b)});
    }
  }
  auto at = [&](int i, int j) { return v[static_cast<size_t>(((j + n) % n) * n + (i + n) % n)]; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      CvMVertex* a = at(i, j);
      CvMVertex* b = at(i + 1, j);
      CvMVertex* c = at(i + 1, j + 1);
      CvMVertex* d = at(i, j + 1);
      mesh->NewFaceFromVertices(a, b, c, nullptr);
      mesh->NewFaceFromVertices(a, c, d, nullptr);
      a->LineTo(c)->mFlags |= kCvLineDiagonal;
    }
  }
  mesh->EndEdit(false);
  return mesh;
}

// The vertex moves one step up or down and the mesh is marked changed.
void DragStep(CvMMeshObj& mesh, CvMVertex* dragged, double* t) {
  *t += 0.01;
  dragged->SetPosition({dragged->mPos.x, dragged->mPos.y, std::sin(*t)});
  mesh.InvalidateGeometry();
}

// One step of a drag: the vertex moves, the mesh is marked changed and the
// surface the next frame draws is brought up to date: with argument 0
// rebuilt whole from the cage (as before the partial update), with 1
// updated where the moved vertex reaches (as the drawing does now).
void BM_SurfaceDragStep10k(benchmark::State& state) {
  auto mesh = Torus(100);
  if (CvFailed()) {
    state.SkipWithError("the torus could not be built");
    return;
  }
  const bool partial = state.range(0) != 0;
  mesh->SetSurfaceMode(1);
  mesh->BuildSurface(2, 0);
  CvMVertex* dragged = mesh->mVertices->First();
  double t = 0.0;
  for (auto _ : state) {
    DragStep(*mesh, dragged, &t);
    if (partial) {
      mesh->mMetaSurf->Update(2, false, true);
    } else {
      mesh->BuildSurface(2, 0);
    }
  }
  state.counters["faces"] = mesh->mMetaSurf->Current().mFaceCount;
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SurfaceDragStep10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

CvMMeshObj* gDragged = nullptr;

class TorusScene : public bench::DrawOnlyScene {
 public:
  void Render(CvObjectView* view, const CvDrawContext& context) override { gDragged->Render(view, context); }
};

// The redraw rate while one vertex of the 10,000-quad torus in surface mode
// (level 2, 160,000 faces) is dragged: each step moves the vertex and draws
// a whole frame off-screen (llvmpipe here). Argument 0 rebuilds the surface
// whole before the frame, 1 lets the frame's drawing update it.
void BM_SurfaceDragRedraw10k(benchmark::State& state) {
  CvCoreStartup();
  auto mesh = Torus(100);
  bench::OffscreenView screen(9.0);
  if (CvFailed() || !screen.ok) {
    state.SkipWithError("no torus or no off-screen context");
    return;
  }
  const bool partial = state.range(0) != 0;
  gDragged = mesh.get();
  TorusScene scene;
  screen.view->SetDisplayMode(3);
  mesh->SetSurfaceMode(1);
  mesh->BuildSurface(2, 0);
  screen.Draw(&scene);
  CvMVertex* dragged = mesh->mVertices->First();
  double t = 0.0;
  for (auto _ : state) {
    DragStep(*mesh, dragged, &t);
    if (!partial) {
      mesh->BuildSurface(2, 0);
      mesh->mDisplayDirty = false;
    }
    screen.view->Invalidate();
    screen.Draw(&scene);
  }
  state.counters["faces"] = mesh->mMetaSurf->Current().mFaceCount;
  state.counters["frames_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  gDragged = nullptr;
}
BENCHMARK(BM_SurfaceDragRedraw10k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
