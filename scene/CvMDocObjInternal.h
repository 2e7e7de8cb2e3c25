// Helpers shared by the scene document object's source files: selection
// queries and bookkeeping of one mesh, and the plain refusal of a command
// that cannot run on its targets.
#pragma once

#include <cmath>

#include "core/CvArray.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMGroupObj.h"
#include "mesh/CvMMeshObj.h"

namespace CvMDocMesh {

// A refusal that needs no message: the bell, a soft error, nothing changed.
inline void Refuse() {
  CvBeep();
  CvSetSoftError(kCvErrUnknownFailure);
}

inline bool IsGroupKind(CvMObject* object) {
  const int kind = object->GetKind();
  return kind == kCvObjGroup || kind == kCvObjScene;
}

// Calls f on every group (the root too when it is one) and every mesh at
// and below root, each group before its children; allocates nothing.
template <class F>
void ForEachGroupAndMesh(CvMObject* root, F&& f) {
  const int kind = root->GetKind();
  if (kind == kCvObjMesh) {
    f(root);
    return;
  }
  if (kind != kCvObjGroup && kind != kCvObjScene) return;
  f(root);
  CvMGroupObj* group = static_cast<CvMGroupObj*>(root);
  for (int i = 0; i < group->mChildren.mCount; ++i) ForEachGroupAndMesh(group->mChildren[i], f);
}

// Makes sure `array` takes `more` further items without growing; false
// (out of memory set) when it cannot.
template <class T>
bool Reserve(CvArray<T>& array, int more) {
  const int count = array.mCount;
  for (int i = 0; i < more; ++i) {
    if (!array.Add(T{})) {
      array.mCount = count;
      CvOutOfMemory();
      return false;
    }
  }
  array.mCount = count;
  return true;
}

// Appends; false (out of memory set) when the array cannot grow.
inline bool AddOrFail(CvArray<CvMObject*>& array, CvMObject* object) {
  if (!array.Add(object)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

// Grows the box to hold the point (an empty box becomes that point).
inline void ExtendBox(CvBox& box, const CvVec3& p) {
  if (box.mEmpty != 0) {
    box.mMin = box.mMax = p;
    box.mEmpty = 0;
    return;
  }
  box.mMin = {std::fmin(box.mMin.x, p.x), std::fmin(box.mMin.y, p.y), std::fmin(box.mMin.z, p.z)};
  box.mMax = {std::fmax(box.mMax.x, p.x), std::fmax(box.mMax.y, p.y), std::fmax(box.mMax.z, p.z)};
}

inline CvMMeshObj* AsMesh(CvMObject* object) {
  return object != nullptr && object->GetKind() == kCvObjMesh ? static_cast<CvMMeshObj*>(object) : nullptr;
}

// Selection queries and bookkeeping of one mesh.
inline bool HasSelectedVertices(CvMMeshObj* mesh) { return mesh->HasSelectedVertices(); }
inline bool HasSelectedLines(CvMMeshObj* mesh) { return mesh->HasSelectedLines(); }
inline bool HasSelectedFaces(CvMMeshObj* mesh) { return mesh->HasSelectedFaces(); }
inline void DeselectAll(CvMMeshObj* mesh) { mesh->DeselectAll(); }
// After undo: a hidden quad diagonal is selected exactly when its four
// surrounding lines are, and the ends of selected lines are selected.
inline void SyncSelectionAfterUndo(CvMMeshObj* mesh) { mesh->SyncSelectionAfterExchange(); }
// One selected vertex per ring of linked vertices.
inline void CollectSelectedVertexRings(CvMMeshObj* mesh, CvArray<CvMVertex*>& out) {
  mesh->CollectSelectedVertexRings(&out);
}

// For every mesh of the list: begins its edit, collects one selected vertex
// per ring and hands both to f(mesh, rings); false as soon as an error is
// pending or f answers false.
template <class F>
bool ForSelectedRings(CvArray<CvMObject*>& meshes, F&& f) {
  CvArray<CvMVertex*> rings(32);
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    mesh->BeginEdit();
    if (CvPending()) return false;
    rings.mCount = 0;
    CollectSelectedVertexRings(mesh, rings);
    if (CvPending()) return false;
    if (!f(mesh, rings)) return false;
  }
  return true;
}

}  // namespace CvMDocMesh
