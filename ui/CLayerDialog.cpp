/*
 * Puts four help buttons over a layer list and turns each click into one call on that list. The
 * constructor publishes the window and the list through gAppState, and the destructor withdraws
 * them. The list does the actual layer work, so PressButton is only a switch from id to operation.
 */
#include "ui/CLayerDialog.h"

#include <algorithm>

#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "core/CvGlobals.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CHelpButton.h"
#include "ui/CLayerList.h"

namespace {

struct LayerButton {
  int id;
  const char* text;
  int help;
};

constexpr LayerButton kLayerButtons[4] = {
    {CLayerDialog::kNew, "新建", 33704},
    {CLayerDialog::kDelete, "刪除", 33705},
    {CLayerDialog::kMove, "轉送", 33706},
    {CLayerDialog::kTidy, "整理", 33707},
};

}  // namespace

CLayerDialog::CLayerDialog(wxWindow* parent)
    : CPaletteWindow(parent, kCmdLayerWindow, &gAppState.mShown.mLayer, CvWxLoadString(CvDialogTextId(308, 0)),
                     wxSize(174, 240), wxRESIZE_BORDER) {
  wxPanel* panel = GetPanel();
  for (int k = 0; k < 4; ++k) {
    // Buttons are 41 wide and start at 3, so they stand at 3, 44, 85 and 126.
    mButtons[k] = new CHelpButton(panel, kLayerButtons[k].id, wxString::FromUTF8(kLayerButtons[k].text), wxPoint(3 + 41 * k, 1),
                                  wxSize(41, 20), kLayerButtons[k].help);
    mButtons[k]->Bind(wxEVT_BUTTON, &CLayerDialog::OnButton, this);
  }
  mList = new CLayerList(panel, kList);
  ApplyPaletteFont();
  LayOutButtonsOverList({mButtons[0], mButtons[1], mButtons[2], mButtons[3]}, mList, wxSize(41, 20), wxSize(60, 40));
  gAppState.mLayerList = mList;
  gAppState.mLayerWindow = this;
  panel->Bind(wxEVT_SIZE, &CLayerDialog::OnSize, this);
}

CLayerDialog::~CLayerDialog() {
  // Each pointer is cleared only if it still refers to this window or its list, which leaves a
  // newer one in place.
  if (gAppState.mLayerWindow == this) gAppState.mLayerWindow = nullptr;
  if (gAppState.mLayerList == mList) gAppState.mLayerList = nullptr;
}

CHelpButton* CLayerDialog::GetButton(int id) const { return FindButton(mButtons, id); }

void CLayerDialog::PressButton(int id) {
  switch (id) {
    case kNew: mList->AddLayer(); break;
    case kDelete: mList->DeleteLayer(); break;
    case kMove: mList->MoveSelectedHere(); break;
    case kTidy: mList->OneLayerPerObject(); break;
    default: break;
  }
}

void CLayerDialog::LayoutList() {
  GetPanel()->Layout();
  // The list draws its count column from the right edge, so a new width means redrawing the rows.
  mList->Refresh();
}

void CLayerDialog::OnButton(wxCommandEvent& event) { PressButton(event.GetId()); }

// Skipping the event lets the default size handling run as well.
void CLayerDialog::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (mList != nullptr) LayoutList();
}
