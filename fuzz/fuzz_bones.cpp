// libFuzzer target of the bone object records as the program reads them:
// the bone kind is installed, the first byte picks the version and byte
// order, the rest is one object record (a group of skins and skeletons, or
// a bone object alone) read through the factory. Every bone object that
// reads is then bent with its stored bindings and written back, so what the
// reader accepts is also safe to use.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "anim/CvMBoneObj.h"
#include "anim/CvMPose.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObjectRec.h"
#include "core/CvQFile.h"
#include "platform/CvGLWrap.h"

namespace {

void Use(CvMObject& object) {
  if (object.IsBoneObj()) {
    auto& bones = static_cast<CvMBoneObj&>(object);
    bones.Deform(0);
    CvClearError();
    bones.RefreshSkin();
    CvClearError();
    CvMPose pose;
    bones.CapturePose(&pose);
    CvClearError();
  }
  if (object.GetKind() == kCvObjGroup) {
    for (CvMObject* child : static_cast<CvMGroupObj&>(object).mChildren) Use(*child);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = [] {
    CvGlSetMaxTextureSize(256);
    CvInitPartFlagTable();
    CvMBoneObjInstall();
    return memfd_create("fuzz_bones", 0);
  }();
  static const int out = memfd_create("fuzz_bones_out", 0);
  if (size < 1) return 0;
  static const int kVersions[] = {-5, -101, -4};
  const int version = kVersions[data[0] % 3];
  ftruncate(fd, 0);
  pwrite(fd, data + 1, size - 1, 0);
  lseek(fd, 0, SEEK_SET);
  std::unique_ptr<CvMObject> object;
  try {
    CvQFile file(fd);
    file.mVersion = version;
    file.mOldByteOrder = (data[0] >> 4) & 1;
    object.reset(CvMObjectCreateFromStream(file));
  } catch (const CvFileError&) {
  }
  CvClearError();
  if (object != nullptr) {
    Use(*object);
    try {
      ftruncate(out, 0);
      lseek(out, 0, SEEK_SET);
      int counter = 0;
      object->AssignSaveNumbers(counter);
      CvQFile file(out);
      file.mVersion = version;
      CvMObjectWrite(file, *object);
      file.CloseFile();
    } catch (const CvFileError&) {
    }
    CvClearError();
  }
  return 0;
}
