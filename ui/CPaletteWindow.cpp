/*
 * Floats a panel of controls and keeps its visibility in step with the main frame. Show records
 * the wanted state, OnShow reports that state, and CloseToHidden clears the shown flag and hides
 * the window instead of destroying it. Mouse events on the panel run a press, drag and release
 * sequence that moves the whole window by an offset stored at the press.
 */
#include "ui/CPaletteWindow.h"

#include <wx/sizer.h>

#include <algorithm>

#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "core/CvGlobals.h"

CPaletteWindow::CPaletteWindow(wxWindow* parent, int showCommand, int* shownFlag, const wxString& title,
                               const wxSize& client, long extraStyle)
    : wxMiniFrame(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                  wxCAPTION | wxCLOSE_BOX | wxFRAME_TOOL_WINDOW | wxFRAME_FLOAT_ON_PARENT | wxFRAME_NO_TASKBAR |
                      extraStyle),
      CvToolWindow(showCommand),
      mPanel(new wxPanel(this, wxID_ANY)),
      mShownFlag(shownFlag) {
  SetClientPixels(client);
  Bind(wxEVT_CLOSE_WINDOW, &CPaletteWindow::OnClose, this);
  Bind(wxEVT_SHOW, &CPaletteWindow::OnShow, this);
  mPanel->Bind(wxEVT_LEFT_DOWN, &CPaletteWindow::OnPanelDown, this);
  mPanel->Bind(wxEVT_MOTION, &CPaletteWindow::OnPanelMotion, this);
  mPanel->Bind(wxEVT_LEFT_UP, &CPaletteWindow::OnPanelUp, this);
  mPanel->Bind(wxEVT_MOUSE_CAPTURE_LOST, &CPaletteWindow::OnCaptureLost, this);
}

void CPaletteWindow::SetClientPixels(const wxSize& size) {
  SetClientSize(size);
  mPanel->SetSize(size);
}

void CPaletteWindow::LayOutButtonsOverList(std::initializer_list<wxWindow*> buttons, wxWindow* list,
                                           const wxSize& least, const wxSize& minList) {
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  for (wxWindow* button : buttons) {
    const wxSize best = button->GetBestSize();
    // Set before the column is measured below, because GetMinSize adds up these minimums. A least
    // width of 60 and a best width of 72 give 72.
    button->SetMinSize(wxSize(std::max(least.x, best.x), std::max(least.y, best.y)));
    row->Add(button, 0, wxRIGHT, 1);
  }
  list->SetMinSize(minList);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(row, 0, wxLEFT | wxTOP, 1);
  column->Add(list, 1, wxEXPAND | wxTOP, 1);
  mPanel->SetSizer(column);
  const wxSize need = column->GetMinSize();
  SetMinClientSize(need);
  const wxSize client = GetClientSize();
  // Only grows the client area; a window already larger than needed keeps its size.
  SetClientPixels(wxSize(std::max(client.x, need.x), std::max(client.y, need.y)));
  mPanel->Layout();
}

void CPaletteWindow::ApplyPaletteFont() {
  wxFont font = mPanel->GetFont();
  font.SetPointSize(9);
  font.SetWeight(wxFONTWEIGHT_NORMAL);
  font.SetFamily(wxFONTFAMILY_SWISS);
  mPanel->SetFont(font);
  // Reaches only the children that exist now, so call this after creating the controls.
  for (wxWindow* child : mPanel->GetChildren()) child->SetFont(font);
}

bool CPaletteWindow::Show(bool show) {
  // Set before the base call, since a show event sent during it makes OnShow read mOpen.
  mOpen = show;
  return wxMiniFrame::Show(show);
}

void CPaletteWindow::CloseToHidden() {
  if (mShownFlag != nullptr) *mShownFlag = 0;
  // Hide calls Show(false), which also clears mOpen.
  Hide();
  if (auto* frame = gAppState.mMainFrame) frame->SetPaletteVisible(GetShowCommand(), false);
}

void CPaletteWindow::OnClose(wxCloseEvent& event) {
  // A close that cannot be vetoed goes on to the default handler, which destroys the window.
  if (!event.CanVeto()) {
    event.Skip();
    return;
  }
  event.Veto();
  CloseToHidden();
}

void CPaletteWindow::OnShow(wxShowEvent& event) {
  event.Skip();
  // The program's own answer: a late map notice reports a window shown
  // that the program has hidden since.
  if (auto* frame = gAppState.mMainFrame) frame->SetPaletteVisible(GetShowCommand(), mOpen);
}

void CPaletteWindow::PressBackground(const wxPoint& screen) {
  mDragging = true;
  // Pressing at (210, 120) with the window at (200, 100) stores (10, 20); dragging to (260, 150)
  // then moves it to (250, 130).
  mDragOffset = screen - GetPosition();
}

void CPaletteWindow::DragBackground(const wxPoint& screen) {
  if (mDragging) Move(screen - mDragOffset);
}

void CPaletteWindow::ReleaseBackground() { mDragging = false; }

void CPaletteWindow::OnPanelDown(wxMouseEvent& event) {
  // Screen coordinates are needed because the panel moves along with the window during the drag.
  PressBackground(mPanel->ClientToScreen(event.GetPosition()));
  if (!mPanel->HasCapture()) mPanel->CaptureMouse();
}

void CPaletteWindow::OnPanelMotion(wxMouseEvent& event) {
  if (mDragging) {
    DragBackground(mPanel->ClientToScreen(event.GetPosition()));
    return;
  }
  event.Skip();
}

void CPaletteWindow::OnPanelUp(wxMouseEvent&) {
  ReleaseBackground();
  if (mPanel->HasCapture()) mPanel->ReleaseMouse();
}

// The capture is already gone here, so only the drag state ends and ReleaseMouse is not called.
void CPaletteWindow::OnCaptureLost(wxMouseCaptureLostEvent&) { ReleaseBackground(); }
