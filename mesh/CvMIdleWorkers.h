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

inline int CvIdleWorkerCount(size_t items, size_t sliceMin = 20000) {
  const int parts = static_cast<int>(std::min(static_cast<size_t>(CvWorkerCount()), items / sliceMin + 1));
  if (parts <= 1) return 1;
  double load = 0.0;
  if (getloadavg(&load, 1) != 1) return 1;
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  const double idle = cores - load;
  return std::clamp(static_cast<int>(idle), 1, parts);
}
