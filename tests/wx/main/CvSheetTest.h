// Acting on the next modal sheet a command opens through the dialog bridge.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>

#include <functional>

#include "CvGuiTest.h"
#include "ui/CvDialogBridgeUi.h"

namespace CvGuiTest {

// Runs `actions` on the next sheet of type `Sheet` once it is on screen; a
// sheet still open afterwards is cancelled.
template <class Sheet>
void OnNextSheet(std::function<void(Sheet*)> actions) {
  CvSetBridgeDialogObserver([actions](wxDialog* dialog) {
    std::function<void(Sheet*)> run = actions;
    CvSetBridgeDialogObserver(nullptr);
    wxTheApp->CallAfter([dialog, run] {
      PumpUntil([dialog] { return dialog->IsShownOnScreen(); }, 2000);
      auto* sheet = dynamic_cast<Sheet*>(dialog);
      ASSERT_NE(sheet, nullptr);
      run(sheet);
      if (dialog->IsModal()) sheet->PressCancel();
    });
  });
}

}  // namespace CvGuiTest
