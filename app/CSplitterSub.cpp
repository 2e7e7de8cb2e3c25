/*
 * Callbacks handed to the base splitter carry a bar drag from press to release, and one more
 * passes wheel turns to the active view. The press records the split, moves hold the cursor within
 * the limits, and the release stores the clamped point. The done callback reads both records, so
 * it must run after the release one.
 */
#include "app/CSplitterSub.h"

#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"

CSplitterSub::CSplitterSub(CChildFrame* frame, wxWindow* parent, const wxSize& size)
    : CSplitter4(parent, wxID_ANY, wxPoint(0, 0), size), mFrame(frame) {
  mOnBarPress = [this](wxPoint& p, int bars) { OnPress(p, bars); };
  mOnBarMove = [this](wxPoint& p, int bars) { OnMove(p, bars); };
  mOnBarRelease = [this](wxPoint& p, int bars) { OnRelease(p, bars); };
  mOnBarDone = [this](int) {
    // The split the user left becomes the frame's proportion.
    const wxSize client = GetClientSize();
    // A bar that ends where it was pressed leaves its ratio untouched; a release at x = 200 in a
    // client 800 wide gives 0.25.
    if (GetSplitX() != mDownColWidth && client.x > 0)
      mFrame->mRatioX = static_cast<double>(mReleasePoint.x) / client.x;
    if (GetSplitY() != mDownRowHeight && client.y > 0)
      mFrame->mRatioY = static_cast<double>(mReleasePoint.y) / client.y;
    int x = 0;
    int y = 0;
    wxRect rects[4];
    mFrame->ComputePaneRects(&x, &y, rects);
    mFrame->ApplyPaneLayout();
  };
  mOnWheel = [this](wxMouseEvent& event) { OnWheelEvent(event); };
}

// Only the axes named in bars are limited: with a pane area of 800 x 600, x stays in 125..675 and
// y in 100..550.
bool CSplitterSub::ClampPoint(wxPoint& p, int bars) const {
  const wxSize client = mFrame->GetPaneClientSize();
  bool clamped = false;
  if (bars & kBarVertical) {
    if (p.x < 125) {
      p.x = 125;
      clamped = true;
    } else if (p.x > client.x - 125) {
      p.x = client.x - 125;
      clamped = true;
    }
  }
  if (bars & kBarHorizontal) {
    if (p.y < 100) {
      p.y = 100;
      clamped = true;
    } else if (p.y > client.y - 50) {
      p.y = client.y - 50;
      clamped = true;
    }
  }
  return clamped;
}

void CSplitterSub::OnPress(wxPoint&, int) {
  mDownColWidth = GetSplitX();
  mDownRowHeight = GetSplitY();
}

void CSplitterSub::OnMove(wxPoint& p, int bars) {
  if (ClampPoint(p, bars)) WarpCursor(p);
}

void CSplitterSub::OnRelease(wxPoint& p, int bars) {
  ClampPoint(p, bars);
  mReleasePoint = p;
}

void CSplitterSub::OnWheelEvent(wxMouseEvent& event) {
  // The wheel over a bar zooms the active view like the wheel over a view.
  if (gAppState.mActiveView != nullptr) {
    // A copy, so that the caller's event keeps its own object.
    wxMouseEvent forwarded(event);
    forwarded.SetEventObject(gAppState.mActiveView);
    gAppState.mActiveView->GetEventHandler()->ProcessEvent(forwarded);
  }
}
