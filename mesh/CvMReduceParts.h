// How the polygon reduction shares its steps out over threads: the steps
// that only read the mesh (ratings, costs, counting ends, finding slivers)
// take a slice of the lines each; whatever changes the mesh stays on the
// calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/CvMElement.h"
#include "core/CvIdleWorkers.h"

// At most this many slices (CvWorkerCount's bound, the kept threads of the
// fork-join kit), so that a step can keep one count per slice on the stack.
inline constexpr int kCvMaxReduceParts = cv_fork_join::kKeptParts;

// The slices for a step over `lines` lines: CvIdleWorkerCount's choice
// (tests fix it through gCvFixedWorkerCount).
inline int CvReduceParts(int lines) {
  return std::min(CvIdleWorkerCount(static_cast<size_t>(std::max(lines, 0))), kCvMaxReduceParts);
}

// Stamps `mark` on the element unless it carries it already; true for the
// one caller that stamps it, however many threads try at once.
inline bool CvClaimMark(CvMElement* e, int64_t mark) {
  std::atomic_ref<int64_t> word(e->mMark);
  int64_t seen = word.load(std::memory_order_relaxed);
  return seen != mark && word.compare_exchange_strong(seen, mark, std::memory_order_relaxed);
}

class CvMFace;
class CvMLine;
class CvMMeshObj;
template <typename T>
class CvArray;

// What the files of the reduction (mesh/CvMMeshObjReduce*.cpp) share.
namespace cvreduce {

inline bool IsLive(const CvMElement* e) { return e != nullptr && !e->IsDeleted(); }

// The first of `count` lines that slice `part` of `parts` takes.
inline int SliceStart(int count, int part, int parts) {
  return static_cast<int>(CvSlice(static_cast<size_t>(count), part, parts));
}

// The sliver repair after the collapses (mesh/CvMMeshObjReduceSlivers.cpp):
// `gathered` has room for 2 n + 1 faces.
void RemoveSlivers(CvMMeshObj* mesh, CvMLine* const* lines, int n, double threshold, CvArray<CvMFace*>* faces,
                   int parts, CvMFace** gathered);

}  // namespace cvreduce
