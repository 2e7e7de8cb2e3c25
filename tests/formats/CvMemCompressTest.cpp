/*
 * Tests three layers that keep data packed in memory: a buffer that grows by chunks, a pair of
 * zlib helpers, and an image that is stored compressed and restored later. The buffer and the
 * helpers hand out blocks that the caller releases with std::free, except where the buffer works
 * on a block given to it. Failures come back as -1, which keeps them apart from a valid length of
 * 0.
 */
#include "formats/CvMemCompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CvImage.h"

namespace mem_compress_test {

using Bytes = std::vector<uint8_t>;

// Compressible but not trivial bytes.
Bytes Pattern(size_t n) {
  Bytes b(n);
  // A fixed seed makes every run give the same bytes. Steps of seven equal values compress well,
  // and the two noisy bits keep the result from being trivial.
  uint32_t s = 12345;
  for (size_t i = 0; i < n; ++i) {
    s = s * 1103515245u + 12345u;
    b[i] = static_cast<uint8_t>((i / 7) ^ ((s >> 16) & 3));
  }
  return b;
}

TEST(CMemoryChunkBuffer, AFullChunkOpensAnEmptyOne) {
  CMemoryChunkBuffer buffer;
  buffer.Reset(1024);
  const Bytes data = Pattern(1024);
  EXPECT_EQ(buffer.Append(data.data(), 1024), 1024);
  // The next chunk is opened as soon as the first is full, not at the next append. Used() counts
  // the newest chunk alone and is therefore 0.
  EXPECT_EQ(buffer.ChunkCount(), 2);
  EXPECT_EQ(buffer.Used(), 0);
  Bytes out(1024);
  EXPECT_EQ(buffer.CopyOut(out.data()), 1024);
  EXPECT_EQ(out, data);
}

TEST(CMemoryChunkBuffer, AppendsOfEverySizeComeOutInOrder) {
  const Bytes data = Pattern(5000);
  for (int chunk : {1, 7, 64, 1024}) {
    CMemoryChunkBuffer buffer;
    buffer.Reset(chunk);
    size_t at = 0;
    // The sizes lie just below, at and above 64 and 1024 and add up to 5000, the length of the
    // pattern. Append returns the running total, not the bytes just added.
    for (int n : {0, 1, 63, 64, 65, 1000, 1023, 1024, 1025, 735}) {
      ASSERT_EQ(buffer.Append(data.data() + at, n), static_cast<int>(at + n));
      at += n;
    }
    uint8_t* copy = nullptr;
    ASSERT_EQ(buffer.GetData(&copy), static_cast<int>(at));
    EXPECT_EQ(Bytes(copy, copy + at), Bytes(data.begin(), data.begin() + at)) << chunk;
    std::free(copy);
    buffer.Clear();
    EXPECT_EQ(buffer.Total(), 0);
    EXPECT_EQ(buffer.ChunkCount(), 0);
  }
}

TEST(CMemoryChunkBuffer, AFailedChunkFailsEveryLaterAppendUntilCleared) {
  CMemoryChunkBuffer buffer;
  buffer.Reset(16);
  const Bytes data = Pattern(64);
  // The first 20 bytes fit into two chunks of 16; reaching 40 needs a third, and that is the one
  // made to fail.
  CMemoryChunkBuffer::sFailChunkCountdown = 1;
  EXPECT_EQ(buffer.Append(data.data(), 20), 20);
  EXPECT_EQ(buffer.Append(data.data(), 20), -1);
  // The countdown is static and shared by all buffers, so it must be set back or later tests would
  // fail too. The append below still fails with allocation working again, because the failure
  // stays with the buffer until Clear.
  CMemoryChunkBuffer::sFailChunkCountdown = -1;
  EXPECT_TRUE(buffer.Failed());
  EXPECT_EQ(buffer.Append(data.data(), 1), -1);
  uint8_t* copy = nullptr;
  EXPECT_EQ(buffer.GetData(&copy), -1);
  EXPECT_EQ(copy, nullptr);
  buffer.Clear();
  EXPECT_FALSE(buffer.Failed());
  EXPECT_EQ(buffer.Append(data.data(), 3), 3);
}

TEST(CMemoryChunkBuffer, FixedBlockTakesTheBytesAndRefusesMore) {
  uint8_t block[8] = {};
  CMemoryChunkBuffer buffer(block, sizeof block);
  buffer.Reset(1024);
  const uint8_t a[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(buffer.Append(a, 5), 5);
  // 5 + 4 bytes exceed the block of 8. The append is refused, and the bytes already there stay.
  EXPECT_EQ(buffer.Append(a, 4), -1);
  EXPECT_EQ(block[4], 5);
  buffer.Clear();
  EXPECT_EQ(buffer.Append(a, 3), 3);
  uint8_t* same = block;
  // With a fixed block the pointer already names the data, so nothing is allocated and nothing is
  // to be freed.
  EXPECT_EQ(buffer.GetData(&same), 3);
  EXPECT_EQ(same, block);
}

TEST(CompressMemory, RoundTripsAndAnOutOfRangeLevelMeansSix) {
  const Bytes data = Pattern(100000);
  uint8_t* packed = nullptr;
  int packedLength = 0;
  const int n = CompressMemory(data.data(), static_cast<int>(data.size()), &packed, &packedLength, 12);
  ASSERT_GT(n, 0);
  EXPECT_EQ(n, packedLength);
  EXPECT_LT(n, static_cast<int>(data.size()));
  // The same bytes as zlib's own level 6.
  uLongf expectedLength = compressBound(data.size());
  Bytes expected(expectedLength);
  ASSERT_EQ(compress2(expected.data(), &expectedLength, data.data(), data.size(), 6), Z_OK);
  expected.resize(expectedLength);
  EXPECT_EQ(Bytes(packed, packed + n), expected);

  Bytes back(data.size());
  EXPECT_EQ(UncompressMemory(packed, n, back.data(), back.size()), static_cast<int>(data.size()));
  EXPECT_EQ(back, data);
  // A block too small for the result is refused, not overrun.
  Bytes small(data.size() - 1);
  EXPECT_EQ(UncompressMemory(packed, n, small.data(), small.size()), -1);
  std::free(packed);
}

TEST(CompressMemory, TruncatedOrDamagedStreamsFail) {
  const Bytes data = Pattern(20000);
  uint8_t* packed = nullptr;
  int n = CompressMemory(data.data(), static_cast<int>(data.size()), &packed, nullptr, 1);
  ASSERT_GT(n, 10);
  Bytes back(data.size());
  // Even n - 1 must fail: the last bytes of a zlib stream are its checksum, so all the data may be
  // out before the loss shows.
  for (int cut : {n - 1, n / 2, 2, 0}) EXPECT_EQ(UncompressMemory(packed, cut, back.data(), back.size()), -1) << cut;
  Bytes damaged(packed, packed + n);
  // The first byte is part of the zlib header, so the damage is noticed before any data is
  // unpacked.
  damaged[0] ^= 0xff;
  EXPECT_EQ(UncompressMemory(damaged.data(), n, back.data(), back.size()), -1);
  std::free(packed);
  // An empty source is a valid (empty) stream.
  uint8_t* empty = nullptr;
  n = CompressMemory(data.data(), 0, &empty, nullptr, 6);
  // The header and checksum are written even without data, so the packed length is above 0 while
  // the unpacked length is 0.
  ASSERT_GT(n, 0);
  EXPECT_EQ(UncompressMemory(empty, n, back.data(), back.size()), 0);
  std::free(empty);
}

CvImage MakeImage(int w, int h, uint8_t seed) {
  CvImage image;
  image.mWidth = w;
  image.mHeight = h;
  image.mPixels = CvImageAllocPixels(w, h);
  // Values step up every five bytes and wrap at 256; the seed shifts them so that two images
  // differ.
  for (size_t i = 0; i < image.ByteCount(); ++i) image.mPixels[i] = static_cast<uint8_t>(seed + i / 5);
  return image;
}

TEST(CCompressedImage, RestoresOnlyIntoTheSameGeometry) {
  CCompressedImage stored;
  CvImage target = MakeImage(30, 20, 0);
  EXPECT_EQ(stored.Restore(target), -1);

  const CvImage source = MakeImage(30, 20, 77);
  ASSERT_EQ(stored.Store(source), 0);
  EXPECT_EQ(stored.Width(), 30);
  EXPECT_EQ(stored.Height(), 20);
  EXPECT_EQ(stored.BitsPerPixel(), 32);
  EXPECT_LT(stored.CompressedSize(), static_cast<int>(source.ByteCount()));
  ASSERT_EQ(stored.Restore(target), 0);
  EXPECT_EQ(std::memcmp(target.mPixels, source.mPixels, source.ByteCount()), 0);

  // 20 x 30 has the same byte count as 30 x 20, so comparing sizes in bytes would let it through.
  // A refused target must keep its pixels.
  for (auto [w, h] : {std::pair{20, 30}, std::pair{30, 21}, std::pair{31, 20}}) {
    CvImage other = MakeImage(w, h, 5);
    const Bytes before(other.mPixels, other.mPixels + other.ByteCount());
    EXPECT_EQ(stored.Restore(other), -1);
    EXPECT_EQ(Bytes(other.mPixels, other.mPixels + other.ByteCount()), before);
  }
}

}  // namespace mem_compress_test
