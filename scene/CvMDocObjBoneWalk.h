// The bone objects of a scene walked by the bone menu, the body steps and
// the picture projection: a bone object among objects, the edit of each, a
// mesh's element counts.
#pragma once

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "mesh/CvMMeshObj.h"

namespace CvMDocBones {

inline CvMBoneObj* AsBone(CvMObject* object) {
  return object != nullptr && object->IsBoneObj() ? dynamic_cast<CvMBoneObj*>(object) : nullptr;
}
inline CvMBoneObj* AsBone(CvMBoneObj* bone) { return bone; }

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

// Vertex, line and face counts of a mesh.
inline void CountsOf(CvMMeshObj* mesh, int* vertices, int* lines, int* faces) {
  int refs = 0;
  mesh->CountElements(vertices, lines, faces, &refs);
}

}  // namespace CvMDocBones
