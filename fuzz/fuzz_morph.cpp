// libFuzzer target of the morph section of the scene record: the first byte
// picks the version and byte order, the rest is one morph section. Every
// input must end in a list of targets or a file error, never in a crash, a
// hang or the fatal path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "core/CvGlobals.h"
#include "core/CvMMorph.h"
#include "core/CvQFile.h"
#include "scene/CvMDocObj.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz_morph", 0);
  if (size < 1 || size > (1u << 20)) return 0;
  static const int kVersions[] = {-101, -5, -4, -2, 0, -102};
  const int version = kVersions[data[0] % 6];
  ftruncate(fd, 0);
  pwrite(fd, data + 1, size - 1, 0);
  lseek(fd, 0, SEEK_SET);
  CvMMorphList list;
  try {
    CvQFile file(fd);
    file.mVersion = version;
    file.mOldByteOrder = (data[0] >> 4) & 1;
    CvMDocObj::ReadMorphSection(file, static_cast<int>(size - 1), list);
  } catch (const CvFileError&) {
  }
  CvClearError();
  return 0;
}
