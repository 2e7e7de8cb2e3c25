// The body preview's tools on scripted drags in a front view over a real
// scene: feature points placed during the input and dragged after it, a skin
// vertex dragged only along its radial line, the bone end nearest the press
// dragged in the plane facing the viewer with the skin following, and an
// outline stroke fitted at the release.
#include <cmath>
#include <memory>

#include "anim/CvMBoneObj.h"
#include "core/CvMGroupObj.h"
#include "tests/anim/HumanBodySupport.h"
#include "tests/tools/LineToolTestSupport.h"
#include "tools/CvQTrackBody.h"
#include "tools/CvQTrackFactory.h"

namespace track_body_test {

using namespace linetest;

// A body in the scene: a bone object with one upright bone from (0, 0, 0)
// to (0, 4, 0) and a skin mesh with an outline of vertices at x = 1,
// y = 1..3 (joined by lines) and one vertex in front of the bone at
// (0, 2, 1).
class BodyToolTest : public LineToolTest {
 protected:
  void SetUp() override {
    LineToolTest::SetUp();
    auto* group = new CvMGroupObj();
    bone = humanbody::AddUprightBone(group, &boneLine);
    skin = new CvMMeshObj();
    group->AddChild(skin);
    for (int i = 0; i < 5; ++i) outline[i] = skin->NewVertexAt({1, 1 + 0.5 * i, 0});
    for (int i = 0; i < 4; ++i) lines[i] = skin->ConnectVertices(outline[i], outline[i + 1]);
    front = skin->NewVertexAt({0, 2, 1});
    skin->ConnectVertices(front, skin->NewVertexAt({-1, 2.5, 1}));
    humanbody::BindToSkin(bone);
    ASSERT_FALSE(CvFailed());
    ASSERT_TRUE(doc->AddChild(group));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
    // The preview's tool: the skins of a bone group are picked, not its
    // bones.
    doc->mPickSettings.mCurrentTool = &currentTool;
  }
  // A drag of the tool from one world point through others (screen points).
  template <class Tool>
  bool Drag(Tool& tool, const CvVec3& from, std::initializer_list<CvVec3> through) {
    tool.OnButtonDown(Screen(from), 1, view.get(), doc.get());
    bool redraw = false;
    int tick = 2;
    int32_t last = Screen(from);
    for (const CvVec3& p : through) {
      last = Screen(p);
      redraw = tool.OnMouseMove(last, tick++) || redraw;
    }
    tool.OnButtonUp(last, tick);
    doc->SetOperationOpen(false);
    return redraw;
  }
  CvMBoneObj* bone = nullptr;
  CvMLine* boneLine = nullptr;
  CvMMeshObj* skin = nullptr;
  CvMVertex* outline[5];
  CvMLine* lines[4];
  CvMVertex* front = nullptr;
  // The program's current tool as the scene reads it.
  int currentTool = CvToolId::kBodyOutlineFeaturePoint;
};

TEST_F(BodyToolTest, TheFactoryMakesTheThreeTools) {
  for (CvToolClass cls : {CvToolClass::kFeaturePoint, CvToolClass::kSkinRadial, CvToolClass::kBodyStroke}) {
    CvToolMaker maker = CvGetToolMaker(cls);
    ASSERT_NE(maker, nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(maker());
    EXPECT_NE(tool, nullptr);
  }
}

TEST_F(BodyToolTest, FeatureClicksPlaceLandmarksInTurnThenADragMovesTheCurrentOne) {
  bone->ResetFeatures();
  for (int kind : {1, 2, 3}) ASSERT_TRUE(bone->AppendFeature(kind, 0, 0));
  const CvVec3 spots[3] = {{0.5, 3.5, 0}, {-1.5, 2, 0}, {1.5, 2, 0}};
  // Screen points are whole pixels.
  const double px = view->WorldPerPixel(Screen({0, 0, 0}), {0, 0, 0});
  for (int i = 0; i < 3; ++i) {
    CvQTrackFeaturePoint tool;
    // A drag during the input places the landmark at the press only (the
    // last press ends the input: it is a plain click).
    if (i < 2) {
      EXPECT_FALSE(Drag(tool, spots[i], {{spots[i].x + 1, spots[i].y - 1, 0}}));
    } else {
      Drag(tool, spots[i], {});
    }
    ASSERT_FALSE(CvFailed());
    EXPECT_NEAR(bone->mFeaturePos[0][i].x, spots[i].x, px) << i;
    EXPECT_NEAR(bone->mFeaturePos[0][i].y, spots[i].y, px) << i;
  }
  EXPECT_FALSE(bone->IsFeaturePointSet());
  ASSERT_EQ(bone->GetCurrentFeature(), 2);
  // After the input the current landmark follows the mouse.
  CvQTrackFeaturePoint tool;
  tool.OnButtonDown(Screen({1.5, 2, 0}), 1, view.get(), doc.get());
  EXPECT_TRUE(tool.OnMouseMove(Screen({2, 1, 0}), 2));
  EXPECT_NEAR(bone->mFeaturePos[0][2].x, 2.0, px);
  EXPECT_NEAR(bone->mFeaturePos[0][2].y, 1.0, px);
  EXPECT_TRUE(tool.OnMouseMove(Screen({2.5, 0.5, 0}), 3));
  EXPECT_NEAR(bone->mFeaturePos[0][2].x, 2.5, px);
  EXPECT_NEAR(bone->mFeaturePos[0][2].y, 0.5, px);
  EXPECT_TRUE(tool.OnButtonUp(Screen({2.5, 0.5, 0}), 4));
  // The other landmarks stayed.
  EXPECT_NEAR(bone->mFeaturePos[0][1].x, -1.5, px);
}

TEST_F(BodyToolTest, AFeatureToolWithoutASkeletonIsInert) {
  CvMObject* body = doc->GetChild(doc->GetChildCount() - 1);
  doc->RemoveChild(body);
  delete body;
  CvQTrackFeaturePoint tool;
  EXPECT_FALSE(Drag(tool, {0, 0, 0}, {{1, 1, 0}}));
  EXPECT_EQ(tool.GetBoneObj(), nullptr);
}

TEST_F(BodyToolTest, TheRadialDragMovesTheVertexOnlyAlongItsRadialLine) {
  CvQTrackSkinRadial tool;
  // The mouse wanders off the line: the vertex takes the point of its
  // radial line (y = 2, z = 0, through the foot point (0, 2, 0)) nearest
  // to the mouse ray.
  EXPECT_TRUE(Drag(tool, {1, 2, 0}, {{2, 2.7, 0}, {3, 1.4, 0}}));
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(tool.GetSkinVertex(), outline[2]);
  const double px = view->WorldPerPixel(Screen({0, 0, 0}), {0, 0, 0});
  EXPECT_NEAR(outline[2]->mPos.x, 3.0, px);
  EXPECT_NEAR(outline[2]->mPos.y, 2.0, 1e-6);
  EXPECT_NEAR(outline[2]->mPos.z, 0.0, 1e-6);
  EXPECT_EQ(outline[2]->mFlags & kCvVtxSelected, 0u);
  // The drag is one undo step of the skin.
  Undo();
  EXPECT_NEAR(outline[2]->mPos.x, 1.0, 1e-9);
}

TEST_F(BodyToolTest, APressOnALineDragsItsNearerEnd) {
  CvQTrackSkinRadial tool;
  Drag(tool, {1, 1.15, 0}, {{2, 1, 0}});
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(tool.GetSkinVertex(), outline[0]);
}

TEST_F(BodyToolTest, AMouseRayAlongTheRadialLineMovesNothing) {
  // The vertex in front of the bone: its radial line runs along z, the
  // front view's rays too.
  CvQTrackSkinRadial tool;
  EXPECT_FALSE(Drag(tool, {0, 2, 1}, {{1, 3, 1}}));
  EXPECT_EQ(tool.GetSkinVertex(), front);
  EXPECT_NEAR(front->mPos.x, 0.0, 1e-12);
  EXPECT_NEAR(front->mPos.y, 2.0, 1e-12);
}

TEST_F(BodyToolTest, ARadialPressOnTheSkeletonIsInert) {
  // Where the bones are picked (other tools), a press on a joint.
  currentTool = 0;
  CvQTrackSkinRadial tool;
  Drag(tool, {0, 4, 0}, {{1, 4, 0}});
  EXPECT_EQ(tool.GetSkinMesh(), nullptr);
}

TEST_F(BodyToolTest, TheBoneEndNearestThePressFollowsTheMouseAndTheSkinFollowsItsBone) {
  CvMVertex* top = boneLine->mV1;
  const CvVec3 frontBefore = front->mPos;
  CvQTrackWizardBone tool;
  // Pressed on the outline nearer the upper end (0, 4, 0) than the lower.
  EXPECT_TRUE(Drag(tool, {1, 3, 0}, {{1.5, 4.5, 0}, {2, 4, 0}}));
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(tool.GetJoint(), top);
  const double px = view->WorldPerPixel(Screen({0, 0, 0}), {0, 0, 0});
  // The front view's plane through the joint is z = 0: the joint goes to
  // the mouse, one pixel off at most, and keeps its depth.
  EXPECT_NEAR(top->mPos.x, 2.0, px);
  EXPECT_NEAR(top->mPos.y, 4.0, px);
  EXPECT_NEAR(top->mPos.z, 0.0, 1e-9);
  EXPECT_NEAR(boneLine->mV0->mPos.x, 0.0, 1e-12);
  // The bone leans over to the right: the skin bound to it moved.
  EXPECT_GT(std::fabs(front->mPos.x - frontBefore.x) + std::fabs(front->mPos.y - frontBefore.y), 0.1);
  // One undo step gives back the joint.
  Undo();
  EXPECT_NEAR(top->mPos.x, 0.0, 1e-9);
  EXPECT_NEAR(top->mPos.y, 4.0, 1e-9);
}

TEST_F(BodyToolTest, ABoneEndPressWithoutAMoveLeavesTheSkeleton) {
  CvMVertex* low = boneLine->mV0;
  CvQTrackWizardBone tool;
  EXPECT_FALSE(Drag(tool, {0.5, 0.5, 0}, {}));
  EXPECT_EQ(tool.GetJoint(), low);
  EXPECT_NEAR(low->mPos.x, 0.0, 1e-12);
  EXPECT_NEAR(low->mPos.y, 0.0, 1e-12);
  EXPECT_NEAR(front->mPos.x, 0.0, 1e-12);
}

TEST_F(BodyToolTest, ABoneEndToolWithoutASkeletonIsInert) {
  CvMObject* body = doc->GetChild(doc->GetChildCount() - 1);
  doc->RemoveChild(body);
  delete body;
  CvQTrackWizardBone tool;
  EXPECT_FALSE(Drag(tool, {0, 0, 0}, {{1, 1, 0}}));
  EXPECT_EQ(tool.GetBoneObj(), nullptr);
}

TEST_F(BodyToolTest, AShortStrokeRecordsOnlyThePressAndFitsNothing) {
  CvQTrackBodyStroke tool;
  const int32_t at = Screen({1, 1.75, 0});
  tool.OnButtonDown(at, 1, view.get(), doc.get());
  ASSERT_EQ(tool.GetSkinMesh(), skin);
  EXPECT_FALSE(tool.OnMouseMove(Offset(at, 4, -4), 2));
  EXPECT_EQ(tool.GetStroke().mCount, 1);
  EXPECT_TRUE(tool.OnButtonUp(Offset(at, 4, -4), 3));
  for (CvMVertex* v : outline) EXPECT_EQ(v->mPos.x, 1.0);
}

TEST_F(BodyToolTest, AStrokeBesideTheOutlinePullsItOver) {
  CvQTrackBodyStroke tool;
  // From the outline across to x = 2.5 and up: the vertices the flood
  // reaches from the picked line's upper end move out onto the stroke.
  const int32_t at = Screen({1, 1.75, 0});
  tool.OnButtonDown(at, 1, view.get(), doc.get());
  int tick = 2;
  tool.OnMouseMove(Screen({2.5, 1.75, 0}), tick++);
  for (double y = 1.75; y <= 3.6; y += 0.05) tool.OnMouseMove(Screen({2.5, y, 0}), tick++);
  // Points closer than 5 pixels to the last taken one are skipped.
  const int taken = tool.GetStroke().mCount;
  EXPECT_GT(taken, 5);
  EXPECT_LT(taken, 20);
  EXPECT_FALSE(view->GetOverlayList() == nullptr || view->GetOverlayList()->mCount == 0);
  EXPECT_TRUE(tool.OnButtonUp(Screen({2.5, 3.5, 0}), tick));
  ASSERT_FALSE(CvFailed());
  const double px = view->WorldPerPixel(Screen({0, 0, 0}), {0, 0, 0});
  for (int i = 2; i < 5; ++i) {
    EXPECT_NEAR(outline[i]->mPos.x, 2.5, px) << i;
    EXPECT_NEAR(outline[i]->mPos.y, 1 + 0.5 * i, 1e-6) << i;
  }
  EXPECT_EQ(outline[0]->mPos.x, 1.0);
}

TEST_F(BodyToolTest, AStrokeStartedOnABoneDoesNothing) {
  currentTool = 0;
  CvQTrackBodyStroke tool;
  Drag(tool, {0, 2, 0}, {{1, 2.5, 0}, {2, 3, 0}});
  EXPECT_EQ(tool.GetSkinMesh(), nullptr);
  for (CvMVertex* v : outline) EXPECT_EQ(v->mPos.x, 1.0);
}

}  // namespace track_body_test
