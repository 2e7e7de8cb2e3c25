/*
 * Has CSwfMovieJob write SWF movies from frame folders, then reads them back with a small parser
 * that shares no code with the writer. SwfRead walks the file tag by tag and passes shape tags to
 * ReadShape, and both use BitReader for the packed bit fields. A malformed file makes the parser
 * throw; SwfRead catches this and keeps the text, so a test must check `ok` before trusting the
 * other fields. The tests compare ids, outlines, display order and progress, and then cover
 * failures, cancelling and the limit of 1024 frames.
 */
#include "formats/CSwfMovieJob.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "MovieTestSupport.h"
#include "formats/CvMovieFolder.h"

namespace swf_movie_job_test {

using namespace movietest;
using packagetest::Bytes;

// Bit fields, most significant bit first.
class BitReader {
 public:
  // Keeps a reference, so the bytes must outlive the reader. `at` is a byte offset, and reading
  // starts at that byte's top bit.
  BitReader(const Bytes& b, size_t at) : mB(b), mAt(at) {}
  uint32_t Get(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i) {
      if (mAt >= mB.size()) throw std::runtime_error("bits past the end");
      // Each bit is shifted in from the right: for the byte 0x78, Get(5) takes 01111 and returns
      // 15.
      v = v << 1 | ((mB[mAt] >> (7 - mBit)) & 1);
      if (++mBit == 8) {
        mBit = 0;
        ++mAt;
      }
    }
    return v;
  }
  int32_t GetSigned(int bits) {
    // A width of 0 is legal and means 0; without this test the shift below would be by -1.
    if (bits == 0) return 0;
    const uint32_t v = Get(bits);
    // Two's complement in `bits` bits: the four bits 1101 are 13, and setting all higher bits
    // gives -3.
    return (v & (1u << (bits - 1))) ? static_cast<int32_t>(v | ~((1u << bits) - 1)) : static_cast<int32_t>(v);
  }
  // The next whole byte.
  size_t Align() {
    // A partly read byte is skipped, while a position already on a byte boundary stays where it
    // is.
    if (mBit != 0) {
      mBit = 0;
      ++mAt;
    }
    return mAt;
  }

 private:
  const Bytes& mB;
  size_t mAt;
  int mBit = 0;
};

struct Rect {
  int32_t xMin, xMax, yMin, yMax;
};

// A 5-bit field gives the width of the four signed values after it. For a stage of 800 x 600 twips
// that is 11 bits each, 5 + 44 = 49 bits in all, so the caller must Align before reading whole
// bytes.
Rect ReadRect(BitReader& r) {
  const int bits = static_cast<int>(r.Get(5));
  Rect rect;
  rect.xMin = r.GetSigned(bits);
  rect.xMax = r.GetSigned(bits);
  rect.yMin = r.GetSigned(bits);
  rect.yMax = r.GetSigned(bits);
  return rect;
}

// A shape read back: its id, bounds, the bitmap its one fill shows, and the
// outline as points in twips.
struct Shape {
  uint16_t id = 0;
  Rect bounds{};
  uint8_t fillType = 0;
  uint16_t bitmap = 0;
  // 16.16 fixed point.
  int32_t scaleX = 0, scaleY = 0;
  // -1 means that the shape never selected a fill on that side.
  int fill0 = -1, fill1 = -1;
  std::vector<std::pair<int32_t, int32_t>> points;
};

// Reads the body of a shape tag in file order: id, bounds, one bitmap fill with its matrix, an
// empty line style list, then the edge records. Each part starts where the previous one ended, so
// even values that are not checked have to be read.
Shape ReadShape(const Bytes& d) {
  Shape s;
  s.id = Le16(&d[0]);
  BitReader r(d, 2);
  s.bounds = ReadRect(r);
  size_t at = r.Align();
  EXPECT_EQ(d[at], 1);  // one fill style
  s.fillType = d[at + 1];
  s.bitmap = Le16(&d[at + 2]);
  // The matrix follows the style count, the fill type and the two-byte bitmap id. Scale and
  // rotation are each present only if their leading bit is set; the translation is always there.
  BitReader m(d, at + 4);
  if (m.Get(1)) {
    const int bits = static_cast<int>(m.Get(5));
    s.scaleX = m.GetSigned(bits);
    s.scaleY = m.GetSigned(bits);
  }
  if (m.Get(1)) {
    const int bits = static_cast<int>(m.Get(5));
    m.GetSigned(bits);
    m.GetSigned(bits);
  }
  const int tbits = static_cast<int>(m.Get(5));
  m.GetSigned(tbits);
  m.GetSigned(tbits);
  at = m.Align();
  EXPECT_EQ(d[at], 0);  // no line styles
  // One byte holds both index widths, fill in the upper four bits and line in the lower four.
  const int fillBits = d[at + 1] >> 4, lineBits = d[at + 1] & 15;
  BitReader e(d, at + 2);
  // Edges are stored as offsets, so the pen position is summed up here to give absolute points.
  int32_t x = 0, y = 0;
  for (;;) {
    // A leading 0 bit marks a style change, and five zero flags after it end the shape. The fields
    // follow in a fixed order: move, fill 0, fill 1, line.
    if (e.Get(1) == 0) {
      const uint32_t flags = e.Get(5);
      if (flags == 0) break;
      EXPECT_EQ(flags & 0x10, 0u);  // no new styles
      if (flags & 1) {
        const int bits = static_cast<int>(e.Get(5));
        x = e.GetSigned(bits);
        y = e.GetSigned(bits);
        s.points.push_back({x, y});
      }
      if (flags & 2) s.fill0 = static_cast<int>(e.Get(fillBits));
      if (flags & 4) s.fill1 = static_cast<int>(e.Get(fillBits));
      // The line index is dropped, but its bits must be consumed to reach the next record.
      if (flags & 8) e.Get(lineBits);
    } else {
      EXPECT_EQ(e.Get(1), 1u);  // straight edges only
      // The width is stored less 2, so the four bits cover 2 to 17.
      const int bits = static_cast<int>(e.Get(4)) + 2;
      // A set bit means that both offsets follow. Otherwise one more bit tells a vertical edge
      // from a horizontal one, and only that offset is stored.
      if (e.Get(1)) {
        x += e.GetSigned(bits);
        y += e.GetSigned(bits);
      } else if (e.Get(1)) {
        y += e.GetSigned(bits);
      } else {
        x += e.GetSigned(bits);
      }
      // An edge that does not move the pen adds no point.
      if (s.points.empty() || s.points.back() != std::make_pair(x, y)) s.points.push_back({x, y});
    }
  }
  return s;
}

// An SWF file read back tag by tag.
struct SwfRead {
  bool ok = false;
  std::string error;
  std::string signature;
  int version = 0;
  uint32_t length = 0;
  Rect stage{};
  uint16_t rate = 0;  // 8.8 fixed point
  uint16_t frameCount = 0;
  std::vector<uint8_t> background;
  std::vector<Bytes> jpegs;         // by bitmap id order
  std::vector<uint16_t> bitmapIds;
  std::vector<Shape> shapes;
  std::vector<std::string> display;  // "place <id>", "remove", "show"
  int showFrames = 0;
  bool ended = false;

  explicit SwfRead(const Bytes& b) {
    try {
      // `ok` is set only if Parse returns. After a throw, the fields read up to that point keep
      // their values.
      Parse(b);
      ok = true;
    } catch (const std::exception& e) {
      error = e.what();
    }
  }
  void Parse(const Bytes& b) {
    if (b.size() < 21) throw std::runtime_error("short file");
    signature.assign(b.begin(), b.begin() + 3);
    version = b[3];
    length = Le32(&b[4]);
    if (length != b.size()) throw std::runtime_error("length field differs from the file");
    BitReader r(b, 8);
    stage = ReadRect(r);
    size_t at = r.Align();
    rate = Le16(&b[at]);
    frameCount = Le16(&b[at + 2]);
    at += 4;
    while (at < b.size()) {
      if (ended) throw std::runtime_error("bytes after the end tag");
      if (at + 2 > b.size()) throw std::runtime_error("tag head past the end");
      // The upper ten bits are the tag code and the lower six its length: 0x0243 is code 9 with 3
      // bytes. A length of 0x3F means that the real one follows in four bytes.
      const uint16_t head = Le16(&b[at]);
      at += 2;
      const int code = head >> 6;
      uint32_t len = head & 0x3F;
      if (len == 0x3F) {
        if (at + 4 > b.size()) throw std::runtime_error("long tag head past the end");
        len = Le32(&b[at]);
        at += 4;
      }
      if (at + len > b.size()) throw std::runtime_error("tag past the end");
      // The body is copied, so a bit reader working on it throws at the end of the tag instead of
      // running on into the next one.
      const Bytes d(b.begin() + at, b.begin() + at + len);
      switch (code) {
        case 0: ended = true; break;
        case 1: ++showFrames; display.push_back("show"); break;
        case 2: shapes.push_back(ReadShape(d)); break;
        case 9: background = d; break;
        // A JPEG bitmap: two bytes of id, then the image data.
        case 21:
          bitmapIds.push_back(Le16(&d[0]));
          jpegs.emplace_back(d.begin() + 2, d.end());
          break;
        case 26:
          // The flag says that only a character id follows, with no matrix. The movie uses a
          // single depth, 1.
          EXPECT_EQ(d[0], 0x02);
          EXPECT_EQ(Le16(&d[1]), 1);
          display.push_back("place " + std::to_string(Le16(&d[3])));
          break;
        case 28:
          EXPECT_EQ(Le16(&d[0]), 1);
          display.push_back("remove");
          break;
        // Any other tag is an error, so a new kind of tag in the writer needs a case here.
        default: throw std::runtime_error("unexpected tag " + std::to_string(code));
      }
      at += len;
    }
    if (!ended) throw std::runtime_error("no end tag");
  }
};

class SwfMovie : public MovieFolderTest {
 protected:
  fs::path Out() const { return mRoot / "movie.swf"; }
  void Prepare(CSwfMovieJob& job, int fps = 12) {
    job.mOutput = Out();
    job.mFrameFolder = mFrames;
    job.mFps = fps;
    job.mThreads = 2;
    // No waiting before the work starts, which keeps the tests quick.
    job.mStartDelayMs = 0;
  }
};

TEST_F(SwfMovie, FramesBecomeJpegShapesOnTheYellowBackground) {
  constexpr int w = 40, h = 30, n = 4;
  MakeFrames(n, w, h, Smooth);
  CSwfMovieJob job;
  Prepare(job, 15);
  std::vector<int> percents;
  job.mPercentObserver = [&](int p) { percents.push_back(p); };
  ASSERT_EQ(job.WriteSwf(), kMovieOk);
  const SwfRead swf(testsupport::ReadBytes(Out()));
  ASSERT_TRUE(swf.ok) << swf.error;
  EXPECT_EQ(swf.signature, "FWS");
  EXPECT_EQ(swf.version, 5);
  EXPECT_EQ(swf.stage.xMin, 0);
  EXPECT_EQ(swf.stage.yMin, 0);
  // A pixel is 20 twips, so 40 pixels give 800.
  EXPECT_EQ(swf.stage.xMax, w * 20);
  EXPECT_EQ(swf.stage.yMax, h * 20);
  EXPECT_EQ(swf.rate, 15 << 8);
  EXPECT_EQ(swf.frameCount, n);
  EXPECT_EQ(swf.showFrames, n);
  EXPECT_EQ(swf.background, (std::vector<uint8_t>{204, 204, 0}));
  // Each shape is removed before the next one is placed, and the last stays on display, so four
  // frames need three removals.
  EXPECT_EQ(swf.display, (std::vector<std::string>{"place 2", "show", "remove", "place 4", "show", "remove", "place 6",
                                                   "show", "remove", "place 8", "show"}));
  ASSERT_EQ(swf.jpegs.size(), static_cast<size_t>(n));
  ASSERT_EQ(swf.shapes.size(), static_cast<size_t>(n));
  for (int f = 0; f < n; ++f) {
    const Shape& s = swf.shapes[static_cast<size_t>(f)];
    // Bitmaps and shapes share one id sequence: frame f takes 2f + 1 for its bitmap and 2f + 2 for
    // its shape. That is why the display list above places 2, 4, 6 and 8.
    EXPECT_EQ(swf.bitmapIds[static_cast<size_t>(f)], 2 * f + 1);
    EXPECT_EQ(s.id, 2 * f + 2);
    EXPECT_EQ(s.bitmap, 2 * f + 1);
    EXPECT_EQ(s.fillType, 0x40);  // tiled bitmap
    // Scales one bitmap pixel to 20 twips, in 16.16 fixed point.
    EXPECT_EQ(s.scaleX, 20 << 16);
    EXPECT_EQ(s.scaleY, 20 << 16);
    EXPECT_EQ(s.bounds.xMax, w * 20);
    EXPECT_EQ(s.bounds.yMax, h * 20);
    EXPECT_EQ(s.fill1, 1);
    const std::vector<std::pair<int32_t, int32_t>> outline{{0, 0}, {0, h * 20}, {w * 20, h * 20}, {w * 20, 0}, {0, 0}};
    EXPECT_EQ(s.points, outline);
    // The bitmap decodes to the frame's pixels (quality 100).
    ExpectSmoothJpeg(swf.jpegs[static_cast<size_t>(f)], f, w, h, 3);
    // An assertion that fails inside a helper only leaves that helper, so the loop has to stop
    // itself.
    if (HasFatalFailure()) return;
  }
  // 0, 1, 2, 3 while the frames are made (0 is where it starts), then from
  // 5 up to 99 while the file is written.
  ASSERT_GE(percents.size(), 5u);
  EXPECT_EQ(std::vector<int>(percents.begin(), percents.begin() + 4), (std::vector<int>{1, 2, 3, 5}));
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 99);
  // No JPEG files or temporary files left beside the frames.
  EXPECT_EQ(Names(mFrames), (std::vector<std::string>{"1000.png", "1001.png", "1002.png", "1003.png"}));
  EXPECT_EQ(Names(mRoot), (std::vector<std::string>{"frames", "movie.swf", "tmp"}));
}

TEST_F(SwfMovie, WideFramesSplitTheirEdgesAndTheStageIsTheLastFrame) {
  // 3300 pixels are 66000 twips, more than one edge record holds.
  MakeFrame(0, 10, 4);
  MakeFrame(1, 3300, 2);
  CSwfMovieJob job;
  Prepare(job);
  ASSERT_EQ(job.WriteSwf(), kMovieOk);
  const SwfRead swf(testsupport::ReadBytes(Out()));
  ASSERT_TRUE(swf.ok) << swf.error;
  EXPECT_EQ(swf.stage.xMax, 3300 * 20);
  // The first frame is taller, at 4 pixels, so this shows that the last frame sets the stage and
  // not the largest.
  EXPECT_EQ(swf.stage.yMax, 2 * 20);
  ASSERT_EQ(swf.shapes.size(), 2u);
  EXPECT_EQ(swf.shapes[0].bounds.xMax, 10 * 20);
  // An edge offset has at most 17 signed bits, up to 65535. The 66000 twips are split into 65535
  // and 465, and on the way back the long part comes first again, stopping at 465.
  const std::vector<std::pair<int32_t, int32_t>> outline{{0, 0},     {0, 40}, {65535, 40}, {66000, 40},
                                                         {66000, 0}, {465, 0}, {0, 0}};
  EXPECT_EQ(swf.shapes[1].points, outline);
}

TEST_F(SwfMovie, FailuresAndCancelLeaveNoFileAndKeepTheOldOne) {
  // An existing file shows that a job which does not finish leaves the earlier movie untouched.
  packagetest::WriteAll(Out(), {'o', 'l', 'd'});
  struct Case {
    const char* name;
    std::function<void(CSwfMovieJob&)> arrange;
    int code;
  };
  const Case cases[] = {
      {"cancelled", [](CSwfMovieJob& j) { j.mFlags.cancel.store(1); }, kMovieCancelled},
      {"frame 3 not loading", [this](CSwfMovieJob&) { packagetest::WriteAll(mFrames / "1002.png", {'b'}); },
       kMovieCannotOpen},
      {"no frames", [this](CSwfMovieJob& j) { j.mFrameFolder = mRoot / "tmp"; }, kMovieCannotOpen},
  };
  for (const Case& c : cases) {
    // Rewrites all four frames, which also repairs the one spoilt by an earlier case. `arrange`
    // runs after Prepare so that its settings are not overwritten.
    MakeFrames(4, 6, 4);
    CSwfMovieJob job;
    Prepare(job);
    c.arrange(job);
    EXPECT_EQ(job.WriteSwf(), c.code) << c.name;
    EXPECT_EQ(testsupport::ReadBytes(Out()), (Bytes{'o', 'l', 'd'})) << c.name;
    // Also proves that no temporary file is left beside the movie.
    EXPECT_EQ(Names(mRoot), (std::vector<std::string>{"frames", "movie.swf", "tmp"})) << c.name;
  }
}

// The save as the player starts it: at most 1024 frames, the two refusals.
TEST_F(SwfMovie, RunTakes1024FramesAndRefusesMore) {
  CSwfMovieJob empty;
  // The frame folder is still empty here, so Run returns 1 and shows its message.
  EXPECT_EQ(empty.Run(Out(), 12, mFrames), 1);
  EXPECT_EQ(mSink.mTexts, (std::vector<std::string>{"SWFファイルの作成に失敗しました"}));
  EXPECT_FALSE(fs::exists(Out()));

  MakeFrames(1024, 2, 2, [](int f, int, int) { return Pixel{static_cast<uint8_t>(f), 0, 0}; });
  // Drops the message of the refused run, so that the check below sees only the new one.
  mSink.mTexts.clear();
  CSwfMovieJob job;
  job.mStartDelayMs = 0;
  EXPECT_EQ(job.Run(Out(), 24, mFrames), kMovieOk);
  EXPECT_TRUE(job.mFlags.Done());
  EXPECT_TRUE(mSink.mTexts.empty());
  const SwfRead swf(testsupport::ReadBytes(Out()));
  ASSERT_TRUE(swf.ok) << swf.error;
  EXPECT_EQ(swf.frameCount, 1024);
  EXPECT_EQ(swf.showFrames, 1024);
  EXPECT_EQ(swf.rate, 24 << 8);

  // Index 1024 is the 1025th frame, one more than allowed.
  MakeFrame(1024, 2, 2);
  // Removes the good movie, so that the file's absence below proves that nothing was written.
  fs::remove(Out());
  CSwfMovieJob tooMany;
  EXPECT_EQ(tooMany.Run(Out(), 24, mFrames), 1);
  EXPECT_EQ(mSink.mTexts, (std::vector<std::string>{"画像ファイルが多すぎてSWFファイルを作れません"}));
  EXPECT_FALSE(fs::exists(Out()));
  // The worker refuses them too, when called on its own.
  CSwfMovieJob direct;
  Prepare(direct);
  // Called directly, the worker gives its own code, where Run returns 1 and shows a message.
  EXPECT_EQ(direct.WriteSwf(), kMovieCannotOpen);
  EXPECT_FALSE(fs::exists(Out()));
}

}  // namespace swf_movie_job_test
