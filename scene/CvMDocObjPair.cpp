// Manga pairing by hand at scene level: every mesh's edit opened, and the
// pairing spread from a vertex pair to its neighbours.
#include "core/CvErrorState.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"

void CvMDocObj::BeginEditRec(CvMObject* object) {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesInto(object, meshes);
  if (CvPending()) return;
  for (CvMObject* m : meshes) {
    auto* mesh = dynamic_cast<CvMMeshObj*>(m);
    if (mesh == nullptr) continue;
    mesh->BeginEdit();
    if (CvPending()) return;
  }
}

void CvMDocObj::PropagatePairing(CvMMeshObj* mesh, CvMVertex* vertex) {
  BeginEditRec(this);
  if (CvPending() || mesh == nullptr || vertex == nullptr || vertex->mPartner == nullptr) return;
  CvMMeshObj* partnerMesh = FindMeshOfElement(nullptr, nullptr, vertex->mPartner);
  if (CvPending()) return;
  mesh->PropagatePairing(vertex, partnerMesh, vertex->mPartner);
}
