// Loops in the line graph and the orientation of bone lines from their
// roots.
#include <gtest/gtest.h>

#include <vector>

#include "core/CvErrorState.h"
#include "mesh/CvMMeshObj.h"

namespace mesh_obj_line_graph_test {

constexpr uint32_t kRoot = 0x100;

class LineGraph : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }

  CvMVertex* V(double x, double y) { return mMesh.NewVertexAt(CvVec3{x, y, 0}); }
  CvMLine* L(CvMVertex* a, CvMVertex* b) { return mMesh.ConnectVertices(a, b); }

  CvMMeshObj mMesh;
};

TEST_F(LineGraph, LoopTestTellsTreesFromLoops) {
  // A chain with a branch: no loop.
  std::vector<CvMVertex*> v;
  for (int i = 0; i < 5; ++i) v.push_back(V(i, 0));
  for (int i = 0; i + 1 < 5; ++i) L(v[i], v[i + 1]);
  CvMVertex* branch = V(2, 1);
  L(v[2], branch);
  EXPECT_FALSE(mMesh.HasLineLoop());
  // A second, separate part that closes a triangle.
  CvMVertex* a = V(10, 0);
  CvMVertex* b = V(11, 0);
  CvMVertex* c = V(10, 1);
  L(a, b);
  L(b, c);
  EXPECT_FALSE(mMesh.HasLineLoop());
  L(c, a);
  EXPECT_TRUE(mMesh.HasLineLoop());
  EXPECT_FALSE(CvFailed());
}

TEST_F(LineGraph, TwoLinesBetweenTheSameJointsAreALoop) {
  CvMVertex* a = V(0, 0);
  CvMVertex* b = V(1, 0);
  L(a, b);
  L(a, b);
  EXPECT_TRUE(mMesh.HasLineLoop());
}

TEST_F(LineGraph, OrientationStartsAtTheMostCentralJoint) {
  // Chain 0-1-2-3-4 drawn with mixed directions: joint 2 is the centre.
  std::vector<CvMVertex*> v;
  for (int i = 0; i < 5; ++i) v.push_back(V(i, 0));
  CvMLine* l01 = L(v[1], v[0]);
  CvMLine* l12 = L(v[1], v[2]);
  CvMLine* l23 = L(v[3], v[2]);
  CvMLine* l34 = L(v[3], v[4]);
  mMesh.OrientBoneLines();
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(v[2]->mFlags & kRoot);
  for (int i : {0, 1, 3, 4}) EXPECT_FALSE(v[i]->mFlags & kRoot) << i;
  // Every line runs away from joint 2.
  EXPECT_EQ(l12->mV0, v[2]);
  EXPECT_EQ(l01->mV0, v[1]);
  EXPECT_EQ(l01->mV1, v[0]);
  EXPECT_EQ(l23->mV0, v[2]);
  EXPECT_EQ(l34->mV0, v[3]);
  // The walks around the joints still close after the reversals.
  for (CvMVertex* j : v) EXPECT_EQ(j->CountLines(), j->mLineCount);
}

TEST_F(LineGraph, AMarkedRootWinsAndEachPartGetsItsOwn) {
  std::vector<CvMVertex*> v;
  for (int i = 0; i < 3; ++i) v.push_back(V(i, 0));
  CvMLine* a = L(v[0], v[1]);
  CvMLine* b = L(v[1], v[2]);
  v[2]->mFlags |= kRoot;
  CvMVertex* p = V(5, 0);
  CvMVertex* q = V(6, 0);
  CvMLine* c = L(q, p);
  mMesh.OrientBoneLines();
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(b->mV0, v[2]);
  EXPECT_EQ(a->mV0, v[1]);
  EXPECT_TRUE(v[2]->mFlags & kRoot);
  // The two-joint part: the first of equal candidates in the vertex list
  // (the newest vertex comes first) is the root.
  EXPECT_TRUE(((p->mFlags & kRoot) != 0) != ((q->mFlags & kRoot) != 0));
  CvMVertex* root = (p->mFlags & kRoot) ? p : q;
  EXPECT_EQ(c->mV0, root);
  EXPECT_EQ(root, q);
}

TEST_F(LineGraph, ReversedLinesComeBackWithUndo) {
  CvMVertex* a = V(0, 0);
  CvMVertex* b = V(1, 0);
  CvMVertex* c = V(2, 0);
  CvMLine* ab = L(a, b);
  CvMLine* bc = L(b, c);
  mMesh.EndEdit(false);
  mMesh.BeginEdit();
  mMesh.OrientLinesFromRoot(c);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(bc->mV0, c);
  EXPECT_EQ(ab->mV0, b);
  EXPECT_TRUE(c->mFlags & kRoot);
  mMesh.ExchangeUndo(false);
  // The current lines are the restored ones again.
  int forward = 0;
  for (CvMLine* l : *mMesh.mLines) forward += (l->mV0->mPos.x < l->mV1->mPos.x) ? 1 : 0;
  EXPECT_EQ(forward, 2);
}

}  // namespace mesh_obj_line_graph_test
