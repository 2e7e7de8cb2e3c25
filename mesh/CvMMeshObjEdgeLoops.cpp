// Edge loops and rings, silhouette lines, the face two elements share, the
// chain cut through faces, and texture coordinates that follow vertex edits.
//
//   WalkLineLoop / WalkLineRing / SelectLoopOrRing   select along the mesh
//   SelectSilhouetteLines   lines between a front- and a back-facing face
//   FindCommonFace          a face touching two elements
//   CutChainThroughFaces    the scene's connect: a chain of new lines cut
//       through existing faces by one 2-way subdivision of the lines the
//       chain crosses, the split points then moved onto the chain
//   CollectFacesSharingUV / UVGradientAtVertex / ShiftUVAtVertex /
//   ShiftSelectedUV / CollectRingRepresentatives
//   FitSelectedUVToUnit     a selected textured region gets a texture of
//       its own cropped from the old one, its coordinates spread over 0..1
//
// A loop goes on through a vertex along lines of the same kind (sharp or
// not): straight on where exactly two such lines meet, otherwise along the
// one turning least (but never back or sideways). A ring goes on across
// quads to the opposite side and stops at the first triangle. Both walks
// are iterative, so long loops cannot exhaust the call stack.
#include <algorithm>
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMShader.h"
#include "core/CvMUtils.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

namespace {

constexpr char kPlace[] = "CvMMeshObjSelect2";

// The number is a fixed code that tells one refused check from another; it is passed through as it
// stands, together with kPlace.
void Fail(int line) { cvwalk::Refuse(kPlace, line); }

bool Hidden(const CvMLine* l) { return (l->mFlags & kCvLineDiagonal) != 0; }
bool Sharp(const CvMLine* l) { return l->IsEffectivelySharp(); }
// A line missing the face on either side counts as open, so this covers mesh borders as well as
// lines with no face at all.
bool Open(const CvMLine* l) { return l->mFaceA == nullptr || l->mFaceB == nullptr; }

// Flags only the two vertex records the line points to. Callers run RefreshSelection once at the
// end, after all lines are flagged, rather than after each line.
void SelectLine(CvMLine* l) {
  l->mFlags |= kCvLineSelected;
  l->mV0->mFlags |= kCvVtxSelected;
  l->mV1->mFlags |= kCvVtxSelected;
}

void RefreshSelection(CvMMeshObj* mesh) {
  mesh->SyncQuadDiagonalSelection();
  mesh->SelectLineEnds();
  mesh->SelectLinkedVertices();
  mesh->InvalidateSelectionCache();
}

bool Textured(const CvMFace* f) { return CvMShaderHasTexturePixels(f->mShader); }

bool Live(const CvMElement* e) { return e != nullptr && !e->IsDeleted(); }

}  // namespace

// ---------------------------------------------------------------------------
// Loops and rings

void CvMMeshObj::WalkLineLoop(int64_t mark, CvMLine* line, CvMVertex* from) {
  // The walk leaves `from` behind and goes towards the other end, so one call covers one direction
  // only. A full loop needs a second call with the line's other end.
  CvMLine* l = line;
  CvMVertex* a = from;
  while (l != nullptr) {
    CvMVertex* b = l->OtherEnd(a);
    // Both marks are needed to stop. The second walk of a line starts on a line the first walk
    // marked, yet must go on while the vertex ahead is new. Each pass that gets beyond this test
    // marks at least one new line or vertex, so the walk must end, and a closed loop stops where
    // it began.
    if (l->mMark == mark && b->mMark == mark) return;
    l->mMark = mark;
    b->mMark = mark;
    SelectLine(l);
    // The counts include the line just walked, so 2 means that line and exactly one way on.
    int sharp = 0, plain = 0;
    bool open = false;
    for (CvMLine* x : CvMLinesAroundFrom(b, l)) {
      if (Hidden(x)) continue;
      (Sharp(x) ? sharp : plain) += 1;
      open = open || Open(x);
    }
    // An error raised while going round the vertex may leave the counts incomplete, so nothing is
    // decided from them.
    if (CvPending()) return;
    const bool lineSharp = Sharp(l);
    // A line with faces on both sides ends its loop at the mesh border. A line that is itself open
    // is let through and can follow the border.
    if (!Open(l) && open) return;
    // No other line of the same kind leaves this vertex, so the loop ends here.
    if ((!lineSharp && plain <= 1) || (lineSharp && sharp < 2)) return;
    CvMLine* next = nullptr;
    // With a single way on, the angle does not matter: even a sharp bend is followed.
    if ((!lineSharp && plain == 2) || (lineSharp && sharp == 2)) {
      for (CvMLine* x : CvMLinesAroundFrom(b, l)) {
        if (!Hidden(x) && Sharp(x) == lineSharp && x != l) next = x;
      }
      // Two lines of this kind were counted but none differs from the current one, so the lines
      // around the vertex contradict each other.
      if (next == nullptr) return Fail(lineSharp ? 2133 : 2127);
    } else {
      // Starting just above 0 rejects turns of about 90 degrees or more. Of lines with cosines
      // 0.9, 0.2 and -1, the first is taken; if none exceeds 0.001, `next` stays null and the walk
      // ends.
      double best = 0.001;
      for (CvMLine* x : CvMLinesAroundFrom(b, l)) {
        if (x == l || Hidden(x) || Sharp(x) != lineSharp) continue;
        const double c = SegmentTurnCosine(&a->mPos, &b->mPos, &x->OtherEnd(b)->mPos);
        if (c > best) {
          best = c;
          next = x;
        }
      }
    }
    l = next;
    a = b;
  }
}

void CvMMeshObj::WalkLineRing(int64_t mark, CvMLine* line) {
  // Lines still to visit are kept on an explicit stack. A line may be pushed more than once; the
  // mark test after popping drops the repeats and also ends rings that close on themselves.
  CvArray<CvMLine*> work(16);
  if (!work.Add(line)) return CvOutOfMemory();
  while (work.mCount > 0) {
    CvMLine* l = work.mItems[--work.mCount];
    if (l->mMark == mark) continue;
    l->mMark = mark;
    SelectLine(l);
    for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
      if (f == nullptr) continue;
      CvMFace* partner = nullptr;
      CvMLine* side[5];
      CvMVertex* corners[4];
      // The polygon joins a triangle with its partner across the hidden diagonal, so a quad
      // reports 4 sides and anything else stops the ring on this side.
      if (GetFacePolygon(f, &partner, side, corners) != 4) continue;
      for (int k = 0; k < 4; ++k) {
        // Sides are numbered around the quad, so the opposite one is two further on: side 1 leads
        // to 3, and side 3 back to 1.
        if (side[k] == l && !work.Add(side[(k + 2) % 4])) return CvOutOfMemory();
      }
    }
  }
}

// Modes above 9 select loops, the others rings. The selected lines and vertices are copied out
// first, because the walks add to the selection and would otherwise feed on their own results. All
// walks share one mark, so a loop or ring holding several selected lines is not walked again for
// each.
void CvMMeshObj::SelectLoopOrRing(int mode) {
  const int64_t mark = cvwalk::FreshMark(this);
  CvArray<CvMLine*> lines(16);
  CvArray<CvMVertex*> vertices(16);
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kCvLineSelected) && !lines.Add(l)) return CvOutOfMemory();
  }
  for (CvMVertex* v : *mVertices) {
    if ((v->mFlags & kCvVtxSelected) && !vertices.Add(v)) return CvOutOfMemory();
  }
  for (CvMLine* l : lines) {
    if (mode > 9) {
      // The two calls go out from the line in opposite directions; on a closed loop the second
      // returns at once.
      WalkLineLoop(mark, l, l->mV0);
      if (CvPending()) return;
      WalkLineLoop(mark, l, l->mV1);
    } else {
      WalkLineRing(mark, l);
    }
    if (CvPending()) return;
  }
  if (mode > 9) {
    // A single selected corner gets the lines around it.
    for (CvMVertex* v : vertices) {
      // A marked vertex was reached by a loop above, and one without a line has nothing around it
      // to select.
      if (v->mMark == mark || v->mLine == nullptr) continue;
      bool lineSelected = false;
      for (CvMLine* l : CvMLinesAround(v)) lineSelected = lineSelected || (l->mFlags & kCvLineSelected) != 0;
      if (lineSelected) continue;
      for (CvMLine* l : CvMLinesAround(v)) SelectLine(l);
    }
  }
  RefreshSelection(this);
}

void CvMMeshObj::SelectSilhouetteLines(bool toggle) {
  // Without `toggle` the silhouette replaces the selection. With it, silhouette lines already
  // selected are switched off, the others are switched on, and lines off the silhouette keep their
  // state.
  if (!toggle) DeselectAll();
  for (CvMLine* l : *mLines) {
    // A silhouette needs two faces to compare, so border lines do not count.
    if (l->mFaceA == nullptr || l->mFaceB == nullptr) continue;
    if (l->mFaceA->ScreenOrientation() == l->mFaceB->ScreenOrientation()) continue;
    if (toggle && (l->mFlags & kCvLineSelected)) {
      l->mFlags &= ~static_cast<uint32_t>(kCvLineSelected);
    } else {
      SelectLine(l);
    }
  }
  RefreshSelection(this);
}

// ---------------------------------------------------------------------------
// The face two elements share

CvMFace* CvMMeshObj::FindCommonFace(CvMVertex* firstVertex, CvMLine* firstLine, CvMVertex* secondVertex,
                                    CvMLine* secondLine, CvMVertex** outCorner) {
  // Cleared before any test, so the caller reads null on every path that finds no corner.
  if (outCorner != nullptr) *outCorner = nullptr;
  if (firstVertex == nullptr && firstLine == nullptr) {
    Fail(2347);
    return nullptr;
  }
  if (secondVertex == nullptr && secondLine == nullptr) {
    Fail(2378);
    return nullptr;
  }
  // A line is matched together with its linked twins, and a vertex through its whole ring, so a
  // face that touches only a linked copy is found too. Where both a vertex and a line are given
  // for an element, the vertex counts.
  CvArray<CvMLine*> firstLines(4), secondLines(4);
  if (firstVertex == nullptr && !firstLine->CollectLinkedTwins(firstLines)) return nullptr;
  if (secondVertex == nullptr && !secondLine->CollectLinkedTwins(secondLines)) return nullptr;
  CvArray<CvMFace*> candidates(16);
  if (firstVertex != nullptr) {
    for (CvMVertex* m : CvMRing(firstVertex)) {
      if (m->mLine == nullptr) continue;
      for (CvMLine* l : CvMLinesAround(m)) {
        if (CvMFace* f = l->FaceFrom(m); f != nullptr && !candidates.Add(f)) {
          CvOutOfMemory();
          return nullptr;
        }
      }
    }
  } else {
    for (CvMLine* l : firstLines) {
      for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
        if (f != nullptr && !candidates.Add(f)) {
          CvOutOfMemory();
          return nullptr;
        }
      }
    }
  }
  if (CvPending()) return nullptr;
  // The first candidate that also touches the second element wins. The test uses the joined
  // polygon, so two opposite corners of a quad share a face even if its hidden diagonal does not
  // join them.
  for (CvMFace* f : candidates) {
    CvMFace* partner = nullptr;
    CvMLine* side[5];
    CvMVertex* corners[4];
    const int m = GetFacePolygon(f, &partner, side, corners);
    int hitCorner = -1, hitSide = -1;
    for (int k = 0; k < m; ++k) {
      if (secondVertex != nullptr && secondVertex->RingContains(corners[k]) && hitCorner < 0) hitCorner = k;
      if (secondVertex == nullptr) {
        for (CvMLine* l : secondLines) {
          if (side[k] == l && hitSide < 0) hitSide = k;
        }
      }
    }
    if (hitCorner < 0 && hitSide < 0) continue;
    // A corner is reported only for a quad with one vertex and one line given. That is the case
    // where splitting the line can leave a cross line from the split point to the quad's other far
    // corner, which HideChainCrossLines later looks for.
    if (outCorner != nullptr && m == 4 && (firstVertex == nullptr) != (secondVertex == nullptr)) {
      // The side opposite the given line; its corner that is not the given
      // vertex.
      CvMLine* line = firstVertex == nullptr ? firstLine : secondLine;
      CvMVertex* vertex = firstVertex != nullptr ? firstVertex : secondVertex;
      CvArray<CvMLine*>& twins = firstVertex == nullptr ? firstLines : secondLines;
      int at = -1;
      for (int k = 0; k < 4; ++k) {
        for (CvMLine* l : twins) {
          if (side[k] == l) at = k;
        }
      }
      (void)line;
      if (at >= 0) {
        // With the line on side 0, the opposite side 2 runs from corner 2 to corner 3. If the
        // given vertex is corner 3, corner 2 is reported, and the other way round.
        const int opposite = (at + 2) % 4;
        CvMVertex* a = corners[opposite];
        CvMVertex* b = corners[(opposite + 1) % 4];
        *outCorner = vertex->RingContains(a) ? b : a;
      }
    }
    return f;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The chain cut

void CvMMeshObj::PlaceTrackedVertices(const CvArray<CvVec3>& points) {
  if (mTrackedSplitVertices == nullptr) return;
  // Slot i of the tracked vertices belongs to points[i]. Slots of chain points that are existing
  // vertices stay null and are skipped, so those vertices do not move.
  for (int i = 0; i < mTrackedSplitVertices->mCount && i < points.mCount; ++i) {
    CvMVertex* v = (*mTrackedSplitVertices)[i];
    if (!Live(v)) continue;
    // SetRingPosition moves the whole ring, so every member needs its undo copy before the move.
    for (CvMVertex* m : CvMRing(v)) {
      m->SaveUndoCopy();
      if (CvPending()) return;
    }
    v->SetRingPosition(points[i]);
  }
}

// Adds one entry for each step between neighbouring chain points, null where there is no corner,
// so outCorners[i] always belongs to the step from i to i + 1. Four points give three entries. It
// has to run before the subdivision, while the chain's lines and faces are still whole.
void CvMMeshObj::CollectChainCorners(const CvArray<CvMVertex*>& vertices, const CvArray<CvMLine*>& lines,
                                     CvArray<CvMVertex*>& outCorners) {
  for (int i = 0; i + 1 < vertices.mCount; ++i) {
    CvMVertex* corner = nullptr;
    if ((vertices[i] != nullptr || lines[i] != nullptr) && (vertices[i + 1] != nullptr || lines[i + 1] != nullptr)) {
      FindCommonFace(vertices[i], vertices[i] != nullptr ? nullptr : lines[i], vertices[i + 1],
                     vertices[i + 1] != nullptr ? nullptr : lines[i + 1], &corner);
      if (CvPending()) return;
    }
    if (!outCorners.Add(corner)) return CvOutOfMemory();
  }
}

namespace {

// The vertex of chain point i: its own, or the split vertex of its line.
CvMVertex* ChainVertex(const CvArray<CvMVertex*>& vertices, const CvArray<CvMVertex*>* split, int i) {
  if (vertices[i] != nullptr) return vertices[i];
  if (split == nullptr || i >= split->mCount) return nullptr;
  return (*split)[i];
}

}  // namespace

// Makes every step of the chain a visible line. It relies on the split vertices recorded by the
// subdivision, and skips steps where either end is null or deleted.
int CvMMeshObj::ConnectChainVertices(const CvArray<CvMVertex*>& vertices) {
  for (int i = 0; i + 1 < vertices.mCount; ++i) {
    CvMVertex* a = ChainVertex(vertices, mTrackedSplitVertices, i);
    CvMVertex* b = ChainVertex(vertices, mTrackedSplitVertices, i + 1);
    if (!Live(a) || !Live(b)) continue;
    CvMLine* joined = FindLineBetweenRings(a, b);
    // A visible line already does the job. A hidden one is a quad's diagonal and still has to be
    // turned into a real line.
    if (joined != nullptr && !Hidden(joined)) continue;
    // The quad between them changes its diagonal: everything around both
    // ends goes into the undo step first.
    if (BackupVertexRing(a) == kCvErrPending || BackupVertexRing(b) == kCvErrPending) break;
    if (CvMLine* l = FindLineBetweenRings(a, b); l != nullptr && BackupLineNeighbourhood(l) == kCvErrPending) break;
    ConnectAcrossQuad(a, b, false);
    if (CvPending()) break;
  }
  return CvErrorNow();
}

// Hides the extra lines the subdivision drew from a split point to a far corner, joining the faces
// beside them into a quad again.
int CvMMeshObj::HideChainCrossLines(const CvArray<CvMLine*>& lines, const CvArray<CvMVertex*>& corners) {
  for (int i = 0; i < corners.mCount && i + 1 < lines.mCount; ++i) {
    CvMVertex* c = corners[i];
    if (!Live(c) || mTrackedSplitVertices == nullptr) continue;
    // A corner exists only for a step between a vertex and a line, so the split point sits in one
    // of the step's two slots. For a vertex at 0 and a line at 1, slot 0 is null and slot 1 is
    // used.
    CvMVertex* s = i < mTrackedSplitVertices->mCount ? (*mTrackedSplitVertices)[i] : nullptr;
    if (s == nullptr && i + 1 < mTrackedSplitVertices->mCount) s = (*mTrackedSplitVertices)[i + 1];
    if (!Live(s)) continue;
    CvMLine* l = FindLineBetweenRings(c, s);
    if (l == nullptr || Hidden(l)) continue;
    if (BackupLineNeighbourhood(l) == kCvErrPending) break;
    JoinToQuad(l);
    if (CvPending()) break;
  }
  return CvErrorNow();
}

void CvMMeshObj::CutChainThroughFaces(const CvArray<CvMVertex*>& vertices, const CvArray<CvMLine*>& lines,
                                      const CvArray<CvVec3>& points) {
  // The three arrays run in parallel: entry i of each describes chain point i.
  if (vertices.mCount != lines.mCount) return Fail(2598);
  if (vertices.mCount != points.mCount) return Fail(2599);
  // The tracking members serve one cut at a time; a cut already in progress would lose its arrays.
  if (mTrackedLines != nullptr) return Fail(2623);
  CvArray<CvMLine*> tracked(lines.mCount + 1);
  CvArray<CvMVertex*> split(lines.mCount + 1);
  CvArray<CvMLine*> selected(lines.mCount + 1);
  for (CvMLine* l : lines) {
    // Null entries are kept here so that indices match the chain, while `selected` holds only the
    // real lines.
    if (!tracked.Add(l) || !split.Add(nullptr)) return CvOutOfMemory();
    if (l != nullptr && !selected.Add(l)) return CvOutOfMemory();
  }
  // The selection is replaced by the chain's lines: what changes is backed
  // up first, so an undo gives the old selection back.
  BackupSelectionForEdit();
  if (CvPending()) return;
  for (CvMLine* l : selected) {
    if (BackupLineEnds(l) == kCvErrPending) return;
  }
  DeselectAll();
  SelectOnly(nullptr, &selected, nullptr);
  CvArray<CvMVertex*> corners(lines.mCount + 1);
  CollectChainCorners(vertices, lines, corners);
  if (CvPending()) return;
  // These members point at arrays local to this call. No return may be added between here and the
  // resets below, or they would be left dangling.
  mTrackedLines = &tracked;
  mTrackedSplitVertices = &split;
  // Splits each selected line in two; the new vertices are then read from `split` by the steps
  // below. Each later step is skipped once an error is pending, but the resets still run.
  SubdivideSelected(2);
  if (!CvPending()) PlaceTrackedVertices(points);
  if (!CvPending()) ConnectChainVertices(vertices);
  if (!CvPending()) HideChainCrossLines(lines, corners);
  if (!CvPending()) DeselectAll();
  mTrackedLines = nullptr;
  mTrackedSplitVertices = nullptr;
}

// ---------------------------------------------------------------------------
// Texture coordinates that follow vertex edits

void CvMMeshObj::CollectFacesSharingUV(CvMVertex* ring, CvMFace* face, CvArray<CvMFace*>* out) {
  // Finds the textured faces that meet at the vertex without a texture seam between them and saves
  // their undo copies, so their coordinates can then be edited together.
  CvArray<CvMFace*> around(16);
  for (CvMVertex* m : CvMRing(ring)) {
    if (m->mLine == nullptr) continue;
    for (CvMLine* l : CvMLinesAround(m)) {
      if (CvMFace* f = l->FaceFrom(m); f != nullptr && !around.Add(f)) return CvOutOfMemory();
    }
  }
  if (CvPending()) return;
  // The corner of the face that belongs to the ring.
  auto cornerUV = [&](CvMFace* f, double* u, double* v) {
    CvMVertex* c[3];
    f->GetCorners(c);
    for (int i = 0; i < 3; ++i) {
      if (ring->RingContains(c[i])) {
        *u = f->mCornerUV->mUV[i][0];
        *v = f->mCornerUV->mUV[i][1];
        return true;
      }
    }
    return false;
  };
  CvMFace* reference = nullptr;
  for (CvMFace* f : around) {
    if (!Textured(f) || f->mCornerUV == nullptr) continue;
    reference = f;
    // The given face is the preferred reference. If it is not among the textured faces around the
    // vertex, the loop runs out and the last suitable face serves instead.
    if (f == face) break;
  }
  if (reference == nullptr) return;
  double ru = 0.0, rv = 0.0;
  if (!cornerUV(reference, &ru, &rv)) return Fail(1346);
  CvArray<CvMFace*> collected(16);
  for (CvMFace* f : around) {
    if (f->mShader != reference->mShader || !Textured(f) || f->mCornerUV == nullptr) continue;
    double u = 0.0, v = 0.0;
    if (!cornerUV(f, &u, &v)) return Fail(1381);
    // Faces across a seam have other coordinates at the same vertex and are left out: with a
    // reference u of 0.25, a face with 0.75 there is not collected.
    if (std::fabs(u - ru) <= 1e-8 && std::fabs(v - rv) <= 1e-8) {
      if (!collected.Add(f) || !cvwalk::Append(out, f)) return CvOutOfMemory();
    }
  }
  BeginEdit();
  for (CvMFace* f : collected) {
    if (CvPending()) return;
    f->SaveUndoCopy();
  }
}

namespace {

// The faces around the ring when no list is given.
bool FacesAround(CvMVertex* ring, CvArray<CvMFace*>& out) {
  for (CvMVertex* m : CvMRing(ring)) {
    if (m->mLine == nullptr) continue;
    for (CvMLine* l : CvMLinesAround(m)) {
      if (CvMFace* f = l->FaceFrom(m); f != nullptr && !out.Add(f)) {
        CvOutOfMemory();
        return false;
      }
    }
  }
  return !CvPending();
}

// The index returned follows the order of GetCorners, which is also the order of the mUV entries.
// -1 means the face does not touch the ring.
int RingCorner(CvMVertex* ring, CvMFace* f) {
  CvMVertex* c[3];
  f->GetCorners(c);
  for (int i = 0; i < 3; ++i) {
    if (ring->RingContains(c[i])) return i;
  }
  return -1;
}

}  // namespace

void CvMMeshObj::UVGradientAtVertex(CvMVertex* ring, const CvArray<CvMFace*>* faces, CvVec3* outGradU,
                                    CvVec3* outGradV) {
  *outGradU = CvVec3{0.0, 0.0, 0.0};
  *outGradV = CvVec3{0.0, 0.0, 0.0};
  CvArray<CvMFace*> own(16);
  if (faces == nullptr) {
    if (!FacesAround(ring, own)) return;
    faces = &own;
  }
  // While a chain cut is tracking its split vertices the gradient is taken per unit of 3D
  // position, otherwise per unit of screen position with z left at 0.
  const bool spatial = mTrackedSplitVertices != nullptr;
  double su[3] = {0, 0, 0}, sv[3] = {0, 0, 0}, sq[3] = {0, 0, 0};
  for (CvMFace* f : *faces) {
    if (!Textured(f)) continue;
    if (f->mCornerUV == nullptr) return Fail(1445);
    const int e = RingCorner(ring, f);
    if (e < 0) return Fail(1453);
    CvMVertex* c[3];
    f->GetCorners(c);
    const CvVec3& pe = spatial ? c[e]->mPos : c[e]->mScreenPos;
    for (int k = 0; k < 3; ++k) {
      if (k == e) continue;
      const CvVec3& pk = spatial ? c[k]->mPos : c[k]->mScreenPos;
      const double d[3] = {pk.x - pe.x, pk.y - pe.y, spatial ? pk.z - pe.z : 0.0};
      const double du = f->mCornerUV->mUV[k][0] - f->mCornerUV->mUV[e][0];
      const double dv = f->mCornerUV->mUV[k][1] - f->mCornerUV->mUV[e][1];
      for (int a = 0; a < 3; ++a) {
        // Sums for a least-squares slope along each axis on its own, over the two edges leaving
        // the ring's corner in each face. An edge shared by two listed faces counts twice.
        su[a] += d[a] * du;
        sv[a] += d[a] * dv;
        sq[a] += d[a] * d[a];
      }
    }
  }
  // Edges with dx 2 and 4 and du 0.5 and 1 give (1 + 4) / (4 + 16) = 0.25 per unit. An axis along
  // which the edges have no extent gets 0 instead of a division by zero.
  auto ratio = [](double n, double d) { return d > 1e-16 ? n / d : 0.0; };
  *outGradU = CvVec3{ratio(su[0], sq[0]), ratio(su[1], sq[1]), ratio(su[2], sq[2])};
  *outGradV = CvVec3{ratio(sv[0], sq[0]), ratio(sv[1], sq[1]), ratio(sv[2], sq[2])};
}

// Changes only the corner at the ring, in each listed face or, with a null list, in all textured
// faces around it, on both sides of any seam.
void CvMMeshObj::ShiftUVAtVertex(CvMVertex* ring, const CvArray<CvMFace*>* faces, double du, double dv) {
  CvArray<CvMFace*> own(16);
  if (faces == nullptr) {
    if (!FacesAround(ring, own)) return;
    faces = &own;
  }
  for (CvMFace* f : *faces) {
    if (!Textured(f)) continue;
    if (f->mCornerUV == nullptr) return Fail(1590);
    const int e = RingCorner(ring, f);
    if (e < 0) return Fail(1598);
    f->SaveUndoCopy();
    if (CvPending()) return;
    // The shift is subtracted: a du of 0.1 takes a u of 0.5 to 0.4.
    f->mCornerUV->mUV[e][0] -= du;
    f->mCornerUV->mUV[e][1] -= dv;
  }
}

// The first vertex met in mesh order stands for its ring. Marking the whole ring makes the loop
// pass over the other members.
void CvMMeshObj::CollectRingRepresentatives(CvArray<CvMVertex*>* out) {
  const int64_t mark = cvwalk::FreshMark(this);
  for (CvMVertex* v : *mVertices) {
    if (v->mMark == mark) continue;
    if (!cvwalk::Append(out, v)) return;
    v->MarkRing(mark);
  }
}

void CvMMeshObj::ShiftSelectedUV(double du, double dv) {
  BeginEdit();
  if (CvPending()) return;
  CvArray<CvMVertex*> rings(16);
  CollectSelectedVertexRings(&rings);
  // Works ring by ring, because a ring handled twice would have its corners shifted twice.
  for (CvMVertex* v : rings) {
    if (CvPending()) return;
    ShiftUVAtVertex(v, nullptr, du, dv);
  }
}

// ---------------------------------------------------------------------------
// A texture of its own for the selected region

namespace {

// Offset, span and the part of the unit cell the region's range [lo, hi]
// covers along one coordinate; a range over more than one cell, or across
// a cell border, uses the whole texture.
void FitRange(double lo, double hi, double* offset, double* span, double* crop0, double* crop1) {
  // The small nudge puts a lower end that lies on a cell border into the cell above, so 0..1
  // counts as one cell. 0.5..1.5 spans no more than 1 but crosses a border, so it takes the whole
  // texture and its coordinates stay unchanged.
  if (hi - lo > 1.00000001 || std::ceil(lo + 1e-8) != std::ceil(hi)) {
    *offset = 0.0;
    *span = 1.0;
    *crop0 = 0.0;
    *crop1 = 1.0;
    return;
  }
  *offset = lo;
  *span = hi - lo;
  // The crop is moved into the unit cell, while offset and span keep the original range because
  // the coordinates themselves are not moved. Both -0.75..-0.25 (shift -1) and 2.25..2.75 (shift
  // 2) give a crop of 0.25..0.75.
  double c0 = lo, c1 = hi;
  if (c0 < 0.0) {
    const double shift = std::ceil(c0 + 1e-8) - 1.0;
    c0 -= shift;
    c1 -= shift;
  }
  if (c1 > 1.0) {
    const double shift = std::floor(c1 - 1e-8);
    c0 -= shift;
    c1 -= shift;
  }
  *crop0 = c0;
  *crop1 = c1;
}

}  // namespace

void CvMMeshObj::FitSelectedUVToUnit() {
  // The textured materials are listed beforehand, so the shaders made in the loop below do not
  // become work for it.
  CvArray<CvMShader*> materials(8);
  for (CvMShader* s : *mShaders) {
    if (CvMShaderHasTexturePixels(s) && !materials.Add(s)) return CvOutOfMemory();
  }
  for (CvMShader* old : materials) {
    CvArray<CvMFace*> region(16);
    double umin = 0.0, umax = 0.0, vmin = 0.0, vmax = 0.0;
    for (CvMFace* f : *mFaces) {
      // A face joins the region only if all its lines are selected; one selected side is not
      // enough.
      if (f->mShader != old || f->mCornerUV == nullptr || !f->AllLinesSelected()) continue;
      for (int i = 0; i < 3; ++i) {
        const double u = f->mCornerUV->mUV[i][0];
        const double v = f->mCornerUV->mUV[i][1];
        // The first corner of the region seeds the range; starting from 0 would wrongly stretch it
        // to include the origin.
        if (region.mCount == 0 && i == 0) {
          umin = umax = u;
          vmin = vmax = v;
        }
        umin = std::min(umin, u);
        umax = std::max(umax, u);
        vmin = std::min(vmin, v);
        vmax = std::max(vmax, v);
      }
      if (!region.Add(f)) return CvOutOfMemory();
    }
    if (region.mCount == 0) continue;
    double ou, su, cu0, cu1, ov, sv, cv0, cv1;
    FitRange(umin, umax, &ou, &su, &cu0, &cu1);
    FitRange(vmin, vmax, &ov, &sv, &cv0, &cv1);
    CvMShader* made = NewShader();
    if (made == nullptr) return;
    made->mAmbient = old->mAmbient;
    made->mDiffuse = old->mDiffuse;
    made->mSpecular = old->mSpecular;
    made->mOpacity = old->mOpacity;
    made->mTexKind = old->mTexKind;
    const int w = old->mTexture.mWidth;
    const int h = old->mTexture.mHeight;
    // Turns the crop fractions into pixels, dropping any remainder: a width of 256 with a crop of
    // 0.25..0.75 gives columns 64 to 192.
    const CvRect rect{static_cast<int>(w * cu0), static_cast<int>(h * cv0), static_cast<int>(w * cu1),
                      static_cast<int>(h * cv1)};
    // Cropping is done only when there are pixels and the rectangle lies in order within the
    // image.
    if (old->mTexture.mPixels != nullptr && rect.left >= 0 && rect.top >= 0 && rect.right <= w &&
        rect.bottom <= h && rect.left <= rect.right && rect.top <= rect.bottom) {
      CvImageCrop(old->mTexture, made->mTexture, rect, true);
      if (CvPending()) return;
    }
    for (CvMFace* f : region) {
      // The copy must come before the shader and the coordinates change, so that undo brings back
      // both.
      f->SaveUndoCopy();
      if (CvPending()) return;
      f->SetShader(made);
      // With offset 0.25 and span 0.5, the coordinates 0.25, 0.5 and 0.75 become 0, 0.5 and 1,
      // matching the cropped texture.
      for (int i = 0; i < 3; ++i) {
        // A span of 0 (a region without extent) keeps the corner at 0.
        f->mCornerUV->mUV[i][0] = su > 0.0 ? (f->mCornerUV->mUV[i][0] - ou) / su : 0.0;
        f->mCornerUV->mUV[i][1] = sv > 0.0 ? (f->mCornerUV->mUV[i][1] - ov) / sv : 0.0;
      }
    }
  }
}
