// Polygon reduction: the cheapest lines collapse until the asked share of
// their end vertices is gone.
//
//   CountSetVertices      distinct end vertices of a line set
//   CollapseCostList      one cost record per live line
//   CollapseCheapest      collapses in cost order, one rating pass
//   ReduceLines           the passes: rate, cost, sort, collapse
//   RemoveSliverFaces     repair of needle triangles the collapses left
//                         (mesh/CvMMeshObjReduceSlivers.cpp)
//   ReduceAll / ReduceSelected   the Process-menu commands, with backups
//   ApplyEmptyOp*         a face-region hook with the same backups
//
// Cost of a line of length L whose flatter end rates F (about 1 on a flat
// interior vertex, less where the surface bends or a border turns):
// L (1.1 - (F + 2) / 3), four times that when both ends lie on a sharp line
// or an open border (their 0x10 feature mark). When exactly one end carries
// the mark the other end is the one removed, so borders and creases keep
// their vertices where they are.
//
// Ratings go stale as soon as a collapse moves a vertex. Rather than re-sort
// after each collapse, a pass stamps the lines around each surviving vertex
// and skips stamped records; passes 0 to 2 stop once half of what was left
// to do is done and the next pass rates again. Pass 3 runs to the end of its
// list, so a reduction takes at most four passes even when collapses are
// refused.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvHugeMem.h"
#include "core/CvMPoolReserve.h"
#include "core/CvMVecOps.h"
#include "core/CvMWalk.h"
#include "core/CvThreadChecks.h"
#include "mesh/CvMCollapseSort.h"
#include "mesh/CvMLoadAhead.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"
#include "mesh/CvMReduceParts.h"
#include "mesh/CvMRingFree.h"

using cvreduce::IsLive;
using cvwalk::FreshMark;
using cvreduce::RemoveSlivers;
using cvreduce::SliceStart;

namespace {

// A hint that the element's header and first fields are wanted soon.
inline void PrefetchElement(const void* e) {
  __builtin_prefetch(e);
  __builtin_prefetch(static_cast<const char*>(e) + 64);
}

// A hint that a line's fields up to its faces are wanted soon: all that a
// collapse reads of a line in a fan it walks (or moves) but does not
// delete.
inline void PrefetchFanLinks(const CvMLine* l) { cvload::LoadLines(l, &l->mFaceB + 1); }

// A hint that the faces and far ends of the lines around `v` are wanted
// soon, found by walking its fan (at most 32 lines; a broken fan ends the
// walk).
inline void PrefetchFan(const CvMVertex* v) {
  const CvMLine* const first = v->mLine;
  const CvMLine* l = first;
  for (int n = 0; l != nullptr && n < 32; ++n) {
    const bool at0 = l->mV0 == v;
    if (!at0 && l->mV1 != v) return;
    const CvMFace* f = at0 ? l->mFaceA : l->mFaceB;
    if (f != nullptr) __builtin_prefetch(&f->mFirstLine);
    __builtin_prefetch(&(at0 ? l->mV1 : l->mV0)->mPos);
    l = at0 ? l->mNextAtV0 : l->mNextAtV1;
    if (l == first) return;
    if (l != nullptr) PrefetchFanLinks(l);
  }
}

// A hint that the list links of the elements before and after `e` in its
// list are wanted soon.
inline void PrefetchListNeighbours(const CvMElement* e) {
  if (e->mPrev != nullptr) __builtin_prefetch(&e->mPrev->mNext);
  if (e->mNext != nullptr) __builtin_prefetch(&e->mNext->mPrev);
}

// The same for every cache line of the element: a collapse reads fields
// from all of them (an element's list links and owner lie at its two ends).
template <class T>
inline void PrefetchWhole(const T* e) {
  cvload::LoadLines(e, e + 1);
}

// f->GetNormal() for the face f in the wedge from line l to the next line
// around v, with the corners read from the fan: the face runs v, a, b
// (a at the far end of l, b at the far end of next), and the corner
// GetCorners puts first follows from which of its lines is f's first. Only
// f's first line is read from the face. A wedge that is no plain triangle
// takes GetNormal itself.
CvVec3 WedgeNormal(const CvMVertex* v, const CvMLine* l, const CvMLine* next, const CvMFace* f) {
  const CvMVertex* a = l->OtherEnd(v);
  const CvMVertex* b = next->OtherEnd(v);
  if (l == next || a == b || l->mFaceA == l->mFaceB || next->mFaceA == next->mFaceB) return f->GetNormal();
  const CvMLine* first = f->mFirstLine;
  if (first == l) return cvm::Unit(TriangleNormal(v->mPos, a->mPos, b->mPos));
  if (first == next) return cvm::Unit(TriangleNormal(b->mPos, v->mPos, a->mPos));
  return cvm::Unit(TriangleNormal(a->mPos, b->mPos, v->mPos));
}

// The flatness rating (kept in mFaceU while a reduction runs) and the
// feature mark of one vertex, in one walk of its fan: the values of
// CvMVertex::Flatness and ClassifyLines, with each face's normal computed
// once instead of twice. A fan of more faces than the buffer holds takes
// those two calls instead.
void RateVertex(CvMVertex* v) {
  bool open = false;
  bool sharp = false;
  if (v->mLine == nullptr) {
    v->mFaceU = 1.0;
  } else {
    constexpr int kBuffered = 32;
    CvVec3 normals[kBuffered];
    int count = 0;
    bool overflow = false;
    CvVec3 sum{0.0, 0.0, 0.0};
    CvMLine* openLine = nullptr;
    for (CvMLine* l : CvMLinesAround(v)) {
      CvMLine* next = l->NextAroundVertex(v);
      if (CvMFace* f = l->FaceFrom(v)) {
        const CvVec3 n = WedgeNormal(v, l, next, f);
        if (count < kBuffered) {
          normals[count++] = n;
        } else {
          overflow = true;
        }
        // A quad's two triangles count like one triangle.
        const bool diagonal = (l->mFlags & kCvLineDiagonal) || (next->mFlags & kCvLineDiagonal);
        sum = cvm::Add(sum, diagonal ? cvm::Scale(n, 0.5) : n);
      } else {
        openLine = l;
        open = true;
      }
      if (l->IsEffectivelySharp()) sharp = true;
    }
    if (overflow) {
      v->mFaceU = v->Flatness();
    } else {
      // The mean normal, as CvMVertex::ComputeNormal makes it.
      CvVec3 mean{0.0, 0.0, 1.0};
      if (count > 0) {
        const double l2 = cvm::Len2(sum);
        mean = l2 > 1e-16 ? cvm::Scale(sum, 1.0 / std::sqrt(l2)) : sum;
      }
      double m = 1.0;
      for (int i = 0; i < count; ++i) m = std::min(m, cvm::Dot(mean, normals[i]));
      double b = 0.0;
      if (openLine != nullptr) {
        const CvVec3 a = cvm::Unit(cvm::Sub(v->mPos, openLine->OtherEnd(v)->mPos));
        CvMLine* after = openLine->NextAroundVertex(v);
        const CvVec3 c = cvm::Unit(cvm::Sub(after->OtherEnd(v)->mPos, v->mPos));
        b = cvm::Dot(a, c) - 1.0;
      }
      v->mFaceU = m + b;
    }
  }
  if (open || sharp) {
    v->mFlags |= kCvVtxFeature;
  } else {
    v->mFlags &= ~static_cast<uint32_t>(kCvVtxFeature);
  }
}

// The cost record of a live line whose ends a (mV0) and b (mV1) are rated.
CvMCollapseCost CostOf(CvMLine* l, CvMVertex* a, CvMVertex* b) {
  const double length = std::sqrt(cvm::Len2(cvm::Sub(b->mPos, a->mPos)));
  const double flat = std::max(a->mFaceU, b->mFaceU);
  CvMCollapseCost r;
  r.mCost = length * (1.0 - (flat + 2.0) * 0.3333333333333333 + 0.1);
  const bool fa = (a->mFlags & kCvVtxFeature) != 0;
  const bool fb = (b->mFlags & kCvVtxFeature) != 0;
  if (fa && fb) r.mCost *= 4.0;
  r.mLine = l;
  r.mRemove = fa == fb ? nullptr : (fa ? b : a);
  return r;
}

CvMCollapseCost CostOf(CvMLine* l) { return CostOf(l, l->mV0, l->mV1); }

// A live line and its ends, as the costs read them.
struct LiveLine {
  CvMLine* mLine;
  CvMVertex* mV0;
  CvMVertex* mV1;
};

// The lines a reduction works on, wherever they are kept.
struct LineSpan {
  CvMLine** mItems;
  int mCount;
  CvMLine** begin() const { return mItems; }
  CvMLine** end() const { return mItems + mCount; }
};

// The room of one cost record, for a large array of them taken as fresh
// memory; the records are written before they are read.
struct CostRoom {
  alignas(CvMCollapseCost) unsigned char mBytes[sizeof(CvMCollapseCost)];
};

// Cost records held elsewhere, read like an array of them.
struct CostSpan {
  CvMCollapseCost* mItems;
  int mCount;
};

}  // namespace

void CvMMeshObj::RateReductionVertices(CvArray<CvMLine*>& lines) {
  const int64_t mark = mMarkCounter;
  for (CvMLine* l : lines) {
    if (l->IsDeleted()) continue;
    for (CvMVertex* v : {l->mV0, l->mV1}) {
      if (v->mMark == mark) continue;
      v->mMark = mark;
      RateVertex(v);
    }
  }
}

namespace {

// CountSetVertices on `threads` threads.
int CountEnds(CvMMeshObj* mesh, LineSpan lines, int threads) {
  const int64_t mark = FreshMark(mesh);
  const int slices = CvReduceSlices(lines.mCount);
  int counts[kCvMaxReduceSlices] = {};
  CvForkJoinChunks(threads, slices, [&](int slice, int) {
    const int to = SliceStart(lines.mCount, slice + 1, slices);
    int count = 0;
    for (int i = SliceStart(lines.mCount, slice, slices); i < to; ++i) {
      const CvMLine* l = lines.mItems[i];
      count += CvClaimMark(l->mV0, mark);
      count += CvClaimMark(l->mV1, mark);
    }
    counts[slice] = count;
  });
  int count = 0;
  for (int slice = 0; slice < slices; ++slice) count += counts[slice];
  return count;
}

}  // namespace

int CvMMeshObj::CountSetVertices(const CvArray<CvMLine*>& lines) {
  return CountEnds(this, LineSpan{lines.mItems, lines.mCount}, CvReduceParts(lines.mCount));
}

void CvMMeshObj::CollapseCostList(const CvArray<CvMLine*>& lines, CvArray<CvMCollapseCost>& out) {
  for (CvMLine* l : lines) {
    if (!IsLive(l)) continue;
    if (!out.Add(CostOf(l))) {
      CvOutOfMemory();
      return;
    }
  }
}

namespace {

// The collapses of one pass in record order (CollapseCheapest).
// sortFront(count) makes the first `count` records final and answers how
// many are (all of them when fewer); records are read only after that.
template <class Records, class SortFront>
bool CollapseInCostOrder(CvMMeshObj* mesh, const Records& records, int pass, int& remaining,
                         SortFront&& sortFront) {
  const int64_t mark = FreshMark(mesh);
  const int start = remaining;
  // Records come in cost order, so their lines lie anywhere in memory: the
  // lines a few records ahead are asked for early, and the ends of the next
  // ones, so that their loads overlap the collapses before them.
  // Nearer still, the four lines beside a live line and its two faces, and
  // then the fans around its ends further on, one line a step: most of both
  // fans a collapse walks. A collapse reads fields from every cache line of
  // these elements.
  // A record whose line is gone or already stamped when its turn to be
  // asked for comes is skipped then too (most records of a pass are): only
  // its line is asked for.
  constexpr int kLineAhead = 16;
  constexpr int kEndsAhead = 6;
  constexpr int kSidesAhead = 4;
  constexpr int kFanDepth = 4;
  auto wanted = [mark](const CvMLine* l) { return !l->IsDeleted() && l->mMark != mark; };
  ptrdiff_t sorted = 0;
  for (int i = 0; i < records.mCount; ++i) {
    if (i + kLineAhead >= sorted) sorted = sortFront(i + kLineAhead + 1);
    if (i + kLineAhead < records.mCount) PrefetchWhole(records.mItems[i + kLineAhead].mLine);
    if (i + kEndsAhead < records.mCount) {
      const CvMLine* soon = records.mItems[i + kEndsAhead].mLine;
      if (wanted(soon)) {
        PrefetchWhole(soon->mV0);
        PrefetchWhole(soon->mV1);
      }
    }
    if (i + kSidesAhead < records.mCount) {
      const CvMLine* soon = records.mItems[i + kSidesAhead].mLine;
      if (wanted(soon)) {
        for (const CvMLine* side : {soon->mNextAtV0, soon->mPrevAtV0, soon->mNextAtV1, soon->mPrevAtV1}) {
          PrefetchWhole(side);
        }
        for (const CvMFace* f : {soon->mFaceA, soon->mFaceB}) {
          if (f != nullptr) PrefetchWhole(f);
        }
      }
    }
    // The faces beyond the two lines at the far end that a collapse hands
    // over to the lines at the near end, found through those lines; the
    // far vertex of each of those lines and its neighbours around it, which
    // its deletion takes it out from between; and the list neighbours of
    // what a collapse deletes (the line, those two lines, its faces and its
    // far end), which the deletions link to each other.
    if (i + kSidesAhead - 1 < records.mCount) {
      const CvMLine* soon = records.mItems[i + kSidesAhead - 1].mLine;
      if (wanted(soon)) {
        const CvMVertex* v1 = soon->mV1;
        for (const CvMLine* side : {soon->mPrevAtV1, soon->mNextAtV1}) {
          for (const CvMFace* f : {side->mFaceA, side->mFaceB}) {
            if (f != nullptr) PrefetchWhole(f);
          }
          const CvMVertex* far = side->OtherEnd(v1);
          PrefetchElement(far);
          PrefetchListNeighbours(side);
          PrefetchElement(side->NextAroundVertex(far));
          PrefetchElement(side->PrevAroundVertex(far));
        }
        PrefetchListNeighbours(soon);
        PrefetchListNeighbours(v1);
        for (const CvMFace* f : {soon->mFaceA, soon->mFaceB}) {
          if (f != nullptr) PrefetchListNeighbours(f);
        }
      }
    }
    // The lines `depth` places from the line around each end, found
    // through the lines asked for a record before.
    for (int depth = 2; depth <= kFanDepth; ++depth) {
      const int at = i + kSidesAhead + 1 - depth;
      if (at >= records.mCount) continue;
      const CvMLine* soon = records.mItems[at].mLine;
      if (!wanted(soon)) continue;
      for (const CvMVertex* end : {soon->mV0, soon->mV1}) {
        const CvMLine* next = soon;
        const CvMLine* prev = soon;
        for (int k = 0; k < depth && next != nullptr; ++k) {
          next = next->HasEnd(end) ? next->NextAroundVertex(end) : nullptr;
        }
        for (int k = 0; k < depth && prev != nullptr; ++k) {
          prev = prev->HasEnd(end) ? prev->PrevAroundVertex(end) : nullptr;
        }
        if (next != nullptr) PrefetchFanLinks(next);
        if (prev != nullptr) PrefetchFanLinks(prev);
      }
    }
    const CvMCollapseCost& r = records.mItems[i];
    CvMLine* line = r.mLine;
    if (!IsLive(line) || line->mMark == mark) continue;
    if (r.mRemove != nullptr && r.mRemove->IsDeleted()) continue;
    CvMVertex* survivor = nullptr;
    const bool collapsed = mesh->CollapseLine(line, r.mRemove, &survivor);
    if (CvPending()) return true;
    // A refused collapse removes no vertex, so it does not count toward the
    // asked share.
    if (!collapsed) continue;
    if (--remaining <= 0) return true;
    if (pass < 3 && remaining < start / 2) return false;
    if (!IsLive(survivor) || survivor->mLine == nullptr) continue;
    for (CvMLine* l : CvMLinesAround(survivor)) l->mMark = mark;
  }
  return pass >= 3;
}

}  // namespace

bool CvMMeshObj::CollapseCheapest(const CvArray<CvMCollapseCost>& records, int pass, int& remaining) {
  return CollapseInCostOrder(this, records, pass, remaining, [&](ptrdiff_t) { return ptrdiff_t{records.mCount}; });
}

namespace {

// The pages of the scratch arrays of a reduction of `lines` lines: huge ones
// from this many lines on (each array then fills at least a few huge pages).
constexpr int kHugeRoomFrom = 1 << 18;
inline CvPageKind PagesFor(int lines) { return lines >= kHugeRoomFrom ? CvPageKind::kHuge : CvPageKind::kPlain; }

// The scratch arrays of a reduction of up to `lines` lines: room for a
// record, a live line and a line still to rate per line, for two ends per
// line (of which only the part used is ever touched), and for the faces
// the sliver repair gathers. A whole-mesh reduction takes them before its
// pool pages are faulted in: mapping memory waits while another thread
// faults pages in. A large reduction's arrays take huge pages: tens of
// thousands of plain page faults, each a trap into the kernel, cost far more
// than the kernel's gathering of a few dozen huge ones (and, on a busy
// machine, stall the threads faulting beside them).
struct ReduceRoom {
  // `sortAhead`: with the thread that sorts the records ahead of the
  // collapses.
  ReduceRoom(int lines, bool sortAhead)
      : mLines(lines),
        mRecords(static_cast<size_t>(lines), PagesFor(lines)),
        mLive(static_cast<size_t>(lines), PagesFor(lines)),
        mNext(static_cast<size_t>(lines), PagesFor(lines)),
        mEnds(2 * static_cast<size_t>(lines), PagesFor(lines)),
        mGathered(2 * static_cast<size_t>(lines) + 1, PagesFor(lines)) {
    if (sortAhead) mSorter.emplace();
  }

  CvMHelperThread* Sorter() { return mSorter ? &*mSorter : nullptr; }

  bool Holds(int lines) const {
    return lines <= mLines && mRecords.get() != nullptr && mLive.get() != nullptr && mNext.get() != nullptr &&
           mEnds.get() != nullptr && mGathered.get() != nullptr;
  }

  int mLines;
  CvHugeArray<CostRoom> mRecords;
  CvHugeArray<LiveLine> mLive;
  CvHugeArray<CvMLine*> mNext;
  CvHugeArray<CvMVertex*> mEnds;
  CvHugeArray<CvMFace*> mGathered;
  std::optional<CvMHelperThread> mSorter;
};

// ReduceLines in the scratch arrays of `room`, calling
// beforeFirstCollapse() (false: stop) once the first pass has its sorted
// records and before anything collapses. `endCount` is
// CountSetVertices(lines) when the caller knows it, else negative;
// `allLive` says that every line of the list is live (the first pass then
// does not ask).
template <class Ready>
void ReduceLinesWhen(CvMMeshObj* mesh, LineSpan lines, double ratio, CvArray<CvMFace*>* faces,
                     int endCount, bool allLive, ReduceRoom& room, Ready&& beforeFirstCollapse) {
  // The machine's load is read once: every sliced step runs on as many
  // threads.
  const int parts = CvReduceParts(lines.mCount);
  if (endCount < 0) {
    endCount = CountEnds(mesh, lines, parts);
  } else {
    // The marks the count would have taken.
    FreshMark(mesh);
  }
  const double want = endCount * (1.0 - ratio);
  if (!(want >= 1.0)) return;
  int remaining = static_cast<int>(std::min(want, static_cast<double>(lines.mCount) * 2.0));
  if (!room.Holds(lines.mCount)) {
    CvOutOfMemory();
    return;
  }
  CostSpan records{reinterpret_cast<CvMCollapseCost*>(room.mRecords.get()), 0};
  CvHugeArray<LiveLine>& live = room.mLive;
  CvHugeArray<CvMLine*>& next = room.mNext;
  CvHugeArray<CvMVertex*>& ends = room.mEnds;
  int liveCounts[kCvMaxReduceSlices] = {};
  int liveStarts[kCvMaxReduceSlices + 1] = {};
  // The lines a pass looks at: all of them first, then the ones the pass
  // before found live (a line that went never comes back), in line order.
  CvMLine* const* from = lines.mItems;
  int count = lines.mCount;
  for (int pass = 0;; ++pass) {
    // The values and marks of RateReductionVertices followed by
    // CollapseCostList, shared out among threads by slices of the lines.
    // Each slice keeps its live lines with their ends (in line order, at
    // the slice's own place in `live`) and the ends it is first to stamp
    // with the rating mark (at twice that place in `ends`), and rates them:
    // a rating reads the mesh and writes only its own vertex. Then each live
    // line gets its record, in line order, and its place in `next`.
    mesh->NextMark();
    const int64_t rated = mesh->GetMarkCounter();
    mesh->NextMark();
    const bool firstAllLive = allLive && pass == 0;
    const int slices = CvReduceSlices(count);
    CvForkJoinChunks(parts, slices, [&](int slice, int) {
      const int at = SliceStart(count, slice, slices);
      const int to = SliceStart(count, slice + 1, slices);
      LiveLine* liveOut = live.get() + at;
      CvMVertex** endsOut = ends.get() + 2 * static_cast<size_t>(at);
      int liveCount = 0;
      int endCount = 0;
      // The lines a few steps ahead are asked for early, and the ends of
      // nearer ones.
      constexpr int kLinesAhead = 16;
      constexpr int kEndsAhead = 8;
      for (int i = at; i < to; ++i) {
        if (i + kLinesAhead < to) PrefetchElement(from[i + kLinesAhead]);
        if (i + kEndsAhead < to) {
          const CvMLine* soon = from[i + kEndsAhead];
          __builtin_prefetch(soon->mV0);
          __builtin_prefetch(soon->mV1);
        }
        CvMLine* l = from[i];
        if (!firstAllLive && !IsLive(l)) continue;
        liveOut[liveCount++] = LiveLine{l, l->mV0, l->mV1};
        for (CvMVertex* v : {l->mV0, l->mV1}) {
          if (CvClaimMark(v, rated)) endsOut[endCount++] = v;
        }
      }
      // Each rating walks a fan of lines scattered in memory: the vertices
      // a few ratings ahead are asked for early, the first line of nearer
      // ones, and the lines on either side of it nearer still; then, a
      // rating or two ahead, the whole fan is walked for the faces and far
      // ends the rating reads.
      constexpr int kVertexAhead = 16;
      constexpr int kLineAhead = 6;
      constexpr int kSidesAhead = 3;
      constexpr int kFanAhead = 2;
      for (int k = 0; k < endCount; ++k) {
        if (k + kVertexAhead < endCount) PrefetchElement(endsOut[k + kVertexAhead]);
        if (k + kLineAhead < endCount) {
          if (const CvMLine* first = endsOut[k + kLineAhead]->mLine) PrefetchFanLinks(first);
        }
        if (k + kSidesAhead < endCount) {
          const CvMVertex* soon = endsOut[k + kSidesAhead];
          if (const CvMLine* first = soon->mLine) {
            PrefetchFanLinks(first->NextAroundVertex(soon));
            PrefetchFanLinks(first->PrevAroundVertex(soon));
          }
        }
        if (k + kFanAhead < endCount) PrefetchFan(endsOut[k + kFanAhead]);
        RateVertex(endsOut[k]);
      }
      liveCounts[slice] = liveCount;
    });
    for (int slice = 0; slice < slices; ++slice) liveStarts[slice + 1] = liveStarts[slice] + liveCounts[slice];
    records.mCount = liveStarts[slices];
    CvForkJoinChunks(parts, slices, [&](int slice, int) {
      const LiveLine* liveIn = live.get() + SliceStart(count, slice, slices);
      CvMCollapseCost* out = records.mItems + liveStarts[slice];
      CvMLine** nextOut = next.get() + liveStarts[slice];
      constexpr int kAhead = 16;
      const int liveCount = liveCounts[slice];
      for (int k = 0; k < liveCount; ++k) {
        if (k + kAhead < liveCount) {
          __builtin_prefetch(liveIn[k + kAhead].mV0);
          __builtin_prefetch(liveIn[k + kAhead].mV1);
        }
        out[k] = CostOf(liveIn[k].mLine, liveIn[k].mV0, liveIn[k].mV1);
        nextOut[k] = liveIn[k].mLine;
      }
    });
    if (CvPending()) return;
    from = next.get();
    count = records.mCount;
    // The records in CompareCollapseCost order, sorted only as far as the
    // collapses read them, on a thread of their own ahead of the collapses
    // when the machine has cores to spare.
    CvMCostOrderAhead order(records.mItems, records.mItems + records.mCount, parts > 1 ? room.Sorter() : nullptr);
    if (pass == 0 && !beforeFirstCollapse()) return;
    const bool done = CollapseInCostOrder(mesh, records, pass, remaining,
                                          [&](ptrdiff_t count) { return order.SortFront(count); });
    order.Stop();
    if (CvPending()) return;
    if (done) {
      // The lines this pass started with in line order: every line still
      // live is among them.
      RemoveSlivers(mesh, from, count, 0.05, faces, parts, room.mGathered.get());
      return;
    }
  }
}


}  // namespace

void CvMMeshObj::ReduceLines(CvArray<CvMLine*>& lines, double ratio, CvArray<CvMFace*>* faces) {
  ReduceRoom room(lines.mCount, CvReduceParts(lines.mCount) > 1);
  ReduceLinesWhen(this, LineSpan{lines.mItems, lines.mCount}, ratio, faces, -1, false, room, [] { return true; });
}

namespace {

// Before a whole-mesh operation the selection is backed up, then lines
// drawn inside faces and vertices left without lines go (the faces that hold
// drawn lines are backed up first). False once a failure is pending.
bool PrepareWholeMesh(CvMMeshObj* mesh) {
  mesh->BackupSelectionForEdit();
  if (CvPending()) return false;
  mesh->BackupFacesWithDrawnLines();
  if (CvPending()) return false;
  mesh->DeleteDrawnLines();
  return !CvPending();
}

// What the walks before a whole-mesh reduction look for, found in one walk
// of each element list (the three walks share out over threads): every
// line in list order, whether a vertex or line is selected, and whether any
// line drawn inside a face, vertex without lines or face holding drawn
// lines is there. The walks only read the mesh.
struct WholeMeshScan {
  CvHugeArray<CvMLine*> mLineRoom;  // room for as many lines as the list ever held
  int mRoom;
  LineSpan mLines{nullptr, 0};
  bool mOutOfMemory = false;
  bool mSelected = false;
  bool mDrawn = false;  // drawn lines or bare vertices to delete, or faces to back up for them

  // Takes the room; Walk walks.
  explicit WholeMeshScan(const CvMMeshObj* mesh)
      : mLineRoom(static_cast<size_t>(mesh->mLines->mCount), PagesFor(mesh->mLines->mCount)),
        mRoom(mesh->mLines->mCount) {
    mLines.mItems = mLineRoom.get();
    mOutOfMemory = mLines.mItems == nullptr;
  }

  void Walk(const CvMMeshObj* mesh) {
    if (mOutOfMemory) return;
    bool selected[3] = {false, false, false};
    bool drawn[3] = {false, false, false};
    CvForkJoin(std::min(CvIdleWorkerCount(static_cast<size_t>(mesh->mLines->mCount)), 3), [&](int part, int parts) {
      for (int walk = part; walk < 3; walk += parts) {
        if (walk == 0) {
          for (CvMLine* l : *mesh->mLines) {
            if (!Add(l)) break;
            if (l->mFlags & kCvLineSelected) selected[0] = true;
            if (l->RefItem() != nullptr && l->mUndoState < 10 && l->mFaceA == nullptr && l->mFaceB == nullptr) {
              drawn[0] = true;
            }
          }
        } else if (walk == 1) {
          for (const CvMVertex* v : *mesh->mVertices) {
            if (v->mFlags & kCvVtxSelected) selected[1] = true;
            if (v->mLine == nullptr && v->mUndoState < 10) drawn[1] = true;
          }
        } else {
          for (const CvMFace* f : *mesh->mFaces) {
            if (f->LineRefs() != nullptr && !f->LineRefs()->IsEmpty()) drawn[2] = true;
          }
        }
      }
    });
    mSelected = selected[0] || selected[1];
    mDrawn = drawn[0] || drawn[1] || drawn[2];
  }

  // Adds a line; false (and out of memory) past the room, which the list's
  // count bounds.
  bool Add(CvMLine* l) {
    if (mLines.mCount == mRoom) {
      mOutOfMemory = true;
      return false;
    }
    mLines.mItems[mLines.mCount++] = l;
    return true;
  }
};

// Saves the undo copy of every element of a list; false once a failure is
// pending.
template <class List>
bool SaveUndoCopies(List& list) {
  for (auto* e : list) {
    e->SaveUndoCopy();
    if (CvPending()) return false;
  }
  return true;
}

// Like SaveUndoCopies, first collecting every element into `out`.
template <class List, class T>
bool CollectSavingUndo(List& list, CvArray<T*>& out) {
  for (T* e : list) {
    if (!out.Add(e)) {
      CvOutOfMemory();
      return false;
    }
    e->SaveUndoCopy();
    if (CvPending()) return false;
  }
  return true;
}

// The undo copies of a mesh's lines (in the order of the reduction's line
// list) and of its faces (in list order), made on threads of their own
// while the reduction rates and costs: until its first collapse the
// reduction neither reads nor writes what a copy changes (the element's
// copy link and undo state, and the undo lists of lines and faces; the
// first pass takes every line of the list as live without asking), and it
// takes no memory from the pools. The lines and the faces take slots of
// pools and places in lists of their own, so one thread copies the lines
// while another copies the faces (or, with one thread, the faces after
// the lines). The copies are made as SaveUndoCopy makes them. An element
// whose copy is no plain one (a line or face without owner, a line with a
// side record, a face with corner coordinates or normals or line
// references) stops its thread;
// Finish copies it and the rest, as it copies everything when no thread
// could start.
class UndoCopier {
 public:
  // The copies run on `lineHelper` and `faceHelper` (null: the faces after
  // the lines on `lineHelper`; Finish copies what a helper without a thread
  // leaves).
  UndoCopier(CvMMeshObj* mesh, LineSpan lines, CvMHelperThread* lineHelper, CvMHelperThread* faceHelper)
      : mLines(lines), mNextFace(mesh->mFaces->First()), mLineHelper(lineHelper), mFaceHelper(faceHelper) {
    if (mFaceHelper != nullptr) {
      mFacesRunning = mFaceHelper->Run(
          [](void* self) {
            const CvPoolsLent lent;
            static_cast<UndoCopier*>(self)->CopyPlainFaces();
          },
          this);
    }
    mLinesRunning = mLineHelper->Run(
        [](void* self) {
          // The reduction takes nothing from the pools until it joins.
          const CvPoolsLent lent;
          auto* copier = static_cast<UndoCopier*>(self);
          if (copier->CopyPlainLines() && !copier->mFacesRunning) copier->CopyPlainFaces();
        },
        this);
  }
  UndoCopier(const UndoCopier&) = delete;
  UndoCopier& operator=(const UndoCopier&) = delete;
  ~UndoCopier() { Join(); }

  // Waits for the threads and copies what they left; false once a failure
  // is pending.
  bool Finish() {
    Join();
    if (mLinesOutOfSlots || mFacesOutOfSlots) {
      mLinesOutOfSlots = mFacesOutOfSlots = false;
      Abandon();
      CvOutOfMemory();
      return false;
    }
    for (; mNextLine < mLines.mCount; ++mNextLine) {
      mLines.mItems[mNextLine]->SaveUndoCopy();
      if (CvPending()) {
        Abandon();
        return false;
      }
    }
    for (; mNextFace != nullptr; mNextFace = mNextFace->Next()) {
      mNextFace->SaveUndoCopy();
      if (CvPending()) {
        Abandon();
        return false;
      }
    }
    return true;
  }

 private:
  void Join() {
    if (mLinesRunning) mLineHelper->Wait();
    if (mFacesRunning) mFaceHelper->Wait();
    mLinesRunning = mFacesRunning = false;
  }

  void Abandon() {
    mNextLine = mLines.mCount;
    mNextFace = nullptr;
  }

  // The copy SaveUndoCopy makes of an element with an owner and nothing of
  // its own to copy; false (and *outOfSlots) when the pool has none.
  template <class T>
  static bool CopyPlain(T* e, bool* outOfSlots) {
    T* c = new T();
    if (c == nullptr) {
      *outOfSlots = true;
      return false;
    }
    e->CopyTo(c);
    e->mCopy = c;
    c->mCopy = e;
    e->mUndoState = kCvMBackedUp;
    c->mUndoState = kCvMBackedUp;
    e->mOwner->PushFront(c);
    return true;
  }

  // True when every line is copied.
  bool CopyPlainLines() {
    constexpr int kAhead = 8;
    const int count = mLines.mCount;
    int i = mNextLine;
    for (; i < count; ++i) {
      if (i + kAhead < count) PrefetchElement(mLines.mItems[i + kAhead]);
      CvMLine* l = mLines.mItems[i];
      if (l->mUndoState == kCvMNew || l->mUndoState == kCvMBackedUp) continue;
      if (l->mOwner == nullptr || l->HasSideFields() || !CopyPlain(l, &mLinesOutOfSlots)) break;
    }
    mNextLine = i;
    return i == count;
  }

  void CopyPlainFaces() {
    CvMFace* f = mNextFace;
    for (; f != nullptr; f = f->Next()) {
      if (f->mUndoState == kCvMNew || f->mUndoState == kCvMBackedUp) continue;
      if (f->mOwner == nullptr || f->mCornerUV != nullptr || f->HasSideFields()) {
        break;
      }
      if (!CopyPlain(f, &mFacesOutOfSlots)) break;
    }
    mNextFace = f;
  }

  const LineSpan mLines;
  // Each thread writes only its own fields below until Join.
  int mNextLine = 0;    // the first line not yet looked at
  bool mLinesOutOfSlots = false;
  CvMFace* mNextFace;   // the first face not yet looked at
  bool mFacesOutOfSlots = false;
  CvMHelperThread* const mLineHelper;
  CvMHelperThread* const mFaceHelper;
  bool mLinesRunning = false;  // the line helper copies
  bool mFacesRunning = false;  // the face helper copies
};

// Meshes with at least this many faces copy them on a thread of their own.
constexpr int kFaceCopyThreadFrom = 20000;

}  // namespace

void CvMMeshObj::ReduceAll(double ratio) {
  // The scratch arrays and the threads first (an empty sliced step starts
  // the kept threads the sliced steps run on), then every element gets its
  // undo copy: their memory is faulted in from now.
  WholeMeshScan scan(this);
  const int parts = CvReduceParts(scan.mRoom);
  ReduceRoom room(scan.mRoom, parts > 1);
  CvForkJoin(parts, [](int, int) {});
  const bool copyOnThread = mFaces->mCount >= kFaceCopyThreadFrom;
  std::optional<CvMHelperThread> copierThread;
  std::optional<CvMHelperThread> faceCopierThread;
  if (copyOnThread) {
    copierThread.emplace();
    if (parts > 1) faceCopierThread.emplace();
  }
  CvMReserveElementSlots(mVertices->mCount, mLines->mCount, mFaces->mCount);
  scan.Walk(this);
  if (scan.mOutOfMemory) {
    CvOutOfMemory();
    return;
  }
  // When the selection cache knows nothing is selected, or nothing is and
  // the cache is not yet filled, and nothing is drawn inside faces, the
  // preparation only opens the edit, fills the selection cache and takes its
  // marks: it is done here without its walks. Otherwise it runs and the
  // lines are collected again.
  if ((mHasSelVertices == 0 || (mHasSelVertices == -1 && !scan.mSelected)) && !scan.mDrawn) {
    BeginEdit();
    if (CvPending()) return;
    if (mHasSelVertices == -1) mHasSelVertices = mHasSelLines = mHasSelFaces = 0;
    BeginEdit();
    if (CvPending()) return;
    CvArray<CvMFace*> none(1);
    CvArray<CvMFace*> found(1);
    CollectFacesAndNeighbours(&none, &found);
    if (CvPending()) return;
  } else {
    if (!PrepareWholeMesh(this)) return;
    scan.mLines.mCount = 0;
    for (CvMLine* l : *mLines) {
      if (!scan.Add(l)) {
        CvOutOfMemory();
        return;
      }
    }
  }
  const LineSpan lines = scan.mLines;
  // Every line of the mesh is in the list, so its ends are the vertices
  // with lines.
  bool ringFree = true;
  int ends = 0;
  for (CvMVertex* v : *mVertices) {
    v->SaveUndoCopy();
    if (CvPending()) return;
    ringFree = ringFree && v->mRingNext == v;
    ends += v->mLine != nullptr;
  }
  // Without linked copies the collapses have no twins to reconcile.
  std::optional<CvMRingFreeScope> noRings;
  if (ringFree) noRings.emplace(this);
  if (!copyOnThread) {
    if (!SaveUndoCopies(lines) || !SaveUndoCopies(*mFaces)) return;
    ReduceLinesWhen(this, lines, ratio, nullptr, ends, true, room, [] { return true; });
    return;
  }
  // The lines and faces are copied while the first pass rates and costs,
  // and all copies are made before anything collapses.
  UndoCopier copier(this, lines, &*copierThread, faceCopierThread ? &*faceCopierThread : nullptr);
  ReduceLinesWhen(this, lines, ratio, nullptr, ends, true, room, [&] { return copier.Finish(); });
  copier.Finish();
}

void CvMMeshObj::ReduceSelected(double ratio) {
  CvArray<CvMFace*> faces(64);
  CvArray<CvMLine*> lines(64);
  CollectSelected(3, &faces, &lines, nullptr);
  if (CvPending()) return;
  BackupSelectionForEdit();
  if (CvPending()) return;
  ReduceLines(lines, ratio, &faces);
}

void CvMMeshObj::ApplyEmptyOp(CvArray<CvMFace*>& /*faces*/, double /*x*/) {}

void CvMMeshObj::ApplyEmptyOpAll(double x) {
  CvMReserveElementSlots(mVertices->mCount, mLines->mCount, mFaces->mCount);
  if (!PrepareWholeMesh(this)) return;
  CvArray<CvMFace*> faces(mFaces->mCount / 2 + 32);
  if (!CollectSavingUndo(*mFaces, faces) || !SaveUndoCopies(*mVertices) || !SaveUndoCopies(*mLines)) return;
  ApplyEmptyOp(faces, x);
}

void CvMMeshObj::ApplyEmptyOpSelected(double x) {
  CvArray<CvMFace*> faces(64);
  CvArray<CvMLine*> lines(64);
  CollectSelected(3, &faces, &lines, nullptr);
  if (CvPending()) return;
  if (!PrepareWholeMesh(this)) return;
  ApplyEmptyOp(faces, x);
}
