/*
 * Runs two dialogs laid out from static item tables: one edits how a texture is projected, scaled
 * and tiled, the other takes the size, display style and projection for a layout picture. Values
 * travel between the member fields and the controls through DoDataExchange, which names a radio
 * group by its first button and exchanges the index of the chosen one. Pictures are requested at
 * the size their controls have at that moment, so any placing has to come first. In the editing
 * dialog the chosen projection and mFixedPlane together decide which controls are enabled.
 */
#include "ui/CTextureDialogs.h"

#include <wx/button.h>
#include <wx/radiobut.h>

#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "ui/CvDialogLayout.h"

namespace {

constexpr int kTilesMax = 900;

// The order inside a radio group gives the exchanged index: 1055, 1056 and 1061 stand for
// projection 0, 1 and 2, and 1057 and 1058 for scaling 0 and 1. Reordering them would change what
// the stored values mean.
const CDlgItem kTextureEditItems[] = {
    {1220, kDlgGroupBox, "投影方法", 6, 4, 232, 92, 0},
    {1055, kDlgRadio, "平面貼圖", 52, 20, 80, 12, kDsGroup},
    {1056, kDlgRadio, "圓柱貼圖", 52, 46, 80, 12, 0},
    {1061, kDlgRadio, "環境貼圖", 52, 72, 80, 12, 0},
    {1216, kDlgPicture, nullptr, 14, 16, 32, 22, 0},
    {1215, kDlgPicture, nullptr, 14, 42, 32, 22, 0},
    {471, kDlgPicture, nullptr, 14, 68, 32, 22, 0},
    {-1, kDlgStatic, "將圖像貼於對像表面", 136, 33, 98, 10, 0},
    {1369, kDlgStatic, "表顯金屬的光澤感", 136, 74, 98, 10, 0},
    {1222, kDlgGroupBox, "非均勻縮放", 6, 100, 232, 48, 0},
    {1057, kDlgRadio, "非均勻縮放貼圖", 52, 113, 100, 12, kDsGroup},
    {1058, kDlgRadio, "按比例縮放貼圖", 52, 131, 100, 12, 0},
    {1218, kDlgPicture, nullptr, 14, 112, 32, 14, 0},
    {1219, kDlgPicture, nullptr, 14, 130, 32, 14, 0},
    {1221, kDlgGroupBox, "平鋪數(1-900)", 6, 152, 232, 34, 0},
    {1217, kDlgPicture, nullptr, 14, 164, 32, 16, 0},
    {1224, kDlgStatic, "橫向", 52, 167, 24, 10, 0},
    {1060, kDlgEdit, nullptr, 78, 165, 40, 12, kDsNumber | kDsRight},
    {1223, kDlgStatic, "縱向", 130, 167, 24, 10, 0},
    {1059, kDlgEdit, nullptr, 156, 165, 40, 12, kDsNumber | kDsRight},
    {1, kDlgDefButton, nullptr, 20, 194, 60, 14, 0},
    {2, kDlgButton, "取消", 92, 194, 60, 14, 0},
    {1016, kDlgButton, "默認", 164, 194, 60, 14, 0},
};
const CDlgTemplate kTextureEditTable{199, "貼圖編輯", 244, 214, kTextureEditItems,
                                     static_cast<int>(std::size(kTextureEditItems))};

// The dialog units only matter until OnInitDialog places every control.
// The radios of a group stand next to each other in the table.
const CDlgItem kUnwrapItems[] = {
    {1159, kDlgPicture, nullptr, 6, 6, 170, 115, 0},
    {1160, kDlgStatic, "導出所選區域的展開圖。請在其它繪圖軟件中將其做為底稿製作貼圖。", 10, 127, 160, 18, 0},
    {1161, kDlgGroupBox, "輸出尺寸", 6, 145, 75, 36, 0},
    {1162, kDlgStatic, "寬", 12, 155, 16, 9, 0},
    {1017, kDlgEdit, nullptr, 30, 154, 37, 9, kDsNumber | kDsRight},
    {1163, kDlgStatic, "高", 12, 167, 16, 9, 0},
    {1018, kDlgEdit, nullptr, 30, 166, 37, 9, kDsNumber | kDsRight},
    {1164, kDlgGroupBox, "輸入方式", 6, 184, 76, 33, 0},
    {1142, kDlgRadio, "顯示線框", 17, 195, 60, 10, kDsGroup},
    {1143, kDlgRadio, "顯示面+線", 17, 205, 60, 10, 0},
    {1165, kDlgGroupBox, "投影方法", 89, 144, 82, 49, 0},
    {1055, kDlgRadio, "平面貼圖", 117, 157, 50, 10, kDsGroup},
    {1056, kDlgRadio, "圓柱貼圖", 117, 174, 50, 10, 0},
    {1166, kDlgPicture, nullptr, 93, 152, 24, 16, 0},
    {1167, kDlgPicture, nullptr, 93, 171, 24, 16, 0},
    {1, kDlgDefButton, nullptr, 39, 221, 44, 11, 0},
    {2, kDlgButton, "取消", 97, 221, 44, 11, 0},
};
const CDlgTemplate kUnwrapTable{328, "導出紋理用展開圖", 184, 240, kUnwrapItems, static_cast<int>(std::size(kUnwrapItems))};

// Takes the size from each control as it stands now, so 1159, once placed at 340 x 231, gets a
// picture of that size.
void ShowPictures(CDlgControls& controls, std::initializer_list<int> ids) {
  for (int id : ids) CvDialogLayout::SetPicture(controls, id, CvDialogPicture(id, controls.ItemRect(id).GetSize()));
}

}  // namespace

// ---------------------------------------------------------------------------
// Texture editing

CTextureEditDialog::CTextureEditDialog(wxWindow* parent) : CTableDialog(parent, kTextureEditTable) {}

void CTextureEditDialog::DoDataExchange(CDataExchange& dx) {
  dx.UInt(1060, mTilesH, 1, kTilesMax);
  dx.Radio(1055, mProjection);
  dx.Radio(1057, mScaling);
  dx.UInt(1059, mTilesV, 1, kTilesMax);
}

// The projection radios 1055, 1056 and 1061 are in none of these lists, so the user can still
// leave the environment choice after it has greyed the rest.
void CTextureEditDialog::EnableOptions(bool disable) {
  if (disable) {
    for (int id : {1220, 1216, 1215, 1221, 1222, 1217, 1218, 1057, 1058, 1060, 1059, 1224, 1223}) EnableItem(id, false);
    return;
  }
  for (int id : {1220, 1216, 1215}) EnableItem(id, true);
  // With mFixedPlane set this passes false for the tile and scaling controls, so clicking the
  // plane or cylinder radio cannot open them.
  const bool free = mFixedPlane == 0;
  for (int id : {1221, 1222, 1217, 1218, 1057, 1058, 1060, 1059, 1224, 1223}) EnableItem(id, free);
}

void CTextureEditDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  ShowPictures(*this, {1216, 1215, 471, 1218, 1219, 1217});
  EnableOptions(mProjection == 2);
  // A fixed plane overrides the caller's values: one tile each way, scaling 0, and projection 2
  // falls back to 0 while 1 is kept. The members change first, then UpdateData(false) carries them
  // to the controls.
  if (mFixedPlane != 0) {
    mTilesH = mTilesV = 1;
    mScaling = 0;
    if (mProjection == 2) mProjection = 0;
    UpdateData(false);
    EnableOptions(true);
    // EnableOptions does not touch the environment radio or its text, so they are greyed here.
    EnableItem(1061, false);
    EnableItem(1369, false);
    mEnvironment = 0;
  }
  FindItem(1055)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { EnableOptions(false); });
  FindItem(1056)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { EnableOptions(false); });
  FindItem(1061)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { EnableOptions(true); });
  FindItem(1016)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

void CTextureEditDialog::OnDefault() {
  // The stored settings change at once, even when the dialog is cancelled.
  if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->ResetTextureGroup();
  // Members and controls are set side by side; a control left at its old value would bring that
  // value back into the member at the next exchange.
  mProjection = 0;
  mScaling = 0;
  mTilesH = mTilesV = 1;
  SetRadioIndex(1055, 0);
  SetRadioIndex(1057, 0);
  SetItemText(1060, "1");
  SetItemText(1059, "1");
  // Projection is 0 again, so the groups that the environment choice greyed are opened, still
  // subject to mFixedPlane.
  EnableOptions(false);
}

// ---------------------------------------------------------------------------
// Texture-layout export

CUnwrapExportDialog::CUnwrapExportDialog(wxWindow* parent) : CTableDialog(parent, kUnwrapTable) {}

void CUnwrapExportDialog::DoDataExchange(CDataExchange& dx) {
  dx.UInt(1017, mWidth);
  dx.UInt(1018, mHeight);
  dx.Radio(1142, mDisplay);
  // This table has only 1055 and 1056 in the group, so the index is 0 or 1 and there is no
  // environment choice.
  dx.Radio(1055, mProjection);
}

// Replaces the dialog-unit layout by pixel positions. ShowPictures must stay after the Place
// calls, because it reads the picture sizes from the placed controls.
void CUnwrapExportDialog::OnInitDialog() {
  using namespace CvDialogLayout;
  UseWindowFont(this);
  Place(*this, 1159, 12, 11, 340, 231);
  Place(*this, 1160, 21, 254, 319, 35);
  Place(*this, 1161, 12, 290, 149, 71);
  Place(*this, 1162, 24, 311, 30, 16);
  Place(*this, 1017, 60, 309, 74, 18);
  Place(*this, 1163, 24, 335, 30, 16);
  Place(*this, 1018, 60, 333, 74, 18);
  Place(*this, 1164, 12, 368, 152, 65);
  Place(*this, 1142, 35, 390, 120, 16);
  Place(*this, 1143, 35, 410, 120, 16);
  Place(*this, 1165, 179, 288, 165, 98);
  Place(*this, 1166, 186, 305, 48, 32);
  Place(*this, 1167, 186, 342, 48, 32);
  Place(*this, 1055, 235, 314, 100, 16);
  Place(*this, 1056, 235, 348, 100, 16);
  Place(*this, 1, 79, 443, 88, 21);
  Place(*this, 2, 195, 443, 88, 21);
  SetWindowSize(this, 368, 495);
  CTableDialog::OnInitDialog();
  ShowPictures(*this, {1159, 1166, 1167});
}
