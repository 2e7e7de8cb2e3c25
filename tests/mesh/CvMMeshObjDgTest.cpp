// Sliver faces: the thinness test in both modes and the repair by a split
// of the longest side and a collapse toward the apex.
#include <cmath>

#include "TopologyTestUtil.h"

namespace {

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

}  // namespace
