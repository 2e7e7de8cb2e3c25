// The compact pick layout of a mesh; see CvMPickCache.h for when it holds.
#include "mesh/CvMPickCache.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "core/CvIdleWorkers.h"
#include "mesh/CvMMeshObj.h"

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

// The free slots kept in front of the elements of a kind at a build: room
// for the elements the edits between two builds make.
size_t FrontRun(size_t elements) { return elements / 64 + 64; }

constexpr double kNoPosition = std::numeric_limits<double>::quiet_NaN();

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
  const int slices = parallel ? CvIdleWorkerParts(CvWorkerCount()) : 1;
  const size_t frontV = FrontRun(vertexCount);
  const size_t frontL = FrontRun(lineCount);
  const size_t frontF = FrontRun(faceCount);
  std::vector<int> liveLines, liveFaces;
  try {
    mVertices.clear();
    mLines.clear();
    mFaces.clear();
    liveLines.resize(static_cast<size_t>(slices));
    liveFaces.resize(static_cast<size_t>(slices));
    mVertices.reserve(frontV + vertexCount);
    mLines.reserve(frontL + lineCount);
    mFaces.reserve(frontF + faceCount);
    mVertices.assign(frontV, nullptr);
    mLines.assign(frontL, nullptr);
    mFaces.assign(frontF, nullptr);
    mX.resize(frontV + vertexCount);
    mY.resize(frontV + vertexCount);
    mZ.resize(frontV + vertexCount);
    mSavedMarks.resize(frontV + vertexCount);
    mLineEnds.resize(2 * (frontL + lineCount));
    mLineLive.resize(frontL + lineCount);
    mFaceCorners.resize(3 * (frontF + faceCount));
    mFaceLive.resize(frontF + faceCount);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::fill_n(mX.begin(), frontV, kNoPosition);
  std::fill_n(mY.begin(), frontV, kNoPosition);
  std::fill_n(mZ.begin(), frontV, kNoPosition);
  std::fill_n(mLineEnds.begin(), 2 * frontL, -1);
  std::fill_n(mLineLive.begin(), frontL, kFree);
  std::fill_n(mFaceCorners.begin(), 3 * frontF, -1);
  std::fill_n(mFaceLive.begin(), frontF, kFree);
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
  // Slice `part` of the elements behind a front run.
  auto slice = [](size_t front, size_t size, int part, int parts) {
    return front + CvSlice(size - front, part, parts);
  };

  CvForkJoin(slices, [&](int part, int parts) {
    const size_t end = slice(frontV, mVertices.size(), part + 1, parts);
    for (size_t i = slice(frontV, mVertices.size(), part, parts); i < end; ++i) {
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
    liveLines[p] = FillLineEnds(mLines, slice(frontL, lines, part, parts), slice(frontL, lines, part + 1, parts),
                                mLineEnds.data(), mLineLive.data(), number, ahead);
    liveFaces[p] = FillFaceCorners(mFaces, slice(frontF, faces, part, parts), slice(frontF, faces, part + 1, parts),
                                   mFaceCorners.data(), mFaceLive.data(), number, ahead);
  });

  CvForkJoin(slices, [&](int part, int parts) {
    const size_t end = slice(frontV, mVertices.size(), part + 1, parts);
    for (size_t i = slice(frontV, mVertices.size(), part, parts); i < end; ++i) mVertices[i]->mMark = mSavedMarks[i];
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
  mFront[0] = frontV;
  mFront[1] = frontL;
  mFront[2] = frontF;
  mFreed[0] = mFreed[1] = mFreed[2] = 0;
  mKey = KeyOf(mesh);
  mValid = true;
  return true;
}

namespace {

// The elements of one kind a catch looks for in the layout's arrays: the
// ones read live from now on (backed up since the last use) and the ones
// deleted since. Found by address in one pass over the array (a probe per
// slot), however many there are.
class ElementSet {
 public:
  static constexpr size_t kMost = 512;
  enum Need : uint8_t {
    kLiveFrom = 1,  // read live; it was in the list at the last use
    kGone = 2,      // deleted; it was in the list at the last use
    kGoneIfIn = 4,  // deleted; made in the running edit, before the last
                    // use (in the list then) or after it (never listed)
  };
  // False when there are too many for one catch.
  bool Add(const CvMElement* e, uint8_t need) {
    if (e == nullptr) return true;
    size_t at = Home(e);
    for (; mSlots[at] != 0; at = (at + 1) & kMask) {
      Item& item = mItems[mSlots[at] - 1u];
      if (item.element == e) {
        item.need |= need;
        return true;
      }
    }
    if (mItems.size() >= kMost) return false;
    mItems.push_back(Item{e, need, false});
    mSlots[at] = static_cast<uint16_t>(mItems.size());
    return true;
  }
  // Calls found(i, gone) for the slot i of `all` (from `from` on) holding
  // each element of the set, once. False when an element that was in the
  // list at the last use is not there; `absent` counts the deleted elements
  // made since then.
  template <class T, class Found>
  bool Find(const std::vector<T*>& all, size_t from, int* absent, const Found& found) {
    *absent = 0;
    if (mItems.empty()) return true;
    size_t left = mItems.size();
    for (size_t i = from; i < all.size() && left > 0; ++i) {
      if (all[i] == nullptr) continue;
      Item* item = Lookup(all[i]);
      if (item == nullptr || item->found) continue;
      item->found = true;
      --left;
      found(i, (item->need & (kGone | kGoneIfIn)) != 0);
    }
    for (const Item& item : mItems) {
      if (item.found) continue;
      if ((item.need & (kLiveFrom | kGone)) != 0) return false;
      ++*absent;
    }
    return true;
  }

 private:
  struct Item {
    const CvMElement* element;
    uint8_t need;
    bool found;
  };
  Item* Lookup(const CvMElement* e) {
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

// What a deleted element of the undo list asks of the set; 0 for an
// element in no deleted state.
uint8_t DeletedNeed(const CvMElement* e) {
  if (e->mUndoState == kCvMDeleted) return ElementSet::kGone;
  if (e->mUndoState == kCvMNewDeleted) return ElementSet::kGoneIfIn;
  return 0;
}

// The face unless it was made in the running edit.
const CvMFace* OldFace(const CvMFace* f) {
  return f != nullptr && f->mUndoState != kCvMNew && f->mUndoState != kCvMNewDeleted ? f : nullptr;
}

// Puts the `count` elements at the front of a current list into the free
// slots just in front of `*front`: they must be new elements and be followed
// in the list by the first element the slots behind hold. `place(i, e)`
// fills the other arrays for slot i.
template <class T, class Place>
bool TakeInMade(T* first, std::vector<T*>& all, size_t* front, int count, const Place& place) {
  if (count < 0 || static_cast<size_t>(count) > *front) return false;
  size_t next = *front;
  while (next < all.size() && all[next] == nullptr) ++next;
  const T* const follower = next < all.size() ? all[next] : nullptr;
  const size_t at = *front - static_cast<size_t>(count);
  T* e = first;
  for (size_t i = at; i < *front; ++i, e = e->Next()) {
    if (e == nullptr || e == follower || e->mUndoState != kCvMNew) return false;
    all[i] = e;
    place(i, e);
  }
  if (e != follower) return false;
  *front = at;
  return true;
}

}  // namespace

bool CvMPickCache::Catch(CvMMeshObj& mesh) {
  const Key now = KeyOf(mesh);
  for (int i = 0; i < 6; ++i) {
    if (now.mLists[i] != mKey.mLists[i]) return false;
  }
  int made[3], pushed[3];
  bool any = false;
  for (int i = 0; i < 3; ++i) {
    made[i] = now.mCounts[i] - mKey.mCounts[i];
    pushed[i] = now.mCounts[3 + i] - mKey.mCounts[3 + i];
    if (made[i] < 0 || pushed[i] < 0) return false;
    any = any || made[i] != 0 || pushed[i] != 0;
  }
  if (!any) return true;
  for (int i = 0; i < 3; ++i) {
    if (static_cast<size_t>(made[i]) > mFront[i]) return false;
  }
  ElementSet vertices, lines, faces;
  int k = 0;
  for (CvMVertex* v = mesh.mUndoVertices->First(); v != nullptr && k < pushed[0]; v = v->Next(), ++k) {
    if (v->mUndoState == kCvMBackedUp) continue;
    const uint8_t need = DeletedNeed(v);
    if (need == 0 || !vertices.Add(v, need)) return false;
  }
  k = 0;
  for (CvMLine* y = mesh.mUndoLines->First(); y != nullptr && k < pushed[1]; y = y->Next(), ++k) {
    if (y->mUndoState == kCvMBackedUp) {
      // The copy holds the line as the layout saw it: its faces then. A
      // face made in the running edit is read live already, or was never
      // in the layout.
      if (!lines.Add(y->mCopy, ElementSet::kLiveFrom) || !faces.Add(OldFace(y->mFaceA), ElementSet::kLiveFrom) ||
          !faces.Add(OldFace(y->mFaceB), ElementSet::kLiveFrom)) {
        return false;
      }
      continue;
    }
    const uint8_t need = DeletedNeed(y);
    if (need == 0 || !lines.Add(y, need)) return false;
  }
  k = 0;
  for (CvMFace* y = mesh.mUndoFaces->First(); y != nullptr && k < pushed[2]; y = y->Next(), ++k) {
    const uint8_t need = y->mUndoState == kCvMBackedUp ? static_cast<uint8_t>(ElementSet::kLiveFrom) : DeletedNeed(y);
    if (need == 0 || !faces.Add(y->mUndoState == kCvMBackedUp ? y->mCopy : y, need)) return false;
  }

  // From here on the arrays change: a false answer drops the cache.
  auto vertexFound = [&](size_t i, bool gone) {
    if (!gone) return;
    mVertices[i] = nullptr;
    mX[i] = mY[i] = mZ[i] = kNoPosition;
    ++mFreed[0];
  };
  auto lineFound = [&](size_t i, bool gone) {
    if (gone) {
      if (mLineLive[i] == kLive) --mLiveLines;
      mLines[i] = nullptr;
      mLineEnds[2 * i] = mLineEnds[2 * i + 1] = -1;
      mLineLive[i] = kFree;
      ++mFreed[1];
    } else if (mLineLive[i] == kCached) {
      mLineLive[i] = kLive;
      ++mLiveLines;
    }
  };
  auto faceFound = [&](size_t i, bool gone) {
    if (gone) {
      if (mFaceLive[i] == kLive) --mLiveFaces;
      mFaces[i] = nullptr;
      mFaceCorners[3 * i] = mFaceCorners[3 * i + 1] = mFaceCorners[3 * i + 2] = -1;
      mFaceLive[i] = kFree;
      ++mFreed[2];
    } else if (mFaceLive[i] == kCached) {
      mFaceLive[i] = kLive;
      ++mLiveFaces;
    }
  };
  int absent[3] = {};
  if (!vertices.Find(mVertices, mFront[0], &absent[0], vertexFound) ||
      !lines.Find(mLines, mFront[1], &absent[1], lineFound) || !faces.Find(mFaces, mFront[2], &absent[2], faceFound)) {
    return false;
  }

  // The new elements still in the lists: made since the last use, less the
  // ones deleted again. New lines and faces are read live.
  auto vertexMade = [&](size_t i, const CvMVertex* v) {
    mX[i] = v->mScreenPos.x;
    mY[i] = v->mScreenPos.y;
    mZ[i] = v->mScreenPos.z;
  };
  auto lineMade = [&](size_t i, const CvMLine*) {
    mLineEnds[2 * i] = mLineEnds[2 * i + 1] = -1;
    mLineLive[i] = kLive;
    ++mLiveLines;
  };
  auto faceMade = [&](size_t i, const CvMFace*) {
    mFaceCorners[3 * i] = mFaceCorners[3 * i + 1] = mFaceCorners[3 * i + 2] = -1;
    mFaceLive[i] = kLive;
    ++mLiveFaces;
  };
  if (!TakeInMade(mesh.mVertices->First(), mVertices, &mFront[0], made[0] - absent[0], vertexMade) ||
      !TakeInMade(mesh.mLines->First(), mLines, &mFront[1], made[1] - absent[1], lineMade) ||
      !TakeInMade(mesh.mFaces->First(), mFaces, &mFront[2], made[2] - absent[2], faceMade)) {
    return false;
  }

  // Past a few percent of freed slots a build pays again (the slots the
  // new elements take are bounded by the front runs).
  for (int i = 0; i < 3; ++i) {
    const size_t slots = i == 0 ? mVertices.size() : (i == 1 ? mLines.size() : mFaces.size());
    if (static_cast<size_t>(mFreed[i]) > slots / 32 + 256) return false;
  }
  mKey = now;
  return true;
}

void CvMPickCache::BeforeCommit(CvMMeshObj& mesh) {
  if (mValid && !Catch(mesh)) mValid = false;
}

void CvMPickCache::TakeInExchange(CvMMeshObj& mesh, const CvArray<CvMElement*>& swapped) {
  if (!mValid) return;
  mValid = false;
  ElementSet vertices;
  for (CvMElement* e : swapped) {
    if (!vertices.Add(e, ElementSet::kLiveFrom)) return;
  }
  int absent = 0;
  auto found = [&](size_t i, bool) {
    const CvMVertex* v = mVertices[i];
    mX[i] = v->mScreenPos.x;
    mY[i] = v->mScreenPos.y;
    mZ[i] = v->mScreenPos.z;
  };
  if (!vertices.Find(mVertices, mFront[0], &absent, found)) return;
  mKey = KeyOf(mesh);
  mValid = true;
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
