// The scene's drawing passes and overlay segments: the children (the grid
// always, the others by layer), the mirrored half of a symmetric model, the
// shadow planes, the transparent faces the meshes queued on the view (drawn
// far to near after everything else, and the queue emptied on every frame),
// the overlay segments of the selected objects and the axis tripod. Also the
// shadow pass's questions of the scene (objects that receive shadows, the
// first surface a shadow ray meets) and the display caches.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMGridObj.h"
#include "core/CvMTexMapping.h"
#include "core/CvPrefs.h"
#include "core/CvMClipboard.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"
#include "scene/CvMDocObj.h"
#include "scene/CvMDocObjInternal.h"
#include "core/CvQImp.h"

using CvMDocMesh::AsMesh;

namespace {

// Negating the first diagonal entry maps (2, 3, 4) to (-2, 3, 4). The matrix is its own inverse,
// which DrawSortedItems relies on when it builds the mirrored inverse.
CvMatrix MirrorX() {
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.m[0] = -1.0;
  return m;
}

// `first` acts on a point, then `second`.
CvMatrix Then(const CvMatrix& first, const CvMatrix& second) {
  CvMatrix out;
  // The later transform is the left operand. Swapping the two arguments would apply `second` to
  // the point before `first`.
  CvMatrixMultiply(&second, &first, &out);
  return out;
}

// All four members are carried as points, so the translation of `m` counts. A member added to
// CvDrawContext needs its own line here, or it is lost whenever the context changes frame.
CvDrawContext TransformContext(const CvMatrix& m, const CvDrawContext& in) {
  CvDrawContext out;
  CvMatrixTransformPoint(&m, &in.mEye, &out.mEye);
  CvMatrixTransformPoint(&m, &in.mTarget, &out.mTarget);
  CvMatrixTransformPoint(&m, &in.mContourStart, &out.mContourStart);
  CvMatrixTransformPoint(&m, &in.mContourEnd, &out.mContourEnd);
  return out;
}

// The three line colours of the preferences, kept while a pass draws in
// another colour.
struct LineColours {
  CvPrefsColor mPoly, mSharp, mGroup;
  static LineColours Take(const CvPrefs& p) { return {p.mColPoly, p.mColSharp, p.mColGroup}; }
  void Put(CvPrefs& p) const {
    p.mColPoly = mPoly;
    p.mColSharp = mSharp;
    p.mColGroup = mGroup;
  }
  // Overwrites all three colours, so Take must have run before if they are to come back through
  // Put.
  static void SetAll(CvPrefs& p, const CvPrefsColor& c) { p.mColPoly = p.mColSharp = p.mColGroup = c; }
};

// One queued item with the index of its owner's world matrix.
struct SortedItem {
  // A copy of the queue's entry: the depth written into it for sorting leaves the view's queue as
  // it was.
  CvFaceQueueEntry mEntry;
  // Index into both the `world` and the `inverse` vector of DrawSortedItems, which grow in step.
  int mMatrix;
};

// Meaningful for a box that holds something; callers test for emptiness first.
CvVec3 BoxCentre(const CvBox& box) {
  return {0.5 * (box.mMin.x + box.mMax.x), 0.5 * (box.mMin.y + box.mMax.y), 0.5 * (box.mMin.z + box.mMax.z)};
}

}  // namespace

// ---------------------------------------------------------------------------
// Drawing

void CvMDocObj::DrawDispatch(CvObjectView* view, const CvDrawContext& frame) {
  CvPrefs* prefs = gGlobals.mPrefs;
  const bool manga = IsMangaMode();
  LineColours saved{};
  // Taken before SetAll overwrites the colours. In manga mode the first pass draws its lines in
  // the manga colour, and the saved set returns right after it.
  if (prefs != nullptr) saved = LineColours::Take(*prefs);
  if (manga && prefs != nullptr) LineColours::SetAll(*prefs, prefs->mColManga);

  if (prefs != nullptr) prefs->mIsSymm = 0;
  view->SetDrawsVertexDots(manga);
  // Also drops whatever a frame that returned early left in the queue, so the entries counted
  // below belong to this frame alone.
  view->ClearFaceQueue(false);
  RenderChildren(view, frame);
  // Restored before the error test, so a failed pass does not leave the manga colour in the
  // preferences.
  if (manga && prefs != nullptr) saved.Put(*prefs);
  if (CvFailed()) return;

  // Without a visible mirrored half the frame ends in this branch, which is also the one place
  // here that draws the mapping planes.
  if (!(IsSymmetric() && IsMirrorShown())) {
    DrawTexMappingPlanes(view, frame);
    if (!CvFailed()) DrawSortedItems(view, frame);
    view->ClearFaceQueue(false);
    return;
  }

  // The mirrored half: the children again through x -> -x, in the symmetric
  // colour and without vertices.
  if (prefs != nullptr) {
    // The preferences hold their ordinary colours again here, so this second Take does not pick up
    // the manga colour.
    saved = LineColours::Take(*prefs);
    LineColours::SetAll(*prefs, prefs->mColSymm);
  }
  const CvVec3 light = view->GetCartoonLightDir();
  // The children still draw in their unmirrored coordinates, so the light has to be given in
  // those: (1, 2, 3) becomes (-1, 2, 3).
  view->SetCartoonLightDir({-light.x, light.y, light.z});
  const int showVert = prefs != nullptr ? prefs->mShowVert : 0;
  if (prefs != nullptr) {
    prefs->mShowVert = 0;
    prefs->mIsSymm = 1;
  }
  const CvMatrix mirror = MirrorX();
  // The eye is mirrored for the same reason: from the children's coordinates, an eye at x = 5
  // looking at the mirrored half stands at x = -5.
  const CvDrawContext mirrored = TransformContext(mirror, frame);
  CvQImp* imp = view->GetRenderer();
  imp->MatrixMode(0);
  imp->PushMatrix();
  imp->MultMatrix(mirror.m);
  RenderChildren(view, mirrored);
  // Kept in a local so that the matrix, the light and the preferences are put back after a failure
  // too; the sorted pass alone is skipped.
  const bool failed = CvFailed();
  imp->PopMatrix();
  if (!failed) {
    // Both passes queue the same faces: the second half is the mirrored
    // pass's.
    CvArray<CvFaceQueueEntry>* queue = view->GetFaceQueue();
    if (queue != nullptr) {
      // With 6 entries, 3 to 5 get the mark. It later picks the mirrored matrix and is handed to
      // the face drawing. The split holds as long as both passes queue equally many faces, so a
      // child must not queue differently when mirrored.
      for (int i = queue->mCount / 2; i < queue->mCount; ++i) (*queue)[i].mValue = 1;
    }
  }
  // Must come before the sorted pass, which starts from the scene's own light and carries it
  // through each object's inverse, mirror included. A light still mirrored here would be flipped
  // twice.
  view->SetCartoonLightDir(light);
  if (!failed) DrawSortedItems(view, frame);
  view->ClearFaceQueue(false);
  if (prefs != nullptr) {
    saved.Put(*prefs);
    prefs->mIsSymm = 0;
    prefs->mShowVert = showVert;
  }
}

// Child 0 skips both layer tests. A later child on a shown but locked layer is still drawn, but
// with the plain line colours pushed around its Render call. The loop ends at the first child that
// leaves the error state set.
void CvMDocObj::RenderChildren(CvObjectView* view, const CvDrawContext& frame) {
  CvPrefs* prefs = gGlobals.mPrefs;
  for (int i = 0; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    const int layer = child->GetLayer();
    if (i > 0 && !IsLayerShown(layer)) continue;
    const bool frozen = i > 0 && !IsLayerEditable(layer);
    if (frozen && prefs != nullptr) prefs->PushPlainLineColors();
    child->Render(view, frame);
    // Popped before the error test so that pushes and pops stay paired when Render fails.
    if (frozen && prefs != nullptr) prefs->PopPlainLineColors();
    if (CvFailed()) return;
  }
}

// Works in display modes 3 and 6. State 2 says that the light angles of the last completed pass
// are recorded; a changed light lowers it to 1 before the children draw, and a completed pass sets
// it to 2 again.
void CvMDocObj::DrawTexMappingPlanes(CvObjectView* view, const CvDrawContext& /*frame*/) {
  const int mode = view->GetDisplayMode();
  if (mode != 3 && mode != 6) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetShadeModel(0);
  imp->SetRenderMode(0);

  CvLightSet lights;
  view->GetLights(&lights);
  const double angles[4] = {lights.mAngleA[0], lights.mAngleB[0], lights.mAngleA[1], lights.mAngleB[1]};
  if (mMappingViewState == 2) {
    // The recorded angles count as unchanged only if the lights are fixed to the grid now and were
    // so in the recorded pass. Otherwise the state drops to 1 even with equal angles.
    bool same = lights.mFixedToGrid != 0 && mMappingViewFlag != 0;
    // An angle that moved by 1e-6 counts as a change, one that moved by 1e-9 does not.
    for (int i = 0; i < 4 && same; ++i) same = std::fabs(angles[i] - mMappingViewValues[i]) <= 1e-8;
    if (!same) mMappingViewState = 1;
  }
  // Zeroed before and after the loop, so the count starts fresh for this pass and does not leak
  // out of it, even when the loop breaks off.
  gCvShadowCount = 0;
  for (int i = 0; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!IsLayerShown(child->GetLayer())) continue;
    child->DrawTexMapping(view, this);
    if (CvFailed()) break;
  }
  gCvShadowCount = 0;
  // A failed pass records nothing: the stored angles stay those of the last one that went through.
  if (CvFailed()) return;
  for (int i = 0; i < 4; ++i) mMappingViewValues[i] = angles[i];
  mMappingViewFlag = static_cast<uint8_t>(lights.mFixedToGrid != 0 ? 1 : 0);
  mMappingViewState = 2;
}

// Works in three steps: find the matrices of each run of entries with the same owner, give each
// entry a depth and sort, then draw while switching matrix, eye and light whenever the owner or
// its half changes.
void CvMDocObj::DrawSortedItems(CvObjectView* view, const CvDrawContext& frame) {
  CvArray<CvFaceQueueEntry>* queue = view->GetFaceQueue();
  const int mode = view->GetDisplayMode();
  if (mode == 0 || view->mMangaToneStyle == 0 || queue == nullptr || queue->mCount == 0) return;
  // The same condition as in DrawDispatch, so entries marked as mirrored find a mirrored matrix.
  const bool mirror = IsSymmetric() && IsMirrorShown();

  // ---- owners: one world matrix (and a mirrored one) per run of items
  std::vector<SortedItem> items;
  std::vector<CvMatrix> world;
  std::vector<CvMatrix> inverse;
  items.reserve(static_cast<size_t>(queue->mCount));
  int64_t largestMark = 0;
  void* previousOwner = nullptr;
  int owner = -1;
  for (const CvFaceQueueEntry& e : *queue) {
    // A new run starts when the owner differs from the entry before. An object met again later
    // gets a second set of matrices, which is harmless. If a single mesh fills the queue, both
    // halves form one run, which is why a run stores the plain and the mirrored matrix together.
    if (owner < 0 || e.mObject != previousOwner) {
      ++owner;
      previousOwner = e.mObject;
      CvMMeshObj* mesh = static_cast<CvMMeshObj*>(e.mObject);
      mesh->NextMark();
      // Counters of 7, 12 and 9 give 12, which each mesh receives when its drawing starts. After
      // sorting, the objects interleave, and the shared value keeps a mesh's mark the same each
      // time the order comes back to it.
      largestMark = std::max(largestMark, mesh->GetMarkCounter());
      CvMatrix w;
      CvMatrix wi;
      GetWorldTransform(mesh, &w, &wi);
      world.push_back(w);
      inverse.push_back(wi);
      if (mirror) {
        const CvMatrix mirrorX = MirrorX();
        world.push_back(Then(w, mirrorX));
        // Inverting a chain reverses its order: undo the mirror first, then the world matrix. The
        // mirror serves as its own inverse.
        inverse.push_back(Then(mirrorX, wi));
      }
    }
    // With a mirror each run owns two slots: run 2 uses 4 for the plain half and 5 for the
    // mirrored one.
    const int entry = mirror ? 2 * owner + (e.mValue != 0 ? 1 : 0) : owner;
    items.push_back({e, entry});
  }

  // ---- depths along the eye-target line, farthest first
  CvVec3 axis;
  CvVec3Sub(&frame.mTarget, &frame.mEye, &axis);
  const double axisLength2 = CvVec3Dot(&axis, &axis);
  for (SortedItem& item : items) {
    // An entry with neither kind of face is sorted by its object's origin. A surface face takes
    // precedence over a mesh face, here as in the drawing below.
    CvVec3 p{0.0, 0.0, 0.0};
    CvMFace* face = static_cast<CvMFace*>(item.mEntry.mFace);
    CvMSurfFace* surfaceFace = static_cast<CvMSurfFace*>(item.mEntry.mSurfaceFace);
    if (surfaceFace != nullptr) {
      CvMSurfItem* sc[4];
      CvMSurfEdge* se[4];
      const int k = surfaceFace->Corners(sc, se);
      for (int i = 0; i < k; ++i) {
        p.x += sc[i]->mPos.x / k;
        p.y += sc[i]->mPos.y / k;
        p.z += sc[i]->mPos.z / k;
      }
    } else if (face != nullptr) {
      CvMVertex* c[3];
      face->GetCorners(c);
      p = {(c[0]->mPos.x + c[1]->mPos.x + c[2]->mPos.x) / 3.0, (c[0]->mPos.y + c[1]->mPos.y + c[2]->mPos.y) / 3.0,
           (c[0]->mPos.z + c[1]->mPos.z + c[2]->mPos.z) / 3.0};
    }
    CvVec3 wp;
    CvMatrixTransformPoint(&world[static_cast<size_t>(item.mMatrix)], &p, &wp);
    CvVec3 rel;
    CvVec3Sub(&wp, &frame.mEye, &rel);
    // The depth is 0 at the eye and 1 at the target. With the eye at (0, 0, 10) and the target at
    // the origin, a centre at z = 5 gives 50 / 100 = 0.5 and one at z = -10 gives 2, so the latter
    // is drawn first. If eye and target coincide, all depths are 0 and the queue order stands.
    item.mEntry.mDepth = axisLength2 > 0.0 ? CvVec3Dot(&rel, &axis) / axisLength2 : 0.0;
  }
  // Equal depths keep the order they were queued in, so a frame never
  // flickers between two orders of coplanar faces.
  std::stable_sort(items.begin(), items.end(),
                   [](const SortedItem& a, const SortedItem& b) { return a.mEntry.mDepth > b.mEntry.mDepth; });

  // ---- drawing
  CvQImp* imp = view->GetRenderer();
  const bool smooth = mode == 2 || mode == 3 || (mode == 6 && view->mMangaToneStyle == 1);
  imp->SetShadeModel(smooth ? 1 : 0);
  imp->SetRenderMode(0);
  imp->MatrixMode(0);
  // This push pairs with the first pop in the loop. Each switch drops the previous object's matrix
  // and pushes a fresh copy of the view's, so object matrices do not pile up.
  imp->PushMatrix();
  const CvVec3 light = view->GetCartoonLightDir();
  CvMShader* previous = nullptr;
  CvDrawContext local = frame;
  void* drawnOwner = nullptr;
  int drawnMatrix = -1;
  int64_t mark = 0;
  for (const SortedItem& item : items) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(item.mEntry.mObject);
    // Has to run before drawnOwner is updated below. A change of half alone keeps the mesh and
    // therefore its mark.
    if (item.mEntry.mObject != drawnOwner) {
      mesh->SetMarkCounter(largestMark);
      mark = largestMark;
    }
    if (item.mEntry.mObject != drawnOwner || item.mMatrix != drawnMatrix) {
      drawnOwner = item.mEntry.mObject;
      drawnMatrix = item.mMatrix;
      imp->PopMatrix();
      imp->PushMatrix();
      const CvMatrix& w = world[static_cast<size_t>(item.mMatrix)];
      const CvMatrix& wi = inverse[static_cast<size_t>(item.mMatrix)];
      imp->MultMatrix(w.m);
      // Faces are drawn in the object's own coordinates, so the eye and the other context points
      // are brought there.
      local = TransformContext(wi, frame);
      CvVec3 ownLight;
      CvMatrixTransformVector(&wi, &light, &ownLight);
      // The inverse of a scaled object changes the vector's length: a scale of 2 halves it.
      // Normalizing keeps the shading independent of object size.
      CvVec3Normalize(&ownLight);
      view->SetCartoonLightDir(ownLight);
    }
    CvMFace* face = static_cast<CvMFace*>(item.mEntry.mFace);
    CvMSurfFace* surfaceFace = static_cast<CvMSurfFace*>(item.mEntry.mSurfaceFace);
    if (surfaceFace != nullptr) {
      DrawObjectSurface(view, surfaceFace, &previous, item.mEntry.mValue != 0, local.mEye);
    } else if (face != nullptr) {
      DrawMeshFace(mesh, view, face, &previous, item.mEntry.mValue != 0, mark, local);
    }
    // Leaves the loop rather than the method, so the light, the texture state and the matrix stack
    // are still restored below.
    if (CvFailed()) break;
  }
  view->SetCartoonLightDir(light);
  imp->EnableTexture(false);
  imp->PopMatrix();
}

// ---------------------------------------------------------------------------
// Overlay segments

void CvMDocObj::EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) {
  // The scene's own transform acts first, then the caller's matrix.
  const CvMatrix t = Then(mTransform, matrix);
  const int overlay = view->GetOverlayMode();
  const bool mirror = IsSymmetric() && overlay != 0 && overlay != 3 && view->GetAxisView() != 1;
  // The mirror acts before `t`, in the scene's own coordinates; after `t` it would reflect across
  // the wrong plane once the scene is moved or turned.
  const CvMatrix mirrored = Then(MirrorX(), t);
  EmitChildBoundsSegments(list, t, view);
  if (CvFailed()) return;
  if (mirror) {
    EmitChildBoundsSegments(list, mirrored, view);
    if (CvFailed()) return;
  }
  EmitChildSegments(list, t, view);
  if (CvFailed()) return;
  if (mirror) {
    EmitChildSegments(list, mirrored, view);
    if (CvFailed()) return;
  }
  const bool drawAxis = gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mDrawAxis != 0;
  // The preference wins over the clipboard's setting, so one tripod at most is emitted: at the
  // origin for the preference, at the selection for the clipboard.
  if (drawAxis) {
    EmitAxisSegments(list, t, view, false);
  } else if (CvMClipboard::Get().mShowAxisGizmo != 0) {
    EmitAxisSegments(list, t, view, true);
  }
}

void CvMDocObj::EmitChildBoundsSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& t, CvObjectView* view) {
  if (view->GetOverlayMode() != 2) return;
  for (CvMObject* child : mChildren) {
    if (!child->IsSelected()) continue;
    child->EmitBoundsSegments(list, t);
    if (CvFailed()) return;
  }
}

void CvMDocObj::EmitChildSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& t, CvObjectView* view) {
  const int overlay = view->GetOverlayMode();
  CV_ASSERT(overlay != 1);
  for (CvMObject* child : mChildren) {
    if (!IsLayerEditable(child->GetLayer())) continue;
    // Overlay mode 2 narrows the segments to selected children; the other modes take every child
    // on an editable layer.
    if (overlay == 2 && !child->IsSelected()) continue;
    child->EmitSegments(list, t, view);
    if (CvFailed()) return;
  }
}

void CvMDocObj::EmitAxisSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& t, CvObjectView* view,
                                 bool atSelection) {
  CvVec3 c{0.0, 0.0, 0.0};
  if (atSelection) {
    int first = 0;
    int count = 0;
    CountMeshesWithSelection(&first, &count);
    if (CvFailed() || count == 0) return;
    CvArray<CvMObject*> meshes(8);
    CollectMeshesWithSelection(0, meshes);
    if (CvFailed()) return;
    for (CvMObject* mesh : meshes) {
      // A single bone object among the meshes with a selection suppresses the tripod altogether.
      if (mesh->IsBoneObj()) return;
    }
    GetSelectedVerticesCentre(c);
    if (CvFailed()) return;
  }
  // Multiplying by the pixel size keeps the tripod at 45 pixels whatever the zoom. At 0.02 units a
  // pixel it is 0.9 long and the letters sit at 1.08; a render scale of 2 doubles both, while 0
  // means no scaling.
  double length = 45.0 * view->GetPixelSize();
  if (view->GetRenderScale() != 0) length *= view->GetRenderScale();
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  const CvVec3 axes[3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
  for (int k = 0; k < 3; ++k) {
    const CvVec3 tip{c.x + length * axes[k].x, c.y + length * axes[k].y, c.z + length * axes[k].z};
    const double s = 1.2 * length;
    const CvVec3 letter{c.x + s * axes[k].x, c.y + s * axes[k].y, c.z + s * axes[k].z};
    if (!CvAppendObjectSegment(list, identity, t, c, tip, 24 + k)) return;
    // A segment with equal ends marks just the letter's place. The last argument tells the parts
    // apart: 24 to 26 for the x, y and z axes, 27 to 29 for their letters.
    if (!CvAppendObjectSegment(list, identity, t, letter, letter, 27 + k)) return;
  }
}

// ---------------------------------------------------------------------------
// Shadows: receiving objects and the first surface a ray meets

void CvMDocObj::CollectIfLayer(int mode, CvArray<CvMObject*>& out) {
  for (CvMObject* child : mChildren) {
    // Tests for an editable layer, not merely a shown one, so objects on a locked layer are not
    // collected.
    if (!IsLayerEditable(child->GetLayer())) continue;
    child->CollectIfMappingMode(mode, out);
    if (CvFailed()) return;
  }
}

// Asks each receiving mesh for its own nearest hit and keeps the one earliest along the ray.
// Without a hit, or after a failed collection, it answers false and leaves both outputs untouched.
bool CvMDocObj::RayHitMappingSurface(const CvVec3& rayPoint, const CvVec3& rayDirection, CvVec3* outNormal,
                                     CvVec3* outPoint, double distance) {
  CvArray<CvMObject*> receivers(8);
  CollectIfLayer(3, receivers);
  if (CvFailed()) return false;
  bool found = false;
  CvVec3 bestNormal{};
  CvVec3 bestPoint{};
  for (CvMObject* object : receivers) {
    CvMMeshObj* mesh = AsMesh(object);
    if (mesh == nullptr) continue;
    CvMatrix w;
    CvMatrix wi;
    GetWorldTransform(mesh, &w, &wi);
    CvVec3 n;
    CvVec3 p;
    if (!mesh->RayHitNearestFace(w, wi, rayDirection, rayPoint, &n, &p)) continue;
    // The ray's origin adds the same amount to each product, so the products alone give the order,
    // and the direction need not have unit length. For direction (0, 0, -1), hits at z = 5 and z =
    // 2 give -5 and -2, and z = 5 wins. Ties keep the earlier mesh.
    if (!found || CvVec3Dot(&p, &rayDirection) < CvVec3Dot(&bestPoint, &rayDirection)) {
      bestNormal = n;
      bestPoint = p;
      found = true;
    }
  }
  if (!found) return false;
  CvVec3Normalize(&bestNormal);
  // Turns the normal against the ray, so a positive `distance` lifts the point off the surface
  // toward where the ray came from: a hit at z = 5 with a downward ray and distance 0.01 ends at
  // 5.01.
  if (CvVec3Dot(&bestNormal, &rayDirection) > 0.0) bestNormal = {-bestNormal.x, -bestNormal.y, -bestNormal.z};
  *outNormal = bestNormal;
  *outPoint = {bestPoint.x + distance * bestNormal.x, bestPoint.y + distance * bestNormal.y,
               bestPoint.z + distance * bestNormal.z};
  return true;
}

// ---------------------------------------------------------------------------
// Display caches

void CvMDocObj::RefreshDisplayCaches(bool plain, bool surface, bool build) {
  // A cache is refreshed when it is both asked for and not valid; if none qualifies, the meshes
  // are not even collected.
  const bool wantPlain = plain && mDisplayCacheValid[0] == 0;
  const bool wantSurface = surface && mDisplayCacheValid[1] == 0;
  const bool wantBuild = build && mDisplayCacheValid[2] == 0;
  if (!wantPlain && !wantSurface && !wantBuild) return;
  CvArray<CvMObject*> meshes(16);
  CollectMeshes(this, meshes);
  if (CvFailed()) return;
  for (CvMObject* object : meshes) {
    // The layer of the outermost ancestor decides, not that of a mesh nested in a group.
    if (!IsLayerShown(GetTopLevelObject(object)->GetLayer())) continue;
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    // Normals a slider move left whole (and nothing changed since) are
    // what a refresh would give them.
    const bool whole = mesh->NormalsWhole();
    if (mesh->IsSurfaceMode() == 0) {
      if (wantPlain && !whole) mesh->UpdateNormals();
    } else {
      if (wantSurface && !whole) mesh->UpdateNormals();
      // The surface is built after the normals, and not at all if updating them failed.
      if (!CvFailed() && wantBuild) {
        const int levels = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->mSurfDivNum : 2;
        // A drag since the last build updates only what moved; the texture
        // coordinates stay as the views' drawing last asked for them.
        if (mesh->mMetaSurf != nullptr) {
          mesh->mMetaSurf->Update(levels, HasAnimation(), mesh->mMetaSurf->Textured());
        }
        mesh->mDisplayDirty = false;
      }
    }
    if (CvFailed()) return;
  }
  // Set after the whole loop, so a failure part way leaves the caches invalid and the next call
  // starts over.
  if (wantPlain) mDisplayCacheValid[0] = 1;
  if (wantSurface) mDisplayCacheValid[1] = 1;
  if (wantBuild) mDisplayCacheValid[2] = 1;
}

// ---------------------------------------------------------------------------
// Selection centres and frame

void CvMDocObj::GetSelectedObjectsBox(CvBox& out) {
  out.mEmpty = 1;
  // Starts at 1 to leave out the grid.
  for (int i = 1; i < mChildren.mCount; ++i) {
    CvMObject* child = mChildren[i];
    if (!child->IsSelected()) continue;
    CvBox b;
    GetObjectWorldBox(child, b);
    if (CvFailed()) return;
    // Empty boxes are left out of the union; if no selected object has any extent, `out` stays
    // empty.
    if (b.mEmpty == 0) CvBoxUnion(&out, &b, &out);
  }
}

void CvMDocObj::GetSelectedObjectsCentre(CvVec3& out) {
  CvBox box;
  GetSelectedObjectsBox(box);
  if (CvFailed()) return;
  out = box.mEmpty != 0 ? CvVec3{0.0, 0.0, 0.0} : BoxCentre(box);
}

void CvMDocObj::GetObjectWorldBox(CvMObject* object, CvBox& out) {
  CvBox local;
  object->GetBoundingBox(local);
  // An empty box is reported as such without being transformed, as its corners need not hold
  // usable numbers.
  if (local.mEmpty != 0) {
    out.mEmpty = 1;
    return;
  }
  CvMatrix world;
  GetWorldTransform(object, &world, nullptr);
  CvBoxTransform(&local, &world, &out);
  out.mEmpty = 0;
}

void CvMDocObj::GetSelectedVerticesCentre(CvVec3& out) {
  // Set first, so that a failure or a selection without vertices yields the origin.
  out = {0.0, 0.0, 0.0};
  CvArray<CvMObject*> meshes(8);
  CollectMeshesWithSelection(0, meshes);
  if (CvFailed()) return;
  CvBox box;
  box.mEmpty = 1;
  int count = 0;
  CvArray<CvMVertex*> rings(64);
  for (CvMObject* object : meshes) {
    CvMMeshObj* mesh = static_cast<CvMMeshObj*>(object);
    rings.mCount = 0;
    mesh->CollectSelectedVertexRings(&rings);
    if (CvFailed()) return;
    CvMatrix world;
    GetWorldTransform(mesh, &world, nullptr);
    for (CvMVertex* v : rings) {
      CvVec3 w;
      CvMatrixTransformPoint(&world, &v->mPos, &w);
      // A box of a single point, with both corners at the vertex and not empty. The result is thus
      // the middle of the extent, not the mean: vertices at x = 0, 0, 0 and 10 give 5, not 2.5.
      CvBox one{w, w, 0};
      CvBoxUnion(&box, &one, &box);
      ++count;
    }
  }
  if (count > 0) out = BoxCentre(box);
}

void CvMDocObj::GetSelectionFrame(int& outKind, CvVec3& outDirection) {
  // These defaults stand for "no frame" and survive each early return, because the outputs are
  // written again only at the very end.
  outKind = -1;
  outDirection = {0.0, 0.0, 1.0};
  CvArray<CvMObject*> meshes(8);
  const bool whole = HasSelectedObject();
  if (whole) {
    CollectSelectedMeshes(meshes);
  } else {
    CollectMeshesWithSelection(0, meshes);
  }
  // The frame needs exactly one mesh; a selection spread over several has no single direction.
  if (CvFailed() || meshes.mCount != 1) return;
  CvMMeshObj* mesh = static_cast<CvMMeshObj*>(meshes[0]);
  CvArray<CvMFace*> faces(8);
  CvArray<CvMLine*> lines(8);
  if (whole) {
    for (CvMFace* f : *mesh->mFaces) {
      if (!faces.Add(f)) {
        CvOutOfMemory();
        return;
      }
    }
    for (CvMLine* l : *mesh->mLines) {
      if (!lines.Add(l)) {
        CvOutOfMemory();
        return;
      }
    }
  } else {
    mesh->CollectSelected(0, &faces, &lines, nullptr);
    if (CvFailed()) return;
  }
  CvVec3 direction;
  int kind;
  // Faces are tested before lines, so one selected triangle gives kind 2 even when its three lines
  // are selected too. With two faces the first one's normal is used.
  if (faces.mCount == 1 || faces.mCount == 2) {
    CV_ASSERT(faces[0] != nullptr);
    direction = faces[0]->GetNormal();
    kind = 2;
  } else if (lines.mCount == 1) {
    CV_ASSERT(lines[0] != nullptr);
    // Runs from mV0 to mV1, so the sign follows the stored order of the ends: (1, 0, 0) to (4, 0,
    // 0) gives (3, 0, 0), and (1, 0, 0) after normalizing if the object is untransformed.
    CvVec3Sub(&lines[0]->mV1->mPos, &lines[0]->mV0->mPos, &direction);
    kind = 1;
  } else {
    return;
  }
  CvMatrix world;
  GetWorldTransform(mesh, &world, nullptr);
  CvVec3 w;
  CvMatrixTransformVector(&world, &direction, &w);
  CvVec3Normalize(&w);
  outKind = kind;
  outDirection = w;
}
