// How the polygon reduction shares its steps out over threads: the steps
// that only read the mesh (ratings, costs, counting ends, finding slivers)
// take a slice of the lines each; whatever changes the mesh stays on the
// calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/CvForkJoin.h"
#include "core/CvMElement.h"

// Line sets at least this large are shared out, over at most
// kCvMaxReduceParts threads.
inline constexpr int kCvReduceParallelFrom = 20000;
inline constexpr int kCvMaxReduceParts = 4;

// Test seam: above 0, the number of threads every shared-out step takes,
// whatever the size.
inline int gCvReduceParts = 0;

inline int CvReduceParts(int lines) {
  if (gCvReduceParts > 0) return std::min(gCvReduceParts, kCvMaxReduceParts);
  return lines >= kCvReduceParallelFrom ? std::min(CvWorkerCount(), kCvMaxReduceParts) : 1;
}

// Stamps `mark` on the element unless it carries it already; true for the
// one caller that stamps it, however many threads try at once.
inline bool CvClaimMark(CvMElement* e, int64_t mark) {
  std::atomic_ref<int64_t> word(e->mMark);
  int64_t seen = word.load(std::memory_order_relaxed);
  return seen != mark && word.compare_exchange_strong(seen, mark, std::memory_order_relaxed);
}
