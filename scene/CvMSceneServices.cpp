/*
 * Installs the modelling core's callbacks once per process and supplies the functions behind them.
 * CvCoreStartup fills two hook tables. The mesh record hooks refresh vertex flags and then derive
 * symmetry, while the shadow hooks get a plain object and answer from it only if it is a scene
 * document.
 */
#include "scene/CvMSceneServices.h"

#include "anim/CvMBoneObj.h"
#include "core/CvGlobals.h"
#include "core/CvMElement.h"
#include "core/CvMObjectRec.h"
#include "core/CvMTexMapping.h"
#include "core/CvMUtils.h"
#include "mesh/CvMManga.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshObjRecord.h"
#include "mesh/CvMMetaSurf.h"
#include "scene/CvMDocObj.h"

// ---------------------------------------------------------------------------
// Start-up

namespace {

CvMDocObj* AsDocument(CvMObject* scene) {
  return scene != nullptr && scene->GetKind() == kCvObjScene ? static_cast<CvMDocObj*>(scene) : nullptr;
}

int ShadowImageState(CvMObject* scene) {
  CvMDocObj* doc = AsDocument(scene);
  // Without a scene document the state is 0.
  return doc != nullptr ? doc->mMappingViewState : 0;
}

void ShadowGridSettings(CvMObject* scene, double* outSize, int* outDivisions) {
  CvMDocObj* doc = AsDocument(scene);
  if (doc == nullptr) return;
  // Null skips the settings the hook does not ask for; without a document both outputs stay
  // untouched.
  doc->GetGridSettings(nullptr, outSize, outDivisions, nullptr, nullptr, nullptr);
}

bool ShadowRayHit(CvMObject* scene, const CvVec3& direction, const CvVec3& origin, CvVec3* outNormal,
                  CvVec3* outPoint, double distance) {
  CvMDocObj* doc = AsDocument(scene);
  // The hook takes direction first, the document origin first, so the two swap here.
  return doc != nullptr && doc->RayHitMappingSurface(origin, direction, outNormal, outPoint, distance);
}

// A ring with some members on the centre plane puts all of them there.
void RefreshVertexFlags(CvMMeshObj& mesh) {
  for (CvMVertex* v : *mesh.mVertices) v->SyncCentreFlag();
}

// Symmetric exactly when some vertex lies on the centre plane.
void UpdateSymmetryFlag(CvMMeshObj& mesh) {
  bool centre = false;
  for (CvMVertex* v : *mesh.mVertices) {
    if ((v->mFlags & kCvVtxCentre) != 0) {
      centre = true;
      break;
    }
  }
  // Relies on flags already refreshed; an empty mesh gets 0.
  mesh.SetSymmetric(centre ? 1 : 0);
}

}  // namespace

void CvCoreStartup() {
  static bool done = false;
  if (done) return;
  // Set before the installers run, so a nested call returns at once.
  done = true;
  CvInitPartFlagTable();
  CvMInstallMangaDrawing();
  CvMBoneObjInstall();
  gCvMMeshRecordHooks.mRefreshVertexFlags = RefreshVertexFlags;
  gCvMMeshRecordHooks.mUpdateSymmetryFlag = UpdateSymmetryFlag;
  gCvShadowSceneHooks.mImageState = ShadowImageState;
  gCvShadowSceneHooks.mGridSettings = ShadowGridSettings;
  gCvShadowSceneHooks.mRayHitMappingSurface = ShadowRayHit;
}
