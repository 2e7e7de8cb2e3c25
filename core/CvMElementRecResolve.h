// The resolution of a mesh's element records into links, shared by the
// reading of records one at a time and in bulk: what the resolution found,
// the slices a pass over the tables is split into, and the checks and
// attachments that follow once every link is resolved.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/CvForkJoin.h"
#include "core/CvMLine.h"
#include "core/CvMRecords.h"
#include "core/CvMVertex.h"

namespace cvm_read {

// Below this many elements a mesh is read on the calling thread alone.
constexpr size_t kSplitFrom = 50000;

// The threads a pass over n elements is split over: every core, whatever
// the load (not the load rule of core/CvIdleWorkers.h). The pass takes small
// slices as threads come free, so a thread on a busy core takes fewer of
// them; with the load rule's fewer threads a million-triangle read took
// 177-201 ms instead of 143 ms at load 11 on 8 cores.
inline int PartsFor(size_t n) { return n < kSplitFrom ? 1 : CvWorkerCount(); }

// Small slices per thread: a thread whose core is busy with other work
// takes fewer of them instead of holding up the rest.
constexpr int kSlicesPerPart = 8;

// Runs check(part, begin, end) over slices of [0, n) on a few threads, each
// thread taking the next slice no thread has taken; a thread runs several
// slices, so check adds to what its part found. A damaged file that any
// slice finds is thrown once all are done.
template <class Check>
void InSlices(size_t n, Check&& check) {
  std::atomic<bool> damaged{false};
  const int parts = PartsFor(n);
  const int slices = parts == 1 ? 1 : parts * kSlicesPerPart;
  CvForkJoinChunks(parts, slices, [&](int slice, int part) {
    if (damaged.load(std::memory_order_relaxed)) return;
    try {
      check(part, CvSlice(n, slice, slices), CvSlice(n, slice + 1, slices));
    } catch (const CvFileError&) {
      damaged.store(true, std::memory_order_relaxed);
    }
  });
  if (damaged.load()) CvThrowDamaged();
}

// What the resolution of the links found, per slice and in all: the line
// ends the vertices claim, the faced sides of the lines, a textured face, a
// diagonal line without two faces.
struct Found {
  int64_t lineEnds = 0;
  int64_t sides = 0;
  bool textured = false;
  bool looseDiagonal = false;
  // A vertex in a ring of linked copies with others, a vertex attached to
  // a line, a line a face references.
  bool sharedRing = false;
  bool attached = false;
  bool lineRef = false;
  void Add(const Found& f) {
    lineEnds += f.lineEnds;
    sides += f.sides;
    textured |= f.textured;
    looseDiagonal |= f.looseDiagonal;
    sharedRing |= f.sharedRing;
    attached |= f.attached;
    lineRef |= f.lineRef;
  }
};

// What a resolved vertex adds to what was found.
inline void NoteVertex(const CvMVertex& v, Found& f) {
  f.lineEnds += v.mLineCount;
  f.sharedRing |= v.mRingNext != &v;
  f.attached |= v.mOnLine != nullptr;
}

// Resolution of one line, and what it adds to what was found. The number
// of the face that references the line waits in its mark word (one more
// than the number; 0 for none) until the face's reference item is made.
void ResolveLine(CvMLine& l, const CvMReadIndices* ix, const CvMReadTables& t, Found& f);

// Everything after the links of every vertex, line and face are resolved:
// the group parents, the topology checks, the attachments of vertices to
// lines (sorted by parameter) and the face line references.
void FinishReadTables(CvMReadTables& t, const Found& all);

}  // namespace cvm_read
