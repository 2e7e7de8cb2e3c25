// N-way subdivision: every face made finer without flattening it.
//
//   EdgeControlPoint / BuildTrianglePatch / BuildQuadPatch   the cubic
//       curves of the lines and the patches spanned over the faces
//   EdgeCurveBetween / SplitLineOnCurve / SplitLineEvenly / DivideLine
//       the split points of one line
//   SplitLinesOfFaces       first pass: every line concerned is divided
//   CollectSplitSidePoints  the ordered points of one face side
//   the refill rules        second pass (CvMMeshObjSubdivideRefill.cpp): each
//       polygon beside a divided line is deleted and refilled according to
//       how many of its sides were split
//   SubdivideFace(Set) / Subdivide / SubdivideAll / SubdivideSelected
//
// A line with faces is not cut in the first pass: its split points are
// marker vertices attached to it (OnLine, LineParam) whose mPartner is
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
#include "mesh/CvMSubdivideShared.h"

using cvm::Add;
using cvm::Dot;
using cvm::Length;
using cvm::Scale;
using cvm::Sub;
using namespace cvsubdivide;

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
      if (!marker->SetLineParam(twin->mV0->RingContains(v0) ? t : 1.0 - t)) return;
      if (!twin->AttachVertex(marker)) return;
      CvMVertex* real = NewVertexAt(x);
      if (real == nullptr) return;
      marker->mPartner = real;
      real->SetGroup(line->Group());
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
  if (line->Attached() != nullptr) return Fail(2364);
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
    saved[k] = {l->mFlags, l->Group(), {l->mColor[0], l->mColor[1], l->mColor[2]}, l->mMark == stamp};
    if (sides[k].mCount > 2) ++split;
    if (l->Group() == nullptr) allGrouped = false;
  }
  CvMGroup* group = allGrouped ? lines[0]->Group() : nullptr;
  CvMShader* material = face->mShader;

  if (m == 3) {
    double triUV[3][2];
    const double(*uv)[2] = nullptr;
    if (CvMShaderHasTexturePixels(face->mShader) && face->mCornerUV != nullptr) {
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
      l->SetGroup(saved[k].group);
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
