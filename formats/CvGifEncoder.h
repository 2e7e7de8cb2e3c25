// The GIF encoder: a colour histogram, a median-cut palette with an optional
// reserved transparent colour (255, 0, 255) in the last entry, a 32 x 32 x 32
// lookup grid for nearest colours, mapping with optional damped error
// diffusion, the GIF variant of LZW, the blocks of a GIF89a file and the
// single-picture writer.
//
// Pictures are CvImage (R, G, B, A; row 0 the bottom row); index rows go
// from the picture's top row down, as GIF stores them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CvImage;

// Colours counted in a hash of 6553 buckets, bucket =
// (G x 30013 + B x 27011 + R x 33023) mod 6553, each a list in the order
// its colours first came.
class CvGifHistogram {
 public:
  static constexpr int kBuckets = 6553;
  struct Node {
    uint8_t r, g, b;
    uint32_t count;
    int32_t next;  // -1 ends the bucket
  };
  CvGifHistogram() { Clear(); }
  void Clear();
  // Counts one pixel; answers whether the colour was new.
  bool Add(uint8_t r, uint8_t g, uint8_t b, uint32_t n = 1);
  int Distinct() const { return static_cast<int>(mNodes.size()); }
  // Calls f(node) in bucket order, then list order.
  template <class F>
  void ForEach(F&& f) const {
    for (int bucket = 0; bucket < kBuckets; ++bucket)
      for (int32_t i = mHeads[bucket]; i >= 0; i = mNodes[static_cast<size_t>(i)].next) f(mNodes[static_cast<size_t>(i)]);
  }

 private:
  std::vector<Node> mNodes;
  std::vector<int32_t> mHeads;
  std::vector<int32_t> mTails;
};

struct CvGifPalette {
  uint8_t rgb[256][3] = {};
};

// The colour lookup grid over palette entries: 32768 cells of
// (B / 8) x 1024 + (G / 8) x 32 + R / 8, each a list of {colour, index}.
class CvGifLookup {
 public:
  struct Node {
    uint8_t r, g, b, index;
  };
  // Each distinct entry colour in its own cell (a repeated colour once),
  // then every empty cell gets its centre colour with the entry nearest to
  // it.
  CvGifLookup(const CvGifPalette& palette, int count);
  int Nearest(int r, int g, int b) const;
  // The nodes of a cell.
  const Node* CellBegin(int cell) const { return mNodes.data() + mStart[static_cast<size_t>(cell)]; }
  const Node* CellEnd(int cell) const { return mNodes.data() + mStart[static_cast<size_t>(cell) + 1]; }

 private:
  std::vector<uint32_t> mStart;  // 32769 offsets into mNodes
  std::vector<Node> mNodes;
};

// Counts every pixel. With `limit`, -1 as soon as more than 256 distinct
// colours were found; otherwise the number of distinct colours.
int BuildHistogram(const CvImage& image, CvGifHistogram& histogram, bool limit);
// Median cut into `size` entries (size - 1 and the reserved colour last);
// entries without a box stay (0, 0, 0). Answers the number of distinct
// colours.
int BuildPalette(const CvGifHistogram& histogram, CvGifPalette& palette, int size, bool reserveTransparent);
int NearestPaletteIndex(int r, int g, int b, const CvGifLookup& grid);
// One index per pixel, top row first. A pixel of alpha 0 takes
// transparentIndex when it is not -1. A null grid is built over count
// entries (count - 1 with a transparent index) for the call.
void MapToIndices(const CvImage& image, uint8_t* indices, const CvGifPalette& palette, int count, int transparentIndex,
                  const CvGifLookup* grid);
// The same with half of each pixel's error spread 7/16 right, 3/16 lower
// left, 5/16 below and 1/16 lower right.
void DitherToIndices(const CvImage& image, uint8_t* indices, const CvGifPalette& palette, int count,
                     int transparentIndex, const CvGifLookup* grid);
// Histogram, palette and mapping (dithered unless noDither is nonzero and
// not 16); the transparent index is size - 1 when reserved.
void QuantizeImage(const CvImage& image, uint8_t* indices, CvGifPalette& palette, int size, bool reserveTransparent,
                   int noDither);
// The GIF LZW code stream of the values (masked to minCodeSize bits).
void LzwCompress(const uint8_t* indices, size_t count, std::vector<uint8_t>& out, int minCodeSize);
// The code stream as a chain of sub-blocks: pieces of at most 255 bytes,
// each after its length byte, then a 0 byte.
void GifSubBlocks(const uint8_t* data, size_t length, std::vector<uint8_t>& out);
// The low 3 bits of a packed byte for a colour table of `size` entries:
// 0 .. 7 for 2 .. 256 (256 and more give 7); other sizes leave them.
uint8_t SetColorTableSizeBits(uint8_t packed, int size);

// The blocks of a GIF89a file, appended to `out`.
void GifWriteHeader(std::vector<uint8_t>& out, int width, int height, uint8_t packed);
void GifWriteColorTable(std::vector<uint8_t>& out, const CvGifPalette& palette, int count);
void GifWriteGraphicControl(std::vector<uint8_t>& out, uint8_t packed, int delay, int transparentIndex);
// Image block at (0, 0) without a local table, the code stream as sub-blocks.
void GifWriteImageBlock(std::vector<uint8_t>& out, int width, int height, int minCodeSize,
                        const std::vector<uint8_t>& lzw);
void GifWriteComment(std::vector<uint8_t>& out, const std::string& text);
void GifWriteApplication(std::vector<uint8_t>& out, const char identifier[8], const char code[3],
                         const std::vector<uint8_t>& data);

// The GIF writers' answers.
constexpr int kGifOk = 0;
constexpr int kGifDiskFull = -2;
constexpr int kGifCannotOpen = -3;
constexpr int kGifFileError = -4;
constexpr int kGifCancelled = -6;
// The answer for a write that failed with errno e.
int GifCodeOfErrno(int e);

// A single GIF89a picture of 256 colours, index 255 transparent: 0 or a
// GIF code. The file replaces the target only when complete.
int WriteSingleGif(const std::filesystem::path& path, const uint8_t* indices, const CvGifPalette& palette, int width,
                   int height);
// Quantized to 256 entries with the transparent reserve, dithered.
int SaveImageAsGif(const CvImage& image, const std::filesystem::path& path);
