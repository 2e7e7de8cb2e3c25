// The knife and the scissors.
#include "tools/CvQTrackLineCut.h"

#include <memory>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMGroupObj.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMBoolean.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

namespace {

// Turns a dragged stroke into a cut through the scene's meshes, and a single click into a local
// collapse or join on one mesh. The knife works in two stages: moves keep a two-point screen
// segment and add up view directions, then the release turns both ends into view rays and runs a
// separate boolean engine on each mesh that may be cut. The scissors do their whole edit at the
// press, so their move and release handlers are empty. Both tell a soft error, which may be
// cleared, from a pending one, which stops the work.
constexpr int kParallelProjection = 1603;

// A mesh inside a group that carries bones is the skin of a skeleton and
// is left alone by the cutting tools.
bool UnderBoneGroup(CvMDocObj* scene, CvMObject* object) {
  CvMObject* top = scene->GetTopLevelObject(object);
  auto* group = top != nullptr && top->GetKind() == kCvObjGroup ? dynamic_cast<CvMGroupObj*>(top) : nullptr;
  return group != nullptr && group->ContainsBones(false);
}

}  // namespace

// ---------------------------------------------------------------------------
// Knife

bool CvQTrackKnife::OnMouseMove(int32_t point, int32_t tick) {
  int32_t q = point;
  // Shift constrains against the press point, so the segment keeps its start and only its free end
  // is straightened.
  if (CvIsKeyDown(VK_SHIFT)) ConstrainToLastPoint(point, &q, &mStartPoint);
  if (q == mCurPoint) return false;
  // The press has stored point 0. The first real move appends point 1 and later moves overwrite
  // it, so a count of 2 is what tells OnButtonUp that a drag took place.
  const bool first = mScreenPoints.mCount < 2;
  CvVec3 old{0, 0, 0};
  if (first) {
    if (!mScreenPoints.Add(CvPackedPointVec(q))) {
      CvOutOfMemory();
      return false;
    }
  } else {
    old = mScreenPoints[1];
  }
  mScreenPoints[1] = CvPackedPointVec(q);
  CvVec3 nearPoint, farPoint;
  // The ray is taken at the raw mouse position, not the constrained one, and summed over the
  // moves. Cut passes the sum on as the sweep direction.
  if (mView->ScreenToRayXY(point, &nearPoint, &farPoint)) {
    mDirection = CvVec3{mDirection.x + farPoint.x - nearPoint.x, mDirection.y + farPoint.y - nearPoint.y,
                        mDirection.z + farPoint.z - nearPoint.z};
  }
  // In XOR mode drawing the old segment again erases it. On the first move there is none yet, so
  // drawing it would leave a stray line.
  if (XorDrawing() && !first) AddOverlaySegment(old, mScreenPoints[0]);
  AddOverlaySegment(mScreenPoints[1], mScreenPoints[0]);

  CvVec3 p{0, 0, 0};
  if (mView->MouseRayOnAxisPlane(q, mDocObj->GetViewScene(), &p) != 0) p = CvVec3{0, 0, 0};
  // A ray that misses the plane only affects the numbers shown, so its soft error is dropped while
  // a pending error is kept.
  if (CvFailed() && !CvPending()) CvClearError();
  const int16_t codes[6] = {2, 3, 4, 0, 0, 0};
  const double values[6] = {p.x, p.y, p.z, 0, 0, 0};
  SetFeedback(codes, values);
  mCurPoint = q;
  mTick = tick;
  return false;
}

bool CvQTrackKnife::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  if (mScreenPoints.mCount == 2) {
    // The press already stored a ray for point 0, while the moves stored none for point 1.
    // Emptying both arrays first gives exactly two rays, with the same indices as the screen
    // points.
    mNearPoints.mCount = 0;
    mFarPoints.mCount = 0;
    bool ok = true;
    for (int i = 0; i < 2 && ok; ++i) {
      CvVec3 nearPoint{0, 0, 0}, farPoint{0, 0, 0};
      mView->ScreenToRay(mScreenPoints[i].x, mScreenPoints[i].y, &nearPoint, &farPoint);
      ok = mNearPoints.Add(nearPoint) && mFarPoints.Add(farPoint);
    }
    if (!ok) {
      CvOutOfMemory();
    } else {
      Cut();
    }
  } else {
    // A click without a drag.
    mDocObj->SetAllObjectsSelected(false);
  }
  mView->SetOverlayModeAndClear(0);
  return true;
}

bool CvQTrackKnife::Cut() {
  CvArray<CvMObject*> meshes(16);
  mDocObj->CollectMeshes(mDocObj, meshes);
  if (CvPending()) return true;
  const bool perspective = mView->GetProjectionKind() != kParallelProjection;
  // The stroke as taken at the release: each mesh's cut starts from it.
  CvVec3 nearPoints[2] = {mNearPoints[0], mNearPoints[1]};
  CvVec3 farPoints[2] = {mFarPoints[0], mFarPoints[1]};
  const CvVec3 direction = mDirection;
  for (CvMObject* object : meshes) {
    auto* mesh = dynamic_cast<CvMMeshObj*>(object);
    if (mesh == nullptr || mesh->IsBoneObj() || !mDocObj->IsLayerEditable(object->GetLayer()) ||
        UnderBoneGroup(mDocObj, object)) {
      continue;
    }
    // Each mesh gets its own engine, so no state passes from one cut to the next. If the
    // allocation fails, the meshes already cut stay cut and the error reports the failure.
    std::unique_ptr<CvMBoolean> engine(new (std::nothrow) CvMBoolean());
    if (engine == nullptr) {
      CvOutOfMemory();
      break;
    }
    CvMatrix world, inverse;
    mDocObj->GetWorldTransform(mesh, &world, &inverse);
    for (int i = 0; i < 2; ++i) {
      // The members are handed to CutByStroke, so they are reloaded from the copies for each mesh,
      // whatever the previous call left in them.
      mNearPoints[i] = nearPoints[i];
      mFarPoints[i] = farPoints[i];
    }
    mDirection = direction;
    mesh->mCutInProgress = 1;
    // Ctrl held: the knife trims the mesh like a plain stroke cut.
    const bool trims = CvIsKeyDown(VK_CONTROL);
    engine->CutByStroke(mesh, mNearPoints, mFarPoints, false, mDirection, false, false, inverse, perspective, trims);
    // A soft refusal still goes through this cleanup; only a pending error skips the remaining
    // steps. Degenerates go first, so the quad diagonals are restored on the reduced mesh.
    if (!CvPending()) {
      mesh->RemoveDegeneratesRepeatedly();
      if (!CvPending()) mesh->RestoreQuadDiagonals();
      if (!CvPending()) mesh->ResetTouchedState();
    }
    // Cleared before the test for a pending error, so that leaving the loop does not leave the
    // mesh marked as being cut.
    mesh->mCutInProgress = 0;
    if (CvPending()) break;
    // A refusal for one mesh does not stop the others.
    CvClearError();
  }
  return true;
}

CvQTrack* CvMakeKnifeTool() { return new (std::nothrow) CvQTrackKnife(); }

// ---------------------------------------------------------------------------
// Scissors

CvQTrackScissors::CvQTrackScissors() {
  CvMatrixIdentity(&mScissorsInverse);
  mRedrawOnRelease = 1;
}

bool CvQTrackScissors::OnMouseMove(int32_t /*point*/, int32_t /*tick*/) { return false; }

bool CvQTrackScissors::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) { return true; }

bool CvQTrackScissors::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mScissorsMesh = nullptr;
  mResult = 0;
  CvMatrixIdentity(&mScissorsInverse);

  CvVec3 hit{0, 0, 0};
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvMObject* object = view->PickWithFilter(scene->GetViewScene(), point, &hit, &v, &l, &f);
  if (CvPending()) return false;
  auto* mesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  if (mesh == nullptr || mesh->IsBoneObj()) {
    CvSetSoftError(kCvErrNothingHit);
    return false;
  }
  if (v == nullptr && l == nullptr && f == nullptr) {
    CvSetError(kCvErrInternal);
    return false;
  }
  mScissorsMesh = mesh;
  CvMatrix world;
  scene->GetWorldTransform(mesh, &world, &mScissorsInverse);
  // Editing must be open before the backups and collapses below, because they change the mesh.
  mesh->BeginEdit();
  if (CvPending()) return false;

  const bool ctrl = CvIsKeyDown(VK_CONTROL);
  const bool manga = scene->IsMangaMode();
  // A vertex wins over a line. A vertex with Ctrl, or a hit on a face alone, changes nothing and
  // leaves mResult at 0.
  if (v != nullptr) {
    if (!ctrl) {
      if (manga && v->mPartner != nullptr) v->SetPartner(nullptr);
      // The neighbourhood is saved before the collapse alters it; afterwards the old state could
      // no longer be recorded.
      if (!CvPending()) mesh->BackupVertexNeighbourhood(v);
      if (!CvPending()) mesh->CollapseShortestLineAt(v);
      if (!CvPending()) mesh->InvalidateGeometry();
      mResult = 1;
    }
  } else if (l != nullptr) {
    if (ctrl) {
      mResult = mesh->JoinToQuad(l) ? 1 : 0;
    } else {
      CvVec3 local;
      CvMatrixTransformPoint(&mScissorsInverse, &hit, &local);
      // The hit is compared in mesh coordinates, hence the inverse transform above. A parameter of
      // 0.3 keeps mV0 and moves mV1; exactly 0.5 keeps mV1.
      CvMVertex* kept = l->ParamOfPoint(local) < 0.5 ? l->mV0 : l->mV1;
      CvMVertex* moving = l->OtherEnd(kept);
      if (manga) {
        if (kept->mPartner != nullptr) kept->SetPartner(nullptr);
        if (!CvPending() && l->mV1->mPartner != nullptr) l->mV1->SetPartner(nullptr);
      }
      if (!CvPending()) mesh->BackupLineNeighbourhood(l);
      if (!CvPending()) mResult = mesh->CollapseLine(l, moving) ? 1 : 0;
    }
    if (!CvPending()) mesh->InvalidateGeometry();
  }
  if (CvPending()) return false;

  // A mesh left without vertices leaves the scene; undo brings it back.
  bool empty = true;
  // One live vertex is enough to make this false. Deleted vertices stay in the list, so its count
  // alone would not show that the mesh is empty.
  for (CvMVertex* x : *mesh->mVertices) empty = empty && x->IsDeleted();
  if (empty) {
    // The undo exchange and the end of the edit come before the detach, while the mesh is still
    // part of the scene.
    mesh->ExchangeUndo(false);
    mesh->EndEdit(false);
    scene->DetachObject(mesh);
  }
  return !CvPending();
}

CvQTrack* CvMakeScissorsTool() { return new (std::nothrow) CvQTrackScissors(); }
