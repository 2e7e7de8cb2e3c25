// Loading an element's fields ahead of a pass that reads them, a cache line at a time.
#pragma once

namespace cvload {

// Starts loading every cache line that holds a byte of [e, end): `end` is
// one past the last field wanted, e.g. `&l->mFaceB + 1` for a line's fields
// up to its faces, or `e + 1` for the whole element. An element lies in its
// pool at any offset from a cache line's start, so its fields may span one
// cache line more than their size: a load every 64 bytes from e and one at
// the last byte reach each of them. Their number follows from the fields
// alone, not from where e lies, so the loads unroll without a branch. `Write`
// is 1 when the pass will write the lines.
template <int Write = 0>
[[gnu::always_inline]] inline void LoadLines(const void* e, const void* end) {
  const char* p = static_cast<const char*>(e);
  const char* const last = static_cast<const char*>(end) - 1;
  for (; p < last; p += 64) __builtin_prefetch(p, Write);
  __builtin_prefetch(last, Write);
}

}  // namespace cvload
