/*
 * Lets the user move, turn, scale and mark the texture coordinates of the meshes that use the
 * clipboard's material, drawn over the texture itself. AttachView prepares the bitmaps and
 * collects the meshes; mouse input then goes by gTexturePosMode to one drag method, which changes
 * the scene, the scroll or the camera, and Paint composes a new frame. The dialog's buttons and
 * slider only set the shared mode, zoom and faint globals or call DoOperation. Those globals and
 * the scroll outlive the dialog, so the next one starts from them. Scene and view stay null until
 * AttachView has succeeded that far, and the editing methods check for this.
 */
#include "ui/CTexturePosDialog.h"

#include <wx/bmpbndl.h>
#include <wx/slider.h>
#include <wx/tglbtn.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "platform/wx/CvWxCursors.h"
#include "platform/wx/CvWxStrings.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "ui/CClickSlider.h"
#include "ui/CTexturePosIcons.h"
#include "ui/CvDialogBridgeUi.h"
#include "view/CvQView.h"

namespace {

constexpr int kPaneId = 1370;
constexpr int kSliderId = 1003;
// Width kept free for the tools: the right button column ends at 34 + 28 = 62 and the slider at 1
// + 66 = 67, so a pane starting at 68 clears both.
constexpr int kPaneLeft = 68;

// Only starting positions: OnInitDialog moves the slider and the buttons listed in kButtons to
// pixel positions, and PlaceControls moves the pane and OK. The hidden 1383 shares its place with
// 1384 and gets no handler.
const CDlgItem kPosItems[] = {
    {1, kDlgDefButton, "OK", 110, 303, 50, 14, 0},
    {kPaneId, kDlgCustom, nullptr, 89, 4, 320, 269, 0},
    {kSliderId, kDlgSlider, nullptr, 4, 138, 43, 23, 0},
    {1380, kDlgCheck, "", 4, 4, 20, 18, kDsPushLike},
    {1381, kDlgCheck, "", 24, 4, 20, 18, kDsPushLike},
    {1382, kDlgCheck, "", 4, 22, 20, 18, kDsPushLike},
    {1383, kDlgCheck, "", 24, 22, 20, 18, kDsPushLike | kDsHidden},
    {1384, kDlgCheck, "", 24, 22, 20, 18, kDsPushLike},
    {1385, kDlgCheck, "", 4, 40, 20, 18, kDsPushLike},
    {1386, kDlgCheck, "", 24, 40, 20, 18, kDsPushLike},
    {1387, kDlgCheck, "", 4, 58, 20, 18, kDsPushLike},
    {1388, kDlgCheck, "", 24, 58, 20, 18, kDsPushLike},
    {1389, kDlgCheck, "", 4, 76, 20, 18, kDsPushLike},
    {1390, kDlgCheck, "", 24, 76, 20, 18, kDsPushLike},
    {1391, kDlgCheck, "", 4, 112, 20, 18, kDsPushLike},
    {1392, kDlgButton, "", 24, 112, 20, 18, 0},
    {1393, kDlgCheck, "", 4, 94, 20, 18, kDsPushLike},
    {1394, kDlgCheck, "", 24, 94, 20, 18, kDsPushLike},
};
const CDlgTemplate kPosTable{501, "貼圖位置編輯", 413, 321, kPosItems, static_cast<int>(std::size(kPosItems))};

// The buttons: id, icon, pixel position, tooltip string (0: our own text).
struct PosButton {
  int id, icon, x, y, tip;
};
const PosButton kButtons[] = {
    {1380, 502, 6, 4, 62137},   {1381, 503, 34, 4, 62138},  {1382, 504, 6, 30, 62139},
    {1384, 506, 34, 30, 62140}, {1385, 507, 6, 56, 62141},  {1386, 508, 34, 56, 62142},
    {1387, 511, 6, 82, 62143},  {1388, 512, 34, 82, 62144}, {1389, 514, 6, 108, 62145},
    {1390, 513, 34, 108, 62146}, {1393, 515, 6, 134, 204},  {1394, 516, 34, 134, 205},
    {1391, 509, 6, 162, 62147}, {1392, 510, 34, 162, 0},
};

// The operation of each operation button.
int OperationOf(int id) {
  switch (id) {
    case 1387: return 4;
    case 1388: return 5;
    case 1389: return 0;
    case 1390: return 1;
    case 1391: return 2;
    case 1392: return 3;
    case 1393: return 6;
    case 1394: return 7;
    default: return -1;
  }
}

// The program's camera-drag flag, which the camera tools raise too and every
// view reads.
void SetCameraDragging(bool on) { gViewNavigating = on ? 1 : 0; }

}  // namespace

// ---------------------------------------------------------------------------
// The pane

CTexturePosPane::CTexturePosPane(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : CTextureClipPane(parent, id, pos, size) {
  mImage = &mCanvas;
  Bind(wxEVT_RIGHT_DOWN, &CTexturePosPane::OnRightEvent, this);
  Bind(wxEVT_RIGHT_UP, &CTexturePosPane::OnRightEvent, this);
}

// Turning the view from this pane is temporary: the angles saved by AttachView are put back here.
// The flag is cleared as well, since it is global and would outlast the pane.
CTexturePosPane::~CTexturePosPane() {
  if (mView != nullptr && mAnglesSaved) mView->SetAngles(mSavedAngles[0], mSavedAngles[1], mSavedAngles[2]);
  SetCameraDragging(false);
}

// Works in stages, and an early return leaves the later ones undone: display bitmap, faint copy,
// view with its saved angles, scene, then the meshes and their marks.
void CTexturePosPane::AttachView(CMorvexView* view, const CvImage* texture) {
  SetImage(texture);
  if (!HasDisplayBitmap()) return;
  try {
    mFaint.resize(mBitmap.size());
  } catch (const std::bad_alloc&) {
    // Without the faint copy the pane stays without view and scene: it
    // shows nothing and edits nothing.
    mFaint.clear();
    return;
  }
  // Halves the contrast towards white: 0 becomes 127, 128 becomes 191 and 255 stays 255, so an
  // opaque alpha is kept.
  for (size_t i = 0; i < mBitmap.size(); ++i) mFaint[i] = static_cast<uint8_t>(mBitmap[i] * 0.5 + 127.5);
  if (view == nullptr || view->GetDocument() == nullptr || view->GetDocument()->GetDocObj() == nullptr) return;
  mView = view;
  mView->GetAngles(&mSavedAngles[0], &mSavedAngles[1], &mSavedAngles[2]);
  mAnglesSaved = true;
  mScene = view->GetDocument()->GetDocObj();
  // The undo point comes before the selection changes below.
  mScene->CommitUndoPoint(true);
  CvArray<CvMObject*> selected(5);
  mScene->CollectSelectedMeshes(selected);
  // An error while collecting stops here, before the scene's selection is touched.
  if (CvPending()) return;
  mScene->SelectAllObjects(false);
  for (CvMObject* object : selected) {
    auto* mesh = static_cast<CvMMeshObj*>(object);
    // Clearing first makes the inversion start from an empty selection, whatever the mesh had
    // selected before. MarkUVFromSelection below builds the first marks from the result.
    mesh->DeselectAll();
    mesh->InvertVertexLineSelection();
  }
  mMeshes.mCount = 0;
  mMaterials.mCount = 0;
  mScene->CollectMeshesWithMaterial(CvMClipboard::Get().mMaterial, mMeshes, mMaterials);
  mScene->MarkUVFromSelection(mMeshes, mMaterials);
  // The scroll kept from the last dialog already belongs to this zoom, so the first Compose must
  // not recentre it.
  mZoomAtLastPaint = gTexturePosZoom;
}

wxRect CTexturePosPane::GetImageRect() const {
  const wxSize c = GetClientSize();
  // Zoom index 0 shows the image in the middle third, leaving room for coordinates outside 0 to 1.
  // The middle takes the remainder of the division: a width of 320 gives margins of 106 and an
  // image of 108.
  if (gTexturePosZoomIndex == 0) {
    const int dx = c.x / 3;
    const int dy = c.y / 3;
    return wxRect(dx, dy, c.x - 2 * dx, c.y - 2 * dy);
  }
  return wxRect(8, 8, c.x - 16, c.y - 16);
}

// The scroll is the top-left of the shown part in bitmap pixels, [0] vertical and [1] horizontal.
// With a 256 pixel bitmap, an image rectangle at 8 that is 512 wide, zoom 2 and a horizontal
// scroll of 64, u 0.5 lands at (0.5 - 0.25) * 512 * 2 + 8 = 264, the middle. v is flipped because
// it grows upwards.
void CTexturePosPane::PointFromUVi(double u, double v, int* x, int* y) const {
  const wxRect r = GetImageRect();
  const double z = gTexturePosZoom;
  const double ox = gTexturePosScroll[1];
  const double oy = gTexturePosScroll[0];
  const double bw = mBitmapWidth > 0 ? mBitmapWidth : 1;
  const double bh = mBitmapHeight > 0 ? mBitmapHeight : 1;
  *x = static_cast<int>((u - ox / bw) * r.width * z + r.x);
  *y = static_cast<int>((1.0 - v - oy / bh) * r.height * z + r.y);
}

// The inverse of PointFromUVi; a change to one needs the same change in the other. Empty sizes
// count as 1 to keep the divisions defined.
void CTexturePosPane::UVFromPoint(int x, int y, double* u, double* v) const {
  const wxRect r = GetImageRect();
  const double z = gTexturePosZoom;
  const double bw = mBitmapWidth > 0 ? mBitmapWidth : 1;
  const double bh = mBitmapHeight > 0 ? mBitmapHeight : 1;
  const double w = r.width > 0 ? r.width : 1;
  const double h = r.height > 0 ? r.height : 1;
  *u = (x - r.x) / (w * z) + gTexturePosScroll[1] / bw;
  *v = 1.0 - (y - r.y) / (h * z) - gTexturePosScroll[0] / bh;
}

// Keeps the shown part inside the bitmap. One zth of it is visible, so a 256 pixel side at zoom 4
// shows 64 and scrolls from 0 to 192; at zoom 1 the scroll is forced to 0.
void CTexturePosPane::ClampScroll() {
  const int z = std::max(gTexturePosZoom, 1);
  int ox = std::max<int>(gTexturePosScroll[1], 0);
  int oy = std::max<int>(gTexturePosScroll[0], 0);
  ox = std::min(ox, mBitmapWidth * (z - 1) / z);
  oy = std::min(oy, mBitmapHeight * (z - 1) / z);
  gTexturePosScroll[1] = static_cast<short>(ox);
  gTexturePosScroll[0] = static_cast<short>(oy);
}

// mQuick holds for this one composition only and reaches the meshes through DrawUVLayout. Drags
// pass true, and the paint after the release passes false.
void CTexturePosPane::Paint(bool quick) {
  mQuick = quick;
  Repaint();
  mQuick = false;
}

void CTexturePosPane::Compose() {
  if (!HasDisplayBitmap() || mFaint.empty()) return;
  const int z = std::max(gTexturePosZoom, 1);
  if (mZoomAtLastPaint != z) {
    // Keep the centre of the shown part where it was.
    const int z0 = std::max(mZoomAtLastPaint, 1);
    // Takes the old centre and subtracts half of the new shown size. For a 256 pixel side going
    // from zoom 1 to 2 with scroll 0, that is 128 + 0 - 64 = 64, so pixels 64 to 192 are shown and
    // 128 stays central. The result is limited to the range of short before the cast, then
    // ClampScroll limits it to the bitmap.
    const int ox = (mBitmapWidth / z0 / 2 + gTexturePosScroll[1]) - mBitmapWidth / z / 2;
    const int oy = (mBitmapHeight / z0 / 2 + gTexturePosScroll[0]) - mBitmapHeight / z / 2;
    gTexturePosScroll[1] = static_cast<short>(std::clamp(ox, -32768, 32767));
    gTexturePosScroll[0] = static_cast<short>(std::clamp(oy, -32768, 32767));
    ClampScroll();
    mZoomAtLastPaint = z;
  }
  mSourceX = gTexturePosScroll[1];
  mSourceY = gTexturePosScroll[0];
  mSourceW = mBitmapWidth / z;
  mSourceH = mBitmapHeight / z;
  PaintBase(gTexturePosFaint != 0 ? mFaint : mBitmap);
  // Without canvas pixels there is nothing for the meshes to draw into.
  if (mCanvas.mPixels == nullptr) return;
  if (mScene != nullptr) {
    // mMeshes and mMaterials run in parallel: entry i of one belongs to entry i of the other, so
    // they must be refilled together.
    for (int i = 0; i < mMeshes.mCount; ++i) {
      CvMMeshObj* mesh = mMeshes.mItems[i];
      const bool editable = mScene->IsLayerEditable(mesh->GetLayer());
      mesh->DrawUVLayout(this, mMaterials.mItems[i], editable, mQuick, mUnitWidth);
    }
  }
  // The selection rectangle of a drag from empty space.
  if (mButtonDown && gTexturePosMode == 0 && mDragKind == 0) InvertOutline(mDrawn);
}

void CTexturePosPane::Pick(int x, int y, CvMMeshObj** outMesh, CvArray<CvMUVRef>& outList) {
  *outMesh = nullptr;
  outList.mCount = 0;
  if (mScene == nullptr) return;
  double uv[2];
  UVFromPoint(x, y, &uv[0], &uv[1]);
  const wxRect r = GetImageRect();
  // Three screen pixels expressed in texture units, so the reach feels the same at each zoom: an
  // image 512 wide at zoom 2 gives 3 / 1024, about 0.003. The width serves for both directions.
  const double tolerance = 3.0 / std::max(r.width, 1) / std::max(gTexturePosZoom, 1);
  mScene->PickUV(uv, tolerance, mMeshes, mMaterials, outMesh, outList);
}

// Mode 0 needs a pick each time, as the cursor tells what a press would grab; one side in the list
// is enough to win over corners. With nothing under the pointer the id stays 0.
void CTexturePosPane::UpdateCursor(int x, int y) {
  int id = 0;
  switch (gTexturePosMode) {
    case 0: {
      CvMMeshObj* mesh = nullptr;
      CvArray<CvMUVRef> list(5);
      Pick(x, y, &mesh, list);
      if (mesh != nullptr && list.mCount > 0) {
        id = 247;
        for (const CvMUVRef& r : list) {
          if (r.mKind == kCvUVSide) id = 248;
        }
      }
      break;
    }
    case 1: id = 283; break;
    case 2: id = 291; break;
    case 3: id = 279; break;
    case 4: id = 245; break;
    default: break;
  }
  mCursorId = id;
  SetPaneCursor(id);
}

void CTexturePosPane::LeftDown(int x, int y) {
  mPressPt[0] = mLastPt[0] = x;
  mPressPt[1] = mLastPt[1] = y;
  // DragPan measures from the press, so it needs the scroll as it was then.
  mScrollAtPress[0] = gTexturePosScroll[0];
  mScrollAtPress[1] = gTexturePosScroll[1];
  // DragScale divides out the last factor before applying a new one, so each drag has to start
  // from 1.
  mLastScale[0] = mLastScale[1] = 1.0;
  mButtonDown = true;
  UpdateCursor(x, y);
  if (mScene != nullptr) {
    if (gTexturePosMode == 0) {
      // Committed before the press can change marks or coordinates. Modes 3 and 4 only move the
      // camera or the scroll and commit nothing.
      mScene->CommitUndoPoint(false);
      BeginSelectDrag(x, y);
    } else if (gTexturePosMode == 1 || gTexturePosMode == 2) {
      mScene->CommitUndoPoint(false);
    }
  }
  mMoves = 0;
  StartCapture();
}

// Chooses what the drag will do. Kind 0 draws a rectangle from empty space; 1 and 2 (with Shift)
// mark or unmark on release; 3 moves all that is marked; 4 moves just the picked items, or marks
// them if the pointer never moves. One unmarked item among the picked ones is enough to count as
// fresh.
void CTexturePosPane::BeginSelectDrag(int x, int y) {
  mShiftAtPress = CvIsKeyDown(VK_SHIFT);
  mPickedMesh = nullptr;
  Pick(x, y, &mPickedMesh, mPicked);
  if (mPickedMesh != nullptr && mPicked.mCount > 0) {
    bool fresh = false;
    for (const CvMUVRef& r : mPicked) {
      const bool marked = r.mKind == kCvUVSide ? r.mFace->HasUVSideMark(r.mIndex) : r.mFace->HasUVCornerMark(r.mIndex);
      if (!marked) fresh = true;
    }
    if (mShiftAtPress) {
      mDragKind = fresh ? 1 : 2;
    } else {
      mDragKind = fresh ? 4 : 3;
    }
    return;
  }
  mDragKind = 0;
  mDrawn = CvPaneRect{x, y, x, y};
}

void CTexturePosPane::MouseMove(int x, int y) {
  // Events that repeat the last position are dropped, so mMoves stays 0 for a plain click, which
  // EndSelectDrag relies on.
  if (mButtonDown && (x != mLastPt[0] || y != mLastPt[1])) {
    switch (gTexturePosMode) {
      case 0: DragSelect(x, y); break;
      case 1: DragRotate(x, y); break;
      case 2: DragScale(x, y); break;
      case 3: DragViewAngles(x, y); break;
      case 4: DragPan(x, y); break;
      default: break;
    }
    // Updated only after the handler has run, because the move, rotate and view drags work on the
    // step from mLastPt to the new point.
    mLastPt[0] = x;
    mLastPt[1] = y;
    ++mMoves;
    return;
  }
  if (!mButtonDown) UpdateCursor(x, y);
}

void CTexturePosPane::DragSelect(int x, int y) {
  if (mScene == nullptr) return;
  switch (mDragKind) {
    case 0:
      // Sorted, so that a drag up or to the left still gives left <= right and top <= bottom.
      mDrawn = CvPaneRect{std::min(mPressPt[0], x), std::min(mPressPt[1], y), std::max(mPressPt[0], x),
                          std::max(mPressPt[1], y)};
      Paint(true);
      break;
    case 3:
    case 4: {
      double a[2], b[2];
      // Both points are converted and subtracted, so scroll and image position cancel out and only
      // the step since the last event remains.
      UVFromPoint(x, y, &a[0], &a[1]);
      UVFromPoint(mLastPt[0], mLastPt[1], &b[0], &b[1]);
      if (mDragKind == 3) {
        mScene->TranslateMarkedUV(a[0] - b[0], a[1] - b[1], nullptr, nullptr, mMeshes, mMaterials);
      } else {
        // The picked mesh and list are passed along because the grabbed items are not all marked.
        mScene->TranslateMarkedUV(a[0] - b[0], a[1] - b[1], mPickedMesh, &mPicked, mMeshes, mMaterials);
      }
      Paint(true);
      break;
    }
    default: break;
  }
}

void CTexturePosPane::DragRotate(int x, int /*y*/) {
  if (mScene == nullptr) return;
  const wxRect r = GetImageRect();
  // Dragging across the full image width makes one whole turn: with a width of 512, a step of 128
  // pixels to the left is +90 degrees.
  const double angle = (mLastPt[0] - x) * 6.28318530717958 / std::max(r.width, 1);
  mScene->RotateMarkedUV(angle, mMeshes, mMaterials);
  Paint(true);
}

void CTexturePosPane::DragScale(int x, int y) {
  if (mScene == nullptr) return;
  const double w = std::max(GetImageRect().width, 1);
  const double dx = mPressPt[0] - x;
  const double dy = mPressPt[1] - y;
  // The factor depends on the whole distance from the press: a third of the image width to the
  // right gives 2. The floor of 0.1 keeps it above zero, which the reciprocals below require.
  double su = std::max(1.0 - 3.0 * dx / w, 0.1);
  double sv = std::max(1.0 - 3.0 * dy / w, 0.1);
  if (CvIsKeyDown(VK_SHIFT)) {
    // Shift keeps the proportions unless one direction is more than twice the other; then only
    // that axis scales. Factors of 1.5 and 1.3 become 1.4 for both.
    if (std::fabs(dx) > 2.0 * std::fabs(dy)) {
      sv = 1.0;
    } else if (std::fabs(dy) > 2.0 * std::fabs(dx)) {
      su = 1.0;
    } else {
      su = sv = (su + sv) / 2.0;
    }
  }
  // Takes back the previous factor before applying the new one, so the steps do not multiply up:
  // going from 1.2 to 1.5 applies 1 / 1.2 and then 1.5.
  mScene->ScaleMarkedUV(1.0 / mLastScale[0], 1.0 / mLastScale[1], mMeshes, mMaterials);
  mScene->ScaleMarkedUV(su, sv, mMeshes, mMaterials);
  mLastScale[0] = su;
  mLastScale[1] = sv;
  Paint(true);
}

void CTexturePosPane::DragPan(int x, int y) {
  const wxRect r = GetImageRect();
  const double z = std::max(gTexturePosZoom, 1);
  // Converts the distance from the press to bitmap pixels: 64 pixels to the left at zoom 2, with a
  // 256 pixel bitmap shown 512 wide, scrolls by 64 / 2 * 256 / 512 = 16. Starting from the scroll
  // at the press keeps rounding from adding up over the drag.
  const double ox = (mPressPt[0] - x) / z * mBitmapWidth / std::max(r.width, 1) + mScrollAtPress[1];
  const double oy = (mPressPt[1] - y) / z * mBitmapHeight / std::max(r.height, 1) + mScrollAtPress[0];
  gTexturePosScroll[1] = static_cast<short>(std::clamp(std::trunc(ox), -32768.0, 32767.0));
  gTexturePosScroll[0] = static_cast<short>(std::clamp(std::trunc(oy), -32768.0, 32767.0));
  ClampScroll();
  Paint(true);
}

void CTexturePosPane::DragViewAngles(int x, int y) {
  if (mView == nullptr) return;
  // Raised only around this one render and lowered right after it; holding Ctrl renders with the
  // flag down.
  SetCameraDragging(!CvIsKeyDown(VK_CONTROL));
  const wxRect r = GetImageRect();
  double a = 0.0, b = 0.0, c = 0.0;
  mView->GetAngles(&a, &b, &c);
  // A drag across the whole image changes an angle by about 4, and the third angle is passed back
  // unchanged. The + 1 avoids dividing by zero.
  mView->SetAngles(a + 4.0 * (x - mLastPt[0]) / (r.width + 1), b + 4.0 * (y - mLastPt[1]) / (r.height + 1), c);
  mView->Render();
  SetCameraDragging(false);
}

// Only mode 0 has work left at the release; the other modes applied their changes during the
// moves. The button state is cleared first so that the paint in AfterEdit leaves out the selection
// rectangle.
void CTexturePosPane::LeftUp(int x, int y) {
  mButtonDown = false;
  if (gTexturePosMode == 0) EndSelectDrag(x, y);
  AfterEdit();
  EndCapture();
}

// Replaces the quick frame of the drag by a full one and brings the 3D view and the undo buttons
// up to date, which the coordinate drags do not do at each step.
void CTexturePosPane::AfterEdit() {
  Paint(false);
  if (mView != nullptr) mView->Render();
  if (mDialog != nullptr) mDialog->UpdateUndoButtons();
}

// Finishes what BeginSelectDrag chose. Each change of the marks is followed by SelectFromUVMarks,
// so that the scene's selection keeps up with them.
void CTexturePosPane::EndSelectDrag(int x, int y) {
  if (mScene == nullptr) return;
  switch (mDragKind) {
    case 0:
      if (mMoves > 0) {
        if (!mShiftAtPress) mScene->ClearUVMarks(mMeshes);
        double a[2], b[2];
        // The corners come from the press and release points in drag order, unsorted, and v falls
        // as y grows.
        UVFromPoint(mPressPt[0], mPressPt[1], &a[0], &a[1]);
        UVFromPoint(x, y, &b[0], &b[1]);
        mScene->MarkUVInRect(a, b, mMeshes, mMaterials, true, mShiftAtPress);
        mScene->SelectFromUVMarks(mMeshes, mMaterials);
      } else if (!mShiftAtPress) {
        // A click on empty space clears the marks.
        mScene->ClearUVMarks(mMeshes);
        mScene->SelectFromUVMarks(mMeshes, mMaterials);
      }
      break;
    case 1:
    case 2:
      // Kind 1 marks and kind 2 unmarks, whether or not the pointer moved in between.
      mScene->SetUVMarksConnected(mPickedMesh, mPicked, mDragKind == 1);
      mScene->SelectFromUVMarks(mMeshes, mMaterials);
      break;
    case 4:
      if (mMoves == 0) {
        // A click marks just what is under the pointer and what is joined
        // to it.
        mScene->ClearUVMarks(mMeshes);
        mScene->SetUVMarksConnected(mPickedMesh, mPicked, true);
        mScene->SelectFromUVMarks(mMeshes, mMaterials);
      }
      break;
    default: break;
  }
}

void CTexturePosPane::RightDown(int x, int y) {
  mPressPt[0] = mLastPt[0] = x;
  mPressPt[1] = mLastPt[1] = y;
  StartCapture();
  // The right button borrows mode 3 for the length of the drag, so MouseMove turns the view
  // without a change of tool. The mode is set before UpdateCursor, which reads it.
  mSavedMode = gTexturePosMode;
  gTexturePosMode = 3;
  UpdateCursor(x, y);
  mButtonDown = true;
}

void CTexturePosPane::RightUp(int x, int y) {
  // Restored first, so that the cursor is chosen for the user's own mode again.
  gTexturePosMode = mSavedMode;
  UpdateCursor(x, y);
  mButtonDown = false;
  EndCapture();
}

void CTexturePosPane::OnRightEvent(wxMouseEvent& event) {
  if (event.GetEventType() == wxEVT_RIGHT_DOWN) {
    // Ignored while a drag is running, as it would switch the mode under that drag.
    if (!mButtonDown) RightDown(event.GetX(), event.GetY());
  } else if (mButtonDown && gTexturePosMode == 3) {
    RightUp(event.GetX(), event.GetY());
  }
}

void CTexturePosPane::DoOperation(int code) {
  if (mScene == nullptr || mView == nullptr) return;
  // Operations that edit coordinates commit an undo point first; undo (2) and redo (3) only step
  // through the existing ones.
  switch (code) {
    case 0:
    case 1:
    case 4:
    case 5:
    case 6:
    case 7: mScene->CommitUndoPoint(false); break;
    default: break;
  }
  switch (code) {
    case 0: mScene->SeparateMarkedUV(mMeshes, mMaterials); break;
    case 1: mScene->SetMarkedUVToCentre(mMeshes, mMaterials); break;
    case 2:
      if (mScene->CanUndoRedo(false)) mScene->UndoRedo(false);
      break;
    case 3:
      if (mScene->CanUndoRedo(true)) mScene->UndoRedo(true);
      break;
    case 4: mScene->MirrorMarkedUV(0, mMeshes, mMaterials); break;
    case 5: mScene->MirrorMarkedUV(1, mMeshes, mMaterials); break;
    case 6:
    // The low part picks one of two alignments and Shift adds 2, so code 7 with Shift passes 3.
    case 7: mScene->AlignMarkedUV((code == 6 ? 0 : 1) + (CvIsKeyDown(VK_SHIFT) ? 2 : 0), mMeshes, mMaterials); break;
    default: break;
  }
  mView->Render();
  Paint(false);
}

void CTexturePosPane::GetUndoState(bool* canUndo, bool* canRedo) const {
  *canUndo = mScene != nullptr && mScene->CanUndoRedo(false);
  *canRedo = mScene != nullptr && mScene->CanUndoRedo(true);
}

// ---------------------------------------------------------------------------
// The dialog

CTexturePosDialog::CTexturePosDialog(wxWindow* parent, int startMode, CMorvexView* view, const CvImage* texture,
                                     bool unitWidth)
    : CTableDialog(parent, kPosTable), mStartMode(startMode), mView(view), mTexture(texture), mUnitWidth(unitWidth) {
  // A resizable border lets the user enlarge the pane, which follows through the size handler
  // bound in OnInitDialog.
  SetWindowStyleFlag(GetWindowStyleFlag() | wxRESIZE_BORDER);
}

// The parent window owns the pane and destroys it, so mPane is a plain pointer.
wxWindow* CTexturePosDialog::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  mPane = new CTexturePosPane(host, item.id, rect.GetPosition(), rect.GetSize());
  return mPane;
}

void CTexturePosDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  if (mTexture == nullptr || mPane == nullptr) return;
  // A different texture gets a freshly measured frame. For the one shown last, gTextureFrame still
  // holds the pane's rectangle kept by RememberGeometry.
  if (gLastPaneImage == nullptr || gLastPaneImage != mTexture->mPixels) CvMeasureTextureFrame(this, *mTexture);
  mPane->AttachView(mView, mTexture);
  // After an error no handlers are bound and mReady stays false, so PlaceControls does nothing.
  if (CvPending()) return;
  // Start modes count from 1901 and the mode buttons from 1380: 1903 is mode 2 and checks 1382.
  mModeButton = 1380 + (mStartMode - 1901);
  Check(mModeButton, true);
  if (gTexturePosFaint != 0) Check(1385, true);
  if (auto* slider = Item<wxSlider>(kSliderId)) {
    slider->SetRange(0, 4);
    slider->SetTickFreq(1);
    // The slider runs against the zoom index, so index 0 sits at position 4.
    slider->SetValue(4 - gTexturePosZoomIndex);
    slider->SetSize(1, 198, 66, 36);
    slider->SetToolTip(CvWxLoadString(62148));
    slider->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnZoomSlider(); });
  }
  for (const PosButton& b : kButtons) {
    wxWindow* w = FindItem(b.id);
    if (w == nullptr) continue;
    w->SetSize(b.x, b.y, 28, 26);
    if (auto* button = dynamic_cast<wxAnyButton*>(w)) button->SetBitmap(CvTexturePosIcon(b.icon));
    w->SetToolTip(b.tip != 0 ? CvWxLoadString(b.tip) : wxString::FromUTF8("重做"));
  }
  for (int id = 1380; id <= 1384; ++id) {
    if (id == 1383) continue;
    FindItem(id)->Bind(wxEVT_TOGGLEBUTTON, [this, id](wxCommandEvent&) { OnModeButton(id); });
  }
  FindItem(1385)->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { OnFaint(); });
  FindItem(1386)->Bind(wxEVT_TOGGLEBUTTON, [this](wxCommandEvent&) { OnResetSize(); });
  for (int id = 1387; id <= 1394; ++id) {
    const auto run = [this, id](wxCommandEvent&) { OnOperationButton(id); };
    // 1392 is a plain button in the table and sends a different event from the toggle buttons
    // around it.
    if (id == 1392) {
      FindItem(id)->Bind(wxEVT_BUTTON, run);
    } else {
      FindItem(id)->Bind(wxEVT_TOGGLEBUTTON, run);
    }
  }
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    const wxSize c = GetClientSize();
    PlaceControls(c.x, c.y);
    // Skipped so that the default size handling still runs.
    event.Skip();
  });
  // Must be set before the placing below, since PlaceControls returns at once without it.
  mReady = true;
  // The pane comes back at the size it was left at.
  CvPlaceTextureDialog(this, kPaneLeft + 10, 50);
  const wxSize c = GetClientSize();
  PlaceControls(c.x, c.y);
  mPane->SetOwner(this, mUnitWidth);
  UpdateUndoButtons();
}

// The margins match the extra size given to CvPlaceTextureDialog: a client area of 590 x 562
// leaves a pane of 590 - 78 = 512 by 562 - 50 = 512.
void CTexturePosDialog::PlaceControls(int cx, int cy) {
  if (!mReady || cx <= 0 || cy <= 0 || mPane == nullptr) return;
  mPane->SetSize(kPaneLeft, 2, cx - kPaneLeft - 10, cy - 50);
  if (wxWindow* ok = FindItem(kIdOk)) {
    ok->Move(cx / 2 - 30, cy - 40);
    ok->Show();
  }
  mPane->Refresh(false);
}

void CTexturePosDialog::UpdateUndoButtons() {
  bool canUndo = false, canRedo = false;
  if (mPane != nullptr) mPane->GetUndoState(&canUndo, &canRedo);
  EnableItem(1391, canUndo);
  EnableItem(1392, canRedo);
}

void CTexturePosDialog::OnModeButton(int id) {
  gTexturePosMode = id - 1380;
  // The old button is released before the new one is checked. Clicking the active button toggles
  // it up, and this order puts it down again.
  if (mModeButton != 0) Check(mModeButton, false);
  Check(id, true);
  mModeButton = id;
  UpdateUndoButtons();
}

void CTexturePosDialog::OnFaint() {
  gTexturePosFaint = IsChecked(1385) ? 1 : 0;
  if (mPane != nullptr) mPane->Paint(false);
  UpdateUndoButtons();
}

// Works as a push button: it goes back to index 1 and zoom 1, then sizes the window from the
// texture instead of from the size the user had given it.
void CTexturePosDialog::OnResetSize() {
  Check(1386, false);
  int pos = 3;
  if (auto* slider = Item<wxSlider>(kSliderId)) {
    slider->SetValue(3);
    pos = slider->GetValue();
  }
  gTexturePosZoomIndex = 4 - pos;
  gTexturePosZoom = 1;
  if (mTexture != nullptr) {
    CvMeasureTextureFrame(this, *mTexture);
    SetClientSize(gTextureFrame.right - gTextureFrame.left + kPaneLeft + 10,
                  gTextureFrame.bottom - gTextureFrame.top + 50);
    const wxSize c = GetClientSize();
    PlaceControls(c.x, c.y);
  }
  if (mPane != nullptr) mPane->Paint(false);
  UpdateUndoButtons();
}

void CTexturePosDialog::OnOperationButton(int id) {
  // The operation buttons act like push buttons: they never stay down.
  if (id != 1392) Check(id, false);
  if (mPane != nullptr) mPane->DoOperation(OperationOf(id));
  // The operation may have added an undo point or stepped through them, so both buttons are
  // checked again.
  UpdateUndoButtons();
}

void CTexturePosDialog::OnZoomSlider() {
  auto* slider = Item<wxSlider>(kSliderId);
  if (slider == nullptr) return;
  const int pos = slider->GetValue();
  gTexturePosZoomIndex = 4 - pos;
  // Positions 4 and 3 both give zoom 1 and differ only in the index, which shrinks the image at 4;
  // positions 2, 1 and 0 give zoom 2, 3 and 4. Compose notices the new zoom and recentres.
  gTexturePosZoom = pos == 4 ? 1 : 4 - pos;
  if (gTexturePosZoom < 1) gTexturePosZoom = 1;
  if (mPane != nullptr) mPane->Paint(false);
  UpdateUndoButtons();
}

void CTexturePosDialog::RememberGeometry() {
  if (mPane != nullptr) CvStoreTextureFrame(mPane);
  CvRememberTextureDialogPos(this);
}

bool CvAskTexturePos(CMorvexView* view) {
  const CvImage* texture = CvCurrentTexture();
  if (texture == nullptr) return false;
  bool unitWidth = false;
  if (view != nullptr && view->GetQView() != nullptr) unitWidth = view->GetQView()->GetAllLinesThin() != 0;
  int result = kIdCancel;
  {
    CTexturePosDialog dialog(CvDialogParent(), gTexturePosMode + 1901, view, texture, unitWidth);
    CvNotifyBridgeDialog(&dialog);
    result = dialog.DoModal();
    // Has to run while the dialog and its pane still exist. The inner scope then destroys them,
    // which puts the view's angles back before the function returns.
    dialog.RememberGeometry();
  }
  // Kept only to recognise the same texture next time; the pointer is compared, not read.
  gLastPaneImage = texture->mPixels;
  // The edits went into the scene while the dialog was open, so the result only tells how it was
  // closed.
  return result == kIdOk;
}
