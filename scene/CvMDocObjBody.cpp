// The scene's body-generation steps: rebinding every skeleton, refitting
// body shapes, wrapping body layers, fitting red regions, and the head
// joints of the selected bone group.
//
// The steps that walk every bone object stop at the first error a bone
// object leaves; the error stays pending for the caller to report.
#include <cmath>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMGroupObj.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

namespace {

// Every bone object among the scene's meshes; false on failure.
bool SceneBoneObjects(CvMDocObj* scene, CvArray<CvMBoneObj*>& out) {
  CvArray<CvMObject*> meshes(16);
  scene->CollectMeshes(scene, meshes);
  if (CvPending()) return false;
  for (CvMObject* m : meshes) {
    if (!m->IsBoneObj()) continue;
    if (!out.Add(static_cast<CvMBoneObj*>(m))) {
      CvOutOfMemory();
      return false;
    }
  }
  return true;
}

// Runs `step` on every bone object of the scene after beginning its edit;
// marks the scene changed when any bone object was reached.
template <typename Step>
void ForEachSceneBoneObject(CvMDocObj* scene, Step step) {
  CvArray<CvMBoneObj*> bones(4);
  if (!SceneBoneObjects(scene, bones)) return;
  for (CvMBoneObj* bone : bones) {
    bone->BeginEdit();
    if (CvPending()) break;
    step(bone);
    if (CvPending()) break;
  }
  if (bones.mCount > 0) scene->InvalidateGeometry();
}

}  // namespace

void CvMDocObj::RebindBoneObjectsMode2() {
  ForEachSceneBoneObject(this, [](CvMBoneObj* bone) { bone->RebindWithMode2(false); });
}

void CvMDocObj::RefitBodyShapes(CvObjectView* view) {
  ForEachSceneBoneObject(this, [this, view](CvMBoneObj* bone) { bone->RefitBodyShape(view, this); });
}

void CvMDocObj::WrapAllBodyLayers() {
  ForEachSceneBoneObject(this, [this](CvMBoneObj* bone) { bone->WrapBodyLayers(this); });
}

void CvMDocObj::FitAllRedRegions() {
  ForEachSceneBoneObject(this, [this](CvMBoneObj* bone) { bone->FitRedRegion(this); });
}

int CvMDocObj::MeasureHeadJoints(double* distance, CvVec3* neck) {
  CvMBoneObj* bone = FirstSelectedBoneGroup();
  if (bone == nullptr) return -1;
  CvVec3 head, base;
  if (!bone->GetJointPair(&head, &base)) return -1;
  CvMatrix world, inverse;
  GetWorldTransform(bone, &world, &inverse);
  CvVec3 h, n;
  CvMatrixTransformPoint(&world, &head, &h);
  CvMatrixTransformPoint(&world, &base, &n);
  const CvVec3 d{h.x - n.x, h.y - n.y, h.z - n.z};
  if (distance != nullptr) *distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (neck != nullptr) *neck = n;
  return 0;
}

int CvMDocObj::BindWithHeadRegion() {
  CvMBoneObj* bone = FirstSelectedBoneGroup();
  if (bone == nullptr) return -1;
  CvMObject* group = bone->GetParent();
  SetAllObjectsSelected(false);
  bone->BeginEdit();
  if (CvPending()) return -1;
  if (bone->MarkJointPairLine() == nullptr) return -1;
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(group != nullptr ? group : this, meshes);
  if (CvPending()) return -1;
  for (CvMObject* m : meshes) {
    if (m == bone) continue;
    static_cast<CvMMeshObj*>(m)->InvertVertexLineSelection();
  }
  if (!InfluenceNotSelected() || CvPending()) return -1;
  BindBones();
  if (CvPending()) return -1;
  InvalidateGeometry();
  return 0;
}
