// The environment settings (command kCmdPreferences): a sheet of three pages over a
// working copy of the preferences. The pages load their members from the
// copy when they are made; on OK the members go back into the copy and
// the copy into the live preferences, in the order the rest of the
// program relies on (general page first, then the others). The sheet
// opens on the page it was last left on.
#pragma once

#include <string>

#include "core/CvPrefs.h"
#include "platform/wx/CTableSheet.h"

class CColorButton;

class CGeneralPage : public CTablePage {
 public:
  explicit CGeneralPage(CvPrefs* prefs);
  void DoDataExchange(CDataExchange& dx) override;
  bool OnSetActive() override;
  void OnInitDialog() override;
  // Button 1008: the general group's built-in values.
  void OnDefault();
  // Copies the members into `prefs` (the twelve general preferences).
  void StoreInto(CvPrefs& prefs) const;

  int mDispSymmMess = 0, mDispHelpMess = 0, mShowRotateHelp = 0, mLimitTexSize = 0, mPolyFace = 0;
  int mHilite = 0, mBlueHandle = 0, mPolyIsSurf = 0, mMVMode = 0, m4Keta = 0, mRBViewRot = 0;
  int mAboutChange = 0;

 private:
  void Load();
  CvPrefs* mPrefs;
};

class COperationPage : public CTablePage {
 public:
  explicit COperationPage(CvPrefs* prefs);
  void DoDataExchange(CDataExchange& dx) override;
  bool OnSetActive() override;
  void OnInitDialog() override;
  void OnDefault();
  // Button 1009: the shortcut letters of the working copy.
  void OnShortcuts();
  void StoreInto(CvPrefs& prefs) const;

  int mPopup = 0;  // radio index: mFlagPopup - 1
  unsigned mDivNum = 12;
  int mBackup = 0;
  int mUndoMax = 9;
  int mAnimVertexMove = 0;
  int mAutoSave = 0;
  int mAutoSaveMin = 0;

 private:
  CvPrefs* mPrefs;
};

class CNewDocPage : public CTablePage {
 public:
  explicit CNewDocPage(CvPrefs* prefs);
  ~CNewDocPage() override;
  void DoDataExchange(CDataExchange& dx) override;
  bool OnSetActive() override;
  void OnInitDialog() override;
  void OnDefault();
  // Check 1300 clicked: proportional sizing on or off.
  void OnProportional();
  // A size edit (1260-1263) changed.
  void OnSizeEdit(int id);
  void StoreInto(CvPrefs& prefs) const;

  int mNewMode = 0;
  unsigned mWidth = 0, mHeight = 0, mBodyWidth = 0, mBodyHeight = 0;
  int mEven = 0;
  int mScale = 0;
  // The start background being edited: mode (0 colour, 1 picture),
  // picture path and colour.
  int mStartBk = 0;
  std::string mStartBkPict;
  CvPrefsColor mStartBkCol;
  // The sizes when proportional sizing was last switched on.
  unsigned mBase[4] = {0, 0, 0, 0};

 protected:
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override;

 private:
  void Load();
  void ShowSwatch();
  CvPrefs* mPrefs;
  bool mWriting = false;
  // The colour record the swatch is bound to, and whether the page is the
  // main frame's start-background target.
  int mSwatchColor[3] = {255, 255, 255};
  bool mRegistered = false;
};

class CPrefsSheet : public CTableSheet {
 public:
  // The sheet over `copy`, opening on the page of its mPrefTag.
  CPrefsSheet(wxWindow* parent, CvPrefs* copy);

  CGeneralPage* General() const { return mGeneral; }
  COperationPage* Operation() const { return mOperation; }
  CNewDocPage* NewDoc() const { return mNewDoc; }

 private:
  CGeneralPage* mGeneral;
  COperationPage* mOperation;
  CNewDocPage* mNewDoc;
};

// Runs the sheet on the working copy; on OK stores the pages into the copy
// and the copy into the live preferences in order, with the follow-ups of
// each step. Answers the id the sheet ended with.
int CvRunPreferencesSheet(CvPrefs& copy, wxWindow* parent);
