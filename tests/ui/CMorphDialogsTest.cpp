// The morph window's dialogs as the bridge runs them: the values shown,
// the typed values answered, the ranges refused, and the texture-shift
// controls that follow their check box.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "ui/CMorphDialogs.h"

namespace morph_dialogs_test {

using dlgtest::OnDialog;
using dlgtest::Press;
using dlgtest::PressOk;
using dlgtest::Type;

// Checks the value dialogs by running them for real and comparing what they show and hand back.
// Each test gives OnDialog a callback before it starts the run, because RunValueDialog returns
// only once the dialog has its answer; the callback reads items, types and presses a button.
// CvDialogData carries values both ways under string keys, so what the callback typed is checked
// there afterwards. What is visible only while the dialog is open goes into captured locals.
class MorphDialogs : public dlgtest::DialogTest {};

TEST_F(MorphDialogs, LibraryNameShowsTheTextureFlagAndAnswersTheName) {
  bool texture = false;
  std::string caption;
  OnDialog([&](CTableDialog* d) {
    texture = d->IsChecked(CMorphBaseNameDialog::kTexture);
    caption = d->GetTitle().utf8_string();
    Type(d, CMorphBaseNameDialog::kName, "me/work/face");
    // The flag goes in as 1 and is cleared here, so the 0 read back can only come from the dialog.
    d->Check(CMorphBaseNameDialog::kTexture, false);
    PressOk(d);
  });
  CvDialogData data;
  data.Set("texture", 1);
  ASSERT_EQ(CvDialog::RunValueDialog(kCvDlgMorphBaseName, data), kCvAnswerOk);
  EXPECT_TRUE(texture);
  EXPECT_EQ(caption, "輸入變形修改器庫名稱");
  EXPECT_EQ(data.mTexts["name"], "me/work/face");
  EXPECT_EQ(data.Int("texture"), 0);
}

TEST_F(MorphDialogs, TargetShiftControlsFollowTheirCheck) {
  // Both start opposite to the expected result, so a callback that never ran fails the test.
  bool enabledAtStart = true, enabledAfter = false;
  OnDialog([&](CTableDialog* d) {
    enabledAtStart = d->FindItem(CMorphTgtNameDialog::kShiftH)->IsEnabled();
    d->Check(CMorphTgtNameDialog::kTextureShift, true);
    // The click is sent by hand after the box is set, with the id, source and value 1 of a real
    // check box event, so that the handler enabling the shift controls runs.
    wxCommandEvent click(wxEVT_CHECKBOX, CMorphTgtNameDialog::kTextureShift);
    click.SetEventObject(d->FindItem(CMorphTgtNameDialog::kTextureShift));
    click.SetInt(1);
    d->FindItem(CMorphTgtNameDialog::kTextureShift)->GetEventHandler()->ProcessEvent(click);
    enabledAfter = d->FindItem(CMorphTgtNameDialog::kShiftH)->IsEnabled() &&
                   d->FindItem(CMorphTgtNameDialog::kShiftV)->IsEnabled() &&
                   d->FindItem(CMorphTgtNameDialog::kHint)->IsEnabled();
    Type(d, CMorphTgtNameDialog::kName, "smile");
    Type(d, CMorphTgtNameDialog::kShiftH, "0.25");
    Type(d, CMorphTgtNameDialog::kShiftV, "-1");
    PressOk(d);
  });
  CvDialogData data;
  ASSERT_EQ(CvDialog::RunValueDialog(kCvDlgMorphTargetName, data), kCvAnswerOk);
  EXPECT_FALSE(enabledAtStart);
  EXPECT_TRUE(enabledAfter);
  EXPECT_EQ(data.mTexts["name"], "smile");
  EXPECT_EQ(data.Int("textureShift"), 1);
  EXPECT_DOUBLE_EQ(data.Number("du"), 0.25);
  EXPECT_DOUBLE_EQ(data.Number("dv"), -1.0);
}

TEST_F(MorphDialogs, ValuesOutOfRangeAreRefused) {
  struct Case {
    int dialog, id;
    const char* text;
  };
  // 301 is one past the 300 that the rate test below gets accepted.
  const Case cases[] = {
      {kCvDlgMorphRate, CMorphTgtValDialog::kRate, "301"},
      {kCvDlgMorphRate, CMorphTgtValDialog::kRate, "-201"},
      {kCvDlgMorphTargetName, CMorphTgtNameDialog::kShiftH, "1.5"},
  };
  for (const Case& c : cases) {
    CvDialogData data;
    EXPECT_TRUE(OpenAfterOk(c.id, c.text, [&] {
      EXPECT_EQ(CvDialog::RunValueDialog(c.dialog, data), kCvAnswerCancel) << c.text;
    })) << c.text;
    // The count is 1 after each case rather than growing to 3, so it belongs to one run.
    EXPECT_EQ(refusals, 1) << c.text;
  }
}

TEST_F(MorphDialogs, RateAndRenamesShowTheCurrentValues) {
  std::string shown;
  OnDialog([&](CTableDialog* d) {
    shown = d->GetItemText(CMorphTgtValDialog::kRate);
    Type(d, CMorphTgtValDialog::kRate, "300");
    PressOk(d);
  });
  CvDialogData rate;
  rate.Set("rate", -40);
  ASSERT_EQ(CvDialog::RunValueDialog(kCvDlgMorphRate, rate), kCvAnswerOk);
  EXPECT_EQ(shown, "-40");
  EXPECT_EQ(rate.Int("rate"), 300);

  for (int dialog : {kCvDlgMorphBaseRename, kCvDlgMorphTargetRename}) {
    OnDialog([&](CTableDialog* d) {
      // One callback serves both rename dialogs; the casts give the two classes' ids a common
      // type.
      const int edit = dialog == kCvDlgMorphBaseRename ? static_cast<int>(CMorphBaseNameChDialog::kName)
                                                        : static_cast<int>(CMorphTgtNameChDialog::kName);
      shown = d->GetItemText(edit);
      Press(d, kIdCancel);
    });
    CvDialogData name;
    name.mTexts["name"] = "old";
    EXPECT_EQ(CvDialog::RunValueDialog(dialog, name), kCvAnswerCancel);
    EXPECT_EQ(shown, "old");
    EXPECT_EQ(name.mTexts["name"], "old");
  }
  // This dialog carries no values, so empty data is enough and only the answer counts.
  OnDialog([&](CTableDialog* d) { PressOk(d); });
  CvDialogData none;
  EXPECT_EQ(CvDialog::RunValueDialog(kCvDlgMorphBoneOk, none), kCvAnswerOk);
}

}  // namespace morph_dialogs_test
