/*
 * Builds three dialogs from constant item tables and moves values between their controls and the
 * public or private members that the caller fills and reads. The tables fix ids and layout, and
 * DoDataExchange names the same ids, so the two have to change together. Data exchange runs in
 * both directions, and the calls to IsSaving keep the pictures out of the saving direction. The
 * first dialog adds length checks on OK and a button that renders a new picture; the other two
 * only exchange their fields.
 */
#include "ui/CThumbDialogs.h"

#include <wx/textctrl.h>

#include <cstdio>
#include <cstring>

#include "platform/wx/CvWxImage.h"
#include "ui/CvDialogBridgeUi.h"
#include "ui/CvDialogLayout.h"

namespace {

// ---- Dialog 533
const CDlgItem kThumbItems[] = {
    {-1, kDlgStatic, "標題", 7, 9, 30, 10, 0},
    {CThumbDialog::kTitleEdit, kDlgEdit, nullptr, 40, 7, 190, 12, 0},
    {-1, kDlgStatic, "說明", 7, 25, 30, 10, 0},
    {CThumbDialog::kDescriptionEdit, kDlgEdit, nullptr, 40, 23, 190, 56, kDsMultiline},
    {-1, kDlgStatic, "圖像", 7, 86, 30, 10, 0},
    {CThumbDialog::kPicture, kDlgPicture, nullptr, 40, 86, 48, 48, kDsBorder},
    {CThumbDialog::kUseViewButton, kDlgButton, "設置為當前圖像", 96, 86, 80, 14, 0},
    {CThumbDialog::kCompressCheck, kDlgCheck, "壓縮文件保存", 96, 106, 100, 12, 0},
    {1, kDlgDefButton, "OK", 120, 142, 50, 14, 0},
    {2, kDlgButton, "取消", 180, 142, 50, 14, 0},
};
// The last number is the count of rows in the item array, here 10. Adding or removing a row means
// changing it too.
const CDlgTemplate kThumbTable{533, "附加信息設置", 238, 164, kThumbItems, 10};

// ---- Dialog 540
const CDlgItem kThumbShowItems[] = {
    {1056, kDlgPicture, nullptr, 7, 7, 48, 48, kDsBorder},
    {-1, kDlgStatic, "種類", 62, 7, 36, 10, 0},
    {1053, kDlgStatic, nullptr, 100, 7, 130, 10, 0},
    {-1, kDlgStatic, "文件名", 62, 21, 36, 10, 0},
    {1057, kDlgStatic, nullptr, 100, 21, 130, 10, 0},
    {-1, kDlgStatic, "標題", 62, 35, 36, 10, 0},
    {1054, kDlgStatic, nullptr, 100, 35, 130, 10, 0},
    {-1, kDlgStatic, "說明", 7, 62, 36, 10, 0},
    {1052, kDlgStatic, nullptr, 45, 62, 185, 40, 0},
    {-1, kDlgGroupBox, "文件的位置", 7, 106, 223, 30, 0},
    {1055, kDlgStatic, nullptr, 13, 118, 211, 12, 0},
    {1, kDlgDefButton, "OK", 94, 142, 50, 14, 0},
};
const CDlgTemplate kThumbShowTable{540, "素材庫屬性", 238, 164, kThumbShowItems, 12};

// ---- Dialog 555
const CDlgItem kManyThumbItems[] = {
    {-1, kDlgGroupBox, "標題", 7, 4, 250, 42, 0},
    {CManyThumbDialog::kTitleEdit, kDlgEdit, nullptr, 13, 15, 238, 12, 0},
    {1006, kDlgRadio, "不變", 13, 30, 50, 10, kDsGroup},
    {1007, kDlgRadio, "替換", 70, 30, 50, 10, 0},
    {1008, kDlgRadio, "添加", 127, 30, 50, 10, 0},
    {1009, kDlgRadio, "刪除重複", 184, 30, 66, 10, 0},
    {-1, kDlgGroupBox, "說明", 7, 50, 250, 76, 0},
    {CManyThumbDialog::kDescriptionEdit, kDlgEdit, nullptr, 13, 61, 238, 46, kDsMultiline},
    {1010, kDlgRadio, "不變", 13, 111, 50, 10, kDsGroup},
    {1011, kDlgRadio, "替換", 70, 111, 50, 10, 0},
    {1012, kDlgRadio, "添加", 127, 111, 50, 10, 0},
    {1013, kDlgRadio, "刪除重複", 184, 111, 66, 10, 0},
    {CManyThumbDialog::kNewThumbnails, kDlgCheck, "自動生成所有略縮圖，背景使用白色", 7, 132, 250, 10, 0},
    {CManyThumbDialog::kCompress, kDlgCheck, "壓縮保存", 7, 146, 250, 10, 0},
    {-1, kDlgStatic, "視圖尺寸ＸＹ方向大的一邊改為", 7, 162, 124, 10, 0},
    {CManyThumbDialog::kViewSize, kDlgEdit, nullptr, 133, 160, 36, 12, kDsNumber},
    {-1, kDlgStatic, "像素（0不變）", 173, 162, 80, 10, 0},
    {CManyThumbDialog::kAdjustDisplay, kDlgCheck, "調整顯示設置", 7, 178, 250, 10, 0},
    {CManyThumbDialog::kLightFront, kDlgCheck, "默認光源位置稍稍面向正面", 7, 192, 250, 10, 0},
    {CManyThumbDialog::kBetaMark, kDlgCheck, "標記為β版本", 7, 206, 250, 10, kDsHidden | kDsDisabled},
    {1, kDlgDefButton, "OK", 144, 222, 50, 14, 0},
    {2, kDlgButton, "取消", 204, 222, 50, 14, 0},
};
// Each set of four radio buttons has consecutive ids and opens with the kDsGroup item. That first
// id, 1006 or 1010, is the one DoDataExchange passes to dx.Radio, so the rows must stay together
// and in order.
const CDlgTemplate kManyThumbTable{555, "批處理統一改變文件屬性", 264, 244, kManyThumbItems, 22};

// Characters (not bytes) of a UTF-8 text.
size_t CharCount(const std::string& text) {
  // In UTF-8 every byte of the form 10xxxxxx continues a character, so counting the other bytes
  // counts code points. "標題" takes six bytes and gives 2.
  size_t n = 0;
  for (unsigned char ch : text) {
    if ((ch & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The limit comes out in characters, as CharCount measures it. The fixed text takes 41 bytes, so
// even a 20-digit limit fits the buffer.
std::string LimitMessage(size_t limit) {
  char text[96];
  std::snprintf(text, sizeof text, "請輸入不超過 %zu 個字符的文字。", limit);
  return text;
}

}  // namespace

// ---------------------------------------------------------------------------

CThumbDialog::CThumbDialog(wxWindow* parent) : CTableDialog(parent, kThumbTable) {}

// The picture is not an exchanged field. It is drawn while loading only, since saving has nothing
// to read back from it.
void CThumbDialog::DoDataExchange(CDataExchange& dx) {
  dx.Text(kTitleEdit, mTitle);
  dx.Text(kDescriptionEdit, mDescription);
  dx.Check(kCompressCheck, mCompress);
  if (!dx.IsSaving()) ShowPicture();
}

void CThumbDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  // This stops typing at 60 characters, but a title set by the program may be longer, so OnOK
  // counts it again.
  if (auto* edit = Item<wxTextCtrl>(kTitleEdit)) edit->SetMaxLength(kTitleMax);
  // The toolkit limits single-line edits only: the description is checked
  // on OK.
  if (mCompressDisabled != 0) EnableItem(kCompressCheck, false);
  if (!mCaption.empty()) SetTitle(wxString::FromUTF8(mCaption));
  if (wxWindow* button = FindItem(kUseViewButton))
    button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnUseCurrentView(); });
}

// The texts must reach the members before they can be counted, so UpdateData comes first. A
// refused field leaves the dialog open, with the long text already in its member. Limits are in
// characters: a title of 60 Chinese characters takes 180 bytes and still passes.
void CThumbDialog::OnOK() {
  if (!UpdateData(true)) return;
  if (CharCount(mTitle) > kTitleMax) return CvRefuseField(*this, kTitleEdit, LimitMessage(kTitleMax));
  if (CharCount(mDescription) > kDescriptionMax)
    return CvRefuseField(*this, kDescriptionEdit, LimitMessage(kDescriptionMax));
  EndDialog(kIdOk);
}

// The old pixels are released and the size zeroed before mRender gets the image, so it starts from
// an empty one. If no pixels result, ShowPicture clears the box. The change goes straight into
// mPicture, so Cancel does not bring the former picture back.
void CThumbDialog::OnUseCurrentView() {
  if (mPicture.HasPixels()) {
    mPicture.FreePixels();
    mPicture.mWidth = mPicture.mHeight = 0;
  }
  if (mRender) mRender(mPicture);
  ShowPicture();
}

void CThumbDialog::ShowPicture() {
  if (mPicture.HasPixels()) {
    CvDialogLayout::SetPicture(*this, kPicture, CvWxBitmapFromCvImage(mPicture));
  } else {
    CvDialogLayout::SetPicture(*this, kPicture, wxBitmap());
  }
}

// ---------------------------------------------------------------------------

CThumbShowDialog::CThumbShowDialog(wxWindow* parent) : CTableDialog(parent, kThumbShowTable) {}

void CThumbShowDialog::DoDataExchange(CDataExchange& dx) {
  dx.Text(1053, mKind);
  dx.Text(1057, mFileName);
  dx.Text(1054, mTitle);
  dx.Text(1052, mDescription);
  dx.Text(1055, mPath);
  if (!dx.IsSaving() && mPicture.HasPixels())
    CvDialogLayout::SetPicture(*this, 1056, CvWxBitmapFromCvImage(mPicture));
}

// ---------------------------------------------------------------------------

CManyThumbDialog::CManyThumbDialog(wxWindow* parent) : CTableDialog(parent, kManyThumbTable) {}

// The view size accepts 0 to 2000, where 0 means unchanged, as its label says. The beta check box
// is hidden and disabled in the table but still exchanged, so its value normally returns as it
// went in.
void CManyThumbDialog::DoDataExchange(CDataExchange& dx) {
  dx.Text(kTitleEdit, mValues.title);
  dx.Text(kDescriptionEdit, mValues.description);
  dx.Radio(kTitleModes, mValues.titleMode);
  dx.Radio(kDescriptionModes, mValues.descriptionMode);
  dx.Check(kNewThumbnails, mValues.newThumbnails);
  dx.Check(kCompress, mValues.compress);
  dx.Int(kViewSize, mValues.viewSize, 0, 2000);
  dx.Check(kAdjustDisplay, mValues.adjustDisplay);
  dx.Check(kLightFront, mValues.lightFront);
  dx.Check(kBetaMark, mValues.betaMark);
}
