/*
 * Runs a tabbed dialog whose pages come from control tables. AddPage collects the pages,
 * CreateControls builds the notebook and buttons once, and ShowPage sets a page up at its first
 * showing. The mSetUp flag then decides which pages take part in leaving, applying, OK and Cancel,
 * so a page that was not opened is passed over. Clicks on tabs arrive as notebook events, while
 * SetActivePage takes the same steps by hand.
 */
#include "platform/wx/CTableSheet.h"

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/sizer.h>

#include <algorithm>

void CTablePage::SetModified(bool modified) {
  mModified = modified;
  // Before Build there is no sheet, so the mark is just stored.
  if (mSheet != nullptr) mSheet->UpdateApplyButton();
}

void CTablePage::Build(CTableSheet* sheet, wxWindow* parent) {
  mSheet = sheet;
  // The constructor leaves the panel without a window; it is created here, once the notebook
  // exists to be its parent.
  Create(parent, wxID_ANY);
  SetFont(CvDialogFont());
  BuildControls(this, mTable);
}

CTableSheet::CTableSheet(wxWindow* parent, const char* caption, bool withApply)
    : wxDialog(parent, wxID_ANY, wxString::FromUTF8(caption != nullptr ? caption : "")), mWithApply(withApply) {
  SetFont(CvDialogFont());
  SetAffirmativeId(wxID_NONE);
  SetEscapeId(wxID_NONE);
  Bind(wxEVT_CHAR_HOOK, &CTableSheet::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { PressCancel(); });
}

void CTableSheet::AddPage(CTablePage* page) { mPages.push_back(page); }

CTablePage* CTableSheet::GetPage(int index) const {
  return index >= 0 && index < GetPageCount() ? mPages[index] : nullptr;
}

bool CTableSheet::SetActivePage(int index) {
  if (index < 0 || index >= GetPageCount()) index = 0;
  // Before the notebook exists the index is only remembered; CreateControls opens that page later.
  if (mBook == nullptr) {
    mStartPage = index;
    return true;
  }
  if (index == GetActiveIndex()) return true;
  CTablePage* current = GetActivePage();
  // A page that fails its check stays active, and the caller gets false.
  if (current != nullptr && current->mSetUp && !current->OnKillActive()) return false;
  // ChangeSelection sends no page events, so OnKillActive does not run a second time; for the same
  // reason ShowPage must be called here.
  mBook->ChangeSelection(index);
  ShowPage(index);
  return true;
}

int CTableSheet::GetActiveIndex() const { return mBook != nullptr ? mBook->GetSelection() : mStartPage; }

void CTableSheet::CreateControls() {
  if (mBuilt) return;
  mBuilt = true;
  mBook = new wxNotebook(this, wxID_ANY);
  wxSize biggest(0, 0);
  for (CTablePage* p : mPages) {
    p->Build(this, mBook);
    mBook->AddPage(p, CvDialogCaption(p->GetTable()));
    biggest.IncTo(CvDialogUnits::ToPixels(p->GetTable().w, p->GetTable().h));
  }
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  const wxSize buttonSize = CvDialogUnits::ToPixels(50, 14);
  auto* ok = new wxButton(this, kIdOk, wxString::FromUTF8("OK"), wxDefaultPosition, buttonSize);
  auto* cancel = new wxButton(this, kIdCancel, wxString::FromUTF8("取消"), wxDefaultPosition, buttonSize);
  ok->SetDefault();
  buttons->AddStretchSpacer();
  buttons->Add(ok, 0, wxRIGHT, 6);
  buttons->Add(cancel, 0, mWithApply ? wxRIGHT : 0, 6);
  if (mWithApply) {
    mApply = new wxButton(this, kIdApply, wxString::FromUTF8("應用"), wxDefaultPosition, buttonSize);
    mApply->Disable();
    buttons->Add(mApply);
  }
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressOK(); }, kIdOk);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressCancel(); }, kIdCancel);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { PressApply(); }, kIdApply);
  auto* top = new wxBoxSizer(wxVERTICAL);
  // Page tables of 200 x 100 and 150 x 180 pixels give every page a minimum of 200 x 180, so the
  // largest one fits whichever tab is open.
  for (CTablePage* p : mPages) p->SetMinSize(biggest);
  top->Add(mBook, 1, wxEXPAND | wxALL, 7);
  top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 7);
  SetSizerAndFit(top);
  // Bound after the pages are added, so selection events sent while adding them do not reach the
  // handlers.
  mBook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGING, &CTableSheet::OnPageChanging, this);
  mBook->Bind(wxEVT_NOTEBOOK_PAGE_CHANGED, &CTableSheet::OnPageChanged, this);
  // With no pages the upper bound below would be -1, less than the lower one, which std::clamp
  // does not allow.
  if (!mPages.empty()) {
    const int start = std::clamp(mStartPage, 0, GetPageCount() - 1);
    mBook->ChangeSelection(start);
    ShowPage(start);
  }
  CentreOnParent();
}

int CTableSheet::DoModal() {
  CreateControls();
  return ShowModal();
}

void CTableSheet::ShowPage(int index) {
  CTablePage* p = GetPage(index);
  if (p == nullptr) return;
  if (!p->mSetUp) {
    // Set before the call, so a nested ShowPage from OnInitDialog does not initialise the page
    // again.
    p->mSetUp = true;
    p->OnInitDialog();
  }
  p->OnSetActive();
}

void CTableSheet::OnPageChanging(wxBookCtrlEvent& event) {
  CTablePage* p = GetPage(event.GetOldSelection());
  // The veto leaves the notebook on the old page. With no old selection GetPage answers null and
  // the change goes ahead.
  if (p != nullptr && p->mSetUp && !p->OnKillActive()) event.Veto();
}

void CTableSheet::OnPageChanged(wxBookCtrlEvent& event) { ShowPage(event.GetSelection()); }

bool CTableSheet::ApplyAll(bool ok) {
  CTablePage* active = GetActivePage();
  // Checking the shown page is enough here, because the others were checked when the user left
  // them.
  if (active != nullptr && active->mSetUp && !active->OnKillActive()) return false;
  for (CTablePage* p : mPages) {
    if (!p->mSetUp) continue;
    // A refusal stops the loop: if the second of three pages answers false, the first has already
    // been applied, the third is not asked and OnSheetApply does not run.
    if (!p->OnApply()) return false;
    p->mModified = false;
  }
  UpdateApplyButton();
  return OnSheetApply(ok);
}

bool CTableSheet::PressOK() {
  if (!ApplyAll(true)) return false;
  // OnOK runs after every page that was set up and the sheet itself have agreed, so it cannot be
  // followed by a refusal.
  for (CTablePage* p : mPages) {
    if (p->mSetUp) p->OnOK();
  }
  if (IsModal()) EndModal(kIdOk);
  return true;
}

bool CTableSheet::PressApply() {
  // A call from code obeys the same rule as a click: no button, or a disabled one, means nothing
  // is applied.
  if (mApply == nullptr || !mApply->IsEnabled()) return false;
  return ApplyAll(false);
}

void CTableSheet::PressCancel() {
  for (CTablePage* p : mPages) {
    if (p->mSetUp) p->OnCancel();
  }
  if (IsModal()) EndModal(kIdCancel);
}

void CTableSheet::UpdateApplyButton() {
  if (mApply == nullptr) return;
  mApply->Enable(std::any_of(mPages.begin(), mPages.end(), [](CTablePage* p) { return p->mModified; }));
}

void CTableSheet::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_ESCAPE) {
    PressCancel();
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    wxWindow* focus = FindFocus();
    // A focused button gets Enter itself, so Enter on Cancel does not act as OK.
    if (dynamic_cast<wxButton*>(focus) == nullptr) {
      PressOK();
      return;
    }
  }
  event.Skip();
}
