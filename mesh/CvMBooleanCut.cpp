// Cuts along a sheet swept from a stroke drawn in a view: the sheet, the
// choice of the curve nearest to the viewer, and the re-triangulation of
// the faces the kept curves cross.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVecOps.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "mesh/CvMBoolean.h"
#include "mesh/CvMMeshObj.h"

using cvm::Add;
using cvm::Dot;
using cvm::Scale;
using cvm::Sub;

namespace {

// Lengths of 1e-8 or less take the fallback, since the limit is on the squared length. Writing the
// test as a negated greater-than also sends a NaN length to the fallback.
CvVec3 UnitOr(const CvVec3& v, const CvVec3& fallback) {
  const double l2 = cvm::Len2(v);
  if (!(l2 > 1e-16)) return fallback;
  return Scale(v, 1.0 / std::sqrt(l2));
}

}  // namespace

// Both point arrays are overwritten with their object-space positions, so callers pass copies. The
// returned direction has unit length and falls back to +z when the transformed view direction
// collapses.
CvVec3 CvMBoolean::StrokeDirectionInObject(CvArray<CvVec3>& nearPoints, CvArray<CvVec3>& farPoints,
                                           const CvVec3& viewDirection, const CvMatrix& worldToObject) {
  for (CvVec3& p : nearPoints) {
    const CvVec3 q = p;
    CvMatrixTransformPoint(&worldToObject, &q, &p);
  }
  for (CvVec3& p : farPoints) {
    const CvVec3 q = p;
    CvMatrixTransformPoint(&worldToObject, &q, &p);
  }
  // A direction can't go through a point transform directly, because the matrix's translation
  // would be added to it. Transforming the origin and the tip and subtracting cancels that
  // translation.
  const CvVec3 origin{0.0, 0.0, 0.0};
  CvVec3 o, e;
  CvMatrixTransformPoint(&worldToObject, &origin, &o);
  CvMatrixTransformPoint(&worldToObject, &viewDirection, &e);
  return UnitOr(Sub(e, o), CvVec3{0.0, 0.0, 1.0});
}

// Each stroke point gives one near and one far vertex, and neighbouring pairs are joined by two
// triangles. The object's box projected on the unit vector d decides how deep the sheet reaches.
// The points must already be in object space and number at least two. A false return can leave a
// partly built sheet in mMeshB, which the caller deletes.
bool CvMBoolean::BuildCutterSheet(const CvBox& objectBox, const CvVec3& d, const CvArray<CvVec3>& nearPoints,
                                  const CvArray<CvVec3>& farPoints, bool closed, bool reversedWinding,
                                  bool perspective, bool knife) {
  CvBox box = objectBox;
  const CvVec3 ext0 = Sub(box.mMax, box.mMin);
  const double diagonal = std::sqrt(cvm::Len2(ext0));
  double* mins[3] = {&box.mMin.x, &box.mMin.y, &box.mMin.z};
  double* maxs[3] = {&box.mMax.x, &box.mMax.y, &box.mMax.z};
  for (int a = 0; a < 3; ++a) {
    // A flat axis gets some thickness first, because the next loop widens each axis by its own
    // extent and would leave zero at zero. A 3 x 4 x 0 box has diagonal 5, so z becomes -0.5 to
    // 0.5 here and -1.5 to 1.5 after that loop.
    if (*maxs[a] - *mins[a] < 1e-8) {
      *mins[a] -= 0.1 * diagonal;
      *maxs[a] += 0.1 * diagonal;
    }
  }
  for (int a = 0; a < 3; ++a) {
    const double e = *maxs[a] - *mins[a];
    *mins[a] -= e;
    *maxs[a] += e;
  }
  CvVec3 corners[8];
  CvBoxCorners(&box, corners);
  double pmin = std::numeric_limits<double>::max(), pmax = -std::numeric_limits<double>::max();
  for (const CvVec3& c : corners) {
    const double p = Dot(c, d);
    pmin = std::min(pmin, p);
    pmax = std::max(pmax, p);
  }
  // A tenth of the depth is added at both ends, so the sheet's rim lies clear of the widened box:
  // depths 0 to 10 become -1 to 11.
  const double span = pmax - pmin;
  pmin -= 0.1 * span;
  pmax += 0.1 * span;

  CvMMeshObj* sheet = mMeshB;
  CvMShader* material = sheet->CurrentMaterial(0);
  if (material == nullptr) {
    CvOutOfMemory();
    return false;
  }
  const int n = nearPoints.mCount;
  CvArray<CvMVertex*> nearV(n + 1), farV(n + 1);
  for (int i = 0; i < n; ++i) {
    const CvVec3& ni = nearPoints[i];
    CvVec3 u = UnitOr(Sub(farPoints[i], ni), CvVec3{0.0, 0.0, 1.0});
    double ud = Dot(u, d);
    // A ray at right angles to d never gains depth, and k would divide by zero, so such a point is
    // swept along d itself.
    if (std::fabs(ud) < 1e-12) {
      u = d;
      ud = 1.0;
    }
    // k turns a depth along d into a distance along u. With ud 0.5, nd 2 and pmax 11, the far
    // vertex lies 9 * 2 = 18 along u, which is exactly 9 deeper.
    const double k = 1.0 / ud;
    const double nd = Dot(ni, d);
    const CvVec3 far = Add(ni, Scale(u, (pmax - nd) * k));
    CvVec3 near;
    // In perspective the sheet starts practically at the near point, a hundred-millionth of the
    // depth range in front of it, instead of being drawn back to pmin as in the parallel case.
    if (perspective) {
      near = Add(ni, Scale(u, (pmax - pmin) * 1e-8 * k));
    } else if (knife) {
      near = Sub(ni, Scale(u, 100.0 * std::fabs(pmax - pmin)));
    } else {
      near = Add(ni, Scale(u, (pmin - nd) * k));
    }
    CvMVertex* a = sheet->NewVertexAt(near);
    CvMVertex* b = sheet->NewVertexAt(far);
    if (a == nullptr || b == nullptr || !nearV.Add(a) || !farV.Add(b)) {
      // An error that is already pending is more specific and is left in place.
      if (!CvPending()) CvOutOfMemory();
      return false;
    }
  }
  // The closing quad needs three points; with two it would cover the single strip again. Four
  // points give four quads when closed and three when open.
  const int quads = closed && n > 2 ? n : n - 1;
  for (int i = 0; i < quads; ++i) {
    const int j = (i + 1) % n;
    CvMVertex* a = nearV[i];
    CvMVertex* b = farV[i];
    CvMVertex* c = farV[j];
    CvMVertex* e = nearV[j];
    // The two triangles share the diagonal a-c. Reversed winding swaps the last two corners of
    // both, so the whole sheet keeps one consistent orientation.
    CvMFace* f1 = reversedWinding ? sheet->NewFaceFromVertices(a, c, b, material)
                                  : sheet->NewFaceFromVertices(a, b, c, material);
    if (f1 == nullptr) return false;
    CvMFace* f2 = reversedWinding ? sheet->NewFaceFromVertices(a, e, c, material)
                                  : sheet->NewFaceFromVertices(a, c, e, material);
    if (f2 == nullptr) return false;
  }
  return true;
}

// Lines are straight, so the lowest depth along d is found at a vertex and the interiors need no
// test.
double CvMBoolean::LowestProjection(CvMLine* first, const CvVec3& d) {
  // The curve is walked from its first line in both directions through the
  // working vertices (each carries at most two drawn lines).
  double best = std::min(Dot(first->mV0->mPos, d), Dot(first->mV1->mPos, d));
  for (CvMVertex* start : {first->mV0, first->mV1}) {
    CvMLine* line = first;
    CvMVertex* at = start;
    // The step limit ends the walk even if the lines form a loop that never returns to the first
    // one; an ordinary closed curve stops on meeting first again.
    const int limit = mMeshA->mLines->mCount + 1;
    for (int steps = 0; steps < limit; ++steps) {
      best = std::min(best, Dot(at->mPos, d));
      CvMLine* next = nullptr;
      for (CvMLine* l : CvMLinesAround(at)) {
        if (l != line && l->RefItem() != nullptr) next = l;
      }
      if (next == nullptr || next == first) break;
      at = next->OtherEnd(at);
      line = next;
    }
  }
  return best;
}

// Returns -1 when there are no curves. On equal depths the earlier curve wins.
int CvMBoolean::LowestPiece(const CvVec3& d) {
  int kept = -1;
  double best = 0.0;
  for (int i = 0; i < static_cast<int>(mCutLines.size()); ++i) {
    const double p = LowestProjection(mCutLines[i], d);
    if (kept < 0 || p < best) {
      kept = i;
      best = p;
    }
  }
  return kept;
}

namespace {

// The drawn lines of one curve and their working vertices go.
void DeleteCurve(CvMMeshObj* mesh, CvMLine* first) {
  if (first->IsDeleted()) return;
  CvArray<CvMLine*> lines(16);
  mesh->NextMark();
  mesh->ConnectedPart(first->mV0, nullptr, &lines, nullptr);
  for (CvMLine* l : lines) {
    // Mesh edges reached by the same walk survive: a line goes only if it has a reference item and
    // borders no face.
    if (!l->IsDeleted() && l->RefItem() != nullptr && l->mFaceA == nullptr && l->mFaceB == nullptr) l->Delete(0);
  }
}

// A corner of the face the curve's first line was drawn in.
CvMVertex* PartVertex(CvMLine* line) {
  if (line->RefItem() == nullptr || line->RefItem()->mFace == nullptr) return nullptr;
  CvMVertex* c[3];
  line->RefItem()->mFace->GetCorners(c);
  return c[0];
}

}  // namespace

void CvMBoolean::KeepLowestPiece(int kept) {
  std::vector<CvMLine*> keep;
  for (int i = 0; i < static_cast<int>(mCutLines.size()); ++i) {
    if (i == kept) {
      keep.push_back(mCutLines[i]);
    } else {
      DeleteCurve(mMeshA, mCutLines[i]);
    }
  }
  mCutLines = keep;
}

// Keeps the chosen curve and those whose faces belong to the same connected part of the mesh, and
// deletes the others. kept must be a valid index.
void CvMBoolean::DeleteMarkedPieces(int kept) {
  const int n = static_cast<int>(mCutLines.size());
  std::vector<int64_t> part(static_cast<size_t>(n), 0);
  for (int i = 0; i < n; ++i) {
    CvMVertex* v = PartVertex(mCutLines[i]);
    if (v == nullptr) continue;
    mMeshA->NextMark();
    const int64_t mark = mMeshA->GetMarkCounter();
    mMeshA->StampConnectedPart(v, mark);
    part[i] = v->mMark;
  }
  // Stamps are compared through the first corner: a corner stamped again by
  // a later part's walk belongs to that part.
  std::vector<CvMLine*> keep;
  for (int i = 0; i < n; ++i) {
    CvMVertex* v = PartVertex(mCutLines[i]);
    // Two curves on one part may stamp it 7 and then 8. Both corners now read 8 and match, while
    // the values saved in part would still differ.
    const int64_t mine = v != nullptr ? v->mMark : part[i];
    CvMVertex* k = PartVertex(mCutLines[kept]);
    const int64_t theirs = k != nullptr ? k->mMark : part[kept];
    if (i == kept || mine == theirs) {
      keep.push_back(mCutLines[i]);
    } else {
      DeleteCurve(mMeshA, mCutLines[i]);
    }
  }
  mCutLines = keep;
}

// The face list is gathered afresh because the cut has changed the mesh. The sheet is released
// here, and mPassMesh[1] is cleared with it since it points to the same mesh.
void CvMBoolean::ReclassifyAfterCut() {
  CvMMeshObj* object = mMeshA;
  delete mFacesA;
  mFacesA = new (std::nothrow) CvArray<CvMFace*>(64);
  if (mFacesA == nullptr) {
    CvOutOfMemory();
    return;
  }
  object->CollectFaces(*mFacesA);
  if (CvPending()) return;
  delete mMeshB;
  mMeshB = nullptr;
  mPassMesh[1] = nullptr;
  CvBox box;
  object->InvalidateGeometry();
  object->GetBoundingBox(box);
  if (!box.mEmpty) SetToleranceFromBox(box);
  object->SetTolerance(mTolerance);
  mKind = 4;
  for (CvMFace* f : *mFacesA) f->mSideClass = 0;
  object->BeginTouchedFaces();
  if (CvPending()) return;
  for (CvMFace* f : *mFacesA) {
    // The list is a snapshot, and re-triangulating one face may delete others in it, hence the
    // test for deleted faces.
    if (f->IsDeleted() || f->LineRefs() == nullptr || f->LineRefs()->IsEmpty()) continue;
    object->RetriangulateCutFace(f, 4);
    if (CvPending()) return;
  }
  object->MergeBoundaryLinePairsAll();
}

void CvMBoolean::CutByStroke(CvMMeshObj* object, const CvArray<CvVec3>& nearPoints, const CvArray<CvVec3>& farPoints,
                             bool closed, const CvVec3& viewDirection, bool compareByParts, bool reversedWinding,
                             const CvMatrix& worldToObject, bool perspective, bool knifeTrims) {
  mMeshA = object;
  mMeshB = new (std::nothrow) CvMMeshObj();
  if (mMeshB != nullptr) mMeshB->SetNewLineStyle(object->NewLineStyle());
  mFacesA = new (std::nothrow) CvArray<CvMFace*>(64);
  mFacesB = new (std::nothrow) CvArray<CvMFace*>(64);
  mKeyVertices = new (std::nothrow) CvArray<CvMVertex*>(64);
  // Every exit after the allocations goes through this, so the sheet never outlives the cut. A
  // second call is harmless because the pointer is null by then.
  auto finish = [&]() {
    delete mMeshB;
    mMeshB = nullptr;
    mPassMesh[1] = nullptr;
  };
  if (mMeshB == nullptr || mFacesA == nullptr || mFacesB == nullptr || mKeyVertices == nullptr || CvPending()) {
    CvOutOfMemory();
    finish();
    return;
  }
  object->BeginEdit();
  CvBox box;
  object->InvalidateGeometry();
  object->GetBoundingBox(box);
  if (box.mEmpty) {
    finish();
    return;
  }
  SetToleranceFromBox(box);
  object->SetTolerance(mTolerance);
  mMeshB->SetTolerance(mTolerance);

  // The stroke is copied because the conversion to object space overwrites its arrays.
  CvArray<CvVec3> nearObj(nearPoints.mCount + 1), farObj(farPoints.mCount + 1);
  for (const CvVec3& p : nearPoints) nearObj.Add(p);
  for (const CvVec3& p : farPoints) farObj.Add(p);
  if (nearObj.mCount != nearPoints.mCount || farObj.mCount != nearPoints.mCount || nearObj.mCount < 2) {
    if (nearObj.mCount != nearPoints.mCount) CvOutOfMemory();
    finish();
    return;
  }
  const CvVec3 d = StrokeDirectionInObject(nearObj, farObj, viewDirection, worldToObject);
  mKnife = object->mCutInProgress != 0;
  if (!BuildCutterSheet(box, d, nearObj, farObj, closed, reversedWinding, perspective, mKnife)) {
    finish();
    return;
  }

  object->CollectFaces(*mFacesA);
  mMeshB->CollectFaces(*mFacesB);
  if (CvPending()) {
    finish();
    return;
  }
  mPassMesh[0] = object;
  mPassMesh[1] = mMeshB;
  mPassFaces[0] = mFacesA;
  mPassFaces[1] = mFacesB;
  // Kind 4 makes Run stop once the intersection vertices are made, skipping its classification;
  // the faces are re-triangulated below, after the unwanted curves are gone.
  mKind = 4;
  mTrim = 0;
  mCutBoth = 0;
  mClosedOnly = 0;
  Run();
  if (CvPending()) {
    finish();
    return;
  }

  // A knife cut keeps all its curves unless knifeTrims is set. With fewer than two there is
  // nothing to choose, and the size test also guarantees a valid index from LowestPiece.
  if (!mKnife || knifeTrims) {
    if (mCutLines.size() >= 2) {
      const int kept = LowestPiece(d);
      if (compareByParts) {
        DeleteMarkedPieces(kept);
      } else {
        KeepLowestPiece(kept);
      }
    }
  }
  object->TakeCutFaces();
  if (CvPending()) {
    finish();
    return;
  }
  ReclassifyAfterCut();
  // Called before the error test, so the sheet is released even when the re-triangulation returned
  // early.
  finish();
  if (CvPending()) return;
  // The selection reads the touched state gathered during re-triangulation, so it must come before
  // the reset.
  object->SelectTouchedFaces();
  object->ResetTouchedState();
  object->RemoveIsolatedVertices();
  object->InvalidateGeometry();
}
