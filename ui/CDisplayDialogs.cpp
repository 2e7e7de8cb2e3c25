/*
 * Runs the three-page display settings sheet and the separate manga display dialog.
 * CViewDialog::Bind copies the global preferences and the view's settings into working copies, and
 * the pages load their members from these. On OK or Apply, ApplySettings lets the pages that were
 * set up store back, validates the copy, publishes it to the global preferences and hands the
 * record to the view. CDisplaySheetTarget stands between the sheet and the view, so the same pages
 * serve a main view or another target. The CvRun functions own the working copy, call Bind before
 * DoModal, and put the background picture back when the sheet is cancelled.
 */
#include "ui/CDisplayDialogs.h"

#include <wx/app.h>
#include <wx/checkbox.h>
#include <wx/slider.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvStrings.h"
#include "ui/CBgButton.h"
#include "ui/CColorButton.h"
#include "ui/CHardwareDialog.h"
#include "ui/CvDialogBridgeUi.h"
#include "ui/CvToolWindow.h"

namespace {

// ---- Page 230: display ------------------------------------------------------

const CDlgItem kDisplayItems[] = {
    {9001, kDlgGroupBox, "顯示", 7, 4, 120, 112, 0},
    {1066, kDlgRadio, "線框", 14, 16, 108, 11, kDsGroup},
    {1007, kDlgRadio, "單色面與線框", 14, 29, 108, 11, 0},
    {1009, kDlgRadio, "稜角面與線框", 14, 42, 108, 11, 0},
    {1010, kDlgRadio, "平滑面與線框", 14, 55, 108, 11, 0},
    {1011, kDlgRadio, "平滑面", 14, 68, 108, 11, 0},
    {1012, kDlgRadio, "稜角面", 14, 81, 108, 11, 0},
    {1134, kDlgRadio, "漫畫風格", 14, 94, 108, 11, 0},
    {9002, kDlgGroupBox, "柵格", 134, 4, 60, 24, 0},
    {1014, kDlgCheck, "顯示", 140, 14, 50, 11, 0},
    {9003, kDlgGroupBox, "曲面", 200, 4, 62, 24, 0},
    {1136, kDlgCheck, "顯示", 206, 14, 50, 11, 0},
    {9004, kDlgGroupBox, "等高線", 134, 32, 128, 58, 0},
    {1133, kDlgCheck, "顯示", 140, 42, 50, 11, 0},
    {1006, kDlgRadio, "平行與基準面", 140, 55, 116, 11, kDsGroup},
    {1013, kDlgRadio, "平行與光源1", 140, 66, 116, 11, 0},
    {1138, kDlgStatic, "間隔", 140, 78, 24, 10, 0},
    {1135, kDlgEdit, nullptr, 166, 76, 30, 12, kDsNumber},
    {1140, kDlgStatic, "(1-16)", 200, 78, 40, 10, 0},
    {9005, kDlgGroupBox, "面", 134, 94, 128, 22, 0},
    {1149, kDlgRadio, "雙面顯示", 140, 103, 56, 11, kDsGroup},
    {1150, kDlgRadio, "僅顯示表面", 198, 103, 62, 11, 0},
    {9006, kDlgGroupBox, "紋理", 7, 120, 120, 22, 0},
    {1171, kDlgRadio, "無顯示", 12, 129, 36, 11, kDsGroup},
    {1172, kDlgRadio, "普通", 50, 129, 34, 11, 0},
    {1173, kDlgRadio, "精細", 86, 129, 34, 11, 0},
    {9007, kDlgGroupBox, "抗鋸齒", 134, 120, 128, 22, 0},
    {1261, kDlgRadio, "無", 140, 129, 30, 11, kDsGroup},
    {1262, kDlgRadio, "一般", 174, 129, 36, 11, 0},
    {1263, kDlgRadio, "精細", 214, 129, 36, 11, 0},
    {1381, kDlgCheck, "細線顯示", 10, 150, 100, 11, 0},
    {9008, kDlgGroupBox, "背景", 134, 146, 128, 26, 0},
    {9009, kDlgStatic, "色", 140, 158, 14, 10, 0},
    {1083, kDlgCustom, nullptr, 156, 155, 40, 14, 0},
    {1008, kDlgButton, "默認", 206, 190, 56, 14, 0},
};
// The ids of the seven display radios are scattered, so what counts is a radio's position in the
// group that starts at 1066. Reordering these entries means changing both mapping tables below.
const CDlgTemplate kDisplayTable{230, nullptr, 270, 212, kDisplayItems, static_cast<int>(std::size(kDisplayItems))};

// Display radio to mode and back.
constexpr int kModeOfRadio[7] = {0, 1, 4, 2, 3, 5, 6};
// The exact inverse of kModeOfRadio, and the two must stay so. The third radio, index 2, stores
// mode 4, and mode 4 loads index 2 again.
constexpr int kRadioOfMode[7] = {0, 1, 3, 4, 2, 5, 6};
// The check 1133 is not listed, because it must stay usable to turn the contours on again.
constexpr int kContourControls[] = {1006, 1013, 1135, 1138, 1139, 1140};

// ---- Page 231: display environment ------------------------------------------

const CDlgItem kEnvironmentItems[] = {
    {1274, kDlgGroupBox, "線類別色", 7, 4, 256, 80, 0},
    {1262, kDlgStatic, "多邊形線", 12, 16, 48, 10, 0},
    {1016, kDlgCustom, nullptr, 62, 14, 20, 10, 0},
    {1263, kDlgStatic, "銳角線", 90, 16, 48, 10, 0},
    {1017, kDlgCustom, nullptr, 140, 14, 20, 10, 0},
    {1264, kDlgStatic, "群組線", 170, 16, 48, 10, 0},
    {1018, kDlgCustom, nullptr, 220, 14, 20, 10, 0},
    {1265, kDlgStatic, "對稱線", 12, 30, 48, 10, 0},
    {1019, kDlgCustom, nullptr, 62, 28, 20, 10, 0},
    {1266, kDlgStatic, "選擇", 90, 30, 48, 10, 0},
    {1020, kDlgCustom, nullptr, 140, 28, 20, 10, 0},
    {1267, kDlgStatic, "頂點", 170, 30, 48, 10, 0},
    {1021, kDlgCustom, nullptr, 220, 28, 20, 10, 0},
    {1268, kDlgStatic, "漫畫線", 12, 44, 48, 10, 0},
    {1022, kDlgCustom, nullptr, 62, 42, 20, 10, 0},
    {1269, kDlgStatic, "人體1", 90, 44, 48, 10, 0},
    {1023, kDlgCustom, nullptr, 140, 42, 20, 10, 0},
    {1270, kDlgStatic, "骨骼", 170, 44, 48, 10, 0},
    {1024, kDlgCustom, nullptr, 220, 42, 20, 10, 0},
    {1271, kDlgStatic, "人體2", 12, 58, 48, 10, 0},
    {1025, kDlgCustom, nullptr, 62, 56, 20, 10, 0},
    {1272, kDlgStatic, "人體3", 90, 58, 48, 10, 0},
    {1026, kDlgCustom, nullptr, 140, 56, 20, 10, 0},
    {1273, kDlgStatic, "骨骼圓柱", 170, 58, 48, 10, 0},
    {1027, kDlgCustom, nullptr, 220, 56, 20, 10, 0},
    {1067, kDlgRadio, "在加工/線條色中指定的顏色", 12, 88, 120, 11, kDsGroup},
    {1070, kDlgRadio, "銳角率和骨骼的影響範圍", 12, 100, 120, 11, 0},
    {1071, kDlgRadio, "類別顏色", 12, 112, 120, 11, 0},
    {1069, kDlgCheck, "在所有視圖中進行繪圖", 140, 88, 122, 11, 0},
    {1014, kDlgCheck, "在性能好的計算機上加快繪圖", 140, 100, 122, 11, 0},
    {9001, kDlgGroupBox, "曲面細分數", 7, 126, 124, 22, 0},
    {1006, kDlgRadio, "2", 14, 135, 30, 11, kDsGroup},
    {1007, kDlgRadio, "4", 50, 135, 30, 11, 0},
    {1009, kDlgRadio, "8", 86, 135, 30, 11, 0},
    {9002, kDlgGroupBox, "頂點", 138, 116, 124, 46, 0},
    {1137, kDlgRadio, "無顯示", 144, 125, 110, 11, kDsGroup},
    {1138, kDlgRadio, "僅顯示折線部分", 144, 137, 110, 11, 0},
    {1139, kDlgRadio, "全部顯示", 144, 149, 110, 11, 0},
    {1015, kDlgCheck, "使用硬件高速繪圖", 10, 154, 120, 11, 0},
    {1275, kDlgCheck, "顯示座標軸(XYZ)", 10, 168, 120, 11, 0},
    {1127, kDlgButton, "迴避由硬件加速引發的問題...", 10, 190, 140, 14, 0},
    {1008, kDlgButton, "默認", 206, 190, 56, 14, 0},
};
// Ids are unique only within a page. 1014 is the fast drawing check here, the grid check on the
// display page and the wireframe drag check on the other page, so look controls up through the
// page that owns them.
const CDlgTemplate kEnvironmentTable{231, nullptr, 270, 212, kEnvironmentItems,
                                     static_cast<int>(std::size(kEnvironmentItems))};

constexpr int kCategoryControls[] = {1274, 1262, 1263, 1264, 1265, 1266, 1267, 1268, 1269, 1270, 1271, 1272, 1273,
                                     1016, 1017, 1018, 1019, 1020, 1022, 1023, 1024, 1025, 1026, 1027};

// The preference of each colour button 1016..1027.
CvPrefsColor* ColorOf(CvPrefs& p, int index) {
  // The order is that of the button ids: index 3 is button 1019 and mColSymm. The pointer leads
  // into p itself, so Store can write through it. The index is not checked and must be 0 to 11.
  CvPrefsColor* colors[12] = {&p.mColPoly,  &p.mColSharp, &p.mColGroup, &p.mColSymm,  &p.mColSelect, &p.mColVert,
                              &p.mColManga, &p.mColBody1, &p.mColBone,  &p.mColBody2, &p.mColBody3,  &p.mColBoneCyl};
  return colors[index];
}

// mShowAttrCol to the colouring radio and back.
constexpr int kRadioOfColoring[3] = {0, 2, 1};
// Swapping 1 and 2 undoes itself, which is why both tables hold the same numbers. A stored 1
// selects radio index 2, the category colours, and index 2 stores 1.
constexpr int kColoringOfRadio[3] = {0, 2, 1};

// ---- Page 232: other ----------------------------------------------------------

const CDlgItem kOtherItems[] = {
    {9001, kDlgStatic, "最小縮小率：", 10, 12, 60, 10, 0},
    {1017, kDlgEdit, nullptr, 72, 10, 36, 12, kDsNumber},
    {1014, kDlgCheck, "在角度控制窗口中進行托曳操作時以線框模式顯示", 10, 32, 250, 11, 0},
    {1367, kDlgStatic, "線框", 20, 50, 24, 10, 0},
    {1003, kDlgSlider, nullptr, 46, 46, 180, 16, 0},
    {1368, kDlgStatic, "著色", 230, 50, 24, 10, 0},
    {9002, kDlgGroupBox, "繪圖速度", 7, 72, 256, 32, 0},
    {1276, kDlgButton, "測試開始", 14, 84, 60, 14, 0},
    {9003, kDlgStatic, "在1秒內", 84, 87, 40, 10, 0},
    {1277, kDlgStatic, "0", 126, 87, 60, 10, 0},
    {1008, kDlgButton, "默認", 206, 190, 56, 14, 0},
};
const CDlgTemplate kOtherTable{232, nullptr, 270, 212, kOtherItems, static_cast<int>(std::size(kOtherItems))};

// ---- Dialog 520: manga display --------------------------------------------------

const CDlgItem kCelItems[] = {
    {9001, kDlgGroupBox, "面", 7, 4, 100, 92, 0},
    {1393, kDlgRadio, "無", 14, 15, 88, 11, kDsGroup},
    {1394, kDlgRadio, "平滑面", 14, 28, 88, 11, 0},
    {1395, kDlgRadio, "漫畫風格(3級色階)", 14, 41, 88, 11, 0},
    {1396, kDlgRadio, "漫畫風格(2級色階)", 14, 54, 88, 11, 0},
    {1397, kDlgRadio, "塗抹", 14, 67, 88, 11, 0},
    {1407, kDlgRadio, "單色面", 14, 80, 88, 11, 0},
    {9002, kDlgGroupBox, "線", 112, 4, 100, 104, 0},
    {1398, kDlgRadio, "無", 118, 15, 88, 11, kDsGroup},
    {1399, kDlgRadio, "等寬", 118, 28, 88, 11, 0},
    {1400, kDlgRadio, "手繪風格１", 118, 41, 88, 11, 0},
    {1401, kDlgRadio, "手繪風格２", 118, 54, 88, 11, 0},
    {1404, kDlgRadio, "手繪風格３", 118, 67, 88, 11, 0},
    {1405, kDlgRadio, "手繪風格４", 118, 80, 88, 11, 0},
    {1406, kDlgRadio, "網格線", 118, 93, 88, 11, 0},
    {1402, kDlgCheck, "Ｖ４互換面顯示", 10, 100, 96, 11, 0},
    {1, kDlgDefButton, "OK", 220, 8, 50, 14, 0},
    {2, kDlgButton, "取消", 220, 26, 50, 14, 0},
    {1392, kDlgButton, "應用", 220, 44, 50, 14, 0},
};
// The position in each group is the stored style: six face radios give 0 to 5 and seven line
// radios give 0 to 6, the ranges OnInitDialog clamps to.
const CDlgTemplate kCelTable{520, "漫畫風格顯示設置", 278, 114, kCelItems, static_cast<int>(std::size(kCelItems))};
// Listed one by one because the ids are not consecutive: the sixth face radio is 1407.
constexpr int kFaceRadios[] = {1393, 1394, 1395, 1396, 1397, 1407};

wxColour Colour(const CvPrefsColor& c) { return wxColour(c.red, c.green, c.blue); }

// A missing string becomes an empty one, since a std::string must not be built from a null
// pointer. Callers that take c_str() from the result may use it only within the same full
// expression, as the sheet constructors do.
std::string Caption(int id) {
  const char* text = CvLoadString(id);
  return text != nullptr ? text : "";
}

// A deep copy of a picture, or null.
std::unique_ptr<CvImage> CopyPicture(const CvImage* picture) {
  // An image without pixels counts as no picture at all.
  if (picture == nullptr || !picture->HasPixels()) return nullptr;
  auto copy = std::make_unique<CvImage>();
  copy->mPixels = CvImageAllocPixels(picture->mWidth, picture->mHeight);
  // A failed allocation also gives null, so callers cannot tell it from having no picture.
  if (copy->mPixels == nullptr) return nullptr;
  copy->mWidth = picture->mWidth;
  copy->mHeight = picture->mHeight;
  // The block is copied whole, so the buffer allocated for this width and height must hold
  // ByteCount() bytes of the source.
  std::memcpy(copy->mPixels, picture->mPixels, picture->ByteCount());
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------
// Display page

CDisplayPage::CDisplayPage(CDisplaySheetTarget* view, CvPrefs* copy, CvDisplaySettings* record, int* background)
    : CTablePage(kDisplayTable), mView(view), mPrefs(copy), mRecord(record), mBackground(background) {
  // Filling the members here lets the first exchange show the record's values. The controls may
  // not exist yet, which Load allows for.
  Load();
}

// Brings the record into the form the controls need. The display mode becomes a radio index, so
// mode 4 gives 2; flags become 0 or 1, and the other choices are clamped to the size of their
// radio group. The constructor and OnDefault both come through here.
void CDisplayPage::Load() {
  const CvDisplaySettings& r = *mRecord;
  mDisplay = kRadioOfMode[std::clamp(r.mDisplayMode, 0, 6)];
  mGrid = r.mGridShown != 0 ? 1 : 0;
  mContours = r.mContourShown != 0 ? 1 : 0;
  mDirection = std::clamp(r.mContourDirection, 0, 1);
  mInterval = r.mContourInterval;
  mSurfaces = r.mSurfaceShown != 0 ? 1 : 0;
  mFaces = r.mFrontFacesOnly != 0 ? 1 : 0;
  mTexture = std::clamp(r.mTextureMode, 0, 2);
  mSmoothing = std::clamp(r.mRenderScale, 0, 2);
  // mSpare carries the thin line flag: CvReadViewDisplay fills it from GetThinLines and
  // CvApplyViewDisplay passes it to SetThinLines.
  mThinLines = r.mSpare != 0 ? 1 : 0;
  EnableContours();
  // The button edits the main frame's background colour, starting from
  // the view's.
  if (auto* button = Item<CDisplayBgButton>(1083)) {
    button->SetColorSource(mBackground);
  } else if (gAppState.mMainFrame != nullptr) {
    gAppState.mMainFrame->SetBackgroundColor(wxColour(static_cast<unsigned char>(mBackground[0]),
                                                     static_cast<unsigned char>(mBackground[1]),
                                                     static_cast<unsigned char>(mBackground[2])));
  }
}

wxWindow* CDisplayPage::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  // The background button: a press opens the main frame's background
  // grid, whose colour or picture comes back here while the sheet is open.
  auto* button = new CDisplayBgButton(host, item.id, rect.GetPosition(), rect.GetSize());
  // 1083 is the only custom item in this page's table, so the id needs no check. mBackground
  // points at the sheet's three colour values, which must outlive the page.
  button->SetColorSource(mBackground);
  return button;
}

void CDisplayPage::DoDataExchange(CDataExchange& dx) {
  dx.Radio(1066, mDisplay);
  dx.Check(1014, mGrid);
  dx.Check(1133, mContours);
  dx.Radio(1006, mDirection);
  // The limits match the "(1-16)" caption beside the edit.
  dx.Int(1135, mInterval, 1, 16);
  dx.Check(1136, mSurfaces);
  dx.Radio(1149, mFaces);
  dx.Radio(1171, mTexture);
  dx.Radio(1261, mSmoothing);
  dx.Check(1381, mThinLines);
}

bool CDisplayPage::OnSetActive() {
  // The tag is the page index plus one. It goes into the working copy, and the next run opens the
  // sheet at tag minus one.
  mPrefs->SetViewTag(1);
  return CTablePage::OnSetActive();
}

CDisplayPage::~CDisplayPage() {
  // Only OnInitDialog registers the page with the frame, so only a page that was set up takes
  // itself off again. Otherwise the frame would keep pointers to a deleted page and button.
  if (gAppState.mMainFrame != nullptr && IsSetUp()) gAppState.mMainFrame->SetViewSheetTarget(nullptr, nullptr);
}

void CDisplayPage::OnInitDialog() {
  CTablePage::OnInitDialog();
  // The page and its button are the background target while the sheet is
  // open; thumbnails of pictures chosen meanwhile take the button's size.
  if (auto* button = Item<CDisplayBgButton>(1083)) {
    if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetViewSheetTarget(this, button);
    const wxSize size = button->GetSize();
    CMorvexView::sBgSwatchWidth = size.x;
    CMorvexView::sBgSwatchHeight = size.y;
  }
  EnableContours();
  auto modified = [this](wxCommandEvent&) { SetModified(); };
  for (int id : RadioGroup(1066)) FindItem(id)->Bind(wxEVT_RADIOBUTTON, modified);
  for (int id : RadioGroup(1006)) FindItem(id)->Bind(wxEVT_RADIOBUTTON, modified);
  for (int id : {1014, 1136, 1381}) FindItem(id)->Bind(wxEVT_CHECKBOX, modified);
  FindItem(1133)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    // EnableContours looks at the member and not at the check box, so the member has to be updated
    // first.
    mContours = IsChecked(1133) ? 1 : 0;
    SetModified();
    EnableContours();
  });
  // wxEVT_SHOW comes on showing and on hiding, so the page counts as modified without any edit.
  // Skip lets the normal handling of the event go on.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    SetModified();
    EnableContours();
  });
  FindItem(1008)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

void CDisplayPage::EnableContours() {
  // Load also runs from the constructor, before there are controls to enable.
  if (!IsSetUp()) return;
  for (int id : kContourControls) EnableItem(id, mContours != 0);
}

// The defaults go into the record first, then through Load into the members and through UpdateData
// into the controls; in another order the controls would show old values. Clearing the picture
// acts on the view at once, before OK, and the run functions restore their kept copy on Cancel.
void CDisplayPage::OnDefault() {
  SetModified();
  CMorvexView::GetDefaultDisplaySettings(mRecord, mBackground);
  if (mView != nullptr) mView->ClearBackgroundPicture();
  mPrefs->mShowFB = 0;
  Load();
  UpdateData(false);
  EnableContours();
  // The button takes no part in DoDataExchange, so UpdateData does not refresh it.
  if (wxWindow* button = FindItem(1083)) button->Refresh();
}

// Apart from mContours, the members change only in Load and in an exchange, so the controls must
// have been read into them before this runs. The interval is taken straight from the edit's text.
void CDisplayPage::Store() {
  CvDisplaySettings& r = *mRecord;
  // The clamp keeps the index inside the table: -1, no radio chosen, becomes 0. Index 3 stores
  // mode 2.
  r.mDisplayMode = kModeOfRadio[std::clamp(mDisplay, 0, 6)];
  r.mGridShown = mGrid;
  r.mContourShown = mContours;
  r.mContourDirection = mDirection;
  r.mContourInterval = std::atoi(GetItemText(1135).c_str());
  r.mSurfaceShown = mSurfaces;
  r.mFrontFacesOnly = mFaces;
  r.mTextureMode = mTexture;
  r.mRenderScale = mSmoothing;
  r.mSpare = mThinLines != 0 ? 1 : 0;
  // The button holds the colour being edited; this writes it back to the sheet's array, from which
  // ApplySettings passes it to the view.
  if (auto* button = Item<CDisplayBgButton>(1083)) button->GetBackgroundColor(mBackground);
}

// ---------------------------------------------------------------------------
// Environment page

CEnvironmentPage::CEnvironmentPage(CvPrefs* copy) : CTablePage(kEnvironmentTable), mPrefs(copy) { Load(); }

// Runs from the constructor, from OnInitDialog and from OnDefault. Without buttons it fills only
// the members, and EnableCategoryColors returns early as long as the page is not set up.
void CEnvironmentPage::Load() {
  CvPrefs& p = *mPrefs;
  for (int i = 0; i < 12; ++i) {
    mColors[i] = *ColorOf(p, i);
    if (auto* button = Item<CColorButton>(1016 + i)) button->SetColor(Colour(mColors[i]));
  }
  mColoring = kRadioOfColoring[std::clamp(p.mShowAttrCol, 0, 2)];
  mAllViews = p.mShowAllDrag != 0 ? 1 : 0;
  mFastDrawing = p.mShowSpeedDrag != 0 ? 1 : 0;
  // The preference counts 1 to 3 and the radios 0 to 2: a stored 3 selects index 2, labelled 8.
  // Store adds the one back.
  mLevel = std::clamp(p.mSurfDivNum, 1, 3) - 1;
  mVertices = std::clamp(p.mShowVert, 1, 3) - 1;
  mHardware = p.mUseHardView != 0 ? 1 : 0;
  mAxes = p.mDrawAxis != 0 ? 1 : 0;
  // These two switches live in gAppState and not in the preferences. When OnDefault calls Load,
  // choices made in OnHardware but not yet stored are replaced by the values from gAppState.
  mTextureFlag = gAppState.mCardSwitches.mTexture != 0 ? 1 : 0;
  mParallelFlag = gAppState.mCardSwitches.mParallel != 0 ? 1 : 0;
  EnableCategoryColors();
}

wxWindow* CEnvironmentPage::CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) {
  auto* button = new CColorButton(host, item.id, rect.GetPosition(), rect.GetSize());
  // Buttons 1016 to 1027 give 0 to 11, the index that ColorOf and mColors use. New custom items in
  // this page's table would need ids within that range.
  const int index = item.id - 1016;
  button->Bind(wxEVT_BUTTON, [this, button, index](wxCommandEvent&) {
    const wxColour c = button->GetColor();
    // The colours are not part of DoDataExchange, so this handler is what carries a newly chosen
    // colour into mColors.
    mColors[index] = {c.Red(), c.Green(), c.Blue()};
  });
  return button;
}

void CEnvironmentPage::DoDataExchange(CDataExchange& dx) {
  dx.Radio(1067, mColoring);
  dx.Check(1069, mAllViews);
  dx.Check(1014, mFastDrawing);
  dx.Radio(1006, mLevel);
  dx.Radio(1137, mVertices);
  dx.Check(1015, mHardware);
  dx.Check(1275, mAxes);
}

bool CEnvironmentPage::OnSetActive() {
  mPrefs->SetViewTag(2);
  return CTablePage::OnSetActive();
}

void CEnvironmentPage::OnInitDialog() {
  // Reads the copy again, as it may have changed since the constructor ran. CreateCustomControl
  // gives the buttons no colour; Load does that for those that exist by now.
  Load();
  CTablePage::OnInitDialog();
  for (int id : RadioGroup(1067)) {
    FindItem(id)->Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) {
      mColoring = GetRadioIndex(1067);
      EnableCategoryColors();
    });
  }
  for (int first : {1006, 1137}) {
    for (int id : RadioGroup(first)) {
      // One handler serves both groups. first is captured by value and decides whether the level
      // or the vertex choice is updated.
      FindItem(id)->Bind(wxEVT_RADIOBUTTON, [this, first](wxCommandEvent&) {
        (first == 1006 ? mLevel : mVertices) = GetRadioIndex(first);
        SetModified();
      });
    }
  }
  // These members follow their check boxes at once, so OnHardware sees the current state of 1015
  // without an exchange.
  FindItem(1069)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { mAllViews = IsChecked(1069) ? 1 : 0; });
  FindItem(1014)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { mFastDrawing = IsChecked(1014) ? 1 : 0; });
  FindItem(1015)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { mHardware = IsChecked(1015) ? 1 : 0; });
  FindItem(1275)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { mAxes = IsChecked(1275) ? 1 : 0; });
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    SetModified();
  });
  FindItem(1127)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnHardware(); });
  FindItem(1008)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

void CEnvironmentPage::EnableCategoryColors() {
  if (!IsSetUp()) return;
  // 2 is the radio index of 1071, the category colours, and not the stored preference, which is 1
  // for that choice.
  for (int id : kCategoryControls) EnableItem(id, mColoring == 2);
}

// The dialog's clear-trails option is the opposite of mHardware, so it is inverted on the way in
// and on the way out. Cancel returns before a member changes. The texture and parallel choices
// stay in the page until Store writes them.
void CEnvironmentPage::OnHardware() {
  CHwAccelDialog dialog(this);
  dialog.mShowTextures = mTextureFlag;
  dialog.mExactParallel = mParallelFlag;
  dialog.mClearDragTrails = mHardware != 0 ? 0 : 1;
  // Must come before DoModal, which does not return until the dialog has closed.
  CvNotifyBridgeDialog(&dialog);
  if (dialog.DoModal() != kIdOk) return;
  mTextureFlag = dialog.mShowTextures;
  mParallelFlag = dialog.mExactParallel;
  mHardware = dialog.mClearDragTrails != 0 ? 0 : 1;
  // mHardware changed without a click on 1015, so the check box is brought into line; a later
  // exchange would otherwise read the old state back.
  Check(1015, mHardware != 0);
}

void CEnvironmentPage::OnDefault() {
  // Resets the working copy only, so the global preferences keep their values until ApplySettings
  // publishes the copy.
  mPrefs->ResetDisplayGroup();
  Load();
  UpdateData(false);
}

void CEnvironmentPage::Store() {
  CvPrefs& p = *mPrefs;
  for (int i = 0; i < 12; ++i) *ColorOf(p, i) = mColors[i];
  p.mShowAttrCol = kColoringOfRadio[std::clamp(mColoring, 0, 2)];
  p.mShowSpeedDrag = mFastDrawing;
  p.mShowAllDrag = mAllViews;
  p.mUseHardView = mHardware;
  p.mDrawAxis = mAxes;
  p.mSurfDivNum = mLevel + 1;
  p.mShowVert = mVertices + 1;
  // Goes straight to the application state, bypassing the copy and the Validate call in
  // ApplySettings.
  gAppState.mCardSwitches.mTexture = mTextureFlag != 0 ? 1 : 0;
  gAppState.mCardSwitches.mParallel = mParallelFlag != 0 ? 1 : 0;
  SetModified();
}

// ---------------------------------------------------------------------------
// Other page

COtherPage::COtherPage(CDisplaySheetTarget* view, CvPrefs* copy) : CTablePage(kOtherTable), mView(view), mPrefs(copy) {
  mMinimum = mPrefs->GetDistMin();
  mDragWire = mPrefs->mVoidWire != 0 ? 1 : 0;
}

void COtherPage::DoDataExchange(CDataExchange& dx) {
  dx.Int(1017, mMinimum, 1, 200);
  dx.Check(1014, mDragWire);
}

bool COtherPage::OnSetActive() {
  mPrefs->SetViewTag(3);
  return CTablePage::OnSetActive();
}

void COtherPage::OnInitDialog() {
  CTablePage::OnInitDialog();
  if (auto* slider = Item<wxSlider>(1003)) {
    slider->SetRange(0, 360);
    // The slider is not in DoDataExchange: it is set here and in OnDefault, and read back only in
    // Store.
    slider->SetValue(std::clamp(mPrefs->mViewDragWire, 0, 360));
  }
  if (auto* edit = Item<wxTextCtrl>(1017)) {
    edit->SetMaxLength(7);
    edit->Bind(wxEVT_TEXT, [this, edit](wxCommandEvent&) {
      // Keeps mMinimum in step with the typing, so Store needs no exchange. Text that does not
      // start with a number gives 0.
      mMinimum = std::atoi(edit->GetValue().Left(7).utf8_str().data());
    });
  }
  EnableSlider();
  FindItem(1014)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) {
    // Flips the member without reading the check box, so the two must agree beforehand. That is
    // why OnDefault finishes with UpdateData(false).
    mDragWire = mDragWire != 0 ? 0 : 1;
    EnableSlider();
  });
  FindItem(1276)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnTest(); });
  FindItem(1008)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefault(); });
}

void COtherPage::EnableSlider() {
  for (int id : {1367, 1368, 1003}) EnableItem(id, mDragWire != 0);
}

void COtherPage::OnTest() {
  if (mView == nullptr) return;
  wxBeginBusyCursor();
  // This first result is thrown away. Only the second run is shown, so one-off costs of the first
  // redraw stay out of the figure.
  mView->MeasureRedrawRate();
  const double rate = mView->MeasureRedrawRate();
  wxEndBusyCursor();
  char text[32];
  // A rate of 3.0 becomes 50.00, padded to six characters.
  std::snprintf(text, sizeof text, "%6.2f", rate * 1000.0 / 60.0);
  SetItemText(1277, text);
}

void COtherPage::OnDefault() {
  mPrefs->ResetViewGroup();
  mMinimum = mPrefs->GetDistMin();
  mDragWire = mPrefs->mVoidWire != 0 ? 1 : 0;
  // The cast gives null when there is no palette or when it is not a window, and the refresh is
  // then skipped.
  if (auto* palette = dynamic_cast<wxWindow*>(gAppState.mToolPalette)) palette->Refresh(true);
  if (auto* slider = Item<wxSlider>(1003)) slider->SetValue(mPrefs->mViewDragWire);
  UpdateData(false);
  EnableSlider();
}

void COtherPage::Store() {
  mPrefs->SetDistMin(mMinimum);
  if (auto* slider = Item<wxSlider>(1003)) mPrefs->mViewDragWire = slider->GetValue();
  mPrefs->mVoidWire = mDragWire;
}

// ---------------------------------------------------------------------------
// The sheet

namespace {

// A main view as the sheet's target.
class CMainViewSheetTarget final : public CDisplaySheetTarget {
 public:
  // The adapter only borrows the view and forwards to it, so the view must outlive the sheet that
  // uses it.
  explicit CMainViewSheetTarget(CMorvexView* view) : mView(view) {}
  wxWindow* GetWindow() override { return mView; }
  CvQView* GetQView() const override { return mView->GetQView(); }
  void GetDisplaySettings(CvDisplaySettings* record, int* background, CvImage** picture) const override {
    mView->GetDisplaySettings(record, background, picture);
  }
  void SetDisplaySettings(const CvDisplaySettings& record, const int* background, CvImage* picture) override {
    mView->SetDisplaySettings(record, background, picture);
  }
  void GetLights(CvLightSet* out) const override { mView->GetLights(out); }
  void SetLights(const CvLightSet& lights) override { mView->SetLights(lights); }
  void ResetDisplayCaches() override { mView->ResetDisplayCaches(); }
  void Render() override { mView->Render(); }
  void RedrawWithWaitCursor() override { mView->RedrawWithWaitCursor(); }
  void ClearBackgroundPicture() override { mView->ClearBackgroundPicture(); }
  double MeasureRedrawRate() override { return mView->MeasureRedrawRate(); }
  const CvImage* GetPictureCopy() const override {
    // The thumbnail serves as the sign that the view has a picture copy. The pointer refers to the
    // view's own image: callers must not free it, and must copy the image if they want to keep it.
    return mView->GetBackgroundThumb() != nullptr ? &mView->GetBackgroundImage() : nullptr;
  }

 private:
  CMorvexView* mView;
};

}  // namespace

// A null output is skipped, so callers can ask for just a part. background needs room for three
// values. The picture is the view's own pointer and not a copy.
void CvReadViewDisplay(CvQView* view, CvDisplaySettings* record, int* background, CvImage** picture) {
  if (record != nullptr) {
    record->mDisplayMode = view->GetDisplayMode();
    record->mGridShown = view->IsGridVisible() ? 1 : 0;
    record->mContourShown = view->IsContourShown();
    record->mContourDirection = view->GetContourDirection();
    record->mContourInterval = view->GetContourInterval();
    record->mSurfaceShown = view->IsSurfaceShown() ? 1 : 0;
    record->mTextureMode = view->GetTextureMode();
    record->mFrontFacesOnly = view->IsFrontFacesOnly() ? 1 : 0;
    // The record holds half the view's scale, so that 0, 2 and 4 become the radio indices 0, 1 and
    // 2. CvApplyViewDisplay doubles it again.
    record->mRenderScale = view->GetRenderScale() / 2;
    record->mSpare = view->GetThinLines();
  }
  if (background != nullptr) view->GetBackgroundColour(&background[0], &background[1], &background[2]);
  if (picture != nullptr) *picture = view->GetBackgroundPicture();
}

// Writes a record back into a view and tells the caller whether the render scale changed.
bool CvApplyViewDisplay(CvQView* view, const CvDisplaySettings& record, const int* background, CvImage* picture) {
  view->SetDisplayMode(record.mDisplayMode);
  view->SetGridVisible(record.mGridShown != 0);
  // Null means leave the picture alone, not remove it, and handing back the view's own pointer
  // changes nothing. Removal goes through ClearBackgroundPicture.
  if (picture != view->GetBackgroundPicture() && picture != nullptr) view->SetBackgroundPicture(picture);
  if (background != nullptr) view->SetBackgroundColour(background[0], background[1], background[2]);
  view->SetContourShown(record.mContourShown);
  view->SetContourDirection(record.mContourDirection);
  view->SetContourInterval(record.mContourInterval);
  view->SetSurfaceShown(record.mSurfaceShown != 0);
  view->SetFrontFacesOnly(record.mFrontFacesOnly != 0);
  view->SetTextureMode(record.mTextureMode);
  // A record value of 2 asks for scale 4; if the view is at 2, the scale is set and the result is
  // true.
  const int scale = 2 * record.mRenderScale;
  const bool changed = scale != view->GetRenderScale();
  if (changed) view->SetRenderScale(scale);
  view->SetThinLines(record.mSpare);
  return changed;
}

CViewDialog::CViewDialog(CMorvexView* view, int first)
    : CTableSheet(view, Caption(33944).c_str(), true),
      mOwnTarget(std::make_unique<CMainViewSheetTarget>(view)),
      mView(mOwnTarget.get()) {
  SelectPage(first);
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetViewSheetOpen(1);
}

CViewDialog::CViewDialog(CDisplaySheetTarget* target, int first)
    : CTableSheet(target->GetWindow(), Caption(33944).c_str(), true), mView(target) {
  SelectPage(first);
  if (gAppState.mMainFrame != nullptr) gAppState.mMainFrame->SetViewSheetOpen(1);
}

// Undoes what the constructors and the display page told the frame, so that it keeps no pointer to
// a page or button about to go.
CViewDialog::~CViewDialog() {
  if (gAppState.mMainFrame != nullptr) {
    gAppState.mMainFrame->SetViewSheetTarget(nullptr, nullptr);
    gAppState.mMainFrame->SetViewSheetOpen(0);
  }
}

void CViewDialog::SelectPage(int page) {
  // Values other than 1 and 2 fall back to the first page: a view tag of 0 arrives as -1 and opens
  // page 0. Until Bind has added the three pages the choice is only remembered.
  mFirstPage = page == 1 || page == 2 ? page : 0;
  if (GetPageCount() == 3) SetActivePage(mFirstPage);
}

void CViewDialog::Bind(CMorvexView* view, CvPrefs* copy) {
  // Replacing the target frees the one the constructor made, to which mView still points; the call
  // below sets mView anew at once.
  mOwnTarget = std::make_unique<CMainViewSheetTarget>(view);
  Bind(mOwnTarget.get(), copy);
}

void CViewDialog::Bind(CDisplaySheetTarget* view, CvPrefs* copy) {
  mView = view;
  mCopy = copy;
  // Copies only the CvPrefsData part. Without global preferences the copy stays as the caller
  // filled it.
  if (gGlobals.mPrefs != nullptr) static_cast<CvPrefsData&>(*copy) = *gGlobals.mPrefs;
  CvImage* picture = nullptr;
  // Must come before the pages are created, since CDisplayPage loads from mRecord and mBackground
  // in its constructor and keeps pointers to both.
  view->GetDisplaySettings(&mRecord, mBackground, &picture);
  // Remembered so that ApplySettings can tell a picture replaced by a colour from a view that had
  // none.
  mHadPictureCopy = view->GetPictureCopy() != nullptr;
  view->GetLights(&mLights);
  mDisplay = new CDisplayPage(view, copy, &mRecord, mBackground);
  mEnvironment = new CEnvironmentPage(copy);
  mOther = new COtherPage(view, copy);
  // The order fixes the page indices 0 to 2, on which SelectPage and the view tags 1 to 3 rely.
  AddPage(mDisplay);
  AddPage(mEnvironment);
  AddPage(mOther);
  SetActivePage(mFirstPage);
}

void CViewDialog::ApplySettings() {
  if (mCopy == nullptr || mView == nullptr) return;
  mCopy->SetViewTag(GetActiveIndex() + 1);
  // A page that was not set up has no edits to store, so its settings stay as Bind read them.
  if (mDisplay->IsSetUp()) mDisplay->Store();
  if (mEnvironment->IsSetUp()) mEnvironment->Store();
  if (mOther->IsSetUp()) mOther->Store();
  // Validation comes before the assignment below, so the global preferences receive the checked
  // values.
  mCopy->Validate();
  if (gGlobals.mPrefs != nullptr) static_cast<CvPrefsData&>(*gGlobals.mPrefs) = *mCopy;
  const CvImage* chosen = mView->GetPictureCopy();
  const bool picture = chosen != nullptr;
  // With a picture in place the background colour is set to white.
  if (picture) mBackground[0] = mBackground[1] = mBackground[2] = 255;
  CvImage* current = mView->GetQView() != nullptr ? mView->GetQView()->GetBackgroundPicture() : nullptr;
  if (picture) {
    // The view's picture copy is what it shows from now on (a picture
    // chosen from the background grid while the sheet was open).
    if (std::unique_ptr<CvImage> copy = CopyPicture(chosen)) current = copy.release();
  } else if (mHadPictureCopy && current != nullptr) {
    // A colour replaced the picture the view had: the picture goes now.
    mView->ClearBackgroundPicture();
    // The cleared picture must not be handed to SetDisplaySettings again.
    current = nullptr;
  }
  // The next Apply compares against this state and not against the one at opening.
  mHadPictureCopy = picture;
  mView->SetDisplaySettings(mRecord, mBackground, current);
  mView->SetLights(mLights);
  // Comes after the new settings and lights, so that what is cached next is built from them.
  mView->ResetDisplayCaches();
}

// The settings go to the view first, then it is drawn. With ok set one Render follows; otherwise
// the redraw shows a wait cursor and runs twice when there is a picture.
bool CViewDialog::OnSheetApply(bool ok) {
  ApplySettings();
  if (ok) {
    mView->Render();
  } else {
    mView->RedrawWithWaitCursor();
    if (mView->GetPictureCopy() != nullptr) mView->RedrawWithWaitCursor();
  }
  return true;
}

bool CvRunDisplaySheetOn(CDisplaySheetTarget* target) {
  if (target == nullptr || target->GetQView() == nullptr || gGlobals.mPrefs == nullptr) return false;
  CViewDialog sheet(target, gGlobals.mPrefs->GetViewTag() - 1);
  // Declared after the sheet and so destroyed before it: destructors of the sheet and its pages
  // must not use the copy.
  CvPrefs copy(*gGlobals.mPrefs);
  sheet.Bind(target, &copy);
  // What Cancel puts back: the picture the view object had.
  std::unique_ptr<CvImage> kept = CopyPicture(target->GetQView()->GetBackgroundPicture());
  CvNotifyBridgeDialog(&sheet);
  const int result = sheet.DoModal();
  // Only the picture is put back; settings already sent with Apply stay. A picture gained is
  // cleared and a picture lost is restored, while nothing happens if there was one both before and
  // after.
  if (result != kIdOk) {
    CvQView* view = target->GetQView();
    if (kept == nullptr && view->GetBackgroundPicture() != nullptr) {
      target->ClearBackgroundPicture();
    } else if (kept != nullptr && view->GetBackgroundPicture() == nullptr) {
      // release() gives the copy away to the view; in the other cases kept frees it on return.
      view->SetBackgroundPicture(kept.release());
    }
  }
  return result == kIdOk;
}

bool CvRunDisplaySheet(CMorvexView* view) {
  if (view == nullptr || gGlobals.mPrefs == nullptr) return false;
  CMorvexView::MakeActiveView(view);
  const int tag = gGlobals.mPrefs->GetViewTag();
  CViewDialog sheet(view, tag - 1);
  CvPrefs copy(*gGlobals.mPrefs);
  sheet.Bind(view, &copy);
  // What Cancel puts back: the picture the view had.
  CvImage* before = view->GetQView() != nullptr ? view->GetQView()->GetBackgroundPicture() : nullptr;
  std::unique_ptr<CvImage> kept = CopyPicture(before);
  CvBitmap* keptThumb = nullptr;
  if (const CvBitmap* thumb = view->GetBackgroundThumb()) {
    keptThumb = new CvBitmap();
    if (keptThumb->Create(thumb->Width(), thumb->Height())) {
      // Copies the rows as one block, which needs them to be contiguous and both bitmaps to have
      // the same stride.
      std::memcpy(keptThumb->Row(0), thumb->Row(0), thumb->Stride() * static_cast<size_t>(thumb->Height()));
    }
  }
  CvNotifyBridgeDialog(&sheet);
  const int result = sheet.DoModal();
  if (result != kIdOk && view->GetQView() != nullptr) {
    CvImage* after = view->GetQView()->GetBackgroundPicture();
    if (kept == nullptr && after != nullptr) {
      view->ClearBackgroundPicture();
    } else if (kept != nullptr && after == nullptr) {
      // kept is empty after release(), so the pointer is held here for the two calls that need it.
      CvImage* restored = kept.release();
      view->GetQView()->SetBackgroundPicture(restored);
      // keptThumb is deleted below, so this call must not hold on to the pointer.
      view->SetBackgroundCopy(keptThumb, restored);
    }
  }
  delete keptThumb;
  return result == kIdOk;
}

// ---------------------------------------------------------------------------
// Manga display dialog

CViewCelDialog::CViewCelDialog(wxWindow* parent) : CTableDialog(parent, kCelTable) {}

void CViewCelDialog::DoDataExchange(CDataExchange& dx) {
  dx.Radio(1393, mFaceStyle);
  dx.Radio(1398, mLineStyle);
  dx.Check(1402, mV4Faces);
}

void CViewCelDialog::OnInitDialog() {
  if (mView != nullptr) {
    CvCelSettings record;
    mView->GetCelSettings(&record);
    mFaceStyle = std::clamp(record.mFaceStyle, 0, 5);
    mLineStyle = std::clamp(record.mLineStyle, 0, 6);
    mV4Faces = record.mV4Faces != 0 ? 1 : 0;
  }
  // Must come before ApplyV4Rule, which starts by reading the controls and would otherwise
  // overwrite the values just loaded.
  UpdateData(false);
  ApplyV4Rule();
  FindItem(1402)->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { ApplyV4Rule(); });
  FindItem(1392)->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
    Store();
    if (mView != nullptr) mView->Render();
  });
}

// While the V4 check is on, the face style is forced to index 2, radio 1395, and the face radios
// are disabled. Turning it off enables them again but leaves index 2 selected; the earlier style
// is not remembered.
void CViewCelDialog::ApplyV4Rule() {
  UpdateData(true);
  if (mV4Faces != 0) {
    mFaceStyle = 2;
    // The radio is set along with the member, or the next UpdateData(true) would bring the old
    // choice back.
    SetRadioIndex(1393, 2);
  }
  for (int id : kFaceRadios) EnableItem(id, mV4Faces == 0);
}

void CViewCelDialog::Store() {
  UpdateData(true);
  if (mView == nullptr) return;
  CvCelSettings record;
  record.mFaceStyle = mFaceStyle;
  record.mLineStyle = mLineStyle;
  record.mV4Faces = mV4Faces;
  mView->SetCelSettings(record);
}

// Unlike the handler of button 1392, this makes no Render call of its own; the caller learns of
// the OK from the result of CvRunCelDialog.
void CViewCelDialog::OnOK() {
  Store();
  EndDialog(kIdOk);
}

bool CvRunCelDialog(CMorvexView* view) {
  CViewCelDialog dialog(view);
  // Needed before DoModal: without a view OnInitDialog loads no settings and Store writes none.
  dialog.SetView(view);
  CvNotifyBridgeDialog(&dialog);
  return dialog.DoModal() == kIdOk;
}
