/*
 * Holds the layouts and logic of the animation window's small dialogs, together with the two
 * CAnimList operations that open the settings and the preview. A value dialog is asked for through
 * CvDialog::RunValueDialog with named fields; CvRunAnimDialog copies the fields into the dialog's
 * members, runs it and copies them back on OK. The preview is no value dialog: OnPreview fills its
 * members, and a timer then steps the scene, the view and the list's frame mark.
 */
#include "ui/CAnimDialogs.h"

#include <wx/textctrl.h>

#include <algorithm>

#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"
#include "ui/CAnimList.h"
#include "ui/CvToolLists.h"

namespace {

const CDlgItem kSetItems[] = {
    {-1, kDlgStatic, "幀數", 7, 9, 40, 10, 0},
    {CAnimSetDialog::kFrames, kDlgEdit, nullptr, 50, 7, 40, 12, kDsNumber},
    {-1, kDlgStatic, "當前幀", 100, 9, 40, 10, 0},
    {CAnimSetDialog::kCurrent, kDlgEdit, nullptr, 143, 7, 40, 12, kDsNumber},
    {-1, kDlgStatic, "每秒", 7, 27, 40, 10, 0},
    {CAnimSetDialog::kFps, kDlgEdit, nullptr, 50, 25, 40, 12, kDsNumber},
    {-1, kDlgStatic, "幀", 94, 27, 20, 10, 0},
    {CAnimSetDialog::kAll, kDlgRadio, "所有幀 （通常）", 7, 45, 100, 10, kDsGroup},
    {CAnimSetDialog::kRange, kDlgRadio, "指定幀 從", 7, 61, 60, 10, 0},
    {CAnimSetDialog::kFrom, kDlgEdit, nullptr, 70, 59, 40, 12, kDsNumber},
    {-1, kDlgStatic, "到", 114, 61, 14, 10, 0},
    {CAnimSetDialog::kTo, kDlgEdit, nullptr, 130, 59, 40, 12, kDsNumber},
    {1, kDlgDefButton, "OK", 76, 80, 50, 14, 0},
    {2, kDlgButton, "取消", 133, 80, 50, 14, 0},
};
// The last number is the count of entries in the item array, here 14; it has to be changed
// together with the array, as in the tables below.
const CDlgTemplate kSetTable{kCvDlgAnimSettings, "動畫設置", 190, 100, kSetItems, 14};

const CDlgItem kNameItems[] = {
    {-1, kDlgStatic, "目標名稱", 7, 9, 40, 10, 0},
    {CAnimObjNameDialog::kName, kDlgEdit, nullptr, 50, 7, 110, 12, 0},
    {1, kDlgDefButton, "OK", 53, 26, 50, 14, 0},
    {2, kDlgButton, "取消", 110, 26, 50, 14, 0},
};
const CDlgTemplate kNameTable{kCvDlgAnimObjName, "動畫對像名", 167, 46, kNameItems, 4};

const CDlgItem kWidthItems[] = {
    {-1, kDlgStatic, "設置所選關鍵幀長度的縮放量", 7, 9, 110, 10, 0},
    {CAnimWidthDialog::kFactor, kDlgEdit, nullptr, 120, 7, 40, 12, 0},
    {-1, kDlgStatic, "倍", 164, 9, 12, 10, 0},
    {1, kDlgDefButton, "OK", 69, 26, 50, 14, 0},
    {2, kDlgButton, "取消", 126, 26, 50, 14, 0},
};
const CDlgTemplate kWidthTable{kCvDlgAnimWidth, "縮放所選關鍵幀", 183, 46, kWidthItems, 5};

const CDlgItem kApplyItems[] = {
    {-1, kDlgStatic, "該對像的動畫信息已被設置。以替換方式還是以添加方式進行編輯？", 7, 7, 200, 20, 0},
    {1, kDlgDefButton, "替換動畫信息（Shift）", 7, 32, 97, 14, 0},
    {2, kDlgButton, "添加對畫信息（Ctrl）", 110, 32, 97, 14, 0},
};
const CDlgTemplate kApplyTable{kCvDlgAnimApplyCheck, "應用動畫信息", 214, 52, kApplyItems, 3};

const CDlgItem kPreviewItems[] = {
    {-1, kDlgStatic, "正在進行動畫預覽。當不能流暢地進行播放時，請選擇「線框模式」或縮小視圖 進行預覽。", 7, 7, 160, 30,
     0},
    {1, kDlgDefButton, "退出", 63, 42, 50, 14, 0},
};
const CDlgTemplate kPreviewTable{553, "動畫預覽中", 176, 62, kPreviewItems, 2};

// The number of characters of a UTF-8 text.
size_t CharCount(const std::string& text) {
  size_t n = 0;
  for (unsigned char c : text) {
    // UTF-8 continuation bytes have the bits 10xxxxxx and are passed over, so each character
    // counts once by its first byte: 動畫 has six bytes and gives 2.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

// notify must come first, because DoModal does not return until the dialog is closed.
int RunWith(CTableDialog& dialog, void (*notify)(wxDialog*)) {
  if (notify != nullptr) notify(&dialog);
  return dialog.DoModal();
}

}  // namespace

// ---------------------------------------------------------------------------
// Animation settings

CAnimSetDialog::CAnimSetDialog(wxWindow* parent) : CTableDialog(parent, kSetTable) {}

// The exchange sets the accepted ranges. The play range counts frames from 1, while the scene
// counts from 0; OnPreview does the conversion. mMode is the index in the radio group: 0 for all
// frames, 1 for the given range.
void CAnimSetDialog::DoDataExchange(CDataExchange& dx) {
  dx.Int(kFrames, mFrames, 0, 1800);
  dx.Int(kCurrent, mCurrent, 0, 1800);
  dx.Int(kFps, mFps, 1, 100);
  dx.Radio(kAll, mMode);
  dx.Int(kFrom, mFrom, 1, 1800);
  dx.Int(kTo, mTo, 1, 1800);
}

// ---------------------------------------------------------------------------
// Animation object name

CAnimObjNameDialog::CAnimObjNameDialog(wxWindow* parent) : CTableDialog(parent, kNameTable) {}

void CAnimObjNameDialog::DoDataExchange(CDataExchange& dx) { dx.Text(kName, mName); }

// A name that is too long returns before the base class's OnOK, with the focus back in the edit
// field. sShowFailure, when set, takes the message in place of the box.
void CAnimObjNameDialog::OnOK() {
  // The name holds at most ten characters, whatever their encoding.
  if (CharCount(GetItemText(kName)) > kMaxChars) {
    const std::string message = "請輸入不超過 " + std::to_string(kMaxChars) + " 個字符的文字。";
    if (CDataExchange::sShowFailure) {
      CDataExchange::sShowFailure(message);
    } else {
      CvDialog::TextBox(message, kCvIconWarning);
    }
    if (wxWindow* edit = FindItem(kName)) edit->SetFocus();
    return;
  }
  CTableDialog::OnOK();
}

// *name is the starting text as well as the result, and an answer other than OK leaves it
// unchanged.
bool CAnimObjNameDialog::Ask(std::string* name) {
  CvDialogData data;
  data.mTexts["name"] = *name;
  if (CvDialog::RunValueDialog(kCvDlgAnimObjName, data) != kCvAnswerOk) return false;
  *name = data.mTexts["name"];
  return true;
}

// ---------------------------------------------------------------------------
// Key scaling

CAnimWidthDialog::CAnimWidthDialog(wxWindow* parent) : CTableDialog(parent, kWidthTable) {}

void CAnimWidthDialog::DoDataExchange(CDataExchange& dx) { dx.Double(kFactor, mFactor, 0.1, 10.0); }

bool CAnimWidthDialog::Ask(double* factor) {
  CvDialogData data;
  data.Set("factor", *factor);
  if (CvDialog::RunValueDialog(kCvDlgAnimWidth, data) != kCvAnswerOk) return false;
  *factor = data.Number("factor", *factor);
  return true;
}

// ---------------------------------------------------------------------------
// Apply check

CAnimApplyChkDialog::CAnimApplyChkDialog(wxWindow* parent) : CTableDialog(parent, kApplyTable) {}

// The template puts the replace text on the OK button and the add text on the Cancel button, so an
// answer other than OK reads as "add".
bool CAnimApplyChkDialog::AskReplace() {
  CvDialogData data;
  return CvDialog::RunValueDialog(kCvDlgAnimApplyCheck, data) == kCvAnswerOk;
}

// ---------------------------------------------------------------------------
// Live preview

CAnimPlayEasyDialog::CAnimPlayEasyDialog(wxWindow* parent) : CTableDialog(parent, kPreviewTable), mTimer(this, kTimerId) {
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { OnTimer(); }, kTimerId);
}

CAnimPlayEasyDialog::~CAnimPlayEasyDialog() { mTimer.Stop(); }

// Whole milliseconds, rounded down: 30 frames a second give 33. The lower bound of 1 also prevents
// a division by zero.
int CAnimPlayEasyDialog::PeriodFor(int fps) { return 1000 / std::max(fps, 1); }

// The timer starts with the modal dialog, so mFps and the frame range have to be set before
// DoModal.
void CAnimPlayEasyDialog::OnInitDialog() {
  CTableDialog::OnInitDialog();
  mTimer.Start(PeriodFor(mFps));
}

void CAnimPlayEasyDialog::OnTimer() {
  if (mStopped != 0 || mScene == nullptr) return;
  ++mCurrent;
  // The end is exclusive: with start 4 and end 10 the frames run 4 to 9 and then begin again at 4.
  if (mCurrent >= mEnd) mCurrent = mStart;
  mScene->ApplyAnimFrame(mCurrent, mView != nullptr ? mView->GetQView() : nullptr, true);
  // An error ends the playing but not the dialog: with mStopped set, later ticks return at once
  // until the user closes it. The failed frame does not become the scene's current frame.
  if (CvPending()) {
    CvDialog::ReportAndClear();
    mStopped = 1;
    return;
  }
  mScene->SetCurrentFrame(mCurrent);
  if (mView != nullptr) mView->Render();
  if (CAnimList* list = CAnimList::Get()) {
    list->SetCurrentFrameMark(mCurrent);
    list->Refresh(false);
  }
}

// ---------------------------------------------------------------------------
// The list's operations that open these dialogs

void CAnimList::OnAnimSettings() {
  if (!IsUsable()) return;
  CvMDocObj* scene = Scene();
  CvDialogData data;
  int mode = 0, from = 0, to = 0;
  scene->GetPlayRange(&mode, &from, &to);
  data.Set("frames", scene->GetFrameCount(false));
  data.Set("current", scene->GetCurrentFrame());
  data.Set("fps", scene->GetFps());
  data.Set("mode", mode);
  data.Set("from", from);
  data.Set("to", to);
  // Leaving here on Cancel comes before Snapshot, so no undo point is made and the document is not
  // marked as modified.
  if (CvDialog::RunValueDialog(kCvDlgAnimSettings, data) != kCvAnswerOk) return;
  Prune();
  // The undo point has to be taken before the setters below, while the scene still holds the old
  // settings.
  Snapshot();
  const int frames = data.Int("frames");
  int current = data.Int("current");
  // A shortened animation pulls the current frame along: 30 frames with current frame 50 gives 30.
  if (frames < current) current = frames;
  scene->SetFrameCount(frames);
  scene->SetCurrentFrame(current);
  scene->SetFps(data.Int("fps"));
  scene->SetPlayRange(data.Int("mode"), data.Int("from"), data.Int("to"));
  Rebuild(true);
}

void CAnimList::OnPreview() {
  if (!IsUsable()) return;
  CvMDocObj* scene = Scene();
  CMorvexView* view = mDoc->GetAnimView(false);
  if (scene->GetTrackCount() == 0 || view == nullptr) {
    CvDialog::StringBox(176, kCvIconWarning);
    return;
  }
  CAnimPlayEasyDialog dialog(wxGetTopLevelParent(this));
  dialog.mView = view;
  dialog.mScene = scene;
  const int frames = scene->GetFrameCount(false);
  dialog.mEnd = frames;
  dialog.mFps = scene->GetFps();
  int mode = 0, from = 0, to = 0;
  scene->GetPlayRange(&mode, &from, &to);
  // Turns the range counted from 1 into a start and an exclusive end counted from 0, both held
  // within the animation. From 5 to 10 of 30 frames becomes start 4 and end 10, which plays frames
  // 4 to 9.
  if (mode == 1) {
    from = std::min(from - 1, frames - 1);
    to = std::min(to - 1, frames - 1);
    dialog.mStart = from;
    dialog.mEnd = to + 1;
  } else {
    dialog.mStart = 0;
  }
  // A stored "from" of 0, or a scene without frames, would give a start of -1.
  dialog.mStart = std::max(dialog.mStart, 0);
  // One before the start, since OnTimer counts up before it applies a frame; the first tick thus
  // shows mStart itself.
  dialog.mCurrent = dialog.mStart - 1;
  if (CAnimPlayEasyDialog::sRun) {
    CAnimPlayEasyDialog::sRun(dialog);
  } else {
    dialog.DoModal();
  }
  CvDialog::ReportAndClear();
  // The preview moved the scene's current frame, so the list takes it over and the morph list is
  // rebuilt to match.
  mCurrentFrame = scene->GetCurrentFrame();
  RebuildMorphs();
  Refresh(false);
}

// ---------------------------------------------------------------------------
// Bridge

int CvRunAnimDialog(int dialogId, CvDialogData& data, wxWindow* parent, void (*notify)(wxDialog*)) {
  // Returns the dialog's result code. The fields in data change only on OK, so after Cancel the
  // caller still has the values it passed in.
  switch (dialogId) {
    case kCvDlgAnimSettings: {
      CAnimSetDialog dialog(parent);
      dialog.mFrames = data.Int("frames");
      dialog.mCurrent = data.Int("current");
      dialog.mFps = data.Int("fps");
      dialog.mMode = data.Int("mode");
      dialog.mFrom = data.Int("from");
      dialog.mTo = data.Int("to");
      const int result = RunWith(dialog, notify);
      if (result == kIdOk) {
        data.Set("frames", dialog.mFrames);
        data.Set("current", dialog.mCurrent);
        data.Set("fps", dialog.mFps);
        data.Set("mode", dialog.mMode);
        data.Set("from", dialog.mFrom);
        data.Set("to", dialog.mTo);
      }
      return result;
    }
    case kCvDlgAnimObjName: {
      CAnimObjNameDialog dialog(parent);
      dialog.mName = data.mTexts["name"];
      const int result = RunWith(dialog, notify);
      if (result == kIdOk) data.mTexts["name"] = dialog.mName;
      return result;
    }
    case kCvDlgAnimWidth: {
      CAnimWidthDialog dialog(parent);
      dialog.mFactor = data.Number("factor", 1.0);
      const int result = RunWith(dialog, notify);
      if (result == kIdOk) data.Set("factor", dialog.mFactor);
      return result;
    }
    case kCvDlgAnimApplyCheck: {
      // No fields to carry here: the result code alone is the answer.
      CAnimApplyChkDialog dialog(parent);
      return RunWith(dialog, notify);
    }
    // An id that is not handled here counts as cancelled, so the caller changes nothing.
    default: return kIdCancel;
  }
}
