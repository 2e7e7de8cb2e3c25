// The single-instance channel. The first instance holds a lock
// (wxSingleInstanceChecker) and listens on a Unix socket in a folder of
// its own under $XDG_RUNTIME_DIR (mode 0700, owned by the user); a second
// instance hands over the names of the files it was asked to open and
// ends. The receiver accepts only peers of the same user (SO_PEERCRED),
// messages of bounded size, and either "raise" or a list of absolute paths
// of existing regular files; anything else is dropped and logged. Accepted
// lists reach the callback on the GUI thread (an empty list: only raise
// the window).
//
// Wire form: "MVX5", the payload length (4 bytes, little-endian), then the
// payload: "raise", or "open" followed by each path ending in a NUL byte.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/CvBackgroundTask.h"

class wxSingleInstanceChecker;

class CvSingleInstance {
 public:
  using Files = std::vector<std::filesystem::path>;

  static constexpr size_t kMaxMessage = 64 * 1024;
  static constexpr size_t kMaxFiles = 256;

  // `name` identifies the program (the lock and socket names derive from it).
  explicit CvSingleInstance(const std::string& name);
  ~CvSingleInstance();
  CvSingleInstance(const CvSingleInstance&) = delete;
  CvSingleInstance& operator=(const CvSingleInstance&) = delete;

  // The private folder, made (or checked) on first use; empty when no
  // safe folder can be had.
  std::filesystem::path Folder();
  std::filesystem::path SocketPath();

  // Whether another instance holds the lock (takes it otherwise).
  bool IsAnotherRunning();
  // Second instance: sends the command-line arguments that name existing
  // regular files (made absolute against the current folder), or "raise"
  // when none does. Answers whether the running instance took it.
  bool HandOff(const std::vector<std::string>& args);
  // First instance: starts listening; the callback runs on the GUI thread.
  bool Listen(std::function<void(const Files&)> onFiles);
  void Stop();

  // Message form, without sockets.
  static std::string BuildMessage(const Files& files);
  // Answers false (with the reason) for anything but a well-formed message
  // of "raise" or existing regular files.
  static bool ParseMessage(const std::string& message, Files& out, std::string& why);

  // Where dropped messages are reported (default: the error output); it
  // may be called on the listening thread.
  std::function<void(const std::string&)> mLog;
  // The uid a peer must have (tests change it).
  uid_t mExpectedUid;

 private:
  void Serve();
  void HandleConnection(int fd);
  void Log(const std::string& text);

  std::string mName;
  std::filesystem::path mFolder;
  bool mFolderTried = false;
  std::unique_ptr<wxSingleInstanceChecker> mChecker;
  std::function<void(const Files&)> mOnFiles;
  int mListenFd = -1;
  int mWakeFds[2] = {-1, -1};
  CvBackgroundTask mThread;  // listens until Stop writes to the wake pipe
  std::atomic<bool> mRunning{false};
};
