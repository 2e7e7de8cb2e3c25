// Drawing of the base object in a view: the model matrix around what each
// class draws, and the selection box with its corner and face handles.
#include "core/CvGlobals.h"
#include "core/CvMObject.h"
#include "core/CvMObjectShared.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"
#include "core/CvObjectView.h"

void CvMObject::Render(CvObjectView* view, const CvDrawContext& refs) {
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
  if (!CvFailed() && IsSelected() && !CvPrefSymmetricDisplay()) DrawBoundingBox(view);

  imp->PopMatrix();
  view->SetCartoonLightDir(worldLight);
}

void CvMObject::DrawBoundingBox(CvObjectView* view) {
  CvBox box;
  GetBoundingBox(box);
  if (CvFailed() || box.mEmpty != 0) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  if (CvFailed()) return;
  const float colour[3] = {0.9f, 0.1f, 0.1f};
  imp->SetColorV(colour);

  CvVec3 from[12];
  CvVec3 to[12];
  BoxEdges(box, from, to);
  for (int i = 0; i < 12; ++i) {
    const float a[3] = {static_cast<float>(from[i].x), static_cast<float>(from[i].y), static_cast<float>(from[i].z)};
    const float b[3] = {static_cast<float>(to[i].x), static_cast<float>(to[i].y), static_cast<float>(to[i].z)};
    imp->DrawLine(a, b);
  }

  CvVec3 corners[8];
  CvBoxCorners(&box, corners);
  for (const CvVec3& c : corners) view->DrawMarker(c, 0);

  if (CvPrefBlueHandle()) return;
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
