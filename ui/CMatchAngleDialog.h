#pragma once
// The view-angle hint (dialog 450), shown when the view cannot be turned to
// the selection, and its longer explanation (dialog 489) with example
// pictures. Opening the explanation ends the hint.

#include <wx/dialog.h>

class CMatchAngleDialog : public wxDialog {
 public:
  explicit CMatchAngleDialog(wxWindow* parent);
  // Button 1327 "說明 >>".
  static constexpr int kHelpButton = 1327;

 private:
  void OnHelp(wxCommandEvent& event);
};

class CMatchAngleHelpDialog : public wxDialog {
 public:
  explicit CMatchAngleHelpDialog(wxWindow* parent);
};

// Shows the hint modally; always true.
bool CvShowMatchAngle();
