// How many slices a mesh pass that only reads its elements (or writes only
// its own) is split into: CvWorkerCount's cores, one slice per
// `sliceMin` items at most, and no more than the machine has idle by its
// one-minute load. A slice that waits for a busy core holds up the whole
// pass, so on a busy machine the pass runs on the calling thread alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <thread>

#include "core/CvForkJoin.h"

// Benchmarks and tests may fix the count: 0 (the default) follows the
// machine as above; n > 0 splits every pass of at least n items into n
// parts (at most CvWorkerCount()), whatever the load and the pass's size.
inline int gCvFixedWorkerCount = 0;

inline int CvIdleWorkerCount(size_t items, size_t sliceMin = 20000) {
  if (gCvFixedWorkerCount > 0) {
    return static_cast<int>(std::clamp<size_t>(std::min<size_t>(items, static_cast<size_t>(gCvFixedWorkerCount)), 1,
                                               static_cast<size_t>(CvWorkerCount())));
  }
  const int parts = static_cast<int>(std::min(static_cast<size_t>(CvWorkerCount()), items / sliceMin + 1));
  if (parts <= 1) return 1;
  double load = 0.0;
  if (getloadavg(&load, 1) != 1) return 1;
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  const double idle = cores - load;
  return std::clamp(static_cast<int>(idle), 1, parts);
}
