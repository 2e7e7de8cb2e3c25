/*
 * Asks for the settings of a repeated copy and of a circular array. Each dialog names its controls
 * in a table, places them again in OnInitDialog and moves its values through DoDataExchange, where
 * the count limits are given. In the repeat dialog the three size fields can follow one another
 * while the check 1250 is on; mSyncing is set around writes made by the code so that they do not
 * start this copying. Its OnOK first pulls sizes and count into range, then leaves the checks to
 * the base class.
 */
#include "ui/CCopyDialogs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "app/CAppState.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "ui/CValueDialogs.h"
#include "ui/CvDialogBridgeUi.h"
#include "ui/CvDialogLayout.h"

namespace {

// The ids run in threes: edits 1241, 1244 and 1247, units 1255 and labels 9005 and 9008 each begin
// a column of three rows, and the loops below add the row number. Renumbering one breaks them.
const CDlgItem kRepeatItems[] = {
    {1328, kDlgPicture, nullptr, 2, 2, 160, 56, 0},
    {9001, kDlgStatic, nullptr, 3, 64, 76, 10, 0},
    {1251, kDlgEdit, nullptr, 82, 62, 26, 12, kDsRight},
    {9002, kDlgStatic, nullptr, 12, 80, 40, 10, 0},
    {9003, kDlgStatic, nullptr, 66, 80, 40, 10, 0},
    {9004, kDlgStatic, nullptr, 124, 80, 40, 10, 0},
    {1241, kDlgEdit, nullptr, 12, 92, 26, 12, kDsRight},
    {1255, kDlgStatic, nullptr, 40, 94, 16, 10, 0},
    {1242, kDlgEdit, nullptr, 12, 106, 26, 12, kDsRight},
    {1256, kDlgStatic, nullptr, 40, 108, 16, 10, 0},
    {1243, kDlgEdit, nullptr, 12, 120, 26, 12, kDsRight},
    {1257, kDlgStatic, nullptr, 40, 122, 16, 10, 0},
    {9005, kDlgStatic, nullptr, 58, 94, 18, 10, 0},
    {1244, kDlgEdit, nullptr, 77, 92, 26, 12, kDsRight},
    {9006, kDlgStatic, nullptr, 58, 108, 18, 10, 0},
    {1245, kDlgEdit, nullptr, 77, 106, 26, 12, kDsRight},
    {9007, kDlgStatic, nullptr, 58, 122, 18, 10, 0},
    {1246, kDlgEdit, nullptr, 77, 120, 26, 12, kDsRight},
    {1247, kDlgEdit, nullptr, 124, 92, 26, 12, kDsRight},
    {9008, kDlgStatic, nullptr, 151, 94, 10, 10, 0},
    {1248, kDlgEdit, nullptr, 124, 106, 26, 12, kDsRight},
    {9009, kDlgStatic, nullptr, 151, 108, 10, 10, 0},
    {1249, kDlgEdit, nullptr, 124, 120, 26, 12, kDsRight},
    {9010, kDlgStatic, nullptr, 151, 122, 10, 10, 0},
    {1250, kDlgCheck, nullptr, 124, 134, 40, 12, 0},
    {1258, kDlgButton, nullptr, 7, 150, 80, 15, 0},
    {1, kDlgDefButton, nullptr, 93, 150, 36, 15, 0},
    {2, kDlgButton, nullptr, 133, 150, 36, 15, 0},
};
const CDlgTemplate kRepeatTable{446, nullptr, 180, 170, kRepeatItems, static_cast<int>(std::size(kRepeatItems))};

const CDlgItem kCircularItems[] = {
    {1345, kDlgPicture, nullptr, 2, 2, 172, 57, 0},
    {9001, kDlgStatic, nullptr, 2, 63, 106, 10, 0},
    {1254, kDlgEdit, nullptr, 108, 62, 26, 13, kDsRight},
    {1347, kDlgGroupBox, nullptr, 9, 82, 153, 52, 0},
    {1252, kDlgRadio, nullptr, 23, 95, 80, 10, kDsGroup},
    {1253, kDlgRadio, nullptr, 23, 111, 80, 10, 0},
    {1, kDlgDefButton, nullptr, 40, 141, 36, 16, 0},
    {2, kDlgButton, nullptr, 86, 141, 36, 16, 0},
};
const CDlgTemplate kCircularTable{447, nullptr, 180, 163, kCircularItems, static_cast<int>(std::size(kCircularItems))};

// The limits OK puts a size and a count back into.
constexpr double kSizeLow = 0.001;
constexpr double kSizeHigh = 100000.0;

// The magnitude pulled into [low, high], the sign as typed (0 counts as
// positive).
double CorrectSize(double v) {
  // 0 becomes 0.001, -0.0002 becomes -0.001 and 250000 becomes 100000. A value in range returns
  // unchanged, which is how OnOK sees that no correction was needed.
  const double sign = v < 0.0 ? -1.0 : 1.0;
  const double m = std::fabs(v);
  if (m < kSizeLow) return sign * kSizeLow;
  if (m > kSizeHigh) return sign * kSizeHigh;
  return v;
}

std::string Shown(double v) {
  char text[64];
  // Six digits show both limits in full, as 0.001 and 100000.
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------

CRepeatCopyDialog::CRepeatCopyDialog(wxWindow* parent) : CTableDialog(parent, kRepeatTable) {}

void CRepeatCopyDialog::DoDataExchange(CDataExchange& dx) {
  dx.UInt(1251, mCount, 1, 1000);
  dx.Check(1250, mProportional);
  for (int i = 0; i < 9; ++i) dx.Float(kEdits[i], mValue[i]);
  for (int i = 0; i < 3; ++i) dx.Text(1255 + i, mUnit[i]);
}

void CRepeatCopyDialog::OnInitDialog() {
  // The labels 1255 to 1257 are filled from mUnit in DoDataExchange, so the unit has to be in
  // place before values go to the controls.
  for (std::string& unit : mUnit) unit = gAppState.mUnitLabel;
  CTableDialog::OnInitDialog();
  using namespace CvDialogLayout;
  UseWindowFont(this);
  Place(*this, 1328, 3, 2, 260, 84);
  SetPicture(*this, 1328, CvDialogPicture(475, wxSize(260, 84)));
  Place(*this, 9001, 5, 96, 118, 18);
  Place(*this, 1251, 125, 94, 40, 18);
  Place(*this, 9002, 18, 121, 80, 18);
  Place(*this, 9003, 102, 121, 80, 18);
  Place(*this, 9004, 186, 121, 70, 18);
  const int rows[3] = {141, 161, 181};
  for (int r = 0; r < 3; ++r) {
    Place(*this, 1241 + r, 18, rows[r], 40, 18);
    Place(*this, 1255 + r, 60, rows[r] + 2, 26, 18);
    Place(*this, 9005 + r, 86, rows[r] + 2, 30, 18);
    Place(*this, 1244 + r, 116, rows[r], 40, 18);
    Place(*this, 1247 + r, 186, rows[r], 40, 18);
    Place(*this, 9008 + r, 226, rows[r] + 2, 14, 18);
  }
  Place(*this, 1250, 186, 201, 70, 18);
  Place(*this, 1258, 10, 225, 120, 23);
  Place(*this, 1, 140, 225, 55, 23);
  Place(*this, 2, 200, 225, 55, 23);
  SetWidthAndClientHeight(this, 270, 260);
  // Bound last, so the texts set up to here do not run OnSize.
  for (int k = 0; k < 3; ++k) {
    FindItem(1247 + k)->Bind(wxEVT_TEXT, [this, k](wxCommandEvent&) { OnSize(k); });
  }
  FindItem(1258)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

void CRepeatCopyDialog::OnSize(int which) {
  if (mSyncing || !IsChecked(1250)) return;
  const std::string text = GetItemText(1247 + which);
  double v = 0.0;
  if (!CvParseNumber(text, v)) return;
  // Setting the other two fields can raise their own text events; mSyncing stops those from
  // copying back again.
  mSyncing = true;
  for (int j = 0; j < 3; ++j) {
    // The text is copied, not the parsed number, so the fields match exactly as typed. A text that
    // does not parse has already returned above and leaves the others alone.
    if (j != which) SetItemText(1247 + j, text);
  }
  mSyncing = false;
}

void CRepeatCopyDialog::OnDefault() {
  if (CvPrefs* prefs = gGlobals.mPrefs) {
    // The group is reset in the preferences first and then read back, so the fields show what the
    // preferences now hold.
    prefs->ResetRepeatCopyGroup();
    int count = 1, check = 1;
    double values[9];
    prefs->GetRepeatCopySettings(count, check, values);
    // A negative count would turn into a huge unsigned number.
    mCount = static_cast<unsigned>(std::max(0, count));
    mProportional = check;
    for (int i = 0; i < 9; ++i) mValue[i] = static_cast<float>(values[i]);
  } else {
    mCount = 1;
    mProportional = 1;
    // Without preferences the first six values are 0 and the last three 100.
    for (int i = 0; i < 9; ++i) mValue[i] = i < 6 ? 0.0f : 100.0f;
  }
  // Without the flag, filling one size field would copy its text over the other two while 1250 is
  // ticked.
  mSyncing = true;
  UpdateData(false);
  mSyncing = false;
}

void CRepeatCopyDialog::OnOK() {
  // Sizes and count out of their limits are put back into them first (a
  // text that is no number is left to the checks, which refuse it).
  bool corrected = false;
  mSyncing = true;
  for (int k = 0; k < 3; ++k) {
    double v = 0.0;
    if (!CvParseNumber(GetItemText(1247 + k), v)) continue;
    const double c = CorrectSize(v);
    if (c != v) {
      SetItemText(1247 + k, Shown(c));
      corrected = true;
    }
  }
  double count = 0.0;
  // Only whole numbers are corrected: 0 becomes 1 and 2500 becomes 1000, while 2.5 or -3 is left
  // for the base class checks.
  if (CvParseNumber(GetItemText(1251), count) && count == std::floor(count)) {
    if (count == 0.0) {
      SetItemText(1251, "1");
      corrected = true;
    } else if (count > 1000.0) {
      SetItemText(1251, "1000");
      corrected = true;
    }
  }
  mSyncing = false;
  if (corrected) Update();
  CTableDialog::OnOK();
}

// ---------------------------------------------------------------------------

CCircularArrayDialog::CCircularArrayDialog(wxWindow* parent) : CTableDialog(parent, kCircularTable) {}

void CCircularArrayDialog::DoDataExchange(CDataExchange& dx) {
  // 1252 is the first button of the group and stands for it; 1253 follows in the table without
  // kDsGroup and so belongs to the same group.
  dx.Radio(1252, mMode);
  dx.Int(1254, mCount, 1, 1000);
}

void CCircularArrayDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  using namespace CvDialogLayout;
  UseWindowFont(this);
  Place(*this, 1345, 3, 3, 258, 85);
  SetPicture(*this, 1345, CvDialogPicture(474, wxSize(258, 85)));
  Place(*this, 9001, 3, 95, 160, 16);
  Place(*this, 1254, 163, 93, 40, 20);
  Place(*this, 1347, 14, 123, 230, 78);
  Place(*this, 1252, 35, 143, 120, 16);
  Place(*this, 1253, 35, 167, 120, 16);
  Place(*this, 1, 60, 212, 55, 24);
  Place(*this, 2, 130, 212, 55, 24);
  SetWidthAndClientHeight(this, 270, 245);
}
