// Drawing of a mesh's lines through a view's renderer: lines in their own
// colour, by category and by sharpness, curved lines, the face overlay, the
// vertices, the selection marks in window pixels and the body part lines.
//
// Colours: preference colours are 0-255 integers drawn scaled by 1/255; a
// line's own RGB bytes are scaled by 0.0039, which keeps white lines a shade
// below full white (0.9945), as stored documents have always looked.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"
#include "core/CvObjectView.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMManga.h"
#include "mesh/CvMMeshDrawShared.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMetaSurf.h"

// The polygon a face belongs to (3, or 4 for a quad over a hidden diagonal).
int GetFacePolygon(CvMFace* face, CvMFace** outPartner, CvMLine* outLines[5], CvMVertex* outCorners[4],
                   double (*outUV)[2], uint8_t* outCornerFlags, CvVec3* outNormals);

using namespace cvmeshdraw;

// ---------------------------------------------------------------------------
// Lines

void CvMMeshObj::DrawLinesInOwnColor(CvObjectView* view) {
  // Slow redraw overrides the hiding, as lines may then be all that is shown of the mesh.
  if (LinesHiddenInMode(view->GetDisplayMode()) && !view->IsSlowRedraw()) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  const bool uniformColour = view->UsesUniformLineColour();
  // The lowest byte is the first colour component: 0x332211 is sent as 0x11, 0x22, 0x33.
  const uint32_t ref = view->GetUniformLineColour();
  const bool thin = view->GetAllLinesThin() != 0;
  int currentWidth = -1;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    // Thin lines are 1 wide whatever the scale. Otherwise the scaled width is cut to a whole
    // number: 3 at scale 1.5 gives 4, and 1 at scale 0.5 gives 0, which drops the line.
    int width = thin ? 1 : (view->UsesUniformLineWidth() ? view->GetUniformLineWidth() : l->GetWidth());
    if (!thin) width = static_cast<int>(width * view->GetLineWidthScale());
    if (width == 0) continue;
    if (uniformColour) {
      imp->SetColor(static_cast<float>((ref & 0xff) * kColourScale),
                    static_cast<float>(((ref >> 8) & 0xff) * kColourScale),
                    static_cast<float>(((ref >> 16) & 0xff) * kColourScale));
    } else {
      imp->SetColor(static_cast<float>(l->mColor[0] * kOwnColourScale),
                    static_cast<float>(l->mColor[1] * kOwnColourScale),
                    static_cast<float>(l->mColor[2] * kOwnColourScale));
    }
    if (width != currentWidth) {
      imp->LineWidth(static_cast<float>(width));
      currentWidth = width;
    }
    DrawSegment(imp, l->mV0->mPos, l->mV1->mPos);
  }
  imp->LineWidth(1.0f);
}

// Works in two passes joined by the line marks. The first draws the lines with a special colour
// one at a time and marks them; the second chains the unmarked rest into strips, marking as it
// goes, so a line is drawn at most once.
void CvMMeshObj::DrawLinesByCategory(CvObjectView* view) {
  if (LinesHiddenInMode(view->GetDisplayMode()) && !(view->IsSlowRedraw() && view->GetBoneDisplayMode() == 0)) {
    return;
  }
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  NextMark();
  const int64_t mark = GetMarkCounter();
  const bool thin = view->GetAllLinesThin() != 0;

  // Grouped, centre-plane and sharp lines, one by one.
  int currentWidth = -1;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    // The group test comes first, so a sharp line that belongs to a group gets the group colour.
    if (l->Group() != nullptr) {
      SetPrefColour(imp, &CvPrefs::mColGroup);
    } else if (l->BothEndsOnCentrePlane() || l->IsEffectivelySharp()) {
      SetPrefColour(imp, &CvPrefs::mColSharp);
    } else {
      continue;
    }
    // Marked before the width test. Otherwise a special line of width 0 would be left to the
    // second pass and come out in the ordinary colour.
    l->mMark = mark;
    const int width = DisplayWidth(view, l);
    if (width == 0) continue;
    if (width != currentWidth) {
      imp->LineWidth(static_cast<float>(width));
      currentWidth = width;
    }
    DrawSegment(imp, l->mV0->mPos, l->mV1->mPos);
  }
  if (currentWidth != 1 && currentWidth != -1) imp->LineWidth(1.0f);

  // The ordinary lines, chained into strips of equal width.
  SetPrefColour(imp, &CvPrefs::mColPoly);
  int lineCount = 0;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) ++lineCount;
  // A strip of n lines has n + 1 points, which is at most 2n: five chained lines fill 6 of the 10
  // places. The assert in append guards this bound.
  const size_t capacity = static_cast<size_t>(2) * static_cast<size_t>(lineCount);  // points
  // The buffer is shared and only grows, so its size may exceed this mesh's need; count, not the
  // size, says how much is filled.
  std::vector<float>& buffer = StripBuffer();
  if (buffer.size() < 3 * capacity) buffer.resize(3 * capacity);
  // The scale is cut to a whole number before it multiplies, unlike in DrawLinesInOwnColor: width
  // 3 at scale 1.5 gives 3 here and 4 there.
  const int scale = static_cast<int>(view->GetLineWidthScale());
  auto chainWidth = [&](const CvMLine* l) { return l->GetWidth() * scale; };
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (l->mMark == mark || !LineVisible(l)) continue;
    const int width = chainWidth(l);
    l->mMark = mark;
    size_t count = 0;
    auto append = [&](const CvMVertex* v) {
      CV_ASSERT(count < capacity);
      ToFloats(v->mPos, &buffer[3 * count]);
      ++count;
    };
    // The chain grows from mV1 only. Lines beyond mV0 are left for strips of their own.
    append(l->mV0);
    append(l->mV1);
    CvMLine* at = l;
    CvMVertex* end = l->mV1;
    for (;;) {
      CvMLine* next = nullptr;
      CvMLine* tryLine = at;
      // Looks at no more than three lines around the end vertex, so a chain may stop early where
      // many lines meet. What it leaves is unmarked and starts a later strip.
      for (int k = 0; k < 3; ++k) {
        tryLine = tryLine->NextAroundVertex(end);
        if (tryLine->mMark != mark && LineVisible(tryLine) && chainWidth(tryLine) == width) {
          next = tryLine;
          break;
        }
      }
      if (next == nullptr) break;
      // Marking at once is also what ends a chain that runs round a closed loop: back at the start
      // it finds only marked lines.
      next->mMark = mark;
      end = next->OtherEnd(end);
      append(end);
      at = next;
    }
    // Thin display changes the drawn width only. Chains are still split by the lines' own widths.
    const int drawn = thin ? 1 : width;
    if (drawn == 0) continue;
    if (drawn > 1) imp->LineWidth(static_cast<float>(drawn));
    imp->DrawLineStrip(static_cast<int>(count), buffer.data());
    if (drawn > 1) imp->LineWidth(1.0f);
  }
  imp->LineWidth(1.0f);
}

void CvMMeshObj::DrawLinesBySharpness(CvObjectView* view) {
  if (LinesHiddenInMode(view->GetDisplayMode())) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  int currentWidth = -1;
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    const int s = l->GetSharpness();
    // Blue rises with the sharpness while green rises to the middle and falls again. Out of 255,
    // sharpness 0 gives green 0 and blue 0, 127 gives 127 and 127, 128 gives 127 and 128, and 255
    // gives 0 and 255.
    const float colour[3] = {0.0f, static_cast<float>((s <= 127 ? s : 255 - s) * kColourScale),
                             static_cast<float>(s * kColourScale)};
    imp->SetColor(colour[0], colour[1], colour[2]);
    const int width = DisplayWidth(view, l);
    if (width == 0) continue;
    if (width != currentWidth) {
      imp->LineWidth(static_cast<float>(width));
      currentWidth = width;
    }
    float a[3];
    float b[3];
    ToFloats(l->mV0->mPos, a);
    ToFloats(l->mV1->mPos, b);
    imp->DrawLine(a, b);
  }
  imp->LineWidth(1.0f);
}

// Begins at the parent and climbs to the root, so one group with bones at any level is enough. A
// mesh without a parent gives false.
bool CvMMeshObj::IsInFlaggedGroup() {
  for (CvMGroupObj* g = GetParent(); g != nullptr; g = g->GetParent()) {
    if (g->GetKind() == kCvObjGroup && g->ContainsBones(true)) return true;
  }
  return false;
}

// Climbs from the mesh to the root and lets each object with mode 1, 2 or 3 overwrite the answer,
// so the outermost such object decides. A mesh with mode 2 and mHideObject 1 gives true, but a
// parent with mode 1 turns it back to false, and a grandparent with another mode leaves that as it
// is.
bool CvMMeshObj::ResolveTexMappingFlag() {
  bool hidden = false;
  CvMObject* o = this;
  while (o != nullptr) {
    const int mode = o->mTexMapping.mShadowMode;
    if (mode == 2 || mode == 3) {
      hidden = o->mTexMapping.mHideObject == 1;
    } else if (mode == 1) {
      hidden = false;
    }
    o = o->GetParent();
  }
  return hidden;
}

// Draws one span of a uniform cubic B-spline as eight straight pieces. The curve does not pass
// through p1 and p2: it starts at (p0 + 4 * p1 + p2) / 6 and ends at (p1 + 4 * p2 + p3) / 6. The
// caller sets the render mode and restores the line width.
void CvMMeshObj::DrawCurvedLine(CvObjectView* view, CvMLine* line, const CvVec3& p0, const CvVec3& p1, const CvVec3& p2,
                                const CvVec3& p3) {
  CvQImp* imp = view->GetRenderer();
  if (ShowAttrCol() == 0) {
    imp->SetColor(static_cast<float>(line->mColor[0] * kOwnColourScale),
                  static_cast<float>(line->mColor[1] * kOwnColourScale),
                  static_cast<float>(line->mColor[2] * kOwnColourScale));
  } else {
    SetPrefColour(imp, &CvPrefs::mColSymm);
  }
  if (line->GetWidth() == 0) return;
  imp->LineWidth(static_cast<float>(line->GetWidth() * view->GetLineWidthScale()));
  CvVec3 pts[9];
  for (int i = 0; i <= 8; ++i) {
    const double w = i / 8.0;
    const double w2 = w * w;
    const double w3 = w2 * w;
    const double b0 = (1.0 - w) * (1.0 - w) * (1.0 - w) / 6.0;
    // The four weights add up to 1 for any w, so the curve moves along with its control points. At
    // w = 0 they are 1/6, 2/3, 1/6 and 0.
    const double b1 = w3 / 2.0 - w2 + 2.0 / 3.0;
    const double b2 = -w3 / 2.0 + w2 / 2.0 + w / 2.0 + 1.0 / 6.0;
    const double b3 = w3 / 6.0;
    pts[i] = CvVec3{b0 * p0.x + b1 * p1.x + b2 * p2.x + b3 * p3.x, b0 * p0.y + b1 * p1.y + b2 * p2.y + b3 * p3.y,
                    b0 * p0.z + b1 * p1.z + b2 * p2.z + b3 * p3.z};
  }
  // A repeated end control point pins the curve to that end.
  if (SquaredDistance(p0, p1) < 1e-16) pts[0] = p0;
  // The limit is on the squared distance, so the points must be closer than 1e-8. With p3 equal to
  // p2 the formula would end at (p1 + 5 * p2) / 6, a sixth of the way back towards p1.
  if (SquaredDistance(p2, p3) < 1e-16) pts[8] = p2;
  for (int i = 0; i < 8; ++i) DrawSegment(imp, pts[i], pts[i + 1]);
}

void CvMMeshObj::DrawCurvedLines(CvObjectView* view) {
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  for (CvMLine* l = mLines->First(); l != nullptr && !CvFailed(); l = l->Next()) {
    CvVec3 p[4];
    // Lines for which GetCurvePoints returns false are passed over.
    if (l->GetCurvePoints(p)) DrawCurvedLine(view, l, p[0], p[1], p[2], p[3]);
  }
  imp->LineWidth(1.0f);
}

// Cuts a triangle with evenly spaced parallel planes and draws the cuts. The vector from contour
// start to end gives both the planes' direction and their spacing. Heights are measured from the
// contour start and not from the triangle, so neighbouring triangles are cut by the same planes
// and their lines meet at the shared edge.
void CvDrawTriangleSlices(CvObjectView* view, const CvDrawContext& axis, double pull, const CvVec3& offset,
                          const CvVec3 triangle[3]) {
  const CvVec3& e = axis.mEye;
  const CvVec3& s = axis.mContourStart;
  CvVec3 step;
  CvVec3Sub(&axis.mContourEnd, &s, &step);
  const double spacing = CvVec3Length(&step);
  // Written as a negated comparison so that a spacing that is not a number is refused along with
  // zero.
  if (!(spacing > 0.0) || !std::isfinite(spacing)) return;
  CvVec3 d;
  CvVec3Scale(&step, 1.0 / spacing, &d);
  double h[3];
  for (int i = 0; i < 3; ++i) {
    CvVec3 rel;
    CvVec3Sub(&triangle[i], &s, &rel);
    h[i] = CvVec3Dot(&rel, &d);
  }
  int order[3] = {0, 1, 2};
  // With the corners sorted by height, each plane crosses the long edge from lo to hi and exactly
  // one of the two shorter edges.
  std::sort(order, order + 3, [&](int a, int b) { return h[a] < h[b]; });
  const int lo = order[0], mid = order[1], hi = order[2];
  const bool ortho = view->GetProjectionKind() == kCvProjOrthographic;
  CvQImp* imp = view->GetRenderer();
  auto cut = [&](int a, int b, double level, CvVec3* out) {
    const double span = h[b] - h[a];
    // A level edge has no single crossing point, and the division below would be by zero.
    if (span == 0.0) return false;
    const double u = (level - h[a]) / span;
    if (u < 0.0 || u > 1.0) return false;
    // LerpPoint gives the weight to its first point, hence the swapped order: u = 0 has to yield
    // corner a.
    LerpPoint(triangle[b], triangle[a], u, out);
    return true;
  };
  // Shifts a cut point clear of the surface. An orthographic view adds the fixed offset; other
  // views move the point the fraction pull of its way to the eye, so 0.01 is one hundredth of the
  // distance and 0 leaves it in place.
  auto place = [&](CvVec3* p) {
    if (ortho) {
      CvVec3Add(p, &offset, p);
    } else {
      CvVec3 toEye;
      CvVec3Sub(&e, p, &toEye);
      CvVec3Scale(&toEye, pull, &toEye);
      CvVec3Add(p, &toEye, p);
    }
  };
  const int spans[2][3] = {{lo, mid, hi}, {mid, hi, lo}};  // from, to, the vertex of the long edge
  for (const auto& span : spans) {
    const double from = h[span[0]];
    const double to = h[span[1]];
    // Each span takes the levels from its lower end up to, but not including, its upper end. With
    // spacing 2 and heights 1, 4 and 7, the first span yields k = 1 (level 2) and the second k = 2
    // and 3 (levels 4 and 6), so the level through the middle corner is drawn once. A level
    // triangle yields none.
    const long first = static_cast<long>(std::ceil(from / spacing));
    const long last = static_cast<long>(std::ceil(to / spacing)) - 1;
    for (long k = first; k <= last; ++k) {
      const double level = k * spacing;
      CvVec3 a;
      CvVec3 b;
      if (!cut(span[0], span[1], level, &a) || !cut(lo, hi, level, &b)) continue;
      place(&a);
      place(&b);
      DrawSegment(imp, a, b);
    }
  }
}

void CvMMeshObj::DrawFaceOverlay(CvObjectView* view, const CvDrawContext& context) {
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  const CvVec3 c = view->GetContourColour();
  const float colour[4] = {static_cast<float>(c.x), static_cast<float>(c.y), static_cast<float>(c.z), 1.0f};
  imp->SetColorV(colour);
  const CvVec3 zero{0.0, 0.0, 0.0};
  for (CvMFace* f = mFaces->First(); f != nullptr && !CvFailed(); f = f->Next()) {
    if (!FaceVisible(f)) continue;
    CvMVertex* corners[3];
    f->GetCorners(corners);
    const CvVec3 tri[3] = {corners[0]->mPos, corners[1]->mPos, corners[2]->mPos};
    // Zero pull and zero offset put the contour lines exactly on the faces.
    CvDrawTriangleSlices(view, context, 0.0, zero, tri);
  }
}

void CvMMeshObj::DrawVertices(CvObjectView* view) {
  if (LinesHiddenInMode(view->GetDisplayMode()) || view->GetTargetMovedFlag() || IsSymmPref() || ShowVert() == 1) {
    return;
  }
  const CvPrefsColor col = PrefColour(&CvPrefs::mColVert);
  view->SetSecondaryMarkerColour(col.red * kColourScale, col.green * kColourScale, col.blue * kColourScale);
  // Setting 1 has already returned and 3 shows all vertices; any other value shows just those for
  // which IsWireStart holds.
  const bool all = ShowVert() == 3;
  const bool dots = view->DrawsVertexDots();
  CvQImp* imp = view->GetRenderer();
  for (CvMVertex* v = mVertices->First(); v != nullptr && !CvFailed(); v = v->Next()) {
    // A vertex without a line is skipped first, which also makes the RefItem call valid.
    if ((v->mFlags & kCvVtxHidden) || v->mLine == nullptr || v->mLine->RefItem() != nullptr) continue;
    if (!all && !v->IsWireStart()) continue;
    // Dots are for vertices without a partner. Those with one get the view's secondary marker, as
    // do all vertices when the view draws no dots.
    if (v->mPartner == nullptr && dots) {
      const float x = static_cast<float>(v->mPos.x);
      const float y = static_cast<float>(v->mPos.y);
      const float z = static_cast<float>(v->mPos.z);
      imp->SetColor(1.0f, 1.0f, 1.0f);
      imp->PointSize(3.0f);
      imp->DrawPoint(x, y, z);
      imp->SetColor(static_cast<float>(col.red * kColourScale), static_cast<float>(col.green * kColourScale),
                    static_cast<float>(col.blue * kColourScale));
      imp->PointSize(5.0f);
      imp->DrawPoint(x, y, z);
    } else {
      view->DrawSecondaryMarker(v->mPos);
    }
  }
}

// Makes no test for selection: it marks the vertices DrawVertices would choose, but at a fixed
// size in window pixels. The matrix must lead from mesh coordinates to those pixels.
void CvMMeshObj::DrawSelectionMarks(CvObjectView* view, const CvMatrix& vertexToWindow) {
  if (IsSymmPref() || ShowVert() == 1) return;
  CvQImp* imp = view->GetRenderer();
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  imp->GetViewport(left, top, width, height);
  imp->SetRenderMode(4);
  // Window pixels of the viewport: x right, y down from its top left.
  imp->MatrixMode(1);
  // Both matrices are saved before they are replaced. The loop below must not return early, or the
  // pops at the end would be missed.
  imp->PushMatrix();
  imp->Ortho(0.0, width, height, 0.0, -1.0, 1.0);
  imp->MatrixMode(0);
  imp->PushMatrix();
  imp->LoadIdentity();
  SetPrefColour(imp, &CvPrefs::mColVert);
  imp->LineWidth(1.0f);
  imp->PointSize(4.0f);
  const bool all = ShowVert() == 3;
  for (CvMVertex* v = mVertices->First(); v != nullptr && !CvFailed(); v = v->Next()) {
    if ((v->mFlags & kCvVtxHidden) || v->mLine == nullptr || v->mLine->RefItem() != nullptr) continue;
    if (!all && !v->IsWireStart()) continue;
    CvVec3 at;
    ProjectPoint(vertexToWindow, v->mPos, at);
    if (at.z < 0.0) continue;  // at or behind the eye: no place on the window
    const float x = static_cast<float>(at.x);
    const float y = static_cast<float>(at.y);
    if (v->mPartner != nullptr) {
      imp->DrawPoint(x, y, 0.0f);
    } else {
      // Five points for four sides: the first corner is repeated to close a square 4 pixels wide
      // centred on the vertex.
      const float square[15] = {x - 2, y - 2, 0, x + 2, y - 2, 0, x + 2, y + 2, 0, x - 2, y + 2, 0, x - 2, y - 2, 0};
      imp->DrawLineStrip(5, square);
    }
  }
  // Popped in the reverse order of the pushes, ending with matrix mode 0 selected.
  imp->PopMatrix();
  imp->MatrixMode(1);
  imp->PopMatrix();
  imp->MatrixMode(0);
}

void CvMMeshObj::DrawBodyPartLines(CvObjectView* view) {
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(4);
  const int bone = view->GetBoneDisplayMode();
  for (CvMLine* l = mLines->First(); l != nullptr; l = l->Next()) {
    if (!LineVisible(l)) continue;
    // Without a hook each line gets class 0, which the switch skips, so nothing is drawn.
    const int cls =
        gCvMeshDrawHooks.mBodyLineClass != nullptr ? gCvMeshDrawHooks.mBodyLineClass(this, l, bone) : 0;
    CvPrefsColor CvPrefs::*field = nullptr;
    switch (cls) {
      case 1: field = &CvPrefs::mColSymm; break;
      case 2: field = &CvPrefs::mColBody1; break;
      case 3: field = &CvPrefs::mColBody2; break;
      case 4: field = &CvPrefs::mColBody3; break;
      case 5: field = &CvPrefs::mColSharp; break;
      // This continue belongs to the line loop, not to the switch: lines of other classes are
      // passed over, and field is set whenever the code below is reached.
      default: continue;
    }
    SetPrefColour(imp, field);
    imp->LineWidth(cls == 1 ? 1.0f : 2.0f);
    DrawSegment(imp, l->mV0->mPos, l->mV1->mPos);
  }
  imp->LineWidth(1.0f);
}
