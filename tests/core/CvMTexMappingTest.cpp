/*
 * Exercises the drawing of an object's shadow: choosing the direction and plane axes, painting the
 * silhouette into a key-coloured picture, turning that into a soft transparent texture, and
 * drawing it as a quad. SquareObject replaces the plane fit and the silhouette painting with
 * fixed, counted versions, so the tests can tell which steps DrawTexMapping reached. ShadowTest
 * resets the global error state, shadow count and scene hooks around each test. ShadowFrame builds
 * on it by rendering whole frames through a view and reading pixels back. The hook lambdas capture
 * nothing, so tests steer them through static variables.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObject.h"
#include "core/CvMTexMapping.h"
#include "support/FramePixels.h"
#include "support/VecExpect.h"
#include "tests/view/CvQViewTestSupport.h"
#include "platform/CvGLContext.h"
#include "platform/CvGLWrap.h"

namespace tex_mapping_test {

// An object whose silhouette is a square of the picture's middle half (or
// the whole picture) and whose frame is fixed: origin and the unit axes
// the frame computation gave.
class SquareObject : public CvMObject {
 public:
  // FitPlaneFrameToBounds copies this into the mapping's origin. The default lies one unit above
  // the ground, where a shadow cast downwards is drawn; a negative y suppresses it.
  CvVec3 mFitOrigin{0, 1, 0};
  bool mWholePicture = false;
  int mChildDraws = 0;
  int mFits = 0;
  int mPaints = 0;
  // Stays -1 until the first paint, then holds the colour handed to the latest one.
  int mPaintColour = -1;

  // Counts instead of drawing, so that passing the call on can be checked without giving the
  // object any children.
  void DrawChildTexMappings(CvObjectView*, CvMObject*) override { ++mChildDraws; }
  // Sets just the origin. The direction and the axes keep what ComputeTexMappingFrame stored, so a
  // test sees the computed axes combined with a known position.
  void FitPlaneFrameToBounds(CvMObject*) override {
    ++mFits;
    mTexMapping.mOrigin = mFitOrigin;
  }
  // Covers the square with two triangles that share the diagonal from (lo, lo) to (hi, hi): the
  // first takes the upper right half, the second the lower left half.
  void DrawProjectedFaces(CvMObject*, CvImage* image, int colour) override {
    ++mPaints;
    mPaintColour = colour;
    // The picture is 128 pixels wide. Because the fill leaves out the far edges, 32 to 96 paints
    // columns and rows 32..95, and pixel 31 is the last one outside.
    const int lo = mWholePicture ? 0 : 32;
    const int hi = mWholePicture ? 128 : 96;
    const int x0[3] = {lo, hi, hi}, y0[3] = {lo, lo, hi};
    const int x1[3] = {lo, hi, lo}, y1[3] = {lo, hi, hi};
    CvShadowFillTriangle(*image, x0, y0, static_cast<CvColorRef>(colour));
    CvShadowFillTriangle(*image, x1, y1, static_cast<CvColorRef>(colour));
  }
};

struct Rgba {
  int r, g, b, a;
};

// Pixel (x, y) of an image, y from the top row.
Rgba TopDown(const CvImage& image, int x, int y) {
  // Rows are stored from the bottom up, so the helper converts the row number before the four
  // channel bytes are read.
  const uint8_t* p = testsupport::PixelFromTop(image, x, y);
  return {p[0], p[1], p[2], p[3]};
}

using testsupport::ExpectVec;

// All three globals are reset before and after each test. A hook left behind would otherwise
// change the grid step, rebuild rule or ray hit seen by the next test.
class ShadowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    gCvShadowCount = 0;
    gCvShadowSceneHooks = CvMShadowSceneHooks{};
  }
  void TearDown() override {
    CvClearError();
    gCvShadowCount = 0;
    gCvShadowSceneHooks = CvMShadowSceneHooks{};
  }
};

// The picture's background is filled with the key, so the key must never equal the silhouette's
// colour. Green drops by one, as from 5 to 4, except that 0 has nothing below it and becomes 1.
TEST_F(ShadowTest, KeyColourAlwaysDiffersFromTheShadowColour) {
  struct Case {
    CvColorRef colour, key;
  };
  const Case cases[] = {
      {CvRgb(0, 0, 0), CvRgb(0, 1, 0)},
      {CvRgb(10, 5, 20), CvRgb(10, 4, 20)},
      {CvRgb(255, 255, 255), CvRgb(255, 254, 255)},
      {CvRgb(7, 1, 9), CvRgb(7, 0, 9)},
  };
  for (const Case& c : cases) EXPECT_EQ(CvShadowKeyColour(c.colour), c.key);
}

TEST_F(ShadowTest, GridStepFromTheSceneSettings) {
  // With no hook installed the step falls back to 0.1.
  EXPECT_DOUBLE_EQ(GridStepFromDocument(nullptr), 0.1);
  // Static, because the lambda has no captures and must still see the values that are changed
  // between the checks.
  static double sSize;
  static int sDivisions;
  gCvShadowSceneHooks.mGridSettings = [](CvMObject*, double* size, int* divisions) {
    *size = sSize;
    *divisions = sDivisions;
  };
  // The cell is 200 / 4 = 50 and the expected step is 0.5, so the hook's size is scaled down by
  // 100 on the way.
  sSize = 200;
  sDivisions = 4;
  EXPECT_DOUBLE_EQ(GridStepFromDocument(nullptr), 0.5);
  // No cells: counted as one, never a division by zero.
  sDivisions = 0;
  // With the divisions counted as one, the step is 200 / 1 / 100 = 2.
  EXPECT_DOUBLE_EQ(GridStepFromDocument(nullptr), 2.0);
}

// Kind 2 ignores the lights and points straight down. The axes are ordered so that u cross v gives
// the direction: (0, 0, 1) x (-1, 0, 0) = (0, -1, 0).
TEST_F(ShadowTest, FrameStraightDown) {
  CvViewFixture f;
  SquareObject o;
  o.mTexMapping.mDirectionKind = 2;
  o.ComputeTexMappingFrame(&f.view);
  ExpectVec(o.mTexMapping.mDirection, 0, -1, 0);
  ExpectVec(o.mTexMapping.mAxisU, 0, 0, 1);
  ExpectVec(o.mTexMapping.mAxisV, -1, 0, 0);
}

TEST_F(ShadowTest, FrameFromLightsFixedToTheGrid) {
  CvViewFixture f;
  CvLightSet l;
  // Reads the current lights first, so that SetLights below hands back the intensities and colours
  // unchanged and alters only the angles.
  f.view.GetLights(&l);
  // Light 1 turned a quarter about y: the direction runs along +x and u
  // comes from the (0, 1, 0) fallback. Light 2 tilted a quarter about x.
  l.mAngleA[0] = kCvHalfPi;
  l.mAngleB[0] = 0;
  l.mAngleA[1] = 0;
  l.mAngleB[1] = kCvHalfPi;
  f.view.SetLights(l.mAngleA, l.mAngleB, l.mIntensities, l.mColours, 1, false);
  SquareObject o;
  o.ComputeTexMappingFrame(&f.view);
  // The light starts as (0, 0, 1); a quarter turn about y brings it to (1, 0, 0). Here too u cross
  // v gives the direction: (0, 0, 1) x (0, -1, 0) = (1, 0, 0).
  ExpectVec(o.mTexMapping.mDirection, 1, 0, 0);
  ExpectVec(o.mTexMapping.mAxisU, 0, 0, 1);
  ExpectVec(o.mTexMapping.mAxisV, 0, -1, 0);

  // Kind 1 takes the direction from the second light, where the kind left at its default above
  // took it from the first.
  o.mTexMapping.mDirectionKind = 1;
  o.ComputeTexMappingFrame(&f.view);
  // (0, 0, 1) turned about x by -90 degrees.
  ExpectVec(o.mTexMapping.mDirection, 0, 1, 0);
  // For this direction only the properties of a usable frame are checked, perpendicular axes and a
  // u of unit length, and not one particular choice of axes.
  const double uv = CvVec3Dot(&o.mTexMapping.mAxisU, &o.mTexMapping.mAxisV);
  EXPECT_NEAR(uv, 0.0, 1e-12);
  EXPECT_NEAR(CvVec3Length(&o.mTexMapping.mAxisU), 1.0, 1e-12);
}

TEST_F(ShadowTest, FrameFromLightsFollowingTheScreen) {
  CvViewFixture f;
  CvLightSet l;
  f.view.GetLights(&l);
  // With both angles zero the light keeps its starting direction (0, 0, 1), which leaves the
  // view's rotation as the only thing that can change the result.
  l.mAngleA[0] = 0;
  l.mAngleB[0] = 0;
  f.view.SetLights(l.mAngleA, l.mAngleB, l.mIntensities, l.mColours, 0, false);
  // The view must be turned about all its axes. In an unturned view camera and world directions
  // agree, and a forgotten conversion would go unnoticed.
  f.view.SetAngles(0.3, -0.2, 0.1);
  SquareObject o;
  o.ComputeTexMappingFrame(&f.view);
  // The light's (0, 0, 1) is a camera direction, turned into the world.
  const CvVec3 z{0, 0, 1};
  CvVec3 expected;
  CvMatrixTransformVector(&f.view.GetInverseViewMatrix(), &z, &expected);
  CvVec3Normalize(&expected);
  ExpectVec(o.mTexMapping.mDirection, expected.x, expected.y, expected.z);
}

// Clearing has two effects: it releases the object's old shadow picture, and it gives the passed
// image a fresh 128 by 128 buffer filled with the key colour at alpha 0. The colour's green of 0
// exercises the key's special case, hence the expected 1.
TEST_F(ShadowTest, ClearMakesAKeyColouredTransparentPicture) {
  SquareObject o;
  o.mTexMapping.mShadowColour = static_cast<int32_t>(CvRgb(30, 0, 60));
  ASSERT_TRUE(o.mTexMapping.mShadowImage.mPixels == nullptr);
  // A small buffer plays the part of an earlier shadow picture, which must be gone after the call.
  o.mTexMapping.mShadowImage.mPixels = CvImageAllocPixels(4, 4);
  CvImage image;
  o.ClearTexMappingImage(&image);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(o.mTexMapping.mShadowImage.mPixels, nullptr);
  ASSERT_EQ(image.mWidth, 128);
  ASSERT_EQ(image.mHeight, 128);
  for (int y : {0, 64, 127}) {
    for (int x : {0, 64, 127}) {
      const Rgba p = TopDown(image, x, y);
      EXPECT_EQ(p.r, 30);
      EXPECT_EQ(p.g, 1);
      EXPECT_EQ(p.b, 60);
      EXPECT_EQ(p.a, 0);
    }
  }
}

TEST_F(ShadowTest, FillTriangleCoversPixelCentresAndClips) {
  CvImage image;
  image.mPixels = CvImageAllocPixels(8, 8);
  image.mWidth = image.mHeight = 8;
  // ByteCount needs the width and height set above. Zeroing the pixels lets a 0 below mean that
  // the fill did not touch them.
  std::memset(image.mPixels, 0, image.ByteCount());
  // A triangle reaching outside the picture.
  const int x[3] = {-4, 8, -4}, y[3] = {-4, -4, 8};
  CvShadowFillTriangle(image, x, y, CvRgb(9, 8, 7));
  EXPECT_EQ(TopDown(image, 0, 0).r, 9);
  EXPECT_EQ(TopDown(image, 0, 0).g, 8);
  EXPECT_EQ(TopDown(image, 0, 0).b, 7);
  // The hypotenuse x + y = 4: centres with x + y + 1 < 4 are inside, a
  // centre on it is not (right edges exclusive).
  EXPECT_EQ(TopDown(image, 2, 0).r, 9);
  EXPECT_EQ(TopDown(image, 3, 0).r, 0);
  EXPECT_EQ(TopDown(image, 1, 1).r, 9);
  EXPECT_EQ(TopDown(image, 2, 1).r, 0);
  EXPECT_EQ(TopDown(image, 7, 7).r, 0);
  // The row from the top is the last row of the image.
  EXPECT_EQ(image.mPixels[(7 * 8 + 0) * 4], 9);
}

// The shadow picture, probed by pixel: keyed to transparent outside the
// silhouette, solid inside, and soft at the border by the feather radius.
TEST_F(ShadowTest, BuiltPictureIsKeyedAndBlurred) {
  struct Case {
    int feather;
    int edgeAlphaMin, edgeAlphaMax;
  };
  // Column 31 lies just outside the square (columns 32..95).
  const Case cases[] = {{0, 0, 0}, {4, 60, 150}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.feather);
    SquareObject o;
    o.mTexMapping.mShadowColour = static_cast<int32_t>(CvRgb(20, 40, 60));
    o.mTexMapping.mFeather = c.feather;
    // Unequal coordinates and axis lengths make each expected corner distinct, so swapped axes or
    // signs would show.
    o.mTexMapping.mOrigin = {1, 2, 3};
    o.mTexMapping.mAxisU = {1, 0, 0};
    o.mTexMapping.mAxisV = {0, 0, 2};
    CvImage image;
    // The order matters: clearing provides the buffer and the key background, painting marks the
    // silhouette in it, and building turns the key to transparent and stores the result in the
    // object.
    o.ClearTexMappingImage(&image);
    o.DrawProjectedFaces(nullptr, &image, o.mTexMapping.mShadowColour);
    o.BuildTexMappingImage(&image);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(image.mPixels, nullptr);  // the painted picture is released
    const CvImage& s = o.mTexMapping.mShadowImage;
    ASSERT_EQ(s.mWidth, 128);
    ASSERT_EQ(s.mHeight, 128);
    // The centre is much further from the border than the feather radius, so blurring must leave
    // its colour and full alpha alone. The two outside probes are equally out of reach and stay at
    // 0.
    const Rgba inside = TopDown(s, 64, 64);
    EXPECT_EQ(inside.r, 20);
    EXPECT_EQ(inside.g, 40);
    EXPECT_EQ(inside.b, 60);
    EXPECT_EQ(inside.a, 255);
    EXPECT_EQ(TopDown(s, 5, 5).a, 0);
    EXPECT_EQ(TopDown(s, 120, 64).a, 0);
    const Rgba edge = TopDown(s, 31, 64);
    EXPECT_GE(edge.a, c.edgeAlphaMin);
    EXPECT_LE(edge.a, c.edgeAlphaMax);
    // The corners are the origin plus or minus both axes, in the order -u-v, -u+v, +u+v, +u-v. The
    // first is (1, 2, 3) - (1, 0, 0) - (0, 0, 2) = (0, 2, 1).
    ExpectVec(o.mTexMapping.mCorners[0], 0, 2, 1);
    ExpectVec(o.mTexMapping.mCorners[1], 0, 2, 5);
    ExpectVec(o.mTexMapping.mCorners[2], 2, 2, 5);
    ExpectVec(o.mTexMapping.mCorners[3], 2, 2, 1);
  }
}

// Mode 0 only passes the call on to the children, while modes 1 and 3 end it at once. None of them
// may reach the plane fit or raise the shadow count.
TEST_F(ShadowTest, ModesThatDrawNoShadowOfTheirOwn) {
  CvViewFixture f;
  SquareObject o;
  o.mTexMapping.mShadowMode = 0;
  o.DrawTexMapping(&f.view, nullptr);
  EXPECT_EQ(o.mChildDraws, 1);
  for (int mode : {1, 3}) {
    o.mTexMapping.mShadowMode = mode;
    o.DrawTexMapping(&f.view, nullptr);
  }
  // Still the single call from mode 0 above; modes 1 and 3 must not add to it.
  EXPECT_EQ(o.mChildDraws, 1);
  EXPECT_EQ(o.mFits, 0);
  EXPECT_EQ(gCvShadowCount, 0);
}

TEST_F(ShadowTest, PicturesRebuiltAsTheSceneStateSays) {
  struct Case {
    int state, directionKind;
    bool rebuilt;
  };
  // State 0 rebuilds for both kinds listed. State 1 rebuilds only where the direction comes from a
  // light, kinds 0 and 1, since the fixed downward direction of kind 2 cannot change. State 2
  // rebuilds nothing.
  const Case cases[] = {
      {0, 0, true}, {0, 2, true}, {1, 0, true}, {1, 1, true}, {1, 2, false}, {2, 0, false}, {2, 2, false},
  };
  static int sState;
  gCvShadowSceneHooks.mImageState = [](CvMObject*) { return sState; };
  for (const Case& c : cases) {
    // A fresh view and object for each row, so that no picture from an earlier row can pass for a
    // rebuilt one.
    CvViewFixture f;
    SquareObject o;
    o.mTexMapping.mShadowMode = 2;
    o.mTexMapping.mDirectionKind = c.directionKind;
    o.mTexMapping.mShadowColour = static_cast<int32_t>(CvRgb(1, 2, 3));
    sState = c.state;
    gCvShadowCount = 0;
    o.DrawTexMapping(&f.view, nullptr);
    SCOPED_TRACE(testing::Message() << c.state << " " << c.directionKind);
    EXPECT_EQ(o.mPaints, c.rebuilt ? 1 : 0);
    EXPECT_EQ(o.mTexMapping.mShadowImage.HasPixels(), c.rebuilt);
    if (c.rebuilt) {
      EXPECT_EQ(o.mPaintColour, static_cast<int>(CvRgb(1, 2, 3)));
    }
    // The shadow is counted even when its picture was not rebuilt, so the count cannot be used to
    // detect painting.
    EXPECT_EQ(gCvShadowCount, 1);
  }
}

// The shadow quad goes through the view's renderer from its first state
// change to its last: nothing of it bypasses what a test renderer records.
TEST_F(ShadowTest, ShadowQuadIsDrawnThroughTheViewsRenderer) {
  CvViewFixture f;
  SquareObject o;
  o.mTexMapping.mShadowMode = 2;
  o.mTexMapping.mDirectionKind = 2;
  o.mTexMapping.mShadowOpacity = 0.25;
  // Drops whatever setting up the view has recorded, leaving only the calls of the shadow itself.
  f.imp->Clear();
  o.DrawTexMapping(&f.view, nullptr);
  ASSERT_EQ(o.mPaints, 1);
  std::vector<std::string> drawn;
  // Reduces each recorded call to the name before its parenthesis and skips the Get queries, which
  // change no state. What remains is the exact sequence of state changes and drawing.
  for (const std::string& call : f.imp->mCalls) {
    const std::string name = call.substr(0, call.find('('));
    if (name.rfind("Get", 0) != 0) drawn.push_back(name);
  }
  EXPECT_EQ(drawn, (std::vector<std::string>{"SetCullMode", "SetFlatMaterial", "LoadTexture", "DrawTexturedQuad",
                                             "EnableTexture"}));
  // Looks the list up anew on each use, so after the second Clear it sees only the calls of the
  // second drawing.
  const auto has = [&](const std::string& line) {
    return std::find(f.imp->mCalls.begin(), f.imp->mCalls.end(), line) != f.imp->mCalls.end();
  };
  // The opacity travels as the alpha of the white first colour, not in the texture, so changing it
  // needs no new picture.
  EXPECT_TRUE(has("SetFlatMaterial(1,1,1,0.25 0,0,0,1 0,0,0,1)"));
  EXPECT_TRUE(has("LoadTexture(128 128 ptr 0 1)"));
  EXPECT_TRUE(has("EnableTexture(0)"));
  // In the exact texture mode of the view's renderer the shadow is smooth;
  // its colours are kept as the card switches the view was given say.
  CvCardSwitches card;
  card.mTexture = 0;
  f.view.SetCardSwitches(&card);
  // Together with the card switch this swaps both trailing arguments of LoadTexture: the smooth
  // flag goes from 0 to 1, and the one that follows mTexture goes from 1 to 0.
  f.imp->SetTextureMode(2);
  f.imp->Clear();
  o.DrawTexMapping(&f.view, nullptr);
  EXPECT_TRUE(has("LoadTexture(128 128 ptr 1 0)"));
}

// A group in mode 0 lets each child draw its own shadow, giving two paints and a count of 2. In
// mode 1 the call stops at the group although both children are still in mode 2, so all the counts
// stay as they were.
TEST_F(ShadowTest, GroupModesPassOnOrHideTheChildrensShadows) {
  CvViewFixture f;
  CvMGroupObj group;
  auto* a = new SquareObject();
  auto* b = new SquareObject();
  a->mTexMapping.mShadowMode = 2;
  b->mTexMapping.mShadowMode = 2;
  ASSERT_TRUE(group.AddChild(a));
  ASSERT_TRUE(group.AddChild(b));
  group.mTexMapping.mShadowMode = 0;
  group.DrawTexMapping(&f.view, nullptr);
  EXPECT_EQ(a->mPaints, 1);
  EXPECT_EQ(b->mPaints, 1);
  EXPECT_EQ(gCvShadowCount, 2);
  group.mTexMapping.mShadowMode = 1;
  group.DrawTexMapping(&f.view, nullptr);
  EXPECT_EQ(a->mPaints, 1);
  EXPECT_EQ(gCvShadowCount, 2);
}

// The search runs from the outermost group inwards and stops at the first mode that is not 0. Mode
// 1 there means visible, while modes 2 and 3 answer with that level's own hide flag. In the last
// row the outer mode 1 decides, so the hide flag of the inner group never counts.
TEST_F(ShadowTest, HiddenPolygonsResolvedThroughTheGroups) {
  struct Case {
    int outerMode, outerHide, innerMode, innerHide, objectMode, objectHide;
    bool hidden;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 2, 1, true},   // alone in plain groups
      {0, 0, 0, 0, 2, 0, false},
      {0, 0, 0, 0, 3, 1, true},
      {0, 0, 1, 0, 2, 1, false},  // a group without shadows shows its members
      {2, 1, 0, 0, 0, 0, true},   // the outermost setting counts
      {2, 0, 0, 0, 2, 1, false},
      {1, 0, 3, 1, 0, 0, false},
  };
  for (const Case& c : cases) {
    CvMGroupObj outer;
    auto* inner = new CvMGroupObj();
    auto* object = new SquareObject();
    ASSERT_TRUE(outer.AddChild(inner));
    ASSERT_TRUE(inner->AddChild(object));
    outer.mTexMapping.mShadowMode = c.outerMode;
    outer.mTexMapping.mHideObject = c.outerHide;
    inner->mTexMapping.mShadowMode = c.innerMode;
    inner->mTexMapping.mHideObject = c.innerHide;
    object->mTexMapping.mShadowMode = c.objectMode;
    object->mTexMapping.mHideObject = c.objectHide;
    EXPECT_EQ(object->ResolveTexMappingFlag(), c.hidden)
        << c.outerMode << c.outerHide << " " << c.innerMode << c.innerHide << " " << c.objectMode << c.objectHide;
  }
  // An object without any group around it is decided by its own mode and flag alone.
  SquareObject alone;
  alone.mTexMapping.mShadowMode = 2;
  alone.mTexMapping.mHideObject = 1;
  EXPECT_TRUE(alone.ResolveTexMappingFlag());
}

// Headless frames with shadows seen from above.
class ShadowFrame : public ShadowTest {
 protected:
  void SetUp() override {
    ShadowTest::SetUp();
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    // If no context could be made, this assertion ends SetUp and the test body is not run, so
    // Frame can rely on a working view.
    ASSERT_TRUE(view->HasContext()) << CvGlContextError();
    view->SetFitPending(false);
    // Looking straight down from 3 units above the origin.
    view->ApplyPreset(2);
    view->SetAngles(0.0, -kCvHalfPi, 0.0);
    view->SetDistance(3.0);
    view->SetBackgroundColour(255, 255, 255);
    // The draw callback has no captures, so it reaches the object and the view through these
    // statics, which must be set before the first frame.
    sObject = &object;
    sView = view.get();
    scene.mDraw = [](CvObjectView*) {
      GlSetRenderMode(0);
      sObject->DrawTexMapping(sView, nullptr);
    };
    object.mTexMapping.mShadowMode = 2;
    object.mTexMapping.mDirectionKind = 2;
  }
  void TearDown() override {
    // Releasing the view here destroys it ahead of the scene and the object, which as later
    // members would otherwise go first. The base then clears any error raised on the way.
    view.reset();
    ShadowTest::TearDown();
  }

  // Renders one complete frame and returns the captured picture, which callers check for null
  // before reading pixels. The context must be current before the first drawing call, and the
  // background has to be down before the scene, because the shadow blends with it.
  const CvImage* Frame() {
    view->MakeCurrent(nullptr, true);
    GlSetRenderMode(3);
    view->SetupRenderTarget(nullptr, rect, false);
    GlClear();
    view->DrawBackgroundPicture(rect, &scene);
    view->UpdateViewport(rect, true);
    // Reset right before rendering, so the count afterwards belongs to this frame alone.
    gCvShadowCount = 0;
    view->RenderTimed(&scene);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    return view->CaptureFrame();
  }
  // Red of the frame's pixel (x, y from the top).
  int Red(const CvImage& frame, int x, int y) { return testsupport::PixelFromTop(frame, x, y)[0]; }

  static inline SquareObject* sObject = nullptr;
  static inline CvQView* sView = nullptr;
  CvRect rect{0, 0, 64, 48};
  std::unique_ptr<CvQView> view;
  CvFakeScene scene;
  SquareObject object;
};

TEST_F(ShadowFrame, GroundShadowHalfDarkensTheMiddle) {
  object.mTexMapping.mShadowOpacity = 0.5;
  const CvImage* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(gCvShadowCount, 1);
  // Blending the white 255 half and half with a dark shadow gives about 128; the margin allows for
  // rounding and filtering. The corner pixel lies outside the shadow and must stay pure white.
  EXPECT_NEAR(Red(*frame, 32, 24), 128, 8);
  EXPECT_EQ(Red(*frame, 1, 1), 255);
}

TEST_F(ShadowFrame, OriginBelowTheGroundDrawsNothing) {
  // Casting downwards from y = -1 cannot reach the ground, so the pixel that was darkened in the
  // test above stays white.
  object.mFitOrigin = {0, -1, 0};
  const CvImage* frame = Frame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(Red(*frame, 32, 24), 255);
}

TEST_F(ShadowFrame, SurfaceTargetFollowsTheRayHit) {
  object.mTexMapping.mTarget = 1;
  object.mTexMapping.mShadowOpacity = 1.0;
  static bool sHit;
  // Both outputs are written whether or not the hook reports a hit. The second frame therefore
  // proves that the return value decides, not the leftover normal and point.
  gCvShadowSceneHooks.mRayHitMappingSurface = [](CvMObject*, const CvVec3&, const CvVec3&, CvVec3* n, CvVec3* p,
                                                 double distance) {
    *n = {0, 1, 0};
    *p = {0, 0.5 + distance, 0};
    return sHit;
  };
  sHit = true;
  const CvImage* frame = Frame();
  ASSERT_NE(frame, nullptr);
  // At full opacity the dark shadow replaces the white almost entirely.
  EXPECT_LT(Red(*frame, 32, 24), 20);
  sHit = false;
  frame = Frame();
  EXPECT_EQ(Red(*frame, 32, 24), 255);
}

}  // namespace tex_mapping_test
