// The compact/expanded toggle of the numeric-input, camera-angle and light
// windows: a button that shows one picture per state (first pair: 464 for
// state 1, 465 for 0; second pair: 468 for 1, 467 for 0) and a hand cursor
// over it. The owning window flips the state itself.
#pragma once

#include <wx/control.h>

class CBitmapToggleButton : public wxControl {
 public:
  CBitmapToggleButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size, int pair = 0);

  int GetState() const { return mState; }
  void SetState(int state);
  // The picture shown now ("bmp/<id>").
  int GetPictureId() const;

 protected:
  wxSize DoGetBestSize() const override { return wxSize(13, 13); }

 private:
  void OnPaint(wxPaintEvent& event);
  void OnClick(wxMouseEvent& event);

  int mState = 1;
  int mPair = 0;
};
