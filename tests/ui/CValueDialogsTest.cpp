// The number dialogs: ranges refused on OK, texts that are no numbers
// refused, exponents read, the bevel amount clamped by the bridge.
#include <gtest/gtest.h>

#include <vector>

#include "DialogTestSupport.h"
#include "ui/CValueDialogs.h"

namespace value_dialogs_test {

using dlgtest::OnDialog;
using dlgtest::PressOk;
using dlgtest::Type;

class ValueDialogs : public dlgtest::DialogTest {};

// Types each text in turn into edit 1017 and presses OK until the dialog
// closes.
void TypeEach(const std::vector<std::string>& texts, std::string* shown = nullptr) {
  // The texts are copied into the closure because it runs only after this function has returned,
  // when the caller opens the dialog.
  OnDialog([texts, shown](CTableDialog* d) {
    if (shown != nullptr) *shown = d->GetItemText(1017);
    for (const std::string& t : texts) {
      Type(d, 1017, t);
      PressOk(d);
      // An accepted text ends the modal state, and the texts after it must not be typed into a
      // closed dialog.
      if (!d->IsModal()) return;
    }
  });
}

TEST_F(ValueDialogs, EachDialogRefusesTheValuesOutsideItsRange) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;  // the last one is accepted
    int refused;
    // Wraps the dialogs behind one signature; the integer ones go through a local int that is
    // copied out even when the dialog is cancelled.
    std::function<bool(double&)> open;
    double expected;
  };
  // The refused texts cover both edges, words and, for a whole-number dialog, a fraction: "2.5" is
  // refused although it lies below 200. "1.5e1" is read as 15.
  const std::vector<Case> cases = {
      {"sharpness rate", {"0", "100", "abc", "99"}, 3,
       [](double& v) { int p = 40; bool ok = CvAskSharpRate(p); v = p; return ok; }, 99},
      {"line width", {"256", "-1", "255"}, 2,
       [](double& v) { int w = 10; bool ok = CvAskLineWidth(w); v = w; return ok; }, 255},
      {"select width", {"201", "2.5", "200"}, 2,
       [](double& v) { int w = 0; bool ok = CvAskSelectLineWidth(w); v = w; return ok; }, 200},
      {"width scale", {"0", "20.5", "x2", "1.5e1"}, 3,
       [](double& v) { double f = 0.0; bool ok = CvAskLineWidthScale(f); v = f; return ok; }, 15.0},
  };
  for (const Case& c : cases) {
    // The rows share one fixture object, so the count has to start afresh for each.
    refusals = 0;
    TypeEach(c.texts);
    double value = -1;
    EXPECT_TRUE(c.open(value)) << c.name;
    EXPECT_EQ(refusals, c.refused) << c.name;
    EXPECT_DOUBLE_EQ(value, c.expected) << c.name;
  }
}

TEST_F(ValueDialogs, TheScaleDialogRefusesItsStartingValue) {
  // The starting 0 lies outside the accepted range, so OK without typing is refused once and the
  // script's end cancels the dialog.
  OnDialog([](CTableDialog* d) { PressOk(d); });
  double factor = 0.0;
  EXPECT_FALSE(CvAskLineWidthScale(factor));
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(factor, 0.0);
}

TEST_F(ValueDialogs, TheWidthRangeChecksBothEdgesAndCancelKeepsTheValues) {
  OnDialog([](CTableDialog* d) {
    Type(d, 1017, "3");
    // Only the second edge is wrong here. The first edit keeps its 3 through the refusal, so
    // correcting the second to 9 is enough.
    Type(d, 1018, "201");
    PressOk(d);
    Type(d, 1018, "9");
    PressOk(d);
  });
  int from = 1, to = 2;
  ASSERT_TRUE(CvAskSelectLineWidthRange(from, to));
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(from, 3);
  EXPECT_EQ(to, 9);
  // No OK follows, so the 7 is dropped and `from` stays 3.
  OnDialog([](CTableDialog* d) { Type(d, 1017, "7"); });
  EXPECT_FALSE(CvAskSelectLineWidthRange(from, to));
  EXPECT_EQ(from, 3);
}

TEST_F(ValueDialogs, CountDialogsRefuseTheirEdgesAndFocusTheEdit) {
  struct Case {
    int (*ask)(int);
    int start;
    std::vector<std::string> texts;
    int expected;
  };
  // The expected value equals the last text except for `AskOptimize`, which answers the share that
  // stays: typing 1 gives 100 - 1 = 99.
  const std::vector<Case> cases = {
      {CvDialog::AskSubdivide, 5, {"21", "1", "2"}, 2},
      {CvDialog::AskOptimize, 30, {"0", "100", "1"}, 99},
      {CvDialog::AskLatheSegments, 12, {"2", "361", "360"}, 360},
      {CvDialog::AskSharpEdgeAngle, 20, {"180", "0", "-3", "1"}, 1},
  };
  for (const Case& c : cases) {
    refusals = 0;
    std::string shown;
    bool focused = false;
    OnDialog([&c, &shown, &focused](CTableDialog* d) {
      shown = d->GetItemText(1017);
      // Read before the first `Type`, so it shows where the dialog itself put the focus.
      focused = wxWindow::FindFocus() == d->FindItem(1017);
      for (const std::string& t : c.texts) {
        Type(d, 1017, t);
        PressOk(d);
      }
    });
    EXPECT_EQ(c.ask(c.start), c.expected);
    // The start value appears unconverted, for `AskOptimize` too: 30 shows as "30" although its
    // answer is 100 less the typed number.
    EXPECT_EQ(shown, std::to_string(c.start));
    EXPECT_TRUE(focused);
    // One refusal for each text but the last, which closes the dialog.
    EXPECT_EQ(refusals, static_cast<int>(c.texts.size()) - 1);
  }
}

TEST_F(ValueDialogs, TheBevelAmountIsCappedAndRaisedByTheBridge) {
  struct Case {
    const char* typed;
    double expected;
  };
  // Out-of-range amounts are accepted by the dialog and then adjusted: 500 comes down to 200 and 0
  // goes up to 0.001, while 25 passes unchanged.
  for (const Case& c : {Case{"500", 200.0}, Case{"0", 0.001}, Case{"2.5e1", 25.0}}) {
    std::string size, interval, amount, unit;
    OnDialog([&](CTableDialog* d) {
      size = d->GetItemText(1178);
      interval = d->GetItemText(1179);
      amount = d->GetItemText(1018);
      unit = d->GetItemText(1304);
      Type(d, 1018, c.typed);
      PressOk(d);
    });
    double out = 0.0;
    ASSERT_TRUE(CvDialog::AskBevel(10.0, 2.0, &out)) << c.typed;
    EXPECT_DOUBLE_EQ(out, c.expected);
    EXPECT_DOUBLE_EQ(prefs.mBevelAmount, c.expected);
    EXPECT_EQ(size, "     10.0");
    EXPECT_EQ(interval, "      2.0");
    // Stays 2.0 on each pass, although the passes before have stored 200 and then 0.001. The
    // numbers are padded on the left to nine characters.
    EXPECT_EQ(amount, "      2.0");
    // The unit is the label that the base fixture's `SetUp` puts into `gAppState`.
    EXPECT_EQ(unit, "cm");
  }
}

TEST_F(ValueDialogs, ABevelAmountThatIsNoNumberIsRefusedNotTakenAsZero) {
  prefs.mBevelAmount = 4.0;
  OnDialog([](CTableDialog* d) {
    // A parser that stopped at the first bad character would take this as 12; here the whole text
    // must be a number, and the stored 4 survives.
    Type(d, 1018, "12abc");
    PressOk(d);
  });
  double out = 0.0;
  EXPECT_FALSE(CvDialog::AskBevel(10.0, 2.0, &out));
  EXPECT_EQ(refusals, 1);
  EXPECT_DOUBLE_EQ(prefs.mBevelAmount, 4.0);
}

TEST(NumberText, WholeFiniteNumbersOnly) {
  double v = 0;
  EXPECT_TRUE(CvParseNumber(" -1.25e2 ", v));
  EXPECT_DOUBLE_EQ(v, -125.0);
  // Besides empty and malformed texts, the list holds forms that C's `strtod` would take, such as
  // hexadecimal, "nan" and "inf", and 1e999, which overflows a double.
  for (const char* bad : {"", "  ", "1,5", "0x10", "nan", "inf", "1e999", "5 cm", "--1"}) {
    EXPECT_FALSE(CvParseNumber(bad, v)) << bad;
  }
}

}  // namespace value_dialogs_test
