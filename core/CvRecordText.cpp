/*
 * Moves names between records and memory, where they are UTF-8. Stored bytes that are valid UTF-8
 * are taken as they are, and others are converted from code page 950. Writing cuts a name to fit a
 * fixed-size field without splitting a character.
 */
#include "core/CvRecordText.h"

#include <iconv.h>

#include <algorithm>
#include <cstring>

#include "core/CvQFile.h"

namespace {

bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xc0) == 0x80; }

}  // namespace

bool CvIsValidUtf8(std::string_view text) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    size_t extra;
    // 0xC0 and 0xC1 could only begin overlong forms, and bytes above 0xF4 lie beyond the Unicode
    // range.
    if (c < 0x80) {
      extra = 0;
    } else if ((c & 0xe0) == 0xc0 && c >= 0xc2) {
      extra = 1;
    } else if ((c & 0xf0) == 0xe0) {
      extra = 2;
    } else if ((c & 0xf8) == 0xf0 && c <= 0xf4) {
      extra = 3;
    } else {
      return false;
    }
    if (extra > 0 && i + extra >= n) return false;
    for (size_t k = 1; k <= extra; ++k) {
      if (!IsContinuation(text[i + k])) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string CvNameFromFile(std::string_view stored) {
  if (CvIsValidUtf8(stored)) return std::string(stored);
  iconv_t cd = iconv_open("UTF-8", "CP950");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(stored);
  std::string in(stored);
  std::string out(in.size() * 4 + 4, '\0');
  char* src = in.data();
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // A failed conversion gives back the stored bytes unchanged, not a partial name.
  if (r == static_cast<size_t>(-1)) return in;
  out.resize(out.size() - dstLeft);
  return out;
}

size_t CvUtf8CutLength(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  while (cut > 0 && IsContinuation(text[cut])) --cut;
  return cut;
}

void CvWriteNameField(CvQFile& file, std::string_view name) {
  uint8_t field[kCvNameFieldSize] = {};
  // Two bytes are held back: the leading length and a closing zero.
  const size_t n = CvUtf8CutLength(name, kCvNameFieldSize - 2);
  field[0] = static_cast<uint8_t>(n);
  std::memcpy(field + 1, name.data(), n);
  file.WriteBytes(field, kCvNameFieldSize);
}

std::string CvNameFromField(const uint8_t* field, size_t size) {
  if (size == 0) return {};
  // A length byte larger than the field is clamped, and an earlier zero ends the name.
  const size_t length = std::min<size_t>(field[0], size - 1);
  const char* text = reinterpret_cast<const char*>(field + 1);
  return CvNameFromFile(std::string_view(text, strnlen(text, length)));
}
