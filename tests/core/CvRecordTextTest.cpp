/*
 * Checks how names are stored in records: which bytes count as UTF-8, how legacy names are
 * converted, where a long name is cut, and how a length-prefixed name field is written and read.
 * The string helpers are called directly on literal bytes. Field writing goes through a CvQFile
 * over an in-memory file, whose raw bytes are then inspected and decoded again.
 */
#include "core/CvRecordText.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/CvQFile.h"

namespace record_text_test {

struct Utf8Case {
  const char* bytes;
  bool valid;
};

TEST(RecordTextTest, Utf8CheckRejectsOverlongCutAndOutOfRangeSequences) {
  const Utf8Case cases[] = {
      {"", true},
      {"plain.jpg", true},
      {"\xe4\xb8\xad.bmp", true},           // a three-byte character
      {"\xf0\x9f\x98\x80", true},           // a four-byte character
      {"\xc1\xa1", false},                  // overlong lead byte
      {"\xe4\xb8", false},                  // cut at the end
      {"\xf5\x80\x80\x80", false},          // beyond U+10FFFF
      {"\xa4\xa4", false},                  // a legacy two-byte character
  };
  for (const Utf8Case& c : cases) EXPECT_EQ(CvIsValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(RecordTextTest, LegacyNamesBecomeUtf8AndOthersStand) {
  EXPECT_EQ(CvNameFromFile("plain.jpg"), "plain.jpg");
  EXPECT_EQ(CvNameFromFile("\xa4\xa4-AB"), "\xe4\xb8\xad-AB");
  // Bytes that look like an overlong sequence are a legacy character.
  EXPECT_TRUE(CvIsValidUtf8(CvNameFromFile("\xc1\xa1")));
  // Neither UTF-8 nor the legacy code page: kept as stored.
  EXPECT_EQ(CvNameFromFile("\xff\xff"), "\xff\xff");
}

TEST(RecordTextTest, CutLengthNeverSplitsACharacter) {
  // The three-byte character fills bytes 2 to 4, so limits 3 and 4 both fall inside it and go back
  // to 2; a limit beyond the text gives its whole length, 5.
  const std::string text = "ab\xe4\xb8\xad";  // 2 + 3 bytes
  EXPECT_EQ(CvUtf8CutLength(text, 10), 5u);
  EXPECT_EQ(CvUtf8CutLength(text, 5), 5u);
  EXPECT_EQ(CvUtf8CutLength(text, 4), 2u);
  EXPECT_EQ(CvUtf8CutLength(text, 3), 2u);
  EXPECT_EQ(CvUtf8CutLength(text, 2), 2u);
  EXPECT_EQ(CvUtf8CutLength(text, 0), 0u);
}

std::vector<uint8_t> WrittenField(const std::string& name) {
  const int fd = memfd_create("field", 0);
  EXPECT_GE(fd, 0);
  {
    CvQFile f(fd);
    CvWriteNameField(f, name);
    // The size and bytes are taken from the descriptor below, so buffered output must have reached
    // it first.
    f.FlushBuffer();
  }
  std::vector<uint8_t> out(static_cast<size_t>(lseek(fd, 0, SEEK_END)));
  // pread takes its own offset, as the lseek above left the file position at the end.
  EXPECT_EQ(pread(fd, out.data(), out.size(), 0), static_cast<ssize_t>(out.size()));
  close(fd);
  return out;
}

TEST(RecordTextTest, NameFieldKeepsRoomForItsZeroAndReadsBack) {
  const std::vector<uint8_t> shortField = WrittenField("a.jpg");
  ASSERT_EQ(shortField.size(), static_cast<size_t>(kCvNameFieldSize));
  EXPECT_EQ(shortField[0], 5);
  EXPECT_EQ(CvNameFromField(shortField.data(), shortField.size()), "a.jpg");

  // 253 ASCII bytes and a three-byte character: the character does not fit.
  std::string longName(253, 'x');
  longName.append("\xe4\xb8\xad");
  const std::vector<uint8_t> longField = WrittenField(longName);
  // Byte 0 holds the length and the text starts at byte 1, so 253 letters end at byte 253. The
  // whole character would need text up to byte 256; no part of it may remain in 254 or 255.
  EXPECT_EQ(longField[0], 253);
  EXPECT_EQ(longField[254], 0);
  EXPECT_EQ(longField[255], 0);
  EXPECT_EQ(CvNameFromField(longField.data(), longField.size()), std::string(253, 'x'));
}

TEST(RecordTextTest, NameFieldLengthIsBoundedByTheFieldAndStopsAtAZero) {
  // The length byte claims 200, but only three bytes follow it in the field.
  const uint8_t claimsTooMuch[4] = {200, 'a', 'b', 'c'};
  EXPECT_EQ(CvNameFromField(claimsTooMuch, sizeof claimsTooMuch), "abc");
  const uint8_t zeroInside[5] = {4, 'a', 0, 'b', 'c'};
  EXPECT_EQ(CvNameFromField(zeroInside, sizeof zeroInside), "a");
  // With size 0 there is not even a length byte to read, so the name is empty.
  EXPECT_EQ(CvNameFromField(zeroInside, 0), "");
}

}  // namespace record_text_test
