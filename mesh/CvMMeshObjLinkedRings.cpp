// Rings of linked copies and twin lines kept canonical, and the line colour
// and display-width operations.
//
// Linked copies are several vertices at one place that move as one (a ring
// through mRingNext); twins are lines joining the same two rings. After an
// edit, a ring is canonical when no member is left without lines, at most
// one member is a wire member (all its lines face-less) and carries every
// face-less line of the ring, and every other member holds exactly one fan
// of faces. A twin set is canonical when no face-less twin stands beside
// twins with faces and no two one-face twins are left that could be zipped
// into one line with two faces.
//
// Walks use work lists, never recursion per vertex.
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMFaceFlip.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using CvMFlip::ReverseFaceCorners;
using CvMFlip::ReverseLine;
using cvwalk::Append;
using cvwalk::IsPresent;
using cvwalk::ForLinesAround;
using cvwalk::FreshMark;

namespace {

bool HasLines(const CvMVertex* v) { return v->mLine != nullptr; }
bool IsWireMember(const CvMVertex* v) { return HasLines(v) && v->FaceSideState() == kCvSidesNoneFaced; }
bool IsFaceless(const CvMLine* l) { return l->mFaceA == nullptr && l->mFaceB == nullptr; }

}  // namespace

// ---------------------------------------------------------------------------
// Rings

void CvMMeshObj::MergeLinkedCopies(const CvArray<CvMLine*>* lines, const CvArray<CvMVertex*>* vertices) {
  const int64_t mark = FreshMark(this);
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      if (!IsPresent(v) || v->mMark == mark) continue;
      CvMVertex* r = NormaliseRing(v);
      if (CvPending()) return;
      if (r != nullptr && IsPresent(r)) r->MarkRing(mark);
    }
  }
  if (lines != nullptr) {
    for (CvMLine* l : *lines) {
      if (!IsPresent(l) || l->mMark == mark) continue;
      CvMLine* s = MergeTwinLines(l);
      if (CvPending()) return;
      if (s != nullptr && IsPresent(s)) s->SetTwinsMark(mark);
    }
  }
}

void CvMMeshObj::DeleteBareRingMembers(CvMVertex* vertex) {
  CvArray<CvMVertex*> ring(8);
  if (!vertex->CollectRing(ring)) return;
  vertex->SaveRingUndoCopies();
  if (CvPending()) return;
  for (CvMVertex* m : ring) {
    if (!IsPresent(m) || HasLines(m)) continue;
    if (m->mPartner != nullptr) m->mPartner->SaveUndoCopy();
    if (CvPending()) return;
    m->DeleteWithPartner();
  }
}

CvMVertex* CvMMeshObj::WeldWireRingMembers(CvMVertex* vertex) {
  CvArray<CvMVertex*> wires(4);
  for (CvMVertex* m : CvMRing(vertex)) {
    if (IsWireMember(m) && !Append(&wires, m)) return nullptr;
  }
  if (CvPending()) return nullptr;
  if (wires.mCount < 2) return vertex;
  vertex->SaveRingUndoCopies();
  if (CvPending()) return nullptr;
  CvMVertex* keeper = wires[0];
  for (int i = 1; i < wires.mCount; ++i) {
    CvMVertex* w = wires[i];
    if (!IsPresent(w)) continue;
    // Every line moves onto the keeper; a line between the two members, or
    // one the keeper already has to the same far end, goes instead.
    int guard = w->mLineCount + 1;
    while (w->mLine != nullptr && IsPresent(w) && IsPresent(keeper) && guard-- > 0) {
      MoveLineEnd(w, w->mLine, keeper);
      if (CvPending()) return nullptr;
    }
    if (!IsPresent(keeper)) keeper = IsPresent(w) ? w : nullptr;
    if (keeper == nullptr) return nullptr;
    if (IsPresent(w) && w != keeper && w->mLine == nullptr) {
      if (w->mPartner != nullptr) w->mPartner->SaveUndoCopy();
      if (CvPending()) return nullptr;
      w->DeleteWithPartner();
    }
  }
  return keeper;
}

CvMVertex* CvMMeshObj::GatherWireLines(CvMVertex* vertex) {
  CvArray<CvMVertex*> mixed(4);
  for (CvMVertex* m : CvMRing(vertex)) {
    if (HasLines(m) && m->FaceSideState() == kCvSidesMixed && !Append(&mixed, m)) return nullptr;
  }
  if (CvPending()) return nullptr;
  if (mixed.mCount == 0) return vertex;
  CvMVertex* wire = nullptr;
  for (CvMVertex* m : CvMRing(vertex)) {
    if (IsWireMember(m)) {
      wire = m;
      break;
    }
  }
  if (wire == nullptr) {
    vertex->SaveRingUndoCopies();
    if (CvPending()) return nullptr;
    wire = NewLinkedVertex(vertex);
    if (wire == nullptr) return nullptr;
  }
  CvArray<CvMLine*> bare(8);
  for (CvMVertex* x : mixed) {
    bare.mCount = 0;
    ForLinesAround(x, [&](CvMLine* l) { return !IsFaceless(l) || Append(&bare, l); });
    if (CvPending()) return nullptr;
    for (CvMLine* l : bare) {
      if (!IsPresent(l)) continue;
      MoveLineEnd(x, l, wire);
      if (CvPending()) return nullptr;
    }
  }
  return wire;
}

CvMVertex* CvMMeshObj::NormaliseRing(CvMVertex* vertex) {
  CvArray<CvMVertex*> ring(8);
  if (!vertex->CollectRing(ring)) return nullptr;
  vertex->SaveRingUndoCopies();
  if (CvPending()) return nullptr;
  CvMVertex* work = nullptr;
  for (CvMVertex* m : ring) {
    if (!IsPresent(m)) continue;
    if (HasLines(m)) {
      work = m;
      continue;
    }
    if (m->mPartner != nullptr) m->mPartner->SaveUndoCopy();
    if (CvPending()) return nullptr;
    m->DeleteWithPartner();
  }
  if (work == nullptr) return nullptr;
  CvMVertex* welded = WeldWireRingMembers(work);
  if (CvPending() || welded == nullptr) return nullptr;
  CvMVertex* result = GatherWireLines(welded);
  if (CvPending() || result == nullptr) return nullptr;
  ring.mCount = 0;
  if (!result->CollectRing(ring)) return nullptr;
  for (CvMVertex* m : ring) {
    if (!IsPresent(m) || !HasLines(m) || IsFaceless(m->mLine)) continue;
    SplitVertexFans(m, nullptr);
    if (CvPending()) return nullptr;
  }
  return result;
}

// ---------------------------------------------------------------------------
// Twin lines

void CvMMeshObj::BackupLineAndWings(CvMLine* line) {
  line->SaveUndoCopy();
  for (CvMLine* w : {line->mNextAtV0, line->mPrevAtV0, line->mPrevAtV1, line->mNextAtV1}) {
    if (CvPending()) return;
    if (w != nullptr) w->SaveUndoCopy();
  }
  if (CvPending()) return;
  line->mV0->SaveUndoCopy();
  if (CvPending()) return;
  line->mV1->SaveUndoCopy();
}

CvMLine* CvMMeshObj::MergeTwinLines(CvMLine* line) {
  CvArray<CvMLine*> twins(4);
  if (!line->CollectLinkedTwins(twins)) return nullptr;
  if (twins.mCount < 2) return line;
  // The reconciliation of every twin set around the ring: face-less twins
  // beside faced ones go, two one-face twins are zipped (a region turned
  // over first when their faces wind the same way).
  MergeTwinLinesOfRing(line->mV0);
  if (CvPending()) return nullptr;
  if (IsPresent(line)) return line;
  CvMLine* survivor = nullptr;
  for (CvMLine* t : twins) {
    if (!IsPresent(t)) continue;
    if (survivor == nullptr || !IsFaceless(t)) survivor = t;
  }
  return survivor;
}

void CvMMeshObj::MergeTwinLinesOfRing(CvMVertex* vertex) {
  if (!IsPresent(vertex)) return;
  RefreshRingLines(vertex);
}

// ---------------------------------------------------------------------------
// Faces and connections

void CvMMeshObj::DeleteFacePolygon(CvMFace* face, CvArray<CvMLine*>* outLines, CvArray<CvMVertex*>* outVertices) {
  if (face == nullptr || !IsPresent(face)) {
    CV_REFUSE();
    return;
  }
  CvMFace* partner = nullptr;
  CvMLine* lines[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
  CvMVertex* corners[4] = {nullptr, nullptr, nullptr, nullptr};
  const int n = GetFacePolygon(face, &partner, lines, corners);
  for (int i = 0; i < n; ++i) {
    if (!Append(outLines, lines[i]) || !Append(outVertices, corners[i])) return;
    if (BackupVertexRing(corners[i]) == kCvErrPending) return;
  }
  face->Delete(2);
  if (n == 4 && partner != nullptr && IsPresent(partner)) {
    partner->Delete(2);
    if (lines[4] != nullptr && IsPresent(lines[4])) lines[4]->Delete(1);
  }
  InvalidateGeometry();
}

CvMLine* CvMMeshObj::ConnectVertices(CvMVertex* a, CvMVertex* b) {
  CvMLine *a1, *a2, *b1, *b2;
  a->FirstLines(&a1, &a2);
  b->FirstLines(&b1, &b2);
  a->SaveUndoCopy();
  b->SaveUndoCopy();
  for (CvMLine* l : {a1, a2, b1, b2}) {
    if (CvPending()) return nullptr;
    if (l != nullptr) l->SaveUndoCopy();
  }
  if (CvPending()) return nullptr;
  // Right after each end's first line: previous = first, next = second.
  return NewLineWithEnds(a, b, a2, a1, b1, b2);
}

bool CvMMeshObj::ConnectAcrossQuad(CvMVertex* a, CvMVertex* b, bool testOnly) {
  // Every edit below returns at once, so the ring never changes under the walk.
  for (CvMVertex* member : CvMRing(a)) {
    if (member->mLine == nullptr || member->FaceSideState() == kCvSidesNoneFaced) continue;
    CvArray<CvMFace*> faces(8);
    if (!member->CollectFaces(faces)) return false;
    for (CvMFace* f : faces) {
      CvMFace* partner = nullptr;
      CvMLine* lines[5] = {nullptr, nullptr, nullptr, nullptr, nullptr};
      CvMVertex* corners[4] = {nullptr, nullptr, nullptr, nullptr};
      if (GetFacePolygon(f, &partner, lines, corners) != 4) continue;
      int j = -1;
      for (int k = 0; k < 4; ++k) {
        if (corners[k] == member) j = k;
      }
      if (j < 0) {
        CV_REFUSE();
        return false;
      }
      CvMVertex* c = corners[(j + 2) % 4];
      if (!b->RingContains(c)) continue;
      if (testOnly) return true;
      CvMLine* diagonal = lines[4];
      if (diagonal == nullptr) {
        CV_REFUSE();
        return false;
      }
      if (diagonal->HasEnd(member) && diagonal->HasEnd(c)) {
        diagonal->SaveUndoCopy();
        if (CvPending()) return false;
        diagonal->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
      } else {
        if (BackupLineEnds(diagonal) == kCvErrPending) return false;
        FlipLine(diagonal);
        if (CvFailed()) return false;
      }
      InvalidateGeometry();
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Twin lines around a ring
//
// Twins are lines that join the same two rings of linked copies. Around a
// ring that a collapse has just made, twins are reconciled: a face-less
// twin beside others is redundant and goes; two boundary twins are the two
// halves of one edge and are welded into one line with a face on each side.
//
// Welding boundary twins p and q: p's open side runs t -> s and q's runs
// a -> b (the bridge's frame). The faces beyond them wind against each
// other along the edge exactly when s and a are linked copies (then t and b
// are too); otherwise the region beyond p is turned over first. The bridge
// makes zero-length side lines s-a and t-b, whose collapses leave p with
// both faces. Those collapses run with a and b taken out of their rings:
// a side line inside one ring would be refused by the twin test of the
// collapse, and a and b vanish in it anyway.

namespace {

// Turns over the part reached from v through lines (not across rings):
// every line of it reversed, every face's corners reordered, all backed up.
void FlipRegionAt(CvMMeshObj* mesh, CvMVertex* start) {
  mesh->NextMark();
  const int64_t mark = mesh->GetMarkCounter();
  CvArray<CvMVertex*> work(32);
  CvArray<CvMLine*> lines(64);
  CvArray<CvMFace*> faces(64);
  start->mMark = mark;
  bool ok = work.Add(start);
  while (ok && work.mCount > 0) {
    CvMVertex* v = work.mItems[--work.mCount];
    for (CvMLine* l : CvMLinesAround(v)) {
      if (l->mMark != mark) {
        l->mMark = mark;
        ok = ok && lines.Add(l);
        for (CvMFace* f : {l->mFaceA, l->mFaceB}) {
          if (f == nullptr || f->mMark == mark) continue;
          f->mMark = mark;
          ok = ok && faces.Add(f);
        }
      }
      CvMVertex* far = l->OtherEnd(v);
      if (far->mMark != mark) {
        far->mMark = mark;
        ok = ok && work.Add(far);
      }
      if (!ok) break;
    }
  }
  mesh->NextMark();
  if (!ok) {
    CvOutOfMemory();
    return;
  }
  for (CvMLine* l : lines) l->SaveUndoCopy();
  for (CvMFace* f : faces) f->SaveUndoCopy();
  if (CvPending()) return;
  for (CvMLine* l : lines) ReverseLine(l);
  for (CvMFace* f : faces) ReverseFaceCorners(f);
  mesh->InvalidateGeometry();
}

// The end of a boundary line where its open side ends (s of the frame
// above for p), and where q's open side starts (a).
CvMVertex* OpenSideHead(const CvMLine* l) { return l->mFaceA != nullptr ? l->mV0 : l->mV1; }
CvMVertex* OpenSideTail(const CvMLine* l) { return l->mFaceA != nullptr ? l->mV1 : l->mV0; }

// Whether the faces beyond two boundary twins wind against each other
// along the edge. Twins whose ends do not share rings are an error.
bool TwinSidesAgree(const CvMLine* p, const CvMLine* q) {
  if (!p->mV0->RingContains(q->mV0) && !p->mV0->RingContains(q->mV1)) {
    CvSetError(kCvErrUnknownFailure);
    return false;
  }
  return OpenSideHead(p)->RingContains(OpenSideTail(q));
}

void WeldBoundaryTwins(CvMMeshObj* mesh, CvMLine* p, CvMLine* q) {
  if (!TwinSidesAgree(p, q)) {
    if (CvPending()) return;
    FlipRegionAt(mesh, p->mV0);
    if (CvPending()) return;
    // Both faces in one region (a strip closed with a twist): no turn helps.
    if (!TwinSidesAgree(p, q)) return;
  }
  if (mesh->BackupLineNeighbourhood(p) == kCvErrPending) return;
  CvMVertex* const s = OpenSideHead(p);
  CvMVertex* const t = p->OtherEnd(s);
  CvMVertex* const a = OpenSideTail(q);
  CvMVertex* const b = q->OtherEnd(a);
  if (a != s) a->LeaveRing();
  if (b != t) b->LeaveRing();
  // Both sides of the weld keep their own corner coordinates: a seam of the
  // texture along the edge stays a seam.
  const uint8_t keepUVs = mesh->mKeepCornerUVs;
  mesh->mKeepCornerUVs = 1;
  mesh->BridgeLinesUnhidden(p, q);
  mesh->mKeepCornerUVs = keepUVs;
  // What a refused bridge or collapse left of a and b is linked again.
  if (!a->IsDeleted() && !s->IsDeleted()) s->JoinRing(a);
  if (!b->IsDeleted() && !t->IsDeleted()) t->JoinRing(b);
}

// The twins of one line reconciled; false after an error.
bool ReconcileTwins(CvMMeshObj* mesh, CvMLine* line, CvArray<CvMLine*>& twins) {
  bool anyFaced = false;
  for (CvMLine* t : twins) anyFaced = anyFaced || t->mFaceA != nullptr || t->mFaceB != nullptr;
  // With no face anywhere the given line stays: the edge must not vanish.
  for (CvMLine* t : twins) {
    if (t->IsDeleted() || t->mFaceA != nullptr || t->mFaceB != nullptr) continue;
    if (!anyFaced && t == line) continue;
    if (mesh->BackupVertexRing(t->mV0) == kCvErrPending) return false;
    if (mesh->BackupVertexRing(t->mV1) == kCvErrPending) return false;
    t->SaveUndoCopy();
    if (CvPending()) return false;
    t->Delete(2);
  }
  CvMLine* boundary[2] = {nullptr, nullptr};
  int oneFace = 0;
  for (CvMLine* t : twins) {
    if (t->IsDeleted()) continue;
    const bool a = t->mFaceA != nullptr;
    const bool b = t->mFaceB != nullptr;
    if (a && b) return true;
    if (a != b) {
      if (oneFace < 2) boundary[oneFace] = t;
      ++oneFace;
    }
  }
  if (oneFace != 2) return true;
  WeldBoundaryTwins(mesh, boundary[0], boundary[1]);
  if (CvRefused() && gGlobals.mErrorCode == kCvErrNothingHit) CvClearError();
  return !CvPending();
}

// A weld collapses lines, and every collapse refreshes its own ring: those
// calls only queue their ring for the refresh already running on the mesh,
// so a long seam is zipped in a loop, not in a recursion as deep as it is.
struct RefreshRun {
  CvMMeshObj* mesh = nullptr;
  CvArray<CvMVertex*>* queue = nullptr;
};
thread_local RefreshRun tRefreshRun;

}  // namespace

void CvMMeshObj::RefreshRingLines(CvMVertex* vertex) {
  if (tRefreshRun.mesh == this) {
    if (!tRefreshRun.queue->Add(vertex)) CvOutOfMemory();
    return;
  }
  CvArray<CvMVertex*> queue(8);
  if (!queue.Add(vertex)) {
    CvOutOfMemory();
    return;
  }
  struct Scope {
    RefreshRun saved;
    explicit Scope(RefreshRun run) : saved(tRefreshRun) { tRefreshRun = run; }
    ~Scope() { tRefreshRun = saved; }
  } scope(RefreshRun{this, &queue});

  CvArray<CvMLine*> lines(16);
  CvArray<CvMLine*> twins(4);
  while (queue.mCount > 0) {
    CvMVertex* v = queue.mItems[--queue.mCount];
    // A ring member deleted since it was queued has left its ring; the
    // collapse that deleted it queued the ring's survivor.
    if (v->IsDeleted()) continue;
    lines.mCount = 0;
    for (CvMVertex* m : CvMRing(v)) {
      if (!m->CollectLines(lines)) return;
    }
    for (CvMLine* l : lines) {
      if (l->IsDeleted()) continue;
      twins.mCount = 0;
      if (!l->CollectLinkedTwins(twins)) return;
      if (twins.mCount < 2) continue;
      if (!ReconcileTwins(this, l, twins)) return;
    }
  }
}

// ---------------------------------------------------------------------------
// Line colour and width

namespace {

uint8_t ColourByte(double c) {
  const double v = std::trunc(c * 255.0);
  if (!(v > 0.0)) return 0;
  return v >= 255.0 ? 255 : static_cast<uint8_t>(v);
}

void ColourLine(CvMLine* l, const CvVec3& colour) {
  l->SaveUndoCopy();
  if (CvPending()) return;
  l->mColor[0] = ColourByte(colour.x);
  l->mColor[1] = ColourByte(colour.y);
  l->mColor[2] = ColourByte(colour.z);
}

void SetWidth(CvMLine* l, int width) {
  l->SaveUndoCopy();
  if (CvPending()) return;
  l->mFlags = (l->mFlags & ~0xff0000u) | (static_cast<uint32_t>(width) << 16);
}

bool WidthInRange(int width) {
  if (width >= 0 && width <= 255) return true;
  CV_REFUSE();
  return false;
}

}  // namespace

void CvMMeshObj::SetAllLinesColour(const CvVec3& colour) {
  for (CvMLine* l : *mLines) {
    ColourLine(l, colour);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::SetSelectedLinesColour(const CvVec3& colour) {
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kCvLineSelected) == 0) continue;
    ColourLine(l, colour);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::SetAllLinesWidth(int width) {
  if (!WidthInRange(width)) return;
  for (CvMLine* l : *mLines) {
    SetWidth(l, width);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::SetSelectedLinesWidth(int width) {
  if (!WidthInRange(width)) return;
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kCvLineSelected) == 0) continue;
    SetWidth(l, width);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::ScaleLineWidths(double factor, bool allLines) {
  for (CvMLine* l : *mLines) {
    if (!allLines && (l->mFlags & kCvLineSelected) == 0) continue;
    l->SaveUndoCopy();
    if (CvPending()) return;
    const int w = l->GetWidth();
    if (w == 0) continue;
    const double scaled = std::trunc(w * factor);
    const int next = !(scaled >= 1.0) ? 1 : (scaled > 255.0 ? 255 : static_cast<int>(scaled));
    l->mFlags = (l->mFlags & ~0xff0000u) | (static_cast<uint32_t>(next) << 16);
  }
  InvalidateGeometry();
}

void CvMMeshObj::ZeroHiddenLineWidths() {
  for (CvMLine* l : *mLines) {
    if ((l->mFlags & kCvLineHidden) == 0) continue;
    SetWidth(l, 0);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Drawn polylines
//
// A polyline arrives as point records. Applying it removes the faces it
// crosses (a quad with both halves), splits the lines it passes through,
// makes or reuses a vertex per point, joins consecutive points by lines
// (or by the diagonal of a quad whose opposite corners they are) and tidies
// rings and twins. The loops it opens are left for a fill.

namespace {

constexpr int kSpecNew = -1;
constexpr int kSpecNewCentre = -2;
constexpr int kSpecVertex = -3;
constexpr int kSpecOnLine = -4;
constexpr int kSpecInFace = -5;

}  // namespace

void CvMMeshObj::CollectFacePolygon(CvMFace* face, CvArray<CvMFace*>* out, int64_t mark) {
  if (face == nullptr || face->mMark == mark) return;
  face->mMark = mark;
  if (!Append(out, face)) return;
  CvMFace* partner = QuadPartner(face);
  if (partner != nullptr && partner->mMark != mark) {
    partner->mMark = mark;
    Append(out, partner);
  }
}

void CvMMeshObj::BackupForPoints(CvArray<CvMPolylinePoint>& pts) {
  const int64_t mark = FreshMark(this);
  BeginEdit();
  if (CvPending()) return;
  CvArray<CvMFace*> faces(16);
  CvArray<CvMLine*> lines(16);
  CvArray<CvMVertex*> vertices(16);
  for (CvMPolylinePoint& s : pts) {
    if (s.mKind == kSpecVertex && s.mElement != nullptr) {
      if (!Append(&vertices, static_cast<CvMVertex*>(s.mElement))) return;
    } else if (s.mKind == kSpecOnLine && s.mElement != nullptr) {
      CvMLine* l = static_cast<CvMLine*>(s.mElement);
      CvArray<CvMLine*> twins(4);
      if (!l->CollectLinkedTwins(twins)) return;
      for (CvMLine* t : twins) {
        if (!Append(&lines, t)) return;
        CollectFacePolygon(t->mFaceA, &faces, mark);
        CollectFacePolygon(t->mFaceB, &faces, mark);
        if (CvPending()) return;
      }
    } else if (s.mKind == kSpecInFace && s.mElement != nullptr) {
      CollectFacePolygon(static_cast<CvMFace*>(s.mElement), &faces, mark);
      if (CvPending()) return;
    }
  }
  BackupElementsDeep(&faces, &lines, &vertices);
}

void CvMMeshObj::OpenPointFaces(CvArray<CvMPolylinePoint>& pts, CvArray<CvMLine*>* outLines,
                               CvArray<CvMVertex*>* outVertices) {
  const int64_t mark = FreshMark(this);
  CvArray<CvMFace*> faces(16);
  for (CvMPolylinePoint& s : pts) {
    if (s.mKind != kSpecInFace) continue;
    CvMFace* f = static_cast<CvMFace*>(s.mElement);
    if (f == nullptr) {
      s.mKind = kSpecNew;
      continue;
    }
    if (!IsPresent(f)) {
      CV_REFUSE();
      return;
    }
    s.mKind = f->AllCornersOnCentrePlane() ? kSpecNewCentre : kSpecNew;
    if (f->mMark != mark) {
      f->mMark = mark;
      if (!Append(&faces, f)) return;
    }
  }
  for (CvMFace* f : faces) {
    if (!IsPresent(f)) continue;
    DeleteFacePolygon(f, outLines, outVertices);
    if (CvPending()) return;
  }
  for (CvMPolylinePoint& s : pts) {
    if (s.mKind != kSpecOnLine) continue;
    CvMLine* l = static_cast<CvMLine*>(s.mElement);
    CvArray<CvMLine*> twins(4);
    if (!l->CollectLinkedTwins(twins)) return;
    for (CvMLine* t : twins) {
      t->SaveUndoCopy();
      if (CvPending()) return;
      t->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
    }
    for (CvMLine* t : twins) {
      for (CvMFace* f : {t->mFaceA, t->mFaceB}) {
        if (f == nullptr || !IsPresent(f)) continue;
        DeleteFacePolygon(f, outLines, outVertices);
        if (CvPending()) return;
      }
    }
    for (CvMLine* t : twins) {
      if (t == l || !IsPresent(t)) continue;
      if (BackupVertexRing(t->mV0) == kCvErrPending || BackupVertexRing(t->mV1) == kCvErrPending) return;
      t->Delete(1);
    }
  }
}

void CvMMeshObj::SplitLinesAtPoints(CvArray<CvMPolylinePoint>& pts) {
  for (int i = 0; i < pts.mCount; ++i) {
    CvMPolylinePoint& s = pts[i];
    if (s.mKind != kSpecOnLine) continue;
    CvMLine* l = static_cast<CvMLine*>(s.mElement);
    if (l->mFlags & kCvLineDiagonal) {
      CV_REFUSE();
      return;
    }
    const double t = l->ParamOfPoint(s.mPos);
    // Later points on the same line beyond this one move to the new piece.
    CvArray<int> beyond(4);
    for (int j = i + 1; j < pts.mCount; ++j) {
      if (pts[j].mKind == kSpecOnLine && pts[j].mElement == l && l->ParamOfPoint(pts[j].mPos) > t &&
          !beyond.Add(j)) {
        CvOutOfMemory();
        return;
      }
    }
    CvMVertex* far = l->mV1;
    CvMVertex* made = nullptr;
    SplitLineWithTwins(l, s.mPos, &made);
    if (CvFailed()) return;
    if (made == nullptr) {
      CV_REFUSE();
      return;
    }
    CvMLine* piece = made->LineTo(far);
    s.mKind = kSpecVertex;
    s.mElement = made;
    for (int j : beyond) pts[j].mElement = piece;
  }
}

CvMVertex* CvMMeshObj::VertexFromPoint(CvMPolylinePoint& pt) {
  switch (pt.mKind) {
    case kSpecNew:
      return NewVertexAt(pt.mPos);
    case kSpecNewCentre: {
      CvMVertex* v = NewVertexAt(pt.mPos);
      if (v != nullptr) {
        v->mFlags |= kCvVtxCentre;
        v->SetPosition(pt.mPos);
      }
      return v;
    }
    case kSpecVertex: {
      CvMVertex* e = static_cast<CvMVertex*>(pt.mElement);
      CvMVertex* faceless = e->FirstFacelessRingMember();
      if (faceless != nullptr) return faceless;
      e->SaveRingUndoCopies();
      if (CvPending()) return nullptr;
      return NewLinkedVertex(e);
    }
    case kSpecOnLine:
    case kSpecInFace:
      CV_REFUSE();
      return nullptr;
    default:
      break;
  }
  if (pt.mKind >= 0) CV_REFUSE();
  return nullptr;
}

void CvMMeshObj::ConnectPointVertices(CvArray<CvMPolylinePoint>& pts) {
  CvMVertex* previous = nullptr;
  for (int i = 0; i < pts.mCount; ++i) {
    CvMPolylinePoint& s = pts[i];
    CvMVertex* v = nullptr;
    if (s.mKind < 0) {
      v = VertexFromPoint(s);
      if (CvPending()) return;
    } else {
      if (s.mKind >= i) {
        CV_REFUSE();
        return;
      }
      v = static_cast<CvMVertex*>(pts[s.mKind].mElement);
    }
    s.mElement = v;
    if (v != nullptr && previous != nullptr && v != previous) {
      if (!ConnectAcrossQuad(v, previous, false) && !CvFailed() &&
          FindLineBetweenRings(v, previous) == nullptr) {
        ConnectVertices(v, previous);
      }
      if (CvFailed()) return;
    }
    previous = v;
  }
}

void CvMMeshObj::FinishPoints(CvArray<CvMPolylinePoint>& pts, const CvArray<CvMLine*>& lines,
                             const CvArray<CvMVertex*>& vertices) {
  for (CvMPolylinePoint& s : pts) {
    if (s.mKind != kSpecVertex || s.mElement == nullptr) continue;
    CvMVertex* v = static_cast<CvMVertex*>(s.mElement);
    if (!IsPresent(v)) continue;
    DeleteBareRingMembers(v);
    if (CvPending()) return;
  }
  for (CvMVertex* v : vertices) {
    if (!IsPresent(v)) continue;
    NormaliseRing(v);
    if (CvPending()) return;
  }
  for (CvMLine* l : lines) {
    if (!IsPresent(l)) continue;
    MergeTwinLines(l);
    if (CvPending()) return;
  }
  InvalidateGeometry();
}

void CvMMeshObj::ApplyPolylinePoints(CvArray<CvMPolylinePoint>& pts) {
  CvArray<CvMLine*> lines(16);
  CvArray<CvMVertex*> vertices(16);
  OpenPointFaces(pts, &lines, &vertices);
  if (CvPending()) return;
  SplitLinesAtPoints(pts);
  if (CvFailed()) return;
  ConnectPointVertices(pts);
  if (CvFailed()) return;
  FinishPoints(pts, lines, vertices);
}

void CvMMeshObj::InsertVertexOnLine(CvMLine* line, const CvVec3& point, CvMVertex** outVertex) {
  if (outVertex != nullptr) *outVertex = nullptr;
  BeginEdit();
  if (CvPending()) return;
  CvArray<CvMPolylinePoint> pts(1);
  CvMPolylinePoint s;
  s.mPos = point;
  s.mElement = line;
  s.mKind = kSpecOnLine;
  s.mMesh = this;
  if (!pts.Add(s)) {
    CvOutOfMemory();
    return;
  }
  BackupForPoints(pts);
  if (CvPending()) return;
  CvArray<CvMLine*> lines(8);
  CvArray<CvMVertex*> vertices(8);
  OpenPointFaces(pts, &lines, &vertices);
  if (CvPending()) return;
  SplitLinesAtPoints(pts);
  if (CvFailed()) return;
  FinishPoints(pts, lines, vertices);
  if (CvPending()) return;
  if (outVertex != nullptr) *outVertex = static_cast<CvMVertex*>(pts[0].mElement);
}
