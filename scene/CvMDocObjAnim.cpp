// The document as the scene of its animation: top-level children by index,
// object transforms put in place without undo traces, the camera object,
// the morph targets (this build's documents hold none), the application of
// a frame and the pruning of animated objects that left the document.
#include <cstring>

#include "anim/CvMAnim.h"
#include "core/CvGlobals.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"
#include "view/CvQView.h"

int CvMDocObj::GetTopChildCount() { return mChildren.mCount; }

CvMObject* CvMDocObj::GetTopChild(int index) {
  return index >= 0 && index < mChildren.mCount ? mChildren[index] : nullptr;
}

int CvMDocObj::FindTopChild(const CvMObject* object) {
  for (int i = 0; i < mChildren.mCount; ++i) {
    if (mChildren[i] == object) return i;
  }
  return mChildren.mCount;
}

CvMObject* CvMDocObj::FirstSelectedTopObject() {
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (mChildren[i]->IsSelected()) return mChildren[i];
  }
  return nullptr;
}

void CvMDocObj::GetObjectTransform(CvMObject* object, CvMatrix* out) { object->GetTransform(*out); }

void CvMDocObj::SetObjectTransform(CvMObject* object, const CvMatrix& transform) { object->SetTransform(transform); }

int CvMDocObj::GetObjectFlags(CvMObject* object) { return object->mObjectFlags; }

CvGLWindowSurface* CvMDocObj::AcquireViewSurface(CvQView* view) {
  return sAcquireViewSurface != nullptr ? sAcquireViewSurface(view) : nullptr;
}

void CvMDocObj::ReleaseViewSurface(CvQView* view, CvGLWindowSurface* surface) {
  if (sReleaseViewSurface != nullptr) sReleaseViewSurface(view, surface);
}

CvMObject* CvMDocObj::FindCurrentObject() {
  for (int i = 1; i < mChildren.mCount; ++i) {
    if (mChildren[i]->mIsCurrent) return mChildren[i];
  }
  return nullptr;
}

void CvMDocObj::CurrentObjectFromView(CvQView* view) {
  CvMObject* camera = FindCurrentObject();
  if (camera == nullptr || view == nullptr) return;
  // The view keeps the transform's scale and replaces its placement.
  CvMatrix t;
  camera->GetTransform(t);
  view->GetCameraTransform(&t);
  camera->SetTransform(t);
}

void CvMDocObj::ViewFromCurrentObject(CvQView* view) {
  CvMObject* camera = FindCurrentObject();
  if (camera == nullptr || view == nullptr) return;
  CvMatrix t;
  camera->GetTransform(t);
  view->SetCameraFromTransform(t);
}

// The morph libraries of this build's documents hold no targets: nothing to
// list, no rate to find, and nothing a rate or a reset could reshape.
bool CvMDocObj::ListLibraryMorphs(const char* /*library*/, CvArray<CvMorphName>& /*outNames*/) { return true; }

bool CvMDocObj::FindMorphRate(const char* /*library*/, const char* /*name*/, double* /*outRate*/) { return false; }

void CvMDocObj::SetMorphRates(const char* /*library*/, int /*count*/, const char* const* /*names*/,
                              const double* /*rates*/) {}

void CvMDocObj::ResetMorphLibrary(const char* /*library*/) {}

bool CvMDocObj::HasAnimation() const {
  if (mAnim == nullptr) return false;
  for (const CvMAnimObj* object : mAnim->GetObjects()) {
    if (object->GetTracks().mCount > 0) return true;
  }
  return false;
}

void CvMDocObj::ApplyAnimFrame(int frame, CvQView* view) {
  if (mAnim == nullptr) return;
  int rows = 0;
  for (CvMAnimObj* object : mAnim->GetObjects()) rows += object->GetTracks().mCount;
  for (int row = 0; row < rows; ++row) {
    CvMAnimObj* owner = nullptr;
    CvMAnimTrack* track = nullptr;
    for (CvMAnimObj* object : mAnim->GetObjects()) {
      for (CvMAnimTrack* t : object->GetTracks()) {
        if (t->GetRowId() == row) {
          owner = object;
          track = t;
          break;
        }
      }
      if (track != nullptr) break;
    }
    if (track == nullptr) continue;
    // The row's objects become the selection the key applies to.
    SetAllObjectsSelected(false);
    for (CvMObject* object : owner->GetObjects()) {
      if (FindTopChild(object) < mChildren.mCount) object->SetSelectedFlag(true);
    }
    CvMAnimKey* key = track->NewKey();
    if (key == nullptr) break;
    track->Evaluate(frame, key);
    key->ApplyIfValid(this, view);
    delete key;
    if (gGlobals.mErrorState != 0) break;
  }
  SetAllObjectsSelected(false);
}

void CvMDocObj::PruneAnimObjects() {
  if (mAnim == nullptr) return;
  for (CvMAnimObj* object : mAnim->GetObjects()) {
    CvArray<CvMObject*>& list = object->GetObjects();
    int kept = 0;
    for (int i = 0; i < list.mCount; ++i) {
      if (FindTopChild(list[i]) < mChildren.mCount) list[kept++] = list[i];
    }
    list.mCount = kept;
  }
}
