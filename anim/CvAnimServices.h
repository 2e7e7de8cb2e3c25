// What the geometry core needs of the animation code: the bone record of a
// pose. The pose blends two such records with CvInterpolateRotation
// (core/CvMUtils.h), which reads both, writes the angles into a third and
// moves the first one's head and tail; animation keys of objects fold their
// rotations with CvAccumulateRotation (core/CvMGeom.h).
#pragma once

#include "core/CvMUtils.h"

// One element of a pose's bone list (kept in a CvArray, so a plain record).
struct CvMPoseBone {
  CvVec3 mHead;
  CvVec3 mTail;
  double mAngles[3];  // a, b, c in the order CvMatrixCompose takes them
};
static_assert(sizeof(CvMPoseBone) == 72, "pose bone records are 72 bytes");
