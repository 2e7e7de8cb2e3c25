// Grids of quads built in code for tests.
#include "support/QuadGrid.h"

#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"

namespace testsupport {

std::vector<CvMVertex*> BuildQuadGrid(CvMMeshObj& mesh, const QuadGrid& grid) {
  CvMShader* material = grid.material ? mesh.NewShader() : nullptr;
  const int nx = grid.nx;
  const int ny = grid.ny;
  std::vector<CvMVertex*> v;
  // The fixed seed restarts on each call, so equal grid sizes get equal offsets.
  uint32_t seed = 12345u;
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    // The upper 24 bits over 2^24 give [0, 1), stretched here to [-1, 1): 0 becomes -1 and 8388608
    // becomes 0.
    return (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 2.0;
  };
  for (int j = 0; j <= ny; ++j) {
    for (int i = 0; i <= nx; ++i) {
      // Two separate statements fix the order of the draws, x before y.
      const double dx = grid.jitter * next();
      const double dy = grid.jitter * next();
      const double z = grid.height ? grid.height(i, j) : 0.0;
      v.push_back(mesh.NewVertexAt({i + dx, j + dy, z}));
    }
  }
  for (int j = 0; j < ny; ++j) {
    for (int i = 0; i < nx; ++i) {
      // With nx = 2, quad i = 1, j = 0 takes a = 1, b = 2, c = 5, d = 4.
      CvMVertex* a = v[static_cast<size_t>(j * (nx + 1) + i)];
      CvMVertex* b = v[static_cast<size_t>(j * (nx + 1) + i + 1)];
      CvMVertex* c = v[static_cast<size_t>((j + 1) * (nx + 1) + i + 1)];
      CvMVertex* d = v[static_cast<size_t>((j + 1) * (nx + 1) + i)];
      mesh.NewFaceFromVertices(a, b, c, material);
      mesh.NewFaceFromVertices(a, c, d, material);
      // Line a-c exists only once the faces are made, so the flag comes after them.
      if (grid.hiddenDiagonals) a->LineTo(c)->mFlags |= kCvLineDiagonal;
    }
  }
  for (CvMVertex* vertex : v) vertex->mFlags |= grid.vertexFlags;
  mesh.EndEdit(false);
  return v;
}

}  // namespace testsupport
