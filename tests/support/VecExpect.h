// Expectations on points and directions.
#pragma once

#include "core/CvMUtils.h"

namespace testsupport {

// Each coordinate of `got` lies within `tol` of the one wanted.
void ExpectVec(const CvVec3& got, const CvVec3& want, double tol = 1e-9);
void ExpectVec(const CvVec3& got, double x, double y, double z, double tol = 1e-9);

}  // namespace testsupport
