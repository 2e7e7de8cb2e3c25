// Binding a skin to bones: setting up the lists, influences and weights,
// the three binding modes on a cylinder, release, selective binding and locks.
#include <gtest/gtest.h>

#include <set>

#include "core/CvKeys.h"
#include "support/HeldKeys.h"
#include "tests/anim/BoneObjTestSupport.h"

namespace bone_obj_bind_test {

using namespace bonetest;

// ---------------------------------------------------------------------------
// Lists and setup

TEST_F(Arm, SetupSizesTheListsAndOrientsFromTheRoot) {
  Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}, {0.05, 1.1, 0}});
  int lines = 0, skin = 0;
  mBone->CountSkinVertices(&lines, &skin);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(skin, 3);
  mBone->Setup(1);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(mBone->GetBones()->mCount, 2);
  EXPECT_EQ(mBone->GetBindings()->mCount, 3);
  EXPECT_EQ(mBone->GetRestPositions()->mCount, 3);
  for (CvMVertex* j : {mShoulder, mElbow, mHand}) EXPECT_TRUE(j->mFlags & kCvJointTight);
  // The elbow is the central joint: both bones run away from it.
  EXPECT_TRUE(mElbow->mFlags & kCvJointRoot);
  EXPECT_EQ(mUpper->mV0, mElbow);
  EXPECT_EQ(mLower->mV0, mElbow);
  const CvMBoneRecord& r = mBone->GetBones()->mItems[0];
  EXPECT_EQ(r.mRadius, 1.0);
  EXPECT_EQ(r.mEndRange, 1.0);
  EXPECT_EQ(r.mLine, nullptr);
}

TEST_F(Arm, ModeTwoKeepsTheJointsOwnTightness) {
  mBone->Setup(2);
  for (CvMVertex* j : {mShoulder, mElbow, mHand}) EXPECT_FALSE(j->mFlags & kCvJointTight);
}

TEST_F(Body, ABoneObjectAloneHasNoSkin) {
  Bone(Joint(0, 0), Joint(0, 1));
  mBone->Setup(1);
  mBone->PrepareSkin(true);
  mBone->BindSkin();
  mBone->Deform(1);
  mBone->RefreshSkin();
  mBone->ReleaseSkin();
  EXPECT_FALSE(CvFailed());
  EXPECT_EQ(mBone->GetBindings()->mCount, 0);
}

TEST_F(Body, FindBoneObjectSearchesGroupsDepthFirst) {
  auto outer = std::make_unique<CvMGroupObj>();
  auto* plain = new CvMMeshObj();
  outer->AddChild(plain);
  EXPECT_EQ(FindBoneObject(outer.get()), nullptr);
  outer->AddChild(mGroup.release());
  EXPECT_EQ(FindBoneObject(outer.get()), mBone);
  mGroup.reset(static_cast<CvMGroupObj*>(outer.release()));
}

// ---------------------------------------------------------------------------
// Influences

class TwoBones : public Body {
 protected:
  void SetUp() override {
    Body::SetUp();
    // Two separate upright bones of length 10, 3 apart, radius 1.
    mA = Bone(Joint(0, 0), Joint(0, 10));
    mB = Bone(Joint(3, 0), Joint(3, 10));
    mBone->Setup(1);
    mBone->PrepareSkin(false);
    ASSERT_FALSE(CvFailed());
  }
  CvMSkinInfluences Find(const CvVec3& p, int kind = 0) {
    CvMSkinBinding b{};
    mBone->FindInfluences(p, &b, kind);
    return b.mLive;
  }
  CvMLine *mA, *mB;
};

TEST_F(TwoBones, WeightsFollowTheSpreadOfTheNormalisedShares) {
  // Shares 0.6 and 0.4 (keys x^2 and (3-x)^2 in the ratio 2:3) leave
  // 0.4 and 0.2: two thirds and one third.
  const double x = 3.0 / (1.0 + std::sqrt(1.5));
  const CvMSkinInfluences in = Find({x, 5, 0});
  ASSERT_EQ(in.mCount, 2);
  EXPECT_EQ(in.mBone[0], Index(mA));
  EXPECT_EQ(in.mBone[1], Index(mB));
  EXPECT_NEAR(in.mWeight[0], 2.0 / 3.0, 1e-9);
  EXPECT_NEAR(in.mWeight[1], 1.0 / 3.0, 1e-9);
  EXPECT_NEAR(in.mParam[0], 0.5, 1e-12);
}

TEST_F(TwoBones, ASmallShareIsDroppedAndTheRestWeighsOne) {
  // Keys 0.25 and 6.25: shares 0.96 and 0.04.
  const CvMSkinInfluences in = Find({0.5, 2, 0});
  ASSERT_EQ(in.mCount, 1);
  EXPECT_EQ(in.mBone[0], Index(mA));
  EXPECT_DOUBLE_EQ(in.mWeight[0], 1.0);
  EXPECT_NEAR(in.mParam[0], 0.2, 1e-12);
}

TEST_F(TwoBones, APointOnABoneBelongsToItAlone) {
  const CvMSkinInfluences in = Find({3, 4, 0});
  ASSERT_EQ(in.mCount, 1);
  EXPECT_EQ(in.mBone[0], Index(mB));
  EXPECT_EQ(in.mWeight[0], 1.0);
  EXPECT_FALSE(CvFailed());
}

TEST_F(TwoBones, KindsChooseTheBonesConsidered) {
  mBone->FindBoneRecord(mA)->mLocked = 1;
  mB->mFlags |= kCvLineSelected;
  struct Case {
    int kind;
    int count;
    CvMLine* first;
  };
  const Case cases[] = {
      {0, 1, nullptr},  // locked A is ignored: only B
      {1, 1, nullptr},  // B is selected
      {2, 1, nullptr},  // unlocked and selected: B
      {3, 1, nullptr},  // selected: B
  };
  for (const Case& c : cases) {
    const CvMSkinInfluences in = Find({0.2, 5, 0}, c.kind);
    ASSERT_EQ(in.mCount, c.count) << c.kind;
    EXPECT_EQ(in.mBone[0], Index(mB)) << c.kind;
  }
  // Kind 1 also takes a bone through a selected joint, locks or not.
  mA->mV1->mFlags |= kCvVtxSelected;
  EXPECT_EQ(Find({0.2, 5, 0}, 1).mBone[0], Index(mA));
  EXPECT_EQ(Find({0.2, 5, 0}, 2).mBone[0], Index(mB));
}

TEST_F(Arm, BonesAtASimpleJointPruneEachOther) {
  Place(1);
  const int upper = Index(mUpper), lower = Index(mLower);
  EXPECT_TRUE(mBone->BonesAdjacent(upper, 0, lower, 0));
  CvMSkinBinding b{};
  // Near the elbow, closer to the lower bone.
  mBone->FindInfluences({0.05, 1.1, 0}, &b, 0);
  ASSERT_EQ(b.mLive.mCount, 1);
  EXPECT_EQ(b.mLive.mBone[0], lower);
  EXPECT_NEAR(b.mLive.mParam[0], 0.1, 1e-12);
}

TEST_F(Body, BonesAtABranchJointBothInfluence) {
  CvMVertex* hip = Joint(0, 0);
  CvMVertex* j = Joint(0, 1);
  CvMLine* spine = Bone(hip, j);
  CvMLine* left = Bone(j, Joint(-1, 2));
  CvMLine* right = Bone(j, Joint(1, 2));
  CvMLine* far = Bone(Joint(1, 2.2), Joint(1, 4));
  (void)far;
  mBone->Setup(1);
  mBone->PrepareSkin(true);
  EXPECT_FALSE(mBone->BonesAdjacent(Index(left), 0, Index(right), 0));
  EXPECT_FALSE(mBone->BonesAdjacent(Index(spine), 0, Index(left), 0));
  CvMSkinBinding b{};
  mBone->FindInfluences({0, 1.3, 0}, &b, 0);
  EXPECT_GE(b.mLive.mCount, 2);
}

TEST_F(Body, ABoneOneLineAwayIsPrunedTwoLinesAwayIsNot) {
  // a - link - b - link2 - c in a chain of separate lines.
  CvMVertex* p0 = Joint(0, 0);
  CvMVertex* p1 = Joint(0, 1);
  CvMVertex* p2 = Joint(0, 2);
  CvMVertex* p3 = Joint(0, 3);
  CvMVertex* p4 = Joint(0, 4);
  CvMVertex* p5 = Joint(0, 5);
  CvMLine* a = Bone(p0, p1);
  CvMLine* link = Bone(p1, p2);
  CvMLine* b = Bone(p2, p3);
  CvMLine* link2 = Bone(p3, p4);
  CvMLine* c = Bone(p4, p5);
  (void)link;
  (void)link2;
  mBone->Setup(1);
  mBone->PrepareSkin(true);
  EXPECT_TRUE(mBone->BonesAdjacent(Index(a), 0, Index(b), 0));
  EXPECT_FALSE(mBone->BonesAdjacent(Index(a), 0, Index(c), 0));
}

// ---------------------------------------------------------------------------
// Binding modes on a cylinder

class CylinderBody : public Arm {
 protected:
  void SetUp() override {
    Arm::SetUp();
    mSkin = new CvMMeshObj();
    mSkin->MakeCylinder(CvVec3{-0.2, 0, -0.2}, CvVec3{0.2, 2, 0.2}, false, 8);
    mGroup->AddChild(mSkin);
    ASSERT_FALSE(CvFailed());
  }
  CvMMeshObj* mSkin;
};

TEST_F(CylinderBody, EveryModeBindsEveryVertex) {
  for (int mode : {0, 1, 2}) {
    CvClearError();
    Place(mode);
    const CvArray<CvMSkinBinding>& b = *mBone->GetBindings();
    ASSERT_EQ(b.mCount, mSkin->GetVertexList()->CountElements());
    int bone0 = b.mItems[0].mLive.mBone[0];
    for (const CvMSkinBinding& s : b) {
      ASSERT_GE(s.mLive.mCount, 1) << mode;
      double sum = 0;
      for (int j = 0; j < s.mLive.mCount; ++j) sum += s.mLive.mWeight[j];
      EXPECT_NEAR(sum, 1.0, 1e-12);
      if (mode == 0) {
        // Rigid: one bone for the whole object, weight 1.
        EXPECT_EQ(s.mLive.mCount, 1);
        EXPECT_EQ(s.mLive.mBone[0], bone0);
      }
    }
  }
}

TEST_F(CylinderBody, BlendRangesPerMode) {
  struct Case {
    int mode;
    double lowerStart;  // the bone leaving the elbow
  };
  // Tight joints use the radii (0.3 / 1); mode 0 has none at simple joints;
  // mode 2 blends untight simple joints over half of each bone.
  for (const Case& c : {Case{0, 0.0}, Case{1, 0.3}, Case{2, 0.5}}) {
    // Mode 2 keeps whatever tightness the joints have: start untight.
    for (CvMVertex* j : {mShoulder, mElbow, mHand}) j->mFlags &= ~kCvJointTight;
    Place(c.mode);
    mBone->ComputeBlendRanges();
    EXPECT_NEAR(mBone->FindBoneRecord(mLower)->mStartRange, c.lowerStart, 1e-12) << c.mode;
    EXPECT_NEAR(mBone->FindBoneRecord(mUpper)->mStartRange, c.lowerStart, 1e-12) << c.mode;
  }
}

TEST_F(Arm, TightJointTakesTheSmallerRadius) {
  // Shoulder-elbow-hand as a chain from the shoulder.
  mShoulder->mFlags |= kCvJointRoot;
  mBone->Setup(1);
  mBone->PrepareSkin(false);
  mBone->FindBoneRecord(mUpper)->mRadius = 0.1;
  mBone->FindBoneRecord(mLower)->mRadius = 0.2;
  mBone->ComputeBlendRanges();
  EXPECT_NEAR(mBone->FindBoneRecord(mLower)->mStartRange, 0.1, 1e-12);
  EXPECT_NEAR(mBone->FindBoneRecord(mUpper)->mEndRange, 0.9, 1e-12);
  // Chain ends have no neighbour: no ranges.
  EXPECT_EQ(mBone->FindBoneRecord(mUpper)->mStartRange, 0.0);
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mEndRange, 1.0);
}

// ---------------------------------------------------------------------------
// Release, selective binding, locks

TEST_F(Arm, ReleaseReturnsJointsAndSkinToRest) {
  CvMMeshObj* skin = Skin({{0.1, 1.5, 0}});
  Place(1);
  Move(mHand, {1, 1, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  mBone->ReleaseSkin();
  ASSERT_FALSE(CvFailed());
  ExpectVec(mHand->mPos, {0, 2, 0});
  ExpectVec(Vertices(skin)[0]->mPos, {0.1, 1.5, 0});
  EXPECT_TRUE(mBone->AllBonesRest());
}

TEST_F(Arm, SelectiveBindingKeepsAndLocks) {
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  auto v = Vertices(skin);
  v[0]->mFlags |= kCvVtxSelected;
  mLower->mFlags |= kCvLineSelected;
  mBone->BindToSelectedBones(1, false);
  ASSERT_FALSE(CvFailed());
  const CvMSkinBinding& b0 = mBone->GetBindings()->mItems[0];
  EXPECT_EQ(b0.mLive.mKept, 1);
  EXPECT_EQ(b0.mLive.mBone[0], Index(mLower));
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mLocked, 1);
  // The upper bone meets a locked one.
  EXPECT_TRUE(mBone->IsBoneLocked(mBone->FindBoneRecord(mUpper)));
  // A full re-bind leaves the kept binding alone.
  mBone->BindSkinWeighted(0);
  EXPECT_EQ(mBone->GetBindings()->mItems[0].mLive.mBone[0], Index(mLower));
  // Validating with the bone selected unlocks it and releases the binding.
  mBone->ValidateBindings();
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mLocked, 0);
  EXPECT_EQ(mBone->GetBindings()->mItems[0].mLive.mKept, 0);
}

// A skin point beside the upper bone, the elbow and the lower bone
// selected: the upper bone counts through its selected joint unless only
// selected lines count. The flag decides; Shift is held the other way
// round and must not matter.
TEST_F(Arm, SelectiveBindingWithLinesOnlyLeavesBonesAtASelectedJointOut) {
  struct Case {
    bool linesOnly;
    bool upper;  // the bone taking the point: the upper one, else the lower
  } cases[] = {{false, true}, {true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linesOnly ? "selected lines only" : "selected lines and joints");
    SetUp();
    CvMMeshObj* skin = Skin({{0.1, 0.5, 0}});
    Place(1);
    Vertices(skin)[0]->mFlags |= kCvVtxSelected;
    mElbow->mFlags |= kCvVtxSelected;
    mLower->mFlags |= kCvLineSelected;
    testsupport::HeldKeys keys(c.linesOnly ? std::set<short>{} : std::set<short>{VK_SHIFT});
    mBone->BindToSelectedBones(1, c.linesOnly);
    ASSERT_FALSE(CvFailed());
    const CvMSkinBinding& b = mBone->GetBindings()->mItems[0];
    EXPECT_EQ(b.mLive.mKept, 1);
    EXPECT_EQ(b.mLive.mBone[0], Index(c.upper ? mUpper : mLower));
    TearDown();
  }
}

TEST_F(Arm, UndoTakesASelectiveBindingBack) {
  mShoulder->mFlags |= kCvJointRoot;
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  Commit();
  Vertices(skin)[0]->mFlags |= kCvVtxSelected;
  mLower->mFlags |= kCvLineSelected;
  mBone->BindToSelectedBones(1, false);
  ASSERT_FALSE(CvFailed());
  ASSERT_EQ(mBone->GetBindings()->mItems[0].mLive.mBone[0], Index(mLower));
  Undo();
  const CvMSkinBinding& b = mBone->GetBindings()->mItems[0];
  EXPECT_EQ(b.mLive.mKept, 0);
  EXPECT_EQ(b.mLive.mBone[0], Index(mUpper));
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mLocked, 0);
  // Redo brings it again.
  mBone->ExchangeUndo(true);
  EXPECT_EQ(mBone->GetBindings()->mItems[0].mLive.mKept, 1);
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mLocked, 1);
}

TEST_F(Arm, RedBindingColoursOneBoneAtAJoint) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  mUpper->mColor[0] = 255;
  mLower->mFlags |= kCvLineSelected;
  mBone->BindToSelectedBones(3, false);
  EXPECT_TRUE(CvMBoneObj::IsRedBone(mLower));
  EXPECT_FALSE(CvMBoneObj::IsRedBone(mUpper));
}

TEST_F(Arm, ModeZeroRefusesSelectiveBinding) {
  Skin({{0.1, 0.5, 0}});
  Place(0);
  mLower->mFlags |= kCvLineSelected;
  mBone->BindToSelectedBones(1, false);
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mLocked, 0);
}

}  // namespace bone_obj_bind_test
