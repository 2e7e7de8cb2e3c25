// The scene's body-generation steps: rebinding every skeleton, refitting
// body shapes, wrapping body layers, fitting red regions, and the head
// joints of the selected bone group; and the services of the body
// operations (meshes with their transforms, joins, silhouettes, the copied
// body's clean-up, bounds, bone objects made from meshes).
//
// The steps that walk every bone object stop at the first error a bone
// object leaves; the error stays pending for the caller to report.
#include <cmath>
#include <new>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjBoneWalk.h"
#include "scene/CvMDocObjInternal.h"

using CvMDocBones::AsBone;
using CvMDocBones::CountsOf;
using CvMDocMesh::ExtendBox;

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

// ---------------------------------------------------------------------------
// Services of the body operations

void CvMDocObj::CollectMeshesWithTransforms(CvMObject* root, CvArray<CvMObject*>& meshes,
                                            CvArray<CvMatrix>& transforms, CvArray<CvMatrix>& inverses) {
  const int first = meshes.mCount;
  CollectMeshes(root, meshes);
  if (CvPending()) return;
  for (int i = first; i < meshes.mCount; ++i) {
    CvMatrix t;
    CvMatrixIdentity(&t);
    for (CvMObject* at = meshes[i]; at != nullptr && at != root; at = at->GetParent()) {
      CvMatrix own;
      at->GetTransform(own);
      CvMatrixMultiply(&own, &t, &t);  // what is below first, then this ancestor's own
    }
    CvMatrix inverse;
    CvMatrixInverse(&t, &inverse);
    if (!transforms.Add(t) || !inverses.Add(inverse)) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMDocObj::JoinSelectedMeshes() {
  CvArray<CvMObject*> meshes(8);
  CollectSelectedMeshes(meshes);
  if (CvPending() || meshes.mCount < 2) return;
  CvMMeshObj* joined = JoinMeshes(meshes);
  if (joined != nullptr && !CvPending()) joined->InvalidateGeometry();
  InvalidateGeometry();
}

void CvMDocObj::SelectSilhouetteLines(bool toggle) {
  SetAllObjectsSelected(false);
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    if (m->IsBoneObj() || !IsLayerShown(GetTopLevelObject(m)->GetLayer())) continue;
    static_cast<CvMMeshObj*>(m)->SelectSilhouetteLines(toggle);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// After a copy in body mode the clipboard's figure takes the form of a
// standard scene: the wizard's marks go (everything shown, lines of width 1,
// skin lines black) and every copied skeleton takes its present pose as its
// rest pose, bound to its skin. The scene's own figure is left as it is.
void CvMDocObj::NormaliseCopiedBodyMeshes() {
  CvArray<CvMObject*> objects(8);
  CvMClipboard::Get().GetObjects(objects);
  if (CvPending()) return;
  CvArray<CvMObject*> meshes(8);
  for (CvMObject* object : objects) {
    meshes.mCount = 0;
    CollectMeshes(object, meshes);
    if (CvPending()) return;
    for (CvMObject* m : meshes) {
      auto* mesh = static_cast<CvMMeshObj*>(m);
      mesh->UnhideAll();
      mesh->SetAllLinesWidth(1);
      if (!mesh->IsBoneObj()) mesh->SetAllLinesColour(CvVec3{0.0, 0.0, 0.0});
      if (CvPending()) return;
    }
    for (CvMObject* m : meshes) {
      CvMBoneObj* bone = AsBone(m);
      if (bone == nullptr || bone->GetBones() == nullptr) continue;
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

int CvMDocObj::UnionWorldBounds(const CvArray<CvMObject*>& meshes, CvBox& out) {
  out.mEmpty = 1;
  for (CvMObject* m : meshes) {
    auto* mesh = static_cast<CvMMeshObj*>(m);
    int v = 0, l = 0, f = 0;
    CountsOf(mesh, &v, &l, &f);
    if (v == 0) continue;
    CvBox box;
    GetObjectWorldBox(mesh, box);
    if (box.mEmpty != 0) continue;
    ExtendBox(out, box.mMin);
    ExtendBox(out, box.mMax);
  }
  return meshes.mCount;
}

CvMObject* CvMDocObj::MakeBoneObject(CvMMeshObj* mesh) {
  if (mesh == nullptr || CvPending()) return nullptr;
  CvMGroupObj* parent = mesh->GetParent();
  if (parent == nullptr) return nullptr;
  auto* bone = new (std::nothrow) CvMBoneObj();
  if (bone == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  bone->SetNewLineStyle(mNewLineStyle);
  mesh->CvMMeshObj::CopyTo(bone);
  if (CvPending() || !parent->AddChild(bone)) {
    delete bone;
    if (!CvPending()) CvOutOfMemory();
    return nullptr;
  }
  bone->SetUndoState(kCvObjCreated);
  bone->SetSelected(true);
  bone->InvalidateGeometry();
  mesh->SetSelected(false);
  DetachObject(mesh);
  if (CvPending()) return nullptr;
  return bone;
}
