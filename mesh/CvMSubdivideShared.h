// What the subdivision files of the mesh share: the curve factor, the
// refusal with its place, corner normals, face and line making with their
// refusals, group marks, ring and list membership, inner vertices and the
// deletion of a quad, the cubic triangle over three corners.
#pragma once

#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

namespace cvsubdivide {

using cvm::Add;
using cvm::Dot;
using cvm::Length;
using cvm::Scale;
using cvm::Sub;

constexpr double kControlFactor = 0.3333333;
constexpr char kPlace[] = "CvMMeshObjMd";

inline void Fail(int line) { cvwalk::Refuse(kPlace, line); }


// The normal a face corner uses, by its normal-source byte.
inline CvVec3 CornerNormal(const CvMFace* face, int corner, const CvMVertex* v) {
  switch (face->mCornerFlags[corner]) {
    case kCvCornerFaceNormal:
      return face->GetNormal();
    case kCvCornerStored:
      if (face->CornerNormals() != nullptr) return face->CornerNormals()->mNormal[corner];
      return face->GetNormal();
    default:
      return v->mNormal;
  }
}

inline void Lerp(const double* x, const double* y, double s, double* out) {
  out[0] = (1.0 - s) * x[0] + s * y[0];
  out[1] = (1.0 - s) * x[1] + s * y[1];
}

// A new face over three vertices with the given corner coordinates (when
// `uv` is given: six doubles), appended to `out` when wanted.
inline CvMFace* MakeFace(CvMMeshObj* mesh, CvMVertex* a, CvMVertex* b, CvMVertex* c, CvMShader* material,
                  const double* uv, CvArray<CvMFace*>* out) {
  if (CvPending()) return nullptr;
  CvMFace* f = mesh->NewFaceFromVertices(a, b, c, material);
  if (f == nullptr) return nullptr;
  if (uv != nullptr && !f->SetCornerUVs(uv)) return nullptr;
  if (!cvwalk::Append(out, f)) return nullptr;
  return f;
}

// The line between a and b, which must exist: null (and refused with the
// place) when it does not.
inline CvMLine* LineOrFail(CvMVertex* a, CvMVertex* b, int place) {
  CvMLine* l = a->LineTo(b);
  if (l == nullptr) Fail(place);
  return l;
}

// Gives the line the group (and the extra flags); false after a failure.
inline bool GiveGroup(CvMVertex* a, CvMVertex* b, CvMGroup* group, uint32_t flags, int place) {
  if (CvPending()) return false;
  CvMLine* l = LineOrFail(a, b, place);
  if (l == nullptr) return false;
  l->SaveUndoCopy();
  if (CvPending()) return false;
  l->SetGroup(group);
  l->mFlags |= flags;
  return true;
}

inline bool InRingOf(CvMVertex* v, CvArray<CvMVertex*>* list) {
  if (list == nullptr) return false;
  for (CvMVertex* x : *list) {
    if (x->RingContains(v)) return true;
  }
  return false;
}

inline bool Contains(const CvArray<CvMLine*>* list, const CvMLine* line, int* outIndex) {
  if (list == nullptr) return false;
  for (int i = 0; i < list->mCount; ++i) {
    if ((*list)[i] == line) {
      *outIndex = i;
      return true;
    }
  }
  return false;
}

// A new inner vertex of a refill: on the centre plane when asked, in the
// refill's group.
inline CvMVertex* InnerVertex(CvMMeshObj* mesh, const CvVec3& p, bool centre, CvMGroup* group) {
  CvMVertex* v = mesh->NewVertexAt(p);
  if (v == nullptr) return nullptr;
  v->SetGroup(group);
  if (centre) {
    v->mFlags |= kCvVtxCentre;
    v->mPos.x = 0.0;
  }
  return v;
}


// Deletes both triangles of a quad (lines left without faces go, their
// ends stay).
inline void DeleteQuad(CvMFace* face, CvMFace* partner) {
  face->Delete(1);
  if (!CvPending() && partner != nullptr) partner->Delete(1);
}


// The cubic triangle over three corners (positions, normals) whose sides
// (corner i to corner i + 1) are sharp or not.
inline void TrianglePatchOver(CvMMeshObj* mesh, const CvVec3 c[3], const CvVec3 n[3], const bool sharp[3],
                       CvPatchEval* patch) {
  // Control points in the evaluator's order: b300 b210 b201 b120 b111 b102
  // b030 b021 b012 b003 (powers of the weights of C0, C1, C2).
  CvVec3* p = patch->mPoints;
  patch->mQuad = 0;
  p[0] = c[0];
  p[6] = c[1];
  p[9] = c[2];
  mesh->EdgeControlPoint(&p[1], c[0], n[0], c[1], sharp[0]);  // b210
  mesh->EdgeControlPoint(&p[3], c[1], n[1], c[0], sharp[0]);  // b120
  mesh->EdgeControlPoint(&p[7], c[1], n[1], c[2], sharp[1]);  // b021
  mesh->EdgeControlPoint(&p[8], c[2], n[2], c[1], sharp[1]);  // b012
  mesh->EdgeControlPoint(&p[5], c[2], n[2], c[0], sharp[2]);  // b102
  mesh->EdgeControlPoint(&p[2], c[0], n[0], c[2], sharp[2]);  // b201
  const CvVec3 sum = Add(Add(Add(p[1], p[3]), Add(p[7], p[8])), Add(p[5], p[2]));
  p[4] = Scale(sum, 0.16666666666666666);
}

}  // namespace cvsubdivide
