// Poses on the bone object: the skeleton signature and the human test, the
// two-bone chain drag (reach limits, bend directions, bones below), and the
// joint helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvQFile.h"
#include "support/VecExpect.h"
#include "tests/anim/AnimTestSupport.h"
#include "tests/anim/SkeletonTestSupport.h"

namespace bone_pose_test {

using testsupport::ExpectVec;

using testsupport::Distance;

class Skeleton : public SkeletonTest {
 protected:
  void Place() {
    mBone->Setup(1);
    mBone->PrepareSkin(true);
    ASSERT_FALSE(CvFailed());
  }
};

// A human skeleton: pelvis (root, three lines), chest (four lines), neck,
// head and head top, two arms of four joints and two legs of four joints.
class Human : public Skeleton {
 protected:
  void SetUp() override {
    Skeleton::SetUp();
    CvMVertex* pelvis = Joint(0, 10);
    pelvis->mFlags |= kCvJointRoot;
    CvMVertex* chest = Joint(0, 13);
    CvMVertex* neck = Joint(0, 15);
    CvMVertex* head = Joint(0, 16);
    CvMVertex* top = Joint(0, 17);
    std::vector<CvMLine*> lines;
    auto limb = [&](CvMVertex* from, double x, double y, double dx, double dy) {
      CvMVertex* a = Joint(x, y);
      CvMVertex* b = Joint(x + dx, y + dy);
      CvMVertex* c = Joint(x + 2 * dx, y + 2 * dy);
      CvMVertex* d = Joint(x + 3 * dx, y + 3 * dy);
      lines.push_back(Bone(from, a));
      lines.push_back(Bone(a, b));
      lines.push_back(Bone(b, c));
      lines.push_back(Bone(c, d));
    };
    limb(chest, 1, 14, 1, -1);
    limb(chest, -1, 14, -1, -1);
    lines.push_back(Bone(chest, neck));
    lines.push_back(Bone(neck, head));
    lines.push_back(Bone(head, top));
    limb(pelvis, 1, 9, 0, -3);
    // New lines go to the front of the list: the last two made are the
    // first records, so the right hip and the spine come third and fourth.
    mRightHip = Joint(-1, 9);
    CvMVertex* knee = Joint(-1, 6);
    CvMVertex* foot = Joint(-1, 3);
    CvMVertex* toe = Joint(-1, 2, 1);
    lines.push_back(Bone(mRightHip, knee));
    lines.push_back(Bone(pelvis, mRightHip));
    lines.push_back(Bone(pelvis, chest));
    lines.push_back(Bone(knee, foot));
    lines.push_back(Bone(foot, toe));
    mPelvis = pelvis;
    Place();
  }
  CvMVertex* mPelvis = nullptr;
  CvMVertex* mRightHip = nullptr;
};

TEST_F(Human, SignatureCountsBonesJointsAndRootBones) {
  int s[kCvSignatureInts];
  mBone->BuildSignature(s);
  EXPECT_EQ(s[0], 20);
  EXPECT_EQ(s[1], 5);
  EXPECT_EQ(s[2], 14);
  EXPECT_EQ(s[3], 1);
  EXPECT_EQ(s[4], 1);
  for (int i = 5; i <= 10; ++i) EXPECT_EQ(s[i], 0) << i;
  // The bones leaving the root joint, in record order; two of the three
  // are where the human test wants them.
  std::vector<int> roots;
  for (int i = 0; i < 20; ++i) {
    const CvMLine* l = mBone->GetBones()->mItems[i].mLine;
    if (l->mV0 == mPelvis) roots.push_back(i);
  }
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(s[11], roots[0]);
  EXPECT_EQ(s[12], roots[1]);
  EXPECT_EQ(s[13], roots[2]);
  EXPECT_EQ(s[14], 0);
  EXPECT_EQ(s[15], 0);
  EXPECT_TRUE(mBone->SignatureMatches(s));
  s[15] = 1;
  EXPECT_FALSE(mBone->SignatureMatches(s));
}

TEST_F(Human, IsHumanWhenTheRootBonesAreSecondAndThird) {
  int s[kCvSignatureInts];
  mBone->BuildSignature(s);
  ASSERT_EQ(s[11], 2);
  ASSERT_EQ(s[12], 3);
  EXPECT_TRUE(mBone->IsHumanSkeleton());
  // Without the root flag no bone starts at a root: not human.
  mPelvis->mFlags &= ~kCvJointRoot;
  EXPECT_FALSE(mBone->IsHumanSkeleton());
}

TEST(HumanSignature, OnlyTheCountsOfOneToFourLinesAndTwoRootBonesCount) {
  const int human[kCvSignatureInts] = {20, 5, 14, 1, 1, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0, 0};
  struct Row {
    int index;
    int value;
    bool human;
  } rows[] = {
      {0, 19, false}, {1, 4, false},  {2, 13, false}, {3, 2, false},   {4, 0, false},  {11, 1, false},
      {12, 4, false}, {5, 3, true},   {6, 1, true},   {10, 7, true},   {13, 9, true},  {14, 1, true},
      {15, 17, true},
  };
  EXPECT_TRUE(CvMBoneObj::IsHumanSignature(human));
  for (const Row& r : rows) {
    int s[kCvSignatureInts];
    for (int i = 0; i < kCvSignatureInts; ++i) s[i] = human[i];
    s[r.index] = r.value;
    EXPECT_EQ(CvMBoneObj::IsHumanSignature(s), r.human) << "entry " << r.index << " = " << r.value;
  }
}

TEST_F(Skeleton, SignatureCountsJointsOfTenOrMoreLinesTogether) {
  CvMVertex* hub = Joint(0, 0);
  hub->mFlags |= kCvJointRoot;
  for (int i = 0; i < 12; ++i) Bone(hub, Joint(std::cos(i * 0.5), std::sin(i * 0.5), 1));
  Place();
  int s[kCvSignatureInts];
  mBone->BuildSignature(s);
  EXPECT_EQ(s[0], 12);
  EXPECT_EQ(s[1], 12);
  EXPECT_EQ(s[10], 1);
  // Only the first five root bones are listed.
  EXPECT_EQ(s[11], 0);
  EXPECT_EQ(s[12], 1);
  EXPECT_EQ(s[15], 4);
}

// ---------------------------------------------------------------------------
// The two-bone chain

// root -> mid -> end -> tip; the dragged bone is end -> tip.
class ChainDrag : public Skeleton {
 protected:
  void Build(const CvVec3& root, const CvVec3& mid, const CvVec3& end, const CvVec3& tip) {
    mRoot = Joint(root.x, root.y, root.z);
    mRoot->mFlags |= kCvJointRoot;
    mMid = Joint(mid.x, mid.y, mid.z);
    mEnd = Joint(end.x, end.y, end.z);
    mTip = Joint(tip.x, tip.y, tip.z);
    Bone(mRoot, mMid);
    Bone(mMid, mEnd);
    mDragged = Bone(mEnd, mTip);
    Place();
  }
  CvMVertex *mRoot = nullptr, *mMid = nullptr, *mEnd = nullptr, *mTip = nullptr;
  CvMLine* mDragged = nullptr;
};

TEST_F(ChainDrag, BeyondReachTheChainStretchesStraightTowardsTheTarget) {
  Build({0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0});
  ASSERT_TRUE(mBone->DragPose(mDragged, CvVec3{10, 0, 0}));
  const double k = 1.0 / std::sqrt(122.0);
  ExpectVec(mEnd->mPos, CvVec3{22 * k, 2 * k, 0});
  ExpectVec(mMid->mPos, CvVec3{11 * k, 1 * k, 0});
  ExpectVec(mRoot->mPos, CvVec3{0, 0, 0});
  // The bone below moves along with its start.
  ExpectVec(mTip->mPos, CvVec3{22 * k + 1, 2 * k, 0});
}

TEST_F(ChainDrag, PushedOntoTheRootTheChainFoldsToTheLengthDifference) {
  Build({0, 0, 0}, {0, 2, 0}, {1, 2, 0}, {1, 3, 0});
  const CvVec3 end = mEnd->mPos;
  ASSERT_TRUE(mBone->DragPose(mDragged, CvVec3{-end.x, -end.y, -end.z}));
  EXPECT_NEAR(Distance(mEnd->mPos, mRoot->mPos), 1.0, 1e-9);
  EXPECT_NEAR(Distance(mMid->mPos, mRoot->mPos), 2.0, 1e-9);
  EXPECT_NEAR(Distance(mEnd->mPos, mMid->mPos), 1.0, 1e-9);
  // Towards the diagonal, since the target sat on the root.
  const double k = 1.0 / std::sqrt(3.0);
  ExpectVec(mEnd->mPos, CvVec3{k, k, k});
}

TEST_F(ChainDrag, InsideReachBothBonesKeepTheirLengthsAndTheEndMeetsTheTarget) {
  Build({0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0});
  ASSERT_TRUE(mBone->DragPose(mDragged, CvVec3{-0.5, 0.2, 0.3}));
  ExpectVec(mEnd->mPos, CvVec3{1.5, 0.2, 0.3});
  EXPECT_NEAR(Distance(mMid->mPos, mRoot->mPos), std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(Distance(mEnd->mPos, mMid->mPos), std::sqrt(2.0), 1e-9);
  // The chain keeps bending to +y, the side it bent to before.
  EXPECT_GT(mMid->mPos.y, 0.5);
}

struct BendRow {
  const char* name;
  CvVec3 root, mid, end, tip, drag;
  CvVec3 side;  // the direction the middle joint must go
};

class ChainBend : public ChainDrag, public ::testing::WithParamInterface<BendRow> {};

TEST_P(ChainBend, StraightOrFoldedChainsBendTheStatedWay) {
  const BendRow& r = GetParam();
  Build(r.root, r.mid, r.end, r.tip);
  ASSERT_TRUE(mBone->DragPose(mDragged, r.drag));
  const CvVec3 m = mMid->mPos;
  const double along = m.x * r.side.x + m.y * r.side.y + m.z * r.side.z;
  EXPECT_GT(along, 0.1) << r.name;
  EXPECT_NEAR(Distance(mMid->mPos, mRoot->mPos), 1.0, 1e-9) << r.name;
  EXPECT_NEAR(Distance(mEnd->mPos, mMid->mPos), 1.0, 1e-9) << r.name;
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ChainBend,
    ::testing::Values(BendRow{"straight along x bends to z", {0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {-0.5, 0, 0},
                              {0, 0, 1}},
                      BendRow{"straight along z bends to y", {0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, -0.5},
                              {0, 1, 0}},
                      BendRow{"end on the root bends to x", {0, 0, 0}, {0, 1, 0}, {0, 0, 0}, {0, -1, 0}, {0, 0.5, 0},
                              {1, 0, 0}}));

TEST_F(ChainDrag, ASingleBoneSwingsAboutItsStartKeepingItsLength) {
  mMid = Joint(0, 0);
  mMid->mFlags |= kCvJointRoot;
  mEnd = Joint(0, 1);
  mTip = Joint(0, 2);
  Bone(mMid, mEnd);
  mDragged = Bone(mEnd, mTip);
  Place();
  ASSERT_TRUE(mBone->DragPose(mDragged, CvVec3{1, 0, 0}));
  const double k = 1.0 / std::sqrt(2.0);
  ExpectVec(mEnd->mPos, CvVec3{k, k, 0});
  ExpectVec(mTip->mPos, CvVec3{k, 1 + k, 0});
  ExpectVec(mMid->mPos, CvVec3{0, 0, 0});
}

TEST_F(ChainDrag, ARootJointFollowsFreelyWithEverythingBelow) {
  Build({0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0});
  CvMLine* first = mRoot->mLine;
  ASSERT_TRUE(mBone->DragPose(first, CvVec3{0, 0, 2}));
  ExpectVec(mRoot->mPos, CvVec3{0, 0, 2});
  ExpectVec(mMid->mPos, CvVec3{0, 1, 2});
  ExpectVec(mTip->mPos, CvVec3{2, 1, 2});
}

TEST_F(ChainDrag, ABranchingMiddleJointEndsTheChain) {
  Build({0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0});
  Bone(mMid, Joint(1, 1));
  Place();
  ASSERT_TRUE(mBone->DragPose(mDragged, CvVec3{1, 0, 0}));
  // Only the last bone swings about the middle joint.
  ExpectVec(mMid->mPos, CvVec3{0, 1, 0});
  const double k = 1.0 / std::sqrt(2.0);
  ExpectVec(mEnd->mPos, CvVec3{k, 1 + k, 0});
}

TEST_F(ChainDrag, CentrePlaneJointsKeepXZero) {
  Build({0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0});
  mTip->mFlags |= 0x2;
  ASSERT_TRUE(mBone->DragPose(mDragged, CvVec3{0.5, -0.5, 0.5}));
  EXPECT_EQ(mTip->mPos.x, 0.0);
  EXPECT_NEAR(Distance(mMid->mPos, mRoot->mPos), 1.0, 1e-9);
}

TEST_F(ChainDrag, JointHelpers) {
  Build({0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0});
  EXPECT_EQ(mBone->LineEndingAt(mEnd)->mV1, mEnd);
  // A joint that ends no line: the last of its lines.
  EXPECT_EQ(mBone->LineEndingAt(mRoot), mRoot->mLine);
  const int i = mBone->IndexOfVertex(mMid);
  ASSERT_GE(i, 0);
  EXPECT_EQ(mBone->VertexAt(i), mMid);
  EXPECT_EQ(mBone->VertexAt(4), nullptr);
  EXPECT_EQ(mBone->VertexAt(-1), nullptr);
  mBone->BeginEdit();
  mMid->mFlags |= 0x2;
  mBone->TranslateJoints(CvVec3{1, 2, 3});
  ExpectVec(mRoot->mPos, CvVec3{1, 2, 3});
  ExpectVec(mMid->mPos, CvVec3{0, 3, 3});
  CvVec3 rest, now;
  mBone->FlaggedBoneEnds(&rest, &now);
  ExpectVec(rest, CvVec3{0, 0, 0});
  ExpectVec(now, CvVec3{1, 2, 3});
}

// ---------------------------------------------------------------------------
// Capture, solve and apply

// shoulder (root) -> elbow -> hand -> finger, upright at rest.
class Posed : public Skeleton {
 protected:
  void SetUp() override {
    Skeleton::SetUp();
    mShoulder = Joint(0, 0);
    mShoulder->mFlags |= kCvJointRoot;
    mElbow = Joint(0, 1);
    mHand = Joint(0, 2);
    mFinger = Joint(0, 3);
    mUpper = Bone(mShoulder, mElbow);
    mLower = Bone(mElbow, mHand);
    mTip = Bone(mHand, mFinger);
    Place();
  }
  void Set(CvMVertex* v, const CvVec3& p) {
    mBone->BeginEdit();
    v->SaveUndoCopy();
    v->SetPosition(p);
  }
  // The forearm turned to +x; the finger follows.
  void Bend() {
    Set(mHand, CvVec3{1, 1, 0});
    Set(mFinger, CvVec3{2, 1, 0});
    mBone->Deform(1);
    ASSERT_FALSE(CvFailed());
  }
  CvMVertex *mShoulder, *mElbow, *mHand, *mFinger;
  CvMLine *mUpper, *mLower, *mTip;
};

TEST_F(Posed, CaptureKeepsRestEndsAndThePoseRotation) {
  Bend();
  CvMPose pose;
  mBone->CapturePose(&pose);
  ASSERT_EQ(pose.GetBoneCount(), 3);
  const int lower = Index(mLower);
  const CvMPoseBone& b = pose.GetBoneList()[lower];
  ExpectVec(b.mHead, CvVec3{0, 1, 0});
  ExpectVec(b.mTail, CvVec3{0, 2, 0});
  CvMatrix turn;
  const CvVec3 one{1, 1, 1}, zero{0, 0, 0}, up{0, 1, 0};
  CvMatrixCompose(b.mAngles[0], b.mAngles[1], b.mAngles[2], &one, &zero, nullptr, &turn);
  CvVec3 way;
  CvMatrixTransformVector(&turn, &up, &way);
  ExpectVec(way, CvVec3{1, 0, 0});
  EXPECT_TRUE(mBone->SignatureMatches(pose.GetSignature()));
}

TEST_F(Posed, ApplyingACapturedPoseAfterARestReturnsTheJoints) {
  Bend();
  CvMPose pose;
  mBone->CapturePose(&pose);
  mBone->ReleaseSkin();
  ExpectVec(mHand->mPos, CvVec3{0, 2, 0});
  mBone->ApplyPose(pose);
  ASSERT_FALSE(CvFailed());
  ExpectVec(mElbow->mPos, CvVec3{0, 1, 0});
  ExpectVec(mHand->mPos, CvVec3{1, 1, 0});
  ExpectVec(mFinger->mPos, CvVec3{2, 1, 0});
}

TEST_F(Posed, ANoAnchorRootKeepsItsRecordedDisplacement) {
  Bend();
  mBone->BeginEdit();
  mBone->TranslateJoints(CvVec3{0, 0, 2});
  CvMPose pose;
  mBone->CapturePose(&pose);
  ExpectVec(pose.GetFixes().mAnchorPosition, CvVec3{0, 0, 2});
  mBone->ReleaseSkin();
  mBone->ApplyPose(pose);
  ASSERT_FALSE(CvFailed());
  ExpectVec(mShoulder->mPos, CvVec3{0, 0, 2});
  ExpectVec(mFinger->mPos, CvVec3{2, 1, 2});
}

TEST_F(Posed, AnAnchoredJointReturnsToItsRecordedWorldPosition) {
  mBone->DeselectAll();
  mHand->mFlags |= kCvVtxSelected;
  mBone->UpdateSelectionCache();
  ASSERT_EQ(mBone->FixAbsolutePositions(), 0);
  EXPECT_EQ(mBone->GetFixes().mAnchorIndex, mBone->IndexOfVertex(mHand));
  Bend();
  CvMPose pose;
  mBone->CapturePose(&pose);
  ExpectVec(pose.GetFixes().mAnchorPosition, CvVec3{1, 1, 0});
  // Elsewhere, then the pose again: the hand goes back to where it was.
  mBone->ReleaseSkin();
  mBone->BeginEdit();
  mBone->TranslateJoints(CvVec3{5, 0, 0});
  mBone->ApplyPose(pose);
  ASSERT_FALSE(CvFailed());
  ExpectVec(mHand->mPos, CvVec3{1, 1, 0});
  ExpectVec(mShoulder->mPos, CvVec3{0, 0, 0});
  // Two joints selected: no anchor.
  mHand->mFlags |= kCvVtxSelected;
  mElbow->mFlags |= kCvVtxSelected;
  mBone->UpdateSelectionCache();
  EXPECT_EQ(mBone->FixAbsolutePositions(), 1);
}

TEST_F(Posed, CentrePlaneJointsStayOnThePlaneThroughApplyAndSolve) {
  for (CvMVertex* v : {mShoulder, mElbow, mHand, mFinger}) v->mFlags |= 0x2;
  CvMPose pose;
  mBone->CapturePose(&pose);
  // A pose whose forearm leans off the plane.
  CvMPoseBone& b = pose.GetBoneList()[Index(mLower)];
  b.mAngles[2] = 0.7;
  mBone->ApplyPose(pose);
  ASSERT_FALSE(CvFailed());
  for (CvMVertex* v : {mShoulder, mElbow, mHand, mFinger}) EXPECT_EQ(v->mPos.x, 0.0);
  mBone->SolvePose(pose);
  for (CvMVertex* v : {mShoulder, mElbow, mHand, mFinger}) EXPECT_EQ(v->mPos.x, 0.0);
}

// Solving places each end joint along the pose's rest direction turned by
// the pose. The other reading (the turn from the skeleton's direction onto
// the rest direction, followed by the pose's turn, applied to the rest
// direction) turns the rest direction twice: for a pose that turns nothing
// and rests along +x it would fold the upright arm back to (0, -1, 0),
// below the shoulder; here the arm lies along +x.
TEST_F(Posed, EachBoneTakesThePosesRestDirectionTurnedByThePose) {
  struct Case {
    CvVec3 restDir;  // of the upper arm in the pose
    double turnZ;    // the pose's turn of the upper arm about z
  };
  const Case cases[] = {
      {{1, 0, 0}, 0.0},                 // at a right angle to the arm
      {{0, -1, 0}, 0.0},                // opposite to it
      {{0, 1, 0}, 1.5707963267948966},  // along it, turned a quarter
      {{0, 0, 0}, 0.0},                 // no direction: +z
  };
  const CvVec3 one{1, 1, 1}, zero{0, 0, 0};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restDir.x + 10 * c.restDir.y + 100 * c.turnZ);
    mBone->BeginEdit();
    for (CvMVertex* v : {mElbow, mHand, mFinger}) v->SaveUndoCopy();
    mElbow->SetPosition(CvVec3{0, 1, 0});
    mHand->SetPosition(CvVec3{0, 2, 0});
    mFinger->SetPosition(CvVec3{0, 3, 0});
    CvMPose pose;
    mBone->CapturePose(&pose);
    for (CvMPoseBone& b : pose.GetBoneList()) b.mAngles[0] = b.mAngles[1] = b.mAngles[2] = 0.0;
    CvMPoseBone& upper = pose.GetBoneList()[Index(mUpper)];
    upper.mHead = CvVec3{0, 0, 0};
    upper.mTail = c.restDir;
    upper.mAngles[2] = c.turnZ;
    mBone->SolvePose(pose);
    ASSERT_FALSE(CvFailed());
    CvMatrix turn;
    CvMatrixCompose(0.0, 0.0, c.turnZ, &one, &zero, nullptr, &turn);
    const CvVec3 dir = c.restDir.x == 0 && c.restDir.y == 0 && c.restDir.z == 0 ? CvVec3{0, 0, 1} : c.restDir;
    CvVec3 elbow;
    CvMatrixTransformVector(&turn, &dir, &elbow);
    ExpectVec(mShoulder->mPos, CvVec3{0, 0, 0});
    ExpectVec(mElbow->mPos, elbow);
    // The forearm's pose keeps it upright, from wherever the elbow went.
    ExpectVec(mHand->mPos, CvVec3{elbow.x, elbow.y + 1, elbow.z});
  }
  // The other reading, for the first case: the turn from the arm's
  // direction (+y) onto the rest direction (+x) is a quarter turn about -z;
  // applied to +x once more it gives -y, an elbow below the shoulder.
  CvMatrix onto;
  CvMatrixIdentity(&onto);
  onto.mFlag = 0;
  const CvVec3 axis{0, 0, -1}, x{1, 0, 0};
  CvMatrixRotateAxis(&onto, 1.5707963267948966, &axis, &onto);
  const CvVec3 y{0, 1, 0};
  CvVec3 once, twice;
  CvMatrixTransformVector(&onto, &y, &once);
  ExpectVec(once, x);
  CvMatrixTransformVector(&onto, &x, &twice);
  ExpectVec(twice, CvVec3{0, -1, 0});
}

TEST_F(Posed, SolvingAPoseOfAnotherBoneCountIsAReportedFailure) {
  CvMPose pose;
  pose.GetBoneList().Add(CvMPoseBone{});
  mBone->SolvePose(pose);
  EXPECT_EQ(gGlobals.mErrorState, 2);
  CvClearError();
}

TEST_F(Posed, ABodyShapeImposedByThePoseSetsTheLengths) {
  CvMPose pose;
  mBone->CapturePose(&pose);
  CvArray<double> ratios(3);
  for (double r : {2.0, 2.0, 2.0}) ratios.Add(r);
  pose.GetFixes().SetShapeRatios(ratios);
  pose.GetFixes().SetFlag(true);
  mBone->ApplyPose(pose);
  ASSERT_FALSE(CvFailed());
  ExpectVec(mFinger->mPos, CvVec3{0, 6, 0});
  // The skeleton's own (empty) ratios come back and the flag is cleared.
  EXPECT_FALSE(mBone->IsBodyShapeFixed());
  EXPECT_EQ(mBone->GetFixes().GetFlag(), 0);
  // Without the flag the pose's ratios are not imposed.
  pose.GetFixes().SetFlag(false);
  mBone->ApplyPose(pose);
  ExpectVec(mFinger->mPos, CvVec3{0, 3, 0});
}

TEST_F(Posed, FixBodyShapeRatiosAndTheirBackup) {
  mBone->FixBodyShape();
  ASSERT_EQ(mBone->GetFixes().mRatios.mCount, 3);
  for (double r : mBone->GetFixes().mRatios) EXPECT_DOUBLE_EQ(r, 1.0);
  Set(mFinger, CvVec3{0, 5, 0});
  mBone->BackupBodyShapeFix();
  EXPECT_DOUBLE_EQ(mBone->GetFixes().mRatios[Index(mTip)], 3.0);
  mBone->CancelBodyShapeFix();
  EXPECT_FALSE(mBone->IsBodyShapeFixed());
  mBone->RestoreBodyShapeBackup();
  ASSERT_EQ(mBone->GetFixes().mRatios.mCount, 3);
  EXPECT_DOUBLE_EQ(mBone->GetFixes().mRatios[Index(mTip)], 1.0);
}

// Two separate trees, each with its own root.
TEST_F(Skeleton, BothTreesOfASkeletonAreSolved) {
  CvMVertex* a0 = Joint(0, 0);
  CvMVertex* a1 = Joint(0, 1);
  CvMVertex* b0 = Joint(3, 0);
  CvMVertex* b1 = Joint(3, 1);
  a0->mFlags |= kCvJointRoot;
  b0->mFlags |= kCvJointRoot;
  CvMLine* a = Bone(a0, a1);
  CvMLine* b = Bone(b0, b1);
  Place();
  CvMPose pose;
  mBone->CapturePose(&pose);
  for (CvMLine* l : {a, b}) pose.GetBoneList()[Index(l)].mAngles[2] = -kCvHalfPi;
  mBone->ApplyPose(pose);
  ASSERT_FALSE(CvFailed());
  // Both bones turned the same way, away from +y.
  EXPECT_NEAR(a1->mPos.y, 0.0, 1e-9);
  EXPECT_NEAR(b1->mPos.y, 0.0, 1e-9);
  EXPECT_NEAR(std::fabs(a1->mPos.x - 0.0), 1.0, 1e-9);
  EXPECT_NEAR(std::fabs(b1->mPos.x - 3.0), 1.0, 1e-9);
  EXPECT_NEAR(a1->mPos.x, b1->mPos.x - 3.0, 1e-9);
}

TEST_F(Human, APartRowLeavesItsFlaggedBonesUnchanged) {
  CvMPose pose;
  mBone->CapturePose(&pose);
  for (CvMPoseBone& b : pose.GetBoneList()) b.mAngles[1] = 0.5;
  for (int row : {0, 1}) {
    mBone->ReleaseSkin();
    pose.GetFixes().mPartSelector = row;
    mBone->ApplyPose(pose);
    ASSERT_FALSE(CvFailed());
    for (int i = 0; i < 20; ++i) {
      const CvMBoneRecord& r = mBone->GetBones()->mItems[i];
      const CvVec3 d{r.mLine->mV1->mPos.x - r.mLine->mV0->mPos.x, r.mLine->mV1->mPos.y - r.mLine->mV0->mPos.y,
                     r.mLine->mV1->mPos.z - r.mLine->mV0->mPos.z};
      const CvVec3 rest{r.mRestEnd.x - r.mRestStart.x, r.mRestEnd.y - r.mRestStart.y, r.mRestEnd.z - r.mRestStart.z};
      const bool kept = Distance(d, rest) < 1e-9;
      EXPECT_EQ(kept, CvPartFlagTest(row, i)) << "row " << row << " bone " << i;
    }
  }
}

// ---------------------------------------------------------------------------
// Relation fixes

TEST_F(Posed, RelationFixesFromTheSelection) {
  mBone->DeselectAll();
  // One bone and one free joint: a bone relation.
  mUpper->mFlags |= kCvLineSelected;
  mShoulder->mFlags |= kCvVtxSelected;
  mElbow->mFlags |= kCvVtxSelected;
  mFinger->mFlags |= kCvVtxSelected;
  mBone->UpdateSelectionCache();
  ASSERT_EQ(mBone->FixRelativePositions(), 0);
  int vertex, bone, reference;
  CvVec3 offset;
  double weight;
  mBone->GetFixes().GetFix(0, &vertex, &bone, &reference, &offset, &weight);
  EXPECT_EQ(vertex, -1);
  EXPECT_EQ(bone, Index(mUpper));
  EXPECT_EQ(reference, mBone->IndexOfVertex(mFinger));
  EXPECT_EQ(weight, 1.0);
  // Two free joints: a joint relation; a third makes no fix.
  mBone->DeselectAll();
  mShoulder->mFlags |= kCvVtxSelected;
  mFinger->mFlags |= kCvVtxSelected;
  mBone->UpdateSelectionCache();
  ASSERT_EQ(mBone->FixRelativePositions(), 0);
  EXPECT_EQ(mBone->GetFixes().GetFixCount(), 2);
  mHand->mFlags |= kCvVtxSelected;
  mBone->UpdateSelectionCache();
  EXPECT_EQ(mBone->FixRelativePositions(), 1);
  // Cancelling with one joint of the joint relation keeps it; the bone's
  // line removes the bone relation.
  mBone->DeselectAll();
  mShoulder->mFlags |= kCvVtxSelected;
  mUpper->mFlags |= kCvLineSelected;
  mBone->UpdateSelectionCache();
  EXPECT_EQ(mBone->CancelFixesOfSelected(), 1);
  ASSERT_EQ(mBone->GetFixes().GetFixCount(), 1);
  mBone->SelectFixedVertices(1);
  EXPECT_TRUE(mShoulder->mFlags & kCvVtxSelected);
  EXPECT_TRUE(mFinger->mFlags & kCvVtxSelected);
  EXPECT_FALSE(mHand->mFlags & kCvVtxSelected);
}

class RelationWeight : public Posed, public ::testing::WithParamInterface<double> {};

// A bone relation holds the elbow bone's start where the finger puts it;
// weight 0.5 or less does nothing, 0.75 moves halfway, 1.0 all the way.
TEST_P(RelationWeight, TheWeightScalesTheCorrection) {
  const double w = GetParam();
  // The forearm's start (elbow) is to stay 1 below and 2 left of the finger.
  mBone->GetFixes().AppendEntry(Index(mLower), mBone->IndexOfVertex(mFinger), CvVec3{-2, -1, 0}, w);
  CvMPose pose;
  mBone->CapturePose(&pose);
  pose.GetFixes().SetFix(0, -1, Index(mLower), mBone->IndexOfVertex(mFinger), CvVec3{-0.5, -2, 0}, w);
  mBone->ApplyPose(pose);
  ASSERT_FALSE(CvFailed());
  // Without correction the elbow is at (0, 1) and the finger at (0, 3):
  // the wanted elbow is (-0.5, 1).
  const double f = w > 0.5 ? (w - 0.5) * 2 : 0.0;
  // The elbow swings about the shoulder towards it, keeping its length.
  EXPECT_NEAR(mElbow->mPos.x, -0.5 * f / std::sqrt(1 + 0.25 * f * f), 1e-9);
  EXPECT_NEAR(Distance(mElbow->mPos, mShoulder->mPos), 1.0, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Weights, RelationWeight, ::testing::Values(0.25, 0.5, 0.75, 1.0));

TEST_F(Posed, FixesNamingNoJointOrBoneAreDropped) {
  CvMPoseFix& fixes = mBone->GetFixes();
  fixes.AppendEntry(kCvPoseFixJointBase + 40, 0, CvVec3{0, 0, 0}, 1.0);
  fixes.AppendEntry(7, 0, CvVec3{0, 0, 0}, 1.0);
  fixes.AppendEntry(0, 99, CvVec3{0, 0, 0}, 1.0);
  fixes.AppendEntry(0, 1, CvVec3{0, 0, 0}, 1.0);
  fixes.mAnchorIndex = 12;
  CvMPose pose;
  mBone->CapturePose(&pose);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(pose.GetFixes().GetFixCount(), 1);
  EXPECT_EQ(pose.GetFixes().mAnchorIndex, -1);
  // The same from a pose that carries them.
  pose.GetFixes().AppendEntry(kCvPoseFixJointBase + 2, 31, CvVec3{0, 0, 0}, 1.0);
  mBone->ApplyPose(pose);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(mBone->GetFixes().GetFixCount(), 1);
}

TEST_F(Posed, ExportWritesARecordThatReadsBack) {
  Bend();
  animtest::TempDir dir;
  const animtest::Bytes bytes = dir.Capture([&](CvQFile& f) { mBone->ExportPose(f, true, 1, 3); });
  CvQFile in(dir.Store(bytes), CvQFile::kModeRead);
  CvMPose pose;
  ASSERT_EQ(ReadPoseFromStream(in, &pose), 0);
  EXPECT_EQ(pose.GetBoneCount(), 3);
  EXPECT_EQ(pose.GetFixes().GetFlag(), 1);
  EXPECT_EQ(pose.GetFixes().mPartSelector, 1);
  EXPECT_EQ(pose.GetFixes().GetLengthUnit(), 3);
  EXPECT_EQ(mBone->GetFixes().GetFlag(), 0);
}

TEST(PoseRecord, ABoneCountBeyondTheRecordsBytesIsDamaged) {
  animtest::Bytes b;
  animtest::AddInt(b, 3);
  animtest::AddInt(b, 3);
  animtest::AddInt(b, 0);
  animtest::AddInt(b, 100000);  // bones claimed
  for (int i = 1; i < kCvSignatureInts; ++i) animtest::AddInt(b, 0);
  for (int i = 0; i < 9; ++i) animtest::AddDouble(b, 0.0);  // one bone's worth
  animtest::TempDir dir;
  CvQFile in(dir.Store(b), CvQFile::kModeRead);
  CvMPose pose;
  EXPECT_THROW(ReadPoseFromStream(in, &pose), CvFileError);
  EXPECT_EQ(pose.GetBoneCount(), 0);
}

}  // namespace bone_pose_test
