/*
 * Checks the grid object from its settings to the lines it draws. Rebuild turns type, size and
 * divisions into paired start and end lists for the half x <= 0, and drawing goes over them twice,
 * once mirrored, so expected draw counts follow from the list counts. Drawing is observed as text
 * calls in a recording backend, which is cleared after the view is set up and before the grid is
 * drawn. The last test writes a grid as an object record and reads it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <unistd.h>
#include <string>

#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "core/CvMObjectRec.h"
#include "core/CvQFile.h"
#include "core/CvPrefs.h"
#include "tests/view/CvQViewTestSupport.h"

namespace grid_obj_test {

// The error state and the array allocation hook are global, so both are put back even when a test
// stops early; a hook left in place would make vector arrays in later tests fail.
class GridTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override {
    CvArray<CvVec3>::sAllocHook = nullptr;
    CvClearError();
  }
};

// Looks for the line a to b, in that direction and with exact comparison. Start and end share an
// index, so both lists must be equally long.
bool Has(const CvArray<CvVec3>& starts, const CvArray<CvVec3>& ends, CvVec3 a, CvVec3 b) {
  for (int i = 0; i < starts.mCount; ++i) {
    const CvVec3& s = starts.mItems[i];
    const CvVec3& e = ends.mItems[i];
    if (s.x == a.x && s.y == a.y && s.z == a.z && e.x == b.x && e.y == b.y && e.z == b.z) return true;
  }
  return false;
}

TEST_F(GridTest, ConstructionDefaults) {
  CvMGridObj g;
  EXPECT_EQ(g.GetKind(), kCvObjGrid);
  EXPECT_EQ(g.GetUndoState(), kCvObjClean);
  EXPECT_FALSE(g.IsSymmetric());
  int type = -1, divisions = 0, snap = 0;
  double size = 0;
  CvVec3 grid{}, plane{};
  g.GetSettings(&type, &size, &divisions, &snap, &grid, &plane);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(size, 100.0);
  EXPECT_EQ(divisions, 10);
  EXPECT_EQ(snap, 5);
  EXPECT_EQ(grid.y, 0.7);
  EXPECT_EQ(plane.x, 0.7);
  EXPECT_EQ(plane.z, 0.7);
  // A grid cannot be selected: the call is accepted but has no effect.
  g.SetSelected(true);
  EXPECT_FALSE(g.IsSelected());
  g.SetSymmetric(true);
  EXPECT_TRUE(g.IsSymmetric());
}

// Line counts of every list after Rebuild.
TEST_F(GridTest, RebuildCounts) {
  struct Case {
    int type, divisions;
    int ordinary, wall, centre0, centre1, centre2;
  };
  // Type 2 adds up as floor 15, back wall 15 and 5 cube edges = 35; its side wall has 10 steps
  // besides the centre, 2 lines each = 20. With 3 divisions it is 6 + 6 + 5 = 17 and 4 * 2 = 8.
  // One division leaves 2 lines along x and 1 on the left.
  const Case cases[] = {
      // 10 divisions: 11 lines along x (one in the centre list) and 6 along z
      // on the left half (t = -50 .. 0, the last in the centre list).
      {1, 10, 15, 0, 2, 0, 0},
      {0, 10, 20, 0, 2, 0, 0},  // plus the cube's 5 edges
      // Back wall: 10 + 5 more; side wall: 2 per step but the centre.
      {2, 10, 35, 20, 2, 2, 2},
      // Odd: no centre lines; 4 along x, 2 on the left (t = -50, -16.7).
      {1, 3, 6, 0, 0, 0, 0},
      {2, 3, 17, 8, 0, 0, 0},
      {1, 1, 3, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    CvMGridObj g;
    g.Rebuild(c.type, 100.0, c.divisions, 5, {0.4, 0.7, 0.4}, {0.7, 0.2, 0.7});
    SCOPED_TRACE("type " + std::to_string(c.type) + " divisions " + std::to_string(c.divisions));
    EXPECT_EQ(g.mLineStart.mCount, c.ordinary);
    EXPECT_EQ(g.mLineEnd.mCount, c.ordinary);
    EXPECT_EQ(g.mWallStart.mCount, c.wall);
    EXPECT_EQ(g.mWallEnd.mCount, c.wall);
    EXPECT_EQ(g.mCentreStart[0].mCount, c.centre0);
    EXPECT_EQ(g.mCentreStart[1].mCount, c.centre1);
    EXPECT_EQ(g.mCentreStart[2].mCount, c.centre2);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(g.mCentreEnd[k].mCount, g.mCentreStart[k].mCount);
    // Only the half x <= 0 is stored.
    for (const CvVec3& p : g.mLineStart) EXPECT_LE(p.x, 0.0);
    // The other half comes from the mirrored pass at drawing time; a point with x > 0 here would
    // be drawn on both sides.
    for (const CvVec3& p : g.mLineEnd) EXPECT_LE(p.x, 0.0);
  }
}

TEST_F(GridTest, RebuildPlaneBoundsAndLines) {
  CvMGridObj g;
  g.Rebuild(1, 100.0, 10, 4, {0.1, 0.2, 0.3}, {0.4, 0.5, 0.6});
  // The box covers the full width from -50 to 50 although just the left half is stored. Its height
  // for type 1 is 25, a quarter of the size, while type 2 reaches the full size.
  CvBox b;
  g.GetBoundingBox(b);
  EXPECT_EQ(b.mEmpty, 0);
  EXPECT_EQ(b.mMin.x, -50.0);
  EXPECT_EQ(b.mMin.y, 0.0);
  EXPECT_EQ(b.mMin.z, -50.0);
  EXPECT_EQ(b.mMax.x, 50.0);
  EXPECT_EQ(b.mMax.y, 25.0);
  EXPECT_EQ(b.mMax.z, 50.0);
  // The centre lines, and an ordinary floor line in each direction.
  EXPECT_TRUE(Has(g.mCentreStart[0], g.mCentreEnd[0], {-50, 0, 0}, {0, 0, 0}));
  EXPECT_TRUE(Has(g.mCentreStart[0], g.mCentreEnd[0], {0, 0, -50}, {0, 0, 50}));
  EXPECT_TRUE(Has(g.mLineStart, g.mLineEnd, {-50, 0, 40}, {0, 0, 40}));
  EXPECT_TRUE(Has(g.mLineStart, g.mLineEnd, {-40, 0, -50}, {-40, 0, 50}));
  int type, divisions, snap;
  double size;
  CvVec3 grid, plane;
  g.GetSettings(&type, &size, &divisions, &snap, &grid, &plane);
  EXPECT_EQ(type, 1);
  EXPECT_EQ(size, 100.0);
  EXPECT_EQ(divisions, 10);
  EXPECT_EQ(snap, 4);
  EXPECT_EQ(grid.z, 0.3);
  EXPECT_EQ(plane.x, 0.4);
}

TEST_F(GridTest, RebuildWallBoxLines) {
  CvMGridObj g;
  // Half size h = 10 and a step of 10 put the lines at -10, 0 and 10, few enough to name them one
  // by one.
  g.Rebuild(2, 20.0, 2, 5, {0.4, 0.7, 0.4}, {0.7, 0.2, 0.7});
  EXPECT_EQ(g.mExtents.mMax.y, 20.0);
  // Back wall at z = +h, side wall at x = -h, the cube's top edge.
  EXPECT_TRUE(Has(g.mLineStart, g.mLineEnd, {-10, 20, 10}, {0, 20, 10}));
  EXPECT_TRUE(Has(g.mLineStart, g.mLineEnd, {-10, 0, 10}, {-10, 20, 10}));
  EXPECT_TRUE(Has(g.mCentreStart[1], g.mCentreEnd[1], {-10, 10, 10}, {0, 10, 10}));
  EXPECT_TRUE(Has(g.mWallStart, g.mWallEnd, {-10, 0, -10}, {-10, 20, -10}));
  EXPECT_TRUE(Has(g.mWallStart, g.mWallEnd, {-10, 20, -10}, {-10, 20, 10}));
  EXPECT_TRUE(Has(g.mCentreStart[2], g.mCentreEnd[2], {-10, 0, 0}, {-10, 20, 0}));
  // This edge is stored twice, here as a cube edge and above as the topmost line of the side wall,
  // and the expected counts include both.
  EXPECT_TRUE(Has(g.mLineStart, g.mLineEnd, {-10, 20, -10}, {-10, 20, 10}));
}

TEST_F(GridTest, RebuildReplacesTheListsAndRefusesZeroDivisions) {
  CvMGridObj g;
  g.Rebuild(2, 100.0, 10, 5, {0.4, 0.7, 0.4}, {0.7, 0.2, 0.7});
  // Zero divisions and a zero snap divisor both become 1 without raising an error, so the step is
  // never size / 0. The type 2 lines of the first call must be gone: 3 lines remain and no wall.
  g.Rebuild(1, 10.0, 0, 0, {0.4, 0.7, 0.4}, {0.7, 0.2, 0.7});
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(g.mDivisions, 1);
  EXPECT_EQ(g.mSnapDivisor, 1);
  EXPECT_EQ(g.mLineStart.mCount, 3);
  EXPECT_EQ(g.mWallStart.mCount, 0);
  for (const CvVec3& p : g.mLineStart) {
    EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
  }
}

TEST_F(GridTest, RebuildOutOfMemory) {
  // The grid is built before the hook is set, so the failed allocation belongs to Rebuild.
  CvMGridObj g;
  CvArray<CvVec3>::sAllocHook = [](size_t) -> void* { return nullptr; };
  g.Rebuild(0, 100.0, 10, 5, {0.4, 0.7, 0.4}, {0.7, 0.2, 0.7});
  // Removed before the checks so that nothing after Rebuild runs into the failing allocator.
  CvArray<CvVec3>::sAllocHook = nullptr;
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  EXPECT_EQ(g.mLineStart.mCount, 0);
}

TEST_F(GridTest, DrawTwoPassesMirroredAndGreyed) {
  CvViewFixture f;
  CvMGridObj g;
  g.Rebuild(1, 100.0, 10, 5, {0.25, 0.5, 0.75}, {0.7, 0.2, 0.7});
  g.SetSymmetric(true);
  // In this mode no reference cross is drawn, so the count below is just 2 * 17 lines.
  f.view.SetReferenceMode(kCvRefScreenPlane);
  f.imp->Clear();
  g.DrawDispatch(&f.view, CvDrawContext{});
  const auto& calls = f.imp->mCalls;
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls[0], "SetRenderMode(5)");
  // 15 ordinary and 2 centre lines in each pass.
  EXPECT_EQ(CvRecordingImp::CountStarting(calls, "DrawLine("), 34);
  EXPECT_EQ(CvRecordingImp::CountStarting(calls, "SetColor("), 2);
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetColor(0.6 0.6 0.6)"), calls.end());
  EXPECT_NE(std::find(calls.begin(), calls.end(), "SetColor(0.25 0.5 0.75)"), calls.end());
  // The mirrored pass comes first.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "DrawLine(50,0,-50 -0,0,-50)"), calls.end());
  // Mirroring negates x, so the end at 0 is recorded as -0 in the other pass; the calls are
  // compared as text, where the two differ.
  EXPECT_NE(std::find(calls.begin(), calls.end(), "DrawLine(-50,0,-50 0,0,-50)"), calls.end());
  // Not symmetric: both passes in the grid colour.
  g.SetSymmetric(false);
  f.imp->Clear();
  g.DrawDispatch(&f.view, CvDrawContext{});
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "SetColor(0.25 0.5 0.75)"), 2);
}

TEST_F(GridTest, DrawSideWallOnMirroredPassOnly) {
  CvViewFixture f;
  CvMGridObj g;
  // The side wall is stored at x = -50, so drawing it in the mirrored pass alone places it at x =
  // 50.
  g.Rebuild(2, 100.0, 10, 5, {0.4, 0.7, 0.4}, {0.7, 0.2, 0.7});
  f.view.SetReferenceMode(kCvRefScreenPlane);
  f.imp->Clear();
  g.DrawDispatch(&f.view, CvDrawContext{});
  // Ordinary 35 x 2, wall 20 once, floor and back centre 2 + 2 twice, side
  // centre 2 once.
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawLine("), 70 + 20 + 8 + 2);
}

TEST_F(GridTest, ReferencePlaneHidesItsCentreLinesAndDrawsTheCross) {
  struct Case {
    int axis;
    int lines;
    const char* crossLine;
  };
  // Type 2, 10 divisions: 35 x 2 ordinary, 20 wall, centre lines 2 + 2
  // per pass and 2 side ones, less the hidden plane's, plus the cross.
  const Case cases[] = {
      {1, 70 + 20 + 8 + 0 + 2, "DrawLine(50,0,0 50,100,0)"},
      {2, 70 + 20 + 4 + 2 + 2, "DrawLine(-50,0,0 50,0,0)"},
      {3, 70 + 20 + 4 + 2 + 2, "DrawLine(-50,50,50 50,50,50)"},
  };
  for (const Case& c : cases) {
    CvViewFixture f;
    CvMGridObj g;
    g.Rebuild(2, 100.0, 10, 5, {0.4, 0.7, 0.4}, {0.5, 0.25, 0.125});
    f.view.SetReferenceMode(kCvRefAxisPlane);
    f.view.SetReferenceAxis(c.axis);
    f.imp->Clear();
    g.DrawDispatch(&f.view, CvDrawContext{});
    SCOPED_TRACE(c.axis);
    EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawLine("), c.lines);
    // The cross comes last, after both passes: its colour, then two lines across the full width.
    // That makes the colour the third call from the end.
    EXPECT_EQ(f.imp->mCalls[f.imp->mCalls.size() - 3], "SetColor(0.5 0.25 0.125)");
    EXPECT_EQ(f.imp->mCalls[f.imp->mCalls.size() - 2], c.crossLine);
  }
}

TEST_F(GridTest, OddDivisionsStillDrawTheCross) {
  CvViewFixture f;
  CvMGridObj g;
  g.Rebuild(1, 100.0, 3, 5, {0.4, 0.7, 0.4}, {0.5, 0.25, 0.125});
  f.view.SetReferenceMode(kCvRefAxisPlane);
  f.view.SetReferenceAxis(2);
  f.imp->Clear();
  g.DrawDispatch(&f.view, CvDrawContext{});
  // Three divisions store no centre lines, so nothing is hidden and the cross adds 2 to the 6
  // lines per pass; it does not depend on the centre lists.
  EXPECT_EQ(CvRecordingImp::CountStarting(f.imp->mCalls, "DrawLine("), 6 * 2 + 2);
  EXPECT_EQ(f.imp->mCalls.back(), "DrawLine(0,0,-50 0,0,50)");
}

TEST_F(GridTest, HiddenGridOrSymmetricDisplayDrawsNothing) {
  CvViewFixture f;
  CvMGridObj g;
  f.view.SetGridVisible(false);
  f.imp->Clear();
  g.DrawDispatch(&f.view, CvDrawContext{});
  EXPECT_TRUE(f.imp->mCalls.empty());

  f.view.SetGridVisible(true);
  CvPrefs prefs;
  prefs.mIsSymm = 1;
  // The global points at a local object until it is restored, so the saved pointer has to go back
  // before prefs leaves scope.
  CvPrefs* saved = gGlobals.mPrefs;
  gGlobals.mPrefs = &prefs;
  g.DrawDispatch(&f.view, CvDrawContext{});
  gGlobals.mPrefs = saved;
  EXPECT_TRUE(f.imp->mCalls.empty());
}

// Written as a bare object record of kind 3, read back as a grid.
TEST_F(GridTest, RecordReadsBackAsAGrid) {
  CvMGridObj g;
  g.mTransform.m[13] = 2.5;
  g.mLayer = 3;
  // The process id in the name keeps test runs that go on side by side from sharing a file.
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("grid_record_" + std::to_string(getpid()) + ".bin");
  {
    CvQFile out(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    CvMObjectWrite(out, g);
    out.CloseFile();
  }
  // Two 4-byte values and the 16 doubles of the transform, 136 bytes in all; that leaves no room
  // for the grid's own settings.
  EXPECT_EQ(std::filesystem::file_size(path), 4u + 4u + 16u * 8u);
  CvQFile in(path, CvQFile::kModeRead);
  std::unique_ptr<CvMObject> back(CvMObjectCreateFromStream(in));
  in.CloseFile();
  // Removed before the assertion below, which would leave the test early and the file behind.
  std::filesystem::remove(path);
  auto* grid = dynamic_cast<CvMGridObj*>(back.get());
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->GetKind(), kCvObjGrid);
  EXPECT_EQ(grid->mTransform.m[13], 2.5);
  EXPECT_EQ(grid->GetLayer(), 3);
  // The 20 lines are those of a default grid, type 0 with 10 divisions: they are built anew, not
  // read from the record.
  EXPECT_EQ(grid->mLineStart.mCount, 20);
}

}  // namespace grid_obj_test
