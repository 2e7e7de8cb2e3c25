// The shadow settings dialog: every field shown from the record and stored
// back, the ranges of feather and opacity, and the built-in settings.
#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "core/CvMTexMapping.h"
#include "ui/CColorButton.h"
#include "ui/CShadowDialog.h"

namespace shadow_dialog_test {

using dlgtest::ChooseRadio;
using dlgtest::OnDialog;
using dlgtest::Press;
using dlgtest::PressOk;
using dlgtest::Type;

class ShadowDialog : public dlgtest::DialogTest {};

// Each setting differs from what the restore button shows, so a reset or a lost field cannot go
// unnoticed.
CvMTexMapping Record() {
  CvMTexMapping r;
  r.mShadowMode = 2;
  r.mDirectionKind = 1;
  r.mHideObject = 1;
  r.mTarget = 1;
  r.mFeather = 7;
  r.mShadowColour = 0x00306090;  // R 0x90, G 0x60, B 0x30
  // Not a whole percent on purpose: the dialog shows 33, and an OK stores 0.33.
  r.mShadowOpacity = 0.333;
  return r;
}

// What the dialog shows in its fields.
struct Shown {
  // No radio group answers these values once a button is chosen, so they mark fields that were
  // never read.
  int mode = -1, direction = -1, surface = -1;
  bool hide = false;
  std::string feather, opacity;
  wxColour colour;
};

// A radio group is read through the id of its first button, and the answer is the offset from it:
// 1009 chosen in the group at 1006 reads as 3.
Shown ReadFields(CTableDialog* d) {
  Shown s;
  s.mode = d->GetRadioIndex(1006);
  s.direction = d->GetRadioIndex(1010);
  s.surface = d->GetRadioIndex(1013);
  s.hide = d->IsChecked(1442);
  s.feather = d->GetItemText(1018);
  s.opacity = d->GetItemText(1017);
  s.colour = dynamic_cast<CColorButton*>(d->FindItem(1441))->GetColor();
  return s;
}

void ExpectShown(const Shown& shown, const Shown& expected) {
  EXPECT_EQ(shown.mode, expected.mode);
  EXPECT_EQ(shown.direction, expected.direction);
  EXPECT_EQ(shown.surface, expected.surface);
  EXPECT_EQ(shown.hide, expected.hide);
  EXPECT_EQ(shown.feather, expected.feather);
  EXPECT_EQ(shown.opacity, expected.opacity);
  EXPECT_EQ(shown.colour, expected.colour);
}

// The record's settings are those of Record().
void ExpectRecordKept(const CvMTexMapping& r) {
  EXPECT_EQ(r.mShadowMode, 2);
  EXPECT_EQ(r.mFeather, 7);
  EXPECT_EQ(r.mShadowColour, 0x00306090);
  // Still 0.333 and not 0.33, which shows that no OK wrote the shown percent back.
  EXPECT_DOUBLE_EQ(r.mShadowOpacity, 0.333);
}

TEST_F(ShadowDialog, ShowsEveryFieldOfTheRecordAndOkStoresItBack) {
  Shown shown;
  OnDialog([&](CTableDialog* d) {
    shown = ReadFields(d);
    PressOk(d);
  });
  CvMTexMapping r = Record();
  ASSERT_TRUE(CvDialog::AskShadowSettings(r));
  ExpectShown(shown, {2, 1, 1, true, "7", "33", wxColour(0x90, 0x60, 0x30)});
  // Unchanged fields come back; the opacity as the shown percent.
  EXPECT_EQ(r.mShadowMode, 2);
  EXPECT_EQ(r.mDirectionKind, 1);
  EXPECT_EQ(r.mHideObject, 1);
  EXPECT_EQ(r.mTarget, 1);
  EXPECT_EQ(r.mFeather, 7);
  EXPECT_EQ(r.mShadowColour, 0x00306090);
  EXPECT_DOUBLE_EQ(r.mShadowOpacity, 0.33);
}

// 1009 is 1006 + 3 and 1012 is 1010 + 2, hence mode 3 and direction 2. Feather 10 and opacity 100
// are the upper limits and must be accepted.
TEST_F(ShadowDialog, EditedFieldsReachTheRecord) {
  OnDialog([&](CTableDialog* d) {
    ChooseRadio(d, 1009);
    ChooseRadio(d, 1012);
    ChooseRadio(d, 1013);
    d->Check(1442, false);
    Type(d, 1018, "10");
    Type(d, 1017, "100");
    dynamic_cast<CColorButton*>(d->FindItem(1441))->TakeChosen(wxColour(1, 2, 3));
    PressOk(d);
  });
  CvMTexMapping r = Record();
  ASSERT_TRUE(CvDialog::AskShadowSettings(r));
  EXPECT_EQ(r.mShadowMode, 3);
  EXPECT_EQ(r.mDirectionKind, 2);
  EXPECT_EQ(r.mTarget, 0);
  EXPECT_EQ(r.mHideObject, 0);
  EXPECT_EQ(r.mFeather, 10);
  EXPECT_DOUBLE_EQ(r.mShadowOpacity, 1.0);
  // Red sits in the lowest byte: 1 + 2 x 256 + 3 x 65536 is 0x00030201.
  EXPECT_EQ(r.mShadowColour, 0x00030201);
}

// The percent has to be rounded, not cut off. Cutting would open 29 as 28, and OK would then store
// the smaller value.
TEST_F(ShadowDialog, APercentTypedEarlierOpensAsTyped) {
  // 0.29 x 100 is a hair below 29 in binary.
  for (int percent : {1, 29, 57, 58, 100}) {
    std::string shown;
    OnDialog([&](CTableDialog* d) {
      shown = d->GetItemText(1017);
      PressOk(d);
    });
    CvMTexMapping r;
    r.mShadowOpacity = percent * 0.01;
    ASSERT_TRUE(CvDialog::AskShadowSettings(r));
    EXPECT_EQ(shown, std::to_string(percent));
    EXPECT_DOUBLE_EQ(r.mShadowOpacity, percent * 0.01);
  }
}

// The cases lie just outside 1 to 10 for the feather and 1 to 100 for the opacity, plus a text
// that is no number. The dialog must stay open after OK, and closing it afterwards must leave the
// record as it was.
TEST_F(ShadowDialog, FeatherAndOpacityOutsideTheirRangesAreRefused) {
  struct Case {
    int id;
    const char* text;
  };
  for (const Case& c : {Case{1018, "0"}, Case{1018, "11"}, Case{1017, "0"}, Case{1017, "101"}, Case{1017, "x"}}) {
    CvMTexMapping r = Record();
    EXPECT_TRUE(
        OpenAfterOk(c.id, c.text, [&] { EXPECT_FALSE(CvDialog::AskShadowSettings(r)) << c.id << " " << c.text; }))
        << c.id << " " << c.text;
    // Compared with 1 in each pass, so the count has to start from 0 for each case.
    EXPECT_EQ(refusals, 1) << c.id << " " << c.text;
    ExpectRecordKept(r);
  }
}

TEST_F(ShadowDialog, RestoreShowsTheSettingsOfANewRecord) {
  Shown shown;
  // Set against the expected false, so the check fails if the fields are never read.
  shown.hide = true;
  OnDialog([&](CTableDialog* d) {
    Press(d, 1443);
    shown = ReadFields(d);
    PressOk(d);
  });
  CvMTexMapping r = Record();
  ASSERT_TRUE(CvDialog::AskShadowSettings(r));
  ExpectShown(shown, {0, 0, 0, false, "4", "50", wxColour(0, 0, 0)});
  // The restored settings are compared with a default record, so a changed default in
  // CvMTexMapping must also appear in the texts expected above.
  const CvMTexMapping fresh;
  EXPECT_EQ(r.mShadowMode, fresh.mShadowMode);
  EXPECT_EQ(r.mFeather, fresh.mFeather);
  EXPECT_EQ(r.mShadowColour, fresh.mShadowColour);
  EXPECT_DOUBLE_EQ(r.mShadowOpacity, fresh.mShadowOpacity);
}

// Restore changes only the fields of the dialog; the record is written by OK alone.
TEST_F(ShadowDialog, RestoreThenCancelLeavesTheRecord) {
  OnDialog([](CTableDialog* d) { Press(d, 1443); });
  CvMTexMapping r = Record();
  EXPECT_FALSE(CvDialog::AskShadowSettings(r));
  ExpectRecordKept(r);
}

}  // namespace shadow_dialog_test
