// The tool base's drag mathematics on a real view and scene: projection of
// a mouse displacement onto planes and lines, the modifier-key constraints,
// snapping, the square constraint and the rubber-band overlay.
#include <cmath>

#include "core/CvMGridObj.h"
#include "core/CvMVecOps.h"
#include "tests/tools/ToolTestSupport.h"

namespace track_test {

using cvm::Add;
double Dot(const CvVec3& a, const CvVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double Length(const CvVec3& a) { return std::sqrt(Dot(a, a)); }

// Each test sets a view state, calls Press, then hands the tool mouse points measured from
// `press`. Pressing again within a test starts a new drag with its own anchor and rate on the same
// tool.
class DragMath : public ToolTest {
 protected:
  // A press `beside` pixels off the anchor's screen point (the drag is
  // relative, so the anchor still follows the mouse).
  void Press(const CvVec3& anchor, double worldPerPixel, int beside = 3) {
    // The press is kept in the fixture because drags count from it, not from the anchor's image.
    press = Offset(Screen(anchor), beside, -beside);
    tool.OnButtonDown(press, 100, view.get(), doc.get());
    // The anchor and rate are given after the button press, so they are the ones in force for the
    // moves that follow. The rate also sets the cap on the displacement.
    tool.SetAnchor(anchor, worldPerPixel);
  }
  ProbeTrack tool;
  int32_t press = 0;
};

struct KindCase {
  int kind;
  // Must have unit length: the line check compares |Dot(delta, axis)| with Length(delta), and the
  // two agree only for a parallel delta and a unit axis.
  CvVec3 axis;   // plane normal, or line direction
  bool plane;
};

TEST_F(DragMath, ProjectDragKeepsTheAnchorUnderTheMouseOnEachConstraint) {
  const KindCase cases[] = {
      {kCvDragPlaneX, {1, 0, 0}, true}, {kCvDragPlaneY, {0, 1, 0}, true}, {kCvDragPlaneZ, {0, 0, 1}, true},
      {kCvDragLineZ, {0, 0, 1}, false}, {kCvDragLineX, {1, 0, 0}, false}, {kCvDragLineY, {0, 1, 0}, false},
  };
  const CvVec3 anchor{1.0, 0.5, -0.5};
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.kind);
    // A rate of 1000 puts the cap out of reach. The travel of (25, -15) is about 29 pixels, so the
    // cap is about 175,000 units.
    Press(anchor, 1000.0);
    // The start value satisfies neither constraint check, so an output left unwritten fails for
    // planes and lines alike.
    CvVec3 delta{9, 9, 9};
    tool.ProjectDrag(c.kind, Offset(press, 25, -15), &delta);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    // A zero displacement would pass the plane and line checks below, so it is ruled out first.
    EXPECT_GT(Length(delta), 1e-3);
    if (c.plane) {
      // On the plane, and drawn where the mouse moved the anchor's image.
      EXPECT_NEAR(Dot(delta, c.axis), 0.0, 1e-9);
      const int32_t moved = Screen(Add(anchor, delta));
      // Measured from the anchor's image rather than from the press, which lies 3 pixels to the
      // side. The tolerance of one pixel allows for packed points holding whole pixels.
      const int32_t expected = Offset(Screen(anchor), 25, -15);
      EXPECT_NEAR(CvPackedX(moved), CvPackedX(expected), 1.0);
      EXPECT_NEAR(CvPackedY(moved), CvPackedY(expected), 1.0);
    } else {
      // Along the line only.
      EXPECT_NEAR(std::fabs(Dot(delta, c.axis)), Length(delta), 1e-9);
    }
  }
}

TEST_F(DragMath, ScreenPlaneDragStaysPerpendicularToTheViewingDirection) {
  const CvVec3 anchor{0.5, 1.0, 0.0};
  Press(anchor, 1000.0);
  CvVec3 delta{};
  tool.ProjectDrag(kCvDragScreenPlane, Offset(press, -30, 20), &delta);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  CvVec3 eye{}, target{};
  view->GetEyeAndTarget(&eye, &target);
  const CvVec3 viewing{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  EXPECT_GT(Length(delta), 1e-3);
  // Dividing by the viewing length turns the dot product into a distance in world units, so the
  // tolerance does not depend on how far the eye is from the target.
  EXPECT_NEAR(Dot(delta, viewing) / Length(viewing), 0.0, 1e-9);
  const int32_t moved = Screen(Add(anchor, delta));
  EXPECT_NEAR(CvPackedX(moved), CvPackedX(Screen(anchor)) - 30, 1.0);
  EXPECT_NEAR(CvPackedY(moved), CvPackedY(Screen(anchor)) + 20, 1.0);
}

TEST_F(DragMath, AMoveBackToThePressGivesNoDisplacementInEveryKind) {
  // Kind 7 is left out because it ends the program, as a later test shows.
  for (int kind : {1, 2, 3, 4, 5, 6, 12}) {
    SCOPED_TRACE(kind);
    Press(CvVec3{0.3, 0.2, 0.1}, 1000.0, 5);
    CvVec3 delta{7, 7, 7};
    // The mouse is at the press, 5 pixels off the anchor in x and y. Measuring from the anchor
    // instead would give a displacement here, while the result must be exactly zero.
    tool.ProjectDrag(kind, press, &delta);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(Length(delta), 0.0);
  }
}

TEST_F(DragMath, TheDisplacementIsCappedBySixTimesTheScreenTravel) {
  const CvVec3 anchor{0, 0, 0};
  Press(anchor, 1000.0);
  CvVec3 free{};
  tool.ProjectDrag(kCvDragPlaneY, Offset(press, 30, 40), &free);
  // The same anchor and travel with a tiny rate. The travel of (30, 40) is 50 pixels, so the cap
  // falls from 300,000 units to 0.3 and now takes hold.
  Press(anchor, 0.001);
  CvVec3 capped{};
  tool.ProjectDrag(kCvDragPlaneY, Offset(press, 30, 40), &capped);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // 6 × 50 pixels × 0.001, in the direction of the free result.
  EXPECT_NEAR(Length(capped), 0.3, 1e-12);
  // The cosine of the angle between the two results: the cap shortens the vector and must not turn
  // it.
  EXPECT_NEAR(Dot(capped, free) / (Length(capped) * Length(free)), 1.0, 1e-12);
}

TEST_F(DragMath, AParallelRayIsASoftMissThatLeavesTheOutputAlone) {
  view->ApplyViewType(kCvViewTypeFront, false);
  // Orthographic projection makes every ray parallel to the viewing direction. In perspective the
  // rays fan out, and one away from the centre could still cross these planes.
  view->SetProjectionKind(kCvProjOrthographic, false);
  CvVec3 eye{}, target{};
  view->GetEyeAndTarget(&eye, &target);
  // The front view looks along z: planes with normal x and lines along z
  // run parallel to every ray.
  ASSERT_NEAR(std::fabs(target.z - eye.z), Length({target.x - eye.x, target.y - eye.y, target.z - eye.z}), 1e-9);
  // The plane with normal y belongs here too, since it also contains the z direction.
  for (int kind : {kCvDragPlaneX, kCvDragPlaneY, kCvDragLineZ}) {
    SCOPED_TRACE(kind);
    Press(CvVec3{0, 0, 0}, 1000.0);
    // Three different values, so that a write to a single component or a swap would show.
    CvVec3 delta{7, 8, 9};
    tool.ProjectDrag(kind, Offset(press, 10, 10), &delta);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrNothingHit);
    EXPECT_EQ(delta.x, 7);
    EXPECT_EQ(delta.y, 8);
    EXPECT_EQ(delta.z, 9);
    // Cleared so that the state read after the next drag belongs to that drag alone.
    CvClearError();
    // The next move on a plane the rays cross succeeds again.
    tool.ProjectDrag(kCvDragPlaneZ, Offset(press, 10, 10), &delta);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_NEAR(delta.z, 0.0, 1e-9);
  }
}

TEST_F(DragMath, APlaneHitBehindTheEyeMissesWhileTheScreenPlaneStillHits) {
  // With so slight a tilt, the horizon of the plane with normal y lies within 140 pixels of the
  // anchor on one side. The test counts misses over both directions instead of naming the side.
  view->SetAngles(0.0, -0.15, 0.0);
  int misses = 0;
  for (int dy : {-140, 140}) {
    Press(CvVec3{0, 0, 0}, 1000.0, 0);
    CvVec3 delta{1, 2, 3};
    tool.ProjectDrag(kCvDragPlaneY, Offset(press, 0, dy), &delta);
    if (gGlobals.mErrorState != 0) {
      ++misses;
      EXPECT_EQ(gGlobals.mErrorCode, kCvErrNothingHit);
      EXPECT_EQ(delta.y, 2);
    }
    // Cleared whether or not the plane drag missed, so the check below speaks for the screen-plane
    // drag only.
    CvClearError();
    tool.ProjectDrag(kCvDragScreenPlane, Offset(press, 0, dy), &delta);
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
  // Beyond the horizon on one side of the anchor only.
  EXPECT_EQ(misses, 1);
}

TEST_F(DragMath, AnUnknownConstraintKindEndsTheProgram) {
  Press(CvVec3{0, 0, 0}, 1.0);
  CvVec3 delta{};
  // The call runs in a child process that must end with exit code 3, so the test program itself
  // carries on.
  EXPECT_EXIT(tool.ProjectDrag(7, Offset(press, 5, 5), &delta), ::testing::ExitedWithCode(3), "");
}

// ---------------------------------------------------------------------------
// DragDelta

TEST_F(DragMath, PlaneModeMovesOnTheReferencePlaneAndAltAlongItsNormal) {
  view->SetReferenceMode(kCvRefAxisPlane);
  // Axis 2 selects the plane with normal y: free moves keep d.y at zero, and moves with Alt change
  // d.y alone.
  view->SetReferenceAxis(2);
  Press(CvVec3{0.5, 0.5, 0.5}, 1000.0);
  CvVec3 d{};
  tool.DragDelta(Offset(press, 20, 10), &d, false);
  EXPECT_EQ(d.y, 0.0);
  EXPECT_GT(Length(d), 1e-3);
  EXPECT_EQ(tool.mResets, 0);
  // Alt pressed during the drag: one reset, then along y.
  HeldKeys().insert(VK_MENU);
  tool.DragDelta(Offset(press, 20, 30), &d, false);
  EXPECT_EQ(tool.mResets, 1);
  EXPECT_EQ(tool.Perpendicular(), 1);
  EXPECT_EQ(d.x, 0.0);
  EXPECT_EQ(d.z, 0.0);
  EXPECT_GT(std::fabs(d.y), 1e-3);
  // Alt is still held, so the count stays at 1: a reset belongs to a change of the key state, not
  // to each move.
  tool.DragDelta(Offset(press, 20, 40), &d, false);
  EXPECT_EQ(tool.mResets, 1);
  // Alt released: one more reset, back on the plane.
  HeldKeys().erase(VK_MENU);
  // The mouse is where the previous move left it, so the second reset can come only from the
  // released key.
  tool.DragDelta(Offset(press, 20, 40), &d, false);
  EXPECT_EQ(tool.mResets, 2);
  EXPECT_EQ(tool.Perpendicular(), 0);
  EXPECT_EQ(d.y, 0.0);
}

TEST_F(DragMath, TheRightButtonFlagCountsAsAlt) {
  const struct {
    int axis;
    int along;  // 0 x, 1 y, 2 z
  } cases[] = {{1, 0}, {2, 1}, {3, 2}};
  view->SetReferenceMode(kCvRefAxisPlane);
  // No key is held in this test; the flag on the view alone must send the drag along the normal.
  view->SetRightDrag(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis);
    view->SetReferenceAxis(c.axis);
    Press(CvVec3{0.2, 0.3, 0.4}, 1000.0);
    CvVec3 d{};
    tool.DragDelta(Offset(press, 15, -25), &d, false);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    const double v[3] = {d.x, d.y, d.z};
    for (int i = 0; i < 3; ++i) {
      if (i == c.along) EXPECT_GT(std::fabs(v[i]), 1e-4); else EXPECT_EQ(v[i], 0.0);
    }
  }
}

TEST_F(DragMath, ShiftKeepsTheLargerInPlaneComponent) {
  // Axis, the two in-plane components (index), screen displacements.
  const struct {
    int axis;
    int a, b;
    int dx, dy;
  } cases[] = {{1, 1, 2, 30, 5}, {1, 1, 2, 5, 30}, {2, 0, 2, 30, 5}, {2, 0, 2, 5, 30},
               {3, 0, 1, 30, 5}, {3, 0, 1, 5, 30}};
  view->SetReferenceMode(kCvRefAxisPlane);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.axis << " " << c.dx << "," << c.dy);
    view->SetReferenceAxis(c.axis);
    Press(CvVec3{0, 0, 0}, 1000.0);
    CvVec3 free{};
    // The free result is taken before Shift goes down and serves as the reference for the two
    // moves after it.
    tool.DragDelta(Offset(press, c.dx, c.dy), &free, false);
    HeldKeys().insert(VK_SHIFT);
    CvVec3 locked{};
    tool.DragDelta(Offset(press, c.dx, c.dy), &locked, false);
    CvVec3 unlocked{};
    tool.DragDelta(Offset(press, c.dx, c.dy), &unlocked, true);
    HeldKeys().erase(VK_SHIFT);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    const double f[3] = {free.x, free.y, free.z};
    const double l[3] = {locked.x, locked.y, locked.z};
    // Decided from the world displacement, not from dx and dy, because the larger screen travel
    // need not give the larger world component. The strict comparison sends a tie to b, which is z
    // for axes 1 and 2 and y for axis 3.
    const bool keepA = std::fabs(f[c.a]) > std::fabs(f[c.b]);
    EXPECT_EQ(l[c.a], keepA ? f[c.a] : 0.0);
    EXPECT_EQ(l[c.b], keepA ? 0.0 : f[c.b]);
    // noShiftLock leaves the plane displacement whole.
    EXPECT_EQ(unlocked.x, free.x);
    EXPECT_EQ(unlocked.y, free.y);
    EXPECT_EQ(unlocked.z, free.z);
  }
}

TEST(ShiftLock, ATieKeepsZInTheVerticalPlanesAndYOnTheFloor) {
  const struct {
    int axis;
    CvVec3 in, out;
  } cases[] = {{1, {0, 0.5, -0.5}, {0, 0, -0.5}}, {2, {0.5, 0, -0.5}, {0, 0, -0.5}},
               {3, {-0.5, 0.5, 0}, {0, 0.5, 0}}, {2, {0.6, 0, -0.5}, {0.6, 0, 0}},
               {3, {0.2, 0.1, 0}, {0.2, 0, 0}}, {1, {0, 0.1, 0.2}, {0, 0, 0.2}}};
  for (const auto& c : cases) {
    CvVec3 d = c.in;
    // Magnitudes are compared and the sign survives: for axis 1, (0, 0.5, -0.5) is a tie and keeps
    // z = -0.5. For axis 2, 0.6 beats -0.5, so x stays and z becomes zero.
    CvQTrack::KeepLargerInPlane(c.axis, &d);
    EXPECT_EQ(d.x, c.out.x) << c.axis;
    EXPECT_EQ(d.y, c.out.y) << c.axis;
    EXPECT_EQ(d.z, c.out.z) << c.axis;
  }
}

TEST_F(DragMath, ShiftInScreenPlaneModeLocksTheMouseToItsLargerDirection) {
  const struct {
    int dx, dy;  // the move
    // A tie goes to the vertical: (-20, 20) is taken as (0, 20).
    int ex, ey;  // the move it is taken as
  } cases[] = {{20, 25, 0, 25}, {25, 20, 25, 0}, {-20, 20, 0, 20}, {-30, 4, -30, 0}};
  view->SetReferenceMode(kCvRefScreenPlane);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    Press(CvVec3{0.1, 0.2, 0.3}, 1000.0);
    CvVec3 expected{};
    // An unlocked drag to the already reduced mouse point gives the reference. Exact equality
    // holds only if the lock acts on the mouse travel before it is projected.
    tool.DragDelta(Offset(press, c.ex, c.ey), &expected, false);
    HeldKeys().insert(VK_SHIFT);
    CvVec3 locked{};
    // noShiftLock does not apply in this mode.
    tool.DragDelta(Offset(press, c.dx, c.dy), &locked, true);
    HeldKeys().erase(VK_SHIFT);
    EXPECT_EQ(locked.x, expected.x);
    EXPECT_EQ(locked.y, expected.y);
    EXPECT_EQ(locked.z, expected.z);
  }
}

TEST_F(DragMath, AnotherReferenceModeGivesNoDisplacementAndAMissKeepsTheOutput) {
  view->SetReferenceMode(0);
  Press(CvVec3{0, 0, 0}, 1000.0);
  CvVec3 d{1, 2, 3};
  tool.DragDelta(Offset(press, 20, 20), &d, false);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  // The output is overwritten with zero and no error is raised, unlike the miss below, which
  // raises a soft error and leaves the output alone.
  EXPECT_EQ(Length(d), 0.0);

  // A front view cannot drag on the plane with normal x.
  view->ApplyViewType(kCvViewTypeFront, false);
  view->SetProjectionKind(kCvProjOrthographic, false);
  view->SetReferenceMode(kCvRefAxisPlane);
  view->SetReferenceAxis(1);
  Press(CvVec3{0, 0, 0}, 1000.0);
  // Set again because the first half of the test zeroed it.
  d = CvVec3{1, 2, 3};
  tool.DragDelta(Offset(press, 20, 20), &d, false);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  EXPECT_EQ(d.x, 1);
  EXPECT_EQ(d.y, 2);
  EXPECT_EQ(d.z, 3);
}

// ---------------------------------------------------------------------------
// Snapping

class Snapping : public DragMath {
 protected:
  void SetUp() override {
    // The base set-up comes first, since the grid and the press below need its document and view.
    DragMath::SetUp();
    // Size 5 in 10 divisions, no further snap divisions: step 0.5.
    doc->GetGridObject()->Rebuild(0, 5.0, 10, 1, CvVec3{0, 1, 0}, CvVec3{0.5, 0.5, 0.5});
    Press(CvVec3{0, 0, 0}, 1.0);
  }
};

TEST_F(Snapping, SnapVectorRoundsToTheStepAndClampsTheMirrorHalf) {
  // Halves round away from zero: 0.74 / 0.5 = 1.48 gives 0.5, 0.75 / 0.5 = 1.5 gives 1.0, and
  // -0.25 gives -0.5. In symmetric mode a positive x becomes 0, and only this clamp makes the
  // answer true; rounding alone does not.
  const struct {
    bool symmetric, snap;
    CvVec3 in, out;
    bool clamped;
  } cases[] = {
      {true, false, {0.3, 0.2, 0.1}, {0.0, 0.2, 0.1}, true},
      {true, false, {-0.3, 0.2, 0.1}, {-0.3, 0.2, 0.1}, false},
      {false, false, {0.3, 0.2, 0.1}, {0.3, 0.2, 0.1}, false},
      {false, true, {0.74, 0.75, -0.75}, {0.5, 1.0, -1.0}, false},
      {false, true, {0.0, -0.2, -0.25}, {0.0, 0.0, -0.5}, false},
      {true, true, {0.74, -0.74, 0.25}, {0.0, -0.5, 0.5}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << "," << c.in.y << "," << c.in.z);
    doc->mSymmetricMode = c.symmetric ? 1 : 0;
    gSnapOn = c.snap;
    CvVec3 v = c.in;
    EXPECT_EQ(tool.SnapVector(&v), c.clamped);
    EXPECT_DOUBLE_EQ(v.x, c.out.x);
    EXPECT_DOUBLE_EQ(v.y, c.out.y);
    EXPECT_DOUBLE_EQ(v.z, c.out.z);
  }
}

TEST_F(Snapping, SnapPointMovesTheDeltaWithTheSnappedPoint) {
  // In the first row 1 + 0.24 = 1.24 snaps to 1.0, so the delta's x becomes 0. In the second, -0.2
  // + 0.5 = 0.3 is clamped to 0, so the delta becomes 0 - (-0.2) = 0.2.
  const struct {
    bool symmetric, snap;
    CvVec3 start, delta, point, newDelta;
    bool answer;
  } cases[] = {
      {false, true, {1, 0, 0}, {0.24, 0.3, 0}, {1.0, 0.5, 0}, {0.0, 0.5, 0}, false},
      {true, false, {-0.2, 0, 0}, {0.5, 0.1, 0}, {0.0, 0.1, 0}, {0.2, 0.1, 0}, true},
      {false, false, {1, 1, 1}, {0.26, 0.1, 0}, {1.26, 1.1, 1}, {0.26, 0.1, 0}, false},
  };
  for (const auto& c : cases) {
    doc->mSymmetricMode = c.symmetric ? 1 : 0;
    gSnapOn = c.snap;
    // Only the anchor changes between rows; the press made in SetUp still stands.
    tool.SetAnchor(c.start, 1.0);
    CvVec3 delta = c.delta;
    CvVec3 point{};
    EXPECT_EQ(tool.SnapPoint(&delta, &point), c.answer);
    EXPECT_NEAR(point.x, c.point.x, 1e-12);
    EXPECT_NEAR(point.y, c.point.y, 1e-12);
    EXPECT_NEAR(point.z, c.point.z, 1e-12);
    EXPECT_NEAR(delta.x, c.newDelta.x, 1e-12);
    EXPECT_NEAR(delta.y, c.newDelta.y, 1e-12);
    EXPECT_NEAR(delta.z, c.newDelta.z, 1e-12);
  }
}

// A tool with a snapping rule of its own: SnapPoint goes through it.
class HalfSnapTrack : public ProbeTrack {
 public:
  // Ignores the grid step and the mirror half, so its results cannot be mistaken for the base
  // rule's.
  bool SnapVector(CvVec3* v) override {
    v->y = 0.0;
    return true;
  }
};

TEST_F(Snapping, SnapPointUsesAToolsOwnSnapVector) {
  HalfSnapTrack own;
  // This tool needs a press of its own, because the fixture's Press reaches only `tool`.
  own.OnButtonDown(press, 0, view.get(), doc.get());
  own.SetAnchor(CvVec3{0, 2, 0}, 1.0);
  gSnapOn = true;
  CvVec3 delta{0.3, 0.3, 0.3};
  CvVec3 point{};
  EXPECT_TRUE(own.SnapPoint(&delta, &point));
  // The base rule would round 2 + 0.3 = 2.3 to 2.5. The override gives 0, so the delta's y becomes
  // 0 - 2 = -2, and x stays 0.3 although snapping is on.
  EXPECT_DOUBLE_EQ(point.y, 0.0);
  EXPECT_DOUBLE_EQ(delta.y, -2.0);
  EXPECT_DOUBLE_EQ(point.x, 0.3);
}

// ---------------------------------------------------------------------------
// Square constraint and rubber bands

TEST_F(DragMath, ConstrainSquareTakesTheLargerSide) {
  // The larger travel becomes the side and each axis keeps its own direction. From (100, 100), the
  // point (130, 90) has travel 30 and -10, so the side is 30 and y becomes 100 - 30 = 70.
  const struct {
    int x, y, ex, ey;
  } cases[] = {{130, 90, 130, 70}, {90, 130, 70, 130}, {120, 120, 120, 120},
               {110, 140, 140, 140}, {60, 70, 60, 60}, {100, 100, 100, 100}};
  tool.SetStartPoint(CvPackWindowPoint(100, 100));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    int32_t out = 0;
    tool.ConstrainSquare(CvPackWindowPoint(c.x, c.y), &out);
    EXPECT_EQ(CvPackedX(out), c.ex);
    EXPECT_EQ(CvPackedY(out), c.ey);
  }
}

TEST_F(DragMath, ARectangleOverlayIsFourRubberBandSidesInOrder) {
  Press(CvVec3{0, 0, 0}, 1.0);
  view->SetOverlayModeAndClear(3);
  CvArray<CvOverlaySegment>* list = view->GetOverlayList();
  ASSERT_NE(list, nullptr);
  // Counting from here keeps the check independent of segments already in the list.
  const int before = list->mCount;
  tool.AddRectOverlay(CvVec3{10, 20, 1}, CvVec3{50, 70, 2});
  ASSERT_EQ(list->mCount, before + 4);
  // Taken after the sides are added, so the pointer stays right even if the list moved its storage
  // to grow.
  const CvOverlaySegment* s = list->mItems + before;
  // Each side starts at one of the two given corners. A derived corner takes its z from the given
  // corner that shares its y: (50, 20) gets z = 1 and (10, 70) gets z = 2.
  const double want[4][6] = {{10, 20, 1, 50, 20, 1}, {50, 70, 2, 50, 20, 1},
                             {50, 70, 2, 10, 70, 2}, {10, 20, 1, 10, 70, 2}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(s[i].mKind, kCvOverlayRubber);
    const double got[6] = {s[i].mA.x, s[i].mA.y, s[i].mA.z, s[i].mB.x, s[i].mB.y, s[i].mB.z};
    for (int k = 0; k < 6; ++k) EXPECT_EQ(got[k], want[i][k]) << "side " << i << " value " << k;
  }
}

}  // namespace track_test
