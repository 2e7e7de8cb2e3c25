// The shortcut letters, the hardware switches, the segment count and the
// manga colours: what each dialog shows, what it refuses with which
// message, and what it stores.
#include <gtest/gtest.h>
#include <wx/checkbox.h>

#include <string>
#include <vector>

#include "DialogTestSupport.h"
#include "core/CvStrings.h"
#include "support/RecordingDialogs.h"
#include "ui/CColorButton.h"
#include "ui/CColorDialogs.h"
#include "ui/CHardwareDialog.h"
#include "ui/CShortcutDialog.h"

namespace small_settings_dialogs_test {

using dlgtest::OnDialog;
using dlgtest::Press;
using dlgtest::PressOk;
using dlgtest::Type;

// Runs the small settings dialogs through scripts that OnDialog hands to the opened dialog, then
// compares what was shown, refused and stored. Refusals arrive by two routes: the shortcut
// dialog's messages are collected with their icons by the recording sink, while failed data
// exchange is counted through a static hook. Dialogs opened by a helper function need no further
// setup, but those built in a test must be announced with CvNotifyBridgeDialog before DoModal,
// which blocks until the dialog closes.
std::string Message(int id) { return CvLoadString(id); }

class SettingsDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    gGlobals.mPrefs = &prefs;
    // The hook is static and captures the fixture, so TearDown has to clear it before the fixture
    // goes away.
    CDataExchange::sShowFailure = [this](const std::string&) { ++refusals; };
  }
  void TearDown() override {
    CvSetBridgeDialogObserver(nullptr);
    CDataExchange::sShowFailure = nullptr;
    gGlobals.mPrefs = nullptr;
  }
  testsupport::RecordingDialogs sink;
  CvPrefs prefs;
  int refusals = 0;
};

// A check box clicked by the user: it changes and tells its handlers.
void Tick(CTableDialog* d, int id, bool on) {
  auto* box = dynamic_cast<wxCheckBox*>(d->FindItem(id));
  ASSERT_NE(box, nullptr) << id;
  // SetValue changes the box without sending an event in wxWidgets, so the handlers that grey
  // controls out would not run without the event built below.
  box->SetValue(on);
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetEventObject(box);
  event.SetInt(on ? 1 : 0);
  box->GetEventHandler()->ProcessEvent(event);
}

// The index is also the letter's position in mToolShortCut, so edit 0 belongs to the first
// character and edit 22 to the last one in use.
int Edit(int index) { return CShortcutDialog::kEditIds[index]; }

TEST_F(SettingsDialogs, ShortcutLettersAreCheckedAsTyped) {
  // 23 letters followed by a tail, which must survive the edit unchanged.
  prefs.mToolShortCut = "VapnhirlcmzkdeytfgbowjuEXTRA";
  std::string first, afterS, afterX, afterDigit, afterComma, afterSpace, typed;
  OnDialog([&](CTableDialog* d) {
    first = d->GetItemText(Edit(0));
    // S and x are refused with 33761 in either case of letter, a different message from the 33760
    // given for characters that are no letters.
    Type(d, Edit(0), "S");
    afterS = d->GetItemText(Edit(0));
    Type(d, Edit(5), "x");
    afterX = d->GetItemText(Edit(5));
    Type(d, Edit(1), "7");
    afterDigit = d->GetItemText(Edit(1));
    Type(d, Edit(2), ",");
    afterComma = d->GetItemText(Edit(2));
    Type(d, Edit(3), " ");
    afterSpace = d->GetItemText(Edit(3));
    // Q is accepted and adds no message, so the five expected texts belong to the five refused
    // entries, in typing order.
    Type(d, Edit(22), "Q");
    typed = d->GetItemText(Edit(22));
    PressOk(d);
  });
  ASSERT_TRUE(CvEditShortcutLetters(nullptr, prefs));
  EXPECT_EQ(first, "V");
  EXPECT_EQ(afterS, "V");  // back to the last accepted letter
  EXPECT_EQ(afterX, "i");
  EXPECT_EQ(afterDigit, "a");
  EXPECT_EQ(afterComma, "p");
  EXPECT_EQ(afterSpace, "n");
  EXPECT_EQ(typed, "Q");
  const std::vector<std::string> expected = {Message(33761), Message(33761), Message(33760), Message(33760),
                                             Message(33760)};
  EXPECT_EQ(sink.texts, expected);
  for (CvBoxIcon icon : sink.icons) EXPECT_EQ(icon, kCvIconError);
  // Only the first 23 characters are the letters; the rest stays.
  EXPECT_EQ(prefs.mToolShortCut, "VapnhirlcmzkdeytfgbowjQEXTRA");
}

TEST_F(SettingsDialogs, OkRefusesEmptyAndRepeatedLetters) {
  const std::string before = prefs.mToolShortCut;
  bool openAfterBlank = false, openAfterTwin = false;
  OnDialog([&](CTableDialog* d) {
    Type(d, Edit(4), "");
    PressOk(d);
    // Read inside the script, because a refused OK is visible there as a dialog that is still
    // modal; after the call it has closed either way.
    openAfterBlank = d->IsModal();
    Type(d, Edit(4), "A");  // index 1 holds a small a
    PressOk(d);
    openAfterTwin = d->IsModal();
    Type(d, Edit(4), "H");
    PressOk(d);
  });
  ASSERT_TRUE(CvEditShortcutLetters(nullptr, prefs));
  EXPECT_TRUE(openAfterBlank);
  EXPECT_TRUE(openAfterTwin);
  // One message per refused OK: 33763 for the blank edit, then 33762 for the twin. Letters are
  // compared without regard to case, so A collides with a.
  EXPECT_EQ(sink.texts, (std::vector<std::string>{Message(33763), Message(33762)}));
  std::string expected = before;
  expected[4] = 'H';
  EXPECT_EQ(prefs.mToolShortCut, expected);
}

TEST_F(SettingsDialogs, DefaultsStayEvenWhenCancelled) {
  prefs.mToolShortCut = "zyxwvutsrqponmlkjihgfed";
  std::string shown;
  OnDialog([&](CTableDialog* d) {
    // Button 3 fills the edits and writes the default letters to the prefs at once; the Cancel
    // that follows does not bring the old string back.
    Press(d, 3);
    shown = d->GetItemText(Edit(0)) + d->GetItemText(Edit(22));
    Press(d, kIdCancel);
  });
  EXPECT_FALSE(CvEditShortcutLetters(nullptr, prefs));
  EXPECT_EQ(shown, "vu");
  EXPECT_EQ(prefs.mToolShortCut, CShortcutDialog::kDefaultLetters);
  EXPECT_TRUE(sink.texts.empty());
}

TEST_F(SettingsDialogs, HardwareSwitchesPassThroughUnchanged) {
  struct Case {
    int trails, textures, parallel;
  };
  // A different switch is off in each round, so two fields exchanged by mistake would show up in
  // some round.
  for (const Case c : {Case{0, 1, 1}, Case{1, 0, 1}, Case{1, 1, 0}}) {
    CHwAccelDialog dialog;
    dialog.mClearDragTrails = c.trails;
    dialog.mShowTextures = c.textures;
    dialog.mExactParallel = c.parallel;
    bool trailsShown = true;
    OnDialog([&](CTableDialog* d) {
      // The box for the drag trails exists but is hidden. Its value must still come through OK
      // unchanged, including the 0 of the first round.
      trailsShown = d->FindItem(1014)->IsShown();
      EXPECT_EQ(d->IsChecked(1015), c.textures != 0);
      EXPECT_EQ(d->IsChecked(1069), c.parallel != 0);
      PressOk(d);
    });
    // The dialog is built here and not by an Ask function, so the observer has to be told about
    // it, and before DoModal blocks.
    CvNotifyBridgeDialog(&dialog);
    ASSERT_EQ(dialog.DoModal(), kIdOk);
    EXPECT_FALSE(trailsShown);
    EXPECT_EQ(dialog.mClearDragTrails, c.trails);
    EXPECT_EQ(dialog.mShowTextures, c.textures);
    EXPECT_EQ(dialog.mExactParallel, c.parallel);
  }
}

TEST_F(SettingsDialogs, SegmentCountIsRefusedOutsideItsRange) {
  std::string shown;
  OnDialog([&](CTableDialog* d) {
    shown = d->GetItemText(1017);
    for (const char* text : {"2", "361", "many", "48"}) {
      Type(d, 1017, text);
      PressOk(d);
      // Stops as soon as an entry is accepted, so nothing is typed into a closed dialog. If 2 were
      // wrongly accepted, the result would not be 48.
      if (!d->IsModal()) return;
    }
  });
  EXPECT_EQ(CSegmentsDialog::Ask(3), 48);
  EXPECT_EQ(shown, "3");
  EXPECT_EQ(refusals, 3);
  OnDialog([](CTableDialog* d) { Press(d, kIdCancel); });
  // Cancel answers -1, the same value the segment list's sAskCount hook uses for a cancelled
  // question.
  EXPECT_EQ(CSegmentsDialog::Ask(3), -1);
}

TEST_F(SettingsDialogs, MangaColoursUnusedShowTheBaseColourGreyedOut) {
  double rgb[3] = {1.0, 0.5, 0.0};
  CCelColorRecord record;
  // A flag of -1 marks the record as unused. The 0.25 in mDark would show as 63 if it were used,
  // so the base colour on the buttons proves that it is ignored.
  record.mFlag = -1.0;
  record.mDark[0] = 0.25;
  CCelColDialog dialog;
  // The dialog gets pointers to the three channels and the record and works on them directly, so
  // they must outlive it.
  dialog.SetColorTargets(&rgb[0], &rgb[1], &rgb[2], &record);
  std::vector<wxColour> shown;
  std::vector<bool> enabled;
  OnDialog([&](CTableDialog* d) {
    for (int id : {1404, 1405, 1406}) shown.push_back(dynamic_cast<CColorButton*>(d->FindItem(id))->GetColor());
    for (int id : {1404, 1405, 1406, 1408, 1409, 1410}) enabled.push_back(d->FindItem(id)->IsEnabled());
    EXPECT_FALSE(d->IsChecked(1407));
    PressOk(d);
  });
  CvNotifyBridgeDialog(&dialog);
  ASSERT_EQ(dialog.DoModal(), kIdOk);
  // 0.5 * 255 is 127.5 and is cut to 127, not rounded up.
  for (const wxColour& c : shown) EXPECT_EQ(c, wxColour(255, 127, 0));
  EXPECT_EQ(enabled, std::vector<bool>(6, false));
  // OK with the box unticked writes nothing into the record: the flag and the dark colour keep
  // their old values.
  EXPECT_EQ(record.mFlag, -1.0);
  EXPECT_EQ(record.mDark[0], 0.25);
  EXPECT_EQ(rgb[1], 0.5);
}

TEST_F(SettingsDialogs, MangaColoursInUseAreWrittenBack) {
  double rgb[3] = {0.2, 0.4, 0.6};
  CCelColorRecord record;
  // Zero already counts as in use, unlike -1; OK then stores the flag as 1.0.
  record.mFlag = 0.0;
  record.mDark[0] = 0.1;
  record.mHighlight[2] = 1.0;
  CCelColDialog dialog;
  dialog.SetColorTargets(&rgb[0], &rgb[1], &rgb[2], &record);
  wxColour dark, high;
  // Both entries start with the opposite of what is expected, so a script that never ran would
  // fail the checks.
  bool enabledThenDisabled[2] = {false, true};
  OnDialog([&](CTableDialog* d) {
    dark = dynamic_cast<CColorButton*>(d->FindItem(1404))->GetColor();
    high = dynamic_cast<CColorButton*>(d->FindItem(1406))->GetColor();
    enabledThenDisabled[0] = d->FindItem(1409)->IsEnabled();
    // Unticking greys them out; ticking again brings them back.
    Tick(d, 1407, false);
    enabledThenDisabled[1] = d->FindItem(1409)->IsEnabled();
    Tick(d, 1407, true);
    // TakeChosen hands the button a colour as if it had been picked, without opening a chooser.
    dynamic_cast<CColorButton*>(d->FindItem(1405))->TakeChosen(wxColour(0, 255, 51));
    dynamic_cast<CColorButton*>(d->FindItem(1406))->TakeChosen(wxColour(255, 255, 255));
    PressOk(d);
  });
  CvNotifyBridgeDialog(&dialog);
  ASSERT_EQ(dialog.DoModal(), kIdOk);
  EXPECT_EQ(dark, wxColour(25, 0, 0));
  EXPECT_EQ(high, wxColour(0, 0, 255));
  EXPECT_TRUE(enabledThenDisabled[0]);
  EXPECT_FALSE(enabledThenDisabled[1]);
  EXPECT_EQ(record.mFlag, 1.0);
  // The untouched dark colour still changes slightly: 0.1 * 255 is cut to 25 for the button, and
  // 25 / 255, about 0.098, is written back.
  EXPECT_NEAR(record.mDark[0], 25 / 255.0, 1e-12);
  EXPECT_EQ(record.mHighlight[0], 1.0);
  // Button 1405 edits the base colour itself, so its choice (0, 255, 51) comes back through the
  // channel pointers as 0, 1 and 0.2.
  EXPECT_EQ(rgb[0], 0.0);
  EXPECT_EQ(rgb[1], 1.0);
  EXPECT_NEAR(rgb[2], 0.2, 1e-12);
}

TEST_F(SettingsDialogs, TheImageChooserStartsUntickedEachTime) {
  for (int round = 0; round < 2; ++round) {
    // The dialog is never shown; the flag belongs to the object, starts at 0 and flips between 0
    // and 1 with each toggle.
    CColorFileDialog dialog(true, "bmp", "", 0, "*.bmp", nullptr);
    EXPECT_EQ(dialog.IsTransparent(), 0);
    dialog.ToggleTransparent();
    EXPECT_EQ(dialog.IsTransparent(), 1);
    dialog.ToggleTransparent();
    EXPECT_EQ(dialog.IsTransparent(), 0);
  }
}

}  // namespace small_settings_dialogs_test
