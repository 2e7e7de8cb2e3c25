// GoogleTest main for the window tests: starts a wx application (without
// running its main loop) so that tests can create windows, then runs the
// tests on the GUI thread. Listing the tests needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <cstdio>

namespace {

class CvGuiTestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
  // A failed assertion inside an event handler must not open a dialog.
  void OnAssertFailure(const wxChar* file, int line, const wxChar* func, const wxChar* cond,
                       const wxChar* msg) override {
    ADD_FAILURE() << "wx assertion: " << wxString(file) << ":" << line << " " << wxString(func) << " "
                  << wxString(cond) << " " << wxString(msg);
  }
};

// A modal dialog nobody answers would stall the whole program (and every
// test after it): while a test runs, a dialog that stays modal for
// kLimitSeconds fails the test and is cancelled. The check runs only when
// some event loop turns, every kTickSeconds.
class ModalWatch : public testing::EmptyTestEventListener {
 public:
  static constexpr int kTickSeconds = 5;
  static constexpr int kLimitSeconds = 20;

  ModalWatch() {
    mTimer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Tick(); });
  }
  void OnTestStart(const testing::TestInfo&) override {
    mDialog = nullptr;
    mSeconds = 0;
    mTimer.Start(kTickSeconds * 1000);
  }
  void OnTestEnd(const testing::TestInfo&) override { mTimer.Stop(); }

 private:
  static wxDialog* OpenModal() {
    for (wxWindow* top : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxDialog*>(top);
      if (dialog != nullptr && dialog->IsModal()) return dialog;
    }
    return nullptr;
  }
  void Tick() {
    wxDialog* dialog = OpenModal();
    if (dialog == nullptr || dialog != mDialog) {
      mDialog = dialog;
      mSeconds = 0;
      return;
    }
    mSeconds += kTickSeconds;
    if (mSeconds < kLimitSeconds) return;
    ADD_FAILURE() << "a modal dialog (" << dialog->GetClassInfo()->GetClassName() << " \""
                  << dialog->GetTitle() << "\") stayed open " << mSeconds << " s; cancelled";
    mDialog = nullptr;
    mSeconds = 0;
    dialog->EndModal(wxID_CANCEL);
  }

  wxTimer mTimer;
  wxDialog* mDialog = nullptr;
  int mSeconds = 0;
};

}  // namespace

// The application object of the test program; a test folder whose code
// needs a particular application class defines its own.
__attribute__((weak)) wxApp* CvGuiTestCreateApp() { return new CvGuiTestApp; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  wxApp::SetInstance(CvGuiTestCreateApp());
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot start the window system (is DISPLAY set? run under xvfb-run -a)\n");
    return 1;
  }
  if (!wxTheApp->CallOnInit()) {
    wxEntryCleanup();
    return 1;
  }
  testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
  auto* watch = new ModalWatch;
  listeners.Append(watch);
  const int result = RUN_ALL_TESTS();
  delete listeners.Release(watch);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
