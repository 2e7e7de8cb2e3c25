// Scene hit tests over several objects: the nearest answer wins (the
// earlier child on equal depths), hidden and frozen layers and the camera
// model stay out, the ray reaches the children in the document's frame,
// and a child's error ends the test with no hit.
#include <gtest/gtest.h>

#include <vector>

#include "SceneTestUtil.h"

namespace doc_obj_pick_test {

using PickTest = SceneTest;

// An object that answers every question with a fixed depth and records
// what it was asked.
class ProbeObject : public CvMObject {
 public:
  explicit ProbeObject(double depth, bool hits = true) : mDepth(depth), mHits(hits) {}
  // Every hit-test override ends here, so mAsked counts point, rect, handle and element queries
  // together. A miss leaves outDepth unwritten. With mFail set the probe raises the error yet
  // still returns itself and its depth, so a caller that looks only at the returned pointer would
  // take it for a hit.
  CvMObject* Answer(const CvVec3& p0, double* outDepth) {
    ++mAsked;
    mLastP0 = p0;
    if (mFail) CvSetError(kCvErrInternal);
    if (!mHits) return nullptr;
    *outDepth = mDepth;
    return this;
  }
  CvMObject* HitTestRect(const CvVec3&, const CvVec3&, const CvVec3& p0, const CvVec3&, double* outDepth,
                         int) override {
    return Answer(p0, outDepth);
  }
  CvMObject* HitTestPoint(int32_t, const CvVec3& p0, const CvVec3&, double* outDepth, bool) override {
    return Answer(p0, outDepth);
  }
  // Fills sides before the hit is decided, so a farther probe asked later also writes its own tag
  // into whatever array it is given.
  CvMObject* HitTestBoundsHandles(int32_t, const CvVec3& a, const CvVec3&, double* outT, int sides[7]) override {
    for (int i = 0; i < 7; ++i) sides[i] = mTag;
    return Answer(a, outT);
  }
  CvMObject* PickInObject(int32_t, const CvVec3& p0, const CvVec3&, double* outDepth, CvMVertex** outVertex,
                          CvMLine** outLine, CvMFace** outFace) override {
    // The address of mTag serves as an identity token for this probe. It is only compared, and
    // must not be dereferenced as a vertex or face.
    if (outVertex != nullptr) *outVertex = reinterpret_cast<CvMVertex*>(&mTag);
    if (outLine != nullptr) *outLine = nullptr;
    if (outFace != nullptr) *outFace = reinterpret_cast<CvMFace*>(&mTag);
    return Answer(p0, outDepth);
  }
  void CollectInRegion(const CvRegion* region, CvMObject* only, CvArray<CvMRegionHits*>*) override {
    ++mAsked;
    mRegion = region;
    mOnly = only;
    if (mFail) CvSetError(kCvErrInternal);
  }
  double mDepth;
  bool mHits;
  bool mFail = false;
  int mTag = 0;
  int mAsked = 0;
  CvVec3 mLastP0{};
  const CvRegion* mRegion = nullptr;
  CvMObject* mOnly = nullptr;
};

ProbeObject* AddProbe(CvMDocObj& doc, double depth, int tag = 0) {
  auto* p = new ProbeObject(depth);
  p->mTag = tag;
  EXPECT_TRUE(doc.AddChild(p));
  return p;
}

// The two points differ only in z, so the ray runs along z at x = 1, y = 2.
const CvVec3 kA{1, 2, 3};
const CvVec3 kB{1, 2, -3};

TEST_F(PickTest, NearestObjectWinsAndTheEarlierOneOnATie) {
  CvMDocObj doc;
  ProbeObject* far = AddProbe(doc, 5.0);
  ProbeObject* nearA = AddProbe(doc, 2.0);
  ProbeObject* nearB = AddProbe(doc, 2.0);
  double depth = 0.0;
  // Depths arrive as 5, 2, 2: nearA replaces far, and nearB does not replace nearA because an
  // equal depth is not nearer.
  EXPECT_EQ(doc.HitTestPoint(0, kA, kB, &depth, false), nearA);
  EXPECT_EQ(depth, 2.0);
  EXPECT_EQ(doc.HitTestRect(kA, kB, kA, kB, &depth, 0), nearA);
  // Two queries, one ask each: a child is asked even when an earlier one already gave an equal or
  // nearer depth.
  EXPECT_EQ(far->mAsked, 2);
  EXPECT_EQ(nearB->mAsked, 2);
}

TEST_F(PickTest, HiddenAndFrozenLayersAreNeverHit) {
  CvMDocObj doc;
  ProbeObject* hidden = AddProbe(doc, 1.0);
  ProbeObject* frozen = AddProbe(doc, 1.0);
  ProbeObject* open = AddProbe(doc, 9.0);
  hidden->CvMObject::SetLayer(1);
  frozen->CvMObject::SetLayer(2);
  // Layer 1 is hidden but editable and layer 2 shown but frozen, so each flag is tested alone.
  // Both probes at depth 1 would beat the open one at 9 if they were asked.
  doc.SetLayerFlags(1, false, true);
  doc.SetLayerFlags(2, true, false);
  double depth = 0.0;
  EXPECT_EQ(doc.HitTestPoint(0, kA, kB, &depth, false), open);
  EXPECT_EQ(hidden->mAsked, 0);
  EXPECT_EQ(frozen->mAsked, 0);
}

TEST_F(PickTest, CameraModelOnlyWhileTheViewAsksForIt) {
  CvMDocObj doc;
  ProbeObject* camera = AddProbe(doc, 1.0);
  camera->mIsCurrent = true;
  double depth = 0.0;
  EXPECT_EQ(doc.HitTestPoint(0, kA, kB, &depth, false), nullptr);
  doc.mPickCurrent = true;
  EXPECT_EQ(doc.HitTestPoint(0, kA, kB, &depth, false), camera);
}

TEST_F(PickTest, TheRayReachesTheChildrenInTheDocumentsFrame) {
  CvMDocObj doc;
  ProbeObject* p = AddProbe(doc, 1.0);
  CvMatrix t;
  CvMatrixIdentity(&t);
  // Element 12 is the x translation. With the document moved by +10, the world point x = 1 becomes
  // -9 in its frame, and y stays 2.
  t.m[12] = 10.0;
  doc.SetTransform(t);
  double depth = 0.0;
  doc.HitTestPoint(0, kA, kB, &depth, false);
  EXPECT_DOUBLE_EQ(p->mLastP0.x, 1.0 - 10.0);
  EXPECT_DOUBLE_EQ(p->mLastP0.y, 2.0);
}

TEST_F(PickTest, AnErrorEndsTheTestWithNoHit) {
  CvMDocObj doc;
  AddProbe(doc, 1.0);
  ProbeObject* failing = AddProbe(doc, 0.5);
  ProbeObject* after = AddProbe(doc, 0.1);
  failing->mFail = true;
  double depth = 0.0;
  // The first probe had already answered at depth 1, so the error must discard a hit already found
  // as well as stop the loop before the last probe.
  EXPECT_EQ(doc.HitTestPoint(0, kA, kB, &depth, false), nullptr);
  EXPECT_EQ(after->mAsked, 0);
  // The error state is global, so it is cleared before other tests run.
  CvClearError();
}

TEST_F(PickTest, ElementPickAndHandleRecordComeFromTheKeptAnswer) {
  CvMDocObj doc;
  ProbeObject* far = AddProbe(doc, 4.0, 1);
  ProbeObject* near = AddProbe(doc, 3.0, 2);
  AddProbe(doc, 8.0, 3);
  double depth = 0.0;
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  EXPECT_EQ(doc.PickInObject(0, kA, kB, &depth, &v, &l, &f), near);
  EXPECT_EQ(v, reinterpret_cast<CvMVertex*>(&near->mTag));
  EXPECT_EQ(f, reinterpret_cast<CvMFace*>(&near->mTag));
  EXPECT_EQ(l, nullptr);
  int sides[7] = {};
  // The probe with tag 3 is asked last but lies farther away, so the sides must still hold the 2
  // of the nearest probe.
  EXPECT_EQ(doc.HitTestBoundsHandles(0, kA, kB, &depth, sides), near);
  for (int s : sides) EXPECT_EQ(s, 2);
  (void)far;
}

TEST_F(PickTest, RegionCollectionPassesItsArgumentsOnAndStopsAtAnError) {
  CvMDocObj doc;
  ProbeObject* a = AddProbe(doc, 1.0);
  ProbeObject* b = AddProbe(doc, 1.0);
  ProbeObject* c = AddProbe(doc, 1.0);
  const CvRegion* region = reinterpret_cast<const CvRegion*>(&doc);
  doc.CollectInRegion(region, a, nullptr);
  EXPECT_EQ(a->mRegion, region);
  // The object filter is handed on to each child, not applied by the document: c is called
  // although only a is named.
  EXPECT_EQ(c->mOnly, a);
  b->mFail = true;
  doc.CollectInRegion(region, nullptr, nullptr);
  // The first call reaches all three probes. In the second, a is asked again, b raises the error
  // and c is skipped, which gives 2 for a and 1 for c.
  EXPECT_EQ(a->mAsked, 2);
  EXPECT_EQ(c->mAsked, 1);
  CvClearError();
}

}  // namespace doc_obj_pick_test
