// Poses on the bone object: the skeleton signature and the human test, the
// two-bone chain drag (reach limits, bend directions, bones below), and the
// joint helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMGroupObj.h"

namespace {

void ExpectVec(const CvVec3& a, const CvVec3& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

double Dist(const CvVec3& a, const CvVec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

class Skeleton : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvInitPartFlagTable();
    CvMBoneObjInstall();
    mGroup = std::make_unique<CvMGroupObj>();
    mBone = new CvMBoneObj();
    mGroup->AddChild(mBone);
  }
  void TearDown() override { CvClearError(); }

  CvMVertex* Joint(double x, double y, double z = 0) { return mBone->NewVertexAt(CvVec3{x, y, z}); }
  CvMLine* Bone(CvMVertex* a, CvMVertex* b) { return mBone->ConnectVertices(a, b); }
  int Index(CvMLine* line) {
    CvMBoneRecord* r = mBone->FindBoneRecord(line);
    return r == nullptr ? -1 : static_cast<int>(r - mBone->GetBones()->mItems);
  }
  void Place() {
    mBone->Setup(1);
    mBone->PrepareSkin(true);
    ASSERT_FALSE(CvFailed());
  }

  std::unique_ptr<CvMGroupObj> mGroup;
  CvMBoneObj* mBone = nullptr;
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
  EXPECT_NEAR(Dist(mEnd->mPos, mRoot->mPos), 1.0, 1e-9);
  EXPECT_NEAR(Dist(mMid->mPos, mRoot->mPos), 2.0, 1e-9);
  EXPECT_NEAR(Dist(mEnd->mPos, mMid->mPos), 1.0, 1e-9);
  // Towards the diagonal, since the target sat on the root.
  const double k = 1.0 / std::sqrt(3.0);
  ExpectVec(mEnd->mPos, CvVec3{k, k, k});
}

TEST_F(ChainDrag, InsideReachBothBonesKeepTheirLengthsAndTheEndMeetsTheTarget) {
  Build({0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 0, 0});
  ASSERT_TRUE(mBone->DragPose(mDragged, CvVec3{-0.5, 0.2, 0.3}));
  ExpectVec(mEnd->mPos, CvVec3{1.5, 0.2, 0.3});
  EXPECT_NEAR(Dist(mMid->mPos, mRoot->mPos), std::sqrt(2.0), 1e-9);
  EXPECT_NEAR(Dist(mEnd->mPos, mMid->mPos), std::sqrt(2.0), 1e-9);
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
  EXPECT_NEAR(Dist(mMid->mPos, mRoot->mPos), 1.0, 1e-9) << r.name;
  EXPECT_NEAR(Dist(mEnd->mPos, mMid->mPos), 1.0, 1e-9) << r.name;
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
  EXPECT_NEAR(Dist(mMid->mPos, mRoot->mPos), 1.0, 1e-9);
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

}  // namespace
