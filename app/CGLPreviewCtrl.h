// The preview of the body-generation wizard: the wizard's document drawn
// through a view object of its own, edited with the wizard's tools and
// moved with hand, magnifier and zoom. While the wizard is active it stands
// in for the main view: the camera-angle window, the light window and the
// main frame's wheel and Space/S keys address it.
#pragma once

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/window.h>

#include <memory>

class CvQFile;

class CBody;
class CMorvexDoc;
class CvMDocObj;
class CvQTrack;
class CvQView;
class CvViewScene;

class CGLPreviewCtrl : public wxWindow {
 public:
  CGLPreviewCtrl(wxWindow* parent, int id, const wxPoint& pos, const wxSize& size);
  ~CGLPreviewCtrl() override;

  // ---- set-up
  void SetDocument(CMorvexDoc* doc) { mDocument = doc; }
  // Stores the owner and makes the view object (perspective), rendering once.
  void AttachOwner(CBody* owner);
  CvQView* GetQView() const { return mView.get(); }
  CBody* GetOwner() const { return mOwner; }
  bool BeginGL();
  void EndGL();

  // ---- drawing
  // One frame; false when nothing was drawn (no view object or document, or
  // a client area below 10 x 10).
  bool Render();
  void RedrawWithOverlay();
  // The next frame sets up the render target again (a new render scale).
  void InvalidateTarget() { mStoredRect[2] = mStoredRect[3] = -1; }
  void SyncCameraFromScene();
  // The view object takes a stored view block (camera, projection, display
  // settings) from the stream, under the preview's context. A damaged block
  // throws the stream's error; the camera is then fitted to the scene again.
  void LoadStream(CvQFile& stream);
  // The scene drawn in tiles at the window size, without overlays, into a
  // printer's DC at (0, 0), scaled by the printer's over the screen's dots
  // per inch.
  void PrintTo(wxDC& dc, const wxSize& printerPpi, const wxSize& screenPpi);
  // The last shown frame (top row first); empty before the first frame.
  const wxBitmap& GetShownBitmap() const { return mShown; }
  int FramesDrawn() const { return mFramesDrawn; }

  // ---- camera, for the wizard and the camera-angle and light windows
  void SetAngles(double heading, double pitch, double roll);
  void ShowGrid(bool on);
  bool IsGridShown() const;
  void ChangeScale(double scale);
  void SetRenderValue(int lensAngle);
  void SetProjection(int code);
  void ForceProjectionKind(int code);
  void SetProjectionIfChanged(int code, bool redraw);
  void SwitchProjection(int code);
  void RestoreTemporaryProjection();
  // heading, pitch, roll and a fourth value: above 0 a temporary projection
  // of that kind (1603.1 from an axis snap), else the saved one back.
  void ApplyCamera(const double record[4]);
  void PublishCamera();
  // A held view key changed the press tool: the camera windows show this
  // preview's camera again and the frame's mark is cleared.
  void TakeTempToolChange();
  // The main frame's wheel while the wizard is active.
  void OnMouseWheelZoom(int delta);

  // ---- mouse
  void StartTool(int x, int y);
  void MoveTool(int x, int y);
  void FinishTool(int x, int y);
  void UpdateCursor(int x, int y);
  // Space, S or X released (main frame).
  void EndTemporaryTool();
  void OnMouseEnterView();
  void OnMouseLeaveView();
  void SetHoveredAndRedraw(bool hovered);
  // The tool id a press builds for the given wizard tool and keys.
  static int PressToolId(int wizardTool, bool space, bool s);
  // The cursor resource UpdateCursor chose last (0 the arrow) and its help.
  int GetCursorId() const { return mCursorId; }
  int GetHelpId() const { return mHelpId; }
  bool IsButtonDown() const { return mButtonDown != 0; }
  bool HasTool() const { return mTool != nullptr; }
  CvQTrack* GetTool() const { return mTool.get(); }
  int GetSavedFrameTool() const { return mSavedFrameTool; }
  bool SavedFrameToolHeld() const { return mFrameToolSaved; }

 private:
  CvMDocObj* Scene() const;
  CvViewScene* ViewScene() const;
  void OnPaint(wxPaintEvent& event);
  void OnSize(wxSizeEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnEnter(wxMouseEvent& event);
  void OnLeave(wxMouseEvent& event);
  void OnKey(wxKeyEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);
  CvQTrack* BuildWizardTool(int x, int y);

  CMorvexDoc* mDocument = nullptr;
  std::unique_ptr<CvQView> mView;
  CBody* mOwner = nullptr;
  std::unique_ptr<CvQTrack> mTool;
  int mToolId = 0;
  int mPressTick = 0;
  int mStoredRect[4] = {0, 0, 0, 0};
  int mSavedFrameTool = 0;
  // Whether the running press saved the frame tool (only a press of the
  // wizard's own tool does); the release restores it only then.
  bool mFrameToolSaved = false;
  int mLastX = 0, mLastY = 0;
  int mButtonDown = 0;
  int mDragging = 0;
  int mPickClass = 5;
  int mErrorCount = 0;
  int mCursorId = 0;
  int mHelpId = 0;
  int mFramesDrawn = 0;
  bool mGLTaken = false;
  wxBitmap mShown;
};
