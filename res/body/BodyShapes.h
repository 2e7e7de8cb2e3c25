// What the body templates and the wizard's pictures of them share: the two
// body shapes (half width of the trunk, radii of the arms and legs), the
// front picture's pixels (600 x 600, 300 pixels per unit, x = 0 at column
// 300, the feet at row 570) and the landmarks of each shape, which lie on
// the outline the picture of that shape draws.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "core/CvMUtils.h"

namespace res {

struct BodyShape {
  const char* name;
  double trunk;
  double arm;
  double leg;
};
inline constexpr BodyShape kBodyShapes[] = {{"human", 0.18, 0.05, 0.07}, {"slender", 0.15, 0.04, 0.055}};

// The arm's length: the sleeve ends a little before the hand tip, and the
// hand stands out of it.
inline constexpr double kBodySleeveEnd = 0.86;
inline constexpr double kBodyHandTip = 0.9;

inline int BodyPixelX(double x) { return static_cast<int>(std::lround(300 + 300 * x)); }
inline int BodyPixelY(double y) { return static_cast<int>(std::lround(570 - 300 * y)); }

// The landmarks of a shape, in the wizard's prompting order: the figure's
// right side towards +x, y up, 1.8 tall.
inline std::vector<std::pair<int, CvVec3>> BodyLandmarks(const BodyShape& s) {
  const double t = s.trunk, a = s.arm, l = s.leg;
  const double up = 1.45 + a, down = 1.45 - a;
  const double outer = 0.1 + l, inner = 0.1 - l;
  return {
      {1, {0, 1.8, 0}},
      {9, {0, 1.57, 0}},
      {2, {0.11, 1.68, 0}},
      {3, {-0.11, 1.68, 0}},
      {4, {0.04, 1.7, 0}},
      {5, {-0.04, 1.7, 0}},
      {6, {0, 1.66, 0}},
      {7, {0.03, 1.62, 0}},
      {8, {-0.03, 1.62, 0}},
      {20, {t + 0.04, up, 0}},
      {21, {t, 1.35, 0}},
      {22, {-t - 0.04, up, 0}},
      {23, {-t, 1.35, 0}},
      {16, {0.5, up, 0}},
      {17, {0.5, down, 0}},
      {18, {-0.5, up, 0}},
      {19, {-0.5, down, 0}},
      {12, {0.75, up, 0}},
      {13, {0.75, down, 0}},
      {14, {-0.75, up, 0}},
      {15, {-0.75, down, 0}},
      {10, {kBodyHandTip, 1.45, 0}},
      {11, {-kBodyHandTip, 1.45, 0}},
      {24, {t + 0.01, 0.95, 0}},
      {25, {-t - 0.01, 0.95, 0}},
      {26, {0, 0.8, 0}},
      {27, {outer, 0.5, 0}},
      {28, {inner, 0.5, 0}},
      {29, {-outer, 0.5, 0}},
      {30, {-inner, 0.5, 0}},
      {31, {outer, 0.1, 0}},
      {32, {inner, 0.1, 0}},
      {33, {-outer, 0.1, 0}},
      {34, {-inner, 0.1, 0}},
      {35, {0.1, 0.0, 0}},
      {36, {-0.1, 0.0, 0}},
      {50, {kBodySleeveEnd, up, 0}},
      {51, {kBodySleeveEnd, down, 0}},
      {52, {-kBodySleeveEnd, up, 0}},
      {53, {-kBodySleeveEnd, down, 0}},
      {60, {outer, 0.1, 0}},
      {61, {inner, 0.1, 0}},
      {62, {-inner, 0.1, 0}},
      {63, {-outer, 0.1, 0}},
      {74, {t, 0.9, 0}},
      {75, {-t, 0.9, 0}},
      {100, {0.1, 1.58, 0}},
      {101, {-0.1, 1.58, 0}},
  };
}

}  // namespace res
