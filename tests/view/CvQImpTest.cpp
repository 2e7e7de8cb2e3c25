/*
 * Checks the renderer interface in three ways: the neutral answers of the base class, the defaults
 * that derived classes inherit, and the OpenGL back end's drawing loop, segment measuring and
 * context handling. The fakes for context, surface and host do no drawing; they append a line of
 * text to a log for the calls that matter, and the tests compare whole logs, so the order of calls
 * is checked as well as their content. The OpenGL tests share a fixture whose teardown clears the
 * global error and the current context, which would otherwise leak into the next test.
 */
#include "core/CvQImp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvMUtils.h"
#include "platform/CvGLContext.h"
#include "view/CvGLSpy.h"
#include "view/CvQImpGL.h"
#include "support/CvRecordingImp.h"

namespace imp_test {

using Lines = std::vector<std::string>;

// A context that only records what is asked of it.
class FakeContext : public CvGLContext {
 public:
  explicit FakeContext(bool offscreen, Lines* log) : mOffscreen(offscreen), mLog(log) {}
  bool MakeCurrent() override {
    mLog->push_back("context on");
    return true;
  }
  void ReleaseCurrent() override { mLog->push_back("context off"); }
  bool IsOffscreen() const override { return mOffscreen; }

 private:
  bool mOffscreen;
  Lines* mLog;
};

// A window surface that hands out on-screen contexts and logs what is asked of it. The caller owns
// the context it gets; with mRefuse set it gets null, as from a surface that cannot make one.
class FakeSurface : public CvGLWindowSurface {
 public:
  explicit FakeSurface(Lines* log) : mLog(log) {}
  CvGLContext* CreateContext() override {
    mLog->push_back("surface create");
    return mRefuse ? nullptr : new FakeContext(false, mLog);
  }
  bool MakeCurrent(CvGLContext* context) override {
    mLog->push_back(context ? "surface current" : "surface release");
    return true;
  }
  void SwapBuffers() override { mLog->push_back("swap"); }
  bool mRefuse = false;

 private:
  Lines* mLog;
};

std::string RectText(const CvRect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// A view that logs what the renderer asks of it.
class FakeHost : public CvQImpHost {
 public:
  ~FakeHost() override { delete mContext; }
  CvGLContext* GetGLContext() override { return mContext; }
  void SetGLContext(CvGLContext* context) override {
    // The host owns its context. Setting the one already held must not delete it, or mContext
    // would dangle.
    if (context != mContext) delete mContext;
    mContext = context;
  }
  void CreateOffscreenContext(const CvRect& rect) override {
    mLog.push_back("offscreen " + RectText(rect));
    // A failure goes through SetGLContext too, so an earlier context is deleted and the host ends
    // up holding null.
    SetGLContext(mOffscreenFails ? nullptr : new FakeContext(true, &mLog));
  }
  bool HasTileBitmap() override { return mTiles > 0; }
  int GetTileCount() override { return mTiles; }
  int GetRenderScale() override { return mScale; }
  CvRect GetTileRect() override { return mTileRect; }
  CvRect GetTileBitmapRect() override { return mBitmapRect; }
  void CopyTileToBitmap(const CvRect& from, const CvRect& to) override {
    mLog.push_back("copy " + RectText(from) + " -> " + RectText(to));
  }
  void Invalidate() override { mLog.push_back("invalidate"); }
  void DrawScene(CvViewScene*, int column, int row, int tiled, bool objects) override {
    mLog.push_back("scene " + std::to_string(column) + " " + std::to_string(row) + " " + std::to_string(tiled) +
                   (objects ? " objects" : " setup"));
    // Counts down to the failing call: 2 lets the first DrawScene pass and raises the error in the
    // second, 0 never fails. The line is logged before the error is set, so the failing call still
    // appears in the log.
    if (mFailAtScene && --mFailAtScene == 0) CvSetError(kCvErrOutOfMemory);
  }
  void PlaceBackgroundPicture(CvViewScene*) override { mLog.push_back("place"); }
  void DrawBackgroundPicture(const CvRect& rect, CvViewScene*) override {
    mLog.push_back("picture " + RectText(rect));
  }
  void UpdateViewport(const CvRect& rect, bool apply) override {
    mLog.push_back("viewport " + RectText(rect) + (apply ? " apply" : ""));
  }

  Lines mLog;
  CvGLContext* mContext = nullptr;
  bool mOffscreenFails = false;
  int mTiles = 0;
  int mScale = 0;
  int mFailAtScene = 0;
  CvRect mTileRect;
  CvRect mBitmapRect;
};

// The renderer a view holds before a back end is made: a frame through it
// touches nothing of the view, and every query answers "nothing here",
// leaving the caller's outputs as they were.
TEST(QImpDefaults, BaseRendererAnswersNeutrally) {
  CvQImp imp;
  FakeHost host;
  double out[16] = {};
  int x = 7, y = 7, w = 7, h = 7;
  imp.RenderFrame(nullptr, host);
  EXPECT_TRUE(imp.CreateContext(host, {0, 0, 10, 10}, nullptr));
  imp.GetViewport(x, y, w, h);
  imp.GetMaxViewport(w, h);
  imp.GetMatrix(out);
  EXPECT_EQ(x, 7);
  EXPECT_EQ(w, 7);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(imp.GetKind(), -1);
  EXPECT_FALSE(imp.KeepsFaceQueue());
  EXPECT_FALSE(imp.UsesIndexedVertices());
  EXPECT_FALSE(imp.IsObjectCached());
  EXPECT_EQ(imp.NextVertexIndex(), 0);
  EXPECT_TRUE(host.mLog.empty());
}

TEST(QImpDefaults, ColourShortcutsGoThroughSetColor) {
  CvRecordingImp imp;
  const float rgba[4] = {0.25f, 0.5f, 0.75f, 0.125f};
  imp.SetColorV(rgba);
  imp.SetColor3(1, 0, 0);
  // Both shortcuts end in the three-component SetColor, so the alpha of 0.125 does not appear.
  EXPECT_EQ(imp.mCalls, (Lines{"SetColor(0.25 0.5 0.75)", "SetColor(1 0 0)"}));
}

// What the registered routine was last called with. The routine is a plain function without a
// context argument, so its record has to be global.
struct ToneCall {
  CvQImp* imp = nullptr;
  int count = 0;
  float alpha = 0;
  const int* numbers = nullptr;
} gToneCall;

void RecordTone(CvQImp& imp, int count, const double*, const double*, bool, const float*, const float colour[4],
                const double*, CvMShader*, const int* numbers) {
  gToneCall = {&imp, count, colour[3], numbers};
}

TEST(QImpDefaults, TonePolygonGoesToTheRegisteredRoutine) {
  CvQImpGL imp;  // the OpenGL back end inherits the default
  const double points[9] = {}, normals[9] = {}, light[3] = {0, 0, 1};
  const float uv[6] = {}, colour[4] = {1, 1, 1, 0.5f};
  const int numbers[3] = {4, 5, 6};
  gToneCall = {};  // nothing of an earlier run
  imp.DrawTonePolygon(3, points, normals, false, uv, colour, light, nullptr, numbers);  // nothing registered
  EXPECT_EQ(gToneCall.imp, nullptr);
  CvSetTonePolygonRoutine(RecordTone);
  imp.DrawTonePolygon(3, points, normals, false, uv, colour, light, nullptr, numbers);
  // The registration is global, so it is taken back before the checks; later tests then start with
  // none.
  CvSetTonePolygonRoutine(nullptr);
  EXPECT_EQ(gToneCall.imp, &imp);
  EXPECT_EQ(gToneCall.count, 3);
  EXPECT_EQ(gToneCall.alpha, 0.5f);
  EXPECT_EQ(gToneCall.numbers, numbers);
}

class QImpGLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
  }
  void TearDown() override {
    CvClearError();
    // Runs before mHost deletes its context, so the global pointer to the current context is
    // dropped while that context still exists.
    CvGLContext::NoteCurrent(nullptr);
  }

  // The renderer's tile pass, as the host sees it, for one tile.
  static Lines TileSteps(const std::string& moved, int column, int row, int tileW, const std::string& bitmap,
                         const std::string& copy) {
    // The first scene call has tile width 0 and draws no objects; only after the picture and the
    // viewport for the whole bitmap does the scene come again with the tile's column, row and
    // width. The copy has to be last, since it takes the finished tile.
    return {"invalidate", "scene 0 0 0 setup", "place", "invalidate", "picture " + moved,
            "viewport " + bitmap + " apply",
            "scene " + std::to_string(column) + " " + std::to_string(row) + " " + std::to_string(tileW) +
                " objects",
            copy};
  }

  CvQImpGL mImp;
  FakeHost mHost;
};

TEST_F(QImpGLTest, AnswersKindZero) { EXPECT_EQ(mImp.GetKind(), 0); }

TEST_F(QImpGLTest, StateOperationsReachOpenGL) {
  CvGLContext::NoteCurrent(nullptr);
  // A default state record and no current context make the recorded calls independent of the tests
  // that ran before.
  CvGlState() = CvGLState{};
  gl_spy::Start();
  mImp.SetPolygonOffset(true);
  mImp.SetPolygonOffset(false);
  mImp.LightingOn();
  mImp.LightingOff();
  mImp.SetCullMode(2);
  // A width below 1 is raised: 0.25 reaches OpenGL as 1.
  mImp.LineWidth(0.25f);
  mImp.SetColor(0.5f, 0.25f, 1.0f);
  mImp.EnableTexture(true);
  gl_spy::Stop();
  EXPECT_EQ(gl_spy::Calls(),
            (Lines{"glEnable(GL_POLYGON_OFFSET_FILL)", "glDisable(GL_POLYGON_OFFSET_FILL)", "glEnable(GL_LIGHTING)",
                   "glDisable(GL_LIGHTING)", "glEnable(GL_CULL_FACE)", "glCullFace(GL_FRONT)", "glLineWidth(1)",
                   "glColor3f(0.5,0.25,1)", "glEnable(GL_TEXTURE_2D)"}));
  gl_spy::Start();
  mImp.SetRenderMode(4);
  mImp.SetRenderMode(4);
  gl_spy::Stop();
  EXPECT_EQ(gl_spy::Calls().back(), "glDisable(GL_LIGHTING)");
  EXPECT_EQ(gl_spy::Calls().size(), 8u);
  CvGlState() = CvGLState{};
}

TEST_F(QImpGLTest, UntiledFrameDrawsTheSceneOnce) {
  mImp.RenderFrame(nullptr, mHost);
  EXPECT_EQ(mHost.mLog, Lines{"scene 0 0 0 objects"});
}

TEST_F(QImpGLTest, TilesGoColumnByColumnFromTheBottomRow) {
  mHost.mTiles = 2;
  mHost.mTileRect = {0, 0, 50, 40};
  // Tile row 0 is the bottom one while rectangles count y downwards, so row 0 of this 80 pixel
  // high bitmap runs from y = 80 - 40 = 40 to 80.
  mHost.mBitmapRect = {0, 0, 100, 80};
  mImp.RenderFrame(nullptr, mHost);
  Lines expected;
  const std::string bitmap = "0,0,100,80";
  for (const Lines& tile : {TileSteps("0,40,50,80", 0, 0, 50, bitmap, "copy 0,0,50,40 -> 0,40,50,80"),
                            TileSteps("0,0,50,40", 0, 1, 50, bitmap, "copy 0,0,50,40 -> 0,0,50,40"),
                            TileSteps("50,40,100,80", 1, 0, 50, bitmap, "copy 0,0,50,40 -> 50,40,100,80"),
                            TileSteps("50,0,100,40", 1, 1, 50, bitmap, "copy 0,0,50,40 -> 50,0,100,40")})
    expected.insert(expected.end(), tile.begin(), tile.end());
  // After the last tile the scene is set up once more without tiling, so the frame does not end on
  // a single tile's setup.
  expected.push_back("invalidate");
  expected.push_back("scene 0 0 0 setup");
  EXPECT_EQ(mHost.mLog, expected);
}

TEST_F(QImpGLTest, RenderScaleShrinksTheTargetRectangles) {
  // A 100 x 80 picture at scale 2 drawn as 2 x 2 tiles of 100 x 80.
  mHost.mTiles = 2;
  // Each tile is drawn at 100 x 80 and copied into 100 / 2 by 80 / 2 pixels; column 1, row 0
  // therefore lands on 50,40,100,80.
  mHost.mScale = 2;
  mHost.mTileRect = {0, 0, 100, 80};
  mHost.mBitmapRect = {0, 0, 100, 80};
  mImp.RenderFrame(nullptr, mHost);
  Lines copies, pictures;
  for (const std::string& line : mHost.mLog) {
    if (line.rfind("copy", 0) == 0) copies.push_back(line);
    if (line.rfind("picture", 0) == 0) pictures.push_back(line);
  }
  EXPECT_EQ(copies, (Lines{"copy 0,0,100,80 -> 0,40,50,80", "copy 0,0,100,80 -> 0,0,50,40",
                           "copy 0,0,100,80 -> 50,40,100,80", "copy 0,0,100,80 -> 50,0,100,40"}));
  // The background picture is placed in the unscaled tile rectangle.
  EXPECT_EQ(pictures[0], "picture 0,80,100,160");
}

TEST_F(QImpGLTest, LastTilesAreCutNotSqueezed) {
  // 99 x 79 in two tiles per axis of 50 x 40: the last column has 49 pixels,
  // the top row 39.
  mHost.mTiles = 2;
  mHost.mTileRect = {0, 0, 50, 40};
  mHost.mBitmapRect = {0, 0, 99, 79};
  mImp.RenderFrame(nullptr, mHost);
  Lines copies;
  for (const std::string& line : mHost.mLog)
    if (line.rfind("copy", 0) == 0) copies.push_back(line);
  // The target stops at the bitmap's edge and the source is cut by the same amount: column 1 has
  // 99 - 50 = 49 pixels, and row 0, from y = 40 to 79, has 39. Shrinking a full tile into the
  // smaller target would distort it.
  EXPECT_EQ(copies, (Lines{"copy 0,0,50,39 -> 0,40,50,79", "copy 0,0,50,40 -> 0,0,50,40",
                           "copy 0,0,49,39 -> 50,40,99,79", "copy 0,0,49,40 -> 50,0,99,40"}));
  // With a render scale the cut is scaled too.
  mHost.mLog.clear();
  mHost.mScale = 2;
  mHost.mTileRect = {0, 0, 100, 80};
  mImp.RenderFrame(nullptr, mHost);
  copies.clear();
  for (const std::string& line : mHost.mLog)
    if (line.rfind("copy", 0) == 0) copies.push_back(line);
  // Entry 2 is column 1, row 0: its target is 49 x 39, so the source is 2 x 49 = 98 by 2 x 39 =
  // 78.
  EXPECT_EQ(copies[2], "copy 0,0,98,78 -> 50,40,99,79");
}

TEST_F(QImpGLTest, SceneErrorEndsTheTileLoop) {
  mHost.mTiles = 2;
  mHost.mTileRect = {0, 0, 50, 40};
  mHost.mBitmapRect = {0, 0, 100, 80};
  mHost.mFailAtScene = 2;  // the first tile's drawing with objects
  mImp.RenderFrame(nullptr, mHost);
  // The failing scene is the last entry: no copy of the unfinished tile, no further tiles and no
  // closing setup.
  EXPECT_EQ(mHost.mLog.back(), "scene 0 0 50 objects");
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
}

TEST_F(QImpGLTest, ProjectSegmentMeasuresPixels) {
  struct Case {
    const char* what;
    double scale;  // screen matrix: x and y scaled, w = 1
    CvVec3 a, b, offset;
    int tiles;
    bool answer;
    double perPixel0, perPixel1;
    CvVec3 direction;
  };
  // perPixel is how many offset lengths make one pixel, times the tile count: at scale 2 a pixel
  // is 1 / 2 = 0.5 units, and three tiles make it 3 x 0.5 = 1.5. An offset along the view covers
  // no pixels and yields 0. Ends only 0.05 pixels apart give the answer false, yet perPixel is
  // still filled in.
  const Case cases[] = {
      {"unit scale", 1.0, {0, 0, 0}, {3, 4, 0}, {0, 1, 0}, 1, true, 1.0, 1.0, {0.6, 0.8, 0}},
      {"two pixels per unit", 2.0, {0, 0, 0}, {0, 5, 0}, {1, 0, 0}, 1, true, 0.5, 0.5, {0, 1, 0}},
      {"three tiles", 2.0, {0, 0, 0}, {0, 5, 0}, {1, 0, 0}, 3, true, 1.5, 1.5, {0, 1, 0}},
      {"0.05 pixels apart", 1.0, {0, 0, 0}, {0.05, 0, 0}, {0, 1, 0}, 1, false, 1.0, 1.0, {0, 0, 0}},
      {"offset along the view", 1.0, {0, 0, 0}, {3, 4, 0}, {0, 0, 1}, 1, true, 0.0, 0.0, {0.6, 0.8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CvMatrix screen;
    CvMatrixIdentity(&screen);
    screen.m[0] = c.scale;
    screen.m[5] = c.scale;
    mHost.mTiles = c.tiles;
    // Starts at -1 so that an output left unwritten fails the comparison.
    double perPixel[2] = {-1, -1};
    CvVec3 direction{9, 9, 9};
    EXPECT_EQ(mImp.ProjectSegment(screen, c.a, c.b, c.offset, perPixel, direction, mHost), c.answer);
    EXPECT_NEAR(perPixel[0], c.perPixel0, 1e-6);
    EXPECT_NEAR(perPixel[1], c.perPixel1, 1e-6);
    if (c.answer) {
      EXPECT_NEAR(direction.x, c.direction.x, 1e-12);
      EXPECT_NEAR(direction.y, c.direction.y, 1e-12);
      EXPECT_EQ(direction.z, 0.0);
    }
  }
}

TEST_F(QImpGLTest, ProjectSegmentBehindTheEyeMeasuresNothing) {
  // A perspective screen matrix: w' = -z, so points with z >= 0 are behind.
  CvMatrix screen;
  CvMatrixIdentity(&screen);
  // m[11] feeds -z into w and m[15] = 0 removes the constant: z = 1 gives w = -1, behind the eye,
  // and z = -1 gives w = 1.
  screen.m[11] = -1.0;
  screen.m[15] = 0.0;
  mHost.mTiles = 1;
  double perPixel[2] = {-1, -1};
  CvVec3 direction;
  const CvVec3 behind{0, 0, 1}, front{1, 0, -1}, offset{0, 1, 0};
  mImp.ProjectSegment(screen, behind, front, offset, perPixel, direction, mHost);
  EXPECT_EQ(perPixel[0], 0.0);
  EXPECT_NEAR(perPixel[1], 1.0, 1e-6);
}

TEST_F(QImpGLTest, OffscreenContextByDefault) {
  Lines surfaceLog;
  FakeSurface surface(&surfaceLog);
  EXPECT_TRUE(mImp.CreateContext(mHost, {0, 0, 320, 200}, &surface));
  EXPECT_EQ(mHost.mLog, Lines{"offscreen 0,0,320,200"});
  EXPECT_TRUE(surfaceLog.empty());
  mHost.mLog.clear();
  mImp.MakeCurrent(mHost, &surface, true);
  mImp.MakeCurrent(mHost, &surface, false);
  EXPECT_EQ(mHost.mLog, (Lines{"context on", "context off"}));
  // Even with window drawing on, a view with an off-screen context keeps
  // drawing off-screen.
  mImp.SetDrawToWindow(true);
  mHost.mLog.clear();
  mImp.MakeCurrent(mHost, &surface, true);
  EXPECT_EQ(mHost.mLog, Lines{"context on"});
  EXPECT_TRUE(surfaceLog.empty());
}

TEST_F(QImpGLTest, FailedOffscreenContextAnswersFalse) {
  mHost.mOffscreenFails = true;
  // CreateOffscreenContext returns nothing, so the renderer can tell the failure only from the
  // host holding no context.
  EXPECT_FALSE(mImp.CreateContext(mHost, {0, 0, 10, 10}, nullptr));
  EXPECT_EQ(mHost.GetGLContext(), nullptr);
}

TEST_F(QImpGLTest, WindowContextThroughTheSurface) {
  // This has to come before CreateContext, which picks the kind of context by it.
  mImp.SetDrawToWindow(true);
  Lines log;
  FakeSurface surface(&log);
  ASSERT_TRUE(mImp.CreateContext(mHost, {0, 0, 10, 10}, &surface));
  EXPECT_EQ(log, (Lines{"surface create", "surface current"}));
  EXPECT_EQ(CvGLContext::Current(), mHost.GetGLContext());
  log.clear();
  mImp.MakeCurrent(mHost, &surface, false);
  mImp.MakeCurrent(mHost, &surface, true);
  EXPECT_EQ(log, (Lines{"surface release", "surface current"}));
  surface.mRefuse = true;
  EXPECT_FALSE(mImp.CreateContext(mHost, {0, 0, 10, 10}, &surface));
  // The refusal replaces the earlier context with null rather than leaving it in place.
  EXPECT_EQ(mHost.GetGLContext(), nullptr);
}

}  // namespace imp_test
