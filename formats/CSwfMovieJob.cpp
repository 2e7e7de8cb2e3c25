/*
 * Turns a folder of rendered frames into one SWF file in which each movie frame is a rectangle
 * filled with a JPEG bitmap. Run checks the folder, stores the inputs and starts the worker;
 * WriteSwf does the work and leaves its code in mResult, which Run answers. The tags of all frames
 * are built in memory first, because the file head must state the total length. Then head, frames
 * and end tag are written and committed. Percent reaches 5 when writing starts and 99 after the
 * commit.
 */
#include "formats/CSwfMovieJob.h"

#include <cerrno>
#include <chrono>
#include <new>
#include <thread>

#include "core/CvByteOut.h"
#include "core/CvDialog.h"
#include "core/CvFileWrite.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "formats/CvMovieFolder.h"
#include "formats/CvQPictureSave.h"

namespace {

constexpr int kTagEnd = 0;
constexpr int kTagShowFrame = 1;
constexpr int kTagDefineShape = 2;
constexpr int kTagSetBackgroundColor = 9;
constexpr int kTagDefineBitsJpeg2 = 21;
constexpr int kTagPlaceObject2 = 26;
constexpr int kTagRemoveObject2 = 28;
constexpr int kTwips = 20;  // units per pixel
constexpr int kDepth = 1;
constexpr uint8_t kFillRepeatingBitmap = 0x40;
constexpr uint64_t kMaxFileLength = 0xFFFFFFFFull;
constexpr size_t kWritePiece = 256 * 1024;

using cvbytes::PutLe16;
using cvbytes::PutLe32;

// Bit fields, most significant bit first, as SWF packs them.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : mOut(out) {}
  // The destructor pads the last byte, so a writer must go out of scope before anything else is
  // appended to its vector; PutFrameTags uses inner blocks for this.
  ~BitWriter() { Flush(); }
  void Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      mAcc = static_cast<uint8_t>(mAcc << 1 | ((value >> i) & 1));
      if (++mCount == 8) {
        mOut.push_back(mAcc);
        mAcc = 0;
        mCount = 0;
      }
    }
  }
  void PutSigned(int32_t value, int bits) { Put(static_cast<uint32_t>(value), bits); }
  // Pads to the next byte.
  void Flush() {
    if (mCount > 0) Put(0, 8 - mCount);
  }

 private:
  std::vector<uint8_t>& mOut;
  uint8_t mAcc = 0;
  int mCount = 0;
};

// Bits that hold v as a signed field.
int SignedBits(int32_t v) {
  // Inverting a negative value gives its magnitude without overflow, even for the smallest int;
  // bits starts at 1 for the sign. So 0 needs 1 bit, 3 and -4 need 3, and 4 needs 4.
  uint32_t magnitude = static_cast<uint32_t>(v < 0 ? ~v : v);
  int bits = 1;
  while (magnitude != 0) {
    ++bits;
    magnitude >>= 1;
  }
  return bits;
}

void PutRect(std::vector<uint8_t>& out, int32_t xMax, int32_t yMax) {
  // One width serves all four fields, so the larger side decides. For 640 by 480 pixels, 12800 and
  // 9600 twips both need 15 bits; 5 + 4 * 15 = 65 bits are padded to 9 bytes.
  const int bits = std::max(SignedBits(xMax), SignedBits(yMax));
  BitWriter w(out);
  w.Put(static_cast<uint32_t>(bits), 5);
  w.PutSigned(0, bits);
  w.PutSigned(xMax, bits);
  w.PutSigned(0, bits);
  w.PutSigned(yMax, bits);
}

// A straight edge along one axis, in pieces that fit the edge record.
void PutAxisEdge(BitWriter& w, int32_t delta, bool vertical) {
  constexpr int32_t kPiece = 65535;  // 17 signed bits: the most an edge holds
  while (delta != 0) {
    const int32_t step = std::clamp(delta, -kPiece, kPiece);
    // The width is stored less 2, so it must be at least 2, though a step of -1 needs only 1 bit.
    // The longest step needs 17, stored as 15, the most the 4-bit field holds.
    const int bits = std::max(SignedBits(step), 2);
    w.Put(1, 1);  // edge record
    w.Put(1, 1);  // straight
    w.Put(static_cast<uint32_t>(bits - 2), 4);
    w.Put(0, 1);  // not a general line
    w.Put(vertical ? 1 : 0, 1);
    w.PutSigned(step, bits);
    delta -= step;
  }
}

}  // namespace

namespace swf {

// The short form packs the code above a 6-bit length: code 9 with length 3 gives 9 * 64 + 3 = 579.
// The value 0x3F there announces a 32-bit length, so a length of 63 already needs the long form.
void PutTagHead(std::vector<uint8_t>& out, int code, uint32_t length, bool longForm) {
  if (longForm || length >= 0x3F) {
    PutLe16(out, static_cast<uint32_t>(code) << 6 | 0x3F);
    PutLe32(out, length);
  } else {
    PutLe16(out, static_cast<uint32_t>(code) << 6 | length);
  }
}

// fileLength counts the whole file, this head included. It takes four bytes whatever its value, so
// WriteSwf can measure a head made with 0.
void PutFileHead(std::vector<uint8_t>& out, uint32_t fileLength, int width, int height, int fps, int frames) {
  out.push_back('F');
  out.push_back('W');
  out.push_back('S');
  out.push_back(5);
  PutLe32(out, fileLength);
  PutRect(out, width * kTwips, height * kTwips);
  PutLe16(out, static_cast<uint32_t>(std::clamp(fps, 1, 255)) << 8);  // 8.8 fixed point
  PutLe16(out, static_cast<uint32_t>(frames));
}

void PutFrameTags(std::vector<uint8_t>& out, int index, const std::vector<uint8_t>& jpeg, int width, int height) {
  // The ids come from the index alone, so threads can build frames in any order without a shared
  // counter: frame 0 uses 1 and 2, frame 1 uses 3 and 4. Both fit 16 bits up to index 32766.
  const uint32_t bitmapId = static_cast<uint32_t>(2 * index + 1);
  const uint32_t shapeId = bitmapId + 1;
  const int32_t w = width * kTwips, h = height * kTwips;

  // The bitmap: its id and one JPEG stream holding tables and picture.
  PutTagHead(out, kTagDefineBitsJpeg2, static_cast<uint32_t>(2 + jpeg.size()), true);
  PutLe16(out, bitmapId);
  out.insert(out.end(), jpeg.begin(), jpeg.end());

  // The shape: the frame's rectangle filled on its right side with the
  // bitmap, tiled, scaled from pixels to twips.
  std::vector<uint8_t> shape;
  PutLe16(shape, shapeId);
  PutRect(shape, w, h);
  shape.push_back(1);  // fill styles
  shape.push_back(kFillRepeatingBitmap);
  PutLe16(shape, bitmapId);
  {
    // One bitmap pixel covers 20 twips: 20.0 is stored as 1310720, which takes 22 bits as a signed
    // field.
    constexpr int32_t kScale = kTwips << 16;  // 16.16 fixed point
    const int bits = SignedBits(kScale);
    BitWriter m(shape);
    m.Put(1, 1);  // has scale
    m.Put(static_cast<uint32_t>(bits), 5);
    m.PutSigned(kScale, bits);
    m.PutSigned(kScale, bits);
    m.Put(0, 1);  // no rotation
    m.Put(0, 5);  // no translation
  }
  shape.push_back(0);     // line styles
  shape.push_back(0x10);  // one fill bit, no line bits
  {
    BitWriter r(shape);
    // Style change: fill style 1 on the right, move to (0, 0).
    r.Put(0, 1);
    r.Put(0, 1);  // new styles
    r.Put(0, 1);  // line style
    r.Put(1, 1);  // fill style 1
    r.Put(0, 1);  // fill style 0
    r.Put(1, 1);  // move to
    r.Put(1, 5);
    r.PutSigned(0, 1);
    r.PutSigned(0, 1);
    r.Put(1, 1);  // fill style 1 = the bitmap fill
    // (0, 0) -> (0, h) -> (w, h) -> (w, 0) -> (0, 0).
    PutAxisEdge(r, h, true);
    PutAxisEdge(r, w, false);
    PutAxisEdge(r, -h, true);
    PutAxisEdge(r, -w, false);
    r.Put(0, 6);  // end of shape
  }
  PutTagHead(out, kTagDefineShape, static_cast<uint32_t>(shape.size()));
  out.insert(out.end(), shape.begin(), shape.end());

  // The new shape replaces the previous frame's at the one depth.
  if (index > 0) {
    // The removal names only the depth, so it needs no id from the previous frame.
    PutTagHead(out, kTagRemoveObject2, 2);
    PutLe16(out, kDepth);
  }
  PutTagHead(out, kTagPlaceObject2, 5);
  out.push_back(0x02);  // has character
  PutLe16(out, kDepth);
  PutLe16(out, shapeId);
  PutTagHead(out, kTagShowFrame, 0);
}

}  // namespace swf

void CSwfMovieJob::SetPercent(int percent) {
  if (mFlags.percent.load() == percent) return;
  mFlags.percent.store(percent);
  if (mPercentObserver) mPercentObserver(percent);
}

int CSwfMovieJob::WriteSwf() {
  try {
    const std::vector<std::filesystem::path> frames = CvListMovieFrames(mFrameFolder);
    const int n = static_cast<int>(frames.size());
    // Returns here also store the code in mResult, because ThreadProc drops the return value and
    // Run reads the field.
    if (n == 0 || n > kMaxFrames) return mResult = kMovieCannotOpen;
    const int threads = CvMovieThreads(mThreads);

    // Every frame as its tags, the JPEG made in memory; a few at once.
    std::vector<std::vector<uint8_t>> tags(static_cast<size_t>(n));
    int width = 0, height = 0;
    int result = kMovieOk;
    auto prepare = [&](int i, CvMovieFrame& f) {
      if (mFlags.Cancelled()) return;
      try {
        CvImage image;
        if (!CvLoadMovieFrame(frames[static_cast<size_t>(i)], image, f)) return;
        std::vector<uint8_t> jpeg;
        if (!CvMovieFrameJpeg(image, 100, jpeg)) {
          f.status = kMovieNoMemory;
          return;
        }
        swf::PutFrameTags(f.data, i, jpeg, f.width, f.height);
      } catch (const std::bad_alloc&) {
        // Caught per frame and passed on as a status, which consume turns into the result.
        f.status = kMovieNoMemory;
      }
    };
    auto consume = [&](int i, CvMovieFrame& f) {
      // result, width and height are set without a lock, so consume calls must not overlap.
      if (mFlags.Cancelled()) result = kMovieCancelled;
      else if (f.status != kMovieOk) result = f.status;
      if (result != kMovieOk) return false;
      tags[static_cast<size_t>(i)] = std::move(f.data);
      width = f.width;
      height = f.height;
      SetPercent(static_cast<int>(static_cast<double>(i) / n * 5));
      return true;
    };
    CvMoviePipeline<CvMovieFrame>(n, threads, 2 * threads, prepare, consume);
    if (result != kMovieOk) return mResult = result;
    // Catches a cancel that came after the last frame was taken; the steps below no longer test
    // the flag.
    if (mFlags.Cancelled()) return mResult = kMovieCancelled;

    // The file: head, background, the frames, the end tag.
    std::vector<uint8_t> tail;
    swf::PutTagHead(tail, kTagEnd, 0);
    std::vector<uint8_t> background;
    swf::PutTagHead(background, kTagSetBackgroundColor, 3);
    background.insert(background.end(), {204, 204, 0});
    std::vector<uint8_t> head;
    swf::PutFileHead(head, 0, width, height, mFps, n);
    uint64_t total = head.size() + background.size() + tail.size();
    for (const auto& t : tags) total += t.size();
    // The 64-bit sum cannot wrap before it is compared with the limit of the head's 32-bit length
    // field.
    if (total > kMaxFileLength) return mResult = kMovieDiskFull;
    head.clear();
    swf::PutFileHead(head, static_cast<uint32_t>(total), width, height, mFps, n);
    head.insert(head.end(), background.begin(), background.end());

    SetPercent(5);
    CvFileWrite out(mOutput);
    if (!out.IsOpen()) return mResult = MovieCodeOfErrno(out.Error());
    uint64_t written = 0;
    auto write = [&](const std::vector<uint8_t>& bytes) {
      for (size_t at = 0; at < bytes.size(); at += kWritePiece) {
        const size_t piece = std::min(kWritePiece, bytes.size() - at);
        if (const int e = out.Write(bytes.data() + at, piece); e != 0) return e;
        written += piece;
        // Half the bytes give 5 + 47 = 52, all of them 99.
        SetPercent(5 + static_cast<int>(static_cast<double>(written) / static_cast<double>(total) * 94));
      }
      return 0;
    };
    if (const int e = write(head); e != 0) return mResult = MovieCodeOfErrno(e);
    for (auto& t : tags) {
      if (const int e = write(t); e != 0) return mResult = MovieCodeOfErrno(e);
      // Swapping with an empty vector releases the frame's memory at once; clear would keep the
      // capacity.
      std::vector<uint8_t>().swap(t);
    }
    if (const int e = write(tail); e != 0) return mResult = MovieCodeOfErrno(e);
    if (const int e = out.Commit(); e != 0) return mResult = MovieCodeOfErrno(e);
    SetPercent(99);
    return mResult = kMovieOk;
  } catch (const std::bad_alloc&) {
    return mResult = kMovieNoMemory;
  }
}

int CSwfMovieJob::ThreadProc(CSwfMovieJob* job) {
  if (job->mStartDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(job->mStartDelayMs));
  job->WriteSwf();
  return 0;
}

int CSwfMovieJob::Run(const std::filesystem::path& output, int fps, const std::filesystem::path& frameFolder) {
  // Checked before the worker starts, so these two cases get a message of their own. WriteSwf
  // lists the folder again and repeats both checks.
  const size_t count = CvListMovieFrames(frameFolder).size();
  if (count == 0) {
    CvDialog::TextBox("SWFファイルの作成に失敗しました");
    return 1;
  }
  if (count > static_cast<size_t>(kMaxFrames)) {
    CvDialog::TextBox("画像ファイルが多すぎてSWFファイルを作れません");
    return 1;
  }
  mOutput = output;
  mFps = fps;
  mFrameFolder = frameFolder;
  CvRunJobOnWorker(mFlags, true, 1, [this] { ThreadProc(this); });
  return mResult;
}
