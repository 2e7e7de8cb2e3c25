// CvMPickCache: a compact copy of what the element picks of a mesh read, so
// that a pick on a large mesh streams through a few flat arrays instead of
// chasing the winged-edge links element by element.
//
// Held per mesh (CvMMeshObj::mPickCache) and built lazily by the first pick
// that needs it: the vertices, lines and faces in list order, each face's
// three corners and each line's two ends as vertex numbers (a vertex's slot
// in the vertex arrays), and the screen position of every vertex (refilled
// by every projection). Flags, the selection and positions in space are
// always read from the elements themselves, so the picks answer exactly
// what a walk of the lists answers.
//
// Every array has free slots: a run in front, kept for the elements an edit
// makes, and the slots of elements deleted since the build. A free slot
// holds no element; a free vertex slot has NaN screen coordinates, which
// every pick test rejects, and a free line or face slot is marked kFree.
// Taking the slots in array order therefore gives the list order.
//
// Staying exact across edits rests on the copy-on-write rule of the
// elements: nothing that stood untouched since the last commit changes
// without a backup in the undo lists, and new elements are pushed to the
// front of their lists. So the cache remembers the counts of the six lists
// and, before every use, looks at what was pushed since:
//   - a new current element: it takes a slot of the front run, so that the
//     slots in front of the old ones follow the list (new lines and faces
//     are read live);
//   - a deleted element: its slot is freed;
//   - a backed-up line or face: that element (and the faces of the line)
//     is read live from then on;
//   - a backed-up vertex: nothing (vertices are read live already).
// The elements concerned are found in one pass over the arrays. An edit
// that makes more elements than the front run holds, touches more than a
// catch takes, or leaves too many freed slots behind drops the cache
// instead; it is rebuilt at the next pick. Elements that were already
// touched when the cache was built are read live as well. A commit keeps
// the cache; so does an undo or redo that made, deleted and relinked
// nothing (the move of a few vertices), which hands over the vertices it
// swapped. Other undo and redo steps and a roll-back drop it.
//
// Everything runs on the thread that edits the mesh: a pick that finds no
// layout builds it there (its workers read the elements while that thread
// waits for them), so a hover always answers what a walk of the lists
// answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/CvArray.h"

class CvMElement;
class CvMMeshObj;
class CvMVertex;
class CvMLine;
class CvMFace;

class CvMPickCache {
 public:
  CvMPickCache() = default;
  CvMPickCache(const CvMPickCache&) = delete;
  CvMPickCache& operator=(const CvMPickCache&) = delete;

  // Meshes with fewer vertices are not cached (tests lower it).
  static inline int32_t sMinVertices = 4096;
  // While set, every pick walks the element lists (the layout is kept):
  // tests and benchmarks compare both roads with it.
  static inline bool sWalkOnly = false;
  // Meshes with at least this many elements (vertices, lines and faces) are
  // built by several workers (tests lower it).
  static inline size_t sParallelElements = 200000;

  // Brings the cache up to date with the mesh: answers true when it can be
  // used (built now or still valid), false when the mesh cannot be cached
  // (out of memory); the caller then walks the lists.
  bool Prepare(CvMMeshObj& mesh);
  // Called by the mesh before its undo lists are committed: takes in what
  // was pushed since the last use, so the commit can keep the cache.
  void BeforeCommit(CvMMeshObj& mesh);
  // Called after the commit: the emptied undo lists become the new base.
  void AfterCommit(CvMMeshObj& mesh);
  // After an undo or redo exchange that made, deleted and relinked
  // nothing (every element keeps its slot and its ends or corners): the
  // vertices it swapped get their screen positions, which swapped with
  // their contents, and the exchanged undo lists become the new base. Too
  // many vertices for one catch drop the cache.
  void TakeInExchange(CvMMeshObj& mesh, const CvArray<CvMElement*>& swapped);
  void Invalidate() { mValid = false; }
  bool IsValid() const { return mValid; }
  // Screen positions of a new projection, in vertex list order; false when
  // the cache no longer matches the list (it is dropped then).
  bool BeginProjection(CvMMeshObj& mesh);
  void SetScreen(int index, double x, double y, double z) {
    mX[index] = x;
    mY[index] = y;
    mZ[index] = z;
  }

  // Statistics for tests and benchmarks.
  int BuildCount() const { return mBuilds; }
  // Free slots of deleted elements (the front runs not counted).
  int FreedCount() const { return mFreed[0] + mFreed[1] + mFreed[2]; }
  int LiveLineCount() const { return mLiveLines; }
  int LiveFaceCount() const { return mLiveFaces; }

  // The state of a line or face slot (mLineLive, mFaceLive).
  enum : uint8_t {
    kCached = 0,  // read through the arrays
    kLive = 1,    // read from the element
    kFree = 2,    // no element
  };

  // ---- the arrays the picks read (valid after a true Prepare); a free
  // slot holds a null element
  std::vector<CvMVertex*> mVertices;
  std::vector<double> mX, mY, mZ;
  std::vector<CvMLine*> mLines;
  std::vector<int32_t> mLineEnds;  // two per line
  std::vector<uint8_t> mLineLive;
  std::vector<CvMFace*> mFaces;
  std::vector<int32_t> mFaceCorners;  // three per face
  std::vector<uint8_t> mFaceLive;

 private:
  struct Key {
    const void* mLists[6] = {};
    int32_t mCounts[6] = {};
    uint64_t mSerial = 0;
  };
  static Key KeyOf(CvMMeshObj& mesh);
  bool Build(CvMMeshObj& mesh);
  // Takes in the pushes since the key; false when the cache must go.
  bool Catch(CvMMeshObj& mesh);

  Key mKey;
  bool mValid = false;
  int mBuilds = 0;
  int mLiveLines = 0;
  int mLiveFaces = 0;
  std::vector<int64_t> mSavedMarks;
  // Per kind (vertices, lines, faces): the free slots in front, and the
  // slots freed behind them.
  size_t mFront[3] = {};
  int mFreed[3] = {};
};
