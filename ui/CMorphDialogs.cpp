/*
 * Builds the morph window's small dialogs from static control tables and runs them by id.
 * CvRunMorphDialog copies the fields of the CvDialogData into the members of the matching dialog,
 * runs it modally and copies the members back when it ends with kIdOk. Between members and
 * controls the values travel through each dialog's DoDataExchange, which also states the limits. A
 * cancelled dialog therefore leaves the caller's fields as they were.
 */
#include "ui/CMorphDialogs.h"

#include <wx/checkbox.h>
#include <wx/textctrl.h>

namespace {

// Shared by the tables for a new library and for a renamed one. It suggests names of the form
// author/work/morph, which makes two libraries with the same name unlikely.
const char* const kNameHint = "※為了防止名稱重複，建議使用像「作者名/作品名/變形名」的格式來命名。";

// The edit gets the focus with its whole text selected.
void FocusAll(CDlgControls& controls, int id) {
  // An id without a text control of this type gives null, and the call then does nothing.
  if (auto* edit = controls.Item<wxTextCtrl>(id)) {
    edit->SetFocus();
    edit->SelectAll();
  }
}

// Rows that the code addresses use the ids of the dialog class. Fixed texts that nothing looks up
// have -1, and the two buttons end the dialog as OK (1) and cancel (2).
const CDlgItem kBaseNameItems[] = {
    {CMorphBaseNameDialog::kName, kDlgEdit, nullptr, 7, 7, 200, 12, 0},
    {CMorphBaseNameDialog::kTexture, kDlgCheck, "在該庫的變形中貼圖發生變化。", 7, 24, 200, 10, 0},
    {-1, kDlgStatic, kNameHint, 7, 40, 200, 20, 0},
    {1, kDlgDefButton, "OK", 100, 64, 50, 14, 0},
    {2, kDlgButton, "取消", 157, 64, 50, 14, 0},
};
// The last number is the count of rows in the item table, here 5. It is written by hand, so adding
// or removing a row means changing it too; the same holds for the templates below.
const CDlgTemplate kBaseNameTable{kCvDlgMorphBaseName, nullptr, 214, 84, kBaseNameItems, 5};

const CDlgItem kTgtNameItems[] = {
    {-1, kDlgStatic, "目標名稱", 7, 9, 40, 10, 0},
    {CMorphTgtNameDialog::kName, kDlgEdit, nullptr, 50, 7, 150, 12, 0},
    {CMorphTgtNameDialog::kTextureShift, kDlgCheck, "平行移動貼圖位置", 7, 26, 120, 10, 0},
    {CMorphTgtNameDialog::kLabelH, kDlgStatic, "移動量（-1.0～1.0） 橫", 7, 42, 90, 10, 0},
    {CMorphTgtNameDialog::kShiftH, kDlgEdit, nullptr, 98, 40, 40, 12, 0},
    {CMorphTgtNameDialog::kLabelV, kDlgStatic, "縱", 142, 42, 12, 10, 0},
    {CMorphTgtNameDialog::kShiftV, kDlgEdit, nullptr, 156, 40, 40, 12, 0},
    {CMorphTgtNameDialog::kHint, kDlgStatic, "（為了防止貼圖位置發生改變，請在這裡輸入數值。）", 7, 56, 200, 10, 0},
    {1, kDlgDefButton, "OK", 93, 72, 50, 14, 0},
    {2, kDlgButton, "取消", 150, 72, 50, 14, 0},
};
const CDlgTemplate kTgtNameTable{kCvDlgMorphTargetName, nullptr, 207, 92, kTgtNameItems, 10};

const CDlgItem kBaseRenameItems[] = {
    {CMorphBaseNameChDialog::kName, kDlgEdit, nullptr, 7, 7, 200, 12, 0},
    {-1, kDlgStatic, kNameHint, 7, 24, 200, 20, 0},
    {1, kDlgDefButton, "OK", 100, 48, 50, 14, 0},
    {2, kDlgButton, "取消", 157, 48, 50, 14, 0},
};
const CDlgTemplate kBaseRenameTable{kCvDlgMorphBaseRename, nullptr, 214, 68, kBaseRenameItems, 4};

const CDlgItem kTgtRenameItems[] = {
    {-1, kDlgStatic, "目標名稱", 7, 9, 40, 10, 0},
    {CMorphTgtNameChDialog::kName, kDlgEdit, nullptr, 50, 7, 150, 12, 0},
    {1, kDlgDefButton, "OK", 93, 26, 50, 14, 0},
    {2, kDlgButton, "取消", 150, 26, 50, 14, 0},
};
const CDlgTemplate kTgtRenameTable{kCvDlgMorphTargetRename, nullptr, 207, 46, kTgtRenameItems, 4};

const CDlgItem kRateItems[] = {
    {CMorphTgtValDialog::kRate, kDlgEdit, nullptr, 7, 7, 60, 12, 0},
    {-1, kDlgStatic, "%", 70, 9, 10, 10, 0},
    {1, kDlgDefButton, "OK", 7, 26, 50, 14, 0},
    {2, kDlgButton, "取消", 62, 26, 50, 14, 0},
};
const CDlgTemplate kRateTable{kCvDlgMorphRate, nullptr, 120, 46, kRateItems, 4};

const CDlgItem kBoneOkItems[] = {
    {-1, kDlgStatic, "改變包含變形庫的骨骼暫存姿勢時，將無法正常進行變形操作。繼續進行骨骼姿勢暫存操作嗎？", 7, 7, 200,
     30, 0},
    {1, kDlgDefButton, "OK", 93, 42, 50, 14, 0},
    {2, kDlgButton, "取消", 150, 42, 50, 14, 0},
};
const CDlgTemplate kBoneOkTable{kCvDlgMorphBoneOk, nullptr, 207, 62, kBoneOkItems, 3};

}  // namespace

CMorphBaseNameDialog::CMorphBaseNameDialog(wxWindow* parent) : CTableDialog(parent, kBaseNameTable) {}

void CMorphBaseNameDialog::DoDataExchange(CDataExchange& dx) {
  // The rename dialog for libraries passes the same 180, so a name accepted here is accepted there
  // as well. Targets use 60 in both of their dialogs.
  dx.Text(kName, mName, 180);
  dx.Check(kTexture, mTexture);
}

void CMorphBaseNameDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  FocusAll(*this, kName);
}

CMorphTgtNameDialog::CMorphTgtNameDialog(wxWindow* parent) : CTableDialog(parent, kTgtNameTable) {}

void CMorphTgtNameDialog::DoDataExchange(CDataExchange& dx) {
  dx.Text(kName, mName, 60);
  // Both shifts are exchanged whether or not the check is set. A caller has to look at
  // mTextureShift to know if they count.
  dx.Double(kShiftV, mShiftV, -1.0, 1.0);
  dx.Double(kShiftH, mShiftH, -1.0, 1.0);
  dx.Check(kTextureShift, mTextureShift);
}

void CMorphTgtNameDialog::UpdateShiftControls() {
  // Asks the control, not mTextureShift: the member follows the check only at the next data
  // exchange, while the edits must react to the click at once.
  const bool on = IsChecked(kTextureShift);
  for (int id : {kShiftH, kShiftV, kLabelH, kLabelV, kHint}) EnableItem(id, on);
}

void CMorphTgtNameDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  // Sets the starting state. The handler bound below covers only later clicks by the user, so
  // without this call the edits could disagree with the check when the dialog opens.
  UpdateShiftControls();
  if (auto* check = Item<wxCheckBox>(kTextureShift)) {
    check->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent& event) {
      // Lets the event travel on, so that other handlers of the check still see it.
      event.Skip();
      UpdateShiftControls();
    });
  }
  FocusAll(*this, kName);
}

CMorphBaseNameChDialog::CMorphBaseNameChDialog(wxWindow* parent) : CTableDialog(parent, kBaseRenameTable) {}

void CMorphBaseNameChDialog::DoDataExchange(CDataExchange& dx) { dx.Text(kName, mName, 180); }

void CMorphBaseNameChDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  FocusAll(*this, kName);
}

CMorphTgtNameChDialog::CMorphTgtNameChDialog(wxWindow* parent) : CTableDialog(parent, kTgtRenameTable) {}

void CMorphTgtNameChDialog::DoDataExchange(CDataExchange& dx) { dx.Text(kName, mName, 60); }

CMorphTgtValDialog::CMorphTgtValDialog(wxWindow* parent) : CTableDialog(parent, kRateTable) {}

// EditRate in the morph list clamps to the same -200 to 300, which is wider than the slider's -100
// to 100. Keep both places alike.
void CMorphTgtValDialog::DoDataExchange(CDataExchange& dx) { dx.Int(kRate, mRate, -200, 300); }

void CMorphTgtValDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  FocusAll(*this, kRate);
}

CMorphBoneOkDialog::CMorphBoneOkDialog(wxWindow* parent) : CTableDialog(parent, kBoneOkTable) {}

int CvRunMorphDialog(int dialogId, CvDialogData& data, wxWindow* parent, void (*notify)(wxDialog*)) {
  // The observer has to be told before DoModal, which returns only after the dialog has closed.
  // The dialog is a local object of the case that runs it, so the pointer must not be kept beyond
  // this call.
  auto run = [notify](CTableDialog& dialog) {
    if (notify != nullptr) notify(&dialog);
    return dialog.DoModal();
  };
  switch (dialogId) {
    case kCvDlgMorphBaseName: {
      CMorphBaseNameDialog dialog(parent);
      dialog.mName = data.mTexts["name"];
      dialog.mTexture = data.Int("texture");
      const int result = run(dialog);
      // Only OK writes back. On any other result the edited members are dropped together with the
      // dialog.
      if (result == kIdOk) {
        data.mTexts["name"] = dialog.mName;
        data.Set("texture", dialog.mTexture);
      }
      return result;
    }
    case kCvDlgMorphTargetName: {
      CMorphTgtNameDialog dialog(parent);
      dialog.mName = data.mTexts["name"];
      dialog.mShiftH = data.Number("du");
      dialog.mShiftV = data.Number("dv");
      dialog.mTextureShift = data.Int("textureShift");
      const int result = run(dialog);
      if (result == kIdOk) {
        data.mTexts["name"] = dialog.mName;
        data.Set("du", dialog.mShiftH);
        data.Set("dv", dialog.mShiftV);
        data.Set("textureShift", dialog.mTextureShift);
      }
      return result;
    }
    case kCvDlgMorphBaseRename: {
      CMorphBaseNameChDialog dialog(parent);
      dialog.mName = data.mTexts["name"];
      const int result = run(dialog);
      if (result == kIdOk) data.mTexts["name"] = dialog.mName;
      return result;
    }
    case kCvDlgMorphTargetRename: {
      CMorphTgtNameChDialog dialog(parent);
      dialog.mName = data.mTexts["name"];
      const int result = run(dialog);
      if (result == kIdOk) data.mTexts["name"] = dialog.mName;
      return result;
    }
    case kCvDlgMorphRate: {
      CMorphTgtValDialog dialog(parent);
      dialog.mRate = data.Int("rate");
      const int result = run(dialog);
      if (result == kIdOk) data.Set("rate", dialog.mRate);
      return result;
    }
    case kCvDlgMorphBoneOk: {
      CMorphBoneOkDialog dialog(parent);
      // A plain question without fields: the returned id is the whole answer.
      return run(dialog);
    }
    // An id that belongs to none of these dialogs answers like a cancelled one, so the caller
    // changes nothing.
    default: return kIdCancel;
  }
}
