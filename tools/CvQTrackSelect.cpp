// The object tool: box-handle resize with flip handling, click and Shift
// toggle selection, Ctrl copy-drag, plain move and the selection rectangle.
#include "tools/CvQTrackSelect.h"

#include <cmath>
#include <cstdlib>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObject.h"
#include "core/CvPrefs.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackRegion.h"
#include "tools/CvQTrackSelectSupport.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

// Kind 1 limits the rotation, kind 2 clears m[12], and kind 0 does both. The answer tells whether
// the matrix was altered: values within 1e-8 of zero are left as they are and do not count as a
// change.
bool ConstrainSymmetricTransform(CvMatrix* m, int kind) {
  bool changed = false;
  if (kind == 0 || kind == 1) {
    double a = 0.0, b = 0.0, c = 0.0;
    CvVec3 scale{};
    CvVec3 translation{};
    CvMatrixDecompose(m, &a, &b, &c, &scale, &translation);
    if (std::fabs(a) > 1e-8 || std::fabs(c) > 1e-8) {
      // The matrix is composed anew from its parts with only the middle angle kept, so mFlag is
      // carried across by hand.
      const uint8_t flag = m->mFlag;
      CvMatrixCompose(0.0, b, 0.0, &scale, &translation, nullptr, m);
      m->mFlag = flag;
      changed = true;
    }
  }
  if ((kind == 0 || kind == 2) && std::fabs(m->m[12]) > 1e-8) {
    m->m[12] = 0.0;
    changed = true;
  }
  return changed;
}

namespace cvtool {

BoneModScope::BoneModScope(int value) {
  // Without preferences mSet is not raised here, and the destructor then has nothing to put back.
  // Otherwise the old value returns at the end of the block, also on an early return, and nested
  // scopes unwind in the right order.
  if (gGlobals.mPrefs == nullptr) return;
  mSaved = gGlobals.mPrefs->mBoneMod;
  gGlobals.mPrefs->mBoneMod = value;
  mSet = true;
}

BoneModScope::~BoneModScope() {
  if (mSet && gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mBoneMod = mSaved;
}

MousePickScope::MousePickScope(CvMGroupObj* scene) : mScene(scene) {
  if (mScene == nullptr) return;
  mSavedPick = mScene->mPickSettings.mMouse;
  mSavedCtrl = mScene->mPickSettings.mCtrl;
  mScene->mPickSettings.mMouse = true;
  // This overwrites mCtrl, so it has to follow the saving of the old value above.
  NoteMousePickCtrl(mScene);
}

MousePickScope::~MousePickScope() {
  if (mScene == nullptr) return;
  mScene->mPickSettings.mMouse = mSavedPick;
  mScene->mPickSettings.mCtrl = mSavedCtrl;
}

void NoteMousePickCtrl(CvMGroupObj* scene) {
  if (scene != nullptr) scene->mPickSettings.mCtrl = CvIsKeyDown(VK_CONTROL);
}

// Setting and showing are separate so that several groups can be filled before one refresh, as the
// press does with groups 7, 1 and 2.
void ShowNumeric(int group, const CvVec3& v) {
  if (gCvNumericInputHooks.mSetValues != nullptr) gCvNumericInputHooks.mSetValues(group, v.x, v.y, v.z);
}

void RefreshNumeric() {
  if (gCvNumericInputHooks.mShowValues != nullptr) gCvNumericInputHooks.mShowValues();
}

// Writes `hit` only when an object is found; on each null return the caller's value stays, so it
// must be initialised beforehand.
CvMObject* PickSurfaceObject(CvQView* view, CvMDocObj* scene, int32_t point, CvVec3* hit) {
  CvViewScene* viewScene = scene->GetViewScene();
  CvVec3 windowPoint{};
  CvVec3 first{};
  CvVec3 second{};
  if (view->PreparePick(viewScene, point, &windowPoint, &first, &second, false) < 0) return nullptr;
  if (CvFailed()) return nullptr;
  // Position along the pick ray: 0 is the first point, 1 the second, and 0.25 lies a quarter of
  // the way between them.
  double t = 0.0;
  viewScene->SetPickCurrent(view->GetShowCurrentObject());
  CvMObject* object = scene->HitTestPoint(point, first, second, &t, view->GetDisplayMode() == 0);
  // Switched off before the result is looked at, so a miss or an error does not leave it on for
  // later picks.
  viewScene->SetPickCurrent(false);
  if (object == nullptr || CvFailed()) return nullptr;
  *hit = CvVec3{first.x + t * (second.x - first.x), first.y + t * (second.y - first.y),
                first.z + t * (second.z - first.z)};
  return object;
}

}  // namespace cvtool

using namespace cvtool;

namespace {

// A side of 1 takes the maximum and any other value the minimum: {1, 0, 1} gives (max x, min y,
// max z).
CvVec3 Corner(const CvBox& box, const int sides[3]) {
  return CvVec3{sides[0] == 1 ? box.mMax.x : box.mMin.x, sides[1] == 1 ? box.mMax.y : box.mMin.y,
                sides[2] == 1 ? box.mMax.z : box.mMin.z};
}

}  // namespace

CvQTrackSelect::CvQTrackSelect() {
  CvMatrixIdentity(&mObjectTransform);
  CvMatrixIdentity(&mInverseWorld);
  CvMatrixIdentity(&mWorldMatrix);
  mObjectTransform.mFlag = 0;
  mInverseWorld.mFlag = 0;
  mWorldMatrix.mFlag = 0;
}

// Makes the present state the new start of the drag. A press on a handle uses it once
// mHandleObject is set, and a resize uses it again whenever the box flips over.
void CvQTrackSelect::Reset() {
  mTotalDelta = CvVec3{0, 0, 0};
  mStart3D = mSavedAnchor;
  mStartPoint = mCurPoint;
  if (mHandleObject == nullptr) return;
  {
    BoneModScope boneMod(1);
    if (!mDocObj->IsEditRestrictedByAnimation(0)) mHandleObject->FreezeScale();
  }
  mHandleObject->InvalidateGeometry();
  // Box and transform are read after FreezeScale, since they are the base from which each later
  // resize step is computed.
  mHandleObject->GetBoundingBox(mLocalBox);
  mHandleObject->GetTransform(mObjectTransform);
  // The drag changed the transform since the press: the corner goes out
  // through the object's world matrix as it is now.
  mDocObj->GetWorldTransform(mHandleObject, &mWorldMatrix, &mInverseWorld);
  const CvVec3 corner = Corner(mLocalBox, mHandle);
  CvMatrixTransformPoint(&mWorldMatrix, &corner, &mStart3D);
  mSavedAnchor = mStart3D;
}

bool CvQTrackSelect::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  // The base call has to come first, because Reset further down works from mDocObj and mCurPoint.
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mRubberBand = 0;
  CvVec3 hit{0, 0, 0};
  // Box handles are tried before surfaces, so a handle in front of another object starts a resize
  // and leaves the selection alone. The pick also fills mHandle with the sides of the corner.
  CvMObject* handleObject = view->PickObject(scene->GetViewScene(), point, &hit, mHandle);
  if (CvPending()) return false;
  if (handleObject != nullptr) {
    if (scene->IsEditRestrictedByAnimation(2)) {
      CvBeep();
      // The flag makes the following moves and the release return at once, so the refusal holds
      // for the whole drag.
      mRefused = 1;
      return false;
    }
    handleObject->SaveForUndo();
    {
      BoneModScope boneMod(1);
      if (!scene->IsEditRestrictedByAnimation(0)) handleObject->FreezeScale();
    }
    scene->GetWorldTransform(handleObject, &mWorldMatrix, &mInverseWorld);
    mHandleObject = handleObject;
    Reset();
    ShowNumeric(1, hit);
    RefreshNumeric();
  } else {
    CvMObject* top = nullptr;
    {
      BoneModScope boneMod(3);
      CvMObject* picked = PickSurfaceObject(view, scene, point, &hit);
      if (picked != nullptr) top = scene->GetTopLevelObject(picked);
    }
    if (CvPending()) return false;
    CvVec3 anchor{0, 0, 0};
    if (top != nullptr) {
      CvMatrix t;
      top->GetTransform(t);
      const CvVec3 origin{0, 0, 0};
      CvMatrixTransformPoint(&t, &origin, &anchor);
    } else {
      // On empty space the world origin stands in for the hit point, which gives WorldPerPixel a
      // depth to measure at.
      hit = anchor;
    }
    mSavedAnchor = anchor;
    mStart3D = anchor;
    if (CvIsKeyDown(VK_SHIFT)) {
      int first = 0;
      int count = 0;
      scene->CountMeshesWithSelection(&first, &count);
      if (count > 0) scene->ClearElementSelection(nullptr);
      if (top != nullptr) {
        top->SetSelected(!top->IsSelected());
      } else {
        mRubberBand = 1;
      }
    } else {
      // Pressing an object that is already selected keeps the others selected too, so that a drag
      // can move them together.
      if (top == nullptr || !top->IsSelected()) scene->SetAllObjectsSelected(false);
      if (top != nullptr) {
        top->SetSelected(true);
      } else {
        mRubberBand = 1;
      }
    }
    // A null handle object is how the move and the release tell this press from a resize.
    mHandleObject = nullptr;
    if (top != nullptr) {
      scene->GetWorldTransform(top, &mWorldMatrix, &mInverseWorld);
      ShowNumeric(7, CvVec3{0, 0, 0});
      ShowNumeric(1, anchor);
      ShowNumeric(2, CvVec3{0, 0, 0});
      RefreshNumeric();
    }
  }
  mWorldPerPixel = view->WorldPerPixel(point, hit);
  mMoveCount = 0;
  mTotalDelta = CvVec3{0, 0, 0};
  mStart3D = mSavedAnchor;
  mStartPoint = mCurPoint;
  view->ClearOverlayList();
  return true;
}

bool CvQTrackSelect::AddMoveOverlay(const CvVec3& at) {
  // Every step draws the overlay anew where the objects now stand.
  mView->ClearOverlayList();
  if (!mDocObj->IsMangaMode()) {
    mView->AddOverlaySegment(at, CvVec3{at.x, 0.0, at.z}, kCvOverlayGuide);
    if (CvFailed()) return false;
  }
  CvArray<CvOverlaySegment>* list = mView->GetOverlayList();
  // Having no overlay list is not an error; there is just nothing to fill.
  if (list == nullptr) return true;
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  mDocObj->EmitSegments(*list, identity, mView);
  return !CvFailed();
}

bool CvQTrackSelect::OnMouseMove(int32_t point, int32_t tick) {
  if (mRefused != 0 || point == mCurPoint) return false;
  // mCurPoint is still the press point until the first step is accepted, so the 3 pixels (x plus
  // y) are measured from there. After that each change of position counts.
  if (mMoveCount == 0 &&
      std::abs(CvPackedX(point) - CvPackedX(mCurPoint)) + std::abs(CvPackedY(point) - CvPackedY(mCurPoint)) < 3) {
    return false;
  }
  // A selection rectangle is exempt, because it edits no object.
  if (mRubberBand == 0 && mDocObj->IsEditRestrictedByAnimation(2)) {
    CvBeep();
    mRefused = 1;
    return false;
  }
  // Undo is prepared once, on the first real step, so a plain click adds no undo point here. Ctrl
  // is also read for copying only at this moment; pressing it later in the drag makes no copy.
  if (mMoveCount == 0) {
    if (mCommittedAtPress == 0) mDocObj->CommitUndoPoint(false);
    if (CvIsKeyDown(VK_CONTROL) && mRubberBand == 0 && mHandleObject == nullptr) {
      const CvVec3 zero{0, 0, 0};
      mDocObj->DuplicateSelectedObjects(&zero, nullptr);
      mCopied = 1;
    } else if (mHandleObject != nullptr) {
      // A primitive made at the press is new to this step: undo takes it
      // away whole, so nothing of it is saved.
      if (mCommittedAtPress == 0) mHandleObject->SaveForUndo();
    } else if (mRubberBand == 0) {
      mDocObj->SaveChildTransforms();
    }
    if (CvFailed()) return false;
  }
  ++mMoveCount;
  CvVec3 d{0, 0, 0};
  CvVec3 a{0, 0, 0};
  if (mRubberBand == 0) {
    DragDelta(point, &d, mHandleObject != nullptr && mBoxFlipped != 0);
    if (CvFailed()) return false;
    SnapPoint(&d, &a);
    if (CvFailed()) return false;
  }

  if (mHandleObject != nullptr) {
    const bool ctrl = CvIsKeyDown(VK_CONTROL);
    bool uniform = ctrl;
    // Once the box has flipped with Ctrl up, uniform resizing stays off for the later steps, even
    // if Ctrl is pressed again.
    if (!ctrl && mBoxFlipped != 0) mUniformOff = 1;
    if (mUniformOff != 0) uniform = false;
    {
      BoneModScope boneMod(1);
      if (mHandleObject->GetKind() == kCvObjGroup && static_cast<CvMGroupObj*>(mHandleObject)->ContainsBones(false)) {
        // This comes last so that it overrules the flip rule above: a group containing bones is
        // resized uniformly in each case.
        uniform = true;
      }
    }
    CvVec3 moved{};
    CvVec3 origin{};
    const CvVec3 zero{0, 0, 0};
    // Transforming both the displacement and the zero point and subtracting cancels the
    // translation. For an unrotated object at x = 5, a displacement of 2 gives -3 and -5, and the
    // difference is 2 again.
    CvMatrixTransformPoint(&mInverseWorld, &d, &moved);
    CvMatrixTransformPoint(&mInverseWorld, &zero, &origin);
    const CvVec3 local{moved.x - origin.x, moved.y - origin.y, moved.z - origin.z};
    const bool swapped = mHandleObject->DragBoundsHandle(mLocalBox, mObjectTransform, local, mHandle, uniform);
    if (mDocObj->IsSymmetric() && mHandleObject->IsSymmetric()) {
      CvMatrix t;
      mHandleObject->GetTransform(t);
      ConstrainSymmetricTransform(&t, 2);
      mHandleObject->SetTransform(t);
    }
    if (swapped) {
      // After a flip the recorded box and transform no longer fit the handle, so the next step has
      // to start from the flipped state.
      Reset();
      if (!uniform) mUniformOff = 1;
      mBoxFlipped = 1;
    }
    CvBox box;
    mHandleObject->GetBoundingBox(box);
    CvMatrix world;
    mDocObj->GetWorldTransform(mHandleObject, &world, nullptr);
    const CvVec3 corner = Corner(box, mHandle);
    CvVec3 shown{};
    CvMatrixTransformPoint(&world, &corner, &shown);
    ShowNumeric(1, shown);
    RefreshNumeric();
  } else if (mRubberBand != 0) {
    const CvVec3 start{static_cast<double>(CvPackedX(mStartPoint)), static_cast<double>(CvPackedY(mStartPoint)), 0.0};
    // In xor mode, drawing the last rectangle a second time erases it. This relies on mCurPoint
    // still holding the previous position, which is why it is updated only at the end.
    if (XorDrawing()) AddRectOverlay(start, CvPackedPointVec(mCurPoint));
    AddRectOverlay(start, CvPackedPointVec(point));
  } else {
    // The last total displacement is taken back before the new one is applied: after 3 units, a
    // new total of 5 means -3 and then +5. The displacement may have been snapped, so it is
    // handled as a total and not as an increment.
    mDocObj->MoveSelectedObjects(CvVec3{-mTotalDelta.x, -mTotalDelta.y, -mTotalDelta.z});
    mDocObj->MoveSelectedObjects(d);
    ShowNumeric(1, a);
    ShowNumeric(2, d);
    RefreshNumeric();
  }
  if (mRubberBand == 0 && !CvFailed()) AddMoveOverlay(a);
  mTotalDelta = d;
  // Reset restarts from mSavedAnchor and mCurPoint, so both have to follow each step.
  mSavedAnchor = a;
  mCurPoint = point;
  mTick = tick;
  if (CvFailed()) return false;
  return mRubberBand == 0;
}

bool CvQTrackSelect::OnButtonUp(int32_t point, int32_t /*tick*/) {
  if (mRefused != 0) return false;
  if (mCopied != 0) {
    CvArray<CvMObject*> selected(8);
    mDocObj->GetSelectedObjects(selected);
    // After a Ctrl drag the selected objects are marked as created, so that they count as new in
    // this undo step.
    for (CvMObject* o : selected) o->SetUndoState(kCvObjCreated);
  }
  mView->ClearOverlayList();
  if (mHandleObject != nullptr) {
    {
      BoneModScope boneMod(1);
      // The drag has altered the scale since the last freeze, so it is frozen once more at the
      // end.
      if (!mDocObj->IsEditRestrictedByAnimation(0)) mHandleObject->FreezeScale();
    }
    if (mHandleObject->mIsCurrent) mSyncViewFromCamera = 1;
  } else if (mRubberBand != 0) {
    const CvVec3 start{static_cast<double>(CvPackedX(mStartPoint)), static_cast<double>(CvPackedY(mStartPoint)), 0.0};
    CvArray<CvMObject*> hits(8);
    mView->CollectObjectsInRect(mDocObj->GetViewScene(), start, CvPackedPointVec(point), &hits);
    // Shift is read at the release, not at the press. A press without it has already cleared the
    // selection, so the hits replace it; if Shift was down at the press but is up now, the hits
    // are added to what was selected.
    const bool toggle = CvIsKeyDown(VK_SHIFT);
    for (CvMObject* o : hits) o->SetSelected(toggle ? !o->IsSelected() : true);
  } else if (mDocObj->IsCurrentObjectCamera()) {
    mSyncViewFromCamera = 1;
  }
  return true;
}
