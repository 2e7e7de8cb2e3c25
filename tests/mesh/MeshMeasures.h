// Measures of a triangle mesh that the mesh tests and the boolean benchmark
// check results by: the enclosed volume, the open lines and the consistency
// report. Header only, so a benchmark can include it too.
#pragma once

#include <string>

#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"

// Enclosed volume of a closed triangle mesh, positive when the face normals
// point outwards.
inline double SignedVolume(const CvMMeshObj& m) {
  double v = 0.0;
  for (CvMFace* f : *m.mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    const CvVec3& a = c[0]->mPos;
    const CvVec3& b = c[1]->mPos;
    const CvVec3& d = c[2]->mPos;
    v += a.x * (b.y * d.z - b.z * d.y) - a.y * (b.x * d.z - b.z * d.x) + a.z * (b.x * d.y - b.y * d.x);
  }
  return v / 6.0;
}

// Lines with a face on one side only (0 for a closed mesh).
inline int OpenLines(const CvMMeshObj& m) {
  int n = 0;
  for (CvMLine* l : *m.mLines) n += (l->mFaceA == nullptr) != (l->mFaceB == nullptr) ? 1 : 0;
  return n;
}

// The mesh's consistency report (empty when sound); the error it leaves is
// cleared.
inline std::string ConsistencyReport(CvMMeshObj& m) {
  CvMCheckReport report;
  m.CheckConsistency(1, &report);
  CvClearError();
  return report.mText;
}
