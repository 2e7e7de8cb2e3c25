/*
 * Turns a bottom-up RGBA image into a GIF: its colours are counted, cut down to a palette, each
 * pixel is mapped to a palette index, and the indices are packed with LZW and written as blocks.
 * QuantizeImage runs the first three stages in that order, since each needs the result of the one
 * before. The block writers only append to a byte vector, so the caller must call them in file
 * order. SaveImageAsGif joins everything for a single picture, with the last palette slot kept for
 * transparent pixels.
 */
#include "formats/CvGifEncoder.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

#include "core/CvByteOut.h"
#include "core/CvFileWrite.h"
#include "core/CvImage.h"

// ---------------------------------------------------------------------------
// Histogram

void CvGifHistogram::Clear() {
  mNodes.clear();
  // -1 marks an empty bucket and also ends each chain.
  mHeads.assign(kBuckets, -1);
  mTails.assign(kBuckets, -1);
}

// Counts n more pixels of a colour and answers true only when the colour is new. Chains link nodes
// by index, not by pointer, so they stay valid when mNodes grows.
bool CvGifHistogram::Add(uint8_t r, uint8_t g, uint8_t b, uint32_t n) {
  const int bucket = static_cast<int>((g * 30013u + b * 27011u + r * 33023u) % kBuckets);
  for (int32_t i = mHeads[static_cast<size_t>(bucket)]; i >= 0; i = mNodes[static_cast<size_t>(i)].next) {
    Node& node = mNodes[static_cast<size_t>(i)];
    if (node.r == r && node.g == g && node.b == b) {
      node.count += n;
      return false;
    }
  }
  const auto index = static_cast<int32_t>(mNodes.size());
  mNodes.push_back({r, g, b, n, -1});
  if (mTails[static_cast<size_t>(bucket)] >= 0)
    mNodes[static_cast<size_t>(mTails[static_cast<size_t>(bucket)])].next = index;
  else
    mHeads[static_cast<size_t>(bucket)] = index;
  mTails[static_cast<size_t>(bucket)] = index;
  return true;
}

// Adds to whatever the histogram already holds, so several images can share one. With `limit` it
// stops at the 257th distinct colour and answers -1, leaving the counts incomplete. Alpha is not
// compared, so fully transparent pixels are counted too.
int BuildHistogram(const CvImage& image, CvGifHistogram& histogram, bool limit) {
  const size_t n = static_cast<size_t>(image.mWidth) * static_cast<size_t>(image.mHeight);
  const uint8_t* p = image.mPixels;
  if (p == nullptr) return histogram.Distinct();
  // Runs of one colour are counted at once.
  size_t i = 0;
  while (i < n) {
    const uint8_t* c = p + 4 * i;
    size_t run = 1;
    while (i + run < n && std::memcmp(c, p + 4 * (i + run), 3) == 0) ++run;
    if (histogram.Add(c[0], c[1], c[2], static_cast<uint32_t>(run)) && limit && histogram.Distinct() > 256) return -1;
    i += run;
  }
  return histogram.Distinct();
}

// ---------------------------------------------------------------------------
// Median cut

namespace {

struct Record {
  uint8_t r, g, b;
  uint32_t count;
};

// A run of neighbouring entries in the record array; `weight` is the number of pixels they stand
// for.
struct Box {
  size_t first;
  size_t count;
  uint64_t weight;
};

}  // namespace

// Median cut: starts with one box of all colours and keeps splitting until the slots are used up,
// then stores each box's average. The answer is the number of distinct colours in the histogram,
// not of palette entries filled.
int BuildPalette(const CvGifHistogram& histogram, CvGifPalette& palette, int size, bool reserveTransparent) {
  palette = CvGifPalette{};
  size = std::clamp(size, 1, 256);
  const int slots = reserveTransparent ? size - 1 : size;
  std::vector<Record> records;
  records.reserve(static_cast<size_t>(histogram.Distinct()));
  uint64_t total = 0;
  histogram.ForEach([&](const CvGifHistogram::Node& n) {
    records.push_back({n.r, n.g, n.b, n.count});
    total += n.count;
  });
  std::vector<Box> boxes;
  if (!records.empty()) boxes.push_back({0, records.size(), total});
  while (static_cast<int>(boxes.size()) < slots) {
    int pick = -1;
    // Picks the box with the most pixels among those that still hold two or more colours; the
    // earliest wins a tie.
    for (int i = 0; i < static_cast<int>(boxes.size()); ++i)
      if (boxes[static_cast<size_t>(i)].count > 1 &&
          (pick < 0 || boxes[static_cast<size_t>(i)].weight > boxes[static_cast<size_t>(pick)].weight))
        pick = i;
    // Every box is down to one colour, so the image has no more colours than slots and each gets
    // an exact entry.
    if (pick < 0) break;
    Box& box = boxes[static_cast<size_t>(pick)];
    const auto begin = records.begin() + static_cast<ptrdiff_t>(box.first);
    const auto end = begin + static_cast<ptrdiff_t>(box.count);
    int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
    for (auto it = begin; it != end; ++it) {
      const int c[3] = {it->r, it->g, it->b};
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], c[k]);
        hi[k] = std::max(hi[k], c[k]);
      }
    }
    const int rr = hi[0] - lo[0], gr = hi[1] - lo[1], br = hi[2] - lo[2];
    // Sorts along the widest channel. Red wins its ties, and green wins one against blue.
    if (rr >= gr && rr >= br)
      std::sort(begin, end, [](const Record& a, const Record& b) { return a.r < b.r; });
    else if (gr < br)
      std::sort(begin, end, [](const Record& a, const Record& b) { return a.b < b.b; });
    else
      std::sort(begin, end, [](const Record& a, const Record& b) { return a.g < b.g; });
    const uint64_t half = box.weight / 2;
    uint64_t sum = begin->count;
    // Takes colours until half the pixels are reached, but leaves at least one colour on each
    // side, so no box becomes empty. Sorted counts 1, 2, 5, 8 have half = 8: the sum goes 1, 3, 8
    // and the cut falls after the third colour.
    size_t k = 1;
    while (sum < half && k < box.count - 1) sum += (begin + static_cast<ptrdiff_t>(k++))->count;
    // `rest` is worked out from the old bounds before `box` shrinks, and the push comes last
    // because it may move the vector and leave the reference `box` dangling.
    const Box rest{box.first + k, box.count - k, box.weight - sum};
    box.count = k;
    box.weight = sum;
    boxes.push_back(rest);
  }
  for (size_t i = 0; i < boxes.size(); ++i) {
    // 64-bit sums are needed: a channel value times a 32-bit count can exceed 32 bits.
    uint64_t s[3] = {0, 0, 0}, w = 0;
    for (size_t j = boxes[i].first; j < boxes[i].first + boxes[i].count; ++j) {
      s[0] += uint64_t{records[j].r} * records[j].count;
      s[1] += uint64_t{records[j].g} * records[j].count;
      s[2] += uint64_t{records[j].b} * records[j].count;
      w += records[j].count;
    }
    for (int k = 0; k < 3; ++k) palette.rgb[i][k] = static_cast<uint8_t>(w > 0 ? std::min<uint64_t>(s[k] / w, 255) : 0);
  }
  // The last slot gets magenta as its colour. Only size - 1 boxes were asked for, so with a size
  // of 2 or more no averaged colour is overwritten.
  if (reserveTransparent) {
    palette.rgb[size - 1][0] = 255;
    palette.rgb[size - 1][1] = 0;
    palette.rgb[size - 1][2] = 255;
  }
  return static_cast<int>(records.size());
}

// ---------------------------------------------------------------------------
// Lookup grid

namespace {

constexpr int kCells = 32768;

// The cube is cut into 32 x 32 x 32 cells, 8 values wide per channel, with red running fastest.
// (20, 9, 100) falls in 12 * 1024 + 1 * 32 + 2 = 12322.
inline int CellOf(int r, int g, int b) { return (b / 8) * 1024 + (g / 8) * 32 + r / 8; }

inline int Distance2(int r, int g, int b, int r2, int g2, int b2) {
  return (r - r2) * (r - r2) + (g - g2) * (g - g2) + (b - b2) * (b - b2);
}

}  // namespace

CvGifLookup::CvGifLookup(const CvGifPalette& palette, int count) {
  count = std::clamp(count, 0, 256);
  std::vector<std::vector<Node>> cells(kCells);
  for (int i = 0; i < count; ++i) {
    const uint8_t* c = palette.rgb[i];
    auto& cell = cells[static_cast<size_t>(CellOf(c[0], c[1], c[2]))];
    const bool present = std::any_of(cell.begin(), cell.end(),
                                     [&](const Node& n) { return n.r == c[0] && n.g == c[1] && n.b == c[2]; });
    if (!present) cell.push_back({c[0], c[1], c[2], static_cast<uint8_t>(i)});
  }
  for (int cell = 0; cell < kCells && count > 0; ++cell) {
    if (!cells[static_cast<size_t>(cell)].empty()) continue;
    // The centre of the cell, the reverse of CellOf: cell 12322 gives (20, 12, 100). The node
    // stores this centre with the index of the palette colour nearest to it.
    const int r = 4 + 8 * (cell % 32), g = 4 + 8 * (cell / 32 % 32), b = 4 + 8 * (cell / 1024);
    int best = 0, bestD = 1 << 30;
    for (int i = 0; i < count; ++i) {
      const int d = Distance2(r, g, b, palette.rgb[i][0], palette.rgb[i][1], palette.rgb[i][2]);
      if (d < bestD) {
        bestD = d;
        best = i;
      }
    }
    cells[static_cast<size_t>(cell)].push_back(
        {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), static_cast<uint8_t>(best)});
  }
  // Flattens the cells into one array; the extra entry at the end closes the last cell's range.
  mStart.resize(kCells + 1);
  size_t total = 0;
  for (int cell = 0; cell < kCells; ++cell) {
    mStart[static_cast<size_t>(cell)] = static_cast<uint32_t>(total);
    total += cells[static_cast<size_t>(cell)].size();
  }
  mStart[kCells] = static_cast<uint32_t>(total);
  mNodes.reserve(total);
  for (const auto& cell : cells) mNodes.insert(mNodes.end(), cell.begin(), cell.end());
}

// Looks in the colour's own cell and the neighbours one step away in red, green and blue. The
// result is approximate, because a filled-in node is measured from its cell centre and not from
// its palette colour. Channels must lie in 0 to 255, or CellOf lands in a wrong cell.
int CvGifLookup::Nearest(int r, int g, int b) const {
  const int cell = CellOf(r, g, b);
  int best = 0, bestD = 1 << 30;
  for (int offset : {0, -1, 1, -32, 32, -1024, 1024}) {
    const int c = cell + offset;
    if (c < 0 || c >= kCells) continue;
    for (const Node* n = CellBegin(c); n != CellEnd(c); ++n) {
      const int d = Distance2(r, g, b, n->r, n->g, n->b);
      if (d < bestD) {
        bestD = d;
        best = n->index;
      }
    }
  }
  return best;
}

int NearestPaletteIndex(int r, int g, int b, const CvGifLookup& grid) { return grid.Nearest(r, g, b); }

namespace {

// The grid a mapping uses: the caller's, or one made for the call.
const CvGifLookup& GridFor(const CvGifPalette& palette, int count, int transparentIndex, const CvGifLookup* grid,
                           std::unique_ptr<CvGifLookup>& made) {
  if (grid != nullptr) return *grid;
  // Dropping one entry keeps the transparent colour from being matched by opaque pixels, which
  // relies on its index being the last. The caller owns `made`, so the returned reference outlives
  // this call.
  made = std::make_unique<CvGifLookup>(palette, transparentIndex >= 0 ? count - 1 : count);
  return *made;
}

inline const uint8_t* TopRow(const CvImage& image, int y) {
  // Image rows are stored bottom first while GIF rows run from the top: with height 3, y = 0 reads
  // stored row 2.
  return image.mPixels + static_cast<size_t>(image.mHeight - 1 - y) * static_cast<size_t>(image.mWidth) * 4;
}

}  // namespace

void MapToIndices(const CvImage& image, uint8_t* indices, const CvGifPalette& palette, int count, int transparentIndex,
                  const CvGifLookup* grid) {
  std::unique_ptr<CvGifLookup> made;
  const CvGifLookup& lookup = GridFor(palette, count, transparentIndex, grid, made);
  const int w = image.mWidth;
  for (int y = 0; y < image.mHeight; ++y) {
    const uint8_t* row = TopRow(image, y);
    uint8_t* out = indices + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + 4 * x;
      // Only alpha 0 counts as transparent; any other alpha is treated as opaque.
      out[x] = static_cast<uint8_t>(p[3] == 0 && transparentIndex >= 0 ? transparentIndex
                                                                        : lookup.Nearest(p[0], p[1], p[2]));
    }
  }
}

// Error diffusion with Floyd-Steinberg weights, at half strength. Two row buffers carry the error:
// errCur for the row in work, errNext for the one below.
void DitherToIndices(const CvImage& image, uint8_t* indices, const CvGifPalette& palette, int count,
                     int transparentIndex, const CvGifLookup* grid) {
  std::unique_ptr<CvGifLookup> made;
  const CvGifLookup& lookup = GridFor(palette, count, transparentIndex, grid, made);
  const int w = image.mWidth;
  std::vector<double> errCur(static_cast<size_t>(w) * 3, 0.0), errNext(static_cast<size_t>(w) * 3, 0.0);
  for (int y = 0; y < image.mHeight; ++y) {
    const uint8_t* row = TopRow(image, y);
    uint8_t* out = indices + static_cast<size_t>(y) * w;
    const bool below = y + 1 < image.mHeight;
    for (int x = 0; x < w; ++x) {
      const uint8_t* p = row + 4 * x;
      double held[3];
      int c[3];
      for (int k = 0; k < 3; ++k) {
        held[k] = p[k] + errCur[static_cast<size_t>(x) * 3 + k];
        // The lookup needs 0 to 255, but `held` stays unclamped so that the error below includes
        // the part cut off.
        c[k] = static_cast<int>(std::clamp<long>(std::lround(held[k]), 0, 255));
      }
      const int index = p[3] == 0 && transparentIndex >= 0 ? transparentIndex : lookup.Nearest(c[0], c[1], c[2]);
      out[x] = static_cast<uint8_t>(index);
      for (int k = 0; k < 3; ++k) {
        // Halving damps the spread. For a held value of 100 against a palette value of 84, e = 8:
        // 3.5 goes right, 1.5 below left, 2.5 below and 0.5 below right.
        const double e = (held[k] - palette.rgb[index][k]) / 2.0;
        if (x + 1 < w) errCur[static_cast<size_t>(x + 1) * 3 + k] += e * 7.0 / 16.0;
        if (below) {
          if (x > 0) errNext[static_cast<size_t>(x - 1) * 3 + k] += e * 3.0 / 16.0;
          errNext[static_cast<size_t>(x) * 3 + k] += e * 5.0 / 16.0;
          if (x + 1 < w) errNext[static_cast<size_t>(x + 1) * 3 + k] += e * 1.0 / 16.0;
        }
      }
    }
    errCur.swap(errNext);
    // After the swap errNext holds the used row and must be zeroed before it collects again.
    std::fill(errNext.begin(), errNext.end(), 0.0);
  }
}

void QuantizeImage(const CvImage& image, uint8_t* indices, CvGifPalette& palette, int size, bool reserveTransparent,
                   int noDither) {
  CvGifHistogram histogram;
  BuildHistogram(image, histogram, false);
  BuildPalette(histogram, palette, size, reserveTransparent);
  // The same slot that BuildPalette fills with magenta. `size` must already be 1 to 256 here,
  // since BuildPalette clamps only its own copy.
  const int transparent = reserveTransparent ? size - 1 : -1;
  // Both 0 and 16 select dithering; every other value maps plainly.
  if (noDither != 0 && noDither != 16)
    MapToIndices(image, indices, palette, size, transparent, nullptr);
  else
    DitherToIndices(image, indices, palette, size, transparent, nullptr);
}

// ---------------------------------------------------------------------------
// LZW

namespace {

class GifBitWriter {
 public:
  explicit GifBitWriter(std::vector<uint8_t>& out) : mOut(out) {}
  // Packs codes from the lowest bit up. Fewer than 8 bits wait between calls, so a 12-bit code
  // fits the accumulator easily. Codes 256 and 5 at width 9 give the bytes 0x00 and 0x0B, with 2
  // bits left waiting.
  void Put(int code, int width) {
    mAcc |= static_cast<uint32_t>(code) << mBits;
    mBits += width;
    while (mBits >= 8) {
      mOut.push_back(static_cast<uint8_t>(mAcc));
      mAcc >>= 8;
      mBits -= 8;
    }
  }
  // The partial byte, or a zero byte when none is partial.
  void Finish() { mOut.push_back(static_cast<uint8_t>(mAcc)); }

 private:
  std::vector<uint8_t>& mOut;
  uint32_t mAcc = 0;
  int mBits = 0;
};

}  // namespace

// Grows the longest known string value by value; when it is no longer in the table, its code is
// written and the longer string becomes a new entry. `prefix` is the code of the string so far, -1
// before the first value.
void LzwCompress(const uint8_t* indices, size_t count, std::vector<uint8_t>& out, int minCodeSize) {
  out.clear();
  const int s = std::clamp(minCodeSize, 2, 8);
  const int clear = 1 << s, end = clear + 1, mask = clear - 1;
  constexpr int kMaxEntries = 8192;
  // Entry {last value, prefix} found through 256 buckets of chains.
  std::vector<int16_t> last(kMaxEntries), prefixOf(kMaxEntries), chain(kMaxEntries);
  int16_t heads[256];
  int next = 0, width = 0;
  auto reset = [&] {
    std::fill(std::begin(heads), std::end(heads), int16_t{-1});
    next = clear + 2;
    width = s + 1;
  };
  reset();
  GifBitWriter bits(out);
  bits.Put(clear, width);
  int prefix = -1;
  for (size_t i = 0; i < count; ++i) {
    // The mask keeps values below the clear code, so none can be taken for the clear or end code.
    const int v = indices[i] & mask;
    if (prefix < 0) {
      prefix = v;
      continue;
    }
    // The hash only picks a chain; prefix and value are still compared. Prefix 10 and value 3 give
    // -1253, which is bucket 27.
    const int bucket = static_cast<int>(static_cast<unsigned>(-v - prefix * 125) & 255u);
    int found = -1;
    for (int e = heads[bucket]; e >= 0; e = chain[static_cast<size_t>(e)])
      if (prefixOf[static_cast<size_t>(e)] == prefix && last[static_cast<size_t>(e)] == v) {
        found = e;
        break;
      }
    if (found >= 0) {
      prefix = found;
      continue;
    }
    const int code = next++;
    last[static_cast<size_t>(code)] = static_cast<int16_t>(v);
    prefixOf[static_cast<size_t>(code)] = static_cast<int16_t>(prefix);
    chain[static_cast<size_t>(code)] = heads[bucket];
    heads[bucket] = static_cast<int16_t>(code);
    bits.Put(prefix, width);
    prefix = v;
    // Widens only once the entry just made no longer fits: at width 9 that is code 512, when
    // `next` is 513. At width 12 a clear code is sent and the table starts over, while `prefix`
    // carries the current value across.
    if (next == (1 << width) + 1) {
      if (width == 12) {
        bits.Put(clear, 12);
        reset();
      } else {
        ++width;
      }
    }
  }
  if (prefix >= 0) bits.Put(prefix, width);
  bits.Put(end, width);
  bits.Finish();
}

// ---------------------------------------------------------------------------
// Blocks

void GifSubBlocks(const uint8_t* data, size_t length, std::vector<uint8_t>& out) {
  size_t at = 0;
  while (at < length) {
    // A length byte holds at most 255, so 600 bytes become blocks of 255, 255 and 90. The closing
    // zero is written even for empty data.
    const size_t n = std::min<size_t>(255, length - at);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), data + at, data + at + n);
    at += n;
  }
  out.push_back(0);
}

uint8_t SetColorTableSizeBits(uint8_t packed, int size) {
  int code = -1;
  if (size >= 256) {
    code = 7;
  } else {
    for (int k = 0; k < 8; ++k)
      if (size == 2 << k) code = k;
  }
  if (code < 0) return packed;
  return static_cast<uint8_t>((packed & ~7) | code);
}

using cvbytes::PutLe16;

void GifWriteHeader(std::vector<uint8_t>& out, int width, int height, uint8_t packed) {
  const char* sig = "GIF89a";
  out.insert(out.end(), sig, sig + 6);
  PutLe16(out, width);
  PutLe16(out, height);
  out.push_back(packed);
  out.push_back(0);   // background index
  // The format reads this as (49 + 15) / 64 = 1, square pixels.
  out.push_back(49);  // aspect
}

// Writes no padding, so `count` must equal the table size announced in the packed byte.
void GifWriteColorTable(std::vector<uint8_t>& out, const CvGifPalette& palette, int count) {
  for (int i = 0; i < count; ++i) out.insert(out.end(), palette.rgb[i], palette.rgb[i] + 3);
}

void GifWriteGraphicControl(std::vector<uint8_t>& out, uint8_t packed, int delay, int transparentIndex) {
  out.insert(out.end(), {0x21, 0xF9, 4, packed});
  PutLe16(out, delay);
  out.push_back(static_cast<uint8_t>(transparentIndex));
  out.push_back(0);
}

void GifWriteImageBlock(std::vector<uint8_t>& out, int width, int height, int minCodeSize,
                        const std::vector<uint8_t>& lzw) {
  out.push_back(0x2C);
  PutLe16(out, 0);
  PutLe16(out, 0);
  PutLe16(out, width);
  PutLe16(out, height);
  // Zero means no local colour table and no interlacing. The code size that follows must be the
  // one LzwCompress was given.
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(minCodeSize));
  GifSubBlocks(lzw.data(), lzw.size(), out);
}

void GifWriteComment(std::vector<uint8_t>& out, const std::string& text) {
  out.insert(out.end(), {0x21, 0xFE});
  GifSubBlocks(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out);
}

void GifWriteApplication(std::vector<uint8_t>& out, const char identifier[8], const char code[3],
                         const std::vector<uint8_t>& data) {
  // 11 is the fixed length of the identifier and code together, 8 + 3 bytes, neither of which
  // needs a terminating zero.
  out.insert(out.end(), {0x21, 0xFF, 11});
  out.insert(out.end(), identifier, identifier + 8);
  out.insert(out.end(), code, code + 3);
  GifSubBlocks(data.data(), data.size(), out);
}

int GifCodeOfErrno(int e) {
  switch (e) {
    case 0:
      return kGifOk;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kGifDiskFull;
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EMFILE:
    case ENFILE:
    case ELOOP:
    case EBUSY:
    case ETXTBSY:
      return kGifCannotOpen;
    // Whatever is not listed, such as a refused permission, counts as a general file error.
    default:
      return kGifFileError;
  }
}

// Expects width * height indices, top row first, and a full table of 256 colours. Index 255 is
// always declared transparent. All bytes are built before the file is opened, so nothing is
// written until the encoding is finished.
int WriteSingleGif(const std::filesystem::path& path, const uint8_t* indices, const CvGifPalette& palette, int width,
                   int height) {
  std::vector<uint8_t> bytes;
  GifWriteHeader(bytes, width, height, 0xF7);
  GifWriteColorTable(bytes, palette, 256);
  GifWriteGraphicControl(bytes, 0x01, 0, 255);
  std::vector<uint8_t> lzw;
  LzwCompress(indices, static_cast<size_t>(width) * static_cast<size_t>(height), lzw, 8);
  GifWriteImageBlock(bytes, width, height, 8, lzw);
  bytes.push_back(0x3B);
  CvFileWrite out(path);
  if (!out.IsOpen()) return kGifCannotOpen;
  if (const int e = out.Write(bytes.data(), bytes.size()); e != 0) return GifCodeOfErrno(e);
  return GifCodeOfErrno(out.Commit());
}

int SaveImageAsGif(const CvImage& image, const std::filesystem::path& path) {
  if (image.mPixels == nullptr || image.mWidth <= 0 || image.mHeight <= 0) return kGifCannotOpen;
  std::vector<uint8_t> indices(static_cast<size_t>(image.mWidth) * static_cast<size_t>(image.mHeight));
  CvGifPalette palette;
  // Size 256 with a reserved slot puts transparency at index 255, the one WriteSingleGif declares;
  // the final 0 selects dithering.
  QuantizeImage(image, indices.data(), palette, 256, true, 0);
  return WriteSingleGif(path, indices.data(), palette, image.mWidth, image.mHeight);
}
