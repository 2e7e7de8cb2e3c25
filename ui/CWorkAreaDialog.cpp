/*
 * Asks for a width and a height and can tie them to a fixed ratio. Ask fills the edits, runs the
 * dialog and reads them back on OK. While it runs, each typed change goes through OnEdit to
 * TypeWidth or TypeHeight, which recompute the opposite side from the pair of sizes stored when
 * the proportion check was switched on.
 */
#include "ui/CWorkAreaDialog.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include <cstdlib>

#include "platform/wx/CvWxStrings.h"

namespace {

unsigned ParseUnsigned(const wxString& text) {
  unsigned long value = 0;
  wxString trimmed = text;
  // Trim() cuts the right end and Trim(false) the left, so " 640 " gives 640, while an empty text,
  // "12a" or 100001 gives 0.
  if (!trimmed.Trim().Trim(false).ToULong(&value) || value > 100000) return 0;
  return static_cast<unsigned>(value);
}

// The other side of a kept proportion; without a usable proportion the
// side stays as it is.
unsigned Proportional(unsigned side, unsigned from, unsigned to, unsigned current) {
  // Guards the division. With a stored pair of 640 x 480, a typed width of 320 gives 480 / 640 *
  // 320 = 240; the cast drops any fraction.
  if (from == 0) return current;
  return static_cast<unsigned>(static_cast<double>(to) / from * side);
}

}  // namespace

CWorkAreaDialog::CWorkAreaDialog(wxWindow* parent)
    : wxDialog(parent, wxID_ANY, CvWxLoadString(CvDialogTextId(497, 0)), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE) {
  new wxStaticText(this, wxID_ANY, CvWxUtf8("寬"), wxPoint(12, 15), wxSize(20, 16));
  mWidthEdit = new wxTextCtrl(this, 1348, "0", wxPoint(36, 12), wxSize(70, -1));
  new wxStaticText(this, wxID_ANY, CvWxUtf8("高"), wxPoint(120, 15), wxSize(20, 16));
  mHeightEdit = new wxTextCtrl(this, 1349, "0", wxPoint(144, 12), wxSize(70, -1));
  mProportionCheck = new wxCheckBox(this, 1014, CvWxUtf8("按比例"), wxPoint(12, 46), wxSize(120, 18));
  new wxStaticText(this, wxID_ANY, CvWxUtf8("※在４視圖窗口下使用當前窗口所設置的尺寸。"), wxPoint(12, 70),
                   wxSize(300, 16));
  new wxButton(this, wxID_OK, "OK", wxPoint(140, 96), wxSize(80, 24));
  new wxButton(this, wxID_CANCEL, CvWxUtf8("取消"), wxPoint(230, 96), wxSize(80, 24));
  SetClientSize(320, 130);
  mWidthEdit->Bind(wxEVT_TEXT, &CWorkAreaDialog::OnEdit, this);
  mHeightEdit->Bind(wxEVT_TEXT, &CWorkAreaDialog::OnEdit, this);
  mProportionCheck->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ToggleProportion(); });
}

bool CWorkAreaDialog::Ask(wxWindow* parent, unsigned* width, unsigned* height) {
  // A set hook decides alone: no window is created, and its answer and sizes go straight to the
  // caller.
  if (sAsk) return sAsk(width, height);
  CWorkAreaDialog dialog(parent);
  dialog.SetSize2(*width, *height);
  if (dialog.ShowModal() != wxID_OK) return false;
  // Reads the edits once more so that the sizes handed out match the texts at the moment of OK; on
  // cancel the caller's values stay untouched.
  dialog.ReadEdits();
  *width = dialog.mWidth;
  *height = dialog.mHeight;
  return true;
}

void CWorkAreaDialog::SetSize2(unsigned width, unsigned height) {
  mWidth = width;
  mHeight = height;
  WriteEdits();
}

void CWorkAreaDialog::ReadEdits() {
  mWidth = ParseUnsigned(mWidthEdit->GetValue());
  mHeight = ParseUnsigned(mHeightEdit->GetValue());
}

void CWorkAreaDialog::WriteEdits() {
  // ChangeValue sends no text event, unlike SetValue; the flag also makes OnEdit ignore any change
  // while both sides are being written.
  mWriting = true;
  mWidthEdit->ChangeValue(wxString::Format("%u", mWidth));
  mHeightEdit->ChangeValue(wxString::Format("%u", mHeight));
  mWriting = false;
}

void CWorkAreaDialog::ToggleProportion() {
  // The member is flipped and then pushed to the check box, so a direct call has the same effect
  // as a click.
  mKeepProportion = mKeepProportion != 0 ? 0 : 1;
  mProportionCheck->SetValue(mKeepProportion != 0);
  if (mKeepProportion != 0) {
    ReadEdits();
    // The ratio is taken once, from the sizes in the edits now. Later typing never alters this
    // pair, so rounding does not build up and a side that was briefly empty (0) returns to the
    // right proportion.
    mProportionWidth = mWidth;
    mProportionHeight = mHeight;
  }
}

void CWorkAreaDialog::TypeWidth(const wxString& text) {
  // When called from OnEdit the text is already in the edit and is not rewritten, which leaves the
  // caret alone; another caller's text is put in first.
  if (mWidthEdit->GetValue() != text) mWidthEdit->ChangeValue(text);
  ReadEdits();
  if (mKeepProportion == 0) return;
  mHeight = Proportional(mWidth, mProportionWidth, mProportionHeight, mHeight);
  mWriting = true;
  mHeightEdit->ChangeValue(wxString::Format("%u", mHeight));
  mWriting = false;
}

void CWorkAreaDialog::TypeHeight(const wxString& text) {
  if (mHeightEdit->GetValue() != text) mHeightEdit->ChangeValue(text);
  ReadEdits();
  if (mKeepProportion == 0) return;
  mWidth = Proportional(mHeight, mProportionHeight, mProportionWidth, mWidth);
  mWriting = true;
  mWidthEdit->ChangeValue(wxString::Format("%u", mWidth));
  mWriting = false;
}

void CWorkAreaDialog::OnEdit(wxCommandEvent& event) {
  if (mWriting) return;
  // The edits are told apart by window id, so 1348 must match the id given to the width edit in
  // the constructor.
  if (event.GetId() == 1348) {
    TypeWidth(mWidthEdit->GetValue());
  } else {
    TypeHeight(mHeightEdit->GetValue());
  }
}
