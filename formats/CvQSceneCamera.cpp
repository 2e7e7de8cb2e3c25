/*
 * Turns a document into the viewpoint a renderer scene needs and protects the scene while it is
 * written out. CvQSceneCameraOf copies the active view into a plain struct, or works out a default
 * from the extent of the meshes; the light functions then need only that struct, not the document.
 * CvQSceneExportBracket does not use the camera: it commits, runs the caller's writer and reverts,
 * so changes made for the export do not stay in the scene.
 */
#include "formats/CvQSceneCamera.h"

#include <algorithm>
#include <cmath>

#include "core/CvArray.h"
#include "core/CvErrorState.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

// The default camera keeps at least the view's own default distance.
constexpr double kDefaultDistance = 7.0;

// The farthest world position of any mesh vertex from the origin.
double SceneRadius(CvMDocObj* document) {
  CvArray<CvMObject*> meshes(16);
  document->CollectMeshes(document, meshes);
  double radius = 0.0;
  for (CvMObject* object : meshes) {
    auto* mesh = static_cast<CvMMeshObj*>(object);
    if (mesh->GetVertexList() == nullptr) continue;
    CvMatrix world;
    document->GetWorldTransform(mesh, &world, nullptr);
    for (CvMVertex* v : *mesh->GetVertexList()) {
      CvVec3 p;
      CvMatrixTransformPoint(&world, &v->mPos, &p);
      const double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
      // One vertex with a NaN or infinite position would otherwise spoil the radius and with it
      // the camera distance.
      if (std::isfinite(r)) radius = std::max(radius, r);
    }
  }
  return radius;
}

}  // namespace

double CvQSceneCamera::SizeFactor() const {
  switch (mProjection) {
    case kCvProjWide:
      return 1.4;
    case kCvProjLens:
      return mLensFactor;
    default:
      return 0.6;
  }
}

CvQSceneCamera CvQSceneCameraOf(CvMDocObj* document) {
  CvQSceneCamera camera;
  CvQView* view = document != nullptr ? document->GetActiveView() : nullptr;
  if (view != nullptr) {
    camera.mFromView = true;
    camera.mProjection = view->GetProjectionKind();
    camera.mLensFactor = view->GetLensFactor();
    camera.mDistance = view->GetDistance();
    view->GetAngles(&camera.mAngles[0], &camera.mAngles[1], &camera.mAngles[2]);
    camera.mViewMatrix = view->GetViewMatrix();
    camera.mInverseViewMatrix = view->GetInverseViewMatrix();
    view->GetEyeAndTarget(&camera.mEye, &camera.mTarget);
    const CvVec3 up{0.0, 1.0, 0.0};
    CvMatrixTransformVector(&camera.mInverseViewMatrix, &up, &camera.mSky);
    view->GetLights(&camera.mLights);
    view->GetBackgroundColour(&camera.mBackground[0], &camera.mBackground[1], &camera.mBackground[2]);
    camera.mWindowWidth = view->GetViewRect().Width();
    camera.mWindowHeight = view->GetViewRect().Height();
    return camera;
  }
  // The eye on +z looking back at the origin: x and z turned half a turn
  // about y, then pushed ahead of the eye. The matrix is its own inverse.
  const double radius = document != nullptr ? SceneRadius(document) : 0.0;
  // A radius of 2 gives 6, so the distance stays 7; a radius of 5 gives 15, which leaves the
  // nearest vertex at least 10 ahead of the eye.
  camera.mDistance = std::max(kDefaultDistance, 3.0 * radius);
  CvMatrixIdentity(&camera.mViewMatrix);
  camera.mViewMatrix.m[0] = -1.0;
  camera.mViewMatrix.m[10] = -1.0;
  // Depth becomes distance - z: at distance 7 the origin lies 7 ahead and the eye, at z = 7, maps
  // to 0.
  camera.mViewMatrix.m[14] = camera.mDistance;
  camera.mInverseViewMatrix = camera.mViewMatrix;
  camera.mEye = CvVec3{0.0, 0.0, camera.mDistance};
  camera.mTarget = CvVec3{0.0, 0.0, 0.0};
  camera.mSky = CvVec3{0.0, 1.0, 0.0};
  CvQView::GetDefaultLights(&camera.mLights);
  camera.mLights.mIntensities.x = 0.0;
  camera.mLights.mIntensities.y = 0.0;
  return camera;
}

bool CvQLightIsOn(const CvQSceneCamera& camera, int index) {
  const double intensity = index == 0 ? camera.mLights.mIntensities.x : camera.mLights.mIntensities.y;
  return intensity >= 1e-8;
}

CvVec3 CvQLightDirection(const CvQSceneCamera& camera, int index) {
  // Built from the turn that acts last: each builder acts before the turns
  // already in the matrix.
  CvMatrix m;
  CvMatrixIdentity(&m);
  // These turns act after the light's own, so they are put into the matrix first. With the default
  // angles (pi, 0, 0) the turn about y is 2 pi, a full circle, and a light with zero angles still
  // shines along (0, 0, -1).
  if (camera.mLights.mFixedToGrid == 1) {
    CvMatrixRotateZ(&m, -camera.mAngles[2], &m);
    CvMatrixRotateX(&m, -camera.mAngles[1], &m);
    CvMatrixRotateY(&m, camera.mAngles[0] + kCvPi, &m);
  }
  CvMatrixRotateY(&m, -camera.mLights.mAngleA[index], &m);
  CvMatrixRotateX(&m, -camera.mLights.mAngleB[index], &m);
  const CvVec3 ahead{0.0, 0.0, -1.0};
  CvVec3 d;
  CvMatrixTransformVector(&m, &ahead, &d);
  return d;
}

void CvQSceneExportBracket(CvMDocObj* document, const std::function<void()>& write) {
  auto restore = [document] {
    // Cleared before the revert so that it starts without a pending error, and again after it so
    // that only the exception being rethrown reports the failure.
    CvClearError();
    document->RevertToCommit();
    document->SetSaveNumber(0);
    CvClearError();
  };
  document->CommitUndoPoint(false);
  try {
    if (CvPending()) CvThrowFileClassError(kCvFileClassCoreFailure);
    if (document->IsSymmetric()) {
      document->SetSymmetricMode(false);
      if (CvPending()) CvThrowFileClassError(kCvFileClassCoreFailure);
    }
    write();
  } catch (...) {
    restore();
    throw;
  }
  document->RevertToCommit();
  document->SetSaveNumber(0);
  // Checked after the revert, so an error that `write` left pending without throwing is still
  // reported, with the scene already taken back.
  if (CvPending()) CvThrowFileClassError(kCvFileClassCoreFailure);
}
