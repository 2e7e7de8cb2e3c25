/*
 * Compares points coordinate by coordinate through gtest's expectations, so one failing coordinate
 * does not hide the others.
 */
#include "support/VecExpect.h"

#include <gtest/gtest.h>

#include <cmath>

namespace testsupport {

void ExpectVec(const CvVec3& got, const CvVec3& want, double tol, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tol) << what;
  EXPECT_NEAR(got.y, want.y, tol) << what;
  EXPECT_NEAR(got.z, want.z, tol) << what;
}

void ExpectVec(const CvVec3& got, double x, double y, double z, double tol) {
  ExpectVec(got, CvVec3{x, y, z}, tol);
}

void ExpectPoints(const std::vector<CvVec3>& got, const std::vector<CvVec3>& want, double tol) {
  // A size mismatch leaves this function at once, which keeps the loop inside `want`; the calling
  // test itself runs on.
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    // The index goes into the message to show which point is off.
    EXPECT_NEAR(got[i].x, want[i].x, tol) << i;
    EXPECT_NEAR(got[i].y, want[i].y, tol) << i;
    EXPECT_NEAR(got[i].z, want[i].z, tol) << i;
  }
}

double Distance(const CvVec3& a, const CvVec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

}  // namespace testsupport
