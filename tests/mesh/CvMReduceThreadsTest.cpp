// The reduction's steps that are shared out over threads give the very mesh
// the one-thread walk gives: same elements in the same list order, same
// links, same positions to the bit. The thread count is fixed through
// gCvFixedWorkerCount; the grids have rows squashed into slivers, so that
// the sliver repair runs and the faces it leaves are tested again. A large
// mesh's faces are copied for undo on a thread of their own while the
// first pass rates: textured faces among them, and memory running out
// there, leave the mesh as the command's undo expects.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "GridTestUtil.h"
#include "TopologyTestUtil.h"
#include "core/CvMElement.h"
#include "mesh/CvMReduceParts.h"

namespace reduce_threads_test {

class ReduceThreadsTest : public TopoTest {
 protected:
  void TearDown() override {
    gCvFixedWorkerCount = 0;
    CvMBlockPool::sFailCountdown = -1;
    TopoTest::TearDown();
  }
};

// Every element of the mesh by its place in its list: each link as the
// place of the element it points at (-1 for none), positions by their bits.
std::vector<int64_t> Signature(const CvMMeshObj& m) {
  std::unordered_map<const void*, int64_t> place;
  int64_t n = 0;
  for (CvMVertex* e : *m.mVertices) place[e] = n++;
  for (CvMLine* e : *m.mLines) place[e] = n++;
  for (CvMFace* e : *m.mFaces) place[e] = n++;
  auto at = [&](const void* p) -> int64_t {
    if (p == nullptr) return -1;
    const auto it = place.find(p);
    return it == place.end() ? -2 : it->second;
  };
  auto bits = [](double d) {
    int64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
  };
  std::vector<int64_t> s;
  for (CvMVertex* e : *m.mVertices) {
    for (int64_t x : {bits(e->mPos.x), bits(e->mPos.y), bits(e->mPos.z), int64_t{e->mFlags}, at(e->mLine),
                      int64_t{e->mLineCount}}) {
      s.push_back(x);
    }
  }
  for (CvMLine* e : *m.mLines) {
    for (int64_t x : {at(e->mV0), at(e->mV1), at(e->mNextAtV0), at(e->mPrevAtV0), at(e->mPrevAtV1), at(e->mNextAtV1),
                      at(e->mFaceA), at(e->mFaceB), int64_t{e->mFlags}}) {
      s.push_back(x);
    }
  }
  for (CvMFace* e : *m.mFaces) s.push_back(at(e->mFirstLine));
  return s;
}

// A jittered, rippled grid of 2 x 120 x 90 triangles whose every seventh
// row of vertices is pulled almost onto the row below.
std::unique_ptr<CvMMeshObj> SquashedGrid() {
  constexpr int kNx = 120;
  std::vector<CvMVertex*> v;
  auto m = BuildGridMesh(kNx, 90, 0.2, &v);
  for (size_t k = 0; k < v.size(); ++k) {
    CvMVertex* p = v[k];
    const int row = static_cast<int>(k / (kNx + 1));
    if (row % 7 == 3) p->mPos.y = v[k - (kNx + 1)]->mPos.y + 0.01;
    p->mPos.z = 0.3 * std::sin(0.7 * p->mPos.x) * std::cos(0.5 * p->mPos.y);
  }
  m->EndEdit(false);
  return m;
}

// The thread counts compared (as many as the machine has, at most).
constexpr int kThreadCounts[] = {1, 4, 8};

TEST_F(ReduceThreadsTest, ReductionGivesTheSameMeshOnOneFourOrEightThreads) {
  std::vector<int64_t> results[3];
  int faces[3] = {};
  for (int i = 0; i < 3; ++i) {
    gCvFixedWorkerCount = kThreadCounts[i];
    auto m = SquashedGrid();
    m->ReduceAll(0.5);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(CheckMesh(*m), "");
    results[i] = Signature(*m);
    faces[i] = m->mFaces->CountElements();
  }
  EXPECT_LT(faces[0], 2 * 120 * 90 * 6 / 10);
  EXPECT_TRUE(results[0] == results[1]);
  EXPECT_TRUE(results[0] == results[2]);
}

TEST_F(ReduceThreadsTest, SliverRepairGivesTheSameMeshAndFacesOnOneFourOrEightThreads) {
  std::vector<int64_t> results[3];
  std::vector<int64_t> made[3];
  for (int i = 0; i < 3; ++i) {
    gCvFixedWorkerCount = kThreadCounts[i];
    auto m = SquashedGrid();
    CvArray<CvMLine*> lines;
    for (CvMLine* l : *m->mLines) lines.Add(l);
    CvArray<CvMFace*> faces;
    m->BeginEdit();
    m->RemoveSliverFaces(lines, 0.05, &faces);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(CheckMesh(*m), "");
    // The squashed rows were repaired: many faces were split and reported.
    EXPECT_GT(faces.mCount, 100);
    results[i] = Signature(*m);
    std::unordered_map<const void*, int64_t> place;
    int64_t n = 0;
    for (CvMFace* f : *m->mFaces) place[f] = n++;
    for (CvMFace* f : faces) made[i].push_back(place.count(f) != 0 ? place[f] : -1);
  }
  EXPECT_TRUE(results[0] == results[1] && results[0] == results[2]);
  EXPECT_TRUE(made[0] == made[1] && made[0] == made[2]);
}

// Every 40th face gets corner coordinates: the face copier stops at the
// first of them and the rest are copied before the first collapse.
TEST_F(ReduceThreadsTest, TexturedFacesAmongThemAreCopiedAndUndone) {
  auto m = SquashedGrid();
  int k = 0;
  for (CvMFace* f : *m->mFaces) {
    const double uv[6] = {0.0, 0.0, 1.0, 0.0, 0.0, 1.0};
    if (k++ % 40 == 7) {
      ASSERT_TRUE(f->SetCornerUVs(uv));
    }
  }
  ASSERT_GE(m->mFaces->CountElements(), 20000);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->ReduceAll(0.5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(*m), "");
  const std::vector<int64_t> reduced = Signature(*m);
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
  m->ExchangeUndo(true);
  EXPECT_TRUE(Signature(*m) == reduced);
}

// The pool refuses a face copy partway through the faces: the reduction
// stops before anything collapses, reports running out of memory, and
// taking the edit back gives the mesh as it was.
TEST_F(ReduceThreadsTest, MemoryRunningOutWhileCopyingFacesStopsBeforeAnyCollapse) {
  auto m = SquashedGrid();
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  const int faces = m->mFaces->CountElements();
  ASSERT_GE(faces, 20000);
  CvMBlockPool::sFailCountdown = m->mLines->CountElements() + m->mVertices->CountElements() + faces / 2;
  m->ReduceAll(0.5);
  CvMBlockPool::sFailCountdown = -1;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  EXPECT_EQ(m->mFaces->CountElements(), faces);
  CvClearError();
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

}  // namespace reduce_threads_test
