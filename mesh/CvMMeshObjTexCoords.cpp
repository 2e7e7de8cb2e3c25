// Texture-coordinate editing on the mesh: the marks of texture corners and
// sides, picking and collecting texture-connected points, rectangle
// marking, the moves of marked corners, separation, and the layout drawing.
//
// A face's corner i is its i-th corner in winding order; side i runs from
// corner i to corner (i + 1) mod 3 along line i. Corner i's mark is face
// bit 0x20 << i, side i's mark bit 0x4 << i.
#include <algorithm>
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFace.h"
#include "core/CvMGeom.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"

namespace {

constexpr double kConnectTolerance = 1e-8;
// This must stay above kConnectTolerance, or corners moved apart by one step would still count as
// connected.
constexpr double kSeparateStep = 1e-7;

bool FaceVisible(const CvMFace* f) { return (f->mFaceFlags & kCvFaceHidden) == 0; }
bool VertexVisible(const CvMVertex* v) { return (v->mFlags & kCvVtxHidden) == 0; }
// A side is drawn and picked unless its line is hidden or a quad diagonal.
bool SideLineShown(const CvMLine* l) { return (l->mFlags & (kCvLineHidden | kCvLineDiagonal)) == 0; }

// The faces the layout operations work on: visible, of the material, with a
// corner block.
bool LayoutFace(const CvMFace* f, const CvMShader* material) {
  // The material is compared by pointer, not by content. Passing this test is what lets the
  // callers read mCornerUV without a null check of their own.
  return f->mShader == material && FaceVisible(f) && f->mCornerUV != nullptr;
}

bool AddRef(CvArray<CvMUVRef>* out, CvMFace* face, int kind, int index) {
  if (out->Add(CvMUVRef{face, kind, index})) return true;
  CvOutOfMemory();
  return false;
}

// Whether the first `count` entries of the list hold the corner.
bool HoldsCorner(const CvArray<CvMUVRef>& list, int count, const CvMFace* face, int index) {
  for (int k = 0; k < count; ++k) {
    const CvMUVRef& r = list[k];
    if (r.mFace == face && r.mKind == kCvUVCorner && r.mIndex == index) return true;
  }
  return false;
}

// Calls f(u, v) on every marked corner of the material, taking the face's
// undo copy first; the edit is begun here.
template <class F>
void ForMarkedCorners(CvMMeshObj* mesh, CvMShader* material, F&& f) {
  mesh->BeginEdit();
  if (CvPending()) return;
  for (CvMFace* face : *mesh->mFaces) {
    if (!LayoutFace(face, material)) continue;
    for (int i = 0; i < 3; ++i) {
      // Marks belong to single face corners, not to shared points. A point where several faces
      // meet moves as a whole only if each of those corners is marked; otherwise the texture tears
      // there.
      if (!face->HasUVCornerMark(i)) continue;
      face->SaveUndoCopy();
      if (CvPending()) return;
      f(face->mCornerUV->mUV[i][0], face->mCornerUV->mUV[i][1]);
    }
  }
}

CvColorRef PrefColour(CvPrefsColor CvPrefsData::*field, CvPrefsColor fallback) {
  const CvPrefsColor c = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->*field : fallback;
  return CvRgb(c.red, c.green, c.blue);
}

// Pixel (x, y) of the picture, y down from the top; outside is clipped.
void PlotPixel(CvImage& image, int x, int y, CvColorRef colour) {
  if (x < 0 || y < 0 || x >= image.mWidth || y >= image.mHeight) return;
  // Rows are stored bottom up with 4 bytes per pixel, so y = 0 in a picture 100 high is row 99.
  // The cast makes the offset size_t arithmetic, which keeps large pictures from overflowing int.
  uint8_t* p = image.mPixels + (static_cast<size_t>(image.mHeight - 1 - y) * image.mWidth + x) * 4;
  p[0] = static_cast<uint8_t>(CvRedOf(colour));
  p[1] = static_cast<uint8_t>(CvGreenOf(colour));
  p[2] = static_cast<uint8_t>(CvBlueOf(colour));
  p[3] = 255;
}

// A segment from (x0, y0) to (x1, y1), end point left out as a pen's line
// does; a pen of width w covers w pixels across the segment's minor axis
// (rows for a flat segment, columns for a steep one).
void DrawSegment(CvImage& image, int x0, int y0, int x1, int y1, int width, CvColorRef colour) {
  if (width < 1) width = 1;
  const bool steep = std::abs(y1 - y0) > std::abs(x1 - x0);
  // Width 3 gives offsets -1, 0 and 1; width 2 gives -1 and 0, so an even pen leans towards
  // smaller coordinates.
  const int first = -(width / 2);
  for (int k = 0; k < width; ++k) {
    const int ox = steep ? first + k : 0;
    const int oy = steep ? 0 : first + k;
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    // Bresenham's error term, with dy held negative so that one loop serves all directions. From
    // (0, 0) to (3, 1), err starts at 2 and the pixels are (0, 0), (1, 0) and (2, 1). A segment of
    // no length plots nothing. Clipping is done per pixel, so far-off ends still cost their full
    // length.
    int err = dx + dy;
    int px = x0;
    int py = y0;
    while (px != x1 || py != y1) {
      PlotPixel(image, px + ox, py + oy, colour);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        px += sx;
      }
      if (e2 <= dx) {
        err += dx;
        py += sy;
      }
    }
  }
}

// The square from (x - e, y - e) to (x + e, y + e), right and bottom left
// out: 2e pixels on a side.
void FillSquare(CvImage& image, int x, int y, int e, CvColorRef colour) {
  for (int py = y - e; py < y + e; ++py) {
    for (int px = x - e; px < x + e; ++px) PlotPixel(image, px, py, colour);
  }
}

}  // namespace

// The casts cut towards zero. Since picture y counts down from the top, v runs upwards only with a
// negative mScaleY: origin 200 and scale -200 put v = 0.25 at y = 150.
void CvUVPane::PointFromUV(double u, double v, int* outX, int* outY) const {
  *outX = static_cast<int>(mOriginX + mScaleX * u);
  *outY = static_cast<int>(mOriginY + mScaleY * v);
}

bool CvMMeshPublicOps::HasUVOutsideRange(CvMShader* material) {
  for (CvMFace* face : *mFaces) {
    if (!LayoutFace(face, material)) continue;
    for (int i = 0; i < 3; ++i) {
      for (int k = 0; k < 2; ++k) {
        const double value = face->mCornerUV->mUV[i][k];
        // A margin of 0.1 is allowed on both sides of 0 to 1, so 1.05 still passes and 1.2 does
        // not.
        if (value < -0.1 || value > 1.1) return true;
      }
    }
  }
  return false;
}

// Returns the first material of the mesh with equal content, or null. The layout methods match
// materials by pointer, so a material held elsewhere has to be exchanged for the mesh's own one
// before it is passed to them.
CvMShader* CvMMeshPublicOps::FindEqualMaterial(const CvMShader* material) {
  for (CvMShader* s : *mShaders) {
    if (s->Equals(*material, false)) return s;
  }
  return nullptr;
}

// Turns the line and vertex selection into side and corner marks, replacing the old marks. A
// selected vertex marks its corner in each face of the material that uses it. Hidden lines and
// vertices are passed over even if selected.
void CvMMeshPublicOps::MarkUVFromSelection(CvMShader* material) {
  Mesh()->ClearUVMarks();
  if (CvPending()) return;
  for (CvMFace* face : *mFaces) {
    if (face->mShader != material) continue;
    CvMLine* lines[3];
    CvMVertex* corners[3];
    face->GetLines(lines);
    face->GetCorners(corners);
    for (int i = 0; i < 3; ++i) {
      if ((lines[i]->mFlags & kCvLineSelected) != 0 && (lines[i]->mFlags & kCvLineHidden) == 0) {
        face->SetUVSideMark(i);
      }
      if ((corners[i]->mFlags & kCvVtxSelected) != 0 && VertexVisible(corners[i])) face->SetUVCornerMark(i);
    }
  }
}

// The reverse of MarkUVFromSelection: the old selection is dropped on the whole mesh, not just on
// this material, and rebuilt from the marks.
void CvMMeshPublicOps::SelectFromUVMarks(CvMShader* material) {
  for (CvMVertex* v : *mVertices) v->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
  for (CvMLine* l : *mLines) l->mFlags &= ~static_cast<uint32_t>(kCvLineSelected);
  CvArray<CvMLine*> twins(8);
  for (CvMFace* face : *mFaces) {
    if (face->mShader != material) continue;
    CvMLine* lines[3];
    CvMVertex* corners[3];
    face->GetLines(lines);
    face->GetCorners(corners);
    for (int i = 0; i < 3; ++i) {
      if (face->HasUVSideMark(i)) {
        // The list is emptied for each side and its storage reused. A side selects the line
        // together with its linked twins, as a corner selects its vertex's whole ring, so that
        // linked elements agree.
        twins.mCount = 0;
        if (!lines[i]->CollectLinkedTwins(twins)) return;
        for (CvMLine* l : twins) l->mFlags |= kCvLineSelected;
      }
      if (face->HasUVCornerMark(i)) corners[i]->SelectRing();
    }
  }
  // The flags were written directly, so anything cached about the selection is out of date.
  Mesh()->InvalidateSelectionCache();
}

// Draws in two passes, sides first and corner squares second, so that no side covers a square.
// With outlineOnly the sides are black and one pixel wide; without editable they take the frozen
// colour and marks do not show. Neither of these modes draws squares.
void CvMMeshPublicOps::DrawUVLayout(CvUVPane* pane, CvMShader* material, bool editable, bool outlineOnly,
                                    bool thinLines) {
  if (pane == nullptr || pane->mImage == nullptr || pane->mImage->mPixels == nullptr) return;
  CvImage& image = *pane->mImage;
  const CvColorRef poly = PrefColour(&CvPrefsData::mColPoly, {0, 0, 0});
  const CvColorRef select = PrefColour(&CvPrefsData::mColSelect, {255, 0, 0});
  const CvColorRef frozen = PrefColour(&CvPrefsData::mColSymm, {89, 38, 38});
  for (CvMFace* face : *mFaces) {
    if (!LayoutFace(face, material)) continue;
    const CvMCornerUV& uv = *face->mCornerUV;
    int x[3];
    int y[3];
    for (int i = 0; i < 3; ++i) pane->PointFromUV(uv.mUV[i][0], uv.mUV[i][1], &x[i], &y[i]);
    CvMLine* lines[3];
    face->GetLines(lines);
    for (int i = 0; i < 3; ++i) {
      if (!SideLineShown(lines[i])) continue;
      const int j = (i + 1) % 3;
      if (outlineOnly) {
        DrawSegment(image, x[i], y[i], x[j], y[j], 1, CvRgb(0, 0, 0));
        continue;
      }
      const bool marked = face->HasUVSideMark(i);
      // A line width below 1 is raised to 1, and a marked side is drawn one pixel wider as well as
      // in the selection colour.
      int width = thinLines ? 1 : std::max(1, lines[i]->GetWidth());
      if (marked && editable) ++width;
      const CvColorRef colour = !editable ? frozen : marked ? select : poly;
      DrawSegment(image, x[i], y[i], x[j], y[j], width, colour);
    }
  }
  if (!editable || outlineOnly) return;
  for (CvMFace* face : *mFaces) {
    if (!LayoutFace(face, material)) continue;
    CvMVertex* corners[3];
    face->GetCorners(corners);
    for (int i = 0; i < 3; ++i) {
      if (!VertexVisible(corners[i])) continue;
      int x = 0;
      int y = 0;
      pane->PointFromUV(face->mCornerUV->mUV[i][0], face->mCornerUV->mUV[i][1], &x, &y);
      if (face->HasUVCornerMark(i)) {
        // A marked corner is a square of 6 by 6 pixels, an unmarked one 4 by 4.
        FillSquare(image, x, y, 3, select);
      } else {
        FillSquare(image, x, y, 2, poly);
      }
    }
  }
}

// Finds the nearest corner or side within the radius, in texture units, and fills the list with
// all that is connected to it. If nothing is near enough, both the list and the distance are left
// untouched.
void CvMMeshPublicOps::PickUV(double u, double v, double radius, CvMShader* material, CvArray<CvMUVRef>* out,
                              double* outDistance) {
  const double limit = radius * radius;
  double best = limit;
  CvMUVRef winner;
  for (CvMFace* face : *mFaces) {
    if (!LayoutFace(face, material)) continue;
    CvMVertex* corners[3];
    face->GetCorners(corners);
    for (int i = 0; i < 3; ++i) {
      if (!VertexVisible(corners[i])) continue;
      const double du = face->mCornerUV->mUV[i][0] - u;
      const double dv = face->mCornerUV->mUV[i][1] - v;
      const double d2 = du * du + dv * dv;
      // Squared distances are compared, which needs no root until the end. The test is strict, so
      // a corner exactly at the radius is not picked, and of two equally near the first in mFaces
      // order wins.
      if (d2 < best) {
        best = d2;
        winner = CvMUVRef{face, kCvUVCorner, i};
      }
    }
  }
  // Sides are tried only when no corner is in reach. Otherwise a corner could hardly be picked, as
  // the sides meeting there are at least as near.
  if (winner.mFace == nullptr) {
    const CvVec3 p{u, v, 0.0};
    for (CvMFace* face : *mFaces) {
      if (!LayoutFace(face, material)) continue;
      CvMLine* lines[3];
      face->GetLines(lines);
      for (int i = 0; i < 3; ++i) {
        if (!SideLineShown(lines[i])) continue;
        const int j = (i + 1) % 3;
        const CvVec3 a{face->mCornerUV->mUV[i][0], face->mCornerUV->mUV[i][1], 0.0};
        const CvVec3 b{face->mCornerUV->mUV[j][0], face->mCornerUV->mUV[j][1], 0.0};
        double t = 0.0;
        const double d2 = CvDistSqPointSegment(&p, &a, &b, &t);
        if (d2 < best) {
          best = d2;
          winner = CvMUVRef{face, kCvUVSide, i};
        }
      }
    }
  }
  if (winner.mFace == nullptr) return;
  // The list is emptied here because CollectUVConnected only appends.
  out->mCount = 0;
  CollectUVConnected(winner, out);
  if (CvPending()) return;
  // A picked corner lies at distance 0 from itself, so the list should hold at least that one; an
  // empty list is raised as an internal error.
  if (out->mCount == 0) {
    CvSetAssertText("CvMMeshObjTexUV", 396);
    CvRaiseError();
  }
  *outDistance = std::sqrt(best);
}

namespace {

// Appends every corner connected to corner `index` of `face`.
bool CollectConnectedCorners(CvMFace* face, int index, CvArray<CvMUVRef>* out) {
  // Connected corners sit on the same vertex ring, have the same material and have equal texture
  // coordinates within the tolerance. The starting corner meets these terms too and is found like
  // the others. The caller must have checked that the face has a corner block.
  CvMVertex* corners[3];
  face->GetCorners(corners);
  const double u = face->mCornerUV->mUV[index][0];
  const double v = face->mCornerUV->mUV[index][1];
  CvArray<CvMVertex*> members(4);
  if (!corners[index]->CollectFacedRingMembers(members)) {
    CvOutOfMemory();
    return false;
  }
  CvArray<CvMFace*> around(8);
  for (CvMVertex* member : members) {
    around.mCount = 0;
    if (!member->CollectFaces(around)) {
      CvOutOfMemory();
      return false;
    }
    for (CvMFace* other : around) {
      // Hidden faces are not left out here, so a point shared with a hidden face stays joined when
      // it is moved.
      if (other->mShader != face->mShader || other->mCornerUV == nullptr) continue;
      const int k = other->CornerIndex(member);
      if (k < 0) continue;
      // The distance is the sum of both differences, not the straight line: 0.6e-8 in u and in v
      // adds up to 1.2e-8 and is not connected.
      const double d = std::fabs(other->mCornerUV->mUV[k][0] - u) + std::fabs(other->mCornerUV->mUV[k][1] - v);
      if (d <= kConnectTolerance && !AddRef(out, other, kCvUVCorner, k)) return false;
    }
  }
  return true;
}

}  // namespace

// Appends to the list without emptying it. A corner yields its connected corners; a side yields
// those of both its ends, followed by the connected sides.
void CvMMeshPublicOps::CollectUVConnected(const CvMUVRef& start, CvArray<CvMUVRef>* out) {
  CvMFace* face = start.mFace;
  if (face == nullptr || face->mCornerUV == nullptr) return;
  if (start.mKind == kCvUVCorner) {
    CollectConnectedCorners(face, start.mIndex, out);
    return;
  }
  if (!CollectConnectedCorners(face, start.mIndex, out)) return;
  if (!CollectConnectedCorners(face, (start.mIndex + 1) % 3, out)) return;
  CvMLine* lines[3];
  face->GetLines(lines);
  CvArray<CvMLine*> twins(4);
  if (!lines[start.mIndex]->CollectLinkedTwins(twins)) return;
  const int corners = out->mCount;
  for (CvMLine* l : twins) {
    CvMFace* sides[2] = {l->mFaceA, l->mFaceB};
    for (CvMFace* f : sides) {
      if (f == nullptr) continue;
      // Only the corners collected above count, not sides appended since.
      const CvArray<CvMUVRef>& held = *out;
      // The side is found from which two corners of f were collected. If f's corners 2 and 0 are
      // held, its side 2 is added. Across a texture seam f's corners have other coordinates and
      // are not held, so side stays -1 and the seam is not crossed.
      int side = -1;
      if (HoldsCorner(held, corners, f, 0) && HoldsCorner(held, corners, f, 1)) {
        side = 0;
      } else if (HoldsCorner(held, corners, f, 1) && HoldsCorner(held, corners, f, 2)) {
        side = 1;
      } else if (HoldsCorner(held, corners, f, 2) && HoldsCorner(held, corners, f, 0)) {
        side = 2;
      }
      if (side >= 0 && !AddRef(out, f, kCvUVSide, side)) return;
    }
  }
}

// Each entry must have a face. Marks are stored in the face's flags, so the undo copy is taken
// before they change.
void CvMMeshPublicOps::SetUVMarks(const CvArray<CvMUVRef>& list, bool set) {
  Mesh()->BeginEdit();
  if (CvPending()) return;
  for (const CvMUVRef& r : list) {
    r.mFace->SaveUndoCopy();
    if (CvPending()) return;
    if (r.mKind == kCvUVSide) {
      if (set) r.mFace->SetUVSideMark(r.mIndex); else r.mFace->ClearUVSideMark(r.mIndex);
    } else {
      if (set) r.mFace->SetUVCornerMark(r.mIndex); else r.mFace->ClearUVCornerMark(r.mIndex);
    }
  }
}

// Works on all materials. Marks set here may fall on faces still ahead in the loop, whose sides
// are then followed in their turn.
void CvMMeshPublicOps::MarkUVConnectedToMarkedSides() {
  CvArray<CvMUVRef> connected(16);
  for (CvMFace* face : *mFaces) {
    for (int i = 0; i < 3; ++i) {
      if (!face->HasUVSideMark(i)) continue;
      connected.mCount = 0;
      CollectUVConnected(CvMUVRef{face, kCvUVSide, i}, &connected);
      if (CvPending()) return;
      SetUVMarks(connected, true);
      if (CvPending()) return;
    }
  }
}

// Works in one of two ways. If a counter is passed, it only counts what the rectangle holds,
// changing no marks and ignoring set; with all four null it sets or clears the marks within an
// edit. A point shared by several faces counts once per face corner.
void CvMMeshPublicOps::MarkUVInRect(double loU, double loV, double hiU, double hiV, CvMShader* material, bool set,
                                    int* markedSides, int* markedCorners, int* unmarkedSides, int* unmarkedCorners) {
  const bool counting = markedSides != nullptr || markedCorners != nullptr || unmarkedSides != nullptr ||
                        unmarkedCorners != nullptr;
  int scratch[4] = {0, 0, 0, 0};
  // Counters that were not asked for go to scratch, so the loop can add without testing for null.
  // The order is marked sides, marked corners, unmarked sides, unmarked corners, which the indices
  // below rely on.
  int* counters[4] = {markedSides != nullptr ? markedSides : &scratch[0],
                      markedCorners != nullptr ? markedCorners : &scratch[1],
                      unmarkedSides != nullptr ? unmarkedSides : &scratch[2],
                      unmarkedCorners != nullptr ? unmarkedCorners : &scratch[3]};
  for (int* c : counters) *c = 0;
  if (!counting) {
    Mesh()->BeginEdit();
    if (CvPending()) return;
  }
  // The bounds are strict and must be given low before high; a rectangle of no width or with
  // swapped bounds holds nothing.
  auto inside = [&](double u, double v) { return loU < u && u < hiU && loV < v && v < hiV; };
  for (CvMFace* face : *mFaces) {
    if (!LayoutFace(face, material)) continue;
    CvMVertex* corners[3];
    CvMLine* lines[3];
    face->GetCorners(corners);
    face->GetLines(lines);
    bool in[3];
    for (int i = 0; i < 3; ++i) in[i] = inside(face->mCornerUV->mUV[i][0], face->mCornerUV->mUV[i][1]);
    for (int i = 0; i < 3; ++i) {
      if (in[i] && VertexVisible(corners[i])) {
        if (counting) {
          ++*counters[face->HasUVCornerMark(i) ? 1 : 3];
        } else {
          face->SaveUndoCopy();
          if (CvPending()) return;
          if (set) face->SetUVCornerMark(i); else face->ClearUVCornerMark(i);
        }
      }
      // A side counts only with both ends inside; one that merely crosses the rectangle does not.
      if (in[i] && in[(i + 1) % 3] && SideLineShown(lines[i])) {
        if (counting) {
          ++*counters[face->HasUVSideMark(i) ? 0 : 2];
        } else {
          face->SaveUndoCopy();
          if (CvPending()) return;
          if (set) face->SetUVSideMark(i); else face->ClearUVSideMark(i);
        }
      }
    }
  }
}

// Moves the listed corners whether marked or not. Side entries are skipped, as CollectUVConnected
// lists their end corners separately. A corner listed twice would move twice.
void CvMMeshPublicOps::MoveUVCorners(double du, double dv, const CvArray<CvMUVRef>& list) {
  Mesh()->BeginEdit();
  if (CvPending()) return;
  for (const CvMUVRef& r : list) {
    if (r.mKind != kCvUVCorner || r.mFace->mCornerUV == nullptr) continue;
    r.mFace->SaveUndoCopy();
    if (CvPending()) return;
    r.mFace->mCornerUV->mUV[r.mIndex][0] += du;
    r.mFace->mCornerUV->mUV[r.mIndex][1] += dv;
  }
}

void CvMMeshPublicOps::TranslateMarkedUV(double du, double dv, CvMShader* material) {
  ForMarkedCorners(Mesh(), material, [&](double& u, double& v) {
    u += du;
    v += dv;
  });
}

// The angle is in radians and a positive one turns the u axis towards the v axis: about (0, 0), a
// quarter turn takes (1, 0) to (0, 1).
void CvMMeshPublicOps::RotateMarkedUV(double cu, double cv, double angle, CvMShader* material) {
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  ForMarkedCorners(Mesh(), material, [&](double& u, double& v) {
    // Both offsets are taken before u is overwritten, because the new v needs the old u.
    const double x = u - cu;
    const double y = v - cv;
    u = cu + c * x - s * y;
    v = cv + s * x + c * y;
  });
}

// Scales about (cu, cv): with cu = 0.5 and su = 2, u = 0.75 becomes 1. A factor of 1 leaves that
// coordinate alone, 0 flattens it onto the centre and a negative one mirrors it.
void CvMMeshPublicOps::ScaleMarkedUV(double cu, double cv, double su, double sv, CvMShader* material) {
  ForMarkedCorners(Mesh(), material, [&](double& u, double& v) {
    u = cu + su * (u - cu);
    v = cv + sv * (v - cv);
  });
}

void CvMMeshPublicOps::SetMarkedUV(CvMShader* material, double u0, double v0) {
  ForMarkedCorners(Mesh(), material, [&](double& u, double& v) {
    u = u0;
    v = v0;
  });
}

// Axis 0 reflects u about u0, so 0.2 about 0.5 becomes 0.8; any other axis value reflects v about
// v0.
void CvMMeshPublicOps::MirrorMarkedUV(int axis, CvMShader* material, double u0, double v0) {
  ForMarkedCorners(Mesh(), material, [&](double& u, double& v) {
    if (axis == 0) {
      u = 2.0 * u0 - u;
    } else {
      v = 2.0 * v0 - v;
    }
  });
}

// The modes pair with those of MarkedUVExtent: 1 and 3 are its lowest and highest u and align u,
// while 0 and 2 are its highest and lowest v and align v.
void CvMMeshPublicOps::AlignMarkedUV(int mode, CvMShader* material, double u0, double v0) {
  ForMarkedCorners(Mesh(), material, [&](double& u, double& v) {
    if (mode == 1 || mode == 3) {
      u = u0;
    } else {
      v = v0;
    }
  });
}

// A negative mode adds the marked corners into acc, which with the count gives their mean; other
// modes find one extreme. The count is added to and never reset, so the caller must zero it, and
// for sums acc as well. With no marked corner both stay unchanged.
void CvMMeshPublicOps::MarkedUVExtent(CvMShader* material, double acc[2], int* count, int mode) {
  bool first = true;
  for (CvMFace* face : *mFaces) {
    if (!LayoutFace(face, material)) continue;
    for (int i = 0; i < 3; ++i) {
      if (!face->HasUVCornerMark(i)) continue;
      const double u = face->mCornerUV->mUV[i][0];
      const double v = face->mCornerUV->mUV[i][1];
      ++*count;
      if (mode < 0) {
        acc[0] += u;
        acc[1] += v;
        continue;
      }
      // The first corner replaces whatever acc held. After that only the coordinate the mode asks
      // for is tracked; the other one remains that of the first corner and means nothing as an
      // extent.
      if (first) {
        acc[0] = u;
        acc[1] = v;
        first = false;
        continue;
      }
      switch (mode) {
        case 0:
          if (v > acc[1]) acc[1] = v;
          break;
        case 1:
          if (u < acc[0]) acc[0] = u;
          break;
        case 2:
          if (v < acc[1]) acc[1] = v;
          break;
        default:
          if (u > acc[0]) acc[0] = u;
          break;
      }
    }
  }
}

void CvMMeshPublicOps::SeparateMarkedUV(CvMShader* material) {
  Mesh()->BeginEdit();
  if (CvPending()) return;
  CvArray<CvMUVRef> connected(16);
  for (CvMFace* face : *mFaces) {
    if (!LayoutFace(face, material)) continue;
    for (int i = 0; i < 3; ++i) {
      if (!face->HasUVCornerMark(i)) continue;
      // The position is kept in locals because the loop below also rewrites this corner.
      const double u = face->mCornerUV->mUV[i][0];
      const double v = face->mCornerUV->mUV[i][1];
      connected.mCount = 0;
      CollectUVConnected(CvMUVRef{face, kCvUVCorner, i}, &connected);
      if (CvPending()) return;
      for (int j = 0; j < connected.mCount; ++j) {
        const CvMUVRef& r = connected[j];
        if (r.mKind != kCvUVCorner || r.mFace->mCornerUV == nullptr) continue;
        r.mFace->SaveUndoCopy();
        if (CvPending()) return;
        // Entry j moves j steps in both directions: from u = 0.5 the corners get 0.5, 0.5000001,
        // 0.5000002. Neighbours then differ by 2e-7 in all, above the tolerance. A marked corner
        // reached later finds just itself, at j = 0, and keeps its place.
        r.mFace->mCornerUV->mUV[r.mIndex][0] = u + j * kSeparateStep;
        r.mFace->mCornerUV->mUV[r.mIndex][1] = v + j * kSeparateStep;
      }
    }
  }
}

// Joins the two triangles of a quad in the layout by giving a face its partner's coordinates at
// the two corners they share. A null material means all materials.
void CvMMeshPublicOps::CopyUVAcrossQuadDiagonals(CvMShader* material) {
  for (CvMFace* face : *mFaces) {
    if (!FaceVisible(face) || face->mCornerUV == nullptr) continue;
    if (material != nullptr && face->mShader != material) continue;
    CvMFace* partner = nullptr;
    CvMLine* lines[5];
    CvMVertex* quad[4];
    if (GetFacePolygon(face, &partner, lines, quad) != 4 || partner == nullptr) continue;
    if (partner->mCornerUV == nullptr) continue;
    if (material != nullptr && partner->mShader != material) continue;
    CvMVertex* corners[3];
    face->GetCorners(corners);
    for (int i = 0; i < 3; ++i) {
      const int k = partner->CornerIndex(corners[i]);
      // The corner opposite the diagonal is not part of the partner and keeps its coordinates.
      if (k < 0) continue;
      const double u = partner->mCornerUV->mUV[k][0];
      const double v = partner->mCornerUV->mUV[k][1];
      // Equal values need no undo copy. This is also the case when the partner's own turn comes,
      // so the triangle earlier in mFaces adapts and the later one stays.
      if (face->mCornerUV->mUV[i][0] == u && face->mCornerUV->mUV[i][1] == v) continue;
      face->SaveUndoCopy();
      if (CvPending()) return;
      face->mCornerUV->mUV[i][0] = u;
      face->mCornerUV->mUV[i][1] = v;
    }
  }
}
