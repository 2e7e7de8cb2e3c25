/*
 * Draws through GLX on a real canvas and reads a pixel back to prove that the drawing reached the
 * window's buffer. The fixture shows a frame with a 64 x 48 canvas before any context is made; the
 * tests then get a context on the canvas surface, directly or through a view, clear to a colour
 * and compare the middle pixel. Both tests also release the context and make it current again,
 * watching CvGLContext::Current(). Where GLX gives no context they skip instead of failing.
 */
#include "platform/wx/CvWxGLCanvas.h"

#include "CvGuiTest.h"
#include "core/CvGlobals.h"
#include "platform/CvGLWrap.h"
#include "view/CvQImpGL.h"
#include "view/CvQView.h"

#include <GL/gl.h>
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <array>
#include <cstdint>
#include <cstdlib>

namespace wx_gl_canvas_test {

class WxGLCanvasTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!CvWxGLCanvas::IsAvailable()) GTEST_SKIP() << "the display offers no GLX frame buffer";
    mFrame = new wxFrame(nullptr, wxID_ANY, "gl", wxDefaultPosition, wxSize(200, 150));
    mCanvas = new CvWxGLCanvas(mFrame, wxID_ANY, wxPoint(0, 0), wxSize(64, 48));
    ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
    // The frame being shown is not enough: GL draws to the canvas, so the canvas itself must be on
    // screen.
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return mCanvas->IsShownOnScreen(); }));
  }
  void TearDown() override {
    // Still null when SetUp skipped, because TearDown runs even then. Destroying the frame takes
    // the canvas with it, and the pump lets the delayed deletion happen.
    if (mFrame != nullptr) mFrame->Destroy();
    CvGuiTest::Pump();
  }

  // The middle pixel of the back buffer, where the frame is drawn before it
  // is shown.
  static std::array<int, 3> MiddlePixel(int width, int height) {
    uint8_t px[4] = {0, 0, 0, 0};
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(width / 2, height / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
    return {px[0], px[1], px[2]};
  }

  // A tolerance of one allows for rounding when a float colour becomes an 8-bit channel.
  static void ExpectNear(const std::array<int, 3>& got, const std::array<int, 3>& want) {
    for (int i = 0; i < 3; ++i) EXPECT_LE(std::abs(got[i] - want[i]), 1) << "channel " << i;
  }

  wxFrame* mFrame = nullptr;
  CvWxGLCanvas* mCanvas = nullptr;
};

TEST_F(WxGLCanvasTest, ContextOnTheWindowClearsToAColour) {
  CvGLContext* context = GlCreateContext(mCanvas->Surface());
  if (context == nullptr) GTEST_SKIP() << "GLX refused a context on the canvas";
  EXPECT_FALSE(context->IsOffscreen());
  EXPECT_EQ(CvGLContext::Current(), context);
  // The context was made current and its limits were read.
  EXPECT_GT(CvGlState().mMaxViewport[0], 0);
  EXPECT_GT(CvGlState().mMaxViewport[1], 0);

  const wxSize size = mCanvas->GetClientSize();
  glViewport(0, 0, size.x, size.y);
  const float colour[3] = {0.2f, 0.4f, 0.6f};
  GlClearColor(colour);
  GlClear();
  // 0.2, 0.4 and 0.6 of 255 are 51, 102 and 153. The pixel is read before the swap, which leaves
  // the back buffer undefined.
  ExpectNear(MiddlePixel(size.x, size.y), {51, 102, 153});
  GlSwapBuffers(mCanvas->Surface());

  GlMakeCurrent(mCanvas->Surface(), nullptr);
  EXPECT_EQ(CvGLContext::Current(), nullptr);
  // Nothing is current on the thread any more: GL answers no version.
  EXPECT_EQ(glGetString(GL_VERSION), nullptr);

  // Made current again, it draws again: a second colour replaces the first.
  GlMakeCurrent(mCanvas->Surface(), context);
  ASSERT_EQ(CvGLContext::Current(), context);
  const float red[3] = {1.0f, 0.0f, 0.0f};
  GlClearColor(red);
  GlClear();
  ExpectNear(MiddlePixel(size.x, size.y), {255, 0, 0});

  GlDeleteContext(context);
  EXPECT_EQ(CvGLContext::Current(), nullptr);
}

TEST_F(WxGLCanvasTest, ViewDrawingToTheWindowTakesAWindowContext) {
  const wxSize size = mCanvas->GetClientSize();
  auto* renderer = new CvQImpGL();
  renderer->SetDrawToWindow(true);
  auto* view = new CvQView(mCanvas->Surface(), CvRect{0, 0, size.x, size.y}, renderer);
  CvGLContext* context = view->GetGLContext();
  if (context == nullptr) {
    // GTEST_SKIP returns from the test at once, so the view has to be deleted first.
    delete view;
    GTEST_SKIP() << "GLX refused a context on the canvas";
  }
  EXPECT_FALSE(context->IsOffscreen());
  EXPECT_EQ(CvGLContext::Current(), context);

  view->MakeCurrent(mCanvas->Surface(), false);
  EXPECT_EQ(CvGLContext::Current(), nullptr);
  view->MakeCurrent(mCanvas->Surface(), true);
  EXPECT_EQ(CvGLContext::Current(), context);
  glViewport(0, 0, size.x, size.y);
  const float green[3] = {0.0f, 1.0f, 0.0f};
  GlClearColor(green);
  GlClear();
  ExpectNear(MiddlePixel(size.x, size.y), {0, 255, 0});
  view->MakeCurrent(mCanvas->Surface(), false);
  delete view;
}

}  // namespace wx_gl_canvas_test
