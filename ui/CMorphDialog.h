// The morph window: the morph list under three buttons (new library from
// the selected region, new target from the current shape, delete the
// selected rows). The user sizes it; the list follows.
#pragma once

#include "ui/CPaletteWindow.h"

class CHelpButton;
class CMorphList;

class CMorphDialog : public CPaletteWindow {
 public:
  enum : int { kList = 1382, kNewLibrary = 1383, kNewTarget = 1384, kDelete = 1391 };

  explicit CMorphDialog(wxWindow* parent);
  ~CMorphDialog() override;

  CMorphList* GetList() const { return mList; }
  CHelpButton* GetButton(int id) const;
  void PressButton(int id);

 private:
  void LayoutList();
  void OnButton(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);

  CMorphList* mList = nullptr;
  CHelpButton* mButtons[3] = {};
};
