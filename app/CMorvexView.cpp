#include "app/CMorvexView.h"

#include <wx/dcclient.h>

#include "app/CMorvexDoc.h"
#include "core/CvGlobals.h"
#include "platform/wx/CvWxImage.h"
#include "scene/CvMDocObj.h"
#include "view/CvGLWrap.h"
#include "view/CvQView.h"

CMorvexView::CMorvexView(wxWindow* parent, CMorvexDoc* doc)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE),
      mDocument(doc) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  const wxSize size = GetClientSize();
  mQView = std::make_unique<CvQView>(nullptr, CvRect{0, 0, std::max(size.x, 1), std::max(size.y, 1)}, 0);
  mDocument->AddView(this);
  Bind(wxEVT_PAINT, &CMorvexView::OnPaint, this);
  Bind(wxEVT_SIZE, &CMorvexView::OnSize, this);
  Bind(wxEVT_SET_FOCUS, &CMorvexView::OnSetFocus, this);
}

CMorvexView::~CMorvexView() {
  if (gGlobals.mActiveView == this) gGlobals.mActiveView = nullptr;
  mDocument->RemoveView(this);
}

bool CMorvexView::Render() {
  const wxSize size = GetClientSize();
  if (size.x < 2 || size.y < 2 || !mQView->HasContext() || mDocument->GetDocObj() == nullptr) return false;
  const CvRect rect{0, 0, size.x, size.y};
  CvViewScene* scene = mDocument->GetDocObj()->GetViewScene();
  mQView->MakeCurrent(nullptr, true);
  GlSetRenderMode(3);
  mQView->SetupRenderTarget(nullptr, rect, false);
  GlClear();
  if (mQView->GetTileBitmap() == nullptr) mQView->DrawBackgroundPicture(rect, scene);
  mQView->UpdateViewport(rect, true);
  mQView->RenderTimed(scene);
  const CvImage* frame = mQView->CaptureFrame();
  CvClearError();
  if (frame == nullptr) return false;
  mShownFrame = CvWxBitmapFromCvImage(*frame);
  return true;
}

void CMorvexView::OnActivateView(bool activate) {
  if (activate) gGlobals.mActiveView = this;
}

bool CMorvexView::ExecuteCommand(int id) {
  (void)id;
  return false;
}

bool CMorvexView::OnCommand(int id) { return ExecuteCommand(id); }

bool CMorvexView::OnUpdateCommand(CCmdUI& ui) {
  (void)ui;
  return false;
}

void CMorvexView::OnPaint(wxPaintEvent&) {
  wxPaintDC dc(this);
  if (mDrawingDisabled) return;
  if (Render() && mShownFrame.IsOk()) dc.DrawBitmap(mShownFrame, 0, 0);
}

void CMorvexView::OnSize(wxSizeEvent& event) {
  mProjectionDirty = 1;
  Refresh(false);
  event.Skip();
}

void CMorvexView::OnSetFocus(wxFocusEvent& event) {
  OnActivateView(true);
  event.Skip();
}
