/*
 * Turns mouse positions into 3D displacements for the tools derived from CvQTrack, and supplies
 * their snapping, square constraint and rubber-band segments. A press stores the points, the view
 * and the scene. On a move, DragDelta picks a constraint from the view's reference mode and the
 * modifier keys, and ProjectDrag casts a ray and meets it with a plane or line through mStart3D.
 * SnapPoint can then bring the moved anchor to the grid or to the edited half of a symmetric
 * scene. The results are measured from mStartPoint and mStart3D, so a subclass has to set mStart3D
 * and mWorldPerPixel before it asks for a displacement.
 */
#include "tools/CvQTrack.h"

#include <cmath>
#include <cstdlib>

#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMGeom.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

uint8_t gNoMoveCommit = 0;
uint8_t gViewNavigating = 0;

namespace {

bool (*gGridSnapQuery)() = nullptr;

// Screen coordinates travel as 16-bit values.
int16_t Wrap16(int v) { return static_cast<int16_t>(v); }

// The snapping step of the scene: grid size / divisions / snap divisions
// (a divisor below 1 counts as 1, as the grid draws it).
double GridStep(CvMDocObj* scene) {
  double size = 0.0;
  int divisions = 1;
  int subdivisions = 1;
  scene->GetGridSettings(nullptr, &size, &divisions, &subdivisions, nullptr, nullptr);
  if (divisions < 1) divisions = 1;
  if (subdivisions < 1) subdivisions = 1;
  // A size of 10 with 5 divisions and 2 subdivisions gives 10 / 5 / 2 = 1. Both divisors are at
  // least 1 here, so the division cannot meet zero.
  return size / divisions / subdivisions;
}

// Nearest multiple of the step, halves away from zero.
double SnapComponent(double c, double step) {
  // With step 2, c = 3 gives trunc(2.0) = 2 and so 4, and c = -3 gives -4. The step must not be
  // zero; SnapVector tests that before it calls.
  return c > 0.0 ? step * std::trunc(c / step + 0.5) : step * std::trunc(c / step - 0.5);
}

}  // namespace

void CvSetGridSnapQuery(bool (*query)()) { gGridSnapQuery = query; }

bool CvIsGridSnapOn() { return gGridSnapQuery != nullptr && gGridSnapQuery(); }

void CvQTrack::ProjectDrag(int kind, int32_t point, CvVec3* delta) {
  int32_t anchor = 0;
  mView->ProjectPoint2D(mStart3D, &anchor);
  // With the anchor projected to (200, 100), a press at (205, 103) and the mouse at (215, 103),
  // the ray goes through (210, 100), so the press offset does not make the anchor jump.
  const int16_t sx = Wrap16(CvPackedX(anchor) + CvPackedX(point) - CvPackedX(mStartPoint));
  const int16_t sy = Wrap16(CvPackedY(anchor) + CvPackedY(point) - CvPackedY(mStartPoint));
  CvVec3 nearPoint{};
  CvVec3 farPoint{};
  bool hit = mView->ScreenToRayXY(CvPackWindowPoint(sx, sy), &nearPoint, &farPoint);
  CvVec3 at{};
  if (hit) {
    switch (kind) {
      case kCvDragPlaneX:
      case kCvDragPlaneY:
      case kCvDragPlaneZ: {
        const CvVec3 normal{kind == kCvDragPlaneX ? 1.0 : 0.0, kind == kCvDragPlaneY ? 1.0 : 0.0,
                            kind == kCvDragPlaneZ ? 1.0 : 0.0};
        // Only a hit in front of the near ray point counts.
        hit = CvIntersectLinePlane(&nearPoint, &farPoint, &normal, &mStart3D, &at) == 0;
        break;
      }
      case kCvDragLineZ:
      case kCvDragLineX:
      case kCvDragLineY: {
        const CvVec3 dir{kind == kCvDragLineX ? 1.0 : 0.0, kind == kCvDragLineY ? 1.0 : 0.0,
                         kind == kCvDragLineZ ? 1.0 : 0.0};
        hit = CvClosestPointOnLine(&nearPoint, &farPoint, &dir, &mStart3D, &at) >= 0;
        break;
      }
      case kCvDragScreenPlane: {
        double a0 = 0.0, a1 = 0.0, a2 = 0.0;
        mView->GetAngles(&a0, &a1, &a2);
        CvMatrix turn;
        CvMatrixIdentity(&turn);
        // The view's angles are applied negated, in the order Y, X, Z, to turn the forward axis
        // into the plane's normal. Rotations do not commute, so this order has to stay.
        CvMatrixRotateY(&turn, -a0, &turn);
        CvMatrixRotateX(&turn, -a1, &turn);
        CvMatrixRotateZ(&turn, -a2, &turn);
        const CvVec3 ahead{0.0, 0.0, 1.0};
        CvVec3 normal{};
        CvMatrixTransformVector(&turn, &ahead, &normal);
        // The plane faces the viewer: a hit behind the eye is still used.
        hit = CvIntersectLinePlane(&nearPoint, &farPoint, &normal, &mStart3D, &at) != -1;
        break;
      }
      default:
        CvSetAssertText(__FILE__, __LINE__);
        CvRaiseError();
    }
  }
  if (!hit) {
    CvSetSoftError(kCvErrNothingHit);
    return;
  }
  CvVec3 d{at.x - mStart3D.x, at.y - mStart3D.y, at.z - mStart3D.z};
  const double dx = CvPackedX(point) - CvPackedX(mStartPoint);
  const double dy = CvPackedY(point) - CvPackedY(mStartPoint);
  // A mouse path of 10 pixels at 0.01 world units per pixel caps the displacement at 6 * 10 * 0.01
  // = 0.6. A longer one keeps its direction and is scaled down to that length. With mWorldPerPixel
  // left at 0 the cap is 0 and the anchor would not move.
  const double cap = 6.0 * std::sqrt(dx * dx + dy * dy) * mWorldPerPixel;
  const double length = CvVec3Length(&d);
  if (length > cap) {
    const double f = cap / length;
    d = CvVec3{d.x * f, d.y * f, d.z * f};
  }
  *delta = d;
}

void CvQTrack::GetFeedback(int16_t codes[6], double values[6]) const {
  for (int i = 0; i < 6; ++i) {
    codes[i] = mFeedbackCodes[i];
    values[i] = mFeedbackValues[i];
  }
}

void CvQTrack::SetFeedback(const int16_t codes[6], const double values[6]) {
  for (int i = 0; i < 6; ++i) {
    mFeedbackCodes[i] = codes[i];
    mFeedbackValues[i] = values[i];
  }
}

bool CvQTrack::XorDrawing() const { return mView == nullptr || mView->UsesXorDrawing(); }

void CvQTrack::DragDelta(int32_t point, CvVec3* delta, bool noShiftLock) {
  const int axis = mView->GetReferenceAxis();
  const int mode = mView->GetReferenceMode();
  CvVec3 d{0.0, 0.0, 0.0};
  if (mode == kCvRefAxisPlane && (CvIsKeyDown(VK_MENU) || mView->IsRightDrag())) {
    // Reset runs just on the change of mode. A subclass moves its anchor and start point to the
    // current ones there, so the displacement along the new constraint starts from where the drag
    // stands.
    if (mPerpendicular != 1) {
      Reset();
      mPerpendicular = 1;
    }
    // The line through the anchor perpendicular to the reference plane.
    const int kind = axis == 1 ? kCvDragLineX : axis == 2 ? kCvDragLineY : kCvDragLineZ;
    ProjectDrag(kind, point, &d);
  } else if (mode == kCvRefAxisPlane) {
    if (mPerpendicular != 0) {
      Reset();
      mPerpendicular = 0;
    }
    // The axis numbers 1 to 3 equal the plane kinds X, Y and Z, so the axis passes straight
    // through. The line kinds are numbered in another order, which is why the branch above has to
    // map them.
    ProjectDrag(axis, point, &d);
    if (CvIsKeyDown(VK_SHIFT) && !noShiftLock) {
      KeepLargerInPlane(axis, &d);
    }
  } else if (mode == kCvRefScreenPlane) {
    if (CvIsKeyDown(VK_SHIFT)) {
      const int sx = CvPackedX(mStartPoint);
      const int sy = CvPackedY(mStartPoint);
      // With a press at (100, 100) and the mouse at (130, 110), 30 exceeds 10, so the point
      // becomes (130, 100) before it is projected.
      const int dx = std::abs(CvPackedX(point) - sx);
      const int dy = std::abs(CvPackedY(point) - sy);
      // A tie is taken as a vertical move.
      point = dx <= dy ? CvPackWindowPoint(sx, CvPackedY(point)) : CvPackWindowPoint(CvPackedX(point), sy);
    }
    ProjectDrag(kCvDragScreenPlane, point, &d);
  }
  // In a reference mode other than the two handled above, d is still zero and a zero displacement
  // is written.
  if (!CvFailed()) *delta = d;
}

void CvQTrack::KeepLargerInPlane(int axis, CvVec3* d) {
  switch (axis) {
    case 1:
      if (std::fabs(d->y) > std::fabs(d->z)) d->z = 0.0; else d->y = 0.0;
      break;
    case 2:
      if (std::fabs(d->x) > std::fabs(d->z)) d->z = 0.0; else d->x = 0.0;
      break;
    case 3:
      if (std::fabs(d->x) > std::fabs(d->y)) d->y = 0.0; else d->x = 0.0;
      break;
    default:
      break;
  }
}

// The 3D anchor and mWorldPerPixel are not touched here; a tool that drags through ProjectDrag
// sets them itself after this call.
bool CvQTrack::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  mStartPoint = point;
  mCurPoint = point;
  mTick = tick;
  mView = view;
  mDocObj = scene;
  return false;
}

bool CvQTrack::OnMouseMove(int32_t point, int32_t tick) {
  mTick = tick;
  mCurPoint = point;
  return false;
}

bool CvQTrack::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) { return mRedrawOnRelease != 0; }

bool CvQTrack::SnapVector(CvVec3* v) {
  const bool snap = CvIsGridSnapOn();
  const bool symmetric = mDocObj != nullptr && mDocObj->IsSymmetric();
  if (!snap && !symmetric) return false;
  bool clamped = false;
  // The edited half of a symmetric scene is x <= 0.
  if (symmetric && v->x > 0.0) {
    // Clamping comes before rounding, because it decides the answer: an x of 0.3 at step 1 reports
    // a clamp, although rounding alone would also have made it 0. Rounding cannot make a clamped x
    // positive again.
    v->x = 0.0;
    clamped = true;
  }
  if (snap && mDocObj != nullptr) {
    const double step = GridStep(mDocObj);
    if (step > 0.0) {
      v->x = SnapComponent(v->x, step);
      v->y = SnapComponent(v->y, step);
      v->z = SnapComponent(v->z, step);
    }
  }
  return clamped;
}

bool CvQTrack::SnapPoint(CvVec3* delta, CvVec3* point) {
  *point = CvVec3{mStart3D.x + delta->x, mStart3D.y + delta->y, mStart3D.z + delta->z};
  const bool symmetric = mDocObj != nullptr && mDocObj->IsSymmetric();
  // On this early exit delta stays as it was and the point holds the plain, unsnapped sum.
  if (!CvIsGridSnapOn() && !symmetric) return false;
  CvVec3 snapped = *point;
  const bool clamped = SnapVector(&snapped);
  // With the anchor at x = 1.3, a delta of 0.5 and step 1, the point 1.8 snaps to 2 and delta
  // grows by 0.2 to 0.7, so the anchor plus delta is 2 again.
  delta->x += snapped.x - point->x;
  delta->y += snapped.y - point->y;
  delta->z += snapped.z - point->z;
  *point = snapped;
  return clamped;
}

void CvQTrack::ConstrainSquare(int32_t point, int32_t* out) const {
  const int x = CvPackedX(point);
  const int y = CvPackedY(point);
  const int sx = CvPackedX(mStartPoint);
  const int sy = CvPackedY(mStartPoint);
  const int dx = std::abs(Wrap16(x - sx));
  const int dy = std::abs(Wrap16(y - sy));
  // From a start of (100, 100) the point (130, 90) has sides 30 and 10, so y is pushed out to 100
  // - 30 = 70. A coordinate equal to the start's counts as the negative direction.
  if (dy < dx) {
    *out = CvPackWindowPoint(x, Wrap16(y > sy ? sy + dx : sy - dx));
  } else {
    *out = CvPackWindowPoint(Wrap16(x > sx ? sx + dy : sx - dy), y);
  }
}

void CvQTrack::AddOverlaySegment(const CvVec3& a, const CvVec3& b) {
  mView->AddOverlaySegment(a, b, kCvOverlayRubber);
}

void CvQTrack::AddRectOverlay(const CvVec3& p, const CvVec3& q) {
  // The two remaining corners combine the x of one point with the y and z of the other, so the z
  // carried along follows the corner's y.
  AddOverlaySegment(p, CvVec3{q.x, p.y, p.z});
  AddOverlaySegment(q, CvVec3{q.x, p.y, p.z});
  AddOverlaySegment(q, CvVec3{p.x, q.y, q.z});
  AddOverlaySegment(p, CvVec3{p.x, q.y, q.z});
}
