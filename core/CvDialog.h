// The dialog bridge: how the core reports errors and asks for its message
// boxes. The boxes go to a replaceable sink; the application installs the
// one that shows real windows, tests install a recorder. The default sink
// writes to the error output.
#pragma once

#include <string>

enum CvBoxIcon { kCvIconNone = 0, kCvIconError = 1, kCvIconWarning = 2, kCvIconInfo = 3 };

class CvDialogSink {
 public:
  virtual ~CvDialogSink() = default;
  // A message box; `owned` is false for a box owned by no window.
  virtual void MessageBox(const std::string& text, const std::string& caption, CvBoxIcon icon, bool owned) = 0;
  // One of the dedicated report dialogs (213, 214, 215, 324, 326).
  virtual void ShowDialog(int dialogId) = 0;
};

// Installs a sink (nullptr puts the default back); answers the previous one.
CvDialogSink* CvSetDialogSink(CvDialogSink* sink);

namespace CvDialog {

// Message n of group 500 with the error icon.
void ErrorBox(int n);
// Message n of group 500 with the information icon.
void InfoBox(int n);
// Message n of group 500, "\n", the assertion text; caption "Program Exit";
// then the emergency hook and the end of the process (non-zero status).
[[noreturn]] void FatalBox(int n);
// Reports a state that is neither 0 nor 1, and leaves (0, 0).
void ReportAndClear();
// Reports the pending error by its code (see the table in CvDialog.cpp).
void ReportError();
// A box with an OK button showing string `stringId` of the table.
void StringBox(int stringId, CvBoxIcon icon = kCvIconNone);
// A box with an OK button showing a composed text.
void TextBox(const std::string& text, CvBoxIcon icon = kCvIconNone);

}  // namespace CvDialog
