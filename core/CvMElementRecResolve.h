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
#include "core/CvHugeMem.h"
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
// slice finds, or memory any slice ran out of, is thrown once all are done.
template <class Check>
void InSlices(size_t n, Check&& check) {
  std::atomic<bool> damaged{false};
  std::atomic<bool> outOfMemory{false};
  const int parts = PartsFor(n);
  const int slices = parts == 1 ? 1 : parts * kSlicesPerPart;
  CvForkJoinChunks(parts, slices, [&](int slice, int part) {
    if (damaged.load(std::memory_order_relaxed)) return;
    try {
      check(part, CvSlice(n, slice, slices), CvSlice(n, slice + 1, slices));
    } catch (const CvFileError& e) {
      (CvIsOutOfMemory(e) ? outOfMemory : damaged).store(true, std::memory_order_relaxed);
    }
  });
  if (outOfMemory.load()) CvMThrowOutOfMemory();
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
  f.attached |= v.OnLine() != nullptr;
}

// Resolution of one line, and what it adds to what was found. The number
// of the face that references the line waits in its mark word (one more
// than the number; 0 for none) until the face's reference item is made.
void ResolveLine(CvMLine& l, const CvMReadIndices* ix, const CvMReadTables& t, Found& f);

// The links the topology checks follow, as table numbers: written beside
// each element as it is resolved (so only numbers that resolved), read by
// the checks instead of the elements, which are several times larger. A
// vertex without a line, or a line side without a face, has -1 there.
struct LineLinks {
  int32_t v0, v1;
  int32_t nextAtV0, prevAtV0, prevAtV1, nextAtV1;
  int32_t faceA, faceB;
};
struct VertexLinks {
  int32_t line;
  int32_t lineCount;
};
struct FaceLinks {
  int32_t firstLine;
  uint8_t textured;   // its material is textured
  uint8_t cornerUVs;  // it holds corner coordinates
};

class Links {
 public:
  // Room for the links of a mesh of these counts; out of memory throws.
  Links(size_t vertices, size_t lines, size_t faces);
  Links(const Links&) = delete;
  Links& operator=(const Links&) = delete;

  void SetVertex(size_t i, const CvMVertex& v, const CvMReadIndices* ix) {
    mVertices[i] = VertexLinks{ix[0] < 0 ? -1 : ix[0], v.mLineCount};
  }
  void SetLine(size_t i, const CvMLine& l, const CvMReadIndices* ix) {
    mLines[i] = LineLinks{ix[0], ix[1], ix[2], ix[3], ix[4], ix[5], ix[6] < 0 ? -1 : ix[6], ix[7] < 0 ? -1 : ix[7]};
    mDiagonals[i] = (l.mFlags & kCvLineDiagonal) != 0 ? 1 : 0;
  }
  void SetFace(size_t i, int32_t firstLine, bool textured, bool cornerUVs) {
    mFaces[i] = FaceLinks{firstLine, static_cast<uint8_t>(textured ? 1 : 0), static_cast<uint8_t>(cornerUVs ? 1 : 0)};
  }

  const LineLinks& Line(size_t i) const { return mLines[i]; }
  const VertexLinks& Vertex(size_t i) const { return mVertices[i]; }
  const FaceLinks& Face(size_t i) const { return mFaces[i]; }
  bool Diagonal(size_t i) const { return mDiagonals[i] != 0; }

 private:
  CvHugeArray<uint64_t> mBlock;
  LineLinks* mLines = nullptr;
  VertexLinks* mVertices = nullptr;
  FaceLinks* mFaces = nullptr;
  uint8_t* mDiagonals = nullptr;
};

// Everything after the links of every vertex, line and face are resolved
// (each also entered in `links`): the group parents, the topology checks,
// the attachments of vertices to lines (sorted by parameter) and the face
// line references.
void FinishReadTables(CvMReadTables& t, const Found& all, const Links& links);

}  // namespace cvm_read
