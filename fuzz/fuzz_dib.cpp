// libFuzzer target for the BMP loader and the DIB conversions: any byte
// string is written to an in-memory file and read as a BMP; whatever loads
// is decoded, converted to RGBA and, for 24-bit DIBs, smoothed.
//
// Build with clang, instrumenting the core too:
//   cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
//     -DMORVEX_FUZZ=ON -DMORVEX_UI=OFF -DMORVEX_BENCH=OFF -DBUILD_TESTING=OFF \
//     -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined"
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvDib.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"

namespace {

class SilentSink : public CvDialogSink {
 public:
  void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override {}
  void ShowDialog(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SilentSink sink;
  static const int fd = [] {
    CvSetDialogSink(&sink);
    return memfd_create("fuzz_dib", 0);
  }();
  if (fd < 0) std::abort();
  if (ftruncate(fd, 0) != 0 || (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))) std::abort();
  const std::string path = "/proc/self/fd/" + std::to_string(fd);

  CvDib dib(path);
  if (!dib.IsEmpty()) {
    // Every picture the loader accepts is decoded whole: the loader bounds
    // pictures by their data, so none is too large to try.
    const int64_t w = dib.GetWidth();
    CvDC dc;
    CvBitmap bitmap;
    CvImage image;
    CvDibToImage(&dc, &dib, image, 7, 5, &bitmap);
    // A block smaller than the picture: the decoder must stay inside it.
    std::vector<uint8_t> partial(static_cast<size_t>(w) + (size % 97));
    dib.DecodeRle(partial.data(), partial.size());
    CvSmoothDib3x3(dib, static_cast<int>(size % 3) + 1);
  }
  CvClearError();
  return 0;
}
