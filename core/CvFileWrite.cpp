#include "core/CvFileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

namespace {

constexpr int kMaxLinks = 40;
// Longest file name the temporary name is built from: a dot before it and
// ".XXXXXX" after it must stay within one name's limit.
constexpr size_t kMaxLeaf = NAME_MAX - 8;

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
  std::string leaf = mTarget.filename().string();
  if (leaf.empty() || leaf == "." || leaf == "..") return Fail(EISDIR);
  if (leaf.size() > kMaxLeaf) leaf.resize(kMaxLeaf);
  std::string pattern = (FolderOf(mTarget) / ("." + leaf + ".XXXXXX")).string();
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  mFd = fd;
  mTemp = pattern;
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
  const int fd = mFd;
  mFd = -1;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(mTemp.c_str(), mTarget.c_str()) != 0) error = errno;
  if (error != 0) {
    ::unlink(mTemp.c_str());
    mTemp.clear();
    return Fail(error);
  }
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
