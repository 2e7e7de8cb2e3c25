// Value-returning vector helpers used inside the mesh element code. The
// normalisation follows CvVec3Normalize: a vector whose squared length is at
// most 1e-16 becomes (0, 0, 1).
#pragma once

#include <cmath>

#include "core/CvMUtils.h"

namespace cvm {

inline CvVec3 Vec(double x, double y, double z) { return CvVec3{x, y, z}; }
inline CvVec3 Add(const CvVec3& a, const CvVec3& b) { return CvVec3{a.x + b.x, a.y + b.y, a.z + b.z}; }
inline CvVec3 Sub(const CvVec3& a, const CvVec3& b) { return CvVec3{a.x - b.x, a.y - b.y, a.z - b.z}; }
inline CvVec3 Scale(const CvVec3& a, double s) { return CvVec3{a.x * s, a.y * s, a.z * s}; }
inline double Dot(const CvVec3& a, const CvVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline double Len2(const CvVec3& a) { return Dot(a, a); }
inline double Length(const CvVec3& a) { return std::sqrt(Len2(a)); }
inline CvVec3 Mid(const CvVec3& a, const CvVec3& b) { return Scale(Add(a, b), 0.5); }
inline CvVec3 Cross(const CvVec3& a, const CvVec3& b) {
  return CvVec3{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline CvVec3 Unit(const CvVec3& a) {
  const double l2 = Len2(a);
  if (l2 > 1e-16) return Scale(a, 1.0 / std::sqrt(l2));
  return CvVec3{0.0, 0.0, 1.0};
}

}  // namespace cvm
