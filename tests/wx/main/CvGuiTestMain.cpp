// GoogleTest main for the window tests: starts a wx application (without
// running its main loop) so that tests can create windows, then runs the
// tests on the GUI thread. Listing the tests needs no display.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/timer.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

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

// Simulated input moves the one pointer of a display, so window test
// programs that run side by side each hold a display of their own while
// they run. MORVEX_TEST_DISPLAYS names the displays to choose from as
// NAME or NAME=AUTHORITY-FILE, separated by spaces (scripts/with_displays.sh
// makes them); without it the program takes DISPLAY. A display is held by
// a lock on a file named after it in the temporary folder, which ends with
// the process; when every display is held the program waits for one.
struct DisplayChoice {
  std::string name;
  std::string authority;
  int lock = -1;
};

std::vector<DisplayChoice> DisplayChoices() {
  std::vector<DisplayChoice> choices;
  if (const char* list = std::getenv("MORVEX_TEST_DISPLAYS")) {
    std::istringstream words(list);
    std::string word;
    while (words >> word) {
      const size_t eq = word.find('=');
      DisplayChoice c;
      c.name = word.substr(0, eq);
      if (eq != std::string::npos) c.authority = word.substr(eq + 1);
      if (!c.name.empty()) choices.push_back(c);
    }
  }
  if (choices.empty()) {
    const char* display = std::getenv("DISPLAY");
    if (display != nullptr && *display != '\0') choices.push_back({display, {}, -1});
  }
  return choices;
}

void TakeDisplay() {
  std::vector<DisplayChoice> choices = DisplayChoices();
  if (choices.empty()) return;
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  for (DisplayChoice& c : choices) {
    std::string file = "morvex-test-display-";
    for (char ch : c.name) file += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    c.lock = ::open((folder / (file + ".lock")).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  }
  bool told = false;
  for (;;) {
    for (DisplayChoice& c : choices) {
      // A lock file that cannot be opened is not shared with anyone.
      if (c.lock >= 0 && ::flock(c.lock, LOCK_EX | LOCK_NB) != 0) continue;
      ::setenv("DISPLAY", c.name.c_str(), 1);
      if (!c.authority.empty()) ::setenv("XAUTHORITY", c.authority.c_str(), 1);
      for (DisplayChoice& other : choices) {
        if (&other != &c && other.lock >= 0) ::close(other.lock);
      }
      return;  // the lock stays held until the program ends
    }
    if (!told) {
      std::fprintf(stderr, "waiting for a free display\n");
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

// The application object of the test program; a test folder whose code
// needs a particular application class defines its own.
__attribute__((weak)) wxApp* CvGuiTestCreateApp() { return new CvGuiTestApp; }

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  TakeDisplay();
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
