/*
 * Turns a folder of PNG frames into a one-stream AVI file. Run asks for the codec, clears the job
 * flags and starts WriteAvi on a worker, which loads and encodes frames through a pipeline and
 * appends them to a CvAviFile. That object is used in the order Begin, AddFrame for each frame,
 * Finish: Begin writes a header with provisional sizes, AddFrame keeps the running size, the
 * largest frame and the index entries, and Finish appends the index and overwrites the header with
 * the final values. The job's flags carry cancel and progress.
 */
#include "formats/CAviWriter.h"

#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <thread>

#include "core/CvByteOut.h"
#include "core/CvDialog.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "formats/CvMovieFolder.h"
#include "formats/CvQPictureSave.h"

namespace {

constexpr uint32_t kAvifHasIndex = 0x10;
constexpr uint32_t kAvifIsInterleaved = 0x100;
constexpr uint32_t kAviifKeyFrame = 0x10;
constexpr uint64_t kRiffLimit = 0xFFFFFFFFull;
constexpr char kStreamName[] = "Video #1";  // with its terminating zero: 9 bytes
// The RIFF head takes 12 bytes, the hdrl list 8 + 210 and the movi list head 12, which makes 242;
// the movi tag is the last four of them, hence 238. A field added to Header changes both constants
// and the list sizes 210 and 134 written there.
constexpr size_t kHeaderSize = 242;         // RIFF head, hdrl list, movi list head
constexpr size_t kMoviTagOffset = 238;

using cvbytes::PutLe16;
using cvbytes::PutLe32;
using cvbytes::PutTag;

uint32_t Clamp32(uint64_t v) { return v > kRiffLimit ? static_cast<uint32_t>(kRiffLimit) : static_cast<uint32_t>(v); }

// Writes all bytes at an offset of the file.
int WriteAt(int fd, const uint8_t* data, size_t n, off_t at) {
  // pwrite may take fewer bytes than asked, so the loop moves on by what was taken. A zero count
  // becomes EIO, since repeating it could loop forever.
  while (n > 0) {
    const ssize_t w = ::pwrite(fd, data, n, at);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (w == 0) return EIO;
    data += w;
    n -= static_cast<size_t>(w);
    at += w;
  }
  return 0;
}

// Uncompressed rows, bottom row first, B, G, R (, A), each row padded to 4
// bytes. CvImage rows already run from the bottom.
void ToDib(const CvImage& image, int bitCount, std::vector<uint8_t>& out) {
  const int w = image.mWidth, h = image.mHeight;
  const size_t bpp = static_cast<size_t>(bitCount / 8);
  const size_t row = CvAviFile::DibImageSize(w, 1, bitCount);
  // The zero fill supplies the padding at the end of each row, which the pixel loop does not
  // touch.
  out.assign(row * static_cast<size_t>(h), 0);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = image.mPixels + static_cast<size_t>(y) * static_cast<size_t>(w) * 4;
    uint8_t* dst = out.data() + static_cast<size_t>(y) * row;
    for (int x = 0; x < w; ++x, src += 4, dst += bpp) {
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      if (bpp == 4) dst[3] = src[3];
    }
  }
}

// The last codec chosen in this run of the program.
CvAviCodec gLastCodec = kAviCodecDib;
int gLastQuality = 90;

}  // namespace

// ---------------------------------------------------------------------------
// The RIFF file

size_t CvAviFile::DibImageSize(int width, int height, int bitCount) {
  // Rounds the row's bits up to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) /
  // 32 = 4 words, so 16 bytes for 15 bytes of pixels.
  const size_t row = (static_cast<size_t>(width) * static_cast<size_t>(bitCount) + 31) / 32 * 4;
  return row * static_cast<size_t>(height);
}

// Each field has a fixed width, so the header has the same length whatever the counts. Finish
// relies on this to write it again at offset 0 without touching the first frame.
std::vector<uint8_t> CvAviFile::Header(uint32_t riffSize, uint32_t moviSize) const {
  const uint32_t frames = static_cast<uint32_t>(mIndex.size());
  const uint32_t w = static_cast<uint32_t>(mWidth), h = static_cast<uint32_t>(mHeight);
  const bool mjpeg = mCodec == kAviCodecMjpeg;
  const uint32_t imageSize =
      static_cast<uint32_t>(mjpeg ? static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 3
                                  : DibImageSize(mWidth, mHeight, mBitCount));
  std::vector<uint8_t> b;
  b.reserve(kHeaderSize);
  PutTag(b, "RIFF");
  PutLe32(b, riffSize);
  PutTag(b, "AVI ");
  PutTag(b, "LIST");
  PutLe32(b, 210);
  PutTag(b, "hdrl");
  // Main header.
  PutTag(b, "avih");
  PutLe32(b, 56);
  // Begin keeps mFps at 1 or more, so the division is defined. It truncates (30 fps gives 33333),
  // while the stream's rate over scale below states the frame rate exactly.
  PutLe32(b, static_cast<uint32_t>(1000000 / mFps));          // microseconds per frame
  PutLe32(b, Clamp32(uint64_t{mLargest} * static_cast<uint64_t>(mFps)));  // max bytes per second
  PutLe32(b, 0);                                               // padding granularity
  PutLe32(b, kAvifHasIndex | kAvifIsInterleaved);
  PutLe32(b, frames);
  PutLe32(b, 0);  // initial frames
  PutLe32(b, 1);  // streams
  PutLe32(b, mLargest + 8);
  PutLe32(b, w);
  PutLe32(b, h);
  for (int i = 0; i < 4; ++i) PutLe32(b, 0);
  // The one stream.
  PutTag(b, "LIST");
  PutLe32(b, 134);
  PutTag(b, "strl");
  PutTag(b, "strh");
  PutLe32(b, 56);
  PutTag(b, "vids");
  PutTag(b, mjpeg ? "MJPG" : "DIB ");
  PutLe32(b, 0);  // flags
  PutLe16(b, 0);  // priority
  PutLe16(b, 0);  // language
  PutLe32(b, 0);  // initial frames
  PutLe32(b, 1);  // scale
  PutLe32(b, static_cast<uint32_t>(mFps));  // rate
  PutLe32(b, 0);  // start
  PutLe32(b, frames);
  PutLe32(b, mLargest);
  PutLe32(b, 0xFFFFFFFFu);  // quality: the default
  PutLe32(b, 0);            // sample size: frames vary
  PutLe16(b, 0);
  PutLe16(b, 0);
  PutLe16(b, w);
  PutLe16(b, h);
  // The frame format.
  PutTag(b, "strf");
  PutLe32(b, 40);
  PutLe32(b, 40);
  PutLe32(b, w);
  PutLe32(b, h);  // positive: rows run from the bottom
  PutLe16(b, 1);
  PutLe16(b, mjpeg ? 24 : static_cast<uint32_t>(mBitCount));
  if (mjpeg)
    PutTag(b, "MJPG");
  else
    PutLe32(b, 0);
  PutLe32(b, imageSize);
  for (int i = 0; i < 4; ++i) PutLe32(b, 0);
  PutTag(b, "strn");
  PutLe32(b, sizeof kStreamName);
  b.insert(b.end(), kStreamName, kStreamName + sizeof kStreamName);
  // The name chunk's size stays 9; this padding byte counts only in the enclosing lists' sizes.
  b.push_back(0);  // even length
  PutTag(b, "LIST");
  PutLe32(b, moviSize);
  PutTag(b, "movi");
  return b;
}

int CvAviFile::Begin(const std::filesystem::path& path, int width, int height, int bitCount, int fps,
                     CvAviCodec codec) {
  // The stream header stores the frame rectangle in 16-bit fields, which sets the upper bound.
  if (width < 1 || height < 1 || width > 65535 || height > 65535) return EINVAL;
  mWidth = width;
  mHeight = height;
  mBitCount = bitCount == 32 ? 32 : 24;
  mFps = fps < 1 ? 1 : fps;
  mCodec = codec;
  mIndex.clear();
  mLargest = 0;
  if (const int e = mOut.Begin(path); e != 0) return e;
  // The final sizes are not known yet. The 4 counts just the movi tag, the size of a list without
  // frames.
  const std::vector<uint8_t> head = Header(0, 4);
  if (const int e = mOut.Write(head.data(), head.size()); e != 0) return e;
  mSize = head.size();
  mMoviStart = kMoviTagOffset;
  return 0;
}

int CvAviFile::AddFrame(const uint8_t* data, size_t size) {
  if (!mOut.IsOpen()) return EBADF;
  // RIFF chunks start at even offsets. A 5-byte frame takes 8 + 6 = 14 bytes in the file, while
  // its chunk head and index entry still say 5.
  const size_t padded = size + (size & 1);
  // The chunk, the index so far with this entry, and the index head must fit.
  const uint64_t after = mSize + 8 + padded + 8 + 16 * (uint64_t{mIndex.size()} + 1);
  if (size > kRiffLimit || after > kRiffLimit) return EFBIG;
  uint8_t head[8];
  std::memcpy(head, mCodec == kAviCodecMjpeg ? "00dc" : "00db", 4);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(size >> (8 * i));
  if (const int e = mOut.Write(head, sizeof head); e != 0) return e;
  if (size > 0)
    if (const int e = mOut.Write(data, size); e != 0) return e;
  if (padded != size) {
    const uint8_t zero = 0;
    if (const int e = mOut.Write(&zero, 1); e != 0) return e;
  }
  // Offsets count from the movi tag: the first frame is at 242 - 238 = 4, and after a 5-byte frame
  // the next is at 18. The entry and the sizes change only once all the frame's writes have
  // succeeded.
  mIndex.push_back({static_cast<uint32_t>(mSize - mMoviStart), static_cast<uint32_t>(size)});
  mSize += 8 + padded;
  if (size > mLargest) mLargest = static_cast<uint32_t>(size);
  return 0;
}

int CvAviFile::Finish() {
  if (!mOut.IsOpen()) return EBADF;
  // Taken before the index is added to mSize, because idx1 follows the movi list and is not part
  // of it.
  const uint32_t moviSize = static_cast<uint32_t>(mSize - mMoviStart);
  std::vector<uint8_t> index;
  index.reserve(8 + 16 * mIndex.size());
  PutTag(index, "idx1");
  PutLe32(index, static_cast<uint32_t>(16 * mIndex.size()));
  for (const IndexEntry& e : mIndex) {
    PutTag(index, mCodec == kAviCodecMjpeg ? "00dc" : "00db");
    PutLe32(index, kAviifKeyFrame);
    PutLe32(index, e.offset);
    PutLe32(index, e.size);
  }
  if (const int e = mOut.Write(index.data(), index.size()); e != 0) return e;
  mSize += index.size();
  // The RIFF size leaves out its own tag and size field, hence the 8 bytes less.
  const std::vector<uint8_t> head = Header(static_cast<uint32_t>(mSize - 8), moviSize);
  if (const int e = WriteAt(mOut.Fd(), head.data(), head.size(), 0); e != 0) {
    mOut.Discard();
    return e;
  }
  return mOut.Commit();
}

// ---------------------------------------------------------------------------
// The job

void CAviWriter::Reset() {
  mFlags.Clear();
  mSuccess = false;
}

int CAviWriter::ChooseCompressor(const std::filesystem::path& frameFolder) {
  const std::vector<std::filesystem::path> frames = CvListMovieFrames(frameFolder);
  // The first frame is loaded only for its size, which the dialog gets; WriteAvi reads it again
  // for its own use.
  if (frames.empty()) return 0;
  CvImage first;
  if (!CvLoadPngFile(frames.front(), first, nullptr)) return 0;
  mWidth = first.mWidth;
  mHeight = first.mHeight;
  CvDialogData data;
  data.Set("codec", gLastCodec);
  data.Set("quality", gLastQuality);
  data.Set("width", mWidth);
  data.Set("height", mHeight);
  if (CvDialog::RunValueDialog(kCvDlgVideoCompressor, data) != kCvAnswerOk) return 0;
  // An answer other than Motion-JPEG falls back to uncompressed, and the quality is forced into 1
  // to 100. The choice is remembered only after OK, so a cancelled dialog leaves the last one in
  // place.
  mCodec = data.Int("codec") == kAviCodecMjpeg ? kAviCodecMjpeg : kAviCodecDib;
  mQuality = std::clamp(data.Int("quality", 90), 1, 100);
  gLastCodec = mCodec;
  gLastQuality = mQuality;
  return 1;
}

int CAviWriter::WriteAvi() {
  mSuccess = false;
  try {
    const std::vector<std::filesystem::path> frames = CvListMovieFrames(mFrameFolder);
    if (frames.empty()) return mResult = kMovieCannotOpen;
    if (mFlags.Cancelled()) return mResult = kMovieCancelled;
    const int n = static_cast<int>(frames.size());
    const int threads = CvMovieThreads(mThreads);

    // The first frame sets the size and, for uncompressed frames, the depth.
    int bitCount = 24;
    {
      CvImage first;
      bool alpha = false;
      if (!CvLoadPngFile(frames.front(), first, &alpha)) return mResult = kMovieCannotOpen;
      mWidth = first.mWidth;
      mHeight = first.mHeight;
      // The first frame decides the depth for the whole stream. If it has no alpha, later frames
      // are stored as 24-bit and lose theirs.
      if (alpha && mCodec == kAviCodecDib) bitCount = 32;
    }
    CvAviFile file;
    if (const int e = file.Begin(mOutput, mWidth, mHeight, bitCount, mFps, mCodec); e != 0)
      return mResult = MovieCodeOfErrno(e);

    int result = kMovieOk;
    // Touches only its own frame's slot and reads settings fixed before the pipeline starts, so
    // calls for different frames need no lock. Failures, running out of memory included, go into
    // the frame's status for consume to report.
    auto prepare = [&](int i, CvMovieFrame& f) {
      if (mFlags.Cancelled()) return;
      try {
        CvImage image;
        if (!CvLoadMovieFrame(frames[static_cast<size_t>(i)], image, f)) return;
        if (f.width != mWidth || f.height != mHeight) {
          f.status = kMovieCannotOpen;
          return;
        }
        if (mCodec == kAviCodecMjpeg) {
          if (!CvMovieFrameJpeg(image, mQuality, f.data)) f.status = kMovieNoMemory;
        } else {
          ToDib(image, bitCount, f.data);
        }
      } catch (const std::bad_alloc&) {
        f.status = kMovieNoMemory;
      }
    };
    auto consume = [&](int i, CvMovieFrame& f) {
      // Cancel is tested first because prepare returns early on it and leaves a frame without
      // data, which must not be appended. Frames have to arrive here in order, since AddFrame
      // appends.
      if (mFlags.Cancelled()) result = kMovieCancelled;
      else if (f.status != kMovieOk) result = f.status;
      else if (const int e = file.AddFrame(f.data.data(), f.data.size()); e != 0) result = MovieCodeOfErrno(e);
      if (result != kMovieOk) return false;
      // With 4 frames this gives 0, 25, 50 and 75; the 64-bit product keeps large frame numbers
      // from overflowing.
      const int percent = static_cast<int>(static_cast<int64_t>(i) * 100 / n);
      mFlags.percent.store(percent);
      if (mPercentObserver) mPercentObserver(percent);
      return true;
    };
    CvMoviePipeline<CvMovieFrame>(n, threads, 2 * threads, prepare, consume);
    if (result != kMovieOk) return mResult = result;
    // A cancel after the last frame still counts: returning before Finish leaves the target
    // unreplaced.
    if (mFlags.Cancelled()) return mResult = kMovieCancelled;
    if (const int e = file.Finish(); e != 0) return mResult = MovieCodeOfErrno(e);
    mSuccess = true;
    return mResult = kMovieOk;
  } catch (const std::bad_alloc&) {
    return mResult = kMovieNoMemory;
  }
}

int CAviWriter::ThreadProc(CAviWriter* job) {
  if (job->mStartDelayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(job->mStartDelayMs));
  // The result stays in mSuccess and mResult, which Run reads afterwards.
  job->WriteAvi();
  return 0;
}

int CAviWriter::Run(const std::filesystem::path& output, const std::filesystem::path& frameFolder, int fps,
                    void* owner) {
  mOutput = output;
  mFps = fps;
  mFrameFolder = frameFolder;
  mOwner = owner;
  if (!ChooseCompressor(frameFolder)) return 1;
  // Cancel may still be set from an earlier failed run or MarkFinished; without this WriteAvi
  // would stop at once as cancelled.
  Reset();
  CvRunJobOnWorker(mFlags, false, 200, [this] { ThreadProc(this); });
  // A cancel also leaves mSuccess false, so it is told apart here and shows no failure message.
  if (!mSuccess && !mFlags.Cancelled()) {
    CvDialog::TextBox("AVIファイルの作成に失敗しました");
    mFlags.cancel.store(1);
    return 1;
  }
  return 0;
}
