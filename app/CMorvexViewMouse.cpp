// The main view's mouse input: wx mouse events into the tool driver, and the
// view, its document and the main frame as the driver's host.
#include <wx/app.h>
#include <wx/cursor.h>
#include <wx/utils.h>

#include "app/CMainFrame.h"
#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "platform/wx/CvWxCursors.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"
#include "tools/CvQTrackSelectSupport.h"
#include "view/CvQView.h"
#include "ui/CvToolLists.h"

namespace {

class ViewToolHost : public CvToolViewHost {
 public:
  explicit ViewToolHost(CMorvexView* view) : mView(view) {}

  CvQView* GetQView() override { return mView->GetQView(); }
  CvMDocObj* GetScene() override { return mView->GetDocument()->GetDocObj(); }

  void SetCapture() override {
    if (!mView->HasCapture()) mView->CaptureMouse();
  }
  void ReleaseCapture() override {
    if (mView->HasCapture()) mView->ReleaseMouse();
  }
  bool ExcludeHeader(int* /*x*/, int* y) override {
    const int header = mView->HeaderOffset();
    if (*y < header) return false;
    *y -= header;
    return true;
  }
  void Beep() override { wxBell(); }
  void ShowRefusalCursor() override { mView->SetCursor(CvWxLoadCursor(500)); }
  void BeginGL() override { mView->BeginGL(); }
  void EndGL() override { mView->EndGL(); }

  int GetCurrentTool() const override {
    return gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetCurrentTool() : gAppState.mCurrentTool;
  }
  void SetCurrentTool(int tool) override {
    if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetCurrentTool(tool);
    gAppState.mCurrentTool = tool;
  }
  // The main frame remembers the last soft-selection tool; Ctrl with the
  // lasso, fence and stroke tools uses it.
  int GetRegionTool() const override {
    return gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetSoftSelectTool() : kCmdToolRegionSmall;
  }
  int GetSoftRangeLevel(int index) const override { return gAppState.mRangeLevels[index]; }
  bool IsTempToolPending() const override {
    return gAppState.mMainFrame != nullptr && gAppState.mMainFrame->IsTempToolPending();
  }
  void ClearTempTool() override {
    if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->ClearTempTool();
  }

  void BecomeActiveView() override { gAppState.mActiveView = mView; }
  void SetModified() override { mView->GetDocument()->SetModifiedFlag(true); }
  void SetLastActivity(uint32_t tick) override { mView->GetDocument()->mLastActivity = tick; }
  bool IsLocked() const override { return mView->GetDocument()->mLocked != 0; }
  bool IsFourViews() const override { return mView->GetDocument()->mFourViews != 0; }
  bool IsPerspectivePane() const override { return mView->GetViewType() == 1056; }
  bool ApplyToFourViews() override { return mView->GetDocument()->ApplyToFourViews(mView, 0, nullptr); }
  bool SyncPlaneViews() override { return mView->GetDocument()->SyncPlaneViews(mView); }
  // The scene's animation camera and the document's camera view: 0 gives
  // the view the camera object's place, 1 stores the view in the object.
  void SyncAnimCamera(int direction) override { mView->GetDocument()->SyncAnimCamera(direction == 1); }
  void RenderView() override { mView->Render(); }
  void RedrawOverlay() override { mView->RedrawOverlay(); }
  void RedrawAllViews() override { mView->GetDocument()->RedrawAllViews(mView, false); }
  void RedrawAllViewsLike() override { mView->GetDocument()->RedrawAllViewsLike(mView); }
  void RedrawOtherFourViews() override { mView->GetDocument()->RedrawOtherFourViews(mView); }
  void RefreshLayerWindow() override {
    CvLayerListStoreNames();
    CvLayerListRefresh();
  }

  // Hover feedback of the view.
  bool HoverCursorShown() const override { return mView->mHoverCursor != 0; }
  void HoverAt(int32_t point) override { mView->HoverAtPoint(point); }
  void TrackPolylineRubber(int32_t point) override { mView->TrackPolylineRubber(point); }
  void UpdatePreHighlight(int32_t point) override { mView->UpdatePreHighlight(point); }
  void TrackManipulator(int32_t point) override { mView->TrackManipulator(point); }
  void HighlightMirrorPick(int32_t point) override { mView->HighlightMirrorPick(point); }
  void EraseMirrorHighlight() override { mView->EraseMirrorHighlight(); }
  void BeginMangaOrbit() override { mView->BeginMangaOrbit(); }
  void EndMangaOrbit() override { mView->EndMangaOrbit(); }
  void ResetMangaView() override { mView->ResetMangaView(); }

  // The main frame's context menu for a right click the driver did not
  // take (a point of the view's client area).
  void ShowContextMenu(int x, int y) override {
    if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->TrackViewContextMenu(mView->ClientToScreen(wxPoint(x, y)));
  }

  // The numeric input window: a refresh asked for after a tool, and after
  // every move the typed-input target and the scene's values when the
  // window asked for them.
  void RequestNumericRefresh() override { mView->RequestNumericRefresh(); }
  void UpdateNumericInput() override {
    mView->NumInputTarget();
    mView->RefreshNumericWindow();
  }

  // The camera-angle and light windows, and the reference mode.
  void UpdatePalettes() override { mView->UpdatePalettes(); }
  void SetReferenceMode(int mode) override { mView->SetReferenceMode(mode); }
  // The magnifier changed the view object's scale: the view takes it (the
  // other flat panes of the four-view layout follow).
  void ChangeScale() override {
    if (CvQView* q = mView->GetQView()) mView->ChangeScale(q->GetScale());
  }
  // The eyedropper's material shows in the swatch and the tool palette.
  void ShowEyedropperSwatch() override {
    if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->ShowPickedMaterial();
  }
  // Groups that hold bones, whatever their binding (the bone-length mode
  // is set for the query, as the attribute colours show every bone).
  bool HasBoneGroups() const override {
    CvMDocObj* scene = mView->GetDocument()->GetDocObj();
    if (scene == nullptr) return false;
    cvtool::BoneModScope boneMod(1);
    return scene->CollectBoneGroups(3, nullptr) > 0;
  }

 private:
  CMorvexView* mView;
};

}  // namespace

void CMorvexView::BindMouseInput() {
  mToolHost = std::make_shared<ViewToolHost>(this);
  mToolDriver = std::make_shared<CvQTrackDriver>(mToolHost.get());
  for (auto type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_RIGHT_DOWN,
                    wxEVT_RIGHT_UP, wxEVT_LEFT_DCLICK}) {
    Bind(type, &CMorvexView::OnMouseButton, this);
  }
  Bind(wxEVT_MOTION, &CMorvexView::OnMouseMove, this);
  Bind(wxEVT_CONTEXT_MENU, &CMorvexView::OnContextMenu, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CMorvexView::OnCaptureLost, this);
}

CvQTrackDriver* CMorvexView::GetToolDriver() { return mToolDriver.get(); }

void CMorvexView::StartTool(int x, int y) { mToolDriver->StartTool(x, y); }
void CMorvexView::FinishTool(int x, int y) { mToolDriver->FinishTool(x, y); }
bool CMorvexView::IsToolRefused(int tool) const { return mToolDriver->IsToolRefused(tool); }
int CMorvexView::ToolForHeldKeys(int tool) { return mToolDriver->ToolForHeldKeys(tool); }
void CMorvexView::ApplySoftSelectionRange(CvQTrack* tool) { mToolDriver->ApplySoftSelectionRange(tool); }
void CMorvexView::EndKeptTools() { mToolDriver->EndKeptTools(); }

void CMorvexView::OnMouseButton(wxMouseEvent& event) {
  if (mDocument->GetDocObj() == nullptr) return;
  const int x = event.GetX();
  const int y = event.GetY();
  CvQTrackDriver& d = *mToolDriver;
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_LEFT_DOWN) {
    SetFocus();
    d.OnLButtonDown(x, y);
  } else if (type == wxEVT_LEFT_UP) {
    d.OnLButtonUp(x, y);
  } else if (type == wxEVT_MIDDLE_DOWN) {
    d.OnMButtonDown(x, y);
  } else if (type == wxEVT_MIDDLE_UP) {
    d.OnMButtonUp(x, y);
  } else if (type == wxEVT_RIGHT_DOWN) {
    // Not passed on: the context menu comes after the release, not here.
    d.OnRButtonDown(x, y);
    return;
  } else if (type == wxEVT_RIGHT_UP) {
    d.OnRButtonUp(x, y);
    // The context menu follows a right release the driver did not take.
    if (!d.mSuppressContextMenu) {
      wxContextMenuEvent menu(wxEVT_CONTEXT_MENU, GetId(), ClientToScreen(wxPoint(x, y)));
      menu.SetEventObject(this);
      ProcessWindowEvent(menu);
      return;
    }
  } else if (type == wxEVT_LEFT_DCLICK) {
    d.OnLButtonDblClk(x, y);
  }
  event.Skip();
}

void CMorvexView::OnMouseMove(wxMouseEvent& event) {
  if (mDocument->GetDocObj() == nullptr) return;
  // Event times come from the window system's clock: map them onto the
  // tick clock once, so the age of a move can be judged.
  const long stamp = event.GetTimestamp();
  const long now = static_cast<long>(CvTickCount());
  if (!mMoveClockSet || stamp + mMoveClockOffset > now) {
    mMoveClockOffset = now - stamp;
    mMoveClockSet = true;
  }
  const uint32_t posted = static_cast<uint32_t>(stamp + mMoveClockOffset);
  const bool queued = wxTheApp != nullptr && wxTheApp->Pending();
  mToolDriver->OnMouseMove(event.GetX(), event.GetY(), posted, queued);
  event.Skip();
}

void CMorvexView::OnContextMenu(wxContextMenuEvent& event) {
  // The driver shows the main frame's menu unless the right button was
  // used by a tool.
  // From the keyboard the menu opens at the mouse.
  const wxPoint screen = event.GetPosition() == wxDefaultPosition ? ::wxGetMousePosition() : event.GetPosition();
  const wxPoint p = ScreenToClient(screen);
  mToolDriver->OnContextMenu(p.x, p.y);
}

void CMorvexView::OnCaptureLost(wxMouseCaptureLostEvent&) {
  // Another window took the mouse: the running drag ends where it is.
  CvQTrackDriver& d = *mToolDriver;
  if (d.mLeftDown) d.OnLButtonUp(-1, -1);
  if (d.mMiddleDown) d.OnMButtonUp(-1, -1);
  if (d.mRightTool || d.mRightDown) d.OnRButtonUp(-1, -1);
}
