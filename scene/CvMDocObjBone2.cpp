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
#include "scene/CvMDocObjBone2.h"
#include "scene/CvMDocObjInternal.h"

using namespace CvMDocMesh;

namespace {

CvMBoneObj* AsBone(CvMObject* object) {
  return object != nullptr && object->IsBoneObj() ? dynamic_cast<CvMBoneObj*>(object) : nullptr;
}
// Lets EditEachBone call AsBone alike on a list of plain objects and on a list that already holds
// bone objects.
CvMBoneObj* AsBone(CvMBoneObj* bone) { return bone; }

// Opens the edit of each bone object among `objects` (other objects are
// passed over) and runs `step` on it; false as soon as either leaves an
// error pending.
template <class Objects, class Step>
bool EditEachBone(const Objects& objects, Step step) {
  for (auto* object : objects) {
    CvMBoneObj* bone = AsBone(object);
    if (bone == nullptr) continue;
    bone->BeginEdit();
    if (CvPending()) return false;
    step(bone);
    if (CvPending()) return false;
  }
  return true;
}

// 1 passes bound skeletons, 2 unbound ones, and every other value passes both; CollectBoneGroups
// gives 3 a further meaning of its own.
bool PassesFilter(CvMBoneObj* bone, int filter) {
  if (filter == 1) return bone->IsBound();
  if (filter == 2) return !bone->IsBound();
  return true;
}

// Vertex, line and face counts of a mesh.
void CountsOf(CvMMeshObj* mesh, int* vertices, int* lines, int* faces) {
  int refs = 0;
  mesh->CountElements(vertices, lines, faces, &refs);
}

// Lines without a single face. A mesh of loose vertices, or an empty one, has no lines and so does
// not count.
bool IsLineMesh(CvMMeshObj* mesh) {
  int v = 0, l = 0, f = 0;
  CountsOf(mesh, &v, &l, &f);
  return l > 0 && f == 0;
}

// A bone object already in the list also gives true; false means that memory ran out and the error
// is pending.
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

}  // namespace

// The list is complete before the first visit, so `visit` may change the selection or the scene's
// children, as RemoveBones does. The walk ends at the first error, which stays pending.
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

// ---------------------------------------------------------------------------
// Which groups and objects a bone command means

int CvMDocObj::CollectBoneGroups(int filter, CvArray<CvMGroupObj*>* out) {
  // With a null `out` the call only counts. A result of 0 can mean no group, an ambiguous choice
  // or a failure, so callers that care test CvPending as well.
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
  // On a failed Add the list is emptied, so that a caller never works on part of the groups.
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
  // First pass: selected children only. The child at index 0 is left out of both passes.
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    bool passed = false;
    if (!isBoneGroup(child, &passed) || !passed) continue;
    if (!take(child)) return 0;
    ++count;
  }
  // One selected group that passes is enough to settle the choice; unselected groups are then not
  // looked at.
  if (count > 0) return count;

  // Second pass, over selected and unselected groups alike. `all` counts the bone groups whatever
  // the filter says, `count` those that pass it.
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
  // Without a usable selection a command may take the scene's sole bone group, but does not choose
  // among several. With filter 1, one bound and one unbound group give count 1 but all 2, so the
  // result is 0. Filter 3 lifts this limit and returns them all.
  if (all >= 2 && filter != 3) {
    if (out != nullptr) out->mCount = 0;
    return 0;
  }
  return count;
}

// Looks for the one selected object that can become a skeleton: a line mesh, or a group made of
// line meshes alone. Meshes with faces are passed over, so a line mesh selected with a body mesh
// gives the line mesh. Fewer than two selected objects, a symmetric scene or two candidates give
// null.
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
      // A group that already holds bones rules out the whole selection, not just itself.
      if (static_cast<CvMGroupObj*>(object)->ContainsBones(false)) return nullptr;
      CvArray<CvMObject*> meshes(8);
      CollectMeshes(object, meshes);
      if (CvPending()) return nullptr;
      bool anyLineMesh = false;
      for (CvMObject* m : meshes) anyLineMesh = anyLineMesh || IsLineMesh(static_cast<CvMMeshObj*>(m));
      // A group without line meshes is passed over like a mesh with faces; one that mixes line
      // meshes with others is refused by the loop below.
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

// False covers a null source and a failure too, so a caller must test CvPending before it takes
// the answer as "no loop".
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
    // A second selected object of whatever kind makes the answer null; the first one is not
    // preferred. Unlike CollectBoneGroups, this does not fall back to an unselected group or test
    // layers.
    if (only != nullptr) return nullptr;
    only = mChildren[i];
  }
  if (only == nullptr || only->GetKind() != kCvObjGroup) return nullptr;
  if (!static_cast<CvMGroupObj*>(only)->ContainsBones(false)) return nullptr;
  return ::FindBoneObject(only);
}

bool CvMDocObj::HasBoundBoneInSelection(int flag) {
  // With flag 0 the group rule is asked first, so a sole bound group counts even when it is not
  // selected. Any other flag goes by the collected meshes alone.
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
    // A bound skeleton refuses the command for the whole selection.
    if (bone != nullptr && bone->IsBound()) return false;
    rings.mCount = 0;
    static_cast<CvMMeshObj*>(m)->CollectSelectedVertexRings(&rings);
    // BoneVertexAsCentre uses one ring per mesh, so two selected vertices in the same mesh would
    // leave the root open. A mesh without a selected vertex does not refuse, since that command
    // skips it.
    if (CvPending() || rings.mCount > 1) return false;
  }
  return true;
}

// Looks through all meshes of the bound groups a command would take, not just the skeletons. A
// failure answers false and leaves its error pending.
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
  // Saved before FreezeScale changes the source, so that undo has its earlier state.
  source->SaveForUndo();
  if (CvPending()) return nullptr;
  source->FreezeScale();
  if (CvPending()) return nullptr;
  // Grouping comes before the lookup because the bone object is searched for inside the new group;
  // a group without one is an internal failure.
  CvMGroupObj* group = GroupSelectedObjectsEx(source, 1);
  if (group == nullptr || CvPending()) return nullptr;
  CvMBoneObj* bone = ::FindBoneObject(group);
  if (bone == nullptr) {
    CvAnimReportInternal("CvMDocObjBone", 420);
    return nullptr;
  }
  // Each step runs only if the one before left no error. The group is returned even when a step
  // failed, so the caller has to test CvPending and not just the pointer.
  bone->Setup(kind);
  if (!CvPending()) bone->PrepareSkin(true);
  if (!CvPending()) bone->BindSkin();
  if (!CvPending()) bone->RadiiFromLines();
  return group;
}

void CvMDocObj::BindBones() {
  ForEachBoneGroup(*this, 2, [](CvMGroupObj*, CvMBoneObj* bone) {
    // The filter was applied when the list was made; the state is tested again at the visit.
    if (bone->IsBound()) return;
    bone->BeginEdit();
    if (!CvPending()) bone->OrientBoneLines();
    if (!CvPending()) bone->PrepareSkin(false);
    if (!CvPending()) bone->BindSkin();
    if (CvPending()) return;
    // Set only after every step has succeeded, so a failed binding does not mark the skeleton as
    // bound.
    bone->SetBound(1);
    bone->InvalidateGeometry();
  });
}

void CvMDocObj::AdjustBones() {
  ForEachBoneGroup(*this, 1, [](CvMGroupObj*, CvMBoneObj* bone) {
    if (!bone->IsBound()) return;
    // The reverse of BindBones: the skin is released first and the flag cleared only if that
    // worked.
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
    // From here on only what this visit selects is selected, so the centring and ungrouping below
    // act on this group and not on others the user had chosen.
    SetAllObjectsSelected(false);
    bone->BeginEdit();
    if (CvPending()) return;
    // Must come before the copy: the plain mesh takes over the lines, and the radii have to be in
    // them by then.
    bone->StoreRadiiInLines();
    if (CvPending()) return;
    auto* plain = new (std::nothrow) CvMMeshObj();
    if (plain == nullptr) {
      CvOutOfMemory();
      return;
    }
    // The qualified call runs the mesh version of CopyTo even if the bone object overrides it,
    // since the target is a plain mesh.
    bone->CvMMeshObj::CopyTo(plain);
    if (CvPending()) {
      delete plain;
      return;
    }
    // The bone object's own transform first, then those up to the scene.
    CvMatrix world;
    GetWorldTransform(bone, &world, nullptr);
    plain->SetTransform(world);
    // The new mesh hangs directly under the scene, so it takes the layer the group had there.
    plain->SetLayer(group->GetLayer());
    if (!AddChild(plain)) {
      // The scene has not taken the mesh, so it is still owned here; after a successful AddChild
      // it must not be deleted in this function.
      delete plain;
      CvOutOfMemory();
      return;
    }
    plain->SetUndoState(kCvObjCreated);
    // Detached rather than deleted, because undo needs the original back.
    DetachObject(bone);
    if (CvPending()) return;
    plain->SetSelected(true);
    group->SetSelected(true);
    CentreObjectAxis();
    if (CvPending()) return;
    // Still made in this command: undo takes it away again.
    plain->SetUndoState(kCvObjCreated);
    // Deselected so that the ungrouping meets the group alone.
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
    // Takes the present pose as the rest pose. The bound flag is not touched, so the skeleton
    // stays bound.
    if (!CvPending()) bone->PrepareSkin(false);
  });
  if (!CvPending()) InvalidateGeometry();
}

void CvMDocObj::RestoreStoredPose() {
  CvArray<CvMGroupObj*> groups(4);
  CollectBoneGroups(1, &groups);
  if (CvPending()) return;
  CvArray<CvMBoneObj*> bones(4);
  // No group means none is there or the choice is ambiguous; the bone objects among the meshes
  // with a selection are used instead.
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
  // The list holds each bone object once, so none is opened for edit or reset twice.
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
    // Skipped before BeginEdit, so a mesh without a selected vertex is neither opened for edit nor
    // changed.
    if (rings.mCount == 0) continue;
    mesh->BeginEdit();
    if (CvPending()) return;
    // Only the first ring serves as root; CanSetBoneRoot admits no more than one per mesh.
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
  // The whole mesh list is handed over, as EditEachBone passes over what is not a bone object.
  if (!EditEachBone(meshes, [linesOnly](CvMBoneObj* bone) { bone->BindToSelectedBones(1, linesOnly); })) return;
  InvalidateGeometry();
}

// Returns false in two ways: with an error pending, or quietly when a bone object has two or more
// selected lines. BindWithHeadRegion therefore tests both the result and CvPending.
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
    // All bone objects are checked before the first is edited. If one has 1 selected line and the
    // next has 2, the call ends here and both stay unchanged.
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
  // The object with the lower select time receives the skin: with times 7 and 4 in list order they
  // are swapped, and the one with 4 becomes the receiver. Equal times keep the list order.
  if (giver->GetSelectTime() < receiver->GetSelectTime()) std::swap(receiver, giver);
  CvMBoneObj* first = ::FindBoneObject(receiver);
  CvMBoneObj* second = ::FindBoneObject(giver);
  int mine[kCvSignatureInts], theirs[kCvSignatureInts];
  // The signatures are filled only when both skeletons exist. The condition below tests the null
  // pointers first, so its short circuit keeps CompareSkeletonSignatures from reading unset
  // arrays.
  if (first != nullptr && second != nullptr) {
    first->BuildSignature(mine);
    second->BuildSignature(theirs);
  }
  // Every refusal is decided here, before the first clone is made, so a refused merge leaves the
  // scene as it was.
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
    // Inserting at the object's own index puts the clone where the object stood and moves the
    // object one place on.
    if (clone == nullptr || !InsertChildAt(parent, clone, index)) {
      // The clone is either null, which delete accepts, or was not taken by the parent and is
      // still owned here.
      delete clone;
      if (!CvPending()) CvOutOfMemory();
      return;
    }
    clone->SetUndoState(kCvObjCreated);
    DetachObject(clone);
    if (CvPending()) return;
    top->SetUndoState(kCvObjCreated);
  }
  // Read before the merge, after which `second` is not used again.
  CvMGroupObj* emptied = second->GetParent();
  first->MergeSkin(second, nullptr, nullptr);
  if (CvPending()) return;
  // The giver's group, left with its skeleton alone, is gone for good: its
  // clone is what undo brings back.
  if (emptied != nullptr && emptied != first->GetParent()) {
    // Taken out of the scene first, so that no parent still points to the group when it is
    // deleted.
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
    // The skeleton that owns a skin mesh is looked for beneath the same top-level object.
    CvMBoneObj* owner = mesh->IsBoneObj() ? nullptr : ::FindBoneObject(GetTopLevelObject(mesh));
    if (mesh->IsBoneObj() || owner == nullptr) {
      // The edits below go by the selection, so skeletons and meshes without one lose theirs here
      // and stay out of reach.
      DeselectForUndo(mesh);
      if (CvPending()) return;
      continue;
    }
    // Several skin meshes can share a skeleton; listing it once lets its pose be stored and its
    // skin be rebuilt once.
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
      // The copy goes right behind the mesh, so it takes over the mesh's place once that is
      // detached.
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
  // The poses are stored before any element changes; if that fails, no edit is made.
  if (!EditEachBone(bones, [](CvMBoneObj* bone) { bone->StorePose(); })) return;
  // The edits work on the selected skin elements, never on whole objects.
  SelectAllObjects(false);
  // 0 deletes, 1 subdivides, 2 welds and 3 joins. An unknown mode edits nothing but still runs the
  // step after the switch.
  switch (mode) {
    case 0: DeleteSelectedElements(); break;
    case 1: SubdivideMesh(2); break;
    case 2: WeldVertices(); break;
    case 3:
      // A single skin mesh has no partner, so mode 3 leaves it as it is.
      if (skins.mCount == 2) joinTwo();
      break;
    default: break;
  }
  if (CvPending()) return;
  // Runs after the edit, once for each skeleton whose skin was selected, whatever the mode was.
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
  // The old selection goes first, so that afterwards only flagged vertices are selected. The
  // search covers the whole scene.
  SetAllObjectsSelected(false);
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) static_cast<CvMMeshObj*>(m)->SelectFlaggedVertices();
  InvalidateGeometry();
}

void CvMDocObj::SelectBoundBoneGroups(bool flag) {
  // Set before the collection, because CollectBoneGroups reads the selection. With a false flag
  // everything is selected first and the bound groups found are then deselected, which leaves the
  // rest selected.
  SetAllObjectsSelected(!flag);
  CvArray<CvMGroupObj*> groups(4);
  CollectBoneGroups(1, &groups);
  if (CvPending()) return;
  for (CvMGroupObj* group : groups) group->SetSelected(flag);
}

// Takes selected groups directly under the scene, bound or not, and does not fall back to an
// unselected one as CollectBoneGroups does.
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

// ---------------------------------------------------------------------------
// Services of the body operations

void CvMDocObj::CollectMeshesWithTransforms(CvMObject* root, CvArray<CvMObject*>& meshes,
                                            CvArray<CvMatrix>& transforms, CvArray<CvMatrix>& inverses) {
  // Meshes already in the list are kept and get no new matrices. For matching indices the three
  // arrays must therefore have equal length on entry.
  const int first = meshes.mCount;
  CollectMeshes(root, meshes);
  if (CvPending()) return;
  for (int i = first; i < meshes.mCount; ++i) {
    CvMatrix t;
    CvMatrixIdentity(&t);
    // Climbs from the mesh to just below `root`. For a mesh M in a group G under the root, t
    // becomes M's transform followed by G's; the root's own is left out. If the mesh is the root,
    // t stays the identity.
    for (CvMObject* at = meshes[i]; at != nullptr && at != root; at = at->GetParent()) {
      CvMatrix own;
      at->GetTransform(own);
      CvMatrixMultiply(&own, &t, &t);  // what is below first, then this ancestor's own
    }
    CvMatrix inverse;
    CvMatrixInverse(&t, &inverse);
    if (!transforms.Add(t) || !inverses.Add(inverse)) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMDocObj::JoinSelectedMeshes() {
  CvArray<CvMObject*> meshes(8);
  CollectSelectedMeshes(meshes);
  // A join needs at least two meshes; with fewer the scene is not touched.
  if (CvPending() || meshes.mCount < 2) return;
  CvMMeshObj* joined = JoinMeshes(meshes);
  if (joined != nullptr && !CvPending()) joined->InvalidateGeometry();
  InvalidateGeometry();
}

void CvMDocObj::SelectSilhouetteLines(bool toggle) {
  SetAllObjectsSelected(false);
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    // The layer is asked of the top-level object, so a mesh inside a group is shown or hidden with
    // that group.
    if (m->IsBoneObj() || !IsLayerShown(GetTopLevelObject(m)->GetLayer())) continue;
    static_cast<CvMMeshObj*>(m)->SelectSilhouetteLines(toggle);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// After a copy in body mode the clipboard's figure takes the form of a
// standard scene: the wizard's marks go (everything shown, lines of width 1,
// skin lines black) and every copied skeleton takes its present pose as its
// rest pose, bound to its skin. The scene's own figure is left as it is.
void CvMDocObj::NormaliseCopiedBodyMeshes() {
  CvArray<CvMObject*> objects(8);
  CvMClipboard::Get().GetObjects(objects);
  if (CvPending()) return;
  CvArray<CvMObject*> meshes(8);
  for (CvMObject* object : objects) {
    meshes.mCount = 0;
    CollectMeshes(object, meshes);
    if (CvPending()) return;
    for (CvMObject* m : meshes) {
      auto* mesh = static_cast<CvMMeshObj*>(m);
      mesh->UnhideAll();
      mesh->SetAllLinesWidth(1);
      if (!mesh->IsBoneObj()) mesh->SetAllLinesColour(CvVec3{0.0, 0.0, 0.0});
      if (CvPending()) return;
    }
    // A loop of its own, so that all meshes of the object are unhidden before a skeleton prepares
    // its skin.
    for (CvMObject* m : meshes) {
      CvMBoneObj* bone = AsBone(m);
      if (bone == nullptr || bone->GetBones() == nullptr) continue;
      bone->PrepareSkin(false);
      if (CvPending()) return;
      // A skeleton that is already bound keeps its binding and only gets the new rest pose.
      if (!bone->IsBound()) {
        bone->BindSkin();
        if (CvPending()) return;
        bone->SetBound(1);
      }
    }
  }
}

// Returns the length of the list, not the number of meshes that had bounds. Whether the box can be
// used is told by `mEmpty`, which starts at 1.
int CvMDocObj::UnionWorldBounds(const CvArray<CvMObject*>& meshes, CvBox& out) {
  out.mEmpty = 1;
  for (CvMObject* m : meshes) {
    auto* mesh = static_cast<CvMMeshObj*>(m);
    int v = 0, l = 0, f = 0;
    CountsOf(mesh, &v, &l, &f);
    if (v == 0) continue;
    CvBox box;
    GetObjectWorldBox(mesh, box);
    if (box.mEmpty != 0) continue;
    // The two opposite corners are enough to take in the whole box, as its sides are parallel to
    // the axes.
    ExtendBox(out, box.mMin);
    ExtendBox(out, box.mMax);
  }
  return meshes.mCount;
}

CvMObject* CvMDocObj::MakeBoneObject(CvMMeshObj* mesh) {
  if (mesh == nullptr || CvPending()) return nullptr;
  CvMGroupObj* parent = mesh->GetParent();
  if (parent == nullptr) return nullptr;
  auto* bone = new (std::nothrow) CvMBoneObj();
  if (bone == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  // The mesh version of CopyTo is named outright: the source is read as a plain mesh and fills the
  // mesh part of the bone object.
  mesh->CvMMeshObj::CopyTo(bone);
  if (CvPending() || !parent->AddChild(bone)) {
    // The parent did not take the bone object, so it is still owned here. Memory is reported only
    // when no other error is pending.
    delete bone;
    if (!CvPending()) CvOutOfMemory();
    return nullptr;
  }
  bone->SetUndoState(kCvObjCreated);
  bone->SetSelected(true);
  bone->InvalidateGeometry();
  mesh->SetSelected(false);
  // The source mesh leaves the scene only once its replacement stands in it, and is detached
  // rather than deleted so that undo can bring it back.
  DetachObject(mesh);
  if (CvPending()) return nullptr;
  return bone;
}

// ---------------------------------------------------------------------------
// The background picture as a texture

void CvMDocObj::ProjectBackgroundPicture(const CvCamera* camera, const CvImage* picture, int referenceAxis, int mode) {
  if (camera == nullptr) return;
  CvMDocObj& doc = *this;
  CvArray<CvMObject*> meshes(8);
  doc.CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  // Remembered for the choice of faces below: with a selection inside meshes only the selected
  // faces are used, otherwise all faces of the selected meshes.
  const bool selection = meshes.mCount > 0;
  if (!selection) {
    doc.CollectSelectedMeshes(meshes);
    if (CvPending()) return;
  }
  // Skeletons among the meshes take their present pose as rest pose before the picture is looked
  // at, so this happens even when there is no picture.
  if (!EditEachBone(meshes, [](CvMBoneObj* bone) { bone->PrepareSkin(false); })) return;
  if (picture == nullptr || !picture->HasPixels()) return;
  const double w = picture->mWidth;
  const double h = picture->mHeight;
  if (!(w > 0.0 && h > 0.0)) return;
  int style = 0, divisions = 0, subdivisions = 0;
  double size = 0.0;
  doc.GetGridSettings(&style, &size, &divisions, &subdivisions, nullptr, nullptr);
  const double g = 0.5 * size;
  if (referenceAxis != 3) return;

  // The picture's rectangle on the plane z = 0, fitted into x -g..g and
  // y 0..2g keeping its aspect.
  double x0 = -g, x1 = g, y0 = 0.0, y1 = 2.0 * g;
  // A picture of 200 by 100 with g = 5 gives y0 = 2.5 and y1 = 7.5: 10 wide and 5 high, centred on
  // y = 5. A picture of 100 by 200 takes the other branch, with x from -2.5 to 2.5 and the full
  // height.
  if (w > h) {
    y0 = g * (1.0 - h / w);
    y1 = g * (1.0 + h / w);
  } else {
    x0 = -g * w / h;
    x1 = g * w / h;
  }
  const CvMatrix viewMatrix = camera->ViewMatrix();
  CvArray<CvVec3> corners(4);
  // Order matters to whoever reads `corners`: upper right, upper left, lower right, lower left,
  // each already moved by the view matrix.
  for (const CvVec3& c : {CvVec3{x1, y1, 0.0}, CvVec3{x0, y1, 0.0}, CvVec3{x1, y0, 0.0}, CvVec3{x0, y0, 0.0}}) {
    CvVec3 p;
    CvMatrixTransformPoint(&viewMatrix, &c, &p);
    if (!corners.Add(p)) {
      CvOutOfMemory();
      return;
    }
  }

  // One material holds the picture, and each mesh gets its own copy of it in a new shader.
  CvMShader material;
  material.SetTexture(*picture);
  if (CvPending()) return;
  CvVec3 eye, target;
  camera->EyeAndTarget(&eye, &target);
  // From the eye to the target in world space, not normalised.
  const CvVec3 direction{target.x - eye.x, target.y - eye.y, target.z - eye.z};
  CvArray<CvMFace*> faces(64);
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj()) continue;
    auto* mesh = static_cast<CvMMeshObj*>(m);
    mesh->BeginEdit();
    if (CvPending()) return;
    CvMShader* own = mesh->NewShader();
    if (own == nullptr || CvPending()) return;
    material.CopyToKeepOwner(own);
    if (CvPending()) return;
    if (gGlobals.mDrawTextureMode != 0) CvImageFitTextureLimit(own->mTexture);
    CvMatrix world, inverse;
    doc.GetWorldTransform(mesh, &world, &inverse);
    faces.mCount = 0;
    // A mode other than 0 chooses faces by direction and overrides the selection. The direction is
    // first brought into the mesh's own space, since the faces are tested there.
    if (mode != 0) {
      CvVec3 local;
      CvMatrixTransformVector(&inverse, &direction, &local);
      mesh->CollectFacesFacingAway(mode, faces, local);
    } else if (selection) {
      mesh->CollectSelected(0, &faces, nullptr, nullptr);
    } else {
      mesh->CollectAllElements(&faces, nullptr, nullptr);
    }
    if (CvPending()) return;
    if (faces.mCount == 0) continue;
    // Saved before the texture coordinates change, so that undo has the old ones.
    mesh->BackupElementsForEdit(&faces, nullptr, nullptr);
    if (CvPending()) return;
    CvMatrix projection;
    CvMatrixMultiply(&viewMatrix, &world, &projection);  // the mesh's world first, then the view
    mesh->ProjectTextureCoordinates(&faces, own, projection, 1, 1, 1, 1, &corners, nullptr, nullptr);
    if (CvPending()) return;
    mesh->InvalidateGeometry();
  }
  doc.InvalidateGeometry();
}
