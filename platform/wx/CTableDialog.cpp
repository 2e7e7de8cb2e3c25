/*
 * Runs a dialog built from a control table and brings its buttons, keys and close box together in
 * OnOK and OnCancel. Controls are created once, before showing; the init event then loads them
 * through OnInitDialog. OnOK and OnCancel both finish in EndDialog, which suits modal and modeless
 * use.
 */
#include "platform/wx/CTableDialog.h"

#include <wx/button.h>
#include <wx/textctrl.h>

CTableDialog::CTableDialog(wxWindow* parent, const CDlgTemplate& table)
    : wxDialog(parent, table.id, CvDialogCaption(table), wxDefaultPosition,
               wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      mTable(table) {
  SetFont(CvDialogFont());
  // The toolkit's own OK/Cancel handling would answer its stock ids.
  SetAffirmativeId(wxID_NONE);
  SetEscapeId(wxID_NONE);
  SetClientSize(CvDialogUnits::ToPixels(table.w, table.h));
  // The lambdas call virtual methods, so a subclass's OnOK or OnCancel also answers the buttons.
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, kIdOk);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancel(); }, kIdCancel);
  Bind(wxEVT_INIT_DIALOG, &CTableDialog::OnInit, this);
  Bind(wxEVT_CHAR_HOOK, &CTableDialog::OnCharHook, this);
  Bind(wxEVT_CLOSE_WINDOW, &CTableDialog::OnClose, this);
  CentreOnParent();
}

void CTableDialog::CreateControls() {
  if (mBuilt) return;
  mBuilt = true;
  BuildControls(this, mTable);
}

int CTableDialog::DoModal() {
  CreateControls();
  return ShowModal();
}

void CTableDialog::EndDialog(int result) {
  // EndModal is valid only inside a modal loop. A modeless dialog is just hidden, so its window
  // remains and can be shown again.
  if (IsModal())
    EndModal(result);
  else
    Hide();
}

void CTableDialog::OnInitDialog() { UpdateData(false); }

void CTableDialog::OnOK() {
  if (UpdateData(true)) EndDialog(kIdOk);
}

void CTableDialog::OnCancel() { EndDialog(kIdCancel); }

void CTableDialog::OnInit(wxInitDialogEvent&) { OnInitDialog(); }

// The event is not skipped, so the toolkit's own close handling does not run as well.
void CTableDialog::OnClose(wxCloseEvent&) { OnCancel(); }

void CTableDialog::PressDefault() {
  auto* def = dynamic_cast<wxButton*>(GetDefaultItem());
  // Enter looks for the default button, then the OK button, and calls OnOK directly if the dialog
  // has neither.
  if (def == nullptr) def = Item<wxButton>(kIdOk);
  if (def == nullptr) {
    OnOK();
    return;
  }
  // A disabled button swallows Enter, just as it would ignore a click.
  if (!def->IsEnabled()) return;
  wxCommandEvent click(wxEVT_BUTTON, def->GetId());
  click.SetEventObject(def);
  def->ProcessWindowEvent(click);
}

void CTableDialog::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if (key == WXK_ESCAPE) {
    wxWindow* cancel = FindItem(kIdCancel);
    // Without a Cancel button Esc still cancels; a disabled one blocks it.
    if (cancel == nullptr || cancel->IsEnabled()) OnCancel();
    return;
  }
  if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
    wxWindow* focus = FindFocus();
    // A focused button takes Enter itself, a multi-line edit types it.
    if (dynamic_cast<wxButton*>(focus) != nullptr) {
      event.Skip();
      return;
    }
    if (auto* t = dynamic_cast<wxTextCtrl*>(focus); t != nullptr && t->IsMultiLine()) {
      event.Skip();
      return;
    }
    PressDefault();
    return;
  }
  event.Skip();
}
