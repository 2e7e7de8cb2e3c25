// Mesh elements: the common header, the element lists, the block pools and
// the copy-on-write contract every element operation follows.
//
// Header: a mark word, the undo state, a link to the backup copy and the two
// list links. Every element class but the face's line-reference item also
// carries `mOwner`, the mesh's *undo* list of its kind: backups and deleted
// elements go there, and an element without owner (a sentinel, a temporary)
// is never backed up or deleted.
//
// Marks: walks stamp a fresh value of the mesh's running counter on what they
// visit; the writer reuses the word for running numbers. Both are 64-bit so a
// long session never wraps them into the negative range, which means
// "destroyed": every destructor leaves -808 behind, and the checks treat any
// negative mark as a dangling element.
//
// Undo states (where the element sits):
//   0 unchanged since the last closed edit  current list
//   1 created in the running edit           current list
//   2 older, deleted in the running edit    undo list
//   5 backed up: element and copy both 5,   both, joined through mCopy
//     pointing at each other
//   6 created and deleted in the same edit  undo list
//
// Lists: a count and an embedded sentinel of the list's own kind. sentinel
// .mNext is the first element, the first element's mPrev is the sentinel, the
// last element's mNext is null. New elements go to the front. Unlinking does
// not lower the count, so the number of elements is taken by walking.
#pragma once

#include <new>
#include <type_traits>

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"

inline constexpr int64_t kCvMDestroyedMark = -808;

enum CvMUndoState : int8_t {
  kCvMUnchanged = 0,
  kCvMNew = 1,
  kCvMDeleted = 2,
  kCvMBackedUp = 5,
  kCvMNewDeleted = 6,
};

class CvMElement {
 public:
  CvMElement() = default;
  CvMElement(const CvMElement&) = delete;
  CvMElement& operator=(const CvMElement&) = delete;

  bool IsDestroyed() const { return mMark < 0; }
  // Joins the neighbours around the element; the list's count stays.
  void UnlinkFromList();
  // Deleted in the running edit (state 2 or 6).
  bool IsDeleted() const { return mUndoState == kCvMDeleted || mUndoState == kCvMNewDeleted; }

  // The undo state is one byte and comes last, so that a class's narrow
  // fields fill the seven bytes behind it.
  int64_t mMark = 0;
  CvMElement* mCopy = nullptr;
  CvMElement* mPrev = nullptr;
  CvMElement* mNext = nullptr;
  int8_t mUndoState = kCvMNew;

 protected:
  // Not virtual: an element is always destroyed as its own class (every
  // list holds one kind), so no element carries a table pointer. The store
  // must survive the end of the object's lifetime: pooled slots keep their
  // bytes until reused, and code that meets the element later tells a
  // dangling link by this mark.
  ~CvMElement() { *static_cast<volatile int64_t*>(&mMark) = kCvMDestroyedMark; }

  // Takes the header fields of `source` except the list links.
  void CopyHeaderFrom(const CvMElement& source) {
    mMark = source.mMark;
    mUndoState = source.mUndoState;
    mCopy = source.mCopy;
  }
};

// An element that exists and is not deleted in the running edit.
inline bool IsLiveElement(const CvMElement* e) { return e != nullptr && !e->IsDeleted(); }

// ---------------------------------------------------------------------------
// Element lists

namespace CvMListOps {

inline void PushFront(CvMElement& sentinel, CvMElement* e) {
  e->mPrev = &sentinel;
  e->mNext = sentinel.mNext;
  if (sentinel.mNext != nullptr) sentinel.mNext->mPrev = e;
  sentinel.mNext = e;
}

inline void InsertAfter(CvMElement* p, CvMElement* q) {
  q->mPrev = p;
  q->mNext = p->mNext;
  if (p->mNext != nullptr) p->mNext->mPrev = q;
  p->mNext = q;
}

// The element `e` stands behind in its list, as a deleted element keeps it
// so that undo puts it back in its place: null when it stands first or
// behind an element made in the running edit (which undo takes away, so
// that `e` is first among the others then).
inline CvMElement* PlaceOf(const CvMElement* e) {
  CvMElement* p = e->mPrev;
  if (p == nullptr || p->mPrev == nullptr || p->mUndoState == kCvMNew) return nullptr;
  return p;
}

// Destroys every element after the sentinel, each as a T.
template <class T>
void DestroyAfter(CvMElement& sentinel) {
  CvMElement* e = sentinel.mNext;
  sentinel.mNext = nullptr;
  while (e != nullptr) {
    CvMElement* next = e->mNext;
    delete static_cast<T*>(e);
    e = next;
  }
}
int CountAfter(const CvMElement& sentinel);

}  // namespace CvMListOps

// The range-for walk of a list linked through the element links, from the
// element after its head to the end: each element as a T (the lists hold
// T's only). Used by CvMElementList and the morph target list.
template <class T>
class CvMElementIterator {
 public:
  explicit CvMElementIterator(CvMElement* e) : mAt(e) {}
  T* operator*() const { return static_cast<T*>(mAt); }
  CvMElementIterator& operator++() {
    mAt = mAt->mNext;
    return *this;
  }
  bool operator!=(const CvMElementIterator& o) const { return mAt != o.mAt; }

 private:
  CvMElement* mAt;
};

// The list of one element kind. T's default constructor must build an empty
// element without owner (it becomes the sentinel).
template <class T>
class CvMElementList {
 public:
  CvMElementList() = default;
  CvMElementList(const CvMElementList&) = delete;
  CvMElementList& operator=(const CvMElementList&) = delete;
  ~CvMElementList() { CvMListOps::DestroyAfter<T>(mSentinel); }

  void Clear() {
    CvMListOps::DestroyAfter<T>(mSentinel);
    mSentinel.mNext = nullptr;
    mSentinel.mPrev = nullptr;
    mCount = 0;
  }
  bool PushFront(T* e) {
    CvMListOps::PushFront(mSentinel, e);
    ++mCount;
    return true;
  }

  T* First() const { return static_cast<T*>(mSentinel.mNext); }
  bool IsEmpty() const { return mSentinel.mNext == nullptr; }
  // The number of elements, by walking (the kept count may be higher).
  int CountElements() const { return CvMListOps::CountAfter(mSentinel); }
  T* Sentinel() { return &mSentinel; }

  // Range-for over the elements. The list must not change during the walk:
  // collect first, then edit.
  using Iterator = CvMElementIterator<T>;
  Iterator begin() const { return Iterator(mSentinel.mNext); }
  Iterator end() const { return Iterator(nullptr); }

  int32_t mCount = 0;
  T mSentinel;
};

// The kept counts of the lists given (null ones count nothing): how many
// elements at most go back to the pools when they are cleared.
template <class... L>
int64_t CvMKeptCount(const L*... lists) {
  return (int64_t{0} + ... + (lists != nullptr ? int64_t{lists->mCount} : 0));
}

// ---------------------------------------------------------------------------
// Block pools

// Fixed-size allocator: blocks of 1000 slots, each slot room for one object
// and nothing else. Blocks come from large chunks of huge pages, and a block
// compaction empties waits for the next pool of its size (see
// CvMElement.cpp) instead of going back to the system. Each block keeps a
// bit per slot in use; a release finds its block through a table of the
// chunks' pages, so a pointer that is no slot of the pool is told apart
// without reading memory outside the pools. A free slot holds the link to
// the next free slot and its block in its second and third words: the first
// word, an element's mark, keeps its value until the slot is reused. The
// newest block's slots that were never handed out are no part of the free
// list: they follow it, handed out in address order without being written
// first.
class CvMBlockPool {
 public:
  static constexpr int kSlotsPerBlock = 1000;
  static constexpr int kUseWords = (kSlotsPerBlock + 63) / 64;

  struct Block {
    Block* mNewer;
    Block* mOlder;
    CvMBlockPool* mPool;  // the pool using the block, null while spare
    Block* mFollowing;    // the next block carved from the same chunk
    uint64_t mInUse[kUseWords];
    // kSlotsPerBlock slots follow.
  };

  // Slots are at least three words: a free one holds its links there.
  constexpr explicit CvMBlockPool(size_t objectSize)
      : mSlotSize(objectSize < 3 * sizeof(void*) ? 3 * sizeof(void*)
                                                 : ((objectSize + 7) & ~static_cast<size_t>(7))) {}
  CvMBlockPool(const CvMBlockPool&) = delete;
  CvMBlockPool& operator=(const CvMBlockPool&) = delete;

  // A slot's object memory, or null when a new block cannot be allocated.
  void* Take();
  // Slots for n objects at out[0] .. out[n - 1], taken one after the other;
  // when memory runs out, the slots taken so far go back and the answer is
  // false.
  bool TakeMany(void** out, size_t n);
  // Returns the slot of `object` (null is ignored). A pointer that is no
  // slot of this pool in use (a double release, or foreign memory) ends the
  // program at once: continuing would corrupt the free list.
  void Release(void* object);
  // Frees blocks without a slot in use and rebuilds the free list, oldest
  // block first, lowest address first.
  void Compact();

  int CountBlocks() const;
  int CountFreeSlots() const;
  // Whether the object memory is a slot of this pool that is in use.
  bool IsInUse(const void* object) const;

  static void* AllocVertex();
  static void* AllocLine();
  static void* AllocFace();
  static void* AllocFaceUV();
  static void* AllocFaceNormals();
  static void CompactVertices();
  static void CompactLines();
  static void CompactFaces();
  static void CompactFaceUV();
  static void CompactFaceNormals();

  static CvMBlockPool& VertexPool();
  static CvMBlockPool& LinePool();
  static CvMBlockPool& FacePool();
  static CvMBlockPool& FaceUVPool();
  static CvMBlockPool& FaceNormalPool();

  // Test seam: when 0 or more, every take counts it down and the take that
  // finds it at 0 fails (and leaves it at -1).
  static inline int sFailCountdown = -1;
  // Counts sFailCountdown down as a take does: true for the take (or the
  // allocation of an element's side record) that is to fail.
  static bool CountdownFails();
  // Test seam: the process-ending path of a bad release (the default beeps
  // and exits with status 3).
  static inline void (*sBadRelease)() = nullptr;

  Block* mBlocks = nullptr;   // newest block
  void* mFreeList = nullptr;  // first free slot
  size_t mSlotSize;
  // The newest block's slots never handed out: from mFresh, slot number
  // mFreshIndex, to the end of the block (none when mFresh is null).
  char* mFresh = nullptr;
  int mFreshIndex = 0;

 private:
  char* FirstSlot(Block* b) const { return reinterpret_cast<char*>(b) + sizeof(Block); }
  size_t BlockBytes() const { return sizeof(Block) + mSlotSize * kSlotsPerBlock; }
  // The block and slot number of `object` when it is a slot of this pool.
  bool Locate(const void* object, Block** outBlock, int* outSlot) const;
  void BadRelease();
};

// Makes an element's record of rarely set fields when it has none (the
// pools' fail countdown counts it as a take); false, with out of memory
// set, when it cannot be made.
template <class Side>
bool CvMMakeSideRecord(Side*& side) {
  if (side != nullptr) return true;
  if (!CvMBlockPool::CountdownFails()) side = new (std::nothrow) Side();
  if (side != nullptr) return true;
  CvOutOfMemory();
  return false;
}

// Compacts the vertex, line and face pools (the face's corner pools too).
void CompactElementPools();

// Compacts the pools when `freed` elements or more have just gone back to
// them at once. A large mesh freed leaves its slots on the free lists in the
// order it let them go, spread over every block; the next large build takes
// them in that order and its neighbours end up far apart in memory (the
// same reduction of a million faces, run again in one process, took twice
// as long). Compaction gives the empty blocks back and lays the free slots
// out in address order again.
inline constexpr int64_t kCvCompactAfterFreed = 100000;
void CompactElementPoolsAfter(int64_t freed);

// ---------------------------------------------------------------------------
// Consistency checks

// The two ways a check answers a broken invariant. Fatal (no report): the
// internal consistency failure (assertion text, fatal box, program exit).
// Report: the check answers false and the report says which element and which
// rule, so readers and geometric operations can refuse instead of ending.
class CvMCheckReport {
 public:
  std::string mText;
  int mFailures = 0;
};

// Fails one check: fatal without a report, otherwise appends "what (file
// line)" to the report and answers false.
bool CvMCheckFail(CvMCheckReport* report, const char* file, int line, const char* what);

#define CV_MCHECK(report, cond, what)                                 \
  do {                                                                \
    if (!(cond)) return CvMCheckFail((report), __FILE__, __LINE__, (what)); \
  } while (0)

// ---------------------------------------------------------------------------
// Copy-on-write, the steps every element class shares. `file` and `line`
// name the class's own source for the assertion text.

namespace CvMCow {

// Called by errors found inside the templates below.
[[noreturn]] void Fail(const char* file, int line);

// Backup: nothing while an error is pending, for new elements and for
// elements already copied in this edit; otherwise the clone goes to the
// front of the owner (undo) list and both carry state 5, joined by mCopy.
// `beforePush` runs after the clone is made and before it enters the list.
template <class T, class BeforePush>
void SaveUndoCopy(T* e, const char* file, int line, BeforePush beforePush) {
  if (CvPending()) return;
  if (e->mUndoState == kCvMNew || e->mUndoState == kCvMBackedUp) return;
  if (e->mOwner == nullptr) Fail(file, line);
  T* clone = e->Clone();
  if (clone == nullptr) return;
  clone->mCopy = e;
  e->mUndoState = kCvMBackedUp;
  clone->mUndoState = kCvMBackedUp;
  beforePush();
  e->mOwner->PushFront(clone);
}

// Deletion: out of the current list into the owner (undo) list; the element
// is not destroyed, the mesh's exchange or end of edit decides its fate. Its
// copy link keeps the place it stood in (CvMListOps::PlaceOf).
template <class T>
void MoveToUndoList(T* e, const char* file, int line) {
  CvMElement* const place = CvMListOps::PlaceOf(e);
  e->UnlinkFromList();
  if (e->mOwner == nullptr) Fail(file, line);
  e->mUndoState = e->mUndoState == kCvMNew ? kCvMNewDeleted : kCvMDeleted;
  e->mCopy = place;
  e->mOwner->PushFront(e);
}

// A copy of `e` joined to it by mCopy; null (and the out-of-memory state)
// when it cannot be made, or while an error is pending. Pooled classes have
// their own non-throwing operator new; the others take the nothrow form.
template <class T>
T* CloneElement(T* e) {
  if (CvPending()) return nullptr;
  T* c;
  if constexpr (requires { T::operator new(sizeof(T)); }) {
    c = new T();
  } else {
    c = new (std::nothrow) T();
  }
  if (c == nullptr) {
    CvOutOfMemory();
    return nullptr;
  }
  if constexpr (std::is_same_v<decltype(e->CopyTo(c)), bool>) {
    if (!e->CopyTo(c)) {
      delete c;
      return nullptr;
    }
  } else {
    e->CopyTo(c);
  }
  e->mCopy = c;
  return c;
}

// The mCopy of a linked element, as its own type.
template <class T>
T* CopyOf(T* e) {
  return static_cast<T*>(e->mCopy);
}

}  // namespace CvMCow
