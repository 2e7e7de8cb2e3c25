#include "core/CvMElement.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvHugeMem.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"

CvMElement::~CvMElement() {
  // The store must survive the end of the object's lifetime: pooled slots
  // keep their bytes until reused, and code that meets the element later
  // tells a dangling link by this mark.
  *static_cast<volatile int64_t*>(&mMark) = kCvMDestroyedMark;
}

void CvMWalkBroken(const CvMWalkPlace& where) {
  if (CvPending()) return;
  CvSetAssertText(where.mFile, where.mLine);
  CvSetError(kCvErrUnknownFailure);
}

void CvMElement::UnlinkFromList() {
  if (mPrev != nullptr) mPrev->mNext = mNext;
  if (mNext != nullptr) mNext->mPrev = mPrev;
  mPrev = nullptr;
  mNext = nullptr;
}

namespace CvMListOps {

void DestroyAfter(CvMElement& sentinel) {
  CvMElement* e = sentinel.mNext;
  sentinel.mNext = nullptr;
  while (e != nullptr) {
    CvMElement* next = e->mNext;
    delete e;
    e = next;
  }
}

int CountAfter(const CvMElement& sentinel) {
  int n = 0;
  for (const CvMElement* e = sentinel.mNext; e != nullptr; e = e->mNext) ++n;
  return n;
}

}  // namespace CvMListOps

namespace CvMCow {

void Fail(const char* file, int line) {
  CvSetAssertText(file, line);
  CvRaiseError();
}

}  // namespace CvMCow

bool CvMCheckFail(CvMCheckReport* report, const char* file, int line, const char* what) {
  if (report == nullptr) {
    CvSetAssertText(file, line);
    CvRaiseError();
  }
  const char* base = file;
  for (const char* c = file; *c != '\0'; ++c) {
    if (*c == '/' || *c == '\\') base = c + 1;
  }
  if (!report->mText.empty()) report->mText += '\n';
  report->mText += what;
  report->mText += " (";
  report->mText += base;
  report->mText += ' ';
  report->mText += std::to_string(line);
  report->mText += ')';
  ++report->mFailures;
  return false;
}

// ---------------------------------------------------------------------------
// Block pools

namespace {

constinit CvMBlockPool gVertexPool(sizeof(CvMVertex));
constinit CvMBlockPool gLinePool(sizeof(CvMLine));
constinit CvMBlockPool gFacePool(sizeof(CvMFace));
constinit CvMBlockPool gFaceUVPool(sizeof(CvMCornerUV));
constinit CvMBlockPool gFaceNormalPool(sizeof(CvMCornerNormals));

inline void*& Header(char* slot) { return *reinterpret_cast<void**>(slot); }

// Block memory. Fresh pages are dear (every first touch of a page costs a
// fault), so blocks are carved from large chunks asked for with huge pages,
// and a block no pool needs any more waits in a store by its size for the
// next pool that grows: the pages of a closed document or of a dropped undo
// step serve the next one without a fault. Chunks grow from 4 MiB to
// 64 MiB and stay with the process.
constexpr size_t kFirstChunk = size_t{4} << 20;
constexpr size_t kLargestChunk = size_t{64} << 20;
constexpr size_t kBlockAlign = 64;

struct SpareBlocks {
  size_t mBytes;
  CvMBlockPool::Block* mFirst;  // linked through mOlder
};

struct BlockStore {
  char* mChunkAt;
  size_t mChunkLeft;
  size_t mNextChunk;
  SpareBlocks mSpare[16];
  int mSpareKinds;
};

constinit BlockStore gStore{};

void* NewChunk(size_t bytes) { return CvHugeMap(bytes); }

SpareBlocks* SpareListFor(size_t bytes, bool add) {
  for (int i = 0; i < gStore.mSpareKinds; ++i) {
    if (gStore.mSpare[i].mBytes == bytes) return &gStore.mSpare[i];
  }
  if (!add || gStore.mSpareKinds == static_cast<int>(std::size(gStore.mSpare))) return nullptr;
  SpareBlocks* s = &gStore.mSpare[gStore.mSpareKinds++];
  s->mBytes = bytes;
  s->mFirst = nullptr;
  return s;
}

// A block of `bytes`: a spare one of that size, else carved from the chunk.
CvMBlockPool::Block* TakeBlockMemory(size_t bytes) {
  if (SpareBlocks* s = SpareListFor(bytes, false); s != nullptr && s->mFirst != nullptr) {
    CvMBlockPool::Block* b = s->mFirst;
    s->mFirst = b->mOlder;
    return b;
  }
  const size_t rounded = (bytes + kBlockAlign - 1) & ~(kBlockAlign - 1);
  if (rounded > gStore.mChunkLeft) {
    if (gStore.mNextChunk == 0) gStore.mNextChunk = kFirstChunk;
    size_t chunk = gStore.mNextChunk;
    while (chunk < rounded) chunk *= 2;
    void* p = NewChunk(chunk);
    if (p == nullptr) return nullptr;
    // What is left of the old chunk is given up: less than one block.
    gStore.mChunkAt = static_cast<char*>(p);
    gStore.mChunkLeft = chunk;
    if (gStore.mNextChunk < kLargestChunk) gStore.mNextChunk *= 2;
  }
  auto* b = reinterpret_cast<CvMBlockPool::Block*>(gStore.mChunkAt);
  gStore.mChunkAt += rounded;
  gStore.mChunkLeft -= rounded;
  return b;
}

// Keeps a block no pool uses for the next pool of the same block size; a
// size the store has no room for goes back to the system.
void GiveBackBlockMemory(CvMBlockPool::Block* b, size_t bytes) {
  if (SpareBlocks* s = SpareListFor(bytes, true); s != nullptr) {
    b->mOlder = s->mFirst;
    s->mFirst = b;
    return;
  }
  const size_t rounded = (bytes + 4095) & ~size_t{4095};
  madvise(b, rounded, MADV_DONTNEED);
}

}  // namespace

void* CvMBlockPool::Take() {
  if (sFailCountdown >= 0) {
    if (sFailCountdown == 0) {
      sFailCountdown = -1;
      return nullptr;
    }
    --sFailCountdown;
  }
  if (mFreeList == nullptr) {
    Block* b = TakeBlockMemory(BlockBytes());
    if (b == nullptr) return nullptr;
    char* slot = FirstSlot(b);
    for (int i = 0; i < kSlotsPerBlock - 1; ++i, slot += mSlotSize) Header(slot) = slot + mSlotSize;
    Header(slot) = mFreeList;  // null: the list was empty
    mFreeList = FirstSlot(b);
    b->mNewer = nullptr;
    b->mOlder = mBlocks;
    if (mBlocks != nullptr) mBlocks->mNewer = b;
    mBlocks = b;
  }
  char* slot = static_cast<char*>(mFreeList);
  mFreeList = Header(slot);
  Header(slot) = InUseTag();
  return slot + sizeof(void*);
}

void CvMBlockPool::Release(void* object) {
  if (object == nullptr) return;
  char* slot = static_cast<char*>(object) - sizeof(void*);
  if (Header(slot) != InUseTag()) {
    // A second release or a pointer that is no slot: the free list would
    // turn into a cycle or point outside the pool.
    if (sBadRelease != nullptr) {
      sBadRelease();
      return;
    }
    CvBeep();
    CvGetHost().exitProcess(3);
    std::_Exit(3);
  }
  Header(slot) = mFreeList;
  mFreeList = slot;
}

void CvMBlockPool::Compact() {
  void* const tag = InUseTag();
  Block* oldest = nullptr;
  for (Block* b = mBlocks; b != nullptr;) {
    Block* older = b->mOlder;
    char* slot = FirstSlot(b);
    bool used = false;
    for (int i = 0; i < kSlotsPerBlock; ++i, slot += mSlotSize) {
      if (Header(slot) == tag) {
        used = true;
        break;
      }
    }
    if (used) {
      oldest = b;
    } else {
      if (b->mNewer != nullptr) b->mNewer->mOlder = older;
      if (older != nullptr) older->mNewer = b->mNewer;
      if (mBlocks == b) mBlocks = older;
      GiveBackBlockMemory(b, BlockBytes());
    }
    b = older;
  }
  // Oldest block first, lowest address first, so the next takes reuse the
  // long-lived blocks and leave the newer ones free for the next compaction.
  mFreeList = nullptr;
  char* last = nullptr;
  for (Block* b = oldest; b != nullptr; b = b->mNewer) {
    char* slot = FirstSlot(b);
    for (int i = 0; i < kSlotsPerBlock; ++i, slot += mSlotSize) {
      if (Header(slot) == tag) continue;
      if (last == nullptr) {
        mFreeList = slot;
      } else {
        Header(last) = slot;
      }
      last = slot;
    }
  }
  if (last != nullptr) Header(last) = nullptr;
}

int CvMBlockPool::CountBlocks() const {
  int n = 0;
  for (Block* b = mBlocks; b != nullptr; b = b->mOlder) ++n;
  return n;
}

int CvMBlockPool::CountFreeSlots() const {
  int n = 0;
  for (void* s = mFreeList; s != nullptr; s = Header(static_cast<char*>(s))) ++n;
  return n;
}

bool CvMBlockPool::IsInUse(const void* object) const {
  const char* p = static_cast<const char*>(object) - sizeof(void*);
  for (Block* b = mBlocks; b != nullptr; b = b->mOlder) {
    const char* first = FirstSlot(b);
    const char* end = first + mSlotSize * kSlotsPerBlock;
    if (p >= first && p < end) {
      if ((p - first) % static_cast<ptrdiff_t>(mSlotSize) != 0) return false;
      return *reinterpret_cast<void* const*>(p) == InUseTag();
    }
  }
  return false;
}

CvMBlockPool& CvMBlockPool::VertexPool() { return gVertexPool; }
CvMBlockPool& CvMBlockPool::LinePool() { return gLinePool; }
CvMBlockPool& CvMBlockPool::FacePool() { return gFacePool; }
CvMBlockPool& CvMBlockPool::FaceUVPool() { return gFaceUVPool; }
CvMBlockPool& CvMBlockPool::FaceNormalPool() { return gFaceNormalPool; }

void* CvMBlockPool::AllocVertex() { return gVertexPool.Take(); }
void* CvMBlockPool::AllocLine() { return gLinePool.Take(); }
void* CvMBlockPool::AllocFace() { return gFacePool.Take(); }
void* CvMBlockPool::AllocFaceUV() { return gFaceUVPool.Take(); }
void* CvMBlockPool::AllocFaceNormals() { return gFaceNormalPool.Take(); }
void CvMBlockPool::CompactVertices() { gVertexPool.Compact(); }
void CvMBlockPool::CompactLines() { gLinePool.Compact(); }
void CvMBlockPool::CompactFaces() { gFacePool.Compact(); }
void CvMBlockPool::CompactFaceUV() { gFaceUVPool.Compact(); }
void CvMBlockPool::CompactFaceNormals() { gFaceNormalPool.Compact(); }

void CompactElementPools() {
  CvMVertex::CompactPool();
  CvMLine::CompactPool();
  CvMFace::CompactPools();
}
