#include "support/VecExpect.h"

#include <gtest/gtest.h>

namespace testsupport {

void ExpectVec(const CvVec3& got, const CvVec3& want, double tol) {
  EXPECT_NEAR(got.x, want.x, tol);
  EXPECT_NEAR(got.y, want.y, tol);
  EXPECT_NEAR(got.z, want.z, tol);
}

void ExpectVec(const CvVec3& got, double x, double y, double z, double tol) {
  ExpectVec(got, CvVec3{x, y, z}, tol);
}

}  // namespace testsupport
