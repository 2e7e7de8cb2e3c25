// Frame rendering: an animation rendered frame by frame into numbered PNG
// files (1000.png, 1001.png, ... in play order) in a private temporary
// folder, which the movie writers then turn into a movie; and the numbered
// BMP sequence copied out of such a folder.
//
// The frames are applied to the scene and rendered on the user-interface
// thread (the scene and the views belong to it), a few at a time on each
// tick of the progress dialog; encoder threads deflate and write the PNG
// files meanwhile, so rendering and encoding overlap. The job flags follow
// the job protocol of core/CvJob.h: percent reaches 70 when the last frame
// is written, cancel stops the rendering (frames already rendered are still
// written, whole), done is set by the last encoder out.
//
// Each PNG is written through a temporary file and renamed, so the folder
// never holds a partial frame. The folder belongs to its CMovieFrames until
// ReleaseFolder hands it on; otherwise it is deleted with the object. It is
// a locked work folder of the temporary folder (core/CvFileWrite.h), so one
// that a killed run left behind is removed at the next start-up.
#pragma once

#include <filesystem>
#include <string>

#include "core/CvFileWrite.h"
#include "core/CvImage.h"

class CvMDocObj;
class CvQView;
struct CvJobFlags;

class CMovieFrames {
 public:
  // The frame folder goes with its files when the object goes, unless it
  // was released.
  CMovieFrames() = default;
  CMovieFrames(const CMovieFrames&) = delete;
  CMovieFrames& operator=(const CMovieFrames&) = delete;

  // The frame count and frames per second (-1 until rendered) and the frame
  // folder (empty until made).
  void GetResult(int* count, int* fps, std::filesystem::path* folder) const;
  // Makes the private frame folder (a CvStagingFolder of the user's
  // temporary folder); nonzero on success.
  int MakeTempFolder();
  // The folder becomes the caller's (the player's): no longer deleted here,
  // but kept locked until this object goes or makes another.
  std::filesystem::path ReleaseFolder();

  // Renders the document's play range through the view at the rectangle's
  // size, with the job protocol: clears the flags, starts the encoders, runs
  // the progress dialog (core/CvJob.h) and waits until done. 1 (nothing
  // rendered, done set) when the view or the document is missing, else 0.
  // A failure (no picture, a frame not written) leaves the error state
  // (2, out of memory) set; a missing picture also beeps. `encoders` is the
  // number of encoder threads (0: chosen by the machine's cores).
  int RenderFrames(CvQView* view, CvMDocObj* document, CvJobFlags& flags, const CvRect& rect, int encoders = 0);

  // The frame numbers of the document's play range: first frame index and
  // count (a range numbered from 1, clamped to the animation).
  static void PlayRange(CvMDocObj* document, int* first, int* count);
  // The frame file of frame number n (from 1000) in a folder.
  static std::filesystem::path FramePath(const std::filesystem::path& folder, int number, const char* extension);

  // Test seam: called on the user-interface thread after frame i (from 0)
  // was rendered and handed to the encoders.
  void (*mAfterFrame)(int index, void* context) = nullptr;
  void* mAfterFrameContext = nullptr;
  // Test seam: called on an encoder thread, in turn with the other encoders,
  // with the percent after each frame file was written.
  void (*mAfterWrite)(int percent, void* context) = nullptr;
  void* mAfterWriteContext = nullptr;
  // Test seam: called on an encoder thread before it encodes frame i.
  void (*mBeforeWrite)(int index, void* context) = nullptr;
  void* mBeforeWriteContext = nullptr;

 private:
  int mCount = -1;
  int mFps = -1;
  CvStagingFolder mFolder;
};

// The numbered BMP sequence of a rendered movie.
class CBmpSequenceExport {
 public:
  virtual ~CBmpSequenceExport() = default;
  // Creates the output folder and copies frames 1000 .. 1000 + count - 1 of
  // the frame folder into it as 1000.bmp, ...; on the user-interface thread.
  // A folder that cannot be made shows string 223; a frame that does not
  // load (137) or cannot be saved (33771) removes the output folder with its
  // files and shows the message. True when every frame was written.
  bool ExportFrames(const std::filesystem::path& outputFolder, const std::filesystem::path& frameFolder, int count,
                    void* player);
};
