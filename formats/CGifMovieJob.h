// The animated GIF of a rendered movie: the numbered PNG frames of a frame
// folder (1000.png, ...) as one GIF89a file whose frames share one global
// palette made from the colours of every frame. The work runs on a worker
// thread behind the progress dialog and can be cancelled; frames are
// decoded, mapped and compressed on several threads at once, in batches
// sized to the memory available.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/CvJob.h"

class CGifMovieJob {
 public:
  // The whole save with the job protocol (user-interface thread): starts
  // the worker, runs the progress dialog (Cancel allowed), waits until done,
  // then sets cancel. `dither` (the Ctrl key when the command started)
  // spreads the colour error. Answers WriteGif's code.
  int Run(const std::filesystem::path& output, const std::filesystem::path& frameFolder, int frameCount,
          const std::string& comment, bool loop, int delay, bool dither = false);
  // The file itself: 0, -3 (a frame not loaded, the file not made), -6
  // (cancelled), or the code of a failed write (-2, -3, -4). A cancelled or
  // failed run leaves no file.
  int WriteGif(const std::filesystem::path& output, const std::filesystem::path& frameFolder, int frameCount,
               const std::string& comment, bool loop, int delay);

  // The palette size for a number of distinct colours: the smallest power
  // of two, at least 2, that holds them and the reserved transparent entry;
  // 256 for more.
  static int PaletteSizeFor(int distinct);

  CvJobFlags mFlags;
  bool mDither = false;
  // Threads that decode and encode frames (0: one per core).
  int mThreads = 0;
  // Test seam: the memory the batches may use (0: three quarters of what
  // the machine has available).
  uint64_t mMemoryBudget = 0;
};
