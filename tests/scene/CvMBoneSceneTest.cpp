// A bound body in a real document: skins on hidden layers, the document's
// undo over a pose change, the document record with a bone object, and the
// scene's bone-object search.
#include <gtest/gtest.h>

#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "scene/CvMDocObj.h"
#include "tests/core/RecordBytes.h"

using namespace recordbytes;

namespace bone_scene_test {

// Bends a two-bone arm inside a real document and checks that the bound mesh follows it through
// undo, redo, a write and read back, and the bone-object searches. SetUp builds a group holding
// the bone object and the mesh, binds the two and commits, so a test starts from a bound body at
// rest. Bend is the shared pose change: it saves the hand joint, moves it, deforms the bones and
// only then refreshes the skin from them.
class BoneScene : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    mSavedVersion = recordbytes::StreamVersion();
    // The stream version is state outside the fixture, reached by reference, so the old value is
    // kept for TearDown to put back.
    recordbytes::StreamVersion() = -5;
    mGroup = new CvMGroupObj();
    mDoc.AddChild(mGroup);
    mBone = new CvMBoneObj();
    mGroup->AddChild(mBone);
    CvMVertex* shoulder = mBone->NewVertexAt(CvVec3{0, 0, 0});
    CvMVertex* elbow = mBone->NewVertexAt(CvVec3{0, 1, 0});
    mHand = mBone->NewVertexAt(CvVec3{0, 2, 0});
    mBone->ConnectVertices(shoulder, elbow);
    mBone->ConnectVertices(elbow, mHand);
    shoulder->mFlags |= kCvJointRoot;
    mSkin = new CvMMeshObj();
    mSkinVertex = mSkin->NewVertexAt(CvVec3{0.1, 1.5, 0});
    mGroup->AddChild(mSkin);
    // The skin lies on a hidden layer while only shown layers count.
    mSkin->SetLayer(3);
    mDoc.SetLayerFlags(3, false, false);
    mDoc.SetShownLayersOnly(true);
    mBone->Setup(1);
    mBone->PrepareSkin(true);
    mBone->BindSkin();
    mBone->SetBound(1);
    ASSERT_FALSE(CvFailed());
    // Committing here keeps the building of the body out of the undo step that Bend makes.
    mDoc.CommitUndoPoint(false);
  }
  void TearDown() override {
    recordbytes::StreamVersion() = mSavedVersion;
    CvClearError();
  }
  void Bend() {
    mBone->BeginEdit();
    // The copy has to be taken before the joint moves, or undo would have no old position to
    // return to.
    mHand->SaveUndoCopy();
    mHand->SetPosition(CvVec3{1, 1, 0});
    mBone->Deform(1);
    mBone->RefreshSkin();
    ASSERT_FALSE(CvFailed());
  }

  int mSavedVersion = 0;
  CvMDocObj mDoc;
  CvMGroupObj* mGroup = nullptr;
  CvMBoneObj* mBone = nullptr;
  CvMMeshObj* mSkin = nullptr;
  CvMVertex* mHand = nullptr;
  CvMVertex* mSkinVertex = nullptr;
};

TEST_F(BoneScene, ASkinOnAHiddenLayerIsBoundAndBent) {
  ASSERT_EQ(mBone->GetBindings()->mCount, 1);
  EXPECT_EQ(mBone->GetBindings()->mItems[0].mLive.mCount, 1);
  Bend();
  // The bone from the elbow (0, 1) to the hand turns from +y to +x. The vertex's offset from the
  // elbow, (0.1, 0.5), turns into (0.5, -0.1), which puts it at (0.5, 0.9).
  EXPECT_NEAR(mSkinVertex->mPos.x, 0.5, 1e-9);
  EXPECT_NEAR(mSkinVertex->mPos.y, 0.9, 1e-9);
}

TEST_F(BoneScene, TheDocumentsUndoReturnsThePose) {
  Bend();
  mDoc.UndoRedo(false);
  ASSERT_FALSE(CvFailed());
  EXPECT_NEAR(mHand->mPos.x, 0.0, 1e-12);
  EXPECT_NEAR(mHand->mPos.y, 2.0, 1e-12);
  EXPECT_NEAR(mSkinVertex->mPos.x, 0.1, 1e-12);
  EXPECT_NEAR(mSkinVertex->mPos.y, 1.5, 1e-12);
  EXPECT_TRUE(mBone->AllBonesRest());
  mDoc.UndoRedo(true);
  EXPECT_NEAR(mSkinVertex->mPos.x, 0.5, 1e-9);
}

TEST_F(BoneScene, TheDocumentRecordKeepsTheBoneObject) {
  Bend();
  const Bytes bytes = WriteBytes([&](CvQFile& f) { mDoc.Write(f); });
  CvMDocObj back;
  ASSERT_EQ(ReadBytesWith(bytes, [&](CvQFile& f) { back.Read(f); }), 0);
  CvMBoneObj* bone = back.FindBoneObject(0);
  ASSERT_NE(bone, nullptr);
  EXPECT_TRUE(bone->IsBound());
  EXPECT_EQ(bone->GetBones()->mCount, 2);
  // The pose comes back from the joints.
  bone->Deform(1);
  bone->RefreshSkin();
  EXPECT_FALSE(CvFailed());
  EXPECT_FALSE(back.IsHumanSkeleton(bone));
}

TEST_F(BoneScene, TheSceneFindsBoneObjectsByMode) {
  EXPECT_EQ(mDoc.FindBoneObject(0), mBone);
  EXPECT_EQ(mDoc.FindBoneObject(1), nullptr);  // nothing selected
  EXPECT_EQ(mDoc.FindBoneObject(2), nullptr);  // no selected elements
  // Only the group is selected, yet mode 1 finds the bone object inside it.
  mGroup->SetSelected(true);
  EXPECT_EQ(mDoc.FindBoneObject(1), mBone);
  EXPECT_EQ(mDoc.GetBoneParent(mBone), mGroup);
}

TEST_F(BoneScene, TheViewSeesWhetherASkeletonIsBound) {
  CvMDocObjView view(&mDoc);
  EXPECT_TRUE(view.IsBoneObject(mBone));
  EXPECT_TRUE(view.IsBoneBound(mBone));
  EXPECT_FALSE(view.IsBoneBound(mSkin));
  mBone->SetBound(0);
  EXPECT_FALSE(view.IsBoneBound(mBone));
}

}  // namespace bone_scene_test
