// The Flash movie of a rendered animation: the numbered PNG frames of a
// frame folder (1000.png, ...) as an uncompressed SWF file of version 5
// ("FWS"). Every frame becomes a JPEG bitmap (quality 100) shown by one
// shape of the frame's size, filled with the bitmap, in one movie frame; the
// background is (204, 204, 0), the rate the movie's frames per second, the
// stage the size of the last frame.
//
// At most 1024 frames. The work runs on a worker thread behind the progress
// dialog, which cannot cancel it: percent runs from 0 to 5 while the frames
// are encoded, then from 5 to 99 while the file is written. The JPEG data
// are held in memory until the file is written, and the file goes through a
// temporary file that replaces the target only when complete.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/CvJob.h"

// The tags of the movie, appended to `out` (exposed for tests and for the
// writer itself).
namespace swf {
// A tag's head: code and length, in the long form when `longForm` or the
// length does not fit the short one.
void PutTagHead(std::vector<uint8_t>& out, int code, uint32_t length, bool longForm = false);
// The file head: signature "FWS", version 5, the file length, the stage of
// width x height pixels, the rate and the frame count.
void PutFileHead(std::vector<uint8_t>& out, uint32_t fileLength, int width, int height, int fps, int frames);
// The tags of frame `index` (from 0): its JPEG bitmap, the shape that shows
// it at (0, 0), the display list change and the frame's end.
void PutFrameTags(std::vector<uint8_t>& out, int index, const std::vector<uint8_t>& jpeg, int width, int height);
}  // namespace swf

class CSwfMovieJob {
 public:
  static constexpr int kMaxFrames = 1024;

  CSwfMovieJob() = default;
  // Sets cancel, so a worker still running stops.
  ~CSwfMovieJob() { RequestCancel(); }
  CSwfMovieJob(const CSwfMovieJob&) = delete;
  CSwfMovieJob& operator=(const CSwfMovieJob&) = delete;

  void RequestCancel() { mFlags.cancel.store(1); }
  // The whole save on the user-interface thread. A folder without PNG
  // frames shows "SWFファイルの作成に失敗しました", one with more than 1024
  // "画像ファイルが多すぎてSWFファイルを作れません"; both answer 1 and start
  // nothing. Otherwise the worker runs behind the progress dialog (Cancel
  // ignored) and the answer is WriteSwf's.
  int Run(const std::filesystem::path& output, int fps, const std::filesystem::path& frameFolder);
  // The worker: waits a moment, writes the file, sets done. Answers 0.
  static int ThreadProc(CSwfMovieJob* job);
  // The file itself, on the calling thread: 0, -3 (no frame, too many, a
  // frame that does not load), -6 (cancelled), -1 (out of memory, or a
  // frame JPEG not made) or the code of a failed write (-2 disk full, -3,
  // -4). Anything but 0 leaves no file.
  int WriteSwf();

  std::filesystem::path mOutput;
  int mFps = 1;
  std::filesystem::path mFrameFolder;
  CvJobFlags mFlags;
  // The answer of the last WriteSwf.
  int mResult = 0;
  // Threads that load and encode frames (0: one per core).
  int mThreads = 0;
  // The worker's pause before it starts, in milliseconds.
  int mStartDelayMs = 50;
  // Test seam: called on the worker thread with every new percent.
  std::function<void(int)> mPercentObserver;

 private:
  void SetPercent(int percent);
};
