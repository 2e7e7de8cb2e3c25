// A packed window point (x in the high 16 bits, y in the low, both signed)
// as a vector with z 0, the form the tools measure strokes in.
#pragma once

#include <cstdint>

#include "view/CvQView.h"

inline CvVec3 CvPackedPointVec(int32_t point) {
  return CvVec3{static_cast<double>(CvPackedX(point)), static_cast<double>(CvPackedY(point)), 0.0};
}
