// The display settings of a main view: the sheet of three pages (display,
// display environment, other) over a working copy of the preferences and
// the view's own display record, applied on Apply and OK; and the manga
// display dialog (520) with its own Apply.
#pragma once

#include <array>
#include <memory>

#include "core/CvObjectView.h"
#include "core/CvPrefs.h"
#include "platform/wx/CTableDialog.h"
#include "platform/wx/CTableSheet.h"
#include "view/CvQView.h"

class CMorvexView;
class CViewDialog;
struct CvImage;

// What the sheet works on: a view object's display record, lights and
// background with the redraws of the window showing it (a main view, or the
// body wizard's preview).
class CDisplaySheetTarget {
 public:
  virtual ~CDisplaySheetTarget() = default;
  virtual wxWindow* GetWindow() = 0;
  virtual CvQView* GetQView() const = 0;
  virtual void GetDisplaySettings(CvDisplaySettings* record, int* background, CvImage** picture) const = 0;
  virtual void SetDisplaySettings(const CvDisplaySettings& record, const int* background, CvImage* picture) = 0;
  virtual void GetLights(CvLightSet* out) const = 0;
  virtual void SetLights(const CvLightSet& lights) = 0;
  virtual void ResetDisplayCaches() = 0;
  virtual void Render() = 0;
  virtual void RedrawWithWaitCursor() = 0;
  virtual void ClearBackgroundPicture() = 0;
  virtual double MeasureRedrawRate() = 0;
  // The picture chosen from the background grid while the sheet is open,
  // which the view shows from the next apply on; null when there is none.
  virtual const CvImage* GetPictureCopy() const = 0;
};

// The record of a view object's display settings, its background colour
// and picture (each out pointer may be null).
void CvReadViewDisplay(CvQView* view, CvDisplaySettings* record, int* background, CvImage** picture);
// The record, colour and picture given to a view object; true when its
// render scale changed (the render target must be set up again).
bool CvApplyViewDisplay(CvQView* view, const CvDisplaySettings& record, const int* background, CvImage* picture);

class CDisplayPage : public CTablePage {
 public:
  CDisplayPage(CDisplaySheetTarget* view, CvPrefs* copy, CvDisplaySettings* record, int* background);
  ~CDisplayPage() override;
  void DoDataExchange(CDataExchange& dx) override;
  bool OnSetActive() override;
  void OnInitDialog() override;
  // Button 1008: the view's default display settings, the picture removed.
  void OnDefault();
  // The members into the record and the background colour.
  void Store();
  // Contour controls enabled exactly while contours are shown.
  void EnableContours();
  // The background colour the button edits.
  const int* GetBackgroundColor() const { return mBackground; }

  int mDisplay = 0, mGrid = 0, mContours = 0, mDirection = 0, mInterval = 5, mSurfaces = 0, mFaces = 0,
      mTexture = 0, mSmoothing = 0, mThinLines = 0;

 protected:
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;

 private:
  void Load();
  CDisplaySheetTarget* mView;
  CvPrefs* mPrefs;
  CvDisplaySettings* mRecord;
  int* mBackground;
};

class CEnvironmentPage : public CTablePage {
 public:
  explicit CEnvironmentPage(CvPrefs* copy);
  void DoDataExchange(CDataExchange& dx) override;
  bool OnSetActive() override;
  void OnInitDialog() override;
  void OnDefault();
  // Button 1127: the hardware-acceleration switches.
  void OnHardware();
  void Store();
  // The category colours are editable only with category colouring.
  void EnableCategoryColors();

  std::array<CvPrefsColor, 12> mColors{};
  int mColoring = 0;  // radio: mShowAttrCol 0, 2, 1
  int mAllViews = 0, mFastDrawing = 0, mLevel = 0, mVertices = 0, mHardware = 0, mAxes = 0;
  int mTextureFlag = 0, mParallelFlag = 0;

 protected:
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;

 private:
  void Load();
  CvPrefs* mPrefs;
};

class COtherPage : public CTablePage {
 public:
  COtherPage(CDisplaySheetTarget* view, CvPrefs* copy);
  void DoDataExchange(CDataExchange& dx) override;
  bool OnSetActive() override;
  void OnInitDialog() override;
  void OnDefault();
  // Button 1276: the redraw rate of the view.
  void OnTest();
  void Store();

  int mMinimum = 20;
  int mDragWire = 1;

 private:
  void EnableSlider();
  CDisplaySheetTarget* mView;
  CvPrefs* mPrefs;
};

class CViewDialog : public CTableSheet {
 public:
  // The sheet for `view`, opening on page `first` (0, 1 or 2).
  CViewDialog(CMorvexView* view, int first);
  CViewDialog(CDisplaySheetTarget* target, int first);
  ~CViewDialog() override;

  // 0 the display page, 1 the environment page, 2 the other page; any
  // other value the display page.
  void SelectPage(int page);
  // The copy takes the live preferences; the record, colour, picture and
  // lights come from the view.
  void Bind(CMorvexView* view, CvPrefs* copy);
  void Bind(CDisplaySheetTarget* target, CvPrefs* copy);
  // Stores every page that was shown and applies everything to the view.
  void ApplySettings();

  CDisplayPage* Display() const { return mDisplay; }
  CEnvironmentPage* Environment() const { return mEnvironment; }
  COtherPage* Other() const { return mOther; }

 protected:
  bool OnSheetApply(bool ok) override;

 private:
  // The main view's target when the sheet was made for a main view.
  std::unique_ptr<CDisplaySheetTarget> mOwnTarget;
  CDisplaySheetTarget* mView = nullptr;
  CvPrefs* mCopy = nullptr;
  CvDisplaySettings mRecord;
  int mBackground[3] = {255, 255, 255};
  // The view held a picture copy when the sheet opened (or at the last
  // apply).
  bool mHadPictureCopy = false;
  CvLightSet mLights;
  int mFirstPage = 0;
  CDisplayPage* mDisplay = nullptr;
  CEnvironmentPage* mEnvironment = nullptr;
  COtherPage* mOther = nullptr;
};

// Command kCmdDisplaySettings on `view`: runs the sheet on a copy of the preferences;
// answers true after OK. Cancel puts back a background picture the sheet
// removed.
bool CvRunDisplaySheet(CMorvexView* view);
// The sheet on any target, opening on the page of the preference mViewTag;
// true after OK. Cancel gives the view object back the background picture
// it had when the sheet opened.
bool CvRunDisplaySheetOn(CDisplaySheetTarget* target);

class CViewCelDialog : public CTableDialog {
 public:
  explicit CViewCelDialog(wxWindow* parent = nullptr);
  void SetView(CMorvexView* view) { mView = view; }
  void DoDataExchange(CDataExchange& dx) override;
  // Check 1402: V4 faces fix the face style at the three-tone manga look.
  void ApplyV4Rule();
  // The values into the view.
  void Store();

  int mFaceStyle = 0;
  int mLineStyle = 0;
  int mV4Faces = 0;

 protected:
  void OnInitDialog() override;
  void OnOK() override;

 private:
  CMorvexView* mView = nullptr;
};

// Command kCmdCelSettings on `view`: true after OK.
bool CvRunCelDialog(CMorvexView* view);
