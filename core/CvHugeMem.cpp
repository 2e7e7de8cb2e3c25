#include "core/CvHugeMem.h"

#include <pthread.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <utility>

namespace {

// Mapping changes held, and fault-in requests under way. A change counts
// itself and then waits for the requests; a request counts itself and
// then steps back while a change is held: of two that start together, at
// least one sees the other.
std::atomic<int> gChanging{0};
std::atomic<int> gFaulting{0};
// The changes this thread holds.
thread_local int tChangesHeld = 0;

// The store's table of kept blocks.
std::mutex gKeptLock;

// A forked child has only the thread that forked. The changes and requests
// of the parent's other threads go on without it, so it counts only the
// changes the forking thread holds (it is in no request: a request runs no
// code of its caller). The table of kept blocks is held across the fork, so
// that the child gets it whole and its lock free.
void BeforeFork() { gKeptLock.lock(); }
void AfterForkInParent() { gKeptLock.unlock(); }
void AfterForkInChild() {
  gChanging.store(tChangesHeld, std::memory_order_relaxed);
  gFaulting.store(0, std::memory_order_relaxed);
  gKeptLock.unlock();
}
const int gAtFork = pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);

void EndRequest() {
  if (gFaulting.fetch_sub(1, std::memory_order_seq_cst) == 1) gFaulting.notify_all();
}

}  // namespace

CvHugeMappingChange::CvHugeMappingChange() {
  (void)gAtFork;
  ++tChangesHeld;
  gChanging.fetch_add(1, std::memory_order_seq_cst);
  for (int f = gFaulting.load(std::memory_order_seq_cst); f != 0; f = gFaulting.load(std::memory_order_seq_cst)) {
    gFaulting.wait(f, std::memory_order_seq_cst);
  }
}

CvHugeMappingChange::~CvHugeMappingChange() {
  --tChangesHeld;
  if (gChanging.fetch_sub(1, std::memory_order_seq_cst) == 1) gChanging.notify_all();
}

bool CvHugeFaultIn(void* p, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  for (;;) {
    const int c = gChanging.load(std::memory_order_seq_cst);
    if (c != 0) {
      gChanging.wait(c, std::memory_order_seq_cst);
      continue;
    }
    gFaulting.fetch_add(1, std::memory_order_seq_cst);
    if (gChanging.load(std::memory_order_seq_cst) == 0) break;
    EndRequest();
  }
  const bool done = madvise(p, bytes, MADV_POPULATE_WRITE) == 0;
  EndRequest();
  return done;
#else
  (void)p;
  (void)bytes;
  return false;
#endif
}

void* CvHugeMap(size_t bytes, CvPageKind kind) {
  if (bytes == 0) return nullptr;
  const CvHugeMappingChange change;
  const size_t size = CvHugeRound(bytes);
  void* p = mmap(nullptr, size + kCvHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  // Align to a huge page and give the slack before and after back.
  const uintptr_t start = reinterpret_cast<uintptr_t>(p);
  const uintptr_t aligned = (start + kCvHugePage - 1) & ~(kCvHugePage - 1);
  if (aligned > start) munmap(p, aligned - start);
  const uintptr_t end = start + size + kCvHugePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
#ifdef MADV_HUGEPAGE
  if (kind == CvPageKind::kHuge) madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<void*>(aligned);
}

void CvHugeUnmap(void* p, size_t bytes) {
  if (p == nullptr || bytes == 0) return;
  const CvHugeMappingChange change;
  munmap(p, CvHugeRound(bytes));
}

namespace {

struct KeptBlock {
  void* mAt;
  size_t mCapacity;
  CvPageKind mKind;
};

constexpr size_t kMaxKeptBytes = size_t{1} << 30;
KeptBlock gKept[16] = {};

}  // namespace

void* CvHugeTake(size_t bytes, size_t* capacity, CvPageKind kind) {
  // Kept blocks of the kind, largest first, that together reach `bytes`
  // when no one of them does.
  KeptBlock parts[std::size(gKept)];
  size_t partCount = 0, partBytes = 0;
  {
    std::lock_guard<std::mutex> hold(gKeptLock);
    KeptBlock* best = nullptr;
    for (KeptBlock& k : gKept) {
      if (k.mAt != nullptr && k.mKind == kind && k.mCapacity >= bytes &&
          (best == nullptr || k.mCapacity < best->mCapacity)) {
        best = &k;
      }
    }
    if (best != nullptr) {
      void* at = best->mAt;
      *capacity = best->mCapacity;
      *best = KeptBlock{};
      return at;
    }
    while (partBytes < bytes) {
      KeptBlock* largest = nullptr;
      for (KeptBlock& k : gKept) {
        if (k.mAt != nullptr && k.mKind == kind && (largest == nullptr || k.mCapacity > largest->mCapacity)) {
          largest = &k;
        }
      }
      if (largest == nullptr) break;
      parts[partCount++] = *largest;
      partBytes += largest->mCapacity;
      *largest = KeptBlock{};
    }
  }
  const size_t size = std::max(CvHugeRound(bytes), partBytes);
  // The new block and the moves into it are one burst of changes.
  const CvHugeMappingChange change;
  char* p = static_cast<char*>(CvHugeMap(size, kind));
  // The kept blocks' pages are moved to the front of the new block (the
  // kernel moves their page table entries: nothing is copied or cleared);
  // the rest of it is fresh. A block that cannot be moved is unmapped and
  // its stretch stays fresh.
  size_t at = 0;
  for (size_t i = 0; i < partCount; ++i) {
    const KeptBlock& k = parts[i];
    if (p == nullptr ||
        mremap(k.mAt, k.mCapacity, k.mCapacity, MREMAP_MAYMOVE | MREMAP_FIXED, p + at) == MAP_FAILED) {
      CvHugeUnmap(k.mAt, k.mCapacity);
    }
    at += k.mCapacity;
  }
  *capacity = p != nullptr ? size : 0;
  return p;
}

void CvHugeGiveBack(void* p, size_t capacity, CvPageKind kind) {
  if (p == nullptr) return;
  KeptBlock drop{p, capacity, kind};
  {
    std::lock_guard<std::mutex> hold(gKeptLock);
    size_t kept = 0;
    KeptBlock* slot = nullptr;
    for (KeptBlock& k : gKept) {
      kept += k.mCapacity;
      // An empty slot first, else the smallest kept block if this is larger.
      if (slot == nullptr || (slot->mAt != nullptr && (k.mAt == nullptr || k.mCapacity < slot->mCapacity))) {
        slot = &k;
      }
    }
    const size_t after = kept - slot->mCapacity + capacity;
    if ((slot->mAt == nullptr || slot->mCapacity < capacity) && after <= kMaxKeptBytes) std::swap(drop, *slot);
  }
  if (drop.mAt != nullptr) CvHugeUnmap(drop.mAt, drop.mCapacity);
}

void CvHugeReleaseKept() {
  KeptBlock kept[std::size(gKept)];
  {
    std::lock_guard<std::mutex> hold(gKeptLock);
    std::copy(std::begin(gKept), std::end(gKept), kept);
    std::fill(std::begin(gKept), std::end(gKept), KeptBlock{});
  }
  const CvHugeMappingChange change;
  for (const KeptBlock& k : kept) CvHugeUnmap(k.mAt, k.mCapacity);
}
