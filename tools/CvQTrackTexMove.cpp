// The texture-move tool.
#include "tools/CvQTrackTexMove.h"

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackGeom.h"
#include "view/CvQView.h"

// Drags texture coordinates: the press does the picking and measuring, and each move only shifts.
// The press settles what moves, the whole selection or one to four corners of the clicked mesh,
// and stores the texture change per pixel in mRateU and mRateV. A move turns its pixel step into
// one shift for all of it. mPickedObject is set only once the rates are known, so after a press
// that ends early the moves do nothing.
CvQTrackTexMove::CvQTrackTexMove() { mRedrawOnRelease = 1; }

bool CvQTrackTexMove::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  // Clears what an earlier drag left, since the early returns below rely on it to keep the moves
  // idle.
  for (CvArray<CvMFace*>& list : mCornerFaces) list.mCount = 0;
  mElementCount = 0;
  mPickedObject = nullptr;

  auto [object, hit, local, v, l, f, selected] = cvtrack::PickNearest(view, scene->GetViewScene(), point);
  if (CvPending()) return false;
  CvClearError();
  auto* mesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  if (mesh == nullptr || (v == nullptr && l == nullptr && f == nullptr)) return false;

  CvMObject* top = scene->GetTopLevelObject(mesh);
  // One match is enough: a selected top-level object, vertex or line, or a face whose lines are
  // all selected, makes the drag move the whole selection.
  const bool onSelection = (top != nullptr && top->IsSelected()) || (v != nullptr && (v->mFlags & kCvVtxSelected) != 0) ||
                           (l != nullptr && (l->mFlags & kCvLineSelected) != 0) ||
                           (f != nullptr && f->AllLinesSelected());
  if (onSelection) {
    scene->BeginTextureMove();
    if (CvPending()) return false;
    scene->GetSelectionTextureAxes(&mRateU, &mRateV);
    if (CvPending()) return false;
    mPickedObject = mesh;
    mElementCount = -1;
    mStart3D = hit;
    mCur3D = hit;
    return false;
  }

  // The moving corners and the face whose texture corner each follows.
  CvMFace* reference[4] = {f, f, f, f};
  int count = 0;
  if (v != nullptr) {
    mElements[0] = v;
    count = 1;
  } else if (l != nullptr) {
    mElements[0] = l->mV0;
    mElements[1] = l->mV1;
    // Both ends follow the same face; mFaceB serves only when the line has no mFaceA.
    reference[0] = reference[1] = l->mFaceA != nullptr ? l->mFaceA : l->mFaceB;
    count = 2;
  } else {
    CvMFace* partner = nullptr;
    CvMLine* lines[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
    CvMVertex* corners[4] = {nullptr, nullptr, nullptr, nullptr};
    count = GetFacePolygon(f, &partner, lines, corners);
    for (int i = 0; i < count; ++i) mElements[i] = corners[i];
    // The fourth corner of a quad follows the partner face, while the first three stay with f.
    if (count == 4 && partner != nullptr) reference[3] = partner;
  }
  mesh->BeginEdit();
  if (CvPending()) return false;
  bool any = false;
  for (int i = 0; i < count; ++i) {
    mesh->CollectFacesSharingUV(mElements[i], reference[i], &mCornerFaces[i]);
    if (CvPending()) return false;
    any = any || mCornerFaces[i].mCount > 0;
  }
  if (!any) return false;

  // The mean rates of the moving corners.
  CvVec3 sumU{0, 0, 0}, sumV{0, 0, 0};
  for (int i = 0; i < count; ++i) {
    CvVec3 gu{0, 0, 0}, gv{0, 0, 0};
    if (mCornerFaces[i].mCount > 0) mesh->UVGradientAtVertex(mElements[i], &mCornerFaces[i], &gu, &gv);
    if (CvPending()) return false;
    sumU = CvVec3{sumU.x + gu.x, sumU.y + gu.y, sumU.z + gu.z};
    sumV = CvVec3{sumV.x + gv.x, sumV.y + gv.y, sumV.z + gv.z};
  }
  // A corner without faces adds nothing but still counts: 0.02 and 0 over two corners give 0.01.
  mRateU = CvVec3{sumU.x / count, sumU.y / count, sumU.z / count};
  mRateV = CvVec3{sumV.x / count, sumV.y / count, sumV.z / count};
  mPickedObject = mesh;
  mElementCount = count;
  mStart3D = hit;
  mCur3D = hit;
  return false;
}

bool CvQTrackTexMove::OnMouseMove(int32_t point, int32_t tick) {
  if (mPickedObject == nullptr || point == mCurPoint) return false;
  // The step runs from the last handled point, so mCurPoint must advance below or the same pixels
  // would be added again. With mRateU (0.01, 0.002, 0), dx 5 and dy 10 give du = 0.05 + 0.02 =
  // 0.07.
  const double dx = CvPackedX(point) - CvPackedX(mCurPoint);
  const double dy = CvPackedY(point) - CvPackedY(mCurPoint);
  const double du = dx * mRateU.x + dy * mRateU.y;
  const double dv = dx * mRateV.x + dy * mRateV.y;
  if (mElementCount == -1) {
    mDocObj->ShiftTextureAtVertices(du, dv);
  } else {
    for (int i = 0; i < mElementCount && !CvPending(); ++i) {
      if (mCornerFaces[i].mCount > 0) mPickedObject->ShiftUVAtVertex(mElements[i], &mCornerFaces[i], du, dv);
    }
    mPickedObject->InvalidateGeometry();
  }
  mDocObj->SetDisplayCacheFlags(false, false, false);
  mCurPoint = point;
  mTick = tick;
  return !CvPending();
}
