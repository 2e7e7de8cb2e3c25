// The model's thread: element pools used on another thread report through
// the error state (and go on), unless the pools are lent to that thread or
// to the parts of a CvForkJoinOwnPools pass.
#include "core/CvThreadChecks.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvMElement.h"

namespace thread_checks_test {

struct ErrorClear {
  ErrorClear() { CvClearError(); }
  ~ErrorClear() { CvClearError(); }
};

// A take and a release of one slot of `pool`.
void TakeAndRelease(CvMBlockPool& pool) {
  void* slot = pool.Take();
  ASSERT_NE(slot, nullptr);
  pool.Release(slot);
}

TEST(CvThreadChecksTest, TheStartingThreadIsTheModels) {
  EXPECT_TRUE(CvOnModelThread());
  EXPECT_TRUE(CvPoolUseAllowed());
  bool onModel = true, allowed = true, allowedLent = false;
  std::thread([&] {
    onModel = CvOnModelThread();
    allowed = CvPoolUseAllowed();
    const CvPoolsLent lent;
    allowedLent = CvPoolUseAllowed();
  }).join();
  EXPECT_FALSE(onModel);
  EXPECT_FALSE(allowed);
  EXPECT_TRUE(allowedLent);
  EXPECT_TRUE(CvPoolUseAllowed());
}

TEST(CvThreadChecksTest, PoolsOffTheModelsThreadReportAndGoOn) {
  if (!kCvThreadChecks) GTEST_SKIP() << "a build without thread checks";
  struct Case {
    const char* name;
    bool lent;
    int faults;  // reports per take and release
  };
  for (const Case c : {Case{"plain thread", false, 2}, Case{"lent pools", true, 0}}) {
    const ErrorClear clear;
    const int before = CvPoolThreadFaults();
    std::thread([&] {
      if (c.lent) {
        const CvPoolsLent lent;
        TakeAndRelease(CvMBlockPool::VertexPool());
      } else {
        TakeAndRelease(CvMBlockPool::VertexPool());
      }
    }).join();
    EXPECT_EQ(CvPoolThreadFaults() - before, c.faults) << c.name;
    EXPECT_EQ(CvPending(), c.faults != 0) << c.name;
    if (c.faults != 0) {
      EXPECT_EQ(gGlobals.mErrorCode.load(), kCvErrUnknownFailure) << c.name;
    }
  }
}

TEST(CvThreadChecksTest, OwnPoolPartsMayTakeAndRelease) {
  if (!kCvThreadChecks) GTEST_SKIP() << "a build without thread checks";
  CvMBlockPool* pools[] = {&CvMBlockPool::VertexPool(), &CvMBlockPool::LinePool(), &CvMBlockPool::FacePool()};
  for (int round = 0; round < 20; ++round) {
    const ErrorClear clear;
    const int before = CvPoolThreadFaults();
    CvForkJoinOwnPools(3, [&](int part, int) { TakeAndRelease(*pools[part]); });
    EXPECT_EQ(CvPoolThreadFaults(), before);
    EXPECT_FALSE(CvFailed());
    // A plain pass is not lent the pools: its other parts report, and the
    // calling thread finds the error after the join.
    CvForkJoin(2, [&](int part, int) { TakeAndRelease(*pools[part]); });
    EXPECT_EQ(CvPoolThreadFaults() - before, 2);
    EXPECT_TRUE(CvPending());
  }
}

}  // namespace thread_checks_test
