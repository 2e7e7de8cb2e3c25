// Pictures made in code for tests.
#include "support/Pictures.h"

#include <cstring>

namespace testsupport {

CvImage PictureOf(int w, int h, const std::function<std::array<uint8_t, 4>(int x, int y)>& pixel, RowOrder rows) {
  CvImage image;
  image.mWidth = w;
  image.mHeight = h;
  image.mPixels = CvImageAllocPixels(w, h);
  // When the allocation fails the picture goes back with its size set but null pixels, and `pixel`
  // is never called.
  if (image.mPixels == nullptr) return image;
  for (int y = 0; y < h; ++y) {
    // The picture keeps its bottom row first: with h = 4, top-first y = 0 lands in stored row 3.
    const int stored = rows == RowOrder::kTopFirst ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) {
      const std::array<uint8_t, 4> c = pixel(x, y);
      std::memcpy(image.mPixels + (static_cast<size_t>(stored) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4,
                  c.data(), 4);
    }
  }
  return image;
}

}  // namespace testsupport
