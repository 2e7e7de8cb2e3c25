// Byte buffers for binary file writers: integers and floats appended in
// little- or big-endian order, four-character tags, and sizes patched in
// place once a chunk's length is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace cvbytes {

using Buffer = std::vector<uint8_t>;

inline void PutLe16(Buffer& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(Buffer& b, uint32_t v) {
  PutLe16(b, v & 0xFFFFu);
  PutLe16(b, v >> 16);
}
// The same written in place, at p.
inline void PutLe16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutLe32(uint8_t* p, uint32_t v) {
  PutLe16(p, v);
  PutLe16(p + 2, v >> 16);
}
inline void PutBe16(Buffer& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void PutBe32(Buffer& b, uint32_t v) {
  PutBe16(b, v >> 16);
  PutBe16(b, v & 0xFFFFu);
}
inline uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}
inline void PutLeFloat(Buffer& b, float f) { PutLe32(b, FloatBits(f)); }
inline void PutBeFloat(Buffer& b, float f) { PutBe32(b, FloatBits(f)); }

// Four characters as they stand, no terminator. (Byte by byte: GCC 12
// takes a range insert into a fresh buffer for an overflow.)
inline void PutTag(Buffer& b, const char tag[5]) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(tag[i]));
}

inline void PatchLe32(Buffer& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PatchBe32(Buffer& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
inline void PatchBe16(Buffer& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

}  // namespace cvbytes
