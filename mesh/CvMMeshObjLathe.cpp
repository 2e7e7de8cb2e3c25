// The lathe: a profile of lines turned about the mesh's z axis into a solid
// of revolution. Every profile vertex is copied round the axis in n steps
// and its copies are joined into a ring of lines; the profile lines are
// copied between neighbouring steps and the loops between them are filled.
// A symmetric lathe builds only the half turn on one side of the centre
// plane x = 0, starting and ending on it.
//
// While it runs, the profile vertices carry their index above a base mark
// (every other vertex carries the limit base + k), so a line's ends name
// their rings directly.
#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMUtils.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvwalk::Append;

namespace {

// The rotation by `angle` about the vertical axis through (0, 0, z).
CvMatrix TurnAbout(double z, double angle) {
  CvMatrix m;
  CvMatrixIdentity(&m);
  const CvVec3 up{0.0, 0.0, z};
  const CvVec3 down{0.0, 0.0, -z};
  const CvVec3 axis{0.0, 0.0, 1.0};
  CvMatrixTranslateBefore(&m, &up, &m);
  CvMatrixRotateAxis(&m, angle, &axis, &m);
  CvMatrixTranslateBefore(&m, &down, &m);
  return m;
}

CvVec3 Turned(const CvVec3& p, int i, int n) {
  const CvMatrix m = TurnAbout(p.z, i * (2.0 * kCvPi) / n);
  CvVec3 out;
  CvMatrixTransformPoint(&m, &p, &out);
  return out;
}

// Copy 0 of a profile vertex: the first member of its ring whose first line
// has no face, or a new vertex joined to its ring.
CvMVertex* FirstCopy(CvMMeshObj* mesh, CvMVertex* v) {
  if (CvMVertex* m = v->FirstFacelessRingMember()) return m;
  CvMVertex* c = mesh->NewVertexAt(v->mPos);
  if (c == nullptr) return nullptr;
  v->JoinRing(c);
  return c;
}

}  // namespace

void CvMMeshObj::RevolveVertexPlain(int n, CvMVertex* v, CvArray<CvMVertex*>* ring, CvArray<CvMLine*>* ringLines) {
  const double radius = std::sqrt(v->mPos.x * v->mPos.x + v->mPos.y * v->mPos.y);
  CvMVertex* first = FirstCopy(this, v);
  if (first == nullptr || !Append(ring, first)) return;
  if (GetTolerance() > radius) return;
  CvMVertex* previous = first;
  for (int i = 1; i < n; ++i) {
    CvMVertex* c = NewVertexAt(Turned(v->mPos, i, n));
    if (c == nullptr) return;
    CvMLine* l = ConnectVertices(c, previous);
    if (l == nullptr || !Append(ringLines, l) || !Append(ring, c)) return;
    previous = c;
  }
  if (previous == first) return;
  CvMLine* closing = ConnectVertices(first, previous);
  if (closing != nullptr) Append(ringLines, closing);
}

void CvMMeshObj::RevolveVertex(int n, CvMVertex* v, CvArray<CvMVertex*>* ring, CvArray<CvMLine*>* ringLines) {
  const double radius = std::sqrt(v->mPos.x * v->mPos.x + v->mPos.y * v->mPos.y);
  // Onto the centre plane at its own radius: the axis point plus r times
  // (0, 0, 1) x (1, 0, 0).
  v->mPos = CvVec3{0.0, radius, v->mPos.z};
  v->mFlags |= kCvVtxCentre;
  CvMVertex* first = FirstCopy(this, v);
  if (first == nullptr || !Append(ring, first)) return;
  if (GetTolerance() > radius) return;
  const int steps = n / 2 + n % 2 + 1;
  CvMVertex* previous = first;
  for (int i = 1; i < steps; ++i) {
    CvVec3 p = Turned(v->mPos, i, n);
    if (i == steps - 1 && n % 2 != 0) {
      // An odd count ends half-way between the last turned position and
      // the one before: on the plane.
      p = CvVec3{(p.x + previous->mPos.x) / 2.0, (p.y + previous->mPos.y) / 2.0, (p.z + previous->mPos.z) / 2.0};
    }
    CvMVertex* c = NewVertexAt(p);
    if (c == nullptr) return;
    CvMLine* l = ConnectVertices(c, previous);
    if (l == nullptr || !Append(ringLines, l) || !Append(ring, c)) return;
    previous = c;
  }
  previous->mFlags |= kCvVtxCentre;
}

void CvMMeshObj::JoinRevolvedRings(int64_t base, int64_t limit, const CvArray<CvMLine*>& lines,
                                   CvArray<CvMVertex*>* rings, CvArray<CvMLine*>* out) {
  for (CvMLine* l : lines) {
    CvMVertex* a = l->mV0;
    CvMVertex* b = l->mV1;
    if (a->mMark < base || a->mMark >= limit || b->mMark < base || b->mMark >= limit) {
      // A profile line whose end is not a profile vertex.
      CV_REFUSE();
      return;
    }
    const CvArray<CvMVertex*>& ra = rings[a->mMark - base];
    const CvArray<CvMVertex*>& rb = rings[b->mMark - base];
    if (ra.mCount == 1 && rb.mCount == 1) continue;
    if (!Append(out, l)) return;
    const int count = std::max(ra.mCount, rb.mCount);
    for (int j = 1; j < count; ++j) {
      CvMVertex* p = ra.mCount == 1 ? ra[0] : ra[std::min(j, ra.mCount - 1)];
      CvMVertex* q = rb.mCount == 1 ? rb[0] : rb[std::min(j, rb.mCount - 1)];
      CvMLine* c = ConnectVertices(p, q);
      if (c == nullptr || !Append(out, c)) return;
    }
  }
}

void CvMMeshObj::Lathe(int n, bool symmetric, const CvArray<CvMLine*>& lines, const CvArray<CvMVertex*>& vertices) {
  const int k = vertices.mCount;
  if (k == 0 || n < 1) return;
  std::unique_ptr<CvArray<CvMVertex*>[]> rings(new (std::nothrow) CvArray<CvMVertex*>[k]);
  if (rings == nullptr) {
    CvOutOfMemory();
    return;
  }
  // A window of marks: base + i names profile vertex i, base + k the rest.
  NextMark();
  const int64_t base = GetMarkCounter();
  const int64_t limit = base + k;
  SetMarkCounter(limit);
  NextMark();
  for (CvMVertex* v : *mVertices) v->mMark = limit;
  CvArray<CvMLine*> ringLines(64);
  for (int i = 0; i < k; ++i) {
    if (symmetric) {
      RevolveVertex(n, vertices[i], &rings[i], &ringLines);
    } else {
      RevolveVertexPlain(n, vertices[i], &rings[i], &ringLines);
    }
    if (CvPending()) return;
    vertices[i]->mMark = base + i;
  }
  CvArray<CvMLine*> profile(64);
  JoinRevolvedRings(base, limit, lines, rings.get(), &profile);
  NextMark();
  if (CvPending()) return;
  const CvArray<CvMLine*> none(1);
  CapLoops(profile, ringLines, none, true);
  if (CvPending()) return;
  InvalidateGeometry();
  UpdateSymmetryFlag();
  SelectSharpByAngle(0.34);
  if (CvPending()) return;
  MakeSelectedLinesSharp();
  if (CvPending()) return;
  DeselectAll();
}

void CvMMeshObj::LatheAll(int n, bool symmetric) {
  BackupSelectionForEdit();
  if (CvPending()) return;
  DeselectAll();
  if (CvPending()) return;
  for (CvMFace* f : *mFaces) {
    f->SaveUndoCopy();
    if (CvPending()) return;
  }
  CvArray<CvMLine*> lines(64);
  CvArray<CvMVertex*> vertices(64);
  for (CvMLine* l : *mLines) {
    l->SaveUndoCopy();
    if (CvPending() || !Append(&lines, l)) return;
  }
  for (CvMVertex* v : *mVertices) {
    v->SaveUndoCopy();
    if (CvPending() || !Append(&vertices, v)) return;
  }
  Lathe(n, symmetric, lines, vertices);
}

void CvMMeshObj::LatheSelected(int n, bool symmetric) {
  CvArray<CvMLine*> lines(64);
  CvArray<CvMVertex*> vertices(64);
  CollectSelected(3, nullptr, &lines, &vertices);
  if (CvPending()) return;
  BackupSelectionForEdit();
  if (CvPending()) return;
  Lathe(n, symmetric, lines, vertices);
}
