// Scene operations that consume and produce whole meshes: the boolean of
// two selected objects, the element delete/copy/cut into the object
// clipboard, and turning mirrored halves into real geometry.
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvMShader.h"
#include "mesh/CvMBoolean.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using namespace CvMDocMesh;

namespace {

// One operand: its meshes in depth-first child order with their world
// transforms, and the last symmetric one.
struct Operand {
  CvArray<CvMObject*> meshes{8};
  // Runs parallel to meshes: worlds[i] belongs to meshes[i], so neither list may be reordered or
  // shortened alone.
  CvArray<CvMatrix> worlds{8};
  int symmetric = -1;
};

// Merges the operand's meshes into the one at the remembered position,
// placed in world space; the others are deleted. Null after a failure.
CvMMeshObj* MergeOperand(Operand& op) {
  // Without a symmetric mesh the first one becomes the base, so the list must not be empty;
  // BooleanSelected checks that before it changes anything.
  const int base = op.symmetric >= 0 ? op.symmetric : 0;
  CvMMeshObj* into = static_cast<CvMMeshObj*>(op.meshes[base]);
  into->SetTransform(op.worlds[base]);
  CvMatrix inverse;
  CvMatrixInverse(&op.worlds[base], &inverse);
  into->BeginEdit();
  for (int i = 0; i < op.meshes.mCount; ++i) {
    if (i == base || op.meshes[i] == nullptr) continue;
    CvMMeshObj* other = static_cast<CvMMeshObj*>(op.meshes[i]);
    // Takes the other mesh's points into the base's own space. With the base moved 10 along x and
    // the other mesh moved 12, toBase moves by 2.
    CvMatrix toBase;
    CvMatrixMultiply(&inverse, &op.worlds[i], &toBase);  // the mesh's world first, then the base's inverse
    into->MergeMesh(other, toBase, nullptr, nullptr);
    delete other;
    // A null slot marks a mesh that is gone. If the merge then fails, the base is still in its
    // slot and DeleteLeft frees it with the rest.
    op.meshes[i] = nullptr;
    if (CvPending()) return nullptr;
  }
  // Ownership passes to the caller, so the slot is emptied to keep DeleteLeft from freeing the
  // returned mesh.
  op.meshes[base] = nullptr;
  return into;
}

void DeleteLeft(Operand& op) {
  for (CvMObject*& m : op.meshes) {
    delete m;
    m = nullptr;
  }
}

}  // namespace

void CvMDocObj::BooleanSelected(int kind) {
  CvArray<CvMObject*> selected(4);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  if (selected.mCount != 2) {
    CvSetError(kCvErrBooleanHelp);
    return;
  }
  Operand ops[2];  // 0: selected earlier, 1: selected later
  CollectMeshesOfTwoSelected(ops[0].meshes, ops[1].meshes);
  if (CvPending()) return;
  if (ops[0].meshes.mCount == 0 || ops[1].meshes.mCount == 0) {
    CvSetError(kCvErrBooleanHelp);
    return;
  }
  // The world transforms are read while the meshes still hang under their parents; the steps below
  // take them out of the tree.
  for (Operand& op : ops) {
    for (CvMObject* m : op.meshes) {
      CvMatrix world, inverse;
      GetWorldTransform(m, &world, &inverse);
      if (!op.worlds.Add(world)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  SetAllObjectsSelected(false);

  // Clones carry the state before the boolean back on undo.
  CvMObject* clones[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    clones[i] = selected[i]->Clone();
    if (clones[i] == nullptr || !AddChild(clones[i])) {
      if (clones[i] == nullptr) CvOutOfMemory();
      // The loop includes i itself: a clone that AddChild refused has no parent, but still has to
      // be freed here.
      for (int k = 0; k <= i; ++k) {
        if (clones[k] == nullptr) continue;
        if (clones[k]->GetParent() != nullptr) clones[k]->GetParent()->RemoveChild(clones[k]);
        delete clones[k];
      }
      return;
    }
    clones[i]->SetUndoState(1);
  }

  // The meshes leave the tree; selected groups go with them.
  for (Operand& op : ops) {
    for (CvMObject* m : op.meshes) {
      CvMGroupObj* parent = m->GetParent();
      if (parent == nullptr) {
        CvSetAssertText("CvMDocObjOp", 940);
        CvRaiseError();
      }
      parent->RemoveChild(m);
    }
  }
  // Only groups are deleted, and only after their meshes were taken out above. A selected mesh is
  // itself in an operand's list and is still needed for the merge.
  for (CvMObject* object : selected) {
    if (IsGroupKind(object)) {
      if (object->GetParent() != nullptr) object->GetParent()->RemoveChild(object);
      delete object;
    }
  }

  CvMShader* marker = new (std::nothrow) CvMShader();
  // From here on the meshes belong to the two lists and no longer to the tree, so leaving early
  // has to free them.
  if (marker == nullptr) {
    CvOutOfMemory();
    DeleteLeft(ops[0]);
    DeleteLeft(ops[1]);
    return;
  }
  CvMMeshObj* result = nullptr;
  for (int which : {1, 0}) {
    Operand& op = ops[which];
    for (int i = 0; i < op.meshes.mCount && !CvPending(); ++i) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(op.meshes[i]);
      mesh->UpdateSymmetryFlag();
      if (mesh->GetSymmetric() != 0) {
        // The marker passed here is the one DeleteMirrorHalf gets after the engine has run, so it
        // has to live until then. The index is overwritten by each symmetric mesh, which makes the
        // last one the merge base.
        mesh->BuildMirrorHalf(marker);
        op.symmetric = i;
      }
    }
  }
  CvMMeshObj* operands[2] = {nullptr, nullptr};
  if (!CvPending()) operands[0] = MergeOperand(ops[0]);
  if (!CvPending()) operands[1] = MergeOperand(ops[1]);
  if (!CvPending()) {
    int engineKind = kind;
    CvMMeshObj* a = operands[0];
    CvMMeshObj* b = operands[1];
    // A symmetric mesh in the later operand puts that operand first, except for kind 6. Kind 1
    // then reaches the engine as 7, with a taken from operands[1] and b from operands[0]; other
    // kinds keep their number.
    if (ops[1].symmetric >= 0 && kind != 6) {
      std::swap(a, b);
      if (kind == 1) engineKind = 7;
    }
    CvMatrix ma, mb;
    a->GetTransform(ma);
    b->GetTransform(mb);
    operands[0] = operands[1] = nullptr;  // the engine owns them now
    CvMBoolean engine;
    // The host decides the random shift of operand B; the engine's own
    // seeded source serves where it runs on its own.
    engine.SetRandomSource([] { return CvGetHost().random(); });
    result = engine.Operate(a, b, ma, mb, engineKind);
  }
  if (result != nullptr && !CvPending()) {
    // The halves built for the operands are taken out of the result again before its symmetry flag
    // is worked out anew.
    result->DeleteMirrorHalf(marker);
    if (!CvPending()) {
      result->UpdateSymmetryFlag();
      result->PurgeMaterials(1);
    }
    if (!CvPending() && AddChild(result)) {
      result->EndEdit(false);
      result->SetUndoState(1);
      result->InvalidateGeometry();
      // The clones leave the tree only once the result is in it. When the boolean fails, this
      // function leaves them where they are.
      DetachObject(clones[0]);
      DetachObject(clones[1]);
      result = nullptr;  // the tree owns it
    }
  }
  // Success and failure both end here. Each pointer that was handed on has been set to null, so
  // these deletes free only what is still owned.
  delete result;
  delete operands[0];
  delete operands[1];
  DeleteLeft(ops[0]);
  DeleteLeft(ops[1]);
  delete marker;
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Element delete, copy and cut

void CvMDocObj::EditSelectedElements(int mode) {
  CvMClipboard& clip = CvMClipboard::Get();
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  // Every exit after this point goes through finish, so an error never leaves a half-filled
  // clipboard behind.
  auto finish = [&]() {
    if (CvPending()) clip.Clear();
  };
  if (CvPending()) return finish();
  // Mode 0 deletes, 1 copies and 2 cuts, which is copying followed by deleting.
  if (mode == 1 || mode == 2) clip.Clear();
  clip.mCopiedManga = IsMangaMode() ? 1 : 0;
  if (IsMangaMode() && (mode == 1 || mode == 2)) {
    CopyMangaMeshToClipboard();
    if (CvFailed()) return finish();
  }
  if (IsMangaMode() && (mode == 0 || mode == 2)) {
    for (CvMObject* object : meshes) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
      CvArray<CvMVertex*> chosen(32);
      mesh->CollectSelected(0, nullptr, nullptr, &chosen);
      if (CvPending()) return finish();
      // Partner links of the chosen vertices are cut before the deletion, so that no remaining
      // vertex points at a deleted one. Both ends are saved for undo before either changes.
      for (CvMVertex* v : chosen) {
        CvMVertex* partner = v->mPartner;
        if (partner == nullptr) continue;
        mesh->BeginEdit();
        partner->SaveUndoCopy();
        v->SaveUndoCopy();
        if (CvPending()) return finish();
        // The partner's link is cleared only if it points back; a link to some other vertex stays.
        if (partner->mPartner == v) partner->mPartner = nullptr;
        v->mPartner = nullptr;
      }
    }
  }
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BackupSelectionForEdit();
    if (CvPending()) return finish();
    CvArray<CvMFace*> faces(32);
    CvArray<CvMLine*> lines(32);
    CvArray<CvMVertex*> vertices(32);
    mesh->CollectSelected(0, &faces, &lines, &vertices);
    if (CvPending()) return finish();
    // The copy has to come before the deletion, since a cut needs the elements for both.
    if (mode == 1 || mode == 2) {
      CvMMeshObj* copy = mesh->CopySelectionToNewMesh(faces, lines);
      if (copy == nullptr) {
        if (!CvPending()) CvOutOfMemory();
        return finish();
      }
      copy->DeselectAll();
      if (IsMangaMode()) {
        ClearPartnersRec(copy, false);
        if (CvFailed()) {
          delete copy;
          return finish();
        }
      }
      // The copy leaves its parent groups, so it takes the whole world transform as its own. A
      // mesh moved 2 in a group moved 5 gives a copy moved 7.
      CvMatrix world, inverse;
      GetWorldTransform(mesh, &world, &inverse);
      copy->SetTransform(world);
      copy->EndEdit(false);
      // The clipboard takes over the copy only when AddObject succeeds; until then it is freed
      // here.
      if (CvPending() || !clip.AddObject(copy)) {
        delete copy;
        if (!CvPending()) CvOutOfMemory();
        return finish();
      }
    }
    if (mode == 0 || mode == 2) {
      mesh->DeleteGivenElements(&faces, &lines, &vertices);
      if (CvPending()) return finish();
      mesh->AnswerSelectionAfterDeleting(&faces, &lines, &vertices);
      mesh->InvalidateGeometry();
    }
  }
  if (mode == 1 || mode == 2) {
    clip.mCopiedSymmetric = IsSymmetric() ? 1 : 0;
    clip.mCopiedUnit = mLengthUnit;
  }
  InvalidateGeometry();
  finish();
}

void CvMDocObj::DeleteSelectedElements() { EditSelectedElements(0); }

void CvMDocObj::CopySelectedElements() { EditSelectedElements(1); }

void CvMDocObj::CutSelectedElements() { EditSelectedElements(2); }

// ---------------------------------------------------------------------------
// Mirrored halves into real geometry

void CvMDocObj::MaterializeMirror(bool keepNew) {
  CvArray<CvMObject*> objects(8);
  GetSelectedObjects(objects);
  if (CvPending()) return;
  CvArray<CvMObject*> meshes(16);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;

  CvArray<CvMObject*> clones(8);
  // Works for clones inside and outside the tree, as those not yet added have no parent. Emptying
  // the list keeps a second call from freeing them again.
  auto dropClones = [&]() {
    for (CvMObject* c : clones) {
      if (c != nullptr && c->GetParent() != nullptr) c->GetParent()->RemoveChild(c);
      delete c;
    }
    clones.mCount = 0;
  };
  // Besides dropping the clones, this swaps back the undo copy of each mesh whose undo state is 4.
  auto failed = [&]() {
    dropClones();
    for (CvMObject* m : meshes) {
      CvMMeshObj* mesh = AsMesh(m);
      if (mesh != nullptr && mesh->GetUndoState() == 4) mesh->ExchangeUndo(false);
    }
  };
  for (CvMObject* object : objects) {
    CvMObject* clone = object->Clone();
    if (clone == nullptr) {
      CvOutOfMemory();
      return failed();
    }
    clone->SetUndoState(1);
    CvMatrix m, mirrored;
    clone->GetTransform(m);
    // Mirrors the clone across the plane x = 0: an object placed at x = 3 ends up at x = -3.
    CvMatrixScaleAfter(&m, -1.0, 1.0, 1.0, &mirrored);
    clone->SetTransform(mirrored);
    clone->FreezeScale();
    if (!clones.Add(clone)) {
      delete clone;
      CvOutOfMemory();
      return failed();
    }
  }
  FlipChildrenForMirror(&clones);
  if (CvPending()) return failed();
  for (CvMObject* m : meshes) {
    CvMMeshObj* mesh = AsMesh(m);
    if (mesh == nullptr || mesh->GetSymmetric() == 0) continue;
    // No marker is passed, unlike in the boolean, because this half stays as real geometry and is
    // not taken out later.
    mesh->BuildMirrorHalf(nullptr);
    if (CvPending()) return failed();
    if (keepNew) mesh->SetUndoState(0);
  }
  // This runs after the mesh loop on purpose of order: a selected symmetric mesh is in both lists,
  // was set to 0 there and has to end at 1.
  if (keepNew) {
    for (CvMObject* object : objects) object->SetUndoState(1);
  }
  for (int i = 0; i < clones.mCount; ++i) {
    if (!AddChild(clones[i])) {
      // The clones added so far stay with the tree; the rest go.
      for (int k = i; k < clones.mCount; ++k) delete clones[k];
      // The list is emptied before failed() runs, since dropClones would otherwise free the
      // deleted clones again and pull the added ones out of the tree.
      clones.mCount = 0;
      return failed();
    }
  }
  // The tree owns all the clones now.
  clones.mCount = 0;
  CvArray<CvMObject*> all(32);
  // Normals are renewed for every mesh of the document, which takes in the clones just added.
  CollectMeshes(this, all);
  for (CvMObject* m : all) {
    CvMMeshObj* mesh = AsMesh(m);
    if (mesh != nullptr) mesh->UpdateNormals();
  }
  InvalidateGeometry();
}
