/*
 * Checks a buffered binary stream, and the span that bounds a record within it, against exact
 * bytes, buffer counters, positions and error codes. Many tests produce their bytes through
 * Written, which runs a writer on a new stream, closes it and reads the file back, and then open a
 * second stream on those bytes. Both directions use a limit of 12000 bytes, from which the sizes
 * below follow. A stream opened by path writes to a temporary file that replaces the target in
 * CloseFile, whereas one given a descriptor writes to it directly. Damaged input and failures to
 * open or close arrive as a thrown CvFileError.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/CvQFile.h"
#include "core/CvRecordSpan.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace file_test {

using Bytes = std::vector<uint8_t>;

// Gives each test an empty folder, helpers to put bytes in and read them back, and a count of the
// entries by which a leftover temporary file shows.
class QFileTest : public ::testing::Test {
 protected:
  // Declared ahead of dir, whose initialiser calls it.
  testsupport::TempFolder mTempFolder{"cvqfile"};
  const fs::path dir = mTempFolder.Path();

  fs::path Write(const std::string& name, const Bytes& bytes) { return mTempFolder.Write(name, bytes); }
  fs::path Write(const std::string& name, const std::string& text) { return mTempFolder.Write(name, text); }
  static Bytes Read(const fs::path& p) {
    return testsupport::ReadBytes(p);
  }
  int EntriesInDir() {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
      (void)e;
      ++n;
    }
    return n;
  }
  // Writes with a fresh stream and answers the file's bytes.
  Bytes Written(const std::function<void(CvQFile&)>& body) {
    const fs::path p = dir / "written.bin";
    {
      CvQFile f(p, CvQFile::kModeCreate | CvQFile::kModeWrite);
      body(f);
      // Needed for the bytes to reach the path at all: a stream destroyed without this call leaves
      // the target unwritten.
      f.CloseFile();
    }
    return Read(p);
  }
};

// Adding i >> 8 shifts the sequence every 256 bytes, which i * 7 alone would repeat: byte 0 is 0
// and byte 256 is 1. Data taken from a neighbouring block is thus noticed.
Bytes Pattern(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
  return b;
}

TEST_F(QFileTest, IntegersInBothByteOrders) {
  struct Row {
    int value;
    Bytes plain, old;
  };
  // The old order exchanges only the first and last byte and leaves the middle two, so 01 02 03 04
  // becomes 04 02 03 01. It is not a full reversal, and 0x00A0B000 looks the same in both.
  const Row rows[] = {
      {0x01020304, {0x01, 0x02, 0x03, 0x04}, {0x04, 0x02, 0x03, 0x01}},
      {-1, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0xFF}},
      {-101, {0xFF, 0xFF, 0xFF, 0x9B}, {0x9B, 0xFF, 0xFF, 0xFF}},
      {static_cast<int>(0x80000001u), {0x80, 0x00, 0x00, 0x01}, {0x01, 0x00, 0x00, 0x80}},
      {0x00A0B000, {0x00, 0xA0, 0xB0, 0x00}, {0x00, 0xA0, 0xB0, 0x00}},
  };
  for (const Row& r : rows) {
    for (int old = 0; old < 2; ++old) {
      const Bytes& want = old ? r.old : r.plain;
      EXPECT_EQ(Written([&](CvQFile& f) {
                  f.mOldByteOrder = static_cast<uint8_t>(old);
                  f.WriteInt(r.value);
                }),
                want)
          << r.value << " old " << old;
      CvQFile in(Write("int.bin", want), CvQFile::kModeRead);
      in.mOldByteOrder = static_cast<uint8_t>(old);
      int got = 0;
      in.ReadInt(got);
      EXPECT_EQ(got, r.value);
    }
  }
}

TEST_F(QFileTest, DoublesAreBigEndianInEitherOrder) {
  const Bytes one = {0x3F, 0xF0, 0, 0, 0, 0, 0, 0};
  for (int old = 0; old < 2; ++old) {
    EXPECT_EQ(Written([&](CvQFile& f) {
                f.mOldByteOrder = static_cast<uint8_t>(old);
                f.WriteDouble(1.0);
              }),
              one);
  }
  const double values[] = {-0.0, 1e300, -2.5, 4.9e-324, 123456.789};
  // Written in the plain order and read with mOldByteOrder set, since the flag must not affect
  // doubles.
  const Bytes bytes = Written([&](CvQFile& f) {
    for (double v : values) f.WriteDouble(v);
  });
  CvQFile in(Write("d.bin", bytes), CvQFile::kModeRead);
  in.mOldByteOrder = 1;
  for (double v : values) {
    double got = 0;
    in.ReadDouble(got);
    // Compares the bits, because -0.0 equals 0.0 and a lost sign would pass an ordinary
    // comparison.
    EXPECT_EQ(std::memcmp(&got, &v, 8), 0) << v;
  }
}

TEST_F(QFileTest, MatrixIsSixteenDoublesWithoutItsFlag) {
  CvMatrix m{};
  for (int i = 0; i < 16; ++i) m.m[i] = i * 1.5 - 3;
  m.mFlag = 1;
  const Bytes bytes = Written([&](CvQFile& f) { f.WriteMatrix(m); });
  // Sixteen doubles of 8 bytes make 128, which leaves no room for mFlag.
  ASSERT_EQ(bytes.size(), 128u);
  EXPECT_EQ(bytes[8], 0xBF);  // m[1] = -1.5
  EXPECT_EQ(bytes[9], 0xF8);
  CvQFile in(Write("m.bin", bytes), CvQFile::kModeRead);
  CvMatrix got{};
  // Preset to a value that is not in the file, to show that reading leaves the flag alone.
  got.mFlag = 7;
  in.ReadMatrix(got);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(got.m[i], m.m[i]);
  EXPECT_EQ(got.mFlag, 7);
}

TEST_F(QFileTest, ReadBufferRefillRules) {
  const Bytes data = Pattern(40000);
  CvQFile in(Write("r.bin", data), CvQFile::kModeRead);
  Bytes got(40000);
  EXPECT_EQ(in.ReadBytes(got.data(), 10), 10);
  // A request for 10 bytes fills the whole buffer of 12000 and takes the 10 from it.
  EXPECT_EQ(in.mReadFill, 12000);
  EXPECT_EQ(in.mReadPos, 10);
  // Ending exactly at the fill refills at once.
  EXPECT_EQ(in.ReadBytes(got.data() + 10, 11990), 11990);
  EXPECT_EQ(in.mReadPos, 0);
  EXPECT_EQ(in.mReadFill, 12000);
  int pos = 0;
  in.GetPos(pos);
  // GetPos tells where the file itself stands, including what was read ahead: the caller has had
  // 12000 bytes, but two fills have been taken.
  EXPECT_EQ(pos, 24000);
  EXPECT_EQ(in.ReadBytes(got.data() + 12000, 100), 100);
  // 12000 or more after a partial buffer: the remainder, then a direct read.
  EXPECT_EQ(in.ReadBytes(got.data() + 12100, 25000), 25000);
  // Of the 25000 bytes, 11900 were still in the buffer and 13100 came straight from the file, so
  // 24000 + 13100 = 37100 and the buffer is left empty.
  EXPECT_EQ(in.mReadPos, 0);
  EXPECT_EQ(in.mReadFill, 0);
  in.GetPos(pos);
  EXPECT_EQ(pos, 37100);
  EXPECT_EQ(in.BytesLeft(), 40000 - 37100);
  EXPECT_EQ(in.ReadBytes(got.data() + 37100, 2900), 2900);  // ends exactly at the end of the file
  EXPECT_EQ(got, data);
  EXPECT_EQ(in.BytesLeft(), 0);
}

TEST_F(QFileTest, WriteBufferFlushRules) {
  const Bytes data = Pattern(30000);
  const fs::path p = dir / "w.bin";
  CvQFile out(p, CvQFile::kModeCreate | CvQFile::kModeWrite);
  int size = -1;
  out.WriteBytes(data.data(), 11999);  // stays buffered
  out.GetSize(size);
  // The size is that of the file, so pending bytes do not count.
  EXPECT_EQ(size, 0);
  EXPECT_EQ(out.mWriteCount, 11999);
  out.WriteBytes(data.data() + 11999, 1);  // reaching 12000 writes the pending bytes first
  out.GetSize(size);
  // 11999 + 1 reaches the limit, so the pending bytes go out and the new byte starts the next
  // buffer.
  EXPECT_EQ(size, 11999);
  EXPECT_EQ(out.mWriteCount, 1);
  out.FlushBuffer();
  EXPECT_EQ(out.mWriteCount, 0);
  out.WriteBytes(data.data() + 12000, 12000);  // on an empty buffer: straight to the file
  out.GetSize(size);
  EXPECT_EQ(size, 24000);
  EXPECT_EQ(out.mWriteCount, 0);
  for (int i = 0; i < 1500; ++i) out.WriteInt(static_cast<int>(0x01020304));
  EXPECT_EQ(out.mWriteCount, 6000);
  out.CloseFile();
  const Bytes file = Read(p);
  // The 24000 bytes so far and 1500 integers of 4 bytes, which CloseFile had to write out from the
  // buffer.
  ASSERT_EQ(file.size(), 30000u);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + 24000, file.begin()));
  EXPECT_EQ(file[24000], 0x01);
  EXPECT_EQ(file[29999], 0x04);
}

TEST_F(QFileTest, MixedValuesRoundTripAcrossBufferBoundaries) {
  const int count = 5000;  // well over two buffers of mixed sizes
  const Bytes bytes = Written([&](CvQFile& f) {
    f.mOldByteOrder = 1;
    for (int i = 0; i < count; ++i) {
      f.WriteInt(i * 977 - 100000);
      f.WriteDouble(i / 3.0);
      // Three bytes per round put the integers and doubles that follow at odd offsets in the
      // buffer.
      const uint8_t odd[3] = {static_cast<uint8_t>(i), 1, 2};
      f.WriteBytes(odd, 3);
    }
  });
  // Each round writes 4 + 8 + 3 = 15 bytes.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(count) * 15);
  CvQFile in(Write("mix.bin", bytes), CvQFile::kModeRead);
  in.mOldByteOrder = 1;
  for (int i = 0; i < count; ++i) {
    int v = 0;
    double d = 0;
    uint8_t odd[3];
    in.ReadInt(v);
    in.ReadDouble(d);
    in.ReadBytes(odd, 3);
    ASSERT_EQ(v, i * 977 - 100000);
    ASSERT_EQ(d, i / 3.0);
    ASSERT_EQ(odd[0], static_cast<uint8_t>(i));
  }
}

TEST_F(QFileTest, EveryTruncationIsADamagedFile) {
  CvMatrix m{};
  m.m[15] = 1;
  const Bytes big = Pattern(12500);
  // 4 + 8 + 128 + 12500 + 4 = 12644 bytes. The large block exceeds the buffer, so cuts also fall
  // into the direct read.
  const Bytes full = Written([&](CvQFile& f) {
    f.WriteInt(7);
    f.WriteDouble(2.5);
    f.WriteMatrix(m);
    f.WriteBytes(big.data(), 12500);
    f.WriteInt(9);
  });
  auto readAll = [&](CvQFile& f) {
    int i = 0;
    double d = 0;
    CvMatrix got{};
    Bytes block(12500);
    f.ReadInt(i);
    f.ReadDouble(d);
    f.ReadMatrix(got);
    f.ReadBytes(block.data(), 12500);
    f.ReadInt(i);
    return i;
  };
  {
    CvQFile in(Write("full.bin", full), CvQFile::kModeRead);
    EXPECT_EQ(readAll(in), 9);
  }
  // Tries each length within 200 bytes of either end, where the small values lie, and every 97th
  // between. The full length is left out because it reads without error.
  for (size_t cut = 0; cut < full.size(); cut += (cut < 200 || cut > full.size() - 200) ? 1 : 97) {
    CvQFile in(Write("cut.bin", Bytes(full.begin(), full.begin() + static_cast<long>(cut))),
               CvQFile::kModeRead);
    try {
      // Must throw for each cut; even a file lacking just its last byte may not yield a value.
      readAll(in);
      ADD_FAILURE() << "cut at " << cut << " was read";
    } catch (const CvFileError& e) {
      EXPECT_EQ(e.code, kCvFileDamaged) << cut;
    }
  }
}

TEST_F(QFileTest, NegativeAndHugeCountsAreDamaged) {
  CvQFile in(Write("small.bin", Pattern(100)), CvQFile::kModeRead);
  uint8_t buf[16];
  // A negative count, as a damaged file may supply, has to be refused before it is used as a size.
  EXPECT_THROW(in.ReadBytes(buf, -4), CvFileError);
  Bytes large(50000);
  try {
    in.ReadBytes(large.data(), 50000);
    ADD_FAILURE();
  } catch (const CvFileError& e) {
    EXPECT_EQ(e.code, kCvFileDamaged);
  }
}

// A record's span bounds counts, lengths and skips by the smaller of the
// record's size and the stream's end, across the read buffer's edge.
TEST_F(QFileTest, RecordSpanBoundsByRecordAndStream) {
  const Bytes body = Written([&](CvQFile& f) {
    f.WriteInt(3);        // a count of 8-byte units
    f.WriteInt(20);       // a length
    const Bytes filler = Pattern(20000);
    f.WriteBytes(filler.data(), 20000);
  });
  // True only if the call throws with the damaged code; a normal return or another code gives
  // false.
  auto damaged = [](const std::function<void()>& read) {
    try {
      read();
    } catch (const CvFileError& e) {
      return e.code == kCvFileDamaged;
    }
    return false;
  };
  CvQFile in(Write("span.bin", body), CvQFile::kModeRead);
  // The body is 4 + 4 + 20000 = 20008 bytes, more than one fill, so Holds has to count beyond what
  // is buffered.
  EXPECT_TRUE(in.Holds(0));
  EXPECT_TRUE(in.Holds(20008));
  EXPECT_FALSE(in.Holds(20009));
  EXPECT_FALSE(in.Holds(-1));
  {
    CvRecordSpan record(in, 32);
    // Reading the count uses 4 of the 32 bytes, and 3 units of 8 need 24 of the 28 that remain.
    EXPECT_EQ(record.ReadCount(8), 3);
    EXPECT_EQ(record.Used(), 4);
    EXPECT_EQ(record.Left(), 28);
    EXPECT_TRUE(damaged([&] { record.Count(4, 8, 100); }));  // 32 bytes, 28 left
    EXPECT_TRUE(damaged([&] { record.Count(3, 8, 2); }));    // over the maximum
    EXPECT_TRUE(damaged([&] { record.Count(-1, 1, 10); }));
    EXPECT_EQ(record.ReadLength(), 20);
    record.Skip(10);
    // Used so far are 4 + 4 + 10 = 18, so 14 are left and 15 is refused. The refused calls consume
    // nothing, as the exact totals below confirm.
    EXPECT_TRUE(damaged([&] { record.Skip(15); }));
    record.SkipRest();
    EXPECT_EQ(record.Left(), 0);
    EXPECT_EQ(record.Used(), 32);
  }
  // Unbounded, only the stream's end counts, also beyond the buffer.
  CvRecordSpan rest(in);
  EXPECT_EQ(rest.Left(), 20008 - 32);
  rest.Skip(12000);
  EXPECT_TRUE(damaged([&] { rest.Need(20000); }));
  // Need only checks: Left is still 7976 afterwards.
  rest.Need(7976);
  rest.SkipRest();  // nothing: no record size to reach
  EXPECT_EQ(rest.Left(), 7976);
  EXPECT_TRUE(damaged([&] { rest.Skip(7977); }));
  rest.Skip(7976);
  EXPECT_EQ(rest.Left(), 0);
}

TEST_F(QFileTest, ReadLineRules) {
  const fs::path p = Write("lines.txt", std::string("  abc\r\ndef"));
  CvQFile in(p, CvQFile::kModeRead);
  std::string text;
  bool atEnd = true;
  // Leading blanks are dropped and the carriage return at offset 5 ends the line. The result is
  // the offset after it, where the line feed stands, and the next call skips that.
  EXPECT_EQ(in.ReadLine(0, text, &atEnd), 6);
  EXPECT_EQ(text, "abc");
  EXPECT_FALSE(atEnd);
  // The text has 10 bytes. The last line has no terminator, yet the result counts one, giving 11,
  // and reading from there reports the end.
  EXPECT_EQ(in.ReadLine(6, text, &atEnd), 11);
  EXPECT_EQ(text, "def");
  in.ReadLine(11, text, &atEnd);
  EXPECT_TRUE(atEnd);
  EXPECT_EQ(text, "");

  CvQFile blank(Write("blank.txt", std::string("\r\n\n\t x\ny")), CvQFile::kModeRead);
  EXPECT_EQ(blank.ReadLine(0, text, nullptr), 1);  // an empty line ending in a carriage return
  EXPECT_EQ(text, "");
  EXPECT_EQ(blank.ReadLine(1, text, nullptr), 7);  // bare line feeds are skipped
  EXPECT_EQ(text, "x");
  CvQFile zero(Write("zero.txt", Bytes{'a', 0, 'b'}), CvQFile::kModeRead);
  // A zero byte ends a line just as a carriage return or line feed does.
  EXPECT_EQ(zero.ReadLine(0, text, nullptr), 2);
  EXPECT_EQ(text, "a");

  // A line longer than the work buffer is read on, piece by piece, whole.
  std::string longLine(600, 'q');
  // One different letter in the middle, so that pieces joined in the wrong order would show, as
  // lost or repeated ones do by the length.
  longLine[300] = 'r';
  CvQFile lng(Write("long.txt", longLine + "\nend"), CvQFile::kModeRead);
  std::string joined;
  int pos = 0;
  while (true) {
    pos = lng.ReadLine(pos, text, &atEnd);
    if (atEnd) break;
    if (text == "end") break;
    joined += text;
  }
  EXPECT_EQ(joined, longLine);
}

TEST_F(QFileTest, WritingReplacesTheTargetOnlyOnClose) {
  const fs::path target = Write("doc.bin", std::string("old contents"));
  // An explicit set of permissions, so the check after closing proves that the replacement took
  // them over from the old file.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  {
    CvQFile out(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
    out.WriteBytes("new", 3);
    out.FlushBuffer();
    // Even a flush reaches only the temporary file, so a reader of the target still sees the old
    // contents.
    EXPECT_EQ(Read(target), Bytes({'o', 'l', 'd', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't', 's'}));
    EXPECT_EQ(EntriesInDir(), 2);  // the target and the temporary file beside it
    out.CloseFile();
    out.CloseFile();  // a second close does nothing
  }
  EXPECT_EQ(Read(target), Bytes({'n', 'e', 'w'}));
  EXPECT_EQ(EntriesInDir(), 1);
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Abandoned (an exception left the writer): the old file stays whole.
  try {
    CvQFile out(target, CvQFile::kModeCreate | CvQFile::kModeWrite);
    out.WriteBytes("partial", 7);
    out.FlushBuffer();
    // Leaving the block destroys the stream without CloseFile, which discards the temporary file.
    throw CvFileError{kCvFileOutOfMemory};
  } catch (const CvFileError&) {
  }
  EXPECT_EQ(Read(target), Bytes({'n', 'e', 'w'}));
  EXPECT_EQ(EntriesInDir(), 1);

  // A new file in an existing folder.
  const fs::path fresh = dir / "fresh.bin";
  {
    CvQFile out(fresh, CvQFile::kModeCreate | CvQFile::kModeWrite);
    out.WriteInt(1);
    out.CloseFile();
  }
  EXPECT_EQ(Read(fresh).size(), 4u);
}

TEST_F(QFileTest, OpenFailuresCarryTheirCause) {
  struct Row {
    fs::path path;
    unsigned flags;
    int code, cause;
  };
  // An ordinary file, used below as if it were a folder, which gives the bad path cause instead of
  // not found.
  Write("plain", std::string("x"));
  const Row rows[] = {
      {dir / "missing.bin", CvQFile::kModeRead, kCvFileCannotOpen, kCvFileCauseNotFound},
      {dir / "no" / "such" / "folder.bin", CvQFile::kModeCreate | CvQFile::kModeWrite,
       kCvFileCannotOpen, kCvFileCauseNotFound},
      {dir / "plain" / "below.bin", CvQFile::kModeRead, kCvFileCannotOpen, kCvFileCauseBadPath},
  };
  for (const Row& r : rows) {
    try {
      CvQFile f(r.path, r.flags);
      ADD_FAILURE() << r.path;
    } catch (const CvFileError& e) {
      EXPECT_EQ(e.code, r.code) << r.path;
      EXPECT_EQ(e.cause, r.cause) << r.path;
    }
  }
  // Closing over a target that cannot be replaced fails and leaves no temporary file.
  const fs::path folder = dir / "a_folder";
  fs::create_directory(folder);
  // Opening succeeds although the target is a folder, because writing starts in a temporary file.
  // The failure comes when CloseFile tries to replace the target.
  CvQFile out(folder, CvQFile::kModeCreate | CvQFile::kModeWrite);
  out.WriteInt(5);
  EXPECT_THROW(out.CloseFile(), CvFileError);
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(EntriesInDir(), 2);  // "plain" and the folder
}

TEST_F(QFileTest, DestructorWritesPendingBytesOfADirectStream) {
  const fs::path p = dir / "direct.bin";
  const int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  {
    // A given descriptor has no temporary file behind it, so the destructor writes the pending
    // bytes instead of dropping them.
    CvQFile out(fd);
    out.WriteInt(0x11223344);
    out.WriteBytes("xyz", 3);
  }
  ::close(fd);  // the stream does not own a descriptor it was given
  EXPECT_EQ(Read(p), Bytes({0x11, 0x22, 0x33, 0x44, 'x', 'y', 'z'}));
}

TEST_F(QFileTest, DetectKindFindsANativeHeaderBehindAPrefix) {
  Bytes prefixed(128, 0x20);
  // Two plain-order integers after 128 bytes of prefix: 0xFFFFFF9B is -101, followed by 5.
  for (uint8_t b : {0xFF, 0xFF, 0xFF, 0x9B, 0x00, 0x00, 0x00, 0x05}) prefixed.push_back(b);
  CvQFile mac(Write("mac.bin", prefixed), CvQFile::kModeRead | CvQFile::kShareDenyWrite);
  EXPECT_EQ(mac.DetectKind(), 7);
  EXPECT_EQ(mac.mSkipMacHeader, 1);
  int pos = -1;
  mac.GetPos(pos);
  // The position is left at the header behind the prefix, so reading can go on from there.
  EXPECT_EQ(pos, 128);

  struct Row {
    Bytes tail;
  };
  const Row plain[] = {
      {{0xFF, 0xFF, 0xFF, 0x6A, 0, 0, 0, 5}},  // -150 is not above -150
      {{0x00, 0x00, 0x00, 0x01, 0, 0, 0, 5}},  // not negative
      {{0xFF, 0xFF, 0xFF, 0x9B, 0, 0, 0, 4}},  // second int not 5
      {{0xFF, 0xFF}},                          // too short
  };
  for (const Row& r : plain) {
    Bytes b(128, 0);
    for (uint8_t t : r.tail) b.push_back(t);
    CvQFile f(Write("other.bin", b), CvQFile::kModeRead);
    // The kind is not checked here, only that nothing is skipped and the position is back at 0
    // after looking ahead.
    f.DetectKind();
    EXPECT_EQ(f.mSkipMacHeader, 0);
    f.GetPos(pos);
    EXPECT_EQ(pos, 0);
  }
}

TEST_F(QFileTest, SeekPositionAndNames) {
  CvQFile in(Write("s.bin", Pattern(50)), CvQFile::kModeRead);
  EXPECT_EQ(in.SeekTo(20), 0);
  int pos = 0, size = 0;
  EXPECT_EQ(in.GetPos(pos), 0);
  EXPECT_EQ(pos, 20);
  EXPECT_EQ(in.GetSize(size), 0);
  EXPECT_EQ(size, 50);
  EXPECT_EQ(in.SeekTo(-1), -1);
  uint8_t raw[100];
  // After the refused seek the position is still 20, so 30 of the 50 bytes remain. ReadRaw answers
  // this shorter count, where ReadBytes would throw.
  EXPECT_EQ(in.ReadRaw(raw, 100), 30);
  EXPECT_EQ(in.GetFilePath(), (dir / "s.bin").string());
  // The path used for opening is reported by GetFilePath but not kept in mPath.
  EXPECT_TRUE(in.mPath.empty());
  in.SetFilePath("other name");
  EXPECT_EQ(in.GetFilePath(), "other name");
  EXPECT_THROW(in.SetFilePath(nullptr), std::invalid_argument);
  // The stream's own format operations do nothing.
  in.Export(nullptr);
  in.Import(nullptr);
  in.WriteTexture(nullptr);
  EXPECT_EQ(in.mReadFill, 0);
}

}  // namespace file_test
