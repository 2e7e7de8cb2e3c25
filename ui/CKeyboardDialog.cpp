/*
 * Builds a palette of six toggle buttons from a row table and keeps one inherited integer flag for
 * each. A click goes from OnToggle to OnButton, which flips the flag found by FlagOf and then sets
 * the button to match, so the flag leads and the button follows.
 */
#include "ui/CKeyboardDialog.h"

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "platform/wx/CvWxStrings.h"

namespace {

struct KeyRow {
  int id;
  const char* text;
  int y;
};

// Two groups of three, 4 pixels apart.
constexpr KeyRow kRows[6] = {
    {CKeyboardDialog::kShift, "Shift", 2}, {CKeyboardDialog::kCtrl, "Ctrl", 20},
    {CKeyboardDialog::kAlt, "Alt", 38},    {CKeyboardDialog::kVertex, "點", 60},
    {CKeyboardDialog::kLine, "線", 78},    {CKeyboardDialog::kFace, "面", 96},
};

constexpr int kHelpId = 33462;

}  // namespace

CKeyboardDialog::CKeyboardDialog(wxWindow* parent)
    : CPaletteWindow(parent, kCmdKeyboardWindow, &gAppState.mShown.mKeyboard, CvWxLoadString(202390000),
                     wxSize(59, 116)) {
  for (int i = 0; i < 6; ++i) {
    const KeyRow& row = kRows[i];
    auto* button = new wxToggleButton(GetPanel(), row.id, wxString::FromUTF8(row.text), wxPoint(3, row.y),
                                      wxSize(52, 18));
    // The button starts from its flag, so both agree from the beginning.
    button->SetValue(*FlagOf(row.id) != 0);
    button->Bind(wxEVT_TOGGLEBUTTON, &CKeyboardDialog::OnToggle, this);
    mButtons[i] = button;
  }
  GetPanel()->Bind(wxEVT_MOTION, &CKeyboardDialog::OnMotion, this);
  ApplyPaletteFont();
}

CKeyboardDialog::~CKeyboardDialog() {
  // Cleared only while it still points here, so another window registered since then stays
  // registered.
  if (gGlobals.mKeyboardWindow == this) gGlobals.mKeyboardWindow = nullptr;
}

// The result is never null, but an unknown id lands on the face flag.
int* CKeyboardDialog::FlagOf(int id) {
  switch (id) {
    case kShift: return &mShiftLatch;
    case kCtrl: return &mCtrlLatch;
    case kAlt: return &mAltLatch;
    case kVertex: return &mVertexPick;
    case kLine: return &mLinePick;
    default: return &mFacePick;
  }
}

wxToggleButton* CKeyboardDialog::GetButton(int id) const { return FindButton(mButtons, id); }

void CKeyboardDialog::OnButton(int id) {
  int* flag = FlagOf(id);
  *flag = *flag != 0 ? 0 : 1;
  // SetValue sends no toggle event, so this does not call OnButton again.
  if (wxToggleButton* b = GetButton(id)) b->SetValue(*flag != 0);
  // The keys go back to the main frame, so shortcut letters keep working.
  if (wxWindow* owner = GetParent()) owner->SetFocus();
}

void CKeyboardDialog::OnToggle(wxCommandEvent& event) { OnButton(event.GetId()); }

void CKeyboardDialog::OnMotion(wxMouseEvent& event) {
  if (auto* frame = gAppState.mMainFrame) frame->ShowCommandHelp(kHelpId);
  event.Skip();
}
