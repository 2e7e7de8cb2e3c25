// Texts of the home-design scene script in the code page its readers take
// (CP932): UTF-8 converted through iconv, a character the page lacks
// written as "?".
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>

#include "formats/CvQHomeScene.h"

namespace {

// The length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC0) return 2;
  return 1;
}

}  // namespace

std::string CWToCp932(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    // No converter: ASCII passes, everything else is marked.
    for (size_t i = 0; i < utf8.size();) {
      const unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c < 0x80) {
        out.push_back(static_cast<char>(c));
        ++i;
      } else {
        out.push_back('?');
        i += SequenceLength(c);
      }
    }
    return out;
  }
  size_t at = 0;
  while (at < utf8.size()) {
    char buffer[256];
    char* src = const_cast<char*>(utf8.data() + at);
    size_t srcLeft = utf8.size() - at;
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    const int error = r == static_cast<size_t>(-1) ? errno : 0;
    out.append(buffer, static_cast<size_t>(dst - buffer));
    at = utf8.size() - srcLeft;
    if (error == 0 || error == E2BIG) continue;
    // A character the page lacks, a broken sequence or a cut one.
    out.push_back('?');
    at += std::min(SequenceLength(static_cast<unsigned char>(utf8[at])), utf8.size() - at);
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(cd);
  return out;
}
