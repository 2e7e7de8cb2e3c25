// The sort of the reduction's cost records; see CvMCollapseSort.h.
//
// Why a block partition gives the same permutation as the plain unguarded
// one: the plain loop swaps the k-th element from the left that is not
// below the pivot with the k-th element from the right that the pivot is
// not below, for k = 1, 2, ... as long as the first lies left of the second,
// and then stops where the left scan stops. A block partition finds those
// elements a block at a time (an offset table filled without branches) and
// swaps the same pairs in the same order; left blocks always lie left of
// right blocks, so every pair it swaps is one the plain loop swaps too. When
// fewer than two blocks are left between them the plain loop takes over
// from the next unswapped element on each side.
#include "mesh/CvMCollapseSort.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <system_error>
#include <utility>

#include "core/CvGlobals.h"

namespace {

using CostRec = CvMCollapseCost;

constexpr ptrdiff_t kRunLimit = 16;  // runs this short are left to the insertion sort
constexpr int kBlock = 128;          // offsets fit in one byte

inline bool CostBefore(const CostRec& a, const CostRec& b) { return a.mCost < b.mCost; }

inline void SwapRecs(CostRec* a, CostRec* b) { std::swap(*a, *b); }

// The median of *a, *b, *c (by the comparison sequence of the library's
// median of three) swapped into *result.
void MedianToFirst(CostRec* result, CostRec* a, CostRec* b, CostRec* c) {
  if (CostBefore(*a, *b)) {
    if (CostBefore(*b, *c)) {
      SwapRecs(result, b);
    } else if (CostBefore(*a, *c)) {
      SwapRecs(result, c);
    } else {
      SwapRecs(result, a);
    }
  } else if (CostBefore(*a, *c)) {
    SwapRecs(result, a);
  } else if (CostBefore(*b, *c)) {
    SwapRecs(result, c);
  } else {
    SwapRecs(result, b);
  }
}

// The unguarded partition of [first, last) around *pivot (which lies before
// first); answers the cut.
CostRec* PartitionAround(CostRec* first, CostRec* last, const CostRec* pivot) {
  const double p = pivot->mCost;
  uint8_t offLeft[kBlock];
  uint8_t offRight[kBlock];
  int startLeft = 0, numLeft = 0, startRight = 0, numRight = 0;
  CostRec* leftBlock = first;  // start of the left block being used
  CostRec* rightBlock = last;  // end (exclusive) of the right block being used
  while (rightBlock - leftBlock >= 2 * kBlock) {
    if (numLeft == 0) {
      startLeft = 0;
      for (int k = 0; k < kBlock; ++k) {
        offLeft[numLeft] = static_cast<uint8_t>(k);
        numLeft += !(leftBlock[k].mCost < p);
      }
    }
    if (numRight == 0) {
      startRight = 0;
      for (int k = 0; k < kBlock; ++k) {
        offRight[numRight] = static_cast<uint8_t>(k);
        numRight += !(p < rightBlock[-1 - k].mCost);
      }
    }
    const int num = std::min(numLeft, numRight);
    for (int k = 0; k < num; ++k) {
      SwapRecs(leftBlock + offLeft[startLeft + k], rightBlock - 1 - offRight[startRight + k]);
    }
    numLeft -= num;
    numRight -= num;
    startLeft += num;
    startRight += num;
    if (numLeft == 0) leftBlock += kBlock;
    if (numRight == 0) rightBlock -= kBlock;
  }
  CostRec* a = numLeft > 0 ? leftBlock + offLeft[startLeft] : leftBlock;
  CostRec* b = numRight > 0 ? rightBlock - 1 - offRight[startRight] : rightBlock - 1;
  while (true) {
    while (a->mCost < p) ++a;
    while (p < b->mCost) --b;
    if (!(a < b)) return a;
    SwapRecs(a, b);
    ++a;
    --b;
  }
}

CostRec* PartitionWithPivot(CostRec* first, CostRec* last) {
  CostRec* mid = first + (last - first) / 2;
  MedianToFirst(first, first + 1, mid, last - 1);
  return PartitionAround(first + 1, last, first);
}

// Moves *at left while it sorts before its left neighbour; something to its
// left stops it.
void UnguardedInsert(CostRec* at) {
  CostRec value = *at;
  CostRec* next = at - 1;
  while (CostBefore(value, *next)) {
    *at = *next;
    at = next;
    --next;
  }
  *at = value;
}

// The steps of the closing insertion sort over [first, last) for the
// positions [from, to): the first 16 positions of the whole are inserted
// with a test against the front, the rest unguarded.
void InsertionSteps(CostRec* first, CostRec* from, CostRec* to) {
  for (CostRec* i = from; i != to; ++i) {
    if (i == first) continue;
    if (i - first < kRunLimit && CostBefore(*i, *first)) {
      CostRec value = *i;
      std::move_backward(first, i, i + 1);
      *first = value;
    } else {
      UnguardedInsert(i);
    }
  }
}

long DepthLimit(ptrdiff_t n) { return 2L * (std::bit_width(static_cast<uint64_t>(n)) - 1); }

}  // namespace

CvMCostOrder::CvMCostOrder(CvMCollapseCost* first, CvMCollapseCost* last) : mFirst(first), mDone(first) {
  if (first != last) mPending[mPendingCount++] = Range{first, last, DepthLimit(last - first)};
}

void CvMCostOrder::SortFront(ptrdiff_t count) {
  while (mDone - mFirst < count && mPendingCount > 0) {
    Range r = mPending[--mPendingCount];
    // The loop of the library sort with the left side first: both sides
    // of a partition go on at one depth less.
    while (r.last - r.first > kRunLimit && r.depth > 0) {
      CostRec* cut = PartitionWithPivot(r.first, r.last);
      CV_ASSERT(mPendingCount < static_cast<int>(mPending.size()));
      mPending[mPendingCount++] = Range{cut, r.last, r.depth - 1};
      r = Range{r.first, cut, r.depth - 1};
    }
    if (r.last - r.first > kRunLimit) std::partial_sort(r.first, r.last, r.last, CostBefore);
    InsertionSteps(mFirst, r.first, r.last);
    mDone = r.last;
  }
}

void CvMSortCollapseCosts(CvMCollapseCost* first, CvMCollapseCost* last) {
  CvMCostOrder order(first, last);
  order.SortFront(last - first);
}

// Without a thread Run answers false.
CvMHelperThread::CvMHelperThread() { mThread.Start([this] { Serve(); }); }

CvMHelperThread::~CvMHelperThread() {
  if (!mThread.Started()) return;
  {
    std::lock_guard<std::mutex> hold(mLock);
    mQuit = true;
  }
  mChanged.notify_all();
  mThread.Join();
}

bool CvMHelperThread::Run(void (*job)(void*), void* arg) {
  if (!mThread.Started()) return false;
  std::unique_lock<std::mutex> hold(mLock);
  mChanged.wait(hold, [this] { return mJob == nullptr; });
  mJob = job;
  mArg = arg;
  hold.unlock();
  mChanged.notify_all();
  return true;
}

void CvMHelperThread::Wait() {
  if (!mThread.Started()) return;
  std::unique_lock<std::mutex> hold(mLock);
  mChanged.wait(hold, [this] { return mJob == nullptr; });
}

void CvMHelperThread::Serve() {
  std::unique_lock<std::mutex> hold(mLock);
  for (;;) {
    mChanged.wait(hold, [this] { return mJob != nullptr || mQuit; });
    if (mJob == nullptr) return;
    void (*const job)(void*) = mJob;
    void* const arg = mArg;
    hold.unlock();
    job(arg);
    hold.lock();
    mJob = nullptr;
    mChanged.notify_all();
  }
}

CvMCostOrderAhead::CvMCostOrderAhead(CvMCollapseCost* first, CvMCollapseCost* last, bool thread)
    : mOrder(first, last), mTotal(static_cast<int>(last - first)) {
  if (!thread || mTotal == 0) return;
  // Without a thread the reader sorts for itself.
  mAhead = mThread.Start([this] { Run(); });
}

CvMCostOrderAhead::CvMCostOrderAhead(CvMCollapseCost* first, CvMCollapseCost* last, CvMHelperThread* helper)
    : mOrder(first, last), mTotal(static_cast<int>(last - first)) {
  if (helper == nullptr || mTotal == 0) return;
  if (helper->Run([](void* self) { static_cast<CvMCostOrderAhead*>(self)->Run(); }, this)) {
    mHelper = helper;
    mAhead = true;
  }
}

void CvMCostOrderAhead::Run() {
  while (!mStop.load(std::memory_order_acquire)) {
    const int wanted = mWanted.load(std::memory_order_acquire);
    const int target = std::min(mTotal, wanted + kLead);
    const int sorted = static_cast<int>(mOrder.SortedCount());
    if (sorted >= target) {
      if (sorted >= mTotal) break;
      mWanted.wait(wanted, std::memory_order_acquire);
      continue;
    }
    mOrder.SortFront(std::min(target, sorted + kStep));
    mSorted.store(static_cast<int>(mOrder.SortedCount()), std::memory_order_release);
    mSorted.notify_one();
  }
}

ptrdiff_t CvMCostOrderAhead::SortFront(ptrdiff_t count) {
  const int want = static_cast<int>(std::min<ptrdiff_t>(count, mTotal));
  if (!mAhead) {
    mOrder.SortFront(want);
    return mOrder.SortedCount();
  }
  int sorted = mSorted.load(std::memory_order_acquire);
  if (want > mWanted.load(std::memory_order_relaxed)) {
    mWanted.store(want, std::memory_order_release);
    if (want - mTold >= kStep || sorted < want) {
      mTold = want;
      mWanted.notify_one();
    }
  }
  while (sorted < want) {
    mSorted.wait(sorted, std::memory_order_acquire);
    sorted = mSorted.load(std::memory_order_acquire);
  }
  return sorted;
}

void CvMCostOrderAhead::Stop() {
  if (!mAhead) return;
  mStop.store(true, std::memory_order_release);
  // Wakes the thread when it waits for the reader.
  mWanted.fetch_add(1, std::memory_order_release);
  mWanted.notify_one();
  if (mHelper != nullptr) {
    mHelper->Wait();
  } else {
    mThread.Join();
  }
  mAhead = false;
}
