// Element picks of the mesh on small shapes projected into a 100-pixel-per-
// unit orthographic screen: x_s = 100 + 100 x, y_s = 300 - 100 y (y down),
// depth 7 - z (nearer points have smaller depth). The pick ray runs from
// z = 10 to z = 9 through the point, so a hit on z = 0 has t = 10.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvOSUtils.h"
#include "core/MeshObjTestUtil.h"
#include "core/CvMClipboard.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMPickCache.h"

namespace mesh_obj_pick_test {

CvMatrix ScreenMatrix() {
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.m[0] = 100.0;
  m.m[5] = -100.0;
  m.m[10] = -1.0;
  m.m[12] = 100.0;
  m.m[13] = 300.0;
  m.m[14] = 5.0;
  m.mFlag = 1;
  return m;
}

struct Ray {
  CvVec3 p0, p1;
};
Ray RayAt(double sx, double sy) {
  const double x = (sx - 100.0) / 100.0;
  const double y = (300.0 - sy) / 100.0;
  return {{x, y, 10.0}, {x, y, 9.0}};
}

class MeshPick : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvMClipboard::Get().mPickFirstSelectedVertex = 0;
  }
  void TearDown() override {
    if (mesh) mesh->SetParent(nullptr);
    CvMClipboard::Get().mPickFirstSelectedVertex = 0;
    CvClearError();
  }
  void Make(Fixture (*build)(MeshSink&)) {
    mesh = MakeCommittedMesh(build, &fx);
    mesh->SetParent(&top);
    mesh->ProjectToScreen(ScreenMatrix(), false);
  }
  CvMVertex* PickV(double x, double y, CvMFace* pf = nullptr, CvMLine* pl = nullptr) {
    const Ray r = RayAt(x, y);
    double t;
    bool pref;
    return mesh->PickVertex(x, y, r.p0, r.p1, pf, pl, &t, &pref, nullptr);
  }
  CvMLine* PickL(double x, double y, bool any, CvMFace* pref = nullptr, double* t = nullptr) {
    const Ray r = RayAt(x, y);
    double tt;
    bool on;
    CvMLine* l = mesh->PickLine(x, y, r.p0, r.p1, pref, &tt, &on, nullptr, any);
    if (t != nullptr) *t = tt;
    return l;
  }
  struct Element {
    CvMObject* object;
    CvMVertex* v;
    CvMLine* l;
    CvMFace* f;
    double t;
  };
  Element Pick(double x, double y, bool wantV = true, bool wantL = true, bool wantF = true) {
    const Ray r = RayAt(x, y);
    Element e{nullptr, nullptr, nullptr, nullptr, -1.0};
    e.object = mesh->PickElement(CvMakeWindowPoint(static_cast<int>(x), static_cast<int>(y)), r.p0, r.p1, &e.t,
                                 wantV ? &e.v : nullptr, wantL ? &e.l : nullptr, wantF ? &e.f : nullptr);
    return e;
  }
  CvMLine* LineBetween(CvMVertex* a, CvMVertex* b) { return a->LineTo(b); }

  // The tree the mesh picks in: its pick settings are the top group's.
  CvMGroupObj top;
  std::unique_ptr<CvMMeshObj> mesh;
  Fixture fx;
};

// Vertex 1 of the quad projects to (200, 300).
TEST_F(MeshPick, VertexReachIsStrictAndScalesWithRenderScale) {
  Make(fixtures::QuadWithDiagonal);
  struct Case {
    double magnification, dx, dy;
    bool picked;
  } cases[] = {
      {1, 0, 0, true},  {1, 3, 2, true},  {1, 3, 3, false}, {1, -6, 0, false}, {1, 5.9, 0, true},
      {2, 6, 5, true},  {2, 6, 6, false}, {2, -12, 0, false}, {2, 11.9, 0, true},
  };
  for (const Case& c : cases) {
    top.mPickSettings.mMagnification = c.magnification;
    CvMVertex* v = PickV(200 + c.dx, 300 + c.dy);
    EXPECT_EQ(v == fx.v[1], c.picked) << c.magnification << " " << c.dx << " " << c.dy;
  }
}

TEST_F(MeshPick, VertexDepthAndPreference) {
  Make(fixtures::Cube);
  // Seen along -z the corners at z = 1 hide those at z = 0: nearer wins.
  EXPECT_EQ(PickV(100, 300), fx.v[4]);
  // A preferred element's corner wins even when farther away.
  CvMFace* back = nullptr;
  for (CvMFace* f : fx.f) {
    CvMVertex* c[3];
    f->GetCorners(c);
    if (c[0]->mPos.z == 0 && c[1]->mPos.z == 0 && c[2]->mPos.z == 0 && f->CornerIndex(fx.v[0]) >= 0) back = f;
  }
  ASSERT_NE(back, nullptr);
  const Ray r = RayAt(101, 300);
  double t;
  bool pref;
  EXPECT_EQ(mesh->PickVertex(101, 300, r.p0, r.p1, back, nullptr, &t, &pref, nullptr), fx.v[0]);
  EXPECT_TRUE(pref);
  EXPECT_NEAR(t, 10.0, 1e-12);  // z = 0 along the ray from z = 10
}

// Line 1-2 of the triangle runs from (200, 300) to (100, 200); its outward
// normal in screen space is (1, -1) / sqrt 2.
TEST_F(MeshPick, LineReachIsThreeTimesRootTwo) {
  Make(fixtures::Triangle);
  CvMLine* diag = LineBetween(fx.v[1], fx.v[2]);
  ASSERT_NE(diag, nullptr);
  struct Case {
    double magnification, distance;
    bool picked;
  } cases[] = {{1, 4.2, true}, {1, 4.3, false}, {2, 8.4, true}, {2, 8.6, false}, {1, 0.0, true}};
  const double k = 1.0 / std::sqrt(2.0);
  for (const Case& c : cases) {
    top.mPickSettings.mMagnification = c.magnification;
    EXPECT_EQ(PickL(150 + c.distance * k, 250 - c.distance * k, false) == diag, c.picked)
        << c.magnification << " " << c.distance;
  }
  // On the carrier but 4 pixels beyond the end: outside the box.
  top.mPickSettings.mMagnification = 1.0;
  EXPECT_EQ(PickL(204, 304, false), nullptr);
  // A horizontal line: 4 pixels off the carrier beyond both ends is not
  // picked; the box keeps 3 pixels off a horizontal line too.
  CvMLine* bottom = LineBetween(fx.v[0], fx.v[1]);
  EXPECT_EQ(PickL(150, 302.9, false), bottom);
  EXPECT_EQ(PickL(150, 303.0, false), nullptr);
  EXPECT_EQ(PickL(96, 304, false), nullptr);
  // t is the ray's point nearest to the line: z = 0.
  double t = 0;
  EXPECT_EQ(PickL(150, 300, false, nullptr, &t), bottom);
  EXPECT_NEAR(t, 10.0, 1e-9);
}

TEST_F(MeshPick, SharedLineOfFrontFacesNeedsItsFaceOrWireframe) {
  Make(fixtures::TwoTriangles);
  CvMLine* shared = LineBetween(fx.v[0], fx.v[2]);
  ASSERT_NE(shared, nullptr);
  EXPECT_EQ(PickL(150, 251, false), nullptr);
  EXPECT_EQ(PickL(150, 251, true), shared);
  // Through the element pick: the line lies on the face under the point.
  const Element e = Pick(150, 251);
  EXPECT_EQ(e.l, shared);
  EXPECT_NE(e.f, nullptr);
  // The object's point test: faces first, lines only in wireframe.
  const Ray r = RayAt(150, 251);
  double t = 0;
  EXPECT_EQ(mesh->HitTestPoint(CvMakeWindowPoint(150, 251), r.p0, r.p1, &t, false), mesh.get());
  EXPECT_NEAR(t, 10.0, 1e-9);
  EXPECT_EQ(mesh->HitTestPoint(CvMakeWindowPoint(150, 251), r.p0, r.p1, &t, true), mesh.get());
  EXPECT_EQ(mesh->HitTestPoint(CvMakeWindowPoint(130, 220), r.p0, r.p1, &t, true), nullptr);
}

TEST_F(MeshPick, ElementPriorityOnAQuad) {
  Make(fixtures::QuadWithDiagonal);
  CvMLine* bottom = LineBetween(fx.v[0], fx.v[1]);
  struct Case {
    double x, y;
    int kind;  // 0 vertex, 1 line, 2 face, 3 nothing
  } cases[] = {
      {102, 297, 0},  // near corner 0, inside the quad
      {150, 298, 1},  // near the bottom line, inside
      {130, 240, 2},  // inside, away from lines (the diagonal is hidden)
      {150, 250, 2},  // on the hidden diagonal: the face (the first half)
      {400, 400, 3},  // far away: the quick reject
  };
  for (const Case& c : cases) {
    const Element e = Pick(c.x, c.y);
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    switch (c.kind) {
      case 0:
        EXPECT_EQ(e.v, fx.v[0]);
        EXPECT_EQ(e.l, nullptr);
        EXPECT_NE(e.f, nullptr);  // the face under the point comes along
        break;
      case 1:
        EXPECT_EQ(e.v, nullptr);
        EXPECT_EQ(e.l, bottom);
        EXPECT_NE(e.f, nullptr);
        break;
      case 2:
        EXPECT_EQ(e.v, nullptr);
        EXPECT_EQ(e.l, nullptr);
        EXPECT_NE(e.f, nullptr);
        EXPECT_NEAR(e.t, 10.0, 1e-9);
        break;
      default:
        EXPECT_EQ(e.object, nullptr);
        break;
    }
    if (c.kind != 3) {
      EXPECT_EQ(e.object, mesh.get());
    }
  }
  // Faces not asked for: a vertex in reach wins, then a line.
  EXPECT_EQ(Pick(102, 297, true, true, false).v, fx.v[0]);
  EXPECT_EQ(Pick(150, 298, true, true, false).l, bottom);
  // Only faces.
  const Element f = Pick(102, 297, false, false, true);
  EXPECT_NE(f.f, nullptr);
  // Selected-only restriction: nothing selected, nothing picked.
  top.mPickSettings.mSelectedOnly = true;
  EXPECT_EQ(Pick(102, 297).object, nullptr);
  fx.v[0]->mFlags |= kCvVtxSelected;
  EXPECT_EQ(Pick(102, 297).v, fx.v[0]);
  top.mPickSettings.mSelectedOnly = false;
}

// A flat grid seen straight on, its screen coordinates whole pixels, so a
// click on a line between two faces (a hidden quad diagonal or not) or on a
// vertex lies exactly on the border of every face there. Such a point is
// held by those faces: the pick finds the surface there as anywhere else,
// in parallel and in perspective projection, on both roads of the face pick.
TEST_F(MeshPick, PointsOnTheBordersBetweenFlatFacesFindTheSurface) {
  // Perspective: the eye at z = 10 on the axis, w = 10 - z, so that z = 0
  // maps to x_s = 100 + 50 x, y_s = 300 - 50 y.
  CvMatrix perspective;
  CvMatrixIdentity(&perspective);
  perspective.m[0] = 500.0;
  perspective.m[5] = -500.0;
  perspective.m[8] = -100.0;
  perspective.m[9] = -300.0;
  perspective.m[10] = 0.0;
  perspective.m[11] = -1.0;
  perspective.m[12] = 1000.0;
  perspective.m[13] = 3000.0;
  perspective.m[15] = 10.0;
  perspective.mFlag = 0;
  struct Screen {
    const char* name;
    CvMatrix matrix;
    double pixelsPerUnit;
    // The ray through (sx, sy) and the parameter of z = 0 on it.
    Ray (*ray)(double sx, double sy);
    double t;
  } screens[] = {
      {"parallel", ScreenMatrix(), 100.0, RayAt, 10.0},
      {"perspective", perspective, 50.0,
       [](double sx, double sy) {
         return Ray{{0.0, 0.0, 10.0}, {(sx - 100.0) / 50.0, (300.0 - sy) / 50.0, 0.0}};
       },
       1.0},
  };
  Make(fixtures::Grid3x3);
  const int savedMin = CvMPickCache::sMinVertices;
  CvMPickCache::sMinVertices = 0;
  for (const Screen& screen : screens) {
    mesh->ProjectToScreen(screen.matrix, false);
    for (bool walk : {true, false}) {
      CvMPickCache::sWalkOnly = walk;
      SCOPED_TRACE(testing::Message() << screen.name << (walk ? ", walking the lists" : ", cached"));
      // Points of the grid's inside, in units: the middles of the quads
      // (on their diagonals), of the inner lines and the inner vertices.
      int tried = 0;
      for (int j = 1; j < 6; ++j) {
        for (int i = 1; i < 6; ++i) {
          const double sx = 100.0 + screen.pixelsPerUnit * i / 2.0;
          const double sy = 300.0 - screen.pixelsPerUnit * j / 2.0;
          SCOPED_TRACE(testing::Message() << "at " << i / 2.0 << ", " << j / 2.0);
          const Ray r = screen.ray(sx, sy);
          double t = -1.0;
          CvMFace* face = mesh->PickFace(sx, sy, r.p0, r.p1, &t, nullptr);
          ++tried;
          EXPECT_NE(face, nullptr);
          if (face == nullptr) continue;
          EXPECT_NEAR(t, screen.t, 1e-9);
          const int32_t point = CvMakeWindowPoint(static_cast<int>(sx), static_cast<int>(sy));
          EXPECT_EQ(mesh->HitTestPoint(point, r.p0, r.p1, &t, false), mesh.get());
          EXPECT_NEAR(t, screen.t, 1e-9);
          Element e{nullptr, nullptr, nullptr, nullptr, -1.0};
          e.object = mesh->PickElement(point, r.p0, r.p1, &e.t, nullptr, nullptr, &e.f);
          EXPECT_EQ(e.object, mesh.get());
          EXPECT_EQ(e.f, face);
        }
      }
      EXPECT_EQ(tried, 25);
    }
  }
  CvMPickCache::sWalkOnly = false;
  CvMPickCache::sMinVertices = savedMin;
  // A rectangle of no size (the zoom tool's click without a drag) on a
  // quad's diagonal meets the face there.
  mesh->ProjectToScreen(ScreenMatrix(), false);
  {
    const Ray r = RayAt(150, 250);
    double t = -1.0;
    EXPECT_EQ(mesh->HitTestRect({150, 250, 0}, {150, 250, 0}, r.p0, r.p1, &t, 0), mesh.get());
    EXPECT_NEAR(t, 10.0, 1e-9);
  }
  // A triangle seen edge-on has no inside: a point on its line is not held.
  CvMFace* first = mesh->mFaces->First();
  CvMVertex* c[3];
  first->GetCorners(c);
  for (CvMVertex* v : c) v->mScreenPos = CvVec3{150.0 + 10.0 * v->mPos.x, 250.0, 5.0};
  for (CvMFace* f = first->Next(); f != nullptr; f = f->Next()) f->mFaceFlags |= kCvFaceHidden;
  const Ray r = RayAt(155, 250);
  double t = -1.0;
  EXPECT_EQ(mesh->PickFace(155, 250, r.p0, r.p1, &t, nullptr), nullptr);
}

TEST_F(MeshPick, CubeFrontFaceAndSilhouettes) {
  Make(fixtures::Cube);
  const Element e = Pick(130, 240, false, false, true);
  ASSERT_NE(e.f, nullptr);
  EXPECT_NEAR(e.t, 9.0, 1e-9);  // the face at z = 1
  CvMVertex* c[3];
  e.f->GetCorners(c);
  for (CvMVertex* v : c) EXPECT_EQ(v->mPos.z, 1.0);
  // The edge between the front face and the edge-on side x = 0 is a
  // silhouette: picked even with faces asked for.
  CvMLine* edge = LineBetween(fx.v[4], fx.v[6]);
  ASSERT_NE(edge, nullptr);
  EXPECT_EQ(PickL(101, 250, false), edge);
}

TEST_F(MeshPick, BehindTheEyeAndFirstSelectedVertex) {
  Make(fixtures::QuadWithDiagonal);
  // A perspective matrix whose w is negative everywhere.
  CvMatrix behind;
  CvMatrixIdentity(&behind);
  behind.m[15] = -1.0;
  behind.mFlag = 0;
  mesh->ProjectToScreen(behind, false);
  for (CvMVertex* v : fx.v) EXPECT_LT(v->mScreenPos.z, 0.0);
  EXPECT_EQ(Pick(100, 300).object, nullptr);
  EXPECT_FALSE(mesh->PointNearProjection(0, 0));

  mesh->ProjectToScreen(ScreenMatrix(), false);
  CvMClipboard::Get().mPickFirstSelectedVertex = 1;
  EXPECT_EQ(Pick(500, 20).object, nullptr);
  fx.v[2]->mFlags |= kCvVtxSelected;
  const Element e = Pick(500, 20);
  EXPECT_EQ(e.object, mesh.get());
  EXPECT_EQ(e.v, fx.v[2]);
}

TEST_F(MeshPick, TriangleClassesAgainstARectangle) {
  const CvVec3 lo{0, 0, 0}, hi{10, 10, 0};
  struct Case {
    CvVec3 p[3];
    int expected;
  } cases[] = {
      {{{1, 1, 1}, {9, 1, 1}, {5, 9, 1}}, 0},
      {{{1, 1, 1}, {9, 1, 1}, {5, 9, -1}}, 2},     // a corner behind the eye
      {{{-5, 1, 1}, {0, 5, 1}, {-1, 9, 1}}, 2},    // all on or left of the left edge
      {{{11, 1, 1}, {10, 5, 1}, {20, 9, 1}}, 2},   // all on or right of the right edge
      {{{-5, 5, 1}, {5, 5, 1}, {0, 20, 1}}, 1},    // crossing
      {{{0, 1, 1}, {9, 1, 1}, {5, 9, 1}}, 1},      // a corner on the border
  };
  for (const Case& c : cases) EXPECT_EQ(ClassifyTriangleInRect(lo, hi, c.p), c.expected);
}

TEST_F(MeshPick, RectangleTests) {
  Make(fixtures::QuadWithDiagonal);
  const Ray r = RayAt(150, 250);
  double t = -1;
  // Inside the quad's projection: the face's plane.
  EXPECT_EQ(mesh->HitTestRect({135, 240, 0}, {165, 260, 0}, r.p0, r.p1, &t, 0), mesh.get());
  EXPECT_NEAR(t, 10.0, 1e-9);
  // Far away.
  EXPECT_EQ(mesh->HitTestRect({400, 400, 0}, {410, 410, 0}, r.p0, r.p1, &t, 0), nullptr);
  // All inside: closed rectangle.
  EXPECT_EQ(mesh->HitTestRect({100, 200, 0}, {200, 300, 0}, r.p0, r.p1, &t, 1), mesh.get());
  EXPECT_EQ(mesh->HitTestRect({100, 200, 0}, {199, 300, 0}, r.p0, r.p1, &t, 1), nullptr);
  // Overlap on the border counts.
  EXPECT_TRUE(mesh->RectOverlapsProjection({200, 300, 0}, {250, 350, 0}));
  EXPECT_FALSE(mesh->RectOverlapsProjection({201, 150, 0}, {250, 350, 0}));
  // A rectangle across the quad's corner 1 finds the vertex and the face.
  double tv = -1;
  EXPECT_EQ(mesh->NearestVertexInRect({190, 290, 0}, {210, 310, 0}, r.p0, r.p1, &tv), fx.v[1]);
  EXPECT_NEAR(tv, 10.0, 1e-9);
  double tf = -1;
  EXPECT_NE(mesh->PickFaceInRect({190, 290, 0}, {210, 310, 0}, r.p0, r.p1, &tf, nullptr), nullptr);
  EXPECT_NEAR(tf, 10.0, 1e-9);
  EXPECT_DOUBLE_EQ(SegmentParameter({0, 0, 0}, {2, 0, 0}, {1, 5, 0}), 0.5);
  EXPECT_DOUBLE_EQ(SquaredDistance({0, 0, 0}, {1, 2, 2}), 9.0);
}

CvRegion* RectRegion(double x0, double y0, double x1, double y1) {
  CvArray<CvVec3> pts;
  pts.Add({x0, y0, 0});
  pts.Add({x0, y1, 0});
  pts.Add({x1, y1, 0});
  pts.Add({x1, y0, 0});
  auto* r = new CvRegion();
  r->SetPolygon(pts);
  return r;
}

TEST_F(MeshPick, RegionCollection) {
  Make(fixtures::QuadWithDiagonal);
  CvMVertex* loose = mesh->NewVertexAt({0.5, 0.2, 0});
  mesh->ProjectToScreen(ScreenMatrix(), false);
  CvArray<CvMRegionHits*> hits;
  // Vertices 0 and 1 and the line between them.
  std::unique_ptr<CvRegion> bottom(RectRegion(90, 290, 210, 310));
  mesh->CollectInRegion(bottom.get(), nullptr, &hits);
  ASSERT_EQ(hits.mCount, 1);
  EXPECT_EQ(hits[0]->mHitObject, mesh.get());
  EXPECT_EQ(hits[0]->mHitVertices.mCount, 2);
  ASSERT_EQ(hits[0]->mHitLines.mCount, 1);
  EXPECT_EQ(hits[0]->mHitLines[0], LineBetween(fx.v[0], fx.v[1]));
  EXPECT_EQ(hits[0]->mHitFaces.mCount, 0);
  // One vertex only: a record without lines.
  std::unique_ptr<CvRegion> corner(RectRegion(90, 290, 110, 310));
  mesh->CollectInRegion(corner.get(), nullptr, &hits);
  ASSERT_EQ(hits.mCount, 2);
  EXPECT_EQ(hits[1]->mHitVertices.mCount, 1);
  EXPECT_EQ(hits[1]->mHitLines.mCount, 0);
  // Nothing, or only the loose vertex: no record.
  std::unique_ptr<CvRegion> inner(RectRegion(140, 270, 160, 290));
  ASSERT_TRUE(inner->Contains(loose->mScreenPos.x, loose->mScreenPos.y));
  mesh->CollectInRegion(inner.get(), nullptr, &hits);
  EXPECT_EQ(hits.mCount, 2);
  // Another object only: nothing.
  std::unique_ptr<CvRegion> all(RectRegion(0, 0, 400, 400));
  CvMMeshObj other;
  mesh->CollectInRegion(all.get(), &other, &hits);
  EXPECT_EQ(hits.mCount, 2);
  // The whole quad: the hidden diagonal is collected too.
  fx.v[3]->LineTo(fx.v[0])->mFlags |= kCvLineHidden;
  mesh->CollectInRegion(all.get(), mesh.get(), &hits);
  ASSERT_EQ(hits.mCount, 3);
  EXPECT_EQ(hits[2]->mHitVertices.mCount, 4);
  EXPECT_EQ(hits[2]->mHitLines.mCount, 5);
  for (CvMRegionHits* h : hits) delete h;
}

TEST_F(MeshPick, NarrowingKeepsThePartUnderTheFirstPoint) {
  // A 3 x 3 grid and, beside it, a separate quad, all in one region.
  mesh = std::make_unique<CvMMeshObj>();
  MeshObjSink sink(mesh.get());
  fx = fixtures::Grid3x3(sink);
  Fixture far;
  CvMVertex* q[4];
  for (int i = 0; i < 4; ++i) q[i] = sink.AddVertex({5.0 + (i == 1 || i == 2), 0.0 + (i >= 2), 0});
  fixtures::AddQuad(sink, far, q[0], q[1], q[2], q[3]);
  mesh->EndEdit(false);
  mesh->ProjectToScreen(ScreenMatrix(), false);
  std::unique_ptr<CvRegion> all(RectRegion(-100, -100, 1000, 1000));
  CvArray<CvMRegionHits*> hits;
  mesh->CollectInRegion(all.get(), nullptr, &hits);
  ASSERT_EQ(hits.mCount, 1);
  EXPECT_EQ(hits[0]->mHitVertices.mCount, 20);
  // Picked face of the grid: only the grid's 16 vertices and 33 lines stay.
  CvMFace* picked = fx.f[0];
  mesh->NarrowRegionToConnected({0.5, 0.5, 0}, hits[0], nullptr, nullptr, picked);
  EXPECT_EQ(hits[0]->mHitVertices.mCount, 16);
  EXPECT_EQ(hits[0]->mHitLines.mCount, 33);
  for (int i = 0; i < hits[0]->mHitVertices.mCount; ++i) EXPECT_LT(hits[0]->mHitVertices[i]->mPos.x, 4.0);
  delete hits[0];
}

// Floods from `start` over a mesh whose vertices and lines all carry one
// fresh mark.
void Flood(CvMMeshObj& mesh, CvMVertex* start, CvMRegionHits& record) {
  mesh.NextMark();
  const int64_t oldMark = mesh.GetMarkCounter();
  for (CvMVertex* v = mesh.mVertices->First(); v != nullptr; v = v->Next()) v->mMark = oldMark;
  for (CvMLine* l = mesh.mLines->First(); l != nullptr; l = l->Next()) l->mMark = oldMark;
  mesh.NextMark();
  mesh.FloodMarkConnected(start, oldMark, mesh.GetMarkCounter(), &record);
}

TEST_F(MeshPick, FloodRunsOnAWorkListOverALargeGrid) {
  // A long strip of quads: a depth-first flood goes as deep as the strip is
  // long, far past what a call stack of frames would take gracefully.
  mesh = std::make_unique<CvMMeshObj>();
  MeshObjSink sink(mesh.get());
  const int n = 40000;
  std::vector<CvMVertex*> bottom(n + 1), top(n + 1);
  for (int i = 0; i <= n; ++i) {
    bottom[i] = sink.AddVertex({i * 0.001, 0, 0});
    top[i] = sink.AddVertex({i * 0.001, 0.001, 0});
  }
  Fixture strip;
  for (int i = 0; i < n; ++i) fixtures::AddQuad(sink, strip, bottom[i], bottom[i + 1], top[i + 1], top[i]);
  mesh->EndEdit(false);
  CvMRegionHits record;
  Flood(*mesh, bottom[0], record);
  EXPECT_EQ(record.mHitVertices.mCount, 2 * (n + 1));
  EXPECT_EQ(record.mHitLines.mCount, 4 * n + 1);
  // Depth first: the start's first neighbour comes second.
  EXPECT_EQ(record.mHitVertices[0], bottom[0]);
}

TEST_F(MeshPick, FloodOverABrokenFanOrRingFailsInsteadOfRunningOn) {
  // The middle vertex of a 3 x 3 grid, its fan bent into a loop that misses
  // its first line or cut, and three vertices whose ring of copies loops
  // without coming back to the first.
  struct Case {
    const char* name;
    int bend;  // 0 loop without the start, 1 missing link, 2 ring loop
  };
  const Case cases[] = {{"fan loop without the start", 0}, {"fan link missing", 1}, {"ring loop", 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(fixtures::Grid3x3);
    CvMVertex* v = fx.v[5];
    std::vector<CvMLine*> fan;
    for (CvMLine* l = v->mLine; fan.empty() || l != v->mLine; l = l->NextAroundVertex(v)) fan.push_back(l);
    ASSERT_GE(fan.size(), 4u);
    CvMLine*& wing = v == fan[2]->mV0 ? fan[2]->mNextAtV0 : fan[2]->mNextAtV1;
    if (c.bend == 0) wing = fan[1];
    if (c.bend == 1) wing = nullptr;
    if (c.bend == 2) {
      fx.v[0]->mRingNext = fx.v[1];
      fx.v[1]->mRingNext = fx.v[2];
      fx.v[2]->mRingNext = fx.v[1];
    }
    CvMRegionHits record;
    Flood(*mesh, c.bend == 2 ? fx.v[0] : v, record);
    EXPECT_TRUE(CvPending());
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
    EXPECT_NE(std::string(gGlobals.mAssertText).find("CvMMeshObjPickRegion.cpp"), std::string::npos) << gGlobals.mAssertText;
    CvClearError();
    // Unbent before the mesh goes, so that its release walks sound links.
    if (c.bend == 2) {
      for (int i = 0; i < 3; ++i) fx.v[i]->mRingNext = fx.v[i];
    } else {
      wing = fan[3];
    }
    mesh.reset();
  }
}

TEST_F(MeshPick, WorldRayHitsTheNearestFace) {
  Make(fixtures::Cube);
  CvMatrix toWorld;
  CvMatrixIdentity(&toWorld);
  toWorld.m[12] = 10.0;  // the cube stands at x = 10
  CvMatrix toObject;
  CvMatrixInverse(&toWorld, &toObject);
  CvVec3 normal{}, hit{};
  ASSERT_TRUE(mesh->RayHitNearestFace(toWorld, toObject, {0, 0, -1}, {10.5, 0.5, 10}, &normal, &hit));
  EXPECT_NEAR(hit.x, 10.5, 1e-9);
  EXPECT_NEAR(hit.z, 1.0, 1e-9);
  EXPECT_NEAR(normal.z, 1.0, 1e-9);
  EXPECT_FALSE(mesh->RayHitNearestFace(toWorld, toObject, {0, 0, -1}, {20.5, 0.5, 10}, &normal, &hit));
  // Pointing away: the faces lie behind the origin.
  EXPECT_FALSE(mesh->RayHitNearestFace(toWorld, toObject, {0, 0, 1}, {10.5, 0.5, 10}, &normal, &hit));
}

TEST_F(MeshPick, PickedElementSelectionAndMappingMode) {
  Make(fixtures::QuadWithDiagonal);
  EXPECT_FALSE(mesh->IsPickedElementSelected(nullptr, nullptr, nullptr));
  fx.v[0]->mFlags |= kCvVtxSelected;
  EXPECT_TRUE(mesh->IsPickedElementSelected(fx.v[0], nullptr, nullptr));
  EXPECT_FALSE(mesh->IsPickedElementSelected(nullptr, nullptr, fx.f[0]));
  CvMLine* l[3];
  fx.f[0]->GetLines(l);
  for (CvMLine* x : l) x->mFlags |= kCvLineSelected;
  EXPECT_TRUE(mesh->IsPickedElementSelected(nullptr, nullptr, fx.f[0]));
  CvArray<CvMObject*> list;
  mesh->mTexMapping.mShadowMode = 3;
  mesh->CollectIfMappingMode(2, list);
  EXPECT_EQ(list.mCount, 0);
  mesh->CollectIfMappingMode(3, list);
  EXPECT_EQ(list.mCount, 1);
}

TEST_F(MeshPick, ShadowPlaneFitAndProjectedFaces) {
  Make(fixtures::QuadWithDiagonal);
  CvMTexMapping& frame = mesh->mTexMapping;
  frame.mAxisU = {2, 0, 0};
  frame.mAxisV = {0, 3, 0};
  frame.mDirection = {0, 0, 1};
  frame.mOrigin = {0, 0, 5};
  mesh->FitPlaneFrameToBounds(nullptr);
  EXPECT_NEAR(frame.mOrigin.x, 0.5, 1e-12);
  EXPECT_NEAR(frame.mOrigin.y, 0.5, 1e-12);
  EXPECT_NEAR(frame.mOrigin.z, 0.0, 1e-12);
  EXPECT_NEAR(frame.mAxisU.x, 0.55, 1e-12);
  EXPECT_NEAR(frame.mAxisV.y, 0.55, 1e-12);
  // The quad covers 1 / 1.1 of the picture around its centre.
  CvImage image;
  image.mWidth = 20;
  image.mHeight = 20;
  image.mPixels = CvImageAllocPixels(20, 20);
  ASSERT_NE(image.mPixels, nullptr);
  std::fill(image.mPixels, image.mPixels + 20 * 20 * 4, 0);
  mesh->DrawProjectedFaces(nullptr, &image, static_cast<int>(CvRgb(255, 0, 0)));
  int red = 0;
  for (int i = 0; i < 20 * 20; ++i) red += image.mPixels[4 * i] == 255 ? 1 : 0;
  EXPECT_GT(red, 250);
  EXPECT_LT(red, 400);
  EXPECT_EQ(image.mPixels[(10 * 20 + 10) * 4], 255);
  EXPECT_EQ(image.mPixels[1], 0);  // green untouched
}

}  // namespace mesh_obj_pick_test
