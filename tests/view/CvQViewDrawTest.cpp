// Frame drawing of the view through the recording renderer: the scene
// drawing, lights, cull modes, markers, contours, picture placement and the
// overlay pass onto a frame image.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvMShader.h"
#include "tests/view/CvQViewTestSupport.h"
#include "view/CvOverlayRaster.h"

namespace view_draw_test {

// Drives a CvQView through a recording renderer and a fake scene, then checks what came out: the
// logged renderer calls, the view's own state, or the pixels of a Frame that a CvOverlayRaster
// drew into. Tests that count calls over a certain stretch clear the renderer's log first, because
// it keeps growing across drawings. Overlay tests queue segments on the view or let the scene emit
// them, run one of the Gdi methods, and then inspect the list or the frame.
class ViewDraw : public ::testing::Test {
 protected:
  // The error state is global to the process, so it is cleared on both sides of a test. The
  // failed-context test, for one, ends with an out-of-memory code set.
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
  // Counts logged calls that begin with the prefix. An opening parenthesis in the prefix, as in
  // "SetLight(", keeps out calls whose longer names merely start the same way.
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(f.imp->mCalls.begin(), f.imp->mCalls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  // Must stay declared before view: members are initialised in declaration order, and view is
  // bound to a part of f.
  CvViewFixture f;
  CvQView& view = f.view;
  CvFakeScene scene;
};

// Pixel buffer for the overlay raster: four bytes per pixel, red first, with the bottom row stored
// first.
struct Frame {
  int w, h;
  std::vector<uint8_t> px;
  uint8_t fill;
  // The background value goes into all four bytes of each pixel. The cast makes the size product
  // run in size_t instead of int.
  Frame(int width, int height, uint8_t background = 0)
      : w(width), h(height), px(static_cast<size_t>(width) * height * 4, background), fill(background) {}
  // Counts pixels whose red, green or blue differs from the background; the fourth byte is
  // ignored. A pixel drawn in exactly the background colour does not count.
  int Lit() const {
    int n = 0;
    for (int i = 0; i < w * h; ++i) n += px[i * 4] != fill || px[i * 4 + 1] != fill || px[i * 4 + 2] != fill;
    return n;
  }
  // Takes y from the top and flips it to the stored order: with h = 400, y = 10 reads stored row
  // 389. There is no range check, so x and y must lie inside the frame.
  const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(h - 1 - y) * w + x) * 4]; }
};

TEST_F(ViewDraw, LightFormulas) {
  struct Row {
    double intensity;
    float diffuse, specular;
  };
  // The specular values fit intensity / 50 capped at 1: 35 gives 0.7, while 60 would give 1.2 and
  // is held at 1. Diffuse reaches its cap later, as 60 still gives 0.76.
  for (Row r : {Row{35, 0.49f, 0.7f}, Row{60, 0.76f, 1.0f}, Row{100, 1.0f, 1.0f}}) {
    CvLightSet lights;
    CvQView::GetDefaultLights(&lights);
    lights.mIntensities.x = r.intensity;
    // The final true sends the lights to the renderer at once, so its arrays can be read without
    // drawing a scene.
    view.SetLights(lights.mAngleA, lights.mAngleB, lights.mIntensities, lights.mColours, 0, true);
    EXPECT_NEAR(f.imp->mDiffuse[0][0], r.diffuse, 1e-5) << r.intensity;
    EXPECT_NEAR(f.imp->mSpecular[0][0], r.specular, 1e-5) << r.intensity;
    EXPECT_FLOAT_EQ(f.imp->mDiffuse[0][3], 1.0f);
  }
  EXPECT_NEAR(f.imp->mAmbient[0], 0.6446f, 1e-4);
  EXPECT_DOUBLE_EQ(view.GetAppliedAmbient(), 50.0);
  double a, b;
  view.GetAppliedIntensities(&a, &b);
  // The loop's last row is still in force, hence 100 for the first light; the second was left at
  // its default throughout.
  EXPECT_DOUBLE_EQ(a, 100.0);
  EXPECT_DOUBLE_EQ(b, 0.0);
}

TEST_F(ViewDraw, StoredLightsAreNotAppliedWithoutApply) {
  CvLightSet lights;
  CvQView::GetDefaultLights(&lights);
  f.imp->Clear();
  view.SetLights(lights.mAngleA, lights.mAngleB, lights.mIntensities, lights.mColours, 1, false);
  EXPECT_EQ(Count("SetLight"), 0);
  // Reading the set back shows that the values were stored although nothing reached the renderer.
  CvLightSet back;
  view.GetLights(&back);
  EXPECT_EQ(back.mFixedToGrid, 1);
  EXPECT_DOUBLE_EQ(back.mAngleA[0], 0.8796459430051413);
  EXPECT_DOUBLE_EQ(back.mAngleA[1], -kCvHalfPi);
}

TEST_F(ViewDraw, LightDirectionFollowsScreenOrGrid) {
  CvVec3 d;
  view.LightDirection(0, 0, 0, &d);
  EXPECT_NEAR(d.z, 1.0, 1e-12);
  view.LightDirection(kCvHalfPi, 0, 0, &d);
  // (0, 0, 1) turned about y by -π/2.
  EXPECT_NEAR(d.x, 1.0, 1e-12);
  // Fixed to the grid the camera's turns follow.
  CvLightSet lights;
  // The current set is read and handed back so that the grid flag is the only thing that changes.
  view.GetLights(&lights);
  view.SetLights(lights.mAngleA, lights.mAngleB, lights.mIntensities, lights.mColours, 1, false);
  view.SetAngles(kCvHalfPi, 0, 0);
  view.LightDirection(kCvHalfPi, 0, 0, &d);
  // The camera and the light are both turned by π/2 and the two turns cancel, which brings the
  // direction back to (0, 0, 1).
  EXPECT_NEAR(d.z, 1.0, 1e-12);
}

TEST_F(ViewDraw, CullModeTable) {
  struct Row {
    bool frontOnly, mirrored, reversed;
    int mode;
  };
  // Without frontOnly the mode is 0. With it, mirrored and reversed each swap modes 1 and 2, so
  // setting both gives 1 again.
  const Row rows[] = {
      {false, false, false, 0}, {true, false, false, 1}, {true, true, false, 2},
      {true, true, true, 1},    {true, false, true, 2},
  };
  for (const Row& r : rows) {
    view.SetFrontFacesOnly(r.frontOnly);
    view.SetMirrored(r.mirrored);
    view.ApplyCullMode(r.reversed);
    EXPECT_EQ(f.imp->mCull, r.mode);
  }
}

TEST_F(ViewDraw, MarkersAndColours) {
  f.imp->Clear();
  view.DrawMarker(CvVec3{1, 2, 3}, 0);
  // Stops the test on a short log, before the entries are indexed.
  ASSERT_GE(f.imp->mCalls.size(), 3u);
  EXPECT_EQ(f.imp->mCalls[1], "PointSize(8)");
  EXPECT_EQ(f.imp->mCalls[2], "DrawPoint(1 2 3)");
  view.SetRenderScale(2);
  f.imp->Clear();
  view.DrawMarker(CvVec3{0, 0, 0}, 5);
  // The requested size is multiplied by the render scale: 5 * 2 = 10.
  EXPECT_EQ(f.imp->mCalls[1], "PointSize(10)");
  view.SetSecondaryMarkerColour(0.5, 0.5, 1.0);
  int c[3];
  view.GetSecondaryMarkerColour(c);
  // 0.5 * 255 = 127.5 is cut to 127, not rounded up to 128.
  EXPECT_EQ(c[0], 127);
  EXPECT_EQ(c[1], 127);
  EXPECT_EQ(c[2], 255);
  view.SetMarkerColour(1.0f, 0.0f, 0.5f);
  float r, g, b;
  view.GetMarkerColour(&r, &g, &b);
  EXPECT_FLOAT_EQ(r, 1.0f);
  // The colour is held in byte steps, so 0.5 comes back as 127 / 255, about 0.498.
  EXPECT_NEAR(b, 127 / 255.0f, 1e-6);
  EXPECT_EQ(view.GetMarkerSize(), 4);
}

TEST_F(ViewDraw, DrawSceneSetsDepthRangeProjectionAndLights) {
  f.imp->Clear();
  // Set to a non-null value first, so that the null afterwards proves the drawing reset it.
  scene.mProjectionView = &view;
  view.DrawScene(&scene, 0, 0, 0, true);
  EXPECT_EQ(scene.mProjectionView, nullptr);
  // The 6 is what the orthographic test further down gets by itself; a perspective view adds the
  // camera distance, here 7.
  EXPECT_DOUBLE_EQ(view.GetDepthRange(), 6.0 + 7.0);
  EXPECT_EQ(Count("Frustum"), 1);
  EXPECT_EQ(Count("SetLight("), 2);
  EXPECT_EQ(Count("MultMatrix"), 1);
  EXPECT_EQ(Count("EndViewTransform"), 1);
  EXPECT_EQ(scene.mRenders, 1);
  // While cached, a second drawing reuses projection and lights.
  view.DrawScene(&scene, 0, 0, 0, true);
  // The log was not cleared between the two drawings, so an unchanged count means no new call,
  // while mRenders shows the scene itself was drawn again.
  EXPECT_EQ(Count("Frustum"), 1);
  EXPECT_EQ(Count("SetLight("), 2);
  EXPECT_EQ(scene.mRenders, 2);
  EXPECT_GT(view.GetPixelSize(), 0.0);
}

// The objects draw in the view's texture mode: the view answers it and hands
// it to its renderer, which filters texture uploads by it.
TEST_F(ViewDraw, ObjectsDrawInTheViewsTextureMode) {
  // Static, so that the lambda can write to them without a capture.
  static int seenByView, seenByRenderer;
  scene.mDraw = [](CvObjectView* v) {
    seenByView = v->GetTextureMode();
    seenByRenderer = v->GetRenderer()->GetTextureMode();
  };
  for (int mode : {0, 2, 1}) {
    // -1 is none of the tested modes, so a drawing that never reaches the callback fails the
    // checks.
    seenByView = seenByRenderer = -1;
    view.SetTextureMode(mode);
    view.DrawScene(&scene, 0, 0, 0, true);
    EXPECT_EQ(seenByView, mode);
    EXPECT_EQ(seenByRenderer, mode);
  }
}

TEST_F(ViewDraw, EmptySceneKeepsDepthRange) {
  scene.mBox.mEmpty = 1;
  view.SetDepthRange(42.0);
  view.DrawScene(&scene, 0, 0, 0, true);
  // An empty box gives no extent to derive a range from, so the value set before stays; the
  // projection is still set up.
  EXPECT_DOUBLE_EQ(view.GetDepthRange(), 42.0);
  EXPECT_EQ(Count("Frustum"), 1);
}

TEST_F(ViewDraw, BodyModeThreeDrawsWithoutLights) {
  scene.mBodyMode = 3;
  f.imp->Clear();
  view.DrawScene(&scene, 0, 0, 0, false);
  EXPECT_EQ(Count("EnableLighting(0)"), 1);
  EXPECT_EQ(Count("SetLight("), 0);
  // The scene's ordinary render is not called in this mode either.
  EXPECT_EQ(scene.mRenders, 0);
}

TEST_F(ViewDraw, OrthographicDepthRangeLeavesOutDistance) {
  view.ApplyPreset(2);
  view.DrawScene(&scene, 0, 0, 0, false);
  EXPECT_DOUBLE_EQ(view.GetDepthRange(), 6.0);
}

TEST_F(ViewDraw, ContourAxisAndSpacing) {
  EXPECT_DOUBLE_EQ(view.ContourSpacing(&scene), 10.0 / (5 * 10));
  CvVec3 s, e;
  view.ContourAxis(&scene, &s, &e);
  // In the starting reference mode the axis runs along y, and its length is one contour spacing,
  // 10 / 50 = 0.2.
  EXPECT_DOUBLE_EQ(e.y, 0.2);
  EXPECT_DOUBLE_EQ(e.x, 0.0);
  view.SetReferenceMode(kCvRefScreenPlane);
  view.ContourAxis(&scene, &s, &e);
  // In the screen plane mode the direction depends on the camera, so only the length is checked.
  EXPECT_NEAR(CvPointDistance(&s, &e), 0.2, 1e-12);
  view.SetContourInterval(0);
  EXPECT_DOUBLE_EQ(view.ContourSpacing(&scene), 0.0);
  view.SetContourColourFromGrid(&scene);
  EXPECT_DOUBLE_EQ(view.GetContourColour().z, 0.6);
}

TEST_F(ViewDraw, ResetViewSetup) {
  // No scene is needed here. The third argument decides whether the light angles are reset as
  // well.
  view.ResetViewSetup(nullptr, true, true);
  CvLightSet l;
  view.GetLights(&l);
  EXPECT_DOUBLE_EQ(l.mAngleA[0], 0.866);
  EXPECT_DOUBLE_EQ(l.mAngleB[0], -0.314);
  EXPECT_DOUBLE_EQ(l.mIntensities.x, 35.0);
  EXPECT_EQ(view.GetDisplayMode(), 6);
  EXPECT_EQ(view.GetRenderScale(), 2);
  EXPECT_EQ(view.GetTextureMode(), 2);
  EXPECT_FALSE(view.IsGridVisible());
  // Changed light angles stay; only the intensity is reset.
  view.ResetViewSetup(nullptr, true, false);
  view.GetLights(&l);
  EXPECT_DOUBLE_EQ(l.mAngleA[0], 0.866);
}

TEST_F(ViewDraw, FaceQueueAndOverlayLists) {
  int object = 0, face = 0;
  view.QueueTransparentFace(&object, &face, 0, 0.0);
  EXPECT_EQ(view.GetFaceQueue()->mCount, 1);
  // While the renderer keeps the face queue, a plain clear leaves it alone; passing true empties
  // it regardless.
  f.imp->mKeepsFaceQueue = true;
  view.ClearFaceQueue(false);
  EXPECT_EQ(view.GetFaceQueue()->mCount, 1);
  view.ClearFaceQueue(true);
  EXPECT_EQ(view.GetFaceQueue()->mCount, 0);

  view.AddOverlaySegment(CvVec3{0, 0, 0}, CvVec3{1, 1, 0}, 10);
  EXPECT_FALSE(view.HasPreviousOverlay());
  // The current list becomes the previous one, and the view goes on with an empty current list.
  view.SwapOverlayLists();
  EXPECT_TRUE(view.HasPreviousOverlay());
  EXPECT_EQ(view.GetOverlayList()->mCount, 0);
  CvViewFixture other;
  other.view.AddOverlaySegment(CvVec3{0, 0, 0}, CvVec3{1, 1, 0}, 1);
  other.view.AddOverlaySegment(CvVec3{0, 0, 0}, CvVec3{1, 1, 0}, 1);
  view.ExchangeOverlayList(&other.view);
  // The exchange hands over the other view's two segments in place of this view's empty list.
  EXPECT_EQ(view.GetOverlayList()->mCount, 2);
  view.SetOverlayModeAndClear(5);
  EXPECT_EQ(view.GetOverlayMode(), 5);
  EXPECT_EQ(view.GetOverlayList()->mCount, 0);
}

TEST_F(ViewDraw, WindowSegmentsAreNeverProjected) {
  Frame fr(600, 400);
  CvOverlayRaster raster(fr.px.data(), fr.w, fr.h);
  // Behind the eye as a world point, but kind 10 holds window coordinates.
  view.AddOverlaySegment(CvVec3{10, 10, -1000}, CvVec3{20, 10, -1000}, 10);
  view.DrawOverlayGdi(-1, raster);
  // From x = 10 to x = 20 lights 10 pixels, not 11, because the end point is left out.
  EXPECT_EQ(fr.Lit(), 10);
  EXPECT_EQ(fr.At(10, 10)[0], 255);  // XOR with white over black
}

TEST_F(ViewDraw, WorldSegmentsBehindTheEyeAreSkipped) {
  Frame fr(600, 400);
  CvOverlayRaster raster(fr.px.data(), fr.w, fr.h);
  view.SetAngles(0, 0, 0);
  CvVec3 eye;
  view.GetEyePosition(&eye);
  // With all angles zero the view looks along +z, so a z below the eye's lies behind it. Kind 1
  // holds world coordinates and does go through the projection.
  view.AddOverlaySegment(CvVec3{0, 0, eye.z - 5}, CvVec3{1, 0, eye.z - 5}, 1);
  view.DrawOverlayGdi(-1, raster);
  EXPECT_EQ(fr.Lit(), 0);
}

TEST_F(ViewDraw, PlainLinesDrawBudgetThenSample) {
  const int speed = 300;
  view.ShareProgramState(&speed, nullptr);
  view.SetXorDrawing(false);
  Frame fr(100, 60, 100);
  CvOverlayRaster raster(fr.px.data(), fr.w, fr.h);
  // 5000 one-pixel segments, each on its own pixel.
  for (int i = 0; i < 5000; ++i) {
    const double x = i % 100;
    // The integer division is intended: it gives the row, so segment 1013 lands on pixel (13, 10).
    // The 5000 segments fill rows 0 to 49 of the 60.
    const double y = i / 100;
    view.AddOverlaySegment(CvVec3{x, y, 0}, CvVec3{x + 1, y, 0}, 10);
  }
  raster.SetPen(CvOverlayPen::Solid(1, 255, 255, 255));
  view.DrawOverlayLinesGdi(raster);
  // The first 1000 in full, then every 13th of the rest: 1000 + 308.
  EXPECT_EQ(fr.Lit(), 1000 + 308);
  EXPECT_NE(fr.At(99, 9)[0], 100);   // segment 999
  EXPECT_EQ(fr.At(1, 10)[0], 100);   // segment 1001 is not sampled
  EXPECT_NE(fr.At(13, 10)[0], 100);  // segment 1013 is
}

TEST_F(ViewDraw, OverlayPassModeZeroKeepsASingleSegment) {
  Frame fr(600, 400);
  CvOverlayRaster raster(fr.px.data(), fr.w, fr.h);
  view.AddOverlaySegment(CvVec3{5, 5, 0}, CvVec3{50, 5, 0}, 10);
  CvOverlaySegment s;
  s.mA = CvVec3{5, 50, 0};
  s.mB = CvVec3{50, 50, 0};
  s.mKind = 11;
  scene.mEmit.push_back(s);
  // Keeps the list after the pass so that it can be inspected; with this off, the pass leaves the
  // list empty.
  view.SetKeepOverlay(true);
  view.DrawOverlayPassGdi(&scene, raster);
  // The one queued segment survived the start of the pass, and the scene's segment was appended
  // behind it.
  ASSERT_EQ(view.GetOverlayList()->mCount, 2);
  EXPECT_EQ((*view.GetOverlayList())[0].mKind, 10);
  EXPECT_EQ((*view.GetOverlayList())[1].mKind, 11);
  // Two segments: the next pass empties the list before the scene emits.
  view.DrawOverlayPassGdi(&scene, raster);
  EXPECT_EQ(view.GetOverlayList()->mCount, 1);
  view.SetKeepOverlay(false);
  view.DrawOverlayPassGdi(&scene, raster);
  EXPECT_EQ(view.GetOverlayList()->mCount, 0);
  // No pass while the merged manga mesh exists.
  scene.mMerged = true;
  // A fresh frame is needed because the earlier passes have already drawn into the first one.
  Frame clean(600, 400);
  CvOverlayRaster r2(clean.px.data(), clean.w, clean.h);
  view.DrawOverlayPassGdi(&scene, r2);
  EXPECT_EQ(clean.Lit(), 0);
}

TEST_F(ViewDraw, AxisHandleLettersSetHandlePositions) {
  Frame fr(600, 400);
  CvOverlayRaster raster(fr.px.data(), fr.w, fr.h);
  view.SetAngles(0, 0, 0);
  for (int k = 0; k < 3; ++k) {
    CvOverlaySegment s;
    s.mA = CvVec3{0, 0, 0};  // the target: window (300, 200)
    s.mB = s.mA;
    // Kinds 27, 28 and 29 are the three axis letters; drawing them is what records the handle
    // positions.
    s.mKind = 27 + k;
    scene.mEmit.push_back(s);
  }
  view.DrawOverlayPassGdi(&scene, raster);
  ASSERT_TRUE(view.HandlesDrawn());
  EXPECT_DOUBLE_EQ(view.HandlePos(2).x, 300.0);
  EXPECT_DOUBLE_EQ(view.HandlePos(2).y, 200.0);
  // One pixel off in both directions still hits. All three handles lie on the same point here, and
  // the expected answer is 1.
  EXPECT_EQ(view.HitAxisHandle(CvPackWindowPoint(301, 201)), 1);
  EXPECT_GT(fr.Lit(), 10);
}

TEST_F(ViewDraw, LightIndicatorsDrawTwoPyramids) {
  Frame fr(600, 400);
  CvOverlayRaster raster(fr.px.data(), fr.w, fr.h);
  view.DrawLightIndicatorsGdi(raster);
  int blue = 0, red = 0;
  for (int i = 0; i < fr.w * fr.h; ++i) {
    // Each comparison adds 0 or 1. Green is not tested, and the loose limits below leave the exact
    // outline of the pyramids open.
    blue += fr.px[i * 4 + 2] == 233 && fr.px[i * 4] == 0;
    red += fr.px[i * 4] == 233 && fr.px[i * 4 + 2] == 0;
  }
  EXPECT_GT(blue, 20);
  EXPECT_GT(red, 20);
}

TEST_F(ViewDraw, OverrideAndDefaultDrawMaterials) {
  EXPECT_EQ(view.OverrideMaterial(), nullptr);
  view.SetDisplayMode(1);
  CvMShader* shared = view.OverrideMaterial();
  ASSERT_NE(shared, nullptr);
  // Without an override colour the view hands out the common default material, not one of its own.
  EXPECT_EQ(shared, DefaultDrawMaterial());
  EXPECT_DOUBLE_EQ(shared->mDiffuse.z, 0.7);
  EXPECT_DOUBLE_EQ(shared->mAmbient.x, 0.2);
  view.SetUseOverrideColour(true);
  view.SetOverrideColour(CvRgb(255, 0, 51));
  CvMShader* own = view.OverrideMaterial();
  ASSERT_EQ(own, view.GetOverrideMaterial());
  EXPECT_DOUBLE_EQ(own->mDiffuse.x, 1.0);
  // Colour bytes become fractions of 255: 51 / 255 = 0.2.
  EXPECT_DOUBLE_EQ(own->mDiffuse.z, 0.2);
  EXPECT_EQ(view.GetOverrideColour(), CvRgb(255, 0, 51));
}

TEST_F(ViewDraw, AxisViewPictureFitsItsPlacement) {
  auto* picture = new CvImage();
  picture->mPixels = CvImageAllocPixels(400, 200);
  picture->mWidth = 400;
  picture->mHeight = 200;
  view.ApplyPreset(2);
  view.SetBackgroundPicture(picture);
  ASSERT_TRUE(view.IsAxisView());
  const int placement[4] = {50, 60, 350, 360};
  view.SetPicturePlacement(placement);
  CvRect d;
  ASSERT_TRUE(CvQViewTestAccess::PictureDestination(view, CvRect{0, 0, 600, 400}, &d));
  EXPECT_EQ(d.left, 50);
  EXPECT_EQ(d.right, 350);
  // The 400 x 200 picture is scaled to the placement's width of 300, which makes it 150 high. It
  // is centred on the placement's middle row, (60 + 360) / 2 = 210, so its top is at 135.
  EXPECT_EQ(d.Height(), 150);
  EXPECT_EQ(d.top, 210 - 75);
  // Outside an axis view the picture keeps its size, centred in the window.
  view.ApplyPreset(0);
  view.UpdateAxisViewFlag();
  ASSERT_TRUE(CvQViewTestAccess::PictureDestination(view, CvRect{0, 0, 600, 400}, &d));
  // Centred at full size: (600 - 400) / 2 = 100 across and (400 - 200) / 2 = 100 down.
  EXPECT_EQ(d.left, 100);
  EXPECT_EQ(d.top, 100);
  EXPECT_EQ(d.Width(), 400);
  // An axis-view flag that no longer matches the camera draws nothing.
  view.ApplyPreset(2);
  view.UpdateAxisViewFlag();
  // Changes the projection without refreshing the axis-view flag, which produces the mismatch this
  // case needs.
  view.SetProjectionKindRaw(kCvProjLens);
  EXPECT_FALSE(CvQViewTestAccess::PictureDestination(view, CvRect{0, 0, 600, 400}, &d));
}

// A renderer that cannot make a context.
class NoContextImp : public CvViewTestImp {
 public:
  bool CreateContext(CvQImpHost&, const CvRect&, CvGLWindowSurface*) override { return false; }
};

TEST_F(ViewDraw, FailedContextLeavesAViewThatIsNotDrawnWith) {
  CvQView broken(nullptr, CvRect{0, 0, 10, 10}, new NoContextImp());
  EXPECT_FALSE(broken.HasContext());
  // Without a context the lists and the override material do not exist, so callers have to expect
  // null from these getters.
  EXPECT_EQ(broken.GetOverlayList(), nullptr);
  EXPECT_EQ(broken.GetFaceQueue(), nullptr);
  EXPECT_EQ(broken.GetOverrideMaterial(), nullptr);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  broken.AddOverlaySegment(CvVec3{}, CvVec3{}, 1);
  // Adding a segment with no list to hold it reports an error through the globals instead of
  // touching the null list.
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
}

// Every frame sets the view's line-width scale from the render scale (unless
// lines stay thin) and the line-width factor; the objects read it from the
// view they draw into.
TEST_F(ViewDraw, FrameSetsTheLineWidthScaleTheObjectsRead) {
  struct Case {
    int renderScale;
    int thinLines;
    double factor;
    double scale;
  };
  // The scale is the render scale times the factor, as in 3 * 0.5 = 1.5. A render scale of 0
  // counts as 1, and thin lines drop the render scale but not the factor.
  const Case cases[] = {
      {0, 0, 1.0, 1.0}, {2, 0, 1.0, 2.0}, {2, 1, 1.0, 1.0}, {3, 0, 0.5, 1.5}, {0, 0, 2.5, 2.5},
  };
  for (const Case& c : cases) {
    view.SetRenderScale(c.renderScale);
    view.SetThinLines(c.thinLines);
    view.SetLineWidthFactor(c.factor);
    view.RenderTimed(&scene);
    // Read through the base type, as the drawn objects do.
    const CvObjectView& asObjects = view;
    EXPECT_DOUBLE_EQ(asObjects.GetLineWidthScale(), c.scale) << c.renderScale << " " << c.thinLines << " " << c.factor;
  }
}

TEST_F(ViewDraw, SlowRedrawNeedsADragAndASlowFrame) {
  uint32_t now = 0;
  // Each reading of the clock moves it on by 400 ms, so the difference between two successive
  // readings is 400 without any waiting.
  CvGetHost().tickCount = [&now]() { return now += 400; };
  // The flag is the program's: the view reads it where it is kept.
  uint8_t dragging = 0;
  view.ShareProgramState(nullptr, &dragging);
  view.RenderTimed(&scene);
  EXPECT_EQ(view.GetLastFrameMs(), 400);
  EXPECT_FALSE(view.IsSlowRedraw());
  dragging = 1;
  EXPECT_FALSE(view.IsSlowRedraw());  // 400 ms is not slow
  // The flag has to be off again for the next frame to be measured at all.
  dragging = 0;
  CvGetHost().tickCount = [&now]() { return now += 800; };
  view.RenderTimed(&scene);
  dragging = 1;
  // The same 800 ms frame counts as slow only once the flag is set; the limit lies somewhere from
  // 400 up to 800.
  EXPECT_TRUE(view.IsSlowRedraw());
  // Frames drawn while dragging are not measured.
  CvGetHost().tickCount = [&now]() { return now += 10; };
  view.RenderTimed(&scene);
  EXPECT_EQ(view.GetLastFrameMs(), 800);
  // The installed clock refers to the local variable now, so it must be taken out before this test
  // returns.
  CvResetHost();
}

}  // namespace view_draw_test
