// The view tools: hand, magnifier, orbit, zoom, eyedropper and paint
// bucket.
#include "tools/CvQTrackVw.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackGeom.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

namespace {

// Turns mouse drags into view changes, and clicks into material picks and paints. The magnifier
// only draws its rectangle during the drag and zooms at the release, whereas the hand, orbit and
// zoom change the view at each move by the step since mCurPoint. Those three clear gViewNavigating
// at the release, which, as with the magnifier, also sets mSyncCameraFromView. The eyedropper and
// paint bucket work at the press; the bucket chooses the faces and hands them, mesh by mesh, to
// ApplyMaterial.
double DistMin() { return gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->GetDistMin() : 20.0; }

}  // namespace

// ---------------------------------------------------------------------------
// Magnifier and hand

bool CvQTrackMagnify::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  // Stays 1 until a move is drawn, so a release without one counts as a click.
  mFirstMove = 1;
  return false;
}

bool CvQTrackMagnify::OnMouseMove(int32_t point, int32_t tick) {
  if (point == mCurPoint) return false;
  const CvVec3 start = CvPackedPointVec(mStartPoint);
  // Drawing the old rectangle a second time in XOR mode erases it; before the first move there is
  // none to erase.
  if (mFirstMove == 0 && XorDrawing()) AddRectOverlay(start, CvPackedPointVec(mCurPoint));
  AddRectOverlay(start, CvPackedPointVec(point));
  mFirstMove = 0;
  mCurPoint = point;
  mTick = tick;
  return false;
}

bool CvQTrackMagnify::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  const bool zoomIn = !CvIsKeyDown(VK_MENU);
  const int px = CvPackedX(mStartPoint);
  const int py = CvPackedY(mStartPoint);
  const int qx = CvPackedX(mCurPoint);
  const int qy = CvPackedY(mCurPoint);
  // One short side is enough for a click: from (100,100) to (180,105) the height is 5, so no
  // corner is passed on. The end is the last move's point, not the release's.
  const bool click = mFirstMove != 0 || std::abs(qx - px) < 10 || std::abs(qy - py) < 10;
  const double corner[2] = {static_cast<double>(qx), static_cast<double>(qy)};
  mView->ZoomToRect(mDocObj->GetViewScene(), px, py, click ? nullptr : corner, zoomIn);
  mSyncCameraFromView = 1;
  return true;
}

bool CvQTrackHand::OnMouseMove(int32_t point, int32_t tick) {
  if (point == mCurPoint) return false;
  // The view is marked as modified only once the mouse has really moved.
  if (mFirstMove != 0) {
    mFirstMove = 0;
    mView->SetViewModified(true);
  }
  gViewNavigating = 1;
  mView->PanByDrag(CvPackedX(mCurPoint), CvPackedY(mCurPoint), CvPackedX(point), CvPackedY(point));
  mCurPoint = point;
  mTick = tick;
  return !CvFailed();
}

bool CvQTrackHand::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  gViewNavigating = 0;
  mSyncCameraFromView = 1;
  return true;
}

// ---------------------------------------------------------------------------
// Orbit and zoom

bool CvQTrackOrbit::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  // Has to come before the first turn, so that the history takes the view as it was.
  view->PushHistory();
  return false;
}

bool CvQTrackOrbit::OnMouseMove(int32_t point, int32_t tick) {
  if (point == mCurPoint) return false;
  // Ctrl keeps full-quality drawing while the camera turns.
  gViewNavigating = CvIsKeyDown(VK_CONTROL) ? 0 : 1;
  CvRect rect;
  mView->GetViewportRect(&rect);
  const double dx = CvPackedX(point) - CvPackedX(mCurPoint);
  const double dy = CvPackedY(point) - CvPackedY(mCurPoint);
  // The turn depends on the share of the viewport crossed: 200 pixels in a width of 799 give 200 *
  // 4 / 800 = 1. The + 1 keeps a zero width or height from dividing by zero.
  mView->RotateBy(dx * 4.0 / (rect.Width() + 1), dy * 4.0 / (rect.Height() + 1), 0.0);
  mCurPoint = point;
  mTick = tick;
  return !CvFailed();
}

bool CvQTrackOrbit::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  gViewNavigating = 0;
  mSyncCameraFromView = 1;
  return true;
}

bool CvQTrackZoom::OnMouseMove(int32_t point, int32_t tick) {
  if (point == mCurPoint) return false;
  gViewNavigating = 1;
  CvRect rect;
  mView->GetViewportRect(&rect);
  const double f = static_cast<double>(CvPackedX(point) - CvPackedX(mCurPoint)) / (rect.Width() + 1);
  double s = mView->GetScale();
  const double distMin = DistMin();
  // Up to 0.5 the scale changes by f, above it by a tenth of distMin times f, so each part of the
  // range takes half a viewport width. With distMin 20 the top is 1.5, and f = 0.1 moves 0.3 to
  // 0.4 but 1.0 to 1.2. The scale before the step picks the rate.
  if (s > 0.5) {
    s += distMin * f * 0.1;
  } else {
    s += f;
  }
  s = std::clamp(s, 0.001, 0.5 + 0.05 * distMin);
  mView->SetScale(s);
  mCurPoint = point;
  mTick = tick;
  return !CvFailed();
}

bool CvQTrackZoom::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  // The hand's release.
  gViewNavigating = 0;
  mSyncCameraFromView = 1;
  return true;
}

// ---------------------------------------------------------------------------
// Eyedropper

bool CvQTrackEyedropper::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  CvVec3 hit{0, 0, 0};
  CvMFace* face = nullptr;
  mPickedObject = view->PickWithFilter(scene->GetViewScene(), point, &hit, nullptr, nullptr, &face);
  if (CvFailed()) return false;
  // A miss sets a soft error and leaves the clipboard alone; past this point a hit must come with
  // a face.
  if (mPickedObject == nullptr) {
    CvSetSoftError(kCvErrNothingHit);
    return false;
  }
  CV_ASSERT(face != nullptr);
  CvMClipboard::Get().PickMaterialFrom(dynamic_cast<CvMMeshObj*>(mPickedObject), face->mShader);
  mStart3D = hit;
  mCur3D = hit;
  return false;
}

bool CvQTrackEyedropper::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) { return false; }

// ---------------------------------------------------------------------------
// Paint bucket

bool CvQTrackPaint::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mPickedObject = nullptr;
  const bool shift = CvIsKeyDown(VK_SHIFT);
  auto [object, hit, local, vertex, line, face, selected] = cvtrack::PickNearest(view, scene->GetViewScene(), point);
  if (CvFailed()) return true;
  CvMMeshObj* picked = dynamic_cast<CvMMeshObj*>(object);
  // The cast of a null object is null too, so a click on nothing and one on something other than a
  // mesh both clear the selection.
  if (picked == nullptr || face == nullptr) {
    scene->SetAllObjectsSelected(false);
    return true;
  }
  mPickedObject = object;
  CvMShader* current = picked->CurrentMaterial(0);
  if (current == nullptr) return true;
  // A copy of the clicked face's settings: the paint may delete the
  // clicked material itself once no face uses it.
  CvMShader templ;
  if (face->mShader != nullptr) face->mShader->CopyTo(&templ);
  if (CvFailed()) return true;

  // A mapping[0] of -1 tells ApplyMaterial to keep the texture coordinates, and id then comes from
  // the clicked face. Otherwise the dialog fills the mapping, and its environment value becomes
  // id. If the current material has no texture, all stay 0 and nothing is asked.
  int mapping[4] = {0, 0, 0, 0};
  int id = 0;
  if (current->mTexture.HasPixels()) {
    if (face->mShader != nullptr && face->mShader->mTexture.HasPixels() && CvDialog::AskTextureChange()) {
      mapping[0] = -1;
      id = face->mShader->mTexKind;
    } else {
      int environment = 0;
      if (!CvDialog::AskTextureEdit(&environment, 0, &mapping[0], &mapping[1], &mapping[2], &mapping[3])) {
        return true;  // cancelled: nothing changes
      }
      id = environment;
    }
  }

  CvArray<CvMFace*> faces(16);
  auto add = [&](CvMFace* f) {
    if (faces.Add(f)) return true;
    CvOutOfMemory();
    return false;
  };
  // Chooses the faces: with Shift the clicked polygon, on a selected element the selected faces of
  // the collected meshes, on a selected mesh all faces of the selected meshes, otherwise the
  // clicked mesh's faces of the same material.
  if (shift) {
    if (!add(face)) return true;
    if (CvMFace* partner = picked->QuadPartner(face)) {
      if (!add(partner)) return true;
    }
    picked->BackupElementsForEdit(&faces, nullptr, nullptr);
    if (!CvFailed()) ApplyMaterial(picked, faces, mapping, id, templ);
  } else if (selected != 0) {
    CvArray<CvMObject*> meshes(8);
    scene->CollectMeshesWithSelection(0, meshes);
    for (CvMObject* o : meshes) {
      if (CvFailed()) break;
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(o);
      // The backup has to precede the painting of its mesh. A failure ends the loop, and meshes
      // done before it stay painted.
      mesh->BeginEdit();
      if (CvFailed()) break;
      mesh->BackupSelectionForEdit();
      if (CvFailed()) break;
      CvArray<CvMFace*> chosen(16);
      mesh->CollectSelected(0, &chosen, nullptr, nullptr);
      if (CvFailed()) break;
      ApplyMaterial(mesh, chosen, mapping, id, templ);
    }
  } else {
    CvArray<CvMObject*> meshes(8);
    scene->CollectSelectedMeshes(meshes);
    bool inSelection = false;
    for (CvMObject* o : meshes) inSelection = inSelection || o == object;
    if (inSelection) {
      for (CvMObject* o : meshes) {
        if (CvFailed()) break;
        CvMMeshObj* mesh = static_cast<CvMMeshObj*>(o);
        CvArray<CvMFace*> all(64);
        mesh->CollectAllElements(&all, nullptr, nullptr);
        if (CvFailed()) break;
        mesh->BackupElementsForEdit(&all, nullptr, nullptr);
        if (CvFailed()) break;
        ApplyMaterial(mesh, all, mapping, id, templ);
      }
    } else {
      picked->BeginEdit();
      if (!CvFailed()) picked->FacesOfSameMaterial(face, &faces);
      if (!CvFailed()) picked->BackupElementsForEdit(&faces, nullptr, nullptr);
      if (!CvFailed()) ApplyMaterial(picked, faces, mapping, id, templ);
    }
  }
  if (!CvFailed()) {
    mStart3D = hit;
    mCur3D = hit;
  }
  return true;
}

bool CvQTrackPaint::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) { return mRedrawOnRelease != 0; }

// Fetches the mesh's own material for id, brings it in line with templ when id is not 0, then
// assigns it by one of three routes: kept mapping, projected mapping or no texture. Without a
// material nothing is painted.
void CvQTrackPaint::ApplyMaterial(CvMMeshObj* mesh, const CvArray<CvMFace*>& faces, const int mapping[4], int id,
                                  const CvMShader& templ) {
  CvMShader* q = mesh->CurrentMaterial(id);
  if (q == nullptr) return;
  if (id != 0) {
    // The template's settings, keeping the material's own opacity, texture
    // and place in the mesh's undo bookkeeping.
    q->SaveState();
    if (CvFailed()) return;
    const double opacity = q->mOpacity;
    CvImage texture = std::move(q->mTexture);
    // Read after SaveState, so that whatever it writes to these fields survives the copy from
    // templ.
    const int64_t mark = q->mMark;
    const int32_t state = q->mUndoState;
    CvMElement* copy = q->mCopy;
    templ.CopyToKeepOwner(q);
    q->mMark = mark;
    q->mUndoState = state;
    q->mCopy = copy;
    q->mOpacity = opacity;
    q->mTexture = std::move(texture);
  }
  q->mTexKind = id;
  if (CvFailed()) return;
  if (q->mTexture.HasPixels() && mapping[0] == -1) {
    // Keep the mapping: only faces that already show a texture take it.
    CvArray<CvMFace*> textured(16);
    for (CvMFace* f : faces) {
      if (f->mShader != nullptr && f->mShader->mTexture.HasPixels() && !textured.Add(f)) {
        CvOutOfMemory();
        return;
      }
    }
    mesh->SetFacesMaterial(textured, q);
  } else if (q->mTexture.HasPixels()) {
    // Texture coordinates projected from the view: the mesh's world
    // transform, then the view's.
    CvMatrix world;
    mDocObj->GetWorldTransform(mesh, &world, nullptr);
    CvMatrix projection;
    CvMatrixMultiply(&mView->GetViewMatrix(), &world, &projection);
    mesh->ProjectTextureCoordinatesDefault(&faces, q, projection, mapping[0], mapping[1], mapping[2], mapping[3]);
  } else {
    mesh->SetFacesMaterial(faces, q);
  }
  // Has to follow the assignment, since until then the faces still use their old materials.
  if (!CvFailed()) mesh->PurgeMaterials(false);
}
