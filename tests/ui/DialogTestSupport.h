// Driving the program's modal dialogs from a test: the actions run inside
// the dialog's own event loop once it is on screen, and a dialog still open
// afterwards is cancelled, so a test never blocks.
#pragma once

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <functional>
#include <string>

#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "platform/wx/CDlgControls.h"
#include "platform/wx/CTableDialog.h"
#include "platform/wx/CvWxHost.h"
#include "ui/CvDialogBridgeUi.h"

namespace dlgtest {

// Runs `actions` on the next dialog of the program once it is on screen;
// cancels it afterwards when it is still open.
inline void OnDialog(std::function<void(CTableDialog*)> actions) {
  CvSetBridgeDialogObserver([actions](wxDialog* dialog) {
    // One dialog only: the observer goes (and this closure with it), so
    // the actions are copied first.
    std::function<void(CTableDialog*)> run = actions;
    CvSetBridgeDialogObserver(nullptr);
    wxTheApp->CallAfter([dialog, run] {
      const auto& actions = run;
      CvGuiTest::PumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 2000);
      auto* table = dynamic_cast<CTableDialog*>(dialog);
      actions(table);
      if (dialog->IsModal()) table->EndDialog(kIdCancel);
    });
  });
}

// A button click as the user makes it (the button's own event).
inline void Press(CTableDialog* d, int id) {
  wxWindow* button = d->FindItem(id);
  ASSERT_NE(button, nullptr) << id;
  wxCommandEvent click(wxEVT_BUTTON, id);
  click.SetEventObject(button);
  button->GetEventHandler()->ProcessEvent(click);
  CvGuiTest::Pump();
}

inline void PressOk(CTableDialog* d) { Press(d, kIdOk); }

// Typing: the edit's text changes and it tells its handlers.
inline void Type(CTableDialog* d, int id, const std::string& text) {
  auto* edit = dynamic_cast<wxTextCtrl*>(d->FindItem(id));
  ASSERT_NE(edit, nullptr) << id;
  edit->SetValue(wxString::FromUTF8(text));
}

inline void ChooseRadio(CDlgControls* d, int id) {
  auto* radio = dynamic_cast<wxRadioButton*>(d->FindItem(id));
  ASSERT_NE(radio, nullptr) << id;
  radio->SetValue(true);
  wxCommandEvent event(wxEVT_RADIOBUTTON, id);
  event.SetEventObject(radio);
  event.SetInt(1);
  radio->GetEventHandler()->ProcessEvent(event);
}

// The bridge with real dialogs, live preferences and counted refusals.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvInstallDialogBridge(sink);
    CvSetDialogSink(&sink);
    gGlobals.mPrefs = &prefs;
    gAppState.mUnitLabel = "cm";
    CDataExchange::sShowFailure = [this](const std::string& message) {
      ++refusals;
      lastRefusal = message;
    };
  }
  void TearDown() override {
    CvSetBridgeDialogObserver(nullptr);
    CvSetDialogSink(nullptr);
    CDataExchange::sShowFailure = nullptr;
    gGlobals.mPrefs = nullptr;
    gAppState.mUnitLabel.clear();
  }

  // Runs a dialog through `run` with `text` typed into its control `id` and
  // OK pressed, refusals counted afresh; answers whether the dialog was
  // still open after OK (a refused value keeps it open).
  bool OpenAfterOk(int id, const std::string& text, const std::function<void()>& run) {
    refusals = 0;
    bool stillOpen = false;
    OnDialog([&stillOpen, id, text](CTableDialog* d) {
      Type(d, id, text);
      PressOk(d);
      stillOpen = d->IsModal();
    });
    run();
    return stillOpen;
  }

  CvWxDialogSink sink;
  CvPrefs prefs;
  int refusals = 0;
  std::string lastRefusal;
};

}  // namespace dlgtest
