// Records written to and read from anonymous memory files, so that a sweep
// of thousands of cut streams touches no disk, and the big-endian numbers
// that crafted records are made of.
#pragma once

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/CvQFile.h"

namespace recordbytes {

using Bytes = std::vector<uint8_t>;

// The document version of the streams the helpers below make (their
// mVersion); a test picks it for its scope with VersionScope.
inline int& StreamVersion() {
  static int version = 0;
  return version;
}

class VersionScope {
 public:
  explicit VersionScope(int v) : mSaved(StreamVersion()) { StreamVersion() = v; }
  ~VersionScope() { StreamVersion() = mSaved; }
  VersionScope(const VersionScope&) = delete;
  VersionScope& operator=(const VersionScope&) = delete;

 private:
  int mSaved;
};

// The bytes body writes.
inline Bytes WriteBytes(const std::function<void(CvQFile&)>& body) {
  const int fd = memfd_create("records", 0);
  EXPECT_GE(fd, 0);
  {
    CvQFile f(fd);
    f.mVersion = StreamVersion();
    body(f);
    f.FlushBuffer();
  }
  const off_t size = lseek(fd, 0, SEEK_END);
  Bytes out(static_cast<size_t>(size));
  if (size > 0) {
    EXPECT_EQ(pread(fd, out.data(), out.size(), 0), size);
  }
  close(fd);
  return out;
}

// Runs the reader over the bytes; answers the file error code (0 none).
inline int ReadBytesWith(const Bytes& bytes, const std::function<void(CvQFile&)>& body) {
  const int fd = memfd_create("records", 0);
  EXPECT_GE(fd, 0);
  if (!bytes.empty()) {
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  lseek(fd, 0, SEEK_SET);
  int code = 0;
  try {
    CvQFile f(fd);
    f.mVersion = StreamVersion();
    body(f);
  } catch (const CvFileError& e) {
    code = e.code;
  }
  close(fd);
  return code;
}

inline void PutInt(Bytes& b, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(u >> s));
}

inline void PutDouble(Bytes& b, double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  for (int s = 56; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(u >> s));
}

// Overwrites the int at byte offset at.
inline void SetInt(Bytes& b, size_t at, int32_t v) {
  const uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(u >> (24 - 8 * i));
}

}  // namespace recordbytes
