/*
 * Builds the codec dialog from a fixed item table and lets the quality edit be used only while
 * Motion-JPEG is chosen. The constructor brings codec and quality into range, DoDataExchange ties
 * them to the controls, and a radio click updates mCodec at once, so the edit follows the choice
 * while the dialog is still open.
 */
#include "ui/CVideoCodecDialog.h"

#include <wx/radiobut.h>

#include <algorithm>
#include <iterator>

#include "core/CvDialog.h"

namespace {

const CDlgItem kCodecItems[] = {
    {-1, kDlgGroupBox, "壓縮方式", 6, 4, 148, 42, 0},
    {CVideoCodecDialog::kDibRadio, kDlgRadio, "不壓縮 (DIB)", 14, 16, 130, 12, kDsGroup},
    {CVideoCodecDialog::kMjpegRadio, kDlgRadio, "Motion-JPEG", 14, 30, 130, 12, 0},
    {-1, kDlgStatic, "品質 (1～100)", 10, 54, 70, 10, 0},
    {CVideoCodecDialog::kQualityEdit, kDlgEdit, nullptr, 84, 52, 40, 12, kDsNumber},
    {CVideoCodecDialog::kSizeText, kDlgStatic, nullptr, 10, 70, 140, 10, 0},
    {1, kDlgDefButton, "OK", 22, 86, 54, 14, 0},
    {2, kDlgButton, "取消", 86, 86, 54, 14, 0},
};
const CDlgTemplate kCodecTable{kCvDlgVideoCompressor, "視訊壓縮", 160, 108, kCodecItems,
                               static_cast<int>(std::size(kCodecItems))};

}  // namespace

// A codec other than 1 counts as 0 (uncompressed), and the quality is forced into the range that
// DoDataExchange checks: 0 becomes 1, 250 becomes 100.
CVideoCodecDialog::CVideoCodecDialog(wxWindow* parent, int codec, int quality, int width, int height)
    : CTableDialog(parent, kCodecTable),
      mCodec(codec == 1 ? 1 : 0),
      mQuality(std::clamp(quality, 1, 100)),
      mSize("畫面 " + std::to_string(width) + " x " + std::to_string(height)) {}

void CVideoCodecDialog::DoDataExchange(CDataExchange& dx) {
  dx.Radio(kDibRadio, mCodec);
  dx.Int(kQualityEdit, mQuality, 1, 100);
  dx.Text(kSizeText, mSize);
}

void CVideoCodecDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  // The order matters: the index k of a button is the value stored in mCodec, so the Motion-JPEG
  // button must stay at index 1.
  const int ids[2] = {kDibRadio, kMjpegRadio};
  for (int k = 0; k < 2; ++k)
    FindItem(ids[k])->Bind(wxEVT_RADIOBUTTON, [this, k](wxCommandEvent&) {
      mCodec = k;
      UpdateQualityState();
    });
  UpdateQualityState();
}

void CVideoCodecDialog::UpdateQualityState() { EnableItem(kQualityEdit, mCodec == 1); }
