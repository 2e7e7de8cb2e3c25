// libFuzzer target of the file thumbnails of the open dialog: any byte
// string is read as a package's thumbnail members (title, description and
// JPEG picture, extracted to temporary files) and as a PNG, GIF, BMP and
// JPEG picture letterboxed into a thumbnail. A picture that loads comes back
// at the thumbnail's size, and no temporary file is left behind.
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"

namespace {

class SilentSink : public CvDialogSink {
 public:
  void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override {}
  void ShowDialog(int) override {}
};

constexpr int kSize = 48;
std::filesystem::path gInput;  // the input's folder
std::filesystem::path gTemp;   // the temporary folder members go to

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static SilentSink sink;
  CvSetDialogSink(&sink);
  char input[] = "/tmp/fuzzthumbinXXXXXX";
  char temp[] = "/tmp/fuzzthumbtmpXXXXXX";
  if (!mkdtemp(input) || !mkdtemp(temp)) std::abort();
  gInput = input;
  gTemp = temp;
  setenv("TMPDIR", temp, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const char* ext : {"qzg", "qzt", "png", "gif", "bmp", "jpg"}) {
    const std::filesystem::path path = gInput / (std::string("input.") + ext);
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string title, description;
    CvDibSection picture;
    try {
      const int r = LoadFileThumbnail(path, ext, title, description, picture, kSize);
      const bool package = ext[0] == 'q';
      if (r == 0 && !package && (picture.IsNull() || picture.GetWidth() != kSize || picture.GetHeight() != kSize))
        std::abort();
    } catch (const CvFileError&) {
    }
    std::filesystem::remove(path);
    CvClearError();
    if (!std::filesystem::is_empty(gTemp)) std::abort();
  }
  return 0;
}
