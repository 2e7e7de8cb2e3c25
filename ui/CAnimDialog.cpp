/*
 * Builds the animation window from a button table and wires it to the key-frame list. A button
 * press goes from OnButton to PressButton, which hands it to the matching CAnimList method, so the
 * editing itself is done by the list. The constructor registers window and list in gAppState and
 * the destructor takes them out again. Size events lay the list out anew, and keys are offered to
 * the main frame's shortcuts first.
 */
#include "ui/CAnimDialog.h"

#include <algorithm>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "platform/wx/CvWxKeys.h"
#include "platform/wx/CDlgControls.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CAnimList.h"
#include "ui/CHelpButton.h"

namespace {

// y is the top for a button 22 pixels high; the constructor scales it when the font needs taller
// buttons.
struct ButtonRow {
  int id;
  const char* text;
  int y;
  int help;
};

constexpr ButtonRow kButtons[CAnimDialog::kButtonCount] = {
    {CAnimDialog::kCreateObject, "創建動畫對像", 1, 162},
    {CAnimDialog::kDeleteObject, "刪除動畫對像", 23, 163},
    {CAnimDialog::kCamera, "攝像機的添加/刪除", 45, 212},
    {CAnimDialog::kCameraView, "更改為攝像機視圖", 67, 211},
    {CAnimDialog::kSettings, "動畫設置", 93, 164},
    {CAnimDialog::kReplay, "重放", 115, 165},
    {CAnimDialog::kPreview, "動畫預覽", 137, 213},
};

}  // namespace

CAnimDialog::CAnimDialog(wxWindow* parent)
    : CPaletteWindow(parent, kCmdAnimWindow, &gAppState.mShown.mAnim, wxString::FromUTF8("動畫"),
                     CvDialogUnits::ToPixels(244, 103), wxRESIZE_BORDER) {
  wxPanel* panel = GetPanel();
  for (int k = 0; k < kButtonCount; ++k) {
    const ButtonRow& b = kButtons[k];
    mButtons[k] = new CHelpButton(panel, b.id, wxString::FromUTF8(b.text), wxPoint(1, b.y), wxSize(92, 22), b.help);
    mButtons[k]->Bind(wxEVT_BUTTON, &CAnimDialog::OnButton, this);
  }
  mList = new CAnimList(panel, kList);
  ApplyPaletteFont();
  mList->SetFont(CvWindowFont());
  // The buttons as wide as their longest text needs, and the list beside.
  int width = 92;
  for (CHelpButton* button : mButtons) width = std::max(width, button->GetBestSize().x);
  for (int k = 0; k < kButtonCount; ++k) {
    const int height = std::max(22, mButtons[k]->GetBestSize().y);
    // Scaling the top by height / 22 keeps the rows from overlapping. At a height of 28 the second
    // button moves from 23 to 23 * 28 / 22 = 29, just where the first one, at 1, ends.
    mButtons[k]->SetSize(1, kButtons[k].y * height / 22, width, height);
  }
  mListLeft = std::max(kListLeft, width + 3);
  SetMinClientSize(wxSize(mListLeft + 60, std::max(160, mButtons[kButtonCount - 1]->GetRect().GetBottom() + 2)));
  gAppState.mAnimList = mList;
  gAppState.mAnimWindow = this;
  panel->Bind(wxEVT_SIZE, &CAnimDialog::OnSize, this);
  Bind(wxEVT_CHAR_HOOK, &CAnimDialog::OnCharHook, this);
  // Until this is set OnSize skips the layout, so the first one is done by hand below.
  mInitialised = true;
  LayoutList();
}

// The entries are cleared only if they still name this window and list, so one registered later
// stays in place.
CAnimDialog::~CAnimDialog() {
  if (gAppState.mAnimWindow == this) gAppState.mAnimWindow = nullptr;
  if (gAppState.mAnimList == mList) gAppState.mAnimList = nullptr;
}

CHelpButton* CAnimDialog::GetButton(int id) const { return FindButton(mButtons, id); }

void CAnimDialog::PressButton(int id) {
  switch (id) {
    case kCreateObject: mList->OnCreateAnimObject(); break;
    case kDeleteObject: mList->OnDeleteAnimObject(); break;
    case kCamera: mList->OnToggleCamera(); break;
    case kCameraView: mList->OnCameraView(); break;
    case kSettings: mList->OnAnimSettings(); break;
    case kReplay: mList->OnReplay(); break;
    case kPreview: mList->OnPreview(); break;
    default: break;
  }
}

void CAnimDialog::LayoutList() {
  const wxSize client = GetPanel()->GetClientSize();
  mList->SetSize(mListLeft, 0, std::max(client.x - mListLeft, 10), std::max(client.y, 10));
  mList->Refresh();
}

void CAnimDialog::OnButton(wxCommandEvent& event) { PressButton(event.GetId()); }

void CAnimDialog::OnCharHook(wxKeyEvent& event) {
  // The main frame's shortcut keys work over the window.
  if (gAppState.mMainFrame != nullptr && gAppState.mMainFrame->HandleShortcutKey(CvWxKeyInput(event), &event)) return;
  // Reached only when no shortcut took the key, which then goes on to the focused control.
  event.Skip();
}

void CAnimDialog::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (mInitialised && mList != nullptr) LayoutList();
}
