// The body-generation preview's tools: feature points, the radial skin drag,
// the bone-end drag and the outline stroke.
#include "tools/CvQTrackBody.h"

#include <cmath>
#include <cstdlib>

#include "anim/CvMBoneObj.h"
#include "anim/CvMFeatureSteps.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

void ClearFeedback(CvQTrack* tool) {
  const int16_t codes[6] = {0, 0, 0, 0, 0, 0};
  const double values[6] = {0, 0, 0, 0, 0, 0};
  tool->SetFeedback(codes, values);
}

// The bone object of the body a skin mesh belongs to.
CvMBoneObj* BodyBones(CvMDocObj* scene, CvMMeshObj* mesh) {
  // Without a top-level object the search starts at the mesh itself. The result can be null, and
  // the callers test for it.
  CvMObject* top = scene->GetTopLevelObject(mesh);
  return ::FindBoneObject(top != nullptr ? top : mesh);
}

}  // namespace

// ---------------------------------------------------------------------------
// Feature points

bool CvQTrackFeaturePoint::PlanePoint(int32_t point, CvVec3* out) {
  CvVec3 hit{0, 0, 0};
  // A ray that misses the plane is no failure of the tool, so its error is cleared. A pending
  // error stays set for the view to report.
  if (mView->MouseRayOnAxisPlane(point, mDocObj->GetViewScene(), &hit) != 0 || CvFailed()) {
    if (!CvPending()) CvClearError();
    return false;
  }
  CvMatrix world, inverse;
  mDocObj->GetWorldTransform(mBoneObj, &world, &inverse);
  *out = cvfeature::Point(inverse, hit);
  return true;
}

// A null mBoneObj is what makes the later moves do nothing, so the exits for a missing skeleton, a
// missed plane or an absent current feature set it back to null.
bool CvQTrackFeaturePoint::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mBoneObj = scene->FindBoneObjectIn(0);
  if (mBoneObj == nullptr || CvPending()) {
    mBoneObj = nullptr;
    return false;
  }
  view->ClearOverlayList();
  CvVec3 p;
  if (!PlanePoint(point, &p)) {
    mBoneObj = nullptr;
    return false;
  }
  if (mBoneObj->IsFeaturePointSet()) {
    mBoneObj->BeginEdit();
    if (CvPending()) return false;
    // The point is stored before the advance, as the advance changes which feature is current.
    mBoneObj->SetFeaturePoint(p);
    mBoneObj->NextFeature();
  } else if (mBoneObj->GetCurrentFeature() < 0) {
    mBoneObj = nullptr;
  } else {
    mBoneObj->SetFeaturePoint(p);
  }
  ClearFeedback(this);
  return false;
}

bool CvQTrackFeaturePoint::OnMouseMove(int32_t point, int32_t tick) {
  // While the input runs, features are placed by presses alone, so moves are ignored.
  if (mBoneObj == nullptr || mBoneObj->IsFeaturePointSet()) return false;
  if (point == mCurPoint) return true;
  CvVec3 p;
  // On a miss mCurPoint keeps its old value and the feature stays at its last place. The answer is
  // still true, which asks for a scene redraw.
  if (!PlanePoint(point, &p)) return true;
  mBoneObj->SetFeaturePoint(p);
  mCurPoint = point;
  mTick = tick;
  return true;
}

bool CvQTrackFeaturePoint::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) { return !CvPending(); }

// ---------------------------------------------------------------------------
// Radial skin drag

bool CvQTrackSkinRadial::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  // These are cleared before the first exit and set again once the pick, the undo copies and the
  // skeleton search have succeeded. A press that ends earlier therefore leaves OnMouseMove with
  // nothing to drag.
  mSkinMesh = nullptr;
  mSkinVertex = nullptr;
  CvVec3 hit{0, 0, 0};
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMObject* object = view->PickWithFilter(scene->GetViewScene(), point, &hit, &v, &l, nullptr);
  if (CvPending()) return false;
  // What the pick left in the error state is dropped when it is not pending, so a press on empty
  // space ends quietly.
  CvClearError();
  auto* mesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  if (mesh == nullptr || mesh->IsBoneObj()) return false;
  CvMatrix world, inverse;
  scene->GetWorldTransform(mesh, &world, &inverse);
  if (v == nullptr && l != nullptr) {
    // The nearer end of the line; the second on a tie.
    const CvVec3 a = cvm::Sub(cvfeature::Point(world, l->mV0->mPos), hit);
    const CvVec3 b = cvm::Sub(cvfeature::Point(world, l->mV1->mPos), hit);
    v = cvm::Len2(a) < cvm::Len2(b) ? l->mV0 : l->mV1;
  }
  if (v == nullptr) return false;
  // The edit is opened and the vertex's ring is copied for undo before anything on the mesh
  // changes, the selection flag included.
  mesh->BeginEdit();
  if (CvPending()) return false;
  v->SaveRingUndoCopies();
  if (CvPending()) return false;
  CvMBoneObj* bones = BodyBones(scene, mesh);
  if (bones == nullptr) return false;
  mSkinMesh = mesh;
  mSkinVertex = v;
  // The mark lasts for the drag; OnButtonUp takes it off again.
  v->mFlags |= kCvVtxSelected;
  bones->NumberSkinVertices();
  if (CvPending()) return false;
  const CvMSkinBinding* binding = bones->GetSkinBinding(v);
  const CvVec3 rest = bones->GetSkinRestPosition(v);
  CvVec3 foot{0, 0, 0};
  bones->SkinFootPoint(binding, nullptr, &foot);
  CvMatrix boneWorld, boneInverse;
  scene->GetWorldTransform(bones, &boneWorld, &boneInverse);
  // The foot is mapped as a point and the difference as a vector, since a difference of two
  // positions must not take up a translation. The direction keeps its length, so on the line foot
  // + s * direction the rest position lies at s = 1.
  mFootPoint = cvfeature::Point(boneWorld, foot);
  mRadialDir = cvfeature::Vector(boneWorld, cvm::Sub(rest, foot));
  mWorldToMesh = inverse;
  ClearFeedback(this);
  return false;
}

// Finds the point on the radial line that lies nearest the mouse ray and puts the vertex there. An
// early exit leaves mCurPoint unchanged, so the same mouse point can be tried again.
bool CvQTrackSkinRadial::OnMouseMove(int32_t point, int32_t tick) {
  if (mSkinMesh == nullptr || point == mCurPoint) return false;
  CvVec3 nearPoint, farPoint;
  if (!mView->ScreenToRayXY(point, &nearPoint, &farPoint)) return false;
  const CvVec3 r = cvm::Sub(farPoint, nearPoint);
  const CvVec3 p = cvm::Cross(mRadialDir, r);
  // The product vanishes when the ray runs along the radial line; no single nearest point exists
  // then, and the vertex stays where it is.
  if (std::sqrt(cvm::Len2(p)) < 1e-8) return false;
  // The plane through nearPoint with normal n holds the ray and the common perpendicular p, and it
  // cuts the radial line at the nearest point. With the foot at the origin, direction (0, 1, 0),
  // nearPoint (2, 3, 10) and r = (0, 0, -1), n is (0, -1, 0), g is -1 and s is 3, so q is (0, 3,
  // 0).
  const CvVec3 n = cvm::Cross(p, r);
  const double g = cvm::Dot(mRadialDir, n);
  // g equals minus the squared length of p, so this test is the stricter one: it already stops
  // when p is shorter than 1e-4.
  if (std::fabs(g) < 1e-8) return false;
  const double s = -cvm::Dot(cvm::Sub(mFootPoint, nearPoint), n) / g;
  const CvVec3 q = cvm::Add(mFootPoint, cvm::Scale(mRadialDir, s));
  mSkinMesh->BeginEdit();
  if (CvPending()) return false;
  mSkinVertex->SaveRingUndoCopies();
  if (CvPending()) return false;
  // q is in world space and the vertex lives in mesh space. The matrix dates from the press, so
  // the mesh's own transform must hold still during the drag.
  mSkinVertex->SetRingPosition(cvfeature::Point(mWorldToMesh, q));
  mSkinMesh->InvalidateGeometry();
  mCurPoint = point;
  mTick = tick;
  return true;
}

bool CvQTrackSkinRadial::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  if (mSkinMesh != nullptr && mSkinVertex != nullptr) mSkinVertex->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
  mView->SetOverlayModeAndClear(0);
  return !CvPending();
}

// ---------------------------------------------------------------------------
// Bone-end drag

bool CvQTrackWizardBone::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mBoneObj = nullptr;
  mJoint = nullptr;
  mMoved = 0;
  CvMBoneObj* bones = scene->FindBoneObjectIn(0);
  if (bones == nullptr || CvPending()) return false;
  CvArray<CvMBoneRecord>* records = bones->GetBones();
  if (records == nullptr) return false;
  CvMatrix world, inverse;
  scene->GetWorldTransform(bones, &world, &inverse);
  // The bone end nearest the press on the screen; the first found on a tie.
  const int px = CvPackedX(point);
  const int py = CvPackedY(point);
  // -1 stands for no end found yet, which a squared distance cannot be. Squares are enough for
  // comparing, so no root is taken.
  double best = -1.0;
  for (int i = 0; i < records->mCount; ++i) {
    const CvMLine* line = (*records)[i].mLine;
    if (line == nullptr) continue;
    // A joint shared by several bones is visited more than once. The strict comparison below makes
    // the repeats harmless.
    for (CvMVertex* end : {line->mV0, line->mV1}) {
      const CvVec3 w = cvfeature::Point(world, end->mPos);
      int32_t packed = 0;
      view->ProjectPoint2D(w, &packed);
      const double dx = CvPackedX(packed) - px;
      const double dy = CvPackedY(packed) - py;
      const double d = dx * dx + dy * dy;
      if (best < 0.0 || d < best) {
        best = d;
        mJoint = end;
        // The drag plane passes through this position for the whole drag, even after the joint has
        // moved away from it.
        mJointWorld = w;
      }
    }
  }
  if (mJoint == nullptr) return false;
  bones->BeginEdit();
  if (CvPending()) {
    mJoint = nullptr;
    return false;
  }
  // Set last, after the edit was opened, because OnMouseMove takes a non-null mBoneObj as proof
  // that the joint, the matrix and the normal are ready.
  mBoneObj = bones;
  mWorldToBones = inverse;
  view->GetViewDirection(&mNormal);
  view->ClearOverlayList();
  ClearFeedback(this);
  return false;
}

bool CvQTrackWizardBone::OnMouseMove(int32_t point, int32_t tick) {
  if (mBoneObj == nullptr || point == mCurPoint) return false;
  CvVec3 nearPoint, farPoint;
  if (!mView->ScreenToRayXY(point, &nearPoint, &farPoint)) return false;
  // The mouse ray's hit with the plane through the joint facing the viewer.
  CvVec3 q;
  if (CvIntersectLinePlane(&nearPoint, &farPoint, &mNormal, &mJointWorld, &q) < 0) return false;
  mJoint->SaveUndoCopy();
  if (CvPending()) return false;
  // The joint goes to the hit point itself. No offset from the press is kept, so a press beside
  // the joint brings it under the mouse at the first move.
  mJoint->SetPosition(cvfeature::Point(mWorldToBones, q));
  mBoneObj->InvalidateGeometry();
  mMoved = 1;
  mCurPoint = point;
  mTick = tick;
  return true;
}

bool CvQTrackWizardBone::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  mView->ClearOverlayList();
  // A press without a move leaves the skin alone. The steps run in order, and a pending error
  // stops the ones after it.
  if (mBoneObj != nullptr && mMoved != 0 && mBoneObj->IsBound()) {
    // The skin follows the moved bones.
    mBoneObj->Deform(1);
    if (!CvPending()) mBoneObj->RefreshSkin();
    if (!CvPending()) mDocObj->SetDisplayCacheFlags(false, false, false);
  }
  return !CvPending();
}

// ---------------------------------------------------------------------------
// Outline stroke

bool CvQTrackBodyStroke::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mSkinMesh = nullptr;
  mOutlineLine = nullptr;
  mStroke.mCount = 0;
  CvVec3 hit{0, 0, 0};
  CvMLine* l = nullptr;
  CvMObject* object = view->PickWithFilter(scene->GetViewScene(), point, &hit, nullptr, &l, nullptr);
  if (CvPending()) return false;
  CvClearError();
  auto* mesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  // A line is required here, as it is the outline the stroke will be fitted to; a pick without one
  // leaves the tool idle.
  if (mesh == nullptr || l == nullptr || mesh->IsBoneObj()) return false;
  mSkinMesh = mesh;
  mOutlineLine = l;
  mesh->BeginEdit();
  if (CvPending()) return false;
  view->ClearOverlayList();
  if (!mStroke.Add(CvVec3{static_cast<double>(CvPackedX(point)), static_cast<double>(CvPackedY(point)), 0.0})) {
    CvOutOfMemory();
    return false;
  }
  ClearFeedback(this);
  return false;
}

bool CvQTrackBodyStroke::OnMouseMove(int32_t point, int32_t tick) {
  if (mSkinMesh == nullptr) return false;
  const int dx = CvPackedX(point) - CvPackedX(mCurPoint);
  const int dy = CvPackedY(point) - CvPackedY(mCurPoint);
  // A point is taken once it is 5 pixels away in x or y: (4, 4) is skipped, (5, 0) is taken.
  // mCurPoint advances with taken points alone, so slow moves add up: two moves of 3 pixels to the
  // right count as 6.
  if (std::abs(dx) < 5 && std::abs(dy) < 5) return false;
  const CvVec3 p{static_cast<double>(CvPackedX(point)), static_cast<double>(CvPackedY(point)), 0.0};
  if (!mStroke.Add(p)) {
    CvOutOfMemory();
    return false;
  }
  AddOverlaySegment(mStroke.mItems[mStroke.mCount - 2], p);
  mCurPoint = point;
  mTick = tick;
  // The scene has not changed yet, so redrawing the overlay is enough.
  return false;
}

bool CvQTrackBodyStroke::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  mView->ClearOverlayList();
  // Two points are the least that form a stroke, so a plain click does not touch the outline.
  if (mSkinMesh != nullptr && mStroke.mCount >= 2) {
    CvMBoneObj* bones = BodyBones(mDocObj, mSkinMesh);
    if (bones != nullptr) bones->FitOutlineLine(mView, mDocObj, mSkinMesh, mOutlineLine, mStroke);
  }
  return !CvPending();
}
