// Matrices, boxes and places in tests: the identity, a box from its corners, where an object stands.
#pragma once

#include "core/CvMObject.h"
#include "core/CvMUtils.h"

namespace testsupport {

inline CvMatrix Identity() {
  CvMatrix m;
  CvMatrixIdentity(&m);
  return m;
}

// The box from (x0, y0, z0) to (x1, y1, z1), not empty.
inline CvBox MakeBox(double x0, double y0, double z0, double x1, double y1, double z1) {
  CvBox b;
  b.mMin = {x0, y0, z0};
  b.mMax = {x1, y1, z1};
  b.mEmpty = 0;
  return b;
}

// The translation of an object's transform: where its origin stands in its
// parent.
inline CvVec3 Translation(CvMObject* o) {
  CvMatrix t;
  o->GetTransform(t);
  return {t.m[12], t.m[13], t.m[14]};
}

}  // namespace testsupport
