// Splitting pure computation over a few threads: work on elements that only
// the calling code sees while it runs (a layout being built, a mesh being
// read), never on the scene others may touch. Each part gets a slice of the
// items; the calling thread takes the first part.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <type_traits>
#include <vector>

#include "core/CvThreadChecks.h"

// The machine's cores, at least 1, asked of the system once: each asking
// reads the system's files, and a pass asks before every split.
inline unsigned CvCoreCount() {
  static const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  return cores;
}

// The parts worth splitting into on this machine: 1 to 8.
inline int CvWorkerCount() { return static_cast<int>(std::clamp(CvCoreCount(), 1u, 8u)); }

// The start of slice `part` of `parts` over `count` items.
inline size_t CvSlice(size_t count, int part, int parts) {
  return count / static_cast<size_t>(parts) * static_cast<size_t>(part) +
         std::min(count % static_cast<size_t>(parts), static_cast<size_t>(part));
}

// The threads kept for the passes: started when first needed and then
// parked between passes, so that a pass of a few milliseconds does not pay
// for starting its threads. One pass uses them at a time.
namespace cv_fork_join {

// The most parts a pass may have to run on the kept threads.
inline constexpr int kKeptParts = 8;

using PartFn = void (*)(void* work, int part, int parts);

// Runs fn(work, part, parts) for parts 1 .. parts-1 on the kept threads and
// part 0 on the calling thread, and returns when all are done (a part whose
// thread could not be started runs on the calling thread). Returns false,
// running nothing, when the kept threads are taken (by a pass on another
// thread, or by the pass this call is nested in) or parts exceeds
// kKeptParts: the caller then starts threads of its own.
bool RunOnKeptThreads(int parts, PartFn fn, void* work);

// How many kept threads are running (for tests).
int KeptThreadCount();

}  // namespace cv_fork_join

// Runs work(part, parts) for every part, the first on the calling thread
// and the others on workers, and returns when all are done. When a worker
// cannot be started its part runs on the calling thread.
template <class Work>
void CvForkJoin(int parts, Work&& work) {
  if (parts > 1) {
    using W = std::remove_reference_t<Work>;
    const cv_fork_join::PartFn fn = [](void* w, int part, int count) { (*static_cast<W*>(w))(part, count); };
    if (cv_fork_join::RunOnKeptThreads(parts, fn, const_cast<void*>(static_cast<const void*>(&work)))) return;
  }
  std::vector<std::thread> workers;
  std::vector<int> leftOver;
  if (parts > 1) {
    try {
      workers.reserve(static_cast<size_t>(parts - 1));
      leftOver.reserve(static_cast<size_t>(parts - 1));
    } catch (const std::exception&) {
      // Every part still runs, as one of `parts`: callers slice by it.
      for (int part = 0; part < parts; ++part) work(part, parts);
      return;
    }
  }
  for (int part = 1; part < parts; ++part) {
    try {
      workers.emplace_back([&work, part, parts] { work(part, parts); });
    } catch (const std::exception&) {
      leftOver.push_back(part);
    }
  }
  work(0, parts);
  for (int part : leftOver) work(part, parts);
  for (std::thread& t : workers) t.join();
}

// Runs work(chunk, part) for every chunk 0 .. chunks-1, spread over `parts`
// parts as CvForkJoin spreads them: each part takes the next chunk no part
// has taken yet, so a part whose core runs slower (or starts later) takes
// fewer. `part` tells a chunk which part runs it, for scratch of its own.
template <class Work>
void CvForkJoinChunks(int parts, int chunks, Work&& work) {
  if (parts <= 1 || chunks <= 1) {
    for (int chunk = 0; chunk < chunks; ++chunk) work(chunk, 0);
    return;
  }
  std::atomic<int> next{0};
  CvForkJoin(std::min(parts, chunks), [&](int part, int) {
    for (int chunk = next.fetch_add(1, std::memory_order_relaxed); chunk < chunks;
         chunk = next.fetch_add(1, std::memory_order_relaxed)) {
      work(chunk, part);
    }
  });
}

// CvForkJoin for parts that each take and release slots of element pools
// no other part uses (the undo exchange: one element kind per part), while
// the calling thread, the model's, only waits for them: the pools are lent
// to each part while it runs.
template <class Work>
void CvForkJoinOwnPools(int parts, Work&& work) {
  CvForkJoin(parts, [&work](int part, int count) {
    const CvPoolsLent lent;
    work(part, count);
  });
}
