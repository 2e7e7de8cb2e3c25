// CvMMetaSurf's partial update: after an edit that moved vertices of the
// cage without changing its topology, only the records those vertices reach
// are worked out again, level by level, with their normals.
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
// Partial update

namespace {

template <typename T>
inline int64_t Offset(const T* p, const T* base) {
  return p == nullptr ? -1 : p - base;
}

// Whether two loads of the cage agree in everything but vertex positions.
bool SameShape(const CvMSurfLevel& a, const CvMSurfLevel& b) {
  if (a.mVertexCount != b.mVertexCount || a.mEdgeCount != b.mEdgeCount || a.mFaceCount != b.mFaceCount ||
      a.mTexCount != b.mTexCount) {
    return false;
  }
  for (int i = 0; i < a.mVertexCount; ++i) {
    const CvMSurfItem& x = a.mVertices[i];
    const CvMSurfItem& y = b.mVertices[i];
    if (Offset(x.mEdge, a.mEdges) != Offset(y.mEdge, b.mEdges) || x.mSharpness != y.mSharpness ||
        x.mFlags != y.mFlags) {
      return false;
    }
  }
  for (int i = 0; i < a.mEdgeCount; ++i) {
    const CvMSurfEdge& x = a.mEdges[i];
    const CvMSurfEdge& y = b.mEdges[i];
    if (x.mV0 - a.mVertices != y.mV0 - b.mVertices || x.mV1 - a.mVertices != y.mV1 - b.mVertices ||
        x.mNext0 - a.mEdges != y.mNext0 - b.mEdges || x.mNext1 - a.mEdges != y.mNext1 - b.mEdges ||
        x.mSharpness != y.mSharpness || x.mDisplayKind != y.mDisplayKind || x.mCentreKind != y.mCentreKind ||
        x.mWidth != y.mWidth || x.mColour[0] != y.mColour[0] || x.mColour[1] != y.mColour[1] ||
        x.mColour[2] != y.mColour[2]) {
      return false;
    }
  }
  for (int i = 0; i < a.mFaceCount; ++i) {
    const CvMSurfFace& x = a.mFaces[i];
    const CvMSurfFace& y = b.mFaces[i];
    if (x.mMaterial != y.mMaterial || x.mEdge - a.mEdges != y.mEdge - b.mEdges || x.mFlags != y.mFlags ||
        x.mCount != y.mCount || Offset(x.mTexCoords, a.mTex) != Offset(y.mTexCoords, b.mTex)) {
      return false;
    }
  }
  for (int i = 0; i < a.mTexCount; ++i) {
    if (std::memcmp(a.mTex[i].mUV, b.mTex[i].mUV, sizeof(a.mTex[i].mUV)) != 0) return false;
  }
  return true;
}

// Stores `p` at `to`; true when that changed a bit of it.
inline bool Store(CvMSurfItem& to, const CvVec3& p) {
  if (std::memcmp(&to.mPos, &p, sizeof(CvVec3)) == 0) return false;
  to.mPos = p;
  return true;
}

}  // namespace

uint32_t CvMMetaSurf::NextStamp(int vertices, int edges, int faces) {
  auto fit = [](std::vector<uint32_t>& marks, int n) {
    if (marks.size() < static_cast<size_t>(n)) marks.resize(static_cast<size_t>(n), 0);
  };
  fit(mVertexStamp, vertices);
  fit(mEdgeStamp, edges);
  fit(mFaceStamp, faces);
  if (++mStamp == 0) {
    std::fill(mVertexStamp.begin(), mVertexStamp.end(), 0);
    std::fill(mEdgeStamp.begin(), mEdgeStamp.end(), 0);
    std::fill(mFaceStamp.begin(), mFaceStamp.end(), 0);
    mStamp = 1;
  }
  return mStamp;
}

bool CvMMetaSurf::Update(int levels, bool allSmooth, bool textured) {
  levels = std::clamp(levels, 0, kMaxLevels);
  if (!IsBuilt() || mTrackOrigins != 0 || levels != mLevels || mKeptCount != mLevels ||
      (allSmooth ? 1 : 0) != mAllSmooth || CvPending()) {
    Build(levels, allSmooth, textured);
    return false;
  }
  CvMSurfLevel& base = LevelAt(0);
  mTextured = textured ? 1 : 0;
  if (!LoadLevel0(mScratch, textured) || !SameShape(mScratch, base)) {
    mScratch.Free();
    Build(levels, allSmooth, textured);
    return false;
  }
  std::vector<int> moved;
  for (int i = 0; i < base.mVertexCount; ++i) {
    if (Store(base.mVertices[i], mScratch.mVertices[i].mPos)) moved.push_back(i);
  }
  std::vector<int> next;
  for (int k = 0; k < mLevels && !moved.empty(); ++k) {
    UpdateLevel(k, moved, next);
    moved.swap(next);
  }
  UpdateNormals(moved);
  return true;
}

void CvMMetaSurf::UpdateLevel(int k, const std::vector<int>& moved, std::vector<int>& next) {
  CvMSurfLevel& p = LevelAt(k);
  CvMSurfLevel& c = LevelAt(k + 1);
  next.clear();
  const uint32_t stamp = NextStamp(p.mVertexCount, p.mEdgeCount, p.mFaceCount);
  auto around = [](CvMSurfItem* w, auto&& visit) {
    CvMSurfEdge* j = w->mEdge;
    if (j == nullptr) return;
    for (int guard = 0; guard < 100000; ++guard) {
      visit(j);
      j = w->NextEdge(j);
      if (j == w->mEdge) break;
    }
  };
  // A vertex point reads its vertex, the ends of its edges and the corners
  // of the faces around it; an edge point reads the corners of its two
  // faces (at an open border, the corners the walk around its ends meets).
  // All lie within two edges of the point's vertex or of the edge's ends.
  std::vector<int> ball(moved);
  for (int i : moved) mVertexStamp[static_cast<size_t>(i)] = stamp;
  size_t from = 0;
  for (int ring = 0; ring < 2; ++ring) {
    const size_t to = ball.size();
    for (size_t b = from; b < to; ++b) {
      CvMSurfItem* w = &p.mVertices[ball[b]];
      around(w, [&](CvMSurfEdge* j) {
        const int o = static_cast<int>(j->OtherEnd(w) - p.mVertices);
        if (mVertexStamp[static_cast<size_t>(o)] != stamp) {
          mVertexStamp[static_cast<size_t>(o)] = stamp;
          ball.push_back(o);
        }
      });
    }
    from = to;
  }
  auto changed = [&](CvMSurfItem* x) { next.push_back(static_cast<int>(x - c.mVertices)); };
  for (int i : ball) {
    CvMSurfItem& v = p.mVertices[i];
    if (v.mChild != nullptr && Store(*v.mChild, VertexPoint(v))) changed(v.mChild);
    around(&v, [&](CvMSurfEdge* j) {
      const size_t ei = static_cast<size_t>(j - p.mEdges);
      if (mEdgeStamp[ei] == stamp) return;
      mEdgeStamp[ei] = stamp;
      if (Store(*j->mChild, EdgePoint(*j))) changed(j->mChild);
    });
  }
  // A face point reads the corners of its face: the faces around a moved
  // vertex are found one level down, as the face points next to the edge
  // points of its edges.
  const int facePoints = c.mVertexCount - p.mFaceCount;
  for (int i : moved) {
    CvMSurfItem* w = &p.mVertices[i];
    around(w, [&](CvMSurfEdge* j) {
      CvMSurfItem* ep = j->mChild;
      around(ep, [&](CvMSurfEdge* h) {
        CvMSurfItem* x = h->OtherEnd(ep);
        const int fi = static_cast<int>(x - c.mVertices) - facePoints;
        if (fi < 0 || mFaceStamp[static_cast<size_t>(fi)] == stamp) return;
        mFaceStamp[static_cast<size_t>(fi)] = stamp;
        CvMSurfItem* pc[4];
        CvMSurfEdge* pe[4];
        const int n = p.mFaces[fi].Corners(pc, pe);
        if (Store(*x, FacePoint(pc, n))) changed(x);
      });
    });
  }
}

void CvMMetaSurf::UpdateNormals(const std::vector<int>& moved) {
  CvMSurfLevel& c = mCurrent;
  const uint32_t stamp = NextStamp(0, 0, c.mFaceCount);
  for (int i : moved) {
    CvMSurfItem* w = &c.mVertices[i];
    CvMSurfEdge* j = w->mEdge;
    if (j == nullptr) continue;
    for (int guard = 0; guard < 100000; ++guard) {
      for (CvMSurfFace* f : {j->mFaceA, j->mFaceB}) {
        if (f == nullptr) continue;
        const size_t fi = static_cast<size_t>(f - c.mFaces);
        if (mFaceStamp[fi] == stamp) continue;
        mFaceStamp[fi] = stamp;
        CvMSurfItem* pc[4];
        CvMSurfEdge* pe[4];
        f->Corners(pc, pe);
        FaceNormals(*f, pc);
      }
      j = w->NextEdge(j);
      if (j == w->mEdge) break;
    }
  }
}
