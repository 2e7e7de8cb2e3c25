// Small steps the body-fitting files share: points and directions carried
// through a matrix, an inverse as a value, and the refusal of a template
// that does not fit.
#pragma once

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMUtils.h"

namespace cvfeature {

inline CvVec3 Point(const CvMatrix& m, const CvVec3& p) {
  CvVec3 out;
  CvMatrixTransformPoint(&m, &p, &out);
  return out;
}

inline CvVec3 Vector(const CvMatrix& m, const CvVec3& v) {
  CvVec3 out;
  CvMatrixTransformVector(&m, &v, &out);
  return out;
}

inline CvMatrix Inverse(const CvMatrix& m) {
  CvMatrix out;
  CvMatrixInverse(&m, &out);
  return out;
}

// The template does not fit: error 26, with the refusing line.
inline void Refuse(int line) {
  CvSetAssertText("CvMBoneObjFeat", line);
  CvSetError(kCvErrTemplateMismatch);
}

}  // namespace cvfeature
