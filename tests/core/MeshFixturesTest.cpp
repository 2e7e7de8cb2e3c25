/*
 * Tests the shared mesh shapes themselves, so that other tests can rely on them. Each builder
 * fills a fresh TestMesh and returns a Fixture whose vertices and faces are addressed by index.
 * One table checks counts, consistency and closedness for the shapes; further tests check the
 * special features of the harder ones and the direction of the cube's faces.
 */
#include <gtest/gtest.h>

#include "support/MeshFixtures.h"

namespace mesh_fixtures_test {

class MeshFixturesTest : public ::testing::Test {
 protected:
  // The error state is global: a leftover error would fail the checks here, and one raised here
  // would reach later tests.
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
};

// Each shape: counts, consistency at the strict level, and whether every
// line has two faces (closed) or some line has one (open).
TEST_F(MeshFixturesTest, ShapesAreConsistent) {
  struct Row {
    const char* name;
    Fixture (*build)(MeshSink&);
    int vertices, lines, faces;
    bool closed;
  };
  // The counts can be checked by hand: in a closed mesh three sides per face equal two per line,
  // as for the cube, 12 * 3 = 18 * 2. The twin fan has 9 face sides on 8 lines, as only the hinge
  // is shared.
  const Row rows[] = {
      {"triangle", fixtures::Triangle, 3, 3, 1, false},
      {"two triangles", fixtures::TwoTriangles, 4, 5, 2, false},
      {"quad", fixtures::QuadWithDiagonal, 4, 5, 2, false},
      {"tetrahedron", fixtures::Tetrahedron, 4, 6, 4, true},
      {"cube", fixtures::Cube, 8, 18, 12, true},
      {"grid", fixtures::Grid3x3, 16, 33, 18, false},
      {"symmetric pair", fixtures::SymmetricPair, 6, 9, 4, false},
      {"high valence", fixtures::HighValence, 25, 48, 24, false},
      {"twin fan", fixtures::TwinFan, 7, 8, 3, false},
      {"creased cube", fixtures::CreasedCube, 8, 18, 12, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    TestMesh m;
    Fixture fx = r.build(m);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(m.CountVertices(), r.vertices);
    EXPECT_EQ(m.CountLines(), r.lines);
    EXPECT_EQ(m.CountFaces(), r.faces);
    CvMCheckReport report;
    EXPECT_TRUE(m.CheckAll(1, &report)) << report.mText;
    bool allTwo = true;
    for (CvMLine* l : m.mLines) allTwo = allTwo && l->mFaceA != nullptr && l->mFaceB != nullptr;
    EXPECT_EQ(allTwo, r.closed);
    for (CvMFace* f : fx.f) ASSERT_NE(f, nullptr);
  }
}

// What the three harder shapes are there for: a vertex of high valence, a
// hinge line with a linked twin, creases on every cube edge.
TEST_F(MeshFixturesTest, HarderShapesHoldWhatTheyPromise) {
  {
    TestMesh m;
    Fixture fx = fixtures::HighValence(m);
    EXPECT_EQ(fx.v[0]->CountLines(), 24);
    EXPECT_EQ(fx.v[0]->FaceSideState(), kCvSidesAllFaced);
  }
  {
    TestMesh m;
    Fixture fx = fixtures::TwinFan(m);
    CvMLine* hinge = fx.v[0]->LineTo(fx.v[1]);
    ASSERT_NE(hinge, nullptr);
    EXPECT_TRUE(hinge->mFaceA != nullptr && hinge->mFaceB != nullptr);
    EXPECT_TRUE(hinge->HasLinkedTwin());
    CvArray<CvMLine*> twins;
    ASSERT_TRUE(hinge->CollectLinkedTwins(twins));
    // Must stop the test on a wrong count, since index 1 is read next.
    ASSERT_EQ(twins.mCount, 2);
    EXPECT_EQ(twins[1], fx.v[4]->LineTo(fx.v[5]));
    EXPECT_TRUE(hinge->TouchesFaceViaTwins(fx.f[2]));
    // The two vertices are ends of different twins, yet the search has to arrive at the hinge.
    EXPECT_EQ(FindLineBetweenRings(fx.v[0], fx.v[5]), hinge);
  }
  {
    TestMesh m;
    fixtures::CreasedCube(m);
    int sharp = 0;
    for (CvMLine* l : m.mLines) sharp += l->IsEffectivelySharp();
    // The cube has 18 lines, of which 6 are face diagonals; these must not count as sharp.
    EXPECT_EQ(sharp, 12);
  }
  EXPECT_FALSE(CvFailed());
}

TEST_F(MeshFixturesTest, ClosedShapesFaceOutwards) {
  TestMesh m;
  fixtures::Cube(m);
  for (CvMFace* f : m.mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    // The face's centroid relative to the cube's middle at (0.5, 0.5, 0.5). On the side x = 1 its
    // x part is 0.5, so a normal along +x gives a positive product and one turned inwards a
    // negative one.
    const CvVec3 centre{(c[0]->mPos.x + c[1]->mPos.x + c[2]->mPos.x) / 3 - 0.5,
                        (c[0]->mPos.y + c[1]->mPos.y + c[2]->mPos.y) / 3 - 0.5,
                        (c[0]->mPos.z + c[1]->mPos.z + c[2]->mPos.z) / 3 - 0.5};
    const CvVec3 n = f->GetNormal();
    EXPECT_GT(n.x * centre.x + n.y * centre.y + n.z * centre.z, 0.0);
  }
}

}  // namespace mesh_fixtures_test
