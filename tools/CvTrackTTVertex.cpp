// Element rotation about a clicked point, the bend with bone swing and
// twist, and the region and body scale.
#include "tools/CvTrackTTVertex.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMGeom.h"
#include "core/CvMLine.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvObjectView.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackGeom.h"
#include "tools/CvQTrackSc.h"
#include "view/CvQView.h"

namespace {

// The 45 degree step a Shift drag snaps to in MoveSelection.
constexpr double kQuarterPi = 0.7853981633974475;

using cvm::Add;
using cvm::Dot;
using cvm::Sub;
using cvtrack::MeshDirection;
using cvtrack::MeshPoint;
using cvtrack::Turned;

double ViewWidth(CvQView* view) {
  CvRect rect;
  view->GetViewportRect(&rect);
  return rect.Width() > 0 ? rect.Width() : 1.0;
}

// Both hooks are optional and tested separately. Groups 3 and 4 receive the same triple, and the
// window is refreshed after both are set.
void ShowGroups(const CvVec3& v) {
  if (gCvNumericInputHooks.mSetValues != nullptr) {
    gCvNumericInputHooks.mSetValues(3, v.x, v.y, v.z);
    gCvNumericInputHooks.mSetValues(4, v.x, v.y, v.z);
  }
  if (gCvNumericInputHooks.mShowValues != nullptr) gCvNumericInputHooks.mShowValues();
}

}  // namespace

// ---------------------------------------------------------------------------
// The element rotate base

CvTrackTTVertexRotate::CvTrackTTVertexRotate() = default;

// The z slot carries the last drag angle in radians after any Shift snap, since MoveSelection
// stores it there with x and y at zero. The fourth value is a constant and does not follow the
// drag.
void CvTrackTTVertexRotate::GetRotation(double out[4]) const {
  out[0] = mRotation.x;
  out[1] = mRotation.y;
  out[2] = mRotation.z;
  out[3] = -1.0;
}

// The base turns nothing. MoveSelection calls this with the snapped angle measured from the press,
// and the grid and handle tools do the turning in their own versions.
void CvTrackTTVertexRotate::Rotate(double /*angle*/) {}

// Null means that the press hit no mesh or a mesh that is not a bone object, so callers use the
// result as their test for bone handling.
CvMBoneObj* CvTrackTTVertexRotate::PickedBoneObject() const {
  if (mPickMesh == nullptr || !mPickMesh->IsBoneObj()) return nullptr;
  return dynamic_cast<CvMBoneObj*>(mPickMesh);
}

// The world axis of the turn. A twist uses the bone axis, and a swing uses it only when Ctrl or
// Alt chose one at the press. That axis is fixed for the whole drag, while the view's axis is
// asked for again at each call.
CvVec3 CvTrackTTVertexRotate::TurnAxis() const {
  if (mBoneMode == kCvBoneTwist || (mBoneMode == kCvBoneSwing && mAxisMode != 0)) return mBoneAxis;
  return CvViewTurnAxis(mView);
}

// Returns false on success as well as on failure, so the outcome is in mPhase: kCvRegionMove when
// there is something to turn, kCvRegionIdle otherwise. It is set to idle early, so an early return
// leaves a tool whose moves do nothing.
bool CvTrackTTVertexRotate::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mStepDelta = CvVec3{0, 0, 0};
  mTotalDelta = CvVec3{0, 0, 0};
  mBoneMode = kCvBoneTurnNone;
  mAxisMode = 0;
  mRotation = CvVec3{0, 0, 0};
  mPhase = kCvRegionIdle;
  mCtrlAtPress = CvIsKeyDown(VK_CONTROL) ? 1 : 0;
  if (!AddScreenPoint(point)) return false;

  // The element under the press.
  auto [object, world, local, v, l, f, selected] = cvtrack::PickNearest(view, scene->GetViewScene(), point);
  if (CvPending()) return false;
  // An element whose editing the animation restricts is handled like a press on empty space:
  // mPickMesh becomes null and the bone setup is skipped.
  if (object != nullptr && scene->IsEditRestrictedByAnimation(2) && scene->IsMeshEditUnderAnimation(object)) {
    object = nullptr;
  }
  mPickMesh = dynamic_cast<CvMMeshObj*>(object);
  CvMBoneObj* bone = PickedBoneObject();

  if (bone != nullptr) {
    // The selection as it was, for a Shift-click to restore; then none.
    CvArray<CvMObject*> meshes(8);
    // All meshes of the scene are visited because the clear that follows covers the scene, not
    // just the picked bone. The saved lists must be filled before it, or a Shift-click would have
    // nothing to restore.
    scene->CollectMeshes(scene, meshes);
    for (CvMObject* o : meshes) {
      auto* m = dynamic_cast<CvMMeshObj*>(o);
      if (m == nullptr) continue;
      m->UpdateSelectionCache();
      m->CollectSelected(0, nullptr, &mSavedLines, &mSavedVertices);
      if (CvPending()) return false;
    }
    scene->ClearElementSelection();
    mPickedLine = l;
    mPickedJoint = v;
    bool wholeJoint = false;
    if (v != nullptr && l == nullptr && !bone->HasSelectedVertices()) {
      // The bone starting at the joint, else the first line at it.
      for (CvMLine* around : CvMLinesAround(v)) {
        // The first line found is kept only as a fallback. If A ends at the joint and B starts
        // there, l becomes A and then B; with A alone it stays A.
        if (l == nullptr) l = around;
        if (around->mV0 == v) {
          l = around;
          break;
        }
      }
      // With this flag every line that starts at the joint turns, not just the one chosen above.
      wholeJoint = (v->mFlags & 0x100) != 0;
    }
    if (l != nullptr && !bone->HasSelectedVertices()) {
      int mode = 4;
      uint8_t middleSelected = 0;
      CvVec3 at{};
      int flag = 0;
      CvMObject* middle = view->PickElement(scene->GetViewScene(), point, &mode, &middleSelected, &at, &flag);
      if (CvPending()) return false;
      // The second pick passes mode in and reads it back. A twist needs the same bone object, mode
      // still 4 and a bound bone; any other result is a swing.
      mBoneMode = (middle == bone && mode == 4 && bone->IsBound()) ? kCvBoneTwist : kCvBoneSwing;
      CvArray<CvMLine*> starts(4);
      if (wholeJoint) {
        for (CvMLine* around : CvMLinesAround(v)) {
          if (around->mV0 == v && !starts.Add(around)) {
            CvOutOfMemory();
            return false;
          }
        }
      }
      // Covers both the single-bone case and a flagged joint from which no line starts, so the
      // loop below has at least one start.
      if (starts.mCount == 0 && !starts.Add(l)) {
        CvOutOfMemory();
        return false;
      }
      for (CvMLine* s : starts) {
        // Each pass overwrites mJointLocal, so the last start's value is the pivot that remains.
        // Several starts occur only for a whole joint, where they all share the same first vertex.
        mJointLocal = bone->MarkBonesBelow(s);
        if (CvPending()) return false;
        // Once marked, the bones below are those that turn.
        CvArray<CvMLine*> below(8);
        bone->CollectBonesBelow(s, &below);
        if (CvPending()) return false;
        for (CvMLine* b : below) {
          if (!mTurnBones.Add(b)) {
            CvOutOfMemory();
            return false;
          }
        }
      }
      CvMatrix boneWorld, boneInverse;
      scene->GetWorldTransform(bone, &boneWorld, &boneInverse);
      CvMBoneRecord* record = bone->FindBoneRecord(l);
      if (mBoneMode == kCvBoneTwist) {
        mBoneAxisLocal = Sub(l->mV1->mPos, l->mV0->mPos);
        CvVec3Normalize(&mBoneAxisLocal);
        // The axis is normalised again after the transform because a scaled bone object would
        // change its length.
        CvMatrixTransformVector(&boneWorld, &mBoneAxisLocal, &mBoneAxis);
        CvVec3Normalize(&mBoneAxis);
      } else if (CvIsKeyDown(VK_CONTROL) || CvIsKeyDown(VK_MENU)) {
        // Ctrl wins when both keys are down. Without a bone record there is no frame to take an
        // axis from, so the mode falls back to 0 and the view's turn axis is used.
        mAxisMode = CvIsKeyDown(VK_CONTROL) ? 1 : 2;
        if (record == nullptr) {
          mAxisMode = 0;
        } else {
          const CvVec3 unitZ{0, 0, 1};
          CvVec3 z;
          CvMatrixTransformVector(&record->mCurrent, &unitZ, &z);
          if (mAxisMode == 1) {
            mBoneAxisLocal = z;
          } else {
            const CvVec3 along = Sub(l->mV1->mPos, l->mV0->mPos);
            // Ctrl turns about the record's own z direction, Alt about the direction perpendicular
            // to both z and the bone. With z at (0,0,1) and a bone along (5,0,0), the cross
            // product is (0,5,0), normalised to (0,1,0).
            CvVec3Cross(&z, &along, &mBoneAxisLocal);
          }
          CvVec3Normalize(&mBoneAxisLocal);
          CvMatrixTransformVector(&boneWorld, &mBoneAxisLocal, &mBoneAxis);
          CvVec3Normalize(&mBoneAxis);
        }
      }
      // The turned bones' records as they stand at the press.
      for (CvMLine* b : mTurnBones) {
        CvMBoneRecord* r = bone->FindBoneRecord(b);
        CvMatrix start;
        CvMatrixIdentity(&start);
        double twist = 0.0;
        if (r != nullptr) {
          BoneBackup(r);
          start = r->mCurrent;
          twist = r->mTwist;
        }
        if (!mBoneStart.Add(start) || !mTwistBase.Add(twist)) {
          CvOutOfMemory();
          return false;
        }
      }
    }
  }

  if (PrepareMove()) {
    mPhase = kCvRegionMove;
  } else {
    if (CvPending()) return false;
    scene->ClearElementSelection();
    mPhase = kCvRegionIdle;
  }
  // Done after PrepareMove so that the joint's world position is the outer centre Rotate hands to
  // the bend.
  if (mBoneMode != kCvBoneTurnNone && bone != nullptr) {
    CvMatrix boneWorld, boneInverse;
    scene->GetWorldTransform(bone, &boneWorld, &boneInverse);
    CvMatrixTransformPoint(&boneWorld, &mJointLocal, &mCentreOuter);
  }
  // A bone object hit on neither a joint nor a line is forgotten, so later calls find no picked
  // bone.
  if (bone != nullptr && mPickedLine == nullptr && l == nullptr) mPickMesh = nullptr;
  ShowGroups(CvVec3{0, 0, 0});
  view->ClearOverlayList();
  return false;
}

void CvTrackTTVertexRotate::BoneBackup(CvMBoneRecord* record) { CvMBoneObj::BackupBone(record); }

bool CvTrackTTVertexRotate::OnMouseMove(int32_t point, int32_t tick) {
  switch (mPhase) {
    case kCvRegionIdle:
      return false;
    case kCvRegionMove:
      return MoveSelection(point, tick);
    default:
      CV_ASSERT(false);
      return false;
  }
}

// One drag step. The angle is measured from the press point and not added up from step to step, so
// it depends only on where the cursor is now. In a view 800 wide, 200 pixels to the right give a
// quarter turn.
bool CvTrackTTVertexRotate::MoveSelection(int32_t point, int32_t tick) {
  if (point == mCurPoint || mPhase == kCvRegionIdle || point == mStartPoint) return false;
  mMoved = 1;
  double angle = (2.0 * kCvPi) * (CvPackedX(point) - CvPackedX(mStartPoint)) / ViewWidth(mView);
  if (CvIsKeyDown(VK_SHIFT)) {
    // Adding half a step with the angle's sign and then truncating rounds to the nearest step,
    // halves away from zero. For 50 degrees k is 1.61, giving 45; for -70 degrees k is -2.06,
    // giving -90.
    const double k = angle * 4.0 / kCvPi + (angle > 0.0 ? 0.5 : -0.5);
    angle = std::trunc(k) * kQuarterPi;
  }
  mRotation = CvVec3{0, 0, angle};
  Rotate(angle);
  // Rotate returns nothing and reports failure through the error state. Leaving here keeps
  // mCurPoint unchanged, so the step does not count as done.
  if (CvPending()) return false;
  DrawMoveOverlay();
  DrawExtraOverlay();
  CvVec3 turn{0, 0, 0};
  // Outside axis-plane mode the turn is about the viewing direction and is shown in the z field.
  const int axis = mView->GetReferenceMode() == kCvRefAxisPlane ? mView->GetReferenceAxis() : 3;
  if (axis == 1) turn.x = angle;
  else if (axis == 2) turn.y = angle;
  else turn.z = angle;
  ShowGroups(turn);
  mCurPoint = point;
  mTick = tick;
  return !CvPending();
}

// Ends the press in one of three ways: a drag is finished, a plain click selects, and a
// Shift-click on a bone restores the old selection and toggles the clicked part. With
// mMoveSelection set, as in the grid tool, even a release without movement goes to FinishMove.
bool CvTrackTTVertexRotate::OnButtonUp(int32_t point, int32_t tick) {
  CvMBoneObj* bone = PickedBoneObject();
  const bool shiftClick =
      !mMoved && !mMoveSelection && bone != nullptr && mPhase == kCvRegionMove && CvIsKeyDown(VK_SHIFT);
  if (bone != nullptr && mBoneMode != kCvBoneTurnNone) bone->DeselectAll();
  if (mPhase == kCvRegionIdle) return true;
  if (mPhase != kCvRegionMove) {
    CV_ASSERT(false);
    return false;
  }
  if (mMoved || mMoveSelection) return FinishMove(point, tick);
  if (!shiftClick) return ClickSelect(point, tick);
  // A Shift-click: the selection from before the press comes back and the
  // clicked joint (or bone) toggles.
  mPhase = kCvRegionToggle;
  // This must follow the DeselectAll above, which would otherwise clear the restored bone
  // selection again.
  for (CvMLine* l : mSavedLines) l->mFlags |= kCvLineSelected;
  for (CvMVertex* v : mSavedVertices) v->mFlags |= kCvVtxSelected;
  CvArray<CvMLine*> lines(1);
  CvArray<CvMVertex*> vertices(1);
  // The joint takes precedence when the press recorded both a joint and a line, so just one
  // element toggles.
  if (mPickedJoint != nullptr) {
    vertices.Add(mPickedJoint);
  } else if (mPickedLine != nullptr) {
    lines.Add(mPickedLine);
  }
  // The flags were written directly on the elements, so the bone's cached selection no longer
  // matches them.
  bone->InvalidateSelectionCache();
  bone->ToggleSelection(nullptr, &lines, &vertices);
  return true;
}

// ---------------------------------------------------------------------------
// About a clicked point

CvTrackTTVertexRotateGrid::CvTrackTTVertexRotateGrid() { mMoveSelection = 1; }

// The pivot is worked out again from the press point at each step and kept in mStart3D for the
// markers. If it cannot be found, soft error 6 is set and no vertex moves.
void CvTrackTTVertexRotateGrid::Rotate(double x) {
  const CvVec3 axis = CvViewTurnAxis(mView);
  CvVec3 pivot{0, 0, 0};
  CvVec3 f, s;
  if (!mView->ScreenToRayXY(mStartPoint, &f, &s)) {
    CvSetSoftError(6);
    return;
  }
  if (mView->GetReferenceMode() == kCvRefAxisPlane) {
    if (mView->MouseRayOnAxisPlane(mStartPoint, mDocObj->GetViewScene(), &pivot) < 0 || CvFailed()) {
      CvSetSoftError(6);
      return;
    }
  } else {
    // Outside axis-plane mode the pivot lies on the plane through the world origin perpendicular
    // to the turn axis.
    const CvVec3 origin{0, 0, 0};
    if (CvIntersectLinePlane(&f, &s, &axis, &origin, &pivot) < 0) {
      CvSetSoftError(6);
      return;
    }
  }
  mStart3D = pivot;
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    CvMMeshObj* mesh = r->mMesh;
    mesh->ClearMirrorFollowMarks(r->mMirrorFollow);
    // Vertex positions are in mesh space, so the world axis and pivot are brought there through
    // each mesh's inverse transform.
    const CvVec3 a = MeshDirection(r->mWorldInv, axis);
    const CvVec3 p = MeshPoint(r->mWorldInv, pivot);
    for (int i = 0; i < r->mCoreVertices.mCount; ++i) {
      // Each position is turned from its press position, so repeated steps do not build up. The
      // sign is reversed here because x is positive for a drag to the right.
      CvPlaceMoveVertex(r, i, false, Add(p, Turned(Sub(r->mCorePositions[i], p), a, -x)));
    }
    for (int i = 0; i < r->mSoftVertices.mCount; ++i) {
      const CvQTrackSoftVertex& sv = r->mSoftVertices[i];
      // The weight scales the angle, not the displacement: weight 0.5 in a 90 degree turn gives 45
      // degrees, and the vertex keeps its distance from the axis.
      CvPlaceMoveVertex(r, i, true, Add(p, Turned(Sub(sv.mOrigin, p), a, -x * sv.mWeight)));
    }
    mesh->ClearMirrorFollowMarks(r->mMirrorFollow);
    mesh->InvalidateGeometry();
    if (CvFailed()) return;
  }
}

void CvTrackTTVertexRotateGrid::DrawPivotMarkers() {
  mView->AddOverlaySegment(mStart3D, mStart3D, kCvOverlayPivotA);
  if (CvFailed()) return;
  mView->AddOverlaySegment(mStart3D, mStart3D, kCvOverlayPivotB);
}

void CvTrackTTVertexRotateGrid::DrawExtraOverlay() { DrawPivotMarkers(); }

// ---------------------------------------------------------------------------
// The bend and the bone turns

void CvTrackTTVertexRotateHandle::Rotate(double x) {
  // Bone records are turned first and the region meshes bent afterwards, both by the same angle
  // about the same world axis.
  if (mPickMesh == nullptr) return;
  const CvVec3 axis = TurnAxis();
  CvMBoneObj* bone = PickedBoneObject();
  if (mBoneMode != kCvBoneTurnNone && bone != nullptr) {
    CvMatrix boneWorld, boneInverse;
    mDocObj->GetWorldTransform(bone, &boneWorld, &boneInverse);
    // The joint and the bone records are in the bone object's space, so the axis must be as well.
    const CvVec3 local = MeshDirection(boneInverse, axis);
    // The turn about the start joint, after each record's press transform.
    CvMatrix turn;
    CvMatrixIdentity(&turn);
    const CvVec3 back = cvm::Scale(mJointLocal, -1.0);
    CvMatrixTranslateAfter(&turn, &back, &turn);
    CvMatrix spin;
    CvMatrixIdentity(&spin);
    CvMatrixRotateAxis(&spin, -x, &local, &spin);
    // With spin as the left factor the rotation acts after the shift that brings the joint to the
    // origin, and the last translation puts it back. For a joint at (2,0,0) and a half turn about
    // z, (3,0,0) goes to (1,0,0), (-1,0,0) and finally (1,0,0), while the joint stays in place.
    CvMatrixMultiply(&spin, &turn, &turn);
    CvMatrixTranslateAfter(&turn, &mJointLocal, &turn);
    for (int i = 0; i < mTurnBones.mCount; ++i) {
      CvMBoneRecord* r = bone->FindBoneRecord(mTurnBones[i]);
      if (r == nullptr) continue;
      // Built from the press transform and not from mCurrent, which already holds the previous
      // step's turn.
      CvMatrixMultiply(&turn, &mBoneStart[i], &r->mCurrent);
      // The twist falls by x because the spin above turns by -x.
      if (mBoneMode == kCvBoneTwist) r->mTwist = mTwistBase[i] - x;
      r->mChanged = 1;
    }
  }
  if (std::fabs(x) < 1e-8) return;
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    // For a swing or twist the last argument is true and mCentreOuter is the joint's world
    // position from the press.
    CvBendRegionMesh(r, axis, mPivotDir, mCentreInner, mCentreOuter, x, mBoneMode != kCvBoneTurnNone);
    if (CvFailed()) return;
  }
}

// ---------------------------------------------------------------------------
// Region scale

bool CvTrackTTRegion::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mStepDelta = CvVec3{0, 0, 0};
  mTotalDelta = CvVec3{0, 0, 0};
  mPhase = kCvRegionIdle;
  mFactor = 1.0;
  if (!AddScreenPoint(point)) return false;
  if (PrepareMove()) {
    mPhase = kCvRegionMove;
    // The frame is the world axes. Scale needs the three to be of unit length and perpendicular to
    // each other.
    mFrameZ = CvVec3{0, 0, 1};
    mFrameY = CvVec3{0, 1, 0};
    mFrameX = CvVec3{1, 0, 0};
  } else {
    mPhase = kCvRegionIdle;
  }
  view->ClearOverlayList();
  // The last three values are percentages, so 100 stands for unscaled.
  const int16_t codes[6] = {1, 1, 1, 17, 18, 19};
  const double values[6] = {0, 0, 0, 100, 100, 100};
  SetFeedback(codes, values);
  return false;
}

// A quarter of the view width adds 1 to the factor. In a view 800 wide, 200 pixels right give 2
// and 100 left give 0.5; 200 left would give 0 and is held at 0.05, so the region neither
// collapses nor turns inside out.
double CvTrackTTRegion::WidthFactor(int32_t point) {
  const double f = 1.0 + 4.0 * (CvPackedX(point) - CvPackedX(mStartPoint)) / ViewWidth(mView);
  return f < 0.05 ? 0.05 : f;
}

// Shared by the region and body tools, which differ only in how they find f. The scale is uniform,
// measured from the press, and not multiplied onto the previous step.
bool CvTrackTTRegion::ScaleStep(double f, int32_t point, int32_t tick) {
  Scale(f, f, f);
  DrawMoveOverlay();
  const int16_t codes[6] = {1, 1, 1, 17, 18, 19};
  const double values[6] = {0, 0, 0, 100 * f, 100 * f, 100 * f};
  SetFeedback(codes, values);
  mCurPoint = point;
  mTick = tick;
  return true;
}

// Dragging back to the press point is handled as a normal step: the factor is 1 there and the
// press positions return.
bool CvTrackTTRegion::OnMouseMove(int32_t point, int32_t tick) {
  if (point == mCurPoint || mPhase == kCvRegionIdle) return false;
  mMoved = 1;
  return ScaleStep(WidthFactor(point), point, tick);
}

// The moves have already placed the vertices, so the release applies no further scale.
bool CvTrackTTRegion::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  mView->ClearOverlayList();
  if (mPickMesh != nullptr) mPickMesh->InvalidateGeometry();
  return true;
}

// Scales about mCentreCore along the frame axes, from the press positions. Only the first factor
// is kept in mFactor, which is enough while ScaleStep passes three equal ones.
void CvTrackTTRegion::Scale(double a, double b, double c) {
  mFactor = a;
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    const CvVec3 axes[3] = {MeshDirection(r->mWorldInv, mFrameZ), MeshDirection(r->mWorldInv, mFrameY),
                            MeshDirection(r->mWorldInv, mFrameX)};
    // The frame runs z, y, x: the factors go with x, y, z.
    const double factors[3] = {c, b, a};
    const CvVec3 centre = MeshPoint(r->mWorldInv, mCentreCore);
    auto scaled = [&](const CvVec3& o, double w) {
      const CvVec3 d = Sub(o, centre);
      CvVec3 out = centre;
      // The offset is split along the three axes and each part scaled on its own. The weight
      // blends the factor towards 1: factor 3 at weight 0.5 gives 2, and weight 0 leaves the
      // vertex where it was.
      for (int k = 0; k < 3; ++k) out = Add(out, cvm::Scale(axes[k], ((factors[k] - 1.0) * w + 1.0) * Dot(d, axes[k])));
      return out;
    };
    r->mMesh->ClearMirrorFollowMarks(r->mMirrorFollow);
    for (int i = 0; i < r->mCoreVertices.mCount; ++i) CvPlaceMoveVertex(r, i, false, scaled(r->mCorePositions[i], 1.0));
    for (int i = 0; i < r->mSoftVertices.mCount; ++i) {
      const CvQTrackSoftVertex& sv = r->mSoftVertices[i];
      CvPlaceMoveVertex(r, i, true, scaled(sv.mOrigin, sv.mWeight));
    }
    r->mMesh->ClearMirrorFollowMarks(r->mMirrorFollow);
    r->mMesh->InvalidateGeometry();
  }
}

// ---------------------------------------------------------------------------
// Body scale

bool CvTrackTTBodyScale::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  mNoFixedPoint = 0;
  // The base press has to run first, because the search below goes through the mMeshMoves it
  // prepares and then replaces the centre.
  const bool answer = CvTrackTTRegion::OnButtonDown(point, tick, view, scene);
  if (CvFailed()) return answer;
  auto [object, world, local, v, l, f, selected] = cvtrack::PickNearest(view, scene->GetViewScene(), point);
  if (CvPending()) return false;
  if (object == nullptr) return answer;
  // A hit on neither a vertex nor a line turns scaling off for this drag, since OnMouseMove
  // returns at once while this is set.
  if (v == nullptr && l == nullptr) mNoFixedPoint = 1;
  // The fixed point: the group-boundary vertex of the moved core whose
  // projection lies farthest from the press.
  const double px = CvPackedX(point);
  const double py = CvPackedY(point);
  bool found = false;
  bool centrePlane = false;
  // Starting below zero lets a vertex exactly under the press be accepted. On equal distances the
  // first one found stays.
  double best = -1.0;
  CvVec3 fixed{0, 0, 0};
  for (CvQTrackRegionMesh* r : mMeshMoves) {
    for (CvMVertex* c : r->mCoreVertices) {
      if (!c->HasUngroupedLine()) continue;
      // One boundary vertex with the centre flag is enough, even if a different vertex becomes the
      // fixed point.
      centrePlane = centrePlane || (c->mFlags & kCvVtxCentre) != 0;
      CvVec3 w;
      CvMatrixTransformPoint(&r->mWorld, &c->mPos, &w);
      CvVec3 s;
      view->ProjectPoint(w, &s);
      const double d = (s.x - px) * (s.x - px) + (s.y - py) * (s.y - py) + s.z * s.z;
      if (d > best) {
        best = d;
        fixed = w;
        found = true;
      }
    }
  }
  // Without a boundary vertex the world origin is the fixed point.
  mCentreCore = found ? fixed : CvVec3{0, 0, 0};
  // With the centre at x = 0, points on that plane keep x = 0 at any factor.
  if (centrePlane) mCentreCore.x = 0.0;
  return answer;
}

// The factor is the cursor's screen distance from the fixed point divided by the press distance:
// pressed 100 pixels away and now at 150, it is 1.5. Distances have no sign, so passing beyond the
// fixed point enlarges again and does not mirror.
bool CvTrackTTBodyScale::OnMouseMove(int32_t point, int32_t tick) {
  if (point == mCurPoint || mPhase == kCvRegionIdle || mNoFixedPoint != 0) return false;
  mMoved = 1;
  int32_t c = 0;
  mView->ProjectPoint2D(mCentreCore, &c);
  const double cx = CvPackedX(c), cy = CvPackedY(c);
  const double sx = CvPackedX(mStartPoint) - cx, sy = CvPackedY(mStartPoint) - cy;
  const double b = sx * sx + sy * sy;
  double f = 0.0;
  if (b >= 1.0) {
    const double mx = CvPackedX(point) - cx, my = CvPackedY(point) - cy;
    // The squared cursor distance is held at 1 or more, so the factor stays above zero even on the
    // fixed point.
    f = std::sqrt(std::max(1.0, mx * mx + my * my) / b);
  } else {
    // A press less than a pixel from the fixed point gives no usable distance to divide by, so the
    // horizontal drag sets the factor.
    f = WidthFactor(point);
  }
  return ScaleStep(f, point, tick);
}

// ---------------------------------------------------------------------------
// Makers

CvQTrack* CvMakeTTVertexRotateGridTool() { return new (std::nothrow) CvTrackTTVertexRotateGrid(); }
// Gives null, not an exception, when memory runs out, so the result must be tested before use.
CvQTrack* CvMakeTTVertexRotateHandleTool() { return new (std::nothrow) CvTrackTTVertexRotateHandle(); }
