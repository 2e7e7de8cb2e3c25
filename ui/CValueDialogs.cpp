/*
 * Defines small number-entry dialogs and the functions that open them. A dialog is a table of
 * controls handed to CTableDialog plus a DoDataExchange that ties its fields to members, with
 * limits where a field has a range. The CvAsk functions create no dialog: they pack their values
 * into CvDialogData and call CvDialog::RunValueDialog. CvRunLineDialog does the other half,
 * turning a dialog id and such data into a dialog on screen and writing the answer back on OK.
 * Both halves must agree on the keys "value", "from" and "to".
 */
#include "ui/CValueDialogs.h"

#include <wx/textctrl.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "platform/wx/CvWxHost.h"
#include "ui/CvDialogBridgeUi.h"
#include "ui/CvDialogLayout.h"

namespace {

// The tables and the DoDataExchange methods share these ids; a field is found by its id, so both
// have to change together.
constexpr int kValueEdit = 1017;
constexpr int kSecondEdit = 1018;

// The one-number dialogs: a label, the edit and the two buttons.
#define CV_ONE_NUMBER_TABLE(name, id)                          \
  const CDlgItem name##Items[] = {                             \
      {9001, kDlgStatic, nullptr, 7, 12, 110, 10, kDsRight},   \
      {kValueEdit, kDlgEdit, nullptr, 120, 10, 36, 12, 0},     \
      {1, kDlgDefButton, nullptr, 26, 34, 50, 14, 0},          \
      {2, kDlgButton, nullptr, 88, 34, 50, 14, 0},             \
  };                                                           \
  const CDlgTemplate name{id, nullptr, 166, 56, name##Items, 4};

// The macro defines two objects per line, here kSubdivideTableItems and the template
// kSubdivideTable that points to it.
CV_ONE_NUMBER_TABLE(kSubdivideTable, 222)
CV_ONE_NUMBER_TABLE(kOptimizeTable, 223)
CV_ONE_NUMBER_TABLE(kLatheTable, 224)
CV_ONE_NUMBER_TABLE(kSharpEdgeTable, 225)

const CDlgItem kSharpRateItems[] = {
    {9001, kDlgStatic, nullptr, 7, 12, 80, 10, kDsRight},
    {kValueEdit, kDlgEdit, nullptr, 90, 10, 36, 12, 0},
    {9002, kDlgStatic, nullptr, 130, 12, 12, 10, 0},
    {1, kDlgDefButton, nullptr, 20, 34, 50, 14, 0},
    {2, kDlgButton, nullptr, 82, 34, 50, 14, 0},
};
// The last number is the length of the item array, five here, and has to be adjusted by hand when
// an item is added or removed.
const CDlgTemplate kSharpRateTable{340, nullptr, 152, 56, kSharpRateItems, 5};

const CDlgItem kBevelItems[] = {
    {382, kDlgPicture, nullptr, 7, 7, 60, 46, 0},
    {9001, kDlgStatic, nullptr, 72, 9, 84, 10, 0},
    {1178, kDlgEdit, nullptr, 158, 7, 48, 12, kDsReadOnly | kDsRight},
    {9002, kDlgStatic, nullptr, 72, 25, 84, 10, 0},
    {1179, kDlgEdit, nullptr, 158, 23, 48, 12, kDsReadOnly | kDsRight},
    {9003, kDlgStatic, nullptr, 72, 43, 84, 10, 0},
    {1018, kDlgEdit, nullptr, 158, 41, 48, 12, kDsRight},
    {1304, kDlgStatic, nullptr, 209, 43, 20, 10, 0},
    {1, kDlgDefButton, nullptr, 54, 62, 50, 14, 0},
    {2, kDlgButton, nullptr, 116, 62, 50, 14, 0},
};
// Ten items: the picture, three labels with their edits, the unit text and the two buttons. Only
// the edit 1018 accepts typing.
const CDlgTemplate kBevelTable{370, nullptr, 232, 84, kBevelItems, 10};

const CDlgItem kLineWidthItems[] = {
    {9001, kDlgStatic, nullptr, 7, 12, 40, 10, kDsRight},
    {kValueEdit, kDlgEdit, nullptr, 50, 10, 40, 12, 0},
    {1, kDlgDefButton, nullptr, 7, 34, 50, 14, 0},
    {2, kDlgButton, nullptr, 66, 34, 50, 14, 0},
};
const CDlgTemplate kLineWidthTable{538, nullptr, 124, 56, kLineWidthItems, 4};

const CDlgItem kLWScaleItems[] = {
    {9001, kDlgStatic, nullptr, 7, 12, 24, 10, kDsRight},
    {kValueEdit, kDlgEdit, nullptr, 34, 10, 40, 12, 0},
    {9002, kDlgStatic, nullptr, 78, 12, 16, 10, 0},
    {1, kDlgDefButton, nullptr, 7, 34, 50, 14, 0},
    {2, kDlgButton, nullptr, 66, 34, 50, 14, 0},
};
const CDlgTemplate kLWScaleTable{537, nullptr, 124, 56, kLWScaleItems, 5};

const CDlgItem kLWSelect1Items[] = {
    {9001, kDlgStatic, nullptr, 7, 12, 24, 10, kDsRight},
    {kValueEdit, kDlgEdit, nullptr, 34, 10, 40, 12, 0},
    {9002, kDlgStatic, nullptr, 78, 12, 40, 10, 0},
    {1, kDlgDefButton, nullptr, 10, 34, 50, 14, 0},
    {2, kDlgButton, nullptr, 68, 34, 50, 14, 0},
};
const CDlgTemplate kLWSelect1Table{535, nullptr, 128, 56, kLWSelect1Items, 5};

const CDlgItem kLWSelect2Items[] = {
    {9001, kDlgStatic, nullptr, 7, 12, 24, 10, kDsRight},
    {kValueEdit, kDlgEdit, nullptr, 34, 10, 40, 12, 0},
    {9002, kDlgStatic, nullptr, 78, 12, 30, 10, 0},
    {kSecondEdit, kDlgEdit, nullptr, 34, 28, 40, 12, 0},
    {9003, kDlgStatic, nullptr, 78, 30, 30, 10, 0},
    {1, kDlgDefButton, nullptr, 7, 50, 50, 14, 0},
    {2, kDlgButton, nullptr, 64, 50, 50, 14, 0},
};
const CDlgTemplate kLWSelect2Table{536, nullptr, 122, 72, kLWSelect2Items, 7};

// A template, so that the bridge is handed the dialog under its concrete type. The notice has to
// come before DoModal, which returns only when the dialog has closed.
template <class D>
int RunObserved(D& dialog) {
  CvNotifyBridgeDialog(&dialog);
  return dialog.DoModal();
}

}  // namespace

// Accepts a text only if all of it, apart from surrounding white space, is one finite number; on
// failure `value` keeps its old content. " 2.5 " gives 2.5, while "12abc" is refused because
// strtod stops at the "a", and "1e999" because it overflows to infinity. The decimal sign follows
// the C locale, as strtod does.
bool CvParseNumber(const std::string& text, double& value) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  // Nothing but white space: strtod would report 0 for it, without an error.
  if (a == b) return false;
  const std::string s = text.substr(a, b - a);
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s.c_str(), &end);
  // Hexadecimal forms, "inf" and "nan" are not numbers a user types here.
  if (*end != '\0' || !std::isfinite(v) || s.find_first_of("xXnN") != std::string::npos) return false;
  value = v;
  return true;
}

// ---------------------------------------------------------------------------

CUIntValueDialog::CUIntValueDialog(wxWindow* parent, const CDlgTemplate& table, unsigned value, unsigned low,
                                   unsigned high, bool focus)
    : CTableDialog(parent, table), mValue(value), mLow(low), mHigh(high), mFocus(focus) {}

// Runs in both directions, filling the edit from mValue and reading it back, with the limits given
// at construction.
void CUIntValueDialog::DoDataExchange(CDataExchange& dx) { dx.UInt(kValueEdit, mValue, mLow, mHigh); }

// With mFocus set, the number is selected as a whole, so the first key typed replaces it.
void CUIntValueDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  if (!mFocus) return;
  if (auto* edit = Item<wxTextCtrl>(kValueEdit)) {
    edit->SetFocus();
    edit->SelectAll();
  }
}

// The last four arguments are start value, lowest, highest and whether the edit takes the focus:
// here 5, within 2 to 20.
CSubdivideDialog::CSubdivideDialog(wxWindow* parent) : CUIntValueDialog(parent, kSubdivideTable, 5, 2, 20, true) {}
COptimizeDialog::COptimizeDialog(wxWindow* parent) : CUIntValueDialog(parent, kOptimizeTable, 0, 1, 99, true) {}
CLatheDialog::CLatheDialog(wxWindow* parent) : CUIntValueDialog(parent, kLatheTable, 3, 3, 360, true) {}
CSharpEdgeDialog::CSharpEdgeDialog(wxWindow* parent) : CUIntValueDialog(parent, kSharpEdgeTable, 0, 1, 179, true) {}
// The start value 0 is a placeholder for CvRunLineDialog, which sets mValue before the dialog is
// shown. This is the one dialog of the five that leaves the focus alone.
CSharpRateDialog::CSharpRateDialog(wxWindow* parent) : CUIntValueDialog(parent, kSharpRateTable, 0, 1, 99, false) {}

// ---------------------------------------------------------------------------

CBevelDialog::CBevelDialog(wxWindow* parent) : CTableDialog(parent, kBevelTable) {}

void CBevelDialog::DoDataExchange(CDataExchange& dx) {
  dx.Text(1178, mGridSize);
  dx.Text(1179, mGridInterval);
  dx.Text(1018, mAmount);
  dx.Text(1304, mUnit);
  // The picture is output only, so it is set when the fields are being filled and not when they
  // are read. It is requested in the size of its control.
  if (!dx.IsSaving()) CvDialogLayout::SetPicture(*this, 382, CvDialogPicture(382, ItemRect(382).GetSize()));
}

// UpdateData brings the typed text into mAmount, which is then checked. A text that is no number
// is refused with a message ("please enter a number") and the dialog stays open. The parsed number
// serves only as the check; the amount remains available as text in mAmount.
void CBevelDialog::OnOK() {
  if (!UpdateData(true)) return;
  double amount = 0.0;
  if (!CvParseNumber(mAmount, amount)) {
    CvRefuseField(*this, 1018, "請輸入數字。");
    return;
  }
  EndDialog(kIdOk);
}

CLineWidthDialog::CLineWidthDialog(wxWindow* parent) : CTableDialog(parent, kLineWidthTable) {}
void CLineWidthDialog::DoDataExchange(CDataExchange& dx) { dx.Int(kValueEdit, mWidth, 0, 255); }

CLWScaleDialog::CLWScaleDialog(wxWindow* parent) : CTableDialog(parent, kLWScaleTable) {}
// The limits are reciprocal: 0.05 is one twentieth, 20 is twenty times.
void CLWScaleDialog::DoDataExchange(CDataExchange& dx) { dx.Double(kValueEdit, mFactor, 0.05, 20.0); }

CLWSelectDialog1::CLWSelectDialog1(wxWindow* parent) : CTableDialog(parent, kLWSelect1Table) {}
void CLWSelectDialog1::DoDataExchange(CDataExchange& dx) { dx.Int(kValueEdit, mWidth, 0, 200); }

CLWSelectDialog2::CLWSelectDialog2(wxWindow* parent) : CTableDialog(parent, kLWSelect2Table) {}
// Each end of the range has its own edit and is limited to 0 to 200 separately.
void CLWSelectDialog2::DoDataExchange(CDataExchange& dx) {
  dx.Int(kValueEdit, mFrom, 0, 200);
  dx.Int(kSecondEdit, mTo, 0, 200);
}

// ---------------------------------------------------------------------------

// The openers go through the bridge's sink, as the core's value dialogs
// do, so a sink of the tests answers them.
namespace {

// Changes `value` only when the answer is OK, so a caller can pass its current setting and keep it
// after a cancel. The old value also serves as the fallback when the answer carries no "value".
bool AskInt(int dialogId, int& value) {
  CvDialogData data;
  data.Set("value", value);
  if (CvDialog::RunValueDialog(dialogId, data) != kCvAnswerOk) return false;
  value = data.Int("value", value);
  return true;
}

}  // namespace

bool CvAskLineWidth(int& width) { return AskInt(kCvDlgLineWidth, width); }
bool CvAskSelectLineWidth(int& width) { return AskInt(kCvDlgSelectLineWidth, width); }
bool CvAskSharpRate(int& percent) { return AskInt(kCvDlgSharpRate, percent); }

// Works as AskInt does, but with two keys; both ends are left as they were unless the answer is
// OK.
bool CvAskSelectLineWidthRange(int& from, int& to) {
  CvDialogData data;
  data.Set("from", from);
  data.Set("to", to);
  if (CvDialog::RunValueDialog(kCvDlgSelectLineWidthRange, data) != kCvAnswerOk) return false;
  from = data.Int("from", from);
  to = data.Int("to", to);
  return true;
}

// Separate from AskInt because the factor is a fraction and is read back with Number instead of
// Int.
bool CvAskLineWidthScale(double& factor) {
  CvDialogData data;
  data.Set("value", factor);
  if (CvDialog::RunValueDialog(kCvDlgLineWidthScale, data) != kCvAnswerOk) return false;
  factor = data.Number("value", factor);
  return true;
}

// Shows the dialog for `dialogId` modally and returns its result. The start values are copied from
// `data` into the dialog's members before it runs, and copied back only on kIdOk, so after a
// cancel `data` is unchanged.
int CvRunLineDialog(int dialogId, CvDialogData& data, wxWindow* parent) {
  int result = kIdCancel;
  switch (dialogId) {
    case kCvDlgLineWidth: {
      CLineWidthDialog dialog(parent);
      dialog.mWidth = data.Int("value");
      result = RunObserved(dialog);
      if (result == kIdOk) data.Set("value", dialog.mWidth);
      break;
    }
    case kCvDlgSelectLineWidth: {
      CLWSelectDialog1 dialog(parent);
      dialog.mWidth = data.Int("value");
      result = RunObserved(dialog);
      if (result == kIdOk) data.Set("value", dialog.mWidth);
      break;
    }
    case kCvDlgSelectLineWidthRange: {
      CLWSelectDialog2 dialog(parent);
      dialog.mFrom = data.Int("from");
      dialog.mTo = data.Int("to");
      result = RunObserved(dialog);
      if (result == kIdOk) {
        data.Set("from", dialog.mFrom);
        data.Set("to", dialog.mTo);
      }
      break;
    }
    case kCvDlgLineWidthScale: {
      CLWScaleDialog dialog(parent);
      dialog.mFactor = data.Number("value");
      result = RunObserved(dialog);
      if (result == kIdOk) data.Set("value", dialog.mFactor);
      break;
    }
    // Handles kCvDlgSharpRate, and equally any id without a case of its own.
    default: {
      CSharpRateDialog dialog(parent);
      const int percent = data.Int("value");
      // mValue is unsigned, so a negative number is turned into 0 first; cast directly, -5 would
      // become a huge positive value.
      dialog.mValue = percent > 0 ? static_cast<unsigned>(percent) : 0u;
      result = RunObserved(dialog);
      if (result == kIdOk) data.Set("value", dialog.mValue);
      break;
    }
  }
  return result;
}
