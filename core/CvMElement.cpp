#include "core/CvMElement.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvHugeMem.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMPoolReleases.h"
#include "core/CvMPoolReserve.h"
#include "core/CvMVertex.h"
#include "core/CvMWalk.h"
#include "core/CvThreadChecks.h"

// Walks run in parallel parts too: the place and the state are set together.
void CvMWalkBroken(const CvMWalkPlace& where) { CvReportFault(where.mFile, where.mLine); }

void CvMElement::UnlinkFromList() {
  if (mPrev != nullptr) mPrev->mNext = mNext;
  if (mNext != nullptr) mNext->mPrev = mPrev;
  mPrev = nullptr;
  mNext = nullptr;
}

namespace CvMListOps {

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

// Element footprints: the narrow fields share the word behind the header's
// one-byte undo state, and no element carries a table pointer. A layout
// change that grows them shows here first.
static_assert(sizeof(CvMElement) == 40);
static_assert(offsetof(CvMElement, mUndoState) == 32 && sizeof(CvMElement::mUndoState) == 1);
static_assert(sizeof(CvMVertex) <= 176);
static_assert(sizeof(CvMLine) <= 120);
static_assert(sizeof(CvMFace) <= 80);

// ---------------------------------------------------------------------------
// Block pools

namespace {

constinit CvMBlockPool gVertexPool(sizeof(CvMVertex));
constinit CvMBlockPool gLinePool(sizeof(CvMLine));
constinit CvMBlockPool gFacePool(sizeof(CvMFace));
constinit CvMBlockPool gFaceUVPool(sizeof(CvMCornerUV));
constinit CvMBlockPool gFaceNormalPool(sizeof(CvMCornerNormals));

// The links a free slot holds in its second and third words.
inline void*& NextFree(char* slot) { return *reinterpret_cast<void**>(slot + sizeof(void*)); }
inline CvMBlockPool::Block*& SlotBlock(char* slot) {
  return *reinterpret_cast<CvMBlockPool::Block**>(slot + 2 * sizeof(void*));
}

// Block memory. Fresh pages are dear (every first touch of a page costs a
// fault), so blocks are carved from large chunks asked for with huge pages,
// and a block no pool needs any more waits in a store by its size for the
// next pool that grows: the pages of a closed document or of a dropped undo
// step serve the next one without a fault. Chunks grow from 4 MiB to
// 64 MiB and stay with the process.
constexpr size_t kFirstChunk = size_t{4} << 20;
constexpr size_t kLargestChunk = size_t{64} << 20;
constexpr size_t kBlockAlign = 64;
constexpr size_t kPageBytes = 4096;
constexpr int kMaxChunks = 4096;

struct SpareBlocks {
  size_t mBytes;
  CvMBlockPool::Block* mFirst;  // linked through mOlder
};

// A chunk and, per 4 KiB page, the first block carved from it that reaches
// past the page's start (null where none does). Blocks are larger than a
// page, so a slot's block is the page's block or the one following it.
struct ChunkPages {
  char* mBase;
  size_t mBytes;
  CvMBlockPool::Block** mPages;
};

struct BlockStore {
  char* mChunkAt;
  size_t mChunkLeft;
  size_t mNextChunk;
  CvMBlockPool::Block* mLastCarved;  // in the current chunk
  ChunkPages* mCurrent;
  SpareBlocks mSpare[16];
  int mSpareKinds;
  ChunkPages mChunks[kMaxChunks];  // in the order they were made; an entry never changes
  int mChunkCount;
  // The chunks sorted by address: their bases and their places in mChunks.
  // A look-up takes no lock, so a new chunk is entered under a sequence
  // count that is odd while the entries shift: a look-up that saw the
  // count change looks again.
  std::atomic<unsigned> mSortedSequence;
  std::atomic<int> mSortedCount;
  std::atomic<uintptr_t> mSortedBase[kMaxChunks];
  std::atomic<int> mSortedChunk[kMaxChunks];
};

constinit BlockStore gStore{};

// Block memory is shared by every pool, and the parts of a pass that were
// lent pools of their own (CvForkJoinOwnPools) may grow or shrink them at
// the same time: the store changes only under this lock. Finding a slot's
// block takes no lock: it reads chunk entries and page tables that no
// longer change once another thread can reach them, and the sorted entries
// under their sequence count.
std::mutex gStoreLock;

// The chunk holding `p`, null when none does.
const ChunkPages* ChunkOf(const void* p) {
  const auto c = reinterpret_cast<uintptr_t>(p);
  for (;;) {
    const unsigned seen = gStore.mSortedSequence.load(std::memory_order_acquire);
    if ((seen & 1u) != 0) {
      std::this_thread::yield();
      continue;
    }
    // Acquiring reads keep the second read of the count after them, and a
    // read that saw a shifted entry sees the odd count written before it.
    int lo = 0, hi = gStore.mSortedCount.load(std::memory_order_acquire);
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (gStore.mSortedBase[mid].load(std::memory_order_acquire) <= c) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    const int chunk = lo == 0 ? -1 : gStore.mSortedChunk[lo - 1].load(std::memory_order_acquire);
    if (gStore.mSortedSequence.load(std::memory_order_relaxed) != seen) continue;
    if (chunk < 0) return nullptr;
    // The entry was made before the count `seen` was published.
    const ChunkPages* k = &gStore.mChunks[chunk];
    return c < reinterpret_cast<uintptr_t>(k->mBase) + k->mBytes ? k : nullptr;
  }
}

// The chunk a look-up on this thread found last: the slots a run of
// releases lets go (a list of backups) mostly lie in one chunk.
thread_local const ChunkPages* tLastChunk = nullptr;

const ChunkPages* ChunkOfLastFirst(const void* p) {
  const char* c = static_cast<const char*>(p);
  const ChunkPages* k = tLastChunk;
  if (k != nullptr && c >= k->mBase && c < k->mBase + k->mBytes) return k;
  k = ChunkOf(p);
  if (k != nullptr) tLastChunk = k;
  return k;
}

// Maps a chunk and enters it in the table and the sorted entries; null
// when any of it fails. Under the store's lock.
ChunkPages* NewChunk(size_t bytes) {
  if (gStore.mChunkCount == kMaxChunks) return nullptr;
  auto** pages = static_cast<CvMBlockPool::Block**>(std::calloc(bytes / kPageBytes, sizeof(CvMBlockPool::Block*)));
  if (pages == nullptr) return nullptr;
  char* base = static_cast<char*>(CvHugeMap(bytes));
  if (base == nullptr) {
    std::free(pages);
    return nullptr;
  }
  const int chunk = gStore.mChunkCount++;
  ChunkPages* k = &gStore.mChunks[chunk];
  *k = ChunkPages{base, bytes, pages};
  const auto at = reinterpret_cast<uintptr_t>(base);
  const unsigned sequence = gStore.mSortedSequence.load(std::memory_order_relaxed);
  // Releasing writes keep the odd count before every entry they change.
  gStore.mSortedSequence.store(sequence + 1, std::memory_order_relaxed);
  int i = gStore.mSortedCount.load(std::memory_order_relaxed);
  for (; i > 0 && gStore.mSortedBase[i - 1].load(std::memory_order_relaxed) > at; --i) {
    gStore.mSortedBase[i].store(gStore.mSortedBase[i - 1].load(std::memory_order_relaxed), std::memory_order_release);
    gStore.mSortedChunk[i].store(gStore.mSortedChunk[i - 1].load(std::memory_order_relaxed), std::memory_order_release);
  }
  gStore.mSortedBase[i].store(at, std::memory_order_release);
  gStore.mSortedChunk[i].store(chunk, std::memory_order_release);
  gStore.mSortedCount.store(gStore.mChunkCount, std::memory_order_release);
  gStore.mSortedSequence.store(sequence + 2, std::memory_order_release);
  return k;
}

// Fresh chunk pages are faulted in by a helper thread a little ahead of the
// blocks being carved, so the kernel clears them on another core while this
// one fills the blocks before them. The helper only asks the kernel to map
// pages (it never writes them), which is harmless on pages already in use;
// it stays a few huge pages ahead so little memory is held unused. Without
// the kernel's populate request the helper stops and pages fault as before.
//
// Each helper serves one chunk (or one reserved room) and ends at its end,
// when the next one takes over, or when the process ends: the carving
// thread joins it then, so none outlives the pools.
//
// These threads stay apart from the threading kit (core/CvBackgroundTask.h):
// they start from inside a pool's take, end through the stop flags below,
// drop their handles in a forked child, and are joined by a static at
// process exit, which may run after anything else of the program is gone.
// They only ask the kernel for pages and never take a slot.
namespace prefault {

constexpr size_t kStep = size_t{2} << 20;
constexpr size_t kAhead = size_t{4} << 20;

std::atomic<char*> gCarved{nullptr};
// Room reserved for a burst of takes: the helper faults pages in up to here
// however far ahead of the carving point it lies (within the chunk).
std::atomic<char*> gReservedEnd{nullptr};
// Counts the news above; the helper sleeps until it changes.
std::atomic<uint64_t> gSignal{0};
// Set while the helpers must end (a new chunk or room, or process exit).
std::atomic<bool> gStop{false};
std::atomic<bool> gStopFiller{false};
std::atomic<int> gRunning{0};
char* gNotified = nullptr;  // carving thread only

// Runs `work` on a thread of its own that counts itself in gRunning; no
// thread (and no work) when none can start.
template <class Work>
std::thread StartHelper(Work work) {
  gRunning.fetch_add(1, std::memory_order_relaxed);
  try {
    return std::thread([work] {
      work();
      gRunning.fetch_sub(1, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    gRunning.fetch_sub(1, std::memory_order_relaxed);
    return std::thread();
  }
}

void Signal() {
  gSignal.fetch_add(1, std::memory_order_release);
  gSignal.notify_all();
}

bool Stopping() { return gStop.load(std::memory_order_acquire); }
bool FillerStopping() { return Stopping() || gStopFiller.load(std::memory_order_acquire); }

// Faults in the chunk [base, end) up to kAhead past the carving point, or
// to the end of the reserved room when that lies further.
void FollowCarving(char* base, char* end) {
#ifdef MADV_POPULATE_WRITE
  char* from = base;
  while (from < end && !Stopping()) {
    const uint64_t signal = gSignal.load(std::memory_order_acquire);
    char* const carved = gCarved.load(std::memory_order_acquire);
    char* limit = static_cast<size_t>(end - carved) > kAhead ? carved + kAhead : end;
    char* const reserved = gReservedEnd.load(std::memory_order_relaxed);
    if (reserved > limit && reserved <= end) limit = reserved;
    if (from < limit) {
      const size_t step = std::min(kStep, static_cast<size_t>(end - from));
      if (!CvHugeFaultIn(from, step)) return;
      from += step;
      continue;
    }
    if (Stopping()) return;
    gSignal.wait(signal, std::memory_order_acquire);
  }
#else
  (void)base;
  (void)end;
#endif
}

// Opens when every filler of a room has started (a thread starts only once
// mapping its stack got past the faults of the fillers before it).
std::atomic<bool> gFillersGo{false};

// Every `stride`-th huge page of a large reserved room from `at` on.
void FillEvery(char* at, char* end, size_t stride) {
  gFillersGo.wait(false, std::memory_order_acquire);
#ifdef MADV_POPULATE_WRITE
  for (char* p = at; p + kStep <= end && !FillerStopping(); p += stride * kStep) {
    if (!CvHugeFaultIn(p, kStep)) return;
  }
#else
  (void)at;
  (void)end;
  (void)stride;
#endif
}

// The helpers, and at process exit the end of them.
struct Helpers {
  std::thread mFollower;                 // follows the carving through the current chunk
  std::thread mFillers[kCvMPoolFillers];  // the short-lived ones of a large reserved room
  pid_t mPid = 0;         // the process that started them
  bool mClosed = false;   // process exit: no more helpers start

  // Ends and joins the filler, or both helpers.
  void Stop(bool follower) {
    if (mPid != 0 && getpid() != mPid) {
      // A forked child has none of its parent's threads: only their
      // handles are dropped.
      new (&mFollower) std::thread();
      for (std::thread& f : mFillers) new (&f) std::thread();
      gRunning.store(0, std::memory_order_relaxed);
    }
    mPid = getpid();
    std::atomic<bool>& flag = follower ? gStop : gStopFiller;
    flag.store(true, std::memory_order_release);
    Signal();
    if (follower && mFollower.joinable()) mFollower.join();
    for (std::thread& f : mFillers) {
      if (f.joinable()) f.join();
    }
    flag.store(false, std::memory_order_release);
  }
  ~Helpers() {
    mClosed = true;
    Stop(true);
  }
};

Helpers gHelpers;

// A chunk was mapped: the helper of the previous chunk ends and a new one
// follows the carving through this one.
void NewChunk(char* base, size_t bytes) {
  gHelpers.Stop(true);
  gCarved.store(base, std::memory_order_release);
  gReservedEnd.store(nullptr, std::memory_order_relaxed);
  gNotified = base;
  if (gHelpers.mClosed) return;
  char* const end = base + bytes;
  gHelpers.mFollower = StartHelper([base, end] { FollowCarving(base, end); });
}

// Room up to `end` in the current chunk is about to be carved: the helper
// faults it in without waiting for the carving point.
// A large room also gets short-lived fillers: of each run of
// kCvMPoolFillers + 1 huge pages from its first whole one on, filler k
// faults in page k + 1, so that the room fills several times as fast when
// the kernel must first gather each huge page (or the machine under it must
// first find memory for it); the first helper faults in the pages the
// fillers leave and finds theirs in place. The fillers start before the
// first helper hears of the room, and fault nothing until all have started.
constexpr size_t kFillersFrom = size_t{32} << 20;

void Reserve(char* start, char* end) {
  const uintptr_t first = (reinterpret_cast<uintptr_t>(start) + kStep - 1) & ~uintptr_t{kStep - 1};
  if (reinterpret_cast<uintptr_t>(end) >= first + kFillersFrom && !gHelpers.mClosed) {
    gHelpers.Stop(false);
    gFillersGo.store(false, std::memory_order_relaxed);
    {
      // Their stacks are mapped in one burst beside the first helper's
      // requests.
      const CvHugeMappingChange change;
      for (int k = 0; k < kCvMPoolFillers; ++k) {
        char* const at = reinterpret_cast<char*>(first) + static_cast<size_t>(k + 1) * kStep;
        gHelpers.mFillers[k] = StartHelper([at, end] { FillEvery(at, end, kCvMPoolFillers + 1); });
      }
    }
    gFillersGo.store(true, std::memory_order_release);
    gFillersGo.notify_all();
  }
  gReservedEnd.store(end, std::memory_order_relaxed);
  Signal();
}

// Carving reached `at`; the helper hears of it once per huge page.
inline void Carved(char* at) {
  if (static_cast<size_t>(at - gNotified) < kStep) return;
  gNotified = at;
  gCarved.store(at, std::memory_order_release);
  Signal();
}

}  // namespace prefault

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

inline size_t RoundBlock(size_t bytes) { return (bytes + kBlockAlign - 1) & ~(kBlockAlign - 1); }

// Carving goes on in a new chunk of at least `bytes`; false when none can be
// mapped. What is left of the old chunk is given up.
bool StartChunk(size_t bytes) {
  if (gStore.mNextChunk == 0) gStore.mNextChunk = kFirstChunk;
  size_t chunk = gStore.mNextChunk;
  if (chunk < bytes) chunk = CvHugeRound(bytes);
  ChunkPages* k = NewChunk(chunk);
  if (k == nullptr) return false;
  gStore.mChunkAt = k->mBase;
  gStore.mChunkLeft = chunk;
  prefault::NewChunk(k->mBase, chunk);
  gStore.mLastCarved = nullptr;
  gStore.mCurrent = k;
  if (gStore.mNextChunk < kLargestChunk) gStore.mNextChunk *= 2;
  return true;
}

// A block of `bytes`: a spare one of that size, else carved from the chunk.
CvMBlockPool::Block* TakeBlockMemory(size_t bytes) {
  const std::lock_guard<std::mutex> lock(gStoreLock);
  if (SpareBlocks* s = SpareListFor(bytes, false); s != nullptr && s->mFirst != nullptr) {
    CvMBlockPool::Block* b = s->mFirst;
    s->mFirst = b->mOlder;
    return b;
  }
  const size_t rounded = RoundBlock(bytes);
  if (rounded > gStore.mChunkLeft && !StartChunk(rounded)) return nullptr;
  auto* b = reinterpret_cast<CvMBlockPool::Block*>(gStore.mChunkAt);
  const ChunkPages* k = gStore.mCurrent;
  if (k == nullptr || gStore.mChunkAt < k->mBase || gStore.mChunkAt >= k->mBase + k->mBytes) {
    k = ChunkOf(gStore.mChunkAt);
    gStore.mCurrent = const_cast<ChunkPages*>(k);
  }
  const size_t first = static_cast<size_t>(gStore.mChunkAt - k->mBase) / kPageBytes;
  const size_t last = static_cast<size_t>(gStore.mChunkAt + bytes - 1 - k->mBase) / kPageBytes;
  for (size_t i = first; i <= last; ++i) {
    if (k->mPages[i] == nullptr) k->mPages[i] = b;
  }
  b->mFollowing = nullptr;
  // A thread finding a slot of the block before may read its link meanwhile
  // (either value serves it: its slot lies below this block).
  if (gStore.mLastCarved != nullptr) {
    std::atomic_ref<CvMBlockPool::Block*>(gStore.mLastCarved->mFollowing).store(b, std::memory_order_relaxed);
  }
  gStore.mLastCarved = b;
  gStore.mChunkAt += rounded;
  gStore.mChunkLeft -= rounded;
  prefault::Carved(gStore.mChunkAt);
  return b;
}

// Keeps a block no pool uses for the next pool of the same block size; a
// size the store has no room for gives its slot pages back to the system
// (the block's own head stays: the page table still leads through it).
void GiveBackBlockMemory(CvMBlockPool::Block* b, size_t bytes) {
  const std::lock_guard<std::mutex> lock(gStoreLock);
  b->mPool = nullptr;
  if (SpareBlocks* s = SpareListFor(bytes, true); s != nullptr) {
    b->mOlder = s->mFirst;
    s->mFirst = b;
    return;
  }
  const uintptr_t start = (reinterpret_cast<uintptr_t>(b) + sizeof(CvMBlockPool::Block) + kPageBytes - 1) &
                          ~uintptr_t{kPageBytes - 1};
  const uintptr_t end = (reinterpret_cast<uintptr_t>(b) + bytes) & ~uintptr_t{kPageBytes - 1};
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

inline bool SlotUsed(const CvMBlockPool::Block* b, int i) { return (b->mInUse[i >> 6] >> (i & 63)) & 1; }

}  // namespace

bool CvMBlockPool::CountdownFails() {
  // Pools lent to threads of their own may count down at the same time.
  std::atomic_ref<int> countdown(sFailCountdown);
  for (int left = countdown.load(std::memory_order_relaxed); left >= 0;) {
    if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 0;
  }
  return false;
}

void* CvMBlockPool::Take() {
  CV_CHECK_POOL_THREAD();
  if (CountdownFails()) return nullptr;
  if (mFreeList != nullptr) {
    char* slot = static_cast<char*>(mFreeList);
    Block* b = SlotBlock(slot);
    mFreeList = NextFree(slot);
    const int i = static_cast<int>(static_cast<size_t>(slot - FirstSlot(b)) / mSlotSize);
    b->mInUse[i >> 6] |= uint64_t{1} << (i & 63);
    return slot;
  }
  if (mFresh == nullptr) {
    Block* b = TakeBlockMemory(BlockBytes());
    if (b == nullptr) return nullptr;
    b->mPool = this;
    std::fill(std::begin(b->mInUse), std::end(b->mInUse), uint64_t{0});
    b->mNewer = nullptr;
    b->mOlder = mBlocks;
    if (mBlocks != nullptr) mBlocks->mNewer = b;
    mBlocks = b;
    mFresh = FirstSlot(b);
    mFreshIndex = 0;
  }
  // The next never-used slot of the newest block: the same order a free
  // list threaded through the block would give.
  char* slot = mFresh;
  const int i = mFreshIndex;
  mBlocks->mInUse[i >> 6] |= uint64_t{1} << (i & 63);
  if (++mFreshIndex == kSlotsPerBlock) {
    mFresh = nullptr;
  } else {
    mFresh += mSlotSize;
  }
  return slot;
}

bool CvMBlockPool::TakeMany(void** out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    out[i] = Take();
    if (out[i] != nullptr) continue;
    while (i > 0) Release(out[--i]);
    return false;
  }
  return true;
}

bool CvMBlockPool::Locate(const void* object, Block** outBlock, int* outSlot) const {
  const ChunkPages* k = ChunkOfLastFirst(object);
  if (k == nullptr) return false;
  const char* p = static_cast<const char*>(object);
  Block* b = k->mPages[static_cast<size_t>(p - k->mBase) / kPageBytes];
  if (b == nullptr) return false;
  // The link of a block that another thread's carving may set meanwhile.
  Block* const following = std::atomic_ref<Block*>(b->mFollowing).load(std::memory_order_relaxed);
  if (following != nullptr && p >= reinterpret_cast<const char*>(following)) b = following;
  if (b->mPool != this) return false;
  const char* first = FirstSlot(b);
  if (p < first) return false;
  const size_t offset = static_cast<size_t>(p - first);
  if (offset % mSlotSize != 0 || offset / mSlotSize >= kSlotsPerBlock) return false;
  *outBlock = b;
  *outSlot = static_cast<int>(offset / mSlotSize);
  return true;
}

void CvMBlockPool::BadRelease() {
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

namespace {

// Releases of the element pools (vertex, line, face): one writer per pool.
std::atomic<uint64_t> gReleases[3];

std::atomic<uint64_t>* ReleasesOf(const CvMBlockPool* pool) {
  if (pool == &gVertexPool) return &gReleases[0];
  if (pool == &gLinePool) return &gReleases[1];
  if (pool == &gFacePool) return &gReleases[2];
  return nullptr;
}

}  // namespace

uint64_t CvMPoolReleases(const CvMBlockPool& pool) {
  const std::atomic<uint64_t>* count = ReleasesOf(&pool);
  return count != nullptr ? count->load(std::memory_order_relaxed) : 0;
}

void CvMBlockPool::Release(void* object) {
  if (object == nullptr) return;
  CV_CHECK_POOL_THREAD();
  Block* b = nullptr;
  int i = 0;
  if (!Locate(object, &b, &i) || !SlotUsed(b, i)) {
    BadRelease();
    return;
  }
  b->mInUse[i >> 6] &= ~(uint64_t{1} << (i & 63));
  if (std::atomic<uint64_t>* count = ReleasesOf(this)) {
    // One writer per pool: no read-modify-write needed.
    count->store(count->load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
  char* slot = static_cast<char*>(object);
  NextFree(slot) = mFreeList;
  SlotBlock(slot) = b;
  mFreeList = slot;
}

void CvMBlockPool::Compact() {
  CV_CHECK_POOL_THREAD();
  // The never-used slots join the rebuilt free list like any other.
  mFresh = nullptr;
  mFreshIndex = 0;
  Block* oldest = nullptr;
  for (Block* b = mBlocks; b != nullptr;) {
    Block* older = b->mOlder;
    bool used = false;
    for (uint64_t w : b->mInUse) used = used || w != 0;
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
      if (SlotUsed(b, i)) continue;
      SlotBlock(slot) = b;
      if (last == nullptr) {
        mFreeList = slot;
      } else {
        NextFree(last) = slot;
      }
      last = slot;
    }
  }
  if (last != nullptr) NextFree(last) = nullptr;
}

int CvMBlockPool::CountBlocks() const {
  int n = 0;
  for (Block* b = mBlocks; b != nullptr; b = b->mOlder) ++n;
  return n;
}

int CvMBlockPool::CountFreeSlots() const {
  int n = 0;
  for (void* s = mFreeList; s != nullptr; s = NextFree(static_cast<char*>(s))) ++n;
  if (mFresh != nullptr) n += kSlotsPerBlock - mFreshIndex;
  return n;
}

bool CvMBlockPool::IsInUse(const void* object) const {
  Block* b = nullptr;
  int i = 0;
  return Locate(object, &b, &i) && SlotUsed(b, i);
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

namespace {

// Bytes of fresh blocks `pool` needs for `count` more takes.
size_t FreshBytesFor(const CvMBlockPool& pool, int count) {
  const size_t blockBytes = sizeof(CvMBlockPool::Block) + pool.mSlotSize * CvMBlockPool::kSlotsPerBlock;
  int64_t needed = int64_t{count} - pool.CountFreeSlots();
  if (const SpareBlocks* s = SpareListFor(blockBytes, false); s != nullptr) {
    for (const CvMBlockPool::Block* b = s->mFirst; b != nullptr && needed > 0; b = b->mOlder) {
      needed -= CvMBlockPool::kSlotsPerBlock;
    }
  }
  if (needed <= 0) return 0;
  const int64_t blocks = (needed + CvMBlockPool::kSlotsPerBlock - 1) / CvMBlockPool::kSlotsPerBlock;
  return static_cast<size_t>(blocks) * RoundBlock(blockBytes);
}

}  // namespace

void CvMReserveSlots(std::initializer_list<CvMSlotNeed> needs) {
  const std::lock_guard<std::mutex> lock(gStoreLock);
  size_t bytes = 0;
  for (const CvMSlotNeed& n : needs) bytes += FreshBytesFor(*n.mPool, n.mCount);
  if (bytes == 0) return;
  // Too little room left in the current chunk: the takes go on in one chunk
  // that holds them all.
  if (bytes > gStore.mChunkLeft && !StartChunk(bytes)) return;
  prefault::Reserve(gStore.mChunkAt, gStore.mChunkAt + bytes);
}

int CvMPoolHelperCount() { return prefault::gRunning.load(std::memory_order_acquire); }

void CvMStopPoolHelpers() { prefault::gHelpers.Stop(true); }

void CompactElementPools() {
  CvMVertex::CompactPool();
  CvMLine::CompactPool();
  CvMFace::CompactPools();
}

void CompactElementPoolsAfter(int64_t freed) {
  if (freed >= kCvCompactAfterFreed) CompactElementPools();
}
