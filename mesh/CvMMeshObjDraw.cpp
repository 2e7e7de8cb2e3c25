// Drawing of a mesh through a view's renderer in the view's display mode:
// faces (flat, smooth or as tone polygons, transparent ones queued on the
// view), the draw entries and the overlay segments. Lines, vertices and
// their marks are drawn in CvMMeshObjDrawLines.cpp; bounds, transforms and
// normals are in CvMMeshObjBounds.cpp; what they share in
// mesh/CvMMeshDrawShared.h.
//
// Colours: preference colours are 0-255 integers drawn scaled by 1/255; a
// line's own RGB bytes are scaled by 0.0039, which keeps white lines a shade
// below full white (0.9945), as stored documents have always looked.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"
#include "core/CvObjectView.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMManga.h"
#include "mesh/CvMMeshDrawShared.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"

// The polygon a face belongs to (3, or 4 for a quad over a hidden diagonal).
int GetFacePolygon(CvMFace* face, CvMFace** outPartner, CvMLine* outLines[5], CvMVertex* outCorners[4],
                   double (*outUV)[2], uint8_t* outCornerFlags, CvVec3* outNormals);

using namespace cvmeshdraw;

// The weight t belongs to a, not b: t = 1 gives a and t = 0 gives b. With a.x = 10, b.x = 2 and t
// = 0.25 the result is 2 + 0.25 * 8 = 4. Each component is read before it is written, so out may
// be the same object as a or b.
void LerpPoint(const CvVec3& a, const CvVec3& b, double t, CvVec3* out) {
  out->x = b.x + t * (a.x - b.x);
  out->y = b.y + t * (a.y - b.y);
  out->z = b.z + t * (a.z - b.z);
}

// The two inputs are ignored, so null will do for them, but both outputs are written
// unconditionally and have to be valid.
void ZeroScalarAndVector(const void* /*ignored1*/, const void* /*ignored2*/, double* outScalar, CvVec3* outVector) {
  *outScalar = 0.0;
  *outVector = CvVec3{0.0, 0.0, 0.0};
}

// ---------------------------------------------------------------------------
// Faces

// The smooth face pass of a mesh as it went to the renderer: material
// changes, triangle arrays and transparent faces queued, in their order.
// The next pass of the same view setting replays it while the mesh's
// geometry count and its materials' transparency and textures are those it
// was made with; a pass with a textured or otherwise unbatched face is not
// kept.
struct CvMMeshDrawCache {
  enum Kind : uint8_t { kMaterial, kTriangles, kQueue };
  struct Step {
    Kind mKind;
    // For a kMaterial step, true when the material was the face's own shader and not the view's
    // override; replay passes it on to SetMaterial.
    bool mOwn;
    int mFirst;  // kTriangles: first triangle and count
    int mCount;
    CvMShader* mMaterial;  // kMaterial: the material and the one before it
    CvMShader* mPrevious;
    CvMFace* mFace;  // kQueue
  };
  struct MaterialState {
    // The shader as it stands in the mesh's list. The two flags below come from the material drawn
    // for it, which is the override when the view has one.
    CvMShader* mShader;
    bool mTransparent;
    bool mTextured;
  };
  // False while a pass is being recorded and set only at the end of DrawFaces, so a pass that
  // breaks off leaves nothing to replay.
  bool mValid = false;
  uint64_t mTick = 0;
  // Kept for comparison: steps recorded through one renderer are not replayed into another.
  CvQImp* mImp = nullptr;
  CvMShader* mOverride = nullptr;
  int mCode = 0;
  int mTextureMode = 0;
  // Steps hold plain pointers to materials and faces and own neither. CacheFits has to succeed
  // before any of them is followed.
  std::vector<Step> mSteps;
  std::vector<MaterialState> mMaterials;
  // Nine floats a triangle, x, y, z for each of three corners, with mNormals laid out alike. A
  // step's mFirst counts triangles, so its data begins at float 9 * mFirst.
  std::vector<float> mPoints;
  std::vector<float> mNormals;
};

// Must not run while DrawFaces is recording, since gBatch.mRecord then points into this object.
// Deleting null is harmless, and the next pass that can be kept allocates a new cache.
void CvMMeshObj::DeleteDrawCache() {
  delete mDrawCache;
  mDrawCache = nullptr;
}

// Plain smooth triangles of one material gathered while DrawFaces runs, and
// given to the renderer as one array: before a material change, before any
// other drawing and at the end of the pass. While a pass is recorded the
// triangles stay in the cache's arrays and every renderer step is noted.
struct TriangleBatch {
  // True only between the start and end of a smooth DrawFaces pass. Faces emitted at other times,
  // as through DrawMeshFace, go to the renderer one by one.
  bool mOn = false;
  CvQImp* mImp = nullptr;
  CvMMeshDrawCache* mRecord = nullptr;
  // Set when a face was drawn in a way the step list can't express; DrawFaces then leaves the
  // cache invalid.
  bool mRecordBroken = false;
  size_t mStart = 0;  // floats of the recorded arrays already drawn
  // Used when nothing is being recorded: in an indexed pass, or when the cache could not be
  // allocated. Flush empties them after each draw.
  std::vector<float> mOwnPoints;
  std::vector<float> mOwnNormals;

  std::vector<float>& Points() { return mRecord != nullptr ? mRecord->mPoints : mOwnPoints; }
  std::vector<float>& Normals() { return mRecord != nullptr ? mRecord->mNormals : mOwnNormals; }

  // Draws the triangles gathered since the last flush and does nothing when there are none, so
  // callers need not check. While recording with mStart = 18 and 45 floats stored, it draws (45 -
  // 18) / 9 = 3 triangles and notes them as starting at triangle 2.
  void Flush() {
    std::vector<float>& points = Points();
    if (points.size() == mStart) return;
    const int count = static_cast<int>((points.size() - mStart) / 9);
    mImp->DrawTriangles(count, points.data() + mStart, Normals().data() + mStart);
    if (mRecord != nullptr) {
      mRecord->mSteps.push_back({CvMMeshDrawCache::kTriangles, false, static_cast<int>(mStart / 9), count, nullptr,
                                 nullptr, nullptr});
      // Recorded floats have to stay for the replay, so only the start moves on. Without this the
      // next flush would draw the same triangles again.
      mStart = points.size();
    } else {
      points.clear();
      Normals().clear();
    }
  }
  // Called right after the renderer's SetMaterial, and after the flush of the older triangles, so
  // the step list has the same order as the calls.
  void NoteMaterial(CvMShader* material, CvMShader* previous, bool own) {
    if (mRecord != nullptr) {
      mRecord->mSteps.push_back({CvMMeshDrawCache::kMaterial, own, 0, 0, material, previous, nullptr});
    }
  }
  void NoteQueued(CvMFace* face) {
    if (mRecord != nullptr) mRecord->mSteps.push_back({CvMMeshDrawCache::kQueue, false, 0, 0, nullptr, nullptr, face});
  }
};
// One batch shared by the whole file, so two passes can't run at once. DrawFaces sets it up and
// takes it down again; EmitSmoothFace fills it.
TriangleBatch gBatch;

// Draws one smooth triangle by one of three routes. Codes above 1 build a tone polygon, codes 0
// and 1 either join gBatch or go straight to the renderer, and code 1 reverses the normals. The
// caller keeps *previous from face to face, so a material is set only when it changes.
void EmitSmoothFace(CvObjectView* view, CvMFace* face, CvMShader* material, CvMShader** previous, int code,
                    const CvDrawContext& context, bool ownMaterial) {
  CvQImp* imp = view->GetRenderer();
  // A texture needs the view's texture mode, pixels in the material and texture coordinates on the
  // face. A material with a nonzero mTexKind is also drawn untextured on tone polygons.
  const bool textured = view->GetTextureMode() != 0 && material->mTexture.HasPixels() &&
                        !(material->mTexKind != 0 && code > 1) && face->mCornerUV != nullptr;
  const bool batched = gBatch.mOn && imp == gBatch.mImp && !textured && code <= 1;
  // The waiting triangles belong to the old material and come before this face, so they must be
  // drawn before SetMaterial or any direct draw. Flushing later would give them the new material.
  if (!batched || material != *previous) gBatch.Flush();
  // The step list has no entry for a single direct draw, so a replay would lose this face.
  if (!batched) gBatch.mRecordBroken = true;
  if (material != *previous) {
    imp->SetMaterial(material, *previous, textured, ownMaterial);
    gBatch.NoteMaterial(material, *previous, ownMaterial);
    *previous = material;
  }
  float tex[3][2] = {{0, 0}, {0, 0}, {0, 0}};
  if (textured) {
    imp->EnableTexture(true);
    for (int i = 0; i < 3; ++i) {
      tex[i][0] = static_cast<float>(face->mCornerUV->mUV[i][0]);
      // EmitFlatFace adds the same 1.0 to the second coordinate; change both together or textures
      // will shift between flat and smooth display.
      tex[i][1] = static_cast<float>(face->mCornerUV->mUV[i][1] + 1.0);
    }
  }
  CvMVertex* c[3];
  face->GetCorners(c);
  const CvVec3 faceNormal = face->GetNormal();
  CvVec3 n[3];
  for (int i = 0; i < 3; ++i) CornerNormal(face, i, c[i], faceNormal, &n[i]);

  if (code > 1) {
    double points[9];
    double normals[9];
    for (int i = 0; i < 3; ++i) {
      points[3 * i] = c[i]->mPos.x;
      points[3 * i + 1] = c[i]->mPos.y;
      points[3 * i + 2] = c[i]->mPos.z;
      normals[3 * i] = n[i].x;
      normals[3 * i + 1] = n[i].y;
      normals[3 * i + 2] = n[i].z;
    }
    // Stays all zero outside an indexed pass, where DrawToneFace is given null instead.
    int numbers[3] = {0, 0, 0};
    if (gIndexedPass) {
      int next = imp->NextVertexIndex();
      for (int i = 0; i < 3; ++i) {
        // An unnumbered vertex takes the next index and keeps it in mMark, so later faces reuse
        // it. A per-corner vertex takes a fresh index at each corner and keeps its mark. With next
        // = 7 and corners marked unnumbered, per-corner and 3, the numbers are 7, 8 and 3.
        if (c[i]->mMark == kUnnumbered) {
          c[i]->mMark = next;
          numbers[i] = next++;
        } else if (c[i]->mMark == kPerCorner) {
          numbers[i] = next++;
        } else {
          numbers[i] = static_cast<int>(c[i]->mMark);
        }
      }
    } else {
      // A tone polygon seen from its back is shaded from the side it shows.
      CvVec3 toEye;
      // The sign of this dot product is the same for any point of the face's plane, so corner 0
      // will do. A negative value means the eye is behind the face, and all three corner normals
      // are turned round.
      CvVec3Sub(&context.mEye, &c[0]->mPos, &toEye);
      if (CvVec3Dot(&toEye, &faceNormal) < 0.0) {
        for (double& v : normals) v = -v;
      }
    }
    DrawToneFace(view, 3, points, normals, textured, &tex[0][0], material, gIndexedPass ? numbers : nullptr);
    return;
  }

  float p[3][3];
  float fn[3][3];
  for (int i = 0; i < 3; ++i) {
    ToFloats(c[i]->mPos, p[i]);
    CvVec3 v = n[i];
    // v is a copy, so the reversal reaches only the floats sent to the renderer.
    if (code == 1) CvVec3Scale(&v, -1.0, &v);
    ToFloats(v, fn[i]);
  }
  // Nothing is drawn yet: the nine position and nine normal floats wait for the next Flush. Both
  // arrays must grow together, because Flush takes its count and offset from the points alone.
  if (batched) {
    gBatch.Points().insert(gBatch.Points().end(), &p[0][0], &p[0][0] + 9);
    gBatch.Normals().insert(gBatch.Normals().end(), &fn[0][0], &fn[0][0] + 9);
    return;
  }
  if (textured) {
    imp->DrawTexturedTriangle(p[0], fn[0], tex[0], p[1], fn[1], tex[1], p[2], fn[2], tex[2]);
  } else {
    imp->DrawTriangle(p[0], fn[0], p[1], fn[1], p[2], fn[2]);
  }
}

// Draws a face in one colour of light, as a quad when GetFacePolygon finds a partner across a
// hidden diagonal. It bypasses gBatch and notes no steps, which is sound because DrawFaces batches
// and records only smooth passes.
void EmitFlatFace(CvObjectView* view, CvMFace* face, CvMShader* material, CvMShader** previous, int code, int64_t mark,
                  bool ownMaterial) {
  CvQImp* imp = view->GetRenderer();
  CvMFace* partner = nullptr;
  CvMLine* lines[5];
  CvMVertex* corners[4];
  double uv[4][2];
  const int count = GetFacePolygon(face, &partner, lines, corners, uv, nullptr, nullptr);
  face->mMark = mark;
  // The partner's half is covered by this quad. With the pass's mark on it, DrawFaces skips the
  // partner when its loop gets there.
  if (count == 4 && partner != nullptr) partner->mMark = mark;
  const bool textured = view->GetTextureMode() != 0 && material->mTexture.HasPixels();
  if (material != *previous) {
    imp->SetMaterial(material, *previous, textured, ownMaterial);
    *previous = material;
  }
  // One normal serves all corners, for a quad too: the partner's own normal is not asked for.
  CvVec3 normal = face->GetNormal();
  // Odd codes draw the reversed side.
  if (code % 2 != 0) CvVec3Scale(&normal, -1.0, &normal);
  float fn[3];
  ToFloats(normal, fn);
  float p[4][3];
  float t[4][2];
  for (int i = 0; i < count; ++i) {
    ToFloats(corners[i]->mPos, p[i]);
    t[i][0] = static_cast<float>(uv[i][0]);
    t[i][1] = static_cast<float>(uv[i][1] + 1.0);
  }
  if (count == 4) {
    if (textured) {
      imp->DrawTexturedQuad(p[0], fn, t[0], p[1], fn, t[1], p[2], fn, t[2], p[3], fn, t[3]);
    } else {
      imp->DrawQuad(p[0], fn, p[1], fn, p[2], fn, p[3], fn);
    }
  } else if (textured) {
    imp->DrawTexturedTriangle(p[0], fn, t[0], p[1], fn, t[1], p[2], fn, t[2]);
  } else {
    imp->DrawTriangle(p[0], fn, p[1], fn, p[2], fn);
  }
}

namespace {

// The materials that show a texture in the view's texture mode.
int CountTexturedMaterials(CvMMeshObj* mesh, const CvObjectView* view) {
  // With texture mode 0 no texture shows, so NumberVerticesForBatch need not split vertices by
  // their texture coordinates.
  if (view->GetTextureMode() == 0) return 0;
  int n = 0;
  for (CvMShader* s = mesh->mShaders->First(); s != nullptr; s = s->Next()) {
    if (s->mTexture.HasPixels()) ++n;
  }
  return n;
}

// Prepares an indexed pass. It decides which vertices can share one index and which need one per
// face corner, then gives the renderer the totals. The marks left here are what EmitSmoothFace
// reads when it numbers corners, so this has to run before the first face.
void NumberVerticesForBatch(CvMMeshObj* mesh, CvObjectView* view) {
  for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) v->mMark = kUnnumbered;
  if (CountTexturedMaterials(mesh, view) > 0) {
    for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) {
      // An index stands for one set of texture coordinates, so a vertex whose faces disagree on
      // them can't be shared.
      if (!v->HasUniformUV(false)) v->mMark = kPerCorner;
    }
  }
  int faces = 0;
  for (CvMFace* f = mesh->mFaces->First(); f != nullptr; f = f->Next()) {
    if (!FaceVisible(f)) continue;
    ++faces;
    CvMVertex* c[3];
    f->GetCorners(c);
    for (int i = 0; i < 3; ++i) {
      // A corner flagged otherwise than kCvCornerVertex makes the vertex per-corner for all its
      // faces, not just for this one.
      if (f->mCornerFlags[i] != kCvCornerVertex) c[i]->mMark = kPerCorner;
    }
  }
  int vertices = 0;
  // Shared vertices count once, per-corner ones once for each visible face corner: a per-corner
  // vertex with three visible faces adds 3. Shared vertices count even if no visible face uses
  // them, so the total can exceed the indices handed out.
  for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) {
    if (v->mMark == kUnnumbered) ++vertices;
  }
  for (CvMFace* f = mesh->mFaces->First(); f != nullptr; f = f->Next()) {
    if (!FaceVisible(f)) continue;
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) {
      if (v->mMark == kPerCorner) ++vertices;
    }
  }
  CvQImp* imp = view->GetRenderer();
  imp->BeginVertexBatch(vertices);
  imp->BeginFaceBatch(faces);
}

// Indices and sentinels must not outlive the pass, because mMark also serves other walks, such as
// the one in EmitOutlineSegments.
void ClearVertexMarks(CvMMeshObj* mesh) {
  for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) v->mMark = 0;
}

}  // namespace

namespace {

// The materials' states a recorded pass depends on, in list order.
void NoteMaterialStates(CvMMeshObj* mesh, CvMShader* override, std::vector<CvMMeshDrawCache::MaterialState>& out) {
  out.clear();
  for (CvMShader* shader = mesh->mShaders->First(); shader != nullptr; shader = shader->Next()) {
    // With an override each shader still gets its own entry, though all entries carry the
    // override's flags. That way a shader added, removed or moved in the list is noticed as well.
    const CvMShader* material = override != nullptr ? override : shader;
    out.push_back({shader, material->mOpacity < 1.0, material->mTexture.HasPixels()});
  }
}

// Walks the shader list and the recorded states in step; length, order and flags must all agree.
bool MaterialStatesHold(CvMMeshObj* mesh, CvMShader* override, const std::vector<CvMMeshDrawCache::MaterialState>& states) {
  size_t i = 0;
  for (CvMShader* shader = mesh->mShaders->First(); shader != nullptr; shader = shader->Next(), ++i) {
    const CvMShader* material = override != nullptr ? override : shader;
    // The size test comes first so that a list that has grown ends the comparison before states[i]
    // is read out of range.
    if (i == states.size() || states[i].mShader != shader || states[i].mTransparent != (material->mOpacity < 1.0) ||
        states[i].mTextured != material->mTexture.HasPixels()) {
      return false;
    }
  }
  // Catches a list that has become shorter: with three states and two shaders i ends at 2.
  return i == states.size();
}

// The cheap comparisons run first and the walk over the materials last. A change that alters the
// pass without touching any value tested here, such as hiding a face, has to raise mGeometryTick,
// or the old pass is shown again. Other material changes don't void the pass: replay calls
// SetMaterial again with the same pointers.
bool CacheFits(const CvMMeshDrawCache* cache, CvMMeshObj* mesh, CvQImp* imp, CvObjectView* view, int code) {
  return cache != nullptr && cache->mValid && cache->mTick == mesh->mGeometryTick && cache->mImp == imp &&
         cache->mCode == code && cache->mOverride == view->OverrideMaterial() &&
         cache->mTextureMode == view->GetTextureMode() && MaterialStatesHold(mesh, cache->mOverride, cache->mMaterials);
}

// The renderer steps of a kept pass, as the pass made them.
void ReplayPass(CvMMeshObj* mesh, CvObjectView* view, CvQImp* imp, const CvMMeshDrawCache& cache) {
  for (const CvMMeshDrawCache::Step& step : cache.mSteps) {
    switch (step.mKind) {
      case CvMMeshDrawCache::kMaterial:
        // The textured argument can be a constant false, as a pass with a textured face is not
        // kept.
        imp->SetMaterial(step.mMaterial, step.mPrevious, false, step.mOwn);
        break;
      case CvMMeshDrawCache::kTriangles:
        // Widened to size_t before the product, so a large triangle index can't overflow int.
        imp->DrawTriangles(step.mCount, cache.mPoints.data() + 9 * static_cast<size_t>(step.mFirst),
                           cache.mNormals.data() + 9 * static_cast<size_t>(step.mFirst));
        break;
      case CvMMeshDrawCache::kQueue:
        // The view's queue is filled anew at each draw, so transparent faces are handed over again
        // and not just remembered.
        mesh->QueueTransparentFace(view, step.mFace);
        if (CvFailed()) return;
        break;
    }
  }
}

}  // namespace

void CvMMeshObj::QueueTransparentFace(CvObjectView* view, CvMFace* face) { view->QueueTransparentFace(this, face, 0, 0.0); }

// Draws or queues the visible faces. It sets the renderer state, picks the code, then either
// replays the kept pass or walks the shaders and their faces while recording a new one. Both ways
// out have to restore the renderer and gBatch. Display mode 0 returns before anything is touched.
void CvMMeshObj::DrawFaces(CvObjectView* view, const CvDrawContext& context, bool tonePass) {
  const int mode = view->GetDisplayMode();
  if (mode == 0) return;
  CvQImp* imp = view->GetRenderer();
  const bool symm = IsSymmPref();
  // Mode 6 is smooth here unless the tone style is 5, which gives flat faces. A tone pass is not
  // smooth in this sense, though it too goes through EmitSmoothFace.
  const bool smooth =
      !tonePass && (mode == 2 || mode == 3 || (mode == 6 && view->mMangaToneStyle != 5));
  imp->SetShadeModel(smooth ? 1 : 0);
  imp->SetRenderMode(0);
  view->ApplyCullMode(symm);
  int code;
  if (!tonePass) {
    // A mirrored view and the symmetric copy each reverse the faces, so both together cancel out:
    // the code is 1 when exactly one of them holds.
    code = view->IsMirrored() != symm ? 1 : 0;
  } else {
    imp->LightingOff();
    // 10 or 11: above 1, so EmitSmoothFace takes its tone polygon route.
    code = 10 + (symm ? 1 : 0);
  }
  const bool indexed = imp->UsesIndexedVertices();
  if (indexed) NumberVerticesForBatch(this, view);
  gIndexedPass = indexed;
  gBatch.mOn = !tonePass && smooth;
  gBatch.mImp = imp;

  // A fresh mark makes the marks of earlier passes stale, so no face has to be reset first. Only
  // flat quads rely on it, to skip the partner already covered.
  NextMark();
  const int64_t mark = GetMarkCounter();
  CvMShader* override = view->OverrideMaterial();
  CvMShader* previous = nullptr;
  // The plain smooth pass is kept and replayed until the mesh changes.
  const bool keepable = gBatch.mOn && !indexed;
  if (keepable && CacheFits(mDrawCache, this, imp, view, code)) {
    ReplayPass(this, view, imp, *mDrawCache);
    // This exit undoes what was set up above. Lighting and gIndexedPass need nothing, since a pass
    // that can be kept is neither a tone pass nor indexed.
    gBatch.mOn = false;
    imp->EnableTexture(false);
    imp->SetCullMode(0);
    return;
  }
  if (keepable) {
    // If the allocation fails, mRecord stays null and the pass is drawn from the batch's own
    // arrays, just without being kept.
    if (mDrawCache == nullptr) mDrawCache = new (std::nothrow) CvMMeshDrawCache();
    if (mDrawCache != nullptr) {
      CvMMeshDrawCache& cache = *mDrawCache;
      // Cleared before anything else is overwritten, so the half-filled cache can't be taken for a
      // finished one. The key values are stored now, as the state the pass starts from.
      cache.mValid = false;
      cache.mTick = mGeometryTick;
      cache.mImp = imp;
      cache.mCode = code;
      cache.mOverride = override;
      cache.mTextureMode = view->GetTextureMode();
      cache.mSteps.clear();
      cache.mPoints.clear();
      cache.mNormals.clear();
      NoteMaterialStates(this, override, cache.mMaterials);
      gBatch.mRecord = &cache;
      gBatch.mRecordBroken = false;
      // Has to match the arrays just emptied; a leftover start would make Flush compute a wrong
      // count.
      gBatch.mStart = 0;
    }
  }
  // Walking the faces once per shader groups them by material, which keeps material changes and
  // flushes few at the cost of shaders times faces steps. With an override the grouping remains,
  // but the material stays the same and is set once.
  for (CvMShader* shader = mShaders->First(); shader != nullptr && !CvFailed();
       shader = shader->Next()) {
    CvMShader* material = override != nullptr ? override : shader;
    const bool own = material == shader;
    const bool transparent = material->mOpacity < 1.0;
    for (CvMFace* f = mFaces->First(); f != nullptr; f = f->Next()) {
      if (f->mShader != shader || !FaceVisible(f) || f->mMark == mark) continue;
      if (tonePass || smooth) {
        if (transparent) {
          QueueTransparentFace(view, f);
          gBatch.NoteQueued(f);
        } else {
          EmitSmoothFace(view, f, material, &previous, code, context, own);
        }
      } else if (transparent) {
        // Only the first half of a quad is queued. The partner is marked so that the loop does not
        // queue the other half as well.
        QueueTransparentFace(view, f);
        CvMFace* partner = nullptr;
        CvMLine* lines[5];
        CvMVertex* corners[4];
        if (GetFacePolygon(f, &partner, lines, corners, nullptr, nullptr, nullptr) == 4 && partner != nullptr) {
          partner->mMark = mark;
        }
      } else {
        EmitFlatFace(view, f, material, &previous, code, mark, own);
      }
      // Leaves the face loop; the shader loop ends by its own CvFailed test, and the cleanup below
      // still runs.
      if (CvFailed()) break;
    }
  }
  // The last material's triangles are still waiting here. They must be drawn and noted while
  // mRecord is set, or the kept pass would lack them.
  gBatch.Flush();
  if (gBatch.mRecord != nullptr) {
    // The tick is compared again in case the geometry changed while the pass ran; such a recording
    // would describe neither state.
    gBatch.mRecord->mValid = !gBatch.mRecordBroken && !CvFailed() && gBatch.mRecord->mTick == mGeometryTick;
    gBatch.mRecord = nullptr;
    gBatch.mStart = 0;
  }
  gBatch.mOn = false;
  gIndexedPass = false;
  if (indexed) ClearVertexMarks(this);
  imp->EnableTexture(false);
  if (tonePass) imp->LightingOn();
  imp->SetCullMode(0);
}

// Draws a single face outside DrawFaces, so it is neither batched nor recorded. The caller
// supplies *previous and the mark and keeps them from call to call. Mode 6 is handed to the manga
// routine unless the tone style is 1, which is drawn like the other smooth modes.
void DrawMeshFace(CvMMeshObj* mesh, CvObjectView* view, CvMFace* face, CvMShader** previous, bool mirrored, int64_t mark,
                  const CvDrawContext& context) {
  const int mode = view->GetDisplayMode();
  if (mode == 6 && view->mMangaToneStyle != 1) {
    DrawMeshFaceManga(mesh, view, face, previous, mirrored, mark, context);
    return;
  }
  CvMShader* override = view->OverrideMaterial();
  CvMShader* material = override != nullptr ? override : face->mShader;
  if (material == nullptr || !FaceVisible(face)) return;
  // The mirrored copy and a mirrored view cancel each other, as in DrawFaces.
  const int flag = (mirrored ? 1 : 0) ^ (view->IsMirrored() ? 1 : 0);
  if (mode == 2 || mode == 3 || mode == 6) {
    view->ApplyCullMode(IsSymmPref());
    // The mirror image of a face lying in the centre plane is that same face, so drawing it would
    // cover it twice.
    if (mirrored && face->AllCornersOnCentrePlane()) return;
    EmitSmoothFace(view, face, material, previous, flag, context, override == nullptr);
    return;
  }
  // Both bases are even, so adding the flag leaves its parity intact, and EmitFlatFace looks only
  // at parity: 4 + 1 = 5 draws the reversed side.
  const int base = (mode == 4 || mode == 5) ? 2 : 4;
  EmitFlatFace(view, face, material, previous, base + flag, mark, override == nullptr);
}

// ---------------------------------------------------------------------------
// The draw entries

namespace {

// Setting 0 gives the lines' own colours, 1 the categories and 2 the sharpness. A mesh in a
// flagged group draws no lines under setting 2, and other values draw none either.
void DrawLinesByMode(CvMMeshObj* mesh, CvObjectView* view, bool ownWhenTargetMoved) {
  const int attr = ShowAttrCol();
  if (attr == 0 || (ownWhenTargetMoved && view->GetTargetMovedFlag())) {
    mesh->DrawLinesInOwnColor(view);
  } else if (attr == 1) {
    mesh->DrawLinesByCategory(view);
  } else if (attr == 2 && !mesh->IsInFlaggedGroup()) {
    mesh->DrawLinesBySharpness(view);
  }
}

// The steps shared by both draw entries; `forTarget` adds the bone display
// and slow-redraw steps of the OpenGL renderer, otherwise the renderer is
// told about the object and its face pass.
void DrawMesh(CvMMeshObj* mesh, CvObjectView* view, const CvDrawContext& context, bool forTarget) {
  CvQImp* imp = view->GetRenderer();
  if (forTarget) {
    // Bone modes 1 to 3 draw nothing of the mesh; 4, 5 and 7 replace the whole drawing by the body
    // part lines.
    const int bone = view->GetBoneDisplayMode();
    if (bone >= 1 && bone <= 3) return;
    if (bone == 4 || bone == 5 || bone == 7) {
      mesh->DrawBodyPartLines(view);
      return;
    }
    // Lines stand in for the faces while redraw is slow. DrawLinesByCategory tests this same pair
    // of conditions to show lines even in modes that hide them.
    if (view->IsSlowRedraw() && bone == 0) {
      mesh->DrawLinesByCategory(view);
      return;
    }
  } else {
    imp->BeginObjectDraw(view);
  }
  // When the renderer already holds the object, only the face steps are left out; lines and
  // vertices are still drawn.
  const bool cached = !forTarget && imp->IsObjectCached();
  auto faces = [&](bool tones) {
    if (cached) return;
    // The two SetFacePass calls enclose DrawFaces with no return between them, so the renderer
    // leaves the face pass even after a failure.
    if (!forTarget) imp->SetFacePass(true);
    mesh->DrawFaces(view, context, tones);
    if (!forTarget) imp->SetFacePass(false);
  };
  const int mode = view->GetDisplayMode();
  // A mesh hidden by its mapping settings draws nothing at all in these two modes, lines and
  // vertices included.
  if ((mode == 3 || mode == 6) && mesh->ResolveTexMappingFlag()) return;
  const bool surface = view->IsSurfaceShown() && mesh->IsSurfaceMode() != 0;

  if (mode == 6) {
    const int style = view->mMangaToneStyle;
    if (style > 0) {
      // Styles 1 and 5 draw ordinary faces, the other positive ones tone polygons, whose levels
      // must be set before the faces. Style 0 or below leaves out the faces but not the outlines.
      const bool tones = !(style == 1 || style == 5);
      if (tones) mesh->SetMangaToneLevels(view);
      if (CvFailed()) return;
      if (surface) {
        if (!cached) CvMDrawSurfaceFaces(mesh, view, context, tones);
      } else {
        faces(tones);
      }
      if (CvFailed()) return;
    }
    const int outline = view->mMangaOutlineStyle;
    // Outlines need both sides to agree: a view style of 0 or a mesh setting of 6 turns them off.
    // A view style of 6 means something else, lines in their own colours.
    if (outline != 0 && mesh->GetMangaOutline() != 6) {
      if (outline == 6) {
        mesh->DrawLinesInOwnColor(view);
      } else if (surface) {
        CvMDrawSurfaceLines(mesh, view, context);
        if (!CvFailed() && view->IsContourShown()) CvMDrawSurfaceContours(mesh, view, context);
      } else {
        mesh->DrawMangaOutlines(view, context);
        if (!CvFailed() && view->IsContourShown()) mesh->DrawFaceOverlay(view, context);
      }
    }
    return;
  }

  if (surface) {
    if (!cached) CvMDrawSurfaceFaces(mesh, view, context, false);
    if (CvFailed()) return;
    DrawLinesByMode(mesh, view, false);
    if (CvFailed()) return;
    mesh->DrawVertices(view);
    if (CvFailed()) return;
    mesh->DrawCurvedLines(view);
    return;
  }
  faces(false);
  if (CvFailed()) return;
  if (view->IsContourShown()) {
    mesh->DrawFaceOverlay(view, context);
    if (CvFailed()) return;
  }
  DrawLinesByMode(mesh, view, true);
  if (CvFailed()) return;
  mesh->DrawVertices(view);
}

}  // namespace

void CvMMeshObj::DrawForTarget(CvObjectView* view, const CvDrawContext& context) { DrawMesh(this, view, context, true); }

void CvMMeshObj::Draw(CvObjectView* view, const CvDrawContext& context) { DrawMesh(this, view, context, false); }

// Renderer kind 0 takes the route with the bone and slow redraw steps; the others get
// BeginObjectDraw and the face pass notices.
void CvMMeshObj::DrawDispatch(CvObjectView* view, const CvDrawContext& context) {
  if (view->GetRenderer()->GetKind() == 0) {
    DrawForTarget(view, context);
  } else {
    Draw(view, context);
  }
}

// ---------------------------------------------------------------------------
// Overlay segments

void CvMMeshObj::EmitSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) {
  // The base class adds its segments first, and a failure there stops the mesh's own. Overlay
  // modes 0 and 3 show just the selection, other modes the visible lines.
  CvMObject::EmitSegments(list, matrix, view);
  if (CvFailed()) return;
  const int overlay = view->GetOverlayMode();
  if (overlay == 0 || overlay == 3) {
    EmitOutlineSegments(list, matrix, view);
  } else {
    EmitLineSegments(list, matrix, view);
  }
}

// Emits the selected lines and lone selected vertices. Faces beside selected lines are first
// projected and marked as front or back, then each line gets its kind from those marks, and
// vertices no emitted line touches follow as points.
void CvMMeshObj::EmitOutlineSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) {
  CvMatrix local;
  GetTransform(local);
  CvMatrix combined;
  CvMatrixMultiply(&matrix, &local, &combined);
  // combined is both an input and the output, so CvMatrixMultiply has to allow that.
  CvMatrixMultiply(&view->GetViewMatrix(), &combined, &combined);
  NextMark();
  const int64_t front = GetMarkCounter();
  NextMark();
  const int64_t back = GetMarkCounter();

  auto selectedLine = [](const CvMLine* l) {
    return (l->mFlags & kCvLineSelected) != 0 && (l->mFlags & kCvLineDiagonal) == 0;
  };
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!selectedLine(l)) continue;
    for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
      // A face between two selected lines is met twice; its mark shows it has been judged, so it
      // is projected once.
      if (f == nullptr || f->mMark == front || f->mMark == back) continue;
      CvMVertex* c[3];
      f->GetCorners(c);
      CvVec3 p[3];
      bool behind = false;
      for (int i = 0; i < 3; ++i) {
        ProjectPoint(combined, c[i]->mPos, p[i]);
        behind = behind || p[i].z < 0.0;
      }
      // With a corner behind the eye the projected area says nothing about facing, so the face
      // counts as front.
      if (behind) {
        f->mMark = front;
        continue;
      }
      // Twice the signed area of the projected triangle. Corners (0,0), (4,0), (0,3) give 4 * 3 -
      // 0 * 0 = 12, a front face; the opposite order gives -12, a back face. An edge-on face with
      // area 0 counts as front.
      const double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
      f->mMark = area < 0.0 ? back : front;
    }
  }
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!selectedLine(l)) continue;
    const bool noFace = l->mFaceA == nullptr && l->mFaceB == nullptr;
    const bool backFace = (l->mFaceA != nullptr && l->mFaceA->mMark == back) ||
                          (l->mFaceB != nullptr && l->mFaceB->mMark == back);
    // Kind 1 goes to lines whose faces are all front. A line with no face, or with at least one
    // back face, gets 0.
    if (!CvAppendObjectSegment(list, local, matrix, l->mV0->mPos, l->mV1->mPos, noFace || backFace ? 0 : 1)) return;
    // On vertices the back mark means "already covered by a line" and has nothing to do with
    // facing; the loop below skips them.
    l->mV0->mMark = back;
    l->mV1->mMark = back;
  }
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    if ((v->mFlags & kCvVtxSelected) == 0 || v->mMark == back) continue;
    // A segment from the vertex to itself, with kind 2, stands for a single point.
    if (!CvAppendObjectSegment(list, local, matrix, v->mPos, v->mPos, 2)) return;
  }
}

void CvMMeshObj::EmitLineSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* /*view*/) {
  CvMatrix local;
  GetTransform(local);
  // Past 1000 segments only every 13th ordinary line is emitted, so the
  // overlay of a dense mesh stays quick; sharp and border lines always are.
  int ordinary = 0;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    // The count covers the whole list, including what it held on entry, while the ordinary lines
    // are counted per mesh. So a mesh with 12 ordinary lines added to a list already past 1000
    // emits none of them.
    if (list.mCount > 1000 && !l->IsEffectivelySharp() && l->mFaceA != nullptr && l->mFaceB != nullptr) {
      if (++ordinary % 13 != 0) continue;
    }
    if (!CvAppendObjectSegment(list, local, matrix, l->mV0->mPos, l->mV1->mPos, 0)) return;
  }
}
