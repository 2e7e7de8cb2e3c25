/*
 * Turns what the user types for nine values into a relative change and applies it to the scene,
 * once or repeatedly. FillValues writes the edits and records their contents in mShown and
 * mParsed; GetResult compares the texts with those records before working out differences and
 * percentages. OnApply passes that result to the callbacks of a CPreciseScene, obtained anew for
 * each use. mRelativeApplied carries over to OnOK, so that a pending relative change can be undone
 * first.
 */
#include "ui/CPreciseDialog.h"

#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cmath>
#include <cstdio>

#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "scene/CvMDocObj.h"
#include "ui/CValueDialogs.h"

namespace {

constexpr double kSame = 1e-8;

const CDlgItem kPreciseItems[] = {
    {9001, kDlgGroupBox, nullptr, 7, 4, 84, 62, 0},
    {9002, kDlgStatic, nullptr, 14, 18, 12, 10, 0},
    {1102, kDlgEdit, nullptr, 28, 16, 56, 12, kDsRight},
    {9003, kDlgStatic, nullptr, 14, 32, 12, 10, 0},
    {1103, kDlgEdit, nullptr, 28, 30, 56, 12, kDsRight},
    {9004, kDlgStatic, nullptr, 14, 46, 12, 10, 0},
    {1104, kDlgEdit, nullptr, 28, 44, 56, 12, kDsRight},
    {9005, kDlgGroupBox, nullptr, 96, 4, 92, 62, 0},
    {9006, kDlgStatic, nullptr, 102, 18, 20, 10, 0},
    {1099, kDlgEdit, nullptr, 124, 16, 56, 12, kDsRight},
    {9007, kDlgStatic, nullptr, 102, 32, 20, 10, 0},
    {1100, kDlgEdit, nullptr, 124, 30, 56, 12, kDsRight},
    {9008, kDlgStatic, nullptr, 102, 46, 20, 10, 0},
    {1101, kDlgEdit, nullptr, 124, 44, 56, 12, kDsRight},
    {9009, kDlgGroupBox, nullptr, 193, 4, 96, 62, 0},
    {9010, kDlgStatic, nullptr, 199, 18, 12, 10, 0},
    {1096, kDlgEdit, nullptr, 213, 16, 56, 12, kDsRight},
    {1105, kDlgStatic, nullptr, 272, 18, 12, 10, 0},
    {9011, kDlgStatic, nullptr, 199, 32, 12, 10, 0},
    {1097, kDlgEdit, nullptr, 213, 30, 56, 12, kDsRight},
    {1106, kDlgStatic, nullptr, 272, 32, 12, 10, 0},
    {9012, kDlgStatic, nullptr, 199, 46, 12, 10, 0},
    {1095, kDlgEdit, nullptr, 213, 44, 56, 12, kDsRight},
    {1107, kDlgStatic, nullptr, 272, 46, 12, 10, 0},
    {1006, kDlgRadio, nullptr, 10, 74, 60, 12, kDsGroup},
    {1108, kDlgRadio, nullptr, 74, 74, 60, 12, 0},
    {1098, kDlgCheck, nullptr, 213, 74, 70, 12, 0},
    {3, kDlgButton, nullptr, 7, 94, 60, 14, 0},
    {1, kDlgDefButton, nullptr, 172, 94, 56, 14, 0},
    {2, kDlgButton, nullptr, 233, 94, 56, 14, 0},
};
const CDlgTemplate kPreciseTable{298, nullptr, 296, 116, kPreciseItems, static_cast<int>(std::size(kPreciseItems))};

bool NearZero(double v) { return std::fabs(v) <= kSame; }

}  // namespace

// ---------------------------------------------------------------------------
// The document of the active view

namespace {

// Answers a CPreciseScene with no callbacks set while the body wizard is active or when the view,
// document or scene object is missing, and OnApply then stops at its test of apply. The callbacks
// hold plain pointers and own nothing.
CPreciseScene ActiveViewScene() {
  CPreciseScene s;
  CMorvexView* view = gAppState.mBodyWizardActive != 0 ? nullptr : gAppState.mActiveView;
  CMorvexDoc* doc = view != nullptr ? view->GetDocument() : nullptr;
  CvMDocObj* scene = doc != nullptr ? doc->GetDocObj() : nullptr;
  if (scene == nullptr) return s;
  s.markModified = [doc] { doc->SetModifiedFlag(true); };
  s.commit = [scene] { scene->CommitUndoPoint(false); };
  s.undo = [scene] { scene->UndoRedo(false); };
  s.apply = [scene](const double values[9]) {
    if (CvFailed()) return false;
    scene->ApplyNumericTransform(CvNumericFromValues(values));
    return !CvFailed();
  };
  s.read = [scene](double values[9]) {
    CvMNumericTransform record;
    int flag = 0;
    scene->GetNumericTransform(record, &flag);
    if (CvFailed()) return false;
    CvNumericToValues(record, values);
    return true;
  };
  s.redraw = [view] { view->RedrawWithWaitCursor(); };
  return s;
}

}  // namespace

CPreciseDialog::CPreciseDialog(wxWindow* parent) : CTableDialog(parent, kPreciseTable) {}

CPreciseScene CPreciseDialog::Scene() const { return sScene ? sScene() : ActiveViewScene(); }

void CPreciseDialog::DoDataExchange(CDataExchange& dx) {
  for (int i = 0; i < 9; ++i) {
    const double limit = i < 3 ? 20000.0 : i < 6 ? 1000.0 : 100000.0;
    dx.Double(kEdits[i], mValue[i], -limit, limit);
  }
  dx.Radio(1006, mMode);
  dx.Check(1098, mProportional);
  // During set-up the window is not yet at its remembered place, so reading it would overwrite
  // mWinH and mWinV before OnInitDialog passes them to Move.
  if (!mInitialising) {
    const wxPoint place = GetPosition();
    mWinH = place.x;
    mWinV = place.y;
  }
}

void CPreciseDialog::OnInitDialog() {
  mInitialising = true;
  CTableDialog::OnInitDialog();
  FillValues();
  Move(mWinH, mWinV);
  // Bound after FillValues, so the first texts do not count as edits.
  for (int i = 0; i < 9; ++i) {
    FindItem(kEdits[i])->Bind(wxEVT_TEXT, [this, i](wxCommandEvent&) { OnEdit(i); });
  }
  const int radios[2] = {1006, 1108};
  for (int k = 0; k < 2; ++k) {
    FindItem(radios[k])->Bind(wxEVT_RADIOBUTTON, [this, k](wxCommandEvent&) {
      mMode = k;
      FillValues();
    });
  }
  FindItem(1098)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { mProportional = IsChecked(1098) ? 1 : 0; });
  FindItem(3)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnApply(); });
  mInitialising = false;
}

void CPreciseDialog::FormatValue(double value, std::string& out) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", value);
  out = text;
}

void CPreciseDialog::FillValues() {
  mFilling = true;
  if (mPositionOnly) {
    for (int i = 3; i < 9; ++i) {
      if (auto* edit = Item<wxTextCtrl>(kEdits[i])) edit->SetEditable(false);
    }
  }
  if (mMode == 1) {
    // Relative mode opens with the remembered change, but a later switch to it starts from no
    // change: 0 for positions and rotations, 100 percent for sizes.
    for (int i = 0; i < 9; ++i) mShown[i] = mInitialising ? mStored[i] : (i < 6 ? 0.0 : 100.0);
  } else {
    for (int i = 0; i < 9; ++i) mShown[i] = mCurrent[i];
  }
  for (int id : {1105, 1106, 1107}) ShowItem(id, mMode == 1);
  for (int i = 0; i < 9; ++i) {
    std::string text;
    FormatValue(mShown[i], text);
    SetItemText(kEdits[i], text);
    // mParsed holds the rounded text as a number: 12.3456 is shown as 12.35 and read back as
    // 12.35, which lets GetResult tell an untouched edit from a changed one.
    double parsed = mShown[i];
    CvParseNumber(text, parsed);
    mParsed[i] = parsed;
  }
  mFilling = false;
}

void CPreciseDialog::OnEdit(int index) {
  // Texts set by the dialog itself raise the same event; they must not mark a change or start
  // another sync.
  if (mFilling) return;
  mChanged = true;
  if (index >= 6 && IsChecked(1098)) SyncProportional(index - 6);
}

// In relative mode the other two sizes take the same percentage text. In absolute mode they keep
// their ratio to mCurrent: with sizes 10, 20 and 40, typing 15 in the first gives f = 1.5 and
// writes 30 and 60. Text that is no number yet changes nothing.
void CPreciseDialog::SyncProportional(int which) {
  if (mFilling || which < 0 || which > 2) return;
  double edited = 0.0;
  if (!CvParseNumber(GetItemText(kEdits[6 + which]), edited)) return;
  mFilling = true;
  if (mMode == 1) {
    const std::string text = GetItemText(kEdits[6 + which]);
    for (int j = 0; j < 3; ++j) {
      if (j != which) SetItemText(kEdits[6 + j], text);
    }
  } else if (!NearZero(mCurrent[6 + which])) {
    // A side of no size gives no ratio: the others stay as they are.
    const double f = edited / mCurrent[6 + which];
    for (int j = 0; j < 3; ++j) {
      if (j == which) continue;
      mShown[6 + j] = f * mCurrent[6 + j];
      std::string text;
      FormatValue(mShown[6 + j], text);
      SetItemText(kEdits[6 + j], text);
      double parsed = mShown[6 + j];
      CvParseNumber(text, parsed);
      mParsed[6 + j] = parsed;
    }
  }
  mFilling = false;
}

void CPreciseDialog::GetResult(double out[9]) {
  double v[9];
  for (int i = 0; i < 9; ++i) {
    double typed = mShown[i];
    if (!CvParseNumber(GetItemText(kEdits[i]), typed)) typed = mShown[i];
    // Values the user did not touch keep their full precision.
    v[i] = std::fabs(typed - mParsed[i]) <= kSame ? mShown[i] : typed;
  }
  // Absolute entries become relative ones: a position moved from 10 to 15 gives 5, a size from 20
  // to 30 gives 150. A size near zero cannot be divided by and answers 100, no change.
  for (int i = 0; i < 9; ++i) {
    if (mMode == 1) {
      out[i] = v[i];
    } else if (i < 6) {
      out[i] = v[i] - mCurrent[i];
    } else {
      out[i] = NearZero(mCurrent[i]) ? 100.0 : v[i] / mCurrent[i] * 100.0;
    }
  }
}

void CPreciseDialog::OnApply() {
  if (!UpdateData(true)) return;
  double result[9];
  GetResult(result);
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->SetPreciseSettings(result, mMode, mProportional, mWinH, mWinV);
  CPreciseScene scene = Scene();
  if (!scene.apply) return;
  if (mFirstApply) {
    if (scene.markModified) scene.markModified();
    // The undo point must be set before the change, since a later relative Apply or OK returns to
    // it.
    if (scene.commit) scene.commit();
  } else {
    // In relative mode an Apply replaces the one before it.
    if (mMode == 1 && mRelativeApplied && scene.undo) scene.undo();
    if (scene.commit) scene.commit();
  }
  mFirstApply = false;
  // Cleared before the attempt, so that a failed apply leaves nothing marked for undoing.
  mRelativeApplied = false;
  if (!scene.apply(result)) return;
  mRelativeApplied = mMode == 1;
  if (scene.redraw) scene.redraw();
  mChanged = false;
  if (mMode != 1 && scene.read) {
    double now[9];
    // Sizes too: the edits keep showing the new size, and a later OK
    // must not scale by the same factor again.
    if (scene.read(now)) {
      // The next difference must start from the new state: after 10 became 15, a second Apply with
      // 15 still typed gives 0 instead of 5 again.
      for (int i = 0; i < 9; ++i) mCurrent[i] = now[i];
    }
  }
}

// UpdateData runs first, so that a refused entry keeps the dialog open and leaves the applied
// change alone. Without an edit since the last successful Apply, mChanged is false and nothing is
// undone.
void CPreciseDialog::OnOK() {
  if (!UpdateData(true)) return;
  // The change the caller applies replaces a relative Apply still in the
  // document, as another Apply would.
  if (mChanged && mMode == 1 && mRelativeApplied) {
    CPreciseScene scene = Scene();
    if (scene.undo) scene.undo();
    mRelativeApplied = false;
  }
  EndDialog(kIdOk);
}
