/*
 * Fills an MDI child window with either one main view, a 2 x 2 splitter of main views, or the body
 * wizard, and keeps activation, title and pane geometry in step with it. The four-view split lives
 * both in pixels and as ratios of the client size, and mFollowRatios decides which of the two is
 * derived from the other. ComputePaneRects does that conversion, ApplyPaneLayout passes the result
 * to the splitter, and size events run it again. Moving or resizing the window marks a loaded
 * document as modified.
 */
#include "app/CChildFrame.h"

#include <algorithm>

#include "app/CAppState.h"
#include "app/CBody.h"
#include "app/CGLPreviewCtrl.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CSplitterSub.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxStrings.h"

CChildFrame::CChildFrame(CMdiArea* area, CMorvexDoc* doc, const wxString& title, const wxRect& rect)
    : CMdiChild(area, title, rect), mDocument(doc) {
  Bind(CV_EVT_MDI_ACTIVATE, &CChildFrame::OnMdiActivate, this);
  Bind(CV_EVT_MDI_MOVE, &CChildFrame::OnMdiMove, this);
  Bind(CV_EVT_MDI_SIZE, &CChildFrame::OnMdiSize, this);
}

CChildFrame::~CChildFrame() = default;

wxRect CChildFrame::DefaultFrameRect(const wxPoint& origin) {
  int w = 640;
  int h = 480;
  if (const CvPrefs* prefs = gGlobals.mPrefs) {
    if (prefs->mNewMode == 3) {
      w = prefs->mBodyWindowWidth + 230;
      h = prefs->mBodyWindowHeight + 40;
    } else {
      w = prefs->mWindowWidth;
      h = prefs->mWindowHeight;
    }
  }
  // A profile without sizes (or with nonsense) gets a usable window.
  if (w < 100 || w > 8000) w = 640;
  // Width and height are checked separately, so a stored 9000 x 700 becomes 640 x 700.
  if (h < 100 || h > 8000) h = 480;
  return wxRect(origin, wxSize(w + 2 * BorderWidth(), h + 2 * BorderWidth() + CaptionHeight()));
}

// mActiveView is stored before either view is told, so GetActiveView already returns the new view
// inside those calls. The old view is deactivated before the new one is activated.
void CChildFrame::SetActiveView(CMorvexView* view) {
  CMorvexView* old = mActiveView;
  mActiveView = view;
  if (old == view) {
    // The frame's view is unchanged, but the application may have another one active; only then is
    // it activated again.
    if (view != nullptr && gAppState.mActiveView != view) view->OnActivateView(true, view, old);
    return;
  }
  if (old != nullptr) old->OnActivateView(false, view, old);
  if (view != nullptr) view->OnActivateView(true, view, old);
}

CMorvexView* CChildFrame::GetPaneView(int row, int col) const {
  if (mSplitter == nullptr) return nullptr;
  return dynamic_cast<CMorvexView*>(mSplitter->GetPane(row, col));
}

bool CChildFrame::OnCreateClient() {
  const wxSize client = GetPaneClientSize();
  if (mDocument == nullptr || !mDocument->mFourViews) {
    auto* view = new CMorvexView(this, mDocument, client);
    if (view->GetQView() == nullptr) return false;
    SetContent(view);
    mActiveView = view;
    mFourViewFrame = 0;
    return true;
  }
  const wxSize pane((client.x - mBarWidth) / 2, (client.y - mBarWidth) / 2);
  mSplitter = new CSplitterSub(this, this, client);
  mSplitter->SetBarWidth(mBarWidth);
  // The panes follow the split the splitter is given (also while a bar is
  // dragged); a column or row of 7 pixels or less is collapsed.
  mSplitter->SetPaneRectFunction([this](const wxSize& size, int x, int y, int b, wxRect out[2][2]) {
    // The clamp keeps a split near or past the far edge from giving a negative size. With a width
    // of 647, x = 320 and b = 7, column 1 starts at 327 and is 320 wide.
    const int w1 = std::max(0, size.x - x - b);
    const int h1 = std::max(0, size.y - y - b);
    const int cols[2] = {x - 2 > 5 ? x : 0, w1 - 2 > 5 ? w1 : 0};
    const int rows[2] = {y - 2 > 5 ? y : 0, h1 - 2 > 5 ? h1 : 0};
    const int left[2] = {0, x + b};
    const int top[2] = {0, y + b};
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) out[r][c] = wxRect(left[c], top[r], cols[c], rows[r]);
  });
  SetContent(mSplitter);
  static const int kCells[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& cell : kCells) {
    auto* view = new CMorvexView(mSplitter, mDocument, pane);
    if (view->GetQView() == nullptr) return false;
    mSplitter->SetPane(cell[0], cell[1], view);
  }
  // Set only once all four panes exist, because OnMdiSize uses it to decide whether to lay them
  // out.
  mFourViewFrame = 1;
  ApplyPaneLayout();
  mActiveView = GetPaneView(0, 1);
  return true;
}

bool CChildFrame::OnCreateBodyClient() {
  mBody = new CBody(this, mDocument, GetPaneClientSize());
  SetContent(mBody);
  // With no active main view, OnMdiActivate reaches the wizard through mBody instead.
  mActiveView = nullptr;
  mFourViewFrame = 0;
  mBody->OnInitialUpdate();
  return mBody->GetPreview()->GetQView() != nullptr;
}

void CChildFrame::OnUpdateFrameTitle(bool addToTitle) {
  if (mDocument == nullptr) return;
  if (mDocument->mHumanBody) {
    SetTitle(CvWxLoadString(61969));
    return;
  }
  wxString title = wxString::FromUTF8(mDocument->GetTitle());
  if (addToTitle) {
    const std::vector<CChildFrame*> frames = mDocument->GetFrames();
    const auto it = std::find(frames.begin(), frames.end(), this);
    // A suffix takes precedence over the number. Without one, the second of two frames gets ":2",
    // and a document's only frame gets nothing.
    if (!mTitleSuffix.empty())
      title << ":" << mTitleSuffix;
    else if (frames.size() > 1 && it != frames.end())
      title << ":" << static_cast<int>(it - frames.begin()) + 1;
  }
  SetTitle(title);
}

void CChildFrame::SetTitleSuffix(const wxString& text) {
  mTitleSuffix = text;
  OnUpdateFrameTitle(true);
}

wxSize CChildFrame::GetPaneClientSize() const { return GetContentRect().GetSize(); }

void CChildFrame::ComputePaneRects(int* splitX, int* splitY, wxRect rects[4]) {
  const wxSize client = GetPaneClientSize();
  const int W = client.x;
  const int H = client.y;
  const int b = mBarWidth;
  if (mFollowRatios) {
    // The ratio marks the middle of the bar, so half the bar is taken off: W = 647, ratio 0.5 and
    // b = 7 give 323.5 - 3 + 0.499, cut to 320.
    mSplitX = static_cast<int>(W * mRatioX - b / 2 + 0.499);
    mSplitY = static_cast<int>(H * mRatioY - b / 2 + 0.499);
  } else {
    // An empty client keeps the last ratio, which also avoids dividing by zero.
    if (W > 0) mRatioX = static_cast<double>(b / 2 + mSplitX) / W;
    if (H > 0) mRatioY = static_cast<double>(b / 2 + mSplitY) / H;
  }
  const int x = mSplitX;
  const int y = mSplitY;
  // wxRect built from two points includes both corners, hence the - 1 on the far edges.
  rects[0] = wxRect(wxPoint(x + b, 0), wxPoint(W - 1, y - 1));
  rects[1] = wxRect(wxPoint(0, 0), wxPoint(x - 1, y - 1));
  rects[2] = wxRect(wxPoint(0, y + b), wxPoint(x - 1, H - 1));
  rects[3] = wxRect(wxPoint(x + b, y + b), wxPoint(W - 1, H - 1));
  *splitX = x;
  *splitY = y;
}

void CChildFrame::ApplyPaneLayout() {
  if (mSplitter == nullptr) return;
  int x = 0;
  int y = 0;
  wxRect rects[4];
  ComputePaneRects(&x, &y, rects);
  // The ideal sizes of the columns and rows lose the 2-pixel pane border;
  // one of 5 or less collapses. Column 0 and row 0 collapse by moving the
  // split to 0; column 1 and row 1 by the pane rule of the splitter.
  const int col0 = rects[2].width - 2;
  const int row0 = rects[0].height - 2;
  // Only the splitter receives the 0; mSplitX and mSplitY keep their computed values. A column 0
  // of 7 pixels collapses, one of 8 stays.
  mSplitter->SetSplit(col0 <= 5 ? 0 : x, row0 <= 5 ? 0 : y);
}

void CChildFrame::SizeFrameForPanes(int w, int h, int pane) {
  if (mSplitter == nullptr || pane < 0 || pane > 3) return;
  // Ratios are off until the end, so a layout run by the resize below keeps the pixel split
  // instead of recomputing it from the old ratios.
  mFollowRatios = 0;
  int x = 0;
  int y = 0;
  wxRect rects[4];
  ComputePaneRects(&x, &y, rects);
  const int column = (pane == 1 || pane == 2) ? 0 : 1;
  const int row = (pane == 0 || pane == 1) ? 0 : 1;
  int cols[2] = {rects[1].width, rects[0].width};
  int rows[2] = {rects[1].height, rects[2].height};
  int splitX = -1;
  int splitY = -1;
  for (int i = 0; i < 2; ++i) {
    if (i == column) {
      // The 2 pixels are the pane border: a 320 x 240 client for pane 0 needs column 1 at 322 and
      // row 0 at 242.
      cols[i] = w + 2;
    } else if (cols[i] <= 5) {
      cols[i] = i == 0 ? 2 : 0;
      if (i == 0) splitX = 0;
    }
    if (i == row) {
      rows[i] = h + 2;
    } else if (rows[i] <= 5) {
      rows[i] = i == 0 ? 2 : 0;
      if (i == 0) splitY = 0;
    }
  }
  // A collapsed column 0 still counts 2 pixels in the content size, but its split is stored as 0.
  mSplitX = splitX == 0 ? 0 : cols[0];
  mSplitY = splitY == 0 ? 0 : rows[0];
  SetContentSize(wxSize(mBarWidth + cols[0] + cols[1], mBarWidth + rows[0] + rows[1]));
  // The ratios follow the new split before the frame follows them again.
  ApplyPaneLayout();
  mFollowRatios = 1;
}

void CChildFrame::OnMdiActivate(CMdiEvent& event) {
  if (event.GetChild() == this) {
    // The frame losing activation has its view or wizard deactivated here, before this frame's own
    // is activated.
    if (auto* other = dynamic_cast<CChildFrame*>(event.GetOther()); other != nullptr && other != this) {
      if (CMorvexView* old = other->GetActiveView()) old->OnActivateView(false, mActiveView, old);
      if (CBody* body = other->GetBodyView()) body->OnActivateView(false);
    }
    if (mActiveView != nullptr) mActiveView->OnActivateView(true, mActiveView, nullptr);
    if (mBody != nullptr) mBody->OnActivateView(true);
  }
  event.Skip();
}

void CChildFrame::OnMdiMove(CMdiEvent& event) {
  if (event.GetChild() == this) {
    mMoved = 1;
    // Moves made before the document has loaded set mMoved but don't mark it as modified.
    if (mDocument != nullptr && mDocument->mLoaded) mDocument->mModified = 1;
  }
  event.Skip();
}

void CChildFrame::OnMdiSize(CMdiEvent& event) {
  if (event.GetChild() == this) {
    if (mDocument != nullptr && mDocument->mLoaded) mDocument->mModified = 1;
    if (mFourViewFrame) ApplyPaneLayout();
  }
  event.Skip();
}
