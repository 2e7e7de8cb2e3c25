// Bytes in tests: text turned into them, little-endian numbers read from them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// The characters of `s` as bytes.
inline std::vector<uint8_t> Text(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
// The number at byte `at` of `b`.
inline uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return Le16(b.data() + at); }
inline uint32_t Le32(const std::vector<uint8_t>& b, size_t at) { return Le32(b.data() + at); }

}  // namespace testsupport
