// Copies of a figure made in body mode, brought into the form of a standard
// scene.
#include "scene/CvMDocObjBodyFinal.h"

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMClipboard.h"
#include "scene/CvMDocObj.h"

void CvCopyWithPose(CvMDocObj& scene) {
  scene.NormaliseCopiedBodyMeshes();
  if (CvPending()) return;
  CvArray<CvMObject*> objects(8);
  CvMClipboard::Get().GetObjects(objects);
  if (CvPending()) return;
  CvArray<CvMObject*> meshes(8);
  for (CvMObject* object : objects) {
    meshes.mCount = 0;
    scene.CollectMeshes(object, meshes);
    if (CvPending()) return;
    for (CvMObject* m : meshes) {
      if (!m->IsBoneObj()) continue;
      auto* bone = static_cast<CvMBoneObj*>(m);
      if (bone->GetBones() == nullptr) continue;
      // The pose of the copy becomes its rest: bones at rest, the skin as
      // it was posed.
      bone->PrepareSkin(false);
      if (CvPending()) return;
      if (!bone->IsBound()) {
        bone->BindSkin();
        if (CvPending()) return;
        bone->SetBound(1);
      }
    }
  }
}
