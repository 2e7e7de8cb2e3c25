// The object tool and the primitive tools on a real scene and a real
// off-screen view: the 3-pixel threshold, click and Shift selection, the
// rectangle, the plain and the Ctrl copy drag, the corner-handle resize and
// its flip, each primitive tool's result, the axis-view rebuild with Ctrl
// and the half shapes' doubling, and undo after each.
#include <cmath>
#include <memory>

#include "core/CvMGridObj.h"
#include "mesh/CvMMeshObj.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackSelect.h"
#include "tools/CvQTrackSelectSupport.h"

namespace track_select_test {

// Grid 10 with 10 divisions: primitives of default size 0.5.
class SelectToolTest : public TwoCubeToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    PlaceTwoCubes(true);
  }

  CvVec3 Origin(CvMObject* o) {
    CvMatrix t;
    o->GetTransform(t);
    return CvVec3{t.m[12], t.m[13], t.m[14]};
  }
  // A point on the object's front face away from its handles.
  int32_t Inside(CvMObject* o) { return Offset(Screen(Centre(o)), 15, 12); }
  CvVec3 ScreenF(const CvVec3& p) {
    CvVec3 s;
    view->ProjectPoint(p, &s);
    return s;
  }
  // The scene as the driver leaves it after a drag.
  void EndDrag() {
    doc->SetOperationOpen(false);
  }
};

TEST_F(SelectToolTest, AJitterUnderThreePixelsNeitherCommitsNorMoves) {
  // An object detached after the commit is kept until the next commit.
  CvMMeshObj* fresh = doc->CreatePrimitiveAt(CvVec3{5, 0, 5}, kCvShapeCube, 2, 12, nullptr, false);
  doc->CommitUndoPoint(false);
  doc->DetachObject(fresh);
  ASSERT_EQ(doc->mDetached.mCount, 1);
  const CvVec3 before = Origin(left);
  CvQTrackSelect tool;
  const int32_t p = Inside(left);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  EXPECT_TRUE(left->IsSelected());
  EXPECT_FALSE(tool.OnMouseMove(Offset(p, 1, 1), 1));
  EXPECT_FALSE(tool.OnMouseMove(Offset(p, 2, 0), 1));
  EXPECT_EQ(tool.GetMoveCount(), 0);
  EXPECT_EQ(doc->mDetached.mCount, 1);
  EXPECT_EQ(Origin(left).x, before.x);
  EXPECT_TRUE(tool.OnMouseMove(Offset(p, 3, 0), 1));
  EXPECT_EQ(tool.GetMoveCount(), 1);
  EXPECT_EQ(doc->mDetached.mCount, 0);
  EXPECT_NE(Origin(left).x, before.x);
}

TEST_F(SelectToolTest, APlainDragMovesTheSelectionUnderTheMouseAndUndoPutsItBack) {
  const CvVec3 before = Origin(left);
  const CvVec3 anchorScreen = ScreenF(before);
  CvQTrackSelect tool;
  Drag(&tool, Inside(left), {{10, 0}, {30, 0}, {40, -20}});
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(left->IsSelected());
  EXPECT_FALSE(right->IsSelected());
  // The object's origin (the anchor) followed the mouse on the plane z =
  // its own z: 40 pixels right, 20 up, in one step of undo.
  const CvVec3 after = Origin(left);
  const CvVec3 s = ScreenF(after);
  EXPECT_NEAR(s.x - anchorScreen.x, 40.0, 1.0);
  EXPECT_NEAR(s.y - anchorScreen.y, -20.0, 1.0);
  EXPECT_NEAR(after.z, before.z, 1e-9);
  const double wpp = view->WorldPerPixel(Screen(before), before);
  EXPECT_NEAR(std::hypot(after.x - before.x, after.y - before.y), wpp * std::hypot(40.0, 20.0), 1.0 * wpp);
  EndDrag();
  doc->UndoRedo(false);
  EXPECT_NEAR(Origin(left).x, before.x, 1e-12);
  EXPECT_NEAR(Origin(left).y, before.y, 1e-12);
}

TEST_F(SelectToolTest, ShiftLocksTheDragToItsLargerDirection) {
  const CvVec3 before = Origin(left);
  HeldKeys().insert(VK_SHIFT);
  CvQTrackSelect tool;
  Drag(&tool, Inside(left), {{30, 5}, {30, 12}});
  EXPECT_TRUE(left->IsSelected());  // Shift-click on an unselected object selects it
  EXPECT_NEAR(Origin(left).y, before.y, 1e-12);
  EXPECT_NEAR(ScreenF(Origin(left)).x - ScreenF(before).x, 30.0, 1.0);
}

TEST_F(SelectToolTest, ShiftClickTogglesAndShiftRectangleTogglesTheObjectsInside) {
  left->SetSelected(true);
  HeldKeys().insert(VK_SHIFT);
  {
    CvQTrackSelect tool;
    Drag(&tool, Inside(left), {});
    EXPECT_FALSE(left->IsSelected());
  }
  right->SetSelected(true);
  {
    // Empty space: a rectangle around both boxes toggles each.
    CvQTrackSelect tool;
    const int32_t from = Screen(CvVec3{-3, 3, 0.5});
    tool.OnButtonDown(from, 1, view.get(), doc.get());
    EXPECT_TRUE(tool.IsRubberBand());
    const int32_t to = Screen(CvVec3{4, -3, 0.5});
    EXPECT_FALSE(tool.OnMouseMove(to, 1));
    EXPECT_TRUE(tool.OnButtonUp(to, 2));
    EXPECT_TRUE(left->IsSelected());
    EXPECT_FALSE(right->IsSelected());
  }
}

TEST_F(SelectToolTest, APressOnEmptySpaceDeselectsThenTheRectangleSelects) {
  right->SetSelected(true);
  CvQTrackSelect tool;
  const int32_t from = Screen(CvVec3{-3, 3, 0.5});
  tool.OnButtonDown(from, 1, view.get(), doc.get());
  EXPECT_FALSE(right->IsSelected());
  const int32_t to = Screen(CvVec3{0.5, -3, 0.5});
  tool.OnMouseMove(to, 1);
  // The rectangle went into the overlay as four rubber-band sides.
  ASSERT_NE(view->GetOverlayList(), nullptr);
  EXPECT_GE(view->GetOverlayList()->mCount, 4);
  tool.OnButtonUp(to, 2);
  EXPECT_TRUE(left->IsSelected());
  EXPECT_FALSE(right->IsSelected());
}

TEST_F(SelectToolTest, ACtrlDragMovesACopyAndLeavesTheOriginal) {
  const CvVec3 before = Origin(left);
  const int children = doc->GetChildCount();
  CvQTrackSelect tool;
  const int32_t p = Inside(left);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  HeldKeys().insert(VK_CONTROL);
  tool.OnMouseMove(Offset(p, 20, 0), 1);
  tool.OnMouseMove(Offset(p, 40, 0), 1);
  tool.OnButtonUp(Offset(p, 40, 0), 2);
  HeldKeys().erase(VK_CONTROL);
  EXPECT_TRUE(tool.IsCopied());
  ASSERT_EQ(doc->GetChildCount(), children + 1);
  CvMObject* copy = doc->mChildren[children];
  EXPECT_TRUE(copy->IsSelected());
  EXPECT_FALSE(left->IsSelected());
  EXPECT_NEAR(Origin(left).x, before.x, 1e-12);
  EXPECT_NEAR(ScreenF(Origin(copy)).x - ScreenF(before).x, 40.0, 1.0);
  EXPECT_EQ(copy->GetUndoState(), kCvObjCreated);
  EndDrag();
  doc->UndoRedo(false);
  EXPECT_EQ(doc->GetChildCount(), children);
}

TEST_F(SelectToolTest, ACornerHandleResizesTheBoxAndAFlipTurnsUniformScalingOff) {
  left->SetSelected(true);
  CvBox box;
  box.mEmpty = 1;
  left->GetWorldBounds(box);
  CvVec3 eye;
  view->GetEyePosition(&eye);
  // The front top-right corner: the one nearer the eye in z.
  const double nearZ = std::fabs(box.mMax.z - eye.z) < std::fabs(box.mMin.z - eye.z) ? box.mMax.z : box.mMin.z;
  const CvVec3 corner{box.mMax.x, box.mMax.y, nearZ};
  const CvVec3 opposite{box.mMin.x, box.mMin.y, nearZ};
  const int32_t p = Screen(corner);
  CvQTrackSelect tool;
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_EQ(tool.GetHandleObject(), left);
  tool.OnMouseMove(Offset(p, 10, 0), 1);
  tool.OnMouseMove(Offset(p, 20, -10), 1);
  EXPECT_FALSE(tool.IsBoxFlipped());
  // The dragged corner follows the mouse; the opposite one stays.
  CvBox resized;
  resized.mEmpty = 1;
  left->GetWorldBounds(resized);
  const CvVec3 s = ScreenF(CvVec3{resized.mMax.x, resized.mMax.y, nearZ});
  const CvVec3 ps = ScreenF(corner);
  EXPECT_NEAR(s.x - ps.x, 20.0, 1.0);
  EXPECT_NEAR(s.y - ps.y, -10.0, 1.0);
  EXPECT_NEAR(resized.mMin.x, opposite.x, 1e-9);
  EXPECT_NEAR(resized.mMin.y, opposite.y, 1e-9);
  // Across the opposite side: the box turns inside out and restarts.
  const CvVec3 farLeft = ScreenF(CvVec3{box.mMin.x - 1.0, box.mMax.y, nearZ});
  tool.OnMouseMove(CvPackWindowPoint(static_cast<int>(farLeft.x), CvPackedY(p)), 1);
  EXPECT_TRUE(tool.IsBoxFlipped());
  EXPECT_TRUE(tool.IsUniformOff());
  tool.OnButtonUp(CvPackWindowPoint(static_cast<int>(farLeft.x), CvPackedY(p)), 2);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EndDrag();
  doc->UndoRedo(false);
  CvBox back;
  back.mEmpty = 1;
  left->GetWorldBounds(back);
  EXPECT_NEAR(back.mMax.x, box.mMax.x, 1e-9);
  EXPECT_NEAR(back.mMin.x, box.mMin.x, 1e-9);
}

// ---------------------------------------------------------------------------
// Primitive tools

// The user interface marks its picks for the mouse with Ctrl as held when
// the pick starts; an enclosing pick's marks come back after.
TEST_F(SelectToolTest, AMousePickScopeTakesCtrlAsHeldAndPutsTheOuterPickBack) {
  const CvPickSettings& pick = doc->mPickSettings;
  // A group of the scene reads the scene's settings.
  auto* group = new CvMGroupObj();
  ASSERT_TRUE(doc->AddChild(group));
  ASSERT_EQ(&group->TreePickSettings(), &pick);
  HeldKeys() = {VK_CONTROL};
  {
    cvtool::MousePickScope outer(doc.get());
    EXPECT_TRUE(pick.mMouse);
    EXPECT_TRUE(pick.mCtrl);
    HeldKeys().clear();
    {
      cvtool::MousePickScope inner(doc.get());
      EXPECT_TRUE(pick.mMouse);
      EXPECT_FALSE(pick.mCtrl);
    }
    EXPECT_TRUE(pick.mMouse);
    EXPECT_TRUE(pick.mCtrl);
  }
  EXPECT_FALSE(pick.mMouse);
  EXPECT_FALSE(pick.mCtrl);
}

class PrimitiveToolTest : public SelectToolTest {
 protected:
  // The perspective view from above at an angle, drawing on the ground.
  void Perspective() {
    view->SetProjectionKind(kCvProjLens, false);
    view->SetAngles(0.7, -0.6, 0.0);
    view->SetDistance(20.0);
    view->SetReferenceAxis(2);
  }
  // The top view: orthographic, looking down y.
  void TopView() {
    view->SetProjectionKind(kCvProjOrthographic, false);
    view->SetAngles(0.0, -kCvHalfPi, 0.0);
    view->SetReferenceAxis(2);
  }
  CvMMeshObj* Made(CvQTrack* tool) {
    return dynamic_cast<CvMMeshObj*>(static_cast<CvQTrackPrimitive*>(tool)->GetHandleObject());
  }
};

TEST_F(PrimitiveToolTest, EachToolMakesItsShapeAtThePress) {
  struct Case {
    CvToolClass cls;
    bool symmetricScene;
    int faces;  // 12 divisions
  } cases[] = {
      {CvToolClass::kRect, false, 2},          {CvToolClass::kCircle, false, 12},
      {CvToolClass::kCube, false, 12},         {CvToolClass::kCylinder, false, 48},
      {CvToolClass::kSphere, false, 120},      {CvToolClass::kCone, false, 24},
      {CvToolClass::kSymRect, true, 2},        {CvToolClass::kSymCircle, true, 6},
      {CvToolClass::kSymCube, true, 10},       {CvToolClass::kSymCylinder, true, 24},
      {CvToolClass::kSymSphere, true, 60},     {CvToolClass::kSymCone, true, 12},
  };
  Perspective();
  for (const Case& c : cases) {
    SCOPED_TRACE(CvToolClassName(c.cls));
    doc->SetSymmetricMode(c.symmetricScene);
    std::unique_ptr<CvQTrack> tool(CvGetToolMaker(c.cls)());
    ASSERT_NE(tool, nullptr);
    doc->CommitUndoPoint(false);
    const int children = doc->GetChildCount();
    const int32_t p = Screen(CvVec3{-1, 0, -1});
    EXPECT_TRUE(tool->OnButtonDown(p, 1, view.get(), doc.get()));
    ASSERT_EQ(gGlobals.mErrorState, 0);
    CvMMeshObj* made = Made(tool.get());
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(doc->GetChildCount(), children + 1);
    EXPECT_TRUE(made->IsSelected());
    EXPECT_EQ(made->mFaces->CountElements(), c.faces);
    EXPECT_EQ(made->IsSymmetric(), c.symmetricScene);
    tool->OnButtonUp(p, 2);
    // Undo to the view's commit removes it again.
    doc->RevertToCommit();
    doc->SetOperationOpen(false);
    EXPECT_EQ(doc->GetChildCount(), children);
  }
}

TEST_F(PrimitiveToolTest, InPerspectiveTheDefaultSizeStaysUntilThreePixelsThenTheCornerDrags) {
  Perspective();
  doc->CommitUndoPoint(false);
  CvQTrackCube tool;
  const int32_t p = Screen(CvVec3{-1, 0, -1});
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  CvMMeshObj* cube = Made(&tool);
  ASSERT_NE(cube, nullptr);
  CvBox first;
  first.mEmpty = 1;
  cube->GetWorldBounds(first);
  // Half a grid division, resting on the ground at the press.
  EXPECT_NEAR(first.mMax.y - first.mMin.y, 1.0, 1e-9);
  EXPECT_NEAR(first.mMin.y, 0.0, 1e-6);
  tool.OnMouseMove(Offset(p, 1, 1), 1);
  CvBox jitter;
  jitter.mEmpty = 1;
  cube->GetWorldBounds(jitter);
  EXPECT_NEAR(jitter.mMax.x, first.mMax.x, 1e-12);
  tool.OnMouseMove(Offset(p, 30, 10), 1);
  CvBox dragged;
  dragged.mEmpty = 1;
  cube->GetWorldBounds(dragged);
  EXPECT_GT(std::fabs(dragged.mMin.x - first.mMin.x) + std::fabs(dragged.mMax.z - first.mMax.z), 0.1);
  tool.OnButtonUp(Offset(p, 30, 10), 2);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(PrimitiveToolTest, InTheTopViewEachMoveRebuildsFromTheAnchorAndCtrlMakesTheExtentsEqual) {
  TopView();
  doc->CommitUndoPoint(false);
  CvQTrackCube tool;
  const CvVec3 anchor{0, 0, 0};
  const int32_t p = Screen(anchor);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  CvMMeshObj* first = Made(&tool);
  ASSERT_NE(first, nullptr);
  // Seen from +y: a cube is not turned over.
  EXPECT_FALSE(tool.FromNegativeSide());
  EXPECT_FALSE(tool.FlipsFaces());
  const int children = doc->GetChildCount();
  const double wpp = view->WorldPerPixel(p, anchor);
  tool.OnMouseMove(Offset(p, 40, 20), 1);
  CvMMeshObj* second = Made(&tool);
  EXPECT_EQ(doc->GetChildCount(), children);  // replaced, not added
  CvBox b;
  b.mEmpty = 1;
  second->GetWorldBounds(b);
  const double ex = b.mMax.x - b.mMin.x;
  const double ez = b.mMax.z - b.mMin.z;
  EXPECT_NEAR(std::max(ex, ez), 40 * wpp, 1e-6);
  EXPECT_NEAR(std::min(ex, ez), 20 * wpp, 1e-6);
  // The height is the shorter side of the base.
  EXPECT_NEAR(b.mMax.y - b.mMin.y, 20 * wpp, 1e-6);
  int16_t codes[6];
  double values[6];
  tool.GetFeedback(codes, values);
  EXPECT_EQ(codes[0], 2);
  EXPECT_EQ(codes[3], 14);
  // Ctrl: both sides take the larger.
  HeldKeys().insert(VK_CONTROL);
  tool.OnMouseMove(Offset(p, 40, 21), 1);
  HeldKeys().erase(VK_CONTROL);
  b.mEmpty = 1;
  Made(&tool)->GetWorldBounds(b);
  EXPECT_NEAR(b.mMax.x - b.mMin.x, 40 * wpp, 1e-6);
  EXPECT_NEAR(b.mMax.z - b.mMin.z, 40 * wpp, 1e-6);
  EXPECT_TRUE(tool.OnButtonUp(Offset(p, 40, 21), 2));
  doc->RevertToCommit();
  EXPECT_EQ(doc->GetChildCount(), children - 1);
}

TEST_F(PrimitiveToolTest, AHalfShapeReachesAcrossThePlaneTwiceTheDrag) {
  TopView();
  doc->SetSymmetricMode(true);
  doc->CommitUndoPoint(false);
  CvQTrackSymCylinder tool;
  const CvVec3 anchor{0, 0, 0};
  const int32_t p = Screen(anchor);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_NE(Made(&tool), nullptr);
  const double wpp = view->WorldPerPixel(p, anchor);
  // The edited half is x <= 0: drag towards screen -x of the world.
  const int sx = ScreenF(CvVec3{-1, 0, 0}).x < ScreenF(anchor).x ? -1 : 1;
  tool.OnMouseMove(Offset(p, sx * 30, 30), 1);
  CvMMeshObj* half = Made(&tool);
  ASSERT_NE(half, nullptr);
  EXPECT_TRUE(half->IsSymmetric());
  int16_t codes[6];
  double values[6];
  tool.GetFeedback(codes, values);
  // d.x doubled: the end point lies 60 pixels' worth from the anchor in x.
  EXPECT_NEAR(std::fabs(values[3]), 60 * wpp, 1e-6);
  EXPECT_NEAR(std::fabs(values[5]), 30 * wpp, 1e-6);
  // With Ctrl in the top view the halving and the doubling cancel.
  HeldKeys().insert(VK_CONTROL);
  tool.OnMouseMove(Offset(p, sx * 30, 31), 1);
  HeldKeys().erase(VK_CONTROL);
  tool.GetFeedback(codes, values);
  EXPECT_NEAR(std::fabs(values[3]), std::fabs(values[5]), 1e-6);
  tool.OnButtonUp(Offset(p, sx * 30, 31), 2);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(PrimitiveToolTest, APressWhoseRayMissesThePlaneBuildsNothing) {
  view->SetProjectionKind(kCvProjOrthographic, false);
  view->SetAngles(0.0, 0.0, 0.0);
  view->SetReferenceAxis(2);  // the ground, seen edge-on
  const int children = doc->GetChildCount();
  CvQTrackSphere tool;
  EXPECT_FALSE(tool.OnButtonDown(Screen(CvVec3{0, 1, 0}), 1, view.get(), doc.get()));
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrNothingHit);
  EXPECT_EQ(doc->GetChildCount(), children);
  EXPECT_FALSE(tool.OnMouseMove(Screen(CvVec3{1, 1, 0}), 1));
  CvClearError();
}

}  // namespace track_select_test
