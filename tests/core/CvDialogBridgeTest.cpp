// Every entry point of the dialog bridge through a scripted sink: what each
// dialog is shown, what OK and Cancel give back, which values the
// preferences remember, and the clamps the bridge applies itself.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "support/FatalExit.h"

namespace dialog_bridge_test {

// One dialog request: its number and a copy of the data as the bridge offered it, taken before the
// script changes a field.
struct Shown {
  int dialog;
  CvDialogData data;
};

// Answers each dialog through a script: the script edits the fields and
// says how the dialog ended.
class ScriptedSink : public CvDialogSink {
 public:
  // This entry point has no button argument, so the box is recorded as an OK box. That lets the
  // tests compare it with the boxes that come through AskBox.
  void MessageBox(const std::string& text, const std::string& caption, CvBoxIcon icon, bool owned) override {
    boxes.push_back({text, caption, icon, owned, kCvBoxOk});
  }
  void ShowDialog(int id) override { reports.push_back(id); }
  // There is no owner argument here, so owned is recorded as true. The returned button is whatever
  // the test put into answer beforehand.
  int AskBox(const std::string& text, const std::string& caption, CvBoxIcon icon, CvBoxButtons buttons) override {
    boxes.push_back({text, caption, icon, true, buttons});
    return answer;
  }
  int RunDialog(int id, CvDialogData& data) override {
    // The copy must be taken before the script runs. Otherwise the tests would see the typed
    // values and not the initial ones the bridge filled in. Without a script the dialog counts as
    // cancelled.
    shown.push_back({id, data});
    return script ? script(data) : kCvAnswerCancel;
  }
  struct Box {
    std::string text, caption;
    CvBoxIcon icon;
    bool owned;
    CvBoxButtons buttons;
  };
  std::vector<Box> boxes;
  std::vector<int> reports;
  std::vector<Shown> shown;
  std::function<int(CvDialogData&)> script;
  int answer = kCvAnswerOk;
};

class Bridge : public ::testing::Test {
 protected:
  // Every test starts with no pending error, its own default preferences and its own sink. Fatal
  // exits become a FatalExit exception, so that a test can catch them and the test program goes
  // on.
  void SetUp() override {
    CvClearError();
    CvSetDialogSink(&sink);
    gGlobals.mPrefs = &prefs;
    ThrowOnFatalExit();
  }
  // The sink and the preferences are members of the fixture, so the global pointers to them are
  // taken back before the members are destroyed. The hook, the host and the error state are reset
  // so that nothing one test set reaches the next.
  void TearDown() override {
    CvSetDialogSink(nullptr);
    gGlobals.mPrefs = nullptr;
    CvSetEmergencyHook(nullptr);
    CvResetHost();
    CvClearError();
  }
  // OK after setting the fields.
  void OkWith(std::vector<std::pair<std::string, double>> fields) {
    // The fields are captured by value because the script runs later, after the argument of OkWith
    // is gone. Fields that are not named keep what the bridge filled in, so an empty list means OK
    // without an edit.
    sink.script = [fields](CvDialogData& d) {
      for (const auto& [k, v] : fields) d.Set(k, v);
      return kCvAnswerOk;
    };
  }
  void Cancel() {
    sink.script = [](CvDialogData&) { return kCvAnswerCancel; };
  }
  // The data of the latest dialog as it was first shown, without the script's edits. At least one
  // dialog must have been shown, since back() on an empty vector is undefined.
  const CvDialogData& LastData() { return sink.shown.back().data; }

  ScriptedSink sink;
  CvPrefs prefs;
};

// Reads the core message by its index in the list, the way the boxes number their messages. The
// other tests use it to get the expected text without repeating the wording.
std::string CoreText(int n) {
  std::string s;
  CvLoadIndexedString(s, kCvMsgCore, static_cast<short>(n));
  return s;
}

// The index n and the direct string number 33766 + n must lead to the same text: message 1 is
// string 33767 and message 18 is string 33784.
TEST_F(Bridge, TheCoreMessagesAreStringsFrom33767) {
  for (int n : {1, 3, 5, 6, 7, 12, 16, 17, 18, 19, 23, 24, 25, 26, 27, 31, 32, 33, 34, 35, 37, 44, 45}) {
    SCOPED_TRACE(n);
    const char* direct = CvLoadString(33766 + n);
    ASSERT_NE(direct, nullptr);
    EXPECT_FALSE(std::string(direct).empty());
    EXPECT_EQ(CoreText(n), direct);
  }
  EXPECT_EQ(CoreText(18), "由於在非對稱模式下進行編輯，所以無法創建對稱對像。");
}

TEST_F(Bridge, InformationAndErrorBoxesShowCoreMessagesWithTheirIcons) {
  EXPECT_EQ(CvDialog::InfoBox(18), kCvAnswerOk);
  EXPECT_EQ(CvDialog::ErrorBox(45), kCvAnswerOk);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].text, CoreText(18));
  EXPECT_EQ(sink.boxes[0].icon, kCvIconInfo);
  EXPECT_EQ(sink.boxes[1].text, CoreText(45));
  EXPECT_EQ(sink.boxes[1].icon, kCvIconError);
}

// Each row names the function, the string, icon and buttons it must show, the button that is
// pressed and the result expected for it.
TEST_F(Bridge, TheQuestionBoxesShowTheirStringsAndAnswerByButton) {
  const struct {
    std::function<bool()> ask;
    int string;
    CvBoxIcon icon;
    CvBoxButtons buttons;
    int answer;
    bool result;
  } cases[] = {
      {CvDialog::ConfirmLeaveBody, 61967, kCvIconWarning, kCvBoxOkCancel, kCvAnswerOk, true},
      {CvDialog::ConfirmLeaveBody, 61967, kCvIconWarning, kCvBoxOkCancel, kCvAnswerCancel, false},
      {CvDialog::ConfirmBack, 61965, kCvIconWarning, kCvBoxOkCancel, kCvAnswerOk, true},
      {CvDialog::ConfirmRevert, 61974, kCvIconWarning, kCvBoxOkCancel, kCvAnswerCancel, false},
      {CvDialog::ConfirmBevel, 61973, kCvIconWarning, kCvBoxOkCancel, kCvAnswerOk, true},
      // The caller stops when the answer is not Yes.
      {CvDialog::ConfirmTexturePos, 62136, kCvIconNone, kCvBoxYesNo, kCvAnswerYes, false},
      {CvDialog::ConfirmTexturePos, 62136, kCvIconNone, kCvBoxYesNo, kCvAnswerNo, true},
      {[] { return CvDialog::WarnPointsMissing() == kCvAnswerOk; }, 61966, kCvIconWarning, kCvBoxOk, kCvAnswerOk,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.string);
    // Cleared for each row, so that the size check below proves that this one question raised
    // exactly one box.
    sink.boxes.clear();
    sink.answer = c.answer;
    EXPECT_EQ(c.ask(), c.result);
    ASSERT_EQ(sink.boxes.size(), 1u);
    // Checked before the comparison, because building a std::string from a null pointer is
    // undefined.
    ASSERT_NE(CvLoadString(c.string), nullptr);
    EXPECT_EQ(sink.boxes[0].text, CvLoadString(c.string));
    EXPECT_EQ(sink.boxes[0].icon, c.icon);
    EXPECT_EQ(sink.boxes[0].buttons, c.buttons);
  }
  // "#l" is part of the stored text.
  EXPECT_NE(std::string(CvLoadString(61974)).find("#l"), std::string::npos);
}

// Runs every dialog twice, first closed with OK and then with Cancel. OK has to give true for each
// of them; on Cancel the result depends on the kind of dialog, as the last column says.
TEST_F(Bridge, PlainDialogsAnswerOkOrAlwaysTrue) {
  const struct {
    std::function<bool()> show;
    int dialog;
    bool onCancel;  // information dialogs answer true whatever closed them
  } cases[] = {
      {CvDialog::ShowBooleanHelp, 213, false},  {CvDialog::ShowBooleanError, 214, false},
      {CvDialog::ShowBooleanError2, 215, false}, {CvDialog::AskQuery, 218, false},
      {CvDialog::AskStandardMode, 220, false},  {CvDialog::AskSymmetricMode, 221, false},
      {CvDialog::AskDoubleSide, 350, false},    {CvDialog::ShowMatchAngle, 450, true},
      {CvDialog::ShowSharpRateInfo, 319, true}, {CvDialog::ShowFileNameError, 321, false},
      {CvDialog::ShowSeqNumError, 322, false},  {CvDialog::ShowPipeWizard, 324, true},
      {CvDialog::ShowPipeError, 326, true},     {CvDialog::AskTextureChange, 353, false},
      {CvDialog::ShowBoneFitError, 360, true},  {CvDialog::AskRestoreBones, 362, false},
      {CvDialog::AskRemoveBones, 361, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dialog);
    OkWith({});
    EXPECT_TRUE(c.show());
    EXPECT_EQ(sink.shown.back().dialog, c.dialog);
    Cancel();
    EXPECT_EQ(c.show(), c.onCancel);
  }
}

// The typed number is brought into range before it is answered and stored: 50 subdivisions become
// 20, 2 lathe segments become 3, an angle of 200 becomes 179. The optimize dialog answers the
// complement to 100, so 10 gives 90, while 0 gives 99 and not 100.
TEST_F(Bridge, CountDialogsClampRememberAndAnswerMinusOneOnCancel) {
  const struct {
    std::function<int(int)> ask;
    int dialog;
    int initial, typed, answer;
    // A pointer to member, so that one loop can check a different preference field for each row.
    int CvPrefs::*remembered;
    int stored;
  } cases[] = {
      {CvDialog::AskSubdivide, 222, 5, 7, 7, &CvPrefs::mMeshDivNum, 7},
      {CvDialog::AskSubdivide, 222, 5, 50, 20, &CvPrefs::mMeshDivNum, 20},
      {CvDialog::AskOptimize, 223, 30, 10, 90, &CvPrefs::mMeshSimpleNum, 90},
      {CvDialog::AskOptimize, 223, 30, 0, 99, &CvPrefs::mMeshSimpleNum, 99},
      {CvDialog::AskLatheSegments, 224, 12, 2, 3, &CvPrefs::mRotateShapeNum, 3},
      {CvDialog::AskSharpEdgeAngle, 225, 20, 200, 179, &CvPrefs::mSelectAngle, 179},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dialog << " typed " << c.typed);
    OkWith({{"value", static_cast<double>(c.typed)}});
    EXPECT_EQ(c.ask(c.initial), c.answer);
    EXPECT_EQ(sink.shown.back().dialog, c.dialog);
    // The dialog opens with the caller's value, not with the remembered one.
    EXPECT_EQ(LastData().Int("value"), c.initial);
    EXPECT_EQ(prefs.*c.remembered, c.stored);
    Cancel();
    // The value -5 is one that no row stores, so finding it again after Cancel proves that the
    // preference was not written.
    prefs.*c.remembered = -5;
    EXPECT_EQ(c.ask(c.initial), -1);
    EXPECT_EQ(prefs.*c.remembered, -5);
  }
}

// Typed values outside the range are pulled to its nearest end, both in the outputs and in the
// preferences. Length 0 becomes 0.1, radius 5000 becomes 1000, count 0 becomes 1, 2 segments
// become 3, and a count of 5000 becomes 1000.
TEST_F(Bridge, HelixAndSineCurveValuesAreClampedAndRemembered) {
  prefs.mRasenVal_0 = 10;
  prefs.mRasenNum_0 = 4;
  OkWith({{"length", 0.0}, {"radius", 5000.0}, {"count", 0}, {"segments", 2}});
  double lr[2] = {};
  int counts[2] = {};
  ASSERT_TRUE(CvDialog::AskHelix(lr, counts));
  // The dialog opened with the stored 10 and 4. The typed 0 values are not seen here because the
  // sink copied the data before the script ran.
  EXPECT_EQ(LastData().Number("length"), 10);
  EXPECT_EQ(LastData().Int("count"), 4);
  EXPECT_DOUBLE_EQ(lr[0], 0.1);
  EXPECT_DOUBLE_EQ(lr[1], 1000.0);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 3);
  EXPECT_DOUBLE_EQ(prefs.mRasenVal_0, 0.1);
  EXPECT_EQ(prefs.mRasenNum_1, 3);
  OkWith({{"length", 50.0}, {"radius", 2.0}, {"count", 5000}, {"segments", 8}});
  ASSERT_TRUE(CvDialog::AskSineCurve(lr, counts));
  EXPECT_EQ(sink.shown.back().dialog, 315);
  EXPECT_EQ(counts[0], 1000);
  // The sine curve remembers its values in fields of its own, apart from those of the helix.
  EXPECT_DOUBLE_EQ(prefs.mSinCurveVal_0, 50.0);
  EXPECT_EQ(prefs.mSinCurveNum_0, 1000);
  Cancel();
  EXPECT_FALSE(CvDialog::AskHelix(lr, counts));
}

// The amount is held between 0.001 and 200: 500 is capped, 0 and -3 are raised, and 12.5 passes
// unchanged. What is stored is the corrected amount, not the typed one.
TEST_F(Bridge, TheBevelAmountIsCappedAndRaised) {
  const struct {
    double typed, expected;
  } cases[] = {{500, 200}, {0, 0.001}, {12.5, 12.5}, {-3, 0.001}};
  for (const auto& c : cases) {
    OkWith({{"amount", c.typed}});
    double amount = 0;
    ASSERT_TRUE(CvDialog::AskBevel(10.0, 2.0, &amount));
    EXPECT_DOUBLE_EQ(amount, c.expected) << c.typed;
    EXPECT_DOUBLE_EQ(prefs.mBevelAmount, c.expected);
    EXPECT_DOUBLE_EQ(LastData().Number("amount"), 2.0);  // starts at the grid interval
  }
  Cancel();
  double amount = 0;
  EXPECT_FALSE(CvDialog::AskBevel(10.0, 2.0, &amount));
  // Cancel still fills the output. The amount was set to 0 just before, so the 0.001 must come
  // from the preference that the last row, typed as -3, left behind.
  EXPECT_DOUBLE_EQ(amount, 0.001);  // the stored amount
}

// Mode 0 fits the longest side to the wanted size: the sides are 2, 8 and 4, so the factor is 100
// / 8 = 12.5. With the flag set, mode 0 gives the fifth argument instead. Mode 1 keeps the size,
// mode 2 gives the last argument, and any other mode, here 3, ends the program.
TEST_F(Bridge, ImportScaleByMode) {
  const double extent[3] = {2.0, 8.0, 4.0};
  const double flat[3] = {0.0, 0.0, 0.0};
  EXPECT_DOUBLE_EQ(CvDialog::ImportScale(100, extent, false, 0, 3.0, 7.0), 12.5);
  EXPECT_DOUBLE_EQ(CvDialog::ImportScale(100, extent, true, 0, 3.0, 7.0), 3.0);
  EXPECT_DOUBLE_EQ(CvDialog::ImportScale(100, extent, false, 1, 3.0, 7.0), 1.0);
  EXPECT_DOUBLE_EQ(CvDialog::ImportScale(100, extent, false, 2, 3.0, 7.0), 7.0);
  // A model without extent keeps its size instead of an endless factor.
  EXPECT_DOUBLE_EQ(CvDialog::ImportScale(100, flat, false, 0, 3.0, 7.0), 1.0);
  EXPECT_THROW(CvDialog::ImportScale(100, extent, false, 3, 3.0, 7.0), FatalExit);
}

// The stored values all differ from the typed ones, so the checks can tell what the dialog was
// opened with from what OK wrote back to the outputs and the preferences.
TEST_F(Bridge, ImportSettingsShowTheStoredGroupAndStoreItOnOk) {
  prefs.mInputAngle = 30;
  prefs.mInputDiv = 4;
  prefs.mInputMode = 0;
  prefs.mInputScale = 2.5;
  const double extent[3] = {1.0, 5.0, 2.0};
  OkWith({{"angle", 45}, {"divisions", 6}, {"mode", 2}, {"factor", 0.25}});
  int angle = -1, divisions = -1, mode = -1;
  double factor = 9.0;
  ASSERT_TRUE(CvDialog::AskImportSettings(50.0, 5.0, extent, false, &angle, &divisions, &mode, &factor));
  const CvDialogData& shown = LastData();
  EXPECT_EQ(sink.shown.back().dialog, 194);
  EXPECT_EQ(shown.Int("angle"), 30);
  EXPECT_EQ(shown.Int("divisions"), 4);
  EXPECT_EQ(shown.Int("divisions.enabled"), 1);
  EXPECT_DOUBLE_EQ(shown.Number("factor"), 10.0);  // automatic: 50 / 5
  EXPECT_EQ(angle, 45);
  EXPECT_EQ(divisions, 6);
  EXPECT_EQ(mode, 2);
  EXPECT_DOUBLE_EQ(factor, 0.25);
  EXPECT_EQ(prefs.mInputAngle, 45);
  EXPECT_EQ(prefs.mInputDiv, 6);
  EXPECT_EQ(prefs.mInputMode, 2);
  EXPECT_DOUBLE_EQ(prefs.mInputScale, 0.25);

  // Without a subdivision output the edit is disabled; a fixed factor
  // replaces the stored one; Cancel leaves the outputs.
  Cancel();
  // Differs from the 0.25 stored by the OK above, so the check on the shown factor can tell which
  // of the two was used.
  factor = 3.0;
  EXPECT_FALSE(CvDialog::AskImportSettings(50.0, 5.0, extent, true, &angle, nullptr, nullptr, &factor));
  EXPECT_EQ(LastData().Int("divisions.enabled"), 0);
  // The stored mode is now 2: the caller's fixed factor is shown.
  EXPECT_DOUBLE_EQ(LastData().Number("factor"), 3.0);
  EXPECT_DOUBLE_EQ(factor, 3.0);
  // Still the 45 from the first call, although the dialog was cancelled with this output passed
  // in.
  EXPECT_EQ(angle, 45);
}

TEST_F(Bridge, ExtrudeStartsAtTheGridIntervalAndStoresTheMethod) {
  prefs.mLiftValue = 7.0;
  prefs.mLiftMethod = 3;
  Cancel();
  double amount = 0;
  int method = 0;
  EXPECT_FALSE(CvDialog::AskExtrude(100.0, 10.0, &amount, &method));
  // The outputs are first filled from the preferences.
  EXPECT_DOUBLE_EQ(amount, 7.0);
  EXPECT_EQ(method, 3);
  // The amount opens with the grid interval passed in, not with the stored 7.0, although the
  // output was filled with that 7.0.
  EXPECT_DOUBLE_EQ(LastData().Number("amount"), 10.0);
  // The dialog counts the methods from 0 and the preferences from 1. The stored 3 is shown as 2,
  // and the choice 1 made below comes back and is stored as 2.
  EXPECT_EQ(LastData().Int("method"), 2);
  OkWith({{"amount", 4.0}, {"method", 1}});
  ASSERT_TRUE(CvDialog::AskExtrude(100.0, 10.0, &amount, &method));
  EXPECT_DOUBLE_EQ(amount, 4.0);
  EXPECT_EQ(method, 2);
  EXPECT_EQ(prefs.mLiftMethod, 2);
  EXPECT_DOUBLE_EQ(prefs.mLiftValue, 4.0);
}

// Types 1 and 2 change places with their radios, so the mapping has to be applied both when the
// dialog opens and when it closes. Each row selects the radio it was shown, and the type must come
// back unchanged.
TEST_F(Bridge, GridTypesMapToTheirRadiosAndColoursToBytes) {
  const struct {
    int type, radio;
  } cases[] = {{0, 0}, {1, 2}, {2, 1}};
  for (const auto& c : cases) {
    int type = c.type;
    double size = 123.9, interval = 5.0;
    int snap = 4;
    double grid[3] = {1.0, 0.5, 0.0};
    double plane[3] = {0.2, 0.2, 0.2};
    OkWith({{"style", static_cast<double>(c.radio)}, {"grid.1", 255}});
    ASSERT_TRUE(CvDialog::AskGrid(&type, &size, &interval, &snap, grid, plane));
    EXPECT_EQ(LastData().Int("style"), c.radio);
    // The fraction of the size is cut off, not rounded: 123.9 is shown and returned as 123.
    EXPECT_EQ(LastData().Number("size"), 123);
    // Colour parts run from 0 to 1 outside and from 0 to 255 in the dialog. 0.5 * 255 = 127.5 is
    // cut to 127, and 0.2 * 255 gives 51. On the way back the typed 255 becomes 1.0.
    EXPECT_EQ(LastData().Int("grid.1"), 127);
    EXPECT_EQ(LastData().Int("plane.0"), 51);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, 123);
    EXPECT_DOUBLE_EQ(grid[1], 1.0);
    EXPECT_DOUBLE_EQ(grid[0], 1.0);
  }
}

// An answer that is neither OK nor Cancel shows the dialog again. The script ends the first two
// runs with 1234 and presses OK in the third, so three runs are counted.
TEST_F(Bridge, TextureEditRunsAgainUntilOkOrCancel) {
  prefs.mTexMap = 2;
  prefs.mTexStr = 1;
  prefs.mTexW = 3;
  prefs.mTexH = 4;
  int runs = 0;
  sink.script = [&runs](CvDialogData& d) {
    if (++runs < 3) return 1234;  // another button ended it
    d.Set("mapping", 1);
    d.Set("tilesH", 5);
    d.Set("tilesV", 6);
    return static_cast<int>(kCvAnswerOk);
  };
  int environment = 1, mapping = 0, scaling = 0, h = 0, v = 0;
  ASSERT_TRUE(CvDialog::AskTextureEdit(&environment, 0, &mapping, &scaling, &h, &v));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(sink.shown[0].data.Int("mapping"), 3);  // the environment flag forces the third
  // The horizontal tiles come from mTexH and the vertical ones from mTexW. OK must store them the
  // same way round, which is why the typed 5 and 6 end up in mTexH and mTexW.
  EXPECT_EQ(sink.shown[0].data.Int("tilesH"), 4);
  EXPECT_EQ(sink.shown[0].data.Int("tilesV"), 3);
  EXPECT_EQ(mapping, 1);
  // The flag came in as 1 and is cleared, because the chosen mapping is 1 and no longer the
  // environment one, which is 3.
  EXPECT_EQ(environment, 0);
  EXPECT_EQ(h, 5);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(prefs.mTexMap, 1);
  EXPECT_EQ(prefs.mTexW, 6);
  EXPECT_EQ(prefs.mTexH, 5);
}

// The choices start at 0, so 0 is a valid answer and Cancel needs -1 to be told apart from it.
TEST_F(Bridge, ModeAndKindDialogsAnswerMinusOneOnCancel) {
  prefs.mMangaMode = 1;
  prefs.mPipeMode = 0;
  prefs.mBoneMode = 2;
  OkWith({{"mode", 0}});
  EXPECT_EQ(CvDialog::AskMangaMode(), 0);
  EXPECT_EQ(prefs.mMangaMode, 0);
  OkWith({{"mode", 1}});
  EXPECT_EQ(CvDialog::AskPipe(), 1);
  EXPECT_EQ(prefs.mPipeMode, 1);
  OkWith({});
  EXPECT_EQ(CvDialog::AskPlaceSkeleton(), 2);  // the stored kind is the first choice
  EXPECT_EQ(prefs.mBoneMode, 2);
  Cancel();
  EXPECT_EQ(CvDialog::AskMangaMode(), -1);
  EXPECT_EQ(CvDialog::AskPipe(), -1);
  EXPECT_EQ(CvDialog::AskPlaceSkeleton(), -1);
}

// Here 1 means OK and 0 means Cancel, unlike the mode dialogs, which give -1 on Cancel.
TEST_F(Bridge, CopyDialogsAnswerOneOnOkAndRememberTheirValues) {
  OkWith({{"count", 4}, {"proportional", 1}, {"value.8", 2.5}});
  int count = 0, prop = 0;
  double values[9] = {};
  EXPECT_EQ(CvDialog::AskRepeatCopy(&count, &prop, values), 1);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(prop, 1);
  // The last of the nine values; it must reach the output and the same index of the stored array.
  EXPECT_DOUBLE_EQ(values[8], 2.5);
  EXPECT_DOUBLE_EQ(prefs.mDup2Val[8], 2.5);
  OkWith({{"count", 6}, {"mode", 1}});
  int mode = 0;
  EXPECT_EQ(CvDialog::AskCircularArray(&count, &mode), 1);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(mode, 1);
  EXPECT_EQ(prefs.mDupCNum, 6);
  Cancel();
  EXPECT_EQ(CvDialog::AskRepeatCopy(&count, &prop, values), 0);
  EXPECT_EQ(CvDialog::AskCircularArray(&count, &mode), 0);
}

TEST_F(Bridge, UnwrapOutputSizeAndPreciseTransform) {
  OkWith({{"display", 1}, {"projection", 1}, {"width", 640}, {"height", 480}});
  CvUnfoldSettings unfold;
  ASSERT_TRUE(CvDialog::AskUnwrapExport(&unfold));
  EXPECT_EQ(unfold.mWidth, 640);
  EXPECT_EQ(prefs.mTenkaiVal_3, 480);

  OkWith({{"width", 800}});
  int w = 500, h = 380;
  ASSERT_TRUE(CvDialog::AskOutputSize(&w, &h));
  EXPECT_EQ(LastData().Int("width"), 500);
  EXPECT_EQ(w, 800);
  // The script sets no height, so the 380 passed in comes back.
  EXPECT_EQ(h, 380);

  const double current[9] = {1, 2, 3, 0, 0, 0, 10, 10, 10};
  double out[9] = {};
  // OK without a change gives nothing to apply.
  OkWith({{"left", 40}, {"top", 50}});
  // Without the changed field the answer is false even though OK was pressed. The window position
  // is remembered all the same: left 40 is stored in mWinH.
  EXPECT_FALSE(CvDialog::AskPreciseTransform(current, true, out));
  EXPECT_EQ(LastData().Int("positionOnly"), 1);
  EXPECT_EQ(prefs.mWinH, 40);
  OkWith({{"changed", 1}, {"result.0", 5}, {"result.6", 200}});
  ASSERT_TRUE(CvDialog::AskPreciseTransform(current, false, out));
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[6], 200);
  EXPECT_EQ(prefs.mVal[6], 200);
}

TEST_F(Bridge, LayerNamesKeepAtMost255BytesOnACharacterBoundary) {
  // Room for 255 bytes and the closing null, the most that a name may take.
  char name[256] = "舊名";
  std::string typed;
  for (int i = 0; i < 100; ++i) typed += "層";  // 300 bytes
  sink.script = [&typed](CvDialogData& d) {
    // The dialog must open with the present name; the script then replaces it with the 300 bytes.
    EXPECT_EQ(d.mTexts["name"], "舊名");
    d.mTexts["name"] = typed;
    return static_cast<int>(kCvAnswerOk);
  };
  ASSERT_TRUE(CvDialog::AskLayerName(name));
  EXPECT_EQ(std::strlen(name), 255u);  // 85 whole characters
  EXPECT_EQ(std::string(name), typed.substr(0, 255));
  Cancel();
  EXPECT_FALSE(CvDialog::AskLayerName(name));
  // Cancel leaves the name from the OK before it in place.
  EXPECT_EQ(std::strlen(name), 255u);
}

TEST_F(Bridge, ThePreferenceSheetEditsACopy) {
  prefs.mMeshDivNum = 3;
  sink.script = [](CvDialogData& d) {
    // Writes to the preferences the sheet was given. The first run ends with Cancel and the real
    // value stays 3; the second makes the same edit, ends with OK, and the real value becomes 9.
    d.mPrefs->mMeshDivNum = 9;
    return static_cast<int>(kCvAnswerCancel);
  };
  CvDialog editor;
  EXPECT_FALSE(editor.EditPreferences());
  EXPECT_EQ(prefs.mMeshDivNum, 3);
  sink.script = [](CvDialogData& d) {
    d.mPrefs->mMeshDivNum = 9;
    return static_cast<int>(kCvAnswerOk);
  };
  EXPECT_TRUE(editor.EditPreferences());
  EXPECT_EQ(prefs.mMeshDivNum, 9);
  // A pending error: no sheet at all.
  gGlobals.mErrorState = 2;
  gGlobals.mErrorCode = 9;
  // Taken before the call, so that an equal count afterwards proves that the sheet was never
  // opened.
  const size_t shown = sink.shown.size();
  EXPECT_FALSE(editor.EditPreferences());
  EXPECT_EQ(sink.shown.size(), shown);
}

TEST_F(Bridge, ReportAndClearEndsTheProgramOnAnInternalFailure) {
  // Static, so that the lambda below can set it without a capture. Being static it also keeps its
  // value when the test is repeated in one run, hence the reset on the next line.
  static bool hookRan = false;
  hookRan = false;
  CvSetEmergencyHook([] { hookRan = true; });
  gGlobals.mErrorState = 2;
  gGlobals.mErrorCode = kCvErrInternal;
  try {
    CvDialog::ReportAndClear();
    // Reached when the call comes back normally, which it must not do after an internal failure.
    FAIL() << "returned";
  } catch (const FatalExit& e) {
    EXPECT_NE(e.status, 0);
  }
  EXPECT_TRUE(hookRan);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "Program Exit");
  // rfind from position 0 finds the text only at the very start, so the box must begin with core
  // message 16 but may go on after it.
  EXPECT_EQ(sink.boxes[0].text.rfind(CoreText(16), 0), 0u);
}

TEST_F(Bridge, ReportAndClearWithASoftStateShowsNothing) {
  // In state 1 the code makes no difference: the state goes back to 0 and nothing is shown. Code
  // 17 is among them although core message 17 is the general text used for state 2 below.
  for (int code : {0, 6, 17, 25}) {
    gGlobals.mErrorState = 1;
    gGlobals.mErrorCode = code;
    CvDialog::ReportAndClear();
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_TRUE(sink.reports.empty());
  // State 2 with code 0 gets the general message.
  gGlobals.mErrorState = 2;
  gGlobals.mErrorCode = 0;
  CvDialog::ReportAndClear();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].text, CoreText(17));
  EXPECT_EQ(sink.boxes[0].icon, kCvIconError);
}

}  // namespace dialog_bridge_test
