// Compound shapes and the centre plane at scene level: the helix and sine
// curve objects, the pipe swept along a path, vertices put on (or taken off)
// the centre plane of a symmetric document, the line-loop test of a bone
// source, the faces query of the menus and the revert of a command.
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using namespace CvMDocMesh;

// ---------------------------------------------------------------------------
// Helix and sine curve

void CvMDocObj::CreateCurveObject(const double dims[2], const int counts[2], bool helix) {
  CvMMeshObj* mesh = new (std::nothrow) CvMMeshObj();
  if (mesh == nullptr) {
    CvOutOfMemory();
    return;
  }
  mesh->SetNewLineStyle(mNewLineStyle);
  if (CvPending()) {
    delete mesh;
    return;
  }
  if (helix) {
    mesh->MakeHelix(dims, counts);
  } else {
    mesh->MakeSineCurve(dims, counts);
  }
  if (CvFailed()) {
    delete mesh;
    return;
  }
  // In a symmetric document the curve moves wholly onto the negative side.
  if (IsSymmetric()) {
    CvMatrix t;
    CvMatrixIdentity(&t);
    const CvVec3 move{(helix ? -2.0 : -1.0) * dims[1], 0.0, 0.0};
    CvMatrixTranslateAfter(&t, &move, &t);
    mesh->SetTransform(t);
  }
  if (!AddChild(mesh)) {
    delete mesh;
    CvOutOfMemory();
    return;
  }
  mesh->EndEdit(false);
  mesh->SetUndoState(kCvObjCreated);
  InvalidateGeometry();
}

void CvMDocObj::CreateHelix(const double dims[2], const int counts[2]) { CreateCurveObject(dims, counts, true); }

void CvMDocObj::CreateSineCurve(const double dims[2], const int counts[2]) {
  CreateCurveObject(dims, counts, false);
}

// ---------------------------------------------------------------------------
// Pipe


void CvMDocObj::CreatePipe(int turn) {
  CvArray<CvMObject*> selected(4);
  GetSelectedObjects(selected);
  if (CvPending()) return;
  if (selected.mCount != 2) {
    CvSetError(kCvErrPipeQuestion);
    return;
  }
  // The earlier-selected object is the section, the later one the path.
  CvArray<CvMObject*> first(2);
  CvArray<CvMObject*> second(2);
  CollectMeshesOfTwoSelected(first, second);
  if (CvPending()) return;
  if (first.mCount != 1 || second.mCount != 1) {
    CvSetError(kCvErrPipeQuestion);
    return;
  }
  CvMMeshObj* section = static_cast<CvMMeshObj*>(first[0]);
  CvMMeshObj* path = static_cast<CvMMeshObj*>(second[0]);
  if (!section->IsOpenPolyline(0) || !path->IsOpenPolyline(1)) {
    CvSetError(kCvErrPipeFailure);
    return;
  }
  CvMatrix sectionWorld, sectionInverse, pathWorld, pathInverse;
  GetWorldTransform(section, &sectionWorld, &sectionInverse);
  GetWorldTransform(path, &pathWorld, &pathInverse);
  SetAllObjectsSelected(false);

  // The path's points in the section's frame, from the end nearer to the
  // centre of the section's box.
  CvBox box;
  box.mEmpty = 1;
  for (CvMVertex* v : *section->mVertices) ExtendBox(box, v->mPos);
  CvVec3 centre{0.0, 0.0, 0.0};
  if (box.mEmpty == 0) {
    centre = CvVec3{(box.mMin.x + box.mMax.x) / 2.0, (box.mMin.y + box.mMax.y) / 2.0,
                    (box.mMin.z + box.mMax.z) / 2.0};
  }
  CvMatrix toSection;
  CvMatrixMultiply(&sectionInverse, &pathWorld, &toSection);  // the path's world first
  CvArray<CvVec3> points(32);
  path->PipePathEnds(toSection, centre, points);
  if (CvPending()) return;

  // The extrusion works on every mesh with selected elements: only the
  // section may have any while the pipe is built. The others' selections
  // are kept for undo and cleared.
  CvArray<CvMObject*> selectedMeshes(8);
  CollectMeshesWithSelection(0, selectedMeshes);
  if (CvPending()) return;
  for (CvMObject* m : selectedMeshes) {
    if (m == section) continue;
    CvMMeshObj* other = static_cast<CvMMeshObj*>(m);
    other->BackupSelectionForEdit();
    if (CvPending()) return;
    other->DeselectAll();
  }

  section->BeginEdit();
  if (CvPending()) return;
  section->BackupAllForEdit();
  if (CvPending()) return;
  section->InvertVertexLineSelection();
  if (CvFailed()) return;
  for (int i = 1; i < points.mCount; ++i) {
    ExtendOrExtrude(1, 0.0);
    if (CvFailed()) return;
    // The extrusion leaves the copy's lines selected; the sweep moves their
    // ends.
    section->InvalidateSelectionCache();
    section->SelectLineEnds();
    section->SweepSection(turn, i, points);
    if (CvFailed()) return;
  }
  section->MakeAllLinesSmooth();
  if (CvFailed()) return;
  section->DeselectAll();
  DetachObject(GetTopLevelObject(path));
  if (CvPending()) return;
  section->InvalidateGeometry();
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Centre plane

void CvMDocObj::SymmetrizeToCentre(bool on) {
  if (!IsSymmetric()) return;
  CvArray<CvMObject*> whole(8);
  CollectSelectedMeshes(whole);
  if (CvPending()) return;
  CvArray<CvMObject*> withSelection(8);
  CollectMeshesWithSelection(0, withSelection);
  if (CvPending()) return;
  CvArray<CvMObject*> all(16);
  for (CvMObject* m : whole) {
    if (!AddOrFail(all, m)) return;
  }
  for (CvMObject* m : withSelection) {
    if (!AddOrFail(all, m)) return;
  }

  if (on) {
    for (CvMObject* m : all) {
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
      if (mesh->IsSymmetric()) continue;
      // Every object from the top-level ancestor down to the mesh loses its
      // turn and its x offset.
      CvArray<CvMObject*> chain(4);
      for (CvMObject* at = mesh; at != nullptr && at != this; at = at->GetParent()) {
        if (!AddOrFail(chain, at)) return;
      }
      for (int k = chain.mCount - 1; k >= 0; --k) {
        chain[k]->ResetAxes();
        if (CvPending()) return;
      }
      mesh->BeginEdit();
      if (CvPending()) return;
      mesh->SetSymmetric(1);
    }
  }
  for (CvMObject* m : whole) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
    mesh->BeginEdit();
    if (CvPending()) return;
    mesh->SetCentrePlaneAll(on);
    if (CvFailed()) return;
  }
  for (CvMObject* m : withSelection) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(m);
    if (!mesh->HasSelectedVertices()) continue;
    mesh->BeginEdit();
    if (CvPending()) return;
    mesh->SetCentrePlaneSelected(on);
    if (CvFailed()) return;
  }
  if (!on) {
    for (CvMObject* m : all) static_cast<CvMMeshObj*>(m)->UpdateSymmetryFlag();
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Queries and the revert

bool CvMDocObj::HasLineLoop(CvMObject* object) {
  if (CvMMeshObj* mesh = AsMesh(object)) return mesh->HasLineLoop();
  CV_ASSERT(IsGroupKind(object));
  CvMGroupObj* group = static_cast<CvMGroupObj*>(object);
  for (CvMObject* child : group->mChildren) {
    const int kind = child->GetKind();
    if (kind != kCvObjMesh && kind != kCvObjGroup && kind != kCvObjScene) continue;
    if (HasLineLoop(child)) return true;
  }
  return false;
}

void CvMDocObj::RevertOperation() {
  UndoRedo(false);
  CommitUndoPoint(false);
}

bool CvMDocObj::AnySelectedMeshHasFaces() {
  CvArray<CvMObject*> meshes(8);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return false;
  for (CvMObject* m : meshes) {
    if (static_cast<CvMMeshObj*>(m)->HasFaces()) return true;
  }
  return false;
}
