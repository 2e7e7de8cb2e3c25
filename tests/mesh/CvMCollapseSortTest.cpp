// The reduction's record sort leaves records in exactly the order std::sort
// leaves them, equal costs included, whether the whole is sorted or only a
// front: each record carries its starting position in mLine, and the sorted
// sequences must match record by record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "mesh/CvMCollapseSort.h"

namespace collapse_sort_test {

std::vector<CvMCollapseCost> RecordsOf(const std::vector<double>& costs) {
  std::vector<CvMCollapseCost> r(costs.size());
  for (size_t i = 0; i < costs.size(); ++i) {
    r[i].mCost = costs[i];
    r[i].mLine = reinterpret_cast<CvMLine*>(static_cast<uintptr_t>(i + 1) * 8);
  }
  return r;
}

// The first position below `front` where std::sort and ours disagree, or
// -1. A front of -1 sorts the whole with CvMSortCollapseCosts; otherwise
// CvMCostOrder sorts the front in a few growing steps.
long FirstDifference(const std::vector<double>& costs, long front) {
  std::vector<CvMCollapseCost> expected = RecordsOf(costs);
  std::sort(expected.begin(), expected.end(), CompareCollapseCost);
  std::vector<CvMCollapseCost> got = RecordsOf(costs);
  const long n = static_cast<long>(costs.size());
  long checked = n;
  if (front < 0) {
    CvMSortCollapseCosts(got.data(), got.data() + n);
  } else {
    CvMCostOrder order(got.data(), got.data() + n);
    for (long step : {front / 3, front / 2, front}) {
      order.SortFront(step);
      if (order.SortedCount() < std::min(step, n)) return order.SortedCount();
    }
    checked = std::min(front, n);
  }
  for (long i = 0; i < checked; ++i) {
    if (got[i].mLine != expected[i].mLine || got[i].mCost != expected[i].mCost) return i;
  }
  return -1;
}

// Costs that drive the library's median-of-three quicksort into its worst
// case (an adversary fixes each value only when a comparison needs it), so
// the heap sort past the depth limit is taken.
std::vector<double> AdversaryCosts(int n) {
  const int gas = n;
  std::vector<int> value(static_cast<size_t>(n), gas);
  std::vector<int> order(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) order[static_cast<size_t>(i)] = i;
  int solid = 0;
  int candidate = 0;
  std::sort(order.begin(), order.end(), [&](int x, int y) {
    if (value[x] == gas && value[y] == gas) value[x == candidate ? x : y] = solid++;
    if (value[x] == gas) {
      candidate = x;
    } else if (value[y] == gas) {
      candidate = y;
    }
    return value[x] < value[y];
  });
  std::vector<double> costs(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) costs[static_cast<size_t>(i)] = value[static_cast<size_t>(i)];
  return costs;
}

struct SortCase {
  const char* name;
  std::vector<double> (*make)(size_t n, std::mt19937_64& random);
};

const SortCase kCases[] = {
    {"few distinct", [](size_t n, std::mt19937_64& r) {
       std::vector<double> c(n);
       for (double& x : c) x = static_cast<double>(r() % 5) * 0.25;
       return c;
     }},
    {"all equal", [](size_t n, std::mt19937_64&) { return std::vector<double>(n, 1.5); }},
    {"distinct", [](size_t n, std::mt19937_64& r) {
       std::vector<double> c(n);
       for (double& x : c) x = std::uniform_real_distribution<double>(0.0, 1.0)(r);
       return c;
     }},
    {"rows of ties", [](size_t n, std::mt19937_64& r) {
       // Like a regular grid: a handful of lengths, each repeated in long runs.
       std::vector<double> c(n);
       for (size_t i = 0; i < n; ++i) c[i] = (i / 97 % 3 == 0) ? 0.7 : 0.7 + static_cast<double>(r() % 3) * 0.1;
       return c;
     }},
    {"ascending", [](size_t n, std::mt19937_64&) {
       std::vector<double> c(n);
       for (size_t i = 0; i < n; ++i) c[i] = static_cast<double>(i / 3);
       return c;
     }},
    {"descending", [](size_t n, std::mt19937_64&) {
       std::vector<double> c(n);
       for (size_t i = 0; i < n; ++i) c[i] = -static_cast<double>(i / 2);
       return c;
     }},
    {"organ pipe", [](size_t n, std::mt19937_64&) {
       std::vector<double> c(n);
       for (size_t i = 0; i < n; ++i) c[i] = static_cast<double>(std::min(i, n - i));
       return c;
     }},
    {"signed zeros", [](size_t n, std::mt19937_64& r) {
       std::vector<double> c(n);
       for (double& x : c) x = (r() & 1) ? 0.0 : -0.0;
       return c;
     }},
};

TEST(CollapseSortTest, WholeAndFrontInTheLibrarySortsOrderOfEqualCosts) {
  std::mt19937_64 random(68);
  const size_t sizes[] = {0, 1, 2, 3, 16, 17, 100, 257, 1000, 5000, 40000, 200000};
  for (const SortCase& c : kCases) {
    for (size_t n : sizes) {
      const std::vector<double> costs = c.make(n, random);
      const long count = static_cast<long>(n);
      for (long front : {-1L, 0L, 1L, 17L, count / 10, count / 2 + 1, count}) {
        EXPECT_EQ(FirstDifference(costs, front), -1) << c.name << ", " << n << " records, front " << front;
      }
    }
  }
}

TEST(CollapseSortTest, WorstCaseInputTakesTheSameHeapSort) {
  for (int n : {2000, 70000}) {
    const std::vector<double> costs = AdversaryCosts(n);
    for (long front : {-1L, n / 7L, static_cast<long>(n)}) {
      EXPECT_EQ(FirstDifference(costs, front), -1) << n << " records, front " << front;
    }
  }
}

// Jobs handed to a helper run one at a time, each once, in the order they
// were handed over, and Wait returns once the last has ended.
TEST(CollapseSortTest, HelperThreadRunsItsJobsInTurn) {
  struct Log {
    std::vector<int> ran;
    int next = 0;
  } log;
  CvMHelperThread helper;
  for (int job = 0; job < 50; ++job) {
    ASSERT_TRUE(helper.Run(
        [](void* arg) {
          auto* l = static_cast<Log*>(arg);
          l->ran.push_back(l->next++);
        },
        &log));
  }
  helper.Wait();
  ASSERT_EQ(log.ran.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(log.ran[static_cast<size_t>(i)], i);
}

// The sort on its own thread, read as the collapses read it: a record at a
// time, each a stretch ahead, stopping partway or running to the end.
TEST(CollapseSortTest, SortingAheadOnAThreadGivesTheLibrarySortsOrder) {
  std::mt19937_64 random(168);
  // Sorts on a helper thread started before them, one after the other.
  CvMHelperThread helper;
  enum Ahead { kNone, kOwnThread, kHelper };
  for (const SortCase& c : kCases) {
    for (size_t n : {size_t{0}, size_t{1}, size_t{100}, size_t{70000}, size_t{300000}}) {
      const std::vector<double> costs = c.make(n, random);
      std::vector<CvMCollapseCost> expected = RecordsOf(costs);
      std::sort(expected.begin(), expected.end(), CompareCollapseCost);
      const long count = static_cast<long>(n);
      for (Ahead ahead : {kOwnThread, kHelper, kNone}) {
        for (long stop : {count / 5, count}) {
          std::vector<CvMCollapseCost> got = RecordsOf(costs);
          std::unique_ptr<CvMCostOrderAhead> made =
              ahead == kHelper ? std::make_unique<CvMCostOrderAhead>(got.data(), got.data() + n, &helper)
                               : std::make_unique<CvMCostOrderAhead>(got.data(), got.data() + n, ahead == kOwnThread);
          CvMCostOrderAhead& order = *made;
          long sorted = 0;
          long firstBad = -1;
          for (long i = 0; i < stop; ++i) {
            if (i + 16 >= sorted) sorted = order.SortFront(i + 17);
            ASSERT_GE(sorted, std::min(i + 17, count));
            if (firstBad < 0 && (got[i].mLine != expected[i].mLine || got[i].mCost != expected[i].mCost)) {
              firstBad = i;
            }
          }
          order.Stop();
          EXPECT_EQ(firstBad, -1) << c.name << ", " << n << " records, ahead " << ahead << ", stop " << stop;
        }
      }
    }
  }
}

}  // namespace collapse_sort_test
