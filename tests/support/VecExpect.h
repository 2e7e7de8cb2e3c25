// Points and directions in tests: expectations on them and the distance between two.
#pragma once

#include <string>
#include <vector>

#include "core/CvMUtils.h"

namespace testsupport {

// Each coordinate of `got` lies within `tol` of the one wanted; a failure
// carries `what`.
void ExpectVec(const CvVec3& got, const CvVec3& want, double tol = 1e-9, const std::string& what = {});
void ExpectVec(const CvVec3& got, double x, double y, double z, double tol = 1e-9);
// The same number of points, each within `tol` of the one wanted at its
// place; a failure names the place.
void ExpectPoints(const std::vector<CvVec3>& got, const std::vector<CvVec3>& want, double tol = 1e-9);

// The straight distance between two points.
double Distance(const CvVec3& a, const CvVec3& b);

}  // namespace testsupport
