// Matrices the core tests build often.
#pragma once

#include "core/CvMUtils.h"

inline CvMatrix Identity() {
  CvMatrix m;
  CvMatrixIdentity(&m);
  return m;
}

// The identity moved by (x, y, z), through the matrix code's own
// translation.
inline CvMatrix Translation(double x, double y, double z) {
  CvMatrix m = Identity();
  const CvVec3 t{x, y, z};
  CvMatrixTranslateBefore(&m, &t, &m);
  return m;
}
