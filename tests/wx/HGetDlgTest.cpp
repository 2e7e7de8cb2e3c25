/*
 * Checks the job progress dialog and the flags it shares with a worker: the worker stores percent
 * and done, the dialog's timer reads them, and cancelling stores cancel. Three tests act on the
 * dialog from inside its modal loop through CvGuiTest::RunModal, and the last runs the whole
 * protocol with a worker thread. A finished job ends the dialog with kIdOk, a cancelled one with
 * kIdCancel.
 */
#include "platform/wx/HGetDlg.h"

#include <gtest/gtest.h>
#include <wx/gauge.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CvGuiTest.h"
#include "core/CvJob.h"

namespace h_get_dlg_test {

TEST(HGetDlg, TimerMovesTheBarOnlyForPercentsInRangeAndEndsOnDone) {
  CvJobFlags flags;
  HGetDlg dialog(nullptr);
  dialog.SetJobFlags(&flags.cancel, &flags.done, &flags.percent);
  int steps = 0;
  dialog.SetStep([&] { ++steps; });
  const int r = CvGuiTest::RunModal(&dialog, [&] { return dialog.DoModal(); }, [&] {
    wxGauge* bar = dialog.GetBar();
    // A failed ASSERT only leaves this lambda; done then stays unset and RunModal's timeout ends
    // the dialog.
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetRange(), 100);
    // The order matters: 40 is shown first, so -1 and 101 must leave the bar at 40 before 100
    // moves it.
    for (auto [percent, shown] : {std::pair{40, 40}, std::pair{-1, 40}, std::pair{101, 40}, std::pair{100, 100}}) {
      flags.percent.store(percent);
      dialog.OnTimer();
      EXPECT_EQ(bar->GetValue(), shown) << percent;
    }
    // The running timer steps the job too.
    const int before = steps;
    EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return steps > before + 2; }, 2000));
    flags.SetDone();
  });
  EXPECT_EQ(r, kIdOk);
  EXPECT_EQ(flags.cancel.load(), 0);
}

TEST(HGetDlg, CancelAndEscapeSetTheCancelFlagUnlessBusy) {
  for (int key : {0, static_cast<int>(WXK_ESCAPE)}) {
    CvJobFlags flags;
    HGetDlg dialog(nullptr);
    dialog.SetJobFlags(&flags.cancel, &flags.done, &flags.percent);
    const int r = CvGuiTest::RunModal(&dialog, [&] { return dialog.DoModal(); }, [&] {
      if (key == 0)
        dialog.OnCancel();
      else
        CvGuiTest::Key(key);
    });
    EXPECT_EQ(r, kIdCancel) << key;
    EXPECT_EQ(flags.cancel.load(), 1) << key;
    EXPECT_EQ(flags.done.load(), 0);
  }
}

TEST(HGetDlg, ABusyDialogStaysUntilTheWorkerIsDone) {
  CvJobFlags flags;
  HGetDlg dialog(nullptr);
  dialog.mBusy = 1;
  dialog.SetJobFlags(&flags.cancel, &flags.done, &flags.percent);
  const int r = CvGuiTest::RunModal(&dialog, [&] { return dialog.DoModal(); }, [&] {
    dialog.OnCancel();
    CvGuiTest::Key(WXK_ESCAPE);
    dialog.Close();
    CvGuiTest::Pump();
    EXPECT_TRUE(dialog.IsModal());
    EXPECT_EQ(flags.cancel.load(), 0);
    // With mBusy set the dialog ignored all three ways out, so done is what ends it.
    flags.SetDone();
  });
  EXPECT_EQ(r, kIdOk);
  EXPECT_EQ(flags.cancel.load(), 0);
}

TEST(HGetDlg, JobProtocolRunsTheDialogUntilTheWorkerIsDone) {
  CvWxJobDialog jobDialog;
  CvJobDialog* old = CvSetJobDialog(&jobDialog);
  CvJobFlags flags;
  flags.Clear();
  std::atomic<int> stepped{0};
  std::thread worker([&] {
    for (int i = 1; i <= 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      flags.percent.store(i * 20);
    }
    flags.SetDone();
  });
  EXPECT_FALSE(CvJobRunning());
  bool runningInside = false;
  CvRunJob(flags, false, 1, [&] {
    ++stepped;
    runningInside = CvJobRunning();
  });
  // The worker writes to flags on this stack, so it must be joined before they go out of scope.
  worker.join();
  EXPECT_TRUE(flags.Done());
  EXPECT_GT(stepped.load(), 0);
  EXPECT_TRUE(runningInside);
  EXPECT_FALSE(CvJobRunning());
  // The installed job dialog is a local too, so the previous one goes back before the test
  // returns.
  CvSetJobDialog(old);
}

}  // namespace h_get_dlg_test
