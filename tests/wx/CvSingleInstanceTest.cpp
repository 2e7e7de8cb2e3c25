#include "platform/wx/CvSingleInstance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>

#include "CvGuiTest.h"

namespace single_instance_test {

namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "mvx5-si-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    mRoot = pattern;
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    mOldRuntime = old != nullptr ? old : "";
    mHadRuntime = old != nullptr;
    fs::create_directory(mRoot / "run");
    ::setenv("XDG_RUNTIME_DIR", (mRoot / "run").c_str(), 1);
    mA = MakeFile("a.qzt");
    mB = MakeFile("b.qzt");
  }
  void TearDown() override {
    if (mHadRuntime)
      ::setenv("XDG_RUNTIME_DIR", mOldRuntime.c_str(), 1);
    else
      ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    fs::remove_all(mRoot, ec);
  }
  fs::path MakeFile(const char* name) {
    const fs::path p = mRoot / name;
    std::ofstream(p) << "x";
    return p;
  }
  void Capture(CvSingleInstance& s) {
    s.mLog = [this](const std::string& t) {
      std::lock_guard<std::mutex> lock(mLogMutex);
      mLogged.push_back(t);
    };
  }
  size_t LoggedCount() {
    std::lock_guard<std::mutex> lock(mLogMutex);
    return mLogged.size();
  }

  fs::path mRoot, mA, mB;
  std::string mOldRuntime;
  bool mHadRuntime = false;
  std::mutex mLogMutex;
  std::vector<std::string> mLogged;
};

TEST_F(SingleInstanceTest, MessagesAreCheckedWhole) {
  using Files = CvSingleInstance::Files;
  Files out;
  std::string why;
  EXPECT_TRUE(CvSingleInstance::ParseMessage(CvSingleInstance::BuildMessage({}), out, why));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(CvSingleInstance::ParseMessage(CvSingleInstance::BuildMessage({mA, mB}), out, why));
  EXPECT_EQ(out, (Files{mA, mB}));

  const std::string good = CvSingleInstance::BuildMessage({mA});
  std::string tooMany = "open";
  for (size_t i = 0; i <= CvSingleInstance::kMaxFiles; ++i) tooMany += mA.string() + '\0';
  auto framed = [](const std::string& payload) {
    std::string m = "MVX5";
    for (int i = 0; i < 4; ++i) m += static_cast<char>((payload.size() >> (8 * i)) & 0xFF);
    return m + payload;
  };
  const std::string bad[] = {
      "",                                                       // empty
      "MVX5",                                                   // no length
      "XXXX" + good.substr(4),                                  // wrong magic
      good + "x",                                               // length does not match
      good.substr(0, good.size() - 1),                          // truncated
      framed("open"),                                           // no file
      framed("open" + std::string("relative.qzt") + '\0'),     // relative path
      framed("open" + (mRoot / "missing.qzt").string() + '\0'),  // missing file
      framed("open" + mRoot.string() + '\0'),                   // a folder
      framed("open" + mA.string()),                             // no closing NUL
      framed("quit"),                                           // unknown request
      framed(tooMany),                                          // too many files
      framed(std::string(CvSingleInstance::kMaxMessage, 'o')),  // too long
  };
  for (const std::string& m : bad) {
    out = {fs::path("stale")};
    EXPECT_FALSE(CvSingleInstance::ParseMessage(m, out, why)) << m.size();
    EXPECT_TRUE(out.empty());
  }
}

TEST_F(SingleInstanceTest, FolderIsPrivate) {
  CvSingleInstance s("Morvex5Mutex");
  const fs::path dir = s.Folder();
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(dir, mRoot / "run" / "morvex5");
  struct stat st {};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, ::getuid());
}

TEST_F(SingleInstanceTest, OpenFolderIsMadePrivateAndALinkIsRefused) {
  fs::create_directory(mRoot / "run" / "morvex5");
  ::chmod((mRoot / "run" / "morvex5").c_str(), 0755);
  {
    CvSingleInstance s("Morvex5Mutex");
    ASSERT_FALSE(s.Folder().empty());
    struct stat st {};
    ::stat(s.Folder().c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  fs::remove(mRoot / "run" / "morvex5");
  fs::create_directory(mRoot / "elsewhere");
  fs::create_directory_symlink(mRoot / "elsewhere", mRoot / "run" / "morvex5");
  CvSingleInstance s("Morvex5Mutex");
  Capture(s);
  EXPECT_TRUE(s.Folder().empty());
  EXPECT_EQ(LoggedCount(), 1u);
  EXPECT_FALSE(s.Listen([](const CvSingleInstance::Files&) {}));
}

TEST_F(SingleInstanceTest, SecondInstanceSeesTheFirst) {
  CvSingleInstance first("Morvex5Mutex");
  EXPECT_FALSE(first.IsAnotherRunning());
  // The lock is per process: ask from a second one.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    CvSingleInstance second("Morvex5Mutex");
    ::_exit(second.IsAnotherRunning() ? 7 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST_F(SingleInstanceTest, ExistingFilesReachTheCallbackOnTheGuiThread) {
  CvSingleInstance server("Morvex5Mutex");
  Capture(server);
  std::vector<CvSingleInstance::Files> got;
  ASSERT_TRUE(server.Listen([&](const CvSingleInstance::Files& f) {
    EXPECT_TRUE(wxIsMainThread());
    got.push_back(f);
  }));
  CvSingleInstance client("Morvex5Mutex");
  // Two existing files and a missing one: only the two are handed over, in
  // command-line order.
  ASSERT_TRUE(client.HandOff({mB.string(), (mRoot / "missing.qzt").string(), mA.string()}));
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return got.size() == 1; }));
  EXPECT_EQ(got[0], (CvSingleInstance::Files{mB, mA}));
  // No existing file: the running window is only raised.
  ASSERT_TRUE(client.HandOff({(mRoot / "missing.qzt").string()}));
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return got.size() == 2; }));
  EXPECT_TRUE(got[1].empty());
  EXPECT_EQ(LoggedCount(), 0u);
}

TEST_F(SingleInstanceTest, MalformedMessagesAndOtherUsersAreDroppedAndLogged) {
  CvSingleInstance server("Morvex5Mutex");
  Capture(server);
  int calls = 0;
  ASSERT_TRUE(server.Listen([&](const CvSingleInstance::Files&) { ++calls; }));
  auto sendRaw = [&](const std::string& bytes) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, server.SocketPath().c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    (void)!::write(fd, bytes.data(), bytes.size());
    ::shutdown(fd, SHUT_WR);
    char c;
    (void)!::read(fd, &c, 1);  // the server closes when done
    ::close(fd);
  };
  sendRaw("hello");
  std::string relative = "MVX5";
  const std::string payload = std::string("open") + "a.qzt" + '\0';
  relative += static_cast<char>(payload.size());
  relative += std::string(3, '\0') + payload;
  sendRaw(relative);
  sendRaw(std::string(CvSingleInstance::kMaxMessage + 10, 'x'));
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return LoggedCount() == 3; }));
  // A peer of another user (the expected uid changed for the test).
  server.mExpectedUid = ::getuid() + 1;
  sendRaw(CvSingleInstance::BuildMessage({mA}));
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return LoggedCount() == 4; }));
  CvGuiTest::Pump();
  EXPECT_EQ(calls, 0);
}

}  // namespace single_instance_test
