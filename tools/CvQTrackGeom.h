// Small geometry steps the drag tools share: world directions and points
// taken into a mesh's own space, and a point turned about an axis.
#pragma once

#include "core/CvMUtils.h"

namespace cvtrack {

// A world direction in the space `toMesh` leads to, made unit length.
inline CvVec3 MeshDirection(const CvMatrix& toMesh, const CvVec3& world) {
  CvVec3 local;
  CvMatrixTransformVector(&toMesh, &world, &local);
  CvVec3Normalize(&local);
  return local;
}

// A world point in the space `toMesh` leads to.
inline CvVec3 MeshPoint(const CvMatrix& toMesh, const CvVec3& world) {
  CvVec3 local;
  CvMatrixTransformPoint(&toMesh, &world, &local);
  return local;
}

// p rotated about the unit axis by angle (the rotation sense of
// CvMatrixRotateAxis).
inline CvVec3 Turned(const CvVec3& p, const CvVec3& axis, double angle) {
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  CvMatrix r;
  CvMatrixRotateAxis(&identity, angle, &axis, &r);
  CvVec3 out;
  CvMatrixTransformVector(&r, &p, &out);
  return out;
}

}  // namespace cvtrack
