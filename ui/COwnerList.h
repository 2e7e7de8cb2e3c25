// An owner-drawn list of rows of one height with a vertical scroll bar:
// the rows are drawn by the subclass, which also keeps what each row
// holds; this class keeps the row count, the first row shown, finds the
// row under a point and paints the background in the button face.
#pragma once

#include <wx/vscroll.h>

class wxDC;

class COwnerList : public wxVScrolledWindow {
 public:
  COwnerList(wxWindow* parent, wxWindowID id, int rowHeight);

  int GetCount() const { return mCount; }
  int GetRowHeight() const { return mRowHeight; }
  // The first row shown at the top.
  int GetTopIndex() const;
  void SetTopIndex(int row);
  // The row under a client point, -1 outside every row.
  int RowAt(int y) const;
  // The row's rectangle in client pixels (it may lie outside the client).
  wxRect RowRect(int row) const;

  // Frames a rectangle: `topLeft` on the top and left edges, `bottomRight`
  // on the others.
  static void Draw3dRect(wxDC& dc, const wxRect& r, const wxColour& topLeft, const wxColour& bottomRight);

 protected:
  void SetCount(int count);
  virtual void DrawRow(wxDC& dc, int row, const wxRect& rect) = 0;
  // Drawn over the rows (drop lines).
  virtual void DrawOver(wxDC& /*dc*/) {}
  wxCoord OnGetRowHeight(size_t) const override { return mRowHeight; }

 private:
  void OnPaint(wxPaintEvent& event);

  int mRowHeight;
  int mCount = 0;
};
