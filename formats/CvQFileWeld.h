// CvQFaceWelder: builds one welded mesh from the triangles an exchange-format
// reader collected over numbered points.
//
// The readers hand over points (one per distinct file vertex, or per merged
// group of coincident corners) and triangles naming three points each. An
// edge that exactly two triangles share is welded: both triangles end up on
// the two sides of one line. When the two triangles run the edge the same
// way, the region of the second one is turned over first, so a model whose
// faces were written with mixed windings comes back consistent. An edge seen
// by one triangle, or by three or more, stays open; so does an edge that
// would close a strip with a twist (no turn can make both sides agree).
//
// A point whose triangles do not form one fan (two cones meeting at a tip,
// a fin of three faces) becomes several vertices, one per fan; with
// `linkCopies` those copies are joined into one ring of linked copies.
//
// The mesh is built straight into the winged edge: a vertex per fan, a line
// per edge, a face per triangle, all new elements of the running edit. The
// cost is linear in the triangles (one pass over the corners of each point
// to find an edge's mate), so a million triangles take a fraction of a
// second.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CvHugeMem.h"
#include "core/CvMUtils.h"

class CvMMeshObj;
class CvMShader;
class CvMVertex;

// Codes an import throws (CvFileError) besides those of the file itself: a
// model file holding no face the reader can make, and a model format this
// program writes but does not read.
constexpr int kCvFileNoFaces = -110;
constexpr int kCvFileNotImportable = -111;

class CvQFaceWelder {
 public:
  CvQFaceWelder();
  ~CvQFaceWelder();
  CvQFaceWelder(const CvQFaceWelder&) = delete;
  CvQFaceWelder& operator=(const CvQFaceWelder&) = delete;

  struct Triangle {
    int32_t mPoint[3];  // indexes into mPoints
    int32_t mMaterial;  // index into the material table given to Build
    int32_t mUV;        // first of three entries of mUVs (corners 0, 1, 2), -1 for none
    uint8_t mDiagonal;  // bit k: the line from corner k to corner k+1 is a hidden quad diagonal
  };

  std::vector<CvVec3, CvHugeAllocator<CvVec3>> mPoints;
  // Vertex flags per point (optional: empty, or one entry per point).
  std::vector<uint32_t> mPointFlags;
  std::vector<Triangle, CvHugeAllocator<Triangle>> mTriangles;
  // Corner texture coordinates, three (u, v) pairs per textured triangle.
  std::vector<double> mUVs;

  // Room for the expected numbers of points and triangles; false when the
  // memory is not there.
  bool Reserve(size_t points, size_t triangles);
  // Appends a triangle; false when the memory is not there.
  bool AddTriangle(int32_t p0, int32_t p1, int32_t p2, int32_t material, uint8_t diagonal = 0, int32_t uv = -1);

  // Makes the vertices, lines and faces in `mesh`. Triangles whose points
  // are out of range or repeat a point are left out; a material index out of
  // range gives no material. False with the error state set (out of memory)
  // when an element could not be made; what was made stays in the mesh's
  // edit for the caller to discard. The points and their flags are given
  // up once the vertices are made, the triangles and their texture
  // coordinates once the faces are.
  bool Build(CvMMeshObj* mesh, CvMShader* const* materials, int materialCount, bool linkCopies);

  // Set before Build: a build that succeeds keeps its tables for
  // KeepAngles.
  bool mKeepAngles = false;
  // After Build (mKeepAngles), once the vertices of `mesh` stand where they
  // stay (a pivot moves them): works out, for MarkSharpByAngle, the cosine
  // of the angle at which the faces of each line the build made meet (8
  // bytes a line) and gives the build's tables up. Without the memory for
  // the cosines it keeps nothing.
  void KeepAngles(CvMMeshObj* mesh);
  // Marks sharp every line of `mesh` whose faces meet at more than `angle`
  // (radians), as CvMMeshObj::SetSharpByAngle does, and gives the kept
  // cosines up. With the cosines KeepAngles kept for `mesh` (its lines as
  // the build left them) each line takes its own; else the mesh works it
  // out.
  bool MarkSharpByAngle(CvMMeshObj* mesh, double angle);

  // After Build: the triangles made, the edges welded, the regions turned.
  int64_t mFacesMade = 0;
  int64_t mEdgesWelded = 0;
  int64_t mTrianglesTurned = 0;

 private:
  struct Tables;
  struct Angles;
  // The tables of the last build (mKeepAngles) until KeepAngles, the mesh
  // it made and its triangle count.
  std::unique_ptr<Tables> mTables;
  CvMMeshObj* mTablesMesh = nullptr;
  int64_t mTableTriangles = 0;
  std::unique_ptr<Angles> mAngles;
};

// Multiplies every vertex position of a mesh just read by `scale`; vertices
// on the centre plane keep x = 0.
void CvQScaleImportedVertices(CvMMeshObj* mesh, double scale);
