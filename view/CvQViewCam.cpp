// The camera of the view: matrices, projection set-up, projection kinds and
// the lens, presets and view types, the reference plane, the view history,
// and the user's camera commands (fit, zoom, pan, look along a normal).
//
// Every command that changes the camera for the user sets mCameraChanged so
// that the next history push records the new camera; callers push before
// they change it.
#include <algorithm>
#include <cmath>

#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMObject.h"
#include "core/CvQImp.h"
#include "view/CvQView.h"

namespace {

// FitToBox uses the reciprocals of these two factors, 0.714 for 1/1.4 and 1.667 for 1/0.6, as
// plain numbers, so a change here has to be carried over there.
constexpr double kWideFactor = 1.4;
constexpr double kNarrowFactor = 0.6;
// π/360, as the lens angle's focal length uses it.
constexpr double kHalfDegree = 0.008726646259971639;
// 2/π, for rounding an angle to a multiple of π/2.
constexpr double kQuarterTurns = 0.636619772367582;
// Tolerance of an axis view (π/10000).
constexpr double kAxisTolerance = 0.00031415926535897904;

// a / (π/2) rounded half away from zero. An angle whose count of quarter
// turns lies outside the range of int (or that is not a number) answers 0
// instead of converting out of range.
int QuarterTurns(double angle) {
  const double q = angle * kQuarterTurns;
  const double r = angle > 0 ? q + 0.5 : q - 0.5;
  // The test is written as a negation so that a NaN, which fails every comparison, also takes the
  // return. Without it the cast below would be undefined for such values.
  if (!(std::fabs(r) < 1.0e9)) return 0;
  return static_cast<int>(r);
}

CvMatrix Identity() {
  CvMatrix m;
  CvMatrixIdentity(&m);
  return m;
}

}  // namespace

// The factor is 360 and not 180 because atan2 yields half the opening angle: atan(0.86) is about
// 40.7 degrees, doubled 81.4, truncated to 81.
int DefaultLensAngle() { return static_cast<int>(std::atan2(0.86, 1.0) * 360.0 / kCvPi); }

// Expects an angle above 0 and below 180 degrees, since tan(0) would make the quotient infinite,
// which has no int value. For 81 degrees it is 21.5 / tan(40.5°) = 25.17, answered as 25.
int LensFocalLength35(int degrees) { return static_cast<int>(21.5 / std::tan(degrees * kHalfDegree)); }

// ---------------------------------------------------------------------------
// Plain camera values

void CvQView::SetCamera(const CvCamera& camera) {
  mCamera = camera;
  Invalidate();
}

// The surface is made current first because the projection kind and lens setters are called with
// apply set and may issue projection calls at once. Distance and scale come after those two, so
// the given values stand whatever a change of kind or lens does to the camera. Without a
// sCameraSurface hook the surface passed on is null.
void CvQView::TakeCamera(const CvCamera& camera) {
  CvGLWindowSurface* surface = sCameraSurface != nullptr ? sCameraSurface(this) : nullptr;
  MakeCurrent(surface, true);
  SetAngles(camera.mAngles[0], camera.mAngles[1], camera.mAngles[2]);
  SetProjectionKind(camera.mProjectionKind, true);
  SetLensAngle(camera.mLensAngle, true);
  SetTarget(camera.mTarget);
  SetDistance(camera.mDistance);
  SetScaleOnly(camera.mScale);
  SetDepthRange(camera.mDepthRange);
  SetMirrored(camera.mMirrored != 0);
  MakeCurrent(surface, false);
}

void CvQView::SetTarget(const CvVec3& target) {
  mCamera.mTarget = target;
  Invalidate();
}

void CvQView::SetAngles(double a, double b, double c) {
  mCamera.mAngles[0] = a;
  mCamera.mAngles[1] = b;
  mCamera.mAngles[2] = c;
  Invalidate();
}

void CvQView::GetAngles(double* a, double* b, double* c) const {
  *a = mCamera.mAngles[0];
  *b = mCamera.mAngles[1];
  *c = mCamera.mAngles[2];
}

// Distance and scale keep their ratio: at distance 7 and scale 0.5, a new scale of 1.0 gives
// distance 14. The old scale is the divisor, so it must be overwritten last.
void CvQView::SetScale(double s) {
  // The distance follows the scale; a scale of 0 would divide by zero, so
  // the distance is then kept.
  if (mCamera.mScale != 0.0) mCamera.mDistance = mCamera.mDistance * s / mCamera.mScale;
  mCamera.mScale = s;
  Invalidate();
}

void CvQView::SetSpareValue(double v) {
  mSpareValue = v;
  Invalidate();
}

// Clears flags only; GetViewMatrix and GetInverseViewMatrix rebuild on the next request. Code that
// writes mCamera directly must call this afterwards, or the old matrices stay in use.
void CvQView::Invalidate() {
  for (uint8_t& v : mValid) v = 0;
}

// While an axis handle is dragged, the drag's axis and the axis-plane mode hide the stored plane.
// SaveReferencePlane and StoreHistoryEntry read the members themselves, so the temporary plane is
// never saved.
int CvQView::GetReferenceAxis() const { return gAxisHandleDrag ? gAxisHandleDragAxis : mReferenceAxis; }

int CvQView::GetReferenceMode() const { return gAxisHandleDrag ? kCvRefAxisPlane : mReferenceMode; }

void CvQView::SaveReferencePlane() {
  mSavedReferenceAxis = mReferenceAxis;
  mSavedReferenceMode = mReferenceMode;
}

void CvQView::ForgetReferencePlane() {
  mSavedReferenceAxis = 0;
  mSavedReferenceMode = 0;
}

// An axis of 0 marks the saved slot as empty. A restore also empties it, so a second call answers
// false and changes nothing.
bool CvQView::RestoreReferencePlane() {
  if (mSavedReferenceAxis == 0) return false;
  mReferenceAxis = mSavedReferenceAxis;
  mReferenceMode = mSavedReferenceMode;
  mSavedReferenceAxis = 0;
  mSavedReferenceMode = 0;
  return true;
}

// The extents are half sizes, used by ComputeProjectionBounds in place of the default ones. They
// take effect at the next projection set-up, not here.
void CvQView::SetFixedOrthoExtent(double x, double y, bool on) {
  mFixedOrthoX = x;
  mFixedOrthoY = y;
  mFixedOrtho = on ? 1 : 0;
}

// Half sizes of the orthographic window: the shorter side gets 0.45 and the longer one grows with
// the aspect, so shapes are not stretched. A rectangle of 800 by 600 gives x = 0.6 and y = 0.45.
void CvQView::DefaultOrthoExtent(const CvRect& rect, double* x, double* y) const {
  double w = rect.Width();
  double h = rect.Height();
  if (w <= 0 || h <= 0) {
    *x = 0.45;
    *y = 0.45;
  } else if (w > h) {
    *x = 0.45 * w / h;
    *y = 0.45;
  } else {
    *x = 0.45;
    *y = 0.45 * h / w;
  }
}

// ---------------------------------------------------------------------------
// Matrices

const CvMatrix& CvQView::GetViewMatrix() {
  if (mValid[0]) return mViewMatrix;
  mViewMatrix = mCamera.ViewMatrix();
  mValid[0] = 1;
  // The inverse was computed from the previous view matrix, so a rebuild makes it stale.
  mValid[1] = 0;
  return mViewMatrix;
}

const CvMatrix& CvQView::GetInverseViewMatrix() {
  if (mValid[1] && mValid[0]) return mInverseViewMatrix;
  // This call may clear mValid[1], so the flag can be set only after it, once the inverse has been
  // computed.
  const CvMatrix& v = GetViewMatrix();
  CvMatrixInverse(&v, &mInverseViewMatrix);
  mValid[1] = 1;
  return mInverseViewMatrix;
}

// ---------------------------------------------------------------------------
// Projection

double CvQView::GetLensFactor() const { return mCamera.LensFactor(); }

double CvQView::SizeFactor(int kind) const { return mCamera.SizeFactor(kind); }

// Requires l != r, b != t and n != f, as each difference is a divisor. Depth runs from -1 at the
// near plane to 1 at the far one: in the orthographic case with n = 1 and f = 3, m[10] is -1 and
// m[14] is -2, so z = -1 maps to -1 and z = -3 to 1.
void CvQView::BuildProjectionMatrix(const ProjectionBounds& pb, CvMatrix* out) {
  // The matrix OpenGL builds for glFrustum / glOrtho; its column-major array
  // is the row-vector matrix of CvMatrix.
  const double l = pb.l, r = pb.r, b = pb.b, t = pb.t, n = pb.n, f = pb.f;
  CvMatrix& p = *out;
  CvMatrixIdentity(&p);
  if (pb.ortho) {
    p.m[0] = 2.0 / (r - l);
    p.m[5] = 2.0 / (t - b);
    p.m[10] = -2.0 / (f - n);
    p.m[12] = -(r + l) / (r - l);
    p.m[13] = -(t + b) / (t - b);
    p.m[14] = -(f + n) / (f - n);
  } else {
    p.m[0] = 2.0 * n / (r - l);
    p.m[5] = 2.0 * n / (t - b);
    p.m[8] = (r + l) / (r - l);
    p.m[9] = (t + b) / (t - b);
    p.m[10] = -(f + n) / (f - n);
    // Puts -z into w, which makes the later division by w shrink distant points. m[15] must then
    // be cleared, because the identity left a 1 there that would be added to w.
    p.m[11] = -1.0;
    p.m[14] = -2.0 * f * n / (f - n);
    p.m[15] = 0.0;
  }
}

CvQView::ProjectionBounds CvQView::ComputeProjectionBounds(const CvRect& rect, int column, int row,
                                                           bool tiled) const {
  ProjectionBounds pb{};
  // An empty rectangle would divide by zero below; it counts as one pixel.
  const double w = std::max(rect.Width(), 1);
  const double h = std::max(rect.Height(), 1);
  // Both planes scale with the depth range and start at a fixed ratio of 1 to 10000; a depth range
  // of 100 gives 0.1 and 1000.
  double nearPlane = 0.001 * mCamera.mDepthRange;
  double farPlane = 10.0 * mCamera.mDepthRange;
  if (mContourInterval == 14 && mContourShown == 0) nearPlane *= 0.05;
  pb.ortho = mCamera.mProjectionKind == kCvProjOrthographic;
  double x = 0.0;
  double y = 0.0;
  if (pb.ortho) {
    if (mFixedOrtho) {
      x = mFixedOrthoX;
      y = mFixedOrthoY;
    } else {
      DefaultOrthoExtent(rect, &x, &y);
    }
    // Near and far get the same factor, so their ratio is kept, and x and y are untouched because
    // an orthographic window does not depend on the near plane. The factor is 0.055 at distance
    // 10, 0.006 at 100 and 0.005 at 338.
    if (CardSwitches().mParallel == 1) {
      double m;
      if (mCamera.mDistance > 169.0) {
        m = 169.0 / mCamera.mDistance * 0.01;
      } else if (mCamera.mDistance < 20.0) {
        m = 55.0 / mCamera.mDistance * 0.01;
      } else {
        m = 0.01 / mCamera.mDistance * 60.0;
      }
      nearPlane *= m;
      farPlane *= m;
    }
  } else {
    // A kind outside the table (only a damaged file can hold one) is drawn
    // with the lens.
    double f = SizeFactor(mCamera.mProjectionKind);
    if (f == 0.0) f = GetLensFactor();
    // The shorter side counts as 1 and the longer as the aspect, the same rule as in
    // DefaultOrthoExtent.
    double u = w > h ? w / h : 1.0;
    double v = w > h ? 1.0 : h / w;
    // This has to happen before d is computed: the window is measured on the near plane, so it
    // must grow along with it or the field of view would narrow tenfold.
    if (CardSwitches().mParallel == 1 && mCamera.mDistance > 169.0) {
      nearPlane *= 10.0;
      farPlane *= 10.0;
    }
    double d = f * nearPlane * 0.5;
    x = u * d;
    y = v * d;
  }
  pb.l = -x;
  pb.r = x;
  pb.b = -y;
  pb.t = y;
  // Cuts one tile's window out of the whole one, counting columns from the left and rows from the
  // bottom. With a view 1000 wide, tiles 250 wide and column 1, l is -0.5x and r is 0. The aspect
  // comes from rect but the tile's share from mViewRect, so both should describe the same view.
  if (tiled) {
    const double tw = mTileRect.Width();
    const double th = mTileRect.Height();
    const double vw = std::max(mViewRect.Width(), 1);
    const double vh = std::max(mViewRect.Height(), 1);
    pb.l = 2.0 * x * tw * column / vw - x;
    pb.r = pb.l + 2.0 * x * tw / vw;
    pb.b = 2.0 * y * th * row / vh - y;
    pb.t = pb.b + 2.0 * y * th / vh;
  }
  pb.n = nearPlane;
  pb.f = farPlane;
  return pb;
}

// With apply false the projection is left alone and only the look-at, matrix mode and viewport
// calls are made. A tile's viewport starts at 0, 0 because its offset is already contained in the
// bounds.
void CvQView::SetupProjection(const CvRect& rect, bool apply, int column, int row, bool tiled) {
  mImp->LookAt(0, 0, 0, 0, 0, 1, 0, 1, 0);
  if (apply) {
    ProjectionBounds pb = ComputeProjectionBounds(rect, column, row, tiled);
    if (pb.ortho) {
      mImp->Ortho(pb.l, pb.r, pb.b, pb.t, pb.n, pb.f);
    } else {
      mImp->Frustum(pb.l, pb.r, pb.b, pb.t, pb.n, pb.f);
    }
  }
  mImp->MatrixMode(0);
  if (tiled) {
    mImp->Viewport(0, 0, mTileRect.Width(), mTileRect.Height());
  } else {
    mImp->Viewport(0, 0, rect.Width(), rect.Height());
  }
}

// The interface reports origin and size while CvRect holds edges, hence the additions.
CvRect CvQView::CurrentViewport() {
  int x = 0, y = 0, w = 0, h = 0;
  mImp->GetViewport(x, y, w, h);
  return CvRect{x, y, x + w, y + h};
}

bool CvQView::SetupProjectionOnViewport() {
  SetupProjection(CurrentViewport(), true, 0, 0, false);
  return !CvFailed();
}

// An unchanged kind returns before any projection call. With apply false only the camera is
// altered, and the projection has to be set up later by other code.
void CvQView::SetProjectionKind(int kind, bool apply) {
  if (kind == mCamera.mProjectionKind) return;
  mCamera.ChangeProjectionKind(kind);
  if (apply && !SetupProjectionOnViewport()) return;
  Invalidate();
}

// A saved kind of 0 means there is none. The slot is cleared after use, so a kind is restored once
// at most.
bool CvQView::RestoreProjectionKind(bool apply) {
  if (mSavedProjectionKind == 0) return false;
  SetProjectionKind(mSavedProjectionKind, apply);
  mSavedProjectionKind = 0;
  return true;
}

void CvQView::SetLensAngle(int degrees, bool apply) {
  if (degrees == mCamera.mLensAngle) return;
  mCamera.ChangeLensAngle(degrees);
  // The angle is kept for every kind, but only the lens projection needs setting up again when it
  // changes.
  if (mCamera.mProjectionKind != kCvProjLens) return;
  if (apply && !SetupProjectionOnViewport()) return;
  Invalidate();
}

// ---------------------------------------------------------------------------
// Presets, view types, axis views

void CvQView::ApplyPreset(int preset) {
  mCamera.mTarget = CvVec3{0.0, 0.0, 0.0};
  switch (preset) {
    case 0:
      mCamera.mAngles[0] = 0.7;
      mCamera.mAngles[1] = -0.4;
      mCamera.mAngles[2] = 0.0;
      SetProjectionKind(kCvProjLens, false);
      break;
    case 1:
      mCamera.mAngles[0] = 0.0;
      mCamera.mAngles[1] = -kCvHalfPi;
      mCamera.mAngles[2] = 0.0;
      SetProjectionKind(kCvProjOrthographic, false);
      break;
    case 2:
      mCamera.mAngles[0] = 0.0;
      mCamera.mAngles[1] = 0.0;
      mCamera.mAngles[2] = 0.0;
      SetProjectionKind(kCvProjOrthographic, false);
      break;
    case 3:
      mCamera.mAngles[0] = kCvHalfPi;
      mCamera.mAngles[1] = 0.0;
      mCamera.mAngles[2] = 0.0;
      SetProjectionKind(kCvProjOrthographic, false);
      break;
    default:
      SetProjectionKind(kCvProjOrthographic, false);
      break;
  }
  // Distance and scale are set after the switch so that they override whatever the change of
  // projection kind did to them.
  mCamera.mDistance = 7.0;
  mCamera.mScale = 0.5;
  SetSpareValue(1.0);
  // With the saved kind and plane dropped, the next RotateBy has nothing older to return to.
  ForgetProjectionKind();
  ForgetReferencePlane();
  Invalidate();
}

void CvQView::ApplyViewType(int type, bool reset) {
  struct Row {
    double a, b;
    int axis;
  };
  // Indexed by the distance from kCvViewTypeFront, so the order must match the view type
  // constants, which have to be six in a row. The axis agrees with what GetAxisView finds for the
  // same angles: 1 for a quarter turn in a, 2 for one in b, otherwise 3.
  static const Row kRows[6] = {
      {0.0, 0.0, 3}, {kCvHalfPi, 0.0, 1}, {-kCvHalfPi, 0.0, 1}, {kCvPi, 0.0, 3}, {0.0, -kCvHalfPi, 2}, {0.0, kCvHalfPi, 2},
  };
  if (type >= kCvViewTypeFront && type <= kCvViewTypeBottom) {
    const Row& row = kRows[type - kCvViewTypeFront];
    SetAngles(row.a, row.b, 0.0);
    SetReferenceMode(kCvRefAxisPlane);
    SetReferenceAxis(row.axis);
    SetProjectionKind(kCvProjOrthographic, false);
  } else if (type == kCvViewTypePerspective) {
    // Without reset the view only switches to the lens and keeps its target and angles.
    if (reset) {
      ApplyPreset(0);
      SetReferenceAxis(2);
    }
    SetProjectionKind(kCvProjLens, false);
  }
  Invalidate();
}

// Answers the axis 1, 2 or 3, or -1 when the view is not orthographic or is off axis. An angle
// that QuarterTurns refuses counts as 0 turns, then fails the tolerance test, and so also ends in
// -1.
int CvQView::GetAxisView() const {
  if (mCamera.mProjectionKind != kCvProjOrthographic) return -1;
  const double a = mCamera.mAngles[0];
  const double b = mCamera.mAngles[1];
  int ra = QuarterTurns(a);
  int rb = QuarterTurns(b);
  if (std::fabs(a - ra * kCvHalfPi) < kAxisTolerance && std::fabs(b - rb * kCvHalfPi) < kAxisTolerance) {
    // The second angle decides first: once it is a quarter turn, the first no longer affects the
    // answer.
    if (rb == 1 || rb == -1) return 2;
    if (ra == 1 || ra == -1) return 1;
    return 3;
  }
  return -1;
}

void CvQView::UpdateAxisViewFlag() { mAxisView = GetAxisView() != -1 ? 1 : 0; }

// Unlike GetAxisView this has no tolerance and ignores the projection kind, so it always finds the
// nearest plane. A first angle of 0.7 with the second at 0 rounds to 0 turns and gives axis 3,
// while 0.9 rounds to 1 and gives axis 1.
void CvQView::SnapReferencePlaneToView() {
  int ra = QuarterTurns(mCamera.mAngles[0]);
  int rb = QuarterTurns(mCamera.mAngles[1]);
  mReferenceMode = kCvRefAxisPlane;
  if (rb == 1 || rb == -1) {
    mReferenceAxis = 2;
  } else if (ra == 1 || ra == -1) {
    mReferenceAxis = 1;
  } else {
    mReferenceAxis = 3;
  }
}

// Fields are written directly, so no projection calls are made for the other view; the closing
// Invalidate drops its old matrices. Its reference plane and history stay its own.
void CvQView::CopyCameraTo(CvQView* other) const {
  other->SetDisplayMode(mDisplayMode);
  other->mCamera.mDistance = mCamera.mDistance;
  other->mCamera.mScale = mCamera.mScale;
  other->mSpareValue = mSpareValue;
  other->mCamera.mProjectionKind = mCamera.mProjectionKind;
  other->mSavedProjectionKind = mSavedProjectionKind;
  for (int i = 0; i < 3; ++i) other->mCamera.mAngles[i] = mCamera.mAngles[i];
  other->mCamera.mTarget = mCamera.mTarget;
  other->mCamera.mDepthRange = mCamera.mDepthRange;
  for (int i = 0; i < 2; ++i) {
    other->mLightAngleA[i] = mLightAngleA[i];
    other->mLightAngleB[i] = mLightAngleB[i];
    other->mLightIntensity[i] = mLightIntensity[i];
  }
  other->mAmbient = mAmbient;
  other->Invalidate();
}

// ---------------------------------------------------------------------------
// Camera commands

void CvQView::RotateBy(double da, double db, double dc) {
  SetAngles(mCamera.mAngles[0] + da, mCamera.mAngles[1] + db, mCamera.mAngles[2] + dc);
  RestoreProjectionKind(true);
  RestoreReferencePlane();
}

// Scales the target about the origin together with the distance: a factor of 2 takes target (1, 0,
// 3) to (2, 0, 6) and distance 7 to 14. Zero, negative and tiny factors are refused, as they would
// collapse or flip the camera.
void CvQView::ScaleCamera(double f) {
  if (f < 1e-8) return;
  SetTarget(CvVec3{mCamera.mTarget.x * f, mCamera.mTarget.y * f, mCamera.mTarget.z * f});
  SetDistance(mCamera.mDistance * f);
}

void CvQView::CentreOnSelection(CvViewScene* scene) {
  CvVec3 centre{0, 0, 0};
  if (scene->HasSelectedObject()) {
    scene->GetSelectedObjectsCentre(centre);
  } else {
    scene->GetSelectedVerticesCentre(centre);
  }
  mCamera.mTarget = centre;
  Invalidate();
  mCameraChanged = 1;
}

void CvQView::FitToObject(CvMObject* object) {
  CvBox box;
  // The box starts out empty, so a null object makes FitToBox fall back to preset 0.
  box.mEmpty = 1;
  if (object != nullptr) object->GetWorldBounds(box);
  FitToBox(box);
}

void CvQView::FitToBox(const CvBox& box) {
  if (box.mEmpty) {
    ApplyPreset(0);
    return;
  }
  mCamera.mTarget =
      CvVec3{(box.mMin.x + box.mMax.x) * 0.5, (box.mMin.y + box.mMax.y) * 0.5, (box.mMin.z + box.mMax.z) * 0.5};
  // GetViewMatrix returns its cached matrix while the flag is set, so the new target must be
  // announced before it is called. A second Invalidate is needed below because the distance
  // changes after that rebuild.
  Invalidate();
  CvBox cam = box;
  const CvMatrix& view = GetViewMatrix();
  CvBoxTransform(&box, &view, &cam);
  const double w = cam.mMax.x - cam.mMin.x;
  const double h = cam.mMax.y - cam.mMin.y;
  CvRect vp = CurrentViewport();
  const double wv = std::max(vp.Width(), 1);
  const double hv = std::max(vp.Height(), 1);
  double c = (w / hv >= h / wv) ? w : h;
  switch (mCamera.mProjectionKind) {
    case kCvProjWide:
      c *= 0.7142857142857143;
      break;
    case kCvProjNarrow:
      c *= 1.6666666666666667;
      break;
    case kCvProjOrthographic:
      c /= std::min(1.0 / mCamera.mDistance, 1.2);
      break;
    default:
      c /= GetLensFactor();
      break;
  }
  // The factor 1.2 leaves a margin around the box.
  mCamera.mDistance = 1.2 * c;
  SetScaleOnly(0.5);
  Invalidate();
  mCameraChanged = 1;
}

// Moves the target by the start point minus the end point, against the drag, so that the scene
// follows the pointer. A drag within one pixel, or a failing ray, leaves the camera as it is.
void CvQView::PanByDrag(double ax, double ay, double bx, double by) {
  if (static_cast<int>(ax) == static_cast<int>(bx) && static_cast<int>(ay) == static_cast<int>(by)) return;
  CvVec3 e, fa, fb, e2;
  if (!ScreenToRayXY(CvPackWindowPoint(static_cast<int>(ax), static_cast<int>(ay)), &e2, &fa)) return;
  if (!ScreenToRayXY(CvPackWindowPoint(static_cast<int>(bx), static_cast<int>(by)), &e, &fb)) return;
  CvVec3 d{fa.x - fb.x, fa.y - fb.y, fa.z - fb.z};
  double l = 1.0;
  // Outside the orthographic kind d becomes a unit vector and l carries the length of the move.
  // With a drag vector of length 2 and a distance of 10 from e to fb, l is 0.2, and the wide kind
  // makes it 0.28. The orthographic kind keeps d at full length and l at 1.
  if (mCamera.mProjectionKind != kCvProjOrthographic) {
    CvVec3 ef{e.x - fb.x, e.y - fb.y, e.z - fb.z};
    double len = CvVec3Length(&ef);
    l = len > 0.0 ? CvVec3Length(&d) / len : 0.0;
    CvVec3Normalize(&d);
  }
  switch (mCamera.mProjectionKind) {
    case kCvProjWide:
      l *= kWideFactor;
      break;
    case kCvProjNarrow:
      l *= kNarrowFactor;
      break;
    case kCvProjOrthographic:
      l = 1.0;
      break;
    default:
      l *= std::max(GetLensFactor(), 1.0);
      break;
  }
  CvVec3Scale(&d, l, &d);
  if (mCamera.mMirrored) d.x = -d.x;
  mCamera.mTarget.x += d.x;
  mCamera.mTarget.y += d.y;
  mCamera.mTarget.z += d.z;
  Invalidate();
  mCameraChanged = 1;
}

// A null q stands for a click, which picks under the pointer; otherwise p and q are opposite
// corners of the dragged rectangle.
void CvQView::ZoomToRect(CvViewScene* scene, double px, double py, const double* q, bool zoomIn) {
  CvVec3 hitPoint{0, 0, 0};
  int hit = 0;
  double r = 0.5;
  if (q != nullptr) {
    const double qx = q[0];
    const double qy = q[1];
    // The pick is limited to the middle half of the rectangle in each direction, so things near
    // its edges don't decide the depth. Corners at 100 and 200 give 125 and 175, whichever comes
    // first.
    CvVec3 a{px - (px - qx) / 4.0, py - (py - qy) / 4.0, 0.0};
    CvVec3 b{qx + (px - qx) / 4.0, qy + (py - qy) / 4.0, 0.0};
    short pair[2];
    hit = PickPointInRect(scene, a, b, &hitPoint, pair);
    const double w = std::max(mViewRect.Width(), 1);
    const double h = std::max(mViewRect.Height(), 1);
    // The larger share of the view wins, so that the whole rectangle fits: 200 by 300 in a view of
    // 800 by 600 gives max(0.5, 0.25) = 0.5.
    r = std::max(std::fabs(py - qy) / h, std::fabs(px - qx) / w);
  } else {
    hit = PickSurfacePoint(scene, CvPackWindowPoint(static_cast<int>(px), static_cast<int>(py)), &hitPoint);
  }
  if (CvFailed()) return;
  // A click without a drag, or a degenerate drag, zooms by the default step.
  if (r <= 0.0) r = 0.5;
  if (mCamera.mMirrored) hitPoint.x = -hitPoint.x;
  if (hit == 0) {
    // Nothing was hit, so the target stays and only the distance changes: with r = 0.25, 8 becomes
    // 2 zooming in and 32 zooming out.
    mCamera.mDistance = zoomIn ? mCamera.mDistance * r : mCamera.mDistance / r;
  } else {
    CvVec3 eye;
    GetEyePosition(&eye);
    CvVec3 target = GetTarget();
    CvVec3 seg{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    CvVec3 rel{hitPoint.x - eye.x, hitPoint.y - eye.y, hitPoint.z - eye.z};
    double segSq = CvVec3LengthSquared(&seg);
    // The depth of the hit along the line from eye to target, as a fraction of that line; 1 means
    // level with the target. An eye that coincides with the target gives 0 instead of a division
    // by zero.
    double t = segSq > 0.0 ? CvVec3Dot(&rel, &seg) / segSq : 0.0;
    // With r = 0.25, t = 0.5 and distance 8, zooming in gives qd = 1 and e = 0.5, which the wide
    // kind raises to 0.7. The target then lies 0.7 behind the hit and the distance is 1.35.
    // Zooming out gives qd = 16 and e = 0, so the target is the hit itself.
    double qd = zoomIn ? r * t * mCamera.mDistance : t / r * mCamera.mDistance;
    double e = zoomIn ? qd * 0.5 : 0.0;
    switch (mCamera.mProjectionKind) {
      case kCvProjWide:
        e *= kWideFactor;
        break;
      case kCvProjNarrow:
        e *= kNarrowFactor;
        break;
      case kCvProjOrthographic:
        e *= 0.5;
        break;
      default:
        e *= GetLensFactor();
        break;
    }
    CvVec3 dir = seg;
    CvVec3Normalize(&dir);
    mCamera.mTarget = CvVec3{hitPoint.x + e * dir.x, hitPoint.y + e * dir.y, hitPoint.z + e * dir.z};
    mCamera.mDistance = qd + e * 0.5;
  }
  SetScaleOnly(0.5);
  Invalidate();
  mCameraChanged = 1;
}

bool CvQView::LookAlongNormal(int mode, CvViewScene* scene) {
  int kind = -1;
  CvVec3 n{0, 0, 0};
  // kind stays at -1 if the scene does not set it, and the method then gives up before touching
  // history or camera.
  scene->GetSelectionFrame(kind, n);
  if (CvFailed() || kind < 0) return false;
  // Stores the pending camera before the turn, so that UndoView can return to it.
  PushHistory();
  CvVec3 r = ((mode == 0 && kind == 2) || (mode == 1 && kind == 1)) ? CvVec3{0, 0, -1} : CvVec3{1, 0, 0};
  const CvMatrix inv = GetInverseViewMatrix();
  CvMatrixTransformVector(&inv, &r, &r);
  CvVec3Normalize(&r);
  // Either sign of the normal will do, so the one within 90 degrees of r is taken. This keeps the
  // turn short and is also what makes the arcsine below valid, as it cannot tell 60 degrees from
  // 120.
  if (CvVec3Dot(&n, &r) < 0) CvVec3Scale(&n, -1.0, &n);
  CvVec3 k;
  CvVec3Cross(&r, &n, &k);
  CvMatrix rot = Identity();
  double kl = CvVec3Length(&k);
  // For unit vectors the length of the cross product is the sine of the angle between them: 0.5
  // means a turn of 30 degrees. Near 0 they are already aligned and there is no axis to normalize,
  // so rot stays the identity. The cap at 1 stops rounding from turning the arcsine into NaN.
  if (kl > 1e-8) {
    CvVec3 axis = k;
    CvVec3Normalize(&axis);
    CvMatrixRotateAxis(&rot, std::fabs(std::asin(std::min(kl, 1.0))), &axis, &rot);
  }
  CvMatrix m;
  CvMatrixMultiply(&rot, &inv, &m);
  // Back from the inverse to a view matrix, from which the angles are read. The decomposed scale
  // and translation are dropped, so target and distance do not change.
  CvMatrixInverse(&m, &m);
  double a, b, c;
  CvVec3 scale, trans;
  CvMatrixDecompose(&m, &a, &b, &c, &scale, &trans);
  // An undecomposable matrix only beeps and leaves the angles alone; the method still answers
  // true.
  if (std::isnan(a) || std::isnan(b) || std::isnan(c)) {
    CvBeep();
  } else {
    SetAngles(a, b, c);
    mCameraChanged = 1;
  }
  return true;
}

// In axis-plane mode the answer is a fixed unit vector for the axis, and an axis outside 1 to 3
// leaves *out untouched, so callers should initialize it. In other modes it is the unit vector
// from eye to target.
void CvQView::GetViewDirection(CvVec3* out) {
  if (mReferenceMode == kCvRefAxisPlane) {
    switch (mReferenceAxis) {
      case 1:
        *out = CvVec3{1, 0, 0};
        break;
      case 2:
        *out = CvVec3{0, -1, 0};
        break;
      case 3:
        *out = CvVec3{0, 0, 1};
        break;
      default:
        break;
    }
    return;
  }
  CvVec3 eye, target;
  GetEyeAndTarget(&eye, &target);
  *out = CvVec3{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  CvVec3Normalize(out);
}

void CvQView::GetCameraTransform(CvMatrix* inOut) { mCamera.PlaceTransform(inOut); }

void CvQView::SetCameraFromTransform(const CvMatrix& matrix) {
  mCamera.FromTransform(matrix);
  Invalidate();
}

// ---------------------------------------------------------------------------
// History

void CvQView::ResetHistory() {
  for (CvViewHistoryEntry& e : mHistory) e.mEmpty = 1;
  mHistoryNewest = 0;
  mHistoryOldest = 0;
  mHistoryCurrent = 0;
  // Marks the camera as unsaved so that the first PushHistory stores it. That entry goes to slot
  // 1; slot 0 stays empty and stops UndoView there until the ring wraps.
  mCameraChanged = 1;
}

void CvQView::StoreHistoryEntry(int i) {
  if (i < 0 || i >= 10) return;
  CvViewHistoryEntry& e = mHistory[i];
  e.mProjectionKind = mCamera.mProjectionKind;
  e.mSavedProjectionKind = mSavedProjectionKind;
  e.mTarget = mCamera.mTarget;
  for (int k = 0; k < 3; ++k) e.mAngles[k] = mCamera.mAngles[k];
  e.mDistance = mCamera.mDistance;
  e.mScale = mCamera.mScale;
  e.mDepthRange = mCamera.mDepthRange;
  e.mReferenceAxis = mReferenceAxis;
  e.mSavedReferenceAxis = mSavedReferenceAxis;
  e.mReferenceMode = mReferenceMode;
  e.mEmpty = 0;
}

// Leaves the cached matrices and the projection alone; UndoView and RedoView refresh both
// afterwards.
void CvQView::LoadHistoryEntry(int i) {
  if (i < 0 || i >= 10) return;
  const CvViewHistoryEntry& e = mHistory[i];
  mCamera.mProjectionKind = e.mProjectionKind;
  mSavedProjectionKind = e.mSavedProjectionKind;
  mCamera.mTarget = e.mTarget;
  for (int k = 0; k < 3; ++k) mCamera.mAngles[k] = e.mAngles[k];
  mCamera.mDistance = e.mDistance;
  mCamera.mScale = e.mScale;
  mCamera.mDepthRange = e.mDepthRange;
  mReferenceAxis = e.mReferenceAxis;
  mSavedReferenceAxis = e.mSavedReferenceAxis;
  mReferenceMode = e.mReferenceMode;
  // Entries hold no saved mode, so a restored saved axis is paired with the entry's own mode
  // unless one is already saved.
  if (mSavedReferenceMode == 0) mSavedReferenceMode = e.mReferenceMode;
}

void CvQView::PushHistory() {
  if (!mCameraChanged) return;
  mHistoryCurrent = (mHistoryCurrent + 1) % 10;
  // Making the new entry the newest one discards everything that could be redone: after stepping
  // back from 6 to 3, a push lands on 4 and ends the ring there.
  mHistoryNewest = mHistoryCurrent;
  // When the ring is full the oldest entry is given up. The tenth push wraps to slot 0, the
  // oldest, so the oldest moves on to 1.
  if (mHistoryCurrent == mHistoryOldest) mHistoryOldest = (mHistoryOldest + 1) % 10;
  StoreHistoryEntry(mHistoryCurrent);
  mCameraChanged = 0;
}

void CvQView::UndoView() {
  // Stores an unsaved camera first, so that RedoView can come back to it. With a change pending at
  // slot 3, the push fills slot 4 and the undo then loads 3.
  PushHistory();
  if (mHistoryCurrent == mHistoryOldest) return;
  // Adding 9 steps back by one without going negative: 0 becomes 9.
  int i = (mHistoryCurrent + 9) % 10;
  if (mHistory[i].mEmpty || i == mHistoryNewest) return;
  mHistoryCurrent = i;
  LoadHistoryEntry(i);
  // The loaded camera is already in the ring, so it must not be pushed again.
  mCameraChanged = 0;
  if (!SetupProjectionOnViewport()) return;
  Invalidate();
}

void CvQView::RedoView() {
  if (mHistoryCurrent == mHistoryNewest) return;
  int i = (mHistoryCurrent + 1) % 10;
  // A step onto an empty entry or past the oldest one is refused: the ring
  // can only get there when the indices were damaged, and the camera stays.
  if (mHistory[i].mEmpty || i == mHistoryOldest) return;
  mHistoryCurrent = i;
  LoadHistoryEntry(i);
  mCameraChanged = 0;
  if (!SetupProjectionOnViewport()) return;
  Invalidate();
}

bool CvQView::CanUndoView() const {
  // A pending change can be undone once there is an earlier entry, since UndoView pushes it first.
  // Both indices are 0 only before the first push, because each push keeps the oldest apart from
  // the newest.
  if (mCameraChanged && (mHistoryNewest != 0 || mHistoryOldest != 0)) return true;
  if (mHistoryCurrent == mHistoryOldest) return false;
  int i = (mHistoryCurrent + 9) % 10;
  return !mHistory[i].mEmpty && i != mHistoryNewest;
}

// A pending change rules out redo, as pushing it would discard the later entries.
bool CvQView::CanRedoView() const { return mHistoryCurrent != mHistoryNewest && !mCameraChanged; }
