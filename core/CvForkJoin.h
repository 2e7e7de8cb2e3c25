// Splitting pure computation over a few threads: work on elements that only
// the calling code sees while it runs (a layout being built, a mesh being
// read), never on the scene others may touch. Each part gets a slice of the
// items; the calling thread takes the first part.
#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

// The parts worth splitting into on this machine: 1 to 4.
inline int CvWorkerCount() {
  const unsigned cores = std::thread::hardware_concurrency();
  return static_cast<int>(std::clamp(cores, 1u, 4u));
}

// The start of slice `part` of `parts` over `count` items.
inline size_t CvSlice(size_t count, int part, int parts) {
  return count / static_cast<size_t>(parts) * static_cast<size_t>(part) +
         std::min(count % static_cast<size_t>(parts), static_cast<size_t>(part));
}

// Runs work(part, parts) for every part, the first on the calling thread
// and the others on workers, and returns when all are done. When a worker
// cannot be started its part runs on the calling thread.
template <class Work>
void CvForkJoin(int parts, Work&& work) {
  std::vector<std::thread> workers;
  std::vector<int> leftOver;
  if (parts > 1) {
    try {
      workers.reserve(static_cast<size_t>(parts - 1));
      leftOver.reserve(static_cast<size_t>(parts - 1));
    } catch (const std::exception&) {
      parts = 1;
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
