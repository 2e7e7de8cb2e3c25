#include "ui/CvDialogBridgeUi.h"

#include <wx/app.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <string>

#include "core/CvStrings.h"
#include "platform/wx/CTableDialog.h"
#include "platform/wx/CvWxHost.h"

namespace {

std::function<void(wxDialog*)> gObserver;

// The number edit of the count dialogs.
constexpr int kCountEdit = 1017;

#define CV_COUNT_TABLE(name, id, label)                                         \
  const CDlgItem name##Items[] = {                                              \
      {-1, kDlgStatic, label, 7, 12, 96, 10, kDsRight},                         \
      {kCountEdit, kDlgEdit, nullptr, 108, 10, 36, 12, kDsNumber},              \
      {1, kDlgDefButton, "OK", 22, 34, 50, 14, 0},                              \
      {2, kDlgButton, "取消", 82, 34, 50, 14, 0},                               \
  };                                                                            \
  const CDlgTemplate name{id, nullptr, 154, 56, name##Items, 4};

CV_COUNT_TABLE(kSubdivideTable, kCvDlgSubdivide, "分段數(2-20)")
CV_COUNT_TABLE(kOptimizeTable, kCvDlgOptimize, "%減少(1-99)")
CV_COUNT_TABLE(kLatheTable, kCvDlgLathe, "分段數(3-360)")
CV_COUNT_TABLE(kSharpAngleTable, kCvDlgSharpAngle, "度以上的銳角稜線(1-179)")

// One number in one edit, its range checked when OK is pressed; the edit
// has the focus as soon as the dialog shows.
class CCountDialog : public CTableDialog {
 public:
  CCountDialog(wxWindow* parent, const CDlgTemplate& table, int value, int low, int high)
      : CTableDialog(parent, table), mValue(value), mLow(low), mHigh(high) {}
  void DoDataExchange(CDataExchange& dx) override { dx.Int(kCountEdit, mValue, mLow, mHigh); }
  int Value() const { return mValue; }

 protected:
  void OnInitDialog() override {
    CTableDialog::OnInitDialog();
    if (wxWindow* edit = FindItem(kCountEdit)) {
      edit->SetFocus();
      if (auto* text = dynamic_cast<wxTextCtrl*>(edit)) text->SelectAll();
    }
  }

 private:
  int mValue;
  int mLow;
  int mHigh;
};

// The layer name (dialog 351).
constexpr int kLayerNameEdit = 1169;
const CDlgItem kLayerNameItems[] = {
    {-1, kDlgStatic, "層名", 7, 10, 30, 10, 0},
    {kLayerNameEdit, kDlgEdit, nullptr, 40, 8, 130, 12, 0},
    {1, kDlgDefButton, "OK", 40, 30, 50, 14, 0},
    {2, kDlgButton, "取消", 100, 30, 50, 14, 0},
};
const CDlgTemplate kLayerNameTable{kCvDlgLayerName, nullptr, 180, 52, kLayerNameItems, 4};

class CLayerNameDialog : public CTableDialog {
 public:
  CLayerNameDialog(wxWindow* parent, std::string name) : CTableDialog(parent, kLayerNameTable), mName(std::move(name)) {}
  void DoDataExchange(CDataExchange& dx) override { dx.Text(kLayerNameEdit, mName, 255); }
  const std::string& Name() const { return mName; }

 protected:
  void OnInitDialog() override {
    CTableDialog::OnInitDialog();
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindItem(kLayerNameEdit))) {
      edit->SetFocus();
      edit->SelectAll();
      edit->ShowPosition(edit->GetLastPosition());
    }
  }

 private:
  std::string mName;
};

// The output size (dialog 228): width and height 1 to 4000, the other side
// following the starting ratio while "keep ratio" is ticked.
constexpr int kWidthEdit = 1017;
constexpr int kHeightEdit = 1018;
constexpr int kKeepRatio = 1179;
const CDlgItem kOutputSizeItems[] = {
    {-1, kDlgStatic, "寬", 10, 12, 16, 10, 0},
    {kWidthEdit, kDlgEdit, nullptr, 28, 10, 40, 12, kDsNumber},
    {-1, kDlgStatic, "高", 78, 12, 16, 10, 0},
    {kHeightEdit, kDlgEdit, nullptr, 96, 10, 40, 12, kDsNumber},
    {kKeepRatio, kDlgCheck, "按比例", 10, 28, 60, 12, 0},
    {1, kDlgDefButton, "OK", 30, 46, 50, 14, 0},
    {2, kDlgButton, "取消", 90, 46, 50, 14, 0},
};
const CDlgTemplate kOutputSizeTable{kCvDlgOutputSize, "輸出尺寸 (1～4000)", 170, 68, kOutputSizeItems, 7};

class COutputSizeDialog : public CTableDialog {
 public:
  COutputSizeDialog(wxWindow* parent, int width, int height)
      : CTableDialog(parent, kOutputSizeTable),
        mStartWidth(width),
        mStartHeight(height),
        mWidth(std::to_string(width)),
        mHeight(std::to_string(height)) {}
  void DoDataExchange(CDataExchange& dx) override {
    dx.Check(kKeepRatio, mKeepRatio);
    dx.Text(kWidthEdit, mWidth);
    dx.Text(kHeightEdit, mHeight);
  }
  int Width() const { return std::atoi(mWidth.c_str()); }
  int Height() const { return std::atoi(mHeight.c_str()); }

 protected:
  void OnInitDialog() override {
    CTableDialog::OnInitDialog();
    for (int id : {kWidthEdit, kHeightEdit}) {
      FindItem(id)->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) { Follow(id); });
    }
  }
  void OnOK() override {
    if (!UpdateData(true)) return;
    const int w = Width();
    const int h = Height();
    if (w < 1 || w > 4000 || h < 1 || h > 4000) {
      const char* text = CvLoadString(62061);
      CvWxMessageBox(text != nullptr ? text : "", "", kCvIconError, kCvBoxOk, this);
      return;
    }
    EndDialog(kIdOk);
  }

 private:
  // The other side follows the starting ratio (never the values typed
  // before).
  void Follow(int id) {
    if (mFollowing) return;
    mFollowing = true;
    UpdateData(true);
    if (mKeepRatio != 0 && mStartWidth > 0 && mStartHeight > 0) {
      if (id == kWidthEdit) {
        mHeight = std::to_string(static_cast<int>(static_cast<double>(mStartHeight) / mStartWidth * Width()));
      } else {
        mWidth = std::to_string(static_cast<int>(static_cast<double>(mStartWidth) / mStartHeight * Height()));
      }
      UpdateData(false);
    }
    mFollowing = false;
  }

  int mStartWidth;
  int mStartHeight;
  std::string mWidth;
  std::string mHeight;
  int mKeepRatio = 1;
  bool mFollowing = false;
};

const CDlgTemplate* CountTable(int dialogId) {
  switch (dialogId) {
    case kCvDlgSubdivide: return &kSubdivideTable;
    case kCvDlgOptimize: return &kOptimizeTable;
    case kCvDlgLathe: return &kLatheTable;
    case kCvDlgSharpAngle: return &kSharpAngleTable;
    default: return nullptr;
  }
}

int RunCountDialog(const CDlgTemplate& table, CvDialogData& data, wxWindow* parent) {
  CCountDialog dialog(parent, table, data.Int("value"), data.Int("min"), data.Int("max"));
  if (gObserver) gObserver(&dialog);
  const int result = dialog.DoModal();
  if (result == kIdOk) data.Set("value", dialog.Value());
  return result;
}

}  // namespace

int CvRunBridgeDialog(int dialogId, CvDialogData& data, wxWindow* parent) {
  if (const CDlgTemplate* table = CountTable(dialogId)) return RunCountDialog(*table, data, parent);
  if (dialogId == kCvDlgLayerName) {
    CLayerNameDialog dialog(parent, data.mTexts["name"]);
    if (gObserver) gObserver(&dialog);
    const int result = dialog.DoModal();
    if (result == kIdOk) data.mTexts["name"] = dialog.Name();
    return result;
  }
  if (dialogId == kCvDlgOutputSize) {
    COutputSizeDialog dialog(parent, data.Int("width"), data.Int("height"));
    if (gObserver) gObserver(&dialog);
    const int result = dialog.DoModal();
    if (result == kIdOk) {
      data.Set("width", dialog.Width());
      data.Set("height", dialog.Height());
    }
    return result;
  }
  CvWxMessageBox("dialog " + std::to_string(dialogId), "", kCvIconError, kCvBoxOk, parent);
  return kCvAnswerCancel;
}

void CvInstallDialogBridge(CvWxDialogSink& sink) {
  sink.mRunDialog = [&sink](int dialogId, CvDialogData& data) {
    wxWindow* parent = sink.mOwner ? sink.mOwner() : (wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr);
    return CvRunBridgeDialog(dialogId, data, parent);
  };
}

void CvSetBridgeDialogObserver(std::function<void(wxDialog*)> observer) { gObserver = std::move(observer); }

void CvInstallAppDialogs() {
  static CvWxDialogSink sink;
  CvInstallDialogBridge(sink);
  CvSetDialogSink(&sink);
}
