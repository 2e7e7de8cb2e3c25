// libFuzzer target of the picture loaders that take a file by its extension
// (pictures dropped on a view, movie frames): the first byte picks PNG, GIF,
// JPEG or BMP, the rest is the file. What loads must have a size inside the
// loaders' bounds, and every pixel of it is read, so a short or misplaced
// pixel block shows. PNG input also goes through the movie frames' loader,
// which must agree on the size.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "formats/CvQPackage.h"
#include "formats/CvQPictureSave.h"

namespace {

class SilentSink : public CvDialogSink {
 public:
  void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override {}
  void ShowDialog(int) override {}
};

// Reads every byte of a loaded picture; aborts on a size no loader allows.
void Touch(const CvImage& image) {
  if (image.mPixels == nullptr || image.mWidth <= 0 || image.mHeight <= 0 || image.mWidth > 65535 ||
      image.mHeight > 65535) {
    std::abort();
  }
  const size_t bytes = static_cast<size_t>(image.mWidth) * static_cast<size_t>(image.mHeight) * 4;
  static volatile unsigned sink;
  unsigned sum = 0;
  for (size_t i = 0; i < bytes; ++i) sum += image.mPixels[i];
  sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentSink silent;
  static const std::filesystem::path folder = [] {
    CvSetDialogSink(&silent);
    char name[] = "/tmp/fuzz_picture.XXXXXX";
    if (mkdtemp(name) == nullptr) std::abort();
    return std::filesystem::path(name);
  }();
  if (size < 1) return 0;
  static const char* const kExtensions[] = {"png", "gif", "jpg", "bmp"};
  const char* ext = kExtensions[data[0] % 4];
  const std::filesystem::path path = folder / (std::string("picture.") + ext);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) std::abort();
  if (size > 1 && std::fwrite(data + 1, 1, size - 1, f) != size - 1) std::abort();
  std::fclose(f);

  CvImage image;
  const bool loaded = LoadPictureByExtension(path, image);
  CvClearError();
  if (loaded) Touch(image);
  if (data[0] % 4 == 0) {
    CvImage frame;
    bool alpha = false;
    if (CvLoadPngFile(path, frame, &alpha)) {
      Touch(frame);
      if (loaded && (frame.mWidth != image.mWidth || frame.mHeight != image.mHeight)) std::abort();
    }
  }
  return 0;
}
