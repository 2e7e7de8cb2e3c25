// Small element edits of the mesh: deleting given elements, smooth and sharp
// lines, hiding and showing, flattening onto a plane, the counts of the
// information dialog, the symmetry flags and the least-squares normal of a
// set of points.
//
// Every element is backed up (SaveUndoCopy) before its first change; every
// loop stops at the first failure, and the command's roll-back restores what
// was changed before it.
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvwalk::Append;
using cvwalk::FreshMark;

namespace {

// An AND mask: 0xf0fffffe keeps everything except bit 0 and bits 24-27. The vertex constant below
// is the opposite, the bits themselves, so it has to be inverted before use.
constexpr uint32_t kLineSmoothMask = 0xf0fffffeu;  // sharp bit and the coarse rate
constexpr uint32_t kVertexCoarseRate = 0xF0000u;   // bits 16-19

bool LineCountsSharp(const CvMLine* l) { return l->IsEffectivelySharp(); }
bool IsDiagonal(const CvMLine* l) { return (l->mFlags & kCvLineDiagonal) != 0; }
bool FaceHidden(const CvMFace* f) { return (f->mFaceFlags & kCvFaceHidden) != 0; }

// Smooths the line and both its ends. The ends lose their sharpness and corner flag as well, which
// the other lines meeting there also feel. It returns nothing, so the caller has to test
// CvPending() after each call.
void SmoothLine(CvMLine* l) {
  l->SaveUndoCopy();
  if (CvPending()) return;
  // The coarse rate goes together with the sharp bit; a line that does not count as sharp keeps
  // its rate bits.
  if (LineCountsSharp(l)) l->mFlags &= kLineSmoothMask;
  l->SetSharpness(0);
  for (CvMVertex* v : {l->mV0, l->mV1}) {
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->SetSharpness(0);
    v->mFlags &= ~(static_cast<uint32_t>(kCvVtxCorner) | kVertexCoarseRate);
  }
}

// Diagonals stay as they are, since they only split a polygon into triangles. Unlike smoothing,
// this leaves the end vertices untouched.
void SharpenLine(CvMLine* l) {
  if (LineCountsSharp(l) || IsDiagonal(l)) return;
  l->SaveUndoCopy();
  if (CvPending()) return;
  l->mFlags |= kCvLineSharp;
}

// Works on mFlags, so it serves lines and vertices; a face keeps its hidden bit in mFaceFlags and
// goes through HideFace. An element that already has the bit is skipped and costs no undo copy.
template <class T>
void SetFlag(T* e, uint32_t bit) {
  if ((e->mFlags & bit) != 0) return;
  e->SaveUndoCopy();
  if (CvPending()) return;
  e->mFlags |= bit;
}

template <class T>
void ClearFlag(T* e, uint32_t bit) {
  if ((e->mFlags & bit) == 0) return;
  e->SaveUndoCopy();
  if (CvPending()) return;
  e->mFlags &= ~bit;
}

// Sets the array to n copies of x; false (out of memory) when it cannot grow.
template <class T>
bool FillArray(CvArray<T>& a, int n, T x) {
  a.mCount = 0;
  for (int i = 0; i < n; ++i) {
    if (!a.Add(x)) {
      CvOutOfMemory();
      return false;
    }
  }
  return true;
}

void HideFace(CvMFace* f) {
  if (FaceHidden(f)) return;
  f->SaveUndoCopy();
  if (CvPending()) return;
  f->mFaceFlags = static_cast<uint8_t>(f->mFaceFlags | kCvFaceHidden);
}

}  // namespace

// ---------------------------------------------------------------------------
// Deleting given elements

void CvMMeshObj::DeleteGivenElements(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                     const CvArray<CvMVertex*>* vertices) {
  const int64_t mark = FreshMark(this);
  CvArray<CvMLine*> touchedLines(16);
  CvArray<CvMVertex*> touchedVertices(16);
  bool deletedFace = false;
  // The first non-empty list decides: faces, then lines, then vertices. Given faces, the lines are
  // only cleaned up afterwards and the vertices are ignored.
  if (faces != nullptr && faces->mCount > 0) {
    for (CvMFace* f : *faces) {
      if (f->IsDeleted()) continue;
      CvMLine* fl[3];
      f->GetLines(fl);
      for (CvMLine* l : fl) {
        // Stamping the line with all its twins means that a line shared by two given faces is
        // collected once. The twins are gathered before DeleteFace changes the connections.
        if (l->mMark == mark) continue;
        l->SetTwinsMark(mark);
        if (!l->CollectLinkedTwins(touchedLines)) return;
      }
      CvMVertex* corners[3];
      f->GetCorners(corners);
      for (CvMVertex* c : corners) {
        if (BackupVertexRing(c) == kCvErrPending) return;
      }
      DeleteFace(f);
      if (CvPending()) return;
      deletedFace = true;
    }
    if (lines != nullptr) {
      for (CvMLine* l : *lines) {
        // Tested after the faces have gone, so a line that lost its last face just now qualifies
        // too; one that still carries a face stays.
        if (l->IsDeleted() || l->mFaceA != nullptr || l->mFaceB != nullptr) continue;
        if (BackupVertexRing(l->mV0) == kCvErrPending || BackupVertexRing(l->mV1) == kCvErrPending) return;
        l->Delete(2);
      }
    }
  } else if (lines != nullptr && lines->mCount > 0) {
    for (CvMLine* l : *lines) {
      if (l->IsDeleted()) continue;
      if (BackupVertexRing(l->mV0) == kCvErrPending || BackupVertexRing(l->mV1) == kCvErrPending) return;
      // A line takes the faces on both its sides with it. Their corners are backed up and
      // remembered first, because they can't be read from the face once it is deleted.
      for (int side = 0; side < 2; ++side) {
        CvMFace* f = side == 0 ? l->mFaceA : l->mFaceB;
        if (f == nullptr || f->IsDeleted()) continue;
        CvMFace* partner = nullptr;
        CvMLine* pl[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
        CvMVertex* pc[4] = {nullptr, nullptr, nullptr, nullptr};
        const int n = GetFacePolygon(f, &partner, pl, pc);
        for (int i = 0; i < n; ++i) {
          if (BackupVertexRing(pc[i]) == kCvErrPending) return;
          if (!Append(&touchedVertices, pc[i])) return;
        }
        f->Delete(2);
        // Four corners mean that the face and its partner triangle form one quad, so the partner
        // goes too, and with it the fifth line, which is not one of the four sides.
        if (n == 4 && partner != nullptr && !partner->IsDeleted()) {
          partner->Delete(2);
          if (pl[4] != nullptr && !pl[4]->IsDeleted()) pl[4]->Delete(1);
        }
        deletedFace = true;
      }
      // Deleting the faces may already have taken the line along.
      if (!l->IsDeleted()) l->Delete(2);
    }
  } else if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      // Only a vertex in the middle of a plain wire is dissolved: no linked copies, exactly two
      // lines and no faces. Collapsing the shorter line joins its neighbours; a wire's end, with
      // one line, is left alone.
      if (v->IsDeleted() || v->mRingNext != v || v->mLineCount != 2) continue;
      if (v->FaceSideState() != kCvSidesNoneFaced) continue;
      CollapseShortestLineAt(v);
      if (CvPending()) return;
    }
  }
  // The face branch fills only the lines and the line branch only the vertices; after the vertex
  // branch both arrays are empty.
  MergeLinkedCopies(&touchedLines, &touchedVertices);
  if (CvPending()) return;
  if (deletedFace) {
    PurgeMaterials(false);
    if (CvPending()) return;
  }
  // The last centre vertex may have been deleted, so the flag is worked out again.
  UpdateSymmetryFlag();
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Sharpness

void CvMMeshObj::MakeAllLinesSmooth() {
  for (CvMLine* l : *mLines) {
    SmoothLine(l);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::MakeSelectedLinesSmooth() {
  CvArray<CvMLine*> lines(64);
  CollectSelected(2, nullptr, &lines, nullptr);
  if (CvPending()) return;
  for (CvMLine* l : lines) {
    SmoothLine(l);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::MakeAllLinesSharp() {
  for (CvMLine* l : *mLines) {
    SharpenLine(l);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::MakeSelectedLinesSharp() {
  CvArray<CvMLine*> lines(64);
  CollectSelected(2, nullptr, &lines, nullptr);
  if (CvPending()) return;
  for (CvMLine* l : lines) {
    SharpenLine(l);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Hiding

void CvMMeshObj::UnhideAll() {
  BeginEdit();
  if (CvPending()) return;
  for (CvMFace* f : *mFaces) {
    if (!FaceHidden(f)) continue;
    f->SaveUndoCopy();
    if (CvPending()) return;
    f->mFaceFlags = static_cast<uint8_t>(f->mFaceFlags & ~kCvFaceHidden);
  }
  for (CvMLine* l : *mLines) {
    ClearFlag(l, kCvLineHidden);
    if (CvPending()) return;
  }
  for (CvMVertex* v : *mVertices) {
    ClearFlag(v, kCvVtxHidden);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::HideAll(int pointsAndLinesOnly) {
  BeginEdit();
  if (CvPending()) return;
  if (pointsAndLinesOnly == 0) {
    for (CvMFace* f : *mFaces) {
      HideFace(f);
      if (CvPending()) return;
    }
  }
  for (CvMLine* l : *mLines) {
    SetFlag(l, kCvLineHidden);
    if (CvPending()) return;
  }
  for (CvMVertex* v : *mVertices) {
    SetFlag(v, kCvVtxHidden);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// Mode 2 hides whatever is not selected. Mode 0 hides the selected lines, their ends and the
// selected faces; other values do the same but leave the faces visible.
void CvMMeshObj::HideSelectedElements(int mode) {
  BeginEdit();
  if (CvPending()) return;
  if (mode == 2) {
    for (CvMVertex* v : *mVertices) {
      if ((v->mFlags & kCvVtxSelected) == 0) SetFlag(v, kCvVtxHidden);
      if (CvPending()) return;
    }
    // The faces must come before the lines, because the line pass reads their hidden flags.
    for (CvMFace* f : *mFaces) {
      if (!f->AllLinesSelected()) HideFace(f);
      if (CvPending()) return;
    }
    for (CvMLine* l : *mLines) {
      const bool selected = (l->mFlags & kCvLineSelected) != 0;
      // A selected line between two hidden faces is hidden as well. With a face on one side only,
      // or none, it stays visible.
      const bool bothHidden =
          l->mFaceA != nullptr && l->mFaceB != nullptr && FaceHidden(l->mFaceA) && FaceHidden(l->mFaceB);
      if (!selected || bothHidden) SetFlag(l, kCvLineHidden);
      if (CvPending()) return;
    }
    InvalidateGeometry();
    return;
  }
  CvArray<CvMFace*> faces(64);
  CvArray<CvMLine*> lines(64);
  CollectSelected(2, &faces, &lines, nullptr);
  if (CvPending()) return;
  for (CvMLine* l : lines) {
    // Both ends are hidden without looking at their other lines; the last loop brings back those
    // still in use.
    SetFlag(l, kCvLineHidden);
    SetFlag(l->mV0, kCvVtxHidden);
    SetFlag(l->mV1, kCvVtxHidden);
    if (CvPending()) return;
  }
  if (mode == 0) {
    for (CvMFace* f : faces) {
      HideFace(f);
      if (CvPending()) return;
    }
  }
  // A vertex stays visible while a visible line uses it.
  for (CvMLine* l : *mLines) {
    // Diagonals don't count as visible lines. The pass covers the whole mesh, so it also shows
    // vertices hidden by an earlier command if a visible line uses them.
    if ((l->mFlags & (kCvLineHidden | kCvLineDiagonal)) != 0) continue;
    ClearFlag(l->mV0, kCvVtxHidden);
    ClearFlag(l->mV1, kCvVtxHidden);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Flattening

void CvMMeshObj::FaceSetPlane(const CvArray<CvMFace*>& faces, CvVec3* out) {
  // Yields the summed face normals as a direction, with a length of a quarter of the corners' box
  // diagonal. A box of 3 by 4 by 0 has diagonal 5 and gives length 1.25. When memory runs out,
  // *out is left unchanged.
  CvVec3 sum{0.0, 0.0, 0.0};
  CvArray<CvVec3> points(3 * faces.mCount + 1);
  for (CvMFace* f : faces) {
    sum = cvm::Add(sum, f->GetNormal());
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) {
      if (!points.Add(v->mPos)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  // Normals that cancel out, as on a closed shape, give no direction, so z is taken. A sum of
  // length 1e-12 passes this test (1e-24) but fails the 1e-16 one below and ends up as z too.
  if (cvm::Len2(sum) < 1e-32) sum = CvVec3{0.0, 0.0, 1.0};
  CvBox box;
  CvBoxOfPoints(points.mCount, points.mItems, &box);
  const double s = 0.25 * std::sqrt(cvm::Len2(cvm::Sub(box.mMax, box.mMin)));
  const double len2 = cvm::Len2(sum);
  if (len2 > 1e-16) {
    *out = cvm::Scale(sum, s / std::sqrt(len2));
  } else {
    *out = CvVec3{0.0, 0.0, s};
  }
}

namespace {

// The plane's direction of the collected elements, normalised; (0, 0, 1)
// when nothing gives one.
CvVec3 OwnPlaneDirection(CvMMeshObj* mesh, const CvArray<CvMFace*>& faces, const CvArray<CvMVertex*>& vertices) {
  CvVec3 n{0.0, 0.0, 1.0};
  if (faces.mCount > 0) {
    mesh->FaceSetPlane(faces, &n);
  } else {
    // With fewer than three points this gives (0, 1, 0), not the default above.
    CvMMeshObj::PolygonNormal(vertices, &n);
  }
  const double len2 = cvm::Len2(n);
  // Written as a negated comparison so that NaN is caught too. A zero length occurs when all
  // corners coincide and the box has no size.
  if (!(len2 > 0.0) || !std::isfinite(len2)) return CvVec3{0.0, 0.0, 1.0};
  return cvm::Scale(n, 1.0 / std::sqrt(len2));
}

}  // namespace

// Flattens the whole mesh. Without ownPlane the direction is used as given and must have unit
// length, because ProjectOntoPlane does not normalise it.
void CvMMeshObj::FlattenVertices(bool ownPlane, const CvVec3& direction) {
  BeginEdit();
  if (CvPending()) return;
  CvVec3 n = direction;
  if (ownPlane) {
    CvArray<CvMFace*> faces(64);
    CvArray<CvMVertex*> vertices(64);
    CollectAllElements(&faces, nullptr, &vertices);
    if (CvPending()) return;
    n = OwnPlaneDirection(this, faces, vertices);
    if (CvPending()) return;
  }
  ProjectOntoPlane(nullptr, n);
}

void CvMMeshObj::FlattenFaces(bool ownPlane, const CvVec3& direction) {
  BeginEdit();
  if (CvPending()) return;
  CvArray<CvMFace*> faces(64);
  CvArray<CvMLine*> lines(64);
  CvArray<CvMVertex*> vertices(64);
  CollectSelected(2, &faces, &lines, &vertices);
  if (CvPending() || vertices.mCount == 0) return;
  CvVec3 n = direction;
  if (ownPlane) {
    n = OwnPlaneDirection(this, faces, vertices);
    if (CvPending()) return;
  }
  BackupElementsForEdit(nullptr, nullptr, &vertices);
  if (CvPending()) return;
  ProjectOntoPlane(&vertices, n);
}

// Moves the vertices along n onto the plane through their mean height; null stands for all
// vertices. With n = (0, 0, 1) and heights 1, 2 and 6, h is 3 and all three end at z = 3.
void CvMMeshObj::ProjectOntoPlane(const CvArray<CvMVertex*>* vertices, const CvVec3& n) {
  CvArray<CvMVertex*> all(0);
  if (vertices == nullptr) {
    CollectAllElements(nullptr, nullptr, &all);
    if (CvPending()) return;
    vertices = &all;
  }
  if (vertices->mCount == 0) return;
  double h = 0.0;
  for (CvMVertex* v : *vertices) h += cvm::Dot(v->mPos, n);
  h /= vertices->mCount;
  const CvVec3 origin = cvm::Scale(n, h);
  for (CvMVertex* v : *vertices) {
    const CvVec3 p = v->mPos;
    const CvVec3 q = cvm::Sub(p, cvm::Scale(n, cvm::Dot(cvm::Sub(p, origin), n)));
    // The whole ring is backed up because SetRingPosition moves the linked copies as well. A copy
    // that is also in the list is then already on the plane and stays there.
    v->SaveRingUndoCopies();
    if (CvPending()) return;
    v->SetRingPosition(q);
  }
  // Lines whose faces became coplanar lose their sharp bit; lines whose
  // faces fold back onto each other become sharp.
  const int64_t mark = FreshMark(this);
  // A separate pass, since a face normal is final only once all its corners have moved. The mark
  // keeps a line with both ends in the list from being handled twice.
  for (CvMVertex* v : *vertices) {
    bool ok = true;
    cvwalk::ForLinesAround(v, [&](CvMLine* l) {
      if (l->mMark == mark) return true;
      l->mMark = mark;
      if (l->mFaceA == nullptr || l->mFaceB == nullptr) return true;
      // The cosine of the angle between the two faces; 0.9998 corresponds to about 1.15 degrees.
      // Lines towards faces that were not flattened mostly fall between the limits and keep their
      // state.
      const double w = cvm::Dot(cvm::Unit(l->mFaceA->GetNormal()), cvm::Unit(l->mFaceB->GetNormal()));
      if (w > 0.9998 && LineCountsSharp(l)) {
        l->SaveUndoCopy();
        // Assigns and returns false at once: the walk stops, and ok tells the outer loop why.
        if (CvPending()) return ok = false;
        l->mFlags &= kLineSmoothMask;
      } else if (w < -0.9998 && !LineCountsSharp(l) && !IsDiagonal(l)) {
        l->SaveUndoCopy();
        if (CvPending()) return ok = false;
        l->mFlags |= kCvLineSharp;
      }
      return true;
    });
    if (!ok) return;
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Counts and symmetry flags

void CvMMeshObj::CountForInfo(int out[6], bool selectedOnly) {
  // Fills six counts: centre vertices, vertices, lines without diagonals, faces, faces with no
  // hidden line, and groups. The fresh mark is used to stamp the groups met on the way.
  const int64_t mark = FreshMark(this);
  for (int i = 0; i < 6; ++i) out[i] = 0;
  for (CvMVertex* v : *mVertices) {
    if (selectedOnly && (v->mFlags & kCvVtxSelected) == 0) continue;
    ++out[1];
    if (v->mFlags & kCvVtxCentre) ++out[0];
    if (v->Group() != nullptr) v->Group()->mMark = mark;
  }
  for (CvMLine* l : *mLines) {
    if (IsDiagonal(l)) continue;
    if (selectedOnly && (l->mFlags & kCvLineSelected) == 0) continue;
    ++out[2];
    if (l->Group() != nullptr) l->Group()->mMark = mark;
  }
  for (CvMFace* f : *mFaces) {
    if (selectedOnly && !f->AllLinesSelected()) continue;
    ++out[3];
    if (f->CountHiddenLines() == 0) ++out[4];
  }
  // A group counts once however many of its elements were counted, and not at all if no counted
  // vertex or line belongs to it.
  for (CvMGroup* g : *mGroups) {
    if (g->mMark == mark) ++out[5];
  }
}

// One centre vertex is enough, and an empty mesh gives 0. The stored vertex flags are read as they
// are; RefreshVertexFlags is what syncs them.
void CvMMeshObj::UpdateSymmetryFlag() {
  for (CvMVertex* v : *mVertices) {
    if (v->mFlags & kCvVtxCentre) {
      SetSymmetric(1);
      return;
    }
  }
  SetSymmetric(0);
}

void CvMMeshObj::RefreshVertexFlags() {
  for (CvMVertex* v : *mVertices) v->SyncCentreFlag();
}

// ---------------------------------------------------------------------------
// Least-squares normal of points

void CvMMeshObj::PolygonNormal(const CvArray<CvMVertex*>& points, CvVec3* out) {
  const int n = points.mCount;
  *out = CvVec3{0.0, 1.0, 0.0};
  // Too few points for a plane: the result stays (0, 1, 0), as it does on the other early returns
  // below.
  if (n < 3) return;
  const CvVec3 p0 = points[0]->mPos;
  double sx = 0.0, sy = 0.0, sz = 0.0;
  for (CvMVertex* v : points) {
    sx += std::fabs(v->mPos.x - p0.x);
    sy += std::fabs(v->mPos.y - p0.y);
    sz += std::fabs(v->mPos.z - p0.z);
  }
  // The axis along which the points spread least is the one the normal can be expected to lean on,
  // so its component can be fixed at 1. Ties between y and z go to z.
  const int axis = (sx < sy && sx < sz) ? 0 : (sy < sz ? 1 : 2);
  CvArray<double> columns(3 * n);
  CvArray<double> rhs(n);
  if (!FillArray(columns, 3 * n, 0.0) || !FillArray(rhs, n, 0.0)) return;
  for (int i = 0; i < n; ++i) {
    const CvVec3& p = points[i]->mPos;
    const double c[3] = {p.x, p.y, p.z};
    // One column per unknown, one row per point. For axis z each row reads r0*x + r1*y + r2 = -z,
    // so the column of ones belongs to the plane's offset.
    for (int k = 0; k < 3; ++k) columns[k * n + i] = k == axis ? 1.0 : c[k];
    rhs[i] = -c[axis];
  }
  double r[3] = {0.0, 0.0, 0.0};
  CvSolveLinear(3, n, columns.mItems, rhs.mItems, r);
  double v[3] = {r[0], r[1], r[2]};
  // Replaces the offset by the fixed component. The points (0,0,0), (1,0,1) and (0,1,0) give r =
  // (-1, 0, 0) and the normal (-1, 0, 1). It is not normalised, and its sign does not follow the
  // order of the points.
  v[axis] = 1.0;
  if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;
  *out = CvVec3{v[0], v[1], v[2]};
}
