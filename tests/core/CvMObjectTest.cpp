#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>

#include "MatrixTestUtil.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObject.h"
#include "core/CvPrefs.h"
#include "scene/CvMSceneServices.h"
#include "support/GeomValues.h"
#include "tests/view/CvQViewTestSupport.h"

namespace object_test {

// A base object with a fixed local box, as the subclasses that cache one.
class BoxObject : public CvMObject {
 public:
  explicit BoxObject(const CvBox& box) : mBox(box) {}
  void GetBoundingBox(CvBox& out) override { out = mBox; }
  CvBox mBox;
};

using testsupport::MakeBox;

class ObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
  }
  void TearDown() override {
    CvClearError();
    CvResetHost();
    gCvCurrentLayer = 0;
  }
};

// ---------------------------------------------------------------------------
// ProjectPoint

TEST_F(ObjectTest, ProjectPointPerspectiveDividesByW) {
  CvMatrix m = Identity();
  m.m[11] = 1.0;  // w' = z
  m.m[15] = 0.0;
  CvVec3 r;
  ProjectPoint(m, {4.0, 6.0, 2.0}, r);
  EXPECT_DOUBLE_EQ(r.x, 2.0);
  EXPECT_DOUBLE_EQ(r.y, 3.0);
  EXPECT_DOUBLE_EQ(r.z, 2.0);
}

TEST_F(ObjectTest, ProjectPointBehindOrAtEyeHasNegativeDepth) {
  CvMatrix m = Identity();
  m.m[11] = 1.0;
  m.m[15] = 0.0;
  for (double z : {0.0, -1.0}) {
    CvVec3 r;
    ProjectPoint(m, {1.0, 1.0, z}, r);
    EXPECT_EQ(r.z, -1.0) << z;
  }
}

TEST_F(ObjectTest, ProjectPointOrthographicFoldsDepth) {
  CvMatrix m = Identity();
  m.mFlag = 1;
  struct Case {
    double z;
    double depth;
  };
  for (const Case& c : {Case{-3.0, 1.0 / 3.0}, Case{0.0, 2.0}, Case{-1.0, 1.0}, Case{5.0, 7.0}}) {
    CvVec3 r;
    ProjectPoint(m, {3.0, -4.0, c.z}, r);
    EXPECT_DOUBLE_EQ(r.x, 3.0);
    EXPECT_DOUBLE_EQ(r.y, -4.0);
    EXPECT_NEAR(r.z, c.depth, 1e-15) << c.z;
  }
}

// ---------------------------------------------------------------------------
// Construction, transform and undo copy

TEST_F(ObjectTest, ConstructionDefaults) {
  gCvCurrentLayer = 7;
  CvMObject o;
  EXPECT_EQ(o.GetKind(), kCvObjBase);
  EXPECT_EQ(o.GetUndoState(), kCvObjCreated);
  EXPECT_EQ(o.GetLayer(), 7);
  EXPECT_EQ(o.mSavedLayer, 7);
  EXPECT_TRUE(o.mInverseDirty && o.mBoundsDirty && o.mChanged && o.mDisplayDirty);
  EXPECT_FALSE(o.IsSelected());
  EXPECT_EQ(o.mTexMapping.mFeather, 4);
  EXPECT_EQ(o.mTexMapping.mShadowOpacity, 0.5);
  EXPECT_EQ(o.mTexMapping.mSpare, 0.1);
  EXPECT_TRUE(CvMatrixEqual(&o.mTransform, &(const CvMatrix&)Identity()));
}

TEST_F(ObjectTest, ANewObjectOverUsedMemoryCountsItsTransformAsSaved) {
  // The object is built over bytes that are no identity matrix, as reused
  // memory would be: the saved transform is the new transform, so the undo
  // of a commit sees nothing moved.
  alignas(CvMObject) unsigned char store[sizeof(CvMObject)];
  std::fill(std::begin(store), std::end(store), static_cast<unsigned char>(0x41));
  CvMObject* o = new (store) CvMObject();
  EXPECT_TRUE(o->IsTransformUnchanged());
  EXPECT_TRUE(CvMatrixEqual(&o->mSavedTransform, &(const CvMatrix&)Identity()));
  EXPECT_TRUE(CvMatrixEqual(&o->mInverseTransform, &(const CvMatrix&)Identity()));
  o->~CvMObject();
}

TEST_F(ObjectTest, SetTransformForcesLastColumn) {
  CvMObject o;
  CvMatrix m = Translation(1, 2, 3);
  m.m[3] = 1;
  m.m[7] = 2;
  m.m[11] = 3;
  m.m[15] = 4;
  o.SetTransform(m);
  EXPECT_EQ(o.mTransform.m[3], 0.0);
  EXPECT_EQ(o.mTransform.m[7], 0.0);
  EXPECT_EQ(o.mTransform.m[11], 0.0);
  EXPECT_EQ(o.mTransform.m[15], 1.0);
  EXPECT_EQ(o.mTransform.m[12], 1.0);
  EXPECT_TRUE(o.mInverseDirty);

  o.mTransform.m[15] = 7.0;
  CvMatrix out;
  o.GetTransform(out);
  EXPECT_EQ(out.m[15], 1.0);
  EXPECT_EQ(o.mTransform.m[15], 1.0);
}

TEST_F(ObjectTest, InverseIsCachedUntilTransformChanges) {
  CvMObject o;
  o.SetTransform(Translation(1, 2, 3));
  CvMatrix inv;
  o.GetInverseTransform(inv);
  EXPECT_FALSE(o.mInverseDirty);
  EXPECT_NEAR(inv.m[12], -1.0, 1e-12);
  o.mTransform.m[12] = 5.0;  // not through SetTransform: the cache holds
  o.GetInverseTransform(inv);
  EXPECT_NEAR(inv.m[12], -1.0, 1e-12);
  o.SetTransform(Translation(5, 0, 0));
  o.GetInverseTransform(inv);
  EXPECT_NEAR(inv.m[12], -5.0, 1e-12);
}

TEST_F(ObjectTest, SaveForUndoKeepsFirstCopyAndSwapIsItsOwnInverse) {
  CvMObject o;
  o.SetUndoState(kCvObjClean);
  o.SetTransform(Translation(1, 0, 0));
  o.mLayer = 3;
  o.mObjectFlags = 1;
  o.SaveForUndo();
  EXPECT_EQ(o.GetUndoState(), kCvObjTransformSaved);
  o.SetTransform(Translation(2, 0, 0));
  o.SaveForUndo();  // second call in the same command
  EXPECT_EQ(o.mSavedTransform.m[12], 1.0);
  o.mLayer = 9;
  o.mObjectFlags = 0;
  EXPECT_FALSE(o.IsTransformUnchanged());

  o.SwapUndoCopy();
  EXPECT_EQ(o.mTransform.m[12], 1.0);
  EXPECT_EQ(o.mLayer, 3);
  EXPECT_EQ(o.mObjectFlags, 1);
  EXPECT_TRUE(o.mInverseDirty && o.mBoundsDirty && o.mChanged);
  o.SwapUndoCopy();
  EXPECT_EQ(o.mTransform.m[12], 2.0);
  EXPECT_EQ(o.mLayer, 9);
  EXPECT_EQ(o.mObjectFlags, 0);
}

TEST_F(ObjectTest, SaveForUndoLeavesMeshSavedStateAlone) {
  CvMObject o;
  o.SetUndoState(kCvObjContentsSaved);
  o.SetTransform(Translation(4, 0, 0));
  o.SaveForUndo();
  EXPECT_EQ(o.GetUndoState(), kCvObjContentsSaved);
  EXPECT_NE(o.mSavedTransform.m[12], 4.0);
}

TEST_F(ObjectTest, SetLayerSavesForUndo) {
  CvMObject o;
  o.SetUndoState(kCvObjClean);
  o.mLayer = 2;
  o.SetLayer(5);
  EXPECT_EQ(o.GetLayer(), 5);
  EXPECT_EQ(o.mSavedLayer, 2);
  EXPECT_EQ(o.GetUndoState(), kCvObjTransformSaved);
}

TEST_F(ObjectTest, SelectionOrderFollowsTheSequenceNotTheClock) {
  CvGetHost().tickCount = [] { return 12345u; };
  CvMObject a;
  CvMObject b;
  a.SetSelected(true);
  b.SetSelected(true);
  EXPECT_TRUE(a.IsSelected());
  EXPECT_LT(a.GetSelectTime(), b.GetSelectTime());
  const uint32_t first = b.GetSelectTime();
  b.SetSelected(false);
  EXPECT_FALSE(b.IsSelected());
  EXPECT_EQ(b.GetSelectTime(), first);
  a.SetSelected(true);
  EXPECT_GT(a.GetSelectTime(), first);
}

TEST_F(ObjectTest, WorldBoxIsCachedAndEmptyStaysEmpty) {
  BoxObject o(MakeBox(0, 0, 0, 1, 2, 3));
  o.SetTransform(Translation(10, 0, 0));
  CvBox w;
  o.GetWorldBounds(w);
  EXPECT_EQ(w.mEmpty, 0);
  EXPECT_DOUBLE_EQ(w.mMin.x, 10.0);
  EXPECT_DOUBLE_EQ(w.mMax.y, 2.0);
  EXPECT_FALSE(o.IsChanged());
  o.mBox = MakeBox(0, 0, 0, 5, 5, 5);  // without invalidation the cache holds
  o.GetWorldBounds(w);
  EXPECT_DOUBLE_EQ(w.mMax.x, 11.0);
  o.InvalidateGeometry();
  o.GetWorldBounds(w);
  EXPECT_DOUBLE_EQ(w.mMax.x, 15.0);

  CvMObject plain;
  plain.GetWorldBounds(w);
  EXPECT_EQ(w.mEmpty, 1);
}

TEST_F(ObjectTest, CopyToAndClone) {
  CvMObject o;
  o.SetTransform(Translation(1, 2, 3));
  o.mLayer = 4;
  o.mObjectFlags = 1;
  o.mSelected = true;
  o.mTexMapping.mShadowMode = 2;
  o.mTexMapping.mShadowOpacity = 0.25;
  o.mTexMapping.mOrigin = {9, 9, 9};
  o.mIsCurrent = true;
  o.mSaveNumber = 17;
  std::unique_ptr<CvMObject> c(o.Clone());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetUndoState(), kCvObjClean);
  EXPECT_EQ(c->mTransform.m[13], 2.0);
  EXPECT_EQ(c->mLayer, 4);
  EXPECT_EQ(c->mObjectFlags, 1);
  EXPECT_TRUE(c->mSelected);
  EXPECT_EQ(c->mTexMapping.mShadowMode, 2);
  EXPECT_EQ(c->mTexMapping.mShadowOpacity, 0.25);
  EXPECT_EQ(c->mTexMapping.mOrigin.x, 0.0);  // the frame is not copied
  EXPECT_FALSE(c->mIsCurrent);
  EXPECT_EQ(c->mSaveNumber, 0);
  EXPECT_EQ(c->GetParent(), nullptr);
}

TEST_F(ObjectTest, CloneWithPendingErrorAnswersNull) {
  CvMObject o;
  CvSetError(kCvErrUnknownFailure);
  EXPECT_EQ(o.Clone(), nullptr);
}

TEST_F(ObjectTest, SaveNumbers) {
  CvMObject o;
  int counter = 5;
  o.AssignSaveNumbers(counter);
  EXPECT_EQ(o.GetSaveNumber(), 5);
  EXPECT_EQ(counter, 6);
}

// ---------------------------------------------------------------------------
// Overlay segments

TEST_F(ObjectTest, BoundsSegmentsAreTheTwelveEdgesInOrder) {
  BoxObject o(MakeBox(0, 0, 0, 1, 2, 3));
  o.SetTransform(Translation(10, 0, 0));
  CvArray<CvOverlaySegment> list;
  o.EmitBoundsSegments(list, Identity());
  ASSERT_EQ(list.mCount, 12);
  // First edge: along x at y max, z max, from max to min.
  EXPECT_DOUBLE_EQ(list[0].mA.x, 11.0);
  EXPECT_DOUBLE_EQ(list[0].mB.x, 10.0);
  EXPECT_DOUBLE_EQ(list[0].mA.y, 2.0);
  EXPECT_DOUBLE_EQ(list[0].mA.z, 3.0);
  // Fourth edge: along x at y min, z min.
  EXPECT_DOUBLE_EQ(list[3].mA.y, 0.0);
  EXPECT_DOUBLE_EQ(list[3].mA.z, 0.0);
  // Fifth edge: along y at x max, z max.
  EXPECT_DOUBLE_EQ(list[4].mA.x, 11.0);
  EXPECT_DOUBLE_EQ(list[4].mA.y, 2.0);
  EXPECT_DOUBLE_EQ(list[4].mB.y, 0.0);
  // Last edge: along z at x min, y min.
  EXPECT_DOUBLE_EQ(list[11].mA.x, 10.0);
  EXPECT_DOUBLE_EQ(list[11].mA.z, 3.0);
  EXPECT_DOUBLE_EQ(list[11].mB.z, 0.0);
  for (const CvOverlaySegment& s : list) EXPECT_EQ(s.mKind, kCvSegBoxEdge);

  CvMObject plain;
  CvArray<CvOverlaySegment> none;
  plain.EmitBoundsSegments(none, Identity());
  EXPECT_EQ(none.mCount, 0);
}

TEST_F(ObjectTest, SelectedObjectEmitsItsOrigin) {
  CvMObject o;
  o.SetTransform(Translation(1, 2, 3));
  CvArray<CvOverlaySegment> list;
  o.EmitSegments(list, Translation(0, 0, 10), nullptr);
  EXPECT_EQ(list.mCount, 0);
  o.SetSelectedFlag(true);
  o.EmitSegments(list, Translation(0, 0, 10), nullptr);
  ASSERT_EQ(list.mCount, 1);
  EXPECT_EQ(list[0].mKind, kCvSegOrigin);
  EXPECT_DOUBLE_EQ(list[0].mA.z, 13.0);
  EXPECT_DOUBLE_EQ(list[0].mB.x, 1.0);
}

TEST_F(ObjectTest, FailedSegmentAppendSetsOutOfMemory) {
  BoxObject o(MakeBox(0, 0, 0, 1, 1, 1));
  CvArray<CvOverlaySegment> list;
  CvArray<CvOverlaySegment>::sAllocHook = [](size_t) -> void* { return nullptr; };
  o.EmitBoundsSegments(list, Identity());
  CvArray<CvOverlaySegment>::sAllocHook = nullptr;
  EXPECT_EQ(list.mCount, 0);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
}

// ---------------------------------------------------------------------------
// Box handles

TEST_F(ObjectTest, EmptyBoxProjectsNowhereAndIsNeverHit) {
  CvMObject o;
  o.SetSelectedFlag(true);
  o.ProjectToScreen(Identity(), true);
  for (const CvVec3& p : o.mBoxScreen) EXPECT_EQ(p.z, -1.0);
  for (const CvVec3& p : o.mHandleScreen) EXPECT_EQ(p.z, -1.0);
  double t = 0;
  int sides[7] = {};
  EXPECT_EQ(o.HitTestBoundsHandles(CvMakeWindowPoint(0, 0), {0, 0, 0}, {0, 0, 1}, &t, sides), nullptr);
}

TEST_F(ObjectTest, ProjectToScreenNumbersCornersByBits) {
  BoxObject o(MakeBox(0, 0, 0, 10, 20, 30));
  CvMatrix screen = Identity();
  screen.mFlag = 1;  // orthographic: screen x, y are x, y
  o.ProjectToScreen(screen, true);
  EXPECT_EQ(o.mBoxScreen[0].x, 0.0);
  EXPECT_EQ(o.mBoxScreen[4].x, 10.0);  // bit 2: x max
  EXPECT_EQ(o.mBoxScreen[2].y, 20.0);  // bit 1: y max
  EXPECT_EQ(o.mBoxScreen[1].z, 32.0);  // bit 0: z max, depth z + 2
  EXPECT_NEAR(o.mHandleScreen[1].x, 10.0 + 0.02 * std::sqrt(1400.0), 1e-12);
  // project false changes nothing
  o.mBoxScreen[0] = {7, 7, 7};
  o.ProjectToScreen(screen, false);
  EXPECT_EQ(o.mBoxScreen[0].x, 7.0);
}

// Screen positions set by hand so the table reads directly.
TEST_F(ObjectTest, HitTestBoundsHandlesPicksNearestWithCornerOrderOnTies) {
  BoxObject o(MakeBox(0, 0, 0, 1, 1, 1));
  o.SetSelectedFlag(true);
  for (int n = 0; n < 8; ++n) o.mBoxScreen[n] = {100.0 + n * 50, 100.0, 5.0};
  for (int i = 0; i < 6; ++i) o.mHandleScreen[i] = {-100.0, -100.0, 5.0};
  // Corners 3 and 6 in the window at the same depth: 3 wins.
  o.mBoxScreen[3] = {10, 10, 5.0};
  o.mBoxScreen[6] = {12, 9, 5.0};
  double t = 0;
  int sides[7] = {9, 9, 9, 9, 9, 9, 9};
  ASSERT_EQ(o.HitTestBoundsHandles(CvMakeWindowPoint(10, 10), {0, 0, -1}, {0, 0, 1}, &t, sides), &o);
  EXPECT_EQ(sides[0], 0);
  EXPECT_EQ(sides[1], 1);
  EXPECT_EQ(sides[2], 1);
  EXPECT_EQ(sides[3] + sides[4] + sides[5], 0);
  // Corner 3 is (0, 1, 1): along the ray from z = -1 to z = 1 it lies at 1.
  EXPECT_NEAR(t, 1.0, 1e-12);

  // A handle at the same depth does not beat the corner ...
  o.mHandleScreen[5] = {11, 11, 5.0};
  o.HitTestBoundsHandles(CvMakeWindowPoint(10, 10), {0, 0, -1}, {0, 0, 1}, &t, sides);
  EXPECT_EQ(sides[5], 0);
  // ... a strictly nearer one does, keeping the corner's flags.
  o.mHandleScreen[5] = {11, 11, 4.0};
  o.HitTestBoundsHandles(CvMakeWindowPoint(10, 10), {0, 0, -1}, {0, 0, 1}, &t, sides);
  EXPECT_EQ(sides[5], 1);
  EXPECT_EQ(sides[6], 1);
  EXPECT_EQ(sides[1], 1);
  // Outside the window of 4 pixels: no hit; a larger magnification finds it.
  for (int n = 0; n < 8; ++n) o.mBoxScreen[n].z = -1.0;
  o.mHandleScreen[5] = {16, 10, 4.0};
  EXPECT_EQ(o.HitTestBoundsHandles(CvMakeWindowPoint(10, 10), {0, 0, -1}, {0, 0, 1}, &t, sides), nullptr);
  CvMGroupObj top;  // the tree's pick settings magnify the window
  top.mPickSettings.mMagnification = 2.0;
  o.SetParent(&top);
  EXPECT_EQ(o.HitTestBoundsHandles(CvMakeWindowPoint(10, 10), {0, 0, -1}, {0, 0, 1}, &t, sides), &o);
  o.SetParent(nullptr);
  // Not selected: nothing.
  o.SetSelectedFlag(false);
  EXPECT_EQ(o.HitTestBoundsHandles(CvMakeWindowPoint(10, 10), {0, 0, -1}, {0, 0, 1}, &t, sides), nullptr);
}

TEST_F(ObjectTest, BlueHandlePreferenceHidesFaceHandles) {
  CvPrefs prefs;
  prefs.mBlueHandle = 1;
  CvPrefs* saved = gGlobals.mPrefs;
  gGlobals.mPrefs = &prefs;
  BoxObject o(MakeBox(0, 0, 0, 1, 1, 1));
  o.SetSelectedFlag(true);
  for (CvVec3& p : o.mBoxScreen) p = {500, 500, 1};
  for (CvVec3& p : o.mHandleScreen) p = {10, 10, 1};
  double t = 0;
  int sides[7] = {};
  EXPECT_EQ(o.HitTestBoundsHandles(CvMakeWindowPoint(10, 10), {0, 0, 0}, {0, 0, 1}, &t, sides), nullptr);
  gGlobals.mPrefs = saved;
}

// ---------------------------------------------------------------------------
// DragBoundsHandle

struct DragCase {
  const char* name;
  CvBox box;
  CvVec3 d;
  int sides[3];
  bool uniform;
  bool answer;
  int sidesAfter[3];
  double scale[3];      // diagonal of the new transform
  double translate[3];  // its translation
};

TEST_F(ObjectTest, DragBoundsHandleTable) {
  // cube: l = 0.001 x (sum of sizes) = 0.03; wide: l = 0.21, so 1.1 l = 0.231.
  const CvBox cube = MakeBox(0, 0, 0, 10, 10, 10);
  const CvBox wideYZ = MakeBox(0, 0, 0, 10, 100, 100);
  const CvBox wideXZ = MakeBox(0, 0, 0, 100, 10, 100);
  const DragCase cases[] = {
      {"max x grows", cube, {5, 0, 0}, {1, 1, 1}, false, false, {1, 1, 1}, {1.5, 1, 1}, {0, 0, 0}},
      {"min x shrinks", cube, {4, 0, 0}, {0, 1, 1}, false, false, {0, 1, 1}, {0.6, 1, 1}, {4, 0, 0}},
      // The box keeps a width of 1.1 l against its maximum side.
      {"min x dragged past max switches", wideYZ, {11, 0, 0}, {0, 1, 1}, false, true, {1, 1, 1},
       {0.0231, 1, 1}, {10 - 0.231, 0, 0}},
      {"max y dragged past min switches", wideXZ, {0, -12, 0}, {1, 1, 1}, false, true, {1, 0, 1},
       {1, 0.0231, 1}, {0, 0, 0}},
      {"uniform grow takes the largest", cube, {5, 2, -2}, {1, 1, 1}, true, false, {1, 1, 1},
       {1.5, 1.5, 1.5}, {0, 0, 0}},
      {"uniform shrink takes the smallest", cube, {-5, -2, 2}, {1, 1, 1}, true, false, {1, 1, 1},
       {0.5, 0.5, 0.5}, {0, 0, 0}},
      {"uniform with a switch takes the smallest", cube, {-12, 5, 5}, {1, 1, 1}, true, true, {0, 1, 1},
       {0.01, 0.01, 0.01}, {0, 0, 0}},
      {"scale floor 0.01", MakeBox(0, 0, 0, 1000, 10, 10), {-998, 0, 0}, {1, 1, 1}, false, false, {1, 1, 1},
       {0.01, 1, 1}, {0, 0, 0}},
      {"flat axis keeps scale 1", MakeBox(0, 0, 0, 10, 10, 0.0001), {0, 0, 5}, {1, 1, 1}, false, false, {1, 1, 1},
       {1, 1, 1}, {0, 0, 0}},
  };
  for (const DragCase& c : cases) {
    CvMObject o;
    int sides[3] = {c.sides[0], c.sides[1], c.sides[2]};
    const bool answer = o.DragBoundsHandle(c.box, Identity(), c.d, sides, c.uniform);
    EXPECT_EQ(answer, c.answer) << c.name;
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sides[i], c.sidesAfter[i]) << c.name << " side " << i;
      EXPECT_NEAR(o.mTransform.m[i * 5], c.scale[i], 1e-9) << c.name << " scale " << i;
      EXPECT_NEAR(o.mTransform.m[12 + i], c.translate[i], 1e-9) << c.name << " translation " << i;
    }
  }
}

TEST_F(ObjectTest, DragBoundsHandleKeepsTheOppositeCornerInPlace) {
  CvMObject o;
  const CvMatrix start = Translation(3, 4, 5);
  int sides[3] = {0, 0, 1};  // min x, min y, max z dragged
  o.DragBoundsHandle(MakeBox(-1, -2, -3, 1, 2, 3), start, {0.5, -1, 2}, sides, false);
  // The anchor (max x, max y, min z) stays where the start transform put it.
  const CvVec3 anchor{1, 2, -3};
  CvVec3 before;
  CvVec3 after;
  CvMatrixTransformPoint(&start, &anchor, &before);
  CvMatrixTransformPoint(&o.mTransform, &anchor, &after);
  EXPECT_NEAR(after.x, before.x, 1e-12);
  EXPECT_NEAR(after.y, before.y, 1e-12);
  EXPECT_NEAR(after.z, before.z, 1e-12);
  // The dragged min x corner followed d.
  const CvVec3 minCorner{-1, 2, -3};
  CvMatrixTransformPoint(&o.mTransform, &minCorner, &after);
  EXPECT_NEAR(after.x, 3 - 0.5, 1e-12);
}

TEST_F(ObjectTest, DragBoundsHandleRefusesADegenerateBoxWithABeep) {
  int beeps = 0;
  CvGetHost().beep = [&beeps] { ++beeps; };
  CvMObject o;
  o.SetTransform(Translation(1, 1, 1));
  int sides[3] = {1, 1, 1};
  // A start transform that flattens everything maps the sizes to nothing.
  CvMatrix flat = Identity();
  flat.m[0] = flat.m[5] = flat.m[10] = 0.0;
  EXPECT_FALSE(o.DragBoundsHandle(MakeBox(0, 0, 0, 1, 1, 1), flat, {1, 1, 1}, sides, false));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(o.mTransform.m[12], 1.0);
  // A box of no size at all would scale by 1/0: refused the same way, and
  // the transform never takes a non-finite value.
  EXPECT_FALSE(o.DragBoundsHandle(MakeBox(0, 0, 0, 0, 0, 0), Identity(), {1, 1, 1}, sides, false));
  EXPECT_EQ(beeps, 2);
  for (double e : o.mTransform.m) EXPECT_TRUE(std::isfinite(e));
}

// ---------------------------------------------------------------------------
// Drawing in a view

// Records what it is asked to draw: the local reference points and the
// cartoon light the view holds while the object draws.
class DrawingObject : public BoxObject {
 public:
  using BoxObject::BoxObject;
  void DrawDispatch(CvObjectView* view, const CvDrawContext& local) override {
    ++mDraws;
    mLocal = local;
    mLight = view->GetCartoonLightDir();
  }
  int mDraws = 0;
  CvDrawContext mLocal{};
  CvVec3 mLight{};
};

class ObjectDrawTest : public ObjectTest {
 protected:
  int Count(const std::string& prefix) const {
    return static_cast<int>(std::count_if(f.imp->mCalls.begin(), f.imp->mCalls.end(),
                                          [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
  }
  CvViewFixture f;
  CvPrefs prefs;
  CvPrefs* savedPrefs = nullptr;
  void SetUp() override {
    ObjectTest::SetUp();
    savedPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = &prefs;
  }
  void TearDown() override {
    gGlobals.mPrefs = savedPrefs;
    ObjectTest::TearDown();
  }
};

TEST_F(ObjectDrawTest, RenderDrawsUnderTheModelMatrixWithLocalReferences) {
  DrawingObject o(MakeBox(0, 0, 0, 1, 1, 1));
  CvMatrix t = Translation(10, 0, 0);
  CvMatrixRotateY(&t, kCvHalfPi, &t);  // turn first, then move
  o.SetTransform(t);
  f.view.SetCartoonLightDir({1, 0, 0});
  CvDrawContext refs;
  refs.mEye = {10, 0, 5};
  refs.mTarget = {10, 0, 0};
  f.imp->Clear();
  o.Render(&f.view, refs);
  ASSERT_EQ(o.mDraws, 1);
  // The eye (10, 0, 5) is 5 along +z from the origin of the object, which
  // is +x locally (a quarter turn about y takes +x to +z).
  EXPECT_NEAR(o.mLocal.mEye.x, 5.0, 1e-12);
  EXPECT_NEAR(o.mLocal.mEye.z, 0.0, 1e-12);
  EXPECT_NEAR(o.mLocal.mTarget.x, 0.0, 1e-12);
  // The light (1, 0, 0) seen locally: the turn takes -z to +x.
  EXPECT_NEAR(o.mLight.x, 0.0, 1e-12);
  EXPECT_NEAR(o.mLight.z, -1.0, 1e-12);
  // ... and the view has its own light back afterwards.
  EXPECT_EQ(f.view.GetCartoonLightDir().x, 1.0);
  ASSERT_GE(f.imp->mCalls.size(), 4u);
  EXPECT_EQ(f.imp->mCalls[0], "MatrixMode(0)");
  EXPECT_EQ(f.imp->mCalls[1], "PushMatrix()");
  EXPECT_EQ(f.imp->mCalls[2].rfind("MultMatrix", 0), 0u);
  EXPECT_EQ(f.imp->mCalls.back(), "PopMatrix()");
  EXPECT_EQ(Count("DrawLine"), 0);  // not selected: no box
}

TEST_F(ObjectDrawTest, CurrentObjectIsHiddenInTheViewThatLooksThroughIt) {
  DrawingObject o(MakeBox(0, 0, 0, 1, 1, 1));
  o.mIsCurrent = true;
  f.view.SetShowCurrentObject(false);
  f.imp->Clear();
  o.Render(&f.view, CvDrawContext{});
  EXPECT_EQ(o.mDraws, 0);
  EXPECT_TRUE(f.imp->mCalls.empty());
  f.view.SetShowCurrentObject(true);
  o.Render(&f.view, CvDrawContext{});
  EXPECT_EQ(o.mDraws, 1);
}

TEST_F(ObjectDrawTest, SelectedObjectDrawsItsBoxAndHandles) {
  struct Row {
    const char* name;
    int isSymm, blueHandle;
    int lines, points;
  };
  for (const Row& r : {Row{"box and handles", 0, 0, 12, 8 + 12}, Row{"no face handles", 0, 1, 12, 8},
                       Row{"symmetric display hides it", 1, 0, 0, 0}}) {
    prefs.mIsSymm = r.isSymm;
    prefs.mBlueHandle = r.blueHandle;
    DrawingObject o(MakeBox(0, 0, 0, 1, 2, 3));
    o.SetSelectedFlag(true);
    f.view.SetMarkerColour(0.2f, 0.4f, 0.6f);
    f.imp->Clear();
    o.Render(&f.view, CvDrawContext{});
    EXPECT_EQ(Count("DrawLine("), r.lines) << r.name;
    EXPECT_EQ(Count("DrawPoint("), r.points) << r.name;
    if (r.lines > 0) {
      EXPECT_EQ(Count("SetRenderMode(4)"), 1) << r.name;
    }
    float c[3];
    f.view.GetMarkerColour(&c[0], &c[1], &c[2]);
    EXPECT_NEAR(c[1], 0.4f, 0.01f) << r.name;  // restored
  }
}

}  // namespace object_test
