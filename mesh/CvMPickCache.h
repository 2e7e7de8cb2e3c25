// CvMPickCache: a compact copy of what the element picks of a mesh read, so
// that a pick on a large mesh streams through a few flat arrays instead of
// chasing the winged-edge links element by element.
//
// Held per mesh (CvMMeshObj::mPickCache) and built lazily by the first pick
// that needs it: the vertices, lines and faces in list order, each face's
// three corners and each line's two ends as vertex numbers, and the screen
// position of every vertex (refilled by every projection). Flags, the
// selection and positions in space are always read from the elements
// themselves, so the picks answer exactly what a walk of the lists answers.
//
// Staying exact across edits rests on the copy-on-write rule of the
// elements: nothing that stood untouched since the last commit changes
// without a backup in the undo lists, and new elements are pushed to the
// front of their lists. So the cache remembers the counts of the six lists
// and, before every use, looks at what was pushed since:
//   - a new current element, a deleted element: the shape changed; the
//     cache is dropped and rebuilt at the next pick;
//   - a backed-up line or face: that element (and the faces of the line)
//     is read live from then on;
//   - a backed-up vertex: nothing (vertices are read live already).
// Elements that were already touched when the cache was built are read
// live as well. Undo, redo and roll-back drop the cache; a commit keeps it.
//
// A hover must not hold the GUI thread while the layout of a large mesh is
// built. Inside a HoverScope a mesh without a ready layout starts the build
// on a worker thread and its picks find nothing (the hover keeps its cursor
// and shows no pre-highlight); a later hover takes the finished layout in.
// A pick outside the scope (a click) waits for a running build or builds
// on the calling thread, so it always gets the exact answer. The worker
// only reads the lists, the links of the elements and the screen positions
// (never marks, flags or positions); everything that frees elements (a
// commit, undo and redo, a roll-back, the mesh's end) and every projection
// stops it first, and an edit made while it ran is taken in at hand-over as
// after any use.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

class CvMMeshObj;
class CvMVertex;
class CvMLine;
class CvMFace;

class CvMPickCache {
 public:
  CvMPickCache() = default;
  ~CvMPickCache();
  CvMPickCache(const CvMPickCache&) = delete;
  CvMPickCache& operator=(const CvMPickCache&) = delete;

  // Marks the picks of a hover for the length of the scope (GUI thread).
  class HoverScope {
   public:
    HoverScope() : mSaved(sHover) { sHover = true; }
    ~HoverScope() { sHover = mSaved; }
    HoverScope(const HoverScope&) = delete;
    HoverScope& operator=(const HoverScope&) = delete;

   private:
    bool mSaved;
  };
  static bool InHover() { return sHover; }
  // Counts the hover picks that found a layout not ready (tests and the
  // hover read it to tell "nothing there" from "not known yet").
  static inline uint64_t sHoverDeferrals = 0;
  // Whether a hover pick of `mesh` must find nothing now: true while the
  // mesh's layout is being built in the background (the build is started
  // here when needed). False outside a hover and for meshes not cached.
  static bool DeferHover(CvMMeshObj& mesh);
  // Test seam: while set, a background build waits before it reads the
  // mesh (it still stops when told).
  static inline std::atomic<bool> sHoldBackground{false};
  // Whether a background build is running (tests).
  bool IsBuilding() const { return mJob != nullptr; }
  // Whether a running background build has finished (not yet taken in).
  bool IsBuildDone() const { return mJob != nullptr && mJob->mDone.load(std::memory_order_acquire); }
  // Stops a running background build and waits for it; its work is lost.
  void StopBackground();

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
  void Invalidate() {
    StopBackground();
    mValid = false;
  }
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
  int LiveLineCount() const { return mLiveLines; }
  int LiveFaceCount() const { return mLiveFaces; }

  // ---- the arrays the picks read (valid after a true Prepare)
  std::vector<CvMVertex*> mVertices;
  std::vector<double> mX, mY, mZ;
  std::vector<CvMLine*> mLines;
  std::vector<int32_t> mLineEnds;  // two per line
  std::vector<uint8_t> mLineLive;
  std::vector<CvMFace*> mFaces;
  std::vector<int32_t> mFaceCorners;  // three per face
  std::vector<uint8_t> mFaceLive;

 private:
  static inline bool sHover = false;
  struct Key {
    const void* mLists[6] = {};
    int32_t mCounts[6] = {};
    uint64_t mSerial = 0;
  };
  static Key KeyOf(CvMMeshObj& mesh);
  bool Build(CvMMeshObj& mesh);
  // Takes in the pushes since the key; false when the cache must go.
  bool Catch(CvMMeshObj& mesh);
  bool MarkLineLive(CvMLine* line);
  bool MarkFaceLive(CvMFace* face);

  // A background build: the lists as they stood when it started, and the
  // arrays it fills.
  struct Job {
    std::thread mThread;
    std::atomic<bool> mCancel{false};
    std::atomic<bool> mDone{false};
    bool mOk = false;
    Key mKey;
    std::vector<CvMVertex*> mVertices;
    std::vector<double> mX, mY, mZ;
    std::vector<CvMLine*> mLines;
    std::vector<int32_t> mLineEnds;
    std::vector<uint8_t> mLineLive;
    std::vector<CvMFace*> mFaces;
    std::vector<int32_t> mFaceCorners;
    std::vector<uint8_t> mFaceLive;
    int mLiveLines = 0;
    int mLiveFaces = 0;
  };
  static void RunJob(Job& job, CvMVertex* vertices, CvMLine* lines, CvMFace* faces);
  // Starts a background build unless one runs.
  void StartBackground(CvMMeshObj& mesh);
  // Takes in a finished (or, with `wait`, a running) background build;
  // true when the layout is valid afterwards.
  bool TakeBackground(CvMMeshObj& mesh, bool wait);

  Key mKey;
  std::unique_ptr<Job> mJob;
  bool mValid = false;
  int mBuilds = 0;
  int mLiveLines = 0;
  int mLiveFaces = 0;
  std::vector<int64_t> mSavedMarks;
};
