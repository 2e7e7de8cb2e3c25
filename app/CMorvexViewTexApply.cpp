// Texture application from the view: the current material with its texture
// given to the selection, either with texture coordinates projected as the
// view sees the meshes or by swapping the texture of faces that already
// show one. Also the bitmap-clip command that applies a chosen part of the
// texture.

#include <vector>

#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

// A material shows its texture when it holds pixels (the model keeps
// textures whatever a view's texture mode).
bool ShowsTexture(const CvMShader* material) {
  return material != nullptr && material->mTexture.HasPixels();
}

// The meshes of one application: every way out clears their touched state.
struct TouchedMeshes {
  CvArray<CvMObject*> list{8};
  ~TouchedMeshes() {
    for (int i = 0; i < list.mCount; ++i) static_cast<CvMMeshObj*>(list[i])->ResetTouchedState();
  }
};

}  // namespace

void CMorvexView::ApplyTexture(int type, const double* first, const double* second) {
  if (type == 1) return;
  CvMDocObj* scene = mDocument != nullptr ? mDocument->GetDocObj() : nullptr;
  if (scene == nullptr) return;

  TouchedMeshes meshes;
  scene->CollectSelectedMeshes(meshes.list);
  if (CvFailed()) return;
  if (meshes.list.mCount == 0) {
    scene->CollectMeshesWithSelection(0, meshes.list);
    if (CvFailed()) return;
  }
  if (meshes.list.mCount == 0) return;

  // The swap keeps the texture coordinates and only changes the texture of
  // faces that show one; the projection asks how to map first.
  bool swap = false;
  if (type == 0 && scene->PrepareSelectedVertices() && CvDialog::AskTextureChange()) swap = true;
  if (CvFailed()) return;
  int environment = 0;
  int mapping = 1, scaling = 1, tilesH = 1, tilesV = 1;
  if (!swap) {
    if (gGlobals.mPrefs != nullptr) gGlobals.mPrefs->mTexMap = 1;
    if (!CvDialog::AskTextureEdit(&environment, type == 2 ? 1 : 0, &mapping, &scaling, &tilesH, &tilesV)) return;
  }

  scene->CommitUndoPoint(false);
  if (CvFailed()) return;

  const CvMatrix& viewMatrix = mQView->GetViewMatrix();
  for (int i = 0; i < meshes.list.mCount && !CvFailed(); ++i) {
    auto* mesh = static_cast<CvMMeshObj*>(meshes.list[i]);
    mesh->BeginEdit();
    if (CvFailed()) break;
    CvArray<CvMFace*> faces(64);
    if (mesh->HasSelectedVertices()) {
      mesh->CollectSelected(0, &faces, nullptr, nullptr);
    } else {
      mesh->CollectAllElements(&faces, nullptr, nullptr);
    }
    if (CvFailed()) break;
    mesh->BackupElementsForEdit(&faces, nullptr, nullptr);
    if (CvFailed()) break;

    // Projected as the view sees the mesh: its world transform, then the
    // view's.
    CvMatrix world;
    scene->GetWorldTransform(mesh, &world, nullptr);
    CvMatrix projection;
    CvMatrixMultiply(&viewMatrix, &world, &projection);

    CvMShader* material = mesh->CurrentMaterial(0);
    if (material == nullptr || CvFailed()) break;
    material->mTexKind = swap ? 0 : environment;

    if (swap) {
      CvArray<CvMFace*> textured(16);
      for (int f = 0; f < faces.mCount; ++f) {
        if (ShowsTexture(faces[f]->mShader) && !textured.Add(faces[f])) {
          CvOutOfMemory();
          break;
        }
      }
      if (CvFailed()) break;
      mesh->SetFacesMaterial(textured, material);
      if (CvFailed()) break;
      mesh->PurgeMaterials(false);
    } else {
      mesh->ProjectTextureCoordinates(&faces, material, projection, mapping, scaling, tilesH, tilesV, nullptr, first,
                                      second);
    }
  }
}

// Command kCmdBitmapClip: a part of the current texture chosen in the crop dialog,
// projected onto the selection.
void CmdBitmapClipRow(CmdCall& c) {
  if (!CvMClipboard::Get().HasMaterialTexture()) {
    CvDialog::StringBox(62133, kCvIconWarning);
    c.ending = CmdCall::kExitClose;
    return;
  }
  double first[3] = {0, 0, 0};
  double second[3] = {1, 1, 0};
  if (!CvDialog::AskBitmapClip(first, second)) {
    c.ending = CmdCall::kExitClose;
    return;
  }
  c.Modify();
  c.view->ApplyTexture(2, first, second);
}
