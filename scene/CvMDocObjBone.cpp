// The scene's side of its bone objects.
#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "scene/CvMDocObj.h"

namespace {

CvMBoneObj* FirstBone(const CvArray<CvMObject*>& meshes) {
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj()) return static_cast<CvMBoneObj*>(m);
  }
  return nullptr;
}

}  // namespace

// Gathers meshes by mode and returns the first bone object in collection order: 1 looks beneath
// the selected objects, 2 takes what CollectMeshesWithSelection gives, any other value searches
// the whole scene. Null means that none was found or an error is pending.
CvMBoneObj* CvMDocObj::FindBoneObject(int mode) {
  CvArray<CvMObject*> meshes(16);
  if (mode == 1) {
    CvArray<CvMObject*> selected(8);
    GetSelectedObjects(selected);
    for (CvMObject* object : selected) {
      // Tested at the top of the loop so that a failed GetSelectedObjects or an earlier failed
      // collection stops it; the check after the branches catches the last one.
      if (CvPending()) return nullptr;
      CollectMeshes(object, meshes);
    }
  } else if (mode == 2) {
    CollectMeshesWithSelection(0, meshes);
  } else {
    CollectMeshes(this, meshes);
  }
  if (CvPending()) return nullptr;
  return FirstBone(meshes);
}

// The body wizard's outline classes: the colour class of a line that lies
// in a vertex group.
bool CvMDocObjView::VertexHasGroupedLineOfClass(CvMObject*, CvMVertex* vertex, int colourClass) {
  // A vertex without a line has nothing around it to walk.
  if (vertex == nullptr || vertex->mLine == nullptr) return false;
  for (CvMLine* l : CvMLinesAround(vertex)) {
    if (IsGroupedLine(l) && IsLineOfColour(l, colourClass)) return true;
  }
  return false;
}

bool CvMDocObjView::IsGroupedLineOfClass(CvMObject*, CvMLine* line, int colourClass) {
  return IsGroupedLine(line) && IsLineOfColour(line, colourClass);
}

bool CvMDocObjView::IsBoneBound(CvMObject* object) {
  return object != nullptr && object->IsBoneObj() && static_cast<CvMBoneObj*>(object)->IsBound();
}
