#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <utility>
#include <atomic>
#include <memory>
#include <set>
#include <vector>

#include "support/MeshFixtures.h"
#include "core/CvForkJoin.h"
#include "core/CvMElement.h"
#include "core/CvMPoolReserve.h"

namespace element_test {

class ElementTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override {
    CvClearError();
    CvMBlockPool::sFailCountdown = -1;
    CvMBlockPool::sBadRelease = nullptr;
  }
};

// A private pool, so counts do not depend on what other tests left in the
// process-wide ones.
struct Payload {
  double d[4];
};

TEST_F(ElementTest, ThousandAndFirstSlotOpensSecondBlockAndCompactionFreesIt) {
  CvMBlockPool pool(sizeof(Payload));
  std::vector<void*> slots;
  for (int i = 0; i < 1000; ++i) slots.push_back(pool.Take());
  EXPECT_EQ(pool.CountBlocks(), 1);
  EXPECT_EQ(pool.CountFreeSlots(), 0);
  void* extra = pool.Take();
  EXPECT_EQ(pool.CountBlocks(), 2);
  EXPECT_EQ(pool.CountFreeSlots(), 999);
  // Return the whole first block: compaction frees exactly that block.
  for (void* s : slots) pool.Release(s);
  pool.Compact();
  EXPECT_EQ(pool.CountBlocks(), 1);
  EXPECT_EQ(pool.CountFreeSlots(), 999);
  EXPECT_TRUE(pool.IsInUse(extra));
  pool.Release(extra);
  pool.Compact();
  EXPECT_EQ(pool.CountBlocks(), 0);
  EXPECT_EQ(pool.CountFreeSlots(), 0);
}

TEST_F(ElementTest, AfterCompactionSlotsComeFromOldestBlockLowestAddressFirst) {
  CvMBlockPool pool(sizeof(Payload));
  std::vector<char*> first, second;
  for (int i = 0; i < 1000; ++i) first.push_back(static_cast<char*>(pool.Take()));
  for (int i = 0; i < 10; ++i) second.push_back(static_cast<char*>(pool.Take()));
  // Free a few slots of the old block in a scrambled order, and one of the
  // new block.
  pool.Release(first[700]);
  pool.Release(first[5]);
  pool.Release(first[300]);
  pool.Release(second[0]);
  pool.Compact();
  EXPECT_EQ(pool.CountBlocks(), 2);
  EXPECT_EQ(static_cast<char*>(pool.Take()), first[5]);
  EXPECT_EQ(static_cast<char*>(pool.Take()), first[300]);
  EXPECT_EQ(static_cast<char*>(pool.Take()), first[700]);
  EXPECT_EQ(static_cast<char*>(pool.Take()), second[0]);
  for (char* p : first) pool.Release(p);
  for (size_t i = 1; i < second.size(); ++i) pool.Release(second[i]);
  pool.Release(second[0]);
  pool.Compact();
}

// A burst larger than the largest chunk, announced ahead: its blocks are
// carved one after the other from a single run of memory, where unannounced
// they would be spread over several chunks.
TEST_F(ElementTest, ReservedBurstIsCarvedFromOneRunInAddressOrder) {
  struct Big {
    char bytes[4096];
  };
  CvMBlockPool pool(sizeof(Big));
  constexpr int kBlocks = 20;  // about 80 MiB
  constexpr int kTakes = kBlocks * CvMBlockPool::kSlotsPerBlock;
  CvMReserveSlots({{&pool, kTakes}, {&pool, 0}});
  std::vector<char*> slots;
  slots.reserve(kTakes);
  for (int i = 0; i < kTakes; ++i) {
    slots.push_back(static_cast<char*>(pool.Take()));
    ASSERT_NE(slots.back(), nullptr);
  }
  EXPECT_EQ(pool.CountBlocks(), kBlocks);
  const ptrdiff_t blockBytes = (sizeof(CvMBlockPool::Block) + sizeof(Big) * CvMBlockPool::kSlotsPerBlock + 63) & ~63;
  for (int k = 1; k < kBlocks; ++k) {
    EXPECT_EQ(slots[k * CvMBlockPool::kSlotsPerBlock] - slots[(k - 1) * CvMBlockPool::kSlotsPerBlock], blockBytes)
        << "block " << k;
  }
  // Slots free again cover a later burst of the same size: nothing more is
  // set aside, and the takes reuse them.
  for (char* p : slots) pool.Release(p);
  CvMReserveSlots({{&pool, kTakes}});
  for (int i = 0; i < kTakes; ++i) ASSERT_NE(pool.Take(), nullptr);
  EXPECT_EQ(pool.CountBlocks(), kBlocks);
  EXPECT_EQ(pool.CountFreeSlots(), 0);
  for (char* p : slots) pool.Release(p);
  pool.Compact();
  EXPECT_EQ(pool.CountBlocks(), 0);
}

// The page helpers of a reserved burst end by themselves once their room is
// faulted in, and a stop ends them at once (the pools stop them so at
// process exit); the pool works the same without them.
template <int kBytes>
struct Sized {
  char bytes[kBytes];
};

template <class Big>
void TakeReservedBurst(int blocks, bool stopHelpers) {
  // Helpers of reserves made earlier in the process (by other tests) are
  // no part of this burst.
  CvMStopPoolHelpers();
  ASSERT_EQ(CvMPoolHelperCount(), 0);
  CvMBlockPool pool(sizeof(Big));
  const int takes = blocks * CvMBlockPool::kSlotsPerBlock;
  CvMReserveSlots({{&pool, takes}});
  EXPECT_LE(CvMPoolHelperCount(), 1 + kCvMPoolFillers);
  if (stopHelpers) {
    CvMStopPoolHelpers();
    EXPECT_EQ(CvMPoolHelperCount(), 0);
  }
  std::vector<void*> slots;
  for (int i = 0; i < takes; ++i) {
    slots.push_back(pool.Take());
    ASSERT_NE(slots.back(), nullptr);
    std::memset(slots.back(), 1, sizeof(Big));
  }
  EXPECT_EQ(pool.CountBlocks(), blocks);
  if (!stopHelpers) {
    for (int waited = 0; CvMPoolHelperCount() != 0 && waited < 400; ++waited) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(CvMPoolHelperCount(), 0);
  }
  for (void* p : slots) pool.Release(p);
  pool.Compact();
  EXPECT_EQ(pool.CountBlocks(), 0);
}

TEST_F(ElementTest, PageHelpersEndWithTheirRoomAndWhenStopped) {
  // About 80 MiB each, more than the largest chunk the pools grow to by
  // themselves, so each burst fills a chunk of its own whatever earlier
  // work left (a helper follows the carving until its chunk is used up):
  // both helpers start.
  TakeReservedBurst<Sized<4032>>(20, false);
  TakeReservedBurst<Sized<4000>>(20, true);
}

TEST_F(ElementTest, LastReturnedSlotIsTakenFirst) {
  CvMBlockPool pool(sizeof(Payload));
  void* a = pool.Take();
  void* b = pool.Take();
  pool.Release(a);
  pool.Release(b);
  EXPECT_EQ(pool.Take(), b);
  EXPECT_EQ(pool.Take(), a);
  pool.Release(a);
  pool.Release(b);
  pool.Compact();
}

TEST_F(ElementTest, ReturnedSlotsComeBeforeTheRestOfTheNewestBlock) {
  // A fresh block hands out its slots in address order; a slot given back
  // meanwhile is taken again first, and a never-used slot is no slot in use.
  CvMBlockPool pool(sizeof(Payload));
  char* a = static_cast<char*>(pool.Take());
  char* b = static_cast<char*>(pool.Take());
  char* c = static_cast<char*>(pool.Take());
  EXPECT_EQ(b, a + sizeof(Payload));
  EXPECT_EQ(c, b + sizeof(Payload));
  EXPECT_FALSE(pool.IsInUse(c + sizeof(Payload)));
  EXPECT_EQ(pool.CountFreeSlots(), 997);
  pool.Release(b);
  EXPECT_EQ(pool.CountFreeSlots(), 998);
  EXPECT_EQ(static_cast<char*>(pool.Take()), b);
  EXPECT_EQ(static_cast<char*>(pool.Take()), c + sizeof(Payload));
  // After a compaction the free list holds every unused slot, lowest first.
  pool.Release(a);
  pool.Compact();
  EXPECT_EQ(pool.CountFreeSlots(), 997);
  EXPECT_EQ(static_cast<char*>(pool.Take()), a);
  EXPECT_EQ(static_cast<char*>(pool.Take()), c + 2 * sizeof(Payload));
  for (char* p : {a, b, c, c + sizeof(Payload), c + 2 * sizeof(Payload)}) pool.Release(p);
  pool.Compact();
  EXPECT_EQ(pool.CountBlocks(), 0);
}

// The parts of a pass that were lent pools of their own grow and shrink
// them at the same time: the block memory all pools share stays whole. Each
// part takes slots enough for new chunks, marks them, gives half back,
// compacts and takes again; no slot is handed out twice, none is lost.
TEST_F(ElementTest, PartsLentPoolsOfTheirOwnGrowAndShrinkThemTogether) {
  constexpr int kParts = 4;
  constexpr int kSlots = 60000;
  static std::atomic<int> badReleases{0};
  badReleases = 0;
  CvMBlockPool::sBadRelease = [] { ++badReleases; };
  std::vector<std::unique_ptr<CvMBlockPool>> pools;
  for (int part = 0; part < kParts; ++part) {
    pools.push_back(std::make_unique<CvMBlockPool>(sizeof(Payload) + 16 * static_cast<size_t>(part)));
  }
  std::vector<std::vector<void*>> held(kParts);
  for (int round = 0; round < 3; ++round) {
    CvForkJoinOwnPools(kParts, [&](int part, int) {
      CvMBlockPool& pool = *pools[static_cast<size_t>(part)];
      std::vector<void*>& mine = held[static_cast<size_t>(part)];
      while (static_cast<int>(mine.size()) < kSlots) {
        void* slot = pool.Take();
        if (slot == nullptr) return;
        std::memset(slot, part + 1, pool.mSlotSize);
        mine.push_back(slot);
      }
      for (size_t i = mine.size() / 2; i < mine.size(); ++i) pool.Release(mine[i]);
      mine.resize(mine.size() / 2);
      pool.Compact();
    });
    std::set<void*> seen;
    for (int part = 0; part < kParts; ++part) {
      const CvMBlockPool& pool = *pools[static_cast<size_t>(part)];
      ASSERT_EQ(held[static_cast<size_t>(part)].size(), static_cast<size_t>(kSlots / 2)) << part;
      for (void* slot : held[static_cast<size_t>(part)]) {
        ASSERT_TRUE(seen.insert(slot).second) << "a slot handed out twice";
        ASSERT_TRUE(pool.IsInUse(slot));
        const auto* bytes = static_cast<const unsigned char*>(slot);
        ASSERT_EQ(bytes[0], part + 1);
        ASSERT_EQ(bytes[pool.mSlotSize - 1], part + 1);
      }
    }
  }
  EXPECT_EQ(badReleases.load(), 0);
  for (int part = 0; part < kParts; ++part) {
    CvMBlockPool& pool = *pools[static_cast<size_t>(part)];
    for (void* slot : held[static_cast<size_t>(part)]) pool.Release(slot);
    pool.Compact();
    EXPECT_EQ(pool.CountBlocks(), 0);
  }
}

TEST_F(ElementTest, SecondReleaseOfASlotEndsTheProgram) {
  CvMBlockPool pool(sizeof(Payload));
  void* a = pool.Take();
  pool.Release(a);
  static int ended = 0;
  ended = 0;
  CvMBlockPool::sBadRelease = [] { ++ended; };
  pool.Release(a);
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(pool.CountFreeSlots(), 1000);  // the free list did not change
  pool.Compact();
}

TEST_F(ElementTest, PointerThatIsNoSlotOfThePoolInUseEndsTheProgram) {
  CvMBlockPool pool(sizeof(Payload));
  CvMBlockPool other(sizeof(Payload));
  std::vector<char*> slots;
  for (int i = 0; i < 1001; ++i) slots.push_back(static_cast<char*>(pool.Take()));
  char* foreign = static_cast<char*>(other.Take());
  static int ended = 0;
  ended = 0;
  CvMBlockPool::sBadRelease = [] { ++ended; };
  Payload onStack{};
  const struct {
    const char* what;
    void* p;
  } cases[] = {
      {"memory outside every pool", &onStack},
      {"inside a slot", slots[10] + 8},
      {"a slot of another pool", foreign},
      {"the block head before the first slot", slots[0] - 8},
      {"a never-taken slot of the second block", slots[1000] + sizeof(Payload)},
  };
  int expected = 0;
  for (const auto& c : cases) {
    pool.Release(c.p);
    EXPECT_EQ(ended, ++expected) << c.what;
  }
  // Nothing of the pool changed: every taken slot is still in use.
  for (char* s : slots) EXPECT_TRUE(pool.IsInUse(s));
  EXPECT_FALSE(pool.IsInUse(foreign));
  EXPECT_TRUE(other.IsInUse(foreign));
  EXPECT_EQ(pool.CountFreeSlots(), 999);
  for (char* s : slots) pool.Release(s);
  other.Release(foreign);
  EXPECT_EQ(ended, expected);
  pool.Compact();
  other.Compact();
  EXPECT_EQ(pool.CountBlocks(), 0);
  EXPECT_EQ(other.CountBlocks(), 0);
}

TEST_F(ElementTest, SlotsHoldJustTheObject) {
  CvMBlockPool pool(sizeof(Payload));
  char* a = static_cast<char*>(pool.Take());
  char* b = static_cast<char*>(pool.Take());
  EXPECT_EQ(a + sizeof(Payload), b);
  pool.Release(a);
  pool.Release(b);
  pool.Compact();
  // Every element of a mesh carries no table pointer and no padding behind
  // the header's one-byte undo state: a face's six narrow fields all fit in
  // the header's last word, a line's colour does.
  auto at = [](const void* object, const void* field) {
    return static_cast<const char*>(field) - static_cast<const char*>(object);
  };
  CvMVertex v;
  CvMLine l;
  CvMFace f;
  EXPECT_EQ(sizeof(CvMElement), 40u);
  EXPECT_EQ(at(&v, &v.mLineCount), 36);
  EXPECT_EQ(at(&l, &l.mColor[0]), 33);
  EXPECT_EQ(at(&l, &l.mFlags), 36);
  EXPECT_EQ(at(&l, &l.mV0), 40);
  EXPECT_EQ(at(&f, &f.mColourKind), 33);
  EXPECT_EQ(at(&f, &f.mCornerFlags[2]), 38);
  EXPECT_EQ(sizeof(CvMFace), 80u);
}

TEST_F(ElementTest, PooledOperatorNewRejectsForeignSize) {
  EXPECT_DEATH(CvMVertex::operator new(sizeof(CvMVertex) + 8), "");
}

TEST_F(ElementTest, FailedTakeAnswersNull) {
  CvMBlockPool::sFailCountdown = 1;
  CvMVertex* ok = new CvMVertex();
  CvMVertex* failed = new CvMVertex();
  EXPECT_NE(ok, nullptr);
  EXPECT_EQ(failed, nullptr);
  delete ok;
}

// A take of many slots gets them all, each in use, or, when a take on the
// way fails, gives back the ones it took.
TEST_F(ElementTest, TakingManySlotsTakesAllOrGivesThemBack) {
  CvMBlockPool pool(sizeof(Payload));
  std::vector<void*> slots(2500, nullptr);
  ASSERT_TRUE(pool.TakeMany(slots.data(), slots.size()));
  EXPECT_EQ(std::set<void*>(slots.begin(), slots.end()).size(), slots.size());
  for (void* s : slots) EXPECT_TRUE(pool.IsInUse(s));
  EXPECT_EQ(pool.CountBlocks(), 3);
  for (void* s : slots) pool.Release(s);
  for (int countdown : {0, 1, 999, 2499}) {
    CvMBlockPool::sFailCountdown = countdown;
    std::vector<void*> more(2500, nullptr);
    EXPECT_FALSE(pool.TakeMany(more.data(), more.size())) << countdown;
    EXPECT_EQ(CvMBlockPool::sFailCountdown, -1);
    EXPECT_EQ(pool.CountFreeSlots(), 3 * CvMBlockPool::kSlotsPerBlock) << countdown;
  }
  EXPECT_TRUE(pool.TakeMany(nullptr, 0));
  pool.Compact();
  EXPECT_EQ(pool.CountBlocks(), 0);
}

TEST_F(ElementTest, ListCountKeepsInsertionsWhileWalkFindsLiveElements) {
  TestMesh m;
  CvMVertex* a = m.AddVertex(CvVec3{0, 0, 0});
  CvMVertex* b = m.AddVertex(CvVec3{1, 0, 0});
  CvMVertex* c = m.AddVertex(CvVec3{2, 0, 0});
  // New elements go to the front.
  EXPECT_EQ(m.mVertices.First(), c);
  EXPECT_EQ(c->mNext, b);
  EXPECT_EQ(a->mNext, nullptr);
  EXPECT_EQ(c->mPrev, &m.mVertices.mSentinel);
  EXPECT_EQ(m.mVertices.mSentinel.mPrev, nullptr);
  b->Delete();
  EXPECT_EQ(m.mVertices.mCount, 3);
  EXPECT_EQ(m.mVertices.CountElements(), 2);
  EXPECT_EQ(m.mUndoVertices.First(), b);
  m.mVertices.Clear();
  EXPECT_EQ(m.mVertices.mCount, 0);
  EXPECT_TRUE(m.mVertices.IsEmpty());
}

TEST_F(ElementTest, DestroyedElementLeavesMark808InItsSlot) {
  CvMVertex* v = new CvMVertex();
  v->mMark = 12;
  // The slot keeps its bytes until reused, which is what lets later code
  // recognise a dangling element. The vertex itself is gone, so its mark is
  // read as the slot's bytes, not through the vertex.
  // (The address is kept where the compiler cannot follow it: the slot is
  // read as pool memory.)
  const unsigned char* volatile markBytes = reinterpret_cast<const unsigned char*>(&v->mMark);
  delete v;
  int64_t mark = 0;
  std::memcpy(&mark, markBytes, sizeof mark);
  EXPECT_EQ(mark, kCvMDestroyedMark);
  CvMVertex marked;
  marked.mMark = mark;
  EXPECT_TRUE(marked.IsDestroyed());
  CvMVertex again = CvMVertex();
  EXPECT_EQ(again.mMark, 0);
}

TEST_F(ElementTest, MarksAreSixtyFourBit) {
  CvMVertex v;
  v.mMark = (int64_t{1} << 40) + 3;
  EXPECT_FALSE(v.IsDestroyed());
  v.MarkRing(int64_t{1} << 33);
  EXPECT_EQ(v.mMark, int64_t{1} << 33);
}

TEST_F(ElementTest, BackupHappensOncePerEditAndNeverForNewElements) {
  TestMesh m;
  CvMVertex* old = m.AddVertex(CvVec3{1, 2, 3});
  m.CloseEdit();
  CvMVertex* fresh = m.AddVertex(CvVec3{4, 5, 6});
  old->SaveUndoCopy();
  old->SaveUndoCopy();
  fresh->SaveUndoCopy();
  EXPECT_EQ(m.mUndoVertices.CountElements(), 1);
  CvMVertex* copy = m.mUndoVertices.First();
  EXPECT_EQ(copy->mCopy, old);
  EXPECT_EQ(old->mCopy, copy);
  EXPECT_EQ(copy->mUndoState, kCvMBackedUp);
  EXPECT_EQ(old->mUndoState, kCvMBackedUp);
  EXPECT_EQ(fresh->mUndoState, kCvMNew);
  EXPECT_EQ(copy->mPos.y, 2.0);
}

TEST_F(ElementTest, BackupDoesNothingWhileAnErrorIsPending) {
  TestMesh m;
  CvMVertex* v = m.AddVertex(CvVec3{0, 0, 0});
  m.CloseEdit();
  CvSetError(kCvErrInternal);
  v->SaveUndoCopy();
  EXPECT_EQ(m.mUndoVertices.CountElements(), 0);
  EXPECT_EQ(v->mUndoState, kCvMUnchanged);
  EXPECT_EQ(v->Clone(), nullptr);
}

TEST_F(ElementTest, BackupOrDeletionWithoutOwnerIsFatal) {
  CvMVertex* v = new CvMVertex();
  v->mUndoState = kCvMUnchanged;
  EXPECT_TRUE(EndsFatally([&] { v->SaveUndoCopy(); }));
  CvClearError();
  EXPECT_TRUE(EndsFatally([&] { v->Delete(); }));
  delete v;
}

TEST_F(ElementTest, FailedCloneSetsOutOfMemory) {
  TestMesh m;
  CvMVertex* v = m.AddVertex(CvVec3{0, 0, 0});
  m.CloseEdit();
  CvMBlockPool::sFailCountdown = 0;
  v->SaveUndoCopy();
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  EXPECT_EQ(v->mUndoState, kCvMUnchanged);
  EXPECT_TRUE(m.mUndoVertices.IsEmpty());
}

TEST_F(ElementTest, DeletionStatesAndExchange) {
  TestMesh m;
  CvMVertex* old = m.AddVertex(CvVec3{1, 1, 1});
  m.CloseEdit();
  CvMVertex* fresh = m.AddVertex(CvVec3{2, 2, 2});
  fresh->Delete();
  old->Delete();
  EXPECT_EQ(fresh->mUndoState, kCvMNewDeleted);
  EXPECT_EQ(old->mUndoState, kCvMDeleted);
  EXPECT_TRUE(m.mVertices.IsEmpty());
  // Undo: the new-and-deleted element is destroyed, the old one returns.
  m.ExchangeUndo();
  ASSERT_EQ(m.mVertices.CountElements(), 1);
  EXPECT_EQ(m.mVertices.First(), old);
  EXPECT_EQ(old->mPos.x, 1.0);
  EXPECT_EQ(m.mUndoVertices.CountElements(), 0);
}

TEST_F(ElementTest, BackupChangeDeleteThenUndoRestoresOldContents) {
  TestMesh m;
  CvMVertex* v = m.AddVertex(CvVec3{1, 0, 0});
  m.CloseEdit();
  v->SaveUndoCopy();
  v->SetPosition(CvVec3{9, 9, 9});
  v->Delete();
  // The deleted element (2) and its backup (5) are in the undo list.
  std::multiset<int> states;
  for (CvMVertex* e : m.mUndoVertices) states.insert(e->mUndoState);
  EXPECT_EQ(states, (std::multiset<int>{kCvMDeleted, kCvMBackedUp}));
  m.ExchangeUndo();
  ASSERT_EQ(m.mVertices.CountElements(), 1);
  EXPECT_EQ(m.mVertices.First(), v);
  EXPECT_EQ(v->mPos.x, 1.0);
  EXPECT_EQ(v->mPos.y, 0.0);
}

TEST_F(ElementTest, CloneAndRemapPointAtClones) {
  TestMesh m;
  fixtures::Tetrahedron(m);
  CvMGroup* g = m.AddGroup();
  CvMGroup* parent = m.AddGroup();
  g->mParentGroup = parent;
  for (CvMVertex* v : m.mVertices) v->SetGroup(g);
  // Clone everything, then remap each clone; the clones form a mesh of
  // their own that passes the checks and shares nothing with the source.
  TestMesh copy;
  std::vector<CvMVertex*> vs;
  std::vector<CvMLine*> ls;
  std::vector<CvMFace*> fs;
  std::vector<CvMGroup*> gs;
  for (CvMVertex* v : m.mVertices) vs.push_back(v->Clone());
  for (CvMLine* l : m.mLines) ls.push_back(l->Clone());
  for (CvMFace* f : m.mFaces) fs.push_back(f->Clone());
  for (CvMGroup* x : m.mGroups) gs.push_back(x->Clone());
  for (auto* v : vs) {
    v->RemapLinks();
    v->mOwner = &copy.mUndoVertices;
    copy.mVertices.PushFront(v);
  }
  for (auto* l : ls) {
    l->RemapLinks();
    copy.mLines.PushFront(l);
  }
  for (auto* f : fs) {
    f->RemapLinks();
    copy.mFaces.PushFront(f);
  }
  for (auto* x : gs) {
    x->RemapLinks();
    copy.mGroups.PushFront(x);
  }
  CvMCheckReport report;
  EXPECT_TRUE(copy.CheckAll(1, &report)) << report.mText;
  std::set<CvMElement*> source;
  for (CvMVertex* v : m.mVertices) source.insert(v);
  for (CvMLine* l : m.mLines) source.insert(l);
  for (CvMFace* f : m.mFaces) source.insert(f);
  for (CvMLine* l : copy.mLines) {
    EXPECT_FALSE(source.count(l->mV0) || source.count(l->mV1) || source.count(l->mNextAtV0) ||
                 source.count(l->mFaceA) || source.count(l->mFaceB));
  }
  for (CvMVertex* v : copy.mVertices) {
    EXPECT_EQ(v->Group(), g->mCopy);
    EXPECT_EQ(static_cast<CvMGroup*>(v->Group())->mParentGroup, parent->mCopy);
  }
}

TEST_F(ElementTest, CheckReportModeAnswersFalseAndSaysWhere) {
  TestMesh m;
  fixtures::Triangle(m);
  CvMLine* l = m.mLines.First();
  CvMLine* saved = l->mNextAtV0;
  l->mNextAtV0 = nullptr;
  CvMCheckReport report;
  EXPECT_FALSE(l->CheckTopology(1, &report));
  EXPECT_NE(report.mText.find("null wing"), std::string::npos);
  EXPECT_NE(report.mText.find("CvMLine.cpp"), std::string::npos);
  EXPECT_EQ(report.mFailures, 1);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  // Without a report the same check is fatal.
  EXPECT_TRUE(EndsFatally([&] { l->CheckTopology(1); }));
  l->mNextAtV0 = saved;
}

}  // namespace element_test
