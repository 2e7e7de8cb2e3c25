// Bending a bound skin: moves by hand, sub-steps, stretching, rest and
// repeats; chains, radii and rest poses of the skeleton.
#include <gtest/gtest.h>

#include "tests/anim/BoneObjTestSupport.h"

namespace bone_obj_deform_test {

using namespace bonetest;

// ---------------------------------------------------------------------------
// Bending

TEST_F(Arm, BendingMovesTheSkinByHand) {
  mShoulder->mFlags |= kCvJointRoot;
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}, {0.05, 1.1, 0}});
  Place(1);
  Commit();
  const auto v = Vertices(skin);
  // The hand swings 90 degrees about the elbow towards +x.
  Move(mHand, {1, 1, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  ASSERT_FALSE(CvFailed());
  // The upper bone stays: its vertex stays.
  ExpectVec(v[0]->mPos, {0.1, 0.5, 0});
  // Rigidly with the lower bone: (0.1, 0.5) from the elbow turns to
  // (0.5, -0.1).
  ExpectVec(v[1]->mPos, {0.5, 0.9, 0});
  // In the blend range next to the elbow (parameter 0.1 of the lower bone,
  // start range 0.3: sub-step 3). The joint's curve now runs from (0, 0.7)
  // through (0.077, 0.923) at its middle to (0.3, 1); the sub-step carries
  // the vertex's offset (0.05, 0) turned by about two thirds of the bend.
  // Worked by hand: near (0.155, 0.918), inside the corner, not at the
  // rigid result (0.1, 0.95).
  const CvVec3 p = v[2]->mPos;
  EXPECT_NEAR(p.x, 0.155, 0.01);
  EXPECT_NEAR(p.y, 0.918, 0.01);
  EXPECT_NEAR(p.z, 0.0, 1e-12);
  // Undo brings joints, transforms, bound flag and skin back.
  const CvMatrix bent = mBone->FindBoneRecord(mLower)->mCurrent;
  CvMatrix id;
  CvMatrixIdentity(&id);
  EXPECT_FALSE(CvMatrixEqual(&bent, &id));
  Undo();
  const auto w = Vertices(skin);
  ExpectVec(w[1]->mPos, {0.1, 1.5, 0});
  ExpectVec(w[2]->mPos, {0.05, 1.1, 0});
  CvMVertex* hand = nullptr;
  for (CvMVertex* j : *mBone->GetVertexList()) {
    if (j->mPos.y > 1.5) hand = j;
  }
  ASSERT_NE(hand, nullptr);
  ExpectVec(hand->mPos, {0, 2, 0});
  EXPECT_TRUE(CvMatrixEqual(&mBone->FindBoneRecord(mBone->GetBones()->mItems[0].mLine)->mCurrent, &id));
  EXPECT_TRUE(mBone->IsBound());
}

TEST_F(Arm, MovingTheWholeSkeletonCarriesEveryVertexAlong) {
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}, {0.05, 1.1, 0}, {0.0, 0.95, 0.1}});
  Place(2);
  Commit();
  const CvVec3 t{1, 2, 3};
  mBone->BeginEdit();
  for (CvMVertex* j : *mBone->GetVertexList()) {
    j->SaveUndoCopy();
    j->SetPosition({j->mPos.x + t.x, j->mPos.y + t.y, j->mPos.z + t.z});
  }
  mBone->Deform(1);
  mBone->RefreshSkin();
  ASSERT_FALSE(CvFailed());
  const std::vector<CvVec3> rest = {{0.1, 0.5, 0}, {0.1, 1.5, 0}, {0.05, 1.1, 0}, {0.0, 0.95, 0.1}};
  const auto v = Vertices(skin);
  for (size_t i = 0; i < v.size(); ++i) {
    ExpectVec(v[i]->mPos, {rest[i].x + 1, rest[i].y + 2, rest[i].z + 3}, 1e-9);
  }
}

TEST_F(Arm, SubStepsArePickedByParameter) {
  Skin({{0.1, 0.5, 0}});
  Place(2);
  CvMBoneRecord& r = *mBone->FindBoneRecord(mLower);
  r.mStartRange = 0.5;
  r.mEndRange = 0.5;
  r.mCurrent = Translation(100, 0, 0);
  for (int k = 0; k < kCvBoneSubSteps; ++k) {
    r.mStartSteps[k] = Translation(k, 0, 0);
    r.mEndSteps[k] = Translation(10 + k, 0, 0);
  }
  struct Case {
    double t;
    double x;
  };
  const Case cases[] = {{0.25, 4}, {0.49, 9}, {0.5, 100}, {0.0, 0}, {0.75, 14}, {1.0, 19}};
  for (const Case& c : cases) {
    CvMSkinBinding b{};
    b.mLive.mCount = 1;
    b.mLive.mBone[0] = Index(mLower);
    b.mLive.mWeight[0] = 1.0;
    b.mLive.mParam[0] = c.t;
    CvVec3 p{0, 0, 0};
    mBone->SkinTransform(&b, &p);
    EXPECT_DOUBLE_EQ(p.x, c.x) << c.t;
  }
  // Without ranges the current transform applies everywhere.
  r.mStartRange = 0.0;
  r.mEndRange = 1.0;
  for (double t : {0.0, 0.3, 1.0}) {
    CvMSkinBinding b{};
    b.mLive.mCount = 1;
    b.mLive.mBone[0] = Index(mLower);
    b.mLive.mWeight[0] = 1.0;
    b.mLive.mParam[0] = t;
    CvVec3 p{0, 0, 0};
    mBone->SkinTransform(&b, &p);
    EXPECT_DOUBLE_EQ(p.x, 100) << t;
  }
}

TEST_F(Body, StretchingAlongTheBoneOrUniformlyForARedBone) {
  CvMVertex* a = Joint(0, 0);
  CvMVertex* b = Joint(0, 1);
  CvMLine* l = Bone(a, b);
  CvMMeshObj* skin = Skin({{0.2, 0.5, 0}});
  Place(1);
  Commit();
  Move(b, {0, 2, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  // Along the bone only.
  ExpectVec(Vertices(skin)[0]->mPos, {0.2, 1.0, 0});
  Undo();
  Commit();
  l->mColor[0] = 255;
  Move(b, {0, 2, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  ExpectVec(Vertices(skin)[0]->mPos, {0.4, 1.0, 0});
  EXPECT_DOUBLE_EQ(mBone->GetRedBoneStretch(), 2.0);
}

TEST_F(Arm, DeformingAtRestGivesIdentitiesAndRepeats) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  mBone->Deform(1);
  CvMatrix id;
  CvMatrixIdentity(&id);
  for (const CvMBoneRecord& r : *mBone->GetBones()) EXPECT_TRUE(CvMatrixEqual(&r.mCurrent, &id));
  Move(mHand, {0.5, 1.5, 0.2});
  mBone->Deform(1);
  const CvMatrix first = mBone->FindBoneRecord(mLower)->mCurrent;
  mBone->Deform(1);
  EXPECT_TRUE(CvMatrixEqual(&first, &mBone->FindBoneRecord(mLower)->mCurrent));
  // Both bones changed: the lower moved, the upper meets it.
  for (const CvMBoneRecord& r : *mBone->GetBones()) EXPECT_EQ(r.mChanged, 1);
}

// A hand moved away and back between two undo points: the bones are at
// rest again and the skin stands where it stood, to the bit (also in the
// blend ranges next to the elbow).
TEST_F(Arm, AJointMovedAwayAndBackGivesTheSkinBackToTheBit) {
  mShoulder->mFlags |= kCvJointRoot;
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}, {0.05, 1.1, 0}, {-0.03, 0.93, 0.07}, {0.02, 1.93, -0.1}});
  Place(1);
  Commit();
  std::vector<CvVec3> was;
  for (CvMVertex* v : Vertices(skin)) was.push_back(v->mPos);
  for (const CvVec3& to : {CvVec3{1, 1, 0}, CvVec3{0.3, 1.7, 0.4}, CvVec3{0, 2, 0}}) {
    Move(mHand, to);
    mBone->Deform(1);
    mBone->RefreshSkin();
    ASSERT_FALSE(CvFailed());
  }
  CvMatrix id;
  CvMatrixIdentity(&id);
  for (const CvMBoneRecord& r : *mBone->GetBones()) {
    for (int k = 0; k < 16; ++k) EXPECT_EQ(r.mCurrent.m[k], id.m[k]) << k;
  }
  const auto v = Vertices(skin);
  for (size_t i = 0; i < v.size(); ++i) {
    EXPECT_EQ(v[i]->mPos.x, was[i].x) << i;
    EXPECT_EQ(v[i]->mPos.y, was[i].y) << i;
    EXPECT_EQ(v[i]->mPos.z, was[i].z) << i;
  }
}

TEST_F(Body, AZeroLengthBoneIsNotScaled) {
  CvMatrix id, out;
  CvMatrixIdentity(&id);
  id.mFlag = 0;
  mBone->BoneFrame(1, {1, 1, 1}, {1, 1, 1}, {2, 1, 1}, {5, 1, 1}, 0, id, &out);
  CvVec3 p;
  const CvVec3 x{1, 2, 1};
  CvMatrixTransformPoint(&out, &x, &p);
  ExpectVec(p, {2, 2, 1});
}

// ---------------------------------------------------------------------------
// Chains, radii, rest poses

TEST_F(Body, ChainsRunAwayFromTheRoot) {
  CvMVertex* p[5];
  for (int i = 0; i < 5; ++i) p[i] = Joint(0, i);
  CvMLine* l[4];
  for (int i = 0; i < 4; ++i) l[i] = Bone(p[i], p[i + 1]);
  CvMVertex* side = Joint(1, 2);
  CvMLine* branch = Bone(p[2], side);
  p[0]->mFlags |= kCvJointRoot;
  mBone->Setup(1);
  const CvVec3 parent = mBone->MarkBonesBelow(l[1]);
  ExpectVec(parent, p[1]->mPos);
  for (CvMLine* s : {l[1], l[2], l[3], branch}) EXPECT_TRUE(s->mFlags & kCvLineSelected);
  EXPECT_FALSE(l[0]->mFlags & kCvLineSelected);
  EXPECT_FALSE(p[0]->mFlags & kCvVtxSelected);
  CvArray<CvMLine*> below(8);
  mBone->CollectBonesBelow(l[2], &below);
  EXPECT_EQ(below.mCount, 2);
  EXPECT_EQ(CvMBoneObj::ParentJoint(p[2]), p[1]);
  EXPECT_EQ(CvMBoneObj::ParentJoint(p[0]), nullptr);
  EXPECT_EQ(CvMBoneObj::ChildJoint(p[1]), p[2]);
  // One line only, even one that starts here: no child.
  EXPECT_EQ(CvMBoneObj::ChildJoint(p[0]), nullptr);
  EXPECT_EQ(CvMBoneObj::ParentJoint(nullptr), nullptr);
}

TEST_F(Body, RadiiRoundTripThroughTheLines) {
  // Four bones: lengths 3, 3, 3, 6.
  CvMLine* l[4];
  l[0] = Bone(Joint(0, 0), Joint(0, 3));
  l[1] = Bone(Joint(2, 0), Joint(2, 3));
  l[2] = Bone(Joint(4, 0), Joint(4, 3));
  l[3] = Bone(Joint(6, 0), Joint(6, 6));
  mBone->Setup(1);
  mBone->PrepareSkin(false);
  for (CvMLine* s : l) s->SetSideWord(1000);
  l[3]->SetSideWord(3000);
  mBone->RadiiFromLines();
  EXPECT_NEAR(mBone->FindBoneRecord(l[0])->mRadius, 1.0, 1e-12);
  EXPECT_NEAR(mBone->FindBoneRecord(l[3])->mRadius, 6.0, 1e-12);
  mBone->StoreRadiiInLines();
  EXPECT_EQ(l[0]->SideWord(), 1000);
  EXPECT_EQ(l[3]->SideWord(), 3000);
  // One ratio out of range: it takes a third of its length.
  l[1]->SetSideWord(0);
  mBone->FindBoneRecord(l[1])->mRadius = 9;
  mBone->RadiiFromLines();
  EXPECT_NEAR(mBone->FindBoneRecord(l[1])->mRadius, 1.0, 1e-12);
  // Two of four out of range: nothing changes.
  l[2]->SetSideWord(0);
  mBone->FindBoneRecord(l[2])->mRadius = 9;
  mBone->RadiiFromLines();
  EXPECT_EQ(mBone->FindBoneRecord(l[2])->mRadius, 9);
}

TEST_F(Body, AZeroLengthBoneStoresRatioZero) {
  CvMLine* l = Bone(Joint(0, 0), Joint(0, 0));
  mBone->Setup(1);
  mBone->PrepareSkin(false);
  l->SetSideWord(1234);
  mBone->StoreRadiiInLines();
  EXPECT_EQ(l->SideWord(), 0);
}

TEST_F(Arm, RestTestsAndResettingAngles) {
  CvMMeshObj* skin = Skin({{0.1, 1.5, 0}});
  mShoulder->mFlags |= kCvJointRoot;
  Place(1);
  EXPECT_TRUE(mBone->AllBonesRest());
  // A twist without a change of direction is not rest.
  CvMBoneRecord& r = *mBone->FindBoneRecord(mLower);
  const CvVec3 axis{0, 1, 0};
  CvMatrix id;
  CvMatrixIdentity(&id);
  id.mFlag = 0;
  CvMatrixRotateAxis(&id, 0.5, &axis, &r.mPoseRotation);
  EXPECT_FALSE(mBone->IsBoneRest(mLower));
  r.mPoseRotation = id;
  Move(mHand, {1, 1, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  EXPECT_FALSE(mBone->IsBoneRest(mLower));
  EXPECT_TRUE(mBone->IsBoneRest(mUpper));
  // Nothing selected: the whole skeleton and the skin go back to rest.
  mBone->ResetBoneAngles();
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(mBone->AllBonesRest());
  ExpectVec(Vertices(skin)[0]->mPos, {0.1, 1.5, 0});
  // A selected bone alone: its subtree returns, keeping its start.
  Move(mElbow, {0.5, 1, 0});
  Move(mHand, {1.5, 1, 0});
  mUpper->mFlags |= kCvLineSelected;
  mBone->ResetBoneAngles();
  ExpectVec(mElbow->mPos, {0, 1, 0});
  ExpectVec(mHand->mPos, {0, 2, 0});
}

TEST_F(Arm, StoringThePoseReturnsToRest) {
  CvMMeshObj* skin = Skin({{0.1, 1.5, 0}});
  Place(1);
  Move(mHand, {1, 1, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  EXPECT_EQ(mBone->StorePose(), 1);
  const CvMPose* pose = mBone->GetStoredPose();
  ASSERT_NE(pose, nullptr);
  EXPECT_EQ(pose->GetBoneCount(), 2);
  EXPECT_EQ(pose->GetSignature()[0], 2);
  EXPECT_TRUE(mBone->AllBonesRest());
  ExpectVec(Vertices(skin)[0]->mPos, {0.1, 1.5, 0});
  CvMBoneObj empty;
  EXPECT_EQ(empty.StorePose(), 0);
}

TEST_F(Body, SignatureCountsJointsAndRootBones) {
  CvMVertex* root = Joint(0, 0);
  CvMVertex* j = Joint(0, 1);
  Bone(root, j);
  Bone(j, Joint(1, 2));
  Bone(j, Joint(-1, 2));
  root->mFlags |= kCvJointRoot;
  mBone->Setup(1);
  mBone->PrepareSkin(false);
  int s[kCvSignatureInts];
  mBone->BuildSignature(s);
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(s[1], 3);  // three chain ends
  EXPECT_EQ(s[3], 1);  // one branch joint of three lines
  EXPECT_FALSE(mBone->IsHumanSkeleton());
}

TEST_F(Body, FeatureRowsAndIndexesAreBounded) {
  mBone->SelectFeatureRow(1);
  EXPECT_EQ(mBone->GetFeatureRow(), 0);
  mBone->SetCurrentFeature(200);
  EXPECT_EQ(mBone->GetCurrentFeature(), 0);
  mBone->SetCurrentFeature(109);
  EXPECT_EQ(mBone->GetCurrentFeature(), 109);
  mBone->SetFeaturePoint({1, 2, 3});
  EXPECT_EQ(mBone->GetFeatureVertex(110), -1);
  EXPECT_EQ(mBone->GetFeatureVertex(-1), -1);
}

}  // namespace bone_obj_deform_test
