#include "core/CvFileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr int kMaxLinks = 40;
constexpr size_t kMarkerLength = sizeof(kCvTempMarker) - 1;
constexpr size_t kRandomLength = 6;
// Longest file name the temporary name is built from: a dot before it and
// the marker and six random characters after it stay within one name's limit.
constexpr size_t kMaxLeaf = NAME_MAX - 1 - kMarkerLength - kRandomLength;

// The temporary name pattern for `target`, for mkostemp or mkdtemp.
std::string TemporaryPattern(const std::filesystem::path& folder, const std::filesystem::path& target) {
  std::string leaf = target.filename().string();
  if (leaf.size() > kMaxLeaf) leaf.resize(kMaxLeaf);
  return (folder / ("." + leaf + kCvTempMarker + std::string(kRandomLength, 'X'))).string();
}

// Whether another program holds a POSIX record lock (lockf, fcntl) on any
// part of the file. Locks of this process never conflict and are not seen.
bool HeldByAnotherProgram(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  ::close(fd);
  return held;
}

// 0 when the file at `target` may be replaced: it does not exist yet, or it
// is writable and no other program holds it locked. EPERM for a read-only
// file, EROFS for a read-only disk, EAGAIN for a file held locked.
int CheckReplaceable(const std::filesystem::path& target) {
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  if ((info.st_mode & 0222) == 0) return EPERM;
  if (::access(target.c_str(), W_OK) != 0) {
    if (errno == EROFS) return EROFS;
    if (errno == EACCES || errno == EPERM) return EPERM;
  }
  return HeldByAnotherProgram(target) ? EAGAIN : 0;
}

// Syncs a folder so that a rename inside it is on disk. File systems that
// cannot sync a folder answer EINVAL; that is no failure of the save.
int SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == EACCES ? 0 : errno;
  int error = 0;
  if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) error = errno;
  ::close(fd);
  return error;
}

std::filesystem::path FolderOf(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

}  // namespace

mode_t CvNewFileMode() {
  mode_t mask = 022;
  if (std::FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[128];
    while (std::fgets(line, sizeof line, f)) {
      unsigned value = 0;
      if (std::sscanf(line, "Umask: %o", &value) == 1) {
        mask = static_cast<mode_t>(value);
        break;
      }
    }
    std::fclose(f);
  }
  return 0666 & ~mask;
}

std::filesystem::path CvResolveWriteTarget(const std::filesystem::path& path, int& error) {
  error = 0;
  std::filesystem::path current = path;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::string link(PATH_MAX, '\0');
    const ssize_t n = ::readlink(current.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<size_t>(n) >= link.size()) {
      error = n < 0 ? errno : ENAMETOOLONG;
      return current;
    }
    link.resize(static_cast<size_t>(n));
    const std::filesystem::path next(link);
    current = next.is_absolute() ? next : FolderOf(current) / next;
  }
  error = ELOOP;
  return current;
}

CvFileWrite::~CvFileWrite() { Discard(); }

int CvFileWrite::Fail(int error) {
  mError = error != 0 ? error : EIO;
  return mError;
}

int CvFileWrite::Begin(const std::filesystem::path& target) {
  Discard();
  mError = 0;
  int error = 0;
  mTarget = CvResolveWriteTarget(target, error);
  if (error != 0) return Fail(error);
  const std::string leaf = mTarget.filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") return Fail(EISDIR);
  if (const int refused = CheckReplaceable(mTarget); refused != 0) return Fail(refused);
  std::string pattern = TemporaryPattern(FolderOf(mTarget), mTarget);
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  mFd = fd;
  mTemp = pattern;
  // Held until the rename: no clean-up takes a temporary that is being
  // written, in this program or another one.
  ::flock(fd, LOCK_EX | LOCK_NB);
  // The replaced file's permission bits, or those of a new file.
  struct stat old {};
  const mode_t mode = ::stat(mTarget.c_str(), &old) == 0 && S_ISREG(old.st_mode) ? (old.st_mode & 07777)
                                                                                  : CvNewFileMode();
  ::fchmod(fd, mode);
  return 0;
}

int CvFileWrite::Write(const void* data, size_t n) {
  if (mFd < 0) return Fail(mError != 0 ? mError : EBADF);
  if (mError != 0) return mError;
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(mFd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    if (w == 0) return Fail(ENOSPC);
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

std::FILE* CvFileWrite::OpenStdio() {
  if (mFd < 0 || mError != 0) return nullptr;
  const int copy = ::fcntl(mFd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) {
    Fail(errno);
    return nullptr;
  }
  std::FILE* file = ::fdopen(copy, "wb");
  if (file == nullptr) {
    Fail(errno);
    ::close(copy);
  }
  return file;
}

int CvFileWrite::Commit() {
  if (mFd < 0) return Fail(mError != 0 ? mError : EBADF);
  if (mError != 0) {
    const int error = mError;
    Discard();
    mError = error;
    return error;
  }
  int error = 0;
  if (::fsync(mFd) != 0) error = errno;
  // A program that locked the file meanwhile keeps it.
  if (error == 0 && HeldByAnotherProgram(mTarget)) error = EAGAIN;
  // Renamed while still open (and so still locked): the complete, synced
  // file is never taken for a stale one.
  if (error == 0 && ::rename(mTemp.c_str(), mTarget.c_str()) != 0) error = errno;
  const int fd = mFd;
  mFd = -1;
  if (error != 0) {
    ::unlink(mTemp.c_str());
    ::close(fd);
    mTemp.clear();
    return Fail(error);
  }
  ::close(fd);
  mTemp.clear();
  if (const int synced = SyncFolder(FolderOf(mTarget)); synced != 0) return Fail(synced);
  return 0;
}

void CvFileWrite::Discard() {
  if (mFd >= 0) ::close(mFd);
  mFd = -1;
  if (!mTemp.empty()) ::unlink(mTemp.c_str());
  mTemp.clear();
}

int CvWriteFileReplacing(const std::filesystem::path& target, const void* data, size_t n) {
  CvFileWrite file(target);
  if (!file.IsOpen()) return file.Error();
  if (const int error = file.Write(data, n); error != 0) return error;
  return file.Commit();
}

// ---------------------------------------------------------------------------
// Stale temporaries

bool CvIsTemporaryName(std::string_view name) {
  if (name.size() < 2 + kMarkerLength + kRandomLength || name.front() != '.') return false;
  const size_t marker = name.size() - kRandomLength - kMarkerLength;
  if (name.compare(marker, kMarkerLength, kCvTempMarker) != 0) return false;
  for (size_t i = name.size() - kRandomLength; i < name.size(); ++i) {
    const char c = name[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

namespace {

// Removes the plain files in a folder (never following a link), then the
// folder; a folder holding anything else stays.
void RemoveFolderOfFiles(int parentFd, const char* name) {
  const int fd = ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> files;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(dir), e->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(info.st_mode)) {
      files.emplace_back(e->d_name);
    }
  }
  for (const std::string& file : files) ::unlinkat(::dirfd(dir), file.c_str(), 0);
  ::closedir(dir);
  ::unlinkat(parentFd, name, AT_REMOVEDIR);
}

}  // namespace

int CvRemoveStaleTemporaries(const std::filesystem::path& folder, int minAgeSeconds) {
  const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folderFd < 0) return 0;
  DIR* dir = ::fdopendir(folderFd);
  if (dir == nullptr) {
    ::close(folderFd);
    return 0;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    if (CvIsTemporaryName(e->d_name)) names.emplace_back(e->d_name);
  }
  const int dfd = ::dirfd(dir);
  const time_t now = std::time(nullptr);
  int removed = 0;
  for (const std::string& name : names) {
    const int fd = ::openat(dfd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info {};
    // Only ours: a plain file or folder of this user, untouched for a
    // while, that no writer holds (the lock is kept while fd is open, so
    // no writer can start on it meanwhile).
    const bool stale = ::fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) &&
                       info.st_uid == ::geteuid() && now - info.st_mtime >= minAgeSeconds &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (stale) {
      if (S_ISDIR(info.st_mode)) {
        RemoveFolderOfFiles(dfd, name.c_str());
      } else {
        ::unlinkat(dfd, name.c_str(), 0);
      }
      struct stat after {};
      if (::fstatat(dfd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) != 0) ++removed;
    }
    ::close(fd);
  }
  ::closedir(dir);
  return removed;
}

// ---------------------------------------------------------------------------
// Staging folders

std::filesystem::path CvTemporaryFolder() {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error || folder.empty()) folder = "/tmp";
  return folder;
}

int CvStagingFolder::Make(const std::filesystem::path& target) {
  if (target.empty()) return MakeTemporary();
  Remove();
  int error = 0;
  const std::filesystem::path resolved = CvResolveWriteTarget(target, error);
  if (error != 0) return error;
  const std::string leaf = resolved.filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") return EISDIR;
  return MakeFolder(TemporaryPattern(FolderOf(resolved), resolved));
}

int CvStagingFolder::MakeTemporary() {
  Remove();
  return MakeFolder(TemporaryPattern(CvTemporaryFolder(), "morvex"));
}

int CvStagingFolder::MakeFolder(std::string pattern) {
  if (::mkdtemp(pattern.data()) == nullptr) return errno;
  mPath = pattern;
  mLockFd = ::open(mPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (mLockFd >= 0) ::flock(mLockFd, LOCK_EX | LOCK_NB);
  return 0;
}

std::filesystem::path CvStagingFolder::Release() {
  std::filesystem::path path = std::move(mPath);
  mPath.clear();
  return path;
}

void CvStagingFolder::Remove() {
  if (!mPath.empty()) {
    const std::filesystem::path parent = FolderOf(mPath);
    const int parentFd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parentFd >= 0) {
      RemoveFolderOfFiles(parentFd, mPath.filename().c_str());
      ::close(parentFd);
    }
    mPath.clear();
  }
  if (mLockFd >= 0) ::close(mLockFd);
  mLockFd = -1;
}
