// The compact pick layout of a mesh; see CvMPickCache.h for when it holds.
#include "mesh/CvMPickCache.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <new>
#include <exception>
#include <thread>
#include <vector>

#include "core/CvForkJoin.h"
#include "core/CvMMeshObj.h"

namespace {

// Vertex numbers are lent to the vertices' mark words while the layout is
// built (and given back afterwards): far below every mark a walk hands out
// and below the destroyed mark, so a corner outside the list is told apart.
constexpr int64_t kNumberBase = -(int64_t{1} << 40);

bool NumberOf(const CvMVertex* v, int32_t count, int32_t* out) {
  const int64_t k = kNumberBase - v->mMark;
  if (k < 0 || k >= count) return false;
  *out = static_cast<int32_t>(k);
  return true;
}

// The first two corners of a face and its second line, read from its
// first line alone.
void FirstCorners(const CvMFace* face, CvMVertex* out[2], const CvMLine** l1) {
  const CvMLine* a = face->mFirstLine;
  const bool asA = a->mFaceA == face;
  out[0] = asA ? a->mV0 : a->mV1;
  out[1] = asA ? a->mV1 : a->mV0;
  *l1 = asA ? a->mPrevAtV1 : a->mPrevAtV0;
}

// Asks for the parts of a line that the build reads (its ends, faces and
// state may lie in different cache lines).
inline void PrefetchLine(const CvMLine* l) {
  __builtin_prefetch(&l->mUndoState);
  __builtin_prefetch(&l->mV0);
  __builtin_prefetch(&l->mPrevAtV1);
}

// How many elements ahead of the one being read its neighbours are fetched.
constexpr size_t kAheadNear = 8;
constexpr size_t kAheadFar = 16;

// The corners of a face as CvMFace::GetCorners finds them, with the two
// lines that walk goes through.
void CornersAndLines(const CvMFace* face, CvMVertex* out[3], const CvMLine** l0, const CvMLine** l1) {
  const CvMLine* a = face->mFirstLine;
  const CvMLine* b;
  if (a->mFaceA == face) {
    out[0] = a->mV0;
    out[1] = a->mV1;
    b = a->mPrevAtV1;
  } else {
    out[0] = a->mV1;
    out[1] = a->mV0;
    b = a->mPrevAtV0;
  }
  out[2] = b->mFaceA == face ? b->mV1 : b->mV0;
  *l0 = a;
  *l1 = b;
}

// Fills the ends of lines [begin, end) as vertex numbers: -1 for a line
// touched since the last commit or with an end that has no number, which is
// then read live. `number` gives a vertex's number, `ahead` asks for where
// it is kept. Answers how many lines are read live.
template <class Number, class Ahead>
int FillLineEnds(const std::vector<CvMLine*>& lines, size_t begin, size_t end, int32_t* ends, uint8_t* liveOut,
                 const Number& number, const Ahead& ahead) {
  int live = 0;
  for (size_t i = begin; i < end; ++i) {
    if (i + kAheadFar < end) PrefetchLine(lines[i + kAheadFar]);
    if (i + kAheadNear < end) {
      const CvMLine* next = lines[i + kAheadNear];
      ahead(next->mV0);
      ahead(next->mV1);
    }
    const CvMLine* l = lines[i];
    int32_t a = -1, b = -1;
    const bool dead = l->mUndoState != kCvMUnchanged || !number(l->mV0, &a) || !number(l->mV1, &b);
    ends[2 * i] = dead ? -1 : a;
    ends[2 * i + 1] = dead ? -1 : b;
    liveOut[i] = dead ? 1 : 0;
    live += dead ? 1 : 0;
  }
  return live;
}

// The same for the three corners of faces [begin, end).
template <class Number, class Ahead>
int FillFaceCorners(const std::vector<CvMFace*>& faces, size_t begin, size_t end, int32_t* corners, uint8_t* liveOut,
                    const Number& number, const Ahead& ahead) {
  int live = 0;
  for (size_t i = begin; i < end; ++i) {
    if (i + 3 * kAheadFar < end) __builtin_prefetch(faces[i + 3 * kAheadFar]);
    if (i + 2 * kAheadFar < end) PrefetchLine(faces[i + 2 * kAheadFar]->mFirstLine);
    if (i + kAheadFar < end) {
      CvMVertex* c[2];
      const CvMLine* l1;
      FirstCorners(faces[i + kAheadFar], c, &l1);
      PrefetchLine(l1);
      ahead(c[0]);
      ahead(c[1]);
    }
    const CvMFace* f = faces[i];
    CvMVertex* c[3];
    const CvMLine* l0;
    const CvMLine* l1;
    CornersAndLines(f, c, &l0, &l1);
    int32_t k[3] = {-1, -1, -1};
    bool dead = f->mUndoState != kCvMUnchanged || l0->mUndoState != kCvMUnchanged || l1->mUndoState != kCvMUnchanged;
    for (int j = 0; j < 3 && !dead; ++j) dead = !number(c[j], &k[j]);
    for (int j = 0; j < 3; ++j) corners[3 * i + static_cast<size_t>(j)] = dead ? -1 : k[j];
    liveOut[i] = dead ? 1 : 0;
    live += dead ? 1 : 0;
  }
  return live;
}

// More touched lines and faces than this since the last use: rebuilding
// costs less than finding each of them in the arrays.
constexpr int kMaxCatchLookups = 24;

}  // namespace

CvMPickCache::Key CvMPickCache::KeyOf(CvMMeshObj& mesh) {
  Key k;
  k.mLists[0] = mesh.mVertices;
  k.mLists[1] = mesh.mLines;
  k.mLists[2] = mesh.mFaces;
  k.mLists[3] = mesh.mUndoVertices;
  k.mLists[4] = mesh.mUndoLines;
  k.mLists[5] = mesh.mUndoFaces;
  k.mCounts[0] = mesh.mVertices->mCount;
  k.mCounts[1] = mesh.mLines->mCount;
  k.mCounts[2] = mesh.mFaces->mCount;
  k.mCounts[3] = mesh.mUndoVertices->mCount;
  k.mCounts[4] = mesh.mUndoLines->mCount;
  k.mCounts[5] = mesh.mUndoFaces->mCount;
  return k;
}

bool CvMPickCache::Prepare(CvMMeshObj& mesh) {
  // A click waits for a running background build rather than start over.
  if (mJob != nullptr && TakeBackground(mesh, true)) return true;
  if (mValid && Catch(mesh)) return true;
  mValid = false;
  return Build(mesh);
}

// ---------------------------------------------------------------------------
// The background build

namespace {

// Vertex numbers by address, for the worker (which may not lend marks: the
// GUI thread uses them while it runs). Open addressing, at most half full.
class VertexNumbers {
 public:
  explicit VertexNumbers(const std::vector<CvMVertex*>& vertices) {
    size_t size = 16;
    while (size < 2 * vertices.size()) size *= 2;
    mSlots.assign(size, Slot{});
    mMask = size - 1;
    mShift = 64;
    for (size_t s = size; s > 1; s /= 2) --mShift;
    for (size_t i = 0; i < vertices.size(); ++i) {
      size_t at = Home(vertices[i]);
      while (mSlots[at].mVertex != nullptr) at = (at + 1) & mMask;
      mSlots[at] = Slot{vertices[i], static_cast<int32_t>(i)};
    }
  }
  void Prefetch(const CvMVertex* v) const { __builtin_prefetch(&mSlots[Home(v)]); }
  bool Find(const CvMVertex* v, int32_t* out) const {
    for (size_t at = Home(v);; at = (at + 1) & mMask) {
      const Slot& s = mSlots[at];
      if (s.mVertex == v) {
        *out = s.mNumber;
        return true;
      }
      if (s.mVertex == nullptr) return false;
    }
  }

 private:
  struct Slot {
    const CvMVertex* mVertex = nullptr;
    int32_t mNumber = -1;
  };
  size_t Home(const CvMVertex* v) const {
    const uint64_t h = (reinterpret_cast<uintptr_t>(v) >> 4) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> mShift) & mMask;
  }
  std::vector<Slot> mSlots;
  size_t mMask = 0;
  int mShift = 0;
};

// Walks a list from `first` into `out`; false when it holds more than
// `count` elements (the list changed under the walk) or the build stops.
template <class T>
bool WalkList(T* first, int32_t count, std::vector<T*>& out, const std::atomic<bool>& cancel) {
  const size_t most = static_cast<size_t>(std::max(count, 0));
  out.reserve(most);
  for (T* e = first; e != nullptr; e = e->Next()) {
    if (out.size() >= most) return false;
    out.push_back(e);
    if ((out.size() & 4095) == 0 && cancel.load(std::memory_order_relaxed)) return false;
  }
  return true;
}

}  // namespace

CvMPickCache::~CvMPickCache() { StopBackground(); }

void CvMPickCache::StopBackground() {
  if (mJob == nullptr) return;
  mJob->mCancel.store(true, std::memory_order_relaxed);
  if (mJob->mThread.joinable()) mJob->mThread.join();
  mJob.reset();
}

void CvMPickCache::RunJob(Job& job, CvMVertex* vertices, CvMLine* lines, CvMFace* faces) {
  const std::atomic<bool>& cancel = job.mCancel;
  auto stopped = [&](size_t i) { return (i & 4095) == 0 && cancel.load(std::memory_order_relaxed); };
  while (sHoldBackground.load() && !cancel.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  try {
    if (!WalkList(vertices, job.mKey.mCounts[0], job.mVertices, cancel) ||
        !WalkList(lines, job.mKey.mCounts[1], job.mLines, cancel) ||
        !WalkList(faces, job.mKey.mCounts[2], job.mFaces, cancel)) {
      job.mDone.store(true, std::memory_order_release);
      return;
    }
    // The screen positions of the last projection (a new one stops the
    // build before it writes them).
    const size_t vertexCount = job.mVertices.size();
    job.mX.resize(vertexCount);
    job.mY.resize(vertexCount);
    job.mZ.resize(vertexCount);
    for (size_t i = 0; i < vertexCount; ++i) {
      if (stopped(i)) break;
      if (i + kAheadFar < vertexCount) __builtin_prefetch(&job.mVertices[i + kAheadFar]->mScreenPos);
      const CvVec3& p = job.mVertices[i]->mScreenPos;
      job.mX[i] = p.x;
      job.mY[i] = p.y;
      job.mZ[i] = p.z;
    }
    const VertexNumbers numbers(job.mVertices);
    auto number = [&numbers](const CvMVertex* v, int32_t* out) { return numbers.Find(v, out); };
    auto ahead = [&numbers](const CvMVertex* v) { numbers.Prefetch(v); };
    // In steps, so that a stop is seen soon.
    constexpr size_t kStep = 4096;
    const size_t lineCount = job.mLines.size();
    job.mLineEnds.resize(2 * lineCount);
    job.mLineLive.resize(lineCount);
    bool ok = true;
    for (size_t i = 0; i < lineCount && ok; i += kStep) {
      job.mLiveLines += FillLineEnds(job.mLines, i, std::min(i + kStep, lineCount), job.mLineEnds.data(),
                                     job.mLineLive.data(), number, ahead);
      ok = !cancel.load(std::memory_order_relaxed);
    }
    const size_t faceCount = job.mFaces.size();
    job.mFaceCorners.resize(3 * faceCount);
    job.mFaceLive.resize(faceCount);
    for (size_t i = 0; i < faceCount && ok; i += kStep) {
      job.mLiveFaces += FillFaceCorners(job.mFaces, i, std::min(i + kStep, faceCount), job.mFaceCorners.data(),
                                        job.mFaceLive.data(), number, ahead);
      ok = !cancel.load(std::memory_order_relaxed);
    }
    job.mOk = ok;
  } catch (const std::bad_alloc&) {
    job.mOk = false;
  }
  job.mDone.store(true, std::memory_order_release);
}

void CvMPickCache::StartBackground(CvMMeshObj& mesh) {
  if (mJob != nullptr) return;
  mValid = false;
  std::unique_ptr<Job> job(new (std::nothrow) Job());
  if (job == nullptr) return;
  job->mKey = KeyOf(mesh);
  Job* j = job.get();
  CvMVertex* vertices = mesh.mVertices->First();
  CvMLine* lines = mesh.mLines->First();
  CvMFace* faces = mesh.mFaces->First();
  try {
    job->mThread = std::thread([j, vertices, lines, faces] { RunJob(*j, vertices, lines, faces); });
  } catch (const std::exception&) {
    return;
  }
  mJob = std::move(job);
}

bool CvMPickCache::TakeBackground(CvMMeshObj& mesh, bool wait) {
  if (!wait && !mJob->mDone.load(std::memory_order_acquire)) return false;
  mJob->mThread.join();
  const std::unique_ptr<Job> job = std::move(mJob);
  if (!job->mOk) return false;
  const Key now = KeyOf(mesh);
  for (int i = 0; i < 6; ++i) {
    if (now.mLists[i] != job->mKey.mLists[i]) return false;
  }
  mVertices.swap(job->mVertices);
  mX.swap(job->mX);
  mY.swap(job->mY);
  mZ.swap(job->mZ);
  mLines.swap(job->mLines);
  mLineEnds.swap(job->mLineEnds);
  mLineLive.swap(job->mLineLive);
  mFaces.swap(job->mFaces);
  mFaceCorners.swap(job->mFaceCorners);
  mFaceLive.swap(job->mFaceLive);
  mLiveLines = job->mLiveLines;
  mLiveFaces = job->mLiveFaces;
  ++mBuilds;
  mKey = job->mKey;
  mValid = true;
  // What changed while the worker ran is taken in as after any use.
  if (!Catch(mesh)) {
    mValid = false;
    return false;
  }
  return true;
}

bool CvMPickCache::DeferHover(CvMMeshObj& mesh) {
  if (!sHover || sWalkOnly) return false;
  if (mesh.mVertices == nullptr || mesh.mLines == nullptr || mesh.mFaces == nullptr || mesh.mUndoVertices == nullptr ||
      mesh.mUndoLines == nullptr || mesh.mUndoFaces == nullptr || mesh.mVertices->mCount < sMinVertices) {
    return false;
  }
  if (mesh.mPickCache == nullptr) {
    mesh.mPickCache = new (std::nothrow) CvMPickCache();
    if (mesh.mPickCache == nullptr) return false;
  }
  CvMPickCache& cache = *mesh.mPickCache;
  if (cache.mJob != nullptr) {
    if (cache.TakeBackground(mesh, false)) return false;
  } else if (cache.mValid && cache.Catch(mesh)) {
    return false;
  }
  // Not ready: the build runs (or starts) in the background meanwhile.
  if (cache.mJob == nullptr) cache.StartBackground(mesh);
  ++sHoverDeferrals;
  return true;
}

bool CvMPickCache::Build(CvMMeshObj& mesh) {
  mValid = false;
  ++mBuilds;
  mLiveLines = 0;
  mLiveFaces = 0;
  // The kept counts are never below the number of elements.
  const size_t vertexCount = static_cast<size_t>(std::max(mesh.mVertices->mCount, 0));
  const size_t lineCount = static_cast<size_t>(std::max(mesh.mLines->mCount, 0));
  const size_t faceCount = static_cast<size_t>(std::max(mesh.mFaces->mCount, 0));
  const bool parallel = vertexCount + lineCount + faceCount >= CvMPickCache::sParallelElements;
  const int slices = parallel ? CvWorkerCount() : 1;
  std::vector<int> liveLines, liveFaces;
  try {
    mVertices.clear();
    mLines.clear();
    mFaces.clear();
    liveLines.resize(static_cast<size_t>(slices));
    liveFaces.resize(static_cast<size_t>(slices));
    mVertices.reserve(vertexCount);
    mLines.reserve(lineCount);
    mFaces.reserve(faceCount);
    mX.resize(vertexCount);
    mY.resize(vertexCount);
    mZ.resize(vertexCount);
    mSavedMarks.resize(vertexCount);
    mLineEnds.resize(2 * lineCount);
    mLineLive.resize(lineCount);
    mFaceCorners.resize(3 * faceCount);
    mFaceLive.resize(faceCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // From here on nothing allocates and nothing may throw: the vertices'
  // marks are lent out until the end.
  //
  // The three lists are chased side by side (one worker each where the
  // mesh is large), then read through the arrays in slices, with the
  // elements a few steps ahead fetched early: the elements lie anywhere in
  // memory, and waiting for each in turn is what a build spends its time
  // on. The workers only read the elements, apart from the marks of the
  // vertices, which are written before the lines and faces read them.
  CvForkJoin(parallel ? 3 : 1, [&](int part, int parts) {
    if (parts == 1 || part == 0) {
      for (CvMVertex* v = mesh.mVertices->First(); v != nullptr; v = v->Next()) mVertices.push_back(v);
    }
    if (parts == 1 || part == 1) {
      for (CvMLine* l = mesh.mLines->First(); l != nullptr; l = l->Next()) mLines.push_back(l);
    }
    if (parts == 1 || part == 2) {
      for (CvMFace* f = mesh.mFaces->First(); f != nullptr; f = f->Next()) mFaces.push_back(f);
    }
  });
  const int32_t n = static_cast<int32_t>(mVertices.size());
  const size_t lines = mLines.size();
  const size_t faces = mFaces.size();

  CvForkJoin(slices, [&](int part, int parts) {
    const size_t end = CvSlice(mVertices.size(), part + 1, parts);
    for (size_t i = CvSlice(mVertices.size(), part, parts); i < end; ++i) {
      if (i + kAheadFar < end) __builtin_prefetch(mVertices[i + kAheadFar], 1);
      CvMVertex* x = mVertices[i];
      mX[i] = x->mScreenPos.x;
      mY[i] = x->mScreenPos.y;
      mZ[i] = x->mScreenPos.z;
      mSavedMarks[i] = x->mMark;
      x->mMark = kNumberBase - static_cast<int64_t>(i);
    }
  });

  auto number = [n](const CvMVertex* v, int32_t* out) { return NumberOf(v, n, out); };
  auto ahead = [](const CvMVertex* v) { __builtin_prefetch(&v->mMark); };
  CvForkJoin(slices, [&](int part, int parts) {
    const size_t p = static_cast<size_t>(part);
    liveLines[p] = FillLineEnds(mLines, CvSlice(lines, part, parts), CvSlice(lines, part + 1, parts), mLineEnds.data(),
                                mLineLive.data(), number, ahead);
    liveFaces[p] = FillFaceCorners(mFaces, CvSlice(faces, part, parts), CvSlice(faces, part + 1, parts),
                                   mFaceCorners.data(), mFaceLive.data(), number, ahead);
  });

  CvForkJoin(slices, [&](int part, int parts) {
    const size_t end = CvSlice(mVertices.size(), part + 1, parts);
    for (size_t i = CvSlice(mVertices.size(), part, parts); i < end; ++i) mVertices[i]->mMark = mSavedMarks[i];
  });
  for (int k = 0; k < slices; ++k) {
    mLiveLines += liveLines[static_cast<size_t>(k)];
    mLiveFaces += liveFaces[static_cast<size_t>(k)];
  }
  mX.resize(mVertices.size());
  mY.resize(mVertices.size());
  mZ.resize(mVertices.size());
  mLineEnds.resize(2 * lines);
  mLineLive.resize(lines);
  mFaceCorners.resize(3 * faces);
  mFaceLive.resize(faces);
  mKey = KeyOf(mesh);
  mValid = true;
  return true;
}

bool CvMPickCache::MarkLineLive(CvMLine* line) {
  if (line == nullptr) return true;
  const auto it = std::find(mLines.begin(), mLines.end(), line);
  if (it == mLines.end()) return false;
  const size_t i = static_cast<size_t>(it - mLines.begin());
  if (mLineLive[i] == 0) ++mLiveLines;
  mLineLive[i] = 1;
  return true;
}

bool CvMPickCache::MarkFaceLive(CvMFace* face) {
  if (face == nullptr) return true;
  const auto it = std::find(mFaces.begin(), mFaces.end(), face);
  if (it == mFaces.end()) return false;
  const size_t i = static_cast<size_t>(it - mFaces.begin());
  if (mFaceLive[i] == 0) ++mLiveFaces;
  mFaceLive[i] = 1;
  return true;
}

bool CvMPickCache::Catch(CvMMeshObj& mesh) {
  const Key now = KeyOf(mesh);
  for (int i = 0; i < 6; ++i) {
    if (now.mLists[i] != mKey.mLists[i]) return false;
  }
  // A new (or restored) element in a current list changes the shape.
  for (int i = 0; i < 3; ++i) {
    if (now.mCounts[i] != mKey.mCounts[i]) return false;
  }
  const int pushed[3] = {now.mCounts[3] - mKey.mCounts[3], now.mCounts[4] - mKey.mCounts[4],
                         now.mCounts[5] - mKey.mCounts[5]};
  if (pushed[0] < 0 || pushed[1] < 0 || pushed[2] < 0) return false;
  if (3 * pushed[1] + pushed[2] > kMaxCatchLookups) return false;
  auto deleted = [](const CvMElement* e) { return e->mUndoState != kCvMBackedUp; };
  int k = 0;
  for (CvMVertex* v = mesh.mUndoVertices->First(); v != nullptr && k < pushed[0]; v = v->Next(), ++k) {
    if (deleted(v)) return false;
  }
  k = 0;
  for (CvMLine* y = mesh.mUndoLines->First(); y != nullptr && k < pushed[1]; y = y->Next(), ++k) {
    if (deleted(y)) return false;
    // The copy holds the line as the layout saw it: its faces then.
    if (!MarkLineLive(static_cast<CvMLine*>(y->mCopy)) || !MarkFaceLive(y->mFaceA) || !MarkFaceLive(y->mFaceB)) {
      return false;
    }
  }
  k = 0;
  for (CvMFace* y = mesh.mUndoFaces->First(); y != nullptr && k < pushed[2]; y = y->Next(), ++k) {
    if (deleted(y) || !MarkFaceLive(static_cast<CvMFace*>(y->mCopy))) return false;
  }
  mKey = now;
  return true;
}

void CvMPickCache::BeforeCommit(CvMMeshObj& mesh) {
  // The commit may free elements a background build reads.
  StopBackground();
  if (mValid && !Catch(mesh)) mValid = false;
}

void CvMPickCache::AfterCommit(CvMMeshObj& mesh) {
  if (mValid) mKey = KeyOf(mesh);
}

bool CvMPickCache::BeginProjection(CvMMeshObj& mesh) {
  // A background build reads the screen positions about to be written.
  StopBackground();
  if (mValid && !Catch(mesh)) mValid = false;
  return mValid;
}

// ---------------------------------------------------------------------------
// The mesh's side

CvMPickCache* CvMMeshObj::PickCache() {
  if (mVertices == nullptr || mLines == nullptr || mFaces == nullptr || mUndoVertices == nullptr ||
      mUndoLines == nullptr || mUndoFaces == nullptr) {
    return nullptr;
  }
  if (CvMPickCache::sWalkOnly) return nullptr;
  if (mPickCache == nullptr) {
    // Small meshes are walked as they are: the layout pays off only where a
    // walk is long.
    if (mVertices->mCount < CvMPickCache::sMinVertices) return nullptr;
    mPickCache = new (std::nothrow) CvMPickCache();
    if (mPickCache == nullptr) return nullptr;
  }
  return mPickCache->Prepare(*this) ? mPickCache : nullptr;
}

void CvMMeshObj::InvalidatePickCache() {
  if (mPickCache != nullptr) mPickCache->Invalidate();
}

void CvMMeshObj::DeletePickCache() {
  delete mPickCache;  // stops a background build first
  mPickCache = nullptr;
}

void CvMMeshObj::PickCacheCommit(bool after) {
  if (mPickCache == nullptr) return;
  if (after) {
    mPickCache->AfterCommit(*this);
  } else {
    mPickCache->BeforeCommit(*this);
  }
}
