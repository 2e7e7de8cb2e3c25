// Object-level operations of the scene document object:
//   collection and counting  CollectMeshes, CollectAllObjects, the meshes of
//                            the selection, the meshes with selected
//                            elements and their counts
//   object selection         SelectAllObjects, SetAllObjectsSelected,
//                            InvertObjectSelection, SelectLinesByWidth,
//                            GetSelectionInfo, ClearElementSelection
//   object edits             move, delete, copy, cut, paste, duplicate,
//                            group, ungroup, join, element ungroup, line
//                            widths, RemoveObjectAndEmptyParents,
//                            ScaleObjects
// Only direct children of the document are selected as objects; the grid
// (child 0) never is. Every edit runs inside the undo bracket and keeps its
// rules: new objects get state 1, objects are detached instead of deleted,
// transforms are saved before they change, and moves between groups go
// through ReparentObject so that undo can move them back.
#include <cmath>
#include <new>

#include "core/CvGlobals.h"
#include "core/CvMGridObj.h"
#include "anim/CvMAnim.h"
#include "core/CvMClipboard.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using CvMDocMesh::AsMesh;
using CvMDocMesh::HasSelectedFaces;
using CvMDocMesh::HasSelectedLines;
using CvMDocMesh::HasSelectedVertices;
using CvMDocMesh::IsGroupKind;
using CvMDocMesh::Refuse;

using CvMDocMesh::AddOrFail;

namespace {

// The symmetric flag of a mesh follows its vertices: set while some vertex
// lies on the centre plane.
void RefreshSymmetryFlag(CvMMeshObj* mesh) {
  bool centre = false;
  for (CvMVertex* v : *mesh->mVertices) {
    if ((v->mFlags & kCvVtxCentre) != 0) {
      centre = true;
      break;
    }
  }
  mesh->SetSymmetric(centre ? 1 : 0);
}

CvVec3 BoxCentre(const CvBox& box) {
  return {0.5 * (box.mMin.x + box.mMax.x), 0.5 * (box.mMin.y + box.mMax.y), 0.5 * (box.mMin.z + box.mMax.z)};
}

// Where pasted or duplicated objects go: `position` when given, else the
// scene's default paste offset.
CvVec3 PlaceOfCopies(CvMDocObj& scene, const CvVec3* position) {
  if (position != nullptr) return *position;
  CvVec3 offset;
  scene.GetDefaultPasteOffset(offset);
  return offset;
}

// Takes out an object that the scene before this command never held (a
// group made and emptied again within it): neither undo nor redo brings it
// back, and the next commit deletes it. It keeps its parent link, so that
// undo can still move its former children out of it.
void DropObject(CvMDocObj& doc, CvMObject* object) {
  CvMGroupObj* parent = object->GetParent();
  if (!doc.mDropped.Add(object)) {
    CvOutOfMemory();
    return;
  }
  parent->RemoveChild(object);
  object->SetParent(parent);
  object->SetUndoState(kCvObjDetached);
}

}  // namespace

// ---------------------------------------------------------------------------
// Collection and counting

void CvMDocObj::CollectMeshesInto(CvMObject* root, CvArray<CvMObject*>& out) {
  const int kind = root->GetKind();
  if (kind == kCvObjMesh) {
    if (mShownLayersOnly != 0 && !IsLayerShown(root->GetLayer())) return;
    AddOrFail(out, root);
    return;
  }
  if (!IsGroupKind(root)) return;
  CvMGroupObj* group = static_cast<CvMGroupObj*>(root);
  for (int i = 0; i < group->mChildren.mCount; ++i) {
    CollectMeshesInto(group->mChildren[i], out);
    if (CvPending()) return;
  }
}

void CvMDocObj::CollectMeshes(CvMObject* root, CvArray<CvMObject*>& out) { CollectMeshesInto(root, out); }

void CvMDocObj::CollectAllInto(CvMObject* root, CvArray<CvMObject*>& out) {
  const int kind = root->GetKind();
  if (kind == kCvObjMesh) {
    AddOrFail(out, root);
    return;
  }
  if (!IsGroupKind(root)) return;
  if (!AddOrFail(out, root)) return;
  CvMGroupObj* group = static_cast<CvMGroupObj*>(root);
  for (int i = 0; i < group->mChildren.mCount; ++i) {
    CollectAllInto(group->mChildren[i], out);
    if (CvPending()) return;
  }
}

void CvMDocObj::CollectAllObjects(CvMObject* root, CvArray<CvMObject*>& out) { CollectAllInto(root, out); }

void CvMDocObj::CollectSelectedMeshes(CvArray<CvMObject*>& out) {
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (!mChildren[i]->IsSelected()) continue;
    CollectMeshes(mChildren[i], out);
    if (CvPending()) return;
  }
}

void CvMDocObj::CollectMeshesOfTwoSelected(CvArray<CvMObject*>& first, CvArray<CvMObject*>& second) {
  CvMObject* a = nullptr;
  CvMObject* b = nullptr;
  int n = 0;
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (!mChildren[i]->IsSelected()) continue;
    ++n;
    if (a == nullptr) {
      a = mChildren[i];
    } else if (b == nullptr) {
      b = mChildren[i];
    }
  }
  CV_ASSERT(n == 2);
  // On equal selection numbers the later child counts as selected first.
  if (b->GetSelectTime() <= a->GetSelectTime()) std::swap(a, b);
  CollectMeshes(a, first);
  if (CvPending()) return;
  CollectMeshes(b, second);
}

void CvMDocObj::CollectMeshesWithSelectionRec(CvMObject* root, int /*ignored*/, CvArray<CvMObject*>& out) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(root, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (HasSelectedVertices(static_cast<CvMMeshObj*>(m)) && !AddOrFail(out, m)) return;
  }
}

void CvMDocObj::CollectMeshesWithSelection(int ignored, CvArray<CvMObject*>& out) {
  CollectMeshesWithSelectionRec(this, ignored, out);
}

namespace {

template <class Test>
void CountMeshes(CvMDocObj* doc, CvMObject* root, int* outFirst, int* outCount, Test test) {
  *outFirst = 0;
  *outCount = 0;
  CvArray<CvMObject*> meshes(16);
  doc->CollectMeshes(root, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (test(static_cast<CvMMeshObj*>(m))) ++*outCount;
  }
}

}  // namespace

void CvMDocObj::CountMeshesWithSelectionRec(CvMObject* root, int* outFirst, int* outCount) {
  CountMeshes(this, root, outFirst, outCount, [](CvMMeshObj* m) { return HasSelectedVertices(m); });
}
void CvMDocObj::CountMeshesWithSelection(int* outFirst, int* outCount) {
  CountMeshesWithSelectionRec(this, outFirst, outCount);
}
void CvMDocObj::CountMeshesWithFaceSelRec(CvMObject* root, int* outFirst, int* outCount) {
  CountMeshes(this, root, outFirst, outCount, [](CvMMeshObj* m) { return HasSelectedFaces(m); });
}
void CvMDocObj::CountMeshesWithFaceSel(int* outFirst, int* outCount) {
  CountMeshesWithFaceSelRec(this, outFirst, outCount);
}
void CvMDocObj::CountMeshesWithLineSelRec(CvMObject* root, int* outFirst, int* outCount) {
  CountMeshes(this, root, outFirst, outCount, [](CvMMeshObj* m) { return HasSelectedLines(m); });
}
void CvMDocObj::CountMeshesWithLineSel(int* outFirst, int* outCount) {
  CountMeshesWithLineSelRec(this, outFirst, outCount);
}

bool CvMDocObj::CountTexturedMeshes(int* outCount) {
  int count = 0;
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  for (CvMObject* m : meshes) {
    if (CvFailed()) break;
    if (CountTexturedMaterials(static_cast<CvMMeshObj*>(m)) > 0) ++count;
  }
  if (outCount != nullptr) *outCount = count;
  return count > 0;
}

// ---------------------------------------------------------------------------
// Object selection

void CvMDocObj::SelectAllObjects(bool selected) {
  for (CvMObject* child : mChildren) child->SetSelected(selected);
}

void CvMDocObj::SetAllObjectsSelected(bool selected) {
  ClearElementSelection();
  SelectAllObjects(selected);
}

void CvMDocObj::InvertObjectSelection() {
  ClearElementSelection();
  for (int i = 1; i < mChildren.mCount; ++i) mChildren[i]->SetSelected(!mChildren[i]->IsSelected());
}

void CvMDocObj::ClearElementSelection() {
  CvMDocMesh::ForEachGroupAndMesh(this, [&](CvMObject* object) {
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh != nullptr && !CvPending()) DeselectForUndo(mesh);
  });
}

void CvMDocObj::SelectLinesByWidth(bool keepElementSelection, int type, double a, double b) {
  SelectAllObjects(false);
  if (!keepElementSelection) ClearElementSelection();
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  for (CvMObject* m : meshes) {
    if (CvFailed()) return;
    if (!IsLayerEditable(m->GetLayer())) continue;
    SelectMeshLines(static_cast<CvMMeshObj*>(m), type, a, b);
  }
}

void CvMDocObj::GetSelectionInfo(CvMSelectionInfo& out) {
  out = CvMSelectionInfo{};
  CvArray<CvMObject*> selected(8);
  CvArray<CvMObject*> withSelection(8);
  GetSelectedObjects(selected);
  CollectMeshesWithSelection(0, withSelection);
  if (CvPending()) return;
  bool selectedForCount = false;
  if (selected.mCount == 0 && withSelection.mCount == 0) {
    SelectAllObjects(true);
    selectedForCount = true;
    GetSelectedObjects(selected);
  }
  if (selected.mCount == 1) {
    out.mKind = selected[0]->GetKind() == kCvObjMesh ? 2 : 3;
  } else if (selected.mCount > 1) {
    out.mKind = 1;
  } else {
    out.mKind = 4;
  }
  const bool wholeMeshes = selected.mCount > 0;
  CvArray<CvMObject*> counted(16);
  if (wholeMeshes) {
    CollectSelectedMeshes(counted);
  } else {
    CollectMeshesWithSelection(0, counted);
  }
  out.mSymmetry = selected.mCount == 1 ? 6 : 8;
  CvMSelectionInfo sum;
  sum.mLayer = -2;
  for (CvMObject* m : counted) {
    if (CvFailed()) break;
    CvMSelectionInfo one;
    CountMeshForInfo(static_cast<CvMMeshObj*>(m), one, !wholeMeshes);
    if (CvFailed()) break;
    sum.mVertices += one.mVertices;
    sum.mLines += one.mLines;
    sum.mTriangles += one.mTriangles;
    sum.mQuads += one.mQuads;
    sum.mGroups += one.mGroups;
    if (one.mSymmetry != 0) sum.mSymmetry = 1;  // a counted vertex on the centre plane
    ++sum.mMeshes;
    if (sum.mLayer == -2) {
      sum.mLayer = m->GetLayer();
    } else if (sum.mLayer != m->GetLayer()) {
      sum.mLayer = -1;
    }
  }
  if (!CvFailed()) {
    out.mVertices = sum.mVertices;
    out.mLines = sum.mLines;
    out.mTriangles = sum.mTriangles;
    out.mQuads = sum.mQuads;
    out.mPolygons = sum.mTriangles + sum.mQuads;
    out.mGroups = sum.mGroups;
    out.mMeshes = sum.mMeshes;
    out.mLayer = sum.mLayer;
    if (sum.mSymmetry == 0) out.mSymmetry += 1;
  }
  if (selectedForCount) SelectAllObjects(false);
}

// ---------------------------------------------------------------------------
// Moving and deleting

void CvMDocObj::MoveSelectedObjects(const CvVec3& vector) {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  if (meshes.mCount > 0) {
    CvArray<CvMVertex*> rings(32);
    for (CvMObject* m : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
      mesh->BeginEdit();
      if (CvPending()) return;
      CvMatrix inverse;
      GetWorldTransform(mesh, nullptr, &inverse);
      CvVec3 local;
      CvMatrixTransformVector(&inverse, &vector, &local);
      rings.mCount = 0;
      CvMDocMesh::CollectSelectedVertexRings(mesh, rings);
      if (CvPending()) return;
      const bool follow = IsMirrorFollowOn();
      mesh->ClearMirrorFollowMarks(follow);
      for (CvMVertex* v : rings) {
        v->SaveRingUndoCopies();
        if (CvPending()) return;
        const CvVec3 p{v->mPos.x + local.x, v->mPos.y + local.y, v->mPos.z + local.z};
        if (follow) MoveMirrorVertex(mesh, v, p);
        if (CvFailed()) return;
        v->SetRingPosition(p);
      }
      mesh->ClearMirrorFollowMarks(follow);
      mesh->InvalidateGeometry();
    }
    return;
  }
  SaveChildTransforms();
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    CvVec3 v = vector;
    if (IsSymmetric() && child->IsSymmetric()) v.x = 0.0;
    CvMatrix t;
    child->GetTransform(t);
    CvMatrixTranslateAfter(&t, &v, &t);
    child->SetTransform(t);
  }
  InvalidateGeometry();
}

void CvMDocObj::DeleteSelectedObjects() {
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  for (CvMObject* object : selected) {
    DetachObject(object);
    if (CvPending()) return;
    if (IsMangaMode()) {
      ClearPartnersRec(object, true);
      if (CvFailed()) return;
    }
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Copy, cut and paste

void CvMDocObj::CopyOrCut(bool cut) {
  CvMClipboard& clip = CvMClipboard::Get();
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  clip.Clear();
  if (CvPending()) return;
  if (IsMangaMode()) {
    CopyMangaMeshToClipboard();
    if (CvFailed()) return;
  }
  CopyMorphsOfSelection();
  for (CvMObject* object : selected) {
    if (CvFailed()) break;
    CvMObject* clone = object->Clone();
    if (clone == nullptr) {
      CvOutOfMemory();
      break;
    }
    if (!clip.AddObject(clone)) {
      delete clone;
      break;
    }
    if (IsMangaMode()) ClearPartnersRec(clone, false);
    if (cut) {
      if (CvFailed()) break;
      DetachObject(object);
      if (IsMangaMode() && !CvFailed()) ClearPartnersRec(object, true);
    }
  }
  clip.mCopiedSymmetric = mSymmetricMode;
  clip.mCopiedManga = mMangaMode;
  clip.mCopiedUnit = mLengthUnit;
  if (CvFailed()) {
    clip.Clear();
    return;
  }
  if (cut) InvalidateGeometry();
}

void CvMDocObj::CopySelectedObjects() { CopyOrCut(false); }

void CvMDocObj::CutSelectedObjects() { CopyOrCut(true); }

void CvMDocObj::GetDefaultPasteOffset(CvVec3& out) {
  double size = 0.0;
  int divisions = 1;
  GetGridSettings(nullptr, &size, &divisions, nullptr, nullptr, nullptr);
  if (divisions < 1) divisions = 1;
  const double d = size / divisions;
  out = IsMangaMode() ? CvVec3{-d, d, 0.0} : CvVec3{0.0, d, d};
}

void CvMDocObj::ClipboardPasteRange(int count, int* from, int* to) {
  *from = 0;
  *to = count;
  if (CvMClipboard::Get().mCopiedManga == 0) {
    if (IsMangaMode()) *to = 0;
  } else if (!IsMangaMode()) {
    *from = IsSymmetric() ? 1 : 0;
    *to = *from + 1 < count ? *from + 1 : count;
  } else {
    *from = 2;
  }
}

void CvMDocObj::PasteObjects(const CvVec3* position, bool keepLayers) {
  CvMClipboard& clip = CvMClipboard::Get();
  CvArray<CvMObject*> source(8);
  clip.GetObjects(source);
  if (CvPending()) return;
  // Only the pasted objects end up selected: an element selection left in
  // some mesh would turn the paste offset into a move of those vertices.
  SetAllObjectsSelected(false);

  int from = 0;
  int to = 0;
  ClipboardPasteRange(source.mCount, &from, &to);

  CvArray<CvMObject*> pasted(8);
  for (int i = from; i < to; ++i) {
    CvMObject* clone = source[i]->Clone();
    if (clone == nullptr) {
      CvOutOfMemory();
      return;
    }
    if (!AddChild(clone)) {
      delete clone;
      return;
    }
    clone->SetUndoState(kCvObjCreated);
    if (!AddOrFail(pasted, clone)) return;
    CvMDocMesh::ForEachGroupAndMesh(clone, [](CvMObject* object) {
      if (CvMMeshObj* mesh = AsMesh(object)) CvMDocMesh::DeselectAll(mesh);
    });
    clone->SetSelected(true);
    if (!keepLayers) clone->SetLayer(mCurrentLayer);
    clone->SetUndoState(kCvObjCreated);
    if (CvPending()) return;
  }
  // The orders are cleared on the pasted copies, so the clipboard itself
  // never changes and a failed paste leaves it as it was.
  ClearLibraryOrders(pasted);
  if (CvFailed()) return;

  const CvVec3 offset = PlaceOfCopies(*this, position);
  PlacePastedObjects(offset);
  // Whatever stopped the placing, the pasted objects stay "made in this
  // command" (moving saved them for undo), so undo takes them away.
  for (CvMObject* object : pasted) object->SetUndoState(kCvObjCreated);
  if (CvFailed()) return;
  RenumberLibraryOrders();
}

void CvMDocObj::PlacePastedObjects(const CvVec3& offset) {
  const CvMClipboard& clip = CvMClipboard::Get();
  MoveSelectedObjects(offset);
  if (CvFailed()) return;
  if (clip.mCopiedSymmetric != 0 && !IsSymmetric()) {
    MaterializeMirror(true);
    if (CvFailed()) return;
  }
  CvArray<CvMObject*> meshes(8);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) RefreshSymmetryFlag(static_cast<CvMMeshObj*>(m));
  ScaleObjects(GetUnitFactor(mLengthUnit) / GetUnitFactor(clip.mCopiedUnit), false, true);
}

void CvMDocObj::DuplicateSelectedObjects(const CvVec3* position, CvMObject** keyObject) {
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  for (CvMObject* object : selected) {
    CvMObject* clone = object->Clone();
    if (clone == nullptr) {
      CvOutOfMemory();
      return;
    }
    if (keyObject != nullptr && *keyObject == object) *keyObject = clone;
    object->SetSelected(false);
    clone->SetSelected(true);
    if (!AddChild(clone)) {
      delete clone;
      return;
    }
    clone->SetUndoState(kCvObjCreated);
    if (IsMangaMode()) {
      ClearPartnersRec(clone, false);
      if (CvFailed()) return;
    }
  }
  const CvVec3 offset = PlaceOfCopies(*this, position);
  MoveSelectedObjects(offset);
  // Even after a refused move the copies stay "made in this command", so
  // that undo or the roll-back takes them away.
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (mChildren[i]->IsSelected()) mChildren[i]->SetUndoState(kCvObjCreated);
  }
}

// ---------------------------------------------------------------------------
// Grouping

CvMGroupObj* CvMDocObj::GroupSelectedObjectsEx(CvMObject* keyObject, int mode) {
  CvArray<CvMObject*> selected(8);
  GetSelectedObjects(selected);
  if (CvPending()) return nullptr;
  if (!(selected.mCount > 1 || keyObject != nullptr)) return nullptr;
  if (mode == 1) {
    // The key object becomes the skeleton: a group is first merged into one
    // mesh, and the mesh gives way to a bone object holding a copy of it.
    if (keyObject == nullptr) return nullptr;
    if (keyObject->GetKind() == kCvObjGroup) {
      keyObject = MergeObjectIntoMesh(keyObject, true);
      if (keyObject == nullptr || CvPending()) return nullptr;
    }
    keyObject = MakeBoneObject(AsMesh(keyObject));
    if (keyObject == nullptr || CvPending()) return nullptr;
    selected.mCount = 0;
    GetSelectedObjects(selected);
    if (CvPending()) return nullptr;
  }

  // The reference: among the symmetric objects when there are any, the key
  // object if it is one of them, else the one selected first.
  bool anySymmetric = false;
  for (CvMObject* object : selected) anySymmetric = anySymmetric || object->IsSymmetric();
  CvMObject* reference = nullptr;
  for (CvMObject* object : selected) {
    if (anySymmetric && !object->IsSymmetric()) continue;
    if (object == keyObject) {
      reference = object;
      break;
    }
    if (reference == nullptr || object->GetSelectTime() < reference->GetSelectTime()) reference = object;
  }
  if (reference == nullptr) return nullptr;

  CvMGroupObj* group = new (std::nothrow) CvMGroupObj();
  if (group == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  if (!AddChild(group)) {
    delete group;
    return nullptr;
  }
  // Made in this command: undo takes it away again.
  group->SetUndoState(kCvObjCreated);
  CvMatrix referenceTransform;
  CvMatrix referenceInverse;
  reference->GetTransform(referenceTransform);
  reference->GetInverseTransform(referenceInverse);
  group->SetTransform(referenceTransform);

  for (CvMObject* object : selected) {
    object->SetSelected(false);
    // An object made in this command stays so: undo takes it away.
    if (object->GetUndoState() != kCvObjCreated) object->SaveForUndo();
    if (!ReparentObject(object, group)) return nullptr;
    CvMatrix t;
    object->GetTransform(t);
    CvMatrixMultiply(&referenceInverse, &t, &t);  // its own first, then the reference's inverse
    object->SetTransform(t);
  }
  group->SetSelected(true);
  InvalidateGeometry();
  return group;
}

void CvMDocObj::UngroupSelectedObjects() {
  CvArray<CvMObject*> groups(8);
  CvArray<CvMObject*> meshes(8);
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    if (child->GetKind() == kCvObjGroup) {
      if (!AddOrFail(groups, child)) return;
    } else if (child->GetKind() == kCvObjMesh) {
      if (!AddOrFail(meshes, child)) return;
    }
  }
  bool changed = false;
  CvArray<CvMObject*> children(8);
  for (CvMObject* g : groups) {
    CvMGroupObj* group = static_cast<CvMGroupObj*>(g);
    CvMatrix groupTransform;
    group->GetTransform(groupTransform);
    children.mCount = 0;
    group->CollectChildren(children);
    if (CvPending()) return;
    for (CvMObject* child : children) {
      child->SaveForUndo();
      if (!ReparentObject(child, this)) return;
      CvMatrix t;
      child->GetTransform(t);
      CvMatrixMultiply(&groupTransform, &t, &t);  // the child's own first, then the group's
      child->SetTransform(t);
      child->SetSelected(true);
    }
    // Kept until the commit that no longer needs it for undo; a group made
    // by this command (a tool's turning group) does not come back.
    if (group->GetUndoState() == kCvObjCreated) DropObject(*this, group);
    else DetachObject(group);
    if (CvPending()) return;
    changed = true;
  }
  for (CvMObject* m : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
    CvArray<CvMObject*> parts(4);
    SplitIntoParts(mesh, parts);
    if (CvFailed()) return;
    if (parts.mCount == 0) continue;
    CvMatrix t;
    mesh->GetTransform(t);
    for (CvMObject* part : parts) {
      part->SetTransform(t);
      if (!AddChild(part)) {
        delete part;
        return;
      }
      part->SetUndoState(kCvObjCreated);
      part->SetSelected(true);
    }
    if (!AddOrFail(parts, mesh)) return;
    for (CvMObject* part : parts) {
      CvBox box;
      part->GetWorldBounds(box);
      if (box.mEmpty != 0) continue;
      // The pivot is given in the parent's space, the document's here.
      CvVec3 centre = BoxCentre(box);
      if (part->IsSymmetric()) centre.x = 0.0;
      part->SetPivot(centre);
      if (CvPending()) return;
    }
    changed = true;
  }
  if (!changed) CvBeep();
  InvalidateGeometry();
}

void CvMDocObj::JoinObjects(int mode) {
  CvArray<CvMObject*> meshes(8);
  if (mode == 1) {
    CollectSelectedMeshes(meshes);
  } else {
    CollectMeshesWithSelection(0, meshes);
  }
  if (CvPending()) return;
  if (meshes.mCount == 0) {
    CvBeep();
    return;
  }

  CvMMeshObj* result = static_cast<CvMMeshObj*>(meshes[0]);
  CvArray<CvMObject*> clones(4);
  if (meshes.mCount > 1) {
    // Copies of the objects as they were; detached at the end so that undo
    // brings them back and redo takes them away again.
    CvArray<CvMObject*> tops(4);
    for (CvMObject* m : meshes) {
      CvMObject* top = GetTopLevelObject(m);
      bool seen = false;
      for (CvMObject* t : tops) seen = seen || t == top;
      if (!seen && !AddOrFail(tops, top)) return;
    }
    for (CvMObject* top : tops) {
      CvMObject* clone = top->Clone();
      if (clone == nullptr || !AddChild(clone) || !AddOrFail(clones, clone)) {
        if (clone != nullptr && clone->GetParent() == this) RemoveChild(clone);
        delete clone;
        for (CvMObject* c : clones) {
          RemoveChild(c);
          delete c;
        }
        CvOutOfMemory();
        return;
      }
    }
    result = JoinMeshes(meshes);
    if (result == nullptr || CvFailed()) {
      // Nothing was joined: the copies go again.
      for (CvMObject* c : clones) {
        RemoveChild(c);
        delete c;
      }
      return;
    }
  }

  if (mode == 0) {
    result->BackupSelectionForEdit();
    if (!CvPending()) result->GroupSelection();
  } else if (result->GetParent() != this) {
    CvMatrix world;
    GetWorldTransform(result, &world, nullptr);
    result->SaveForUndo();
    CvMGroupObj* parent = result->GetParent();
    if (!ReparentObject(result, this)) return;
    // Groups left empty are detached, not deleted, so undo finds them.
    while (parent != this && parent != nullptr && parent->mChildren.mCount == 0) {
      CvMGroupObj* up = parent->GetParent();
      // With copies standing for the objects as they were, an emptied group
      // is gone for good: undo brings back its copy, not the group.
      if (clones.mCount != 0) DropObject(*this, parent);
      else DetachObject(parent);
      if (CvPending()) return;
      parent = up;
    }
    result->SetTransform(world);
    result->SetSelected(true);
  }
  if (CvPending()) return;

  for (CvMObject* c : clones) {
    DetachObject(c);
    if (CvPending()) return;
  }
  if (meshes.mCount > 1) {
    result->EndEdit(false);
    result->SetUndoState(kCvObjCreated);
    CvMObject* top = GetTopLevelObject(result);
    CV_ASSERT(top->GetSaveNumber() >= 0);
    top->SetUndoState(kCvObjCreated);
  }
  result->InvalidateGeometry();
}

void CvMDocObj::UngroupSelectedElements() {
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return;
  bool changed = false;
  for (CvMObject* m : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
    mesh->BackupSelectionForEdit();
    if (CvPending()) return;
    uint8_t did = 0;
    mesh->UngroupSelection(&did);
    if (CvPending()) return;
    if (did != 0) {
      changed = true;
      mesh->InvalidateGeometry();
    }
  }
  if (!changed) CvBeep();
}

// ---------------------------------------------------------------------------
// Line widths

bool CvMDocObj::SetLineWidth(int width) {
  CvArray<CvMObject*> meshes(8);
  const bool whole = HasSelectedObject();
  if (whole) {
    CollectSelectedMeshes(meshes);
  } else {
    CollectMeshesWithSelection(0, meshes);
  }
  if (CvPending() || meshes.mCount == 0) return false;
  for (CvMObject* m : meshes) {
    SetMeshLineWidth(static_cast<CvMMeshObj*>(m), width, whole);
    if (CvFailed()) break;
  }
  InvalidateGeometry();
  return true;
}

void CvMDocObj::ScaleLineWidths(double factor) {
  CvArray<CvMObject*> meshes(8);
  const bool whole = HasSelectedObject();
  if (whole) {
    CollectSelectedMeshes(meshes);
  } else {
    CollectMeshesWithSelection(0, meshes);
  }
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    ScaleMeshLineWidths(static_cast<CvMMeshObj*>(m), factor, whole);
    if (CvFailed()) break;
  }
  InvalidateGeometry();
}

void CvMDocObj::ZeroHiddenLineWidths() {
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    ZeroMeshHiddenLineWidths(static_cast<CvMMeshObj*>(m));
    if (CvFailed()) break;
  }
  InvalidateGeometry();
}

void CvMDocObj::GroupAllAndSelectWideLines() {
  CommitUndoPoint(false);
  for (int i = 0; i < mLayerCount && i < kCvLayerMax; ++i) {
    if (mLayerShown[i] == 0 || mLayerEditable[i] == 0) {
      CvBeep();
      return;
    }
  }
  SelectAllObjects(true);
  GroupSelectedObjects(nullptr);
  if (CvFailed()) return;
  ZeroHiddenLineWidths();
  if (CvFailed()) return;
  SelectLinesByWidth(false, 6, 3.0, -1.0);
  if (CvFailed()) return;
  int first = 0;
  int count = 0;
  CountMeshesWithSelection(&first, &count);
  if (count == 0) CvBeep();
  SelectAllObjects(false);
}

// ---------------------------------------------------------------------------
// Tree and scale helpers

int CvMDocObj::RemoveObjectAndEmptyParents(CvMObject* object) {
  CvMGroupObj* parent = object->GetParent();
  CV_ASSERT(parent != nullptr);
  parent->RemoveChild(object);
  while (parent != this && parent->mChildren.mCount == 0) {
    CvMGroupObj* up = parent->GetParent();
    if (up == nullptr) break;
    up->RemoveChild(parent);
    delete parent;
    parent = up;
  }
  return parent->mChildren.mCount;
}

void CvMDocObj::ScaleObjects(double factor, bool clipboardObjects, bool keepAnimation, bool allObjects) {
  if (clipboardObjects) {
    for (CvMObject* object : CvMClipboard::Get().mObjects) {
      CvMatrix t;
      object->GetTransform(t);
      CvMatrixScaleAfter(&t, factor, factor, factor, &t);
      object->SetTransform(t);
    }
    return;
  }
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!allObjects && !child->IsSelected()) continue;
    CvMatrix t;
    child->GetTransform(t);
    CvMatrixScaleAfter(&t, factor, factor, factor, &t);
    child->SaveForUndo();
    child->SetTransform(t);
  }
  if (!keepAnimation && mAnim != nullptr) {
    // The keys change with the objects: undo gives both back.
    if (mAnimUndoState == 0) SaveAnimUndo();
    if (CvPending()) return;
    mAnim->ScaleKeys(factor);
  }
  InvalidateGeometry();
}
