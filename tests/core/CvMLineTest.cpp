#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "support/MeshFixtures.h"
#include "core/CvMGroup.h"
#include "core/CvMVecOps.h"

namespace line_test {

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
};

std::vector<CvMLine*> Fan(const CvMVertex* v) {
  std::vector<CvMLine*> out;
  if (v->mLine == nullptr) return out;
  CvMLine* l = v->mLine;
  do {
    out.push_back(l);
    l = l->NextAroundVertex(v);
  } while (l != v->mLine && out.size() < 100);
  return out;
}

TEST_F(LineTest, LoneLinePointsToItself) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMLine* l = m.AddLine(a, b);
  EXPECT_EQ(l->mNextAtV0, l);
  EXPECT_EQ(l->mPrevAtV0, l);
  EXPECT_EQ(l->mPrevAtV1, l);
  EXPECT_EQ(l->mNextAtV1, l);
  EXPECT_EQ(l->NextAroundVertex(a), l);
  EXPECT_EQ(l->PrevAroundVertex(b), l);
  EXPECT_EQ(Fan(a).size(), 1u);
  EXPECT_EQ(l->SideWord(), 0);
  EXPECT_EQ(l->GetWidth(), kCvDefaultLineStyle.mWidth);
  CvMVertex stranger;
  EXPECT_TRUE(EndsFatally([&] { l->NextAroundVertex(&stranger); }));
  CvClearError();
  CvMLineStyle wide;
  wide.mWidth = 256;
  CvMLineList owner;
  owner.mNewLineStyle = &wide;
  EXPECT_TRUE(EndsFatally([&] { CvMLine l(&owner); }));
  CvClearError();
  EXPECT_TRUE(EndsFatally([&] { CvMLine x; x.InitWithEnds(a, a, nullptr, nullptr, nullptr, nullptr, nullptr); }));
}

TEST_F(LineTest, ReverseKeepsEveryWalk) {
  TestMesh m;
  Fixture fx = fixtures::Grid3x3(m);
  CvMLine* l = fx.v[5]->LineTo(fx.v[6]);
  ASSERT_NE(l, nullptr);
  const auto before5 = Fan(fx.v[5]);
  const auto before6 = Fan(fx.v[6]);
  CvMFace* a = l->mFaceA;
  CvMVertex* v0 = l->mV0;
  CvMVertex* v1 = l->mV1;
  l->Reverse();
  EXPECT_EQ(l->mV0, v1);
  EXPECT_EQ(l->mFaceB, a);
  EXPECT_EQ(Fan(fx.v[5]), before5);
  EXPECT_EQ(Fan(fx.v[6]), before6);
  EXPECT_TRUE(m.CheckAll(1));
  l->Reverse();
  EXPECT_EQ(l->mV0, v0);
  EXPECT_EQ(l->mFaceA, a);
  EXPECT_TRUE(m.CheckAll(1));
}

TEST_F(LineTest, ParamAndDistance) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{2, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{5e-9, 0, 0});
  CvMLine* l = m.AddLine(a, b);
  CvMLine* shortLine = m.AddLine(a, c, l, l, nullptr, nullptr);
  EXPECT_DOUBLE_EQ(l->ParamOfPoint(CvVec3{1, 0, 0}), 0.5);
  EXPECT_DOUBLE_EQ(l->ParamOfPoint(CvVec3{7, 0, 0}), 1.0);
  EXPECT_DOUBLE_EQ(shortLine->ParamOfPoint(CvVec3{7, 0, 0}), 0.5);
  CvVec3 closest;
  EXPECT_DOUBLE_EQ(l->DistanceToPoint(CvVec3{3, 4, 0}, &closest), std::sqrt(17.0));
  EXPECT_EQ(closest.x, 2.0);
  EXPECT_DOUBLE_EQ(l->DistanceToPoint(CvVec3{1, 3, 0}, &closest), 3.0);
  EXPECT_EQ(closest.x, 1.0);
  double t;
  EXPECT_DOUBLE_EQ(l->SquaredDistanceToPoint(CvVec3{-1, 1, 0}, &t), 2.0);
  EXPECT_EQ(t, 0.0);
  const CvVec3 mid = l->PointAt(0.25);
  EXPECT_EQ(mid.x, 0.5);
}

TEST_F(LineTest, SharpByAngle) {
  // Two faces folded by 90 degrees along x = 0..1.
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{0, 1, 0});
  CvMVertex* d = m.AddVertex(CvVec3{0, 0, -1});
  m.AddFace(a, b, c);
  m.AddFace(b, a, d);
  CvMLine* l = a->LineTo(b);
  double cosine;
  ASSERT_TRUE(l->FaceNormalDot(&cosine));
  EXPECT_NEAR(cosine, 0.0, 1e-12);
  EXPECT_TRUE(l->IsSharpAngle());               // 0 < 0.34
  EXPECT_FALSE(l->IsSharpAngle(-0.5, true));    // a given threshold
  l->mFlags |= kCvLineDiagonal;
  EXPECT_FALSE(l->IsSharpAngle());              // a hidden diagonal never is
  l->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
  l->MarkSharpIfAngle();
  EXPECT_TRUE(l->mFlags & kCvLineSharp);

  // One face, both ends on the centre plane: mirrored across x = 0.
  TestMesh h;
  CvMVertex* p = h.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* q = h.AddVertex(CvVec3{0, 1, 0});
  CvMVertex* r = h.AddVertex(CvVec3{1, 0, 1});
  p->mFlags |= kCvVtxCentre;
  q->mFlags |= kCvVtxCentre;
  CvMFace* f = h.AddFace(p, r, q);
  const CvVec3 n = f->GetNormal();
  ASSERT_TRUE(p->LineTo(q)->FaceNormalDot(&cosine));
  EXPECT_NEAR(cosine, -n.x * n.x + n.y * n.y + n.z * n.z, 1e-15);
  EXPECT_FALSE(p->LineTo(r)->FaceNormalDot(&cosine));
}

TEST_F(LineTest, SharpnessPacking) {
  CvMLine l;
  l.mFlags = 5u << 16;
  struct Row {
    int rate, reads;
  };
  for (Row r : {Row{0, 0}, Row{16, 16}, Row{17, 16}, Row{255, 254}, Row{100, 100}}) {
    l.SetSharpness(r.rate);
    EXPECT_EQ(l.GetSharpness(), r.reads) << r.rate;
    EXPECT_EQ(l.GetWidth(), 5);
  }
  l.SetSharpness(100);
  l.mFlags |= kCvLineSharp;
  EXPECT_EQ(l.GetSharpness(), 255);
  l.mFlags |= kCvLineGrowMark;
  EXPECT_EQ(l.GetSharpness(), 100);
  EXPECT_TRUE(EndsFatally([&] { l.SetSharpness(300); }));
}

TEST_F(LineTest, SegmentCrossings) {
  struct Row {
    double p[4], q[4];
    int mode;
    bool crosses;
    double s;
    int softCode;
  };
  const Row rows[] = {
      {{0, 0, 2, 0}, {1, -1, 1, 1}, 0, true, 0.5, 0},    // plain crossing
      {{0, 0, 2, 0}, {1, -1, 1, 1}, 1, true, 0.5, 0},
      {{0, 0, 2, 2}, {0, 0, 0, 5}, 0, true, 0.0, 0},     // meets at P's start
      {{0, 0, 2, 2}, {0, 0, 0, 5}, 1, false, 0.0, 7},    // the same is a touch in mode 1
      {{0, 0, 2, 0}, {2, -1, 2, 1}, 0, true, 1.0, 0},    // at P's end
      {{0, 0, 2, 0}, {2, -1, 2, 1}, 1, false, 0.0, 7},
      {{0, 0, 2, 0}, {3, -1, 3, 1}, 0, false, 0.0, 0},   // right of the box
      {{0, 0, 2, 0}, {0, 1, 2, 1}, 1, false, 0.0, 0},    // parallel, apart
      {{0, 0, 2, 2}, {1, 1, 3, 3}, 2, false, 0.0, 7},    // parallel on the same line
      {{0, 0, 2, 0}, {1, 0.5, 1, 2}, 0, false, 0.0, 0},  // would cross past Q's end
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.q[0] << "," << r.q[1] << " mode " << r.mode);
    CvClearError();
    double s = -1;
    EXPECT_EQ(SegmentsIntersect2D(r.p[0], r.p[1], r.p[2], r.p[3], r.q[0], r.q[1], r.q[2], r.q[3], r.mode, &s),
              r.crosses);
    if (r.crosses) {
      EXPECT_DOUBLE_EQ(s, r.s);
    }
    EXPECT_EQ(gGlobals.mErrorState, r.softCode ? 1 : 0);
    EXPECT_EQ(gGlobals.mErrorCode, r.softCode);
  }
}

TEST_F(LineTest, AttachedVerticesStaySorted) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMLine* l = m.AddLine(a, b);
  CvMVertex p1, p2, p3;
  p1.SetLineParam(0.5);
  p2.SetLineParam(0.2);
  p3.SetLineParam(0.5);
  l->AttachVertex(&p1);
  l->AttachVertex(&p2);
  l->AttachVertex(&p3);
  CvMVertex *first, *last;
  l->AttachedRange(&first, &last);
  EXPECT_EQ(first, &p2);
  EXPECT_EQ(l->NextAttached(&p2), &p1);
  EXPECT_EQ(l->NextAttached(&p1), &p3);
  EXPECT_EQ(last, &p3);
  EXPECT_EQ(l->PrevAttached(&p3), &p1);
  EXPECT_EQ(l->PrevAttached(&p2), nullptr);
  // The check wants strictly rising parameters: the two equal ones are
  // reported.
  CvMCheckReport report;
  EXPECT_FALSE(l->CheckTopology(1, &report));
  EXPECT_NE(report.mText.find("out of order"), std::string::npos);
  p3.SetLineParam(0.6);
  EXPECT_TRUE(l->CheckTopology(1));
  // Deleting the line frees its attached vertices.
  l->Delete(1);
  EXPECT_EQ(p1.OnLine(), nullptr);
  EXPECT_EQ(p3.OnLine(), nullptr);
  CvMVertex stranger;
  EXPECT_TRUE(EndsFatally([&] { l->DetachVertex(&stranger); }));
}

TEST_F(LineTest, Duplicates) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMLine* l1 = m.AddLine(a, b);
  EXPECT_EQ(l1->FindDuplicate(), nullptr);
  CvMLine* l2 = m.AddLine(a, b, l1, l1, l1, l1);
  EXPECT_EQ(l1->FindDuplicate(), l2);
  EXPECT_EQ(l2->FindDuplicate(), l1);
  CvMCheckReport report;
  EXPECT_FALSE(l1->CheckTopology(1, &report));
  EXPECT_NE(report.mText.find("duplicate"), std::string::npos);
  m.AddLine(b, a, l2, l1, l1, l2);
  EXPECT_TRUE(EndsFatally([&] { l1->FindDuplicate(); }));
}

TEST_F(LineTest, RemoveFaceByMode) {
  struct Row {
    int mode;
    int linesLeft;
    int verticesLeft;
  };
  for (Row r : {Row{0, 0, 0}, Row{1, 0, 3}, Row{2, 3, 3}}) {
    SCOPED_TRACE(r.mode);
    TestMesh m;
    Fixture fx = fixtures::Triangle(m);
    fx.f[0]->Delete(r.mode);
    EXPECT_EQ(m.CountFaces(), 0);
    EXPECT_EQ(m.CountLines(), r.linesLeft);
    EXPECT_EQ(m.CountVertices(), r.verticesLeft);
    EXPECT_TRUE(m.CheckAll(0));
    for (CvMLine* l : m.mLines) EXPECT_TRUE(l->mFaceA == nullptr && l->mFaceB == nullptr);
  }
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMLine* l = m.mLines.First();
  EXPECT_TRUE(EndsFatally([&] { l->Delete(0); }));  // it still has a face
  CvClearError();
  CvMFace other;
  EXPECT_TRUE(EndsFatally([&] { l->RemoveFace(&other, 2); }));
}

TEST_F(LineTest, LinkedTwins) {
  // Two separate lines a-b and c-d where a, c and b, d are linked copies.
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* d = m.AddVertex(CvVec3{1, 0, 0});
  CvMLine* ab = m.AddLine(a, b);
  CvMLine* cd = m.AddLine(c, d);
  EXPECT_FALSE(ab->HasLinkedTwin());
  EXPECT_EQ(ab->CountLinkedTwins(), 1);
  a->JoinRing(c);
  b->JoinRing(d);
  EXPECT_TRUE(ab->HasLinkedTwin());
  EXPECT_EQ(ab->CountLinkedTwins(), 2);
  CvArray<CvMLine*> twins;
  ASSERT_TRUE(ab->CollectLinkedTwins(twins));
  ASSERT_EQ(twins.mCount, 2);
  EXPECT_EQ(twins[0], ab);
  EXPECT_EQ(twins[1], cd);
  CvArray<CvMLine*> marked;
  ASSERT_TRUE(ab->MarkLinkedTwins(7, marked));
  EXPECT_EQ(marked.mCount, 2);
  EXPECT_EQ(cd->mMark, 7);
  marked.mCount = 0;
  ASSERT_TRUE(ab->MarkLinkedTwins(7, marked));
  EXPECT_EQ(marked.mCount, 0);
  ab->SetTwinsMark(9);
  EXPECT_EQ(cd->mMark, 9);
  EXPECT_EQ(FindLineBetweenRings(c, b), cd);  // c's ring: c first, then a
  EXPECT_EQ(FindLineBetweenRings(a, b), ab);
  EXPECT_EQ(FindWireLineBetweenRings(a, d), ab);
  CvMFace f;
  cd->mFaceA = &f;
  EXPECT_TRUE(ab->TouchesFaceViaTwins(&f));
  cd->mFaceA = nullptr;
  EXPECT_FALSE(ab->TouchesFaceViaTwins(&f));
  a->LeaveRing();
  b->LeaveRing();
}

TEST_F(LineTest, SplitAtVertexInsideFace) {
  // Line p from c0 to c1; q sits inside the face with lines to c2 and to
  // a point below, so the two ends of p fall in different wedges at q.
  TestMesh m;
  CvMVertex* c0 = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* c1 = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c2 = m.AddVertex(CvVec3{0, 1, 0});
  CvMVertex* q = m.AddVertex(CvVec3{0.3, 0.3, 0});
  CvMVertex* x = m.AddVertex(CvVec3{0.3, -0.5, 0});
  c1->mFaceU = 1;
  c2->mFaceV = 1;
  q->mFaceU = q->mFaceV = 0.3;
  x->mFaceU = 0.3;
  x->mFaceV = -0.5;
  CvMLine* p = m.AddLine(c0, c1);
  CvMLine* qc2 = m.AddLine(q, c2);
  m.AddLine(q, x, qc2, qc2, nullptr, nullptr);
  CvMLine* n = new CvMLine();
  n->ConstructBySplit(q, p, &m.mUndoLines);
  m.mLines.PushFront(n);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(p->mV1, q);
  EXPECT_EQ(n->mV0, q);
  EXPECT_EQ(n->mV1, c1);
  EXPECT_EQ(q->mLineCount, 4);
  EXPECT_EQ(c1->mLine, n);
  // Around q, counter-clockwise: c2, p (towards c0), x, n (towards c1).
  CvMLine* l = q->LineTo(c2);
  EXPECT_EQ(l = l->NextAroundVertex(q), p);
  EXPECT_EQ((l = l->NextAroundVertex(q))->OtherEnd(q), x);
  EXPECT_EQ(l->NextAroundVertex(q), n);
  CvMCheckReport report;
  EXPECT_TRUE(m.CheckAll(0, &report)) << report.mText;
}

TEST_F(LineTest, RefusedSplitLeavesLinesAlone) {
  // q has one line; both new lines would go into its only wedge.
  TestMesh m;
  CvMVertex* c0 = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* c1 = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c2 = m.AddVertex(CvVec3{0, 1, 0});
  CvMVertex* q = m.AddVertex(CvVec3{0.3, 0.3, 0});
  c1->mFaceU = 1;
  c2->mFaceV = 1;
  q->mFaceU = q->mFaceV = 0.3;
  CvMLine* p = m.AddLine(c0, c1);
  m.AddLine(q, c2);
  CvMLine n;
  n.ConstructBySplit(q, p, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTriangleSideTaken);
  EXPECT_EQ(p->mV1, c1);
  EXPECT_EQ(q->mLineCount, 1);
  CvClearError();
  EXPECT_TRUE(m.CheckAll(0));
}

// a-b and c-d are wire lines; connecting d onto b makes b a joint.
struct WireJoint {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{2, 0, 0});
  CvMVertex* d = m.AddVertex(CvVec3{1.1, 0, 0});
  CvMLine* ab = m.AddLine(a, b);
  CvMLine* cd = m.AddLine(c, d);
  WireJoint() { ab->ConnectEnd(b, d, cd); }
};

TEST_F(LineTest, ConnectAndUnshareEnds) {
  WireJoint j;
  TestMesh& m = j.m;
  CvMVertex* b = j.b;
  CvMVertex* d = j.d;
  CvMLine* ab = j.ab;
  CvMLine* cd = j.cd;
  EXPECT_EQ(cd->mV1, b);
  EXPECT_EQ(b->mLineCount, 2);
  EXPECT_TRUE(d->IsDeleted());
  EXPECT_TRUE(m.CheckAll(1));
  CvVec3 pts[4];
  ASSERT_TRUE(ab->GetCurvePoints(pts));
  EXPECT_EQ(pts[0].x, 0.0);  // no continuation at a
  EXPECT_EQ(pts[3].x, 2.0);  // through cd at b

  CvMVertex* nv = ab->UnshareEnd(cd);
  ASSERT_NE(nv, nullptr);
  nv->mOwner = &m.mUndoVertices;
  m.mVertices.PushFront(nv);
  EXPECT_EQ(b->mLineCount, 1);
  EXPECT_EQ(cd->mV1, nv);
  EXPECT_EQ(nv->mPos.x, 1.0);
  EXPECT_TRUE(m.CheckAll(1));
  EXPECT_FALSE(ab->GetCurvePoints(pts));
}

TEST_F(LineTest, UnsharingAnEndWithoutMemoryLeavesBothLinesAsTheyWere) {
  // The joint's parameter along a line goes to the new end, which needs a
  // slot and a record: each failing in turn leaves the joint whole.
  int failures = 0;
  for (int failAfter = 0;; ++failAfter) {
    ASSERT_LT(failAfter, 8) << "the end was never unshared";
    SCOPED_TRACE(failAfter);
    CvClearError();
    WireJoint j;
    ASSERT_TRUE(j.b->SetLineParam(0.25));
    CvMBlockPool::sFailCountdown = failAfter;
    CvMVertex* nv = j.ab->UnshareEnd(j.cd);
    CvMBlockPool::sFailCountdown = -1;
    if (nv != nullptr) {
      nv->mOwner = &j.m.mUndoVertices;
      j.m.mVertices.PushFront(nv);
      EXPECT_EQ(nv->LineParam(), 0.25);
      EXPECT_TRUE(j.m.CheckAll(1));
      break;
    }
    ++failures;
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
    CvClearError();
    EXPECT_EQ(j.cd->mV1, j.b);
    EXPECT_EQ(j.b->mLineCount, 2);
    EXPECT_TRUE(j.m.CheckAll(1));
  }
  EXPECT_EQ(failures, 2);
}

TEST_F(LineTest, MergeCoincidentLines) {
  // Two triangles a-b-c and b-a-d whose shared side is kept as two lines
  // with an empty wedge between them.
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{0, 1, 0});
  CvMVertex* d = m.AddVertex(CvVec3{0, -1, 0});
  CvMFace* up = m.AddFace(a, b, c);
  CvMLine* first = a->LineTo(b);
  // A second a-b line on the open side of the first.
  CvMLine* second = m.AddLine(b, a, first->mNextAtV1, first, first->mPrevAtV0, first);
  CvMFace* down = m.AddFace(b, a, d);
  ASSERT_NE(down, nullptr);
  ASSERT_TRUE(second->mFaceA == down || second->mFaceB == down);
  EXPECT_TRUE(first->MergeCoincident(second));
  EXPECT_TRUE(second->IsDeleted());
  EXPECT_TRUE(first->mFaceA == up && first->mFaceB == down);
  CvMCheckReport report;
  EXPECT_TRUE(m.CheckAll(1, &report)) << report.mText;
}

// The side records: elements that never set their rare fields go without
// one; a copy gets a record of its own holding the same values (so
// clearing the original leaves the copy as it was), and a copy of an
// element without values (no record, or one holding defaults) clears the
// target's record and makes none. A line parameter
// keeps its bits: -0.0 and a NaN make a record, +0.0 does not; a side word
// makes one for any value but 0.
TEST_F(LineTest, SideRecordsAreOwnedAndCopiedByValue) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMLine* l = m.AddLine(a, b);
  EXPECT_EQ(l->Side(), nullptr);
  EXPECT_EQ(a->Side(), nullptr);

  CvMVertex p;
  p.SetLineParam(0.5);
  l->AttachVertex(&p);
  CvMLine copy;
  ASSERT_TRUE(l->CopyTo(&copy));
  ASSERT_NE(copy.Side(), nullptr);
  EXPECT_NE(copy.Side(), l->Side());
  EXPECT_EQ(copy.Attached(), &p);
  CvMVertex pc;
  ASSERT_TRUE(p.CopyTo(&pc));
  EXPECT_NE(pc.Side(), p.Side());
  EXPECT_EQ(pc.OnLine(), l);
  EXPECT_EQ(pc.LineParam(), 0.5);
  l->DetachVertex(&p);
  EXPECT_EQ(l->Attached(), nullptr);
  EXPECT_EQ(copy.Attached(), &p);
  EXPECT_EQ(pc.OnLine(), l);
  // A copy from an element whose record holds defaults again: the
  // parameter stays on a detached vertex, the line's record is empty.
  EXPECT_EQ(p.LineParam(), 0.5);
  ASSERT_TRUE(l->CopyTo(&copy));
  EXPECT_EQ(copy.Attached(), nullptr);
  // Either kind's record holding defaults copies as none: the target
  // makes no record of its own.
  CvMLine freshLine;
  ASSERT_TRUE(l->CopyTo(&freshLine));
  EXPECT_EQ(freshLine.Side(), nullptr);
  CvMVertex detached;
  ASSERT_TRUE(detached.SetOnLine(l));
  ASSERT_TRUE(detached.SetOnLine(nullptr));
  ASSERT_NE(detached.Side(), nullptr);
  EXPECT_FALSE(detached.HasSideFields());
  EXPECT_TRUE(p.HasSideFields());
  CvMVertex freshVertex;
  ASSERT_TRUE(detached.CopyTo(&freshVertex));
  EXPECT_EQ(freshVertex.Side(), nullptr);
  CvMVertex plain;
  ASSERT_TRUE(plain.CopyTo(&pc));
  EXPECT_EQ(pc.OnLine(), nullptr);
  EXPECT_EQ(pc.LineParam(), 0.0);

  struct Case {
    double t;
    bool record;
  };
  for (const Case& c : {Case{0.0, false}, Case{-0.0, true}, Case{std::nan(""), true}, Case{0.25, true}}) {
    CvMVertex v;
    ASSERT_TRUE(v.SetLineParam(c.t));
    EXPECT_EQ(v.Side() != nullptr, c.record) << c.t;
    CvMVertex w;
    ASSERT_TRUE(v.CopyTo(&w));
    EXPECT_EQ(std::bit_cast<uint64_t>(w.LineParam()), std::bit_cast<uint64_t>(c.t)) << c.t;
  }
  for (const int32_t word : {0, 1, 2, 3, -7, 900, INT32_MIN, INT32_MAX}) {
    CvMLine s;
    ASSERT_TRUE(s.SetSideWord(word));
    EXPECT_EQ(s.Side() != nullptr, word != 0) << word;
    EXPECT_EQ(s.SideWord(), word);
    CvMLine t;
    ASSERT_TRUE(t.SetSideWord(5));
    ASSERT_TRUE(s.CopyTo(&t));
    EXPECT_EQ(t.SideWord(), word);
    if (word != 0) {
      EXPECT_NE(t.Side(), s.Side());
    }
    ASSERT_TRUE(s.SetSideWord(0));
    EXPECT_EQ(s.SideWord(), 0);
    EXPECT_EQ(t.SideWord(), word) << word;
  }
  EXPECT_FALSE(CvFailed());
}

// A line's group lives in the line while it has no side record and in the
// record once it has one: setting either, making the record (or failing to),
// copying in every combination, handing the record over and clearing the
// line all answer the group last set.
TEST_F(LineTest, GroupMovesIntoTheSideRecord) {
  CvMGroup g1;
  CvMGroup g2;
  struct Row {
    const char* name;
    CvMGroup* before;  // set before the side word
    int32_t word;      // 0: no record is made
    int failAfter;     // the record's allocation fails when 0
    CvMGroup* after;   // set afterwards
  };
  const Row rows[] = {
      {"no record", &g1, 0, -1, &g1},
      {"no record, regrouped", &g1, 0, -1, &g2},
      {"record", &g1, 7, -1, &g1},
      {"record, regrouped", &g1, 7, -1, &g2},
      {"record, ungrouped", &g1, 7, -1, nullptr},
      {"record fails", &g2, 7, 0, &g2},
      {"record, no group", nullptr, -3, -1, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvClearError();
    CvMLine l;
    l.SetGroup(r.before);
    CvMBlockPool::sFailCountdown = r.failAfter;
    const bool made = l.SetSideWord(r.word);
    CvMBlockPool::sFailCountdown = -1;
    const bool record = r.word != 0 && r.failAfter < 0;
    EXPECT_EQ(made, r.failAfter < 0);
    EXPECT_EQ(CvFailed(), !made);
    CvClearError();
    EXPECT_EQ(l.Side() != nullptr, record);
    EXPECT_EQ(l.Group(), r.before);
    l.SetGroup(r.after);
    EXPECT_EQ(l.Group(), r.after);
    EXPECT_EQ(l.SideWord(), record ? r.word : 0);

    // Copies onto a line with a record and onto one without.
    CvMLine withRecord;
    ASSERT_TRUE(withRecord.SetSideWord(5));
    withRecord.SetGroup(&g1);
    CvMLine plain;
    plain.SetGroup(&g2);
    for (CvMLine* t : {&withRecord, &plain}) {
      ASSERT_TRUE(l.CopyTo(t));
      EXPECT_EQ(t->Group(), r.after);
      EXPECT_EQ(t->SideWord(), record ? r.word : 0);
      EXPECT_EQ(t->HasSideFields(), record);
    }
    EXPECT_EQ(plain.Side() != nullptr, record);

    // The record handed to the plain copy: both keep their groups.
    CvMLine other;
    other.SetGroup(&g1);
    if (CvMLineSide* side = l.TakeSide()) {
      EXPECT_EQ(l.Side(), nullptr);
      EXPECT_EQ(l.Group(), r.after);
      other.AdoptSide(side);
      EXPECT_EQ(other.Side(), side);
      EXPECT_EQ(other.Group(), &g1);
      EXPECT_EQ(other.SideWord(), r.word);
    }
    for (CvMLine* x : {&l, &withRecord, &other}) {
      x->ClearFields(nullptr);
      EXPECT_EQ(x->Group(), nullptr);
      EXPECT_FALSE(x->HasSideFields());
    }
  }
  EXPECT_FALSE(CvFailed());
}

}  // namespace line_test
