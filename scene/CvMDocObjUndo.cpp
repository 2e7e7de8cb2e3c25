// The undo bracket of the scene: commit point, undo and redo (one exchange)
// with the check of the meshes after them, roll-back of a failed command,
// the detached objects and the moves of objects between groups.
//
// One level of whole-document undo exists for any command: objects made,
// detached, moved between groups, transformed, re-layered or re-flagged,
// mesh contents, symmetric mode, the length unit, layer names and counts,
// morph targets and bases. While commands
// change nothing but mesh contents, the meshes' own rings step together and
// give more levels.
//
// Undo and redo never leave a half-exchanged scene: everything they need
// (the object lists, room in the detached list and in every group that gets
// an object back) is gathered and allocated before the first exchange, and
// when a mesh's exchange still fails, the meshes already exchanged are
// exchanged back before the error is left for the caller.
#include <algorithm>
#include <cstdio>
#include <unordered_set>
#include <utility>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using CvMDocMesh::AsMesh;
using CvMDocMesh::ForEachGroupAndMesh;
using CvMDocMesh::IsGroupKind;
using CvMDocMesh::Reserve;

namespace {

// The mesh lies under a top-level group that directly holds a bone object:
// such meshes never keep ring steps.
// What a command did inside an object it made is part of what it made:
// undo takes the new object away whole and redo brings it back as it was
// left. An edit or a saved transform left open on something made inside it
// would be exchanged on undo (the object is still in the tree) but not on
// redo (it is detached by then), so those are closed where they stand.
// Objects the command moved into the new object from elsewhere (`moved`)
// are not new: undo moves them back out and exchanges them both ways.
void SettleInsideCreated(CvMDocObj* doc, CvMObject* root, bool inside,
                         const std::unordered_set<const CvMObject*>& moved) {
  if (inside && moved.count(root) != 0) inside = false;
  if (inside) {
    CvMMeshObj* mesh = AsMesh(root);
    const int state = root->GetUndoState();
    if (mesh != nullptr && state == kCvObjContentsSaved) mesh->EndEdit(false);
    if (state == kCvObjContentsSaved || state == kCvObjTransformSaved) {
      root->SetUndoState(kCvObjClean);
      root->SaveTransform();
    }
  }
  if (!IsGroupKind(root)) return;
  const bool made = inside || (root != doc && root->GetUndoState() == kCvObjCreated);
  for (CvMObject* child : static_cast<CvMGroupObj*>(root)->mChildren) SettleInsideCreated(doc, child, made, moved);
}

bool UnderBoneGroup(CvMDocObj* doc, CvMObject* mesh) {
  CvMObject* top = doc->GetTopLevelObject(mesh);
  return top->GetKind() == kCvObjGroup && static_cast<CvMGroupObj*>(top)->ContainsBones(true);
}

int IndexOfChild(CvMGroupObj* group, CvMObject* object) {
  for (int i = 0; i < group->mChildren.mCount; ++i) {
    if (group->mChildren[i] == object) return i;
  }
  return -1;
}

// One group with the number of objects it must be able to take back.
struct RoomNeed {
  CvMGroupObj* mGroup = nullptr;
  int mCount = 0;
};

bool AddNeed(CvArray<RoomNeed>& needs, CvMGroupObj* group) {
  if (group == nullptr) return true;
  for (RoomNeed& n : needs) {
    if (n.mGroup == group) {
      ++n.mCount;
      return true;
    }
  }
  if (!needs.Add({group, 1})) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

// Keeps the selected vertices and lines of `mesh` for the open press's
// undo point. A mesh kept already, or with nothing selected, adds nothing.
void KeepPressSelection(CvMDocObj& doc, CvMMeshObj* mesh) {
  for (const CvMDocObj::CvMPressSelection& kept : doc.mPressMeshes) {
    if (kept.mMesh == mesh) return;
  }
  const int vertexStart = doc.mPressVertices.mCount;
  const int lineStart = doc.mPressLines.mCount;
  bool ok = true;
  for (CvMVertex* v : *mesh->mVertices) {
    if ((v->mFlags & kCvVtxSelected) != 0 && !doc.mPressVertices.Add(v)) ok = false;
  }
  for (CvMLine* l : *mesh->mLines) {
    if ((l->mFlags & kCvLineSelected) != 0 && !doc.mPressLines.Add(l)) ok = false;
  }
  const int vertices = doc.mPressVertices.mCount - vertexStart;
  const int lines = doc.mPressLines.mCount - lineStart;
  if (ok && vertices + lines == 0) return;
  if (!ok || !doc.mPressMeshes.Add({mesh, vertices, lines})) {
    doc.mPressVertices.mCount = vertexStart;
    doc.mPressLines.mCount = lineStart;
    CvOutOfMemory();
  }
}

bool HasElementSelection(CvMMeshObj* mesh) {
  for (CvMVertex* v : *mesh->mVertices) {
    if ((v->mFlags & kCvVtxSelected) != 0) return true;
  }
  for (CvMLine* l : *mesh->mLines) {
    if ((l->mFlags & kCvLineSelected) != 0) return true;
  }
  return false;
}

// Every mesh of the scene whole, but for those known whole and those whose
// exchange just now kept the links the check reads (`keptLinks`): such a
// mesh has the links it had before the exchange, which cannot have broken
// it. A mesh that is not whole is reported as a failed command (and rolled
// back) rather than ending the program; the report names the first rule
// it broke.
void CheckMeshes(CvMDocObj& doc, const CvArray<const CvMMeshObj*>& keptLinks) {
  CvArray<CvMObject*> meshes(16);
  doc.CollectMeshes(&doc, meshes);
  auto kept = [&](const CvMMeshObj* mesh) {
    for (const CvMMeshObj* k : keptLinks) {
      if (k == mesh) return true;
    }
    return false;
  };
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh == nullptr || mesh->LinksKnownWhole() || kept(mesh)) continue;
    CvMCheckReport report;
    if (!mesh->CheckConsistency(1, &report)) {
      std::fprintf(stderr, "mesh check: %s\n", report.mText.c_str());
      CvSetError(kCvErrUnknownFailure);
      return;
    }
  }
}

// Gives the meshes of the scene the selection the open press kept. A kept
// mesh that is no longer in the scene, or that the press selected something
// in since, is left as it is and loses its entry (its mesh becomes null).
void PutBackPressSelection(CvMDocObj& doc) {
  std::unordered_set<CvMMeshObj*> inScene;
  ForEachGroupAndMesh(&doc, [&](CvMObject* object) {
    if (CvMMeshObj* mesh = AsMesh(object)) inScene.insert(mesh);
  });
  int vertex = 0;
  int line = 0;
  for (CvMDocObj::CvMPressSelection& kept : doc.mPressMeshes) {
    CvMMeshObj* mesh = kept.mMesh;
    if (inScene.count(mesh) == 0 || HasElementSelection(mesh)) {
      kept.mMesh = nullptr;
    } else {
      for (int i = 0; i < kept.mVertexCount; ++i) doc.mPressVertices[vertex + i]->mFlags |= kCvVtxSelected;
      for (int i = 0; i < kept.mLineCount; ++i) doc.mPressLines[line + i]->mFlags |= kCvLineSelected;
      mesh->InvalidateSelectionCache();
    }
    vertex += kept.mVertexCount;
    line += kept.mLineCount;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The press

void CvMDocObj::DeselectForUndo(CvMMeshObj* mesh) {
  // Inside a command the selection is part of what undo gives back: the
  // selected lines and vertices are saved before they lose their bits.
  // During a press they are kept aside for the press's undo point.
  if (mPressOpen != 0) {
    KeepPressSelection(*this, mesh);
  } else if (IsOperationOpen() && mesh->HasSelectedVertices()) {
    mesh->BackupSelectionForEdit();
  }
  if (CvPending()) return;
  CvMDocMesh::DeselectAll(mesh);
}

void CvMDocObj::OpenPress() {
  ClosePress();
  mPressOpen = 1;
}

void CvMDocObj::ClosePress() {
  mPressOpen = 0;
  mPressMeshes.mCount = 0;
  mPressVertices.mCount = 0;
  mPressLines.mCount = 0;
}

// ---------------------------------------------------------------------------
// Detached objects and moves between groups

void CvMDocObj::DetachObject(CvMObject* object) {
  CvMGroupObj* parent = object->GetParent();
  CV_ASSERT(parent != nullptr);
  // Taken into the lists first: an object out of the tree and out of the
  // list would be lost.
  if (!mDetachedIndex.Add(IndexOfChild(parent, object))) {
    CvOutOfMemory();
    return;
  }
  if (!mDetached.Add(object)) {
    --mDetachedIndex.mCount;
    CvOutOfMemory();
    return;
  }
  parent->RemoveChild(object);
  object->SetParent(parent);
  // What the command changed on the object before detaching it would be
  // lost to undo (a detached object is only re-attached): out of the scene
  // it goes back to its committed state, which undo then brings back.
  const int state = object->GetUndoState();
  if (state == kCvObjTransformSaved) {
    object->SwapUndoCopy();
  } else if (state == kCvObjContentsSaved && AsMesh(object) != nullptr) {
    AsMesh(object)->RevertEdit();
  }
  object->SetUndoState(kCvObjDetached);
}

void CvMDocObj::ReattachObject(CvMObject* object) {
  int k = mDetached.mCount - 1;
  while (k >= 0 && mDetached[k] != object) --k;
  if (k < 0) return;
  CvMGroupObj* parent = object->GetParent();
  if (parent == nullptr) {
    CvSetError(kCvErrUnknownFailure);
    return;
  }
  const int index = mDetachedIndex[k];
  // Back where it was: the objects detached later are back already.
  if (!InsertChildAt(parent, object, index)) return;
  mDetached.Remove(object);
  for (int i = k; i + 1 < mDetachedIndex.mCount; ++i) mDetachedIndex[i] = mDetachedIndex[i + 1];
  --mDetachedIndex.mCount;
  object->SetUndoState(kCvObjCreated);
}

void CvMDocObj::GetDetachedObjects(CvArray<CvMObject*>& out) {
  for (CvMObject* object : mDetached) {
    if (!out.Add(object)) {
      CvOutOfMemory();
      return;
    }
  }
}

bool CvMDocObj::InsertChildAt(CvMGroupObj* group, CvMObject* object, int index) {
  if (!group->AddChild(object)) return false;
  CvArray<CvMObject*>& children = group->mChildren;
  if (index < 0) index = 0;
  for (int i = children.mCount - 1; i > index; --i) children.mItems[i] = children.mItems[i - 1];
  if (index < children.mCount) children.mItems[index] = object;
  return true;
}

bool CvMDocObj::ReparentObject(CvMObject* object, CvMGroupObj* to) {
  CvMGroupObj* from = object->GetParent();
  CV_ASSERT(from != nullptr);
  CvMReparent move;
  move.mObject = object;
  move.mFrom = from;
  move.mFromIndex = IndexOfChild(from, object);
  move.mTo = to;
  if (!mReparents.Add(move)) {
    CvOutOfMemory();
    return false;
  }
  from->RemoveChild(object);
  if (!to->AddChild(object)) {
    // The slot it left is still there: going back cannot fail.
    InsertChildAt(from, object, move.mFromIndex);
    --mReparents.mCount;
    return false;
  }
  mReparents[mReparents.mCount - 1].mToIndex = to->mChildren.mCount - 1;
  return true;
}

void CvMDocObj::ReplayReparents(bool forward) {
  const int n = mReparents.mCount;
  for (int k = 0; k < n; ++k) {
    const CvMReparent& m = mReparents[forward ? k : n - 1 - k];
    CvMGroupObj* leave = forward ? m.mFrom : m.mTo;
    CvMGroupObj* enter = forward ? m.mTo : m.mFrom;
    leave->RemoveChild(m.mObject);
    InsertChildAt(enter, m.mObject, forward ? m.mToIndex : m.mFromIndex);
    // Only direct children of the document are ever selected.
    if (enter != this) m.mObject->SetSelectedFlag(false);
  }
}

void CvMDocObj::SnapshotChildOrder() {
  if (mOrderSnapshotTaken != 0) return;
  mOrderSnapshot.mCount = 0;
  if (!Reserve(mOrderSnapshot, mChildren.mCount)) return;
  for (CvMObject* child : mChildren) mOrderSnapshot.Add(child);
  mOrderSnapshotTaken = 1;
}

void CvMDocObj::ApplyChildOrder(const CvArray<CvMObject*>& order) {
  // The places the listed children hold now, filled in the listed order.
  std::unordered_set<CvMObject*> listed(order.mItems, order.mItems + order.mCount);
  std::unordered_set<CvMObject*> present;
  for (CvMObject* child : mChildren) {
    if (listed.count(child) != 0) present.insert(child);
  }
  int next = 0;
  for (int i = 0; i < mChildren.mCount; ++i) {
    if (present.count(mChildren[i]) == 0) continue;
    while (present.count(order[next]) == 0) ++next;
    mChildren.mItems[i] = order[next++];
  }
}

void CvMDocObj::SaveChildTransforms() {
  for (CvMObject* child : mChildren) child->SaveForUndo();
}

void CvMDocObj::RemoveEmptyGroups() {
  CvArray<CvMObject*> all(32);
  CollectAllObjects(this, all);
  if (CvPending()) return;
  CvArray<CvMObject*> empty(8);
  for (CvMObject* object : all) {
    if (object == this) continue;
    bool isEmpty = false;
    if (IsGroupKind(object)) {
      isEmpty = static_cast<CvMGroupObj*>(object)->mChildren.mCount == 0;
    } else if (CvMMeshObj* mesh = AsMesh(object)) {
      isEmpty = mesh->mVertices == nullptr || mesh->mVertices->IsEmpty();
    }
    if (isEmpty && !empty.Add(object)) {
      CvOutOfMemory();
      return;
    }
  }
  // An object judged empty has no descendants, so none of them is among
  // the parents that the removal deletes.
  for (CvMObject* object : empty) {
    RemoveObjectAndEmptyParents(object);
    delete object;
  }
}

// ---------------------------------------------------------------------------
// The bracket

void CvMDocObj::SetUndoDepth(int depth) { mUndoDepth = std::clamp(depth, 1, kCvUndoRingSize); }

bool CvMDocObj::OnlyMeshesChanged() {
  if (mUndoDepth <= 1) return false;
  if (mAnimUndoState != 0) return false;
  if (mMappingSnapshotState != 0) return false;
  if (mDetached.mCount != 0) return false;
  if (mReparents.mCount != 0) return false;
  if (mOrderSnapshotTaken != 0) return false;
  if (mSymmetricMode != mPrevSymmetric) return false;
  if (mLengthUnit != mPrevLengthUnit) return false;
  if (mLayerSnapshotTaken != 0) return false;
  if (mMorphSnapshot != nullptr) return false;
  bool only = true;
  ForEachGroupAndMesh(this, [&](CvMObject* object) {
    if (!only || object == this) return;
    const int state = object->GetUndoState();
    if (state == kCvObjContentsSaved && UnderBoneGroup(this, object)) only = false;
    if (state == kCvObjTransformSaved || state == kCvObjCreated) only = false;
    if (!object->mIsCurrent && !object->IsTransformUnchanged()) only = false;
  });
  return only;
}

void CvMDocObj::CommitUndoPoint(bool singleStep) {
  // The selection an open press cleared goes back under this commit and is
  // cleared again inside the step it opens, with undo copies.
  const bool pressKept = mPressOpen != 0 && mPressMeshes.mCount != 0;
  if (pressKept) PutBackPressSelection(*this);
  mPressOpen = 0;
  // The command about to run makes its objects on this document's layer.
  MakeLayerCurrent();
  const bool keep = !singleStep && OnlyMeshesChanged();
  ForEachGroupAndMesh(this, [&](CvMObject* object) {
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh == nullptr) return;
    mesh->SetNewLineStyle(mNewLineStyle);
    bool keepThis = keep && !UnderBoneGroup(this, mesh);
    if (mesh->GetUndoCapacity() != mUndoDepth) {
      // A mesh new to this document takes its depth before its first
      // step; without room for the longer ring it keeps nothing of this one.
      mesh->SetUndoDepth(mUndoDepth);
      if (CvPending() && gGlobals.mErrorCode == kCvErrOutOfMemory) {
        CvClearError();
        keepThis = false;
      }
    }
    mesh->EndEdit(keepThis);
    if (keepThis && CvPending() && gGlobals.mErrorCode == kCvErrOutOfMemory) {
      // A step that cannot be stored costs the mesh its older steps, not
      // the commit: the edit closes without keeping anything.
      CvClearError();
      mesh->EndEdit(false);
    }
    mesh->DestroySurface();
  });
  SetDisplayCacheFlags(false, false, false);
  ForEachGroupAndMesh(this, [](CvMObject* object) {
    object->SetUndoState(kCvObjClean);
    object->SaveTransform();
  });
  for (CvMObject* object : mDetached) delete object;
  mDetached.mCount = 0;
  for (CvMObject* object : mDropped) delete object;
  mDropped.mCount = 0;
  mDetachedIndex.mCount = 0;
  mReparents.mCount = 0;
  mOrderSnapshot.mCount = 0;
  mOrderSnapshotTaken = 0;
  mPrevSymmetric = mSymmetricMode;
  mPrevLengthUnit = mLengthUnit;
  SetOperationOpen(true);
  mPristine = 0;
  RemoveEmptyGroups();
  DropLayerSnapshot();
  DropMorphSnapshot();
  SetUndone(false);
  ClearAnimUndo();
  PruneAnimObjects();
  DropMappingSnapshot();
  mMappingViewState = 0;
  if (pressKept) {
    for (const CvMPressSelection& kept : mPressMeshes) {
      if (kept.mMesh != nullptr && !CvPending()) DeselectForUndo(kept.mMesh);
    }
  }
  ClosePress();
}

void CvMDocObj::UndoRedo(bool redo) {
  ClosePress();
  {
    std::unordered_set<const CvMObject*> moved;
    for (const CvMReparent& m : mReparents) moved.insert(m.mObject);
    SettleInsideCreated(this, this, false, moved);
  }
  // ---- gather and allocate everything first
  const bool useRings = OnlyMeshesChanged();
  CvArray<CvMObject*> all(32);
  CollectAllObjects(this, all);
  if (CvPending()) return;
  CvArray<CvMMeshObj*> exchange(16);
  int createdCount = 0;
  for (CvMObject* object : all) {
    if (object->GetUndoState() == kCvObjCreated && object != this) ++createdCount;
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh == nullptr) continue;
    if (mesh->GetUndoState() == kCvObjContentsSaved || (useRings && !UnderBoneGroup(this, mesh))) {
      if (!exchange.Add(mesh)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  CvArray<CvMObject*> detached(8);
  GetDetachedObjects(detached);
  if (CvPending()) return;
  CvArray<RoomNeed> needs(8);
  for (CvMObject* object : detached) {
    if (!AddNeed(needs, object->GetParent())) return;
  }
  for (const CvMReparent& m : mReparents) {
    if (!AddNeed(needs, redo ? m.mTo : m.mFrom)) return;
  }
  for (RoomNeed& n : needs) {
    if (!Reserve(n.mGroup->mChildren, n.mCount)) return;
  }
  if (!Reserve(mDetached, createdCount) || !Reserve(mDetachedIndex, createdCount)) return;
  // The order of the side left, for the next exchange.
  CvArray<CvMObject*> order(mOrderSnapshotTaken != 0 ? mChildren.mCount : 1);
  if (mOrderSnapshotTaken != 0) {
    if (!Reserve(order, mChildren.mCount)) return;
    if (!Reserve(mOrderSnapshot, mChildren.mCount - mOrderSnapshot.mCount)) return;
    for (CvMObject* child : mChildren) order.Add(child);
  }

  // The meshes whose exchange kept the links the check reads.
  CvArray<const CvMMeshObj*> keptLinks(16);
  if (!Reserve(keptLinks, exchange.mCount)) return;

  // ---- the meshes, the only exchanges that can still fail
  SetDisplayCacheFlags(false, false, false);
  // The meshes exchange the frames of the morph bases the command worked
  // on: those are the mesh's before an undo and after a redo.
  if (redo) SwapMorphSnapshot();
  for (int i = 0; i < exchange.mCount; ++i) {
    exchange[i]->ExchangeUndo(redo);
    if (!CvPending()) {
      // Room for these was made above.
      if (exchange[i]->ExchangeKeptLinks()) keptLinks.Add(exchange[i]);
      continue;
    }
    const CvErrorAside aside;
    // Exchanging back never steps a ring, so it needs no memory.
    for (int k = i - 1; k >= 0; --k) exchange[k]->ExchangeUndo(!redo);
    if (redo) SwapMorphSnapshot();
    aside.PutBack();
    return;
  }

  // ---- everything else, on memory taken above
  for (CvMObject* object : all) {
    if (object->GetUndoState() == kCvObjTransformSaved) object->SwapUndoCopy();
  }
  // Latest first, so that each goes back to the place it left.
  for (int i = detached.mCount - 1; i >= 0; --i) ReattachObject(detached[i]);
  ReplayReparents(redo);
  for (CvMObject* object : all) {
    if (object != this && object->GetUndoState() == kCvObjCreated && object->GetParent() != nullptr) {
      DetachObject(object);
    }
  }
  if (mOrderSnapshotTaken != 0) {
    ApplyChildOrder(mOrderSnapshot);
    // Room for these was made above.
    mOrderSnapshot.mCount = 0;
    for (CvMObject* child : order) mOrderSnapshot.Add(child);
  }
  // Selected elements take the selection from the objects. Without a
  // selected object there is nothing to take, and the meshes are not asked
  // (an answer not known would walk a whole mesh).
  bool anyObjectSelected = false;
  for (CvMObject* child : mChildren) anyObjectSelected = anyObjectSelected || child->IsSelected();
  bool anySelection = false;
  ForEachGroupAndMesh(this, [&](CvMObject* object) {
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh == nullptr) return;
    CvMDocMesh::SyncSelectionAfterUndo(mesh);
    if (anyObjectSelected && CvMDocMesh::HasSelectedVertices(mesh)) anySelection = true;
  });
  if (anySelection) SelectAllObjects(false);
  std::swap(mSymmetricMode, mPrevSymmetric);
  GetGridObject()->SetSymmetric(mSymmetricMode != 0);
  std::swap(mLengthUnit, mPrevLengthUnit);
  SwapLayerSnapshot();
  if (!redo) SwapMorphSnapshot();
  SwapAnimUndo();
  SwapMappingSnapshot();
  SetUndone(!redo);
  CheckMeshes(*this, keptLinks);
}

void CvMDocObj::CheckAllMeshes() {
  // After an undo or redo every mesh must be whole again. A mesh found whole
  // before, whose commits and exchanges since changed none of its links (a
  // step that only moved vertices, or no step of it at all), is still whole.
  // So is one whose exchange changed none of its links, even where nobody
  // had checked it: UndoRedo leaves those out (on a mesh of a million
  // triangles the first small step back would walk it whole otherwise).
  CheckMeshes(*this, CvArray<const CvMMeshObj*>(1));
}

void CvMDocObj::RevertToCommit() {
  if (IsOperationOpen()) {
    UndoRedo(false);
    CommitUndoPoint(false);
  }
  CompactPools();
}

bool CvMDocObj::CanUndoRedo(bool redo) {
  // A new or just opened document has nothing to undo or redo until its
  // first command, whatever the meshes' rings hold.
  if (mPristine != 0) return false;
  if (mPristine == 0 && mUndone == (redo ? 1 : 0)) return true;
  if (!OnlyMeshesChanged()) return false;
  bool can = true;
  ForEachGroupAndMesh(this, [&](CvMObject* object) {
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh == nullptr || !can || UnderBoneGroup(this, mesh)) return;
    if (!mesh->CanStep(redo ? 1 : 0)) can = false;
  });
  return can;
}
