// The group object: children, bounds, pass-down, hit tests, axes, mirror
// flip. Records are in CvMObjectRec.cpp beside the other object records.
#include "core/CvMGroupObj.h"

#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvMElement.h"
#include "core/CvMGeom.h"
#include "core/CvMObjectClone.h"
#include "core/CvMObjectShared.h"
#include "core/CvMVecOps.h"
#include "core/CvPrefs.h"

using cvm::Dot;
using cvm::Length;
using cvm::Scale;

namespace {

template <size_t N>
bool ToolIn(int tool, const int (&list)[N]) {
  for (int t : list) {
    if (t == tool) return true;
  }
  return false;
}

// `first` acts on the point first, then `second`.
CvMatrix Then(const CvMatrix& first, const CvMatrix& second) {
  CvMatrix out;
  // CvMatrixMultiply takes the matrix that acts last as its first argument, hence the swapped
  // order.
  CvMatrixMultiply(&second, &first, &out);
  return out;
}

}  // namespace

CvMGroupObj::CvMGroupObj() {
  mKind = kCvObjGroup;
  mUndoState = kCvObjClean;
}

CvMGroupObj::~CvMGroupObj() {
  // A group owns its children, so deleting it deletes the whole subtree. The count is cleared so
  // that no deleted pointer stays in the list, and a scene compacts the element pools only once
  // its objects are gone.
  for (CvMObject* child : mChildren) delete child;
  mChildren.mCount = 0;
  if (mKind == kCvObjScene) CompactElementPools();
}

// ---------------------------------------------------------------------------
// Children

bool CvMGroupObj::AddChild(CvMObject* object) {
  // After a failure the object has not been given this parent and still belongs to the caller, who
  // must dispose of it as CopyTo does.
  if (!mChildren.Add(object)) {
    CvOutOfMemory();
    return false;
  }
  object->SetParent(this);
  InvalidateGeometry();
  return true;
}

// Detaches the child without deleting it; from here on the caller owns it.
void CvMGroupObj::RemoveChild(CvMObject* object) {
  mChildren.Remove(object);
  object->SetParent(nullptr);
  InvalidateGeometry();
}

void CvMGroupObj::CollectChildren(CvArray<CvMObject*>& out) const {
  for (CvMObject* child : mChildren) {
    if (!out.Add(child)) {
      CvOutOfMemory();
      return;
    }
  }
}

// Looks at the group and its direct children only, so a current object inside a nested group is
// not noticed.
bool CvMGroupObj::ContainsCurrent() const {
  if (mIsCurrent) return true;
  for (CvMObject* child : mChildren) {
    if (child->mIsCurrent) return true;
  }
  return false;
}

bool CvMGroupObj::IsSymmetric() {
  for (CvMObject* child : mChildren) {
    if (child->IsSymmetric()) return true;
  }
  return false;
}

// The settings come from the topmost group of the tree; those stored on a nested group have no
// effect here.
const CvPickSettings& CvMGroupObj::TreePickSettings() const {
  const CvMGroupObj* top = this;
  while (top->GetParent() != nullptr) top = top->GetParent();
  return top->mPickSettings;
}

// An object without a parent gets the shared default settings, even when it is itself the top
// group.
const CvPickSettings& CvTreePickSettingsOf(const CvMObject& object) {
  static const CvPickSettings kUnset;
  const CvMGroupObj* parent = object.GetParent();
  return parent != nullptr ? parent->TreePickSettings() : kUnset;
}

int CvMGroupObj::CurrentTool() const {
  const int* tool = TreePickSettings().mCurrentTool;
  return tool != nullptr ? *tool : 0;
}

// With plain set, the answer is simply whether a direct child is a bone object. Otherwise, while
// mMouse is set and mBoneMod is 3, tool and Ctrl decide first: without Ctrl only the tools in
// kBonesWithoutCtrl see bones, with Ctrl all but those in kNoBonesWithCtrl do. A false answer
// therefore does not prove that the group holds no bones.
bool CvMGroupObj::ContainsBones(bool plain) const {
  const CvPrefs* prefs = gGlobals.mPrefs;
  const CvPickSettings& pick = TreePickSettings();
  if (!plain && pick.mMouse && prefs != nullptr && prefs->mBoneMod == 3) {
    const int tool = CurrentTool();
    if (!pick.mCtrl) {
      if (!ToolIn(tool, CvToolId::kBonesWithoutCtrl)) return false;
    } else if (ToolIn(tool, CvToolId::kNoBonesWithCtrl)) {
      return false;
    }
  }
  for (CvMObject* child : mChildren) {
    if (child->IsBoneObj()) return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Bounds

bool CvMGroupObj::IsBoundsDirty() {
  // A nested group's IsChanged runs this same check on its own children, so a change deep in the
  // tree also shows in the groups above it.
  if (mBoundsDirty) return true;
  for (CvMObject* child : mChildren) {
    if (child->IsChanged()) return true;
  }
  return false;
}

bool CvMGroupObj::IsChanged() { return mChanged || IsBoundsDirty(); }

void CvMGroupObj::GetBoundingBox(CvBox& out) {
  if (IsBoundsDirty()) {
    CvBox box;
    // The union starts from an empty box, so a group without children reports an empty one.
    box.mEmpty = 1;
    for (CvMObject* child : mChildren) {
      CvBox childBox;
      child->GetWorldBounds(childBox);
      // On an error the output is not written and the group stays dirty, so the next call computes
      // the box from the start.
      if (CvPending()) return;
      CvBoxUnion(&box, &childBox, &box);
    }
    mLocalBox = box;
    mBoundsDirty = false;
    // The children's changes are in the local box now and no longer show
    // through them: the world box, and the parent's box, must follow.
    mChanged = true;
  }
  out = mLocalBox;
}

// ---------------------------------------------------------------------------
// Passing operations down

void CvMGroupObj::SetLayer(int layer) {
  // The undo copy must be taken while the group still has its old layer. An error further down
  // leaves the children already visited on the new layer.
  SaveForUndo();
  if (CvPending()) return;
  mLayer = layer;
  for (CvMObject* child : mChildren) {
    child->SetLayer(layer);
    if (CvPending()) return;
  }
}

void CvMGroupObj::DrawDispatch(CvObjectView* view, const CvDrawContext& localRefs) {
  for (CvMObject* child : mChildren) {
    child->Render(view, localRefs);
    if (CvPending()) return;
  }
}

void CvMGroupObj::EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* target) {
  CvMObject::EmitSegments(list, matrix, target);
  if (CvPending()) return;
  // The incoming matrix starts from the space this group is placed in, while the children are
  // placed in the group's own space. The group's transform must therefore act first;
  // ProjectToScreen builds its matrix in the same way.
  const CvMatrix m = Then(mTransform, matrix);
  for (CvMObject* child : mChildren) {
    child->EmitSegments(list, m, target);
    if (CvPending()) return;
  }
}

void CvMGroupObj::ProjectToScreen(const CvMatrix& screen, bool project) {
  CvMObject::ProjectToScreen(screen, project);
  if (CvPending()) return;
  const CvMatrix m = Then(mTransform, screen);
  for (CvMObject* child : mChildren) {
    child->ProjectToScreen(m, project);
    if (CvPending()) return;
  }
}

void CvMGroupObj::CollectInRegion(const CvRegion* region, CvMObject* onlyObject, CvArray<CvMRegionHits*>* out) {
  const bool bones = ContainsBones(false);
  for (CvMObject* child : mChildren) {
    if (!IsEligibleChild(child, bones)) continue;
    child->CollectInRegion(region, onlyObject, out);
    if (CvPending()) return;
  }
}

void CvMGroupObj::DrawChildTexMappings(CvObjectView* view, CvMObject* scene) {
  for (CvMObject* child : mChildren) {
    child->DrawTexMapping(view, scene);
    if (CvPending()) return;
  }
}

void CvMGroupObj::DrawProjectedFaces(CvMObject* scene, CvImage* image, int colour) {
  for (CvMObject* child : mChildren) {
    // The group's frame replaces each child's own before drawing, so all children share one
    // projection. A nested group hands it on to its children in the same way.
    mTexMapping.CopyFrameTo(child->mTexMapping);
    child->DrawProjectedFaces(scene, image, colour);
    if (CvPending()) return;
  }
}

void CvMGroupObj::CollectIfMappingMode(int mode, CvArray<CvMObject*>& list) {
  // Shadow mode 1 on a group keeps its whole subtree out of the list, whatever the children's own
  // modes are.
  if (mTexMapping.mShadowMode == 1) return;
  for (CvMObject* child : mChildren) {
    child->CollectIfMappingMode(mode, list);
    if (CvPending()) return;
  }
}

// ---------------------------------------------------------------------------
// Hit tests

// While a bone object sits among the children, the body-outline feature
// tool picks everything else and every other tool picks bones only.
bool CvMGroupObj::IsEligibleChild(CvMObject* child, bool bones) {
  if (!bones) return true;
  const bool isBone = child->IsBoneObj();
  return CurrentTool() == CvToolId::kBodyOutlineFeaturePoint ? !isBone : isBone;
}

// Takes the ray into the group's space and lets hitOf test each eligible child with it. keep runs
// whenever a child becomes the nearest so far: depths 5, 3, 4 call it for the first two, and the
// second wins. At equal depth the earlier child stays. outDepth is written only on a hit, and an
// error gives null even if a child was already hit.
template <class HitOf, class Keep>
CvMObject* CvMGroupObj::NearestChildHit(const CvVec3& p0, const CvVec3& p1, double* outDepth, HitOf hitOf,
                                        Keep keep) {
  CvVec3 q0, q1;
  CvMRayToObject(this, p0, p1, &q0, &q1);
  const bool bones = ContainsBones(false);
  CvMObject* best = nullptr;
  double bestDepth = 0.0;
  for (CvMObject* child : mChildren) {
    if (!IsEligibleChild(child, bones)) continue;
    double depth = 0.0;
    CvMObject* hit = hitOf(child, q0, q1, &depth);
    if (CvPending()) return nullptr;
    if (hit != nullptr && (best == nullptr || depth < bestDepth)) {
      best = hit;
      bestDepth = depth;
      keep();
    }
  }
  if (best != nullptr && outDepth != nullptr) *outDepth = bestDepth;
  return best;
}

CvMObject* CvMGroupObj::HitTestRect(const CvVec3& minCorner, const CvVec3& maxCorner, const CvVec3& p0,
                                    const CvVec3& p1, double* outDepth, int allInside) {
  return NearestChildHit(
      p0, p1, outDepth,
      [&](CvMObject* child, const CvVec3& q0, const CvVec3& q1, double* depth) {
        // Only the ray is converted for the children; the two corners are passed on unchanged.
        return child->HitTestRect(minCorner, maxCorner, q0, q1, depth, allInside);
      },
      [] {});
}

CvMObject* CvMGroupObj::HitTestPoint(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                                     bool wireframe) {
  return NearestChildHit(
      p0, p1, outDepth,
      [&](CvMObject* child, const CvVec3& q0, const CvVec3& q1, double* depth) {
        return child->HitTestPoint(windowPoint, q0, q1, depth, wireframe);
      },
      [] {});
}

CvMObject* CvMGroupObj::PickInObject(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                                     CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace) {
  auto clearOut = [&] {
    if (outVertex != nullptr) *outVertex = nullptr;
    if (outLine != nullptr) *outLine = nullptr;
    if (outFace != nullptr) *outFace = nullptr;
  };
  clearOut();
  CvMVertex* v = nullptr;
  CvMLine* l = nullptr;
  CvMFace* f = nullptr;
  CvMObject* best = NearestChildHit(
      p0, p1, outDepth,
      [&](CvMObject* child, const CvVec3& q0, const CvVec3& q1, double* depth) {
        // These locals are reset for each child and reach the caller's pointers only when that
        // child becomes the nearest, so a farther hit cannot replace the elements of a nearer one.
        v = nullptr;
        l = nullptr;
        f = nullptr;
        return child->PickInObject(windowPoint, q0, q1, depth, outVertex ? &v : nullptr, outLine ? &l : nullptr,
                                   outFace ? &f : nullptr);
      },
      [&] {
        if (outVertex != nullptr) *outVertex = v;
        if (outLine != nullptr) *outLine = l;
        if (outFace != nullptr) *outFace = f;
      });
  // An error can arise after an earlier child's elements were already handed out, while the
  // returned object is then null. Clearing them keeps the outputs consistent with that answer.
  if (CvPending()) clearOut();
  return best;
}

// ---------------------------------------------------------------------------
// Axes

void CvMGroupObj::MoveAxesTo(const CvMatrix& newTransform, bool freeze) {
  CvMatrix inverse;
  CvMatrixInverse(&newTransform, &inverse);
  // M: the old transform, then back out of the new one.
  const CvMatrix m = Then(mTransform, inverse);
  SetTransform(newTransform);
  const bool created = GetUndoState() == kCvObjCreated;
  for (CvMObject* child : mChildren) {
    child->SaveForUndo();
    if (CvPending()) return;
    child->SetTransform(Then(child->mTransform, m));
    if (freeze) {
      // The state is passed on before the child freezes, because FreezeScale on a nested group
      // skips its own undo save when the group counts as just created.
      if (created) child->SetUndoState(kCvObjCreated);
      child->FreezeScale();
      if (CvPending()) return;
    }
  }
  InvalidateGeometry();
}

// Puts the group's origin at the point, given in the space the group is placed in, and keeps
// rotation and scale. MoveAxesTo does not save the group itself, so that has to happen here first.
void CvMGroupObj::SetPivot(const CvVec3& point) {
  SaveForUndo();
  if (CvPending()) return;
  double a, b, c;
  CvVec3 scale, translation;
  CvMatrixDecompose(&mTransform, &a, &b, &c, &scale, &translation);
  CvMatrix t;
  CvMatrixCompose(a, b, c, &scale, &point, nullptr, &t);
  MoveAxesTo(t, false);
}

void CvMGroupObj::ResetAxes() {
  SaveForUndo();
  if (CvPending()) return;
  double a, b, c;
  CvVec3 scale, translation;
  CvMatrixDecompose(&mTransform, &a, &b, &c, &scale, &translation);
  // The origin moves onto the centre plane x = 0.
  const CvVec3 origin{0.0, translation.y, translation.z};
  CvMatrix t;
  // Zero angles drop the group's rotation while its scale is kept; MoveAxesTo moves the dropped
  // rotation into the children, so nothing turns visibly.
  CvMatrixCompose(0.0, 0.0, 0.0, &scale, &origin, nullptr, &t);
  MoveAxesTo(t, false);
}

// Gives the group unit scale and pushes the old scale down: MoveAxesTo puts it into the children's
// transforms and then has each child freeze its own. Nothing happens while ContainsBones(false)
// reports bones.
void CvMGroupObj::FreezeScale() {
  if (ContainsBones(false)) return;
  if (GetUndoState() != kCvObjCreated) SaveForUndo();
  if (CvPending()) return;
  double a, b, c;
  CvVec3 scale, translation;
  CvMatrixDecompose(&mTransform, &a, &b, &c, &scale, &translation);
  const CvVec3 unit{1.0, 1.0, 1.0};
  CvMatrix t;
  CvMatrixCompose(a, b, c, &unit, &translation, nullptr, &t);
  MoveAxesTo(t, true);
}

void CvMGroupObj::FitPlaneFrameToBounds(CvMObject* scene) { FitPlaneFrameToBoundsCode(scene); }

// Fits one frame around the frames of all children and returns the code of the final plane
// intersection. An empty group, or an error in a child, returns 0 and leaves the group's own frame
// as it was.
int CvMGroupObj::FitPlaneFrameToBoundsCode(CvMObject* scene) {
  if (mChildren.mCount == 0) return 0;
  CvMTexMapping& frame = mTexMapping;
  const double ul = Length(frame.mAxisU);
  const double vl = Length(frame.mAxisV);
  // Dividing by the length gives unit axes, so the dot products below are distances along them. A
  // zero-length axis is left alone to avoid dividing by zero.
  const CvVec3 u = ul > 0.0 ? Scale(frame.mAxisU, 1.0 / ul) : frame.mAxisU;
  const CvVec3 v = vl > 0.0 ? Scale(frame.mAxisV, 1.0 / vl) : frame.mAxisV;
  double umin = 0, umax = 0, vmin = 0, vmax = 0;
  CvVec3 sum{0, 0, 0};
  bool first = true;
  for (CvMObject* child : mChildren) {
    // Each child starts from the group's frame, so that its fitted origin and axis lengths can be
    // measured along the same u and v.
    frame.CopyFrameTo(child->mTexMapping);
    child->FitPlaneFrameToBounds(scene);
    if (CvPending()) return 0;
    const CvMTexMapping& fitted = child->mTexMapping;
    const double ou = Dot(fitted.mOrigin, u);
    const double ov = Dot(fitted.mOrigin, v);
    const double hu = Length(fitted.mAxisU);
    const double hv = Length(fitted.mAxisV);
    // An axis length counts as half the child's extent. Children centred at 0 and 6 with half
    // extents 2 and 4 span -2 to 10, whose middle is 4. The first child sets all four limits,
    // because the initial zeros are not real bounds.
    if (first || ou - hu < umin) umin = ou - hu;
    if (first || ou + hu > umax) umax = ou + hu;
    if (first || ov - hv < vmin) vmin = ov - hv;
    if (first || ov + hv > vmax) vmax = ov + hv;
    first = false;
    sum = {sum.x + fitted.mOrigin.x, sum.y + fitted.mOrigin.y, sum.z + fitted.mOrigin.z};
  }
  const CvVec3 cu = Scale(u, (umin + umax) / 2);
  const CvVec3 cv = Scale(v, (vmin + vmax) / 2);
  CvVec3 origin{cu.x + cv.x, cu.y + cv.y, cu.z + cv.z};
  // The two ranges fix the origin only along u and v. Its depth comes from sliding it along
  // mDirection to the plane through the mean of the children's origins; a -1 leaves it where the
  // ranges put it.
  const CvVec3 mean = Scale(sum, 1.0 / mChildren.mCount);
  const CvVec3 along{origin.x + frame.mDirection.x, origin.y + frame.mDirection.y, origin.z + frame.mDirection.z};
  CvVec3 onPlane = origin;
  const int code = CvIntersectLinePlane(&origin, &along, &frame.mDirection, &mean, &onPlane);
  if (code != -1) origin = onPlane;
  frame.mOrigin = origin;
  // The factor 0.55 is half the range plus a tenth as margin: a range of 12 gives an axis of
  // length 6.6.
  frame.mAxisU = Scale(u, 0.55 * (umax - umin));
  frame.mAxisV = Scale(v, 0.55 * (vmax - vmin));
  return code;
}

// ---------------------------------------------------------------------------
// Copies and numbering

void CvMGroupObj::CopyTo(CvMObject* target) {
  CvMObject::CopyTo(target);
  // The cast is unchecked, so the target must be a group object. Children are cloned deeply and
  // appended; after a failure the target keeps the copies it has already received.
  CvMGroupObj* group = static_cast<CvMGroupObj*>(target);
  for (CvMObject* child : mChildren) {
    CvMObject* copy = child->Clone();
    if (copy == nullptr) {
      // A child that failed without a pending error still fails the copy.
      if (!CvPending()) CvSetError(kCvErrOutOfMemory);
      return;
    }
    if (!group->AddChild(copy)) {
      delete copy;
      return;
    }
  }
}

CvMObject* CvMGroupObj::Clone() { return CvCloneObject(this); }

void CvMGroupObj::AssignSaveNumbers(int& counter) {
  // The group takes its turn before its children, and the same counter runs on through the whole
  // subtree.
  CvMObject::AssignSaveNumbers(counter);
  for (CvMObject* child : mChildren) child->AssignSaveNumbers(counter);
}

// Unlike AssignSaveNumbers, this gives the entire subtree one and the same number.
void CvMGroupObj::SetSaveNumber(int n) {
  CvMObject::SetSaveNumber(n);
  for (CvMObject* child : mChildren) child->SetSaveNumber(n);
}

// ---------------------------------------------------------------------------
// Mirror flip

bool CvMGroupObj::FlipChildrenForMirror(CvArray<CvMObject*>* list) {
  // Walks the given list, or the group's own children when it is null. A list must not hold both a
  // group and an object beneath it: the object could be flipped twice, or remain listed after its
  // deletion.
  CvArray<CvMObject*>& walk = list != nullptr ? *list : mChildren;
  int i = 0;
  while (i < walk.mCount) {
    CvMObject* object = walk.mItems[i];
    bool remove = false;
    if (CvMGroupObj* group = dynamic_cast<CvMGroupObj*>(object)) {
      const bool empty = group->FlipChildrenForMirror(nullptr);
      if (CvPending()) return false;
      // A nested group is not flipped itself, only what it contains. It is removed when nothing is
      // left in it, which includes a group that was empty from the start.
      remove = empty;
    } else {
      remove = object->FlipForSceneMirror();
      if (CvPending()) return false;
    }
    if (!remove) {
      ++i;
      continue;
    }
    // The object after it takes its place in the walk.
    if (CvMGroupObj* parent = object->GetParent()) parent->RemoveChild(object);
    // RemoveChild shortens only the parent's child list, so a separate list has to drop the
    // pointer too before the object is deleted.
    if (list != nullptr) list->Remove(object);
    delete object;
  }
  // The answer concerns this group's own children even when a separate list was walked.
  return mChildren.mCount == 0;
}
