// Selection queries and growth of the mesh.
//
//   SelectDuplicateLines ... SelectPartialSharpness   lines and vertices by a
//                            property, added to the selection
//   SpreadFromVertices       sharp creases that start at the seeds stop
//                            counting as sharp (line flag 0x100) for one drag
//   GrowVertexSet            the soft selection's rings: ring 1 plainly, the
//                            rings after it fanning out only inside the
//                            sector that sharp lines bound at each vertex
//   SplitGrownSet, CollectSelectionBorder, CollectInnerLines
//                            the parts the soft-selection transform moves
//                            fully, partly, or not at all
//
// Growth marks: A is the grown set, B the vertices a sector step refused,
// which later steps of the same growth leave out. Every fresh mark is taken
// "next, read, next".
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "core/CvMUtils.h"

using cvwalk::FreshMark;
using cvwalk::Append;
using cvwalk::ForLinesAround;

namespace {

// Calls f on every visible line around v (hidden diagonals skipped); f
// answers false to stop. Bounded by the vertex's line count.
template <class F>
void ForVisibleLinesAround(const CvMVertex* v, F f) {
  CvMLine* const first = v->FirstVisibleLine();
  if (first == nullptr) return;
  CvMLine* l = first;
  int steps = 0;
  do {
    CvMLine* const next = l->NextVisibleAroundVertex(v);
    if (!f(l)) return;
    l = next;
  } while (l != first && ++steps < v->mLineCount + 1);
}


bool Carries(const CvMVertex* v, int64_t a, int64_t b) { return v->mMark == a || v->mMark == b; }

// Marks the whole ring of v with `mark` and appends its members.
bool TakeRing(CvMVertex* v, int64_t mark, CvArray<CvMVertex*>* out) {
  v->MarkRing(mark);
  if (out == nullptr) return true;
  return v->CollectRing(*out);
}

// One frame of the sharp-line spread: the vertex, the depth left, and the
// next line to look at around it.
struct SpreadFrame {
  CvMVertex* mVertex = nullptr;
  int mDepth = 0;
  CvMLine* mFirst = nullptr;
  CvMLine* mAt = nullptr;
  int mSteps = 0;
};

bool PushSpread(CvArray<SpreadFrame>& stack, CvMVertex* v, int depth) {
  SpreadFrame frame;
  frame.mVertex = v;
  frame.mDepth = depth;
  frame.mFirst = frame.mAt = v->mLine;
  if (!stack.Add(frame)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

}  // namespace

double AngleBetweenLines(const CvMVertex* v, const CvMLine* l1, const CvMLine* l2) {
  CV_ASSERT(l1->HasEnd(v) && l2->HasEnd(v));
  const CvVec3 a = l1->OtherEnd(v)->mPos;
  const CvVec3 c = l2->OtherEnd(v)->mPos;
  double cosine = CvCosAngleAt(&a, &v->mPos, &c);
  // Rounding can carry the cosine of a straight or folded pair just past
  // +-1, where the arc cosine has no answer.
  if (cosine > 1.0) cosine = 1.0;
  if (cosine < -1.0) cosine = -1.0;
  return std::acos(cosine);
}

// ---------------------------------------------------------------------------
// Small services

bool CvMMeshObj::SegmentCrossesFaceLines(CvMFace* face, const CvVec3& p, const CvVec3& q, CvMVertex* excluded) {
  if (face->LineRefs() == nullptr || face->LineRefs()->IsEmpty()) return false;
  double ps, pt, qs, qt;
  face->PointCoords(p, &ps, &pt);
  face->PointCoords(q, &qs, &qt);
  for (CvMFaceLineRef* ref = face->LineRefs()->First(); ref != nullptr; ref = ref->Next()) {
    CvMLine* const l = ref->mLine;
    if (l == nullptr || l->HasEnd(excluded)) continue;
    double s;
    if (SegmentsIntersect2D(ps, pt, qs, qt, l->mV0->mFaceU, l->mV0->mFaceV, l->mV1->mFaceU, l->mV1->mFaceV, 0,
                            &s)) {
      return true;
    }
  }
  return false;
}

void CvMMeshObj::ClearLineFlag4() {
  for (CvMLine* l : *mLines) l->mFlags &= ~static_cast<uint32_t>(kCvLineCut);
}

void CvMMeshObj::ClearLineVisited() {
  for (CvMLine* l : *mLines) l->mFlags &= ~static_cast<uint32_t>(kCvLineGrowMark);
}

// ---------------------------------------------------------------------------
// Sharp-line spread

void CvMMeshObj::SpreadAlongFlaggedLines(int depth, int64_t mark, CvMVertex* vertex) {
  // Depth first in the order a recursion would take, on a work list. A line
  // flagged once is no longer effectively sharp, so no line is taken twice.
  CvArray<SpreadFrame> stack(16);
  if (!PushSpread(stack, vertex, depth)) return;
  while (stack.mCount > 0) {
    SpreadFrame& top = stack.mItems[stack.mCount - 1];
    if (top.mAt == nullptr) {
      --stack.mCount;
      continue;
    }
    CvMVertex* const v = top.mVertex;
    CvMLine* const l = top.mAt;
    CvMLine* const next = l->NextAroundVertex(v);
    top.mAt = (next == top.mFirst || ++top.mSteps > v->mLineCount) ? nullptr : next;
    const int d = top.mDepth;
    CvMVertex* const far = l->OtherEnd(v);
    if (far->mMark == mark || !l->IsEffectivelySharp()) continue;
    l->mFlags |= kCvLineGrowMark;
    if (d > 0 && !PushSpread(stack, far, d - 1)) return;
  }
}

void CvMMeshObj::SpreadFromVertices(int depth, const CvArray<CvMVertex*>* vertices) {
  const int64_t mark = FreshMark(this);
  if (vertices == nullptr) return;
  for (CvMVertex* v : *vertices) v->mMark = mark;
  for (CvMVertex* v : *vertices) {
    SpreadAlongFlaggedLines(depth, mark, v);
    if (CvPending()) return;
  }
}

// ---------------------------------------------------------------------------
// Growth

void CvMMeshObj::CollectElementRings(CvMVertex* vertex, CvMLine* line, CvMFace* face, CvArray<CvMLine*>* outLines,
                                     CvArray<CvMVertex*>* outVertices) {
  if (vertex != nullptr) {
    if (outVertices != nullptr) vertex->CollectRing(*outVertices);
    return;
  }
  if (line != nullptr) {
    if (outVertices != nullptr) {
      if (!line->mV0->CollectRing(*outVertices) || !line->mV1->CollectRing(*outVertices)) return;
    }
    if (outLines != nullptr) line->CollectLinkedTwins(*outLines);
    return;
  }
  if (face == nullptr) return;
  CvMFace* partner;
  CvMLine* lines[5];
  CvMVertex* corners[4];
  const int n = GetFacePolygon(face, &partner, lines, corners);
  for (int i = 0; i < n; ++i) {
    if (outVertices != nullptr && !corners[i]->CollectRing(*outVertices)) return;
    if (outLines != nullptr && !lines[i]->CollectLinkedTwins(*outLines)) return;
  }
  if (n == 4 && outLines != nullptr) lines[4]->CollectLinkedTwins(*outLines);
}

void CvMMeshObj::GrowRingStep(CvMVertex* vertex, int64_t markA, int64_t markB, CvArray<CvMVertex*>* out) {
  if (!Carries(vertex, markA, markB)) vertex->mMark = markA;
  ForVisibleLinesAround(vertex, [&](CvMLine* l) {
    CvMVertex* const far = l->OtherEnd(vertex);
    if (Carries(far, markA, markB)) return true;
    return TakeRing(far, markA, out);
  });
}

void CvMMeshObj::GrowRingStepBySector(CvMVertex* vertex, int64_t markA, int64_t markB, CvArray<CvMVertex*>* out) {
  CvMVertex* const v = vertex;
  if (v->FirstVisibleLine() == nullptr) return;

  int sharpCount = 0;
  int newCount = 0;
  int lineCount = 0;
  bool sharpInside = false;
  CvMLine* start = nullptr;
  ForVisibleLinesAround(v, [&](CvMLine* q) {
    ++lineCount;
    CvMVertex* const far = q->OtherEnd(v);
    if (q->IsEffectivelySharp()) {
      ++sharpCount;
      CvMLine* const prev = q->PrevVisibleAroundVertex(v);
      CvMLine* const next = q->NextVisibleAroundVertex(v);
      if (prev->OtherEnd(v)->mMark == markA && next->OtherEnd(v)->mMark == markA) sharpInside = true;
    } else if (far->mMark == markA) {
      start = q;
    }
    if (!Carries(far, markA, markB)) ++newCount;
    return true;
  });
  if (newCount == 0) return;
  if (sharpCount == 0 || start == nullptr || sharpInside) {
    GrowRingStep(v, markA, markB, out);
    return;
  }

  double total = 0.0;
  ForVisibleLinesAround(v, [&](CvMLine* q) {
    total += AngleBetweenLines(v, q, q->NextVisibleAroundVertex(v));
    return true;
  });
  const double limit = 0.7 * total;

  CvMLine* left = start;   // moves to previous lines
  CvMLine* right = start;  // moves to next lines
  double swept = 0.0;
  // Each turn either moves a cursor or stops, and a cursor never passes a
  // sharp line, so a fan is crossed at most twice; the bound only guards
  // against a broken cycle.
  const int maxTurns = 2 * lineCount + 4;
  for (int turn = 0; turn < maxTurns; ++turn) {
    CvMLine* const p = left->PrevVisibleAroundVertex(v);
    CvMLine* const n = right->NextVisibleAroundVertex(v);
    CvMVertex* const pp = p->OtherEnd(v);
    CvMVertex* const pn = n->OtherEnd(v);
    const bool leftSharp = left->IsEffectivelySharp();
    const bool rightSharp = right->IsEffectivelySharp();
    enum { kStop, kMoved, kLeftBlocked, kRightBlocked, kBothFree } step;
    if (leftSharp && rightSharp) {
      step = kStop;
    } else if (!leftSharp && pp->mMark == markA) {
      swept += AngleBetweenLines(v, p, left);
      left = p;
      step = kMoved;
    } else if (!leftSharp && rightSharp) {
      step = kRightBlocked;
    } else if (pn->mMark == markA) {
      swept += AngleBetweenLines(v, n, right);
      right = n;
      step = kMoved;
    } else {
      step = leftSharp ? kLeftBlocked : kBothFree;
    }
    if (step == kStop) break;
    if (step == kMoved) continue;
    if (step == kLeftBlocked) {
      swept += AngleBetweenLines(v, n, right);
      if (swept >= limit) break;
      if (!TakeRing(pn, markA, out)) return;
      right = n;
      continue;
    }
    if (step == kRightBlocked) {
      swept += AngleBetweenLines(v, p, left);
      if (swept >= limit) break;
      if (!TakeRing(pp, markA, out)) return;
      left = p;
      continue;
    }
    // Both sides free: the narrower step goes first; a blocked side counts
    // as wider than any real angle.
    const bool blockedP = pp->mMark == markB;
    const bool blockedN = pn->mMark == markB;
    if (blockedP && blockedN) break;
    const double stepP = blockedP ? 10.0 : AngleBetweenLines(v, p, left);
    const double stepN = blockedN ? 10.0 : AngleBetweenLines(v, n, right);
    if (stepP < stepN) {
      if (!TakeRing(pp, markA, out)) return;
      left = p;
      swept += stepP;
    } else {
      if (!TakeRing(pn, markA, out)) return;
      right = n;
      swept += stepN;
    }
  }
  // What the fan did not reach stays out for the rest of this growth.
  ForVisibleLinesAround(v, [&](CvMLine* q) {
    CvMVertex* const far = q->OtherEnd(v);
    if (far->mMark != markA) far->MarkRing(markB);
    return true;
  });
}

void CvMMeshObj::GrowVertexSet(int rings, CvArray<CvMVertex*>* vertices, int* outIndex,
                               const CvArray<CvMLine*>* seedLines, const CvArray<CvMVertex*>* seedVertices) {
  CV_ASSERT(rings >= 1);
  CV_ASSERT(vertices != nullptr);
  const int64_t markA = FreshMark(this);
  const int64_t markB = FreshMark(this);
  int s = vertices->mCount;

  if (seedLines != nullptr) {
    for (CvMLine* l : *seedLines) {
      if (l->mV0->mMark != markA && !Append(vertices, l->mV0)) return;
      if (l->mV1->mMark != markA && !Append(vertices, l->mV1)) return;
    }
  }
  if (seedVertices != nullptr) {
    for (CvMVertex* w : *seedVertices) {
      if (w->mMark != markA && !Append(vertices, w)) return;
    }
  }
  for (CvMVertex* v : *vertices) v->mMark = markA;

  if (seedLines != nullptr) {
    for (CvMLine* l : *seedLines) {
      GrowRingStep(l->mV0, markA, markB, vertices);
      if (CvPending()) return;
      GrowRingStep(l->mV1, markA, markB, vertices);
      if (CvPending()) return;
    }
  }
  if (seedVertices != nullptr) {
    for (CvMVertex* w : *seedVertices) {
      GrowRingStep(w, markA, markB, vertices);
      if (CvPending()) return;
    }
  }

  for (int ring = 2; ring <= rings; ++ring) {
    const int end = vertices->mCount;
    for (int i = s; i < end; ++i) {
      CvMVertex* const v = vertices->mItems[i];
      GrowRingStepBySector(v, markA, markB, vertices);
      if (CvPending()) return;
      v->mMark = markA;
    }
    s = end;
  }
  if (outIndex != nullptr) *outIndex = s;
}

// ---------------------------------------------------------------------------
// Parts of a grown set

void CvMMeshObj::CollectInnerLines(const CvArray<CvMVertex*>* vertices, CvArray<CvMLine*>* out) {
  const int64_t mark = FreshMark(this);
  if (vertices == nullptr) return;
  for (CvMVertex* v : *vertices) v->mMark = mark;
  for (CvMVertex* v : *vertices) {
    bool ok = true;
    ForLinesAround(v, [&](CvMLine* l) {
      if (l->mMark == mark || (l->mFlags & kCvLineDiagonal)) return true;
      l->mMark = mark;
      if (l->mV0->mMark == mark && l->mV1->mMark == mark) ok = Append(out, l);
      return ok;
    });
    if (!ok) return;
  }
}

void CvMMeshObj::CollectSelectionBorder(const CvArray<CvMVertex*>* vertices, const CvArray<CvMLine*>* lines,
                                        CvArray<CvMLine*>* outLines, CvArray<CvMVertex*>* outVertices,
                                        bool wholeIfNoBorder) {
  const int64_t markA = FreshMark(this);
  const int64_t markB = FreshMark(this);
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) v->mMark = markA;
  }
  if (lines != nullptr) {
    for (CvMLine* l : *lines) l->mMark = markA;
  }

  CvArray<CvMVertex*> border(64);
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      bool open = false;
      ForLinesAround(v, [&](CvMLine* l) {
        open = l->mMark != markA && l->mMark != markB;
        return !open;
      });
      if (!open) continue;
      v->mMark = markB;
      if (!Append(&border, v)) return;
    }
  }

  // The border lines are wanted for the vertex step even when the caller
  // does not want them.
  CvArray<CvMLine*> ownLines(16);
  CvArray<CvMLine*>* const borderLines = outLines != nullptr ? outLines : &ownLines;
  const int lineStart = borderLines->mCount;
  if (lines != nullptr) {
    for (CvMLine* l : *lines) {
      if (l->mV0->mMark == markB && l->mV1->mMark == markB && !Append(borderLines, l)) return;
    }
  }
  const int64_t markC = FreshMark(this);
  for (int i = lineStart; i < borderLines->mCount; ++i) {
    borderLines->mItems[i]->mV0->mMark = markC;
    borderLines->mItems[i]->mV1->mMark = markC;
  }
  const int vertexStart = outVertices != nullptr ? outVertices->mCount : 0;
  for (CvMVertex* v : border) {
    if (v->mMark != markC && !Append(outVertices, v)) return;
  }

  const bool anyGiven = (vertices != nullptr && vertices->mCount > 0) || (lines != nullptr && lines->mCount > 0);
  const bool noneFound = borderLines->mCount == lineStart &&
                         (outVertices == nullptr || outVertices->mCount == vertexStart) && border.mCount == 0;
  if (!wholeIfNoBorder || !anyGiven || !noneFound) return;
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      if (!Append(outVertices, v)) return;
    }
  }
  if (lines != nullptr) {
    for (CvMLine* l : *lines) {
      if (!Append(outLines, l)) return;
    }
  }
}

void CvMMeshObj::SplitGrownSet(const CvArray<CvMVertex*>* grown, int outerStart,
                               const CvArray<CvMVertex*>* seedVertices, const CvArray<CvMLine*>* seedLines,
                               CvArray<CvMVertex*>* outEnclosed, CvArray<CvMVertex*>* outIsolated,
                               CvArray<CvMLine*>* outLines) {
  const int64_t markSeed = FreshMark(this);
  const int64_t markInner = FreshMark(this);
  const int64_t markOuter = FreshMark(this);
  if (grown == nullptr) return;
  for (int i = 0; i < grown->mCount; ++i) grown->mItems[i]->mMark = i < outerStart ? markInner : markOuter;
  if (seedVertices != nullptr) {
    for (CvMVertex* v : *seedVertices) v->mMark = markSeed;
  }
  if (seedLines != nullptr) {
    for (CvMLine* l : *seedLines) l->mMark = markSeed;
  }

  CvArray<CvMVertex*> transition(64);
  for (CvMVertex* v : *grown) {
    if (v->mMark == markSeed) continue;
    if (v->mMark == markOuter) {
      if (!Append(&transition, v)) return;
      continue;
    }
    CV_ASSERT(v->mMark == markInner);
    bool edge = false;
    ForVisibleLinesAround(v, [&](CvMLine* l) {
      const int64_t m = l->OtherEnd(v)->mMark;
      const bool outside = m != markSeed && m != markInner && m != markOuter;
      const bool openCrease = l->IsEffectivelySharp() && ((l->mFaceA == nullptr) != (l->mFaceB == nullptr));
      edge = outside || openCrease;
      return !edge;
    });
    if (!Append(edge ? &transition : outEnclosed, v)) return;
  }

  // Lines between transition vertices; a vertex on such a line takes the
  // outer mark again, so what still carries `taken` afterwards is isolated.
  const int64_t taken = FreshMark(this);
  for (CvMVertex* v : transition) v->mMark = taken;
  auto inTransition = [&](const CvMVertex* v) { return v->mMark == taken || v->mMark == markOuter; };
  for (CvMVertex* v : transition) {
    bool ok = true;
    ForVisibleLinesAround(v, [&](CvMLine* l) {
      if (l->mMark == taken || !inTransition(l->mV0) || !inTransition(l->mV1)) return true;
      l->mMark = taken;
      ok = Append(outLines, l);
      l->mV0->mMark = markOuter;
      l->mV1->mMark = markOuter;
      return ok;
    });
    if (!ok) return;
  }
  for (CvMVertex* v : transition) {
    if (v->mMark == taken && !Append(outIsolated, v)) return;
  }
}

// ---------------------------------------------------------------------------
// Property selections

namespace {

// Builds the line array (and the vertex array) in list order, then adds it
// to the selection; a failed append selects nothing.
template <class LineTest, class VertexTest>
void SelectByProperty(CvMMeshObj* mesh, LineTest lineTest, VertexTest vertexTest, bool withVertices) {
  CvArray<CvMLine*> lines(64);
  CvArray<CvMVertex*> vertices(16);
  for (CvMLine* l : *mesh->mLines) {
    if (lineTest(l) && !Append(&lines, l)) return;
  }
  if (withVertices) {
    for (CvMVertex* v : *mesh->mVertices) {
      if (vertexTest(v) && !Append(&vertices, v)) return;
    }
  }
  mesh->SelectElements(nullptr, &lines, withVertices ? &vertices : nullptr);
}

bool NoVertex(const CvMVertex*) { return false; }

}  // namespace

void CvMMeshObj::SelectDuplicateLines() {
  SelectByProperty(this, [](CvMLine* l) { return l->HasLinkedTwin(); }, NoVertex, false);
}

void CvMMeshObj::SelectBoundaryLines() {
  SelectByProperty(
      this, [](CvMLine* l) { return (l->mFaceA != nullptr) != (l->mFaceB != nullptr); }, NoVertex, false);
}

void CvMMeshObj::SelectLooseLines() {
  SelectByProperty(
      this, [](CvMLine* l) { return l->mFaceA == nullptr && l->mFaceB == nullptr; }, NoVertex, false);
}

void CvMMeshObj::SelectSharpElements() {
  SelectByProperty(
      this, [](CvMLine* l) { return l->IsEffectivelySharp(); },
      [](const CvMVertex* v) { return (v->mFlags & kCvVtxCorner) != 0; }, true);
}

void CvMMeshObj::SelectSharpByAngle(double cosineLimit) {
  SelectByProperty(
      this, [cosineLimit](CvMLine* l) { return l->IsSharpAngle(cosineLimit, true) || l->HasLinkedTwin(); },
      NoVertex, false);
}

void CvMMeshObj::SelectPartialSharpness() {
  SelectByProperty(
      this,
      [](CvMLine* l) {
        const int rate = l->GetSharpness();
        return rate != 0 && rate != 255;
      },
      [](const CvMVertex* v) {
        const int rate = v->GetSharpness();
        return rate != 0 && rate != 255;
      },
      true);
}
