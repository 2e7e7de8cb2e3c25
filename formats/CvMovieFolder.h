// What the movie writers share: the answers they give, the listing of a
// frame folder, the loading of a frame and its JPEG, and the small worker
// pool that prepares frames on several threads while one thread writes them
// in order.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "core/CvBackgroundTask.h"
#include "core/CvForkJoin.h"

class CvImage;

// The movie writers' answers (the GIF writers' codes, plus memory).
constexpr int kMovieOk = 0;
constexpr int kMovieNoMemory = -1;
constexpr int kMovieDiskFull = -2;
constexpr int kMovieCannotOpen = -3;  // also: a frame that does not load
constexpr int kMovieFileError = -4;
constexpr int kMovieCancelled = -6;
// The answer for a write that failed with errno e.
int MovieCodeOfErrno(int e);

// The PNG frames of a folder (names ending ".png" in any case, subfolders
// not entered), full paths sorted by the numbers in their names.
std::vector<std::filesystem::path> CvListMovieFrames(const std::filesystem::path& folder);

// A frame made ready for writing: its bytes in the movie's form, its size,
// and kMovieOk or why it could not be made.
struct CvMovieFrame {
  std::vector<uint8_t> data;
  int width = 0, height = 0;
  int status = kMovieOk;
};

// Loads the PNG frame at `path` into `image` and notes its size in `frame`;
// false, with the frame's status kMovieCannotOpen, when it does not load.
bool CvLoadMovieFrame(const std::filesystem::path& path, CvImage& image, CvMovieFrame& frame);

// A baseline JPEG of the picture, top row first, into `out`. The picture's
// pixels are freed once copied, so only one copy is held while encoding.
// False when memory runs out.
bool CvMovieFrameJpeg(CvImage& image, int quality, std::vector<uint8_t>& out);

// Threads to prepare frames on: `wanted` when positive, else the count of
// the program's load rule (CvIdleWorkerCount: every core up to eight on a
// quiet machine, fewer as it gets busier, never one while there are two).
int CvMovieThreads(int wanted);

// Runs f(i) for i in [0, n) on up to `threads` threads (a fork-join pass
// whose parts take the next item as they come free).
template <class F>
void CvMovieParallelFor(int n, int threads, F&& f) {
  CvForkJoinChunks(std::clamp(threads, 1, std::max(n, 1)), n, [&f](int i, int) { f(i); });
}

// Prepares items 0 .. n - 1 on `threads` threads (started once), never more
// than `window` items ahead of the one being consumed, and hands them to
// `consume` in order on the calling thread. `prepare(i, item)` fills a
// default-made T; `consume(i, item)` answers false to stop (the threads
// then finish the item they hold and end). Answers the number of items
// consumed. The threads are background tasks of the calling thread (the
// consumer waits on items in order, so it cannot be a fork-join pass whose
// parts that find no thread run after the first); when none can start the
// calling thread prepares each item itself.
template <class T, class Prepare, class Consume>
int CvMoviePipeline(int n, int threads, int window, Prepare&& prepare, Consume&& consume) {
  if (n <= 0) return 0;
  threads = std::clamp(threads, 1, n);
  window = std::max(window, threads);
  std::vector<T> slots(static_cast<size_t>(window));
  std::vector<uint8_t> ready(static_cast<size_t>(window), 0);
  std::mutex mutex;
  std::condition_variable changed;
  int next = 0;      // the next item to hand to a thread
  int consumed = 0;  // items consumed so far
  bool stop = false;
  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [&] { return stop || next >= n || next < consumed + window; });
      if (stop || next >= n) return;
      const int i = next++;
      lock.unlock();
      T item{};
      prepare(i, item);
      lock.lock();
      const size_t slot = static_cast<size_t>(i % window);
      slots[slot] = std::move(item);
      ready[slot] = 1;
      changed.notify_all();
    }
  };
  std::unique_ptr<CvBackgroundTask[]> pool(new CvBackgroundTask[static_cast<size_t>(threads)]);
  // On every way out (a consumer that throws too) the threads hear of the
  // stop before the pool joins them.
  struct StopAtEnd {
    std::mutex& mutex;
    std::condition_variable& changed;
    bool& stop;
    ~StopAtEnd() {
      {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
      }
      changed.notify_all();
    }
  } stopAtEnd{mutex, changed, stop};
  int started = 0;
  for (int t = 0; t < threads; ++t) started += pool[static_cast<size_t>(t)].Start(work) ? 1 : 0;
  while (consumed < n) {
    const size_t slot = static_cast<size_t>(consumed % window);
    T item{};
    if (started == 0) {
      prepare(consumed, item);
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return ready[slot] != 0; });
      item = std::move(slots[slot]);
      slots[slot] = T{};
      ready[slot] = 0;
    }
    const bool go = consume(consumed, item);
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++consumed;
      if (!go) stop = true;
      changed.notify_all();
    }
    if (!go) break;
  }
  return consumed;
}
