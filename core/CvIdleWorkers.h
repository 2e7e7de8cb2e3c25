// How many slices a pass that only reads what it shares (or writes only its
// own) is split into, the one rule of every pass of the program:
// CvWorkerCount's cores, one slice per `sliceMin` items at most, and fewer
// as the machine gets busier. The scheduler shares the cores out about
// evenly over the runnable threads, so n threads of a pass among `load`
// others get about cores x n / (load + n) cores: a busy machine still runs a
// large pass on a few threads, each about as fast as the calling thread
// alone, instead of leaving it all to the calling thread. The slices'
// results are joined in slice order, so the count changes no result.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <thread>

#include "core/CvForkJoin.h"

// Benchmarks and tests may fix the count: 0 (the default) follows the
// machine as above; n > 0 splits every pass of at least n items into n
// parts (at most CvWorkerCount()), whatever the load and the pass's size.
inline int gCvFixedWorkerCount = 0;

// The rule itself, for `cores` cores and a one-minute load of `load`
// (negative when unknown): at most `parts` slices, cores x cores /
// (cores + load) rounded up, and never fewer than two while there are two
// (one slice more costs a busy machine little; one slice only doubles the
// time of every large pass). Quiet: all the cores; as busy as it has cores:
// half of them; three times as busy: two.
inline int CvWorkersForLoad(int parts, int cores, double load) {
  if (parts <= 1) return 1;
  if (load < 0.0) load = 0.0;
  cores = std::max(1, cores);
  const double c = cores;
  const int share = static_cast<int>(std::ceil(c * c / (c + load) - 1e-9));
  return std::clamp(share, std::min(2, cores), parts);
}

// The rule on this machine now for a pass that could use `parts` parts (at
// most CvWorkerCount()): the slices of the passes below, and the threads of
// work that comes in pieces of its own (frames of a movie, pieces of a
// packed file, the pick cache's slices).
inline int CvIdleWorkerParts(int parts) {
  parts = std::clamp(parts, 1, CvWorkerCount());
  if (gCvFixedWorkerCount > 0) return std::min(parts, gCvFixedWorkerCount);
  if (parts <= 1) return 1;
  double load = 0.0;
  if (getloadavg(&load, 1) != 1) load = -1.0;
  return CvWorkersForLoad(parts, static_cast<int>(CvCoreCount()), load);
}

inline int CvIdleWorkerCount(size_t items, size_t sliceMin = 20000) {
  if (gCvFixedWorkerCount > 0) {
    return static_cast<int>(std::clamp<size_t>(std::min<size_t>(items, static_cast<size_t>(gCvFixedWorkerCount)), 1,
                                               static_cast<size_t>(CvWorkerCount())));
  }
  return CvIdleWorkerParts(static_cast<int>(std::min(static_cast<size_t>(CvWorkerCount()), items / sliceMin + 1)));
}
