#include "core/CvJpeg.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "core/CvDialog.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace jpeg_test {

class JpegTest : public ::testing::Test {
 protected:
  std::vector<uint8_t> ReadFile(const fs::path& path) { return testsupport::ReadBytes(path); }
  void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  size_t FilesInDir() {
    return static_cast<size_t>(std::distance(fs::directory_iterator(mDir), fs::directory_iterator()));
  }

  testsupport::TempFolder mTempFolder{"cvjpeg"};
  const fs::path mDir = mTempFolder.Path();
};

// A picture with smooth colour ramps (JPEG keeps those within a few levels):
// R grows to the right, G downwards, B is constant; narrow pictures get
// gentle steps. Rows top first; padding bytes are 0xCD.
std::vector<uint8_t> Ramp(int width, int height, size_t stride) {
  std::vector<uint8_t> rows(stride * height, 0xCD);
  const int stepX = width >= 16 ? 255 / (width - 1) : 6;
  const int stepY = height >= 32 ? 255 / (height - 1) : 6;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rows[y * stride + x * 3];
      p[0] = static_cast<uint8_t>(40 + x * stepX * 215 / 255);
      p[1] = static_cast<uint8_t>(30 + y * stepY * 215 / 255);
      p[2] = 90;
    }
  return rows;
}

struct Decoded {
  int width = -1, height = -1;
  uint8_t* pixels = nullptr;
  ~Decoded() { std::free(pixels); }
};

// Every decoded pixel within `tolerance` of the ramp; row 0 of the result is
// the ramp's bottom row.
void ExpectRamp(const Decoded& d, int width, int height, int tolerance) {
  ASSERT_EQ(d.width, width);
  ASSERT_EQ(d.height, height);
  const std::vector<uint8_t> ramp = Ramp(width, height, width * 3);
  int worst = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* got = d.pixels + (static_cast<size_t>(height - 1 - y) * width + x) * 4;
      const uint8_t* want = &ramp[(y * width + x) * 3];
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - want[c]));
      ASSERT_EQ(got[3], 255);
    }
  EXPECT_LE(worst, tolerance);
}

TEST_F(JpegTest, RoundTripKeepsColoursAndRowOrder) {
  const fs::path file = mDir / "ramp.jpg";
  const std::vector<uint8_t> rows = Ramp(64, 32, 64 * 3);
  ASSERT_TRUE(SaveJpegFromDib(file, 64, 32, rows.data(), 64 * 3, 100, 72));
  Decoded d;
  ASSERT_EQ(LoadJpegToRgba(file, &d.width, &d.height, &d.pixels), 1);
  ExpectRamp(d, 64, 32, 6);
  Decoded m;
  const std::vector<uint8_t> bytes = ReadFile(file);
  ASSERT_EQ(LoadJpegToRgbaFromMemory(bytes.data(), bytes.size(), &m.width, &m.height, &m.pixels), 1);
  ASSERT_EQ(m.width, 64);
  EXPECT_EQ(std::memcmp(m.pixels, d.pixels, 64 * 32 * 4), 0);
}

TEST_F(JpegTest, RowStrideIsHonoured) {
  // Widths 1 to 5 with the 24-bit packing: width 3 and width 7 rows carry 3
  // padding bytes; the others none.
  const int widths[] = {1, 2, 3, 4, 5, 7};
  const size_t strides[] = {3, 6, 12, 12, 15, 24};
  for (size_t i = 0; i < std::size(widths); ++i) {
    const int width = widths[i];
    EXPECT_EQ(CvJpegPackedRowStride(width), strides[i]) << width;
    if (width < 2) continue;
    const fs::path file = mDir / ("w" + std::to_string(width) + ".jpg");
    const std::vector<uint8_t> rows = Ramp(width, 16, strides[i]);
    ASSERT_TRUE(SaveJpegFromDib(file, width, 16, rows.data(), strides[i], 100, 72));
    Decoded d;
    ASSERT_EQ(LoadJpegToRgba(file, &d.width, &d.height, &d.pixels), 1);
    ExpectRamp(d, width, 16, 6);
  }
}

TEST_F(JpegTest, DensityAndQualityReachTheFile) {
  const std::vector<uint8_t> rows = Ramp(32, 32, 96);
  ASSERT_TRUE(SaveJpegFromDib(mDir / "a.jpg", 32, 32, rows.data(), 96, 100, 300));
  const std::vector<uint8_t> bytes = ReadFile(mDir / "a.jpg");
  // SOI, then the JFIF APP0 segment: units at 13, densities at 14 and 16.
  ASSERT_GT(bytes.size(), 20u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[3], 0xE0);
  EXPECT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "JFIF");
  EXPECT_EQ(bytes[13], 1);
  EXPECT_EQ(bytes[14] << 8 | bytes[15], 300);
  EXPECT_EQ(bytes[16] << 8 | bytes[17], 300);
  // On a busy picture a low quality gives a clearly smaller file.
  std::vector<uint8_t> noisy(64 * 3 * 64);
  uint32_t seed = 12345;
  for (uint8_t& b : noisy) b = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  ASSERT_TRUE(SaveJpegFromDib(mDir / "c.jpg", 64, 64, noisy.data(), 192, 100, 72));
  ASSERT_TRUE(SaveJpegFromDib(mDir / "b.jpg", 64, 64, noisy.data(), 192, 10, 72));
  EXPECT_LT(fs::file_size(mDir / "b.jpg"), fs::file_size(mDir / "c.jpg"));
}

TEST_F(JpegTest, GreyPicturesExpandToRgb) {
  // Written directly with libjpeg as a one-component file.
  const fs::path file = mDir / "grey.jpg";
  std::FILE* out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, out);
  cinfo.image_width = 8;
  cinfo.image_height = 2;
  cinfo.input_components = 1;
  cinfo.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 100, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  JSAMPLE top[8], bottom[8];
  for (int i = 0; i < 8; ++i) {
    top[i] = 200;
    bottom[i] = 40;
  }
  JSAMPROW row = top;
  jpeg_write_scanlines(&cinfo, &row, 1);
  row = bottom;
  jpeg_write_scanlines(&cinfo, &row, 1);
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::fclose(out);

  Decoded d;
  ASSERT_EQ(LoadJpegToRgba(file, &d.width, &d.height, &d.pixels), 1);
  ASSERT_EQ(d.width, 8);
  ASSERT_EQ(d.height, 2);
  const uint8_t* bottomLeft = d.pixels;
  const uint8_t* topLeft = d.pixels + 8 * 4;
  EXPECT_NEAR(bottomLeft[0], 40, 3);
  EXPECT_NEAR(topLeft[0], 200, 3);
  for (const uint8_t* p : {bottomLeft, topLeft}) {
    EXPECT_EQ(p[0], p[1]);
    EXPECT_EQ(p[1], p[2]);
    EXPECT_EQ(p[3], 255);
  }
}

TEST_F(JpegTest, DamagedFilesAnswerZeroAndLeaveOutputsAlone) {
  const fs::path good = mDir / "good.jpg";
  const std::vector<uint8_t> rows = Ramp(64, 64, 192);
  ASSERT_TRUE(SaveJpegFromDib(good, 64, 64, rows.data(), 192, 90, 72));
  const std::vector<uint8_t> bytes = ReadFile(good);

  std::vector<std::vector<uint8_t>> bad;
  bad.push_back({});                                                        // empty
  bad.push_back({0xFF, 0xD8});                                              // only the start marker
  bad.push_back(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 200));  // header, no scan
  bad.push_back(std::vector<uint8_t>(bytes.begin(), bytes.end() - bytes.size() / 3));  // scan cut short
  std::vector<uint8_t> noise(4096);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 7919 >> 3);
  bad.push_back(noise);
  // A header that claims 65000 x 65000 pixels.
  std::vector<uint8_t> huge = bytes;
  for (size_t i = 2; i + 8 < huge.size(); ++i)
    if (huge[i] == 0xFF && huge[i + 1] == 0xC0) {
      huge[i + 5] = 0xFD;
      huge[i + 6] = 0xE8;
      huge[i + 7] = 0xFD;
      huge[i + 8] = 0xE8;
      break;
    }
  bad.push_back(huge);

  for (size_t i = 0; i < bad.size(); ++i) {
    SCOPED_TRACE(i);
    const fs::path file = mDir / ("bad" + std::to_string(i) + ".jpg");
    WriteFile(file, bad[i]);
    int width = -7, height = -7;
    uint8_t* pixels = reinterpret_cast<uint8_t*>(&width);
    EXPECT_EQ(LoadJpegToRgba(file, &width, &height, &pixels), 0);
    EXPECT_EQ(LoadJpegToRgbaFromMemory(bad[i].data(), bad[i].size(), &width, &height, &pixels), 0);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -7);
    EXPECT_EQ(pixels, reinterpret_cast<uint8_t*>(&width));
  }
}

// Bytes of a good picture cut short and closed with an end marker: libjpeg
// by itself fills the missing rows with grey and calls it a success.
TEST_F(JpegTest, DataCutShortBeforeAnEndMarkerIsRefused) {
  const fs::path good = mDir / "good.jpg";
  const std::vector<uint8_t> rows = Ramp(64, 64, 192);
  ASSERT_TRUE(SaveJpegFromDib(good, 64, 64, rows.data(), 192, 90, 72));
  const std::vector<uint8_t> bytes = ReadFile(good);
  for (size_t keep : {bytes.size() / 2, bytes.size() - 40}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(keep));
    cut.insert(cut.end(), {0xFF, 0xD9});
    const fs::path file = mDir / "cut.jpg";
    WriteFile(file, cut);
    Decoded d;
    EXPECT_EQ(LoadJpegToRgba(file, &d.width, &d.height, &d.pixels), 0);
    EXPECT_EQ(LoadJpegToRgbaFromMemory(cut.data(), cut.size(), &d.width, &d.height, &d.pixels), 0);
    EXPECT_EQ(d.pixels, nullptr);
  }
  Decoded whole;
  EXPECT_EQ(LoadJpegToRgbaFromMemory(bytes.data(), bytes.size(), &whole.width, &whole.height, &whole.pixels), 1);
}

// A few hundred bytes whose header claims 11585 x 11585 pixels (just inside
// the pixel cap) are refused at the header, not decoded as grey at the cost
// of half a gigabyte.
TEST_F(JpegTest, SizesBeyondWhatTheDataCanHoldAreRefused) {
  const fs::path small = mDir / "small.jpg";
  const std::vector<uint8_t> rows(16 * 16 * 3, 0x80);
  ASSERT_TRUE(SaveJpegFromDib(small, 16, 16, rows.data(), 48, 50, 72));
  std::vector<uint8_t> bytes = ReadFile(small);
  ASSERT_LT(bytes.size(), 1000u);
  size_t sof = 0;
  for (size_t i = 2; i + 8 < bytes.size() && sof == 0; ++i)
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) sof = i;
  ASSERT_NE(sof, 0u);
  bytes[sof + 5] = 11585 >> 8;
  bytes[sof + 6] = 11585 & 0xFF;
  bytes[sof + 7] = 11585 >> 8;
  bytes[sof + 8] = 11585 & 0xFF;
  const fs::path claim = mDir / "claim.jpg";
  WriteFile(claim, bytes);
  const auto start = std::chrono::steady_clock::now();
  Decoded d;
  EXPECT_EQ(LoadJpegToRgba(claim, &d.width, &d.height, &d.pixels), 0);
  EXPECT_EQ(LoadJpegToRgbaFromMemory(bytes.data(), bytes.size(), &d.width, &d.height, &d.pixels), 0);
  EXPECT_EQ(d.pixels, nullptr);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

// The note goes through the dialog bridge; without a sink it reaches the
// error output.
TEST_F(JpegTest, MissingFileIsReported) {
  struct Notes : CvDialogSink {
    std::string said;
    void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override { said += "box;"; }
    void ShowDialog(int) override { said += "dialog;"; }
    void Note(const std::string& text) override { said += text; }
  } notes;
  int width = -7, height = -7;
  uint8_t* pixels = nullptr;
  CvDialogSink* previous = CvSetDialogSink(&notes);
  EXPECT_EQ(LoadJpegToRgba(mDir / "none.jpg", &width, &height, &pixels), 0);
  CvSetDialogSink(previous);
  EXPECT_EQ(notes.said, "can't open " + (mDir / "none.jpg").string());
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadJpegToRgba(mDir / "none.jpg", &width, &height, &pixels), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "can't open " + (mDir / "none.jpg").string() + "\n");
  EXPECT_EQ(width, -7);
  EXPECT_EQ(pixels, nullptr);
}

TEST_F(JpegTest, FailedSaveKeepsThePreviousFileAndLeavesNoTemporary) {
  const std::vector<uint8_t> rows = Ramp(16, 16, 48);
  // A folder that does not exist.
  EXPECT_FALSE(SaveJpegFromDib(mDir / "missing" / "x.jpg", 16, 16, rows.data(), 48, 100, 72));
  // A target that cannot be replaced (a non-empty folder of that name).
  fs::create_directory(mDir / "taken.jpg");
  WriteFile(mDir / "taken.jpg" / "keep", {1, 2, 3});
  EXPECT_FALSE(SaveJpegFromDib(mDir / "taken.jpg", 16, 16, rows.data(), 48, 100, 72));
  EXPECT_EQ(ReadFile(mDir / "taken.jpg" / "keep"), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(FilesInDir(), 1u);
  // Bad arguments write nothing.
  EXPECT_FALSE(SaveJpegFromDib(mDir / "y.jpg", 16, 16, rows.data(), 47, 100, 72));
  EXPECT_FALSE(SaveJpegFromDib(mDir / "y.jpg", 0, 16, rows.data(), 48, 100, 72));
  EXPECT_FALSE(fs::exists(mDir / "y.jpg"));
  // A good save replaces an old file whole.
  WriteFile(mDir / "z.jpg", {9, 9, 9});
  ASSERT_TRUE(SaveJpegFromDib(mDir / "z.jpg", 16, 16, rows.data(), 48, 100, 72));
  const std::vector<uint8_t> bytes = ReadFile(mDir / "z.jpg");
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xD8);
  EXPECT_EQ(FilesInDir(), 2u);
}

// Number of symbols in the first Huffman table of a JPEG file (0 if none).
int FirstHuffmanTableSymbols(const std::vector<uint8_t>& bytes) {
  for (size_t i = 2; i + 4 < bytes.size();) {
    if (bytes[i] != 0xFF) return 0;
    const int marker = bytes[i + 1];
    const size_t length = static_cast<size_t>(bytes[i + 2] << 8 | bytes[i + 3]);
    if (marker == 0xC4 && i + 5 + 16 <= bytes.size()) {
      int symbols = 0;
      for (int k = 0; k < 16; ++k) symbols += bytes[i + 5 + k];
      return symbols;
    }
    i += 2 + length;
  }
  return 0;
}

TEST_F(JpegTest, HighQualitiesOptimiseTheHuffmanTables) {
  const std::vector<uint8_t> flat(16 * 3 * 16, 128);
  ASSERT_TRUE(SaveJpegFromDib(mDir / "q94.jpg", 16, 16, flat.data(), 48, 94, 72));
  ASSERT_TRUE(SaveJpegFromDib(mDir / "q95.jpg", 16, 16, flat.data(), 48, 95, 72));
  // The standard DC table has 12 symbols; a table fitted to a flat picture
  // needs only the few values that occur.
  EXPECT_EQ(FirstHuffmanTableSymbols(ReadFile(mDir / "q94.jpg")), 12);
  EXPECT_LT(FirstHuffmanTableSymbols(ReadFile(mDir / "q95.jpg")), 12);
}

TEST_F(JpegTest, MemoryEncodingMatchesTheFileAndRefusesBadPictures) {
  const fs::path file = mDir / "ramp.jpg";
  const size_t stride = 40 * 3 + 5;
  const std::vector<uint8_t> rows = Ramp(40, 20, stride);
  ASSERT_TRUE(SaveJpegFromDib(file, 40, 20, rows.data(), stride, 100, 96));
  std::vector<uint8_t> memory{1, 2, 3};
  ASSERT_TRUE(EncodeJpegToMemory(40, 20, rows.data(), stride, 100, 96, memory));
  EXPECT_EQ(memory, ReadFile(file));
  Decoded d;
  ASSERT_EQ(LoadJpegToRgbaFromMemory(memory.data(), memory.size(), &d.width, &d.height, &d.pixels), 1);
  ExpectRamp(d, 40, 20, 6);
  EXPECT_EQ(FilesInDir(), 1u);  // nothing but the file written on purpose
  struct Bad {
    int w, h;
    size_t stride;
    bool rows;
  };
  for (const Bad b : {Bad{0, 20, stride, true}, Bad{40, -1, stride, true}, Bad{40, 20, 119, true},
                      Bad{40, 20, stride, false}, Bad{70000, 1, 210000, true}}) {
    memory.assign(4, 9);
    EXPECT_FALSE(EncodeJpegToMemory(b.w, b.h, b.rows ? rows.data() : nullptr, b.stride, 90, 96, memory)) << b.w;
    EXPECT_TRUE(memory.empty());
  }
}

}  // namespace jpeg_test
