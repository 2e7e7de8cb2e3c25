// CvMMetaSurf, the surface engine: level 0 from the cage, then one
// Catmull-Clark level after the other with full and semi-sharp creases and
// the mirrored half of a symmetric model. The partial update is in
// CvMMetaSurfUpdate.cpp, what the two share in mesh/CvMMetaSurfShared.h.
//
// Records of a level are laid out so a level is filled front to back:
//   vertices: vertex points (previous vertices with edges, in order), then
//             edge points (previous edges), then face points (previous faces);
//   edges:    2k and 2k + 1 the halves of previous edge k (toward its mV0 and
//             its mV1), then the inner edges of the faces;
//   faces:    k per previous face of k corners.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvHugeMem.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"
#include "mesh/CvMMetaSurfShared.h"

using cvm::Add;
using cvm::Mid;
using cvm::Scale;
using namespace cvmetasurf;

// ---------------------------------------------------------------------------
// Records

CvMSurfEdge* CvMSurfItem::NextEdge(const CvMSurfEdge* e) const {
  if (e->mV0 == this) return e->mNext0;
  CV_ASSERT(e->mV1 == this);
  return e->mNext1;
}

CvMSurfEdge* CvMSurfItem::PrevEdge(const CvMSurfEdge* e) const {
  CvMSurfEdge* p = const_cast<CvMSurfEdge*>(e);
  for (int guard = 0; guard < 100000; ++guard) {
    CvMSurfEdge* n = NextEdge(p);
    if (n == e) return p;
    p = n;
  }
  CV_ASSERT(false);
  return p;
}

int CvMSurfFace::Corners(CvMSurfItem* corners[4], CvMSurfEdge* edges[4]) const {
  CvMSurfEdge* e = mEdge;
  const bool bSide = (mFlags & 1) != 0;
  CvMSurfItem* start = bSide ? e->mV1 : e->mV0;
  CvMSurfItem* at = bSide ? e->mV0 : e->mV1;
  corners[0] = start;
  edges[0] = e;
  for (int i = 1; i < 4; ++i) {
    corners[i] = at;
    e = at->NextEdge(e);
    edges[i] = e;
    at = e->OtherEnd(at);
    if (at == start) {
      if (i == 2) {
        corners[3] = start;
        edges[3] = nullptr;
      }
      return i + 1;
    }
  }
  // The fourth edge of a quad must come back to its first corner.
  CV_ASSERT(false);
  return 4;
}

bool CvMSurfLevel::Allocate(int vertices, int edges, int faces, int tex, bool origins) {
  // Storage of the same shape is reused as it stands.
  if (mVertices != nullptr && vertices == mVertexCap && edges == mEdgeCap && faces == mFaceCap && tex == mTexCap &&
      origins == (mVertexOrigins != nullptr)) {
    mVertexCount = mEdgeCount = mFaceCount = mTexCount = 0;
    return true;
  }
  Free();
  mVertices = NewArray<CvMSurfItem>(vertices, &mHeld[0]);
  mEdges = NewArray<CvMSurfEdge>(edges, &mHeld[1]);
  mFaces = NewArray<CvMSurfFace>(faces, &mHeld[2]);
  mTex = tex > 0 ? NewArray<CvMSurfTex>(tex, &mHeld[3]) : nullptr;
  if (origins) {
    mVertexOrigins = NewArray<CvMSurfOrigin>(vertices, &mHeld[4]);
    mEdgeOrigins = NewArray<CvMSurfOrigin>(edges, &mHeld[5]);
    mFaceOrigins = NewArray<CvMSurfOrigin>(faces, &mHeld[6]);
  }
  if (mVertices == nullptr || mEdges == nullptr || mFaces == nullptr || (tex > 0 && mTex == nullptr) ||
      (origins && (mVertexOrigins == nullptr || mEdgeOrigins == nullptr || mFaceOrigins == nullptr))) {
    Free();
    return false;
  }
  mVertexCap = vertices;
  mEdgeCap = edges;
  mFaceCap = faces;
  mTexCap = tex;
  return true;
}

void CvMSurfLevel::Free() {
  FreeArray(mVertices, mHeld[0]);
  FreeArray(mEdges, mHeld[1]);
  FreeArray(mFaces, mHeld[2]);
  FreeArray(mTex, mHeld[3]);
  FreeArray(mVertexOrigins, mHeld[4]);
  FreeArray(mEdgeOrigins, mHeld[5]);
  FreeArray(mFaceOrigins, mHeld[6]);
  *this = CvMSurfLevel();
}

// ---------------------------------------------------------------------------
// Construction and lifetime

CvMMetaSurf::CvMMetaSurf(CvMMeshObj* owner) : mOwner(owner) {}

CvMMetaSurf::~CvMMetaSurf() { Release(); }

void CvMMetaSurf::Release() {
  mCurrent.Free();
  mPrevious.Free();
  for (CvMSurfLevel& l : mKept) l.Free();
  mScratch.Free();
  mLevels = mKeptCount = 0;
}

// ---------------------------------------------------------------------------
// Sharpness of the cage

bool CvMMetaSurf::IsCornerVertex(CvMVertex* v) const {
  if (v->mFlags & kCvVtxCorner) return true;
  if (mOwner->GetSymmetric() != 0 && v->mLine != nullptr) {
    bool off = false, single = false, both = false;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (!OnCentrePlane(l)) {
        off = true;
      } else if (l->mFaceA != nullptr && l->mFaceB != nullptr) {
        both = true;
      } else if (l->mFaceA != nullptr || l->mFaceB != nullptr) {
        single = true;
      }
    }
    if (off && single && both) return true;
  }
  if (v->mRingNext == nullptr || v->mRingNext == v) return false;
  // A ring of linked copies is a regular seam when every faced member meets
  // the seam along the same twin lines.
  int faced = 0;
  int pieces = -1;
  bool twinMet = false;
  bool irregular = false;
  for (CvMVertex* m : CvMRing(v)) {
    bool hasFace = false;
    for (CvMLine* l : CvMLinesAround(m)) {
      if (l->mFaceA != nullptr || l->mFaceB != nullptr) {
        hasFace = true;
        break;
      }
    }
    if (!hasFace) continue;
    ++faced;
    int rated = 0;
    int twins = 0;
    for (CvMLine* l : CvMLinesAround(m)) {
      const bool twin = l->HasLinkedTwin();
      if (l->GetSharpness() > 0) {
        ++rated;
        if (!twin) irregular = true;
      }
      if (twin) {
        ++twins;
        twinMet = true;
        const int count = 1 + l->CountLinkedTwins();
        if (pieces < 0) {
          pieces = count;
        } else if (pieces != count) {
          irregular = true;
        }
      }
    }
    if (rated > 2 || twins == 1 || twins > 2) irregular = true;
  }
  if (irregular) return true;
  const bool regular = (twinMet && faced == pieces) || (faced == 1 && !twinMet);
  return !regular;
}

bool CvMMetaSurf::IsCreaseLine(CvMLine* l) const {
  if (l->IsEffectivelySharp() || l->HasLinkedTwin()) return true;
  const bool plane = OnCentrePlane(l);
  CvMFace* a = l->mFaceA;
  CvMFace* b = l->mFaceB;
  if (a != nullptr && b != nullptr) {
    if (!plane) return false;
    return a->AllCornersOnCentrePlane() != b->AllCornersOnCentrePlane();
  }
  CvMFace* f = a != nullptr ? a : b;
  if (f == nullptr) {
    // A centre-plane line without faces never reaches the surface.
    CV_ASSERT(!plane);
    return true;
  }
  if (!plane) return true;
  return f->AllCornersOnCentrePlane();
}

namespace {
double RateSharpness(int rate, double crease) {
  const double r = rate < 254.99 ? 0.7 * rate : static_cast<double>(rate);
  return crease * r * kRateScale;
}
}  // namespace

double CvMMetaSurf::VertexSharpness(CvMVertex* v) const {
  if (IsCornerVertex(v)) return mCreaseSharpness;
  if (mAllSmooth) return 0.0;
  return RateSharpness(v->GetSharpness(), mCreaseSharpness);
}

double CvMMetaSurf::LineSharpness(CvMLine* l) const {
  if (IsCreaseLine(l)) return mCreaseSharpness;
  if (mAllSmooth) return 0.0;
  return RateSharpness(l->GetSharpness(), mCreaseSharpness);
}

// ---------------------------------------------------------------------------
// Build

void CvMMetaSurf::Build(int levels, bool allSmooth, bool textured) {
  mAllSmooth = allSmooth ? 1 : 0;
  mTextured = textured ? 1 : 0;
  Release();
  if (CvPending()) return;
  levels = std::clamp(levels, 0, kMaxLevels);
  bool ok = LoadLevel0(mCurrent, textured);
  if (ok) {
    mSegmentScale = 1;
  } else {
    CvOutOfMemory();
  }
  for (int i = 0; ok && i < levels; ++i) ok = Subdivide(i + 1 == levels);
  // Marks that named no surface vertex are plain marks again.
  if (mTrackOrigins) {
    for (CvMVertex* v : *mOwner->mVertices) {
      if (v->mMark < 0) v->mMark = 0;
    }
  }
  if (!ok) {
    Release();
    return;
  }
  // A subdivided surface got its drawing list from its last face pass.
  if (mLevels == 0) BuildDrawList();
}

bool CvMMetaSurf::LoadLevel0(CvMSurfLevel& c, bool textured) {
  CvMMeshObj* mesh = mOwner;
  const bool symmetric = mesh->GetSymmetric() != 0;
  const int nv = mesh->mVertices->mCount;
  const int nl = mesh->mLines->mCount;
  const int nf = mesh->mFaces->mCount;
  const bool track = mTrackOrigins != 0;
  // Texture blocks are counted first so the block array is sized once.
  int nt = 0;
  for (CvMFace* f : *mesh->mFaces) {
    if (f->mCornerUV != nullptr && textured && CvMShaderHasTexturePixels(f->mShader)) ++nt;
  }
  if (!c.Allocate(symmetric ? 2 * nv : nv, symmetric ? 2 * nl : nl, nf, nt, track)) return false;

  // Vertices.
  for (CvMVertex* v : *mesh->mVertices) {
    const int i = c.mVertexCount++;
    CvMSurfItem& s = c.mVertices[i];
    s.mPos = v->mPos;
    s.mChild = nullptr;
    s.mMeshVertex = nullptr;
    s.mEdge = nullptr;
    s.mSharpness = VertexSharpness(v);
    s.mFlags = 0;
    if (v->mFlags & kCvVtxCentre) {
      for (CvMLine* l : CvMLinesAround(v)) {
        if (l->FaceFrom(v) == nullptr) {
          s.mFlags = 1;
          break;
        }
      }
    }
    v->mMark = i;
    if (track) c.mVertexOrigins[i] = {v, nullptr, nullptr};
  }

  // Edges.
  for (CvMLine* l : *mesh->mLines) {
    if (!MakesEdge(l)) {
      l->mMark = -1;
      continue;
    }
    const int j = c.mEdgeCount++;
    l->mMark = j;
    CvMSurfEdge& e = c.mEdges[j];
    e.mV0 = &c.mVertices[l->mV0->mMark];
    e.mV1 = &c.mVertices[l->mV1->mMark];
    if (e.mV0->mEdge == nullptr) e.mV0->mEdge = &e;
    if (e.mV1->mEdge == nullptr) e.mV1->mEdge = &e;
    e.mNext0 = e.mNext1 = nullptr;
    e.mChild = nullptr;
    e.mMeshLine = nullptr;
    e.mFaceA = e.mFaceB = nullptr;
    e.mSharpness = LineSharpness(l);
    const bool plane = OnCentrePlane(l);
    const bool both = l->mFaceA != nullptr && l->mFaceB != nullptr;
    e.mCentreKind = !plane ? 0 : both ? 1 : l->mFaceA != nullptr ? 2 : 3;
    const bool sharp = l->IsEffectivelySharp();
    if (l->mFlags & kCvLineHidden) {
      e.mDisplayKind = 2;
    } else if (!sharp && both) {
      e.mDisplayKind = 0;
    } else if (plane) {
      e.mDisplayKind = sharp ? 1 : 0;
    } else {
      e.mDisplayKind = both ? 1 : 3;
    }
    e.mWidth = static_cast<uint8_t>(l->GetWidth());
    for (int k = 0; k < 3; ++k) e.mColour[k] = static_cast<uint8_t>(l->mColor[k] * 0.0039 * 255.0);
    if (track) c.mEdgeOrigins[j] = {nullptr, l, nullptr};
  }

  // Wings: the line before each end that is itself an edge.
  auto wing = [](CvMLine* l, CvMVertex* v) {
    CvMLine* w = l->PrevAroundVertex(v);
    for (int guard = 0; guard < v->mLineCount + 1 && w != l && w->mMark < 0; ++guard) w = w->PrevAroundVertex(v);
    return w->mMark >= 0 ? w : l;
  };
  for (CvMLine* l : *mesh->mLines) {
    if (l->mMark < 0) continue;
    CvMSurfEdge& e = c.mEdges[l->mMark];
    e.mNext0 = &c.mEdges[wing(l, l->mV0)->mMark];
    e.mNext1 = &c.mEdges[wing(l, l->mV1)->mMark];
  }

  // Faces: one per visible polygon.
  mesh->NextMark();
  const int64_t visited = mesh->GetMarkCounter();
  for (CvMFace* f : *mesh->mFaces) {
    if ((f->mFaceFlags & kCvFaceHidden) != 0 || f->mMark == visited) continue;
    f->mMark = visited;
    CvMFace* partner = nullptr;
    CvMLine* first = nullptr;
    int k = 3;
    double uv[4][2] = {};
    const bool withUV = f->mCornerUV != nullptr && textured && CvMShaderHasTexturePixels(f->mShader);
    if (withUV) {
      CvMLine* lines[5];
      CvMVertex* corners[4];
      k = GetFacePolygon(f, &partner, lines, corners, uv);
      first = lines[0];
    } else {
      // Without texture coordinates only the polygon's first line counts:
      // the one after the hidden diagonal a partner shares, as
      // GetFacePolygon orders them.
      CvMLine* lines[3];
      f->GetLines(lines);
      int d = -1;
      for (int i = 0; i < 3; ++i) {
        if (lines[i]->mFlags & kCvLineDiagonal) d = i;
      }
      if (d >= 0) partner = lines[d]->mFaceA == f ? lines[d]->mFaceB : lines[d]->mFaceA;
      k = partner != nullptr ? 4 : 3;
      first = partner != nullptr ? lines[(d + 1) % 3] : lines[0];
    }
    if (partner != nullptr) partner->mMark = visited;
    if (first->mMark < 0) continue;
    const int fi = c.mFaceCount++;
    CvMSurfFace& s = c.mFaces[fi];
    s.mMaterial = f->mShader;
    s.mEdge = &c.mEdges[first->mMark];
    CV_ASSERT(first->mFaceA == f || first->mFaceB == f);
    s.mFlags = first->mFaceB == f ? 1 : 0;
    s.mCount = static_cast<uint8_t>(k);
    s.mTexCoords = nullptr;
    if (textured && c.mTexCount < c.mTexCap) {
      CvMSurfTex& t = c.mTex[c.mTexCount++];
      for (int i = 0; i < 4; ++i) {
        const int from = i < k ? i : 0;
        t.mUV[i][0] = uv[from][0];
        t.mUV[i][1] = uv[from][1];
      }
      s.mTexCoords = &t;
    }
    if (track) c.mFaceOrigins[fi] = {nullptr, nullptr, f};
  }

  // Lines that made no edge must not look destroyed (negative mark).
  for (CvMLine* l : *mesh->mLines) {
    if (l->mMark < 0) l->mMark = 0;
  }
  const int64_t needed = std::max<int64_t>(c.mVertexCount, c.mEdgeCount) + 1;
  if (mesh->GetMarkCounter() < needed) mesh->SetMarkCounter(needed);
  return true;
}

bool CvMMetaSurf::Subdivide(bool last) {
  std::swap(mCurrent, mPrevious);
  const CvMSurfLevel& p = mPrevious;
  const int64_t v = p.mVertexCount, e = p.mEdgeCount, f = p.mFaceCount;
  const int64_t nv = v + e + f, ne = 2 * e + 4 * f, nf = 4 * f, nt = 4 * static_cast<int64_t>(p.mTexCount);
  if (ne > 0x7fffffff || !mCurrent.Allocate(static_cast<int>(nv), static_cast<int>(ne), static_cast<int>(nf),
                                            static_cast<int>(nt), mTrackOrigins != 0)) {
    mPrevious.Free();
    CvOutOfMemory();
    return false;
  }
  mSegmentScale *= 2;
  VertexPass();
  EdgePass();
  FacePass(last);
  if (mTrackOrigins) {
    Remap();
    mPrevious.Free();
  } else {
    // A display build keeps its levels for the partial updates of a drag.
    mKept[mKeptCount++] = mPrevious;
    mPrevious = CvMSurfLevel();
  }
  ++mLevels;
  return !CvPending();
}

void CvMMetaSurf::VertexPass() {
  CvMSurfLevel& p = mPrevious;
  CvMSurfLevel& c = mCurrent;
  const bool track = mTrackOrigins != 0;
  // Vertices with edges get vertex points in their order: each slice
  // counts its own first, and numbers from the counts of the slices before.
  const int parts = PartsFor(p.mVertexCount);
  int first[kMaxParts + 1] = {};
  ForSlices(parts, p.mVertexCount, [&](int part, int from, int to) {
    int n = 0;
    for (int vi = from; vi < to; ++vi) n += p.mVertices[vi].mEdge != nullptr ? 1 : 0;
    first[part + 1] = n;
  });
  for (int part = 0; part < parts; ++part) first[part + 1] += first[part];
  ForSlices(parts, p.mVertexCount, [&](int part, int from, int to) {
    int ni = first[part];
    for (int vi = from; vi < to; ++vi) {
      CvMSurfItem& V = p.mVertices[vi];
      if (V.mEdge == nullptr) {
        V.mChild = nullptr;
        continue;
      }
      CvMSurfItem& N = c.mVertices[ni];
      V.mChild = &N;
      N.mSharpness = std::max(V.mSharpness - 1.0, 0.0);
      N.mFlags = V.mFlags & 1;
      N.mChild = nullptr;
      N.mMeshVertex = nullptr;
      // Around the vertex point the halves follow the old edges around V.
      N.mEdge = &c.mEdges[2 * (V.mEdge - p.mEdges) + (&V == V.mEdge->mV0 ? 0 : 1)];
      if (track) c.mVertexOrigins[ni] = p.mVertexOrigins[vi];
      N.mPos = VertexPoint(V);
      ++ni;
    }
  });
  c.mVertexCount = first[parts];
}

void CvMMetaSurf::EdgePass() {
  CvMSurfLevel& p = mPrevious;
  CvMSurfLevel& c = mCurrent;
  const bool track = mTrackOrigins != 0;
  auto halfSharpness = [](const CvMSurfEdge& e, const CvMSurfItem* w) {
    const double s = e.mSharpness;
    if (w->mSharpness <= 0.0) {
      int others = 0;
      double h = 0.0;
      const CvMSurfEdge* j = w->NextEdge(&e);
      for (int guard = 0; j != &e && guard < 100000; ++guard) {
        if (j->mSharpness > 0.0) {
          ++others;
          h = j->mSharpness;
        }
        j = w->NextEdge(j);
      }
      if (others == 1) return std::max(0.25 * h + 0.75 * s - 1.0, 0.0);
    }
    return std::max(s - 1.0, 0.0);
  };
  // Edge e's point follows the vertex points; its halves are edges 2e
  // (toward its mV0) and 2e + 1 (toward its mV1).
  CvMSurfEdge* base = p.mEdges;
  auto half = [&](const CvMSurfEdge* e, const CvMSurfItem* w) {
    return &c.mEdges[2 * (e - base) + (w == e->mV0 ? 0 : 1)];
  };
  const int points = c.mVertexCount;
  ForSlices(PartsFor(p.mEdgeCount), p.mEdgeCount, [&](int, int from, int to) {
    for (int ei = from; ei < to; ++ei) {
      CvMSurfEdge& e = p.mEdges[ei];
      const int pi = points + ei;
      CvMSurfItem& P = c.mVertices[pi];
      e.mChild = &P;
      P.mSharpness = 0.0;
      P.mFlags = e.mCentreKind != 0 ? 1 : 0;
      P.mChild = nullptr;
      P.mMeshVertex = nullptr;
      if (track) c.mVertexOrigins[pi] = p.mEdgeOrigins[ei];
      P.mPos = EdgePoint(e);

      CvMSurfEdge& h1 = c.mEdges[2 * ei];
      CvMSurfEdge& h2 = c.mEdges[2 * ei + 1];
      h1.mV0 = h2.mV0 = &P;
      h1.mV1 = e.mV0->mChild;
      h2.mV1 = e.mV1->mChild;
      h1.mNext0 = &h2;
      h2.mNext0 = &h1;
      h1.mNext1 = half(e.mNext0, e.mV0);
      h2.mNext1 = half(e.mNext1, e.mV1);
      h1.mChild = h2.mChild = nullptr;
      h1.mMeshLine = h2.mMeshLine = nullptr;
      h1.mFaceA = h1.mFaceB = h2.mFaceA = h2.mFaceB = nullptr;
      h1.mDisplayKind = h2.mDisplayKind = e.mDisplayKind;
      h1.mWidth = h2.mWidth = e.mWidth;
      for (int k = 0; k < 3; ++k) h1.mColour[k] = h2.mColour[k] = e.mColour[k];
      h2.mCentreKind = e.mCentreKind;
      h1.mCentreKind = SwapSides(e.mCentreKind);
      P.mEdge = &h1;
      if (e.mSharpness <= 0.0) {
        h1.mSharpness = h2.mSharpness = e.mSharpness;
      } else {
        h1.mSharpness = halfSharpness(e, e.mV0);
        h2.mSharpness = halfSharpness(e, e.mV1);
      }
      if (track) c.mEdgeOrigins[2 * ei] = c.mEdgeOrigins[2 * ei + 1] = p.mEdgeOrigins[ei];
    }
  });
  c.mVertexCount = points + p.mEdgeCount;
  c.mEdgeCount = 2 * p.mEdgeCount;
}

void CvMMetaSurf::FacePass(bool last) {
  CvMSurfLevel& p = mPrevious;
  CvMSurfLevel& c = mCurrent;
  const bool track = mTrackOrigins != 0;
  CvMSurfEdge* base = p.mEdges;
  // Face fi of k corners makes k faces and k inner edges after those of
  // the faces before it, and k texture blocks when it has texture
  // coordinates. Above level 0 every face is a quad; the cage's faces are
  // counted slice by slice first.
  const int parts = PartsFor(p.mFaceCount);
  const bool quads = mLevels > 0;
  int firstFace[kMaxParts + 1] = {};
  int firstTex[kMaxParts + 1] = {};
  ForSlices(parts, p.mFaceCount, [&](int part, int from, int to) {
    int faces = 0, tex = 0;
    for (int fi = from; fi < to; ++fi) {
      const CvMSurfFace& f = p.mFaces[fi];
      int k = 4;
      if (!quads) {
        CvMSurfItem* pc[4];
        CvMSurfEdge* pe[4];
        k = f.Corners(pc, pe);
      }
      faces += k;
      if (f.mTexCoords != nullptr) tex += k;
    }
    firstFace[part + 1] = faces;
    firstTex[part + 1] = tex;
  });
  for (int part = 0; part < parts; ++part) {
    firstFace[part + 1] += firstFace[part];
    firstTex[part + 1] += firstTex[part];
  }
  const int points = c.mVertexCount;
  const int edges = c.mEdgeCount;
  ForSlices(parts, p.mFaceCount, [&](int part, int from, int to) {
    int faceAt = firstFace[part];
    int texAt = firstTex[part];
    for (int fi = from; fi < to; ++fi) {
      const CvMSurfFace& f = p.mFaces[fi];
      CvMSurfItem* pc[4];
      CvMSurfEdge* pe[4];
      int k = 4;
      if (quads) {
        QuadCorners(f, pc, pe);
      } else {
        k = f.Corners(pc, pe);
      }
      const int pi = points + fi;
      CvMSurfItem& Fp = c.mVertices[pi];
      Fp.mPos = FacePoint(pc, k);
      Fp.mSharpness = 0.0;
      Fp.mFlags = 0;
      Fp.mChild = nullptr;
      Fp.mMeshVertex = nullptr;
      if (track) c.mVertexOrigins[pi] = p.mFaceOrigins[fi];

      const CvMSurfTex* tex = f.mTexCoords;
      double centre[2] = {0.0, 0.0};
      if (tex != nullptr) {
        for (int i = 0; i < k; ++i) {
          centre[0] += tex->mUV[i][0];
          centre[1] += tex->mUV[i][1];
        }
        centre[0] /= k;
        centre[1] /= k;
      }

      // Attributes shared by the inner edges.
      const bool centre3 = pe[0]->mCentreKind != 0 && pe[1]->mCentreKind != 0 && pe[2]->mCentreKind != 0;
      const CvMSurfEdge* look = pe[k - 1];
      for (int i = 0; i < 3 && i < k; ++i) {
        if (pe[i]->mDisplayKind == 0) {
          look = pe[i];
          break;
        }
      }
      bool allHidden = true;
      for (int i = 0; i < k; ++i) allHidden = allHidden && pe[i]->mDisplayKind == 2;

      CvMSurfEdge* inner[4];
      const int firstInner = edges + faceAt;
      for (int i = 0; i < k; ++i) {
        const int ii = firstInner + i;
        CvMSurfEdge& ie = c.mEdges[ii];
        inner[i] = &ie;
        const CvMSurfEdge* pei = pe[i];
        ie.mV0 = pei->mChild;
        ie.mV1 = &Fp;
        ie.mChild = nullptr;
        ie.mMeshLine = nullptr;
        ie.mFaceA = ie.mFaceB = nullptr;
        ie.mSharpness = 0.0;
        ie.mCentreKind = centre3 ? 1 : 0;
        ie.mDisplayKind = allHidden ? 2 : 0;
        ie.mWidth = look->mWidth;
        for (int j = 0; j < 3; ++j) ie.mColour[j] = look->mColour[j];
        // Between the half from corner i and the half to corner i + 1 (the
        // half from corner i lies on this face's side only).
        const int ei = static_cast<int>(pei - base);
        const bool aSide = pc[i] == pei->mV0;
        CvMSurfEdge* hFrom = &c.mEdges[2 * ei + (aSide ? 0 : 1)];
        CvMSurfEdge* hTo = &c.mEdges[2 * ei + (aSide ? 1 : 0)];
        ie.mNext0 = hTo;
        hFrom->mNext0 = &ie;
        if (track) c.mEdgeOrigins[ii] = p.mFaceOrigins[fi];
      }
      for (int i = 0; i < k; ++i) inner[i]->mNext1 = inner[(i + k - 1) % k];
      Fp.mEdge = &c.mEdges[firstInner];

      for (int i = 0; i < k; ++i) {
        const int qi = faceAt++;
        CvMSurfFace& q = c.mFaces[qi];
        q.mMaterial = f.mMaterial;
        q.mEdge = inner[i];
        q.mFlags = 1;
        q.mCount = 4;
        q.mTexCoords = nullptr;
        if (tex != nullptr && texAt < c.mTexCap) {
          CvMSurfTex& t = c.mTex[texAt++];
          const int i1 = (i + 1) % k, i2 = (i + 2) % k;
          t.mUV[0][0] = centre[0];
          t.mUV[0][1] = centre[1];
          t.mUV[1][0] = (tex->mUV[i][0] + tex->mUV[i1][0]) * 0.5;
          t.mUV[1][1] = (tex->mUV[i][1] + tex->mUV[i1][1]) * 0.5;
          t.mUV[2][0] = tex->mUV[i1][0];
          t.mUV[2][1] = tex->mUV[i1][1];
          t.mUV[3][0] = (tex->mUV[i1][0] + tex->mUV[i2][0]) * 0.5;
          t.mUV[3][1] = (tex->mUV[i1][1] + tex->mUV[i2][1]) * 0.5;
          q.mTexCoords = &t;
        }
        if (track) c.mFaceOrigins[qi] = p.mFaceOrigins[fi];
      }
      if (last) {
        // Child i runs from the face point over edge point i and corner
        // i + 1 to edge point i + 1; it lies on the B side of inner edge i
        // and of the half from corner i + 1, on the A side of the half to
        // corner i + 1 and of inner edge i + 1.
        for (int i = 0; i < k; ++i) {
          const int i1 = i + 1 < k ? i + 1 : 0;
          CvMSurfFace& q = c.mFaces[faceAt - k + i];
          CvMSurfItem* const qc[4] = {&Fp, pe[i]->mChild, pc[i1]->mChild, pe[i1]->mChild};
          FaceNormals(q, qc);
          const int e0 = static_cast<int>(pe[i] - base);
          const int e1 = static_cast<int>(pe[i1] - base);
          const bool aSide0 = pc[i] == pe[i]->mV0;
          const bool aSide1 = pc[i1] == pe[i1]->mV0;
          inner[i]->mFaceB = &q;
          c.mEdges[2 * e0 + (aSide0 ? 1 : 0)].mFaceA = &q;
          c.mEdges[2 * e1 + (aSide1 ? 0 : 1)].mFaceB = &q;
          inner[i1]->mFaceA = &q;
        }
      }
    }
  });
  c.mVertexCount = points + p.mFaceCount;
  c.mEdgeCount = edges + firstFace[parts];
  c.mFaceCount = firstFace[parts];
  c.mTexCount = std::min(firstTex[parts], c.mTexCap);
}

void CvMMetaSurf::Remap() {
  const CvMSurfLevel& p = mPrevious;
  const CvMSurfItem* first = mCurrent.mVertices;
  for (CvMVertex* v : *mOwner->mVertices) {
    if (v->mMark < 0) continue;
    if (v->mMark >= p.mVertexCount) {
      v->mMark = -1;
      continue;
    }
    const CvMSurfItem* child = p.mVertices[v->mMark].mChild;
    v->mMark = child != nullptr ? child - first : -1;
  }
}

// ---------------------------------------------------------------------------
// Drawing list

void CvMMetaSurf::BuildDrawList() {
  CvMSurfLevel& c = mCurrent;
  // Each edge side is set by the one face on it, so above the cage the faces
  // share out over slices; the cage itself is walked in order.
  const int parts = mLevels > 0 ? PartsFor(c.mFaceCount) : 1;
  ForSlices(parts, c.mEdgeCount, [&](int, int from, int to) {
    for (int i = from; i < to; ++i) c.mEdges[i].mFaceA = c.mEdges[i].mFaceB = nullptr;
  });
  ForSlices(parts, c.mFaceCount, [&](int, int from, int to) {
    for (int fi = from; fi < to; ++fi) {
      CvMSurfFace& f = c.mFaces[fi];
      CvMSurfItem* pc[4];
      CvMSurfEdge* pe[4];
      const int k = f.Corners(pc, pe);
      FaceNormals(f, pc);
      for (int i = 0; i < k; ++i) {
        if (pc[i] == pe[i]->mV0) {
          pe[i]->mFaceA = &f;
        } else {
          pe[i]->mFaceB = &f;
        }
      }
    }
  });
}
