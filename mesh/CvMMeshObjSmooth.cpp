// Surface smoothing: vertices are pulled toward the mean of their
// neighbours while sharp lines and open borders keep their shape.
//
//   SmoothVertices          one pass over a list of vertices
//   SmoothAll / SmoothSelected   the Process-menu commands, with backups
//   InteriorRegionVertices  the vertices inside a region of faces
//   SmoothFaceRegion        a pass over the inside of a face region
//
// A pass computes every new position from the old ones before it moves the
// first vertex, so the result does not depend on the list order (except
// where two members of one ring of linked copies are both listed: the later
// one wins) and a failure while gathering moves nothing.
//
// Which neighbours a vertex follows:
//   - two border lines (a line with a face missing on a side) and zero or
//     two sharp lines: the two border neighbours, so the border keeps its
//     run;
//   - otherwise no sharp line: every neighbour;
//   - exactly two sharp lines: the two sharp neighbours (it slides along the
//     crease);
//   - any other number of sharp lines: the vertex is a corner and stays.
// A vertex without lines has no neighbours and stays where it is.
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"

using cvm::Add;
using cvm::Scale;

namespace {

// Own-position weight per strength 0..6.
double WeightOfStrength(int strength) {
  if (strength <= 1) return 4.0;
  if (strength <= 3) return 2.5;
  return 1.2;
}

// The point the vertex is drawn to; false when the vertex stays.
bool SmoothingTarget(const CvMVertex* v, CvVec3* out) {
  if (v->mLine == nullptr) return false;
  CvVec3 all{0.0, 0.0, 0.0};
  CvVec3 sharp{0.0, 0.0, 0.0};
  CvVec3 border{0.0, 0.0, 0.0};
  int c = 0;
  int s = 0;
  int b = 0;
  for (CvMLine* l : CvMLinesAround(v)) {
    const CvVec3& q = l->OtherEnd(v)->mPos;
    all = Add(all, q);
    ++c;
    if (l->IsEffectivelySharp()) {
      sharp = Add(sharp, q);
      ++s;
    }
    if (l->mFaceA == nullptr || l->mFaceB == nullptr) {
      border = Add(border, q);
      ++b;
    }
  }
  if (b == 2 && (s == 0 || s == 2)) {
    *out = Scale(border, 0.5);
  } else if (s == 0) {
    *out = Scale(all, 1.0 / c);
  } else if (s == 2) {
    *out = Scale(sharp, 0.5);
  } else {
    return false;
  }
  return true;
}

}  // namespace

void CvMMeshObj::SmoothVertices(const CvArray<CvMVertex*>& vertices, int strength) {
  CV_ASSERT(strength <= 6);
  const double w = WeightOfStrength(strength);
  const double inv = 1.0 / (w + 1.0);
  // A vertex that stays gets a position whose x is not a number: it is not
  // written, so it cannot pull a linked copy that an earlier entry of the
  // list has moved back to the old place.
  CvArray<CvVec3> positions(vertices.mCount);
  for (CvMVertex* v : vertices) {
    CvVec3 t;
    const CvVec3 p = SmoothingTarget(v, &t) ? Scale(Add(t, Scale(v->mPos, w)), inv)
                                            : CvVec3{std::nan(""), 0.0, 0.0};
    if (!positions.Add(p)) {
      CvOutOfMemory();
      return;
    }
  }
  for (int i = 0; i < vertices.mCount; ++i) {
    if (!std::isnan(positions[i].x)) vertices[i]->SetRingPosition(positions[i]);
  }
}

void CvMMeshObj::SmoothAll(int strength) {
  BackupSelectionForEdit();
  if (CvPending()) return;
  CvArray<CvMVertex*> vertices(mVertices->mCount > 0 ? mVertices->mCount : 64);
  CollectAllElements(nullptr, nullptr, &vertices);
  if (CvPending()) return;
  for (CvMVertex* v : vertices) {
    v->SaveUndoCopy();
    if (CvPending()) return;
  }
  SmoothVertices(vertices, strength);
}

void CvMMeshObj::SmoothSelected(int strength) {
  CvArray<CvMVertex*> vertices(64);
  CollectSelected(3, nullptr, nullptr, &vertices);
  if (CvPending()) return;
  BackupSelectionForEdit();
  if (CvPending()) return;
  SmoothVertices(vertices, strength);
}

void CvMMeshObj::InteriorRegionVertices(const CvArray<CvMFace*>& faces, CvArray<CvMVertex*>& out) {
  NextMark();
  const int64_t mark = mMarkCounter;
  NextMark();
  CvArray<CvMVertex*> corners(faces.mCount + 2);
  for (CvMFace* f : faces) f->mMark = mark;
  for (CvMFace* f : faces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) {
      if (v->mMark == mark) continue;
      v->mMark = mark;
      if (!corners.Add(v)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  for (CvMVertex* v : corners) {
    if (v->mLine == nullptr) continue;
    bool inside = true;
    int visible = 0;
    int open = 0;
    for (CvMLine* l : CvMLinesAround(v)) {
      CvMFace* f = l->FaceFrom(v);
      if (f == nullptr) {
        ++open;
      } else if (f->mMark != mark) {
        inside = false;
        break;
      }
      if ((l->mFlags & kCvLineDiagonal) == 0) ++visible;
    }
    if (inside && visible - open > 1 && !out.Add(v)) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMMeshObj::SmoothFaceRegion(const CvArray<CvMFace*>& faces, int strength) {
  CvArray<CvMVertex*> inside(64);
  InteriorRegionVertices(faces, inside);
  if (CvPending()) return;
  SmoothVertices(inside, strength);
  if (CvPending()) return;
  // Callers that go on to cut or refill the region find its lines by this
  // mark.
  NextMark();
  const int64_t mark = mMarkCounter;
  for (CvMFace* f : faces) {
    CvMLine* lines[3];
    f->GetLines(lines);
    for (CvMLine* l : lines) l->mMark = mark;
  }
}
