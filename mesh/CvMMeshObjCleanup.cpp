// Degenerate clean-up and consistency checks of the mesh: what keeps a mesh
// well formed after cutting, booleans, subdivision and import.
//
//   IsShortLine / IsSliverFace / IsSliverFaceOf   the degenerate tests
//   SplitSliverFace / RemoveDegenerates(Repeatedly) / CleanupTouchedFaces
//                          short lines collapsed, slivers split and folded
//   IsFlatFan / FindDissolvableLine / FindDissolvableCutLine /
//   DissolveVertexAlong / DissolveFlatVertices / MarkSetAndInnerLines
//                          vertices that add nothing to the surface removed
//   RestoreQuadDiagonals / CollinearLineAtVertex   quads hidden again after a cut
//   MergeBoundaryLinePairs* / LinkOpenLinesAtVertex  coincident boundaries zipped
//   RemoveIsolatedVertices / IsClosed / SetSharpByAngle / TryFlipLine
//   CheckConsistency / CheckLineSideChain         whole-mesh checks
//
// Working sets are chosen by mark (a mark below 0 means every element) and
// always collected before anything changes: a repair may delete elements
// that were collected later, so each one is tested for life before use.
//
// The clean-up runs inside geometric operations on user data. A rule broken
// there refuses the operation (error state set, the command rolls back)
// instead of ending the program; only the checks without a report keep the
// fatal path.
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
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvMVecOps.h"
#include "core/CvIdleWorkers.h"
#include "mesh/CvMListOrder.h"
#include "mesh/CvMMeshObj.h"
#include "mesh/CvMMeshWalk.h"

using cvm::Cross;
using cvm::Dot;
using cvm::Sub;
using cvwalk::ForLinesAround;
using cvwalk::NextAt;

namespace {

constexpr double kShortFactor = 3000.0;   // short lines and sliver heights, in tolerances
constexpr double kFlatLimit = 1e-6;       // |cross| of unit vectors: straight or coplanar
constexpr double kCollinearCos = 0.99999;
constexpr double kCutPairCos = 0.999;
constexpr int kDegeneratePassRepeats = 6;
constexpr int kTouchedPassRepeats = 2;

constexpr uint32_t kCutTemp = 0x200;     // temporary cut mark on lines and vertices

double Len(const CvVec3& a) { return std::sqrt(cvm::Len2(a)); }

// A refused collapse is not an error of the clean-up: a collapse of linked
// twins reports its refusal as (2, 14), which is taken back here.
bool TakeCollapseRefusal() {
  if (CvPending() && gGlobals.mErrorCode == kCvErrCollapseRefused) {
    CvClearError();
    return true;
  }
  return false;
}

// The number of lines joining the line's two ends (itself included) and one
// other such line. Unlike CvMLine::FindDuplicate a count above two is
// answered, not fatal: the caller decides.
int LinesBetween(const CvMLine* line, CvMLine** outOther) {
  *outOther = nullptr;
  const CvMVertex* a = line->mV0;
  int n = 0;
  for (CvMLine* l : CvMLinesAround(a)) {
    if (l->OtherEnd(a) == line->mV1) {
      ++n;
      if (l != line && *outOther == nullptr) *outOther = l;
    }
  }
  return n;
}

bool AtLeast(int64_t mark, int64_t value) { return mark < 0 || value >= mark; }
bool EqualMark(int64_t mark, int64_t value) { return mark < 0 || value == mark; }

CvVec3 Direction(const CvMLine* l) { return cvm::Unit(Sub(l->mV1->mPos, l->mV0->mPos)); }

}  // namespace

// ---------------------------------------------------------------------------
// Degenerate tests

bool CvMMeshObj::IsShortLine(CvMLine* line) {
  return kShortFactor * mTolerance > Len(Sub(line->mV1->mPos, line->mV0->mPos));
}

bool CvMMeshObj::IsSliverFace(const CvMVertex* c0, const CvMVertex* c1, const CvMVertex* c2, int mode,
                              double limit) const {
  const CvVec3 e1 = Sub(c1->mPos, c0->mPos);
  const CvVec3 e2 = Sub(c2->mPos, c0->mPos);
  const double f = Len(Cross(e1, e2));
  const double l = Len(e1) + Len(e2);
  if (mode == 0) {
    const double h = kShortFactor * mTolerance;
    return (l > 0.0 && f / l < h) || f < h * h;
  }
  // A face shrunk to a point has no shape to compare: no sliver of this
  // kind, nothing to split.
  return l > 0.0 && f / (l * l) < limit;
}

bool CvMMeshObj::IsSliverFaceOf(CvMFace* face) {
  CvMVertex* c[3];
  face->GetCorners(c);
  return IsSliverFace(c[0], c[1], c[2], 0, 0.0);
}

// ---------------------------------------------------------------------------
// Sliver repair
//
//          apex                     apex
//         /    \          ==>       |        the apex is dropped onto its
//       c ------ d                c-R-d      longest side at R, then the
//                                            short line apex-R collapses.

bool CvMMeshObj::SplitSliverFace(CvMFace* face, CvMFace** outFaces) {
  if (outFaces != nullptr) {
    for (int i = 0; i < 4; ++i) outFaces[i] = nullptr;
  }
  CvMVertex* c[3];
  CvMLine* lines[3];
  face->GetCorners(c);
  face->GetLines(lines);
  const double l0 = Len(Sub(c[1]->mPos, c[0]->mPos));
  const double l1 = Len(Sub(c[2]->mPos, c[1]->mPos));
  const double l2 = Len(Sub(c[0]->mPos, c[2]->mPos));
  int k = l1 > l0 ? 1 : 0;
  if (l2 > std::max(l0, l1)) k = 2;
  CvMLine* const side = lines[k];
  CvMVertex* const apex = c[(k + 2) % 3];

  if (BackupLineEnds(side) == kCvErrPending) return false;
  if (BackupTwinLinesNeighbourhood(side) == kCvErrPending) return false;
  CvMVertex* r = nullptr;
  SplitLineWithTwins(side, apex->mPos, &r);
  if (CvRefused() && gGlobals.mErrorCode == kCvErrNothingHit) {
    // The apex lies beyond the side's ends: nothing was split.
    CvClearError();
    return false;
  }
  if (CvFailed() || r == nullptr) return false;

  int n = 0;
  bool tooMany = false;
  ForLinesAround(r, [&](CvMLine* l) {
    CvMFace* f = l->FaceFrom(r);
    if (f == nullptr || f == side->mFaceA || f == side->mFaceB) return true;
    if (n == 4) {
      tooMany = true;
      return false;
    }
    if (outFaces != nullptr) outFaces[n] = f;
    ++n;
    return true;
  });
  if (tooMany) {
    CV_REFUSE();
    return false;
  }
  CvMLine* joint = apex->LineTo(r);
  if (joint == nullptr) {
    CV_REFUSE();
    return false;
  }
  bool open, sharp;
  apex->ClassifyLines(&open, &sharp);
  const bool apexSpecial = open || sharp;
  r->ClassifyLines(&open, &sharp);
  const bool rSpecial = open || sharp;
  CvMVertex* moving = nullptr;
  if (apexSpecial && !rSpecial) moving = r;
  if (rSpecial && !apexSpecial) moving = apex;
  if (BackupLineNeighbourhood(joint) == kCvErrPending) return false;
  const bool done = CollapseLine(joint, moving);
  TakeCollapseRefusal();
  return done && !CvPending();
}

void CvMMeshObj::TryFlipLine(CvMLine* line) {
  FlipLine(line);
  if (CvRefused()) CvClearError();
}

namespace {

// The repairs of one clean-up pass over the short lines found and the
// slivers that `findSlivers` finds once the lines are repaired. `touched`
// is told the corners of each element before it is repaired (the third
// null for a line).
template <class FindSlivers, class Touched>
bool RepairDegenerates(CvMMeshObj* mesh, const CvArray<CvMLine*>& shortLines, FindSlivers findSlivers, int* count,
                       Touched touched) {
  bool ok = true;
  for (CvMLine* l : shortLines) {
    if (l->IsDeleted()) continue;
    if (mesh->mCutInProgress != 0 && mesh->BackupLineNeighbourhood(l) == kCvErrPending) return false;
    touched(l->mV0, l->mV1, nullptr);
    const bool done = mesh->CollapseLine(l, nullptr);
    ++*count;
    if (TakeCollapseRefusal() || !done) ok = false;
    if (CvPending()) return false;
  }
  CvArray<CvMFace*> slivers(64);
  if (!findSlivers(slivers)) return false;
  for (CvMFace* f : slivers) {
    // An earlier repair may have moved this face's corners: a face that is
    // no longer thin is left as it is rather than folded.
    if (f->IsDeleted() || !mesh->IsSliverFaceOf(f)) continue;
    CvMVertex* c[3];
    f->GetCorners(c);
    touched(c[0], c[1], c[2]);
    const bool done = mesh->SplitSliverFace(f, nullptr);
    ++*count;
    if (!done) ok = false;
    if (CvPending()) return false;
  }
  return ok;
}

// Waits, spinning a little and then yielding the core, until ready()
// answers true.
template <class Ready>
void AwaitReady(Ready ready) {
  for (int spins = 0; !ready(); ++spins) {
    if (spins > 64) std::this_thread::yield();
  }
}

// A whole list read into `order` in list order and tested in `parts`: the
// calling thread reads the list while the parts test runs of what it has
// read (it joins them when done), and hit[i] tells whether order[i] passed.
// A list longer than its count says has its tail tested afterwards on the
// calling thread. The test only reads.
constexpr size_t kScanRun = 512;

template <class T, class Test>
void ScanListInRuns(const CvMElementList<T>& list, int parts, std::vector<T*>& order, std::vector<uint8_t>& hit,
                    Test test) {
  const size_t room = static_cast<size_t>(std::max(list.mCount, 0));
  order.assign(room, nullptr);
  hit.assign(room, 0);
  std::atomic<size_t> published{0};
  std::atomic<bool> read{false};
  std::atomic<size_t> next{0};
  size_t walked = 0;
  T* rest = nullptr;
  CvForkJoin(parts, [&](int part, int) {
    if (part == 0) {
      size_t i = 0;
      T* e = list.First();
      for (; e != nullptr && i < room; e = static_cast<T*>(e->mNext)) {
        order[i++] = e;
        if (i % kScanRun == 0) published.store(i, std::memory_order_release);
      }
      walked = i;
      rest = e;
      published.store(i, std::memory_order_release);
      read.store(true, std::memory_order_release);
    }
    for (;;) {
      const size_t from = next.fetch_add(1, std::memory_order_relaxed) * kScanRun;
      AwaitReady([&] {
        return read.load(std::memory_order_acquire) || published.load(std::memory_order_acquire) >= from + kScanRun;
      });
      const size_t end = std::min(from + kScanRun, published.load(std::memory_order_acquire));
      if (from >= end) return;
      for (size_t i = from; i < end; ++i) hit[i] = test(order[i]) ? 1 : 0;
    }
  });
  order.resize(walked);
  hit.resize(walked);
  for (T* e = rest; e != nullptr; e = static_cast<T*>(e->mNext)) {
    order.push_back(e);
    hit.push_back(test(e) ? 1 : 0);
  }
}

// The runs of kScanRun that cover n elements.
inline int RunCount(size_t n) { return static_cast<int>((n + kScanRun - 1) / kScanRun); }

// An array tells which elements come next: they are asked for from memory
// 2 * kAhead places early (their first two cache lines), and what a test
// reads through them (`near`) kAhead places early, once they are in.
constexpr size_t kAhead = 8;

inline void Fetch(const void* p) {
  __builtin_prefetch(p);
  __builtin_prefetch(static_cast<const char*>(p) + 64);
}

template <class T, class Near>
void FetchAhead(const std::vector<T*>& order, size_t i, Near near) {
  if (i + 2 * kAhead < order.size()) Fetch(order[i + 2 * kAhead]);
  if (i + kAhead < order.size()) near(order[i + kAhead]);
}

// A line's ends (their places and first lines), a face's first line.
void NearEnds(const CvMLine* l) {
  Fetch(l->mV0);
  Fetch(l->mV1);
}
void NearFirstLine(const CvMFace* f) {
  if (f->mFirstLine != nullptr) Fetch(f->mFirstLine);
}

// The test of ScanListInRuns over an array already in list order.
template <class T, class Test, class Near>
void TestInRuns(const std::vector<T*>& order, int parts, std::vector<uint8_t>& hit, Test test, Near near) {
  const size_t n = order.size();
  hit.assign(n, 0);
  CvForkJoinChunks(parts, RunCount(n), [&](int run, int) {
    const size_t from = static_cast<size_t>(run) * kScanRun;
    const size_t end = std::min(from + kScanRun, n);
    for (size_t i = from; i < end; ++i) {
      FetchAhead(order, i, near);
      hit[i] = test(order[i]) ? 1 : 0;
    }
  });
}

// The same over the order this thread last read the list in, checking on
// the way that every link is still as it was: false when one is not (the
// hits are then of no use). An element is tested only once its own link is
// found as guessed, so elements taken out of the list since are not.
template <class T, class Test, class Near>
bool TestGuessInRuns(const CvMElementList<T>& list, const std::vector<T*>& guess, int parts,
                     std::vector<uint8_t>& hit, Test test, Near near) {
  const size_t n = guess.size();
  if (n == 0 || list.First() != guess[0]) return false;
  hit.assign(n, 0);
  std::atomic<bool> same{true};
  CvForkJoinChunks(parts, RunCount(n), [&](int run, int) {
    if (!same.load(std::memory_order_relaxed)) return;
    const size_t from = static_cast<size_t>(run) * kScanRun;
    const size_t end = std::min(from + kScanRun, n);
    for (size_t i = from; i < end; ++i) {
      FetchAhead(guess, i, near);
      T* const e = guess[i];
      if (e->mNext != (i + 1 < n ? guess[i + 1] : nullptr) || e->IsDestroyed()) {
        same.store(false, std::memory_order_relaxed);
        return;
      }
      hit[i] = test(e) ? 1 : 0;
    }
  });
  return same.load(std::memory_order_relaxed);
}

// A whole list in `order` and hit[i] telling whether order[i] passed the
// test, on `parts` threads. When the order this thread last read the list
// in still holds, the list is not walked; where the list has changed since,
// the order is mended (see CvMListOrder), else the list is walked while it
// is tested. The order read is kept for the next pass.
template <class T, class Test, class Near>
void ScanList(const CvMElementList<T>& list, int parts, std::vector<T*>& order, std::vector<uint8_t>& hit,
              Test test, Near near) {
  if (const std::vector<T*>* guess = CvMListOrder<T>::Guess(list)) {
    if (TestGuessInRuns(list, *guess, parts, hit, test, near)) {
      order = *guess;
      return;
    }
    order = CvMListOrder<T>::Read(list, parts);
    TestInRuns(order, parts, hit, test, near);
    return;
  }
  if (CvMListOrder<T>::HasOrder(list)) {
    // Elements were given back since the order was kept: it is mended
    // without reading them.
    order = CvMListOrder<T>::Read(list, parts);
    TestInRuns(order, parts, hit, test, near);
    return;
  }
  ScanListInRuns(list, parts, order, hit, test);
  CvMListOrder<T>::Keep(list, order);
}

// The elements a list gained since `Mark`: a list gains elements only at
// its front, and a deleted element goes to the undo list without being
// destroyed, so the elements listed at the mark keep their order and every
// later one stands before all of them. The first few listed at the mark
// tell where the later ones end.
template <class T>
class ListFront {
 public:
  void Mark(const CvMElementList<T>& list) {
    mFirst.clear();
    for (T* e : list) {
      if (mFirst.size() == kKept) break;
      mFirst.push_back(e);
    }
  }
  // False when every element kept at the mark is gone (the front cannot be
  // told apart then).
  bool Collect(const CvMElementList<T>& list, std::vector<T*>& out) const {
    out.clear();
    for (T* e : list) {
      if (std::find(mFirst.begin(), mFirst.end(), e) != mFirst.end()) return true;
      out.push_back(e);
    }
    return mFirst.empty();
  }

 private:
  static constexpr size_t kKept = 64;
  std::vector<T*> mFirst;
};

// Calls f on each line around v; false when the fan does not close (the
// callers then look at the whole list instead).
template <class F>
bool EachLineAround(CvMVertex* v, F f) {
  auto fan = CvMLinesAroundQuiet(v);
  for (CvMLine* l : fan) f(l);
  return !fan.Broken();
}

// The degenerate lines or faces of a list across the passes of the clean-up.
// The first pass walks the whole list and keeps its order. A later pass
// looks only at the elements whose state may have changed: the ones found
// before, the ones around the vertices that repairs worked on (a repair
// relinks or moves only lines and faces at its element's corners, their
// ring copies and the vertices it makes; the corners' neighbours are taken
// for margin) and the elements made since. Put back into list order, they
// are the elements a whole walk would find, in the same order.
template <class T>
class DegenerateScan {
 public:
  // The elements are tested in runs on a few threads (a test only reads)
  // and kept in list order.
  template <class Test>
  bool Full(const CvMElementList<T>& list, const CvMVertexList& vertices, Test test, CvArray<T*>& out) {
    mOrder.clear();
    mFound.clear();
    mSeeds.clear();
    mFront.Mark(list);
    mVertexFront.Mark(vertices);
    const int parts = CvIdleWorkerCount(static_cast<size_t>(std::max(list.mCount, 0)));
    if (parts <= 1) {
      // On one thread each element is tested as the walk reaches it.
      for (T* e : list) {
        mOrder.push_back(e);
        if (test(e) && !Keep(e, out)) return false;
      }
      mWalked = true;
      return true;
    }
    std::vector<uint8_t> hit;
    // A short line's test reads its ends, a sliver's its first line first.
    ScanList(list, parts, mOrder, hit, test, [](const T* e) {
      if constexpr (std::is_same_v<T, CvMLine>) {
        NearEnds(e);
      } else {
        NearFirstLine(e);
      }
    });
    for (size_t i = 0; i < mOrder.size(); ++i) {
      if (hit[i] && !Keep(mOrder[i], out)) return false;
    }
    mWalked = true;
    return true;
  }

  void Touch(CvMVertex* v) { mSeeds.push_back(v); }

  // False when the changes cannot be followed (the caller walks the whole
  // list then) or out of memory (*outOfMemory).
  template <class Test>
  bool Follow(const CvMElementList<T>& list, const CvMVertexList& vertices, Test test, CvArray<T*>& out,
              bool* outOfMemory) {
    *outOfMemory = false;
    if (!mWalked) return false;
    std::vector<T*> front;
    std::vector<CvMVertex*> newVertices;
    if (!mFront.Collect(list, front) || !mVertexFront.Collect(vertices, newVertices)) return false;
    std::vector<T*> candidates;
    candidates.swap(mFound);
    auto add = [&](CvMLine* l) {
      if constexpr (std::is_same_v<T, CvMLine>) {
        candidates.push_back(l);
      } else {
        if (l->mFaceA != nullptr) candidates.push_back(l->mFaceA);
        if (l->mFaceB != nullptr) candidates.push_back(l->mFaceB);
      }
    };
    const std::vector<CvMVertex*>* const lists[2] = {&mSeeds, &newVertices};
    for (const std::vector<CvMVertex*>* vertices : lists) {
      for (CvMVertex* v : *vertices) {
        if (!v->IsDeleted() && !EachLineAround(v, add)) return false;
      }
    }
    mSeeds.clear();
    std::sort(candidates.begin(), candidates.end());
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    // New elements first, in the order of the list's front; then the
    // candidates from the first walk in its order. A bit per address hash
    // keeps most of that walk off the search.
    for (T* e : front) {
      if (test(e) && !Keep(e, out)) {
        *outOfMemory = true;
        return false;
      }
    }
    std::vector<uint64_t> bits(kFilterWords, 0);
    for (T* e : candidates) {
      const size_t h = Hash(e);
      bits[h >> 6] |= uint64_t{1} << (h & 63);
    }
    for (T* e : mOrder) {
      const size_t h = Hash(e);
      if (!(bits[h >> 6] & (uint64_t{1} << (h & 63)))) continue;
      if (!std::binary_search(candidates.begin(), candidates.end(), e) || e->IsDeleted()) continue;
      if (test(e) && !Keep(e, out)) {
        *outOfMemory = true;
        return false;
      }
    }
    return true;
  }

 private:
  static constexpr size_t kFilterWords = 1024;  // 65,536 bits
  static size_t Hash(const T* e) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(e) >> 3) * 0x9E3779B97F4A7C15ull >> 48);
  }
  bool Keep(T* e, CvArray<T*>& out) {
    mFound.push_back(e);
    return out.Add(e);
  }

  bool mWalked = false;
  ListFront<T> mFront;
  ListFront<CvMVertex> mVertexFront;
  std::vector<T*> mOrder;
  std::vector<T*> mFound;
  std::vector<CvMVertex*> mSeeds;
};

}  // namespace

bool CvMMeshObj::RemoveDegenerates(int* count, int64_t mark) {
  *count = 0;
  CvArray<CvMLine*> shortLines(64);
  for (CvMLine* l : *mLines) {
    if (AtLeast(mark, l->mMark) && IsShortLine(l) && !shortLines.Add(l)) {
      CvOutOfMemory();
      return false;
    }
  }
  auto findSlivers = [&](CvArray<CvMFace*>& slivers) {
    for (CvMFace* f : *mFaces) {
      if (AtLeast(mark, f->mMark) && IsSliverFaceOf(f) && !slivers.Add(f)) {
        CvOutOfMemory();
        return false;
      }
    }
    return true;
  };
  return RepairDegenerates(this, shortLines, findSlivers, count, [](CvMVertex*, CvMVertex*, CvMVertex*) {});
}

int CvMMeshObj::RemoveDegeneratesRepeatedly() {
  DegenerateScan<CvMLine> lineScan;
  DegenerateScan<CvMFace> faceScan;
  auto shortLine = [&](CvMLine* l) { return IsShortLine(l); };
  auto sliver = [&](CvMFace* f) { return IsSliverFaceOf(f); };
  auto touch = [&](CvMVertex* v) {
    lineScan.Touch(v);
    faceScan.Touch(v);
  };
  // A corner, its ring copies and their neighbours.
  auto touched = [&](CvMVertex* a, CvMVertex* b, CvMVertex* c) {
    for (CvMVertex* corner : {a, b, c}) {
      if (corner == nullptr) continue;
      for (CvMVertex* m : CvMRingQuiet(corner)) {
        touch(m);
        EachLineAround(m, [&](CvMLine* l) { touch(l->OtherEnd(m)); });
      }
    }
  };
  // The degenerates of one list: followed from the last pass where it can
  // be, else from a whole walk.
  auto find = [&](auto& scan, const auto& list, auto test, auto& out, bool follow) {
    if (follow) {
      bool outOfMemory = false;
      if (scan.Follow(list, *mVertices, test, out, &outOfMemory)) return true;
      if (outOfMemory) {
        CvOutOfMemory();
        return false;
      }
      out.mCount = 0;
    }
    if (scan.Full(list, *mVertices, test, out)) return true;
    CvOutOfMemory();
    return false;
  };

  int count = 0;
  for (int pass = 0; pass <= kDegeneratePassRepeats; ++pass) {
    if (pass > 0 && (CvFailed() || count == 0)) break;
    count = 0;
    const bool follow = pass > 0;
    CvArray<CvMLine*> shortLines(64);
    if (!find(lineScan, *mLines, shortLine, shortLines, follow)) break;
    auto findSlivers = [&](CvArray<CvMFace*>& slivers) { return find(faceScan, *mFaces, sliver, slivers, follow); };
    RepairDegenerates(this, shortLines, findSlivers, &count, touched);
  }
  return CvErrorNow();
}

void CvMMeshObj::CleanupTouchedFaces() {
  if (mTouchedFaces == nullptr || mTouchedFaces->mCount == 0) return;
  CvArray<CvMFace*> region(64);
  CollectFacesAndNeighbours(mTouchedFaces, &region);
  if (CvPending()) return;

  NextMark();
  const int64_t a = mMarkCounter;
  NextMark();
  const int64_t b = mMarkCounter;
  for (CvMFace* f : region) {
    CvMLine* lines[3];
    CvMVertex* corners[3];
    f->GetLines(lines);
    f->GetCorners(corners);
    f->mMark = a;
    for (int i = 0; i < 3; ++i) {
      lines[i]->mMark = a;
      corners[i]->mMark = a;
    }
  }
  for (CvMFace* f : *mTouchedFaces) f->mMark = b;
  mActiveMark = b;

  auto finish = [&] {
    mActiveMark = -1;
    int kept = 0;
    for (int i = 0; i < mTouchedFaces->mCount; ++i) {
      CvMFace* f = (*mTouchedFaces)[i];
      if (!f->IsDeleted()) (*mTouchedFaces)[kept++] = f;
    }
    mTouchedFaces->mCount = kept;
  };

  int count = 0;
  RemoveDegenerates(&count, a);
  for (int repeat = 0; repeat < kTouchedPassRepeats && !CvPending() && count > 0; ++repeat) {
    RemoveDegenerates(&count, a);
  }
  if (CvPending()) {
    finish();
    return;
  }

  // The border between the touched region and the rest: its lines and
  // their ends are the only places left where a cut may have added a vertex
  // that the surface does not need.
  const int64_t c = mMarkCounter;
  NextMark();
  for (CvMFace* f : *mTouchedFaces) f->mMark = c;
  for (CvMFace* f : *mTouchedFaces) {
    if (f->IsDeleted()) continue;
    CvMLine* lines[3];
    f->GetLines(lines);
    for (CvMLine* l : lines) {
      if (l->mFaceA == nullptr || l->mFaceB == nullptr) continue;
      const int64_t ma = l->mFaceA->mMark;
      const int64_t mb = l->mFaceB->mMark;
      if (ma != mb && (ma == c || mb == c)) {
        l->mMark = c;
        l->mV0->mMark = c;
        l->mV1->mMark = c;
      }
    }
  }
  mActiveMark = c;
  DissolveFlatVertices(&count, c, false);
  finish();
}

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
  for (CvMVertex* v : *mVertices) {
    if (!AtLeast(mark, v->mMark) || v->mLine == nullptr) continue;
    CvMLine* line = nullptr;
    const bool found = useCutTest ? FindDissolvableCutLine(v, mark, &line) : FindDissolvableLine(v, mark, &line);
    if (found && !pairs.Add(Pair{v, line})) {
      CvOutOfMemory();
      return false;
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
    if (l->mRefItem == nullptr && (l->mFaceA == nullptr || l->mFaceB == nullptr)) return false;
  }
  return true;
}

bool CvMMeshObj::SetSharpByAngle(double angle) {
  const double limit = std::cos(angle);
  // A line compares the normals of its two faces, so each face's normal is
  // worked out once first (a face has three lines), the faces and then the
  // lines in slices on a few threads; a line sets only its own flags. While
  // the pass runs a face holds its place in `faces` in its mark, and gets
  // its own mark back after.
  try {
    std::vector<CvMFace*> faces;
    std::vector<CvMLine*> lines;
    faces.reserve(static_cast<size_t>(std::max(mFaces->mCount, 0)));
    lines.reserve(static_cast<size_t>(std::max(mLines->mCount, 0)));
    for (CvMFace* f : *mFaces) faces.push_back(f);
    for (CvMLine* l : *mLines) {
      if (!(l->mFlags & kCvLineHidden)) lines.push_back(l);
    }
    const size_t faceCount = faces.size();
    // Left as they come: the pass below sets every entry (and touches the
    // new pages on the threads that use them).
    std::unique_ptr<CvVec3[]> normals(new CvVec3[faceCount]);
    std::unique_ptr<int64_t[]> marks(new int64_t[faceCount]);
    // A face without lines has no normal; a line cannot name it either.
    std::unique_ptr<uint8_t[]> known(new uint8_t[faceCount]);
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
// Consistency checks

namespace {

int SwapSideBits(int w) { return ((w & 1) << 1) | ((w & 2) >> 1); }

// The side bits of a line walked away from `from`.
int SideBitsFrom(const CvMLine* l, const CvMVertex* from) {
  const int w = l->mSideWord & 3;
  return l->mV0 == from ? w : SwapSideBits(w);
}

}  // namespace

bool CvMMeshObj::CheckLineSideChain(CvMVertex* v, CvMCheckReport* report) {
  CvMLine* const first = v->mLine;
  if (first == nullptr) return true;
  const int limit = mLines->mCount + 1;
  auto walk = [&](CvMVertex* from) -> bool {
    int bits = 0;
    CvMVertex* at = from;
    CvMLine* l = first;
    for (int steps = 0; steps <= limit; ++steps) {
      bits |= SideBitsFrom(l, at);
      if (bits == 3) {
        if (report != nullptr) CvSetError(kCvErrUnknownFailure);
        return CvMCheckFail(report, __FILE__, __LINE__, "side chain: both sides");
      }
      CvMVertex* next = l->OtherEnd(at);
      if (next->mLineCount != 2) break;
      CvMLine* nl = l->NextAroundVertex(next);
      if (nl == l || nl == first) break;
      at = next;
      l = nl;
    }
    return true;
  };
  return walk(v) && walk(first->OtherEnd(v));
}

namespace {

// The distinct groups that elements name, gathered by a walk over them.
class GroupsNamed {
 public:
  void Add(const CvMGroup* g) {
    if (g == nullptr || g == mLast) return;
    mLast = g;
    if (std::find(mGroups.begin(), mGroups.end(), g) == mGroups.end()) mGroups.push_back(g);
  }
  void AddAll(const GroupsNamed& o) {
    for (const CvMGroup* g : o.mGroups) Add(g);
  }
  const std::vector<const CvMGroup*>& All() const { return mGroups; }

 private:
  const CvMGroup* mLast = nullptr;
  std::vector<const CvMGroup*> mGroups;
};

template <class T>
void NoteGroup(const T* e, GroupsNamed& groups) {
  if constexpr (std::is_same_v<T, CvMVertex> || std::is_same_v<T, CvMLine>) groups.Add(e->mGroup);
}

// The rules of the three lists checked on a few threads while the calling
// thread is still reading the lists. It walks vertices, lines and faces in
// turn and hands out runs of kRun elements as it goes (the first element of
// each run; a run ends where the next begins), then checks runs itself. A
// kind's runs are taken only when every run of the kind before it is
// checked: a later kind's rules walk the fans the earlier ones found
// closed. Every part waits only for parts that are running, so parts run
// one after another (no thread to spare) finish too. The first broken rule
// ends the search.
class CheckPipeline {
 public:
  CheckPipeline(const CvMMeshObj& mesh, int level, int parts)
      : mLevel(level), mNamed(static_cast<size_t>(parts)) {
    mKinds[0].first = mesh.mVertices->First();
    mKinds[1].first = mesh.mLines->First();
    mKinds[2].first = mesh.mFaces->First();
    const int counts[3] = {mesh.mVertices->mCount, mesh.mLines->mCount, mesh.mFaces->mCount};
    // A list may hold more elements than its count says: the last run then
    // reaches to its end.
    for (int k = 0; k < 3; ++k) mKinds[k].starts.reserve(static_cast<size_t>(std::max(counts[k], 0)) / kRun + 2);
    // The checkers put every element they check into the order kept for
    // the next passes. Only the first level's check is followed by passes
    // over the lists (the clean-up after a cut); the full check comes last.
    if (level > 0) return;
    mOrderV = &CvMListOrder<CvMVertex>::Fill(*mesh.mVertices);
    mOrderL = &CvMListOrder<CvMLine>::Fill(*mesh.mLines);
    mOrderF = &CvMListOrder<CvMFace>::Fill(*mesh.mFaces);
    mOrderV->resize(static_cast<size_t>(std::max(counts[0], 0)));
    mOrderL->resize(static_cast<size_t>(std::max(counts[1], 0)));
    mOrderF->resize(static_cast<size_t>(std::max(counts[2], 0)));
  }

  // Keeps the orders of the lists read and checked whole for the next
  // passes; the others are dropped.
  void KeepOrders() const {
    if (mOrderV == nullptr) return;
    KeepOrder(mKinds[0], *mOrderV);
    KeepOrder(mKinds[1], *mOrderL);
    KeepOrder(mKinds[2], *mOrderF);
  }

  bool Run(GroupsNamed& groups) {
    CvForkJoin(static_cast<int>(mNamed.size()), [&](int part, int) {
      if (part == 0) Read();
      for (int k = 0; k < 3 && Holds(); ++k) CheckKind(k, part);
    });
    for (const GroupsNamed& g : mNamed) groups.AddAll(g);
    return Holds();
  }

 private:
  static constexpr size_t kRun = 512;
  struct Kind {
    const CvMElement* first = nullptr;
    std::vector<const CvMElement*> starts;  // filled by the reader before it publishes
    size_t length = 0;                      // the elements read, once the list is read
    bool whole = false;                     // the reader reached the end of the list
    std::atomic<bool> beyond{false};        // a run went past the room in the kept order
    std::atomic<size_t> published{0};       // runs whose start is in `starts`
    std::atomic<bool> read{false};          // every run published
    std::atomic<size_t> next{0};            // the next run to take
    std::atomic<size_t> done{0};            // runs checked
  };

  bool Holds() const { return mHold.load(std::memory_order_relaxed); }

  template <class T>
  void KeepOrder(const Kind& kind, std::vector<T*>& order) const {
    if (Holds() && kind.whole && !kind.beyond.load(std::memory_order_relaxed) && kind.length <= order.size()) {
      order.resize(kind.length);
    } else {
      CvMListOrder<T>::Drop();
    }
  }

  // Puts element `at` of kind k into its kept order; false past its room.
  bool Put(int k, size_t at, const CvMElement* e) const {
    if (mOrderV == nullptr) return true;
    auto put = [&](auto* order) {
      using P = typename std::remove_pointer_t<decltype(order)>::value_type;
      if (at >= order->size()) return false;
      (*order)[at] = static_cast<P>(const_cast<CvMElement*>(e));
      return true;
    };
    return k == 0 ? put(mOrderV) : k == 1 ? put(mOrderL) : put(mOrderF);
  }

  void Read() {
    for (Kind& kind : mKinds) {
      size_t i = 0;
      const CvMElement* e = kind.first;
      for (; e != nullptr && Holds(); e = e->mNext, ++i) {
        if (i % kRun == 0) {
          if (kind.starts.size() == kind.starts.capacity()) break;
          kind.starts.push_back(e);
          kind.published.store(kind.starts.size(), std::memory_order_release);
        }
      }
      kind.length = i;
      kind.whole = e == nullptr;
      kind.read.store(true, std::memory_order_release);
    }
  }

  void CheckKind(int k, int part) {
    // Every run of the kinds before this one is checked first.
    for (int before = 0; before < k; ++before) {
      Kind& b = mKinds[before];
      AwaitReady([&] {
        return !Holds() || (b.read.load(std::memory_order_acquire) &&
                            b.done.load(std::memory_order_acquire) == b.published.load(std::memory_order_acquire));
      });
    }
    Kind& kind = mKinds[k];
    CvMCheckReport scratch;
    for (;;) {
      if (!Holds()) return;
      const size_t i = kind.next.fetch_add(1, std::memory_order_relaxed);
      // Run i is whole once the next one starts or the list is read.
      bool last = false;
      AwaitReady([&] {
        if (!Holds()) return true;
        const bool read = kind.read.load(std::memory_order_acquire);
        const size_t published = kind.published.load(std::memory_order_acquire);
        last = read && i + 1 >= published;
        return published > i + 1 || read;
      });
      if (!Holds() || (last && i >= kind.published.load(std::memory_order_acquire))) return;
      const CvMElement* end = last ? nullptr : kind.starts[i + 1];
      size_t at = i * kRun;
      for (const CvMElement* e = kind.starts[i]; e != end; e = e->mNext, ++at) {
        if (!Put(k, at, e)) kind.beyond.store(true, std::memory_order_relaxed);
        if (!CheckOne(k, e, part, scratch)) {
          mHold.store(false, std::memory_order_relaxed);
          return;
        }
      }
      kind.done.fetch_add(1, std::memory_order_acq_rel);
    }
  }

  bool CheckOne(int k, const CvMElement* e, int part, CvMCheckReport& scratch) {
    GroupsNamed& named = mNamed[static_cast<size_t>(part)];
    if (k == 0) {
      const auto* v = static_cast<const CvMVertex*>(e);
      if (!v->CheckTopology(mLevel, &scratch)) return false;
      NoteGroup(v, named);
    } else if (k == 1) {
      const auto* l = static_cast<const CvMLine*>(e);
      if (!l->CheckTopology(mLevel, &scratch)) return false;
      NoteGroup(l, named);
    } else {
      if (!static_cast<const CvMFace*>(e)->CheckTopology(mLevel, &scratch)) return false;
    }
    return true;
  }

  const int mLevel;
  Kind mKinds[3];
  std::vector<CvMVertex*>* mOrderV = nullptr;
  std::vector<CvMLine*>* mOrderL = nullptr;
  std::vector<CvMFace*>* mOrderF = nullptr;
  std::vector<GroupsNamed> mNamed;  // per part
  std::atomic<bool> mHold{true};
};

// The whole mesh on the calling thread: each vertex's fan, once its rules
// hold, tags its lines (CvMFanTags) so that the rules of the lines and faces
// need not walk the fans again to find the lines between two corners. The
// lines get their marks back when it ends.
class TaggedCheck {
 public:
  TaggedCheck() : mTags{kTagBit | (gNextTag.fetch_add(1, std::memory_order_relaxed) << 4)} {}
  ~TaggedCheck() {
    for (int i = 0; i < mSaved.mCount; ++i) mSaved.mItems[i].line->mMark = mSaved.mItems[i].mark;
  }
  TaggedCheck(const TaggedCheck&) = delete;
  TaggedCheck& operator=(const TaggedCheck&) = delete;

  bool Run(const CvMMeshObj& mesh, int level, GroupsNamed& groups) {
    CvMCheckReport scratch;
    for (const CvMVertex* v : *mesh.mVertices) {
      if (!v->CheckTopology(level, &scratch)) return false;
      NoteGroup(v, groups);
      TagFan(v);
    }
    for (const CvMLine* l : *mesh.mLines) {
      if (!l->CheckTopology(level, &scratch, &mTags)) return false;
      NoteGroup(l, groups);
    }
    for (const CvMFace* f : *mesh.mFaces) {
      if (!f->CheckTopology(level, &scratch, &mTags)) return false;
    }
    return true;
  }

 private:
  // Tags are told apart from every other mark by this bit (numbers, counts
  // and read indices stay far below it) and from each other by a number
  // taken once per check.
  static constexpr int64_t kTagBit = int64_t{1} << 61;
  static constexpr int kMostTagged = 64;  // lines of a fan that get tags
  static inline std::atomic<int64_t> gNextTag{0};

  // v's fan is closed with v's line count, every line ending at v (its
  // rules held). A line whose mark cannot be kept (no memory) gets no tag.
  void TagFan(const CvMVertex* v) {
    const int n = v->mLineCount;
    if (v->mLine == nullptr || n <= 0 || n > kMostTagged) return;
    CvMLine* lines[kMostTagged];
    const CvMVertex* others[kMostTagged];
    int met = 0;
    for (CvMLine* l : CvMLinesAround(v)) {
      if (met == n) break;
      lines[met] = l;
      others[met] = l->OtherEnd(v);
      ++met;
    }
    if (met != n) return;
    for (int k = 0; k < n; ++k) {
      CvMLine* t = lines[k];
      if (t->mV0 == t->mV1) continue;
      bool first = true;
      bool only = true;
      for (int j = 0; j < n; ++j) {
        if (j == k || others[j] != others[k]) continue;
        only = false;
        if (j < k) first = false;
      }
      const bool atV0 = t->mV0 == v;
      const int64_t bits = (first ? (atV0 ? CvMFanTags::kFirstAtV0 : CvMFanTags::kFirstAtV1) : 0) |
                           (only ? (atV0 ? CvMFanTags::kOnlyAtV0 : CvMFanTags::kOnlyAtV1) : 0);
      if (!mTags.Tagged(t)) {
        if (!mSaved.Add(Saved{t, t->mMark})) continue;
        t->mMark = mTags.mTag;
      }
      t->mMark |= bits;
    }
  }

  struct Saved {
    CvMLine* line;
    int64_t mark;
  };

  CvMFanTags mTags;
  CvArray<Saved> mSaved{1024};
};

}  // namespace

bool CvMMeshObj::CheckConsistency(int level, CvMCheckReport* report) {
  // Vertices before lines before faces: a later kind's rules walk the fans
  // that the vertices' rules have found closed. Only when a rule is broken
  // are the elements checked again in list order, for the report.
  if (level >= 1) {
    ++mWholeChecks;
    mLinksWhole = false;
  }
  GroupsNamed named;
  auto partsFor = [](int count) { return CvIdleWorkerCount(static_cast<size_t>(std::max(count, 0))); };
  bool elementsHold;
  const int parts = std::max({partsFor(mVertices->mCount), partsFor(mLines->mCount), partsFor(mFaces->mCount)});
  if (parts <= 1) {
    TaggedCheck check;
    elementsHold = check.Run(*this, level, named);
  } else {
    CheckPipeline pipeline(*this, level, parts);
    elementsHold = pipeline.Run(named);
    pipeline.KeepOrders();
  }
  NextMark();
  const int64_t b = mMarkCounter;
  NextMark();
  const int64_t c = mMarkCounter;
  NextMark();
  for (CvMGroup* g : *mGroups) g->mMark = b;
  if (elementsHold) {
    // Every group named must be one of the mesh's.
    bool held = true;
    for (const CvMGroup* g : named.All()) held = held && (g->mMark == b || g->mMark == c);
    if (held) {
      for (const CvMGroup* g : named.All()) const_cast<CvMGroup*>(g)->mMark = c;
      mLinksWhole = level >= 1;
      return true;
    }
  }
  auto rules = [&]() -> bool {
    for (CvMVertex* v : *mVertices) {
      if (!v->CheckTopology(level, report)) return false;
    }
    for (CvMLine* l : *mLines) {
      if (!l->CheckTopology(level, report)) return false;
    }
    for (CvMFace* f : *mFaces) {
      if (!f->CheckTopology(level, report)) return false;
    }
    auto groupHeld = [&](CvMGroup* g) {
      CV_MCHECK(report, g->mMark == b || g->mMark == c, "mesh: element refers to a group not in the mesh");
      g->mMark = c;
      return true;
    };
    for (CvMVertex* v : *mVertices) {
      if (v->mGroup != nullptr && !groupHeld(v->mGroup)) return false;
    }
    for (CvMLine* l : *mLines) {
      if (l->mGroup != nullptr && !groupHeld(l->mGroup)) return false;
    }
    return true;
  };
  if (rules()) {
    mLinksWhole = level >= 1;
    return true;
  }
  // Only reached with a report: the operation that asked is refused.
  CvSetError(kCvErrUnknownFailure);
  return false;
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
void CvMMeshObj::MergeBoundaryLinePairsAll() { MergeBoundaryLinePairs(false); }

void CvMMeshObj::MergeBoundaryLinePairs(bool onlyNew) {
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
  if (parts > 1) {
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
