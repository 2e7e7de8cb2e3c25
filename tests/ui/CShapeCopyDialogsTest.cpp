// Helix, sine-curve and pipe dialogs; the sequential copy and circular
// array dialogs with their OK-time correction.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "ui/CCopyDialogs.h"

namespace shape_copy_dialogs_test {

using dlgtest::ChooseRadio;
using dlgtest::OnDialog;
using dlgtest::Press;
using dlgtest::PressOk;
using dlgtest::Type;

// Each test queues a script with OnDialog and then calls a CvDialog::Ask function, which opens the
// dialog and runs the script on it. Typed texts and button presses go in through control ids.
// Answers come back through the output arrays, the return value and the prefs the dialog was
// filled from. The scripts copy what they see into locals that are compared after the call. The
// dialogs differ in how they treat bad input: the helix and sequential copy dialogs correct it
// silently, while the sine-curve and circular array dialogs refuse it and stay open.
class ShapeCopyDialogs : public dlgtest::DialogTest {};

TEST_F(ShapeCopyDialogs, HelixValuesAreClampedStoredAndShownNextTime) {
  prefs.mRasenVal_0 = 100;
  prefs.mRasenVal_1 = 20;
  prefs.mRasenNum_0 = 5;
  prefs.mRasenNum_1 = 12;
  std::string length, unit;
  // Starts as true, so the later EXPECT_FALSE cannot pass unless the script ran and read the
  // control.
  bool countUnitShown = true;
  wxRect picture, ok;
  OnDialog([&](CTableDialog* d) {
    length = d->GetItemText(1141);
    unit = d->GetItemText(1305);
    countUnitShown = d->FindItem(1307)->IsShown();
    picture = d->ItemRect(1154);
    ok = d->ItemRect(1);
    Type(d, 1141, "0");
    Type(d, 1142, "5000");
    Type(d, 1143, "0");
    Type(d, 1144, "2");
    PressOk(d);
  });
  double lr[2];
  int counts[2];
  ASSERT_TRUE(CvDialog::AskHelix(lr, counts));
  EXPECT_EQ(length, "100");
  EXPECT_EQ(unit, "cm");
  EXPECT_FALSE(countUnitShown);
  EXPECT_EQ(picture, wxRect(4, 3, 210, 125));
  EXPECT_EQ(ok, wxRect(9, 242, 88, 21));
  // Values out of range move to the nearest limit: 0 becomes 0.1 and 5000 becomes 1000, while the
  // counts 0 and 2 become 1 and 3.
  EXPECT_DOUBLE_EQ(lr[0], 0.1);
  EXPECT_DOUBLE_EQ(lr[1], 1000.0);
  EXPECT_EQ(counts[0], 1);
  EXPECT_EQ(counts[1], 3);

  std::string shown[4];
  // The second script presses nothing, so the call returns false. The edits show the corrected
  // values, which proves that the first OK stored 0.1 and not the typed 0.
  OnDialog([&](CTableDialog* d) {
    for (int i = 0; i < 4; ++i) shown[i] = d->GetItemText(1141 + i);
  });
  EXPECT_FALSE(CvDialog::AskHelix(lr, counts));
  EXPECT_EQ(shown[0], "0.1");
  EXPECT_EQ(shown[1], "1000");
  EXPECT_EQ(shown[2], "1");
  EXPECT_EQ(shown[3], "3");
}

TEST_F(ShapeCopyDialogs, ASineCurveCountThatIsNoNumberIsRefused) {
  prefs.mSinCurveVal_0 = 50;
  prefs.mSinCurveVal_1 = 5;
  prefs.mSinCurveNum_0 = 3;
  prefs.mSinCurveNum_1 = 16;
  wxRect picture;
  OnDialog([&](CTableDialog* d) {
    picture = d->ItemRect(1155);
    // A text that is no number cannot be clamped, so OK is refused once and the dialog stays open
    // for the second try with 4.
    Type(d, 1143, "three");
    PressOk(d);
    Type(d, 1143, "4");
    PressOk(d);
  });
  double lr[2];
  int counts[2];
  ASSERT_TRUE(CvDialog::AskSineCurve(lr, counts));
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(picture, wxRect(4, 3, 200, 150));
  EXPECT_EQ(counts[0], 4);
  EXPECT_EQ(prefs.mSinCurveNum_0, 4);
}

TEST_F(ShapeCopyDialogs, PipeAnswersTheChosenDirectionOrMinusOne) {
  prefs.mPipeMode = 0;
  OnDialog([](CTableDialog* d) {
    EXPECT_EQ(d->GetRadioIndex(1006), 0);
    // Choosing without OK must leave no trace: the answer is -1 and the stored mode stays 0.
    ChooseRadio(d, 1007);
  });
  EXPECT_EQ(CvDialog::AskPipe(), -1);
  EXPECT_EQ(prefs.mPipeMode, 0);
  OnDialog([](CTableDialog* d) {
    ChooseRadio(d, 1007);
    PressOk(d);
  });
  EXPECT_EQ(CvDialog::AskPipe(), 1);
  EXPECT_EQ(prefs.mPipeMode, 1);
}

struct CopyCase {
  const char* sizeX;
  const char* count;
  double expectedX;
  int expectedCount;
};

// The size is limited by magnitude to 0.001 up to 100000 and keeps its sign, so -200000 gives
// -100000 and -0.0001 gives -0.001. A plain 0 becomes +0.001. The count is held to 1 up to 1000.
TEST_F(ShapeCopyDialogs, SequentialCopyCorrectsSizesAndCountKeepingTheSign) {
  const CopyCase cases[] = {
      {"0", "5", 0.001, 5},
      {"-200000", "0", -100000.0, 1},
      {"-0.0001", "1001", -0.001, 1000},
      {"250000", "7", 100000.0, 7},
      {"-50", "2", -50.0, 2},
  };
  for (const CopyCase& c : cases) {
    prefs.ResetRepeatCopyGroup();
    // With the proportional check on, typing one size changes the others as well; it is off here
    // so that a round tests one size alone.
    prefs.mDup2Check = 0;
    OnDialog([&c](CTableDialog* d) {
      Type(d, 1247, c.sizeX);
      Type(d, 1251, c.count);
      PressOk(d);
    });
    int count = 0, proportional = -1;
    double values[9];
    ASSERT_EQ(CvDialog::AskRepeatCopy(&count, &proportional, values), 1) << c.sizeX;
    EXPECT_NEAR(values[6], c.expectedX, 1e-9) << c.sizeX;
    EXPECT_EQ(count, c.expectedCount) << c.count;
    EXPECT_EQ(proportional, 0);
  }
  EXPECT_EQ(refusals, 0);
}

TEST_F(ShapeCopyDialogs, SequentialCopyRotationsGoToTheirOwnEdits) {
  prefs.ResetRepeatCopyGroup();
  // Distinct values 1 to 9 reveal which index an edit shows. The order is crossed: edit 1244 shows
  // index 4 and edit 1245 shows index 3.
  for (int i = 0; i < 9; ++i) prefs.mDup2Val[i] = i + 1;
  std::string aboutX, aboutY;
  OnDialog([&](CTableDialog* d) {
    aboutX = d->GetItemText(1244);
    aboutY = d->GetItemText(1245);
    Type(d, 1244, "40");
    PressOk(d);
  });
  int count = 0, proportional = 0;
  double values[9];
  ASSERT_EQ(CvDialog::AskRepeatCopy(&count, &proportional, values), 1);
  EXPECT_EQ(aboutY, "4");  // value 3 is the rotation about Y
  EXPECT_EQ(aboutX, "5");
  EXPECT_DOUBLE_EQ(values[4], 40.0);
  EXPECT_DOUBLE_EQ(values[3], 4.0);
}

TEST_F(ShapeCopyDialogs, ProportionalSizesFollowAndDefaultResetsAtOnce) {
  prefs.mDup2Num = 9;
  prefs.mDup2Check = 1;
  for (int i = 0; i < 9; ++i) prefs.mDup2Val[i] = 3.0;
  std::string x, z, count;
  OnDialog([&](CTableDialog* d) {
    Type(d, 1248, "50");
    x = d->GetItemText(1247);
    z = d->GetItemText(1249);
    // The default button writes the prefs at once. The dialog then ends without OK and returns 0,
    // yet the stored count has gone from 9 to 1.
    Press(d, 1258);
    count = d->GetItemText(1251);
  });
  int n = 0, p = 0;
  double values[9];
  EXPECT_EQ(CvDialog::AskRepeatCopy(&n, &p, values), 0);
  EXPECT_EQ(x, "50");
  EXPECT_EQ(z, "50");
  EXPECT_EQ(count, "1");
  EXPECT_EQ(prefs.mDup2Num, 1);
  EXPECT_EQ(prefs.mDup2Check, 1);
  EXPECT_DOUBLE_EQ(prefs.mDup2Val[0], 0.0);
  EXPECT_DOUBLE_EQ(prefs.mDup2Val[7], 100.0);
}

TEST_F(ShapeCopyDialogs, CircularArrayRefusesACountOfZero) {
  prefs.mDupCNum = 3;
  prefs.mDupCType = 1;
  int radio = -1;
  wxRect group;
  OnDialog([&](CTableDialog* d) {
    radio = d->GetRadioIndex(1252);
    group = d->ItemRect(1347);
    // Unlike the sequential copy, which turns a count of 0 into 1, this dialog refuses it and
    // waits for another entry.
    Type(d, 1254, "0");
    PressOk(d);
    Type(d, 1254, "12");
    ChooseRadio(d, 1252);
    PressOk(d);
  });
  int count = 0, mode = -1;
  ASSERT_EQ(CvDialog::AskCircularArray(&count, &mode), 1);
  EXPECT_EQ(radio, 1);
  EXPECT_EQ(group, wxRect(14, 123, 230, 78));
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(count, 12);
  EXPECT_EQ(mode, 0);
}

}  // namespace shape_copy_dialogs_test
