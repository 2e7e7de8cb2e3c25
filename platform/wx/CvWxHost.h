// The machine services behind the core's interfaces, on wxWidgets: the
// host clock, sleep, bell and system key state (core/CvHost.h), message
// boxes and dialogs through the dialog sink (core/CvDialog.h), and the
// progress indicator (core/CvGlobals.h) driven through hooks that the main
// frame supplies.
#pragma once

#include <functional>
#include <string>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"

class wxWindow;

// Installs the real clock, sleep, bell and system key state into the host.
void CvWxInstallHost();

// Buttons and answers of a message box: CvBoxButtons and CvBoxAnswer of
// core/CvDialog.h.
// A modal message box. An empty caption takes the application's name.
int CvWxMessageBox(const std::string& text, const std::string& caption, CvBoxIcon icon,
                   CvBoxButtons buttons = kCvBoxOk, wxWindow* parent = nullptr);

// A modal message box with wx style bits (wxOK, wxYES_NO, wxCANCEL, an
// icon): the id of the button pressed. The box runs the toolkit's own modal
// loop, so that the end of the program can close it; once the program is
// ending, nothing is shown and the answer is wxID_CANCEL.
int CvWxShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption, long style);

// The program is ending (the session closes): every modal dialog open is
// cancelled, and message boxes asked for from now on answer Cancel at once.
void CvWxBeginTermination();
// Cancels every modal dialog open.
void CvWxEndModalDialogs();

// The dialog sink that shows real message boxes. The dedicated report
// dialogs come from a function the application installs; without one the
// sink shows the dialog's id in a plain box, so no report is ever lost.
class CvWxDialogSink : public CvDialogSink {
 public:
  void MessageBox(const std::string& text, const std::string& caption, CvBoxIcon icon, bool owned) override;
  void ShowDialog(int dialogId) override;
  int AskBox(const std::string& text, const std::string& caption, CvBoxIcon icon, CvBoxButtons buttons) override;
  // Value dialogs come from a function the application installs; without
  // one the dialog's id is shown and the answer is Cancel.
  int RunDialog(int dialogId, CvDialogData& data) override;

  std::function<void(int dialogId)> mShowDialog;
  std::function<int(int dialogId, CvDialogData& data)> mRunDialog;
  // The owner of boxes shown with `owned` set; null uses the top window.
  std::function<wxWindow*()> mOwner;
};

// The progress indicator: the main frame supplies the show and hide halves.
class CvWxProgress : public CvProgress {
 public:
  CvWxProgress(std::function<void(double)> show, std::function<void()> hide)
      : mShow(std::move(show)), mHide(std::move(hide)) {}
  void Show(double fraction) override {
    if (mShow) mShow(fraction);
  }
  void Hide() override {
    if (mHide) mHide();
  }

 private:
  std::function<void(double)> mShow;
  std::function<void()> mHide;
};
