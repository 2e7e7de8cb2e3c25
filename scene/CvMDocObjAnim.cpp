// The document as the scene of its animation: top-level children by index,
// object transforms put in place without undo traces, the camera object,
// the application of a frame and the pruning of animated objects that left the document; and
// what moves animation between documents and files: export and import of
// one animation object, the camera animation and its model, the
// replacement of an object that keeps its animation, and scaling an
// object along an axis through its transform.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "anim/CvMAnim.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"
#include "core/CvQFile.h"

// Ties the animation held in mAnim to the document's child list. mAnim groups its tracks into
// animation objects, each listing the document objects it moves as plain pointers, and the
// selection is the channel between the two: frames are applied to it, and import and export choose
// their animation objects by it. Import reads a file, converts units, takes an undo snapshot,
// compares and then merges. Steps that can fail raise an error state, which callers test through
// CvPending or CvFailed before going on.
int CvMDocObj::GetTopChildCount() { return mChildren.mCount; }

CvMObject* CvMDocObj::GetTopChild(int index) {
  return index >= 0 && index < mChildren.mCount ? mChildren[index] : nullptr;
}

// A missing object gives mChildren.mCount, not -1, so callers test the result against the count.
// With 4 children, an unknown pointer gives 4.
int CvMDocObj::FindTopChild(const CvMObject* object) {
  for (int i = 0; i < mChildren.mCount; ++i) {
    if (mChildren[i] == object) return i;
  }
  return mChildren.mCount;
}

// Child 0 is passed over, as in FindCurrentObject; ReplaceObject refuses that index too. With
// several objects selected, list order decides, not selection time.
CvMObject* CvMDocObj::FirstSelectedTopObject() {
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (mChildren[i]->IsSelected()) return mChildren[i];
  }
  return nullptr;
}

void CvMDocObj::GetObjectTransform(CvMObject* object, CvMatrix* out) { object->GetTransform(*out); }

void CvMDocObj::SetObjectTransform(CvMObject* object, const CvMatrix& transform) { object->SetTransform(transform); }

int CvMDocObj::GetObjectFlags(CvMObject* object) { return object->mObjectFlags; }

CvMObject* CvMDocObj::FindCurrentObject() {
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (mChildren[i]->mIsCurrent) return mChildren[i];
  }
  return nullptr;
}

void CvMDocObj::CurrentObjectFromCamera(const CvCamera& camera) {
  CvMObject* object = FindCurrentObject();
  if (object == nullptr) return;
  // The camera keeps the transform's scale and replaces its placement.
  CvMatrix t;
  object->GetTransform(t);
  camera.PlaceTransform(&t);
  object->SetTransform(t);
}

// The reverse of CurrentObjectFromCamera. On false the camera has not been touched.
bool CvMDocObj::CameraFromCurrentObject(CvCamera* camera) {
  CvMObject* object = FindCurrentObject();
  if (object == nullptr || camera == nullptr) return false;
  CvMatrix t;
  object->GetTransform(t);
  camera->FromTransform(t);
  return true;
}

// An mAnim without animation objects counts as no animation.
bool CvMDocObj::HasAnimation() const { return mAnim != nullptr && mAnim->GetObjects().mCount > 0; }

// For each row, selects the objects of the row's animation object, evaluates the track into a
// temporary key and lets that key act on the selection. Rows therefore run strictly one after
// another, and the selection is overwritten by each of them.
void CvMDocObj::ApplyAnimFrame(int frame, CvCameraHolder* camera, bool playback) {
  if (mAnim == nullptr) return;
  // Playback keeps the user's selection: the objects' flags are put back
  // afterwards and element selections are never touched. Otherwise the
  // element selection goes once here, as each row's selection would clear it.
  CvArray<uint8_t> wasSelected(mChildren.mCount + 1);
  // The saved flags are indexed by child position, child 0 included, so that the loop at the end
  // can pair them up again. Failing here leaves before any flag has changed.
  if (playback) {
    for (CvMObject* child : mChildren) {
      if (!wasSelected.Add(child->IsSelected() ? 1 : 0)) {
        CvOutOfMemory();
        return;
      }
    }
  } else {
    ClearElementSelection();
  }
  const int rows = GetTrackCount();
  for (int row = 0; row < rows; ++row) {
    int owner = -1;
    CvMAnimTrack* track = FindTrack(row, &owner);
    if (track == nullptr) continue;
    // The row's objects become the selection its key applies to.
    SelectAllObjects(false);
    for (CvMObject* object : mAnim->GetObjects()[owner]->GetObjects()) object->SetSelectedFlag(true);
    CvMAnimKey* key = track->NewKey();
    // Leaving by break, not return, lets a failed frame still reach the code below that clears or
    // restores the selection.
    if (key == nullptr) break;
    track->Evaluate(frame, key);
    key->ApplyIfValid(this, camera);
    delete key;
    if (CvFailed()) break;
  }
  if (!playback) {
    SelectAllObjects(false);
    return;
  }
  // Both counts bound the loop, so it stays inside the saved flags even if the child list no
  // longer has its earlier length.
  for (int i = 0; i < mChildren.mCount && i < wasSelected.mCount; ++i) mChildren[i]->SetSelectedFlag(wasSelected[i] != 0);
  // A frame is no edit: objects with nothing to undo take their animated
  // placement as their committed one, so the next command keeps the undo
  // steps the meshes hold.
  CvMDocMesh::ForEachGroupAndMesh(this, [this](CvMObject* object) {
    if (object != this && object->GetUndoState() == kCvObjClean) object->SaveTransform();
  });
}

// Drops pointers to objects that are no longer top-level children; the objects themselves are not
// freed. An animation object whose list becomes empty stays, with its tracks.
void CvMDocObj::PruneAnimObjects() {
  if (mAnim == nullptr) return;
  for (CvMAnimObj* object : mAnim->GetObjects()) {
    CvArray<CvMObject*>& list = object->GetObjects();
    int kept = 0;
    for (int i = 0; i < list.mCount; ++i) {
      // Compacts in place and keeps the order: from A, B, C with B gone, C moves to slot 1 and
      // kept ends at 2. The write index never passes the read index.
      if (FindTopChild(list[i]) < mChildren.mCount) list[kept++] = list[i];
    }
    list.mCount = kept;
  }
}

// ---------------------------------------------------------------------------
// Animation files

void CvMDocObj::WriteAnimObj(CvQFile& stream, CvMAnimObj* animObj, int row) {
  const int pair[2] = {mExportPoseTarget, mExportBodyShape};
  const int* overridePair = IsAnimListExport() ? pair : nullptr;
  if (animObj != nullptr) {
    CvWriteAnimObj(&stream, nullptr, *animObj, mLengthUnit, overridePair);
    return;
  }
  if (row < 0) {
    CvAnimReportInternal("CvMDocObjAnim", 1117);
    return;
  }
  CvArray<CvMAnimTrack*> tracks(8);
  if (GetExportAnimFlag() != 0) {
    // The row and the rows after it that belong to its animation object.
    int owner = -1;
    FindTrack(row, &owner);
    // Tracks of one animation object are taken as consecutive rows, so the first row with another
    // owner, or with no track, ends the run.
    for (int r = row;; ++r) {
      int at = -1;
      CvMAnimTrack* track = FindTrack(r, &at);
      if (track == nullptr || at != owner) break;
      if (!tracks.Add(track)) {
        CvOutOfMemory();
        return;
      }
    }
  } else {
    CvMAnimTrack* track = FindTrack(row, nullptr);
    if (track == nullptr) {
      CvAnimReportInternal("CvMDocObjAnim", 1153);
      return;
    }
    if (!tracks.Add(track)) {
      CvOutOfMemory();
      return;
    }
  }
  // The header word holds the track count in its low 16 bits and the length unit in the 4 bits
  // above. Three tracks with unit 2 give 0x20003.
  stream.WriteInt((tracks.mCount & 0xffff) | ((mLengthUnit & 0xf) << 16));
  for (const CvMAnimTrack* track : tracks) {
    int size = 0;
    // The first call has no stream and only measures; the second writes and needs that size. Both
    // must get the same override pair, or the size would not fit the data.
    track->Write(nullptr, &size, 0, overridePair);
    track->Write(&stream, nullptr, size, overridePair);
  }
}

// A row set for export takes precedence over the selection. Without one, exactly one animation
// object must have a selected object: none or two give -5006 and nothing is written.
int CvMDocObj::ExportAnimation(CvQFile& stream) {
  if (GetExportAnimObject() >= 0) {
    WriteAnimObj(stream, nullptr, GetExportAnimObject());
    return 0;
  }
  CvMAnimObj* only = nullptr;
  int count = 0;
  for (CvMAnimObj* animObj : mAnim->GetObjects()) {
    bool selected = false;
    for (CvMObject* object : animObj->GetObjects()) selected = selected || object->IsSelected();
    if (!selected) continue;
    only = animObj;
    ++count;
  }
  if (count != 1) return -5006;
  WriteAnimObj(stream, only, -1);
  return 0;
}

// The caller owns the result. On a failed read the partly filled object is freed, null is returned
// and outUnit keeps its value.
CvMAnimObj* CvMDocObj::NewAnimObjFromFile(CvQFile& stream, int* outUnit) {
  std::unique_ptr<CvMAnimObj> animObj(new (std::nothrow) CvMAnimObj());
  if (animObj == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  const int unit = CvReadAnimObjTracks(stream, *animObj);
  if (CvFailed()) return nullptr;
  if (outUnit != nullptr) *outUnit = unit;
  return animObj.release();
}

int CvMDocObj::ImportAnimation(CvQFile& stream, bool append) {
  int unit = 0;
  const std::unique_ptr<CvMAnimObj> animObj(NewAnimObjFromFile(stream, &unit));
  if (animObj == nullptr) return -1;
  // Keys are converted before the merge, while the imported keys are still apart from the
  // document's own. With factors of 10 for the document and 1 for the file, they are scaled by 10.
  if (unit != mLengthUnit) animObj->ScaleKeys(GetUnitFactor(mLengthUnit) / GetUnitFactor(unit));
  // Must come before CompareAnimObj: that call collects the selection's animation objects and may
  // create new ones on the way, which is already a change to the animation.
  SnapshotAnimForUndo();
  int result = -1;
  // Nothing is merged unless at least one selected animation object matches fully or partly;
  // otherwise the result stays -1.
  if (!CvPending() && CompareAnimObj(animObj.get()) > 0) {
    ImportAnimObj(animObj.get(), append);
    result = 0;
  }
  return CvPending() ? -1 : result;
}

// Fills two parallel arrays: an animation object and the child index of the object that led to it.
// Selected objects without animation are animated first. A return of 0 means nothing usable, even
// if entries were already added before a failure.
int CvMDocObj::CollectAnimObjsOfSelection(CvArray<CvMAnimObj*>& out, CvArray<int>& outChildIndex) {
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  // Works in the order of selection; objects with equal times keep the order in which they were
  // gathered.
  std::stable_sort(selected.begin(), selected.end(),
                   [](CvMObject* a, CvMObject* b) { return a->GetSelectTime() < b->GetSelectTime(); });
  if (CvPending()) return 0;
  for (CvMObject* object : selected) {
    int index = FindAnimObjOf(object, false);
    if (index < 0) {
      if (AnimateObject(object) == 0) {
        if (CvPending()) return 0;
        // No animation was made but no error is pending either: this object is left out and the
        // others go on.
        continue;
      }
      index = FindAnimObjOf(object, false);
      if (index < 0) {
        CvAnimReportInternal("CvMDocObjAnim", 1438);
        return 0;
      }
    }
    CvMAnimObj* animObj = mAnim->GetObjects()[index];
    bool listed = false;
    // Objects that share an animation object yield one entry, under the child index of the one
    // selected first, so a merge does not run twice on it.
    for (CvMAnimObj* a : out) listed = listed || a == animObj;
    if (listed) continue;
    if (!out.Add(animObj) || !outChildIndex.Add(FindTopChild(object))) {
      CvOutOfMemory();
      return 0;
    }
  }
  // Animating selects only the object animated.
  for (CvMObject* object : selected) object->SetSelectedFlag(true);
  return out.mCount;
}

// Returns -1 with nothing to compare, 0 for no match, 1 if some match was partial and 2 if the
// matches found were full. Partial wins: results of 2 and 1 give 1.
int CvMDocObj::CompareAnimObj(CvMAnimObj* animObj) {
  CvArray<CvMAnimObj*> mine(8);
  CvArray<int> children(8);
  if (CollectAnimObjsOfSelection(mine, children) == 0) return -1;
  bool partly = false, fully = false;
  for (CvMAnimObj* local : mine) {
    const int match = local->CompareTracks(animObj);
    partly = partly || match == 1;
    fully = fully || match == 2;
  }
  return partly ? 1 : fully ? 2 : 0;
}

// Goes from the child index back to the animation object that CollectAnimObjsOfSelection found for
// it; a child without one is an internal error here.
int CvMDocObj::MergeAnimObj(CvMAnimObj* animObj, int childIndex, int offset) {
  CvMObject* child = GetChild(childIndex);
  if (child == nullptr) {
    CvAnimReportInternal("CvMDocObjAnim", 1471);
    return 0;
  }
  const int index = FindAnimObjOf(child, false);
  if (index < 0) {
    CvAnimReportInternal("CvMDocObjAnim", 1473);
    return 0;
  }
  return mAnim->GetObjects()[index]->MergeTracks(animObj, offset);
}

int CvMDocObj::ImportAnimObj(CvMAnimObj* animObj, bool append) {
  SelectAllKeys(false);
  CvArray<CvMAnimObj*> mine(8);
  CvArray<int> children(8);
  if (CollectAnimObjsOfSelection(mine, children) == 0) return -1;
  // An offset of -1 stands for a merge that does not append.
  int offset = -1;
  if (append) {
    int last = 0;
    // The latest key of all the targets sets one common offset, so they stay in step. Last keys at
    // 20 and 40 give 45 for both; targets without later keys give 5.
    for (const CvMAnimObj* local : mine) last = std::max(last, local->MaxKeyFrame());
    offset = last + 5;
  }
  bool partly = false, fully = false;
  for (int childIndex : children) {
    const int match = MergeAnimObj(animObj, childIndex, offset);
    if (CvPending()) return 0;
    partly = partly || match == 1;
    fully = fully || match == 2;
  }
  return partly ? 1 : fully ? 2 : 0;
}

// ---------------------------------------------------------------------------
// Children by index

int CvMDocObj::GetChildIndexPair(CvMObject* object, CvMObject** outAncestor) {
  CvMObject* top = object != nullptr ? GetTopLevelObject(object) : nullptr;
  const int index = top != nullptr ? FindTopChild(top) : mChildren.mCount;
  if (outAncestor != nullptr) *outAncestor = index < mChildren.mCount ? top : nullptr;
  return index < mChildren.mCount ? index : -1;
}

CvMObject* CvMDocObj::GetChild(int index) { return GetTopChild(index); }

void CvMDocObj::SelectOnlyChild(int index) {
  SetAllObjectsSelected(false);
  if (CvMObject* child = GetChild(index)) child->SetSelected(true);
}

void CvMDocObj::SelectLastChild() {
  // A count of 1 means that only child 0 is there, and it is not selected.
  if (mChildren.mCount > 1) mChildren[mChildren.mCount - 1]->SetSelected(true);
}

// ---------------------------------------------------------------------------
// Replacement and axis scaling

int CvMDocObj::ReplaceObject(CvMObject* oldObject, CvMObject* newObject, bool deleteOld) {
  const int oldIndex = FindTopChild(oldObject);
  const int newIndex = FindTopChild(newObject);
  if (oldObject == newObject || oldIndex <= 0 || oldIndex >= mChildren.mCount || newIndex <= 0 ||
      newIndex >= mChildren.mCount) {
    CvAnimReportInternal("CvMDocObjAnim", 1690);
    return -1;
  }
  // The places change in the document's list: undo gives the order back.
  SnapshotChildOrder();
  if (CvPending()) return -1;
  // The old object's rotation and position with the new one's own scale.
  CvMatrix oldT, newT, placed;
  oldObject->GetTransform(oldT);
  newObject->GetTransform(newT);
  double a = 0, b = 0, c = 0, na = 0, nb = 0, nc = 0;
  CvVec3 oldScale{}, oldMove{}, newScale{}, newMove{};
  CvMatrixDecompose(&oldT, &a, &b, &c, &oldScale, &oldMove);
  CvMatrixDecompose(&newT, &na, &nb, &nc, &newScale, &newMove);
  // An old object at x = 5 with scale 2 and a new one with scale 3 give a placement at x = 5 with
  // scale 3.
  CvMatrixCompose(a, b, c, &newScale, &oldMove, nullptr, &placed);
  if (newObject->GetUndoState() != kCvObjCreated) newObject->SaveForUndo();
  newObject->SetTransform(placed);

  if (deleteOld) {
    // The old object is detached, not deleted, so that undo brings it back
    // to its place; the new one takes that place.
    mChildren.Remove(newObject);
    // Looked up again because removing the new object may have shifted the old one. With the new
    // at 1 and the old at 3, the old is now at 2, and 2 is where the new one goes.
    const int at = FindTopChild(oldObject);
    DetachObject(oldObject);
    if (CvPending()) {
      InsertChildAt(this, newObject, newIndex);
      return -1;
    }
    InsertChildAt(this, newObject, at);
  } else {
    // With both objects kept, they simply trade places, so the rest of the list does not move.
    mChildren[oldIndex] = newObject;
    mChildren[newIndex] = oldObject;
  }
  InvalidateGeometry();

  const int animIndex = FindAnimObjOf(oldObject, false);
  if (animIndex >= 0) {
    // The animation follows the new object: undo gives it the old one back.
    if (mAnimUndoState == 0) SaveAnimUndo();
    if (CvPending()) return -1;
    // Iterates by reference so that the pointer is exchanged inside the list itself; the tracks
    // are left alone.
    for (CvMObject*& listed : mAnim->GetObjects()[animIndex]->GetObjects()) {
      if (listed == oldObject) listed = newObject;
    }
  }
  return animIndex;
}

// Pairs objects[i] with the i-th selected object, so both lists need the same length and matching
// order. The selection is copied first because each replacement alters the child list. An error
// stops the loop, with earlier pairs already replaced.
void CvMDocObj::RebindAnimatedObjects(CvArray<CvMObject*>& objects) {
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  if (selected.mCount != objects.mCount) {
    CvAnimReportInternal("CvMDocObjAnim", 1707);
    return;
  }
  for (int i = 0; i < objects.mCount; ++i) {
    ReplaceObject(objects[i], selected[i], true);
    if (CvPending()) return;
  }
}

void CvMDocObj::ScaleObjectAlongAxis(CvMObject* object, double factor, const CvVec3& direction) {
  CvMatrix world, inverse;
  GetWorldTransform(object, &world, &inverse);
  CvVec3 local{};
  // The box is compared with the direction in the object's own space, hence the inverse of the
  // world transform.
  CvMatrixTransformVector(&inverse, &direction, &local);
  CvBox box{};
  object->GetBoundingBox(box);
  // The anchor is the box corner on the side the direction points to, and it stays fixed. For x
  // from 0 to 10, direction +x and factor 2, x = 10 stays and x = 0 goes to 10 + 2 * (0 - 10) =
  // -10.
  const CvVec3 anchor{local.x > 0 ? box.mMax.x : box.mMin.x, local.y > 0 ? box.mMax.y : box.mMin.y,
                      local.z > 0 ? box.mMax.z : box.mMin.z};
  const double ax = std::fabs(local.x), ay = std::fabs(local.y), az = std::fabs(local.z);
  CvVec3 scale{1, 1, 1};
  // Only one local axis is scaled, the one nearest to the direction, so a slanted direction does
  // not shear the object.
  if (ax > ay && ax > az) {
    scale.x = factor;
  } else if (ay > ax && ay > az) {
    scale.y = factor;
  } else {
    scale.z = factor;
  }
  // p goes to M(anchor + S(p - anchor)).
  CvMatrix about;
  CvMatrixIdentity(&about);
  const CvVec3 back{-anchor.x, -anchor.y, -anchor.z};
  CvMatrixTranslateAfter(&about, &back, &about);
  CvMatrixScaleAfter(&about, scale.x, scale.y, scale.z, &about);
  CvMatrixTranslateAfter(&about, &anchor, &about);
  CvMatrix m, result;
  object->GetTransform(m);
  // The scaling stands on the right so that it acts on local points before the object's own
  // transform does.
  CvMatrixMultiply(&m, &about, &result);
  // Saved before the transform changes, so that undo has the old placement.
  object->SaveForUndo();
  object->SetTransform(result);
  object->InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// The camera animation and its model

bool CvMDocObj::IsCurrentObjectCamera() {
  // True only when the current object is also selected.
  CvMObject* camera = FindCurrentObject();
  return camera != nullptr && camera->IsSelected();
}

void CvMDocObj::DetachCurrentObject() {
  if (CvMObject* camera = FindCurrentObject()) DetachObject(camera);
}

bool CvMDocObj::FindCameraAnimObj(CvMAnimObj** out) {
  if (out != nullptr) *out = nullptr;
  for (CvMAnimObj* animObj : mAnim->GetObjects()) {
    // Only an animation object bound to no document object qualifies. Once AttachCameraObject has
    // added one, this search passes it by.
    if (animObj->GetObjects().mCount != 0) continue;
    for (const CvMAnimTrack* track : animObj->GetTracks()) {
      if (track->GetKind() != kCvAnimCamera) continue;
      if (out != nullptr) *out = animObj;
      return true;
    }
  }
  return false;
}

void CvMDocObj::AttachCameraObject() {
  CvMAnimObj* camera = nullptr;
  if (!FindCameraAnimObj(&camera)) return;
  CvMObject* only = nullptr;
  int count = 0;
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (!mChildren[i]->IsSelected()) continue;
    only = mChildren[i];
    ++count;
  }
  // The choice must be unambiguous: with no object or several selected, nothing is attached.
  if (count != 1) return;
  if (!camera->GetObjects().Add(only)) {
    CvOutOfMemory();
    return;
  }
  // This mark is what FindCurrentObject looks for, and it is set only after the object has joined
  // the animation's list.
  only->mIsCurrent = true;
}

// Without a current animation object it creates one with a camera track; with one, it either
// removes the camera animation or just makes viewIndex current.
void CvMDocObj::ToggleCamera(CvCameraHolder* camera, int viewIndex, bool remove) {
  if (GetCurrentAnimObj() < 0) {
    CvMAnimObj* animObj = new (std::nothrow) CvMAnimObj();
    // mAnim's list takes over the new object once Add succeeds; until then it is freed here.
    if (animObj == nullptr || !mAnim->GetObjects().Add(animObj)) {
      delete animObj;
      CvOutOfMemory();
      return;
    }
    AddCameraTrack(animObj, camera);
    if (CvPending()) return;
    SetCurrentAnimObj(viewIndex);
  } else if (remove) {
    const int index = FindAnimObjOf(nullptr, true);
    // With no animation object found, the current index and the document's object both stay as
    // they are.
    if (index < 0) return;
    DeleteAnimObj(index);
    // The current index is cleared right after the deletion, so that it does not go on referring
    // to the deleted entry.
    SetCurrentAnimObj(-1);
    DetachCurrentObject();
  } else {
    SetCurrentAnimObj(viewIndex);
  }
}
