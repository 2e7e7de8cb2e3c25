// Small meshes built in code for the tests of the mesh layers.
//
// The builders talk to a MeshSink, which makes vertices and faces the way a
// mesh's factories do; TestMesh is a sink over plain element lists (current
// and undo list of each kind), enough for tests below the mesh object. A
// mesh object can serve as a sink too, so later tests reuse the same shapes.
//
// Every face is wound counter-clockwise seen from outside (normals point
// out of closed shapes and towards +z for flat ones); quads are two
// triangles (a, b, c) and (a, c, d) whose diagonal a-c carries flag 0x20.
#pragma once

#include <string>
#include <vector>

#include "core/CvMElement.h"
#include "core/CvMFace.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMUtils.h"
#include "core/CvMVertex.h"

class MeshSink {
 public:
  virtual ~MeshSink() = default;
  virtual CvMVertex* AddVertex(const CvVec3& p) = 0;
  // A face over three corners in winding order, or null with the error set.
  virtual CvMFace* AddFace(CvMVertex* a, CvMVertex* b, CvMVertex* c) = 0;
};

// Element lists of each kind, with factories shaped like the mesh's.
class TestMesh : public MeshSink {
 public:
  TestMesh() = default;
  ~TestMesh() override;

  CvMVertex* AddVertex(const CvVec3& p) override;
  CvMFace* AddFace(CvMVertex* a, CvMVertex* b, CvMVertex* c) override;
  CvMLine* AddLine(CvMVertex* a, CvMVertex* b, CvMLine* na = nullptr, CvMLine* pa = nullptr, CvMLine* pb = nullptr,
                   CvMLine* nb = nullptr);
  CvMGroup* AddGroup();

  // Closes the running edit: current elements go to state 0, undo lists
  // are emptied.
  void CloseEdit();
  // Undo/redo of the last edit by exchanging current and undo lists the way
  // the element states require (a model of the mesh's exchange).
  void ExchangeUndo();

  // Every element's check; with a report, false and the reasons.
  bool CheckAll(int level, CvMCheckReport* report = nullptr) const;
  int CountVertices() const { return mVertices.CountElements(); }
  int CountLines() const { return mLines.CountElements(); }
  int CountFaces() const { return mFaces.CountElements(); }

  CvMShader* mShader = nullptr;  // material given to new faces

  CvMVertexList mVertices, mUndoVertices;
  CvMLineList mLines, mUndoLines;
  CvMFaceList mFaces, mUndoFaces;
  CvMGroupList mGroups, mUndoGroups;
};

struct Fixture {
  std::vector<CvMVertex*> v;
  std::vector<CvMFace*> f;
};

namespace fixtures {

// One triangle (0,0,0) (1,0,0) (0,1,0).
Fixture Triangle(MeshSink& m);
// Triangles (0,1,2) and (0,2,3) over the unit square, sharing line 0-2
// (not hidden).
Fixture TwoTriangles(MeshSink& m);
// The unit square as one quad: the same two triangles, line 0-2 hidden.
Fixture QuadWithDiagonal(MeshSink& m);
// Corners (0,0,0) (1,0,0) (0,1,0) (0,0,1); four outward faces.
Fixture Tetrahedron(MeshSink& m);
// The unit cube: eight corners (index = x + 2y + 4z), six quads.
Fixture Cube(MeshSink& m);
// 3 x 3 quads over 4 x 4 vertices at (i, j, 0), index i + 4j.
Fixture Grid3x3(MeshSink& m);
// Two quads mirrored across x = 0: centre vertices 0 (0,0,0) and 1 (0,1,0)
// carry flag 0x2; right 2 (1,0,0), 3 (1,1,0); left 4 (-1,0,0), 5 (-1,1,0);
// 2-4 and 3-5 are partners.
Fixture SymmetricPair(MeshSink& m);

// A closed fan of 24 triangles around vertex 0 at the origin, rim vertices
// 1..24 on the unit circle in z = 0, counter-clockwise: a vertex with 24
// lines.
Fixture HighValence(MeshSink& m);
// Three triangles hinged on one line (a non-manifold edge): faces 0 and 1
// share line 0-1 (vertex 0 at (0,0,0), 1 at (0,1,0)); face 2 stands on
// vertices 4 and 5, linked copies of 0 and 1 (rings 0-4 and 1-5), so its
// line 4-5 is a linked twin of 0-1 and each hinge point has two fans.
// Wings: 2 (1,0.5,0), 3 (-1,0.5,0), 6 (0,0.5,1).
Fixture TwinFan(MeshSink& m);
// The cube with every edge of its six quads sharp (flag 0x1); the hidden
// diagonals stay smooth.
Fixture CreasedCube(MeshSink& m);

// A quad (a, b, c, d) as two triangles with the diagonal a-c hidden.
void AddQuad(MeshSink& m, Fixture& out, CvMVertex* a, CvMVertex* b, CvMVertex* c, CvMVertex* d);

}  // namespace fixtures

// Runs `f` and answers whether it ended in the fatal path (the test swaps
// the process exit for an exception while it runs).
template <class F>
bool EndsFatally(F f);

#include "MeshFixtures.inl"
