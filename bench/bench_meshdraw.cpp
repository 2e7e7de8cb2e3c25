// Mesh drawing and element picking: a 100K-triangle mesh drawn off-screen in
// display modes 2 (smooth and wire) and 3 (smooth), and vertex, line and face
// picks on a 1M-triangle mesh, through the compact pick layout and as the
// plain walk of the element lists.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMPickCache.h"
#include "view/CvQView.h"

namespace {

// side x side quads over [-1, 1]^2 with a gentle wave, each quad two
// triangles over a hidden diagonal.
std::unique_ptr<CvMMeshObj> MakeGrid(int side) {
  auto mesh = bench::RippleGrid(side);
  mesh->UpdateNormals();
  return mesh;
}

CvMMeshObj* gDrawn = nullptr;

class MeshScene : public bench::DrawOnlyScene {
 public:
  void Render(CvObjectView* view, const CvDrawContext& context) override { gDrawn->Render(view, context); }
};

struct DrawFixture {
  std::unique_ptr<CvMMeshObj> mesh = MakeGrid(224);  // 100,352 triangles
  MeshScene scene;
  bench::OffscreenView screen{2.5};
  DrawFixture() { gDrawn = mesh.get(); }
  void Draw() { screen.Draw(&scene); }
};

DrawFixture& Drawing() {
  static DrawFixture f;
  return f;
}

void DrawInMode(benchmark::State& state, int mode) {
  DrawFixture& f = Drawing();
  if (!f.screen.ok) {
    state.SkipWithError("no off-screen context");
    return;
  }
  f.screen.view->SetDisplayMode(mode);
  for (auto _ : state) {
    f.screen.view->Invalidate();
    f.Draw();
  }
  state.counters["triangles"] = static_cast<double>(f.mesh->GetFaceList()->CountElements());
}

// Picks on a 1000 x 1000 pixel screen over the 1M-triangle grid (orthographic:
// x_s = 500 + 500 x, y_s = 500 - 500 y).
struct PickFixture {
  std::unique_ptr<CvMMeshObj> mesh = MakeGrid(708);  // 1,002,528 triangles
  CvMatrix screen{};
  PickFixture() {
    CvMatrixIdentity(&screen);
    screen.m[0] = 500.0;
    screen.m[5] = -500.0;
    screen.m[10] = -1.0;
    screen.m[12] = 500.0;
    screen.m[13] = 500.0;
    screen.m[14] = 5.0;
    screen.mFlag = 1;
    mesh->ProjectToScreen(screen, false);
    // The first layout of the mesh touches fresh memory; make it here so the
    // picks measure what every later pick costs.
    double t;
    bool preferred;
    mesh->PickVertex(0.0, 0.0, CvVec3{0, 0, 10}, CvVec3{0, 0, 9}, nullptr, nullptr, &t, &preferred, nullptr);
  }
  // The ray through a window point, from z = 10 down to z = 9.
  void Ray(double sx, double sy, CvVec3* p0, CvVec3* p1) const {
    const double x = (sx - 500.0) / 500.0;
    const double y = (500.0 - sy) / 500.0;
    *p0 = {x, y, 10.0};
    *p1 = {x, y, 9.0};
  }
};

PickFixture& Picking() {
  static PickFixture f;
  return f;
}

}  // namespace

static void BM_DrawMode2_100K(benchmark::State& state) { DrawInMode(state, 2); }
BENCHMARK(BM_DrawMode2_100K)->Unit(benchmark::kMillisecond);

static void BM_DrawMode3_100K(benchmark::State& state) { DrawInMode(state, 3); }
BENCHMARK(BM_DrawMode3_100K)->Unit(benchmark::kMillisecond);

static void BM_ProjectVertices_1M(benchmark::State& state) {
  PickFixture& f = Picking();
  for (auto _ : state) f.mesh->ProjectToScreen(f.screen, false);
}
BENCHMARK(BM_ProjectVertices_1M)->Unit(benchmark::kMillisecond);

// A window point on a grid vertex, one on a line, one inside a triangle.
// Each pick runs twice: through the mesh's compact pick layout (the normal
// road) and, for comparison, as the plain walk of the element lists that
// picking was before the layout existed.
namespace {

// Switches the layout off (walk) or on for one benchmark.
struct LayoutScope {
  explicit LayoutScope(bool walk) { CvMPickCache::sWalkOnly = walk; }
  ~LayoutScope() { CvMPickCache::sWalkOnly = false; }
};

// Times `pick` on the mesh along the ray through the window point (x, y).
template <class Pick>
void TimePickAt(benchmark::State& state, bool walk, double x, double y, Pick pick) {
  PickFixture& f = Picking();
  LayoutScope scope(walk);
  CvVec3 p0, p1;
  f.Ray(x, y, &p0, &p1);
  for (auto _ : state) pick(*f.mesh, p0, p1);
}

void PickVertexAt(benchmark::State& state, bool walk) {
  TimePickAt(state, walk, 500.5, 500.5, [](CvMMeshObj& mesh, const CvVec3& p0, const CvVec3& p1) {
    double t;
    bool preferred;
    benchmark::DoNotOptimize(mesh.PickVertex(500.5, 500.5, p0, p1, nullptr, nullptr, &t, &preferred, nullptr));
  });
}

void PickLineAt(benchmark::State& state, bool walk) {
  TimePickAt(state, walk, 500.7, 300.0, [](CvMMeshObj& mesh, const CvVec3& p0, const CvVec3& p1) {
    double t;
    bool onFace;
    benchmark::DoNotOptimize(mesh.PickLine(500.7, 300.0, p0, p1, nullptr, &t, &onFace, nullptr, true));
  });
}

void PickFaceAt(benchmark::State& state, bool walk) {
  TimePickAt(state, walk, 300.3, 700.6, [](CvMMeshObj& mesh, const CvVec3& p0, const CvVec3& p1) {
    double t;
    benchmark::DoNotOptimize(mesh.PickFace(300.3, 700.6, p0, p1, &t, nullptr));
  });
}

// The whole element pick as the view asks it: face, then line, then vertex.
void PickElementAt(benchmark::State& state, bool walk) {
  const int32_t point = CvMakeWindowPoint(300, 700);
  TimePickAt(state, walk, 300.3, 700.6, [point](CvMMeshObj& mesh, const CvVec3& p0, const CvVec3& p1) {
    double t;
    CvMVertex* v;
    CvMLine* l;
    CvMFace* face;
    benchmark::DoNotOptimize(mesh.PickElement(point, p0, p1, &t, &v, &l, &face));
  });
}

}  // namespace

static void BM_PickVertex_1M(benchmark::State& state) { PickVertexAt(state, false); }
BENCHMARK(BM_PickVertex_1M)->Unit(benchmark::kMillisecond);
static void BM_PickLine_1M(benchmark::State& state) { PickLineAt(state, false); }
BENCHMARK(BM_PickLine_1M)->Unit(benchmark::kMillisecond);
static void BM_PickFace_1M(benchmark::State& state) { PickFaceAt(state, false); }
BENCHMARK(BM_PickFace_1M)->Unit(benchmark::kMillisecond);
static void BM_PickElement_1M(benchmark::State& state) { PickElementAt(state, false); }
BENCHMARK(BM_PickElement_1M)->Unit(benchmark::kMillisecond);

// The first pick after an edit that changed the shape: the layout is made
// again (its buffers are kept, so this is the cost of a rebuild, not of the
// first one) and the element pick runs on it.
static void BM_PickElementAfterEdit_1M(benchmark::State& state) {
  PickFixture& f = Picking();
  LayoutScope scope(false);
  CvVec3 p0, p1;
  f.Ray(300.3, 700.6, &p0, &p1);
  const int32_t point = CvMakeWindowPoint(300, 700);
  for (auto _ : state) {
    f.mesh->InvalidatePickCache();
    double t;
    CvMVertex* v;
    CvMLine* l;
    CvMFace* face;
    benchmark::DoNotOptimize(f.mesh->PickElement(point, p0, p1, &t, &v, &l, &face));
  }
}
BENCHMARK(BM_PickElementAfterEdit_1M)->Unit(benchmark::kMillisecond);

static void BM_PickVertexWalk_1M(benchmark::State& state) { PickVertexAt(state, true); }
BENCHMARK(BM_PickVertexWalk_1M)->Unit(benchmark::kMillisecond);
static void BM_PickLineWalk_1M(benchmark::State& state) { PickLineAt(state, true); }
BENCHMARK(BM_PickLineWalk_1M)->Unit(benchmark::kMillisecond);
static void BM_PickFaceWalk_1M(benchmark::State& state) { PickFaceAt(state, true); }
BENCHMARK(BM_PickFaceWalk_1M)->Unit(benchmark::kMillisecond);
static void BM_PickElementWalk_1M(benchmark::State& state) { PickElementAt(state, true); }
BENCHMARK(BM_PickElementWalk_1M)->Unit(benchmark::kMillisecond);
