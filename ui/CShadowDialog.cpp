/*
 * Moves shadow settings between a CvMTexMapping record, the dialog's members and the controls
 * built from kShadowItems. CvRunShadowDialog loads the members before the modal loop,
 * DoDataExchange carries them to and from the controls, and StoreSettings writes them back once OK
 * has closed the dialog. The colour button is a custom control, so its value is moved by hand
 * beside the exchange calls. CvRunShadowBridge makes the same run on a temporary record filled
 * from named fields.
 */
#include "ui/CShadowDialog.h"

#include <cmath>

#include "core/CvDialog.h"
#include "core/CvMTexMapping.h"
#include "ui/CColorButton.h"
#include "ui/CvDialogBridgeUi.h"

namespace {

constexpr int kColourButton = 1441;

// Each radio group opens with the item marked kDsGroup, and DoDataExchange names the group by that
// first id. The surface group is 1013 and 1135, so its ids are not consecutive like those of the
// other two.
const CDlgItem kShadowItems[] = {
    {-1, kDlgGroupBox, "對像基本設置", 7, 4, 236, 66, 0},
    {1006, kDlgRadio, "不產生陰影（子對像設置有效）", 16, 16, 220, 12, kDsGroup},
    {1007, kDlgRadio, "不產生陰影（子對像也不產生陰影）", 16, 29, 220, 12, 0},
    {1008, kDlgRadio, "產生陰影", 16, 42, 220, 12, 0},
    {1009, kDlgRadio, "接收陰影", 16, 55, 220, 12, 0},
    {-1, kDlgGroupBox, "朝向", 7, 74, 236, 28, 0},
    {1010, kDlgRadio, "光源１", 16, 86, 60, 12, kDsGroup},
    {1011, kDlgRadio, "光源２", 80, 86, 60, 12, 0},
    {1012, kDlgRadio, "正下（Y軸）", 144, 86, 90, 12, 0},
    {-1, kDlgGroupBox, "顯示面", 7, 106, 236, 40, 0},
    {1013, kDlgRadio, "在下方基準面（XZ平面）產生投影", 16, 117, 220, 12, kDsGroup},
    {1135, kDlgRadio, "在接受投影的對像上產生陰影", 16, 130, 220, 12, 0},
    {1442, kDlgCheck, "隱藏對像多邊形", 16, 151, 150, 12, 0},
    {-1, kDlgGroupBox, "塗抹", 7, 166, 236, 58, 0},
    {-1, kDlgStatic, "色", 16, 180, 20, 10, 0},
    {kColourButton, kDlgCustom, nullptr, 40, 178, 30, 12, 0},
    {-1, kDlgStatic, "羽化度(1～10)", 16, 194, 100, 10, 0},
    {1018, kDlgEdit, nullptr, 120, 192, 40, 12, kDsRight},
    {-1, kDlgStatic, "不透明度(1～100)", 16, 208, 100, 10, 0},
    {1017, kDlgEdit, nullptr, 120, 206, 40, 12, kDsRight},
    {-1, kDlgStatic, "※設置的投影只有在「顯示/曲面」或顯示「漫畫風格」命令被選中時顯示。", 7, 230, 236, 20,
     kDsMultiline},
    {1443, kDlgButton, "還原到原始設置", 7, 256, 80, 14, 0},
    {1, kDlgDefButton, "OK", 135, 256, 50, 14, 0},
    {2, kDlgButton, "取消", 193, 256, 50, 14, 0},
};
const CDlgTemplate kShadowTable{542, "陰影設置", 250, 278, kShadowItems, static_cast<int>(std::size(kShadowItems))};

// Red sits in the lowest byte: 0x00204080 gives red 128, green 64 and blue 32, and FromColour
// packs them back the same way.
wxColour ToColour(uint32_t c) { return wxColour(c & 255, c >> 8 & 255, c >> 16 & 255); }
uint32_t FromColour(const wxColour& c) {
  return static_cast<uint32_t>(c.Red()) | static_cast<uint32_t>(c.Green()) << 8 |
         static_cast<uint32_t>(c.Blue()) << 16;
}

}  // namespace

CShadowDialog::CShadowDialog(wxWindow* parent) : CTableDialog(parent, kShadowTable) {}

wxWindow* CShadowDialog::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  return new CColorButton(host, item.id, rect.GetPosition(), rect.GetSize());
}

// Fills the members alone; controls already on screen follow when UpdateData(false) is called, as
// in OnRestoreDefaults. A hide value other than 1 loads as unchecked. The opacity is cut to a
// whole percent, so 0.295 becomes 29 and goes back as 0.29.
void CShadowDialog::LoadSettings(const CvMTexMapping& record) {
  mMode = record.mShadowMode;
  mDirection = record.mDirectionKind;
  mHide = record.mHideObject == 1 ? 1 : 0;
  mSurface = record.mTarget;
  mFeather = record.mFeather;
  mColour = static_cast<uint32_t>(record.mShadowColour);
  // A stored 0.29 is 28.999... in binary: a hair above the product keeps
  // the percent the user typed.
  mOpacity = static_cast<int>(std::trunc(record.mShadowOpacity * 100.0 + 1e-9));
}

void CShadowDialog::StoreSettings(CvMTexMapping& record) const {
  record.mShadowMode = mMode;
  record.mDirectionKind = mDirection;
  record.mHideObject = mHide != 0 ? 1 : 0;
  record.mTarget = mSurface;
  record.mFeather = mFeather;
  record.mShadowColour = static_cast<int32_t>(mColour);
  record.mShadowOpacity = mOpacity * 0.01;
}

void CShadowDialog::DoDataExchange(CDataExchange& dx) {
  dx.Int(1018, mFeather, 1, 10);
  dx.Int(1017, mOpacity, 1, 100);
  dx.Check(1442, mHide);
  if (auto* button = Item<CColorButton>(kColourButton)) {
    if (dx.IsSaving()) {
      mColour = FromColour(button->GetColor());
    } else {
      button->SetColor(ToColour(mColour));
    }
  }
  dx.Radio(1006, mMode);
  dx.Radio(1010, mDirection);
  dx.Radio(1013, mSurface);
}

void CShadowDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  if (auto* button = Item<CColorButton>(kColourButton)) button->SetColor(ToColour(mColour));
  // FindItem(1443) is used without a null test, so that button must stay in kShadowItems.
  FindItem(1443)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRestoreDefaults(); });
}

void CShadowDialog::OnOK() {
  if (auto* button = Item<CColorButton>(kColourButton)) mColour = FromColour(button->GetColor());
  CTableDialog::OnOK();
}

// The defaults come from a default-built CvMTexMapping, so a change there changes this button too.
// The caller's record keeps its values until OK.
void CShadowDialog::OnRestoreDefaults() {
  const CvMTexMapping fresh;
  LoadSettings(fresh);
  UpdateData(false);
  if (auto* button = Item<CColorButton>(kColourButton)) button->SetColor(ToColour(mColour));
}

// Any result but kIdOk returns before StoreSettings, which leaves the record as it came.
bool CvRunShadowDialog(CvMTexMapping& record, wxWindow* parent) {
  CShadowDialog dialog(parent != nullptr ? parent : CvDialogParent());
  dialog.LoadSettings(record);
  CvNotifyBridgeDialog(&dialog);
  if (dialog.DoModal() != kIdOk) return false;
  dialog.StoreSettings(record);
  return true;
}

int CvRunShadowBridge(CvDialogData& data, wxWindow* parent) {
  CvMTexMapping record;
  record.mShadowMode = data.Int("mode");
  record.mDirectionKind = data.Int("direction");
  record.mHideObject = data.Int("hide");
  record.mTarget = data.Int("surface");
  record.mFeather = data.Int("feather", 4);
  // The number passes through uint32_t so that a colour with its top bit set keeps its bits
  // instead of being an out-of-range signed value. The way out reverses this and gives a
  // non-negative number.
  record.mShadowColour = static_cast<int32_t>(static_cast<uint32_t>(data.Number("colour")));
  record.mShadowOpacity = data.Number("opacity", 0.5);
  if (!CvRunShadowDialog(record, parent)) return kIdCancel;
  data.Set("mode", record.mShadowMode);
  data.Set("direction", record.mDirectionKind);
  data.Set("hide", record.mHideObject);
  data.Set("surface", record.mTarget);
  data.Set("feather", record.mFeather);
  data.Set("colour", static_cast<uint32_t>(record.mShadowColour));
  data.Set("opacity", record.mShadowOpacity);
  return kIdOk;
}
