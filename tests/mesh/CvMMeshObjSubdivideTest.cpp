// N-way subdivision: the edge control points and patches against their
// formulas, the element counts of whole-object and selection subdivisions
// on the fixtures (with the winged-edge checks, undo and redo), texture
// coordinates on the grid parameters, and the bevel.
#include <cmath>
#include <optional>
#include <set>

#include "SelectionSets.h"
#include "TopologyTestUtil.h"
#include "core/CvMGeom.h"
#include "core/CvMVecOps.h"
#include "support/MeshObjHelpers.h"
#include "support/TextureDrawing.h"
#include "support/VecExpect.h"

namespace mesh_obj_subdivide_test {

using cvm::Add;
using cvm::Scale;
using cvm::Sub;

constexpr double k = 0.3333333;

using testsupport::ExpectVec;

int CountHidden(const CvMMeshObj& m) {
  int n = 0;
  for (CvMLine* l : *m.mLines) n += (l->mFlags & kCvLineDiagonal) != 0;
  return n;
}

int CountSelectedFaces(const CvMMeshObj& m) {
  int n = 0;
  for (CvMFace* f : *m.mFaces) n += f->AllLinesSelected();
  return n;
}

void SelectFaces(CvMMeshObj& m, std::initializer_list<CvMFace*> faces) {
  CvArray<CvMFace*> list;
  for (CvMFace* f : faces) list.Add(f);
  m.SelectElements(&list, nullptr, nullptr);
  m.EndEdit(false);
}

// The mesh after the edit: consistent, and undo and redo give back the
// shapes before and after.
void ExpectUndoRedo(CvMMeshObj& m, const TopoSnapshot& before, const std::string& what) {
  EXPECT_EQ(CheckMesh(m, 1), "") << what;
  const TopoSnapshot after = TopoSnapshot::Of(m);
  m.ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(m) == before) << what << " (undo)";
  EXPECT_EQ(CheckMesh(m, 1), "") << what << " (undo)";
  m.ExchangeUndo(true);
  EXPECT_TRUE(TopoSnapshot::Of(m) == after) << what << " (redo)";
}

class SubdivideTest : public TopoTest {};

// ---------------------------------------------------------------------------
// Control points and patches

struct ControlCase {
  const char* name;
  CvVec3 start, normal, end;
  bool sharp;
  CvVec3 expected;
};

TEST_F(SubdivideTest, EdgeControlPointFollowsTheTangentPlane) {
  const double l5 = k * 5.0;
  const ControlCase cases[] = {
      {"sharp line: on the chord", {0, 0, 0}, {0, 0, 1}, {3, 0, 4}, true, {k * 3, 0, k * 4}},
      {"chord projected into the tangent plane", {0, 0, 0}, {0, 0, 1}, {3, 0, 4}, false, {l5, 0, 0}},
      {"normal along the chord: on the chord", {1, 1, 1}, {0, 2, 0}, {1, 4, 1}, false, {1, 1 + 3 * k, 1}},
      {"chord in the plane", {0, 0, 0}, {0, 0, 1}, {0, 3, 0}, false, {0, 3 * k, 0}},
      {"unnormalised normal", {1, 0, 0}, {0, 0, 7}, {1, 3, 4}, false, {1, l5, 0}},
      {"too short: the start", {2, 2, 2}, {0, 0, 1}, {2, 2, 2 + 1e-9}, false, {2, 2, 2}},
  };
  CvMMeshObj m;
  for (const ControlCase& c : cases) {
    CvVec3 out;
    m.EdgeControlPoint(&out, c.start, c.normal, c.end, c.sharp);
    ExpectVec(out, c.expected, 1e-12, c.name);
  }
}

// The cubic triangle in Bernstein form from its ten control points.
CvVec3 TrianglePoint(const CvVec3 b[10], double u, double v) {
  const double w = 1.0 - u - v;
  // b300 b210 b201 b120 b111 b102 b030 b021 b012 b003
  const double f[10] = {w * w * w,     3 * w * w * u, 3 * w * w * v, 3 * w * u * u, 6 * w * u * v,
                        3 * w * v * v, u * u * u,     3 * u * u * v, 3 * u * v * v, v * v * v};
  CvVec3 p{0, 0, 0};
  for (int i = 0; i < 10; ++i) p = Add(p, Scale(b[i], f[i]));
  return p;
}

TEST_F(SubdivideTest, TrianglePatchOfCurvedNormalsMatchesTheFormulas) {
  Fixture f;
  auto m = BuildMesh(fixtures::Triangle, &f);
  CvMFace* face = m->mFaces->First();
  CvMVertex* c[3];
  face->GetCorners(c);
  // Vertex normals leaning outwards, as on a dome.
  const CvVec3 n[3] = {cvm::Unit({-1, -1, 2}), cvm::Unit({1, -0.5, 2}), cvm::Unit({-0.5, 1, 2})};
  for (int i = 0; i < 3; ++i) {
    c[i]->mNormal = n[i];
    face->mCornerFlags[i] = kCvCornerVertex;
  }
  CvPatchEval patch;
  m->BuildTrianglePatch(face, &patch);
  auto ecp = [&](int a, int b) {
    const CvVec3 d = Sub(c[b]->mPos, c[a]->mPos);
    const double len = std::sqrt(cvm::Len2(d));
    const CvVec3 p = cvm::Cross(n[a], cvm::Cross(d, n[a]));
    return Add(c[a]->mPos, Scale(p, k * len / std::sqrt(cvm::Len2(p))));
  };
  CvVec3 b[10];
  b[0] = c[0]->mPos;
  b[6] = c[1]->mPos;
  b[9] = c[2]->mPos;
  b[1] = ecp(0, 1);
  b[3] = ecp(1, 0);
  b[7] = ecp(1, 2);
  b[8] = ecp(2, 1);
  b[5] = ecp(2, 0);
  b[2] = ecp(0, 2);
  b[4] = Scale(Add(Add(Add(b[1], b[3]), Add(b[7], b[8])), Add(b[5], b[2])), 1.0 / 6.0);
  for (int i = 0; i < 10; ++i) ExpectVec(patch.mPoints[i], b[i], 1e-12, "control point " + std::to_string(i));
  // The patch bulges out of the flat triangle at its centre.
  CvVec3 centre;
  patch.Eval(&centre, 1.0 / 3, 1.0 / 3);
  ExpectVec(centre, TrianglePoint(b, 1.0 / 3, 1.0 / 3), 1e-12, "centre");
  EXPECT_GT(centre.z, 0.01);
  // The edge curve from corner 1 to corner 0 runs the first edge backwards.
  CvPatchEval curve;
  m->EdgeCurveBetween(c[1], c[0], &curve);
  CvVec3 q;
  curve.EvalEdge(&q, 0.25);
  ExpectVec(q, TrianglePoint(b, 0.75, 0.0), 1e-12, "edge curve");
}

TEST_F(SubdivideTest, QuadPatchCompletesParallelogramsAtTheCorners) {
  Fixture f;
  auto m = BuildMesh(fixtures::QuadWithDiagonal, &f);
  CvMFace* face = m->mFaces->First();
  CvPatchEval patch;
  m->BuildQuadPatch(face, &patch);
  ASSERT_EQ(patch.mQuad, 1);
  auto P = [&](int i, int j) { return patch.mPoints[4 * i + j]; };
  // A flat quad with face normals: every control point on the plane, the
  // edge points a third of the way along the sides.
  const CvVec3 c0 = P(0, 0), c1 = P(3, 0), c3 = P(0, 3);
  ExpectVec(P(1, 0), Add(c0, Scale(Sub(c1, c0), k)), 1e-12, "P(1,0)");
  ExpectVec(P(0, 1), Add(c0, Scale(Sub(c3, c0), k)), 1e-12, "P(0,1)");
  ExpectVec(P(1, 1), Sub(Add(P(1, 0), P(0, 1)), P(0, 0)), 1e-12, "P(1,1)");
  ExpectVec(P(2, 2), Sub(Add(P(3, 2), P(2, 3)), P(3, 3)), 1e-12, "P(2,2)");
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(patch.mPoints[i].z, 0.0, 1e-15);
  // The corners are the quad's, in winding order.
  std::set<CvMVertex*> corners(f.v.begin(), f.v.end());
  for (const CvVec3& p : {P(0, 0), P(3, 0), P(3, 3), P(0, 3)}) {
    bool found = false;
    for (CvMVertex* v : corners) found = found || cvm::Len2(Sub(v->mPos, p)) < 1e-24;
    EXPECT_TRUE(found);
  }
}

// ---------------------------------------------------------------------------
// Whole-object subdivision

struct CountCase {
  const char* name;
  Fixture (*build)(MeshSink&);
  int n;
  int faces, hidden, vertices;
};

TEST_F(SubdivideTest, WholeObjectCountsOnTheFixtures) {
  const CountCase cases[] = {
      {"triangle by 2", fixtures::Triangle, 2, 4, 0, 6},
      {"triangle by 3", fixtures::Triangle, 3, 9, 0, 10},
      {"quad by 3", fixtures::QuadWithDiagonal, 3, 18, 9, 16},
      {"two triangles by 2", fixtures::TwoTriangles, 2, 8, 0, 9},
      {"tetrahedron by 2", fixtures::Tetrahedron, 2, 16, 0, 10},
      {"cube by 2", fixtures::Cube, 2, 48, 24, 26},
      {"cube by 4", fixtures::Cube, 4, 192, 96, 98},
      {"grid by 2", fixtures::Grid3x3, 2, 72, 36, 49},
  };
  for (const CountCase& c : cases) {
    CvClearError();
    auto m = BuildMesh(c.build);
    const TopoSnapshot before = TopoSnapshot::Of(*m);
    m->SubdivideAll(c.n);
    ASSERT_EQ(gGlobals.mErrorState, 0) << c.name;
    EXPECT_EQ(CountOf(m->mFaces), c.faces) << c.name;
    EXPECT_EQ(CountHidden(*m), c.hidden) << c.name;
    EXPECT_EQ(CountOf(m->mVertices), c.vertices) << c.name << " (no markers left)";
    for (CvMLine* l : *m->mLines) EXPECT_EQ(l->Attached(), nullptr) << c.name;
    ExpectUndoRedo(*m, before, c.name);
  }
}

TEST_F(SubdivideTest, OneStepDividesNothing) {
  auto m = BuildMesh(fixtures::Cube);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->SubdivideAll(1);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CountOf(m->mFaces), 12);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

TEST_F(SubdivideTest, CubeSubdivisionBulgesAndKeepsSharpCreases) {
  auto round = BuildMesh(fixtures::Cube);
  round->SubdivideAll(2);
  auto creased = BuildMesh(fixtures::CreasedCube);
  creased->SubdivideAll(2);
  // Smooth: the midpoints of the edges leave the cube; sharp: they stay on
  // the edges (and the face centres on the faces).
  double roundOut = 0.0, creasedOut = 0.0;
  for (CvMVertex* v : *round->mVertices) {
    roundOut = std::max(roundOut, std::max({-v->mPos.x, v->mPos.x - 1, -v->mPos.y, v->mPos.y - 1}));
  }
  for (CvMVertex* v : *creased->mVertices) {
    creasedOut = std::max(creasedOut, std::max({-v->mPos.x, v->mPos.x - 1, -v->mPos.y, v->mPos.y - 1,
                                                -v->mPos.z, v->mPos.z - 1}));
  }
  EXPECT_GT(roundOut, 0.05);
  EXPECT_NEAR(creasedOut, 0.0, 1e-12);
  // Every piece of a sharp side stays sharp.
  int sharp = 0;
  for (CvMLine* l : *creased->mLines) sharp += (l->mFlags & kCvLineSharp) != 0;
  EXPECT_EQ(sharp, 24);
}

TEST_F(SubdivideTest, CentrePlaneFacesGiveCentrePlanePoints) {
  Fixture f;
  auto m = BuildMesh(fixtures::QuadWithDiagonal, &f);
  // Turn the square into the plane x = 0 and mark every corner.
  for (CvMVertex* v : f.v) {
    v->mPos = {0.0, v->mPos.x, v->mPos.y};
    v->mFlags |= kCvVtxCentre;
  }
  m->SubdivideAll(3);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (CvMVertex* v : *m->mVertices) {
    EXPECT_TRUE(v->mFlags & kCvVtxCentre);
    EXPECT_EQ(v->mPos.x, 0.0);
  }
}

// ---------------------------------------------------------------------------
// Selection subdivision

TEST_F(SubdivideTest, NothingSelectedChangesNothing) {
  auto m = BuildMesh(fixtures::Grid3x3);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->SubdivideSelected(2);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

TEST_F(SubdivideTest, OneSelectedLineSplitsBothTrianglesOnItsCurve) {
  Fixture f;
  auto m = BuildMesh(fixtures::TwoTriangles, &f);
  CvMLine* shared = f.v[0]->LineTo(f.v[2]);
  CvArray<CvMLine*> one;
  one.Add(shared);
  m->SelectElements(nullptr, &one, nullptr);
  m->EndEdit(false);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->SubdivideSelected(2);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CountOf(m->mFaces), 4);
  EXPECT_EQ(CountOf(m->mVertices), 5);
  // The two halves are selected, nothing else among the lines.
  const std::set<CvMLine*> selected = SelectedLines(*m);
  ASSERT_EQ(selected.size(), 2u);
  CvMVertex* mid = nullptr;
  for (CvMLine* l : selected) {
    CvMVertex* end = l->HasEnd(f.v[0]) ? f.v[0] : f.v[2];
    EXPECT_TRUE(l->HasEnd(end));
    mid = l->OtherEnd(end);
  }
  // A flat square with face normals: the curve is the straight line.
  ExpectVec(mid->mPos, {0.5, 0.5, 0.0}, 1e-12, "midpoint");
  // Both opposite corners fan to the new point.
  EXPECT_NE(f.v[1]->LineTo(mid), nullptr);
  EXPECT_NE(f.v[3]->LineTo(mid), nullptr);
  ExpectUndoRedo(*m, before, "one line");
}

TEST_F(SubdivideTest, SelectedQuadOfAGridBecomesAGridAndItsNeighboursStayClosed) {
  Fixture f;
  auto m = BuildMesh(fixtures::Grid3x3, &f);
  // The centre quad: vertices 5, 6, 10, 9.
  CvMFace* centre = nullptr;
  for (CvMFace* face : *m->mFaces) {
    CvMVertex* c[3];
    face->GetCorners(c);
    int in = 0;
    for (CvMVertex* v : c) in += v == f.v[5] || v == f.v[6] || v == f.v[10] || v == f.v[9];
    if (in == 3) centre = face;
  }
  ASSERT_NE(centre, nullptr);
  SelectFaces(*m, {centre, m->QuadPartner(centre)});
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->SubdivideSelected(3);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // 18 triangles in the centre, four neighbours cut into a fan of three and
  // one triangle each, four untouched corner quads.
  EXPECT_EQ(CountOf(m->mFaces), 18 + 4 * 4 + 4 * 2);
  EXPECT_EQ(CountOf(m->mVertices), 16 + 12);
  EXPECT_EQ(CountSelectedFaces(*m), 18);
  EXPECT_TRUE(m->IsClosed() == false);  // the grid keeps its open border
  ExpectUndoRedo(*m, before, "centre quad");
}

// The quads (i, j) of the 3 x 3 grid, both triangles each.
void SelectGridQuads(CvMMeshObj& m, std::initializer_list<std::pair<int, int>> quads) {
  CvArray<CvMFace*> list;
  for (CvMFace* face : *m.mFaces) {
    CvMVertex* c[3];
    face->GetCorners(c);
    const double x = (c[0]->mPos.x + c[1]->mPos.x + c[2]->mPos.x) / 3.0;
    const double y = (c[0]->mPos.y + c[1]->mPos.y + c[2]->mPos.y) / 3.0;
    for (const auto& q : quads) {
      if (static_cast<int>(x) == q.first && static_cast<int>(y) == q.second) list.Add(face);
    }
  }
  m.SelectElements(&list, nullptr, nullptr);
  m.EndEdit(false);
}

TEST_F(SubdivideTest, NeighbourQuadsWithOneTwoOrThreeSplitSides) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<int, int>> quads;
    int faces;
  } cases[] = {
      // (1,0) has two opposite split sides: a ladder of two quads; (0,1)
      // and (2,1) one split side each.
      {"opposite", {{0, 0}, {2, 0}}, 16 + 4 + 3 + 3 + 4 * 2},
      // (1,0) has three split sides, (0,1) and (2,1) two adjacent ones,
      // (1,2) one.
      {"adjacent and three", {{0, 0}, {2, 0}, {1, 1}}, 24 + 5 + 4 + 4 + 3 + 2 * 2},
  };
  for (const Case& c : cases) {
    CvClearError();
    auto m = BuildMesh(fixtures::Grid3x3);
    SelectGridQuads(*m, c.quads);
    const TopoSnapshot before = TopoSnapshot::Of(*m);
    m->SubdivideSelected(2);
    ASSERT_EQ(gGlobals.mErrorState, 0) << c.name;
    EXPECT_EQ(CountOf(m->mFaces), c.faces) << c.name;
    EXPECT_EQ(CountSelectedFaces(*m), 8 * static_cast<int>(c.quads.size())) << c.name;
    ExpectUndoRedo(*m, before, c.name);
  }
}

// ---------------------------------------------------------------------------
// Texture coordinates

using testsupport::StandInMaterial;

class TexturedSubdivideTest : public SubdivideTest {
 protected:
  void SetUp() override {
    SubdivideTest::SetUp();
    mTextures.emplace([](const CvMShader* s) { return s == StandInMaterial(); });
  }
  void TearDown() override {
    mTextures.reset();
    SubdivideTest::TearDown();
  }
  std::optional<testsupport::TextureDrawing> mTextures;
};

TEST_F(TexturedSubdivideTest, QuadsKeepGridParameterCoordinates) {
  Fixture f;
  auto m = BuildMesh(fixtures::QuadWithDiagonal, &f);
  // A lifted corner makes the patch curved; the coordinates stay bilinear
  // in the grid parameters: (u, v) = (2 x, 3 y) on the unit square's corners.
  f.v[2]->mPos.z = 0.5;
  for (CvMFace* face : *m->mFaces) {
    face->mShader = StandInMaterial();
    CvMVertex* c[3];
    face->GetCorners(c);
    double uv[6];
    for (int i = 0; i < 3; ++i) {
      uv[2 * i] = 2.0 * c[i]->mPos.x;
      uv[2 * i + 1] = 3.0 * c[i]->mPos.y;
    }
    face->SetCornerUVs(uv);
  }
  const CvVec3 corner[4] = {f.v[0]->mPos, f.v[1]->mPos, f.v[2]->mPos, f.v[3]->mPos};
  m->EndEdit(false);
  m->SubdivideAll(2);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CountOf(m->mFaces), 8);
  // The centre vertex: the one not on the square's border.
  CvMVertex* centre = nullptr;
  for (CvMVertex* v : *m->mVertices) {
    if (v->mPos.x > 0.01 && v->mPos.x < 0.99 && v->mPos.y > 0.01 && v->mPos.y < 0.99) centre = v;
  }
  ASSERT_NE(centre, nullptr);
  for (CvMFace* face : *m->mFaces) {
    const CvMCornerUV* uv = face->GetCornerUV();
    ASSERT_NE(uv, nullptr);
    CvMVertex* c[3];
    face->GetCorners(c);
    for (int i = 0; i < 3; ++i) {
      if (c[i] != centre) continue;
      EXPECT_NEAR(uv->mUV[i][0], 1.0, 1e-12);  // the mean of 0, 2, 2, 0
      EXPECT_NEAR(uv->mUV[i][1], 1.5, 1e-12);  // the mean of 0, 0, 3, 3
    }
  }
  // Every corner of every new face sits on the grid of parameters 0, 1/2,
  // 1: u in {0, 1, 2}, v in {0, 1.5, 3}, although the border points moved
  // off the straight sides; the old corners keep theirs.
  for (CvMFace* face : *m->mFaces) {
    CvMVertex* c[3];
    face->GetCorners(c);
    for (int i = 0; i < 3; ++i) {
      const double u = face->GetCornerUV()->mUV[i][0];
      const double v = face->GetCornerUV()->mUV[i][1];
      EXPECT_NEAR(u * 2.0, std::round(u * 2.0), 1e-12);
      EXPECT_NEAR(u, std::round(u), 1e-12);
      EXPECT_NEAR(v / 1.5, std::round(v / 1.5), 1e-12);
      for (int j = 0; j < 4; ++j) {
        if (c[i] != f.v[j]) continue;
        EXPECT_NEAR(u, 2.0 * corner[j].x, 1e-12);
        EXPECT_NEAR(v, 3.0 * corner[j].y, 1e-12);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Bevel

TEST_F(SubdivideTest, BevelCornerPointOnTheBisector) {
  CvMMeshObj m;
  CvVec3 out;
  m.BevelCornerPoint(&out, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {10, 10, 0});
  ExpectVec(out, {1, 1, 0}, 1e-12, "far limit");
  m.BevelCornerPoint(&out, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1.5, 0, 0});
  ExpectVec(out, Scale(cvm::Unit({1, 1, 0}), 1.25), 1e-12, "near limit");
  // A wider corner: at distance m (the shorter edge) from both edge lines.
  const double a = 2.0 * M_PI / 3.0;
  const CvVec3 ub{std::cos(a), std::sin(a), 0};
  m.BevelCornerPoint(&out, {2, 0, 0}, ub, {0, 0, 0}, {100, 100, 0});
  EXPECT_NEAR(out.y, 1.0, 1e-12);
  EXPECT_NEAR(std::sqrt(cvm::Len2(cvm::Cross(ub, out))), 1.0, 1e-12);
}

TEST_F(SubdivideTest, AnyBevelLineCountsBordersAndTwinsOfTheConsideredLines) {
  Fixture f;
  auto cube = BuildMesh(fixtures::Cube, &f);
  EXPECT_FALSE(cube->AnyBevelLine(true));
  auto grid = BuildMesh(fixtures::Grid3x3, &f);
  EXPECT_TRUE(grid->AnyBevelLine(true));
  EXPECT_FALSE(grid->AnyBevelLine(false));  // nothing selected
  CvArray<CvMLine*> inner;
  inner.Add(f.v[5]->LineTo(f.v[6]));
  grid->SelectElements(nullptr, &inner, nullptr);
  EXPECT_FALSE(grid->AnyBevelLine(false));  // an unselected border does not count
  CvArray<CvMLine*> border;
  border.Add(f.v[0]->LineTo(f.v[1]));
  grid->SelectElements(nullptr, &border, nullptr);
  EXPECT_TRUE(grid->AnyBevelLine(false));
}

void ExpectNoBevelState(const CvMMeshObj& m, const std::string& what) {
  EXPECT_EQ(m.mBevelRadius, -1.0) << what;
  EXPECT_EQ(m.mBevelLines, nullptr) << what;
  EXPECT_EQ(m.mBevelCorners, nullptr) << what;
  for (CvMLine* l : *m.mLines) EXPECT_EQ(l->mFlags & 0x200u, 0u) << what;
  for (CvMFace* face : *m.mFaces) EXPECT_EQ(face->mFaceFlags & 0x2u, 0u) << what;
}

TEST_F(SubdivideTest, BevelOfSelectedCubeEdgesAndCorners) {
  struct Case {
    const char* name;
    bool corner;  // a single vertex instead of a line
    bool all;  // every line
  } cases[] = {{"one edge", false, false}, {"one corner", true, false}, {"every line", false, true}};
  for (const Case& c : cases) {
    CvClearError();
    Fixture f;
    auto m = BuildMesh(fixtures::Cube, &f);
    if (c.all) {
      CvArray<CvMLine*> l;
      for (CvMLine* x : *m->mLines) l.Add(x);
      m->SelectElements(nullptr, &l, nullptr);
    } else if (c.corner) {
      CvArray<CvMVertex*> v;
      v.Add(f.v[7]);
      m->SelectElements(nullptr, nullptr, &v);
    } else {
      CvArray<CvMLine*> l;
      l.Add(f.v[3]->LineTo(f.v[7]));
      m->SelectElements(nullptr, &l, nullptr);
    }
    m->EndEdit(false);
    const TopoSnapshot before = TopoSnapshot::Of(*m);
    const int faces = CountOf(m->mFaces);
    EXPECT_EQ(m->Bevel(0.1), 0) << c.name;
    ASSERT_EQ(gGlobals.mErrorState, 0) << c.name;
    ExpectNoBevelState(*m, c.name);
    EXPECT_GT(CountOf(m->mFaces), faces) << c.name;
    // Still a closed solid inside the unit cube.
    EXPECT_TRUE(m->IsClosed()) << c.name;
    for (CvMVertex* v : *m->mVertices) {
      EXPECT_GE(v->mPos.x, -1e-9);
      EXPECT_LE(v->mPos.x, 1.0 + 1e-9);
      EXPECT_GE(v->mPos.z, -1e-9);
      EXPECT_LE(v->mPos.z, 1.0 + 1e-9);
    }
    // The bevelled corner or edge is cut off: no vertex stays at (1, 1, 1).
    bool cornerLeft = false;
    for (CvMVertex* v : *m->mVertices) cornerLeft = cornerLeft || cvm::Len2(Sub(v->mPos, {1, 1, 1})) < 1e-18;
    EXPECT_FALSE(cornerLeft) << c.name;
    ExpectUndoRedo(*m, before, c.name);
  }
}

TEST_F(SubdivideTest, BevelLeavesNoStateBehindWhenItFails) {
  Fixture f;
  auto m = BuildMesh(fixtures::Grid3x3, &f);
  CvArray<CvMLine*> l;
  l.Add(f.v[5]->LineTo(f.v[6]));
  l.Add(f.v[0]->LineTo(f.v[1]));  // a border line: dropped from the bevel
  m->SelectElements(nullptr, &l, nullptr);
  m->EndEdit(false);
  // A pending failure stops the operation at once.
  CvSetError(kCvErrUnknownFailure);
  m->Bevel(0.1);
  ExpectNoBevelState(*m, "refused");
  CvClearError();
  // And the bevel itself leaves the border line out of its selection.
  m->Bevel(0.1);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  ExpectNoBevelState(*m, "done");
  EXPECT_EQ(CheckMesh(*m, 1), "");
}

}  // namespace mesh_obj_subdivide_test
