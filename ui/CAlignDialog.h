#pragma once
// The align window (dialog 448): six picture buttons, one for each way of
// arranging the selection along the view's direction. A press arranges at
// once through the active view's command executor and the window stays
// open; "關閉" (or Escape) closes it.

#include <wx/bitmap.h>
#include <wx/dialog.h>

class CAlignDialog : public wxDialog {
 public:
  explicit CAlignDialog(wxWindow* parent);

  // Buttons 1259..1264 send the arrangements 1001..1006.
  static constexpr int kFirstButton = 1259;
  static constexpr int kButtonCount = 6;
  // The faces of button i (0..5), drawn by the program.
  static wxBitmap DrawFace(int index, bool pressed);

 private:
  void OnArrange(wxCommandEvent& event);
};
