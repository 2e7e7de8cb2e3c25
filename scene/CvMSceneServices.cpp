#include "scene/CvMSceneServices.h"

#include "core/CvGlobals.h"
#include "core/CvMElement.h"
#include "core/CvMMeshObj.h"
#include "core/CvMMetaSurf.h"
#include "core/CvMUtils.h"

int gCvCurrentLayer = 0;

// ---------------------------------------------------------------------------
// Several meshes undone together

bool CvMSceneUndo::AddMesh(CvMMeshObj* mesh) {
  if (!mMeshes.Add(mesh)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

bool CvMSceneUndo::OnlyMeshesChanged() const { return gGlobals.mUndoDepth > 1; }

void CvMSceneUndo::CommitUndoPoint(bool forceSingleStep) {
  const bool keep = !forceSingleStep && OnlyMeshesChanged();
  for (CvMMeshObj* mesh : mMeshes) {
    mesh->EndEdit(keep);
    if (gGlobals.mErrorState == kCvErrPending) return;
    mesh->DestroySurface();
  }
  for (CvMMeshObj* mesh : mMeshes) {
    mesh->SetUndoState(kCvObjClean);
    mesh->SaveTransform();
  }
}

bool CvMSceneUndo::CanUndoRedo(bool redo) {
  const bool all = OnlyMeshesChanged();
  bool any = false;
  for (CvMMeshObj* mesh : mMeshes) {
    if (!all && mesh->GetUndoState() != kCvObjContentsSaved) continue;
    any = true;
    if (!mesh->CanStep(redo ? 1 : 0)) return false;
  }
  return any;
}

void CvMSceneUndo::UndoRedo(bool redo) {
  const bool all = OnlyMeshesChanged();
  for (CvMMeshObj* mesh : mMeshes) {
    if (mesh->GetUndoState() == kCvObjContentsSaved || all) {
      mesh->ExchangeUndo(redo);
    } else if (mesh->GetUndoState() == kCvObjTransformSaved) {
      mesh->SwapUndoCopy();
    }
    if (gGlobals.mErrorState == kCvErrPending) return;
  }
}

void CvMSceneUndo::RevertToCommit() {
  for (CvMMeshObj* mesh : mMeshes) {
    if (mesh->GetUndoState() == kCvObjContentsSaved) {
      mesh->RevertEdit();
    } else if (mesh->GetUndoState() == kCvObjTransformSaved) {
      mesh->SwapUndoCopy();
      mesh->SaveTransform();
      mesh->SetUndoState(kCvObjClean);
    }
  }
  CompactElementPools();
}
