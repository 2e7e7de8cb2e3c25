// Headless drawing into EGL off-screen contexts, probed by pixel.
#include "platform/CvGLContext.h"

#include "core/CvGlobals.h"
#include "core/CvMShader.h"
#include "core/CvOSUtils.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "view/CvGLSpy.h"
#include "platform/CvGLWrap.h"
#include "view/CvQImpGL.h"

namespace gl_context_test {

struct Pixel {
  int r, g, b, a;
};

// Gives each test its own current 64 x 64 context and a CPU copy of the frame. `At` looks at that
// copy, so `Read` must be called after drawing and before probing.
class OffscreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mContext.reset(CvGLOffscreenContext::Create(64, 64));
    ASSERT_NE(mContext, nullptr) << CvGlContextError();
    // Creating a context also makes it current, so the tests can draw without calling
    // `MakeCurrent` first.
    ASSERT_EQ(CvGLContext::Current(), mContext.get());
  }
  // Ends a recording that a test left running, so that it does not carry over into the next test.
  void TearDown() override { gl_spy::Stop(); }

  void Read() {
    // Sized from the context at each call, so it still fits after a resize: 16 x 8 pixels take 512
    // bytes.
    mFrame.assign(static_cast<size_t>(mContext->Width()) * mContext->Height() * 4, 0);
    mContext->ReadPixels(mFrame.data());
  }
  // Row 0 is the bottom row.
  Pixel At(int x, int y) const {
    // Four bytes a pixel, rows without padding: in a 64 pixel wide frame `At(8, 8)` starts at byte
    // (8 x 64 + 8) x 4 = 2080.
    const uint8_t* p = &mFrame[(static_cast<size_t>(y) * mContext->Width() + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }

  std::unique_ptr<CvGLOffscreenContext> mContext;
  std::vector<uint8_t> mFrame;
};

// The default tolerance absorbs rounding in the driver: a colour of 0.5 is 127.5 of 255 and may be
// read as 127 or 128. Alpha is not compared.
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
  // The view spans 2 units over 64 pixels, so a unit is 32 pixels and the origin falls in the
  // middle of the window.
  imp.Ortho(-1, 1, -1, 1, 0.1, 10);
  // The eye stands 5 units in front of the triangle's plane, inside the depth range from 0.1 to
  // 10.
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
  // The second light is all black and adds nothing, which leaves the result to light 0 alone.
  imp.SetLight(1, black, black, black, towardsViewer, nullptr);
  imp.SetShadeModel(1);
  const float diffuse[4] = {0.5f, 1.0f, 0.0f, 1.0f};
  // With black ambient, specular and emission, a face turned to the light shows just the diffuse
  // colour, about (128, 255, 0).
  GlSetMaterial(2, black, diffuse, black, 0.0f, black);
  // Lower-left half of the square: (-1,-1) (1,-1) (-1,1).
  const float p0[3] = {-1, -1, 0}, p1[3] = {1, -1, 0}, p2[3] = {-1, 1, 0};
  const float n[3] = {0, 0, 1};
  imp.DrawTriangle(p0, n, p1, n, p2, n);
  glFinish();
  Read();
  // The slanted edge runs where x + y = 64 in window pixels: (8, 40) sums to 48 and is inside,
  // (40, 40) sums to 80 and is outside.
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
  // Black, not the blue clear colour, shows that the triangle was drawn but got no light.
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
  // The picture of 20 x 4 starts at column -10 and row 5, so columns 0 to 9 of rows 5 to 8 should
  // show. OpenGL drops a pixel draw whose raster position is clipped, so a start left of the
  // window needs a special path.
  GlDrawPixels(6, -10, 5, 20, 4, red.data());
  int viewport[4];
  GlGetViewport(&viewport[0], &viewport[1], &viewport[2], &viewport[3]);
  // Whatever projection the draw used, the full viewport has to be back afterwards.
  EXPECT_EQ(viewport[0], 0);
  EXPECT_EQ(viewport[1], 0);
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 64);
  // `GlBegin2D` was called above, yet the draw leaves no pushed 2D state behind.
  EXPECT_FALSE(CvGlState().mPushed2D);
  glFinish();
  Read();
  // The probes take two opposite corners of the visible part, then one pixel just outside it on
  // the right, above and below.
  ExpectNear(At(0, 5), 255, 0, 0);
  ExpectNear(At(9, 8), 255, 0, 0);
  ExpectNear(At(10, 5), 0, 0, 0);
  ExpectNear(At(5, 9), 0, 0, 0);
  ExpectNear(At(5, 4), 0, 0, 0);
}

TEST_F(OffscreenTest, TextureUploadParameters) {
  std::vector<uint8_t> texels(64 * 64 * 4, 128);
  // Without keep-colour an RGBA upload goes through the colour-mapping
  // pixel transfer; GlDrawPixels puts the transfer back to neutral.
  GlLoadTexture(64, 64, 4, 6, 0, texels.data(), 0, 1, 1, 3, 2, false);
  GLint value = 0;
  GLfloat scale = 0;
  glGetIntegerv(GL_MAP_COLOR, &value);
  EXPECT_EQ(value, GL_TRUE);
  glGetFloatv(GL_RED_SCALE, &scale);
  // 1 / 255 for the colours, but 1 / 256 for alpha below.
  EXPECT_FLOAT_EQ(scale, 0.003921569f);
  glGetFloatv(GL_ALPHA_SCALE, &scale);
  EXPECT_FLOAT_EQ(scale, 0.00390625f);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
  // In the call above, the four numbers after the first 0 behind the texels set the T wrap, the
  // two filters and the environment mode; that 0 sets the S wrap. So 0 clamps and 1 repeats.
  EXPECT_EQ(value, GL_CLAMP);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
  EXPECT_EQ(value, GL_REPEAT);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
  EXPECT_EQ(value, GL_LINEAR);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  EXPECT_EQ(value, GL_NEAREST_MIPMAP_LINEAR);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
  EXPECT_EQ(value, GL_BLEND);
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_GEN_S));
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
  EXPECT_EQ(value, 64);
  GlDrawPixels(6, 0, 0, 1, 1, texels.data());
  glGetIntegerv(GL_MAP_COLOR, &value);
  EXPECT_EQ(value, GL_FALSE);
  glGetFloatv(GL_RED_SCALE, &scale);
  EXPECT_FLOAT_EQ(scale, 1.0f);
  // The draw also switches texturing off and the depth test on, so a caller drawing textured faces
  // afterwards has to enable texturing again.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  // With keep-colour the transfer is left alone.
  GlLoadTexture(64, 64, 4, 6, 0, texels.data(), 1, 1, 0, 0, 0, true);
  glGetIntegerv(GL_MAP_COLOR, &value);
  // The draw before had turned mapping off, so a value still false means that this load did not
  // turn it on.
  EXPECT_EQ(value, GL_FALSE);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
  EXPECT_EQ(value, GL_NEAREST);
  glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &value);
  EXPECT_EQ(value, GL_MODULATE);
}

TEST_F(OffscreenTest, ResizeKeepsDrawing) {
  ASSERT_TRUE(mContext->Resize(16, 8));
  EXPECT_EQ(mContext->Width(), 16);
  EXPECT_EQ(mContext->Height(), 8);
  const float green[3] = {0, 1, 0};
  GlClearColor(green);
  GlClear();
  Read();
  // The top right pixel of the new 16 x 8 frame, so the clear must reach the whole resized
  // surface.
  ExpectNear(At(15, 7), 0, 255, 0);
}

TEST_F(OffscreenTest, CachesBelongToEachContext) {
  std::unique_ptr<CvGLOffscreenContext> other(CvGLOffscreenContext::Create(8, 8));
  ASSERT_NE(other, nullptr) << CvGlContextError();
  ASSERT_TRUE(mContext->MakeCurrent());
  // Fills the first context's cache with mode 4 and XOR off; the same two settings are then tried
  // in the other context.
  GlSetRenderMode(4);
  GlSetXorMode(false);
  ASSERT_TRUE(other->MakeCurrent());
  gl_spy::Start();
  GlSetRenderMode(4);  // this context has not seen mode 4 yet
  // Nothing is cached here, so the full sequence is sent. If the cache were shared, the setting
  // made in the first context would wrongly suppress these calls.
  EXPECT_EQ(gl_spy::Calls().size(), 7u);
  // Starting again drops the earlier recording, so the next count holds the XOR calls alone.
  gl_spy::Start();
  GlSetXorMode(false);
  EXPECT_EQ(gl_spy::Calls().size(), 2u);
  ASSERT_TRUE(mContext->MakeCurrent());
  gl_spy::Start();
  GlSetRenderMode(4);
  GlSetXorMode(false);
  // Back in the first context both settings are still remembered, and just the lighting switch is
  // sent again.
  EXPECT_EQ(gl_spy::Calls(), std::vector<std::string>{"glDisable(GL_LIGHTING)"});
  EXPECT_EQ(mContext->State().mMaxViewport[0] > 0, true);
}

TEST_F(OffscreenTest, FirstContextFixesTheTextureLimitOnce) {
  // SetUp made a context: the driver's limit is known and stays cached.
  const int limit = CvGlMaxTextureSize();
  // 64 is the smallest texture limit that OpenGL 1.x permits.
  EXPECT_GE(limit, 64);
  // A value set by hand: if the next context asked the driver again, it would overwrite the 256.
  CvGlSetMaxTextureSize(256);
  std::unique_ptr<CvGLOffscreenContext> other(CvGLOffscreenContext::Create(4, 4));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(CvGlMaxTextureSize(), 256);
  // The limit outlives the contexts, so the 256 must be dropped before other tests use it.
  CvGlResetMaxTextureSize();
}

TEST(OffscreenFailure, OversizedFramebufferIsReportedAsAContextFailure) {
  GLint limit = 0;
  {
    // `glGetIntegerv` needs a current context, so a small one is made for the query and destroyed
    // at the end of the block, before the failing call.
    std::unique_ptr<CvGLOffscreenContext> probe(CvGLOffscreenContext::Create(4, 4));
    ASSERT_NE(probe, nullptr);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &limit);
  }
  ASSERT_GT(limit, 0);
  testing::internal::CaptureStderr();
  // One pixel wider than the driver's renderbuffer limit, so the framebuffer cannot be completed.
  CvGLOffscreenContext* context = CvGLOffscreenContext::Create(limit + 1, 8);
  // Fetched before the expectations, so that stderr is restored by the time they report.
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(context, nullptr);
  // The probe is gone, and the failed attempt must not leave a half-made context current.
  EXPECT_EQ(CvGLContext::Current(), nullptr);
  EXPECT_EQ(CvGlContextError(), "OpenGL context: completing the framebuffer object failed");
  EXPECT_EQ(said, CvGlContextError() + "\n");
}

TEST_F(OffscreenTest, ReleasingLeavesNoCurrentContext) {
  mContext->ReleaseCurrent();
  EXPECT_EQ(CvGLContext::Current(), nullptr);
  ASSERT_TRUE(mContext->MakeCurrent());
  EXPECT_EQ(CvGLContext::Current(), mContext.get());
  // Destroying the current context has to clear the current pointer too, or it would dangle.
  mContext.reset();
  EXPECT_EQ(CvGLContext::Current(), nullptr);
}

// The overlay pens and window-pixel primitives of the OpenGL renderer.
TEST_F(OffscreenTest, PensAndWindowPixelsReachOpenGL) {
  CvQImpGL imp;
  // Asks OpenGL itself for the colour and line width, so the checks cover what reached the driver
  // and not what the renderer remembers.
  auto colour = [] {
    float c[4];
    glGetFloatv(GL_CURRENT_COLOR, c);
    return std::vector<float>{c[0], c[1], c[2]};
  };
  auto lineWidth = [] {
    float w = 0;
    glGetFloatv(GL_LINE_WIDTH, &w);
    return w;
  };
  CvSetDisplayColor(imp, 4);
  EXPECT_EQ(colour(), (std::vector<float>{0, 0, 233 / 255.0f}));
  CvSetDisplayColor(imp, 9);
  const std::vector<float> green = colour();
  // One call and the state expected after it. The rows run in sequence on one context, so a row
  // that changes nothing is expected to show the state its predecessor left.
  struct Row {
    int kind;
    bool solid;
    int width;
    float lineWidth;
    std::vector<float> colour;
    bool xor_;
  };
  // Order matters: the first row must find the green pen set above, and the width 0 row must find
  // the width 4 and white of the row before. 65538 is 65536 + 2 and gives a line width of 2, its
  // low 16 bits.
  const Row rows[] = {
      {5, true, 3, 3, green, false},      // other kinds keep the colour
      {1, true, 2, 2, {0, 0, 0}, false},  // black
      {3, true, 4, 4, {1, 1, 1}, false},  // white
      {7, true, 0, 4, {1, 1, 1}, false},  // width 0: nothing changes
      {8, false, 65538, 2, {1, 1, 1}, true},  // XOR on draws white
  };
  for (const Row& row : rows) {
    CvSetLineStyle(imp, row.kind, row.solid, row.width);
    EXPECT_EQ(lineWidth(), row.lineWidth) << row.kind << " " << row.width;
    EXPECT_EQ(colour(), row.colour) << row.kind << " " << row.width;
    EXPECT_EQ(glIsEnabled(GL_COLOR_LOGIC_OP) == GL_TRUE, row.xor_) << row.kind << " " << row.width;
  }

  // A line counted from the top, one from the bottom, a point and a framed
  // outline, in 64 x 64 window pixels.
  CvSetLineStyle(imp, 4, true, 1);
  const float black[3] = {0, 0, 0};
  imp.SetClearColor(black);
  imp.ClearFrame();
  imp.Begin2D(64, 64);
  CvSetDisplayColor(imp, 9);
  // Counted from the top, so y = 5 is expected near frame row 64 - 5 = 59.
  CvLine2D(imp, CvVec3{2.7, 5.9, 0}, CvVec3{40.2, 5.1, 0});
  // x, y pairs counted from the bottom: a level line on row 20 from column 2 to 40.
  const int16_t bottom[4] = {2, 20, 40, 20};
  imp.DrawLines2D(2, bottom, false);
  imp.PointSize(1.0f);
  const int16_t point[2] = {50, 40};
  imp.DrawPoints2D(1, point);
  // The half pixels put the corners on pixel centres, so the edges cover column and row 45 and 60
  // exactly.
  const float loop[4][2] = {{45.5f, 45.5f}, {60.5f, 45.5f}, {60.5f, 60.5f}, {45.5f, 60.5f}};
  const uint8_t cyan[3] = {0x00, 0x9B, 0x9B};
  imp.DrawLineLoops2D(64, 64, 1, 4, &loop[0][0], cyan);
  imp.Finish();
  Read();
  // Lists, from the bottom up, the rows of a column whose green exceeds 200. The outline's green
  // is 0x9B = 155 and would not count.
  auto lit = [&](int column) {
    std::vector<int> rowsLit;
    for (int y = 0; y < 64; ++y)
      if (At(column, y).g > 200) rowsLit.push_back(y);
    return rowsLit;
  };
  // Row 0 of the frame is the bottom: the line from the top lies 5 below it.
  const std::vector<int> rowsLit = lit(7);
  // Column 7 is crossed by both level lines, which run from about column 2 to 40, and by nothing
  // else.
  ASSERT_EQ(rowsLit.size(), 2u);
  EXPECT_NEAR(rowsLit[0], 20, 1);
  EXPECT_NEAR(rowsLit[1], 64 - 5, 1);
  // The point lies on the corner shared by four pixels, and drivers may differ in which one they
  // light, so the block of 2 x 2 must hold exactly one. The red limit keeps white from counting as
  // green.
  int pointPixels = 0;
  for (int y = 39; y <= 40; ++y)
    for (int x = 49; x <= 50; ++x) pointPixels += At(x, y).g > 200 && At(x, y).r < 60;
  EXPECT_EQ(pointPixels, 1);
  // The probes hit the bottom edge, the left edge and the middle, which stays black because the
  // outline is not filled.
  ExpectNear(At(52, 45), 0, 0x9B, 0x9B);
  ExpectNear(At(45, 52), 0, 0x9B, 0x9B);
  ExpectNear(At(52, 52), 0, 0, 0);
  // The outline put the render state back: the colour is the pen's again.
  EXPECT_EQ(colour(), green);
}

// The stored frame of the window path: kept, drawn back over the window and
// read, pixel for pixel.
TEST_F(OffscreenTest, StoredFrameComesBackOverTheWindow) {
  CvQImpGL imp;
  const float blue[3] = {0, 0, 1};
  imp.SetClearColor(blue);
  imp.ClearFrame();
  imp.Begin2D(64, 64);
  imp.SetRenderMode(3);
  imp.SetXorMode(false);
  imp.SetColor(1, 0, 0);
  const int16_t line[4] = {0, 10, 64, 10};
  imp.DrawLines2D(2, line, false);
  CvStoredFrame frame;
  // An empty frame answers false, which lets a caller tell that it has to redraw.
  EXPECT_FALSE(imp.DrawStoredFrame(frame, 64, 64));  // nothing kept yet
  imp.StoreFrame(frame, 64, 64);
  EXPECT_NE(frame.mTexture, 0u);
  EXPECT_EQ(frame.mWidth, 64);
  imp.Finish();
  Read();
  // Copied because the next `Read` overwrites `mFrame`.
  const std::vector<uint8_t> drawn = mFrame;
  std::vector<uint8_t> stored;
  ASSERT_TRUE(imp.ReadStoredFrame(frame, stored));
  EXPECT_EQ(stored, drawn);

  const float black[3] = {0, 0, 0};
  // Clearing to black first means that blue or red seen later can only come from the stored frame.
  imp.SetClearColor(black);
  imp.ClearFrame();
  EXPECT_FALSE(imp.DrawStoredFrame(frame, 32, 64));  // another size: not drawn
  EXPECT_TRUE(imp.DrawStoredFrame(frame, 64, 64));
  imp.Finish();
  Read();
  EXPECT_EQ(mFrame, drawn);
  int red = 0;
  // Column 30 may hold red in one row only; a frame drawn back with a shift or with filtering
  // would smear the line over its neighbours.
  for (int y = 0; y < 64; ++y) red += At(30, y).r == 255;
  EXPECT_EQ(red, 1);  // the line, one row
  ExpectNear(At(30, 30), 0, 0, 255);
  // Drawing it back left no texturing behind.
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
}

// A 64 x 64 texture of four coloured quarters: bottom-left red, bottom-right
// green, top-left blue, top-right white.
void QuarterTexture(CvMShader& m) {
  CvImage& t = m.mTexture;
  // Drops pixels the image may already hold before the pointer is replaced.
  t.FreePixels();
  t.mWidth = 64;
  t.mHeight = 64;
  // The buffer passes to the image; this function does not free it.
  t.mPixels = static_cast<uint8_t*>(std::malloc(64 * 64 * 4));
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = t.mPixels + (y * 64 + x) * 4;
      // Row 0 is the bottom row, so y from 32 on is the upper half.
      const bool right = x >= 32, top = y >= 32;
      // Red is set bottom left and top right, green in the right half and blue in the upper half;
      // only the top right quarter gets all three and turns white.
      p[0] = (!top && !right) || (top && right) ? 255 : 0;
      p[1] = (!top && right) || (top && right) ? 255 : 0;
      p[2] = top ? 255 : 0;
      p[3] = 255;
    }
}

// Compares whole strings, arguments included, so a call with other values does not match.
bool Contains(const std::vector<std::string>& calls, const std::string& call) {
  for (const std::string& c : calls)
    if (c == call) return true;
  return false;
}

int CountPrefix(const std::vector<std::string>& calls, const std::string& prefix) {
  int n = 0;
  // `rfind` with start 0 can only match at the beginning, which makes it a "starts with" test; the
  // bool adds 0 or 1.
  for (const std::string& c : calls) n += c.rfind(prefix, 0) == 0;
  return n;
}

TEST_F(OffscreenTest, MaterialUploadsItsTextureOnlyWhenItChanges) {
  CvQImpGL imp;
  CvMShader textured, plain;
  QuarterTexture(textured);
  textured.mDiffuse = {0.2, 0.4, 0.6};

  gl_spy::Start();
  // The second argument is the material set before, or null when there is none; the renderer
  // compares with it to decide whether the texture must be sent.
  imp.SetMaterial(&textured, nullptr, true, false);
  const std::vector<std::string> first = gl_spy::Calls();
  // The specular colour tracked by colour material is reset to white first.
  ASSERT_GE(first.size(), 4u);
  EXPECT_EQ(first[0], "glEnable(GL_COLOR_MATERIAL)");
  EXPECT_EQ(first[1], "glColorMaterial(GL_FRONT_AND_BACK,GL_SPECULAR)");
  EXPECT_EQ(first[2], "glColor3f(1,1,1)");
  EXPECT_EQ(first[3], "glDisable(GL_COLOR_MATERIAL)");
  EXPECT_EQ(CountPrefix(first, "glTexImage2D(0,4,64x64)"), 1);
  // White replaces the material's own (0.2, 0.4, 0.6), so the texels are not tinted.
  EXPECT_TRUE(Contains(first, "glMaterialfv(GL_FRONT_AND_BACK,GL_DIFFUSE,1,1,1,1)"));
  EXPECT_TRUE(Contains(first, "glMaterialfv(GL_FRONT_AND_BACK,GL_SPECULAR,1,1,1,1)"));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));

  // The same pixels as the previous material: no second upload.
  gl_spy::Start();
  imp.SetMaterial(&textured, &textured, true, false);
  EXPECT_EQ(CountPrefix(gl_spy::Calls(), "glTexImage2D"), 0);
  // Another texture, but the renderer's texture mode is off: no upload
  // either.
  imp.SetTextureMode(0);
  gl_spy::Start();
  // Naming the untextured material as the previous one would call for an upload, so a count of 0
  // is due to the texture mode alone.
  imp.SetMaterial(&textured, &plain, true, false);
  EXPECT_EQ(CountPrefix(gl_spy::Calls(), "glTexImage2D"), 0);
  imp.SetTextureMode(1);
  gl_spy::Start();
  imp.SetMaterial(&textured, &plain, true, false);
  // The same call with the mode back on does upload, which confirms the reason for the 0 above.
  EXPECT_EQ(CountPrefix(gl_spy::Calls(), "glTexImage2D"), 1);

  // Untextured: own colours, texturing off.
  gl_spy::Start();
  imp.SetMaterial(&plain, &textured, false, false);
  EXPECT_TRUE(Contains(gl_spy::Calls(), "glMaterialfv(GL_FRONT_AND_BACK,GL_DIFFUSE,0.75,0.75,0.75,1)"));
  EXPECT_EQ(gl_spy::Calls().back(), "glDisable(GL_TEXTURE_2D)");
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));

  // A reflection texture gets mipmaps and sphere-mapped coordinates and keeps
  // its own diffuse colour.
  CvMShader shiny;
  QuarterTexture(shiny);
  // Kind 1 selects the reflection treatment; the pixels are the same as in the plain case.
  shiny.mTexKind = 1;
  gl_spy::Start();
  imp.SetMaterial(&shiny, nullptr, true, false);
  EXPECT_TRUE(Contains(gl_spy::Calls(), "glMaterialfv(GL_FRONT_AND_BACK,GL_DIFFUSE,0.75,0.75,0.75,1)"));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_S));
  EXPECT_TRUE(glIsEnabled(GL_TEXTURE_GEN_T));
  GLint minFilter = 0;
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
}

TEST_F(OffscreenTest, TexturedTriangleShowsItsTexels) {
  CvQImpGL imp;
  imp.SetTextureMode(2);  // exact: linear filters
  const float black3[3] = {0, 0, 0};
  imp.SetClearColor(black3);
  imp.Viewport(0, 0, 64, 64);
  // The unit square fills the window, so the 64 x 64 texels fall one to one on its pixels.
  imp.Ortho(0, 1, 0, 1, -1, 1);
  // The eye sits in the plane of the quad itself, which is why the depth range above has to reach
  // from -1 to 1.
  imp.LookAt(0, 0, 0, 0, 0, -1, 0, 1, 0);
  imp.SetRenderMode(0);
  GlClear();
  const float noAmbient[4] = {0, 0, 0, 1}, white[4] = {1, 1, 1, 1}, black[4] = {0, 0, 0, 1};
  const float towardsViewer[4] = {0, 0, 1, 0};
  imp.SetLightModel(noAmbient, 0.0f, 1.0f);
  imp.EnableLighting(true);
  imp.SetLight(0, black, white, black, towardsViewer, nullptr);
  imp.SetLight(1, black, black, black, towardsViewer, nullptr);
  imp.SetShadeModel(1);
  CvMShader m;
  QuarterTexture(m);
  m.mDiffuse = {0.1, 0.1, 0.1};  // replaced by white for a plain texture
  imp.SetMaterial(&m, nullptr, true, false);
  imp.EnableTexture(true);
  const float n[3] = {0, 0, 1};
  const float p0[3] = {0, 0, 0}, p1[3] = {1, 0, 0}, p2[3] = {1, 1, 0}, p3[3] = {0, 1, 0};
  const float t0[2] = {0, 0}, t1[2] = {1, 0}, t2[2] = {1, 1}, t3[2] = {0, 1};
  // Each corner's texture coordinates equal its position, so the texture appears upright and not
  // mirrored.
  imp.DrawTexturedQuad(p0, n, t0, p1, n, t1, p2, n, t2, p3, n, t3);
  glFinish();
  Read();
  // The probes lie 10 pixels from the window's border and more than 20 from the seams at 32, so
  // linear filtering cannot mix in a neighbouring quarter. Reading all four also catches a swapped
  // or flipped axis.
  ExpectNear(At(10, 10), 255, 0, 0, 4);
  ExpectNear(At(54, 10), 0, 255, 0, 4);
  ExpectNear(At(10, 54), 0, 0, 255, 4);
  ExpectNear(At(54, 54), 255, 255, 255, 4);
}

}  // namespace gl_context_test
