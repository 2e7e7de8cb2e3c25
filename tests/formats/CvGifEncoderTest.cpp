/*
 * Checks GIF writing from its smallest steps up to whole files. A picture is counted into a
 * histogram, the histogram is cut down to a palette, and the pixels are mapped to palette indices,
 * which are then LZW-packed and split into sub-blocks. The early tests take these steps one at a
 * time with results worked out by hand. The last two write real files and read them back with
 * giflib, so that an independent decoder confirms the format. Palette entry 255 is reserved for
 * transparency when the caller asks for it.
 */
#include "formats/CvGifEncoder.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "PackageTestSupport.h"
#include "core/CvImage.h"
#include "support/Pictures.h"

namespace gif_encoder_test {

using Bytes = std::vector<uint8_t>;

// The codes of an LZW stream read back LSB first at a fixed width.
std::vector<int> Codes(const Bytes& data, int width, int n) {
  std::vector<int> codes;
  size_t bit = 0;
  for (int i = 0; i < n; ++i, bit += static_cast<size_t>(width)) {
    int code = 0;
    for (int k = 0; k < width; ++k) {
      const size_t b = bit + static_cast<size_t>(k);
      // Bit b of the stream is bit b % 8 of byte b / 8, so a code may span bytes: the first 9-bit
      // code takes all of byte 0 and the lowest bit of byte 1. The fixed width holds only for
      // streams too short for the encoder to widen its codes.
      code |= ((data[b / 8] >> (b % 8)) & 1) << k;
    }
    codes.push_back(code);
  }
  return codes;
}

// The pictures here are given from the top row down, as the GIF holds them.
CvImage Picture(int w, int h, const std::function<std::array<uint8_t, 4>(int x, int yFromTop)>& pixel) {
  return testsupport::PictureOf(w, h, pixel, testsupport::RowOrder::kTopFirst);
}

TEST(GifLzw, FourZerosGiveTheKnownCodes) {
  const uint8_t zeros[4] = {0, 0, 0, 0};
  Bytes out;
  LzwCompress(zeros, 4, out, 8);
  // 256 clears the dictionary and 257 ends the stream, so the first free code is 258. The first 0
  // is sent alone and defines 258 as two zeros, 258 then covers the next two, and the last 0 is
  // sent alone again.
  EXPECT_EQ(Codes(out, 9, 5), (std::vector<int>{256, 0, 258, 0, 257}));
  // 45 bits: six bytes.
  EXPECT_EQ(out.size(), 45u / 8 + 1);
}

TEST(GifBlocks, SubBlocksAndColourTableBits) {
  Bytes data(300, 7), out;
  GifSubBlocks(data.data(), data.size(), out);
  // 300 bytes become a block of 255 and one of 45, each behind its length byte, and a closing
  // zero. The second length is at index 256, after one length byte and 255 data bytes.
  ASSERT_EQ(out.size(), 1u + 255 + 1 + 45 + 1);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[256], 45);
  EXPECT_EQ(out.back(), 0);
  out.clear();
  // Even without data the closing zero is written, as a reader needs it to find the end of the
  // blocks.
  GifSubBlocks(data.data(), 0, out);
  EXPECT_EQ(out, Bytes{0});

  struct Case {
    int size;
    uint8_t bits;
  };
  // Bits n stand for a table of 2 to the power n + 1 entries, so 256 gives 7, and 1000 is held at
  // 7 too. Sizes 3 and 0 leave the low bits of 0xF5 at 5. The upper bits belong to other fields
  // and must survive in each case.
  for (const Case c : {Case{2, 0}, Case{4, 1}, Case{8, 2}, Case{16, 3}, Case{32, 4}, Case{64, 5}, Case{128, 6},
                       Case{256, 7}, Case{1000, 7}, Case{3, 5}, Case{0, 5}})
    EXPECT_EQ(SetColorTableSizeBits(0xF5, c.size), 0xF0 | c.bits) << c.size;
}

TEST(GifPalette, FewColoursKeepTheirOwnEntriesAndTheReservedOneIsLast) {
  const CvImage image = Picture(9, 4, [](int x, int) {
    return x < 3 ? std::array<uint8_t, 4>{10, 20, 30, 255}
                 : x < 5 ? std::array<uint8_t, 4>{200, 0, 90, 255} : std::array<uint8_t, 4>{0, 255, 0, 255};
  });
  CvGifHistogram histogram;
  EXPECT_EQ(BuildHistogram(image, histogram, true), 3);
  CvGifPalette palette;
  EXPECT_EQ(BuildPalette(histogram, palette, 256, true), 3);
  std::vector<std::array<int, 3>> first;
  for (int i = 0; i < 3; ++i) first.push_back({palette.rgb[i][0], palette.rgb[i][1], palette.rgb[i][2]});
  // Sorted because the test does not rely on the order in which the palette lists its colours.
  std::sort(first.begin(), first.end());
  EXPECT_EQ(first, (std::vector<std::array<int, 3>>{{0, 255, 0}, {10, 20, 30}, {200, 0, 90}}));
  for (int i = 3; i < 255; ++i) EXPECT_EQ(palette.rgb[i][0] + palette.rgb[i][1] + palette.rgb[i][2], 0) << i;
  EXPECT_EQ((std::array<int, 3>{palette.rgb[255][0], palette.rgb[255][1], palette.rgb[255][2]}),
            (std::array<int, 3>{255, 0, 255}));

  // More than 256 colours: the limit stops the count.
  const CvImage many = Picture(300, 1, [](int x, int) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(x / 256), 0, 255};
  });
  CvGifHistogram h2;
  EXPECT_EQ(BuildHistogram(many, h2, true), -1);
  CvGifHistogram h3;
  EXPECT_EQ(BuildHistogram(many, h3, false), 300);
}

TEST(GifPalette, MedianCutSplitsByWeightAlongTheWidestComponent) {
  // Four reds of rising weight: two boxes split where half the weight lies.
  CvGifHistogram histogram;
  histogram.Add(0, 0, 0, 1);
  histogram.Add(100, 0, 0, 1);
  histogram.Add(200, 0, 0, 4);
  histogram.Add(250, 0, 0, 4);
  CvGifPalette palette;
  BuildPalette(histogram, palette, 2, false);
  // Weight 10, half 5: 0, 100 and 200 (sum 6) stay; 250 alone.
  EXPECT_EQ(palette.rgb[0][0], (0 + 100 + 4 * 200) / 6);
  EXPECT_EQ(palette.rgb[1][0], 250);
}

TEST(GifMapping, ExactColoursTransparencyAndDiffusion) {
  CvGifPalette palette;
  const uint8_t colours[4][3] = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {255, 0, 255}};
  // Copies twelve bytes over the first four entries, which relies on the palette holding its rows
  // as three bytes without gaps.
  std::memcpy(palette.rgb, colours, sizeof colours);
  const CvImage image = Picture(4, 2, [&](int x, int y) {
    if (y == 1 && x == 3) return std::array<uint8_t, 4>{9, 9, 9, 0};
    const uint8_t* c = colours[x % 3];
    return std::array<uint8_t, 4>{c[0], c[1], c[2], 255};
  });
  Bytes indices(8);
  // Entry 3 is the transparent index here, so the last pixel goes there because of its alpha and
  // not its colour.
  MapToIndices(image, indices.data(), palette, 4, 3, nullptr);
  EXPECT_EQ(indices, (Bytes{0, 1, 2, 0, 0, 1, 2, 3}));
  // With -1 there is no transparent index, and the same pixel is matched by its colour (9, 9, 9),
  // which is nearest to black.
  MapToIndices(image, indices.data(), palette, 4, -1, nullptr);
  EXPECT_EQ(indices[7], 0);

  // A flat grey between black and white: plain mapping gives one entry,
  // diffusion mixes both.
  const CvImage grey = Picture(16, 16, [](int, int) { return std::array<uint8_t, 4>{140, 140, 140, 255}; });
  Bytes plain(256), dithered(256);
  const CvGifLookup grid(palette, 2);
  MapToIndices(grey, plain.data(), palette, 2, -1, &grid);
  DitherToIndices(grey, dithered.data(), palette, 2, -1, &grid);
  // 140 is 115 away from white and 140 away from black, so without diffusion every pixel turns
  // white.
  EXPECT_EQ(std::count(plain.begin(), plain.end(), 1), 256);
  const auto whites = std::count(dithered.begin(), dithered.end(), 1);
  // Keeping the average brightness takes about 140 / 255 of the pixels, some 141 of 256. The wide
  // limits leave room for the exact diffusion pattern.
  EXPECT_GT(whites, 64);
  EXPECT_LT(whites, 256);
}

TEST(GifLookup, PaletteColoursAreFoundAndEveryCellHasANode) {
  CvGifPalette palette;
  for (int i = 0; i < 64; ++i) {
    palette.rgb[i][0] = static_cast<uint8_t>(i * 4);
    palette.rgb[i][1] = static_cast<uint8_t>(255 - i * 3);
    palette.rgb[i][2] = static_cast<uint8_t>((i * 37) & 255);
  }
  const CvGifLookup grid(palette, 64);
  // The red values 0, 4, 8 and so on make all 64 entries distinct, so each colour has exactly one
  // right answer, its own index.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(NearestPaletteIndex(palette.rgb[i][0], palette.rgb[i][1], palette.rgb[i][2], grid), i);
  for (int cell = 0; cell < 32768; ++cell) ASSERT_NE(grid.CellBegin(cell), grid.CellEnd(cell)) << cell;
  // The top of a red row reaches into the next green row's first cell.
  EXPECT_GE(NearestPaletteIndex(255, 0, 0, grid), 0);
}

class GifFiles : public packagetest::TempFolderTest {};

TEST_F(GifFiles, SinglePictureReadsBackThroughGiflib) {
  // Many colours and a long stream: the code width grows to 12 bits and the
  // dictionary is reset on the way.
  const int w = 240, h = 180;
  const CvImage image = Picture(w, h, [](int x, int y) {
    // The unsigned product wraps and scatters neighbouring pixels over many colours, which keeps
    // the LZW matches short and the stream long.
    const uint32_t k = static_cast<uint32_t>(x * 7919 + y * 104729) * 2654435761u;
    return std::array<uint8_t, 4>{static_cast<uint8_t>(k >> 24), static_cast<uint8_t>(k >> 16),
                                  static_cast<uint8_t>(x), 255};
  });
  Bytes indices(static_cast<size_t>(w) * h);
  CvGifPalette palette;
  QuantizeImage(image, indices.data(), palette, 256, true, 0);
  const auto path = mRoot / "one.gif";
  ASSERT_EQ(WriteSingleGif(path, indices.data(), palette, w, h), kGifOk);

  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  // Decodes the whole file into memory; the raster and extension blocks read below are filled by
  // this call.
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  EXPECT_EQ(gif->SWidth, w);
  EXPECT_EQ(gif->SHeight, h);
  ASSERT_NE(gif->SColorMap, nullptr);
  EXPECT_EQ(gif->SColorMap->ColorCount, 256);
  EXPECT_EQ(gif->SColorMap->Colors[255].Red, 255);
  EXPECT_EQ(gif->SColorMap->Colors[255].Green, 0);
  ASSERT_EQ(gif->ImageCount, 1);
  GraphicsControlBlock gcb{};
  ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
  EXPECT_EQ(gcb.TransparentColor, 255);
  // Quantizing loses colours but LZW does not, so the comparison is between indices, byte for
  // byte.
  EXPECT_EQ(std::memcmp(gif->SavedImages[0].RasterBits, indices.data(), indices.size()), 0);
  DGifCloseFile(gif, &error);

  // The folder "no" does not exist, so the open fails and is reported by its own code.
  EXPECT_EQ(WriteSingleGif(mRoot / "no" / "one.gif", indices.data(), palette, w, h), kGifCannotOpen);
}

TEST_F(GifFiles, SavedImageKeepsAFewColoursExactly) {
  const CvImage image = Picture(5, 3, [](int x, int y) {
    return (x + y) % 2 ? std::array<uint8_t, 4>{255, 128, 0, 255} : std::array<uint8_t, 4>{0, 64, 255, 255};
  });
  const auto path = mRoot / "few.gif";
  ASSERT_EQ(SaveImageAsGif(image, path), kGifOk);
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  ASSERT_NE(gif, nullptr);
  ASSERT_EQ(DGifSlurp(gif), GIF_OK);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      // Goes through the colour table because the test does not fix which index each of the two
      // colours gets.
      const GifColorType& c = gif->SColorMap->Colors[gif->SavedImages[0].RasterBits[y * 5 + x]];
      EXPECT_EQ(c.Red, (x + y) % 2 ? 255 : 0);
      EXPECT_EQ(c.Blue, (x + y) % 2 ? 0 : 255);
    }
  DGifCloseFile(gif, &error);
}

}  // namespace gif_encoder_test
