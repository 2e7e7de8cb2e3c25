// Pictures made in code for tests: every pixel given by a function of its place.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/CvImage.h"

namespace testsupport {

// Which row a picture function's y counts from.
enum class RowOrder { kBottomFirst, kTopFirst };

// A w x h picture whose pixel at column x of row y holds pixel(x, y) as red,
// green, blue and alpha; y counts from the bottom row (the row the picture
// keeps first) or from the top one.
CvImage PictureOf(int w, int h, const std::function<std::array<uint8_t, 4>(int x, int y)>& pixel,
                  RowOrder rows = RowOrder::kBottomFirst);

}  // namespace testsupport
