// The lasso and the stroke selection tools.
#include <cmath>
#include <cstdlib>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMLine.h"
#include "core/CvOSUtils.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackRegion.h"
#include "view/CvQView.h"

namespace {

// A picked object of the selection tools is a mesh; anything else is an
// internal consistency failure.
CvMMeshObj* PickedMesh(CvMObject* object) {
  // Null passes through as a miss, so callers can tell empty space from a picked mesh without
  // raising a failure.
  if (object == nullptr) return nullptr;
  CvMMeshObj* mesh = dynamic_cast<CvMMeshObj*>(object);
  CV_ASSERT(mesh != nullptr);
  return mesh;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lasso

CvQTrackLasso::CvQTrackLasso() { mRegionOnly = 1; }

// Thins the pointer track. A point counts only when it lies 5 or more pixels from the last
// accepted one in x or in y, and mCurPoint moves only then, so slow movement adds up instead of
// being lost. From (100, 100), a move to (104, 104) is dropped and one to (105, 100) is kept.
bool CvQTrackLasso::RegionDrag(int32_t point, int32_t tick) {
  const int dx = CvPackedX(point) - CvPackedX(mCurPoint);
  const int dy = CvPackedY(point) - CvPackedY(mCurPoint);
  if (std::abs(dx) < 5 && std::abs(dy) < 5) return false;
  mMoved = 1;
  const CvVec3 p{static_cast<double>(CvPackedX(point)), static_cast<double>(CvPackedY(point)), 0.0};
  if (!mScreenPoints.Add(p)) {
    CvOutOfMemory();
    return false;
  }
  mCurPoint = point;
  mTick = tick;
  const int n = mScreenPoints.mCount;
  // With XOR drawing the earlier segments are still on screen and adding them again would cancel
  // them, so only the newest goes in. Otherwise the whole polyline is listed again. Index n - 2
  // relies on a start point stored before the first drag.
  if (XorDrawing()) {
    AddOverlaySegment(mScreenPoints[n - 2], mScreenPoints[n - 1]);
  } else {
    for (int i = 1; i < n; ++i) AddOverlaySegment(mScreenPoints[i - 1], mScreenPoints[i]);
  }
  return false;
}

bool CvQTrackLasso::FinishRegion(int32_t /*point*/, int32_t /*tick*/) {
  const int n = mScreenPoints.mCount;
  if (XorDrawing()) {
    for (int i = n - 1; i >= 1; --i) AddOverlaySegment(mScreenPoints[i - 1], mScreenPoints[i]);
    mView->SwapOverlayLists();
  }
  // Two points enclose no area. This return comes before the selection is cleared, so a plain
  // click with the lasso changes nothing.
  if (n <= 2) return !CvPending();
  if (mPhase == kCvRegionMove || mPhase == kCvRegionSelect) mDocObj->ClearElementSelection();
  // The element under the first point keeps the selection to its part.
  const int32_t first = CvPackWindowPoint(static_cast<int>(mScreenPoints[0].x), static_cast<int>(mScreenPoints[0].y));
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvVec3 hit{0, 0, 0};
  CvMMeshObj* mesh = PickedMesh(mView->PickWithFilter(mDocObj->GetViewScene(), first, &hit, &v, &l, &f));
  if (CvPending()) return false;
  CvRegion region;
  region.SetPolygon(mScreenPoints);
  mView->PreparePick(mDocObj->GetViewScene(), 0, nullptr, nullptr, nullptr, false);
  CvArray<CvMRegionHits*> hits(4);
  if (!CvPending()) mDocObj->CollectInRegion(&region, mesh, &hits);
  if (mesh != nullptr && !CvPending()) {
    CvMatrix world, inverse;
    // The pick reports its hit in world space while the narrowing works in the mesh's own space,
    // hence the inverse transform. Records of other objects are left whole, as are all records
    // when the first point met no mesh.
    mDocObj->GetWorldTransform(mesh, &world, &inverse);
    CvVec3 local;
    CvMatrixTransformPoint(&inverse, &hit, &local);
    for (CvMRegionHits* record : hits) {
      if (record->mHitObject == mesh) mesh->NarrowRegionToConnected(local, record, v, l, f);
      if (CvPending()) break;
    }
  }
  ApplyRegionHits(hits);
  return !CvPending();
}

// ---------------------------------------------------------------------------
// Stroke

CvQTrackStroke::CvQTrackStroke() {
  mRegionOnly = 1;
  mMoved = 1;
  mStrokeHit = 0;
}

// Treats the press as a first drag step, so the element under it is taken at once. The flag that
// RegionDrag sets is then cleared again, which lets FinishRegion tell a click from a stroke.
void CvQTrackStroke::OnPressed(int32_t point, int32_t tick) {
  RegionDrag(point, tick);
  mStrokeHit = 0;
}

bool CvQTrackStroke::RegionDrag(int32_t point, int32_t tick) {
  mCurPoint = point;
  mTick = tick;
  // Set before the pick, so it records that the pointer was dragged, whether or not anything was
  // hit.
  mStrokeHit = 1;
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvVec3 hit{0, 0, 0};
  CvMMeshObj* mesh = PickedMesh(mView->PickWithFilter(mDocObj->GetViewScene(), point, &hit, &v, &l, &f));
  if (mesh == nullptr || CvPending()) return true;
  CvArray<CvMFace*> faces(2);
  CvArray<CvMLine*> lines(4);
  CvArray<CvMVertex*> vertices(4);
  const bool vertexOn = CvIsVertexPickOn();
  const bool lineOn = CvIsLinePickOn();
  const bool faceOn = CvIsFacePickOn();
  // One kind of element is taken per step, vertices before lines before faces. Faces need both
  // other pick modes off: with line picking on, holding Alt over a line collects nothing, since
  // the face branch is closed too.
  if (v != nullptr && vertexOn) {
    v->CollectRing(vertices);
  } else if (l != nullptr && lineOn && !CvIsKeyDown(VK_MENU)) {
    l->CollectLinkedTwins(lines);
  } else if (f != nullptr && faceOn && !vertexOn && !lineOn) {
    CvMFace* partner = mesh->QuadPartner(f);
    if (!faces.Add(f) || (partner != nullptr && !faces.Add(partner))) {
      CvOutOfMemory();
      return true;
    }
  }
  if (CvPending()) return true;
  if (CvIsKeyDown(VK_SHIFT)) {
    mesh->DeselectElements(&faces, &lines, &vertices);
  } else {
    mesh->SelectElements(&faces, &lines, &vertices);
  }
  return true;
}

bool CvQTrackStroke::FinishRegion(int32_t point, int32_t /*tick*/) {
  // After a real stroke the work is already done. Only a click gets further, and on empty space it
  // deselects all objects.
  if (mStrokeHit) return true;
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvVec3 hit{0, 0, 0};
  CvMObject* object = mView->PickWithFilter(mDocObj->GetViewScene(), point, &hit, &v, &l, &f);
  // Called for its type check alone; the result is not needed.
  PickedMesh(object);
  if (CvPending()) return false;
  if (object == nullptr) mDocObj->SetAllObjectsSelected(false);
  return !CvPending();
}
