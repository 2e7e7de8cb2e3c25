// Texts of records: names are kept as UTF-8 inside the program, while files
// written by older programs hold them in the legacy code page. Fixed-size
// name fields are cut on character boundaries so a stored name is never left
// with half a character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class CvQFile;

// Whether the bytes are well-formed UTF-8 (no overlong lead bytes, nothing
// beyond U+10FFFF, no sequence cut at the end).
bool CvIsValidUtf8(std::string_view text);

// A name as stored in a file, as UTF-8: valid UTF-8 stands as it is, other
// bytes are read as the legacy code page; bytes that are neither are kept.
std::string CvNameFromFile(std::string_view stored);

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary.
size_t CvUtf8CutLength(std::string_view text, size_t limit);

// Size of a length-prefixed name field: a length byte, the text and its
// terminating zero.
inline constexpr int kCvNameFieldSize = 256;

// Writes `name` as a length-prefixed name field, cut on a character
// boundary to leave room for the terminating zero; the rest is zeros.
void CvWriteNameField(CvQFile& file, std::string_view name);

// The UTF-8 name held by a length-prefixed field of `size` bytes: the length
// byte is bounded by the field and the text stops at a zero.
std::string CvNameFromField(const uint8_t* field, size_t size);
