// The animation window: seven buttons on the left (create and delete
// animation objects, add or remove the camera, the camera view, settings,
// render and play, live preview) beside the key-frame list, which fills the
// rest of the window and follows its size.
#pragma once

#include "ui/CPaletteWindow.h"

class CAnimList;
class CHelpButton;

class CAnimDialog : public CPaletteWindow {
 public:
  enum : int {
    kList = 1417,
    kDeleteObject = 1419,
    kSettings = 1420,
    kReplay = 1421,
    kCameraView = 1422,
    kCamera = 1423,
    kCreateObject = 1424,
    kPreview = 1425,
  };
  static constexpr int kButtonCount = 7;
  static constexpr int kListLeft = 95;

  explicit CAnimDialog(wxWindow* parent);
  ~CAnimDialog() override;

  CAnimList* GetList() const { return mList; }
  CHelpButton* GetButton(int id) const;
  void PressButton(int id);

 private:
  void LayoutList();
  void OnButton(wxCommandEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnCharHook(wxKeyEvent& event);

  CAnimList* mList = nullptr;
  CHelpButton* mButtons[kButtonCount] = {};
  bool mInitialised = false;
  // Left edge of the list: right of the widest button.
  int mListLeft = kListLeft;
};
