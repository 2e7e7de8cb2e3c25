// The bone menu on the scene: which bone groups a command means, placing a
// skeleton on the selection, binding, adjusting and removing it, the stored
// pose, root joints, bone influence, skin merge and skin edits, and the
// tool-centre marks.
//
// Every command here runs inside the executor's undo bracket and stays one
// undo step: the removal of a skeleton and the skin edits leave the step
// open, since a commit there would delete the detached originals that undo
// brings back.
#include <algorithm>
#include <functional>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvMShader.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjBoneWalk.h"
#include "scene/CvMDocObjInternal.h"

using namespace CvMDocMesh;
using namespace CvMDocBones;

namespace {

bool PassesFilter(CvMBoneObj* bone, int filter) {
  if (filter == 1) return bone->IsBound();
  if (filter == 2) return !bone->IsBound();
  return true;
}

bool IsLineMesh(CvMMeshObj* mesh) {
  int v = 0, l = 0, f = 0;
  CountsOf(mesh, &v, &l, &f);
  return l > 0 && f == 0;
}

bool AddUnique(CvArray<CvMBoneObj*>& list, CvMBoneObj* bone) {
  for (CvMBoneObj* b : list) {
    if (b == bone) return true;
  }
  if (!list.Add(bone)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

void ForEachBoneGroup(CvMDocObj& doc, int filter, const std::function<void(CvMGroupObj*, CvMBoneObj*)>& visit) {
  CvArray<CvMGroupObj*> groups(4);
  doc.CollectBoneGroups(filter, &groups);
  if (CvPending()) return;
  for (CvMGroupObj* group : groups) {
    CvMBoneObj* bone = ::FindBoneObject(group);
    if (bone == nullptr) continue;
    visit(group, bone);
    if (CvPending()) return;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Which groups and objects a bone command means

int CvMDocObj::CollectBoneGroups(int filter, CvArray<CvMGroupObj*>* out) {
  if (out != nullptr) out->mCount = 0;
  // The tests every bone group passes; `filterPassed` tells the filter.
  auto isBoneGroup = [&](CvMObject* object, bool* filterPassed) {
    if (object->GetKind() != kCvObjGroup) return false;
    auto* group = static_cast<CvMGroupObj*>(object);
    if (!group->ContainsBones(false)) return false;
    if (!IsLayerShown(object->GetLayer()) || !IsLayerEditable(object->GetLayer())) return false;
    CvMBoneObj* bone = ::FindBoneObject(object);
    if (bone == nullptr) return false;
    *filterPassed = PassesFilter(bone, filter);
    return true;
  };
  auto take = [&](CvMObject* object) {
    if (out == nullptr) return true;
    if (!out->Add(static_cast<CvMGroupObj*>(object))) {
      out->mCount = 0;
      CvOutOfMemory();
      return false;
    }
    return true;
  };

  int count = 0;
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    bool passed = false;
    if (!isBoneGroup(child, &passed) || !passed) continue;
    if (!take(child)) return 0;
    ++count;
  }
  if (count > 0) return count;

  int all = 0;
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    bool passed = false;
    if (!isBoneGroup(child, &passed)) continue;
    ++all;
    if (!passed) continue;
    if (!take(child)) return 0;
    ++count;
  }
  if (all >= 2 && filter != 3) {
    if (out != nullptr) out->mCount = 0;
    return 0;
  }
  return count;
}

CvMObject* CvMDocObj::FindBoneSource() {
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvPending() || selected.mCount < 2 || IsSymmetric()) return nullptr;
  CvMObject* candidate = nullptr;
  for (CvMObject* object : selected) {
    if (object->GetKind() == kCvObjMesh) {
      if (!IsLineMesh(static_cast<CvMMeshObj*>(object))) continue;
      if (candidate != nullptr) return nullptr;
      candidate = object;
    } else if (object->GetKind() == kCvObjGroup) {
      if (static_cast<CvMGroupObj*>(object)->ContainsBones(false)) return nullptr;
      CvArray<CvMObject*> meshes(8);
      CollectMeshes(object, meshes);
      if (CvPending()) return nullptr;
      bool anyLineMesh = false;
      for (CvMObject* m : meshes) anyLineMesh = anyLineMesh || IsLineMesh(static_cast<CvMMeshObj*>(m));
      if (!anyLineMesh) continue;
      for (CvMObject* m : meshes) {
        if (!IsLineMesh(static_cast<CvMMeshObj*>(m))) return nullptr;
      }
      if (candidate != nullptr) return nullptr;
      candidate = object;
    }
  }
  return candidate;
}

bool CvMDocObj::HasBoneLineLoop(CvMObject* source) {
  if (source == nullptr) return false;
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(source, meshes);
  if (CvPending()) return false;
  for (CvMObject* m : meshes) {
    if (static_cast<CvMMeshObj*>(m)->HasLineLoop()) return true;
    if (CvPending()) return false;
  }
  return false;
}

CvMBoneObj* CvMDocObj::FirstSelectedBoneGroup() {
  CvMObject* only = nullptr;
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (!mChildren[i]->IsSelected()) continue;
    if (only != nullptr) return nullptr;
    only = mChildren[i];
  }
  if (only == nullptr || only->GetKind() != kCvObjGroup) return nullptr;
  if (!static_cast<CvMGroupObj*>(only)->ContainsBones(false)) return nullptr;
  return ::FindBoneObject(only);
}

bool CvMDocObj::HasBoundBoneInSelection(int flag) {
  if (flag == 0 && CollectBoneGroups(1, nullptr) > 0) return true;
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return false;
  for (CvMObject* m : meshes) {
    CvMBoneObj* bone = AsBone(m);
    if (bone != nullptr && bone->IsBound()) return true;
  }
  return false;
}

bool CvMDocObj::CanSetBoneRoot() {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending() || meshes.mCount == 0) return false;
  CvArray<CvMVertex*> rings(8);
  for (CvMObject* m : meshes) {
    CvMBoneObj* bone = AsBone(m);
    if (bone != nullptr && bone->IsBound()) return false;
    rings.mCount = 0;
    static_cast<CvMMeshObj*>(m)->CollectSelectedVertexRings(&rings);
    if (CvPending() || rings.mCount > 1) return false;
  }
  return true;
}

bool CvMDocObj::NeedsMorphBoneWarning() {
  CvArray<CvMGroupObj*> groups(4);
  CollectBoneGroups(1, &groups);
  if (CvPending()) return false;
  CvArray<CvMObject*> meshes(8);
  for (CvMGroupObj* group : groups) {
    meshes.mCount = 0;
    CollectMeshes(group, meshes);
    if (CvPending()) return false;
    for (CvMObject* m : meshes) {
      if (static_cast<CvMMeshObj*>(m)->HasMorphBases()) return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Placing, binding, adjusting and removing skeletons

CvMGroupObj* CvMDocObj::PlaceBones(int kind) {
  CvMObject* source = FindBoneSource();
  if (source == nullptr || CvPending()) return nullptr;
  CvMMeshObj* mesh = AsMesh(source);
  if (mesh != nullptr && mesh->HasMorphBases()) {
    CvSetError(kCvErrBonesRefused);
    return nullptr;
  }
  source->SaveForUndo();
  if (CvPending()) return nullptr;
  source->FreezeScale();
  if (CvPending()) return nullptr;
  CvMGroupObj* group = GroupSelectedObjectsEx(source, 1);
  if (group == nullptr || CvPending()) return nullptr;
  CvMBoneObj* bone = ::FindBoneObject(group);
  if (bone == nullptr) {
    CvAnimReportInternal("CvMDocObjBone", 420);
    return nullptr;
  }
  bone->Setup(kind);
  if (!CvPending()) bone->PrepareSkin(true);
  if (!CvPending()) bone->BindSkin();
  if (!CvPending()) bone->RadiiFromLines();
  return group;
}

void CvMDocObj::BindBones() {
  ForEachBoneGroup(*this, 2, [](CvMGroupObj*, CvMBoneObj* bone) {
    if (bone->IsBound()) return;
    bone->BeginEdit();
    if (!CvPending()) bone->OrientBoneLines();
    if (!CvPending()) bone->PrepareSkin(false);
    if (!CvPending()) bone->BindSkin();
    if (CvPending()) return;
    bone->SetBound(1);
    bone->InvalidateGeometry();
  });
}

void CvMDocObj::AdjustBones() {
  ForEachBoneGroup(*this, 1, [](CvMGroupObj*, CvMBoneObj* bone) {
    if (!bone->IsBound()) return;
    bone->ReleaseSkin();
    if (CvPending()) return;
    bone->SetBound(0);
    bone->InvalidateGeometry();
  });
}

void CvMDocObj::RemoveBones() {
  // Each removal works on a clear selection: the element selection it
  // clears is kept for undo first.
  {
    CvArray<CvMObject*> meshes(8);
    CollectMeshesWithSelection(0, meshes);
    if (CvPending()) return;
    for (CvMObject* m : meshes) {
      static_cast<CvMMeshObj*>(m)->BackupSelectionForEdit();
      if (CvPending()) return;
    }
  }
  // The groups are taken while the selection still names them.
  ForEachBoneGroup(*this, 0, [this](CvMGroupObj* group, CvMBoneObj* bone) {
    SetAllObjectsSelected(false);
    bone->BeginEdit();
    if (CvPending()) return;
    bone->StoreRadiiInLines();
    if (CvPending()) return;
    auto* plain = new (std::nothrow) CvMMeshObj();
    if (plain == nullptr) {
      CvOutOfMemory();
      return;
    }
    bone->CvMMeshObj::CopyTo(plain);
    if (CvPending()) {
      delete plain;
      return;
    }
    // The bone object's own transform first, then those up to the scene.
    CvMatrix world;
    GetWorldTransform(bone, &world, nullptr);
    plain->SetTransform(world);
    plain->SetLayer(group->GetLayer());
    if (!AddChild(plain)) {
      delete plain;
      CvOutOfMemory();
      return;
    }
    plain->SetUndoState(kCvObjCreated);
    DetachObject(bone);
    if (CvPending()) return;
    plain->SetSelected(true);
    group->SetSelected(true);
    CentreObjectAxis();
    if (CvPending()) return;
    // Still made in this command: undo takes it away again.
    plain->SetUndoState(kCvObjCreated);
    plain->SetSelected(false);
    UngroupSelectedObjects();
    if (CvPending()) return;
    SetAllObjectsSelected(false);
  });
  if (!CvPending()) InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Stored pose and root joints

void CvMDocObj::StoreBonePose() {
  ForEachBoneGroup(*this, 1, [](CvMGroupObj*, CvMBoneObj* bone) {
    if (!bone->IsBound()) return;
    bone->BeginEdit();
    if (!CvPending()) bone->PrepareSkin(false);
  });
  if (!CvPending()) InvalidateGeometry();
}

void CvMDocObj::RestoreStoredPose() {
  CvArray<CvMGroupObj*> groups(4);
  CollectBoneGroups(1, &groups);
  if (CvPending()) return;
  CvArray<CvMBoneObj*> bones(4);
  if (groups.mCount == 0) {
    CvArray<CvMObject*> meshes(8);
    CollectMeshesWithSelection(0, meshes);
    if (CvPending()) return;
    for (CvMObject* m : meshes) {
      CvMBoneObj* bone = AsBone(m);
      if (bone != nullptr && !AddUnique(bones, bone)) return;
    }
  } else {
    for (CvMGroupObj* group : groups) {
      CvMBoneObj* bone = ::FindBoneObject(group);
      if (bone != nullptr && bone->IsBound() && !AddUnique(bones, bone)) return;
    }
  }
  if (!EditEachBone(bones, [](CvMBoneObj* bone) { bone->ResetBoneAngles(); })) return;
  InvalidateGeometry();
}

void CvMDocObj::BoneVertexAsCentre() {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  CvArray<CvMVertex*> rings(8);
  for (CvMObject* m : meshes) {
    auto* mesh = static_cast<CvMMeshObj*>(m);
    rings.mCount = 0;
    mesh->CollectSelectedVertexRings(&rings);
    if (CvPending()) return;
    if (rings.mCount == 0) continue;
    mesh->BeginEdit();
    if (CvPending()) return;
    mesh->OrientLinesFromRoot(rings[0]);
    if (CvPending()) return;
    mesh->InvalidateGeometry();
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Bone influence

void CvMDocObj::InfluenceOnlySelected(bool linesOnly) {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  if (!EditEachBone(meshes, [linesOnly](CvMBoneObj* bone) { bone->BindToSelectedBones(1, linesOnly); })) return;
  InvalidateGeometry();
}

bool CvMDocObj::InfluenceNotSelected() {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return false;
  CvArray<CvMLine*> lines(8);
  for (CvMObject* m : meshes) {
    CvMBoneObj* bone = AsBone(m);
    if (bone == nullptr) continue;
    lines.mCount = 0;
    bone->CollectSelected(0, nullptr, &lines, nullptr);
    if (CvPending()) return false;
    if (lines.mCount >= 2) return false;
  }
  if (!EditEachBone(meshes, [](CvMBoneObj* bone) { bone->BindToSelectedBones(3, false); })) return false;
  InvalidateGeometry();
  return true;
}

void CvMDocObj::InfluenceOnlyEnvelope() {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  if (!EditEachBone(meshes, [](CvMBoneObj* bone) { bone->ValidateBindings(); })) return;
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Skins

void CvMDocObj::MergeSelectedSkins() {
  CvArray<CvMObject*> selected(4);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  if (selected.mCount != 2) {
    CvSetError(kCvErrSkinMergeFailed);
    return;
  }
  CvMObject* receiver = selected[0];
  CvMObject* giver = selected[1];
  if (giver->GetSelectTime() < receiver->GetSelectTime()) std::swap(receiver, giver);
  CvMBoneObj* first = ::FindBoneObject(receiver);
  CvMBoneObj* second = ::FindBoneObject(giver);
  int mine[kCvSignatureInts], theirs[kCvSignatureInts];
  if (first != nullptr && second != nullptr) {
    first->BuildSignature(mine);
    second->BuildSignature(theirs);
  }
  if (first == nullptr || second == nullptr || first == second || !first->IsBound() || !second->IsBound() ||
      !CompareSkeletonSignatures(mine, theirs) || receiver->GetParent() == nullptr ||
      giver->GetParent() == nullptr) {
    CvSetError(kCvErrSkinMergeFailed);
    return;
  }
  // A clone of each body stands in its place, detached at once, and both
  // originals are marked new: undo takes the merged body away and brings
  // the two bodies back exactly as they were.
  for (CvMObject* top : {receiver, giver}) {
    CvMGroupObj* parent = top->GetParent();
    int index = 0;
    while (index < parent->mChildren.mCount && parent->mChildren[index] != top) ++index;
    CvMObject* clone = top->Clone();
    if (clone == nullptr || !InsertChildAt(parent, clone, index)) {
      delete clone;
      if (!CvPending()) CvOutOfMemory();
      return;
    }
    clone->SetUndoState(kCvObjCreated);
    DetachObject(clone);
    if (CvPending()) return;
    top->SetUndoState(kCvObjCreated);
  }
  CvMGroupObj* emptied = second->GetParent();
  first->MergeSkin(second, nullptr, nullptr);
  if (CvPending()) return;
  // The giver's group, left with its skeleton alone, is gone for good: its
  // clone is what undo brings back.
  if (emptied != nullptr && emptied != first->GetParent()) {
    RemoveObjectAndEmptyParents(emptied);
    delete emptied;
  }
  InvalidateGeometry();
}

void CvMDocObj::EditSkinMeshes(int mode) {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  CvArray<CvMObject*> skins(4);
  CvArray<CvMBoneObj*> bones(4);
  for (CvMObject* m : meshes) {
    auto* mesh = static_cast<CvMMeshObj*>(m);
    CvMBoneObj* owner = mesh->IsBoneObj() ? nullptr : ::FindBoneObject(GetTopLevelObject(mesh));
    if (mesh->IsBoneObj() || owner == nullptr) {
      DeselectForUndo(mesh);
      if (CvPending()) return;
      continue;
    }
    if (!AddOrFail(skins, mesh) || !AddUnique(bones, owner)) return;
  }
  // Without a selected skin element there is nothing to edit: the edits
  // below must never reach other meshes.
  if (skins.mCount == 0) return;
  // A join takes exactly two skin meshes: more is an internal failure,
  // reported and taken back before anything changes.
  if (mode == 3 && skins.mCount > 2) {
    CvAnimReportInternal("CvMDocObjBone", 1534);
    return;
  }
  // The Ctrl edit: the two skin meshes joined into one.
  auto joinTwo = [this, &skins] {
    // A copy of each mesh stands in its place and the two copies are joined;
    // the meshes themselves are detached and the joined copy is new, so undo
    // takes the joined mesh away and brings both meshes back as they were.
    // The copies keep the vertices' skin numbers: the skeleton finds their
    // bindings when it rebuilds its lists.
    for (CvMObject*& mesh : skins) {
      CvMGroupObj* parent = mesh->GetParent();
      int index = 0;
      while (index < parent->mChildren.mCount && parent->mChildren[index] != mesh) ++index;
      CvMObject* copy = mesh->Clone();
      if (copy == nullptr || !InsertChildAt(parent, copy, index + 1)) {
        delete copy;
        if (!CvPending()) CvOutOfMemory();
        return;
      }
      copy->SetUndoState(kCvObjCreated);
      DetachObject(mesh);
      if (CvPending()) return;
      mesh = copy;
    }
    CvMMeshObj* joined = JoinMeshes(skins);
    if (joined == nullptr || CvPending()) return;
    joined->SetUndoState(kCvObjCreated);
    joined->InvalidateGeometry();
  };
  if (!EditEachBone(bones, [](CvMBoneObj* bone) { bone->StorePose(); })) return;
  // The edits work on the selected skin elements, never on whole objects.
  SelectAllObjects(false);
  switch (mode) {
    case 0: DeleteSelectedElements(); break;
    case 1: SubdivideMesh(2); break;
    case 2: WeldVertices(); break;
    case 3:
      if (skins.mCount == 2) joinTwo();
      break;
    default: break;
  }
  if (CvPending()) return;
  for (CvMBoneObj* bone : bones) {
    DeleteSkinMesh(bone);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Tool centre and selections

void CvMDocObj::SetToolCentre(bool flag) {
  CommitUndoPoint(false);
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    static_cast<CvMMeshObj*>(m)->FlagSelectedVertices(flag);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMDocObj::SelectToolCentreVertices() {
  SetAllObjectsSelected(false);
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) static_cast<CvMMeshObj*>(m)->SelectFlaggedVertices();
  InvalidateGeometry();
}

void CvMDocObj::SelectBoundBoneGroups(bool flag) {
  SetAllObjectsSelected(!flag);
  CvArray<CvMGroupObj*> groups(4);
  CollectBoneGroups(1, &groups);
  if (CvPending()) return;
  for (CvMGroupObj* group : groups) group->SetSelected(flag);
}

void CvMDocObj::RadiiFromLinesOfSelection() {
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected() || child->GetKind() != kCvObjGroup) continue;
    if (!static_cast<CvMGroupObj*>(child)->ContainsBones(false)) continue;
    CvMBoneObj* bone = ::FindBoneObject(child);
    if (bone == nullptr) continue;
    bone->BeginEdit();
    if (CvPending()) return;
    bone->RadiiFromLines();
  }
}
