// Capped walks over the cycles of a mesh: the lines around a vertex (its
// fan) and the ring of linked copies of a vertex; and over its chains: the
// vertices attached to a line and the parents of a group. Every such walk
// goes through these ranges:
//
//   for (CvMLine* l : CvMLinesAround(v)) { ... }
//   for (CvMVertex* m : CvMRing(v)) { ... }
//   for (CvMVertex* a : CvMAttached(line)) { ... }
//   for (CvMGroup* g : CvMGroupAndParents(group)) { ... }
//
// A walk visits each element once, starting at the first one (v->mLine for
// a fan unless another start is given, v itself for a ring), and ends when
// it is back at the start; a chain walk ends at a null link. The next element
// is taken after the loop body, so the body must not relink the element it
// stands on; the `…Ahead` forms take it when they step onto an element,
// before the body runs, for bodies that relink it (or join new members
// behind it, which such a walk does not visit).
//
// A broken cycle (a null link, or no way back to the start within
// kCvMWalkLimit steps) or a chain longer than that (a loop) never makes a
// walk run on: the walk ends and the
// running operation fails through the error state (kCvErrUnknownFailure,
// with the caller's place in the assertion text), so the command rolls back.
// Code that cannot go on after a partial walk keeps the range and asks:
//
//   auto fan = CvMLinesAround(v);
//   for (CvMLine* l : fan) { ... }
//   if (fan.Broken()) return false;
#pragma once

#include <cstdint>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroup.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"

// No fan, ring or chain of a mesh that fits in memory comes near this many
// steps. The one cap of every walk, and the bound the record reader puts on a
// ring.
inline constexpr int32_t kCvMWalkLimit = 1 << 20;
// Copies of one point are few: the consistency check and the record reader
// take a ring of linked copies of more members than this for a broken one.
inline constexpr int32_t kCvMRingLimit = 1000;

// Room for the lines around a vertex taken in one go.
inline constexpr int kCvMFanRoom = 32;

// The lines around v from v->mLine, counter-clockwise (as UpdateNormal
// gathers them), into `out`, which has room for kCvMFanRoom: their number,
// or 0 when the fan does not close within kCvMFanRoom lines or meets a
// missing link or a line that does not end at v, and when it holds more
// lines than CvMLinesAroundQuiet visits (v's line count and one more): a
// damaged mesh, whose fan that walk calls broken. The caller then walks the
// fan the capped way, which reports what it finds.
inline int CvMGatherFan(const CvMVertex* v, CvMLine** out) {
  CvMLine* const first = v->mLine;
  CvMLine* l = first;
  int n = 0;
  do {
    if (n == kCvMFanRoom || n > v->mLineCount) return 0;
    out[n++] = l;
    if (l->mV0 == v) {
      l = l->mNextAtV0;
    } else if (l->mV1 == v) {
      l = l->mNextAtV1;
    } else {
      return 0;
    }
    if (l == nullptr) return 0;
  } while (l != first);
  return n;
}

// The place in the source that started a walk. As a default argument,
// Here() is the caller's file and line. (Our own: clang builds against this
// standard library lack the standard's source location type.)
struct CvMWalkPlace {
  const char* mFile;
  int mLine;
  static constexpr CvMWalkPlace Here(const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return {file, line};
  }
};

// Reports a broken cycle met at `where`: sets (2, kCvErrUnknownFailure) and
// the assertion text unless a failure is already pending.
void CvMWalkBroken(const CvMWalkPlace& where);

// One capped walk of a cycle, or of a chain when kChain. `Step` answers the
// element after the one given (null when the link is missing, or at the end
// of a chain). A quiet walk (kReport false) ends on a broken cycle without
// reporting it: its caller asks Broken() and goes on another way. kAhead
// takes each next element before the body runs. `limit` caps the elements
// visited.
template <class E, class Step, bool kReport = true, bool kChain = false, bool kAhead = false>
class CvMCycleWalk {
 public:
  CvMCycleWalk(E* first, Step step, const CvMWalkPlace& where, int32_t limit = kCvMWalkLimit)
      : mFirst(first), mStep(step), mWhere(where), mLimit(limit) {}

  class Iterator {
   public:
    Iterator(const CvMCycleWalk* walk, E* at) : mWalk(walk), mAt(at) {
      if constexpr (kAhead) mNext = at != nullptr ? walk->mStep(at) : nullptr;
    }
    E* operator*() const { return mAt; }
    Iterator& operator++() {
      if constexpr (kAhead) {
        mAt = mNext;
      } else {
        mAt = mWalk->mStep(mAt);
      }
      if (kChain ? mAt == nullptr : mAt == mWalk->mFirst) {
        mAt = nullptr;
      } else if (mAt == nullptr || ++mSteps >= mWalk->mLimit) {
        mWalk->mBroken = true;
        if constexpr (kReport) CvMWalkBroken(mWalk->mWhere);
        mAt = nullptr;
      }
      if constexpr (kAhead) mNext = mAt != nullptr ? mWalk->mStep(mAt) : nullptr;
      return *this;
    }
    bool operator!=(const Iterator& o) const { return mAt != o.mAt; }

   private:
    const CvMCycleWalk* mWalk;
    E* mAt;
    E* mNext = nullptr;
    int32_t mSteps = 0;
  };

  Iterator begin() const { return Iterator(this, mFirst); }
  Iterator end() const { return Iterator(this, nullptr); }
  // Whether a walk over this range met a broken cycle.
  bool Broken() const { return mBroken; }
  // A walk that is broken before its first element: nothing is visited.
  void MarkBroken() {
    mFirst = nullptr;
    mBroken = true;
  }

 private:
  E* mFirst;
  Step mStep;
  CvMWalkPlace mWhere;
  int32_t mLimit;
  mutable bool mBroken = false;
};

namespace cvwalk {

// The wing of l at its end v: the next or previous line around v.
inline CvMLine*& NextAt(CvMLine* l, const CvMVertex* v) { return v == l->mV0 ? l->mNextAtV0 : l->mNextAtV1; }
inline CvMLine*& PrevAt(CvMLine* l, const CvMVertex* v) { return v == l->mV0 ? l->mPrevAtV0 : l->mPrevAtV1; }

}  // namespace cvwalk

struct CvMStepNextAround {
  const CvMVertex* mVertex;
  CvMLine* operator()(const CvMLine* l) const { return l->NextAroundVertex(mVertex); }
};
struct CvMStepPrevAround {
  const CvMVertex* mVertex;
  CvMLine* operator()(const CvMLine* l) const { return l->PrevAroundVertex(mVertex); }
};
// The next line around v, null when that line does not end at v.
struct CvMStepNextAroundChecked {
  const CvMVertex* mVertex;
  CvMLine* operator()(const CvMLine* l) const {
    CvMLine* next = l->mV0 == mVertex ? l->mNextAtV0 : l->mNextAtV1;
    return next != nullptr && next->HasEnd(mVertex) ? next : nullptr;
  }
};
template <class V>
struct CvMStepRing {
  V* operator()(const CvMVertex* m) const { return m->mRingNext; }
};

// The lines around v counter-clockwise (NextAroundVertex), from v->mLine or
// from `start`, a line at v. Nothing when v has no line.
inline CvMCycleWalk<CvMLine, CvMStepNextAround> CvMLinesAround(
    const CvMVertex* v, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {v->mLine, CvMStepNextAround{v}, where};
}
inline CvMCycleWalk<CvMLine, CvMStepNextAround> CvMLinesAroundFrom(
    const CvMVertex* v, CvMLine* start, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {start, CvMStepNextAround{v}, where};
}
// The lines around v clockwise (PrevAroundVertex), from `start` (v->mLine
// when null).
inline CvMCycleWalk<CvMLine, CvMStepPrevAround> CvMLinesAroundBack(
    const CvMVertex* v, CvMLine* start = nullptr, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {start != nullptr ? start : v->mLine, CvMStepPrevAround{v}, where};
}

// The lines around v counter-clockwise from v->mLine, ending quietly at a
// broken fan: a line that does not end at v, a missing link, or no way back
// within v's line count. For code that has another way when a fan is broken.
inline CvMCycleWalk<CvMLine, CvMStepNextAroundChecked, false> CvMLinesAroundQuiet(const CvMVertex* v) {
  CvMCycleWalk<CvMLine, CvMStepNextAroundChecked, false> walk(v->mLine, CvMStepNextAroundChecked{v},
                                                               CvMWalkPlace::Here(), v->mLineCount + 1);
  if (v->mLine != nullptr && !v->mLine->HasEnd(v)) walk.MarkBroken();
  return walk;
}

// The ring of linked copies through v, v first.
inline CvMCycleWalk<CvMVertex, CvMStepRing<CvMVertex>> CvMRing(
    CvMVertex* v, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {v, CvMStepRing<CvMVertex>{}, where};
}
inline CvMCycleWalk<const CvMVertex, CvMStepRing<const CvMVertex>> CvMRing(
    const CvMVertex* v, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {v, CvMStepRing<const CvMVertex>{}, where};
}
// The ring through v, v first, each next member taken before the body runs.
inline CvMCycleWalk<CvMVertex, CvMStepRing<CvMVertex>, true, false, true> CvMRingAhead(
    CvMVertex* v, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {v, CvMStepRing<CvMVertex>{}, where};
}
// The ring through v, ending quietly where it is broken (or holds more than
// `limit` members).
inline CvMCycleWalk<CvMVertex, CvMStepRing<CvMVertex>, false> CvMRingQuiet(CvMVertex* v,
                                                                           int32_t limit = kCvMWalkLimit + 1) {
  return {v, CvMStepRing<CvMVertex>{}, CvMWalkPlace::Here(), limit};
}
inline CvMCycleWalk<const CvMVertex, CvMStepRing<const CvMVertex>, false> CvMRingQuiet(
    const CvMVertex* v, int32_t limit = kCvMWalkLimit + 1) {
  return {v, CvMStepRing<const CvMVertex>{}, CvMWalkPlace::Here(), limit};
}

template <class V>
struct CvMStepOnLine {
  V* operator()(const CvMVertex* v) const { return v->NextOnLine(); }
};
template <class G>
struct CvMStepParentGroup {
  G* operator()(const CvMGroup* g) const { return g->mParentGroup; }
};
template <class E, class Step, bool kReport = true, bool kAhead = false>
using CvMChainWalk = CvMCycleWalk<E, Step, kReport, true, kAhead>;

// The vertices attached to a line, in the order of their place on it.
inline CvMChainWalk<CvMVertex, CvMStepOnLine<CvMVertex>> CvMAttached(
    const CvMLine* line, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {line->Attached(), CvMStepOnLine<CvMVertex>{}, where};
}
// The same, ending quietly at a chain longer than the cap.
inline CvMChainWalk<const CvMVertex, CvMStepOnLine<const CvMVertex>, false> CvMAttachedQuiet(const CvMLine* line) {
  return {line->Attached(), CvMStepOnLine<const CvMVertex>{}, CvMWalkPlace::Here()};
}
// The same, each next vertex taken before the body runs (the body may take
// the vertex off the line).
inline CvMChainWalk<CvMVertex, CvMStepOnLine<CvMVertex>, true, true> CvMAttachedAhead(
    const CvMLine* line, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {line->Attached(), CvMStepOnLine<CvMVertex>{}, where};
}
// A group, its parent, the parent's parent and so on up to the top (nothing
// for a null group).
inline CvMChainWalk<CvMGroup, CvMStepParentGroup<CvMGroup>> CvMGroupAndParents(
    CvMGroup* g, CvMWalkPlace where = CvMWalkPlace::Here()) {
  return {g, CvMStepParentGroup<CvMGroup>{}, where};
}
