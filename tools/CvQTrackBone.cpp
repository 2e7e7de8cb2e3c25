/*
 * Edits a skeleton by mouse with three tools: one scales the envelope radius of a bone, one drags
 * the end of a two-bone chain, and one swings a joint while its bone lengths stay the same. A
 * press picks the bones and opens the edit, moves recompute the result from the state kept at the
 * press or the last Reset, and the release brings a bound skin after the bones. The chain and
 * joint tools get their displacement from DragDelta and SnapPoint of the base class and then fit
 * it to what the bones allow. A null mBoneObj marks a press that found nothing, and moves then do
 * nothing.
 */
#include "tools/CvQTrackBone.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvKeys.h"
#include "core/CvMGeom.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

using cvm::Add;
using cvm::Cross;
using cvm::Dot;
using cvm::Length;
using cvm::Scale;
using cvm::Sub;

namespace {

// Lengths below this count as zero, since no direction can be taken from them.
constexpr double kTiny = 1e-8;

CvVec3 MapPoint(const CvMatrix& m, const CvVec3& p) {
  CvVec3 out;
  CvMatrixTransformPoint(&m, &p, &out);
  return out;
}


CvMBoneObj* AsBones(CvMObject* object) {
  return object != nullptr && object->IsBoneObj() ? dynamic_cast<CvMBoneObj*>(object) : nullptr;
}

// Feedback code 11 (the drag's value) with `value`.
void SetFeedback11(CvQTrack* tool, double value) {
  const int16_t codes[6] = {11, 1, 1, 1, 1, 1};
  const double values[6] = {value, 0, 0, 0, 0, 0};
  tool->SetFeedback(codes, values);
}

// The guide from `at` straight down to the ground plane.
bool ShowGuide(CvQView* view, const CvVec3& at) {
  // The list is emptied first, so one guide at a time is shown instead of a trail along the drag.
  view->ClearOverlayList();
  view->AddOverlaySegment(at, CvVec3{at.x, 0.0, at.z}, kCvOverlayGuide);
  if (CvFailed()) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

// After a drag the skin of a bound skeleton follows its bones.
void FollowSkin(CvMBoneObj* bones, CvMDocObj* scene, CvQView* view) {
  // The geometry is invalidated for an unbound skeleton too. For a bound one the deformation
  // precedes the skin refresh, and a pending error ends the sequence. Scene and view may be null,
  // as the chain tool can work without them.
  bones->InvalidateGeometry();
  if (!bones->IsBound()) return;
  bones->Deform(1);
  if (CvPending()) return;
  bones->RefreshSkin();
  if (CvPending()) return;
  bones->DeselectAll();
  if (scene != nullptr) scene->SetDisplayCacheFlags(false, false, false);
  if (view != nullptr) view->SetOverlayModeAndClear(0);
}

// A world displacement of the joint `joint` to `world`, through an undo copy.
void MoveJointTo(CvMVertex* joint, const CvMatrix& worldToObj, const CvVec3& world) {
  // The copy must precede the change, or undo would keep the moved position. With an error pending
  // the joint stays put, and the callers test for that after the call.
  joint->SaveUndoCopy();
  if (CvPending()) return;
  joint->SetPosition(MapPoint(worldToObj, world));
}

}  // namespace

// ---------------------------------------------------------------------------
// Envelope radius

double CvQTrackBoneRadius::RadiusFor(double startRadius, double boneLength, int dx, int width) {
  // In a view 800 wide, 100 pixels to the right give a factor of 1 + 400 / 800 = 1.5, and 200 to
  // the left would give 0, which is raised to 0.05. The radius also stays at or above 2% of the
  // bone's length, so a bone of length 10 keeps at least 0.2. A width of 0 counts as 1.
  const double f = std::max(0.05, 1.0 + 4.0 * dx / std::max(1, width));
  return std::max(startRadius * f, 0.02 * boneLength);
}

void CvQTrackBoneRadius::ShowRadius(double radius) { SetFeedback11(this, radius); }

bool CvQTrackBoneRadius::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mBoneObj = nullptr;
  CvVec3 hit{};
  CvMLine* line = nullptr;
  CvMBoneObj* bones = AsBones(view->PickWithFilter(scene->GetViewScene(), point, &hit, nullptr, &line, nullptr));
  CvMBoneRecord* record = bones != nullptr && line != nullptr ? bones->FindBoneRecord(line) : nullptr;
  if (record == nullptr) return false;
  bones->BeginEdit();
  if (CvPending()) return false;
  mBoneObj = bones;
  mBoneRecord = record;
  // Moves scale this value and not the current radius, so steps do not pile up and a return to the
  // press point gives the old radius back, unless the length limit is higher.
  mStartRadius = record->mRadius;
  view->ClearOverlayList();
  ShowRadius(mStartRadius);
  return false;
}

bool CvQTrackBoneRadius::OnMouseMove(int32_t point, int32_t tick) {
  if (point == mCurPoint || mBoneObj == nullptr) return false;
  CvRect rect;
  mView->GetViewportRect(&rect);
  const CvMLine* line = mBoneRecord->mLine;
  // A record without a line gives length 0, which switches off the limit taken from the bone's
  // length.
  const double length = line != nullptr ? CvPointDistance(&line->mV0->mPos, &line->mV1->mPos) : 0.0;
  mBoneRecord->mRadius =
      RadiusFor(mStartRadius, length, CvPackedX(point) - CvPackedX(mStartPoint), rect.Width());
  ShowRadius(mBoneRecord->mRadius);
  mCurPoint = point;
  mTick = tick;
  return true;
}

bool CvQTrackBoneRadius::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  mView->ClearOverlayList();
  if (mBoneObj == nullptr) return true;
  mBoneObj->InvalidateGeometry();
  if (mBoneObj->IsBound()) {
    mBoneObj->Deform(1);
    if (!CvPending()) mBoneObj->RefreshSkin();
  }
  // This runs for an unbound skeleton as well, provided that no error is pending.
  if (!CvPending()) mBoneObj->AutoBind();
  return !CvPending();
}

// ---------------------------------------------------------------------------
// Two-bone chain

bool CvQTrackBoneChain::Setup(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene, CvMBoneObj* bones,
                              CvMLine* line) {
  mStartPoint = view != nullptr ? point : 0;
  mCurPoint = mStartPoint;
  mTick = tick;
  mView = view;
  mDocObj = scene;
  mApplied = CvVec3{0, 0, 0};
  mDragged = 0;
  mBoneObj = nullptr;
  // With a view, the line and skeleton come from the pick and the arguments are overwritten.
  // Without one the caller's are used, and neither the undo commit nor BeginEdit takes place here.
  if (view != nullptr) {
    CvVec3 hit{};
    line = nullptr;
    CvMObject* picked = view->PickWithFilter(scene->GetViewScene(), point, &hit, nullptr, &line, nullptr);
    if (picked == nullptr || line == nullptr) return false;
    bones = AsBones(picked);
    if (bones == nullptr) return false;
    // The undo point is committed before the edit opens, so a rollback returns to the state just
    // before this drag.
    scene->CommitUndoPoint(false);
    if (CvPending()) return false;
    bones->BeginEdit();
    if (CvPending()) return false;
  }
  if (bones == nullptr || line == nullptr) return false;
  mBoneObj = bones;
  mLineOwner = bones;
  mPickedLine = line;
  CvMatrix world, inverse;
  if (scene != nullptr) {
    scene->GetWorldTransform(bones, &world, &inverse);
  } else {
    bones->WorldTransform(&world, &inverse);
  }
  mChain.Setup(line, world, inverse);
  mStart3D = mChain.mEndPos;
  mCur3D = mStart3D;
  if (view != nullptr) {
    // ProjectDrag limits the displacement by this value, so it has to be known before the first
    // move.
    mWorldPerPixel = view->WorldPerPixel(point, mStart3D);
    view->ClearOverlayList();
    SetFeedback11(this, 0.0);
  }
  return false;
}

void CvQTrackBoneChain::Reset() {
  // ReadPositions takes the joints' present places as the new base. What was applied so far is
  // then part of that base and must not be subtracted again in ApplyChain.
  mApplied = CvVec3{0, 0, 0};
  mStart3D = mCur3D;
  mStartPoint = mCurPoint;
  if (mBoneObj != nullptr) mChain.ReadPositions();
}

bool CvQTrackBoneChain::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  return Setup(point, tick, view, scene, nullptr, nullptr);
}

bool CvQTrackBoneChain::OnMouseMove(int32_t point, int32_t tick) { return ApplyChain(&point, tick, nullptr); }

// Serves a mouse move when `point` is given, and otherwise a ready displacement, which is neither
// projected nor snapped. Both are measured from the chain's base position, not from the last move.
bool CvQTrackBoneChain::ApplyChain(const int32_t* point, int32_t tick, const CvVec3* displacement) {
  if (mBoneObj == nullptr) return false;
  if (point != nullptr && *point == mCurPoint) return false;
  CvMVertex* end = mChain.mEndJoint;
  // The marking is done once per drag. The old selection goes first, because the loop further down
  // moves whatever vertices are flagged.
  if (mDragged == 0) {
    mDragged = 1;
    // The dragged joint with every bone that starts at it and all below.
    mBoneObj->DeselectAll();
    for (CvMLine* l : CvMLinesAround(end)) {
      if (l->mV0 != end) continue;
      mBoneObj->MarkBonesBelow(l);
      if (CvPending()) return false;
    }
    end->mFlags |= kCvVtxSelected;
  }
  CvVec3 d{0, 0, 0};
  if (point != nullptr) {
    DragDelta(*point, &d, false);
    if (CvFailed()) return true;
    CvVec3 snapped;
    SnapPoint(&d, &snapped);
  } else if (displacement != nullptr) {
    d = *displacement;
  }
  CvVec3 target = Add(mChain.mEndPos, d);
  CvVec3 mid;
  // The solver takes the target by address and may change it, so the displacement is worked out
  // again from the target afterwards.
  if (mChain.Solve(&target, &mid)) {
    MoveJointTo(mChain.mMidJoint, mChain.mWorldToObj, mid);
    if (CvPending()) return false;
  }
  d = Sub(target, mChain.mEndPos);
  // The end joint and everything below it by what is still missing.
  const CvVec3 step = Sub(d, mApplied);
  CvVec3 local;
  // The step is a displacement, so it is transformed as a vector, without the matrix's
  // translation.
  CvMatrixTransformVector(&mChain.mWorldToObj, &step, &local);
  for (CvMVertex* v : *mBoneObj->mVertices) {
    if ((v->mFlags & kCvVtxSelected) == 0) continue;
    v->SaveUndoCopy();
    if (CvPending()) return false;
    v->SetPosition(Add(v->mPos, local));
  }
  mBoneObj->InvalidateGeometry();
  mApplied = d;
  mCur3D = target;
  if (mView != nullptr) {
    if (!ShowGuide(mView, target)) return false;
    SetFeedback11(this, 0.0);
  }
  if (point != nullptr) mCurPoint = *point;
  mTick = tick;
  return true;
}

bool CvQTrackBoneChain::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  if (mView != nullptr) mView->ClearOverlayList();
  if (mBoneObj == nullptr) return true;
  // mDragged is still 0 when no move was applied, and the press then counts as a click.
  if (mDragged != 0) {
    FollowSkin(mBoneObj, mDocObj, mView);
    return true;
  }
  // A click selects the picked bone; Shift toggles it.
  CvArray<CvMLine*> lines(1);
  if (!lines.Add(mPickedLine)) {
    CvOutOfMemory();
    return true;
  }
  if (CvIsKeyDown(VK_SHIFT)) {
    mLineOwner->ToggleSelection(nullptr, &lines, nullptr);
  } else {
    mLineOwner->SelectOnly(nullptr, &lines, nullptr);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Joint on its circle

void CvQTrackJoint::ReadPositions() {
  // For a joint without a child the end position falls on the joint itself and the lower length is
  // 0; PlaceJoint tests mEndJoint and does not use them then.
  mMidPos = MapPoint(mObjToWorld, mMidJoint->mPos);
  mRootPos = MapPoint(mObjToWorld, mRootJoint->mPos);
  mEndPos = mEndJoint != nullptr ? MapPoint(mObjToWorld, mEndJoint->mPos) : mMidPos;
  mUpperLength = Length(Sub(mRootPos, mMidPos));
  mLowerLength = mEndJoint != nullptr ? Length(Sub(mEndPos, mMidPos)) : 0.0;
}

bool CvQTrackJoint::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mBoneObj = nullptr;
  CvVec3 hit{};
  CvMVertex* joint = nullptr;
  CvMBoneObj* bones = AsBones(view->PickWithFilter(scene->GetViewScene(), point, &hit, &joint, nullptr, nullptr));
  // A joint where more than two lines meet is refused, since the circle is defined by one parent
  // and one child. The first joint of a skeleton has no parent and is refused below.
  if (bones == nullptr || joint == nullptr || joint->CountLines() > 2) return false;
  CvMVertex* parent = CvMBoneObj::ParentJoint(joint);
  if (parent == nullptr) return false;
  scene->CommitUndoPoint(false);
  if (CvPending()) return false;
  bones->BeginEdit();
  if (CvPending()) return false;
  bones->DeselectAll();
  mBoneObj = bones;
  mMidJoint = joint;
  mRootJoint = parent;
  mEndJoint = CvMBoneObj::ChildJoint(joint);
  scene->GetWorldTransform(bones, &mObjToWorld, &mWorldToObj);
  ReadPositions();
  mStart3D = mMidPos;
  mCur3D = mMidPos;
  mWorldPerPixel = view->WorldPerPixel(point, mStart3D);
  view->ClearOverlayList();
  SetFeedback11(this, 0.0);
  return false;
}

void CvQTrackJoint::Reset() {
  mStart3D = mCur3D;
  mStartPoint = mCurPoint;
  // Re-reading the dragged joint is enough: its neighbours do not move in this drag, and
  // PlaceJoint keeps both bone lengths.
  if (mBoneObj != nullptr) mMidPos = MapPoint(mObjToWorld, mMidJoint->mPos);
}

// Brings a wanted position to the nearest direction the bones allow. Where no direction can be
// found, the answer is the joint's position at the press or the last Reset.
CvVec3 CvQTrackJoint::PlaceJoint(const CvVec3& p) const {
  if (mEndJoint == nullptr) {
    // On the sphere about the parent.
    const CvVec3 way = Sub(p, mRootPos);
    if (Length(way) < kTiny) return mMidPos;
    return Add(mRootPos, Scale(cvm::Unit(way), Length(Sub(mMidPos, mRootPos))));
  }
  // On the circle about the parent-child axis through the foot F.
  const double u = Length(Sub(mRootPos, mEndPos));
  CvVec3 axis{1, 0, 0};
  CvVec3 foot = mRootPos;
  if (u >= kTiny) {
    axis = cvm::Unit(Sub(mEndPos, mRootPos));
    const double l1 = mUpperLength, l2 = mLowerLength;
    // The law of cosines gives the foot's distance from the child. With both bones 5 long and
    // parent and child 8 apart it is (25 + 64 - 25) / 16 = 4, halfway, and the circle's radius
    // comes out as 3. If parent and child coincide, the X axis and the parent's position stand in.
    foot = Sub(mEndPos, Scale(axis, (l2 * l2 + u * u - l1 * l1) / (2.0 * u)));
  }
  const double radius = Length(Sub(mMidPos, foot));
  // The double product leaves the part of p - foot that is perpendicular to the axis. It vanishes
  // when p lies on the axis.
  const CvVec3 across = Cross(Cross(axis, Sub(p, foot)), axis);
  if (Length(across) < kTiny) return mMidPos;
  return Add(foot, Scale(cvm::Unit(across), radius));
}

bool CvQTrackJoint::OnMouseMove(int32_t point, int32_t tick) {
  if (point == mCurPoint || mBoneObj == nullptr) return false;
  CvVec3 d{0, 0, 0};
  DragDelta(point, &d, false);
  if (CvFailed()) return true;
  CvVec3 snapped;
  SnapPoint(&d, &snapped);
  // Snapping comes before the placement, so the grid steers the wanted point, but the joint itself
  // can end up off the grid.
  const CvVec3 at = PlaceJoint(Add(mMidPos, d));
  MoveJointTo(mMidJoint, mWorldToObj, at);
  if (CvPending()) return false;
  mBoneObj->InvalidateGeometry();
  // The placed position is kept rather than the wanted one, so that a Reset restarts from where
  // the joint really is.
  mCur3D = at;
  if (!ShowGuide(mView, at)) return false;
  SetFeedback11(this, 0.0);
  mCurPoint = point;
  mTick = tick;
  return true;
}

bool CvQTrackJoint::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  mView->ClearOverlayList();
  if (mBoneObj == nullptr) return true;
  FollowSkin(mBoneObj, mDocObj, mView);
  return !CvPending();
}

// ---------------------------------------------------------------------------

CvQTrack* CvMakeBoneRadiusTool() { return new (std::nothrow) CvQTrackBoneRadius(); }
// Like its neighbours, it answers null instead of throwing when memory runs out, so the caller has
// to test the result.
CvQTrack* CvMakeBoneChainTool() { return new (std::nothrow) CvQTrackBoneChain(); }
CvQTrack* CvMakeJointTool() { return new (std::nothrow) CvQTrackJoint(); }
