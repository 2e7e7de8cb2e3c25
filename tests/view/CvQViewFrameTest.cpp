// Headless frames of a real view (EGL off-screen context), probed by pixel.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "core/CvImage.h"
#include "support/FramePixels.h"
#include "tests/view/CvQViewTestSupport.h"
#include "platform/CvGLContext.h"
#include "platform/CvGLWrap.h"

namespace view_frame_test {

using testsupport::At;
using testsupport::Pixel;

// A triangle facing the camera, drawn through the view's renderer.
void DrawFacingTriangle(CvObjectView* view) {
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(0);
  imp->SetShadeModel(1);
  // The front view looks along +z of the world: normals point back at it.
  const float n[3] = {0, 0, -1};
  const float a[3] = {-0.4f, -0.4f, 0}, b[3] = {0.4f, -0.4f, 0}, c[3] = {0, 0.4f, 0};
  // World +x is drawn to the left, so this order is counter-clockwise on
  // the screen: the front side faces the camera.
  imp->DrawTriangle(a, n, c, n, b, n);
}

class ViewFrame : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    ASSERT_TRUE(view->HasContext()) << CvGlContextError();
    view->SetFitPending(false);
  }
  void TearDown() override {
    view.reset();
    CvClearError();
  }

  // One frame as the main view and the picture writers drive it.
  const CvImage* Frame(bool sizeChanged) {
    view->MakeCurrent(nullptr, true);
    GlSetRenderMode(3);
    GlSetXorMode(false);
    GlLineWidth(1.0f);
    if (sizeChanged) view->SetupRenderTarget(nullptr, rect, false);
    GlClear();
    if (view->GetTileBitmap() == nullptr) view->DrawBackgroundPicture(rect, &scene);
    view->UpdateViewport(rect, sizeChanged);
    view->RenderTimed(&scene);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    return view->CaptureFrame();
  }

  CvRect rect{0, 0, 64, 48};
  std::unique_ptr<CvQView> view;
  CvFakeScene scene;
};

TEST_F(ViewFrame, BackgroundColour) {
  view->SetBackgroundColour(10, 200, 30);
  const CvImage* frame = Frame(true);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(frame->mWidth, 64);
  ASSERT_EQ(frame->mHeight, 48);
  Pixel p = At(*frame, 5, 5);
  EXPECT_EQ(p.r, 10);
  EXPECT_EQ(p.g, 200);
  EXPECT_EQ(p.b, 30);
}

TEST_F(ViewFrame, LitFaceOverBackground) {
  view->SetBackgroundColour(0, 0, 0);
  view->ApplyPreset(2);
  view->SetDistance(1.0);
  scene.mDraw = DrawFacingTriangle;
  const CvImage* frame = Frame(true);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(scene.mRenders, 1);
  Pixel centre = At(*frame, 32, 24);
  EXPECT_GT(centre.r, 60);
  EXPECT_NEAR(centre.r, centre.g, 2);  // white lights on the default grey
  Pixel corner = At(*frame, 1, 1);
  EXPECT_EQ(corner.r, 0);
  // Brighter light 1, brighter face.
  CvLightSet l;
  view->GetLights(&l);
  l.mIntensities.x = 100;
  view->SetLights(l.mAngleA, l.mAngleB, l.mIntensities, l.mColours, 0, false);
  view->Invalidate();
  frame = Frame(false);
  EXPECT_GT(At(*frame, 32, 24).r, centre.r);
}

TEST_F(ViewFrame, BackgroundPictureKeepsItsSizeCentred) {
  view->SetBackgroundColour(255, 255, 255);
  auto* picture = new CvImage();
  picture->mPixels = CvImageAllocPixels(16, 8);
  picture->mWidth = 16;
  picture->mHeight = 8;
  for (int i = 0; i < 16 * 8; ++i) {
    picture->mPixels[i * 4] = 220;
    picture->mPixels[i * 4 + 1] = 10;
    picture->mPixels[i * 4 + 2] = 10;
    picture->mPixels[i * 4 + 3] = 255;
  }
  view->SetBackgroundPicture(picture);
  const CvImage* frame = Frame(true);
  ASSERT_NE(frame, nullptr);
  Pixel centre = At(*frame, 32, 24);
  EXPECT_EQ(centre.r, 220);
  EXPECT_EQ(centre.g, 10);
  // 16 × 8 about the centre: columns 24-39, rows 20-27.
  EXPECT_EQ(At(*frame, 24, 20).r, 220);
  EXPECT_EQ(At(*frame, 23, 24).g, 255);
  EXPECT_EQ(At(*frame, 32, 28).g, 255);
}

TEST_F(ViewFrame, AntiAliasedTilesFillTheBitmap) {
  view->SetBackgroundColour(40, 80, 120);
  view->SetRenderScale(2);
  const CvImage* frame = Frame(true);
  ASSERT_NE(frame, nullptr);
  ASSERT_EQ(view->GetTileBitmap(), frame);
  EXPECT_EQ(frame->mWidth, 64);
  EXPECT_EQ(frame->mHeight, 48);
  Pixel p = At(*frame, 63, 47);
  EXPECT_EQ(p.r, 40);
  EXPECT_EQ(p.b, 120);
  EXPECT_EQ(At(*frame, 0, 0).g, 80);
}

TEST_F(ViewFrame, ShownFrameCarriesOverlaysStoredFrameStaysClean) {
  view->SetBackgroundColour(0, 0, 0);
  Frame(true);
  view->SetOverlayMode(5);
  view->SetKeepOverlay(true);
  view->AddOverlaySegment(CvVec3{2, 3, 0}, CvVec3{20, 3, 0}, 10);
  const CvImage* shown = view->ComposeShownFrame(&scene, false);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(At(*shown, 5, 3).r, 255);
  const CvImage* stored = view->CaptureFrame();
  EXPECT_EQ(At(*stored, 5, 3).r, 0);
  // Composed again from the clean frame, the XOR band does not erase itself.
  shown = view->ComposeShownFrame(&scene, false);
  EXPECT_EQ(At(*shown, 5, 3).r, 255);
}

TEST_F(ViewFrame, OpenGlOverlayPassDrawsIntoTheFrame) {
  view->SetBackgroundColour(0, 0, 0);
  Frame(true);
  view->SetOverlayMode(5);
  view->AddOverlaySegment(CvVec3{2, 3, 0}, CvVec3{20, 3, 0}, 10);
  view->AddOverlaySegment(CvVec3{2, 30, 0}, CvVec3{20, 30, 0}, 11);
  GlBegin2D(64, 48);
  view->DrawOverlayPassGl(&scene);
  const CvImage* frame = view->CaptureFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(At(*frame, 10, 3).r, 255);  // XOR white over black
  EXPECT_NEAR(At(*frame, 10, 30).r, 128, 2);
  EXPECT_EQ(At(*frame, 10, 15).r, 0);
  EXPECT_EQ(view->GetOverlayList()->mCount, 0);  // not kept
}

TEST_F(ViewFrame, EmptyRectangleMakesAFortyPixelFrame) {
  view->MakeCurrent(nullptr, true);
  view->CreateOffscreenContext(CvRect{});
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const CvImage* frame = view->CaptureFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->mWidth, 40);
  EXPECT_EQ(frame->mHeight, 40);
}

}  // namespace view_frame_test
