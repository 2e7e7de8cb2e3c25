/*
 * Builds an animated GIF from numbered PNG frames with one palette shared by all of them. WriteGif
 * decodes each frame twice: first to count colours, then, once the palette exists, to map pixels
 * to indices and compress them. Workers share the decoding and encoding, while counting and
 * writing the file run in frame order on the calling thread. Run starts WriteGif on a worker and
 * hands back its code.
 */
#include "formats/CGifMovieJob.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/CvFileWrite.h"
#include "core/CvImage.h"
#include "formats/CMovieFrames.h"
#include "formats/CvGifEncoder.h"
#include "formats/CvMovieFolder.h"
#include "formats/CvQPictureSave.h"

namespace {

constexpr int kFirstFrame = 1000;

uint64_t AvailableMemory() {
  const long pages = ::sysconf(_SC_AVPHYS_PAGES);
  const long size = ::sysconf(_SC_PAGESIZE);
  // When the system gives no usable figure, 256 MiB is assumed.
  if (pages <= 0 || size <= 0) return uint64_t{256} << 20;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(size);
}

int BitsOf(int size) {
  int bits = 1;
  while ((1 << bits) < size) ++bits;
  return bits;
}

struct LoadedFrame {
  CvImage image;
  bool alpha = false;
  bool loaded = false;
};

}  // namespace

int CGifMovieJob::PaletteSizeFor(int distinct) {
  // One entry is kept for transparency and the size is a power of two: 5 colours need 6 entries
  // and get 8, and 255 fill 256 exactly. Beyond that the colours have to be reduced to fit.
  if (distinct > 255) return 256;
  int size = 2;
  while (size < distinct + 1) size *= 2;
  return size;
}

int CGifMovieJob::WriteGif(const std::filesystem::path& output, const std::filesystem::path& frameFolder,
                           int frameCount, const std::string& comment, bool loop, int delay) {
  const bool dither = mDither;
  const int threads = CvMovieThreads(mThreads);
  mFlags.percent.store(5);
  const int count = std::max(frameCount, 0);
  auto framePath = [&](int i) { return CMovieFrames::FramePath(frameFolder, kFirstFrame + i, "png"); };
  // A worker that sees cancel leaves its frame unloaded, so cancel is asked first to keep that
  // from being reported as a file error.
  auto stopCode = [&] { return mFlags.Cancelled() ? kGifCancelled : kGifCannotOpen; };

  // Colour pass: frames decoded a few at once, counted in order.
  CvGifHistogram histogram;
  int width = 0, height = 0;
  std::vector<uint8_t> hasAlpha(static_cast<size_t>(count), 0);
  for (int start = 0; start < count; start += threads) {
    // At most `threads` decoded images exist at a time. Merging them after the join means the
    // histogram needs no lock.
    const int n = std::min(threads, count - start);
    std::vector<LoadedFrame> batch(static_cast<size_t>(n));
    CvMovieParallelFor(n, threads, [&](int k) {
      if (mFlags.Cancelled()) return;
      LoadedFrame& f = batch[static_cast<size_t>(k)];
      f.loaded = CvLoadPngFile(framePath(start + k), f.image, &f.alpha);
    });
    for (int k = 0; k < n; ++k) {
      LoadedFrame& f = batch[static_cast<size_t>(k)];
      if (!f.loaded || mFlags.Cancelled()) return stopCode();
      // Frames may differ in size; the GIF's screen takes the largest width and height.
      width = std::max(width, f.image.mWidth);
      height = std::max(height, f.image.mHeight);
      hasAlpha[static_cast<size_t>(start + k)] = f.alpha ? 1 : 0;
      BuildHistogram(f.image, histogram, false);
      f.image.FreePixels();
      mFlags.percent.store(static_cast<int>(5 + 12.0 * (start + k + 1) / count));
    }
  }

  // The one palette, its last entry the transparent colour.
  const int size = PaletteSizeFor(histogram.Distinct());
  CvGifPalette palette;
  BuildPalette(histogram, palette, size, true);
  histogram.Clear();
  if (mFlags.Cancelled()) return kGifCancelled;
  mFlags.percent.store(20);
  // With 100 colours the size is 128, the transparent index 127 and the code size 7. GIF allows no
  // code size below 2, so a two-entry palette is raised to that.
  const int transparent = size - 1;
  const int minCodeSize = std::max(2, BitsOf(size));
  const CvGifLookup fullGrid(palette, size);
  // Leaves out the last entry, so an opaque pixel in a frame with alpha cannot be matched to the
  // transparent index. Frames without alpha may use the full palette, as their transparent flag
  // stays off.
  const CvGifLookup opaqueGrid(palette, size - 1);

  // Encoding pass in batches that fit the memory.
  const uint64_t budget = mMemoryBudget > 0 ? mMemoryBudget : AvailableMemory() / 4 * 3;
  // Four bytes per pixel of the largest size; the 1 keeps the divisor above zero. At 1920 x 1080 a
  // budget of 1 GiB gives batches of 129 frames. The clamp lets even a tiny budget go on with one
  // frame.
  const uint64_t perFrame = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4 + 1;
  const int batchSize = static_cast<int>(std::clamp<uint64_t>(budget / perFrame, 1, 1 << 20));
  std::vector<std::vector<uint8_t>> blocks(static_cast<size_t>(count));
  std::vector<int> widths(static_cast<size_t>(count)), heights(static_cast<size_t>(count));
  for (int start = 0; start < count; start += batchSize) {
    const int n = std::min(batchSize, count - start);
    // Bytes rather than vector<bool>, whose packed bits several workers could not set at once
    // without a race.
    std::vector<uint8_t> failed(static_cast<size_t>(n), 0);
    CvMovieParallelFor(n, threads, [&](int k) {
      const int i = start + k;
      if (mFlags.Cancelled()) return;
      CvImage image;
      bool alpha = false;
      if (!CvLoadPngFile(framePath(i), image, &alpha)) {
        failed[static_cast<size_t>(k)] = 1;
        return;
      }
      std::vector<uint8_t> indices(static_cast<size_t>(image.mWidth) * static_cast<size_t>(image.mHeight));
      const bool clear = hasAlpha[static_cast<size_t>(i)] != 0;
      if (dither)
        DitherToIndices(image, indices.data(), palette, size, clear ? transparent : -1, clear ? &opaqueGrid : &fullGrid);
      else
        MapToIndices(image, indices.data(), palette, size, clear ? transparent : -1, clear ? &opaqueGrid : &fullGrid);
      widths[static_cast<size_t>(i)] = image.mWidth;
      heights[static_cast<size_t>(i)] = image.mHeight;
      // The pixels go before compression starts, which lowers the peak memory of each worker.
      image.FreePixels();
      LzwCompress(indices.data(), indices.size(), blocks[static_cast<size_t>(i)], minCodeSize);
    });
    for (int k = 0; k < n; ++k) {
      if (failed[static_cast<size_t>(k)] || mFlags.Cancelled()) return stopCode();
      mFlags.percent.store(static_cast<int>(20 + 70.0 * (start + k + 1) / count));
    }
  }

  // The file, through a temporary file renamed over the target at the end.
  CvFileWrite out(output);
  // The output is opened only after every frame has been encoded, so a bad frame or a cancel never
  // gets this far. Cancel is not looked at from here on.
  if (!out.IsOpen()) return kGifCannotOpen;
  std::vector<uint8_t> bytes;
  GifWriteHeader(bytes, width, height, SetColorTableSizeBits(0xF0, size));
  GifWriteColorTable(bytes, palette, size);
  // The zero loop count means repeat without end.
  if (loop) GifWriteApplication(bytes, "NETSCAPE", "2.0", {1, 0, 0});
  if (const int e = out.Write(bytes.data(), bytes.size()); e != 0) return GifCodeOfErrno(e);
  for (int i = 0; i < count; ++i) {
    bytes.clear();
    // Disposal 2 (restore to background); the transparent flag for frames
    // that carry alpha.
    GifWriteGraphicControl(bytes, static_cast<uint8_t>(0x08 | (hasAlpha[static_cast<size_t>(i)] ? 1 : 0)), delay,
                           transparent);
    GifWriteImageBlock(bytes, widths[static_cast<size_t>(i)], heights[static_cast<size_t>(i)], minCodeSize,
                       blocks[static_cast<size_t>(i)]);
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint8_t>().swap(blocks[static_cast<size_t>(i)]);
    if (const int e = out.Write(bytes.data(), bytes.size()); e != 0) return GifCodeOfErrno(e);
    mFlags.percent.store(static_cast<int>(90 + 8.0 * (i + 1) / count));
  }
  bytes.clear();
  GifWriteComment(bytes, comment);
  // The trailer byte that ends a GIF stream.
  bytes.push_back(0x3B);
  if (const int e = out.Write(bytes.data(), bytes.size()); e != 0) return GifCodeOfErrno(e);
  if (const int e = out.Commit(); e != 0) return GifCodeOfErrno(e);
  mFlags.percent.store(99);
  return kGifOk;
}

int CGifMovieJob::Run(const std::filesystem::path& output, const std::filesystem::path& frameFolder, int frameCount,
                      const std::string& comment, bool loop, int delay, bool dither) {
  mDither = dither;
  int result = kGifOk;
  // The lambda writes to a local by reference, so this call must not return before the worker has
  // finished.
  CvRunJobOnWorker(mFlags, false, 1,
                   [&] { result = WriteGif(output, frameFolder, frameCount, comment, loop, delay); });
  mFlags.cancel.store(1);
  return result;
}
