// The primitive tools: the press creates the primitive at the pressed
// point; outside the axis views the box-handle drag of the select tool
// sizes it, in the axis views every move builds it anew from the anchor to
// the mouse point.
#include <algorithm>
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackSelect.h"
#include "tools/CvQTrackSelectSupport.h"
#include "view/CvQView.h"

namespace {

bool IsCube(int shape) { return shape == kCvShapeCube || shape == kCvShapeSymCube; }

}  // namespace

bool CvQTrackPrimitive::IsSymmetricShape() const {
  return mShapeKind == 3 || mShapeKind == 4 || mShapeKind == 6 || mShapeKind == 8 || mShapeKind == 10 ||
         mShapeKind == 12;
}

// Kinds 3 and 12 are both flat and symmetric, so they skip the face flip at the press and still
// get the doubled x extent in OnMouseMove.
bool CvQTrackPrimitive::IsFlatShape() const {
  return mShapeKind == 1 || mShapeKind == 3 || mShapeKind == 11 || mShapeKind == 12;
}

int CvQTrackPrimitive::Divisions() {
  // Fewer than three segments make no ring.
  const int n = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->GetFlagDivNum() : 12;
  // A preference of 2 gives 3; without preferences the count is 12.
  return std::max(n, 3);
}

// The choice is made once at the press and applied again after each rebuild, because every move in
// an axis view creates a new, unflipped mesh.
void CvQTrackPrimitive::FlipIfAsked(CvMObject* primitive) {
  if (mFlipFaces == 0 || primitive == nullptr) return;
  if (CvMMeshObj* mesh = dynamic_cast<CvMMeshObj*>(primitive)) mesh->FlipAllFaces();
}

bool CvQTrackPrimitive::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mRubberBand = 0;
  CvViewScene* viewScene = scene->GetViewScene();
  CvVec3 p{0, 0, 0};
  CvVec3 rayA{};
  CvVec3 rayB{};
  // The plane is asked only if the screen point gives a ray. The soft error is set only when no
  // error is recorded yet, so an earlier cause is kept.
  if (!view->ScreenToRayXY(point, &rayA, &rayB) || view->MouseRayOnAxisPlane(point, viewScene, &p) == -1) {
    if (!CvFailed()) CvSetSoftError(kCvErrNothingHit);
    return false;
  }
  if (CvFailed()) return false;
  // A press on an element starts exactly there.
  CvVec3 at{};
  CvMVertex* vertex = nullptr;
  CvMLine* line = nullptr;
  CvMFace* face = nullptr;
  // A picked position replaces the one on the plane, and SnapVector then works on whichever was
  // taken.
  if (view->PickWithFilter(viewScene, point, &at, &vertex, &line, &face) != nullptr) p = at;
  if (CvFailed()) return false;
  SnapVector(&p);

  const int divisions = Divisions();
  const int axis = view->GetReferenceAxis();
  mFlipFaces = 0;
  CvMMeshObj* primitive = nullptr;
  const int axisView = view->GetAxisView();
  if (axisView == -1) {
    primitive = scene->CreatePrimitiveAt(p, mShapeKind, axis, divisions, nullptr, mFromNegativeSide != 0);
  } else {
    CvVec3 eye{};
    view->GetEyePosition(&eye);
    // The eye's coordinate along the view axis (1 is x, 2 is y, otherwise z) tells from which side
    // the scene is seen.
    const double c = axisView == 1 ? eye.x : axisView == 2 ? eye.y : eye.z;
    if (c < 0.0) mFromNegativeSide = 1;
    // Anchor and opposite corner are both p here, so the primitive has no extent until the first
    // move rebuilds it.
    primitive = scene->CreatePrimitiveAt(p, mShapeKind, axis, divisions, &p, mFromNegativeSide != 0);
    if (!IsFlatShape()) {
      const bool cube = IsCube(mShapeKind);
      // Cubes flip when seen from the negative side and other solid shapes from the positive one:
      // with c at -5 a cube flips, with c at 5 a cube does not.
      if ((c < 0.0 && cube) || (c > 0.0 && !cube)) mFlipFaces = 1;
    }
    FlipIfAsked(primitive);
  }
  if (primitive == nullptr || CvFailed()) return false;
  // The press committed the undo point: the creation and the drag that
  // shapes the primitive are one step.
  mCommittedAtPress = 1;
  scene->SetAllObjectsSelected(false);
  primitive->SetSelected(true);

  // The dragged corner by the reference axis.
  const bool half = primitive->IsSymmetric();
  switch (axis) {
    case 1:
      mHandle[0] = half ? 0 : 1;
      mHandle[1] = 1;
      mHandle[2] = 0;
      break;
    case 2:
      mHandle[0] = 0;
      mHandle[1] = 1;
      mHandle[2] = 0;
      break;
    default:
      mHandle[0] = 0;
      mHandle[1] = 1;
      mHandle[2] = half ? 0 : 1;
      break;
  }
  for (int i = 3; i < 7; ++i) mHandle[i] = 0;

  // Taken once the primitive exists, so that a drag starts from its own transform and box.
  scene->GetWorldTransform(primitive, &mWorldMatrix, &mInverseWorld);
  primitive->GetBoundingBox(mLocalBox);
  primitive->GetTransform(mObjectTransform);
  mSavedAnchor = p;
  mStart3D = p;
  mHandleObject = primitive;
  mWorldPerPixel = view->WorldPerPixel(point, p);
  mMoveCount = 0;
  Reset();
  view->ClearOverlayList();
  CvArray<CvOverlaySegment>* list = view->GetOverlayList();
  if (list != nullptr) {
    CvMatrix identity;
    CvMatrixIdentity(&identity);
    scene->EmitSegments(*list, identity, view);
  }
  return true;
}

bool CvQTrackPrimitive::OnMouseMove(int32_t point, int32_t tick) {
  if (CvRefused()) CvClearError();
  if (mHandleObject == nullptr) return false;
  // Outside the axis views the primitive is kept and the select tool's drag resizes it; the
  // rebuild below is for axis views only.
  if (mView->GetAxisView() == -1) return CvQTrackSelect::OnMouseMove(point, tick);
  if (point == mCurPoint) return false;

  CvVec3 d{0, 0, 0};
  CvVec3 q = mStart3D;
  DragDelta(point, &d, mBoxFlipped != 0);
  if (CvFailed()) return false;
  SnapPoint(&d, &q);
  if (CvFailed()) return false;
  const int axisView = mView->GetAxisView();
  if (CvIsKeyDown(VK_CONTROL)) {
    // Equal extents: every moving component takes the largest magnitude.
    const double m = std::max({std::fabs(d.x), std::fabs(d.y), std::fabs(d.z)});
    for (double* c : {&d.x, &d.y, &d.z}) {
      // Components near zero stay as they are, so an unmoved axis gains no extent: (3, -5, 0)
      // becomes (5, -5, 0).
      if (std::fabs(*c) > 1e-8) *c = *c > 0.0 ? m : -m;
    }
    // Halved in advance because the symmetric step below doubles x again: 5 becomes 2.5 and ends
    // as 5.
    if (IsSymmetricShape() && (axisView == 2 || axisView == 3)) d.x /= 2.0;
    q = CvVec3{mStart3D.x + d.x, mStart3D.y + d.y, mStart3D.z + d.z};
  }
  if (IsSymmetricShape()) {
    // The half reaches across the centre plane as far as the drag.
    d.x *= 2.0;
    // Only x is recomputed: with the anchor at x 1 and a drag of 2, d.x becomes 4 and q.x 5.
    q.x = mStart3D.x + d.x;
  }

  // The child leaves the scene before it is deleted, so the scene keeps no pointer to freed
  // memory. The member is nulled at once, so if the rebuild fails, later moves and the release
  // return early.
  mDocObj->RemoveChild(mHandleObject);
  delete mHandleObject;
  mHandleObject = nullptr;
  if (CvFailed()) return false;
  // Built from the fixed anchor mStart3D to the current q, so rounding does not add up from move
  // to move.
  CvMMeshObj* primitive = mDocObj->CreatePrimitiveAt(mStart3D, mShapeKind, mView->GetReferenceAxis(), Divisions(), &q,
                                                     mFromNegativeSide != 0);
  if (primitive == nullptr || CvFailed()) return false;
  FlipIfAsked(primitive);
  mDocObj->SetAllObjectsSelected(false);
  primitive->SetSelected(true);
  mHandleObject = primitive;

  // Codes and values pair up by index: the corner reached first, then the extents, with x already
  // doubled for symmetric shapes.
  const int16_t codes[6] = {2, 3, 4, 14, 15, 16};
  const double values[6] = {q.x, q.y, q.z, d.x, d.y, d.z};
  SetFeedback(codes, values);
  AddMoveOverlay(q);
  mTotalDelta = d;
  mSavedAnchor = q;
  mCurPoint = point;
  mTick = tick;
  return !CvFailed();
}

bool CvQTrackPrimitive::OnButtonUp(int32_t point, int32_t tick) {
  if (CvRefused()) CvClearError();
  if (mHandleObject == nullptr) return false;
  // Follows the same split as OnMouseMove, so a drag that the select tool carried out is also
  // ended by it.
  if (mView->GetAxisView() == -1) return CvQTrackSelect::OnButtonUp(point, tick);
  mView->ClearOverlayList();
  mHandleObject->FreezeScale();
  return true;
}
