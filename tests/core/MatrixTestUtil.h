// Matrices the core tests build often.
#pragma once

#include "core/CvMUtils.h"
#include "support/GeomValues.h"

using testsupport::Identity;

// The identity moved by (x, y, z), through the matrix code's own
// translation.
inline CvMatrix Translation(double x, double y, double z) {
  CvMatrix m = Identity();
  const CvVec3 t{x, y, z};
  CvMatrixTranslateBefore(&m, &t, &m);
  return m;
}
