// The environment-settings sheet on the preferences: the values each page
// opens with, the Default buttons, proportional sizing, the refused
// values, the page it reopens on, and what OK changes in which order
// (status help, the segment list, the right-button notice).
#include <gtest/gtest.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>
#include <vector>

#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "platform/wx/CvWxHost.h"
#include "ui/CPrefsSheet.h"
#include "ui/CSegmentCombo.h"
#include "ui/CvDialogBridgeUi.h"
#include "CvSheetTest.h"

namespace prefs_sheet_test {

// Real bridge dialogs, recorded message boxes.
class RecordingSink : public CvWxDialogSink {
 public:
  // Nothing is shown, so no modal box can stall a test. Text and icon are appended together, so
  // the same index in both lists belongs to one message.
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon icon, bool) override {
    boxes.push_back(text);
    icons.push_back(icon);
  }
  std::vector<std::string> boxes;
  std::vector<CvBoxIcon> icons;
};

// SetValue sends a text event, so the page reacts as it does to typing. A failed ASSERT leaves
// only this helper; the calling test goes on.
void Type(CTablePage* page, int id, const std::string& text) {
  auto* edit = dynamic_cast<wxTextCtrl*>(page->FindItem(id));
  ASSERT_NE(edit, nullptr) << id;
  edit->SetValue(wxString::FromUTF8(text));
}

// Clicks a check box or a button by sending its event straight to the control's handler.
void Click(CTablePage* page, int id) {
  wxWindow* w = page->FindItem(id);
  ASSERT_NE(w, nullptr) << id;
  if (auto* box = dynamic_cast<wxCheckBox*>(w)) {
    // Setting a check box from code sends no event, so the box is toggled first and the event sent
    // by hand; handlers then see the new state.
    box->SetValue(!box->GetValue());
    wxCommandEvent event(wxEVT_CHECKBOX, id);
    event.SetEventObject(box);
    event.SetInt(box->GetValue() ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
  } else {
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(w);
    w->GetEventHandler()->ProcessEvent(event);
  }
  // Lets events queued by the handler run before the test reads any field.
  CvGuiTest::Pump();
}

class PrefsSheet : public ::testing::Test {
 protected:
  // Points the global preferences at the fixture's own copy, which is new for each test, and
  // counts refused values instead of showing them.
  void SetUp() override {
    CvInstallDialogBridge(sink);
    mOld = CvSetDialogSink(&sink);
    gGlobals.mPrefs = &prefs;
    CDataExchange::sShowFailure = [this](const std::string&) { ++refusals; };
  }
  void TearDown() override {
    CvSetBridgeDialogObserver(nullptr);
    CvSetDialogSink(mOld);
    CDataExchange::sShowFailure = nullptr;
    if (frame != nullptr) {
      // Destroying a top-level window is deferred to the event loop, so the pump lets the frame go
      // while the global preferences are still set.
      frame->Destroy();
      CvGuiTest::Pump();
    }
    // Both globals would otherwise point at objects that end with this test.
    gAppState.mMainFrame = nullptr;
    gGlobals.mPrefs = nullptr;
  }
  // Runs the sheet modally and answers true for OK. The handler for the sheet has to be registered
  // with OnNextSheet before this call.
  bool Edit() {
    CvDialog editor;
    return editor.EditPreferences();
  }
  // Called only by tests that look at the main window; elsewhere frame stays null and TearDown
  // skips it.
  void MakeFrame() {
    frame = new CMainFrame();
    gAppState.mMainFrame = frame;
    ASSERT_TRUE(CvGuiTest::ShowAndWait(frame));
    CvGuiTest::Pump();
  }
  RecordingSink sink;
  CvPrefs prefs;
  int refusals = 0;
  // The sink in place before the test, put back by TearDown.
  CvDialogSink* mOld = nullptr;
  CMainFrame* frame = nullptr;
};

TEST_F(PrefsSheet, EachPageOpensWithTheCurrentValues) {
  prefs.mDispHelpMess = 0;
  prefs.mHilite = 1;
  prefs.mRBViewRot = 1;
  // This setting counts from 1 and the radio group from 0, so 2 is expected as index 1.
  prefs.mFlagPopup = 2;
  prefs.mFlagDivNum = 2;  // out of range: the page shows 12
  prefs.mUndoMax = 4;
  prefs.mAnimToolLevel = 2;
  prefs.mAutoSaveMin = 25;
  prefs.mNewMode = 2;
  prefs.mWindowWidth = 640;
  prefs.mBodyWindowHeight = 700;
  prefs.mScale = 3;
  // The values are gathered in page order and compared in one go, so the expected list must keep
  // the same order.
  std::vector<std::string> seen;
  CvGuiTest::OnNextSheet<CPrefsSheet>([&](CPrefsSheet* s) {
    CTablePage* g = s->GetPage(0);
    seen.push_back(g->IsChecked(1015) ? "help" : "nohelp");
    seen.push_back(std::to_string(g->GetRadioIndex(1208)));
    seen.push_back(g->IsChecked(1442) ? "rb" : "norb");
    s->SetActivePage(1);
    CTablePage* o = s->GetPage(1);
    seen.push_back(std::to_string(o->GetRadioIndex(1061)));
    seen.push_back(o->GetItemText(1063));
    seen.push_back(o->GetItemText(1189));
    seen.push_back(o->IsChecked(1439) ? "vertex" : "novertex");
    seen.push_back(o->GetItemText(1017));
    s->SetActivePage(2);
    CTablePage* n = s->GetPage(2);
    seen.push_back(std::to_string(n->GetRadioIndex(1143)));
    seen.push_back(n->GetItemText(1260));
    seen.push_back(n->GetItemText(1263));
    // Id 1189 occurs on two pages, as the undo count on page 1 and as the scale text here, so a
    // control must be looked up through its page.
    seen.push_back(n->GetItemText(1189));
  });
  EXPECT_FALSE(Edit());
  const std::vector<std::string> expected = {"nohelp", "1", "rb", "1", "12", "4", "vertex", "25", "2", "640", "700",
                                             CvLoadString(62076)};
  EXPECT_EQ(seen, expected);
  // Cancel changed nothing but the page to reopen on.
  EXPECT_EQ(prefs.mFlagDivNum, 2);
  // The stored page counts from 1: index 2 is kept as 3.
  EXPECT_EQ(prefs.mPrefTag, 3);
}

// The first sheet opens on index 0 and is left on index 1 without OK, which still stores the page
// as 2. The second sheet must then open on index 1.
TEST_F(PrefsSheet, ItReopensOnThePageLastShown) {
  prefs.mPrefTag = 1;
  CvGuiTest::OnNextSheet<CPrefsSheet>([](CPrefsSheet* s) { s->SetActivePage(1); });
  EXPECT_FALSE(Edit());
  // Stays -1 if the second sheet never runs its handler.
  int opened = -1;
  CvGuiTest::OnNextSheet<CPrefsSheet>([&](CPrefsSheet* s) {
    opened = s->GetActiveIndex();
    s->PressOK();
  });
  EXPECT_TRUE(Edit());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(prefs.mPrefTag, 2);
}

// The preferences start away from their defaults, so a restored value can only come from a button.
// Button 1008 exists on each page and resets that page's settings.
TEST_F(PrefsSheet, DefaultButtonsRestoreEachGroup) {
  prefs.mDispSymmMess = 0;
  prefs.mHilite = 0;
  prefs.mMVMode = 0;
  prefs.mAboutChange = 1;
  prefs.mFlagDivNum = 40;
  prefs.mUndoMax = 3;
  prefs.mAutoSaveFlag = 1;
  prefs.mAutoSaveMin = 60;
  prefs.mAnimToolLevel = 2;
  prefs.mWindowWidth = 999;
  prefs.mNewMode = 3;
  prefs.mScale = 5;
  prefs.mStartBk = 1;
  prefs.mStartBkPict = "/tmp/back.bmp";
  prefs.mStartBkCol = {10, 20, 30};
  std::string undoShown;
  CvGuiTest::OnNextSheet<CPrefsSheet>([&](CPrefsSheet* s) {
    Click(s->GetPage(0), 1008);
    s->SetActivePage(1);
    Click(s->GetPage(1), 1008);
    // Read before OK, to show that the button refreshes the field itself and not just the stored
    // value.
    undoShown = s->GetPage(1)->GetItemText(1189);
    s->SetActivePage(2);
    Click(s->GetPage(2), 1008);
    s->PressOK();
  });
  ASSERT_TRUE(Edit());
  EXPECT_EQ(prefs.mDispSymmMess, 1);
  EXPECT_EQ(prefs.mHilite, 2);
  EXPECT_EQ(prefs.mMVMode, 1);
  EXPECT_EQ(prefs.mAboutChange, 0);
  EXPECT_EQ(prefs.mFlagDivNum, 12);
  EXPECT_EQ(undoShown, "9");
  EXPECT_EQ(prefs.mUndoMax, 9);
  EXPECT_EQ(prefs.mAutoSaveFlag, 0);
  EXPECT_EQ(prefs.mAutoSaveMin, 15);  // the page's default, not the group's 10
  EXPECT_EQ(prefs.mAnimToolLevel, 1);
  EXPECT_EQ(prefs.mWindowWidth, 450);
  EXPECT_EQ(prefs.mNewMode, 0);
  EXPECT_EQ(prefs.mScale, 0);
  EXPECT_EQ(prefs.mStartBk, 0);
  EXPECT_EQ(prefs.mStartBkPict, "");
  // With channels of 0 to 255, the sum reaches 765 only when all three are 255, which is white.
  EXPECT_EQ(prefs.mStartBkCol.red + prefs.mStartBkCol.green + prefs.mStartBkCol.blue, 3 * 255);
}

// Tests both sides of two limits: 181 minutes is refused and 180 taken, 2 segments are refused and
// 360 taken. A refused OK returns false and leaves the sheet modal.
TEST_F(PrefsSheet, OutOfRangeValuesKeepTheSheetOpen) {
  bool openAfterMinutes = false, openAfterSegments = false;
  CvGuiTest::OnNextSheet<CPrefsSheet>([&](CPrefsSheet* s) {
    s->SetActivePage(1);
    Type(s->GetPage(1), 1017, "181");
    openAfterMinutes = !s->PressOK() && s->IsModal();
    // The minutes must be valid again first, or the next refusal could come from them instead of
    // the segments.
    Type(s->GetPage(1), 1017, "180");
    Type(s->GetPage(1), 1063, "2");
    openAfterSegments = !s->PressOK() && s->IsModal();
    Type(s->GetPage(1), 1063, "360");
    s->PressOK();
  });
  ASSERT_TRUE(Edit());
  EXPECT_TRUE(openAfterMinutes);
  EXPECT_TRUE(openAfterSegments);
  EXPECT_EQ(refusals, 2);
  EXPECT_EQ(prefs.mAutoSaveMin, 180);
  EXPECT_EQ(prefs.mFlagDivNum, 360);
}

// Each column keeps its own ratio, and either side can lead. Width 450 to 900 doubles the height
// from 400 to 800; body height 550 to 275 halves the body width from 400 to 200 and leaves the
// first column alone.
TEST_F(PrefsSheet, ProportionalSizingKeepsEachColumnInStep) {
  prefs.mWindowWidth = 450;
  prefs.mWindowHeight = 400;
  prefs.mBodyWindowWidth = 400;
  prefs.mBodyWindowHeight = 550;
  std::string height, bodyWidth, freeHeight;
  CvGuiTest::OnNextSheet<CPrefsSheet>([&](CPrefsSheet* s) {
    s->SetActivePage(2);
    CTablePage* n = s->GetPage(2);
    Type(n, 1260, "500");  // proportional sizing off: nothing follows
    freeHeight = n->GetItemText(1261);
    // Back to 450 by 400 before the box is ticked, so that 900 is exactly twice the width.
    Type(n, 1260, "450");
    Click(n, 1300);
    Type(n, 1260, "900");
    height = n->GetItemText(1261);
    Type(n, 1263, "275");
    bodyWidth = n->GetItemText(1262);
    s->PressOK();
  });
  ASSERT_TRUE(Edit());
  EXPECT_EQ(freeHeight, "400");
  EXPECT_EQ(height, "800");
  EXPECT_EQ(bodyWidth, "200");
  EXPECT_EQ(prefs.mWindowWidth, 900);
  EXPECT_EQ(prefs.mWindowHeight, 800);
  EXPECT_EQ(prefs.mBodyWindowWidth, 200);
  EXPECT_EQ(prefs.mWindowEven, 1);
}

TEST_F(PrefsSheet, OkAppliesTheGeneralPageFirstThenTheOthers) {
  MakeFrame();
  prefs.mDispHelpMess = 1;
  prefs.mRBViewRot = 0;
  prefs.mFlagDivNum = 12;
  // Puts the list on the current 12, so the 37 found later must come from OK.
  frame->GetSegmentCombo()->SelectCurrent();
  // Gives the status bar a text, so that its clearing can be seen.
  frame->SetStatusText("help text");
  CvGuiTest::OnNextSheet<CPrefsSheet>([](CPrefsSheet* s) {
    Click(s->GetPage(0), 1015);  // status help off
    Click(s->GetPage(0), 1442);  // right-button turning on
    s->SetActivePage(1);
    Type(s->GetPage(1), 1063, "37");
    s->PressOK();
  });
  ASSERT_TRUE(Edit());
  EXPECT_EQ(prefs.mDispHelpMess, 0);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), "");
  EXPECT_EQ(prefs.mFlagDivNum, 37);
  EXPECT_EQ(frame->GetSegmentCombo()->GetStringSelection(), "37");
  // An ASSERT, because the next lines index the first box and would read past an empty list.
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0], CvLoadString(215));
  EXPECT_EQ(sink.icons[0], kCvIconInfo);

  // Still on at the next OK: no second notice.
  CvGuiTest::OnNextSheet<CPrefsSheet>([](CPrefsSheet* s) { s->PressOK(); });
  ASSERT_TRUE(Edit());
  EXPECT_EQ(sink.boxes.size(), 1u);
}

// Default in the letters dialog writes to the sheet's working copy, and cancelling that dialog
// does not take it back. Whether the letters reach the preferences depends on the sheet alone: the
// first run leaves it without OK and keeps the reversed letters, the second presses OK and gets
// the defaults.
TEST_F(PrefsSheet, ShortcutLettersReachThePreferencesOnlyWithTheSheetsOk) {
  const std::string before = prefs.mToolShortCut;
  auto defaultsThenCancelSheet = [](CPrefsSheet* s) {
    s->SetActivePage(1);
    // The letters dialog: its Default button stores into the working copy.
    CvSetBridgeDialogObserver([](wxDialog* d) {
      CvSetBridgeDialogObserver(nullptr);
      // Queued, so that it runs from the event loop once the letters dialog is being shown; the
      // wait for it to appear is limited to two seconds.
      wxTheApp->CallAfter([d] {
        CvGuiTest::PumpUntil([d] { return d->IsShownOnScreen(); }, 2000);
        auto* table = dynamic_cast<CTableDialog*>(d);
        wxCommandEvent click(wxEVT_BUTTON, 3);
        table->FindItem(3)->GetEventHandler()->ProcessEvent(click);
        table->EndDialog(kIdCancel);
      });
    });
    // Opens the letters dialog, so the observer above has to be in place before this click.
    Click(s->GetPage(1), 1009);
  };
  prefs.mToolShortCut = "zyxwvutsrqponmlkjihgfed";
  CvGuiTest::OnNextSheet<CPrefsSheet>(defaultsThenCancelSheet);
  EXPECT_FALSE(Edit());
  EXPECT_EQ(prefs.mToolShortCut, "zyxwvutsrqponmlkjihgfed");
  CvGuiTest::OnNextSheet<CPrefsSheet>([&](CPrefsSheet* s) {
    defaultsThenCancelSheet(s);
    s->PressOK();
  });
  ASSERT_TRUE(Edit());
  EXPECT_EQ(prefs.mToolShortCut, before);
}

}  // namespace prefs_sheet_test
