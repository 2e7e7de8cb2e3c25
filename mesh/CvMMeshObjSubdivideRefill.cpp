// The refill rules of n-way subdivision: after the first pass has divided
// the lines, each polygon beside a divided line is deleted and refilled
// according to how many of its sides were split (triangles: 1, 2, 3 sides;
// quads: 1, 2 adjacent or opposite, 3, 4 sides; the bevel refill of a
// triangle), on the cubic patch over the face (CvMMeshObjSubdivide.cpp).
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
// Second pass: the refill rules

void CvMMeshObj::FanFillSplitTriangle(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                      CvMGroup* group, CvArray<CvMFace*>* newFaces) {
  // Side k runs from corner k to corner k + 1. The search takes the split side and stays on side 0
  // when none is split. FillSubTriangle relies on that case: q is then 2, the loop makes one face
  // and there is no inner line to group.
  int i = 0;
  for (int k = 0; k < 3; ++k) {
    if (sides[k].mCount > 2) {
      i = k;
      break;
    }
  }
  const CvArray<CvMVertex*>& side = sides[i];
  // The corner opposite side i is where side i + 2 starts: for i = 1 it is sides[0][0]. The faces
  // (apex, side[j], side[j + 1]) therefore keep the winding of the old triangle.
  CvMVertex* apex = sides[(i + 2) % 3][0];
  const int q = side.mCount;
  for (int j = 0; j + 1 < q; ++j) {
    double corner[6];
    const double* uvs = nullptr;
    if (uv != nullptr) {
      corner[0] = uv[(i + 2) % 3][0];
      corner[1] = uv[(i + 2) % 3][1];
      // Texture coordinates are spaced by index, like the parameter i / n in SplitLineOnCurve, not
      // by distance along the curve. With q = 4, the face at j = 1 spans the fractions 1/3 to 2/3.
      Lerp(uv[i], uv[(i + 1) % 3], static_cast<double>(j) / (q - 1), &corner[2]);
      Lerp(uv[i], uv[(i + 1) % 3], static_cast<double>(j + 1) / (q - 1), &corner[4]);
      uvs = corner;
    }
    if (MakeFace(this, apex, side[j], side[j + 1], material, uvs, newFaces) == nullptr) return;
  }
  // The lines to side[0] and side[q - 1] are borders of the triangle, so their group and flags are
  // left to the caller.
  for (int j = 1; j + 1 < q; ++j) {
    if (!GiveGroup(apex, side[j], group, 0, 296)) return;
  }
}

// Lays a ladder between the two split sides, from the corner they share down to the unsplit side.
// One list must hold two points and the other two must be equally long. The tip gives one face and
// each further step two, so q = 4 makes 1 + 2 * 2 = 5 faces.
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
  // Side i + 2 already starts at the shared corner, while side i + 1 ends there and is read
  // backwards by A. So A(0) and B(0) are the same vertex, and A(q - 1) and B(q - 1) are the ends
  // of the unsplit side.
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
    // At the tip both rails meet in one vertex, so step 0 has a single face; a second one would
    // have two equal corners.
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
    // The line across a step is flagged as a diagonal, the rung A(s)-B(s) is not. The last rung,
    // at q - 1, is the unsplit side itself and is left to the caller.
    if (!GiveGroup(B(s), A(s + 1), group, kCvLineDiagonal, 418)) return;
    if (!GiveGroup(A(s), B(s), group, 0, 423)) return;
  }
}

// Builds the triangle in rows from corner 0 towards side 1. Row r has r + 1 points and is joined
// to the row before by 2r - 1 faces, n * n in all: n = 3 gives 1 + 3 + 5 = 9 faces and one inner
// vertex. Border points come from the side lists, so the neighbouring faces use the same vertices.
void CvMMeshObj::SubdivideTriangleOnPatch(const double (*uv)[2], const CvPatchEval& patch,
                                          CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                          bool hideRows, CvArray<CvMFace*>* newFaces) {
  const int n = sides[0].mCount - 1;
  if (n < 1 || sides[1].mCount != n + 1 || sides[2].mCount != n + 1) return Fail(479);
  CvMVertex* c0 = sides[0][0];
  CvMVertex* c1 = sides[1][0];
  CvMVertex* c2 = sides[2][0];
  // One corner without the centre flag is enough to treat the inner vertices as ordinary ones.
  const bool centre = (c0->mFlags & kCvVtxCentre) && (c1->mFlags & kCvVtxCentre) && (c2->mFlags & kCvVtxCentre);
  CvArray<CvMVertex*> prev(n + 2);
  CvArray<CvMVertex*> row(n + 2);
  if (!prev.Add(c0)) return CvOutOfMemory();
  auto uvAt = [&](int r, int j, double* out) {
    // Weights of the three corners for point j of row r; they add up to 1. For n = 3, r = 2, j = 1
    // each is 1/3, the middle of the triangle.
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
        // The arguments equal the weights w1 and w2 of uvAt for the same point, so position and
        // texture coordinates stay in step.
        patch.Eval(&p, static_cast<double>(r - t) / n, static_cast<double>(t) / n);
        CvMVertex* v = InnerVertex(this, p, centre, group);
        if (v == nullptr) return;
        if (!row.Add(v)) return CvOutOfMemory();
      }
      // Side 2 runs from corner 2 back to corner 0, so the point r steps away from corner 0 has
      // index n - r. For n = 3, row 1 ends with sides[2][2].
      if (!row.Add(sides[2][n - r])) return CvOutOfMemory();
    } else {
      // The last row is side 1 as the first pass divided it, both corners included, so no vertex
      // is made here.
      for (CvMVertex* v : sides[1]) {
        if (!row.Add(v)) return CvOutOfMemory();
      }
    }
    for (int j = 0; j < r; ++j) {
      double corner[6];
      // This face has its edge on the previous row and its tip on row r, filling the gap between
      // two faces that stand on row r. There are r - 1 such gaps, hence none at j = 0.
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
      // Each inner point of the row is joined to two points of the previous row. The lines
      // prev[0]-row[0] and prev[r - 1]-row[r] lie on sides 0 and 2 and are not touched.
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

// Refills a triangle whose three sides are split when the bevel radius is not negative: a quad at
// each corner, a quad along each side and a triangle in the middle, 3 * 4 + 1 = 13 faces. Each
// side must hold four points, which means n = 3. The faces get no texture coordinates.
void CvMMeshObj::BevelSplitTriangle(CvArray<CvMVertex*>* sides, CvMShader* material, CvArray<CvMFace*>* newFaces) {
  if (sides[0].mCount != sides[1].mCount || sides[1].mCount != sides[2].mCount) return Fail(698);
  if (sides[0].mCount != 4) return Fail(701);
  CvMVertex* c[3] = {sides[0][0], sides[1][0], sides[2][0]};
  const CvVec3 mid = Scale(Add(Add(c[0]->mPos, c[1]->mPos), c[2]->mPos), 0.3333333333333333);
  CvMVertex* inner[3];
  for (int i = 0; i < 3; ++i) {
    CvMVertex* a1 = sides[i][1];
    // Side i + 2 ends at corner i, so its index 2 of 0..3 is the split point next to that corner,
    // as index 1 is on side i. The inner point is worked out from these two, the corner and the
    // centroid.
    CvMVertex* b2 = sides[(i + 2) % 3][2];
    CvVec3 p;
    BevelCornerPoint(&p, a1->mPos, b2->mPos, c[i]->mPos, mid);
    inner[i] = NewVertexAt(p);
    if (inner[i] == nullptr) return;
    inner[i]->mFaceU = 5.0;
    c[i]->mFaceU = 1.0;
    // For corners in mBevelCorners this replaces the value that SplitLineOnCurve stored in the
    // split points when the radius is positive. Other split points keep theirs.
    if (InRingOf(c[i], mBevelCorners)) {
      a1->mFaceU = 4.0;
      b2->mFaceU = 4.0;
    }
  }
  // A separate loop, because the quad along side i also needs the inner point of corner i + 1; all
  // three must exist before the first face is made.
  for (int i = 0; i < 3; ++i) {
    CvMVertex* a1 = sides[i][1];
    CvMVertex* a2 = sides[i][2];
    CvMVertex* b2 = sides[(i + 2) % 3][2];
    CvMVertex* ii = inner[i];
    if (MakeFace(this, c[i], ii, b2, material, nullptr, newFaces) == nullptr) return;
    if (MakeFace(this, c[i], a1, ii, material, nullptr, newFaces) == nullptr) return;
    if (MakeFace(this, a1, a2, ii, material, nullptr, newFaces) == nullptr) return;
    if (MakeFace(this, a2, inner[(i + 1) % 3], ii, material, nullptr, newFaces) == nullptr) return;
    // The line from c[i] cuts the corner quad and the line from a2 cuts the side quad; with both
    // flagged as diagonals the pieces count as quads.
    for (CvMVertex* x : {c[i], a2}) {
      if (CvMLine* l = x->LineTo(ii)) l->mFlags |= kCvLineDiagonal;
    }
  }
  MakeFace(this, inner[0], inner[1], inner[2], material, nullptr, newFaces);
}

// Fills the quad with n * n cells of two faces, row by row from side 3 to side 1; n = 3 gives 18
// faces and 4 new inner vertices. With a negative bevel radius the inner points lie on the patch,
// otherwise they are placed from the split points near each corner.
void CvMMeshObj::SubdivideQuadOnPatch(const double (*uv)[2], const CvPatchEval& patch, CvArray<CvMVertex*>* sides,
                                      CvMShader* material, CvMGroup* group, CvArray<CvMFace*>* newFaces) {
  const int n = sides[0].mCount - 1;
  for (int k = 0; k < 4; ++k) {
    if (n < 1 || sides[k].mCount != n + 1) return Fail(835);
  }
  CvMVertex* c[4] = {sides[0][0], sides[1][0], sides[2][0], sides[3][0]};
  bool centre = true;
  for (CvMVertex* v : c) centre = centre && (v->mFlags & kCvVtxCentre) != 0;
  // A radius of exactly 0 takes the bevel positions but leaves mFaceU alone.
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
  // Side 3 runs from corner 3 to corner 0. Read backwards it becomes row 0, from corner 0 to
  // corner 3, the direction that each later row must also follow. Side 2 is indexed with n - r for
  // the same reason.
  for (int j = n; j >= 0; --j) {
    if (!prev.Add(sides[3][j])) return CvOutOfMemory();
  }
  auto uvAt = [&](int r, int j, double* out) {
    const double u = static_cast<double>(r) / n;
    const double v = static_cast<double>(j) / n;
    for (int a = 0; a < 2; ++a) {
      // Bilinear blend with u towards corner 1 and v towards corner 3, the same directions as in
      // BuildQuadPatch. For r = n, j = 0 it returns uv[1].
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
          // Picks the corner whose quarter of the quad holds the point: for n = 3, u = 2/3 and v =
          // 1/3 give corner 1. With four points a side, the two positions passed on are the split
          // points next to that corner.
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
    // This also covers pieces of the outer sides. SubdivideFace later writes each side's own group
    // back, so the value set here lasts only on inner lines.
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
    // Kept outside the group block so that the line across each cell is flagged even when the quad
    // has no common group.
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

// The quad cut along a diagonal for one or three split sides: which
// diagonal (true for b-e), chosen from reference side a-b.
bool CutFromSecond(const CvVec3& a, const CvVec3& b, const CvVec3& c, const CvVec3& e) {
  const CvVec3 d = cvm::Unit(Sub(b, a));
  // For a triangle a, b, x this is the sum of the cosines of its angles at a and b. With a =
  // (0,0), b = (2,0), c = (2,1), e = (1,1), e scores 0.71 + 0.71 = 1.41 and c scores 0.89 + 0 =
  // 0.89, so the cut is b-e.
  auto measure = [&](const CvVec3& x) { return Dot(Add(cvm::Unit(Sub(x, a)), cvm::Unit(Sub(b, x))), d); };
  // On a tie, as in a rectangle, the result is false and the cut runs a-c.
  return measure(e) > measure(c);
}

// A triangle of a cut quad: its corners (indices into the quad's corner
// coordinates) and side lists.
struct SubTriangle {
  int corner[3];
  // side[k] runs from corner[k] to corner[k + 1]. The lists are only pointed to and must outlive
  // the call that fills the triangle.
  const CvArray<CvMVertex*>* side[3];
};

// Refilled by the triangle rules: a fan for one split side (or none: one
// face), a strip for two.
void FillSubTriangle(CvMMeshObj* mesh, const double (*uv)[2], const SubTriangle& t, CvMShader* material,
                            CvMGroup* group, CvArray<CvMFace*>* newFaces) {
  // The triangle rules expect three lists in one array, while these may come from separate places,
  // so the vertex pointers are copied together.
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
    // The coordinates are read without a null test, so uv must be given here, although the
    // triangle rules accept null.
    corner[k][0] = uv[t.corner[k]][0];
    corner[k][1] = uv[t.corner[k]][1];
  }
  // One of the three lists is the two-point cut, so at most two can be split.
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
  // Corners are renamed from the reference side: a-b is side k, then c and e follow round the
  // quad.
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
    // The two triangles pass along the cut in opposite directions, so each needs its own list: b
    // to e for the first, e to b for the second.
    CvArray<CvMVertex*> back(2);
    if (!back.Add(e) || !back.Add(b)) return CvOutOfMemory();
    // With one split side, a-b is that side, so this triangle becomes a fan and the other a single
    // face. With three, a-b is the unsplit side, so this is still a fan and the other a strip. For
    // n = 3 that makes 4 or 3 + 5 = 8 faces.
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
  // Done last, since the cut line comes into being with the faces of the fill.
  GiveGroup(from, to, group, hide ? static_cast<uint32_t>(kCvLineDiagonal) : 0u, place);
}

}  // namespace

void CvMMeshObj::FillQuadOneSideSplit(const double (*uv)[2], CvMFace* face, CvMFace* partner,
                                      CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                      CvArray<CvMFace*>* newFaces) {
  // Nothing is read from the old faces after this: coordinates, side lists and material were
  // collected by SubdivideFace beforehand.
  DeleteQuad(face, partner);
  if (CvPending()) return;
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    if (sides[i].mCount > 2) k = i;
  }
  // The split side is the reference. Its cut is flagged as a diagonal, unlike the one made for
  // three split sides.
  CutQuadAndFill(this, uv, sides, k, material, group, true, 1268, 1332, newFaces);
}

void CvMMeshObj::FillQuadThreeSidesSplit(const double (*uv)[2], CvMFace* face, CvMFace* partner,
                                         CvArray<CvMVertex*>* sides, CvMShader* material, CvMGroup* group,
                                         CvArray<CvMFace*>* newFaces) {
  DeleteQuad(face, partner);
  if (CvPending()) return;
  int k = 0;
  for (int i = 0; i < 4; ++i) {
    // Here the reference is the one side left whole, which puts two split sides into the triangle
    // that becomes a strip.
    if (sides[i].mCount == 2) k = i;
  }
  CutQuadAndFill(this, uv, sides, k, material, group, false, 1647, 1714, newFaces);
}

// Joins the two split sides by a ladder of q - 1 quads, each cut into two faces, so q = 4 makes 6.
// Side k is walked forwards.
void CvMMeshObj::FillQuadOppositeSidesSplit(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                            CvMGroup* group, int k, CvArray<CvMFace*>* newFaces) {
  const CvArray<CvMVertex*>& pk = sides[k];
  const CvArray<CvMVertex*>& po = sides[(k + 2) % 4];
  const int q = pk.mCount;
  // Both sides were divided by the same n; anything else cannot be laddered.
  if (po.mCount != q) return Fail(1493);
  auto A = [&](int j) { return pk[j]; };
  // The opposite side runs the other way round the quad, so it is read from its end: B(0) is
  // corner k + 3, facing A(0), and B(q - 1) is corner k + 2.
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
    // The rung at j = 1 would be side k + 3, and the rung after the last step is side k + 1. Both
    // are outer sides whose attributes SubdivideFace restores.
    if (j > 1 && !GiveGroup(A(j - 1), B(j - 1), group, 0, 1499)) return;
  }
}

// Expects k to be the first of the two split sides in cyclic order, so that they meet at corner k
// + 1. The half holding both becomes a strip and the other half stays one face: 2n faces in all.
void CvMMeshObj::FillQuadAdjacentSidesSplit(const double (*uv)[2], CvArray<CvMVertex*>* sides, CvMShader* material,
                                            CvMGroup* group, int k, CvArray<CvMFace*>* newFaces) {
  const int i0 = k, i1 = (k + 1) % 4, i2 = (k + 2) % 4, i3 = (k + 3) % 4;
  CvMVertex* ck = sides[i0][0];
  CvMVertex* ck2 = sides[i2][0];
  // Runs from corner k + 2 to corner k, closing the loop of the triangle i0, i1, i2 after its two
  // split sides.
  CvArray<CvMVertex*> cut(2);
  if (!cut.Add(ck2) || !cut.Add(ck)) return CvOutOfMemory();
  FillSubTriangle(this, uv, {{i0, i1, i2}, {&sides[i0], &sides[i1], &cut}}, material, group, newFaces);
  if (CvPending()) return;
  const double corner[6] = {uv[i2][0], uv[i2][1], uv[i3][0], uv[i3][1], uv[i0][0], uv[i0][1]};
  if (MakeFace(this, ck2, sides[i3][0], ck, material, corner, newFaces) == nullptr) return;
  // The cut gets no diagonal flag: a triangle lies on its far side, so the pieces do not form one
  // quad.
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
  // The indices were collected in ascending order, so opposite sides always differ by exactly 2.
  if (g == f + 2) {
    FillQuadOppositeSidesSplit(uv, sides, material, group, f, newFaces);
  } else {
    // Sides 0 and 3 are neighbours across the wrap: f = 0 and g = 3, and side 3 comes first
    // because it ends where side 0 starts. Otherwise f is the first.
    FillQuadAdjacentSidesSplit(uv, sides, material, group, g == f + 1 ? f : g, newFaces);
  }
}

// Treats the quad as two triangles along the line between corners 0 and 2, each with its own patch
// and both using the same n - 1 new vertices on that line. Needs that line to exist, equal counts
// on all four sides, and uv that is not null.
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
    // Corners 0 and 2 belong to both halves; their normal is taken from face, so both patches
    // start from the same value there.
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
    // The curve runs from corner 0 to corner 2 but the cut is filled from corner 2, so the
    // parameter is reversed: for n = 4 the first point is at 0.75.
    diagonal.EvalEdge(&p, 1.0 - static_cast<double>(i) / n);
    CvMVertex* v = InnerVertex(this, p, false, group);
    if (v == nullptr) return;
    if (!cut.Add(v)) return CvOutOfMemory();
  }
  if (!cut.Add(c[0])) return CvOutOfMemory();
  // The second half goes round the shared line the other way. Reversing the list, instead of
  // making new vertices, keeps the two halves joined.
  for (int i = cut.mCount - 1; i >= 0; --i) {
    if (!back.Add(cut[i])) return CvOutOfMemory();
  }
  DeleteQuad(face, partner);
  if (CvPending()) return;
  // Errors inside leave only the lambda, so the caller has to test CvPending after the first half
  // before it starts the second.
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
