// Questions about bone objects in the selection, asked by the tools and the
// menu state before they act on meshes that bones may deform.
#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMGroupObj.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

namespace {

// Modes 1 and 2 narrow the answer to bound or unbound bones; every other value accepts any bone.
// Null and non-bone objects never count.
bool CountsForMode(CvMObject* object, int mode) {
  if (object == nullptr || !object->IsBoneObj()) return false;
  auto* bone = dynamic_cast<CvMBoneObj*>(object);
  if (bone == nullptr) return false;
  if (mode == 1) return bone->IsBound();
  if (mode == 2) return !bone->IsBound();
  return true;
}

}  // namespace

bool CvMDocObj::SelectedMeshesIncludeBones(int mode) {
  CvArray<CvMObject*> meshes(16);
  // Mode 3 searches the whole document instead of the selection, and is passed on as 0, so any
  // bone answers it.
  if (mode == 3) {
    CollectMeshes(this, meshes);
  } else {
    CollectSelectedMeshes(meshes);
  }
  if (CvPending()) return false;
  for (CvMObject* m : meshes) {
    if (CountsForMode(m, mode == 3 ? 0 : mode)) return true;
  }
  return false;
}

bool CvMDocObj::SelectionTouchesBones(int mode) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return false;
  for (CvMObject* m : meshes) {
    // The mode numbers differ from those of CountsForMode: 2 accepts any bone, 1 only unbound
    // ones. Only mode 0 goes on to the parent groups, stopping at the document itself.
    if (mode == 2 && CountsForMode(m, 0)) return true;
    if (mode == 1 && CountsForMode(m, 2)) return true;
    if (mode != 0) continue;
    if (CountsForMode(m, 0)) return true;
    for (CvMGroupObj* g = m->GetParent(); g != nullptr && g != static_cast<CvMObject*>(this); g = g->GetParent()) {
      if (g->ContainsBones(false)) return true;
    }
  }
  return false;
}
