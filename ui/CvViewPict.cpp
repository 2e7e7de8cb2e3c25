/*
 * A control that shows a picture with marked points on it. mPicture holds the picture at full
 * size; FitPicture derives from it the rectangle mRect and the scaled bitmap mDisplay, and Draw
 * paints these and then the points. A change of picture or window size therefore shows only after
 * FitPicture and a repaint. Loading and pasting do both, Rotate only refits, and SetPicture and
 * SetPoints do neither.
 */
#include "ui/CvViewPict.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "anim/CvMFeature.h"
#include "core/CvDialog.h"
#include "core/CvDib.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvJpeg.h"
#include "platform/wx/CvWxChoosers.h"
#include "platform/wx/CvWxImage.h"
#include "platform/wx/CvWxStrings.h"

namespace {

constexpr int kStrPictureFilter = 236;
constexpr int kStrPictureTitle = 61963;
constexpr int kStrJpegUnreadable = 33769;

// Compares the last three characters in lower case, so PHOTO.JPG counts as jpg; no dot is looked
// for.
bool ReadsAsJpeg(const std::filesystem::path& path) {
  std::string s = path.string();
  if (s.size() < 3) return false;
  s = s.substr(s.size() - 3);
  // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s == "jpg" || s == "qzp";
}

bool StartsAsBmp(const std::filesystem::path& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  char magic[2] = {0, 0};
  const bool bmp = std::fread(magic, 1, 2, file) == 2 && magic[0] == 'B' && magic[1] == 'M';
  std::fclose(file);
  return bmp;
}

bool CopyImage(const CvImage& from, CvImage& to) {
  // The new buffer is obtained before the old one is freed, so when memory runs out `to` keeps its
  // picture.
  uint8_t* pixels = CvImageAllocPixels(from.mWidth, from.mHeight);
  if (pixels == nullptr) {
    CvOutOfMemory();
    return false;
  }
  std::memcpy(pixels, from.mPixels, from.ByteCount());
  to.FreePixels();
  to.mWidth = from.mWidth;
  to.mHeight = from.mHeight;
  to.mPixels = pixels;
  return true;
}

}  // namespace

CvViewPict::CvViewPict(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
  // The buffered paint context used in OnPaint requires this background style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CvViewPict::OnPaint, this);
  Bind(wxEVT_SIZE, &CvViewPict::OnSize, this);
  Bind(wxEVT_MOTION, &CvViewPict::OnMouseMove, this);
}

bool CvViewPict::LoadPicture(const std::filesystem::path& given) {
  std::filesystem::path path = given;
  if (path.empty()) {
    CvFileChoice choice;
    choice.mDefaultExt = "bmp";
    choice.mFilter = CvWxLoadString(kStrPictureFilter).utf8_string();
    choice.mTitle = CvWxLoadString(kStrPictureTitle).utf8_string();
    const std::vector<std::filesystem::path> chosen = CvWxChooseFiles(choice, this);
    // A cancelled choice leaves the control untouched.
    if (chosen.empty()) return false;
    path = chosen.front();
  }
  CvImage image;
  bool taken = false;
  if (ReadsAsJpeg(path)) {
    int w = 0;
    int h = 0;
    uint8_t* pixels = nullptr;
    if (LoadJpegToRgba(path, &w, &h, &pixels) != 0 && pixels != nullptr) {
      image.mWidth = w;
      image.mHeight = h;
      image.mPixels = pixels;
      taken = true;
    } else {
      CvDialog::StringBox(kStrJpegUnreadable);
    }
  } else if (StartsAsBmp(path)) {
    // Anything that is not a bitmap file is passed over without a message.
    CvDib dib(path);
    CvDC dc;
    if (dib.GetBits() != nullptr && CvDibToImage(&dc, &dib, image, 0, 0, nullptr) != 0 && image.HasPixels()) {
      taken = true;
    }
  }
  // Only a complete image replaces the old one; after a failed load the previous picture stays and
  // is fitted and painted again.
  if (taken) mPicture = std::move(image);
  FitPicture();
  Refresh();
  Update();
  return taken;
}

void CvViewPict::SetPicture(const CvImage& picture) {
  if (!picture.HasPixels()) return;
  CopyImage(picture, mPicture);
}

void CvViewPict::PastePicture(const CvImage& picture, bool atLeft) {
  if (!picture.HasPixels()) return;
  if (!mPicture.HasPixels()) {
    SetPicture(picture);
  } else {
    // Pasted at the top: image rows count from the bottom, so the pasted
    // picture's row y lands on row y + (height difference).
    const int x0 = atLeft ? 0 : (mPicture.mWidth - picture.mWidth) / 2;
    // A picture 30 rows high pasted into one of 100 gives y0 = 70 and fills rows 70 to 99, the
    // top. A taller one gives a negative y0 and loses its lowest rows; ty cannot pass the last
    // row, so only ty < 0 is tested.
    const int y0 = mPicture.mHeight - picture.mHeight;
    for (int y = 0; y < picture.mHeight; ++y) {
      const int ty = y0 + y;
      if (ty < 0) continue;
      for (int x = 0; x < picture.mWidth; ++x) {
        const int tx = x0 + x;
        // A wider picture is cut at the sides: at both when centred, at the right when pasted at
        // the left.
        if (tx < 0 || tx >= mPicture.mWidth) continue;
        std::memcpy(mPicture.mPixels + (static_cast<size_t>(ty) * mPicture.mWidth + tx) * 4,
                    picture.mPixels + (static_cast<size_t>(y) * picture.mWidth + x) * 4, 4);
      }
    }
  }
  FitPicture();
  Refresh();
}

void CvViewPict::Rotate(int n) {
  if (!mPicture.HasPixels()) return;
  CvImage turned;
  // The turn is made on a copy, so a failure leaves the shown picture as it was.
  if (!CopyImage(mPicture, turned)) return;
  CvImageRotateSteps(turned, n);
  if (CvFailed() || !turned.HasPixels()) return;
  mPicture = std::move(turned);
  FitPicture();
}

void CvViewPict::SetPoints(int count, int selected, const uint32_t* table) {
  // The limit itself is refused: the largest count taken is kMaxPoints - 1. Any other count leaves
  // mCount alone, while the selection is stored in every case. Without a table the points keep
  // their positions.
  if (count >= 0 && count < kMaxPoints) mCount = static_cast<unsigned>(count);
  mSelected = selected;
  if (table == nullptr) return;
  if (count >= kMaxPoints) {
    // More points than the control holds: the command fails, nothing is
    // copied past the table.
    CvSetAssertText(__FILE__, __LINE__);
    CvSetError(5);
    return;
  }
  for (unsigned i = 0; i < mCount; ++i) mPoints[i] = static_cast<int>(table[i]);
}

void CvViewPict::FitPicture() {
  if (!mPicture.HasPixels()) return;
  const wxSize client = GetClientSize();
  mRect = CvFitPictureRect(mPicture.mWidth, mPicture.mHeight, client.x, client.y);
  const int w = mRect.right - mRect.left;
  const int h = mRect.bottom - mRect.top;
  // A client area too small for the picture leaves no bitmap, and Draw then paints only the
  // background.
  if (w <= 0 || h <= 0) {
    mDisplay = wxBitmap();
    return;
  }
  // Scaling starts from the full-size picture each time, so repeated resizing does not add up
  // losses.
  wxImage image = CvWxImageFromCvImage(mPicture);
  image.Rescale(w, h, wxIMAGE_QUALITY_BOX_AVERAGE);
  mDisplay = wxBitmap(image);
}

wxPoint CvViewPict::PointPosition(int i) const {
  const int p = mPoints[i];
  const int pw = std::max(1, mPicture.mWidth);
  const int ph = std::max(1, mPicture.mHeight);
  // Scales from picture pixels to the fitted rectangle, multiplying before dividing to keep
  // precision: pixel 50 of 200 in a rectangle 300 wide lies 75 from its left edge. The minimum of
  // 1 above avoids a division by zero without a picture.
  return wxPoint(mRect.left + (mRect.right - mRect.left) * CvFeaturePixelX(p) / pw,
                 mRect.top + (mRect.bottom - mRect.top) * CvFeaturePixelY(p) / ph);
}

void CvViewPict::Draw(wxDC& dc) const {
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  if (!mDisplay.IsOk()) return;
  dc.DrawBitmap(mDisplay, mRect.left, mRect.top, false);
  dc.SetPen(*wxTRANSPARENT_PEN);
  for (unsigned i = 0; i < mCount; ++i) {
    const wxPoint at = PointPosition(static_cast<int>(i));
    const bool selected = static_cast<int>(i) == mSelected;
    // Half the side: the selected point is a red square of 6 pixels, the others are green ones of
    // 4.
    const int s = selected ? 3 : 2;
    dc.SetBrush(wxBrush(selected ? wxColour(255, 0, 0) : wxColour(0, 255, 0)));
    dc.DrawRectangle(at.x - s, at.y - s, 2 * s, 2 * s);
  }
}

// Uses the same Draw as painting, so the bitmap matches the window's client area, with at least
// one pixel each way.
wxBitmap CvViewPict::RenderShown() const {
  const wxSize client = GetClientSize();
  wxBitmap bitmap(std::max(1, client.x), std::max(1, client.y), 24);
  wxMemoryDC dc(bitmap);
  Draw(dc);
  dc.SelectObject(wxNullBitmap);
  return bitmap;
}

void CvViewPict::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  Draw(dc);
}

void CvViewPict::OnSize(wxSizeEvent& event) {
  FitPicture();
  Refresh();
  // Skip lets the default size handling run as well.
  event.Skip();
}

void CvViewPict::OnMouseMove(wxMouseEvent& event) {
  SetCursor(wxCursor(wxCURSOR_ARROW));
  event.Skip();
}
