/*
 * Builds small PNG frames, has CGifMovieJob turn them into an animated GIF, and checks the file
 * both through giflib and at fixed byte offsets. The fixture keeps the two paths that its helpers
 * share: Frame fills the frame folder, Write runs a job on it, and Read or FirstMinCodeSize looks
 * at the output. Frames must therefore be made before Write, and the file is read only after a
 * successful Write. The cases cover palette size, screen size, transparency, identical output for
 * different thread counts and batches, and the cleanup after a cancel or failure.
 */
#include "formats/CGifMovieJob.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <functional>
#include <vector>

#include "PackageTestSupport.h"
#include "core/CvImage.h"
#include "formats/CvGifEncoder.h"
#include "formats/CvQPictureSave.h"

namespace gif_movie_job_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using Pixel = std::array<uint8_t, 4>;

class GifMovie : public packagetest::TempFolderTest {
 protected:
  // The base SetUp comes first because both paths are built from mRoot. Only the frame folder is
  // created, so a file at `out` can only come from a job.
  void SetUp() override {
    TempFolderTest::SetUp();
    frames = mRoot / "frames";
    out = mRoot / "movie.gif";
    fs::create_directory(frames);
  }
  // Frame 1000 + i of w x h; `alpha` writes an RGBA PNG.
  void Frame(int i, int w, int h, const std::function<Pixel(int x, int y)>& pixel, bool alpha = false) {
    CvImage image;
    image.mWidth = w;
    image.mHeight = h;
    image.mPixels = CvImageAllocPixels(w, h);
    // Pixel rows are stored bottom row first, while the callback counts y from the top. For an 8 x
    // 6 frame, y = 0 goes to stored row 5, which starts at byte 5 * 8 * 4 = 160.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memcpy(image.mPixels + (static_cast<size_t>(h - 1 - y) * w + x) * 4, pixel(x, y).data(), 4);
    const fs::path path = frames / (std::to_string(1000 + i) + ".png");
    if (!alpha) {
      ASSERT_EQ(CvSavePictureFile(path, image), 0);
      return;
    }
    png_image png;
    // libpng's simplified API wants the structure zeroed and the version set before any other use.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(w);
    png.height = static_cast<png_uint_32>(h);
    png.format = PNG_FORMAT_RGBA;
    // The negative stride tells libpng that the rows lie bottom-up in memory, so the PNG comes out
    // the same way up as the callback described it.
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, image.mPixels, -w * 4, nullptr));
  }
  int Write(int count, CGifMovieJob& job, int delay = 6) {
    return job.WriteGif(out, frames, count, "Created using Morvex5", true, delay);
  }
  // Returns the file fully read into SavedImages, and the caller must close it with DGifCloseFile.
  // A failed open is recorded and gives null, so callers assert on the pointer before using it.
  GifFileType* Read() {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(out.c_str(), &error);
    EXPECT_NE(gif, nullptr);
    if (gif != nullptr) {
      EXPECT_EQ(DGifSlurp(gif), GIF_OK);
    }
    return gif;
  }
  // The LZW minimum code size of the first image block.
  int FirstMinCodeSize(int paletteSize) {
    const Bytes b = testsupport::ReadBytes(out);
    // Header, table, looping extension (19 bytes), graphic control (8).
    const size_t at = 13 + 3 * static_cast<size_t>(paletteSize) + 19 + 8;
    // 0x2C opens an image descriptor. The descriptor takes 10 bytes with its separator and no
    // local table follows, so the code size is the byte at +10.
    EXPECT_EQ(b[at], 0x2C);
    return b[at + 10];
  }

  fs::path frames;
  fs::path out;
};

const Pixel kRed{255, 0, 0, 255}, kGreen{0, 200, 0, 255}, kBlue{0, 0, 255, 255};

TEST_F(GifMovie, ThreeColoursGiveFourEntriesLoopDelaysAndComment) {
  Frame(0, 8, 6, [](int x, int) { return x < 4 ? kRed : kGreen; });
  Frame(1, 8, 6, [](int, int y) { return y < 2 ? kBlue : kRed; });
  Frame(2, 8, 6, [](int, int) { return kGreen; });
  CGifMovieJob job;
  // Integer division makes this delay 6, the value expected in every graphic control block below.
  ASSERT_EQ(Write(3, job, 100 / 15), kGifOk);
  EXPECT_EQ(job.mFlags.percent.load(), 99);

  const Bytes bytes = testsupport::ReadBytes(out);
  // The low three bits n stand for 2^(n+1) entries, so 1 means 4. The top bit marks a global
  // table.
  EXPECT_EQ(bytes[10], 0xF1);  // global table of 4 entries
  EXPECT_EQ(FirstMinCodeSize(4), 2);
  GifFileType* gif = Read();
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->SWidth, 8);
  EXPECT_EQ(gif->SHeight, 6);
  ASSERT_EQ(gif->SColorMap->ColorCount, 4);
  // Three colours leave the last of the four entries unused by any pixel; it holds magenta.
  const GifColorType& reserved = gif->SColorMap->Colors[3];
  EXPECT_EQ((std::array<int, 3>{reserved.Red, reserved.Green, reserved.Blue}), (std::array<int, 3>{255, 0, 255}));
  ASSERT_EQ(gif->ImageCount, 3);
  // Goes through the global table, with 8 as the frame width: pixel (6, 5) is raster index 5 * 8 +
  // 6 = 46. Alpha is filled in as 255 so that the result compares equal to the opaque constants.
  auto colourAt = [&](int frame, int x, int y) {
    const GifColorType& c = gif->SColorMap->Colors[gif->SavedImages[frame].RasterBits[y * 8 + x]];
    return Pixel{c.Red, c.Green, c.Blue, 255};
  };
  EXPECT_EQ(colourAt(0, 1, 1), kRed);
  EXPECT_EQ(colourAt(0, 6, 5), kGreen);
  EXPECT_EQ(colourAt(1, 0, 0), kBlue);
  EXPECT_EQ(colourAt(1, 0, 5), kRed);
  for (int i = 0; i < 3; ++i) {
    GraphicsControlBlock gcb{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DisposalMode, DISPOSE_BACKGROUND);
    EXPECT_EQ(gcb.DelayTime, 6);
    EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
  }
  // NETSCAPE 2.0 looping for ever, then the comment after the last frame.
  bool looping = false;
  // giflib attaches the extensions found before an image to that image, and those after the last
  // image to the file itself. The loop setting is therefore looked for here and the comment in
  // gif->ExtensionBlocks.
  const SavedImage& first = gif->SavedImages[0];
  for (int k = 0; k + 1 < first.ExtensionBlockCount; ++k) {
    const ExtensionBlock& e = first.ExtensionBlocks[k];
    if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 && std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0) {
      const ExtensionBlock& data = first.ExtensionBlocks[k + 1];
      // The data block is a sub-block id of 1 and a 16-bit loop count, where 0 means without end.
      looping = data.ByteCount == 3 && data.Bytes[0] == 1 && data.Bytes[1] == 0 && data.Bytes[2] == 0;
    }
  }
  EXPECT_TRUE(looping);
  bool comment = false;
  for (int k = 0; k < gif->ExtensionBlockCount; ++k) {
    const ExtensionBlock& e = gif->ExtensionBlocks[k];
    comment |= e.Function == COMMENT_EXT_FUNC_CODE &&
               std::string(reinterpret_cast<char*>(e.Bytes), static_cast<size_t>(e.ByteCount)) == "Created using Morvex5";
  }
  EXPECT_TRUE(comment);
  int error = 0;
  DGifCloseFile(gif, &error);
}

TEST_F(GifMovie, PaletteSizesFollowTheColourCount) {
  struct Case {
    int distinct, size;
  };
  // One entry is kept back, then the size is rounded up to a power of two and capped at 256: 3 + 1
  // = 4 stays 4, 4 + 1 = 5 becomes 8, and 600 becomes 256.
  for (const Case c : {Case{1, 2}, Case{3, 4}, Case{4, 8}, Case{255, 256}, Case{600, 256}})
    EXPECT_EQ(CGifMovieJob::PaletteSizeFor(c.distinct), c.size) << c.distinct;

  Frame(0, 5, 5, [](int, int) { return kBlue; });
  CGifMovieJob one;
  ASSERT_EQ(Write(1, one), kGifOk);
  EXPECT_EQ(testsupport::ReadBytes(out)[10], 0xF0);
  // Even a two-entry table needs a code size of 2, the smallest that GIF allows.
  EXPECT_EQ(FirstMinCodeSize(2), 2);

  // Replaces frame 0 with 600 pixels that all differ in colour, more than a GIF table can hold.
  Frame(0, 30, 20, [](int x, int y) {
    return Pixel{static_cast<uint8_t>(x * 8), static_cast<uint8_t>(y * 12), static_cast<uint8_t>((x + y) & 1), 255};
  });
  CGifMovieJob many;
  ASSERT_EQ(Write(1, many), kGifOk);
  EXPECT_EQ(testsupport::ReadBytes(out)[10], 0xF7);
  EXPECT_EQ(FirstMinCodeSize(256), 8);
}

TEST_F(GifMovie, ScreenTakesTheLargestSidesAndFramesKeepTheirOwn) {
  Frame(0, 320, 240, [](int, int) { return kRed; });
  Frame(1, 400, 200, [](int, int) { return kGreen; });
  CGifMovieJob job;
  ASSERT_EQ(Write(2, job), kGifOk);
  GifFileType* gif = Read();
  ASSERT_NE(gif, nullptr);
  // Width and height are maximised separately, so the 400 x 240 screen matches neither frame.
  EXPECT_EQ(gif->SWidth, 400);
  EXPECT_EQ(gif->SHeight, 240);
  ASSERT_EQ(gif->ImageCount, 2);
  EXPECT_EQ(gif->SavedImages[0].ImageDesc.Width, 320);
  EXPECT_EQ(gif->SavedImages[1].ImageDesc.Width, 400);
  EXPECT_EQ(gif->SavedImages[1].ImageDesc.Height, 200);
  int error = 0;
  DGifCloseFile(gif, &error);
}

TEST_F(GifMovie, AlphaFramesGetTheTransparentIndex) {
  Frame(0, 4, 4, [](int x, int) { return x < 2 ? Pixel{0, 0, 0, 0} : kRed; }, true);
  Frame(1, 4, 4, [](int, int) { return kGreen; });
  CGifMovieJob job;
  ASSERT_EQ(Write(2, job), kGifOk);
  GifFileType* gif = Read();
  ASSERT_NE(gif, nullptr);
  // The transparent index is the last table entry. Raster index 0 lies in the clear left half of
  // the frame and index 3 in the red right half.
  const int size = gif->SColorMap->ColorCount;
  GraphicsControlBlock gcb{};
  ASSERT_EQ(DGifSavedExtensionToGCB(gif, 0, &gcb), GIF_OK);
  EXPECT_EQ(gcb.TransparentColor, size - 1);
  EXPECT_EQ(gif->SavedImages[0].RasterBits[0], size - 1);
  EXPECT_NE(gif->SavedImages[0].RasterBits[3], size - 1);
  ASSERT_EQ(DGifSavedExtensionToGCB(gif, 1, &gcb), GIF_OK);
  EXPECT_EQ(gcb.TransparentColor, NO_TRANSPARENT_COLOR);
  int error = 0;
  DGifCloseFile(gif, &error);
}

TEST_F(GifMovie, ThreadsAndBatchesDoNotChangeTheFile) {
  for (int i = 0; i < 7; ++i)
    Frame(i, 40, 30, [i](int x, int y) {
      // Every frame has 1200 different colours, so the reduction to one palette must also give the
      // same result whatever the threads. The red value may pass 255 and wrap: 39 * 6 + 60 = 294
      // becomes 38.
      return Pixel{static_cast<uint8_t>(x * 6 + i * 10), static_cast<uint8_t>(y * 8), static_cast<uint8_t>(i * 30), 255};
    });
  CGifMovieJob serial;
  serial.mThreads = 1;
  ASSERT_EQ(Write(7, serial), kGifOk);
  const Bytes expected = testsupport::ReadBytes(out);
  for (int threads : {3, 8}) {
    CGifMovieJob parallel;
    parallel.mThreads = threads;
    // That is 9602 bytes against 4800 for a frame, so seven frames need four batches, the last
    // with a single frame.
    parallel.mMemoryBudget = 40 * 30 * 4 * 2 + 2;  // two frames per batch
    ASSERT_EQ(Write(7, parallel), kGifOk);
    EXPECT_EQ(testsupport::ReadBytes(out), expected) << threads;
  }
  CGifMovieJob dithered;
  dithered.mDither = true;
  ASSERT_EQ(Write(7, dithered), kGifOk);
  GifFileType* gif = Read();
  ASSERT_NE(gif, nullptr);
  EXPECT_EQ(gif->ImageCount, 7);
  int error = 0;
  DGifCloseFile(gif, &error);
}

TEST_F(GifMovie, CancelAndMissingFramesLeaveNoFile) {
  Frame(0, 4, 4, [](int, int) { return kRed; });
  Frame(1, 4, 4, [](int, int) { return kBlue; });
  CGifMovieJob cancelled;
  cancelled.mFlags.cancel.store(1);
  EXPECT_EQ(Write(2, cancelled), kGifCancelled);
  EXPECT_FALSE(fs::exists(out));
  CGifMovieJob missing;
  // Three frames are asked for but only two exist, so the job fails after some frames could
  // already be read.
  EXPECT_EQ(Write(3, missing), kGifCannotOpen);
  EXPECT_FALSE(fs::exists(out));
  CGifMovieJob blocked;
  // The parent folder of the output does not exist.
  EXPECT_EQ(blocked.WriteGif(mRoot / "none" / "x.gif", frames, 2, "", false, 10), kGifCannotOpen);
  int files = 0;
  // Counts plain files of any name, so a forgotten temporary file fails the test as well as a
  // partial movie.
  for (const auto& e : fs::directory_iterator(mRoot)) files += e.is_regular_file();
  EXPECT_EQ(files, 0);
}

TEST_F(GifMovie, RunFollowsTheJobProtocol) {
  Frame(0, 4, 4, [](int, int) { return kRed; });
  CGifMovieJob job;
  EXPECT_EQ(job.Run(out, frames, 1, "c", true, 8), kGifOk);
  EXPECT_TRUE(job.mFlags.Done());
  // Cancelled also reads true after a successful Run, so the return code has to tell success from
  // a cancel.
  EXPECT_TRUE(job.mFlags.Cancelled());
  EXPECT_TRUE(fs::exists(out));
}

}  // namespace gif_movie_job_test
