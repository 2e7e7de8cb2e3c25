/*
 * Hosts the morph list under a row of three buttons in a resizable palette window. Button events
 * pass through PressButton to the list, which does the work. The constructor publishes the window
 * and its list in gAppState for other code, and the destructor withdraws them.
 */
#include "ui/CMorphDialog.h"

#include <algorithm>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "core/CvGlobals.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CHelpButton.h"
#include "ui/CMorphList.h"

namespace {

struct ButtonRow {
  int id;
  const char* text;
  int x, width;
  int help;
};

constexpr ButtonRow kButtons[3] = {
    {CMorphDialog::kNewLibrary, "新建庫", 4, 60, 146},
    {CMorphDialog::kNewTarget, "新目標動作", 64, 69, 147},
    {CMorphDialog::kDelete, "刪除", 133, 34, 148},
};

}  // namespace

CMorphDialog::CMorphDialog(wxWindow* parent)
    : CPaletteWindow(parent, kCmdMorphWindow, &gAppState.mShown.mMorph, CvWxLoadString(CvDialogTextId(515, 0)),
                     wxSize(180, 216), wxRESIZE_BORDER) {
  wxPanel* panel = GetPanel();
  for (int k = 0; k < 3; ++k) {
    const ButtonRow& b = kButtons[k];
    mButtons[k] = new CHelpButton(panel, b.id, wxString::FromUTF8(b.text), wxPoint(b.x, 1), wxSize(b.width, 22), b.help);
    mButtons[k]->Bind(wxEVT_BUTTON, &CMorphDialog::OnButton, this);
  }
  mList = new CMorphList(panel, kList);
  ApplyPaletteFont();
  LayOutButtonsOverList({mButtons[0], mButtons[1], mButtons[2]}, mList, wxSize(34, 22), wxSize(60, 40));
  gAppState.mMorphList = mList;
  gAppState.mMorphWindow = this;
  // Bound last, so size events during construction do not reach OnSize before the list is laid
  // out.
  panel->Bind(wxEVT_SIZE, &CMorphDialog::OnSize, this);
}

// The list is a child and dies with the window, so both global pointers must go. Each is cleared
// only while it still names this window's object, which keeps a newer window's registration.
CMorphDialog::~CMorphDialog() {
  if (gAppState.mMorphWindow == this) gAppState.mMorphWindow = nullptr;
  if (gAppState.mMorphList == mList) gAppState.mMorphList = nullptr;
}

CHelpButton* CMorphDialog::GetButton(int id) const { return FindButton(mButtons, id); }

void CMorphDialog::PressButton(int id) {
  switch (id) {
    case kNewLibrary: mList->PressNewLibrary(); break;
    case kNewTarget: mList->PressNewTarget(); break;
    case kDelete: mList->PressDelete(); break;
    default: break;
  }
}

void CMorphDialog::LayoutList() {
  GetPanel()->Layout();
  mList->Refresh();
}

void CMorphDialog::OnButton(wxCommandEvent& event) { PressButton(event.GetId()); }

void CMorphDialog::OnSize(wxSizeEvent& event) {
  // Skip lets the panel's default size handling run as well.
  event.Skip();
  if (mList != nullptr) LayoutList();
}
