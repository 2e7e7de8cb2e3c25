// Shared pieces of the view tests: a renderer that keeps the numbers the
// view hands it, and a small scene that answers the view's questions.
#pragma once

#include <vector>

#include "core/CvGlobals.h"
#include "view/CvQView.h"
#include "support/CvRecordingImp.h"

// The recording renderer, also keeping the last projection, lights and
// light model as numbers.
class CvViewTestImp : public CvRecordingImp {
 public:
  // Holds the last six arguments in call order: left, right, bottom, top, near, far. The zeros
  // alone can't tell an unused renderer from one given zeros, so tests check the call counters
  // too.
  double mFrustum[6] = {0, 0, 0, 0, 0, 0};
  double mOrtho[6] = {0, 0, 0, 0, 0, 0};
  int mFrustumCalls = 0;
  int mOrthoCalls = 0;
  float mAmbient[4] = {0, 0, 0, 0};
  // The first index is the light number. There are two rows and SetLight does not check its index,
  // so only lights 0 and 1 may be set through this renderer.
  float mDiffuse[2][4] = {};
  float mSpecular[2][4] = {};
  float mPosition[2][4] = {};
  // Stays at -1 until SetCullMode is first called, so a test can tell "never set" from mode 0.
  int mCull = -1;

  // Stores the numbers first and then forwards to the base, so the call still gets its line in
  // mCalls. An override that did not forward would vanish from the log.
  void Frustum(double l, double r, double b, double t, double n, double f) override {
    const double v[6] = {l, r, b, t, n, f};
    for (int i = 0; i < 6; ++i) mFrustum[i] = v[i];
    ++mFrustumCalls;
    CvRecordingImp::Frustum(l, r, b, t, n, f);
  }
  void Ortho(double l, double r, double b, double t, double n, double f) override {
    const double v[6] = {l, r, b, t, n, f};
    for (int i = 0; i < 6; ++i) mOrtho[i] = v[i];
    ++mOrthoCalls;
    CvRecordingImp::Ortho(l, r, b, t, n, f);
  }
  // Only the ambient colour is kept as numbers; the other two arguments can be checked through the
  // logged line alone.
  void SetLightModel(const float a[4], float local, float two) override {
    for (int i = 0; i < 4; ++i) mAmbient[i] = a[i];
    CvRecordingImp::SetLightModel(a, local, two);
  }
  // Reads four floats from each of d, s and p, so these must not be null here, although the base
  // would log a null as text. The a and spot arrays are just passed on to the log.
  void SetLight(int light, const float* a, const float* d, const float* s, const float* p,
                const float* spot) override {
    for (int i = 0; i < 4; ++i) {
      mDiffuse[light][i] = d[i];
      mSpecular[light][i] = s[i];
      mPosition[light][i] = p[i];
    }
    CvRecordingImp::SetLight(light, a, d, s, p, spot);
  }
  void SetCullMode(int mode) override {
    mCull = mode;
    CvRecordingImp::SetCullMode(mode);
  }
};

// Reaches the view's private state where a test needs to set it up.
class CvQViewTestAccess {
 public:
  static bool ComputeTiling(CvQView& v, const CvRect& r, bool force) { return v.ComputeTiling(r, force); }
  static void SetTileLimits(CvQView& v, int x, int y) {
    v.mTileLimitX = x;
    v.mTileLimitY = y;
  }
  // All three are plain ints, so a swapped pair compiles silently: the order is newest, oldest,
  // current.
  static void SetHistoryIndices(CvQView& v, int newest, int oldest, int current) {
    v.mHistoryNewest = newest;
    v.mHistoryOldest = oldest;
    v.mHistoryCurrent = current;
  }
  static bool PictureDestination(CvQView& v, const CvRect& r, CvRect* d) { return v.PictureDestination(r, d); }
  // Places handle h at z = 0 and marks the handles as drawn in the same step. The index is not
  // checked.
  static void SetHandle(CvQView& v, int h, double x, double y) {
    v.mHandlePos[h] = CvVec3{x, y, 0};
    v.mHandlesDrawn = 1;
  }
};

// A view on the test renderer with a 600 × 400 viewport.
struct CvViewFixture {
  // Must stay declared before view: members are initialised in declaration order, and the
  // initialiser of view passes this pointer on.
  CvViewTestImp* imp = new CvViewTestImp();
  CvQView view{nullptr, CvRect{0, 0, 600, 400}, imp};
  // Writes the viewport size straight into the fields, which adds no Viewport line to the log. It
  // comes before SetViewRect so that a GetViewport call already answers 600 × 400.
  CvViewFixture() {
    imp->mViewport[2] = 600;
    imp->mViewport[3] = 400;
    view.SetViewRect(CvRect{0, 0, 600, 400});
  }
};

// A scene of fixed answers for the view.
class CvFakeScene : public CvViewScene {
 public:
  CvBox mBox{{-1, -1, -1}, {1, 1, 1}, 0};
  CvBox mGridBox{{-5, 0, -5}, {5, 0, 5}, 0};
  CvViewGridSettings mGrid{0, 10.0, 10, 1, {0, 0, 0}, {0.2, 0.4, 0.6}};
  CvObjectView* mProjectionView = nullptr;
  int mBodyMode = 0;
  int mRenders = 0;
  int mProjections = 0;
  // Sticky: once SetPickCurrent has been called with true it stays true, so a test can still see
  // it after picking is switched off again.
  bool mPickCurrentSeen = false;
  bool mMerged = false;
  std::vector<CvOverlaySegment> mEmit;
  CvVec3 mObjectsCentre{1, 2, 3};
  CvVec3 mVerticesCentre{4, 5, 6};
  bool mHasSelected = false;
  int mFrameKind = -1;
  CvVec3 mFrameNormal{0, 0, 1};
  // A plane hit: the ray meets z = mHitZ (answers 0 when it misses).
  bool mHitPlane = false;
  double mHitZ = 0.0;
  // Called from Render with the view, to draw through its renderer.
  void (*mDraw)(CvObjectView* view) = nullptr;

  // The counter rises even when mDraw is null. The hook is a plain function pointer, so a lambda
  // with captures can't be stored in it.
  void Render(CvObjectView* view, const CvDrawContext&) override {
    ++mRenders;
    if (mDraw != nullptr) mDraw(view);
  }
  void GetBoundingBox(CvBox& out) override { out = mBox; }
  CvObjectView* GetProjectionView() override { return mProjectionView; }
  void SetProjectionView(CvObjectView* view) override { mProjectionView = view; }
  int IsBodyMode() override { return mBodyMode; }
  void RefreshDisplayCaches(bool, bool, bool) override {}
  void GetGridSettings(CvViewGridSettings& out) override { out = mGrid; }
  bool GetGridBox(CvBox& out) override {
    out = mGridBox;
    return true;
  }
  // Appends to the list and leaves what it already holds in place.
  void EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix&, CvObjectView*) override {
    for (const CvOverlaySegment& s : mEmit) list.Add(s);
  }
  bool HasMangaMergedMesh() override { return mMerged; }
  bool HasSelectedObject() override { return mHasSelected; }
  void GetSelectedObjectsCentre(CvVec3& out) override { out = mObjectsCentre; }
  void GetSelectedVerticesCentre(CvVec3& out) override { out = mVerticesCentre; }
  void GetSelectionFrame(int& kind, CvVec3& normal) override {
    kind = mFrameKind;
    normal = mFrameNormal;
  }
  // Halves the grid size for x and z and keeps y at 0, so a size of 10 gives (5, 0, 5).
  void GetGridHalfSize(CvVec3& out) override { out = CvVec3{mGrid.mSize / 2, 0, mGrid.mSize / 2}; }
  int ProjectToScreen(const CvMatrix&, bool) override {
    ++mProjections;
    return 0;
  }
  void SetPickCurrent(bool on) override { mPickCurrentSeen = mPickCurrentSeen || on; }
  // The first point is ignored: the answer depends only on the ray from f to s and on the plane
  // settings. HitTestRect shares the same helper, so the extent of the rectangle has no effect
  // either.
  int HitTestPoint(const CvVec3&, const CvVec3& f, const CvVec3& s, double* t, bool) override {
    return HitPlane(f, s, t);
  }
  int HitTestRect(const CvVec3&, const CvVec3&, const CvVec3& f, const CvVec3& s, double* t, int) override {
    return HitPlane(f, s, t);
  }

 private:
  // Finds where the line through f and s meets z = mHitZ, with 0 at f and 1 at s. With f.z = 10,
  // s.z = 0 and mHitZ = 2.5 it gives (2.5 - 10) / (0 - 10) = 0.75.
  int HitPlane(const CvVec3& f, const CvVec3& s, double* t) {
    // A ray with equal z at both ends runs parallel to the plane and would divide by zero, so it
    // counts as a miss. On a miss *t is left untouched. The result is not limited to 0..1, so a
    // plane behind f still counts as a hit, with a negative t.
    if (!mHitPlane || s.z == f.z) return 0;
    *t = (mHitZ - f.z) / (s.z - f.z);
    return 1;
  }
};
