// Clean-up of the mesh beyond the degenerates: vertices that add nothing to
// the surface removed, quads hidden again after a cut, coincident boundaries
// zipped, and small whole-mesh passes. The degenerate clean-up is in
// CvMMeshObjDegenerates.cpp, the consistency checks in
// CvMMeshObjConsistency.cpp; what they share in mesh/CvMCleanupShared.h.
//
//   IsFlatFan / FindDissolvableLine / FindDissolvableCutLine /
//   DissolveVertexAlong / DissolveFlatVertices / MarkSetAndInnerLines
//                          vertices that add nothing to the surface removed
//   RestoreQuadDiagonals / CollinearLineAtVertex   quads hidden again after a cut
//   MergeBoundaryLinePairs* / LinkOpenLinesAtVertex  coincident boundaries zipped
//   RemoveIsolatedVertices / IsClosed / SetSharpByAngle
//
// Working sets are chosen by mark (a mark below 0 means every element) and
// always collected before anything changes: a repair may delete elements
// that were collected later, so each one is tested for life before use.
// A rule broken here refuses the operation (error state set, the command
// rolls back) instead of ending the program.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvHugeMem.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMCleanupShared.h"
#include "mesh/CvMListOrder.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvm::Cross;
using cvm::Dot;
using cvm::Sub;
using cvwalk::ForLinesAround;
using cvwalk::NextAt;
using namespace cvcleanup;

// ---------------------------------------------------------------------------
// Dissolving flat vertices

bool CvMMeshObj::IsFlatFan(CvMVertex* v, CvMLine* a, CvMLine* b) {
  if (a == b || !a->HasEnd(v) || !b->HasEnd(v)) return false;
  const CvVec3 d1 = cvm::Unit(Sub(a->OtherEnd(v)->mPos, v->mPos));
  const CvVec3 d2 = cvm::Unit(Sub(v->mPos, b->OtherEnd(v)->mPos));
  if (Len(Cross(d1, d2)) > kFlatLimit) return false;
  // Parallel but opposite: b doubles back along a, there is no straight
  // line through v to keep.
  if (Dot(d1, d2) <= 0.0) return false;

  CvMFace* first = nullptr;
  CvVec3 n0{0.0, 0.0, 0.0};
  // An open wedge is harmless only when it is the whole side: then the
  // side's border is the straight line a-b itself.
  auto meet = [&](CvMFace* f, bool wholeSide) {
    if (f == nullptr) return wholeSide;
    const CvVec3 n = f->GetNormal();
    if (first == nullptr) {
      first = f;
      n0 = n;
      return true;
    }
    return Len(Cross(n, n0)) <= kFlatLimit && Dot(n, n0) >= 0.0 && f->mShader == first->mShader;
  };
  const bool singleNext = a->NextAroundVertex(v) == b;
  int steps = 0;
  for (CvMLine* l = a; l != b; l = l->NextAroundVertex(v)) {
    if (!meet(l->FaceFrom(v), singleNext) || ++steps > v->mLineCount) return false;
  }
  const bool singlePrev = a->PrevAroundVertex(v) == b;
  steps = 0;
  for (CvMLine* l = a; l != b; l = l->PrevAroundVertex(v)) {
    if (!meet(l->FaceTo(v), singlePrev) || ++steps > v->mLineCount) return false;
  }
  return true;
}

bool CvMMeshObj::FindDissolvableLine(CvMVertex* v, int64_t mark, CvMLine** outLine) {
  *outLine = nullptr;
  CvMLine* const first = v->mLine;
  if (first == nullptr) return false;
  CvMLine* q = first;
  int i = 0;
  do {
    if (EqualMark(mark, q->mMark)) {
      int j = 0;
      for (CvMLine* r = q->NextAroundVertex(v); r != first && ++j <= v->mLineCount; r = r->NextAroundVertex(v)) {
        if (EqualMark(mark, r->mMark) && IsFlatFan(v, q, r)) {
          *outLine = q;
          return true;
        }
      }
    }
    q = q->NextAroundVertex(v);
  } while (q != first && ++i <= v->mLineCount);
  return false;
}

bool CvMMeshObj::FindDissolvableCutLine(CvMVertex* v, int64_t /*mark*/, CvMLine** outLine) {
  *outLine = nullptr;
  if (v->mRingNext != v || v->mUndoState != kCvMNew || v->mLineCount < 4 || v->mLine == nullptr) return false;
  bool ok = true;
  bool anyDiagonal = false;
  int visible = 0;
  ForLinesAround(v, [&](CvMLine* l) {
    if (l->mUndoState != kCvMNew || l->mFaceA == nullptr || l->mFaceB == nullptr || l->IsEffectivelySharp()) {
      ok = false;
      return false;
    }
    if (l->mFlags & kCvLineDiagonal) {
      anyDiagonal = true;
    } else {
      ++visible;
    }
    return true;
  });
  if (!ok || !anyDiagonal || visible > 4) return false;

  if (v->mFlags & kCutTemp) {
    v->mFlags &= ~kCutTemp;
    ForLinesAround(v, [&](CvMLine* l) {
      if (!(l->mFlags & kCvLineCut)) return true;
      *outLine = l;
      return false;
    });
    return *outLine != nullptr;
  }
  CvMLine* const first = v->mLine;
  CvMLine* a = first;
  int i = 0;
  do {
    if (a->mFlags & kCvLineCut) {
      const CvVec3 da = Direction(a);
      int j = 0;
      for (CvMLine* b = a->NextAroundVertex(v); b != first && ++j <= v->mLineCount; b = b->NextAroundVertex(v)) {
        if ((b->mFlags & kCvLineCut) && std::fabs(Dot(da, Direction(b))) > kCutPairCos) {
          *outLine = a;
          return true;
        }
      }
    }
    a = a->NextAroundVertex(v);
  } while (a != first && ++i <= v->mLineCount);
  return false;
}

bool CvMMeshObj::DissolveVertexAlong(CvMVertex* v, CvMLine* line) {
  const bool done = CollapseLine(line, v);
  TakeCollapseRefusal();
  return done && !CvPending();
}

bool CvMMeshObj::DissolveFlatVertices(int* count, int64_t mark, bool useCutTest) {
  struct Pair {
    CvMVertex* v;
    CvMLine* line;
  };
  CvArray<Pair> pairs(64);
  // The search of the plain test only reads: the vertices are tested on a
  // few threads (from the order a pass before kept, where it still holds),
  // and the lines of those that pass are found again in list order. The
  // cut test clears a mark as it goes and walks the list here.
  const int parts = useCutTest ? 1 : CvIdleWorkerCount(static_cast<size_t>(std::max(mVertices->mCount, 0)));
  if (parts > 1) {
    std::vector<CvMVertex*> order;
    std::vector<uint8_t> hit;
    ScanList(
        *mVertices, parts, order, hit,
        [&](CvMVertex* v) {
          CvMLine* line = nullptr;
          return AtLeast(mark, v->mMark) && v->mLine != nullptr && FindDissolvableLine(v, mark, &line);
        },
        [](const CvMVertex*) {});
    for (size_t i = 0; i < order.size(); ++i) {
      if (hit[i] == 0) continue;
      CvMLine* line = nullptr;
      FindDissolvableLine(order[i], mark, &line);
      if (!pairs.Add(Pair{order[i], line})) {
        CvOutOfMemory();
        return false;
      }
    }
  } else {
    for (CvMVertex* v : *mVertices) {
      if (!AtLeast(mark, v->mMark) || v->mLine == nullptr) continue;
      CvMLine* line = nullptr;
      const bool found = useCutTest ? FindDissolvableCutLine(v, mark, &line) : FindDissolvableLine(v, mark, &line);
      if (found && !pairs.Add(Pair{v, line})) {
        CvOutOfMemory();
        return false;
      }
    }
  }
  bool ok = true;
  for (const Pair& p : pairs) {
    if (p.v->IsDeleted() || p.line->IsDeleted() || !p.line->HasEnd(p.v)) continue;
    CvMLine* line = p.line;
    if (!useCutTest) {
      // A dissolve next to this vertex may have bent its straight line:
      // the fan is judged again as it is now.
      if (!FindDissolvableLine(p.v, mark, &line)) continue;
    }
    if (!DissolveVertexAlong(p.v, line)) ok = false;
    ++*count;
    if (CvPending()) return false;
  }
  return ok;
}

bool CvMMeshObj::MarkSetAndInnerLines(const CvArray<CvMVertex*>& vertices) {
  NextMark();
  const int64_t m = mMarkCounter;
  for (CvMVertex* v : vertices) {
    if (!v->IsDeleted()) v->mMark = m;
  }
  // The lines between two of the vertices are found in their fans; only
  // a fan that does not close sends the search over every line.
  bool fansClosed = true;
  for (CvMVertex* v : vertices) {
    if (v->IsDeleted()) continue;
    fansClosed = EachLineAround(v, [&](CvMLine* l) {
      if (l->OtherEnd(v)->mMark == m) l->mMark = m;
    });
    if (!fansClosed) break;
  }
  if (!fansClosed) {
    for (CvMLine* l : *mLines) {
      if (l->mV0->mMark == m && l->mV1->mMark == m) l->mMark = m;
    }
  }
  int count = 0;
  return DissolveFlatVertices(&count, m, false);
}

// ---------------------------------------------------------------------------
// Quad diagonals after a cut

CvMLine* CvMMeshObj::CollinearLineAtVertex(CvMVertex* v, CvMLine* line) {
  const CvVec3 d = Direction(line);
  CvMLine* found = nullptr;
  ForLinesAround(v, [&](CvMLine* l) {
    if (l != line && std::fabs(Dot(d, Direction(l))) > kCollinearCos) {
      found = l;
      return false;
    }
    return true;
  });
  return found;
}

void CvMMeshObj::RestoreQuadDiagonals() {
  int count = 0;
  DissolveFlatVertices(&count, -1, true);
  if (CvPending()) return;
  NextMark();
  const int64_t m = mMarkCounter;
  auto candidate = [&](CvMLine* l) {
    if (l->mFlags & (kCutTemp | kCvLineCut | kCvLineDiagonal)) return false;
    if (l->mFaceA == nullptr || l->mFaceB == nullptr) return false;
    CvMLine* other;
    if (LinesBetween(l, &other) != 1) return false;
    CvMLine* const wings[4] = {l->mNextAtV0, l->mPrevAtV0, l->mPrevAtV1, l->mNextAtV1};
    bool cut = false;
    for (CvMLine* w : wings) {
      if (w->mFlags & kCvLineDiagonal) return false;
      if (w->mFlags & kCvLineCut) cut = true;
    }
    return cut;
  };
  for (CvMLine* l : *mLines) {
    if (candidate(l)) l->mMark = m;
  }
  auto endAllows = [&](CvMVertex* v, CvMLine* l) {
    CvMLine* c = CollinearLineAtVertex(v, l);
    return c == nullptr || c->mMark == m || (c->mFlags & kCvLineDiagonal) != 0;
  };
  for (CvMLine* l : *mLines) {
    if (candidate(l) && endAllows(l->mV0, l) && endAllows(l->mV1, l)) l->mFlags |= kCvLineDiagonal;
  }
  for (CvMLine* l : *mLines) l->mFlags &= ~kCutTemp;
  for (CvMVertex* v : *mVertices) v->mFlags &= ~kCutTemp;
}

// ---------------------------------------------------------------------------
// Small whole-mesh operations

int CvMMeshObj::RemoveIsolatedVertices() {
  CvArray<CvMVertex*> lone(16);
  for (CvMVertex* v : *mVertices) {
    if (v->mLineCount <= 0 && v->mLine == nullptr && !lone.Add(v)) {
      CvOutOfMemory();
      return 0;
    }
  }
  for (CvMVertex* v : lone) v->Delete();
  return lone.mCount;
}

bool CvMMeshObj::IsClosed() {
  for (CvMLine* l : *mLines) {
    if (l->RefItem() == nullptr && (l->mFaceA == nullptr || l->mFaceB == nullptr)) return false;
  }
  return true;
}

namespace {

// Room for `count` items left as they come, from the huge-page store when
// it is large; throws std::bad_alloc when there is none.
template <class T>
class RoomFor {
 public:
  explicit RoomFor(size_t count) : mCount(std::max<size_t>(count, 1)), mAt(CvHugeAllocator<T>().allocate(mCount)) {}
  RoomFor(const RoomFor&) = delete;
  RoomFor& operator=(const RoomFor&) = delete;
  ~RoomFor() { CvHugeAllocator<T>().deallocate(mAt, mCount); }
  T& operator[](size_t i) { return mAt[i]; }

 private:
  size_t mCount;
  T* mAt;
};

}  // namespace

bool CvMMeshObj::SetSharpByAngle(double angle) {
  const double limit = std::cos(angle);
  // A line compares the normals of its two faces, so each face's normal is
  // worked out once first (a face has three lines), the faces and then the
  // lines in slices on a few threads; a line sets only its own flags. While
  // the pass runs a face holds its place in `faces` in its mark, and gets
  // its own mark back after.
  // The arrays come from the huge-page store: a million faces cost a first
  // pass a few dozen page faults, and later passes none.
  try {
    std::vector<CvMFace*, CvHugeAllocator<CvMFace*>> faces;
    std::vector<CvMLine*, CvHugeAllocator<CvMLine*>> lines;
    faces.reserve(static_cast<size_t>(std::max(mFaces->mCount, 0)));
    lines.reserve(static_cast<size_t>(std::max(mLines->mCount, 0)));
    for (CvMFace* f : *mFaces) faces.push_back(f);
    for (CvMLine* l : *mLines) {
      if (!(l->mFlags & kCvLineHidden)) lines.push_back(l);
    }
    const size_t faceCount = faces.size();
    // Left as they come: the pass below sets every entry (and touches the
    // new pages on the threads that use them).
    RoomFor<CvVec3> normals(faceCount);
    RoomFor<int64_t> marks(faceCount);
    // A face without lines has no normal; a line cannot name it either.
    RoomFor<uint8_t> known(faceCount);
    CvForkJoin(CvIdleWorkerCount(faceCount), [&](int part, int parts) {
      for (size_t i = CvSlice(faceCount, part, parts), end = CvSlice(faceCount, part + 1, parts); i < end; ++i) {
        CvMFace* f = faces[i];
        marks[i] = f->mMark;
        known[i] = f->mFirstLine != nullptr;
        if (!known[i]) continue;
        f->mMark = static_cast<int64_t>(i);
        normals[i] = f->GetNormal();
      }
    });
    auto normalOf = [&](const CvMFace* f, CvVec3& own) -> const CvVec3* {
      if (f == nullptr) return nullptr;
      const int64_t i = f->mMark;
      if (i >= 0 && static_cast<size_t>(i) < faceCount && faces[static_cast<size_t>(i)] == f &&
          known[static_cast<size_t>(i)]) {
        return &normals[static_cast<size_t>(i)];
      }
      own = f->GetNormal();  // a face outside the list
      return &own;
    };
    const size_t lineCount = lines.size();
    CvForkJoin(CvIdleWorkerCount(lineCount), [&](int part, int parts) {
      for (size_t i = CvSlice(lineCount, part, parts), end = CvSlice(lineCount, part + 1, parts); i < end; ++i) {
        CvMLine* l = lines[i];
        CvVec3 a, b;
        l->MarkSharpIfAngleFromNormals(limit, normalOf(l->mFaceA, a), normalOf(l->mFaceB, b));
      }
    });
    CvForkJoin(CvIdleWorkerCount(faceCount), [&](int part, int parts) {
      for (size_t i = CvSlice(faceCount, part, parts), end = CvSlice(faceCount, part + 1, parts); i < end; ++i) {
        faces[i]->mMark = marks[i];
      }
    });
  } catch (const std::bad_alloc&) {
    // Without room for the normals each line works its faces' out itself.
    for (CvMLine* l : *mLines) {
      if (!(l->mFlags & kCvLineHidden)) l->MarkSharpIfAngle(limit, true);
    }
  }
  return InvalidateGeometry();
}

// ---------------------------------------------------------------------------
// Coincident boundary lines

void CvMMeshObj::LinkOpenLinesAtVertex(const CvArray<CvMLine*>& lines, CvMVertex* v) {
  CvMLine* t = nullptr;  // face leaving v missing
  CvMLine* s = nullptr;  // face arriving at v missing
  int leaving = 0;
  int arriving = 0;
  for (CvMLine* l : lines) {
    if (!l->HasEnd(v) || (l->mFaceA != nullptr && l->mFaceB != nullptr)) {
      CV_REFUSE();
      return;
    }
    if (l->FaceFrom(v) == nullptr) {
      ++leaving;
      t = l;
    }
    if (l->FaceTo(v) == nullptr) {
      ++arriving;
      s = l;
    }
  }
  if (leaving != arriving || arriving > 1) {
    CV_REFUSE();
    return;
  }
  if (s == nullptr || s == t || NextAt(t, v) == s) return;
  // Between t and s lie other lines whose outer wedges are open too; joining
  // t to s would cut them off into a fan of their own, which one vertex
  // cannot hold.
  CV_REFUSE();
}

void CvMMeshObj::MergeBoundaryLinePairsNew() { MergeBoundaryLinePairs(true); }
void CvMMeshObj::MergeBoundaryLinePairsAll(const CvMTwinLines* twins) { MergeBoundaryLinePairs(false, twins); }

void CvMMeshObj::MergeBoundaryLinePairs(bool onlyNew, const CvMTwinLines* twins) {
  NextMark();
  const int64_t m = mMarkCounter;
  CvArray<CvMLine*> pairs(16);  // two entries per pair
  CvArray<CvMVertex*> ends(16);
  // Takes a line in list order; false when the search ends (refused or out
  // of memory).
  auto take = [&](CvMLine* l) {
    if ((onlyNew && l->mUndoState != kCvMNew) || l->mMark == m) return true;
    CvMLine* other;
    const int n = LinesBetween(l, &other);
    if (n > 2) {
      CV_REFUSE();
      return false;
    }
    if (other == nullptr) return true;
    l->mMark = m;
    other->mMark = m;
    if (!pairs.Add(l) || !pairs.Add(other)) {
      CvOutOfMemory();
      return false;
    }
    for (CvMVertex* e : {l->mV0, l->mV1}) {
      if (e->mMark == m) continue;
      e->mMark = m;
      if (!ends.Add(e)) {
        CvOutOfMemory();
        return false;
      }
    }
    return true;
  };
  const int parts = CvIdleWorkerCount(static_cast<size_t>(std::max(mLines->mCount, 0)));
  if (twins != nullptr && twins->mFound && !onlyNew) {
    // The check found the lines that may have a twin; every other line has
    // none, and taking it would change nothing.
    for (CvMLine* l : twins->mLines) {
      if (!take(l)) return;
    }
  } else if (parts > 1) {
    // Lines with a twin are rare: on a few threads they are found first (the
    // search only reads), then taken in list order.
    std::vector<CvMLine*> order;
    std::vector<uint8_t> twinned;
    ScanList(
        *mLines, parts, order, twinned,
        [&](const CvMLine* l) {
          CvMLine* other;
          return !(onlyNew && l->mUndoState != kCvMNew) && LinesBetween(l, &other) > 1;
        },
        NearEnds);
    for (size_t i = 0; i < order.size(); ++i) {
      if (twinned[i] && !take(order[i])) return;
    }
  } else {
    for (CvMLine* l : *mLines) {
      if (!take(l)) return;
    }
  }
  if (pairs.mCount == 0) return;

  // Each end's open lines without a twin, taken before any merge changes
  // the fans: open[first[i] .. first[i + 1]) belong to ends[i].
  CvArray<CvMLine*> open(16);
  CvArray<int> first(ends.mCount + 1);
  for (CvMVertex* v : ends) {
    if (!first.Add(open.mCount)) {
      CvOutOfMemory();
      return;
    }
    bool ok = true;
    ForLinesAround(v, [&](CvMLine* l) {
      if (l->mFaceA != nullptr && l->mFaceB != nullptr) return true;
      CvMLine* other;
      if (LinesBetween(l, &other) != 1) return true;
      ok = open.Add(l);
      return ok;
    });
    if (!ok) {
      CvOutOfMemory();
      return;
    }
  }
  if (!first.Add(open.mCount)) {
    CvOutOfMemory();
    return;
  }

  for (int i = 0; i < pairs.mCount; i += 2) {
    CvMLine* a = pairs[i];
    CvMLine* b = pairs[i + 1];
    if (a->IsDeleted() || b->IsDeleted()) continue;
    if (!a->MergeCoincident(b)) {
      CvSetError(kCvErrTooComplex);
      return;
    }
  }
  CvArray<CvMLine*> atVertex(8);
  for (int i = 0; i < ends.mCount; ++i) {
    if (ends[i]->IsDeleted()) continue;
    atVertex.mCount = 0;
    for (int j = first[i]; j < first[i + 1]; ++j) {
      if (!open[j]->IsDeleted() && !atVertex.Add(open[j])) {
        CvOutOfMemory();
        return;
      }
    }
    LinkOpenLinesAtVertex(atVertex, ends[i]);
    if (CvPending()) return;
  }
}
