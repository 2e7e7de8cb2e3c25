// The layer window: the layer list under four buttons (new layer, delete
// the current layer, move the selected objects to the current layer, one
// layer per object). The user sizes it; the list follows.
#pragma once

#include "ui/CPaletteWindow.h"

class CHelpButton;
class CLayerList;

class CLayerDialog : public CPaletteWindow {
 public:
  enum : int { kList = 1128, kNew = 1129, kDelete = 1130, kMove = 1131, kTidy = 1132 };

  explicit CLayerDialog(wxWindow* parent);
  ~CLayerDialog() override;

  CLayerList* GetList() const { return mList; }
  CHelpButton* GetButton(int id) const;
  // A click of one of the four buttons.
  void PressButton(int id);

 private:
  void LayoutList();
  void OnButton(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);

  CLayerList* mList = nullptr;
  CHelpButton* mButtons[4] = {};
};
