// Connectivity queries, the polygon of a face, and element groups.
//
//   ConnectByFlip           joins two vertices by revealing or flipping a line
//   CanJoinToQuad / JoinToQuad / QuadPartner   quads over a hidden diagonal
//   GetFacePolygon          a face as the triangle or quad it belongs to
//   CollectGroupTree ... RegionCentre          vertex groups of the mesh,
//                           the piece marking over lines drawn inside faces
//
// Group trees: a group names its parent; a face belongs to the group common
// to its three lines. The work flag mGroupValue is 0 outside
// CollectGroupTreeElements. Every operation that changes the group of an
// existing line or vertex backs it up first, so an undo never leaves an
// element naming a group the undo destroyed.
#include <cmath>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "core/CvMUtils.h"

using cvwalk::ForLinesAround;

namespace {

// Covers bits 24 to 27 of a line's flags. JoinToQuad clears them together with kCvLineSharp, so a
// hidden diagonal keeps no sharpness.
constexpr uint32_t kSharpnessBits = 0x0f000000u;

}  // namespace

// ---------------------------------------------------------------------------
// Connecting two vertices

CvMLine* CvMMeshObj::ConnectByFlip(CvMVertex* a, CvMVertex* b) {
  CV_ASSERT(a != b);
  if (CvMLine* l = a->LineTo(b)) {
    if ((l->mFlags & kCvLineDiagonal) == 0) return nullptr;
    l->SaveUndoCopy();
    if (CvPending()) return nullptr;
    l->mFlags &= ~static_cast<uint32_t>(kCvLineDiagonal);
    return l;
  }
  CvMLine* toFlip = nullptr;
  // For each face s at a, p is the side of s across from a and t the face beyond p. With s = (a,
  // r, x) and t = (r, b, x), p is r-x and the next line around r is r-b, so flipping p joins a and
  // b. Returning true continues the walk, false ends it.
  ForLinesAround(a, [&](CvMLine* q) {
    CvMFace* s = q->FaceFrom(a);
    if (s == nullptr) return true;
    CvMVertex* r = q->OtherEnd(a);
    CvMLine* p = q->PrevAroundVertex(r);
    CV_ASSERT(p->mFaceA == s || p->mFaceB == s);
    CvMFace* t = p->mFaceA == s ? p->mFaceB : p->mFaceA;
    // A border line has no second face, so there is no quad in which it could be flipped.
    if (t == nullptr) return true;
    CvMLine* after = p->PrevAroundVertex(r);
    CV_ASSERT(after->HasEnd(r));
    if (after->OtherEnd(r) == b) {
      toFlip = p;
      return false;
    }
    return true;
  });
  if (toFlip == nullptr) return nullptr;
  // The backup comes before the flip, because the flip relinks the line and undo needs the old
  // links.
  if (BackupLineEnds(toFlip) == kCvErrPending) return nullptr;
  FlipLine(toFlip);
  if (CvPending()) return nullptr;
  return a->LineTo(b);
}

// ---------------------------------------------------------------------------
// Quads

bool CvMMeshObj::CanJoinToQuad(CvMLine* line) {
  if (line->mFaceA == nullptr || line->mFaceB == nullptr) return false;
  for (CvMFace* f : {line->mFaceA, line->mFaceB}) {
    CvMLine* lines[3];
    f->GetLines(lines);
    for (CvMLine* l : lines) {
      if (l->mFlags & kCvLineDiagonal) return false;
    }
  }
  return true;
}

bool CvMMeshObj::JoinToQuad(CvMLine* line) {
  CV_ASSERT(line != nullptr);
  if (!CanJoinToQuad(line)) return false;
  // The line and both faces are copied before the first change, so a failed copy leaves the pair
  // as it was.
  line->SaveUndoCopy();
  line->mFaceA->SaveUndoCopy();
  line->mFaceB->SaveUndoCopy();
  if (CvPending()) return false;
  line->mFlags &= ~(static_cast<uint32_t>(kCvLineSharp) | kSharpnessBits);
  line->mFlags |= kCvLineDiagonal;
  // A quad shows one shader: where the two faces differ, the one on mFaceA wins.
  if (line->mFaceA->mShader != line->mFaceB->mShader) line->mFaceB->SetShader(line->mFaceA->mShader);
  return true;
}

// Null means the face stands alone as a triangle: it has no diagonal, or nothing lies beyond it.
CvMFace* CvMMeshObj::QuadPartner(CvMFace* face) {
  CvMLine* lines[3];
  face->GetLines(lines);
  for (CvMLine* l : lines) {
    if (l->mFlags & kCvLineDiagonal) return l->mFaceA == face ? l->mFaceB : l->mFaceA;
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// The polygon of a face

namespace {

// Copies corner c of f into slot j of each output that is not null. With textured set, f must have
// mCornerUV, which FaceIsTextured tests. Without it the coordinates are 0, and without corner
// normals the normal is (0, 1, 0).
void CornerData(const CvMFace* f, int c, bool textured, double (*outUV)[2], int j, uint8_t* outFlags,
                CvVec3* outNormals) {
  if (outUV != nullptr) {
    if (textured) {
      outUV[j][0] = f->mCornerUV->mUV[c][0];
      outUV[j][1] = f->mCornerUV->mUV[c][1];
    } else {
      outUV[j][0] = outUV[j][1] = 0.0;
    }
  }
  if (outFlags != nullptr) outFlags[j] = f->mCornerFlags[c];
  if (outNormals != nullptr) {
    outNormals[j] = f->CornerNormals() != nullptr ? f->CornerNormals()->mNormal[c] : CvVec3{0.0, 1.0, 0.0};
  }
}

bool FaceIsTextured(const CvMFace* f) { return CvMShaderHasTexturePixels(f->mShader) && f->mCornerUV != nullptr; }

}  // namespace

// Returns the corner count, 3 or 4. For a triangle outCorners[3] is left unwritten and outLines[3]
// and [4] are null; for a quad outLines[4] is the hidden diagonal. The last three outputs may be
// null, outPartner may not.
int GetFacePolygon(CvMFace* face, CvMFace** outPartner, CvMLine* outLines[5], CvMVertex* outCorners[4],
                   double (*outUV)[2], uint8_t* outCornerFlags, CvVec3* outNormals) {
  for (int i = 0; i < 5; ++i) outLines[i] = nullptr;
  CvMLine* lines[3];
  CvMVertex* corners[3];
  face->GetLines(lines);
  face->GetCorners(corners);

  int k = -1;
  for (int i = 0; i < 3; ++i) {
    if (lines[i]->mFlags & kCvLineDiagonal) k = i;
  }
  CvMFace* partner = nullptr;
  if (k >= 0) partner = lines[k]->mFaceA == face ? lines[k]->mFaceB : lines[k]->mFaceA;

  // A diagonal with no face on its other side also ends up here, so the face is returned as a
  // plain triangle.
  if (partner == nullptr) {
    *outPartner = nullptr;
    const bool textured = FaceIsTextured(face);
    for (int i = 0; i < 3; ++i) {
      outLines[i] = lines[i];
      outCorners[i] = corners[i];
      CornerData(face, i, textured, outUV, i, outCornerFlags, outNormals);
    }
    return 3;
  }

  *outPartner = partner;
  CvMLine* pl[3];
  CvMVertex* pc[3];
  partner->GetLines(pl);
  partner->GetCorners(pc);
  int i = -1;
  for (int j = 0; j < 3; ++j) {
    if (pl[j] == lines[k]) i = j;
  }
  CV_ASSERT(i >= 0);
  // The outline starts just after the diagonal in each face. With the diagonal at k = 1 here and i
  // = 0 in the partner, it is lines[2], lines[0], pl[1], pl[2], a closed ring because the
  // diagonal's ends join the two halves.
  outLines[0] = lines[(k + 1) % 3];
  outLines[1] = lines[(k + 2) % 3];
  outLines[2] = pl[(i + 1) % 3];
  outLines[3] = pl[(i + 2) % 3];
  outLines[4] = lines[k];
  for (int j = 0; j < 4; ++j) {
    CvMLine* here = outLines[j];
    CvMLine* next = outLines[(j + 1) % 4];
    CvMVertex* corner;
    // Corner j is the end of line j that the next line does not share, the start of line j along
    // the ring. For lines P-Q and Q-R the corner is P.
    if (!next->HasEnd(here->mV0)) {
      corner = here->mV0;
    } else {
      corner = here->mV1;
    }
    CV_ASSERT(next->HasEnd(here->mV0) || next->HasEnd(here->mV1));
    outCorners[j] = corner;
  }
  // Coordinates are used only if both halves have them; otherwise all four are 0, so a quad never
  // mixes real and filler values.
  const bool textured = FaceIsTextured(face) && FaceIsTextured(partner);
  for (int j = 0; j < 4; ++j) {
    // The two corners on the diagonal belong to both faces, and the data of the face asked for
    // wins. The partner supplies only the corner across the diagonal.
    int c = face->CornerIndex(outCorners[j]);
    if (c >= 0) {
      CornerData(face, c, textured, outUV, j, outCornerFlags, outNormals);
      continue;
    }
    c = partner->CornerIndex(outCorners[j]);
    CV_ASSERT(c >= 0);
    CornerData(partner, c, textured, outUV, j, outCornerFlags, outNormals);
  }
  return 4;
}

// ---------------------------------------------------------------------------
// Group trees

void CvMMeshObj::CollectGroupTree(CvMGroup* g, CvArray<CvMGroup*>* out) {
  const int64_t mark = mMarkCounter;
  auto take = [&](CvMGroup* x) {
    x->mMark = mark;
    if (out != nullptr && !out->Add(x)) {
      CvOutOfMemory();
      return false;
    }
    return true;
  };
  // Marking g and its ancestors first brings in the root, which makes siblings reachable below:
  // with g and h under R, starting at g takes g and R, then h through R.
  for (CvMGroup* x : CvMGroupAndParents(g)) {
    if (x->mMark == mark) continue;
    if (!take(x)) return;
  }
  if (CvPending()) return;
  for (CvMGroup* x : *mGroups) {
    if (x->mMark == mark) continue;
    bool inTree = false;
    // The whole chain of parents is searched, not just the direct one, so a group is found even
    // when it is listed before its parent.
    for (CvMGroup* y : CvMGroupAndParents(x->mParentGroup)) {
      if (y->mMark == mark) {
        inTree = true;
        break;
      }
    }
    if (inTree && !take(x)) return;
  }
}

void CvMMeshObj::SetGroupTreeValue(CvMGroup* g, int value) {
  CvArray<CvMGroup*> tree(8);
  NextMark();
  CollectGroupTree(g, &tree);
  // A second fresh mark keeps later passes from mistaking this tree's marks for their own.
  NextMark();
  for (CvMGroup* x : tree) x->mGroupValue = value;
}

void CvMMeshObj::SetAllGroupsValue(int value) {
  for (CvMGroup* x : *mGroups) x->mGroupValue = value;
}

// A null parent asks for a new group. The parent is returned even when a backup failed part-way,
// so callers check CvPending rather than the result.
CvMGroup* CvMMeshObj::NestGroups(CvMGroup* parent, const CvArray<CvMGroup*>& groups) {
  if (parent == nullptr) {
    parent = NewGroup();
    if (parent == nullptr) return nullptr;
  }
  for (int i = 0; i < groups.mCount; ++i) {
    CvMGroup* g = groups[i];
    // A group under itself would make its tree a cycle.
    if (g == parent) continue;
    g->SaveUndoCopy();
    if (CvPending()) return parent;
    g->mParentGroup = parent;
  }
  return parent;
}

// Only elements without a group join the new one. A line that has a group is skipped along with
// its ends, so an existing grouping is never overwritten. Either list may be null.
CvMGroup* CvMMeshObj::MakeGroupFromLines(const CvArray<CvMVertex*>* vertices, const CvArray<CvMLine*>* lines) {
  CvMGroup* g = NewGroup();
  if (g == nullptr) return nullptr;
  auto give = [&](CvMVertex* v) {
    if (v->Group() != nullptr) return;
    v->SaveUndoCopy();
    v->SetGroup(g);
  };
  if (lines != nullptr) {
    for (int i = 0; i < lines->mCount && !CvPending(); ++i) {
      CvMLine* l = (*lines)[i];
      if (l->Group() != nullptr) continue;
      l->SaveUndoCopy();
      l->SetGroup(g);
      give(l->mV0);
      give(l->mV1);
    }
  }
  if (vertices != nullptr) {
    for (int i = 0; i < vertices->mCount && !CvPending(); ++i) give((*vertices)[i]);
  }
  return g;
}

// Direct children become roots of their own; they are not handed to g's parent. Elements that name
// g are not touched here, so ClearGroupFromElements has to run before, as in UngroupSelection.
void CvMMeshObj::Ungroup(CvMGroup* g) {
  // The children are gathered before any is changed, so running out of room here leaves the tree
  // as it was.
  CvArray<CvMGroup*> children(8);
  for (CvMGroup* x : *mGroups) {
    if (x->mParentGroup == g && !children.Add(x)) {
      CvOutOfMemory();
      return;
    }
  }
  for (CvMGroup* x : children) {
    x->SaveUndoCopy();
    if (CvPending()) return;
    x->mParentGroup = nullptr;
  }
  g->SaveUndoCopy();
  if (CvPending()) return;
  g->Delete();
}

// Only elements naming g itself are cleared; those of groups nested in g keep their group.
void CvMMeshObj::ClearGroupFromElements(CvMGroup* g) {
  for (CvMLine* l : *mLines) {
    if (l->Group() != g) continue;
    l->SaveUndoCopy();
    if (CvPending()) return;
    l->SetGroup(nullptr);
  }
  for (CvMVertex* v : *mVertices) {
    if (v->Group() != g) continue;
    v->SaveUndoCopy();
    if (CvPending()) return;
    v->SetGroup(nullptr);
  }
}

// Joins whole trees, not single groups. Two roots and nothing ungrouped get a new parent; one root
// plus ungrouped elements goes under the group made for those; ungrouped elements alone just get a
// group; one root alone changes nothing.
void CvMMeshObj::GroupSelection() {
  CvArray<CvMLine*> selected(64);
  CollectSelected(0, nullptr, &selected, nullptr);
  if (CvPending()) return;
  NextMark();
  const int64_t mark = mMarkCounter;
  CvArray<CvMGroup*> roots(8);
  // Counts looks, not elements: an end shared by two selected lines counts twice. Only whether it
  // is above zero matters.
  int ungrouped = 0;
  auto look = [&](CvMGroup* g) {
    if (g == nullptr) {
      ++ungrouped;
      return true;
    }
    CvMGroup* r = g->FindRoot();
    // The mark on the root lists each tree once, however many selected elements lie in it.
    if (r->mMark == mark) return true;
    r->mMark = mark;
    if (!roots.Add(r)) {
      CvOutOfMemory();
      return false;
    }
    return true;
  };
  for (CvMLine* l : selected) {
    if (!look(l->Group()) || !look(l->mV0->Group()) || !look(l->mV1->Group())) return;
  }
  CvMGroup* made = nullptr;
  if (ungrouped > 0) {
    made = MakeGroupFromLines(nullptr, &selected);
    if (CvPending()) return;
  }
  if (roots.mCount > 1 || (roots.mCount == 1 && made != nullptr)) NestGroups(made, roots);
}

// Takes away only the outermost group of each selected tree, so groups nested in it survive as
// roots. outChanged turns 1 once the first group is gone, even if a later one fails.
void CvMMeshObj::UngroupSelection(uint8_t* outChanged) {
  *outChanged = 0;
  CvArray<CvMLine*> selected(64);
  CollectSelected(0, nullptr, &selected, nullptr);
  if (CvPending()) return;
  NextMark();
  const int64_t mark = mMarkCounter;
  CvArray<CvMGroup*> roots(8);
  for (CvMLine* l : selected) {
    // The three groups are read before the body runs, so clearing a root's elements does not alter
    // this list. Later lines may then read null and are skipped.
    for (CvMGroup* g : {l->Group(), l->mV0->Group(), l->mV1->Group()}) {
      if (g == nullptr) continue;
      CvMGroup* r = g->FindRoot();
      if (r->mMark == mark) continue;
      r->mMark = mark;
      // The elements must let go of the root before the loop below deletes it, or they would name
      // a group that is gone.
      ClearGroupFromElements(r);
      if (CvPending()) return;
      if (!roots.Add(r)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  for (CvMGroup* r : roots) {
    Ungroup(r);
    if (CvPending()) return;
    *outChanged = 1;
  }
  DeleteOrphanGroups();
}

// A group stays if some line or vertex names it or any group below it; the rest are deleted.
void CvMMeshObj::DeleteOrphanGroups() {
  BeginEdit();
  if (CvPending()) return;
  NextMark();
  // Without groups there is nothing to walk the elements for.
  if (mGroups->IsEmpty()) return;
  const int64_t mark = mMarkCounter;
  auto keep = [&](CvMGroup* g) {
    for (CvMGroup* p : CvMGroupAndParents(g)) {
      // A marked ancestor means an earlier walk already marked everything above it, so the climb
      // can stop.
      if (p->mMark == mark) break;
      p->mMark = mark;
    }
  };
  for (CvMLine* l : *mLines) keep(l->Group());
  for (CvMVertex* v : *mVertices) keep(v->Group());
  CvArray<CvMGroup*> orphans(8);
  for (CvMGroup* g : *mGroups) {
    if (g->mMark != mark && !orphans.Add(g)) {
      CvOutOfMemory();
      return;
    }
  }
  for (CvMGroup* g : orphans) {
    g->SaveUndoCopy();
    if (CvPending()) return;
    g->Delete();
  }
}

// Flags the tree of g with mGroupValue 1, picks the elements of flagged groups, then sets the
// flags back to 0. A null list skips that kind. The result is the pending error state.
int CvMMeshObj::CollectGroupTreeElements(CvMGroup* g, CvArray<CvMFace*>* faces, CvArray<CvMLine*>* lines,
                                         CvArray<CvMVertex*>* vertices) {
  SetGroupTreeValue(g, 1);
  NextMark();
  const int64_t mark = mMarkCounter;
  auto flagged = [](const CvMGroup* x) { return x != nullptr && x->mGroupValue != 0; };
  bool ok = true;
  if (vertices != nullptr) {
    for (CvMVertex* v : *mVertices) {
      // Vertices without a line are left out, and the mark keeps one that an earlier ring took
      // from being gathered again.
      if (v->mLine == nullptr || v->mMark == mark || !flagged(v->Group())) continue;
      if (!v->MarkAndCollectRing(mark, *vertices)) {
        ok = false;
        break;
      }
    }
  }
  if (ok && lines != nullptr) {
    for (CvMLine* l : *mLines) {
      if (flagged(l->Group()) && !lines->Add(l)) {
        ok = false;
        break;
      }
    }
  }
  if (ok && faces != nullptr) {
    for (CvMFace* f : *mFaces) {
      CvMLine* fl[3];
      f->GetLines(fl);
      // The three lines need only lie in the same tree; they may belong to different groups of it.
      if (flagged(fl[0]->Group()) && flagged(fl[1]->Group()) && flagged(fl[2]->Group()) && !faces->Add(f)) {
        ok = false;
        break;
      }
    }
  }
  // Must run on failure too, which is why the loops above break instead of returning: a flag left
  // at 1 would leak into the next collection.
  SetAllGroupsValue(0);
  if (!ok) CvOutOfMemory();
  return CvErrorNow();
}

// ---------------------------------------------------------------------------
// Piece marking over lines drawn inside faces
//
// The three operations continue in one another; the walk keeps its own
// list of pending steps (last in, first out), so long curves and large
// pieces cannot exhaust the stack, and the steps run in the order nested
// calls would run them. A step that tests a mark tests it when it runs.

namespace {

enum class PieceStep { kFromPoint, kFromLineEnd, kAlongCurve, kAlongCurveIfBelow };

// One pending call of the walk. The line is null for kFromPoint, which finds its lines from the
// vertex.
struct PieceTask {
  PieceStep step;
  CvMVertex* v;
  CvMLine* line;
};

CvMFace* DrawnFace(const CvMLine* l) { return l->RefItem() != nullptr ? l->RefItem()->mFace : nullptr; }

class PieceWalk {
 public:
  explicit PieceWalk(int64_t mark) : mMark(mark) {}

  void Run(PieceStep step, CvMVertex* v, CvMLine* line) {
    if (!Push(step, v, line)) return;
    while (mTasks.mCount > 0) {
      // The task is copied out because the step it starts pushes new tasks into the slot just
      // freed.
      const PieceTask t = mTasks[--mTasks.mCount];
      switch (t.step) {
        case PieceStep::kFromPoint: FromPoint(t.v); break;
        case PieceStep::kFromLineEnd: FromLineEnd(t.v, t.line); break;
        case PieceStep::kAlongCurve: AlongCurve(t.v, t.line); break;
        case PieceStep::kAlongCurveIfBelow:
          // The test waits until the task is popped, since steps run in the meantime may have
          // marked this line by another route.
          if (t.line->mMark < mMark) AlongCurve(t.v, t.line);
          break;
      }
      if (CvPending()) return;
    }
  }

 private:
  bool Push(PieceStep step, CvMVertex* v, CvMLine* line) {
    if (!mTasks.Add(PieceTask{step, v, line})) {
      CvOutOfMemory();
      return false;
    }
    return true;
  }

  // Calls made in order a, b run a first: push b, then a.
  void FromPoint(CvMVertex* v) {
    CvMLine* first = v->mLine;
    if (first == nullptr) return;
    CvMLine* second = first->NextAroundVertex(v);
    if (second != first) Push(PieceStep::kAlongCurveIfBelow, v, second);
    Push(PieceStep::kAlongCurveIfBelow, v, first);
  }

  // The line and its faces are marked even if v was reached before; only the spreading from v
  // stops at a marked vertex.
  void FromLineEnd(CvMVertex* v, CvMLine* line) {
    line->mMark = mMark;
    if (line->mFaceA != nullptr) line->mFaceA->mMark = mMark;
    if (line->mFaceB != nullptr) line->mFaceB->mMark = mMark;
    if (v->mMark == mMark) return;
    v->mMark = mMark;
    // Entries below start belong to earlier steps and must stay put. If start is 2 and A, B, C
    // land in slots 2 to 4, the reversal leaves C, B, A, and A is popped first.
    const int start = mTasks.mCount;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (l != line) {
        CvMVertex *p, *last;
        l->AttachedRange(&p, &last);
        // Leaving v along l, the first thing met is the attached point closest to v: the first of
        // the range from mV0, the last from mV1. Only a line without such points is followed to
        // its far end.
        CvMVertex* nearest = v == l->mV0 ? p : last;
        bool ok = nearest != nullptr ? Push(PieceStep::kFromPoint, nearest, nullptr)
                                     : Push(PieceStep::kFromLineEnd, l->OtherEnd(v), l);
        if (!ok) return;
      }
    }
    // Pushed in walk order; reversed so the first line's step runs first.
    for (int i = start, j = mTasks.mCount - 1; i < j; ++i, --j) {
      const PieceTask tmp = mTasks[i];
      mTasks[i] = mTasks[j];
      mTasks[j] = tmp;
    }
  }

  // Follows a drawn curve from v to the first unmarked vertex q that sits on a line s, then
  // continues along s and along the curve beyond q. If v is such a vertex itself, no walking is
  // needed.
  void AlongCurve(CvMVertex* v, CvMLine* line) {
    if (CvMFace* f = DrawnFace(line)) f->mMark = mMark;
    CvMVertex* q = nullptr;
    CvMLine* cur = line;
    if (v->OnLine() != nullptr && v->mMark != mMark) {
      q = v;
    } else {
      CvMVertex* at = v;
      // Each round marks one line, and a marked next line or a dead end stops the walk, so a
      // closed curve ends too.
      for (;;) {
        cur->mMark = mMark;
        CvMVertex* far = cur->OtherEnd(at);
        if (far->OnLine() != nullptr && far->mMark != mMark) {
          q = far;
          break;
        }
        CvMLine* next = at == cur->mV0 ? cur->PrevAroundVertex(far) : cur->NextAroundVertex(far);
        if (next == cur || next->mMark == mMark) return;
        at = far;
        cur = next;
      }
    }
    CvMLine* s = q->OnLine();
    q->mMark = mMark;
    s->mMark = mMark;

    // Each condition that holds reverses the direction along s. None or two of them lead towards
    // mV1; one or three lead towards mV0, as with 1, -1, 1, -1. Changing how one is read turns the
    // walk to the other side of the curve.
    int sign = 1;
    if (cur->SideWord() == 1) sign = -sign;
    if (q == cur->mV0) sign = -sign;
    if (DrawnFace(cur) == s->mFaceA) sign = -sign;
    CvMVertex* along = sign >= 0 ? s->NextAttached(q) : s->PrevAttached(q);
    // The turn along s runs after the curve's other side is done.
    const bool ok = along != nullptr ? Push(PieceStep::kFromPoint, along, nullptr)
                                     : Push(PieceStep::kFromLineEnd, sign >= 0 ? s->mV1 : s->mV0, s);
    if (!ok) return;
    CvMLine* other = cur->NextAroundVertex(q);
    if (other != cur) Push(PieceStep::kAlongCurveIfBelow, q, other);
  }

  int64_t mMark;
  CvArray<PieceTask> mTasks{64};
};

}  // namespace

// Lines whose mark is at or above the one passed count as done, so it must be higher than older
// marks. Elements given it beforehand act as borders of the piece.
void CvMMeshObj::MarkPieceFromPoint(CvMVertex* v, int64_t mark) {
  PieceWalk(mark).Run(PieceStep::kFromPoint, v, nullptr);
}

void CvMMeshObj::MarkPieceFromLineEnd(CvMVertex* v, CvMLine* line, int64_t mark) {
  PieceWalk(mark).Run(PieceStep::kFromLineEnd, v, line);
}

// The given line is followed whatever its mark; the test for a lower mark applies only to the
// steps queued later.
void CvMMeshObj::MarkPieceAlongCurve(CvMVertex* v, CvMLine* line, int64_t mark) {
  PieceWalk(mark).Run(PieceStep::kAlongCurve, v, line);
}

// ---------------------------------------------------------------------------
// Lines drawn inside faces

void CvMMeshObj::BackupFacesWithDrawnLines() {
  BeginEdit();
  if (CvPending()) return;
  CvArray<CvMFace*> drawn(32);
  for (CvMFace* f : *mFaces) {
    if (f->LineRefs() == nullptr || f->LineRefs()->IsEmpty()) continue;
    if (!drawn.Add(f)) {
      CvOutOfMemory();
      return;
    }
  }
  CvArray<CvMFace*> faces(64);
  CollectFacesAndNeighbours(&drawn, &faces);
  if (CvPending()) return;
  BackupElementsDeep(&faces, nullptr, nullptr);
}

void CvMMeshObj::DeleteDrawnLines() {
  CvArray<CvMLine*> drawn(32);
  for (CvMLine* l : *mLines) {
    if (l->RefItem() == nullptr || l->mUndoState >= 10) continue;
    // A line with a face on either side is part of the surface, so it stays even if it has a
    // RefItem.
    if (l->mFaceA != nullptr || l->mFaceB != nullptr) continue;
    if (!drawn.Add(l)) {
      CvOutOfMemory();
      return;
    }
  }
  for (CvMLine* l : drawn) {
    // Asked again at its turn, so a line that is already gone by then is not deleted twice.
    if (!l->IsDeleted()) l->Delete(2);
  }
  // Gathered after the lines are deleted, so that ends which just lost their last line count. The
  // sweep looks at the whole vertex list, not just at ends of drawn lines.
  CvArray<CvMVertex*> bare(32);
  for (CvMVertex* v : *mVertices) {
    if (v->mLine != nullptr || v->mUndoState >= 10) continue;
    if (!bare.Add(v)) {
      CvOutOfMemory();
      return;
    }
  }
  for (CvMVertex* v : bare) {
    if (!v->IsDeleted()) v->Delete();
  }
}

// ---------------------------------------------------------------------------
// Selection centre

CvVec3 CvMMeshObj::RegionCentre(CvVec3* out) {
  bool any = false;
  CvVec3 lo{0.0, 0.0, 0.0};
  CvVec3 hi{0.0, 0.0, 0.0};
  for (CvMVertex* v : *mVertices) {
    if ((v->mFlags & kCvVtxSelected) == 0) continue;
    const CvVec3& p = v->mPos;
    // The first selected vertex sets both corners. Growing the box from the zeros above would pull
    // the origin into it.
    if (!any) {
      lo = hi = p;
      any = true;
      continue;
    }
    lo = CvVec3{std::fmin(lo.x, p.x), std::fmin(lo.y, p.y), std::fmin(lo.z, p.z)};
    hi = CvVec3{std::fmax(hi.x, p.x), std::fmax(hi.y, p.y), std::fmax(hi.z, p.z)};
  }
  const CvVec3 c = any ? CvVec3{(lo.x + hi.x) * 0.5, (lo.y + hi.y) * 0.5, (lo.z + hi.z) * 0.5} : CvVec3{0.0, 0.0, 0.0};
  if (out != nullptr) *out = c;
  return c;
}
