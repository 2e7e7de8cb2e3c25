// libFuzzer target for the view's records: any byte string is read as a
// viewpoint file's camera record, as a view block and as a background
// picture reference. A view that read something is then asked for its
// camera, so what a reader accepts is also safe to use.
//
// Build with clang as described in fuzz_dib.cpp.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/CvGlobals.h"
#include "core/CvQFile.h"
#include "tests/support/CvRecordingImp.h"
#include "view/CvQView.h"

namespace {

// The input is a real file in a folder of its own: names stored in it are
// looked up in that folder (a descriptor path under /proc would make a
// stored "0" name the standard input).
std::filesystem::path gPath;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char dir[] = "/tmp/fuzzviewXXXXXX";
  if (!mkdtemp(dir)) std::abort();
  gPath = std::filesystem::path(dir) / "view.qzt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    std::ofstream out(gPath, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) std::abort();
  }
  const std::filesystem::path& path = gPath;

  for (int form = 0; form < 3; ++form) {
    CvRecordingImp* imp = new CvRecordingImp;  // the view owns it
    CvQView view(nullptr, CvRect{0, 0, 320, 240}, imp);
    CvQFile in(path, CvQFile::kModeRead);
    try {
      if (form == 0) {
        view.ReadCameraRecord(in, 1.0);
      } else if (form == 1) {
        view.ReadViewBlock(in);
      } else {
        view.ReadBackgroundPicturePath(in);
      }
      view.GetViewMatrix();
      view.GetInverseViewMatrix();
    } catch (const CvFileError&) {
    }
    CvClearError();
  }
  return 0;
}
