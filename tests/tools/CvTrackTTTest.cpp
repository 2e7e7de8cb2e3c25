// The object rotate tools and the axis-handle tool on a real scene and a
// real off-screen view: the drag angle (half the width left is +π), the
// 90-degree and 45-degree snapping, the temporary group dissolved at the
// release with world transforms kept, the pivot of the grid rotation,
// Shift-click deselection, the handle scale that never flips and the handle
// move along its axis, and undo after each.
#include <cmath>
#include <memory>

#include "core/CvMGridObj.h"
#include "mesh/CvMMeshObj.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackSelect.h"
#include "tools/CvTrackTT.h"

namespace track_tt_test {

class TTToolTest : public TwoCubeToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    PlaceTwoCubes(false);
    width = ViewportWidth();
  }
  CvBox Bounds(CvMObject* o) {
    CvBox b;
    b.mEmpty = 1;
    o->GetWorldBounds(b);
    return b;
  }
  CvMatrix Transform(CvMObject* o) {
    CvMatrix t;
    o->GetTransform(t);
    return t;
  }
  // Where the object's own x axis points in the world.
  CvVec3 XAxis(CvMObject* o) {
    const CvMatrix t = Transform(o);
    return CvVec3{t.m[0], t.m[1], t.m[2]};
  }
  int Meshes() {
    CvArray<CvMObject*> all(8);
    doc->CollectMeshes(doc.get(), all);
    return all.mCount;
  }
  int32_t Inside(CvMObject* o) { return Offset(Screen(Centre(o)), 3, 2); }
  // A drag that leaves the scene as the driver does.
  void Drag(CvQTrack* tool, int32_t from, std::initializer_list<std::pair<int, int>> steps) {
    ToolTest::Drag(tool, from, steps);
    doc->SetOperationOpen(false);
  }
  void ExpectSameMatrix(const CvMatrix& a, const CvMatrix& b) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-9) << i;
  }

  int width = 0;
};

TEST_F(TTToolTest, HalfTheWidthLeftTurnsHalfAboutTheReferenceAxisAndTheGroupGoes) {
  const CvMatrix before = Transform(left);
  const CvVec3 centre = Centre(left);
  CvTrackTTFreeRotate tool;
  const int32_t p = Inside(left);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_NE(tool.GetRotObject(), nullptr);
  EXPECT_EQ(tool.GetRotObject()->GetKind(), kCvObjGroup);
  EXPECT_EQ(left->GetParent(), tool.GetRotObject());
  // Half the width to the left: +π.
  tool.OnMouseMove(Offset(p, -width / 4, 0), 1);
  tool.OnMouseMove(Offset(p, -width / 2, 0), 1);
  tool.OnButtonUp(Offset(p, -width / 2, 0), 2);
  doc->SetOperationOpen(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // The group is gone; the cube is a child of the scene again, turned by a
  // half turn about z through its own origin.
  EXPECT_EQ(left->GetParent(), static_cast<CvMGroupObj*>(doc.get()));
  const CvVec3 x = XAxis(left);
  EXPECT_NEAR(x.x, -1.0, 1e-9);
  EXPECT_NEAR(x.y, 0.0, 1e-9);
  EXPECT_NEAR(Transform(left).m[12], before.m[12], 1e-9);
  EXPECT_NEAR(Transform(left).m[13], before.m[13], 1e-9);
  const CvVec3 after = Centre(left);
  EXPECT_NEAR(after.z, centre.z, 1e-9);
  EXPECT_TRUE(left->IsSelected());
  doc->UndoRedo(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ExpectSameMatrix(Transform(left), before);
  EXPECT_EQ(left->GetParent(), static_cast<CvMGroupObj*>(doc.get()));
}

TEST_F(TTToolTest, ShiftSnapsTheFreeTurnToNinetyDegrees) {
  CvTrackTTFreeRotate tool;
  const int32_t p = Inside(left);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  HeldKeys().insert(VK_SHIFT);
  // 0.3 of the width is 108 degrees: it snaps to 90.
  tool.OnMouseMove(Offset(p, -static_cast<int>(0.3 * width), 0), 1);
  HeldKeys().erase(VK_SHIFT);
  tool.OnButtonUp(Offset(p, -static_cast<int>(0.3 * width), 0), 2);
  doc->SetOperationOpen(false);
  const CvVec3 x = XAxis(left);
  EXPECT_NEAR(std::fabs(x.x), 0.0, 1e-9);
  EXPECT_NEAR(std::fabs(x.y), 1.0, 1e-9);
}

TEST_F(TTToolTest, ShiftClickOnASelectedObjectWithoutADragDeselectsIt) {
  left->SetSelected(true);
  right->SetSelected(true);
  HeldKeys().insert(VK_SHIFT);
  CvTrackTTFreeRotate click;
  Drag(&click, Inside(left), {});
  EXPECT_FALSE(left->IsSelected());
  EXPECT_TRUE(right->IsSelected());
  // With a drag it stays selected and turns with the other.
  left->SetSelected(true);
  CvTrackTTFreeRotate drag;
  Drag(&drag, Inside(left), {{-width / 4, 0}});
  HeldKeys().erase(VK_SHIFT);
  EXPECT_TRUE(left->IsSelected());
  EXPECT_TRUE(right->IsSelected());
  EXPECT_NEAR(std::fabs(XAxis(right).y), 1.0, 1e-9);
}

TEST_F(TTToolTest, CtrlTurnsCopiesAndUndoRemovesThem) {
  const CvMatrix before = Transform(left);
  HeldKeys().insert(VK_CONTROL);
  CvTrackTTFreeRotate tool;
  Drag(&tool, Inside(left), {{-width / 4, 0}});
  HeldKeys().erase(VK_CONTROL);
  EXPECT_TRUE(tool.IsCopied());
  EXPECT_EQ(Meshes(), 3);
  ExpectSameMatrix(Transform(left), before);
  EXPECT_FALSE(left->IsSelected());
  doc->UndoRedo(false);
  EXPECT_EQ(Meshes(), 2);
}

TEST_F(TTToolTest, TheGridRotationTurnsAboutTheClickedPointAndSnapsTo45Degrees) {
  right->SetSelected(true);
  const CvVec3 pivot{0.0, 0.0, 0.0};
  const int32_t p = Screen(pivot);
  const CvVec3 c0 = Centre(right);
  CvTrackTTGridRotate tool;
  // A quarter of the width to the right: -π/2 about z through the pivot.
  Drag(&tool, p, {{width / 8, 0}, {width / 4, 0}});
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(right->GetParent(), static_cast<CvMGroupObj*>(doc.get()));
  const CvVec3 pv = tool.GetPivot();
  EXPECT_NEAR(pv.z, 0.0, 1e-9);
  const CvVec3 c1 = Centre(right);
  const double r0 = std::hypot(c0.x - pv.x, c0.y - pv.y);
  EXPECT_NEAR(std::hypot(c1.x - pv.x, c1.y - pv.y), r0, 1e-9);
  // A quarter turn: the offsets are perpendicular.
  EXPECT_NEAR((c0.x - pv.x) * (c1.x - pv.x) + (c0.y - pv.y) * (c1.y - pv.y), 0.0, 1e-9);
  doc->UndoRedo(false);
  EXPECT_NEAR(Centre(right).x, c0.x, 1e-9);
  EXPECT_NEAR(Centre(right).y, c0.y, 1e-9);

  // Shift: 0.1 of the width is 36 degrees; it snaps to 45.
  right->SetSelected(true);
  CvTrackTTGridRotate snapped;
  snapped.OnButtonDown(p, 1, view.get(), doc.get());
  HeldKeys().insert(VK_SHIFT);
  snapped.OnMouseMove(Offset(p, static_cast<int>(0.1 * width), 0), 1);
  HeldKeys().erase(VK_SHIFT);
  snapped.OnButtonUp(Offset(p, static_cast<int>(0.1 * width), 0), 2);
  doc->SetOperationOpen(false);
  const CvVec3 x = XAxis(right);
  EXPECT_NEAR(std::fabs(x.x), std::sqrt(0.5), 1e-9);
  EXPECT_NEAR(std::fabs(x.y), std::sqrt(0.5), 1e-9);
}

TEST_F(TTToolTest, TheGridRotationWithoutSelectedObjectsRefuses) {
  CvTrackTTGridRotate tool;
  tool.OnButtonDown(Screen(CvVec3{0, 0, 0}), 1, view.get(), doc.get());
  EXPECT_EQ(gGlobals.mErrorState, 1);
  EXPECT_EQ(tool.GetRotObject(), nullptr);
  CvClearError();
}

class TTMoveTest : public TTToolTest {
 protected:
  // The +x handle of the selected left cube, and its screen point.
  void Grab() {
    left->SetSelected(true);
    const CvBox b = Bounds(left);
    CvBox local;
    left->GetBoundingBox(local);
    CvVec3 handles[6];
    CvBoxHandlePoints(&local, handles, false, false);
    CvMatrix world;
    doc->GetWorldTransform(left, &world, nullptr);
    CvMatrixTransformPoint(&world, &handles[1], &handle);
    minX = b.mMin.x;
    maxX = b.mMax.x;
  }
  CvVec3 handle{};
  double minX = 0.0;
  double maxX = 0.0;
};

TEST_F(TTMoveTest, AHandleScaleStretchesAlongItsAxisAndNeverFlips) {
  Grab();
  const int32_t p = Screen(handle);
  CvTrackTTMove tool;
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_EQ(tool.GetHandleObject(), left);
  ASSERT_EQ(tool.GetHandleMode(), 2);
  // Twice as far from the far handle.
  const CvVec3 far = tool.GetFarHandle();
  const CvVec3 target{far.x + 2.0 * (handle.x - far.x), handle.y, handle.z};
  const int32_t q = Screen(target);
  tool.OnMouseMove(q, 1);
  EXPECT_NEAR(tool.GetApplied().x, 2.0, 0.02);
  // Past the far handle: the factor stays where it was (positive).
  const int32_t past = Screen(CvVec3{far.x - 3.0, handle.y, handle.z});
  tool.OnMouseMove(past, 1);
  EXPECT_GT(tool.GetApplied().x, 1e-8);
  tool.OnMouseMove(q, 1);
  tool.OnButtonUp(q, 2);
  doc->SetOperationOpen(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const CvBox b = Bounds(left);
  EXPECT_NEAR(b.mMin.x, minX, 0.05);
  EXPECT_NEAR(b.mMax.x - b.mMin.x, 2.0 * (maxX - minX) + 0.0, 0.1);
  // The axis origin sits at the box's centre.
  EXPECT_NEAR(Transform(left).m[12], (b.mMin.x + b.mMax.x) / 2, 1e-9);
  doc->UndoRedo(false);
  const CvBox back = Bounds(left);
  EXPECT_NEAR(back.mMax.x, maxX, 1e-9);
  EXPECT_NEAR(back.mMin.x, minX, 1e-9);
}

TEST_F(TTMoveTest, ShiftMovesAlongTheHandleAxisOnly) {
  Grab();
  const int32_t p = Screen(handle);
  const CvVec3 c0 = Centre(left);
  HeldKeys().insert(VK_SHIFT);
  CvTrackTTMove tool;
  Drag(&tool, p, {{10, 0}, {30, -25}});
  HeldKeys().erase(VK_SHIFT);
  ASSERT_EQ(tool.GetHandleMode(), 1);
  const CvVec3 c1 = Centre(left);
  CvVec3 s0, s1;
  view->ProjectPoint(c0, &s0);
  view->ProjectPoint(c1, &s1);
  EXPECT_NEAR(s1.x - s0.x, 30.0, 1.0);
  EXPECT_NEAR(c1.y, c0.y, 1e-9);
  EXPECT_NEAR(c1.z, c0.z, 1e-9);
  EXPECT_NEAR(tool.GetApplied().x, c1.x - c0.x, 1e-9);
}

TEST_F(TTToolTest, TheFactoryBuildsTheObjectRotateAndHandleTools) {
  for (CvToolClass cls : {CvToolClass::kTTFreeRotate, CvToolClass::kTTRotate, CvToolClass::kTTGridRotate,
                          CvToolClass::kTTMove}) {
    CvToolMaker make = CvGetToolMaker(cls);
    ASSERT_NE(make, nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(make());
    EXPECT_NE(tool, nullptr);
  }
}

}  // namespace track_tt_test
