// Selection sets of the mesh: the cached has-selection answers, selecting,
// deselecting, toggling and inverting with the rules that keep a selection
// consistent, collecting the selection into arrays, and the undo backups a
// selection-based edit takes first.
//
// The rules run after every change, in this order:
//   quad diagonals   a hidden diagonal is selected exactly when the four
//                    outer lines of its quad are;
//   line ends        both ends of a selected line are selected;
//   rings            linked copies share their selection, and a selected
//                    line selects the lines between the copies of its ends.
// Inversion runs only the first two: it must not spread over rings, or a
// second inversion could not give the first selection back.
//
// Marks are taken "next, read, next", so the caller that comes after gets a
// value no stamp of this walk carries.
#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvIdleWorkers.h"
#include "core/CvMWalk.h"
#include "mesh/CvMMeshDeselect.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvwalk::FreshMark;
using cvwalk::Append;

namespace {

template <class T>
int SizeOf(const CvArray<T*>* a) {
  return a == nullptr ? 0 : a->mCount;
}

void SelectLineAndEnds(CvMLine* l) {
  l->mFlags |= kCvLineSelected;
  l->mV0->mFlags |= kCvVtxSelected;
  l->mV1->mFlags |= kCvVtxSelected;
}

void DeselectLineAndEnds(CvMLine* l) {
  l->mFlags &= ~static_cast<uint32_t>(kCvLineSelected);
  l->mV0->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
  l->mV1->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
}

bool LineSelected(const CvMLine* l) { return (l->mFlags & kCvLineSelected) != 0; }

// One frame of the corner-connected face flood: the face, its corners, the
// corner being walked and the next line around it.
struct FloodFrame {
  CvMFace* mFace = nullptr;
  CvMVertex* mCorners[3] = {nullptr, nullptr, nullptr};
  int mCorner = 0;
  CvMLine* mFirst = nullptr;
  CvMLine* mAt = nullptr;
  int mSteps = 0;
};

bool PushFrame(CvArray<FloodFrame>& stack, CvMFace* face) {
  FloodFrame frame;
  frame.mFace = face;
  face->GetCorners(frame.mCorners);
  frame.mCorner = -1;
  if (!stack.Add(frame)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Cache

namespace {

bool AnyVertexSelected(const CvMVertexList& vertices) {
  for (const CvMVertex* v : vertices) {
    if (v->mFlags & kCvVtxSelected) return true;
  }
  return false;
}

}  // namespace

void CvMMeshObj::UpdateSelectionCache() {
  mHasSelVertices = AnyVertexSelected(*mVertices) ? 1 : 0;
  mHasSelLines = 0;
  mHasSelFaces = 0;
  for (CvMLine* l : *mLines) {
    if (LineSelected(l)) {
      mHasSelVertices = 1;
      mHasSelLines = 1;
      break;
    }
  }
  // A polygon is selected only through its lines: without a selected line
  // there is no face to find.
  if (mHasSelLines == 0) return;
  for (CvMFace* f : *mFaces) {
    // The first line is an outer line of the polygon unless it is the
    // hidden diagonal: when it is unselected the polygon is too.
    if (!(f->mFirstLine->mFlags & kCvLineDiagonal) && !LineSelected(f->mFirstLine)) continue;
    CvMFace* partner;
    CvMLine* lines[5];
    CvMVertex* corners[4];
    const int n = GetFacePolygon(f, &partner, lines, corners);
    bool all = true;
    for (int i = 0; i < n && all; ++i) all = LineSelected(lines[i]);
    if (all) {
      mHasSelFaces = 1;
      return;
    }
  }
}

namespace {

// The selection answers kept for the other side of the exchange and for
// each ring step describe flags as they were when taken. A change of flags
// that no exchange gives back (or any change: a command's own changes are
// not told apart) leaves them unknown, so that an undo or redo looks at the
// flags afresh instead of bringing back an answer that no longer holds.
void ForgetStoredSelectionAnswers(CvMMeshObj* mesh) {
  mesh->mSavedHasSelVertices = -1;
  mesh->mSavedHasSelLines = -1;
  mesh->mSavedHasSelFaces = -1;
  for (CvMUndoStep& step : mesh->mUndoRing.mSteps) {
    step.mHasSelVertices = -1;
    step.mHasSelLines = -1;
    step.mHasSelFaces = -1;
  }
}

}  // namespace

void CvMMeshObj::InvalidateSelectionCache() {
  mHasSelVertices = -1;
  mHasSelLines = -1;
  mHasSelFaces = -1;
  ForgetStoredSelectionAnswers(this);
}

bool CvMMeshObj::HasSelectedVertices() {
  if (mHasSelVertices == -1) UpdateSelectionCache();
  return mHasSelVertices == 1;
}

bool CvMMeshObj::HasSelectedFaces() {
  if (mHasSelFaces == -1) UpdateSelectionCache();
  return mHasSelFaces == 1;
}

bool CvMMeshObj::HasSelectedLines() {
  if (mHasSelLines == -1) UpdateSelectionCache();
  return mHasSelLines == 1;
}

void CvMMeshObj::AnswerSelectionAfterDeleting(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                              const CvArray<CvMVertex*>* vertices) {
  // Deleted elements stay readable in the undo lists until the commit.
  int32_t anyFace = 0;
  int32_t anyLine = 0;
  int32_t anyVertex = 0;
  if (faces != nullptr) {
    for (const CvMFace* f : *faces) {
      if (!f->IsDeleted() && f->AllLinesSelected()) {
        anyFace = 1;
        break;
      }
    }
  }
  if (lines != nullptr) {
    for (const CvMLine* l : *lines) {
      if (!l->IsDeleted() && LineSelected(l)) {
        anyLine = 1;
        break;
      }
    }
  }
  if (anyLine == 0 && vertices != nullptr) {
    for (const CvMVertex* v : *vertices) {
      if (!v->IsDeleted() && (v->mFlags & kCvVtxSelected)) {
        anyVertex = 1;
        break;
      }
    }
  }
  mHasSelFaces = anyFace;
  mHasSelLines = anyLine;
  mHasSelVertices = anyLine | anyVertex;
}

// ---------------------------------------------------------------------------
// Rules

namespace {

// Only the selected elements are written: a large mesh with little or
// nothing selected is read, not dirtied, at every slider move.
inline void Deselect(CvMVertex* v) {
  if (v->mFlags & kCvVtxSelected) v->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
}

inline void Deselect(CvMLine* l) {
  if (l->mFlags & kCvLineSelected) l->mFlags &= ~static_cast<uint32_t>(kCvLineSelected);
}

void NoteNothingSelected(CvMMeshObj* mesh) {
  mesh->mHasSelVertices = 0;
  mesh->mHasSelLines = 0;
  mesh->mHasSelFaces = 0;
  ForgetStoredSelectionAnswers(mesh);
}

}  // namespace

void CvMMeshObj::DeselectAll() {
  for (CvMVertex* v : *mVertices) Deselect(v);
  for (CvMLine* l : *mLines) Deselect(l);
  NoteNothingSelected(this);
}

void CvDeselectAllListed(CvMMeshObj* mesh, CvMVertex* const* vertices, size_t vertexCount, CvMLine* const* lines,
                         size_t lineCount) {
  const int parts = CvIdleWorkerCount(vertexCount + lineCount, 50000);
  CvForkJoin(parts, [&](int part, int n) {
    const size_t vertexEnd = CvSlice(vertexCount, part + 1, n);
    for (size_t i = CvSlice(vertexCount, part, n); i < vertexEnd; ++i) Deselect(vertices[i]);
    const size_t lineEnd = CvSlice(lineCount, part + 1, n);
    for (size_t i = CvSlice(lineCount, part, n); i < lineEnd; ++i) Deselect(lines[i]);
  });
  NoteNothingSelected(mesh);
}

namespace {

// The quad diagonal rule for one line: writes only the line's own flag.
void SyncDiagonal(CvMLine* l) {
  if (!(l->mFlags & kCvLineDiagonal) || l->mFaceA == nullptr || l->mFaceB == nullptr) return;
  // The wings of a diagonal between two triangles are the quad's outline.
  const bool wings = LineSelected(l->mNextAtV0) && LineSelected(l->mPrevAtV0) && LineSelected(l->mPrevAtV1) &&
                     LineSelected(l->mNextAtV1);
  if (wings) {
    l->mFlags |= kCvLineSelected;
  } else {
    l->mFlags &= ~static_cast<uint32_t>(kCvLineSelected);
  }
}

}  // namespace

void CvMMeshObj::SettleSelectionOfMadeFaces(const CvArray<CvMFace*>& faces, bool deletedSelected) {
  // Deleting selected lines may have left nothing selected.
  if (deletedSelected) {
    if (mHasSelLines == 1) mHasSelLines = -1;
    if (mHasSelVertices == 1) mHasSelVertices = -1;
    if (mHasSelFaces == 1) mHasSelFaces = -1;
  }
  bool selectedFace = false;
  for (CvMFace* f : faces) {
    if (f->IsDeleted() || f->IsDestroyed()) continue;
    CvMLine* fl[3];
    f->GetLines(fl);
    // A selected diagonal's wings are selected, and so its ends.
    for (CvMLine* l : fl) SyncDiagonal(l);
    if (f->AllLinesSelected()) selectedFace = true;
  }
  if (selectedFace) {
    mHasSelVertices = 1;
    mHasSelLines = 1;
    mHasSelFaces = 1;
  }
}

void CvMMeshObj::SyncQuadDiagonalSelection() {
  for (CvMLine* l : *mLines) SyncDiagonal(l);
}

void CvMMeshObj::SelectLineEnds() {
  for (CvMLine* l : *mLines) {
    if (LineSelected(l)) SelectLineAndEnds(l);
  }
}

namespace {

// The diagonal rule and then the line-end rule on every line, in one walk,
// and the selection caches worked out anew. One walk gives what the
// diagonal walk and then the line-end walk give: a line's flag is final
// once its own diagonal rule ran (the rule writes no other line, and the
// end rule writes only vertices), and the diagonal rule reads no vertex.
void SyncAllLines(CvMMeshObj* mesh) {
  bool anyLine = false;
  for (CvMLine* l : *mesh->mLines) {
    SyncDiagonal(l);
    if (LineSelected(l)) {
      SelectLineAndEnds(l);
      anyLine = true;
    }
  }
  if (anyLine) {
    mesh->UpdateSelectionCache();
    return;
  }
  // No line selected: no face either, and only the vertices are asked.
  mesh->mHasSelVertices = AnyVertexSelected(*mesh->mVertices) ? 1 : 0;
  mesh->mHasSelLines = 0;
  mesh->mHasSelFaces = 0;
}

// What the rules changed on the listed elements and their neighbours.
struct RuleChanges {
  bool mLineSelected = false;
  bool mLineDeselected = false;
  bool mVertexSelected = false;
};

void SelectVertex(CvMVertex* v, RuleChanges& changes) {
  if (v->mFlags & kCvVtxSelected) return;
  v->mFlags |= kCvVtxSelected;
  changes.mVertexSelected = true;
}

// Both rules for one line, as the walk of all lines gives them. Null when
// a broken mesh has no line there (the check after the exchange reports
// it).
void RecheckLine(CvMLine* l, RuleChanges& changes) {
  if (l == nullptr) return;
  const bool was = LineSelected(l);
  SyncDiagonal(l);
  const bool now = LineSelected(l);
  if (now != was) (now ? changes.mLineSelected : changes.mLineDeselected) = true;
  if (!now) return;
  SelectVertex(l->mV0, changes);
  SelectVertex(l->mV1, changes);
}

// The lines around a vertex the exchange changed; a fan that a broken
// exchange left without its way back ends quietly.
using QuietFan = CvMCycleWalk<CvMLine, CvMStepNextAroundChecked, false>;

}  // namespace

void CvMMeshObj::SyncSelectionAfterExchange() {
  // Without an exchange since the last commit every flag stands where the
  // rules left it.
  if (!mExchange.mRecheckPending) return;
  if (mExchange.mRecheckAll[kCvKindLine] || mExchange.mRecheckAll[kCvKindVertex]) {
    ClearRecheck();
    SyncAllLines(this);
    ForgetStoredSelectionAnswers(this);
    return;
  }
  // A rule instance whose elements the exchange left alone holds as it did
  // before. The others: the diagonal rule of each listed line and of each
  // line next to one around an end (a diagonal whose wing it is), the end
  // rule of each of these lines, and the end rule of each line at a listed
  // vertex. The vertices come last: they read the lines' final flags.
  RuleChanges changes;
  for (CvMElement* e : mExchange.mRecheck[kCvKindLine]) {
    auto* l = static_cast<CvMLine*>(e);
    RecheckLine(l, changes);
    RecheckLine(l->mNextAtV0, changes);
    RecheckLine(l->mPrevAtV0, changes);
    RecheckLine(l->mNextAtV1, changes);
    RecheckLine(l->mPrevAtV1, changes);
  }
  for (CvMElement* e : mExchange.mRecheck[kCvKindVertex]) {
    auto* v = static_cast<CvMVertex*>(e);
    if (v->mFlags & kCvVtxSelected) continue;
    for (CvMLine* l : QuietFan(v->mLine, CvMStepNextAroundChecked{v}, CvMWalkPlace::Here())) {
      if (LineSelected(l)) {
        SelectVertex(v, changes);
        break;
      }
    }
  }
  ClearRecheck();
  // The caches the exchange restored hold unless a rule changed a flag: the
  // rules only ever select vertices, and a line they select or deselect
  // leaves the line and face answers open. A changed flag was not backed
  // up: the answers stored for other steps are open too.
  if (changes.mVertexSelected || changes.mLineSelected || changes.mLineDeselected) {
    ForgetStoredSelectionAnswers(this);
  }
  if (changes.mVertexSelected || changes.mLineSelected) mHasSelVertices = 1;
  if (changes.mLineSelected) {
    mHasSelLines = 1;
    if (mHasSelFaces != 1) mHasSelFaces = -1;
  }
  if (changes.mLineDeselected) {
    mHasSelLines = -1;
    if (mHasSelFaces == 1) mHasSelFaces = -1;
  }
  // A step that changed links (made, deleted or relinked elements) gets its
  // answers afresh: commands that delete or fill faces may leave them stale
  // on their side, and the whole check that follows such a step walks the
  // mesh anyway.
  if (!mExchange.mLinksWhole) InvalidateSelectionCache();
}

void CvMMeshObj::SelectLinkedVertices() {
  for (CvMVertex* v : *mVertices) {
    if ((v->mFlags & kCvVtxSelected) && v->mRingNext != v) v->SelectRing();
  }
  for (CvMLine* l : *mLines) {
    if (!LineSelected(l)) continue;
    CvMVertex* const a = l->mV0;
    CvMVertex* const b = l->mV1;
    const bool aloneA = a->mRingNext == a;
    const bool aloneB = b->mRingNext == b;
    if (aloneA && aloneB) continue;
    // Each end stands for the other members of its ring, or for itself when
    // it has none.
    for (CvMVertex* q : CvMRing(a)) {
      if (q == a && !aloneA) continue;
      for (CvMVertex* s : CvMRing(b)) {
        if (s == b && !aloneB) continue;
        if (CvMLine* twin = q->LineTo(s)) {
          twin->mFlags |= kCvLineSelected;
          twin->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
        }
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Selecting

void CvMMeshObj::SelectOnly(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                            const CvArray<CvMVertex*>* vertices) {
  DeselectAll();
  SelectElements(faces, lines, vertices);
}

namespace {

// Selecting and deselecting mirror each other: the faces' lines and the
// given lines change with both their ends, then the follow-up rules run.
// On deselecting, the line-ends rule selects again the vertices that
// selected lines still use.
void ChangeSelection(CvMMeshObj* mesh, const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                     const CvArray<CvMVertex*>* vertices, bool select) {
  auto change = [select](CvMLine* l) {
    if (LineSelected(l) == select) return;
    if (select) {
      SelectLineAndEnds(l);
    } else {
      DeselectLineAndEnds(l);
    }
  };
  if (faces != nullptr) {
    for (CvMFace* f : *faces) {
      CvMLine* fl[3];
      f->GetLines(fl);
      for (CvMLine* l : fl) change(l);
    }
  }
  if (lines != nullptr) {
    for (CvMLine* l : *lines) change(l);
  }
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      if (select) {
        v->mFlags |= kCvVtxSelected;
      } else {
        v->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
      }
    }
  }
  mesh->SyncQuadDiagonalSelection();
  mesh->SelectLineEnds();
  mesh->SelectLinkedVertices();
  mesh->InvalidateSelectionCache();
}

}  // namespace

void CvMMeshObj::SelectElements(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                const CvArray<CvMVertex*>* vertices) {
  ChangeSelection(this, faces, lines, vertices, true);
}

void CvMMeshObj::DeselectElements(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                  const CvArray<CvMVertex*>* vertices) {
  ChangeSelection(this, faces, lines, vertices, false);
}

void CvMMeshObj::ToggleSelection(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                 const CvArray<CvMVertex*>* vertices) {
  int selected = 0;
  int unselected = 0;
  if (faces != nullptr) {
    for (CvMFace* f : *faces) (f->AllLinesSelected() ? selected : unselected) += 1;
  }
  if (lines != nullptr) {
    for (CvMLine* l : *lines) (LineSelected(l) ? selected : unselected) += 1;
  }
  if (SizeOf(faces) == 0 && SizeOf(lines) == 0 && vertices != nullptr) {
    for (CvMVertex* v : *vertices) ((v->mFlags & kCvVtxSelected) ? selected : unselected) += 1;
  }
  if (selected > unselected) {
    DeselectElements(faces, lines, vertices);
  } else {
    SelectElements(faces, lines, vertices);
  }
}

void CvMMeshObj::InvertVertexLineSelection() {
  for (CvMVertex* v : *mVertices) v->mFlags ^= kCvVtxSelected;
  for (CvMLine* l : *mLines) l->mFlags ^= kCvLineSelected;
  SyncQuadDiagonalSelection();
  SelectLineEnds();
  InvalidateSelectionCache();
}

void CvMMeshObj::ChangeSelectionInEdit(void (*change)(CvMMeshObj*, int), int arg) {
  BeginEdit();
  if (CvPending()) return;
  // The bits before, in list order: a selection change moves no element.
  CvArray<uint8_t> before(1024);
  for (const CvMVertex* v : *mVertices) {
    if (!before.Add((v->mFlags & kCvVtxSelected) != 0)) return CvOutOfMemory();
  }
  for (const CvMLine* l : *mLines) {
    if (!before.Add(LineSelected(l))) return CvOutOfMemory();
  }
  change(this, arg);
  if (CvPending()) return;
  // Each changed element is backed up with its old bit, then given the new
  // one again.
  int i = 0;
  auto keep = [&](auto* e, uint32_t bit) {
    const bool now = (e->mFlags & bit) != 0;
    if (now == (before.mItems[i++] != 0)) return true;
    e->mFlags ^= bit;
    e->SaveUndoCopy();
    e->mFlags ^= bit;
    return !CvPending();
  };
  for (CvMVertex* v : *mVertices) {
    if (!keep(v, kCvVtxSelected)) return;
  }
  for (CvMLine* l : *mLines) {
    if (!keep(l, kCvLineSelected)) return;
  }
}

void CvMMeshObj::SelectTouchedFaces() { SelectOnly(mTouchedFaces, nullptr, nullptr); }

// ---------------------------------------------------------------------------
// Face regions

void CvMMeshObj::FloodFaceRegion(CvMFace* face, int64_t oldMark, int64_t newMark, CvArray<CvMFace*>* out) {
  CV_ASSERT(face != nullptr && face->mMark == oldMark);
  // Depth first, as a recursion would meet the faces, but on a work list:
  // a region can hold the whole mesh.
  CvArray<FloodFrame> stack(64);
  face->mMark = newMark;
  if (!Append(out, face) || !PushFrame(stack, face)) return;
  while (stack.mCount > 0) {
    FloodFrame& top = stack.mItems[stack.mCount - 1];
    // Move to the next line to look at: along the current corner, or on to
    // the next corner's first line.
    CvMLine* r = nullptr;
    CvMVertex* p = nullptr;
    while (r == nullptr) {
      if (top.mCorner >= 0 && top.mAt != nullptr) {
        p = top.mCorners[top.mCorner];
        r = top.mAt;
        CvMLine* const next = r->NextAroundVertex(p);
        top.mAt = (next == top.mFirst || ++top.mSteps > p->mLineCount) ? nullptr : next;
        break;
      }
      if (++top.mCorner >= 3) break;
      p = top.mCorners[top.mCorner];
      top.mFirst = top.mAt = p->mLine;
      top.mSteps = 0;
    }
    if (r == nullptr) {
      --stack.mCount;
      continue;
    }
    CvMFace* const g = r->FaceFrom(p);
    if (g == nullptr) continue;
    if (g->mMark == oldMark) {
      g->mMark = newMark;
      if (!Append(out, g) || !PushFrame(stack, g)) return;
    } else if (g->mMark < newMark) {
      g->mMark = newMark;
      if (!Append(out, g)) return;
    }
  }
}

void CvMMeshObj::CollectFacesAndNeighbours(const CvArray<CvMFace*>* faces, CvArray<CvMFace*>* out) {
  const int64_t m1 = FreshMark(this);
  const int64_t m2 = FreshMark(this);
  if (faces == nullptr) return;
  for (CvMFace* f : *faces) f->mMark = m1;
  for (CvMFace* f : *faces) {
    if (f->mMark != m1) continue;
    FloodFaceRegion(f, m1, m2, out);
    if (CvPending()) return;
  }
}

// ---------------------------------------------------------------------------
// Collecting

void CvMMeshObj::CollectSelected(int mode, CvArray<CvMFace*>* faces, CvArray<CvMLine*>* lines,
                                 CvArray<CvMVertex*>* vertices) {
  if (!HasSelectedVertices()) return;
  if (mode != 1) {
    if (faces != nullptr) {
      for (CvMFace* f : *mFaces) {
        if (f->AllLinesSelected() && !Append(faces, f)) return;
      }
    }
    if (lines != nullptr) {
      for (CvMLine* l : *mLines) {
        if (LineSelected(l) && !Append(lines, l)) return;
      }
    }
    if (vertices != nullptr) {
      for (CvMVertex* v : *mVertices) {
        if ((v->mFlags & kCvVtxSelected) && !Append(vertices, v)) return;
      }
    }
    return;
  }
  CvArray<CvMLine*> plainLines(64);
  CvArray<CvMVertex*> plainVertices(64);
  CollectSelected(0, nullptr, &plainLines, &plainVertices);
  if (CvPending()) return;
  CvArray<CvMLine*> grownLines(64);
  CvArray<CvMVertex*> grownVertices(64);
  CvArray<CvMLine*>* const outLines = lines != nullptr ? lines : &grownLines;
  CvArray<CvMVertex*>* const outVertices = vertices != nullptr ? vertices : &grownVertices;
  ExpandByOneRing(&plainLines, &plainVertices, outLines, outVertices);
  if (CvPending() || faces == nullptr) return;
  CollectFacesOfLines(outLines, faces);
}

void CvMMeshObj::CollectSelectedVertexRings(CvArray<CvMVertex*>* out) {
  CvArray<CvMVertex*> selected(64);
  CollectSelected(0, nullptr, nullptr, &selected);
  if (CvPending()) return;
  const int64_t mark = FreshMark(this);
  for (CvMVertex* v : selected) {
    if (v->mMark == mark) continue;
    if (!Append(out, v)) return;
    v->MarkRing(mark);
  }
}

void CvMMeshObj::CollectFacesOfLines(const CvArray<CvMLine*>* lines, CvArray<CvMFace*>* out) {
  const int64_t mark = FreshMark(this);
  if (lines != nullptr) {
    for (CvMLine* l : *lines) l->mMark = mark;
  }
  for (CvMFace* f : *mFaces) {
    CvMLine* fl[3];
    f->GetLines(fl);
    if (fl[0]->mMark == mark && fl[1]->mMark == mark && fl[2]->mMark == mark && !Append(out, f)) return;
  }
}

void CvMMeshObj::CollectAroundRing(int64_t mark, CvMVertex* vertex, CvArray<CvMLine*>* outLines,
                                   CvArray<CvMVertex*>* outVertices) {
  for (CvMVertex* p : CvMRing(vertex)) {
    for (CvMLine* l : CvMLinesAround(p)) {
      if (outLines != nullptr && !l->MarkLinkedTwins(mark, *outLines)) return;
      if (outVertices != nullptr && !l->OtherEnd(p)->MarkAndCollectRing(mark, *outVertices)) return;
    }
  }
}

void CvMMeshObj::ExpandByOneRing(const CvArray<CvMLine*>* lines, const CvArray<CvMVertex*>* vertices,
                                 CvArray<CvMLine*>* outLines, CvArray<CvMVertex*>* outVertices) {
  const int64_t mark = FreshMark(this);
  if (lines != nullptr) {
    for (CvMLine* l : *lines) {
      l->mMark = mark;
      if (!Append(outLines, l)) return;
    }
  }
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      v->mMark = mark;
      if (!Append(outVertices, v)) return;
    }
  }
  if (lines != nullptr) {
    for (CvMLine* l : *lines) {
      CollectAroundRing(mark, l->mV0, outLines, nullptr);
      if (CvPending()) return;
      CollectAroundRing(mark, l->mV1, outLines, nullptr);
      if (CvPending()) return;
    }
  }
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      CollectAroundRing(mark, v, nullptr, outVertices);
      if (CvPending()) return;
    }
  }
}

void CvMMeshObj::CollectAllElements(CvArray<CvMFace*>* faces, CvArray<CvMLine*>* lines,
                                    CvArray<CvMVertex*>* vertices) {
  if (faces != nullptr) {
    for (CvMFace* f : *mFaces) {
      if (!Append(faces, f)) return;
    }
  }
  if (lines != nullptr) {
    for (CvMLine* l : *mLines) {
      if (!Append(lines, l)) return;
    }
  }
  if (vertices != nullptr) {
    for (CvMVertex* v : *mVertices) {
      if (!Append(vertices, v)) return;
    }
  }
}

// ---------------------------------------------------------------------------
// Backups

void CvMMeshObj::BackupElementsForEdit(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                       const CvArray<CvMVertex*>* vertices) {
  BeginEdit();
  if (CvPending()) return;
  if (faces != nullptr) {
    for (CvMFace* f : *faces) {
      f->SaveUndoCopy();
      if (CvPending()) return;
    }
  }
  if (lines != nullptr) {
    for (CvMLine* l : *lines) {
      l->SaveUndoCopy();
      if (CvPending()) return;
    }
  }
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      v->SaveUndoCopy();
      if (CvPending()) return;
    }
  }
}

void CvMMeshObj::BackupElementsDeep(const CvArray<CvMFace*>* faces, const CvArray<CvMLine*>* lines,
                                    const CvArray<CvMVertex*>* vertices) {
  if (faces != nullptr) {
    for (CvMFace* f : *faces) {
      CV_ASSERT(f != nullptr);
      f->SaveUndoCopy();
      if (CvPending()) return;
      CvMVertex* corners[3];
      f->GetCorners(corners);
      for (CvMVertex* c : corners) {
        if (BackupVertexRing(c) == kCvErrPending) return;
      }
    }
  }
  if (lines != nullptr) {
    for (CvMLine* l : *lines) {
      if (BackupVertexRing(l->mV0) == kCvErrPending) return;
      if (BackupVertexRing(l->mV1) == kCvErrPending) return;
    }
  }
  if (vertices != nullptr) {
    for (CvMVertex* v : *vertices) {
      if (BackupVertexRing(v) == kCvErrPending) return;
    }
  }
}

void CvMMeshObj::BackupSelectionForEdit() {
  BeginEdit();
  if (CvPending()) return;
  CvArray<CvMLine*> lines(64);
  CvArray<CvMVertex*> vertices(64);
  CollectSelected(1, nullptr, &lines, &vertices);
  if (CvPending()) return;
  BackupElementsDeep(nullptr, &lines, &vertices);
}

void CvMMeshObj::BackupAllForEdit() {
  BeginEdit();
  if (CvPending()) return;
  CvArray<CvMFace*> faces(256);
  CvArray<CvMLine*> lines(256);
  CvArray<CvMVertex*> vertices(256);
  CollectAllElements(&faces, &lines, &vertices);
  if (CvPending()) return;
  BackupElementsDeep(&faces, &lines, &vertices);
}
