// Wire curves and the pipe's sweep: the helix and the sine curve built as
// polylines of vertices and lines, the test that a mesh is a usable pipe
// section or path, the ordered points of a path and the step that carries
// the newest copy of a section to the next path point.
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvMFace.h"
#include "core/CvMUtils.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"

namespace {

// Builds the n x k + 1 points of a curve that rises along y from 0 to the
// length, each joined to the one before. `place` answers x and z of step j
// of a turn (angle theta).
template <class Place>
void BuildRisingCurve(CvMMeshObj* mesh, const double dims[2], const int counts[2], Place place) {
  const int n = counts[0];
  const int k = counts[1];
  // A turn or segment count below one would divide by zero or build
  // nothing sensible: the curve is refused before anything is added.
  if (n < 1 || k < 1) {
    CvSetSoftError(kCvErrUnknownFailure);
    return;
  }
  const double length = dims[0];
  CvMVertex* previous = nullptr;
  for (int i = 0; i < n; ++i) {
    // Every turn after the first starts where the one before ended.
    for (int j = i == 0 ? 0 : 1; j <= k; ++j) {
      const double theta = j * (2.0 * kCvPi) / k;
      double x = 0.0;
      double z = 0.0;
      place(theta, &x, &z);
      const double y = (static_cast<double>(j) / k) * (length / n) + length * i / n;
      CvMVertex* v = mesh->NewVertexAt(CvVec3{x, y, z});
      if (v == nullptr || CvFailed()) return;
      if (previous != nullptr) {
        mesh->ConnectVertices(previous, v);
        if (CvFailed()) return;
      }
      previous = v;
    }
  }
}

}  // namespace

void CvMMeshPublicOps::MakeHelix(const double dims[2], const int counts[2]) {
  const double r = dims[1];
  BuildRisingCurve(Mesh(), dims, counts, [r](double theta, double* x, double* z) {
    *x = r * std::sin(theta);
    *z = r * std::cos(theta);
  });
}

void CvMMeshPublicOps::MakeSineCurve(const double dims[2], const int counts[2]) {
  // The radius is the full width from crest to trough.
  const double r = dims[1];
  BuildRisingCurve(Mesh(), dims, counts, [r](double theta, double* x, double* z) {
    *x = 0.5 * r * std::sin(theta);
    *z = 0.0;
  });
}

bool CvMMeshPublicOps::IsOpenPolyline(int pathTest) {
  if (HasFaces()) return false;
  if (pathTest == 0) return true;
  if (mVertices == nullptr) return false;
  int ends = 0;
  int vertices = 0;
  for (CvMVertex* v : *mVertices) {
    ++vertices;
    const int lines = v->CountLines();
    if (lines > 2) return false;
    if (lines == 1) ++ends;
  }
  return vertices > 0 && ends == 2;
}

void CvMMeshPublicOps::PipePathEnds(const CvMatrix& m, const CvVec3& ref, CvArray<CvVec3>& out) {
  CvMVertex* ends[2] = {nullptr, nullptr};
  int count = 0;
  if (mVertices != nullptr) {
    for (CvMVertex* v : *mVertices) {
      if (v->CountLines() != 1) continue;
      if (count < 2) ends[count] = v;
      ++count;
    }
  }
  CV_ASSERT(count == 2);
  CvVec3 p0, p1;
  CvMatrixTransformPoint(&m, &ends[0]->mPos, &p0);
  CvMatrixTransformPoint(&m, &ends[1]->mPos, &p1);
  // A tie starts at the second end.
  CvMVertex* v = cvm::Len2(cvm::Sub(p1, ref)) <= cvm::Len2(cvm::Sub(p0, ref)) ? ends[1] : ends[0];
  CvMLine* came = nullptr;
  // An open unbranched path holds each vertex once: the walk ends at the
  // far end, and never takes more steps than there are vertices.
  int steps = mVertices->CountElements();
  while (v != nullptr && steps-- >= 0) {
    CvVec3 p;
    CvMatrixTransformPoint(&m, &v->mPos, &p);
    if (!out.Add(p)) {
      CvOutOfMemory();
      return;
    }
    CvMLine* next = nullptr;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (l != came) {
        next = l;
        break;
      }
    }
    if (next == nullptr) break;
    came = next;
    v = next->OtherEnd(v);
  }
}

void CvMMeshPublicOps::SweepSection(int turn, int i, const CvArray<CvVec3>& points) {
  const int count = points.mCount;
  CV_ASSERT(i >= 1 && i < count);
  const CvVec3 d = cvm::Sub(points.mItems[i], points.mItems[i - 1]);
  CvArray<CvMVertex*> rings(64);
  Mesh()->CollectSelectedVertexRings(&rings);
  if (CvPending()) return;
  CvVec3 sum{0.0, 0.0, 0.0};
  for (CvMVertex* v : rings) {
    v->SaveRingUndoCopies();
    if (CvPending()) return;
    v->SetRingPosition(cvm::Add(v->mPos, d));
    sum = cvm::Add(sum, v->mPos);
  }
  if (turn != 0 && rings.mCount > 0) {
    const CvVec3 c = cvm::Scale(sum, 1.0 / rings.mCount);
    CvMatrix r;
    CvMatrixIdentity(&r);
    // The turn at P[i] first into r, then the turn at P[i-1] before it.
    for (int j = 0; j <= 1; ++j) {
      if (i - j < 1 || i - j + 1 >= count) continue;
      const CvVec3& a = points.mItems[i - j - 1];
      const CvVec3& b = points.mItems[i - j];
      const CvVec3& cc = points.mItems[i - j + 1];
      const CvVec3 axis = TriangleNormal(a, b, cc);
      if (cvm::Len2(axis) < 1e-8) continue;
      const double cosine = std::fmax(-1.0, std::fmin(1.0, SegmentTurnCosine(&a, &b, &cc)));
      CvMatrixRotateAxis(&r, 0.5 * std::acos(cosine), &axis, &r);
    }
    for (CvMVertex* v : rings) {
      const CvVec3 rel = cvm::Sub(v->mPos, c);
      CvVec3 turned;
      CvMatrixTransformPoint(&r, &rel, &turned);
      v->SetRingPosition(cvm::Add(turned, c));
    }
  }
  Mesh()->InvalidateGeometry();
}
