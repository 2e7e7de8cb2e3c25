// Polygon reduction: line costs, the pass schedule of the collapses, the
// whole-mesh and selection commands with undo, and the cases that reduce
// nothing.
#include <algorithm>
#include <cmath>
#include <thread>
#include <tuple>
#include <vector>

#include "GridTestUtil.h"
#include "TopologyTestUtil.h"
#include "core/CvMElement.h"
#include "mesh/CvMRingFree.h"

namespace mesh_obj_reduce_test {

class ReduceTest : public TopoTest {};

CvArray<CvMLine*>* AllLines(const CvMMeshObj& m, CvArray<CvMLine*>& out) {
  for (CvMLine* l : *m.mLines) out.Add(l);
  return &out;
}

const CvMCollapseCost* RecordOf(const CvArray<CvMCollapseCost>& records, const CvMLine* l) {
  for (const CvMCollapseCost& r : records) {
    if (r.mLine == l) return &r;
  }
  return nullptr;
}

TEST_F(ReduceTest, CountSetVerticesCountsEachEndOnce) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  CvArray<CvMLine*> lines;
  EXPECT_EQ(m->CountSetVertices(*AllLines(*m, lines)), 16);
  CvArray<CvMLine*> around;
  fx.v[5]->CollectLines(around);
  EXPECT_EQ(m->CountSetVertices(around), 7);
}

// The rating of the reduction walks each fan once and reads the corners of
// its faces from it; it gives the vertex's own Flatness bit for bit,
// whichever line each face starts at (a rippled grid, and the same after a
// reduction has rebuilt its faces).
TEST_F(ReduceTest, RatingsEqualFlatnessBitForBit) {
  std::vector<CvMVertex*> v;
  auto m = BuildGridMesh(20, 16, 0.3, &v);
  m->BeginEdit();
  for (CvMVertex* p : v) p->mPos.z = 0.4 * std::sin(0.7 * p->mPos.x) * std::cos(0.5 * p->mPos.y);
  for (int round = 0; round < 2; ++round) {
    if (round == 1) m->ReduceAll(0.6);
    ASSERT_EQ(gGlobals.mErrorState, kCvErrNone);
    CvArray<CvMLine*> lines;
    for (CvMLine* l : *m->mLines) lines.Add(l);
    m->NextMark();
    m->RateReductionVertices(lines);
    int rated = 0;
    for (CvMVertex* p : *m->mVertices) {
      if (p->mLine == nullptr) continue;
      ASSERT_EQ(p->mFaceU, p->Flatness()) << "round " << round;
      ++rated;
    }
    EXPECT_GT(rated, 150);
  }
}

// The promise that a mesh has no linked copies holds for that mesh only,
// on the thread that made it, until the mesh makes a vertex; a scope
// within a scope gives the outer promise back.
TEST_F(ReduceTest, RingFreeScopeHoldsUntilAVertexIsMade) {
  auto a = BuildGridMesh(2, 2);
  auto b = BuildGridMesh(2, 2);
  EXPECT_FALSE(CvMRingFreeScope::Holds(a.get()));
  {
    CvMRingFreeScope scope(a.get());
    EXPECT_TRUE(CvMRingFreeScope::Holds(a.get()));
    EXPECT_FALSE(CvMRingFreeScope::Holds(b.get()));
    bool elsewhere = true;
    std::thread([&] { elsewhere = CvMRingFreeScope::Holds(a.get()); }).join();
    EXPECT_FALSE(elsewhere);
    {
      CvMRingFreeScope inner(b.get());
      EXPECT_TRUE(CvMRingFreeScope::Holds(b.get()));
      EXPECT_FALSE(CvMRingFreeScope::Holds(a.get()));
    }
    EXPECT_TRUE(CvMRingFreeScope::Holds(a.get()));
    a->NewLinkedVertex(a->mVertices->First());
    EXPECT_FALSE(CvMRingFreeScope::Holds(a.get()));
  }
  EXPECT_FALSE(CvMRingFreeScope::Holds(a.get()));
}

// Two grids joined along a seam of linked copies reduce with their twin
// lines reconciled (the promise above is not made for them): the mesh stays
// sound, linked copies share one place, and the undo brings the seam back.
TEST_F(ReduceTest, MeshWithLinkedCopiesReducesSoundly) {
  std::vector<CvMVertex*> left;
  auto m = BuildGridMesh(10, 10, 0.2, &left);
  m->BeginEdit();
  std::vector<CvMVertex*> right;
  for (int j = 0; j <= 10; ++j) {
    for (int i = 0; i <= 10; ++i) {
      CvMVertex* seam = left[j * 11 + 10];
      right.push_back(i == 0 ? m->NewLinkedVertex(seam) : m->NewVertexAt({10.0 + i, j + 0.1 * i, 0.2 * i}));
    }
  }
  for (int j = 0; j < 10; ++j) {
    for (int i = 0; i < 10; ++i) {
      CvMVertex* a = right[j * 11 + i];
      CvMVertex* b = right[j * 11 + i + 1];
      CvMVertex* c = right[(j + 1) * 11 + i + 1];
      CvMVertex* d = right[(j + 1) * 11 + i];
      m->NewFaceFromVertices(a, b, c, nullptr);
      m->NewFaceFromVertices(a, c, d, nullptr);
    }
  }
  m->EndEdit(false);
  auto linked = [&] {
    int n = 0;
    for (CvMVertex* v : *m->mVertices) n += v->mRingNext != v;
    return n;
  };
  ASSERT_EQ(linked(), 22);
  m->BeginEdit();
  m->ReduceAll(0.5);
  ASSERT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(CheckMesh(*m), "");
  for (CvMVertex* v : *m->mVertices) {
    EXPECT_EQ(v->mRingNext->mPos.x, v->mPos.x);
    EXPECT_EQ(v->mRingNext->mPos.y, v->mPos.y);
  }
  EXPECT_LT(m->mFaces->CountElements(), 250);
  // Undone, the seam is whole again.
  m->ExchangeUndo(false);
  EXPECT_EQ(linked(), 22);
  EXPECT_EQ(m->mFaces->CountElements(), 400);
  EXPECT_EQ(CheckMesh(*m), "");
}

// Grid3x3 is flat: every inside vertex rates 1 and so does a border vertex
// on a straight border; the corners rate lower. Border vertices carry the
// feature mark.
TEST_F(ReduceTest, CostsFollowLengthFlatnessAndFeatureMarks) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  CvArray<CvMLine*> lines;
  AllLines(*m, lines);
  m->NextMark();
  m->RateReductionVertices(lines);
  CvArray<CvMCollapseCost> records;
  m->CollapseCostList(lines, records);
  ASSERT_EQ(records.mCount, lines.mCount);
  const double flat = 1.0 - 3.0 * 0.3333333333333333 + 0.1;

  struct Case {
    int a, b;
    double cost;
    int removed;  // -1 none
  } cases[] = {
      {5, 6, flat, -1},                 // inside, both flat
      {1, 5, flat, 5},                  // border to inside: the inside end goes
      {1, 2, 4 * flat, -1},             // along the border: four times
      {5, 10, std::sqrt(2.0) * flat, -1},  // hidden diagonal, inside
      {0, 5, std::sqrt(2.0) * flat, 5},    // the corner keeps its place
  };
  for (const Case& c : cases) {
    const CvMCollapseCost* r = RecordOf(records, fx.v[c.a]->LineTo(fx.v[c.b]));
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->mCost, c.cost, 1e-12) << c.a << "-" << c.b;
    EXPECT_EQ(r->mRemove, c.removed < 0 ? nullptr : fx.v[c.removed]) << c.a << "-" << c.b;
  }
}

TEST_F(ReduceTest, BentSurfaceCostsMore) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  CvArray<CvMLine*> lines;
  AllLines(*m, lines);
  m->NextMark();
  m->RateReductionVertices(lines);
  CvArray<CvMCollapseCost> flat;
  m->CollapseCostList(lines, flat);
  fx.v[5]->mPos.z = 0.8;
  fx.v[6]->mPos.z = 0.8;
  m->NextMark();
  m->RateReductionVertices(lines);
  CvArray<CvMCollapseCost> bent;
  m->CollapseCostList(lines, bent);
  CvMLine* l = fx.v[9]->LineTo(fx.v[10]);
  EXPECT_GT(RecordOf(bent, l)->mCost, RecordOf(flat, l)->mCost);
}

TEST_F(ReduceTest, DeletedLinesGetNoRecord) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  CvArray<CvMLine*> lines;
  AllLines(*m, lines);
  CvMLine* gone = fx.v[5]->LineTo(fx.v[6]);
  m->BeginEdit();
  m->BackupLineNeighbourhood(gone);
  m->CollapseLine(gone, fx.v[6]);
  ASSERT_TRUE(gone->IsDeleted());
  m->NextMark();
  m->RateReductionVertices(lines);
  CvArray<CvMCollapseCost> records;
  m->CollapseCostList(lines, records);
  EXPECT_EQ(RecordOf(records, gone), nullptr);
  for (const CvMCollapseCost& r : records) EXPECT_FALSE(r.mLine->IsDeleted());
}

TEST_F(ReduceTest, RecordsSortCheapestFirst) {
  CvMCollapseCost a, b;
  a.mCost = 0.5;
  b.mCost = 0.25;
  EXPECT_TRUE(CompareCollapseCost(b, a));
  EXPECT_FALSE(CompareCollapseCost(a, b));
  EXPECT_FALSE(CompareCollapseCost(a, a));
}

// 1000 end vertices at ratio 0.5: 500 collapses, of which passes 0, 1 and 2
// leave 249, 123 and 60 to do, and pass 3 runs through its list.
TEST_F(ReduceTest, PassesStopHalfwayUntilTheLast) {
  auto m = BuildGridMesh(39, 24, 0.2);
  CvArray<CvMLine*> lines;
  AllLines(*m, lines);
  ASSERT_EQ(m->CountSetVertices(lines), 1000);
  int remaining = 500;
  const int left[] = {249, 123, 60, 0};
  m->BeginEdit();
  for (CvMLine* l : lines) l->SaveUndoCopy();
  for (CvMVertex* v : *m->mVertices) v->SaveUndoCopy();
  for (CvMFace* f : *m->mFaces) f->SaveUndoCopy();
  for (int pass = 0; pass < 4; ++pass) {
    m->NextMark();
    m->RateReductionVertices(lines);
    m->NextMark();
    CvArray<CvMCollapseCost> records;
    m->CollapseCostList(lines, records);
    std::sort(records.begin(), records.end(), CompareCollapseCost);
    const bool done = m->CollapseCheapest(records, pass, remaining);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(remaining, left[pass]) << "pass " << pass;
    EXPECT_EQ(done, pass == 3) << "pass " << pass;
  }
  EXPECT_EQ(m->mVertices->CountElements(), 500);
  EXPECT_EQ(CheckMesh(*m), "");
}

TEST_F(ReduceTest, ReduceAllRemovesTheAskedShareAndIsUndone) {
  auto m = BuildGridMesh(12, 10, 0.25);
  for (CvMVertex* v : *m->mVertices) v->mPos.z = 0.3 * std::sin(v->mPos.x) * std::cos(0.7 * v->mPos.y);
  m->EndEdit(false);
  const int before = m->mVertices->CountElements();
  const TopoSnapshot original = TopoSnapshot::Of(*m);
  m->ReduceAll(0.5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(m->mVertices->CountElements(), before - before / 2);
  EXPECT_EQ(CheckMesh(*m), "");
  const TopoSnapshot reduced = TopoSnapshot::Of(*m);
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == original);
  EXPECT_EQ(CheckMesh(*m), "");
  m->ExchangeUndo(true);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == reduced);
}

// The pool refuses a line copy partway through the lines, on a mesh small
// enough to copy them in turn and on one large enough to copy them on a
// thread while the first pass rates: either way nothing collapses, running
// out of memory is reported, and taking the edit back gives the mesh as it
// was.
TEST_F(ReduceTest, MemoryRunningOutWhileCopyingLinesStopsBeforeAnyCollapse) {
  for (int columns : {12, 120}) {
    auto m = BuildGridMesh(columns, 90, 0.2);
    for (CvMVertex* v : *m->mVertices) v->mPos.z = 0.3 * std::sin(0.7 * v->mPos.x) * std::cos(0.5 * v->mPos.y);
    m->EndEdit(false);
    const TopoSnapshot before = TopoSnapshot::Of(*m);
    const int faces = m->mFaces->CountElements();
    const int lines = m->mLines->CountElements();
    CvMBlockPool::sFailCountdown = m->mVertices->CountElements() + lines / 2;
    m->ReduceAll(0.5);
    CvMBlockPool::sFailCountdown = -1;
    EXPECT_EQ(gGlobals.mErrorState, kCvErrPending) << columns;
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory) << columns;
    EXPECT_EQ(m->mFaces->CountElements(), faces) << columns;
    EXPECT_EQ(m->mLines->CountElements(), lines) << columns;
    CvClearError();
    m->ExchangeUndo(false);
    EXPECT_TRUE(TopoSnapshot::Of(*m) == before) << columns;
    EXPECT_EQ(CheckMesh(*m), "") << columns;
  }
}

// The vertices of a mesh in list order: position and line count.
std::vector<std::tuple<double, double, double, int>> VertexRows(const CvMMeshObj& m) {
  std::vector<std::tuple<double, double, double, int>> rows;
  for (CvMVertex* v : *m.mVertices) rows.emplace_back(v->mPos.x, v->mPos.y, v->mPos.z, v->mLineCount);
  return rows;
}

// Before it copies anything a whole-mesh reduction opens the edit, backs up
// the selection and clears away vertices without lines; when nothing is
// selected or drawn it skips those walks, and the mesh comes out as when
// they run (here forced by a selection cache that claims a selection the
// walks then do not find). A bare vertex goes, and undo brings it back.
TEST_F(ReduceTest, PreparationWithoutItsWalksGivesTheSameReduction) {
  auto build = [] {
    auto m = BuildGridMesh(30, 20, 0.2);
    for (CvMVertex* v : *m->mVertices) v->mPos.z = 0.3 * std::sin(0.7 * v->mPos.x) * std::cos(0.5 * v->mPos.y);
    m->EndEdit(false);
    return m;
  };
  auto quick = build();
  auto walked = build();
  walked->mHasSelVertices = 1;
  quick->ReduceAll(0.5);
  walked->ReduceAll(0.5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(quick->mHasSelVertices, 0);
  EXPECT_EQ(quick->mHasSelLines, 0);
  EXPECT_EQ(walked->mHasSelVertices, 1);
  EXPECT_EQ(quick->mFaces->CountElements(), walked->mFaces->CountElements());
  EXPECT_TRUE(VertexRows(*quick) == VertexRows(*walked));

  auto bare = build();
  CvMVertex* lone = bare->NewVertexAt({100.0, 100.0, 0.0});
  bare->EndEdit(false);
  const TopoSnapshot before = TopoSnapshot::Of(*bare);
  bare->ReduceAll(0.5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(lone->IsDeleted());
  EXPECT_TRUE(VertexRows(*bare) == VertexRows(*quick));
  bare->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*bare) == before);
}

TEST_F(ReduceTest, FeatureVerticesKeepTheirPlaces) {
  // A flat grid whose border is a rectangle: every collapse that touches the
  // border removes the inside end, so no border vertex leaves the border.
  auto m = BuildGridMesh(8, 8, 0.0);
  m->ReduceAll(0.8);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (CvMVertex* v : *m->mVertices) {
    bool open = false;
    bool sharp = false;
    v->ClassifyLines(&open, &sharp);
    if (!open) continue;
    const bool onBorder = v->mPos.x == 0.0 || v->mPos.x == 8.0 || v->mPos.y == 0.0 || v->mPos.y == 8.0;
    EXPECT_TRUE(onBorder) << v->mPos.x << ", " << v->mPos.y;
  }
  EXPECT_EQ(CheckMesh(*m), "");
}

struct NothingCase {
  const char* name;
  Fixture (*build)(MeshSink&);
  double ratio;
};

class ReduceNothingTest : public ReduceTest, public ::testing::WithParamInterface<NothingCase> {};

TEST_P(ReduceNothingTest, LeavesTheMeshAsItWas) {
  auto m = BuildMesh(GetParam().build);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->ReduceAll(GetParam().ratio);
  EXPECT_EQ(gGlobals.mErrorState, 0) << GetParam().name;
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReduceNothingTest,
    ::testing::Values(NothingCase{"ratio 1 keeps everything", fixtures::Grid3x3, 1.0},
                      NothingCase{"16 x 0.05 is below one vertex", fixtures::Grid3x3, 0.95},
                      NothingCase{"a ratio above 1 asks for nothing", fixtures::Cube, 1.5},
                      // Every line of a tetrahedron would fold it flat: all
                      // four passes meet only refusals and end.
                      NothingCase{"only refused collapses", fixtures::Tetrahedron, 0.5}));

TEST_F(ReduceTest, ReduceSelectedKeepsTheRestOfTheMesh) {
  std::vector<CvMVertex*> v;
  auto m = BuildGridMesh(10, 10, 0.2, &v);
  // The vertices of the 5 x 5 block from (3, 3) to (7, 7) and every line
  // between two of them.
  CvArray<CvMVertex*> picked;
  std::vector<bool> inBlock(v.size(), false);
  for (int j = 3; j <= 7; ++j) {
    for (int i = 3; i <= 7; ++i) {
      picked.Add(v[j * 11 + i]);
      inBlock[j * 11 + i] = true;
    }
  }
  CvArray<CvMLine*> lines;
  for (CvMLine* l : *m->mLines) {
    int a = 0, b = 0;
    while (v[a] != l->mV0) ++a;
    while (v[b] != l->mV1) ++b;
    if (inBlock[a] && inBlock[b]) lines.Add(l);
  }
  m->SelectElements(nullptr, &lines, &picked);
  std::vector<CvVec3> old;
  for (CvMVertex* e : v) old.push_back(e->mPos);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  const int total = m->mVertices->CountElements();

  m->ReduceSelected(0.5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(m->mVertices->CountElements(), total - 12);  // 25 x 0.5, truncated
  for (size_t i = 0; i < v.size(); ++i) {
    if (inBlock[i]) continue;
    EXPECT_FALSE(v[i]->IsDeleted()) << i;
    EXPECT_EQ(v[i]->mPos.x, old[i].x) << i;
    EXPECT_EQ(v[i]->mPos.y, old[i].y) << i;
  }
  EXPECT_EQ(CheckMesh(*m), "");
  const TopoSnapshot after = TopoSnapshot::Of(*m);
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
  m->ExchangeUndo(true);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == after);
}

TEST_F(ReduceTest, EmptyHookBacksUpAndChangesNothing) {
  auto m = BuildMesh(fixtures::Cube);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->ApplyEmptyOpAll(0.5);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
  for (CvMFace* f : *m->mFaces) EXPECT_EQ(f->mUndoState, kCvMBackedUp);
  m->ApplyEmptyOpSelected(0.5);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

}  // namespace mesh_obj_reduce_test
