// Drawing of a mesh through a view's renderer in the view's display mode:
// faces (flat, smooth or as tone polygons, transparent ones queued on the
// view), lines in the line-colour modes, vertices, curved lines, contour
// lines; the vertex marks in window pixels; the overlay segments; bounds and
// vertex transforms.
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
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"

// The polygon a face belongs to (3, or 4 for a quad over a hidden diagonal).
int GetFacePolygon(CvMFace* face, CvMFace** outPartner, CvMLine* outLines[5], CvMVertex* outCorners[4],
                   double (*outUV)[2], uint8_t* outCornerFlags, CvVec3* outNormals);

namespace {

constexpr double kColourScale = 0.00392156862745098;  // 1/255
constexpr double kOwnColourScale = 0.0039;

// Preference values with the defaults of a fresh profile when none is loaded.
const CvPrefs* Prefs() { return gGlobals.mPrefs; }
int ShowAttrCol() { return Prefs() != nullptr ? Prefs()->mShowAttrCol : 0; }
int ShowVert() { return Prefs() != nullptr ? Prefs()->mShowVert : 0; }
bool IsSymmPref() { return Prefs() != nullptr && Prefs()->mIsSymm != 0; }
CvPrefsColor PrefColour(CvPrefsColor CvPrefs::*field) {
  return Prefs() != nullptr ? Prefs()->*field : CvPrefsColor{0, 0, 0};
}
void SetPrefColour(CvQImp* imp, CvPrefsColor CvPrefs::*field) {
  const CvPrefsColor c = PrefColour(field);
  imp->SetColor(static_cast<float>(c.red * kColourScale), static_cast<float>(c.green * kColourScale),
                static_cast<float>(c.blue * kColourScale));
}

bool LineVisible(const CvMLine* l) { return (l->mFlags & (kCvLineHidden | kCvLineDiagonal)) == 0; }
bool FaceVisible(const CvMFace* f) { return (f->mFaceFlags & kCvFaceHidden) == 0; }
bool LinesHiddenInMode(int mode) { return mode == 3 || mode == 5; }

void ToFloats(const CvVec3& p, float out[3]) {
  out[0] = static_cast<float>(p.x);
  out[1] = static_cast<float>(p.y);
  out[2] = static_cast<float>(p.z);
}

void DrawSegment(CvQImp* imp, const CvVec3& a, const CvVec3& b) {
  float fa[3];
  float fb[3];
  ToFloats(a, fa);
  ToFloats(b, fb);
  imp->DrawLine(fa, fb);
}

// The drawn width of a line: the width byte times the frame's line-width
// scale, or 1 on an all-lines-thin view.
int DisplayWidth(const CvObjectView* view, const CvMLine* l) {
  if (view->GetAllLinesThin() != 0) return 1;
  return static_cast<int>(l->GetWidth() * gGlobals.mLineWidthScale);
}

// Set by the face pass while the renderer takes indexed vertices: the tone
// polygons then carry their corners' vertex numbers.
bool gIndexedPass = false;

// Vertex scratch numbers of the indexed protocol live in the mark word:
// -1 not yet numbered, -2 numbered per corner, >= 0 a shared number.
constexpr int64_t kUnnumbered = -1;
constexpr int64_t kPerCorner = -2;

void CornerNormal(const CvMFace* face, int i, CvMVertex* corner, const CvVec3& faceNormal, CvVec3* out) {
  switch (face->mCornerFlags[i]) {
    case kCvCornerStored:
      *out = face->mCornerNormals != nullptr ? face->mCornerNormals->mNormal[i] : faceNormal;
      return;
    case kCvCornerVertex:
      *out = corner->mNormal;
      return;
    default:
      *out = faceNormal;
      return;
  }
}

// The reused point buffer of the line strips (two points per line).
std::vector<float>& StripBuffer() {
  static std::vector<float> buffer;
  return buffer;
}

}  // namespace

void LerpPoint(const CvVec3& a, const CvVec3& b, double t, CvVec3* out) {
  out->x = b.x + t * (a.x - b.x);
  out->y = b.y + t * (a.y - b.y);
  out->z = b.z + t * (a.z - b.z);
}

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
    bool mOwn;
    int mFirst;  // kTriangles: first triangle and count
    int mCount;
    CvMShader* mMaterial;  // kMaterial: the material and the one before it
    CvMShader* mPrevious;
    CvMFace* mFace;  // kQueue
  };
  struct MaterialState {
    CvMShader* mShader;
    bool mTransparent;
    bool mTextured;
  };
  bool mValid = false;
  uint64_t mTick = 0;
  CvQImp* mImp = nullptr;
  CvMShader* mOverride = nullptr;
  int mCode = 0;
  int mTextureMode = 0;
  std::vector<Step> mSteps;
  std::vector<MaterialState> mMaterials;
  std::vector<float> mPoints;
  std::vector<float> mNormals;
};

void CvMMeshObj::DeleteDrawCache() {
  delete mDrawCache;
  mDrawCache = nullptr;
}

// Plain smooth triangles of one material gathered while DrawFaces runs, and
// given to the renderer as one array: before a material change, before any
// other drawing and at the end of the pass. While a pass is recorded the
// triangles stay in the cache's arrays and every renderer step is noted.
struct TriangleBatch {
  bool mOn = false;
  CvQImp* mImp = nullptr;
  CvMMeshDrawCache* mRecord = nullptr;
  bool mRecordBroken = false;
  size_t mStart = 0;  // floats of the recorded arrays already drawn
  std::vector<float> mOwnPoints;
  std::vector<float> mOwnNormals;

  std::vector<float>& Points() { return mRecord != nullptr ? mRecord->mPoints : mOwnPoints; }
  std::vector<float>& Normals() { return mRecord != nullptr ? mRecord->mNormals : mOwnNormals; }

  void Flush() {
    std::vector<float>& points = Points();
    if (points.size() == mStart) return;
    const int count = static_cast<int>((points.size() - mStart) / 9);
    mImp->DrawTriangles(count, points.data() + mStart, Normals().data() + mStart);
    if (mRecord != nullptr) {
      mRecord->mSteps.push_back({CvMMeshDrawCache::kTriangles, false, static_cast<int>(mStart / 9), count, nullptr,
                                 nullptr, nullptr});
      mStart = points.size();
    } else {
      points.clear();
      Normals().clear();
    }
  }
  void NoteMaterial(CvMShader* material, CvMShader* previous, bool own) {
    if (mRecord != nullptr) {
      mRecord->mSteps.push_back({CvMMeshDrawCache::kMaterial, own, 0, 0, material, previous, nullptr});
    }
  }
  void NoteQueued(CvMFace* face) {
    if (mRecord != nullptr) mRecord->mSteps.push_back({CvMMeshDrawCache::kQueue, false, 0, 0, nullptr, nullptr, face});
  }
};
TriangleBatch gBatch;

void EmitSmoothFace(CvObjectView* view, CvMFace* face, CvMShader* material, CvMShader** previous, int code,
                    const CvDrawContext& context, bool ownMaterial) {
  CvQImp* imp = view->GetRenderer();
  const bool textured = view->GetTextureMode() != 0 && material->mTexture.HasPixels() &&
                        !(material->mTexKind != 0 && code > 1) && face->mCornerUV != nullptr;
  const bool batched = gBatch.mOn && imp == gBatch.mImp && !textured && code <= 1;
  if (!batched || material != *previous) gBatch.Flush();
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
    int numbers[3] = {0, 0, 0};
    if (gIndexedPass) {
      int next = imp->NextVertexIndex();
      for (int i = 0; i < 3; ++i) {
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
    if (code == 1) CvVec3Scale(&v, -1.0, &v);
    ToFloats(v, fn[i]);
  }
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

void EmitFlatFace(CvObjectView* view, CvMFace* face, CvMShader* material, CvMShader** previous, int code, int64_t mark,
                  bool ownMaterial) {
  CvQImp* imp = view->GetRenderer();
  CvMFace* partner = nullptr;
  CvMLine* lines[5];
  CvMVertex* corners[4];
  double uv[4][2];
  const int count = GetFacePolygon(face, &partner, lines, corners, uv, nullptr, nullptr);
  face->mMark = mark;
  if (count == 4 && partner != nullptr) partner->mMark = mark;
  const bool textured = view->GetTextureMode() != 0 && material->mTexture.HasPixels();
  if (material != *previous) {
    imp->SetMaterial(material, *previous, textured, ownMaterial);
    *previous = material;
  }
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

int CountTexturedMaterials(CvMMeshObj* mesh) {
  int n = 0;
  for (CvMShader* s = mesh->mShaders->First(); s != nullptr; s = s->Next()) {
    if (gGlobals.mDrawTextureMode != 0 && s->mTexture.HasPixels()) ++n;
  }
  return n;
}

void NumberVerticesForBatch(CvMMeshObj* mesh, CvObjectView* view) {
  for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) v->mMark = kUnnumbered;
  if (CountTexturedMaterials(mesh) > 0) {
    for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) {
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
      if (f->mCornerFlags[i] != kCvCornerVertex) c[i]->mMark = kPerCorner;
    }
  }
  int vertices = 0;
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

void ClearVertexMarks(CvMMeshObj* mesh) {
  for (CvMVertex* v = mesh->mVertices->First(); v != nullptr; v = v->Next()) v->mMark = 0;
}

}  // namespace

namespace {

// The materials' states a recorded pass depends on, in list order.
void NoteMaterialStates(CvMMeshObj* mesh, CvMShader* override, std::vector<CvMMeshDrawCache::MaterialState>& out) {
  out.clear();
  for (CvMShader* shader = mesh->mShaders->First(); shader != nullptr; shader = shader->Next()) {
    const CvMShader* material = override != nullptr ? override : shader;
    out.push_back({shader, material->mOpacity < 1.0, material->mTexture.HasPixels()});
  }
}

bool MaterialStatesHold(CvMMeshObj* mesh, CvMShader* override, const std::vector<CvMMeshDrawCache::MaterialState>& states) {
  size_t i = 0;
  for (CvMShader* shader = mesh->mShaders->First(); shader != nullptr; shader = shader->Next(), ++i) {
    const CvMShader* material = override != nullptr ? override : shader;
    if (i == states.size() || states[i].mShader != shader || states[i].mTransparent != (material->mOpacity < 1.0) ||
        states[i].mTextured != material->mTexture.HasPixels()) {
      return false;
    }
  }
  return i == states.size();
}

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
        imp->SetMaterial(step.mMaterial, step.mPrevious, false, step.mOwn);
        break;
      case CvMMeshDrawCache::kTriangles:
        imp->DrawTriangles(step.mCount, cache.mPoints.data() + 9 * static_cast<size_t>(step.mFirst),
                           cache.mNormals.data() + 9 * static_cast<size_t>(step.mFirst));
        break;
      case CvMMeshDrawCache::kQueue:
        mesh->QueueTransparentFace(view, step.mFace);
        if (CvFailed()) return;
        break;
    }
  }
}

}  // namespace

void CvMMeshObj::QueueTransparentFace(CvObjectView* view, CvMFace* face) { view->QueueTransparentFace(this, face, 0, 0.0); }

void CvMMeshObj::DrawFaces(CvObjectView* view, const CvDrawContext& context, bool tonePass) {
  const int mode = view->GetDisplayMode();
  if (mode == 0) return;
  CvQImp* imp = view->GetRenderer();
  const bool symm = IsSymmPref();
  const bool smooth =
      !tonePass && (mode == 2 || mode == 3 || (mode == 6 && view->mMangaToneStyle != 5));
  imp->SetShadeModel(smooth ? 1 : 0);
  imp->SetRenderMode(0);
  view->ApplyCullMode(symm);
  int code;
  if (!tonePass) {
    code = view->IsMirrored() != symm ? 1 : 0;
  } else {
    imp->LightingOff();
    code = 10 + (symm ? 1 : 0);
  }
  const bool indexed = imp->UsesIndexedVertices();
  if (indexed) NumberVerticesForBatch(this, view);
  gIndexedPass = indexed;
  gBatch.mOn = !tonePass && smooth;
  gBatch.mImp = imp;

  NextMark();
  const int64_t mark = GetMarkCounter();
  CvMShader* override = view->OverrideMaterial();
  CvMShader* previous = nullptr;
  // The plain smooth pass is kept and replayed until the mesh changes.
  const bool keepable = gBatch.mOn && !indexed;
  if (keepable && CacheFits(mDrawCache, this, imp, view, code)) {
    ReplayPass(this, view, imp, *mDrawCache);
    gBatch.mOn = false;
    imp->EnableTexture(false);
    imp->SetCullMode(0);
    return;
  }
  if (keepable) {
    if (mDrawCache == nullptr) mDrawCache = new (std::nothrow) CvMMeshDrawCache();
    if (mDrawCache != nullptr) {
      CvMMeshDrawCache& cache = *mDrawCache;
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
      gBatch.mStart = 0;
    }
  }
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
      if (CvFailed()) break;
    }
  }
  gBatch.Flush();
  if (gBatch.mRecord != nullptr) {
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
  const int flag = (mirrored ? 1 : 0) ^ (view->IsMirrored() ? 1 : 0);
  if (mode == 2 || mode == 3 || mode == 6) {
    view->ApplyCullMode(IsSymmPref());
    if (mirrored && face->AllCornersOnCentrePlane()) return;
    EmitSmoothFace(view, face, material, previous, flag, context, override == nullptr);
    return;
  }
  const int base = (mode == 4 || mode == 5) ? 2 : 4;
  EmitFlatFace(view, face, material, previous, base + flag, mark, override == nullptr);
}

// ---------------------------------------------------------------------------
// Lines

void CvMMeshObj::DrawLinesInOwnColor(CvObjectView* view) {
  if (LinesHiddenInMode(view->GetDisplayMode()) && !view->IsSlowRedraw()) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  const bool uniformColour = view->UsesUniformLineColour();
  const uint32_t ref = view->GetUniformLineColour();
  const bool thin = view->GetAllLinesThin() != 0;
  int currentWidth = -1;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    int width = thin ? 1 : (view->UsesUniformLineWidth() ? view->GetUniformLineWidth() : l->GetWidth());
    if (!thin) width = static_cast<int>(width * gGlobals.mLineWidthScale);
    if (width == 0) continue;
    if (uniformColour) {
      imp->SetColor(static_cast<float>((ref & 0xff) * kColourScale),
                    static_cast<float>(((ref >> 8) & 0xff) * kColourScale),
                    static_cast<float>(((ref >> 16) & 0xff) * kColourScale));
    } else {
      imp->SetColor(static_cast<float>(l->mColor[0] * kOwnColourScale),
                    static_cast<float>(l->mColor[1] * kOwnColourScale),
                    static_cast<float>(l->mColor[2] * kOwnColourScale));
    }
    if (width != currentWidth) {
      imp->LineWidth(static_cast<float>(width));
      currentWidth = width;
    }
    DrawSegment(imp, l->mV0->mPos, l->mV1->mPos);
  }
  imp->LineWidth(1.0f);
}

void CvMMeshObj::DrawLinesByCategory(CvObjectView* view) {
  if (LinesHiddenInMode(view->GetDisplayMode()) && !(view->IsSlowRedraw() && view->GetBoneDisplayMode() == 0)) {
    return;
  }
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  NextMark();
  const int64_t mark = GetMarkCounter();
  const bool thin = view->GetAllLinesThin() != 0;

  // Grouped, centre-plane and sharp lines, one by one.
  int currentWidth = -1;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    if (l->mGroup != nullptr) {
      SetPrefColour(imp, &CvPrefs::mColGroup);
    } else if (l->BothEndsOnCentrePlane() || l->IsEffectivelySharp()) {
      SetPrefColour(imp, &CvPrefs::mColSharp);
    } else {
      continue;
    }
    l->mMark = mark;
    const int width = DisplayWidth(view, l);
    if (width == 0) continue;
    if (width != currentWidth) {
      imp->LineWidth(static_cast<float>(width));
      currentWidth = width;
    }
    DrawSegment(imp, l->mV0->mPos, l->mV1->mPos);
  }
  if (currentWidth != 1 && currentWidth != -1) imp->LineWidth(1.0f);

  // The ordinary lines, chained into strips of equal width.
  SetPrefColour(imp, &CvPrefs::mColPoly);
  int lineCount = 0;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) ++lineCount;
  const size_t capacity = static_cast<size_t>(2) * static_cast<size_t>(lineCount);  // points
  std::vector<float>& buffer = StripBuffer();
  if (buffer.size() < 3 * capacity) buffer.resize(3 * capacity);
  const int scale = static_cast<int>(gGlobals.mLineWidthScale);
  auto chainWidth = [&](const CvMLine* l) { return l->GetWidth() * scale; };
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (l->mMark == mark || !LineVisible(l)) continue;
    const int width = chainWidth(l);
    l->mMark = mark;
    size_t count = 0;
    auto append = [&](const CvMVertex* v) {
      CV_ASSERT(count < capacity);
      ToFloats(v->mPos, &buffer[3 * count]);
      ++count;
    };
    append(l->mV0);
    append(l->mV1);
    CvMLine* at = l;
    CvMVertex* end = l->mV1;
    for (;;) {
      CvMLine* next = nullptr;
      CvMLine* tryLine = at;
      for (int k = 0; k < 3; ++k) {
        tryLine = tryLine->NextAroundVertex(end);
        if (tryLine->mMark != mark && LineVisible(tryLine) && chainWidth(tryLine) == width) {
          next = tryLine;
          break;
        }
      }
      if (next == nullptr) break;
      next->mMark = mark;
      end = next->OtherEnd(end);
      append(end);
      at = next;
    }
    const int drawn = thin ? 1 : width;
    if (drawn == 0) continue;
    if (drawn > 1) imp->LineWidth(static_cast<float>(drawn));
    imp->DrawLineStrip(static_cast<int>(count), buffer.data());
    if (drawn > 1) imp->LineWidth(1.0f);
  }
  imp->LineWidth(1.0f);
}

void CvMMeshObj::DrawLinesBySharpness(CvObjectView* view) {
  if (LinesHiddenInMode(view->GetDisplayMode())) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  int currentWidth = -1;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    const int s = l->GetSharpness();
    const float colour[3] = {0.0f, static_cast<float>((s <= 127 ? s : 255 - s) * kColourScale),
                             static_cast<float>(s * kColourScale)};
    imp->SetColor(colour[0], colour[1], colour[2]);
    const int width = DisplayWidth(view, l);
    if (width == 0) continue;
    if (width != currentWidth) {
      imp->LineWidth(static_cast<float>(width));
      currentWidth = width;
    }
    float a[3];
    float b[3];
    ToFloats(l->mV0->mPos, a);
    ToFloats(l->mV1->mPos, b);
    imp->DrawLine(a, b);
  }
  imp->LineWidth(1.0f);
}

bool CvMMeshObj::IsInFlaggedGroup() {
  for (CvMGroupObj* g = GetParent(); g != nullptr; g = g->GetParent()) {
    if (g->GetKind() == kCvObjGroup && g->ContainsBones(true)) return true;
  }
  return false;
}

bool CvMMeshObj::ResolveTexMappingFlag() {
  bool hidden = false;
  CvMObject* o = this;
  while (o != nullptr) {
    const int mode = o->mTexMapping.mShadowMode;
    if (mode == 2 || mode == 3) {
      hidden = o->mTexMapping.mHideObject == 1;
    } else if (mode == 1) {
      hidden = false;
    }
    o = o->GetParent();
  }
  return hidden;
}

void CvMMeshObj::DrawCurvedLine(CvObjectView* view, CvMLine* line, const CvVec3& p0, const CvVec3& p1, const CvVec3& p2,
                                const CvVec3& p3) {
  CvQImp* imp = view->GetRenderer();
  if (ShowAttrCol() == 0) {
    imp->SetColor(static_cast<float>(line->mColor[0] * kOwnColourScale),
                  static_cast<float>(line->mColor[1] * kOwnColourScale),
                  static_cast<float>(line->mColor[2] * kOwnColourScale));
  } else {
    SetPrefColour(imp, &CvPrefs::mColSymm);
  }
  if (line->GetWidth() == 0) return;
  imp->LineWidth(static_cast<float>(line->GetWidth() * gGlobals.mLineWidthScale));
  CvVec3 pts[9];
  for (int i = 0; i <= 8; ++i) {
    const double w = i / 8.0;
    const double w2 = w * w;
    const double w3 = w2 * w;
    const double b0 = (1.0 - w) * (1.0 - w) * (1.0 - w) / 6.0;
    const double b1 = w3 / 2.0 - w2 + 2.0 / 3.0;
    const double b2 = -w3 / 2.0 + w2 / 2.0 + w / 2.0 + 1.0 / 6.0;
    const double b3 = w3 / 6.0;
    pts[i] = CvVec3{b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
                    b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z};
  }
  // A repeated end control point pins the curve to that end.
  if (SquaredDistance(p0, p1) < 1e-16) pts[0] = p0;
  if (SquaredDistance(p2, p3) < 1e-16) pts[8] = p2;
  for (int i = 0; i < 8; ++i) DrawSegment(imp, pts[i], pts[i + 1]);
}

void CvMMeshObj::DrawCurvedLines(CvObjectView* view) {
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  for (CvMLine* l = mLines->First(); l != nullptr && !CvFailed(); l = l->Next()) {
    CvVec3 p[4];
    if (l->GetCurvePoints(p)) DrawCurvedLine(view, l, p[0], p[1], p[2], p[3]);
  }
  imp->LineWidth(1.0f);
}

void CvDrawTriangleSlices(CvObjectView* view, const CvDrawContext& axis, double pull, const CvVec3& offset,
                          const CvVec3 triangle[3]) {
  const CvVec3& e = axis.mEye;
  const CvVec3& s = axis.mContourStart;
  CvVec3 step;
  CvVec3Sub(&axis.mContourEnd, &s, &step);
  const double spacing = CvVec3Length(&step);
  if (!(spacing > 0.0) || !std::isfinite(spacing)) return;
  CvVec3 d;
  CvVec3Scale(&step, 1.0 / spacing, &d);
  double h[3];
  for (int i = 0; i < 3; ++i) {
    CvVec3 rel;
    CvVec3Sub(&triangle[i], &s, &rel);
    h[i] = CvVec3Dot(&rel, &d);
  }
  int order[3] = {0, 1, 2};
  std::sort(order, order + 3, [&](int a, int b) { return h[a] < h[b]; });
  const int lo = order[0], mid = order[1], hi = order[2];
  const bool ortho = view->GetProjectionKind() == kCvProjOrthographic;
  CvQImp* imp = view->GetRenderer();
  auto cut = [&](int a, int b, double level, CvVec3* out) {
    const double span = h[b] - h[a];
    if (span == 0.0) return false;
    const double u = (level - h[a]) / span;
    if (u < 0.0 || u > 1.0) return false;
    LerpPoint(triangle[b], triangle[a], u, out);
    return true;
  };
  auto place = [&](CvVec3* p) {
    if (ortho) {
      CvVec3Add(p, &offset, p);
    } else {
      CvVec3 toEye;
      CvVec3Sub(&e, p, &toEye);
      CvVec3Scale(&toEye, pull, &toEye);
      CvVec3Add(p, &toEye, p);
    }
  };
  const int spans[2][3] = {{lo, mid, hi}, {mid, hi, lo}};  // from, to, the vertex of the long edge
  for (const auto& span : spans) {
    const double from = h[span[0]];
    const double to = h[span[1]];
    const long first = static_cast<long>(std::ceil(from / spacing));
    const long last = static_cast<long>(std::ceil(to / spacing)) - 1;
    for (long k = first; k <= last; ++k) {
      const double level = k * spacing;
      CvVec3 a;
      CvVec3 b;
      if (!cut(span[0], span[1], level, &a) || !cut(lo, hi, level, &b)) continue;
      place(&a);
      place(&b);
      DrawSegment(imp, a, b);
    }
  }
}

void CvMMeshObj::DrawFaceOverlay(CvObjectView* view, const CvDrawContext& context) {
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  const CvVec3 c = view->GetContourColour();
  const float colour[4] = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z), 1.0f};
  imp->SetColorV(colour);
  const CvVec3 zero{0.0, 0.0, 0.0};
  for (CvMFace* f = mFaces->First(); f != nullptr && !CvFailed(); f = f->Next()) {
    if (!FaceVisible(f)) continue;
    CvMVertex* corners[3];
    f->GetCorners(corners);
    const CvVec3 tri[3] = {corners[0]->mPos, corners[1]->mPos, corners[2]->mPos};
    CvDrawTriangleSlices(view, context, 0.0, zero, tri);
  }
}

void CvMMeshObj::DrawVertices(CvObjectView* view) {
  if (LinesHiddenInMode(view->GetDisplayMode()) || view->GetTargetMovedFlag() || IsSymmPref() || ShowVert() == 1) {
    return;
  }
  const CvPrefsColor col = PrefColour(&CvPrefs::mColVert);
  view->SetSecondaryMarkerColour(col.red * kColourScale, col.green * kColourScale, col.blue * kColourScale);
  const bool all = ShowVert() == 3;
  const bool dots = view->DrawsVertexDots();
  CvQImp* imp = view->GetRenderer();
  for (CvMVertex* v = mVertices->First(); v != nullptr && !CvFailed(); v = v->Next()) {
    if ((v->mFlags & kCvVtxHidden) || v->mLine == nullptr || v->mLine->mRefItem != nullptr) continue;
    if (!all && !v->IsWireStart()) continue;
    if (v->mPartner == nullptr && dots) {
      const float x = static_cast<float>(v->mPos.x);
      const float y = static_cast<float>(v->mPos.y);
      const float z = static_cast<float>(v->mPos.z);
      imp->SetColor(1.0f, 1.0f, 1.0f);
      imp->PointSize(3.0f);
      imp->DrawPoint(x, y, z);
      imp->SetColor(static_cast<float>(col.red * kColourScale), static_cast<float>(col.green * kColourScale),
                    static_cast<float>(col.blue * kColourScale));
      imp->PointSize(5.0f);
      imp->DrawPoint(x, y, z);
    } else {
      view->DrawSecondaryMarker(v->mPos);
    }
  }
}

void CvMMeshObj::DrawSelectionMarks(CvObjectView* view, const CvMatrix& vertexToWindow) {
  if (IsSymmPref() || ShowVert() == 1) return;
  CvQImp* imp = view->GetRenderer();
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  imp->GetViewport(left, top, width, height);
  imp->SetRenderMode(4);
  // Window pixels of the viewport: x right, y down from its top left.
  imp->MatrixMode(1);
  imp->PushMatrix();
  imp->Ortho(0.0, width, height, 0.0, -1.0, 1.0);
  imp->MatrixMode(0);
  imp->PushMatrix();
  imp->LoadIdentity();
  SetPrefColour(imp, &CvPrefs::mColVert);
  imp->LineWidth(1.0f);
  imp->PointSize(4.0f);
  const bool all = ShowVert() == 3;
  for (CvMVertex* v = mVertices->First(); v != nullptr && !CvFailed(); v = v->Next()) {
    if ((v->mFlags & kCvVtxHidden) || v->mLine == nullptr || v->mLine->mRefItem != nullptr) continue;
    if (!all && !v->IsWireStart()) continue;
    CvVec3 at;
    ProjectPoint(vertexToWindow, v->mPos, at);
    if (at.z < 0.0) continue;  // at or behind the eye: no place on the window
    const float x = static_cast<float>(at.x);
    const float y = static_cast<float>(at.y);
    if (v->mPartner != nullptr) {
      imp->DrawPoint(x, y, 0.0f);
    } else {
      const float square[15] = {x - 2, y - 2, 0, x + 2, y - 2, 0, x + 2, y + 2, 0, x - 2, y + 2, 0, x - 2, y - 2, 0};
      imp->DrawLineStrip(5, square);
    }
  }
  imp->PopMatrix();
  imp->MatrixMode(1);
  imp->PopMatrix();
  imp->MatrixMode(0);
}

void CvMMeshObj::DrawBodyPartLines(CvObjectView* view) {
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  const int bone = view->GetBoneDisplayMode();
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    const int cls =
        gCvMeshDrawHooks.mBodyLineClass != nullptr ? gCvMeshDrawHooks.mBodyLineClass(this, l, bone) : 0;
    CvPrefsColor CvPrefs::*field = nullptr;
    switch (cls) {
      case 1: field = &CvPrefs::mColSymm; break;
      case 2: field = &CvPrefs::mColBody1; break;
      case 3: field = &CvPrefs::mColBody2; break;
      case 4: field = &CvPrefs::mColBody3; break;
      case 5: field = &CvPrefs::mColSharp; break;
      default: continue;
    }
    SetPrefColour(imp, field);
    imp->LineWidth(cls == 1 ? 1.0f : 2.0f);
    DrawSegment(imp, l->mV0->mPos, l->mV1->mPos);
  }
  imp->LineWidth(1.0f);
}

// ---------------------------------------------------------------------------
// The draw entries

namespace {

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
    const int bone = view->GetBoneDisplayMode();
    if (bone >= 1 && bone <= 3) return;
    if (bone == 4 || bone == 5 || bone == 7) {
      mesh->DrawBodyPartLines(view);
      return;
    }
    if (view->IsSlowRedraw() && bone == 0) {
      mesh->DrawLinesByCategory(view);
      return;
    }
  } else {
    imp->BeginObjectDraw(view);
  }
  const bool cached = !forTarget && imp->IsObjectCached();
  auto faces = [&](bool tones) {
    if (cached) return;
    if (!forTarget) imp->SetFacePass(true);
    mesh->DrawFaces(view, context, tones);
    if (!forTarget) imp->SetFacePass(false);
  };
  const int mode = view->GetDisplayMode();
  if ((mode == 3 || mode == 6) && mesh->ResolveTexMappingFlag()) return;
  const bool surface = view->IsSurfaceShown() && mesh->IsSurfaceMode() != 0;

  if (mode == 6) {
    const int style = view->mMangaToneStyle;
    if (style > 0) {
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
  CvMObject::EmitSegments(list, matrix, view);
  if (CvFailed()) return;
  const int overlay = view->GetOverlayMode();
  if (overlay == 0 || overlay == 3) {
    EmitOutlineSegments(list, matrix, view);
  } else {
    EmitLineSegments(list, matrix, view);
  }
}

void CvMMeshObj::EmitOutlineSegments(CvArray<CvOverlaySegment>& list, const CvMatrix& matrix, CvObjectView* view) {
  CvMatrix local;
  GetTransform(local);
  CvMatrix combined;
  CvMatrixMultiply(&matrix, &local, &combined);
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
      if (f == nullptr || f->mMark == front || f->mMark == back) continue;
      CvMVertex* c[3];
      f->GetCorners(c);
      CvVec3 p[3];
      bool behind = false;
      for (int i = 0; i < 3; ++i) {
        ProjectPoint(combined, c[i]->mPos, p[i]);
        behind = behind || p[i].z < 0.0;
      }
      if (behind) {
        f->mMark = front;
        continue;
      }
      const double area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
      f->mMark = area < 0.0 ? back : front;
    }
  }
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!selectedLine(l)) continue;
    const bool noFace = l->mFaceA == nullptr && l->mFaceB == nullptr;
    const bool backFace = (l->mFaceA != nullptr && l->mFaceA->mMark == back) ||
                          (l->mFaceB != nullptr && l->mFaceB->mMark == back);
    if (!CvAppendObjectSegment(list, local, matrix, l->mV0->mPos, l->mV1->mPos, noFace || backFace ? 0 : 1)) return;
    l->mV0->mMark = back;
    l->mV1->mMark = back;
  }
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    if ((v->mFlags & kCvVtxSelected) == 0 || v->mMark == back) continue;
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
    if (list.mCount > 1000 && !l->IsEffectivelySharp() && l->mFaceA != nullptr && l->mFaceB != nullptr) {
      if (++ordinary % 13 != 0) continue;
    }
    if (!CvAppendObjectSegment(list, local, matrix, l->mV0->mPos, l->mV1->mPos, 0)) return;
  }
}

// ---------------------------------------------------------------------------
// Bounds, transforms, normals

void CvMMeshObj::ExtendBoundsByPoint(const CvVec3& p, CvBox& box) {
  if (box.mEmpty == 1) {
    box.mMin = p;
    box.mMax = p;
    box.mEmpty = 0;
    return;
  }
  box.mMin.x = std::min(box.mMin.x, p.x);
  box.mMin.y = std::min(box.mMin.y, p.y);
  box.mMin.z = std::min(box.mMin.z, p.z);
  box.mMax.x = std::max(box.mMax.x, p.x);
  box.mMax.y = std::max(box.mMax.y, p.y);
  box.mMax.z = std::max(box.mMax.z, p.z);
}

void CvMMeshObj::BoundsOfElements(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                  const CvArray<CvMVertex*>* vertices, CvBox& out) {
  out.mEmpty = 1;
  if (faces != nullptr) {
    for (int i = 0; i < faces->mCount; ++i) {
      CvMVertex* c[3];
      (*faces)[i]->GetCorners(c);
      for (CvMVertex* v : c) ExtendBoundsByPoint(v->mPos, out);
    }
  }
  if (lines != nullptr) {
    for (int i = 0; i < lines->mCount; ++i) {
      ExtendBoundsByPoint((*lines)[i]->mV0->mPos, out);
      ExtendBoundsByPoint((*lines)[i]->mV1->mPos, out);
    }
  }
  if (vertices != nullptr) {
    for (int i = 0; i < vertices->mCount; ++i) ExtendBoundsByPoint((*vertices)[i]->mPos, out);
  }
}

void CvMMeshObj::GetBoundingBox(CvBox& out) {
  if (IsBoundsDirty()) {
    CvBox box;
    box.mEmpty = 1;
    for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) ExtendBoundsByPoint(v->mPos, box);
    mLocalBox = box;
    mBoundsDirty = false;
  }
  out = mLocalBox;
}

void CvMMeshObj::TransformVertices(const CvMatrix& m) {
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    CvVec3 p;
    CvMatrixTransformPoint(&m, &v->mPos, &p);
    if (v->mFlags & kCvVtxCentre) p.x = 0.0;
    v->mPos = p;
  }
  TransformMorphBases(m);
}

void CvMMeshObj::UpdateNormals() {
  ++mGeometryTick;
  const size_t count = static_cast<size_t>(std::max(mVertices->mCount, 0));
  const int parts = CvIdleWorkerCount(count, 20000);
  std::vector<CvMVertex*> all;
  std::vector<uint8_t> left;
  if (parts > 1) {
    try {
      all.reserve(count);
      left.assign(count, 1);
    } catch (const std::bad_alloc&) {
      all.clear();
    }
  }
  if (parts <= 1 || left.size() != count) {
    // Each face's normal is worked out once, not once per corner, when its
    // first corner is met, while its lines and corners are at hand. The
    // table keeps its room from call to call: a large mesh refreshes its
    // normals at every step of a drag. (The workers below do without: a
    // pass numbering the faces first costs them more than it saves.)
    static thread_local CvMFaceNormalTable table;
    const bool ready = table.Open(static_cast<size_t>(std::max(mFaces->mCount, 0)));
    const CvMFaceNormalTable* faces = ready ? &table : nullptr;
    for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) v->UpdateNormal(faces);
    if (ready) table.Release();
    return;
  }
  // Smooth closed fans on the workers (each writes its own normal and its
  // own corner marks); the rest, with the faults they may report, here.
  CvMVertex* rest = mVertices->First();
  for (; rest != nullptr && all.size() < count; rest = rest->Next()) all.push_back(rest);
  CvForkJoin(parts, [&](int part, int n) {
    const size_t end = CvSlice(all.size(), part + 1, n);
    for (size_t i = CvSlice(all.size(), part, n); i < end; ++i) {
      left[i] = all[i]->UpdateSmoothFanNormal() ? 0 : 1;
    }
  });
  for (size_t i = 0; i < all.size(); ++i) {
    if (left[i] != 0) all[i]->UpdateNormal();
  }
  for (; rest != nullptr; rest = rest->Next()) rest->UpdateNormal();
}

void CvMMeshObj::CollectFacesFacingAway(int mode, CvArray<CvMFace*>& out, const CvVec3& direction) {
  auto add = [&](CvMFace* f) {
    if (out.Add(f)) return true;
    CvOutOfMemory();
    return false;
  };
  for (CvMFace* f = mFaces->First(); f != nullptr; f = f->Next()) {
    const CvVec3 n = f->GetNormal();
    if (CvVec3Dot(&n, &direction) <= 0.0 && !add(f)) return;
  }
  if (mode == 1) return;
  auto textured = [](const CvMFace* f) {
    return gGlobals.mDrawTextureMode != 0 && f->mShader != nullptr && f->mShader->mTexture.HasPixels();
  };
  bool anyPlain = false;
  for (CvMFace* f = mFaces->First(); f != nullptr; f = f->Next()) {
    if (textured(f)) continue;
    anyPlain = true;
    if (!add(f)) return;
  }
  if (anyPlain) return;
  // Every face is textured: take the material most of the turned faces use.
  CvMShader* most = nullptr;
  int mostCount = 0;
  for (CvMShader* s = mShaders->First(); s != nullptr; s = s->Next()) {
    int n = 0;
    for (CvMFace* f = mFaces->First(); f != nullptr; f = f->Next()) {
      const CvVec3 fn = f->GetNormal();
      if (f->mShader == s && CvVec3Dot(&fn, &direction) <= 0.0) ++n;
    }
    if (n > mostCount) {
      mostCount = n;
      most = s;
    }
  }
  if (most == nullptr) return;
  for (CvMFace* f = mFaces->First(); f != nullptr; f = f->Next()) {
    if (f->mShader == most && !add(f)) return;
  }
}
