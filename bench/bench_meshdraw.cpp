// Mesh drawing and element picking: a 100K-triangle mesh drawn off-screen in
// display modes 2 (smooth and wire) and 3 (smooth), and vertex, line and face
// picks on a 1M-triangle mesh (each pick is one pass over the elements).
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench/BenchMeshes.h"
#include "core/CvGlobals.h"
#include "core/CvMMeshObj.h"
#include "view/CvQView.h"

namespace {

// side x side quads over [-1, 1]^2 with a gentle wave, each quad two
// triangles over a hidden diagonal.
std::unique_ptr<CvMMeshObj> MakeGrid(int side) {
  auto mesh = std::make_unique<CvMMeshObj>();
  CvMShader* shader = mesh->NewShader();
  const auto v = bench::GridVertices<CvMVertex>(side, [&](int i, int j) {
    const double x = -1.0 + 2.0 * i / side;
    const double y = -1.0 + 2.0 * j / side;
    return mesh->NewVertexAt({x, y, 0.05 * std::sin(3.0 * x) * std::cos(3.0 * y)});
  });
  bench::TriangulateGrid(*mesh, v, side, shader, true);
  mesh->EndEdit(false);
  mesh->UpdateNormals();
  return mesh;
}

CvMMeshObj* gDrawn = nullptr;

class MeshScene : public bench::DrawOnlyScene {
 public:
  void Render(CvQView* view, const CvDrawContext& context) override { gDrawn->Render(view, context); }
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
static void BM_PickVertex_1M(benchmark::State& state) {
  PickFixture& f = Picking();
  CvVec3 p0, p1;
  f.Ray(500.5, 500.5, &p0, &p1);
  for (auto _ : state) {
    double t;
    bool preferred;
    benchmark::DoNotOptimize(f.mesh->PickVertex(500.5, 500.5, p0, p1, nullptr, nullptr, &t, &preferred, nullptr));
  }
}
BENCHMARK(BM_PickVertex_1M)->Unit(benchmark::kMillisecond);

static void BM_PickLine_1M(benchmark::State& state) {
  PickFixture& f = Picking();
  CvVec3 p0, p1;
  f.Ray(500.7, 300.0, &p0, &p1);
  for (auto _ : state) {
    double t;
    bool onFace;
    benchmark::DoNotOptimize(f.mesh->PickLine(500.7, 300.0, p0, p1, nullptr, &t, &onFace, nullptr, true));
  }
}
BENCHMARK(BM_PickLine_1M)->Unit(benchmark::kMillisecond);

static void BM_PickFace_1M(benchmark::State& state) {
  PickFixture& f = Picking();
  CvVec3 p0, p1;
  f.Ray(300.3, 700.6, &p0, &p1);
  for (auto _ : state) {
    double t;
    benchmark::DoNotOptimize(f.mesh->PickFace(300.3, 700.6, p0, p1, &t, nullptr));
  }
}
BENCHMARK(BM_PickFace_1M)->Unit(benchmark::kMillisecond);

// The whole element pick as the view asks it: face, then line, then vertex.
static void BM_PickElement_1M(benchmark::State& state) {
  PickFixture& f = Picking();
  CvVec3 p0, p1;
  f.Ray(300.3, 700.6, &p0, &p1);
  const int32_t point = CvMakeWindowPoint(300, 700);
  for (auto _ : state) {
    double t;
    CvMVertex* v;
    CvMLine* l;
    CvMFace* face;
    benchmark::DoNotOptimize(f.mesh->PickElement(point, p0, p1, &t, &v, &l, &face));
  }
}
BENCHMARK(BM_PickElement_1M)->Unit(benchmark::kMillisecond);
