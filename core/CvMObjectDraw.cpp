// Drawing of the base object in a view: the model matrix around what each
// class draws, and the selection box with its corner and face handles.
#include "core/CvGlobals.h"
#include "core/CvMObject.h"
#include "core/CvPrefs.h"
#include "view/CvQImp.h"
#include "view/CvQView.h"

namespace {

bool SymmetricDisplayPref() { return gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mIsSymm != 0; }
bool BlueHandlePref() { return gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mBlueHandle != 0; }

}  // namespace

void CvMObject::Render(CvQView* view, const CvDrawContext& refs) {
  // The object bound to the animation camera is hidden in the view that
  // looks through it.
  if (mIsCurrent && !view->GetShowCurrentObject()) return;

  CvMatrix inv;
  GetInverseTransform(inv);
  CvDrawContext local;
  CvMatrixTransformPoint(&inv, &refs.mEye, &local.mEye);
  CvMatrixTransformPoint(&inv, &refs.mTarget, &local.mTarget);
  CvMatrixTransformPoint(&inv, &refs.mContourStart, &local.mContourStart);
  CvMatrixTransformPoint(&inv, &refs.mContourEnd, &local.mContourEnd);

  CvQImp* imp = view->GetRenderer();
  imp->MatrixMode(0);
  imp->PushMatrix();
  imp->MultMatrix(mTransform.m);

  // The cartoon light is a world direction; the tone pass reads it in the
  // object's own coordinates.
  const CvVec3 worldLight = view->GetCartoonLightDir();
  CvVec3 localLight;
  CvMatrixTransformVector(&inv, &worldLight, &localLight);
  CvVec3Normalize(&localLight);
  view->SetCartoonLightDir(localLight);

  DrawDispatch(view, local);
  if (gGlobals.mErrorState == 0 && IsSelected() && !SymmetricDisplayPref()) DrawBoundingBox(view);

  imp->PopMatrix();
  view->SetCartoonLightDir(worldLight);
}

void CvMObject::DrawBoundingBox(CvQView* view) {
  CvBox box;
  GetBoundingBox(box);
  if (gGlobals.mErrorState != 0 || box.mEmpty != 0) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  if (gGlobals.mErrorState != 0) return;
  const float colour[3] = {0.9f, 0.1f, 0.1f};
  imp->SetColorV(colour);

  const double lo[3] = {box.mMin.x, box.mMin.y, box.mMin.z};
  const double hi[3] = {box.mMax.x, box.mMax.y, box.mMax.z};
  for (int axis = 0; axis < 3; ++axis) {
    const int u = axis == 0 ? 1 : 0;
    const int v = axis == 2 ? 1 : 2;
    for (int su = 1; su >= 0; --su) {
      for (int sv = 1; sv >= 0; --sv) {
        float a[3];
        float b[3];
        a[u] = b[u] = static_cast<float>(su ? hi[u] : lo[u]);
        a[v] = b[v] = static_cast<float>(sv ? hi[v] : lo[v]);
        a[axis] = static_cast<float>(hi[axis]);
        b[axis] = static_cast<float>(lo[axis]);
        imp->DrawLine(a, b);
      }
    }
  }

  CvVec3 corners[8];
  CvBoxCorners(&box, corners);
  for (const CvVec3& c : corners) view->DrawMarker(c, 0);

  if (BlueHandlePref()) return;
  float saved[3];
  view->GetMarkerColour(&saved[0], &saved[1], &saved[2]);
  CvVec3 handles[6];
  view->SetMarkerColour(0.0f, 0.0f, 0.9f);
  CvBoxHandlePoints(&box, handles, false, false);
  for (const CvVec3& h : handles) view->DrawMarker(h, 6);
  view->SetMarkerColour(0.3f, 0.3f, 0.6f);
  CvBoxHandlePoints(&box, handles, true, false);
  for (const CvVec3& h : handles) view->DrawMarker(h, 6);
  view->SetMarkerColour(saved[0], saved[1], saved[2]);
}
