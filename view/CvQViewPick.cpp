// Screen mapping and picking rays of the view.
//
// The world-to-window and camera-to-window matrices are computed from the
// camera (look-at, projection and viewport mapping, the same products the
// renderer builds), not read back from OpenGL, so that rays, projections
// and picks work without a rendering context and give the same answers as
// the frame that was drawn.
#include <algorithm>
#include <cmath>

#include "core/CvGlobals.h"
#include "view/CvQView.h"

namespace {

// A point through a screen matrix: window x, window y and depth. A negative
// depth means the point is not visible. Orthographic matrices (flag set)
// skip the division and keep the depth positive and growing with z.
void ProjectThrough(const CvMatrix& m, const CvVec3& p, CvVec3* out) {
  const double* e = m.m;
  double x = p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12];
  double y = p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13];
  double z = p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14];
  double w = p.x * e[3] + p.y * e[7] + p.z * e[11] + e[15];
  if (m.mFlag) {
    double d = z + 2.0;
    if (d < 1.0) d = -1.0 / (d - 2.0);
    *out = CvVec3{x, y, d};
    return;
  }
  if (w <= 0.0) {
    *out = CvVec3{x, y, -1.0};
    return;
  }
  *out = CvVec3{x / w, y / w, w};
}

// Truncates a window coordinate into the 16-bit range of a packed point.
int Clamp16(double v) {
  if (!(v > -32768.0)) return -32768;
  if (v > 32767.0) return 32767;
  return static_cast<int>(v);
}

}  // namespace

void MatrixFromArray(CvMatrix* out, const double values[16]) {
  for (int i = 0; i < 16; ++i) out->m[i] = values[i];
  out->mFlag = 0;
}

void CvQView::GetViewportRect(CvRect* out) const {
  *out = CvRect{0, 0, mViewRect.Width(), mViewRect.Height()};
}

void CvQView::ComputeCameraToScreen(CvMatrix* out) {
  // Look-at from the origin towards +z with y up: camera x and z negated.
  CvMatrix lookAt;
  CvMatrixIdentity(&lookAt);
  lookAt.m[0] = -1.0;
  lookAt.m[10] = -1.0;
  CvMatrix projection;
  BuildProjectionMatrix(ComputeProjectionBounds(mViewRect, 0, 0, false), &projection);
  // Viewport mapping: y flipped so that window y grows downwards.
  const double w = mViewRect.Width();
  const double h = mViewRect.Height();
  CvMatrix vp;
  CvMatrixIdentity(&vp);
  vp.m[0] = w / 2.0;
  vp.m[5] = -h / 2.0;
  vp.m[12] = w / 2.0;
  vp.m[13] = h / 2.0;
  CvMatrix m;
  CvMatrixMultiply(&vp, &projection, &m);
  CvMatrixMultiply(&m, &lookAt, out);
  out->mFlag = mProjectionKind == kCvProjOrthographic ? 1 : 0;
}

int CvQView::ComputeScreenMatrix(CvMatrix* out) {
  CvMatrix cameraToScreen;
  ComputeCameraToScreen(&cameraToScreen);
  const CvMatrix& view = GetViewMatrix();
  CvMatrixMultiply(&cameraToScreen, &view, out);
  out->mFlag = mProjectionKind == kCvProjOrthographic ? 1 : 0;
  return mProjectionKind;
}

void CvQView::GetScreenMatrix(CvMatrix* out) {
  if (!mValid[2]) {
    ComputeScreenMatrix(&mWorldToScreen);
    mValid[2] = 1;
  }
  *out = mWorldToScreen;
}

void CvQView::GetProjectionMatrix(CvMatrix* out) const {
  if (mValid[3]) {
    *out = mCameraToScreen;
  } else {
    CvMatrixIdentity(out);
  }
}

void CvQView::ProjectPoint(const CvVec3& p, CvVec3* out) {
  CvMatrix m;
  GetScreenMatrix(&m);
  ProjectThrough(m, p, out);
}

void CvQView::ProjectPoint2D(const CvVec3& p, int32_t* packed) {
  CvVec3 s;
  ProjectPoint(p, &s);
  *packed = CvPackWindowPoint(Clamp16(s.x), Clamp16(s.y));
}

void CvQView::GetEyePosition(CvVec3* out) {
  const CvMatrix& inv = GetInverseViewMatrix();
  CvVec3 origin{0, 0, 0};
  CvMatrixTransformPoint(&inv, &origin, out);
}

void CvQView::GetEyeAndTarget(CvVec3* eye, CvVec3* target) {
  const CvMatrix& inv = GetInverseViewMatrix();
  CvVec3 origin{0, 0, 0};
  CvVec3 ahead{0, 0, mDistance};
  CvMatrixTransformPoint(&inv, &origin, eye);
  CvMatrixTransformPoint(&inv, &ahead, target);
}

bool CvQView::ScreenToRay(double x, double y, CvVec3* first, CvVec3* second) {
  // Rays are formed from the camera whether or not a frame has been drawn
  // since the last change, so a pick never depends on drawing first.
  if (!mValid[3]) {
    ComputeCameraToScreen(&mCameraToScreen);
    mValid[3] = 1;
  }
  const CvMatrix& c = mCameraToScreen;
  const CvMatrix& inv = GetInverseViewMatrix();
  if (c.mFlag) {
    if (c.m[0] == 0.0 || c.m[5] == 0.0) return false;
    double q = (x - c.m[12]) / c.m[0];
    double r = (y - c.m[13]) / c.m[5];
    CvVec3 a{q, r, 0.0};
    CvVec3 b{q, r, 1.0};
    CvMatrixTransformPoint(&inv, &a, first);
    CvMatrixTransformPoint(&inv, &b, second);
    return true;
  }
  if (c.m[11] == 0.0) return false;
  CvVec3 d{c.m[8] / c.m[11] - x, c.m[9] / c.m[11] - y, -c.m[0] / c.m[11]};
  CvVec3 origin{0, 0, 0};
  CvMatrixTransformPoint(&inv, &origin, first);
  CvMatrixTransformPoint(&inv, &d, second);
  return true;
}

bool CvQView::ScreenToRayXY(int32_t packed, CvVec3* first, CvVec3* second) {
  return ScreenToRay(CvPackedX(packed), CvPackedY(packed), first, second);
}

double CvQView::WorldPerPixel(int32_t packed, const CvVec3& world) {
  CvVec3 proj[2];
  for (int k = 0; k < 2; ++k) {
    CvVec3 f, s;
    if (!ScreenToRayXY(packed + k, &f, &s)) return 0.0;
    CvVec3 dir{s.x - f.x, s.y - f.y, s.z - f.z};
    CvVec3Normalize(&dir);
    CvVec3 rel{world.x - f.x, world.y - f.y, world.z - f.z};
    double t = CvVec3Dot(&rel, &dir);
    proj[k] = CvVec3{f.x + t * dir.x, f.y + t * dir.y, f.z + t * dir.z};
  }
  return CvPointDistance(&proj[0], &proj[1]);
}

int CvQView::HitAxisHandle(int32_t packed) const {
  if (!mHandlesDrawn) return -1;
  int x = CvPackedX(packed);
  int y = CvPackedY(packed);
  if (mRenderScale > 1) {
    x /= mRenderScale;
    y /= mRenderScale;
  }
  if (mTopBar) y += 30;
  for (int h = 0; h < 3; ++h) {
    double d = std::fabs(x - mHandlePos[h].x) + std::fabs(y - mHandlePos[h].y);
    if (d < 6.0) return h + 1;
  }
  return -1;
}

int CvQView::PreparePick(CvViewScene* scene, int32_t packed, CvVec3* windowPoint, CvVec3* first, CvVec3* second,
                         bool force) {
  if (windowPoint != nullptr) {
    // A ray that cannot be formed refuses the pick.
    if (!ScreenToRayXY(packed, first, second)) return -1;
    if (gGlobals.mErrorState != 0) return 0;
    *windowPoint = CvVec3{static_cast<double>(CvPackedX(packed)), static_cast<double>(CvPackedY(packed)), 0.0};
  }
  if (scene->GetProjectionView() == this && !force) return 0;
  CvMatrix m;
  GetScreenMatrix(&m);
  int answer = scene->ProjectToScreen(m, force);
  if (force) return answer;
  scene->SetProjectionView(this);
  return 0;
}

int CvQView::PickPointInRect(CvViewScene* scene, const CvVec3& a, const CvVec3& b, CvVec3* out, short pair[2]) {
  CvVec3 lo{std::min(a.x, b.x), std::min(a.y, b.y), 0.0};
  CvVec3 hi{std::max(a.x, b.x), std::max(a.y, b.y), 0.0};
  int32_t centre = CvPackWindowPoint(Clamp16((lo.x + hi.x) * 0.5), Clamp16((lo.y + hi.y) * 0.5));
  CvVec3 wp, f, s;
  pair[0] = 0;
  pair[1] = 0;
  if (PreparePick(scene, centre, &wp, &f, &s, false) < 0 || gGlobals.mErrorState != 0) return 0;
  double t = 0.0;
  scene->SetPickCurrent(mShowCurrentObject != 0);
  int hit = scene->HitTestRect(lo, hi, f, s, &t, 0);
  scene->SetPickCurrent(false);
  if (gGlobals.mErrorState != 0) return 0;
  if (hit != 0) *out = CvVec3{f.x + t * (s.x - f.x), f.y + t * (s.y - f.y), f.z + t * (s.z - f.z)};
  return hit;
}

int CvQView::PickSurfacePoint(CvViewScene* scene, int32_t packed, CvVec3* out) {
  CvVec3 wp, f, s;
  if (PreparePick(scene, packed, &wp, &f, &s, false) < 0 || gGlobals.mErrorState != 0) return 0;
  double t = 0.0;
  scene->SetPickCurrent(mShowCurrentObject != 0);
  int hit = scene->HitTestPoint(wp, f, s, &t, mDisplayMode == 0);
  scene->SetPickCurrent(false);
  if (gGlobals.mErrorState != 0) return 0;
  if (hit != 0) *out = CvVec3{f.x + t * (s.x - f.x), f.y + t * (s.y - f.y), f.z + t * (s.z - f.z)};
  return hit;
}
