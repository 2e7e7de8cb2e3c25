// Degenerate clean-up of the mesh: short lines collapsed and sliver faces
// split or folded, after cutting, booleans, subdivision and import.
//
//   IsShortLine / IsSliverFace / IsSliverFaceOf   the degenerate tests
//   SplitSliverFace / TryFlipLine                 one sliver split, one flip
//   RemoveDegenerates(Repeatedly) / CleanupTouchedFaces
//                          the passes over the whole mesh or the touched faces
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
      // On one thread the walk runs kAhead elements ahead of the tests,
      // asking for what each test will read as it reaches the element.
      size_t tested = 0;
      for (T* e : list) {
        mOrder.push_back(e);
        NearOf(e);
        if (mOrder.size() > kAhead) {
          T* t = mOrder[tested++];
          if (test(t) && !Keep(t, out)) return false;
        }
      }
      for (; tested < mOrder.size(); ++tested) {
        T* t = mOrder[tested];
        if (test(t) && !Keep(t, out)) return false;
      }
      mWalked = true;
      return true;
    }
    std::vector<uint8_t> hit;
    ScanList(list, parts, mOrder, hit, test, [](const T* e) { NearOf(e); });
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
  // A short line's test reads its ends, a sliver's its first line first.
  static void NearOf(const T* e) {
    if constexpr (std::is_same_v<T, CvMLine>) {
      NearEnds(e);
    } else {
      NearFirstLine(e);
    }
  }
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
