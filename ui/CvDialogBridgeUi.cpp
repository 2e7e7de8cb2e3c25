/*
 * Runs dialogs that the core asks for by number. CvInstallDialogBridge puts two callbacks into the
 * sink: one leads to CvRunBridgeDialog, for dialogs that exchange named fields, the other to
 * CvShowNoticeDialog, for those that only give an answer. The Run helpers here share one pattern:
 * copy the fields of CvDialogData into the dialog's members, run it modally, and copy the results
 * back when the answer is OK. Before the modal run the dialog is shown to an optional observer.
 */
#include "ui/CvDialogBridgeUi.h"

#include <wx/app.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/CAppState.h"
#include "core/CvGlobals.h"
#include "core/CvStrings.h"
#include "platform/wx/CTableDialog.h"
#include "platform/wx/CvWxHost.h"
#include "ui/CCopyDialogs.h"
#include "ui/CCurveDialogs.h"
#include "ui/CFileDialogs.h"
#include "ui/CGridDialogs.h"
#include "ui/CAnimDialogs.h"
#include "ui/CMorphDialogs.h"
#include "ui/CNoticeDialogs.h"
#include "ui/CPreciseDialog.h"
#include "ui/CPrefsSheet.h"
#include "ui/CShadowDialog.h"
#include "ui/CTextureCropDialog.h"
#include "ui/CTextureDialogs.h"
#include "ui/CValueDialogs.h"
#include "ui/CVideoCodecDialog.h"

namespace {

// Empty until CvSetBridgeDialogObserver sets it; CvNotifyBridgeDialog tests for that before
// calling.
std::function<void(wxDialog*)> gObserver;

// Builds the field name of one array element: Key("grid", 2) gives "grid.2". The core must use the
// same names, counted from 0.
std::string Key(const char* stem, int i) { return std::string(stem) + "." + std::to_string(i); }

// The layer name (dialog 351).
constexpr int kLayerNameEdit = 1169;
const CDlgItem kLayerNameItems[] = {
    {-1, kDlgStatic, "層名", 7, 10, 30, 10, 0},
    {kLayerNameEdit, kDlgEdit, nullptr, 40, 8, 130, 12, 0},
    {1, kDlgDefButton, "OK", 40, 30, 50, 14, 0},
    {2, kDlgButton, "取消", 100, 30, 50, 14, 0},
};
// The 4 is the number of rows in kLayerNameItems, kept by hand; change it together with the table.
const CDlgTemplate kLayerNameTable{kCvDlgLayerName, nullptr, 180, 52, kLayerNameItems, 4};

class CLayerNameDialog : public CTableDialog {
 public:
  CLayerNameDialog(wxWindow* parent, std::string name) : CTableDialog(parent, kLayerNameTable), mName(std::move(name)) {}
  void DoDataExchange(CDataExchange& dx) override { dx.Text(kLayerNameEdit, mName, 255); }
  const std::string& Name() const { return mName; }

 protected:
  void OnInitDialog() override {
    CTableDialog::OnInitDialog();
    // The whole name is selected so that typing replaces it. The edit is looked up after the base
    // call, and the cast skips these steps if the item is not a text control.
    if (auto* edit = dynamic_cast<wxTextCtrl*>(FindItem(kLayerNameEdit))) {
      edit->SetFocus();
      edit->SelectAll();
      edit->ShowPosition(edit->GetLastPosition());
    }
  }

 private:
  std::string mName;
};

// The observer has to be told before DoModal, because DoModal does not return until the dialog has
// closed.
int Run(CTableDialog& dialog) {
  CvNotifyBridgeDialog(&dialog);
  return dialog.DoModal();
}

// The dialog members it fills are unsigned, where a plain cast would turn -1 into 4294967295; here
// a negative number becomes 0.
unsigned NonNegative(int v) { return v > 0 ? static_cast<unsigned>(v) : 0u; }

// The count dialogs (222 to 225): "value" in, "value" out on OK.
int RunCount(int dialogId, CvDialogData& data, wxWindow* parent) {
  std::unique_ptr<CUIntValueDialog> dialog;
  // The four classes differ only in how they are constructed, so the rest works through the base
  // pointer. The default branch serves the sharp-edge angle, the one remaining id that
  // CvRunBridgeDialog sends here.
  switch (dialogId) {
    case kCvDlgSubdivide: dialog = std::make_unique<CSubdivideDialog>(parent); break;
    case kCvDlgOptimize: dialog = std::make_unique<COptimizeDialog>(parent); break;
    case kCvDlgLathe: dialog = std::make_unique<CLatheDialog>(parent); break;
    default: dialog = std::make_unique<CSharpEdgeDialog>(parent); break;
  }
  // Replaces the starting number given by the dialog's constructor, so the field decides what is
  // shown first.
  dialog->mValue = NonNegative(data.Int("value"));
  const int result = Run(*dialog);
  if (result == kIdOk) data.Set("value", dialog->mValue);
  return result;
}

// One decimal, right-aligned to at least nine characters: 12.34 becomes "12.3" with five blanks in
// front. A longer number is not cut, as nine is only the minimum width.
std::string Fixed91(double v) {
  char text[64];
  std::snprintf(text, sizeof text, "%9.1f", v);
  return text;
}

int RunBevel(CvDialogData& data, wxWindow* parent) {
  CBevelDialog dialog(parent);
  dialog.mGridSize = Fixed91(data.Number("gridSize"));
  dialog.mGridInterval = Fixed91(data.Number("gridInterval"));
  dialog.mAmount = Fixed91(data.Number("amount"));
  // The unit comes from the application state, not from the bridge fields, and is not handed back.
  dialog.mUnit = gAppState.mUnitLabel;
  const int result = Run(dialog);
  double amount = 0.0;
  // The dialog holds the amount as text, so it is parsed again here. If it does not parse, the
  // "amount" field keeps its old number although the answer is still OK.
  if (result == kIdOk && CvParseNumber(dialog.mAmount, amount)) data.Set("amount", amount);
  return result;
}

int RunGrid(CvDialogData& data, wxWindow* parent) {
  CGridDialog dialog(parent);
  dialog.mStyle = data.Int("style", -1);
  dialog.mSize = NonNegative(data.Int("size"));
  // The interval field can hold a fraction but the dialog works in whole numbers: 12.7 is shown as
  // 12, and OK writes 12 back.
  dialog.mInterval = NonNegative(static_cast<int>(data.Number("interval")));
  dialog.mSnap = NonNegative(data.Int("snap"));
  for (int i = 0; i < 3; ++i) {
    // Clamping comes before the narrowing cast; without it a component of 300 would wrap to 44
    // instead of stopping at 255.
    dialog.mGridColor[i] = static_cast<unsigned char>(std::clamp(data.Int(Key("grid", i)), 0, 255));
    dialog.mPlaneColor[i] = static_cast<unsigned char>(std::clamp(data.Int(Key("plane", i)), 0, 255));
  }
  const int result = Run(dialog);
  if (result != kIdOk) return result;
  data.Set("style", dialog.mStyle);
  data.Set("size", dialog.mSize);
  data.Set("interval", dialog.mInterval);
  data.Set("snap", dialog.mSnap);
  for (int i = 0; i < 3; ++i) {
    data.Set(Key("grid", i), dialog.mGridColor[i]);
    data.Set(Key("plane", i), dialog.mPlaneColor[i]);
  }
  return result;
}

int RunExtrude(CvDialogData& data, wxWindow* parent) {
  CExtrudeDialog dialog(parent);
  // The grid size and interval only inform the user; after OK just the method and the amount go
  // back.
  dialog.mGridSize = static_cast<float>(data.Number("gridSize"));
  dialog.mGridInterval = static_cast<float>(data.Number("gridInterval"));
  dialog.mAmount = static_cast<float>(data.Number("amount"));
  dialog.mMethod = data.Int("method", -1);
  const int result = Run(dialog);
  if (result != kIdOk) return result;
  data.Set("method", dialog.mMethod);
  data.Set("amount", dialog.mAmount);
  return result;
}

int RunImport(CvDialogData& data, wxWindow* parent) {
  CImportDialog dialog(parent);
  // The mCtx members keep the caller's figures in double precision, beside the float copies made
  // for the dialog's own fields. None of the mCtx values is written back.
  dialog.mCtxGridSize = data.Number("gridSize");
  dialog.mCtxGridInterval = data.Number("gridInterval");
  for (int i = 0; i < 3; ++i) {
    dialog.mCtxExtent[i] = data.Number(Key("extent", i));
    dialog.mExtent[i] = static_cast<float>(dialog.mCtxExtent[i]);
  }
  dialog.mCtxFixed = data.Int("fixed") != 0;
  dialog.mCtxCallerFactor = data.Number("callerFactor", 1.0);
  dialog.mGridSize = static_cast<float>(dialog.mCtxGridSize);
  dialog.mGridInterval = static_cast<float>(dialog.mCtxGridInterval);
  dialog.mAngle = NonNegative(data.Int("angle"));
  dialog.mDivisions = NonNegative(data.Int("divisions"));
  // Divisions can be edited unless the caller explicitly sends "divisions.enabled" as 0.
  dialog.mDivisionsEnabled = data.Int("divisions.enabled", 1) != 0;
  dialog.mMode = data.Int("mode", -1);
  dialog.mFactor = static_cast<float>(data.Number("factor"));
  const int result = Run(dialog);
  if (result != kIdOk) return result;
  data.Set("angle", dialog.mAngle);
  data.Set("divisions", dialog.mDivisions);
  data.Set("mode", dialog.mMode);
  data.Set("factor", dialog.mFactor);
  return result;
}

int RunCurve(int dialogId, CvDialogData& data, wxWindow* parent) {
  std::unique_ptr<CCurveDialog> dialog;
  // Both curve dialogs share the members of CCurveDialog, so only the construction depends on the
  // id; any id other than the helix gets the sine curve.
  if (dialogId == kCvDlgHelix) {
    dialog = std::make_unique<CHelixDialog>(parent);
  } else {
    dialog = std::make_unique<CSineCurveDialog>(parent);
  }
  dialog->mLength = static_cast<float>(data.Number("length"));
  dialog->mRadius = static_cast<float>(data.Number("radius"));
  dialog->mCount = NonNegative(data.Int("count"));
  dialog->mSegments = NonNegative(data.Int("segments"));
  const int result = Run(*dialog);
  // Leaving here on cancel keeps all four fields as the caller set them, so a cancelled dialog
  // needs no undo.
  if (result != kIdOk) return result;
  data.Set("length", dialog->mLength);
  data.Set("radius", dialog->mRadius);
  data.Set("count", dialog->mCount);
  data.Set("segments", dialog->mSegments);
  return result;
}

// A dialog of one radio group: "name" in and out.
template <class D>
int RunChoice(CvDialogData& data, wxWindow* parent, const char* name, int D::*member) {
  D dialog(parent);
  // The member pointer selects the radio field of D, which lets one body serve classes whose
  // fields have different names (mMode, mKind). The field name must fit the member chosen in
  // CvRunBridgeDialog.
  dialog.*member = data.Int(name, -1);
  const int result = Run(dialog);
  if (result == kIdOk) data.Set(name, dialog.*member);
  return result;
}

int RunPrecise(CvDialogData& data, wxWindow* parent) {
  CPreciseDialog dialog(parent);
  for (int i = 0; i < 9; ++i) {
    // Two sets of nine numbers go in, the current and the stored ones; a single set of nine comes
    // out as "result.0" to "result.8".
    dialog.mCurrent[i] = data.Number(Key("current", i));
    dialog.mStored[i] = data.Number(Key("stored", i));
  }
  dialog.mPositionOnly = data.Int("positionOnly") != 0;
  // Both switches are reduced to 0 or 1: a mode of 2 becomes 0, while any proportional value other
  // than 0 becomes 1.
  dialog.mMode = data.Int("mode") == 1 ? 1 : 0;
  dialog.mProportional = data.Int("proportional") != 0 ? 1 : 0;
  dialog.mWinH = data.Int("left");
  dialog.mWinV = data.Int("top");
  const int result = Run(dialog);
  // The window position is written back after cancel as well, so that the caller can reopen the
  // dialog where the user left it.
  data.Set("left", dialog.mWinH);
  data.Set("top", dialog.mWinV);
  // Written for either answer, so a caller never reads a stale flag: it is 1 only when OK was
  // pressed and the dialog reports a change.
  data.Set("changed", result == kIdOk && dialog.mChanged ? 1 : 0);
  if (result == kIdOk) {
    double out[9];
    // Asked for only after OK, and into a local array, so the "result" fields are not touched by a
    // cancelled run.
    dialog.GetResult(out);
    for (int i = 0; i < 9; ++i) data.Set(Key("result", i), out[i]);
    data.Set("mode", dialog.mMode);
    data.Set("proportional", dialog.mProportional);
  }
  return result;
}

int RunRepeatCopy(CvDialogData& data, wxWindow* parent) {
  CRepeatCopyDialog dialog(parent);
  dialog.mCount = NonNegative(data.Int("count"));
  dialog.mProportional = data.Int("proportional") != 0 ? 1 : 0;
  // The nine values pass through float on their way in and out, so a double such as 0.1 comes back
  // with float precision even if the user leaves it alone.
  for (int i = 0; i < 9; ++i) dialog.mValue[i] = static_cast<float>(data.Number(Key("value", i)));
  const int result = Run(dialog);
  if (result != kIdOk) return result;
  data.Set("count", dialog.mCount);
  data.Set("proportional", dialog.mProportional);
  for (int i = 0; i < 9; ++i) data.Set(Key("value", i), dialog.mValue[i]);
  return result;
}

int RunCircular(CvDialogData& data, wxWindow* parent) {
  CCircularArrayDialog dialog(parent);
  dialog.mCount = data.Int("count");
  dialog.mMode = data.Int("mode", -1);
  const int result = Run(dialog);
  if (result != kIdOk) return result;
  data.Set("count", dialog.mCount);
  data.Set("mode", dialog.mMode);
  return result;
}

// An entry of the selection-kind message group.
std::string InfoText(int index) {
  std::string text;
  CvLoadIndexedString(text, kCvMsgSelectionKind, static_cast<short>(index));
  return text;
}

int RunInfo(CvDialogData& data, wxWindow* parent) {
  CInfoDialog dialog(parent);
  // Slots 0 and 1 hold texts from the message group, slots 2 to 8 the seven counts and slot 9 the
  // layer. The dialog only displays them, so no field is written after the run.
  dialog.mText[0] = InfoText(data.Int("kind"));
  dialog.mText[1] = InfoText(data.Int("symmetry"));
  // The order fixes the slots: "groups" lands in mText[2] and "quads" in mText[8]. Adding a name
  // here would run into the layer slot.
  const char* counts[7] = {"groups", "objects", "vertices", "lines", "faces", "triangles", "quads"};
  for (int i = 0; i < 7; ++i) dialog.mText[2 + i] = std::to_string(data.Int(counts[i]));
  const int layer = data.Int("layer", -2);
  // Layers count from 0 in the fields but from 1 on screen, so layer 0 is shown as "1". The value
  // -2, also used when the field is missing, shows "0"; any other negative number, such as -1,
  // shows string 235.
  if (layer >= 0) {
    dialog.mText[9] = std::to_string(layer + 1);
  } else if (layer == -2) {
    dialog.mText[9] = "0";
  } else {
    const char* several = CvLoadString(235);
    // A std::string must not be built from a null pointer, so a string that cannot be loaded
    // leaves the slot empty.
    dialog.mText[9] = several != nullptr ? several : "";
  }
  return Run(dialog);
}

}  // namespace

// Also passed as a callback to the morph and animation runners, which lets their dialogs reach the
// same observer as those started through Run.
void CvNotifyBridgeDialog(wxDialog* dialog) {
  if (gObserver) gObserver(dialog);
}

// Before the application object exists there is no top window to ask for, and the dialog then gets
// a null parent.
wxWindow* CvDialogParent() { return wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr; }

void CvRefuseField(CDlgControls& controls, int id, const std::string& message) {
  // A set sShowFailure takes the message in place of the message box, so a refusal can be handled
  // without a second modal window.
  if (CDataExchange::sShowFailure) {
    CDataExchange::sShowFailure(message);
  } else {
    CvWxMessageBox(message, "", kCvIconWarning);
  }
  // Focus is moved after the message, since a message box takes the focus while it is open. The
  // text is selected so that the next key replaces the refused entry; if the id is not found, only
  // the message is shown.
  if (wxWindow* w = controls.FindItem(id)) {
    w->SetFocus();
    if (auto* t = dynamic_cast<wxTextCtrl*>(w)) t->SelectAll();
  }
}

int CvShowNoticeDialog(int dialogId, wxWindow* parent) {
  // The switch only picks the class; the single Run at the end notifies the observer and returns
  // the dialog's answer for all of them.
  std::unique_ptr<CNoticeDialog> dialog;
  switch (dialogId) {
    case kCvDlgBooleanHelp: dialog = std::make_unique<CBooleanHelpDialog>(parent); break;
    case kCvDlgBooleanError: dialog = std::make_unique<CBooleanErrDialog>(parent); break;
    case kCvDlgBooleanError2: dialog = std::make_unique<CBooleanErr2Dialog>(parent); break;
    case kCvDlgQuery: dialog = std::make_unique<CQueryDialog>(parent); break;
    case kCvDlgStandardMode: dialog = std::make_unique<CStandardModeDialog>(parent); break;
    case kCvDlgSymmetricMode: dialog = std::make_unique<CSymmetricModeDialog>(parent); break;
    case kCvDlgSharpRateInfo: dialog = std::make_unique<CSharpRateInfoDialog>(parent); break;
    case kCvDlgPipeWizard: dialog = std::make_unique<CPipeWizardDialog>(parent); break;
    case kCvDlgPipeError: dialog = std::make_unique<CPipeErrDialog>(parent); break;
    case kCvDlgDoubleSide: dialog = std::make_unique<CDoubleSideDialog>(parent); break;
    case kCvDlgTextureChange: dialog = std::make_unique<CTextureChangeDialog>(parent); break;
    case kCvDlgBoneFitError: dialog = std::make_unique<CBoneFitErrDialog>(parent); break;
    case kCvDlgRemoveBones: dialog = std::make_unique<CBoneRemoveDialog>(parent); break;
    case kCvDlgRestoreBones: dialog = std::make_unique<CBoneRestoreDialog>(parent); break;
    case kCvDlgMorphBonePose: dialog = std::make_unique<CMorphBonePoseDialog>(parent); break;
    case kCvDlgFileNameError: dialog = std::make_unique<CFileNameErrDialog>(parent); break;
    case kCvDlgSeqNumError: dialog = std::make_unique<CSeqNumErrDialog>(parent); break;
    default:
      // An id with no dialog is reported by its number and answered as cancel, so the caller does
      // not take it for consent.
      CvWxMessageBox("dialog " + std::to_string(dialogId), "", kCvIconError, kCvBoxOk, parent);
      return kCvAnswerCancel;
  }
  return Run(*dialog);
}

// Sends each id to the helper that knows its fields. An id without a case here falls through to
// CvShowNoticeDialog, so notice dialogs can be run through this entry too, and an unknown id ends
// in the error box there.
int CvRunBridgeDialog(int dialogId, CvDialogData& data, wxWindow* parent) {
  switch (dialogId) {
    case kCvDlgPreferences:
      // The preferences travel in their own object instead of named fields; without one the answer
      // is cancel and no sheet opens.
      return data.mPrefs != nullptr ? CvRunPreferencesSheet(*data.mPrefs, parent) : kCvAnswerCancel;
    case kCvDlgSubdivide:
    case kCvDlgOptimize:
    case kCvDlgLathe:
    case kCvDlgSharpAngle: return RunCount(dialogId, data, parent);
    case kCvDlgBevel: return RunBevel(data, parent);
    case kCvDlgSharpRate:
    case kCvDlgSelectLineWidth:
    case kCvDlgSelectLineWidthRange:
    case kCvDlgLineWidthScale:
    case kCvDlgLineWidth: return CvRunLineDialog(dialogId, data, parent);
    case kCvDlgGrid: return RunGrid(data, parent);
    case kCvDlgExtrude: return RunExtrude(data, parent);
    case kCvDlgImportSettings: return RunImport(data, parent);
    case kCvDlgHelix:
    case kCvDlgSineCurve: return RunCurve(dialogId, data, parent);
    case kCvDlgPipe: return RunChoice<CPipeDialog>(data, parent, "mode", &CPipeDialog::mMode);
    case kCvDlgMangaMode: return RunChoice<CMangaModeDialog>(data, parent, "mode", &CMangaModeDialog::mMode);
    case kCvDlgPlaceSkeleton: return RunChoice<CBonePlaceDialog>(data, parent, "kind", &CBonePlaceDialog::mKind);
    case kCvDlgPreciseTransform: return RunPrecise(data, parent);
    case kCvDlgRepeatCopy: return RunRepeatCopy(data, parent);
    case kCvDlgCircularArray: return RunCircular(data, parent);
    case kCvDlgInfo: return RunInfo(data, parent);
    case kCvDlgBitmapClip: return CvRunBitmapClipDialog(data, parent);
    case kCvDlgShadow: return CvRunShadowBridge(data, parent);
    case kCvDlgMorphBaseName:
    case kCvDlgMorphTargetName:
    case kCvDlgMorphBaseRename:
    case kCvDlgMorphTargetRename:
    case kCvDlgMorphBoneOk:
    case kCvDlgMorphRate: return CvRunMorphDialog(dialogId, data, parent, &CvNotifyBridgeDialog);
    case kCvDlgAnimSettings:
    case kCvDlgAnimObjName:
    case kCvDlgAnimApplyCheck:
    case kCvDlgAnimWidth: return CvRunAnimDialog(dialogId, data, parent, &CvNotifyBridgeDialog);
    case kCvDlgLayerName: {
      CLayerNameDialog dialog(parent, data.mTexts["name"]);
      const int result = Run(dialog);
      // The dialog edits its own copy of the name, so the stored text changes only on OK.
      if (result == kIdOk) data.mTexts["name"] = dialog.Name();
      return result;
    }
    case kCvDlgOutputSize:
    case kCvDlgOutputSizeRatio: {
      std::unique_ptr<CSizeDialog> dialog;
      if (dialogId == kCvDlgOutputSize) {
        dialog = std::make_unique<COutputSizeDialog>(parent);
      } else {
        dialog = std::make_unique<COutputSizeRatioDialog>(parent);
      }
      // The size dialogs take their numbers as text and give them back through Width() and
      // Height(), so the conversion back belongs to the dialog.
      dialog->mWidthText = std::to_string(data.Int("width"));
      dialog->mHeightText = std::to_string(data.Int("height"));
      const int result = Run(*dialog);
      if (result == kIdOk) {
        data.Set("width", dialog->Width());
        data.Set("height", dialog->Height());
      }
      return result;
    }
    case kCvDlgTextureEdit: {
      CTextureEditDialog dialog(parent);
      // The fields count choices from 1 and the dialog from 0. A mapping of 3 becomes index 2, an
      // outlying 7 is first clamped to 3, and OK adds the 1 again.
      dialog.mProjection = std::clamp(data.Int("mapping", 1), 1, 3) - 1;
      dialog.mScaling = std::clamp(data.Int("scaling", 1), 1, 2) - 1;
      dialog.mTilesH = static_cast<unsigned>(std::max(0, data.Int("tilesH")));
      dialog.mTilesV = static_cast<unsigned>(std::max(0, data.Int("tilesV")));
      dialog.mEnvironment = data.Int("environment");
      // Goes in only: unlike "environment", the fixed plane is not among the fields written after
      // OK.
      dialog.mFixedPlane = data.Int("fixedPlane");
      const int result = Run(dialog);
      if (result == kIdOk) {
        data.Set("mapping", dialog.mProjection + 1);
        data.Set("scaling", dialog.mScaling + 1);
        data.Set("tilesH", static_cast<int>(dialog.mTilesH));
        data.Set("tilesV", static_cast<int>(dialog.mTilesV));
        data.Set("environment", dialog.mEnvironment);
      }
      return result;
    }
    case kCvDlgUnwrapExport: {
      CUnwrapExportDialog dialog(parent);
      dialog.mDisplay = data.Int("display");
      dialog.mProjection = data.Int("projection");
      dialog.mWidth = static_cast<unsigned>(data.Int("width"));
      dialog.mHeight = static_cast<unsigned>(data.Int("height"));
      const int result = Run(dialog);
      if (result == kIdOk) {
        data.Set("display", dialog.mDisplay);
        data.Set("projection", dialog.mProjection);
        data.Set("width", static_cast<int>(dialog.mWidth));
        data.Set("height", static_cast<int>(dialog.mHeight));
      }
      return result;
    }
    case kCvDlgVideoCompressor: {
      // The constructor limits codec and quality itself, so the raw fields can be passed. The
      // frame size is for display only; after OK the quality is returned for either codec.
      CVideoCodecDialog dialog(parent, data.Int("codec"), data.Int("quality", 90), data.Int("width"),
                               data.Int("height"));
      const int result = Run(dialog);
      if (result == kIdOk) {
        data.Set("codec", dialog.mCodec);
        data.Set("quality", dialog.mQuality);
      }
      return result;
    }
    default: return CvShowNoticeDialog(dialogId, parent);
  }
}

void CvInstallDialogBridge(CvWxDialogSink& sink) {
  // The callbacks hold a reference to the sink, so the sink must stay alive and in place for as
  // long as they can be called. The owner is asked for at every call, which lets mOwner be set or
  // changed after installation.
  sink.mRunDialog = [&sink](int dialogId, CvDialogData& data) {
    wxWindow* parent = sink.mOwner ? sink.mOwner() : CvDialogParent();
    return CvRunBridgeDialog(dialogId, data, parent);
  };
  sink.mShowDialog = [&sink](int dialogId) {
    wxWindow* parent = sink.mOwner ? sink.mOwner() : CvDialogParent();
    // This callback has no result, so the user's answer is dropped; a caller that needs it has to
    // go through mRunDialog.
    CvShowNoticeDialog(dialogId, parent);
  };
}

// There is one observer at a time: a new one replaces the old, and an empty function switches the
// notice off.
void CvSetBridgeDialogObserver(std::function<void(wxDialog*)> observer) { gObserver = std::move(observer); }
