// A promise to the collapses of one mesh: no vertex of it has a linked
// copy. A collapse then has no twin lines to reconcile around its kept
// vertex and skips that walk, which would read every neighbour of it.
//
// The promise holds on the thread that makes it, while the scope lives and
// the mesh's vertex list has not grown (a new vertex may be a linked copy).
#pragma once

#include <cstdint>

#include "mesh/CvMMeshObj.h"

class CvMRingFreeScope {
 public:
  // `mesh` must have no vertex with a linked copy.
  explicit CvMRingFreeScope(const CvMMeshObj* mesh) : mSaved(tHeld) {
    tHeld = Held{mesh, mesh->mVertices->mCount};
  }
  CvMRingFreeScope(const CvMRingFreeScope&) = delete;
  CvMRingFreeScope& operator=(const CvMRingFreeScope&) = delete;
  ~CvMRingFreeScope() { tHeld = mSaved; }

  // Whether the promise holds for `mesh` now.
  static bool Holds(const CvMMeshObj* mesh) {
    return tHeld.mMesh == mesh && mesh->mVertices->mCount == tHeld.mVertexCount;
  }

 private:
  struct Held {
    const CvMMeshObj* mMesh;
    int32_t mVertexCount;
  };
  static inline thread_local Held tHeld{nullptr, 0};
  Held mSaved;
};
