// The polyline tool: a chain of new lines drawn click by click.
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackLine.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

namespace {

// Polyline points match within this many pixels (|dx| + |dy|).
constexpr int kPointReach = 6;
// The second click of a finishing double-click lands within this reach.
constexpr int kDoubleClickReach = 4;

// Compares each axis on its own against 1e-8, so rounding differences between equal positions do
// not matter.
bool Near(const CvVec3& a, const CvVec3& b) {
  return std::fabs(a.x - b.x) < 1e-8 && std::fabs(a.y - b.y) < 1e-8 && std::fabs(a.z - b.z) < 1e-8;
}

}  // namespace

// Returns the lowest matching index, or -1. The limit is exclusive: offsets of 3 and 2 pixels add
// up to 5 and match, while 3 and 3 add up to 6 and do not.
int CvQTrackPolyline::FindScreenPoint(int32_t point) const {
  const int x = CvPackedX(point);
  const int y = CvPackedY(point);
  for (int i = 0; i < mScreenPoints.mCount; ++i) {
    const double d = std::fabs(mScreenPoints[i].x - x) + std::fabs(mScreenPoints[i].y - y);
    if (d < kPointReach) return i;
  }
  return -1;
}

// Finds the latest path entry that stands for the point under the mouse. An mKind of zero or more
// is the index of an earlier point: with four entries where entry 3 has mKind 0, a click near
// point 0 gives 3, which OnButtonDown takes as a click on the end of the chain. Two entries on the
// same vertex are matched the same way.
int CvQTrackPolyline::FindPathIndex(int32_t point) const {
  const int i = FindScreenPoint(point);
  if (i < 0 || mOutlineOnly != 0 || i >= mPath.mCount) return i;
  const CvMPolylinePoint& named = mPath[i];
  for (int j = mPath.mCount - 1; j >= i; --j) {
    const CvMPolylinePoint& r = mPath[j];
    if (r.mKind == i) return j;
    if (named.mKind == kCvPathOnVertex && r.mKind == kCvPathOnVertex && r.mElement == named.mElement) return j;
  }
  return i;
}

int CvQTrackPolyline::RemoveLastPoint() {
  if (mScreenPoints.mCount > 0) {
    // The ray lists follow the screen points, so that a point added later
    // keeps its own ray.
    --mScreenPoints.mCount;
    // The ray lists may be shorter than the screen points, so they are cut only when longer.
    if (mNearPoints.mCount > mScreenPoints.mCount) mNearPoints.mCount = mScreenPoints.mCount;
    if (mFarPoints.mCount > mScreenPoints.mCount) mFarPoints.mCount = mScreenPoints.mCount;
    if (mPath.mCount > 0) --mPath.mCount;
  }
  return mScreenPoints.mCount;
}

// Entries that refer to another point are passed over, so the index returned names an original
// entry and AddNumericPoint never stores a reference to a reference.
int CvQTrackPolyline::FindFreePathPoint(const CvVec3& p) const {
  for (int i = 0; i < mPath.mCount; ++i) {
    if (mPath[i].mKind < 0 && Near(mPath[i].mPos, p)) return i;
  }
  return -1;
}

// When the last entry refers to an earlier one, the position of that earlier entry counts as well
// as its own.
bool CvQTrackPolyline::IsLastPathPoint(const CvVec3& p) const {
  if (mPath.mCount == 0) return false;
  const CvMPolylinePoint& last = mPath[mPath.mCount - 1];
  if (Near(last.mPos, p)) return true;
  return last.mKind >= 0 && last.mKind < mPath.mCount && Near(mPath[last.mKind].mPos, p);
}

// Turns the rubber segment into a fixed one. DrawRubber starts at the last screen point, so it
// must run before r is appended, or the segment would have no length. mRubberShown stays 0 so that
// the next move does not erase the segment just kept.
bool CvQTrackPolyline::KeepRubberTo(const CvVec3& r) {
  if (mRubberShown != 0) {
    DrawRubber();
    mRubberShown = 0;
  }
  mRubberEnd = r;
  DrawRubber();
  return AppendScreenPoint(r);
}

bool CvQTrackPolyline::KeepCollecting() {
  mKeepAfterRelease = 1;
  return false;
}

void CvQTrackPolyline::DrawRubber() {
  const int n = mScreenPoints.mCount;
  if (n < 1) return;
  // Without XOR drawing the fixed segments are added again along with the rubber one. DrawMarks
  // calls back only when XOR drawing is on, so the two cannot recurse endlessly.
  if (!XorDrawing()) DrawMarks();
  const CvVec3& last = mScreenPoints[n - 1];
  AddOverlaySegment(last, mRubberEnd);
  if (mOutlineOnly == 0) AddRectOverlay(CvVec3{last.x - 2, last.y - 2, 0}, CvVec3{last.x + 2, last.y + 2, 0});
}

void CvQTrackPolyline::DrawMarks() {
  for (int i = 1; i < mScreenPoints.mCount; ++i) {
    const CvVec3& a = mScreenPoints[i - 1];
    AddOverlaySegment(a, mScreenPoints[i]);
    if (mOutlineOnly == 0) AddRectOverlay(CvVec3{a.x - 2, a.y - 2, 0}, CvVec3{a.x + 2, a.y + 2, 0});
  }
  if (mRubberShown != 0 && XorDrawing()) DrawRubber();
}

void CvQTrackPolyline::SetRubberEnd(int32_t point) { mRubberEnd = CvPackedPointVec(point); }

int32_t CvQTrackPolyline::Constrain45(int32_t point) {
  int32_t out = point;
  ConstrainToLastPoint(point, &out, nullptr);
  return out;
}

// In XOR mode drawing the same segment twice removes it, so the old one is drawn again before
// mRubberEnd changes.
void CvQTrackPolyline::MoveRubberTo(const CvVec3& end) {
  if (mRubberShown != 0 && XorDrawing()) {
    DrawRubber();
    mRubberShown = 0;
  }
  mRubberEnd = end;
  DrawRubber();
  mRubberShown = 1;
}

bool CvQTrackPolyline::IsSecondClickOfFinish(int32_t point, int32_t /*tick*/) {
  if (gLastFinishTick == 0) return false;
  // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: from 0xFFFFFFF0
  // to 0x10 it gives 32.
  const uint32_t elapsed = CvTickCount() - static_cast<uint32_t>(gLastFinishTick);
  const int d = std::abs(CvPackedX(point) - CvPackedX(gLastFinishPoint)) +
                std::abs(CvPackedY(point) - CvPackedY(gLastFinishPoint));
  return elapsed < CvGetDoubleClickTime() && d < kDoubleClickReach;
}

// Puts the click on the axis plane and returns false if there is no such point; a pending error is
// left for the caller, others are cleared.
bool CvQTrackPolyline::SnapClickToPlane(int32_t* q, CvVec3* r, CvVec3* p, bool* clampedX) {
  *clampedX = false;
  if (mView->MouseRayOnAxisPlane(*q, mDocObj->GetViewScene(), p) != 0 || CvFailed()) {
    if (!CvPending()) CvClearError();
    return false;
  }
  const bool shift = CvIsKeyDown(VK_SHIFT);
  const bool alt = CvIsKeyDown(VK_MENU);
  const bool axisView = mView->GetAxisView() != -1;
  // Amounts to snapping in every axis view, and elsewhere only with Alt and without Shift. The
  // screen values are then projected from the snapped position so that both describe the same
  // point.
  if ((shift && axisView) || (!shift && (alt || axisView))) {
    *clampedX = SnapVector(p);
    mView->ProjectPoint2D(*p, q);
    mView->ProjectPoint(*p, r);
  }
  return true;
}

// Turns a click into one path record and one screen point. The two lists must grow together, since
// Finish builds lines only when their counts agree; a finishing click adds to neither.
bool CvQTrackPolyline::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  mView = view;
  mDocObj = scene;
  mFinishRequested = 0;
  mOutlineOnly = 0;
  int32_t q = point;
  if (mScreenPoints.mCount > 0 && CvIsKeyDown(VK_SHIFT)) ConstrainToLastPoint(point, &q, nullptr);
  CvVec3 r = CvPackedPointVec(q);

  CvVec3 hit{0, 0, 0};
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvMObject* object = mView->PickWithFilter(mDocObj->GetViewScene(), q, &hit, &v, &l, &f);
  if (CvPending()) return false;
  CvClearError();
  CvMMeshObj* mesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  // A vertex hit attaches by itself, a line or face only with Ctrl. Bone objects never attach, so
  // clicks on them are placed like clicks on empty space.
  const bool attached = mesh != nullptr && !mesh->IsBoneObj() && (v != nullptr || CvIsKeyDown(VK_CONTROL));

  CvMPolylinePoint record;
  const int last = mScreenPoints.mCount - 1;
  if (!attached) {
    CvVec3 p{0, 0, 0};
    bool clampedX = false;
    const bool alt = CvIsKeyDown(VK_MENU);
    if (!SnapClickToPlane(&q, &r, &p, &clampedX)) {
      if (CvPending()) return false;
      if (alt) {
        CvBeep();
        return false;
      }
      // Without Alt a click that misses the plane is still accepted, with the origin as its
      // position; with Alt it is refused.
      p = CvVec3{0, 0, 0};
    }
    const int earlier = FindScreenPoint(q);
    record.mPos = p;
    // Clicking an earlier point stores its index as the kind: with four points, a click near point
    // 1 gives mKind 1. The last point is left out because clicking it ends the chain.
    if (earlier >= 0 && earlier != last) {
      record.mKind = earlier;
    } else {
      record.mKind = alt && clampedX ? kCvPathOnCentre : alt ? kCvPathOnPlane : kCvPathFree;
    }
  } else {
    const int earlier = FindScreenPoint(q);
    record.mPos = hit;
    if (earlier >= 0 && earlier != last) {
      record.mKind = earlier;
    } else {
      record.mMesh = mesh;
      // The order decides when the pick reports several elements: vertex before line before face.
      if (v != nullptr) {
        record.mElement = v;
        record.mKind = kCvPathOnVertex;
      } else if (l != nullptr) {
        record.mElement = l;
        record.mKind = kCvPathOnLine;
      } else {
        CV_ASSERT(f != nullptr);
        record.mElement = f;
        record.mKind = kCvPathOnFace;
      }
    }
  }

  if (mScreenPoints.mCount > 0) {
    // Tested before anything is added, so mPath.mCount - 1 is still the previous click: with three
    // entries, index 2 finishes.
    if (FindPathIndex(q) == mPath.mCount - 1) {
      mFinishRequested = 1;
      return false;
    }
    if (!KeepRubberTo(r)) return false;
  } else {
    // The second press of a double-click that ended a chain arrives with no points; it must not
    // begin a new chain.
    if (IsSecondClickOfFinish(point, tick)) {
      mFinishRequested = 1;
      return false;
    }
    StartStroke(q, &r, tick, view, scene);
    if (CvFailed()) return false;
  }
  if (!mPath.Add(record)) {
    CvOutOfMemory();
    return false;
  }
  mStartPoint = point;
  return false;
}

bool CvQTrackPolyline::OnMouseMove(int32_t point, int32_t tick) {
  int32_t q = point;
  if (CvIsKeyDown(VK_SHIFT)) ConstrainToLastPoint(point, &q, nullptr);
  if (q == mCurPoint) return false;
  MoveRubberTo(CvPackedPointVec(q));
  mCurPoint = q;
  mTick = tick;
  return false;
}

bool CvQTrackPolyline::OnButtonUp(int32_t point, int32_t tick) {
  if (mFinishRequested != 0) {
    gLastFinishTick = static_cast<int32_t>(CvTickCount());
    gLastFinishPoint = point;
    return Finish(point, tick);
  }
  // Forgetting the last finish keeps a later first click from being taken for the second half of a
  // double-click.
  gLastFinishTick = 0;
  return KeepCollecting();
}

bool CvQTrackPolyline::Finish(int32_t /*point*/, int32_t /*tick*/) {
  // A line needs two points. ResolveDepths runs first because the builder reads the positions in
  // mPath.
  if (mScreenPoints.mCount > 1 && mPath.mCount == mScreenPoints.mCount) {
    ResolveDepths();
    mDocObj->BuildLinesBetweenMeshes(mPath);
  }
  if (mView != nullptr) mView->SetOverlayModeAndClear(0);
  mKeepAfterRelease = 0;
  return !CvPending();
}

// Returns 0 on failure, 1 when the point was added and 2 when the chain was ended.
int CvQTrackPolyline::AddNumericPoint(const CvVec3& typed, bool isNew, bool relative, bool finish, CvQView* view,
                                      CvMDocObj* scene) {
  CvMPolylinePoint record;
  record.mKind = kCvPathOnPlane;
  if (isNew) {
    mView = view;
    mDocObj = scene;
  }
  CvVec3 p = typed;
  if (relative && mPath.mCount > 0) {
    const CvMPolylinePoint& last = mPath[mPath.mCount - 1];
    // A relative entry counts from the real position of the last point, so a reference is followed
    // first: base (1, 0, 0) and typed (0, 2, 0) give (1, 2, 0).
    const CvVec3& base = last.mKind >= 0 && last.mKind < mPath.mCount ? mPath[last.mKind].mPos : last.mPos;
    p = CvVec3{base.x + p.x, base.y + p.y, base.z + p.z};
  }
  record.mPos = p;
  int32_t screen = 0;
  CvVec3 r{0, 0, 0};
  mView->ProjectPoint2D(p, &screen);
  mView->ProjectPoint(p, &r);
  // Typing the last point again ends the chain just as clicking it does; the typed point itself is
  // not added.
  if (finish || IsLastPathPoint(p)) {
    if (mPath.mCount > 1) Finish(screen, static_cast<int32_t>(CvTickCount()));
    return CvPending() ? 0 : 2;
  }
  const int same = FindFreePathPoint(p);
  if (same >= 0) record.mKind = same;
  if (isNew || mScreenPoints.mCount == 0) {
    StartStroke(screen, &r, static_cast<int32_t>(CvTickCount()), mView, mDocObj);
    if (CvFailed()) return 0;
  } else {
    MoveRubberTo(r);
    // Marks the segment just drawn as fixed, so the next rubber move does not erase it.
    mRubberShown = 0;
    if (!AppendScreenPoint(r)) return 0;
  }
  if (!mPath.Add(record)) {
    CvOutOfMemory();
    return 0;
  }
  mStartPoint = screen;
  mKeepAfterRelease = 1;
  return 1;
}

CvQTrack* CvMakePolylineTool() { return new (std::nothrow) CvQTrackPolyline(); }
