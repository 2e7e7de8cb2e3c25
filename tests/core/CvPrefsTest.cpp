/*
 * Runs a preferences object against a profile file on disk and a fake window system, then compares
 * field values, file text and recorded window moves. On the way in, a fixture text goes through
 * CvFileProfile into CvPrefs::Load, which fills the fields and places windows through FakePlacer.
 * On the way out, Save takes places and visibility from the placer and writes the keys to the
 * file. Two sets of defaults are at work: the built-in values a constructed object holds, and the
 * load defaults for keys absent from a section. The later tests use the profile file without a
 * preferences object, and check Validate alone.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/CvCardSwitches.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace prefs_test {

// One pretend window. Tests fill it with brace lists such as {true, 12, 34, 50, 400, true, 0}, so
// the order of the fields matters: exists, left, top, width, height, visible, moves.
struct FakeWindow {
  // When false, GetWindowRect fails for this window, which stands for a window that was not
  // created.
  bool exists = true;
  int left = 0, top = 0, width = 100, height = 80;
  bool visible = false;
  // Counts the MoveWindow calls, so a window that was not placed can be told from one that was
  // moved to where it already stood.
  int moves = 0;
};

// Stands in for the real window system. CvPrefs calls the overrides, while the tests set up and
// inspect the public map directly.
class FakePlacer : public CvWindowPlacer {
 public:
  int screenW = 1280, screenH = 1024;
  std::map<CvPrefsWindow, FakeWindow> windows;

  FakePlacer() {
    // Relies on the enumerators running from 0 with kAnim as the last. The map is filled up front
    // so that loops over it meet an entry for each window in that range, even one that CvPrefs did
    // not touch.
    for (int w = 0; w <= static_cast<int>(CvPrefsWindow::kAnim); ++w) {
      windows[static_cast<CvPrefsWindow>(w)] = {};
    }
  }
  void GetScreenSize(int& w, int& h) override {
    w = screenW;
    h = screenH;
  }
  bool GetWindowRect(CvPrefsWindow w, int& l, int& t, int& width, int& height) override {
    const FakeWindow& f = windows[w];
    // The output arguments stay untouched on failure, so a caller must look at the result before
    // using them.
    if (!f.exists) return false;
    l = f.left;
    t = f.top;
    width = f.width;
    height = f.height;
    return true;
  }
  bool IsWindowVisible(CvPrefsWindow w) override { return windows[w].visible; }
  void MoveWindow(CvPrefsWindow w, int l, int t) override {
    windows[w].left = l;
    windows[w].top = t;
    windows[w].moves++;
  }
  void ResizeWindow(CvPrefsWindow w, int width, int height) override {
    windows[w].width = width;
    windows[w].height = height;
  }
  // Nothing in this class hides a window again. A test that needs a hidden one clears the visible
  // field itself.
  void ShowWindow(CvPrefsWindow w) override { windows[w].visible = true; }
};

// Gives each test a temporary folder of its own, plus helpers to write a profile text and to look
// at the saved text line by line.
class PrefsTest : public ::testing::Test {
 protected:
  // Must be declared before dir, because members are initialised in declaration order and dir asks
  // this object for its path.
  testsupport::TempFolder mTempFolder{"cvprefs"};
  const fs::path dir = mTempFolder.Path();

  fs::path Fixture(const std::string& name, const std::string& text) {
    const fs::path p = dir / name;
    // Binary mode keeps \r\n in a fixture as written. The stream is a temporary, so it is flushed
    // and closed at the end of this statement, before a profile opens the file.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Splits at \n only, so a \r would stay in the line. A final newline adds no empty last line,
  // which lets lines.size() - 1 stand for the last key.
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
  }
  // Compares whole lines, so looking for "mUndoMax=1" is not satisfied by "mUndoMax=11".
  static bool HasLine(const std::string& text, const std::string& line) {
    for (const std::string& l : Lines(text)) {
      if (l == line) return true;
    }
    return false;
  }
  // Answers the index of the first line that begins with the prefix, or SIZE_MAX if none does.
  // Callers end the prefix with "=" so that a longer key with the same beginning does not match.
  static size_t LineIndex(const std::string& text, const std::string& prefix) {
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
      // With a start position of 0, rfind tests the beginning of the line only and does not search
      // further in.
      if (lines[i].rfind(prefix, 0) == 0) return i;
    }
    return SIZE_MAX;
  }
};

TEST_F(PrefsTest, ConstructionGivesBuiltInValues) {
  FakePlacer placer;
  placer.screenW = 800;  // narrower than the 930 cap
  // Without a profile the object still gets its built-in values; the file matters only to loading
  // and saving.
  CvPrefs p(nullptr, &placer);
  EXPECT_EQ(p.Version, 31);
  for (const CvPrefsPoint* w : {&p.mMainFrm, &p.mPalet, &p.mMap, &p.mNum, &p.mLight, &p.mDebug, &p.mKey}) {
    // For the palette, -1 in both coordinates means that no place has been set, and Load then
    // places no windows, as UnplacedPaletteLoadsValuesButPlacesNothing shows.
    EXPECT_EQ(w->h, -1);
    EXPECT_EQ(w->v, -1);
  }
  EXPECT_EQ(p.mMainFrm2.h, 800);
  EXPECT_EQ(p.mMainFrm2.v, 750);
  EXPECT_EQ(p.mLayer.h, 820);
  EXPECT_EQ(p.mLayer.v, 510);
  EXPECT_EQ(p.mAutoSaveMin, 10);
  EXPECT_EQ(p.mDupCNum, 3);
  EXPECT_EQ(p.mColBone.red, 5);
  EXPECT_EQ(p.mColBone.green, 220);
  EXPECT_EQ(p.mColBone.blue, 255);
  EXPECT_EQ(p.mColGroup.red, 73);
  EXPECT_EQ(p.mColSymm.green, 38);
  // The first six values are 0 and the last three 100. The precise and the repeat copy settings
  // start from the same nine numbers but keep them in separate arrays.
  const double precise[9] = {0, 0, 0, 0, 0, 0, 100, 100, 100};
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(p.mVal[i], precise[i]) << i;
    EXPECT_EQ(p.mDup2Val[i], precise[i]) << i;
  }
  EXPECT_EQ(p.mToolShortCut, "vapnhirlcmzkdeytfgbowju");
  EXPECT_EQ(p.mJQuality, 98);
  EXPECT_EQ(p.mUndoMax, 9);
  EXPECT_EQ(p.nPalet, 1);
  EXPECT_EQ(p.nLib, 1);
  EXPECT_EQ(p.mLineWidth, 1);
  EXPECT_EQ(p.mExportSurfLevel, 2);
  EXPECT_EQ(p.mBevelAmount, 10.0);
  EXPECT_EQ(p.mStartBkCol.red, 255);
}

TEST_F(PrefsTest, EmptySectionLoadsLoadDefaultsAndPlacesWindows) {
  CvFileProfile profile(Fixture("empty.conf", "[Morvex5]\n"));
  FakePlacer placer;
  CvPrefs p(&profile, &placer);
  CvPrefsShown shown;
  // A section without a Version key is accepted as current. Version=30, in the next test, makes
  // Load answer false.
  ASSERT_TRUE(p.Load(&shown));
  const FakeWindow& palette = placer.windows[CvPrefsWindow::kToolPalette];
  EXPECT_EQ(palette.left, 0);
  EXPECT_EQ(palette.top, 74);
  EXPECT_TRUE(palette.visible);
  const FakeWindow& angle = placer.windows[CvPrefsWindow::kAngle];
  EXPECT_EQ(angle.left, 820);
  EXPECT_EQ(angle.top, 74);
  EXPECT_TRUE(angle.visible);
  const FakeWindow& frame = placer.windows[CvPrefsWindow::kMainFrame];
  EXPECT_EQ(frame.left, 63);
  EXPECT_EQ(frame.top, 0);
  // The screen here is 1280 wide, so the cap of 930 decides the width. On the 800 wide screen of
  // the test above it was the screen that decided.
  EXPECT_EQ(frame.width, 930);
  EXPECT_EQ(frame.height, 750);
  // The main frame is moved and sized but not shown by Load, unlike the palette, the angle window
  // and the library.
  EXPECT_FALSE(frame.visible);
  EXPECT_FALSE(placer.windows[CvPrefsWindow::kNumeric].visible);
  const FakeWindow& lib = placer.windows[CvPrefsWindow::kLibrary];
  EXPECT_TRUE(lib.visible);
  EXPECT_EQ(lib.width, 580);
  EXPECT_EQ(lib.height, 150);
  EXPECT_EQ(placer.windows[CvPrefsWindow::kLayer].width, 180);
  EXPECT_EQ(placer.windows[CvPrefsWindow::kAnim].left, 550);
  EXPECT_EQ(placer.windows[CvPrefsWindow::kAnim].width, 460);

  // These are load defaults, and several differ from the built-in values: mAutoSaveMin goes from
  // 10 to 15, mDupCNum from 3 to 1, mColGroup.red from 73 to 74, and all nine mVal entries become
  // 1.0. The two sets must not be merged.
  EXPECT_EQ(p.mAutoSaveMin, 15);
  EXPECT_EQ(p.mDupCNum, 1);
  EXPECT_EQ(p.mColBone.red, 0);
  EXPECT_EQ(p.mColBone.green, 128);
  EXPECT_EQ(p.mColBone.blue, 255);
  EXPECT_EQ(p.mColGroup.red, 74);
  for (double v : p.mVal) EXPECT_EQ(v, 1.0);
  EXPECT_EQ(p.mLineWidth, 1);
  // The flags handed back to the caller match the windows made visible above: palette, angle and
  // library, but not the numeric window.
  EXPECT_EQ(shown.mPalette, 1);
  EXPECT_EQ(shown.mAngle, 1);
  EXPECT_EQ(shown.mLibrary, 1);
  EXPECT_EQ(shown.mNumeric, 0);
}

TEST_F(PrefsTest, OtherVersionKeepsBuiltInsButAppliesSwitches) {
  CvFileProfile profile(Fixture("v30.conf",
                                "[Morvex5]\nVersion=30\nmAutoSaveMin=33\nmUndoMax=4\n"
                                "mUseXor=0\nmVCard_Texture=0\nmVCard_Parallel=5\n"
                                "mPalet.h=10\nmPalet.v=10\n"));
  FakePlacer placer;
  CvPrefs p(&profile, &placer);
  CvCardSwitches card;
  // Starts at 0 so that the 1 expected below can only come from the file, where the stored 5 ends
  // up as 1.
  card.mParallel = 0;
  // Load writes the card switches through this pointer, so it has to be set first and the object
  // has to outlive the call.
  p.SetCardSwitches(&card);
  CvPrefsShown shown;
  // A section of another version is refused for the ordinary values: the stored 33, 4 and palette
  // place are ignored and the built-in 10, 9 and -1 remain. The card switches are still taken
  // over.
  EXPECT_FALSE(p.Load(&shown));
  EXPECT_EQ(p.mAutoSaveMin, 10);
  EXPECT_EQ(p.mUndoMax, 9);
  EXPECT_EQ(p.mPalet.h, -1);
  EXPECT_EQ(card.mTexture, 0);
  EXPECT_EQ(card.mParallel, 1);
  for (auto& [w, f] : placer.windows) EXPECT_EQ(f.moves, 0);
  // The palette and angle flags are 1 even though no window was moved, so a caller cannot read
  // them as proof that Load placed anything.
  EXPECT_EQ(shown.mPalette, 1);
  EXPECT_EQ(shown.mAngle, 1);
}

TEST_F(PrefsTest, UnplacedPaletteLoadsValuesButPlacesNothing) {
  CvFileProfile profile(Fixture("noplace.conf",
                                "[Morvex5]\nVersion=31\nmPalet.h=-1\nmPalet.v=-1\nmUndoMax=4\nnNum=1\n"));
  FakePlacer placer;
  CvPrefs p(&profile, &placer);
  CvPrefsShown shown;
  // The result is false although the values were read, as mUndoMax being 4 proves. With this file
  // false tells that the windows were not placed, not that the fields are unchanged.
  EXPECT_FALSE(p.Load(&shown));
  EXPECT_EQ(p.mUndoMax, 4);
  for (auto& [w, f] : placer.windows) EXPECT_EQ(f.moves, 0);
  // nNum=1 stands in the file, but no placing took place, so the numeric window is not reported as
  // shown.
  EXPECT_EQ(shown.mNumeric, 0);
  EXPECT_EQ(shown.mPalette, 1);
}

TEST_F(PrefsTest, NegativeWindowPositionsArePulledOnScreen) {
  // The palette's -500 is an ordinary position to be corrected. It is not taken for the unplaced
  // mark, which the test above writes as -1 in both coordinates.
  CvFileProfile profile(Fixture("neg.conf",
                                "[Morvex5]\nmPalet.h=-500\nmPalet.v=40\n"
                                "mNum.h=-3\nmNum.v=-7\nnNum=1\n"
                                "mKey.h=5000\nmKey.v=100\nnKey=1\n"));
  FakePlacer placer;
  CvPrefs p(&profile, &placer);
  CvPrefsShown shown;
  ASSERT_TRUE(p.Load(&shown));
  EXPECT_EQ(placer.windows[CvPrefsWindow::kToolPalette].left, 30);
  EXPECT_EQ(placer.windows[CvPrefsWindow::kToolPalette].top, 40);
  EXPECT_EQ(placer.windows[CvPrefsWindow::kNumeric].left, 30);
  EXPECT_EQ(placer.windows[CvPrefsWindow::kNumeric].top, 30);
  EXPECT_TRUE(placer.windows[CvPrefsWindow::kNumeric].visible);
  // 5000 lies past the right edge and becomes 1280 - 30 = 1250, while the vertical 100 is on the
  // screen and stays.
  EXPECT_EQ(placer.windows[CvPrefsWindow::kKeyboard].left, 1250);
  EXPECT_EQ(placer.windows[CvPrefsWindow::kKeyboard].top, 100);
  EXPECT_EQ(shown.mNumeric, 1);
  EXPECT_EQ(shown.mKeyboard, 1);
  EXPECT_EQ(shown.mLight, 0);
}

TEST_F(PrefsTest, PlaceWindowClampsToTheScreen) {
  struct Row {
    int x, y, screenW, screenH;
    int wantX, wantY;
  };
  // A negative coordinate becomes 30, and one on or past the far edge becomes the screen size less
  // 30, so 1280 gives 1250 and 1024 gives 994. If a coordinate still lacks 30 pixels to the edge,
  // both are replaced by 200: 1260 + 30 = 1290 exceeds 1280, so the y of 100 is given up too. On a
  // 40 pixel screen, -5 becomes 30, and 30 + 30 = 60 is too much.
  const Row rows[] = {
      {100, 200, 1280, 1024, 100, 200},    // inside: kept
      {0, 0, 1280, 1024, 0, 0},            // the corner itself
      {-500, 40, 1280, 1024, 30, 40},      // left of the screen
      {1280, 1024, 1280, 1024, 1250, 994}, // on the excluded edges
      {2000, -9, 1280, 1024, 1250, 30},    // right and above
      {1260, 100, 1280, 1024, 200, 200},   // x inside, x + 30 not: no rule moves it
      {-32768, 32767, 1280, 1024, 30, 994},
      {-5, -5, 40, 40, 200, 200},          // a screen too small for the margin
  };
  for (const Row& r : rows) {
    // A new placer for each row, so that no position or size carries over from the row before.
    FakePlacer placer;
    placer.screenW = r.screenW;
    placer.screenH = r.screenH;
    CvPrefs p(nullptr, &placer);
    // Positions travel packed as two shorts, hence the row with -32768 and 32767, the ends of that
    // range. The call with false leaves the window hidden.
    p.PlaceWindow(CvPrefsWindow::kLight, CvPackWindowPos(static_cast<short>(r.x), static_cast<short>(r.y)),
                  false);
    const FakeWindow& w = placer.windows[CvPrefsWindow::kLight];
    EXPECT_EQ(w.left, r.wantX) << r.x << "," << r.y;
    EXPECT_EQ(w.top, r.wantY) << r.x << "," << r.y;
    EXPECT_EQ(w.width, 100);  // other windows keep their size
    EXPECT_FALSE(w.visible);
  }
}

TEST_F(PrefsTest, SaveWritesKeysInOrderWithTheirTextForms) {
  const fs::path file = dir / "out" / "Morvex5.conf";  // the folder does not exist yet
  CvFileProfile profile(file);
  // No placer is given, so Save has no windows to ask and the window places go out as they are,
  // for example mMainFrm.h=-1.
  CvPrefs p(&profile);
  // The same 2.5 goes into two fields because their text forms differ: mLiftValue is written with
  // three decimals in a width of 11, mInputScale with six decimals and no padding.
  p.mLiftValue = 2.5;
  p.mInputScale = 2.5;
  p.mVal[3] = -12.3456;
  p.mDup2Val[3] = 1234567.0;
  p.mRasenVal_1 = 0.0005;
  CvCardSwitches card;
  card.mParallel = 0;
  p.SetCardSwitches(&card);
  ASSERT_TRUE(p.Save());
  const std::string text = ReadText(file);
  const std::vector<std::string> lines = Lines(text);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[Morvex5]");
  EXPECT_EQ(lines[1], "Version=31");
  // Padded numbers begin with blanks and are therefore quoted; unquoted, the blanks would not
  // survive reading.
  EXPECT_TRUE(HasLine(text, "mLiftValue=\"      2.500\""));
  EXPECT_TRUE(HasLine(text, "mInputScale=2.500000"));
  // -12.3456 is rounded to three decimals. The blank inside the key is escaped with a backslash in
  // the file.
  EXPECT_TRUE(HasLine(text, "mVal\\ 3=\"    -12.346\""));
  EXPECT_TRUE(HasLine(text, "mVal\\ 0=\"      0.000\""));
  // 1234567.000 fills the width of 11 exactly, so there is no leading blank and no need for
  // quotes.
  EXPECT_TRUE(HasLine(text, "mDup2Val_3=1234567.000"));
  EXPECT_TRUE(HasLine(text, "mRasenVal_1=\"      0.001\""));
  EXPECT_TRUE(HasLine(text, "mColBone.green=220"));
  EXPECT_TRUE(HasLine(text, "mMainFrm.h=-1"));
  EXPECT_TRUE(HasLine(text, "mUseXor=1"));
  EXPECT_TRUE(HasLine(text, "mVCard_Parallel=0"));
  EXPECT_TRUE(HasLine(text, "mVCard_Texture=1"));
  EXPECT_TRUE(HasLine(text, "mToolShortCut=vapnhirlcmzkdeytfgbowju"));
  EXPECT_TRUE(HasLine(text, "mStartBkPict="));
  // mLineWidth and mScale are fields without a key in the file, so they do not outlive the object.
  EXPECT_EQ(LineIndex(text, "mLineWidth="), SIZE_MAX);
  EXPECT_EQ(LineIndex(text, "mScale="), SIZE_MAX);

  // A sample of keys, in the order of the key table.
  const char* order[] = {"Version=",      "mMainFrm.h=",     "mMainFrm2.v=",  "mDebug.v=",
                         "mLibWinSize.v=", "nPalet=",        "nLib=",         "mTexMap=",
                         "mMorph.h=",     "nAnim=",          "mLiftValue=",   "mInputScale=",
                         "mViewTag=",     "mColSelect.red=", "mColBoneCyl.blue=", "mShowFB=",
                         "mVal\\ 0=",     "mVal\\ 8=",       "mUseXor=",      "mVCard_Parallel=",
                         "mSharpLineVal=", "mPipeMode=",     "mToolShortCut=", "mUndoMax=",
                         "mDup2Val_0=",   "mDup2Check=",     "mDupCType=",    "mJQuality=",
                         "mWindowType=",  "mVoidWire=",      "mStartBkPict=", "mAboutChange=",
                         "mTestFolder=",  "mTestWndAdd=",    "mAutoSaveMin="};
  // Index 0 is the section line, so the first key, at index 1, already passes the strict
  // comparison.
  size_t last = 0;
  for (const char* key : order) {
    const size_t at = LineIndex(text, key);
    // Has to stop the test for a missing key: SIZE_MAX is greater than any index, so the order
    // check below would accept it.
    ASSERT_NE(at, SIZE_MAX) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }
  EXPECT_EQ(last, lines.size() - 1);  // mAutoSaveMin is the last key
}

TEST_F(PrefsTest, SavedValuesReadBackUnchanged) {
  const fs::path file = dir / "round.conf";
  FakePlacer placer;
  {
    // The block ends this profile and its preferences before the next pair is made, so the values
    // read below come from the disk and not from memory.
    CvFileProfile profile(file);
    CvPrefs a(&profile, &placer);
    // The numbers fit the decimals the file keeps, three for the arrays and six for mInputScale.
    // More digits would be rounded on saving and the exact comparisons below would fail.
    a.mDup2Val[3] = 42.125;
    a.mVal[8] = -0.5;
    a.mInputScale = 0.333333;
    a.mUndoMax = 3;
    a.mColSharp = {1, 2, 3};
    a.mToolShortCut = "zyxwvutsrqponmlkjihgfed";
    // The texts cover what the file format has to protect: bytes outside ASCII, quotes, leading
    // blanks, a tab and a backslash.
    a.mStartBkPict = "/home/user/pictures/背景 \"one\".jpg";
    a.mMyFolder = "  leading blanks";
    a.mTestFolder = "tab\there\\back";
    a.mAboutChange = 1;
    a.mScale = 5;  // never written
    // Save takes the palette's place from this window, which is why mPalet reads back as 12, 34
    // without being set on the object.
    placer.windows[CvPrefsWindow::kToolPalette] = {true, 12, 34, 50, 400, true, 0};
    // Load shows these two, so they are visible when the places are recorded.
    placer.windows[CvPrefsWindow::kAngle].visible = true;
    ASSERT_TRUE(a.Save());
  }
  const std::string first = ReadText(file);
  CvFileProfile profile(file);
  CvPrefs b(&profile, &placer);
  ASSERT_TRUE(b.Load());
  EXPECT_EQ(b.mDup2Val[3], 42.125);
  EXPECT_EQ(b.mVal[8], -0.5);
  EXPECT_EQ(b.mInputScale, 0.333333);
  EXPECT_EQ(b.mUndoMax, 3);
  EXPECT_EQ(b.mColSharp.blue, 3);
  EXPECT_EQ(b.mToolShortCut, "zyxwvutsrqponmlkjihgfed");
  EXPECT_EQ(b.mStartBkPict, "/home/user/pictures/背景 \"one\".jpg");
  EXPECT_EQ(b.mMyFolder, "  leading blanks");
  EXPECT_EQ(b.mTestFolder, "tab\there\\back");
  EXPECT_EQ(b.mAboutChange, 1);
  // The 5 was lost on saving, and the new object holds its built-in 0.
  EXPECT_EQ(b.mScale, 0);
  EXPECT_EQ(b.mPalet.h, 12);
  EXPECT_EQ(b.mPalet.v, 34);
  EXPECT_EQ(b.mAutoSaveMin, 10);  // written, so the load default 15 does not apply
  EXPECT_EQ(b.mDupCNum, 3);
  ASSERT_TRUE(b.Save());
  // Load moved the windows to the stored places, so this Save records the same ones. The texts
  // match byte for byte only if number forms, quoting and key order are stable over a round trip.
  EXPECT_EQ(ReadText(file), first);

  CvPrefs c(&profile);
  // Reads mAboutChange from the profile without a full Load having run on this object.
  EXPECT_TRUE(c.LoadAboutChange());
  EXPECT_EQ(c.mAboutChange, 1);
}

TEST_F(PrefsTest, SaveRecordsWindowPlacesAndShownFlags) {
  const fs::path file = dir / "places.conf";
  CvFileProfile profile(file);
  FakePlacer placer;
  // Lies partly off the left and top. Save stores 0 for both negative coordinates, while the size
  // of 1000 by 700 goes to mMainFrm2.
  placer.windows[CvPrefsWindow::kMainFrame] = {true, -8, -20, 1000, 700, true, 0};
  placer.windows[CvPrefsWindow::kNumeric] = {true, 300, 200, 10, 10, true, 0};
  // Hidden, yet its size is still recorded: only the nLayer flag becomes 0.
  placer.windows[CvPrefsWindow::kLayer] = {true, 5, 6, 222, 333, false, 0};
  placer.windows[CvPrefsWindow::kLibrary] = {true, 7, 8, 444, 155, true, 0};
  placer.windows[CvPrefsWindow::kMorph] = {false};  // no such window: stored values stay
  CvPrefs p(&profile, &placer);
  p.nMorph = 1;
  p.mMorph = {640, 74};
  // Set against the hidden state of the window below, so the 0 expected after Save must come from
  // the placer.
  p.nPalet = 1;
  placer.windows[CvPrefsWindow::kToolPalette].visible = false;
  ASSERT_TRUE(p.Save());
  EXPECT_EQ(p.mMainFrm.h, 0);
  EXPECT_EQ(p.mMainFrm.v, 0);
  EXPECT_EQ(p.mMainFrm2.h, 1000);
  EXPECT_EQ(p.mMainFrm2.v, 700);
  EXPECT_EQ(p.mNum.h, 300);
  EXPECT_EQ(p.nNum, 1);
  EXPECT_EQ(p.nPalet, 0);
  EXPECT_EQ(p.mLayerWidth, 222);
  EXPECT_EQ(p.mLayerHeight, 333);
  EXPECT_EQ(p.nLayer, 0);
  EXPECT_EQ(p.mLibWinSize.h, 444);
  EXPECT_EQ(p.nLib, 1);
  EXPECT_EQ(p.nMorph, 1);
  EXPECT_EQ(p.mMorph.h, 640);
  // The file is checked as well as the fields, since Save has to collect the window state before
  // it writes the keys.
  const std::string text = ReadText(file);
  EXPECT_TRUE(HasLine(text, "mMainFrm2.h=1000"));
  EXPECT_TRUE(HasLine(text, "nNum=1"));
  EXPECT_TRUE(HasLine(text, "mLayerHeight=333"));
}

TEST_F(PrefsTest, OutOfRangeAndDamagedValuesAreRepaired) {
  // Far longer than a usual setting, to show that texts are neither cut nor refused for their
  // length.
  std::string longText(10000, 'q');
  CvFileProfile profile(Fixture("bad.conf",
                                "[Morvex5]\n"
                                "mUndoMax=0\nmShowVert=7\nmShowAttrCol=-2\nmSurfDivNum=9\n"
                                "mColSelect.red=300\nmColSelect.green=-4\nmLiftMethod=9\n"
                                "mNewMode=12\nmDistMin=0\nmJQuality=1000\nmFlagDivNum=1\n"
                                "mMainFrm.h=100000\nmMainFrm.v=-100000\n"
                                "mVal\\ 0=abc\nmVal\\ 1=nan\nmVal\\ 2=\"  7.25xyz\"\nmVal\\ 3=1e999\n"
                                "mHilite=12abc\nmMagX=99999999999\nmTexH=\n"
                                "nNum=7\nmLayerWidth=-50\nmAutoSaveMin=100000\n"
                                "mToolShortCut=" + longText + "\n"
                                "mStartBkPict=" + longText + "\n"));
  CvPrefs p(&profile);
  ASSERT_TRUE(p.Load());
  // Most whole numbers outside their range go to the nearest bound: an mUndoMax of 0 becomes 1, an
  // mShowVert of 7 becomes 3, a colour of 300 becomes 255.
  EXPECT_EQ(p.mUndoMax, 1);
  EXPECT_EQ(p.mShowVert, 3);
  EXPECT_EQ(p.mShowAttrCol, 0);
  EXPECT_EQ(p.mSurfDivNum, 3);
  EXPECT_EQ(p.mColSelect.red, 255);
  EXPECT_EQ(p.mColSelect.green, 0);
  EXPECT_EQ(p.mLiftMethod, 3);
  EXPECT_EQ(p.mNewMode, 3);
  EXPECT_EQ(p.mDistMin, 1);
  EXPECT_EQ(p.mJQuality, 100);
  EXPECT_EQ(p.mFlagDivNum, 12);  // out of 3..360: the default count
  // Window coordinates are held to the range of a short, the same range in which PlaceWindow
  // receives them.
  EXPECT_EQ(p.mMainFrm.h, 32767);
  EXPECT_EQ(p.mMainFrm.v, -32768);
  // Damaged decimals become 0.0 and not the load default 1.0. A leading number is used, so "
  // 7.25xyz" gives 7.25, but nan and the overflowing 1e999 do not get through.
  EXPECT_EQ(p.mVal[0], 0.0);
  EXPECT_EQ(p.mVal[1], 0.0);
  EXPECT_EQ(p.mVal[2], 7.25);
  EXPECT_EQ(p.mVal[3], 0.0);
  // Whole numbers are read more strictly than decimals: "12abc" is rejected altogether instead of
  // giving 12.
  EXPECT_EQ(p.mHilite, 2);  // not a number: the load default
  EXPECT_EQ(p.mMagX, 100);
  EXPECT_EQ(p.mTexH, 1);
  EXPECT_EQ(p.nNum, 1);
  EXPECT_EQ(p.mLayerWidth, 0);
  EXPECT_EQ(p.mAutoSaveMin, 180);
  EXPECT_EQ(p.mToolShortCut, longText);
  EXPECT_EQ(p.mStartBkPict, longText);

  // The upper bound of mUndoMax needs a second file, because the first already uses that key for
  // the lower bound.
  CvFileProfile high(Fixture("high.conf", "[Morvex5]\nmUndoMax=99\n"));
  CvPrefs q(&high);
  q.Load();
  EXPECT_EQ(q.mUndoMax, 11);
}

TEST_F(PrefsTest, ResetGroupsRestoreBuiltInValues) {
  CvPrefs fresh;
  CvPrefs p;
  CvPrefsData scrambled;  // every field 0, every text empty
  // Replaces only the data part of the object. With the fields at 0, a value found after a reset
  // must have been put there by that reset.
  static_cast<CvPrefsData&>(p) = scrambled;

  p.ResetTextureGroup();
  EXPECT_EQ(p.mTexMap + p.mTexStr + p.mTexH + p.mTexW, 4);
  p.ResetViewGroup();
  EXPECT_EQ(p.mDistMin, 20);
  // The built-in mDistMin of 20 is larger than mDistMax, so code must not treat the two as an
  // ordered range.
  EXPECT_EQ(p.mDistMax, 1);
  EXPECT_EQ(p.mViewDragWire, 72);
  EXPECT_EQ(p.mVoidWire, 1);
  p.ResetOperationGroup();
  EXPECT_EQ(p.mFlagPopup, 1);
  EXPECT_EQ(p.mFlagDivNum, 12);
  EXPECT_EQ(p.mUndoMax, 9);
  EXPECT_EQ(p.mAutoSaveMin, 10);
  p.ResetWindowGroup();
  EXPECT_EQ(p.mWindowWidth, 450);
  EXPECT_EQ(p.mBodyWindowHeight, 550);
  // The scrambled 0 is also the expected value here, so a different number is set first and the
  // reset repeated. mInputMode below is treated the same way.
  p.mScale = 4;
  p.ResetWindowGroup();
  EXPECT_EQ(p.mScale, 0);
  p.ResetExtrudeGroup();
  EXPECT_EQ(p.mLiftValue, 100.0);
  EXPECT_EQ(p.mLiftMethod, 1);
  p.mInputMode = 2;
  p.ResetImportGroup();
  EXPECT_EQ(p.mInputAngle, 60);
  EXPECT_EQ(p.mInputDiv, 4);
  EXPECT_EQ(p.mInputMode, 0);
  EXPECT_EQ(p.mInputScale, 1.0);
  p.ResetMagnifyGroup();
  EXPECT_EQ(p.mMagX + p.mMagY + p.mMagZ, 300);
  EXPECT_EQ(p.mMagFlag, 1);
  p.ResetCircularGroup();
  EXPECT_EQ(p.mDupCNum, 3);
  EXPECT_EQ(p.mDupCType, 1);
  p.ResetSharpGroup();
  EXPECT_EQ(p.mSharpLineVal, 50);
  EXPECT_EQ(p.mSharpVertVal, 50);
  EXPECT_EQ(p.mExportSurfLevel, 2);
  p.ResetHelixGroup();
  EXPECT_EQ(p.mRasenVal_0 + p.mRasenVal_1, 20.0);
  EXPECT_EQ(p.mRasenNum_0 + p.mRasenNum_1, 16);
  p.ResetSineGroup();
  EXPECT_EQ(p.mSinCurveVal_0 + p.mSinCurveVal_1, 20.0);
  EXPECT_EQ(p.mSinCurveNum_0 + p.mSinCurveNum_1, 16);
  p.ResetUnfoldGroup();
  EXPECT_EQ(p.mTenkaiVal_2, 200);
  EXPECT_EQ(p.mTenkaiVal_3, 200);
  p.ResetMeshDivNum();
  p.ResetMeshSimpleNum();
  p.ResetRotateShapeNum();
  p.ResetSelectAngle();
  EXPECT_EQ(p.GetMeshDivNum(), 5);
  EXPECT_EQ(p.GetMeshSimpleNum(), 50);
  EXPECT_EQ(p.GetRotateShapeNum(), 12);
  EXPECT_EQ(p.GetSelectAngle(), 20);

  // The groups the constructor runs give exactly the constructed values.
  p.ResetGeneralGroup();
  p.ResetDisplayGroup();
  p.ResetPreciseGroup();
  p.ResetRepeatCopyGroup();
  // Comparing with a freshly constructed object ties the resets to the constructor, and the
  // literal numbers beside it pin the values themselves.
  EXPECT_EQ(p.mLimitTexSizeX, fresh.mLimitTexSizeX);
  EXPECT_EQ(p.mHilite, 2);
  EXPECT_EQ(p.mMVMode, 1);
  EXPECT_EQ(p.mColGroup.blue, fresh.mColGroup.blue);
  EXPECT_EQ(p.mColBone.green, 220);
  EXPECT_EQ(p.mColBody2.blue, 19);
  EXPECT_EQ(p.mShowVert, 2);
  EXPECT_EQ(p.mBoneMode, 1);
  EXPECT_EQ(p.mViewTag, 1);
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(p.mVal[i], fresh.mVal[i]);
    EXPECT_EQ(p.mDup2Val[i], fresh.mDup2Val[i]);
  }
  EXPECT_EQ(p.mCflag, 1);
  EXPECT_EQ(p.mRflag, 1);
  EXPECT_EQ(p.mWinH, 200);
  EXPECT_EQ(p.mWinV, 100);
  EXPECT_EQ(p.mDup2Num, 1);
  EXPECT_EQ(p.mDup2Check, 1);
}

TEST_F(PrefsTest, SettingsGettersAndSettersCopyTheirGroup) {
  CvPrefs p;
  const double nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  // The four whole numbers differ so that a mix-up would show: the second must arrive in mRflag
  // and the fourth in mWinV.
  p.SetPreciseSettings(nine, 0, 2, 3, 4);
  double out[9] = {};
  int a = 0, b = 0, c = 0, d = 0;
  p.GetPreciseSettings(out, a, b, c, d);
  EXPECT_EQ(out[8], 9);
  // Packs four one-digit results into one number, 0, 2, 3, 4 giving 234, so two swapped outputs
  // would change it.
  EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 234);
  EXPECT_EQ(p.mRflag, 2);
  EXPECT_EQ(p.mWinV, 4);
  p.SetRepeatCopySettings(6, 0, nine);
  double dup[9] = {};
  p.GetRepeatCopySettings(a, b, dup);
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(dup[4], 5);
  const double two[2] = {1.5, 2.5};
  const int counts[2] = {3, 4};
  // Helix and sine get the same numbers but keep them in fields of their own, mRasen and
  // mSinCurve, and each set is checked separately.
  p.SetHelixSettings(two, counts);
  p.SetSineSettings(two, counts);
  double v2[2];
  int n2[2];
  p.GetSineSettings(v2, n2);
  EXPECT_EQ(v2[1], 2.5);
  EXPECT_EQ(n2[0], 3);
  EXPECT_EQ(p.mSinCurveVal_0, 1.5);
  EXPECT_EQ(p.mSinCurveNum_1, 4);
  double h2[2] = {};
  int m2[2] = {};
  p.GetHelixSettings(h2, m2);
  EXPECT_EQ(h2[0], 1.5);
  EXPECT_EQ(m2[1], 4);
  EXPECT_EQ(p.mRasenVal_1, 2.5);
  EXPECT_EQ(p.mRasenNum_0, 3);
  p.SetImportSettings(45, 2, 1, 0.5);
  double scale = 0;
  p.GetImportSettings(a, b, c, scale);
  EXPECT_EQ(a, 45);
  EXPECT_EQ(c, 1);
  EXPECT_EQ(scale, 0.5);
  p.SetTextureSettings(3, 2, 4, 5);
  p.GetTextureSettings(a, b, c, d);
  EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 3245);
  EXPECT_EQ(p.mTexStr, 2);
  p.SetExtrudeSettings(12.5, 3);
  double lift = 0;
  p.GetExtrudeSettings(lift, a);
  EXPECT_EQ(lift, 12.5);
  EXPECT_EQ(a, 3);
  EXPECT_EQ(p.mLiftMethod, 3);
  p.SetMagnifySettings(1, 2, 3, 0);
  p.GetMagnifySettings(a, b, c, d);
  EXPECT_EQ(a * 1000 + b * 100 + c * 10 + d, 1230);
  EXPECT_EQ(p.mMagY, 2);
  p.SetCircularSettings(7, 0);
  p.GetCircularSettings(a, b);
  EXPECT_EQ(a, 7);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(p.mDupCNum, 7);
}

TEST_F(PrefsTest, PlainLineColorsArePushedAndPopped) {
  CvPrefs p;
  p.mColPoly = {1, 2, 3};
  p.mColSharp = {4, 5, 6};
  p.mColGroup = {7, 8, 9};
  p.mColSymm = {50, 60, 70};
  p.mShowVert = 3;
  // Push gives the three line colours the value of mColSymm, here 50, 60, 70, and sets mShowVert
  // to 0. Pop brings back the saved values, so drawing in between needs both calls, in this order.
  p.PushPlainLineColors();
  for (const CvPrefsColor* c : {&p.mColPoly, &p.mColSharp, &p.mColGroup}) {
    EXPECT_EQ(c->red, 50);
    EXPECT_EQ(c->blue, 70);
  }
  EXPECT_EQ(p.mShowVert, 0);
  p.PopPlainLineColors();
  EXPECT_EQ(p.mColPoly.green, 2);
  EXPECT_EQ(p.mColSharp.red, 4);
  EXPECT_EQ(p.mColGroup.blue, 9);
  EXPECT_EQ(p.mShowVert, 3);
}

// The profile file itself.

TEST_F(PrefsTest, ProfileKeepsOtherSectionsAndComments) {
  const fs::path file = Fixture("other.conf",
                                "; a comment\r\n"
                                "[Other]\r\n"
                                "key=value with trailing blanks   \r\n"
                                "\r\n"
                                "[Morvex5]\r\n"
                                "mUndoMax = 4\r\n"
                                "# more\r\n"
                                "[Third]\r\n"
                                "x=\"  quoted \\\" \\\\ \\n\"\r\n");
  CvFileProfile profile(file);
  // Blanks at the end of an unquoted value are dropped on reading; a value that needs them has to
  // be quoted.
  EXPECT_EQ(profile.GetString("Other", "key", ""), "value with trailing blanks");
  EXPECT_EQ(profile.GetInt("Morvex5", "mUndoMax", 0), 4);
  EXPECT_EQ(profile.GetString("Third", "x", ""), "  quoted \" \\ \n");
  EXPECT_EQ(profile.GetInt("Morvex5", "absent", -7), -7);
  // A new key goes in after the last entry of its section, ahead of the "# more" comment that
  // follows.
  profile.PutInt("Morvex5", "mNewMode", 2);
  // An unknown section is appended at the end. The value may begin with "=", because the first
  // unescaped "=" in the line ends the key.
  profile.PutString("Fourth", "a b", "=c");
  ASSERT_TRUE(profile.Flush());
  // Comments, blank lines and other sections survive, while line ends become \n and "mUndoMax = 4"
  // loses the blanks round its sign.
  EXPECT_EQ(ReadText(file),
            "; a comment\n"
            "[Other]\n"
            "key=value with trailing blanks\n"
            "\n"
            "[Morvex5]\n"
            "mUndoMax=4\n"
            "mNewMode=2\n"
            "# more\n"
            "[Third]\n"
            "x=\"  quoted \\\" \\\\ \\n\"\n"
            "[Fourth]\n"
            "a\\ b==c\n");
  CvFileProfile again(file);
  EXPECT_EQ(again.GetString("Fourth", "a b", ""), "=c");
  EXPECT_EQ(again.GetString("Third", "x", ""), "  quoted \" \\ \n");
}

TEST_F(PrefsTest, ProfileValuesKeepTheirBlanksBothEnds) {
  const fs::path file = dir / "blanks.conf";
  // Blanks, tabs and a vertical tab sit at the ends of these values, beside a leading quote and a
  // backslash before a blank, so quoting and escaping have to work together.
  const std::string values[] = {"tail  ", "  both  ", " ", "\t", "mid dle", "\"quote first ", "x\v", "a\\ "};
  {
    CvFileProfile profile(file);
    for (size_t i = 0; i < std::size(values); ++i) profile.PutString("S", "k" + std::to_string(i), values[i]);
    ASSERT_TRUE(profile.Flush());
  }
  EXPECT_TRUE(HasLine(ReadText(file), "k0=\"tail  \""));
  // Found by fuzzing: a line that is no entry, ending in two carriage
  // returns, lost one per save.
  const fs::path odd = Fixture("odd.conf", "[S]\r\n=novalue\r\r");
  std::string once;
  {
    CvFileProfile profile(odd);
    // Format answers the text without writing it. Both carriage returns must go in one pass, or
    // each save would change the file again.
    once = profile.Format();
  }
  EXPECT_EQ(once, "[S]\n=novalue\n");
  CvFileProfile again(file);
  for (size_t i = 0; i < std::size(values); ++i) {
    // The fallback "?" is none of the stored values, so a lost key cannot pass for a match.
    EXPECT_EQ(again.GetString("S", "k" + std::to_string(i), "?"), values[i]) << i;
  }
}

TEST_F(PrefsTest, FailedProfileWriteLeavesNoPartialFile) {
  // The target is a folder, so the final rename cannot succeed.
  const fs::path target = dir / "taken";
  fs::create_directory(target);
  const fs::path blocked = dir / "blocked.conf";
  {
    CvFileProfile profile(target);
    profile.PutInt("Morvex5", "Version", 31);
    EXPECT_FALSE(profile.Flush());
  }
  EXPECT_TRUE(fs::is_directory(target));
  // blocked.conf is only a path at this point, so the folder "taken" is the one entry expected.
  int entries = 0;
  for (const auto& e : fs::directory_iterator(dir)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);  // no temporary file left behind

  // A previous file survives a failed save whole: here the folder cannot
  // take new files.
  const std::string before = "[Morvex5]\nVersion=31\nmUndoMax=5\n";
  Fixture("blocked.conf", before);
  // Root is not held back by permission bits, so as root the save would succeed and prove nothing.
  if (geteuid() != 0) {
    // Without write permission on the folder no new file can be made beside the target.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    CvFileProfile profile(blocked);
    CvPrefs p(&profile);
    // Must not be an ASSERT, which would leave the test before the permissions are restored.
    EXPECT_FALSE(p.Save());
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(ReadText(blocked), before);
  }
}

TEST_F(PrefsTest, DefaultProfilePathFollowsXdg) {
  const char* old = getenv("XDG_CONFIG_HOME");
  // Copied at once, because the pointer from getenv may no longer hold the old value after setenv.
  const std::string saved = old ? old : "";
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  EXPECT_EQ(CvDefaultProfilePath(), dir / "Veltran" / "Morvex5.conf");
  setenv("XDG_CONFIG_HOME", "relative/path", 1);  // not absolute: ignored
  EXPECT_NE(CvDefaultProfilePath().string().rfind("relative", 0), 0u);
  // The environment belongs to the whole process, so later tests must find it as it was. A
  // variable that was absent is removed, not set to an empty text.
  if (old) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(PrefsTest, ValidatePullsEditedValuesBackIntoRange) {
  CvPrefs p;
  p.mFlagDivNum = 2;
  p.mUndoMax = 40;
  p.mAutoSaveMin = -3;
  p.mViewTag = 7;
  p.mAnimToolLevel = 5;
  p.mColPoly = {300, -1, 128};
  p.mLiftValue = std::nan("");
  p.mToolShortCut = "abc";
  p.Validate();
  // Two kinds of repair: mUndoMax, mAutoSaveMin and mViewTag go to the nearest bound, whereas
  // mFlagDivNum goes to its default 12 and not to its lower bound 3. The NaN in mLiftValue
  // likewise gives way to the built-in 100.0.
  EXPECT_EQ(p.mFlagDivNum, 12);
  EXPECT_EQ(p.mUndoMax, 11);
  EXPECT_EQ(p.mAutoSaveMin, 0);
  EXPECT_EQ(p.mViewTag, 3);
  EXPECT_EQ(p.mAnimToolLevel, 2);
  EXPECT_EQ(p.mColPoly.red, 255);
  EXPECT_EQ(p.mColPoly.green, 0);
  EXPECT_EQ(p.mColPoly.blue, 128);
  EXPECT_EQ(p.mLiftValue, 100.0);
  // Three letters are too few, so the built-in text of 23 letters replaces them. The 23 letters
  // set further down are kept.
  EXPECT_EQ(p.mToolShortCut, "vapnhirlcmzkdeytfgbowju");
  EXPECT_EQ(p.Version, CvPrefs::kVersion);

  // Values already in range stay as they are.
  CvPrefs q;
  // The top of the range 3..360, which is itself allowed.
  q.mFlagDivNum = 360;
  q.mToolShortCut = "ABCDEFGHIJKLMNOPQRTUVWY";
  // Copies only the data part, as a snapshot from before Validate.
  const CvPrefsData before = q;
  q.Validate();
  EXPECT_EQ(q.mFlagDivNum, 360);
  EXPECT_EQ(q.mToolShortCut, before.mToolShortCut);
}

}  // namespace prefs_test
