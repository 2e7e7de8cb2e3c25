// What the package files share: error codes from errno, whole writes and
// reads of a descriptor, a member's name and the target a member or
// thumbnail is written into.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "core/CvFileOpen.h"
#include "formats/CvQPackage.h"

namespace cvpackage {

inline int CodeFromErrno(int e) {
  const int cause = CvFileCauseFromErrno(e);
  return cause == -1 ? kCvPkgNoMemory : PackageErrorFromFileCause(cause);
}

// Writes all bytes to a descriptor: 0 or a code.
inline int WriteAll(int fd, const uint8_t* data, size_t n) {
  while (n > 0) {
    const ssize_t put = ::write(fd, data, n);
    if (put < 0) {
      if (errno == EINTR) continue;
      return CodeFromErrno(errno);
    }
    data += put;
    n -= static_cast<size_t>(put);
  }
  return 0;
}

// Reads up to n bytes: the count (fewer only at the end), or a code.
inline int64_t ReadSome(int fd, uint8_t* data, size_t n) {
  size_t total = 0;
  while (total < n) {
    const ssize_t got = ::read(fd, data + total, n - total);
    if (got < 0) {
      if (errno == EINTR) continue;
      return CodeFromErrno(errno);
    }
    if (got == 0) break;
    total += static_cast<size_t>(got);
  }
  return static_cast<int64_t>(total);
}

inline std::string_view EntryName(const CvPackageEntry& entry) {
  return std::string_view(entry.name, strnlen(entry.name, sizeof entry.name));
}

// Opens a file to write a member or thumbnail into: created or replaced,
// never through a symbolic link.
inline int OpenTarget(const std::filesystem::path& target) {
  return ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
}

}  // namespace cvpackage
