/*
 * Lays out up to four child panes around two crossing bars and lets the user drag those bars.
 * Setters and drags both write the split position and then go through RecalcLayout, which gets the
 * rectangles and places or hides the panes. A drag starts in OnLeftDown, follows the mouse in
 * OnMotion and ends in OnLeftUp; mTracking holds the grabbed bars meanwhile. The move and release
 * hooks run before MoveSplitTo, so the point they leave behind decides where the bar lands.
 */
#include "platform/wx/CSplitter4.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

CSplitter4::CSplitter4(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE) {
  // OnPaint fills the whole client area, so a separate background erase would only add flicker.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CSplitter4::OnPaint, this);
  Bind(wxEVT_SIZE, &CSplitter4::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CSplitter4::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CSplitter4::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CSplitter4::OnMotion, this);
  Bind(wxEVT_MOUSEWHEEL, &CSplitter4::OnWheel, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CSplitter4::OnCaptureLost, this);
}

CSplitter4::~CSplitter4() {
  // A window must not be destroyed while it still holds the mouse capture.
  if (HasCapture()) ReleaseMouse();
}

void CSplitter4::SetPane(int row, int col, wxWindow* pane) {
  if (row < 0 || row > 1 || col < 0 || col > 1) return;
  mPanes[row][col] = pane;
  RecalcLayout();
}

wxWindow* CSplitter4::GetPane(int row, int col) const {
  if (row < 0 || row > 1 || col < 0 || col > 1) return nullptr;
  return mPanes[row][col];
}

void CSplitter4::SetBarWidth(int width) {
  mBarWidth = std::max(0, width);
  RecalcLayout();
}

void CSplitter4::SetSplit(int x, int y) {
  // Negative values become 0, but there is no upper limit here: a split beyond the client size is
  // kept, so enlarging the window can bring the far panes back.
  mSplitX = std::max(0, x);
  mSplitY = std::max(0, y);
  RecalcLayout();
}

void CSplitter4::DefaultPaneRects(const wxSize& client, int x, int y, int b, wxRect out[2][2]) {
  // With a client width of 200, x = 80 and b = 7, column 1 starts at 87 and is 113 wide. With x =
  // 196 the rest would be -3, so it becomes 0 and RecalcLayout hides that column.
  const int w1 = std::max(0, client.x - x - b);
  const int h1 = std::max(0, client.y - y - b);
  out[0][0] = wxRect(0, 0, x, y);
  out[0][1] = wxRect(x + b, 0, w1, y);
  out[1][0] = wxRect(0, y + b, x, h1);
  out[1][1] = wxRect(x + b, y + b, w1, h1);
}

void CSplitter4::SetPaneRectFunction(PaneRectFunction fn) {
  mPaneRects = std::move(fn);
  RecalcLayout();
}

void CSplitter4::GetPaneRects(wxRect out[2][2]) const {
  if (mPaneRects)
    mPaneRects(GetClientSize(), mSplitX, mSplitY, mBarWidth, out);
  else
    DefaultPaneRects(GetClientSize(), mSplitX, mSplitY, mBarWidth, out);
}

void CSplitter4::RecalcLayout() {
  wxRect rects[2][2];
  GetPaneRects(rects);
  for (int r = 0; r < 2; ++r) {
    for (int c = 0; c < 2; ++c) {
      wxWindow* pane = mPanes[r][c];
      if (pane == nullptr) continue;
      const wxRect& rect = rects[r][c];
      if (rect.width <= 0 || rect.height <= 0) {
        pane->Hide();
      } else {
        pane->SetSize(rect);
        pane->Show();
      }
    }
  }
  Refresh();
}

int CSplitter4::BarsAt(const wxPoint& p) const {
  int bars = kBarNone;
  // The range is half open: a split of 80 with width 7 hits 80 to 86, and 87 is already column 1.
  // Where the bars cross, both bits are set, which gives kBarBoth; a width of 0 hits nothing.
  if (p.x >= mSplitX && p.x < mSplitX + mBarWidth) bars |= kBarVertical;
  if (p.y >= mSplitY && p.y < mSplitY + mBarWidth) bars |= kBarHorizontal;
  return bars;
}

void CSplitter4::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  const wxSize s = GetClientSize();
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
  dc.DrawRectangle(0, 0, s.x, s.y);
}

void CSplitter4::OnSize(wxSizeEvent& event) {
  RecalcLayout();
  event.Skip();
}

void CSplitter4::MoveSplitTo(const wxPoint& p) {
  int x = mSplitX;
  int y = mSplitY;
  // Subtracting the grab offset stops the bar from jumping to the pointer: split 80 pressed at 83
  // gives an offset of 3, so a pointer at 120 puts the split at 117.
  if (mTracking & kBarVertical) x = std::max(0, p.x - mGrab.x);
  if (mTracking & kBarHorizontal) y = std::max(0, p.y - mGrab.y);
  if (x == mSplitX && y == mSplitY) return;
  mSplitX = x;
  mSplitY = y;
  RecalcLayout();
  // Repaints at once instead of waiting for the event loop, so the bars keep up with the drag.
  Update();
}

void CSplitter4::OnLeftDown(wxMouseEvent& event) {
  wxPoint p = event.GetPosition();
  const int bars = BarsAt(p);
  if (bars == kBarNone) return;
  mTracking = bars;
  // Taken before the press hook runs, so a point changed by that hook does not shift the offset.
  mGrab = wxPoint(p.x - mSplitX, p.y - mSplitY);
  if (mOnBarPress) mOnBarPress(p, bars);
  // With the capture, motion and release still arrive when the pointer leaves the window.
  if (!HasCapture()) CaptureMouse();
}

void CSplitter4::OnMotion(wxMouseEvent& event) {
  wxPoint p = event.GetPosition();
  if (mTracking == kBarNone) {
    const int bars = BarsAt(p);
    SetCursor(wxCursor(bars == kBarBoth         ? wxCURSOR_SIZING
                       : bars == kBarVertical   ? wxCURSOR_SIZEWE
                       : bars == kBarHorizontal ? wxCURSOR_SIZENS
                                                : wxCURSOR_ARROW));
    return;
  }
  if (mOnBarMove) mOnBarMove(p, mTracking);
  MoveSplitTo(p);
}

void CSplitter4::OnLeftUp(wxMouseEvent& event) {
  if (mTracking == kBarNone) return;
  if (HasCapture()) ReleaseMouse();
  wxPoint p = event.GetPosition();
  // MoveSplitTo still needs mTracking, so it is cleared after the last move; the copy serves
  // mOnBarDone, which then already sees IsTracking() as false.
  const int bars = mTracking;
  if (mOnBarRelease) mOnBarRelease(p, bars);
  MoveSplitTo(p);
  mTracking = kBarNone;
  if (mOnBarDone) mOnBarDone(bars);
}

void CSplitter4::OnWheel(wxMouseEvent& event) {
  if (mOnWheel)
    mOnWheel(event);
  else
    event.Skip();
}

// The button release may never arrive here, so the drag ends now. The split stays where the last
// move put it.
void CSplitter4::OnCaptureLost(wxMouseCaptureLostEvent&) { mTracking = kBarNone; }
