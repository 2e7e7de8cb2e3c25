#include "ui/CvDialogBridgeUi.h"

#include <wx/app.h>
#include <wx/textctrl.h>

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
