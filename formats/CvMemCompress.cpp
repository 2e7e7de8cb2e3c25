/*
 * Deflates and inflates zlib streams in memory and keeps pictures in deflated form. Both
 * directions run through the loop of ZlibStreamToBuffer, which appends zlib's output to a
 * CMemoryChunkBuffer in pieces of up to 1024 bytes. Deflating has no known result size, so the
 * buffer grows by linked chunks and GetData joins them into one malloc block. Inflating writes
 * straight into the caller's block through a fixed buffer. CCompressedImage uses both ways and
 * owns the deflated block. A buffer failure sticks until Reset or Clear and reaches the callers as
 * -1.
 */
#include "formats/CvMemCompress.h"

#include <zlib.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/CvImage.h"

namespace {

constexpr int kStreamBlock = 1024;
constexpr int kCompressLevelDefault = 6;
constexpr int kImageLevel = 1;

// Also picks the direction in ZlibStreamToBuffer: a level that fails this test, such as -1, means
// inflate.
bool IsDeflateLevel(int level) { return level >= 0 && level <= 10; }

}  // namespace

// ---------------------------------------------------------------------------
// CMemoryChunkBuffer

CMemoryChunkBuffer::CMemoryChunkBuffer(uint8_t* block, size_t capacity)
    : mFixed(true), mFixedBlock(block), mFixedCapacity(capacity) {}

CMemoryChunkBuffer::Chunk* CMemoryChunkBuffer::NewChunk() {
  // The countdown drops to -1 after the failing allocation, so just one fails: a start value of 2
  // lets two chunks through, refuses the third and allows the fourth.
  if (sFailChunkCountdown >= 0 && sFailChunkCountdown-- == 0) return nullptr;
  // The header and the payload share one allocation; data[1] only marks where the mChunkSize
  // payload bytes begin.
  auto* chunk = static_cast<Chunk*>(std::malloc(offsetof(Chunk, data) + static_cast<size_t>(mChunkSize)));
  if (chunk != nullptr) chunk->next = nullptr;
  return chunk;
}

void CMemoryChunkBuffer::Reset(int chunkSize) {
  Clear();
  // Set before NewChunk, which takes its allocation size from it. A size of 1 is the least that
  // lets the loop in Append advance.
  mChunkSize = chunkSize > 0 ? chunkSize : 1;
  if (mFixed) return;
  mFirst = mLast = NewChunk();
  if (mFirst == nullptr) mFailed = true;
}

void CMemoryChunkBuffer::Clear() {
  for (Chunk* c = mFirst; c != nullptr;) {
    Chunk* next = c->next;
    std::free(c);
    c = next;
  }
  mFirst = mLast = nullptr;
  mTotal = 0;
  mUsed = 0;
  mFailed = false;
}

int CMemoryChunkBuffer::ChunkCount() const {
  int n = 0;
  for (const Chunk* c = mFirst; c != nullptr; c = c->next) ++n;
  return n;
}

int CMemoryChunkBuffer::Append(const void* data, int length) {
  // Keeping the total within INT_MAX also keeps mUsed + length below from overflowing, since mUsed
  // is never more than mTotal.
  if (mFailed || length < 0 || length > INT_MAX - mTotal) {
    mFailed = true;
    return -1;
  }
  const auto* src = static_cast<const uint8_t*>(data);
  if (mFixed) {
    if (static_cast<size_t>(mTotal) + static_cast<size_t>(length) > mFixedCapacity) {
      mFailed = true;
      return -1;
    }
    if (length > 0) std::memcpy(mFixedBlock + mTotal, src, static_cast<size_t>(length));
    mTotal += length;
    return mTotal;
  }
  if (mLast == nullptr) {
    // Appending before Reset: the first chunk comes now.
    mFirst = mLast = NewChunk();
    if (mLast == nullptr) {
      mFailed = true;
      return -1;
    }
  }
  // The >= opens the next chunk as soon as one is exactly full, so mUsed stays below mChunkSize
  // between calls. With 1024-byte chunks, 1000 used and 100 to add, 24 bytes fill the old chunk
  // and 76 go into the new one.
  while (mUsed + length >= mChunkSize) {
    // Fill the last chunk and open a new empty one.
    const int part = mChunkSize - mUsed;
    std::memcpy(mLast->data + mUsed, src, static_cast<size_t>(part));
    Chunk* chunk = NewChunk();
    if (chunk == nullptr) {
      // The part just copied is not in mTotal, but the failed flag makes GetData refuse the buffer
      // anyway.
      mFailed = true;
      return -1;
    }
    mLast->next = chunk;
    mLast = chunk;
    mUsed = 0;
    mTotal += part;
    src += part;
    length -= part;
  }
  if (length > 0) std::memcpy(mLast->data + mUsed, src, static_cast<size_t>(length));
  mUsed += length;
  mTotal += length;
  return mTotal;
}

int CMemoryChunkBuffer::CopyOut(void* destination) const {
  auto* out = static_cast<uint8_t*>(destination);
  if (mFixed) {
    if (out != mFixedBlock && mTotal > 0) std::memcpy(out, mFixedBlock, static_cast<size_t>(mTotal));
    return mTotal;
  }
  int left = mTotal;
  for (const Chunk* c = mFirst; c != nullptr && left > 0; c = c->next) {
    // Every chunk before the last is full, so only the last needs the smaller count; it may even
    // be empty.
    const int n = left < mChunkSize ? left : mChunkSize;
    std::memcpy(out, c->data, static_cast<size_t>(n));
    out += n;
    left -= n;
  }
  return mTotal;
}

int CMemoryChunkBuffer::GetData(uint8_t** data) const {
  if (mFailed || data == nullptr) return -1;
  if (mFixed && *data == mFixedBlock) return mTotal;
  // An empty buffer still asks for one byte, because malloc(0) may return null and would look like
  // a failure.
  auto* block = static_cast<uint8_t*>(std::malloc(mTotal > 0 ? static_cast<size_t>(mTotal) : 1));
  if (block == nullptr) return -1;
  CopyOut(block);
  *data = block;
  return mTotal;
}

// ---------------------------------------------------------------------------
// Streams

int ZlibStreamToBuffer(const uint8_t* source, int length, int level, CMemoryChunkBuffer& buffer) {
  if (source == nullptr || length < 0 || buffer.Failed()) return -1;
  const bool deflating = IsDeflateLevel(level);
  z_stream z{};
  z.next_in = const_cast<Bytef*>(source);
  z.avail_in = static_cast<uInt>(length);
  const int init = deflating ? deflateInit(&z, level > 9 ? 9 : level) : inflateInit(&z);
  if (init != Z_OK) return -1;
  uint8_t block[kStreamBlock];
  const int start = buffer.Total();
  bool good = true;
  for (;;) {
    z.next_out = block;
    z.avail_out = kStreamBlock;
    int r;
    if (deflating) {
      // Z_FINISH is given once zlib has taken all the input, and is repeated with fresh output
      // blocks until the stream end comes. An empty source starts with it at once.
      r = deflate(&z, z.avail_in == 0 ? Z_FINISH : Z_NO_FLUSH);
    } else {
      r = inflate(&z, Z_NO_FLUSH);
      // Input used up and no output room asked for: the stream is cut short.
      if (r == Z_BUF_ERROR || (r == Z_OK && z.avail_in == 0 && z.avail_out != 0)) {
        good = false;
        break;
      }
    }
    // Inflate's request for a preset dictionary also lands here and counts as a failure.
    if (r != Z_OK && r != Z_STREAM_END) {
      good = false;
      break;
    }
    // A call may produce nothing while zlib still gathers input, which is no error; the loop
    // simply goes on.
    const int produced = kStreamBlock - static_cast<int>(z.avail_out);
    if (produced > 0 && buffer.Append(block, produced) < 0) {
      good = false;
      break;
    }
    if (r == Z_STREAM_END) break;
  }
  // Runs on the failure paths too, so zlib's state is released each time init succeeded.
  const int end = deflating ? deflateEnd(&z) : inflateEnd(&z);
  if (!good || end != Z_OK) return -1;
  return buffer.Total() - start;
}

int CompressMemory(const uint8_t* source, int length, uint8_t** out, int* outLength, int level) {
  if (out == nullptr) return -1;
  if (!IsDeflateLevel(level)) level = kCompressLevelDefault;
  CMemoryChunkBuffer buffer;
  buffer.Reset(kStreamBlock);
  if (ZlibStreamToBuffer(source, length, level, buffer) < 0) return -1;
  uint8_t* block = nullptr;
  // block is null and the buffer is chunked, so GetData allocates a new block. The caller's *out
  // and *outLength are set only after it succeeds.
  const int n = buffer.GetData(&block);
  if (n < 0) return -1;
  *out = block;
  if (outLength != nullptr) *outLength = n;
  return n;
}

int UncompressMemory(const uint8_t* source, int length, uint8_t* destination, size_t capacity) {
  if (destination == nullptr) return -1;
  // In fixed mode Reset allocates no chunk. Output that does not fit makes Append fail, yet bytes
  // of earlier pieces stay in destination.
  CMemoryChunkBuffer buffer(destination, capacity);
  buffer.Reset(kStreamBlock);
  if (ZlibStreamToBuffer(source, length, -1, buffer) < 0) return -1;
  return buffer.Total();
}

// ---------------------------------------------------------------------------
// CCompressedImage

CCompressedImage::~CCompressedImage() { Free(); }

void CCompressedImage::Free() {
  std::free(mData);
  mData = nullptr;
  mSize = 0;
}

int CCompressedImage::Store(const CvImage& image) {
  Free();
  mBitsPerPixel = 32;
  mWidth = image.mWidth;
  mHeight = image.mHeight;
  mPitch = image.mWidth * 4;
  const size_t bytes = image.ByteCount();
  // CompressMemory takes an int length, so larger pictures are refused before the cast.
  if (image.mPixels == nullptr || bytes > static_cast<size_t>(INT_MAX)) return -1;
  uint8_t* data = nullptr;
  int size = 0;
  if (CompressMemory(image.mPixels, static_cast<int>(bytes), &data, &size, kImageLevel) < 0) return -1;
  mData = data;
  mSize = size;
  return 0;
}

int CCompressedImage::Restore(CvImage& image) const {
  if (mData == nullptr || image.mPixels == nullptr) return -1;
  if (mBitsPerPixel != 32 || image.mWidth * 4 != mPitch || image.mWidth != mWidth || image.mHeight != mHeight)
    return -1;
  const int n = UncompressMemory(mData, mSize, image.mPixels, image.ByteCount());
  // A stream that inflates to fewer bytes than the picture holds is a failure as well, though some
  // pixels are already overwritten.
  return n == static_cast<int>(image.ByteCount()) ? 0 : -1;
}
