// Dialog 501: the texture coordinates of every mesh that uses the current
// material, drawn over the current texture and edited there. The user
// marks texture corners and sides and moves, rotates, scales, mirrors,
// separates, welds or aligns them, zooms and pans the image, and turns
// the 3D view with the right button. Every edit goes straight into the
// scene with its own undo point; OK and Cancel keep the edits alike.
#pragma once

#include <array>
#include <vector>

#include "core/CvArray.h"
#include "mesh/CvMMeshObj.h"
#include "ui/CTextureCropDialog.h"

class CMorvexView;
class CvMDocObj;
class CTexturePosDialog;

// ---- State kept between openings ----------------------------------------
// Editing mode: 0 select and move, 1 rotate, 2 scale, 3 turn the 3D view
// (only while the right button is held), 4 pan the image.
inline int gTexturePosMode = 0;
// The faint background switch.
inline int gTexturePosFaint = 0;
// 4 - slider position: 0 shows the whole image in the middle third of the
// pane, 1 fits it to the pane, 2..4 magnify by 2..4.
inline int gTexturePosZoomIndex = 0;
inline int gTexturePosZoom = 1;
// Top-left of the shown part of the display bitmap (y, x), bitmap pixels.
inline short gTexturePosScroll[2] = {0, 0};

// ---- The layout pane ----------------------------------------------------
class CTexturePosPane : public CTextureClipPane, public CvUVPane {
 public:
  CTexturePosPane(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size);
  ~CTexturePosPane() override;

  // Shows the texture (and its faint copy), keeps the view and its angles,
  // commits an undo point and marks every texture element of the selected
  // meshes; the work lists are the meshes holding the current material.
  void AttachView(CMorvexView* view, const CvImage* texture);
  void SetOwner(CTexturePosDialog* dialog, bool unitWidth) {
    mDialog = dialog;
    mUnitWidth = unitWidth;
  }

  wxRect GetImageRect() const override;
  void PointFromUVi(double u, double v, int* x, int* y) const override;
  void UVFromPoint(int x, int y, double* u, double* v) const override;
  void UpdateCursor(int x, int y) override;
  // CvUVPane: where the layout drawing puts a texture point.
  void PointFromUV(double u, double v, int* outX, int* outY) const override { PointFromUVi(u, v, outX, outY); }

  // Draws the frame: image, then the layouts (quick: plain black lines
  // without corner squares, as during a drag).
  void Paint(bool quick);
  void ClampScroll();
  // The texture elements within three pixels of the point.
  void Pick(int x, int y, CvMMeshObj** outMesh, CvArray<CvMUVRef>& outList);
  void BeginSelectDrag(int x, int y);
  void DragSelect(int x, int y);
  void EndSelectDrag(int x, int y);
  void DragRotate(int x, int y);
  void DragScale(int x, int y);
  void DragPan(int x, int y);
  void DragViewAngles(int x, int y);
  // 0 separate, 1 weld to the centre, 2 undo, 3 redo, 4 mirror across,
  // 5 mirror up and down, 6 align to the top (bottom with Shift), 7 align
  // to the left (right with Shift).
  void DoOperation(int code);
  void GetUndoState(bool* canUndo, bool* canRedo) const;

  void LeftDown(int x, int y) override;
  void LeftUp(int x, int y) override;
  void MouseMove(int x, int y) override;
  void RightDown(int x, int y);
  void RightUp(int x, int y);

  bool IsAttached() const { return mScene != nullptr; }
  int DragKind() const { return mDragKind; }
  int CursorId() const { return mCursorId; }
  const CvArray<CvMMeshObj*>& Meshes() const { return mMeshes; }
  const CvArray<CvMShader*>& Materials() const { return mMaterials; }
  CvMMeshObj* PickedMesh() const { return mPickedMesh; }
  const CvArray<CvMUVRef>& Picked() const { return mPicked; }

 protected:
  void Compose() override;

 private:
  void OnRightEvent(wxMouseEvent& event);
  void AfterEdit();
  int ImageLeft() const;

  std::vector<uint8_t> mFaint;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  int mZoomAtLastPaint = 1;
  int mPressPt[2] = {0, 0};
  int mLastPt[2] = {0, 0};
  int mMoves = 0;
  short mScrollAtPress[2] = {0, 0};
  CvArray<CvMMeshObj*> mMeshes{5};
  CvArray<CvMShader*> mMaterials{5};
  CvMMeshObj* mPickedMesh = nullptr;
  CvArray<CvMUVRef> mPicked{5};
  bool mShiftAtPress = false;
  int mDragKind = 0;
  double mSavedAngles[3] = {0.0, 0.0, 0.0};
  bool mAnglesSaved = false;
  double mLastScale[2] = {1.0, 1.0};
  bool mUnitWidth = false;
  CTexturePosDialog* mDialog = nullptr;
  int mSavedMode = 0;
  bool mQuick = false;
  int mCursorId = 0;
};

// ---- The dialog ---------------------------------------------------------
class CTexturePosDialog : public CTableDialog {
 public:
  CTexturePosDialog(wxWindow* parent, int startMode, CMorvexView* view, const CvImage* texture, bool unitWidth);
  CTexturePosPane* Pane() const { return mPane; }
  // Enables undo (1391) and redo (1392) as the scene allows.
  void UpdateUndoButtons();
  // Keeps the pane's rectangle and the window's place for the next
  // texture dialog.
  void RememberGeometry();
  // The handlers of the buttons and the slider (tests call them as the
  // controls do).
  void OnModeButton(int id);
  void OnFaint();
  void OnResetSize();
  void OnOperationButton(int id);
  void OnZoomSlider();

 protected:
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;
  void OnInitDialog() override;

 private:
  void PlaceControls(int cx, int cy);
  int mStartMode;
  CMorvexView* mView;
  const CvImage* mTexture;
  bool mUnitWidth;
  int mModeButton = 0;
  CTexturePosPane* mPane = nullptr;
  bool mReady = false;
};

// Runs dialog 501 on the current texture and the view; false at once
// without a texture; true after OK.
bool CvAskTexturePos(CMorvexView* view);
