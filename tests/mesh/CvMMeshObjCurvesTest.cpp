// Wire curves and the pipe's sweep on one mesh: helix and sine-curve
// vertices from their formulas, refused counts, the section and path tests,
// the ordered path points and the sweep step with and without turning.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "mesh/CvMMeshObj.h"

namespace mesh_obj_curves_test {

class CurveTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }

  // The vertex at p (within 1e-9), or null.
  static CvMVertex* At(CvMMeshObj& mesh, CvVec3 p) {
    for (CvMVertex* v : *mesh.mVertices) {
      if (std::fabs(v->mPos.x - p.x) < 1e-9 && std::fabs(v->mPos.y - p.y) < 1e-9 &&
          std::fabs(v->mPos.z - p.z) < 1e-9) {
        return v;
      }
    }
    return nullptr;
  }
  CvMVertex* V(double x, double y, double z) { return mMesh.NewVertexAt(CvVec3{x, y, z}); }
  void L(CvMVertex* a, CvMVertex* b) { ASSERT_NE(mMesh.ConnectVertices(a, b), nullptr); }

  CvMMeshObj mMesh;
};

struct CurveCase {
  const char* name;
  bool helix;
  double dims[2];
  int counts[2];
  std::vector<CvVec3> points;  // in curve order
};

TEST_F(CurveTest, CurvesFollowTheirFormulasAsOneChain) {
  const CurveCase cases[] = {
      {"helix of one turn", true, {10, 2}, {1, 4}, {{0, 0, 2}, {2, 2.5, 0}, {0, 5, -2}, {-2, 7.5, 0}, {0, 10, 2}}},
      {"helix of two turns",
       true,
       {10, 2},
       {2, 4},
       {{0, 0, 2}, {2, 1.25, 0}, {0, 2.5, -2}, {-2, 3.75, 0}, {0, 5, 2}, {2, 6.25, 0}, {0, 7.5, -2}, {-2, 8.75, 0},
        {0, 10, 2}}},
      {"sine curve", false, {8, 2}, {1, 4}, {{0, 0, 0}, {1, 2, 0}, {0, 4, 0}, {-1, 6, 0}, {0, 8, 0}}},
  };
  for (const CurveCase& c : cases) {
    SCOPED_TRACE(c.name);
    CvMMeshObj mesh;
    if (c.helix) {
      mesh.MakeHelix(c.dims, c.counts);
    } else {
      mesh.MakeSineCurve(c.dims, c.counts);
    }
    ASSERT_FALSE(CvFailed());
    EXPECT_EQ(mesh.mVertices->CountElements(), static_cast<int>(c.points.size()));
    EXPECT_EQ(mesh.mLines->CountElements(), static_cast<int>(c.points.size()) - 1);
    EXPECT_FALSE(mesh.HasFaces());
    // Consecutive points are joined; the shared point of two turns is one
    // vertex with two lines.
    for (size_t i = 0; i < c.points.size(); ++i) {
      CvMVertex* v = At(mesh, c.points[i]);
      ASSERT_NE(v, nullptr) << "point " << i;
      EXPECT_EQ(v->CountLines(), i == 0 || i + 1 == c.points.size() ? 1 : 2) << "point " << i;
      if (i > 0) {
        EXPECT_NE(v->LineTo(At(mesh, c.points[i - 1])), nullptr) << "point " << i;
      }
    }
    EXPECT_TRUE(mesh.IsOpenPolyline(1));
  }
}

TEST_F(CurveTest, CountsBelowOneAreRefusedBeforeAnythingIsAdded) {
  const double dims[2] = {10, 2};
  for (const auto& counts : {std::vector<int>{0, 4}, std::vector<int>{1, 0}, std::vector<int>{-3, 8}}) {
    for (bool helix : {true, false}) {
      CvClearError();
      if (helix) {
        mMesh.MakeHelix(dims, counts.data());
      } else {
        mMesh.MakeSineCurve(dims, counts.data());
      }
      EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
      EXPECT_TRUE(mMesh.mVertices->IsEmpty());
    }
  }
}

TEST_F(CurveTest, SectionAndPathTestsTellWiresApart) {
  // Empty: a section (no faces) but no path.
  EXPECT_TRUE(mMesh.IsOpenPolyline(0));
  EXPECT_FALSE(mMesh.IsOpenPolyline(1));
  // A single vertex.
  CvMVertex* a = V(0, 0, 0);
  EXPECT_FALSE(mMesh.IsOpenPolyline(1));
  // An open chain a-b-c.
  CvMVertex* b = V(1, 0, 0);
  CvMVertex* c = V(1, 1, 0);
  L(a, b);
  L(b, c);
  EXPECT_TRUE(mMesh.IsOpenPolyline(1));
  // A branch at b makes a Y.
  CvMVertex* d = V(2, 0, 0);
  L(b, d);
  EXPECT_FALSE(mMesh.IsOpenPolyline(1));
  EXPECT_TRUE(mMesh.IsOpenPolyline(0));
}

TEST_F(CurveTest, AClosedLoopIsASectionButNoPathAndFacesAreNeither) {
  CvMVertex* a = V(0, 0, 0);
  CvMVertex* b = V(1, 0, 0);
  CvMVertex* c = V(0, 1, 0);
  L(a, b);
  L(b, c);
  L(c, a);
  EXPECT_TRUE(mMesh.IsOpenPolyline(0));
  EXPECT_FALSE(mMesh.IsOpenPolyline(1));
  CvMMeshObj faced;
  CvMShader* s = faced.NewShader();
  ASSERT_NE(faced.NewFaceFromVertices(faced.NewVertexAt({0, 0, 0}), faced.NewVertexAt({1, 0, 0}),
                                      faced.NewVertexAt({0, 1, 0}), s),
            nullptr);
  EXPECT_FALSE(faced.IsOpenPolyline(0));
  EXPECT_FALSE(faced.IsOpenPolyline(1));
}

TEST_F(CurveTest, PathPointsStartAtTheEndNearerTheReference) {
  CvMVertex* a = V(0, 0, 0);
  CvMVertex* b = V(0, 5, 0);
  CvMVertex* c = V(5, 5, 0);
  L(b, c);  // drawn out of order
  L(a, b);
  CvMatrix shift;
  CvMatrixIdentity(&shift);
  shift.m[12] = 10;  // the points come out through the matrix
  struct Case {
    CvVec3 ref;
    std::vector<double> xs;
  };
  // Near the start, near the far end, and a tie (the second end found).
  for (const Case& k : {Case{{9, -1, 0}, {10, 10, 15}}, Case{{16, 6, 0}, {15, 10, 10}}}) {
    CvArray<CvVec3> out;
    mMesh.PipePathEnds(shift, k.ref, out);
    ASSERT_EQ(out.mCount, 3);
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(out[i].x, k.xs[i]) << i;
  }
  CvArray<CvVec3> tie;
  mMesh.PipePathEnds(shift, CvVec3{12.5, 2.5, 0}, tie);
  ASSERT_EQ(tie.mCount, 3);
  EXPECT_DOUBLE_EQ(tie[2].x + tie[0].x, 25.0);
  EXPECT_FALSE(CvFailed());
}

// A square section of four selected vertices in the plane y = 0, around
// (0, 0, 0).
void SelectSquare(CvMMeshObj& mesh, std::vector<CvMVertex*>& out) {
  for (CvVec3 p : {CvVec3{1, 0, 1}, CvVec3{-1, 0, 1}, CvVec3{-1, 0, -1}, CvVec3{1, 0, -1}}) {
    CvMVertex* v = mesh.NewVertexAt(p);
    v->mFlags |= kCvVtxSelected;
    out.push_back(v);
  }
  for (int i = 0; i < 4; ++i) mesh.ConnectVertices(out[i], out[(i + 1) % 4]);
  mesh.mHasSelVertices = -1;
}

TEST_F(CurveTest, SweepMovesTheSelectionAndTurnsItIntoTheBisectingPlane) {
  CvArray<CvVec3> path;
  for (CvVec3 p : {CvVec3{0, 0, 0}, CvVec3{0, 4, 0}, CvVec3{4, 4, 0}}) ASSERT_TRUE(path.Add(p));
  std::vector<CvMVertex*> sq;
  SelectSquare(mMesh, sq);
  // Without turning: a plain move up by 4.
  mMesh.SweepSection(0, 1, path);
  ASSERT_FALSE(CvFailed());
  EXPECT_DOUBLE_EQ(sq[0]->mPos.y, 4.0);
  EXPECT_DOUBLE_EQ(sq[0]->mPos.x, 1.0);
  // Back, then with turning: the right-angle turn at (0, 4) halves to 45
  // degrees, so the ring lies in the plane bisecting the corner, x + y = 4,
  // and every point keeps its z.
  for (CvMVertex* v : sq) v->SetPosition(CvVec3{v->mPos.x, 0.0, v->mPos.z});
  mMesh.SweepSection(1, 1, path);
  ASSERT_FALSE(CvFailed());
  for (CvMVertex* v : sq) {
    EXPECT_NEAR(v->mPos.x + v->mPos.y, 4.0, 1e-9);
  }
  EXPECT_NEAR(sq[0]->mPos.z, 1.0, 1e-9);
  EXPECT_NEAR(sq[0]->mPos.x, std::sqrt(0.5), 1e-9);
}

TEST_F(CurveTest, AStraightPathNeverTurns) {
  CvArray<CvVec3> path;
  for (CvVec3 p : {CvVec3{0, 0, 0}, CvVec3{0, 2, 0}, CvVec3{0, 5, 0}}) ASSERT_TRUE(path.Add(p));
  std::vector<CvMVertex*> sq;
  SelectSquare(mMesh, sq);
  mMesh.SweepSection(1, 1, path);
  mMesh.SweepSection(1, 2, path);
  ASSERT_FALSE(CvFailed());
  EXPECT_DOUBLE_EQ(sq[1]->mPos.x, -1.0);
  EXPECT_DOUBLE_EQ(sq[1]->mPos.y, 5.0);
  EXPECT_DOUBLE_EQ(sq[1]->mPos.z, 1.0);
}

}  // namespace mesh_obj_curves_test
