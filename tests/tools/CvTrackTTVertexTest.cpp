// The element rotate and region scale tools on a real scene and a real
// off-screen view: a quarter width turns the selection by π/2 about the
// clicked point and Shift steps in π/4, a turn below 1e-8 leaves the
// vertices, the region scale doubles at a quarter width, the body scale
// doubles when the mouse goes to twice its press distance from the fixed
// point, a bone swing, bone selections never extruded, and undo after each.
#include <cmath>
#include <memory>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvMGroupObj.h"
#include "mesh/CvMMeshObj.h"
#include "tests/mesh/GridTestUtil.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackSc.h"
#include "tools/CvTrackTTVertex.h"

namespace track_tt_vertex_test {

class VertexRotateTest : public GridToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    PlaceGrid();
    view->SetProjectionKind(kCvProjOrthographic, false);
    view->SetScale(0.08);
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
    width = ViewportWidth();
  }
  void SelectBlock(int i0, int j0, int i1, int j1) {
    CvArray<CvMVertex*> verts(16);
    CvArray<CvMLine*> lines(16);
    auto in = [&](const CvMVertex* x) {
      return x->mPos.x >= i0 && x->mPos.x <= i1 && x->mPos.y >= j0 && x->mPos.y <= j1;
    };
    for (CvMVertex* x : *mesh->mVertices) {
      if (in(x)) verts.Add(x);
    }
    for (CvMLine* l : *mesh->mLines) {
      if (in(l->mV0) && in(l->mV1)) lines.Add(l);
    }
    mesh->SelectOnly(nullptr, &lines, &verts);
  }
  void Finish(CvQTrack* tool, int32_t at) {
    tool->OnButtonUp(at, 2);
    doc->SetOperationOpen(false);
  }

  int width = 0;
};

TEST_F(VertexRotateTest, AQuarterWidthTurnsTheSelectionAQuarterAboutTheClickedPoint) {
  struct Case {
    double share;
    bool shift;
    double angle;
  };
  for (const Case c : {Case{0.25, false, kCvPi / 2}, Case{0.1, true, kCvPi / 4}, Case{0.2, true, kCvPi / 2}}) {
    SCOPED_TRACE(c.share);
    SelectBlock(3, 3, 5, 5);
    CvTrackTTVertexRotateGrid tool;
    tool.SetSoftRange(1);
    const int32_t p = ScreenOf(2, 2);
    tool.OnButtonDown(p, 1, view.get(), doc.get());
    ASSERT_EQ(tool.GetPhase(), kCvRegionMove);
    if (c.shift) HeldKeys().insert(VK_SHIFT);
    const int32_t q = Offset(p, static_cast<int>(c.share * width), 0);
    EXPECT_TRUE(tool.OnMouseMove(q, 1));
    HeldKeys().erase(VK_SHIFT);
    Finish(&tool, q);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_NEAR(tool.GetAngle(), c.angle, 1e-9);
    const CvVec3 pivot = tool.GetPivot();
    EXPECT_NEAR(pivot.x, 2.0, 0.1);
    EXPECT_NEAR(pivot.y, 2.0, 0.1);
    // Every selected vertex kept its distance to the pivot and turned by
    // the angle.
    for (int j = 3; j <= 5; ++j) {
      for (int i = 3; i <= 5; ++i) {
        const double ox = i - pivot.x, oy = j - pivot.y;
        const double nx = At(i, j)->mPos.x - pivot.x, ny = At(i, j)->mPos.y - pivot.y;
        const double r2 = ox * ox + oy * oy;
        EXPECT_NEAR(nx * nx + ny * ny, r2, 1e-9);
        EXPECT_NEAR((ox * nx + oy * ny) / r2, std::cos(c.angle), 1e-9);
      }
    }
    doc->UndoRedo(false);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    ExpectGridRestored();
  }
}

TEST_F(VertexRotateTest, TheHandleVariantLeavesVerticesForATinyTurnAndBendsOtherwise) {
  SelectBlock(3, 0, 5, 3);
  CvTrackTTVertexRotateHandle tool;
  tool.SetSoftRange(2);
  const int32_t p = ScreenOf(4, 2);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_EQ(tool.GetPhase(), kCvRegionMove);
  EXPECT_EQ(tool.GetBoneMode(), kCvBoneTurnNone);
  tool.Rotate(1e-9);
  ExpectGridRestored();
  const int32_t q = Offset(p, width / 8, 0);
  tool.OnMouseMove(q, 1);
  Finish(&tool, q);
  EXPECT_NEAR(tool.GetAngle(), kCvPi / 4, 1e-9);
  // The core moves rigidly: two of its vertices keep their distance.
  EXPECT_NEAR(std::hypot(At(3, 1)->mPos.x - At(5, 1)->mPos.x, At(3, 1)->mPos.y - At(5, 1)->mPos.y), 2.0, 1e-9);
  EXPECT_GT(std::fabs(At(4, 0)->mPos.x - 4.0), 0.01);
  doc->UndoRedo(false);
  ExpectGridRestored();
}

TEST_F(VertexRotateTest, TheRegionScaleDoublesAtAQuarterWidth) {
  SelectBlock(3, 3, 5, 5);
  CvTrackTTRegion tool;
  tool.SetSoftRange(1);
  const int32_t p = ScreenOf(3, 3);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_EQ(tool.GetPhase(), kCvRegionMove);
  const int32_t q = Offset(p, width / 4, 0);
  tool.OnMouseMove(q, 1);
  Finish(&tool, q);
  EXPECT_NEAR(tool.GetFactor(), 2.0, 1e-12);
  ExpectBlockScaled(3, 5, 4, 2.0);
  doc->UndoRedo(false);
  ExpectGridRestored();
}

TEST_F(VertexRotateTest, TheBodyScaleDoublesAboutTheFarthestBoundaryVertex) {
  // The block is a vertex group: its border vertices have lines leaving it.
  SelectBlock(2, 2, 4, 4);
  mesh->GroupSelection();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  doc->CommitUndoPoint(false);
  doc->SetOperationOpen(false);
  SelectBlock(2, 2, 4, 4);
  ASSERT_TRUE(At(2, 2)->HasUngroupedLine());
  ASSERT_FALSE(At(3, 3)->HasUngroupedLine());
  CvTrackTTBodyScale tool;
  tool.SetSoftRange(1);
  const int32_t p = ScreenOf(4, 4);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_EQ(tool.GetPhase(), kCvRegionMove);
  ASSERT_TRUE(tool.HasFixedPoint());
  // The farthest core vertex from the press is the opposite corner.
  EXPECT_NEAR(tool.CentreCore().x, 2.0, 1e-12);
  EXPECT_NEAR(tool.CentreCore().y, 2.0, 1e-12);
  const int32_t c = ScreenOf(2, 2);
  const int32_t q = CvPackWindowPoint(2 * CvPackedX(p) - CvPackedX(c), 2 * CvPackedY(p) - CvPackedY(c));
  tool.OnMouseMove(q, 1);
  Finish(&tool, q);
  EXPECT_NEAR(tool.GetFactor(), 2.0, 1e-9);
  ExpectBlockScaled(2, 4, 2, 2.0);
  doc->UndoRedo(false);
  ExpectGridRestored();
}

TEST_F(VertexRotateTest, TheFactoryBuildsBothVariants) {
  for (CvToolClass cls : {CvToolClass::kTTVertexRotateGrid, CvToolClass::kTTVertexRotateHandle}) {
    CvToolMaker make = CvGetToolMaker(cls);
    ASSERT_NE(make, nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(make());
    EXPECT_NE(dynamic_cast<CvTrackTTVertexRotate*>(tool.get()), nullptr);
  }
}

}  // namespace track_tt_vertex_test


namespace track_tt_vertex_test {

// A chain of two bones up the y axis, (0, 0) - (0, 2) - (0, 4), inside a
// group of the scene, seen from the front.
class BoneSwingTest : public VertexRotateTest {
 protected:
  void SetUp() override {
    VertexRotateTest::SetUp();
    CvInitPartFlagTable();
    CvMBoneObjInstall();
    auto* group = new CvMGroupObj();
    bone = new CvMBoneObj();
    group->AddChild(bone);
    root = bone->NewVertexAt(CvVec3{-3, 0, 0});
    middle = bone->NewVertexAt(CvVec3{-3, 2, 0});
    tip = bone->NewVertexAt(CvVec3{-3, 4, 0});
    lower = bone->ConnectVertices(root, middle);
    upper = bone->ConnectVertices(middle, tip);
    bone->Setup(1);
    view->SetTarget(CvVec3{-3, 2, 0});
    ASSERT_FALSE(CvFailed());
    ASSERT_TRUE(doc->AddChild(group));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
  }
  CvMBoneObj* bone = nullptr;
  CvMVertex* root = nullptr;
  CvMVertex* middle = nullptr;
  CvMVertex* tip = nullptr;
  CvMLine* lower = nullptr;
  CvMLine* upper = nullptr;
};

TEST_F(BoneSwingTest, APressOnABoneSwingsItAndTheBonesBelowAboutItsStartJoint) {
  CvTrackTTVertexRotateHandle tool;
  tool.SetSoftRange(1);
  const int32_t p = ScreenOf(-3, 3);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_EQ(tool.GetBoneMode(), kCvBoneSwing);
  ASSERT_EQ(tool.GetTurnBones().mCount, 1);
  EXPECT_EQ(tool.GetTurnBones()[0], upper);
  EXPECT_NEAR(tool.CentreOuter().y, 2.0, 1e-12);
  const int32_t q = Offset(p, width / 4, 0);
  tool.OnMouseMove(q, 1);
  Finish(&tool, q);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // A quarter turn of the upper bone about the middle joint; the lower bone
  // stays.
  EXPECT_NEAR(std::fabs(tip->mPos.x + 3.0), 2.0, 1e-9);
  EXPECT_NEAR(tip->mPos.y, 2.0, 1e-9);
  EXPECT_NEAR(middle->mPos.y, 2.0, 1e-12);
  EXPECT_NEAR(root->mPos.y, 0.0, 1e-12);
  doc->UndoRedo(false);
  EXPECT_NEAR(tip->mPos.x, -3.0, 1e-12);
  EXPECT_NEAR(tip->mPos.y, 4.0, 1e-12);
}

}  // namespace track_tt_vertex_test


namespace track_tt_vertex_test {

TEST_F(BoneSwingTest, SelectionsInBoneObjectsOrBoneGroupsAreNeverExtruded) {
  // Nothing selected: nothing touches the bones.
  EXPECT_FALSE(doc->SelectionTouchesBones(0));
  // A selected bone: every mode sees the unbound bone object.
  CvArray<CvMLine*> lines(1);
  lines.Add(upper);
  CvArray<CvMVertex*> joints(2);
  joints.Add(middle);
  joints.Add(tip);
  bone->SelectOnly(nullptr, &lines, &joints);
  EXPECT_TRUE(doc->SelectionTouchesBones(0));
  EXPECT_TRUE(doc->SelectionTouchesBones(1));
  EXPECT_TRUE(doc->SelectionTouchesBones(2));
  const int before = bone->mVertices->CountElements();
  CvQTrackExtrude tool;
  const int32_t p = ScreenOf(-3, 3);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  tool.OnMouseMove(Offset(p, 4, 0), 1);
  tool.OnMouseMove(Offset(p, 20, 0), 1);
  Finish(&tool, Offset(p, 20, 0));
  EXPECT_FALSE(tool.Created());
  EXPECT_EQ(bone->mVertices->CountElements(), before);
  // The grid's own selection is outside any bone group.
  bone->DeselectAll();
  SelectBlock(3, 3, 4, 4);
  EXPECT_FALSE(doc->SelectionTouchesBones(0));
  EXPECT_FALSE(doc->SelectedMeshesIncludeBones(0));
  EXPECT_TRUE(doc->SelectedMeshesIncludeBones(3));
}

}  // namespace track_tt_vertex_test
