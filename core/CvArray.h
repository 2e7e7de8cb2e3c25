// CvArray: the growable working-set container of the whole system.
//
// Storage doubles when full and allocation never throws: a failed growth makes
// Add answer false with the array untouched, and the caller raises the
// out-of-memory error. The array owns its storage only, never what pointer
// elements point to. Callers may read mCount and index mItems directly, and
// may reset mCount to 0 to reuse the storage.
//
// Elements move bytewise when the storage grows, so element types are plain
// records, pointers, or records whose default constructor only sets fields.
#pragma once

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

template <typename T>
class CvArray {
 public:
  int mCount = 0;
  int mCapacity;
  int mInitCapacity;
  T* mItems = nullptr;

  explicit CvArray(int capacity = 5) : mCapacity(capacity <= 0 ? 5 : capacity), mInitCapacity(mCapacity) {}
  CvArray(const CvArray&) = delete;
  CvArray& operator=(const CvArray&) = delete;
  ~CvArray() { FreeStorage(); }

  // Appends a copy of `item`; false (array unchanged) when the storage
  // cannot grow.
  bool Add(const T& item) {
    if (mItems == nullptr || mCount >= mCapacity) {
      if (!Grow()) return false;
    }
    mItems[mCount++] = item;
    return true;
  }

  // Makes room for `n` more items in one growth (to twice the capacity, or
  // more when they need more), so that as many Adds after it cannot fail;
  // false when the storage cannot grow (the items stay as they were).
  bool Reserve(int n) {
    if (mItems != nullptr && mCapacity - mCount >= n) return true;
    if (n < 0 || n > (1 << 30) - mCount) return false;
    return Grow(mCount + n);
  }

  void SetAt(int i, const T& item) {
    assert(i >= 0 && i < mCount);
    mItems[i] = item;
  }

  T Get(int i) const {
    assert(i >= 0 && i < mCount);
    return mItems[i];
  }

  T& operator[](int i) {
    assert(i >= 0 && i < mCount);
    return mItems[i];
  }
  const T& operator[](int i) const {
    assert(i >= 0 && i < mCount);
    return mItems[i];
  }

  // Removes the first element equal to `item`, keeping the order of the rest.
  bool Remove(const T& item) {
    for (int i = 0; i < mCount; ++i) {
      if (mItems[i] == item) {
        if (i + 1 < mCount) {
          std::memmove(static_cast<void*>(mItems + i), static_cast<const void*>(mItems + i + 1),
                       sizeof(T) * static_cast<size_t>(mCount - i - 1));
        }
        --mCount;
        return true;
      }
    }
    return false;
  }

  // Frees the storage; the next Add allocates 2 × the initial capacity again.
  void Clear() {
    FreeStorage();
    mItems = nullptr;
    mCount = 0;
    mCapacity = mInitCapacity;
  }

  T* begin() { return mItems; }
  T* end() { return mItems + mCount; }
  const T* begin() const { return mItems; }
  const T* end() const { return mItems + mCount; }

  // Test seam: when set, every storage allocation goes through it, so tests
  // can make growth fail.
  static inline void* (*sAllocHook)(size_t bytes) = nullptr;

 private:
  static void* AllocBytes(size_t bytes) {
    if (sAllocHook != nullptr) return sAllocHook(bytes);
    return std::malloc(bytes);
  }

  bool Grow(int atLeast = 0) {
    // A new or cleared array gets its first block at twice its capacity too.
    if (mCapacity > (1 << 29)) return false;
    int newCapacity = mCapacity * 2 > atLeast ? mCapacity * 2 : atLeast;
    void* raw = AllocBytes(sizeof(T) * static_cast<size_t>(newCapacity));
    if (raw == nullptr) return false;
    T* block = static_cast<T*>(raw);
    for (int i = 0; i < newCapacity; ++i) new (block + i) T();
    if (mItems != nullptr) {
      if constexpr (!std::is_trivially_destructible_v<T>) {
        // Slots about to receive moved elements, and old slots past the
        // count, hold default-constructed values of their own.
        for (int i = 0; i < mCount; ++i) block[i].~T();
        for (int i = mCount; i < mCapacity; ++i) mItems[i].~T();
      }
      std::memcpy(static_cast<void*>(block), static_cast<const void*>(mItems), sizeof(T) * static_cast<size_t>(mCount));
      // The old slots were moved bytewise; release them without running
      // destructors of the moved elements a second time.
      std::free(mItems);
    }
    mItems = block;
    mCapacity = newCapacity;
    return true;
  }

  void FreeStorage() {
    if (mItems == nullptr) return;
    if constexpr (!std::is_trivially_destructible_v<T>) {
      for (int i = 0; i < mCapacity; ++i) mItems[i].~T();
    }
    std::free(mItems);
  }
};
