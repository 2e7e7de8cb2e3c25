/*
 * Exercises two separate groups of services: numbered file names, tried on plain strings and on
 * files in a temporary folder, and JPEG saving and loading. SaveJpegFromDib takes three bytes per
 * pixel with the top row first, while LoadJpegToRgba returns four bytes per pixel with the bottom
 * row first, so the expected values turn y round. The loaded buffer belongs to the caller, who
 * releases it with std::free. Brightness is compared within a tolerance because JPEG is lossy.
 */
#include "formats/CvQJpegServices.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t first.
#include <jpeglib.h>

#include "core/CvJpeg.h"
#include "core/CvQFile.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace jpeg_services_test {

// A temporary folder; Touch makes a file of one byte in it.
class TempFolder : public testsupport::TempFolder {
 public:
  TempFolder() : testsupport::TempFolder("numtest") {}
  void Touch(const std::string& name) const { Write(name, std::string_view("x")); }
};

TEST(NumberedNames, ParsesTheFourDigitSuffix) {
  // A number counts only as an underscore and four digits at the very end of the title; anything
  // else gives -1. The part before the underscore may be empty, and an extension has to be
  // stripped first.
  const struct {
    const char* title;
    int number;
  } cases[] = {
      {"model_0042", 42}, {"model_42", -1},  {"model-0042", -1}, {"_0007", 7},   {"0007", -1},
      {"a_9999", 9999},   {"a_0000", 0},     {"a_00a1", -1},     {"", -1},       {"model_0042.qzt", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseNumberedFileName(c.title), c.number) << c.title;
}

TEST(NumberedNames, BaseAndLengthLimit) {
  std::string base;
  NumberedFileBase("house_0003.qzt", base);
  EXPECT_EQ(base, "house");
  NumberedFileBase("house.qzt", base);
  EXPECT_EQ(base, "house");
  NumberedFileBase("house_12.qzt", base);
  EXPECT_EQ(base, "house_12");
  NumberedFileBase("plain", base);
  EXPECT_EQ(base, "plain");
  // Only the last extension goes: "a.b_0001.c" loses ".c" and the suffix, which leaves "a.b".
  NumberedFileBase("a.b_0001.c", base);
  EXPECT_EQ(base, "a.b");

  const std::string long195 = std::string(191, 'n') + ".qzt";
  const std::string long196 = std::string(192, 'n') + ".qzt";
  // These names have no suffix yet, so numbering adds the five characters of "_0000": 195 grows to
  // 200, which is accepted, and 196 to 201, which is not.
  EXPECT_TRUE(CanNumberFileName(long195));
  EXPECT_FALSE(CanNumberFileName(long196));
  // A numbered title does not grow, whatever its length.
  EXPECT_TRUE(CanNumberFileName(std::string(250, 'n') + "_0001.qzt"));
}

TEST(NumberedNames, NextNameCountsOnlyExactBaseMatches) {
  TempFolder folder;
  for (const char* name : {"house_0000.qzt", "house_0003.qzt", "house_12.qzt", "House_0009.qzt", "house_0008.txt",
                           "housex_0007.qzt", "house_0005.QZT"})
    folder.Touch(name);
  std::string name;
  // The result is one more than the highest number found, not the first gap: 0, 3 and 5 are
  // present, so 6 follows. The other names drop out by digit count, case of the base, extension or
  // a longer base.
  EXPECT_EQ(NextNumberedFileName(folder.Path() / "house_0003.qzt", name), 0);
  // house_0005.QZT counts: extensions match as the listing matches them.
  EXPECT_EQ(name, "house_0006");
  fs::remove(folder.Path() / "house_0005.QZT");
  // With 5 gone the highest is 3. The name passed in may be numbered or not, since only its base
  // matters.
  EXPECT_EQ(NextNumberedFileName(folder.Path() / "house.qzt", name), 0);
  EXPECT_EQ(name, "house_0004");
  EXPECT_EQ(NextNumberedFileName(folder.Path() / "house_0003.qzt", name), 0);
  EXPECT_EQ(name, "house_0004");
  // Through an open stream.
  CvQFile file(folder.Path() / "house_0003.qzt", CvQFile::kModeRead);
  EXPECT_EQ(NextNumberedFileName(file, name), 0);
  EXPECT_EQ(name, "house_0004");
  EXPECT_TRUE(CanNumberFileName(file));
  std::string base;
  NumberedFileBase(file, base);
  EXPECT_EQ(base, "house");
}

TEST(NumberedNames, FirstLastAndRefused) {
  TempFolder folder;
  std::string name = "unchanged";
  EXPECT_EQ(NextNumberedFileName(folder.Path() / "new.qzt", name), 0);
  EXPECT_EQ(name, "new_0000");
  // A missing folder counts as one without numbered files, so numbering starts at 0.
  EXPECT_EQ(NextNumberedFileName(folder.Path() / "missing" / "new.qzt", name), 0);
  EXPECT_EQ(name, "new_0000");
  folder.Touch("full_9999.qzt");
  name = "unchanged";
  // After 9999 no four-digit number is left: the result is 2 and the caller's string keeps its old
  // value.
  EXPECT_EQ(NextNumberedFileName(folder.Path() / "full.qzt", name), 2);
  EXPECT_EQ(name, "unchanged");
  // Result 1 refuses a name that cannot be numbered, here one of 196 characters and then an empty
  // one.
  EXPECT_EQ(NextNumberedFileName(folder.Path() / (std::string(192, 'n') + ".qzt"), name), 1);
  EXPECT_EQ(NextNumberedFileName(folder.Path() / "", name), 1);
  // Without an extension every file of the folder is looked at.
  folder.Touch("bare_0002");
  EXPECT_EQ(NextNumberedFileName(folder.Path() / "bare", name), 0);
  EXPECT_EQ(name, "bare_0003");
}

// Writes a grey JPEG with libjpeg directly.
void WriteGreyJpeg(const fs::path& path, int width, int height) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, f);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 1;
  c.in_color_space = JCS_GRAYSCALE;
  // The defaults depend on in_color_space, so it has to be set before this call.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 100, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(static_cast<size_t>(width));
  while (c.next_scanline < c.image_height) {
    // Row y is filled with y * 60 + 10, so three rows hold 10, 70 and 130; a sixth row would no
    // longer fit in a byte.
    for (int x = 0; x < width; ++x) row[x] = static_cast<JSAMPLE>(c.next_scanline * 60 + 10);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  std::fclose(f);
}

using testsupport::ReadBytes;

TEST(JpegServices, ColourPictureLoadsBottomRowFirst) {
  TempFolder folder;
  const fs::path path = folder.Path() / "c.jpg";
  // 3 x 2, top row white, bottom row black (colour differences are blurred
  // by the subsampled chroma of so small a picture, brightness is not).
  // Width 3 is a width whose rows carry 3 bytes after the pixels.
  const uint8_t rows[] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 9, 9, 9,
                          0,   0,   0,   0,   0,   0,   0,   0,   0,   9, 9, 9};
  ASSERT_EQ(CvJpegPackedRowStride(3), 12u);
  ASSERT_TRUE(SaveJpegFromDib(path, 3, 2, rows, CvJpegPackedRowStride(3), 100, 72));
  int w = 0, h = 0;
  uint8_t* px = nullptr;
  ASSERT_EQ(LoadJpegToRgba(path, &w, &h, &px), 1);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // 24 bytes; the first pixel is the bottom-left one: black.
  EXPECT_LT(px[0], 30);
  EXPECT_LT(px[1], 30);
  EXPECT_LT(px[2], 30);
  EXPECT_EQ(px[3], 255);
  EXPECT_GT(px[12], 225);  // the top row is white
  EXPECT_GT(px[13], 225);
  EXPECT_EQ(px[23], 255);
  std::free(px);
}

TEST(JpegServices, GreyPictureExpandsToEqualChannels) {
  TempFolder folder;
  const fs::path path = folder.Path() / "g.jpg";
  WriteGreyJpeg(path, 5, 3);
  int w = 0, h = 0;
  uint8_t* px = nullptr;
  ASSERT_EQ(LoadJpegToRgba(path, &w, &h, &px), 1);
  ASSERT_EQ(w, 5);
  ASSERT_EQ(h, 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint8_t* p = px + (y * 5 + x) * 4;  // rows of 5 x 4 bytes, no padding
      EXPECT_EQ(p[0], p[1]);
      EXPECT_EQ(p[1], p[2]);
      EXPECT_EQ(p[3], 255);
      // The loaded rows run bottom up: y = 0 is the last row written, with (2 - 0) * 60 + 10 =
      // 130.
      EXPECT_NEAR(p[0], (2 - y) * 60 + 10, 3) << x << "," << y;
    }
  std::free(px);
  EXPECT_EQ(LoadJpegToRgba(folder.Path() / "none.jpg", &w, &h, &px), 0);
}

TEST(JpegServices, RowsArePackedAsTheImagePackerLeavesThem) {
  // The stride is not the usual rounding up to four bytes: 15 and 18 stay as they are, while width
  // 7 goes from 21 to 24.
  EXPECT_EQ(CvJpegPackedRowStride(5), 15u);
  EXPECT_EQ(CvJpegPackedRowStride(7), 24u);
  EXPECT_EQ(CvJpegPackedRowStride(6), 18u);
  // Width 7: each row is followed by 3 bytes that are not pixels.
  TempFolder folder;
  const int w = 7, h = 8;
  const size_t stride = CvJpegPackedRowStride(w);
  std::vector<uint8_t> rows(stride * h, 0);
  for (int y = 0; y < h; ++y) {
    // Only the middle byte of each pixel is set, which is green whether red or blue comes first.
    // The padding is 255, so taking it for pixels would miss the expected values by far.
    for (int x = 0; x < w; ++x) rows[y * stride + 3 * x + 1] = static_cast<uint8_t>(y * 30);
    for (size_t k = 3 * w; k < stride; ++k) rows[y * stride + k] = 255;
  }
  const fs::path path = folder.Path() / "s.jpg";
  ASSERT_TRUE(SaveJpegFromDib(path, w, h, rows.data(), stride, 100, 72));
  int gw = 0, gh = 0;
  uint8_t* px = nullptr;
  ASSERT_EQ(LoadJpegToRgba(path, &gw, &gh, &px), 1);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) EXPECT_NEAR(px[((h - 1 - y) * w + x) * 4 + 1], y * 30, 8) << x << "," << y;
  std::free(px);
}

// The JFIF density and the start-of-frame marker of a written file.
TEST(JpegServices, BaselineWithTheDensityInDotsPerInch) {
  TempFolder folder;
  const uint8_t rows[] = {10, 20, 30, 40, 50, 60};
  for (int quality : {94, 95}) {
    const fs::path path = folder.Path() / ("q" + std::to_string(quality) + ".jpg");
    ASSERT_TRUE(SaveJpegFromDib(path, 2, 1, rows, CvJpegPackedRowStride(2), quality, 96));
    const std::vector<uint8_t> b = ReadBytes(path);
    ASSERT_GT(b.size(), 20u);
    // The start marker, the APP0 marker and its length take two bytes each, so the identifier
    // begins at byte 6. Five bytes are compared to include its closing zero.
    EXPECT_EQ(std::memcmp(&b[6], "JFIF", 5), 0);
    EXPECT_EQ(b[13], 1);  // units: dots per inch
    EXPECT_EQ(b[14] << 8 | b[15], 96);
    EXPECT_EQ(b[16] << 8 | b[17], 96);
    bool baseline = false, progressive = false;
    // Looks for the frame markers 0xffc0 (baseline) and 0xffc2 (progressive). In the compressed
    // data an 0xff is followed by zero or a restart marker, so pixels cannot imitate them.
    for (size_t i = 2; i + 1 < b.size(); ++i) {
      if (b[i] != 0xff) continue;
      baseline |= b[i + 1] == 0xc0;
      progressive |= b[i + 1] == 0xc2;
    }
    EXPECT_TRUE(baseline);
    EXPECT_FALSE(progressive);
  }
  EXPECT_FALSE(SaveJpegFromDib(folder.Path() / "no" / "such.jpg", 2, 1, rows, 6, 90, 72));
}

}  // namespace jpeg_services_test
