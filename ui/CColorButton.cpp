/*
 * Draws a colour swatch and lets a click replace its colour, either for itself or for a linked
 * triple of doubles owned elsewhere. A click runs OnClick, Choose and TakeChosen in turn;
 * TakeChosen writes the triple, and the button event follows once the swatch is repainted. While
 * linked, the stored colour is derived from the triple, so call Link before SetColor to show it.
 */
#include "ui/CColorButton.h"

#include <wx/colordlg.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>

CColorButton::CColorButton(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_NONE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CColorButton::OnPaint, this);
  Bind(wxEVT_LEFT_UP, &CColorButton::OnClick, this);
}

// Scales so that the largest channel becomes full: (0.2, 0.1, 0.4) is divided by 0.4 and shows as
// bytes 127, 63, 255. An all-zero triple skips the division and stays black. mTriple must not be
// null here.
wxColour CColorButton::LinkedColor() const {
  double r = mTriple[0], g = mTriple[1], b = mTriple[2];
  const double top = std::max({r, g, b});
  if (top > 0.0) {
    r /= top;
    g /= top;
    b /= top;
  }
  auto channel = [](double v) { return static_cast<unsigned char>(std::clamp(v * 255.0, 0.0, 255.0)); };
  return wxColour(channel(r), channel(g), channel(b));
}

void CColorButton::SetColor(const wxColour& color) {
  mColor = mLinked && mTriple != nullptr ? LinkedColor() : color;
  Refresh();
  Update();
}

void CColorButton::Link(bool linked, double* triple) {
  mLinked = linked ? 1 : 0;
  mTriple = triple;
}

bool CColorButton::Enable(bool enable) {
  const bool changed = wxControl::Enable(enable);
  mEnabled = enable ? 1 : 0;
  Refresh();
  Update();
  return changed;
}

// The triple gets the chosen colour unscaled, and the listener runs before the swatch is
// normalised, so a listener should read the triple, not GetColor(). Repainting is left to the
// caller.
void CColorButton::TakeChosen(const wxColour& color) {
  mColor = color;
  if (mLinked && mTriple != nullptr) {
    mTriple[0] = color.Red() / 255.0;
    mTriple[1] = color.Green() / 255.0;
    mTriple[2] = color.Blue() / 255.0;
    if (mOnLinkedChange) mOnLinkedChange();
    mColor = LinkedColor();
  }
}

void CColorButton::Choose() {
  wxColour chosen = *wxBLACK;
  bool ok = false;
  if (sChooseColor) {
    ok = sChooseColor(this, chosen);
  } else {
    wxColourData data;
    data.SetColour(*wxBLACK);
    wxColourDialog dialog(this, &data);
    if (dialog.ShowModal() == wxID_OK) {
      chosen = dialog.GetColourData().GetColour();
      ok = true;
    }
  }
  if (ok) TakeChosen(chosen);
  Refresh();
  Update();
  wxCommandEvent clicked(wxEVT_BUTTON, GetId());
  clicked.SetEventObject(this);
  ProcessWindowEvent(clicked);
}

void CColorButton::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  wxRect rect(GetClientSize());
  dc.SetPen(*wxBLACK_PEN);
  dc.SetBrush(mEnabled ? wxBrush(mColor) : wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(rect);
  rect.Deflate(1);
  dc.SetPen(*wxWHITE_PEN);
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.DrawRectangle(rect);
}

void CColorButton::OnClick(wxMouseEvent& event) {
  if (mEnabled && GetClientRect().Contains(event.GetPosition())) Choose();
}
