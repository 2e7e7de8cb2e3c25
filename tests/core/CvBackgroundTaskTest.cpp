// The background task and the modal job on a worker: the work runs on a
// thread of its own, and what it made is there once the starter joined it.
#include "core/CvBackgroundTask.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/CvJob.h"

namespace background_task_test {

TEST(CvBackgroundTaskTest, RunsOnAThreadOfItsOwnUntilJoined) {
  CvBackgroundTask task;
  EXPECT_FALSE(task.Started());
  for (int round = 0; round < 3; ++round) {
    std::vector<int> made;
    std::thread::id ranOn;
    ASSERT_TRUE(task.Start([&] {
      ranOn = std::this_thread::get_id();
      for (int i = 0; i <= round; ++i) made.push_back(i);
    }));
    EXPECT_TRUE(task.Started());
    task.Join();
    EXPECT_FALSE(task.Started());
    EXPECT_NE(ranOn, std::this_thread::get_id());
    EXPECT_EQ(made.size(), static_cast<size_t>(round + 1));
  }
}

TEST(CvBackgroundTaskTest, AJobOnAWorkerEndsDoneWithItsResult) {
  // Without a dialog the owner steps until the worker sets done.
  CvJobDialog* const dialog = CvSetJobDialog(nullptr);
  CvJobFlags flags;
  flags.percent.store(40);
  flags.cancel.store(1);  // left from an earlier job: cleared before the work
  std::atomic<int> steps{0};
  bool cancelledAtStart = true;
  int result = 0;
  std::thread::id ranOn;
  CvRunJobOnWorker(
      flags, false, 1,
      [&] {
        ranOn = std::this_thread::get_id();
        cancelledAtStart = flags.Cancelled();
        // The owner keeps stepping while the work goes on.
        while (steps.load() < 3) std::this_thread::yield();
        result = 7;
      },
      [&] { steps.fetch_add(1); });
  CvSetJobDialog(dialog);
  EXPECT_TRUE(flags.Done());
  EXPECT_FALSE(cancelledAtStart);
  EXPECT_EQ(result, 7);
  EXPECT_GE(steps.load(), 3);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_FALSE(CvJobRunning());
}

}  // namespace background_task_test
