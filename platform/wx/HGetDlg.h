// The modal progress dialog of the movie jobs (dialog 131): a progress bar
// (control 1004) and Cancel. It polls the job's flags on a 10 ms timer:
// done ends it, a percent from 0 to 100 moves the bar. Cancel, Escape and
// the close box set the job's cancel flag and end it, unless the dialog is
// busy (then they do nothing until the worker is done).
#pragma once

#include <wx/timer.h>

#include <atomic>
#include <cstdint>
#include <functional>

#include "core/CvJob.h"
#include "platform/wx/CTableDialog.h"

class wxGauge;

class HGetDlg : public CTableDialog {
 public:
  static constexpr int kDialogId = 131;
  static constexpr int kBarId = 1004;
  static constexpr int kTimerId = 1;
  static constexpr int kTickMs = 10;

  explicit HGetDlg(wxWindow* parent);
  ~HGetDlg() override;

  // The job's flags; called before DoModal.
  void SetJobFlags(std::atomic<uint8_t>* cancel, std::atomic<int>* done, std::atomic<int>* percent);
  // Work the job does on the user-interface thread, run on every tick before
  // done is read.
  void SetStep(std::function<void()> step) { mStep = std::move(step); }
  wxGauge* GetBar() const;

  // Set: Cancel is ignored.
  uint8_t mBusy = 0;

  // One timer tick (public for the tests, which drive it by hand).
  void OnTimer();
  void OnCancel() override;

 protected:
  void OnInitDialog() override;

 private:
  wxTimer mTimer;
  std::function<void()> mStep;
  std::atomic<uint8_t>* mCancelFlag = nullptr;
  std::atomic<int>* mDoneFlag = nullptr;
  std::atomic<int>* mPercent = nullptr;
};

// The core's progress dialog (core/CvJob.h) shown as HGetDlg over the
// program's top window; the application installs one with CvSetJobDialog.
class CvWxJobDialog : public CvJobDialog {
 public:
  void RunModal(CvJobFlags& flags, bool busy, const std::function<void()>& step) override;
};
