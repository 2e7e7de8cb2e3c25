// What the clean-up files of the mesh share: the tolerances and repeat
// counts of the passes, the cut mark, the collapse refusal taken back, the
// lines between two vertices, mark tests, the quiet fan walk, and the scan of
// a whole list tested on a few threads.
#pragma once

#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "mesh/CvMListOrder.h"
#include "mesh/CvMMeshObj.h"

namespace cvcleanup {

constexpr double kShortFactor = 3000.0;   // short lines and sliver heights, in tolerances
constexpr double kFlatLimit = 1e-6;       // |cross| of unit vectors: straight or coplanar
constexpr double kCollinearCos = 0.99999;
constexpr double kCutPairCos = 0.999;
constexpr int kDegeneratePassRepeats = 6;
constexpr int kTouchedPassRepeats = 2;

constexpr uint32_t kCutTemp = 0x200;     // temporary cut mark on lines and vertices

inline double Len(const CvVec3& a) { return std::sqrt(cvm::Len2(a)); }

// A refused collapse is not an error of the clean-up: a collapse of linked
// twins reports its refusal as (2, 14), which is taken back here.
inline bool TakeCollapseRefusal() {
  if (CvPending() && gGlobals.mErrorCode == kCvErrCollapseRefused) {
    CvClearError();
    return true;
  }
  return false;
}

// The number of lines joining the line's two ends (itself included) and one
// other such line. Unlike CvMLine::FindDuplicate a count above two is
// answered, not fatal: the caller decides.
inline int LinesBetween(const CvMLine* line, CvMLine** outOther) {
  *outOther = nullptr;
  const CvMVertex* a = line->mV0;
  int n = 0;
  for (CvMLine* l : CvMLinesAround(a)) {
    if (l->OtherEnd(a) == line->mV1) {
      ++n;
      if (l != line && *outOther == nullptr) *outOther = l;
    }
  }
  return n;
}

inline bool AtLeast(int64_t mark, int64_t value) { return mark < 0 || value >= mark; }
inline bool EqualMark(int64_t mark, int64_t value) { return mark < 0 || value == mark; }

inline CvVec3 Direction(const CvMLine* l) { return cvm::Unit(cvm::Sub(l->mV1->mPos, l->mV0->mPos)); }

// Calls f on each line around v; false when the fan does not close (the
// callers then look at the whole list instead).
template <class F>
inline bool EachLineAround(CvMVertex* v, F f) {
  auto fan = CvMLinesAroundQuiet(v);
  for (CvMLine* l : fan) f(l);
  return !fan.Broken();
}


// Waits, spinning a little and then yielding the core, until ready()
// answers true.
template <class Ready>
void AwaitReady(Ready ready) {
  for (int spins = 0; !ready(); ++spins) {
    if (spins > 64) std::this_thread::yield();
  }
}

// A whole list read into `order` in list order and tested in `parts`: the
// calling thread reads the list while the parts test runs of what it has
// read (it joins them when done), and hit[i] tells whether order[i] passed.
// A list longer than its count says has its tail tested afterwards on the
// calling thread. The test only reads.
constexpr size_t kScanRun = 512;

template <class T, class Test>
void ScanListInRuns(const CvMElementList<T>& list, int parts, std::vector<T*>& order, std::vector<uint8_t>& hit,
                    Test test) {
  const size_t room = static_cast<size_t>(std::max(list.mCount, 0));
  order.assign(room, nullptr);
  hit.assign(room, 0);
  std::atomic<size_t> published{0};
  std::atomic<bool> read{false};
  std::atomic<size_t> next{0};
  size_t walked = 0;
  T* rest = nullptr;
  CvForkJoin(parts, [&](int part, int) {
    if (part == 0) {
      size_t i = 0;
      T* e = list.First();
      for (; e != nullptr && i < room; e = static_cast<T*>(e->mNext)) {
        order[i++] = e;
        if (i % kScanRun == 0) published.store(i, std::memory_order_release);
      }
      walked = i;
      rest = e;
      published.store(i, std::memory_order_release);
      read.store(true, std::memory_order_release);
    }
    for (;;) {
      const size_t from = next.fetch_add(1, std::memory_order_relaxed) * kScanRun;
      AwaitReady([&] {
        return read.load(std::memory_order_acquire) || published.load(std::memory_order_acquire) >= from + kScanRun;
      });
      const size_t end = std::min(from + kScanRun, published.load(std::memory_order_acquire));
      if (from >= end) return;
      for (size_t i = from; i < end; ++i) hit[i] = test(order[i]) ? 1 : 0;
    }
  });
  order.resize(walked);
  hit.resize(walked);
  for (T* e = rest; e != nullptr; e = static_cast<T*>(e->mNext)) {
    order.push_back(e);
    hit.push_back(test(e) ? 1 : 0);
  }
}

// The runs of kScanRun that cover n elements.
inline int RunCount(size_t n) { return static_cast<int>((n + kScanRun - 1) / kScanRun); }

// An array tells which elements come next: they are asked for from memory
// 2 * kAhead places early (their first two cache lines), and what a test
// reads through them (`near`) kAhead places early, once they are in.
constexpr size_t kAhead = 8;

inline void Fetch(const void* p) {
  __builtin_prefetch(p);
  __builtin_prefetch(static_cast<const char*>(p) + 64);
}

template <class T, class Near>
void FetchAhead(const std::vector<T*>& order, size_t i, Near near) {
  if (i + 2 * kAhead < order.size()) Fetch(order[i + 2 * kAhead]);
  if (i + kAhead < order.size()) near(order[i + kAhead]);
}

// A line's ends (their places and first lines), a face's first line.
inline void NearEnds(const CvMLine* l) {
  Fetch(l->mV0);
  Fetch(l->mV1);
}
inline void NearFirstLine(const CvMFace* f) {
  if (f->mFirstLine != nullptr) Fetch(f->mFirstLine);
}

// The test of ScanListInRuns over an array already in list order.
template <class T, class Test, class Near>
void TestInRuns(const std::vector<T*>& order, int parts, std::vector<uint8_t>& hit, Test test, Near near) {
  const size_t n = order.size();
  hit.assign(n, 0);
  CvForkJoinChunks(parts, RunCount(n), [&](int run, int) {
    const size_t from = static_cast<size_t>(run) * kScanRun;
    const size_t end = std::min(from + kScanRun, n);
    for (size_t i = from; i < end; ++i) {
      FetchAhead(order, i, near);
      hit[i] = test(order[i]) ? 1 : 0;
    }
  });
}

// The same over the order this thread last read the list in, checking on
// the way that every link is still as it was: false when one is not (the
// hits are then of no use). An element is tested only once its own link is
// found as guessed, so elements taken out of the list since are not.
template <class T, class Test, class Near>
bool TestGuessInRuns(const CvMElementList<T>& list, const std::vector<T*>& guess, int parts,
                     std::vector<uint8_t>& hit, Test test, Near near) {
  const size_t n = guess.size();
  if (n == 0 || list.First() != guess[0]) return false;
  hit.assign(n, 0);
  std::atomic<bool> same{true};
  CvForkJoinChunks(parts, RunCount(n), [&](int run, int) {
    if (!same.load(std::memory_order_relaxed)) return;
    const size_t from = static_cast<size_t>(run) * kScanRun;
    const size_t end = std::min(from + kScanRun, n);
    for (size_t i = from; i < end; ++i) {
      FetchAhead(guess, i, near);
      T* const e = guess[i];
      if (e->mNext != (i + 1 < n ? guess[i + 1] : nullptr) || e->IsDestroyed()) {
        same.store(false, std::memory_order_relaxed);
        return;
      }
      hit[i] = test(e) ? 1 : 0;
    }
  });
  return same.load(std::memory_order_relaxed);
}

// A whole list in `order` and hit[i] telling whether order[i] passed the
// test, on `parts` threads. When the order this thread last read the list
// in still holds, the list is not walked; where the list has changed since,
// the order is mended (see CvMListOrder), else the list is walked while it
// is tested. The order read is kept for the next pass.
template <class T, class Test, class Near>
void ScanList(const CvMElementList<T>& list, int parts, std::vector<T*>& order, std::vector<uint8_t>& hit,
              Test test, Near near) {
  if (const std::vector<T*>* guess = CvMListOrder<T>::Guess(list)) {
    if (TestGuessInRuns(list, *guess, parts, hit, test, near)) {
      order = *guess;
      return;
    }
    order = CvMListOrder<T>::Read(list, parts);
    TestInRuns(order, parts, hit, test, near);
    return;
  }
  if (CvMListOrder<T>::HasOrder(list)) {
    // Elements were given back since the order was kept: it is mended
    // without reading them.
    order = CvMListOrder<T>::Read(list, parts);
    TestInRuns(order, parts, hit, test, near);
    return;
  }
  ScanListInRuns(list, parts, order, hit, test);
  CvMListOrder<T>::Keep(list, order);
}

}  // namespace cvcleanup
