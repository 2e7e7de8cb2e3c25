// The bridge's count dialogs as real windows: the number typed, the range
// refused by the dialog itself, Cancel.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

#include "CvGuiTest.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "platform/wx/CDlgControls.h"
#include "platform/wx/CTableDialog.h"
#include "platform/wx/CvWxHost.h"
#include "ui/CvDialogBridgeUi.h"

namespace dialog_bridge_ui_test {

class BridgeDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink, preferences and failure hook are reached through globals that point into this
    // fixture, so they are set anew for each test and cleared in `TearDown`.
    CvInstallDialogBridge(sink);
    CvSetDialogSink(&sink);
    gGlobals.mPrefs = &prefs;
    CDataExchange::sShowFailure = [this](const std::string&) { ++refusals; };
  }
  void TearDown() override {
    // The observer and the failure hook capture `this`; left in place they would refer to a
    // destroyed fixture.
    CvSetBridgeDialogObserver(nullptr);
    CvSetDialogSink(nullptr);
    CDataExchange::sShowFailure = nullptr;
    gGlobals.mPrefs = nullptr;
  }
  // Types `texts` one after the other into the count edit, pressing OK
  // after each, and cancels when the dialog is still open at the end.
  void Script(std::vector<std::string> texts, bool cancelAtEnd) {
    // The observer is not removed after use, so it applies to each dialog opened until the next
    // `Script` or `OnDialog` replaces it. The texts are captured by value because the caller's
    // list is gone by then.
    CvSetBridgeDialogObserver([this, texts, cancelAtEnd](wxDialog* dialog) {
      // Posted instead of run directly, so that it executes from the event loop once the dialog is
      // being shown modally.
      wxTheApp->CallAfter([this, dialog, texts, cancelAtEnd] {
        CvGuiTest::PumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 2000);
        auto* table = dynamic_cast<CTableDialog*>(dialog);
        auto* edit = dynamic_cast<wxTextCtrl*>(table->FindItem(1017));
        // Focus and text are taken before the first `SetValue`, which would overwrite the starting
        // text.
        seenFocus = wxWindow::FindFocus() == edit;
        seenText = edit->GetValue().ToStdString();
        for (const std::string& t : texts) {
          edit->SetValue(t);
          wxCommandEvent ok(wxEVT_BUTTON, 1);
          ok.SetEventObject(table->FindItem(1));
          table->FindItem(1)->GetEventHandler()->ProcessEvent(ok);
          CvGuiTest::Pump();
          // An accepted number has closed the dialog, so the remaining texts and the Cancel are
          // skipped.
          if (!dialog->IsModal()) return;
        }
        // Without this a dialog whose texts were all refused would stay modal and the test would
        // hang.
        if (cancelAtEnd && dialog->IsModal()) table->EndDialog(kIdCancel);
      });
    });
  }
  CvWxDialogSink sink;
  CvPrefs prefs;
  int refusals = 0;
  bool seenFocus = false;
  std::string seenText;
};

TEST_F(BridgeDialogs, TheSubdivisionCountIsTypedAndRemembered) {
  Script({"7"}, true);
  EXPECT_EQ(CvDialog::AskSubdivide(5), 7);
  EXPECT_EQ(seenText, "5");
  EXPECT_TRUE(seenFocus);
  EXPECT_EQ(prefs.mMeshDivNum, 7);
  EXPECT_EQ(refusals, 0);
}

TEST_F(BridgeDialogs, AValueOutOfRangeIsRefusedByTheDialog) {
  // 21 is just above the range and 20 is its upper edge, so one refusal is followed by an accepted
  // value.
  Script({"21", "20"}, true);
  EXPECT_EQ(CvDialog::AskSubdivide(5), 20);
  EXPECT_EQ(refusals, 1);
  // Both halves share the fixture, so the count is cleared before the second dialog.
  refusals = 0;
  Script({"100", "0"}, true);
  EXPECT_EQ(CvDialog::AskOptimize(30), -1);  // both refused, then Cancel
  EXPECT_EQ(refusals, 2);
}

TEST_F(BridgeDialogs, TheOptimiseDialogAnswersTheShareThatStays) {
  Script({"10"}, true);
  // Typing 10 answers 100 - 10 = 90, and the converted number is what the preferences keep.
  EXPECT_EQ(CvDialog::AskOptimize(30), 90);
  EXPECT_EQ(prefs.mMeshSimpleNum, 90);
  // With no texts the script goes straight to Cancel, which the count dialogs report as -1.
  Script({}, true);
  EXPECT_EQ(CvDialog::AskLatheSegments(12), -1);
}

}  // namespace dialog_bridge_ui_test

namespace dialog_bridge_ui_test {

// Runs `actions` on the bridge dialog once it is on screen.
void OnDialog(std::function<void(CTableDialog*)> actions) {
  // As in `Script`, the actions are copied and posted; what they capture by reference must outlive
  // the `CvDialog` call that opens the dialog.
  CvSetBridgeDialogObserver([actions](wxDialog* dialog) {
    wxTheApp->CallAfter([dialog, actions] {
      CvGuiTest::PumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 2000);
      actions(dynamic_cast<CTableDialog*>(dialog));
      // Cancels a dialog that the actions left open, which lets a test check Cancel simply by not
      // pressing OK.
      if (dialog->IsModal()) dynamic_cast<CTableDialog*>(dialog)->EndDialog(kIdCancel);
    });
  });
}

void PressOk(CTableDialog* d) {
  wxCommandEvent ok(wxEVT_BUTTON, 1);
  ok.SetEventObject(d->FindItem(1));
  d->FindItem(1)->GetEventHandler()->ProcessEvent(ok);
  // Handles the events still pending after the click, so that the caller sees the dialog's state
  // after OK.
  CvGuiTest::Pump();
}

TEST_F(BridgeDialogs, TheOutputSizeKeepsTheStartingRatio) {
  std::string followed;
  OnDialog([&followed](CTableDialog* d) {
    EXPECT_TRUE(d->IsChecked(1179));
    // wxWidgets sends a text event from `SetValue`, so the other edit follows at once: 400 x 600 /
    // 800 = 300.
    dynamic_cast<wxTextCtrl*>(d->FindItem(1017))->SetValue("400");
    followed = d->GetItemText(1018);
    // 401 x 0.75 = 300.75, a value for which truncating (300) and rounding (301) differ.
    dynamic_cast<wxTextCtrl*>(d->FindItem(1017))->SetValue("401");
    PressOk(d);
  });
  int w = 800, h = 600;
  ASSERT_TRUE(CvDialog::AskOutputSize(&w, &h));
  EXPECT_EQ(followed, "300");
  EXPECT_EQ(w, 401);
  EXPECT_EQ(h, 300);  // trunc(600 / 800 x 401)
}

TEST_F(BridgeDialogs, TheLayerNameIsEditedInPlace) {
  std::string shown;
  OnDialog([&shown](CTableDialog* d) {
    shown = d->GetItemText(1169);
    d->SetItemText(1169, "背景");
    PressOk(d);
  });
  char name[256] = "層 1";
  ASSERT_TRUE(CvDialog::AskLayerName(name));
  EXPECT_EQ(shown, "層 1");
  EXPECT_STREQ(name, "背景");
  // The new name is typed but not confirmed, so the caller's buffer must keep the earlier one.
  OnDialog([](CTableDialog* d) { d->SetItemText(1169, "x"); });
  EXPECT_FALSE(CvDialog::AskLayerName(name));
  EXPECT_STREQ(name, "背景");
}

}  // namespace dialog_bridge_ui_test
