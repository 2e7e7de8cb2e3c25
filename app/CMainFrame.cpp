#include "app/CMainFrame.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>

#include "app/CCmdUI.h"
#include "app/CChildFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "platform/wx/CMdiArea.h"
#include "platform/wx/CvWxStrings.h"

CMainFrame::CMainFrame() : wxFrame(nullptr, wxID_ANY, "Morvex5", wxPoint(63, 0), wxSize(1024, 768)) {
  mMdiArea = new CMdiArea(this);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(mMdiArea, 1, wxEXPAND);
  SetSizer(sizer);
  CreateStatusBar();
  BuildMenus();
  Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
  Bind(wxEVT_UPDATE_UI, &CMainFrame::OnUpdateUI, this);
  Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnClose, this);
}

CMainFrame::~CMainFrame() = default;

CChildFrame* CMainFrame::GetActiveChild() const { return dynamic_cast<CChildFrame*>(mMdiArea->GetActiveChild()); }

CMorvexView* CMainFrame::GetActiveView() const {
  CChildFrame* child = GetActiveChild();
  return child ? child->GetActiveView() : nullptr;
}

void CMainFrame::ShowCommandHelp(int id) { SetStatusText(CvWxLoadString(id)); }

void CMainFrame::BuildMenus() {
  auto* file = new wxMenu;
  file->Append(57600, "&New\tCtrl+N");
  file->Append(57601, "&Open...\tCtrl+O");
  file->Append(57602, "&Close");
  file->Append(57603, "&Save\tCtrl+S");
  file->Append(57604, "Save &As...");
  file->AppendSeparator();
  file->Append(57665, "E&xit");
  auto* bar = new wxMenuBar;
  bar->Append(file, "&File");
  SetMenuBar(bar);
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
  const int id = event.GetId();
  if (CMorvexView* view = GetActiveView(); view != nullptr && view->OnCommand(id)) return;
  // File, Help and the other commands of the application object.
  if (wxGetApp().OnCommand(id)) return;
  event.Skip();
}

void CMainFrame::OnUpdateUI(wxUpdateUIEvent& event) {
  CCmdUI ui(event.GetId());
  if (CMorvexView* view = GetActiveView(); view != nullptr && view->OnUpdateCommand(ui)) {
    ui.Apply(event);
    return;
  }
  event.Skip();
}

void CMainFrame::OnClose(wxCloseEvent& event) {
  // The documents are asked first; then the preferences are kept and the
  // documents closed.
  if (event.CanVeto() && !wxGetApp().SaveAllModified()) {
    event.Veto();
    return;
  }
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->Save();
  wxGetApp().CloseAllDocuments();
  event.Skip();
}
