/*
 * Gives a slider and a scroll bar that jump to the clicked place on a scale of 0 to 100, and a
 * slider that takes no focus. In the first two, ClickPosition turns the mouse x into a position
 * and PressAt applies it; the event is then skipped so that the control's own handling follows.
 * The scroll bar also clears gViewNavigating when the button is released or the capture is lost.
 */
#include "ui/CClickSlider.h"

#include <wx/settings.h>

#include <algorithm>

#include "tools/CvQTrack.h"
#include "ui/CToolFrame.h"

namespace {

// The sliders take no focus: a click leaves the keyboard with the view.
void RefuseFocus(wxFocusEvent&) {}

}  // namespace

CClickSlider::CClickSlider(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxSlider(parent, id, 0, 0, 100, pos, size, wxSL_HORIZONTAL) {
  Bind(wxEVT_LEFT_DOWN, &CClickSlider::OnLeftDown, this);
  Bind(wxEVT_SET_FOCUS, &RefuseFocus);
}

int CClickSlider::ClickPosition(int x, int y, int clientWidth) {
  // -1 tells PressAt to leave the value alone.
  if (x <= 5 || y >= 82) return -1;
  const int span = clientWidth - 12;
  if (span <= 0) return 100;
  // With a width of 112 the span is 100, so x 56 gives 50, and x 112 gives 106, cut to 100.
  const int position = static_cast<int>(static_cast<double>(x - 6) / span * 100.0);
  return std::min(position, 100);
}

void CClickSlider::PressAt(int x, int y) {
  const int position = ClickPosition(x, y, GetClientSize().x);
  if (position >= 0) SetValue(position);
}

void CClickSlider::OnLeftDown(wxMouseEvent& event) {
  PressAt(event.GetX(), event.GetY());
  event.Skip();
}

CClickScrollBar::CClickScrollBar(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxScrollBar(parent, id, pos, size, wxSB_HORIZONTAL) {
  // The highest position is the range less the thumb, 101 - 1 = 100.
  SetScrollbar(0, 1, 101, 10);
  Bind(wxEVT_LEFT_DOWN, &CClickScrollBar::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CClickScrollBar::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CClickScrollBar::OnMotion, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CClickScrollBar::OnCaptureLost, this);
}

int CClickScrollBar::ClickPosition(int x, int windowWidth, int arrowWidth) {
  const int span = windowWidth - 2 * arrowWidth;
  if (span <= 0) return 0;
  // A width of 134 with arrows of 17 leaves 100, so x 67 gives 50; x 10 gives -7, raised to 0.
  const int position = static_cast<int>(static_cast<double>(x - arrowWidth) / span * 100.0);
  return std::max(position, 0);
}

void CClickScrollBar::PressAt(int x) {
  int arrow = wxSystemSettings::GetMetric(wxSYS_HSCROLL_ARROW_X, this);
  // GetMetric returns -1 where the platform does not know the value.
  if (arrow < 0) arrow = 0;
  SetThumbPosition(ClickPosition(x, GetSize().x, arrow));
}

void CClickScrollBar::OnLeftDown(wxMouseEvent& event) {
  // Capturing brings the release here even when the mouse has left the bar, so OnLeftUp can end
  // the drag.
  if (!HasCapture()) CaptureMouse();
  PressAt(event.GetX());
  event.Skip();
}

void CClickScrollBar::OnLeftUp(wxMouseEvent& event) {
  if (HasCapture()) ReleaseMouse();
  // A thumb drag of the camera-angle window ends with the button.
  gViewNavigating = 0;
  event.Skip();
}

void CClickScrollBar::OnMotion(wxMouseEvent& event) {
  CvShowCommandHelp(33460);
  event.Skip();
}

// wxWidgets expects a window that captures the mouse to handle this event; no release may follow,
// so the flag is cleared here too.
void CClickScrollBar::OnCaptureLost(wxMouseCaptureLostEvent&) { gViewNavigating = 0; }

CPaletteSlider::CPaletteSlider(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxSlider(parent, id, 0, 0, 100, pos, size, wxSL_HORIZONTAL) {
  Bind(wxEVT_SET_FOCUS, &RefuseFocus);
}
