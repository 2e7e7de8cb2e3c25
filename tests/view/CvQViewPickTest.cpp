// The pick family of the view: element picks with their modes, filters,
// object handles behind surfaces, polygon sampling, the reference plane and
// region collections.
#include <gtest/gtest.h>

#include <memory>

#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvOSUtils.h"
#include "tests/view/CvQViewTestSupport.h"

namespace view_pick_test {

// A scene whose element pick answers fixed elements of one object, hit on
// the plane z = 0.
class PickScene : public CvFakeScene {
 public:
  int mToken = 0;
  // An opaque non-null address. The overrides here only hand it back, so no test may let it be
  // dereferenced as an object.
  CvMObject* mObject = reinterpret_cast<CvMObject*>(&mToken);
  CvMVertex* mVertex = nullptr;
  CvMLine* mLine = nullptr;
  CvMFace* mFace = nullptr;
  // Each flag records whether the last PickInObject call passed that out pointer, which shows what
  // kinds the view asked for.
  bool mAskedVertex = false, mAskedLine = false, mAskedFace = false;
  int mPointTests = 0;
  // Handle and surface parameters of PickObject.
  bool mHandle = false;
  double mHandleT = 1.0;
  bool mBone = false, mBound = false;
  int mClass = 0;  // colour class of the picked vertex's grouped line
  int mCollected = 1;

  // Fills in the requested kinds only, then answers a hit when at least one of them has an element
  // set. The hit parameter is the fraction of the way from f to s at which z is 0: with f.z = 10
  // and s.z = -30 it is -10 / -40 = 0.25.
  CvMObject* PickInObject(const CvVec3&, const CvVec3& f, const CvVec3& s, double* t, CvMVertex** v, CvMLine** l,
                          CvMFace** face) override {
    mAskedVertex = v != nullptr;
    mAskedLine = l != nullptr;
    mAskedFace = face != nullptr;
    if (v != nullptr) *v = mVertex;
    if (l != nullptr) *l = mLine;
    if (face != nullptr) *face = mFace;
    const bool any = (v && mVertex) || (l && mLine) || (face && mFace);
    // A ray parallel to the plane has no crossing, and the division below would be by zero.
    if (!any || s.z == f.z) return nullptr;
    *t = -f.z / (s.z - f.z);
    return mObject;
  }
  int HitTestPoint(const CvVec3& w, const CvVec3& f, const CvVec3& s, double* t, bool wire) override {
    // Counted before the base scene answers, so misses count as well as hits.
    ++mPointTests;
    return CvFakeScene::HitTestPoint(w, f, s, t, wire);
  }
  CvMObject* HitTestBoundsHandles(const CvVec3&, const CvVec3&, const CvVec3&, double* t, void*) override {
    if (!mHandle) return nullptr;
    *t = mHandleT;
    return mObject;
  }
  void GetObjectWorldBounds(CvMObject*, CvBox& out) override { out = CvBox{{0, 0, 0}, {1, 0, 0}, 0}; }
  bool IsBoneObject(CvMObject*) override { return mBone; }
  bool IsBoneBound(CvMObject*) override { return mBound; }
  // Says yes for a single class, so the view's questions about the other classes are all answered
  // no.
  bool VertexHasGroupedLineOfClass(CvMObject*, CvMVertex*, int c) override { return c == mClass; }
  int CollectInRegion(const CvRegion&, void*, int* count) override {
    *count = mCollected;
    return 1;
  }
};

class ViewPick : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    view.ApplyPreset(2);  // front view: window (300, 200) looks at the origin
    v0 = std::make_unique<CvMVertex>();
    v1 = std::make_unique<CvMVertex>();
    // The line runs 0.2 along x with its middle at the origin, which is what the window centre
    // looks at.
    v0->mPos = CvVec3{-0.1, 0, 0};
    v1->mPos = CvVec3{0.1, 0, 0};
    line = std::make_unique<CvMLine>();
    line->mV0 = v0.get();
    line->mV1 = v1.get();
    // With no face on either side the line counts as a border line until a test fills both.
    line->mFaceA = nullptr;
    line->mFaceB = nullptr;
  }
  void TearDown() override {
    // The panel is a local of the test body and is gone by now; a pointer left in the globals
    // would dangle into the next test.
    gGlobals.mKeyboardWindow = nullptr;
    CvClearError();
  }
  CvViewFixture f;
  CvQView& view = f.view;
  PickScene scene;
  std::unique_ptr<CvMVertex> v0, v1;
  std::unique_ptr<CvMLine> line;
  int32_t centre = CvPackWindowPoint(300, 200);
};

class Keyboard : public CvKeyboardPanel {
 public:
  bool IsShown() const override { return true; }
};

// With mode 0 going in, the answer is 1 for a vertex, 2 for a line, 3 for a face and 0 for
// nothing. When several are hit the vertex wins over the line and the line over the face. The flag
// starts at -1, so the rows expecting 0 also prove that it is written on a miss.
TEST_F(ViewPick, ModeZeroAnswersTheKindPicked) {
  int faceToken = 0;
  struct Row {
    bool vertex, line, face;
    uint32_t vertexFlags;
    int mode, flag;
  };
  const Row rows[] = {
      {false, false, true, 0, 3, 0},
      {false, true, true, 0, 2, 0},
      {true, true, true, 0, 1, 0},
      {true, false, false, 0x100, 1, 1},
      {false, false, false, 0, 0, 0},
  };
  for (const Row& r : rows) {
    v0->mFlags = r.vertexFlags;
    scene.mVertex = r.vertex ? v0.get() : nullptr;
    scene.mLine = r.line ? line.get() : nullptr;
    scene.mFace = r.face ? reinterpret_cast<CvMFace*>(&faceToken) : nullptr;
    int mode = 0, flag = -1;
    uint8_t selected = 9;
    CvVec3 at;
    CvMObject* o = view.PickElement(&scene, centre, &mode, &selected, &at, &flag);
    EXPECT_EQ(mode, r.mode);
    EXPECT_EQ(flag, r.flag);
    EXPECT_EQ(o != nullptr, r.vertex || r.line || r.face);
  }
}

TEST_F(ViewPick, ModeSixAnswersTheLineWidth) {
  // The width is held in the flags from bit 16 up, so 2 << 16 has to come back as 2.
  line->mFlags = 2u << 16;
  scene.mLine = line.get();
  int mode = 6;
  uint8_t selected = 0;
  CvVec3 at;
  view.PickElement(&scene, centre, &mode, &selected, &at, nullptr);
  EXPECT_EQ(mode, 2);
}

TEST_F(ViewPick, OtherModesAnswerBorderLines) {
  int faceToken = 0;
  scene.mLine = line.get();
  int mode = 1;
  uint8_t selected = 0;
  CvVec3 at;
  int flag = 5;
  view.PickElement(&scene, centre, &mode, &selected, &at, &flag);
  EXPECT_EQ(mode, 2);
  // Filling both sides turns the border line into an inner one, and the same pick now answers 0
  // and clears the flag.
  line->mFaceA = reinterpret_cast<CvMFace*>(&faceToken);
  line->mFaceB = reinterpret_cast<CvMFace*>(&faceToken);
  mode = 1;
  view.PickElement(&scene, centre, &mode, &selected, &at, &flag);
  EXPECT_EQ(mode, 0);
  EXPECT_EQ(flag, 0);
}

// The middle of the line projects to (300, 200). A pick there is 0 pixels away and answers 4,
// while one at (310, 200) is 10 pixels away and answers 0.
TEST_F(ViewPick, BoneMiddleWithinFourPixels) {
  scene.mLine = line.get();
  scene.mBone = true;
  int mode = 2;
  uint8_t selected = 0;
  CvVec3 at;
  view.PickElement(&scene, centre, &mode, &selected, &at, nullptr);
  EXPECT_EQ(mode, 4);
  mode = 2;
  view.PickElement(&scene, CvPackWindowPoint(310, 200), &mode, &selected, &at, nullptr);
  EXPECT_EQ(mode, 0);
  // A bound skeleton picked in mode 2 answers the element kind instead.
  scene.mBound = true;
  mode = 2;
  view.PickElement(&scene, centre, &mode, &selected, &at, nullptr);
  EXPECT_EQ(mode, 2);
}

// With body mode 0 the colour class decides: 3 gives 1, 4 gives 2, 8 gives 3 and 0 gives 0. The
// rows with body mode 4, 5 or 7 give 10 whatever the class, even for class 0.
TEST_F(ViewPick, BodyOutlineClasses) {
  scene.mVertex = v0.get();
  struct Row {
    int colourClass, bodyMode, mode;
  };
  const Row rows[] = {{4, 0, 2}, {3, 0, 1}, {3, 5, 10}, {6, 4, 10}, {8, 0, 3}, {0, 5, 10}, {0, 0, 0}, {4, 7, 10}};
  for (const Row& r : rows) {
    scene.mClass = r.colourClass;
    scene.mBodyMode = r.bodyMode;
    int mode = 5;
    uint8_t selected = 0;
    CvVec3 at;
    view.PickElement(&scene, centre, &mode, &selected, &at, nullptr);
    EXPECT_EQ(mode, r.mode) << r.colourClass << " " << r.bodyMode;
  }
}

TEST_F(ViewPick, KeyboardSwitchesFilterOnlyWhenAllAreAsked) {
  Keyboard keys;
  keys.mLinePick = 0;
  gGlobals.mKeyboardWindow = &keys;
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* fc = nullptr;
  CvVec3 at;
  scene.mLine = line.get();
  // All three kinds are asked for here, so the switched-off line is held back from the scene and l
  // stays null although the scene has a line to offer.
  view.PickWithFilter(&scene, centre, &at, &v, &l, &fc);
  EXPECT_FALSE(scene.mAskedLine);
  EXPECT_TRUE(scene.mAskedVertex);
  EXPECT_EQ(l, nullptr);
  // Asking for the line alone ignores the switch.
  CvMObject* o = view.PickWithFilter(&scene, centre, &at, nullptr, &l, nullptr);
  EXPECT_TRUE(scene.mAskedLine);
  EXPECT_NE(o, nullptr);
  EXPECT_EQ(l, line.get());
  // The picked point moves onto the line.
  EXPECT_NEAR(at.y, 0.0, 1e-12);
  // Wireframe asks for no faces.
  view.SetDisplayMode(0);
  view.PickWithFilter(&scene, centre, &at, &v, &l, &fc);
  EXPECT_FALSE(scene.mAskedFace);
}

TEST_F(ViewPick, PickNearestReportsPositions) {
  // The ray through the window centre meets the plane at x = 0, so an answer of 0.1 must come from
  // the vertex itself and not from the ray.
  scene.mVertex = v1.get();
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* fc = nullptr;
  CvVec3 at, local;
  uint8_t selected = 7;
  ASSERT_NE(view.PickNearest(&scene, centre, &at, &local, &v, &l, &fc, &selected), nullptr);
  EXPECT_EQ(v, v1.get());
  EXPECT_DOUBLE_EQ(at.x, 0.1);
  EXPECT_DOUBLE_EQ(local.x, 0.1);
  EXPECT_EQ(selected, 0);
}

TEST_F(ViewPick, HandleBehindASurfaceIsNotPicked) {
  scene.mHandle = true;
  scene.mHitPlane = true;
  CvVec3 f0, s0;
  ASSERT_TRUE(view.ScreenToRayXY(centre, &f0, &s0));
  const double rayLength = CvPointDistance(&f0, &s0);
  // The ray parameter where z is 0, the plane on which the surface is hit.
  const double tPlane = -f0.z / (s0.z - f0.z);
  // Box diagonal 1: a surface 0.3 in front hides the handle, 0.05 does not.
  for (double inFront : {0.3, 0.05}) {
    // Dividing by the ray length turns a world distance into a ray parameter, which puts the
    // handle that far behind the surface.
    scene.mHandleT = tPlane + inFront / rayLength;
    CvVec3 at;
    CvMObject* o = view.PickObject(&scene, centre, &at, nullptr);
    EXPECT_EQ(o != nullptr, inFront < 0.1) << inFront;
  }
}

// When nothing is hit the sampling runs to its end, 4 + 4 + 8 + 24 = 40 point tests. With the
// plane hit it stops after one test and reports the first corner, x = 10.
TEST_F(ViewPick, PolygonSamplingOrder) {
  const CvVec3 square[4] = {{10, 10, 0}, {90, 10, 0}, {90, 90, 0}, {10, 90, 0}};
  int32_t packed = 0;
  EXPECT_EQ(view.PickSurfaceAlongPolygon(&scene, square, 4, 3, true, &packed), 0);
  EXPECT_EQ(scene.mPointTests, 4 + 4 + 8 + 24);
  scene.mPointTests = 0;
  scene.mHitPlane = true;
  EXPECT_EQ(view.PickSurfaceAlongPolygon(&scene, square, 4, 3, true, &packed), 1);
  EXPECT_EQ(scene.mPointTests, 1);
  EXPECT_EQ(CvPackedX(packed), 10);
}

TEST_F(ViewPick, MouseRayOnTheReferencePlane) {
  view.ApplyPreset(0);
  view.SetReferenceAxis(2);
  // Starts away from the plane, so y = 0 afterwards shows that the point was written.
  CvVec3 at{9, 9, 9};
  int answer = view.MouseRayOnAxisPlane(CvPackWindowPoint(300, 390), &scene, &at);
  EXPECT_GE(answer, 0);
  EXPECT_NEAR(at.y, 0.0, 1e-9);
}

TEST_F(ViewPick, CollectionsAndCentres) {
  int count = 0;
  EXPECT_EQ(view.CollectInWholeView(&scene, &count), 1);
  EXPECT_EQ(count, 1);
  int list = 0;
  scene.mCollected = 2;
  // The scene itself answers 1 with a count of 2, yet the view has to turn this into 0 and set the
  // error state.
  EXPECT_EQ(view.CollectInRegion(&scene, CvRegion{}, &list, &count), 0);
  EXPECT_EQ(gGlobals.mErrorState, 1);  // refused, not a failure
  CvClearError();

  view.SetTarget(CvVec3{5, 5, 5});
  CvVec3 c;
  // Kind 0 needs no list and gives the target, x = 5. Kind 1 averages the two vertices, (-0.1 +
  // 0.1) / 2 = 0. Kind 2 gives the target again although the same list is passed.
  view.CentreOfCollectedPoints(&c, 0, nullptr);
  EXPECT_DOUBLE_EQ(c.x, 5.0);
  CvArray<CvMVertex*> vertices;
  vertices.Add(v0.get());
  vertices.Add(v1.get());
  view.CentreOfCollectedPoints(&c, 1, &vertices);
  EXPECT_DOUBLE_EQ(c.x, 0.0);
  view.CentreOfCollectedPoints(&c, 2, &vertices);
  EXPECT_DOUBLE_EQ(c.x, 5.0);
}

}  // namespace view_pick_test
