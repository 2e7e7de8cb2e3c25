// The key-frame list's drawing: the rows' backgrounds, the frame ruler, the
// track names and the keys' diamonds coloured by their transition.
#include "ui/CAnimList.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <algorithm>
#include <string>

#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"

namespace {

// Texts of the rows (string ids).
enum : int {
  kStrObject = 172,
  kStrCamera = 161,
  kStrObjectMove = 190,
  kStrHumanBone = 160,
  kStrGeneralBone = 185,
};

const wxColour kDark(100, 100, 100);
const wxColour kOutline(0, 0, 200);
const wxColour kSelectedKey(255, 80, 80);
// Key colours by transition value: DrawKeys fills 1 with kSudden and 2 with kSlow, splits 3 and 4
// between those two, and gives 0 and anything unknown kSmooth.
const wxColour kSmooth(0, 30, 200);
const wxColour kSudden(250, 250, 0);
const wxColour kSlow(50, 250, 50);
const wxColour kCursor(200, 0, 0);

// The five points of a key's diamond (closed); `half` -1 the left half, 1
// the right half, 0 the whole diamond.
void BuildKeyShape(int x, int top, int bottom, int half, wxPoint out[5]) {
  // For a half diamond the unwanted side point moves onto x, so the shape becomes a triangle and
  // callers still handle five points. With x 100, top 22 and bottom 44 the whole diamond runs
  // (100,25), (97,33), (100,41), (103,33) and back to (100,25).
  const int mid = (top + bottom) / 2;
  out[0] = wxPoint(x, top + 3);
  out[1] = wxPoint(half > 0 ? x : x - 3, mid);
  out[2] = wxPoint(x, bottom - 3);
  out[3] = wxPoint(half < 0 ? x : x + 3, mid);
  out[4] = out[0];
}

void FillShape(wxDC& dc, int x, int top, int bottom, int half, const wxColour& fill) {
  wxPoint p[5];
  BuildKeyShape(x, top, bottom, half, p);
  dc.SetBrush(wxBrush(fill));
  dc.SetPen(wxPen(kOutline));
  // A polygon closes itself, so the repeated fifth point is left out; OutlineShape needs it
  // because DrawLines does not close its path.
  dc.DrawPolygon(4, p);
}

void OutlineShape(wxDC& dc, int x, int top, int bottom) {
  wxPoint p[5];
  BuildKeyShape(x, top, bottom, 0, p);
  dc.SetPen(wxPen(kCursor));
  dc.DrawLines(5, p);
}

wxString Text(int id) { return CvWxLoadString(id); }

}  // namespace

// ---------------------------------------------------------------------------
// Drawing

std::string CAnimList::ObjectLabel(int animObj) const {
  // The buffer starts zeroed, so an object whose name stays empty falls through to the generic
  // label, the object text followed by its number.
  if (CvMDocObj* scene = Scene()) {
    char name[256] = {};
    scene->GetAnimObjName(animObj, name);
    if (name[0] != '\0') return name;
  }
  return std::string(Text(kStrObject).utf8_str()) + std::to_string(animObj);
}

void CAnimList::DrawRowBackground(wxDC& dc, const wxRect& rect) {
  dc.SetBrush(wxBrush(mBackground));
  dc.SetPen(wxPen(mBackground));
  dc.DrawRectangle(rect);
  // The frame of the cell: white on the top and left, grey on the others.
  const int x0 = rect.x, y0 = rect.y, x1 = rect.x + rect.width - 1, y1 = rect.y + rect.height - 1;
  dc.SetPen(wxPen(*wxWHITE));
  dc.DrawLine(x0, y0, x1, y0);
  dc.DrawLine(x0, y0, x0, y1);
  dc.SetPen(wxPen(kDark));
  // DrawLine leaves out its end point, so the right edge runs to y1 + 1 to cover the corner pixel;
  // the bottom line can then stop at x1.
  dc.DrawLine(x1, y0, x1, y1 + 1);
  dc.DrawLine(x0, y1, x1, y1);
  // The ruler and the track rows draw text without choosing a colour, so they depend on this call
  // having run for their row.
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
}

// Rows are drawn in list coordinates: x of the window plus the horizontal
// scroll position; `rect` is the row's rectangle in those coordinates.
void CAnimList::DrawRuler(wxDC& dc, const wxRect& rect) const {
  const int s = mHScroll;
  const int top = rect.y, bottom = rect.y + rect.height;
  dc.SetPen(*wxBLACK_PEN);
  dc.DrawLine(s + kGridLeft, top + 12, rect.GetRight() + kGridLeft, top + 12);
  // The labels count from 1 while frames count from 0: n = 10 is drawn at 220 + 6 * 9 = 274, the
  // column of frame 9.
  for (int n = 1; n <= mRulerLength; ++n) {
    const int x = kGridLeft + kFrameWidth * (n - 1);
    // Columns scrolled under the names are skipped. With s = 60 the first one drawn is frame 10,
    // at x = 280.
    if (x < s + kGridLeft) continue;
    const int end = n % 10 == 0 ? bottom : n % 5 == 0 ? bottom - 2 : bottom - 4;
    dc.DrawLine(x, top + 12, x, end);
    if (n == 1 || n % 10 == 0) {
      const wxString label = wxString::Format("%d", n);
      const wxSize size = dc.GetTextExtent(label);
      dc.DrawText(label, x - size.x / 2, top - 1);
    }
  }
  const int x = kGridLeft + kFrameWidth * mCurrentFrame;
  if (x >= s + kGridLeft) {
    const wxPoint marker[3] = {wxPoint(x - 4, top + 2), wxPoint(x + 4, top + 2), wxPoint(x, top + 11)};
    dc.SetPen(wxPen(wxColour(200, 0, 0)));
    dc.SetBrush(wxBrush(wxColour(250, 150, 0)));
    dc.DrawPolygon(3, marker);
  }
}

void CAnimList::DrawTrackRow(wxDC& dc, int row, const wxRect& rect) {
  const CAnimRowInfo& info = mRows[static_cast<size_t>(row)];
  const int s = mHScroll;
  const int top = rect.y, bottom = rect.y + rect.height;
  // The names stay in place while the grid scrolls.
  dc.SetClippingRegion(wxRect(s, top, kGridLeft, rect.height));
  // PaintTo has shifted the origin by -s, so list position s is the window's left edge and adding
  // s cancels the scrolling for the names.
  int x = s + 1;
  if (info.name != "camera") {
    const wxString label = wxString::FromUTF8(ObjectLabel(info.animObj));
    dc.DrawText(label, x, top + 3);
    x += dc.GetTextExtent(label).x + 6;
  }
  wxString kind;
  if (info.name == "camera") kind = Text(kStrCamera);
  else if (info.name == "object") kind = Text(kStrObjectMove);
  else if (info.name == "human_bone") kind = Text(kStrHumanBone);
  else if (info.name == "general_bone") kind = Text(kStrGeneralBone);
  else kind = wxString::FromUTF8(info.name);
  dc.DrawText(kind, x, top + 3);
  // The clip must go before the grid is drawn, or the lines and keys to the right of the names
  // would be cut off.
  dc.DestroyClippingRegion();
  for (int k = 0; k < mFrameCount; ++k) {
    const int gx = kGridLeft + kFrameWidth * k;
    if (gx < s + kGridLeft) continue;
    // The row's rectangle starts at s, so this is the right edge of the window and later columns
    // cannot be seen.
    if (gx > s + rect.width) break;
    // k counts from 0, so k + 1 darkens the lines of frames labelled 5, 10 and so on, in step with
    // the ruler's longer ticks.
    dc.SetPen(wxPen((k + 1) % 5 == 0 ? wxColour(150, 150, 150) : wxColour(200, 200, 200)));
    dc.DrawLine(gx, top, gx, bottom);
  }
  const int cx = kGridLeft + kFrameWidth * mCurrentFrame;
  if (cx >= s + kGridLeft) {
    dc.SetPen(wxPen(wxColour(200, 90, 90)));
    dc.DrawLine(cx, top, cx, bottom);
  }
  // Keys come last so that the diamonds cover the grid lines and the current-frame line.
  DrawKeys(dc, row, rect);
}

void CAnimList::DrawKeys(wxDC& dc, int row, const wxRect& rect) {
  CvMDocObj* scene = Scene();
  const CAnimRowInfo& info = mRows[static_cast<size_t>(row)];
  const int s = mHScroll;
  const int top = rect.y, bottom = rect.y + rect.height;
  // Row 0 is the ruler, so the scene's track numbers are one less than the row numbers.
  const int track = row - 1;
  const bool dragging = mCursorShown != 0 && mDragMode == kDragKeys;
  // The distance of a key drag in pixels: pressed at frame 10 with the cursor now at 14, the
  // outlines appear 24 pixels to the right.
  const int shift = (mCursorFrame - mPressFrame) * kFrameWidth;
  for (int f : info.frames) {
    const int x = kGridLeft + kFrameWidth * f;
    if (x < s + kGridLeft) continue;
    int transition = 0, pose = 0;
    // Only a state above 0 means selected. Without a scene the state is -1 and the transition
    // stays 0, so the key is drawn as a smooth one.
    const int state = scene != nullptr ? scene->GetAnimKeyInfo(f, track, &transition, &pose) : -1;
    const bool selected = state > 0;
    if (selected) {
      FillShape(dc, x, top, bottom, 0, kSelectedKey);
    } else {
      switch (transition) {
        case 1: FillShape(dc, x, top, bottom, 0, kSudden); break;
        case 2: FillShape(dc, x, top, bottom, 0, kSlow); break;
        case 3:
          FillShape(dc, x, top, bottom, -1, kSlow);
          FillShape(dc, x, top, bottom, 1, kSudden);
          break;
        case 4:
          FillShape(dc, x, top, bottom, -1, kSudden);
          FillShape(dc, x, top, bottom, 1, kSlow);
          break;
        default: FillShape(dc, x, top, bottom, 0, kSmooth); break;
      }
    }
    // During a drag the selected keys stay where they are and an outline marks where each would
    // land; the tracks themselves are not touched here.
    if (dragging && selected) OutlineShape(dc, x + shift, top, bottom);
  }
  // The cell under the cursor is outlined even when it holds no key; PrepareContextAt uses this to
  // mark the clicked cell while the menu is open.
  if (mCursorShown != 0 && mCursorRow == row) OutlineShape(dc, kGridLeft + kFrameWidth * mCursorFrame, top, bottom);
}

void CAnimList::PaintTo(wxDC& dc) {
  const wxSize size = GetClientSize();
  dc.SetBrush(wxBrush(mBackground));
  dc.SetPen(wxPen(mBackground));
  dc.DrawRectangle(0, 0, size.x, size.y);
  dc.SetFont(GetFont());
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  // Rows are drawn in list coordinates.
  dc.SetDeviceOrigin(-mHScroll, 0);
  for (int row = mTopRow; row < RowCount(); ++row) {
    wxRect rect = RowRect(row);
    if (rect.y >= size.y) break;
    // Starting the row at the scroll position puts it at window x 0 once the origin is applied, so
    // the background always fills the visible width.
    rect.x = mHScroll;
    DrawRowBackground(dc, rect);
    if (row == 0) {
      if (mTopRow <= 0) DrawRuler(dc, rect);
    } else {
      DrawTrackRow(dc, row, rect);
    }
  }
  // The drop bar and the rubber band are given in window pixels, so the scrolled origin has to be
  // undone first.
  dc.SetDeviceOrigin(0, 0);
  if (mDropRow != kNoDrop) {
    // A negative drop row other than kNoDrop means above the first visible row. Otherwise the bar
    // straddles the row's lower edge: a row at y 22 with height 22 gets it on pixels 42 to 44.
    const wxRect r = RowRect(mDropRow < 0 ? mTopRow : mDropRow);
    const int y = mDropRow < 0 ? r.y : r.GetBottom() - 1;
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxBLACK_BRUSH);
    dc.DrawRectangle(r.x + 3, y, std::max(r.width - 6, 1), 3);
  }
  if (mDragMode == kDragBand) {
    dc.SetPen(wxPen(wxColour(10, 200, 200)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(GetBandRect());
  }
}

void CAnimList::OnPaint(wxPaintEvent&) {
  // PaintTo fills the whole client area before drawing, so the buffer needs no erasing beforehand.
  wxAutoBufferedPaintDC dc(this);
  PaintTo(dc);
}
