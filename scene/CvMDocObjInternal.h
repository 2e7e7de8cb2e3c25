// Helpers shared by the scene document object's source files: selection
// queries and bookkeeping of one mesh, and the refusal of operations that
// are not built yet.
#pragma once

#include "core/CvArray.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMGroupObj.h"
#include "core/CvMMeshObj.h"

namespace CvMDocMesh {

inline bool ErrorPending() { return gGlobals.mErrorState == kCvErrPending; }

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

inline CvMMeshObj* AsMesh(CvMObject* object) {
  return object != nullptr && object->GetKind() == kCvObjMesh ? static_cast<CvMMeshObj*>(object) : nullptr;
}

// The three cached has-selection flags of a mesh, recomputed when unknown:
// a selected vertex or line counts as a selected vertex, a selected line as
// a selected line, and a polygon (triangle, or quad across its hidden
// diagonal) whose outer lines are all selected as a selected face.
void UpdateSelectionCache(CvMMeshObj* mesh);
inline bool HasSelectedVertices(CvMMeshObj* mesh) {
  if (mesh->mHasSelVertices == -1) UpdateSelectionCache(mesh);
  return mesh->mHasSelVertices == 1;
}
inline bool HasSelectedLines(CvMMeshObj* mesh) {
  if (mesh->mHasSelLines == -1) UpdateSelectionCache(mesh);
  return mesh->mHasSelLines == 1;
}
inline bool HasSelectedFaces(CvMMeshObj* mesh) {
  if (mesh->mHasSelFaces == -1) UpdateSelectionCache(mesh);
  return mesh->mHasSelFaces == 1;
}
inline void InvalidateSelectionCache(CvMMeshObj* mesh) {
  mesh->mHasSelVertices = -1;
  mesh->mHasSelLines = -1;
  mesh->mHasSelFaces = -1;
}
// Clears the selection bit of every vertex and line.
void DeselectAll(CvMMeshObj* mesh);
// After undo: a hidden quad diagonal is selected exactly when its four
// surrounding lines are, and the ends of selected lines are selected.
void SyncSelectionAfterUndo(CvMMeshObj* mesh);
// One selected vertex per ring of linked vertices.
void CollectSelectedVertexRings(CvMMeshObj* mesh, CvArray<CvMVertex*>& out);

}  // namespace CvMDocMesh
