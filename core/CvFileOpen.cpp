/*
 * Failures travel through errno: the descriptor is opened first and its kind checked on the
 * descriptor itself, so a path renamed in between cannot change the answer, and the stream form
 * builds on that result.
 */
#include "core/CvFileOpen.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int CvOpenRegularFile(const std::filesystem::path& path, int extraFlags) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | extraFlags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    // close may overwrite errno, so the cause of the failure is kept across it.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    errno = kCvNotRegularFileErrno;
    return -1;
  }
  // Reads of a regular file never wait anyway; clear the flag so the
  // descriptor behaves as any other.
  const int flags = ::fcntl(fd, F_GETFL);
  // Only O_NONBLOCK is dropped; other status flags brought in by extraFlags stay set.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

std::FILE* CvOpenRegularFileStream(const std::filesystem::path& path) {
  const int fd = CvOpenRegularFile(path);
  if (fd < 0) return nullptr;
  // On success the stream owns the descriptor and fclose closes it; on failure it must be closed
  // here.
  std::FILE* file = ::fdopen(fd, "rb");
  if (file == nullptr) {
    const int e = errno;
    ::close(fd);
    errno = e;
  }
  return file;
}

const char* CvOpenFailureText(int error) {
  if (error == kCvNotRegularFileErrno) return "not a regular file";
  return std::strerror(error);
}
