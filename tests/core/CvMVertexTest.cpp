#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "support/MeshFixtures.h"
#include "core/CvMGroup.h"
#include "core/CvMVecOps.h"
#include "support/VecExpect.h"

namespace vertex_test {

class VertexTest : public ::testing::Test {
 protected:
  // The material hooks are process-wide: later suites rely on the real ones.
  void SetUp() override {
    CvClearError();
    mSavedHooks = gCvMShaderHooks;
  }
  void TearDown() override {
    CvClearError();
    gCvMShaderHooks = mSavedHooks;
    CvMBlockPool::sFailCountdown = -1;
  }
  CvMShaderHooks mSavedHooks;
};

using testsupport::ExpectVec;

TEST_F(VertexTest, SharpnessPacking) {
  struct Row {
    int rate;
    bool corner;
    int reads;
  };
  const Row rows[] = {{0, false, 0}, {16, false, 16}, {17, false, 16}, {255, false, 254}, {3, true, 255}, {0, true, 255}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.rate);
    CvMVertex v;
    v.mFlags = 0x80 | (r.corner ? kCvVtxCorner : 0u);
    v.SetSharpness(r.rate);
    EXPECT_EQ(v.GetSharpness(), r.reads);
    EXPECT_TRUE(v.mFlags & 0x80);  // other bits stay
  }
  CvMVertex v;
  EXPECT_TRUE(EndsFatally([&] { v.SetSharpness(256); }));
  CvClearError();
  EXPECT_TRUE(EndsFatally([&] { v.SetSharpness(-1); }));
}

TEST_F(VertexTest, CentrePlaneHoldsXAtZero) {
  CvMVertex v;
  v.mFlags |= kCvVtxCentre;
  v.SetPosition(CvVec3{3, 4, 5});
  ExpectVec(v.mPos, CvVec3{0, 4, 5}, 1e-12);

  CvMVertex a, b, c;
  a.mPos = CvVec3{1, 0, 0};
  b.mPos = CvVec3{2, 3, 0};
  c.mPos = CvVec3{3, 0, 6};
  a.JoinRing(&b);
  a.JoinRing(&c);
  a.JoinRing(&b);  // already a member: the ring stays whole
  EXPECT_TRUE(a.RingContains(&c));
  EXPECT_TRUE(c.RingContains(&b));
  b.mFlags |= kCvVtxCentre;
  a.AverageRingPosition();
  for (CvMVertex* m : {&a, &b, &c}) ExpectVec(m->mPos, CvVec3{0, 1, 2}, 1e-12);
  a.SpreadCentreFlag();
  EXPECT_TRUE(c.mFlags & kCvVtxCentre);
  b.LeaveRing();
  EXPECT_EQ(b.mRingNext, &b);
  EXPECT_FALSE(a.RingContains(&b));
  EXPECT_TRUE(a.RingContains(&c));
  c.LeaveRing();
}

// A vertex in the middle of four planar quads whose hidden diagonals all
// meet it: each quad counts like one triangle.
TEST_F(VertexTest, ComputeNormalWeighsQuadsLikeTriangles) {
  TestMesh m;
  Fixture fx;
  const double a = 0.3, b = 0.5, d = 0.2;
  CvMVertex* o = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* e = m.AddVertex(CvVec3{1, 0, a});
  CvMVertex* ne = m.AddVertex(CvVec3{1, 1, a});
  CvMVertex* n = m.AddVertex(CvVec3{0, 1, 0});
  CvMVertex* nw = m.AddVertex(CvVec3{-1, 1, b});
  CvMVertex* w = m.AddVertex(CvVec3{-1, 0, b});
  CvMVertex* sw = m.AddVertex(CvVec3{-1, -1, b + d});
  CvMVertex* s = m.AddVertex(CvVec3{0, -1, d});
  CvMVertex* se = m.AddVertex(CvVec3{1, -1, a + d});
  fixtures::AddQuad(m, fx, o, e, ne, n);
  fixtures::AddQuad(m, fx, o, n, nw, w);
  fixtures::AddQuad(m, fx, o, w, sw, s);
  fixtures::AddQuad(m, fx, o, s, se, e);
  ASSERT_TRUE(m.CheckAll(1));
  ASSERT_EQ(o->mLineCount, 8);
  CvVec3 sum{0, 0, 0};
  for (int q = 0; q < 4; ++q) sum = cvm::Add(sum, fx.f[2 * q]->GetNormal());
  ExpectVec(o->ComputeNormal(), cvm::Unit(sum), 1e-12);

  // With one quad and two plain triangles around a vertex the quad's two
  // triangles together weigh as much as one plain triangle.
  TestMesh m2;
  Fixture f2;
  CvMVertex* c = m2.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* p1 = m2.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* p2 = m2.AddVertex(CvVec3{1, 1, 0});
  CvMVertex* p3 = m2.AddVertex(CvVec3{0, 1, 0});
  CvMVertex* p4 = m2.AddVertex(CvVec3{-1, 0, 1});
  CvMVertex* p5 = m2.AddVertex(CvVec3{0, -1, 1});
  fixtures::AddQuad(m2, f2, c, p1, p2, p3);
  CvMFace* t1 = m2.AddFace(c, p3, p4);
  CvMFace* t2 = m2.AddFace(c, p4, p5);
  ASSERT_TRUE(m2.CheckAll(1));
  const CvVec3 want = cvm::Unit(cvm::Add(f2.f[0]->GetNormal(), cvm::Add(t1->GetNormal(), t2->GetNormal())));
  ExpectVec(c->ComputeNormal(), want, 1e-12);
}

TEST_F(VertexTest, NormalsOfDegenerateFans) {
  // Two faces over the same corners in opposite windings cancel out.
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{0, 1, 0});
  ASSERT_NE(m.AddFace(a, b, c), nullptr);
  ASSERT_NE(m.AddFace(a, c, b), nullptr);
  a->mNormal = CvVec3{7, 7, 7};
  a->UpdateNormal();
  ExpectVec(a->mNormal, CvVec3{0, 1, 0}, 1e-12);
  // A vertex without faces.
  TestMesh w;
  CvMVertex* p = w.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* q = w.AddVertex(CvVec3{1, 0, 0});
  w.AddLine(p, q);
  ExpectVec(p->ComputeNormal(), CvVec3{0, 0, 1}, 1e-12);
}

TEST_F(VertexTest, BorderVertexHasOneSector) {
  TestMesh m;
  Fixture fx = fixtures::Grid3x3(m);
  // Raise an inner vertex so the faces around the border vertex differ.
  fx.v[5]->mPos.z = 0.7;
  CvMVertex* v = fx.v[1];
  v->mNormal = CvVec3{5, 5, 5};
  v->UpdateNormal();
  ExpectVec(v->mNormal, CvVec3{5, 5, 5}, 1e-12);
  CvArray<CvMFace*> faces;
  ASSERT_TRUE(v->CollectFaces(faces));
  ASSERT_EQ(faces.mCount, 3);
  CvVec3 sum{0, 0, 0};
  for (CvMFace* f : faces) sum = cvm::Add(sum, f->GetNormal());
  for (CvMFace* f : faces) {
    const int c = f->CornerIndex(v);
    ASSERT_GE(c, 0);
    EXPECT_EQ(f->mCornerFlags[c], kCvCornerStored);
    ExpectVec(f->CornerNormals()->mNormal[c], cvm::Unit(sum), 1e-12);
  }
}

TEST_F(VertexTest, CornerVertexUsesFaceNormals) {
  TestMesh m;
  Fixture fx = fixtures::Tetrahedron(m);
  CvMVertex* v = fx.v[0];
  for (CvMFace* f : fx.f) {
    for (int i = 0; i < 3; ++i) f->mCornerFlags[i] = 2;
  }
  v->mFlags |= kCvVtxCorner;
  v->mNormal = CvVec3{4, 4, 4};
  v->UpdateNormal();
  ExpectVec(v->mNormal, CvVec3{4, 4, 4}, 1e-12);
  int seen = 0;
  for (CvMFace* f : fx.f) {
    const int c = f->CornerIndex(v);
    if (c < 0) continue;
    EXPECT_EQ(f->mCornerFlags[c], kCvCornerFaceNormal);
    EXPECT_EQ(f->CornerNormals(), nullptr);
    ++seen;
  }
  EXPECT_EQ(seen, 3);
}

TEST_F(VertexTest, SharpLineCutsTheFanIntoSectors) {
  TestMesh m;
  Fixture fx = fixtures::Cube(m);
  CvMVertex* v = fx.v[0];
  // Mark the three cube edges at corner 0 sharp: each face keeps its own
  // plane normal there.
  CvArray<CvMLine*> lines;
  v->CollectLines(lines);
  for (CvMLine* l : lines) {
    if (!(l->mFlags & kCvLineDiagonal)) l->mFlags |= kCvLineSharp;
  }
  v->UpdateNormal();
  for (CvMFace* f : m.mFaces) {
    const int c = f->CornerIndex(v);
    if (c < 0) continue;
    EXPECT_EQ(f->mCornerFlags[c], kCvCornerStored);
    ExpectVec(f->CornerNormals()->mNormal[c], f->GetNormal(), 1e-12);
  }
}

TEST_F(VertexTest, FindOpenWedge) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMLine* l = m.AddLine(a, b);
  CvMLine *after, *before;
  ASSERT_TRUE(a->FindOpenWedge(b, &after, &before));
  EXPECT_EQ(after, l);
  EXPECT_EQ(before, l);

  // Faces in the east-north and west-south quarters leave two open wedges.
  TestMesh f;
  CvMVertex* o = f.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* e = f.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* n = f.AddVertex(CvVec3{0, 1, 0});
  CvMVertex* w = f.AddVertex(CvVec3{-1, 0, 0});
  CvMVertex* s = f.AddVertex(CvVec3{0, -1, 0});
  f.AddFace(o, e, n);
  f.AddFace(o, w, s);
  ASSERT_TRUE(f.CheckAll(0));
  CvMVertex northWest(CvVec3{-1, 1, 0}, nullptr);
  CvMVertex southEast(CvVec3{1, -1, 0}, nullptr);
  ASSERT_TRUE(o->FindOpenWedge(&northWest, &after, &before));
  EXPECT_EQ(before, o->LineTo(n));
  EXPECT_EQ(after, o->LineTo(w));
  ASSERT_TRUE(o->FindOpenWedge(&southEast, &after, &before));
  EXPECT_EQ(before, o->LineTo(s));
  EXPECT_EQ(after, o->LineTo(e));
}

TEST_F(VertexTest, FindWedgeInFace) {
  // A vertex inside a face with lines to two corners; face coordinates
  // decide which wedge a direction falls in.
  TestMesh m;
  CvMVertex* q = m.AddVertex(CvVec3{0.25, 0.25, 0});
  CvMVertex* c0 = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* c1 = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c2 = m.AddVertex(CvVec3{0, 1, 0});
  q->mFaceU = q->mFaceV = 0.25;
  c1->mFaceU = 1;
  c2->mFaceV = 1;
  CvMLine* toC0 = m.AddLine(q, c0);
  CvMLine* toC1 = m.AddLine(q, c1, toC0, toC0, nullptr, nullptr);
  CvMLine *after, *before;
  ASSERT_TRUE(q->FindWedgeInFace(c2, &after, &before));
  // Counter-clockwise from c1 the next line is c0; c2 lies between them.
  EXPECT_EQ(before, toC1);
  EXPECT_EQ(after, toC0);
  CvMVertex below(CvVec3{0, 0, 0}, nullptr);
  below.mFaceU = 0.5;
  below.mFaceV = 0.0;
  ASSERT_TRUE(q->FindWedgeInFace(&below, &after, &before));
  EXPECT_EQ(before, toC0);
  EXPECT_EQ(after, toC1);
}

TEST_F(VertexTest, DetachLastLineByMode) {
  struct Row {
    int mode;
    bool vertexDeleted;
    bool partnerDeleted;
  };
  for (const Row& r : {Row{0, true, false}, Row{1, false, false}, Row{2, true, true}}) {
    SCOPED_TRACE(r.mode);
    TestMesh m;
    CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
    CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
    CvMVertex* p = m.AddVertex(CvVec3{-1, 0, 0});
    a->mPartner = p;
    CvMLine* l = m.AddLine(a, b);
    a->DetachLine(l, r.mode);
    EXPECT_EQ(a->mLineCount, 0);
    EXPECT_EQ(a->IsDeleted(), r.vertexDeleted);
    EXPECT_EQ(p->IsDeleted(), r.partnerDeleted);
    if (!r.vertexDeleted) {
      EXPECT_EQ(a->mLine, nullptr);
    }
  }
}

TEST_F(VertexTest, DeleteWithLinesIsFatal) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  EXPECT_TRUE(EndsFatally([&] { fx.v[0]->Delete(); }));
}

TEST_F(VertexTest, UniformUVWithinTolerance) {
  static int texture;
  gCvMShaderHooks.mHasTexturePixels = [](const CvMShader* s) { return s == reinterpret_cast<const CvMShader*>(&texture); };
  struct Row {
    double diff;
    bool uniform;
  };
  for (const Row& r : {Row{2e-8, false}, Row{5e-9, true}}) {
    SCOPED_TRACE(r.diff);
    TestMesh m;
    m.mShader = reinterpret_cast<CvMShader*>(&texture);
    Fixture fx = fixtures::TwoTriangles(m);
    CvMVertex* v = fx.v[0];
    fx.f[0]->SetCornerUVs(std::array<double, 6>{0.25, 0.5, 1, 0, 1, 1}.data());
    fx.f[1]->SetCornerUVs(std::array<double, 6>{0.25 + r.diff, 0.5, 1, 1, 0, 1}.data());
    double u = -1, vv = -1;
    EXPECT_EQ(v->HasUniformUV(false, &u, &vv), r.uniform);
    EXPECT_NE(u, -1);
    v->GetCornerUV(fx.f[1], &u, &vv);
    EXPECT_DOUBLE_EQ(u, 0.25 + r.diff);
  }
  // A face whose material has no texture pixels has no textured corners,
  // even with a coordinate block left on it.
  TestMesh m;
  m.mShader = reinterpret_cast<CvMShader*>(&texture);
  Fixture fx = fixtures::Triangle(m);
  double u = 9, v = 9;
  fx.v[1]->GetCornerUV(fx.f[0], &u, &v);
  EXPECT_EQ(u, 1.0);
  fx.f[0]->mShader = nullptr;
  fx.v[1]->GetCornerUV(fx.f[0], &u, &v);
  EXPECT_EQ(u, 0.0);
}

TEST_F(VertexTest, SetPartnerBacksUpAndUnpairs) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{2, 0, 0});
  a->mPartner = b;
  b->mPartner = a;
  m.CloseEdit();
  EXPECT_EQ(c->SetPartner(a), 0);
  EXPECT_EQ(c->mPartner, a);
  EXPECT_EQ(a->mPartner, c);
  EXPECT_EQ(b->mPartner, nullptr);
  EXPECT_EQ(m.mUndoVertices.CountElements(), 3);
  m.ExchangeUndo();
  EXPECT_EQ(a->mPartner, b);
  EXPECT_EQ(b->mPartner, a);
  EXPECT_EQ(c->mPartner, nullptr);
}

// A deleted vertex leaves the mesh; its partner must not keep naming it.
TEST_F(VertexTest, DeletedVertexReleasesItsPartner) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  a->mPartner = b;
  b->mPartner = a;
  m.CloseEdit();
  a->Delete();
  EXPECT_EQ(b->mPartner, nullptr);
  EXPECT_EQ(b->mUndoState, kCvMBackedUp);
  m.ExchangeUndo();  // undo: both back, paired again
  EXPECT_EQ(m.CountVertices(), 2);
  EXPECT_EQ(a->mPartner, b);
  EXPECT_EQ(b->mPartner, a);
  m.ExchangeUndo();  // redo
  EXPECT_EQ(m.CountVertices(), 1);
  EXPECT_EQ(b->mPartner, nullptr);

  // Deleting both, partner first, leaves nothing to release.
  m.CloseEdit();
  CvMVertex* c = m.AddVertex(CvVec3{2, 0, 0});
  c->mPartner = b;
  b->mPartner = c;
  m.CloseEdit();
  c->DeleteWithPartner();
  EXPECT_EQ(m.CountVertices(), 0);
  EXPECT_EQ(b->mUndoState, kCvMDeleted);
  m.ExchangeUndo();
  EXPECT_EQ(m.CountVertices(), 2);
  EXPECT_EQ(b->mPartner, c);
  EXPECT_EQ(c->mPartner, b);
}

TEST_F(VertexTest, CheckReportsBrokenFanAndRing) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMVertex* v = fx.v[0];
  CvMCheckReport report;
  v->mLineCount = 3;
  EXPECT_FALSE(v->CheckTopology(0, &report));
  EXPECT_NE(report.mText.find("line count"), std::string::npos);
  v->mLineCount = 2;
  CvMVertex other;
  v->mRingNext = &other;  // a ring that never comes back
  other.mRingNext = &other;
  report = CvMCheckReport{};
  EXPECT_FALSE(v->CheckTopology(1, &report));
  EXPECT_NE(report.mText.find("ring"), std::string::npos);
  v->mRingNext = v;
  EXPECT_TRUE(v->CheckTopology(1));
  // Copies of one point are few: a ring of 1000 members closes in time, one
  // of 1001 does not.
  for (int members : {1000, 1001}) {
    std::vector<CvMVertex> copies(members - 1);
    CvMVertex* at = v;
    for (CvMVertex& c : copies) at = at->mRingNext = &c;
    at->mRingNext = v;
    report = CvMCheckReport{};
    EXPECT_EQ(v->CheckTopology(1, &report), members == 1000) << members;
    v->mRingNext = v;
  }
}

TEST_F(VertexTest, AttachedVertexFaceCoordsAndNudge) {
  TestMesh m;
  Fixture fx = fixtures::Triangle(m);
  CvMFace* f = fx.f[0];
  CvMLine* lines[3];
  CvMVertex* corners[3];
  f->GetLines(lines);
  f->GetCorners(corners);
  CvMVertex p(CvVec3{0, 0, 0}, nullptr);
  p.SetLineParam(0.25);
  lines[1]->AttachVertex(&p);
  p.UpdateFaceCoords(lines, corners);
  const double s = lines[1]->mV0 == corners[1] ? 0.25 : 0.75;
  EXPECT_DOUBLE_EQ(p.mFaceU, 1 - s);
  EXPECT_DOUBLE_EQ(p.mFaceV, s);
  p.NudgeInward(f);
  EXPECT_DOUBLE_EQ(p.LineParam(), 0.25 + 5e-8);
  lines[1]->DetachVertex(&p);
  EXPECT_EQ(p.OnLine(), nullptr);
  CvMVertex loose;
  loose.mFaceU = 0.9;
  loose.mFaceV = 0.1;
  loose.NudgeInward(f);
  EXPECT_DOUBLE_EQ(loose.mFaceU, 0.9 - 5e-8);
  EXPECT_DOUBLE_EQ(loose.mFaceV, 0.1 + 5e-8);
}

// A vertex's group lives in the vertex while it has no side record and in the
// record once it has one: setting either, making the record (or failing to),
// copying in every combination, handing the record over and clearing the
// vertex all answer the group last set.
TEST_F(VertexTest, GroupMovesIntoTheSideRecord) {
  CvMGroup g1;
  CvMGroup g2;
  struct Row {
    const char* name;
    CvMGroup* before;  // set before the parameter
    double param;      // +0.0: no record is made
    int failAfter;     // the record's allocation fails when 0
    CvMGroup* after;   // set afterwards
  };
  const Row rows[] = {
      {"no record", &g1, 0.0, -1, &g1},
      {"no record, regrouped", &g1, 0.0, -1, &g2},
      {"record", &g1, 0.25, -1, &g1},
      {"record, regrouped", &g1, 0.25, -1, &g2},
      {"record, ungrouped", &g1, 0.25, -1, nullptr},
      {"record fails", &g2, 0.25, 0, &g2},
      {"record of -0.0, no group", nullptr, -0.0, -1, nullptr},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvClearError();
    const bool wanted = std::signbit(r.param) || r.param != 0.0;
    CvMVertex v;
    v.SetGroup(r.before);
    CvMBlockPool::sFailCountdown = r.failAfter;
    const bool made = v.SetLineParam(r.param);
    CvMBlockPool::sFailCountdown = -1;
    const bool record = wanted && r.failAfter < 0;
    EXPECT_EQ(made, r.failAfter < 0);
    EXPECT_EQ(CvFailed(), !made);
    CvClearError();
    EXPECT_EQ(v.Side() != nullptr, record);
    EXPECT_EQ(v.Group(), r.before);
    v.SetGroup(r.after);
    EXPECT_EQ(v.Group(), r.after);
    const double param = record ? r.param : 0.0;
    EXPECT_EQ(std::bit_cast<uint64_t>(v.LineParam()), std::bit_cast<uint64_t>(param));

    // Copies onto a vertex with a record and onto one without.
    CvMVertex withRecord;
    ASSERT_TRUE(withRecord.SetLineParam(0.5));
    withRecord.SetGroup(&g1);
    CvMVertex plain;
    plain.SetGroup(&g2);
    for (CvMVertex* t : {&withRecord, &plain}) {
      ASSERT_TRUE(v.CopyTo(t));
      EXPECT_EQ(t->Group(), r.after);
      EXPECT_EQ(std::bit_cast<uint64_t>(t->LineParam()), std::bit_cast<uint64_t>(param));
      EXPECT_EQ(t->HasSideFields(), record);
    }
    EXPECT_EQ(plain.Side() != nullptr, record);

    // Groups merge into both, whichever of the two holds a record.
    CvMVertex merged;
    merged.MergeAttributes(&v);
    EXPECT_EQ(merged.Group(), r.after);
    EXPECT_EQ(v.Group(), r.after);

    // The record handed to another vertex: both keep their groups.
    CvMVertex other;
    other.SetGroup(&g1);
    if (CvMVertexSide* side = v.TakeSide()) {
      EXPECT_EQ(v.Side(), nullptr);
      EXPECT_EQ(v.Group(), r.after);
      other.AdoptSide(side);
      EXPECT_EQ(other.Side(), side);
      EXPECT_EQ(other.Group(), &g1);
      EXPECT_EQ(std::bit_cast<uint64_t>(other.LineParam()), std::bit_cast<uint64_t>(r.param));
    }
    // Clearing drops the group and keeps the parameter along a line.
    for (CvMVertex* x : {&v, &withRecord, &other}) {
      const uint64_t kept = std::bit_cast<uint64_t>(x->LineParam());
      x->ClearFields(CvVec3{0.0, 0.0, 0.0}, nullptr);
      EXPECT_EQ(x->Group(), nullptr);
      EXPECT_EQ(std::bit_cast<uint64_t>(x->LineParam()), kept);
    }
  }
  EXPECT_FALSE(CvFailed());
}

}  // namespace vertex_test
