// The keyboard window: three buttons that latch Shift, Ctrl and Alt while
// the window is shown, and three that say whether a click may pick
// vertices, lines and faces. It sends no command: the key state
// (CvIsKeyDown) and the pick filters read its flags. Every run starts with
// nothing latched and every element kind on.
#pragma once

#include <wx/tglbtn.h>

#include <array>

#include "core/CvGlobals.h"
#include "ui/CPaletteWindow.h"

class CKeyboardDialog : public CPaletteWindow, public CvKeyboardPanel {
 public:
  static constexpr int kShift = 1077;
  static constexpr int kCtrl = 1078;
  static constexpr int kAlt = 1079;
  static constexpr int kVertex = 1080;
  static constexpr int kLine = 1081;
  static constexpr int kFace = 1082;

  explicit CKeyboardDialog(wxWindow* parent);
  ~CKeyboardDialog() override;

  // The latches count while the program shows the window (IsOpen), so a
  // late notice of the window system cannot bring them back after a hide.
  bool IsShown() const override { return IsOpen(); }
  wxToggleButton* GetButton(int id) const;
  // A click of one of the six buttons (as the button reports it).
  void OnButton(int id);

 private:
  void OnToggle(wxCommandEvent& event);
  void OnMotion(wxMouseEvent& event);
  int* FlagOf(int id);

  std::array<wxToggleButton*, 6> mButtons{};
};
