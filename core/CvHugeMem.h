// Large blocks of fresh memory mapped on huge-page boundaries and marked
// for transparent huge pages, so that filling them takes one page fault per
// 2 MiB instead of one per 4 KiB. Mapped memory reads as zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

inline constexpr size_t kCvHugePage = size_t{2} << 20;

// The pages a block is asked for with: huge pages (one fault per 2 MiB,
// fewest misses of the address cache, but the kernel may first have to
// gather free memory into 2 MiB pieces, which can cost more than the faults
// it saves) or plain ones, for arrays read and written from end to end.
enum class CvPageKind { kHuge, kPlain };

// `bytes` rounded up to whole huge pages.
inline size_t CvHugeRound(size_t bytes) { return (bytes + kCvHugePage - 1) & ~(kCvHugePage - 1); }

// A block of at least `bytes`, aligned to a huge page and asked for with
// pages of `kind`; null when it cannot be had. Give it back with CvHugeUnmap
// and the same `bytes`.
void* CvHugeMap(size_t bytes, CvPageKind kind = CvPageKind::kHuge);
void CvHugeUnmap(void* p, size_t bytes);

// The kernel lets a change of the process's mappings (a block mapped,
// trimmed, marked, moved or unmapped) through only once no request to
// fault pages in is under way, and a fresh huge page can take long to
// fault in (longer still when its thread is preempted meanwhile). Threads
// that fault pages in ahead of their use ask through CvHugeFaultIn, and
// the store makes its changes under a CvHugeMappingChange: while one is
// held no new request starts, so a burst of changes waits for the requests
// under way once rather than once per change.
// Faults in the pages of [p, p + bytes) for writing; false when the kernel
// cannot (or has no such request).
bool CvHugeFaultIn(void* p, size_t bytes);
class CvHugeMappingChange {
 public:
  CvHugeMappingChange();
  ~CvHugeMappingChange();
  CvHugeMappingChange(const CvHugeMappingChange&) = delete;
  CvHugeMappingChange& operator=(const CvHugeMappingChange&) = delete;
};

// A store of such blocks that were given back, for the next large array of
// the same kind: filling pages that are already there costs no fault. Take
// answers a kept block of at least `bytes` (the smallest that fits) with
// pages of `kind`; when none fits, a new block that starts with the pages of
// the kept blocks of that kind (moved there, largest first, until they
// reach `bytes`) and is fresh after them. Its whole size goes to
// *capacity; null when none can be mapped. A block given back (with the
// kind it was taken with) is kept while the store has room (a few blocks,
// at most 1 GiB in all), else unmapped. Kept blocks are not cleared.
void* CvHugeTake(size_t bytes, size_t* capacity, CvPageKind kind = CvPageKind::kHuge);
void CvHugeGiveBack(void* p, size_t capacity, CvPageKind kind = CvPageKind::kHuge);
// Unmaps every kept block.
void CvHugeReleaseKept();

// An array of `count` trivial items from that store, given back when it
// goes: for large arrays of one operation whose items are written before
// they are read (kept blocks come back with old contents). get() is null
// when no block could be had.
template <class T>
class CvHugeArray {
  static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_destructible_v<T>);

 public:
  explicit CvHugeArray(size_t count, CvPageKind kind = CvPageKind::kHuge)
      : mKind(kind), mAt(static_cast<T*>(CvHugeTake(sizeof(T) * (count > 0 ? count : 1), &mHeld, kind))) {}
  CvHugeArray(const CvHugeArray&) = delete;
  CvHugeArray& operator=(const CvHugeArray&) = delete;
  ~CvHugeArray() { CvHugeGiveBack(mAt, mHeld, mKind); }

  T* get() const { return mAt; }

 private:
  size_t mHeld = 0;
  CvPageKind mKind;
  T* mAt;
};

// The allocator of a std::vector grown item by item in one operation: its
// arrays of 1 MiB and more come from that store (a page fault per 2 MiB,
// and the blocks of the last such operation taken again), smaller ones
// from the heap. A block starts with its size, so that it goes back whole.
template <class T>
struct CvHugeAllocator {
  using value_type = T;
  static constexpr size_t kLeast = size_t{1} << 20;
  static constexpr size_t kHead = 64;
  static_assert(alignof(T) <= kHead);

  CvHugeAllocator() = default;
  template <class U>
  CvHugeAllocator(const CvHugeAllocator<U>&) noexcept {}

  T* allocate(size_t n) {
    if (n > (SIZE_MAX - kHead) / sizeof(T)) throw std::bad_alloc();
    const size_t bytes = n * sizeof(T);
    if (bytes < kLeast) return static_cast<T*>(::operator new(bytes));
    size_t capacity = 0;
    char* block = static_cast<char*>(CvHugeTake(bytes + kHead, &capacity));
    if (block == nullptr) throw std::bad_alloc();
    *reinterpret_cast<size_t*>(block) = capacity;
    return reinterpret_cast<T*>(block + kHead);
  }
  void deallocate(T* p, size_t n) noexcept {
    if (n * sizeof(T) < kLeast) {
      ::operator delete(p);
      return;
    }
    char* block = reinterpret_cast<char*>(p) - kHead;
    CvHugeGiveBack(block, *reinterpret_cast<size_t*>(block));
  }
  friend bool operator==(const CvHugeAllocator&, const CvHugeAllocator&) { return true; }
};
