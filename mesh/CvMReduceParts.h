// How the polygon reduction shares its steps out over threads: the steps
// that only read the mesh (ratings, costs, counting ends, finding slivers)
// cut the lines into slices, as many as the lines call for whatever the
// machine, and the threads take the slices in turn; whatever changes the
// mesh stays on the calling thread.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/CvMElement.h"
#include "core/CvIdleWorkers.h"

// The threads for a step over `lines` lines: CvIdleWorkerCount's choice
// (tests fix it through gCvFixedWorkerCount), at most the kept threads of
// the fork-join kit.
inline int CvReduceParts(int lines) {
  return std::min(CvIdleWorkerCount(static_cast<size_t>(std::max(lines, 0))), cv_fork_join::kKeptParts);
}

// At most this many slices, so that a step can keep one count per slice on
// the stack.
inline constexpr int kCvMaxReduceSlices = 64;
// Lines per slice, at least (but for the last slice).
inline constexpr int kCvReduceSliceLines = 4096;

// The slices of a step over `lines` lines: fixed by the count alone, so that
// each slice's share of the work, and what it hands on, is the same on any
// number of threads and under any load. A thread that the machine holds
// back takes fewer slices; the others take the rest.
inline int CvReduceSlices(int lines) {
  return std::clamp(lines / kCvReduceSliceLines, 1, kCvMaxReduceSlices);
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

// The sliver repair after the collapses (mesh/CvMMeshObjReduceSlivers.cpp),
// its finding steps on `threads` threads: `gathered` has room for 2 n + 1
// faces.
void RemoveSlivers(CvMMeshObj* mesh, CvMLine* const* lines, int n, double threshold, CvArray<CvMFace*>* faces,
                   int threads, CvMFace** gathered);

}  // namespace cvreduce
