// Materials across the scene: numbering of textured materials for exports
// that write texture files beside the document, the manga colour of a face,
// the manga outline setting of the selection, and the texture test of the
// selection.
#include <algorithm>
#include <iterator>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMMorph.h"
#include "core/CvMShader.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using CvMDocMesh::AsMesh;

namespace {

// The morph targets that hold a face's manga colours, in search order.
constexpr const char* kMangaTargets[] = {
    "skinbase_normal", "eyebase_normal",    "eyebase_anger", "eyebase_laugh",     "eyebase_close",   "eyebase_laughhard",
    "eyebase_cry",     "eyebase_cryhard",   "eyebase_surprise", "eyebase_closehard", "eyebase_confuse", "eyebase_slight",
};

// The meshes of the selected objects or, when no object is selected, the
// meshes with selected elements.
void CollectSelectionMeshes(CvMDocObj& scene, CvArray<CvMObject*>& out) {
  scene.CollectSelectedMeshes(out);
  if (out.mCount == 0 && !CvPending()) scene.CollectMeshesWithSelection(0, out);
}

}  // namespace

// ---------------------------------------------------------------------------
// Export material numbering

CvMShader* CvMDocObj::FindOrAddExportMaterial(CvMShader* material, CvArray<CvMShader*>& list) {
  if (material == nullptr || !CvMShaderHasTexturePixels(material)) return nullptr;
  for (CvMShader* kept : list) {
    if (kept->Equals(*material, false)) {
      material->mExportIndex = kept->mExportIndex;
      return kept;
    }
  }
  material->mExportIndex = list.mCount;
  if (!list.Add(material)) CvOutOfMemory();
  return nullptr;
}

void CvMDocObj::CollectMaterials(CvArray<int>& numbers) {
  CvArray<CvMShader*> list(16);
  CvArray<CvMObject*> meshes(8);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh->mShaders != nullptr) {
      for (CvMShader* s : *mesh->mShaders) {
        FindOrAddExportMaterial(s, list);
        if (CvPending()) return;
      }
    }
    if (mesh->mMorphBases != nullptr) {
      for (CvMMorphBase* base : *mesh->mMorphBases) {
        FindOrAddExportMaterial(base->GetMaterial(), list);
        if (CvPending()) return;
      }
    }
  }
  if (mMorphs != nullptr) {
    for (CvMMorph* target : *mMorphs) {
      FindOrAddExportMaterial(target->GetMaterial(), list);
      if (CvPending()) return;
    }
  }
  numbers.Clear();
  for (int i = 0; i < list.mCount; ++i) {
    if (!numbers.Add(-1)) {
      CvOutOfMemory();
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Manga face colour

bool CvMDocObj::GetMangaMaterial(CvMMeshObj* mesh, CvMFace* face, int* colour) {
  if (mesh->FaceDisplayColour(face, colour)) return true;
  return FindMangaMaterial(mesh, face, colour, false);
}

bool CvMDocObj::FindMangaMaterial(CvMMeshObj* mesh, CvMFace* face, int* colour, bool apply) {
  CvMMorphBase* base = mesh->FindFaceMorphBase(face);
  if (base == nullptr) return false;
  bool found = false;
  for (const char* name : kMangaTargets) {
    CvMMorph* target = FindMorph(base->GetName(), name);
    CvMShader* material = target != nullptr ? target->GetMaterial() : nullptr;
    if (material == nullptr) continue;
    material->DecodeRawTextures();
    if (!CvMShaderHasTexturePixels(material)) continue;
    found = true;
    if (!apply) {
      *colour = material->FirstTexelColour();
      return true;
    }
    material->FillTextureColour(*colour);
  }
  if (found) {
    // The new colours become a key of the object's animation when it can
    // take one; a failure there leaves the colours applied.
    CvMObject* top = GetTopLevelObject(mesh);
    if (top != nullptr && CanAnimate(top, nullptr, nullptr)) AnimateObject(top);
    CvClearError();
  }
  return found;
}

// ---------------------------------------------------------------------------
// Selection

void CvMDocObj::SetMangaOutline(int setting) {
  CvArray<CvMObject*> meshes(8);
  CollectSelectionMeshes(*this, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = AsMesh(object);
    mesh->BeginEdit();
    mesh->SetMangaOutline(setting);
  }
  InvalidateGeometry();
}

bool CvMDocObj::PrepareSelectedVertices() {
  CvArray<CvMObject*> meshes(8);
  CollectSelectionMeshes(*this, meshes);
  if (CvPending()) return false;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = AsMesh(object);
    mesh->BeginEdit();
    const bool onlySelected = mesh->HasSelectedVertices();
    for (CvMFace* f : *mesh->mFaces) {
      if (onlySelected && !f->AllLinesSelected()) continue;
      if (CvMShaderHasTexturePixels(f->mShader)) return true;
    }
  }
  return false;
}
