// Match position, vertex connect and the fence selection.
#include "tools/CvQTrackLineMatch.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMGroupObj.h"
#include "core/CvOSUtils.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

namespace {

// Keeps the element that won the pick: a vertex before a line before a
// face.
void KeepOneElement(CvMVertex** v, CvMLine** l, CvMFace** f) {
  // Callers can then test the three pointers separately, knowing that at most one is set.
  if (*v != nullptr) {
    *l = nullptr;
    *f = nullptr;
  } else if (*l != nullptr) {
    *f = nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Match position

void CvQTrackMatchPos::BeginClick(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  mTick = tick;
  mStartPoint = point;
  mCurPoint = point;
  mView = view;
  mDocObj = scene;
  // Each click has to earn its keep again: unless StartRubber sets this flag, the release ends the
  // tool. The first pick and the screen points are left alone, because the second click needs
  // them.
  mKeepAfterRelease = 0;
}

bool CvQTrackMatchPos::StartRubber(int32_t point) {
  mRubberEnd = CvPackedPointVec(point);
  if (mScreenPoints.mCount == 0) {
    StartStroke(point, nullptr, mTick, mView, mDocObj);
    // StartStroke answers false even on success, so the error state is tested instead of its
    // result.
    if (CvFailed()) return false;
  } else if (!AppendScreenPoint(mRubberEnd)) {
    return false;
  }
  // Set only after the point is stored, so a failed append lets the release end the tool.
  mKeepAfterRelease = 1;
  return true;
}

void CvQTrackMatchPos::UpdateRubberStart() {
  if (mFirstObject == nullptr || mScreenPoints.mCount == 0) return;
  CvVec3 s{0, 0, 0};
  // The world point of the first pick is projected again, so the rubber segment still starts on it
  // after the view has changed. Only the screen point is replaced; its stored ray stays as it was.
  mView->ProjectPoint(mFirstPoint, &s);
  mScreenPoints[mScreenPoints.mCount - 1] = s;
}

bool CvQTrackMatchPos::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  BeginClick(point, tick, view, scene);
  if (scene->IsEditRestrictedByAnimation(1)) return false;
  CvVec3 hit{0, 0, 0};
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvMObject* object = view->PickWithFilter(scene->GetViewScene(), point, &hit, &v, &l, &f);
  if (CvPending()) return false;
  // A click on empty space is a normal outcome here, so its soft error is dropped and the null
  // object is judged below.
  CvClearError();
  KeepOneElement(&v, &l, &f);
  // A stored first object makes this the second click. The tool stays alive between the two only
  // through mKeepAfterRelease, so a second click that misses moves nothing and the release then
  // ends the tool.
  if (mFirstObject != nullptr) {
    mSecondObject = object;
    mSecondVertex = v;
    mSecondLine = l;
    mSecondFace = f;
    mSecondPoint = hit;
    const bool first = mFirstVertex != nullptr || mFirstLine != nullptr || mFirstFace != nullptr;
    const bool second = object != nullptr && (v != nullptr || l != nullptr || f != nullptr);
    if (first && second) {
      // A vertex on either side only moves; lines and faces also align.
      scene->MoveOrAlignByPoints(mFirstObject, mFirstVertex, mFirstLine, mFirstFace, mFirstPoint, mSecondObject,
                                 mSecondVertex != nullptr, mSecondLine, mSecondFace, mSecondPoint);
      return true;
    }
    return false;
  }
  mFirstObject = object;
  mFirstVertex = v;
  mFirstLine = l;
  mFirstFace = f;
  mFirstPoint = hit;
  // A first pick without an element starts no rubber segment, which leaves the keep flag at 0.
  if (object != nullptr && (v != nullptr || l != nullptr || f != nullptr)) StartRubber(point);
  return false;
}

bool CvQTrackMatchPos::OnMouseMove(int32_t point, int32_t tick) {
  if (mKeepAfterRelease == 0 || point == mCurPoint || !HasFirstPick()) return false;
  MoveRubberTo(CvPackedPointVec(point));
  mCurPoint = point;
  mTick = tick;
  return false;
}

bool CvQTrackMatchPos::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  // After a good first pick the tool and its overlay survive the release; everything below runs
  // only when the tool ends.
  if (mKeepAfterRelease != 0) return false;
  mView->SetOverlayModeAndClear(0);
  if (mFirstObject != nullptr && mFirstObject->IsBoneObj()) {
    auto* bones = dynamic_cast<CvMBoneObj*>(mFirstObject);
    if (bones != nullptr && bones->IsBound()) {
      // A bound skeleton may have been moved, so it is deformed before its skin is refreshed. A
      // pending error stops the sequence at once.
      bones->Deform(1);
      if (CvPending()) return false;
      bones->RefreshSkin();
      if (CvPending()) return false;
      bones->DeselectAll();
      mDocObj->SetDisplayCacheFlags(false, false, false);
    }
  }
  return true;
}

CvQTrack* CvMakeMatchPosTool() { return new (std::nothrow) CvQTrackMatchPos(); }

// ---------------------------------------------------------------------------
// Connect

namespace {

// Bones, and meshes of a group that carries bones, are not connected.
bool RefusedPick(CvMDocObj* scene, CvMObject* object) {
  // An empty pick is not a refusal; callers get null either way and treat both as no object.
  if (object == nullptr) return false;
  if (object->IsBoneObj()) return true;
  CvMObject* top = scene->GetTopLevelObject(object);
  auto* group = top != nullptr && top->GetKind() == kCvObjGroup ? dynamic_cast<CvMGroupObj*>(top) : nullptr;
  return group != nullptr && group->ContainsBones(false);
}

}  // namespace

bool CvQTrackConnect::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  BeginClick(point, tick, view, scene);
  CvVec3 hit{0, 0, 0};
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvMObject* object = view->PickWithFilter(scene->GetViewScene(), point, &hit, &v, &l, &f);
  if (CvPending()) return false;
  CvClearError();
  if (mFirstObject != nullptr) {
    // A refused object becomes null and so fails the test below, just like a click on empty space.
    mSecondObject = RefusedPick(scene, object) ? nullptr : object;
    mSecondVertex = v;
    mSecondPoint = hit;
    if (mSecondObject != nullptr && mFirstVertex != nullptr && mSecondVertex != nullptr) {
      auto* a = dynamic_cast<CvMMeshObj*>(mFirstObject);
      auto* b = dynamic_cast<CvMMeshObj*>(mSecondObject);
      if (a != nullptr && b != nullptr) scene->ConnectVertices(a, b, mFirstVertex, mSecondVertex);
      // The picks are dropped once used, so no later click can pair with them.
      mFirstObject = nullptr;
      mSecondObject = nullptr;
      return true;
    }
    return false;
  }
  mFirstObject = RefusedPick(scene, object) ? nullptr : object;
  // The vertex is kept only with an accepted object, so testing the vertex alone is enough to
  // start the rubber segment.
  mFirstVertex = mFirstObject != nullptr ? v : nullptr;
  mFirstPoint = hit;
  if (mFirstVertex != nullptr) StartRubber(point);
  return false;
}

CvQTrack* CvMakeConnectTool() { return new (std::nothrow) CvQTrackConnect(); }

// ---------------------------------------------------------------------------
// Fence selection

CvQTrackPolySelect::CvQTrackPolySelect() {
  mRubberShown = 0;
  mSelectMode = 0;
}

int CvQTrackPolySelect::RemoveLastPoint() {
  if (mScreenPoints.mCount > 0) {
    --mScreenPoints.mCount;
    // The rays are trimmed to the number of screen points rather than decremented, so index i
    // still names the same point in all three arrays, even if a ray array was already shorter.
    if (mNearPoints.mCount > mScreenPoints.mCount) mNearPoints.mCount = mScreenPoints.mCount;
    if (mFarPoints.mCount > mScreenPoints.mCount) mFarPoints.mCount = mScreenPoints.mCount;
  }
  return mScreenPoints.mCount;
}

bool CvQTrackPolySelect::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  mView = view;
  mDocObj = scene;
  mFinishRequested = 0;
  mOutlineOnly = 1;
  const bool shift = CvIsKeyDown(VK_SHIFT);
  int32_t q = point;
  // The null reference means the last screen point, so Shift constrains only once the chain has
  // one.
  if (mScreenPoints.mCount > 0 && shift) ConstrainToLastPoint(point, &q, nullptr);
  CvVec3 r = CvPackedPointVec(q);
  CvVec3 p{0, 0, 0};
  bool clampedX = false;
  // May move q and r together. The plane point and the clamp flag are not used afterwards, since
  // the fence is a screen polygon.
  SnapClickToPlane(&q, &r, &p, &clampedX);
  if (CvPending()) return false;

  if (mScreenPoints.mCount > 0) {
    const CvVec3& last = mScreenPoints[mScreenPoints.mCount - 1];
    // A click near the last corner finishes the fence: offsets of 3 and 2 pixels sum to 5 and
    // finish, while 3 and 3 reach 6 and add a corner.
    if (std::fabs(last.x - CvPackedX(q)) + std::fabs(last.y - CvPackedY(q)) < 6) {
      mFinishRequested = 1;
      return false;
    }
    if (!KeepRubberTo(r)) return false;
    mStartPoint = point;
    return false;
  }
  // With an empty chain this may be the second half of the double-click that finished the previous
  // fence. A new tool still has mode 0 then, so Finish leaves the selection alone.
  if (IsSecondClickOfFinish(q, tick)) {
    mFinishRequested = 1;
    return false;
  }
  StartStroke(q, &r, tick, view, scene);
  if (CvFailed()) return false;
  // The first click fixes the mode: 2 replaces the selection, 3 toggles it. On later clicks Shift
  // only constrains the segment.
  mSelectMode = shift ? 3 : 2;
  mStartPoint = point;
  return false;
}

bool CvQTrackPolySelect::Finish(int32_t /*point*/, int32_t /*tick*/) {
  CvArray<CvMRegionHits*> hits(4);
  // Finish owns the collected records, so each exit goes through here to free them. The answer is
  // false only when an error is pending.
  auto release = [&]() {
    for (CvMRegionHits* h : hits) delete h;
    hits.mCount = 0;
    mKeepAfterRelease = 0;
    return !CvPending();
  };
  // Runs before the corner count is tested, so a replacing fence with fewer than three corners
  // just clears the selection.
  if (mSelectMode == 2) {
    mDocObj->ClearElementSelection(nullptr);
    if (CvPending()) return release();
  }
  if (mScreenPoints.mCount >= 3 && mSelectMode != 0) {
    // The object under the first corner decides the scope: a mesh there is passed to
    // CollectInRegion, while empty space passes null.
    const int32_t first = CvPackWindowPoint(static_cast<int>(mScreenPoints[0].x), static_cast<int>(mScreenPoints[0].y));
    CvVec3 hit{0, 0, 0};
    CvMVertex* v = nullptr;
    CvMLine* l = nullptr;
    CvMFace* f = nullptr;
    CvMObject* object = mView->PickWithFilter(mDocObj->GetViewScene(), first, &hit, &v, &l, &f);
    if (CvPending()) return release();
    CvClearError();
    auto* mesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
    CvRegion region;
    region.SetPolygon(mScreenPoints);
    // The view is prepared for picking before the region is collected, and a pending error here
    // skips the collection.
    mView->PreparePick(mDocObj->GetViewScene(), 0, nullptr, nullptr, nullptr, false);
    if (CvPending()) return release();
    mDocObj->CollectInRegion(&region, mesh, &hits);
    if (CvPending()) return release();
    if (mesh != nullptr && hits.mCount > 0) {
      CvMatrix world, inverse;
      mDocObj->GetWorldTransform(mesh, &world, &inverse);
      CvVec3 local;
      CvMatrixTransformPoint(&inverse, &hit, &local);
      // The hit is brought into mesh coordinates first. The first record is then narrowed to what
      // is connected to the element picked at the first corner.
      mesh->NarrowRegionToConnected(local, hits[0], v, l, f);
      if (CvPending()) return release();
    }
    for (CvMRegionHits* record : hits) {
      auto* m = dynamic_cast<CvMMeshObj*>(record->mHitObject);
      if (m == nullptr) continue;
      if (mSelectMode == 2) {
        m->SelectOnly(&record->mHitFaces, &record->mHitLines, &record->mHitVertices);
      } else {
        m->ToggleSelection(&record->mHitFaces, &record->mHitLines, &record->mHitVertices);
      }
      // Leaves only the loop, so the records are still freed below.
      if (CvPending()) break;
    }
  }
  return release();
}

CvQTrack* CvMakePolySelectTool() { return new (std::nothrow) CvQTrackPolySelect(); }
