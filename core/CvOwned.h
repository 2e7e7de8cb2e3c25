// Ownership of blocks from malloc, and objects made without throwing. A
// block is freed when its owner goes out of scope, handed on with release()
// once the work that could fail is done. Blocks
// are asked for without throwing (a null answer is the out-of-memory path
// of the error convention), then owned at once.
#pragma once

#include <cstdlib>
#include <memory>
#include <new>

void CvOutOfMemory();

// A new T made with the non-throwing form; null, with the failure reported
// the way every factory of the core reports it, when memory ran out.
template <class T, class... Args>
T* CvNewOrFail(Args&&... args) {
  T* p = new (std::nothrow) T(static_cast<Args&&>(args)...);
  if (p == nullptr) CvOutOfMemory();
  return p;
}

struct CvFreeBlock {
  void operator()(void* p) const noexcept { std::free(p); }
};

template <typename T>
using CvMallocPtr = std::unique_ptr<T, CvFreeBlock>;

// A block of `count` Ts from malloc, owned; null when memory ran out.
template <typename T>
CvMallocPtr<T[]> CvMallocArray(size_t count) {
  return CvMallocPtr<T[]>(static_cast<T*>(std::malloc(sizeof(T) * (count ? count : 1))));
}
