// Whole lists read into arrays from the order of their last read: whatever
// happened to the list since, the array is what a walk gives; and the
// whole-mesh passes that read their lists this way see every change made
// between two of them.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "GridTestUtil.h"
#include "TopologyTestUtil.h"
#include "core/CvMVertex.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMListOrder.h"

namespace list_order_test {

std::vector<CvMVertex*> Walked(const CvMVertexList& list) {
  std::vector<CvMVertex*> all;
  for (CvMVertex* v : list) all.push_back(v);
  return all;
}

// A list of vertices of its own (no mesh), with the changes a mesh's lists
// go through.
class ListOrderTest : public ::testing::Test {
 public:
  ~ListOrderTest() override {
    CvMListOrder<CvMVertex>::Forget();
    mList.Clear();
  }
  CvMVertex* Add() {
    auto* v = new CvMVertex(CvVec3{double(mMade++), 0.0, 0.0}, nullptr);
    mList.PushFront(v);
    return v;
  }
  void Destroy(CvMVertex* v) {
    v->UnlinkFromList();
    delete v;
  }
  CvMVertexList mList;
  int mMade = 0;
};

struct Change {
  const char* name;
  void (*apply)(ListOrderTest& t, std::vector<CvMVertex*>& kept);
};

void PrintTo(const Change& c, std::ostream* os) { *os << c.name; }

class ListOrderChangeTest : public ListOrderTest, public ::testing::WithParamInterface<Change> {};

TEST_P(ListOrderChangeTest, ReadGivesTheWalkAfterTheChange) {
  const Change& c = GetParam();
  for (int parts : {1, 3}) {
    SCOPED_TRACE(parts);
    CvMListOrder<CvMVertex>::Forget();
    mList.Clear();
    for (int i = 0; i < 3000; ++i) Add();
    // The first read walks; the second takes the first as its guess.
    EXPECT_EQ(CvMListOrder<CvMVertex>::Read(mList, parts), Walked(mList));
    EXPECT_EQ(CvMListOrder<CvMVertex>::Read(mList, parts), Walked(mList));
    std::vector<CvMVertex*> kept;  // unlinked but alive: freed at the end
    const std::vector<CvMVertex*> before = Walked(mList);
    c.apply(*this, kept);
    // The slots given back stay out of bounds while the order is read
    // (under the address sanitizer a read of one is reported).
    std::vector<CvMVertex*> gone;
    for (CvMVertex* v : before) {
      if (!CvMBlockPool::VertexPool().IsInUse(v)) gone.push_back(v);
    }
    for (CvMVertex* v : gone) ASAN_POISON_MEMORY_REGION(v, sizeof(CvMVertex));
    const std::vector<CvMVertex*> read = CvMListOrder<CvMVertex>::Read(mList, parts);
    for (CvMVertex* v : gone) ASAN_UNPOISON_MEMORY_REGION(v, sizeof(CvMVertex));
    EXPECT_EQ(read, Walked(mList)) << c.name;
    // And once more, from the mended order.
    EXPECT_EQ(CvMListOrder<CvMVertex>::Read(mList, parts), Walked(mList)) << c.name;
    for (CvMVertex* v : kept) delete v;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ListOrderChangeTest,
    ::testing::Values(
        Change{"nothing", [](ListOrderTest&, std::vector<CvMVertex*>&) {}},
        Change{"added at the front",
               [](ListOrderTest& t, std::vector<CvMVertex*>&) {
                 for (int i = 0; i < 50; ++i) t.Add();
               }},
        Change{"every seventh destroyed",
               [](ListOrderTest& t, std::vector<CvMVertex*>&) {
                 auto& u = t;
                 for (CvMVertex* v : Walked(u.mList)) {
                   if (static_cast<int>(v->mPos.x) % 7 == 3) u.Destroy(v);
                 }
               }},
        Change{"a long run destroyed, the first and the last too",
               [](ListOrderTest& t, std::vector<CvMVertex*>& kept) {
                 auto& u = t;
                 std::vector<CvMVertex*> all = Walked(u.mList);
                 for (size_t i = 1000; i < 1500; ++i) u.Destroy(all[i]);
                 u.Destroy(all.front());
                 all.back()->UnlinkFromList();
                 kept.push_back(all.back());
               }},
        Change{"a long run taken out and kept alive",
               [](ListOrderTest& t, std::vector<CvMVertex*>& kept) {
                 auto& u = t;
                 std::vector<CvMVertex*> all = Walked(u.mList);
                 for (size_t i = 200; i < 700; ++i) {
                   all[i]->UnlinkFromList();
                   kept.push_back(all[i]);
                 }
               }},
        Change{"moved to the front and to the end",
               [](ListOrderTest& t, std::vector<CvMVertex*>&) {
                 auto& u = t;
                 std::vector<CvMVertex*> all = Walked(u.mList);
                 for (size_t i : {1500u, 10u, 2998u}) {
                   all[i]->UnlinkFromList();
                   u.mList.PushFront(all[i]);
                 }
                 all[5]->UnlinkFromList();
                 CvMListOps::InsertAfter(all[2999], all[5]);
               }},
        Change{"reversed",
               [](ListOrderTest& t, std::vector<CvMVertex*>&) {
                 auto& u = t;
                 for (CvMVertex* v : Walked(u.mList)) {
                   v->UnlinkFromList();
                   u.mList.PushFront(v);
                 }
               }},
        Change{"all destroyed and others made in their slots",
               [](ListOrderTest& t, std::vector<CvMVertex*>&) {
                 auto& u = t;
                 u.mList.Clear();
                 for (int i = 0; i < 2000; ++i) u.Add();
               }},
        Change{"emptied", [](ListOrderTest& t, std::vector<CvMVertex*>&) {
                 t.mList.Clear();
               }}));

// Another list of the same kind read in between takes the place of the
// guess; the first list is then walked again.
TEST_F(ListOrderTest, ReadsOfTwoListsTakeTurns) {
  CvMVertexList other;
  for (int i = 0; i < 100; ++i) Add();
  for (int i = 0; i < 40; ++i) other.PushFront(new CvMVertex(CvVec3{-1.0 * i, 0.0, 0.0}, nullptr));
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(CvMListOrder<CvMVertex>::Read(mList, 2), Walked(mList));
    EXPECT_EQ(CvMListOrder<CvMVertex>::Read(other, 2), Walked(other));
    Add();
  }
  CvMListOrder<CvMVertex>::Forget();
  other.Clear();
}

// The passes between which a boolean changes its mesh: each one sees the
// changes made since the last.
class ListOrderPassTest : public TopoTest {};

TEST_F(ListOrderPassTest, PassesSeeElementsMadeAndDeletedSinceTheLastPass) {
  for (int workers : {1, 3}) {
    SCOPED_TRACE(workers);
    gCvFixedWorkerCount = workers;
    auto mesh = BuildGridMesh(30, 30);
    mesh->BeginEdit();
    EXPECT_TRUE(mesh->CheckConsistency(0, nullptr));
    EXPECT_EQ(mesh->RemoveIsolatedVertices(), 0);
    // Made since: found.
    mesh->NewVertexAt({50, 50, 0});
    mesh->NewVertexAt({51, 50, 0});
    EXPECT_EQ(mesh->RemoveIsolatedVertices(), 2);
    EXPECT_EQ(mesh->RemoveIsolatedVertices(), 0);
    // A vertex deleted since is no longer checked: one left alone with a
    // bad count is reported, and is not once it is gone.
    CvMVertex* loose = mesh->NewVertexAt({52, 50, 0});
    EXPECT_TRUE(mesh->CheckConsistency(0, nullptr));
    loose->mLineCount = 1;
    CvMCheckReport report;
    EXPECT_FALSE(mesh->CheckConsistency(0, &report));
    EXPECT_EQ(report.mText.find("vertex: no line but a line count") != std::string::npos, true) << report.mText;
    CvClearError();
    loose->mLineCount = 0;
    EXPECT_EQ(mesh->RemoveIsolatedVertices(), 1);
    EXPECT_TRUE(mesh->CheckConsistency(1, nullptr));
    gCvFixedWorkerCount = 0;
    mesh->EndEdit(false);
  }
}

// Inner lines split into twins, each keeping one of the two faces, as a cut
// leaves them.
int SplitInnerLinesIntoTwins(CvMMeshObj& mesh) {
  int twins = 0;
  for (double share : {0.02, 0.45, 0.97}) {
    CvMLine* l = ElementAlong(*mesh.mLines, share);
    if (l->mFaceA == nullptr || l->mFaceB == nullptr) continue;
    SplitIntoTwins(mesh, l);
    ++twins;
  }
  return twins;
}

// A check reads the lists and keeps their order; the merge of coincident
// lines and the clean-up that follow take it when the lists are as it was,
// mend it when they are not, and do the same either way.
TEST_F(ListOrderPassTest, PassesAfterACheckDoAsPassesWithoutOne) {
  for (int workers : {1, 3}) {
    for (int checks : {0, 1, 2}) {  // no check first, a check, a check and then a change
      SCOPED_TRACE(testing::Message() << workers << " workers, case " << checks);
      gCvFixedWorkerCount = workers;
      std::vector<CvMVertex*> v;
      auto mesh = BuildGridMesh(50, 50, 0.0, &v);
      const int lines = mesh->mLines->CountElements();
      for (size_t k = 51; k < v.size(); ++k) {
        if ((k / 51) % 9 == 4) v[k]->mPos = {v[k - 51]->mPos.x, v[k - 51]->mPos.y + 1e-5, 0.0};
      }
      if (checks == 2) {
        EXPECT_TRUE(mesh->CheckConsistency(0, nullptr));
      }
      ASSERT_EQ(SplitInnerLinesIntoTwins(*mesh), 3);
      if (checks == 1) {
        EXPECT_TRUE(mesh->CheckConsistency(0, nullptr));
      }
      mesh->EndEdit(false);
      mesh->BeginEdit();
      mesh->MergeBoundaryLinePairsAll();
      EXPECT_EQ(gGlobals.mErrorState, 0);
      EXPECT_EQ(mesh->mLines->CountElements(), lines);
      mesh->RemoveDegeneratesRepeatedly();
      EXPECT_EQ(gGlobals.mErrorState, 0);
      EXPECT_LT(mesh->mVertices->CountElements(), 51 * 51 - 4 * 51);  // the squashed rows are gone
      EXPECT_EQ(CheckMesh(*mesh, 1), "");
      gCvFixedWorkerCount = 0;
    }
  }
}

}  // namespace list_order_test
