// Movie writers: 100 frames of 640 x 480 (numbered PNG files, as the frame
// rendering leaves them) turned into an AVI (uncompressed and Motion-JPEG),
// an SWF and an animated GIF. Counters give frames per second; the thread
// argument is the number of threads that prepare frames (0: one per core),
// so the speed-up over one thread is the ratio of the counters.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/CvImage.h"
#include "formats/CAviWriter.h"
#include "formats/CGifMovieJob.h"
#include "formats/CSwfMovieJob.h"
#include "formats/CvQPictureSave.h"

namespace {

namespace fs = std::filesystem;

constexpr int kFrames = 100;
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// A private folder of frames that look like rendered ones: a shaded
// background and a lit ball moving across, so every frame has thousands of
// colours and the GIF palette has work to do.
struct MovieFolder {
  fs::path root;
  fs::path frames;
  bool ok = false;

  MovieFolder() {
    std::string pattern = (fs::temp_directory_path() / "benchmovXXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return;
    root = pattern;
    frames = root / "frames";
    fs::create_directory(frames);
    CvImage image;
    image.mWidth = kWidth;
    image.mHeight = kHeight;
    image.mPixels = CvImageAllocPixels(kWidth, kHeight);
    if (image.mPixels == nullptr) return;
    for (int f = 0; f < kFrames; ++f) {
      const double cx = 80 + 4.8 * f, cy = 240 + 120 * std::sin(f * 0.12), r = 90;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          uint8_t* p = image.mPixels + (static_cast<size_t>(y) * kWidth + x) * 4;
          const double dx = (x - cx) / r, dy = (y - cy) / r, d2 = dx * dx + dy * dy;
          if (d2 < 1) {
            const double light = 0.25 + 0.75 * std::max(0.0, -0.5 * dx + 0.5 * dy + 0.7 * std::sqrt(1 - d2));
            p[0] = static_cast<uint8_t>(230 * light);
            p[1] = static_cast<uint8_t>(120 * light);
            p[2] = static_cast<uint8_t>(60 * light);
          } else {
            p[0] = static_cast<uint8_t>(90 + y / 6);
            p[1] = static_cast<uint8_t>(110 + y / 5);
            p[2] = static_cast<uint8_t>(140 + x / 8);
          }
          p[3] = 255;
        }
      if (CvSavePictureFile(frames / (std::to_string(1000 + f) + ".png"), image) != 0) return;
    }
    ok = true;
  }
  ~MovieFolder() {
    std::error_code ec;
    if (!root.empty()) fs::remove_all(root, ec);
  }
};

MovieFolder& Folder() {
  // The program's own allocator settings (app/main.cpp): frame buffers
  // freed by one thread stay with the process instead of going back to the
  // system, which would stop every other thread to drop the pages.
  static const bool settings = [] {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    return true;
  }();
  (void)settings;
  static MovieFolder folder;
  return folder;
}

void Report(benchmark::State& state, int64_t frames, const fs::path& out) {
  state.counters["frames_per_second"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
  std::error_code ec;
  state.counters["file_MB"] = static_cast<double>(fs::file_size(out, ec)) / 1e6;
}

// Times `write` (0 when it wrote) making the movie `name` of the frames;
// `failure` is the error when it did not.
template <class Write>
void TimeMovie(benchmark::State& state, const char* name, const char* failure, Write write) {
  MovieFolder& folder = Folder();
  if (!folder.ok) return state.SkipWithError("frames not made");
  const fs::path out = folder.root / name;
  int64_t frames = 0;
  for (auto _ : state) {
    if (write(out, folder.frames) != 0) return state.SkipWithError(failure);
    frames += kFrames;
  }
  Report(state, frames, out);
}

void BM_MovieAvi(benchmark::State& state) {
  TimeMovie(state, "movie.avi", "AVI not written", [&](const fs::path& out, const fs::path& frames) {
    CAviWriter job;
    job.mOutput = out;
    job.mFrameFolder = frames;
    job.mFps = 24;
    job.mCodec = state.range(0) == 0 ? kAviCodecDib : kAviCodecMjpeg;
    job.mQuality = 90;
    job.mThreads = static_cast<int>(state.range(1));
    return job.WriteAvi();
  });
}
BENCHMARK(BM_MovieAvi)
    ->ArgNames({"mjpeg", "threads"})
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

void BM_MovieSwf(benchmark::State& state) {
  TimeMovie(state, "movie.swf", "SWF not written", [&](const fs::path& out, const fs::path& frames) {
    CSwfMovieJob job;
    job.mOutput = out;
    job.mFrameFolder = frames;
    job.mFps = 24;
    job.mThreads = static_cast<int>(state.range(0));
    return job.WriteSwf();
  });
}
BENCHMARK(BM_MovieSwf)->ArgName("threads")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_MovieGif(benchmark::State& state) {
  TimeMovie(state, "movie.gif", "GIF not written", [&](const fs::path& out, const fs::path& frames) {
    CGifMovieJob job;
    job.mThreads = static_cast<int>(state.range(0));
    job.mDither = state.range(1) != 0;
    return job.WriteGif(out, frames, kFrames, "Created using Morvex5", true, 4);
  });
}
BENCHMARK(BM_MovieGif)
    ->ArgNames({"threads", "dither"})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace
