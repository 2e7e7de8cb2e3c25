// Fuzzes the package reader (table checks, extraction, inflation, the
// in-place member lookup) and file kind detection with arbitrary file
// contents. Every member a run extracts goes into a fresh work folder that
// is deleted afterwards; a failed unpack must leave nothing behind.
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQPackage.h"

namespace {

class MemoryProbe : public CvKindProbe {
 public:
  MemoryProbe(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
  int ReadAt(int64_t offset, void* buffer, int n) override {
    if (offset < 0 || static_cast<uint64_t>(offset) >= mSize) return 0;
    const size_t got = std::min(static_cast<size_t>(n), mSize - static_cast<size_t>(offset));
    std::memcpy(buffer, mData + offset, got);
    return static_cast<int>(got);
  }
  void SeekTo(int64_t) override {}

 private:
  const uint8_t* mData;
  size_t mSize;
};

std::filesystem::path gTemp;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/dev/shm/fuzzpkgXXXXXX";
  char fallback[] = "/tmp/fuzzpkgXXXXXX";
  const char* made = mkdtemp(dir);
  if (!made) made = mkdtemp(fallback);
  if (!made) std::abort();
  gTemp = made;
  setenv("TMPDIR", made, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  bool skip = false;
  MemoryProbe probe(data, size);
  for (const char* name : {"a.qzt", "a.lwo", "a.bin"}) {
    const int kind = CvDetectKind(name, probe, skip);
    if (kind < 0) std::abort();
  }

  const int fd = memfd_create("package", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return 0;
  }
  {
    CvQFile in(fd);
    std::filesystem::path folder = gTemp;
    if (MakePackageTempFolder(folder) != 0) std::abort();
    const int r = UnpackFolder(in, folder);
    // A failed unpack leaves no file in its folder.
    if (r != 0 && !std::filesystem::is_empty(folder)) std::abort();
    if (DeleteFolderFiles(folder) != 0) std::abort();
    if (!std::filesystem::is_empty(gTemp)) std::abort();
  }
  {
    // The in-place read of a stored last member: an error, "not here", or a
    // start inside the file whose bytes run to its end.
    if (lseek(fd, 0, SEEK_SET) != 0) std::abort();
    CvQFile in(fd);
    const int64_t at = PackageTrailingStoredMember(in, "data.QZT");
    if (at == 0 || at > static_cast<int64_t>(size)) std::abort();
  }
  close(fd);
  return 0;
}
