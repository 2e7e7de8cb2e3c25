/*
 * Shows a job's progress in a modal dialog and ends it when the job is done or cancelled.
 * CvWxJobDialog hands the dialog pointers to the job's atomic flags, and a timer then runs the
 * optional step and reads them.
 */
#include "platform/wx/HGetDlg.h"

#include <wx/app.h>
#include <wx/gauge.h>

#include <iterator>

namespace {

const CDlgItem kProgressItems[] = {
    {HGetDlg::kBarId, kDlgProgress, nullptr, 10, 10, 180, 12, 0},
    {kIdCancel, kDlgButton, nullptr, 75, 30, 50, 15, 0},
};
const CDlgTemplate kProgressTable{HGetDlg::kDialogId, nullptr, 200, 52, kProgressItems,
                                  static_cast<int>(std::size(kProgressItems))};

}  // namespace

HGetDlg::HGetDlg(wxWindow* parent) : CTableDialog(parent, kProgressTable), mTimer(this, kTimerId) {
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); }, kTimerId);
}

// Stops the ticks before the members they use are destroyed.
HGetDlg::~HGetDlg() { mTimer.Stop(); }

void HGetDlg::SetJobFlags(std::atomic<uint8_t>* cancel, std::atomic<int>* done, std::atomic<int>* percent) {
  mCancelFlag = cancel;
  mDoneFlag = done;
  mPercent = percent;
}

wxGauge* HGetDlg::GetBar() const { return Item<wxGauge>(kBarId); }

void HGetDlg::OnInitDialog() {
  // The base class goes first, so the ticks start after its own set-up.
  CTableDialog::OnInitDialog();
  mTimer.Start(kTickMs);
}

void HGetDlg::OnCancel() {
  if (mBusy != 0) return;
  if (mCancelFlag != nullptr) mCancelFlag->store(1);
  mTimer.Stop();
  EndDialog(kIdCancel);
}

void HGetDlg::OnTimer() {
  // The step runs first, so a job it finishes closes the dialog on the same tick.
  if (mStep) mStep();
  if (mDoneFlag != nullptr && mDoneFlag->load() != 0) {
    mTimer.Stop();
    EndDialog(kIdOk);
    return;
  }
  if (mPercent == nullptr) return;
  const int percent = mPercent->load();
  if (percent >= 0 && percent <= 100) {
    if (wxGauge* bar = GetBar(); bar != nullptr) bar->SetValue(percent);
  }
}

void CvWxJobDialog::RunModal(CvJobFlags& flags, bool busy, const std::function<void()>& step) {
  // The job may have ended before the window would show.
  if (flags.Done()) return;
  HGetDlg dialog(wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
  dialog.mBusy = busy ? 1 : 0;
  // The dialog keeps only pointers; they stay valid because DoModal returns before the caller's
  // flags can go away.
  dialog.SetJobFlags(&flags.cancel, &flags.done, &flags.percent);
  dialog.SetStep(step);
  dialog.DoModal();
}
