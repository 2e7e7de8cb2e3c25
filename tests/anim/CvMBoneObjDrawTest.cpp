// The overlay segments of bones, joints and envelopes, and the influence
// lines of the selected bones.
#include <gtest/gtest.h>

#include "tests/anim/BoneObjTestSupport.h"

namespace bone_obj_draw_test {

using namespace bonetest;

// ---------------------------------------------------------------------------
// Drawing

TEST_F(Arm, OverlaySegmentsOfBonesJointsAndEnvelopes) {
  Skin({{0.1, 0.5, 0}});
  mBone->Setup(1);
  mBone->PrepareSkin(true);
  mBone->BindSkin();
  mLower->mFlags |= kCvLineSelected;
  mElbow->mFlags |= kCvVtxSelected;
  CvMatrix id;
  CvMatrixIdentity(&id);
  id.mFlag = 0;
  auto count = [](const CvArray<CvOverlaySegment>& list, int kind) {
    int n = 0;
    for (const CvOverlaySegment& s : list) n += s.mKind == kind ? 1 : 0;
    return n;
  };
  CvArray<CvOverlaySegment> list(16);
  mBone->EmitSegments(list, id, nullptr);
  ASSERT_FALSE(CvFailed());
  // Unbound: a hexagonal prism per bone (six sides, twelve rim edges).
  EXPECT_EQ(count(list, kCvSegEnvelope), 2 * 18);
  EXPECT_EQ(count(list, kCvSegBone), 1);
  EXPECT_EQ(count(list, kCvSegBoneSelected), 1);
  EXPECT_EQ(count(list, kCvSegBoneMid), 2);
  EXPECT_EQ(count(list, kCvSegTwist), 0);
  EXPECT_EQ(count(list, kCvSegJointSelected), 1);
  EXPECT_EQ(count(list, kCvSegJoint) + count(list, kCvSegRootJoint), 2);
  // Envelope edges stand at the radius from the bone.
  for (const CvOverlaySegment& s : list) {
    if (s.mKind != kCvSegEnvelope) continue;
    EXPECT_NEAR(std::hypot(s.mA.x, s.mA.z), 0.3, 1e-9);
  }
  // Bound: no envelopes, a twist marker per bone (the selected one in the
  // selection kind).
  mBone->SetBound(1);
  list.mCount = 0;
  mBone->EmitSegments(list, id, nullptr);
  EXPECT_EQ(count(list, kCvSegEnvelope), 0);
  EXPECT_EQ(count(list, kCvSegTwist), 1);
  EXPECT_EQ(count(list, kCvSegBoneSelected), 2);
  // A locked bone of an unbound object has no midpoint and no envelope.
  mBone->SetBound(0);
  mBone->FindBoneRecord(mUpper)->mLocked = 1;
  list.mCount = 0;
  mBone->EmitSegments(list, id, nullptr);
  EXPECT_EQ(count(list, kCvSegBoneMid), 1);
  EXPECT_EQ(count(list, kCvSegEnvelope), 18);
}

TEST_F(Arm, InfluenceOfTheSelectedBones) {
  Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  mLower->mFlags |= kCvLineSelected;
  mBone->ComputeSelectedInfluence();
  EXPECT_EQ(mBone->GetInfluenceValue(0), 0.0);
  EXPECT_EQ(mBone->GetInfluenceValue(1), 1.0);
  EXPECT_EQ(mBone->GetInfluenceValue(2), 0.0);
}

TEST_F(Arm, InfluenceLinesAreDrawnInTheBoneSpace) {
  mShoulder->mFlags |= kCvJointRoot;
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  skin->mTransform = Translation(0, 0, 2);
  skin->InvalidateTransform();
  const auto v = Vertices(skin);
  skin->ConnectVertices(v[0], v[1]);
  Place(1);
  mLower->mFlags |= kCvLineSelected;
  CvViewFixture f;
  f.imp->Clear();
  mBone->OnChildChanged(&f.view);
  ASSERT_FALSE(CvFailed());
  std::vector<std::string> lines;
  for (const std::string& c : f.imp->mCalls) {
    if (c.rfind("SetColor", 0) == 0 || c.rfind("DrawLine", 0) == 0) lines.push_back(c);
  }
  const std::vector<std::string> expected = {"SetColor(0 0 0)", "DrawLine(0.1,0.5,2 0.1,1,2)", "SetColor(0 1 0)",
                                             "DrawLine(0.1,1,2 0.1,1.5,2)"};
  EXPECT_EQ(lines, expected);
  ASSERT_FALSE(f.imp->mCalls.empty());
  EXPECT_EQ(f.imp->mCalls.front(), "SetRenderMode(4)");
  EXPECT_EQ(f.imp->mCalls.back(), "LineWidth(1)");
}

}  // namespace bone_obj_draw_test
