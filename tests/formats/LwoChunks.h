// Reading back what the LightWave writers wrote: big-endian numbers and the
// chunks (4-character ID, 4-byte size, padded to even) after the form head.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace lwotest {

inline uint32_t ReadBe32(const std::string& s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 24) | (uint32_t{static_cast<uint8_t>(s[at + 1])} << 16) |
         (uint32_t{static_cast<uint8_t>(s[at + 2])} << 8) | static_cast<uint8_t>(s[at + 3]);
}
inline uint32_t ReadBe16(const std::string& s, size_t at) {
  return (uint32_t{static_cast<uint8_t>(s[at])} << 8) | static_cast<uint8_t>(s[at + 1]);
}

struct ChunkView {
  std::string id;
  std::string body;
};

// The chunks of a whole file, in file order.
inline std::vector<ChunkView> Chunks(const std::string& file) {
  std::vector<ChunkView> out;
  size_t at = 12;
  while (at + 8 <= file.size()) {
    const uint32_t size = ReadBe32(file, at + 4);
    out.push_back({file.substr(at, 4), file.substr(at + 8, size)});
    at += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace lwotest
