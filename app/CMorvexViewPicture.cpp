// The view's picture output: the clipboard copy, the BMP, GIF and JPEG
// exports at a size the user chooses and the 70 x 70 thumbnails. Every
// picture is rendered off-screen in tiles (so it may be larger than the
// window, which keeps its size), gets the overlay pass without the pane
// header, and is written straight from memory through a temporary file
// beside the target: no intermediate picture file is made.
#include "app/CMorvexViewPicture.h"

#include <wx/clipbrd.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

#include "app/CAppState.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "app/CMorvexViewFile.h"
#include "app/CStringIds.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvJpeg.h"
#include "core/CvPrefs.h"
#include "formats/CvGifEncoder.h"
#include "formats/CvQFileTex.h"
#include "platform/wx/CvWxChoosers.h"
#include "platform/wx/CvWxImage.h"
#include "scene/CvMDocObj.h"
#include "ui/CFileDialogs.h"
#include "ui/CvDialogBridgeUi.h"
#include "view/CvOverlayRaster.h"
#include "view/CvQView.h"

namespace fs = std::filesystem;

namespace {

constexpr int kStrGifFilter = 194;
constexpr int kStrGifTitle = 195;
constexpr int kJpegDensity = 72;

// A box while the view draws nothing (its paint would show a half-made
// picture).
void BoxWhileDrawingDisabled(CMorvexView& view, const std::string& text, CvBoxIcon icon) {
  view.mDrawingDisabled = 1;
  CvDialog::TextBox(text, icon);
  view.mDrawingDisabled = 0;
}

// Fills the save chooser's settings for one picture kind. A null document gives an empty title to
// build the default name from, and a test folder in the preferences, when set, becomes the
// starting folder.
CvFileChoice PictureChoice(CMorvexDoc* doc, int filter, const char* ext, int title) {
  CvFileChoice choice;
  choice.mSave = true;
  choice.mOverwritePrompt = true;
  choice.mMustExist = false;
  choice.mFilter = CvLoadAppString(filter);
  choice.mDefaultExt = ext;
  choice.mTitle = CvLoadAppString(title);
  choice.mFileName = CmdDefaultExportName(doc != nullptr ? doc->GetTitle() : std::string(), ext);
  if (gGlobals.mPrefs != nullptr && !gGlobals.mPrefs->mTestFolder.empty())
    choice.mFolder = gGlobals.mPrefs->mTestFolder;
  return choice;
}

// Every pixel opaque (the GIF writer keeps one index for transparency).
void MakeOpaque(CvImage& image) {
  // The cast makes the product a size_t, so a large picture does not overflow int. Pixels take
  // four bytes, with alpha in the fourth.
  const size_t n = static_cast<size_t>(image.mWidth) * image.mHeight;
  for (size_t i = 0; i < n; ++i) image.mPixels[i * 4 + 3] = 255;
}

}  // namespace

// ---------------------------------------------------------------------------
// Hooks

std::function<bool(int& width, int& height, int& quality)>& CvJpegSettingsDialog() {
  // The hook is a static returned by reference, so assigning to the result replaces the dialog for
  // later callers.
  static std::function<bool(int&, int&, int&)> hook = [](int& width, int& height, int& quality) {
    CJpegDialog dialog(CvDialogParent());
    dialog.mWidthText = std::to_string(width);
    dialog.mHeightText = std::to_string(height);
    dialog.mQuality = quality;
    CvNotifyBridgeDialog(&dialog);
    // Leaving here before the assignments below keeps the caller's width, height and quality
    // unchanged on cancel.
    if (dialog.DoModal() != kIdOk) return false;
    width = dialog.Width();
    height = dialog.Height();
    quality = dialog.mQuality;
    return true;
  };
  return hook;
}

std::function<bool(const CvImage&)>& CvClipboardPictureSink() {
  static std::function<bool(const CvImage&)> sink = [](const CvImage& picture) {
    wxImage image = CvWxImageFromCvImage(picture);
    if (!image.IsOk()) return false;
    // The desktop takes the picture as PNG, which the toolkit writes only
    // through its PNG handler.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    if (!wxTheClipboard->Open()) return false;
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(image)));
    wxTheClipboard->Close();
    // Updates the cached answer at once instead of waiting for the asynchronous query, and
    // advances the event serial, so the Paste rule sees the bitmap on its next pass.
    CmdClipboard::SetHasBitmap(true);
    return true;
  };
  return sink;
}

bool CvPackJpegRows(const CvImage& picture, std::vector<uint8_t>& rows, size_t& stride) {
  if (!picture.HasPixels() || picture.mWidth <= 0 || picture.mHeight <= 0) return false;
  // Rounds the row's bytes up to a multiple of 4: a width of 5 gives 15 bytes and a stride of 16,
  // while a width of 4 gives 12 and stays 12.
  stride = (static_cast<size_t>(picture.mWidth) * 3 + 3) & ~static_cast<size_t>(3);
  // The zero fill also sets the padding bytes, which the copy loop never writes.
  rows.assign(stride * picture.mHeight, 0);
  // The picture's last row is the top of the file.
  for (int y = 0; y < picture.mHeight; ++y) {
    // Flips the rows: with a height of 3, output row 0 reads source row 2 and output row 2 reads
    // source row 0. Source rows have no padding.
    const uint8_t* src = picture.mPixels + static_cast<size_t>(picture.mHeight - 1 - y) * picture.mWidth * 4;
    uint8_t* dst = rows.data() + static_cast<size_t>(y) * stride;
    for (int x = 0; x < picture.mWidth; ++x, src += 4, dst += 3) {
      // The source steps by 4 and the target by 3, which drops the alpha byte.
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  return true;
}

// The picture is not const because the GIF branch overwrites its alpha. Only the JPEG branch uses
// the quality.
int CvWriteViewPicture(const fs::path& path, CvImage& picture, CvPictureKind kind, int quality) {
  switch (kind) {
    case CvPictureKind::kBmp: {
      std::vector<uint8_t> bytes;
      CvEncodeBmp24(picture, bytes);
      if (bytes.empty()) return ENOMEM;
      return CvWriteFileReplacing(path, bytes.data(), bytes.size());
    }
    case CvPictureKind::kGif: {
      MakeOpaque(picture);
      const int code = SaveImageAsGif(picture, path);
      // The caller learns of a failure from the return code alone, so no error may stay pending to
      // disturb a later check.
      CvClearError();
      return code == 0 ? 0 : EIO;
    }
    case CvPictureKind::kJpeg: {
      std::vector<uint8_t> rows;
      size_t stride = 0;
      if (!CvPackJpegRows(picture, rows, stride)) return ENOMEM;
      return SaveJpegFromDib(path, picture.mWidth, picture.mHeight, rows.data(), stride, quality, kJpegDensity)
                 ? 0
                 : EIO;
    }
  }
  // Reached only by a value outside the enumeration.
  return EINVAL;
}

// ---------------------------------------------------------------------------
// Rendering

wxSize CMorvexView::PictureSize() const {
  // The header strip is not part of the picture. Both sides are kept at 1 or more, so a client
  // height of 20 under a header of 24 gives 1 rather than -4.
  const wxSize client = GetClientSize();
  return wxSize(std::max(client.x, 1), std::max(client.y - HeaderOffset(), 1));
}

// Renders tiles at the wanted size, copies them with the overlays into out, then puts the window's
// viewport back and redraws it. The restoring steps also run after a failed rendering; only the
// early returns, which come before any state changes, skip them.
bool CMorvexView::RenderPicture(int width, int height, bool thinLines, CvImage& out) {
  if (!mQView || mDocument == nullptr || mDocument->GetDocObj() == nullptr) return false;
  CvViewScene* scene = mDocument->GetDocObj()->GetViewScene();
  if (scene == nullptr || width <= 0 || height <= 0) return false;
  mDragging = 1;
  // Clears the hover state so that it does not show in the picture.
  mQView->SetHovered(false);
  const CvRect rect{0, 0, width, height};
  bool ok = false;
  if (BeginGL()) {
    RenderTiles(scene, rect, thinLines, [](CvQView& view) { return !CvPending() && view.GetTileBitmap() != nullptr; });
    // GL is released here because TakeTiledPicture brackets its own overlay drawing with BeginGL
    // and EndGL.
    EndGL();
    const CvImage* tiles = mQView->GetTileBitmap();
    if (!CvPending() && tiles != nullptr && tiles->HasPixels()) {
      ok = TakeTiledPicture(scene, *tiles, gAppState.mDisplayOption == 1, out);
    }
  }
  // The window's own target and viewport come back with the next frame.
  if (BeginGL()) {
    const wxSize size = PictureSize();
    mQView->UpdateViewport(CvRect{0, 0, size.x, size.y}, true);
    EndGL();
  }
  mDragging = 0;
  // The stored frame no longer matches the render target, so it is dropped and the projection
  // marked dirty before Render draws the window anew.
  mHasFrame = false;
  mStoredFrame = CvStoredFrame{};
  mProjectionDirty = 1;
  Render();
  return ok;
}

// ---------------------------------------------------------------------------
// Commands

bool CMorvexView::CopyImageToClipboard() {
  // The copy has the size of the pane without its header.
  const wxSize size = PictureSize();
  CvImage picture;
  wxBusyCursor wait;
  if (!RenderPicture(size.x, size.y, false, picture)) {
    // Read before CvClearError wipes it. A box appears only for a pending error; a view without a
    // scene, for example, just returns false.
    const bool hard = CvPending();
    CvClearError();
    if (hard) BoxWhileDrawingDisabled(*this, CvLoadAppString(kStrNoExportMemory), kCvIconNone);
    return false;
  }
  // An empty std::function throws when called, so a cleared sink counts as a failed copy.
  return CvClipboardPictureSink() && CvClipboardPictureSink()(picture);
}

// With a thumbnail pointer no window asks for a file or size, and the picture is moved into it.
// With null the user chooses the path and then the size, and cancelling either returns false
// before anything is rendered or written.
bool CMorvexView::ExportViewImage(CvImage* thumbnail, bool gif, bool thinLines) {
  if (mDocument == nullptr) return false;
  wxSize size = PictureSize();
  // The pane's size is the starting value offered by the size question.
  int w = size.x;
  int h = size.y;
  fs::path path;
  if (thumbnail == nullptr) {
    const CvFileChoice choice = gif ? PictureChoice(mDocument, kStrGifFilter, "gif", kStrGifTitle)
                                    : PictureChoice(mDocument, kStrBmpFilter, "bmp", kStrExportPictureTitle);
    path = CmdFileChooser()(choice);
    if (path.empty()) return false;
  }
  wxBusyCursor wait;
  if (thumbnail != nullptr) {
    w = h = kThumbnailSize;
  } else if (!CvDialog::AskOutputSize(&w, &h)) {
    return false;
  }
  CvImage picture;
  if (!RenderPicture(w, h, thinLines, picture)) {
    // A hard error or no memory for the picture; nothing is written.
    CvClearError();
    BoxWhileDrawingDisabled(*this, CvLoadAppString(kStrNoExportMemory), kCvIconNone);
    return false;
  }
  if (thumbnail != nullptr) {
    *thumbnail = std::move(picture);
    return true;
  }
  // The quality of 0 is a filler, since neither BMP nor GIF reads it.
  if (CvWriteViewPicture(path, picture, gif ? CvPictureKind::kGif : CvPictureKind::kBmp, 0) != 0) {
    CvDialog::ErrorBox(kMsgSaveFailed);
    return false;
  }
  return true;
}

// Starts from the quality in the preferences if it is above 0, otherwise from 98, and never writes
// the user's choice back to them.
void CMorvexView::OnExportJpeg() {
  if (mDocument == nullptr) return;
  const wxSize size = PictureSize();
  int w = size.x;
  int h = size.y;
  // The quality chosen is for this export only.
  int quality = gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mJQuality > 0 ? gGlobals.mPrefs->mJQuality : 98;
  // Here the settings come before the file chooser, the reverse of ExportViewImage. Cancelling
  // either one ends the export before rendering.
  if (!CvJpegSettingsDialog() || !CvJpegSettingsDialog()(w, h, quality)) return;
  const fs::path path = CmdFileChooser()(PictureChoice(mDocument, kStrJpegFilter, "jpg", kStrExportPictureTitle));
  if (path.empty()) return;
  wxBusyCursor wait;
  CvImage picture;
  if (!RenderPicture(w, h, false, picture)) {
    // The error is cleared before the box opens, so the fixed text is the only report of it.
    CvClearError();
    BoxWhileDrawingDisabled(*this, "Memory Error 1", kCvIconError);
    return;
  }
  if (CvWriteViewPicture(path, picture, CvPictureKind::kJpeg, quality) != 0) CvDialog::ErrorBox(kMsgSaveFailed);
}
