// The exchange of a whole-mesh step: a reduction backs up every element, so
// undo restores deleted elements from their backups, swaps the contents of
// every surviving pair and takes out what the step made. Faces with texture
// corners, stored corner normals and a line drawn inside them take the
// long copy; the rest swap word by word. Undo gives back every field of
// every element, redo the reduced ones, also when the step is reloaded from
// the undo ring after a later command.
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "GridTestUtil.h"
#include "TopologyTestUtil.h"
#include "core/CvMVecOps.h"

namespace {

// Every field an undo must restore, per element address.
struct FullSnapshot {
  using V = std::tuple<double, double, double, uint32_t, const void*, int, double, double>;
  using L = std::tuple<const void*, const void*, const void*, const void*, const void*, const void*, const void*,
                       const void*, uint32_t, int, const void*>;
  using F = std::tuple<const void*, const void*, uint16_t, int, int, int, std::vector<double>, std::vector<double>,
                       std::vector<const void*>>;
  std::map<const void*, V> v;
  std::map<const void*, L> l;
  std::map<const void*, F> f;

  static FullSnapshot Of(const CvMMeshObj& m) {
    FullSnapshot s;
    for (CvMVertex* e : *m.mVertices) {
      s.v[e] = {e->mPos.x, e->mPos.y, e->mPos.z, e->mFlags, e->mLine, e->mLineCount, e->mFaceU, e->mFaceV};
    }
    for (CvMLine* e : *m.mLines) {
      const void* refFace = e->mRefItem != nullptr ? e->mRefItem->mFace : nullptr;
      s.l[e] = {e->mV0,    e->mV1,    e->mNextAtV0, e->mPrevAtV0, e->mPrevAtV1, e->mNextAtV1,
                e->mFaceA, e->mFaceB, e->mFlags,    e->mColor[1], refFace};
    }
    for (CvMFace* e : *m.mFaces) {
      std::vector<double> uv;
      if (e->mCornerUV != nullptr) {
        for (auto& c : e->mCornerUV->mUV) uv.insert(uv.end(), {c[0], c[1]});
      }
      std::vector<double> normals;
      if (e->mCornerNormals != nullptr) {
        for (const CvVec3& n : e->mCornerNormals->mNormal) normals.insert(normals.end(), {n.x, n.y, n.z});
      }
      std::vector<const void*> refs;
      if (e->mLineRefs != nullptr) {
        for (CvMFaceLineRef* item : *e->mLineRefs) refs.push_back(item->mLine);
      }
      s.f[e] = {
          e->mFirstLine, e->mShader, e->mFaceFlags, e->mCornerFlags[0], e->mCornerFlags[1], e->mCornerFlags[2], uv,
          normals,       refs};
    }
    return s;
  }
  bool operator==(const FullSnapshot& o) const { return v == o.v && l == o.l && f == o.f; }
};

// A rippled grid whose faces carry texture corners (every second one),
// stored corner normals (every third one) and, in one face, a drawn line.
std::unique_ptr<CvMMeshObj> DecoratedGrid() {
  auto m = BuildGridMesh(14, 11, 0.15);
  for (CvMVertex* v : *m->mVertices) v->mPos.z = 0.3 * std::sin(v->mPos.x) * std::cos(0.7 * v->mPos.y);
  int i = 0;
  CvMFace* drawnIn = nullptr;
  for (CvMFace* f : *m->mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    if (i % 2 == 0) {
      const double uv[6] = {c[0]->mPos.x * 0.1, c[0]->mPos.y * 0.1, c[1]->mPos.x * 0.1,
                            c[1]->mPos.y * 0.1, c[2]->mPos.x * 0.1, c[2]->mPos.y * 0.1};
      f->SetCornerUVs(uv);
    }
    if (i % 3 == 0) f->SetCornerNormal(c[1], kCvCornerStored, {0.0, 0.6, 0.8});
    if (i == 40) drawnIn = f;
    ++i;
  }
  CvMVertex* c[3];
  drawnIn->GetCorners(c);
  auto inside = [&](double a, double b) {
    return cvm::Add(cvm::Scale(c[0]->mPos, 1.0 - a - b),
                    cvm::Add(cvm::Scale(c[1]->mPos, a), cvm::Scale(c[2]->mPos, b)));
  };
  CvMVertex* p = m->NewVertexAt(inside(0.2, 0.2));
  CvMVertex* q = m->NewVertexAt(inside(0.3, 0.3));
  m->NewLineInFace(p, q, nullptr, nullptr, nullptr, nullptr, drawnIn);
  m->EndEdit(false);
  return m;
}

class ExchangeTest : public TopoTest {
 protected:
  void TearDown() override {
    gGlobals.mUndoDepth = mDepth;
    TopoTest::TearDown();
  }
  int mDepth = gGlobals.mUndoDepth;
};

TEST_F(ExchangeTest, UndoOfAReductionGivesBackEveryField) {
  auto m = DecoratedGrid();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const FullSnapshot before = FullSnapshot::Of(*m);
  ASSERT_EQ(before.l.size(), static_cast<size_t>(CountOf(m->mLines)));
  m->ReduceAll(0.6);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const FullSnapshot reduced = FullSnapshot::Of(*m);
  ASSERT_LT(reduced.v.size(), before.v.size());
  for (int round = 0; round < 2; ++round) {
    m->ExchangeUndo(false);
    EXPECT_EQ(CheckMesh(*m), "");
    EXPECT_TRUE(FullSnapshot::Of(*m) == before) << "undo " << round;
    m->ExchangeUndo(true);
    EXPECT_EQ(CheckMesh(*m), "");
    EXPECT_TRUE(FullSnapshot::Of(*m) == reduced) << "redo " << round;
  }
}

// The reduction is committed and another command follows: undoing both
// reloads the reduction's step from the ring.
TEST_F(ExchangeTest, ReductionReloadedFromTheRingIsUndoneAndRedone) {
  gGlobals.mUndoDepth = 3;
  auto m = DecoratedGrid();
  m->ResetUndoRing();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const FullSnapshot before = FullSnapshot::Of(*m);
  m->ReduceAll(0.6);
  m->EndEdit(true);
  const FullSnapshot reduced = FullSnapshot::Of(*m);
  m->ReduceAll(0.7);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const FullSnapshot twice = FullSnapshot::Of(*m);
  ASSERT_LT(twice.v.size(), reduced.v.size());

  m->ExchangeUndo(false);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_TRUE(FullSnapshot::Of(*m) == reduced);
  ASSERT_TRUE(m->CanStep(0));
  m->ExchangeUndo(false);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_TRUE(FullSnapshot::Of(*m) == before);
  m->ExchangeUndo(true);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_TRUE(FullSnapshot::Of(*m) == reduced);
  m->ExchangeUndo(true);
  EXPECT_EQ(CheckMesh(*m), "");
  EXPECT_TRUE(FullSnapshot::Of(*m) == twice);
}

}  // namespace
