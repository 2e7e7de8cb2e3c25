// The object rotate tools (free, axis handle, about a clicked point) and the
// axis-handle move and scale.
#include "tools/CvTrackTT.h"

#include <cmath>
#include <new>

#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObject.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvObjectView.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackRegion.h"
#include "tools/CvQTrackSelectSupport.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

using cvtool::BoneModScope;
using cvtool::PickSurfaceObject;
using cvtool::RefreshNumeric;
using cvtool::ShowNumeric;

namespace {

using cvm::Add;
using cvm::Dot;
using cvm::Sub;

CvVec3 Translation(const CvMatrix& m) { return CvVec3{m.m[12], m.m[13], m.m[14]}; }

// Splits the matrix and keeps only the three angles, in radians; scale and translation are
// dropped.
CvVec3 AnglesOf(const CvMatrix& m) {
  double a = 0.0, b = 0.0, c = 0.0;
  CvVec3 scale{}, t{};
  CvMatrixDecompose(&m, &a, &b, &c, &scale, &t);
  return CvVec3{a, b, c};
}

// The world direction of handle axis `index` (0 x, 1 y, 2 z) of the object.
CvVec3 HandleAxis(CvMDocObj* scene, CvMObject* object, int index) {
  CvMatrix world;
  scene->GetWorldTransform(object, &world, nullptr);
  const CvVec3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  CvVec3 d;
  CvMatrixTransformVector(&world, &unit[index], &d);
  // The world matrix can carry scale, which would stretch the direction. Later steps need a unit
  // vector.
  CvVec3Normalize(&d);
  return d;
}

// Entries 3, 4 and 5 flag a hit on the x, y and z handle. The z case is the fallback and is not
// tested, so callers first make sure that one of the three is set.
int HitAxisIndex(const int sides[7]) { return sides[3] != 0 ? 0 : (sides[4] != 0 ? 1 : 2); }

}  // namespace

// Finds the point on the line through p along u that comes closest to the line through r0 and r1.
// u must already have unit length, while the ray direction is normalized here. On false, out is
// left untouched.
bool CvNearestPointOnLineToRay(const CvVec3& p, const CvVec3& u, const CvVec3& r0, const CvVec3& r1, CvVec3* out) {
  CvVec3 d = Sub(r1, r0);
  CvVec3Normalize(&d);
  const double b = Dot(u, d);
  // b is the cosine of the angle between the lines. Above 0.992 for its square they are within
  // about 5 degrees of parallel, where the divisor below nears zero and the point would jump far
  // along the line.
  if (b * b > 0.992) return false;
  // Closest points of the lines p + s u and r0 + t d (both unit).
  const CvVec3 w = Sub(p, r0);
  const double e = Dot(u, w);
  const double f = Dot(d, w);
  // Example: p = (0, 0, 0), u = (1, 0, 0) and a ray from (3, 5, 0) towards (3, 0, 0) give b = 0, e
  // = -3, f = 5 and so s = 3, the point (3, 0, 0).
  const double s = (b * f - e) / (1.0 - b * b);
  *out = Add(p, cvm::Scale(u, s));
  return true;
}

// ---------------------------------------------------------------------------
// The rotate base

CvTrackTT::CvTrackTT() { CvMatrixIdentity(&mStartTransform); }

void CvTrackTT::SnapAngles(double* a, double* b, double* c, double step) {
  const double unit = step * kCvPi;
  for (double* x : {a, b, c}) *x = std::round(*x / unit) * unit;
}

// Works from mStartTransform on each move, so r must be the whole turn since the press and
// rounding errors do not pile up over a long drag.
void CvTrackTT::ApplyRotation(CvMObject* object, const CvMatrix& r, double step) {
  double a = 0.0, b = 0.0, c = 0.0;
  CvVec3 scale{}, t{};
  CvMatrixDecompose(&mStartTransform, &a, &b, &c, &scale, &t);
  CvMatrix out;
  CvMatrixCompose(a, b, c, &scale, &t, &r, &out);
  out.mFlag = mStartTransform.mFlag;
  // Shift snaps the resulting angles, not the amount turned: an object at 30 degrees turned by 40
  // about the same axis reaches 70 and lands on 90 with step 0.5. A step of zero or less switches
  // this off for callers that snap on their own.
  if (CvIsKeyDown(VK_SHIFT) && step > 0.0) {
    CvMatrixDecompose(&out, &a, &b, &c, &scale, &t);
    SnapAngles(&a, &b, &c, step);
    // No extra rotation is passed this time, because the decomposed angles already contain r and
    // it would be applied twice.
    CvMatrixCompose(a, b, c, &scale, &t, nullptr, &out);
    out.mFlag = mStartTransform.mFlag;
  }
  object->SetTransform(out);
  object->InvalidateGeometry();
}

void CvTrackTT::DrawPivotMarkers() {
  // Both ends are the same point, so the segment has no length; its kind is what marks the pivot.
  mView->AddOverlaySegment(mStart3D, mStart3D, kCvOverlayPivotA);
  if (CvFailed()) return;
  mView->AddOverlaySegment(mStart3D, mStart3D, kCvOverlayPivotB);
}

// Gathers the selection into a temporary group so that it turns as one body. The undo point and
// the child transforms are saved before grouping changes the scene. On failure mRotObject is not
// set, and OnButtonUp dissolves the group after a successful start.
bool CvTrackTT::BuildTempGroup(CvMObject* key) {
  mDocObj->CommitUndoPoint(false);
  if (CvFailed()) return false;
  mDocObj->SaveChildTransforms();
  if (CvFailed()) return false;
  if (key->mIsCurrent) mSyncViewFromCamera = 1;
  CvMGroupObj* group = mDocObj->GroupSelectedObjects(key);
  if (group == nullptr || CvFailed()) return false;
  mRotObject = group;
  group->GetTransform(mStartTransform);
  mView->ClearOverlayList();
  ShowNumeric(3, AnglesOf(mStartTransform));
  ShowNumeric(4, CvVec3{0, 0, 0});
  RefreshNumeric();
  return true;
}

// Maps horizontal travel since the press to an angle, one full turn per viewport width; vertical
// travel is ignored. In a viewport 800 pixels wide, 200 pixels to the right give -pi / 2. An empty
// viewport counts as one pixel wide to avoid dividing by zero.
double CvTrackTT::DragAngle(int32_t point) const {
  CvRect rect;
  mView->GetViewportRect(&rect);
  const double w = rect.Width() > 0 ? rect.Width() : 1.0;
  return -(2.0 * kCvPi) * (CvPackedX(point) - CvPackedX(mStartPoint)) / w;
}

// Gives the same turn in two forms: the matrix to apply and the three numbers to display. In
// axis-plane mode it turns about the reference axis, otherwise about the line of sight.
void CvTrackTT::ReferenceRotation(double angle, CvMatrix* r, CvVec3* angles) const {
  CvMatrixIdentity(r);
  *angles = CvVec3{0, 0, 0};
  if (mView->GetReferenceMode() == kCvRefAxisPlane) {
    const int axis = mView->GetReferenceAxis();
    if (axis == 1) angles->x = angle;
    else if (axis == 2) angles->y = angle;
    else angles->z = angle;
    // At most one of the three angles is nonzero here, so the order of the calls does not affect
    // the result.
    CvMatrixRotateZ(r, angles->z, r);
    CvMatrixRotateX(r, angles->x, r);
    CvMatrixRotateY(r, angles->y, r);
    return;
  }
  CvVec3 eye, target;
  mView->GetEyeAndTarget(&eye, &target);
  // From the eye to the target, so the objects appear to turn in the plane of the screen. The
  // displayed values are this axis times the angle, not three separate axis angles.
  CvVec3 d = Sub(target, eye);
  CvVec3Normalize(&d);
  CvMatrixRotateAxis(r, angle, &d, r);
  *angles = cvm::Scale(d, angle);
}

bool CvTrackTT::SymmetricObject() const {
  return mDocObj->IsSymmetric() && mRotObject != nullptr && mRotObject->IsSymmetric();
}

// Reads the angles back from the object, so it has to run after the new transform is set.
void CvTrackTT::ShowTurn(const CvVec3& turn) {
  CvMatrix t;
  mRotObject->GetTransform(t);
  ShowNumeric(3, AnglesOf(t));
  ShowNumeric(4, turn);
  RefreshNumeric();
}

void CvTrackTT::EmitOverlay() {
  CvArray<CvOverlaySegment>* list = mView->GetOverlayList();
  if (list == nullptr) return;
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  mDocObj->EmitSegments(*list, identity, mView);
}

// Ends either a rubber band or a turn; the two exclude each other. A refused drag returns before
// it touches the selection.
bool CvTrackTT::OnButtonUp(int32_t point, int32_t /*tick*/) {
  if (mRefused != 0) return false;
  mView->ClearOverlayList();
  if (mRubberBand != 0) {
    CvArray<CvMObject*> hits(8);
    mView->CollectObjectsInRect(mDocObj->GetViewScene(), CvPackedPointVec(mStartPoint), CvPackedPointVec(point), &hits);
    const bool toggle = CvIsKeyDown(VK_SHIFT);
    // Shift is read at release, not at the press. With it each hit object flips its state; without
    // it the hits are simply added.
    for (CvMObject* o : hits) o->SetSelected(toggle ? !o->IsSelected() : true);
  } else if (mRotObject != nullptr) {
    // The group goes; its members keep where the turn left them.
    mDocObj->UngroupSelectedObjects();
    mRotObject = nullptr;
    // Still set only if the pointer did not move after a Shift press on a selected object, since
    // OnMouseMove clears it. That makes it a click, which takes the object out of the selection.
    if (mClickedSelected != nullptr) mClickedSelected->SetSelected(false);
  }
  // Runs after the ungrouping, so the selection holds the copies themselves and not the temporary
  // group when they are marked as created.
  if (mCopied != 0) {
    CvArray<CvMObject*> selected(8);
    mDocObj->GetSelectedObjects(selected);
    for (CvMObject* o : selected) o->SetUndoState(kCvObjCreated);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Free rotate

bool CvTrackTTFreeRotate::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mRotObject = nullptr;
  mRubberBand = 0;
  CvVec3 hit{0, 0, 0};
  CvMObject* object = nullptr;
  {
    // The braces end this scope object straight after the pick, before the selection is changed.
    BoneModScope boneMod(3);
    object = PickSurfaceObject(view, scene, point, &hit);
  }
  if (CvPending()) return false;
  // A hit on a member of a group stands for the whole group, so that the group is selected and
  // turned together.
  if (object != nullptr) object = scene->GetTopLevelObject(object);
  mStart3D = hit;
  mCur3D = hit;
  CvMObject* key = nullptr;
  if (CvIsKeyDown(VK_SHIFT)) {
    if (object == nullptr) {
      mRubberBand = 1;
    } else {
      if (object->IsSelected()) {
        // Deselecting has to wait for the release, because this press may also begin a turn of the
        // whole selection.
        mClickedSelected = object;
      } else {
        object->SetSelected(true);
      }
      key = object;
    }
  } else {
    // Under this restriction the hit is dropped, so the press falls through to a rubber band and
    // nothing can be turned.
    if (scene->IsEditRestrictedByAnimation(2)) {
      object = nullptr;
      // Pressing an unselected object or empty space replaces the selection. Pressing a selected
      // object skips this, so the others stay selected and turn with it.
      scene->SetAllObjectsSelected(false);
    } else if (object == nullptr || !object->IsSelected()) {
      scene->SetAllObjectsSelected(false);
    }
    if (object != nullptr) {
      object->SetSelected(true);
      if (CvIsKeyDown(VK_CONTROL)) {
        const CvVec3 zero{0, 0, 0};
        // The copies are made with no offset, in the place of the originals. The call receives the
        // address of object, so key is taken from it only afterwards.
        scene->DuplicateSelectedObjects(&zero, &object);
        if (CvFailed()) return false;
        mCopied = 1;
      }
      key = object;
    } else {
      mRubberBand = 1;
    }
  }
  if (key != nullptr) {
    BuildTempGroup(key);
  } else {
    ShowNumeric(3, CvVec3{0, 0, 0});
    ShowNumeric(4, CvVec3{0, 0, 0});
    RefreshNumeric();
  }
  return false;
}

// Does nothing without a group or a rubber band, which also covers a press whose grouping failed.
// A repeated point is skipped to save a redraw.
bool CvTrackTTFreeRotate::OnMouseMove(int32_t point, int32_t tick) {
  if ((mRotObject == nullptr && mRubberBand == 0) || point == mCurPoint) return false;
  mClickedSelected = nullptr;
  if (mRubberBand != 0) {
    mView->ClearOverlayList();
    AddRectOverlay(CvPackedPointVec(mStartPoint), CvPackedPointVec(point));
    mCurPoint = point;
    mTick = tick;
    return false;
  }
  CvMatrix r;
  CvVec3 turn;
  ReferenceRotation(DragAngle(point), &r, &turn);
  // The step of 0.5 lets Shift snap the result to quarter turns.
  return TurnStep(r, 1, 0.5, turn, false, point, tick);
}

// The step shared by the three rotate tools. r comes by value because the symmetry constraint may
// alter it. The constraint precedes the rotation, and the overlay and numbers follow it so that
// they show the new position.
bool CvTrackTT::TurnStep(CvMatrix r, int symmetricMode, double step, const CvVec3& turn, bool pivotMarks, int32_t point,
                         int32_t tick) {
  if (SymmetricObject()) CvMDocObj::ConstrainSymmetricTransform(r, symmetricMode);
  ApplyRotation(mRotObject, r, step);
  mView->ClearOverlayList();
  if (pivotMarks) DrawPivotMarkers();
  EmitOverlay();
  ShowTurn(turn);
  mCurPoint = point;
  mTick = tick;
  return !CvFailed();
}

// ---------------------------------------------------------------------------
// Axis-handle rotate

bool CvTrackTTRotate::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  int sides[7] = {0, 0, 0, 0, 0, 0, 0};
  CvVec3 hit{0, 0, 0};
  CvMObject* object = view->PickObject(scene->GetViewScene(), point, &hit, sides);
  if (CvPending()) return false;
  // Only a press on an axis handle starts this tool; a hit elsewhere on the object leaves no group
  // behind.
  if (object == nullptr || (sides[3] == 0 && sides[4] == 0 && sides[5] == 0)) return false;
  mStart3D = hit;
  mCur3D = hit;
  // Taken in world space from the clicked object before it joins the temporary group, whose own
  // axes need not be the same.
  mAxis = HandleAxis(scene, object, HitAxisIndex(sides));
  object->SetSelected(true);
  if (CvIsKeyDown(VK_CONTROL)) {
    const CvVec3 zero{0, 0, 0};
    scene->DuplicateSelectedObjects(&zero, &object);
    if (CvFailed()) return false;
    mCopied = 1;
  }
  BuildTempGroup(object);
  return false;
}

bool CvTrackTTRotate::OnMouseMove(int32_t point, int32_t tick) {
  if (mRefused != 0 || (mRotObject == nullptr && mRubberBand == 0) || point == mCurPoint) return false;
  if (mRotObject == nullptr) return false;
  mClickedSelected = nullptr;
  CvMatrix r;
  CvMatrixIdentity(&r);
  // The axis was fixed at the press and the angle is measured from there, so this is the whole
  // turn.
  CvMatrixRotateAxis(&r, DragAngle(point), &mAxis, &r);
  return TurnStep(r, 1, 0.5, CvVec3{0, 0, 0}, false, point, tick);
}

// ---------------------------------------------------------------------------
// Rotate about a clicked point

bool CvTrackTTGridRotate::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  // The undo point and the child transforms have to be stored before a copy or a group alters the
  // scene.
  scene->CommitUndoPoint(false);
  scene->SaveChildTransforms();
  if (CvFailed()) return false;
  CvVec3 pivot{0, 0, 0};
  if (view->GetReferenceMode() == kCvRefAxisPlane) {
    CvVec3 f, s;
    if (!view->ScreenToRayXY(point, &f, &s)) {
      CvSetSoftError(6);
      return false;
    }
    // 0 or 1: a hit ahead of or behind the eye; -1: the ray runs along the plane.
    if (view->MouseRayOnAxisPlane(point, scene->GetViewScene(), &pivot) < 0 || CvFailed()) {
      CvSetSoftError(6);
      return false;
    }
  } else {
    CvVec3 f, s;
    if (!view->ScreenToRayXY(point, &f, &s)) {
      CvSetSoftError(6);
      return false;
    }
    const CvVec3 n = Sub(s, f);
    const CvVec3 origin{0, 0, 0};
    // The plane passes through the world origin at right angles to the ray, so the pivot is the
    // point of the ray nearest the origin. A ray from (2, 1, 10) to (2, 1, 0) gives (2, 1, 0).
    if (CvIntersectLinePlane(&f, &s, &n, &origin, &pivot) < 0) {
      CvSetSoftError(6);
      return false;
    }
  }
  CvArray<CvMObject*> selected(8);
  scene->GetSelectedObjects(selected);
  if (CvFailed()) return false;
  // This tool does not pick an object, so there must already be a selection to turn.
  if (selected.mCount == 0) {
    CvSetSoftError(6);
    return false;
  }
  CvMObject* key = selected[0];
  if (CvIsKeyDown(VK_CONTROL)) {
    const CvVec3 zero{0, 0, 0};
    scene->DuplicateSelectedObjects(&zero, &key);
    if (CvFailed()) return false;
    mCopied = 1;
  }
  if (key->mIsCurrent) mSyncViewFromCamera = 1;
  CvMGroupObj* group = scene->GroupSelectedObjects(key);
  if (group == nullptr || CvFailed()) return false;
  mRotObject = group;
  group->GetTransform(mStartTransform);
  mStart3D = pivot;
  mCur3D = pivot;
  // Leads from the pivot to the group's origin: an origin at (5, 0, 0) and a pivot at (2, 0, 0)
  // give (3, 0, 0).
  mPivotOffset = Sub(Translation(mStartTransform), pivot);
  view->ClearOverlayList();
  ShowNumeric(3, AnglesOf(mStartTransform));
  ShowNumeric(4, CvVec3{0, 0, 0});
  RefreshNumeric();
  return false;
}

bool CvTrackTTGridRotate::OnMouseMove(int32_t point, int32_t tick) {
  if (mRefused != 0 || mRotObject == nullptr || point == mCurPoint) return false;
  double angle = DragAngle(point);
  CvMatrix r;
  CvVec3 turn;
  ReferenceRotation(angle, &r, &turn);
  // Snaps the amount turned to steps of 45 degrees, unlike ApplyRotation, which snaps the
  // resulting angles. The matrix has to be rebuilt from the snapped values or it would no longer
  // match the numbers shown.
  if (CvIsKeyDown(VK_SHIFT)) {
    SnapAngles(&turn.x, &turn.y, &turn.z, 0.25);
    if (mView->GetReferenceMode() == kCvRefAxisPlane) {
      CvMatrixIdentity(&r);
      CvMatrixRotateZ(&r, turn.z, &r);
      CvMatrixRotateX(&r, turn.x, &r);
      CvMatrixRotateY(&r, turn.y, &r);
    } else {
      // About the line of sight, turn is the axis times the angle, and rounding its parts singly
      // would tilt the axis. The angle is rounded instead, and the call below rewrites both r and
      // turn: 0.9 radians become pi / 4.
      angle = std::round(angle / (0.25 * kCvPi)) * 0.25 * kCvPi;
      ReferenceRotation(angle, &r, &turn);
    }
  }
  // After the group's own rotation the points sit at their offset from the
  // group's origin; moved to the pivot's frame, turned, moved back.
  CvMatrix m;
  CvMatrixIdentity(&m);
  // Example for a half turn about z with the offset (3, 0, 0): the group's origin goes to (3, 0,
  // 0), then (-3, 0, 0), then (-6, 0, 0). From x = 5 it ends at x = -1, as far from the pivot at x
  // = 2 as before.
  CvMatrixTranslateAfter(&m, &mPivotOffset, &m);
  CvMatrixMultiply(&r, &m, &m);
  const CvVec3 back = cvm::Scale(mPivotOffset, -1.0);
  CvMatrixTranslateAfter(&m, &back, &m);
  // The negative step keeps ApplyRotation from snapping a second time while Shift is held.
  return TurnStep(m, 0, -1.0, turn, true, point, tick);
}

// ---------------------------------------------------------------------------
// Handle move and scale

bool CvTrackTTMove::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  // Cleared first, so that a press which returns early leaves OnMouseMove and OnButtonUp with
  // nothing to do.
  mHandleObject = nullptr;
  if (scene->IsEditRestrictedByAnimation(2)) {
    CvBeep();
    return false;
  }
  // Shift at the press chooses moving, otherwise the drag scales. mApplied holds what has been
  // applied so far, so it starts as a zero offset for a move and as a factor of 1 for a scale.
  if (CvIsKeyDown(VK_SHIFT)) {
    mHandleMode = 1;
    mApplied = CvVec3{0, 0, 0};
  } else {
    if (scene->SelectedMeshesIncludeBones(0)) {
      CvDialog::StringBox(62098);
      return false;
    }
    mHandleMode = 2;
    mApplied = CvVec3{1, 1, 1};
  }
  int sides[7] = {0, 0, 0, 0, 0, 0, 0};
  CvVec3 hit{0, 0, 0};
  CvMObject* object = view->PickObject(scene->GetViewScene(), point, &hit, sides);
  if (CvPending()) return false;
  if (object == nullptr || (sides[3] == 0 && sides[4] == 0 && sides[5] == 0)) return false;
  const int axis = HitAxisIndex(sides);
  const int side = sides[6] != 0 ? 1 : 0;
  mAxis = HandleAxis(scene, object, axis);
  object->SetSelected(true);
  if (scene->IsEditRestrictedByAnimation(0)) {
    if (side == 1) mAxis = cvm::Scale(mAxis, -1.0);
  } else if (CvIsKeyDown(VK_CONTROL)) {
    const CvVec3 zero{0, 0, 0};
    scene->DuplicateSelectedObjects(&zero, &object);
    if (CvFailed()) return false;
    mCopied = 1;
  }
  // Set after the duplication, which received the address of object and may have changed it.
  mHandleObject = object;
  scene->CommitUndoPoint(false);
  scene->SaveChildTransforms();
  if (CvFailed()) return false;
  view->ClearOverlayList();
  CvBox box;
  object->GetBoundingBox(box);
  CvVec3 handles[6];
  CvBoxHandlePoints(&box, handles, false, false);
  // The handles lie in pairs, two for each axis. For y (axis 1) and side 1 the grabbed one is
  // entry 3 and the opposite one entry 2.
  CvVec3 grabbed = handles[2 * axis + side];
  CvVec3 opposite = handles[2 * axis + 1 - side];
  // A box that is flat along this axis puts both handles in one place and leaves no line to drag
  // along. The handles are then computed again with the last flag set and read from the same
  // entries.
  if (CvPointDistance(&grabbed, &opposite) < 1e-8) {
    CvBoxHandlePoints(&box, handles, false, true);
    grabbed = handles[2 * axis + side];
    opposite = handles[2 * axis + 1 - side];
  }
  CvMatrix world;
  scene->GetWorldTransform(object, &world, nullptr);
  CvMatrixTransformPoint(&world, &grabbed, &mStart3D);
  mCur3D = mStart3D;
  // The opposite handle stays put during a scale and, with the grabbed one, defines the line that
  // the pointer is projected onto.
  CvMatrixTransformPoint(&world, &opposite, &mFarHandle);
  return false;
}

bool CvTrackTTMove::OnMouseMove(int32_t point, int32_t tick) {
  if (mHandleObject == nullptr || point == mCurPoint) return false;
  CvVec3 r0, r1;
  if (!mView->ScreenToRayXY(point, &r0, &r1)) return false;
  const CvVec3 span = Sub(mStart3D, mFarHandle);
  const double length = CvVec3Length(&span);
  CvVec3 u = span;
  CvVec3Normalize(&u);
  CvVec3 q;
  // Fails when the view looks almost straight along the handle line. The objects then keep their
  // last state, and mCurPoint is not advanced.
  if (!CvNearestPointOnLineToRay(mFarHandle, u, r0, r1, &q)) return false;
  if (mHandleMode == 1) {
    const CvVec3 d = Sub(q, mStart3D);
    // Takes back the previous offset before applying the whole new one. With 2 applied and 5
    // wanted, the objects go back 2 and then forward 5.
    mDocObj->MoveSelectedObjectsBy(cvm::Scale(mApplied, -1.0), nullptr);
    mDocObj->MoveSelectedObjectsBy(d, nullptr);
    mApplied = d;
    ShowNumeric(1, q);
    ShowNumeric(2, d);
  } else {
    // The factor is the pointer's distance from the far handle over the original distance. With
    // the handles 4 apart and the pointer 6 from the far one it is 1.5. A zero length is replaced
    // by 1 to avoid dividing by zero.
    const double f = Dot(Sub(q, mFarHandle), u) / (length > 0.0 ? length : 1.0);
    // Never through the far handle: the objects do not flip.
    if (f < 1e-8) return false;
    // Safe to divide by: it starts at 1, and only factors of at least 1e-8 are stored.
    const double previous = mApplied.x;
    if (mDocObj->IsEditRestrictedByAnimation(0)) {
      // The object already carries the previous factor, so only the ratio is applied: going from
      // 1.2 to 1.5 takes 1.25. The other branch undoes the old factor and then applies the new one
      // in full.
      mDocObj->ScaleObjectAlongAxis(mHandleObject, f / previous, mAxis);
    } else {
      mDocObj->TransformSelectedVerticesEx(mFarHandle, CvVec3{1.0 / previous, 1, 1}, false, false, &mAxis);
      if (CvFailed()) return false;
      mDocObj->TransformSelectedVerticesEx(mFarHandle, CvVec3{f, 1, 1}, false, false, &mAxis);
    }
    mApplied.x = f;
    CvMNumericTransform numeric{};
    int flag = 0;
    mDocObj->GetNumericTransform(numeric, &flag);
    ShowNumeric(6, CvVec3{100.0 * f, 100.0, 100.0});
  }
  RefreshNumeric();
  mView->ClearOverlayList();
  CvArray<CvOverlaySegment>* list = mView->GetOverlayList();
  if (list != nullptr) {
    CvMatrix identity;
    CvMatrixIdentity(&identity);
    mDocObj->EmitSegments(*list, identity, mView);
  }
  mCur3D = q;
  mCurPoint = point;
  mTick = tick;
  return !CvFailed();
}

bool CvTrackTTMove::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  if (mHandleObject == nullptr) return false;
  if (mDocObj->IsCurrentObjectCamera()) mSyncViewFromCamera = 1;
  if (mDocObj->IsEditRestrictedByAnimation(0)) return true;
  CvArray<CvMObject*> meshes(8);
  mDocObj->CollectSelectedMeshes(meshes);
  // The boxes read below must reflect the moved or scaled vertices, so the cached geometry is
  // dropped first.
  for (CvMObject* m : meshes) m->InvalidateGeometry();
  CvArray<CvMObject*> selected(8);
  mDocObj->GetSelectedObjects(selected);
  mDocObj->SetAllObjectsSelected(false);
  // Each object's axis origin to the centre of its box, one at a time.
  for (CvMObject* o : selected) {
    // CentreObjectAxis takes no object and works on the selection, so each one is selected alone
    // in turn. The list was copied before the selection was cleared.
    o->SetSelected(true);
    mDocObj->CentreObjectAxis();
    o->SetSelected(false);
    if (CvFailed()) break;
  }
  // Also reached after a failure in the loop, so the user's selection comes back either way.
  for (CvMObject* o : selected) o->SetSelected(true);
  if (mCopied != 0) {
    for (CvMObject* o : selected) o->SetUndoState(kCvObjCreated);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Makers

CvQTrack* CvMakeTTFreeRotateTool() { return new (std::nothrow) CvTrackTTFreeRotate(); }
// The nothrow form gives null when memory runs out, so the caller must test the result.
CvQTrack* CvMakeTTRotateTool() { return new (std::nothrow) CvTrackTTRotate(); }
CvQTrack* CvMakeTTGridRotateTool() { return new (std::nothrow) CvTrackTTGridRotate(); }
CvQTrack* CvMakeTTMoveTool() { return new (std::nothrow) CvTrackTTMove(); }
