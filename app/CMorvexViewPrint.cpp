// Printing of the main view: the page it prints at the printer's
// resolution, the preview, and the drawing of the frame and its overlays
// onto a printer's page.

#include "app/CMorvexView.h"
#include "app/CMorvexViewShared.h"

#include "app/CAppState.h"
#include "ui/CvToolLists.h"
#include "ui/CAngleDialog.h"
#include "ui/CDisplayDialogs.h"
#include "platform/wx/CvWxPrint.h"
#include "tools/CvQTrackDriver.h"

#include <wx/panel.h>
#include <wx/print.h>
#include <wx/rawbmp.h>

#include <algorithm>
#include <cstring>

#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CViewTypeCombo.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "platform/wx/CvWxImage.h"
#include "scene/CvMDocObj.h"
#include "view/CvOverlayRaster.h"
#include "view/CvQView.h"

namespace {

using morvexview::LightIndicatorsOn;
using morvexview::SceneOf;

}  // namespace

namespace {

// The view's one page at the printer's resolution.
CvPageDrawer PageDrawerOf(CMorvexView* view) {
  // The drawer holds the bare view pointer, so the view must outlive any printout made from it.
  return [view](wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi) { view->PrintTo(dc, printerPpi, screenPpi); };
}

}  // namespace

bool CMorvexView::OnPreparePrinting() { return mQView != nullptr && mDocument != nullptr; }

void CMorvexView::OnFilePrint() {
  if (!OnPreparePrinting()) return;
  CvPrintPage(this, PageDrawerOf(this), true);
}

void CMorvexView::OnFilePrintPreview() {
  if (!OnPreparePrinting()) return;
  CvPreviewPage(this, PageDrawerOf(this));
}

// The printout is allocated here and not kept, so it belongs to the caller. No check is needed
// first, because PrintTo returns without drawing when the view or document is missing.
wxPrintout* CMorvexView::CreatePrintout() { return new CvOnePagePrintout(PageDrawerOf(this)); }

void CMorvexView::ResetViewSetup(CvMObject* target, bool resetLights, bool cartoonLook) {
  if (!mQView) return;
  // The reset runs even when GL could not be taken; the result only decides whether there is an
  // EndGL to match.
  const bool taken = BeginGL();
  mQView->ResetViewSetup(target, resetLights, cartoonLook);
  if (taken) EndGL();
  mProjectionDirty = 1;
}

// Unlike ExportViewImage with a thumbnail, this reports its own errors and leaves out the light
// indicators.
bool CMorvexView::RenderThumbnail(CvImage& out, bool thinLines) {
  if (!mQView || mDocument == nullptr) return false;
  CvViewScene* scene = SceneOf(mDocument);
  if (scene == nullptr) return false;
  mQView->SetHovered(false);
  const CvRect rect{0, 0, kThumbnailSize, kThumbnailSize};
  if (!BeginGL()) return false;
  RenderTiles(scene, rect, thinLines, [](CvQView&) { return !CvFailed(); });
  EndGL();
  // The tiles replaced the screen's target, so the kept frame and projection are invalid even if
  // the rendering failed.
  mProjectionDirty = 1;
  mHasFrame = false;
  mStoredFrame = CvStoredFrame{};
  const CvImage* tiles = mQView->GetTileBitmap();
  if (CvFailed() || tiles == nullptr || tiles->mPixels == nullptr || tiles->mWidth <= 0 ||
      tiles->mHeight <= 0) {
    // The error must be reported before it is cleared; without a pending one the failure stays
    // silent.
    if (CvPending()) CvDialog::ReportError();
    CvClearError();
    return false;
  }
  // The copy fails only when its pixels cannot be allocated, hence the out-of-memory report.
  if (!TakeTiledPicture(scene, *tiles, false, out)) {
    CvOutOfMemory();
    CvDialog::ReportError();
    CvClearError();
    return false;
  }
  CvClearError();
  // Schedules a repaint, since the stored frame was dropped above.
  Refresh();
  return true;
}

// Must be called between BeginGL and EndGL, which it leaves to the caller. The ready test runs
// after the target is set up and decides whether anything is drawn; being a plain function
// pointer, it takes only lambdas without captures.
void CMorvexView::RenderTiles(CvViewScene* scene, const CvRect& rect, bool thinLines, bool (*ready)(CvQView&)) {
  const bool override = mQView->UsesUniformLineWidth();
  const int overrideWidth = mQView->GetUniformLineWidth();
  // Thin lines are forced by a uniform width of 1. The former switch and width were read
  // beforehand and are put back at the end, whether or not the target was ready.
  if (thinLines) {
    mQView->SetUniformLineWidthOn(true);
    mQView->SetUniformLineWidth(1);
  }
  mQView->SetupTiledTarget(rect);
  if (ready(*mQView)) {
    mQView->UpdateViewport(rect, true);
    mQView->RenderTimedThunk(scene);
  }
  mQView->SetUniformLineWidthOn(override);
  mQView->SetUniformLineWidth(overrideWidth);
}

bool CMorvexView::TakeTiledPicture(CvViewScene* scene, const CvImage& tiles, bool lightIndicators, CvImage& out) {
  // Allocated before out is freed, so on failure out keeps its old picture.
  uint8_t* pixels = CvImageAllocPixels(tiles.mWidth, tiles.mHeight);
  if (pixels == nullptr) return false;
  // The overlays are drawn into this copy, leaving the view's own tile bitmap untouched.
  std::memcpy(pixels, tiles.mPixels, tiles.ByteCount());
  out.FreePixels();
  out.mPixels = pixels;
  out.mWidth = tiles.mWidth;
  out.mHeight = tiles.mHeight;
  // The overlays the screen shows, without the pane header.
  const bool topBar = mQView->HasTopBar();
  mQView->SetTopBar(false);
  // If GL cannot be taken, the picture is still returned as a success, only without its overlays.
  if (BeginGL()) {
    CvOverlayRaster raster(out.mPixels, out.mWidth, out.mHeight);
    mQView->DrawOverlayPassGdi(scene, raster);
    if (lightIndicators) mQView->DrawLightIndicatorsGdi(raster);
    EndGL();
  }
  // The bar setting belongs to the screen view, so it is restored whichever way the overlay pass
  // went.
  mQView->SetTopBar(topBar);
  return true;
}

// Renders the page at the pane's screen size and leaves the scaling to the last call, which gets
// both resolutions. The steps match RenderTiles and TakeTiledPicture, but the line widths stay as
// set and LightIndicatorsOn decides about the indicators.
void CMorvexView::PrintTo(wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi) {
  if (!mQView || mDocument == nullptr) return;
  CvViewScene* scene = SceneOf(mDocument);
  if (scene == nullptr) return;
  mQView->SetHovered(false);
  const wxSize client = GetClientSize();
  const CvRect rect{0, 0, std::max(client.x, 1), std::max(client.y - HeaderOffset(), 1)};
  if (!BeginGL()) return;
  mQView->SetupTiledTarget(rect);
  if (!CvFailed()) {
    mQView->UpdateViewport(rect, true);
    mQView->RenderTimedThunk(scene);
  }
  // Released on both paths, before the overlays take GL again below.
  EndGL();
  // The screen target must be set up again for the next frame.
  mProjectionDirty = 1;
  mHasFrame = false;
  mStoredFrame = CvStoredFrame{};
  const CvImage* tiles = mQView->GetTileBitmap();
  // Nothing has been drawn on the page yet, so a failure here leaves it empty.
  if (CvFailed() || tiles == nullptr || tiles->mPixels == nullptr) {
    if (CvPending()) CvDialog::ReportError();
    CvClearError();
    return;
  }
  // The overlays of this view over a copy of the picture, without the
  // header offset.
  CvImage picture;
  picture.mPixels = CvImageAllocPixels(tiles->mWidth, tiles->mHeight);
  if (picture.mPixels == nullptr) {
    CvOutOfMemory();
    CvDialog::ReportError();
    CvClearError();
    return;
  }
  picture.mWidth = tiles->mWidth;
  picture.mHeight = tiles->mHeight;
  std::memcpy(picture.mPixels, tiles->mPixels, tiles->ByteCount());
  const bool topBar = mQView->HasTopBar();
  mQView->SetTopBar(false);
  if (BeginGL()) {
    CvOverlayRaster raster(picture.mPixels, picture.mWidth, picture.mHeight);
    mQView->DrawOverlayPassGdi(scene, raster);
    if (LightIndicatorsOn()) mQView->DrawLightIndicatorsGdi(raster);
    EndGL();
  }
  mQView->SetTopBar(topBar);
  // An error from the overlay pass is dropped, so the picture is printed all the same.
  CvClearError();
  CvDrawPictureAtScreenSize(dc, picture, printerPpi, screenPpi);
}
