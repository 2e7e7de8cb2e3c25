// A modal (or modeless) dialog built from a control table. The buttons
// with ids 1 (OK) and 2 (Cancel) end it with those ids; Enter presses the
// default button (or OK); Esc and the close box cancel, as on the system
// the layouts come from. OnOK saves the data exchange first and keeps the
// dialog open when a check fails.
#pragma once

#include <wx/dialog.h>

#include "platform/wx/CDlgControls.h"

enum CDlgResult { kIdOk = 1, kIdCancel = 2 };

class CTableDialog : public wxDialog, public CDlgControls {
 public:
  // Makes the window; the controls come with CreateControls (or DoModal),
  // after construction, so that a subclass's custom controls are used.
  CTableDialog(wxWindow* parent, const CDlgTemplate& table);

  // Builds the table's controls once (a modeless window calls it before
  // showing itself).
  void CreateControls();
  // Runs the dialog modally; answers the id it ended with.
  int DoModal();
  void EndDialog(int result);

 protected:
  // When the dialog is about to show: the default loads the controls
  // (UpdateData(false)).
  virtual void OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel();

 private:
  void OnInit(wxInitDialogEvent& event);
  void OnCharHook(wxKeyEvent& event);
  void OnClose(wxCloseEvent& event);
  void PressDefault();

  const CDlgTemplate& mTable;
  bool mBuilt = false;
};
