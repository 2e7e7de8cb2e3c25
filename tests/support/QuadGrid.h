// Flat or raised grids of quads built in code for tests, through the mesh's own factories.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class CvMMeshObj;
class CvMVertex;

namespace testsupport {

// What a grid holds besides its size.
struct QuadGrid {
  int nx = 1;  // quads along x
  int ny = 1;  // quads along y
  // The height of vertex (i, j); 0 without one.
  std::function<double(int i, int j)> height;
  // Every vertex moved in x and y by a fixed pseudo-random amount below
  // this (the same amounts in every grid).
  double jitter = 0.0;
  // One new material of the mesh on every face; else none.
  bool material = false;
  // Each quad's diagonal a-c flagged a hidden diagonal.
  bool hiddenDiagonals = false;
  // Flags every vertex gets.
  uint32_t vertexFlags = 0;
};

// Builds the grid into `mesh` and ends its edit: (nx + 1) x (ny + 1)
// vertices at (i, j, height(i, j)), vertex index i + (nx + 1) j; each quad
// (a, b, c, d), d above a, is the triangles (a, b, c) and (a, c, d), made
// row by row. Answers the vertices in index order.
std::vector<CvMVertex*> BuildQuadGrid(CvMMeshObj& mesh, const QuadGrid& grid);

}  // namespace testsupport
