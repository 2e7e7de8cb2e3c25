// What the surface engine's files share: the rates and thirds of the rules,
// the huge-page arrays of a level, the cage lines that become edges, the
// centre-plane border sides, the slices of a pass, and the point rules of
// one level down (vertex, edge and face points, face normals).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvHugeMem.h"
#include "core/CvIdleWorkers.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"

namespace cvmetasurf {

using cvm::Add;
using cvm::Mid;
using cvm::Scale;

constexpr double kRateScale = 0.00392156862745098;  // 1/255
constexpr double kThird = 0.3333333333333;          // triangle centroids around a vertex
constexpr double kFaceThird = 0.33333333333333;     // triangle face points

inline CvVec3 Blend(const CvVec3& a, double t, const CvVec3& b) {
  return {t * a.x + (1.0 - t) * b.x, t * a.y + (1.0 - t) * b.y, t * a.z + (1.0 - t) * b.z};
}

// Arrays of a megabyte and more come from the huge-page store: a level of
// a large surface fills hundreds of megabytes, and fresh 4 KiB pages would
// cost more than the subdivision itself. Every record is written before it
// is read, so kept blocks need no clearing.
constexpr size_t kHugeArray = size_t{1} << 20;

template <typename T>
T* NewArray(int n, size_t* held) {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);
  const size_t bytes = sizeof(T) * static_cast<size_t>(n > 0 ? n : 1);
  *held = 0;
  if (bytes < kHugeArray) return new (std::nothrow) T[bytes / sizeof(T)];
  return static_cast<T*>(CvHugeTake(bytes, held));
}

template <typename T>
inline void FreeArray(T* p, size_t held) {
  if (held == 0) {
    delete[] p;
  } else {
    CvHugeGiveBack(p, held);
  }
}

// A line of the cage that becomes a surface edge: it has a face and is not
// the hidden diagonal inside a quad.
inline bool MakesEdge(const CvMLine* l) {
  if (l->mFaceA == nullptr && l->mFaceB == nullptr) return false;
  return (l->mFlags & kCvLineDiagonal) == 0 || l->mFaceA == nullptr || l->mFaceB == nullptr;
}

inline bool OnCentrePlane(const CvMLine* l) {
  return (l->mV0->mFlags & kCvVtxCentre) != 0 && (l->mV1->mFlags & kCvVtxCentre) != 0;
}

// Whether the face between `j` and the next edge around `v` is the missing
// side of a centre-plane border.
inline bool MissingAfter(const CvMSurfEdge* j, const CvMSurfItem* v) {
  const bool aSide = v == j->mV1;
  return (aSide && j->mCentreKind == 3) || (!aSide && j->mCentreKind == 2);
}
// The same for the face between the previous edge around `v` and `j`.
inline bool MissingBefore(const CvMSurfEdge* j, const CvMSurfItem* v) {
  const bool aSide = v == j->mV0;
  return (aSide && j->mCentreKind == 3) || (!aSide && j->mCentreKind == 2);
}

inline uint8_t SwapSides(uint8_t kind) { return kind == 2 ? 3 : kind == 3 ? 2 : kind; }

// A pass over the records of a level runs in slices on a few threads: every
// record is written by the slice that owns it, records are numbered in the
// order the single pass gives them, so the count changes no result.
constexpr int kMaxParts = cv_fork_join::kKeptParts;

inline int PartsFor(int records) {
  return std::min(CvIdleWorkerCount(static_cast<size_t>(std::max(records, 0))), kMaxParts);
}

// body(part, from, to) for the records [from, to) of each of `parts` slices
// of `records`.
template <class Body>
inline void ForSlices(int parts, int records, Body&& body) {
  const size_t n = static_cast<size_t>(std::max(records, 0));
  CvForkJoin(parts, [&](int part, int of) {
    body(part, static_cast<int>(CvSlice(n, part, of)), static_cast<int>(CvSlice(n, part + 1, of)));
  });
}

// The vertex point of V one level down.
inline CvVec3 VertexPoint(const CvMSurfItem& V) {
  int n = 0, b = 0, creases = 0;
  int count = V.mSharpness > 0.0 ? 3 : 0;
  double L = 0.0;
  CvVec3 K1{}, K2{};
  const CvMSurfEdge* crease1 = nullptr;
  const CvMSurfEdge* crease2 = nullptr;
  CvVec3 E{0, 0, 0}, B{0, 0, 0}, Q{0, 0, 0};
  const CvMSurfEdge* J = V.mEdge;
  const int guardMax = 100000;
  do {
    const CvMSurfItem* K = J->OtherEnd(&V);
    ++n;
    if (J->mSharpness > 0.0) {
      ++count;
      L += J->mSharpness;
      if (creases == 0) {
        K1 = K->mPos;
        crease1 = J;
      } else if (creases == 1) {
        K2 = K->mPos;
        crease2 = J;
      }
      ++creases;
    }
    if (J->mCentreKind >= 2) {
      B = Add(B, K->mPos);
      ++b;
    } else {
      E = Add(E, K->mPos);
    }
    const CvMSurfEdge* Jn = V.NextEdge(J);
    if (!MissingAfter(J, &V) && !MissingBefore(Jn, &V)) {
      const CvMSurfItem* D = Jn->OtherEnd(&V);
      const CvMSurfItem* M = D->NextEdge(Jn)->OtherEnd(D);
      if (M == K) {
        Q = Add(Q, Scale(Add(Add(V.mPos, K->mPos), D->mPos), kThird));
      } else {
        Q = Add(Q, Scale(Add(Add(V.mPos, K->mPos), Add(M->mPos, D->mPos)), 0.25));
      }
    }
    J = Jn;
    CV_ASSERT(n < guardMax);
  } while (J != V.mEdge);

  auto smooth = [&]() {
    if (b == 0) {
      const double dn = n;
      return Add(Scale(V.mPos, (dn - 2.0) / dn), Scale(Add(E, Q), 1.0 / (dn * dn)));
    }
    const double m = 2.0 * (n - b) + b;
    const CvVec3 E2{B.x, 2.0 * E.y + B.y, 2.0 * E.z + B.z};
    const CvVec3 Q2{0.0, 2.0 * Q.y, 2.0 * Q.z};
    return Add(Scale(V.mPos, (m - 2.0) / m), Scale(Add(E2, Q2), 1.0 / (m * m)));
  };
  auto corner = [&]() {
    const double a = L / count;
    if (a < 1.0 && V.mSharpness < 1.0) return Blend(V.mPos, a, smooth());
    return V.mPos;
  };
  auto creaseRule = [&]() {
    const CvVec3 C = Scale(Add(Scale(V.mPos, 6.0), Add(K1, K2)), 0.125);
    if (L < 2.0) return Blend(C, L / 2.0, smooth());
    return C;
  };
  if (b == 0) {
    if (count < 2) {
      return smooth();
    } else if (count == 2) {
      return creaseRule();
    } else {
      return corner();
    }
  } else if (count == 0) {
    return smooth();
  } else if (count == 1) {
    if (crease1 != nullptr && crease1->mCentreKind == 0) {
      const CvVec3 C = Scale(Add(Scale(V.mPos, 6.0), CvVec3{0.0, 2.0 * K1.y, 2.0 * K1.z}), 0.125);
      return L < 1.0 ? Blend(C, L, smooth()) : C;
    } else {
      return smooth();
    }
  } else if (count == 2 && crease1 != nullptr && crease2 != nullptr && crease1->mCentreKind != 0 &&
             crease2->mCentreKind != 0) {
    return creaseRule();
  } else {
    return corner();
  }
}

// The edge point of e one level down.
inline CvVec3 EdgePoint(const CvMSurfEdge& e) {
  const CvVec3& A = e.mV0->mPos;
  const CvVec3& Bp = e.mV1->mPos;
  const CvVec3 mid = Mid(A, Bp);
  const double s = e.mSharpness;
  if (s >= 1.0) return mid;
  // A side: after e around mV1 comes the face's next corner.
  auto centroid = [&](const CvMSurfItem* from, const CvMSurfItem* to) {
    // The face after e around `to` (corners from, to, N, M...).
    const CvMSurfEdge* en = to->NextEdge(&e);
    const CvMSurfItem* n = en->OtherEnd(to);
    const CvMSurfItem* m = n->NextEdge(en)->OtherEnd(n);
    if (m == from) {
      return Scale(Add(Add(A, Bp), n->mPos), 1.0 / 3.0);
    }
    return Scale(Add(Add(A, Bp), Add(m->mPos, n->mPos)), 0.25);
  };
  CvVec3 F1{}, F2{};
  if (e.mCentreKind != 3) F1 = centroid(e.mV0, e.mV1);
  if (e.mCentreKind != 2) F2 = centroid(e.mV1, e.mV0);
  if (e.mCentreKind == 3) F1 = {-F2.x, F2.y, F2.z};
  if (e.mCentreKind == 2) F2 = {-F1.x, F1.y, F1.z};
  const CvVec3 sm = Scale(Add(Add(A, Bp), Add(F1, F2)), 0.25);
  return s > 0.0 ? Blend(mid, s, sm) : sm;
}

// The face point of a face with corners `pc` (k of them).
inline CvVec3 FacePoint(CvMSurfItem* const pc[4], int k) {
  if (k == 3) return Scale(Add(Add(pc[0]->mPos, pc[1]->mPos), pc[2]->mPos), kFaceThird);
  return Scale(Add(Add(pc[0]->mPos, pc[1]->mPos), Add(pc[2]->mPos, pc[3]->mPos)), 0.25);
}

// The corners and edges of a face above the cage, always a quad whose
// records a face pass made (CvMSurfFace::Corners without its checks).
inline void QuadCorners(const CvMSurfFace& f, CvMSurfItem* pc[4], CvMSurfEdge* pe[4]) {
  CvMSurfEdge* e = f.mEdge;
  const bool bSide = (f.mFlags & 1) != 0;
  pc[0] = bSide ? e->mV1 : e->mV0;
  CvMSurfItem* at = bSide ? e->mV0 : e->mV1;
  pe[0] = e;
  for (int i = 1; i < 4; ++i) {
    pc[i] = at;
    e = e->mV0 == at ? e->mNext0 : e->mNext1;
    pe[i] = e;
    at = e->mV0 == at ? e->mV1 : e->mV0;
  }
}

// The normals of the two triangles (0, 1, 2) and (0, 2, 3) of a face.
inline void FaceNormals(CvMSurfFace& f, CvMSurfItem* const pc[4]) {
  auto normal = [](const CvVec3& a, const CvVec3& b, const CvVec3& cc, float out[3]) {
    const CvVec3 u{b.x - a.x, b.y - a.y, b.z - a.z};
    const CvVec3 v{cc.x - a.x, cc.y - a.y, cc.z - a.z};
    const CvVec3 n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double len2 = n.x * n.x + n.y * n.y + n.z * n.z;
    if (len2 <= 1e-16) {
      out[0] = 0.0f;
      out[1] = 0.0f;
      out[2] = 1.0f;
      return;
    }
    const double inv = 1.0 / std::sqrt(len2);
    out[0] = static_cast<float>(n.x * inv);
    out[1] = static_cast<float>(n.y * inv);
    out[2] = static_cast<float>(n.z * inv);
  };
  normal(pc[0]->mPos, pc[1]->mPos, pc[2]->mPos, f.mNormal1);
  normal(pc[0]->mPos, pc[2]->mPos, pc[3]->mPos, f.mNormal2);
}

}  // namespace cvmetasurf
