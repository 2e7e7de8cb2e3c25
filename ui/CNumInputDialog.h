// The numeric input window: the selection's position, rotation angles,
// size and box as numbers in the document's length unit, typed anew
// (absolute mode) or as changes (relative mode) and applied as one command
// (kCmdNumericApply). While a tool drags, the tools feed it live values. The sixteen
// values it shows come from the scene's numeric transform.
//
// A typed text that is not a number (it holds a letter) is marked in the
// window and not applied: the field keeps its last good value.
#pragma once

#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/checkbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <array>

#include "ui/CPaletteWindow.h"

class CBitmapToggleButton;

class CNumInputDialog : public CPaletteWindow {
 public:
  static constexpr int kValueCount = 16;
  static constexpr int kEditCount = 15;
  static constexpr int kRecordSize = 23;
  // Edit ids in the order of the value vector.
  static constexpr std::array<int, kEditCount> kEditIds = {1304, 1306, 1308, 1295, 1293, 1297, 1286, 1288,
                                                          1290, 1311, 1313, 1315, 1318, 1320, 1322};
  static constexpr int kCompactWidth = 415;
  static constexpr int kExpandedWidth = 578;

  explicit CNumInputDialog(wxWindow* parent);
  ~CNumInputDialog() override;

  // The window the tools and views talk to (null before it exists).
  static CNumInputDialog* Get() { return sInstance; }
  // The refresh request shared with the main view.
  static inline bool sRefreshPending = false;

  // Whether a text reads as a number (no alphabetic character).
  static bool IsNumericText(const wxString& text);
  // The text of a value as the window writes it.
  static wxString FormatValue(double value);

  void ResetDisplay(int relative);
  void SyncFields(int showPercent, int* out);
  // Sets the refresh request when the window is shown; answers whether it is.
  bool RequestRefresh();
  void SetFromScene(const double values[kValueCount], char kind);
  void LinkFields();
  void Apply();
  void ShowVertexLabel(bool vertex);
  void SetLiveValue(int kind, const double* vector);
  void SetLiveValue3(int kind, double x, double y, double z);
  void ShowLiveValues();
  // The compact toggle (command 1323).
  void ToggleCompact();
  // Builds the record of command kCmdNumericApply from the display and scene values.
  void BuildRecord(double out[kRecordSize]) const;

  // ---- state, readable by tests and the command executor
  int mRelative = 0;
  int mProportional = 0;
  int mApplyByButton = 0;
  double mScene[kValueCount] = {};
  double mDisplay[kValueCount] = {};
  double mPrevious[kValueCount] = {};
  bool IsLive() const { return mStarted; }
  bool IsCompact() const;
  bool IsFieldMarked(int index) const { return mMarked[index]; }
  wxTextCtrl* GetEdit(int index) const { return mEdits[index]; }
  wxChoice* GetUnitCombo() const { return mUnit; }
  // Types `text` into edit `index` as the user would.
  void TypeInto(int index, const wxString& text);
  // Applies from the Apply button, from the Enter key of edit `index`.
  void PressApply();
  void PressDefault();
  void PressEnter(int index);
  void SetRelative(int relative);

 private:
  // Places the unit, the two radios and the two buttons at the sizes their
  // texts need and moves the value columns beside them.
  void LayOutLeftColumn();
  void ReadEdits();
  void ReadEdit(int index);
  void WriteEdits();
  void FormatField(int index, double value);
  void OnEdit(wxCommandEvent& event);
  void OnEditFocus(wxFocusEvent& event);
  void OnEnter(wxCommandEvent& event);
  void OnButton(wxCommandEvent& event);
  void OnRadio(wxCommandEvent& event);
  void OnCheck(wxCommandEvent& event);
  void OnUnit(wxCommandEvent& event);
  int IndexOfEdit(int id) const;

  static inline CNumInputDialog* sInstance = nullptr;

  std::array<wxTextCtrl*, kEditCount> mEdits{};
  std::array<double, kEditCount> mValues{};
  std::array<bool, kEditCount> mMarked{};
  wxStaticText* mPercent[3] = {};
  wxStaticText* mCentreLabel = nullptr;
  wxStaticText* mVertexLabel = nullptr;
  wxRadioButton* mAbsoluteRadio = nullptr;
  wxRadioButton* mRelativeRadio = nullptr;
  wxCheckBox* mProportionalCheck = nullptr;
  wxChoice* mUnit = nullptr;
  CBitmapToggleButton* mToggle = nullptr;
  // How far the value columns stand right of their designed place, and the
  // client height: both grow when the left column's texts need more room.
  int mShift = 0;
  int mHeight = 82;
  int mHandling = -1;
  bool mWriting = false;
  char mKind = 0;
  // Live feedback of a drag.
  bool mStarted = false;
  bool mObjectMode = false;
  bool mHas[6] = {};
  double mLive[6][3] = {};
  double mStart[3][3] = {};
};
