// Preferences: built-in values, reset groups, and the profile's key list.
//
// The key list (VisitKeys) is written once, in the order Save writes it;
// Load, Save and the construction defaults walk it with different visitors,
// so a key's name, load default, range and text form stand in one place.
#include "core/CvPrefs.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>
#include <tuple>

#include "core/CvCardSwitches.h"
#include "core/CvGlobals.h"
#include "core/CvProfile.h"

namespace {

// Keeps one settings record in step with a profile section and with the program's windows.
// Construction fills the record from the load defaults and then lays the built-in reset groups
// over it. Load reads into a scratch copy, validates it, and adopts it and moves the windows only
// when the stored version matches. Save goes the other way: it reads the window places back into
// the record, stamps the version, writes the keys and flushes. The Get, Set and Reset methods for
// dialog groups touch only the record in memory, so their changes reach the profile at the next
// Save.
constexpr int kIntMin = INT_MIN;
constexpr int kIntMax = INT_MAX;

// How a double is written: right-aligned in 11 characters with 3 decimals,
// or plain with 6 decimals.
enum class DoubleForm { kWidth11Dec3, kDec6 };

// Nine values shared by two groups: the reset of mVal, and both the reset and the load defaults of
// mDup2Val. The first six are 0 and the last three are 100; they become doubles when copied.
const int kPreciseBuiltIn[9] = {0, 0, 0, 0, 0, 0, 100, 100, 100};

// Uses std::to_chars, so the decimal point is a dot whatever the locale, which ParseDouble relies
// on when reading the text back. With kWidth11Dec3, 100.0 becomes "100.000" with four blanks in
// front; text already 11 characters or longer is left unpadded.
std::string FormatDouble(double value, DoubleForm form) {
  // The largest finite double has 309 digits before the point, so with sign, point and six
  // decimals it still fits in 400 characters.
  char buf[400];
  const int precision = form == DoubleForm::kWidth11Dec3 ? 3 : 6;
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, precision);
  if (ec != std::errc()) return "0";
  std::string text(buf, end);
  if (form == DoubleForm::kWidth11Dec3 && text.size() < 11) text.insert(0, 11 - text.size(), ' ');
  return text;
}

// The standard decimal conversion: leading blanks skipped, the longest
// number prefix taken, 0 when there is none. Values that are not finite
// become 0 too, so no caller meets a NaN from a damaged profile.
double ParseDouble(std::string_view text) {
  // std::from_chars accepts neither leading blanks nor a plus sign, so both are removed by hand.
  // The blanks matter for the program's own output, since the 11-character form pads on the left.
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n' ||
                           text.front() == '\r' || text.front() == '\f' || text.front() == '\v')) {
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value,
                                   std::chars_format::general);
  (void)end;
  // A number too large for a double is reported through ec and also ends as 0. Text after the
  // number is ignored, so "12abc" gives 12.
  if (ec != std::errc() || !std::isfinite(value)) return 0;
  return value;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a bare cast would usually turn it into
// a negative coordinate.
short ClampShort(int value) { return static_cast<short>(std::clamp(value, SHRT_MIN, SHRT_MAX)); }

// Which switch outside the record a key carries: the display card switches
// live in the set the program installed (CvPrefs::SetCardSwitches); XOR
// drawing is always on (the key is written as 1 and never read).
enum class Switch { kUseXor, kVCardTexture, kVCardParallel };

// Every switch other than kVCardParallel maps to mTexture, kUseXor included, so callers must deal
// with kUseXor before calling. The result is a reference into the given set, usable for reading
// and writing.
uint8_t& SwitchField(CvCardSwitches& card, Switch s) {
  return s == Switch::kVCardParallel ? card.mParallel : card.mTexture;
}

std::string Join(std::string_view a, std::string_view b) {
  std::string key(a);
  key += b;
  return key;
}

// Stores one point as two keys, such as "mMap.h" and "mMap.v". No range is passed; Load only
// limits each half to what a short can hold.
template <class V>
void VisitPoint(V& v, std::string_view key, CvPrefsPoint& p, short h, short vv) {
  v.Short(Join(key, ".h"), p.h, h);
  v.Short(Join(key, ".v"), p.v, vv);
}

// Stores one colour as three keys ending in .red, .green and .blue, each limited to 0..255 on Load
// and in ValidateData.
template <class V>
void VisitColor(V& v, std::string_view key, CvPrefsColor& c, int r, int g, int b) {
  v.Int(Join(key, ".red"), c.red, r, 0, 255);
  v.Int(Join(key, ".green"), c.green, g, 0, 255);
  v.Int(Join(key, ".blue"), c.blue, b, 0, 255);
}

// Equals the largest short, so a stored window size always fits the short fields and ClampShort
// never has to cut it.
constexpr int kMaxWindowSize = 32767;

// The fields of each dialog group in the order its Get and Set pass them
// (a const group for Get).
template <class D>
auto TextureFields(D& d) {
  // std::tie yields a tuple of references, so assigning to the result writes straight into the
  // record, and reading from it copies the fields out. The order here must match the argument
  // order in the group's Get, Set and Reset: swapping two int fields would still compile but
  // exchange their values.
  return std::tie(d.mTexMap, d.mTexStr, d.mTexH, d.mTexW);
}
template <class D>
auto ExtrudeFields(D& d) {
  return std::tie(d.mLiftValue, d.mLiftMethod);
}
template <class D>
auto ImportFields(D& d) {
  return std::tie(d.mInputAngle, d.mInputDiv, d.mInputMode, d.mInputScale);
}
template <class D>
auto MagnifyFields(D& d) {
  return std::tie(d.mMagX, d.mMagY, d.mMagZ, d.mMagFlag);
}
template <class D>
auto PreciseFields(D& d) {
  return std::tie(d.mCflag, d.mRflag, d.mWinH, d.mWinV);
}
template <class D>
auto RepeatCopyFields(D& d) {
  return std::tie(d.mDup2Num, d.mDup2Check);
}
template <class D>
auto CircularFields(D& d) {
  return std::tie(d.mDupCNum, d.mDupCType);
}
template <class D>
auto HelixFields(D& d) {
  return std::tie(d.mRasenVal_0, d.mRasenVal_1, d.mRasenNum_0, d.mRasenNum_1);
}
template <class D>
auto SineFields(D& d) {
  return std::tie(d.mSinCurveVal_0, d.mSinCurveVal_1, d.mSinCurveNum_0, d.mSinCurveNum_1);
}

// Every stored key in the order Save writes it, with its load default and
// the range Load clamps it to.
template <class V>
void VisitKeys(V& v, CvPrefsData& d, CvPrefsPoint frameSize) {
  // The default is the current version, so a profile with no Version key counts as up to date and
  // is accepted by Load.
  v.Int("Version", d.Version, CvPrefs::kVersion);
  VisitPoint(v, "mMainFrm", d.mMainFrm, 63, 0);
  // The only default that depends on the screen. It matters to the visitors that use a point's
  // default (construction and Load); validation and Save pass an empty point because they ignore
  // it.
  VisitPoint(v, "mMainFrm2", d.mMainFrm2, frameSize.h, frameSize.v);
  VisitPoint(v, "mPalet", d.mPalet, 0, 74);
  VisitPoint(v, "mMap", d.mMap, 820, 74);
  VisitPoint(v, "mNum", d.mNum, 65, 476);
  VisitPoint(v, "mLight", d.mLight, 820, 276);
  VisitPoint(v, "mDebug", d.mDebug, 0, 0);
  VisitPoint(v, "mKey", d.mKey, 0, 460);
  VisitPoint(v, "mLayer", d.mLayer, 820, 510);
  v.Int("mLayerWidth", d.mLayerWidth, 180, 0, kMaxWindowSize);
  v.Int("mLayerHeight", d.mLayerHeight, 200, 0, kMaxWindowSize);
  VisitPoint(v, "mLib", d.mLib, 65, 578);
  VisitPoint(v, "mLibWinSize", d.mLibWinSize, 580, 150);
  v.Flag("nPalet", d.nPalet, 1);
  v.Flag("nMap", d.nMap, 0);
  v.Flag("nNum", d.nNum, 0);
  v.Flag("nLight", d.nLight, 0);
  v.Flag("nDebug", d.nDebug, 0);
  v.Flag("nKey", d.nKey, 0);
  v.Flag("nLayer", d.nLayer, 0);
  v.Flag("nLib", d.nLib, 1);
  v.Int("mTexMap", d.mTexMap, 1, 1, 3);  // plane, cylinder, environment
  v.Int("mTexStr", d.mTexStr, 1, 1, 2);  // non-uniform, proportional
  v.Int("mTexH", d.mTexH, 1);
  v.Int("mTexW", d.mTexW, 1);
  VisitPoint(v, "mMorph", d.mMorph, 640, 74);
  v.Flag("nMorph", d.nMorph, 0);
  v.Int("mMorphWidth", d.mMorphWidth, 180, 0, kMaxWindowSize);
  v.Int("mMorphHeight", d.mMorphHeight, 200, 0, kMaxWindowSize);
  VisitPoint(v, "mAnim", d.mAnim, 550, 544);
  v.Flag("nAnim", d.nAnim, 0);
  v.Int("mAnimWidth", d.mAnimWidth, 460, 0, kMaxWindowSize);
  v.Int("mAnimHeight", d.mAnimHeight, 184, 0, kMaxWindowSize);
  v.Double("mLiftValue", d.mLiftValue, 100.0, DoubleForm::kWidth11Dec3);
  // The extrude dialog treats any other method as an internal error.
  v.Int("mLiftMethod", d.mLiftMethod, 1, 1, 3);
  v.Int("mInputAngle", d.mInputAngle, 60);
  v.Int("mInputDiv", d.mInputDiv, 4);
  v.Int("mInputMode", d.mInputMode, 0, 0, 2);
  v.Double("mInputScale", d.mInputScale, 1.0, DoubleForm::kDec6);
  v.Int("mPrefTag", d.mPrefTag, 1, 1, 3);
  // Zoom steps divide by it.
  v.Int("mDistMin", d.mDistMin, 20, 1, 200);
  v.Int("mDistMax", d.mDistMax, 1);
  v.Int("mDispSymmMess", d.mDispSymmMess, 1);
  v.Int("mDispHelpMess", d.mDispHelpMess, 1);
  v.Int("mFlagPopup", d.mFlagPopup, 1, 1, 2);
  // Out of 3..360 it is replaced by 12 (Validate), not clamped.
  v.Int("mFlagDivNum", d.mFlagDivNum, 12);
  v.Int("mFlagTrans", d.mFlagTrans, 0);
  v.Int("mFlagBackup", d.mFlagBackup, 0);
  v.Int("mViewTag", d.mViewTag, 1, 1, 3);
  VisitColor(v, "mColSelect", d.mColSelect, 255, 0, 0);
  VisitColor(v, "mColPoly", d.mColPoly, 0, 0, 0);
  VisitColor(v, "mColSharp", d.mColSharp, 0, 0, 255);
  VisitColor(v, "mColGroup", d.mColGroup, 74, 3, 84);
  VisitColor(v, "mColSymm", d.mColSymm, 90, 39, 39);
  VisitColor(v, "mColVert", d.mColVert, 0, 0, 0);
  VisitColor(v, "mColManga", d.mColManga, 0, 0, 0);
  VisitColor(v, "mColBody1", d.mColBody1, 0, 255, 0);
  VisitColor(v, "mColBody2", d.mColBody2, 233, 255, 19);
  VisitColor(v, "mColBody3", d.mColBody3, 0, 255, 255);
  VisitColor(v, "mColBone", d.mColBone, 0, 128, 255);
  VisitColor(v, "mColBoneCyl", d.mColBoneCyl, 255, 0, 0);
  v.Int("mShowVert", d.mShowVert, 2, 1, 3);
  v.Int("mShowAttrCol", d.mShowAttrCol, 1, 0, 2);
  v.Int("mShowAllDrag", d.mShowAllDrag, 1, 0, 1);
  v.Int("mIsSymm", d.mIsSymm, 0, 0, 1);
  v.Int("mShowSpeedDrag", d.mShowSpeedDrag, 0, 0, 1);
  v.Int("mSurfDivNum", d.mSurfDivNum, 2, 1, 3);
  v.Int("mShowFB", d.mShowFB, 0, 0, 1);
  v.Int("mMagX", d.mMagX, 100);
  v.Int("mMagY", d.mMagY, 100);
  v.Int("mMagZ", d.mMagZ, 100);
  v.Int("mMagFlag", d.mMagFlag, 1);
  v.Int("mMeshDivNum", d.mMeshDivNum, 5);
  v.Int("mMeshSimpleNum", d.mMeshSimpleNum, 50);
  v.Int("mRotateShapeNum", d.mRotateShapeNum, 12, 3, 360);
  v.Int("mSelectAngle", d.mSelectAngle, 20);
  v.Int("mBoneMod", d.mBoneMod, 1, 1, 3);
  v.Int("mBoneMode", d.mBoneMode, 1);
  v.Int("mUseHardView", d.mUseHardView, 0, 0, 1);
  for (int i = 0; i < 9; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "mVal%2d", i);  // "mVal 0": a blank before the digit
    // The load default of 1.0 applies when a key is absent from the profile. A new object holds
    // the kPreciseBuiltIn values instead, because the constructor runs ResetPreciseGroup after the
    // defaults.
    v.Double(key, d.mVal[i], 1.0, DoubleForm::kWidth11Dec3);
  }
  v.Int("mCflag", d.mCflag, 1);
  v.Int("mRflag", d.mRflag, 1);
  v.Int("mWinH", d.mWinH, 200);
  v.Int("mWinV", d.mWinV, 100);
  v.GlobalSwitch("mUseXor", Switch::kUseXor);
  v.GlobalSwitch("mVCard_Texture", Switch::kVCardTexture);
  v.GlobalSwitch("mVCard_Parallel", Switch::kVCardParallel);
  v.Int("mSharpLineVal", d.mSharpLineVal, 50);
  v.Int("mSharpVertVal", d.mSharpVertVal, 50);
  v.Int("mNewMode", d.mNewMode, 0, 0, 3);
  v.Int("mMangaMode", d.mMangaMode, 0, 0, 1);
  v.Double("mRasenVal_0", d.mRasenVal_0, 10.0, DoubleForm::kWidth11Dec3);
  v.Double("mRasenVal_1", d.mRasenVal_1, 10.0, DoubleForm::kWidth11Dec3);
  v.Int("mRasenNum_0", d.mRasenNum_0, 8);
  v.Int("mRasenNum_1", d.mRasenNum_1, 8);
  v.Double("mSinCurveVal_0", d.mSinCurveVal_0, 10.0, DoubleForm::kWidth11Dec3);
  v.Double("mSinCurveVal_1", d.mSinCurveVal_1, 10.0, DoubleForm::kWidth11Dec3);
  v.Int("mSinCurveNum_0", d.mSinCurveNum_0, 8);
  v.Int("mSinCurveNum_1", d.mSinCurveNum_1, 8);
  v.Int("mPipeMode", d.mPipeMode, 0, 0, 1);
  v.Int("mTenkaiVal_0", d.mTenkaiVal_0, 0);
  v.Int("mTenkaiVal_1", d.mTenkaiVal_1, 0);
  v.Int("mTenkaiVal_2", d.mTenkaiVal_2, 200);
  v.Int("mTenkaiVal_3", d.mTenkaiVal_3, 200);
  v.Int("mShowRotateHelp", d.mShowRotateHelp, 1);
  v.Int("mLimitTexSize", d.mLimitTexSize, 1, 0, 1);
  v.Int("mLimitTexSizeX", d.mLimitTexSizeX, 512, 1, 65536);
  v.Int("mLimitTexSizeY", d.mLimitTexSizeY, 512, 1, 65536);
  v.Text("mToolShortCut", d.mToolShortCut, "vapnhirlcmzkdeytfgbowju");
  v.Int("mPolyFace", d.mPolyFace, 0);
  v.Int("mHilite", d.mHilite, 2, 0, 2);
  // Each mesh's undo ring has eleven entries.
  v.Int("mUndoMax", d.mUndoMax, 9, 1, 11);
  for (int i = 0; i < 9; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "mDup2Val_%d", i);
    // Unlike mVal above, the load default here is the same table that ResetRepeatCopyGroup uses,
    // so both routes give 0 for the first six and 100 for the rest.
    v.Double(key, d.mDup2Val[i], kPreciseBuiltIn[i], DoubleForm::kWidth11Dec3);
  }
  v.Int("mDup2Num", d.mDup2Num, 1);
  v.Int("mDup2Check", d.mDup2Check, 1);
  v.Int("mDupCNum", d.mDupCNum, 1);
  v.Int("mDupCType", d.mDupCType, 1, 0, 1);
  v.Int("mDrawAxis", d.mDrawAxis, 0, 0, 1);
  v.Int("mBlueHandle", d.mBlueHandle, 0, 0, 1);
  v.Int("mJQuality", d.mJQuality, 98, 0, 100);
  v.Int("mLightDisc", d.mLightDisc, 0, 0, 1);
  v.Int("mMapDisc", d.mMapDisc, 0, 0, 1);
  v.Int("mNumDisc", d.mNumDisc, 0, 0, 1);
  v.Int("mWindowWidth", d.mWindowWidth, 450, 0, kMaxWindowSize);
  v.Int("mWindowHeight", d.mWindowHeight, 400, 0, kMaxWindowSize);
  v.Int("mBodyWindowWidth", d.mBodyWindowWidth, 400, 0, kMaxWindowSize);
  v.Int("mBodyWindowHeight", d.mBodyWindowHeight, 550, 0, kMaxWindowSize);
  v.Int("mWindowEven", d.mWindowEven, 0, 0, 1);
  v.Int("mWindowType", d.mWindowType, 0);
  v.Int("m4WinBegin", d.m4WinBegin, 0, 0, 1);
  v.Int("mViewDragWire", d.mViewDragWire, 72, 0, 360);
  v.Int("mVoidWire", d.mVoidWire, 1, 0, 1);
  v.Int("mStartBk", d.mStartBk, 0, 0, 1);
  VisitColor(v, "mStartBkCol", d.mStartBkCol, 255, 255, 255);
  v.Text("mStartBkPict", d.mStartBkPict, "");
  v.Int("mPolyIsSurf", d.mPolyIsSurf, 0, 0, 1);
  v.Int("mAnimToolLevel", d.mAnimToolLevel, 1, 1, 2);
  v.Int("mMVMode", d.mMVMode, 1, 0, 1);
  v.Int("m4Keta", d.m4Keta, 0, 0, 1);
  v.Int("mRBViewRot", d.mRBViewRot, 0, 0, 1);
  v.Int("mAboutChange", d.mAboutChange, 0);
  v.Text("mMyFolder", d.mMyFolder, "");
  v.Text("mTestFolder", d.mTestFolder, "");
  v.Int("mTestWndAdd", d.mTestWndAdd, 0);
  v.Int("mAutoSaveFlag", d.mAutoSaveFlag, 0, 0, 1);
  v.Int("mAutoSaveMin", d.mAutoSaveMin, 15, 0, 180);
  // Read, never written.
  v.LoadOnlyInt("mLineWidth", d.mLineWidth, 1, 0, 255);
  v.LoadOnlyInt("mScale", d.mScale, 0, 0, 7);
}

// Gives every field its load default.
struct DefaultsVisitor {
  // VisitKeys is a template, so the visitors share no base class; each must offer this same set of
  // methods. The range arguments need their own default values in each visitor, because many keys
  // call Int without a range.
  void Int(std::string_view, int& f, int def, int = kIntMin, int = kIntMax) { f = def; }
  void LoadOnlyInt(std::string_view, int& f, int def, int, int) { f = def; }
  void Short(std::string_view, short& f, short def) { f = def; }
  void Flag(std::string_view, uint8_t& f, uint8_t def) { f = def; }
  void Double(std::string_view, double& f, double def, DoubleForm) { f = def; }
  void Text(std::string_view, std::string& f, const char* def) { f = def; }
  // Left empty so that making a preferences object does not disturb the installed card switches.
  void GlobalSwitch(std::string_view, Switch) {}
};

// Reads each key from the profile into the visited record, passing the load default along for the
// profile to use. It normalises values as they come in, but the installed card switches are
// changed directly, outside the record.
struct LoadVisitor {
  CvProfile& profile;
  const char* section;
  CvCardSwitches* card;  // null: the card switches are not read

  void Int(std::string_view key, int& f, int def, int lo = kIntMin, int hi = kIntMax) {
    // For example, a stored mUndoMax of 50 loads as 11 and a stored 0 loads as 1. Keys without a
    // range pass through unchanged, since the limits are then the whole int range.
    f = std::clamp(profile.GetInt(section, key, def), lo, hi);
  }
  void LoadOnlyInt(std::string_view key, int& f, int def, int lo, int hi) { Int(key, f, def, lo, hi); }
  void Short(std::string_view key, short& f, short def) {
    f = ClampShort(profile.GetInt(section, key, def));
  }
  void Flag(std::string_view key, uint8_t& f, uint8_t def) {
    // Any non-zero number counts as on, so the field holds only 0 or 1 afterwards.
    f = profile.GetInt(section, key, def) != 0 ? 1 : 0;
  }
  void Double(std::string_view key, double& f, double def, DoubleForm) {
    // The default travels as text because doubles are stored as strings; it goes through
    // ParseDouble like a stored value. It is formatted with six decimals regardless of the key's
    // own form, which affects only writing.
    const std::string text = profile.GetString(section, key, FormatDouble(def, DoubleForm::kDec6));
    f = ParseDouble(text);
  }
  void Text(std::string_view key, std::string& f, const char* def) {
    f = profile.GetString(section, key, def);
  }
  // Applied at once, whatever the stored version. XOR drawing is always on.
  void GlobalSwitch(std::string_view key, Switch s) {
    if (s == Switch::kUseXor || card == nullptr) return;
    // An absent key reads as 1, so a switch is on unless the profile turns it off.
    SwitchField(*card, s) = profile.GetInt(section, key, 1) != 0 ? 1 : 0;
  }
};

// Pulls every ranged field back into its range.
struct ClampVisitor {
  void Int(std::string_view, int& f, int, int lo = kIntMin, int hi = kIntMax) { f = std::clamp(f, lo, hi); }
  void LoadOnlyInt(std::string_view key, int& f, int def, int lo, int hi) { Int(key, f, def, lo, hi); }
  void Short(std::string_view, short&, short) {}
  void Flag(std::string_view, uint8_t& f, uint8_t) { f = f != 0 ? 1 : 0; }
  void Double(std::string_view, double& f, double def, DoubleForm) {
    // Finite values pass unchanged since doubles have no range here; only NaN and infinities are
    // replaced, by the key's load default.
    if (!std::isfinite(f)) f = def;
  }
  void Text(std::string_view, std::string&, const char*) {}
  void GlobalSwitch(std::string_view, Switch) {}
};

struct SaveVisitor {
  CvProfile& profile;
  const char* section;
  // A copy, because SwitchField needs a set it may write to; the installed switches are only read
  // when saving.
  CvCardSwitches card;  // the installed set, or the built-in one

  void Int(std::string_view key, int& f, int, int = kIntMin, int = kIntMax) {
    profile.PutInt(section, key, f);
  }
  void LoadOnlyInt(std::string_view, int&, int, int, int) {}
  void Short(std::string_view key, short& f, short) { profile.PutInt(section, key, f); }
  void Flag(std::string_view key, uint8_t& f, uint8_t) { profile.PutInt(section, key, f); }
  void Double(std::string_view key, double& f, double, DoubleForm form) {
    profile.PutString(section, key, FormatDouble(f, form));
  }
  void Text(std::string_view key, std::string& f, const char*) {
    profile.PutString(section, key, f);
  }
  void GlobalSwitch(std::string_view key, Switch s) {
    // kUseXor is answered here before SwitchField is reached, which would otherwise hand back the
    // texture switch for it.
    profile.PutInt(section, key, s == Switch::kUseXor ? 1 : SwitchField(card, s));
  }
};

}  // namespace

// The order of the steps matters: the defaults fill every stored field first, then the later steps
// replace some of them. A new object can therefore differ from one loaded from an empty profile:
// mAutoSaveMin starts at 10 here but loads as 15, and mDupCNum starts at 3 but loads as 1.
CvPrefs::CvPrefs(CvProfile* profile, CvWindowPlacer* windows)
    : mProfile(profile), mWindows(windows) {
  DefaultsVisitor defaults;
  VisitKeys(defaults, *this, DefaultMainFrameSize());
  // A position of -1, -1 marks a window that has not been placed yet. Load checks the palette for
  // this mark before it moves anything.
  for (CvPrefsPoint* p : {&mMainFrm, &mPalet, &mMap, &mNum, &mLight, &mDebug, &mKey}) {
    p->h = -1;
    p->v = -1;
  }
  ResetGeneralGroup();
  ResetDisplayGroup();
  ResetPreciseGroup();
  ResetRepeatCopyGroup();
  // Built-in values that differ from the load defaults outside those groups.
  mDupCNum = 3;
  mAutoSaveMin = 10;
  // This field and the two below have no entry in VisitKeys, so Load and Save pass them by and
  // this is where they get their first value.
  mExportSurfLevel = 2;
  mSpareInt = 0;
  mBevelAmount = 10.0;
}

// Corrects the given record in place and reports nothing; Load calls it on its scratch copy before
// comparing versions. A field with a range ends inside it, so new range limits belong in VisitKeys
// rather than here.
void CvPrefs::ValidateData(CvPrefsData& d) {
  const int version = d.Version;
  // A value such as 500 becomes 12, where clamping would have given 360. The key therefore has no
  // range in VisitKeys.
  if (d.mFlagDivNum < 3 || d.mFlagDivNum > 360) d.mFlagDivNum = 12;
  ClampVisitor clamp;
  VisitKeys(clamp, d, {});
  d.Version = version;
  // The tool letters: 23 printable characters, else the built-in table.
  const std::string& letters = d.mToolShortCut;
  // Only the first 23 characters are tested, and the size check comes first so the range never
  // runs past the end. A longer string with a valid start is kept whole; a shorter one, or one
  // with a blank among the first 23, is replaced entirely.
  const bool fits = letters.size() >= 23 && std::all_of(letters.begin(), letters.begin() + 23, [](char c) {
                      return c > 0x20 && c < 0x7f;
                    });
  if (!fits) d.mToolShortCut = "vapnhirlcmzkdeytfgbowju";
}

// Falls back to the application's profile when none was given at construction, so Load and Save
// need no null check.
CvProfile& CvPrefs::Profile() { return mProfile ? *mProfile : CvAppProfile(); }

// The smaller of the screen and 930 by 750, taken per side: an 800 by 600 screen gives 800 by 600,
// a 1920 by 700 screen gives 930 by 700. Without a window placer the full 930 by 750 is used.
CvPrefsPoint CvPrefs::DefaultMainFrameSize() {
  int w = 930, h = 750;
  if (mWindows) {
    int sw = w, sh = h;
    mWindows->GetScreenSize(sw, sh);
    w = std::min(sw, 930);
    h = std::min(sh, 750);
  }
  return {ClampShort(w), ClampShort(h)};
}

// Reads this single key without touching the other fields or checking the version, and always
// returns true.
bool CvPrefs::LoadAboutChange() {
  mAboutChange = Profile().GetInt(kSection, "mAboutChange", 0);
  return true;
}

// Returns true only when windows were placed, not merely when values were read: a matching version
// with an unplaced palette still adopts the settings but returns false. The shown record is
// optional; when the windows are not placed, only its palette and angle entries are set.
bool CvPrefs::Load(CvPrefsShown* shown) {
  // Starting from the current values means any data field without a key survives the assignment
  // back. On a version mismatch the scratch is dropped and this object stays as it was, although
  // the card switches have already been applied by the reader.
  CvPrefsData scratch = *this;
  LoadVisitor reader{Profile(), kSection, mCardSwitches};
  VisitKeys(reader, scratch, DefaultMainFrameSize());

  ValidateData(scratch);

  bool placed = false;
  if (scratch.Version == kVersion) {
    // The record must be adopted before the windows are placed, since PlaceWindow takes the main
    // frame's size from mMainFrm2.
    static_cast<CvPrefsData&>(*this) = scratch;
    // Both halves must be -1 to count as unplaced. Such a pair gets into the profile when Save
    // runs without a window placer on a freshly built object.
    if (!(mPalet.h == -1 && mPalet.v == -1)) {
      PlaceWindow(CvPrefsWindow::kMainFrame, CvPackWindowPos(mMainFrm.h, mMainFrm.v), false);
      // The palette and angle windows are shown whatever nPalet and nMap say, in keeping with the
      // two entries set to 1 at the end.
      PlaceWindow(CvPrefsWindow::kToolPalette, CvPackWindowPos(mPalet.h, mPalet.v), true);
      PlaceWindow(CvPrefsWindow::kAngle, CvPackWindowPos(mMap.h, mMap.v), true);
      PlaceWindow(CvPrefsWindow::kNumeric, CvPackWindowPos(mNum.h, mNum.v), nNum != 0);
      PlaceWindow(CvPrefsWindow::kLight, CvPackWindowPos(mLight.h, mLight.v), nLight != 0);
      PlaceWindow(CvPrefsWindow::kKeyboard, CvPackWindowPos(mKey.h, mKey.v), nKey != 0);
      if (shown) {
        shown->mNumeric = nNum;
        shown->mLight = nLight;
        shown->mKeyboard = nKey;
        shown->mLayer = nLayer;
        shown->mLibrary = nLib;
      }
      // Moves first and sizes afterwards; PlaceWindow itself sizes only the main frame.
      auto placeSized = [this](CvPrefsWindow w, CvPrefsPoint pos, bool show, int width, int height) {
        PlaceWindow(w, CvPackWindowPos(pos.h, pos.v), show);
        if (mWindows) mWindows->ResizeWindow(w, width, height);
      };
      placeSized(CvPrefsWindow::kLayer, mLayer, nLayer != 0, mLayerWidth, mLayerHeight);
      placeSized(CvPrefsWindow::kLibrary, mLib, nLib != 0, mLibWinSize.h, mLibWinSize.v);
      // The morph and animation windows are shown by view activation.
      if (shown) shown->mMorph = nMorph;
      placeSized(CvPrefsWindow::kMorph, mMorph, false, mMorphWidth, mMorphHeight);
      if (shown) shown->mAnim = nAnim;
      placeSized(CvPrefsWindow::kAnim, mAnim, false, mAnimWidth, mAnimHeight);
      placed = true;
    }
  }
  if (shown) {
    shown->mPalette = 1;
    shown->mAngle = 1;
  }
  return placed;
}

// With a window placer, the live positions, sizes and visibility replace the stored ones before
// anything is written; without one, the fields are written as they stand. The result is that of
// the final flush.
bool CvPrefs::Save() {
  if (mWindows) {
    auto place = [this](CvPrefsWindow w, CvPrefsPoint& pos, uint8_t& shown) {
      // Starts from the stored state, so when the window's rectangle cannot be read,
      // GetWindowPlace leaves both position and visibility unchanged.
      bool visible = shown != 0;
      GetWindowPlace(w, pos, &visible);
      shown = visible ? 1 : 0;
    };
    auto size = [this](CvPrefsWindow w, int& width, int& height) {
      int l, t, sw, sh;
      if (mWindows->GetWindowRect(w, l, t, sw, sh)) {
        width = sw;
        height = sh;
      }
    };
    // Also refreshes mMainFrm2 with the frame's width and height, which is why no separate size
    // step follows. The null pointer says that its visibility is not recorded.
    GetWindowPlace(CvPrefsWindow::kMainFrame, mMainFrm, nullptr);
    place(CvPrefsWindow::kToolPalette, mPalet, nPalet);
    place(CvPrefsWindow::kAngle, mMap, nMap);
    place(CvPrefsWindow::kNumeric, mNum, nNum);
    place(CvPrefsWindow::kLight, mLight, nLight);
    place(CvPrefsWindow::kKeyboard, mKey, nKey);
    place(CvPrefsWindow::kLayer, mLayer, nLayer);
    size(CvPrefsWindow::kLayer, mLayerWidth, mLayerHeight);
    place(CvPrefsWindow::kLibrary, mLib, nLib);
    // The library size is held in shorts while the helper fills ints, so it passes through locals.
    // They start with the old size, which is kept if the window cannot be read.
    int libW = mLibWinSize.h, libH = mLibWinSize.v;
    size(CvPrefsWindow::kLibrary, libW, libH);
    mLibWinSize = {ClampShort(libW), ClampShort(libH)};
    place(CvPrefsWindow::kMorph, mMorph, nMorph);
    size(CvPrefsWindow::kMorph, mMorphWidth, mMorphHeight);
    place(CvPrefsWindow::kAnim, mAnim, nAnim);
    size(CvPrefsWindow::kAnim, mAnimWidth, mAnimHeight);
  }
  CvProfile& profile = Profile();
  SaveVisitor writer{profile, kSection, mCardSwitches != nullptr ? *mCardSwitches : CvCardSwitches{}};
  // Stamped before the walk, because Version is itself one of the keys written and the next Load
  // accepts only this value.
  Version = kVersion;
  VisitKeys(writer, *this, {});
  return profile.Flush();
}

// Leaves out and visible untouched when there is no placer or the window has no rectangle.
// Negative positions are stored as 0, so a window at -8, 20 is recorded at 0, 20.
void CvPrefs::GetWindowPlace(CvPrefsWindow window, CvPrefsPoint& out, bool* visible) {
  int left, top, width, height;
  if (!mWindows || !mWindows->GetWindowRect(window, left, top, width, height)) return;
  out.h = ClampShort(std::max(left, 0));
  out.v = ClampShort(std::max(top, 0));
  if (visible) *visible = mWindows->IsWindowVisible(window);
  if (window == CvPrefsWindow::kMainFrame) {
    mMainFrm2.h = ClampShort(width);
    mMainFrm2.v = ClampShort(height);
  }
}

// Takes a position with x in the upper 16 bits and y in the lower 16, and moves a window there
// after making sure its corner can be reached on the screen. Does nothing without a placer.
void CvPrefs::PlaceWindow(CvPrefsWindow window, int position, bool show) {
  if (!mWindows) return;
  // The cast to int16_t restores the sign of each half: 0x003F004A gives 63, 74, while 0xFFFF in
  // either half gives -1.
  int x = static_cast<int16_t>(static_cast<uint32_t>(position) >> 16);
  int y = static_cast<int16_t>(static_cast<uint32_t>(position) & 0xFFFF);
  int right = 0, bottom = 0;
  mWindows->GetScreenSize(right, bottom);
  auto inside = [&](int px, int py) { return px >= 0 && px < right && py >= 0 && py < bottom; };
  // The corner and a point 30 pixels further in must both lie on the screen. On a 1024 by 768
  // screen, 1500, 100 is pulled back to 994, 100, whereas 1010, 100 is not past the edge, stays as
  // it is, fails the second test and ends at 200, 200.
  if (!inside(x, y) || !inside(x + 30, y + 30)) {
    if (x < 0) x = 30;
    if (x >= right) x = right - 30;
    if (y < 0) y = 30;
    if (y >= bottom) y = bottom - 30;
    // The second test uses 28 rather than 30 because a corner just moved to right - 30 would reach
    // exactly right, which counts as outside.
    if (!inside(x, y) || !inside(x + 28, y + 28)) x = y = 200;
  }
  mWindows->MoveWindow(window, x, y);
  // Uses the size last loaded or saved in mMainFrm2, and does so before the window is shown.
  if (window == CvPrefsWindow::kMainFrame) mWindows->ResizeWindow(window, mMainFrm2.h, mMainFrm2.v);
  if (show) mWindows->ShowWindow(window);
}

// The right side is assigned through the references from TextureFields, so the numbers follow that
// function's order: map, str, h, w. The other one-line resets below work the same way.
void CvPrefs::ResetTextureGroup() { TextureFields(*this) = std::tuple(1, 1, 1, 1); }

void CvPrefs::ResetViewGroup() {
  mDistMin = 20;
  mDistMax = 1;
  mViewDragWire = 72;
  mVoidWire = 1;
}

void CvPrefs::ResetGeneralGroup() {
  mLimitTexSizeX = 512;
  mLimitTexSizeY = 512;
  mPrefTag = 1;
  mDispSymmMess = 1;
  mDispHelpMess = 1;
  mShowRotateHelp = 1;
  mLimitTexSize = 1;
  mHilite = 2;
  mPolyFace = 0;
  mBlueHandle = 0;
  mMVMode = 1;
  m4Keta = 0;
  mRBViewRot = 0;
  mAboutChange = 0;
}

// Sets mAutoSaveMin to 10 as the constructor does; a profile lacking that key loads 15.
void CvPrefs::ResetOperationGroup() {
  mFlagPopup = 1;
  mFlagDivNum = 12;
  mFlagTrans = 0;
  mFlagBackup = 0;
  mUndoMax = 9;
  mAutoSaveFlag = 0;
  mAutoSaveMin = 10;
}

void CvPrefs::ResetWindowGroup() {
  mNewMode = 0;
  mWindowWidth = 450;
  mWindowHeight = 400;
  mBodyWindowWidth = 400;
  mBodyWindowHeight = 550;
  mWindowEven = 0;
  mWindowType = 0;
  mScale = 0;
}

// Run by the constructor too, so these are the values of a new object. Some colours differ from
// the load defaults: mColBone is 5, 220, 255 here, but a profile without its keys gives 0, 128,
// 255.
void CvPrefs::ResetDisplayGroup() {
  mViewTag = 1;
  mShowAttrCol = 1;
  mShowAllDrag = 1;
  mBoneMode = 1;
  mColSelect = {255, 0, 0};
  mColPoly = {0, 0, 0};
  mColSharp = {0, 0, 255};
  mColGroup = {73, 2, 84};
  mColSymm = {89, 38, 38};
  mColVert = {0, 0, 0};
  mColManga = {0, 0, 0};
  mColBody1 = {0, 255, 0};
  mColBody2 = {233, 255, 19};
  mColBody3 = {0, 255, 255};
  mColBone = {5, 220, 255};
  mColBoneCyl = {255, 0, 0};
  mShowVert = 2;
  mSurfDivNum = 2;
  mIsSymm = 0;
  mShowFB = 0;
  mUseHardView = 0;
  mDrawAxis = 0;
}

// Ties the by-value parameters only to match the tuple's shape; the values are copied into the
// fields within this statement, so no reference to a parameter outlives the call. Values are
// stored unchecked here, as in the other Set methods.
void CvPrefs::SetTextureSettings(int map, int str, int h, int w) { TextureFields(*this) = std::tie(map, str, h, w); }

void CvPrefs::GetTextureSettings(int& map, int& str, int& h, int& w) const {
  std::tie(map, str, h, w) = TextureFields(*this);
}

void CvPrefs::ResetExtrudeGroup() { ExtrudeFields(*this) = std::tuple(100.0, 1); }

void CvPrefs::SetExtrudeSettings(double value, int method) { ExtrudeFields(*this) = std::tie(value, method); }

void CvPrefs::GetExtrudeSettings(double& value, int& method) const { std::tie(value, method) = ExtrudeFields(*this); }

void CvPrefs::ResetImportGroup() { ImportFields(*this) = std::tuple(60, 4, 0, 1.0); }

void CvPrefs::SetImportSettings(int angle, int div, int mode, double scale) {
  ImportFields(*this) = std::tie(angle, div, mode, scale);
}

void CvPrefs::GetImportSettings(int& angle, int& div, int& mode, double& scale) const {
  std::tie(angle, div, mode, scale) = ImportFields(*this);
}

void CvPrefs::ResetMagnifyGroup() { MagnifyFields(*this) = std::tuple(100, 100, 100, 1); }

void CvPrefs::GetMagnifySettings(int& x, int& y, int& z, int& flag) const {
  std::tie(x, y, z, flag) = MagnifyFields(*this);
}

void CvPrefs::SetMagnifySettings(int x, int y, int z, int flag) { MagnifyFields(*this) = std::tie(x, y, z, flag); }

// Resets the nine values and the four dialog fields, which VisitKeys stores under separate keys.
void CvPrefs::ResetPreciseGroup() {
  std::copy(kPreciseBuiltIn, kPreciseBuiltIn + 9, mVal);
  PreciseFields(*this) = std::tuple(1, 1, 200, 100);
}

// The caller must supply room for nine doubles: the 9 in the parameter is not enforced by the
// language, and all nine are written. The same holds for the repeat-copy pair below.
void CvPrefs::GetPreciseSettings(double values[9], int& cflag, int& rflag, int& winH, int& winV) const {
  std::copy(mVal, mVal + 9, values);
  std::tie(cflag, rflag, winH, winV) = PreciseFields(*this);
}

void CvPrefs::SetPreciseSettings(const double values[9], int cflag, int rflag, int winH, int winV) {
  std::copy(values, values + 9, mVal);
  PreciseFields(*this) = std::tie(cflag, rflag, winH, winV);
}

void CvPrefs::ResetRepeatCopyGroup() {
  std::copy(kPreciseBuiltIn, kPreciseBuiltIn + 9, mDup2Val);
  RepeatCopyFields(*this) = std::tuple(1, 1);
}

void CvPrefs::GetRepeatCopySettings(int& num, int& check, double values[9]) const {
  std::tie(num, check) = RepeatCopyFields(*this);
  std::copy(mDup2Val, mDup2Val + 9, values);
}

void CvPrefs::SetRepeatCopySettings(int num, int check, const double values[9]) {
  RepeatCopyFields(*this) = std::tie(num, check);
  std::copy(values, values + 9, mDup2Val);
}

// Gives a count of 3, matching the constructor, where an absent key loads as 1.
void CvPrefs::ResetCircularGroup() { CircularFields(*this) = std::tuple(3, 1); }

void CvPrefs::GetCircularSettings(int& num, int& type) const { std::tie(num, type) = CircularFields(*this); }

void CvPrefs::SetCircularSettings(int num, int type) { CircularFields(*this) = std::tie(num, type); }

void CvPrefs::ResetSharpGroup() {
  mSharpLineVal = 50;
  mSharpVertVal = 50;
  // Not among the stored keys, so this reset concerns the running program only.
  mExportSurfLevel = 2;
}

void CvPrefs::ResetHelixGroup() { HelixFields(*this) = std::tuple(10.0, 10.0, 8, 8); }

// Splits the mixed tuple into two arrays of two: the doubles come first in HelixFields, then the
// counts. The sine methods below use the same layout.
void CvPrefs::GetHelixSettings(double values[2], int counts[2]) const {
  std::tie(values[0], values[1], counts[0], counts[1]) = HelixFields(*this);
}

void CvPrefs::SetHelixSettings(const double values[2], const int counts[2]) {
  HelixFields(*this) = std::tie(values[0], values[1], counts[0], counts[1]);
}

void CvPrefs::ResetSineGroup() { SineFields(*this) = std::tuple(10.0, 10.0, 8, 8); }

void CvPrefs::GetSineSettings(double values[2], int counts[2]) const {
  std::tie(values[0], values[1], counts[0], counts[1]) = SineFields(*this);
}

void CvPrefs::SetSineSettings(const double values[2], const int counts[2]) {
  SineFields(*this) = std::tie(values[0], values[1], counts[0], counts[1]);
}

void CvPrefs::ResetUnfoldGroup() {
  mTenkaiVal_0 = 0;
  mTenkaiVal_1 = 0;
  mTenkaiVal_2 = 200;
  mTenkaiVal_3 = 200;
}

// Makes three line colours equal to mColSymm and sets mShowVert to 0 until PopPlainLineColors
// restores them. There is one set of saved fields, not a stack: a second call before the pop would
// save the plain colours over the real ones. Saving the preferences in between would write the
// temporary values.
void CvPrefs::PushPlainLineColors() {
  mSavedPoly = mColPoly;
  mSavedSharp = mColSharp;
  mSavedGroup = mColGroup;
  mSavedShowVert = mShowVert;
  mColPoly = mColSharp = mColGroup = mColSymm;
  mShowVert = 0;
}

// Needs a preceding PushPlainLineColors, which fills the saved fields. Changes made to these three
// colours or to mShowVert since then are lost; mColSymm was never altered and needs no restoring.
void CvPrefs::PopPlainLineColors() {
  mColPoly = mSavedPoly;
  mColSharp = mSavedSharp;
  mColGroup = mSavedGroup;
  mShowVert = mSavedShowVert;
}
