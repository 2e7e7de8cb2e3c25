/*
 * Shows position, angle, size and bounds of the selection as fifteen edits and sends typed values
 * to the active view as one record. Values have fixed slots: 0-2 centre, 3-5 angles, 6-8 size,
 * 9-11 minimum, 12-14 maximum, 15 the unit. mScene holds what the scene reported, mDisplay what
 * the window stands for, mPrevious the state at the last linking and mValues what the texts read
 * as. A refresh is first requested, then delivered through SetFromScene; during a drag the hooks
 * feed live values, and linking of fields rests until the next refresh.
 */
#include "ui/CNumInputDialog.h"

#include <wx/button.h>
#include <wx/statline.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxStrings.h"
#include "tools/CvQTrackRegion.h"
#include "ui/CBitmapToggleButton.h"

namespace {

constexpr double kDegPerRad = 57.29577951308239;
constexpr double kRadPerDeg = 0.017453292519943278;
constexpr int kPolylineTool = kCmdToolPolyline;
constexpr int kNumToggleId = 1323;
constexpr int kHeight = 82;

// The main frame has the say on the current tool; the value in gAppState serves while there is no
// frame.
int CurrentTool() {
  return gAppState.mMainFrame != nullptr ? gAppState.mMainFrame->GetCurrentTool() : gAppState.mCurrentTool;
}

const wxColour kMarkColour(255, 200, 200);

}  // namespace

// Builds the controls at fixed pixel positions, then lets LayOutLeftColumn widen the left part for
// the real font. The window starts compact, with the bounds columns lying beyond its right edge.
CNumInputDialog::CNumInputDialog(wxWindow* parent)
    : CPaletteWindow(parent, kCmdNumericWindow, &gAppState.mShown.mNumeric, CvWxLoadString(204510000),
                     wxSize(kCompactWidth, kHeight)) {
  wxPanel* p = GetPanel();
  new wxStaticText(p, 1278, CvWxUtf8("長度單位"), wxPoint(2, 6), wxSize(60, 12));
  mUnit = new wxChoice(p, 1279, wxPoint(64, 3), wxSize(80, -1));
  for (int id = 62073; id <= 62080; ++id) mUnit->Append(CvWxLoadString(id));
  const int unit = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mScale : 0;
  // A missing preference, or one outside 0 to 7, selects the first of the eight units.
  mUnit->SetSelection(unit >= 0 && unit < 8 ? unit : 0);
  mAbsoluteRadio = new wxRadioButton(p, 1280, CvWxUtf8("絕對值"), wxPoint(2, 34), wxSize(70, 14), wxRB_GROUP);
  mRelativeRadio = new wxRadioButton(p, 1281, CvWxUtf8("相對值"), wxPoint(72, 34), wxSize(70, 14));
  mAbsoluteRadio->SetValue(true);
  new wxButton(p, 1008, CvWxUtf8("默認值"), wxPoint(2, 58), wxSize(70, 22));
  new wxButton(p, 1009, CvWxUtf8("應用"), wxPoint(76, 58), wxSize(70, 22));
  new wxStaticLine(p, 1282, wxPoint(150, 1), wxSize(2, 80), wxLI_VERTICAL);
  new wxStaticText(p, 1284, CvWxUtf8("大小"), wxPoint(160, 5), wxSize(40, 12));
  mProportionalCheck = new wxCheckBox(p, 1291, CvWxUtf8("比例"), wxPoint(200, 5), wxSize(70, 14));
  new wxStaticText(p, 1298, CvWxUtf8("角度"), wxPoint(270, 5), wxSize(40, 12));
  mCentreLabel = new wxStaticText(p, 1302, CvWxUtf8("中心位置"), wxPoint(340, 5), wxSize(65, 12));
  // Shares its place with mCentreLabel, so exactly one of the two may be visible; ShowVertexLabel
  // swaps them.
  mVertexLabel = new wxStaticText(p, 1321, CvWxUtf8("頂點位置"), wxPoint(340, 5), wxSize(65, 12));
  mVertexLabel->Hide();
  new wxStaticText(p, 1309, CvWxUtf8("最小位置"), wxPoint(420, 5), wxSize(65, 12));
  new wxStaticText(p, 1316, CvWxUtf8("最大位置"), wxPoint(500, 5), wxSize(65, 12));
  const char* axes[3] = {"X", "Y", "Z"};
  const char* angleLabels[3] = {"X軸", "Y軸", "Z軸"};
  const int angleLabelIds[3] = {1292, 1294, 1296};
  // The rows read X, Y, Z but the angle slots run Y, X, Z: the X row edits slot 4 and the Y row
  // slot 3. Code that fills slots 3 to 5 has to keep that order.
  const int angleIndex[3] = {4, 3, 5};
  for (int i = 0; i < 3; ++i) {
    const int y = 24 + 19 * i;
    const int ly = 27 + 19 * i;
    auto edit = [&](int index, int x) {
      // Without wxTE_PROCESS_ENTER the control would not send the wxEVT_TEXT_ENTER that OnEnter is
      // bound to.
      auto* e = new wxTextCtrl(p, kEditIds[index], "0.0", wxPoint(x, y), wxSize(54, 19), wxTE_PROCESS_ENTER);
      mEdits[index] = e;
    };
    new wxStaticText(p, wxID_ANY, axes[i], wxPoint(160, ly), wxSize(12, 12));
    edit(6 + i, 172);
    mPercent[i] = new wxStaticText(p, 1299 + i, "%", wxPoint(226, ly), wxSize(12, 12));
    mPercent[i]->Hide();
    new wxStaticText(p, angleLabelIds[i], CvWxUtf8(angleLabels[i]), wxPoint(240, ly), wxSize(24, 12));
    edit(angleIndex[i], 264);
    new wxStaticText(p, wxID_ANY, axes[i], wxPoint(330, ly), wxSize(12, 12));
    edit(i, 342);
    new wxStaticText(p, wxID_ANY, axes[i], wxPoint(412, ly), wxSize(12, 12));
    edit(9 + i, 424);
    new wxStaticText(p, wxID_ANY, axes[i], wxPoint(490, ly), wxSize(12, 12));
    edit(12 + i, 502);
  }
  mToggle = new CBitmapToggleButton(p, kNumToggleId, wxPoint(402, 1), wxSize(12, 80), 1);
  mToggle->SetState(1);
  // Slots 9 to 14 are out of sight in the compact window; disabled, they cannot take the focus
  // there. ToggleCompact enables them.
  for (int i = 9; i < 15; ++i) mEdits[i]->Enable(false);
  for (wxTextCtrl* e : mEdits) {
    e->Bind(wxEVT_TEXT, &CNumInputDialog::OnEdit, this);
    e->Bind(wxEVT_TEXT_ENTER, &CNumInputDialog::OnEnter, this);
    e->Bind(wxEVT_SET_FOCUS, &CNumInputDialog::OnEditFocus, this);
  }
  p->Bind(wxEVT_BUTTON, &CNumInputDialog::OnButton, this);
  p->Bind(wxEVT_RADIOBUTTON, &CNumInputDialog::OnRadio, this);
  p->Bind(wxEVT_CHECKBOX, &CNumInputDialog::OnCheck, this);
  mUnit->Bind(wxEVT_CHOICE, &CNumInputDialog::OnUnit, this);
  ApplyPaletteFont();
  // Needs the final font, since it measures the controls, and the toggle button, which it moves
  // along with the columns.
  LayOutLeftColumn();
  sInstance = this;
  // The hooks are plain callbacks without a captured window, so they go through sInstance and do
  // nothing once it is null.
  gCvNumericInputHooks.mSetValues = [](int group, double x, double y, double z) {
    if (sInstance != nullptr) sInstance->SetLiveValue3(group, x, y, z);
  };
  gCvNumericInputHooks.mShowValues = [] {
    if (sInstance != nullptr) sInstance->ShowLiveValues();
  };
}

CNumInputDialog::~CNumInputDialog() {
  // A window replaced by a newer one must leave the hooks alone, as they then serve the newer
  // window.
  if (sInstance == this) {
    sInstance = nullptr;
    gCvNumericInputHooks = CvNumericInputHooks{};
  }
  if (gAppState.mNumericWindow == this) gAppState.mNumericWindow = nullptr;
}

// ---- Reading and writing the edits ------------------------------------------------

bool CNumInputDialog::IsNumericText(const wxString& text) {
  // Any letter makes the text invalid, including the exponent in "1e5". Digits, signs, points and
  // an empty text pass.
  for (wxUniChar c : text) {
    if (c.IsAscii() ? std::isalpha(static_cast<int>(c.GetValue())) != 0 : wxIsalpha(c)) return false;
  }
  return true;
}

wxString CNumInputDialog::FormatValue(double value) {
  // Turns a rest such as -1e-9 into plain zero, which would otherwise print with a minus sign.
  if (std::fabs(value) < 1e-8) value = 0.0;
  const bool four = gGlobals.mPrefs != nullptr && gGlobals.mPrefs->m4Keta != 0;
  return wxString::Format(four ? "%.4f" : "%.2f", value);
}

int CNumInputDialog::IndexOfEdit(int id) const {
  for (int i = 0; i < kEditCount; ++i) {
    if (kEditIds[i] == id) return i;
  }
  return -1;
}

// Reads one text into mValues. "12-3" gives 12 and an empty text 0, while "12a" is refused, keeps
// the value of mDisplay and colours the edit.
void CNumInputDialog::ReadEdit(int index) {
  const wxString text = mEdits[index]->GetValue();
  const bool numeric = IsNumericText(text);
  if (numeric) {
    // The longest leading number, as the C library reads it; nothing
    // readable is 0.
    const std::string utf8 = text.utf8_string();
    mValues[index] = std::atof(utf8.c_str());
  } else {
    // Not a number: the field keeps its last good value and is marked.
    mValues[index] = mDisplay[index];
  }
  // Colour and repaint happen only when the validity changes, not on every key.
  if (mMarked[index] != !numeric) {
    mMarked[index] = !numeric;
    mEdits[index]->SetBackgroundColour(numeric ? wxNullColour : kMarkColour);
    mEdits[index]->Refresh();
  }
}

void CNumInputDialog::ReadEdits() {
  for (int i = 0; i < kEditCount; ++i) ReadEdit(i);
}

void CNumInputDialog::WriteEdits() {
  // The texts were set as each value was formatted; only the marks go.
  for (int i = 0; i < kEditCount; ++i) {
    if (!mMarked[i]) continue;
    if (IsNumericText(mEdits[i]->GetValue())) {
      mMarked[i] = false;
      mEdits[i]->SetBackgroundColour(wxNullColour);
      mEdits[i]->Refresh();
    }
  }
}

// Sets value and text together. ChangeValue sends no text event, and mWriting makes OnEdit ignore
// one should it arrive while the text is being set.
void CNumInputDialog::FormatField(int index, double value) {
  if (std::fabs(value) < 1e-8) value = 0.0;
  mValues[index] = value;
  mWriting = true;
  mEdits[index]->ChangeValue(FormatValue(value));
  mWriting = false;
}

// ---- Refresh from the scene ---------------------------------------------------------

bool CNumInputDialog::RequestRefresh() {
  if (!IsShown()) return false;
  sRefreshPending = true;
  return true;
}

void CNumInputDialog::SetFromScene(const double values[kValueCount], char kind) {
  if (!sRefreshPending) return;
  // Cleared before the visibility test, so a request made just before the window was hidden does
  // not linger.
  sRefreshPending = false;
  if (!IsShown()) return;
  // mStarted means that live values were shown and may have put up the vertex label; the centre
  // label returns with the scene's values.
  if (mStarted) ShowVertexLabel(false);
  for (int i = 0; i < kValueCount; ++i) mScene[i] = values[i];
  mKind = kind;
  ResetDisplay(mRelative);
  mStarted = false;
  mObjectMode = false;
  for (bool& h : mHas) h = false;
}

// Puts the neutral state into mDisplay: the scene's own values in absolute mode, 100 for the sizes
// and 0 for the rest in relative mode. mPrevious gets the same, so that linking sees no change.
void CNumInputDialog::ResetDisplay(int relative) {
  for (int i = 0; i < kValueCount; ++i) {
    const double v = relative != 0 ? (i >= 6 && i <= 8 ? 100.0 : 0.0) : mScene[i];
    mDisplay[i] = v;
    mPrevious[i] = v;
  }
  mDisplay[15] = mPrevious[15] = mScene[15];
  SyncFields(relative, nullptr);
}

// Works in one of two directions. With `out` the edits are read into mDisplay and the two mode
// flags returned; showPercent is then ignored. Without it mDisplay is written to the edits. A
// hidden window does neither and leaves `out` unfilled.
void CNumInputDialog::SyncFields(int showPercent, int* out) {
  if (!IsShown()) return;
  ReadEdits();
  double v[kValueCount];
  for (int i = 0; i < kEditCount; ++i) v[i] = mValues[i];
  v[15] = mUnit->GetSelection();
  if (out != nullptr) {
    for (int i = 0; i < kValueCount; ++i) mDisplay[i] = v[i];
    out[0] = mRelative;
    out[1] = mProportional;
    return;
  }
  for (wxStaticText* t : mPercent) t->Show(showPercent != 0);
  for (int i = 0; i < kEditCount; ++i) {
    // A text that already reads as the right value is left as typed: "5" is not turned into
    // "5.00". A marked field is always rewritten, because its value was taken from mDisplay and
    // would seem equal.
    if (std::fabs(v[i] - mDisplay[i]) > 1e-8 || mMarked[i]) FormatField(i, mDisplay[i]);
  }
  if (std::fabs(v[15] - mDisplay[15]) > 1e-8) {
    const int code = mDisplay[15] <= 0.0 ? 1 : static_cast<int>(mDisplay[15]);
    if (code >= 1 && code <= 8) mUnit->SetSelection(code - 1);
  }
  WriteEdits();
}

// ---- Editing ------------------------------------------------------------------------

void CNumInputDialog::TypeInto(int index, const wxString& text) {
  // ChangeValue stays silent, so the event is built by hand and OnEdit runs exactly once.
  mEdits[index]->ChangeValue(text);
  wxCommandEvent changed(wxEVT_TEXT, kEditIds[index]);
  changed.SetEventObject(mEdits[index]);
  OnEdit(changed);
}

void CNumInputDialog::OnEdit(wxCommandEvent& event) {
  if (mWriting) return;
  const int index = IndexOfEdit(event.GetId());
  if (index < 0) return;
  ReadEdit(index);
  // Remembers a bound being typed into, so that LinkFields does not replace its text under the
  // caret.
  if (index >= 9) mHandling = event.GetId();
  LinkFields();
  mHandling = -1;
}

void CNumInputDialog::OnEditFocus(wxFocusEvent& event) {
  // Focus events must be passed on, or the native control may not handle the focus properly.
  event.Skip();
  CMorvexView* view = gAppState.mActiveView;
  if (view != nullptr && view->GetDocument() != nullptr) view->GetDocument()->BeginDraftRedraw();
}

// Carries a typed change over to the fields that depend on it: the other sizes when proportional,
// and centre, minimum and maximum of one axis among themselves. A change is a difference between
// mDisplay and mPrevious. Nothing is linked while live values are shown.
void CNumInputDialog::LinkFields() {
  if (!IsShown() || mStarted) return;
  int flags[2];
  SyncFields(0, flags);
  double* d = mDisplay;
  const bool rel = mRelative != 0;
  bool changed = false;
  if (mProportional != 0) {
    for (int a = 0; a < 3; ++a) {
      const int i = 6 + a;
      if (std::fabs(d[i] - mPrevious[i]) <= 1e-6) continue;
      // A scene size of zero has no ratio; 100 then gives the other two axes their scene sizes.
      double percent = 100.0;
      if (rel) {
        percent = d[i];
      } else if (std::fabs(mScene[i]) >= 1e-8) {
        percent = d[i] / mScene[i] * 100.0;
      }
      for (int b = 0; b < 3; ++b) {
        if (b == a) continue;
        const int j = 6 + b;
        // With scene sizes 2, 4, 6 and 3 typed for the first, percent is 150 and the others become
        // 6 and 9. In relative mode the fields are percentages themselves and simply match.
        d[j] = rel ? percent : mScene[j] * percent * 0.01;
        FormatField(j, d[j]);
      }
      changed = true;
      break;
    }
  }
  auto rewrite = [&](int index) {
    if (kEditIds[index] != mHandling) FormatField(index, d[index]);
  };
  // Moves the box without resizing it. With centre 10, minimum 8 and maximum 12, typing 9 as
  // minimum gives a delta of 1, so centre 11 and maximum 13. In relative mode all three fields
  // show the same offset. The centre is tested first and wins over a bound; after one axis the
  // loop ends.
  for (int a = 0; a < 3; ++a) {
    const int pos = a, lo = 9 + a, hi = 12 + a;
    if (std::fabs(d[pos] - mPrevious[pos]) > 1e-5) {
      const double delta = d[pos] - mScene[pos];
      d[lo] = rel ? d[pos] : mScene[lo] + delta;
      d[hi] = rel ? d[pos] : mScene[hi] + delta;
      rewrite(lo);
      rewrite(hi);
    } else if (std::fabs(d[lo] - mPrevious[lo]) > 1e-6) {
      const double delta = d[lo] - mScene[lo];
      d[pos] = rel ? d[lo] : mScene[pos] + delta;
      FormatField(pos, d[pos]);
      d[hi] = rel ? d[lo] : mScene[hi] + delta;
      rewrite(hi);
    } else if (std::fabs(d[hi] - mPrevious[hi]) > 1e-6) {
      const double delta = d[hi] - mScene[hi];
      d[pos] = rel ? d[hi] : mScene[pos] + delta;
      FormatField(pos, d[pos]);
      d[lo] = rel ? d[hi] : mScene[lo] + delta;
      rewrite(lo);
    } else {
      continue;
    }
    changed = true;
    break;
  }
  if (!changed) return;
  // The linked state becomes the base of comparison, or the fields just computed would count as
  // typed at the next edit.
  for (int i = 0; i < kValueCount; ++i) mPrevious[i] = mDisplay[i];
  WriteEdits();
}

// ---- Apply ------------------------------------------------------------------------------

void CNumInputDialog::BuildRecord(double r[kRecordSize]) const {
  const double* d = mDisplay;
  const double* s = mScene;
  const bool rel = mRelative != 0;
  const bool polyline = CurrentTool() == kPolylineTool;
  for (int i = 0; i < 3; ++i) {
    // The polyline tool takes the position itself, not a distance from the scene's centre.
    r[i] = rel || polyline ? d[i] : d[i] - s[i];
    r[3 + i] = d[3 + i] * kRadPerDeg;
    if (rel) {
      r[6 + i] = d[6 + i] * 0.01;
    } else {
      // Both modes give a factor: 150 % is 1.5, and 3 over a scene size of 2 is also 1.5. A scene
      // size of zero yields 1, avoiding the division.
      r[6 + i] = std::fabs(s[6 + i]) < 1e-8 ? 1.0 : d[6 + i] / s[6 + i];
    }
    r[16 + i] = s[i];
    r[19 + i] = s[3 + i] * kRadPerDeg;
  }
  for (int i = 9; i < 15; ++i) r[i] = rel ? d[i] : d[i] - s[i];
  r[15] = rel ? d[15] : d[15] - s[15];
  r[22] = rel ? 1.0 : -1.0;
}

void CNumInputDialog::Apply() {
  CMorvexView* view = gAppState.mActiveView;
  if (view == nullptr) return;
  int flags[2];
  // Takes in the current texts first, so the record matches what the edits show.
  SyncFields(0, flags);
  double record[kRecordSize];
  BuildRecord(record);
  view->ExecuteCommand(kCmdNumericApply, record);
}

void CNumInputDialog::PressApply() {
  // Stays 1 just for the duration of the command, which marks an apply by button as opposed to one
  // by Enter.
  mApplyByButton = 1;
  Apply();
  mApplyByButton = 0;
  CMorvexView* view = gAppState.mActiveView;
  if (view != nullptr && view->GetDocument() != nullptr) view->GetDocument()->EndDraftRedraw();
}

void CNumInputDialog::PressDefault() {
  ResetDisplay(mRelative);
  CMorvexView* view = gAppState.mActiveView;
  if (view != nullptr && view->GetDocument() != nullptr) view->GetDocument()->EndDraftRedraw();
}

void CNumInputDialog::PressEnter(int index) {
  Apply();
  const bool position = index >= 0 && index <= 2;
  // With the polyline tool a typed position stays in the fields after Enter; in other cases the
  // view is asked to refresh them.
  if (CurrentTool() == kPolylineTool && position) return;
  CMorvexView* view = gAppState.mActiveView;
  if (view != nullptr) view->RefreshNumericWindow();
}

void CNumInputDialog::OnEnter(wxCommandEvent& event) { PressEnter(IndexOfEdit(event.GetId())); }

// Switching the mode discards typed values, as the same number means something else in the other
// mode: 100 is a length in one and a percentage in the other.
void CNumInputDialog::SetRelative(int relative) {
  mRelative = relative;
  mAbsoluteRadio->SetValue(relative == 0);
  mRelativeRadio->SetValue(relative != 0);
  ResetDisplay(relative);
}

void CNumInputDialog::OnButton(wxCommandEvent& event) {
  switch (event.GetId()) {
    case 1009: PressApply(); break;
    case 1008: PressDefault(); break;
    case kNumToggleId: ToggleCompact(); break;
    default: event.Skip(); break;
  }
}

void CNumInputDialog::OnRadio(wxCommandEvent& event) { SetRelative(event.GetId() == 1281 ? 1 : 0); }

void CNumInputDialog::OnCheck(wxCommandEvent&) {
  // The member leads and the box follows, so the two cannot drift apart.
  mProportional = mProportional != 0 ? 0 : 1;
  mProportionalCheck->SetValue(mProportional != 0);
}

void CNumInputDialog::OnUnit(wxCommandEvent&) {
  CMorvexView* view = gAppState.mActiveView;
  if (view == nullptr) return;
  // The command counts units from 1, the list from 0: the first row sends 1.
  int code = mUnit->GetSelection() + 1;
  view->ExecuteCommand(kCmdLengthUnit, &code);
}

// ---- Labels, live values and the compact toggle -----------------------------------------

void CNumInputDialog::ShowVertexLabel(bool vertex) {
  mVertexLabel->Show(vertex);
  mCentreLabel->Show(!vertex);
}

// Stores one triple until ShowLiveValues uses it. Kinds 1, 3 and 5 are absolute position, angle
// and size, and 2, 4 and 6 their relative counterparts; angles come in radians. Kind 7 carries no
// values, so `v` is not read, and only keeps the centre label.
void CNumInputDialog::SetLiveValue(int kind, const double* v) {
  if (kind == 7) {
    mObjectMode = true;
    return;
  }
  if (kind < 1 || kind > 7) {
    CvSetAssertText("EvalSet", 1184);
    CvRaiseError();
  }
  for (int i = 0; i < 3; ++i) mLive[kind - 1][i] = v[i];
  mHas[kind - 1] = true;
}

void CNumInputDialog::SetLiveValue3(int kind, double x, double y, double z) {
  const double v[3] = {x, y, z};
  SetLiveValue(kind, v);
}

void CNumInputDialog::ShowLiveValues() {
  // The first call of a drag records the absolute values as the start from which relative ones are
  // derived later.
  if (!mStarted) {
    for (int k = 0; k < 3; ++k) {
      const int kind = 2 * k;  // kinds 1, 3 and 5
      if (!mHas[kind]) continue;
      for (int i = 0; i < 3; ++i) mStart[k][i] = mLive[kind][i];
    }
    if (!mObjectMode) ShowVertexLabel(true);
  }
  double* d = mDisplay;
  if (mRelative == 0) {
    for (int i = 0; i < 3; ++i) {
      if (mHas[0]) d[i] = mLive[0][i];
      if (mHas[2]) d[3 + i] = mLive[2][i] * kDegPerRad;
      if (mHas[4]) d[6 + i] = mLive[4][i];
    }
  } else {
    for (int i = 0; i < 3; ++i) {
      // A relative value that was delivered is preferred; otherwise it is the distance from the
      // start. For sizes it is a ratio: 3 after a start of 2 shows 150, and a start of zero shows
      // 100.
      if (mHas[1]) {
        d[i] = mLive[1][i];
      } else if (mHas[0]) {
        d[i] = mLive[0][i] - mStart[0][i];
      }
      if (mHas[3]) {
        d[3 + i] = mLive[3][i] * kDegPerRad;
      } else if (mHas[2]) {
        d[3 + i] = (mLive[2][i] - mStart[1][i]) * kDegPerRad;
      }
      if (mHas[5]) {
        d[6 + i] = mLive[5][i];
      } else if (mHas[4]) {
        d[6 + i] = std::fabs(mStart[2][i]) < 1e-8 ? 100.0 : mLive[4][i] / mStart[2][i] * 100.0;
      }
    }
  }
  SyncFields(mRelative, nullptr);
  mObjectMode = false;
  // Each update must deliver its triples again; what is not sent keeps its displayed value.
  for (bool& h : mHas) h = false;
  mStarted = true;
}

// Fits the left column to the font and moves the rest right by the excess. It adds mShift to the
// present positions, so a second run would shift the columns twice.
void CNumInputDialog::LayOutLeftColumn() {
  wxPanel* p = GetPanel();
  wxWindow* label = p->FindWindow(1278);
  wxWindow* buttons[2] = {p->FindWindow(1008), p->FindWindow(1009)};
  // Row 1: the unit's label and box; row 2: the radios; row 3: the buttons.
  const wxSize l = label->GetBestSize(), c = mUnit->GetBestSize();
  const int row1 = std::max(l.y, c.y);
  label->SetSize(2, 2 + (row1 - l.y) / 2, l.x, l.y);
  mUnit->SetSize(l.x + 6, 2 + (row1 - c.y) / 2, std::max(80, c.x), c.y);
  int right = mUnit->GetRect().GetRight();
  int y = 2 + row1 + 3;
  const wxSize a = mAbsoluteRadio->GetBestSize(), r = mRelativeRadio->GetBestSize();
  mAbsoluteRadio->SetSize(2, y, std::max(70, a.x), a.y);
  mRelativeRadio->SetSize(mAbsoluteRadio->GetRect().GetRight() + 3, y, r.x, r.y);
  right = std::max(right, mRelativeRadio->GetRect().GetRight());
  y += std::max(a.y, r.y) + 3;
  int x = 2;
  int height = 22;
  for (wxWindow* b : buttons) height = std::max(height, b->GetBestSize().y);
  for (wxWindow* b : buttons) {
    b->SetSize(x, y, std::max(70, b->GetBestSize().x), height);
    x = b->GetRect().GetRight() + 5;
  }
  right = std::max(right, buttons[1]->GetRect().GetRight());
  mHeight = std::max(kHeight, y + height + 2);
  // The value columns were placed right of x = 150.
  mShift = std::max(0, right + 5 - 150);
  for (wxWindow* child : p->GetChildren()) {
    const wxRect rect = child->GetRect();
    // The left controls are named one by one because, once widened, one of them may itself start
    // beyond 150.
    if (child == label || child == mUnit || child == mAbsoluteRadio || child == mRelativeRadio ||
        child == buttons[0] || child == buttons[1] || rect.x < 150)
      continue;
    child->Move(rect.x + mShift, rect.y);
  }
  if (wxWindow* line = p->FindWindow(1282)) line->SetSize(150 + mShift, 1, 2, mHeight - 2);
  mToggle->SetSize(402 + mShift, 1, 12, mHeight - 2);
  SetClientPixels(wxSize(kCompactWidth + mShift, mHeight));
}

bool CNumInputDialog::IsCompact() const { return mToggle->GetState() == 1; }

void CNumInputDialog::ToggleCompact() {
  const int state = mToggle->GetState() == 1 ? 0 : 1;
  mToggle->SetState(state);
  const bool compact = state == 1;
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mNumDisc = compact ? 0 : 1;
  // mShift applies to both places of the button and to both widths, or the columns would be cut
  // off under a wide font.
  mToggle->Move((compact ? 402 : 565) + mShift, 1);
  SetClientPixels(wxSize((compact ? kCompactWidth : kExpandedWidth) + mShift, mHeight));
  for (int i = 9; i < 15; ++i) mEdits[i]->Enable(!compact);
  mToggle->Refresh();
  Refresh();
}
