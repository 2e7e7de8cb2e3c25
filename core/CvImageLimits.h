// The largest pictures the image code makes: an image or a DIB section of
// more pixels, or a section with a longer side, is refused before any
// memory is asked for.
#pragma once

#include <cstdint>

inline constexpr int64_t kMaxImagePixels = int64_t{1} << 28;
inline constexpr int kMaxSectionSide = 65535;
