// An independent reader, ffprobe of ffmpeg, reads every movie the writers
// make: the codec, the size, the rate and the number of frames each writer
// gives it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "MovieTestSupport.h"
#include "formats/CAviWriter.h"
#include "formats/CGifMovieJob.h"
#include "formats/CSwfMovieJob.h"
#include "formats/CvMovieFolder.h"
#include "tests/formats/ReaderTestSupport.h"

namespace movie_probe_test {

using namespace movietest;

class MovieProbe : public MovieFolderTest {
 protected:
  // A frame-folder job (AVI, SWF) writing `out` at `fps` on two threads.
  template <class Job>
  static void Prepare(Job& job, const fs::path& out, const fs::path& frames, int fps) {
    job.mOutput = out;
    job.mFrameFolder = frames;
    job.mFps = fps;
    job.mThreads = 2;
    job.mStartDelayMs = 0;
  }
  // "codec,width,height,rate,frames" of the file's first video stream, the
  // frames counted by decoding them.
  static std::string Probe(const fs::path& movie) {
    std::string out;
    const int status = readertest::RunCommand(
        "ffprobe -v error -count_frames -select_streams v:0 -show_entries "
        "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of csv=p=0 '" +
            movie.string() + "'",
        &out);
    EXPECT_EQ(status, 0) << out;
    return out;
  }
};

TEST_F(MovieProbe, EveryWriterGivesItsCodecSizeRateAndFrames) {
  REQUIRE_READER("ffprobe");
  struct Case {
    const char* name;
    int frames, w, h;
    std::function<int(const fs::path& out, const fs::path& frames)> write;
    const char* expected;
  };
  const auto avi = [](CvAviCodec codec, int fps) {
    return [codec, fps](const fs::path& out, const fs::path& frames) {
      CAviWriter job;
      Prepare(job, out, frames, fps);
      job.mCodec = codec;
      job.mQuality = 90;
      return job.WriteAvi();
    };
  };
  const Case cases[] = {
      // Uncompressed rows, an odd width padded to four bytes.
      {"dib.avi", 5, 7, 5, avi(kAviCodecDib, 12), "rawvideo,7,5,12/1,5\n"},
      {"mjpeg.avi", 3, 32, 24, avi(kAviCodecMjpeg, 25), "mjpeg,32,24,25/1,3\n"},
      {"movie.swf", 3, 16, 8,
       [](const fs::path& out, const fs::path& frames) {
         CSwfMovieJob job;
         Prepare(job, out, frames, 10);
         return job.WriteSwf();
       },
       "mjpeg,16,8,10/1,3\n"},
      // A delay of 5/100 s: 20 frames a second.
      {"movie.gif", 4, 12, 10,
       [](const fs::path& out, const fs::path& frames) {
         CGifMovieJob job;
         job.mThreads = 2;
         return job.WriteGif(out, frames, 4, "Created using Morvex5", true, 5);
       },
       "gif,12,10,20/1,4\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(mFrames);
    fs::create_directory(mFrames);
    MakeFrames(c.frames, c.w, c.h, Smooth);
    const fs::path out = mRoot / c.name;
    ASSERT_EQ(c.write(out, mFrames), 0);
    EXPECT_EQ(Probe(out), c.expected);
  }
}

}  // namespace movie_probe_test
