// The preferences: display colours, tool and dialog parameters, window
// places and shown flags, texture limits, undo depth, autosave and the tool
// shortcut letters. One object lives for the whole run (gGlobals.mPrefs);
// other layers read its fields directly.
//
// Every field is named after its key in the profile section "Morvex5".
// A freshly constructed object holds the built-in values; Load replaces them
// with the stored ones (or, for a missing key, the key's load default, which
// for some keys differs from the built-in value). Values read from the
// profile are clamped to the ranges their readers can handle, so a damaged
// profile never stops the program.
#pragma once

#include <cstdint>
#include <string>

class CvProfile;
struct CvCardSwitches;

struct CvPrefsPoint {
  short h = 0;  // left, or the width for mMainFrm2 and mLibWinSize
  short v = 0;  // top, or the height
};

// The built-in key of the scrambled ray-tracer script (15 printable ASCII
// characters); readers of those files must use the same key.
inline constexpr char kCvQvxDefaultKey[] = "Morvex5-QvxKey1";

struct CvPrefsColor {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// The windows whose places the preferences keep.
enum class CvPrefsWindow {
  kMainFrame,
  kToolPalette,
  kAngle,     // camera-angle window
  kNumeric,
  kLight,
  kKeyboard,
  kLayer,
  kLibrary,
  kMorph,
  kAnim,
};

// How the preferences reach the windows; the user interface implements it,
// tests use fakes. Coordinates are screen pixels.
class CvWindowPlacer {
 public:
  virtual ~CvWindowPlacer() = default;
  // The primary screen's size.
  virtual void GetScreenSize(int& width, int& height) = 0;
  // The window's rectangle; false when the window does not exist.
  virtual bool GetWindowRect(CvPrefsWindow window, int& left, int& top, int& width,
                             int& height) = 0;
  virtual bool IsWindowVisible(CvPrefsWindow window) = 0;
  // Moves the window without changing its size or its z-order.
  virtual void MoveWindow(CvPrefsWindow window, int left, int top) = 0;
  virtual void ResizeWindow(CvPrefsWindow window, int width, int height) = 0;
  virtual void ShowWindow(CvPrefsWindow window) = 0;
};

// A window position packed into one int: left in the upper and top in the
// lower 16 bits, both signed.
inline int CvPackWindowPos(short left, short top) {
  return static_cast<int>((static_cast<uint32_t>(static_cast<uint16_t>(left)) << 16) |
                          static_cast<uint16_t>(top));
}

// Which tool windows are up, one flag a window: Load sets them from the
// stored shown flags (the tool palette and the camera-angle window always
// start shown); the windows clear theirs when the user closes them.
struct CvPrefsShown {
  int mPalette = 0;
  int mAngle = 0;
  int mNumeric = 0;
  int mLight = 0;
  int mKeyboard = 0;
  int mLayer = 0;
  int mLibrary = 0;
  int mMorph = 0;
  int mAnim = 0;
};

// The data record: copied whole by the dialogs (edit a copy, assign back).
struct CvPrefsData {
  int Version = 31;
  CvPrefsPoint mMainFrm, mMainFrm2, mPalet, mMap, mNum, mLight, mDebug, mKey;
  CvPrefsPoint mLayer;
  int mLayerWidth = 0, mLayerHeight = 0;
  CvPrefsPoint mLib, mLibWinSize;
  uint8_t nPalet = 0, nMap = 0, nNum = 0, nLight = 0, nDebug = 0, nKey = 0, nLayer = 0,
          nLib = 0;
  int mTexMap = 0, mTexStr = 0, mTexH = 0, mTexW = 0;
  CvPrefsPoint mMorph;
  uint8_t nMorph = 0;
  int mMorphWidth = 0, mMorphHeight = 0;
  CvPrefsPoint mAnim;
  uint8_t nAnim = 0;
  int mAnimWidth = 0, mAnimHeight = 0;
  double mLiftValue = 0;
  int mLiftMethod = 0;
  int mInputAngle = 0, mInputDiv = 0, mInputMode = 0;
  double mInputScale = 0;
  int mPrefTag = 0, mDistMin = 0, mDistMax = 0, mDispSymmMess = 0, mDispHelpMess = 0;
  int mFlagPopup = 0, mFlagDivNum = 0, mFlagTrans = 0, mFlagBackup = 0;
  int mViewTag = 0;
  CvPrefsColor mColSelect, mColPoly, mColSharp, mColGroup, mColSymm, mColVert, mColManga;
  CvPrefsColor mColBody1, mColBody2, mColBody3, mColBone, mColBoneCyl;
  int mShowVert = 0, mShowAttrCol = 0, mShowAllDrag = 0, mIsSymm = 0, mShowSpeedDrag = 0,
      mSurfDivNum = 0, mShowFB = 0;
  int mMagX = 0, mMagY = 0, mMagZ = 0, mMagFlag = 0;
  int mMeshDivNum = 0, mMeshSimpleNum = 0, mRotateShapeNum = 0, mSelectAngle = 0;
  int mBoneMod = 0, mBoneMode = 0, mUseHardView = 0;
  double mVal[9] = {};  // keys "mVal 0" .. "mVal 8"
  int mCflag = 0, mRflag = 0, mWinH = 0, mWinV = 0;
  int mSharpLineVal = 0, mSharpVertVal = 0;
  int mNewMode = 0, mMangaMode = 0;
  double mRasenVal_0 = 0, mRasenVal_1 = 0;
  int mRasenNum_0 = 0, mRasenNum_1 = 0;
  double mSinCurveVal_0 = 0, mSinCurveVal_1 = 0;
  int mSinCurveNum_0 = 0, mSinCurveNum_1 = 0;
  int mPipeMode = 0;
  int mTenkaiVal_0 = 0, mTenkaiVal_1 = 0, mTenkaiVal_2 = 0, mTenkaiVal_3 = 0;
  int mShowRotateHelp = 0, mLimitTexSize = 0, mLimitTexSizeX = 0, mLimitTexSizeY = 0;
  std::string mToolShortCut;
  int mPolyFace = 0, mHilite = 0, mUndoMax = 0;
  double mDup2Val[9] = {};  // keys "mDup2Val_0" .. "mDup2Val_8"
  int mDup2Num = 0, mDup2Check = 0;
  int mDupCNum = 0, mDupCType = 0;
  int mDrawAxis = 0, mBlueHandle = 0, mJQuality = 0;
  int mLightDisc = 0, mMapDisc = 0, mNumDisc = 0;
  int mWindowWidth = 0, mWindowHeight = 0, mBodyWindowWidth = 0, mBodyWindowHeight = 0,
      mWindowEven = 0, mWindowType = 0;
  int m4WinBegin = 0, mViewDragWire = 0, mVoidWire = 0;
  int mStartBk = 0;
  CvPrefsColor mStartBkCol;
  std::string mStartBkPict;
  int mPolyIsSurf = 0, mAnimToolLevel = 0, mMVMode = 0, m4Keta = 0, mRBViewRot = 0,
      mAboutChange = 0;
  std::string mMyFolder, mTestFolder;
  int mTestWndAdd = 0;
  int mAutoSaveFlag = 0, mAutoSaveMin = 0;
  // Read by Load, never written by Save.
  int mLineWidth = 0;
  int mScale = 0;  // length unit of new documents, 0-based
  // Not stored.
  int mExportSurfLevel = 0;  // subdivision level exporters write; 2 after the sharp reset
  std::string mQvxKey = kCvQvxDefaultKey;  // key of the scrambled ray-tracer script
  // Picture size of the ray-tracer scripts (0: the view window's size).
  int mTraceScreenWidth = 0;
  int mTraceScreenHeight = 0;
  int mSpareInt = 0;
  double mBevelAmount = 0;
};

class CvPrefs : public CvPrefsData {
 public:
  // Built-in values. Without a profile the application's profile is used;
  // without a placer no window is measured or moved.
  explicit CvPrefs(CvProfile* profile = nullptr, CvWindowPlacer* windows = nullptr);
  ~CvPrefs() = default;
  CvPrefs(const CvPrefs&) = default;
  CvPrefs& operator=(const CvPrefs&) = default;

  static constexpr const char* kSection = "Morvex5";
  static constexpr int kVersion = 31;

  void SetProfile(CvProfile* profile) { mProfile = profile; }
  void SetWindowPlacer(CvWindowPlacer* windows) { mWindows = windows; }
  // The display card switches Load applies (whatever the stored version)
  // and Save writes; without them Load leaves them out and Save writes the
  // built-in values.
  void SetCardSwitches(CvCardSwitches* switches) { mCardSwitches = switches; }

  // Reads mAboutChange alone (default 0); start-up calls it before the main
  // frame exists to choose the splash picture.
  bool LoadAboutChange();
  // Reads every key. False when the stored section is not of version 31
  // (the built-in values stay) or holds no tool palette place; then the
  // caller places the main windows itself. True after placing every window
  // as stored. With `shown`, sets the windows' shown flags too: as stored
  // when it placed them, the tool palette and camera-angle window always.
  bool Load(CvPrefsShown* shown = nullptr);
  // Records the windows' places and writes every key; false when the
  // profile could not be written.
  bool Save();
  // Position and visibility of a window; a negative left or top is recorded
  // as 0. For the main frame also its size into mMainFrm2. Leaves `out`
  // alone when the window does not exist.
  void GetWindowPlace(CvPrefsWindow window, CvPrefsPoint& out, bool* visible);
  // Moves a window to a packed position (CvPackWindowPos), pulled back onto
  // the screen when it would lie off it; the main frame also takes the size
  // mMainFrm2.
  void PlaceWindow(CvPrefsWindow window, int position, bool show);

  // Every field inside the range its readers handle: ranged values are
  // clamped, a segment count outside 3..360 becomes 12, a damaged letter
  // table the built-in one. Load runs it; so does every dialog before the
  // values it edited are applied.
  void Validate() { ValidateData(*this); }
  static void ValidateData(CvPrefsData& data);

  void ResetTextureGroup();
  int GetPrefTag() const { return mPrefTag; }
  void SetPrefTag(int tag) { mPrefTag = tag; }
  void ResetViewGroup();
  void ResetGeneralGroup();
  void ResetOperationGroup();
  void ResetWindowGroup();
  int GetViewTag() const { return mViewTag; }
  void SetViewTag(int tag) { mViewTag = tag; }
  void ResetDisplayGroup();
  int GetFlagDivNum() const { return mFlagDivNum; }
  void SetTextureSettings(int map, int str, int h, int w);
  void GetTextureSettings(int& map, int& str, int& h, int& w) const;
  void ResetExtrudeGroup();
  void SetExtrudeSettings(double value, int method);
  void GetExtrudeSettings(double& value, int& method) const;
  void ResetImportGroup();
  void SetImportSettings(int angle, int div, int mode, double scale);
  void GetImportSettings(int& angle, int& div, int& mode, double& scale) const;
  void ResetMagnifyGroup();
  void GetMagnifySettings(int& x, int& y, int& z, int& flag) const;
  void SetMagnifySettings(int x, int y, int z, int flag);
  void ResetPreciseGroup();
  void GetPreciseSettings(double values[9], int& cflag, int& rflag, int& winH, int& winV) const;
  void SetPreciseSettings(const double values[9], int cflag, int rflag, int winH, int winV);
  void ResetRepeatCopyGroup();
  void GetRepeatCopySettings(int& num, int& check, double values[9]) const;
  void SetRepeatCopySettings(int num, int check, const double values[9]);
  void ResetCircularGroup();
  void GetCircularSettings(int& num, int& type) const;
  void SetCircularSettings(int num, int type);
  void ResetSharpGroup();
  void ResetHelixGroup();
  void GetHelixSettings(double values[2], int counts[2]) const;
  void SetHelixSettings(const double values[2], const int counts[2]);
  void ResetSineGroup();
  void GetSineSettings(double values[2], int counts[2]) const;
  void SetSineSettings(const double values[2], const int counts[2]);
  void ResetUnfoldGroup();
  void ResetMeshDivNum() { mMeshDivNum = 5; }
  void ResetMeshSimpleNum() { mMeshSimpleNum = 50; }
  void ResetRotateShapeNum() { mRotateShapeNum = 12; }
  void ResetSelectAngle() { mSelectAngle = 20; }
  int GetMeshDivNum() const { return mMeshDivNum; }
  int GetMeshSimpleNum() const { return mMeshSimpleNum; }
  int GetRotateShapeNum() const { return mRotateShapeNum; }
  int GetSelectAngle() const { return mSelectAngle; }
  void SetMeshDivNum(int n) { mMeshDivNum = n; }
  void SetMeshSimpleNum(int n) { mMeshSimpleNum = n; }
  void SetRotateShapeNum(int n) { mRotateShapeNum = n; }
  void SetSelectAngle(int n) { mSelectAngle = n; }
  int GetDistMin() const { return mDistMin; }
  void SetDistMin(int n) { mDistMin = n; }
  // A frozen layer's objects draw every line in mColSymm and no vertices:
  // the scene brackets their drawing with this pair.
  void PushPlainLineColors();
  void PopPlainLineColors();

 private:
  CvProfile& Profile();
  // mMainFrm2's load default: the screen size, at most 930 x 750.
  CvPrefsPoint DefaultMainFrameSize();

  CvProfile* mProfile = nullptr;
  CvWindowPlacer* mWindows = nullptr;
  CvCardSwitches* mCardSwitches = nullptr;
  // What PushPlainLineColors saved.
  CvPrefsColor mSavedPoly, mSavedSharp, mSavedGroup;
  int mSavedShowVert = 0;
};
