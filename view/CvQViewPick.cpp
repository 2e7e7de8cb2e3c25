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
#include "core/CvMGeom.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvOSUtils.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

namespace {

// A point through a screen matrix: window x, window y and depth. A negative
// depth means the point is not visible. Orthographic matrices (flag set)
// skip the division and keep the depth positive and growing with z.
void ProjectThrough(const CvMatrix& m, const CvVec3& p, CvVec3* out) {
  // The elements are stored column by column, with the translation in e[12] to e[14], so each
  // output coordinate reads every fourth element.
  const double* e = m.m;
  double x = p.x * e[0] + p.y * e[4] + p.z * e[8] + e[12];
  double y = p.x * e[1] + p.y * e[5] + p.z * e[9] + e[13];
  double z = p.x * e[2] + p.y * e[6] + p.z * e[10] + e[14];
  double w = p.x * e[3] + p.y * e[7] + p.z * e[11] + e[15];
  if (m.mFlag) {
    // The depth is z + 2 down to z = -1, and -1 / z below that. Both give 1 at z = -1, so the
    // order by z is kept and the result stays above zero: z = 0 gives 2, z = -4 gives 0.25.
    double d = z + 2.0;
    if (d < 1.0) d = -1.0 / (d - 2.0);
    *out = CvVec3{x, y, d};
    return;
  }
  // Points at or behind the eye plane cannot be divided meaningfully, so x and y are left
  // undivided and the depth of -1 marks them.
  if (w <= 0.0) {
    *out = CvVec3{x, y, -1.0};
    return;
  }
  *out = CvVec3{x / w, y / w, w};
}

// Truncates a window coordinate into the 16-bit range of a packed point.
int Clamp16(double v) {
  // Written as a negated comparison so that NaN also ends here; casting NaN or an out-of-range
  // double to int is undefined. In range, the cast drops the fraction towards zero: -3.7 gives -3.
  if (!(v > -32768.0)) return -32768;
  if (v > 32767.0) return 32767;
  return static_cast<int>(v);
}

// The parameter t counts in lengths of the segment f to s, not in world units: 0 gives f, 1 gives
// s, and 2 lies as far again beyond s.
CvVec3 AlongRay(const CvVec3& f, const CvVec3& s, double t) {
  return CvVec3{f.x + t * (s.x - f.x), f.y + t * (s.y - f.y), f.z + t * (s.z - f.z)};
}

// Holds the view's show-current flag in the scene for one hit test.
class PickCurrentScope {
 public:
  PickCurrentScope(CvViewScene* scene, bool on) : mScene(scene) { mScene->SetPickCurrent(on); }
  // The flag goes back to false, not to its earlier value, so an inner scope on the same scene
  // would also end the effect of an outer one.
  ~PickCurrentScope() { mScene->SetPickCurrent(false); }
  // A copy would clear the flag when it died, while the first scope was still in use.
  PickCurrentScope(const PickCurrentScope&) = delete;
  PickCurrentScope& operator=(const PickCurrentScope&) = delete;

 private:
  CvViewScene* mScene;
};

}  // namespace

void MatrixFromArray(CvMatrix* out, const double values[16]) {
  for (int i = 0; i < 16; ++i) out->m[i] = values[i];
  // With the flag at zero, ProjectThrough treats the matrix as perspective and divides by w.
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
  // Maps x from -1..1 to 0..w and y from 1..-1 to 0..h. With h = 600, y = 1 gives -300 + 300 = 0
  // and y = -1 gives 600.
  vp.m[0] = w / 2.0;
  vp.m[5] = -h / 2.0;
  vp.m[12] = w / 2.0;
  vp.m[13] = h / 2.0;
  CvMatrix m;
  // The factor applied last stands first: a camera point passes through the look-at, then the
  // projection, then the viewport mapping.
  CvMatrixMultiply(&vp, &projection, &m);
  CvMatrixMultiply(&m, &lookAt, out);
  // ProjectThrough and ScreenToRay choose between their orthographic and perspective formulas by
  // this flag, so it must match the projection that was multiplied in.
  out->mFlag = mCamera.mProjectionKind == kCvProjOrthographic ? 1 : 0;
}

// Builds the product afresh and touches neither cached matrix nor the mValid entries;
// GetScreenMatrix is the caching way in. The return value is the projection kind.
int CvQView::ComputeScreenMatrix(CvMatrix* out) {
  CvMatrix cameraToScreen;
  ComputeCameraToScreen(&cameraToScreen);
  const CvMatrix& view = GetViewMatrix();
  CvMatrixMultiply(&cameraToScreen, &view, out);
  out->mFlag = mCamera.mProjectionKind == kCvProjOrthographic ? 1 : 0;
  return mCamera.mProjectionKind;
}

void CvQView::GetScreenMatrix(CvMatrix* out) {
  // The cached product is reused while mValid[2] is set, so a change to the camera, the projection
  // or the view rectangle has to clear that entry, or points project as they did before the
  // change.
  if (!mValid[2]) {
    ComputeScreenMatrix(&mWorldToScreen);
    mValid[2] = 1;
  }
  *out = mWorldToScreen;
}

// Being const, this does not fill the cache. Until mValid[3] is set, as ScreenToRay does, the
// caller receives the identity.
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

// Drops the depth and clamps to 16 bits, so x = 40000 packs as 32767. A caller that must know
// whether the point is visible needs the z of ProjectPoint.
void CvQView::ProjectPoint2D(const CvVec3& p, int32_t* packed) {
  CvVec3 s;
  ProjectPoint(p, &s);
  *packed = CvPackWindowPoint(Clamp16(s.x), Clamp16(s.y));
}

void CvQView::GetEyePosition(CvVec3* out) {
  // The eye is the origin of camera space, so the inverse view matrix carries it to its world
  // position.
  const CvMatrix& inv = GetInverseViewMatrix();
  CvVec3 origin{0, 0, 0};
  CvMatrixTransformPoint(&inv, &origin, out);
}

void CvQView::GetEyeAndTarget(CvVec3* eye, CvVec3* target) {
  // Through the cached inverse, as the picks and frames use it.
  const CvMatrix& inv = GetInverseViewMatrix();
  CvVec3 origin{0, 0, 0};
  // The camera looks along +z in its own space, which puts the target mDistance ahead of the
  // origin.
  CvVec3 ahead{0, 0, mCamera.mDistance};
  CvMatrixTransformPoint(&inv, &origin, eye);
  CvMatrixTransformPoint(&inv, &ahead, target);
}

// Gives two world points on the line of sight through a window position. Their distance apart is
// not normalised, so a hit parameter t has meaning only together with this same pair. On false,
// neither point is written.
bool CvQView::ScreenToRay(double x, double y, CvVec3* first, CvVec3* second) {
  // Rays are formed from the camera whether or not a frame has been drawn
  // since the last change, so a pick never depends on drawing first.
  if (!mValid[3]) {
    // This cache is separate from the world-to-screen one: mValid[3] depends on projection and
    // viewport, while the view matrix enters below through its inverse.
    ComputeCameraToScreen(&mCameraToScreen);
    mValid[3] = 1;
  }
  const CvMatrix& c = mCameraToScreen;
  const CvMatrix& inv = GetInverseViewMatrix();
  if (c.mFlag) {
    // The scales are divisors in the next lines, so a zero one has no inverse mapping.
    if (c.m[0] == 0.0 || c.m[5] == 0.0) return false;
    // Undoes scale and offset to get camera x and y. With m[0] = -100 and m[12] = 400, window x =
    // 500 gives q = -1. The two points differ only in camera z, which keeps orthographic rays
    // parallel.
    double q = (x - c.m[12]) / c.m[0];
    double r = (y - c.m[13]) / c.m[5];
    CvVec3 a{q, r, 0.0};
    CvVec3 b{q, r, 1.0};
    CvMatrixTransformPoint(&inv, &a, first);
    CvMatrixTransformPoint(&inv, &b, second);
    return true;
  }
  if (c.m[11] == 0.0) return false;
  // Inverts the projection at the camera depth where one unit covers one pixel. With m[0] = -400,
  // m[8] = 400 and m[11] = 1, x = 600 gives (-200, .., 400), and projecting that yields (80000 +
  // 160000) / 400 = 600. One depth serves both axes, which requires m[0] and m[5] to be equal,
  // that is, square pixels.
  CvVec3 d{c.m[8] / c.m[11] - x, c.m[9] / c.m[11] - y, -c.m[0] / c.m[11]};
  CvVec3 origin{0, 0, 0};
  // In perspective the first point is the eye itself, shared by the rays of all pixels.
  CvMatrixTransformPoint(&inv, &origin, first);
  CvMatrixTransformPoint(&inv, &d, second);
  return true;
}

bool CvQView::ScreenToRayXY(int32_t packed, CvVec3* first, CvVec3* second) {
  return ScreenToRay(CvPackedX(packed), CvPackedY(packed), first, second);
}

// Drops the world point perpendicularly onto the rays of two neighbouring pixels and measures the
// gap between the two feet, which is the world size of a pixel at that point's distance. Returns 0
// when a ray cannot be formed, so check before dividing by it.
double CvQView::WorldPerPixel(int32_t packed, const CvVec3& world) {
  CvVec3 proj[2];
  for (int k = 0; k < 2; ++k) {
    CvVec3 f, s;
    // Adding 1 to the packed value steps to the neighbouring pixel, which relies on one coordinate
    // sitting in the low bits.
    if (!ScreenToRayXY(packed + k, &f, &s)) return 0.0;
    CvVec3 dir{s.x - f.x, s.y - f.y, s.z - f.z};
    CvVec3Normalize(&dir);
    CvVec3 rel{world.x - f.x, world.y - f.y, world.z - f.z};
    // The direction has unit length here, so t is a world distance from f, unlike the t of the hit
    // tests.
    double t = CvVec3Dot(&rel, &dir);
    proj[k] = CvVec3{f.x + t * dir.x, f.y + t * dir.y, f.z + t * dir.z};
  }
  return CvPointDistance(&proj[0], &proj[1]);
}

// Returns 1 to 3 for the handle under the point, or -1 for none. The lowest index wins where
// handles overlap.
int CvQView::HitAxisHandle(int32_t packed) const {
  if (!mHandlesDrawn) return -1;
  int x = CvPackedX(packed);
  int y = CvPackedY(packed);
  // Scaling down comes before the top bar offset, because the 30 is in unscaled units like the
  // handle positions.
  if (mRenderScale > 1) {
    x /= mRenderScale;
    y /= mRenderScale;
  }
  if (mTopBar) y += 30;
  for (int h = 0; h < 3; ++h) {
    // The sum of the x and y offsets makes the hit area a diamond: offsets of 3 and 2 hit with 5,
    // while 3 and 3 miss with 6.
    double d = std::fabs(x - mHandlePos[h].x) + std::fabs(y - mHandlePos[h].y);
    if (d < 6.0) return h + 1;
  }
  return -1;
}

// Forms the ray and brings the scene's screen projection up to date for this view. Returns -1 when
// no ray can be formed. A failure raised while forming it returns 0, which is why callers test
// CvFailed() as well as the sign. A null windowPoint skips the ray and leaves first and second
// alone.
int CvQView::PreparePick(CvViewScene* scene, int32_t packed, CvVec3* windowPoint, CvVec3* first, CvVec3* second,
                         bool force) {
  if (windowPoint != nullptr) {
    // A ray that cannot be formed refuses the pick.
    if (!ScreenToRayXY(packed, first, second)) return -1;
    if (CvFailed()) return 0;
    *windowPoint = CvPackedPointVec(packed);
  }
  // The scene remembers which view it was last projected for, and an unforced pick from that view
  // reuses the result.
  if (scene->GetProjectionView() == this && !force) return 0;
  CvMatrix m;
  GetScreenMatrix(&m);
  int answer = scene->ProjectToScreen(m, force);
  // A forced pass hands back the scene's own answer and does not record this view in the scene.
  if (force) return answer;
  scene->SetProjectionView(this);
  return 0;
}

int CvQView::PickPointInRect(CvViewScene* scene, const CvVec3& a, const CvVec3& b, CvVec3* out, short pair[2]) {
  // The corners may come in any order, so they are sorted into a lower and an upper one before the
  // test.
  CvVec3 lo{std::min(a.x, b.x), std::min(a.y, b.y), 0.0};
  CvVec3 hi{std::max(a.x, b.x), std::max(a.y, b.y), 0.0};
  // A rectangle has no single ray, so the one through its centre stands for it, and the hit
  // position is measured along that ray.
  int32_t centre = CvPackWindowPoint(Clamp16((lo.x + hi.x) * 0.5), Clamp16((lo.y + hi.y) * 0.5));
  CvVec3 wp, f, s;
  pair[0] = 0;
  pair[1] = 0;
  if (PreparePick(scene, centre, &wp, &f, &s, false) < 0 || CvFailed()) return 0;
  double t = 0.0;
  scene->SetPickCurrent(mShowCurrentObject != 0);
  int hit = scene->HitTestRect(lo, hi, f, s, &t, 0);
  // Cleared before the failure check, so that an early return does not leave the flag set in the
  // scene.
  scene->SetPickCurrent(false);
  if (CvFailed()) return 0;
  // The output point is written on a hit alone; after a miss it keeps the caller's value.
  if (hit != 0) *out = CvVec3{f.x + t * (s.x - f.x), f.y + t * (s.y - f.y), f.z + t * (s.z - f.z)};
  return hit;
}

int CvQView::PickSurfacePoint(CvViewScene* scene, int32_t packed, CvVec3* out) {
  CvVec3 wp, f, s;
  if (PreparePick(scene, packed, &wp, &f, &s, false) < 0 || CvFailed()) return 0;
  double t = 0.0;
  scene->SetPickCurrent(mShowCurrentObject != 0);
  int hit = scene->HitTestPoint(wp, f, s, &t, mDisplayMode == 0);
  scene->SetPickCurrent(false);
  if (CvFailed()) return 0;
  if (hit != 0) *out = CvVec3{f.x + t * (s.x - f.x), f.y + t * (s.y - f.y), f.z + t * (s.z - f.z)};
  return hit;
}

// ---------------------------------------------------------------------------
// The pick family

void CvQView::SetPickMagnification(CvViewScene* scene) const {
  // A render scale of zero counts as no magnification.
  if (scene != nullptr) scene->SetPickMagnification(mRenderScale != 0 ? mRenderScale : 1);
}

// Intersects the mouse ray with a plane perpendicular to the reference axis. In an axis view the
// plane passes through the origin; otherwise it is moved out by half the grid size along that
// axis, so half.x = 5 gives the plane x = 5.
int CvQView::MouseRayOnAxisPlane(int32_t packed, CvViewScene* scene, CvVec3* out) {
  CvVec3 f, s;
  if (!ScreenToRayXY(packed, &f, &s) || CvFailed()) return 0;
  CvVec3 n{0, 0, 0};
  CvVec3 q{0, 0, 0};
  CvVec3 half{0, 0, 0};
  scene->GetGridHalfSize(half);
  const bool axisView = GetAxisView() != -1;
  switch (GetReferenceAxis()) {
    case 1:
      n.x = 1;
      q.x = axisView ? 0.0 : half.x;
      break;
    case 2:
      n.y = 1;
      q.y = axisView ? 0.0 : half.y;
      break;
    default:
      n.z = 1;
      q.z = axisView ? 0.0 : half.z;
      break;
  }
  return CvIntersectLinePlane(&f, &s, &n, &q, out);
}

CvMObject* CvQView::PickObject(CvViewScene* scene, int32_t packed, CvVec3* out, void* handle) {
  SetPickMagnification(scene);
  CvVec3 wp, f, s;
  if (PreparePick(scene, packed, &wp, &f, &s, true) < 0 || CvFailed()) return nullptr;
  // The scope clears the flag on each of the returns below.
  PickCurrentScope current(scene, mShowCurrentObject != 0);
  double t1 = 0.0;
  CvMObject* object = scene->HitTestBoundsHandles(wp, f, s, &t1, handle);
  if (object == nullptr || CvFailed()) return nullptr;
  double t2 = 0.0;
  int hit = scene->HitTestPoint(wp, f, s, &t2, mDisplayMode == 0);
  if (CvFailed()) return nullptr;
  // Both parameters belong to the same ray, so the smaller one is nearer to its first point.
  if (hit != 0 && t2 < t1) {
    // A handle hidden behind a surface by more than a tenth of the object's
    // size is not picked.
    CvBox box;
    // Marked empty beforehand so that an object without bounds gives size 0, and any surface in
    // front then hides its handle.
    box.mEmpty = 1;
    scene->GetObjectWorldBounds(object, box);
    const double g = box.mEmpty ? 0.0 : CvPointDistance(&box.mMin, &box.mMax);
    const double rayLength = CvPointDistance(&f, &s);
    // The parameters are turned into world length first. With a ray length of 10, t1 = 0.5 and t2
    // = 0.3, the surface is 2 in front: a box diagonal of 15 allows 1.5 and refuses the pick,
    // while 30 allows 3 and keeps it.
    if (rayLength * (t1 - t2) > 0.1 * g) return nullptr;
  }
  *out = AlongRay(f, s, t1);
  return object;
}

// A null vertex, line or face pointer means that kind is not wanted. On success, out holds the hit
// after ElementWorldPosition has snapped it to the picked element.
CvMObject* CvQView::PickWithFilter(CvViewScene* scene, int32_t packed, CvVec3* out, CvMVertex** vertex,
                                   CvMLine** line, CvMFace** face) {
  SetPickMagnification(scene);
  CvVec3 wp, f, s;
  if (PreparePick(scene, packed, &wp, &f, &s, false) < 0 || CvFailed()) return nullptr;
  // The global pick switches apply when all three kinds are requested. A caller asking for fewer
  // gets them whatever the switches say.
  if (vertex != nullptr && line != nullptr && face != nullptr) {
    if (!CvIsVertexPickOn()) {
      *vertex = nullptr;
      // Nulling the local pointer withdraws the kind from the hit test, after the caller's
      // variable has been given a defined value.
      vertex = nullptr;
    }
    if (!CvIsLinePickOn()) {
      *line = nullptr;
      line = nullptr;
    }
    if (!CvIsFacePickOn()) {
      *face = nullptr;
      face = nullptr;
    }
  }
  // Wireframe shows no faces to pick.
  if (mDisplayMode == 0 && face != nullptr) {
    *face = nullptr;
    face = nullptr;
  }
  double t = 0.0;
  CvMObject* object;
  {
    PickCurrentScope current(scene, mShowCurrentObject != 0);
    object = scene->PickInObject(wp, f, s, &t, vertex, line, face);
  }
  if (CvFailed()) return nullptr;
  if (object == nullptr) return nullptr;
  *out = AlongRay(f, s, t);
  CvVec3 local;
  ElementWorldPosition(scene, object, vertex != nullptr ? *vertex : nullptr, line != nullptr ? *line : nullptr,
                       face != nullptr ? *face : nullptr, out, &local);
  return object;
}

// Takes the world hit in point, moves it into object space, snaps it and writes it back as a world
// position. A vertex takes precedence over a line; with neither, the hit stays where it was.
void CvQView::ElementWorldPosition(CvViewScene* scene, CvMObject* object, CvMVertex* vertex, CvMLine* line,
                                   CvMFace* /*face*/, CvVec3* point, CvVec3* local) {
  CvMatrix world, inverse;
  scene->GetWorldTransform(object, world, inverse);
  CvVec3 p;
  CvMatrixTransformPoint(&inverse, point, &p);
  if (vertex != nullptr) {
    p = vertex->mPos;
  } else if (line != nullptr) {
    CvVec3 closest = p;
    // Called for the closest point it writes, not for the distance.
    line->DistanceToPoint(p, &closest);
    p = closest;
  }
  *local = p;
  CvMatrixTransformPoint(&world, &p, point);
}

CvMObject* CvQView::PickNearest(CvViewScene* scene, int32_t packed, CvVec3* out, CvVec3* local, CvMVertex** vertex,
                                CvMLine** line, CvMFace** face, uint8_t* selected) {
  SetPickMagnification(scene);
  *vertex = nullptr;
  *line = nullptr;
  *face = nullptr;
  CvMObject* object = PickWithFilter(scene, packed, out, vertex, line, face);
  if (object == nullptr) {
    *selected = 0;
    // After a miss the element pointers are null and selected is 0, but local has not been
    // written.
    return nullptr;
  }
  // The refined world point again gives the local one.
  CvMatrix world, inverse;
  scene->GetWorldTransform(object, world, inverse);
  CvMatrixTransformPoint(&inverse, out, local);
  *selected = scene->IsPickedElementSelected(object, *vertex, *line, *face) ? 1 : 0;
  return object;
}

// Here mode works both ways: its incoming value selects the rule below, and its outgoing value is
// that rule's answer, with 0 for nothing suitable. The object returned is the one from the first
// pick, even when the answer is 0.
CvMObject* CvQView::PickElement(CvViewScene* scene, int32_t packed, int* mode, uint8_t* selected, CvVec3* out,
                                int* elementFlag) {
  CvMVertex* vertex = nullptr;
  CvMLine* line = nullptr;
  CvMFace* face = nullptr;
  CvVec3 local;
  CvMObject* object = PickNearest(scene, packed, out, &local, &vertex, &line, &face, selected);
  if (CvFailed()) return nullptr;
  int m = *mode;
  int flag = 0;
  switch (m) {
    case 0:
      if (vertex != nullptr) {
        m = 1;
      } else if (line != nullptr) {
        m = 2;
      } else if (face != nullptr) {
        m = 3;
      }
      // m becomes 1 in this case through a non-null vertex alone, so testing it first guards the
      // dereference.
      flag = (m == 1 && (vertex->mFlags & 0x100u) != 0) ? 1 : 0;
      break;
    case 2:
    case 3: {
      if (object == nullptr) {
        m = 0;
        break;
      }
      const bool bone = scene->IsBoneObject(object);
      const bool bound = bone && scene->IsBoneBound(object);
      // An unbound bone answers to mode 2 and a bound one to mode 3, in both cases by the middle
      // of the picked line.
      if (bone && line != nullptr && ((m == 2 && !bound) || (m == 3 && bound))) {
        CvMatrix world, inverse;
        scene->GetWorldTransform(object, world, inverse);
        CvVec3 middle{(line->mV0->mPos.x + line->mV1->mPos.x) * 0.5, (line->mV0->mPos.y + line->mV1->mPos.y) * 0.5,
                      (line->mV0->mPos.z + line->mV1->mPos.z) * 0.5};
        CvVec3 w, sp;
        CvMatrixTransformPoint(&world, &middle, &w);
        ProjectPoint(w, &sp);
        const double px = CvPackedX(packed);
        const double py = CvPackedY(packed);
        // The tolerance is a square of 4 pixels either way. With the middle at (100, 50), a pick
        // at (104, 47) gives 4 and one at (105, 50) gives 0.
        m = (std::fabs(sp.x - px) <= 4.0 && std::fabs(sp.y - py) <= 4.0) ? 4 : 0;
      } else if (bound && m == 2) {
        m = vertex != nullptr ? 1 : (line != nullptr ? 2 : 0);
      } else {
        m = 0;
      }
      break;
    }
    case 5: {
      const int body = scene->IsBodyMode();
      // True when the picked line is of class c or the picked vertex touches such a line. It
      // passes object on to the scene, hence the null tests before each use.
      auto ofClass = [&](int c) {
        return (vertex != nullptr && scene->VertexHasGroupedLineOfClass(object, vertex, c)) ||
               (line != nullptr && scene->IsGroupedLineOfClass(object, line, c));
      };
      // The order decides when several classes meet at a vertex: 1, 4 and 7 come before 3, and 3
      // before 6 and 8.
      if (object != nullptr && (ofClass(1) || ofClass(4) || ofClass(7))) {
        m = 2;
      } else if (object != nullptr && ofClass(3)) {
        m = body == 5 ? 10 : 1;
      } else if (object != nullptr && (ofClass(6) || ofClass(8))) {
        m = body == 4 ? 10 : 3;
      } else {
        m = body == 5 ? 10 : 0;
      }
      // Comes after the class tests because body mode 7 overrides their answer, even where nothing
      // was hit.
      if (body == 7) m = 10;
      break;
    }
    case 6: {
      m = 5;
      CvMLine* widthLine = nullptr;
      CvVec3 p;
      // Picks again for lines alone, so neither a nearer vertex nor the line switch can keep the
      // width from being found. Without a line the answer stays 5.
      CvMObject* hit = PickWithFilter(scene, packed, &p, nullptr, &widthLine, nullptr);
      if (CvFailed()) return nullptr;
      if (hit != nullptr && widthLine != nullptr) m = widthLine->GetWidth();
      break;
    }
    default:
      // A line lacking a face on either side, such as an open border, qualifies; a line between
      // two faces does not.
      m = (line != nullptr && (line->mFaceA == nullptr || line->mFaceB == nullptr)) ? 2 : 0;
      break;
  }
  if (m == 0) flag = 0;
  *mode = m;
  if (elementFlag != nullptr) *elementFlag = flag;
  return object;
}

// Asks for faces alone, so the face switch is not consulted, but wireframe display still yields
// none. The two indices are written once the material lookup has succeeded.
bool CvQView::PickFaceIndices(CvViewScene* scene, int32_t packed, int* meshIndex, int* faceIndex, int* colour) {
  CvMFace* face = nullptr;
  CvVec3 p;
  CvMObject* object = PickWithFilter(scene, packed, &p, nullptr, nullptr, &face);
  if (object == nullptr || face == nullptr) return false;
  if (!scene->GetMangaMaterial(object, face, colour)) return false;
  *meshIndex = scene->IndexOfMesh(object);
  *faceIndex = scene->FaceIndex(object, face);
  return true;
}

void CvQView::PickVertexWithPartner(CvViewScene* scene, int32_t packed, CvMVertex** vertex, CvVec3* at,
                                    CvVec3* partnerAt) {
  *vertex = nullptr;
  CvMVertex* picked = nullptr;
  CvVec3 p;
  CvMObject* object = PickWithFilter(scene, packed, &p, &picked, nullptr, nullptr);
  if (object == nullptr || picked == nullptr || picked->mPartner == nullptr) return;
  ProjectPoint(p, at);
  // The partner may belong to another mesh, so its position goes through the transform of the mesh
  // that owns it. Returning here leaves vertex null even though at has been written; a non-null
  // vertex tells the caller that both positions are set.
  CvMObject* mesh = scene->FindMeshOfElement(nullptr, nullptr, picked->mPartner);
  if (mesh == nullptr) return;
  CvMatrix world, inverse;
  scene->GetWorldTransform(mesh, world, inverse);
  CvVec3 w;
  CvMatrixTransformPoint(&world, &picked->mPartner->mPos, &w);
  ProjectPoint(w, partnerAt);
  *vertex = picked;
}

// Searches for a spot on the polygon's outline that lies over a surface: corners first, then ever
// finer steps along the edges. It stops at the first hit, stores that position in outPacked and
// returns the hit code.
int CvQView::PickSurfaceAlongPolygon(CvViewScene* scene, const CvVec3* polygon, int count, int depth, bool closed,
                                     int32_t* outPacked) {
  if (count <= 0) return 0;
  auto tryPoint = [&](double x, double y) {
    const int32_t packed = CvPackWindowPoint(Clamp16(x), Clamp16(y));
    CvVec3 hit;
    int code = PickSurfacePoint(scene, packed, &hit);
    if (code != 0) *outPacked = packed;
    return code;
  };
  for (int i = 0; i < count; ++i) {
    int code = tryPoint(polygon[i].x, polygon[i].y);
    if (CvFailed()) return 0;
    if (code != 0) return code;
  }
  // An open outline has no edge from the last corner back to the first.
  const int edges = closed ? count : count - 1;
  // Level 1 tries 1/2 of each edge, level 2 tries 1/4 and 3/4, level 3 the eighths except 4/8. The
  // work doubles per level, and the limit of 30 keeps the shift within an int.
  for (int j = 1; j <= depth && j < 30; ++j) {
    const int m = 1 << j;
    for (int e = 0; e < edges; ++e) {
      const CvVec3& a = polygon[e];
      const CvVec3& b = polygon[(e + 1) % count];
      for (int l = 1; l < m; ++l) {
        // The midpoint was tried at the level before.
        if (m >= 4 && l == m / 2) continue;
        const double u = static_cast<double>(l) / m;
        int code = tryPoint(a.x + u * (b.x - a.x), a.y + u * (b.y - a.y));
        if (CvFailed()) return 0;
        if (code != 0) return code;
      }
    }
  }
  return 0;
}

int CvQView::CollectInRegion(CvViewScene* scene, const CvRegion& region, void* resultList, int* count) {
  // No ray is needed for a region, so the null window point requests just the projection update,
  // and the packed 0 goes unread.
  PreparePick(scene, 0, nullptr, nullptr, nullptr, false);
  if (CvFailed()) return 0;
  int answer = scene->CollectInRegion(region, resultList, count);
  if (CvFailed()) return 0;
  // A collection into one result list is made for one object; more than one
  // answering is refused rather than taken as a failure of the program.
  if (resultList != nullptr && *count > 1) {
    CvSetSoftError();
    return 0;
  }
  return answer;
}

int CvQView::CollectInWholeView(CvViewScene* scene, int* count, void* resultList) {
  CvArray<CvVec3> corners(4);
  // The corners run round the rectangle in order; swapping two neighbours would make the outline
  // cross itself.
  const CvVec3 points[4] = {
      {static_cast<double>(mViewRect.left), static_cast<double>(mViewRect.top), 0},
      {static_cast<double>(mViewRect.left), static_cast<double>(mViewRect.bottom), 0},
      {static_cast<double>(mViewRect.right), static_cast<double>(mViewRect.bottom), 0},
      {static_cast<double>(mViewRect.right), static_cast<double>(mViewRect.top), 0},
  };
  for (const CvVec3& p : points) {
    if (!corners.Add(p)) {
      CvOutOfMemory();
      return 0;
    }
  }
  CvRegion region;
  region.SetPolygon(corners);
  return CollectInRegion(scene, region, resultList, count);
}

// Appends to out without clearing it first, and a failure part way leaves the objects already
// added in the list.
void CvQView::CollectObjectsInRect(CvViewScene* scene, const CvVec3& a, const CvVec3& b, CvArray<CvMObject*>* out) {
  const CvVec3 lo{std::min(a.x, b.x), std::min(a.y, b.y), 0.0};
  const CvVec3 hi{std::max(a.x, b.x), std::max(a.y, b.y), 0.0};
  const int32_t centre = CvPackWindowPoint(Clamp16((lo.x + hi.x) * 0.5), Clamp16((lo.y + hi.y) * 0.5));
  CvVec3 wp, f, s;
  if (PreparePick(scene, centre, &wp, &f, &s, false) < 0 || CvFailed()) return;
  const int n = scene->GetChildCount();
  for (int i = 0; i < n; ++i) {
    CvMObject* child = scene->GetChild(i);
    if (child == nullptr || !scene->IsLayerEditable(child)) continue;
    // The hit test requires a place for the distance, but here a yes or no per object is enough.
    double t = 0.0;
    if (scene->ObjectHitTestRect(child, lo, hi, f, s, &t, 1) != 0) {
      if (!out->Add(child)) {
        CvOutOfMemory();
        return;
      }
    }
    if (CvFailed()) return;
  }
}

// Gives the middle of the vertices' bounding box, not their average: x values of 0, 1 and 10 give
// 5. The camera target remains the answer when there is nothing to measure.
void CvQView::CentreOfCollectedPoints(CvVec3* out, int recordCount, const CvArray<CvMVertex*>* vertices) {
  *out = mCamera.mTarget;
  // One record per answering object; more than one is refused.
  if (recordCount != 1 || vertices == nullptr || vertices->mCount == 0) return;
  CvBox box;
  // Starting empty lets the first vertex set the box, so the origin is not drawn into it.
  box.mEmpty = 1;
  for (const CvMVertex* v : *vertices) {
    if (v == nullptr) continue;
    CvBox one{v->mPos, v->mPos, 0};
    CvBoxUnion(&box, &one, &box);
  }
  if (box.mEmpty) return;
  *out = CvVec3{(box.mMin.x + box.mMax.x) * 0.5, (box.mMin.y + box.mMax.y) * 0.5, (box.mMin.z + box.mMax.z) * 0.5};
}
