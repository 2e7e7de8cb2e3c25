/*
 * Builds the two save questions and the size dialogs from item tables, and runs the toolkit's file
 * chooser with an added scale field. In the size dialogs the typed text is the state: data
 * exchange moves it between the edits and the members, and the numbers are parsed from it whenever
 * they are needed. A caller must set the two texts before the dialog opens, because the ratio to
 * keep is taken from them at that moment. The scaled chooser loops until a path and a usable scale
 * arrive together or the user cancels, and writes the caller's values only on success.
 */
#include "ui/CFileDialogs.h"

#include <wx/checkbox.h>
#include <wx/filedlg.h>
#include <wx/filedlgcustomize.h>
#include <wx/slider.h>
#include <wx/textctrl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "core/CvDialog.h"
#include "core/CvStrings.h"
#include "platform/wx/CvWxChoosers.h"
#include "platform/wx/CvWxHost.h"
#include "ui/CvDialogBridgeUi.h"

namespace {

constexpr int kStrSizeRefused = 62061;
constexpr int kIconWarning = 216;

// ---- 321 and 322
const CDlgItem kFileNameErrItems[] = {
    {kIconWarning, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {-1, kDlgStatic,
     "文件名超出26個字符(若是2字節文字其長度為之一半)的長度，因此該文件不能使用序號方式進行保存。採用覆蓋保存嗎？",
     40, 10, 170, 40, 0},
    {1, kDlgDefButton, "OK", 48, 56, 50, 14, 0},
    {2, kDlgButton, "取消", 116, 56, 50, 14, 0},
};
// The item count is taken from the array, so rows can be added or removed above without touching
// this line.
const CDlgTemplate kFileNameErrTable{321, "文件名錯誤", 216, 76, kFileNameErrItems,
                                     static_cast<int>(std::size(kFileNameErrItems))};

const CDlgItem kSeqNumErrItems[] = {
    {kIconWarning, kDlgPicture, nullptr, 10, 10, 21, 21, 0},
    {-1, kDlgStatic, "文件序號超過9999，因此該文件不能採用序號方式進行保存。", 40, 10, 170, 20, 0},
    {-1, kDlgStatic, "採用覆蓋保存嗎？", 40, 34, 170, 10, 0},
    {1, kDlgDefButton, "OK", 48, 52, 50, 14, 0},
    {2, kDlgButton, "取消", 116, 52, 50, 14, 0},
};
const CDlgTemplate kSeqNumErrTable{322, "序號錯誤", 216, 72, kSeqNumErrItems,
                                   static_cast<int>(std::size(kSeqNumErrItems))};

// ---- 228
const CDlgItem kOutputSizeItems[] = {
    {-1, kDlgStatic, "寬", 10, 12, 16, 10, 0},
    {CSizeDialog::kWidthEdit, kDlgEdit, nullptr, 28, 10, 40, 12, kDsNumber},
    {-1, kDlgStatic, "高", 78, 12, 16, 10, 0},
    {CSizeDialog::kHeightEdit, kDlgEdit, nullptr, 96, 10, 40, 12, kDsNumber},
    {1179, kDlgCheck, "按比例", 10, 28, 60, 12, 0},
    {1, kDlgDefButton, "OK", 30, 46, 50, 14, 0},
    {2, kDlgButton, "取消", 90, 46, 50, 14, 0},
};
// The range in the title is only text; the limits that OK enforces are the ones the
// COutputSizeDialog constructor passes, so change both together.
const CDlgTemplate kOutputSizeTable{228, "輸出尺寸 (1～4000)", 170, 68, kOutputSizeItems,
                                    static_cast<int>(std::size(kOutputSizeItems))};

// ---- 349
const CDlgItem kOutputRatioItems[] = {
    {-1, kDlgStatic, "寬(1～512)", 10, 12, 50, 10, 0},
    {CSizeDialog::kWidthEdit, kDlgEdit, nullptr, 62, 10, 40, 12, kDsNumber},
    {-1, kDlgStatic, "高(1～384)", 10, 28, 50, 10, 0},
    {CSizeDialog::kHeightEdit, kDlgEdit, nullptr, 62, 26, 40, 12, kDsNumber},
    {1014, kDlgCheck, "按比例", 110, 18, 50, 12, 0},
    {1, kDlgDefButton, "OK", 30, 46, 50, 14, 0},
    {2, kDlgButton, "取消", 90, 46, 50, 14, 0},
};
const CDlgTemplate kOutputRatioTable{349, "輸出尺寸", 170, 68, kOutputRatioItems,
                                     static_cast<int>(std::size(kOutputRatioItems))};

// ---- 358
const CDlgItem kJpegItems[] = {
    {-1, kDlgGroupBox, "圖像尺寸(1～4000)", 7, 4, 180, 48, 0},
    {-1, kDlgStatic, "寬", 14, 18, 16, 10, 0},
    {CSizeDialog::kWidthEdit, kDlgEdit, nullptr, 32, 16, 40, 12, kDsNumber},
    {-1, kDlgStatic, "高", 82, 18, 16, 10, 0},
    {CSizeDialog::kHeightEdit, kDlgEdit, nullptr, 100, 16, 40, 12, kDsNumber},
    {1014, kDlgCheck, "按比例", 14, 34, 60, 12, 0},
    {-1, kDlgGroupBox, "畫質", 7, 56, 180, 36, 0},
    {-1, kDlgStatic, "低", 14, 72, 12, 10, 0},
    {CJpegDialog::kQualitySlider, kDlgSlider, nullptr, 28, 68, 136, 18, 0},
    {-1, kDlgStatic, "高", 168, 72, 12, 10, 0},
    {1, kDlgDefButton, "OK", 40, 100, 50, 14, 0},
    {2, kDlgButton, "取消", 104, 100, 50, 14, 0},
};
const CDlgTemplate kJpegTable{358, "JPEG 輸出設置", 194, 122, kJpegItems, static_cast<int>(std::size(kJpegItems))};

// A whole number of the text (leading and trailing blanks allowed), or 0.
int WholeNumber(const std::string& text) {
  const char* s = text.c_str();
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  // The bound of one million keeps the cast to int exact, and errno catches digits too long for a
  // long.
  if (end == s || errno != 0 || v > 1000000 || v < -1000000) return 0;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == 0 ? static_cast<int>(v) : 0;
}

// A missing string becomes an empty one, since a std::string must not be built from a null
// pointer.
std::string Str(int id) {
  const char* text = CvLoadString(id);
  return text != nullptr ? text : "";
}

}  // namespace

// ---------------------------------------------------------------------------

CFileNameErrDialog::CFileNameErrDialog(wxWindow* parent) : CNoticeDialog(parent, kFileNameErrTable) {}
CSeqNumErrDialog::CSeqNumErrDialog(wxWindow* parent) : CNoticeDialog(parent, kSeqNumErrTable) {}

// ---------------------------------------------------------------------------

CSizeDialog::CSizeDialog(wxWindow* parent, const CDlgTemplate& table, int keepRatioId, int maxWidth, int maxHeight)
    : CTableDialog(parent, table), mKeepRatioId(keepRatioId), mMaxWidth(maxWidth), mMaxHeight(maxHeight) {}

// The keep-ratio check box has a different id in different templates (1179 or 1014), so the
// constructor supplies it; the edits share their ids in all of them.
void CSizeDialog::DoDataExchange(CDataExchange& dx) {
  dx.Check(mKeepRatioId, mKeepRatio);
  dx.Text(kWidthEdit, mWidthText);
  dx.Text(kHeightEdit, mHeightText);
}

int CSizeDialog::Width() const { return WholeNumber(mWidthText); }
int CSizeDialog::Height() const { return WholeNumber(mHeightText); }

bool CSizeDialog::SizeAccepted() const {
  const int w = Width();
  const int h = Height();
  return w >= 1 && w <= mMaxWidth && h >= 1 && h <= mMaxHeight;
}

// The starting size is stored once and stays fixed while the user types, so rounding in one
// followed value never feeds into the next.
void CSizeDialog::OnInitDialog() {
  // The starting size is what the caller set, whoever runs the dialog.
  mStartWidth = std::atoi(mWidthText.c_str());
  mStartHeight = std::atoi(mHeightText.c_str());
  CTableDialog::OnInitDialog();
  // Bound after the base set-up, so text events raised during that set-up do not reach Follow.
  for (int id : {kWidthEdit, kHeightEdit}) {
    if (wxWindow* edit = FindItem(id)) edit->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { Follow(id); });
  }
}

// The texts are fetched first because SizeAccepted reads the members, not the controls. Returning
// without EndDialog is what keeps the dialog open after a refusal.
void CSizeDialog::OnOK() {
  if (!UpdateData(true)) return;
  if (!SizeAccepted()) {
    // When this hook is set it takes the message in place of the box.
    if (CDataExchange::sShowFailure) {
      CDataExchange::sShowFailure(Str(kStrSizeRefused));
    } else {
      CvWxMessageBox(Str(kStrSizeRefused), "", kCvIconError, kCvBoxOk, this);
    }
    return;
  }
  EndDialog(kIdOk);
}

// Recomputes the other side after typing in edit `id`. With a start of 640 x 480, a width of 100
// gives 480 / 640 * 100 = 75, and a height of 100 gives 133.33, cut to 133. An edit that holds no
// number counts as 0, so the other side becomes "0" until a number is typed.
void CSizeDialog::Follow(int id) {
  // Writing the edits back below can raise further text events; without this guard the two sides
  // would keep recomputing each other.
  if (mFollowing) return;
  mFollowing = true;
  // This also fetches the check box, so a changed tick counts from the next edit of a size.
  UpdateData(true);
  // The ratio is always that of the starting size; a side of 0 has none.
  if (mKeepRatio != 0 && mStartWidth > 0 && mStartHeight > 0) {
    if (id == kWidthEdit) {
      // The division is done in double, as 480 / 640 in integers would be 0.
      mHeightText = std::to_string(static_cast<int>(static_cast<double>(mStartHeight) / mStartWidth * Width()));
    } else {
      mWidthText = std::to_string(static_cast<int>(static_cast<double>(mStartWidth) / mStartHeight * Height()));
    }
    UpdateData(false);
  }
  mFollowing = false;
}

COutputSizeDialog::COutputSizeDialog(wxWindow* parent) : CSizeDialog(parent, kOutputSizeTable, 1179, 4000, 4000) {}

// The limits repeat the ranges printed in the labels of template 349.
COutputSizeRatioDialog::COutputSizeRatioDialog(wxWindow* parent)
    : CSizeDialog(parent, kOutputRatioTable, 1014, 512, 384) {}

CJpegDialog::CJpegDialog(wxWindow* parent) : CSizeDialog(parent, kJpegTable, 1014, 4000, 4000) {}

void CJpegDialog::DoDataExchange(CDataExchange& dx) {
  CSizeDialog::DoDataExchange(dx);
  // The slider takes part only when saving. Its position is set in OnInitDialog, so the
  // UpdateData(false) in Follow does not move it.
  if (dx.IsSaving()) dx.SliderPos(kQualitySlider, mQuality);
}

void CJpegDialog::OnInitDialog() {
  CSizeDialog::OnInitDialog();
  if (auto* slider = Item<wxSlider>(kQualitySlider)) {
    // The range comes before the value, so that a quality such as 98 is placed on the 80 to 100
    // scale.
    slider->SetRange(80, 100);
    slider->SetValue(mQuality);
    slider->SetTickFreq(2);
    // The position as the user leaves it; untouched, the caller's quality
    // stays.
    slider->Bind(wxEVT_SLIDER, [this, slider](wxCommandEvent&) { mQuality = slider->GetValue(); });
  }
}

// ---------------------------------------------------------------------------
// Scale file dialogs

bool CvParseScaleText(const std::string& text, double& scale, bool signedScale) {
  const char* s = text.c_str();
  while (*s == ' ' || *s == '\t') ++s;
  char* end = nullptr;
  errno = 0;
  const double v = std::strtod(s, &end);
  if (end == s || errno != 0) return false;
  while (*end == ' ' || *end == '\t') ++end;
  // strtod also reads "inf" and "nan", which isfinite turns away. With signedScale, zero passes as
  // well as negative numbers.
  if (*end != 0 || !std::isfinite(v) || (v <= 0.0 && !signedScale)) return false;
  scale = v;
  return true;
}

// The field starts with this text and is parsed again on OK, so a scale of 0.12345678 left as it
// stands comes back as 0.123457.
std::string CvScaleText(double scale) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", scale);
  return text;
}

namespace {

// The scale field (and the DirectX check box) below the toolkit's chooser.
class CScaleHook : public wxFileDialogCustomizeHook {
 public:
  // The members hold the starting values and later the results; they keep the starting values if
  // the controls are never added.
  CScaleHook(std::string text, bool withFlip, bool flip) : mText(std::move(text)), mWithFlip(withFlip), mFlip(flip) {}
  void AddCustomControls(wxFileDialogCustomize& customizer) override {
    // The field's argument is its label; its value is set after.
    mEdit = customizer.AddTextCtrl(wxString::FromUTF8("倍率"));
    mEdit->SetValue(wxString::FromUTF8(mText));
    if (mWithFlip) {
      mCheck = customizer.AddCheckBox(wxString::FromUTF8("翻轉貼圖"));
      mCheck->SetValue(mFlip);
    }
  }
  // The toolkit calls this when the dialog is accepted, while the controls still exist; afterwards
  // only the copied members may be read.
  void TransferDataFromCustomControls() override {
    if (mEdit != nullptr) mText = mEdit->GetValue().utf8_string();
    if (mCheck != nullptr) mFlip = mCheck->GetValue();
  }
  std::string mText;
  bool mWithFlip;
  bool mFlip;

 private:
  wxFileDialogTextCtrl* mEdit = nullptr;
  wxFileDialogCheckBox* mCheck = nullptr;
};

}  // namespace

// Each round builds a new dialog and hook from `current`, `text` and `flipOn`, which carry the
// user's entries over a refusal. On cancel the caller's scale and flag stay as they were, even
// after earlier refused rounds.
std::filesystem::path CvChooseScaledFile(const CvFileChoice& choice, double& scale, int* flip, wxWindow* parent) {
  CvFileChoice current = choice;
  std::string text = CvScaleText(scale);
  bool flipOn = flip != nullptr && *flip != 0;
  for (;;) {
    long style = current.mSave ? wxFD_SAVE : wxFD_OPEN;
    if (current.mSave && current.mOverwritePrompt) style |= wxFD_OVERWRITE_PROMPT;
    wxFileDialog dialog(parent != nullptr ? parent : CvDialogParent(), wxString::FromUTF8(current.mTitle),
                        wxString::FromUTF8(current.mFolder.string()), wxString::FromUTF8(current.mFileName),
                        wxString::FromUTF8(CvWxFilterToWildcard(current.mFilter)), style);
    CScaleHook hook(text, flip != nullptr, flipOn);
    // The hook is held by reference, so it has to live until ShowModal returns.
    dialog.SetCustomizeHook(hook);
    if (dialog.ShowModal() != wxID_OK) return {};
    text = hook.mText;
    flipOn = hook.mFlip;
    std::filesystem::path path = CvWxWithDefaultExt(dialog.GetPath().utf8_string(), current.mDefaultExt);
    double value = 0.0;
    if (CvParseScaleText(text, value, current.mSignedScale)) {
      scale = value;
      if (flip != nullptr) *flip = flipOn ? 1 : 0;
      return path;
    }
    // Refused: the chooser again, at the same name, with the text to mend.
    CvDialog::TextBox("請輸入大於0的倍率。", kCvIconError);
    // The path already has the default extension handled, so the name offered again is the one
    // that would have been returned.
    current.mFolder = path.parent_path();
    current.mFileName = path.filename().string();
  }
}
