// Sorting the cost records of the polygon reduction, only as far as the
// collapses read them.
//
// Many lines of a regular mesh cost exactly the same, and the order among
// them decides which collapse comes first, so the reduced mesh depends on
// the exact permutation the sort leaves equal costs in: that of std::sort
// with CompareCollapseCost (the introsort of the C++ library shipped with
// our compiler: median of three into the first slot, unguarded partition,
// heap sort past twice the binary logarithm of the size in depth, one
// insertion sort over runs of at most 16 at the end).
//
// A pass of the reduction reads only the front of its sorted records (a
// pass stops once it has done half of what is left to do, typically after
// a tenth or a fifth of them). Partitioning a range never moves an element
// out of it, and the closing insertion sort moves an element only within
// the run of at most 16 it ends up in, so the front comes out the same when
// the ranges are taken leftmost first and those right of what is read are
// never sorted: CvMCostOrder does that, giving each position exactly the
// record std::sort would leave there.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <mutex>

#include "core/CvBackgroundTask.h"
#include "mesh/CvMMeshObj.h"

class CvMCostOrder {
 public:
  // Records [first, last) in any order; nothing moves yet.
  CvMCostOrder(CvMCollapseCost* first, CvMCollapseCost* last);

  // Makes the first `count` records (all of them when there are fewer)
  // those std::sort would leave there.
  void SortFront(ptrdiff_t count);
  // The number of records at the front that hold their sorted values.
  ptrdiff_t SortedCount() const { return mDone - mFirst; }

 private:
  struct Range {
    CvMCollapseCost* first;
    CvMCollapseCost* last;
    long depth;
  };
  CvMCollapseCost* mFirst;
  CvMCollapseCost* mDone;  // [mFirst, mDone) is final
  // Unsorted ranges right of mDone, leftmost last. Each stands for one
  // partition on the way down to the range being sorted, and the depth
  // limit bounds those at twice the bits of a size.
  std::array<Range, 2 * 64 + 2> mPending;
  int mPendingCount = 0;
};

// A thread started ahead of the work it will do, waiting for one job at a
// time: a reduction starts its helpers before its pool pages are faulted
// in, since starting a thread maps its stack and mapping memory waits while
// another thread faults pages in. Without a thread (none could start) Run
// answers false and the caller does the work itself.
class CvMHelperThread {
 public:
  CvMHelperThread();
  CvMHelperThread(const CvMHelperThread&) = delete;
  CvMHelperThread& operator=(const CvMHelperThread&) = delete;
  // Waits for the job running, then ends the thread.
  ~CvMHelperThread();

  // Runs job(arg) on the thread once the job before has ended; false (and
  // nothing run) when there is no thread.
  bool Run(void (*job)(void*), void* arg);
  // Waits until the last job handed over has ended.
  void Wait();

 private:
  void Serve();

  std::mutex mLock;
  std::condition_variable mChanged;
  void (*mJob)(void*) = nullptr;  // the job handed over and not yet ended
  void* mArg = nullptr;
  bool mQuit = false;
  CvBackgroundTask mThread;
};

// CvMCostOrder run on a thread of its own a stretch ahead of the reader, so
// that the sorting overlaps what the reader does with the records before.
// The thread only moves records past those it has made final, and the
// reader reads no further than those, so both touch the records at once
// without a lock. Without a thread (or when none can start) the reader's
// calls sort as CvMCostOrder does.
class CvMCostOrderAhead {
 public:
  CvMCostOrderAhead(CvMCollapseCost* first, CvMCollapseCost* last, bool thread);
  // The same on `helper` (the reader sorts for itself when it is null or
  // has no thread).
  CvMCostOrderAhead(CvMCollapseCost* first, CvMCollapseCost* last, CvMHelperThread* helper);
  CvMCostOrderAhead(const CvMCostOrderAhead&) = delete;
  CvMCostOrderAhead& operator=(const CvMCostOrderAhead&) = delete;
  ~CvMCostOrderAhead() { Stop(); }

  // Waits until the first `count` records (all of them when there are
  // fewer) hold their sorted values; answers how many do.
  ptrdiff_t SortFront(ptrdiff_t count);
  // Ends the thread (the records are left as far as it sorted them).
  void Stop();

 private:
  void Run();

  // The thread keeps this many records sorted past the reader's last ask,
  // and hears of the reader's progress at least every kStep records.
  static constexpr int kLead = 1 << 15;
  static constexpr int kStep = 1 << 12;

  CvMCostOrder mOrder;
  const int mTotal;
  std::atomic<int> mSorted{0};  // published by the thread
  std::atomic<int> mWanted{0};  // the reader's last ask
  std::atomic<bool> mStop{false};
  int mTold = 0;  // the reader's ask the thread last heard of
  CvBackgroundTask mThread;
  CvMHelperThread* mHelper = nullptr;  // runs the sort instead of mThread
  bool mAhead = false;                 // a thread sorts ahead
};

// The whole of [first, last) sorted as std::sort sorts it.
void CvMSortCollapseCosts(CvMCollapseCost* first, CvMCollapseCost* last);
