#pragma once
// The splitter of the four-view layout: a 2 x 2 split container whose bars
// stay inside the frame (column 0 at least 125 pixels and at most the width
// less 125, row 0 at least 100 and at most the height less 50) and whose
// release turns the new split into the frame's ratios, so that resizing
// the frame keeps the proportion.

#include "platform/wx/CSplitter4.h"

class CChildFrame;

class CSplitterSub : public CSplitter4 {
 public:
  CSplitterSub(CChildFrame* frame, wxWindow* parent, const wxSize& size);

  // Clamps a bar point to the allowed range; answers whether it moved.
  bool ClampPoint(wxPoint& p, int bars) const;

  int mDownColWidth = 0;
  int mDownRowHeight = 0;

 private:
  void OnPress(wxPoint& p, int bars);
  void OnMove(wxPoint& p, int bars);
  void OnRelease(wxPoint& p, int bars);
  void OnWheelEvent(wxMouseEvent& event);

  CChildFrame* mFrame;
  wxPoint mReleasePoint;
};
