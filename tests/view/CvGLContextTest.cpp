// Headless drawing into EGL off-screen contexts, probed by pixel.
#include "view/CvGLContext.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "view/CvGLSpy.h"
#include "view/CvGLWrap.h"
#include "view/CvQImpGL.h"

namespace {

struct Pixel {
  int r, g, b, a;
};

class OffscreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mContext.reset(CvGLOffscreenContext::Create(64, 64));
    ASSERT_NE(mContext, nullptr) << CvGlContextError();
    ASSERT_EQ(CvGLContext::Current(), mContext.get());
  }
  void TearDown() override { gl_spy::Stop(); }

  void Read() {
    mFrame.assign(static_cast<size_t>(mContext->Width()) * mContext->Height() * 4, 0);
    mContext->ReadPixels(mFrame.data());
  }
  // Row 0 is the bottom row.
  Pixel At(int x, int y) const {
    const uint8_t* p = &mFrame[(static_cast<size_t>(y) * mContext->Width() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  std::unique_ptr<CvGLOffscreenContext> mContext;
  std::vector<uint8_t> mFrame;
};

void ExpectNear(const Pixel& p, int r, int g, int b, int tolerance = 2) {
  EXPECT_NEAR(p.r, r, tolerance);
  EXPECT_NEAR(p.g, g, tolerance);
  EXPECT_NEAR(p.b, b, tolerance);
}

TEST_F(OffscreenTest, LitTriangleThroughTheRenderer) {
  CvQImpGL imp;
  const float background[3] = {0.0f, 0.0f, 1.0f};
  imp.SetClearColor(background);
  imp.Viewport(0, 0, 64, 64);
  imp.Ortho(-1, 1, -1, 1, 0.1, 10);
  imp.LookAt(0, 0, 5, 0, 0, 0, 0, 1, 0);
  imp.SetRenderMode(0);
  GlClear();
  const float noAmbient[4] = {0, 0, 0, 1};
  imp.SetLightModel(noAmbient, 0.0f, 1.0f);
  const float white[4] = {1, 1, 1, 1};
  const float black[4] = {0, 0, 0, 1};
  const float towardsViewer[4] = {0, 0, 1, 0};  // directional, shining along -z
  imp.EnableLighting(true);
  imp.SetLight(0, black, white, black, towardsViewer, nullptr);
  imp.SetLight(1, black, black, black, towardsViewer, nullptr);
  imp.SetShadeModel(1);
  const float diffuse[4] = {0.5f, 1.0f, 0.0f, 1.0f};
  GlSetMaterial(2, black, diffuse, black, 0.0f, black);
  // Lower-left half of the square: (-1,-1) (1,-1) (-1,1).
  const float p0[3] = {-1, -1, 0}, p1[3] = {1, -1, 0}, p2[3] = {-1, 1, 0};
  const float n[3] = {0, 0, 1};
  imp.DrawTriangle(p0, n, p1, n, p2, n);
  glFinish();
  Read();
  ExpectNear(At(8, 8), 128, 255, 0);    // inside, near the bottom-left corner
  ExpectNear(At(56, 56), 0, 0, 255);    // outside: the clear colour
  ExpectNear(At(8, 40), 128, 255, 0);   // above the corner, still inside
  ExpectNear(At(40, 8), 128, 255, 0);   // right of the corner, still inside
  ExpectNear(At(40, 40), 0, 0, 255);    // just past the diagonal
  EXPECT_EQ(At(8, 8).a, 255);
  // Turning the face away from the light leaves only the (black) ambient.
  const float away[3] = {0, 0, -1};
  GlClear();
  imp.DrawTriangle(p0, away, p1, away, p2, away);
  glFinish();
  Read();
  ExpectNear(At(8, 8), 0, 0, 0);
}

TEST_F(OffscreenTest, DrawPixelsLeftOfTheWindowUsesTheCentredProjection) {
  const float black[3] = {0, 0, 0};
  GlClearColor(black);
  GlClear();
  GlBegin2D(64, 64);
  std::vector<uint8_t> red(20 * 4 * 4);
  for (size_t i = 0; i < red.size(); i += 4) {
    red[i] = 255;
    red[i + 3] = 255;
  }
  GlDrawPixels(6, -10, 5, 20, 4, red.data());
  int viewport[4];
  GlGetViewport(&viewport[0], &viewport[1], &viewport[2], &viewport[3]);
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 64);
  EXPECT_FALSE(CvGlState().mPushed2D);
  glFinish();
  Read();
  ExpectNear(At(0, 5), 255, 0, 0);
  ExpectNear(At(9, 8), 255, 0, 0);
  ExpectNear(At(10, 5), 0, 0, 0);
  ExpectNear(At(5, 9), 0, 0, 0);
  ExpectNear(At(5, 4), 0, 0, 0);
}

TEST_F(OffscreenTest, ResizeKeepsDrawing) {
  ASSERT_TRUE(mContext->Resize(16, 8));
  EXPECT_EQ(mContext->Width(), 16);
  EXPECT_EQ(mContext->Height(), 8);
  const float green[3] = {0, 1, 0};
  GlClearColor(green);
  GlClear();
  Read();
  ExpectNear(At(15, 7), 0, 255, 0);
}

TEST_F(OffscreenTest, CachesBelongToEachContext) {
  std::unique_ptr<CvGLOffscreenContext> other(CvGLOffscreenContext::Create(8, 8));
  ASSERT_NE(other, nullptr) << CvGlContextError();
  ASSERT_TRUE(mContext->MakeCurrent());
  GlSetRenderMode(4);
  GlSetXorMode(false);
  ASSERT_TRUE(other->MakeCurrent());
  gl_spy::Start();
  GlSetRenderMode(4);  // this context has not seen mode 4 yet
  EXPECT_EQ(gl_spy::Calls().size(), 7u);
  gl_spy::Start();
  GlSetXorMode(false);
  EXPECT_EQ(gl_spy::Calls().size(), 2u);
  ASSERT_TRUE(mContext->MakeCurrent());
  gl_spy::Start();
  GlSetRenderMode(4);
  GlSetXorMode(false);
  EXPECT_EQ(gl_spy::Calls(), std::vector<std::string>{"glDisable(GL_LIGHTING)"});
  EXPECT_EQ(mContext->State().mMaxViewport[0] > 0, true);
}

TEST_F(OffscreenTest, FirstContextFixesTheTextureLimitOnce) {
  // SetUp made a context: the driver's limit is known and stays cached.
  const int limit = CvGlMaxTextureSize();
  EXPECT_GE(limit, 64);
  CvGlSetMaxTextureSize(256);
  std::unique_ptr<CvGLOffscreenContext> other(CvGLOffscreenContext::Create(4, 4));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(CvGlMaxTextureSize(), 256);
  CvGlResetMaxTextureSize();
}

TEST_F(OffscreenTest, ReleasingLeavesNoCurrentContext) {
  mContext->ReleaseCurrent();
  EXPECT_EQ(CvGLContext::Current(), nullptr);
  ASSERT_TRUE(mContext->MakeCurrent());
  EXPECT_EQ(CvGLContext::Current(), mContext.get());
  mContext.reset();
  EXPECT_EQ(CvGLContext::Current(), nullptr);
}

}  // namespace
