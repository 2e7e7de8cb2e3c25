/*
 * Draws the wizard's scene through an off-screen view, keeps the finished frame as a bitmap, and
 * paints the window from that bitmap alone. Camera setters change the view and, in many cases,
 * call Render, which composes the next bitmap and asks for a repaint. A mouse press builds one
 * tool that receives the moves and the release; each step ends in a full frame or just a new
 * overlay on the last one. Calls that need the GL context sit between BeginGL and EndGL. Errors
 * travel through a program-wide pending state, which is tested after the steps that can fail.
 * Nothing can be drawn until a document is set and AttachOwner has made the view.
 */
#include "app/CGLPreviewCtrl.h"

#include <wx/dcclient.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>

#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CBody.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMGridObj.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "formats/CvBodyWizardData.h"
#include "platform/wx/CvWxImage.h"
#include "platform/wx/CvWxPrint.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackVw.h"
#include "ui/CAngleDialog.h"
#include "ui/CLightDialog.h"
#include "view/CvQView.h"
#include "core/CvViewScene.h"

namespace {

CMainFrame* Frame() { return gAppState.mMainFrame; }
// Null when the window is absent or of another type, so callers test the result before each use.
CAngleDialog* AngleWindow() { return dynamic_cast<CAngleDialog*>(gAppState.mAngleWindow); }
CLightDialog* LightWindow() { return dynamic_cast<CLightDialog*>(gAppState.mLightWindow); }

}  // namespace

CGLPreviewCtrl::CGLPreviewCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE | wxBORDER_NONE) {
  // With this style wxWidgets leaves the background to the paint handler, so the old picture is
  // not erased before OnPaint copies the new one.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CGLPreviewCtrl::OnPaint, this);
  Bind(wxEVT_SIZE, &CGLPreviewCtrl::OnSize, this);
  Bind(wxEVT_LEFT_DOWN, &CGLPreviewCtrl::OnLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CGLPreviewCtrl::OnLeftUp, this);
  Bind(wxEVT_MOTION, &CGLPreviewCtrl::OnMotion, this);
  Bind(wxEVT_ENTER_WINDOW, &CGLPreviewCtrl::OnEnter, this);
  Bind(wxEVT_LEAVE_WINDOW, &CGLPreviewCtrl::OnLeave, this);
  Bind(wxEVT_KEY_DOWN, &CGLPreviewCtrl::OnKey, this);
  Bind(wxEVT_KEY_UP, &CGLPreviewCtrl::OnKey, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CGLPreviewCtrl::OnCaptureLost, this);
}

CGLPreviewCtrl::~CGLPreviewCtrl() {
  // The tool goes before the view, because it was handed the view's raw pointer at the press.
  mTool.reset();
  if (mView) mView->MakeCurrent(nullptr, false);
}

CvMDocObj* CGLPreviewCtrl::Scene() const { return mDocument != nullptr ? mDocument->GetDocObj() : nullptr; }

CvViewScene* CGLPreviewCtrl::ViewScene() const {
  CvMDocObj* scene = Scene();
  return scene != nullptr ? scene->GetViewScene() : nullptr;
}

void CGLPreviewCtrl::AttachOwner(CBody* owner) {
  mOwner = owner;
  // The client area can still be empty at this point; the lower bound of 1 keeps the view's first
  // rectangle from having a zero side.
  const wxSize client = GetClientSize();
  // Off-screen, as every view starts; its renderer takes the program's
  // hard-view switch as the main views' do.
  mView = std::make_unique<CvQView>(nullptr, CvRect{0, 0, std::max(client.x, 1), std::max(client.y, 1)}, 0);
  mView->GetRenderer()->SetDrawToWindow(gAppState.mUseHardView != 0);
  mView->ShareProgramState(&gAppState.mSpeedFactor, &gViewNavigating);
  mView->SetCardSwitches(&gAppState.mCardSwitches);
  if (!mView->HasContext()) {
    // Without a context the preview cannot draw: it stays empty.
    mView.reset();
    // A failed set-up must not leave its error pending, or the next unrelated CvPending test would
    // take it for its own.
    CvClearError();
    return;
  }
  mView->SetProjectionKind(kCvProjLens, true);
  CvClearError();
  mView->MakeCurrent(nullptr, false);
  Render();
}

// Returns true only when the context was taken, and the caller must then call EndGL. mGLTaken is a
// flag and not a count: an inner pair would release the context while the outer one still needs
// it, which is why Render looks at the flag before calling this.
bool CGLPreviewCtrl::BeginGL() {
  if (!mView || mView->GetGLContext() == nullptr) return false;
  mView->MakeCurrent(nullptr, true);
  mGLTaken = true;
  return true;
}

void CGLPreviewCtrl::EndGL() {
  // Does nothing when no context is held, so mView is not touched after a BeginGL that failed for
  // lack of a view.
  if (!mGLTaken) return;
  mView->MakeCurrent(nullptr, false);
  mGLTaken = false;
}

// ---------------------------------------------------------------------------
// Drawing

bool CGLPreviewCtrl::Render() {
  CvMDocObj* scene = Scene();
  if (!mView || scene == nullptr) return false;
  const wxSize client = GetClientSize();
  // This rejects an area only when both sides are below 10: 5 x 5 stops here, while 5 x 200 is
  // drawn. An area such as 200 x 0 passes this test and is stopped by the next.
  if (client.x < 10 && client.y < 10) return false;
  if (client.x <= 0 || client.y <= 0) return false;
  CvViewScene* view = ViewScene();
  // True only if this call took the context. When a caller already holds it, the release at the
  // end is left to that caller.
  const bool taken = !mGLTaken && BeginGL();
  CvPrefs* prefs = gGlobals.mPrefs;
  const int showAttrCol = prefs != nullptr ? prefs->mShowAttrCol : 0;
  const int drawAxis = prefs != nullptr ? prefs->mDrawAxis : 0;
  // The preview draws with its own values for these two shared preferences. They are put back
  // after the frame, so an early return added between here and that point would leave the whole
  // program with the preview's values.
  if (prefs != nullptr) {
    prefs->mShowAttrCol = 1;
    prefs->mDrawAxis = 0;
  }
  mView->SetBodyStage(scene->IsBodyMode());
  if (mView->IsFitPending()) SyncCameraFromScene();
  CvQImp& imp = *mView->GetRenderer();
  imp.SetXorMode(false);
  imp.LineWidth(1.0f);
  bool drawn = false;
  const CvRect rect{0, 0, client.x, client.y};
  // The scene is drawn when no overlay mode is set or no frame exists yet. Otherwise only the
  // composing step below runs, over the scene as last drawn; drawn then stays false, so such a
  // call returns false and does not raise mFramesDrawn.
  if (mView->GetOverlayMode() == 0 || !mShown.IsOk()) {
    imp.ClearFrame();
    const int stored[4] = {0, 0, client.x, client.y};
    // The render target is set up only when the size differs from the stored one. The stored size
    // starts at 0 x 0, and InvalidateTarget makes it -1 x -1; neither can equal a drawable size,
    // so both lead to a set-up.
    const bool changed = !std::equal(stored, stored + 4, mStoredRect) || mView->GetGLContext() == nullptr;
    if (changed) {
      std::copy(stored, stored + 4, mStoredRect);
      mView->SetupRenderTarget(nullptr, rect, false);
      imp.ClearFrame();
      imp.SetXorMode(false);
      imp.LineWidth(1.0f);
    }
    if (!CvPending() && mView->GetGLContext() != nullptr) {
      if (mView->GetTileBitmap() == nullptr) mView->DrawBackgroundPicture(rect, view);
      mView->UpdateViewport(rect, true);
      mView->RenderTimed(view);
      drawn = !CvPending();
    }
  }
  if (!CvPending() && mView->GetGLContext() != nullptr) {
    imp.Begin2D(client.x, client.y);
    imp.Finish();
    if (const CvImage* frame = mView->ComposeShownFrame(view, gAppState.mDisplayOption == 1)) {
      // The conversion puts the frame's top row (its last) first.
      wxImage image = CvWxImageFromRgbaOpaque(frame->mWidth, frame->mHeight, frame->mPixels);
      if (image.IsOk()) mShown = wxBitmap(image);
    }
    if (drawn) ++mFramesDrawn;
  }
  if (prefs != nullptr) {
    prefs->mDrawAxis = drawAxis;
    prefs->mShowAttrCol = showAttrCol;
  }
  // Only the first failure in a row opens a dialog, since Render runs on every drag step and would
  // otherwise raise one per mouse move. The next frame without an error sets the count back to 0.
  // The stored size is spoiled so that the next full frame builds its target anew.
  if (CvPending()) {
    if (mErrorCount == 0) CvDialog::ReportError();
    ++mErrorCount;
    CvClearError();
    if (gGlobals.mMemReserve != nullptr) gGlobals.mMemReserve->Allocate();
    mStoredRect[2] = mStoredRect[3] = -1;
  } else {
    mErrorCount = 0;
  }
  if (taken) EndGL();
  // Only requests a paint event; the new bitmap reaches the window when OnPaint runs.
  Refresh(false);
  return drawn;
}

void CGLPreviewCtrl::PrintTo(wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi) {
  CvMDocObj* scene = Scene();
  if (!mView || scene == nullptr) return;
  // The hover state is switched off before the tiles are drawn and is not switched on again here.
  mView->SetHovered(false);
  const wxSize client = GetClientSize();
  const CvRect rect{0, 0, std::max(client.x, 1), std::max(client.y, 1)};
  if (!BeginGL()) return;
  mView->SetupTiledTarget(rect);
  if (!CvPending()) {
    mView->UpdateViewport(rect, true);
    mView->RenderTimedThunk(ViewScene());
  }
  EndGL();
  // The screen target is set up again by the next frame.
  InvalidateTarget();
  const CvImage* tiles = mView->GetTileBitmap();
  // Without usable tiles nothing is sent to the printer. An error is shown and cleared, while a
  // missing picture with no error ends quietly.
  if (CvPending() || tiles == nullptr || !tiles->HasPixels()) {
    if (CvPending()) CvDialog::ReportError();
    CvClearError();
    return;
  }
  CvDrawPictureAtScreenSize(dc, *tiles, printerPpi, screenPpi);
}

void CGLPreviewCtrl::RedrawWithOverlay() {
  if (!mView) return;
  // Mode 5 is not 0, so Render skips the scene and composes the overlay on the last frame, unless
  // there is no frame yet. The caller's mode is put back afterwards.
  const int mode = mView->GetOverlayMode();
  mView->SetOverlayMode(5);
  Render();
  mView->SetOverlayModeAndClear(mode);
}

void CGLPreviewCtrl::SyncCameraFromScene() {
  CvMDocObj* scene = Scene();
  if (!mView || scene == nullptr) return;
  // The pending mark is cleared even when there is no grid object to fit to; otherwise Render
  // would come back here on every full frame.
  if (CvMGridObj* grid = scene->GetGridObject()) mView->FitToObject(grid);
  mView->SetFitPending(false);
}

void CGLPreviewCtrl::LoadStream(CvQFile& stream) {
  if (!mView) return;
  const bool taken = BeginGL();
  try {
    mView->ReadViewBlock(stream);
  } catch (...) {
    // The camera may be half read at this point, so it is fitted again while the context is still
    // held. The context is released before the error goes on to the caller.
    SyncCameraFromScene();
    if (taken) EndGL();
    throw;
  }
  if (taken) EndGL();
}

void CGLPreviewCtrl::OnPaint(wxPaintEvent&) {
  // wxWidgets requires a paint DC in each paint handler, even if nothing is drawn. No GL work
  // happens here; before the first frame the window is plain white.
  wxPaintDC dc(this);
  if (mShown.IsOk()) {
    dc.DrawBitmap(mShown, 0, 0, false);
  } else {
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
  }
}

void CGLPreviewCtrl::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (mView) Render();
}

// ---------------------------------------------------------------------------
// Camera

void CGLPreviewCtrl::SetAngles(double heading, double pitch, double roll) {
  // Changes the view without drawing it; the caller has to render, as ApplyCamera does after its
  // last step.
  if (mView) mView->SetAngles(heading, pitch, roll);
}

void CGLPreviewCtrl::ShowGrid(bool on) {
  if (mView) mView->SetGridVisible(on);
}

bool CGLPreviewCtrl::IsGridShown() const { return mView && mView->IsGridVisible(); }

void CGLPreviewCtrl::ChangeScale(double scale) {
  if (!mView) return;
  mView->SetScale(scale);
  Render();
}

void CGLPreviewCtrl::SetRenderValue(int lensAngle) {
  if (!mView) return;
  const bool taken = BeginGL();
  mView->SetLensAngle(lensAngle, true);
  if (taken) EndGL();
  Render();
}

void CGLPreviewCtrl::SetProjection(int code) {
  if (!mView) return;
  if (mView->GetProjectionKind() != code) {
    const bool taken = BeginGL();
    // An axis view of -1 means none is active. Any other value carries a temporary projection,
    // which is undone first so that the new kind is not set on top of it.
    if (mView->GetAxisView() != -1) mView->RestoreProjectionKind(true);
    mView->SetProjectionKind(code, true);
    if (taken) EndGL();
  }
  Render();
}

void CGLPreviewCtrl::ForceProjectionKind(int code) {
  if (!mView) return;
  if (mView->GetAxisView() != -1) {
    const bool taken = BeginGL();
    mView->RestoreProjectionKind(true);
    if (taken) EndGL();
  }
  // The kind without re-scaling the camera distance.
  mView->SetProjectionKind(code, false);
}

void CGLPreviewCtrl::SetProjectionIfChanged(int code, bool redraw) {
  if (!mView) return;
  if (mView->GetProjectionKind() != code) {
    ForceProjectionKind(code);
    Render();
  }
  // With redraw set, a frame is drawn even when the view already has the wanted kind.
  if (redraw) Render();
}

void CGLPreviewCtrl::SwitchProjection(int code) {
  if (!mView) return;
  // Both the kind and the reference plane are saved before the snap changes the plane;
  // RestoreTemporaryProjection reads them back.
  mView->SaveProjectionKind();
  mView->SaveReferencePlane();
  mView->SnapReferencePlaneToView();
  if (CAngleDialog* angle = AngleWindow()) {
    const bool taken = BeginGL();
    angle->SetProjection(code, mView.get());
    if (taken) EndGL();
  }
  SetProjectionIfChanged(code, false);
}

void CGLPreviewCtrl::RestoreTemporaryProjection() {
  if (!mView) return;
  const bool taken = BeginGL();
  const bool restored = mView->RestoreProjectionKind(true);
  if (taken) EndGL();
  // The plane is restored even if no projection kind had been saved; only the steps after this
  // depend on the kind.
  mView->RestoreReferencePlane();
  if (!restored) return;
  const int kind = mView->GetProjectionKind();
  if (CAngleDialog* angle = AngleWindow()) {
    const bool again = BeginGL();
    angle->SetProjection(kind, mView.get());
    if (again) EndGL();
  }
  SetProjectionIfChanged(kind, false);
}

void CGLPreviewCtrl::ApplyCamera(const double record[4]) {
  if (!mView) return;
  mView->SetAngles(record[0], record[1], record[2]);
  // The cast drops the fraction: 1603.1 gives kind 1603. A value such as 0.9 becomes 0 and
  // therefore takes the restoring branch.
  const int k = static_cast<int>(record[3]);
  if (k > 0)
    SwitchProjection(k);
  else
    RestoreTemporaryProjection();
  Render();
}

void CGLPreviewCtrl::TakeTempToolChange() {
  CMainFrame* frame = gAppState.mMainFrame;
  if (frame == nullptr || !frame->IsTempToolPending()) return;
  PublishCamera();
  frame->ClearTempTool();
}

void CGLPreviewCtrl::PublishCamera() {
  // Set before the view is tested, so the wizard counts as active even when the preview has no
  // view.
  gAppState.mBodyWizardActive = 1;
  if (!mView) return;
  if (CAngleDialog* angle = AngleWindow()) {
    double a[4] = {0, 0, 0, 1.0};
    mView->GetAngles(&a[0], &a[1], &a[2]);
    angle->SetAngles(a);
    angle->SetZoomBar(mView->GetScale());
    // The angle window receives the view itself and may change its projection while updating. The
    // kind is noted beforehand, and forced back and redrawn if it differs afterwards.
    const int published = mView->GetProjectionKind();
    const bool taken = BeginGL();
    angle->SetProjection(published, mView.get());
    if (taken) EndGL();
    if (mView->GetProjectionKind() != published) {
      ForceProjectionKind(published);
      Render();
    }
  }
  if (CLightDialog* light = LightWindow()) {
    CvLightSet lights;
    mView->GetLights(&lights);
    const auto record = CLightDialog::RecordOf(lights);
    light->SetLights(record.data());
  }
}

void CGLPreviewCtrl::OnMouseWheelZoom(int delta) {
  // The wheel is ignored during a press, so the scale does not change under a running tool.
  if (mButtonDown || !mView) return;
  const double k = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->GetDistMin() : 0;
  mView->SetScale(CvPreviewWheelScale(mView->GetScale(), delta, k));
  PublishCamera();
  Render();
}


// ---------------------------------------------------------------------------
// Mouse

int CGLPreviewCtrl::PressToolId(int wizardTool, bool space, bool s) {
  // Space wins over S, and either key wins over the wizard's tool. StartTool and UpdateCursor both
  // ask here, so the cursor shown matches the tool a press would build.
  if (space) return kBodyToolHand;
  if (s) return kBodyToolZoom;
  return wizardTool;
}

void CGLPreviewCtrl::OnLeftDown(wxMouseEvent& event) {
  // Set before the tool starts, because MoveTool uses it to tell a drag from plain hovering. The
  // focus is taken so that key events arrive here.
  mButtonDown = 1;
  StartTool(event.GetX(), event.GetY());
  SetFocus();
}

void CGLPreviewCtrl::OnLeftUp(wxMouseEvent& event) {
  mButtonDown = 0;
  FinishTool(event.GetX(), event.GetY());
}

void CGLPreviewCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {
  if (mButtonDown) {
    mButtonDown = 0;
    // The event carries no position, so the tool is finished at the last one seen. The capture is
    // already gone, and FinishTool's HasCapture test keeps it from being released twice.
    FinishTool(mLastX, mLastY);
  }
}

void CGLPreviewCtrl::OnMotion(wxMouseEvent& event) {
  MoveTool(event.GetX(), event.GetY());
  event.Skip();
}

void CGLPreviewCtrl::OnEnter(wxMouseEvent& event) {
  // Crossing the border during a drag is ignored, since the hover redraw changes the overlay mode
  // that the running tool is using.
  if (!mDragging) OnMouseEnterView();
  event.Skip();
}

void CGLPreviewCtrl::OnLeave(wxMouseEvent& event) {
  if (!mDragging) OnMouseLeaveView();
  event.Skip();
}

void CGLPreviewCtrl::OnKey(wxKeyEvent& event) {
  // Alt can change the cursor while the mouse rests, for example from 256 to 257 with the
  // magnifier, so it is worked out again on press and release.
  if (event.GetKeyCode() == WXK_ALT) UpdateCursor(mLastX, mLastY);
  event.Skip();
}

void CGLPreviewCtrl::StartTool(int x, int y) {
  // The capture brings the release here even if it happens outside the window. It is taken before
  // the early returns, so FinishTool must give it back whether or not a tool was built.
  if (!HasCapture()) CaptureMouse();
  mLastX = x;
  mLastY = y;
  mTool.reset();
  mFrameToolSaved = false;
  CvMDocObj* scene = Scene();
  if (!mView || scene == nullptr || mOwner == nullptr) return;
  mView->SetBodyStage(scene->IsBodyMode());
  TakeTempToolChange();
  scene->SetProjectionView(nullptr);
  const int t = PressToolId(mOwner->GetWizardTool(), CvIsKeyDown(VK_SPACE), CvIsKeyDown('S'));
  mToolId = t;
  // The view's history is pushed before the tool can move the camera; the zoom tool adds no entry.
  if (t == kBodyToolHand || t == kBodyToolMagnify) mView->PushHistory();
  CvQTrack* tool = nullptr;
  switch (t) {
    case kBodyToolHand: tool = new (std::nothrow) CvQTrackHand(); break;
    case kBodyToolMagnify: tool = new (std::nothrow) CvQTrackMagnify(); break;
    case kBodyToolZoom: tool = new (std::nothrow) CvQTrackZoom(); break;
    case kBodyToolWizard: tool = BuildWizardTool(x, y); break;
    default: break;
  }
  if (tool == nullptr) return;
  mTool.reset(tool);
  mPressTick = static_cast<int>(CvTickCount());
  const bool taken = BeginGL();
  const bool redraw = mTool->OnButtonDown(CvPackPoint(x, y), mPressTick, mView.get(), scene);
  if (taken) EndGL();
  // The error is left pending on purpose: FinishTool reports it and reverts the scene.
  if (CvPending()) return;
  // True from the tool asks for a full frame, false for the overlay alone. Hand and zoom draw
  // nothing until the first move.
  if (t != kBodyToolHand && t != kBodyToolZoom) {
    if (redraw)
      Render();
    else
      RedrawWithOverlay();
  }
}

void CGLPreviewCtrl::MoveTool(int x, int y) {
  // Motion events can arrive without a change of position; they would cost a redraw for nothing.
  if (x == mLastX && y == mLastY) return;
  mLastX = x;
  mLastY = y;
  if (!mButtonDown) {
    UpdateCursor(x, y);
    TakeTempToolChange();
    return;
  }
  if (!mTool) return;
  mDragging = 1;
  const bool taken = BeginGL();
  const bool redraw = mTool->OnMouseMove(CvPackPoint(x, y), mPressTick);
  if (taken) EndGL();
  // A refused step is dropped at once, so the drag goes on and the release does not meet an old
  // refusal.
  if (CvRefused()) CvClearError();
  if (redraw)
    Render();
  else
    RedrawWithOverlay();
}

void CGLPreviewCtrl::FinishTool(int x, int y) {
  mDragging = 0;
  CvMDocObj* scene = Scene();
  const int id = mToolId;
  if (mTool && mView && scene != nullptr) {
    mPressTick = static_cast<int>(CvTickCount());
    const bool taken = BeginGL();
    const bool redraw = mTool->OnButtonUp(CvPackPoint(x, y), mPressTick);
    if (taken) EndGL();
    if (!CvPending()) {
      const int overlay = mView->GetOverlayMode();
      // Render draws the scene only in mode 0, so these modes are ended before the tool's final
      // frame.
      if (overlay == 1 || overlay == 2 || overlay == 3) mView->SetOverlayModeAndClear(0);
      if (id != kBodyToolHand && id != kBodyToolZoom) {
        if (redraw)
          Render();
        else
          RedrawWithOverlay();
        if (id == kBodyToolMagnify) ChangeScale(mView->GetScale());
        scene->SetProjectionView(nullptr);
      }
    }
  }
  if (mView) mView->SetOverlayModeAndClear(0);
  mTool.reset();
  // Reached with an error from the press or from the tool's OnButtonUp, since Render clears its
  // own. The scene goes back to its last commit, which for the wizard's tool is the one
  // BuildWizardTool made at the press.
  if (CvPending()) {
    CvDialog::ReportError();
    CvClearError();
    if (scene != nullptr) scene->RevertToCommit();
    Render();
  } else if (CvRefused()) {
    CvClearError();
  }
  // The frame tool comes back only when this press saved it.
  if (mFrameToolSaved && Frame() != nullptr) Frame()->SetCurrentTool(mSavedFrameTool);
  mFrameToolSaved = false;
  mToolId = 0;
  if (scene != nullptr) scene->SetOperationOpen(false);
  if (mOwner != nullptr) mOwner->UpdateFeatureTexts();
  // The capture taken by the press ends with it.
  if (HasCapture()) ReleaseMouse();
}

CvQTrack* CGLPreviewCtrl::BuildWizardTool(int x, int y) {
  CvMDocObj* scene = Scene();
  // Committed before anything is changed, so that FinishTool has a state to revert to if this
  // press fails.
  scene->CommitUndoPoint(false);
  const bool taken = BeginGL();
  if (Frame() != nullptr) {
    mSavedFrameTool = Frame()->GetCurrentTool();
    mFrameToolSaved = true;
    Frame()->SetCurrentTool(kBodyToolWizard);
  }
  // Class 5 is the starting value; PickElement gets its address and may replace it.
  mPickClass = 5;
  uint8_t flag = 0;
  CvVec3 at{};
  int elementFlag = 0;
  mView->PickElement(ViewScene(), CvPackPoint(x, y), &mPickClass, &flag, &at, &elementFlag);
  const bool alt = CvIsKeyDown(VK_MENU);
  bool onBlue = false;
  if (mPickClass == 10 && alt && !CvPending()) {
    // Class 10 is a blue mark on the second tracing page as well as no
    // mark: the element under the press tells them apart.
    CvMVertex* vertex = nullptr;
    CvMLine* line = nullptr;
    CvVec3 point{};
    CvViewScene* shown = ViewScene();
    CvMObject* hit = mView->PickWithFilter(shown, CvPackPoint(x, y), &point, &vertex, &line, nullptr);
    onBlue = hit != nullptr && ((vertex != nullptr && shown->VertexHasGroupedLineOfClass(hit, vertex, 3)) ||
                                (line != nullptr && shown->IsGroupedLineOfClass(hit, line, 3)));
    // A real error stays pending for StartTool to find; anything less that the second pick left
    // behind is cleared.
    if (!CvPending()) CvClearError();
  }
  if (taken) EndGL();
  if (mDocument != nullptr) mDocument->SetModifiedFlag(true);
  // The caller owns the returned tool, and StartTool puts it into mTool. A null result means the
  // press has no tool.
  return CBody::MakeWizardTool(mView.get(), scene, mPickClass, alt, onBlue);
}

void CGLPreviewCtrl::UpdateCursor(int x, int y) {
  if (mOwner == nullptr || !mView) return;
  CvMDocObj* scene = Scene();
  if (scene == nullptr) return;
  const bool alt = CvIsKeyDown(VK_MENU);
  const int t = PressToolId(mOwner->GetWizardTool(), CvIsKeyDown(VK_SPACE), CvIsKeyDown('S'));
  int help = kStrEditingBody;
  int cursor = 0;
  switch (t) {
    case kBodyToolHand: cursor = 245; help = kBodyToolHand; break;
    case kBodyToolMagnify: cursor = alt ? 257 : 256; help = kBodyToolMagnify; break;
    case kBodyToolZoom: cursor = 303; help = kBodyToolZoom; break;
    case kBodyToolWizard: help = mView->GetWizardStep() == 3 ? kBodyToolWizard : kStrTraceOutline; break;
    default: break;
  }
  CvMBoneObj* bone = scene->FindBoneObject(0);
  if (bone == nullptr) return;  // cursor and help stay as they were
  const int mode = scene->IsBodyMode();
  if (mode == 3 && !bone->IsFeaturePointSet()) {
    const int i = mOwner->PickFeatureAt(x, y);
    // The marker cursor 247 appears only if the tool chose none, but the current feature follows
    // the mouse either way. Off all features the index is negative, and it is stored like any
    // other change.
    if (cursor == 0 && i >= 0) cursor = 247;
    if (i != bone->GetCurrentFeature()) {
      bone->SetCurrentFeature(i);
      mOwner->UpdateFeatureTexts();
    }
  }
  // The hand, magnifier and zoom cursors keep precedence here too; only a cursor of 0 is replaced
  // by the outline's.
  if ((mode == 4 || mode == 5) && cursor == 0) {
    cursor = CBody::OutlineCursorAt(mView.get(), scene, x, y, alt);
  }
  mCursorId = cursor;
  mHelpId = help;
  wxCursor shown = cursor != 0 ? CBody::LoadCursorResource(cursor) : wxCursor(wxCURSOR_ARROW);
  SetCursor(shown);
  if (Frame() != nullptr) Frame()->ShowCommandHelp(help);
}

// No earlier tool has to be remembered: the cursor is derived again from the wizard's tool and the
// keys still held.
void CGLPreviewCtrl::EndTemporaryTool() { UpdateCursor(mLastX, mLastY); }

void CGLPreviewCtrl::OnMouseEnterView() { SetHoveredAndRedraw(true); }

void CGLPreviewCtrl::OnMouseLeaveView() { SetHoveredAndRedraw(false); }

// Entering or leaving the preview redraws a figure with its overlay of bone
// marks, then gives the view its overlay mode back.
void CGLPreviewCtrl::SetHoveredAndRedraw(bool hovered) {
  // Returning when the state is unchanged keeps repeated enter or leave calls from drawing.
  if (!mView || mView->IsHovered() == hovered) return;
  mView->SetHovered(hovered);
  CvMDocObj* scene = Scene();
  if (scene != nullptr && scene->FindBoneObject(0) != nullptr) {
    const int mode = mView->GetOverlayMode();
    // Since mode 3 is not 0, Render composes over the last scene when there is one instead of
    // drawing it again.
    mView->SetOverlayModeAndClear(3);
    Render();
    mView->SetOverlayModeAndClear(mode);
  }
}
