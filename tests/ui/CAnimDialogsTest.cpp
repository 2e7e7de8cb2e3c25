// The animation window's value dialogs as the bridge runs them: the values
// shown and answered, the ranges refused, the name's character limit, the
// apply question's two answers and the preview timer's period.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "ui/CAnimDialogs.h"

namespace anim_dialogs_test {

using dlgtest::ChooseRadio;
using dlgtest::OnDialog;
using dlgtest::Press;
using dlgtest::PressOk;
using dlgtest::Type;

// Adds nothing to the shared fixture; it only gives these tests a suite name of their own.
class AnimDialogs : public dlgtest::DialogTest {};

TEST_F(AnimDialogs, SettingsShowTheSceneValuesAndAnswerTheTypedOnes) {
  std::string frames, current, fps, from, to;
  bool rangeChecked = false;
  // Registered before the dialog is run, because RunValueDialog returns only with the answer. The
  // shown texts are read first, so they are the seeded values and not the ones typed below.
  OnDialog([&](CTableDialog* d) {
    frames = d->GetItemText(CAnimSetDialog::kFrames);
    current = d->GetItemText(CAnimSetDialog::kCurrent);
    fps = d->GetItemText(CAnimSetDialog::kFps);
    from = d->GetItemText(CAnimSetDialog::kFrom);
    to = d->GetItemText(CAnimSetDialog::kTo);
    rangeChecked = d->IsChecked(CAnimSetDialog::kRange);
    // 1800 frames and a rate of 100 are the largest values accepted; the next test has 1801 and
    // 101 refused.
    Type(d, CAnimSetDialog::kFrames, "1800");
    Type(d, CAnimSetDialog::kFps, "100");
    ChooseRadio(d, CAnimSetDialog::kAll);
    PressOk(d);
  });
  CvDialogData data;
  data.Set("frames", 60);
  data.Set("current", 12);
  data.Set("fps", 15);
  // Mode 1 shows as the range radio button being checked; choosing the other button brings back 0.
  data.Set("mode", 1);
  data.Set("from", 5);
  data.Set("to", 40);
  ASSERT_EQ(CvDialog::RunValueDialog(kCvDlgAnimSettings, data), kCvAnswerOk);
  EXPECT_EQ(frames, "60");
  EXPECT_EQ(current, "12");
  EXPECT_EQ(fps, "15");
  EXPECT_EQ(from, "5");
  EXPECT_EQ(to, "40");
  EXPECT_TRUE(rangeChecked);
  EXPECT_EQ(data.Int("frames"), 1800);
  EXPECT_EQ(data.Int("fps"), 100);
  EXPECT_EQ(data.Int("mode"), 0);
  // The range start comes back as seeded even though the answer no longer uses the range.
  EXPECT_EQ(data.Int("from"), 5);
}

TEST_F(AnimDialogs, ValuesOutOfRangeKeepTheDialogOpen) {
  struct Case {
    int dialog, id;
    const char* text;
  };
  // Each row lies just past a limit. Both names have eleven characters, one over the limit, in
  // one-byte and in multi-byte text.
  const Case cases[] = {
      {kCvDlgAnimSettings, CAnimSetDialog::kFrames, "1801"},
      {kCvDlgAnimSettings, CAnimSetDialog::kCurrent, "-1"},
      {kCvDlgAnimSettings, CAnimSetDialog::kFps, "0"},
      {kCvDlgAnimSettings, CAnimSetDialog::kFps, "101"},
      {kCvDlgAnimSettings, CAnimSetDialog::kFrom, "0"},
      {kCvDlgAnimSettings, CAnimSetDialog::kTo, "1801"},
      {kCvDlgAnimWidth, CAnimWidthDialog::kFactor, "0.09"},
      {kCvDlgAnimWidth, CAnimWidthDialog::kFactor, "10.5"},
      {kCvDlgAnimObjName, CAnimObjNameDialog::kName, "abcdefghijk"},
      {kCvDlgAnimObjName, CAnimObjNameDialog::kName, "一二三四五六七八九十一"},
  };
  for (const Case& c : cases) {
    // Seeded afresh for each row, so nothing carries over from the row before. One set of keys
    // serves both the settings and the width dialog.
    CvDialogData data;
    data.Set("frames", 10);
    data.Set("current", 0);
    data.Set("fps", 15);
    data.Set("from", 1);
    data.Set("to", 10);
    data.Set("factor", 1.0);
    // A refused OK leaves the dialog up, so the run ends with the cancel answer and not with OK.
    EXPECT_TRUE(OpenAfterOk(c.id, c.text, [&] {
      EXPECT_EQ(CvDialog::RunValueDialog(c.dialog, data), kCvAnswerCancel) << c.text;
    })) << c.text;
    // Expected to be 1 on every row, not a running total, so the count has to start again with
    // each dialog.
    EXPECT_EQ(refusals, 1) << c.text;
  }
}

TEST_F(AnimDialogs, NameAndFactorAnswerWhatWasTyped) {
  std::string shown;
  OnDialog([&](CTableDialog* d) {
    shown = d->GetItemText(CAnimObjNameDialog::kName);
    // Ten characters are allowed, in any script.
    Type(d, CAnimObjNameDialog::kName, "走路的人一二三四五");
    PressOk(d);
  });
  std::string name = "old";
  ASSERT_TRUE(CAnimObjNameDialog::Ask(&name));
  EXPECT_EQ(shown, "old");
  // Nine characters take 27 bytes in UTF-8, so a limit counted in bytes would fail here.
  EXPECT_EQ(name, "走路的人一二三四五");

  OnDialog([&](CTableDialog* d) {
    shown = d->GetItemText(CAnimWidthDialog::kFactor);
    Type(d, CAnimWidthDialog::kFactor, "2.5");
    PressOk(d);
  });
  double factor = 1.0;
  ASSERT_TRUE(CAnimWidthDialog::Ask(&factor));
  // The factor 1.0 is shown without a decimal part.
  EXPECT_EQ(shown, "1");
  EXPECT_DOUBLE_EQ(factor, 2.5);

  OnDialog([&](CTableDialog* d) { Press(d, kIdCancel); });
  // Puts back the 1.0 that the accepted 2.5 replaced, so the check after the cancel has a known
  // value to compare with.
  factor = 1.0;
  EXPECT_FALSE(CAnimWidthDialog::Ask(&factor));
  EXPECT_DOUBLE_EQ(factor, 1.0);
}

TEST_F(AnimDialogs, ApplyQuestionReplacesWithTheFirstButtonAndAddsWithTheOther) {
  std::string caption;
  OnDialog([&](CTableDialog* d) {
    caption = d->GetTitle().utf8_string();
    PressOk(d);
  });
  EXPECT_TRUE(CAnimApplyChkDialog::AskReplace());
  EXPECT_EQ(caption, "應用動畫信息");
  // Cancel is a real answer here: false means add, not that the question was dropped.
  OnDialog([&](CTableDialog* d) { Press(d, kIdCancel); });
  EXPECT_FALSE(CAnimApplyChkDialog::AskReplace());
}

TEST(AnimPreviewPeriod, FollowsTheRateAndTreatsRatesBelowOneAsOne) {
  // The period is 1000 ms divided by the rate, rounded down: 1000 / 15 = 66.7 gives 66. Raising
  // rates below one to one also keeps 0 from being a divisor.
  const std::pair<int, int> cases[] = {{15, 66}, {100, 10}, {1, 1000}, {0, 1000}, {-5, 1000}, {30, 33}};
  for (auto [fps, period] : cases) EXPECT_EQ(CAnimPlayEasyDialog::PeriodFor(fps), period) << fps;
}

}  // namespace anim_dialogs_test
