// Loop triangulation of cut faces and face filling (the sides faces take
// from a cut are in CvMMeshObjFaceSides.cpp).
//
// A boolean or a stroke cut first draws lines inside the faces it crosses
// (lines the face references) with their ends on the face's boundary lines
// (attached vertices). Re-triangulating such a face works on copies:
//
//          c2'                 The face's boundary is rebuilt from working
//          |  \                vertices: a copy of each corner and the cut
//          q -- \              points p, q on the sides, joined by working
//          |  `.  \            lines that the face references. Together with
//          |    `. \           the drawn lines they split the face into
//         c0'------p---c1'     closed loops, walked like faces (interior on
//                              the left, in face coordinates u, v).
//
// Loop 0 is the outside. Every inner loop is classified by the side bits of
// its drawn lines, ear-cut into triangles over the mesh vertices that the
// working vertices stand for (their mPartner), and the working elements go.
//
// Face coordinates: corners at (0, 0), (1, 0), (0, 1); every fan of working
// vertices is kept counter-clockwise in (u, v), so the face walk (after a
// line walked mV0 -> mV1 comes its mPrevAtV1) follows the loops.
//
// Walks and floods use explicit work lists; the rules of the walk that a
// damaged cut breaks refuse the operation (the command rolls back) rather
// than end the program.
#include <cmath>
#include <memory>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMCleanupShared.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "mesh/CvMSideRegions.h"

using cvcleanup::kCutTemp;
using cvm::Dot;
using cvm::Sub;
using cvwalk::FaceAcross;
using cvwalk::ForLinesAround;
using cvwalk::NextInFace;
using cvwalk::SwapSideBits;

namespace {

constexpr double kNarrowCos2 = 0.933;     // about 15 or 165 degrees

CvMVertex* Stand(CvMVertex* v) { return v->mPartner != nullptr ? v->mPartner : v; }

bool ReferencedBy(const CvMLine* l, const CvMFace* face) {
  return l->RefItem() != nullptr && l->RefItem()->mFace == face;
}

// The face references the line after its last reference.
bool AppendLineRef(CvMFace* face, CvMLine* line) {
  CvMFaceLineRef* last = nullptr;
  if (face->LineRefs() != nullptr) {
    for (CvMFaceLineRef* r : *face->LineRefs()) last = r;
  }
  return face->AddLineRef(line, last);
}

// One step of a loop: the line and whether it is walked mV0 -> mV1.
struct LoopStep {
  CvMLine* line;
  bool sideA;
};

// Walks a loop from a line entered at `start`: after a line walked
// mV0 -> mV1 comes its mPrevAtV1, after one walked mV1 -> mV0 its mPrevAtV0.
// `visit(line, sideA, enteredAt)` answers false to stop. False when the walk
// does not come back within `limit` steps.
template <class F>
bool WalkLoop(CvMLine* line, CvMVertex* start, int limit, F visit) {
  CvMLine* l = line;
  CvMVertex* at = start;
  for (int steps = 0; steps <= limit; ++steps) {
    if (!l->HasEnd(at)) return false;
    const bool sideA = at == l->mV0;
    if (!visit(l, sideA, at)) return true;
    CvMVertex* far = sideA ? l->mV1 : l->mV0;
    l = sideA ? l->mPrevAtV1 : l->mPrevAtV0;
    at = far;
    if (l == line && at == start) return true;
  }
  return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Touched faces and cut line marks

void CvMMeshObj::BeginTouchedFaces() {
  const uint8_t cut = mCutInProgress;
  mCutInProgress = 0;
  ResetTouchedState();
  mCutInProgress = cut;
  mTouchedFaces = new (std::nothrow) CvArray<CvMFace*>(5);
  if (mTouchedFaces == nullptr) CvOutOfMemory();
}

void CvMMeshObj::EndTouchedFaces() {
  delete mTouchedFaces;
  mTouchedFaces = nullptr;
  mActiveMark = -1;
}

void CvMMeshObj::ResetTouchedState() {
  EndTouchedFaces();
  ClearLineMark8();
  if (mCutInProgress == 0) ClearLineFlag4();
}

void CvMMeshObj::CollectMarkedLines(CvArray<CvMLine*>& out) {
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kCvLineDrawnNow) && !out.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
}

void CvMMeshObj::ClearLineMark8() {
  for (CvMLine* l : *mLines) l->mFlags &= ~kCvLineDrawnNow;
}

// ---------------------------------------------------------------------------
// Cut points and the working boundary

void CvMMeshObj::UpdateCutPointsOfFace(CvMFace* face, bool reset) {
  CvMVertex* corners[3];
  CvMLine* lines[3];
  face->GetCorners(corners);
  face->GetLines(lines);
  if (reset) {
    static const double kCornerUV[3][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
    for (int i = 0; i < 3; ++i) {
      CvMVertex* c = corners[i];
      if (c->OnLine() != nullptr) c->OnLine()->DetachVertex(c);
      c->mPartner = nullptr;
      c->mFaceU = kCornerUV[i][0];
      c->mFaceV = kCornerUV[i][1];
    }
  }
  for (int k = 0; k < 3; ++k) {
    CvMLine* side = lines[k];
    const uint32_t both = corners[k]->mFlags & corners[(k + 1) % 3]->mFlags;
    for (CvMVertex* p : CvMAttached(side)) {
      if (p->mMark < 0) {
        CV_REFUSE();
        return;
      }
      p->UpdateFaceCoords(lines, corners);
      if (side->mFlags & kCvLineDiagonal) {
        p->mFlags |= kCutTemp;
      } else {
        side->mFlags |= kCutTemp;
      }
      uint32_t flag = 0;
      if (both & kCvVtxCentre) {
        flag = kCvVtxCentre;
      } else if (both & kCvVtxPartnerMark) {
        flag = kCvVtxPartnerMark;
      }
      p->mFlags |= flag;
      if (p->mPartner != nullptr) p->mPartner->mFlags |= flag;
    }
  }
}

int16_t* CvMMeshObj::CutLoopIndex::Slot(const CvMLine* l, bool sideA) {
  try {
    return &mIndex.try_emplace(l, std::array<int16_t, 2>{-1, -1}).first->second[sideA ? 0 : 1];
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return nullptr;
  }
}

void CvMMeshObj::BuildCutBoundary(CvMFace* face, CutFillLinks* fills, CutLoopIndex* index) {
  CvMVertex* corners[3];
  CvMLine* lines[3];
  face->GetCorners(corners);
  face->GetLines(lines);
  CvMVertex* copies[3];
  for (int i = 0; i < 3; ++i) {
    copies[i] = NewVertexAt(corners[i]->mPos);
    if (copies[i] == nullptr) return;
    corners[i]->CopyAttributesTo(copies[i]);
    copies[i]->mPartner = corners[i];
  }

  // The points of each side in the side's attached order.
  CvArray<CvMVertex*> points[3] = {CvArray<CvMVertex*>(4), CvArray<CvMVertex*>(4), CvArray<CvMVertex*>(4)};
  for (int k = 0; k < 3; ++k) {
    CvMLine* side = lines[k];
    // The side's record stays while the side lives: the walk may write
    // through a link into it.
    CvMVertex* none = nullptr;
    CvMVertex** link = side->Side() != nullptr ? &side->Side()->mAttached : &none;
    while (*link != nullptr) {
      CvMVertex* p = *link;
      if (p->mMark < 0) {
        CV_REFUSE();
        return;
      }
      CvMLine* cut = nullptr;
      CvMLine* other = nullptr;
      int others = 0;
      ForLinesAround(p, [&](CvMLine* l) {
        if (ReferencedBy(l, face)) {
          if (cut == nullptr) cut = l;
        } else {
          other = l;
          ++others;
        }
        return true;
      });
      if (cut == nullptr) {
        // The cut touches this side without entering the face: the
        // boundary gets a point of its own and p stays for the neighbour.
        CvMVertex* q = NewVertexAt(p->mPos);
        if (q == nullptr) return;
        p->CopyAttributesTo(q);
        q->mPartner = p->mPartner;
        if (!points[k].Add(q)) {
          CvOutOfMemory();
          return;
        }
        link = &p->Side()->mNextOnLine;
        continue;
      }
      if (!points[k].Add(p)) {
        CvOutOfMemory();
        return;
      }
      if (others > 1) {
        CV_REFUSE();
        return;
      }
      if (others == 0) {
        link = &p->Side()->mNextOnLine;
        continue;
      }
      // The neighbour's cut line gets its own copy of p, which stays on the
      // side for the neighbour's turn; p keeps only this face's cut line.
      CvMVertex* copy = cut->UnshareEnd(other);
      if (copy == nullptr) return;
      copy->mOwner = mUndoVertices;
      mVertices->PushFront(copy);
      if (!copy->SetOnLine(side) || !copy->SetNextOnLine(p->NextOnLine())) return;
      *link = copy;
      p->SetOnLine(nullptr);
      p->SetNextOnLine(nullptr);
      link = &copy->Side()->mNextOnLine;
    }
  }

  auto join = [&](CvMVertex* a, CvMVertex* b, CvMLine* side) -> CvMLine* {
    CvMLine *na, *pa, *nb, *pb;
    if (!a->FindWedgeInFace(b, &na, &pa) || !b->FindWedgeInFace(a, &nb, &pb)) {
      CvOutOfMemory();
      return nullptr;
    }
    CvMLine* l = NewLineWithEnds(a, b, na, pa, pb, nb);
    if (l == nullptr) return nullptr;
    if (!face->AddLineRef(l, nullptr)) return nullptr;
    int16_t* const outside = index->Slot(l, false);
    if (outside == nullptr) return nullptr;
    *outside = 0;
    side->CopyAttributesTo(l);
    return l;
  };
  for (int k = 0; k < 3; ++k) {
    CvMLine* side = lines[k];
    bool forward;
    if (side->mV0 == corners[k]) {
      forward = true;
    } else if (side->mV1 == corners[k]) {
      forward = false;
    } else {
      CV_REFUSE();
      return;
    }
    CvMVertex* at = copies[k];
    const int n = points[k].mCount;
    for (int i = 0; i < n; ++i) {
      CvMVertex* p = points[k][forward ? i : n - 1 - i];
      if (join(at, p, side) == nullptr) return;
      at = p;
    }
    CvMLine* last = join(at, copies[(k + 1) % 3], side);
    if (last == nullptr) return;
    if (n == 0) {
      CvMFace* beyond;
      if (side->mFaceA == face) {
        beyond = side->mFaceB;
      } else if (side->mFaceB == face) {
        beyond = side->mFaceA;
      } else {
        CV_REFUSE();
        return;
      }
      fills->mLine[fills->mCount] = last;
      fills->mFace[fills->mCount] = beyond;
      ++fills->mCount;
    }
  }
}

void CvMMeshObj::BridgeInnerLoops(CvMFace* face) {
  if (face->LineRefs() == nullptr) return;
  CvArray<CvMLine*> refs(16);
  for (CvMFaceLineRef* r : *face->LineRefs()) {
    if (!refs.Add(r->mLine)) {
      CvOutOfMemory();
      return;
    }
  }
  NextMark();
  const int64_t mark = mMarkCounter;
  CvArray<CvMVertex*> first(16);
  CvArray<CvMVertex*> part(16);
  bool haveFirst = false;
  for (CvMLine* l : refs) {
    if (l->mV0->mMark == mark) continue;
    CvArray<CvMVertex*>& into = haveFirst ? part : first;
    into.mCount = 0;
    ConnectedPart(l->mV0, &into, nullptr, nullptr);
    if (CvPending()) return;
    if (!haveFirst) {
      haveFirst = true;
      continue;
    }
    CvMVertex* bestA = nullptr;
    CvMVertex* bestB = nullptr;
    double best = 0.0;
    for (CvMVertex* a : first) {
      for (CvMVertex* b : part) {
        const double d = cvm::Len2(Sub(a->mPos, b->mPos));
        if (bestA == nullptr || d < best) {
          bestA = a;
          bestB = b;
          best = d;
        }
      }
    }
    CvMLine *na, *pa, *nb, *pb;
    if (!bestA->FindWedgeInFace(bestB, &na, &pa) || !bestB->FindWedgeInFace(bestA, &nb, &pb)) {
      CvOutOfMemory();
      return;
    }
    CvMLine* bridge = NewLineWithEnds(bestA, bestB, na, pa, pb, nb);
    if (bridge == nullptr || !AppendLineRef(face, bridge)) return;
  }
}

bool CvMMeshObj::IntersectCutLines(CvMFace* face, bool testOnly, CvArray<CvMVertex*>* collect) {
  if (face->LineRefs() == nullptr) return false;
  const int mode = collect != nullptr ? 1 : 0;
  bool moved = false;
  // Halves made by a split are appended, so they meet the later lines too.
  for (CvMFaceLineRef* ri = face->LineRefs()->First(); ri != nullptr; ri = ri->Next()) {
    for (CvMFaceLineRef* rj = ri->Next(); rj != nullptr; rj = rj->Next()) {
      CvMLine* a = ri->mLine;
      CvMLine* b = rj->mLine;
      double u = 0.0, v = 0.0;
      CvVec3 point{0.0, 0.0, 0.0};
      bool crossing = false;
      for (int tries = 0;; ++tries) {
        crossing = a->IntersectInFace(b, mode, &u, &v, &point);
        if (!(CvRefused() && gGlobals.mErrorCode == kCvErrFaceSideConflict)) break;
        CvClearError();
        moved = true;
        if (tries + 1 >= 20) {
          CvSetError(kCvErrFaceSideConflict);
          return true;
        }
        CvMLine* nudged = tries + 1 < 10 ? b : a;
        nudged->mV0->NudgeInward(face);
        nudged->mV1->NudgeInward(face);
      }
      if (!crossing || testOnly) continue;
      CvMVertex* x = NewVertexAt(point);
      if (x == nullptr) return moved;
      x->mFaceU = u;
      x->mFaceV = v;
      CvMVertex* y = NewVertexAt(point);
      if (y == nullptr) return moved;
      x->mPartner = y;
      if (collect != nullptr && !collect->Add(x)) {
        CvOutOfMemory();
        return moved;
      }
      for (CvMLine* l : {a, b}) {
        CvMLine* half = SplitLineAt(x, l);
        if (half == nullptr) return moved;
        l->CopyAttributesTo(half);
        if (!AppendLineRef(face, half)) return moved;
      }
    }
  }
  return moved;
}

void CvMMeshObj::CopyCutVertexAttributes(CvMFace* face) {
  if (face->LineRefs() == nullptr) return;
  for (CvMFaceLineRef* r : *face->LineRefs()) {
    for (CvMVertex* e : {r->mLine->mV0, r->mLine->mV1}) {
      if (e->mPartner != nullptr) e->CopyAttributesTo(e->mPartner);
    }
  }
}

void CvMMeshObj::CopyCutLineAttributes(CvMFaceLineRefList* list) {
  if (list == nullptr) return;
  for (CvMFaceLineRef* r : *list) {
    CvMLine* l = r->mLine;
    if (l->mV0->mPartner == nullptr || l->mV1->mPartner == nullptr) {
      CV_REFUSE();
      return;
    }
    if (CvMLine* m = l->mV0->mPartner->LineTo(l->mV1->mPartner)) l->CopyAttributesTo(m);
  }
}

// ---------------------------------------------------------------------------
// Loops

void CvMMeshObj::ClassifyCutLoop(CvMLine* line, CvArray<CvMLine*>& loops, CvArray<int>& bits, int kind,
                                 CutLoopIndex* index, const CutFillLinks* fills) {
  const int limit = 2 * mLines->mCount + 4;
  CvArray<LoopStep> steps(32);
  // One frame per loop whose lines are still to be looked at for the loop
  // on their other side: the nested classification as a work list.
  struct Frame {
    int end;
    int next;
  };
  CvArray<Frame> stack(8);

  auto classify = [&](CvMLine* start) -> bool {
    CvMVertex* from;
    if (index->Of(start, false) < 0) {
      from = start->mV1;
    } else if (index->Of(start, true) < 0) {
      from = start->mV0;
    } else {
      CV_REFUSE();
      return false;
    }
    const int n = loops.mCount;
    if (n > kCvMMaxCutLoops) {  // more loops than a line can number
      CV_REFUSE();
      return false;
    }
    const int begin = steps.mCount;
    int acc = 0;
    bool ok = true;
    const bool closed = WalkLoop(start, from, limit, [&](CvMLine* l, bool sideA, CvMVertex*) {
      int16_t* const slot = index->Slot(l, sideA);
      if (slot == nullptr || *slot >= 0) {
        ok = false;
        return false;
      }
      *slot = static_cast<int16_t>(n);
      const int word = l->SideWord() & 3;
      acc |= sideA ? word : SwapSideBits(word);
      if (!steps.Add(LoopStep{l, sideA})) {
        ok = false;
        CvOutOfMemory();
        return false;
      }
      return true;
    });
    if (CvPending()) return false;
    if (!ok || !closed) {
      CV_REFUSE();
      return false;
    }
    if (!loops.Add(start) || !bits.Add(acc)) {
      CvOutOfMemory();
      return false;
    }
    if (acc == 3 && mCutInProgress == 0 && (kind == 0 || kind == 2 || kind == 4)) {
      CvSetError(kCvErrFaceSideConflict);
      return false;
    }
    if (!(kind == 5 || (kind == 4 && acc != 1)) && mCutInProgress == 0 && fills != nullptr) {
      for (int i = begin; i < steps.mCount; ++i) {
        CvMFace* const beyond = fills->FaceOf(steps[i].line);
        if (beyond == nullptr) continue;
        SetFaceSide(beyond, kind, acc);
        if (CvPending()) return false;
      }
    }
    if (!stack.Add(Frame{steps.mCount, begin})) {
      CvOutOfMemory();
      return false;
    }
    return true;
  };

  if (!classify(line)) return;
  while (stack.mCount > 0) {
    const int top = stack.mCount - 1;
    CvMLine* next = nullptr;
    while (stack[top].next < stack[top].end) {
      const LoopStep s = steps[stack[top].next++];
      const int other = index->Of(s.line, !s.sideA);
      if (other < 0) {
        next = s.line;
        break;
      }
    }
    if (next == nullptr) {
      --stack.mCount;
      continue;
    }
    if (!classify(next)) return;
  }
}

void CvMMeshObj::CollectLoop(CvMLine* line, int index, const CutLoopIndex& loops, CvArray<CvMVertex*>& vertices,
                             CvArray<int>& reflex) {
  CvMVertex* from;
  if (loops.Of(line, false) == index) {
    from = line->mV1;
  } else if (loops.Of(line, true) == index) {
    from = line->mV0;
  } else {
    CV_REFUSE();
    return;
  }
  bool ok = true;
  const bool closed = WalkLoop(line, from, 2 * mLines->mCount + 4, [&](CvMLine*, bool, CvMVertex* at) {
    ok = vertices.Add(at);
    return ok;
  });
  if (!ok) {
    CvOutOfMemory();
    return;
  }
  if (!closed) {
    CV_REFUSE();
    return;
  }
  for (int i = 0; i < vertices.mCount; ++i) {
    if (IsReflexCorner(i, vertices) && !reflex.Add(i)) {
      CvOutOfMemory();
      return;
    }
  }
}

bool CvMMeshObj::IsReflexCorner(int i, const CvArray<CvMVertex*>& loop) {
  const int n = loop.mCount;
  const CvMVertex* p = loop[(i + n - 1) % n];
  const CvMVertex* c = loop[i];
  const CvMVertex* q = loop[(i + 1) % n];
  if (p == q) return true;
  return (q->mFaceU - c->mFaceU) * (p->mFaceV - c->mFaceV) - (q->mFaceV - c->mFaceV) * (p->mFaceU - c->mFaceU) < 0.0;
}

void CvMMeshObj::SolveTriangleCoords(const double u[3], const double v[3], double pu, double pv, double* outS,
                                     double* outT) {
  double columns[4] = {u[1] - u[0], v[1] - v[0], u[2] - u[0], v[2] - v[0]};
  const double rhs[2] = {pu - u[0], pv - v[0]};
  double x[2] = {0.0, 0.0};
  CvSolveLinear(2, 2, columns, rhs, x);
  *outS = x[0];
  *outT = x[1];
}

// ---------------------------------------------------------------------------
// Triangulation

void CvMMeshObj::InterpolateCornerUVs(const CvVec3 positions[3], const double* uvs, CvMFace* face) {
  if (uvs == nullptr) return;
  CvMVertex* c[3];
  face->GetCorners(c);
  const CvVec3 e1 = Sub(positions[1], positions[0]);
  const CvVec3 e2 = Sub(positions[2], positions[0]);
  double out[6];
  for (int i = 0; i < 3; ++i) {
    double s, t;
    SolveEdgeCoords(e1, e2, positions[0], c[i]->mPos, &s, &t);
    out[2 * i] = (1.0 - s - t) * uvs[0] + s * uvs[2] + t * uvs[4];
    out[2 * i + 1] = (1.0 - s - t) * uvs[1] + s * uvs[3] + t * uvs[5];
  }
  face->SetCornerUVs(out);
}

void CvMMeshObj::TriangulateLoop(const CvVec3 positions[3], const double* uvs, CvArray<CvMVertex*>& loop,
                                 CvArray<int>& reflex, int side, int kind, CvMShader* material, CvMGroup* group) {
  (void)kind;  // every kind builds over the vertices the loop stands for
  const int total = loop.mCount;
  CvArray<CvMVertex*> links(total + 1);
  for (CvMVertex* v : loop) {
    if (!links.Add(Stand(v))) {
      CvOutOfMemory();
      return;
    }
  }
  const bool touch = mTouchedFaces != nullptr && (side == 1 || side == 5);
  if (loop.mCount - reflex.mCount < 3) {
    CV_REFUSE();
    return;
  }
  CvArray<CvMFace*> made(total + 1);
  auto makeFace = [&](CvMVertex* a, CvMVertex* b, CvMVertex* c) -> bool {
    CvMFace* f = NewFaceFromVertices(Stand(a), Stand(b), Stand(c), material);
    if (f == nullptr) return false;
    f->mSideClass = static_cast<int8_t>(side);
    if ((touch && !mTouchedFaces->Add(f)) || !made.Add(f)) {
      CvOutOfMemory();
      return false;
    }
    if (group != nullptr) f->SetGroup(group);
    InterpolateCornerUVs(positions, uvs, f);
    return !CvPending();
  };
  auto wrap = [](int i, int n) { return ((i % n) + n) % n; };
  auto removeReflexAt = [&](int p) {
    for (int i = p; i + 1 < reflex.mCount; ++i) reflex[i] = reflex[i + 1];
    --reflex.mCount;
  };

  // Ear phase: ears are cut only next to reflex corners; a strict sweep
  // first refuses thin ears, and only a sweep that cuts nothing relaxes it.
  int level = 2;
  while (reflex.mCount > 0) {
    const int before = loop.mCount;
    int p = 0;
    while (p < reflex.mCount) {
      const int n = loop.mCount;
      const int count = reflex.mCount;
      const int r = reflex[p];
      bool accepted = false;
      for (int which = 0; which < 2 && !accepted; ++which) {
        const int ia = which == 0 ? wrap(r - 2, n) : r;
        const int it = which == 0 ? wrap(r - 1, n) : wrap(r + 1, n);
        const int ib = which == 0 ? r : wrap(r + 2, n);
        const int neighbour = reflex[wrap(which == 0 ? p - 1 : p + 1, count)];
        if (neighbour == it) continue;
        CvMVertex* a = loop[ia];
        CvMVertex* tip = loop[it];
        CvMVertex* b = loop[ib];
        if (a == b) continue;
        if (level == 2) {
          const CvVec3 ea = Sub(tip->mPos, a->mPos);
          const CvVec3 eb = Sub(b->mPos, a->mPos);
          const double den = cvm::Len2(ea) * cvm::Len2(eb);
          const double dot = Dot(ea, eb);
          if (den <= 0.0 || dot * dot > kNarrowCos2 * den) continue;
        }
        const double us[3] = {a->mFaceU, tip->mFaceU, b->mFaceU};
        const double vs[3] = {a->mFaceV, tip->mFaceV, b->mFaceV};
        bool blocked = false;
        for (int q : reflex) {
          const CvMVertex* w = loop[q];
          if (w == a || w == tip || w == b) continue;
          double s, t;
          SolveTriangleCoords(us, vs, w->mFaceU, w->mFaceV, &s, &t);
          if (s >= 0.0 && s <= 1.0 && t >= 0.0 && t <= 1.0) {
            blocked = true;
            break;
          }
        }
        if (blocked) continue;
        if (!makeFace(a, tip, b)) return;

        for (int i = it; i + 1 < loop.mCount; ++i) loop[i] = loop[i + 1];
        --loop.mCount;
        for (int i = 0; i < reflex.mCount; ++i) {
          if (reflex[i] > it) --reflex[i];
        }
        // Cutting the ear changes the corners at its two ends only: r, and
        // the neighbouring reflex entry when that is the other end.
        int np = which == 0 ? wrap(p - 1, count) : wrap(p + 1, count);
        const bool checkNeighbour = count > 1;
        if (!IsReflexCorner(reflex[p], loop)) {
          removeReflexAt(p);
          if (np > p) --np;
        }
        if (checkNeighbour && np < reflex.mCount && np != p && !IsReflexCorner(reflex[np], loop)) removeReflexAt(np);
        accepted = true;
      }
      if (!accepted) ++p;
    }
    if (loop.mCount == before) {
      if (level == 0) {
        CvSetError(kCvErrTriangleSideTaken);
        return;
      }
      --level;
    } else {
      level = 2;
    }
  }

  for (int j = 1; j + 1 < loop.mCount; ++j) {
    if (!makeFace(loop[0], loop[j], loop[j + 1])) return;
  }

  // Every side of the loop must now carry one of the faces made here.
  NextMark();
  const int64_t mark = mMarkCounter;
  for (CvMFace* f : made) f->mMark = mark;
  for (int i = 0; i < total; ++i) {
    CvMLine* l = links[i]->LineTo(links[(i + 1) % total]);
    const bool held = l != nullptr && ((l->mFaceA != nullptr && l->mFaceA->mMark == mark) ||
                                       (l->mFaceB != nullptr && l->mFaceB->mMark == mark));
    if (!held) {
      CV_REFUSE();
      return;
    }
  }
  CvMCheckReport report;
  for (CvMFace* f : made) {
    CvMLine* lines[3];
    f->GetLines(lines);
    for (CvMLine* l : lines) {
      if (!l->CheckTopology(0, &report)) {
        CV_REFUSE();
        return;
      }
    }
  }
}

void CvMMeshObj::FillLoop(const CvVec3 positions[3], const double* uvs, CvMLine* line, int index,
                          const CutLoopIndex& loops, int side, int kind, CvMShader* material, CvMGroup* group) {
  CvArray<CvMVertex*> loop(16);
  CvArray<int> reflex(8);
  CollectLoop(line, index, loops, loop, reflex);
  if (CvPending()) return;
  CvArray<CvMVertex*> copy(loop.mCount / 2 + 1);
  for (CvMVertex* v : loop) {
    if (!copy.Add(v)) {
      CvOutOfMemory();
      return;
    }
  }
  TriangulateLoop(positions, uvs, loop, reflex, side, kind, material, group);
  if (CvPending()) return;
  const int n = copy.mCount;
  for (int i = 0; i < n; ++i) {
    CvMVertex* a = copy[i];
    CvMVertex* b = copy[(i + 1) % n];
    CvMLine* final = Stand(a)->LineTo(Stand(b));
    CvMLine* working = a->LineTo(b);
    if (final == nullptr || working == nullptr) {
      CV_REFUSE();
      return;
    }
    final->mFlags = working->mFlags;
  }
}

// ---------------------------------------------------------------------------
// The whole face

void CvMMeshObj::RetriangulateCutFace(CvMFace* face, int kind) {
  if (face->LineRefs() == nullptr || face->LineRefs()->IsEmpty()) return;
  CvMGroup* const group = face->GetCommonGroup();
  for (CvMFaceLineRef* r : *face->LineRefs()) {
    r->mLine->mFlags |= kCvLineCut | kCvLineDrawnNow;
    r->mLine->SetGroup(group);
  }
  UpdateCutPointsOfFace(face, true);
  if (CvPending()) return;
  CutFillLinks fills;
  CutLoopIndex index;
  BuildCutBoundary(face, &fills, &index);
  if (CvPending()) return;
  CvArray<CvMLine*> loops(8);
  CvArray<int> bits(8);
  if (!loops.Add(face->LineRefs()->First()->mLine) || !bits.Add(0)) {
    CvOutOfMemory();
    return;
  }
  BridgeInnerLoops(face);
  if (CvPending()) return;
  IntersectCutLines(face, false, nullptr);
  if (CvPending()) return;
  ClassifyCutLoop(face->LineRefs()->First()->mLine, loops, bits, kind, &index, &fills);
  if (CvPending()) return;
  CopyCutVertexAttributes(face);

  CvMVertex* corners[3];
  face->GetCorners(corners);
  CvVec3 positions[3];
  double uv[6];
  for (int i = 0; i < 3; ++i) positions[i] = corners[i]->mPos;
  const double* uvs = nullptr;
  if (face->mCornerUV != nullptr) {
    for (int i = 0; i < 3; ++i) {
      uv[2 * i] = face->mCornerUV->mUV[i][0];
      uv[2 * i + 1] = face->mCornerUV->mUV[i][1];
    }
    uvs = uv;
  }
  CvMShader* const material = face->mShader;
  CvMFaceLineRefList* const list = face->TakeLineRefs();
  face->Delete(1);

  for (int i = 1; i < loops.mCount && !CvPending(); ++i) {
    const int h = bits[i];
    if ((h == 1 && kind != 0) || (h == 2 && kind != 2) || kind == 4 || kind == 5) {
      FillLoop(positions, uvs, loops[i], i, index, h, kind, material, group);
    }
  }
  if (!CvPending()) CopyCutLineAttributes(list);

  // The working lines go, and with them the working vertices. After a
  // failure a working line may carry faces: it stays for the roll-back and
  // only forgets its reference item.
  CvArray<CvMLine*> working(list->mCount + 1);
  bool ok = true;
  for (CvMFaceLineRef* r : *list) ok = ok && working.Add(r->mLine);
  for (CvMLine* l : working) {
    if (l->IsDeleted()) continue;
    if (!ok || CvPending() || l->mFaceA != nullptr || l->mFaceB != nullptr) {
      l->SetRefItem(nullptr);
    } else {
      l->Delete(0);
    }
  }
  if (!ok) {
    for (CvMFaceLineRef* r : *list) r->mLine->SetRefItem(nullptr);
    CvOutOfMemory();
  }
  delete list;
}
