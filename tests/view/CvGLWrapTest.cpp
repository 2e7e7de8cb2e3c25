/*
 * Checks the Gl wrappers in two ways: the GL calls they send are compared with the spy's log, and
 * the values they remember are read from CvGlState(). A spy test calls gl_spy::Start, runs a
 * wrapper and compares Calls(); a second Start empties the log so that a repeated request can be
 * judged alone. GlWrapSpyTest resets the remembered state around each test, since a wrapper that
 * skips redundant calls answers differently depending on what ran before. The code tables, texture
 * sizes and image scaling are checked by their results alone, without the spy.
 */
#include "platform/CvGLWrap.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/CvGLContext.h"
#include "view/CvGLSpy.h"

namespace gl_wrap_test {

using Calls = std::vector<std::string>;

// The wrappers' caches with no context current: a fresh record per test.
class GlWrapSpyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvGLContext::NoteCurrent(nullptr);
    CvGlState() = CvGLState{};
  }
  // The tests start the spy but leave stopping it to this method, which also runs after a failed
  // ASSERT. Resetting the state keeps remembered modes out of the tests that follow.
  void TearDown() override {
    gl_spy::Stop();
    CvGlState() = CvGLState{};
  }
};

// The order matters as much as the content, because the whole list is compared with the log. Mode
// 0 is shared by two tests.
const Calls kMode0 = {"glPolygonMode(GL_FRONT_AND_BACK,GL_FILL)", "glDisable(GL_CULL_FACE)",
                      "glEnable(GL_DEPTH_TEST)", "glEnable(GL_LIGHTING)", "glEnable(GL_LIGHT0)",
                      "glEnable(GL_LIGHT1)"};
const Calls kMode4 = {"glPolygonMode(GL_FRONT_AND_BACK,GL_LINE)", "glDisable(GL_LIGHTING)",
                      "glEnable(GL_DEPTH_TEST)", "glDepthFunc(GL_LEQUAL)", "glEnable(GL_CULL_FACE)",
                      "glCullFace(GL_BACK)", "glDisable(GL_BLEND)"};

TEST_F(GlWrapSpyTest, RenderModesSetTheirStateOnce) {
  struct Case {
    int mode;
    Calls calls;
  };
  const Case cases[] = {
      {0, kMode0},
      {1, {"glPolygonMode(GL_FRONT,GL_LINE)", "glPolygonMode(GL_BACK,GL_POINT)"}},
      {2, {"glPolygonMode(GL_FRONT,GL_POINT)", "glPolygonMode(GL_BACK,GL_LINE)"}},
      {3, {"glPolygonMode(GL_FRONT_AND_BACK,GL_LINE)", "glDisable(GL_CULL_FACE)", "glDisable(GL_LIGHTING)",
           "glDisable(GL_LIGHT0)", "glDisable(GL_LIGHT1)", "glDisable(GL_DEPTH_TEST)", "glDisable(GL_BLEND)"}},
      {4, kMode4},
      {5, {"glPolygonMode(GL_FRONT_AND_BACK,GL_LINE)", "glDisable(GL_CULL_FACE)", "glDisable(GL_LIGHTING)",
           "glDisable(GL_LIGHT0)", "glDisable(GL_LIGHT1)", "glEnable(GL_DEPTH_TEST)", "glDisable(GL_BLEND)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    // Each mode starts from the default state, so its full list is expected no matter which case
    // ran before. This also needs the default remembered mode to differ from 0, or the first case
    // would log nothing.
    CvGlState() = CvGLState{};
    gl_spy::Start();
    GlSetRenderMode(c.mode);
    EXPECT_EQ(gl_spy::Calls(), c.calls);
    // Asked again: filled and mixed modes do nothing, line modes only turn
    // lighting off again.
    gl_spy::Start();
    GlSetRenderMode(c.mode);
    // Modes 3, 4 and 5 are the line modes that repeat the lighting call; 0, 1 and 2 expect an
    // empty log.
    EXPECT_EQ(gl_spy::Calls(), c.mode > 2 ? Calls{"glDisable(GL_LIGHTING)"} : Calls{});
  }
}

TEST_F(GlWrapSpyTest, UnknownRenderModeIsRememberedWithoutState) {
  GlSetRenderMode(0);
  gl_spy::Start();
  GlSetRenderMode(7);
  EXPECT_TRUE(gl_spy::Calls().empty());
  EXPECT_EQ(CvGlState().mRenderMode, 7);
  // Mode 7 has replaced 0 as the remembered mode, so 0 counts as a change and sends its full list
  // again. Had 7 been ignored, this call would be a repeat and log nothing. The log is still empty
  // here, so no new Start is needed.
  GlSetRenderMode(0);
  EXPECT_EQ(gl_spy::Calls(), kMode0);
}

TEST_F(GlWrapSpyTest, XorModeSwitchesOnlyOnChange) {
  // Initially on: turning it off is the first real change.
  gl_spy::Start();
  GlSetXorMode(false);
  // The parentheses around Calls{...} are needed wherever the list has a comma: the preprocessor
  // does not treat braces as grouping and would split it into extra macro arguments.
  EXPECT_EQ(gl_spy::Calls(), (Calls{"glDepthMask(1)", "glDisable(GL_COLOR_LOGIC_OP)"}));
  gl_spy::Start();
  GlSetXorMode(false);
  EXPECT_TRUE(gl_spy::Calls().empty());
  gl_spy::Start();
  GlSetXorMode(true);
  EXPECT_EQ(gl_spy::Calls(), (Calls{"glColor4f(1,1,1,1)", "glDepthMask(0)", "glEnable(GL_COLOR_LOGIC_OP)",
                                    "glLogicOp(GL_XOR)"}));
  gl_spy::Start();
  GlSetXorMode(true);
  // The white colour is sent on every request to turn the mode on, even when the depth mask and
  // logic op are skipped as unchanged.
  EXPECT_EQ(gl_spy::Calls(), Calls{"glColor4f(1,1,1,1)"});
}

TEST_F(GlWrapSpyTest, LineWidthNeverBelowOne) {
  gl_spy::Start();
  // 0.5 is raised to 1, while 2.5 passes through unrounded.
  GlLineWidth(0.5f);
  GlLineWidth(2.5f);
  EXPECT_EQ(gl_spy::Calls(), (Calls{"glLineWidth(1)", "glLineWidth(2.5)"}));
}

TEST_F(GlWrapSpyTest, CullModes) {
  gl_spy::Start();
  GlSetCullMode(0);
  GlSetCullMode(1);
  GlSetCullMode(2);
  GlSetCullMode(3);
  // The five entries come from the first three calls: 0 disables, 1 culls back faces, 2 culls
  // front faces. Code 3 adds nothing. Culling is enabled again for 2 although 1 already did so, so
  // this wrapper does not skip repeats.
  EXPECT_EQ(gl_spy::Calls(), (Calls{"glDisable(GL_CULL_FACE)", "glEnable(GL_CULL_FACE)", "glCullFace(GL_BACK)",
                                    "glEnable(GL_CULL_FACE)", "glCullFace(GL_FRONT)"}));
}

TEST_F(GlWrapSpyTest, TranslucentMaterialTurnsBlendingOn) {
  const float ambient[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  const float opaque[4] = {0.75f, 0.75f, 0.75f, 1.0f};
  const float translucent[4] = {0.75f, 0.75f, 0.75f, 0.5f};
  const float specular[4] = {0.3f, 0.3f, 0.3f, 1.0f};
  const float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  gl_spy::Start();
  // Face code 1 stands for the back face here. Shininess leaves no entry in the expected log.
  GlSetMaterial(1, ambient, opaque, specular, 15.0f, emission);
  // Ambient, specular, shininess and emission for the face asked for; the
  // diffuse colour for both faces; no blending for an opaque material.
  EXPECT_EQ(gl_spy::Calls(), (Calls{"glMaterialfv(GL_BACK,0x1200)",
                                    "glMaterialfv(GL_FRONT_AND_BACK,GL_DIFFUSE,0.75,0.75,0.75,1)",
                                    "glMaterialfv(GL_BACK,GL_SPECULAR,0.3,0.3,0.3,1)",
                                    "glMaterialfv(GL_BACK,0x1600)"}));
  gl_spy::Start();
  GlSetMaterial(2, ambient, translucent, specular, 15.0f, emission);
  const Calls& calls = gl_spy::Calls();
  // The size has to be checked with ASSERT, since end() - 2 below would be invalid on a shorter
  // log. Only the last two calls are compared: with a diffuse alpha of 0.5, blending is set up
  // after the material.
  ASSERT_GE(calls.size(), 2u);
  EXPECT_EQ(Calls(calls.end() - 2, calls.end()),
            (Calls{"glEnable(GL_BLEND)", "glBlendFunc(GL_SRC_ALPHA,GL_ONE_MINUS_SRC_ALPHA)"}));
}

TEST_F(GlWrapSpyTest, ViewportNeedsPositiveSizes) {
  gl_spy::Start();
  GlViewport(0, 0, 0, 10);
  GlViewport(0, 0, 10, -1);
  GlViewport(1, 2, 3, 4);
  // Width 0 and height -1 are dropped without any GL call, so only the third request is logged.
  EXPECT_EQ(gl_spy::Calls(), Calls{"glViewport(1,2,3,4)"});
}

TEST_F(GlWrapSpyTest, Begin2DOnceBetweenProjections) {
  gl_spy::Start();
  // A zero width must leave the state alone too; if mIn2D were set here, the valid call below
  // would be taken for a repeat and skip its viewport.
  GlBegin2D(0, 50);
  EXPECT_TRUE(gl_spy::Calls().empty());
  EXPECT_FALSE(CvGlState().mIn2D);
  GlBegin2D(80, 50);
  EXPECT_EQ(gl_spy::Calls(), Calls{"glViewport(0,0,80,50)"});
  EXPECT_EQ(CvGlState().mWindowHeight, 50);
  gl_spy::Start();
  GlBegin2D(80, 50);
  EXPECT_TRUE(gl_spy::Calls().empty());
  // Setting a projection ends 2D mode, which is why the same size sends its viewport again below.
  // GlFrustum itself makes no watched call, so the log holds just that one entry.
  GlFrustum(-1, 1, -1, 1, 1, 10);
  EXPECT_FALSE(CvGlState().mIn2D);
  GlBegin2D(80, 50);
  EXPECT_EQ(gl_spy::Calls(), Calls{"glViewport(0,0,80,50)"});
}

TEST_F(GlWrapSpyTest, Lines2DFlipTheCallersPoints) {
  // The height is set directly, without GlBegin2D, as the flip depends on it: y becomes 100 - y,
  // so 10 turns into 90 and 30 into 70.
  CvGlState().mWindowHeight = 100;
  int16_t a[2] = {5, 10};
  int16_t b[2] = {7, 90};
  GlDrawLine2D(a, b);
  // The flip is written back into the caller's arrays, so passing the same points a second time
  // would turn them back.
  EXPECT_EQ(a[1], 90);
  EXPECT_EQ(b[1], 10);
  int16_t c[2] = {0, 0}, d[2] = {1, 100}, e[2] = {2, 30}, f[2] = {3, 70};
  GlDrawRect2D(c, d, e, f);
  EXPECT_EQ(c[1], 100);
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(e[1], 70);
  EXPECT_EQ(f[1], 30);
}

TEST_F(GlWrapSpyTest, MatrixModeRemembersTheStack) {
  GlMatrixMode(1);
  EXPECT_EQ(CvGlState().mMatrixMode, 1);
  GlMatrixMode(9);  // re-selects the remembered stack
  EXPECT_EQ(CvGlState().mMatrixMode, 1);
  GlMultMatrix(std::vector<double>(16, 0.0).data());  // model-view, remembered stack unchanged
  EXPECT_EQ(CvGlState().mMatrixMode, 1);
  // Unlike GlMultMatrix, GlLookAt and GlOrtho leave stack 0 remembered, whether 1 or 2 was
  // selected before.
  GlLookAt(0, 0, 1, 0, 0, 0, 0, 1, 0);
  EXPECT_EQ(CvGlState().mMatrixMode, 0);
  GlMatrixMode(2);
  GlOrtho(-1, 1, -1, 1, -1, 1);
  EXPECT_EQ(CvGlState().mMatrixMode, 0);
}

TEST(GlCodes, FormatAndTypeTables) {
  // The position in each table is the wrapper's own code, so the order must not change. The
  // scaling tests below use these codes: format 6 is RGBA, 9 luminance and 10 luminance-alpha;
  // type 0 is unsigned byte, 4 short and 7 float.
  const unsigned formats[] = {GL_COLOR_INDEX, GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA, GL_RGB,
                              GL_RGBA, 0x80E0, 0x80E1, GL_LUMINANCE, GL_LUMINANCE_ALPHA};
  for (int code = 0; code <= 10; ++code) EXPECT_EQ(CvGlFormatFromCode(code), formats[code]) << code;
  // A value that is already a GL format passes through unchanged.
  EXPECT_EQ(CvGlFormatFromCode(GL_RGBA), static_cast<unsigned>(GL_RGBA));
  const unsigned types[] = {GL_UNSIGNED_BYTE, GL_BYTE, GL_BITMAP, GL_UNSIGNED_SHORT,
                            GL_SHORT, GL_UNSIGNED_INT, GL_INT, GL_FLOAT};
  for (int code = 0; code <= 7; ++code) EXPECT_EQ(CvGlTypeFromCode(code), types[code]) << code;
}

class TextureSizeTest : public ::testing::Test {
 protected:
  // The limit is shared by the whole program, so a value set by one test must not reach the next.
  void TearDown() override { CvGlResetMaxTextureSize(); }
};

TEST_F(TextureSizeTest, FitsSidesToPowersOfTwo) {
  struct Case {
    int limit, size, side, answer;
  };
  // Sides are rounded up to a power of two, at least 64 and within the limit. In these rows the
  // answer is 1 for sizes up to 64, exact powers of two and sizes at or above the limit, and 0
  // otherwise. With limit 3000, 2500 would round up to 4096, so it falls back to 2048 with answer
  // 0.
  const Case cases[] = {
      {1024, 40, 64, 1},   {1024, 300, 512, 0}, {1024, 256, 256, 1},  {2048, 5000, 2048, 1},
      {2048, 64, 64, 1},   {2048, 65, 128, 0},  {2048, 0, 64, 1},     {2048, -5, 64, 1},
      {32, 600, 512, 1},   // a driver reporting less than 64 counts as 512
      {3000, 2500, 2048, 0},  // never above a limit that is not a power of two
  };
  for (const Case& c : cases) {
    CvGlSetMaxTextureSize(c.limit);
    // Starts at a value no case expects, so a side that is never written shows up as a failure.
    int side = -1;
    EXPECT_EQ(GlTextureSize(c.size, &side), c.answer) << c.limit << " " << c.size;
    EXPECT_EQ(side, c.side) << c.limit << " " << c.size;
  }
}

TEST_F(TextureSizeTest, LimitIs2048BeforeAnyContext) {
  CvGlResetMaxTextureSize();
  EXPECT_EQ(CvGlMaxTextureSize(), 2048);
  int side = 0;
  GlTextureSize(100000, &side);
  EXPECT_EQ(side, 2048);
}

std::vector<uint8_t> Rgba(std::initializer_list<int> values) {
  std::vector<uint8_t> out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

TEST(GlScaleImage, HalvingAveragesBlocks) {
  // 4 x 2 grey ramp to 2 x 1: each output is the mean of a 2 x 2 block.
  const std::vector<uint8_t> in = Rgba({0, 0, 0, 255,   10, 10, 10, 255,   100, 0, 0, 0,   200, 0, 0, 0,
                                        20, 20, 20, 255, 30, 30, 30, 255,  100, 0, 0, 0,   100, 0, 0, 255});
  std::vector<uint8_t> out(2 * 1 * 4, 0xEE);
  ASSERT_EQ(GlScaleImage(6, 4, 2, 0, in.data(), 2, 1, out.data()), 0);
  // The grey block gives (0 + 10 + 20 + 30) / 4 = 15. In the second block red is (100 + 200 + 100
  // + 100) / 4 = 125 and alpha 255 / 4 = 63.75, which must round to 64 and not be cut to 63.
  EXPECT_EQ(out, Rgba({15, 15, 15, 255, 125, 0, 0, 64}));
}

TEST(GlScaleImage, EnlargingRepeatsAndBlendsAtSeams) {
  // 2 x 1 to 4 x 1: each input covers two outputs exactly.
  const std::vector<uint8_t> in = Rgba({0, 0, 0, 0, 200, 100, 50, 255});
  std::vector<uint8_t> out(16);
  ASSERT_EQ(GlScaleImage(6, 2, 1, 0, in.data(), 4, 1, out.data()), 0);
  EXPECT_EQ(out, Rgba({0, 0, 0, 0, 0, 0, 0, 0, 200, 100, 50, 255, 200, 100, 50, 255}));
  // 2 x 1 to 3 x 1: the middle output straddles both inputs equally.
  std::vector<uint8_t> three(12);
  ASSERT_EQ(GlScaleImage(6, 2, 1, 0, in.data(), 3, 1, three.data()), 0);
  // Each output spans two thirds of an input, and the middle one takes a third from either side,
  // so both weigh the same: red is (0 + 200) / 2 = 100, and alpha 127.5 rounds up to 128.
  EXPECT_EQ(three, Rgba({0, 0, 0, 0, 100, 50, 25, 128, 200, 100, 50, 255}));
}

TEST(GlScaleImage, ConstantImageStaysConstantAtAnySize) {
  // Each row is input width and height, then output width and height: uneven enlarging, uneven
  // shrinking, small sources and an unchanged size. The weights of every output pixel have to add
  // up to one, or the constant would drift. The four channels differ so that swapped channels are
  // noticed.
  const int sizes[][4] = {{100, 30, 128, 64}, {300, 300, 64, 64}, {7, 3, 64, 64}, {64, 64, 64, 64}};
  for (const auto& s : sizes) {
    std::vector<uint8_t> in(static_cast<size_t>(s[0]) * s[1] * 4);
    for (size_t i = 0; i < in.size(); i += 4) {
      in[i] = 12;
      in[i + 1] = 200;
      in[i + 2] = 255;
      in[i + 3] = 77;
    }
    std::vector<uint8_t> out(static_cast<size_t>(s[2]) * s[3] * 4, 0);
    ASSERT_EQ(GlScaleImage(6, s[0], s[1], 0, in.data(), s[2], s[3], out.data()), 0);
    for (size_t i = 0; i < out.size(); i += 4) {
      ASSERT_EQ(out[i], 12);
      ASSERT_EQ(out[i + 1], 200);
      ASSERT_EQ(out[i + 2], 255);
      ASSERT_EQ(out[i + 3], 77);
    }
  }
}

TEST(GlScaleImage, OtherTypesAndFormats) {
  const float in[] = {1.0f, 3.0f, 5.0f, 7.0f};  // 4 x 1 luminance floats
  float out[2] = {0, 0};
  ASSERT_EQ(GlScaleImage(9, 4, 1, 7, in, 2, 1, out), 0);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[1], 6.0f);
  const int16_t shorts[] = {-100, -50, 100, 50};  // 2 x 1 luminance-alpha shorts
  int16_t half[2] = {0, 0};
  // The signed values cancel out: (-100 + 100) / 2 and (-50 + 50) / 2 are both 0, which holds only
  // if the shorts are read with their sign.
  ASSERT_EQ(GlScaleImage(10, 2, 1, 4, shorts, 1, 1, half), 0);
  EXPECT_EQ(half[0], 0);
  EXPECT_EQ(half[1], 0);
}

TEST(GlScaleImage, RefusesBadArguments) {
  uint8_t pixel[4] = {};
  EXPECT_EQ(GlScaleImage(6, -1, 1, 0, pixel, 1, 1, pixel), GLU_INVALID_VALUE);
  EXPECT_EQ(GlScaleImage(0x1234, 1, 1, 0, pixel, 1, 1, pixel), GLU_INVALID_ENUM);
  EXPECT_EQ(GlScaleImage(6, 1, 1, 2, pixel, 1, 1, pixel), GLU_INVALID_ENUM);  // bitmaps
  // An empty image counts as success, and the null pointers show that no pixel may be touched in
  // that case.
  EXPECT_EQ(GlScaleImage(6, 0, 0, 0, nullptr, 0, 0, nullptr), 0);
}

}  // namespace gl_wrap_test
