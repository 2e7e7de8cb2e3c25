// Builders shared by the benchmarks: lattices of vertices split into
// triangles, and an off-screen view with a scene that answers only drawing.
#pragma once

#include <GL/gl.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "platform/CvGLWrap.h"
#include "view/CvQView.h"

namespace bench {

// A fixed pseudo-random jitter in [-0.3, 0.3): the same lattice every run.
inline double Jitter(uint32_t k) {
  k ^= k >> 16;
  k *= 0x7feb352du;
  k ^= k >> 15;
  k *= 0x846ca68bu;
  k ^= k >> 16;
  return (static_cast<double>(k & 0xffff) / 65536.0 - 0.5) * 0.6;
}

// The (n + 1) x (n + 1) vertices of n x n quads, row by row: vertex (i, j)
// is at [j * (n + 1) + i]. makeVertex(i, j) creates one.
template <class Vertex, class MakeVertex>
std::vector<Vertex*> GridVertices(int n, MakeVertex&& makeVertex) {
  std::vector<Vertex*> v;
  v.reserve(static_cast<size_t>(n + 1) * (n + 1));
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) v.push_back(makeVertex(i, j));
  }
  return v;
}

// Each quad of a lattice from GridVertices, row by row: a at (i, j), b at
// (i + 1, j), c at (i + 1, j + 1), d at (i, j + 1).
template <class Vertex, class Quad>
void ForEachGridQuad(const std::vector<Vertex*>& v, int n, Quad&& quad) {
  const size_t row = static_cast<size_t>(n) + 1;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      const size_t at = static_cast<size_t>(j) * row + i;
      quad(v[at], v[at + 1], v[at + row + 1], v[at + row]);
    }
  }
}

// Two triangles per quad, (a, b, c) and (a, c, d); with markDiagonals the
// line a-c is the hidden diagonal of the quad.
inline void TriangulateGrid(CvMMeshObj& mesh, const std::vector<CvMVertex*>& v, int n, CvMShader* shader,
                            bool markDiagonals = false) {
  ForEachGridQuad(v, n, [&](CvMVertex* a, CvMVertex* b, CvMVertex* c, CvMVertex* d) {
    mesh.NewFaceFromVertices(a, b, c, shader);
    mesh.NewFaceFromVertices(a, c, d, shader);
    if (markDiagonals) {
      if (CvMLine* diag = a->LineTo(c)) diag->mFlags |= kCvLineDiagonal;
    }
  });
}

// n x n quads of unit size with corners moved in x and y by Jitter, each
// corner lifted to height(x, y).
template <class Height>
std::unique_ptr<CvMMeshObj> JitteredGrid(int n, Height&& height) {
  auto mesh = std::make_unique<CvMMeshObj>();
  const auto v = GridVertices<CvMVertex>(n, [&](int i, int j) {
    const uint32_t k = static_cast<uint32_t>(j * (n + 1) + i);
    const double x = i + Jitter(2 * k);
    const double y = j + Jitter(2 * k + 1);
    return mesh->NewVertexAt({x, y, height(x, y)});
  });
  TriangulateGrid(*mesh, v, n, nullptr);
  mesh->EndEdit(false);
  return mesh;
}

// A gently rippled n x n grid over [-1, 1]^2 in z = 0, one material,
// triangulated with marked diagonals; its vertices row by row into
// `outVertices` when given.
inline std::unique_ptr<CvMMeshObj> RippleGrid(int n, std::vector<CvMVertex*>* outVertices = nullptr) {
  auto m = std::make_unique<CvMMeshObj>();
  CvMShader* shader = m->NewShader();
  const auto v = GridVertices<CvMVertex>(n, [&](int i, int j) {
    const double x = -1.0 + 2.0 * i / n;
    const double y = -1.0 + 2.0 * j / n;
    return m->NewVertexAt({x, y, 0.05 * std::sin(3.0 * x) * std::cos(3.0 * y)});
  });
  TriangulateGrid(*m, v, n, shader, true);
  m->EndEdit(false);
  if (outVertices != nullptr) *outVertices = v;
  return m;
}

// A 1000 x 1000 view straight onto [-1, 1]^2 from distance 3, without a
// window.
inline std::unique_ptr<CvQView> FrontView1000() {
  auto view = std::make_unique<CvQView>(nullptr, CvRect{0, 0, 1000, 1000}, 0);
  view->SetViewRect(CvRect{0, 0, 1000, 1000});
  view->SetFitPending(false);
  view->SetTarget(CvVec3{0, 0, 0});
  view->SetAngles(0.0, 0.0, 0.0);
  view->SetDistance(3.0);
  return view;
}

// A scene over [-1, 1]^2 that only draws: no grid, selection, picking or
// projection view.
class DrawOnlyScene : public CvViewScene {
 public:
  void GetBoundingBox(CvBox& out) override { out = CvBox{{-1, -1, -0.1}, {1, 1, 0.1}, 0}; }
  CvObjectView* GetProjectionView() override { return nullptr; }
  void SetProjectionView(CvObjectView*) override {}
  int IsBodyMode() override { return 0; }
  void RefreshDisplayCaches(bool, bool, bool) override {}
  void GetGridSettings(CvViewGridSettings& out) override { out = CvViewGridSettings{}; }
  bool GetGridBox(CvBox&) override { return false; }
  void EmitSegments(CvArray<CvOverlaySegment>&, const CvMatrix&, CvObjectView*) override {}
  bool HasMangaMergedMesh() override { return false; }
  bool HasSelectedObject() override { return false; }
  void GetSelectedObjectsCentre(CvVec3& out) override { out = CvVec3{0, 0, 0}; }
  void GetSelectedVerticesCentre(CvVec3& out) override { out = CvVec3{0, 0, 0}; }
  void GetSelectionFrame(int& kind, CvVec3&) override { kind = -1; }
  void GetGridHalfSize(CvVec3& out) override { out = CvVec3{0, 0, 0}; }
  int ProjectToScreen(const CvMatrix&, bool) override { return 0; }
  void SetPickCurrent(bool) override {}
  int HitTestPoint(const CvVec3&, const CvVec3&, const CvVec3&, double*, bool) override { return 0; }
  int HitTestRect(const CvVec3&, const CvVec3&, const CvVec3&, const CvVec3&, double*, int) override { return 0; }
};

// A 1280 x 960 off-screen view looking at the front of [-1, 1]^2 from the
// given distance; ok is false where no context could be made.
struct OffscreenView {
  CvRect rect{0, 0, 1280, 960};
  std::unique_ptr<CvQView> view;
  bool ok = false;

  explicit OffscreenView(double distance) {
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    if (!view->HasContext()) return;
    view->ApplyPreset(2);
    view->SetDistance(distance);
    view->MakeCurrent(nullptr, true);
    view->SetupRenderTarget(nullptr, rect, false);
    ok = !CvFailed();
  }

  // One whole frame, finished on the GPU before it returns.
  void Draw(CvViewScene* scene) {
    GlClear();
    view->UpdateViewport(rect, false);
    view->RenderTimed(scene);
    glFinish();
  }
};

}  // namespace bench
