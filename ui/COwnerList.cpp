/*
 * Turns a row count and one fixed row height into a scrolling list. SetCount passes the count to
 * the scrolled window, whose first visible row then anchors RowAt, RowRect and painting alike, so
 * hit tests and drawing agree. OnPaint fills the background, has DrawRow draw the rows in view and
 * calls DrawOver last.
 */
#include "ui/COwnerList.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>

COwnerList::COwnerList(wxWindow* parent, wxWindowID id, int rowHeight)
    : wxVScrolledWindow(parent, id, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxBORDER_SUNKEN | wxWANTS_CHARS),
      mRowHeight(rowHeight) {
  // wxAutoBufferedPaintDC in OnPaint requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetRowCount(0);
  Bind(wxEVT_PAINT, &COwnerList::OnPaint, this);
}

void COwnerList::SetCount(int count) {
  count = std::max(count, 0);
  if (count == mCount && static_cast<int>(GetRowCount()) == count) return;
  // Read before the count changes, then clamped: a list at top row 8 that shrinks to 5 rows
  // scrolls to row 4.
  const int top = GetTopIndex();
  mCount = count;
  SetRowCount(static_cast<size_t>(count));
  if (count > 0) ScrollToRow(static_cast<size_t>(std::min(top, count - 1)));
}

int COwnerList::GetTopIndex() const { return mCount == 0 ? 0 : static_cast<int>(GetVisibleRowsBegin()); }

void COwnerList::SetTopIndex(int row) {
  if (mCount == 0) return;
  ScrollToRow(static_cast<size_t>(std::clamp(row, 0, mCount - 1)));
}

int COwnerList::RowAt(int y) const {
  if (y < 0) return -1;
  // With 20-pixel rows and top row 3, y = 45 gives 3 + 2 = row 5.
  const int row = GetTopIndex() + y / mRowHeight;
  return row < mCount ? row : -1;
}

wxRect COwnerList::RowRect(int row) const {
  const int width = GetClientSize().x;
  return wxRect(0, (row - GetTopIndex()) * mRowHeight, width, mRowHeight);
}

void COwnerList::Draw3dRect(wxDC& dc, const wxRect& r, const wxColour& topLeft, const wxColour& bottomRight) {
  if (r.width <= 0 || r.height <= 0) return;
  const int x0 = r.x, y0 = r.y, x1 = r.x + r.width - 1, y1 = r.y + r.height - 1;
  dc.SetPen(wxPen(topLeft));
  dc.DrawLine(x0, y0, x1, y0);
  dc.DrawLine(x0, y0, x0, y1);
  dc.SetPen(wxPen(bottomRight));
  // DrawLine leaves out its end point, so the extra pixel fills the bottom right corner.
  dc.DrawLine(x1, y0, x1, y1 + 1);
  dc.DrawLine(x0, y1, x1, y1);
}

void COwnerList::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxSize size = GetClientSize();
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  dc.SetBrush(wxBrush(face));
  dc.SetPen(wxPen(face));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(GetFont());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const int top = GetTopIndex();
  for (int row = top; row < mCount; ++row) {
    const wxRect rect = RowRect(row);
    if (rect.y >= size.y) break;
    DrawRow(dc, row, rect);
  }
  DrawOver(dc);
}
