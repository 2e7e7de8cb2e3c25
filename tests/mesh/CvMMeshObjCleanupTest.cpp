// Degenerate clean-up: the sliver test in both modes and its repair, short
// lines, flat vertices, quad diagonals after a cut, coincident boundaries
// and the whole-mesh checks.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "GridTestUtil.h"
#include "TopologyTestUtil.h"
#include "core/CvIdleWorkers.h"
#include "support/MeshObjHelpers.h"

namespace mesh_obj_cleanup_test {

class SliverTest : public TopoTest {};

struct SliverCase {
  const char* name;
  CvVec3 c[3];
  int mode;
  double limit;
  bool sliver;
};

class SliverTableTest : public SliverTest, public ::testing::WithParamInterface<SliverCase> {};

TEST_P(SliverTableTest, Classifies) {
  const SliverCase& c = GetParam();
  CvMMeshObj m;  // tolerance 1e-8: limits 3e-5 on height, 9e-10 on area
  CvMVertex a(c.c[0], nullptr), b(c.c[1], nullptr), d(c.c[2], nullptr);
  EXPECT_EQ(m.IsSliverFace(&a, &b, &d, c.mode, c.limit), c.sliver) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SliverTableTest,
    ::testing::Values(SliverCase{"height 1e-5 over a unit side", {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-5, 0}}, 0, 0, true},
                      SliverCase{"height 1e-4 over a unit side", {{0, 0, 0}, {1, 0, 0}, {0.5, 1e-4, 0}}, 0, 0, false},
                      SliverCase{"tiny but well shaped", {{0, 0, 0}, {1e-5, 0, 0}, {0, 1e-5, 0}}, 0, 0, true},
                      SliverCase{"unit right triangle", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0, 0, false},
                      SliverCase{"ratio: height 0.05", {{0, 0, 0}, {1, 0, 0}, {0.5, 0.05, 0}}, 1, 0.05, true},
                      SliverCase{"ratio: height 0.2", {{0, 0, 0}, {1, 0, 0}, {0.5, 0.2, 0}}, 1, 0.05, false},
                      SliverCase{"ratio: a point is no sliver", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, 1, 0.05,
                                 false}));

// A(0,0) B(2,0) C(1,0.02) is the sliver over the face A D B, D = (1,-1).
// Split at R = (1,0); C lies on the border and R does not, so R is the one
// removed: C keeps its place.
struct SliverMesh {
  std::unique_ptr<CvMMeshObj> mesh;
  CvMVertex *a, *b, *c, *d;
  CvMFace* sliver;
};

SliverMesh BuildSliver() {
  SliverMesh s;
  s.mesh = std::make_unique<CvMMeshObj>();
  s.a = s.mesh->NewVertexAt({0, 0, 0});
  s.b = s.mesh->NewVertexAt({2, 0, 0});
  s.c = s.mesh->NewVertexAt({1, 0.02, 0});
  s.d = s.mesh->NewVertexAt({1, -1, 0});
  s.sliver = s.mesh->NewFaceFromVertices(s.a, s.b, s.c, nullptr);
  s.mesh->NewFaceFromVertices(s.a, s.d, s.b, nullptr);
  s.mesh->EndEdit(false);
  return s;
}

TEST_F(SliverTest, SplitSliverFaceCollapsesTowardTheBorderApex) {
  SliverMesh s = BuildSliver();
  const TopoSnapshot before = TopoSnapshot::Of(*s.mesh);
  s.mesh->BeginEdit();
  CvMFace* out[4];
  EXPECT_TRUE(s.mesh->SplitSliverFace(s.sliver, out));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  int reported = 0;
  for (CvMFace* f : out) reported += f != nullptr;
  EXPECT_EQ(reported, 2);  // the two faces on R's other half of the side
  EXPECT_EQ(CountOf(s.mesh->mFaces), 2);
  EXPECT_EQ(CountOf(s.mesh->mVertices), 4);
  EXPECT_EQ(s.c->mPos.y, 0.02);
  EXPECT_TRUE(s.sliver->IsDeleted());
  for (CvMFace* f : *s.mesh->mFaces) {
    CvMVertex* k[3];
    f->GetCorners(k);
    EXPECT_FALSE(s.mesh->IsSliverFace(k[0], k[1], k[2], 1, 0.05));
  }
  EXPECT_EQ(CheckMesh(*s.mesh), "");
  s.mesh->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*s.mesh) == before);
}

TEST_F(SliverTest, RemoveSliverFacesRepairsAndReportsTheNewFaces) {
  SliverMesh s = BuildSliver();
  CvArray<CvMLine*> lines;
  for (CvMLine* l : *s.mesh->mLines) lines.Add(l);
  CvArray<CvMFace*> faces;
  s.mesh->BeginEdit();
  s.mesh->RemoveSliverFaces(lines, 0.05, &faces);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(faces.mCount, 2);
  EXPECT_TRUE(s.sliver->IsDeleted());
  EXPECT_EQ(CheckMesh(*s.mesh), "");
}

TEST_F(SliverTest, WellShapedFacesAreLeftAlone) {
  auto m = BuildMesh(fixtures::Grid3x3);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  CvArray<CvMLine*> lines;
  for (CvMLine* l : *m->mLines) lines.Add(l);
  m->BeginEdit();
  m->RemoveSliverFaces(lines, 0.05, nullptr);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

using testsupport::FaceArea;
using testsupport::TotalArea;

bool HasVertexAt(const CvMMeshObj& m, const CvVec3& p) {
  for (CvMVertex* v : *m.mVertices) {
    if (std::fabs(v->mPos.x - p.x) < 1e-12 && std::fabs(v->mPos.y - p.y) < 1e-12 && std::fabs(v->mPos.z - p.z) < 1e-12) {
      return true;
    }
  }
  return false;
}

// A unit square fanned from a vertex m just above its bottom side, plus the
// sliver (a, b, m) between m and that side:
//
//     d ------- c
//     |  \   /  |
//     |    m    |      m = (0.5, h, 0)
//     a ------- b
Fixture SliverSquare(CvMMeshObj& mesh, double h) {
  testsupport::MeshFactorySink sink(&mesh);
  Fixture f;
  CvMVertex* a = sink.AddVertex({0, 0, 0});
  CvMVertex* b = sink.AddVertex({1, 0, 0});
  CvMVertex* c = sink.AddVertex({1, 1, 0});
  CvMVertex* d = sink.AddVertex({0, 1, 0});
  CvMVertex* m = sink.AddVertex({0.5, h, 0});
  f.v = {a, b, c, d, m};
  f.f.push_back(sink.AddFace(a, b, m));
  f.f.push_back(sink.AddFace(m, b, c));
  f.f.push_back(sink.AddFace(m, c, d));
  f.f.push_back(sink.AddFace(m, d, a));
  return f;
}

// ---------------------------------------------------------------------------
// Thresholds

TEST_F(TopoTest, ShortLineThresholdTable) {
  struct Case {
    double length;
    double tolerance;
    bool isShort;
  };
  const Case cases[] = {
      {2.9e-5, 1e-8, true}, {3.1e-5, 1e-8, false}, {0.0, 1e-8, true},
      {2.9e-3, 1e-6, true}, {3.1e-3, 1e-6, false},
  };
  for (const Case& c : cases) {
    CvMMeshObj mesh;
    mesh.SetTolerance(c.tolerance);
    CvMVertex* a = mesh.NewVertexAt({0, 0, 0});
    CvMVertex* b = mesh.NewVertexAt({c.length, 0, 0});
    CvMLine* l = mesh.NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(mesh.IsShortLine(l), c.isShort) << c.length << " at tolerance " << c.tolerance;
  }
}

TEST_F(TopoTest, SliverThresholdTable) {
  struct Case {
    double height;
    int mode;
    double limit;
    bool sliver;
  };
  const Case cases[] = {
      {1e-6, 0, 0.0, true},    // twice the area over the side sum is far below 3e-5
      {1e-3, 0, 0.0, false},
      {0.0, 0, 0.0, true},
      {1e-3, 1, 0.01, true},   // ratio 1e-3 / 1.5^2 below 0.01
      {0.2, 1, 0.01, false},
  };
  for (const Case& c : cases) {
    CvMMeshObj mesh;
    CvMVertex* a = mesh.NewVertexAt({0, 0, 0});
    CvMVertex* b = mesh.NewVertexAt({1, 0, 0});
    CvMVertex* m = mesh.NewVertexAt({0.5, c.height, 0});
    EXPECT_EQ(mesh.IsSliverFace(a, b, m, c.mode, c.limit), c.sliver) << "height " << c.height << " mode " << c.mode;
  }
  CvMMeshObj mesh;
  CvMVertex* p = mesh.NewVertexAt({1, 1, 1});
  EXPECT_TRUE(mesh.IsSliverFace(p, p, p, 0, 0.0));  // a point is below every tolerance
  EXPECT_FALSE(mesh.IsSliverFace(p, p, p, 1, 0.01));  // but has no shape to compare
}

// ---------------------------------------------------------------------------
// Sliver repair and degenerate removal

TEST_F(TopoTest, SliverAtAnOpenSideFoldsItsApexOntoTheSide) {
  CvMMeshObj mesh;
  Fixture f = SliverSquare(mesh, 1e-6);
  mesh.EndEdit(false);
  CvMFace* out[4];
  ASSERT_TRUE(mesh.IsSliverFaceOf(f.f[0]));
  EXPECT_TRUE(mesh.SplitSliverFace(f.f[0], out));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(mesh), "");
  EXPECT_EQ(CountOf(mesh.mFaces), 3);
  // The side is open, so the apex moved onto it and the side kept its line.
  EXPECT_TRUE(HasVertexAt(mesh, {0.5, 0, 0}));
  EXPECT_FALSE(HasVertexAt(mesh, {0.5, 1e-6, 0}));
  EXPECT_NEAR(TotalArea(mesh), 1.0, 1e-12);
  for (CvMFace* face : *mesh.mFaces) EXPECT_FALSE(mesh.IsSliverFaceOf(face));
}

TEST_F(TopoTest, RemoveDegeneratesCollapsesShortLinesAndRepairsSlivers) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  // Vertex (1, 1) slides to 1e-5 from (2, 1): one short line, and the
  // triangles along it turn into slivers.
  f.v[5]->SetPosition({2.0 - 1e-5, 1.0, 0.0});
  ASSERT_TRUE(mesh->IsShortLine(f.v[5]->LineTo(f.v[6])));
  mesh->BeginEdit();
  EXPECT_EQ(mesh->RemoveDegeneratesRepeatedly(), 0);
  EXPECT_EQ(CheckMesh(*mesh), "");
  for (CvMLine* l : *mesh->mLines) EXPECT_FALSE(mesh->IsShortLine(l));
  for (CvMFace* face : *mesh->mFaces) EXPECT_FALSE(mesh->IsSliverFaceOf(face));
  EXPECT_EQ(CountOf(mesh->mFaces), 16);
  EXPECT_NEAR(TotalArea(*mesh), 9.0, 1e-9);
}

// A 30 x 30 grid whose middle third of rows is squashed to `squash` apart
// (unevenly, and with every other row's points pushed sideways): short
// lines and slivers whose repairs make new ones for several passes.
std::unique_ptr<CvMMeshObj> SquashedGrid(double squash) {
  constexpr int n = 30;
  auto m = std::make_unique<CvMMeshObj>();
  CvMShader* shader = m->NewShader();
  std::vector<CvMVertex*> v;
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) {
      double y = j;
      if (j > n / 3 && j < 2 * n / 3) y = n / 3 + (j - n / 3) * squash * (1 + 0.37 * ((i * 7 + j * 3) % 5));
      if (j >= 2 * n / 3) y = j - n / 3 + n / 3 * squash;
      const double x = i + ((j % 2) != 0 ? 0.5 * squash * ((i * 13) % 7) : 0.0);
      v.push_back(m->NewVertexAt({x, y, 0.001 * ((i * j) % 3)}));
    }
  }
  auto at = [&](int i, int j) { return v[static_cast<size_t>(j * (n + 1) + i)]; };
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      m->NewFaceFromVertices(at(i, j), at(i + 1, j), at(i + 1, j + 1), shader);
      m->NewFaceFromVertices(at(i, j), at(i + 1, j + 1), at(i, j + 1), shader);
    }
  }
  m->EndEdit(false);
  m->SetTolerance(1e-8);
  m->BeginEdit();
  return m;
}

double WeightedPositions(const CvMMeshObj& m) {
  double sum = 0.0;
  for (CvMVertex* v : *m.mVertices) sum += v->mPos.x + 2.0 * v->mPos.y + 3.0 * v->mPos.z;
  return sum;
}

TEST_F(TopoTest, RepeatedRemovalEndsWhereRepeatedWholeWalksEnd) {
  // The repeated removal looks again only where a pass changed the mesh; it
  // must end with the mesh that whole walks of every pass give.
  // Passes that the whole walks take: the thinnest grid keeps making
  // slivers through all seven.
  const std::pair<double, int> cases[] = {{3e-4, 4}, {1e-4, 4}, {3e-5, 7}};
  for (auto [squash, passes] : cases) {
    SCOPED_TRACE(squash);
    auto walked = SquashedGrid(squash);
    int count = 0;
    int walks = 0;
    do {
      walked->RemoveDegenerates(&count, -1);
      ++walks;
    } while (walks < 7 && !CvFailed() && count > 0);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(walks, passes);

    auto followed = SquashedGrid(squash);
    EXPECT_EQ(followed->RemoveDegeneratesRepeatedly(), 0);
    EXPECT_EQ(CheckMesh(*followed), "");
    EXPECT_EQ(CountOf(followed->mVertices), CountOf(walked->mVertices));
    EXPECT_EQ(CountOf(followed->mLines), CountOf(walked->mLines));
    EXPECT_EQ(CountOf(followed->mFaces), CountOf(walked->mFaces));
    EXPECT_EQ(WeightedPositions(*followed), WeightedPositions(*walked));
  }
}

TEST_F(TopoTest, RemoveDegeneratesHonoursTheMark) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  f.v[5]->SetPosition({2.0 - 1e-5, 1.0, 0.0});
  mesh->NextMark();
  const int64_t m = mesh->GetMarkCounter();
  int count = -1;
  EXPECT_TRUE(mesh->RemoveDegenerates(&count, m));  // nothing carries the mark
  EXPECT_EQ(count, 0);
  EXPECT_EQ(CountOf(mesh->mFaces), 18);
  f.v[5]->LineTo(f.v[6])->mMark = m;
  mesh->RemoveDegenerates(&count, m);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(CheckMesh(*mesh), "");
}

TEST_F(TopoTest, RepeatedRemovalStopsAfterSevenPasses) {
  // A tetrahedron far below the short-line limit: every pass finds short
  // lines whose collapse the closed shape refuses.
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  fixtures::Tetrahedron(sink);
  mesh.SetTolerance(1.0);  // every line is short, every face a sliver
  mesh.EndEdit(false);
  static int passes;
  passes = 0;
  // Each pass gathers its short lines into one fresh array of 64 entries.
  CvArray<CvMLine*>::sAllocHook = [](size_t bytes) -> void* {
    if (bytes == 128 * sizeof(CvMLine*)) ++passes;
    return std::malloc(bytes);
  };
  mesh.RemoveDegeneratesRepeatedly();
  CvArray<CvMLine*>::sAllocHook = nullptr;
  EXPECT_EQ(passes, 7);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(mesh, 0), "");
}

TEST_F(TopoTest, CleanupOfTouchedFacesRemovesTheSliverAndResetsItsState) {
  CvMMeshObj mesh;
  Fixture f = SliverSquare(mesh, 1e-6);
  mesh.EndEdit(false);
  mesh.BeginTouchedFaces();
  for (CvMFace* face : f.f) mesh.mTouchedFaces->Add(face);
  mesh.BeginEdit();
  mesh.CleanupTouchedFaces();
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(mesh.GetActiveMark(), -1);
  EXPECT_EQ(CheckMesh(mesh), "");
  EXPECT_EQ(CountOf(mesh.mFaces), 3);
  ASSERT_NE(mesh.mTouchedFaces, nullptr);
  EXPECT_GT(mesh.mTouchedFaces->mCount, 0);
  for (CvMFace* face : *mesh.mTouchedFaces) EXPECT_FALSE(face->IsDeleted());
  mesh.EndTouchedFaces();
}

// ---------------------------------------------------------------------------
// Flat vertices

TEST_F(TopoTest, FlatVertexInAGridIsDissolvedUnlessMaterialsDiffer) {
  for (bool twoMaterials : {false, true}) {
    Fixture f;
    auto mesh = BuildMesh(fixtures::Grid3x3, &f);
    CvMVertex* v = f.v[5];  // (1, 1)
    if (twoMaterials) {
      CvMShader* other = mesh->NewShader();
      f.v[5]->LineTo(f.v[0])->mFaceA->mShader = other;
      f.v[5]->LineTo(f.v[0])->mFaceB->mShader = other;
    }
    mesh->NextMark();
    const int64_t m = mesh->GetMarkCounter();
    v->mMark = m;
    int lines = 0;
    for (CvMLine* l = v->mLine; lines == 0 || l != v->mLine; l = l->NextAroundVertex(v), ++lines) l->mMark = m;
    mesh->BeginEdit();
    int count = 0;
    EXPECT_TRUE(mesh->DissolveFlatVertices(&count, m, false));
    EXPECT_EQ(count, twoMaterials ? 0 : 1) << "two materials: " << twoMaterials;
    EXPECT_EQ(CountOf(mesh->mFaces), twoMaterials ? 18 : 16);
    EXPECT_EQ(HasVertexAt(*mesh, {1, 1, 0}), twoMaterials);
    EXPECT_EQ(CheckMesh(*mesh), "");
    EXPECT_NEAR(TotalArea(*mesh), 9.0, 1e-12);
    for (CvMFace* face : *mesh->mFaces) EXPECT_GT(FaceArea(face), 0.0);
  }
}

TEST_F(TopoTest, FlatFanNeedsAStraightLineAndOnePlane) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMVertex* v = f.v[5];
  CvMLine* left = v->LineTo(f.v[4]);
  CvMLine* right = v->LineTo(f.v[6]);
  CvMLine* down = v->LineTo(f.v[1]);
  EXPECT_TRUE(mesh->IsFlatFan(v, left, right));
  EXPECT_FALSE(mesh->IsFlatFan(v, left, down));  // bends by 90 degrees
  CvMLine* found = nullptr;
  EXPECT_TRUE(mesh->FindDissolvableLine(v, -1, &found));
  v->SetPosition({1, 1, 0.1});  // lifted: its faces leave the plane
  EXPECT_FALSE(mesh->IsFlatFan(v, left, right));
  EXPECT_FALSE(mesh->FindDissolvableLine(v, -1, &found));
}

// ---------------------------------------------------------------------------
// Quad diagonals after a cut

TEST_F(TopoTest, DiagonalsOfTheQuadsACutLeftAreHiddenAgain) {
  // A unit quad cut at x = 0.5 into two quads whose diagonals the cut left
  // visible; P-Q is the cut line.
  CvMMeshObj mesh;
  testsupport::MeshFactorySink sink(&mesh);
  CvMVertex* a = sink.AddVertex({0, 0, 0});
  CvMVertex* p = sink.AddVertex({0.5, 0, 0});
  CvMVertex* b = sink.AddVertex({1, 0, 0});
  CvMVertex* c = sink.AddVertex({1, 1, 0});
  CvMVertex* q = sink.AddVertex({0.5, 1, 0});
  CvMVertex* d = sink.AddVertex({0, 1, 0});
  sink.AddFace(a, p, q);
  sink.AddFace(a, q, d);
  sink.AddFace(p, b, c);
  sink.AddFace(p, c, q);
  p->LineTo(q)->mFlags |= 0x4;
  a->LineTo(p)->mFlags |= 0x200;
  q->mFlags |= 0x200;
  mesh.RestoreQuadDiagonals();
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(a->LineTo(q)->mFlags & kCvLineDiagonal);
  EXPECT_TRUE(p->LineTo(c)->mFlags & kCvLineDiagonal);
  EXPECT_FALSE(p->LineTo(q)->mFlags & kCvLineDiagonal);
  for (CvMLine* l : *mesh.mLines) EXPECT_EQ(l->mFlags & 0x200u, 0u);
  for (CvMVertex* v : *mesh.mVertices) EXPECT_EQ(v->mFlags & 0x200u, 0u);
  EXPECT_EQ(CheckMesh(mesh), "");
}

TEST_F(TopoTest, CollinearLineAtAVertex) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  EXPECT_EQ(mesh->CollinearLineAtVertex(f.v[5], f.v[5]->LineTo(f.v[4])), f.v[5]->LineTo(f.v[6]));
  EXPECT_EQ(mesh->CollinearLineAtVertex(f.v[5], f.v[5]->LineTo(f.v[0])), f.v[5]->LineTo(f.v[10]));
  EXPECT_EQ(mesh->CollinearLineAtVertex(f.v[0], f.v[0]->LineTo(f.v[1])), nullptr);
}

// ---------------------------------------------------------------------------
// Whole-mesh operations and checks

TEST_F(TopoTest, ClosedCubeOpensWhenAFaceGoes) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  EXPECT_TRUE(mesh->IsClosed());
  mesh->BeginEdit();
  f.f[0]->Delete(1);
  EXPECT_FALSE(mesh->IsClosed());
}

TEST_F(TopoTest, SharpByAngleMarksCubeEdgesAndLeavesAFlatGrid) {
  Fixture f;
  auto cube = BuildMesh(fixtures::Cube, &f);
  cube->SetSharpByAngle(30.0 * 3.14159265358979 / 180.0);
  int sharp = 0;
  for (CvMLine* l : *cube->mLines) {
    if (l->mFlags & kCvLineDiagonal) {
      EXPECT_FALSE(l->IsEffectivelySharp());
    } else {
      EXPECT_TRUE(l->IsEffectivelySharp());
      ++sharp;
    }
  }
  EXPECT_EQ(sharp, 12);
  auto grid = BuildMesh(fixtures::Grid3x3);
  grid->SetSharpByAngle(30.0 * 3.14159265358979 / 180.0);
  for (CvMLine* l : *grid->mLines) EXPECT_FALSE(l->IsEffectivelySharp());
}

// A bumpy grid whose first column lies on the centre plane, with some lines
// hidden and the faces carrying marks of their own: the pass marks the lines
// each line's own angle test marks, on one thread or in slices on three,
// and hands the faces their marks back.
TEST_F(TopoTest, SharpByAngleMatchesEachLinesOwnTestOnAnyThreadCount) {
  const int nx = 14, ny = 11;
  std::vector<CvMVertex*> v;
  auto grid = BuildGridMesh(nx, ny, 0.2, &v);
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      CvMVertex* p = v[static_cast<size_t>(j * (nx + 1) + i)];
      p->mPos.z = ((i * 3 + j * j) % 5) * 0.35;
      if (i == 0) {
        p->mPos.x = 0.0;
        p->mFlags |= kCvVtxCentre;
      }
    }
  }
  int k = 0;
  for (CvMLine* l : *grid->mLines) {
    if (++k % 7 == 0) l->mFlags |= kCvLineHidden;
  }
  const double angle = 25.0 * 3.14159265358979 / 180.0;
  const double limit = std::cos(angle);
  std::vector<uint32_t> want;
  int sharp = 0, mirrored = 0;
  for (CvMLine* l : *grid->mLines) {
    const bool is = !(l->mFlags & kCvLineHidden) && l->IsSharpAngle(limit, true);
    want.push_back(l->mFlags | (is ? uint32_t{kCvLineSharp} : 0u));
    sharp += is;
    mirrored += is && (l->mFaceA == nullptr || l->mFaceB == nullptr);
  }
  EXPECT_GT(sharp, 20);
  EXPECT_GT(mirrored, 0);
  EXPECT_LT(sharp, static_cast<int>(want.size()) / 2);
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    int64_t m = 40;
    for (CvMFace* f : *grid->mFaces) f->mMark = m++;
    for (CvMLine* l : *grid->mLines) l->mFlags &= ~kCvLineSharp;
    gCvFixedWorkerCount = workers;
    grid->SetSharpByAngle(angle);
    gCvFixedWorkerCount = 0;
    size_t i = 0;
    for (CvMLine* l : *grid->mLines) EXPECT_EQ(l->mFlags, want[i++]) << i;
    m = 40;
    for (CvMFace* f : *grid->mFaces) EXPECT_EQ(f->mMark, m++);
  }
}

TEST_F(TopoTest, IsolatedVerticesAreRemoved) {
  auto mesh = BuildMesh(fixtures::Triangle);
  mesh->BeginEdit();
  mesh->NewVertexAt({5, 5, 5});
  mesh->NewVertexAt({6, 5, 5});
  EXPECT_EQ(mesh->RemoveIsolatedVertices(), 2);
  EXPECT_EQ(CountOf(mesh->mVertices), 3);
  EXPECT_EQ(mesh->RemoveIsolatedVertices(), 0);
}

void ForeignGroupIsReported() {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Tetrahedron, &f);
  CvMCheckReport report;
  EXPECT_TRUE(mesh->CheckConsistency(1, &report));
  EXPECT_TRUE(mesh->CheckConsistency(1));
  CvMGroup* own = mesh->NewGroup();
  f.v[0]->SetGroup(own);
  f.v[1]->SetGroup(own);
  EXPECT_TRUE(mesh->CheckConsistency(1, &report));
  CvMGroup foreign;
  f.v[2]->SetGroup(&foreign);
  EXPECT_FALSE(mesh->CheckConsistency(1, &report));
  EXPECT_NE(report.mText.find("group"), std::string::npos);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
  CvClearError();
  EXPECT_TRUE(EndsFatally([&] { mesh->CheckConsistency(1); }));
  f.v[2]->SetGroup(nullptr);
}

// Runs a check's case on the calling thread and in slices on three threads.
void OnOneThreadAndOnThree(void (*check)()) {
  for (int workers : {0, 3}) {
    SCOPED_TRACE(workers);
    gCvFixedWorkerCount = workers;
    check();
    gCvFixedWorkerCount = 0;
    CvClearError();
  }
}

void BrokenWingIsReported() {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  CvMLine* l = f.v[0]->LineTo(f.v[1]);
  CvMLine* saved = l->mNextAtV0;
  l->mNextAtV0 = l;  // the fan at v0 no longer closes through it
  CvMCheckReport report;
  EXPECT_FALSE(mesh->CheckConsistency(0, &report));
  EXPECT_FALSE(report.mText.empty());
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  l->mNextAtV0 = saved;
}

// One broken rule somewhere along a large mesh's lists, found alike on the
// calling thread and in runs on several threads; the report comes from the
// check in list order, so it reads the same.
TEST_F(TopoTest, ConsistencyCheckFindsABreakAnywhereAlongTheListsOnAnyThreadCount) {
  auto mesh = BuildGridMesh(40, 40);  // every list spans several runs of the threaded check
  ASSERT_GT(mesh->mLines->CountElements(), 4000);
  struct Case {
    const char* name;
    double share;
    int what;  // 0 vertex line count, 1 line with one face on both sides, 2 face's first line
  };
  const Case cases[] = {{"vertex, first run", 0.0, 0}, {"vertex, last run", 1.0, 0}, {"line, middle", 0.5, 1},
                        {"line, last", 1.0, 1},        {"face, first", 0.0, 2},     {"face, late", 0.9, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string first;
    for (int workers : {1, 0, 3, 4}) {
      SCOPED_TRACE(workers);
      gCvFixedWorkerCount = workers;
      EXPECT_TRUE(mesh->CheckConsistency(1, nullptr));
      CvMVertex* v = ElementAlong(*mesh->mVertices, c.share);
      CvMLine* l = ElementAlong(*mesh->mLines, c.share);
      CvMFace* f = ElementAlong(*mesh->mFaces, c.share);
      CvMLine* far = ElementAlong(*mesh->mLines, c.share > 0.5 ? 0.0 : 1.0);
      CvMFace* const savedA = l->mFaceA;
      CvMFace* const savedB = l->mFaceB;
      CvMLine* const savedLine = f->mFirstLine;
      if (c.what == 0) ++v->mLineCount;
      if (c.what == 1) l->mFaceA = l->mFaceB = savedA != nullptr ? savedA : savedB;
      if (c.what == 2) f->mFirstLine = far;
      CvMCheckReport report;
      EXPECT_FALSE(mesh->CheckConsistency(1, &report));
      EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
      CvClearError();
      EXPECT_FALSE(report.mText.empty());
      if (first.empty()) first = report.mText;
      EXPECT_EQ(report.mText, first);
      if (c.what == 0) --v->mLineCount;
      l->mFaceA = savedA;
      l->mFaceB = savedB;
      f->mFirstLine = savedLine;
      EXPECT_TRUE(mesh->CheckConsistency(1, nullptr));
      gCvFixedWorkerCount = 0;
    }
  }
}

// Twin lines along a large grid (each keeping one of the two faces) pass the
// check that allows them and fail the one that does not, on one thread and
// on three; the check leaves every line's mark as it found it.
TEST_F(TopoTest, ConsistencyCheckFindsTwinLinesAndKeepsLineMarksOnAnyThreadCount) {
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    auto mesh = BuildGridMesh(40, 40);
    gCvFixedWorkerCount = workers;
    EXPECT_TRUE(mesh->CheckConsistency(1, nullptr));
    for (double share : {0.1, 0.6}) {
      CvMLine* l = ElementAlong(*mesh->mLines, share);
      ASSERT_TRUE(l->mFaceA != nullptr && l->mFaceB != nullptr);
      SplitIntoTwins(*mesh, l);
    }
    int64_t m = 11;
    for (CvMLine* l : *mesh->mLines) l->mMark = m++;
    EXPECT_TRUE(mesh->CheckConsistency(0, nullptr));
    CvMCheckReport report;
    EXPECT_FALSE(mesh->CheckConsistency(1, &report));
    EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
    CvClearError();
    EXPECT_NE(report.mText.find("duplicate"), std::string::npos) << report.mText;
    gCvFixedWorkerCount = 0;
    m = 11;
    for (CvMLine* l : *mesh->mLines) EXPECT_EQ(l->mMark, m++);
  }
}

// Rows squashed onto the row below them all along a large grid: the short
// lines they make lie in every run of the threaded scan, and the clean-up
// leaves the same mesh on one thread as on three or four.
TEST_F(TopoTest, DegenerateCleanUpGivesTheSameMeshOnAnyThreadCount) {
  struct Result {
    int vertices = 0, lines = 0, faces = 0;
    double positions = 0.0;
    bool operator==(const Result&) const = default;
  };
  std::vector<Result> results;
  for (int workers : {1, 3, 4}) {
    SCOPED_TRACE(workers);
    std::vector<CvMVertex*> v;
    auto mesh = BuildGridMesh(60, 60, 0.1, &v);
    for (size_t k = 61; k < v.size(); ++k) {
      if ((k / 61) % 9 == 4) v[k]->mPos = {v[k - 61]->mPos.x, v[k - 61]->mPos.y + 1e-5, 0.0};
    }
    mesh->BeginEdit();
    gCvFixedWorkerCount = workers;
    mesh->RemoveDegeneratesRepeatedly();
    gCvFixedWorkerCount = 0;
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(CheckMesh(*mesh), "");
    Result r{mesh->mVertices->CountElements(), mesh->mLines->CountElements(), mesh->mFaces->CountElements()};
    for (CvMVertex* p : *mesh->mVertices) r.positions += p->mPos.x + 2.0 * p->mPos.y + 3.0 * p->mPos.z;
    results.push_back(r);
  }
  EXPECT_LT(results[0].vertices, 61 * 61 - 6 * 61 + 61);  // the squashed rows are gone
  EXPECT_TRUE(results[1] == results[0]);
  EXPECT_TRUE(results[2] == results[0]);
}

// Inner lines all along a large grid split into twins, each keeping one of
// the two faces, as a cut leaves them: every pair is merged again whether
// the twins are looked for on one thread or on three or four, or taken from
// the check just before, which lists them in list order with at most a few
// lines more.
TEST_F(TopoTest, CoincidentLinesAlongALargeMeshAreMergedOnAnyThreadCount) {
  for (auto [workers, fromCheck] : {std::pair{1, false}, {3, false}, {4, false}, {1, true}, {4, true}}) {
    SCOPED_TRACE(workers);
    SCOPED_TRACE(fromCheck);
    auto mesh = BuildGridMesh(50, 50);
    const int lines = mesh->mLines->CountElements();
    int twins = 0;
    std::vector<CvMLine*> split;
    for (double share : {0.02, 0.2, 0.45, 0.7, 0.97}) {
      CvMLine* l = ElementAlong(*mesh->mLines, share);
      ASSERT_TRUE(l->mFaceA != nullptr && l->mFaceB != nullptr);
      SplitIntoTwins(*mesh, l);
      split.push_back(l);
      ++twins;
    }
    ASSERT_EQ(CheckMesh(*mesh, 0), "");
    mesh->EndEdit(false);
    mesh->BeginEdit();
    gCvFixedWorkerCount = workers;
    CvMTwinLines found;
    if (fromCheck) {
      CvMCheckReport report;
      ASSERT_TRUE(mesh->CheckConsistency(0, &report, &found));
      ASSERT_TRUE(found.mFound);
      std::map<const CvMLine*, int> place;
      for (CvMLine* l : *mesh->mLines) place.emplace(l, static_cast<int>(place.size()));
      EXPECT_GE(found.mLines.size(), 10u);
      EXPECT_LE(found.mLines.size(), 20u);
      for (size_t i = 1; i < found.mLines.size(); ++i) EXPECT_LT(place[found.mLines[i - 1]], place[found.mLines[i]]);
      // Both lines of every pair.
      for (CvMLine* l : split) {
        for (CvMLine* m : *mesh->mLines) {
          if ((m->mV0 == l->mV0 && m->mV1 == l->mV1) || (m->mV0 == l->mV1 && m->mV1 == l->mV0)) {
            EXPECT_NE(std::find(found.mLines.begin(), found.mLines.end(), m), found.mLines.end());
          }
        }
      }
    }
    mesh->MergeBoundaryLinePairsAll(fromCheck ? &found : nullptr);
    gCvFixedWorkerCount = 0;
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(mesh->mLines->CountElements(), lines);
    EXPECT_EQ(twins, 5);
    EXPECT_EQ(CheckMesh(*mesh, 1), "");
  }
}

TEST_F(TopoTest, ConsistencyCheckReportsAForeignGroupAndRefuses) { OnOneThreadAndOnThree(ForeignGroupIsReported); }

TEST_F(TopoTest, ConsistencyCheckReportsABrokenWing) { OnOneThreadAndOnThree(BrokenWingIsReported); }

TEST_F(TopoTest, SideChainWithBothSidesIsReported) {
  CvMMeshObj mesh;
  CvMVertex* a = mesh.NewVertexAt({0, 0, 0});
  CvMVertex* b = mesh.NewVertexAt({1, 0, 0});
  CvMVertex* c = mesh.NewVertexAt({2, 0, 0});
  CvMLine* ab = mesh.NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
  CvMLine* bc = mesh.NewLineWithEnds(b, c, ab, ab, nullptr, nullptr);
  ab->SetSideWord(1);
  bc->SetSideWord(2);  // walked a -> c, the right side changes to side 2 as well
  CvMCheckReport report;
  EXPECT_TRUE(mesh.CheckLineSideChain(a, &report) == false);
  CvClearError();
  bc->SetSideWord(1);
  report.mText.clear();
  EXPECT_TRUE(mesh.CheckLineSideChain(a, &report));
  bc->Reverse();  // the same chain with bc walked against its direction
  bc->SetSideWord(2);
  EXPECT_TRUE(mesh.CheckLineSideChain(a, &report));
}

// Two triangles over a-b that each keep their own line between a and b, as
// a cut leaves them: the lines lie side by side with an empty wedge between.
TEST_F(TopoTest, CoincidentBoundaryLinesAreMerged) {
  for (bool onlyNew : {true, false}) {
    CvMMeshObj mesh;
    testsupport::MeshFactorySink sink(&mesh);
    CvMVertex* a = sink.AddVertex({0, 0, 0});
    CvMVertex* b = sink.AddVertex({1, 0, 0});
    CvMVertex* c = sink.AddVertex({0.5, 1, 0});
    CvMVertex* d = sink.AddVertex({0.5, -1, 0});
    sink.AddFace(a, b, c);
    CvMFace* lower = sink.AddFace(b, a, d);
    CvMLine* l = a->LineTo(b);
    CvMLine* ad = a->LineTo(d);
    CvMLine* bd = b->LineTo(d);
    CvMLine* twin = mesh.NewLineWithEnds(a, b, l, ad, l, bd);
    l->mFaceB = nullptr;
    twin->mFaceB = lower;
    if (lower->mFirstLine == l) lower->mFirstLine = twin;
    ASSERT_EQ(CheckMesh(mesh, 0), "");
    ASSERT_EQ(l->FindDuplicate(), twin);
    mesh.EndEdit(false);  // the pair predates the edit
    mesh.MergeBoundaryLinePairs(onlyNew);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    if (onlyNew) {
      EXPECT_EQ(CountOf(mesh.mLines), 6);
      continue;
    }
    EXPECT_EQ(CountOf(mesh.mLines), 5);
    CvMLine* merged = a->LineTo(b);
    ASSERT_NE(merged, nullptr);
    EXPECT_TRUE(merged->mFaceA != nullptr && merged->mFaceB != nullptr);
    EXPECT_EQ(CheckMesh(mesh, 1), "");
    EXPECT_TRUE(mesh.IsClosed() == false);  // the outer sides stay open
  }
}

TEST_F(TopoTest, LinkingOpenLinesRefusesALineWithTwoFaces) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::TwoTriangles, &f);
  CvArray<CvMLine*> lines(4);
  lines.Add(f.v[0]->LineTo(f.v[2]));  // the shared line: two faces
  mesh->LinkOpenLinesAtVertex(lines, f.v[0]);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
  CvClearError();
  lines.mCount = 0;
  lines.Add(f.v[0]->LineTo(f.v[1]));
  lines.Add(f.v[0]->LineTo(f.v[3]));
  mesh->LinkOpenLinesAtVertex(lines, f.v[0]);  // already facing each other
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(*mesh), "");
}

// 2 x 2 quads over 3 x 3 vertices (index i + 3j), all made in the running
// edit, as a cut leaves them; the centre has four visible lines and two
// hidden diagonals.
Fixture NewQuadPatch(CvMMeshObj& mesh) {
  testsupport::MeshFactorySink sink(&mesh);
  Fixture f;
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) f.v.push_back(sink.AddVertex({double(i), double(j), 0}));
  }
  for (int j = 0; j < 2; ++j) {
    for (int i = 0; i < 2; ++i) {
      const int a = i + 3 * j;
      fixtures::AddQuad(sink, f, f.v[a], f.v[a + 1], f.v[a + 4], f.v[a + 3]);
    }
  }
  return f;
}

TEST_F(TopoTest, CutVertexOnAStraightCutIsDissolved) {
  for (bool flagged : {false, true}) {
    CvMMeshObj mesh;
    Fixture f = NewQuadPatch(mesh);
    CvMVertex* centre = f.v[4];
    CvMLine* left = centre->LineTo(f.v[3]);
    CvMLine* right = centre->LineTo(f.v[5]);
    left->mFlags |= 0x4;
    right->mFlags |= 0x4;
    if (flagged) centre->mFlags |= 0x200;
    CvMLine* found = nullptr;
    ASSERT_TRUE(mesh.FindDissolvableCutLine(centre, -1, &found));
    EXPECT_TRUE(found == left || found == right);
    EXPECT_EQ(centre->mFlags & 0x200u, 0u);
    int count = 0;
    EXPECT_TRUE(mesh.DissolveFlatVertices(&count, -1, true));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(CountOf(mesh.mFaces), 6);
    EXPECT_EQ(CheckMesh(mesh), "");
  }
  // Lines from an earlier edit are not the cut's to dissolve.
  CvMMeshObj mesh;
  Fixture f = NewQuadPatch(mesh);
  f.v[4]->LineTo(f.v[3])->mFlags |= 0x4;
  f.v[4]->LineTo(f.v[5])->mFlags |= 0x4;
  mesh.EndEdit(false);
  CvMLine* found = nullptr;
  EXPECT_FALSE(mesh.FindDissolvableCutLine(f.v[4], -1, &found));
}

TEST_F(TopoTest, MarkedSetDissolvesOnlyAlongItsInnerLines) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  mesh->BeginEdit();
  CvArray<CvMVertex*> alone(1);
  alone.Add(f.v[5]);
  EXPECT_TRUE(mesh->MarkSetAndInnerLines(alone));  // no line has both ends in the set
  EXPECT_EQ(CountOf(mesh->mFaces), 18);
  CvArray<CvMVertex*> row(3);
  row.Add(f.v[4]);
  row.Add(f.v[5]);
  row.Add(f.v[6]);
  EXPECT_TRUE(mesh->MarkSetAndInnerLines(row));
  EXPECT_EQ(CountOf(mesh->mFaces), 16);
  EXPECT_EQ(CheckMesh(*mesh), "");
}

}  // namespace mesh_obj_cleanup_test
