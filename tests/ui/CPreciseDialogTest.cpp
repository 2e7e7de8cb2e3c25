// The precise transform dialog: absolute and relative values, proportional
// sizes, Apply that replaces its previous application in relative mode,
// and the change answered on OK.
#include <gtest/gtest.h>

#include <vector>

#include "DialogTestSupport.h"
#include "ui/CPreciseDialog.h"

namespace precise_dialog_test {

using dlgtest::ChooseRadio;
using dlgtest::OnDialog;
using dlgtest::Press;
using dlgtest::PressOk;
using dlgtest::Type;

// A document with one value per field, an undo ring of commits and a
// count of applications.
struct FakeDocument {
  // Slots 0 to 2 hold the position, 3 to 5 the rotation and 6 to 8 the sizes; the dialog's nine
  // values and prefs.mVal use the same order.
  double values[9] = {1, 2, 3, 0, 0, 0, 10, 20, 40};
  std::vector<std::vector<double>> commits;
  int applied = 0, undone = 0, modified = 0, redrawn = 0;

  // The closures hold a pointer to this document, so a scene must not be used after the document
  // is gone.
  CPreciseScene Scene() {
    CPreciseScene s;
    s.markModified = [this] { ++modified; };
    s.commit = [this] { commits.emplace_back(values, values + 9); };
    s.undo = [this] {
      ++undone;
      // The commit stays in the list after it is copied back, so a second undo without a new
      // commit restores the same state. With no commit the values stay and only the count rises.
      if (!commits.empty()) std::copy(commits.back().begin(), commits.back().end(), values);
    };
    // The first six changes are added and the last three are percentages: a change of 5 turns 1
    // into 6, and 200 turns a size of 10 into 20. No change at all is therefore 0 for the first
    // six and 100 for the sizes.
    s.apply = [this](const double change[9]) {
      ++applied;
      for (int i = 0; i < 6; ++i) values[i] += change[i];
      for (int i = 6; i < 9; ++i) values[i] *= change[i] / 100.0;
      return true;
    };
    s.read = [this](double out[9]) {
      std::copy(values, values + 9, out);
      return true;
    };
    s.redraw = [this] { ++redrawn; };
    return s;
  }
};

class PreciseDialog : public dlgtest::DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    CPreciseDialog::sScene = [this] { return doc.Scene(); };
  }
  // The scene factory is static and captures this fixture, so it has to be cleared before the
  // fixture is destroyed.
  void TearDown() override {
    CPreciseDialog::sScene = nullptr;
    DialogTest::TearDown();
  }
  // Runs the dialog on the document's current values. The handler given to OnDialog runs inside
  // this call, so it must be registered first. The answer is also false after an OK that leaves
  // nothing to apply.
  bool Ask(double out[9], bool positionOnly = false) {
    return CvDialog::AskPreciseTransform(doc.values, positionOnly, out);
  }
  FakeDocument doc;
};

// Going from 10 to 20 is a factor of 2, so 20 becomes 40 and 40 becomes 80. The answer is a change
// even in absolute mode: 200 percent for each size and 0 for the rest.
TEST_F(PreciseDialog, AbsoluteProportionalSizeScalesTheOtherTwo) {
  // mCflag picks the mode, 0 for absolute and 1 for relative; mRflag 1 ticks the proportional box
  // 1098.
  prefs.mCflag = 0;
  prefs.mRflag = 1;
  std::string y, z;
  bool percentShown = true;
  OnDialog([&](CTableDialog* d) {
    percentShown = d->FindItem(1105)->IsShown();
    EXPECT_TRUE(d->IsChecked(1098));
    Type(d, 1096, "20");
    y = d->GetItemText(1097);
    z = d->GetItemText(1095);
    PressOk(d);
  });
  double out[9];
  ASSERT_TRUE(Ask(out));
  EXPECT_FALSE(percentShown);
  EXPECT_EQ(y, "40.00");
  EXPECT_EQ(z, "80.00");
  for (int i = 6; i < 9; ++i) EXPECT_DOUBLE_EQ(out[i], 200.0);
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(out[i], 0.0);
  EXPECT_DOUBLE_EQ(prefs.mVal[6], 200.0);
}

// The typed side answers 100 as well, since no percentage can turn 0 into 5.
TEST_F(PreciseDialog, AProportionalChangeOfASideWithoutSizeLeavesTheOthers) {
  doc.values[6] = 0.0;
  prefs.mCflag = 0;
  prefs.mRflag = 1;
  std::string y;
  OnDialog([&](CTableDialog* d) {
    Type(d, 1096, "5");
    y = d->GetItemText(1097);
    PressOk(d);
  });
  double out[9];
  ASSERT_TRUE(Ask(out));
  EXPECT_EQ(y, "20.00");
  EXPECT_DOUBLE_EQ(out[6], 100.0);  // no ratio from a size of 0
  EXPECT_DOUBLE_EQ(out[7], 100.0);
}

// The second Apply undoes the first before it applies again, so x runs 1, 6, 1, 6 and not 1, 6,
// 11. OK then finds the same 5 already in the document and answers false, which keeps the caller
// from adding it once more.
TEST_F(PreciseDialog, RelativeApplyTwiceMovesOnce) {
  prefs.mCflag = 1;
  OnDialog([&](CTableDialog* d) {
    Type(d, 1102, "5");
    Press(d, 3);
    Press(d, 3);
    PressOk(d);
  });
  const double startX = doc.values[0];
  double out[9];
  EXPECT_FALSE(Ask(out));  // nothing changed since the last Apply
  EXPECT_DOUBLE_EQ(doc.values[0], startX + 5.0);
  EXPECT_EQ(doc.applied, 2);
  EXPECT_EQ(doc.undone, 1);
  EXPECT_EQ(doc.modified, 1);
  EXPECT_EQ(doc.redrawn, 2);
  EXPECT_DOUBLE_EQ(prefs.mVal[0], 5.0);
}

// Apply takes x from 1 to 6. OK finds 7 instead of the applied 5, so it undoes back to 1 and
// answers the full 7; without the undo the caller would end at 13 instead of 8.
TEST_F(PreciseDialog, OkAfterARelativeApplyReplacesIt) {
  prefs.mCflag = 1;
  OnDialog([&](CTableDialog* d) {
    Type(d, 1102, "5");
    Press(d, 3);
    Type(d, 1102, "7");
    PressOk(d);
  });
  const double startX = doc.values[0];
  double out[9];
  ASSERT_TRUE(Ask(out));
  EXPECT_DOUBLE_EQ(out[0], 7.0);
  // The Apply was taken back; the caller applies the 7.
  EXPECT_DOUBLE_EQ(doc.values[0], startX);
}

// Apply moves x from 1 to 11 and scales the size from 10 to 30. Later changes count from these new
// values, so only the 4 typed over 2 is left, a change of 2. Measured from the opening values, x
// would answer 10 again.
TEST_F(PreciseDialog, AbsoluteApplyReadsTheSelectionAgain) {
  prefs.mCflag = 0;
  OnDialog([&](CTableDialog* d) {
    Type(d, 1102, "11");
    Type(d, 1096, "30");
    Press(d, 3);
    Type(d, 1103, "4");
    PressOk(d);
  });
  double out[9];
  ASSERT_TRUE(Ask(out));
  EXPECT_DOUBLE_EQ(doc.values[0], 11.0);
  EXPECT_DOUBLE_EQ(doc.values[6], 30.0);
  EXPECT_DOUBLE_EQ(out[0], 0.0);
  EXPECT_DOUBLE_EQ(out[1], 2.0);
  EXPECT_DOUBLE_EQ(out[6], 100.0);  // already at 30: no second scaling
}

TEST_F(PreciseDialog, UntouchedValuesKeepTheirFullPrecision) {
  doc.values[0] = 1.23456789;
  doc.values[7] = 20.0;
  prefs.mCflag = 0;
  std::string shown;
  OnDialog([&](CTableDialog* d) {
    shown = d->GetItemText(1102);
    Type(d, 1104, "9");
    PressOk(d);
  });
  double out[9];
  ASSERT_TRUE(Ask(out));
  EXPECT_EQ(shown, "1.23");
  EXPECT_DOUBLE_EQ(out[0], 0.0);
  EXPECT_DOUBLE_EQ(out[2], 6.0);
}

TEST_F(PreciseDialog, SwitchingToRelativeShowsNoChangeAndPercentSigns) {
  prefs.mCflag = 0;
  // Stored changes that must not appear: they are shown when the dialog opens in relative mode,
  // not when the user switches to it.
  for (int i = 0; i < 9; ++i) prefs.mVal[i] = 7.0;
  std::string x, sizeX;
  bool percentShown = false;
  OnDialog([&](CTableDialog* d) {
    ChooseRadio(d, 1108);
    x = d->GetItemText(1102);
    sizeX = d->GetItemText(1096);
    percentShown = d->FindItem(1105)->IsShown();
  });
  double out[9];
  EXPECT_FALSE(Ask(out));
  EXPECT_EQ(x, "0.00");
  EXPECT_EQ(sizeX, "100.00");
  EXPECT_TRUE(percentShown);
}

TEST_F(PreciseDialog, RelativeModeOpensWithTheStoredChange) {
  prefs.mCflag = 1;
  prefs.mVal[0] = 2.5;
  prefs.mVal[6] = 150.0;
  std::string x, sizeX;
  OnDialog([&](CTableDialog* d) {
    x = d->GetItemText(1102);
    sizeX = d->GetItemText(1096);
  });
  double out[9];
  EXPECT_FALSE(Ask(out));
  EXPECT_EQ(x, "2.50");
  EXPECT_EQ(sizeX, "150.00");
}

// The expected flags follow the order of kEdits, whose first three ids are the position fields.
TEST_F(PreciseDialog, PositionOnlyLocksRotationAndSize) {
  std::vector<bool> editable;
  OnDialog([&](CTableDialog* d) {
    for (int id : CPreciseDialog::kEdits) editable.push_back(dynamic_cast<wxTextCtrl*>(d->FindItem(id))->IsEditable());
  });
  double out[9];
  EXPECT_FALSE(Ask(out, true));
  EXPECT_EQ(editable, (std::vector<bool>{true, true, true, false, false, false, false, false, false}));
}

// The four refusals are "5m" at Apply, "5m" at OK, 20001 and -1001. Exponent notation is accepted,
// and 2e4 is exactly 20000, so that limit itself is still allowed.
TEST_F(PreciseDialog, TextsThatAreNoNumbersOrOutOfRangeBlockApplyAndOk) {
  prefs.mCflag = 1;
  OnDialog([&](CTableDialog* d) {
    Type(d, 1102, "5m");
    Press(d, 3);
    PressOk(d);
    Type(d, 1102, "20001");
    PressOk(d);
    Type(d, 1102, "2e4");
    Type(d, 1099, "-1001");
    PressOk(d);
    Type(d, 1099, "0");
    PressOk(d);
  });
  double out[9];
  ASSERT_TRUE(Ask(out));
  EXPECT_EQ(refusals, 4);
  EXPECT_EQ(doc.applied, 0);
  EXPECT_DOUBLE_EQ(out[0], 20000.0);
}

// The stored position is used on opening, and the position at OK replaces it.
TEST_F(PreciseDialog, TheWindowReopensWhereItWasLeft) {
  prefs.mWinH = 40;
  prefs.mWinV = 30;
  wxPoint shown;
  OnDialog([&](CTableDialog* d) {
    shown = d->GetPosition();
    d->Move(120, 90);
    Type(d, 1102, "1");
    PressOk(d);
  });
  double out[9];
  ASSERT_TRUE(Ask(out));
  EXPECT_EQ(shown, wxPoint(40, 30));
  EXPECT_EQ(prefs.mWinH, 120);
  EXPECT_EQ(prefs.mWinV, 90);
}

}  // namespace precise_dialog_test
