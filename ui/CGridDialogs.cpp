/*
 * Builds the grid, extrude and import dialogs from static item tables and moves values between
 * their public members and the controls. The caller fills the members first. DoDataExchange then
 * serves both directions, and UpdateData(false) loads the controls again after a Default button
 * has changed the members. Each OnInitDialog fetches the scene's unit before the base call and
 * looks up controls only after it. The import dialog also works out its factor again from the mCtx
 * members when the mode changes or the defaults are restored.
 */
#include "ui/CGridDialogs.h"

#include <wx/radiobut.h>

#include <cstdio>

#include "app/CAppState.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "ui/CColorButton.h"
#include "ui/CvDialogLayout.h"

namespace {

// Each row holds id, kind, text, left, top, width, height and flags. kDsGroup marks the first
// radio of a set, and the code addresses the set by that id (1050 here), so the radios must stay
// together and in order for index 0..2 to keep its meaning.
const CDlgItem kGridItems[] = {
    {9001, kDlgGroupBox, nullptr, 7, 4, 226, 32, 0},
    {9002, kDlgStatic, nullptr, 16, 18, 28, 10, 0},
    {1064, kDlgCustom, nullptr, 46, 16, 30, 12, 0},
    {9003, kDlgStatic, nullptr, 100, 18, 36, 10, 0},
    {1065, kDlgCustom, nullptr, 138, 16, 30, 12, 0},
    {9004, kDlgGroupBox, nullptr, 7, 40, 226, 36, 0},
    {1050, kDlgRadio, nullptr, 16, 54, 64, 12, kDsGroup},
    {1051, kDlgRadio, nullptr, 84, 54, 76, 12, 0},
    {1052, kDlgRadio, nullptr, 164, 54, 60, 12, 0},
    {9005, kDlgStatic, nullptr, 12, 86, 96, 10, 0},
    {1053, kDlgEdit, nullptr, 110, 84, 44, 12, kDsRight},
    {1301, kDlgStatic, nullptr, 158, 86, 24, 10, 0},
    {9006, kDlgStatic, nullptr, 12, 104, 96, 10, 0},
    {1019, kDlgEdit, nullptr, 110, 102, 44, 12, kDsRight},
    {9007, kDlgGroupBox, nullptr, 7, 120, 226, 30, 0},
    {1049, kDlgEdit, nullptr, 16, 133, 30, 12, kDsRight},
    {9008, kDlgStatic, nullptr, 50, 135, 60, 10, 0},
    {1082, kDlgButton, nullptr, 7, 158, 60, 14, 0},
    {1, kDlgDefButton, nullptr, 120, 158, 50, 14, 0},
    {2, kDlgButton, nullptr, 178, 158, 50, 14, 0},
};
// The row count comes from std::size, so rows can be added or removed without a second edit.
const CDlgTemplate kGridTable{195, nullptr, 240, 180, kGridItems, static_cast<int>(std::size(kGridItems))};

// The two grid values, 1045 and 1046, are read-only and there for reference. The user's input is
// the radio set starting at 1041 and the amount in 1044.
const CDlgItem kExtrudeItems[] = {
    {9001, kDlgGroupBox, nullptr, 7, 4, 226, 44, 0},
    {9002, kDlgStatic, nullptr, 14, 18, 96, 10, 0},
    {1045, kDlgEdit, nullptr, 112, 16, 60, 12, kDsReadOnly | kDsRight},
    {1303, kDlgStatic, nullptr, 176, 18, 24, 10, 0},
    {9003, kDlgStatic, nullptr, 14, 32, 96, 10, 0},
    {1046, kDlgEdit, nullptr, 112, 30, 60, 12, kDsReadOnly | kDsRight},
    {1304, kDlgStatic, nullptr, 176, 32, 24, 10, 0},
    {9004, kDlgGroupBox, nullptr, 7, 52, 226, 58, 0},
    {1041, kDlgRadio, nullptr, 16, 64, 120, 12, kDsGroup},
    {1042, kDlgRadio, nullptr, 16, 78, 120, 12, 0},
    {1043, kDlgRadio, nullptr, 16, 92, 140, 12, 0},
    {9005, kDlgGroupBox, nullptr, 7, 114, 226, 28, 0},
    {1044, kDlgEdit, nullptr, 16, 125, 60, 12, kDsRight},
    {1302, kDlgStatic, nullptr, 80, 127, 24, 10, 0},
    {1016, kDlgButton, nullptr, 7, 150, 60, 14, 0},
    {1, kDlgDefButton, nullptr, 120, 150, 50, 14, 0},
    {2, kDlgButton, nullptr, 178, 150, 50, 14, 0},
};
const CDlgTemplate kExtrudeTable{212, nullptr, 240, 172, kExtrudeItems, static_cast<int>(std::size(kExtrudeItems))};

// Extents and grid values are read-only. The factor edit 1037 sits right below radio 1040, the
// mode that enables it.
const CDlgItem kImportItems[] = {
    {9001, kDlgGroupBox, nullptr, 7, 4, 246, 60, 0},
    {9002, kDlgStatic, nullptr, 16, 18, 14, 10, 0},
    {1022, kDlgEdit, nullptr, 32, 16, 70, 12, kDsReadOnly | kDsRight},
    {1305, kDlgStatic, nullptr, 106, 18, 24, 10, 0},
    {9003, kDlgStatic, nullptr, 16, 32, 14, 10, 0},
    {1023, kDlgEdit, nullptr, 32, 30, 70, 12, kDsReadOnly | kDsRight},
    {1306, kDlgStatic, nullptr, 106, 32, 24, 10, 0},
    {9004, kDlgStatic, nullptr, 16, 46, 14, 10, 0},
    {1024, kDlgEdit, nullptr, 32, 44, 70, 12, kDsReadOnly | kDsRight},
    {1307, kDlgStatic, nullptr, 106, 46, 24, 10, 0},
    {9005, kDlgGroupBox, nullptr, 136, 4, 117, 60, 0},
    {9006, kDlgStatic, nullptr, 142, 18, 44, 10, 0},
    {1020, kDlgEdit, nullptr, 142, 28, 70, 12, kDsReadOnly | kDsRight},
    {1303, kDlgStatic, nullptr, 216, 30, 24, 10, 0},
    {9007, kDlgStatic, nullptr, 142, 42, 44, 10, 0},
    {1021, kDlgEdit, nullptr, 186, 40, 40, 12, kDsReadOnly | kDsRight},
    {1304, kDlgStatic, nullptr, 228, 42, 24, 10, 0},
    {9008, kDlgGroupBox, nullptr, 7, 68, 246, 48, 0},
    {1038, kDlgRadio, nullptr, 16, 80, 60, 12, kDsGroup},
    {1039, kDlgRadio, nullptr, 80, 80, 76, 12, 0},
    {1040, kDlgRadio, nullptr, 160, 80, 88, 12, 0},
    {1037, kDlgEdit, nullptr, 160, 96, 70, 12, kDsRight},
    {9009, kDlgStatic, nullptr, 12, 124, 170, 10, 0},
    {1036, kDlgEdit, nullptr, 190, 122, 40, 12, kDsRight},
    {9010, kDlgStatic, nullptr, 12, 140, 170, 10, 0},
    {1035, kDlgEdit, nullptr, 190, 138, 40, 12, kDsRight},
    {1120, kDlgButton, nullptr, 7, 160, 60, 14, 0},
    {1, kDlgDefButton, nullptr, 140, 160, 50, 14, 0},
    {2, kDlgButton, nullptr, 198, 160, 50, 14, 0},
};
const CDlgTemplate kImportTable{194, nullptr, 260, 182, kImportItems, static_cast<int>(std::size(kImportItems))};

std::string UnitLabel() { return gAppState.mUnitLabel; }

wxColour ToColour(const unsigned char c[3]) { return wxColour(c[0], c[1], c[2]); }

// Alpha is dropped, because the dialogs keep three bytes per colour.
void FromColour(const wxColour& colour, unsigned char c[3]) {
  c[0] = colour.Red();
  c[1] = colour.Green();
  c[2] = colour.Blue();
}

}  // namespace

// ---------------------------------------------------------------------------
// Grid

CGridDialog::CGridDialog(wxWindow* parent) : CTableDialog(parent, kGridTable) {}

// The id is not checked, so a custom row of any id becomes a colour button. DoDataExchange relies
// on that type for 1064 and 1065.
wxWindow* CGridDialog::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  return new CColorButton(host, item.id, rect.GetPosition(), rect.GetSize());
}

void CGridDialog::OnInitDialog() {
  // Set before the base call, so the unit is already there whenever DoDataExchange writes label
  // 1301.
  mUnit = UnitLabel();
  CTableDialog::OnInitDialog();
  for (int id : RadioGroup(1050)) {
    // Each radio gets the same handler, which asks the group for its index. mStyle therefore
    // follows a click at once and does not wait for a save.
    FindItem(id)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { mStyle = GetRadioIndex(1050); });
  }
  FindItem(1082)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

void CGridDialog::DoDataExchange(CDataExchange& dx) {
  // If a colour button cannot be found, its colour is skipped in both directions and the member
  // keeps its value.
  auto* grid = Item<CColorButton>(1064);
  auto* plane = Item<CColorButton>(1065);
  if (dx.IsSaving()) {
    if (grid != nullptr) FromColour(grid->GetColor(), mGridColor);
    if (plane != nullptr) FromColour(plane->GetColor(), mPlaneColor);
  } else {
    if (grid != nullptr) grid->SetColor(ToColour(mGridColor));
    if (plane != nullptr) plane->SetColor(ToColour(mPlaneColor));
  }
  // The last two arguments are the allowed range. The values set in OnDefault have to lie inside
  // these ranges.
  dx.UInt(1049, mSnap, 1, 16);
  dx.Radio(1050, mStyle);
  dx.UInt(1053, mSize, 10, 5000);
  dx.UInt(1019, mInterval, 1, 1000);
  dx.Text(1301, mUnit);
}

void CGridDialog::OnDefault() {
  mSize = 100;
  mInterval = 10;
  mSnap = 5;
  mStyle = 0;
  const unsigned char grid[3] = {102, 178, 102};
  const unsigned char plane[3] = {178, 51, 178};
  for (int i = 0; i < 3; ++i) {
    mGridColor[i] = grid[i];
    mPlaneColor[i] = plane[i];
  }
  // Loads the new members into the controls, replacing whatever the user had typed. Without it a
  // later save would read the old control contents back.
  UpdateData(false);
  Refresh();
}

// ---------------------------------------------------------------------------
// Extrude

CExtrudeDialog::CExtrudeDialog(wxWindow* parent) : CTableDialog(parent, kExtrudeTable) {}

void CExtrudeDialog::OnInitDialog() {
  mUnit = UnitLabel();
  CTableDialog::OnInitDialog();
}

void CExtrudeDialog::DoDataExchange(CDataExchange& dx) {
  dx.Float(1045, mGridSize);
  dx.Float(1046, mGridInterval);
  dx.Radio(1041, mMethod);
  dx.Float(1044, mAmount);
  // One unit string serves the amount label and both grid value labels.
  for (int id : {1302, 1303, 1304}) dx.Text(id, mUnit);
}

// ---------------------------------------------------------------------------
// Import

CImportDialog::CImportDialog(wxWindow* parent) : CTableDialog(parent, kImportTable) {}

void CImportDialog::OnInitDialog() {
  mUnit = UnitLabel();
  CTableDialog::OnInitDialog();
  // Both states come from members, so the caller has to set mMode and mDivisionsEnabled before the
  // dialog is initialised.
  EnableItem(1037, mMode == 2);
  EnableItem(1035, mDivisionsEnabled);
  const int ids[3] = {1038, 1039, 1040};
  for (int k = 0; k < 3; ++k) {
    // k is captured by value, which fixes one mode per radio: 1038 gives 0, 1039 gives 1 and 1040
    // gives 2.
    FindItem(ids[k])->Bind(wxEVT_RADIOBUTTON, [this, k](wxCommandEvent&) { OnMode(k); });
  }
  FindItem(1120)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

void CImportDialog::DoDataExchange(CDataExchange& dx) {
  dx.UInt(1035, mDivisions, 1, 20);
  dx.UInt(1036, mAngle, 0, 180);
  dx.Float(1022, mExtent[0]);
  dx.Float(1023, mExtent[1]);
  dx.Float(1024, mExtent[2]);
  dx.Float(1020, mGridSize);
  dx.Float(1021, mGridInterval);
  // Saving parses the edit. Loading goes through ShowFactor, so the text has the same format as
  // after a mode change.
  if (dx.IsSaving()) {
    dx.Float(1037, mFactor);
  } else {
    ShowFactor(mFactor);
  }
  dx.Radio(1038, mMode);
  for (int id : {1303, 1304, 1305, 1306, 1307}) dx.Text(id, mUnit);
}

void CImportDialog::ShowFactor(double factor) {
  char text[64];
  // Four decimals, padded to eleven characters: 2.54 becomes five blanks and 2.5400. A huge value
  // is cut to fit the buffer and cannot run past it.
  std::snprintf(text, sizeof text, "%11.4f", factor);
  SetItemText(1037, text);
}

// Shows the factor for the chosen mode but leaves mFactor alone. Each switch therefore starts from
// the same stored factor, and the shown text reaches mFactor only on a save.
void CImportDialog::OnMode(int mode) {
  mMode = mode;
  EnableItem(1037, mode == 2);
  ShowFactor(CvDialog::ImportScale(mCtxGridSize, mCtxExtent, mCtxFixed, mode, mCtxCallerFactor, mFactor));
}

void CImportDialog::OnDefault() {
  CvPrefs* prefs = gGlobals.mPrefs;
  // These values apply when there are no preferences: angle 60, 4 divisions, mode 0 and factor 1.
  int angle = 60, divisions = 4, mode = 0;
  double factor = 1.0;
  if (prefs != nullptr) {
    // The stored group is reset at once, whatever ends the dialog.
    prefs->ResetImportGroup();
    prefs->GetImportSettings(angle, divisions, mode, factor);
  }
  // A negative setting becomes 0 before the cast. Otherwise -1 would turn into 4294967295.
  mAngle = static_cast<unsigned>(std::max(0, angle));
  mDivisions = static_cast<unsigned>(std::max(0, divisions));
  mMode = mode;
  mFactor = static_cast<float>(CvDialog::ImportScale(mCtxGridSize, mCtxExtent, mCtxFixed, mode, mCtxCallerFactor, factor));
  UpdateData(false);
  // DoDataExchange sets values but not enabled states, so the factor edit has to follow the new
  // mode here.
  EnableItem(1037, mMode == 2);
}
