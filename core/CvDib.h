// CvDib: a packed device-independent bitmap (info header, colour table,
// pixel bits in one block), read from a BMP file or wrapped around a block
// that is already in memory.
//
// Nothing read from a file is trusted: the loader checks the header size,
// the dimensions, the colour count, the bit offset and the size of the
// uncompressed bits against the real length of the file before any pointer
// is set; an RLE picture may claim at most 65536 + 1024 pixels per byte of
// its bits, and the RLE decoder never writes outside its row or the caller's
// block. Only a regular file is read (a FIFO or a device is refused without
// waiting). A file that fails the checks shows message 33756 and leaves the
// DIB empty.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <filesystem>

static_assert(std::endian::native == std::endian::little, "DIB headers are read in place as little-endian");

// The 40-byte info header at the start of a packed DIB. Longer headers (the
// 108- and 124-byte forms) start with the same fields.
struct CvBitmapInfoHeader {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // positive: rows bottom-up; negative: top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;  // 0 none, 1 RLE8, 2 RLE4, 3 bit fields
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
static_assert(sizeof(CvBitmapInfoHeader) == 40);

enum : uint32_t { kCvBiRgb = 0, kCvBiRle8 = 1, kCvBiRle4 = 2, kCvBiBitFields = 3 };

// Size in bytes of the colour table that follows the header: 4 x biClrUsed
// when it is set, else 8, 64 or 1024 for 1, 4 or 8 bits, else 0.
int CvDibColorTableSize(const CvBitmapInfoHeader& header);

// Bytes of one uncompressed row of `width` pixels at `bits` per pixel,
// padded to 4 bytes; 0 when the row would not fit in 32 bits.
size_t CvDibRowBytes(int64_t width, int bits);

class CvDib {
 public:
  // Upper bounds of what the loader accepts: sides up to 65535 pixels and
  // at most 2^28 pixels in all (the RGBA copy is then 1 GiB).
  static constexpr int kMaxSide = 65535;
  static constexpr int64_t kMaxPixels = int64_t{1} << 28;
  static constexpr uintmax_t kMaxFileSize = uintmax_t{1} << 30;

  CvDib() = default;
  explicit CvDib(const std::filesystem::path& path);
  // Wraps a packed DIB the caller keeps: `header` is followed by the colour
  // table and `bitsSize` bytes of bits. A header that fails the checks
  // leaves the DIB empty (no message: the block is the program's own).
  CvDib(CvBitmapInfoHeader* header, size_t bitsSize);
  ~CvDib();
  CvDib(const CvDib&) = delete;
  CvDib& operator=(const CvDib&) = delete;

  // Loads a BMP file, replacing what the DIB held; answers whether it holds
  // a DIB afterwards.
  bool LoadFile(const std::filesystem::path& path);
  void Clear();

  bool IsEmpty() const { return mHeader == nullptr; }
  int GetWidth() const { return mHeader ? mHeader->biWidth : 0; }
  int GetHeight() const { return mHeader ? mHeader->biHeight : 0; }
  // biClrUsed, or 2^biBitCount for 8 bits and less, else 0.
  int GetNumColors() const;
  const uint8_t* GetColorTable() const { return mColorTable; }
  uint8_t* GetBits() { return mBits; }
  const uint8_t* GetBits() const { return mBits; }
  size_t GetBitsSize() const { return mBitsSize; }
  bool IsCompressed() const { return mHeader != nullptr && mHeader->biCompression != 0; }
  const CvBitmapInfoHeader* GetHeader() const { return mHeader; }

  // Decodes RLE8 or RLE4 bits into one colour index per byte, rows of
  // width + p bytes from row 0 (the bottom row) up, where p is the padding
  // of an 8-bit row; answers p (0 for other compressions, nothing written).
  // Pixels the stream does not reach keep what `out` held. Writes only
  // inside [out, out + outSize) and only inside the row being decoded.
  int DecodeRle(uint8_t* out, size_t outSize) const;

 private:
  // Sets the pointers for a block of `blockSize` bytes that starts with the
  // info header; `bitsOffset` (from the block start) is used when it lies
  // after the colour table and inside the block. False when the header
  // fails a check.
  bool Attach(uint8_t* block, size_t blockSize, int64_t bitsOffset);

  uint8_t* mMemory = nullptr;  // owned only when the DIB loaded a file
  CvBitmapInfoHeader* mHeader = nullptr;
  uint8_t* mColorTable = nullptr;
  uint8_t* mBits = nullptr;
  size_t mBitsSize = 0;
};
