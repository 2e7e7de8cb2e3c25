// The compact pick layout of a mesh; see CvMPickCache.h for when it holds.
#include "mesh/CvMPickCache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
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
  if (mValid && Catch(mesh)) return true;
  mValid = false;
  return Build(mesh);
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

namespace {

// The lines or faces a catch reads live from now on (backed up since the
// last use), found by address in one pass over the layout's array (a probe
// per element of the array), however many there are.
class LiveSet {
 public:
  static constexpr size_t kMost = 512;
  // False when there are too many for one catch.
  bool Add(const CvMElement* e) {
    size_t at = Home(e);
    for (; mSlots[at] != 0; at = (at + 1) & kMask) {
      if (mItems[mSlots[at] - 1u].element == e) return true;
    }
    if (mItems.size() >= kMost) return false;
    mItems.push_back(Item{e, false});
    mSlots[at] = static_cast<uint16_t>(mItems.size());
    return true;
  }
  // Marks every element of the set found in `all` live in `live`
  // (counting the ones that were not); false when one is not there.
  template <class T>
  bool MarkLive(const std::vector<T*>& all, std::vector<uint8_t>& live, int& liveCount) {
    if (mItems.empty()) return true;
    for (size_t i = 0; i < all.size(); ++i) {
      Item* item = Find(all[i]);
      if (item == nullptr || item->found) continue;
      item->found = true;
      if (live[i] == 0) ++liveCount;
      live[i] = 1;
    }
    for (const Item& item : mItems) {
      if (!item.found) return false;
    }
    return true;
  }

 private:
  struct Item {
    const CvMElement* element;
    bool found;
  };
  Item* Find(const CvMElement* e) {
    for (size_t at = Home(e); mSlots[at] != 0; at = (at + 1) & kMask) {
      Item& item = mItems[mSlots[at] - 1u];
      if (item.element == e) return &item;
    }
    return nullptr;
  }
  static constexpr size_t kSize = 4 * kMost;
  static constexpr size_t kMask = kSize - 1;
  static size_t Home(const void* p) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 4) * 0x9E3779B97F4A7C15ull >> 53) & kMask;
  }
  std::vector<Item> mItems;
  uint16_t mSlots[kSize] = {};
};

}  // namespace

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
  auto deleted = [](const CvMElement* e) { return e->mUndoState != kCvMBackedUp; };
  LiveSet lines, faces;
  auto live = [](LiveSet& set, const CvMElement* e) { return e == nullptr || set.Add(e); };
  int k = 0;
  for (CvMVertex* v = mesh.mUndoVertices->First(); v != nullptr && k < pushed[0]; v = v->Next(), ++k) {
    if (deleted(v)) return false;
  }
  k = 0;
  for (CvMLine* y = mesh.mUndoLines->First(); y != nullptr && k < pushed[1]; y = y->Next(), ++k) {
    // The copy holds the line as the layout saw it: its faces then.
    if (deleted(y) || !live(lines, y->mCopy) || !live(faces, y->mFaceA) || !live(faces, y->mFaceB)) return false;
  }
  k = 0;
  for (CvMFace* y = mesh.mUndoFaces->First(); y != nullptr && k < pushed[2]; y = y->Next(), ++k) {
    if (deleted(y) || !live(faces, y->mCopy)) return false;
  }
  if (!lines.MarkLive(mLines, mLineLive, mLiveLines) || !faces.MarkLive(mFaces, mFaceLive, mLiveFaces)) return false;
  mKey = now;
  return true;
}

void CvMPickCache::BeforeCommit(CvMMeshObj& mesh) {
  if (mValid && !Catch(mesh)) mValid = false;
}

void CvMPickCache::AfterCommit(CvMMeshObj& mesh) {
  if (mValid) mKey = KeyOf(mesh);
}

bool CvMPickCache::BeginProjection(CvMMeshObj& mesh) {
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
  delete mPickCache;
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
