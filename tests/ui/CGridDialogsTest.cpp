// Grid, extrude and import settings: the values shown, the ranges, the
// Default buttons and the import factor of each mode.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "ui/CColorButton.h"

namespace grid_dialogs_test {

using dlgtest::ChooseRadio;
using dlgtest::OnDialog;
using dlgtest::Press;
using dlgtest::PressOk;
using dlgtest::Type;

class GridDialogs : public dlgtest::DialogTest {};

// The members are both the starting values and the place for the answers, as Ask passes their
// addresses. The size 250.7 has a fraction so that truncation in the edit can be seen.
struct Grid {
  int type = 1;
  double size = 250.7, interval = 25.0;
  int snap = 4;
  double colour[3] = {1.0, 0.5, 0.0};
  double plane[3] = {0.2, 0.4, 0.6};
  bool Ask() { return CvDialog::AskGrid(&type, &size, &interval, &snap, colour, plane); }
};

TEST_F(GridDialogs, TheGridShowsTheCallersValuesAndAnswersTheTypedOnes) {
  std::string size, interval, snap, unit;
  int radio = -1;
  wxColour shownColour;
  // The starting texts are read before anything is typed; after that the size and the type are
  // changed and the rest is left as shown.
  OnDialog([&](CTableDialog* d) {
    size = d->GetItemText(1053);
    interval = d->GetItemText(1019);
    snap = d->GetItemText(1049);
    unit = d->GetItemText(1301);
    radio = d->GetRadioIndex(1050);
    shownColour = dynamic_cast<CColorButton*>(d->FindItem(1064))->GetColor();
    Type(d, 1053, "300");
    ChooseRadio(d, 1050);
    PressOk(d);
  });
  Grid g;
  ASSERT_TRUE(g.Ask());
  EXPECT_EQ(size, "250");  // shown truncated
  EXPECT_EQ(interval, "25");
  EXPECT_EQ(snap, "4");
  EXPECT_EQ(unit, "cm");
  EXPECT_EQ(radio, 2);  // type 1 is the third button
  EXPECT_EQ(shownColour, wxColour(255, 127, 0));
  EXPECT_EQ(g.type, 0);
  EXPECT_DOUBLE_EQ(g.size, 300.0);
  // The colour passes through whole steps even when nobody changes it: 0.5 * 255 = 127.5 becomes
  // 127, and the answer is 127 / 255, about 0.498.
  EXPECT_NEAR(g.colour[1], 127 / 255.0, 1e-12);
}

TEST_F(GridDialogs, OutOfRangeGridValuesAreRefused) {
  struct Case {
    int id;
    const char* text;
  };
  // Four numbers just outside their ranges and one text that is no number. The caller's 250.7 must
  // survive each refusal.
  for (const Case& c : {Case{1053, "5"}, Case{1053, "5001"}, Case{1019, "0"}, Case{1049, "17"}, Case{1019, "ten"}}) {
    Grid g;
    EXPECT_TRUE(OpenAfterOk(c.id, c.text, [&] { EXPECT_FALSE(g.Ask()) << c.id << " " << c.text; }))
        << c.id << " " << c.text;
    EXPECT_EQ(refusals, 1) << c.id << " " << c.text;
    EXPECT_DOUBLE_EQ(g.size, 250.7);
  }
}

TEST_F(GridDialogs, DefaultShowsTheBuiltInGridAndCancelKeepsTheOldOne) {
  std::string size, interval, snap;
  int radio = -1;
  wxColour grid, plane;
  OnDialog([&](CTableDialog* d) {
    // Default fills the dialog's controls and nothing more; as OK is not pressed, the caller's
    // type 1 and size 250.7 remain.
    Press(d, 1082);
    size = d->GetItemText(1053);
    interval = d->GetItemText(1019);
    snap = d->GetItemText(1049);
    radio = d->GetRadioIndex(1050);
    grid = dynamic_cast<CColorButton*>(d->FindItem(1064))->GetColor();
    plane = dynamic_cast<CColorButton*>(d->FindItem(1065))->GetColor();
  });
  Grid g;
  EXPECT_FALSE(g.Ask());
  EXPECT_EQ(size, "100");
  EXPECT_EQ(interval, "10");
  EXPECT_EQ(snap, "5");
  EXPECT_EQ(radio, 0);
  EXPECT_EQ(grid, wxColour(102, 178, 102));
  EXPECT_EQ(plane, wxColour(178, 51, 178));
  EXPECT_EQ(g.type, 1);
  EXPECT_DOUBLE_EQ(g.size, 250.7);
}

TEST_F(GridDialogs, ExtrudeStartsAtTheIntervalAndRemembersTheMethod) {
  // Method 2 shows as radio index 1, so methods count from 1. The stored amount 7.0 is not shown:
  // the edit starts at the interval 12.5 passed by the caller.
  prefs.mLiftMethod = 2;
  prefs.mLiftValue = 7.0;
  std::string size, amount;
  int radio = -1;
  OnDialog([&](CTableDialog* d) {
    size = d->GetItemText(1045);
    amount = d->GetItemText(1044);
    radio = d->GetRadioIndex(1041);
    ChooseRadio(d, 1043);
    // Exponent notation is accepted, so this reads as 15.0.
    Type(d, 1044, "1.5e1");
    PressOk(d);
  });
  double out = 0;
  int method = 0;
  ASSERT_TRUE(CvDialog::AskExtrude(120.0, 12.5, &out, &method));
  EXPECT_EQ(size, "120");
  EXPECT_EQ(amount, "12.5");
  EXPECT_EQ(radio, 1);
  EXPECT_EQ(method, 3);
  EXPECT_DOUBLE_EQ(out, 15.0);
  EXPECT_EQ(prefs.mLiftMethod, 3);
}

TEST_F(GridDialogs, ImportFactorFollowsTheModeAndTheSubdivisionEditItsCaller) {
  prefs.mInputMode = 1;
  prefs.mInputScale = 3.0;
  bool factorEnabled = true, divisionsEnabled = true;
  std::string automatic, byRatio, given;
  OnDialog([&](CTableDialog* d) {
    factorEnabled = d->FindItem(1037)->IsEnabled();
    divisionsEnabled = d->FindItem(1035)->IsEnabled();
    // The automatic factor is the size divided by the largest extent: 100 / 8 = 12.5. It is shown
    // with four decimals, padded to eleven characters.
    ChooseRadio(d, 1038);
    automatic = d->GetItemText(1037);
    ChooseRadio(d, 1040);
    given = d->GetItemText(1037);
    EXPECT_TRUE(d->FindItem(1037)->IsEnabled());
    ChooseRadio(d, 1039);
    byRatio = d->GetItemText(1037);
    // Going back to the automatic mode before OK makes 12.5 and mode 0 the answer, whatever was
    // shown in between.
    ChooseRadio(d, 1038);
    PressOk(d);
  });
  const double extent[3] = {2, 8, 4};
  int angle = 0, mode = -1;
  double factor = 1.0;
  // No place is given for the subdivision count, and its edit 1035 is then disabled.
  ASSERT_TRUE(CvDialog::AskImportSettings(100.0, 10.0, extent, false, &angle, nullptr, &mode, &factor));
  EXPECT_FALSE(factorEnabled);
  EXPECT_FALSE(divisionsEnabled);
  EXPECT_EQ(automatic, "    12.5000");
  EXPECT_EQ(byRatio, "     1.0000");
  EXPECT_EQ(given, "     1.0000");  // the factor as loaded (mode 1's)
  EXPECT_EQ(mode, 0);
  EXPECT_DOUBLE_EQ(factor, 12.5);
  EXPECT_EQ(prefs.mInputMode, 0);
}

TEST_F(GridDialogs, ImportDefaultResetsTheStoredSettingsEvenWhenCancelled) {
  prefs.mInputAngle = 10;
  prefs.mInputDiv = 9;
  prefs.mInputMode = 2;
  prefs.mInputScale = 5.0;
  std::string angle, divisions, factor;
  int radio = -1;
  OnDialog([&](CTableDialog* d) {
    // Unlike the grid's Default button, this one writes the preferences at once, so the later
    // cancel does not bring the old values back. The factor shown is 50 / 1 = 50 for the unit
    // extents below.
    Press(d, 1120);
    angle = d->GetItemText(1036);
    divisions = d->GetItemText(1035);
    factor = d->GetItemText(1037);
    radio = d->GetRadioIndex(1038);
  });
  const double extent[3] = {1, 1, 1};
  int a = 0, n = 0, m = 0;
  double f = 1.0;
  EXPECT_FALSE(CvDialog::AskImportSettings(50.0, 5.0, extent, false, &a, &n, &m, &f));
  EXPECT_EQ(prefs.mInputAngle, 60);
  EXPECT_EQ(prefs.mInputDiv, 4);
  EXPECT_EQ(prefs.mInputMode, 0);
  EXPECT_DOUBLE_EQ(prefs.mInputScale, 1.0);
  EXPECT_EQ(angle, "60");
  EXPECT_EQ(divisions, "4");
  EXPECT_EQ(factor, "    50.0000");
  EXPECT_EQ(radio, 0);
}

TEST_F(GridDialogs, ImportRefusesAnAngleOutOfRange) {
  OnDialog([](CTableDialog* d) {
    Type(d, 1036, "181");
    PressOk(d);
    // The angle is corrected to its upper limit of 180 first, so the second refusal is due to the
    // 0 subdivisions; 20 is then accepted.
    Type(d, 1036, "180");
    Type(d, 1035, "0");
    PressOk(d);
    Type(d, 1035, "20");
    PressOk(d);
  });
  const double extent[3] = {1, 1, 1};
  int a = 0, n = 0, m = 0;
  double f = 1.0;
  ASSERT_TRUE(CvDialog::AskImportSettings(50.0, 5.0, extent, false, &a, &n, &m, &f));
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(a, 180);
  EXPECT_EQ(n, 20);
}

}  // namespace grid_dialogs_test
