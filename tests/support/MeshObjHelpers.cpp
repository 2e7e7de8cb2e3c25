/*
 * Runs the element checks of a mesh object into one report, links loose lines into it and measures
 * its faces in the xy plane.
 */
#include "support/MeshObjHelpers.h"

#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"

namespace testsupport {

std::string CheckMesh(const CvMMeshObj& m, int level) {
  CvMCheckReport report;
  for (CvMVertex* v : *m.mVertices) v->CheckTopology(level, &report);
  for (CvMLine* l : *m.mLines) l->CheckTopology(level, &report);
  for (CvMFace* f : *m.mFaces) f->CheckTopology(level, &report);
  return report.mText;
}

CvMLine* AddWire(CvMMeshObj& mesh, CvMVertex* a, CvMVertex* b) {
  CvMLine *na = nullptr, *pa = nullptr, *nb = nullptr, *pb = nullptr;
  // A vertex without lines has no wedge to search, so its two neighbour lines stay null.
  if (a->mLine != nullptr) a->FindOpenWedge(b, &na, &pa);
  if (b->mLine != nullptr) b->FindOpenWedge(a, &nb, &pb);
  return mesh.NewLineWithEnds(a, b, na, pa, pb, nb);
}

double FaceArea(CvMFace* f) {
  CvMVertex* c[3];
  f->GetCorners(c);
  // Corners (0,0,0) (1,0,0) (0,1,0) give 0.5, the reverse order -0.5; an upright face gives 0.
  return 0.5 * TriangleNormal(c[0]->mPos, c[1]->mPos, c[2]->mPos).z;
}

double TotalArea(const CvMMeshObj& m) {
  double a = 0.0;
  for (CvMFace* f : *m.mFaces) a += FaceArea(f);
  return a;
}

void Colour(CvMLine* l, uint8_t r, uint8_t g, uint8_t b) {
  l->mColor[0] = r;
  l->mColor[1] = g;
  l->mColor[2] = b;
}

CvMShader* StandInMaterial() {
  static char storage;
  return reinterpret_cast<CvMShader*>(&storage);
}

}  // namespace testsupport
