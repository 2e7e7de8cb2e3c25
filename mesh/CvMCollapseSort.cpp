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
#include <atomic>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/CvForkJoin.h"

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

void IntroSortLoop(CostRec* first, CostRec* last, long depth) {
  while (last - first > kRunLimit) {
    if (depth == 0) {
      std::partial_sort(first, last, last, CostBefore);
      return;
    }
    --depth;
    CostRec* cut = PartitionWithPivot(first, last);
    IntroSortLoop(cut, last, depth);
    last = cut;
  }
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

void InsertionSort(CostRec* first, CostRec* last) {
  if (first == last) return;
  for (CostRec* i = first + 1; i != last; ++i) {
    if (CostBefore(*i, *first)) {
      CostRec value = *i;
      std::move_backward(first, i, i + 1);
      *first = value;
    } else {
      UnguardedInsert(i);
    }
  }
}

void FinalInsertionSort(CostRec* first, CostRec* last) {
  if (last - first > kRunLimit) {
    InsertionSort(first, first + kRunLimit);
    for (CostRec* i = first + kRunLimit; i != last; ++i) UnguardedInsert(i);
  } else {
    InsertionSort(first, last);
  }
}

struct SortRange {
  CostRec* first;
  CostRec* last;
  long depth;
};

bool Splittable(const SortRange& r) { return r.last - r.first > kRunLimit && r.depth > 0; }

}  // namespace

void CvMSortCollapseCosts(CvMCollapseCost* first, CvMCollapseCost* last, int parts) {
  if (first == last) return;
  const ptrdiff_t n = last - first;
  const long depth = 2L * (std::bit_width(static_cast<uint64_t>(n)) - 1);
  // Below this size threads do not pay.
  constexpr ptrdiff_t kParallelFrom = 1 << 15;
  if (parts <= 1 || n < kParallelFrom) {
    IntroSortLoop(first, last, depth);
    FinalInsertionSort(first, last);
    return;
  }
  // The loop partitions a range and goes on with both sides at one depth
  // less; the sides never meet again, so they may be sorted on different
  // threads. Split level by level (each level's ranges side by side) until
  // there are a few ranges per thread.
  std::vector<SortRange> ranges{{first, last, depth}};
  const size_t wanted = static_cast<size_t>(parts) * 4;
  while (ranges.size() < wanted) {
    std::vector<SortRange> next(ranges.size() * 2, SortRange{nullptr, nullptr, 0});
    std::atomic<size_t> taken{0};
    CvForkJoin(static_cast<int>(std::min<size_t>(ranges.size(), static_cast<size_t>(parts))), [&](int, int) {
      for (size_t i; (i = taken.fetch_add(1)) < ranges.size();) {
        const SortRange r = ranges[i];
        if (!Splittable(r)) {
          next[2 * i] = r;
          continue;
        }
        CostRec* cut = PartitionWithPivot(r.first, r.last);
        next[2 * i] = {r.first, cut, r.depth - 1};
        next[2 * i + 1] = {cut, r.last, r.depth - 1};
      }
    });
    const size_t before = ranges.size();
    ranges.clear();
    for (const SortRange& r : next) {
      if (r.first != nullptr) ranges.push_back(r);
    }
    if (ranges.size() == before) break;
  }
  // Largest ranges first, handed out one at a time.
  std::sort(ranges.begin(), ranges.end(),
            [](const SortRange& a, const SortRange& b) { return a.last - a.first > b.last - b.first; });
  std::atomic<size_t> taken{0};
  CvForkJoin(parts, [&](int, int) {
    for (size_t i; (i = taken.fetch_add(1)) < ranges.size();) IntroSortLoop(ranges[i].first, ranges[i].last, ranges[i].depth);
  });
  FinalInsertionSort(first, last);
}
