/*
 * Builds BMP files byte by byte, well-formed and damaged, and runs them through the DIB reader,
 * the RLE decoder and the conversion to an image. A test fills a BmpLayout, BuildBmp turns it into
 * bytes, and the fixture writes them to a temporary folder, loads them and converts them.
 * Recording dialogs collect the messages, so a refusal with a message can be told from a silent
 * one. Images hold four bytes per pixel with red first and the bottom row first, which is what the
 * pixel checks rely on.
 */
#include "core/CvDib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvStrings.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

namespace dib_test {

// A BMP file built field by field.
struct BmpLayout {
  int32_t width = 2;
  int32_t height = 2;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t headerSize = 40;
  uint32_t colorsUsed = 0;
  int64_t bitOffset = -1;  // -1: right after the colour table
  std::vector<uint8_t> palette;  // B, G, R, 0 entries
  std::vector<uint8_t> bits_;
  size_t gap = 0;  // bytes between the colour table and the bits
};

// BMP fields are little-endian, so the lowest byte goes first whatever the byte order of the
// machine. The vector must already reach past the field, because nothing is appended here.
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<uint8_t>(x >> (8 * i));
}
void Put16(std::vector<uint8_t>& v, size_t at, uint32_t x) {
  v[at] = static_cast<uint8_t>(x);
  v[at + 1] = static_cast<uint8_t>(x >> 8);
}

std::vector<uint8_t> BuildBmp(const BmpLayout& s) {
  // Makes room for the full 40-byte header even if headerSize is smaller, since the fields below
  // are written up to offset 49. The resize further down then cuts the header to the size asked
  // for, for example 12.
  std::vector<uint8_t> file(14 + std::max<size_t>(s.headerSize, 40), 0);
  file[0] = 'B';
  file[1] = 'M';
  // The file header takes 14 bytes, so the info header starts here; offset 18 is its width and
  // offset 28 its bit count.
  Put32(file, 14, s.headerSize);
  Put32(file, 18, static_cast<uint32_t>(s.width));
  Put32(file, 22, static_cast<uint32_t>(s.height));
  Put16(file, 26, 1);
  Put16(file, 28, s.bits);
  Put32(file, 30, s.compression);
  Put32(file, 46, s.colorsUsed);
  file.resize(14 + s.headerSize);
  file.insert(file.end(), s.palette.begin(), s.palette.end());
  file.insert(file.end(), s.gap, 0xEE);
  // Where the bits really start, noted before they are appended. It goes into the file unless the
  // layout asks for another offset.
  const size_t offset = file.size();
  file.insert(file.end(), s.bits_.begin(), s.bits_.end());
  Put32(file, 2, static_cast<uint32_t>(file.size()));
  Put32(file, 10, static_cast<uint32_t>(s.bitOffset >= 0 ? s.bitOffset : static_cast<int64_t>(offset)));
  return file;
}

// Entry i has blue 10 * i, green one more and red two more, so a test can read the index back from
// the red value: index 5 gives 52. Values above 255 wrap, so with 256 entries the reds are no
// longer unique.
std::vector<uint8_t> GreyPalette(int n) {
  std::vector<uint8_t> p;
  for (int i = 0; i < n; ++i) {
    const auto v = static_cast<uint8_t>(i * 10);
    p.insert(p.end(), {v, static_cast<uint8_t>(v + 1), static_cast<uint8_t>(v + 2), 0});
  }
  return p;
}

class DibTest : public ::testing::Test {
 protected:
  testsupport::RecordingDialogs boxes;
  testsupport::TempFolder mTempFolder{"morvex-dib"};
  // Set from mTempFolder, which therefore has to be declared before it.
  const std::filesystem::path folder = mTempFolder.Path();
  void SetUp() override {
    CvClearError();
  }
  void TearDown() override {
    CvClearError();
  }
  std::filesystem::path Write(const std::vector<uint8_t>& bytes, const char* name = "t.bmp") {
    return mTempFolder.Write(name, bytes);
  }
  // Loads the bytes and converts them; answers CvDibToImage's result, or -1
  // when the DIB stayed empty.
  int Convert(const std::vector<uint8_t>& bytes, CvImage& image) {
    CvDib dib(Write(bytes));
    if (dib.IsEmpty()) return -1;
    CvDC dc;
    CvBitmap bitmap;
    return CvDibToImage(&dc, &dib, image, 4, 4, &bitmap);
  }
  static int Red(const CvImage& image, int x, int y) { return image.mPixels[(y * image.mWidth + x) * 4]; }
};

TEST(DibColorTable, Sizes) {
  struct Row {
    uint16_t bits;
    uint32_t used;
    int size;
  };
  // Each entry takes 4 bytes. A count in the header decides, so 16 used gives 64. Without one,
  // depths up to 8 bits get the full table, 256 * 4 = 1024 for 8 bits, and 24 or 32 bits get none.
  for (const Row row : {Row{8, 16, 64}, Row{8, 0, 1024}, Row{24, 0, 0}, Row{1, 0, 8}, Row{4, 0, 64},
                        Row{24, 3, 12}, Row{32, 0, 0}}) {
    CvBitmapInfoHeader h{};
    h.biBitCount = row.bits;
    h.biClrUsed = row.used;
    EXPECT_EQ(CvDibColorTableSize(h), row.size) << row.bits << " " << row.used;
  }
}

TEST_F(DibTest, ReadsWhatTheWriterWrote) {
  CvImage image;
  image.mWidth = 3;
  image.mHeight = 2;
  image.mPixels = CvImageAllocPixels(3, 2);
  // Every fourth byte is alpha, which a 24-bit file does not hold; it has to be 255 to match what
  // is read back. The other values end at 220 and fit a byte.
  for (int k = 0; k < 24; ++k) image.mPixels[k] = static_cast<uint8_t>(k % 4 == 3 ? 255 : 10 * k);
  ASSERT_TRUE(CvWriteBmp24(folder / "w.bmp", image));
  CvImage back;
  CvDC dc;
  CvBitmap bitmap;
  ASSERT_EQ(CvLoadPictureFile(folder / "w.bmp", back, &dc, 3, 2, &bitmap), 1);
  ASSERT_EQ(back.mWidth, 3);
  ASSERT_EQ(back.mHeight, 2);
  EXPECT_EQ(0, std::memcmp(back.mPixels, image.mPixels, 24));
  EXPECT_EQ(bitmap.DimWidth(), 3);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DibTest, TopDownRowsAreReadInPictureOrder) {
  BmpLayout s;
  s.width = 1;
  s.height = -2;
  // One pixel takes 3 bytes and is padded to 4, so each group of four is a row with red in its
  // third byte.
  s.bits_ = {0, 0, 11, 0, 0, 0, 22, 0};  // first stored row is the top
  CvImage image;
  ASSERT_EQ(Convert(BuildBmp(s), image), 1);
  EXPECT_EQ(Red(image, 0, 0), 22);  // row 0 is the bottom
  EXPECT_EQ(Red(image, 0, 1), 11);
}

TEST_F(DibTest, OneBitRowsSkipTheirPadding) {
  // Width 9: each row holds 9 indexes in 2 bytes, padded to 4.
  BmpLayout s;
  s.width = 9;
  s.height = 2;
  s.bits = 1;
  s.palette = GreyPalette(2);
  // The highest bit is the leftmost pixel: 0xA5 gives 1 0 1 0 0 1 0 1, and the top bit of 0x80
  // gives the ninth. In the second row the unused bits and the padding are all ones, so reading
  // them as pixels would show.
  s.bits_ = {0xA5, 0x80, 0xFF, 0xFF, 0x00, 0x7F, 0xFF, 0xFF};
  CvImage image;
  ASSERT_EQ(Convert(BuildBmp(s), image), 1);
  const int row0[9] = {1, 0, 1, 0, 0, 1, 0, 1, 1};
  const int row1[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  for (int x = 0; x < 9; ++x) {
    EXPECT_EQ(Red(image, x, 0), row0[x] * 10 + 2) << x;
    EXPECT_EQ(Red(image, x, 1), row1[x] * 10 + 2) << x;
  }
}

TEST_F(DibTest, FourAndEightBitIndexes) {
  BmpLayout s;
  s.width = 3;
  s.height = 1;
  s.bits = 4;
  s.palette = GreyPalette(16);
  // The high half of a byte comes first: 0x1F holds indexes 1 and 15, with reds 12 and 152. 0x20
  // holds index 2, and its low half lies past the width of 3.
  s.bits_ = {0x1F, 0x20, 0, 0};
  CvImage image;
  ASSERT_EQ(Convert(BuildBmp(s), image), 1);
  EXPECT_EQ(Red(image, 0, 0), 12);
  EXPECT_EQ(Red(image, 1, 0), 152);
  EXPECT_EQ(Red(image, 2, 0), 22);

  // Three table entries only: indexes beyond them take entry 0.
  BmpLayout e;
  e.width = 3;
  e.height = 1;
  e.bits = 8;
  e.colorsUsed = 3;
  e.palette = GreyPalette(3);
  e.bits_ = {2, 3, 200, 0};
  ASSERT_EQ(Convert(BuildBmp(e), image), 1);
  EXPECT_EQ(Red(image, 0, 0), 22);
  EXPECT_EQ(Red(image, 1, 0), 2);
  EXPECT_EQ(Red(image, 2, 0), 2);
  EXPECT_EQ(image.mPixels[3], 255);
}

TEST_F(DibTest, Rle8Sample) {
  BmpLayout s;
  s.width = 4;
  s.height = 2;
  s.bits = 8;
  s.compression = kCvBiRle8;
  s.palette = GreyPalette(256);
  // A run of three 5s, end of line, a run of two 7s, end of the bitmap.
  s.bits_ = {0x03, 0x05, 0x00, 0x00, 0x02, 0x07, 0x00, 0x01};
  CvDib dib(Write(BuildBmp(s)));
  ASSERT_FALSE(dib.IsEmpty());
  // Filled with 0xCC, so that bytes the decoder never wrote can be seen. The three skipped pixels
  // keep it, as does everything past the two rows.
  std::vector<uint8_t> out(2 * (4 + 6), 0xCC);
  // This stream closes with the end marker and gives 0. The streams in the table of
  // RleStaysInsideItsRowAndBlock have no such marker and give 1.
  EXPECT_EQ(dib.DecodeRle(out.data(), out.size()), 0);
  const std::vector<uint8_t> expected = {5, 5, 5, 0xCC, 7, 7, 0xCC, 0xCC};
  EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), expected);
  EXPECT_EQ(out[8], 0xCC);  // nothing beyond the two rows

  CvImage image;
  ASSERT_EQ(Convert(BuildBmp(s), image), 1);
  EXPECT_EQ(Red(image, 0, 0), 52);
  EXPECT_EQ(Red(image, 3, 0), 2);  // untouched pixels read as index 0
  EXPECT_EQ(Red(image, 1, 1), 72);
}

// A run-length stream can claim a huge picture in a few bytes, so the size is weighed against the
// data present. With the same 4 bytes of stream, 256 x 256 = 65,536 pixels load and 270 x 270 =
// 72,900 are refused.
TEST_F(DibTest, RlePicturesAreBoundedByTheirData) {
  // 1,082 bytes that claim 16384 x 16384 pixels (inside the pixel cap):
  // refused before anything the size of the picture is made.
  BmpLayout s;
  s.bits = 8;
  s.compression = kCvBiRle8;
  s.palette = GreyPalette(256);
  s.bits_ = {0x00, 0x00, 0x00, 0x01};
  struct Case {
    uint32_t compression;
    uint16_t bits;
    int32_t side;
    bool loads;
  };
  const Case cases[] = {
      {kCvBiRle8, 8, 16384, false},
      {kCvBiRle4, 4, 16384, false},
      {kCvBiRle8, 8, 270, false},  // 72,900 pixels from 4 bytes
      {kCvBiRle8, 8, 256, true},   // 65,536: within the allowance
      {kCvBiRle4, 4, 256, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    s.compression = c.compression;
    s.bits = c.bits;
    s.palette = GreyPalette(c.bits == 8 ? 256 : 16);
    s.width = s.height = c.side;
    const std::vector<uint8_t> bytes = BuildBmp(s);
    if (c.side == 16384 && c.bits == 8) {
      // 14 + 40 bytes of headers, 256 * 4 of colour table and 4 of stream.
      EXPECT_EQ(bytes.size(), 1082u);
    }
    boxes.texts.clear();
    CvDib dib(Write(bytes));
    EXPECT_EQ(dib.IsEmpty(), !c.loads);
    EXPECT_EQ(boxes.texts.size(), c.loads ? 0u : 1u);
    CvImage image;
    CvDC dc;
    // Loading by file name must reach the same verdict as the DIB itself, and a refusal must leave
    // the image without pixels.
    EXPECT_EQ(CvLoadPictureFile(Write(bytes), image, &dc, 4, 4, nullptr), c.loads ? 1 : 0);
    EXPECT_EQ(image.mPixels != nullptr, c.loads);
  }
}

TEST_F(DibTest, RleStaysInsideItsRowAndBlock) {
  struct Row {
    uint32_t compression;
    std::vector<uint8_t> stream;
    // Each row is four bytes, three pixels and one of padding, so bytes 4 to 7 are the second row.
    // In the delta case, two right and one up from the start leads to byte 4 + 2 = 6.
    std::vector<uint8_t> rows;  // 2 rows of width 3 + padding 1
  };
  const Row rows[] = {
      // A run longer than the row is cut at the row's end.
      {kCvBiRle8, {0xFF, 0x09, 0x00, 0x00, 0x01, 0x04}, {9, 9, 9, 0, 4, 0, 0, 0}},
      // Absolute mode: 5 literals (odd, so one pad byte), two beyond the row.
      {kCvBiRle8, {0x00, 0x05, 1, 2, 3, 4, 5, 0, 0x00, 0x00, 0x01, 0x06}, {1, 2, 3, 0, 6, 0, 0, 0}},
      // A delta past the last row ends the stream.
      {kCvBiRle8, {0x01, 0x08, 0x00, 0x02, 0x01, 0x09, 0x01, 0x07}, {8, 0, 0, 0, 0, 0, 0, 0}},
      // A delta right and up.
      {kCvBiRle8, {0x00, 0x02, 0x02, 0x01, 0x01, 0x03}, {0, 0, 0, 0, 0, 0, 3, 0}},
      // A stream cut in the middle of a literal run.
      {kCvBiRle8, {0x00, 0x04, 6, 7}, {6, 7, 0, 0, 0, 0, 0, 0}},
      // RLE4: runs alternate nibbles; literals two per byte.
      {kCvBiRle4, {0x03, 0x12, 0x00, 0x00, 0x00, 0x03, 0x45, 0x60}, {1, 2, 1, 0, 4, 5, 6, 0}},
  };
  for (const Row& row : rows) {
    BmpLayout s;
    s.width = 3;
    s.height = 2;
    s.bits = row.compression == kCvBiRle8 ? 8 : 4;
    s.compression = row.compression;
    s.palette = GreyPalette(row.compression == kCvBiRle8 ? 256 : 16);
    s.bits_ = row.stream;
    CvDib dib(Write(BuildBmp(s)));
    ASSERT_FALSE(dib.IsEmpty());
    std::vector<uint8_t> out(8 + 4, 0);  // guard bytes after the two rows
    // The decoder is told of 8 bytes although the buffer has 12. A write past the stated size
    // lands in the last four, which must stay 0.
    EXPECT_EQ(dib.DecodeRle(out.data(), 8), 1);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8), row.rows);
    EXPECT_EQ(out[8] | out[9] | out[10] | out[11], 0);
  }
  // An output block of one row gets only that row.
  BmpLayout s;
  s.width = 3;
  s.height = 2;
  s.bits = 8;
  s.compression = kCvBiRle8;
  s.palette = GreyPalette(256);
  s.bits_ = {0x03, 0x01, 0x00, 0x00, 0x03, 0x02};
  CvDib dib(Write(BuildBmp(s)));
  std::vector<uint8_t> out(8, 0);
  // Four bytes are one row, so the run of 2s meant for the second row must be dropped.
  dib.DecodeRle(out.data(), 4);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 1, 1, 0, 0, 0, 0, 0}));
}

TEST_F(DibTest, BitOffsetIsUsedWhenItPointsIntoTheFile) {
  BmpLayout s;
  s.width = 1;
  s.height = 1;
  // The gap is filled with 0xEE. A reader that took the bits right after the header would find red
  // 238 instead of 99.
  s.gap = 12;  // e.g. bit-field masks a writer left after the header
  s.bits_ = {0, 0, 99, 0};
  CvImage image;
  ASSERT_EQ(Convert(BuildBmp(s), image), 1);
  EXPECT_EQ(Red(image, 0, 0), 99);

  // An offset beyond the file is ignored: the bits follow the colour table.
  BmpLayout t;
  t.width = 1;
  t.height = 1;
  t.bitOffset = 1 << 30;
  t.bits_ = {0, 0, 77, 0};
  ASSERT_EQ(Convert(BuildBmp(t), image), 1);
  EXPECT_EQ(Red(image, 0, 0), 77);
}

// Each row damages one thing in an otherwise plain file. All must end the same way: an empty DIB,
// one message, no pixels and no pending error.
TEST_F(DibTest, BadFilesGiveTheMessageAndAnEmptyDib) {
  auto base = [] {
    BmpLayout s;
    // Two rows of two 24-bit pixels: 6 bytes padded to 8, twice. The "bits cut" row below is one
    // byte short of this.
    s.bits_.assign(16, 0);
    return s;
  };
  struct Row {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Row> rows;
  {
    std::vector<uint8_t> b = BuildBmp(base());
    b[0] = 'X';
    rows.push_back({"not BM", b});
  }
  rows.push_back({"one byte", {'B'}});
  {
    std::vector<uint8_t> b = BuildBmp(base());
    b.resize(30);
    rows.push_back({"header cut", b});
  }
  {
    BmpLayout s = base();
    s.bits_.resize(15);
    rows.push_back({"bits cut", BuildBmp(s)});
  }
  {
    BmpLayout s = base();
    s.headerSize = 12;
    rows.push_back({"core header", BuildBmp(s)});
  }
  {
    std::vector<uint8_t> b = BuildBmp(base());
    Put32(b, 14, 0x7FFFFFF0);
    rows.push_back({"header size beyond the file", b});
  }
  for (int32_t width : {0, -3, 70000}) {
    BmpLayout s = base();
    s.width = width;
    rows.push_back({"width", BuildBmp(s)});
  }
  // INT32_MIN is the negative height that has no positive counterpart in 32 bits, so it cannot
  // simply be negated like other top-down heights.
  for (int32_t height : {0, INT32_MIN, 70000}) {
    BmpLayout s = base();
    s.height = height;
    rows.push_back({"height", BuildBmp(s)});
  }
  {
    BmpLayout s = base();
    // 60000 * 60000 is 3.6 billion, more than a signed 32-bit integer holds.
    s.width = 60000;
    s.height = 60000;
    rows.push_back({"too many pixels", BuildBmp(s)});
  }
  {
    BmpLayout s = base();
    s.bits = 8;
    // At 4 bytes an entry the table size would overflow 32 bits.
    s.colorsUsed = 0x7FFFFFFF;
    rows.push_back({"colour count", BuildBmp(s)});
  }
  {
    BmpLayout s = base();
    s.bits = 8;  // 256 entries needed, none present
    rows.push_back({"colour table missing", BuildBmp(s)});
  }
  {
    BmpLayout s = base();
    s.bits = 7;
    rows.push_back({"bit count", BuildBmp(s)});
  }
  {
    BmpLayout s = base();
    s.compression = kCvBiRle8;
    rows.push_back({"RLE8 at 24 bits", BuildBmp(s)});
  }
  {
    BmpLayout s = base();
    s.bits = 8;
    s.palette = GreyPalette(256);
    s.compression = kCvBiRle8;
    // Run-length data is accepted bottom-up, as the other tests show, but not with a negative
    // height.
    s.height = -2;
    rows.push_back({"top-down RLE", BuildBmp(s)});
  }
  for (const Row& row : rows) {
    boxes.texts.clear();
    CvDib dib(Write(row.bytes));
    EXPECT_TRUE(dib.IsEmpty()) << row.what;
    EXPECT_EQ(dib.GetBits(), nullptr) << row.what;
    ASSERT_EQ(boxes.texts.size(), 1u) << row.what;
    EXPECT_EQ(boxes.texts[0], CvLoadString(33756)) << row.what;
    CvImage image;
    CvDC dc;
    CvBitmap bitmap;
    EXPECT_EQ(CvLoadPictureFile(folder / "t.bmp", image, &dc, 2, 2, &bitmap), 0) << row.what;
    EXPECT_EQ(image.mPixels, nullptr) << row.what;
  }
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

// A missing file, a file that ends right after its 14-byte file header and a folder in place of a
// file give an empty DIB without a message, unlike the damaged files above.
TEST_F(DibTest, QuietlyEmpty) {
  boxes.texts.clear();
  CvDib missing(folder / "none.bmp");
  EXPECT_TRUE(missing.IsEmpty());
  CvDib fileHeaderOnly(Write({'B', 'M', 14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_TRUE(fileHeaderOnly.IsEmpty());
  CvDib folderAsFile(folder);
  EXPECT_TRUE(folderAsFile.IsEmpty());
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DibTest, UnsupportedDepthsAreRefusedWhenConverted) {
  for (uint16_t bits : {uint16_t{16}, uint16_t{32}}) {
    BmpLayout s;
    s.bits = bits;
    s.bits_.assign(16, 0);
    boxes.texts.clear();
    CvImage image;
    // The result is 0 and not -1: the DIB itself loads, and the refusal with its message comes
    // from the conversion.
    EXPECT_EQ(Convert(BuildBmp(s), image), 0) << bits;
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], CvLoadString(33764));
    EXPECT_EQ(image.mPixels, nullptr);
  }
  BmpLayout s;
  s.bits = 8;
  s.compression = 4;  // JPEG inside a BMP
  s.palette = GreyPalette(256);
  s.bits_.assign(8, 0);
  CvImage image;
  boxes.texts.clear();
  EXPECT_EQ(Convert(BuildBmp(s), image), 0);
  EXPECT_EQ(boxes.texts.size(), 1u);
}

TEST_F(DibTest, WrappedBlockKeepsTheCallersMemory) {
  // A 40-byte header, then one row of two 24-bit pixels, 6 bytes padded to 8.
  std::vector<uint8_t> block(40 + 8, 0);
  CvBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = 2;
  header.biHeight = 1;
  header.biBitCount = 24;
  std::memcpy(block.data(), &header, 40);
  block[40 + 5] = 42;
  {
    CvDib dib(reinterpret_cast<CvBitmapInfoHeader*>(block.data()), 8);
    ASSERT_FALSE(dib.IsEmpty());
    // The bits are the caller's own memory right after the header, not a copy. The block must
    // therefore outlive the DIB, which does not free it.
    EXPECT_EQ(dib.GetBits(), block.data() + 40);
    EXPECT_EQ(dib.GetBitsSize(), 8u);
    EXPECT_EQ(dib.GetNumColors(), 0);
    EXPECT_FALSE(dib.IsCompressed());
  }
  EXPECT_EQ(block[45], 42);  // still ours after the DIB is gone
  // The same picture needs 8 bytes, so a stated size of 7 is refused.
  CvDib tooShort(reinterpret_cast<CvBitmapInfoHeader*>(block.data()), 7);
  EXPECT_TRUE(tooShort.IsEmpty());
}

}  // namespace dib_test
