// libFuzzer target of the scene record and its settings block: the first
// byte picks the version, the rest is read as a document's record followed
// by its settings block. Every input must end in a scene or a file error,
// never in a crash, a hang or the fatal path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "core/CvGlobals.h"
#include "core/CvQFile.h"
#include "scene/CvMDocObj.h"
#include "platform/CvGLWrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = [] {
    CvGlSetMaxTextureSize(256);
    return memfd_create("fuzz_scene", 0);
  }();
  if (size < 1) return 0;
  static const int kVersions[] = {-5, -4, -2, -1, -101};
  const int version = kVersions[data[0] % 5];
  ftruncate(fd, 0);
  pwrite(fd, data + 1, size - 1, 0);
  lseek(fd, 0, SEEK_SET);
  {
    CvMDocObj doc;
    try {
      CvQFile file(fd);
      file.mVersion = version;
      doc.Read(file);
      doc.ReadSettings(file);
    } catch (const CvFileError&) {
    }
    CvClearError();
  }
  CvClearError();
  return 0;
}
