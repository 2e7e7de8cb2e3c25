// The body shared by the libFuzzer targets of the exchange-format readers:
// any byte string is imported into a new scene. Every input must end in a
// mesh added or a file error, with the error state clear, never in a crash,
// a hang or the fatal path.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvQFile.h"
#include "scene/CvMDocObj.h"

namespace fuzzimport {

// Cancels every dialog without a word.
class QuietSink : public CvDialogSink {
 public:
  void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override {}
  void ShowDialog(int) override {}
};

// Imports `data` with the reader `File`, read from an in-memory file named
// `name` that every run reuses.
template <class File>
int ImportOne(const char* name, const uint8_t* data, size_t size) {
  static QuietSink sink;
  static const int fd = [name] {
    CvSetDialogSink(&sink);
    return memfd_create(name, 0);
  }();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) return 0;
  lseek(fd, 0, SEEK_SET);
  {
    CvMDocObj doc;
    try {
      File file(fd);
      file.Import(&doc);
    } catch (const CvFileError&) {
    }
    if (CvFailed()) std::abort();
  }
  CvClearError();
  return 0;
}

}  // namespace fuzzimport
