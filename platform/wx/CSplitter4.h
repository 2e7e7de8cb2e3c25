// A 2 x 2 split container: one vertical bar (between the columns) and one
// horizontal bar (between the rows) that cross. The split position is the
// width of column 0 and the height of row 0; the bars are `bar width`
// pixels wide right after them. Where the panes go is decided by a pane
// rectangle function that the owner may supply. A bar drag reports press,
// move and release to hooks that may change the point (to clamp it) and may
// warp the cursor; the panes follow the drag as it goes.
#pragma once

#include <wx/window.h>

#include <functional>

class CSplitter4 : public wxWindow {
 public:
  enum Bars { kBarNone = 0, kBarVertical = 1, kBarHorizontal = 2, kBarBoth = 3 };

  // Fills out[row][col] from the client size, the split position and the
  // bar width.
  using PaneRectFunction = std::function<void(const wxSize& client, int splitX, int splitY, int barWidth,
                                                wxRect out[2][2])>;
  // A bar hook gets the mouse point (client coordinates; the move and
  // release hooks may change it) and the bars being dragged.
  using BarHook = std::function<void(wxPoint& point, int bars)>;

  CSplitter4(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);
  ~CSplitter4() override;

  // The pane window of a cell; it must be a child of the splitter.
  void SetPane(int row, int col, wxWindow* pane);
  wxWindow* GetPane(int row, int col) const;

  void SetBarWidth(int width);
  int GetBarWidth() const { return mBarWidth; }
  void SetSplit(int x, int y);
  int GetSplitX() const { return mSplitX; }
  int GetSplitY() const { return mSplitY; }

  // The built-in rule: column 0 is [0, x), column 1 [x + bar, width); rows
  // alike. Sizes that come out negative are 0.
  static void DefaultPaneRects(const wxSize& client, int splitX, int splitY, int barWidth, wxRect out[2][2]);
  void SetPaneRectFunction(PaneRectFunction fn);
  void GetPaneRects(wxRect out[2][2]) const;
  // Places the panes by the pane rectangle function; an empty rectangle
  // hides its pane.
  void RecalcLayout();

  // Which bars lie under a client point.
  int BarsAt(const wxPoint& p) const;
  bool IsTracking() const { return mTracking != kBarNone; }
  // Puts the mouse cursor on a client point (for the hooks).
  void WarpCursor(const wxPoint& p) { WarpPointer(p.x, p.y); }

  BarHook mOnBarPress;
  BarHook mOnBarMove;
  BarHook mOnBarRelease;
  // After a release has been applied to the split position and the panes.
  std::function<void(int bars)> mOnBarDone;
  std::function<void(wxMouseEvent&)> mOnWheel;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  void MoveSplitTo(const wxPoint& p);

  wxWindow* mPanes[2][2] = {{nullptr, nullptr}, {nullptr, nullptr}};
  int mBarWidth = 7;
  int mSplitX = 0;
  int mSplitY = 0;
  PaneRectFunction mPaneRects;
  int mTracking = kBarNone;
  wxPoint mGrab;  // press point minus the split position
};
