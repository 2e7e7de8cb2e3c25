/*
 * Lets the user edit the program's settings on three pages and carries the result back when the
 * sheet ends with OK. Each page copies its part of the preferences into members when it is
 * constructed, its handlers and DoDataExchange keep those members in step with the controls, and
 * its StoreInto writes them back. CvRunPreferencesSheet runs the sheet, calls StoreInto on the
 * pages in turn and moves the working copy into the live settings in two steps. The new-document
 * page also shares its start background with the main frame.
 */
#include "ui/CPrefsSheet.h"

#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cstdlib>

#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvStrings.h"
#include "ui/CBgButton.h"
#include "ui/CSegmentCombo.h"
#include "ui/CShortcutDialog.h"
#include "ui/CvDialogBridgeUi.h"
#include "ui/CvToolWindow.h"

namespace {

// Ids are looked up within one page and repeat between pages: 1014 is a box here and a different
// one on the operation page, and 1009 is a radio here and a button there.
const CDlgItem kGeneralItems[] = {
    {1014, kDlgCheck, "在切換對稱·標準模式時顯示對話框", 10, 8, 250, 11, 0},
    {1015, kDlgCheck, "顯示幫助信息", 10, 21, 250, 11, 0},
    {1016, kDlgCheck, "在角度設置窗口中的導向區域中顯示方向", 10, 34, 250, 11, 0},
    {1017, kDlgCheck, "限制貼圖尺寸大小以便節約內存", 10, 47, 250, 11, 0},
    {1018, kDlgCheck, "刪除使用多邊形線投影切割的面", 10, 60, 250, 11, 0},
    {9001, kDlgGroupBox, "指針下的點、線、面", 7, 74, 256, 26, 0},
    {1208, kDlgRadio, "無高光", 14, 85, 60, 11, kDsGroup},
    {1209, kDlgRadio, "細線高光顯示", 80, 85, 86, 11, 0},
    {1009, kDlgRadio, "粗線高光顯示", 170, 85, 86, 11, 0},
    {1019, kDlgCheck, "不顯示在選擇對像後所顯示的藍點（手柄）", 10, 106, 250, 11, 0},
    {1020, kDlgCheck, "多邊形投影的對像做為曲面（曲線）", 10, 119, 250, 11, 0},
    {1440, kDlgCheck, "在鏡頭上固定水平移動", 10, 132, 250, 11, 0},
    {1441, kDlgCheck, "在數值輸入窗口中顯示小數點後4位", 10, 145, 250, 11, 0},
    {1442, kDlgCheck, "使用鼠標右鍵旋轉", 10, 158, 250, 11, 0},
    {1443, kDlgCheck, "更改起動畫面", 10, 171, 250, 11, 0},
    {1008, kDlgButton, "默認", 206, 190, 56, 14, 0},
};
const CDlgTemplate kGeneralTable{192, nullptr, 270, 212, kGeneralItems, static_cast<int>(std::size(kGeneralItems))};

const CDlgItem kOperationItems[] = {
    {9001, kDlgGroupBox, "菜單彈出方式", 7, 4, 256, 26, 0},
    {1061, kDlgRadio, "淡入淡出彈出菜單", 14, 15, 110, 11, kDsGroup},
    {1062, kDlgRadio, "直接彈出菜單", 134, 15, 110, 11, 0},
    {9002, kDlgGroupBox, "圓和球體的分段數", 7, 34, 124, 28, 0},
    {9003, kDlgStatic, "分段數", 14, 47, 30, 10, 0},
    {1063, kDlgEdit, nullptr, 46, 45, 34, 12, kDsNumber},
    {9004, kDlgStatic, "(3-360)", 84, 47, 40, 10, 0},
    {9005, kDlgGroupBox, "撤消次數", 139, 34, 124, 28, 0},
    {1189, kDlgDropList, nullptr, 146, 45, 36, 120, 0},
    {9006, kDlgStatic, "(重新起動後生效)", 186, 47, 74, 10, 0},
    {1014, kDlgCheck, "採用序號式保存文件", 10, 68, 250, 11, 0},
    {9007, kDlgGroupBox, "動畫編輯時", 7, 82, 256, 26, 0},
    {1439, kDlgCheck, "支持頂點移動", 14, 93, 200, 11, 0},
    {1015, kDlgCheck, "自動保存", 10, 116, 60, 11, 0},
    {1017, kDlgEdit, nullptr, 74, 114, 30, 12, 0},
    {9008, kDlgStatic, "分鐘每", 108, 116, 40, 10, 0},
    {1009, kDlgButton, "自定義快捷鍵... ", 10, 136, 90, 14, 0},
    {1008, kDlgButton, "默認", 206, 190, 56, 14, 0},
};
const CDlgTemplate kOperationTable{193, nullptr, 270, 212, kOperationItems,
                                   static_cast<int>(std::size(kOperationItems))};

// The size edits must keep consecutive ids, each width just before its height: OnSizeEdit turns an
// id into an index by subtracting 1260 and finds the other side by flipping the lowest bit.
const CDlgItem kNewDocItems[] = {
    {9001, kDlgGroupBox, "模式", 7, 4, 256, 26, 0},
    {1143, kDlgRadio, "標準模式", 14, 15, 56, 11, kDsGroup},
    {1144, kDlgRadio, "對稱模式", 74, 15, 56, 11, 0},
    {1145, kDlgRadio, "漫畫模式", 134, 15, 56, 11, 0},
    {1146, kDlgRadio, "人體生成模式", 194, 15, 66, 11, 0},
    {9002, kDlgGroupBox, "工作區域的大小", 7, 34, 256, 62, 0},
    {9003, kDlgStatic, "標準、對稱、漫畫風格", 40, 44, 100, 10, 0},
    {9004, kDlgStatic, "人體生成模式", 160, 44, 90, 10, 0},
    {9005, kDlgStatic, "寬", 16, 58, 20, 10, 0},
    {1260, kDlgEdit, nullptr, 40, 56, 50, 12, kDsNumber},
    {1262, kDlgEdit, nullptr, 160, 56, 50, 12, kDsNumber},
    {9006, kDlgStatic, "高", 16, 74, 20, 10, 0},
    {1261, kDlgEdit, nullptr, 40, 72, 50, 12, kDsNumber},
    {1263, kDlgEdit, nullptr, 160, 72, 50, 12, kDsNumber},
    {1300, kDlgCheck, "按比例", 220, 64, 40, 11, 0},
    {9007, kDlgStatic, "單位", 10, 104, 24, 10, 0},
    {1189, kDlgDropList, nullptr, 36, 102, 54, 100, 0},
    {9008, kDlgGroupBox, "背景", 7, 120, 256, 30, 0},
    {9009, kDlgStatic, "色", 14, 134, 14, 10, 0},
    {1083, kDlgCustom, nullptr, 30, 131, 40, 14, 0},
    {9010, kDlgStatic, "(※除人體生成外)", 80, 134, 120, 10, 0},
    {1008, kDlgButton, "默認", 206, 190, 56, 14, 0},
};
const CDlgTemplate kNewDocTable{449, nullptr, 270, 212, kNewDocItems, static_cast<int>(std::size(kNewDocItems))};

// Runs parallel to members[] in OnInitDialog: box and member are paired by position, so a change
// in one list needs the same change in the other.
constexpr int kGeneralChecks[] = {1014, 1015, 1016, 1017, 1018, 1020, 1440, 1441, 1442, 1443};

// The number typed into an edit; false while it is no number yet.
bool TypedNumber(const CDlgControls& page, int id, unsigned& value) {
  // The value is written only on success, so a caller keeps its last good number while the edit is
  // empty or holds something like 12a. The range test matters where unsigned long is wider than 32
  // bits.
  const std::string text = page.GetItemText(id);
  if (text.empty()) return false;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (*end != '\0' || v > 0xFFFFFFFFul) return false;
  value = static_cast<unsigned>(v);
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// General page

CGeneralPage::CGeneralPage(CvPrefs* prefs) : CTablePage(kGeneralTable), mPrefs(prefs) { Load(); }

void CGeneralPage::Load() {
  const CvPrefs& p = *mPrefs;
  mDispSymmMess = p.mDispSymmMess;
  mDispHelpMess = p.mDispHelpMess;
  mShowRotateHelp = p.mShowRotateHelp;
  mLimitTexSize = p.mLimitTexSize;
  mPolyFace = p.mPolyFace;
  // Held to 0-2 to match the three radios of the group that starts at 1208.
  mHilite = std::clamp(p.mHilite, 0, 2);
  mBlueHandle = p.mBlueHandle;
  mPolyIsSurf = p.mPolyIsSurf;
  mMVMode = p.mMVMode;
  m4Keta = p.m4Keta;
  mRBViewRot = p.mRBViewRot;
  mAboutChange = p.mAboutChange;
}

void CGeneralPage::DoDataExchange(CDataExchange& dx) {
  dx.Check(1014, mDispSymmMess);
  dx.Check(1015, mDispHelpMess);
  dx.Check(1016, mShowRotateHelp);
  dx.Check(1017, mLimitTexSize);
  dx.Check(1018, mPolyFace);
  dx.Radio(1208, mHilite);
  dx.Check(1019, mBlueHandle);
  dx.Check(1020, mPolyIsSurf);
  dx.Check(1440, mMVMode);
  dx.Check(1441, m4Keta);
  dx.Check(1442, mRBViewRot);
  dx.Check(1443, mAboutChange);
}

bool CGeneralPage::OnSetActive() {
  // Goes into the working copy; CvRunPreferencesSheet hands it on even after a cancel.
  mPrefs->SetPrefTag(1);
  return CTablePage::OnSetActive();
}

void CGeneralPage::OnInitDialog() {
  CTablePage::OnInitDialog();
  // The members follow their boxes at once.
  int* members[] = {&mDispSymmMess, &mDispHelpMess, &mShowRotateHelp, &mLimitTexSize, &mPolyFace,
                    &mPolyIsSurf,   &mMVMode,       &m4Keta,          &mRBViewRot,    &mAboutChange};
  for (size_t i = 0; i < std::size(kGeneralChecks); ++i) {
    // The handler flips the member instead of reading the box, so it relies on both agreeing when
    // it is bound. The pointer is captured by value because members[] is gone by the time a click
    // arrives.
    int* member = members[i];
    FindItem(kGeneralChecks[i])->Bind(wxEVT_CHECKBOX, [member](wxCommandEvent&) { *member = *member != 0 ? 0 : 1; });
  }
  FindItem(1008)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

// Resets the group in the working copy, then reloads the members from it and pushes them to the
// controls. Without Load the old members would be shown again and stored on OK.
void CGeneralPage::OnDefault() {
  mPrefs->ResetGeneralGroup();
  Load();
  UpdateData(false);
}

void CGeneralPage::StoreInto(CvPrefs& p) const {
  p.mDispSymmMess = mDispSymmMess;
  p.mDispHelpMess = mDispHelpMess;
  p.mShowRotateHelp = mShowRotateHelp;
  p.mLimitTexSize = mLimitTexSize;
  p.mPolyFace = mPolyFace;
  p.mHilite = mHilite;
  p.mBlueHandle = mBlueHandle;
  p.mPolyIsSurf = mPolyIsSurf;
  p.mMVMode = mMVMode;
  p.m4Keta = m4Keta;
  p.mRBViewRot = mRBViewRot;
  p.mAboutChange = mAboutChange;
}

// ---------------------------------------------------------------------------
// Operation page

COperationPage::COperationPage(CvPrefs* prefs) : CTablePage(kOperationTable), mPrefs(prefs) {
  CvPrefs& p = *mPrefs;
  // A segment count outside 3-360 is replaced by 12 in the working copy itself, before mDivNum is
  // taken from it.
  if (p.mFlagDivNum < 3 || p.mFlagDivNum > 360) p.mFlagDivNum = 12;
  // The preference counts from 1 and the radio index from 0; the clamp turns a stray 0 or 5 into
  // index 0 or 1.
  mPopup = std::clamp(p.mFlagPopup, 1, 2) - 1;
  mDivNum = static_cast<unsigned>(p.mFlagDivNum);
  mBackup = p.mFlagBackup;
  mUndoMax = std::clamp(p.mUndoMax, 1, 10);
  mAnimVertexMove = p.mAnimToolLevel == 2 ? 1 : 0;
  mAutoSave = p.mAutoSaveFlag;
  mAutoSaveMin = p.mAutoSaveMin;
}

void COperationPage::DoDataExchange(CDataExchange& dx) {
  dx.Radio(1061, mPopup);
  dx.UInt(1063, mDivNum, 3, 360);
  dx.Check(1014, mBackup);
  // The list holds 1 to 10, so index 8 stands for 9 undo steps. With nothing selected the index is
  // negative and mUndoMax keeps its value.
  int undoIndex = mUndoMax - 1;
  dx.Selection(1189, undoIndex);
  if (dx.IsSaving() && undoIndex >= 0) mUndoMax = undoIndex + 1;
  dx.Check(1439, mAnimVertexMove);
  dx.Check(1015, mAutoSave);
  dx.Int(1017, mAutoSaveMin, 0, 180);
}

bool COperationPage::OnSetActive() {
  mPrefs->SetPrefTag(2);
  return CTablePage::OnSetActive();
}

void COperationPage::OnInitDialog() {
  if (auto* list = Item<wxComboBox>(1189)) {
    // The entries must exist before a selection can be set by index, so they are added ahead of
    // the base call.
    for (int i = 1; i <= 10; ++i) list->Append(std::to_string(i));
    list->Bind(wxEVT_COMBOBOX, [this, list](wxCommandEvent&) {
      if (list->GetSelection() >= 0) mUndoMax = list->GetSelection() + 1;
    });
  }
  CTablePage::OnInitDialog();
  FindItem(1008)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
  FindItem(1009)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnShortcuts(); });
}

void COperationPage::OnDefault() {
  mPrefs->ResetOperationGroup();
  // Only the menu style is read back from the reset group; the other members are set to fixed
  // values here, and StoreInto writes them over the working copy on OK.
  mPopup = std::clamp(mPrefs->mFlagPopup, 1, 2) - 1;
  mDivNum = 12;
  mBackup = 0;
  mAnimVertexMove = 0;
  mAutoSave = 0;
  mAutoSaveMin = 15;
  mUndoMax = 9;
  UpdateData(false);
}

// Edits the working copy directly; the letters have no members here and StoreInto does not touch
// them.
void COperationPage::OnShortcuts() { CvEditShortcutLetters(this, *mPrefs); }

void COperationPage::StoreInto(CvPrefs& p) const {
  p.mFlagPopup = mPopup + 1;
  p.mFlagDivNum = static_cast<int>(mDivNum);
  p.mFlagBackup = mBackup;
  p.mUndoMax = mUndoMax;
  // Only levels 1 and 2 are written: any level other than 2 shows as unchecked and is stored as 1
  // if left so.
  p.mAnimToolLevel = mAnimVertexMove != 0 ? 2 : 1;
  p.mAutoSaveFlag = mAutoSave;
  p.mAutoSaveMin = mAutoSaveMin;
}

// ---------------------------------------------------------------------------
// New-document page

CNewDocPage::CNewDocPage(CvPrefs* prefs) : CTablePage(kNewDocTable), mPrefs(prefs) { Load(); }

void CNewDocPage::Load() {
  const CvPrefs& p = *mPrefs;
  mNewMode = std::clamp(p.mNewMode, 0, 3);
  // Negative sizes become 0 before the cast, which would turn -1 into 4294967295.
  mWidth = static_cast<unsigned>(std::max(p.mWindowWidth, 0));
  mHeight = static_cast<unsigned>(std::max(p.mWindowHeight, 0));
  mBodyWidth = static_cast<unsigned>(std::max(p.mBodyWindowWidth, 0));
  mBodyHeight = static_cast<unsigned>(std::max(p.mBodyWindowHeight, 0));
  mEven = p.mWindowEven;
  mScale = std::clamp(p.mScale, 0, 7);
  mStartBk = p.mStartBk;
  mStartBkPict = p.mStartBkPict;
  mStartBkCol = p.mStartBkCol;
  // Saved proportional sizing starts from the stored sizes as its bases, as if the box had just
  // been checked.
  if (mEven != 0) {
    mBase[0] = mWidth;
    mBase[1] = mHeight;
    mBase[2] = mBodyWidth;
    mBase[3] = mBodyHeight;
  }
}

// Called for kDlgCustom entries; this page's table has just one, 1083, so the id is not tested.
wxWindow* CNewDocPage::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  // The main frame's background button: a press opens the background
  // grid, whose colour or picture becomes the frame's start background
  // while this page is its target.
  return new CNewDocBgButton(host, item.id, rect.GetPosition(), rect.GetSize());
}

CNewDocPage::~CNewDocPage() {
  // The frame was given a pointer to this page, so it must let go of it before the page is gone.
  if (mRegistered && gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetNewDocTarget(nullptr, nullptr);
}

void CNewDocPage::ShowSwatch() {
  mSwatchColor[0] = mStartBkCol.red;
  mSwatchColor[1] = mStartBkCol.green;
  mSwatchColor[2] = mStartBkCol.blue;
  if (auto* swatch = Item<CNewDocBgButton>(1083)) {
    swatch->SetColorSource(mSwatchColor);
    swatch->Refresh();
  }
}

void CNewDocPage::DoDataExchange(CDataExchange& dx) {
  dx.Radio(1143, mNewMode);
  dx.UInt(1260, mWidth);
  dx.UInt(1261, mHeight);
  dx.UInt(1262, mBodyWidth);
  dx.UInt(1263, mBodyHeight);
  dx.Check(1300, mEven);
  dx.Selection(1189, mScale);
}

bool CNewDocPage::OnSetActive() {
  mPrefs->SetPrefTag(3);
  return CTablePage::OnSetActive();
}

void CNewDocPage::OnInitDialog() {
  if (auto* list = Item<wxComboBox>(1189)) {
    // Eight unit names for mScale 0-7. A string that fails to load still adds an empty entry, so
    // the later ones keep their index.
    for (int id = 62073; id <= 62080; ++id) {
      const char* text = CvLoadString(id);
      list->Append(wxString::FromUTF8(text != nullptr ? text : ""));
    }
    list->SetMinSize(wxSize(80, -1));
    list->SetSize(80, -1);
    list->Bind(wxEVT_COMBOBOX, [this, list](wxCommandEvent&) {
      if (list->GetSelection() >= 0) mScale = list->GetSelection();
    });
  }
  mWriting = true;
  CTablePage::OnInitDialog();
  mWriting = false;
  // The main frame edits the start background while the page exists.
  if (CMainFrame* frame = gAppState.mMainFrame) {
    frame->SetNewDocTarget(this, FindItem(1083));
    frame->SetNewDocBackground(mStartBk, mStartBkPict);
    mRegistered = true;
    if (mStartBk == 1 && frame->GetActiveView() != nullptr && gAppState.mBodyWizardActive == 0) {
      frame->LoadTextureThumb();
    }
  }
  ShowSwatch();
  FindItem(1300)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { OnProportional(); });
  for (int id : {1260, 1261, 1262, 1263}) {
    FindItem(id)->Bind(wxEVT_TEXT, [this, id](wxCommandEvent&) {
      if (!mWriting) OnSizeEdit(id);
    });
  }
  FindItem(1008)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

void CNewDocPage::OnProportional() {
  mEven = mEven != 0 ? 0 : 1;
  Check(1300, mEven != 0);
  if (mEven == 0) return;
  // On switching on, the sizes as typed become the bases; an edit that holds no number leaves the
  // last known size as its base.
  unsigned* sizes[] = {&mWidth, &mHeight, &mBodyWidth, &mBodyHeight};
  const int ids[] = {1260, 1261, 1262, 1263};
  for (int i = 0; i < 4; ++i) {
    TypedNumber(*this, ids[i], *sizes[i]);
    mBase[i] = *sizes[i];
  }
}

// With bases 400 and 300, typing 800 as the width gives 300 / 400 * 800 = 600 as the height.
// Working from fixed bases keeps rounding from piling up: each keystroke is measured against the
// same ratio, so 5 gives 3 and a following 50 gives 37.
void CNewDocPage::OnSizeEdit(int id) {
  if (mEven == 0) return;
  unsigned* sizes[] = {&mWidth, &mHeight, &mBodyWidth, &mBodyHeight};
  const int index = id - 1260;
  if (index < 0 || index > 3 || !TypedNumber(*this, id, *sizes[index])) return;
  // The other side of the same column, from the bases; a base of 0 gives
  // no proportion and leaves the other side alone.
  const int other = index ^ 1;
  const unsigned from = mBase[index], to = mBase[other];
  if (from == 0) return;
  *sizes[other] = static_cast<unsigned>(static_cast<double>(to) / from * *sizes[index]);
  // Setting the text raises the edit's own event; without the flag it would recompute the side
  // being typed.
  mWriting = true;
  SetItemText(1260 + other, std::to_string(*sizes[other]));
  mWriting = false;
}

void CNewDocPage::OnDefault() {
  mPrefs->ResetWindowGroup();
  Load();
  mStartBkCol = {255, 255, 255};
  mStartBk = 0;
  mStartBkPict.clear();
  // The frame must be reset too, because StoreInto takes the mode and path from it while the page
  // is registered.
  if (mRegistered && gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetNewDocBackground(0, "");
  ShowSwatch();
  mWriting = true;
  UpdateData(false);
  mWriting = false;
}

void CNewDocPage::StoreInto(CvPrefs& p) const {
  // The exchange names no upper limit for the sizes, so 40000 is cut to 32767 here.
  p.mWindowWidth = static_cast<int>(std::min(mWidth, 32767u));
  p.mWindowHeight = static_cast<int>(std::min(mHeight, 32767u));
  p.mBodyWindowWidth = static_cast<int>(std::min(mBodyWidth, 32767u));
  p.mBodyWindowHeight = static_cast<int>(std::min(mBodyHeight, 32767u));
  p.mNewMode = mNewMode;
  p.mScale = mScale;
  p.mWindowEven = mEven;
  // These stand when the page never registered with the frame; otherwise the frame's choices below
  // replace them.
  p.mStartBk = mStartBk;
  p.mStartBkPict = mStartBkPict;
  p.mStartBkCol = mStartBkCol;
  // What the background grid chose while the page was open.
  if (const CMainFrame* frame = gAppState.mMainFrame; mRegistered && frame != nullptr) {
    p.mStartBk = frame->GetNewDocBgMode();
    p.mStartBkPict = frame->GetNewDocBgPath();
    const wxColour c = frame->GetBackgroundColor();
    p.mStartBkCol = {c.Red(), c.Green(), c.Blue()};
  }
}

// ---------------------------------------------------------------------------
// The sheet

namespace {

std::string SheetCaption() {
  const char* text = CvLoadString(33943);
  return text != nullptr ? text : "";
}

}  // namespace

CPrefsSheet::CPrefsSheet(wxWindow* parent, CvPrefs* copy)
    : CTableSheet(parent, SheetCaption().c_str(), false),
      mGeneral(new CGeneralPage(copy)),
      mOperation(new COperationPage(copy)),
      mNewDoc(new CNewDocPage(copy)) {
  AddPage(mGeneral);
  AddPage(mOperation);
  AddPage(mNewDoc);
  // Tags count from 1 in page order; 2 and 3 pick the later pages and every other value opens the
  // general page.
  const int tag = copy->GetPrefTag();
  SetActivePage(tag == 2 ? 1 : tag == 3 ? 2 : 0);
}

int CvRunPreferencesSheet(CvPrefs& copy, wxWindow* parent) {
  // Without live preferences the sheet still runs, but nothing is stored.
  CvPrefs* live = gGlobals.mPrefs;
  CPrefsSheet sheet(parent != nullptr ? parent : CvDialogParent(), &copy);
  CvNotifyBridgeDialog(&sheet);
  const int result = sheet.DoModal();
  // The page last shown is remembered whatever the ending.
  if (live != nullptr) live->mPrefTag = copy.mPrefTag;
  if (result != kIdOk || live == nullptr) return result;
  CMainFrame* frame = gAppState.mMainFrame;
  // Taken before the first assignment, because the later steps compare old and new values to
  // decide whether to act.
  const CvPrefsData before = *live;

  // 1, 2. The general page first; it decides whether status help shows.
  sheet.General()->StoreInto(copy);
  copy.Validate();
  // Only the CvPrefsData part is assigned, and only after Validate has run on the copy.
  static_cast<CvPrefsData&>(*live) = copy;
  if (frame != nullptr) {
    if (live->mDispHelpMess != 0) {
      frame->ShowToolHelp();
    } else {
      frame->SetStatusText(wxString());
    }
  }
  // 3, 4. The operation and new-document pages with the start background.
  sheet.Operation()->StoreInto(copy);
  sheet.NewDoc()->StoreInto(copy);
  copy.Validate();
  static_cast<CvPrefsData&>(*live) = copy;
  // 5. The camera-angle window shows or hides its direction help at once.
  if (live->mShowRotateHelp != before.mShowRotateHelp) {
    if (auto* angle = dynamic_cast<wxWindow*>(gAppState.mAngleWindow)) {
      angle->Refresh(true);
      angle->Update();
    }
  }
  // 6. The segment list shows the (possibly new) count.
  if (frame != nullptr && frame->GetSegmentCombo() != nullptr) frame->GetSegmentCombo()->SelectCurrent();
  // 7. Right-button turning takes the context menu away: said once.
  if (before.mRBViewRot == 0 && live->mRBViewRot != 0) CvDialog::StringBox(215, kCvIconInfo);
  return kIdOk;
}
