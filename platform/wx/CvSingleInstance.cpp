/*
 * Lets a second start of the program find the running one and pass it file names. IsAnotherRunning
 * takes a lock in a per-user folder; the later copy then calls HandOff, which sends one framed
 * message over a Unix socket in that folder. The first copy calls Listen, whose thread accepts
 * connections, checks them and queues the callback on the application's main thread.
 * IsAnotherRunning must come before Listen, because Listen deletes an existing socket file, which
 * is right only for the holder of the lock. Stop joins the thread before it closes the descriptors
 * the thread uses.
 */
#include "platform/wx/CvSingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/snglinst.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr char kMagic[4] = {'M', 'V', 'X', '5'};
// Four magic bytes followed by a four-byte payload length.
constexpr size_t kHeader = 8;
// Limits both the receiver's reading of a whole message and the sender's wait for the close.
constexpr int kReadTimeoutMs = 2000;

// A name safe inside a file name.
std::string FileNamePart(const std::string& name) {
  // For example "my app.1" becomes "my_app_1", and an empty name becomes "instance". The cast
  // matters because std::isalnum is undefined for negative char values.
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') ? c : '_';
  return out.empty() ? std::string("instance") : out;
}

// A folder that only this user can enter: made with mode 0700, or, when it
// exists, a real folder (not a link) owned by the user whose mode is made
// 0700. Anything else is refused.
bool MakePrivateFolder(const std::filesystem::path& dir, std::string& why) {
  // An existing folder is no error yet; the checks below decide whether it can be used.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
    why = "cannot make " + dir.string() + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a link put in the folder's place fails the directory test.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    why = dir.string() + " is not a folder";
    return false;
  }
  if (st.st_uid != ::getuid()) {
    why = dir.string() + " belongs to another user";
    return false;
  }
  // A folder found with mode 0755, for instance, is narrowed to 0700.
  if ((st.st_mode & 0777) != 0700 && ::chmod(dir.c_str(), 0700) != 0) {
    why = "cannot restrict " + dir.string();
    return false;
  }
  return true;
}

bool PeerUid(int fd, uid_t& uid) {
  struct ucred cred {};
  socklen_t len = sizeof cred;
  // The kernel supplies these credentials, so the other side cannot claim a different user in its
  // data.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  uid = cred.uid;
  return true;
}

bool FillAddress(const std::filesystem::path& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  const std::string s = path.string();
  // A path exactly as long as sun_path is refused too, which leaves room for the final null byte
  // that the memset provides.
  if (s.empty() || s.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, s.data(), s.size());
  return true;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    // MSG_NOSIGNAL turns a vanished receiver into an error return instead of a SIGPIPE that would
    // end the process. send may take fewer bytes than asked, hence the loop.
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void PutLength(std::string& out, uint32_t n) {
  // The lowest byte goes first whatever the host order: 300 is written as 2C 01 00 00 in hex.
  // ParseMessage reads it back the same way.
  for (int i = 0; i < 4; ++i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
}

}  // namespace

CvSingleInstance::CvSingleInstance(const std::string& name) : mExpectedUid(::getuid()), mName(FileNamePart(name)) {}

CvSingleInstance::~CvSingleInstance() { Stop(); }

void CvSingleInstance::Log(const std::string& text) {
  if (mLog)
    mLog(text);
  else
    std::fprintf(stderr, "single instance: %s\n", text.c_str());
}

std::filesystem::path CvSingleInstance::Folder() {
  // A failure is remembered as well: later calls get the empty path without trying or logging
  // again.
  if (mFolderTried) return mFolder;
  mFolderTried = true;
  std::string why;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::filesystem::path base;
  // A relative value is ignored like an unset one.
  if (runtime != nullptr && runtime[0] == '/') {
    base = runtime;
  } else {
    // Without a runtime folder, a private folder of the user's own in /tmp.
    base = "/tmp";
    // For user id 1000 the result is /tmp/morvex5-1000/morvex5. The outer folder is checked before
    // anything is made inside it.
    const std::filesystem::path own = base / ("morvex5-" + std::to_string(::getuid()));
    if (!MakePrivateFolder(own, why)) {
      Log(why);
      return mFolder;
    }
    base = own;
  }
  const std::filesystem::path dir = base / "morvex5";
  if (!MakePrivateFolder(dir, why)) {
    Log(why);
    return mFolder;
  }
  mFolder = dir;
  return mFolder;
}

std::filesystem::path CvSingleInstance::SocketPath() {
  const std::filesystem::path dir = Folder();
  // An empty folder gives an empty path, which FillAddress refuses, so HandOff and Listen fail
  // cleanly.
  return dir.empty() ? dir : dir / (mName + ".sock");
}

bool CvSingleInstance::IsAnotherRunning() {
  // The checker is kept as a member because the lock lasts only as long as the object does.
  if (!mChecker) {
    const std::filesystem::path dir = Folder();
    mChecker = std::make_unique<wxSingleInstanceChecker>();
    if (!mChecker->Create(wxString::FromUTF8(mName + ".lock"), wxString::FromUTF8(dir.string()))) {
      // No lock can be had: run as the only instance.
      return false;
    }
  }
  return mChecker->IsAnotherRunning();
}

std::string CvSingleInstance::BuildMessage(const Files& files) {
  std::string payload;
  if (files.empty()) {
    payload = "raise";
  } else {
    payload = "open";
    for (const auto& f : files) {
      // A null byte cannot occur inside a path, so it can end each name. Files /a and /b give a
      // payload of 4 + 3 + 3 = 10 bytes and a message of 18.
      payload += f.string();
      payload += '\0';
    }
  }
  std::string out(kMagic, 4);
  PutLength(out, static_cast<uint32_t>(payload.size()));
  return out + payload;
}

bool CvSingleInstance::ParseMessage(const std::string& message, Files& out, std::string& why) {
  // The list is filled only when the whole message passes. A "raise" request succeeds with an
  // empty list, and that is how the callback can tell it apart.
  out.clear();
  if (message.size() > kMaxMessage) {
    why = "message too long";
    return false;
  }
  if (message.size() < kHeader || std::memcmp(message.data(), kMagic, 4) != 0) {
    why = "not a message of this program";
    return false;
  }
  uint32_t length = 0;
  // Without the unsigned char cast, a byte of 0x80 or more would be sign-extended and spoil the
  // higher bits.
  for (int i = 0; i < 4; ++i) length |= static_cast<uint32_t>(static_cast<unsigned char>(message[4 + i])) << (8 * i);
  // The header test above guarantees at least 8 bytes, so this subtraction cannot wrap.
  if (length != message.size() - kHeader) {
    why = "length does not match";
    return false;
  }
  const std::string payload = message.substr(kHeader);
  if (payload == "raise") return true;
  // Requiring a null byte at the end means the find in the loop below always succeeds.
  if (payload.compare(0, 4, "open") != 0 || payload.size() <= 4 || payload.back() != '\0') {
    why = "unknown request";
    return false;
  }
  Files files;
  size_t pos = 4;
  while (pos < payload.size()) {
    const size_t end = payload.find('\0', pos);
    const std::string path = payload.substr(pos, end - pos);
    // For "open" plus /a and /b, pos goes 4, 7, 10, and 10 is the payload size, which ends the
    // loop.
    pos = end + 1;
    // Relative names are refused since this process may have another working directory. PATH_MAX
    // counts the final null byte, hence the >=.
    if (path.empty() || path[0] != '/' || path.size() >= PATH_MAX) {
      why = "not an absolute path";
      return false;
    }
    struct stat st {};
    // One bad name rejects the whole message. stat follows links, so a link to a regular file is
    // accepted.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      why = "not an existing regular file: " + path;
      return false;
    }
    if (files.size() >= kMaxFiles) {
      why = "too many files";
      return false;
    }
    files.emplace_back(path);
  }
  out = std::move(files);
  return true;
}

bool CvSingleInstance::HandOff(const std::vector<std::string>& args) {
  Files files;
  std::error_code ec;
  for (const std::string& a : args) {
    if (a.empty()) continue;
    // Resolved here because the names are relative to this process's working directory, not the
    // receiver's.
    std::filesystem::path p = std::filesystem::absolute(a, ec);
    if (ec) continue;
    struct stat st {};
    // Options, folders and missing files are left out; if nothing remains, the message becomes
    // "raise".
    if (::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(p.lexically_normal());
    if (files.size() == kMaxFiles) break;
  }
  std::string message = BuildMessage(files);
  // A list too long for one message keeps the names that fit.
  while (message.size() > kMaxMessage && !files.empty()) {
    files.pop_back();
    message = BuildMessage(files);
  }
  sockaddr_un addr;
  if (!FillAddress(SocketPath(), addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Each later step runs only if the earlier ones succeeded, while the shutdown and close below
  // happen in either case.
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  uid_t peer = 0;
  // The names go only to a listener of the same user.
  ok = ok && PeerUid(fd, peer) && peer == mExpectedUid;
  ok = ok && WriteAll(fd, message.data(), message.size());
  ::shutdown(fd, SHUT_WR);
  // HandleConnection reads until end of input, which the shutdown above provides. Here ok means
  // that the bytes were sent, not that the receiver accepted them.
  if (ok) {
    // Wait until the receiver has read the message and closed.
    pollfd p{fd, POLLIN, 0};
    char c;
    // The receiver sends no reply; its close is what makes the socket readable. A timeout does not
    // change the result.
    if (::poll(&p, 1, kReadTimeoutMs) > 0) (void)!::recv(fd, &c, 1, 0);
  }
  ::close(fd);
  return ok;
}

bool CvSingleInstance::Listen(std::function<void(const Files&)> onFiles) {
  if (mRunning) return true;
  sockaddr_un addr;
  const std::filesystem::path path = SocketPath();
  if (!FillAddress(path, addr)) {
    Log("no place for the socket");
    return false;
  }
  mListenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (mListenFd < 0) return false;
  // The lock is ours, so a socket left there belongs to a finished run.
  ::unlink(path.c_str());
  // The mode is set between bind and listen, so no connection is possible before the socket file
  // is restricted.
  if (::bind(mListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(mListenFd, 8) != 0 || ::pipe2(mWakeFds, O_CLOEXEC) != 0) {
    Log(std::string("cannot listen: ") + std::strerror(errno));
    // Stop also cleans up a half-finished start: with no thread to join it just closes what was
    // opened.
    Stop();
    return false;
  }
  // The callback and the flag must be in place before the thread starts, since Serve tests
  // mRunning first and would otherwise return at once.
  mOnFiles = std::move(onFiles);
  mRunning = true;
  if (!mThread.Start([this] { Serve(); })) {
    Log("cannot start the listening thread");
    Stop();
    return false;
  }
  return true;
}

void CvSingleInstance::Stop() {
  if (mThread.Started()) {
    // The thread waits in poll without a timeout, so clearing the flag alone would not wake it;
    // the byte in the pipe does. Joining before the closes below keeps it from using a closed
    // descriptor.
    mRunning = false;
    (void)!::write(mWakeFds[1], "x", 1);
    mThread.Join();
  }
  mRunning = false;
  // The socket file is removed only together with a listening socket; otherwise a second copy
  // would delete the running one's file after HandOff.
  if (mListenFd >= 0) {
    ::close(mListenFd);
    mListenFd = -1;
    ::unlink(SocketPath().c_str());
  }
  for (int& fd : mWakeFds) {
    if (fd >= 0) ::close(fd);
    // Resetting to -1 lets Stop run again, as the destructor does after an explicit call.
    fd = -1;
  }
}

void CvSingleInstance::Serve() {
  while (mRunning) {
    pollfd fds[2] = {{mListenFd, POLLIN, 0}, {mWakeFds[0], POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // The wake pipe is looked at first, so stopping wins over a waiting connection.
    if (fds[1].revents != 0) break;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Connections are served one at a time, so the read limit also bounds how long a silent sender
    // can hold up the next one or Stop.
    HandleConnection(fd);
    ::close(fd);
  }
}

void CvSingleInstance::HandleConnection(int fd) {
  uid_t peer = 0;
  if (!PeerUid(fd, peer) || peer != mExpectedUid) {
    Log("dropped a message from another user");
    return;
  }
  std::string message;
  char buf[4096];
  // One deadline covers the whole message, so a sender that trickles single bytes cannot extend
  // it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
  for (;;) {
    const int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    pollfd p{fd, POLLIN, 0};
    // The sign test comes first because poll treats a negative timeout as waiting forever.
    if (left <= 0 || ::poll(&p, 1, left) <= 0) {
      Log("dropped a message that did not arrive in time");
      return;
    }
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return;
    // Zero means the sender has finished writing, so the message is complete.
    if (n == 0) break;
    message.append(buf, static_cast<size_t>(n));
    // Tested after each read, so the buffer never exceeds the limit by more than 4096 bytes.
    if (message.size() > kMaxMessage) {
      Log("dropped a message that was too long");
      return;
    }
  }
  Files files;
  std::string why;
  if (!ParseMessage(message, files, why)) {
    Log("dropped a message: " + why);
    return;
  }
  if (!mOnFiles || wxTheApp == nullptr) return;
  // The lambda captures this copy rather than the object, which may be gone by the time the main
  // loop runs it. CallAfter is needed because this code runs on the listening thread.
  auto callback = mOnFiles;
  wxTheApp->CallAfter([callback, files] { callback(files); });
}
