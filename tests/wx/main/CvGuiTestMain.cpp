// GoogleTest main for the window tests: starts a wx application (without
// running its main loop) so that tests can create windows, then runs the
// tests on the GUI thread. Listing the tests needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <utility>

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

// Whatever a test makes in the temporary folder must be gone when it ends.
// The program runs with TMPDIR at a fresh folder of its own (the programs
// it starts inherit it); a test after which that folder holds an entry it
// did not hold before fails, naming the entry, which is then removed so
// that the next test starts clean.
class LeftoverWatch : public testing::EmptyTestEventListener {
 public:
  explicit LeftoverWatch(std::filesystem::path folder) : mFolder(std::move(folder)) {}
  void OnTestStart(const testing::TestInfo&) override { mBefore = Entries(); }
  void OnTestEnd(const testing::TestInfo&) override {
    std::string left;
    for (const std::string& name : Entries()) {
      if (mBefore.count(name) != 0) continue;
      left += (left.empty() ? "" : ", ") + name;
      std::error_code ignored;
      std::filesystem::remove_all(mFolder / name, ignored);
    }
    if (!left.empty()) ADD_FAILURE() << "the test left in the temporary folder " << mFolder << ": " << left;
  }

 private:
  std::set<std::string> Entries() const {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(mFolder, error)) names.insert(e.path().filename().string());
    return names;
  }

  std::filesystem::path mFolder;
  std::set<std::string> mBefore;
};

// The program's own temporary folder and the process that made it, which
// alone removes it at exit (a forked child leaves it alone).
char gTempName[4096];
pid_t gTempOwner = 0;

void RemoveTemporaryFolder() {
  if (gTempOwner != ::getpid()) return;
  std::error_code ignored;
  std::filesystem::remove_all(gTempName, ignored);
}

// Points TMPDIR at a fresh folder inside the system's temporary folder;
// empty when none can be made.
std::filesystem::path MakeTemporaryFolder() {
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error) base = "/tmp";
  const std::string pattern = (base / "mvx5-gui-XXXXXX").string();
  if (pattern.size() >= sizeof gTempName) return {};
  pattern.copy(gTempName, pattern.size());
  gTempName[pattern.size()] = '\0';
  if (::mkdtemp(gTempName) == nullptr) return {};
  gTempOwner = ::getpid();
  // Registered before anything the tests register, so it runs last.
  std::atexit(RemoveTemporaryFolder);
  ::setenv("TMPDIR", gTempName, 1);
  return gTempName;
}

}  // namespace

// The application object of the test program; a test folder whose code
// needs a particular application class defines its own.
__attribute__((weak)) wxApp* CvGuiTestCreateApp() { return new CvGuiTestApp; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  const std::filesystem::path temporary = MakeTemporaryFolder();
  if (temporary.empty()) {
    std::fprintf(stderr, "cannot make the tests' temporary folder\n");
    return 1;
  }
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
  auto* leftovers = new LeftoverWatch(temporary);
  listeners.Append(leftovers);
  const int result = RUN_ALL_TESTS();
  delete listeners.Release(leftovers);
  delete listeners.Release(watch);
  wxTheApp->OnExit();
  wxEntryCleanup();
  return result;
}
