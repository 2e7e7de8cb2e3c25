// libFuzzer target of the QVK text model reader: any byte string is imported into a new
// scene. Every input must end in a mesh added or a file error, with the
// error state clear, never in a crash, a hang or the fatal path.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "formats/CvQFileQVK.h"
#include "scene/CvMDocObj.h"

namespace {

// Cancels every dialog without a word.
class QuietSink : public CvDialogSink {
 public:
  void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override {}
  void ShowDialog(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QuietSink sink;
  static const int fd = [] {
    CvSetDialogSink(&sink);
    return memfd_create("fuzz_qvk", 0);
  }();
  ftruncate(fd, 0);
  pwrite(fd, data, size, 0);
  lseek(fd, 0, SEEK_SET);
  {
    CvMDocObj doc;
    try {
      CvQFileQVK file(fd);
      file.Import(&doc);
    } catch (const CvFileError&) {
    }
    if (gGlobals.mErrorState != 0) std::abort();
  }
  CvClearError();
  return 0;
}
