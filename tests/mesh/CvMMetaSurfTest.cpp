// The subdivision surface: positions of the first levels of a quad, a cube
// and creased cubes against the rules worked out by hand, the counts of each
// level, the write-back into polygons, and the sharpness rates.
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "TopologyTestUtil.h"
#include "core/CvImage.h"
#include "core/CvIdleWorkers.h"
#include "core/CvMVecOps.h"
#include "mesh/CvMMetaSurf.h"
#include "support/TextureDrawing.h"

namespace meta_surf_test {

class MetaSurfTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
};

// The surface vertex that descends from a cage vertex (origin tracking
// leaves its index in the vertex's mark).
const CvMSurfItem& Descendant(const CvMMetaSurf& s, const CvMVertex* v) {
  return s.Current().mVertices[v->mMark];
}

void ExpectAt(const CvVec3& got, const CvVec3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-12) << what;
  EXPECT_NEAR(got.y, want.y, 1e-12) << what;
  EXPECT_NEAR(got.z, want.z, 1e-12) << what;
}

// Whether some vertex of the current level lies at p.
bool HasVertexAt(const CvMMetaSurf& s, const CvVec3& p) {
  const CvMSurfLevel& c = s.Current();
  for (int i = 0; i < c.mVertexCount; ++i) {
    const CvVec3& q = c.mVertices[i].mPos;
    if (std::fabs(q.x - p.x) < 1e-12 && std::fabs(q.y - p.y) < 1e-12 && std::fabs(q.z - p.z) < 1e-12) return true;
  }
  return false;
}

CvVec3 V3(double x, double y, double z) { return {x, y, z}; }
using cvm::Add;
CvVec3 Times(const CvVec3& a, double s) { return {a.x * s, a.y * s, a.z * s}; }
CvVec3 Mean(std::initializer_list<CvVec3> points) {
  CvVec3 sum{0, 0, 0};
  for (const CvVec3& p : points) sum = Add(sum, p);
  return Times(sum, 1.0 / static_cast<double>(points.size()));
}
// The smooth vertex rule: ((n - 2) / n) V + (sum of neighbours) / n^2 +
// (sum of the face centroids around it) / n^2.
CvVec3 SmoothRule(const CvVec3& v, std::initializer_list<CvVec3> neighbours, std::initializer_list<CvVec3> centroids) {
  const double n = static_cast<double>(neighbours.size());
  CvVec3 out = Times(v, (n - 2.0) / n);
  for (const CvVec3& k : neighbours) out = Add(out, Times(k, 1.0 / (n * n)));
  for (const CvVec3& c : centroids) out = Add(out, Times(c, 1.0 / (n * n)));
  return out;
}

void Build(CvMMeshObj& m, int levels) {
  m.mMetaSurf->SetTrackOrigins(true);
  m.mMetaSurf->Build(levels, false, true);
  m.mMetaSurf->SetTrackOrigins(false);
  ASSERT_FALSE(CvFailed());
  ASSERT_TRUE(m.mMetaSurf->IsBuilt());
}

CvMLine* LineBetween(CvMVertex* a, CvMVertex* b) { return a->LineTo(b); }

// ---------------------------------------------------------------------------
// Counts of each level

struct CountCase {
  const char* name;
  Fixture (*build)(MeshSink&);
  int levels;
  int vertices, edges, faces;
};

class LevelCounts : public MetaSurfTest, public ::testing::WithParamInterface<CountCase> {};

TEST_P(LevelCounts, EveryLevelHasTheCatmullClarkCounts) {
  const CountCase& c = GetParam();
  auto m = BuildMesh(c.build);
  Build(*m, c.levels);
  const CvMSurfLevel& s = m->mMetaSurf->Current();
  EXPECT_EQ(s.mVertexCount, c.vertices);
  EXPECT_EQ(s.mEdgeCount, c.edges);
  EXPECT_EQ(s.mFaceCount, c.faces);
  EXPECT_EQ(m->mMetaSurf->SegmentScale(), 1 << c.levels);
  // Every face of a level above 0 is a quad whose edges know it.
  for (int i = 0; i < s.mFaceCount; ++i) {
    CvMSurfItem* corners[4];
    CvMSurfEdge* edges[4];
    const int k = s.mFaces[i].Corners(corners, edges);
    EXPECT_EQ(k, c.levels == 0 ? static_cast<int>(s.mFaces[i].mCount) : 4);
    for (int j = 0; j < k; ++j) {
      EXPECT_TRUE(edges[j]->mFaceA == &s.mFaces[i] || edges[j]->mFaceB == &s.mFaces[i]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, LevelCounts,
    ::testing::Values(CountCase{"quad0", fixtures::QuadWithDiagonal, 0, 4, 4, 1},
                      CountCase{"quad1", fixtures::QuadWithDiagonal, 1, 9, 12, 4},
                      CountCase{"quad2", fixtures::QuadWithDiagonal, 2, 25, 40, 16},
                      CountCase{"quad3", fixtures::QuadWithDiagonal, 3, 81, 144, 64},
                      CountCase{"triangle1", fixtures::Triangle, 1, 7, 9, 3},
                      CountCase{"cube0", fixtures::Cube, 0, 8, 12, 6},
                      CountCase{"cube1", fixtures::Cube, 1, 26, 48, 24},
                      CountCase{"cube2", fixtures::Cube, 2, 98, 192, 96},
                      CountCase{"cube3", fixtures::Cube, 3, 386, 768, 384}),
    [](const ::testing::TestParamInfo<CountCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Positions

TEST_F(MetaSurfTest, QuadWithBorderCreasesRoundsItsCornersInItsPlane) {
  Fixture fx;
  auto m = BuildMesh(fixtures::QuadWithDiagonal, &fx);
  Build(*m, 1);
  // Corners have two border creases (L = 6.02): (6 V + K1 + K2) / 8.
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, V3(0.125, 0.125, 0), "corner 0");
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[2]).mPos, V3(0.875, 0.875, 0), "corner 2");
  // Border edge points are midpoints; the face point is the centroid.
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, V3(0.5, 0, 0)));
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, V3(1, 0.5, 0)));
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, V3(0.5, 0.5, 0)));

  // Second level: the borders' halves keep 2.01, the corner rounds again
  // toward the border edge points of level 1.
  Build(*m, 2);
  const CvVec3 c1 = V3(0.125, 0.125, 0);
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, Times(Add(Times(c1, 6), Add(V3(0.5, 0, 0), V3(0, 0.5, 0))), 0.125),
           "corner 0, level 2");
  // The level-1 edge point (0.5, 0) lies on the border between two
  // creases whose far ends are the rounded corners.
  const CvVec3 b = V3(0.5, 0, 0);
  const CvVec3 expected = Times(Add(Times(b, 6), Add(V3(0.125, 0.125, 0), V3(0.875, 0.125, 0))), 0.125);
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, expected));
  // Every vertex stays in the plane z = 0 through three levels.
  Build(*m, 3);
  const CvMSurfLevel& s = m->mMetaSurf->Current();
  for (int i = 0; i < s.mVertexCount; ++i) EXPECT_EQ(s.mVertices[i].mPos.z, 0.0);
}

TEST_F(MetaSurfTest, SmoothCubeFollowsTheVertexEdgeAndFaceRules) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Cube, &fx);
  Build(*m, 1);
  // Corner (0,0,0): n = 3, neighbours sum (1,1,1), face centroids sum (1,1,1).
  const CvVec3 corner = SmoothRule(V3(0, 0, 0), {V3(1, 0, 0), V3(0, 1, 0), V3(0, 0, 1)},
                                   {V3(0.5, 0.5, 0), V3(0.5, 0, 0.5), V3(0, 0.5, 0.5)});
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, corner, "corner");
  ExpectAt(corner, V3(2.0 / 9, 2.0 / 9, 2.0 / 9), "the rule itself");
  // Edge (0,0,0)-(1,0,0): (A + B + F1 + F2) / 4 with the faces z = 0, y = 0.
  const CvVec3 edge = Mean({V3(0, 0, 0), V3(1, 0, 0), V3(0.5, 0.5, 0), V3(0.5, 0, 0.5)});
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, edge));
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, V3(0.5, 0.5, 0)));

  // Level 2 at the same corner: valence 3 among the level-1 points.
  Build(*m, 2);
  const CvVec3 ex = Mean({V3(0, 0, 0), V3(1, 0, 0), V3(0.5, 0.5, 0), V3(0.5, 0, 0.5)});
  const CvVec3 ey = Mean({V3(0, 0, 0), V3(0, 1, 0), V3(0.5, 0.5, 0), V3(0, 0.5, 0.5)});
  const CvVec3 ez = Mean({V3(0, 0, 0), V3(0, 0, 1), V3(0.5, 0, 0.5), V3(0, 0.5, 0.5)});
  const CvVec3 fz = V3(0.5, 0.5, 0), fy = V3(0.5, 0, 0.5), fx0 = V3(0, 0.5, 0.5);
  const CvVec3 corner2 = SmoothRule(corner, {ex, ey, ez},
                                    {Mean({corner, ex, fz, ey}), Mean({corner, ex, fy, ez}), Mean({corner, ey, fx0, ez})});
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, corner2, "corner, level 2");

  // Level 3 keeps the symmetry of the cube: opposite corners mirror.
  Build(*m, 3);
  const CvVec3 a = Descendant(*m->mMetaSurf, fx.v[0]).mPos;
  const CvVec3 z = Descendant(*m->mMetaSurf, fx.v[7]).mPos;
  ExpectAt(Add(a, z), V3(1, 1, 1), "opposite corners");
  EXPECT_GT(a.x, corner2.x);
}

TEST_F(MetaSurfTest, CreasedLinesAndCornersKeepTheirShape) {
  // Every edge sharp: corners stay, edge points are midpoints, three levels.
  Fixture fx;
  auto m = BuildMesh(fixtures::CreasedCube, &fx);
  for (int levels = 1; levels <= 3; ++levels) {
    Build(*m, levels);
    ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, V3(0, 0, 0), "corner");
    ExpectAt(Descendant(*m->mMetaSurf, fx.v[5]).mPos, V3(1, 0, 1), "corner");
    EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, V3(0.5, 0, 0)));
  }
  Build(*m, 3);
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, V3(0.125, 0, 0)));
}

TEST_F(MetaSurfTest, TwoSharpLinesMakeACreaseAndOneMakesADart) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Cube, &fx);
  CvMLine* along = LineBetween(fx.v[0], fx.v[1]);
  ASSERT_NE(along, nullptr);
  along->mFlags |= kCvLineSharp;
  Build(*m, 1);
  // One crease at the corner: a dart, moved by the smooth rule.
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, V3(2.0 / 9, 2.0 / 9, 2.0 / 9), "dart");
  // The sharp line's edge point is its midpoint.
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, V3(0.5, 0, 0)));

  CvMLine* across = LineBetween(fx.v[0], fx.v[2]);
  ASSERT_NE(across, nullptr);
  across->mFlags |= kCvLineSharp;
  Build(*m, 1);
  // Two creases: (6 V + K1 + K2) / 8.
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, V3(0.125, 0.125, 0), "crease");
}

TEST_F(MetaSurfTest, RatedLineBlendsOnTheSecondLevel) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Cube, &fx);
  CvMLine* line = LineBetween(fx.v[0], fx.v[1]);
  line->SetSharpness(128);
  EXPECT_NEAR(m->mMetaSurf->LineSharpness(line), 1.0576313725490194, 1e-12);
  Build(*m, 1);
  // Sharpness above 1: the first edge point is the midpoint.
  EXPECT_TRUE(HasVertexAt(*m->mMetaSurf, V3(0.5, 0, 0)));
  const CvMSurfLevel& s = m->mMetaSurf->Current();
  int halves = 0;
  for (int i = 0; i < s.mEdgeCount; ++i) {
    if (s.mEdges[i].mSharpness > 0.0) {
      EXPECT_NEAR(s.mEdges[i].mSharpness, 0.0576313725490194, 1e-12);
      ++halves;
    }
  }
  EXPECT_EQ(halves, 2);
  // All-smooth ignores the rate.
  m->mMetaSurf->Build(1, true, true);
  EXPECT_NEAR(m->mMetaSurf->LineSharpness(line), 0.0, 0.0);
  EXPECT_FALSE(HasVertexAt(*m->mMetaSurf, V3(0.5, 0, 0)));
}

TEST_F(MetaSurfTest, RatedVertexIsACornerThatBlends) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Cube, &fx);
  fx.v[0]->SetSharpness(128);
  Build(*m, 1);
  // c = 3 (a rated vertex), L = 0, a = 0 and sharpness 1.0576 >= 1: stays.
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, V3(0, 0, 0), "rated corner");
  fx.v[0]->SetSharpness(64);  // sharpness 0.5288: blends with a = 0: smooth
  Build(*m, 1);
  ExpectAt(Descendant(*m->mMetaSurf, fx.v[0]).mPos, V3(2.0 / 9, 2.0 / 9, 2.0 / 9), "rated below 1");
}

TEST_F(MetaSurfTest, LevelsAreClampedAndReleaseEmptiesTheCache) {
  auto m = BuildMesh(fixtures::QuadWithDiagonal);
  m->mMetaSurf->Build(-3, false, true);
  EXPECT_EQ(m->mMetaSurf->Current().mFaceCount, 1);
  m->mMetaSurf->Build(9, false, true);
  EXPECT_EQ(m->mMetaSurf->Current().mFaceCount, 256);  // four levels
  m->mMetaSurf->Release();
  EXPECT_FALSE(m->mMetaSurf->IsBuilt());
}

// ---------------------------------------------------------------------------
// Conversion into polygons

struct ConvertCase {
  const char* name;
  Fixture (*build)(MeshSink&);
  int levels;
  int vertices, lines, faces, diagonals;
};

class ConvertTest : public MetaSurfTest, public ::testing::WithParamInterface<ConvertCase> {};

TEST_P(ConvertTest, ReplacesTheCageAndUndoBringsItBack) {
  const ConvertCase& c = GetParam();
  auto m = BuildMesh(c.build);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->BeginEdit();
  m->ConvertSurfaceToPolygons(c.levels);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_EQ(CountOf(m->mVertices), c.vertices);
  EXPECT_EQ(CountOf(m->mLines), c.lines);
  EXPECT_EQ(CountOf(m->mFaces), c.faces);
  int diagonals = 0;
  for (CvMLine* l : *m->mLines) diagonals += (l->mFlags & kCvLineDiagonal) != 0 ? 1 : 0;
  EXPECT_EQ(diagonals, c.diagonals);
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

INSTANTIATE_TEST_SUITE_P(Shapes, ConvertTest,
                         ::testing::Values(ConvertCase{"quad1", fixtures::QuadWithDiagonal, 1, 9, 16, 8, 4},
                                           ConvertCase{"triangle1", fixtures::Triangle, 1, 7, 12, 6, 3},
                                           ConvertCase{"cube2", fixtures::Cube, 2, 98, 288, 192, 96}),
                         [](const ::testing::TestParamInfo<ConvertCase>& info) { return std::string(info.param.name); });

TEST_F(MetaSurfTest, ConvertedSharpLinesStaySharpInEverySegment) {
  Fixture fx;
  auto m = BuildMesh(fixtures::CreasedCube, &fx);
  m->BeginEdit();
  m->ConvertSurfaceToPolygons(2);
  ASSERT_FALSE(CvFailed());
  int sharp = 0;
  for (CvMLine* l : *m->mLines) sharp += l->IsEffectivelySharp() ? 1 : 0;
  EXPECT_EQ(sharp, 12 * 4);
}

TEST_F(MetaSurfTest, ExportBracketDoesNothingOutsideSurfaceModeAndRestoresInside) {
  auto m = BuildMesh(fixtures::Cube);
  EXPECT_EQ(m->ConvertSurfaceForExport(2), 0);
  EXPECT_EQ(CountOf(m->mFaces), 12);
  m->RestoreAfterSurfaceExport();
  m->SetSurfaceMode(1);
  EXPECT_EQ(m->ConvertSurfaceForExport(0), 0);
  EXPECT_EQ(CountOf(m->mFaces), 12);
  EXPECT_EQ(m->ConvertSurfaceForExport(1), 0);
  EXPECT_EQ(CountOf(m->mFaces), 48);
  m->RestoreAfterSurfaceExport();
  EXPECT_EQ(CountOf(m->mFaces), 12);
  EXPECT_EQ(CheckMesh(*m), "");
}

// ---------------------------------------------------------------------------
// Sharpness rates

struct RateCase {
  double rate;
  int stored;  // as read back (the packing keeps even rates)
  bool sharp;
};

class RateTest : public MetaSurfTest, public ::testing::WithParamInterface<RateCase> {};

TEST_P(RateTest, LinesAndVerticesStoreTheRate) {
  const RateCase& c = GetParam();
  Fixture fx;
  auto m = BuildMesh(fixtures::Cube, &fx);
  m->BeginEdit();
  m->SetAllLinesSharpness(c.rate);
  m->SetAllVerticesSharpness(c.rate);
  ASSERT_FALSE(CvFailed());
  for (CvMLine* l : *m->mLines) {
    if (l->mFlags & kCvLineDiagonal) {
      EXPECT_EQ(l->GetSharpness(), 0);
      continue;
    }
    EXPECT_EQ(l->GetSharpness(), c.stored);
    EXPECT_EQ((l->mFlags & kCvLineSharp) != 0, c.sharp);
  }
  for (CvMVertex* v : *m->mVertices) {
    EXPECT_EQ(v->GetSharpness(), c.stored);
    EXPECT_EQ((v->mFlags & kCvVtxCorner) != 0, c.sharp);
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, RateTest,
                         ::testing::Values(RateCase{1.0, 255, true}, RateCase{0.999, 254, false},
                                           RateCase{0.5, 126, false}, RateCase{0.1, 24, false},
                                           RateCase{-0.5, 0, false}, RateCase{7.0, 255, true}));

TEST_F(MetaSurfTest, SelectedRatesTouchOnlyTheSelection) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Cube, &fx);
  CvMLine* line = LineBetween(fx.v[0], fx.v[1]);
  line->mFlags |= kCvLineSelected;
  fx.v[3]->mFlags |= kCvVtxSelected;
  m->InvalidateSelectionCache();
  m->BeginEdit();
  m->SetSelectedLinesSharpness(0.8);
  m->SetSelectedVerticesSharpness(0.2);
  ASSERT_FALSE(CvFailed());
  for (CvMLine* l : *m->mLines) EXPECT_EQ(l->GetSharpness(), l == line ? 204 : 0);
  for (CvMVertex* v : *m->mVertices) EXPECT_EQ(v->GetSharpness(), v == fx.v[3] ? 50 : 0);
}

TEST_F(MetaSurfTest, FixBlackMaterialsMovesOnlyTheKeyGreen) {
  auto m = BuildMesh(fixtures::Triangle);
  CvMShader* key = m->NewShader();
  CvMShader* black = m->NewShader();
  key->mDiffuse = {0, 1, 0};
  black->mDiffuse = {0, 0, 0};
  m->FixBlackMaterials();
  EXPECT_DOUBLE_EQ(key->mDiffuse.y, 254.0 / 255.0);
  EXPECT_EQ(black->mDiffuse.y, 0.0);
  key->mOpacity = 0.5;
  EXPECT_TRUE(m->HasTransparentMaterial());
}

// ---------------------------------------------------------------------------
// Diagonal clean-ups

// A quad a b c d whose sides at a run on one line: a (0,0,0), b (1,0,0),
// c (1,1,0), d (-1,0,0); the diagonal a-c is hidden.
Fixture StraightCornerQuad(MeshSink& m) {
  Fixture out;
  for (const CvVec3& p : {V3(0, 0, 0), V3(1, 0, 0), V3(1, 1, 0), V3(-1, 0, 0)}) out.v.push_back(m.AddVertex(p));
  fixtures::AddQuad(m, out, out.v[0], out.v[1], out.v[2], out.v[3]);
  return out;
}

// The same with d on top of a: the side a-d has no length.
Fixture ZeroSideQuad(MeshSink& m) {
  Fixture out;
  for (const CvVec3& p : {V3(0, 0, 0), V3(1, 0, 0), V3(1, 1, 0), V3(0, 0, 0)}) out.v.push_back(m.AddVertex(p));
  fixtures::AddQuad(m, out, out.v[0], out.v[1], out.v[2], out.v[3]);
  return out;
}

// A quad folded along its diagonal a-c: a (0,0,0), b (0,1,0), c (0,1,1) lie
// on the centre plane, d (1,0.5,0.5) does not, so the triangle a b c lies
// in the plane and a c d stands out of it.
Fixture FoldedCentreQuad(MeshSink& m) {
  Fixture out;
  for (const CvVec3& p : {V3(0, 0, 0), V3(0, 1, 0), V3(0, 1, 1), V3(1, 0.5, 0.5)}) out.v.push_back(m.AddVertex(p));
  for (int i = 0; i < 3; ++i) out.v[i]->mFlags |= kCvVtxCentre;
  fixtures::AddQuad(m, out, out.v[0], out.v[1], out.v[2], out.v[3]);
  return out;
}

struct RevealCase {
  const char* name;
  Fixture (*build)(MeshSink&);
  bool revealed;
};

class RevealTest : public MetaSurfTest, public ::testing::WithParamInterface<RevealCase> {};

TEST_P(RevealTest, DegenerateQuadsShowTheirDiagonalAndUndoHidesItAgain) {
  const RevealCase& c = GetParam();
  Fixture fx;
  auto m = BuildMesh(c.build, &fx);
  CvMLine* diagonal = LineBetween(fx.v[0], fx.v[2]);
  ASSERT_NE(diagonal, nullptr);
  ASSERT_NE(diagonal->mFlags & kCvLineDiagonal, 0u);
  m->BeginEdit();
  m->RevealFlatDiagonals();
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ((diagonal->mFlags & kCvLineDiagonal) == 0, c.revealed);
  m->ExchangeUndo(false);
  EXPECT_NE(diagonal->mFlags & kCvLineDiagonal, 0u);
}

INSTANTIATE_TEST_SUITE_P(Quads, RevealTest,
                         ::testing::Values(RevealCase{"square", fixtures::QuadWithDiagonal, false},
                                           RevealCase{"straight", StraightCornerQuad, true},
                                           RevealCase{"zeroSide", ZeroSideQuad, true}),
                         [](const ::testing::TestParamInfo<RevealCase>& info) { return std::string(info.param.name); });

TEST_F(MetaSurfTest, CentrePlaneDiagonalsFlipOnlyWhereOneHalfLiesInThePlane) {
  Fixture fx;
  auto m = BuildMesh(FoldedCentreQuad, &fx);
  m->BeginEdit();
  m->FlipCentrePlaneDiagonals();
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(LineBetween(fx.v[0], fx.v[2]), nullptr);
  ASSERT_NE(LineBetween(fx.v[1], fx.v[3]), nullptr);
  EXPECT_EQ(CheckMesh(*m), "");
  m->ExchangeUndo(false);
  EXPECT_NE(LineBetween(fx.v[0], fx.v[2]), nullptr);
  EXPECT_EQ(CheckMesh(*m), "");

  // Mirrored quads meet the plane along a side: nothing to flip.
  Fixture pair;
  auto sym = BuildMesh(fixtures::SymmetricPair, &pair);
  const TopoSnapshot before = TopoSnapshot::Of(*sym);
  sym->BeginEdit();
  sym->FlipCentrePlaneDiagonals();
  EXPECT_TRUE(TopoSnapshot::Of(*sym) == before);
}

// ---------------------------------------------------------------------------
// Material queries

TEST_F(MetaSurfTest, FaceColourAndFacesOfEqualMaterial) {
  Fixture fx;
  auto m = BuildMesh(fixtures::QuadWithDiagonal, &fx);
  CvMShader* s = m->NewShader();
  s->mDiffuse = {0.5, 0.25, 1.0};
  for (CvMFace* f : fx.f) f->mShader = s;
  int colour = 0;
  ASSERT_TRUE(m->FaceDisplayColour(fx.f[0], &colour));
  EXPECT_EQ(colour, 127 | 63 << 8 | 255 << 16);

  CvMShader same;
  s->CopyTo(&same);
  fx.f[1]->mFaceFlags |= kCvFaceHidden;
  CvArray<CvMFace*> found(4);
  m->CollectFacesOfEqualMaterial(&same, &found);
  ASSERT_EQ(found.mCount, 1);
  EXPECT_EQ(found[0], fx.f[0]);
  same.mDiffuse.x = 0.4;
  found.mCount = 0;
  m->CollectFacesOfEqualMaterial(&same, &found);
  EXPECT_EQ(found.mCount, 0);

  // A texture of one colour gives that colour; two colours give none.
  s->mTexture.mWidth = 2;
  s->mTexture.mHeight = 1;
  s->mTexture.mPixels = CvImageAllocPixels(2, 1);
  for (int i = 0; i < 2; ++i) {
    s->mTexture.mPixels[4 * i] = 10;
    s->mTexture.mPixels[4 * i + 1] = 20;
    s->mTexture.mPixels[4 * i + 2] = 30;
  }
  EXPECT_TRUE(m->FaceDisplayColour(fx.f[0], &colour));
  EXPECT_EQ(colour, 10 | 20 << 8 | 30 << 16);
  s->mTexture.mPixels[4] = 11;
  EXPECT_FALSE(m->FaceDisplayColour(fx.f[0], &colour));
}

// ---------------------------------------------------------------------------
// Partial update while a vertex is dragged

// A creased half-model: a bumpy grid of quads for x >= 0 whose x = 0 column
// lies on the centre plane of a symmetric mesh, with sharp lines, rated
// lines, a rated vertex, open borders and one triangle.
std::unique_ptr<CvMMeshObj> CreasedHalfModel(std::vector<CvMVertex*>* out) {
  auto mesh = std::make_unique<CvMMeshObj>();
  constexpr int nx = 5, ny = 6;
  std::vector<CvMVertex*>& v = *out;
  v.clear();
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      CvMVertex* p = mesh->NewVertexAt({1.0 * i, 1.0 * j, 0.3 * std::sin(1.3 * i) + 0.2 * std::cos(0.9 * j)});
      if (i == 0) p->mFlags |= kCvVtxCentre;
      v.push_back(p);
    }
  }
  auto at = [&](int i, int j) { return v[static_cast<size_t>(j * (nx + 1) + i)]; };
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      CvMVertex* a = at(i, j);
      CvMVertex* c = at(i + 1, j + 1);
      mesh->NewFaceFromVertices(a, at(i + 1, j), c, nullptr);
      mesh->NewFaceFromVertices(a, c, at(i, j + 1), nullptr);
      a->LineTo(c)->mFlags |= kCvLineDiagonal;
    }
  }
  CvMVertex* tip = mesh->NewVertexAt({nx + 0.8, 0.5, 0.1});
  v.push_back(tip);
  mesh->NewFaceFromVertices(at(nx, 0), tip, at(nx, 1), nullptr);
  mesh->SetSymmetric(1);
  for (int i = 1; i < 4; ++i) at(i, 3)->LineTo(at(i + 1, 3))->mFlags |= kCvLineSharp;
  at(2, 1)->LineTo(at(2, 2))->SetSharpness(128);
  at(3, 4)->LineTo(at(3, 5))->SetSharpness(40);
  at(4, 2)->SetSharpness(200);
  at(1, 5)->SetSharpness(90);
  mesh->EndEdit(false);
  return mesh;
}

// Every position of the current level and every face normal, as bits.
std::vector<unsigned char> SurfaceBits(const CvMMetaSurf& s) {
  const CvMSurfLevel& c = s.Current();
  std::vector<unsigned char> bits;
  auto put = [&](const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    bits.insert(bits.end(), b, b + n);
  };
  for (int i = 0; i < c.mVertexCount; ++i) put(&c.mVertices[i].mPos, sizeof(CvVec3));
  for (int i = 0; i < c.mFaceCount; ++i) {
    put(c.mFaces[i].mNormal1, sizeof(c.mFaces[i].mNormal1));
    put(c.mFaces[i].mNormal2, sizeof(c.mFaces[i].mNormal2));
  }
  return bits;
}

class PartialUpdateTest : public MetaSurfTest, public ::testing::WithParamInterface<int> {};

TEST_P(PartialUpdateTest, RandomVertexMovesGiveTheWholeRebuildBitForBit) {
  const int levels = GetParam();
  std::vector<CvMVertex*> v;
  auto m = CreasedHalfModel(&v);
  CvMMetaSurf* s = m->mMetaSurf;
  s->Build(levels, false, true);
  ASSERT_TRUE(s->IsBuilt());
  ASSERT_EQ(s->Levels(), levels);
  std::mt19937 random(17 + levels);
  std::uniform_int_distribution<size_t> pick(0, v.size() - 1);
  std::uniform_real_distribution<double> step(-0.4, 0.4);
  std::uniform_int_distribution<int> moves(1, 4);
  for (int round = 0; round < 25; ++round) {
    // A few drag steps, each followed by the update the next frame makes.
    const int n = moves(random);
    for (int k = 0; k < n; ++k) {
      CvMVertex* w = v[pick(random)];
      m->BeginEdit();
      w->SaveRingUndoCopies();
      // Centre-plane vertices stay in the plane, as the drag keeps them.
      const double dx = (w->mFlags & kCvVtxCentre) != 0 ? 0.0 : step(random);
      w->SetRingPosition({w->mPos.x + dx, w->mPos.y + step(random), w->mPos.z + step(random)});
      m->InvalidateGeometry();
      ASSERT_TRUE(s->Update(levels, false, true)) << "round " << round;
    }
    const std::vector<unsigned char> partial = SurfaceBits(*s);
    s->Build(levels, false, true);
    ASSERT_TRUE(s->IsBuilt());
    EXPECT_TRUE(partial == SurfaceBits(*s)) << "round " << round;
  }
  m->EndEdit(false);
}

INSTANTIATE_TEST_SUITE_P(Levels, PartialUpdateTest, ::testing::Values(1, 2, 3));

TEST_F(MetaSurfTest, ShapeCreaseLevelAndSmoothingChangesRebuildWhole) {
  std::vector<CvMVertex*> v;
  auto m = CreasedHalfModel(&v);
  CvMMetaSurf* s = m->mMetaSurf;
  s->Build(2, false, true);
  // Nothing changed: the update has nothing to do and the surface stands.
  const std::vector<unsigned char> before = SurfaceBits(*s);
  EXPECT_TRUE(s->Update(2, false, true));
  EXPECT_TRUE(before == SurfaceBits(*s));

  auto expectWhole = [&](const char* what, int levels, bool smooth) {
    EXPECT_FALSE(s->Update(levels, smooth, true)) << what;
    const std::vector<unsigned char> updated = SurfaceBits(*s);
    const int faces = s->Current().mFaceCount;
    s->Build(levels, smooth, true);
    EXPECT_EQ(s->Current().mFaceCount, faces) << what;
    EXPECT_TRUE(updated == SurfaceBits(*s)) << what;
  };
  expectWhole("level", 3, false);
  expectWhole("smoothing", 3, true);
  s->Build(2, false, true);
  m->BeginEdit();
  CvMLine* l = v[8]->LineTo(v[9]);
  l->SaveUndoCopy();
  l->mFlags |= kCvLineSharp;
  expectWhole("crease", 2, false);
  v[20]->SaveUndoCopy();
  v[20]->SetSharpness(255);
  expectWhole("vertex rate", 2, false);
  m->NewFaceFromVertices(v[4], m->NewVertexAt({6.0, -1.0, 0.0}), v[5], nullptr);
  ASSERT_FALSE(CvFailed());
  expectWhole("new face", 2, false);
  // Origin tracking (the write-back) always builds whole.
  s->SetTrackOrigins(true);
  EXPECT_FALSE(s->Update(2, false, true));
  s->SetTrackOrigins(false);
  m->EndEdit(false);
}

// ---------------------------------------------------------------------------
// Passes shared out over threads

// Every record of the current level as bytes, links as record indexes.
std::vector<unsigned char> LevelRecords(const CvMMetaSurf& s) {
  const CvMSurfLevel& c = s.Current();
  std::vector<unsigned char> bits;
  auto put = [&](const auto& value) {
    const auto* b = reinterpret_cast<const unsigned char*>(&value);
    bits.insert(bits.end(), b, b + sizeof value);
  };
  auto index = [](const auto* p, const auto* base) { return p == nullptr ? int64_t{-1} : int64_t{p - base}; };
  put(c.mVertexCount);
  put(c.mEdgeCount);
  put(c.mFaceCount);
  put(c.mTexCount);
  for (int i = 0; i < c.mVertexCount; ++i) {
    const CvMSurfItem& v = c.mVertices[i];
    put(v.mPos);
    put(index(v.mEdge, c.mEdges));
    put(v.mSharpness);
    put(v.mFlags);
    if (c.mVertexOrigins != nullptr) put(c.mVertexOrigins[i]);
  }
  for (int i = 0; i < c.mEdgeCount; ++i) {
    const CvMSurfEdge& e = c.mEdges[i];
    for (const CvMSurfItem* v : {e.mV0, e.mV1}) put(index(v, c.mVertices));
    for (const CvMSurfEdge* n : {e.mNext0, e.mNext1}) put(index(n, c.mEdges));
    for (const CvMSurfFace* f : {e.mFaceA, e.mFaceB}) put(index(f, c.mFaces));
    put(e.mSharpness);
    put(e.mColour);
    put(e.mWidth);
    put(e.mDisplayKind);
    put(e.mCentreKind);
    if (c.mEdgeOrigins != nullptr) put(c.mEdgeOrigins[i]);
  }
  for (int i = 0; i < c.mFaceCount; ++i) {
    const CvMSurfFace& f = c.mFaces[i];
    put(f.mMaterial);
    put(index(f.mEdge, c.mEdges));
    put(index(f.mTexCoords, c.mTex));
    put(f.mNormal1);
    put(f.mNormal2);
    put(f.mFlags);
    put(f.mCount);
    if (c.mFaceOrigins != nullptr) put(c.mFaceOrigins[i]);
  }
  for (int i = 0; i < c.mTexCount; ++i) put(c.mTex[i]);
  return bits;
}

class ThreadedSurfaceTest : public MetaSurfTest {
 protected:
  void SetUp() override {
    MetaSurfTest::SetUp();
    mTextures.emplace();
  }
  void TearDown() override {
    gCvFixedWorkerCount = 0;
    mTextures.reset();
    MetaSurfTest::TearDown();
  }
  std::optional<testsupport::TextureDrawing> mTextures;
};

// Every other face of `m` textured with a material that has pixels, and a
// lone vertex (which gets no vertex point).
void TextureEveryOtherFace(CvMMeshObj* m) {
  m->BeginEdit();
  CvMShader* material = m->NewShader();
  material->mTexture.mWidth = material->mTexture.mHeight = 2;
  material->mTexture.mPixels = CvImageAllocPixels(2, 2);
  int k = 0;
  for (CvMFace* f : *m->GetFaceList()) {
    if (k++ % 2 != 0) continue;
    f->mShader = material;
    const double uv[6] = {0.1 * k, 0.2, 0.3, 0.05 * k, 0.5, 0.6};
    ASSERT_TRUE(f->SetCornerUVs(uv));
  }
  m->NewVertexAt({9.0, 9.0, 9.0});
  m->EndEdit(false);
}

TEST_F(ThreadedSurfaceTest, OneThreadAndEightBuildTheSameRecords) {
  std::vector<CvMVertex*> v;
  auto m = CreasedHalfModel(&v);
  // Textured faces, so that the texture blocks are numbered across the
  // slices too.
  ASSERT_NO_FATAL_FAILURE(TextureEveryOtherFace(m.get()));
  CvMMetaSurf* s = m->mMetaSurf;
  for (const bool track : {false, true}) {
    for (int levels = 1; levels <= 3; ++levels) {
      s->SetTrackOrigins(track);
      gCvFixedWorkerCount = 1;
      s->Build(levels, false, true);
      ASSERT_TRUE(s->IsBuilt());
      const std::vector<unsigned char> one = LevelRecords(*s);
      gCvFixedWorkerCount = 8;
      s->Build(levels, false, true);
      ASSERT_TRUE(s->IsBuilt());
      EXPECT_TRUE(one == LevelRecords(*s)) << "levels " << levels << " tracking " << track;
      s->SetTrackOrigins(false);
    }
  }
}

// The texture coordinates follow the `textured` of each build or update: an
// update that gains or loses them rebuilds whole and equals a build with
// the same setting; one that keeps the setting takes the partial road.
TEST_F(ThreadedSurfaceTest, TexturedIsTheCallersForEachBuildAndUpdate) {
  std::vector<CvMVertex*> v;
  auto m = CreasedHalfModel(&v);
  ASSERT_NO_FATAL_FAILURE(TextureEveryOtherFace(m.get()));
  CvMMetaSurf* s = m->mMetaSurf;
  s->Build(2, false, true);
  ASSERT_TRUE(s->IsBuilt());
  EXPECT_TRUE(s->Textured());
  EXPECT_GT(s->Current().mTexCount, 0);
  struct Step {
    bool textured;
    bool partial;  // what Update answers
  };
  const Step steps[] = {{false, false}, {false, true}, {true, false}, {true, true}, {false, false}};
  int n = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(n++);
    EXPECT_EQ(s->Update(2, false, step.textured), step.partial);
    EXPECT_EQ(s->Textured(), step.textured);
    EXPECT_EQ(s->Current().mTexCount > 0, step.textured);
    const std::vector<unsigned char> updated = LevelRecords(*s);
    s->Build(2, false, step.textured);
    EXPECT_TRUE(updated == LevelRecords(*s));
  }
  // The model's own builds carry the coordinates whatever a view built.
  s->Build(2, false, false);
  m->BuildSurface(1, 0);
  EXPECT_TRUE(s->Textured());
  EXPECT_GT(s->Current().mTexCount, 0);
}

}  // namespace meta_surf_test
