/*
 * Finds pixels by flipping the row.
 */
#include "support/FramePixels.h"

#include <cstddef>

namespace testsupport {

const uint8_t* PixelFromTop(const CvImage& image, int x, int y) {
  // Height 3, width 4: (1, 0) lies at byte (2 * 4 + 1) * 4 = 36.
  return image.mPixels + (static_cast<size_t>(image.mHeight - 1 - y) * image.mWidth + x) * 4;
}

Pixel At(const CvImage& image, int x, int y) {
  const uint8_t* p = PixelFromTop(image, x, y);
  return {p[0], p[1], p[2]};
}

}  // namespace testsupport
