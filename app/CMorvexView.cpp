// The main view's life (creation, first update, activation, resizing,
// destruction), the one render routine every redraw goes through, the
// paint path, the overlay-only redraw and the frame around the active pane.
// Printing is in CMorvexViewPrint.cpp, the camera accessors in
// CMorvexViewCamera.cpp.
//
// Two ways to the screen. Off-screen (the default): the frame is drawn into
// the view object's EGL framebuffer, read back, the overlays are composited
// over a copy in software and the result is painted as a bitmap. Hard view
// (gAppState.mUseHardView): a GL canvas covering the drawing area takes the
// frame directly; the frame is kept in a texture of the canvas's context so
// that overlay redraws and partial repaints need not draw the scene again,
// the overlays are drawn with OpenGL and the buffers swapped.
#include "app/CMorvexView.h"
#include "app/CMorvexViewShared.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "ui/CvToolLists.h"
#include "ui/CAngleDialog.h"
#include "ui/CDisplayDialogs.h"
#include "platform/wx/CvWxPrint.h"
#include "ui/CToolDialog.h"
#include "ui/CNumInputDialog.h"
#include "ui/CvToolWindow.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"

#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/font.h>
#include <wx/panel.h>
#include <wx/print.h>
#include <wx/rawbmp.h>
#include <wx/settings.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CSplitterSub.h"
#include "app/CViewTypeCombo.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvJob.h"
#include "core/CvMGridObj.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxGLCanvas.h"
#include "platform/wx/CvWxImage.h"
#include "scene/CvMDocObj.h"
#include "platform/CvGLContext.h"
#include "view/CvOverlayRaster.h"
#include "view/CvQView.h"

namespace {

constexpr int kPerspectiveType = 1056;

// The last activated main view (null after deactivation or destruction).
CMorvexView* gLastActiveView = nullptr;

using morvexview::LightIndicatorsOn;
using morvexview::SceneOf;

// Bottom-up RGBA rows into a 32-bit bitmap (top row first), reusing the
// bitmap when the size is unchanged.
bool CopyToBitmap(const CvImage& image, wxBitmap& bitmap) {
  if (image.mPixels == nullptr || image.mWidth <= 0 || image.mHeight <= 0) return false;
  if (!bitmap.IsOk() || bitmap.GetWidth() != image.mWidth || bitmap.GetHeight() != image.mHeight ||
      bitmap.GetDepth() != 32) {
    bitmap = wxBitmap(image.mWidth, image.mHeight, 32);
    if (!bitmap.IsOk()) return false;
  }
  wxAlphaPixelData data(bitmap);
  if (!data) return false;
  wxAlphaPixelData::Iterator row(data);
  const size_t stride = static_cast<size_t>(image.mWidth) * 4;
  for (int y = 0; y < image.mHeight; ++y) {
    const uint8_t* src = image.mPixels + static_cast<size_t>(image.mHeight - 1 - y) * stride;
    wxAlphaPixelData::Iterator p = row;
    for (int x = 0; x < image.mWidth; ++x, ++p, src += 4) {
      p.Red() = src[0];
      p.Green() = src[1];
      p.Blue() = src[2];
      p.Alpha() = 255;
    }
    row.OffsetY(data, 1);
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The canvas of the hard-view path: it covers the drawing area and hands
// its input to the view (in the view's coordinates) and its paints to the
// view's paint path.

class CMorvexViewCanvas final : public CvWxGLCanvas {
 public:
  CMorvexViewCanvas(CMorvexView* view, const wxPoint& pos, const wxSize& size)
      : CvWxGLCanvas(view, wxID_ANY, pos, size), mView(view) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CMorvexViewCanvas::OnPaint, this);
    for (const wxEventTypeTag<wxMouseEvent>& type :
         {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP, wxEVT_LEFT_DCLICK, wxEVT_MIDDLE_DOWN, wxEVT_MIDDLE_UP, wxEVT_MIDDLE_DCLICK,
          wxEVT_RIGHT_DOWN, wxEVT_RIGHT_UP, wxEVT_RIGHT_DCLICK, wxEVT_MOTION, wxEVT_MOUSEWHEEL, wxEVT_ENTER_WINDOW,
          wxEVT_LEAVE_WINDOW}) {
      Bind(type, &CMorvexViewCanvas::OnMouse, this);
    }
    for (const wxEventTypeTag<wxKeyEvent>& type : {wxEVT_KEY_DOWN, wxEVT_KEY_UP, wxEVT_CHAR}) Bind(type, &CMorvexViewCanvas::OnKey, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
      mView->OnSetFocus(e);
    });
  }

 private:
  void OnPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    // A GL canvas always reports its whole area as damaged: a paint that no
    // resize asked for only shows the stored frame again (every redraw of
    // the scene is a Render of its own).
    mView->PaintCanvas(dc);
  }
  void OnMouse(wxMouseEvent& event) {
    wxMouseEvent forwarded(event);
    forwarded.SetEventObject(mView);
    forwarded.SetId(mView->GetId());
    forwarded.m_y += mView->HeaderOffset();
    if (event.GetEventType() == wxEVT_LEFT_DOWN) SetFocus();
    mView->GetEventHandler()->ProcessEvent(forwarded);
  }
  void OnKey(wxKeyEvent& event) {
    wxKeyEvent forwarded(event);
    forwarded.SetEventObject(mView);
    forwarded.SetId(mView->GetId());
    if (!mView->GetEventHandler()->ProcessEvent(forwarded)) event.Skip();
  }

  CMorvexView* mView;
};

// ---------------------------------------------------------------------------
// Creation and destruction

CMorvexView::CMorvexView(wxWindow* parent, CMorvexDoc* doc, const wxSize& size)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, size, wxWANTS_CHARS | wxCLIP_CHILDREN | wxFULL_REPAINT_ON_RESIZE),
      mDocument(doc) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  gAppState.mBodyWizardActive = 0;
  if (mDocument != nullptr) {
    mDocument->mHumanBody = 0;
    mDocument->AddView(this);
  }

  const wxSize client = GetClientSize();
  const int offset = HeaderOffset();
  if (gAppState.mUseHardView && CvWxGLCanvas::IsAvailable()) {
    mCanvas = new CMorvexViewCanvas(this, wxPoint(0, offset),
                                    wxSize(std::max(client.x, 1), std::max(client.y - offset, 1)));
  }
  // The view object starts on an off-screen context: a window context
  // needs a canvas that is on screen, which it is not yet. The first frame
  // moves a hard view onto its canvas.
  mQView = std::make_unique<CvQView>(nullptr, CvRect{0, 0, std::max(client.x, 1), std::max(client.y, 1)}, 0);
  mQView->GetRenderer()->SetDrawToWindow(gAppState.mUseHardView != 0);
  mQView->ShareProgramState(&gAppState.mSpeedFactor, &gViewNavigating);
  mQView->SetCardSwitches(&gAppState.mCardSwitches);
  if (!mQView->HasContext()) {
    // Without a context the view cannot draw: it stays without view object
    // and its frame refuses to open.
    mQView.reset();
    CvClearError();
  } else {
    mQView->SetProjectionKind(kCvProjLens, true);
    if (!CvFailed()) gAppState.mActiveView = this;
    CvClearError();
    mQView->MakeCurrent(nullptr, false);
  }

  if (mDocument != nullptr && mDocument->mFourViews) CreateHeader();
  if (mQView && mDocument != nullptr) LoadStartPicture();

  Bind(wxEVT_PAINT, &CMorvexView::OnPaint, this);
  Bind(wxEVT_SIZE, &CMorvexView::OnSize, this);
  Bind(wxEVT_SET_FOCUS, &CMorvexView::OnSetFocus, this);
  BindKeys();
  BindMouseInput();
}

void CMorvexView::CreateHeader() {
  const wxSize client = GetClientSize();
  auto* bar = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(std::max(client.x, 1), kHeaderBarHeight));
  mHeaderBar = bar;
  mViewCombo = new CViewTypeCombo(bar, this, wxPoint(4, 2), wxSize(116, -1));
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPixelSize(wxSize(0, 12));
  font.SetWeight(wxFONTWEIGHT_NORMAL);
  font.SetFamily(wxFONTFAMILY_SWISS);
  mViewCombo->SetFont(font);
  if (mQView) mQView->SetTopBar(true);
}

void CMorvexView::LoadStartPicture() {
  const CvPrefs* prefs = gGlobals.mPrefs;
  if (prefs == nullptr || prefs->mNewMode == 3 || prefs->mStartBk != 1 || sNoStartPicture) return;
  mQView->MakeCurrent(nullptr, true);
  auto* picture = new (std::nothrow) CvImage();
  if (picture == nullptr) {
    CvClearError();
  } else if (!mQView->LoadPicture(prefs->mStartBkPict, picture) || CvPending()) {
    // A start picture that cannot be read leaves the view without one.
    delete picture;
    CvClearError();
  } else {
    if (mDocument->GetDocObj() != nullptr && mDocument->GetDocObj()->IsMangaMode()) {
      mQView->SetAngles(0, 0, 0);
      ForceProjectionKind(kCvProjLens);
      mQView->SetProjectionKind(kCvProjOrthographic, true);
    }
    mQView->SetBackgroundPicture(picture);
    mQView->SetBackgroundPicturePath(prefs->mStartBkPict);
  }
  SetBackgroundCopy(mQView->GetThumbnail(), mQView->GetBackgroundPicture());
  mDocument->mRedrawAfterLoad = 1;
  CvClearError();
  mQView->MakeCurrent(nullptr, false);
}

CMorvexView::~CMorvexView() {
  OnDestroyView();
  delete mBackgroundThumb;
  if (mDocument != nullptr) mDocument->RemoveView(this);
}

void CMorvexView::OnDestroyView() {
  CMorvexView* wizardView = nullptr;
  if (gAppState.mBodyWizardActive) {
    wizardView = gAppState.mActiveView;
    gAppState.mActiveView = nullptr;
  }
  if (mQView) {
    // The frame texture dies with the canvas's context.
    mStoredFrame = CvStoredFrame{};
    if (CvGLContext* c = mQView->GetGLContext(); c != nullptr && CvGLContext::Current() == c) c->ReleaseCurrent();
    if (mDocument != nullptr && mDocument->GetDocObj() != nullptr &&
        mDocument->GetDocObj()->GetActiveView() == mQView.get())
      mDocument->GetDocObj()->SetActiveView(nullptr);
    mQView.reset();
  }
  if (gLastActiveView == this) gLastActiveView = nullptr;
  if (CChildFrame* frame = GetParentFrame(); frame != nullptr && frame->GetActiveView() == this) {
    // Quietly: this view is going and is not deactivated any more.
    CMorvexView* other = nullptr;
    if (CSplitterSub* splitter = frame->GetSplitter()) {
      for (int r = 0; r < 2 && other == nullptr; ++r)
        for (int c = 0; c < 2 && other == nullptr; ++c)
          if (splitter->GetPane(r, c) != this) other = dynamic_cast<CMorvexView*>(splitter->GetPane(r, c));
    }
    frame->ForgetActiveView(other);
  }

  // A new active view: a neighbour among the document's views, else the
  // active view of the main frame's active document window.
  gAppState.mActiveView = nullptr;
  CMorvexView* next = nullptr;
  if (mDocument != nullptr) {
    const std::vector<CMorvexView*>& views = mDocument->GetViews();
    int withObject = 0;
    for (CMorvexView* v : views) {
      if (v != this && v->GetQView() != nullptr) ++withObject;
    }
    if (withObject >= 1 && views.size() > 1) {
      const auto it = std::find(views.begin(), views.end(), this);
      const size_t at = it == views.end() ? 0 : static_cast<size_t>(it - views.begin());
      for (size_t k = 1; k < views.size() && next == nullptr; ++k) {
        CMorvexView* v = views[(at + k) % views.size()];
        if (v != this && v->GetQView() != nullptr) next = v;
      }
    }
  }
  if (next == nullptr && gAppState.mMainFrame != nullptr) {
    // The active view of the main frame's active document window.
    auto* child = dynamic_cast<CChildFrame*>(gAppState.mMainFrame->GetMdiArea()->GetActiveChild());
    CMorvexView* active = child != nullptr ? child->GetActiveView() : nullptr;
    if (active != this) next = active;
  }
  gAppState.mActiveView = next;
  if (wizardView != nullptr) gAppState.mActiveView = wizardView;
}

CChildFrame* CMorvexView::GetParentFrame() const {
  for (wxWindow* w = GetParent(); w != nullptr; w = w->GetParent()) {
    if (auto* frame = dynamic_cast<CChildFrame*>(w)) return frame;
  }
  return nullptr;
}

int CMorvexView::HeaderOffset() const {
  return mDocument != nullptr && mDocument->mFourViews && mHeaderBar != nullptr ? kHeaderHeight : 0;
}

CvGLWindowSurface* CMorvexView::Surface() const { return mCanvas != nullptr ? mCanvas->Surface() : nullptr; }

void CMorvexView::InstallCameraKeySurface(bool on) {
  CvQView::sCameraSurface = nullptr;
  if (!on) return;
  CvQView::sCameraSurface = [](CvQView*) -> CvGLWindowSurface* {
    return gAppState.mActiveView != nullptr ? gAppState.mActiveView->Surface() : nullptr;
  };
}

// ---------------------------------------------------------------------------
// First update and activation

void CMorvexView::OnInitialUpdate() {
  if (BeginGL()) {
    const wxSize client = GetClientSize();
    CvQImp& imp = *mQView->GetRenderer();
    imp.Begin2D(client.x, std::max(client.y - HeaderOffset(), 1));
    imp.Flush();
    EndGL();
  }
  CMorvexView* active = gAppState.mActiveView;
  gAppState.mActiveView = nullptr;
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetCurrentTool(kCmdToolSelect);
  gAppState.mActiveView = active;
  if (CChildFrame* frame = GetParentFrame(); frame != nullptr && frame->GetActiveView() == nullptr)
    frame->SetActiveView(this);
  StartAutoSaveTimer();
}

namespace {

// Shows again, in their order, the tool windows whose own shown flag is
// still set: the body wizard hides some without clearing it.
void RestoreHiddenToolWindows() {
  const std::pair<const int*, wxWindow*> windows[] = {
      {&gAppState.mShown.mPalette, gAppState.mToolPalette != nullptr ? gAppState.mToolPalette->AsWindow() : nullptr},
      {&gAppState.mShown.mNumeric,
       gAppState.mNumericWindow != nullptr ? gAppState.mNumericWindow->AsWindow() : nullptr},
      {&gAppState.mShown.mKeyboard, dynamic_cast<wxWindow*>(gGlobals.mKeyboardWindow)},
      {&gAppState.mShown.mLayer, gAppState.mLayerWindow != nullptr ? gAppState.mLayerWindow->AsWindow() : nullptr},
      {&gAppState.mShown.mLight, gAppState.mLightWindow != nullptr ? gAppState.mLightWindow->AsWindow() : nullptr},
      {&gAppState.mShown.mLibrary,
       gAppState.mLibraryWindow != nullptr ? gAppState.mLibraryWindow->AsWindow() : nullptr},
      {&gAppState.mShown.mMorph, gAppState.mMorphWindow != nullptr ? gAppState.mMorphWindow->AsWindow() : nullptr},
      {&gAppState.mShown.mAnim, gAppState.mAnimWindow != nullptr ? gAppState.mAnimWindow->AsWindow() : nullptr},
  };
  for (const auto& [shown, window] : windows) {
    if (*shown != 0 && window != nullptr && !window->IsShown()) window->Show();
  }
}

}  // namespace

void CMorvexView::OnActivateView(bool activate, CMorvexView* activated, CMorvexView* /*deactivated*/) {
  if (mDocument != nullptr) mDocument->EndDraftRedraw();
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (activate) {
    if (mDocument == nullptr) return;
    gAppState.mBodyWizardActive = 0;
    // The tool windows the body wizard hid come back.
    RestoreHiddenToolWindows();
    gAppState.mActiveView = activated != nullptr ? activated : this;
    if (scene != nullptr && gAppState.mActiveView->GetQView() != nullptr)
      scene->SetActiveView(gAppState.mActiveView->GetQView());
    gLastActiveView = this;
    SyncUnitLabel();
    CvLayerListSetScene(scene);
    CvMorphListSetDocument(mDocument);
    CvAnimListSetDocument(mDocument, this);
    if (scene != nullptr) scene->StoreMangaOutline();
    // The tool palette shows the manga layout for a manga scene.
    if (auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette); palette != nullptr && scene != nullptr)
      palette->SetMangaLayout(scene->IsMangaMode());
    if (mFirstActivation && scene != nullptr && scene->IsMangaMode() && BeginGL()) {
      // A manga document starts looking straight at the front, flat, without
      // the grid, showing lines only.
      const wxSize client = GetClientSize();
      mQView->SetViewRect(CvRect{0, 0, client.x, client.y});
      mQView->SetAngles(0, 0, 0);
      ForceProjectionKind(kCvProjLens);
      mQView->SetProjectionKind(kCvProjOrthographic, true);
      mQView->SetGridVisible(false);
      EndGL();
      mProjectionDirty = 1;
      ExecuteCommand(kCmdDisplayWire);
    }
    mDocument->MarkNonAnimViews();
  } else {
    // A half-drawn polyline or fence ends with its marks erased.
    if (CvQTrackDriver* driver = GetToolDriver();
        driver != nullptr && (driver->KeptTool() != nullptr || driver->KeptFence() != nullptr)) {
      driver->EndKeptTool(driver->KeptTool());
      driver->EndKeptTool(driver->KeptFence());
      RedrawOverlay();
    }
    if (scene != nullptr) scene->LoadMangaOutline();
    CvLayerListStoreNames();
    if (gLastActiveView == this) gLastActiveView = nullptr;
  }
  DrawActiveFrame();
  if (activate) {
    // The camera-angle and light windows show the activated view; the axis
    // snap is off in a manga scene.
    if (CMorvexView* active = gAppState.mActiveView; active != nullptr && scene != nullptr) {
      if (auto* angle = dynamic_cast<CAngleDialog*>(gAppState.mAngleWindow)) angle->EnableSnap(!scene->IsMangaMode());
      active->UpdatePalettes();
    }
    if (auto* numeric = dynamic_cast<CNumInputDialog*>(gAppState.mNumericWindow)) numeric->LinkFields();
    if (mFirstActivation) Render();
    mFirstActivation = 0;
  }
}

// ---------------------------------------------------------------------------
// The context bracket

bool CMorvexView::BeginGL() {
  if (!mQView || mQView->GetGLContext() == nullptr) return false;
  mQView->MakeCurrent(Surface(), true);
  mGLTaken = true;
  return true;
}

void CMorvexView::EndGL() {
  if (!mGLTaken || !mQView) return;
  mQView->MakeCurrent(Surface(), false);
  mGLTaken = false;
}

void CMorvexView::RedrawWithWaitCursor() {
  wxBeginBusyCursor();
  if (mDocument != nullptr) mDocument->RedrawAllViews(this, false);
  wxEndBusyCursor();
}

// ---------------------------------------------------------------------------
// The render routine

bool CMorvexView::Render(wxDC* dc) {
  // 1. Nothing without a document or while the camera redraws itself.
  // While a frame job renders the scene frame by frame, the views wait.
  if (mDocument == nullptr || mRenderBusy || !mQView || CvJobRunning()) return false;
  CvViewScene* scene = SceneOf(mDocument);
  if (scene == nullptr) return false;
  const bool hard = mCanvas != nullptr;
  if (hard && !mCanvas->IsShownOnScreen() && mCanvas->IsShown()) {
    // The canvas is not on screen yet: it paints once it is.
    return false;
  }
  CvGLWindowSurface* surface = Surface();

  // 2. The context. A window context left from the hard-view path while
  // the view draws off-screen is let go; the change test then sets up an
  // off-screen target.
  if (CvGLContext* context = mQView->GetGLContext();
      context != nullptr && !context->IsOffscreen() && !mQView->GetRenderer()->DrawsToWindow()) {
    mQView->SetGLContext(nullptr);
    mStoredFrame = CvStoredFrame{};
    mHasFrame = false;
  }
  if (mQView->GetGLContext() != nullptr) mQView->MakeCurrent(surface, true);
  CvQImp& imp = *mQView->GetRenderer();

  // 3. The drawing rectangle and the skip rules.
  const int offset = HeaderOffset();
  const wxSize client = GetClientSize();
  const CvRect rect{0, offset, client.x, client.y};
  const int width = rect.Width();
  const int height = rect.Height();
  auto release = [&] {
    if (mQView->GetGLContext() != nullptr) mQView->MakeCurrent(surface, false);
  };
  if ((width <= 9 && height <= 9) || width <= 2 || height <= 2) {
    release();
    return false;
  }

  // 4-5.
  if (mQView->IsFitPending()) FitToScene();
  imp.SetRenderMode(3);
  imp.SetXorMode(false);
  imp.LineWidth(1.0f);

  // 6. Change test.
  double ratioX = 0.0;
  double ratioY = 0.0;
  const bool ratios = GetSplitRatios(&ratioX, &ratioY);
  const bool changed = rect.left != mLastViewRect.left || rect.top != mLastViewRect.top ||
                       rect.right != mLastViewRect.right || rect.bottom != mLastViewRect.bottom ||
                       mProjectionDirty != 0 || mQView->GetGLContext() == nullptr ||
                       (ratios && std::fabs(ratioY - mLastSplitRatios[1]) + std::fabs(ratioX - mLastSplitRatios[0]) > 1e-8);
  const int overlayMode = mQView->GetOverlayMode();
  bool drawn = false;
  bool reuse = mHasFrame && ((!changed && overlayMode != 0) || mRepaintFromFrame != 0);

  if (!reuse) {
    // 7. Clear; a changed projection sets up the render target again.
    imp.ClearFrame();
    if (changed) {
      mLastViewRect = rect;
      if (ratios) {
        mLastSplitRatios[0] = ratioX;
        mLastSplitRatios[1] = ratioY;
      }
      double ex = 0.0;
      double ey = 0.0;
      if (GetSharedOrthoExtent(&ex, &ey))
        mQView->SetFixedOrthoExtent(ex, ey, true);
      else
        mQView->SetFixedOrthoExtent(0, 0, false);
      mProjectionDirty = 0;
      if (hard) {
        // Tiled output goes through the bitmap; the canvas makes way for it.
        const bool tiled = mForceTiles != 0 || mQView->GetRenderScale() != 0;
        if (tiled && mCanvas->IsShown()) mCanvas->Hide();
        if (!tiled && !mCanvas->IsShown()) {
          mCanvas->Show();
          mProjectionDirty = 1;
          mCanvas->Refresh(false);
          release();
          return false;
        }
      }
      mQView->SetupRenderTarget(surface, rect, mForceTiles != 0);
      mStoredFrame = CvStoredFrame{};
      mHasFrame = false;
      if (mQView->GetGLContext() == nullptr) {
        // The window refused a context for now; the next paint tries again.
        mProjectionDirty = 1;
        CvClearError();
        return false;
      }
      imp.ClearFrame();
      imp.SetXorMode(false);
      imp.LineWidth(1.0f);
    }
    if (!CvFailed()) {
      // 8. One frame.
      if (mQView->GetTileBitmap() == nullptr) mQView->DrawBackgroundPicture(rect, scene);
      mQView->UpdateViewport(rect, changed);
      mQView->RenderTimed(scene);
      // 9.
      if (!CvFailed()) {
        drawn = true;
        mHasFrame = true;
        ++mFramesDrawn;
        // The hover outlines belonged to the frame before.
        mQView->ClearHeldSegments();
        mPreHighlight = nullptr;
        mMirrorShown = 0;
        mMirrorPick = nullptr;
      }
    }
  }

  const bool direct = hard && mQView->GetTileBitmap() == nullptr && mQView->GetGLContext() != nullptr &&
                      !mQView->GetGLContext()->IsOffscreen();
  if (!CvFailed()) {
    // 10-11. Show the frame with its overlays.
    imp.Begin2D(width, height);
    const uint32_t tick = CvTickCount();
    if (direct) {
      if (drawn) imp.StoreFrame(mStoredFrame, width, height);
      else imp.DrawStoredFrame(mStoredFrame, width, height);
      imp.SetXorMode(false);
      imp.SetRenderMode(3);
      if (overlayMode != 4) {
        mQView->DrawOverlayPassGl(scene);
        if (LightIndicatorsOn() && overlayMode != 5) mQView->DrawLightIndicatorsGl();
      }
      DrawActiveFrameGl(width, height);
      imp.SwapBuffers(surface);
      imp.Finish();
      ++mFramesShown;
    } else {
      imp.Finish();
      if (ComposeShown(LightIndicatorsOn() && overlayMode != 5)) {
        if (dc != nullptr) {
          dc->DrawBitmap(mShownBitmap, 0, offset, false);
          DrawFrameBorder(*dc);
          ++mFramesShown;
        } else {
          mShowStoredOnly = true;
          Refresh(false);
        }
      }
    }
    if (overlayMode != 0 && overlayMode != 4 && overlayMode != 5 && gGlobals.mPrefs != nullptr &&
        gGlobals.mPrefs->mShowSpeedDrag && !mDocument->mFourViews) {
      // Overlay redraws of a single view are paced to 16 ms at least.
      const uint32_t left = 16 - std::min<uint32_t>(16, CvTickCount() - tick);
      if (left > 0) wxMilliSleep(left);
    }
    mOverlayHidden = overlayMode == 4 ? 1 : 0;
  }

  // 12. A hard error is reported once per run of failing frames.
  imp.Begin2D(width, height);
  if (CvPending()) {
    if (mRenderErrorCount == 0) CvDialog::ReportError();
    ++mRenderErrorCount;
    CvClearError();
    if (gGlobals.mMemReserve != nullptr) gGlobals.mMemReserve->Allocate();
    mProjectionDirty = 1;
    mHasFrame = false;
  } else {
    if (CvRefused()) CvClearError();
    mRenderErrorCount = 0;
  }

  // 13.
  release();
  if (mHeaderBar != nullptr) mHeaderBar->SetSize(0, 0, client.x + 1, kHeaderBarHeight);
  DrawActiveFrame();
  return drawn;
}

bool CMorvexView::ComposeShown(bool lightIndicators) {
  const CvImage* shown = mQView->ComposeShownFrame(SceneOf(mDocument), lightIndicators);
  if (shown == nullptr) return false;
  return CopyToBitmap(*shown, mShownBitmap);
}

void CMorvexView::DrawActiveFrameGl(int width, int height) {
  if (mDocument == nullptr || !mDocument->mFourViews) return;
  const bool active = gAppState.mActiveView == this;
  mFramedActive = active;
  const uint8_t colour[3] = {static_cast<uint8_t>(active ? 0x00 : 0xFF), static_cast<uint8_t>(active ? 0x9B : 0xFF),
                             static_cast<uint8_t>(active ? 0x9B : 0xFF)};
  // Two one-pixel frames, the second one pixel in (the canvas starts 2
  // pixels below the top of the framed rectangle).
  float corners[2][4][2];
  for (int k = 0; k < 2; ++k) {
    const float left = k + 0.5f;
    const float right = width - 0.5f - (1 - k);
    const float bottom = k + 0.5f;
    const float top = height - 0.5f;
    const float loop[4][2] = {{left, bottom}, {right, bottom}, {right, top}, {left, top}};
    std::copy(&loop[0][0], &loop[0][0] + 8, &corners[k][0][0]);
  }
  mQView->GetRenderer()->DrawLineLoops2D(width, height, 2, 4, &corners[0][0][0], colour);
}

bool CMorvexView::ReadStoredFrame(std::vector<uint8_t>& rgba, int& width, int& height) {
  if (!mHasFrame || !BeginGL()) return false;
  bool ok = false;
  CvGLContext* context = mQView->GetGLContext();
  if (context != nullptr && !context->IsOffscreen()) {
    if (mQView->GetRenderer()->ReadStoredFrame(mStoredFrame, rgba)) {
      width = mStoredFrame.mWidth;
      height = mStoredFrame.mHeight;
      ok = true;
    }
  } else if (const CvImage* frame = mQView->CaptureFrame(); frame != nullptr && frame->mPixels != nullptr) {
    width = frame->mWidth;
    height = frame->mHeight;
    rgba.assign(frame->mPixels, frame->mPixels + frame->ByteCount());
    ok = true;
  }
  EndGL();
  return ok;
}

void CMorvexView::RedrawOverlay() {
  if (!mQView) return;
  const int mode = mQView->GetOverlayMode();
  mQView->SetOverlayMode(5);
  Render();
  mQView->SetOverlayModeAndClear(mode);
}

// ---------------------------------------------------------------------------
// Paint

void CMorvexView::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  PaintWith(dc, GetUpdateRegion().GetBox());
}

void CMorvexView::PaintCanvas(wxDC& dc) {
  if (mDrawingDisabled || !mQView) return;
  if (!mRepaintAll) mRepaintFromFrame = 1;
  Render(&dc);
  mRepaintFromFrame = 0;
  mRepaintAll = 0;
}

void CMorvexView::PaintWith(wxDC& dc, const wxRect& clipBox) {
  const wxSize client = GetClientSize();
  if (mDrawingDisabled || !mQView) {
    if (mCanvas == nullptr || dc.GetWindow() == this) {
      dc.SetBackground(*wxWHITE_BRUSH);
      dc.Clear();
    }
    return;
  }
  const int offset = HeaderOffset();
  if (dc.GetWindow() == this && offset > kHeaderBarHeight) {
    // The strip between the header bar and the frame.
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(0, kHeaderBarHeight, client.x, offset - kHeaderBarHeight);
  }
  if (mCanvas != nullptr && mCanvas->IsShown()) {
    // The canvas shows the frame; a whole-window paint of the view draws
    // the scene into it.
    DrawFrameBorder(dc);
    if (clipBox.width == client.x && clipBox.height == client.y) Render();
    return;
  }
  if (mShowStoredOnly || CvJobRunning()) {
    // A frame that Render drew without a DC (or the last one, while a job
    // renders the scene).
    mShowStoredOnly = false;
    if (mShownBitmap.IsOk()) {
      dc.DrawBitmap(mShownBitmap, 0, offset, false);
      ++mFramesShown;
    }
    DrawFrameBorder(dc);
    return;
  }
  // A partial repaint shows the stored frame instead of drawing the scene.
  if ((clipBox.width != client.x || clipBox.height != client.y) && !mRepaintAll) mRepaintFromFrame = 1;
  Render(&dc);
  mRepaintFromFrame = 0;
  mRepaintAll = 0;
}

void CMorvexView::DrawFrameBorder(wxDC& dc) {
  if (mDocument == nullptr || !mDocument->mFourViews) return;
  const bool active = gAppState.mActiveView == this;
  mFramedActive = active;
  const wxSize client = GetClientSize();
  dc.SetBrush(*wxTRANSPARENT_BRUSH);
  dc.SetPen(wxPen(active ? wxColour(0x00, 0x9B, 0x9B) : *wxWHITE, 1));
  const int top = kHeaderBarHeight;
  dc.DrawRectangle(0, top, client.x, client.y - top);
  dc.DrawRectangle(1, top + 1, client.x - 1, client.y - top - 1);
}

void CMorvexView::DrawActiveFrame() {
  if (mDocument == nullptr || !mDocument->mFourViews) return;
  CMorvexView* four[4];
  CChildFrame* frame = GetParentFrame();
  std::vector<CMorvexView*> views;
  if (frame != nullptr && frame->GetSplitter() != nullptr && mDocument->GetFourViews(this, four))
    views.assign(four, four + 4);
  else
    views.push_back(this);
  for (CMorvexView* v : views) {
    const bool active = gAppState.mActiveView == v;
    if (v->mFramedActive == active || !v->mHasFrame) continue;
    // The frame colour changed: the pane shows its stored frame again with
    // the new border, without drawing the scene.
    v->mFramedActive = active;
    if (v->mCanvas != nullptr && v->mCanvas->IsShown()) {
      v->mRepaintFromFrame = 1;
      v->Render();
      v->mRepaintFromFrame = 0;
    } else {
      v->mShowStoredOnly = true;
      v->Refresh(false);
    }
  }
}

// ---------------------------------------------------------------------------
// Size

void CMorvexView::OnSize(wxSizeEvent& event) {
  LayoutChildren();
  if (mDocument != nullptr && mDocument->mFourViews) {
    const wxSize size = GetClientSize();
    if (size.x < 2 || size.y < 30) {
      CMorvexView* active = gAppState.mActiveView;
      const bool activeUsable = active != nullptr && active != this && active->GetClientSize().x >= 3 &&
                                active->GetClientSize().y >= 31;
      if (!activeUsable) {
        CMorvexView* four[4];
        if (mDocument->GetFourViews(this, four)) {
          for (CMorvexView* v : four) {
            if (v != this && v->GetClientSize().x >= 3 && v->GetClientSize().y >= 31) {
              gAppState.mActiveView = v;
              if (CChildFrame* frame = GetParentFrame()) frame->SetActiveView(v);
              break;
            }
          }
        }
      }
    }
  }
  mRepaintAll = 1;
  mShowStoredOnly = false;
  Refresh(false);
  event.Skip();
}

void CMorvexView::LayoutChildren() {
  const wxSize client = GetClientSize();
  const int offset = HeaderOffset();
  if (mHeaderBar != nullptr) mHeaderBar->SetSize(0, 0, client.x + 1, kHeaderBarHeight);
  if (mCanvas != nullptr) mCanvas->SetSize(0, offset, std::max(client.x, 1), std::max(client.y - offset, 1));
}

void CMorvexView::OnSetFocus(wxFocusEvent& event) {
  if (CChildFrame* frame = GetParentFrame()) {
    // Focus that comes back to a view of a window behind the active one
    // (the desktop returns it to the main frame's last focused child when
    // a tool window hides) does not make that window active: only the
    // window area's own activation does.
    if (gAppState.mMainFrame != nullptr && gAppState.mMainFrame->GetActiveChild() != nullptr &&
        gAppState.mMainFrame->GetActiveChild() != frame) {
      event.Skip();
      return;
    }
    frame->SetActiveView(this);
  } else if (gAppState.mActiveView != this) {
    OnActivateView(true, this, gAppState.mActiveView);
  }
  event.Skip();
}

// ---------------------------------------------------------------------------
// Four-view inputs of the change test

bool CMorvexView::GetSplitRatios(double* x, double* y) const {
  if (mDocument == nullptr || !mDocument->mFourViews) return false;
  CChildFrame* frame = GetParentFrame();
  if (frame == nullptr || frame->GetSplitter() == nullptr) return false;
  *x = frame->mRatioX;
  *y = frame->mRatioY;
  return true;
}

bool CMorvexView::GetSharedOrthoExtent(double* x, double* y) {
  if (mDocument == nullptr || !mDocument->mFourViews || mViewType == kPerspectiveType || !mQView) return false;
  CChildFrame* frame = GetParentFrame();
  if (frame == nullptr || frame->GetSplitter() == nullptr) return false;
  int own = -1;
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c)
      if (frame->GetSplitter()->GetPane(r, c) == this) own = r * 2 + c;
  const int reference = mDocument->PaneForView(this);
  // Pane order of the reference: its cell and index in the r * 2 + c terms.
  static const int kPaneToCellIndex[4] = {1, 0, 2, 3};
  if (own < 0 || kPaneToCellIndex[reference] == own) return false;
  int sx = 0;
  int sy = 0;
  wxRect rects[4];
  const unsigned char follow = frame->mFollowRatios;
  frame->ComputePaneRects(&sx, &sy, rects);
  frame->mFollowRatios = follow;
  auto reduce = [](const wxRect& r) {
    return wxSize(std::max(r.width - 2, 1), std::max(r.height - 32, 1));
  };
  static const int kCellIndexToPane[4] = {1, 0, 2, 3};
  const wxSize mine = reduce(rects[kCellIndexToPane[own]]);
  const wxSize ref = reduce(rects[reference]);
  double rx = 0.0;
  double ry = 0.0;
  mQView->DefaultOrthoExtent(CvRect{0, 0, ref.x, ref.y}, &rx, &ry);
  *x = static_cast<double>(mine.x) / ref.x * rx;
  *y = static_cast<double>(mine.y) / ref.y * ry;
  return true;
}

// ---------------------------------------------------------------------------
// Fit, view blocks and the background picture

void CMorvexView::FitToScene() {
  if (!mQView || !mQView->IsFitPending()) return;
  if (mDocument != nullptr && mDocument->GetDocObj() != nullptr) {
    if (CvMGridObj* grid = mDocument->GetDocObj()->GetGridObject()) mQView->FitToObject(grid);
  }
  mQView->SetFitPending(false);
}

void CMorvexView::WriteViewBlock(CvQFile& stream) {
  if (!mQView) return;
  mQView->SetViewTypeIndex(std::clamp(mViewType - 1050, 0, 6));
  mQView->WriteViewBlock(stream);
}

void CMorvexView::ReadViewBlock(CvQFile& stream) {
  if (!mQView) return;
  const bool taken = BeginGL();
  try {
    mQView->ReadViewBlock(stream);
  } catch (...) {
    if (taken) EndGL();
    mProjectionDirty = 1;
    throw;
  }
  if (taken) EndGL();
  mViewType = mQView->GetViewTypeIndex() + 1050;
  if (mQView->GetBackgroundPicture() != nullptr) {
    SetBackgroundCopy(mQView->GetThumbnail(), mQView->GetBackgroundPicture());
    if (mDocument != nullptr) mDocument->mRedrawAfterLoad = 1;
  }
  mProjectionDirty = 1;
}

void CMorvexView::SetBackgroundCopy(const CvBitmap* thumb, const CvImage* image) {
  if (image == nullptr) return;
  // The picture itself stays with the view object, which draws it; the
  // view keeps its thumbnail for the display settings.
  delete mBackgroundThumb;
  mBackgroundThumb = nullptr;
  if (thumb != nullptr && !thumb->IsNull()) {
    auto* copy = new (std::nothrow) CvBitmap();
    if (copy != nullptr && copy->Create(thumb->Width(), thumb->Height())) {
      std::memcpy(copy->Row(0), thumb->Row(0), thumb->Stride() * static_cast<size_t>(thumb->Height()));
      mBackgroundThumb = copy;
    } else {
      delete copy;
    }
  }
}
