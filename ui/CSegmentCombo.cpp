/*
 * Offers segment counts in a drop-down list and keeps mFlagDivNum in the live preferences in step
 * with the choice. The last entry is special: it asks for a count through sAskCount, so searches
 * stop short of it and new counts go in just before it.
 */
#include "ui/CSegmentCombo.h"

#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CvCommandIds.h"

namespace {

// Command ids pass the toolkit's id check before the window is made.
int AcceptedId(int id) {
  // Runs as a base constructor argument, hence before the control exists.
  CvAcceptCommandIds();
  return id;
}

}  // namespace

CSegmentCombo::CSegmentCombo(wxWindow* parent, const wxPoint& pos, const wxSize& size)
    : wxChoice(parent, AcceptedId(kControlId), pos, size) {
  for (int n = 3; n <= 24; ++n) Append(wxString::Format("%d", n));
  Append(CvWxLoadString(62060));
  Bind(wxEVT_CHOICE, &CSegmentCombo::OnChoice, this);
}

int CSegmentCombo::FindCount(int count) const {
  const int last = static_cast<int>(GetCount()) - 1;
  const wxString text = wxString::Format("%d", count);
  for (int i = 0; i < last; ++i) {
    if (GetString(i) == text) return i;
  }
  return -1;
}

void CSegmentCombo::InsertCount(int count) {
  const int last = static_cast<int>(GetCount()) - 1;
  Insert(wxString::Format("%d", count), last < 0 ? 0 : last);
}

void CSegmentCombo::SelectCurrent() {
  if (gGlobals.mPrefs == nullptr) return;
  const int count = gGlobals.mPrefs->mFlagDivNum;
  int index = FindCount(count);
  // A count not offered yet, such as 48, gets its own entry first.
  if (index < 0) {
    InsertCount(count);
    index = FindCount(count);
  }
  SetSelection(index);
}

void CSegmentCombo::OnSelected(int index) {
  if (gGlobals.mPrefs == nullptr || index < 0) return;
  CvPrefs& prefs = *gGlobals.mPrefs;
  const int last = static_cast<int>(GetCount()) - 1;
  if (index < last) {
    long value = 0;
    if (GetString(index).ToLong(&value)) prefs.mFlagDivNum = static_cast<int>(value);
    return;
  }
  if (!sAskCount) CvBeep();
  const int answer = sAskCount ? sAskCount(3) : -1;
  if (answer > 0) {
    prefs.mFlagDivNum = answer;
    if (FindCount(answer) < 0) InsertCount(answer);
    SetSelection(FindCount(answer));
    return;
  }
  // No count was given, so the entry for the count in force, if listed, is selected again in place
  // of the special one.
  const int current = FindCount(prefs.mFlagDivNum);
  if (current >= 0) SetSelection(current);
}

void CSegmentCombo::OnChoice(wxCommandEvent& event) { OnSelected(event.GetSelection()); }
