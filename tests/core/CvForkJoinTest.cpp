// CvForkJoin: every part runs once on a thread of its own, passes reuse the
// kept threads, and passes that overlap (nested, from two threads, in a
// forked child) still run whole.
#include "core/CvForkJoin.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <numeric>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace fork_join_test {

// Sums 0..n-1 in slices; each part also notes the part count it was given.
long long SlicedSum(int parts, size_t n, std::vector<int>* seenParts = nullptr) {
  std::vector<long long> sums(static_cast<size_t>(parts), -1);
  std::vector<int> counts(static_cast<size_t>(parts), 0);
  CvForkJoin(parts, [&](int part, int count) {
    long long s = 0;
    for (size_t i = CvSlice(n, part, count); i < CvSlice(n, part + 1, count); ++i) s += static_cast<long long>(i);
    sums[static_cast<size_t>(part)] = s;
    counts[static_cast<size_t>(part)] = count;
  });
  if (seenParts != nullptr) *seenParts = counts;
  long long total = 0;
  for (long long s : sums) {
    if (s < 0) return -1;  // a part that never ran
    total += s;
  }
  return total;
}

// Waits until `arrived` reaches `parts`; false after two seconds.
bool AllArrive(std::atomic<int>& arrived, int parts) {
  arrived.fetch_add(1);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (arrived.load() < parts) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::yield();
  }
  return true;
}

TEST(CvForkJoinTest, EveryPartRunsOnceWithItsCount) {
  const size_t n = 100003;
  const long long expected = static_cast<long long>(n) * static_cast<long long>(n - 1) / 2;
  // 1..4 parts run on the kept threads, 5 and 6 on threads of their own.
  for (int round = 0; round < 50; ++round) {
    for (int parts = 1; parts <= 6; ++parts) {
      std::vector<int> counts;
      ASSERT_EQ(SlicedSum(parts, n, &counts), expected) << parts << " parts, round " << round;
      for (int c : counts) EXPECT_EQ(c, parts);
    }
  }
}

// Chunks: every chunk runs once, each on a part within the part count; a
// part held up leaves its share to the others; one part runs them in order
// on the calling thread.
TEST(CvForkJoinTest, ChunksRunOnceEachAndAHeldUpPartTakesFewer) {
  for (int parts : {1, 2, 4, 6}) {
    for (int chunks : {0, 1, 3, 64}) {
      std::vector<std::atomic<int>> runs(static_cast<size_t>(chunks));
      std::atomic<int> badPart{0};
      CvForkJoinChunks(parts, chunks, [&](int chunk, int part) {
        runs[static_cast<size_t>(chunk)].fetch_add(1);
        if (part < 0 || part >= parts) badPart.fetch_add(1);
      });
      for (int c = 0; c < chunks; ++c) EXPECT_EQ(runs[static_cast<size_t>(c)].load(), 1) << parts << " parts, chunk " << c;
      EXPECT_EQ(badPart.load(), 0);
    }
  }
  std::vector<int> order;
  const std::thread::id caller = std::this_thread::get_id();
  CvForkJoinChunks(1, 5, [&](int chunk, int part) {
    EXPECT_EQ(part, 0);
    EXPECT_EQ(std::this_thread::get_id(), caller);
    order.push_back(chunk);
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // Part 1 waits until the others have taken every other chunk.
  constexpr int kChunks = 40;
  std::atomic<int> taken{0};
  std::vector<int> byPart(4, 0);
  std::mutex m;
  CvForkJoinChunks(4, kChunks, [&](int, int part) {
    if (part == 1) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
      while (taken.load() < kChunks - 1 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    }
    taken.fetch_add(1);
    std::lock_guard<std::mutex> lock(m);
    ++byPart[static_cast<size_t>(part)];
  });
  EXPECT_EQ(std::accumulate(byPart.begin(), byPart.end(), 0), kChunks);
  EXPECT_LE(byPart[1], 1);
}

TEST(CvForkJoinTest, PartsRunAtTheSameTimeOnThreadsOfTheirOwn) {
  for (int parts : {2, 3, 4, 6}) {
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    std::mutex m;
    std::set<std::thread::id> threads;
    CvForkJoin(parts, [&](int, int count) {
      {
        std::lock_guard<std::mutex> lock(m);
        threads.insert(std::this_thread::get_id());
      }
      if (AllArrive(arrived, count)) met.fetch_add(1);
    });
    EXPECT_EQ(met.load(), parts) << parts << " parts";
    EXPECT_EQ(threads.size(), static_cast<size_t>(parts));
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 1u) << "part 0 runs on the calling thread";
  }
}

TEST(CvForkJoinTest, PassesReuseTheKeptThreads) {
  // Earlier passes of the process may have started more kept threads than
  // this pass needs; it starts only the ones missing.
  const int keptBefore = cv_fork_join::KeptThreadCount();
  auto workerIds = [] {
    std::vector<std::thread::id> ids(4);
    CvForkJoin(4, [&](int part, int) { ids[static_cast<size_t>(part)] = std::this_thread::get_id(); });
    return ids;
  };
  const std::vector<std::thread::id> first = workerIds();
  for (int i = 0; i < 20; ++i) EXPECT_EQ(workerIds(), first);
  EXPECT_EQ(cv_fork_join::KeptThreadCount(), std::max(keptBefore, 3));
}

TEST(CvForkJoinTest, NestedAndSimultaneousPassesRunWhole) {
  const size_t n = 5000;
  const long long expected = static_cast<long long>(n) * static_cast<long long>(n - 1) / 2;
  // A pass inside a part of another.
  std::vector<long long> inner(4, 0);
  CvForkJoin(4, [&](int part, int) { inner[static_cast<size_t>(part)] = SlicedSum(3, n); });
  for (long long s : inner) EXPECT_EQ(s, expected);
  // Passes from several threads at once.
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 3; ++t) {
    callers.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        if (SlicedSum(4, n) != expected) wrong.fetch_add(1);
      }
    });
  }
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(CvForkJoinTest, AThrowingFirstPartWaitsForTheOthers) {
  std::atomic<int> finished{0};
  EXPECT_THROW(CvForkJoin(4,
                          [&](int part, int) {
                            if (part == 0) throw std::runtime_error("part 0");
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                            finished.fetch_add(1);
                          }),
               std::runtime_error);
  EXPECT_EQ(finished.load(), 3);
  // The kept threads serve the next pass.
  EXPECT_EQ(SlicedSum(4, 1000), 1000LL * 999 / 2);
}

TEST(CvForkJoinTest, AForkedChildRunsItsPasses) {
#if defined(__SANITIZE_THREAD__)
  // The thread checker cannot follow threads started in the child of a
  // process that has threads (it stops the child: "dup thread with used id").
  GTEST_SKIP() << "threads in a forked child are not followed by the thread checker";
#endif
  ASSERT_EQ(SlicedSum(4, 1000), 1000LL * 999 / 2);  // the parent's threads are kept
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::atomic<int> arrived{0};
    std::atomic<int> met{0};
    CvForkJoin(4, [&](int, int count) {
      if (AllArrive(arrived, count)) met.fetch_add(1);
    });
    _exit(met.load() == 4 && SlicedSum(4, 1000) == 1000LL * 999 / 2 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace fork_join_test
