// Small services of the main view for the frame's menus and the tool
// windows: line width and colour of the selection or of new lines, the
// background colour and picture, the length-unit label, typed polyline
// points, the pane header and thin forwarders to the document, the scene
// and the view object.
#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "app/CMorvexDoc.h"
#include "app/CAppState.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "platform/wx/CvWxImage.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CNumInputDialog.h"
#include "view/CvQView.h"

namespace {

// Thumbnail of a background picture when the swatch was never measured.
constexpr int kDefaultThumbWidth = 51;
constexpr int kDefaultThumbHeight = 38;

// The unit names of length units 2 to 8.
constexpr int kUnitNameBase = 62074;
constexpr int kUnitComboSize = 8;

// The readers of the picture formats the file dialogs offer.
void EnsurePictureReaders() {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
  if (wxImage::FindHandler(wxBITMAP_TYPE_GIF) == nullptr) wxImage::AddHandler(new wxGIFHandler);
}

}  // namespace

// ---- Line attributes -----------------------------------------------------------

int CMorvexView::ApplyLineWidth(int width) {
  // Lines keep their width in one byte.
  width = std::clamp(width, 0, 255);
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr) return CvErrorNow();
  mDocument->SetModifiedFlag(true);
  scene->CommitUndoPoint(false);
  if (CvFailed()) return CvErrorNow();
  // With nothing selected the width is the one for new lines; a selection
  // keeps the width for new lines as it was.
  if (!scene->SetLineWidth(width) && !CvFailed()) gAppState.mNewLineStyle.mWidth = width;
  if (CvFailed()) return CvErrorNow();
  mDocument->RedrawAllViews(this, false);
  return CvErrorNow();
}

int CMorvexView::ApplyLineColor(CvColorRef colour) {
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr) return CvErrorNow();
  // Lines shown by category or by sharpness do not show their own colour:
  // the user is told where to change that, and the colour is set anyway.
  if (gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mShowAttrCol != 0) CvDialog::InfoBox(23);
  mDocument->SetModifiedFlag(true);
  scene->CommitUndoPoint(false);
  if (CvFailed()) return CvErrorNow();
  const int r = CvRedOf(colour), g = CvGreenOf(colour), b = CvBlueOf(colour);
  scene->SetLineColour(CvVec3{r / 255.0, g / 255.0, b / 255.0});
  if (CvFailed()) return CvErrorNow();
  gAppState.mNewLineStyle.mColor[0] = static_cast<uint8_t>(r);
  gAppState.mNewLineStyle.mColor[1] = static_cast<uint8_t>(g);
  gAppState.mNewLineStyle.mColor[2] = static_cast<uint8_t>(b);
  mDocument->RedrawAllViews(this, false);
  return CvErrorNow();
}

// ---- Background ------------------------------------------------------------------

void CMorvexView::SetBackgroundColor(CvColorRef colour) {
  if (!mQView) return;
  const bool taken = BeginGL();
  mQView->SetBackgroundColour(CvRedOf(colour), CvGreenOf(colour), CvBlueOf(colour));
  if (taken) EndGL();
  Render();
}

void CMorvexView::ApplyBackgroundPicture() {
  if (!mQView) return;
  const bool taken = BeginGL();
  if (mBackgroundImage.HasPixels()) {
    // The view object owns what it is given: it gets a copy.
    auto* copy = new (std::nothrow) CvImage();
    if (copy != nullptr) copy->mPixels = CvImageAllocPixels(mBackgroundImage.mWidth, mBackgroundImage.mHeight);
    if (copy != nullptr && copy->mPixels != nullptr) {
      copy->mWidth = mBackgroundImage.mWidth;
      copy->mHeight = mBackgroundImage.mHeight;
      std::memcpy(copy->mPixels, mBackgroundImage.mPixels, mBackgroundImage.ByteCount());
      mQView->SetBackgroundPicture(copy);
    } else {
      delete copy;
      CvOutOfMemory();
    }
  }
  // The picture shows over white, whatever colour was set before.
  mQView->SetBackgroundColour(255, 255, 255);
  if (taken) EndGL();
  Render();
}

int CMorvexView::LoadBackgroundPicture(const std::string& path) {
  int width = kDefaultThumbWidth, height = kDefaultThumbHeight;
  if (sBgSwatchWidth != 0 && sBgSwatchHeight != 0) {
    width = sBgSwatchWidth;
    height = sBgSwatchHeight;
  }
  // Any picture the toolkit reads; a file that is not one leaves the copy
  // and thumbnail as they were.
  EnsurePictureReaders();
  wxImage picture;
  {
    wxLogNull quiet;
    if (path.empty() || !wxFileExists(wxString::FromUTF8(path)) || !picture.LoadFile(wxString::FromUTF8(path)) ||
        !picture.IsOk()) {
      return 0;
    }
  }
  CvImage image;
  if (!CvWxImageToCvImage(picture, image) || !image.HasPixels()) return 0;
  auto* thumb = new (std::nothrow) CvBitmap();
  if (thumb == nullptr) return 0;
  CvDC dc;
  if (CvImageToBitmap(&dc, image, width, height, thumb) == 0) {
    delete thumb;
    return 0;
  }
  delete mBackgroundThumb;
  mBackgroundThumb = thumb;
  mBackgroundImage = std::move(image);
  return 1;
}

void CMorvexView::DropBackgroundCopy() {
  delete mBackgroundThumb;
  mBackgroundThumb = nullptr;
  mBackgroundImage.FreePixels();
  mBackgroundImage.mWidth = 0;
  mBackgroundImage.mHeight = 0;
}

void CMorvexView::ClearBackgroundPicture() {
  if (mQView) mQView->DeleteBackgroundPicture();
  DropBackgroundCopy();
}

// ---- Length unit ------------------------------------------------------------------

int CMorvexView::SyncUnitLabel() {
  const CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  int unit = scene != nullptr ? scene->GetLengthUnit() : 1;
  if (unit == 0) unit = 1;
  if (CNumInputDialog* window = CNumInputDialog::Get()) {
    if (wxChoice* combo = window->GetUnitCombo(); combo != nullptr && unit >= 1 && unit <= kUnitComboSize) {
      if (unit - 1 < static_cast<int>(combo->GetCount())) combo->SetSelection(unit - 1);
    }
  }
  std::string label;
  if (unit >= 2 && unit <= 8) {
    const char* text = CvLoadString(kUnitNameBase + unit - 2);
    if (text != nullptr) label = text;
    if (label.size() > 63) label.resize(63);
  }
  gAppState.mUnitLabel = label;
  return static_cast<int>(label.size()) + 1;
}

// ---- Typed points ------------------------------------------------------------------

bool CMorvexView::IsCursorOverNumInput() const {
  CNumInputDialog* window = CNumInputDialog::Get();
  if (window == nullptr) return false;
  const wxPoint cursor = ::wxGetMousePosition();
  const wxRect rect = window->GetScreenRect();
  return cursor.x >= rect.GetLeft() && cursor.x <= rect.GetRight() + 1 && cursor.y >= rect.GetTop() &&
         cursor.y <= rect.GetBottom() + 1;
}

CvQTrack* CMorvexView::NumInputTarget() {
  if (!IsCursorOverNumInput()) return nullptr;
  if (CvQTrackDriver* driver = GetToolDriver()) {
    if (driver->KeptTool() != nullptr) return driver->KeptTool();
    if (driver->KeptFence() != nullptr) return driver->KeptFence();
    if (driver->KeptFollow() != nullptr) return driver->KeptFollow();
  }
  // No kept tool: a shown window that follows a drag asks for the scene's
  // values again.
  if (CNumInputDialog* window = CNumInputDialog::Get(); window != nullptr && window->IsLive()) {
    window->RequestRefresh();
  }
  return nullptr;
}

int CMorvexView::ApplyNumericPoint(const double* record) {
  if (record == nullptr) return 0;
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  CvQTrackDriver* driver = GetToolDriver();
  if (scene == nullptr || driver == nullptr || !mQView) return 0;
  const CvVec3 point{record[0], record[1], record[2]};
  const bool relative = record[22] > 0.0;
  const bool over = IsCursorOverNumInput();
  CvQTrack* kept = driver->KeptTool();
  int answer = 0;
  if (kept == nullptr) {
    CvToolMaker make = CvGetToolMaker(CvToolClass::kPolyline);
    CvQTrack* made = make != nullptr ? make() : nullptr;
    if (CvPending()) {
      delete made;
      return 0;
    }
    auto* points = dynamic_cast<CvNumericPointOps*>(made);
    if (made == nullptr || points == nullptr) {
      delete made;
      if (make == nullptr) {
        // The polyline tool is not part of the program: refused.
        CvSetSoftError();
        return 0;
      }
      CvOutOfMemory();
      return 0;
    }
    driver->KeepTool(made);
    answer = points->AddNumericPoint(point, true, false, false, mQView.get(), scene);
  } else {
    auto* points = dynamic_cast<CvNumericPointOps*>(kept);
    if (points == nullptr) return 0;
    answer = points->AddNumericPoint(point, false, relative, !over, mQView.get(), scene);
  }
  if (answer != 2) return 0;
  driver->ForgetKeptTool(driver->KeptTool());
  EndDraftRedraw();
  return 2;
}

// ---- Forwarders --------------------------------------------------------------------

bool CMorvexView::GetSceneMode() const {
  const CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  return scene != nullptr && scene->IsMangaMode();
}

void CMorvexView::LoadMangaOutline() {
  if (CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr) scene->LoadMangaOutline();
}

void CMorvexView::EndDraftRedraw() {
  if (mDocument != nullptr) mDocument->EndDraftRedraw();
}

bool CMorvexView::ExcludeHeader(int* /*x*/, int* y) {
  if (mDocument == nullptr || mDocument->mFourViews == 0) return true;
  if (*y < kHeaderHeight) return false;
  *y -= kHeaderHeight;
  return true;
}

void CMorvexView::ExchangeOverlayList(CMorvexView* other) {
  if (mQView && other != nullptr && other->mQView) mQView->ExchangeOverlayList(other->mQView.get());
}

void CMorvexView::SetOverlayMode(int mode) {
  if (mQView) mQView->SetOverlayModeAndClear(mode);
}

int CMorvexView::GetOverlayMode() const { return mQView ? mQView->GetOverlayMode() : 0; }
