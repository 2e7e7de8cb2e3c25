// What the view's frame and overlay files share: the height of the top bar
// and window coordinates clamped for the rasteriser.
#pragma once

namespace cvviewdraw {

constexpr int kTopBarHeight = 30;

// Window coordinates from doubles, kept in a range the rasteriser and the
// 16-bit packed points can take.
inline int ClampCoord(double v) {
  if (!(v > -1.0e6)) return -1000000;
  if (v > 1.0e6) return 1000000;
  return static_cast<int>(v);
}

}  // namespace cvviewdraw
