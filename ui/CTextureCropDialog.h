// Dialog 500: the current texture with a rectangle over it whose corners
// the user drags to choose a part of the image; and the image pane it is
// built on, which the texture-position pane extends.
//
// The pane composes every frame in software: the margins, the display
// bitmap stretched over the image rectangle, the black frame, then the
// inverted outline of the crop (or dragged) rectangle and the corner
// handles. Texture coordinates run from u 0 at the image's left edge to 1
// at its right edge and from v 0 at its bottom edge to 1 at its top edge.
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvImage.h"
#include "platform/wx/CTableDialog.h"

// ---- Geometry shared by the texture dialogs (kept for the whole run) ---
struct CvPaneRect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
// The frame the texture dialogs size their windows from.
inline CvPaneRect gTextureFrame;
// Screen position (top, left) of the texture dialog closed last.
inline short gTextureDialogPos[2] = {0, 0};
// The pixels of the texture shown last (compared by identity only).
inline const void* gLastPaneImage = nullptr;
// The crop rectangle: u min, v min, 0, u max, v max, 0. A rectangle never
// chosen is the whole image, so that OK without a drag takes all of it.
inline double gTextureCrop[6] = {0.0, 0.0, 0.0, 1.0, 1.0, 0.0};

// gTextureFrame = the window's client rectangle with its right and bottom
// set from the texture's size (doubled together while both sides are
// below 256) plus 2.
void CvMeasureTextureFrame(wxWindow* window, const CvImage& texture);
// gTextureFrame = the pane's rectangle on the screen.
void CvStoreTextureFrame(wxWindow* pane);
// The current texture: the clipboard material's texture while textures
// are drawn and it has pixels; null otherwise.
const CvImage* CvCurrentTexture();

// ---- The image pane -----------------------------------------------------
class CTextureClipPane : public wxWindow {
 public:
  CTextureClipPane(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
  ~CTextureClipPane() override;

  // Builds the display bitmap from the texture: its own size, or doubled
  // together while both sides are below 256 when twice the texture still
  // fits the pane. Without a display bitmap (no texture, no memory) the
  // error state becomes out of memory.
  void SetImage(const CvImage* texture);
  // The client rectangle inset by 8 on every side (right and bottom as
  // the client's right and bottom edges).
  virtual wxRect GetImageRect() const;
  virtual void PointFromUVi(double u, double v, int* x, int* y) const;
  virtual void UVFromPoint(int x, int y, double* u, double* v) const;
  virtual void UpdateCursor(int x, int y);
  // The crop rectangle in pane pixels (left, top, right, bottom).
  CvPaneRect GetCropRect() const;
  // 1 top-left, 2 top-right, 3 bottom-right, 4 bottom-left within 6
  // pixels (|dx| + |dy|), tried in that order; 0 elsewhere.
  int HitTestCorner(int x, int y) const;
  void DrawDragRect(int x, int y);

  bool HasDisplayBitmap() const { return mBitmapWidth > 0; }
  int BitmapWidth() const { return mBitmapWidth; }
  int BitmapHeight() const { return mBitmapHeight; }
  const CvPaneRect& DrawnRect() const { return mDrawn; }
  int DragCorner() const { return mDragCorner; }
  // The last composed frame (bottom-up RGBA, the pane's client size).
  const CvImage& Canvas() const { return mCanvas; }

  // Mouse input as the window's events deliver it (tests call these).
  virtual void LeftDown(int x, int y);
  virtual void LeftUp(int x, int y);
  virtual void MouseMove(int x, int y);

 protected:
  // Composes the frame into mCanvas.
  virtual void Compose();
  // Composes the frame and has the window show it.
  void Repaint();
  void PaintBase(const std::vector<uint8_t>& bitmap);
  void InvertOutline(const CvPaneRect& r);
  void Outline(const CvPaneRect& r, CvColorRef colour);
  void SetPaneCursor(int id);
  void StartCapture();
  void EndCapture();

  // The display bitmap, top row first, RGBA.
  std::vector<uint8_t> mBitmap;
  int mBitmapWidth = 0;
  int mBitmapHeight = 0;
  // What is shown of the bitmap: top-left and size in bitmap pixels.
  int mSourceX = 0, mSourceY = 0, mSourceW = 0, mSourceH = 0;
  CvImage mCanvas;
  CvPaneRect mDrawn;
  int mAnchor[2] = {0, 0};
  int mLast[2] = {-1, -1};
  int mDragCorner = 0;
  int mPress[2] = {0, 0};
  bool mButtonDown = false;
  bool mComposed = false;

 private:
  void OnPaint(wxPaintEvent& event);
  void OnSizeEvent(wxSizeEvent& event);
  void OnMouse(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
};

// ---- The dialog ---------------------------------------------------------
class CBitmapClipDialog : public CTableDialog {
 public:
  CBitmapClipDialog(wxWindow* parent, const CvImage* texture);
  CTextureClipPane* Pane() const { return mPane; }
  // Keeps the pane's rectangle and the window's place for the next
  // texture dialog (the dialog is about to go).
  void RememberGeometry();

 protected:
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;
  void OnInitDialog() override;

 private:
  void PlaceControls(int cx, int cy);
  const CvImage* mTexture;
  CTextureClipPane* mPane = nullptr;
};

// Places a texture dialog from gTextureFrame: client size (frame width +
// extraW, frame height + extraH), at gTextureDialogPos (kept on the
// screen) unless the frame was just measured from a client rectangle.
void CvPlaceTextureDialog(wxWindow* dialog, int extraW, int extraH);
// The dialog's place into gTextureDialogPos.
void CvRememberTextureDialogPos(wxWindow* dialog);

// Runs dialog 500 on the current texture (Cancel at once without one).
// The crop rectangle always comes back in "uMin", "vMin", "uMax", "vMax".
int CvRunBitmapClipDialog(CvDialogData& data, wxWindow* parent);
