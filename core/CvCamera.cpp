// The camera value's matrices, projection kinds, lens and the camera
// object's transform.
#include "core/CvCamera.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kWideSizeFactor = 1.4;
constexpr double kNarrowSizeFactor = 0.6;
// π/360 and 1/0.86 as the lens factor uses them.
constexpr double kLensHalfDegree = 0.008726646259971639;
constexpr double kLensNorm = 1.1627906976744187;

CvMatrix IdentityMatrix() {
  CvMatrix m;
  CvMatrixIdentity(&m);
  return m;
}

}  // namespace

CvMatrix CvCamera::ViewMatrix() const {
  CvMatrix m = IdentityMatrix();
  const bool mirrored = mMirrored != 0;
  const bool ortho = mProjectionKind == kCvProjOrthographic;
  if (mirrored) CvMatrixScaleBefore(&m, -1.0, 1.0, 1.0, &m);
  if (ortho) {
    // A distance of 7 scales by 1/7; below about 0.83 the cap of 1.2 takes over, which also bounds
    // the scale at distance zero.
    double s = std::min(1.0 / mDistance, 1.2);
    CvMatrixScaleBefore(&m, s, s, s, &m);
  }
  // With the default depth range the orthographic push is 7 + 500 = 507. It acts before the scale,
  // so the depth is scaled too.
  CvVec3 push{0.0, 0.0, ortho ? mDistance + 5.0 * mDepthRange : mDistance};
  CvMatrixTranslateBefore(&m, &push, &m);
  CvMatrixRotateZ(&m, mAngles[2], &m);
  CvMatrixRotateX(&m, mAngles[1], &m);
  // The x mirror acts last and reverses turns about y, so the angle and the target's x change sign
  // with it. With a zero z angle the result is the plain view of the world mirrored at x = 0.
  CvMatrixRotateY(&m, mirrored ? -mAngles[0] : mAngles[0], &m);
  CvVec3 t{mirrored ? mTarget.x : -mTarget.x, -mTarget.y, -mTarget.z};
  CvMatrixTranslateBefore(&m, &t, &m);
  return m;
}

CvMatrix CvCamera::InverseViewMatrix() const {
  const CvMatrix v = ViewMatrix();
  CvMatrix inverse;
  CvMatrixInverse(&v, &inverse);
  return inverse;
}

void CvCamera::EyeAndTarget(CvVec3* eye, CvVec3* target) const {
  const CvMatrix inv = InverseViewMatrix();
  CvVec3 origin{0, 0, 0};
  CvVec3 ahead{0, 0, mDistance};
  CvMatrixTransformPoint(&inv, &origin, eye);
  CvMatrixTransformPoint(&inv, &ahead, target);
}

// The default 81 degrees gives tan(40.5°) / 0.86, about 0.993.
double CvCamera::LensFactor() const { return std::tan(mLensAngle * kLensHalfDegree) * kLensNorm; }

double CvCamera::SizeFactor(int kind) const {
  switch (kind) {
    case kCvProjWide: return kWideSizeFactor;
    case kCvProjLens: return LensFactor();
    case kCvProjNarrow: return kNarrowSizeFactor;
    case kCvProjOrthographic: return 1.0;
    default: return 0.0;
  }
}

void CvCamera::ChangeProjectionKind(int kind) {
  if (kind == mProjectionKind) return;
  double p = SizeFactor(mProjectionKind);
  double x = SizeFactor(kind);
  // An unknown new kind borrows the old factor, so the distance stays while the kind is still
  // stored. From wide to narrow, 7 becomes 7 / 0.6 × 1.4, about 16.3.
  if (x == 0.0) x = p;
  // A current kind outside the table has no factor; the distance then stays.
  if (p != 0.0 && x != 0.0) mDistance = mDistance / x * p;
  mProjectionKind = kind;
}

void CvCamera::ChangeLensAngle(int degrees) {
  if (degrees == mLensAngle) return;
  degrees = std::clamp(degrees, 1, 255);
  double p = LensFactor();
  mLensAngle = degrees;
  double x = LensFactor();
  // The new angle is kept for the other kinds too, but their distance does not depend on it.
  if (mProjectionKind != kCvProjLens) return;
  mDistance = mDistance / x * p;
}

void CvCamera::PlaceTransform(CvMatrix* inOut) const {
  double a, b, c;
  CvVec3 scale, trans;
  CvMatrixDecompose(inOut, &a, &b, &c, &scale, &trans);
  // Built from the step that acts last, each builder acting before the
  // steps already in the matrix.
  CvMatrix m = IdentityMatrix();
  // These steps invert the unmirrored, non-orthographic view, so the object's origin lands on the
  // eye; the object's own scale acts first.
  CvMatrixTranslateBefore(&m, &mTarget, &m);
  CvMatrixRotateY(&m, -mAngles[0], &m);
  CvMatrixRotateX(&m, -mAngles[1], &m);
  CvMatrixRotateZ(&m, -mAngles[2], &m);
  CvVec3 back{0, 0, -mDistance};
  CvMatrixTranslateBefore(&m, &back, &m);
  CvMatrixScaleBefore(&m, scale.x, scale.y, scale.z, &m);
  *inOut = m;
}

void CvCamera::FromTransform(const CvMatrix& matrix) {
  double a, b, c;
  CvVec3 scale, t;
  CvMatrixDecompose(&matrix, &a, &b, &c, &scale, &t);
  // Unit scale keeps the object's scale from stretching the distance when the target is placed
  // ahead of the eye.
  CvVec3 unit{1, 1, 1};
  CvVec3 zero{0, 0, 0};
  CvMatrix r;
  CvMatrixCompose(a, b, c, &unit, &zero, nullptr, &r);
  CvVec3 o{0, 0, mDistance};
  CvMatrixTransformVector(&r, &o, &o);
  CvMatrix inv;
  CvMatrixInverse(&matrix, &inv);
  double ia, ib, ic;
  CvVec3 is, it;
  CvMatrixDecompose(&inv, &ia, &ib, &ic, &is, &it);
  // The inverse is world to camera, so its angles are the ones ViewMatrix applies.
  mAngles[0] = ia;
  mAngles[1] = ib;
  mAngles[2] = ic;
  mTarget = CvVec3{t.x + o.x, t.y + o.y, t.z + o.z};
}
