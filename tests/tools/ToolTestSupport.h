// Shared pieces of the tool tests: a real scene document and a real
// off-screen view, held keys through the host, and a tool that opens its
// protected state to the tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "view/CvQView.h"

// A tool whose anchor and gauges the tests set directly; counts its resets.
class ProbeTrack : public CvQTrack {
 public:
  void Reset() override { ++mResets; }
  void SetAnchor(const CvVec3& p, double worldPerPixel) {
    mStart3D = p;
    mCur3D = p;
    mWorldPerPixel = worldPerPixel;
  }
  void SetStartPoint(int32_t p) { mStartPoint = p; }
  void SetKeep(bool on) { mKeepAfterRelease = on ? 1 : 0; }
  void SetRedrawOnRelease(bool on) { mRedrawOnRelease = on ? 1 : 0; }
  int Perpendicular() const { return mPerpendicular; }
  CvVec3 Anchor() const { return mStart3D; }
  int mResets = 0;
};

// Keys held for CvIsKeyDown, through the host's system key state.
inline std::set<short>& HeldKeys() {
  static std::set<short> keys;
  return keys;
}

class ToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvResetHost();
    HeldKeys().clear();
    CvGetHost().systemKeyDown = [](short k) { return HeldKeys().count(k) != 0; };
    gGlobals.mPrefs = nullptr;
    gGlobals.mRightDrag = 0;
    gSnapOn = false;
    CvSetGridSnapQuery([] { return gSnapOn; });
    doc = std::make_unique<CvMDocObj>();
    ASSERT_EQ(gGlobals.mErrorState, 0);
    view = std::make_unique<CvQView>(nullptr, CvRect{0, 0, 400, 300}, 0);
    view->SetViewRect(CvRect{0, 0, 400, 300});
    view->SetFitPending(false);
    view->SetTarget(CvVec3{0, 0, 0});
    view->SetAngles(0.7, -0.4, 0.0);
    view->SetDistance(20.0);
  }
  void TearDown() override {
    view.reset();
    doc.reset();
    CvMClipboard::Get().Clear();
    CvSetGridSnapQuery(nullptr);
    HeldKeys().clear();
    gGlobals.mRightDrag = 0;
    CvClearError();
    CvResetHost();
  }

  // The packed screen point of a world point.
  int32_t Screen(const CvVec3& p) {
    int32_t packed = 0;
    view->ProjectPoint2D(p, &packed);
    return packed;
  }
  static int32_t Offset(int32_t p, int dx, int dy) {
    return CvPackWindowPoint(CvPackedX(p) + dx, CvPackedY(p) + dy);
  }

  static inline bool gSnapOn = false;
  std::unique_ptr<CvMDocObj> doc;
  std::unique_ptr<CvQView> view;
};
