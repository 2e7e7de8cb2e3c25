// Pixels of a drawn frame or picture, found by window coordinates (y down from the top row).
#pragma once

#include <cstdint>

#include "core/CvImage.h"

namespace testsupport {

struct Pixel {
  int r, g, b;
};

// The RGBA bytes of pixel (x, y) of a bottom-up image, y counted from the
// top row.
const uint8_t* PixelFromTop(const CvImage& image, int x, int y);
// Its colour.
Pixel At(const CvImage& image, int x, int y);

}  // namespace testsupport
