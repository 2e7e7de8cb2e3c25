// The line-tool base and the rectangle and circle projections.
#include "tools/CvQTrackLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMVecOps.h"
#include "core/CvPrefs.h"
#include "mesh/CvMBoolean.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackSelectSupport.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

int32_t gLastFinishTick = 0;
int32_t gLastFinishPoint = 0;

namespace {

// Milliseconds; this value holds until CvSetDoubleClickTime replaces it.
uint32_t gDoubleClickMs = 500;

// Projection kind of the parallel view.
constexpr int kParallelProjection = 1603;
// A rectangle or ellipse side below this many pixels counts as collapsed.
constexpr double kTinyExtent = 2.5;

using cvm::Dot;
using cvm::Sub;

}  // namespace

void CvSetDoubleClickTime(uint32_t ms) { gDoubleClickMs = ms; }
uint32_t CvGetDoubleClickTime() { return gDoubleClickMs; }

// ---------------------------------------------------------------------------
// CvQTrackLine

CvQTrackLine::CvQTrackLine() = default;

CvQTrackLine::~CvQTrackLine() {
  mScreenPoints.Clear();
  mNearPoints.Clear();
  mFarPoints.Clear();
  mPath.Clear();
}

// Records may hold fractions of a pixel while packed points are whole pixels. lround takes halves
// away from zero, so 10.5 becomes 11.
int32_t CvQTrackLine::Packed(const CvVec3& record) {
  return CvPackWindowPoint(static_cast<int>(std::lround(record.x)), static_cast<int>(std::lround(record.y)));
}

bool CvQTrackLine::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  return StartStroke(point, nullptr, tick, view, scene);
}

// Keeps the three arrays in step: index i in each belongs to the same window point. After a failed
// Add their lengths may differ, so the callers stop on false.
bool CvQTrackLine::AppendScreenPoint(const CvVec3& record) {
  CvVec3 nearPoint{0, 0, 0};
  CvVec3 farPoint{0, 0, 0};
  mView->ScreenToRay(record.x, record.y, &nearPoint, &farPoint);
  if (!mScreenPoints.Add(record) || !mNearPoints.Add(nearPoint) || !mFarPoints.Add(farPoint)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

// A given record replaces the packed point and keeps its fractions in the screen array. The arrays
// are not emptied here, so the new point goes behind those already present. False is the answer on
// success as well as on failure.
bool CvQTrackLine::StartStroke(int32_t point, const CvVec3* record, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvVec3 r = CvPackedPointVec(point);
  if (record != nullptr) {
    point = Packed(*record);
    r = *record;
  }
  mTick = tick;
  mView = view;
  mDocObj = scene;
  mStartPoint = point;
  mCurPoint = point;
  mPickedMesh = nullptr;
  if (!AppendScreenPoint(r)) return false;
  const int n = mNearPoints.mCount;
  CvVec3 d = Sub(mFarPoints[n - 1], mNearPoints[n - 1]);
  const double len = std::sqrt(Dot(d, d));
  // Near to far, at unit length; a ray of zero length leaves the zero vector and avoids dividing
  // by zero.
  if (len > 0.0) d = CvVec3{d.x / len, d.y / len, d.z / len};
  mDirection = d;
  return false;
}

// Snaps the point to a horizontal, vertical or 45-degree line through the reference, or through
// the last screen point when none is given; with neither, the point stays as it is. The longer
// distance is kept and the shorter one adjusted. From (100,100), the point (130,110) has 2*10 < 30
// and becomes (130,100), while (130,120) has 2*20 >= 30 and becomes (130,130).
void CvQTrackLine::ConstrainToLastPoint(int32_t point, int32_t* out, const int32_t* reference) {
  int rx = CvPackedX(point);
  int ry = CvPackedY(point);
  if (reference != nullptr) {
    rx = CvPackedX(*reference);
    ry = CvPackedY(*reference);
  } else if (mScreenPoints.mCount > 0) {
    const CvVec3& last = mScreenPoints[mScreenPoints.mCount - 1];
    rx = static_cast<int>(std::lround(last.x));
    ry = static_cast<int>(std::lround(last.y));
  }
  int x = CvPackedX(point);
  int y = CvPackedY(point);
  const int dx = std::abs(x - rx);
  const int dy = std::abs(y - ry);
  if (dy >= dx) {
    if (2 * dx < dy) {
      x = rx;
    } else {
      x = x >= rx ? rx + dy : rx - dy;
    }
  } else if (2 * dy < dx) {
    y = ry;
  } else {
    y = y >= ry ? ry + dx : ry - dx;
  }
  *out = CvPackWindowPoint(x, y);
}

// Projects p onto ray i and answers the position as a fraction: 0 at the near point, 1 at the far
// point, not clamped outside them. With near (0,0,10) and far (0,0,-10), the origin gives 200/400
// = 0.5.
double CvQTrackLine::DepthOnRay(int i, const CvVec3& p) const {
  const CvVec3 d = Sub(mFarPoints[i], mNearPoints[i]);
  const double dd = Dot(d, d);
  if (dd == 0.0) return 0.0;
  return Dot(Sub(p, mNearPoints[i]), d) / dd;
}

// Places the free records in space using the depths of the known ones around them. Path, screen
// and ray arrays share their indices, so the path must be as long as the screen points before the
// call.
void CvQTrackLine::ResolveDepths() {
  const int n = mPath.mCount;
  CV_ASSERT(mScreenPoints.mCount == n);
  CV_ASSERT(mNearPoints.mCount >= n && mFarPoints.mCount >= n);
  if (n == 0) return;

  // The known records' depths on their own rays.
  auto known = [&](int i) { return mPath[i].mKind != kCvPathFree; };
  // A kind from 0 to n-1 is the index of another record whose position counts instead.
  // BuildOnReferencePlane closes its outline this way, giving the last record kind 0.
  auto knownPosition = [&](int i) -> const CvVec3& {
    const int code = mPath[i].mKind;
    return code >= 0 && code < n ? mPath[code].mPos : mPath[i].mPos;
  };
  // Depth of the world origin on the first ray, used only when the path holds no known record at
  // all.
  const double t0 = DepthOnRay(0, CvVec3{0, 0, 0});
  int previous = -1;
  double tPrevious = t0;
  int i = 0;
  while (i < n) {
    if (known(i)) {
      previous = i;
      tPrevious = DepthOnRay(i, knownPosition(i));
      ++i;
      continue;
    }
    // A run of free records from i up to the next known one.
    int next = i;
    while (next < n && !known(next)) ++next;
    const bool hasNext = next < n;
    const double tNext = hasNext ? DepthOnRay(next, knownPosition(next)) : 0.0;
    for (int j = i; j < next; ++j) {
      double t = t0;
      // Between two known records the depth is weighted by the straight pixel distances to both.
      // With a = 30, b = 10, tPrevious = 0.2 and tNext = 0.6, t is 0.6*30/40 + 0.2*10/40 = 0.5.
      // When all three points coincide, the previous depth avoids a division by zero.
      if (previous >= 0 && hasNext) {
        const double a = std::hypot(mScreenPoints[j].x - mScreenPoints[previous].x,
                                    mScreenPoints[j].y - mScreenPoints[previous].y);
        const double b = std::hypot(mScreenPoints[j].x - mScreenPoints[next].x,
                                    mScreenPoints[j].y - mScreenPoints[next].y);
        t = a + b > 0.0 ? tNext * a / (a + b) + tPrevious * b / (a + b) : tPrevious;
      } else if (previous >= 0) {
        t = tPrevious;
      } else if (hasNext) {
        // Before the first known record its depth holds.
        t = tNext;
      }
      // The depth is applied to the record's own ray, so the point stays under its pixel and only
      // its distance from the viewer changes.
      const CvVec3 d = Sub(mFarPoints[j], mNearPoints[j]);
      mPath[j].mPos = CvVec3{mNearPoints[j].x + t * d.x, mNearPoints[j].y + t * d.y, mNearPoints[j].z + t * d.z};
    }
    i = next;
  }

  double gridSize = 0.0;
  const bool symmetric = mDocObj != nullptr && mDocObj->IsSymmetric();
  if (symmetric) {
    int style = 0, divisions = 0, subdivisions = 0;
    mDocObj->GetGridSettings(&style, &gridSize, &divisions, &subdivisions, nullptr, nullptr);
  }
  for (CvMPolylinePoint& p : mPath) {
    // The tolerance follows the grid: a grid size of 100 accepts x within 1e-6 of the symmetry
    // plane. Records of other kinds keep theirs, and remaining free ones become on-plane, so no
    // free record is left afterwards.
    if (symmetric && (p.mKind == kCvPathFree || p.mKind == kCvPathOnPlane) && std::fabs(p.mPos.x) < 1e-8 * gridSize) {
      p.mKind = kCvPathOnCentre;
    } else if (p.mKind == kCvPathFree) {
      p.mKind = kCvPathOnPlane;
    }
  }
}

// Turns the screen outline into a world path and builds lines from it. The answer is true on every
// path, so it does not tell whether anything was built.
bool CvQTrackLine::BuildOnReferencePlane() {
  if (mScreenPoints.mCount == 0) return true;
  const bool onCentre = mDocObj->IsSymmetric() && mView->GetAxisView() != -1 && mView->GetReferenceAxis() == 1;
  // The outline closes on its first point.
  if (!AppendScreenPoint(mScreenPoints[0])) return true;
  // Read once before the loop, so that all corners get the same kind even if the key changes
  // meanwhile.
  const bool alt = CvIsKeyDown(VK_MENU);
  const int n = mScreenPoints.mCount;
  mPath.mCount = 0;
  for (int i = 0; i < n; ++i) {
    CvVec3 p{0, 0, 0};
    if (mView->MouseRayOnAxisPlane(Packed(mScreenPoints[i]), mDocObj->GetViewScene(), &p) != 0 || CvFailed()) {
      // A pending error stays set for the caller. Any other failure is cleared with a beep, and
      // one corner that misses the plane abandons the whole outline.
      if (CvPending()) return true;
      CvClearError();
      CvBeep();
      return true;
    }
    CvMPolylinePoint record;
    record.mPos = p;
    // On the centre or with Alt, each corner keeps its own point on the reference plane. Otherwise
    // only the closing record is known, and as it refers to record 0, ResolveDepths moves all
    // corners to the depth of the first one.
    record.mKind = i == n - 1 ? 0 : onCentre ? kCvPathOnCentre : alt ? kCvPathOnPlane : kCvPathFree;
    if (!mPath.Add(record)) {
      CvOutOfMemory();
      return true;
    }
  }
  ResolveDepths();
  mDocObj->BuildLinesBetweenMeshes(mPath);
  return true;
}

// ---------------------------------------------------------------------------
// Rectangle projection

void CvQTrackLine::ShowPlanePoint(int32_t point) {
  CvVec3 p{0, 0, 0};
  if (mView->MouseRayOnAxisPlane(point, mDocObj->GetViewScene(), &p) != 0) p = CvVec3{0, 0, 0};
  // Clears a failure that is not pending, since this is only a coordinate display; left set, it
  // would make the CvFailed test in BuildOnReferencePlane reject a good corner at release.
  if (CvFailed() && !CvPending()) CvClearError();
  cvtool::ShowNumeric(1, p);
  cvtool::RefreshNumeric();
}

bool CvQTrackLine::MoveProjectionCorner(int32_t mouse, int32_t* point, CvVec3* old, bool* first) {
  // point must already hold the mouse point on entry, because it is rewritten only with Shift. The
  // comparison below uses the constrained point, so mouse moves that snap to the same corner draw
  // nothing.
  if (CvIsKeyDown(VK_SHIFT)) ConstrainSquare(mouse, point);
  if (*point == mCurPoint) return false;
  *first = mScreenPoints.mCount < 2;
  *old = CvVec3{0, 0, 0};
  // The second corner joins the screen points only; the ray arrays fall behind until SetOutline
  // rebuilds all three at release.
  if (*first) {
    if (!mScreenPoints.Add(CvPackedPointVec(*point))) {
      CvOutOfMemory();
      return false;
    }
  } else {
    *old = mScreenPoints[1];
  }
  mScreenPoints[1] = CvPackedPointVec(*point);
  CvVec3 nearPoint, farPoint;
  if (mView->ScreenToRayXY(mouse, &nearPoint, &farPoint)) {
    const CvVec3 d = Sub(farPoint, nearPoint);
    // Adds up the unnormalised rays of the moves on top of the unit direction of the press. The
    // ray comes from the mouse itself, not from the constrained corner.
    mDirection = CvVec3{mDirection.x + d.x, mDirection.y + d.y, mDirection.z + d.z};
  }
  return true;
}

void CvQTrackLine::EndProjectionMove(int32_t mouse, int32_t point, int32_t tick) {
  ShowPlanePoint(mouse);
  // Stores the constrained corner, which the next MoveProjectionCorner compares against.
  mCurPoint = point;
  mTick = tick;
}

bool CvQTrackRectProject::OnMouseMove(int32_t point, int32_t tick) {
  const int32_t mouse = point;
  CvVec3 old;
  bool first = false;
  if (!MoveProjectionCorner(mouse, &point, &old, &first)) return false;
  // Under XOR, drawing the old rectangle again erases it. On the first move none has been drawn
  // yet, so this would leave a stray mark.
  if (XorDrawing() && !first) AddRectOverlay(mScreenPoints[0], old);
  AddRectOverlay(mScreenPoints[0], mScreenPoints[1]);
  EndProjectionMove(mouse, point, tick);
  return false;
}

// Replaces the drag's two corners by the final outline and casts a ray for each point. The outline
// must not be mScreenPoints itself, which is emptied first.
bool CvQTrackLine::SetOutline(const CvArray<CvVec3>& outline) {
  mScreenPoints.mCount = 0;
  mNearPoints.mCount = 0;
  mFarPoints.mCount = 0;
  for (const CvVec3& p : outline) {
    if (!AppendScreenPoint(p)) return false;
  }
  return true;
}

// Works from the corner of the last move and ignores the release point. A click without a move has
// only one screen point, so it just clears the overlay and answers false.
bool CvQTrackRectProject::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  bool answer = false;
  if (mScreenPoints.mCount >= 2) {
    const double xmin = std::min(mScreenPoints[0].x, mScreenPoints[1].x);
    const double xmax = std::max(mScreenPoints[0].x, mScreenPoints[1].x);
    const double ymin = std::min(mScreenPoints[0].y, mScreenPoints[1].y);
    const double ymax = std::max(mScreenPoints[0].y, mScreenPoints[1].y);
    const bool thin = xmax - xmin < kTinyExtent;
    const bool flat = ymax - ymin < kTinyExtent;
    CvArray<CvVec3> outline(4);
    bool ok = true;
    // A rectangle collapsed in one direction becomes a line along its middle: corners (100,50) and
    // (101,200) give x = 100.5 from y = 50 to 200. Collapsed in both, it leaves the outline empty
    // and nothing is built.
    if (thin && !flat) {
      const double x = (xmin + xmax) / 2;
      ok = outline.Add(CvVec3{x, ymin, 0}) && outline.Add(CvVec3{x, ymax, 0});
    } else if (flat && !thin) {
      const double y = (ymin + ymax) / 2;
      ok = outline.Add(CvVec3{xmin, y, 0}) && outline.Add(CvVec3{xmax, y, 0});
    } else if (!thin && !flat) {
      // The corners run around the rectangle, because neighbours in the list are joined; a
      // diagonal order would cross the outline.
      ok = outline.Add(CvVec3{xmin, ymin, 0}) && outline.Add(CvVec3{xmin, ymax, 0}) &&
           outline.Add(CvVec3{xmax, ymax, 0}) && outline.Add(CvVec3{xmax, ymin, 0});
    }
    if (!ok) {
      CvOutOfMemory();
    } else if (outline.mCount > 0 && SetOutline(outline)) {
      if (CvIsKeyDown(VK_CONTROL)) {
        answer = CutInRect(CvVec3{xmin, ymin, 0}, CvVec3{xmax, ymax, 0});
      } else {
        answer = BuildOnReferencePlane();
      }
    } else {
      mScreenPoints.mCount = 0;
    }
  }
  mView->SetOverlayModeAndClear(0);
  return answer;
}

CvMObject* CvQTrackLine::PickAt(int32_t point, CvVec3* hit) {
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  return mView->PickWithFilter(mDocObj->GetViewScene(), point, hit, &v, &l, &f);
}

// Cuts mPickedMesh with the rays of the current outline, so SetOutline and the pick must come
// first. Without a mesh, or with a bone object, nothing is cut, yet the answer is still true.
bool CvQTrackLine::CutPickedMesh(bool closed) {
  if (mPickedMesh == nullptr || mPickedMesh->IsBoneObj()) return true;
  CvMatrix world, inverse;
  mDocObj->GetWorldTransform(mPickedMesh, &world, &inverse);
  const bool perspective = mView->GetProjectionKind() != kParallelProjection;
  CvMBoolean engine;
  engine.CutByStroke(mPickedMesh, mNearPoints, mFarPoints, closed, mDirection, false, false, inverse, perspective,
                     false);
  // The clean-up of degenerate elements is skipped when the cut left a pending error.
  if (CvPending()) return true;
  mPickedMesh->RemoveDegeneratesRepeatedly();
  return true;
}

// The mesh is chosen by a single pick at the centre of the rectangle. A mesh that lies only under
// its edges is therefore not cut.
bool CvQTrackRectProject::CutInRect(const CvVec3& cornerA, const CvVec3& cornerB) {
  const int32_t centre = CvPackWindowPoint(static_cast<int>(std::lround((cornerA.x + cornerB.x) / 2)),
                                           static_cast<int>(std::lround((cornerA.y + cornerB.y) / 2)));
  CvVec3 hit{0, 0, 0};
  CvMObject* object = PickAt(centre, &hit);
  if (CvPending()) return true;
  CvClearError();
  // Anything but a mesh there means nothing to cut.
  mPickedMesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  if (mPickedMesh == nullptr) return true;
  mWorldPerPixel = mView->WorldPerPixel(centre, hit);
  // Two screen points are the line of a collapsed rectangle and cut as an open stroke; four cut as
  // a closed outline.
  return CutPickedMesh(mScreenPoints.mCount != 2);
}

CvQTrack* CvMakeRectProjectTool() { return new (std::nothrow) CvQTrackRectProject(); }

// ---------------------------------------------------------------------------
// Circle projection

int CvQTrackCircleProject::SegmentCount() {
  // Fewer than three segments cannot enclose an area, so such a setting, or missing preferences,
  // falls back to 12.
  const int n = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mFlagDivNum : 0;
  return n >= 3 ? n : 12;
}

// Centred, p0 is the middle and p1 lies on the circle; otherwise the two are opposite corners of
// the bounding box. For (100,100), (140,120) and count 4, the centre is (120,110) and the points
// are (120,120), (140,110), (120,100) and (100,110). The first point is not repeated at the end.
bool CvQTrackCircleProject::MakeEllipse(const CvVec3& p0, const CvVec3& p1, int count, bool centred,
                                        CvArray<CvVec3>* out) {
  double cx = p0.x, cy = p0.y, rx = 0, ry = 0;
  if (centred) {
    const double r = std::hypot(p1.x - p0.x, p1.y - p0.y);
    rx = r;
    ry = r;
  } else {
    cx = (p0.x + p1.x) / 2;
    cy = (p0.y + p1.y) / 2;
    rx = std::fabs(p1.x - p0.x) / 2;
    ry = std::fabs(p1.y - p0.y) / 2;
  }
  for (int i = 0; i < count; ++i) {
    const double a = 2 * M_PI * i / count;
    if (!out->Add(CvVec3{cx + rx * std::sin(a), cy + ry * std::cos(a), 0.0})) {
      CvOutOfMemory();
      return false;
    }
  }
  return true;
}

void CvQTrackCircleProject::DrawEllipse(const CvVec3& p0, const CvVec3& p1) {
  CvArray<CvVec3> e(16);
  if (!MakeEllipse(p0, p1, SegmentCount(), false, &e)) return;
  // The modulo joins the last point back to the first.
  for (int i = 0; i < e.mCount; ++i) AddOverlaySegment(e[i], e[(i + 1) % e.mCount]);
}

bool CvQTrackCircleProject::OnMouseMove(int32_t point, int32_t tick) {
  const int32_t mouse = point;
  CvVec3 old;
  bool first = false;
  if (!MoveProjectionCorner(mouse, &point, &old, &first)) return false;
  if (XorDrawing() && !first) DrawEllipse(mScreenPoints[0], old);
  DrawEllipse(mScreenPoints[0], mScreenPoints[1]);
  EndProjectionMove(mouse, point, tick);
  return false;
}

bool CvQTrackCircleProject::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  bool answer = false;
  if (mScreenPoints.mCount >= 2) {
    const CvVec3 p0 = mScreenPoints[0];
    const CvVec3 p1 = mScreenPoints[1];
    CvArray<CvVec3> outline(16);
    if (MakeEllipse(p0, p1, SegmentCount(), false, &outline)) {
      // Unlike the rectangle, an ellipse that is too small in either direction is dropped
      // altogether and does not become a line.
      if (std::fabs(p1.x - p0.x) >= kTinyExtent && std::fabs(p1.y - p0.y) >= kTinyExtent) {
        if (SetOutline(outline)) {
          answer = CvIsKeyDown(VK_CONTROL) ? CutAlongOutline() : BuildOnReferencePlane();
        }
      } else {
        mScreenPoints.mCount = 0;
        mNearPoints.mCount = 0;
        mFarPoints.mCount = 0;
      }
    }
  }
  mView->SetOverlayModeAndClear(0);
  return answer;
}

// Searches along the outline for a surface, then picks the object at the place found, so a mesh
// touched only by the rim can be cut even when the centre is empty. The outline must not be empty,
// as its first element is addressed directly.
bool CvQTrackCircleProject::CutAlongOutline() {
  int32_t at = 0;
  const int hit = mView->PickSurfaceAlongPolygon(mDocObj->GetViewScene(), &mScreenPoints[0], mScreenPoints.mCount, 2,
                                                 true, &at);
  if (CvPending()) return true;
  CvClearError();
  if (hit == 0) return true;
  CvVec3 point{0, 0, 0};
  CvMObject* object = PickAt(at, &point);
  if (CvPending()) return true;
  CvClearError();
  mPickedMesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  if (mPickedMesh == nullptr) return true;
  mWorldPerPixel = mView->WorldPerPixel(at, point);
  return CutPickedMesh(true);
}

CvQTrack* CvMakeCircleProjectTool() { return new (std::nothrow) CvQTrackCircleProject(); }
