// The centreline through a chain of bones, skin foot points, colour marks,
// body scaling, axis frames and the selection of body regions, on small
// skeletons whose values are worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMShader.h"
#include "support/MeshObjHelpers.h"
#include "support/VecExpect.h"

namespace bone_chain_test {

using testsupport::ExpectVec;

using testsupport::Colour;

// A skeleton in a group: joints J0 (0,0,0), J1 (0,1,0), J2 (1,1,0) and,
// when asked, J3 (1,2,0); bones J0-J1, J1-J2 (and J2-J3), with records
// made and the lines oriented from J0.
class Chain : public ::testing::Test {
 protected:
  // The error state outlives a single test, so it is cleared before anything is built. The bone
  // object is created with new and handed to the group at once; the fixture keeps a plain pointer
  // for access and does not delete it.
  void SetUp() override {
    CvClearError();
    CvMBoneObjInstall();
    mGroup = std::make_unique<CvMGroupObj>();
    mBone = new CvMBoneObj();
    mGroup->AddChild(mBone);
  }
  // One test below ends with a failure still pending on purpose. Clearing it here keeps it from
  // showing up in whichever test runs next.
  void TearDown() override { CvClearError(); }

  // The order matters: joints and lines, the root flag and the skin must be in place before Setup
  // sizes and orients the lists, and PrepareSkin and NumberSkinVertices work on what Setup made.
  // The ASSERT at the end leaves this helper, not the calling test, so a test carries on after a
  // failed build unless it checks for itself.
  void Build(bool third, bool withSkin = false) {
    mJ[0] = mBone->NewVertexAt(CvVec3{0, 0, 0});
    mJ[1] = mBone->NewVertexAt(CvVec3{0, 1, 0});
    mJ[2] = mBone->NewVertexAt(CvVec3{1, 1, 0});
    mL[0] = mBone->ConnectVertices(mJ[0], mJ[1]);
    mL[1] = mBone->ConnectVertices(mJ[1], mJ[2]);
    if (third) {
      mJ[3] = mBone->NewVertexAt(CvVec3{1, 2, 0});
      mL[2] = mBone->ConnectVertices(mJ[2], mJ[3]);
    }
    // Setup picks a central joint as root when none is marked. Marking J0 first fixes the
    // direction of the lines, so that parameter 0 of bone 0 lies at J0 and parameter 0 of bone 1
    // at J1, as the worked values assume.
    mJ[0]->mFlags |= kCvJointRoot;
    if (withSkin) {
      mSkin = new CvMMeshObj();
      mSkinVertex[0] = mSkin->NewVertexAt(CvVec3{0.2, 0.5, 0});
      mSkinVertex[1] = mSkin->NewVertexAt(CvVec3{0.5, 1.2, 0});
      mGroup->AddChild(mSkin);
    }
    mBone->Setup(2);
    mBone->PrepareSkin(true);
    mBone->NumberSkinVertices();
    ASSERT_FALSE(CvFailed());
    // A start range of 0 and an end range of 1 leave no stretch of the bone inside a blend, so
    // each bone begins as a straight segment. Tests that need a rounded corner set their own
    // ranges after Build.
    for (CvMBoneRecord& r : *mBone->GetBones()) {
      r.mStartRange = 0.0;
      r.mEndRange = 1.0;
    }
  }
  // The result of the lookup is dereferenced unchecked, so this may be used only for a line that
  // exists and has a record, that is after Build, and with i = 2 only after Build(true).
  CvMBoneRecord& Rec(int i) { return *mBone->FindBoneRecord(mL[i]); }
  // Bindings name a bone by its position in the record array, not by its line. Subtracting the
  // array start gives that position without assuming that records stand in the order of mL.
  int Index(int i) { return static_cast<int>(&Rec(i) - mBone->GetBones()->mItems); }

  std::unique_ptr<CvMGroupObj> mGroup;
  CvMBoneObj* mBone = nullptr;
  CvMMeshObj* mSkin = nullptr;
  // J3 and the third line stay null unless Build is asked for the third bone, and the skin
  // pointers stay null without a skin.
  CvMVertex* mJ[4] = {};
  CvMLine* mL[3] = {};
  CvMVertex* mSkinVertex[2] = {};
};

TEST(BoneColours, LineClassesCountAByteAsOnFrom129) {
  CvMMeshObj mesh;
  CvMVertex* a = mesh.NewVertexAt(CvVec3{0, 0, 0});
  CvMVertex* b = mesh.NewVertexAt(CvVec3{1, 0, 0});
  CvMLine* l = mesh.ConnectVertices(a, b);
  struct Case {
    uint8_t r, g, b;
    int matching;  // the one class of 1..8 that matches, 0 none
  };
  const Case cases[] = {
      {128, 0, 0, 0},   {129, 0, 0, 1},     {0, 0, 255, 3},   {255, 0, 255, 4}, {0, 255, 255, 6},
      {0, 255, 0, 7},   {255, 255, 0, 8},   {255, 255, 255, 0}, {0, 0, 0, 0},   {129, 128, 128, 1},
  };
  for (const Case& c : cases) {
    Colour(l, c.r, c.g, c.b);
    // Class 9 lies outside the valid classes and must match nothing. Classes 2 and 5 appear in no
    // row, so they must be false for all ten colours. A row with 0 expects no match at all, since
    // k starts at 1.
    for (int k = 1; k <= 9; ++k) {
      EXPECT_EQ(IsLineOfColour(l, k), k == c.matching) << int(c.r) << "," << int(c.g) << "," << int(c.b) << " class " << k;
    }
    EXPECT_FALSE(IsLineOfColour(l, 255));
    // The line is the only one at vertex a, so the question asked of the vertex must give the same
    // answer as the one asked of the line.
    EXPECT_EQ(HasLineOfColour(a, 1), c.matching == 1);
  }
  EXPECT_FALSE(IsGroupedLine(l));
}

TEST(BoneColours, FaceKindsFollowTheMaterialColour) {
  CvMMeshObj mesh;
  CvMShader* shader = mesh.NewShader();
  CvMVertex* a = mesh.NewVertexAt(CvVec3{0, 0, 0});
  CvMVertex* b = mesh.NewVertexAt(CvVec3{1, 0, 0});
  CvMVertex* c = mesh.NewVertexAt(CvVec3{0, 1, 0});
  CvMFace* f = mesh.NewFaceFromVertices(a, b, c, shader);
  ASSERT_NE(f, nullptr);
  // A new face carries -1, the same value that stands for no recognised colour.
  EXPECT_EQ(f->mColourKind, -1);
  const struct {
    double r, g, b;
    // Components of 0.9 count as on and 0.1 as off. The last two rows give no kind: all three on
    // is no marking colour, and a red of 0.5 is not strong enough.
    int kind;
  } cases[] = {{0.9, 0.1, 0.1, 21}, {0.1, 0.1, 0.9, 22}, {0.9, 0.1, 0.9, 23}, {0.1, 0.9, 0.9, 24},
               {0.1, 0.9, 0.1, 25}, {0.9, 0.9, 0.1, 26}, {0.9, 0.9, 0.9, -1}, {0.5, 0.1, 0.1, -1}};
  for (const auto& k : cases) {
    // The face refers to this same shader, so changing the diffuse colour in place is enough for
    // the next call to see it.
    shader->mDiffuse = CvVec3{k.r, k.g, k.b};
    EXPECT_EQ(CvMBoneObj::FaceColourKind(f), k.kind);
  }
  // A face without a material must give -1 rather than be read through a null pointer.
  f->mShader = nullptr;
  EXPECT_EQ(CvMBoneObj::FaceColourKind(f), -1);
}

TEST_F(Chain, WithoutBlendRangesTheCentrelineIsStraight) {
  Build(false);
  // Parameters outside 0 to 1 are not clamped: -0.5 and 1.5 give points on the extended line,
  // before J1 and beyond J2.
  for (double t : {-0.5, 0.0, 0.3, 1.0, 1.5}) {
    CvVec3 p;
    mBone->PointOnBoneChain(Rec(1), t, &p);
    ExpectVec(p, CvVec3{t, 1, 0});
  }
}

TEST_F(Chain, TheCornerCurveMeetsTheBoneAtTheRangeAndHalvesAtTheJoint) {
  Build(false);
  // Both ranges lie 0.25 from J1 on bones of length 1, so the two bones describe the same corner.
  // Setting only one of them would give the curve uneven ends.
  Rec(1).mStartRange = 0.25;
  Rec(0).mEndRange = 0.75;
  CvVec3 p;
  mBone->PointOnBoneChain(Rec(1), 0.25, &p);
  ExpectVec(p, CvVec3{0.25, 1, 0});
  // A = (0, 0.75), B = (0.25, 1), inner points (0, 0.9125) and (0.0875, 1):
  // the middle of the cubic is (A + 3 C1 + 3 C2 + B) / 8.
  const CvVec3 middle{0.0640625, 0.9359375, 0};
  // The inner points lie 0.65 of the way from each curve end to J1: 0.75 + 0.65 * 0.25 = 0.9125 on
  // one side and 0.25 - 0.65 * 0.25 = 0.0875 on the other. So x = (3 * 0.0875 + 0.25) / 8 =
  // 0.0640625 and y = (0.75 + 3 * 0.9125 + 3 + 1) / 8 = 0.9359375.
  mBone->PointOnBoneChain(Rec(1), 0.0, &p);
  ExpectVec(p, middle);
  // The bone before the joint rounds the same corner towards the same point.
  mBone->PointOnBoneChain(Rec(0), 1.0, &p);
  // Parameter 1 of bone 0 and parameter 0 of bone 1 are the same joint. If the two halves differed
  // here, the centreline would jump at J1.
  ExpectVec(p, middle);
  mBone->PointOnBoneChain(Rec(0), 0.75, &p);
  ExpectVec(p, CvVec3{0, 0.75, 0});
  // 0.5 lies before the end range of 0.75, so the blend has no effect and the point is on the
  // straight bone.
  mBone->PointOnBoneChain(Rec(0), 0.5, &p);
  ExpectVec(p, CvVec3{0, 0.5, 0});
  EXPECT_FALSE(CvFailed());
}

TEST_F(Chain, AStartBlendAtALoneJointIsAReportedFailure) {
  Build(false);
  // J0 has one line, so there is no neighbour to blend with, yet parameter 0.1 falls inside the
  // start range of 0.2. The call reports the failure and still writes the straight point (0, 0.1,
  // 0).
  Rec(0).mStartRange = 0.2;
  CvVec3 p;
  mBone->PointOnBoneChain(Rec(0), 0.1, &p);
  EXPECT_TRUE(CvPending());
  ExpectVec(p, CvVec3{0, 0.1, 0});
}

TEST_F(Chain, FootPointsWeighTheInfluences) {
  Build(false);
  CvMSkinBinding b{};
  CvVec3 p;
  // The binding is zero-initialised and so has no influences. The agreed answer is then parameter
  // 0.5 and the origin, with nothing divided by a weight sum of zero.
  EXPECT_DOUBLE_EQ(mBone->SkinFootPoint(&b, nullptr, &p), 0.5);
  ExpectVec(p, CvVec3{0, 0, 0});

  b.mLive.mCount = 2;
  b.mLive.mBone[0] = Index(0);
  b.mLive.mWeight[0] = 0.25;
  b.mLive.mParam[0] = 0.4;
  b.mLive.mBone[1] = Index(1);
  b.mLive.mWeight[1] = 0.75;
  b.mLive.mParam[1] = 0.8;
  // The returned parameter is that of influence 0, although influence 1 weighs more. A weighted
  // mean would be 0.25 * 0.4 + 0.75 * 0.8 = 0.7.
  EXPECT_DOUBLE_EQ(mBone->SkinFootPoint(&b, nullptr, &p), 0.4);
  // 0.25 (0, 0.4) + 0.75 (0.8, 1)
  ExpectVec(p, CvVec3{0.6, 0.85, 0});

  // Lerp towards the bone: half way from (1, 1) to the foot point.
  CvVec3 q{1, 1, 0};
  mBone->LerpTowardsBone(&b, 0.5, &q);
  ExpectVec(q, CvVec3{0.8, 0.925, 0});
}

TEST_F(Chain, ARedBonesParameterIsRemappedPastItsStartBlend) {
  Build(false);
  Colour(mL[1], 255, 0, 0);
  Rec(1).mStartRange = 0.2;
  CvMSkinBinding b{};
  b.mLive.mCount = 1;
  b.mLive.mBone[0] = Index(1);
  b.mLive.mWeight[0] = 1.0;
  b.mLive.mParam[0] = 1.0;
  CvVec3 p;
  // For a red bone the returned parameter is stretched over the part after the start blend: 1
  // stays 1, while 0.2, the end of the blend, becomes -0.5 below. The foot point still uses the
  // stored parameter, so 1 gives J2.
  EXPECT_NEAR(mBone->SkinFootPoint(&b, nullptr, &p), 1.0, 1e-12);
  ExpectVec(p, CvVec3{1, 1, 0});
  b.mLive.mParam[0] = 0.2;
  EXPECT_NEAR(mBone->SkinFootPoint(&b, nullptr, &p), -0.5, 1e-12);
  EXPECT_FALSE(CvFailed());
}

TEST_F(Chain, BodyScaleWeights) {
  Build(true);
  CvMSkinBinding b{};
  // A binding without influences takes the full scale.
  EXPECT_DOUBLE_EQ(mBone->BodyScaleWeight(&b), 1.0);
  b.mLive.mCount = 2;
  b.mLive.mBone[0] = Index(0);
  b.mLive.mBone[1] = Index(2);
  b.mLive.mWeight[0] = 0.3;
  b.mLive.mWeight[1] = 0.7;
  // Bones J0-J1 and J2-J3 share no joint.
  EXPECT_DOUBLE_EQ(mBone->BodyScaleWeight(&b), 0.0);
  // Influence 1 moves from J2-J3 to J1-J2, which meets bone J0-J1 at J1, and the weight goes from
  // 0 to 1.
  b.mLive.mBone[1] = Index(1);
  EXPECT_DOUBLE_EQ(mBone->BodyScaleWeight(&b), 1.0);
  // A red line at the end joint of the first influence's bone.
  Colour(mL[1], 200, 0, 0);
  // The result equals the weight of influence 1, whose bone is the line just coloured red. A red
  // byte of 200 is above the threshold of 129.
  EXPECT_DOUBLE_EQ(mBone->BodyScaleWeight(&b), 0.7);
}

TEST_F(Chain, ChainWalksAndNeighbours) {
  Build(true);
  EXPECT_EQ(mBone->LastBoneOfChain(mL[0]), &Rec(2));
  // The flag picks the joint: true asks at the start of the bone, false at its end. Bone 0 has
  // nothing before J0 and gives null.
  EXPECT_EQ(mBone->NeighbourBoneAtJoint(Rec(1), true), &Rec(0));
  EXPECT_EQ(mBone->NeighbourBoneAtJoint(Rec(1), false), &Rec(2));
  EXPECT_EQ(mBone->NeighbourBoneAtJoint(Rec(0), true), nullptr);
}

TEST_F(Chain, ALoopOfBonesEndsTheChainWalk) {
  mJ[0] = mBone->NewVertexAt(CvVec3{0, 0, 0});
  mJ[1] = mBone->NewVertexAt(CvVec3{1, 0, 0});
  mJ[2] = mBone->NewVertexAt(CvVec3{0, 1, 0});
  mL[0] = mBone->ConnectVertices(mJ[0], mJ[1]);
  mL[1] = mBone->ConnectVertices(mJ[1], mJ[2]);
  mL[2] = mBone->ConnectVertices(mJ[2], mJ[0]);
  mBone->Setup(1);
  mBone->PrepareSkin(true);
  ASSERT_FALSE(CvFailed());
  // The three lines close a triangle, so no bone is a natural last one. The test requires that the
  // walk ends and returns some record, and leaves open which.
  EXPECT_NE(mBone->LastBoneOfChain(mL[0]), nullptr);
}

TEST_F(Chain, AxisFrameRunsFromTheFreeEnd) {
  Build(false);
  CvVec3 s, u, v;
  // J1 has two lines: the frame starts at J2 and runs back.
  EXPECT_DOUBLE_EQ(mBone->BoneAxisFrame(Rec(1), &s, &u, &v), 1.0);
  ExpectVec(s, CvVec3{1, 1, 0});
  ExpectVec(u, CvVec3{-1, 0, 0});
  ExpectVec(v, CvVec3{0, -1, 0});
  EXPECT_DOUBLE_EQ(mBone->BoneAxisFrame(Rec(0), &s, &u, &v), 1.0);
  ExpectVec(s, CvVec3{0, 0, 0});
  ExpectVec(u, CvVec3{0, 1, 0});
  ExpectVec(v, CvVec3{-1, 0, 0});

  // Along bone 0 (h = 0.4): left is across < 0 (x > 0 here).
  CvArray<CvVec3> points(8);
  for (CvVec3 p : {CvVec3{0.3, 0.1, 0}, CvVec3{0.2, 0.45, 0}, CvVec3{-0.5, 0.9, 0}, CvVec3{-0.1, 0.38, 0}})
    points.Add(p);
  double lo, hi, left, right;
  mBone->OutlineExtentAlongBone(Rec(0), points, &lo, &hi, &left, &right);
  EXPECT_DOUBLE_EQ(lo, 0.1);
  EXPECT_DOUBLE_EQ(hi, 0.9);
  // Across values are -x here. The sides come from the points at heights 0.45 and 0.38, the
  // nearest to 0.4, giving -0.2 and 0.1. The wider values -0.3 at height 0.1 and 0.5 at height 0.9
  // count for the extent along the bone but not for the width.
  EXPECT_DOUBLE_EQ(left, -0.2);
  EXPECT_DOUBLE_EQ(right, 0.1);
  CvArray<CvVec3> oneSide(2);
  oneSide.Add(CvVec3{0.3, 0.5, 0});
  mBone->OutlineExtentAlongBone(Rec(0), oneSide, &lo, &hi, &left, &right);
  EXPECT_DOUBLE_EQ(left, -0.3);
  // No point lies on the right, so that side reads 0 instead of keeping the 0.1 of the earlier
  // call.
  EXPECT_DOUBLE_EQ(right, 0.0);
}

TEST(BoneGeometry, DisplacementIsKeptFromFoldingTheBone) {
  CvVec3 d{0.5, 0, 0};
  // The correction keeps the distance to (0, -1, 0) at 1: the displaced point is 0.5 across and
  // sqrt(0.75) along from it, and 0.25 + 0.75 = 1.
  CvMBoneObj::ClampDisplacementToBone(CvVec3{0, 0, 0}, CvVec3{0, -1, 0}, CvVec3{0, 1, 0}, &d);
  // c = 0.5, r = sqrt(1 - 0.25), D += n (r - 1)
  ExpectVec(d, CvVec3{0.5, std::sqrt(0.75) - 1.0, 0});
  CvVec3 tiny{1e-9, 0, 0};
  CvMBoneObj::ClampDisplacementToBone(CvVec3{0, 0, 0}, CvVec3{0, -1, 0}, CvVec3{0, 1, 0}, &tiny);
  // The tolerance of 0 asks for the input back exactly; a displacement this small must not pick up
  // rounding.
  ExpectVec(tiny, CvVec3{1e-9, 0, 0}, 0);
  // A bone across the direction is left alone.
  CvVec3 side{0.5, 0, 0};
  CvMBoneObj::ClampDisplacementToBone(CvVec3{0, 0, 0}, CvVec3{0, -1, 0}, CvVec3{1, 0, 0}, &side);
  ExpectVec(side, CvVec3{0.5, 0, 0}, 0);

  CvMMeshObj mesh;
  CvArray<CvMVertex*> vs(4);
  vs.Add(mesh.NewVertexAt(CvVec3{0, 0, 4}));
  vs.Add(mesh.NewVertexAt(CvVec3{2, 6, -2}));
  CvMatrix m;
  CvMatrixIdentity(&m);
  CvVec3 c;
  CvMBoneObj::BoundsCentre(vs, m, 0, &c);
  ExpectVec(c, CvVec3{1, 3, 1});
  // c still holds z = 1 from the call before, so the expected 0 shows that this mode writes z
  // itself.
  CvMBoneObj::BoundsCentre(vs, m, -1, &c);
  ExpectVec(c, CvVec3{1, 3, 0});
}

TEST_F(Chain, ScalingTheBodyMovesSkinTowardsTheFootPoint) {
  Build(false, true);
  mBone->BindSkin();
  ASSERT_FALSE(CvFailed());
  // Vertex 0 binds to bone 0 alone at (0, 0.5): scaling by 0.5 halves its
  // distance, and scaling always starts again from the rest position.
  CvMSkinBinding& b = *mBone->GetSkinBinding(mSkinVertex[0]);
  // The influences found by BindSkin are overwritten by hand, so the expected positions depend on
  // the scaling alone and not on how binding shares out weights.
  b.mLive.mCount = 1;
  b.mLive.mBone[0] = Index(0);
  b.mLive.mWeight[0] = 1.0;
  b.mLive.mParam[0] = 0.5;
  CvMSkinBinding& far = *mBone->GetSkinBinding(mSkinVertex[1]);
  far.mLive.mCount = 2;
  far.mLive.mBone[0] = Index(0);
  far.mLive.mBone[1] = Index(1);
  far.mLive.mWeight[0] = far.mLive.mWeight[1] = 0.5;
  mBone->ScaleBodyAboutBones(0.5);
  ASSERT_FALSE(CvFailed());
  ExpectVec(mSkinVertex[0]->mPos, CvVec3{0.1, 0.5, 0});
  // From the rest distance 0.2 a factor of 2 gives 0.4. Had it started from the 0.1 left by the
  // previous call, it would give 0.2.
  mBone->ScaleBodyAboutBones(2.0);
  ExpectVec(mSkinVertex[0]->mPos, CvVec3{0.4, 0.5, 0});
  // Two bones meeting at J1, no red line and no bone beginning beside
  // another at the same joint: the full scale.
  EXPECT_DOUBLE_EQ(mBone->BodyScaleWeight(&far), 1.0);
}

TEST_F(Chain, SkinRestPositionsFollowTheSkinIndex) {
  Build(false, true);
  // Vertices in list order, the newest first.
  EXPECT_DOUBLE_EQ(mSkinVertex[1]->mFaceU, 1.0);
  // mFaceU holds the skin index counted from 1, so an index of 2 leads to item 1 of the bindings,
  // as checked below.
  EXPECT_DOUBLE_EQ(mSkinVertex[0]->mFaceU, 2.0);
  ExpectVec(mBone->GetSkinRestPosition(mSkinVertex[1]), CvVec3{0.5, 1.2, 0});
  mBone->SetSkinRestPosition(mSkinVertex[1], CvVec3{7, 8, 9});
  ExpectVec(mBone->GetSkinRestPosition(mSkinVertex[1]), CvVec3{7, 8, 9});
  // With two skin vertices an index of 3 is past the end. The rest position then reads as zero and
  // the binding as null, so callers must be ready for a null binding.
  mSkinVertex[1]->mFaceU = 3.0;
  EXPECT_EQ(mBone->GetSkinBinding(mSkinVertex[0]), &mBone->GetBindings()->mItems[1]);
  ExpectVec(mBone->GetSkinRestPosition(mSkinVertex[1]), CvVec3{0, 0, 0});
  EXPECT_EQ(mBone->GetSkinBinding(mSkinVertex[1]), nullptr);
}

// Bones A, B, C in a row and a joint of three lines after C.
TEST_F(Chain, ASimpleChainStopsAtAJointOfThreeLines) {
  CvMVertex* j[6];
  for (int i = 0; i < 4; ++i) j[i] = mBone->NewVertexAt(CvVec3{0, double(i), 0});
  j[4] = mBone->NewVertexAt(CvVec3{1, 4, 0});
  j[5] = mBone->NewVertexAt(CvVec3{-1, 4, 0});
  CvMLine* a = mBone->ConnectVertices(j[0], j[1]);
  CvMLine* b = mBone->ConnectVertices(j[1], j[2]);
  CvMLine* c = mBone->ConnectVertices(j[2], j[3]);
  CvMLine* d = mBone->ConnectVertices(j[3], j[4]);
  CvMLine* e = mBone->ConnectVertices(j[3], j[5]);
  // The walk runs both ways from b. It takes a, whose far end is free, but leaves c out although c
  // meets b at a plain joint, because the far end of c is the joint of three lines. No Setup is
  // needed, as the joints and lines are enough.
  mBone->MarkSimpleChain(b);
  EXPECT_TRUE(a->mFlags & kCvLineSelected);
  EXPECT_TRUE(b->mFlags & kCvLineSelected);
  EXPECT_FALSE(c->mFlags & kCvLineSelected);
  EXPECT_FALSE(d->mFlags & kCvLineSelected);
  EXPECT_FALSE(e->mFlags & kCvLineSelected);
}

TEST_F(Chain, EditedVerticesSelectTheirBonesAndColourMarksTheirRegion) {
  Build(true, true);
  mBone->BindSkin();
  ASSERT_FALSE(CvFailed());
  Colour(mL[2], 255, 0, 255);  // magenta
  // These references point into the binding array, so the checks further down see what the
  // selection changes there.
  CvMSkinInfluences& first = mBone->GetSkinBinding(mSkinVertex[0])->mLive;
  CvMSkinInfluences& second = mBone->GetSkinBinding(mSkinVertex[1])->mLive;
  first.mCount = 1;
  first.mBone[0] = Index(0);
  // The binding is marked as kept here and its bone locked below, so that the later checks can
  // show both marks being cleared.
  first.mKept = 1;
  second.mCount = 1;
  second.mBone[0] = Index(2);
  Rec(0).mLocked = 1;

  // No vertex edited: the magenta rule alone.
  ASSERT_TRUE(mBone->SelectBonesOfEditedVertices(false));
  EXPECT_FALSE(mL[0]->mFlags & kCvLineSelected);
  EXPECT_TRUE(mL[2]->mFlags & kCvLineSelected);
  EXPECT_FALSE(mSkinVertex[0]->mFlags & kCvVtxSelected);

  // Vertex 0 edited in this operation: its bone and joints are selected,
  // its binding freed and the bone unlocked.
  mSkinVertex[0]->mUndoState = kCvMBackedUp;
  ASSERT_TRUE(mBone->SelectBonesOfEditedVertices(false));
  EXPECT_TRUE(mSkinVertex[0]->mFlags & kCvVtxSelected);
  EXPECT_TRUE(mL[0]->mFlags & kCvLineSelected);
  EXPECT_TRUE(mJ[1]->mFlags & kCvVtxSelected);
  EXPECT_EQ(first.mKept, 0);
  EXPECT_EQ(Rec(0).mLocked, 0);

  // Deselecting reaches the whole group: the lines of the skeleton and the vertices of the skin
  // both lose their marks.
  mBone->DeselectGroupMeshes();
  EXPECT_FALSE(mL[0]->mFlags & kCvLineSelected);
  EXPECT_FALSE(mSkinVertex[0]->mFlags & kCvVtxSelected);
}

TEST_F(Chain, ColourKindsOfSkinFacesSelectTheirRegion) {
  Build(false);
  auto* skin = new CvMMeshObj();
  CvMShader* red = skin->NewShader();
  red->mDiffuse = CvVec3{1, 0, 0};
  CvMShader* grey = skin->NewShader();
  grey->mDiffuse = CvVec3{0.5, 0.5, 0.5};
  // The two faces share v[1] and v[2]. Only v[0] belongs to the red face alone and v[3] to the
  // grey face alone, so these two tell whether the selection kept to the red face.
  CvMVertex* v[4] = {skin->NewVertexAt(CvVec3{0, 0, 0}), skin->NewVertexAt(CvVec3{1, 0, 0}),
                     skin->NewVertexAt(CvVec3{0, 1, 0}), skin->NewVertexAt(CvVec3{1, 1, 0})};
  CvMFace* f0 = skin->NewFaceFromVertices(v[0], v[1], v[2], red);
  CvMFace* f1 = skin->NewFaceFromVertices(v[1], v[3], v[2], grey);
  ASSERT_TRUE(f0 != nullptr && f1 != nullptr);
  mGroup->AddChild(skin);
  // This fills the kind stored in each face from its material; until then the faces hold -1.
  mBone->SetFaceColourKinds();
  EXPECT_EQ(f0->mColourKind, 21);
  EXPECT_EQ(f1->mColourKind, -1);
  EXPECT_TRUE(CvMBoneObj::IsKind(f0, 21));
  mBone->SelectFacesOfKind(21);
  EXPECT_TRUE(v[0]->mFlags & kCvVtxSelected);
  EXPECT_FALSE(v[3]->mFlags & kCvVtxSelected);
}

}  // namespace bone_chain_test
