// GoogleTest main for the window tests: starts a wx application (without
// running its main loop) so that tests can create windows, then runs the
// tests on the GUI thread. Listing the tests needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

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
  const int result = RUN_ALL_TESTS();
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
