// libFuzzer target of the native object records: the first byte picks the
// version and byte order, the rest is one object record read through the
// factory. Every input must end in an object or a file error, never in a
// crash, a hang or the fatal path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/CvGlobals.h"
#include "core/CvMObject.h"
#include "core/CvMObjectRec.h"
#include "core/CvQFile.h"
#include "platform/CvGLWrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = [] {
    CvGlSetMaxTextureSize(256);
    return memfd_create("fuzz_records", 0);
  }();
  if (size < 1) return 0;
  static const int kVersions[] = {-101, -5, -4, -2, 0, -102};
  const int version = kVersions[data[0] % 6];
  ftruncate(fd, 0);
  pwrite(fd, data + 1, size - 1, 0);
  lseek(fd, 0, SEEK_SET);
  try {
    CvQFile file(fd);
    file.mVersion = version;
    file.mOldByteOrder = (data[0] >> 4) & 1;
    file.mTexturesDrawn = ((data[0] >> 3) & 1) != 0;
    std::unique_ptr<CvMObject> object(CvMObjectCreateFromStream(file));
  } catch (const CvFileError&) {
  }
  CvClearError();
  return 0;
}
