// The scene's body-generation steps on a human figure in a real document:
// the head joints of the selected bone group, binding with the head region,
// wrapping the layers of every body, and the body-shape fix query.
#include <gtest/gtest.h>

#include <cmath>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "scene/CvMDocObj.h"
#include "tests/anim/HumanBodySupport.h"
#include "view/CvQView.h"

namespace doc_obj_body_test {

using humanbody::Colour;

// A human skeleton moved by (1, 0, 0) with a skin: a face in front of the
// chest (z = 1) bordered by red lines and a magenta line at z = 0.8.
class BodyScene : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    humanbody::HumanSkeleton h;
    bone = h.bone;
    head = h.joints[kHjHeadTop];
    group = h.group.release();
    CvMatrix t;
    CvMatrixIdentity(&t);
    t.m[12] = 1.0;
    group->SetTransform(t);
    skin = new CvMMeshObj();
    group->AddChild(skin);
    CvMVertex* a = skin->NewVertexAt({-0.5, 1.1, 1});
    CvMVertex* b = skin->NewVertexAt({0.5, 1.1, 1});
    CvMVertex* c = skin->NewVertexAt({0, 1.6, 1});
    ASSERT_NE(skin->NewFaceFromVertices(a, b, c, skin->NewShader()), nullptr);
    for (CvMLine* l : {a->LineTo(b), b->LineTo(c), c->LineTo(a)}) Colour(l, 255, 0, 0);
    cloth[0] = skin->NewVertexAt({0.05, 1.3, 0.8});
    cloth[1] = skin->NewVertexAt({-0.05, 1.35, 0.8});
    Colour(skin->ConnectVertices(cloth[0], cloth[1]), 255, 0, 255);
    doc.AddChild(group);
    humanbody::BindToSkin(bone);
    ASSERT_FALSE(CvFailed());
    doc.CommitUndoPoint(false);
    doc.SetOperationOpen(false);
  }
  void TearDown() override { CvClearError(); }
  CvMDocObj doc;
  CvMGroupObj* group = nullptr;
  CvMBoneObj* bone = nullptr;
  CvMVertex* head = nullptr;
  CvMMeshObj* skin = nullptr;
  CvMVertex* cloth[2];
};

TEST_F(BodyScene, HeadJointsAreMeasuredInTheWorldOnlyWithOneSelectedBoneGroup) {
  double distance = 0;
  CvVec3 neck{0, 0, 0};
  EXPECT_EQ(doc.MeasureHeadJoints(&distance, &neck), -1);
  EXPECT_EQ(doc.BindWithHeadRegion(), -1);
  group->SetSelected(true);
  ASSERT_EQ(doc.MeasureHeadJoints(&distance, &neck), 0);
  EXPECT_NEAR(distance, 0.25, 1e-12);
  EXPECT_NEAR(neck.x, 1.0, 1e-12);
  EXPECT_NEAR(neck.y, 1.55, 1e-12);
}

TEST_F(BodyScene, BindingWithTheHeadRegionLeavesTheObjectsDeselected) {
  group->SetSelected(true);
  bone->SetBound(0);
  ASSERT_EQ(doc.BindWithHeadRegion(), 0);
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(bone->IsBound());
  EXPECT_FALSE(group->IsSelected());
  // The head bone alone is selected on the skeleton.
  CvMLine* headLine = head->mLine;
  ASSERT_NE(headLine, nullptr);
  EXPECT_NE(headLine->mFlags & kCvLineSelected, 0u);
}

TEST_F(BodyScene, WrappingEveryBodyMovesTheMagentaLineOutsideTheRedFaces) {
  doc.WrapAllBodyLayers();
  ASSERT_FALSE(CvFailed());
  EXPECT_GT(cloth[0]->mPos.z, 1.5);
  EXPECT_GT(cloth[1]->mPos.z, 1.5);
  // One undo step of the scene takes it back.
  doc.UndoRedo(false);
  EXPECT_EQ(cloth[0]->mPos.z, 0.8);
}

TEST_F(BodyScene, TheBodyShapeQueryAsksTheBoundGroupsSkeletons) {
  EXPECT_FALSE(doc.IsBodyShapeFixed(true));
  EXPECT_TRUE(doc.IsBodyShapeFixed(false));
  bone->FixBodyShape();
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(doc.IsBodyShapeFixed(true));
  EXPECT_FALSE(doc.IsBodyShapeFixed(false));
}

TEST_F(BodyScene, RebindingEverySkeletonKeepsItBound) {
  doc.RebindBoneObjectsMode2();
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(bone->IsBound());
  doc.FitAllRedRegions();
  EXPECT_FALSE(CvFailed());
}

TEST_F(BodyScene, RefittingUnchangedBodiesLeavesTheirSkins) {
  CvQView view(nullptr, CvRect{0, 0, 400, 300}, 0);
  view.SetViewRect(CvRect{0, 0, 400, 300});
  const CvVec3 before = cloth[0]->mPos;
  doc.RefitBodyShapes(&view);
  ASSERT_FALSE(CvFailed());
  EXPECT_NEAR(cloth[0]->mPos.x, before.x, 1e-9);
  EXPECT_NEAR(cloth[0]->mPos.y, before.y, 1e-9);
  EXPECT_NEAR(cloth[0]->mPos.z, before.z, 1e-9);
  EXPECT_TRUE(bone->IsBound());
}

}  // namespace doc_obj_body_test
