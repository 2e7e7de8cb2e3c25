// The line tools on a real scene and a real off-screen view: the 45-degree
// constraint, depth interpolation of free path records, the rectangle and
// circle projections (new lines facing the view, the thin band that makes
// one line, Alt on the reference plane, Ctrl cutting the mesh under the
// rectangle or along the ellipse), and the polyline (closing a loop, finishing on the last point,
// the double-click guard, taking points back, snapping) with undo after
// each.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "tests/mesh/GridTestUtil.h"
#include "tests/tools/LineToolTestSupport.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackLine.h"

namespace track_line_test {

using namespace linetest;

TEST_F(LineToolTest, TheConstraintMakesSegmentsHorizontalVerticalOrDiagonal) {
  struct Case {
    int dx, dy;
    int ex, ey;
  };
  // From (100, 100): steep moves become vertical, shallow ones horizontal,
  // the rest 45 degrees toward the mouse.
  const Case cases[] = {
      {3, 20, 0, 20},    {-3, -20, 0, -20}, {20, 3, 20, 0},   {-20, 2, -20, 0},
      {12, 15, 15, 15},  {-12, 15, -15, 15}, {15, -12, 15, -15}, {-15, -9, -15, -15},
      {10, 10, 10, 10},  {0, 0, 0, 0},
  };
  ProbeLine tool;
  const int32_t reference = CvPackWindowPoint(100, 100);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    int32_t out = 0;
    tool.ConstrainToLastPoint(CvPackWindowPoint(100 + c.dx, 100 + c.dy), &out, &reference);
    EXPECT_EQ(CvPackedX(out), 100 + c.ex);
    EXPECT_EQ(CvPackedY(out), 100 + c.ey);
  }
  // Without a reference the last screen point is the reference.
  tool.Begin(view.get(), doc.get());
  ASSERT_TRUE(tool.Append(CvVec3{50, 60, 0}));
  int32_t out = 0;
  tool.ConstrainToLastPoint(CvPackWindowPoint(52, 90), &out, nullptr);
  EXPECT_EQ(CvPackedX(out), 50);
  EXPECT_EQ(CvPackedY(out), 90);
}

TEST_F(LineToolTest, FreeRecordsTakeDepthsInterpolatedBetweenKnownOnes) {
  // A side view looking along -x: depth along the ray is world x.
  view->SetAngles(-M_PI / 2, 0.0, 0.0);
  ProbeLine tool;
  tool.Begin(view.get(), doc.get());
  const CvVec3 known0{2, 0, 0};
  const CvVec3 known3{-4, 3, 3};
  // Screen points: two known ends and two free points between, a third of
  // and two thirds of the way across the screen.
  CvVec3 s0, s3;
  view->ProjectPoint(known0, &s0);
  view->ProjectPoint(known3, &s3);
  const CvVec3 s1{s0.x + (s3.x - s0.x) / 3, s0.y + (s3.y - s0.y) / 3, 0};
  const CvVec3 s2{s0.x + 2 * (s3.x - s0.x) / 3, s0.y + 2 * (s3.y - s0.y) / 3, 0};
  const CvVec3 s4{s3.x + 30, s3.y, 0};
  for (const CvVec3& s : {s0, s1, s2, s3, s4}) ASSERT_TRUE(tool.Append(s));
  const int32_t codes[] = {kCvPathOnPlane, kCvPathFree, kCvPathFree, kCvPathOnPlane, kCvPathFree};
  const CvVec3 positions[] = {known0, {}, {}, known3, {}};
  for (int i = 0; i < 5; ++i) {
    CvMPolylinePoint r;
    r.mKind = codes[i];
    r.mPos = positions[i];
    ASSERT_TRUE(tool.mPath.Add(r));
  }
  tool.ResolveDepths();
  // The depth (world x here) runs from 2 to -4 in steps of a third; the
  // record after the last known one keeps its depth.
  EXPECT_NEAR(tool.mPath[1].mPos.x, 0.0, 1e-9);
  EXPECT_NEAR(tool.mPath[2].mPos.x, -2.0, 1e-9);
  EXPECT_NEAR(tool.mPath[4].mPos.x, -4.0, 1e-9);
  // Each stays on its own ray: the screen position is unchanged.
  for (int i : {1, 2, 4}) {
    CvVec3 s;
    view->ProjectPoint(tool.mPath[i].mPos, &s);
    EXPECT_NEAR(s.x, tool.mScreenPoints[i].x, 1e-6);
    EXPECT_NEAR(s.y, tool.mScreenPoints[i].y, 1e-6);
    EXPECT_EQ(tool.mPath[i].mKind, kCvPathOnPlane);
  }
}

TEST_F(LineToolTest, WithoutKnownRecordsTheDepthOfTheOriginHolds) {
  view->SetAngles(0.3, -0.5, 0.0);
  ProbeLine tool;
  tool.Begin(view.get(), doc.get());
  for (const CvVec3& s : {CvVec3{100, 100, 0}, CvVec3{180, 120, 0}}) {
    ASSERT_TRUE(tool.Append(s));
    CvMPolylinePoint r;
    r.mKind = kCvPathFree;
    ASSERT_TRUE(tool.mPath.Add(r));
  }
  tool.ResolveDepths();
  // In a parallel view the points lie in the plane through the origin that
  // faces the view.
  CvVec3 o, a, b;
  view->ProjectPoint(CvVec3{0, 0, 0}, &o);
  view->ProjectPoint(tool.mPath[0].mPos, &a);
  view->ProjectPoint(tool.mPath[1].mPos, &b);
  EXPECT_NEAR(a.z, o.z, 1e-9);
  EXPECT_NEAR(b.z, o.z, 1e-9);
}

TEST_F(LineToolTest, APointOnTheCentrePlaneOfASymmetricSceneBecomesACentrePoint) {
  doc->SetSymmetricMode(true);
  ProbeLine tool;
  tool.Begin(view.get(), doc.get());
  for (double x : {0.0, -2.0}) {
    ASSERT_TRUE(tool.Append(CvVec3{static_cast<double>(CvPackedX(At(x, 1))), static_cast<double>(CvPackedY(At(x, 1))), 0}));
    CvMPolylinePoint r;
    r.mKind = kCvPathOnPlane;
    r.mPos = CvVec3{x, 1, 0};
    ASSERT_TRUE(tool.mPath.Add(r));
  }
  tool.ResolveDepths();
  EXPECT_EQ(tool.mPath[0].mKind, kCvPathOnCentre);
  EXPECT_EQ(tool.mPath[1].mKind, kCvPathOnPlane);
}

TEST_F(LineToolTest, ARectangleDragBuildsFourLinesFacingTheViewAndUndoRemovesThem) {
  CvQTrackRectProject tool;
  EXPECT_TRUE(Drag(&tool, At(-2, -1), At(3, 2)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  ASSERT_EQ(s.points.size(), 4u);
  EXPECT_EQ(s.lines.size(), 4u);
  double xs[2] = {1e9, -1e9}, ys[2] = {1e9, -1e9};
  for (const CvVec3& p : s.points) {
    EXPECT_NEAR(p.z, 0.0, 1e-6);
    xs[0] = std::min(xs[0], p.x);
    xs[1] = std::max(xs[1], p.x);
    ys[0] = std::min(ys[0], p.y);
    ys[1] = std::max(ys[1], p.y);
  }
  const double pixel = view->WorldPerPixel(At(0, 0), CvVec3{0, 0, 0});
  EXPECT_NEAR(xs[0], -2, 2 * pixel);
  EXPECT_NEAR(xs[1], 3, 2 * pixel);
  EXPECT_NEAR(ys[0], -1, 2 * pixel);
  EXPECT_NEAR(ys[1], 2, 2 * pixel);
  Undo();
  EXPECT_TRUE(Meshes().empty());
}

TEST_F(LineToolTest, AOnePixelWideBandBuildsOneVerticalLineThroughItsMiddle) {
  CvQTrackRectProject tool;
  const int32_t from = At(1, 0);
  EXPECT_TRUE(Drag(&tool, from, Offset(from, 1, -40)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  ASSERT_EQ(s.points.size(), 2u);
  ASSERT_EQ(s.lines.size(), 1u);
  EXPECT_NEAR(s.points[0].x, s.points[1].x, 1e-9);
  const double pixel = view->WorldPerPixel(from, CvVec3{1, 0, 0});
  EXPECT_NEAR(std::fabs(s.points[0].y - s.points[1].y), 40 * pixel, 1e-6);
  // Halfway between the band's two pixel columns.
  CvVec3 n, f;
  ASSERT_TRUE(view->ScreenToRay(CvPackedX(from) + 0.5, CvPackedY(from), &n, &f));
  EXPECT_NEAR(s.points[0].x, n.x, 1e-9);
}

TEST_F(LineToolTest, ATinyRectangleBuildsNothing) {
  CvQTrackRectProject tool;
  const int32_t from = At(0, 0);
  EXPECT_FALSE(Drag(&tool, from, Offset(from, 2, 2)));
  EXPECT_TRUE(Meshes().empty());
}

TEST_F(LineToolTest, WithAltTheOutlineStaysOnTheReferencePlane) {
  // An oblique view: without Alt the points would face the view at the
  // origin's depth; with Alt they lie on the ground plane y = 0.
  view->SetAngles(0.4, -0.6, 0.0);
  view->SetReferenceAxis(2);
  Hold(VK_MENU);
  CvQTrackRectProject tool;
  EXPECT_TRUE(Drag(&tool, At(-2, 0, -1), At(2, 0, 2)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  ASSERT_EQ(s.points.size(), 4u);
  for (const CvVec3& p : s.points) EXPECT_NEAR(p.y, 0.0, 1e-9);
}

TEST_F(LineToolTest, TheCircleWithShiftIsATrueCircleOfThePreferredCount) {
  CvPrefs prefs;
  prefs.mFlagDivNum = 8;
  gGlobals.mPrefs = &prefs;
  Hold(VK_SHIFT);
  CvQTrackCircleProject tool;
  // A wider drag than high: Shift makes the box square.
  EXPECT_TRUE(Drag(&tool, At(-2, -2), At(2, 0)));
  gGlobals.mPrefs = nullptr;
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  ASSERT_EQ(s.points.size(), 8u);
  EXPECT_EQ(s.lines.size(), 8u);
  CvVec3 c{0, 0, 0};
  for (const CvVec3& p : s.points) c = CvVec3{c.x + p.x / 8, c.y + p.y / 8, 0};
  const double r = std::hypot(s.points[0].x - c.x, s.points[0].y - c.y);
  EXPECT_NEAR(r, 2.0, 0.05);
  for (const CvVec3& p : s.points) EXPECT_NEAR(std::hypot(p.x - c.x, p.y - c.y), r, 1e-6);
}

TEST_F(LineToolTest, MakeEllipseStartsAtTheTopAndGoesClockwiseOnTheScreen) {
  CvArray<CvVec3> e(4);
  ASSERT_TRUE(CvQTrackCircleProject::MakeEllipse(CvVec3{0, 0, 0}, CvVec3{20, 10, 0}, 4, false, &e));
  ASSERT_EQ(e.mCount, 4);
  const CvVec3 expect[] = {{10, 10, 0}, {20, 5, 0}, {10, 0, 0}, {0, 5, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(e[i].x, expect[i].x, 1e-9);
    EXPECT_NEAR(e[i].y, expect[i].y, 1e-9);
  }
  CvArray<CvVec3> c(4);
  ASSERT_TRUE(CvQTrackCircleProject::MakeEllipse(CvVec3{5, 5, 0}, CvVec3{8, 9, 0}, 4, true, &c));
  EXPECT_NEAR(c[0].y, 10, 1e-9);
  EXPECT_NEAR(c[1].x, 10, 1e-9);
}

TEST_F(LineToolTest, ARectangleWithCtrlCutsTheGridUnderIt) {
  CvMMeshObj* mesh = AddGrid(4);
  const Shape before = ShapeOf(doc.get(), mesh);
  Hold(VK_CONTROL);
  CvQTrackRectProject tool;
  EXPECT_TRUE(Drag(&tool, At(1.5, 1.5), At(2.5, 2.5)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(tool.PickedMesh(), mesh);
  const Shape cut = ShapeOf(doc.get(), mesh);
  EXPECT_GT(cut.points.size(), before.points.size());
  // The outline's corners are new vertices of the grid.
  for (const CvVec3& c : {CvVec3{1.5, 1.5, 0}, CvVec3{2.5, 2.5, 0}}) {
    const double pixel = view->WorldPerPixel(At(0, 0), CvVec3{0, 0, 0});
    bool found = false;
    for (const CvVec3& p : cut.points) found = found || (std::fabs(p.x - c.x) < pixel && std::fabs(p.y - c.y) < pixel);
    EXPECT_TRUE(found) << c.x << "," << c.y;
  }
  Undo();
  const Shape after = ShapeOf(doc.get(), mesh);
  EXPECT_EQ(after.points.size(), before.points.size());
  EXPECT_EQ(after.lines.size(), before.lines.size());
  std::vector<CvVec3> places = after.points;
  for (const CvVec3& p : before.points) IndexOf(places, p);
  EXPECT_EQ(places.size(), before.points.size());
}

TEST_F(LineToolTest, ACtrlRectangleOverEmptySpaceCutsNothing) {
  Hold(VK_CONTROL);
  CvQTrackRectProject tool;
  EXPECT_TRUE(Drag(&tool, At(1.5, 1.5), At(2.5, 2.5)));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(tool.PickedMesh(), nullptr);
  EXPECT_TRUE(Meshes().empty());
}

// The circle with Ctrl: the surface under the ellipse is found along its
// outline and cut there; the ellipse's top, right, bottom and left points
// become vertices of the grid.
TEST_F(LineToolTest, ACircleWithCtrlCutsTheEllipseIntoTheGridUnderIt) {
  CvMMeshObj* mesh = AddGrid(4);
  const Shape before = ShapeOf(doc.get(), mesh);
  CvPrefs prefs;
  prefs.mFlagDivNum = 8;
  gGlobals.mPrefs = &prefs;
  Hold(VK_CONTROL);
  CvQTrackCircleProject tool;
  EXPECT_TRUE(Drag(&tool, At(1.2, 1.2), At(2.8, 2.8)));
  gGlobals.mPrefs = nullptr;
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(tool.PickedMesh(), mesh);
  // No new mesh: the outline went into the grid.
  EXPECT_EQ(Meshes().size(), 1u);
  const Shape cut = ShapeOf(doc.get(), mesh);
  EXPECT_GT(cut.points.size(), before.points.size());
  const double pixel = view->WorldPerPixel(At(0, 0), CvVec3{0, 0, 0});
  for (const CvVec3& c : {CvVec3{2, 2.8, 0}, CvVec3{2.8, 2, 0}, CvVec3{2, 1.2, 0}, CvVec3{1.2, 2, 0}}) {
    bool found = false;
    for (const CvVec3& p : cut.points) {
      found = found || (std::fabs(p.x - c.x) < 2 * pixel && std::fabs(p.y - c.y) < 2 * pixel);
    }
    EXPECT_TRUE(found) << c.x << "," << c.y;
  }
  // The grid's corners stay where they were.
  std::vector<CvVec3> places = cut.points;
  const size_t count = places.size();
  for (const CvVec3& p : before.points) IndexOf(places, p);
  EXPECT_EQ(places.size(), count);
  Undo();
  const Shape after = ShapeOf(doc.get(), mesh);
  EXPECT_EQ(after.points.size(), before.points.size());
  EXPECT_EQ(after.lines.size(), before.lines.size());
}

TEST_F(LineToolTest, ACtrlCircleOverEmptySpaceOrTooFlatCutsNothing) {
  CvMMeshObj* mesh = AddGrid(2);
  const Shape before = ShapeOf(doc.get(), mesh);
  Hold(VK_CONTROL);
  struct Case {
    double x0, y0, x1, y1;
    const char* what;
  } cases[] = {
      {4, 4, 6, 6, "away from the grid"},
      {0.5, 1.0, 1.5, 1.0, "a flat ellipse"},
  };
  for (const Case& c : cases) {
    CvQTrackCircleProject tool;
    Drag(&tool, At(c.x0, c.y0), At(c.x1, c.y1));
    EXPECT_EQ(gGlobals.mErrorState, 0) << c.what;
    EXPECT_EQ(tool.PickedMesh(), nullptr) << c.what;
    EXPECT_EQ(Meshes().size(), 1u) << c.what;
    const Shape now = ShapeOf(doc.get(), mesh);
    EXPECT_EQ(now.points.size(), before.points.size()) << c.what;
    EXPECT_EQ(now.lines.size(), before.lines.size()) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Polyline

class PolylineTest : public LineToolTest {
 protected:
  void SetUp() override {
    LineToolTest::SetUp();
    gLastFinishTick = 0;
    CvGetHost().tickCount = [this] { return now; };
  }
  uint32_t now = 100000;
};

TEST_F(PolylineTest, ClickingTheFirstPointClosesTheLoopAndOnceMoreFinishes) {
  CvQTrackPolyline tool;
  const int32_t a = At(-2, -2), b = At(2, -2), c = At(0, 2);
  for (int32_t p : {a, b, c}) {
    EXPECT_FALSE(Click(&tool, p));
    EXPECT_TRUE(tool.KeepAfterRelease());
  }
  // The first point again: a record naming record 0.
  EXPECT_FALSE(Click(&tool, Offset(a, 1, 1)));
  ASSERT_EQ(tool.Path().mCount, 4);
  EXPECT_EQ(tool.Path()[3].mKind, 0);
  EXPECT_TRUE(tool.KeepAfterRelease());
  // Once more: the loop is finished.
  now += 2000;
  EXPECT_TRUE(Click(&tool, a));
  EXPECT_FALSE(tool.KeepAfterRelease());
  ASSERT_EQ(gGlobals.mErrorState, 0);
  doc->SetOperationOpen(false);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  ASSERT_EQ(s.points.size(), 3u);
  EXPECT_EQ(s.lines.size(), 3u);
  for (const CvVec3& p : s.points) EXPECT_NEAR(p.z, 0.0, 1e-9);
  Undo();
  EXPECT_TRUE(Meshes().empty());
}

TEST_F(PolylineTest, ClickingTheLastPointAgainFinishesAnOpenChain) {
  CvQTrackPolyline tool;
  const int32_t a = At(-2, 0), b = At(0, 1), c = At(2, 0);
  for (int32_t p : {a, b, c}) Click(&tool, p);
  EXPECT_TRUE(Click(&tool, Offset(c, 2, -2)));
  EXPECT_NE(gLastFinishTick, 0);
  doc->SetOperationOpen(false);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  EXPECT_EQ(s.points.size(), 3u);
  EXPECT_EQ(s.lines.size(), 2u);
}

TEST_F(PolylineTest, TheSecondClickOfAFinishingDoubleClickStartsNothing) {
  const int32_t a = At(-2, 0), b = At(2, 0);
  {
    CvQTrackPolyline tool;
    Click(&tool, a);
    Click(&tool, b);
    EXPECT_TRUE(Click(&tool, b));
  }
  doc->SetOperationOpen(false);
  ASSERT_EQ(Meshes().size(), 1u);
  // The second click of the double-click, a moment later at the same place.
  now += 100;
  CvQTrackPolyline next;
  next.OnButtonDown(Offset(b, 1, 1), 3, view.get(), doc.get());
  EXPECT_TRUE(next.FinishRequested());
  EXPECT_EQ(next.ScreenPoints().mCount, 0);
  next.OnButtonUp(Offset(b, 1, 1), 4);
  EXPECT_FALSE(next.KeepAfterRelease());
  EXPECT_EQ(Meshes().size(), 1u);
  // After the double-click time a click there starts a new chain.
  now += 1000;
  CvQTrackPolyline later;
  Click(&later, b);
  EXPECT_FALSE(later.FinishRequested());
  EXPECT_EQ(later.ScreenPoints().mCount, 1);
}

TEST_F(PolylineTest, TakingPointsBackAndFinishingASinglePointBuildNothing) {
  CvQTrackPolyline tool;
  Click(&tool, At(-2, 0));
  Click(&tool, At(2, 0));
  EXPECT_EQ(tool.RemoveLastPoint(), 1);
  EXPECT_EQ(tool.Path().mCount, 1);
  EXPECT_EQ(tool.NearPoints().mCount, 1);
  // A new second point keeps its own ray.
  Click(&tool, At(0, 2));
  ASSERT_EQ(tool.ScreenPoints().mCount, 2);
  EXPECT_EQ(tool.NearPoints().mCount, 2);
  EXPECT_EQ(tool.RemoveLastPoint(), 1);
  EXPECT_TRUE(tool.Finish(At(0, 0), 5));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(Meshes().empty());
  EXPECT_EQ(tool.RemoveLastPoint(), 0);
}

TEST_F(PolylineTest, ShiftPutsTheNextPointAt45DegreesInScreenPixels) {
  CvQTrackPolyline tool;
  const int32_t a = At(0, 0);
  Click(&tool, a);
  Hold(VK_SHIFT);
  Click(&tool, Offset(a, 30, -26));
  ASSERT_EQ(tool.ScreenPoints().mCount, 2);
  EXPECT_NEAR(tool.ScreenPoints()[1].x - tool.ScreenPoints()[0].x, 30, 1e-9);
  EXPECT_NEAR(tool.ScreenPoints()[1].y - tool.ScreenPoints()[0].y, -30, 1e-9);
}

TEST_F(PolylineTest, InAFrontViewPointsSnapToTheGridAndMoveOnTheScreen) {
  gSnapOn = true;
  view->UpdateAxisViewFlag();
  ASSERT_NE(view->GetAxisView(), -1);
  const double step = doc->GetGridStep();
  ASSERT_GT(step, 0.0);
  CvQTrackPolyline tool;
  const int32_t p = Screen(CvVec3{2 * step + 0.3 * step, step - 0.2 * step, 0});
  Click(&tool, p);
  ASSERT_EQ(tool.Path().mCount, 1);
  EXPECT_NEAR(tool.Path()[0].mPos.x, 2 * step, 1e-9);
  EXPECT_NEAR(tool.Path()[0].mPos.y, step, 1e-9);
  EXPECT_EQ(CvPackedX(Screen(CvVec3{2 * step, step, 0})), static_cast<int>(std::lround(tool.ScreenPoints()[0].x)));
}

TEST_F(PolylineTest, AClickOnAVertexAttachesTheChainToTheMesh) {
  CvMMeshObj* mesh = AddGrid(2);
  CvQTrackPolyline tool;
  Click(&tool, At(2, 2));
  ASSERT_EQ(tool.Path().mCount, 1);
  EXPECT_EQ(tool.Path()[0].mKind, kCvPathOnVertex);
  EXPECT_EQ(tool.Path()[0].mMesh, mesh);
  Click(&tool, At(4, 4));
  EXPECT_EQ(tool.Path()[1].mKind, kCvPathFree);
  EXPECT_TRUE(Click(&tool, At(4, 4)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  doc->SetOperationOpen(false);
  // The new line joins the grid: still one mesh, one vertex place more.
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  EXPECT_EQ(s.points.size(), 10u);
  Undo();
  EXPECT_EQ(ShapeOf(doc.get(), mesh).points.size(), 9u);
}

TEST_F(PolylineTest, TypedPointsAddRelativeStepsAndFinishOnTheLastPoint) {
  CvQTrackPolyline tool;
  EXPECT_EQ(tool.AddNumericPoint(CvVec3{1, 1, 0}, true, false, false, view.get(), doc.get()), 1);
  EXPECT_EQ(tool.AddNumericPoint(CvVec3{2, 0, 0}, false, true, false, view.get(), doc.get()), 1);
  ASSERT_EQ(tool.Path().mCount, 2);
  EXPECT_NEAR(tool.Path()[1].mPos.x, 3, 1e-12);
  EXPECT_NEAR(tool.Path()[1].mPos.y, 1, 1e-12);
  // Back on the first point: a record naming it.
  EXPECT_EQ(tool.AddNumericPoint(CvVec3{1, 1, 0}, false, false, false, view.get(), doc.get()), 1);
  EXPECT_EQ(tool.Path()[2].mKind, 0);
  // The same point again finishes.
  EXPECT_EQ(tool.AddNumericPoint(CvVec3{1, 1, 0}, false, false, false, view.get(), doc.get()), 2);
  doc->SetOperationOpen(false);
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  EXPECT_EQ(s.points.size(), 2u);
}

TEST_F(PolylineTest, TheFactoryBuildsTheLineTools) {
  for (CvToolClass cls : {CvToolClass::kPolyline, CvToolClass::kRectProject, CvToolClass::kCircleProject}) {
    CvToolMaker maker = CvGetToolMaker(cls);
    ASSERT_NE(maker, nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(maker());
    EXPECT_NE(tool, nullptr);
  }
  std::unique_ptr<CvQTrack> polyline(CvGetToolMaker(CvToolClass::kPolyline)());
  EXPECT_NE(dynamic_cast<CvKeptToolOps*>(polyline.get()), nullptr);
  EXPECT_NE(dynamic_cast<CvNumericPointOps*>(polyline.get()), nullptr);
}

}  // namespace track_line_test
