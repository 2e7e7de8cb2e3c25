// The camera-angle window: a drag pad that turns the active view's camera
// (the pad's width is one turn of heading, its height half a turn of
// pitch; a marker shows the camera and, with its arrow, the roll), the
// axis snap, the zoom bar, the four projection buttons and the lens
// slider with its 35 mm focal length. The view pushes its camera back
// with SetAngles, SetZoomBar, SetLensAngle and SetProjection.
#pragma once

#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include "ui/CPaletteWindow.h"

class CBitmapToggleButton;
class CClickScrollBar;
class CClickSlider;
class CGLPreviewCtrl;
class CMorvexView;
class CvQView;
class wxButton;
class wxDC;

class CAngleDialog : public CPaletteWindow {
 public:
  static constexpr double kPi = 3.14159265358979;
  static constexpr double kQuarterTurn = 1.570796326794895;
  static constexpr double kShiftStep = 0.26179938779914913;  // 15 degrees
  static constexpr double kSnapReach = 0.26158140329640217;
  // Requests of the zoom bar, as the scroll bar sends them.
  enum ZoomRequest { kLineLeft, kLineRight, kPageLeft, kPageRight, kThumb, kEndScroll };

  explicit CAngleDialog(wxWindow* parent);
  ~CAngleDialog() override;

  // ---- What the view pushes into the window
  // Heading, pitch, roll and 1.0.
  void SetAngles(const double angles[4]);
  void SetZoomBar(double scale);
  void SetLensAngle(int degrees);
  // Checks the radio of a projection code (1600-1603; others are taken as
  // the nearest) and gives the code to `camera` (null: the active view's).
  void SetProjection(int code, CvQView* camera = nullptr);
  void EnableSnap(bool on);
  // The release snap at the marker of the current angles.
  void SnapCurrentAngles();

  // ---- Pad geometry and drawing (pad pixels are the window's client pixels)
  void DrawMarker(wxDC& dc, bool visible);
  void DrawPad(wxDC& dc);
  // Kind 0 sets heading and pitch from the point, 1 and 2 the roll from the
  // grabbed end of the roll line; a step above 0 rounds to its multiples;
  // axisSnap asks for the parallel projection.
  void SetFromPad(int x, int y, int kind, double step, bool axisSnap);
  void PadToAngles(int x, int y, double* heading, double* pitch) const;
  void AnglesToPad(double heading, double pitch, int* x, int* y) const;
  double RollFromPoint(int x, int y, int handle) const;
  int HitRollHandle(int x, int y) const;
  void EnableLensControls(bool on);
  void SnapToAxisView(int x, int y);
  void ShowAngleReadouts();

  // ---- Input (callable by tests as the events would call them)
  void PadButtonDown(int x, int y, bool right);
  void PadMove(int x, int y);
  void PadButtonUp(int x, int y, bool right);
  void ZoomScroll(ZoomRequest request, int thumb = 0);
  void LensScroll(int position);
  void PressDefaultLens();
  // Radio index 0-3 (1006-1009) chosen.
  void PressProjection(int index);
  void ToggleSnap();
  void ToggleCompact();
  bool IsCompact() const;

  // The scale a zoom-bar position stands for, and back.
  static double ScaleOfPosition(int position, double distMin);
  static int PositionOfScale(double scale, double distMin);
  // The lens angle of a slider position (1-170 degrees), and back.
  static int LensAngleOfPosition(int position);
  static int PositionOfLensAngle(int degrees);

  // ---- State (readable by tests)
  double mHeading = 0.0;
  double mPitch = 0.0;
  double mRoll = 0.0;
  int mProjectionIndex = 1;
  int mProjectionCode = 1601;
  int mSnap = 1;
  double mZoom = 0.5;
  int mZoomPosition = 20;
  int mPadLeft = 0, mPadTop = 0, mPadRight = 0, mPadBottom = 0;
  bool mDragging = false;
  bool mLeftDown = false;
  bool mRightDown = false;
  bool mRollReset = false;
  int mGrabbed = 0;
  int mLastX = -1, mLastY = -1;
  double mKeptHeading = 0.0, mKeptPitch = 0.0;

  wxStaticText* GetText(int id) const;
  CClickSlider* GetLensSlider() const { return mLensSlider; }
  CClickScrollBar* GetZoomBar() const { return mZoomBar; }
  wxRadioButton* GetRadio(int index) const { return mRadios[index]; }
  wxCheckBox* GetSnapCheck() const { return mSnapCheck; }
  wxWindow* GetPad() const { return mPadWindow; }

 private:
  CMorvexView* ActiveView() const;
  bool InWizard() const;
  // The body wizard's preview, which the window addresses while the wizard
  // is active; null otherwise.
  CGLPreviewCtrl* WizardPreview() const;
  bool PadEnabled() const;
  void RedrawActiveView();
  void SyncAnimationCamera();
  void SetZoomPosition(int position);
  void ShowLensTexts(int degrees);
  void MakeBackground();
  void OnPadPaint(wxPaintEvent& event);
  void OnPanelPaint(wxPaintEvent& event);
  void OnPadMouse(wxMouseEvent& event);
  void OnPadCaptureLost(wxMouseCaptureLostEvent& event);
  void OnScroll(wxScrollEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnRadio(wxCommandEvent& event);
  void OnCheck(wxCommandEvent& event);
  void OnWheel(wxMouseEvent& event);
  void OnCharHook(wxKeyEvent& event);

  wxWindow* mPadWindow = nullptr;
  wxCheckBox* mSnapCheck = nullptr;
  CClickScrollBar* mZoomBar = nullptr;
  wxRadioButton* mRadios[4] = {};
  CClickSlider* mLensSlider = nullptr;
  wxButton* mDefaultLens = nullptr;
  CBitmapToggleButton* mToggle = nullptr;
  wxBitmap mBackground;
  long mMoveClockOffset = 0;
  bool mMoveClockSet = false;
};
