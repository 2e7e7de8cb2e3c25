// Capped walks over the cycles of a mesh: the lines around a vertex (its
// fan) and the ring of linked copies of a vertex. Every walk of a cycle goes
// through these ranges:
//
//   for (CvMLine* l : CvMLinesAround(v)) { ... }
//   for (CvMVertex* m : CvMRing(v)) { ... }
//
// A walk visits each element once, starting at the first one (v->mLine for
// a fan unless another start is given, v itself for a ring), and ends when
// it is back at the start. The next element is taken after the loop body, so
// the body must not relink the element it stands on.
//
// A broken cycle (a null link, or no way back to the start within
// kCvMWalkLimit steps) never makes a walk run on: the walk ends and the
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
#include "core/CvMLine.h"
#include "core/CvMVertex.h"

// No fan or ring of a mesh that fits in memory comes near this many steps.
inline constexpr int32_t kCvMWalkLimit = 1 << 20;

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

// One capped walk of a cycle. `Step` answers the element after the one
// given (null when the link is missing). A quiet walk (kReport false) ends
// on a broken cycle without reporting it: its caller asks Broken() and goes
// on another way. `limit` caps the elements visited.
template <class E, class Step, bool kReport = true>
class CvMCycleWalk {
 public:
  CvMCycleWalk(E* first, Step step, const CvMWalkPlace& where, int32_t limit = kCvMWalkLimit)
      : mFirst(first), mStep(step), mWhere(where), mLimit(limit) {}

  class Iterator {
   public:
    Iterator(const CvMCycleWalk* walk, E* at) : mWalk(walk), mAt(at) {}
    E* operator*() const { return mAt; }
    Iterator& operator++() {
      mAt = mWalk->mStep(mAt);
      if (mAt == mWalk->mFirst) {
        mAt = nullptr;
      } else if (mAt == nullptr || ++mSteps >= mWalk->mLimit) {
        mWalk->mBroken = true;
        if constexpr (kReport) CvMWalkBroken(mWalk->mWhere);
        mAt = nullptr;
      }
      return *this;
    }
    bool operator!=(const Iterator& o) const { return mAt != o.mAt; }

   private:
    const CvMCycleWalk* mWalk;
    E* mAt;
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
// The ring through v, ending quietly where it is broken.
inline CvMCycleWalk<CvMVertex, CvMStepRing<CvMVertex>, false> CvMRingQuiet(CvMVertex* v) {
  return {v, CvMStepRing<CvMVertex>{}, CvMWalkPlace::Here(), kCvMWalkLimit + 1};
}
