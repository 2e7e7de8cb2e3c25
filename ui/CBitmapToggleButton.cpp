/*
 * Draws one of four pictures, chosen by state and pair, and sends wxEVT_BUTTON when the left mouse
 * button is released inside it. A click leaves mState alone, so the receiver must call SetState to
 * change the picture.
 */
#include "ui/CBitmapToggleButton.h"

#include <wx/cursor.h>
#include <wx/dcclient.h>

#include "ui/CvArt.h"

CBitmapToggleButton::CBitmapToggleButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                                         int pair)
    : wxControl(parent, id, pos, size, wxBORDER_NONE), mPair(pair) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxBitmap hand = CvArtBitmap("bmp/466", wxSize(16, 16));
  // Without the art the default cursor stays. The hotspot options must be set before the wxCursor
  // is made, since it reads them from the image.
  if (hand.IsOk()) {
    wxImage image = hand.ConvertToImage();
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, 6);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, 1);
    SetCursor(wxCursor(image));
  }
  Bind(wxEVT_PAINT, &CBitmapToggleButton::OnPaint, this);
  Bind(wxEVT_LEFT_UP, &CBitmapToggleButton::OnClick, this);
}

void CBitmapToggleButton::SetState(int state) {
  mState = state;
  Refresh();
}

int CBitmapToggleButton::GetPictureId() const {
  // Any state but 1 counts as 0, and any nonzero pair means the second.
  if (mPair == 0) return mState == 1 ? 464 : 465;
  return mState == 1 ? 468 : 467;
}

void CBitmapToggleButton::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize size = GetClientSize();
  dc.SetBackground(wxBrush(GetParent()->GetBackgroundColour()));
  dc.Clear();
  const wxBitmap picture = CvArtBitmap("bmp/" + std::to_string(GetPictureId()), size);
  if (picture.IsOk()) dc.DrawBitmap(picture, 0, 0, true);
}

void CBitmapToggleButton::OnClick(wxMouseEvent& event) {
  if (!GetClientRect().Contains(event.GetPosition())) return;
  wxCommandEvent clicked(wxEVT_BUTTON, GetId());
  clicked.SetEventObject(this);
  ProcessWindowEvent(clicked);
}
