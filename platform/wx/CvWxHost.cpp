/*
 * Connects the core's host hooks and dialog requests to the toolkit. Requests from the dialog sink
 * pass through CvWxMessageBox, which maps icons, buttons and answers, to CvWxShowMessageBox, which
 * runs the modal box. A termination flag shared by the last step and CvWxBeginTermination makes
 * later boxes answer Cancel without being shown.
 */
#include "platform/wx/CvWxHost.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/utils.h>

#include <atomic>

#include "core/CvHost.h"
#include "platform/wx/CvWxKeys.h"

void CvWxInstallHost() {
  CvHost& host = CvGetHost();
  host.sleep = [](uint32_t ms) { wxMilliSleep(ms); };
  host.beep = [] { wxBell(); };
  host.systemKeyDown = [](short vk) { return CvWxSystemKeyDown(vk); };
}

int CvWxMessageBox(const std::string& text, const std::string& caption, CvBoxIcon icon, CvBoxButtons buttons,
                   wxWindow* parent) {
  long style = 0;
  switch (buttons) {
    case kCvBoxOk: style |= wxOK; break;
    case kCvBoxOkCancel: style |= wxOK | wxCANCEL; break;
    case kCvBoxYesNo: style |= wxYES_NO; break;
  }
  switch (icon) {
    case kCvIconNone: style |= wxICON_NONE; break;
    case kCvIconError: style |= wxICON_ERROR; break;
    case kCvIconWarning: style |= wxICON_WARNING; break;
    case kCvIconInfo: style |= wxICON_INFORMATION; break;
  }
  switch (CvWxShowMessageBox(parent, text, caption, style)) {
    case wxID_OK: return kCvAnswerOk;
    case wxID_YES: return kCvAnswerYes;
    case wxID_NO: return kCvAnswerNo;
    // Anything but OK, Yes or No lands here, including the Cancel given during termination. A
    // Yes/No question has no Cancel answer, so it becomes No.
    default: return buttons == kCvBoxYesNo ? kCvAnswerNo : kCvAnswerCancel;
  }
}

namespace {

// Once set it stays set: nothing here clears it.
std::atomic<bool> gTerminating{false};

}  // namespace

int CvWxShowMessageBox(wxWindow* parent, const std::string& text, const std::string& caption, long style) {
  if (gTerminating) return wxID_CANCEL;
  // An empty caption is replaced by the application's display name, provided an application object
  // exists.
  const wxString title =
      caption.empty() && wxTheApp != nullptr ? wxTheApp->GetAppDisplayName() : wxString::FromUTF8(caption);
  // The generic box, not the desktop's own: it runs the toolkit's modal
  // loop, which EndModal ends from outside.
  wxGenericMessageDialog box(parent, wxString::FromUTF8(text), title, style);
  return box.ShowModal();
}

void CvWxEndModalDialogs() {
  for (wxWindow* top : wxTopLevelWindows) {
    // Modeless dialogs and plain frames are passed over, since EndModal is only valid on a dialog
    // that is running modally.
    if (auto* dialog = dynamic_cast<wxDialog*>(top); dialog != nullptr && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
    }
  }
}

void CvWxBeginTermination() {
  // The flag goes up before the open dialogs are ended, so code that resumes after its dialog
  // closes and asks something else gets Cancel instead of a new box that would hold up the exit.
  gTerminating = true;
  CvWxEndModalDialogs();
}


void CvWxDialogSink::MessageBox(const std::string& text, const std::string& caption, CvBoxIcon icon, bool owned) {
  wxWindow* parent = nullptr;
  // mOwner, when set, decides the parent even if it answers null; the application's top window is
  // used only without it. An unowned box gets no parent from here.
  if (owned) parent = mOwner ? mOwner() : (wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
  CvWxMessageBox(text, caption, icon, kCvBoxOk, parent);
}

int CvWxDialogSink::AskBox(const std::string& text, const std::string& caption, CvBoxIcon icon,
                           CvBoxButtons buttons) {
  wxWindow* parent = mOwner ? mOwner() : (wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
  return CvWxMessageBox(text, caption, icon, buttons, parent);
}

int CvWxDialogSink::RunDialog(int dialogId, CvDialogData& data) {
  if (mRunDialog) return mRunDialog(dialogId, data);
  // Without a mRunDialog handler the dialog is only shown, data stays untouched and the caller is
  // told Cancel.
  ShowDialog(dialogId);
  return kCvAnswerCancel;
}

void CvWxDialogSink::ShowDialog(int dialogId) {
  if (mShowDialog) {
    mShowDialog(dialogId);
    return;
  }
  // With no handler either, an error box names the id, for example "dialog 12", so the request
  // does not vanish silently.
  CvWxMessageBox("dialog " + std::to_string(dialogId), "", kCvIconError, kCvBoxOk, nullptr);
}
