// libFuzzer target for the animation readers: any byte string is read as an
// animation section, as an animation file's animation-object record and as
// a pose record. Whatever reads is evaluated at a few frames and measured
// by the writers' size queries, so what a reader accepts is also safe to
// use.
//
// Build with clang as described in fuzz_dib.cpp.
#include <sys/mman.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "anim/CvMAnim.h"
#include "anim/CvMPose.h"
#include "core/CvCamera.h"
#include "core/CvGlobals.h"
#include "core/CvQFile.h"

namespace {

// A scene of three top-level children that answers every question and
// changes nothing.
class QuietScene : public CvAnimScene {
 public:
  int mChildren[3] = {0, 0, 0};
  int GetTopChildCount() override { return 3; }
  CvMObject* GetTopChild(int i) override { return reinterpret_cast<CvMObject*>(&mChildren[i]); }
  int FindTopChild(const CvMObject*) override { return 3; }
  CvMObject* FirstSelectedTopObject() override { return nullptr; }
  void GetObjectTransform(CvMObject*, CvMatrix*) override {}
  void SetObjectTransform(CvMObject*, const CvMatrix&) override {}
  int GetObjectFlags(CvMObject*) override { return 0; }
  void CurrentObjectFromCamera(const CvCamera&) override {}
  bool ListLibraryMorphs(const char*, CvArray<CvMorphName>&) override { return true; }
  bool FindMorphRate(const char*, const char*, double*) override { return false; }
  void SetMorphRates(const char*, int, const char* const*, const double*) override {}
  void ResetMorphLibrary(const char*) override {}
};

void Exercise(const CvMAnimObj& object) {
  for (const CvMAnimTrack* track : object.GetTracks()) {
    int size = 0;
    track->Write(nullptr, &size, 0, nullptr);
    // Stored key frames may be any int: the one past the last stays in range.
    const int last = track->LastKeyFrame();
    const int frames[] = {-1, 0, last / 2, last, last < INT_MAX ? last + 1 : last};
    for (int frame : frames) {
      CvMAnimKey* key = track->NewKey();
      if (key == nullptr) return;
      track->Evaluate(frame, key);
      key->Write(nullptr, &size, 0, nullptr);
      delete key;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz_anim", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  QuietScene scene;

  for (int form = 0; form < 3; ++form) {
    CvQFile in(path, CvQFile::kModeRead);
    try {
      if (form == 0) {
        CvMAnimData anim;
        CvReadAnimation(in, anim, scene);
        for (const CvMAnimObj* object : anim.GetObjects()) Exercise(*object);
        int total = 0;
        CvWriteAnimation(nullptr, &total, 0, anim, scene, 1, nullptr);
      } else if (form == 1) {
        CvMAnimObj object;
        CvReadAnimObjTracks(in, object);
        Exercise(object);
      } else {
        CvMPose pose;
        pose.Read(in);
        int total = 0;
        pose.Write(nullptr, &total, 0, nullptr);
        CvMPose blend;
        blend.BlendIn(pose, 0.5, 0.0);
        blend.BlendIn(pose, 0.5, 0.5);
      }
    } catch (const CvFileError&) {
    }
    CvClearError();
  }
  return 0;
}
