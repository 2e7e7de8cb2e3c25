// The manga pairing tool and the magic wand.
#include "tools/CvQTrackLinePair.h"

#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvKeys.h"
#include "core/CvMFace.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackGeom.h"
#include "view/CvPackedPoint.h"
#include "view/CvQView.h"

namespace {

}  // namespace

// ---------------------------------------------------------------------------
// Manga pairing

CvQTrackManga::CvQTrackManga() {
  mKeepAfterRelease = 0;
  mRedrawOnRelease = 1;
}

// The first click on a mesh vertex stores it in mPairVertex and keeps the tool alive. The next
// click gives that vertex its partner, or null when no mesh vertex was hit, and lets the release
// end the tool.
bool CvQTrackManga::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  mView = view;
  mDocObj = scene;
  int32_t q = point;
  if (CvIsKeyDown(VK_SHIFT) && mScreenPoints.mCount > 0) ConstrainToLastPoint(point, &q, nullptr);
  CvVec3 hit{0, 0, 0};
  CvMVertex* v = nullptr;
  CvMObject* object = view->PickWithFilter(scene->GetViewScene(), q, &hit, &v, nullptr, nullptr);
  if (CvPending()) return false;
  CvClearError();
  CV_ASSERT(object == nullptr || v != nullptr);
  auto* mesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  // A vertex of an object that is not a mesh counts as a miss, so a non-null v below implies a
  // valid mesh.
  if (mesh == nullptr) v = nullptr;
  // Cleared up front and set again only once a first vertex is stored, so each other way out of
  // this method lets the release end the tool.
  mKeepAfterRelease = 0;

  if (mPairVertex != nullptr) {
    scene->BeginEditRec(scene);
    if (!CvPending()) {
      if (v != nullptr) {
        mPairVertex->SetPartner(v);
        // The spread starts from the first vertex and its mesh, so the partner has to be set
        // before this call and both members may be cleared only after it.
        if (!CvPending()) scene->PropagatePairing(mPairMesh, mPairVertex);
        mPairVertex = nullptr;
        mPairMesh = nullptr;
      } else {
        mPairVertex->SetPartner(nullptr);
      }
    }
    mStartPoint = point;
    return false;
  }
  if (v == nullptr) {
    mStartPoint = point;
    return false;
  }
  mPairVertex = v;
  mPairMesh = mesh;
  mRubberEnd = CvPackedPointVec(q);
  // Screen points already present are kept and extended; only an empty list starts a new stroke.
  if (mScreenPoints.mCount == 0) {
    StartStroke(q, &mRubberEnd, tick, view, scene);
    if (CvFailed()) return false;
  } else if (!AppendScreenPoint(mRubberEnd)) {
    return false;
  }
  mKeepAfterRelease = 1;
  mStartPoint = point;
  return false;
}

bool CvQTrackManga::OnMouseMove(int32_t point, int32_t tick) {
  if (mKeepAfterRelease == 0) return false;
  int32_t q = point;
  if (CvIsKeyDown(VK_SHIFT)) ConstrainToLastPoint(point, &q, nullptr);
  if (q == mCurPoint) return false;
  MoveRubberTo(CvPackedPointVec(q));
  mCurPoint = q;
  mTick = tick;
  return false;
}

bool CvQTrackManga::OnButtonUp(int32_t /*point*/, int32_t /*tick*/) {
  // While the second click is awaited, the release must leave the overlay alone, because the
  // rubber segment is still being drawn there.
  if (mKeepAfterRelease != 0) return false;
  mView->SetOverlayModeAndClear(0);
  return true;
}

CvQTrack* CvMakeMangaTool() { return new (std::nothrow) CvQTrackManga(); }

// ---------------------------------------------------------------------------
// Magic wand

CvQTrackPickSelect::CvQTrackPickSelect() { mRedrawOnRelease = 1; }

bool CvQTrackPickSelect::OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) {
  CvQTrack::OnButtonDown(point, tick, view, scene);
  mPickedObject = nullptr;
  const bool shift = CvIsKeyDown(VK_SHIFT);
  const bool ctrl = CvIsKeyDown(VK_CONTROL);
  // Deselecting before the pick means that a plain click which hits no mesh face leaves nothing
  // selected, while with Shift it leaves the selection as it was.
  if (!shift) scene->SetAllObjectsSelected(false);
  if (CvPending()) return false;

  auto [object, hit, local, v, l, f, selected] = cvtrack::PickNearest(view, scene->GetViewScene(), point);
  if (CvPending()) return false;
  CvClearError();
  auto* mesh = object != nullptr ? dynamic_cast<CvMMeshObj*>(object) : nullptr;
  if (mesh == nullptr || f == nullptr) return false;
  mPickedObject = object;

  // Shift toggles the given faces and otherwise they replace the mesh's selection; both the Ctrl
  // path and the single-mesh path go through here, so the modifier acts alike in both.
  auto apply = [&](CvMMeshObj* m, const CvArray<CvMFace*>& faces) {
    if (shift) {
      m->ToggleSelection(&faces, nullptr, nullptr);
    } else {
      m->SelectOnly(&faces, nullptr, nullptr);
    }
  };
  if (ctrl) {
    const CvMShader* material = f->mShader;
    CvArray<CvMObject*> meshes(16);
    scene->CollectMeshes(scene, meshes);
    if (CvPending()) return false;
    for (CvMObject* o : meshes) {
      auto* m = dynamic_cast<CvMMeshObj*>(o);
      // Ctrl reaches meshes that were not clicked, so the layer of each one is checked here before
      // its selection is touched.
      if (m == nullptr || !scene->IsLayerEditable(o->GetLayer())) continue;
      CvArray<CvMFace*> faces(16);
      // Without a material on the clicked face the list stays empty, and apply then runs with no
      // faces.
      if (material != nullptr) m->CollectFacesOfEqualMaterial(material, &faces);
      if (CvPending()) return false;
      apply(m, faces);
      if (CvPending()) return false;
    }
  } else {
    CvArray<CvMFace*> faces(16);
    mesh->FacesOfSameMaterial(f, &faces);
    if (CvPending()) return false;
    apply(mesh, faces);
  }
  mStart3D = hit;
  mCur3D = hit;
  return false;
}

CvQTrack* CvMakePickSelectTool() { return new (std::nothrow) CvQTrackPickSelect(); }
