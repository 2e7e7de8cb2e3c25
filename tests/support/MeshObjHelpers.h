// Helpers on mesh objects in tests: building, checking, loose lines, line colours, face areas, a stand-in material.
#pragma once

#include <cstdint>
#include <string>

#include "mesh/CvMMeshObj.h"
#include "support/MeshFixtures.h"

namespace testsupport {

// The fixture builders' sink over a mesh object: vertices and faces are
// made through the mesh's own factories, new faces carrying `shader`.
class MeshFactorySink : public MeshSink {
 public:
  explicit MeshFactorySink(CvMMeshObj* mesh, CvMShader* shader = nullptr) : mMesh(mesh), mShader(shader) {}
  CvMVertex* AddVertex(const CvVec3& p) override { return mMesh->NewVertexAt(p); }
  CvMFace* AddFace(CvMVertex* a, CvMVertex* b, CvMVertex* c) override {
    return mMesh->NewFaceFromVertices(a, b, c, mShader);
  }
  CvMMeshObj* mMesh;
  CvMShader* mShader;
};

// Every element's check at the given level; the report names what broke
// (empty when nothing did).
std::string CheckMesh(const CvMMeshObj& m, int level = 1);

// A loose line from a to b, fitted into the open wedges the two ends
// already have.
CvMLine* AddWire(CvMMeshObj& mesh, CvMVertex* a, CvMVertex* b);

// A face's area seen from +z: negative when it turns away.
double FaceArea(CvMFace* f);
// The sum of FaceArea over the mesh's faces.
double TotalArea(const CvMMeshObj& m);

// Gives a line the colour (r, g, b).
void Colour(CvMLine* l, uint8_t r, uint8_t g, uint8_t b);

// A material that is only ever compared, never read: a test's texture hook
// says it shows a picture, so the faces that carry it count as textured.
CvMShader* StandInMaterial();

}  // namespace testsupport
