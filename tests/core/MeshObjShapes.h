// Mesh objects built in code that the tests and the benchmarks share.
// Header only and free of the test framework, so a benchmark can include it.
#pragma once

#include "mesh/CvMMeshObj.h"

// A tetrahedron with its right-angled corner at (x, 0, 0) and 10-unit legs
// along +x, +y and +z, its faces turned outwards, in no group yet and with
// its edit still open.
inline CvMMeshObj* NewTetrahedron(double x) {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  CvMVertex* a = mesh->NewVertexAt({x, 0, 0});
  CvMVertex* b = mesh->NewVertexAt({x + 10, 0, 0});
  CvMVertex* c = mesh->NewVertexAt({x, 10, 0});
  CvMVertex* d = mesh->NewVertexAt({x, 0, 10});
  mesh->NewFaceFromVertices(a, c, b, shader);
  mesh->NewFaceFromVertices(a, b, d, shader);
  mesh->NewFaceFromVertices(a, d, c, shader);
  mesh->NewFaceFromVertices(b, c, d, shader);
  return mesh;
}
