// The application object: start-up state, new documents by mode, the
// single-instance hand-off, the desktop entry, and the real program
// started under the virtual display.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

#include "AppShellSupport.h"
#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvRecordText.h"
#include "platform/wx/CvSingleInstance.h"
#include "scene/CvMDocObj.h"
#include "support/TempFolder.h"
#include "ui/CSegmentCombo.h"

extern char** environ;

namespace morvex_app_test {

namespace fs = std::filesystem;
using apptest::App;

using testsupport::ReadText;

TEST(AppStartTest, StartUpLeavesTheServiceObjectsAndANewDocument) {
  CMorvexApp& app = App();
  ASSERT_NE(app.GetMainFrame(), nullptr);
  EXPECT_EQ(gAppState.mMainFrame, app.GetMainFrame());
  EXPECT_NE(gGlobals.mPrefs, nullptr);
  EXPECT_NE(gGlobals.mMemReserve, nullptr);
  EXPECT_NE(gGlobals.mKeyState, nullptr);
  EXPECT_NE(app.GetIdleHook(), nullptr);
  EXPECT_NE(gGlobals.mProgress, nullptr);
  EXPECT_GT(gAppState.mSpeedFactor, 0);
  // The undo depth the preferences gave at start-up goes to every document
  // made, whose commits give it to its meshes.
  EXPECT_EQ(gAppState.mUndoDepth, gGlobals.mPrefs->mUndoMax);
  {
    CMorvexDoc doc;
    EXPECT_EQ(doc.GetDocObj()->GetUndoDepth(), std::clamp(gAppState.mUndoDepth, 1, 11));
  }
  for (int level : gAppState.mRangeLevels) {
    EXPECT_GE(level, 1);
    EXPECT_LE(level, 10);
  }
  // The edit bar shows the preferences' segment count.
  ASSERT_NE(app.GetMainFrame()->GetSegmentCombo(), nullptr);
  EXPECT_EQ(app.GetMainFrame()->GetSegmentCombo()->GetStringSelection(),
            wxString::Format("%d", gGlobals.mPrefs->mFlagDivNum));
  EXPECT_EQ(app.GetModelTemplate()->GetFilterExt(), ".QZT");
  EXPECT_EQ(app.GetBodyTemplate()->GetFilterExt(), "");
  // The desktop learnt of the document type, with a quoted Exec line.
  const std::string desktop = ReadText(apptest::Root() / "data" / "applications" / "morvex5.desktop");
  EXPECT_NE(desktop.find("Exec=\""), std::string::npos);
  EXPECT_NE(desktop.find("MimeType=application/x-morvex5-document;"), std::string::npos);
  EXPECT_NE(ReadText(apptest::Root() / "data" / "mime" / "packages" / "morvex5.xml").find("*.qzt"), std::string::npos);
  // Registration happens once: a second call finds the files as they are.
  const auto stamp = fs::last_write_time(apptest::Root() / "data" / "applications" / "morvex5.desktop");
  EXPECT_TRUE(app.RegisterFileType());
  EXPECT_EQ(fs::last_write_time(apptest::Root() / "data" / "applications" / "morvex5.desktop"), stamp);
}

TEST(AppStartTest, TheExecLineQuotesThePathAsOneArgument) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/morvex5", "\"/usr/bin/morvex5\" %f"},
      {"/opt/my apps/morvex5", "\"/opt/my apps/morvex5\" %f"},
      {"/a\"b/m", "\"/a\\\\\"b/m\" %f"},
      {"/x$y/`z`/m", "\"/x\\\\$y/\\\\`z\\\\`/m\" %f"},
      {"/100%/m", "\"/100%%/m\" %f"},
      {"/back\\slash/m", "\"/back\\\\\\\\slash/m\" %f"},
  };
  for (const Case& c : cases) EXPECT_EQ(CMorvexApp::DesktopExecLine(c.path), c.exec) << c.path;
}

// A program file replaced while the program runs is named by the path the
// new file has; one that is gone gives no entry.
TEST(AppStartTest, TheDesktopEntryNamesTheProgramFileThatIsThere) {
  const testsupport::TempFolder folder("desktop-program");
  const fs::path program = folder.Write("morvex5", "program");
  const fs::path odd = folder.Write("odd (deleted)", "program");
  struct Case {
    fs::path running;
    fs::path named;
  };
  const Case cases[] = {
      {program, program},
      {folder / "morvex5 (deleted)", program},
      {odd, odd},
      {folder / "gone (deleted)", {}},
      {folder / "gone", {}},
      {folder / " (deleted)", {}},
      {folder.Path(), {}},
  };
  for (const Case& c : cases) EXPECT_EQ(CMorvexApp::DesktopProgramPath(c.running), c.named) << c.running;
}

TEST(AppStartTest, NewInEachModeUsesItsTemplateAndKeepsTheMode) {
  CMorvexApp& app = App();
  app.CloseAllDocuments();
  gGlobals.mPrefs->mNewMode = 2;
  app.OnCommand(kCmdNewBody);       // human body
  app.OnCommand(kCmdNewSymmetric);  // symmetric
  app.OnCommand(kCmdFileNew);       // new of the current mode (manga)
  EXPECT_EQ(gGlobals.mPrefs->mNewMode, 2);
  ASSERT_EQ(app.GetDocuments().size(), 3u);
  EXPECT_EQ(app.GetDocuments()[0]->GetDocTemplate(), app.GetBodyTemplate());
  EXPECT_EQ(app.GetDocuments()[0]->GetDocObj()->IsBodyMode(), 1);
  EXPECT_TRUE(app.GetDocuments()[1]->GetDocObj()->IsSymmetric());
  EXPECT_TRUE(app.GetDocuments()[2]->GetDocObj()->IsMangaMode());
  EXPECT_EQ(app.GetActiveDocument(), app.GetDocuments()[2].get());
  gGlobals.mPrefs->mNewMode = 0;
  app.CloseAllDocuments();
  EXPECT_TRUE(app.GetDocuments().empty());
  EXPECT_EQ(gAppState.mActiveView, nullptr);
}

TEST(AppStartTest, ASecondStartForwardsItsExistingFilesToTheFirst) {
  CMorvexApp& app = App();
  app.CloseAllDocuments();
  const fs::path folder = apptest::NewFolder("handoff");
  app.OnFileNewMode(0);
  ASSERT_TRUE(app.GetActiveDocument()->OnSaveDocument(folder / "one.qzt"));
  app.CloseAllDocuments();

  // The second start's side of the channel, with one existing file and one
  // missing one.
  CvSingleInstance second(CvLoadAppString(230));
  ASSERT_TRUE(second.HandOff({(folder / "one.qzt").string(), (folder / "missing.qzt").string()}));
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return app.GetDocuments().size() == 1; }));
  EXPECT_EQ(app.GetDocuments()[0]->GetPathName(), folder / "one.qzt");
  // No arguments: the running window is only raised.
  ASSERT_TRUE(second.HandOff({}));
  CvGuiTest::Pump();
  EXPECT_EQ(app.GetDocuments().size(), 1u);
  app.CloseAllDocuments();
}

// ---------------------------------------------------------------------------
// The real program

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = apptest::NewFolder("program");
    for (const char* sub : {"config", "data", "run"}) fs::create_directory(mFolder / sub);
    fs::permissions(mFolder / "run", fs::perms::owner_all, fs::perm_options::replace);
    mReport = mFolder / "report.txt";
  }

  // Starts morvex5 with the arguments in its own XDG folders.
  pid_t Start(const std::vector<std::string>& args) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      const std::string entry = *e;
      if (entry.rfind("XDG_", 0) == 0 || entry.rfind("MORVEX5_", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("XDG_CONFIG_HOME=" + (mFolder / "config").string());
    env.push_back("XDG_DATA_HOME=" + (mFolder / "data").string());
    env.push_back("XDG_RUNTIME_DIR=" + (mFolder / "run").string());
    env.push_back("MORVEX5_TEST_REPORT=" + mReport.string());
    std::vector<std::string> all = {MORVEX5_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawn(&pid, MORVEX5_BINARY, nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
  }

  // Waits for the report to hold `text`.
  bool WaitForReport(const std::string& text, int timeoutMs = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      if (ReadText(mReport).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // The exit status, or -1 when the process did not end in time (it is
  // then killed).
  static int WaitExit(pid_t pid, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
  }

  fs::path mFolder;
  fs::path mReport;
};

TEST_F(ProgramTest, OpensTheFileOfItsCommandLineTakesASecondStartsFileAndQuitsCleanly) {
  CMorvexApp& app = App();
  app.CloseAllDocuments();
  app.OnFileNewMode(0);
  ASSERT_TRUE(app.GetActiveDocument()->OnSaveDocument(mFolder / "first.qzt"));
  ASSERT_TRUE(app.GetActiveDocument()->OnSaveDocument(mFolder / "second.qzt"));
  app.CloseAllDocuments();

  const pid_t first = Start({(mFolder / "first.qzt").string()});
  ASSERT_TRUE(WaitForReport("document " + (mFolder / "first.qzt").string())) << ReadText(mReport);
  EXPECT_EQ(ReadText(mReport).find("started -1"), std::string::npos);

  // A second start hands its file over and ends at once, successfully.
  const pid_t second = Start({(mFolder / "second.qzt").string()});
  EXPECT_EQ(WaitExit(second), 0);
  EXPECT_TRUE(WaitForReport("document " + (mFolder / "second.qzt").string())) << ReadText(mReport);

  // The end of the session: the program closes and exits with success.
  ::kill(first, SIGTERM);
  EXPECT_EQ(WaitExit(first), 0);
}

// The end of the session while a message box waits for the user: the box
// closes and the program ends with success. The box is the refusal of a FIFO
// named on the command line, which the program neither waits on nor opens.
TEST_F(ProgramTest, TheEndOfTheSessionClosesAnOpenMessageBoxAndEnds) {
  const fs::path fifo = mFolder / "pipe.qzt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const pid_t pid = Start({fifo.string()});
  ASSERT_TRUE(WaitForReport("started")) << ReadText(mReport);
  std::this_thread::sleep_for(std::chrono::milliseconds(800));
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the refusal's box waits for the user";
  EXPECT_EQ(ReadText(mReport).find("document"), std::string::npos);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
  EXPECT_TRUE(fs::is_fifo(fifo));
}

// A file name whose bytes are not UTF-8 is opened by those bytes.
TEST_F(ProgramTest, AFileNameThatIsNotUtf8OpensByItsBytes) {
  CMorvexApp& app = App();
  app.CloseAllDocuments();
  app.OnFileNewMode(0);
  const fs::path path = mFolder / "caf\xe9 \xff.qzt";
  ASSERT_TRUE(app.GetActiveDocument()->OnSaveDocument(path));
  // The title shows what can be shown of the name.
  const std::string title = app.GetActiveDocument()->GetTitle();
  EXPECT_TRUE(CvIsValidUtf8(title)) << title;
  EXPECT_EQ(title.substr(0, 3), "caf");
  EXPECT_EQ(title.substr(title.size() - 4), ".qzt");
  app.CloseAllDocuments();
  const pid_t pid = Start({path.string()});
  EXPECT_TRUE(WaitForReport("document " + path.string())) << ReadText(mReport);
  ::kill(pid, SIGTERM);
  EXPECT_EQ(WaitExit(pid), 0);
}

TEST_F(ProgramTest, AStartWhoseFileCannotBeOpenedReportsItAndGoesOn) {
  // The message box of the refused file waits for the user; the program
  // has started all the same, without a document, and keeps running.
  const pid_t pid = Start({(mFolder / "nothing-here.qzt").string()});
  ASSERT_TRUE(WaitForReport("started")) << ReadText(mReport);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(ReadText(mReport).find("document"), std::string::npos);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, WNOHANG), 0) << "the program is still running";
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

}  // namespace morvex_app_test
