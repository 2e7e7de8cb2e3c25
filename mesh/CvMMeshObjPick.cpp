// Element picking of the mesh: every test works in view pixels on the screen
// positions that ProjectToScreen stored in the vertices, and reports depths
// as parameters along the object-space pick ray.
//
// Filters. A vertex takes part when it is visible on screen (depth >= 0), has
// a line, and that first line is not a line drawn inside a face (those belong
// to the face's picture, not to the mesh's wire). Hidden vertices still count
// for the quick reject and the rectangle tests, which ask about the object as
// a whole. Lines are skipped when hidden (0x10) or a quad diagonal (0x20).
//
// Ties: every loop runs in list order and a later element replaces the best
// only when strictly better, so the first of equals wins.
#include <algorithm>
#include <cmath>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvImage.h"
#include "core/CvMObjectShared.h"
#include "core/CvMTexMapping.h"
#include "core/CvMWalk.h"
#include "core/CvOSUtils.h"
#include "core/CvMClipboard.h"
#include "core/CvObjectView.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshPickShared.h"
#include "mesh/CvMPickCache.h"

using cvmeshpick::kInf;
using cvmeshpick::VertexPickable;

namespace {

// The object-level tests count hidden vertices too.
bool VertexOfObject(const CvMVertex* v) { return v->mLine != nullptr && v->mLine->RefItem() == nullptr; }

// The parameter of the projection of `pos` on the ray.
double RayParamOfPoint(const CvVec3& pos, const CvVec3& p0, const CvVec3& p1) {
  CvVec3 dir;
  CvVec3Sub(&p1, &p0, &dir);
  const double len = CvVec3Length(&dir);
  CvVec3Normalize(&dir);
  CvVec3 rel;
  CvVec3Sub(&pos, &p0, &rel);
  return CvVec3Dot(&rel, &dir) / len;
}

// 2D cross products of the corners relative to the point; the point lies
// strictly inside when c1 c2 > 0 and c3 c2 > 0.
void CornerCrosses(const CvVec3 p[3], double x, double y, double* c1, double* c2, double* c3) {
  const double ax = p[0].x - x, ay = p[0].y - y;
  const double bx = p[1].x - x, by = p[1].y - y;
  const double cx = p[2].x - x, cy = p[2].y - y;
  *c1 = ax * by - ay * bx;
  *c2 = bx * cy - by * cx;
  *c3 = cx * ay - cy * ax;
}

// Whether the point lies inside the projected triangle or on its border:
// no cross product of the other sign. A point exactly on the edge that two
// faces share (the hidden diagonal of a quad seen straight on, where every
// coordinate is a whole pixel) then falls in both faces rather than in
// neither. A triangle seen edge-on (no area on screen) holds nothing.
bool TriangleHoldsPoint(double c1, double c2, double c3) {
  const bool noneBelow = c1 >= 0.0 && c2 >= 0.0 && c3 >= 0.0;
  const bool noneAbove = c1 <= 0.0 && c2 <= 0.0 && c3 <= 0.0;
  return (noneBelow || noneAbove) && c1 + c2 + c3 != 0.0;
}

// Whether x lies outside the corners' x range (a point held by the
// triangle lies within it, its ends included).
bool OutsideXRange(double x, double x0, double x1, double x2) {
  return (x < x0 && x < x1 && x < x2) || (x > x0 && x > x1 && x > x2);
}

bool StrictlyInsideRect(double x, double y, const CvVec3& lo, const CvVec3& hi) {
  return x > lo.x && x < hi.x && y > lo.y && y < hi.y;
}

// Walks either the caller's array or the whole list, in order.
template <class T, class L, class F>
void ForEachElement(const CvArray<T*>* array, L* list, F f) {
  if (array != nullptr) {
    for (int i = 0; i < array->mCount; ++i) {
      if (!f((*array)[i])) return;
    }
    return;
  }
  for (T* e = list->First(); e != nullptr; e = e->Next()) {
    // The walk is bound by memory: ask for the element after next early.
    if (e->mNext != nullptr) __builtin_prefetch(e->mNext->mNext);
    if (!f(e)) return;
  }
}

}  // namespace

double SquaredDistance(const CvVec3& a, const CvVec3& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

double SegmentParameter(const CvVec3& a, const CvVec3& b, const CvVec3& p) {
  CvVec3 ab;
  CvVec3 ap;
  CvVec3Sub(&b, &a, &ab);
  CvVec3Sub(&p, &a, &ap);
  return CvVec3Dot(&ap, &ab) / CvVec3LengthSquared(&ab);
}

int ClassifyTriangleInRect(const CvVec3& lo, const CvVec3& hi, const CvVec3 p[3]) {
  for (int i = 0; i < 3; ++i) {
    if (p[i].z < 0.0) return 2;
  }
  bool allInside = true;
  for (int i = 0; i < 3; ++i) allInside = allInside && StrictlyInsideRect(p[i].x, p[i].y, lo, hi);
  if (allInside) return 0;
  auto all = [&](auto pred) { return pred(p[0]) && pred(p[1]) && pred(p[2]); };
  if (all([&](const CvVec3& q) { return q.x <= lo.x; }) || all([&](const CvVec3& q) { return q.x >= hi.x; }) ||
      all([&](const CvVec3& q) { return q.y <= lo.y; }) || all([&](const CvVec3& q) { return q.y >= hi.y; })) {
    return 2;
  }
  return 1;
}

// ---------------------------------------------------------------------------
// Projection and object-level tests

void CvMMeshObj::ProjectToScreen(const CvMatrix& screen, bool boxOnly) {
  if (boxOnly) {
    CvMObject::ProjectToScreen(screen, true);
    return;
  }
  CvMatrix local;
  GetTransform(local);
  CvMatrix m;
  CvMatrixMultiply(&screen, &local, &m);  // the object transform acts first
  CvMPickCache* cache = mPickCache;
  if (cache != nullptr && !cache->BeginProjection(*this)) cache = nullptr;
  if (cache == nullptr) {
    for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) ProjectPoint(m, v->mPos, v->mScreenPos);
    return;
  }
  // The layout holds the list as it stands, so its slots (the free ones
  // passed over) follow the walk.
  CvMVertex* const* slots = cache->mVertices.data();
  const size_t n = cache->mVertices.size();
  size_t i = 0;
  bool same = true;
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    ProjectPoint(m, v->mPos, v->mScreenPos);
    if (!same) continue;
    while (i < n && slots[i] == nullptr) ++i;
    same = i < n && slots[i] == v;
    if (same) cache->SetScreen(static_cast<int>(i++), v->mScreenPos.x, v->mScreenPos.y, v->mScreenPos.z);
  }
  while (same && i < n && slots[i] == nullptr) ++i;
  if (!same || i != n) cache->Invalidate();
}

CvMObject* CvMMeshObj::HitTestPoint(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                                    bool wireframe) {
  const double x = CvWindowPointX(windowPoint);
  const double y = CvWindowPointY(windowPoint);
  if (!PointNearProjection(x, y)) return nullptr;
  CvVec3 q0;
  CvVec3 q1;
  CvMRayToObject(this, p0, p1, &q0, &q1);
  double t = kInf;
  if (!wireframe) {
    if (PickFace(x, y, q0, q1, &t, nullptr) != nullptr) {
      *outDepth = t;
      return this;
    }
    if (CvFailed()) return nullptr;
  }
  bool onFace = false;
  if (PickLine(x, y, q0, q1, nullptr, &t, &onFace, nullptr, wireframe) != nullptr) {
    *outDepth = t;
    return this;
  }
  return nullptr;
}

CvMObject* CvMMeshObj::HitTestRect(const CvVec3& lo, const CvVec3& hi, const CvVec3& p0, const CvVec3& p1,
                                   double* outDepth, int allInside) {
  if (allInside != 0) return AllVerticesInRect(lo, hi) ? this : nullptr;
  if (!RectOverlapsProjection(lo, hi)) return nullptr;
  CvVec3 q0;
  CvVec3 q1;
  CvMRayToObject(this, p0, p1, &q0, &q1);
  double tf = kInf;
  double tv = kInf;
  CvMFace* f = PickFaceInRect(lo, hi, q0, q1, &tf, nullptr);
  if (CvFailed()) return nullptr;
  CvMVertex* v = NearestVertexInRect(lo, hi, q0, q1, &tv);
  if (CvFailed()) return nullptr;
  if (f == nullptr && v == nullptr) return nullptr;
  if (v == nullptr) {
    *outDepth = tf;
  } else if (f == nullptr) {
    *outDepth = tv;
  } else {
    *outDepth = tf < tv ? tf : tv;
  }
  return this;
}

CvMObject* CvMMeshObj::PickInObject(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                                    CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace) {
  if (mIsCurrent && (mProjectionView == nullptr || !mProjectionView->GetShowCurrentObject())) return nullptr;
  CvVec3 q0;
  CvVec3 q1;
  CvMRayToObject(this, p0, p1, &q0, &q1);
  return PickElement(windowPoint, q0, q1, outDepth, outVertex, outLine, outFace);
}

bool CvMMeshObj::IsPickedElementSelected(CvMVertex* vertex, CvMLine* line, CvMFace* face) const {
  if (vertex != nullptr) return (vertex->mFlags & kCvVtxSelected) != 0;
  if (line != nullptr) return (line->mFlags & kCvLineSelected) != 0;
  if (face != nullptr) return face->AllLinesSelected();
  return false;
}

CvMObject* CvMMeshObj::PickElement(int32_t windowPoint, const CvVec3& p0, const CvVec3& p1, double* outDepth,
                                   CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace) {
  if (outVertex != nullptr) *outVertex = nullptr;
  if (outLine != nullptr) *outLine = nullptr;
  if (outFace != nullptr) *outFace = nullptr;
  const double x = CvWindowPointX(windowPoint);
  const double y = CvWindowPointY(windowPoint);

  if (CvMClipboard::Get().mPickFirstSelectedVertex != 0 && outVertex != nullptr) {
    double t = kInf;
    bool preferred = false;
    CvMVertex* v = PickVertex(x, y, p0, p1, nullptr, nullptr, &t, &preferred, nullptr);
    *outVertex = v;
    *outDepth = t;
    return v != nullptr ? this : nullptr;
  }
  if (!PointNearProjection(x, y)) return nullptr;

  double tF = kInf, tL = kInf, tV = kInf;
  CvMFace* f = nullptr;
  CvMLine* l = nullptr;
  CvMVertex* v = nullptr;
  bool onFace = false;
  bool vertexPreferred = false;
  if (outFace != nullptr) {
    f = PickFace(x, y, p0, p1, &tF, nullptr);
    if (CvFailed()) return nullptr;
  }
  if (outLine != nullptr) {
    l = PickLine(x, y, p0, p1, f, &tL, &onFace, nullptr, outFace == nullptr);
    if (CvFailed()) return nullptr;
  }
  if (outVertex != nullptr) {
    CvMFace* prefFace = f;
    CvMLine* prefLine = l;
    if (f != nullptr && l != nullptr) {
      if (tL <= tF) {
        prefFace = nullptr;
      } else {
        prefLine = nullptr;
      }
    }
    v = PickVertex(x, y, p0, p1, prefFace, prefLine, &tV, &vertexPreferred, nullptr);
    if (CvFailed()) return nullptr;
  }
  if (f == nullptr && l == nullptr && v == nullptr) return nullptr;

  enum { kVertex, kLine, kFace } winner;
  if (v != nullptr && (vertexPreferred || outFace == nullptr)) {
    winner = kVertex;
  } else if (l != nullptr && onFace) {
    winner = kLine;
  } else if (outVertex != nullptr && outLine == nullptr && outFace == nullptr) {
    winner = kVertex;
  } else if (outVertex != nullptr) {
    if (tV < tL) {
      winner = tV < tF ? kVertex : kFace;
    } else {
      winner = tL < tF ? kLine : kFace;
    }
  } else if (outLine != nullptr && outFace != nullptr) {
    winner = tL < tF ? kLine : kFace;
  } else if (outFace != nullptr) {
    winner = kFace;
  } else {
    winner = kLine;
  }
  switch (winner) {
    case kVertex:
      *outVertex = v;
      *outDepth = tV;
      break;
    case kLine:
      *outLine = l;
      *outDepth = tL;
      break;
    case kFace:
      *outFace = f;
      *outDepth = tF;
      break;
  }
  if (outFace != nullptr) *outFace = f;
  const bool any = (outFace != nullptr && *outFace != nullptr) || (outLine != nullptr && *outLine != nullptr) ||
                   (outVertex != nullptr && *outVertex != nullptr);
  return any ? this : nullptr;
}

// ---------------------------------------------------------------------------
// Quick reject and rectangle tests

bool CvMMeshObj::PointNearProjection(double x, double y) const {
  bool right = false, left = false, below = false, above = false;
  if (CvMPickCache* cache = const_cast<CvMMeshObj*>(this)->PickCache()) {
    // A vertex is looked at only when it would settle a side still open (a
    // free slot's NaN position settles none).
    const size_t n = cache->mVertices.size();
    const double* px = cache->mX.data();
    const double* py = cache->mY.data();
    const double* pz = cache->mZ.data();
    for (size_t i = 0; i < n; ++i) {
      const bool r = px[i] > x - 5.0, l = px[i] < x + 5.0, b = py[i] > y - 5.0, a = py[i] < y + 5.0;
      if (!((r && !right) || (l && !left) || (b && !below) || (a && !above))) continue;
      if (pz[i] < 0.0 || !VertexOfObject(cache->mVertices[i])) continue;
      right = right || r;
      left = left || l;
      below = below || b;
      above = above || a;
      if (right && left && below && above) return true;
    }
    return false;
  }
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    if (!VertexOfObject(v) || v->mScreenPos.z < 0.0) continue;
    right = right || v->mScreenPos.x > x - 5.0;
    left = left || v->mScreenPos.x < x + 5.0;
    below = below || v->mScreenPos.y > y - 5.0;
    above = above || v->mScreenPos.y < y + 5.0;
    if (right && left && below && above) return true;
  }
  return false;
}

bool CvMMeshObj::AllVerticesInRect(const CvVec3& lo, const CvVec3& hi) const {
  bool tested = false;
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    if (!VertexOfObject(v)) continue;
    const CvVec3& s = v->mScreenPos;
    if (s.z < 0.0 || s.x < lo.x || s.x > hi.x || s.y < lo.y || s.y > hi.y) return false;
    tested = true;
  }
  return tested;
}

bool CvMMeshObj::RectOverlapsProjection(const CvVec3& lo, const CvVec3& hi) const {
  // Side of the first vertex per axis: -1 before the rectangle, +1 beyond
  // it, 0 within. An axis is settled once a vertex is not strictly on the
  // first vertex's outer side.
  bool first = true;
  int sideX = 0, sideY = 0;
  bool settledX = false, settledY = false;
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    if (!VertexOfObject(v) || v->mScreenPos.z < 0.0) continue;
    const CvVec3& s = v->mScreenPos;
    if (first) {
      sideX = s.x < lo.x ? -1 : (s.x > hi.x ? 1 : 0);
      sideY = s.y < lo.y ? -1 : (s.y > hi.y ? 1 : 0);
      first = false;
    }
    if (!settledX) settledX = sideX == 0 || (sideX < 0 && s.x >= lo.x) || (sideX > 0 && s.x <= hi.x);
    if (!settledY) settledY = sideY == 0 || (sideY < 0 && s.y >= lo.y) || (sideY > 0 && s.y <= hi.y);
    if (settledX && settledY) return true;
  }
  return first;
}

void CvMMeshObj::RayFaceDepth(CvMFace* face, const CvVec3& p0, const CvVec3& p1, double* inOutT) {
  CvMVertex* c[3];
  face->GetCorners(c);
  CvVec3 dir;
  CvVec3Sub(&p1, &p0, &dir);
  const double len2 = CvVec3LengthSquared(&dir);
  for (CvMVertex* v : c) {
    CvVec3 rel;
    CvVec3Sub(&v->mPos, &p0, &rel);
    const double s = CvVec3Dot(&rel, &dir) / len2;
    if (s < *inOutT) *inOutT = s;
  }
}

bool CvMMeshObj::FaceRectCrossingDepth(const CvVec3& lo, const CvVec3& hi, CvMFace* face, const CvVec3 projected[3],
                                       const CvVec3& p0, const CvVec3& p1, double* inOutT) {
  bool found = false;
  auto take = [&](const CvVec3& point) {
    const double s = SegmentParameter(p0, p1, point);
    if (!found || s < *inOutT) *inOutT = s;
    found = true;
  };
  CvMLine* lines[3];
  face->GetLines(lines);
  for (CvMLine* line : lines) {
    const CvVec3& a = line->mV0->mScreenPos;
    const CvVec3& b = line->mV1->mScreenPos;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // Left, top, right, bottom.
    const double borders[4] = {lo.x, lo.y, hi.x, hi.y};
    for (int k = 0; k < 4; ++k) {
      const bool vertical = (k % 2) == 0;  // x = const
      const double u = vertical ? (borders[k] - a.x) / dx : (borders[k] - a.y) / dy;
      if (!(u > 0.0 && u < 1.0)) continue;
      const double other = vertical ? a.y + u * dy : a.x + u * dx;
      const bool inSpan = vertical ? (other > lo.y && other < hi.y) : (other > lo.x && other < hi.x);
      if (!inSpan) continue;
      take(line->PointAt(u));
    }
  }
  CvMVertex* corners[3];
  face->GetCorners(corners);
  for (int i = 0; i < 3; ++i) {
    if (StrictlyInsideRect(projected[i].x, projected[i].y, lo, hi)) take(corners[i]->mPos);
  }
  return found;
}

bool CvMMeshObj::PickPointOnFace(const CvVec3& lo, const CvVec3& hi, CvMVertex* const corners[3],
                                 const CvVec3 projected[3], const CvVec3& p0, const CvVec3& p1, double* outT) {
  const double x = (lo.x + hi.x) / 2.0;
  const double y = (lo.y + hi.y) / 2.0;
  double c1, c2, c3;
  CornerCrosses(projected, x, y, &c1, &c2, &c3);
  if (!TriangleHoldsPoint(c1, c2, c3)) return false;
  CvVec3 n = TriangleNormal(corners[0]->mPos, corners[1]->mPos, corners[2]->mPos);
  double t = 0.0;
  // A face whose projection has an area and holds the centre cannot be
  // parallel to a ray through that centre.
  CV_ASSERT(CvIntersectSegmentPlaneParam(&p0, &p1, &n, &corners[0]->mPos, &t) != -1);
  *outT = t;
  return true;
}

CvMFace* CvMMeshObj::PickFaceInRect(const CvVec3& lo, const CvVec3& hi, const CvVec3& p0, const CvVec3& p1,
                                    double* outT, const CvArray<CvMFace*>* faces) {
  *outT = kInf;
  CvMFace* best = nullptr;
  ForEachElement(faces, mFaces, [&](CvMFace* face) {
    if (face->mFaceFlags & kCvFaceHidden) return true;
    CvMVertex* c[3];
    face->GetCorners(c);
    const CvVec3 proj[3] = {c[0]->mScreenPos, c[1]->mScreenPos, c[2]->mScreenPos};
    double t = kInf;
    bool have = false;
    switch (ClassifyTriangleInRect(lo, hi, proj)) {
      case 0:
        RayFaceDepth(face, p0, p1, &t);
        have = true;
        break;
      case 1:
        have = FaceRectCrossingDepth(lo, hi, face, proj, p0, p1, &t) || PickPointOnFace(lo, hi, c, proj, p0, p1, &t);
        break;
      default:
        break;
    }
    if (have && t < *outT) {
      *outT = t;
      best = face;
    }
    return true;
  });
  return best;
}

CvMVertex* CvMMeshObj::NearestVertexInRect(const CvVec3& lo, const CvVec3& hi, const CvVec3& p0, const CvVec3& p1,
                                           double* outT) {
  CvMVertex* best = nullptr;
  double bestT = kInf;
  for (CvMVertex* v = mVertices->First(); v != nullptr; v = v->Next()) {
    if (!VertexPickable(v) || !StrictlyInsideRect(v->mScreenPos.x, v->mScreenPos.y, lo, hi)) continue;
    const double t = RayParamOfPoint(v->mPos, p0, p1);
    if (best == nullptr || t < bestT) {
      best = v;
      bestT = t;
    }
  }
  if (best != nullptr) *outT = bestT;
  return best;
}

// ---------------------------------------------------------------------------
// Point picks

CvMFace* CvMMeshObj::PickFace(double x, double y, const CvVec3& p0, const CvVec3& p1, double* outT,
                              const CvArray<CvMFace*>* faces) {
  *outT = kInf;
  if (faces != nullptr && faces->mCount == 0) return nullptr;
  const bool selectedOnly = CvTreePickSettingsOf(*this).mSelectedOnly;
  CvMFace* best = nullptr;
  double bestDepth = kInf;
  // One face with its corners' screen positions; every test reads only
  // what it needs, the screen tests first.
  auto consider = [&](CvMFace* face, const CvVec3& s0, const CvVec3& s1, const CvVec3& s2) {
    if (OutsideXRange(x, s0.x, s1.x, s2.x)) return;
    if (s0.z < 0.0 || s1.z < 0.0 || s2.z < 0.0) return;
    const CvVec3 proj[3] = {s0, s1, s2};
    double c1, c2, c3;
    CornerCrosses(proj, x, y, &c1, &c2, &c3);
    if (!TriangleHoldsPoint(c1, c2, c3)) return;
    if (face->mFaceFlags & kCvFaceHidden) return;
    if (selectedOnly && !face->AllLinesSelected()) return;
    double depth;
    if (std::fabs(c1 * c2) <= 1e-16 || std::fabs(c3 * c2) <= 1e-16) {
      depth = proj[0].z;
      for (int i = 1; i < 3; ++i) {
        if (proj[i].z <= depth) depth = proj[i].z;
      }
    } else {
      const CvVec3 flat[3] = {{proj[0].x, proj[0].y, 0.0}, {proj[1].x, proj[1].y, 0.0}, {proj[2].x, proj[2].y, 0.0}};
      const CvVec3 at{x, y, 0.0};
      double u = 0.0, v = 0.0;
      CvTriangleParams(flat, &at, &u, &v);
      depth = (1.0 - u - v) * proj[0].z + u * proj[1].z + v * proj[2].z;
    }
    if (depth < bestDepth) {
      bestDepth = depth;
      best = face;
    }
  };
  auto considerLive = [&](CvMFace* face) {
    CvMVertex* c[3];
    face->GetCorners(c);
    consider(face, c[0]->mScreenPos, c[1]->mScreenPos, c[2]->mScreenPos);
  };
  CvMPickCache* cache = faces == nullptr ? PickCache() : nullptr;
  if (cache != nullptr) {
    const size_t n = cache->mFaces.size();
    const int32_t* k = cache->mFaceCorners.data();
    const double* px = cache->mX.data();
    for (size_t i = 0; i < n; ++i, k += 3) {
      if (cache->mFaceLive[i] != CvMPickCache::kCached) {
        if (cache->mFaceLive[i] == CvMPickCache::kLive) considerLive(cache->mFaces[i]);
        continue;
      }
      const double x0 = px[k[0]], x1 = px[k[1]], x2 = px[k[2]];
      if (OutsideXRange(x, x0, x1, x2)) continue;
      const CvVec3 s0{x0, cache->mY[k[0]], cache->mZ[k[0]]};
      const CvVec3 s1{x1, cache->mY[k[1]], cache->mZ[k[1]]};
      const CvVec3 s2{x2, cache->mY[k[2]], cache->mZ[k[2]]};
      consider(cache->mFaces[i], s0, s1, s2);
    }
  } else {
    ForEachElement(faces, mFaces, [&](CvMFace* face) {
      considerLive(face);
      return true;
    });
  }
  if (best == nullptr) return nullptr;
  CvMVertex* c[3];
  best->GetCorners(c);
  CvVec3 n = TriangleNormal(c[0]->mPos, c[1]->mPos, c[2]->mPos);
  double t = 0.0;
  if (CvIntersectSegmentPlaneParam(&p0, &p1, &n, &c[0]->mPos, &t) == -1) return nullptr;
  *outT = t;
  return best;
}

CvMLine* CvMMeshObj::PickLine(double x, double y, const CvVec3& p0, const CvVec3& p1, CvMFace* preferred,
                              double* outT, bool* outOnFace, const CvArray<CvMLine*>* lines, bool anyLine) {
  const CvPickSettings& pick = CvTreePickSettingsOf(*this);
  const double h = 3.0 * pick.mMagnification;
  *outT = kInf;
  *outOnFace = false;
  if (lines != nullptr && lines->mCount == 0) return nullptr;
  const bool selectedOnly = pick.mSelectedOnly;
  // The body display modes draw only the outline classes: a line they leave
  // out cannot be picked either.
  CvObjectView* shownIn = GetProjectionView();
  const int bodyMode = shownIn != nullptr ? shownIn->GetBoneDisplayMode() : 0;
  const bool outlinesOnly =
      (bodyMode == 4 || bodyMode == 5 || bodyMode == 7) && gCvMeshDrawHooks.mBodyLineClass != nullptr;
  CvMLine* best = nullptr;
  double bestRank = kInf;
  auto consider = [&](CvMLine* line, const CvVec3& a, const CvVec3& b) {
    const bool inX = (x > a.x - h && x < b.x + h) || (x > b.x - h && x < a.x + h);
    if (!inX) return;
    const bool inY = (y > a.y - h && y < b.y + h) || (y > b.y - h && y < a.y + h);
    if (!inY || a.z < 0.0 || b.z < 0.0) return;
    const double n = a.x * b.y - b.x * a.y + y * (b.x - a.x) + x * (a.y - b.y);
    const double den = (b.x - a.x) * (b.x - a.x) + (a.y - b.y) * (a.y - b.y);
    // A line projected to a point gives 0 / 0 and drops out here.
    if (!(n * n / den <= 2.0 * h * h)) return;
    if ((line->mFlags & (kCvLineHidden | kCvLineDiagonal)) != 0 || line->RefItem() != nullptr) return;
    if (selectedOnly && (line->mFlags & kCvLineSelected) == 0) return;
    if (outlinesOnly && gCvMeshDrawHooks.mBodyLineClass(this, line, bodyMode) == 0) return;
    const double rank = a.z + b.z;
    bool candidate = false;
    bool onFace = false;
    if (preferred != nullptr && line->TouchesFaceViaTwins(preferred)) {
      candidate = true;
      onFace = true;
    } else if (line->mFaceA == nullptr || line->mFaceB == nullptr || anyLine) {
      candidate = true;
    } else {
      // Between two faces only a silhouette or an edge-on line counts.
      const int oa = line->mFaceA->ScreenOrientation();
      const int ob = line->mFaceB->ScreenOrientation();
      candidate = oa != -1 && ob != -1 && (oa != ob || oa == 0);
    }
    if (candidate && rank < bestRank) {
      bestRank = rank;
      best = line;
      *outOnFace = onFace;
    }
  };
  CvMPickCache* cache = lines == nullptr ? PickCache() : nullptr;
  if (cache != nullptr) {
    const size_t n = cache->mLines.size();
    const int32_t* k = cache->mLineEnds.data();
    const double* px = cache->mX.data();
    for (size_t i = 0; i < n; ++i, k += 2) {
      CvMLine* line = cache->mLines[i];
      if (cache->mLineLive[i] != CvMPickCache::kCached) {
        if (cache->mLineLive[i] == CvMPickCache::kLive) consider(line, line->mV0->mScreenPos, line->mV1->mScreenPos);
        continue;
      }
      const double ax = px[k[0]], bx = px[k[1]];
      if (!((x > ax - h && x < bx + h) || (x > bx - h && x < ax + h))) continue;
      consider(line, CvVec3{ax, cache->mY[k[0]], cache->mZ[k[0]]}, CvVec3{bx, cache->mY[k[1]], cache->mZ[k[1]]});
    }
  } else {
    ForEachElement(lines, mLines, [&](CvMLine* line) {
      consider(line, line->mV0->mScreenPos, line->mV1->mScreenPos);
      return true;
    });
  }
  if (best == nullptr) return nullptr;
  // The ray's point nearest to the line's carrier: the plane through the line
  // that holds the common perpendicular's direction.
  CvVec3 d;
  CvVec3Sub(&best->mV1->mPos, &best->mV0->mPos, &d);
  CvVec3 r;
  CvVec3Sub(&p1, &p0, &r);
  CvVec3Normalize(&r);
  CvVec3 rd;
  CvVec3Cross(&r, &d, &rd);
  CvVec3 n;
  CvVec3Cross(&d, &rd, &n);
  double t = 0.0;
  if (CvIntersectSegmentPlaneParam(&p0, &p1, &n, &best->mV0->mPos, &t) == -1) t = 1.0;
  *outT = t;
  return best;
}

CvMVertex* CvMMeshObj::PickVertex(double x, double y, const CvVec3& p0, const CvVec3& p1, CvMFace* preferredFace,
                                  CvMLine* preferredLine, double* outT, bool* outPreferred,
                                  const CvArray<CvMVertex*>* vertices) {
  *outT = kInf;
  *outPreferred = false;
  if (vertices != nullptr && vertices->mCount == 0) return nullptr;

  if (CvMClipboard::Get().mPickFirstSelectedVertex != 0) {
    CvMVertex* v = vertices != nullptr ? (*vertices)[0] : mVertices->First();
    for (; v != nullptr; v = v->Next()) {
      if (v->mFlags & kCvVtxSelected) {
        // A finite depth keeps the caller's hit point on the vertex.
        *outT = RayParamOfPoint(v->mPos, p0, p1);
        return v;
      }
    }
    return nullptr;
  }

  const CvPickSettings& pick = CvTreePickSettingsOf(*this);
  const double reach = 6.0 * pick.mMagnification;
  const bool selectedOnly = pick.mSelectedOnly;
  CvMVertex* prefs[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  if (preferredFace != nullptr) preferredFace->GetCorners(prefs);
  if (preferredLine != nullptr) {
    prefs[3] = preferredLine->mV0;
    prefs[4] = preferredLine->mV1;
  }
  CvMVertex* best = nullptr;
  bool bestPreferred = false;
  double bestDistance = kInf;
  double bestDepth = kInf;
  // One vertex that passed the reach test at its screen distance.
  auto consider = [&](CvMVertex* v, double distance) {
    if (!VertexPickable(v)) return;
    if (selectedOnly && (v->mFlags & kCvVtxSelected) == 0) return;
    bool isPreferred = false;
    for (CvMVertex* p : prefs) isPreferred = isPreferred || (p != nullptr && p == v);
    if (isPreferred) {
      if (!bestPreferred || distance < bestDistance) {
        best = v;
        bestDistance = distance;
        bestPreferred = true;
      }
    } else if (!bestPreferred && (best == nullptr || v->mScreenPos.z < bestDepth)) {
      best = v;
      bestDepth = v->mScreenPos.z;
    }
  };
  CvMPickCache* cache = vertices == nullptr ? PickCache() : nullptr;
  if (cache != nullptr) {
    const size_t n = cache->mVertices.size();
    const double* px = cache->mX.data();
    const double* py = cache->mY.data();
    for (size_t i = 0; i < n; ++i) {
      // A free slot's NaN position is never within reach.
      const double distance = std::fabs(y - py[i]) + std::fabs(x - px[i]);
      if (distance < reach) consider(cache->mVertices[i], distance);
    }
  } else {
    ForEachElement(vertices, mVertices, [&](CvMVertex* v) {
      // The reach test reads only the vertex itself, so it goes first.
      const double distance = std::fabs(y - v->mScreenPos.y) + std::fabs(x - v->mScreenPos.x);
      if (distance < reach) consider(v, distance);
      return true;
    });
  }
  if (best == nullptr) return nullptr;
  *outPreferred = bestPreferred;
  *outT = RayParamOfPoint(best->mPos, p0, p1);
  return best;
}
