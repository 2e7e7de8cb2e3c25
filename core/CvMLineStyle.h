// The style a mesh's new lines take: their colour and display width. The
// program keeps the current one (the line colour and width menus set it),
// each document points at it, and every mesh the document holds or makes
// carries the pointer on its line list, which is the new lines' owner.
#pragma once

#include <cstdint>

struct CvMLineStyle {
  uint8_t mColor[3] = {0, 0, 0};
  int mWidth = 1;  // 0 to 255; a line takes any other as a consistency failure
};

// The style of lines whose mesh was given none: black, width 1.
inline constexpr CvMLineStyle kCvDefaultLineStyle{};
