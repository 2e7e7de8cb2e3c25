// Larger shapes for the tests of the modelling commands: a flat grid of
// quads of any size, optionally with jittered corners, built through the
// mesh's own factories and committed.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "mesh/CvMMeshObj.h"
#include "support/QuadGrid.h"

// nx x ny quads over (nx + 1) x (ny + 1) vertices at (i, j, 0), vertex
// index i + (nx + 1) j; each quad (a, b, c, d) is the triangles (a, b, c)
// and (a, c, d) with the diagonal a-c hidden. With jitter every corner is
// moved in x and y by a fixed pseudo-random amount below `jitter`.
inline std::unique_ptr<CvMMeshObj> BuildGridMesh(int nx, int ny, double jitter = 0.0,
                                                 std::vector<CvMVertex*>* outVertices = nullptr) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::QuadGrid grid;
  grid.nx = nx;
  grid.ny = ny;
  grid.jitter = jitter;
  grid.hiddenDiagonals = true;
  std::vector<CvMVertex*> v = testsupport::BuildQuadGrid(*mesh, grid);
  if (outVertices != nullptr) *outVertices = std::move(v);
  return mesh;
}

// The element `share` of the way along a list (0 the first, 1 the last).
template <class T>
T* ElementAlong(const CvMElementList<T>& list, double share) {
  std::vector<T*> all;
  for (T* e : list) all.push_back(e);
  return all[static_cast<size_t>(share * static_cast<double>(all.size() - 1))];
}

// Splits the inner line l into twins as a cut leaves them: l keeps its face
// A, a new twin between the same ends takes face B.
inline void SplitIntoTwins(CvMMeshObj& mesh, CvMLine* l) {
  CvMFace* lower = l->mFaceB;
  CvMVertex* c[3];
  lower->GetCorners(c);
  CvMVertex* d = c[0] != l->mV0 && c[0] != l->mV1 ? c[0] : (c[1] != l->mV0 && c[1] != l->mV1 ? c[1] : c[2]);
  CvMLine* twin = mesh.NewLineWithEnds(l->mV0, l->mV1, l, l->mV0->LineTo(d), l, l->mV1->LineTo(d));
  l->mFaceB = nullptr;
  twin->mFaceB = lower;
  if (lower->mFirstLine == l) lower->mFirstLine = twin;
}
