// The hardware-acceleration switches (307): three work-rounds for display
// cards. The display-environment page hands them in and takes them back
// after OK; the texture and parallel switches live in the profile and are
// read by views made after the next start.
#pragma once

#include "platform/wx/CTableDialog.h"

class CHwAccelDialog : public CTableDialog {
 public:
  explicit CHwAccelDialog(wxWindow* parent = nullptr);
  void DoDataExchange(CDataExchange& dx) override;

  int mClearDragTrails = 0;  // check 1014 (kept hidden)
  int mShowTextures = 0;     // check 1015
  int mExactParallel = 0;    // check 1069
};
