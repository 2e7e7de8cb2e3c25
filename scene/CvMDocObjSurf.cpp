// Surface mode, the baking of surfaces into polygons and the sharpness rates
// of lines and vertices, for the selected objects and the meshes with
// selected elements.
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"

using CvMDocMesh::AsMesh;

// Changes and queries of surface state, sharpness and materials all follow one path: gather meshes
// into a local array, give up if an error is pending, then go mesh by mesh. The surface and
// sharpness changes call BeginEdit before touching a mesh, which opens the edit that the next
// commit closes with EndEdit. Setting line sharpness hands over to vertex sharpness when it finds
// no lines to work on.
void CvMDocObj::SetSurfaceMode(bool on) {
  CvArray<CvMObject*> meshes(16);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = AsMesh(object);
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->SetSurfaceMode(on ? 1 : 0);
    mesh->DestroySurface();
    mesh->InvalidateGeometry();
  }
  mDisplayCacheValid[1] = mDisplayCacheValid[2] = 0;
}

void CvMDocObj::ConvertSurfaceToPolygons(int level) {
  CvArray<CvMObject*> meshes(16);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = AsMesh(object);
    // Skipped before BeginEdit, so a mesh that is already plain polygons gets no edit opened for
    // it.
    if (mesh->IsSurfaceMode() == 0) continue;
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->ConvertSurfaceToPolygons(level);
    if (CvFailed()) return;
    // Reached only when the conversion succeeded; a failure returns with this flag untouched.
    mesh->SetSurfaceMode(0);
  }
  mDisplayCacheValid[0] = mDisplayCacheValid[1] = mDisplayCacheValid[2] = 0;
}

void CvMDocObj::SetLineSharpness(double rate) {
  CvArray<CvMObject*> selected(16);
  CollectSelectedMeshes(selected);
  if (CvPending()) return;
  CvArray<CvMObject*> withSelection(16);
  // Both lists are complete before the first edit, so a failed collection leaves every mesh as it
  // was.
  CollectMeshesWithSelection(0, withSelection);
  if (CvPending()) return;
  int counted = 0;
  for (CvMObject* object : selected) {
    CvMMeshObj* mesh = AsMesh(object);
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->SetAllLinesSharpness(rate);
    if (CvFailed()) return;
    mesh->InvalidateGeometry();
    ++counted;
  }
  for (CvMObject* object : withSelection) {
    CvMMeshObj* mesh = AsMesh(object);
    CvArray<CvMLine*> lines(16);
    mesh->CollectSelected(0, nullptr, &lines, nullptr);
    if (CvPending()) return;
    // A mesh with only vertices selected is neither edited nor counted here, which keeps the
    // fallback below possible.
    if (lines.mCount == 0) continue;
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->SetSelectedLinesSharpness(rate);
    if (CvFailed()) return;
    mesh->InvalidateGeometry();
    ++counted;
  }
  // With three vertices selected and no line or object, counted stays 0 and the vertices take the
  // rate. One selected line in another mesh makes it 1, and those vertices keep theirs.
  if (counted == 0) SetVertexSharpness(rate);
}

void CvMDocObj::SetVertexSharpness(double rate) {
  CvArray<CvMObject*> selected(16);
  CollectSelectedMeshes(selected);
  if (CvPending()) return;
  for (CvMObject* object : selected) {
    CvMMeshObj* mesh = AsMesh(object);
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->SetAllVerticesSharpness(rate);
    if (CvFailed()) return;
    mesh->InvalidateGeometry();
  }
  CvArray<CvMObject*> withSelection(16);
  CollectMeshesWithSelection(0, withSelection);
  if (CvPending()) return;
  for (CvMObject* object : withSelection) {
    CvMMeshObj* mesh = AsMesh(object);
    mesh->BeginEdit();
    if (CvFailed()) return;
    mesh->SetSelectedVerticesSharpness(rate);
    if (CvFailed()) return;
    mesh->InvalidateGeometry();
  }
}

bool CvMDocObj::AnySurfaceMesh() {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return false;
  for (CvMObject* object : meshes) {
    // The layer of the top-level object decides; a mesh's own layer is not read.
    if (!IsLayerShown(GetTopLevelObject(object)->GetLayer())) continue;
    if (AsMesh(object)->IsSurfaceMode() != 0) return true;
  }
  return false;
}

// Returns 0 for no meshes or a pending error, 1 all plain, 2 all surface, 3 mixed: two surface
// meshes and one plain give 3.
int CvMDocObj::GetSelectedSurfaceState() {
  CvArray<CvMObject*> meshes(16);
  CollectSelectedMeshes(meshes);
  if (CvPending()) return 0;
  int surface = 0, plain = 0;
  for (CvMObject* object : meshes) {
    if (AsMesh(object)->IsSurfaceMode() != 0) {
      ++surface;
    } else {
      ++plain;
    }
  }
  if (surface > 0) return plain > 0 ? 3 : 2;
  return plain > 0 ? 1 : 0;
}

// Looks at meshes with selected elements, whereas GetSelectedSurfaceState looks at selected
// objects.
bool CvMDocObj::AnySelectedSurfaceMesh() {
  CvArray<CvMObject*> meshes(16);
  CollectMeshesWithSelection(0, meshes);
  if (CvPending()) return false;
  for (CvMObject* object : meshes) {
    if (AsMesh(object)->IsSurfaceMode() != 0) return true;
  }
  return false;
}

void CvMDocObj::FixBlackMaterials() {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return;
  for (CvMObject* object : meshes) AsMesh(object)->FixBlackMaterials();
}

// Applies no layer test, unlike AnySurfaceMesh, so a mesh on a hidden layer counts too. False can
// also mean that collecting failed.
bool CvMDocObj::HasTransparentMaterial() {
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvPending()) return false;
  for (CvMObject* object : meshes) {
    if (AsMesh(object)->HasTransparentMaterial()) return true;
  }
  return false;
}
