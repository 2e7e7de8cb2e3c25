// The AVI movie of a rendered animation: the numbered PNG frames of a frame
// folder (1000.png, ...) as one video stream in a RIFF AVI file, every frame
// a key frame, either uncompressed (24-bit bottom-up DIB rows, or 32-bit when
// the first frame carries alpha) or Motion-JPEG.
//
// The stream says: type "vids", the codec's handler, scale 1 and rate = fps
// (fps frames per second), length = the number of frames, quality -1 (the
// codec's default), frame rectangle (0, 0, width, height), name "Video #1".
//
// The user picks the codec first (dialog kCvDlgVideoCompressor through the
// dialog bridge); the frames are then written on a worker thread behind the
// progress dialog, which can cancel. The file goes through a temporary file
// that replaces the target only when every frame was written, so a failed or
// cancelled save leaves no file and keeps the one that was there.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/CvFileWrite.h"
#include "core/CvJob.h"

// The codecs offered.
enum CvAviCodec : int { kAviCodecDib = 0, kAviCodecMjpeg = 1 };

// The RIFF writer: one video stream, frames appended as key frames, the
// index and the counts written by Finish.
class CvAviFile {
 public:
  // Starts the file for frames of width x height: `bitCount` 24 or 32 for
  // uncompressed frames (Motion-JPEG frames are always 24-bit pictures).
  // 0 or the errno of the failure.
  int Begin(const std::filesystem::path& path, int width, int height, int bitCount, int fps, CvAviCodec codec);
  // One frame as one key-frame chunk: 0 or an errno (EFBIG when the file
  // would pass the 4 GiB that RIFF sizes can count).
  int AddFrame(const uint8_t* data, size_t size);
  // Writes the index, fills in the counts and sizes and replaces the
  // target: 0 or an errno.
  int Finish();
  // Drops the temporary file.
  void Discard() { mOut.Discard(); }

  int FrameCount() const { return static_cast<int>(mIndex.size()); }
  // The byte size of an uncompressed frame: height x the 4-byte aligned row.
  static size_t DibImageSize(int width, int height, int bitCount);

 private:
  struct IndexEntry {
    uint32_t offset;
    uint32_t size;
  };
  // The header lists (hdrl and the movi list head) with the current counts.
  std::vector<uint8_t> Header(uint32_t riffSize, uint32_t moviSize) const;

  CvFileWrite mOut;
  int mWidth = 0, mHeight = 0, mBitCount = 24, mFps = 1;
  CvAviCodec mCodec = kAviCodecDib;
  uint64_t mSize = 0;      // bytes written so far
  uint64_t mMoviStart = 0; // offset of the "movi" tag
  uint32_t mLargest = 0;   // largest frame chunk
  std::vector<IndexEntry> mIndex;
};

class CAviWriter {
 public:
  CAviWriter() = default;
  // Sets cancel, so a worker still running stops.
  ~CAviWriter() { MarkFinished(); }
  CAviWriter(const CAviWriter&) = delete;
  CAviWriter& operator=(const CAviWriter&) = delete;

  // Clears cancel, done and percent before a run.
  void Reset();
  // The codec dialog, for frames like the folder's first PNG frame: 1 when
  // a codec was chosen, 0 when the folder has no PNG frame, the first frame
  // does not load, or the user cancels.
  int ChooseCompressor(const std::filesystem::path& frameFolder);
  // The whole save on the user-interface thread: the codec choice, then the
  // worker behind the progress dialog (Cancel allowed), waiting for done
  // every 200 ms. 0 on success or when the user cancelled the progress; 1
  // when no codec was chosen (nothing started), or after the failure
  // message "AVIファイルの作成に失敗しました".
  int Run(const std::filesystem::path& output, const std::filesystem::path& frameFolder, int fps, void* owner);
  // The worker: waits a moment, writes the file, sets done. Answers 0.
  static int ThreadProc(CAviWriter* job);
  // The file itself, on the calling thread: 0, -3 (no frame, a frame that
  // does not load or differs in size from the first), -6 (cancelled), -1
  // (out of memory) or the code of a failed write (-2 disk full, -3, -4).
  // Sets success when every frame was written; percent runs j x 100 / n
  // after frame j (from 0).
  int WriteAvi();
  // The job object's end: sets cancel.
  void MarkFinished() { mFlags.cancel.store(1); }

  bool mSuccess = false;
  std::filesystem::path mOutput;
  int mFps = 1;
  std::filesystem::path mFrameFolder;
  int mWidth = 0, mHeight = 0;
  CvJobFlags mFlags;
  void* mOwner = nullptr;
  // The codec choice and the Motion-JPEG quality (1 to 100).
  CvAviCodec mCodec = kAviCodecDib;
  int mQuality = 90;
  // The answer of the last WriteAvi.
  int mResult = 0;
  // Threads that load and encode frames (0: one per core).
  int mThreads = 0;
  // The worker's pause before it starts, in milliseconds.
  int mStartDelayMs = 50;
  // Test seam: called on the worker thread with the percent after each
  // frame.
  std::function<void(int)> mPercentObserver;
};
