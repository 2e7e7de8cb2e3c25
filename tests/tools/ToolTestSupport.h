// Shared pieces of the tool tests: a real scene document and a real
// off-screen view, held keys through the host, and a tool that opens its
// protected state to the tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMGridObj.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tests/mesh/GridTestUtil.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackSelect.h"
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

  // One drag: the press at `from`, a move to each offset from it, and the
  // release where the last move went.
  void Drag(CvQTrack* tool, int32_t from, std::initializer_list<std::pair<int, int>> steps) {
    tool->OnButtonDown(from, 1, view.get(), doc.get());
    int32_t last = from;
    for (auto [dx, dy] : steps) {
      last = Offset(from, dx, dy);
      tool->OnMouseMove(last, 1);
    }
    tool->OnButtonUp(last, 2);
  }
  void Hold(short key) { HeldKeys().insert(key); }
  void Release(short key) { HeldKeys().erase(key); }
  int ViewportWidth() {
    CvRect r;
    view->GetViewportRect(&r);
    return r.Width();
  }

  static inline bool gSnapOn = false;
  std::unique_ptr<CvMDocObj> doc;
  std::unique_ptr<CvQView> view;
};

// 8 x 8 unit quads in the plane z = 0 from (0, 0) to (8, 8), each quad two
// triangles over a hidden diagonal, seen from the front with the axis
// reference plane.
class GridToolTest : public ToolTest {
 protected:
  void PlaceGrid() {
    auto grid = BuildGridMesh(8, 8, 0.0, &v);
    mesh = grid.get();
    ASSERT_TRUE(doc->AddChild(grid.release()));
    view->SetTarget(CvVec3{4, 4, 0});
    view->SetAngles(0.0, 0.0, 0.0);
    view->SetReferenceMode(kCvRefAxisPlane);
    view->SetReferenceAxis(3);
  }
  CvMVertex* At(int i, int j) { return v[j * 9 + i]; }
  int32_t ScreenOf(double x, double y) { return Screen(CvVec3{x, y, 0}); }
  void ExpectGridRestored() {
    for (int j = 0; j <= 8; ++j) {
      for (int i = 0; i <= 8; ++i) {
        EXPECT_NEAR(At(i, j)->mPos.x, i, 1e-12);
        EXPECT_NEAR(At(i, j)->mPos.y, j, 1e-12);
        EXPECT_NEAR(At(i, j)->mPos.z, 0.0, 1e-12);
      }
    }
  }

  // The vertices of the square block lo..hi (in both i and j) scaled by
  // `factor` about the grid point (centre, centre).
  void ExpectBlockScaled(int lo, int hi, int centre, double factor) {
    for (int j = lo; j <= hi; ++j) {
      for (int i = lo; i <= hi; ++i) {
        EXPECT_NEAR(At(i, j)->mPos.x, centre + factor * (i - centre), 1e-9);
        EXPECT_NEAR(At(i, j)->mPos.y, centre + factor * (j - centre), 1e-9);
      }
    }
  }

  CvMMeshObj* mesh = nullptr;
  std::vector<CvMVertex*> v;
};

// Two 2-unit cubes side by side (centres x -1 and 2) on a grid of 10 with 10
// divisions, seen from the front in an orthographic view at scale 0.1 with
// the axis reference plane.
class TwoCubeToolTest : public ToolTest {
 protected:
  // `keepSelected` false deselects the new cubes before the undo point.
  void PlaceTwoCubes(bool keepSelected) {
    doc->GetGridObject()->Rebuild(0, 10.0, 10, 5, CvVec3{0, 0, 0}, CvVec3{0, 0, 0});
    view->SetProjectionKind(kCvProjOrthographic, false);
    view->SetAngles(0.0, 0.0, 0.0);
    view->SetTarget(CvVec3{0, 0, 0});
    view->SetScale(0.1);
    view->SetReferenceMode(kCvRefAxisPlane);
    view->SetReferenceAxis(3);
    left = doc->CreatePrimitiveAt(CvVec3{-1, 0, 0.5}, kCvShapeCube, 2, 12, nullptr, false);
    right = doc->CreatePrimitiveAt(CvVec3{2, 0, 0.5}, kCvShapeCube, 2, 12, nullptr, false);
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    if (!keepSelected) doc->SetAllObjectsSelected(false);
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
  }
  // The middle of the object's world bounds.
  CvVec3 Centre(CvMObject* o) {
    CvBox b;
    b.mEmpty = 1;
    o->GetWorldBounds(b);
    return CvVec3{(b.mMin.x + b.mMax.x) / 2, (b.mMin.y + b.mMax.y) / 2, (b.mMin.z + b.mMax.z) / 2};
  }

  CvMMeshObj* left = nullptr;
  CvMMeshObj* right = nullptr;
};
