// Primitive shapes: rectangle, disc, box, cone, cylinder and sphere fitted
// into the box of two corners, whole or as the half that ends on the centre
// plane of a symmetric document.
//
// Ring shapes turn about y. A ring of n points at height y starts at the
// minimum z on the line x = centre x and runs at the angles
// k * 6.28318530717958 / n + 3.14159265358979. The half ring runs from
// angle pi to 2 pi: points while 2k <= n; for odd n one more point, the
// midpoint of the next ring point and the last one, which lies on the plane.
//
// Vertex, line and face orders are fixed: other code (file writers, tests,
// texture projection) sees them, so every shape makes its vertices and
// faces in one documented order.
#include <cmath>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMUtils.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"

namespace {

// Centre and radii of the footprint of the box of a and b.
struct Footprint {
  double cx, cz, rx, rz;
};

Footprint FootprintOf(const CvVec3& a, const CvVec3& b, bool symmetric) {
  Footprint f;
  f.cx = symmetric ? b.x : (a.x + b.x) / 2.0;
  f.cz = (a.z + b.z) / 2.0;
  f.rx = symmetric ? std::fabs(a.x - b.x) : std::fabs(a.x - b.x) / 2.0;
  f.rz = std::fabs(a.z - b.z) / 2.0;
  return f;
}

// The positions of one ring (whole or half) at height y with radius factors
// fx, fz around the footprint centre.
std::vector<CvVec3> RingPositions(const Footprint& c, double y, double fx, double fz, bool half, int n) {
  std::vector<CvVec3> out;
  auto at = [&](int k) {
    const double t = k * (2.0 * kCvPi) / n + kCvPi;
    return CvVec3{c.cx + fx * std::sin(t), y, c.cz + fz * std::cos(t)};
  };
  if (!half) {
    for (int k = 0; k < n; ++k) out.push_back(at(k));
    return out;
  }
  for (int k = 0; 2 * k <= n; ++k) out.push_back(at(k));
  if (n % 2 == 1) {
    // The point past the plane, pulled back to the middle of its segment.
    const CvVec3 next = at((n + 1) / 2);
    const CvVec3& last = out.back();
    out.push_back(CvVec3{(next.x + last.x) / 2.0, (next.y + last.y) / 2.0, (next.z + last.z) / 2.0});
  }
  return out;
}

// Shared steps of the shape builders: vertices, faces and line flags, each
// stopping at the first error.
class CvMPrimitiveBuilder {
 public:
  explicit CvMPrimitiveBuilder(CvMMeshObj* mesh) : mMesh(mesh) {
    mMaterial = mesh->CurrentMaterial(0);
    if (mMaterial == nullptr && !CvFailed()) CvOutOfMemory();
  }

  CvMVertex* Vertex(const CvVec3& p, uint32_t flags = 0) {
    if (CvFailed()) return nullptr;
    CvMVertex* v = mMesh->NewVertexAt(p);
    if (v == nullptr) {
      if (!CvFailed()) CvOutOfMemory();
      return nullptr;
    }
    v->mFlags |= flags;
    mMade.push_back(v);
    return v;
  }

  void Face(CvMVertex* a, CvMVertex* b, CvMVertex* c) {
    if (CvFailed()) return;
    if (mMesh->NewFaceFromVertices(a, b, c, mMaterial) == nullptr && !CvFailed()) CvOutOfMemory();
  }

  // Sets flags on the line between two vertices; a missing line is an
  // internal consistency failure of the builder.
  void LineFlags(CvMVertex* a, CvMVertex* b, uint32_t flags, int line) {
    if (CvFailed()) return;
    CvMLine* l = a->LineTo(b);
    if (l == nullptr) {
      CvSetAssertText(__FILE__, line);
      CvRaiseError();
    }
    l->mFlags |= flags;
  }

  // Normals of the new vertices, the geometry mark, and the symmetric flag.
  void Finish(bool symmetric) {
    if (CvFailed()) return;
    for (CvMVertex* v : mMade) v->UpdateNormal();
    mMesh->InvalidateGeometry();
    if (symmetric) mMesh->SetSymmetric(1);
  }

 private:
  CvMMeshObj* mMesh;
  CvMShader* mMaterial = nullptr;
  std::vector<CvMVertex*> mMade;
};

}  // namespace

void CvMMeshPublicOps::MakeRectanglePlane(const CvVec3& a, const CvVec3& b, bool symmetric) {
  CvMPrimitiveBuilder make(Mesh());
  const uint32_t plane = symmetric ? static_cast<uint32_t>(kCvVtxCentre) : 0u;
  CvMVertex* v0 = make.Vertex(CvVec3{a.x, a.y, a.z});
  CvMVertex* v1 = make.Vertex(CvVec3{b.x, a.y, a.z}, plane);
  CvMVertex* v2 = make.Vertex(CvVec3{b.x, a.y, b.z}, plane);
  CvMVertex* v3 = make.Vertex(CvVec3{a.x, a.y, b.z});
  make.Face(v0, v1, v2);
  make.Face(v2, v3, v0);
  make.LineFlags(v0, v2, kCvLineDiagonal, __LINE__);
  make.Finish(symmetric);
}

void CvMMeshPublicOps::MakeDisc(const CvVec3& a, const CvVec3& b, bool symmetric, int n) {
  CvMPrimitiveBuilder make(Mesh());
  const Footprint c = FootprintOf(a, b, symmetric);
  const double y = (a.y + b.y) / 2.0;
  const uint32_t plane = symmetric ? static_cast<uint32_t>(kCvVtxCentre) : 0u;
  CvMVertex* m = make.Vertex(CvVec3{c.cx, y, c.cz}, plane);
  const std::vector<CvVec3> ring = RingPositions(c, y, c.rx, c.rz, symmetric, n);
  std::vector<CvMVertex*> p;
  for (size_t k = 0; k < ring.size(); ++k) {
    const bool end = k == 0 || k + 1 == ring.size();
    p.push_back(make.Vertex(ring[k], end ? plane : 0));
  }
  if (CvFailed()) return;
  for (size_t k = 0; k + 1 < p.size(); ++k) make.Face(m, p[k], p[k + 1]);
  if (!symmetric) make.Face(m, p.back(), p.front());
  make.Finish(symmetric);
}

void CvMMeshPublicOps::MakeBox(const CvVec3& a, const CvVec3& b, bool symmetric) {
  CvMPrimitiveBuilder make(Mesh());
  const uint32_t plane = symmetric ? static_cast<uint32_t>(kCvVtxCentre) : 0u;
  CvMVertex* v0 = make.Vertex(CvVec3{a.x, a.y, a.z});
  CvMVertex* v1 = make.Vertex(CvVec3{b.x, a.y, a.z}, plane);
  CvMVertex* v2 = make.Vertex(CvVec3{b.x, a.y, b.z}, plane);
  CvMVertex* v3 = make.Vertex(CvVec3{a.x, a.y, b.z});
  CvMVertex* v4 = make.Vertex(CvVec3{a.x, b.y, a.z});
  CvMVertex* v5 = make.Vertex(CvVec3{b.x, b.y, a.z}, plane);
  CvMVertex* v6 = make.Vertex(CvVec3{b.x, b.y, b.z}, plane);
  CvMVertex* v7 = make.Vertex(CvVec3{a.x, b.y, b.z});
  if (CvFailed()) return;
  // Bottom, far z, low x, near z, high x (open in the half), top.
  make.Face(v0, v2, v1);
  make.Face(v0, v3, v2);
  make.LineFlags(v0, v2, kCvLineDiagonal, __LINE__);
  make.Face(v2, v7, v6);
  make.Face(v7, v2, v3);
  make.LineFlags(v2, v7, kCvLineDiagonal, __LINE__);
  make.Face(v4, v7, v3);
  make.Face(v4, v3, v0);
  make.LineFlags(v4, v3, kCvLineDiagonal, __LINE__);
  make.Face(v5, v4, v0);
  make.Face(v5, v0, v1);
  make.LineFlags(v5, v0, kCvLineDiagonal, __LINE__);
  if (!symmetric) {
    make.Face(v5, v1, v2);
    make.Face(v5, v2, v6);
    make.LineFlags(v2, v5, kCvLineDiagonal, __LINE__);
  }
  make.Face(v4, v5, v6);
  make.Face(v4, v6, v7);
  make.LineFlags(v4, v6, kCvLineDiagonal, __LINE__);
  // The box's edges are sharp; the half's edges on the plane are not.
  make.LineFlags(v0, v3, kCvLineSharp, __LINE__);
  make.LineFlags(v4, v7, kCvLineSharp, __LINE__);
  make.LineFlags(v0, v4, kCvLineSharp, __LINE__);
  make.LineFlags(v3, v7, kCvLineSharp, __LINE__);
  make.LineFlags(v0, v1, kCvLineSharp, __LINE__);
  make.LineFlags(v2, v3, kCvLineSharp, __LINE__);
  make.LineFlags(v4, v5, kCvLineSharp, __LINE__);
  make.LineFlags(v6, v7, kCvLineSharp, __LINE__);
  if (!symmetric) {
    make.LineFlags(v1, v2, kCvLineSharp, __LINE__);
    make.LineFlags(v5, v6, kCvLineSharp, __LINE__);
    make.LineFlags(v1, v5, kCvLineSharp, __LINE__);
    make.LineFlags(v2, v6, kCvLineSharp, __LINE__);
  }
  make.Finish(symmetric);
}

void CvMMeshPublicOps::MakeCone(const CvVec3& a, const CvVec3& b, bool symmetric, int n) {
  CvMPrimitiveBuilder make(Mesh());
  const Footprint c = FootprintOf(a, b, symmetric);
  const uint32_t plane = symmetric ? static_cast<uint32_t>(kCvVtxCentre) : 0u;
  CvMVertex* base = make.Vertex(CvVec3{c.cx, a.y, c.cz}, plane);
  CvMVertex* apex = make.Vertex(CvVec3{c.cx, b.y, c.cz}, kCvVtxCorner | plane);
  const std::vector<CvVec3> ring = RingPositions(c, a.y, c.rx, c.rz, symmetric, n);
  std::vector<CvMVertex*> p;
  for (size_t k = 0; k < ring.size(); ++k) {
    const bool end = k == 0 || k + 1 == ring.size();
    p.push_back(make.Vertex(ring[k], end ? plane : 0));
  }
  if (CvFailed()) return;
  auto pair = [&](CvMVertex* pk, CvMVertex* pn) {
    make.Face(base, pn, pk);
    make.Face(apex, pk, pn);
    make.LineFlags(pk, pn, kCvLineSharp, __LINE__);
  };
  for (size_t k = 0; k + 1 < p.size(); ++k) pair(p[k], p[k + 1]);
  if (!symmetric) pair(p.back(), p.front());
  make.Finish(symmetric);
}

void CvMMeshPublicOps::MakeCylinder(const CvVec3& a, const CvVec3& b, bool symmetric, int n) {
  CvMPrimitiveBuilder make(Mesh());
  const Footprint c = FootprintOf(a, b, symmetric);
  const uint32_t plane = symmetric ? static_cast<uint32_t>(kCvVtxCentre) : 0u;
  CvMVertex* bottom = make.Vertex(CvVec3{c.cx, a.y, c.cz}, plane);
  CvMVertex* top = make.Vertex(CvVec3{c.cx, b.y, c.cz}, kCvVtxCorner | plane);
  const std::vector<CvVec3> upper = RingPositions(c, b.y, c.rx, c.rz, symmetric, n);
  const std::vector<CvVec3> lower = RingPositions(c, a.y, c.rx, c.rz, symmetric, n);
  std::vector<CvMVertex*> t;
  std::vector<CvMVertex*> d;
  for (size_t k = 0; k < upper.size(); ++k) {
    const uint32_t flags = k == 0 || k + 1 == upper.size() ? plane : 0;
    t.push_back(make.Vertex(upper[k], flags));
    d.push_back(make.Vertex(lower[k], flags));
  }
  if (CvFailed()) return;
  auto pair = [&](size_t k, size_t j) {
    make.Face(bottom, d[j], d[k]);
    make.Face(t[k], d[k], d[j]);
    make.Face(t[j], t[k], d[j]);
    make.Face(top, t[k], t[j]);
    make.LineFlags(d[j], d[k], kCvLineSharp, __LINE__);
    make.LineFlags(t[k], d[j], kCvLineDiagonal, __LINE__);
    make.LineFlags(t[k], t[j], kCvLineSharp, __LINE__);
  };
  for (size_t k = 0; k + 1 < t.size(); ++k) pair(k, k + 1);
  if (!symmetric) pair(t.size() - 1, 0);
  make.Finish(symmetric);
}

void CvMMeshPublicOps::MakeSphere(const CvVec3& a, const CvVec3& b, bool symmetric, int n) {
  CvMPrimitiveBuilder make(Mesh());
  const Footprint c = FootprintOf(a, b, symmetric);
  const uint32_t plane = symmetric ? static_cast<uint32_t>(kCvVtxCentre) : 0u;
  int m = n / 2;
  if (m < 2) m = 2;
  CvMVertex* south = make.Vertex(CvVec3{c.cx, a.y, c.cz}, plane);
  CvMVertex* north = make.Vertex(CvVec3{c.cx, b.y, c.cz}, plane);
  std::vector<std::vector<CvMVertex*>> rings;
  for (int i = 1; i < m; ++i) {
    const double p = i * kCvPi / m;
    const double y = a.y + (1.0 - std::cos(p)) * (b.y - a.y) / 2.0;
    const std::vector<CvVec3> ring = RingPositions(c, y, c.rx * std::sin(p), c.rz * std::sin(p), symmetric, n);
    std::vector<CvMVertex*> r;
    for (size_t k = 0; k < ring.size(); ++k) {
      const bool end = k == 0 || k + 1 == ring.size();
      r.push_back(make.Vertex(ring[k], end ? plane : 0));
    }
    rings.push_back(std::move(r));
  }
  if (CvFailed()) return;
  // Consecutive point pairs of a ring, with the closing pair of a whole one.
  const size_t count = rings.front().size();
  const size_t pairs = symmetric ? count - 1 : count;
  const std::vector<CvMVertex*>& first = rings.front();
  for (size_t k = 0; k < pairs; ++k) make.Face(south, first[(k + 1) % count], first[k]);
  for (size_t i = 1; i < rings.size(); ++i) {
    const std::vector<CvMVertex*>& lo = rings[i - 1];
    const std::vector<CvMVertex*>& hi = rings[i];
    for (size_t k = 0; k < pairs; ++k) {
      const size_t j = (k + 1) % count;
      make.Face(lo[k], hi[j], hi[k]);
      make.Face(hi[j], lo[k], lo[j]);
      make.LineFlags(hi[j], lo[k], kCvLineDiagonal, __LINE__);
    }
  }
  const std::vector<CvMVertex*>& last = rings.back();
  for (size_t k = 0; k < pairs; ++k) make.Face(north, last[k], last[(k + 1) % count]);
  make.Finish(symmetric);
}
