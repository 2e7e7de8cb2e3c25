// Camera of the view: factors, projection set-up, presets, axis views,
// history, fit, zoom, pan, screen mapping and rays.
#include <gtest/gtest.h>

#include <cmath>

#include "core/CvHost.h"
#include "core/CvMObject.h"
#include "tests/view/CvQViewTestSupport.h"

namespace view_cam_test {

// Fixture for the camera tests: the view's renderer, f.imp, records the projection calls, and the
// view reads its switches through a pointer to card, so a test can change card later without
// handing it over again.
class ViewCam : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    card.mParallel = 0;
    view.SetCardSwitches(&card);
  }
  void TearDown() override {
    // The drag flag is a global that overrides a view's reference plane; left set, it would change
    // later tests.
    gAxisHandleDrag = 0;
    CvClearError();
    CvResetHost();
  }
  CvCardSwitches card;  // outlives the view that reads it
  CvViewFixture f;
  CvQView& view = f.view;
};

// Takes a world point into camera space. The result has the eye at the origin and the view
// direction along +z, and in the orthographic kind it also carries the scale.
CvVec3 Cam(CvQView& view, const CvVec3& p) {
  CvVec3 out;
  const CvMatrix& m = view.GetViewMatrix();
  CvMatrixTransformPoint(&m, &p, &out);
  return out;
}

TEST_F(ViewCam, StartsAsPresetZero) {
  double a, b, c;
  view.GetAngles(&a, &b, &c);
  EXPECT_DOUBLE_EQ(a, 0.7);
  EXPECT_DOUBLE_EQ(b, -0.4);
  EXPECT_DOUBLE_EQ(c, 0.0);
  EXPECT_EQ(view.GetProjectionKind(), kCvProjLens);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 7.0);
  EXPECT_DOUBLE_EQ(view.GetScale(), 0.5);
  EXPECT_EQ(view.GetReferenceAxis(), 2);
  EXPECT_EQ(view.GetReferenceMode(), kCvRefAxisPlane);
  EXPECT_EQ(view.GetLensAngle(), 81);
  EXPECT_EQ(view.GetDisplayMode(), 2);
  EXPECT_TRUE(view.IsFitPending());
  EXPECT_TRUE(view.IsViewModified());
}

TEST_F(ViewCam, LensFactors) {
  EXPECT_EQ(DefaultLensAngle(), 81);
  EXPECT_EQ(LensFocalLength35(81), 25);
  EXPECT_NEAR(view.GetLensFactor(), 0.99312, 1e-5);
  EXPECT_DOUBLE_EQ(view.SizeFactor(kCvProjWide), 1.4);
  EXPECT_DOUBLE_EQ(view.SizeFactor(kCvProjNarrow), 0.6);
  EXPECT_DOUBLE_EQ(view.SizeFactor(kCvProjOrthographic), 1.0);
  // A kind that is not in the table has the factor 0, which callers must not divide by.
  EXPECT_DOUBLE_EQ(view.SizeFactor(1700), 0.0);
}

TEST_F(ViewCam, ProjectionSwitchKeepsApparentSize) {
  view.SetProjectionKind(kCvProjWide, false);
  // The distance is multiplied by old factor / new factor: 0.99312 / 1.4 = 0.70937, so 7 becomes
  // about 4.966.
  EXPECT_NEAR(view.GetDistance(), 7.0 * 0.70937, 1e-4);
  view.SetProjectionKind(kCvProjLens, false);
  EXPECT_NEAR(view.GetDistance(), 7.0, 1e-12);
  // The same kind changes nothing, not even the distance.
  view.SetDistance(3.0);
  view.SetProjectionKind(kCvProjLens, true);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 3.0);
  // A kind outside the table keeps the distance.
  view.SetProjectionKind(1777, false);
  // Its factor is 0, so the ratio of the factors cannot be used and the distance stays.
  EXPECT_DOUBLE_EQ(view.GetDistance(), 3.0);
}

TEST_F(ViewCam, LensChangeKeepsApparentSizeOnlyForLensKind) {
  const double before = view.GetLensFactor();
  view.SetLensAngle(40, false);
  EXPECT_NEAR(view.GetDistance(), 7.0 / view.GetLensFactor() * before, 1e-12);
  view.SetProjectionKind(kCvProjOrthographic, false);
  const double d = view.GetDistance();
  view.SetLensAngle(60, false);
  EXPECT_EQ(view.GetLensAngle(), 60);
  // The orthographic kind has a fixed factor of 1, so the new lens angle is stored but there is
  // nothing to make up for in the distance.
  EXPECT_DOUBLE_EQ(view.GetDistance(), d);
  view.SetLensAngle(999, false);
  EXPECT_EQ(view.GetLensAngle(), 255);
}

TEST_F(ViewCam, ViewMatrixPutsTargetAheadOfEye) {
  view.SetTarget(CvVec3{1, 2, 3});
  CvVec3 t = Cam(view, CvVec3{1, 2, 3});
  EXPECT_NEAR(t.x, 0, 1e-12);
  EXPECT_NEAR(t.y, 0, 1e-12);
  // The camera looks along its +z, so the target lies on the axis at z = distance.
  EXPECT_NEAR(t.z, 7.0, 1e-12);
  CvVec3 eye, target;
  view.GetEyeAndTarget(&eye, &target);
  EXPECT_NEAR(target.x, 1, 1e-9);
  EXPECT_NEAR(target.y, 2, 1e-9);
  EXPECT_NEAR(target.z, 3, 1e-9);
  EXPECT_NEAR(CvPointDistance(&eye, &target), 7.0, 1e-9);
}

TEST_F(ViewCam, MirroredViewNegatesWorldX) {
  view.SetAngles(0, 0, 0);
  CvVec3 plain = Cam(view, CvVec3{1, 0, 0});
  view.SetMirrored(true);
  // Invalidate follows the change of the flag so that the matrix fetched for plain is not used
  // again.
  view.Invalidate();
  CvVec3 mirrored = Cam(view, CvVec3{1, 0, 0});
  EXPECT_NEAR(mirrored.x, -plain.x, 1e-12);
  EXPECT_NEAR(mirrored.z, plain.z, 1e-12);
}

TEST_F(ViewCam, OrthographicScaleIsCapped) {
  struct Row {
    double distance, scale;
  };
  // The scale is 1 / distance with an upper limit of 1.2: distance 0.5 would give 2 and is held at
  // 1.2, 2 gives 0.5 and 10 gives 0.1.
  for (Row r : {Row{0.5, 1.2}, Row{2.0, 0.5}, Row{10.0, 0.1}}) {
    view.ApplyPreset(2);
    view.SetDistance(r.distance);
    view.Invalidate();
    EXPECT_NEAR(view.GetViewMatrix().m[0], r.scale, 1e-12) << r.distance;
  }
}

TEST_F(ViewCam, PerspectiveFrustumFollowsSizeFactor) {
  view.SetupProjection(CvRect{0, 0, 600, 400}, true, 0, 0, false);
  const double nearPlane = 0.001 * 100.0;
  // Half the height of the near plane: 0.99312 x 0.1 x 0.5 = 0.04966. The window is 600 / 400 =
  // 1.5 times as wide as high, so only the half width is multiplied by 1.5.
  const double d = view.GetLensFactor() * nearPlane * 0.5;
  EXPECT_NEAR(f.imp->mFrustum[1], 1.5 * d, 1e-12);
  EXPECT_NEAR(f.imp->mFrustum[3], d, 1e-12);
  EXPECT_NEAR(f.imp->mFrustum[4], nearPlane, 1e-12);
  EXPECT_NEAR(f.imp->mFrustum[5], 1000.0, 1e-9);
  // Taller than wide: the height is stretched instead.
  view.SetupProjection(CvRect{0, 0, 200, 400}, true, 0, 0, false);
  EXPECT_NEAR(f.imp->mFrustum[1], d, 1e-12);
  // The ratio 400 / 200 = 2 now goes to the vertical half, so the shorter side keeps the extent d.
  EXPECT_NEAR(f.imp->mFrustum[3], 2.0 * d, 1e-12);
}

TEST_F(ViewCam, OrthographicNearFarFactorsWithParallelSetting) {
  card.mParallel = 1;
  struct Row {
    double distance, factor;
  };
  // Near 0.1 and far 1000 are both multiplied by a factor that depends on the distance: at 200 the
  // planes are 0.000845 and 8.45, at 10 they are 0.0055 and 55. The half extents stay 0.675 by
  // 0.45 whatever the distance, because in this kind the view matrix does the scaling.
  for (Row r : {Row{200.0, 0.00845}, Row{10.0, 0.055}, Row{100.0, 0.006}}) {
    view.ApplyPreset(2);
    view.SetDistance(r.distance);
    view.SetupProjection(CvRect{0, 0, 600, 400}, true, 0, 0, false);
    EXPECT_NEAR(f.imp->mOrtho[4], 0.1 * r.factor, 1e-12) << r.distance;
    EXPECT_NEAR(f.imp->mOrtho[5], 1000.0 * r.factor, 1e-9) << r.distance;
    EXPECT_NEAR(f.imp->mOrtho[1], 0.45 * 1.5, 1e-12);
    EXPECT_NEAR(f.imp->mOrtho[3], 0.45, 1e-12);
  }
}

TEST_F(ViewCam, FarLensViewWidensItsDepthRangeWithParallelSetting) {
  view.SetDistance(200.0);
  view.SetupProjection(CvRect{0, 0, 600, 400}, true, 0, 0, false);
  // Read now, because SetRenderer below replaces the renderer that f.imp points to.
  const double nearOff = f.imp->mFrustum[4];
  const double farOff = f.imp->mFrustum[5];
  card.mParallel = 1;
  // A renderer put in later reads the switches the view was given.
  auto* next = new CvViewTestImp();
  next->mViewport[2] = 600;
  next->mViewport[3] = 400;
  view.SetRenderer(next);
  EXPECT_EQ(next->GetCardSwitches(), &card);
  view.SetupProjection(CvRect{0, 0, 600, 400}, true, 0, 0, false);
  // Both planes move by the same factor, so the ratio of far to near, and with it the relative
  // depth resolution, is unchanged.
  EXPECT_NEAR(next->mFrustum[4], 10.0 * nearOff, 1e-12);
  EXPECT_NEAR(next->mFrustum[5], 10.0 * farOff, 1e-9);
}

TEST_F(ViewCam, ContourIntervalFourteenPullsNearPlaneIn) {
  view.SetContourInterval(14);
  view.SetupProjection(CvRect{0, 0, 600, 400}, true, 0, 0, false);
  // With interval 14 the near factor drops from 0.001 to 0.00005, which puts the plane at 0.005
  // instead of 0.1; SetContourShown(1) brings the usual factor back even though the interval is
  // still 14.
  EXPECT_NEAR(f.imp->mFrustum[4], 0.00005 * 100.0, 1e-15);
  view.SetContourShown(1);
  view.SetupProjection(CvRect{0, 0, 600, 400}, true, 0, 0, false);
  EXPECT_NEAR(f.imp->mFrustum[4], 0.001 * 100.0, 1e-15);
}

TEST_F(ViewCam, TiledFrustumCoversItsShareOfTheView) {
  view.SetViewRect(CvRect{0, 0, 400, 400});
  view.SetupProjection(CvRect{0, 0, 400, 400}, true, 0, 0, false);
  const double x = f.imp->mFrustum[1];
  const double y = f.imp->mFrustum[3];
  CvQViewTestAccess::SetTileLimits(view, 250, 250);
  ASSERT_TRUE(CvQViewTestAccess::ComputeTiling(view, CvRect{0, 0, 400, 400}, false));
  ASSERT_EQ(view.GetTileCount(), 2);
  ASSERT_EQ(view.GetTileRect().Width(), 200);
  // Column 1, row 0: the right half, the lower half.
  view.SetupProjection(CvRect{0, 0, 400, 400}, true, 1, 0, true);
  // The whole frustum runs from -x to x and from -y to y. Column 1 takes 0 to x and row 0 takes -y
  // to 0, so neighbouring tiles meet exactly at the shared edge.
  EXPECT_NEAR(f.imp->mFrustum[0], 0.0, 1e-12);
  EXPECT_NEAR(f.imp->mFrustum[1], x, 1e-12);
  EXPECT_NEAR(f.imp->mFrustum[2], -y, 1e-12);
  EXPECT_NEAR(f.imp->mFrustum[3], 0.0, 1e-12);
  EXPECT_EQ(f.imp->mCalls.back(), "Viewport(0 0 200 200)");
}

TEST_F(ViewCam, TilingTable) {
  struct Row {
    int w, h, scale;
    bool force;
    int tiles, tileW, tileH;
  };
  // One count serves both axes and is set by the side that needs more tiles. Row 2: 4000 x 3000 at
  // scale 2 is 8000 x 6000; 8000 needs four tiles of at most 2048, so a tile is 8000 / 4 = 2000 by
  // 6000 / 4 = 1500, although three would do for the height. Row 4: 4000 x 2800 in two gives 2000
  // x 1400.
  const Row rows[] = {
      {4000, 3000, 0, false, 2, 2000, 1500},
      {4000, 3000, 2, false, 4, 2000, 1500},
      {100, 100, 0, true, 1, 100, 100},
      {1000, 700, 4, false, 2, 2000, 1400},
  };
  CvQViewTestAccess::SetTileLimits(view, 2048, 2048);
  for (const Row& r : rows) {
    view.SetRenderScale(r.scale);
    ASSERT_TRUE(CvQViewTestAccess::ComputeTiling(view, CvRect{0, 0, r.w, r.h}, r.force)) << r.w;
    EXPECT_EQ(view.GetTileCount(), r.tiles) << r.w;
    EXPECT_EQ(view.GetTileRect().Width(), r.tileW) << r.w;
    EXPECT_EQ(view.GetTileRect().Height(), r.tileH) << r.w;
  }
  view.SetRenderScale(0);
  // A picture that fits in one tile, with no scale and without force, needs no tiling: the answer
  // is false and the count left by the last row goes back to 1.
  EXPECT_FALSE(CvQViewTestAccess::ComputeTiling(view, CvRect{0, 0, 100, 100}, false));
  EXPECT_EQ(view.GetTileCount(), 1);
}

TEST_F(ViewCam, PresetTable) {
  struct Row {
    int preset;
    double a, b;
    int kind;
  };
  const Row rows[] = {
      {0, 0.7, -0.4, kCvProjLens},
      {1, 0.0, -kCvHalfPi, kCvProjOrthographic},
      {2, 0.0, 0.0, kCvProjOrthographic},
      {3, kCvHalfPi, 0.0, kCvProjOrthographic},
  };
  for (const Row& r : rows) {
    view.SetAngles(0.3, 0.2, 0.1);
    view.SetTarget(CvVec3{4, 4, 4});
    // Saved so that the failing restores below show that a preset also drops a stored projection
    // kind and reference plane; otherwise a later restore would bring back a setting from before
    // the preset.
    view.SaveProjectionKind();
    view.SaveReferencePlane();
    view.ApplyPreset(r.preset);
    double a, b, c;
    view.GetAngles(&a, &b, &c);
    EXPECT_DOUBLE_EQ(a, r.a) << r.preset;
    EXPECT_DOUBLE_EQ(b, r.b) << r.preset;
    EXPECT_DOUBLE_EQ(c, 0.0) << r.preset;
    EXPECT_EQ(view.GetProjectionKind(), r.kind) << r.preset;
    EXPECT_DOUBLE_EQ(view.GetDistance(), 7.0);
    EXPECT_DOUBLE_EQ(view.GetScale(), 0.5);
    EXPECT_DOUBLE_EQ(view.GetTarget().x, 0.0);
    EXPECT_FALSE(view.RestoreProjectionKind(false));
    EXPECT_FALSE(view.RestoreReferencePlane());
  }
  // Any other preset keeps the angles and switches to the orthographic kind.
  view.ApplyPreset(0);
  view.SetAngles(0.25, 0.5, 0.75);
  view.ApplyPreset(7);
  double a, b, c;
  view.GetAngles(&a, &b, &c);
  EXPECT_DOUBLE_EQ(a, 0.25);
  EXPECT_DOUBLE_EQ(b, 0.5);
  EXPECT_DOUBLE_EQ(c, 0.75);
  EXPECT_EQ(view.GetProjectionKind(), kCvProjOrthographic);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 7.0);
}

TEST_F(ViewCam, ViewTypeTable) {
  struct Row {
    int type;
    double a, b;
    int axis;
  };
  // The axis is the one the camera looks along: a turn of half pi in a gives axis 1, in b axis 2,
  // and 0 or pi gives axis 3. Opposite views share an axis.
  const Row rows[] = {
      {1050, 0, 0, 3}, {1051, kCvHalfPi, 0, 1}, {1052, -kCvHalfPi, 0, 1},
      {1053, kCvPi, 0, 3}, {1054, 0, -kCvHalfPi, 2}, {1055, 0, kCvHalfPi, 2},
  };
  for (const Row& r : rows) {
    view.ApplyViewType(r.type, false);
    double a, b, c;
    view.GetAngles(&a, &b, &c);
    EXPECT_DOUBLE_EQ(a, r.a) << r.type;
    EXPECT_DOUBLE_EQ(b, r.b) << r.type;
    EXPECT_EQ(view.GetReferenceAxis(), r.axis) << r.type;
    EXPECT_EQ(view.GetProjectionKind(), kCvProjOrthographic);
  }
  view.ApplyViewType(1056, true);
  EXPECT_EQ(view.GetProjectionKind(), kCvProjLens);
  EXPECT_EQ(view.GetReferenceAxis(), 2);
}

TEST_F(ViewCam, AxisViewTolerances) {
  struct Row {
    int kind;
    double a, b;
    int expected;
  };
  // An angle may be off by 0.0002 but not by 0.0004, the sign of the direction does not matter,
  // and the kind has to be orthographic: the lens view along an axis answers -1.
  const Row rows[] = {
      {kCvProjOrthographic, kCvHalfPi, 0.0002, 1},
      {kCvProjOrthographic, kCvHalfPi, 0.0004, -1},
      {kCvProjOrthographic, 0.0, -kCvHalfPi, 2},
      {kCvProjOrthographic, kCvPi, 0.0, 3},
      {kCvProjOrthographic, -kCvHalfPi, 0.0, 1},
      {kCvProjLens, 0.0, 0.0, -1},
  };
  for (const Row& r : rows) {
    view.SetProjectionKindRaw(r.kind);
    view.SetAngles(r.a, r.b, 0.0);
    EXPECT_EQ(view.GetAxisView(), r.expected) << r.a << " " << r.b;
    view.UpdateAxisViewFlag();
    EXPECT_EQ(view.IsAxisView(), r.expected != -1);
  }
}

TEST_F(ViewCam, SnapAndReferencePlane) {
  // Snapping is far looser than the axis view test: 0.01 off the axis still gives axis 2, and 0.1
  // off axis 3 gives 3. It also leaves the screen-plane mode for the axis-plane mode.
  view.SetAngles(0.0, -kCvHalfPi + 0.01, 0.0);
  view.SetReferenceMode(kCvRefScreenPlane);
  view.SnapReferencePlaneToView();
  EXPECT_EQ(view.GetReferenceAxis(), 2);
  EXPECT_EQ(view.GetReferenceMode(), kCvRefAxisPlane);
  view.SetAngles(kCvHalfPi, 0.0, 0.0);
  view.SnapReferencePlaneToView();
  EXPECT_EQ(view.GetReferenceAxis(), 1);
  view.SetAngles(0.1, 0.0, 0.0);
  view.SnapReferencePlaneToView();
  EXPECT_EQ(view.GetReferenceAxis(), 3);

  view.SaveReferencePlane();
  view.SetReferenceAxis(1);
  view.SetReferenceMode(kCvRefScreenPlane);
  EXPECT_TRUE(view.RestoreReferencePlane());
  EXPECT_EQ(view.GetReferenceAxis(), 3);
  EXPECT_EQ(view.GetReferenceMode(), kCvRefAxisPlane);
  // A saved plane is used up by the first restore, so the second has nothing to put back.
  EXPECT_FALSE(view.RestoreReferencePlane());

  // While an axis handle is dragged its axis and the axis-plane mode win.
  gAxisHandleDrag = 1;
  gAxisHandleDragAxis = 1;
  view.SetReferenceMode(kCvRefScreenPlane);
  // The stored axis is still 3 and the stored mode was just set to the screen plane; the getters
  // answer with the drag's values instead.
  EXPECT_EQ(view.GetReferenceAxis(), 1);
  EXPECT_EQ(view.GetReferenceMode(), kCvRefAxisPlane);
}

TEST_F(ViewCam, ViewDirection) {
  CvVec3 d{9, 9, 9};
  struct Row {
    int axis;
    CvVec3 dir;
  };
  for (Row r : {Row{1, {1, 0, 0}}, Row{2, {0, -1, 0}}, Row{3, {0, 0, 1}}}) {
    view.SetReferenceAxis(r.axis);
    view.GetViewDirection(&d);
    EXPECT_DOUBLE_EQ(d.x, r.dir.x);
    EXPECT_DOUBLE_EQ(d.y, r.dir.y);
    EXPECT_DOUBLE_EQ(d.z, r.dir.z);
  }
  view.SetReferenceMode(kCvRefScreenPlane);
  view.SetAngles(0, 0, 0);
  view.GetViewDirection(&d);
  EXPECT_NEAR(d.z, 1.0, 1e-12);
}

TEST_F(ViewCam, HistoryUndoAfterResetHasNothingToStepBackTo) {
  view.ResetHistory();
  view.SetDistance(3.0);
  view.UndoView();
  EXPECT_DOUBLE_EQ(view.GetDistance(), 3.0);
  EXPECT_FALSE(view.CanUndoView());
  EXPECT_FALSE(view.CanRedoView());
}

TEST_F(ViewCam, HistoryUndoRedoSteps) {
  view.ResetHistory();
  for (double d : {1.0, 2.0, 3.0}) {
    view.SetDistance(d);
    view.SetViewModified(true);
    view.PushHistory();
  }
  view.SetDistance(4.0);
  view.SetViewModified(true);
  EXPECT_TRUE(view.CanUndoView());
  EXPECT_FALSE(view.CanRedoView());  // the camera changed since the last push
  view.UndoView();                   // pushes 4, then steps to 3
  EXPECT_DOUBLE_EQ(view.GetDistance(), 3.0);
  view.UndoView();
  EXPECT_DOUBLE_EQ(view.GetDistance(), 2.0);
  EXPECT_TRUE(view.CanRedoView());
  view.RedoView();
  EXPECT_DOUBLE_EQ(view.GetDistance(), 3.0);
  view.RedoView();
  // The distance 4 was never pushed by the test itself; it can come back only because the first
  // undo stored it before stepping.
  EXPECT_DOUBLE_EQ(view.GetDistance(), 4.0);
  EXPECT_FALSE(view.CanRedoView());
  view.RedoView();
  EXPECT_DOUBLE_EQ(view.GetDistance(), 4.0);
}

TEST_F(ViewCam, ElevenPushesKeepTheTenNewest) {
  view.ResetHistory();
  for (int i = 1; i <= 11; ++i) {
    view.SetDistance(i);
    view.SetViewModified(true);
    view.PushHistory();
  }
  // The entries form a ring of ten slots. The first push goes to slot 1, the tenth to slot 0 and
  // the eleventh to slot 1 again, over the oldest camera; the oldest is now slot 2, which holds
  // distance 2.
  EXPECT_EQ(view.HistoryCurrent(), 1);
  EXPECT_EQ(view.HistoryNewest(), 1);
  EXPECT_EQ(view.HistoryOldest(), 2);
  int steps = 0;
  double last = view.GetDistance();
  // The bound of 20 ends the loop if an undo should fail to move on. From 11 down to 2 there are
  // nine steps.
  while (view.CanUndoView() && steps < 20) {
    view.UndoView();
    EXPECT_LT(view.GetDistance(), last);
    last = view.GetDistance();
    ++steps;
  }
  EXPECT_EQ(steps, 9);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 2.0);
}

TEST_F(ViewCam, HistoryRefusalsAreNotFailures) {
  view.ResetHistory();
  view.SetDistance(1.0);
  view.PushHistory();
  view.SetDistance(2.0);
  view.SetViewModified(true);
  view.PushHistory();
  // Indices that point a redo at an empty entry (only damage can do that).
  CvQViewTestAccess::SetHistoryIndices(view, 5, 0, 2);
  view.RedoView();
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 2.0);
  // And a redo whose next entry is the oldest.
  CvQViewTestAccess::SetHistoryIndices(view, 5, 2, 1);
  view.RedoView();
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 2.0);
}

TEST_F(ViewCam, ScaleCameraAndSetScale) {
  view.SetTarget(CvVec3{1, 1, 1});
  // A factor this close to 0 is ignored; it would draw the target to the origin and shrink the
  // distance to almost nothing.
  view.ScaleCamera(1e-9);
  EXPECT_DOUBLE_EQ(view.GetTarget().x, 1.0);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 7.0);
  view.ScaleCamera(2.0);
  EXPECT_DOUBLE_EQ(view.GetTarget().x, 2.0);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 14.0);
  // The distance follows the ratio of the scales: going from 0.5 to 1 doubles 14 to 28.
  view.SetScale(1.0);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 28.0);
  view.SetScaleOnly(0.0);
  view.SetScale(2.0);  // a scale of 0 is not divided by
  EXPECT_DOUBLE_EQ(view.GetDistance(), 28.0);
}

TEST_F(ViewCam, FitToObjectCentresAndFrames) {
  view.ApplyPreset(2);
  CvBox box{{1, 1, 1}, {3, 2, 1}, 0};
  view.FitToBox(box);
  EXPECT_DOUBLE_EQ(view.GetTarget().x, 2.0);
  EXPECT_DOUBLE_EQ(view.GetTarget().y, 1.5);
  EXPECT_TRUE(view.IsViewModified());
  // Front view: camera width 2 × scale; w / 400 >= h / 600 picks the width.
  EXPECT_GT(view.GetDistance(), 0.0);
  CvBox empty{};
  empty.mEmpty = 1;
  view.SetDistance(99);
  view.FitToBox(empty);
  // An empty box has no middle to aim at, so the view falls back to distance 7 and the lens kind,
  // and the 99 is lost.
  EXPECT_DOUBLE_EQ(view.GetDistance(), 7.0);
  EXPECT_EQ(view.GetProjectionKind(), kCvProjLens);
}

// An object with a fixed world box from 2 to 4 on each axis, so its middle is 3 on each.
class BoxObject : public CvMObject {
 public:
  CvBox mBox{{2, 2, 2}, {4, 4, 4}, 0};
  void GetWorldBounds(CvBox& out) override { out = mBox; }
};

TEST_F(ViewCam, FitToObjectAndResetViewSetupTakeTheObjectsWorldBox) {
  BoxObject object;
  view.FitToObject(&object);
  EXPECT_DOUBLE_EQ(view.GetTarget().x, 3.0);
  view.SetTarget(CvVec3{0, 0, 0});
  view.SetAngles(1, 1, 1);
  view.ResetViewSetup(&object, false, false);
  EXPECT_DOUBLE_EQ(view.GetTarget().z, 3.0);
  double a, b, c;
  view.GetAngles(&a, &b, &c);
  EXPECT_DOUBLE_EQ(a, 0.7);
}

TEST_F(ViewCam, FitToObjectPerspectiveDistance) {
  view.SetAngles(0, 0, 0);
  CvBox box{{-1, -0.5, 0}, {1, 0.5, 0}, 0};
  view.FitToBox(box);
  // Width 2 wins (2/400 >= 1/600): distance 1.2 × 2 / lens factor.
  EXPECT_NEAR(view.GetDistance(), 1.2 * 2.0 / view.GetLensFactor(), 1e-12);
}

TEST_F(ViewCam, CentreOnSelection) {
  CvFakeScene scene;
  // Cleared first, so that the flag checked at the end is known to come from the centring.
  view.SetViewModified(false);
  view.CentreOnSelection(&scene);
  EXPECT_DOUBLE_EQ(view.GetTarget().x, 4.0);
  scene.mHasSelected = true;
  view.CentreOnSelection(&scene);
  EXPECT_DOUBLE_EQ(view.GetTarget().x, 1.0);
  EXPECT_TRUE(view.IsViewModified());
}

TEST_F(ViewCam, CopyCameraToOtherView) {
  CvViewFixture other;
  view.SetAngles(0.1, 0.2, 0.3);
  view.SetTarget(CvVec3{5, 6, 7});
  view.SetDisplayMode(4);
  view.SetProjectionKind(kCvProjNarrow, false);
  view.CopyCameraTo(&other.view);
  double a, b, c;
  other.view.GetAngles(&a, &b, &c);
  EXPECT_DOUBLE_EQ(c, 0.3);
  EXPECT_DOUBLE_EQ(other.view.GetTarget().z, 7.0);
  EXPECT_EQ(other.view.GetProjectionKind(), kCvProjNarrow);
  EXPECT_EQ(other.view.GetDisplayMode(), 4);
  EXPECT_DOUBLE_EQ(other.view.GetDistance(), view.GetDistance());
}

TEST_F(ViewCam, CameraTransformRoundTrip) {
  view.SetAngles(0.3, -0.2, 0.1);
  view.SetTarget(CvVec3{1, 2, 3});
  CvMatrix m;
  CvMatrixIdentity(&m);
  view.GetCameraTransform(&m);
  // The object sits at the eye.
  CvVec3 origin{0, 0, 0}, at, eye;
  CvMatrixTransformPoint(&m, &origin, &at);
  view.GetEyePosition(&eye);
  EXPECT_NEAR(at.x, eye.x, 1e-9);
  EXPECT_NEAR(at.y, eye.y, 1e-9);
  EXPECT_NEAR(at.z, eye.z, 1e-9);
}

// The camera the view hands out answers as the view does, without a view:
// the same matrices, eye and target, lens factor.
TEST_F(ViewCam, TheCameraValueAnswersAsTheView) {
  struct Case {
    int kind;
    bool mirrored;
    double a, b, c, distance;
  } cases[] = {
      {kCvProjLens, false, 0.7, -0.4, 0.0, 7.0},
      {kCvProjWide, true, -1.2, 0.3, 0.5, 2.5},
      {kCvProjOrthographic, false, 0.1, 1.4, -0.2, 40.0},
      {kCvProjOrthographic, true, 2.9, -0.9, 0.0, 0.5},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.kind * 10 + (k.mirrored ? 1 : 0));
    CvCamera camera;
    camera.mProjectionKind = k.kind;
    camera.mMirrored = k.mirrored ? 1 : 0;
    camera.mAngles[0] = k.a;
    camera.mAngles[1] = k.b;
    camera.mAngles[2] = k.c;
    camera.mDistance = k.distance;
    camera.mTarget = CvVec3{1.5, -2.0, 0.25};
    camera.mLensAngle = 35;
    view.SetCamera(camera);
    const CvMatrix viewMatrix = camera.ViewMatrix();
    const CvMatrix inverse = camera.InverseViewMatrix();
    // The comparison is exact, without a tolerance: both sides have to give the same bits of
    // arithmetic, not merely agree closely.
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(view.GetViewMatrix().m[i], viewMatrix.m[i]);
      EXPECT_EQ(view.GetInverseViewMatrix().m[i], inverse.m[i]);
    }
    CvVec3 eye, target, viewEye, viewTarget;
    camera.EyeAndTarget(&eye, &target);
    view.GetEyeAndTarget(&viewEye, &viewTarget);
    EXPECT_EQ(eye.x, viewEye.x);
    EXPECT_EQ(eye.z, viewEye.z);
    EXPECT_EQ(target.y, viewTarget.y);
    EXPECT_EQ(camera.LensFactor(), view.GetLensFactor());
    EXPECT_EQ(view.Camera().mDistance, k.distance);
  }
}

// Taking a camera sets its projection up in the view's own context, made
// current around the change and released after it.
TEST_F(ViewCam, TakingACameraSetsItsProjectionUpInTheViewsContext) {
  CvCamera camera = view.Camera();
  camera.ChangeProjectionKind(kCvProjOrthographic);
  camera.mTarget = CvVec3{4, 5, 6};
  camera.mDistance = 11.0;
  // Emptied so that the first and last calls below belong to TakeCamera alone.
  f.imp->mCalls.clear();
  view.TakeCamera(camera);
  ASSERT_GE(f.imp->mCalls.size(), 3u);
  EXPECT_EQ(f.imp->mCalls.front(), "MakeCurrent(1)");
  EXPECT_EQ(f.imp->mCalls.back(), "MakeCurrent(0)");
  const int orthos = CvRecordingImp::CountStarting(f.imp->mCalls, "Ortho(");
  EXPECT_EQ(orthos, 1);
  EXPECT_EQ(view.GetProjectionKind(), kCvProjOrthographic);
  EXPECT_EQ(view.GetTarget().y, 5.0);
  EXPECT_EQ(view.GetDistance(), 11.0);
  // The camera object's transform for it puts the object at the eye.
  CvMatrix m;
  CvMatrixIdentity(&m);
  view.Camera().PlaceTransform(&m);
  CvCamera back = view.Camera();
  // Wiped so that the values checked below can come only from the matrix; the distance is left as
  // it was.
  back.mAngles[0] = back.mAngles[1] = 0.0;
  back.mTarget = CvVec3{};
  back.FromTransform(m);
  EXPECT_NEAR(back.mTarget.x, 4.0, 1e-9);
  EXPECT_NEAR(back.mTarget.z, 6.0, 1e-9);
  EXPECT_NEAR(back.mAngles[0], view.Camera().mAngles[0], 1e-9);
  EXPECT_NEAR(back.mAngles[1], view.Camera().mAngles[1], 1e-9);
}

TEST_F(ViewCam, LookAlongNormal) {
  CvFakeScene scene;
  EXPECT_FALSE(view.LookAlongNormal(0, &scene));  // nothing selected
  scene.mFrameKind = 2;
  scene.mFrameNormal = CvVec3{0, 1, 0};
  view.SetViewModified(false);
  EXPECT_TRUE(view.LookAlongNormal(0, &scene));
  CvVec3 eye, target;
  view.GetEyeAndTarget(&eye, &target);
  CvVec3 d{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  // Normalised so that a y of size 1 means the direction has no x or z part; the sign is left
  // open.
  CvVec3Normalize(&d);
  // The camera now looks along the normal's line.
  EXPECT_NEAR(std::fabs(d.y), 1.0, 1e-6);
  EXPECT_TRUE(view.IsViewModified());
}

// ---------------------------------------------------------------------------
// Screen mapping and rays

TEST_F(ViewCam, WindowMappingCentresTheViewAxis) {
  view.SetTarget(CvVec3{0, 0, 0});
  CvVec3 s;
  view.ProjectPoint(CvVec3{0, 0, 0}, &s);
  EXPECT_NEAR(s.x, 300.0, 1e-9);
  EXPECT_NEAR(s.y, 200.0, 1e-9);
  EXPECT_GT(s.z, 0.0);
  // A point higher up is drawn higher: smaller window y.
  view.SetAngles(0, 0, 0);
  CvVec3 up;
  view.ProjectPoint(CvVec3{0, 1, 0}, &up);
  EXPECT_LT(up.y, 200.0);
  // Larger camera x is drawn further left.
  CvVec3 right;
  view.ProjectPoint(CvVec3{1, 0, 0}, &right);
  EXPECT_LT(right.x, 300.0);
}

TEST_F(ViewCam, RaysRoundTripThroughProjection) {
  for (int kind : {kCvProjLens, kCvProjOrthographic}) {
    view.ApplyPreset(kind == kCvProjLens ? 0 : 2);
    view.SetTarget(CvVec3{0.5, 0.2, -0.3});
    CvVec3 world{0.4, 0.1, 0.2};
    CvVec3 s;
    view.ProjectPoint(world, &s);
    CvVec3 first, second;
    ASSERT_TRUE(view.ScreenToRay(s.x, s.y, &first, &second));
    // The world point lies on the ray's line.
    CvVec3 dir{second.x - first.x, second.y - first.y, second.z - first.z};
    CvVec3 rel{world.x - first.x, world.y - first.y, world.z - first.z};
    CvVec3 cross;
    CvVec3Cross(&dir, &rel, &cross);
    // The length of dir x rel divided by that of dir is the distance of the world point from the
    // line, whatever the length of the ray segment.
    EXPECT_LT(CvVec3Length(&cross) / CvVec3Length(&dir), 1e-6) << kind;
  }
}

TEST_F(ViewCam, OrthographicRaysAreParallelPerspectiveRaysShareTheEye) {
  view.ApplyPreset(2);
  CvVec3 f1, s1, f2, s2;
  ASSERT_TRUE(view.ScreenToRay(10, 20, &f1, &s1));
  ASSERT_TRUE(view.ScreenToRay(500, 300, &f2, &s2));
  // Only the differences are compared: the starting points move with the pixel, the direction does
  // not.
  EXPECT_NEAR(s1.x - f1.x, s2.x - f2.x, 1e-12);
  EXPECT_NEAR(s1.z - f1.z, s2.z - f2.z, 1e-12);
  view.ApplyPreset(0);
  ASSERT_TRUE(view.ScreenToRay(10, 20, &f1, &s1));
  ASSERT_TRUE(view.ScreenToRay(500, 300, &f2, &s2));
  CvVec3 eye;
  view.GetEyePosition(&eye);
  // In the perspective kind the first point is the eye itself, whichever pixel the ray goes
  // through.
  EXPECT_NEAR(f1.x, eye.x, 1e-12);
  EXPECT_NEAR(f2.z, eye.z, 1e-12);
}

TEST_F(ViewCam, WorldPerPixelOrthographic) {
  view.ApplyPreset(2);
  // Half extent 0.45 over 200 pixels; the world is scaled by 1 / distance.
  const double expected = 0.45 / 200.0 * 7.0;
  EXPECT_NEAR(view.WorldPerPixel(CvPackWindowPoint(1, 1), CvVec3{0, 0, 0}), expected, 1e-12);
}

TEST_F(ViewCam, PackedWindowPoints) {
  int32_t p = CvPackWindowPoint(-3, 700);
  EXPECT_EQ(CvPackedX(p), -3);
  EXPECT_EQ(CvPackedY(p), 700);
  view.SetAngles(0, 0, 0);
  int32_t q;
  view.ProjectPoint2D(CvVec3{0, 0, 0}, &q);
  EXPECT_EQ(CvPackedX(q), 300);
  EXPECT_EQ(CvPackedY(q), 200);
}

TEST_F(ViewCam, ZoomWithoutHitScalesDistance) {
  CvFakeScene scene;
  // With nothing hit and no second corner, zooming in halves the distance and zooming out doubles
  // it.
  view.ZoomToRect(&scene, 300, 200, nullptr, true);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 3.5);
  view.ZoomToRect(&scene, 300, 200, nullptr, false);
  EXPECT_DOUBLE_EQ(view.GetDistance(), 7.0);
  const double q[2] = {360, 240};
  view.ZoomToRect(&scene, 300, 200, q, true);  // r = max(40/400, 60/600) = 0.1
  // The larger share of the window decides; here both are 0.1, and 7 x 0.1 = 0.7.
  EXPECT_NEAR(view.GetDistance(), 0.7, 1e-12);
}

TEST_F(ViewCam, ZoomOntoHitMovesTarget) {
  CvFakeScene scene;
  scene.mHitPlane = true;
  scene.mHitZ = 0.0;
  view.SetAngles(0, 0, 0);
  view.ZoomToRect(&scene, 300, 200, nullptr, true);
  // The hit is the target itself (t = 1): q = 0.5 × 7, e = q × 0.5 × lens.
  const double qd = 0.5 * 7.0;
  // In numbers qd = 3.5 and e = 3.5 x 0.5 x 0.99312 = 1.738, so the distance becomes 3.5 + 0.869 =
  // 4.369 while the target moves to z = 1.738.
  const double e = qd * 0.5 * view.GetLensFactor();
  EXPECT_NEAR(view.GetDistance(), qd + e * 0.5, 1e-9);
  EXPECT_NEAR(view.GetTarget().z, e, 1e-9);
  EXPECT_GT(scene.mProjections, 0);
}

TEST_F(ViewCam, PanMovesTargetWithTheDrag) {
  view.ApplyPreset(2);
  view.PanByDrag(300, 200, 300, 200);  // same pixel: nothing
  EXPECT_DOUBLE_EQ(view.GetTarget().x, 0.0);
  view.PanByDrag(300, 200, 310, 200);
  // Dragging right moves the scene right, so the target moves to smaller
  // screen x: world +x is drawn left in this front view.
  CvVec3 s;
  view.ProjectPoint(CvVec3{0, 0, 0}, &s);
  // The origin was drawn at x = 300 before the drag and has to follow the pointer by its 10
  // pixels, to 310.
  EXPECT_NEAR(s.x, 310.0, 1e-6);
  EXPECT_TRUE(view.IsViewModified());
}

TEST_F(ViewCam, AxisHandleHit) {
  EXPECT_EQ(view.HitAxisHandle(CvPackWindowPoint(100, 100)), -1);
  CvQViewTestAccess::SetHandle(view, 1, 100, 100);
  // The handle with index 1 is answered as 2, while a miss is -1. An offset of (3, 2) still hits
  // and (3, 3) does not.
  EXPECT_EQ(view.HitAxisHandle(CvPackWindowPoint(103, 102)), 2);
  EXPECT_EQ(view.HitAxisHandle(CvPackWindowPoint(103, 103)), -1);
  view.SetTopBar(true);
  // With the top bar on, the same handle is hit 30 pixels higher: y = 70 stands for 100.
  EXPECT_EQ(view.HitAxisHandle(CvPackWindowPoint(100, 70)), 2);
}

}  // namespace view_cam_test
