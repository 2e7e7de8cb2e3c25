// The bone tools without a view: the radius factor and its floors, and the
// chain tool driven by world displacements (each step replaces the last,
// the arm keeps its lengths, the bones below follow).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "support/VecExpect.h"
#include "tools/CvQTrackBone.h"
#include "tools/CvQTrackFactory.h"

namespace track_bone_test {

using testsupport::Distance;

TEST(BoneRadiusTool, TheFactorFollowsTheHorizontalTravelWithItsFloors) {
  struct Case {
    double start, length;
    int dx, width;
    double radius;
  } cases[] = {
      {1.0, 2.0, 0, 400, 1.0},        // no travel
      {1.0, 2.0, 100, 400, 2.0},      // a quarter to the right doubles it
      {1.0, 2.0, 50, 400, 1.5},
      {1.0, 2.0, -50, 400, 0.5},
      {1.0, 2.0, -100, 400, 0.05},    // factor 0: the floor 0.05
      {1.0, 2.0, -400, 400, 0.05},
      {1.0, 10.0, -100, 400, 0.2},    // but never below 0.02 of the length
      {0.001, 1.0, 400, 400, 0.02},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(CvQTrackBoneRadius::RadiusFor(c.start, c.length, c.dx, c.width), c.radius, 1e-12)
        << c.start << " " << c.length << " " << c.dx;
  }
}

TEST(BoneTools, TheFactoryMakesTheThreeClasses) {
  for (CvToolClass cls : {CvToolClass::kBoneRadius, CvToolClass::kBoneChain, CvToolClass::kJoint}) {
    ASSERT_NE(CvGetToolMaker(cls), nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(CvGetToolMaker(cls)());
    EXPECT_NE(tool, nullptr);
  }
  std::unique_ptr<CvQTrack> chain(CvGetToolMaker(CvToolClass::kBoneChain)());
  EXPECT_NE(dynamic_cast<CvQTrackBoneChain*>(chain.get()), nullptr);
}

// An arm: root (0, 0), elbow (1, 2), wrist (0, 4), hand (0, 6), finger
// (1, 7) below the hand.
class ChainTool : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvMBoneObjInstall();
    mGroup = std::make_unique<CvMGroupObj>();
    mBone = new CvMBoneObj();
    mGroup->AddChild(mBone);
    const CvVec3 at[5] = {{0, 0, 0}, {1, 2, 0}, {0, 4, 0}, {0, 6, 0}, {1, 7, 0}};
    for (int i = 0; i < 5; ++i) mJoint[i] = mBone->NewVertexAt(at[i]);
    for (int i = 0; i < 4; ++i) mLine[i] = mBone->ConnectVertices(mJoint[i], mJoint[i + 1]);
    mJoint[0]->mFlags |= kCvJointRoot;
    mBone->Setup(0);
    ASSERT_FALSE(CvFailed());
    ASSERT_EQ(CvMBoneObj::ParentJoint(mJoint[2]), mJoint[1]);
  }
  void TearDown() override { CvClearError(); }

  std::unique_ptr<CvMGroupObj> mGroup;
  CvMBoneObj* mBone = nullptr;
  CvMVertex* mJoint[5] = {};
  CvMLine* mLine[4] = {};
};

TEST_F(ChainTool, EachStepReplacesTheLastAndTheArmKeepsItsLengths) {
  CvQTrackBoneChain tool;
  EXPECT_FALSE(tool.Setup(0, 0, nullptr, nullptr, mBone, mLine[2]));
  ASSERT_EQ(tool.GetBoneObj(), mBone);
  EXPECT_EQ(tool.GetChain().mEndJoint, mJoint[2]);
  EXPECT_EQ(tool.GetChain().mMidJoint, mJoint[1]);
  EXPECT_EQ(tool.GetChain().mRootJoint, mJoint[0]);
  const double l1 = std::sqrt(5.0), l2 = std::sqrt(5.0);
  const CvVec3 finger = mJoint[4]->mPos;
  for (const CvVec3& d : {CvVec3{0.5, -0.5, 0}, CvVec3{-0.25, -1.0, 0}, CvVec3{0.5, 0.0, 0.25}}) {
    ASSERT_TRUE(tool.ApplyChain(nullptr, 0, &d));
    const CvVec3 wrist{d.x, 4 + d.y, d.z};
    EXPECT_LT(Distance(mJoint[2]->mPos, wrist), 1e-9);
    EXPECT_NEAR(Distance(mJoint[0]->mPos, mJoint[1]->mPos), l1, 1e-9);
    EXPECT_NEAR(Distance(mJoint[1]->mPos, mJoint[2]->mPos), l2, 1e-9);
    // The bend stays on the elbow's side.
    EXPECT_GT(mJoint[1]->mPos.x, 0.0);
    // Everything below the wrist moved by the same step.
    EXPECT_LT(Distance(mJoint[4]->mPos, CvVec3{finger.x + d.x, finger.y + d.y, finger.z + d.z}), 1e-9);
  }
  EXPECT_LT(Distance(mJoint[0]->mPos, CvVec3{0, 0, 0}), 1e-12);
}

TEST_F(ChainTool, BeyondReachTheArmStretchesStraightTowardsTheTarget) {
  CvQTrackBoneChain tool;
  tool.Setup(0, 0, nullptr, nullptr, mBone, mLine[2]);
  const CvVec3 d{10, 0, 0};
  ASSERT_TRUE(tool.ApplyChain(nullptr, 0, &d));
  const double reach = 2 * std::sqrt(5.0);
  const double k = reach / std::sqrt(10.0 * 10.0 + 4.0 * 4.0);
  EXPECT_LT(Distance(mJoint[2]->mPos, CvVec3{10 * k, 4 * k, 0}), 1e-9);
  EXPECT_LT(Distance(mJoint[1]->mPos, CvVec3{5 * k, 2 * k, 0}), 1e-9);
}

TEST_F(ChainTool, ABoneUnderTheRootSwingsAboutItsStart) {
  // The bone from the elbow: its start joint has a parent (the root) but
  // no grandparent, so it swings about the root keeping its length.
  CvQTrackBoneChain tool;
  tool.Setup(0, 0, nullptr, nullptr, mBone, mLine[1]);
  EXPECT_EQ(tool.GetChain().mRootJoint, nullptr);
  const CvVec3 d{-3, 0, 0};
  ASSERT_TRUE(tool.ApplyChain(nullptr, 0, &d));
  EXPECT_NEAR(Distance(mJoint[0]->mPos, mJoint[1]->mPos), std::sqrt(5.0), 1e-9);
  EXPECT_LT(mJoint[1]->mPos.x, 0.0);
  // The wrist moved along with the elbow.
  EXPECT_NEAR(Distance(mJoint[1]->mPos, mJoint[2]->mPos), std::sqrt(5.0), 1e-9);
}

TEST_F(ChainTool, APressThatPicksNoBoneLeavesTheToolInert) {
  CvQTrackBoneChain tool;
  EXPECT_FALSE(tool.Setup(0, 0, nullptr, nullptr, nullptr, nullptr));
  const CvVec3 d{1, 0, 0};
  EXPECT_FALSE(tool.ApplyChain(nullptr, 0, &d));
  EXPECT_TRUE(tool.OnButtonUp(0, 0));
  EXPECT_LT(Distance(mJoint[2]->mPos, CvVec3{0, 4, 0}), 1e-12);
}

}  // namespace track_bone_test
