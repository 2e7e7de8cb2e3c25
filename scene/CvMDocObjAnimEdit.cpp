// The document's animation as the animation window edits it: the playback
// settings, the animation objects and their rows, key editing, the edit
// restriction while animation exists, and the one-step animation undo.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "anim/CvMAnim.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMMorph.h"
#include "core/CvPrefs.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using CvMDocMesh::AsMesh;

namespace {

// No key is put past this frame, so frame arithmetic cannot overflow.
constexpr int kMaxKeyFrame = 1 << 30;

// Selected top-level objects in the order they were selected.
void SelectedInSelectionOrder(CvMDocObj& doc, CvArray<CvMObject*>& out) {
  // AnimateSelected adds rows in the order of this list, so sorting by select time makes row order
  // follow the order of picking. The stable sort leaves objects with equal select times in the
  // order GetSelectedObjects gave them.
  doc.GetSelectedObjects(out);
  std::stable_sort(out.begin(), out.end(),
                   [](CvMObject* a, CvMObject* b) { return a->GetSelectTime() < b->GetSelectTime(); });
}

// The morph libraries a mesh list has bases for, in library order (bases
// without an order after those with one, in the order met).
void LibrariesOf(const CvArray<CvMObject*>& meshes, CvArray<const CvMMorphBase*>& out) {
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh == nullptr || mesh->mMorphBases == nullptr) continue;
    for (const CvMMorphBase* base : *mesh->mMorphBases) {
      // Libraries are told apart by name, not by pointer: two meshes that both have a base of the
      // same name yield one entry. The first base met stands for the library, and its mOrder alone
      // decides the place in the list.
      bool known = false;
      for (const CvMMorphBase* seen : out) known = known || std::strcmp(seen->mName, base->mName) == 0;
      if (known) continue;
      if (!out.Add(base)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const CvMMorphBase* a, const CvMMorphBase* b) {
    // The cast turns a negative order into a very large number, so -1 becomes 4294967295 and sorts
    // last. Orders 2, -1, 0 come out as 0, 2, -1.
    const unsigned oa = static_cast<unsigned>(a->mOrder);
    const unsigned ob = static_cast<unsigned>(b->mOrder);
    return oa < ob;
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// Settings

void CvMDocWork::SetFrameCount(int count) { mAnim->SetFrameCount(count); }

int CvMDocWork::GetFrameCount(bool fromKeys) {
  // Without fromKeys this is the stored playback setting. With it, the length is measured from the
  // keys and is at least 1: last keys at 24 and 40 give 40, and an animation without keys gives 1.
  if (!fromKeys) return mAnim->GetFrameCount();
  int last = 1;
  for (const CvMAnimObj* object : mAnim->GetObjects()) {
    for (const CvMAnimTrack* track : object->GetTracks()) {
      if (track->GetKeys().mCount > 0) last = std::max(last, track->LastKeyFrame());
    }
  }
  return last;
}

int CvMDocWork::GetCurrentFrame() const { return mAnim->GetCurrentFrame(); }
void CvMDocWork::SetCurrentFrame(int frame) { mAnim->SetCurrentFrame(frame); }
int CvMDocWork::GetFps() const { return mAnim->GetFps(); }
void CvMDocWork::SetFps(int fps) { mAnim->SetFps(fps); }
void CvMDocWork::SetPlayRange(int mode, int from, int to) { mAnim->SetPlayRange(mode, from, to); }
void CvMDocWork::GetPlayRange(int* mode, int* from, int* to) const { mAnim->GetPlayRange(mode, from, to); }
// The current animation object and the camera view index are one and the same value, so setting
// either changes both.
int CvMDocWork::GetCurrentAnimObj() const { return mAnim->GetCameraViewIndex(); }
void CvMDocWork::SetCurrentAnimObj(int index) { mAnim->SetCameraViewIndex(index); }

// ---------------------------------------------------------------------------
// Rows and animation objects

int CvMDocWork::GetTrackCount() const {
  // Row ids run through the whole document, not per animation object. While they are numbered from
  // 0 without gaps, this count minus one is the last row, which AddTrack and AdjustTrackDropIndex
  // rely on.
  int n = 0;
  for (const CvMAnimObj* object : mAnim->GetObjects()) n += object->GetTracks().mCount;
  return n;
}

// A row id is stored in the track and says nothing about where the track sits in its array, so the
// lookup has to search. On a miss the owner index is set to -1, which the row-moving methods use
// as "no neighbour".
CvMAnimTrack* CvMDocWork::FindTrack(int row, int* outAnimObj) {
  const CvArray<CvMAnimObj*>& objects = mAnim->GetObjects();
  for (int i = 0; i < objects.mCount; ++i) {
    for (CvMAnimTrack* track : objects[i]->GetTracks()) {
      if (track->GetRowId() != row) continue;
      if (outAnimObj != nullptr) *outAnimObj = i;
      return track;
    }
  }
  if (outAnimObj != nullptr) *outAnimObj = -1;
  return nullptr;
}

// Closes the gaps a deletion leaves while keeping the order of the remaining rows. oldCount is the
// row count before the deletion. With rows 0 to 4 and rows 1 and 2 deleted, row 3 becomes 1, row 4
// becomes 2, and the later passes find nothing left to pull down.
void CvMDocWork::RenumberTracks(int oldCount) {
  for (int i = 0; i < oldCount; ++i) {
    if (FindTrack(i, nullptr) != nullptr) continue;
    CvMAnimTrack* next = nullptr;
    for (CvMAnimObj* object : mAnim->GetObjects()) {
      for (CvMAnimTrack* track : object->GetTracks()) {
        const int row = track->GetRowId();
        // The smallest row above the gap is taken, whatever animation object holds it. Taking a
        // larger one would swap the order of the rows on screen.
        if (row > i && row < oldCount && (next == nullptr || row < next->GetRowId())) next = track;
      }
    }
    if (next != nullptr) next->SetRowId(i);
  }
}

void CvMDocObj::SelectTrackObjects(int row) {
  // The old selection is dropped even if the row does not exist. A row whose animation object
  // lists no scene objects therefore also ends with nothing selected.
  SetAllObjectsSelected(false);
  int index = -1;
  if (FindTrack(row, &index) == nullptr) return;
  for (CvMObject* object : mAnim->GetObjects()[index]->GetObjects()) object->SetSelected(true);
}

// Searches in one of three ways: with camera set, for the first animation object that has a camera
// track, ignoring the object argument; with a null object, for the first one listing no objects;
// otherwise for the one listing this object. The index holds only until an animation object is
// added or removed.
int CvMDocObj::FindAnimObjOf(CvMObject* object, bool camera) {
  const CvArray<CvMAnimObj*>& objects = mAnim->GetObjects();
  for (int i = 0; i < objects.mCount; ++i) {
    const CvMAnimObj* a = objects[i];
    if (camera) {
      for (const CvMAnimTrack* track : a->GetTracks()) {
        if (track->GetKind() == kCvAnimCamera) return i;
      }
    } else if (object == nullptr) {
      if (a->GetObjects().mCount == 0) return i;
    } else {
      for (const CvMObject* listed : a->GetObjects()) {
        if (listed == object) return i;
      }
    }
  }
  return -1;
}

// An object can belong to one animation object only, so one that is already listed is refused.
// Both flags are cleared before that test, so a refusal reports 0 for each, and they are set from
// the meshes found under the object.
bool CvMDocObj::CanAnimate(CvMObject* object, int* outHasBone, int* outHasMorph) {
  if (outHasBone != nullptr) *outHasBone = 0;
  if (outHasMorph != nullptr) *outHasMorph = 0;
  if (FindAnimObjOf(object, false) >= 0) return false;
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(object, meshes);
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj() && outHasBone != nullptr) *outHasBone = 1;
    CvMMeshObj* mesh = AsMesh(m);
    if (mesh != nullptr && mesh->mMorphBases != nullptr && !mesh->mMorphBases->IsEmpty() &&
        outHasMorph != nullptr) {
      *outHasMorph = 1;
    }
  }
  return true;
}

namespace {

// A new track appended to the animation object as the document's last row,
// with a key at frame 0 taken from the scene.
void AddTrack(CvMDocObj& doc, CvMAnimObj* animObj, int kind, const char* name, CvCameraHolder* camera) {
  CvMAnimTrack* track = new (std::nothrow) CvMAnimTrack();
  if (track == nullptr || !animObj->GetTracks().Add(track)) {
    delete track;
    CvOutOfMemory();
    return;
  }
  // The track is already in its array here, so the count includes it: with three rows before, the
  // count is now 4 and the new track gets row 3. Calling Set before Add would give it a row that
  // is in use.
  track->Set(doc.GetTrackCount() - 1, kind, name);
  CvMAnimKey* key = track->NewKey();
  if (key == nullptr) return;
  key->Capture(&doc, camera, name);
  // A key that could not be inserted still belongs to this function and is deleted here. The track
  // itself stays in the animation object, without a key.
  if (!track->InsertKey(0, key)) delete key;
}

}  // namespace

void CvMDocObj::AddObjectTrack(CvMAnimObj* animObj) { AddTrack(*this, animObj, kCvAnimObject, "object", nullptr); }

// Works from the selection, not from the animation object, so the caller must have selected the
// object being animated. The first bone mesh found decides whether the track is named for a human
// or a general skeleton.
void CvMDocObj::AddBoneTrack(CvMAnimObj* animObj) {
  CvArray<CvMObject*> meshes(16);
  CollectSelectedMeshes(meshes);
  if (CvFailed()) return;
  CvMObject* bones = nullptr;
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj()) {
      bones = m;
      break;
    }
  }
  if (bones == nullptr) {
    // AnimateObject calls this only after CanAnimate has found a bone mesh, so finding none here
    // means the selection and that result disagree. It is reported as an internal error and no
    // track is added.
    CvAnimReportInternal("CvMDocObjAnim", 94);
    return;
  }
  AddTrack(*this, animObj, kCvAnimPose, IsHumanSkeleton(bones) ? "human_bone" : "general_bone", nullptr);
}

void CvMDocObj::AddMorphTrack(CvMAnimObj* animObj, const char* library) {
  AddTrack(*this, animObj, kCvAnimMorph, library, nullptr);
}

void CvMDocObj::AddCameraTrack(CvMAnimObj* animObj, CvCameraHolder* camera) {
  AddTrack(*this, animObj, kCvAnimCamera, "camera", camera);
}

// Builds one animation object for one scene object and returns 1 when it is complete. Rows are
// added in a fixed order: object, bones, then one per morph library. An object with bones and two
// libraries gets four rows.
int CvMDocObj::AnimateObject(CvMObject* object) {
  int hasBone = 0;
  int hasMorph = 0;
  if (!CanAnimate(object, &hasBone, &hasMorph)) return 0;
  CvMAnimObj* animObj = new (std::nothrow) CvMAnimObj();
  if (animObj == nullptr || !mAnim->GetObjects().Add(animObj)) {
    delete animObj;
    CvOutOfMemory();
    return 0;
  }
  if (!animObj->GetObjects().Add(object)) {
    CvOutOfMemory();
    return 0;
  }
  // AddBoneTrack collects its meshes from the selection, so this object must be the only one
  // selected before tracks are added. The caller's selection is lost, which is why AnimateSelected
  // copies it into a list first.
  SetAllObjectsSelected(false);
  object->SetSelected(true);
  AddObjectTrack(animObj);
  if (CvFailed()) return 0;
  if (hasBone == 1) {
    AddBoneTrack(animObj);
    if (CvFailed()) return 0;
  }
  if (hasMorph == 1) {
    CvArray<CvMObject*> meshes(16);
    CollectMeshes(object, meshes);
    CvArray<const CvMMorphBase*> libraries(8);
    LibrariesOf(meshes, libraries);
    for (const CvMMorphBase* base : libraries) {
      if (CvFailed()) return 0;
      AddMorphTrack(animObj, base->mName);
    }
    if (CvFailed()) return 0;
  }
  return 1;
}

bool CvMDocObj::AnimateSelected(CvCameraHolder* camera) {
  CvArray<CvMObject*> selected(8);
  SelectedInSelectionOrder(*this, selected);
  if (CvFailed()) return false;
  // The first keys are captured at frame 0, so the scene is put to that frame before anything is
  // read from it.
  SetDisplayCacheFlags(false, false, false);
  ApplyAnimFrame(0, camera);
  if (CvFailed() || selected.mCount == 0) return false;
  // The whole selection is tested before the first animation object is made. One object that is
  // already animated thus refuses the command without leaving the others half done.
  for (CvMObject* object : selected) {
    if (!CanAnimate(object, nullptr, nullptr)) return false;
  }
  for (CvMObject* object : selected) {
    AnimateObject(object);
    if (CvFailed()) return false;
  }
  SetAllObjectsSelected(false);
  return true;
}

bool CvMDocObj::DeleteAnimObj(int index) {
  CvArray<CvMAnimObj*>& objects = mAnim->GetObjects();
  if (index < 0 || index >= objects.mCount) return false;
  // The count has to be taken before the removal, because RenumberTracks only looks at rows below
  // it. With six rows and two deleted, a count taken afterwards would be 4, and surviving rows 4
  // and 5 would not be found.
  const int oldCount = GetTrackCount();
  CvMAnimObj* animObj = objects[index];
  objects.Remove(animObj);
  delete animObj;
  RenumberTracks(oldCount);
  return true;
}

void CvMDocObj::DeleteEmptyAnimObjs() {
  // The camera's animation object may list no scene objects and would look empty, so it is spared.
  // It is remembered by pointer because its index can shift as others are deleted.
  const int cameraIndex = FindAnimObjOf(nullptr, true);
  CvMAnimObj* camera = cameraIndex >= 0 ? mAnim->GetObjects()[cameraIndex] : nullptr;
  int i = 0;
  while (i < mAnim->GetObjects().mCount) {
    CvMAnimObj* a = mAnim->GetObjects()[i];
    if (a != camera && a->GetObjects().mCount == 0) {
      // The index is not advanced after a deletion, since another animation object now sits at
      // this place and has yet to be checked.
      DeleteAnimObj(i);
    } else {
      ++i;
    }
  }
}

int CvMDocObj::DeleteAnimOfSelected() {
  SetDisplayCacheFlags(false, false, false);
  DeleteEmptyAnimObjs();
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvFailed()) return 0;
  int deleted = 0;
  for (CvMObject* object : selected) {
    // The index is looked up afresh for each object because every deletion can shift the rest. If
    // two selected objects share an animation object, the first lookup deletes it with its rows
    // and the second finds -1.
    const int index = FindAnimObjOf(object, false);
    if (index >= 0 && DeleteAnimObj(index)) deleted = 1;
  }
  return deleted;
}

void CvMDocObj::SetAnimObjName(int index, const char* name) {
  if (index >= 0 && index < mAnim->GetObjects().mCount) mAnim->GetObjects()[index]->SetName(name);
}

void CvMDocObj::GetAnimObjName(int index, char out[256]) {
  CvCopyName256(out, index >= 0 && index < mAnim->GetObjects().mCount ? mAnim->GetObjects()[index]->GetName() : "");
}

void CvMDocObj::GetTrackInfo(int row, int* outAnimObj, char outName[256], CvArray<int>& outFrames) {
  // For an unknown row the owner index becomes -1, the name becomes empty, and outFrames is left
  // as the caller passed it.
  const CvMAnimTrack* track = FindTrack(row, outAnimObj);
  CvCopyName256(outName, track != nullptr ? track->GetName() : "");
  if (track != nullptr) track->CollectFrames(outFrames);
}

// The target is the row after which the dragged row will go, with -1 for the top. A drop between
// two rows of another animation object would split its block, so it is moved above it. If rows 1
// to 3 belong to one object and row 4 is dropped after row 2, the target becomes 0.
void CvMDocObj::AdjustTrackDropIndex(int row, int* target) {
  const int t = *target;
  if (t < 0 || t >= GetTrackCount() - 1) return;
  int dragged = -1, a = -1, b = -1;
  FindTrack(row, &dragged);
  FindTrack(t, &a);
  FindTrack(t + 1, &b);
  if (a < 0 || a != b || a == dragged) return;
  // Up to the row before the block of that animation object.
  int first = t;
  for (const CvMAnimTrack* track : mAnim->GetObjects()[a]->GetTracks()) first = std::min(first, track->GetRowId());
  *target = first - 1;
}

// Shifts the rows between the old and new place by one and reports the final row through target.
// Moving row 4 after row 1 turns rows 2 and 3 into 3 and 4 and puts the dragged row at 2. Moving
// row 1 after row 3 turns rows 2 and 3 into 1 and 2 and puts it at 3.
void CvMDocObj::MoveTrack(int row, int* target) {
  CvMAnimTrack* dragged = FindTrack(row, nullptr);
  if (dragged == nullptr) return;
  const int t = *target;
  int now = row;
  for (CvMAnimObj* object : mAnim->GetObjects()) {
    for (CvMAnimTrack* track : object->GetTracks()) {
      if (track == dragged) continue;
      const int r = track->GetRowId();
      if (t < 0) {
        if (r < row) track->SetRowId(r + 1);
      } else if (t < row) {
        if (r > t && r < row) track->SetRowId(r + 1);
      } else if (r > row && r <= t) {
        track->SetRowId(r - 1);
      }
    }
  }
  // Going up, the target row stays where it was and the dragged row lands just below it. Going
  // down, the target row has itself moved up by one, so the dragged row takes its old number.
  if (t < 0) {
    now = 0;
  } else if (t < row) {
    now = t + 1;
  } else {
    now = t;
  }
  dragged->SetRowId(now);
  *target = now;
}

void CvMDocObj::MoveAnimObjTracks(int row, int target) {
  int owner = -1;
  CvMAnimTrack* moved = FindTrack(row, &owner);
  if (moved == nullptr) return;
  AdjustTrackDropIndex(row, &target);
  MoveTrack(row, &target);
  int before = -1, after = -1;
  FindTrack(target - 1, &before);
  FindTrack(target + 1, &after);
  // If the moved row still touches a row of its own animation object, it was a reordering inside
  // the block and the others stay. A missing neighbour gives -1, which cannot equal the owner.
  if (before == owner || after == owner) return;
  // The other rows of the animation object follow the moved one in their
  // order.
  CvArray<CvMAnimTrack*> others(8);
  for (CvMAnimTrack* track : mAnim->GetObjects()[owner]->GetTracks()) {
    if (track != moved && !others.Add(track)) {
      CvOutOfMemory();
      return;
    }
  }
  std::stable_sort(others.begin(), others.end(),
                   [](CvMAnimTrack* a, CvMAnimTrack* b) { return a->GetRowId() < b->GetRowId(); });
  CvMAnimTrack* previous = moved;
  for (CvMAnimTrack* track : others) {
    // The row is read again on each pass because MoveTrack may just have shifted the previous
    // track. With the moved row at 5 and a sibling at 1, the sibling goes to 5 and the moved row
    // slides to 4, leaving them adjacent.
    int t = previous->GetRowId();
    MoveTrack(track->GetRowId(), &t);
    previous = track;
  }
}

bool CvMDocObj::IsSelectionAnimated() {
  if (!HasAnimation()) return false;
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (mChildren[i]->IsSelected() && FindAnimObjOf(mChildren[i], false) >= 0) return true;
  }
  // The first loop sees only top-level objects that are selected themselves. Selected parts inside
  // a mesh, or a mesh within a group, are traced here to the top-level object that an animation
  // object would list.
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  for (CvMObject* mesh : meshes) {
    if (FindAnimObjOf(GetTopLevelObject(mesh), false) >= 0) return true;
  }
  return false;
}

bool CvMDocObj::IsMeshEditUnderAnimation(CvMObject* object) {
  if (!HasAnimation()) return false;
  // Bone objects are exempt. Passing a bone object or null does not settle the question: the
  // meshes with a selection are then checked, and one that is not a bone object is enough to
  // return true.
  if (object != nullptr && !object->IsBoneObj()) return true;
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  for (CvMObject* mesh : meshes) {
    if (!mesh->IsBoneObj()) return true;
  }
  return false;
}

bool CvMDocObj::IsEditRestrictedByAnimation(int editClass) {
  if (!HasAnimation()) return false;
  // The level decides how much may be edited while animation exists: 3 allows everything, 2 blocks
  // class 0, 1 blocks classes 0 and 1, and other values block everything. Without preferences,
  // level 1 applies.
  const int level = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mAnimToolLevel : 1;
  switch (level) {
    case 3:
      return false;
    case 2:
      return editClass == 0;
    case 1:
      return editClass == 0 || editClass == 1;
    default:
      return true;
  }
}

int CvMDocObj::SelectHumanBoneObjects() {
  CvArray<CvMObject*> meshes(16);
  CollectSelectedMeshes(meshes);
  // Returns -1 when no meshes are selected, leaving the selection alone. Otherwise the selection
  // is replaced, and the result is 1 if a human skeleton was found or 0 if none was, in which case
  // nothing is selected.
  if (meshes.mCount == 0) return -1;
  SetAllObjectsSelected(false);
  int selected = 0;
  for (CvMObject* mesh : meshes) {
    if (mesh->IsBoneObj() && IsHumanSkeleton(mesh)) {
      GetTopLevelObject(mesh)->SetSelected(true);
      selected = 1;
    }
  }
  return selected;
}

void CvMDocObj::ClearAnimIfObjectsGone(CvArray<CvMObject*>& objects) {
  for (int i = 1; i < mChildren.mCount; ++i) {
    const int index = FindAnimObjOf(mChildren[i], false);
    if (index < 0) continue;
    bool listed = false;
    for (CvMObject* object : objects) listed = listed || object == mChildren[i];
    // One animated child that is not in the list, or that has a key after frame 0, keeps the whole
    // animation. Only when no such child exists is everything cleared, including the camera's
    // rows.
    if (!listed || mAnim->GetObjects()[index]->MaxKeyFrame() != 0) return;
  }
  mAnim->Clear();
}

// ---------------------------------------------------------------------------
// Keys

CvMAnimKey* CvMDocWork::FindAnimKey(int frame, int row) {
  CvMAnimTrack* track = FindTrack(row, nullptr);
  return track != nullptr ? track->FindKey(frame, nullptr) : nullptr;
}

void CvMDocObj::SetKeyFromScene(int frame, int row, CvCameraHolder* camera) {
  CvMAnimTrack* track = FindTrack(row, nullptr);
  if (track == nullptr) return;
  SelectTrackObjects(row);
  CvMAnimKey* key = track->FindKey(frame, nullptr);
  // An existing key at this frame is captured into again rather than replaced. A new one is
  // inserted first and captured afterwards, and is deleted here if the track does not take it.
  if (key == nullptr) {
    key = track->NewKey();
    if (key == nullptr) return;
    if (!track->InsertKey(frame, key)) {
      delete key;
      return;
    }
  }
  key->Capture(this, camera, track->GetName());
  // The objects of the row were selected for the capture, and this removes that selection again.
  // With an error pending, they stay selected.
  if (!CvPending()) SetAllObjectsSelected(false);
}

int CvMDocWork::GetAnimKeyInfo(int frame, int row, int* outTransition, int* outPoseFlag) {
  const CvMAnimKey* key = FindAnimKey(frame, row);
  // -1 means there is no key, and the outputs are then left untouched. Otherwise the return value
  // is the key's selection state.
  if (key == nullptr) return -1;
  if (outTransition != nullptr) *outTransition = key->GetTransition();
  if (outPoseFlag != nullptr) *outPoseFlag = key->GetPoseFlag();
  return key->IsSelected();
}

int CvMDocWork::GetKeyTransition(int frame, int row) {
  const CvMAnimKey* key = FindAnimKey(frame, row);
  return key != nullptr ? key->GetTransition() : -1;
}

int CvMDocWork::GetKeyPoseFlag(int frame, int row) {
  const CvMAnimKey* key = FindAnimKey(frame, row);
  return key != nullptr ? key->GetPoseFlag() : -1;
}

namespace {

// Visits keys by animation object, track and key, not in row order. The callback must not add or
// remove keys, since the loops run directly over those arrays; deleting, moving and scaling use
// their own loops for that reason.
template <class F>
void ForEachKey(CvMAnimData& anim, F&& f) {
  for (CvMAnimObj* object : anim.GetObjects()) {
    for (CvMAnimTrack* track : object->GetTracks()) {
      for (CvMAnimKey* key : track->GetKeys()) f(track, key);
    }
  }
}

}  // namespace

void CvMDocWork::SelectAllKeys(bool selected) {
  ForEachKey(*mAnim, [&](CvMAnimTrack*, CvMAnimKey* key) { key->SetSelected(selected ? 1 : 0); });
}

void CvMDocWork::SelectKeysInRange(int frameA, int frameB, int rowA, int rowB, bool toggle) {
  if (!toggle) SelectAllKeys(false);
  // The corners may come in either order and both ends are included, so frames 20 and 5 select 5
  // through 20. With toggle, keys inside the range flip and those outside keep their state.
  const int f0 = std::min(frameA, frameB), f1 = std::max(frameA, frameB);
  const int r0 = std::min(rowA, rowB), r1 = std::max(rowA, rowB);
  ForEachKey(*mAnim, [&](CvMAnimTrack* track, CvMAnimKey* key) {
    const int row = track->GetRowId();
    const int frame = key->GetFrame();
    if (row < r0 || row > r1 || frame < f0 || frame > f1) return;
    key->SetSelected(toggle ? (key->IsSelected() != 0 ? 0 : 1) : 1);
  });
}

void CvMDocWork::CollectSelectedKeys(CvArray<CvMAnimKey*>& out) {
  ForEachKey(*mAnim, [&](CvMAnimTrack*, CvMAnimKey* key) {
    if (key->IsSelected() != 0 && !out.Add(key)) CvOutOfMemory();
  });
}

void CvMDocWork::SetSelectedKeysTransition(int type) {
  ForEachKey(*mAnim, [&](CvMAnimTrack*, CvMAnimKey* key) {
    if (key->IsSelected() != 0) key->SetTransition(type);
  });
}

void CvMDocWork::SetSelectedKeysPoseFlag(int value) {
  ForEachKey(*mAnim, [&](CvMAnimTrack*, CvMAnimKey* key) {
    if (key->IsSelected() != 0) key->SetPoseFlag(value);
  });
}

void CvMDocWork::DeleteSelectedKeys() {
  for (CvMAnimObj* object : mAnim->GetObjects()) {
    for (CvMAnimTrack* track : object->GetTracks()) {
      CvArray<CvMAnimKey*>& keys = track->GetKeys();
      int kept = 0;
      for (int i = 0; i < keys.mCount; ++i) {
        if (keys[i]->IsSelected() != 0) {
          delete keys[i];
        } else {
          // Packs the surviving keys to the front in their old order. kept cannot pass i, so no
          // unread entry is overwritten: with the middle of three keys deleted, the third moves to
          // place 1 and the count becomes 2.
          keys[kept++] = keys[i];
        }
      }
      keys.mCount = kept;
    }
  }
}

bool CvMDocWork::MoveSelectedKeys(int offset, bool copy) {
  // Every selected key must land on frame 0 or later, on a free frame or on
  // a key that moves away as well.
  bool possible = true;
  ForEachKey(*mAnim, [&](CvMAnimTrack* track, CvMAnimKey* key) {
    if (key->IsSelected() == 0 || !possible) return;
    // The sum is formed in 64 bits, so a large offset cannot overflow before the range test.
    const int64_t to = static_cast<int64_t>(key->GetFrame()) + offset;
    if (to < 0 || to > kMaxKeyFrame) {
      possible = false;
      return;
    }
    const CvMAnimKey* there = track->FindKey(static_cast<int>(to), nullptr);
    // When copying, the original stays where it is, so a selected key on the target frame blocks
    // it too. A copy by offset 0 is therefore refused, while a move by 0 passes.
    if (there != nullptr && (copy || there->IsSelected() == 0)) possible = false;
  });
  if (!possible) {
    CvBeep();
    return false;
  }
  for (CvMAnimObj* object : mAnim->GetObjects()) {
    for (CvMAnimTrack* track : object->GetTracks()) {
      CvArray<int> frames(16);
      // The frames are copied to a list first because inserting and removing changes the key
      // array. For selected keys at 10 and 20 moved by 10, 20 goes to 30 first and frees the frame
      // that 10 then takes.
      track->CollectFrames(frames);
      if (CvFailed()) return false;
      // Keys move into room the keys before them left: toward the move.
      if (offset >= 1) std::reverse(frames.begin(), frames.end());
      for (int frame : frames) {
        CvMAnimKey* key = track->FindKey(frame, nullptr);
        if (key == nullptr || key->IsSelected() == 0) continue;
        if (copy) {
          CvMAnimKey* clone = key->Clone();
          if (clone == nullptr) return false;
          if (!track->InsertKey(frame + offset, clone)) {
            delete clone;
            return false;
          }
        } else {
          // Once removed, the key belongs to this loop until InsertKey takes it, so it has to be
          // deleted if that fails.
          track->RemoveKey(frame, &key);
          if (!track->InsertKey(frame + offset, key)) {
            delete key;
            return false;
          }
        }
      }
    }
  }
  return true;
}

void CvMDocWork::ScaleSelectedKeys(double factor) {
  if (!std::isfinite(factor)) return;
  // The scale starts from the first selected key.
  bool any = false;
  int start = 0;
  ForEachKey(*mAnim, [&](CvMAnimTrack*, CvMAnimKey* key) {
    if (key->IsSelected() == 0) return;
    // The smallest selected frame over all tracks is the common fixed point, so keys in different
    // rows stay in step with one another.
    start = any ? std::min(start, key->GetFrame()) : key->GetFrame();
    any = true;
  });
  if (!any) return;
  for (CvMAnimObj* object : mAnim->GetObjects()) {
    for (CvMAnimTrack* track : object->GetTracks()) {
      CvArray<int> frames(16);
      track->CollectFrames(frames);
      if (CvFailed()) return;
      // Stretching handles the last key first, so later frames are vacated before earlier keys
      // arrive. Doubling 10, 12, 14 sends 14 to 18, then 12 to 14. Ascending order would find 14
      // taken and push that key to 15.
      if (factor >= 1.0) std::reverse(frames.begin(), frames.end());
      for (int frame : frames) {
        CvMAnimKey* key = track->FindKey(frame, nullptr);
        if (key == nullptr || key->IsSelected() == 0) continue;
        track->RemoveKey(frame, &key);
        // The fraction is dropped: from start 10 with factor 0.5, frame 15 gives 12.5 and lands on
        // 12. Several keys can shrink onto one frame, so an occupied target is stepped forward to
        // the next free one.
        const double scaled = std::trunc(start + factor * (frame - start));
        // No key goes before frame 0.
        int to = static_cast<int>(std::clamp(scaled, 0.0, static_cast<double>(kMaxKeyFrame)));
        while (track->FindKey(to, nullptr) != nullptr) ++to;
        if (!track->InsertKey(to, key)) {
          delete key;
          return;
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Undo of animation

void CvMDocObj::SnapshotAnimForUndo() {
  CommitUndoPoint(true);
  SaveAnimUndo();
}

void CvMDocWork::SaveAnimUndo() {
  mAnimUndo->Clear();
  mAnim->CopyTo(mAnimUndo);
  // A failed copy is thrown away and the state set to 0, so SwapAnimUndo cannot bring in a partial
  // animation. The previous undo step is gone by then, because only one is kept.
  if (CvPending()) {
    mAnimUndo->Clear();
    mAnimUndoState = 0;
    return;
  }
  mAnimUndoState = 1;
}

void CvMDocWork::ClearAnimUndo() {
  if (mAnimUndo != nullptr) mAnimUndo->Clear();
  mAnimUndoState = 0;
}

int CvMDocWork::SwapAnimUndo() {
  if (mAnimUndoState == 0) return 0;
  // Only the pointers change places, so one call undoes and the next one redoes. The state goes
  // from 1 to -1 and back, telling the caller which of the two just happened, while 0 means there
  // was nothing to swap.
  std::swap(mAnim, mAnimUndo);
  mAnimUndoState = -mAnimUndoState;
  return mAnimUndoState;
}

void CvMDocWork::BackupAnimData() {
  CvMAnimData* backup = new (std::nothrow) CvMAnimData();
  if (backup == nullptr) {
    CvOutOfMemory();
    return;
  }
  mAnim->CopyTo(backup);
  // The old backup is replaced only after the new copy is complete, so a failure leaves the
  // earlier one usable.
  if (CvPending()) {
    delete backup;
    return;
  }
  delete mAnimBackup;
  mAnimBackup = backup;
}

void CvMDocWork::RestoreAnimBackup() {
  if (mAnimBackup == nullptr) return;
  delete mAnimUndo;
  // The backup becomes the undo data, not the current animation; a later SwapAnimUndo makes it
  // current. Clearing mAnimBackup hands over ownership, so it is not deleted twice.
  mAnimUndo = mAnimBackup;
  mAnimBackup = nullptr;
  mAnimUndoState = 1;
}

// ---------------------------------------------------------------------------
// Size kept during animation (bit 0 of the object flags)

int CvMDocObj::GetSizeFixedInAnimation() {
  // Bit 1 means a selected object has the flag and bit 2 that one lacks it. The result is thus 0
  // for no selection, 1 for all set, 2 for none set and 3 for a mixture.
  int state = 0;
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (!mChildren[i]->IsSelected()) continue;
    state |= (mChildren[i]->mObjectFlags & 1) != 0 ? 1 : 2;
  }
  return state;
}

void CvMDocObj::SetSizeFixedInAnimation(bool on) {
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* object = mChildren[i];
    if (!object->IsSelected()) continue;
    // The object is saved before its flags change, so that undo gets the old value.
    object->SaveForUndo();
    if (on) {
      object->mObjectFlags |= 1;
    } else {
      object->mObjectFlags &= ~1;
    }
  }
}
