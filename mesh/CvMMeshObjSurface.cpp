// Sharpness rates, the centre plane and the subdivision-surface cache of the
// mesh: building, freeing, the conversion into polygons and the bracket the
// exporters put around writing a mesh in surface mode; small material
// queries.
#include <algorithm>
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMWalk.h"
#include "core/CvQFile.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"

namespace {

// Scales a rate of 0 to 1 into a whole number from 0 to 255, rounding down: 0.5 gives 127.5 and so
// 127. Both bounds are tested before the cast, because converting an out-of-range double to int is
// undefined.
int RateByte(double rate) {
  const double scaled = rate * 255.0;
  if (!(scaled > 0.0)) return 0;  // negative or not a number
  if (scaled >= 255.0) return 255;
  return static_cast<int>(scaled);
}

// The undo copy comes before the first write so that it holds the old flag and rate; if taking it
// fails, the element stays as it was. The sharp bit follows the rate: set at exactly 255, cleared
// at anything lower, 254 included.
template <typename T>
void ApplyRate(T* element, int rate, uint32_t sharpBit) {
  element->SaveUndoCopy();
  if (CvPending()) return;
  if (rate == 255) {
    element->mFlags |= sharpBit;
  } else {
    element->mFlags &= ~sharpBit;
  }
  element->SetSharpness(rate);
}

}  // namespace

void CvMMeshObj::SetAllLinesSharpness(double rate) {
  const int r = RateByte(rate);
  for (CvMLine* l : *mLines) {
    // Quad diagonals keep their rate, since they only split a quad into triangles.
    if (l->mFlags & kCvLineDiagonal) continue;
    ApplyRate(l, r, kCvLineSharp);
    if (CvPending()) return;
  }
}

void CvMMeshObj::SetSelectedLinesSharpness(double rate) {
  const int r = RateByte(rate);
  CvArray<CvMLine*> lines(16);
  CollectSelected(0, nullptr, &lines, nullptr);
  if (CvPending()) return;
  for (CvMLine* l : lines) {
    if (l->mFlags & kCvLineDiagonal) continue;
    ApplyRate(l, r, kCvLineSharp);
    if (CvPending()) return;
  }
}

void CvMMeshObj::SetAllVerticesSharpness(double rate) {
  const int r = RateByte(rate);
  for (CvMVertex* v : *mVertices) {
    ApplyRate(v, r, kCvVtxCorner);
    if (CvPending()) return;
  }
}

void CvMMeshObj::SetSelectedVerticesSharpness(double rate) {
  const int r = RateByte(rate);
  CvArray<CvMVertex*> vertices(16);
  CollectSelected(0, nullptr, nullptr, &vertices);
  if (CvPending()) return;
  for (CvMVertex* v : vertices) {
    ApplyRate(v, r, kCvVtxCorner);
    if (CvPending()) return;
  }
}

namespace {
// The centre plane is x = 0. Switching a vertex on also snaps it there; switching it off clears
// the flag alone and leaves x at its present value.
void SetCentre(CvMVertex* v, bool on) {
  v->SaveUndoCopy();
  if (CvPending()) return;
  if (on) {
    v->mFlags |= kCvVtxCentre;
    v->mPos.x = 0.0;
  } else {
    v->mFlags &= ~static_cast<uint32_t>(kCvVtxCentre);
  }
}
}  // namespace

void CvMMeshObj::SetCentrePlaneAll(bool on) {
  for (CvMVertex* v : *mVertices) {
    SetCentre(v, on);
    if (CvPending()) return;
  }
}

void CvMMeshObj::SetCentrePlaneSelected(bool on) {
  CvArray<CvMVertex*> vertices(16);
  CollectSelected(0, nullptr, nullptr, &vertices);
  if (CvPending()) return;
  for (CvMVertex* v : vertices) {
    SetCentre(v, on);
    if (CvPending()) return;
  }
}

void CvMMeshObj::BuildSurface(int levels, int allSmooth) {
  if (mMetaSurf == nullptr) return;
  mMetaSurf->Build(levels, allSmooth != 0, true);
}

void CvMMeshObj::DestroySurface() {
  if (mMetaSurf != nullptr) mMetaSurf->Destroy();
}

// Twins are merged and wire lines removed even when there is no surface object to build from.
void CvMMeshObj::ConvertSurfaceToPolygons(int levels) {
  MergeAllLinkedTwins(nullptr);
  if (CvPending()) return;
  DeleteWireLines();
  if (CvPending()) return;
  if (mMetaSurf == nullptr) return;
  // Origin tracking is on for this one build and is switched off again whether or not the build
  // succeeded. After a failed build nothing is written to the mesh, but the cache is still
  // released.
  mMetaSurf->SetTrackOrigins(true);
  mMetaSurf->Build(levels, false, true);
  if (!CvPending()) mMetaSurf->WriteToMesh();
  mMetaSurf->SetTrackOrigins(false);
  // The cache described the cage, which is gone.
  mMetaSurf->Release();
  InvalidateGeometry();
}

// A null list stands for all lines of the mesh, gathered into a local list first so that merging
// does not disturb the walk.
void CvMMeshObj::MergeAllLinkedTwins(const CvArray<CvMLine*>* lines) {
  CvArray<CvMLine*> all(64);
  if (lines == nullptr) {
    CollectAllElements(nullptr, &all, nullptr);
    if (CvPending()) return;
    lines = &all;
  }
  for (int i = 0; i < lines->mCount; ++i) {
    CvMLine* l = (*lines)[i];
    // A line may already be gone by the time its turn comes, so its state is tested here and not
    // when the list is made.
    if (l->IsDeleted() || l->IsDestroyed()) continue;
    MergeTwinLines(l);
    if (CvPending()) return;
  }
}

// A wire line has no face on either side. The lines are gathered first and deleted in one call, so
// mLines is not changed while it is being walked; if the list cannot grow, nothing is deleted.
void CvMMeshObj::DeleteWireLines() {
  CvArray<CvMLine*> wires(16);
  for (CvMLine* l : *mLines) {
    if (l->mFaceA != nullptr || l->mFaceB != nullptr) continue;
    if (!wires.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
  if (wires.mCount == 0) return;
  for (CvMLine* l : wires) {
    l->SaveUndoCopy();
    if (CvPending()) return;
    // The deletion also affects the end vertices, so each member of both ends' rings gets its undo
    // copy before anything is removed.
    for (CvMVertex* end : {l->mV0, l->mV1}) {
      for (CvMVertex* m : CvMRing(end)) {
        m->SaveUndoCopy();
        if (CvPending()) return;
      }
    }
  }
  DeleteGivenElements(nullptr, &wires, nullptr);
}

// On success the edit begun here stays open while the exporter writes the polygons;
// RestoreAfterSurfaceExport brings the cage back and ends it. Outside surface mode, or with no
// levels, no edit is begun and the current error state is returned.
int CvMMeshObj::ConvertSurfaceForExport(int levels) {
  if (mSurfaceMode == 0 || levels <= 0) return CvErrorNow();
  BeginEdit();
  if (CvPending()) return CvErrorNow();
  ConvertSurfaceToPolygons(levels);
  if (!CvPending()) UpdateNormals();
  return CvErrorNow();
}

void CvMMeshObj::RestoreAfterSurfaceExport() {
  if (mSurfaceMode == 0) return;
  // The state is read before the exchange and put back after EndEdit if it was 1, so that the
  // export leaves it as it found it.
  const int state = GetUndoState();
  ExchangeUndo(false);
  // A failure here becomes a file error exception, with the pending error cleared first so that it
  // is not reported by both routes.
  if (CvPending()) {
    CvClearError();
    throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  }
  EndEdit(false);
  if (state == 1) SetUndoState(1);
  InvalidateGeometry();
}

bool CvMMeshObj::HasTransparentMaterial() {
  for (CvMShader* s : *mShaders) {
    if (s->mOpacity < 0.99999999) return true;
  }
  return false;
}

void CvMMeshObj::FixBlackMaterials() {
  for (CvMShader* s : *mShaders) {
    // Matches pure full green, (0, 1, 0) within 1e-8, and lowers green to 254/255, one step less
    // in an 8-bit channel.
    if (s->mDiffuse.x < 1e-8 && s->mDiffuse.y > 0.99999999 && s->mDiffuse.z < 1e-8) {
      s->mDiffuse.y = 254.0 / 255.0;
    }
  }
}

// Gives the position in mFaces order, or -1 if the face is not in the list. The search is linear,
// so calling it for each face costs quadratic time.
int CvMMeshObj::FaceIndex(CvMFace* face) {
  int i = 0;
  for (CvMFace* f : *mFaces) {
    if (f == face) return i;
    ++i;
  }
  return -1;
}

// Materials are compared by content, so faces using separate but equal material objects are found
// too. Results are appended; the caller empties the list if needed.
void CvMMeshObj::CollectFacesOfEqualMaterial(const CvMShader* material, CvArray<CvMFace*>* out) {
  for (CvMFace* f : *mFaces) {
    if ((f->mFaceFlags & kCvFaceHidden) != 0 || f->mShader == nullptr) continue;
    if (!f->mShader->Equals(*material, false)) continue;
    if (!out->Add(f)) {
      CvOutOfMemory();
      return;
    }
  }
}

// Returns false, leaving the output untouched, when no single colour can stand for the face: it
// has no material, or its texture varies.
bool CvMMeshObj::FaceDisplayColour(const CvMFace* face, int* outColour) const {
  const CvMShader* s = face->mShader;
  if (s == nullptr) return false;
  if (CvMShaderHasTexturePixels(s)) {
    if (!s->IsTextureUniform()) return false;
    *outColour = s->FirstTexelColour();
    return true;
  }
  // Clamping keeps each channel within its own byte. Red is in the low byte: (1, 0.5, 0) gives 255
  // + 127 * 256 = 32767.
  auto channel = [](double c) { return static_cast<int>(std::clamp(c, 0.0, 1.0) * 255.0); };
  *outColour = channel(s->mDiffuse.x) | channel(s->mDiffuse.y) << 8 | channel(s->mDiffuse.z) << 16;
  return true;
}

void CvMMeshObj::FlipCentrePlaneDiagonals() {
  CvArray<CvMLine*> lines(64);
  CollectAllElements(nullptr, &lines, nullptr);
  if (CvPending()) return;
  for (CvMLine* l : lines) {
    if (!IsLiveElement(l) || l->IsDestroyed()) continue;
    if ((l->mFlags & kCvLineDiagonal) == 0 || !l->BothEndsOnCentrePlane()) continue;
    if (l->mFaceA == nullptr || l->mFaceB == nullptr) continue;
    // Only a diagonal between a face lying wholly in the centre plane and one leaving it is
    // flipped; if both or neither lie in it, the line stays.
    if (l->mFaceA->AllCornersOnCentrePlane() == l->mFaceB->AllCornersOnCentrePlane()) continue;
    BackupLineEnds(l);
    if (CvPending()) return;
    FlipLine(l);
    if (CvPending()) return;
  }
}

// Tests the diagonal at its end v, where p and r are the lines on either side of it. Returns true
// only if the diagonal bit was cleared; false also covers a failed undo copy, so callers must
// check CvPending.
bool CvMMeshObj::RevealFlatDiagonal(CvMLine* diagonal, CvMVertex* v) {
  CvMLine* p = diagonal->NextAroundVertex(v);
  CvMLine* r = diagonal->PrevAroundVertex(v);
  if (p == nullptr || r == nullptr) return false;
  CvMLine* q = p->NextAroundVertex(v);
  CvMLine* s = r->PrevAroundVertex(v);
  bool reveal = false;
  CvVec3 a, b;
  CvVec3Sub(&p->OtherEnd(v)->mPos, &v->mPos, &a);
  const double g = CvVec3LengthSquared(&a);
  if (g < 1e-8) {
    reveal = true;
  } else {
    CvVec3Sub(&r->OtherEnd(v)->mPos, &v->mPos, &b);
    const double h = CvVec3LengthSquared(&b);
    if (h < 1e-16) {
      reveal = true;
    } else {
      const double ab = CvVec3Dot(&a, &b);
      // The two sides of the quad at v lie on one line, either way round.
      if (ab * ab / (g * h) > 0.97) {
        reveal = true;
      } else if (q != nullptr && q == s && (q->mFlags & kCvLineDiagonal) != 0) {
        reveal = true;
      }
    }
  }
  if (!reveal) return false;
  diagonal->SaveUndoCopy();
  if (CvPending()) return false;
  diagonal->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
  return true;
}

void CvMMeshObj::RevealFlatDiagonals() {
  CvArray<CvMLine*> diagonals(64);
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kCvLineDiagonal) == 0) continue;
    if (!diagonals.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
  for (CvMLine* d : diagonals) {
    // An earlier pass may have revealed this line already while walking round a neighbour's end.
    if ((d->mFlags & kCvLineDiagonal) == 0) continue;
    for (CvMVertex* end : {d->mV0, d->mV1}) {
      for (CvMLine* l : CvMLinesAround(end)) {
        if ((l->mFlags & kCvLineDiagonal) == 0) continue;
        RevealFlatDiagonal(l, end);
        if (CvPending()) return;
      }
      if (CvPending()) return;
    }
  }
}
