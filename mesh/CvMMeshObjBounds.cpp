// Bounds, vertex transforms and normals of a mesh: the bounding box of the
// mesh and of element lists, the vertices moved by a matrix, the vertex and
// face normals (in parallel parts on a large mesh) and the faces turned
// away from a direction.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvMMorph.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"
#include "core/CvObjectView.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMManga.h"
#include "mesh/CvMMeshDrawShared.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"

using namespace cvmeshdraw;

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

// The morph bases keep the note, for the slider moves that work out
// normals only around the vertices they move.
bool CvMMeshObj::NormalsWhole() const {
  const CvMMorphBase* b = mMorphBases != nullptr ? mMorphBases->First() : nullptr;
  return b != nullptr && b->mNormalsTick == mGeometryTick;
}

void CvMMeshObj::NoteNormalsWhole() {
  if (mMorphBases == nullptr) return;
  for (CvMMorphBase* b : *mMorphBases) b->mNormalsTick = mGeometryTick;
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
    NoteNormalsWhole();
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
  NoteNormalsWhole();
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
    return f->mShader != nullptr && f->mShader->mTexture.HasPixels();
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
