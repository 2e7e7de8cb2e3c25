// The light window: the two directional lights of the active view. A pad
// shows each light as a small picture where its heading and pitch put it
// (the camera pad's mapping); dragging moves a light. Sliders set the two
// intensities and the ambient level, colour buttons the light colours,
// two radios whether the lights follow the screen or the grid. Every
// change goes to the view at once; the view loads the window back with
// SetLights.
#pragma once

#include <wx/bitmap.h>
#include <wx/checkbox.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <array>

#include "ui/CPaletteWindow.h"

class CBitmapToggleButton;
class CClickSlider;
class CColorButton;
class CMorvexView;
class wxDC;
struct CvLightSet;

class CLightDialog : public CPaletteWindow {
 public:
  static constexpr int kRecordSize = 14;
  static constexpr double kShiftStep = 0.26179938779914913;  // 15 degrees

  explicit CLightDialog(wxWindow* parent);
  ~CLightDialog() override;

  // The record of a light set: headings, pitches, intensities, ambient,
  // the two colours and the follow mode.
  static std::array<double, kRecordSize> RecordOf(const CvLightSet& lights);
  void SetLights(const double record[kRecordSize]);
  // The window's values as a record.
  std::array<double, kRecordSize> GetRecord() const;
  // The record to the active view, or in the four-view layout with a flat
  // pane active to every flat pane.
  void ApplyToViews();
  void ToggleCompact();
  bool IsCompact() const;

  void DrawLights(wxDC& dc);
  void DrawPad(wxDC& dc) const;
  void SetLightFromPad(int x, int y, int light, double step);
  void PadToAngles(int x, int y, double* heading, double* pitch) const;
  void AnglesToPad(double heading, double pitch, int* x, int* y) const;
  // Light 1 (0) or light 2 (1) under a pad point.
  int HitLightPicture(int x, int y) const;

  // ---- Input (callable by tests as the events would call them)
  void PadButtonDown(int x, int y, bool right);
  void PadMove(int x, int y);
  void PadButtonUp(int x, int y, bool right);
  // Slider 1003, 1004 or 1005 moved to a position.
  void LevelScroll(int id, int position);
  void ToggleShowLights();
  void PressDefault();
  void ChooseFollow(int mode);

  // ---- State (readable by tests)
  double mHeading[2] = {0.0, 0.0};
  double mPitch[2] = {0.0, 0.0};
  double mLevel[3] = {0.0, 0.0, 0.0};  // intensity 1, intensity 2, ambient
  double mColour[2][3] = {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
  int mFollow = 0;
  int mShowLights = 0;
  int mFollowIndex = -1;
  int mPadLeft = 0, mPadTop = 0, mPadRight = 0, mPadBottom = 0;
  wxRect mPictureRect[2];
  bool mDragging = false;
  bool mLeftDown = false;
  bool mRightDown = false;
  bool mFirstMoveDone = false;
  int mLight = 0;
  int mLastX = -1, mLastY = -1;

  CClickSlider* GetSlider(int index) const { return mSliders[index]; }
  wxStaticText* GetText(int id) const;
  CColorButton* GetColourButton(int light) const { return mColourButtons[light]; }
  wxRadioButton* GetFollowRadio(int mode) const { return mFollowRadios[mode]; }
  wxWindow* GetPad() const { return mPadWindow; }

 private:
  CMorvexView* ActiveView() const;
  // The views a change goes to under the four-view rule.
  template <typename F>
  void ForTargetViews(F&& apply);
  void ShowLevels();
  // The two pictures' rectangles from the lights' angles.
  void LayoutPictures();
  void OnPadPaint(wxPaintEvent& event);
  void OnPadMouse(wxMouseEvent& event);
  void OnPadCaptureLost(wxMouseCaptureLostEvent& event);
  void OnSlider(wxCommandEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnRadio(wxCommandEvent& event);
  void OnCheck(wxCommandEvent& event);
  void OnCharHook(wxKeyEvent& event);

  wxWindow* mPadWindow = nullptr;
  wxCheckBox* mShowCheck = nullptr;
  CClickSlider* mSliders[3] = {};
  CColorButton* mColourButtons[2] = {};
  wxRadioButton* mFollowRadios[2] = {};
  CBitmapToggleButton* mToggle = nullptr;
  wxBitmap mPictures[2];
};
