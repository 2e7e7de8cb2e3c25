// Bone objects: binding in the three modes, influences and weights,
// bending with sub-steps, records, copies, undo, chains, radii, rest poses
// and the overlay segments.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObjectRec.h"
#include "core/CvPrefs.h"
#include "tests/anim/SkeletonTestSupport.h"
#include "tests/core/RecordBytes.h"
#include "tests/view/CvQViewTestSupport.h"

using namespace recordbytes;

namespace {

// The check passes when the difference is at most `tol`, so a tolerance of 0 demands equal values.
// A NaN in either vector fails it.
void ExpectVec(const CvVec3& a, const CvVec3& b, double tol = 1e-9) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// The offset sits in elements 12 to 14, so the matrix sends the origin to (x, y, z). The flag left
// by CvMatrixIdentity is cleared because the matrix is no longer an identity once the offset is
// written.
CvMatrix Translation(double x, double y, double z) {
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.mFlag = 0;
  m.m[12] = x;
  m.m[13] = y;
  m.m[14] = z;
  return m;
}

// Sets the global file version for one block and puts back the value it found, also when an
// exception or a failed assertion leaves the block early. Scopes can be nested, because each
// remembers the value that was current when it began.
struct VersionScope {
  explicit VersionScope(int v) : mSaved(gGlobals.mFileVersion) { gGlobals.mFileVersion = v; }
  ~VersionScope() { gGlobals.mFileVersion = mSaved; }
  int mSaved;
};

// A group holding a skeleton and skins. The group owns everything.
class Body : public SkeletonTest {
 protected:
  // The group takes ownership of the mesh; the returned pointer is borrowed and is valid as long
  // as the group keeps its child. Point i of the argument becomes vertex i of the list, which is
  // also the index of its binding and rest position.
  CvMMeshObj* Skin(const std::vector<CvVec3>& points) {
    auto* mesh = new CvMMeshObj();
    // New vertices go to the front of the list: add them backwards so the
    // list runs in the given order.
    for (auto it = points.rbegin(); it != points.rend(); ++it) mesh->NewVertexAt(*it);
    mGroup->AddChild(mesh);
    return mesh;
  }
  // Takes a snapshot of the vertex pointers in list order. Fetch it again after Undo, as the tests
  // do, rather than reuse an older one.
  static std::vector<CvMVertex*> Vertices(CvMMeshObj* mesh) {
    std::vector<CvMVertex*> out;
    for (CvMVertex* v : *mesh->GetVertexList()) out.push_back(v);
    return out;
  }
  // Setup, rest state with radii 0.3 x length, binding.
  void Place(int mode) {
    // The order matters: Setup sizes the lists, PrepareSkin fills in the rest state and radii, and
    // BindSkin works from both. The bound flag is set last, once bindings exist. The assertion at
    // the end leaves just this helper, so after a failure the calling test still runs on.
    mBone->Setup(mode);
    mBone->PrepareSkin(true);
    mBone->BindSkin();
    mBone->SetBound(1);
    ASSERT_FALSE(CvFailed());
  }
  // Closes the open edit on the skeleton and its skins, so that the next Undo comes back to this
  // state and no further. Children that are not bone objects are cast to meshes, so a test that
  // uses this must not put a nested group into mGroup.
  void Commit() {
    mBone->EndEdit(false);
    for (CvMObject* c : mGroup->mChildren) {
      if (!c->IsBoneObj()) static_cast<CvMMeshObj*>(c)->EndEdit(false);
    }
  }
  // Exchanges the current state with the saved one, first for the skeleton and then for the skins.
  // Both must be done, otherwise the skin would stay bent around joints that are back in place.
  // The argument false means undo; the redo case below passes true.
  void Undo() {
    mBone->ExchangeUndo(false);
    for (CvMObject* c : mGroup->mChildren) {
      if (!c->IsBoneObj()) static_cast<CvMMeshObj*>(c)->ExchangeUndo(false);
    }
  }
  // The undo copy must be taken before the position changes, or the new position would be saved as
  // the old one. The skin does not follow yet: callers run Deform for the bone transforms and then
  // RefreshSkin for the vertices.
  void Move(CvMVertex* joint, const CvVec3& p) {
    mBone->BeginEdit();
    joint->SaveUndoCopy();
    joint->SetPosition(p);
  }
};

// An upright arm: shoulder (0,0,0), elbow (0,1,0), hand (0,2,0).
class Arm : public Body {
 protected:
  // Both bones have length 1, so a parameter along a bone equals the distance from its start, and
  // the usual radius of 0.3 x length is 0.3.
  void SetUp() override {
    Body::SetUp();
    mShoulder = Joint(0, 0);
    mElbow = Joint(0, 1);
    mHand = Joint(0, 2);
    mUpper = Bone(mShoulder, mElbow);
    mLower = Bone(mElbow, mHand);
  }
  CvMVertex *mShoulder, *mElbow, *mHand;
  CvMLine *mUpper, *mLower;
};

// ---------------------------------------------------------------------------
// Lists and setup

TEST_F(Arm, SetupSizesTheListsAndOrientsFromTheRoot) {
  Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}, {0.05, 1.1, 0}});
  int lines = 0, skin = 0;
  // Counting works before Setup, when the lists do not exist yet: two lines of the skeleton and
  // three vertices of the skin child.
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
  // mUpper was built from shoulder to elbow, so Setup has swapped its ends. Code that reads mV0 as
  // the start must allow for this whenever no root joint was chosen beforehand.
  EXPECT_EQ(mUpper->mV0, mElbow);
  EXPECT_EQ(mLower->mV0, mElbow);
  // These are the values a record has before PrepareSkin: radius 1, an end range of 1, which means
  // no blending at the end, and no line attached.
  const CvMBoneRecord& r = mBone->GetBones()->mItems[0];
  EXPECT_EQ(r.mRadius, 1.0);
  EXPECT_EQ(r.mEndRange, 1.0);
  EXPECT_EQ(r.mLine, nullptr);
}

TEST_F(Arm, ModeTwoKeepsTheJointsOwnTightness) {
  mBone->Setup(2);
  // The joints were made without the flag, and this mode must not set it, unlike mode 1 in the
  // test above.
  for (CvMVertex* j : {mShoulder, mElbow, mHand}) EXPECT_FALSE(j->mFlags & kCvJointTight);
}

TEST_F(Body, ABoneObjectAloneHasNoSkin) {
  Bone(Joint(0, 0), Joint(0, 1));
  mBone->Setup(1);
  mBone->PrepareSkin(true);
  // The whole sequence of bind, deform, refresh and release must accept a skeleton without any
  // skin: the binding list is empty and no step reports an error.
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
  // The fixture's group moves into the outer one, which owns it from here on. At the end the outer
  // group takes its place in mGroup, so one owner frees everything and mBone stays valid until
  // teardown.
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
    // Passing false keeps the radius of 1 that Setup gave. With true the radii would be 0.3 x 10 =
    // 3.
    mBone->PrepareSkin(false);
    ASSERT_FALSE(CvFailed());
  }
  // Asks for the influences at a free point, so these tests need no skin. The binding starts
  // zeroed, and the kind chooses which bones are considered.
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
  // x is about 1.348, so the distances are 1.348 and 1.652 and their squares 1.818 and 2.728. The
  // nearer bone gets the larger share and is listed first. The height 5 on a bone of length 10
  // gives the parameter 0.5.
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
  // The parameter is the height over the bone length, 2 / 10. It does not depend on how many bones
  // were dropped.
  EXPECT_NEAR(in.mParam[0], 0.2, 1e-12);
}

TEST_F(TwoBones, APointOnABoneBelongsToItAlone) {
  // The point lies on B, so its distance key is 0 and a ratio of inverse keys would divide by
  // zero. The result must be exactly weight 1 for B, without an error.
  const CvMSkinInfluences in = Find({3, 4, 0});
  ASSERT_EQ(in.mCount, 1);
  EXPECT_EQ(in.mBone[0], Index(mB));
  EXPECT_EQ(in.mWeight[0], 1.0);
  EXPECT_FALSE(CvFailed());
}

TEST_F(TwoBones, KindsChooseTheBonesConsidered) {
  // A is much nearer to the test point, 0.2 against 2.8. When B is returned, it is therefore the
  // lock or the selection that decided and not the distance.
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
  // A is now eligible through its end joint and wins by distance even though it is locked. Kind 2
  // still asks for an unlocked bone, so it stays with B.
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
  // The point is 0.05 from the lower bone and about 0.112 from the upper one. Without pruning both
  // could take a share; as neighbours at a two-line joint, the nearer one keeps the vertex alone.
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
  // The point is equally far from the left and the right bone, 0.3 / sqrt(2) or about 0.212, and
  // 0.3 from the spine. Pruning at this joint would leave one side without influence and tear the
  // symmetry, so at least two bones must remain.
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
  // Between a and b lies the single line `link`, so they count as neighbours although they share
  // no joint. Between a and c lie link, b and link2, which is too far for pruning.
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
    // The cylinder is 0.4 wide and 2 high, so it encloses both bones over their full length. Its
    // vertices are owned through the group, like those of the other skins.
    mSkin->MakeCylinder(CvVec3{-0.2, 0, -0.2}, CvVec3{0.2, 2, 0.2}, false, 8);
    mGroup->AddChild(mSkin);
    ASSERT_FALSE(CvFailed());
  }
  CvMMeshObj* mSkin;
};

TEST_F(CylinderBody, EveryModeBindsEveryVertex) {
  for (int mode : {0, 1, 2}) {
    CvClearError();
    // The same skeleton is set up again for each mode, so Setup must replace the lists left by the
    // previous pass rather than add to them.
    Place(mode);
    const CvArray<CvMSkinBinding>& b = *mBone->GetBindings();
    ASSERT_EQ(b.mCount, mSkin->GetVertexList()->CountElements());
    int bone0 = b.mItems[0].mLive.mBone[0];
    for (const CvMSkinBinding& s : b) {
      ASSERT_GE(s.mLive.mCount, 1) << mode;
      double sum = 0;
      for (int j = 0; j < s.mLive.mCount; ++j) sum += s.mLive.mWeight[j];
      // The live weights must add up to 1: with a different sum, a plain translation of the
      // skeleton would move the vertex by too much or too little.
      EXPECT_NEAR(sum, 1.0, 1e-12);
      if (mode == 0) {
        // Rigid: one bone for the whole object, weight 1.
        EXPECT_EQ(s.mLive.mCount, 1);
        EXPECT_EQ(s.mLive.mBone[0], bone0);
      }
    }
  }
}

// Mode 1 marks the joints tight and mode 2 keeps that mark. Without clearing the flags in each
// pass, mode 2 would inherit them from mode 1 and blend over 0.3 instead of 0.5.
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
    // The elbow is the root here, so the upper bone starts there too. That is why its start range
    // is checked and not its end range.
    EXPECT_NEAR(mBone->FindBoneRecord(mUpper)->mStartRange, c.lowerStart, 1e-12) << c.mode;
  }
}

TEST_F(Arm, TightJointTakesTheSmallerRadius) {
  // Shoulder-elbow-hand as a chain from the shoulder.
  mShoulder->mFlags |= kCvJointRoot;
  mBone->Setup(1);
  mBone->PrepareSkin(false);
  // The radii are changed after PrepareSkin and the ranges computed afterwards, since they derive
  // from the radii. Both bones at the elbow take the smaller value, 0.1.
  mBone->FindBoneRecord(mUpper)->mRadius = 0.1;
  mBone->FindBoneRecord(mLower)->mRadius = 0.2;
  mBone->ComputeBlendRanges();
  EXPECT_NEAR(mBone->FindBoneRecord(mLower)->mStartRange, 0.1, 1e-12);
  // Ranges are fractions of the bone length, both measured from its start. Blending over the last
  // 0.1 of the bone gives 1 - 0.1 = 0.9, so a start range of 0 and an end range of 1 mean no
  // blending at all.
  EXPECT_NEAR(mBone->FindBoneRecord(mUpper)->mEndRange, 0.9, 1e-12);
  // Chain ends have no neighbour: no ranges.
  EXPECT_EQ(mBone->FindBoneRecord(mUpper)->mStartRange, 0.0);
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mEndRange, 1.0);
}

// ---------------------------------------------------------------------------
// Bending

TEST_F(Arm, BendingMovesTheSkinByHand) {
  // With the shoulder as root the upper bone ends at the elbow and the lower one starts there.
  // Left to itself, Setup would choose the elbow and turn the upper bone round.
  mShoulder->mFlags |= kCvJointRoot;
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}, {0.05, 1.1, 0}});
  Place(1);
  // Makes the bound rest pose the state that the Undo further down returns to.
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
  // The expected point was worked out roughly, so the tolerance is wide, yet it still tells the
  // blended result from the rigid one at (0.1, 0.95). The bend stays in the xy plane, so z must
  // remain 0.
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
  // The hand is looked up again by its height after the undo: of the three joints, just the hand
  // at y = 2 lies above 1.5.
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
  // The joints are shifted by the same vector, so even vertices inside the half-bone blend ranges
  // of mode 2 must move by exactly that vector. An error in a sub-step near the elbow would show
  // in the last two points.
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
  // The record is filled by hand, without Deform. Each matrix moves the origin to a different x,
  // so the x of the result names the matrix that was applied.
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
  // The position inside a range is scaled to the steps 0 to 9. For 0.25 of 0.5 that is 4.5, which
  // picks step 4; 0.49 gives 8.82 and picks 9. In the end range 0.75 also gives 4.5, so 10 + 4 =
  // 14, and 1.0 gives 10 + 9 = 19. The parameter 0.5 lies in neither range and takes the current
  // transform, 100.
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
  // The bone grows from length 1 to 2. The height of the vertex doubles from 0.5 to 1.0, and its
  // distance from the bone stays 0.2 for an ordinary bone.
  Move(b, {0, 2, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  // Along the bone only.
  ExpectVec(Vertices(skin)[0]->mPos, {0.2, 1.0, 0});
  // Undo brings the length back to 1 and Commit closes that state, so the second stretch starts
  // from the same pose as the first and its factor is again 2.
  Undo();
  Commit();
  // A first colour component of 255 makes the bone red. Its stretch factor of 2 / 1 then also
  // applies across the bone, which takes 0.2 to 0.4.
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
  // The matrix is copied by value, because the next Deform writes to the record. Equal results
  // show that a transform is computed from the rest state and does not build up on the previous
  // one.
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
  // Two detours, then the rest position. No undo is involved: a skin computed from its last
  // position would collect rounding errors on the way, while one computed from the stored rest
  // positions ends where it began.
  for (const CvVec3& to : {CvVec3{1, 1, 0}, CvVec3{0.3, 1.7, 0.4}, CvVec3{0, 2, 0}}) {
    Move(mHand, to);
    mBone->Deform(1);
    mBone->RefreshSkin();
    ASSERT_FALSE(CvFailed());
  }
  CvMatrix id;
  CvMatrixIdentity(&id);
  for (const CvMBoneRecord& r : *mBone->GetBones()) {
    // Compared without a tolerance in all 16 elements. A transform that is merely close to the
    // identity would already shift the skin in its last digits.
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
  // Rest start and rest end coincide at (1, 1, 1), so new length over rest length would be 3 / 0.
  // The frame must fall back to moving the start by (1, 0, 0), which takes (1, 2, 1) to (2, 2, 1).
  mBone->BoneFrame(1, {1, 1, 1}, {1, 1, 1}, {2, 1, 1}, {5, 1, 1}, 0, id, &out);
  CvVec3 p;
  const CvVec3 x{1, 2, 1};
  CvMatrixTransformPoint(&out, &x, &p);
  ExpectVec(p, {2, 2, 1});
}

// ---------------------------------------------------------------------------
// Release, selective binding, locks

TEST_F(Arm, ReleaseReturnsJointsAndSkinToRest) {
  CvMMeshObj* skin = Skin({{0.1, 1.5, 0}});
  Place(1);
  Move(mHand, {1, 1, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  // No undo state is used here. Joints and skin return from the stored rest data, although the
  // hand had been moved and the skin refreshed.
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
  // This vertex stands beside the upper bone at height 0.5 and was bound to it. Finding it on the
  // lower bone afterwards can come just from the selection.
  v[0]->mFlags |= kCvVtxSelected;
  mLower->mFlags |= kCvLineSelected;
  mBone->BindToSelectedBones(1);
  ASSERT_FALSE(CvFailed());
  const CvMSkinBinding& b0 = mBone->GetBindings()->mItems[0];
  // The kept mark protects this choice from later automatic binding, and the lock on the bone goes
  // with it. ValidateBindings has to take back both together.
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

TEST_F(Arm, UndoTakesASelectiveBindingBack) {
  mShoulder->mFlags |= kCvJointRoot;
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  // Without this commit the first binding would belong to the same edit, and Undo would not stop
  // at the state in which vertex 0 follows the upper bone.
  Commit();
  Vertices(skin)[0]->mFlags |= kCvVtxSelected;
  mLower->mFlags |= kCvLineSelected;
  mBone->BindToSelectedBones(1);
  ASSERT_FALSE(CvFailed());
  ASSERT_EQ(mBone->GetBindings()->mItems[0].mLive.mBone[0], Index(mLower));
  Undo();
  const CvMSkinBinding& b = mBone->GetBindings()->mItems[0];
  EXPECT_EQ(b.mLive.mKept, 0);
  EXPECT_EQ(b.mLive.mBone[0], Index(mUpper));
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mLocked, 0);
  // Redo brings it again.
  mBone->ExchangeUndo(true);
  // Exchanging the bone object alone is enough for this check, since the kept mark and the lock
  // are stored with the skeleton and not with the skin.
  EXPECT_EQ(mBone->GetBindings()->mItems[0].mLive.mKept, 1);
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mLocked, 1);
}

TEST_F(Arm, RedBindingColoursOneBoneAtAJoint) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  // The upper bone is red beforehand. Colouring its neighbour must also take the red from it, so
  // that the two bones meeting at the elbow are not both red.
  mUpper->mColor[0] = 255;
  mLower->mFlags |= kCvLineSelected;
  mBone->BindToSelectedBones(3);
  EXPECT_TRUE(CvMBoneObj::IsRedBone(mLower));
  EXPECT_FALSE(CvMBoneObj::IsRedBone(mUpper));
}

TEST_F(Arm, ModeZeroRefusesSelectiveBinding) {
  Skin({{0.1, 0.5, 0}});
  Place(0);
  mLower->mFlags |= kCvLineSelected;
  // In mode 0 one bone carries the whole skin, so a binding per vertex makes no sense. The call
  // must leave the bone unlocked.
  mBone->BindToSelectedBones(1);
  EXPECT_EQ(mBone->FindBoneRecord(mLower)->mLocked, 0);
}

// ---------------------------------------------------------------------------
// Records

class BoneRecords : public Arm {
 protected:
  // The group is numbered as a whole before it is written, and both steps run under the requested
  // version. The scope ends after the bytes have been built.
  Bytes WriteGroup(int version) {
    VersionScope v(version);
    int counter = 0;
    mGroup->AssignSaveNumbers(counter);
    return WriteBytes([&](CvQFile& f) { CvMObjectWrite(f, *mGroup); });
  }
  // A failed read comes back as a code and leaves `out` as it was, so the previous object may
  // still be there and must not be taken for the new one.
  int ReadGroup(const Bytes& bytes, int version, std::unique_ptr<CvMObject>& out) {
    VersionScope v(version);
    return ReadBytesWith(bytes, [&](CvQFile& f) { out.reset(CvMObjectCreateFromStream(f)); });
  }
  // Writes the skeleton without group and skin, so the bone part stands at the end of the bytes
  // and can be located by counting backwards.
  Bytes WriteBone() {
    VersionScope v(-5);
    int counter = 0;
    mBone->AssignSaveNumbers(counter);
    return WriteBytes([&](CvQFile& f) { CvMObjectWrite(f, *mBone); });
  }
};

TEST_F(BoneRecords, RoundTripBelowMinusFour) {
  Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  mBone->FindBoneRecord(mLower)->mLocked = 1;
  mBone->FindBoneRecord(mLower)->mTwist = 0.25;
  // One fix is added so that the count of 1 at the end proves that the fix set was stored along
  // with the bones.
  mBone->GetFixes().AddFix(1, -1, 0);
  const Bytes bytes = WriteGroup(-5);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(bytes, -5, back), 0);
  CvMBoneObj* bone = FindBoneObject(back.get());
  ASSERT_NE(bone, nullptr);
  EXPECT_TRUE(bone->IsBound());
  EXPECT_EQ(bone->GetBindingMode(), 1);
  ASSERT_EQ(bone->GetBones()->mCount, 2);
  CvMatrix id;
  CvMatrixIdentity(&id);
  for (int i = 0; i < 2; ++i) {
    const CvMBoneRecord& a = mBone->GetBones()->mItems[i];
    const CvMBoneRecord& b = bone->GetBones()->mItems[i];
    ExpectVec(a.mRestStart, b.mRestStart, 0);
    ExpectVec(a.mRestEnd, b.mRestEnd, 0);
    EXPECT_EQ(a.mRadius, b.mRadius);
    EXPECT_EQ(a.mTwist, b.mTwist);
    EXPECT_EQ(a.mLocked, b.mLocked);
    // The transform must be the identity and the changed mark set, so the object read back starts
    // from rest with its bones due for an update.
    EXPECT_TRUE(CvMatrixEqual(&b.mCurrent, &id));
    EXPECT_EQ(b.mChanged, 1);
    ASSERT_NE(b.mLine, nullptr);
    ExpectVec(b.mLine->mV0->mPos, b.mRestStart, 0);
  }
  ASSERT_EQ(bone->GetBindings()->mCount, 2);
  for (int i = 0; i < 2; ++i) {
    const CvMSkinInfluences& a = mBone->GetBindings()->mItems[i].mLive;
    const CvMSkinInfluences& b = bone->GetBindings()->mItems[i].mLive;
    EXPECT_EQ(a.mCount, b.mCount);
    EXPECT_EQ(a.mBone[0], b.mBone[0]);
    EXPECT_EQ(a.mWeight[0], b.mWeight[0]);
    EXPECT_EQ(a.mParam[0], b.mParam[0]);
    // Rest positions are compared without tolerance, because later deformations start from them.
    ExpectVec(mBone->GetRestPositions()->mItems[i], bone->GetRestPositions()->mItems[i], 0);
  }
  EXPECT_EQ(bone->GetFixes().GetFixCount(), 1);
}

TEST_F(BoneRecords, AtMinusFourItComesBackAsAPlainMesh) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  const Bytes bytes = WriteGroup(-4);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(bytes, -4, back), 0);
  EXPECT_EQ(FindBoneObject(back.get()), nullptr);
  auto* group = static_cast<CvMGroupObj*>(back.get());
  // Nothing may be dropped when the bone data is left out: the skin and the former skeleton are
  // both still children of the group.
  ASSERT_EQ(group->mChildren.mCount, 2);
  EXPECT_EQ(group->mChildren.mItems[0]->GetKind(), kCvObjMesh);
}

TEST_F(BoneRecords, AChangedSkinLeavesTheObjectUnbound) {
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}});
  Place(1);
  // The new vertex has no binding of its own, so the stored data no longer matches the skin. The
  // reader must give up the bound state but still provide lists for two vertices.
  skin->NewVertexAt(CvVec3{0.1, 1.5, 0});
  const Bytes bytes = WriteGroup(-5);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(bytes, -5, back), 0);
  CvMBoneObj* bone = FindBoneObject(back.get());
  ASSERT_NE(bone, nullptr);
  EXPECT_FALSE(bone->IsBound());
  EXPECT_EQ(bone->GetBindings()->mCount, 2);
  EXPECT_EQ(bone->GetRestPositions()->mCount, 2);
  // And it binds again.
  bone->PrepareSkin(false);
  bone->BindSkin();
  EXPECT_FALSE(CvFailed());
}

TEST_F(BoneRecords, ALineAddedAfterSetupStillReadsBack) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  // The line is added without another Setup, so writer and reader must cope with a line that has
  // no prepared record.
  Bone(mHand, Joint(0, 3));
  const Bytes bytes = WriteGroup(-5);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(bytes, -5, back), 0);
  CvMBoneObj* bone = FindBoneObject(back.get());
  ASSERT_NE(bone, nullptr);
  EXPECT_EQ(bone->GetBones()->mCount, 3);
}

// Offsets into the stored bone part, counted from its end.
TEST_F(BoneRecords, DamagedBonePartsAreRefused) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  const Bytes good = WriteBone();
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(good, -5, back), 0);
  // Layout after the mesh record: mode, bound, N = 1, binding {count,
  // bone, weight, parameter, kept}, M = 1, rest, K = 2, 2 bones, L, fixes.
  int fixSize = 0;
  mBone->GetFixes().Write(nullptr, &fixSize, 0, nullptr);
  const size_t boneBytes = 10 * 8 + 16 * 8 + 4;
  // Counted backwards: length and fixes, two bones of 212 bytes, their count, one rest position of
  // 24 bytes and its count. Any change to the record layout must be carried over to these sums.
  const size_t tail = 4 + fixSize + 2 * boneBytes + 4 + 24 + 4;
  const size_t bindingAt = good.size() - tail - (4 + 4 + 8 + 8 + 4);
  const size_t bindingCountAt = bindingAt - 4;
  const size_t boneCountAt = good.size() - 4 - fixSize - 2 * boneBytes - 4;
  auto patched = [&](size_t at, int32_t value) {
    Bytes b = good;
    // Shifts by 24, 16, 8 and 0 write the high byte first. The cast to unsigned keeps the shift of
    // -1 well defined and gives four bytes of FF.
    for (int s = 0; s < 4; ++s) b[at + s] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * s));
    return b;
  };
  // The unpatched values, so the offsets are right.
  ASSERT_EQ(good[bindingAt + 3], 1);
  ASSERT_EQ(good[bindingCountAt + 3], 1);
  ASSERT_EQ(good[boneCountAt + 3], 2);
  struct Case {
    const char* what;
    size_t at;
    int32_t value;
  };
  const Case cases[] = {
      {"influence count 5", bindingAt, 5},
      {"negative influence count", bindingAt, -1},
      {"bone index outside", bindingAt + 4, 7},
      {"bone count differs from lines", boneCountAt, 1},
      {"binding count beyond the bytes", bindingCountAt, 1 << 28},
      {"bone count beyond the bytes", boneCountAt, 1 << 28},
  };
  for (const Case& c : cases) {
    CvClearError();
    // -108 as every reader answers for a damaged file, and told apart from
    // memory running out by its cause.
    EXPECT_EQ(ReadGroup(patched(c.at, c.value), -5, back), -108) << c.what;
    const Bytes bad = patched(c.at, c.value);
    VersionScope v(-5);
    const int fd = memfd_create("bones", 0);
    ASSERT_EQ(write(fd, bad.data(), bad.size()), static_cast<ssize_t>(bad.size()));
    // The write left the file offset at the end; without going back to 0 the reader would see an
    // empty stream and fail for the wrong reason.
    lseek(fd, 0, SEEK_SET);
    try {
      CvQFile f(fd);
      back.reset(CvMObjectCreateFromStream(f));
      ADD_FAILURE() << c.what << " was read";
    } catch (const CvFileError& e) {
      EXPECT_FALSE(CvIsOutOfMemory(e)) << c.what;
    }
    close(fd);
  }
  // Cut short anywhere in the bone part: refused, never a crash.
  for (size_t cut = good.size() - tail - 40; cut < good.size(); cut += 7) {
    CvClearError();
    // The loop starts at the mode field, 40 bytes before the tail, and ends inside the last bytes
    // of the fixes. Each shortened copy has to give an error code, including cuts in the middle of
    // a number.
    Bytes b(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_NE(ReadGroup(b, -5, back), 0) << cut;
  }
}

TEST_F(BoneRecords, AnEmptyFixSetClearsAndALongOneIsSkipped) {
  Skin({{0.1, 0.5, 0}});
  Place(1);
  const Bytes good = WriteBone();
  int fixSize = 0;
  mBone->GetFixes().Write(nullptr, &fixSize, 0, nullptr);
  // L = fix size + 8 with eight more bytes after the record.
  Bytes longer(good.begin(), good.end() - fixSize - 4);
  // The new length counts eight bytes more than the fix record needs. The reader must consume the
  // declared length and not stop where the known data ends.
  PutInt(longer, fixSize + 8);
  longer.insert(longer.end(), good.end() - fixSize, good.end());
  for (int i = 0; i < 8; ++i) longer.push_back(0xAB);
  std::unique_ptr<CvMObject> back;
  ASSERT_EQ(ReadGroup(longer, -5, back), 0);
  // L = 0: no record follows.
  Bytes empty(good.begin(), good.end() - fixSize - 4);
  PutInt(empty, 0);
  ASSERT_EQ(ReadGroup(empty, -5, back), 0);
  EXPECT_EQ(static_cast<CvMBoneObj*>(back.get())->GetFixes().GetFixCount(), 0);
}

TEST_F(Arm, CloneCopiesBonesAndBindingsButNoStoredPose) {
  Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  // Storing a pose first makes the null check on the clone meaningful, because the source really
  // has one to leave out.
  mBone->StorePose();
  ASSERT_NE(mBone->GetStoredPose(), nullptr);
  mBone->ResetFeatures();
  ASSERT_TRUE(mBone->AppendFeature(1, 3, 4));
  std::unique_ptr<CvMObject> copy(mBone->Clone());
  ASSERT_NE(copy, nullptr);
  auto* c = static_cast<CvMBoneObj*>(copy.get());
  EXPECT_TRUE(c->IsBoneObj());
  EXPECT_EQ(c->GetStoredPose(), nullptr);
  // The feature tables belong to the figure being built: the clone has none,
  // and a copy onto another skeleton leaves that one's own.
  EXPECT_EQ(c->mFeatureCount[0], 0);
  EXPECT_FALSE(c->HasFeatureKind(1));
  CvMBoneObj other;
  other.ResetFeatures();
  ASSERT_TRUE(other.AppendFeature(2, 0, 0));
  mBone->CopyTo(&other);
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(other.HasFeatureKind(2));
  EXPECT_FALSE(other.HasFeatureKind(1));
  // The clone starts without undo history of its own, even though the source was edited.
  EXPECT_EQ(c->GetUndoState(), kCvObjClean);
  ASSERT_EQ(c->GetBones()->mCount, 2);
  EXPECT_EQ(c->GetBindings()->mCount, 2);
  int i = 0;
  for (CvMLine* l : *c->mLines) {
    const CvMBoneRecord& r = c->GetBones()->mItems[i];
    // Record i must belong to line i of the clone. Comparing the joints with the rest ends then
    // shows that geometry and records were copied in the same order and direction.
    EXPECT_EQ(r.mLine, l);
    ExpectVec(l->mV0->mPos, r.mRestStart, 0);
    ExpectVec(l->mV1->mPos, r.mRestEnd, 0);
    ++i;
  }
}

TEST_F(Arm, CopyingWithoutListsIsAnInternalFailure) {
  CvMBoneObj target;
  mBone->CopyTo(&target);
  EXPECT_TRUE(CvPending());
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
  // Fixing the root at p[0] gives the chain a direction: the lines run upwards, and the side
  // branch leaves from p[2].
  p[0]->mFlags |= kCvJointRoot;
  mBone->Setup(1);
  // Marks the given bone and what hangs below it, and returns the position of the joint it starts
  // from, here p[1]. The bone above and the root joint stay unselected.
  const CvVec3 parent = mBone->MarkBonesBelow(l[1]);
  ExpectVec(parent, p[1]->mPos);
  for (CvMLine* s : {l[1], l[2], l[3], branch}) EXPECT_TRUE(s->mFlags & kCvLineSelected);
  EXPECT_FALSE(l[0]->mFlags & kCvLineSelected);
  EXPECT_FALSE(p[0]->mFlags & kCvVtxSelected);
  CvArray<CvMLine*> below(8);
  mBone->CollectBonesBelow(l[2], &below);
  // The two are l[2] itself and l[3]. The branch leaves from p[2], where l[2] starts, so it is a
  // sibling and not below it.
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
  // The values fit radius = length x word / 3000: 3 x 1000 / 3000 = 1, and for the long bone 6 x
  // 3000 / 3000 = 6. Storing the radii must give the same words back.
  for (CvMLine* s : l) s->mSideWord = 1000;
  l[3]->mSideWord = 3000;
  mBone->RadiiFromLines();
  EXPECT_NEAR(mBone->FindBoneRecord(l[0])->mRadius, 1.0, 1e-12);
  EXPECT_NEAR(mBone->FindBoneRecord(l[3])->mRadius, 6.0, 1e-12);
  mBone->StoreRadiiInLines();
  EXPECT_EQ(l[0]->mSideWord, 1000);
  EXPECT_EQ(l[3]->mSideWord, 3000);
  // One ratio out of range: it takes a third of its length.
  l[1]->mSideWord = 0;
  // The 9 is a marker that shows whether the radius was replaced. With one bad word of four, this
  // bone falls back to 3 / 3 = 1.
  mBone->FindBoneRecord(l[1])->mRadius = 9;
  mBone->RadiiFromLines();
  EXPECT_NEAR(mBone->FindBoneRecord(l[1])->mRadius, 1.0, 1e-12);
  // Two of four out of range: nothing changes.
  l[2]->mSideWord = 0;
  // The word of l[1] is still 0, so now half of the words are out of range. The radii are then
  // left as they are, and the marker 9 survives.
  mBone->FindBoneRecord(l[2])->mRadius = 9;
  mBone->RadiiFromLines();
  EXPECT_EQ(mBone->FindBoneRecord(l[2])->mRadius, 9);
}

TEST_F(Body, AZeroLengthBoneStoresRatioZero) {
  CvMLine* l = Bone(Joint(0, 0), Joint(0, 0));
  mBone->Setup(1);
  mBone->PrepareSkin(false);
  // Radius over length has no value for a bone of length 0. The marker 1234 must be replaced by 0,
  // not kept and not filled from a division by zero.
  l->mSideWord = 1234;
  mBone->StoreRadiiInLines();
  EXPECT_EQ(l->mSideWord, 0);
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
  // The turn is about the bone's own axis, so both joints stay in place. A rest test that looked
  // at positions alone would miss it.
  CvMatrixRotateAxis(&id, 0.5, &axis, &r.mPoseRotation);
  EXPECT_FALSE(mBone->IsBoneRest(mLower));
  r.mPoseRotation = id;
  Move(mHand, {1, 1, 0});
  mBone->Deform(1);
  mBone->RefreshSkin();
  EXPECT_FALSE(mBone->IsBoneRest(mLower));
  // With the shoulder as root, the upper bone does not depend on the hand, so moving the hand
  // leaves it at rest.
  EXPECT_TRUE(mBone->IsBoneRest(mUpper));
  // Nothing selected: the whole skeleton and the skin go back to rest.
  mBone->ResetBoneAngles();
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(mBone->AllBonesRest());
  ExpectVec(Vertices(skin)[0]->mPos, {0.1, 1.5, 0});
  // A selected bone alone: its subtree returns, keeping its start.
  Move(mElbow, {0.5, 1, 0});
  Move(mHand, {1.5, 1, 0});
  // Only the upper bone is selected, yet the hand returns too, since the lower bone hangs below
  // it. The shoulder was not moved and serves as the fixed start.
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
  // Returns 1 when a pose was stored. The bent pose goes into the stored object and the skeleton
  // itself returns to rest with its skin. An object without bones stores nothing and returns 0.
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
  // The first entry counts the three lines, not the four joints. The root is one of the three
  // chain ends, beside the two tips.
  EXPECT_EQ(s[0], 3);
  EXPECT_EQ(s[1], 3);  // three chain ends
  EXPECT_EQ(s[3], 1);  // one branch joint of three lines
  EXPECT_FALSE(mBone->IsHumanSkeleton());
}

TEST_F(Body, FeatureRowsAndIndexesAreBounded) {
  // No feature row exists yet, so the request is ignored and row 0 stays current. Index 200 is
  // refused in the same way, while 109 is accepted.
  mBone->SelectFeatureRow(1);
  EXPECT_EQ(mBone->GetFeatureRow(), 0);
  mBone->SetCurrentFeature(200);
  EXPECT_EQ(mBone->GetCurrentFeature(), 0);
  mBone->SetCurrentFeature(109);
  EXPECT_EQ(mBone->GetCurrentFeature(), 109);
  mBone->SetFeaturePoint({1, 2, 3});
  // A lookup outside the table answers -1 at both ends instead of reading past it.
  EXPECT_EQ(mBone->GetFeatureVertex(110), -1);
  EXPECT_EQ(mBone->GetFeatureVertex(-1), -1);
}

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
  // The first call emits 43 segments: 36 for envelopes, 4 for bones and midpoints and 3 for
  // joints. The list has room for 16, so it has to grow while it is filled.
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
    // Both bones lie on the y axis, so the distance in x and z is the distance from the bone: 0.3
    // x length 1.
    EXPECT_NEAR(std::hypot(s.mA.x, s.mA.z), 0.3, 1e-9);
  }
  // Bound: no envelopes, a twist marker per bone (the selected one in the
  // selection kind).
  mBone->SetBound(1);
  // Resetting the count empties the list for reuse. Without it the segments of the earlier call
  // would be counted again.
  list.mCount = 0;
  mBone->EmitSegments(list, id, nullptr);
  EXPECT_EQ(count(list, kCvSegEnvelope), 0);
  EXPECT_EQ(count(list, kCvSegTwist), 1);
  // The two are the selected bone itself and its twist marker, which is drawn in the same kind.
  // That is why one plain twist marker remains.
  EXPECT_EQ(count(list, kCvSegBoneSelected), 2);
  // A locked bone of an unbound object has no midpoint and no envelope.
  mBone->SetBound(0);
  mBone->FindBoneRecord(mUpper)->mLocked = 1;
  list.mCount = 0;
  mBone->EmitSegments(list, id, nullptr);
  EXPECT_EQ(count(list, kCvSegBoneMid), 1);
  // What is left belongs to the lower bone, which is still unlocked: one midpoint and one prism of
  // 18 edges.
  EXPECT_EQ(count(list, kCvSegEnvelope), 18);
}

TEST_F(Arm, InfluenceOfTheSelectedBones) {
  Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  Place(1);
  mLower->mFlags |= kCvLineSelected;
  mBone->ComputeSelectedInfluence();
  // Vertex 0 follows the upper bone and gets 0, vertex 1 follows the selected lower bone and gets
  // 1. Index 2 lies past the two vertices and must answer 0.
  EXPECT_EQ(mBone->GetInfluenceValue(0), 0.0);
  EXPECT_EQ(mBone->GetInfluenceValue(1), 1.0);
  EXPECT_EQ(mBone->GetInfluenceValue(2), 0.0);
}

TEST_F(Arm, InfluenceLinesAreDrawnInTheBoneSpace) {
  mShoulder->mFlags |= kCvJointRoot;
  CvMMeshObj* skin = Skin({{0.1, 0.5, 0}, {0.1, 1.5, 0}});
  skin->mTransform = Translation(0, 0, 2);
  // The transform is written directly into the field, so the mesh has to be told. This happens
  // before Place, so that binding already works with the shifted skin.
  skin->InvalidateTransform();
  const auto v = Vertices(skin);
  // The drawing follows the edges of the skin; without this edge there would be nothing to draw.
  skin->ConnectVertices(v[0], v[1]);
  Place(1);
  mLower->mFlags |= kCvLineSelected;
  CvViewFixture f;
  // Drops the calls recorded while the view was built, so that the first recorded call belongs to
  // the drawing under test.
  f.imp->Clear();
  mBone->OnChildChanged(&f.view);
  ASSERT_FALSE(CvFailed());
  std::vector<std::string> lines;
  for (const std::string& c : f.imp->mCalls) {
    if (c.rfind("SetColor", 0) == 0 || c.rfind("DrawLine", 0) == 0) lines.push_back(c);
  }
  // The edge is split at its middle, (0.1, 1), and each half takes the colour of its own vertex:
  // influence 0 gives black and influence 1 gives green. The z of 2 comes from the skin's
  // transform.
  const std::vector<std::string> expected = {"SetColor(0 0 0)", "DrawLine(0.1,0.5,2 0.1,1,2)", "SetColor(0 1 0)",
                                             "DrawLine(0.1,1,2 0.1,1.5,2)"};
  EXPECT_EQ(lines, expected);
  ASSERT_FALSE(f.imp->mCalls.empty());
  EXPECT_EQ(f.imp->mCalls.front(), "SetRenderMode(4)");
  // The last recorded call must set the line width to 1, so a wider line does not carry over into
  // later drawing.
  EXPECT_EQ(f.imp->mCalls.back(), "LineWidth(1)");
}

}  // namespace
