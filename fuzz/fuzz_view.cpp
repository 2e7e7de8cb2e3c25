// libFuzzer target for the view's records: any byte string is read as a
// viewpoint file's camera record, as a view block and as a background
// picture reference. A view that read something is then asked for its
// camera, so what a reader accepts is also safe to use.
//
// Build with clang as described in fuzz_dib.cpp.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/CvGlobals.h"
#include "core/CvQFile.h"
#include "tests/view/CvRecordingImp.h"
#include "view/CvQView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int fd = memfd_create("fuzz_view", 0);
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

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
    } catch (int) {
    }
    CvClearError();
  }
  return 0;
}
