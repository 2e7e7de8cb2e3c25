/*
 * Runs the AVI writer on small folders of generated frames and checks the resulting file byte by
 * byte. A test builds frames, points a job at them and calls WriteAvi, or Run for the path through
 * the codec dialog; AviRead then splits the output into header chunks, frame chunks and index
 * entries, and ExpectStream compares those with what went in. Other tests compare pixels, have
 * ffmpeg decode the movie, and check that a failed or cancelled job leaves an existing file as it
 * was. The last test drives CvAviFile directly to reach the size limit.
 */
#include "formats/CAviWriter.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "MovieTestSupport.h"
#include "tests/formats/ReaderTestSupport.h"
#include "core/CvImage.h"
#include "formats/CvMovieFolder.h"

namespace avi_writer_test {

using namespace movietest;
using packagetest::Bytes;

// An AVI file read back chunk by chunk, without our writer's help.
struct AviRead {
  // Set only after the whole file has been walked. While it is false, error tells why, and the
  // lists may hold what was collected before the stop.
  bool ok = false;
  std::string error;
  uint32_t riffSize = 0;
  std::map<std::string, Bytes> headers;  // avih, strh, strf, strn
  struct Chunk {
    std::string id;
    uint32_t offset;  // from the "movi" tag
    Bytes data;
  };
  std::vector<Chunk> frames;
  struct Entry {
    std::string id;
    uint32_t flags, offset, size;
  };
  std::vector<Entry> index;

  std::string Tag(const Bytes& b, size_t at) { return std::string(b.begin() + at, b.begin() + at + 4); }

  explicit AviRead(const Bytes& b) {
    if (b.size() < 12 || Tag(b, 0) != "RIFF" || Tag(b, 8) != "AVI ") {
      error = "no RIFF AVI head";
      return;
    }
    riffSize = Le32(&b[4]);
    // The RIFF size leaves out its own tag and size field, hence the 8: a file of 1000 bytes must
    // say 992.
    if (riffSize + 8 != b.size()) {
      error = "RIFF size " + std::to_string(riffSize) + " for " + std::to_string(b.size()) + " bytes";
      return;
    }
    if (!Walk(b, 12, b.size(), 0)) return;
    ok = true;
  }
  // Goes through the chunks between at and end and calls itself for each LIST, so nested lists end
  // up in the same flat members. moviTag is the position of the "movi" tag, handed down so that
  // frame offsets can be counted from it. Returns false as soon as a chunk claims more bytes than
  // its list has left.
  bool Walk(const Bytes& b, size_t at, size_t end, size_t moviTag) {
    while (at + 8 <= end) {
      const std::string id = Tag(b, at);
      const uint32_t size = Le32(&b[at + 4]);
      if (at + 8 + size > end) {
        error = "chunk " + id + " runs past its list";
        return false;
      }
      if (id == "LIST") {
        const std::string kind = Tag(b, at + 8);
        // A list's size counts its four-byte kind, so the children start at at + 12 but end at at
        // + 8 + size. The first frame in "movi" therefore gets offset 4, not 0.
        if (!Walk(b, at + 12, at + 8 + size, kind == "movi" ? at + 8 : moviTag)) return false;
      } else if (id == "idx1") {
        // An index entry is 16 bytes: chunk id, flags, offset and size, each four bytes long.
        for (size_t e = at + 8; e + 16 <= at + 8 + size; e += 16)
          index.push_back({Tag(b, e), Le32(&b[e + 4]), Le32(&b[e + 8]), Le32(&b[e + 12])});
      } else if (id.size() == 4 && id[0] == '0' && id[1] == '0') {
        frames.push_back({id, static_cast<uint32_t>(at - moviTag), Bytes(b.begin() + at + 8, b.begin() + at + 8 + size)});
      } else {
        // Keyed by id alone, so a second chunk with the same id would replace the first; enough
        // for a file with one stream.
        headers[id] = Bytes(b.begin() + at + 8, b.begin() + at + 8 + size);
      }
      // RIFF chunks start on even positions, and the pad byte is not counted in size: a chunk of
      // 21 bytes moves at by 8 + 21 + 1 = 30.
      at += 8 + size + (size & 1);
    }
    return true;
  }
};

class AviWriter : public MovieFolderTest {
 protected:
  fs::path Out() const { return mRoot / "movie.avi"; }
  // Fills in what Run would otherwise take from its arguments and the codec dialog, so that
  // WriteAvi can be called directly.
  void Prepare(CAviWriter& job, CvAviCodec codec, int fps = 15) {
    job.mOutput = Out();
    job.mFrameFolder = mFrames;
    job.mFps = fps;
    job.mCodec = codec;
    job.mQuality = 95;
    job.mThreads = 2;
    job.mStartDelayMs = 0;
  }
  // Checks the headers every file carries.
  void ExpectStream(const AviRead& avi, const char* handler, int fps, int frames, int w, int h, int bits) {
    ASSERT_TRUE(avi.ok) << avi.error;
    const Bytes& avih = avi.headers.at("avih");
    ASSERT_EQ(avih.size(), 56u);
    // Microseconds per frame, cut to a whole number: 12 fps gives 83333. The exact rate is the
    // rate and scale pair in strh, checked below.
    EXPECT_EQ(Le32(&avih[0]), static_cast<uint32_t>(1000000 / fps));
    EXPECT_EQ(Le32(&avih[12]) & 0x10u, 0x10u);  // has an index
    EXPECT_EQ(Le32(&avih[16]), static_cast<uint32_t>(frames));
    EXPECT_EQ(Le32(&avih[24]), 1u);  // one stream
    EXPECT_EQ(Le32(&avih[32]), static_cast<uint32_t>(w));
    EXPECT_EQ(Le32(&avih[36]), static_cast<uint32_t>(h));
    const Bytes& strh = avi.headers.at("strh");
    ASSERT_EQ(strh.size(), 56u);
    EXPECT_EQ(std::string(strh.begin(), strh.begin() + 4), "vids");
    EXPECT_EQ(std::string(strh.begin() + 4, strh.begin() + 8), handler);
    EXPECT_EQ(Le32(&strh[20]), 1u);                               // scale
    EXPECT_EQ(Le32(&strh[24]), static_cast<uint32_t>(fps));       // rate
    EXPECT_EQ(Le32(&strh[32]), static_cast<uint32_t>(frames));    // length
    EXPECT_EQ(Le32(&strh[40]), 0xFFFFFFFFu);                      // quality: default
    // The frame rectangle as four 16-bit numbers: left, top, right, bottom.
    EXPECT_EQ(Le16(&strh[48]), 0);
    EXPECT_EQ(Le16(&strh[50]), 0);
    EXPECT_EQ(Le16(&strh[52]), w);
    EXPECT_EQ(Le16(&strh[54]), h);
    const Bytes& strf = avi.headers.at("strf");
    ASSERT_EQ(strf.size(), 40u);
    EXPECT_EQ(Le32(&strf[0]), 40u);
    EXPECT_EQ(Le32(&strf[4]), static_cast<uint32_t>(w));
    // In a bitmap header a positive height means that the bottom row is stored first, which the
    // pixel checks of the uncompressed test rely on.
    EXPECT_EQ(Le32(&strf[8]), static_cast<uint32_t>(h));
    EXPECT_EQ(Le16(&strf[12]), 1);
    EXPECT_EQ(Le16(&strf[14]), bits);
    const Bytes& strn = avi.headers.at("strn");
    EXPECT_STREQ(reinterpret_cast<const char*>(strn.data()), "Video #1");
    // One key frame per frame, the index pointing at each chunk.
    ASSERT_EQ(avi.frames.size(), static_cast<size_t>(frames));
    ASSERT_EQ(avi.index.size(), static_cast<size_t>(frames));
    for (size_t i = 0; i < avi.frames.size(); ++i) {
      EXPECT_EQ(avi.index[i].id, avi.frames[i].id);
      EXPECT_EQ(avi.index[i].flags, 0x10u);
      EXPECT_EQ(avi.index[i].offset, avi.frames[i].offset);
      EXPECT_EQ(avi.index[i].size, avi.frames[i].data.size());
    }
  }
};

TEST_F(AviWriter, UncompressedFramesHoldTheSourcePixelsBottomRowFirst) {
  constexpr int w = 7, h = 5, n = 10;  // odd width: rows padded to 4 bytes
  MakeFrames(n, w, h);
  CAviWriter job;
  Prepare(job, kAviCodecDib, 12);
  std::vector<int> percents;
  job.mPercentObserver = [&](int p) { percents.push_back(p); };
  ASSERT_EQ(job.WriteAvi(), kMovieOk);
  EXPECT_TRUE(job.mSuccess);
  // Ten frames make steps of 10 percent. The list starts at 0 and stops at 90, so each value
  // counts the frames before the current one.
  EXPECT_EQ(percents, (std::vector<int>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
  const AviRead avi(testsupport::ReadBytes(Out()));
  ExpectStream(avi, "DIB ", 12, n, w, h, 24);
  const size_t row = 24;  // 7 x 3 = 21, aligned to 24
  EXPECT_EQ(Le32(&avi.headers.at("strf")[20]), row * h);
  EXPECT_EQ(Le32(&avi.headers.at("strf")[16]), 0u);  // no compression
  for (int f = 0; f < n; ++f) {
    const Bytes& data = avi.frames[static_cast<size_t>(f)].data;
    EXPECT_EQ(avi.frames[static_cast<size_t>(f)].id, "00db");
    ASSERT_EQ(data.size(), row * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const Pixel p = Pattern(f, x, y);
        // Source row 0 is the last one stored: with h = 5 it begins at 4 * 24 = 96. The bytes of a
        // pixel are blue, green, red, so they are swapped back for the comparison.
        const uint8_t* d = &data[static_cast<size_t>(h - 1 - y) * row + static_cast<size_t>(x) * 3];
        ASSERT_EQ((Pixel{d[2], d[1], d[0]}), p) << "frame " << f << " at " << x << "," << y;
      }
  }
  // The exact listing also fails if a work file is left beside the movie.
  EXPECT_EQ(Names(mRoot), (std::vector<std::string>{"frames", "movie.avi", "tmp"}));
}

TEST_F(AviWriter, MotionJpegFramesDecodeToTheSourcePixels) {
  constexpr int w = 32, h = 24, n = 3;
  MakeFrames(n, w, h, Smooth);
  CAviWriter job;
  Prepare(job, kAviCodecMjpeg, 25);
  ASSERT_EQ(job.WriteAvi(), kMovieOk);
  const AviRead avi(testsupport::ReadBytes(Out()));
  ExpectStream(avi, "MJPG", 25, n, w, h, 24);
  // The compression field repeats the handler's code; for uncompressed frames it is 0.
  EXPECT_EQ(std::string(avi.headers.at("strf").begin() + 16, avi.headers.at("strf").begin() + 20), "MJPG");
  for (int f = 0; f < n; ++f) {
    // The suffix "dc" marks compressed frame data, "db" an uncompressed bitmap.
    EXPECT_EQ(avi.frames[static_cast<size_t>(f)].id, "00dc");
    ExpectSmoothJpeg(avi.frames[static_cast<size_t>(f)].data, f, w, h, 6);
    // An ASSERT inside a helper leaves only that helper, so the loop has to stop itself.
    if (HasFatalFailure()) return;
  }
}

// An independent reader: ffmpeg decodes the frames back to the source
// pixels (CMovieProbeTest checks codec, size, rate and count).
TEST_F(AviWriter, FfmpegDecodesTheSourcePixels) {
  REQUIRE_READER("ffmpeg");
  constexpr int w = 8, h = 6, n = 4;
  MakeFrames(n, w, h);
  CAviWriter job;
  Prepare(job, kAviCodecDib, 15);
  ASSERT_EQ(job.WriteAvi(), kMovieOk);
  const std::string decode = "ffmpeg -v error -i '" + Out().string() + "' -f rawvideo -pix_fmt rgb24 '" +
                             (mRoot / "raw.rgb").string() + "'";
  ASSERT_EQ(std::system(decode.c_str()), 0);
  const Bytes raw = testsupport::ReadBytes(mRoot / "raw.rgb");
  ASSERT_EQ(raw.size(), static_cast<size_t>(n * w * h * 3));
  for (int f = 0; f < n; ++f)
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // The raw output is top row first, red before blue and without row padding, unlike the
        // AVI. Frame 1, row 2, column 3 is at ((1 * 6 + 2) * 8 + 3) * 3 = 201.
        const uint8_t* d = &raw[((static_cast<size_t>(f) * h + y) * w + x) * 3];
        ASSERT_EQ((Pixel{d[0], d[1], d[2]}), Pattern(f, x, y));
      }
}

TEST_F(AviWriter, FailuresAndCancelLeaveNoFileAndKeepTheOldOne) {
  MakeFrames(4, 6, 4);
  packagetest::WriteAll(Out(), {'o', 'l', 'd'});
  struct Case {
    const char* name;
    std::function<void(CAviWriter&)> arrange;
    int code;
  };
  const Case cases[] = {
      {"cancelled", [](CAviWriter& j) { j.mFlags.cancel.store(1); }, kMovieCancelled},
      {"frame not loading",
       [this](CAviWriter&) { packagetest::WriteAll(mFrames / "1002.png", {'b', 'a', 'd'}); }, kMovieCannotOpen},
      {"frame of another size", [this](CAviWriter&) { MakeFrame(2, 5, 4); }, kMovieCannotOpen},
      {"no frames", [this](CAviWriter& j) { j.mFrameFolder = mRoot / "none"; }, kMovieCannotOpen},
  };
  for (const Case& c : cases) {
    // Restores the frames, since an earlier case may have overwritten one of them.
    MakeFrames(4, 6, 4);
    CAviWriter job;
    Prepare(job, kAviCodecDib);
    c.arrange(job);
    EXPECT_EQ(job.WriteAvi(), c.code) << c.name;
    EXPECT_FALSE(job.mSuccess) << c.name;
    EXPECT_EQ(testsupport::ReadBytes(Out()), (Bytes{'o', 'l', 'd'})) << c.name;
    EXPECT_EQ(Names(mRoot), (std::vector<std::string>{"frames", "movie.avi", "tmp"})) << c.name;
  }
  // A good run replaces it.
  MakeFrames(4, 6, 4);
  CAviWriter job;
  Prepare(job, kAviCodecDib);
  ASSERT_EQ(job.WriteAvi(), kMovieOk);
  EXPECT_EQ(AviRead(testsupport::ReadBytes(Out())).frames.size(), 4u);
}

TEST_F(AviWriter, FramesWithAlphaAreWrittenAs32Bits) {
  // A frame folder whose frames carry alpha keeps it in uncompressed frames.
  CvImage image;
  image.mWidth = 3;
  image.mHeight = 2;
  image.mPixels = CvImageAllocPixels(3, 2);
  for (int i = 0; i < 6; ++i) {
    image.mPixels[i * 4] = static_cast<uint8_t>(i * 10);
    image.mPixels[i * 4 + 1] = 1;
    image.mPixels[i * 4 + 2] = 2;
    image.mPixels[i * 4 + 3] = static_cast<uint8_t>(100 + i);
  }
  // Written through libpng with an alpha channel.
  png_image p;
  // libpng wants the structure zeroed and the version set before its simplified calls.
  std::memset(&p, 0, sizeof p);
  p.version = PNG_IMAGE_VERSION;
  p.width = 3;
  p.height = 2;
  p.format = PNG_FORMAT_RGBA;
  // The negative stride tells libpng that the buffer holds the bottom row first. That is also the
  // order of rows in the AVI, so pixel i of the buffer is compared with pixel i of the frame
  // below.
  ASSERT_TRUE(png_image_write_to_file(&p, (mFrames / "1000.png").c_str(), 0, image.mPixels, -3 * 4, nullptr));
  CAviWriter job;
  Prepare(job, kAviCodecDib);
  ASSERT_EQ(job.WriteAvi(), kMovieOk);
  const AviRead avi(testsupport::ReadBytes(Out()));
  ExpectStream(avi, "DIB ", 15, 1, 3, 2, 32);
  const Bytes& d = avi.frames[0].data;
  // Two rows of 3 * 4 = 12 bytes, already a multiple of 4, so there is no padding.
  ASSERT_EQ(d.size(), 24u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(d[static_cast<size_t>(i) * 4 + 2], i * 10);
    EXPECT_EQ(d[static_cast<size_t>(i) * 4 + 3], 100 + i);
  }
}

// The save as the player starts it: the codec dialog, then the job.
TEST_F(AviWriter, RunAsksForTheCodecAndReportsFailures) {
  MakeFrames(3, 8, 8, Smooth);
  CAviWriter job;
  job.mStartDelayMs = 0;

  // A cancelled dialog gives the same return value as a failure, but no message; the empty mTexts
  // below tells them apart.
  mSink.mAnswer = kCvAnswerCancel;  // the codec dialog cancelled: nothing starts
  EXPECT_EQ(job.Run(Out(), mFrames, 10, nullptr), 1);
  EXPECT_EQ(mSink.mDialogs, (std::vector<int>{kCvDlgVideoCompressor}));
  EXPECT_EQ(mSink.mSeen.Int("width"), 8);
  EXPECT_FALSE(fs::exists(Out()));
  EXPECT_TRUE(mSink.mTexts.empty());

  mSink.mAnswer = kCvAnswerOk;
  mSink.mValues = {{"codec", kAviCodecMjpeg}, {"quality", 80}};
  EXPECT_EQ(job.Run(Out(), mFrames, 10, nullptr), 0);
  EXPECT_EQ(job.mCodec, kAviCodecMjpeg);
  EXPECT_EQ(job.mQuality, 80);
  EXPECT_TRUE(job.mFlags.Done());
  EXPECT_EQ(AviRead(testsupport::ReadBytes(Out())).frames.size(), 3u);
  EXPECT_TRUE(mSink.mTexts.empty());
  // The next dialog starts from the last choice.
  mSink.mValues.clear();
  // Without this, the movie of the run before would still be there and the last check on this job
  // would fail.
  fs::remove(Out());
  packagetest::WriteAll(mFrames / "1001.png", {'x'});  // a frame that fails midway
  // A new object, and the sink supplies no values now, so the codec expected below is the one
  // chosen in the run of the other job.
  CAviWriter failing;
  failing.mStartDelayMs = 0;
  EXPECT_EQ(failing.Run(Out(), mFrames, 10, nullptr), 1);
  EXPECT_EQ(mSink.mSeen.Int("codec"), kAviCodecMjpeg);
  EXPECT_EQ(mSink.mTexts, (std::vector<std::string>{"AVIファイルの作成に失敗しました"}));
  EXPECT_FALSE(fs::exists(Out()));

  // No frames: no dialog, nothing written.
  mSink.mDialogs.clear();
  // The default start delay can stay, as this run is expected to end before the dialog.
  CAviWriter empty;
  EXPECT_EQ(empty.Run(Out(), mRoot / "tmp", 10, nullptr), 1);
  EXPECT_TRUE(mSink.mDialogs.empty());
}

TEST(AviFile, RefusesToGrowPastWhatRiffSizesCount) {
  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char dir[] = "/tmp/avilimitXXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const fs::path out = fs::path(dir) / "big.avi";
  CvAviFile file;
  ASSERT_EQ(file.Begin(out, 2, 2, 24, 10, kAviCodecDib), 0);
  // One full 2 x 2 frame at 24 bits: a row of 6 bytes is padded to 8, times two rows.
  static const uint8_t frame[16] = {};
  EXPECT_EQ(file.AddFrame(frame, sizeof frame), 0);
  // The size itself still fits in 32 bits, but with the chunk header and the data already written
  // the RIFF size would not.
  EXPECT_EQ(file.AddFrame(frame, size_t{0xFFFFFFF0u}), EFBIG);  // never read: refused by size first
  file.Discard();
  EXPECT_FALSE(fs::exists(out));
  fs::remove_all(dir);
}

}  // namespace avi_writer_test
