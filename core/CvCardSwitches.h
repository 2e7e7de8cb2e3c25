// The display card switches that texture uploads and the views' depth range
// follow. The program owns one set (the preferences load and save it) and
// installs it on its views, which hand it to their renderers.
#pragma once

#include <cstdint>

struct CvCardSwitches {
  // 1: a plain texture is uploaded keeping its own colours.
  uint8_t mTexture = 1;
  // 1: parallel views scale their depth range by the camera distance, and
  // lens views far from their target widen it tenfold.
  uint8_t mParallel = 1;
};

// The built-in switches, for renderers no program installed a set on.
inline constexpr CvCardSwitches kCvDefaultCardSwitches{};
