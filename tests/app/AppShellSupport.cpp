/*
 * Runs one real application object for a whole test program. The object is created early with an
 * inert OnInit, and the first call of App() does the actual start, so tests that never call it pay
 * nothing for it. The folder root, the application pointer and the box recorder are shared by all
 * tests, which is why the start helpers close documents and empty the recorder before a test
 * begins.
 */
#include "AppShellSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>
#include <vector>

#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CSplashWnd.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvStrings.h"
#include "mesh/CvMMeshObj.h"
#include "support/QuadGrid.h"
#include "support/RecordingDialogs.h"
#include "ui/CvToolWindow.h"

namespace {

// The real application class, started by the tests instead of by OnInit.
class TestApp : public CMorvexApp {
 public:
  bool OnInit() override { return true; }
  // The real exit runs only after App() has tried the start; otherwise there is nothing to undo
  // and 0 is returned.
  int OnExit() override { return mInitDone ? CMorvexApp::OnExit() : 0; }
  bool mInitDone = false;
};

testsupport::BoxRecorder gRecorder;
TestApp* gApp = nullptr;
std::filesystem::path gRoot;

// The root lies in the program's own temporary folder, which the window
// tests' main removes with all it holds at exit.
void MakeRoot() {
  if (!gRoot.empty()) return;
  std::string pattern = (std::filesystem::temp_directory_path() / "mvx5-app-XXXXXX").string();
  // mkdtemp writes the chosen name over the X's in place, so the pattern must be a writable
  // string.
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  gRoot = pattern;
  for (const char* sub : {"config", "data", "run"}) std::filesystem::create_directory(gRoot / sub);
  ::chmod((gRoot / "run").c_str(), 0700);
  ::setenv("XDG_CONFIG_HOME", (gRoot / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (gRoot / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (gRoot / "run").c_str(), 1);
  ::unsetenv("MORVEX5_TEST_REPORT");
}

}  // namespace

// The test program's application object is the real one.
wxApp* CvGuiTestCreateApp() {
  // The XDG variables must be set before the application object exists, so that nothing it reads
  // can come from the user's own folders.
  MakeRoot();
  gApp = new TestApp;
  return gApp;
}

namespace apptest {

const std::filesystem::path& Root() { return gRoot; }

CMorvexApp& App() {
  if (!gApp->mInitDone) {
    // Set before the start, so a failed start is reported once and not tried again by later calls.
    gApp->mInitDone = true;
    const bool started = gApp->InitInstance({});
    EXPECT_TRUE(started);
    // The start-up picture takes the first press or key of any window
    // while it shows: the tests start once it is gone.
    if (CSplashWnd* splash = CSplashWnd::GetInstance()) splash->HideSplashScreen();
    // The boxes of every test go to the recorder.
    CvSetDialogSink(&gRecorder);
    // Questions offering Cancel get OK, the others No, so no document question waits for a user.
    CMorvexDoc::sAsk = [](const std::string&, const std::string&, bool okCancel, bool) {
      return okCancel ? kCvDocOk : kCvDocNo;
    };
  }
  return *gApp;
}

std::vector<std::string> TakeBoxes() {
  std::vector<std::string> out;
  out.swap(gRecorder.texts);
  return out;
}

// Messages count from 1: n = 1 gives the text at the group's base itself.
std::string CoreMessage(int n) { return Str(CvMessageGroupBase(kCvMsgCore) + n - 1); }

std::filesystem::path NewFolder(const std::string& name) {
  const std::filesystem::path p = gRoot / "files" / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p;
}

std::filesystem::path NewTestFolder() {
  // Needs a running test, as gtest has no current test info outside one. Tests of the same name in
  // different suites get the same folder, emptied each time.
  return NewFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
}

void StartWithNoDocuments() {
  App();
  App().CloseAllDocuments();
  // Comes last, so that boxes raised by the start or by closing are dropped too.
  TakeBoxes();
}

std::filesystem::path StartDocumentTest() {
  StartWithNoDocuments();
  gGlobals.mPrefs->mFlagBackup = 0;
  gGlobals.mPrefs->mNewMode = 0;
  return NewTestFolder();
}

CMorvexDoc* NewStandardDocument() {
  App().OnFileNewMode(0);
  CMorvexDoc* doc = App().GetActiveDocument();
  EXPECT_NE(doc, nullptr);
  return doc;
}

ToolWindowsAside::ToolWindowsAside() {
  for (CvToolWindow* w : {gAppState.mToolPalette, gAppState.mAngleWindow, gAppState.mNumericWindow, gAppState.mLightWindow,
                          gAppState.mLayerWindow, gAppState.mLibraryWindow, gAppState.mMorphWindow, gAppState.mAnimWindow}) {
    wxWindow* window = w != nullptr ? w->AsWindow() : nullptr;
    // Windows already hidden are not recorded, so the destructor does not bring them up.
    if (window == nullptr || !window->IsShown()) continue;
    window->Hide();
    mHidden.push_back(window);
  }
  if (CMainFrame* frame = App().GetMainFrame()) frame->Raise();
  CvGuiTest::Pump();
}

ToolWindowsAside::~ToolWindowsAside() {
  // The pointers are plain ones: the windows must outlive this object.
  for (wxWindow* window : mHidden) window->Show();
  CvGuiTest::Pump();
}

CMorvexView* NewStandardView() {
  App().OnFileNewMode(0);
  // Pending window events run first, since the active view is asked for next.
  CvGuiTest::Pump();
  CMainFrame* frame = App().GetMainFrame();
  CMorvexView* view = frame != nullptr ? frame->GetActiveView() : nullptr;
  EXPECT_NE(view, nullptr);
  return view;
}

CvMMeshObj* NewQuadGrid(int n, const std::function<double(int i, int j)>& height) {
  auto* mesh = new CvMMeshObj();
  testsupport::QuadGrid grid;
  grid.nx = grid.ny = n;
  grid.height = height;
  grid.material = true;
  testsupport::BuildQuadGrid(*mesh, grid);
  return mesh;
}

}  // namespace apptest
