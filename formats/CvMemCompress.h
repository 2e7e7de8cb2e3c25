// In-memory zlib compression into a chunked byte buffer, and pictures kept
// deflated in memory (the animation player holds every frame of a movie this
// way).
//
// Failures answer -1 (memory shortage, a zlib failure, data that end before
// the stream does, a result larger than the caller's block); no error state
// is set.
#pragma once

#include <cstddef>
#include <cstdint>

class CvImage;

// An output buffer of linked chunks, or one block the caller gives (fixed
// mode). Once a chunk cannot be had every later append fails.
class CMemoryChunkBuffer {
 public:
  CMemoryChunkBuffer() = default;
  // Fixed mode: every byte goes into `block`, which holds `capacity` bytes
  // (an append beyond it fails).
  CMemoryChunkBuffer(uint8_t* block, size_t capacity);
  ~CMemoryChunkBuffer() { Clear(); }
  CMemoryChunkBuffer(const CMemoryChunkBuffer&) = delete;
  CMemoryChunkBuffer& operator=(const CMemoryChunkBuffer&) = delete;

  // Frees all chunks, takes the chunk size, clears total, used and failed
  // and allocates the first chunk (failure sets failed).
  void Reset(int chunkSize);
  // The new total, or -1 when failed is (or becomes) set.
  int Append(const void* data, int length);
  // Copies every byte in order into `destination`; answers the total.
  int CopyOut(void* destination) const;
  // -1 when failed. In fixed mode with *data already naming the fixed block:
  // the total. Otherwise a new block of total bytes (std::malloc, the caller
  // frees it) goes into *data with the bytes copied: the total, or -1 when
  // the block cannot be had.
  int GetData(uint8_t** data) const;
  // Frees every chunk; total, used and the list zero, failed cleared.
  void Clear();

  bool Failed() const { return mFailed; }
  bool IsFixed() const { return mFixed; }
  int Total() const { return mTotal; }
  int Used() const { return mUsed; }
  int ChunkSize() const { return mChunkSize; }
  int ChunkCount() const;

  // Test seam: when 0 or more, each chunk allocation counts it down and the
  // one that finds it at 0 fails.
  static inline int sFailChunkCountdown = -1;

 private:
  struct Chunk {
    Chunk* next;
    uint8_t data[1];
  };
  Chunk* NewChunk();

  bool mFailed = false;
  bool mFixed = false;
  uint8_t* mFixedBlock = nullptr;
  size_t mFixedCapacity = 0;
  int mChunkSize = 1024;
  int mTotal = 0;
  int mUsed = 0;
  Chunk* mFirst = nullptr;
  Chunk* mLast = nullptr;
};

// One zlib stream (with header and Adler-32) from memory into the buffer: a
// level outside 0 to 10 inflates, a level inside deflates at that level (10
// counts as 9). Answers the bytes produced, or -1.
int ZlibStreamToBuffer(const uint8_t* source, int length, int level, CMemoryChunkBuffer& buffer);
// Deflates into a new block (std::malloc, the caller frees it) stored in
// *out with its length in *outLength; a level outside 0 to 10 becomes 6.
// Answers the compressed length, or -1.
int CompressMemory(const uint8_t* source, int length, uint8_t** out, int* outLength, int level);
// Inflates into the caller's block of `capacity` bytes; answers the bytes
// written, or -1 (also when the result would not fit).
int UncompressMemory(const uint8_t* source, int length, uint8_t* destination, size_t capacity);

// The pixels of a picture deflated at level 1, with the geometry they came
// from.
class CCompressedImage {
 public:
  CCompressedImage() = default;
  virtual ~CCompressedImage();
  CCompressedImage(const CCompressedImage&) = delete;
  CCompressedImage& operator=(const CCompressedImage&) = delete;

  // Frees earlier data, remembers the geometry and deflates the pixels:
  // 0, or -1 (nothing stored).
  int Store(const CvImage& image);
  // -1 when nothing is stored or the image's geometry differs (the image is
  // left alone); otherwise inflates into its pixels: 0, or -1.
  int Restore(CvImage& image) const;
  void Free();

  bool IsStored() const { return mData != nullptr; }
  int BitsPerPixel() const { return mBitsPerPixel; }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  int Pitch() const { return mPitch; }
  int CompressedSize() const { return mSize; }

 private:
  int mBitsPerPixel = 0;
  int mWidth = 0;
  int mHeight = 0;
  int mPitch = 0;
  uint8_t* mData = nullptr;
  int mSize = 0;
};
