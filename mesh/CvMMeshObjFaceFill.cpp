// Face filling and face deletion.
//
// A loop of three or four lines is filled by a separate patch: new vertices
// that join the rings of the loop's vertices as linked copies, new lines and
// new triangles (four corners make a quad: two triangles over a hidden
// diagonal). Each loop line is registered with every line joining the same
// two rings; afterwards each pair of one-face lines is zipped into one line
// with a face on each side (the patch turned over first when it winds the
// wrong way), and face-less lines the patch covers are deleted.
//
// Ring numbers live in the vertices' marks for the length of a fill: a
// window of mark values above the counter is taken, ring k of a pass is
// stamped base + 2k while asleep and base + 2k + 1 once activated; a line's
// record index r is stamped lineBase + r. Everything below a window means
// "not numbered", so no reset pass over the mesh is needed, and the counter
// is moved past the window at the end.
#include <cstdint>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvwalk::Append;
using cvwalk::IsPresent;
using cvwalk::ForLinesAround;
using cvwalk::FreshMark;

namespace {

constexpr uint32_t kCapJoiningLine = 0x200;

int FaceCount(const CvMLine* l) { return (l->mFaceA != nullptr) + (l->mFaceB != nullptr); }

// Calls f(member, line) on every line around every member of v's ring; f
// answers false to stop. The next member is taken before a member's fan is
// walked, so members joined meanwhile are not visited. False when f stopped
// the walk or a failure is pending.
template <class F>
bool ForLinesAroundRing(CvMVertex* v, F f) {
  for (CvMVertex* member : CvMRingAhead(v)) {
    bool go = true;
    ForLinesAround(member, [&](CvMLine* l) { return go = f(member, l); });
    if (!go || CvPending()) return false;
  }
  return !CvPending();
}

// One registered set of lines joining two rings.
struct PairRecord {
  int mCount = 0;
  CvMLine* mLines[2] = {nullptr, nullptr};
};

// The state of one fill.
struct Fill {
  CvMMeshObj* mesh = nullptr;
  bool capMode = false;
  bool allowTriangles = true;
  int64_t lineBase = 0;  // record r is stamped lineBase + r
  int64_t ringBase = 0;  // ring k: ringBase + 2k asleep, + 1 awake
  int64_t ringLimit = 0;
  int nextRing = 1;
  CvMShader* material = nullptr;
  CvArray<PairRecord> records{64};
  CvArray<CvMFace*> faces{64};
  bool deletedSelected = false;  // a selected line under a patch was deleted

  int RingOf(const CvMVertex* v) const {
    if (v->mMark < ringBase + 2 || v->mMark >= ringLimit) return 0;
    return static_cast<int>((v->mMark - ringBase) / 2);
  }
  bool Awake(const CvMVertex* v) const { return RingOf(v) != 0 && ((v->mMark - ringBase) & 1) != 0; }
  int RecordOf(const CvMLine* l) const {
    if (l->mMark < lineBase || l->mMark >= lineBase + records.mCount) return -1;
    return static_cast<int>(l->mMark - lineBase);
  }
  bool Walkable(const CvMLine* l) const {
    if (l->mFlags & kCvLineDiagonal) return false;
    return capMode || l->mUndoState != kCvMNew;
  }
  void StampRing(CvMVertex* v, int k, bool awake) {
    const int64_t code = ringBase + 2 * static_cast<int64_t>(k) + (awake ? 1 : 0);
    for (CvMVertex* m : CvMRing(v)) m->mMark = code;
  }
  void Wake(CvMVertex* v) {
    const int k = RingOf(v);
    if (k != 0) StampRing(v, k, true);
  }
};

// Whether a line joins the rings of a and b (in either direction).
bool JoinsRings(const CvMLine* l, const CvMVertex* a, const CvMVertex* b) {
  return (a->RingContains(l->mV0) && b->RingContains(l->mV1)) || (a->RingContains(l->mV1) && b->RingContains(l->mV0));
}

// Whether a face already spans the loop at corner i: around some member of
// the corner's ring, a face's two lines at that member lead to the rings of
// the corner's two loop neighbours.
bool FaceSpansCorner(const Fill& fill, int n, CvMVertex* const* v, int i) {
  const int a = fill.RingOf(v[(i + n - 1) % n]);
  const int b = fill.RingOf(v[(i + 1) % n]);
  bool spans = false;
  ForLinesAroundRing(v[i], [&](CvMVertex* member, CvMLine* l) {
    if (l->FaceFrom(member) == nullptr) return true;
    CvMLine* next = l->NextAroundVertex(member);
    const int x = fill.RingOf(l->OtherEnd(member));
    const int y = fill.RingOf(next->OtherEnd(member));
    if (x != 0 && y != 0 && ((x == a && y == b) || (x == b && y == a))) spans = true;
    return !spans;
  });
  return spans;
}

bool IsFillableLoop(const Fill& fill, int n, CvMVertex* const* v) {
  if (fill.capMode && n == 3 && !fill.allowTriangles) return false;
  for (int i = 0; i < n; ++i) {
    if (FaceSpansCorner(fill, n, v, i)) return false;
  }
  if (!fill.capMode) return true;
  int joining = 0;
  CvArray<CvMLine*> twins(4);
  for (int i = 0; i < n; ++i) {
    CvMLine* l = FindLineBetweenRings(v[i], v[(i + 1) % n]);
    if (l == nullptr) continue;
    twins.mCount = 0;
    if (!l->CollectLinkedTwins(twins)) return false;
    for (CvMLine* t : twins) {
      if (t->mFlags & kCapJoiningLine) ++joining;
    }
  }
  return joining >= 2;
}

// No line with two faces joins corners 0 and 2 of a four-corner loop.
bool IsOpenChainLine(CvMVertex* const* v) {
  CvMLine* l = FindLineBetweenRings(v[0], v[2]);
  if (l == nullptr) return true;
  CvArray<CvMLine*> twins(4);
  if (!l->CollectLinkedTwins(twins)) return false;
  for (CvMLine* t : twins) {
    if (FaceCount(t) == 2) return false;
  }
  return true;
}

// Registers the lines joining the two rings of `line` under record r.
bool RegisterLine(Fill& fill, CvMLine* line) {
  PairRecord record;
  const int r = fill.records.mCount;
  CvArray<CvMLine*> twins(4);
  if (!line->CollectLinkedTwins(twins)) return false;
  for (CvMLine* t : twins) {
    t->mMark = fill.lineBase + r;
    if (record.mCount >= 3) continue;
    const int faces = FaceCount(t);
    if (faces == 2) {
      record.mCount = 3;
    } else if (faces == 1) {
      if (record.mCount < 2) record.mLines[record.mCount] = t;
      ++record.mCount;
    }
  }
  if (!fill.records.Add(record)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

void FillLoopWithFaces(Fill& fill, int n, CvMVertex* const* v, CvMLine* const* l) {
  CvMMeshObj* mesh = fill.mesh;
  if (fill.material == nullptr) {
    fill.material = mesh->CurrentMaterial(0);
    if (fill.material == nullptr || CvPending()) return;
  }
  for (int i = 0; i < n; ++i) {
    if (!JoinsRings(l[i], v[i], v[(i + 1) % n])) {
      CV_REFUSE();
      return;
    }
  }
  for (int i = 0; i < n; ++i) {
    if (fill.RecordOf(l[i]) < 0 && !RegisterLine(fill, l[i])) return;
  }
  CvMVertex* w[4] = {nullptr, nullptr, nullptr, nullptr};
  for (int i = 0; i < n; ++i) {
    v[i]->SaveRingUndoCopies();
    if (CvPending()) return;
    w[i] = mesh->NewLinkedVertex(v[i]);
    if (w[i] == nullptr) return;
    w[i]->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
    // Asleep, so the searches never step onto the patch.
    w[i]->mMark = fill.ringBase + 2 * static_cast<int64_t>(fill.RingOf(v[i]));
  }
  CvMFace* f = mesh->NewFaceFromVertices(w[0], w[1], w[2], fill.material);
  if (f == nullptr || !Append(&fill.faces, f)) return;
  if (n == 4) {
    CvMFace* g = mesh->NewFaceFromVertices(w[2], w[3], w[0], fill.material);
    if (g == nullptr || !Append(&fill.faces, g)) return;
    CvMLine* diagonal = w[0]->LineTo(w[2]);
    if (diagonal == nullptr) {
      CV_REFUSE();
      return;
    }
    diagonal->mFlags |= kCvLineDiagonal;
  }
  for (int i = 0; i < n; ++i) {
    CvMLine* s = w[i]->LineTo(w[(i + 1) % n]);
    if (s == nullptr) {
      CV_REFUSE();
      return;
    }
    if (l[i]->IsEffectivelySharp()) s->mFlags |= kCvLineSharp;
    s->SetGroup(l[i]->Group());
    const int r = fill.RecordOf(l[i]);
    if (r < 0) {
      CV_REFUSE();
      return;
    }
    PairRecord& record = fill.records[r];
    if (record.mCount < 2) record.mLines[record.mCount] = s;
    ++record.mCount;
    s->mMark = fill.lineBase + r;
  }
}

// Loops of three: depth-first from the line's far end, two steps.
void FindTriangleLoops(Fill& fill, CvMVertex* a, CvMLine* first) {
  CvMVertex* b = first->OtherEnd(a);
  const int ra = fill.RingOf(a);
  const int rb = fill.RingOf(b);
  CvMVertex* loop[3] = {a, b, nullptr};
  CvMLine* lines[3] = {first, nullptr, nullptr};
  ForLinesAroundRing(b, [&](CvMVertex* memberB, CvMLine* l1) {
    if (!fill.Walkable(l1)) return true;
    CvMVertex* q = l1->OtherEnd(memberB);
    const int rq = fill.RingOf(q);
    if (!fill.Awake(q) || rq == rb || rq == ra) return true;
    return ForLinesAroundRing(q, [&](CvMVertex* memberQ, CvMLine* l2) {
      if (!fill.Walkable(l2)) return true;
      CvMVertex* r = l2->OtherEnd(memberQ);
      if (!fill.Awake(r) || fill.RingOf(r) != ra) return true;
      loop[2] = q;
      lines[1] = l1;
      lines[2] = l2;
      if (IsFillableLoop(fill, 3, loop)) FillLoopWithFaces(fill, 3, loop, lines);
      return !CvPending();
    }) || !CvPending();
  });
}

// The awake ring members of every neighbour of v's ring across a line that
// is no quad diagonal: the corners a four-line loop may close on. Kept in
// a list, not in vertex flags, so no element changes while a fill searches.
bool CollectRingNeighbours(const Fill& fill, CvMVertex* v, CvArray<CvMVertex*>& out) {
  return ForLinesAroundRing(v, [&](CvMVertex* member, CvMLine* l) {
    if (l->mFlags & kCvLineDiagonal) return true;
    CvMVertex* x = l->OtherEnd(member);
    if (!fill.Awake(x)) return true;
    for (CvMVertex* y : CvMRing(x)) {
      if (!out.Add(y)) {
        CvOutOfMemory();
        return false;
      }
    }
    return !CvPending();
  });
}

bool Contains(const CvArray<CvMVertex*>& list, const CvMVertex* v) {
  for (CvMVertex* x : list) {
    if (x == v) return true;
  }
  return false;
}

void FindQuadLoopsAtLine(Fill& fill, CvMLine* line) {
  CvMVertex* a = line->mV0;
  CvMVertex* b = line->mV1;
  const int ra = fill.RingOf(a);
  const int rb = fill.RingOf(b);
  CvArray<CvMVertex*> neighbours(16);
  if (!CollectRingNeighbours(fill, a, neighbours)) return;
  ForLinesAroundRing(b, [&](CvMVertex* memberB, CvMLine* l1) {
    if (!fill.Walkable(l1)) return true;
    CvMVertex* c = l1->OtherEnd(memberB);
    const int rc = fill.RingOf(c);
    if (!fill.Awake(c) || rc == ra || rc == rb) return true;
    return ForLinesAroundRing(c, [&](CvMVertex* memberC, CvMLine* l2) {
      if (!fill.Walkable(l2)) return true;
      CvMVertex* d = l2->OtherEnd(memberC);
      const int rd = fill.RingOf(d);
      if (!fill.Awake(d) || rd == rb || rd == rc || rd == ra || !Contains(neighbours, d)) return true;
      CvMLine* l3 = FindLineBetweenRings(d, a);
      if (l3 == nullptr) {
        CV_REFUSE();
        return false;
      }
      CvMVertex* loop[4] = {a, b, c, d};
      CvMLine* lines[4] = {line, l1, l2, l3};
      if (IsFillableLoop(fill, 4, loop) && IsOpenChainLine(loop)) FillLoopWithFaces(fill, 4, loop, lines);
      return !CvPending();
    }) || !CvPending();
  });
}

// Numbers the end rings of the lines for one pass (all asleep).
void NumberLoopRings(Fill& fill, const CvArray<CvMLine*>& lines) {
  for (CvMLine* l : lines) {
    if (!IsPresent(l)) continue;
    for (CvMVertex* v : {l->mV0, l->mV1}) {
      if (fill.RingOf(v) != 0) continue;
      fill.StampRing(v, fill.nextRing++, false);
    }
  }
}

void DeleteWireLinesUnderFaces(Fill& fill) {
  for (CvMFace* f : fill.faces) {
    if (!IsPresent(f)) continue;
    CvMVertex* c[3];
    f->GetCorners(c);
    for (int i = 0; i < 3; ++i) {
      for (;;) {
        CvMLine* l = FindWireLineBetweenRings(c[i], c[(i + 1) % 3]);
        if (l == nullptr) break;
        if (FaceCount(l) != 0) {
          CV_REFUSE();
          return;
        }
        if (fill.capMode && (l->mFlags & kCvLineSelected) != 0) {
          CvArray<CvMLine*> twins(4);
          if (!l->CollectLinkedTwins(twins)) return;
          for (CvMLine* t : twins) {
            t->SaveUndoCopy();
            if (CvPending()) return;
            t->mFlags |= kCvLineSelected;
          }
        }
        if (fill.mesh->BackupVertexRing(l->mV0) == kCvErrPending) return;
        if (fill.mesh->BackupVertexRing(l->mV1) == kCvErrPending) return;
        if (l->mFlags & kCvLineSelected) fill.deletedSelected = true;
        l->Delete(0);
      }
    }
  }
}

// Whether the faces of two one-face lines that join the same rings wind
// against each other along them (so they can become one line).
bool SidesAgree(const CvMLine* a, const CvMLine* b) {
  const bool aligned = a->mV0->RingContains(b->mV0);
  const bool aA = a->mFaceA != nullptr;
  const bool bA = b->mFaceA != nullptr;
  return aligned ? aA != bA : aA == bA;
}

void ZipRegisteredPairs(Fill& fill) {
  CvMMeshObj* mesh = fill.mesh;
  // First every patch is turned to agree with what it meets.
  const int64_t turned = FreshMark(mesh);
  CvArray<CvMLine*> lines(8);
  CvArray<CvMFace*> faces(8);
  for (PairRecord& r : fill.records) {
    if (r.mCount != 2) continue;
    CvMLine* a = r.mLines[0];
    CvMLine* b = r.mLines[1];
    if (!IsPresent(a) || !IsPresent(b) || FaceCount(a) != 1 || FaceCount(b) != 1) continue;
    if (!a->mV0->RingContains(b->mV0) && !a->mV0->RingContains(b->mV1)) {
      CvSetError(kCvErrUnknownFailure);
      return;
    }
    if (SidesAgree(a, b)) continue;
    CvMLine* patch = b->mUndoState == kCvMNew ? b : a;
    CvMFace* face = patch->mFaceA != nullptr ? patch->mFaceA : patch->mFaceB;
    if (face->mMark == turned) continue;
    if (!cvwalk::CollectPart(mesh, patch->mV0, lines, faces)) return;
    mesh->FlipLines(lines.mCount, lines.mItems);
    if (CvPending()) return;
    for (CvMFace* g : faces) g->mMark = turned;
  }
  for (PairRecord& r : fill.records) {
    if (r.mCount != 2) continue;
    CvMLine* a = r.mLines[0];
    CvMLine* b = r.mLines[1];
    if (!IsPresent(a) || !IsPresent(b) || FaceCount(a) != 1 || FaceCount(b) != 1) continue;
    mesh->MergeTwinLines(a);
    if (CvRefused() && gGlobals.mErrorCode == kCvErrNothingHit) CvClearError();
    if (CvFailed()) return;
  }
}

void RunFill(CvMMeshObj* mesh, const CvArray<CvMLine*>& lines, bool onlyOpenLines, bool capMode,
             bool allowTriangles) {
  Fill fill;
  fill.mesh = mesh;
  fill.capMode = capMode;
  fill.allowTriangles = allowTriangles;
  // Room for a record per line of the mesh and two ring codes per end of
  // every candidate line, per pass.
  int lineCount = 0;
  for (CvMLine* l : *mesh->mLines) {
    (void)l;
    ++lineCount;
  }
  const int64_t ringRoom = 4 * static_cast<int64_t>(lines.mCount) + 8;
  fill.lineBase = FreshMark(mesh);
  const int64_t windowEnd = fill.lineBase + 8 * static_cast<int64_t>(lineCount) + 4 * ringRoom + 16;
  for (int pass = 0; pass < 2 && !CvPending(); ++pass) {
    fill.ringBase = fill.lineBase + 8 * static_cast<int64_t>(lineCount) + 8 + pass * 2 * ringRoom;
    fill.ringLimit = fill.ringBase + 2 * ringRoom;
    fill.nextRing = 1;
    // Marks stamped while the search runs stay inside the window.
    mesh->SetMarkCounter(windowEnd);
    NumberLoopRings(fill, lines);
    for (CvMLine* l : lines) {
      if (!IsPresent(l)) continue;
      fill.Wake(l->mV0);
      fill.Wake(l->mV1);
      if (onlyOpenLines && FaceCount(l) == 2) continue;
      if (pass == 0) {
        FindTriangleLoops(fill, l->mV0, l);
      } else {
        FindQuadLoopsAtLine(fill, l);
      }
      if (CvPending()) break;
    }
  }
  mesh->SetMarkCounter(windowEnd);
  if (!CvPending()) DeleteWireLinesUnderFaces(fill);
  if (!CvPending()) ZipRegisteredPairs(fill);
  // A quad closing a selected loop has its diagonal selected too.
  if (!CvPending()) mesh->SettleSelectionOfMadeFaces(fill.faces, fill.deletedSelected);
  if (mesh->GetMarkCounter() < windowEnd) mesh->SetMarkCounter(windowEnd);
  mesh->NextMark();
  mesh->InvalidateGeometry();
}

}  // namespace

// ---------------------------------------------------------------------------
// Filling

void CvMMeshObj::FillLoops(const CvArray<CvMLine*>& lines, bool onlyOpenLines) {
  RunFill(this, lines, onlyOpenLines, mCapFillSwitch[0] != 0, mCapFillSwitch[1] != 0);
}

void CvMMeshObj::FillAllLoops() {
  CvArray<CvMLine*> lines(256);
  CollectAllElements(nullptr, &lines, nullptr);
  if (CvPending()) return;
  // The fill backs up each ring it links a patch vertex into, and every
  // deletion and zip backs up what it changes.
  FillLoops(lines, true);
}

void CvMMeshObj::FillSelectedLoops() {
  CvArray<CvMFace*> faces(64);
  CvArray<CvMLine*> grown(64);
  CvArray<CvMVertex*> vertices(64);
  CollectSelected(1, &faces, &grown, &vertices);
  if (CvPending()) return;
  BackupElementsDeep(&faces, &grown, &vertices);
  if (CvPending()) return;
  CvArray<CvMLine*> lines(64);
  CollectSelected(0, nullptr, &lines, nullptr);
  if (CvPending()) return;
  FillLoops(lines, false);
}

void CvMMeshObj::CapLoops(const CvArray<CvMLine*>& joining, const CvArray<CvMLine*>& base,
                          const CvArray<CvMLine*>& top, bool allowTriangles) {
  CvArray<CvMLine*> work(64);
  for (CvMLine* l : top) {
    if (FaceCount(l) == 2) continue;
    l->SaveUndoCopy();
    if (CvPending()) return;
    if (!allowTriangles) l->mFlags |= kCvLineSharp;
    if (!Append(&work, l)) return;
  }
  for (CvMLine* l : joining) {
    l->SaveUndoCopy();
    if (CvPending()) return;
    l->mFlags |= kCapJoiningLine;
    if (!Append(&work, l)) return;
  }
  for (CvMLine* l : base) {
    l->SaveUndoCopy();
    if (CvPending()) return;
    if (!allowTriangles && FaceCount(l) < 2) l->mFlags |= kCvLineSharp;
    if (!Append(&work, l)) return;
  }
  SelectOnly(nullptr, &top, nullptr);
  if (CvPending()) return;
  BackupElementsDeep(nullptr, &work, nullptr);
  if (!CvPending()) {
    mCapFillSwitch[0] = 1;
    mCapFillSwitch[1] = allowTriangles ? 1 : 0;
    FillLoops(work, false);
  }
  mCapFillSwitch[0] = 0;
  mCapFillSwitch[1] = 0;
  for (CvMLine* l : *mLines) l->mFlags &= ~kCapJoiningLine;
}

// ---------------------------------------------------------------------------
// Deleting faces

void CvMMeshObj::DeleteFaceSet(const CvArray<CvMFace*>& faces) {
  const int64_t mark = FreshMark(this);
  CvArray<CvMVertex*> corners(64);
  CvArray<CvMLine*> lines(64);
  CvArray<CvMLine*> diagonals(16);
  for (CvMFace* f : faces) {
    if (!IsPresent(f)) continue;
    CvMVertex* c[3];
    f->GetCorners(c);
    for (CvMVertex* v : c) {
      if (v->mMark == mark) continue;
      v->mMark = mark;
      if (!Append(&corners, v)) return;
    }
    CvMLine* fl[3];
    f->GetLines(fl);
    for (CvMLine* l : fl) {
      if (!Append(&lines, l)) return;
      if ((l->mFlags & kCvLineDiagonal) != 0 && l->mMark != mark) {
        l->mMark = mark;
        if (!Append(&diagonals, l)) return;
      }
    }
  }
  for (CvMFace* f : faces) {
    if (IsPresent(f)) f->Delete(2);
  }
  for (CvMLine* d : diagonals) {
    if (IsPresent(d) && FaceCount(d) == 0) d->Delete(1);
  }
  MergeLinkedCopies(&lines, &corners);
  InvalidateGeometry();
}

void CvMMeshObj::DeleteAllFaces() {
  CvArray<CvMFace*> faces(256);
  CollectAllElements(&faces, nullptr, nullptr);
  if (CvPending()) return;
  BackupElementsDeep(&faces, nullptr, nullptr);
  if (CvPending()) return;
  DeleteFaceSet(faces);
  // No face is left to be selected; the lines and vertices keep their
  // flags (a selected diagonal goes with its outline still selected).
  if (!CvPending()) mHasSelFaces = 0;
}

void CvMMeshObj::DeleteSelectedFaces() {
  CvArray<CvMFace*> faces(64);
  CollectSelected(0, &faces, nullptr, nullptr);
  if (CvPending()) return;
  BackupElementsDeep(&faces, nullptr, nullptr);
  if (CvPending()) return;
  DeleteFaceSet(faces);
  // Every selected face was among those deleted.
  if (!CvPending()) mHasSelFaces = 0;
}
