// N-way subdivision: every face made finer without flattening it.
//
//   EdgeControlPoint / BuildTrianglePatch / BuildQuadPatch   the cubic
//       curves of the lines and the patches spanned over the faces
//   EdgeCurveBetween / SplitLineOnCurve / SplitLineEvenly / DivideLine
//       the split points of one line
//   SplitLinesOfFaces       first pass: every line concerned is divided
//   CollectSplitSidePoints  the ordered points of one face side
//   the refill rules        second pass: each polygon beside a divided line
//       is deleted and refilled according to how many of its sides were
//       split (triangles: 1, 2, 3 sides; quads: 1, 2 adjacent or opposite,
//       3, 4 sides; the bevel refill of a triangle)
//   SubdivideFace(Set) / Subdivide / SubdivideAll / SubdivideSelected
//
// A line with faces is not cut in the first pass: its split points are
// marker vertices attached to it (mOnLine, mLineParam) whose mPartner is
// the real new vertex made at the same place. The refill deletes the old
// lines; the markers are left without lines and removed at the end.
//
// The curve of a line is the cubic through its two ends whose inner
// control points lie a third of the chord along the chord direction
// projected into the tangent plane of the end's normal (or on the chord for
// sharp lines). The factor is 0.3333333, kept as the modeller has always
// used it, so curves match those of older files to the last digit.
//
// Broken rules of the intermediate state refuse the operation with the
// place in the assertion text; the command's undo point restores the mesh.
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvm::Add;
using cvm::Dot;
using cvm::Length;
using cvm::Scale;
using cvm::Sub;

namespace {

constexpr double kControlFactor = 0.3333333;
constexpr char kPlace[] = "CvMMeshObjMd";

void Fail(int line) { cvwalk::Refuse(kPlace, line); }


// The normal a face corner uses, by its normal-source byte.
CvVec3 CornerNormal(const CvMFace* face, int corner, const CvMVertex* v) {
  switch (face->mCornerFlags[corner]) {
    case kCvCornerFaceNormal:
      return face->GetNormal();
    case kCvCornerStored:
      if (face->mCornerNormals != nullptr) return face->mCornerNormals->mNormal[corner];
      return face->GetNormal();
    default:
      return v->mNormal;
  }
}

void Lerp(const double* x, const double* y, double s, double* out) {
  out[0] = (1.0 - s) * x[0] + s * y[0];
  out[1] = (1.0 - s) * x[1] + s * y[1];
}

// A new face over three vertices with the given corner coordinates (when
// `uv` is given: six doubles), appended to `out` when wanted.
CvMFace* MakeFace(CvMMeshObj* mesh, CvMVertex* a, CvMVertex* b, CvMVertex* c, CvMShader* material,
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
CvMLine* LineOrFail(CvMVertex* a, CvMVertex* b, int place) {
  CvMLine* l = a->LineTo(b);
  if (l == nullptr) Fail(place);
  return l;
}

// Gives the line the group (and the extra flags); false after a failure.
bool GiveGroup(CvMVertex* a, CvMVertex* b, CvMGroup* group, uint32_t flags, int place) {
  if (CvPending()) return false;
  CvMLine* l = LineOrFail(a, b, place);
  if (l == nullptr) return false;
  l->SaveUndoCopy();
  if (CvPending()) return false;
  l->mGroup = group;
  l->mFlags |= flags;
  return true;
}

bool InRingOf(CvMVertex* v, CvArray<CvMVertex*>* list) {
  if (list == nullptr) return false;
  for (CvMVertex* x : *list) {
    if (x->RingContains(v)) return true;
  }
  return false;
}

bool Contains(const CvArray<CvMLine*>* list, const CvMLine* line, int* outIndex) {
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
CvMVertex* InnerVertex(CvMMeshObj* mesh, const CvVec3& p, bool centre, CvMGroup* group) {
  CvMVertex* v = mesh->NewVertexAt(p);
  if (v == nullptr) return nullptr;
  v->mGroup = group;
  if (centre) {
    v->mFlags |= kCvVtxCentre;
    v->mPos.x = 0.0;
  }
  return v;
}

}  // namespace

// ---------------------------------------------------------------------------
// Curves and patches

void CvMMeshObj::EdgeControlPoint(CvVec3* out, const CvVec3& start, const CvVec3& startNormal, const CvVec3& end,
                                  bool sharp) {
  const CvVec3 d = Sub(end, start);
  const double length = Length(d);
  if (length < 1e-8) {
    *out = start;
    return;
  }
  // The part of d perpendicular to the normal (times its squared length).
  const CvVec3 t = cvm::Cross(d, startNormal);
  const CvVec3 p = cvm::Cross(startNormal, t);
  const double pl = Length(p);
  if (sharp || pl < 1e-16) {
    *out = Add(start, Scale(d, kControlFactor));
    return;
  }
  *out = Add(start, Scale(p, kControlFactor * length / pl));
}

namespace {

// The cubic triangle over three corners (positions, normals) whose sides
// (corner i to corner i + 1) are sharp or not.
void TrianglePatchOver(CvMMeshObj* mesh, const CvVec3 c[3], const CvVec3 n[3], const bool sharp[3],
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

}  // namespace

void CvMMeshObj::BuildTrianglePatch(CvMFace* face, CvPatchEval* patch) {
  CvMVertex* c[3];
  CvMLine* l[3];
  face->GetCorners(c);
  face->GetLines(l);
  CvVec3 pos[3], n[3];
  bool sharp[3];
  for (int i = 0; i < 3; ++i) {
    pos[i] = c[i]->mPos;
    n[i] = CornerNormal(face, i, c[i]);
    sharp[i] = l[i]->IsEffectivelySharp();
  }
  TrianglePatchOver(this, pos, n, sharp, patch);
}

void CvMMeshObj::BuildQuadPatch(CvMFace* face, CvPatchEval* patch) {
  patch->mQuad = 1;
  CvMFace* partner = nullptr;
  CvMLine* lines[5];
  CvMVertex* c[4];
  uint8_t flags[4] = {0, 0, 0, 0};
  CvVec3 stored[4];
  const int m = GetFacePolygon(face, &partner, lines, c, nullptr, flags, stored);
  if (m != 4) {
    Fail(__LINE__);
    return;
  }
  CvVec3 n[4];
  for (int i = 0; i < 4; ++i) {
    if (flags[i] == kCvCornerFaceNormal) {
      n[i] = face->CornerIndex(c[i]) >= 0 ? face->GetNormal() : partner->GetNormal();
    } else if (flags[i] == kCvCornerStored) {
      n[i] = stored[i];
    } else {
      n[i] = c[i]->mNormal;
    }
  }
  bool s[4];
  for (int i = 0; i < 4; ++i) s[i] = lines[i]->IsEffectivelySharp();
  // P(i, j) is mPoints[4 i + j]: i along C0 -> C1, j along C0 -> C3.
  auto P = [&](int i, int j) -> CvVec3& { return patch->mPoints[4 * i + j]; };
  P(0, 0) = c[0]->mPos;
  P(3, 0) = c[1]->mPos;
  P(3, 3) = c[2]->mPos;
  P(0, 3) = c[3]->mPos;
  EdgeControlPoint(&P(1, 0), c[0]->mPos, n[0], c[1]->mPos, s[0]);
  EdgeControlPoint(&P(2, 0), c[1]->mPos, n[1], c[0]->mPos, s[0]);
  EdgeControlPoint(&P(3, 1), c[1]->mPos, n[1], c[2]->mPos, s[1]);
  EdgeControlPoint(&P(3, 2), c[2]->mPos, n[2], c[1]->mPos, s[1]);
  EdgeControlPoint(&P(2, 3), c[2]->mPos, n[2], c[3]->mPos, s[2]);
  EdgeControlPoint(&P(1, 3), c[3]->mPos, n[3], c[2]->mPos, s[2]);
  EdgeControlPoint(&P(0, 2), c[3]->mPos, n[3], c[0]->mPos, s[3]);
  EdgeControlPoint(&P(0, 1), c[0]->mPos, n[0], c[3]->mPos, s[3]);
  // Inner points complete a parallelogram at each corner.
  P(1, 1) = Sub(Add(P(1, 0), P(0, 1)), P(0, 0));
  P(2, 1) = Sub(Add(P(2, 0), P(3, 1)), P(3, 0));
  P(2, 2) = Sub(Add(P(3, 2), P(2, 3)), P(3, 3));
  P(1, 2) = Sub(Add(P(0, 2), P(1, 3)), P(0, 3));
}

void CvMMeshObj::EdgeCurveBetween(CvMVertex* a, CvMVertex* b, CvPatchEval* patch) {
  CvMLine* line = a->LineTo(b);
  if (line == nullptr) return Fail(229);
  CvMFace* face = line->mFaceA != nullptr ? line->mFaceA : line->mFaceB;
  if (face == nullptr) return Fail(235);
  BuildTrianglePatch(face, patch);
  CvMLine* l[3];
  CvMVertex* c[3];
  face->GetLines(l);
  face->GetCorners(c);
  for (int i = 0; i < 3; ++i) {
    if (l[i] == line) {
      patch->SetEdge(i, c[i] == a ? 1 : 0);
      return;
    }
  }
  Fail(235);
}

// ---------------------------------------------------------------------------
// First pass: split points of the lines

void CvMMeshObj::SplitLineOnCurve(int n, CvMLine* line) {
  CvMVertex* v0 = line->mV0;
  CvMVertex* v1 = line->mV1;
  CvArray<CvMLine*> twins(4);
  if (!line->CollectLinkedTwins(twins)) return;
  CvPatchEval patch;
  EdgeCurveBetween(v0, v1, &patch);
  if (CvPending()) return;
  const bool centre = (v0->mFlags & kCvVtxCentre) && (v1->mFlags & kCvVtxCentre);
  const bool bevel = mBevelRadius >= 0.0;
  const CvVec3 chord = Sub(v1->mPos, v0->mPos);
  const double length = Length(chord);
  double r = mBevelRadius;
  if (bevel && 2.4 * r > length) r = 0.4 * length;
  int trackedIndex = -1;
  const bool bevelled = mBevelRadius > 0.0 && mBevelLines != nullptr && Contains(mBevelLines, line, &trackedIndex);
  for (int i = 1; i < n; ++i) {
    const double t = static_cast<double>(i) / n;
    CvVec3 x;
    if (!bevel) {
      patch.EvalEdge(&x, t);
    } else if (length <= 0.0) {
      x = v0->mPos;
    } else if (t < 0.5) {
      x = Add(v0->mPos, Scale(chord, r / length));
    } else {
      x = Sub(v1->mPos, Scale(chord, r / length));
    }
    CvMVertex* first = nullptr;
    for (CvMLine* twin : twins) {
      CvMVertex* marker = NewVertexAt(x);
      if (marker == nullptr) return;
      marker->mLineParam = twin->mV0->RingContains(v0) ? t : 1.0 - t;
      twin->AttachVertex(marker);
      CvMVertex* real = NewVertexAt(x);
      if (real == nullptr) return;
      marker->mPartner = real;
      real->mGroup = line->mGroup;
      if (centre) {
        for (CvMVertex* v : {marker, real}) {
          v->mFlags |= kCvVtxCentre;
          v->mPos.x = 0.0;
        }
      }
      if (first == nullptr) {
        first = real;
      } else {
        first->JoinRing(real);
      }
      int k = -1;
      if (mTrackedLines != nullptr && mTrackedSplitVertices != nullptr && Contains(mTrackedLines, twin, &k) &&
          k < mTrackedSplitVertices->mCount) {
        (*mTrackedSplitVertices)[k] = real;
      }
      if (mBevelRadius > 0.0) real->mFaceU = bevelled ? 2.0 : 3.0;
    }
  }
}

void CvMMeshObj::SplitLineEvenly(int n, CvMLine* line, CvArray<CvMLine*>* resultLines) {
  if (mBevelRadius > 0.0) return;
  if (!cvwalk::Append(resultLines, line)) return;
  CvMVertex* v0 = line->mV0;
  CvMVertex* v1 = line->mV1;
  const bool centre = (v0->mFlags & kCvVtxCentre) && (v1->mFlags & kCvVtxCentre);
  const CvVec3 step = Scale(Sub(v0->mPos, v1->mPos), 1.0 / n);
  const CvVec3 start = v1->mPos;
  // Each cut leaves `line` running from V0 to the new point, so the next
  // point (nearer V0) is cut from it again.
  CvMVertex* far = v1;
  for (int i = 1; i < n; ++i) {
    CvVec3 p = Add(start, Scale(step, i));
    CvMVertex* made = nullptr;
    SplitLineWithTwins(line, p, &made);
    if (CvPending()) return;
    if (made == nullptr) return Fail(__LINE__);
    if (centre) {
      for (CvMVertex* m : CvMRing(made)) {
        m->mFlags |= kCvVtxCentre;
        m->mPos = p;
        m->mPos.x = 0.0;
      }
    }
    CvMLine* piece = made->LineTo(far);
    if (piece != nullptr && !cvwalk::Append(resultLines, piece)) return;
    far = made;
  }
}

void CvMMeshObj::DivideLine(int n, CvMLine* line, CvArray<CvMLine*>* resultLines) {
  if (line->mAttached != nullptr) return Fail(2364);
  if (line->mFaceA != nullptr || line->mFaceB != nullptr) {
    SplitLineOnCurve(n, line);
  } else {
    SplitLineEvenly(n, line, resultLines);
  }
}

void CvMMeshObj::SplitLinesOfFaces(int n, const CvArray<CvMFace*>& faces, const CvArray<CvMLine*>& lines,
                                   CvArray<CvMFace*>& touchedFaces, int64_t* outStamp,
                                   CvArray<CvMLine*>* resultLines) {
  NextMark();
  const int64_t divided = GetMarkCounter();
  NextMark();
  const int64_t collected = GetMarkCounter();
  NextMark();
  const int64_t stamp = GetMarkCounter();
  NextMark();
  *outStamp = stamp;

  CvArray<CvMLine*> work(64);
  CvArray<CvMLine*> twins(4);
  auto divide = [&](CvMLine* l) {
    DivideLine(n, l, resultLines);
    if (CvPending()) return false;
    l->SetTwinsMark(divided);
    twins.Clear();
    if (!l->CollectLinkedTwins(twins)) return false;
    for (CvMLine* t : twins) {
      if (!work.Add(t)) {
        CvOutOfMemory();
        return false;
      }
    }
    return true;
  };
  auto touch = [&]() {
    for (CvMLine* l : work) {
      for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
        if (f == nullptr || f->mMark == collected) continue;
        f->mMark = collected;
        if (!touchedFaces.Add(f)) {
          CvOutOfMemory();
          return false;
        }
      }
    }
    return true;
  };

  for (CvMFace* f : faces) {
    if (f->mMark == divided) continue;
    CvMFace* partner = nullptr;
    CvMLine* side[5];
    CvMVertex* corners[4];
    const int m = GetFacePolygon(f, &partner, side, corners);
    if (partner != nullptr) partner->mMark = divided;
    for (int k = 0; k < m; ++k) {
      if (side[k]->mMark == divided) continue;
      if (!divide(side[k])) return;
    }
  }
  if (!touch()) return;

  for (CvMLine* l : lines) {
    if (l->mMark == divided) continue;
    work.Clear();
    if (!divide(l)) return;
    if (!touch()) return;
  }

  for (CvMFace* f : faces) f->mMark = stamp;
  if (faces.mCount == 0) {
    for (CvMLine* l : lines) l->mMark = stamp;
  }
}

void CvMMeshObj::CollectSplitSidePoints(CvMLine* line, CvMLine* nextLine, CvArray<CvMVertex*>& points) {
  CvMVertex* shared;
  if (nextLine->HasEnd(line->mV1)) {
    shared = line->mV1;
  } else if (nextLine->HasEnd(line->mV0)) {
    shared = line->mV0;
  } else {
    return Fail(1928);
  }
  auto add = [&](CvMVertex* v) {
    if (points.Add(v)) return true;
    CvOutOfMemory();
    return false;
  };
  if (!add(line->OtherEnd(shared))) return;
  if (shared == line->mV1) {
    for (CvMVertex* m : CvMAttached(line)) {
      if (!add(m->mPartner)) return;
    }
    if (CvPending()) return;
  } else {
    CvMVertex* first = nullptr;
    CvMVertex* last = nullptr;
    line->AttachedRange(&first, &last);
    for (CvMVertex* m = last; m != nullptr; m = line->PrevAttached(m)) {
      if (!add(m->mPartner)) return;
    }
  }
  add(shared);
}

// ---------------------------------------------------------------------------
// Second pass: the refill rules

void CvMMeshObj::FanFillSplitTriangle(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                      CvMGroup* group, CvArray<CvMFace*>* newFaces) {
  int i = 0;
  for (int k = 0; k < 3; ++k) {
    if (sides[k].mCount > 2) {
      i = k;
      break;
    }
  }
  const CvArray<CvMVertex*>& side = sides[i];
  CvMVertex* apex = sides[(i + 2) % 3][0];
  const int q = side.mCount;
  for (int j = 0; j + 1 < q; ++j) {
    double corner[6];
    const double* uvs = nullptr;
    if (uv != nullptr) {
      corner[0] = uv[(i + 2) % 3][0];
      corner[1] = uv[(i + 2) % 3][1];
      Lerp(uv[i], uv[(i + 1) % 3], static_cast<double>(j) / (q - 1), &corner[2]);
      Lerp(uv[i], uv[(i + 1) % 3], static_cast<double>(j + 1) / (q - 1), &corner[4]);
      uvs = corner;
    }
    if (MakeFace(this, apex, side[j], side[j + 1], material, uvs, newFaces) == nullptr) return;
  }
  for (int j = 1; j + 1 < q; ++j) {
    if (!GiveGroup(apex, side[j], group, 0, 296)) return;
  }
}

void CvMMeshObj::StripFillSplitTriangle(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                        CvMGroup* group, CvArray<CvMFace*>* newFaces) {
  int i = 0;
  for (int k = 0; k < 3; ++k) {
    if (sides[k].mCount == 2) {
      i = k;
      break;
    }
  }
  const CvArray<CvMVertex*>& pa = sides[(i + 1) % 3];
  const CvArray<CvMVertex*>& pb = sides[(i + 2) % 3];
  const int q = pa.mCount;
  if (pb.mCount != q || q < 3) return Fail(345);
  // Steps counted from the corner the two split sides share.
  auto A = [&](int s) { return pa[q - 1 - s]; };
  auto B = [&](int s) { return pb[s]; };
  const int ci = i, cj = (i + 1) % 3, ck = (i + 2) % 3;
  auto uvA = [&](int s, double* out) { Lerp(uv[ck], uv[cj], static_cast<double>(s) / (q - 1), out); };
  auto uvB = [&](int s, double* out) { Lerp(uv[ck], uv[ci], static_cast<double>(s) / (q - 1), out); };
  {
    double corner[6];
    const double* uvs = nullptr;
    if (uv != nullptr) {
      uvA(1, &corner[0]);
      corner[2] = uv[ck][0];
      corner[3] = uv[ck][1];
      uvB(1, &corner[4]);
      uvs = corner;
    }
    if (MakeFace(this, A(1), A(0), B(1), material, uvs, newFaces) == nullptr) return;
  }
  for (int s = 1; s + 1 < q; ++s) {
    double c1[6], c2[6];
    const double* u1 = nullptr;
    const double* u2 = nullptr;
    if (uv != nullptr) {
      uvA(s, &c1[0]);
      uvB(s, &c1[2]);
      uvA(s + 1, &c1[4]);
      uvB(s, &c2[0]);
      uvB(s + 1, &c2[2]);
      uvA(s + 1, &c2[4]);
      u1 = c1;
      u2 = c2;
    }
    if (MakeFace(this, A(s), B(s), A(s + 1), material, u1, newFaces) == nullptr) return;
    if (MakeFace(this, B(s), B(s + 1), A(s + 1), material, u2, newFaces) == nullptr) return;
    if (!GiveGroup(B(s), A(s + 1), group, kCvLineDiagonal, 418)) return;
    if (!GiveGroup(A(s), B(s), group, 0, 423)) return;
  }
}

void CvMMeshObj::SubdivideTriangleOnPatch(const double (*uv)[2], const CvPatchEval& patch,
                                          CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                          bool hideRows, CvArray<CvMFace*>* newFaces) {
  const int n = sides[0].mCount - 1;
  if (n < 1 || sides[1].mCount != n + 1 || sides[2].mCount != n + 1) return Fail(479);
  CvMVertex* c0 = sides[0][0];
  CvMVertex* c1 = sides[1][0];
  CvMVertex* c2 = sides[2][0];
  const bool centre = (c0->mFlags & kCvVtxCentre) && (c1->mFlags & kCvVtxCentre) && (c2->mFlags & kCvVtxCentre);
  CvArray<CvMVertex*> prev(n + 2);
  CvArray<CvMVertex*> row(n + 2);
  if (!prev.Add(c0)) return CvOutOfMemory();
  auto uvAt = [&](int r, int j, double* out) {
    const double w0 = 1.0 - static_cast<double>(r) / n;
    const double w1 = static_cast<double>(r - j) / n;
    const double w2 = static_cast<double>(j) / n;
    out[0] = w0 * uv[0][0] + w1 * uv[1][0] + w2 * uv[2][0];
    out[1] = w0 * uv[0][1] + w1 * uv[1][1] + w2 * uv[2][1];
  };
  for (int r = 1; r <= n; ++r) {
    row.Clear();
    if (r < n) {
      if (!row.Add(sides[0][r])) return CvOutOfMemory();
      for (int t = 1; t < r; ++t) {
        CvVec3 p;
        patch.Eval(&p, static_cast<double>(r - t) / n, static_cast<double>(t) / n);
        CvMVertex* v = InnerVertex(this, p, centre, group);
        if (v == nullptr) return;
        if (!row.Add(v)) return CvOutOfMemory();
      }
      if (!row.Add(sides[2][n - r])) return CvOutOfMemory();
    } else {
      for (CvMVertex* v : sides[1]) {
        if (!row.Add(v)) return CvOutOfMemory();
      }
    }
    for (int j = 0; j < r; ++j) {
      double corner[6];
      if (j > 0) {
        if (uv != nullptr) {
          uvAt(r - 1, j - 1, &corner[0]);
          uvAt(r, j, &corner[2]);
          uvAt(r - 1, j, &corner[4]);
        }
        if (MakeFace(this, prev[j - 1], row[j], prev[j], material, uv != nullptr ? corner : nullptr, newFaces) ==
            nullptr) {
          return;
        }
      }
      if (uv != nullptr) {
        uvAt(r - 1, j, &corner[0]);
        uvAt(r, j, &corner[2]);
        uvAt(r, j + 1, &corner[4]);
      }
      if (MakeFace(this, prev[j], row[j], row[j + 1], material, uv != nullptr ? corner : nullptr, newFaces) ==
          nullptr) {
        return;
      }
    }
    if (group != nullptr) {
      if (r < n || hideRows) {
        for (int k = 0; k < r; ++k) {
          if (!GiveGroup(row[k], row[k + 1], group, 0, 644)) return;
        }
      }
      for (int k = 0; k + 1 < r; ++k) {
        if (!GiveGroup(prev[k], row[k + 1], group, 0, 656)) return;
        if (!GiveGroup(prev[k + 1], row[k + 1], group, 0, 662)) return;
      }
    }
    if (hideRows) {
      for (int k = 0; k < r; ++k) {
        CvMLine* l = LineOrFail(row[k], row[k + 1], 674);
        if (l == nullptr) return;
        l->mFlags |= kCvLineDiagonal;
      }
    }
    prev.Clear();
    for (CvMVertex* v : row) {
      if (!prev.Add(v)) return CvOutOfMemory();
    }
  }
}

void CvMMeshObj::BevelSplitTriangle(CvArray<CvMVertex*>* sides, CvMShader* material, CvArray<CvMFace*>* newFaces) {
  if (sides[0].mCount != sides[1].mCount || sides[1].mCount != sides[2].mCount) return Fail(698);
  if (sides[0].mCount != 4) return Fail(701);
  CvMVertex* c[3] = {sides[0][0], sides[1][0], sides[2][0]};
  const CvVec3 mid = Scale(Add(Add(c[0]->mPos, c[1]->mPos), c[2]->mPos), 0.3333333333333333);
  CvMVertex* inner[3];
  for (int i = 0; i < 3; ++i) {
    CvMVertex* a1 = sides[i][1];
    CvMVertex* b2 = sides[(i + 2) % 3][2];
    CvVec3 p;
    BevelCornerPoint(&p, a1->mPos, b2->mPos, c[i]->mPos, mid);
    inner[i] = NewVertexAt(p);
    if (inner[i] == nullptr) return;
    inner[i]->mFaceU = 5.0;
    c[i]->mFaceU = 1.0;
    if (InRingOf(c[i], mBevelCorners)) {
      a1->mFaceU = 4.0;
      b2->mFaceU = 4.0;
    }
  }
  for (int i = 0; i < 3; ++i) {
    CvMVertex* a1 = sides[i][1];
    CvMVertex* a2 = sides[i][2];
    CvMVertex* b2 = sides[(i + 2) % 3][2];
    CvMVertex* ii = inner[i];
    if (MakeFace(this, c[i], ii, b2, material, nullptr, newFaces) == nullptr) return;
    if (MakeFace(this, c[i], a1, ii, material, nullptr, newFaces) == nullptr) return;
    if (MakeFace(this, a1, a2, ii, material, nullptr, newFaces) == nullptr) return;
    if (MakeFace(this, a2, inner[(i + 1) % 3], ii, material, nullptr, newFaces) == nullptr) return;
    for (CvMVertex* x : {c[i], a2}) {
      if (CvMLine* l = x->LineTo(ii)) l->mFlags |= kCvLineDiagonal;
    }
  }
  MakeFace(this, inner[0], inner[1], inner[2], material, nullptr, newFaces);
}

void CvMMeshObj::SubdivideQuadOnPatch(const double (*uv)[2], const CvPatchEval& patch, CvArray<CvMVertex*>* sides,
                                      CvMShader* material, CvMGroup* group, CvArray<CvMFace*>* newFaces) {
  const int n = sides[0].mCount - 1;
  for (int k = 0; k < 4; ++k) {
    if (n < 1 || sides[k].mCount != n + 1) return Fail(835);
  }
  CvMVertex* c[4] = {sides[0][0], sides[1][0], sides[2][0], sides[3][0]};
  bool centre = true;
  for (CvMVertex* v : c) centre = centre && (v->mFlags & kCvVtxCentre) != 0;
  const bool weights = mBevelRadius > 0.0;
  const bool bevel = mBevelRadius >= 0.0;
  const CvVec3 mid = Scale(Add(Add(c[0]->mPos, c[1]->mPos), Add(c[2]->mPos, c[3]->mPos)), 0.25);
  if (weights) {
    for (int k = 0; k < 4; ++k) {
      c[k]->mFaceU = 1.0;
      if (InRingOf(c[k], mBevelCorners)) {
        sides[k][1]->mFaceU = 4.0;
        sides[(k + 3) % 4][2]->mFaceU = 4.0;
      }
    }
  }
  CvArray<CvMVertex*> prev(n + 2);
  CvArray<CvMVertex*> row(n + 2);
  for (int j = n; j >= 0; --j) {
    if (!prev.Add(sides[3][j])) return CvOutOfMemory();
  }
  auto uvAt = [&](int r, int j, double* out) {
    const double u = static_cast<double>(r) / n;
    const double v = static_cast<double>(j) / n;
    for (int a = 0; a < 2; ++a) {
      out[a] = (1.0 - u) * ((1.0 - v) * uv[0][a] + v * uv[3][a]) + u * ((1.0 - v) * uv[1][a] + v * uv[2][a]);
    }
  };
  for (int r = 1; r <= n; ++r) {
    row.Clear();
    if (r < n) {
      if (!row.Add(sides[0][r])) return CvOutOfMemory();
      for (int t = 1; t < n; ++t) {
        const double u = static_cast<double>(r) / n;
        const double v = static_cast<double>(t) / n;
        CvVec3 p;
        if (!bevel) {
          patch.Eval(&p, u, v);
        } else {
          const int k = u < 0.5 ? (v < 0.5 ? 0 : 3) : (v < 0.5 ? 1 : 2);
          BevelCornerPoint(&p, sides[k][1]->mPos, sides[(k + 3) % 4][2]->mPos, c[k]->mPos, mid);
        }
        CvMVertex* x = InnerVertex(this, p, centre, group);
        if (x == nullptr) return;
        if (weights) x->mFaceU = 5.0;
        if (!row.Add(x)) return CvOutOfMemory();
      }
      if (!row.Add(sides[2][n - r])) return CvOutOfMemory();
    } else {
      for (CvMVertex* v : sides[1]) {
        if (!row.Add(v)) return CvOutOfMemory();
      }
    }
    for (int k = 1; k <= n; ++k) {
      double c1[6], c2[6];
      if (uv != nullptr) {
        uvAt(r - 1, k - 1, &c1[0]);
        uvAt(r, k - 1, &c1[2]);
        uvAt(r - 1, k, &c1[4]);
        uvAt(r - 1, k, &c2[0]);
        uvAt(r, k - 1, &c2[2]);
        uvAt(r, k, &c2[4]);
      }
      if (MakeFace(this, prev[k - 1], row[k - 1], prev[k], material, uv != nullptr ? c1 : nullptr, newFaces) ==
          nullptr) {
        return;
      }
      if (MakeFace(this, prev[k], row[k - 1], row[k], material, uv != nullptr ? c2 : nullptr, newFaces) == nullptr) {
        return;
      }
    }
    if (group != nullptr) {
      for (int k = 0; k < n; ++k) {
        if (!GiveGroup(prev[k], prev[k + 1], group, 0, 1097)) return;
        if (!GiveGroup(row[k], row[k + 1], group, 0, 1103)) return;
      }
      for (int k = 1; k <= n; ++k) {
        if (!GiveGroup(prev[k], row[k - 1], group, 0, 1113)) return;
      }
      for (int k = 0; k <= n; ++k) {
        if (!GiveGroup(prev[k], row[k], group, 0, 1123)) return;
      }
    }
    for (int k = 1; k <= n; ++k) {
      CvMLine* l = LineOrFail(prev[k], row[k - 1], 1138);
      if (l == nullptr) return;
      l->mFlags |= kCvLineDiagonal;
    }
    prev.Clear();
    for (CvMVertex* v : row) {
      if (!prev.Add(v)) return CvOutOfMemory();
    }
  }
}

namespace {

// Deletes both triangles of a quad (lines left without faces go, their
// ends stay).
void DeleteQuad(CvMFace* face, CvMFace* partner) {
  face->Delete(1);
  if (!CvPending() && partner != nullptr) partner->Delete(1);
}

// The quad cut along a diagonal for one or three split sides: which
// diagonal (true for b-e), chosen from reference side a-b.
bool CutFromSecond(const CvVec3& a, const CvVec3& b, const CvVec3& c, const CvVec3& e) {
  const CvVec3 d = cvm::Unit(Sub(b, a));
  auto measure = [&](const CvVec3& x) { return Dot(Add(cvm::Unit(Sub(x, a)), cvm::Unit(Sub(b, x))), d); };
  return measure(e) > measure(c);
}

// A triangle of a cut quad: its corners (indices into the quad's corner
// coordinates) and side lists.
struct SubTriangle {
  int corner[3];
  const CvArray<CvMVertex*>* side[3];
};

// Refilled by the triangle rules: a fan for one split side (or none: one
// face), a strip for two.
void FillSubTriangle(CvMMeshObj* mesh, const double (*uv)[2], const SubTriangle& t, CvMShader* material,
                            CvMGroup* group, CvArray<CvMFace*>* newFaces) {
  CvArray<CvMVertex*> lists[3];
  int split = 0;
  for (int k = 0; k < 3; ++k) {
    for (CvMVertex* v : *t.side[k]) {
      if (!lists[k].Add(v)) return CvOutOfMemory();
    }
    if (lists[k].mCount > 2) ++split;
  }
  double corner[3][2];
  for (int k = 0; k < 3; ++k) {
    corner[k][0] = uv[t.corner[k]][0];
    corner[k][1] = uv[t.corner[k]][1];
  }
  if (split == 2) {
    mesh->StripFillSplitTriangle(corner, lists, material, group, newFaces);
  } else {
    mesh->FanFillSplitTriangle(corner, lists, material, group, newFaces);
  }
}

// The cut of a quad for one or three split sides, reference side k: the
// two triangles are refilled by the triangle rules; the cut line gets the
// group and, when `hide`, the hidden-diagonal flag.
void CutQuadAndFill(CvMMeshObj* mesh, const double (*uv)[2], CvArray<CvMVertex*>* sides, int k, CvMShader* material,
                    CvMGroup* group, bool hide, int placeBE, int placeAC, CvArray<CvMFace*>* newFaces) {
  const int ia = k, ib = (k + 1) % 4, ic = (k + 2) % 4, ie = (k + 3) % 4;
  CvMVertex* a = sides[ia][0];
  CvMVertex* b = sides[ib][0];
  CvMVertex* c = sides[ic][0];
  CvMVertex* e = sides[ie][0];
  CvArray<CvMVertex*> cut(2);
  CvMVertex* from;
  CvMVertex* to;
  int place;
  if (CutFromSecond(a->mPos, b->mPos, c->mPos, e->mPos)) {
    if (!cut.Add(b) || !cut.Add(e)) return CvOutOfMemory();
    CvArray<CvMVertex*> back(2);
    if (!back.Add(e) || !back.Add(b)) return CvOutOfMemory();
    FillSubTriangle(mesh, uv, {{ia, ib, ie}, {&sides[ia], &cut, &sides[ie]}}, material, group, newFaces);
    if (CvPending()) return;
    FillSubTriangle(mesh, uv, {{ib, ic, ie}, {&sides[ib], &sides[ic], &back}}, material, group, newFaces);
    from = b;
    to = e;
    place = placeBE;
  } else {
    CvArray<CvMVertex*> ca(2);
    if (!cut.Add(a) || !cut.Add(c) || !ca.Add(c) || !ca.Add(a)) return CvOutOfMemory();
    FillSubTriangle(mesh, uv, {{ia, ib, ic}, {&sides[ia], &sides[ib], &ca}}, material, group, newFaces);
    if (CvPending()) return;
    FillSubTriangle(mesh, uv, {{ia, ic, ie}, {&cut, &sides[ic], &sides[ie]}}, material, group, newFaces);
    from = a;
    to = c;
    place = placeAC;
  }
  if (CvPending()) return;
  GiveGroup(from, to, group, hide ? static_cast<uint32_t>(kCvLineDiagonal) : 0u, place);
}

}  // namespace

void CvMMeshObj::FillQuadOneSideSplit(const double (*uv)[2], CvMFace* face, CvMFace* partner,
                                      CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                      CvArray<CvMFace*>* newFaces) {
  DeleteQuad(face, partner);
  if (CvPending()) return;
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (sides[i].mCount > 2) k = i;
  }
  CutQuadAndFill(this, uv, sides, k, material, group, true, 1268, 1332, newFaces);
}

void CvMMeshObj::FillQuadThreeSidesSplit(const double (*uv)[2], CvMFace* face, CvMFace* partner,
                                         CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                         CvArray<CvMFace*>* newFaces) {
  DeleteQuad(face, partner);
  if (CvPending()) return;
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (sides[i].mCount == 2) k = i;
  }
  CutQuadAndFill(this, uv, sides, k, material, group, false, 1647, 1714, newFaces);
}

void CvMMeshObj::FillQuadOppositeSidesSplit(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                            CvMGroup* group, int k, CvArray<CvMFace*>* newFaces) {
  const CvArray<CvMVertex*>& pk = sides[k];
  const CvArray<CvMVertex*>& po = sides[(k + 2) % 4];
  const int q = pk.mCount;
  // Both sides were divided by the same n; anything else cannot be laddered.
  if (po.mCount != q) return Fail(1493);
  auto A = [&](int j) { return pk[j]; };
  auto B = [&](int j) { return po[q - 1 - j]; };
  const int i0 = k, i1 = (k + 1) % 4, i2 = (k + 2) % 4, i3 = (k + 3) % 4;
  auto uvA = [&](int j, double* out) { Lerp(uv[i0], uv[i1], static_cast<double>(j) / (q - 1), out); };
  auto uvB = [&](int j, double* out) { Lerp(uv[i3], uv[i2], static_cast<double>(j) / (q - 1), out); };
  for (int j = 1; j < q; ++j) {
    double c1[6], c2[6];
    uvA(j - 1, &c1[0]);
    uvA(j, &c1[2]);
    uvB(j - 1, &c1[4]);
    uvA(j, &c2[0]);
    uvB(j, &c2[2]);
    uvB(j - 1, &c2[4]);
    if (MakeFace(this, A(j - 1), A(j), B(j - 1), material, c1, newFaces) == nullptr) return;
    if (MakeFace(this, A(j), B(j), B(j - 1), material, c2, newFaces) == nullptr) return;
    if (!GiveGroup(B(j - 1), A(j), group, kCvLineDiagonal, 1493)) return;
    if (j > 1 && !GiveGroup(A(j - 1), B(j - 1), group, 0, 1499)) return;
  }
}

void CvMMeshObj::FillQuadAdjacentSidesSplit(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                            CvMGroup* group, int k, CvArray<CvMFace*>* newFaces) {
  const int i0 = k, i1 = (k + 1) % 4, i2 = (k + 2) % 4, i3 = (k + 3) % 4;
  CvMVertex* ck = sides[i0][0];
  CvMVertex* ck2 = sides[i2][0];
  CvArray<CvMVertex*> cut(2);
  if (!cut.Add(ck2) || !cut.Add(ck)) return CvOutOfMemory();
  FillSubTriangle(this, uv, {{i0, i1, i2}, {&sides[i0], &sides[i1], &cut}}, material, group, newFaces);
  if (CvPending()) return;
  const double corner[6] = {uv[i2][0], uv[i2][1], uv[i3][0], uv[i3][1], uv[i0][0], uv[i0][1]};
  if (MakeFace(this, ck2, sides[i3][0], ck, material, corner, newFaces) == nullptr) return;
  GiveGroup(ck2, ck, group, 0, 1417);
}

void CvMMeshObj::FillQuadTwoSidesSplit(const double (*uv)[2], CvMFace* face, CvMFace* partner,
                                       CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                       CvArray<CvMFace*>* newFaces) {
  DeleteQuad(face, partner);
  if (CvPending()) return;
  int split[4];
  int count = 0;
  for (int i = 0; i < 4; ++i) {
    if (sides[i].mCount > 2) split[count++] = i;
  }
  if (count != 2) return Fail(1530);
  const int f = split[0], g = split[1];
  if (g == f + 2) {
    FillQuadOppositeSidesSplit(uv, sides, material, group, f, newFaces);
  } else {
    FillQuadAdjacentSidesSplit(uv, sides, material, group, g == f + 1 ? f : g, newFaces);
  }
}

void CvMMeshObj::SubdivideQuadOnTrianglePatches(const double (*uv)[2], CvMFace* face, CvMFace* partner,
                                                CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                                CvArray<CvMFace*>* newFaces) {
  const int n = sides[0].mCount - 1;
  for (int k = 0; k < 4; ++k) {
    if (n < 1 || sides[k].mCount != n + 1) return Fail(1789);
  }
  CvMVertex* c[4] = {sides[0][0], sides[1][0], sides[2][0], sides[3][0]};
  CvMLine* diagonalLine = c[0]->LineTo(c[2]);
  if (diagonalLine == nullptr) return Fail(1789);
  // Everything is taken from the quad before it goes: the curve of its
  // diagonal and the patches of both halves in the corner order used here.
  CvPatchEval diagonal;
  EdgeCurveBetween(c[0], c[2], &diagonal);
  if (CvPending()) return;
  CvVec3 pos[4], normal[4];
  for (int k = 0; k < 4; ++k) {
    pos[k] = c[k]->mPos;
    CvMFace* holder = face->CornerIndex(c[k]) >= 0 ? face : partner;
    normal[k] = CornerNormal(holder, holder->CornerIndex(c[k]), c[k]);
  }
  bool sharp[4];
  for (int k = 0; k < 4; ++k) {
    CvMLine* l = c[k]->LineTo(c[(k + 1) % 4]);
    sharp[k] = l != nullptr && l->IsEffectivelySharp();
  }
  const bool diagonalSharp = diagonalLine->IsEffectivelySharp();
  CvPatchEval first, second;
  {
    const CvVec3 p[3] = {pos[0], pos[1], pos[2]};
    const CvVec3 nn[3] = {normal[0], normal[1], normal[2]};
    const bool s[3] = {sharp[0], sharp[1], diagonalSharp};
    TrianglePatchOver(this, p, nn, s, &first);
  }
  {
    const CvVec3 p[3] = {pos[2], pos[3], pos[0]};
    const CvVec3 nn[3] = {normal[2], normal[3], normal[0]};
    const bool s[3] = {sharp[2], sharp[3], diagonalSharp};
    TrianglePatchOver(this, p, nn, s, &second);
  }
  // The cut from C2 to C0 along the diagonal's curve, and back.
  CvArray<CvMVertex*> cut(n + 1);
  CvArray<CvMVertex*> back(n + 1);
  if (!cut.Add(c[2])) return CvOutOfMemory();
  for (int i = 1; i < n; ++i) {
    CvVec3 p;
    diagonal.EvalEdge(&p, 1.0 - static_cast<double>(i) / n);
    CvMVertex* v = InnerVertex(this, p, false, group);
    if (v == nullptr) return;
    if (!cut.Add(v)) return CvOutOfMemory();
  }
  if (!cut.Add(c[0])) return CvOutOfMemory();
  for (int i = cut.mCount - 1; i >= 0; --i) {
    if (!back.Add(cut[i])) return CvOutOfMemory();
  }
  DeleteQuad(face, partner);
  if (CvPending()) return;
  auto refill = [&](const CvPatchEval& patch, const int idx[3], const CvArray<CvMVertex*>* src[3], int place) {
    CvArray<CvMVertex*> lists[3];
    for (int k = 0; k < 3; ++k) {
      for (CvMVertex* v : *src[k]) {
        if (!lists[k].Add(v)) return CvOutOfMemory();
      }
    }
    if (lists[2].mCount != n + 1) return Fail(place);
    double corner[3][2];
    for (int k = 0; k < 3; ++k) {
      corner[k][0] = uv[idx[k]][0];
      corner[k][1] = uv[idx[k]][1];
    }
    SubdivideTriangleOnPatch(corner, patch, lists, material, group, true, newFaces);
  };
  const int idx1[3] = {0, 1, 2};
  const CvArray<CvMVertex*>* src1[3] = {&sides[0], &sides[1], &cut};
  refill(first, idx1, src1, 1814);
  if (CvPending()) return;
  const int idx2[3] = {2, 3, 0};
  const CvArray<CvMVertex*>* src2[3] = {&sides[2], &sides[3], &back};
  refill(second, idx2, src2, 1855);
}

// ---------------------------------------------------------------------------
// The refill of one face and the driver

void CvMMeshObj::SubdivideFace(CvMFace* face, int64_t stamp, CvArray<CvMFace*>* newFaces,
                               CvArray<CvMLine*>* resultLines) {
  CvArray<CvMFace*>* named = face->mMark == stamp ? newFaces : nullptr;
  CvMFace* partner = nullptr;
  CvMLine* lines[5];
  CvMVertex* corners[4];
  double quadUV[4][2];
  const int m = GetFacePolygon(face, &partner, lines, corners, quadUV);
  if (m != 3 && m != 4) return Fail(2066);
  if (m == 4 && partner == nullptr) return Fail(2067);

  // What the refill replaces goes into the undo step first.
  for (int k = 0; k < m; ++k) {
    if (BackupVertexRing(corners[k]) == kCvErrPending) return;
  }

  CvArray<CvMVertex*> sides[4];
  for (int k = 0; k < m; ++k) {
    CollectSplitSidePoints(lines[k], lines[(k + 1) % m], sides[k]);
    if (CvPending()) return;
  }
  struct Attributes {
    uint32_t flags;
    CvMGroup* group;
    uint8_t colour[3];
    bool named;
  } saved[4];
  int split = 0;
  bool allGrouped = true;
  for (int k = 0; k < m; ++k) {
    const CvMLine* l = lines[k];
    saved[k] = {l->mFlags, l->mGroup, {l->mColor[0], l->mColor[1], l->mColor[2]}, l->mMark == stamp};
    if (sides[k].mCount > 2) ++split;
    if (l->mGroup == nullptr) allGrouped = false;
  }
  CvMGroup* group = allGrouped ? lines[0]->mGroup : nullptr;
  CvMShader* material = face->mShader;

  if (m == 3) {
    double triUV[3][2];
    const double(*uv)[2] = nullptr;
    if (CvMShaderIsTextured(face->mShader) && face->mCornerUV != nullptr) {
      for (int i = 0; i < 3; ++i) {
        triUV[i][0] = face->mCornerUV->mUV[i][0];
        triUV[i][1] = face->mCornerUV->mUV[i][1];
      }
      uv = triUV;
    }
    if (split == 0) return Fail(2032);
    if (split > 3) return Fail(2062);
    CvPatchEval patch;
    if (split == 3) BuildTrianglePatch(face, &patch);
    face->Delete(1);
    if (CvPending()) return;
    if (split == 1) {
      FanFillSplitTriangle(uv, sides, material, group, named);
    } else if (split == 2) {
      StripFillSplitTriangle(uv, sides, material, group, named);
    } else if (mBevelRadius < 0.0) {
      SubdivideTriangleOnPatch(uv, patch, sides, material, group, false, named);
    } else {
      BevelSplitTriangle(sides, material, named);
    }
  } else {
    if (split > 4) return Fail(2117);
    // Only the hidden diagonal was divided (it was named alone): the quad
    // has nothing to refill, and the diagonal's split points go with the
    // markers at the end.
    if (split == 0) return;
    switch (split) {
      case 1:
        FillQuadOneSideSplit(quadUV, face, partner, sides, material, group, named);
        break;
      case 2:
        FillQuadTwoSidesSplit(quadUV, face, partner, sides, material, group, named);
        break;
      case 3:
        FillQuadThreeSidesSplit(quadUV, face, partner, sides, material, group, named);
        break;
      case 4: {
        CvPatchEval patch;
        BuildQuadPatch(face, &patch);
        if (CvPending()) return;
        DeleteQuad(face, partner);
        if (CvPending()) return;
        SubdivideQuadOnPatch(quadUV, patch, sides, material, group, named);
        break;
      }
      default:
        break;
    }
  }
  if (CvPending()) return;

  // Every piece of a side keeps the side's attributes.
  for (int k = 0; k < m; ++k) {
    const CvArray<CvMVertex*>& s = sides[k];
    for (int j = 0; j + 1 < s.mCount; ++j) {
      CvMLine* l = LineOrFail(s[j], s[j + 1], 2130);
      if (l == nullptr) return;
      l->SaveUndoCopy();
      if (CvPending()) return;
      l->mFlags = saved[k].flags;
      l->mGroup = saved[k].group;
      for (int c = 0; c < 3; ++c) l->mColor[c] = saved[k].colour[c];
      if (saved[k].named && !cvwalk::Append(resultLines, l)) return;
    }
  }
}

void CvMMeshObj::SubdivideFaceSet(const CvArray<CvMFace*>& faces, int64_t stamp, CvArray<CvMFace*>* newFaces,
                                  CvArray<CvMLine*>* resultLines) {
  for (CvMFace* f : faces) {
    if (f->IsDeleted()) continue;
    SubdivideFace(f, stamp, newFaces, resultLines);
    if (CvPending()) return;
  }
}

void CvMMeshObj::SelectSubdivisionResult(const CvArray<CvMFace*>& newFaces, const CvArray<CvMLine*>& resultLines) {
  const int64_t mark = cvwalk::FreshMark(this);
  CvArray<CvMFace*> faces(newFaces.mCount + 1);
  CvArray<CvMLine*> lines(resultLines.mCount + 1);
  for (CvMFace* f : newFaces) {
    if (f->IsDeleted() || f->mMark == mark) continue;
    f->mMark = mark;
    if (!faces.Add(f)) return CvOutOfMemory();
  }
  for (CvMLine* l : resultLines) {
    if (l->IsDeleted() || l->mMark == mark) continue;
    l->mMark = mark;
    if (!lines.Add(l)) return CvOutOfMemory();
  }
  SelectElements(&faces, &lines, nullptr);
}

void CvMMeshObj::Subdivide(int n, const CvArray<CvMFace*>& faces, const CvArray<CvMLine*>& lines, bool select) {
  // One piece per line divides nothing.
  if (n < 2 || CvPending()) return;
  RevealFlatDiagonals();
  if (CvPending()) return;
  UpdateNormals();
  if (CvPending()) return;
  CvArray<CvMFace*> touched(faces.mCount + 16);
  CvArray<CvMFace*> made(faces.mCount * n * n + 16);
  CvArray<CvMLine*> result(16);
  int64_t stamp = 0;
  SplitLinesOfFaces(n, faces, lines, touched, &stamp, &result);
  if (CvPending()) return;
  SubdivideFaceSet(touched, stamp, &made, &result);
  if (CvPending()) return;
  MergeBoundaryLinePairsNew();
  if (CvPending()) return;
  if (select) {
    SelectSubdivisionResult(made, result);
    if (CvPending()) return;
  }
  RemoveIsolatedVertices();
  if (CvPending()) return;
  CvMCheckReport report;
  CheckConsistency(1, &report);
}

void CvMMeshObj::SubdivideAll(int n) {
  BackupSelectionForEdit();
  if (CvPending()) return;
  DeselectAll();
  if (CvPending()) return;
  CvArray<CvMFace*> faces(mFaces->mCount + 1);
  CvArray<CvMLine*> lines(mLines->mCount + 1);
  CvArray<CvMVertex*> vertices(mVertices->mCount + 1);
  CollectAllElements(&faces, &lines, &vertices);
  if (CvPending()) return;
  for (CvMFace* f : faces) {
    f->SaveUndoCopy();
    if (CvPending()) return;
  }
  for (CvMLine* l : lines) {
    l->SaveUndoCopy();
    if (CvPending()) return;
  }
  for (CvMVertex* v : vertices) {
    v->SaveUndoCopy();
    if (CvPending()) return;
  }
  Subdivide(n, faces, lines, false);
}

void CvMMeshObj::SubdivideSelected(int n) {
  CvArray<CvMFace*> faces(64);
  CvArray<CvMLine*> lines(64);
  CollectSelected(3, &faces, &lines, nullptr);
  if (CvPending()) return;
  BackupSelectionForEdit();
  if (CvPending()) return;
  Subdivide(n, faces, lines, true);
}
