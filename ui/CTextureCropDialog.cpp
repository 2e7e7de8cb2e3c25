/*
 * Shows the clipboard material's texture in a resizable dialog and lets the user drag the corners
 * of a crop rectangle over it. SetImage copies the texture into a top-down display bitmap, Compose
 * draws that bitmap and the outline into mCanvas, and OnPaint puts the canvas on the screen. A
 * drag changes mDrawn, and LeftUp turns it into texture coordinates in gTextureCrop. That global,
 * with gTextureFrame, gTextureDialogPos and gLastPaneImage, outlives the dialog, so a later run
 * can pick up the crop, size and place.
 */
#include "ui/CTextureCropDialog.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/settings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvOSUtils.h"
#include "platform/wx/CvWxCursors.h"
#include "platform/wx/CvWxImage.h"
#include "ui/CvDialogBridgeUi.h"

namespace {

constexpr int kCropPaneId = 1370;

const CDlgItem kClipItems[] = {
    {1, kDlgDefButton, "OK", 156, 241, 50, 14, 0},
    {kCropPaneId, kDlgCustom, nullptr, 8, 7, 339, 222, 0},
};
const CDlgTemplate kClipTable{500, "位圖局部截剪貼圖", 362, 262, kClipItems, static_cast<int>(std::size(kClipItems))};

CvColorRef ButtonFace() {
  const wxColour c = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  return CvRgb(c.Red(), c.Green(), c.Blue());
}

// Here y counts down from the top, while rows are stored bottom first: with a height of 100, y 0
// is row 99. There is no range test, so callers check the coordinates themselves.
uint8_t* PixelAt(CvImage& image, int x, int y) {
  return image.mPixels + (static_cast<size_t>(image.mHeight - 1 - y) * image.mWidth + x) * 4;
}

bool Inside(const CvImage& image, int x, int y) { return x >= 0 && y >= 0 && x < image.mWidth && y < image.mHeight; }

void Put(CvImage& image, int x, int y, CvColorRef c) {
  if (!Inside(image, x, y)) return;
  uint8_t* p = PixelAt(image, x, y);
  p[0] = static_cast<uint8_t>(CvRedOf(c));
  p[1] = static_cast<uint8_t>(CvGreenOf(c));
  p[2] = static_cast<uint8_t>(CvBlueOf(c));
  p[3] = 255;
}

void Invert(CvImage& image, int x, int y) {
  if (!Inside(image, x, y)) return;
  uint8_t* p = PixelAt(image, x, y);
  p[0] = static_cast<uint8_t>(~p[0]);
  p[1] = static_cast<uint8_t>(~p[1]);
  p[2] = static_cast<uint8_t>(~p[2]);
}

void FillRect(CvImage& image, int l, int t, int r, int b, CvColorRef c) {
  l = std::max(l, 0);
  t = std::max(t, 0);
  r = std::min(r, image.mWidth);
  b = std::min(b, image.mHeight);
  for (int y = t; y < b; ++y) {
    for (int x = l; x < r; ++x) Put(image, x, y, c);
  }
}

// Every pixel of the closed outline from (l, t) to (r, b) once.
template <class F>
void ForOutline(const CvPaneRect& rc, F&& f) {
  const int l = std::min(rc.left, rc.right), r = std::max(rc.left, rc.right);
  const int t = std::min(rc.top, rc.bottom), b = std::max(rc.top, rc.bottom);
  // The rows include the corners, the columns run from t + 1 to b - 1, and the two tests drop the
  // second side of a rectangle one pixel wide or high. InvertOutline depends on this, since a
  // pixel inverted twice has its old colour again.
  for (int x = l; x <= r; ++x) {
    f(x, t);
    if (b != t) f(x, b);
  }
  for (int y = t + 1; y < b; ++y) {
    f(l, y);
    if (r != l) f(r, y);
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

const CvImage* CvCurrentTexture() {
  // The result points into the clipboard's material and is not the caller's to free.
  CvMClipboard& clip = CvMClipboard::Get();
  if (!clip.HasMaterialTexture()) return nullptr;
  return &clip.mMaterial->mTexture;
}

// The size is the texture doubled until one side reaches 256, plus 2: 64 x 32 becomes 256 x 128
// and a frame of 258 x 130. Left stays 0, which tells CvPlaceTextureDialog to leave the position
// alone. The tests for zero end the loop for an empty texture, whose sides would stay 0 however
// often doubled.
void CvMeasureTextureFrame(wxWindow* window, const CvImage& texture) {
  const wxSize client = window->GetClientSize();
  gTextureFrame = CvPaneRect{0, 0, client.x, client.y};
  int w = texture.mWidth;
  int h = texture.mHeight;
  while (w > 0 && h > 0 && w < 256 && h < 256) {
    w *= 2;
    h *= 2;
  }
  gTextureFrame.right = gTextureFrame.left + w + 2;
  gTextureFrame.bottom = gTextureFrame.top + h + 2;
}

void CvStoreTextureFrame(wxWindow* pane) {
  const wxRect r = pane->GetScreenRect();
  gTextureFrame = CvPaneRect{r.x, r.y, r.x + r.width, r.y + r.height};
}

// The extras are the room the dialog needs around the pane. gTextureDialogPos holds y before x. A
// window that would run off the right or bottom edge is pulled back: on a screen 1920 wide, an
// outer width of 300 with the frame at 1700 gives x 1620.
void CvPlaceTextureDialog(wxWindow* dialog, int extraW, int extraH) {
  const CvPaneRect& f = gTextureFrame;
  const wxSize client(f.right - f.left + extraW, f.bottom - f.top + extraH);
  dialog->SetClientSize(client);
  if (f.left == 0) return;  // a frame just measured: the size only
  const wxSize outer = dialog->GetSize();
  const wxSize screen = wxGetDisplaySize();
  int x = gTextureDialogPos[1];
  int y = gTextureDialogPos[0];
  if (f.left + outer.x > screen.x) x = screen.x - outer.x;
  if (f.top + outer.y > screen.y) y = screen.y - outer.y;
  dialog->Move(x, y);
}

void CvRememberTextureDialogPos(wxWindow* dialog) {
  const wxPoint p = dialog->GetPosition();
  gTextureDialogPos[0] = static_cast<short>(p.y);
  gTextureDialogPos[1] = static_cast<short>(p.x);
}

// ---------------------------------------------------------------------------
// The pane

CTextureClipPane::CTextureClipPane(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE) {
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CTextureClipPane::OnPaint, this);
  Bind(wxEVT_SIZE, &CTextureClipPane::OnSizeEvent, this);
  Bind(wxEVT_LEFT_DOWN, &CTextureClipPane::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &CTextureClipPane::OnMouse, this);
  Bind(wxEVT_RIGHT_DOWN, &CTextureClipPane::OnMouse, this);
  Bind(wxEVT_RIGHT_UP, &CTextureClipPane::OnMouse, this);
  Bind(wxEVT_MOTION, &CTextureClipPane::OnMouse, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CTextureClipPane::OnCaptureLost, this);
}

// A window must not be destroyed while it holds the mouse capture.
CTextureClipPane::~CTextureClipPane() {
  if (HasCapture()) ReleaseMouse();
}

void CTextureClipPane::SetImage(const CvImage* texture) {
  mBitmap.clear();
  mBitmapWidth = mBitmapHeight = 0;
  const CvImage* current = CvCurrentTexture();
  // The address is compared before texture is read, so a pointer that is no longer the current
  // texture is not followed.
  if (texture != nullptr && current == texture && texture->mWidth > 0 && texture->mHeight > 0) {
    int w = texture->mWidth;
    int h = texture->mHeight;
    const wxSize client = GetClientSize();
    // A texture under half the client size in either direction is doubled until one side reaches
    // 256: 64 x 64 in a 300 x 300 pane becomes 256 x 256.
    if (2 * w < client.x || 2 * h < client.y) {
      while (w < 256 && h < 256) {
        w *= 2;
        h *= 2;
      }
    }
    try {
      mBitmap.resize(static_cast<size_t>(w) * h * 4);
      // Each display pixel takes the texture pixel it covers (the texture's
      // row 0 is its bottom row).
      for (int y = 0; y < h; ++y) {
        // For a texture 64 high shown at 256, y 0 takes row 63 and y 255 takes row 0. The 64-bit
        // product avoids an int overflow.
        const int ty = texture->mHeight - 1 - static_cast<int>(static_cast<int64_t>(y) * texture->mHeight / h);
        const uint8_t* row = texture->mPixels + static_cast<size_t>(ty) * texture->mWidth * 4;
        uint8_t* out = mBitmap.data() + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
          const int tx = static_cast<int>(static_cast<int64_t>(x) * texture->mWidth / w);
          std::copy_n(row + tx * 4, 4, out + x * 4);
        }
      }
      // Set after the copy, so a failed allocation leaves both at 0, which the test at the end
      // looks for.
      mBitmapWidth = w;
      mBitmapHeight = h;
    } catch (const std::bad_alloc&) {
      mBitmap.clear();
    }
  }
  mSourceX = mSourceY = 0;
  mSourceW = mBitmapWidth;
  mSourceH = mBitmapHeight;
  if (mBitmapWidth == 0 && !CvPending()) CvOutOfMemory();
}

// Leaves a margin of 8 pixels on each side. A client side under 17 pixels gives a width or height
// of 0 or less, so code using the rectangle has to allow for that.
wxRect CTextureClipPane::GetImageRect() const {
  const wxSize c = GetClientSize();
  return wxRect(8, 8, c.x - 16, c.y - 16);
}

// v runs upward and y downward, so u 0, v 1 is the top left corner. In a pane 300 wide the image
// is 284 wide and u 0.5 lands on x 150; fractions are cut off.
void CTextureClipPane::PointFromUVi(double u, double v, int* x, int* y) const {
  const wxRect r = GetImageRect();
  *x = static_cast<int>(r.x + u * r.width);
  *y = static_cast<int>(r.y + (1.0 - v) * r.height);
}

void CTextureClipPane::UVFromPoint(int x, int y, double* u, double* v) const {
  const wxRect r = GetImageRect();
  *u = r.width != 0 ? static_cast<double>(x - r.x) / r.width : 0.0;
  *v = r.height != 0 ? 1.0 - static_cast<double>(y - r.y) / r.height : 0.0;
}

// Slots 0 and 3 of gTextureCrop are the left and right u, 4 and 1 the top and bottom v. LeftUp
// writes the same slots.
CvPaneRect CTextureClipPane::GetCropRect() const {
  CvPaneRect r;
  PointFromUVi(gTextureCrop[0], gTextureCrop[4], &r.left, &r.top);
  PointFromUVi(gTextureCrop[3], gTextureCrop[1], &r.right, &r.bottom);
  return r;
}

// Corners are numbered clockwise from the top left, with 0 for none. The distance is the sum of
// both offsets: 3 and 2 hit, 3 and 3 miss. Where corners lie close together the lower number wins.
int CTextureClipPane::HitTestCorner(int x, int y) const {
  const CvPaneRect r = GetCropRect();
  const auto near = [x, y](int cx, int cy) { return std::abs(x - cx) + std::abs(y - cy) < 6; };
  if (near(r.left, r.top)) return 1;
  if (near(r.right, r.top)) return 2;
  if (near(r.right, r.bottom)) return 3;
  if (near(r.left, r.bottom)) return 4;
  return 0;
}

void CTextureClipPane::SetPaneCursor(int id) { SetCursor(CvWxLoadCursor(id)); }

void CTextureClipPane::UpdateCursor(int x, int y) { SetPaneCursor(HitTestCorner(x, y) != 0 ? 247 : 0); }

void CTextureClipPane::StartCapture() {
  if (!HasCapture()) CaptureMouse();
}

void CTextureClipPane::EndCapture() {
  if (HasCapture()) ReleaseMouse();
}

void CTextureClipPane::LeftDown(int x, int y) {
  UpdateCursor(x, y);
  mDragCorner = HitTestCorner(x, y);
  if (mDragCorner != 0) {
    mLast[0] = mLast[1] = -1;
    const CvPaneRect r = GetCropRect();
    // The anchor is the corner opposite the one held: dragging corner 1 keeps right and bottom
    // still.
    mAnchor[0] = (mDragCorner == 1 || mDragCorner == 4) ? r.right : r.left;
    mAnchor[1] = (mDragCorner == 1 || mDragCorner == 2) ? r.bottom : r.top;
    mDrawn = r;
    Repaint();
  }
  mButtonDown = true;
  mPress[0] = x;
  mPress[1] = y;
  StartCapture();
}

void CTextureClipPane::MouseMove(int x, int y) {
  UpdateCursor(x, y);
  if (!mButtonDown || mDragCorner == 0) return;
  const wxRect r = GetImageRect();
  // The far edges are included, so a drag can reach u 1 and v 0 exactly but cannot leave the
  // image.
  x = std::clamp(x, r.x, r.x + r.width);
  y = std::clamp(y, r.y, r.y + r.height);
  if (x == mLast[0] && y == mLast[1]) return;
  mLast[0] = x;
  mLast[1] = y;
  DrawDragRect(x, y);
}

void CTextureClipPane::DrawDragRect(int x, int y) {
  // Taking min and max lets the pointer cross the anchor without turning the rectangle inside out.
  mDrawn = CvPaneRect{std::min(mAnchor[0], x), std::min(mAnchor[1], y), std::max(mAnchor[0], x),
                       std::max(mAnchor[1], y)};
  Repaint();
}

void CTextureClipPane::LeftUp(int x, int y) {
  mButtonDown = false;
  // A press and release on the same point leaves the crop alone, since a trip through whole pixels
  // would round it. Otherwise the last rectangle drawn is stored, not the release point, so the
  // clamping in MouseMove holds here too.
  if (mDragCorner != 0 && (x != mPress[0] || y != mPress[1])) {
    double u = 0.0, v = 0.0;
    UVFromPoint(mDrawn.left, mDrawn.top, &u, &v);
    gTextureCrop[0] = u;
    gTextureCrop[4] = v;
    UVFromPoint(mDrawn.right, mDrawn.bottom, &u, &v);
    gTextureCrop[3] = u;
    gTextureCrop[1] = v;
  }
  EndCapture();
  mDragCorner = 0;
  Repaint();
}

// ---- Drawing

void CTextureClipPane::PaintBase(const std::vector<uint8_t>& bitmap) {
  const wxSize c = GetClientSize();
  if (c.x <= 0 || c.y <= 0) return;
  // The buffer is kept while the size is unchanged; the null test makes the next paint try again
  // after a failed allocation.
  if (mCanvas.mWidth != c.x || mCanvas.mHeight != c.y || mCanvas.mPixels == nullptr) {
    mCanvas.FreePixels();
    mCanvas.mWidth = c.x;
    mCanvas.mHeight = c.y;
    mCanvas.mPixels = CvImageAllocPixels(c.x, c.y);
    if (mCanvas.mPixels == nullptr) return;
  }
  const wxRect r = GetImageRect();
  const CvColorRef face = ButtonFace();
  FillRect(mCanvas, 0, 0, c.x, r.y, face);
  FillRect(mCanvas, 0, r.y + r.height, c.x, c.y, face);
  FillRect(mCanvas, 0, r.y, r.x, r.y + r.height, face);
  FillRect(mCanvas, r.x + r.width, r.y, c.x, r.y + r.height, face);
  // The shown part of the bitmap over the image rectangle, each pixel
  // taking the bitmap pixel it covers.
  if (r.width > 0 && r.height > 0 && mSourceW > 0 && mSourceH > 0) {
    for (int y = 0; y < r.height; ++y) {
      const int py = r.y + y;
      if (py < 0 || py >= c.y) continue;
      const int by = mSourceY + static_cast<int>(static_cast<int64_t>(y) * mSourceH / r.height);
      for (int x = 0; x < r.width; ++x) {
        const int px = r.x + x;
        if (px < 0 || px >= c.x) continue;
        const int bx = mSourceX + static_cast<int>(static_cast<int64_t>(x) * mSourceW / r.width);
        uint8_t* out = PixelAt(mCanvas, px, py);
        if (bx < 0 || by < 0 || bx >= mBitmapWidth || by >= mBitmapHeight) {
          out[0] = out[1] = out[2] = 0;
        } else {
          const uint8_t* in = bitmap.data() + (static_cast<size_t>(by) * mBitmapWidth + bx) * 4;
          out[0] = in[0];
          out[1] = in[1];
          out[2] = in[2];
        }
        out[3] = 255;
      }
    }
  }
  Outline(CvPaneRect{1, 1, c.x - 2, c.y - 2}, CvRgb(0, 0, 0));
}

void CTextureClipPane::InvertOutline(const CvPaneRect& r) {
  ForOutline(r, [this](int x, int y) { Invert(mCanvas, x, y); });
}

void CTextureClipPane::Outline(const CvPaneRect& r, CvColorRef colour) {
  ForOutline(r, [this, colour](int x, int y) { Put(mCanvas, x, y, colour); });
}

// PaintBase redraws the whole canvas first, so no earlier outline has to be inverted back. During
// a drag the outline follows mDrawn and the handles are left out; otherwise mDrawn is reset from
// gTextureCrop and each corner gets a 7 x 7 frame.
void CTextureClipPane::Compose() {
  if (!HasDisplayBitmap()) return;
  PaintBase(mBitmap);
  if (mCanvas.mPixels == nullptr) return;
  if (mButtonDown && mDragCorner != 0) {
    InvertOutline(mDrawn);
  } else {
    mDrawn = GetCropRect();
    InvertOutline(mDrawn);
    const CvColorRef handle = CvGetDisplayColor(1);
    const int corners[4][2] = {{mDrawn.left, mDrawn.top},
                               {mDrawn.right, mDrawn.top},
                               {mDrawn.right, mDrawn.bottom},
                               {mDrawn.left, mDrawn.bottom}};
    for (const auto& p : corners) Outline(CvPaneRect{p[0] - 3, p[1] - 3, p[0] + 3, p[1] + 3}, handle);
  }
}

// mComposed tells the next OnPaint that the canvas is up to date, which saves composing twice.
void CTextureClipPane::Repaint() {
  Compose();
  mComposed = true;
  Refresh(false);
}

void CTextureClipPane::OnPaint(wxPaintEvent&) {
  // The wxPaintDC has to be made even when nothing is drawn, or the area can stay invalid and be
  // painted again and again.
  wxPaintDC dc(this);
  if (!HasDisplayBitmap()) return;
  // A paint the pane did not ask for draws everything afresh.
  const wxSize c = GetClientSize();
  if (!mComposed || mCanvas.mWidth != c.x || mCanvas.mHeight != c.y) Compose();
  mComposed = false;
  if (mCanvas.mPixels == nullptr) return;
  const wxBitmap frame = CvWxBitmapFromCvImage(mCanvas);
  if (frame.IsOk()) dc.DrawBitmap(frame, 0, 0);
}

void CTextureClipPane::OnSizeEvent(wxSizeEvent& event) {
  Refresh(false);
  event.Skip();
}

void CTextureClipPane::OnMouse(wxMouseEvent& event) {
  const int x = event.GetX();
  const int y = event.GetY();
  if (event.GetEventType() == wxEVT_LEFT_DOWN) {
    LeftDown(x, y);
  } else if (event.GetEventType() == wxEVT_LEFT_UP) {
    if (mButtonDown) LeftUp(x, y);
  } else if (event.GetEventType() == wxEVT_MOTION) {
    MouseMove(x, y);
  } else {
    event.Skip();
  }
}

// The capture is already gone here, so it must not be released again. The drag is dropped and
// gTextureCrop keeps its values.
void CTextureClipPane::OnCaptureLost(wxMouseCaptureLostEvent&) {
  mButtonDown = false;
  mDragCorner = 0;
  Refresh(false);
}

// ---------------------------------------------------------------------------
// The dialog

CBitmapClipDialog::CBitmapClipDialog(wxWindow* parent, const CvImage* texture)
    : CTableDialog(parent, kClipTable), mTexture(texture) {
  SetWindowStyleFlag(GetWindowStyleFlag() | wxRESIZE_BORDER);
}

wxWindow* CBitmapClipDialog::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  mPane = new CTextureClipPane(host, item.id, rect.GetPosition(), rect.GetSize());
  return mPane;
}

// The order matters. The frame is measured anew unless the pixels are those shown last, the dialog
// is sized from it, PlaceControls gives the pane its size, and SetImage comes last because it
// reads that size to choose the enlargement.
void CBitmapClipDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  if (mTexture == nullptr || mPane == nullptr) return;
  if (gLastPaneImage == nullptr || gLastPaneImage != mTexture->mPixels) CvMeasureTextureFrame(this, *mTexture);
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    const wxSize c = GetClientSize();
    PlaceControls(c.x, c.y);
    event.Skip();
  });
  // The pane comes back at exactly the size it was left at.
  CvPlaceTextureDialog(this, 11, 41);
  const wxSize c = GetClientSize();
  PlaceControls(c.x, c.y);
  mPane->SetImage(mTexture);
}

// The 11 and 41 match the extras given to CvPlaceTextureDialog: a frame of 258 x 130 makes a
// client area of 269 x 171 and a pane of 258 x 130 again. Change them together.
void CBitmapClipDialog::PlaceControls(int cx, int cy) {
  if (cx <= 0 || cy <= 0 || mPane == nullptr) return;
  mPane->SetSize(6, 6, cx - 11, cy - 41);
  if (wxWindow* ok = FindItem(kIdOk)) ok->SetSize(cx / 2 - 30, cy - 28, 60, 22);
  mPane->Refresh(false);
}

// Needs the windows to exist still, so CvRunBitmapClipDialog calls it before the dialog's block
// ends. From then on gTextureFrame is in screen coordinates.
void CBitmapClipDialog::RememberGeometry() {
  if (mPane != nullptr) CvStoreTextureFrame(mPane);
  CvRememberTextureDialogPos(this);
}

int CvRunBitmapClipDialog(CvDialogData& data, wxWindow* parent) {
  const CvImage* texture = CvCurrentTexture();
  if (texture == nullptr) return kIdCancel;
  int result = kIdCancel;
  {
    CBitmapClipDialog dialog(parent, texture);
    CvNotifyBridgeDialog(&dialog);
    result = dialog.DoModal();
    dialog.RememberGeometry();
  }
  gLastPaneImage = texture->mPixels;
  // The crop goes out whatever the result, as LeftUp has already written each finished drag to
  // gTextureCrop.
  data.Set("uMin", gTextureCrop[0]);
  data.Set("vMin", gTextureCrop[1]);
  data.Set("uMax", gTextureCrop[3]);
  data.Set("vMax", gTextureCrop[4]);
  return result;
}
