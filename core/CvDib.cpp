#include "core/CvDib.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "core/CvDialog.h"
#include "core/CvFileOpen.h"
#include "core/CvGlobals.h"
#include "core/CvOwned.h"

namespace {

constexpr int kMsgNotBmp = 33756;  // "the file is not a correct BMP file"
constexpr size_t kFileHeaderSize = 14;
// The most pixels a compressed picture may claim: a small allowance plus a
// bound per byte of its data.
constexpr int64_t kMaxRlePixelsFree = int64_t{1} << 16;
constexpr int64_t kMaxRlePixelsPerByte = 1024;

bool IsKnownBitCount(int bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

uint32_t ReadLe32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Number of colour-table entries the header asks for, before biClrUsed is
// filled in.
int64_t ColorCount(const CvBitmapInfoHeader& h) {
  if (h.biClrUsed != 0) return h.biClrUsed;
  if (h.biBitCount <= 8) return int64_t{1} << h.biBitCount;
  return 0;
}

}  // namespace

int CvDibColorTableSize(const CvBitmapInfoHeader& header) {
  if (header.biClrUsed != 0) return static_cast<int>(4 * header.biClrUsed);
  switch (header.biBitCount) {
    case 1: return 8;
    case 4: return 64;
    case 8: return 1024;
    default: return 0;
  }
}

size_t CvDibRowBytes(int64_t width, int bits) {
  if (width <= 0 || bits <= 0) return 0;
  const int64_t bytes = (width * bits + 31) / 32 * 4;
  if (bytes > INT32_MAX) return 0;
  return static_cast<size_t>(bytes);
}

CvDib::CvDib(const std::filesystem::path& path) { LoadFile(path); }

CvDib::CvDib(CvBitmapInfoHeader* header, size_t bitsSize) {
  if (header == nullptr || header->biSize < sizeof(CvBitmapInfoHeader) || header->biSize > 4096) return;
  const int64_t colors = ColorCount(*header);
  if (colors < 0 || colors > 65536) return;
  const size_t block = header->biSize + static_cast<size_t>(colors) * 4 + bitsSize;
  Attach(reinterpret_cast<uint8_t*>(header), block, -1);
}

CvDib::~CvDib() { Clear(); }

void CvDib::Clear() {
  std::free(mMemory);
  mMemory = nullptr;
  mHeader = nullptr;
  mColorTable = nullptr;
  mBits = nullptr;
  mBitsSize = 0;
}

int CvDib::GetNumColors() const {
  if (mHeader == nullptr) return 0;
  return static_cast<int>(ColorCount(*mHeader));
}

bool CvDib::Attach(uint8_t* block, size_t blockSize, int64_t bitsOffset) {
  if (blockSize < sizeof(CvBitmapInfoHeader)) return false;
  auto* h = reinterpret_cast<CvBitmapInfoHeader*>(block);
  if (h->biSize < sizeof(CvBitmapInfoHeader) || h->biSize > blockSize) return false;
  if (!IsKnownBitCount(h->biBitCount)) return false;
  if (h->biWidth <= 0 || h->biWidth > kMaxSide) return false;
  if (h->biHeight == 0 || h->biHeight < -kMaxSide || h->biHeight > kMaxSide) return false;
  const int64_t width = h->biWidth;
  const int64_t rows = h->biHeight < 0 ? -int64_t{h->biHeight} : h->biHeight;
  if (width * rows > kMaxPixels) return false;
  // RLE streams are defined bottom-up only, and only for their own depth.
  if (h->biCompression == kCvBiRle8 && (h->biBitCount != 8 || h->biHeight < 0)) return false;
  if (h->biCompression == kCvBiRle4 && (h->biBitCount != 4 || h->biHeight < 0)) return false;

  const int64_t colors = ColorCount(*h);
  const int64_t tableEnd = int64_t{h->biSize} + 4 * colors;
  if (tableEnd > static_cast<int64_t>(blockSize)) return false;
  // The stored bit offset is used when it points past the colour table and
  // into the block (writers that leave a gap, such as bit-field masks after
  // a 40-byte header); otherwise the bits follow the colour table.
  const int64_t bitsStart =
      bitsOffset >= tableEnd && bitsOffset < static_cast<int64_t>(blockSize) ? bitsOffset : tableEnd;
  const size_t bitsSize = blockSize - static_cast<size_t>(bitsStart);
  if (h->biCompression == kCvBiRgb || h->biCompression == kCvBiBitFields) {
    const size_t rowBytes = CvDibRowBytes(width, h->biBitCount);
    if (rowBytes == 0 || rowBytes * static_cast<size_t>(rows) > bitsSize) return false;
  } else if (h->biCompression == kCvBiRle8 || h->biCompression == kCvBiRle4) {
    // A run codes at most 255 pixels in 2 bytes, and an early end of line
    // leaves the rest of a row blank: a picture far larger than its data
    // could describe is a damaged or hostile file, not one to decode.
    if (width * rows > kMaxRlePixelsFree + static_cast<int64_t>(bitsSize) * kMaxRlePixelsPerByte) return false;
  }

  if (h->biClrUsed == 0) h->biClrUsed = static_cast<uint32_t>(colors);
  mHeader = h;
  mColorTable = block + h->biSize;
  mBits = block + bitsStart;
  mBitsSize = bitsSize;
  return true;
}

bool CvDib::LoadFile(const std::filesystem::path& path) {
  Clear();
  // Only regular files: a FIFO or a device would block or never end.
  std::FILE* file = CvOpenRegularFileStream(path);
  if (file == nullptr) return false;
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || static_cast<uintmax_t>(info.st_size) > kMaxFileSize) {
    std::fclose(file);
    return false;
  }
  const size_t length = static_cast<size_t>(info.st_size);
  uint8_t fileHeader[kFileHeaderSize] = {};
  const size_t got = std::fread(fileHeader, 1, kFileHeaderSize, file);
  if (got < 2 || fileHeader[0] != 'B' || fileHeader[1] != 'M') {
    std::fclose(file);
    CvDialog::StringBox(kMsgNotBmp);
    return false;
  }
  if (length == kFileHeaderSize) {
    std::fclose(file);
    return false;
  }
  bool good = got == kFileHeaderSize && length > kFileHeaderSize;
  const size_t blockSize = good ? length - kFileHeaderSize : 0;
  CvMallocPtr<uint8_t[]> block;
  if (good) {
    block = CvMallocArray<uint8_t>(blockSize);
    if (block == nullptr) {
      std::fclose(file);
      CvOutOfMemory();
      return false;
    }
    good = std::fread(block.get(), 1, blockSize, file) == blockSize;
  }
  std::fclose(file);
  const int64_t bitsOffset = int64_t{ReadLe32(fileHeader + 10)} - static_cast<int64_t>(kFileHeaderSize);
  if (!good || !Attach(block.get(), blockSize, bitsOffset)) {
    block.reset();
    Clear();
    CvDialog::StringBox(kMsgNotBmp);
    return false;
  }
  mMemory = block.release();
  return true;
}

int CvDib::DecodeRle(uint8_t* out, size_t outSize) const {
  if (mHeader == nullptr) return 0;
  const uint32_t compression = mHeader->biCompression;
  if (compression != kCvBiRle8 && compression != kCvBiRle4) return 0;
  const int64_t width = mHeader->biWidth;
  const int pad = static_cast<int>(CvDibRowBytes(width, 8) - static_cast<size_t>(width));
  if (out == nullptr || mBits == nullptr) return pad;
  const int64_t stride = width + pad;
  const int64_t rows = std::min<int64_t>(mHeader->biHeight, static_cast<int64_t>(outSize) / stride);
  const bool rle8 = compression == kCvBiRle8;
  const uint8_t* in = mBits;
  const size_t size = mBitsSize;

  size_t pos = 0;
  int64_t x = 0;
  int64_t y = 0;
  // Pixels past the end of a row are consumed but not written: a run never
  // spills into the next row.
  auto put = [&](uint8_t index) {
    if (x < width) out[y * stride + x] = index;
    ++x;
  };
  while (y < rows && pos + 1 < size) {
    const uint8_t first = in[pos];
    const uint8_t second = in[pos + 1];
    pos += 2;
    if (first > 0) {
      if (rle8) {
        for (int k = 0; k < first; ++k) put(second);
      } else {
        for (int k = 0; k < first; ++k) put(k % 2 == 0 ? second >> 4 : second & 0x0F);
      }
      continue;
    }
    if (second == 0) {  // end of line
      x = 0;
      ++y;
    } else if (second == 1) {  // end of bitmap
      break;
    } else if (second == 2) {  // delta: right dx, up dy rows
      if (pos + 1 >= size) break;
      x += in[pos];
      y += in[pos + 1];
      pos += 2;
    } else {  // absolute run of `second` pixels, padded to an even byte count
      const int count = second;
      size_t bytes = rle8 ? count : (count + 1) / 2;
      for (int k = 0; k < count; ++k) {
        const size_t at = pos + (rle8 ? k : k / 2);
        if (at >= size) break;
        put(rle8 ? in[at] : (k % 2 == 0 ? in[at] >> 4 : in[at] & 0x0F));
      }
      bytes += bytes & 1;
      pos += bytes;
    }
  }
  return pad;
}
