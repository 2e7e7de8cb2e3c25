/*
 * Renders frames of a small document through an off-screen view with CMovieFrames, and checks the
 * numbered PNG files, the published percentages and who owns the frame folder. The fixture holds
 * the view, document and flags, and Hook connects callbacks that record into it while RenderFrames
 * runs. Play ranges count frames from 1, the document's current frame counts from 0, and file
 * names count from 1000. Other callbacks run just before a file is written, to force an order
 * between encoders or a write failure. The last test passes a finished folder to
 * CBmpSequenceExport.
 */
#include "formats/CMovieFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "PackageTestSupport.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvJob.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "formats/CvQPackage.h"
#include "platform/CvGLContext.h"
#include "scene/CvMDocObj.h"
#include "support/RecordingDialogs.h"
#include "view/CvQView.h"

namespace movie_frames_test {

namespace fs = std::filesystem;

// Sorted because a directory iterator gives no fixed order. Subfolders are listed too, but not
// entered.
std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// A document with an animation of 20 frames and an off-screen view.
class FrameJob : public packagetest::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // The global points at a member of this fixture, so TearDown has to reset it before the
    // fixture is destroyed.
    gGlobals.mPrefs = &prefs;
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    ASSERT_TRUE(view->HasContext()) << CvGlContextError();
    view->SetFitPending(false);
    view->SetBackgroundColour(40, 120, 200);
    view->SetGridVisible(false);
    doc.SetFrameCount(20);
    doc.SetFps(12);
  }
  void TearDown() override {
    // The view goes first, while the preferences are still reachable. The error state is global
    // and is cleared so that a failure does not reach the next test.
    view.reset();
    CvClearError();
    gGlobals.mPrefs = nullptr;
    TempFolderTest::TearDown();
  }

  // Stores the document's current frame rather than the callback's own argument, which proves that
  // the document was really moved to that frame.
  static void RecordFrame(int, void* self) {
    auto* t = static_cast<FrameJob*>(self);
    t->rendered.push_back(t->doc.GetCurrentFrame());
    // Sets the cancel flag once cancelAfter + 1 frames are rendered: a value of 1 cancels during
    // the second frame, and a negative value never cancels.
    if (t->cancelAfter >= 0 && static_cast<int>(t->rendered.size()) == t->cancelAfter + 1) t->flags.cancel.store(1);
  }
  static void RecordPercent(int percent, void* self) {
    auto* t = static_cast<FrameJob*>(self);
    // The lock keeps the list whole when the call comes from an encoder thread.
    std::lock_guard lock(t->percentMutex);
    t->percents.push_back(percent);
  }
  // The callbacks are plain function pointers, so the fixture travels as their context and must
  // outlive the run.
  void Hook(CMovieFrames& frames) {
    frames.mAfterFrame = RecordFrame;
    frames.mAfterFrameContext = this;
    frames.mAfterWrite = RecordPercent;
    frames.mAfterWriteContext = this;
  }

  CvPrefs prefs;
  CvRect rect{0, 0, 64, 48};
  std::unique_ptr<CvQView> view;
  CvMDocObj doc;
  CvJobFlags flags;
  testsupport::RecordingDialogs boxes;
  std::vector<int> rendered;
  int cancelAfter = -1;
  std::mutex percentMutex;
  std::vector<int> percents;
};

TEST_F(FrameJob, ThreeFramesGiveTheirPercentsAndNumberedPngFiles) {
  // Range on, frames 2 to 4, which are the indices 1, 2 and 3 recorded below.
  doc.SetPlayRange(1, 2, 4);
  CMovieFrames frames;
  Hook(frames);
  ASSERT_EQ(frames.RenderFrames(view.get(), &doc, flags, rect, 1), 0);
  EXPECT_FALSE(CvFailed());
  EXPECT_TRUE(flags.Done());
  // Writing the frames accounts for 70 percent of the whole job, rounded down: 70 * 1 / 3 = 23, 70
  // * 2 / 3 = 46, then 70.
  EXPECT_EQ(percents, (std::vector<int>{23, 46, 70}));
  EXPECT_EQ(flags.percent.load(), 70);
  EXPECT_EQ(rendered, (std::vector<int>{1, 2, 3}));
  int count = 0, fps = 0;
  fs::path folder;
  frames.GetResult(&count, &fps, &folder);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(fps, 12);
  // A private folder under the temporary folder, holding the frames only,
  // of our temporary naming: the start-up clean-up keeps it while its
  // owner lives (and removes it once a killed run is gone).
  EXPECT_EQ(folder.parent_path(), mTemp);
  EXPECT_TRUE(CvIsTemporaryName(folder.filename().string())) << folder;
  EXPECT_EQ(CvRemoveStaleTemporaries(mTemp, 0), 0);
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"1000.png", "1001.png", "1002.png"}));
  CvImage picture;
  ASSERT_TRUE(LoadPictureByExtension(folder / "1001.png", picture));
  EXPECT_EQ(picture.mWidth, 64);
  EXPECT_EQ(picture.mHeight, 48);
  // The document shows nothing here and the grid is off, so the first pixel must be the background
  // colour set in SetUp.
  EXPECT_EQ((std::vector<int>{picture.mPixels[0], picture.mPixels[1], picture.mPixels[2]}),
            (std::vector<int>{40, 120, 200}));
}

TEST_F(FrameJob, PlayRangeChoosesAndClampsTheFrames) {
  struct Case {
    int use, from, to;
    int first, count;
  };
  // Ends beyond the last frame are pulled back to 20: 18 to 40 gives index 17 and 3 frames, and 30
  // to 40 gives index 19 and 1 frame. With the range off, all 20 frames are used.
  for (const Case c : {Case{1, 5, 8, 4, 4}, Case{1, 18, 40, 17, 3}, Case{0, 5, 8, 0, 20}, Case{1, 30, 40, 19, 1}}) {
    doc.SetPlayRange(c.use, c.from, c.to);
    int first = -1, count = -1;
    CMovieFrames::PlayRange(&doc, &first, &count);
    EXPECT_EQ(first, c.first) << c.from << ".." << c.to;
    EXPECT_EQ(count, c.count) << c.from << ".." << c.to;
  }
  // Frames 5 to 8 of 20: four files from frame index 4, several encoders.
  doc.SetPlayRange(1, 5, 8);
  CMovieFrames frames;
  Hook(frames);
  ASSERT_EQ(frames.RenderFrames(view.get(), &doc, flags, rect, 3), 0);
  // The frames are rendered in order even though three encoders share the writing.
  EXPECT_EQ(rendered, (std::vector<int>{4, 5, 6, 7}));
  fs::path folder;
  // Results that are not wanted may be passed as null.
  frames.GetResult(nullptr, nullptr, &folder);
  EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"1000.png", "1001.png", "1002.png", "1003.png"}));
  EXPECT_EQ(flags.percent.load(), 70);
}

TEST_F(FrameJob, PercentsArePublishedInFrameOrderWhicheverEncoderFinishesFirst) {
  // Two encoders, three frames: the encoder that takes the first frame holds
  // it until the other one starts on the third frame, which it takes only
  // once the second frame's file is written. So the second frame is always
  // written before the first.
  doc.SetPlayRange(1, 2, 4);
  CMovieFrames frames;
  Hook(frames);
  // State shared by the encoder threads through the callback context. The mutex guards the flags,
  // and the test reads them only after RenderFrames has returned.
  struct Hold {
    CMovieFrames* frames = nullptr;
    std::mutex mutex;
    std::condition_variable thirdTaken;
    bool third = false;
    bool thirdNeverTaken = false;
    bool secondWrittenFirst = false;
  } hold;
  hold.frames = &frames;
  frames.mBeforeWriteContext = &hold;
  frames.mBeforeWrite = [](int index, void* context) {
    auto* h = static_cast<Hold*>(context);
    // A unique_lock, because wait_for must release the mutex while it waits; otherwise the other
    // encoder could not enter to set `third`. The second frame, index 1, passes straight through.
    std::unique_lock lock(h->mutex);
    if (index == 2) {
      h->third = true;
      h->thirdTaken.notify_all();
    } else if (index == 0) {
      // Bounded, so that a job which ends before the third frame fails the
      // test instead of hanging it.
      if (!h->thirdTaken.wait_for(lock, std::chrono::seconds(60), [h] { return h->third; })) {
        h->thirdNeverTaken = true;
        return;
      }
      fs::path folder;
      h->frames->GetResult(nullptr, nullptr, &folder);
      // Runs before the first frame is written, so 1001.png must be there and 1000.png must not.
      h->secondWrittenFirst = fs::exists(CMovieFrames::FramePath(folder, 1001, "png")) &&
                              !fs::exists(CMovieFrames::FramePath(folder, 1000, "png"));
    }
  };
  ASSERT_EQ(frames.RenderFrames(view.get(), &doc, flags, rect, 2), 0);
  ASSERT_FALSE(hold.thirdNeverTaken) << "the first frame's encoder waited 60 s and no encoder took the third frame";
  EXPECT_TRUE(hold.secondWrittenFirst);
  EXPECT_TRUE(flags.Done());
  // The second file was finished first, yet 23 still comes before 46.
  EXPECT_EQ(percents, (std::vector<int>{23, 46, 70}));
  EXPECT_EQ(flags.percent.load(), 70);
}

TEST_F(FrameJob, CancelDuringTheSecondFrameKeepsTwoWholeFramesAndTheFolderGoesWithTheJob) {
  doc.SetPlayRange(1, 1, 10);
  fs::path folder;
  {
    // The inner scope destroys the job while `folder` lives on, so the removal can be checked
    // afterwards.
    CMovieFrames frames;
    Hook(frames);
    cancelAfter = 1;
    // A cancel is not an error: the call returns 0, and only the flags show it.
    ASSERT_EQ(frames.RenderFrames(view.get(), &doc, flags, rect, 2), 0);
    EXPECT_TRUE(flags.Cancelled());
    EXPECT_TRUE(flags.Done());
    EXPECT_FALSE(CvFailed());
    EXPECT_EQ(rendered.size(), 2u);
    frames.GetResult(nullptr, nullptr, &folder);
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"1000.png", "1001.png"}));
    // Two of ten frames: 70 * 2 / 10 = 14.
    EXPECT_EQ(flags.percent.load(), 14);
  }
  // Not handed to a player: removed.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(FrameJob, MissingViewOrDocumentAndAReleasedFolder) {
  CMovieFrames frames;
  EXPECT_EQ(frames.RenderFrames(nullptr, &doc, flags, rect), 1);
  EXPECT_TRUE(flags.Done());
  EXPECT_EQ(frames.RenderFrames(view.get(), nullptr, flags, rect), 1);
  int count = 0, fps = 0;
  fs::path folder;
  // Both refused calls stopped before making a folder, so the results still have their starting
  // values.
  frames.GetResult(&count, &fps, &folder);
  EXPECT_EQ(count, -1);
  EXPECT_EQ(fps, -1);
  EXPECT_TRUE(folder.empty());

  doc.SetPlayRange(1, 1, 1);
  ASSERT_EQ(frames.RenderFrames(view.get(), &doc, flags, rect, 1), 0);
  // From here the folder belongs to the test, which has to delete it itself at the end.
  const fs::path kept = frames.ReleaseFolder();
  { CMovieFrames other; }
  EXPECT_TRUE(fs::exists(kept / "1000.png"));
  DeleteFolderFiles(kept);
}

TEST_F(FrameJob, AFrameThatCannotBeWrittenFailsTheJob) {
  doc.SetPlayRange(1, 1, 3);
  CMovieFrames frames;
  // The first frame's file name is taken by a folder: its rename fails. The
  // folder is made by the encoder itself before it writes that frame, so
  // the file can never be there first.
  struct Taken {
    CMovieFrames* frames = nullptr;
    bool made = false;
  } taken;
  taken.frames = &frames;
  frames.mBeforeWrite = [](int index, void* context) {
    auto* t = static_cast<Taken*>(context);
    if (index != 0) return;
    fs::path folder;
    t->frames->GetResult(nullptr, nullptr, &folder);
    std::error_code error;
    // The error code overload is used so that a failure does not throw on the encoder thread;
    // `made` reports it to the test instead.
    t->made = fs::create_directories(folder / "1000.png" / "x", error);
  };
  frames.mBeforeWriteContext = &taken;
  // A write failure does not change the return value. It shows in the pending error and in a
  // percentage that stays below 70.
  ASSERT_EQ(frames.RenderFrames(view.get(), &doc, flags, rect, 1), 0);
  ASSERT_TRUE(taken.made) << "the first frame's file name was not taken";
  EXPECT_TRUE(flags.Done());
  EXPECT_TRUE(CvPending());
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  EXPECT_LT(flags.percent.load(), 70);
  CvClearError();
  fs::path folder;
  frames.GetResult(nullptr, nullptr, &folder);
  // No temporary file is left behind.
  for (const std::string& name : FilesIn(folder)) EXPECT_FALSE(CvIsTemporaryName(name)) << name;
  // The blocking folder was made by the test, so the test removes it together with its contents.
  fs::remove_all(folder / "1000.png");
}

TEST_F(FrameJob, BmpSequenceCopiesTheFramesOrRemovesItsFolder) {
  doc.SetPlayRange(1, 1, 2);
  CMovieFrames frames;
  ASSERT_EQ(frames.RenderFrames(view.get(), &doc, flags, rect, 1), 0);
  fs::path folder;
  frames.GetResult(nullptr, nullptr, &folder);

  CBmpSequenceExport exporter;
  const fs::path out = mRoot / "sequence";
  ASSERT_TRUE(exporter.ExportFrames(out, folder, 2, nullptr));
  EXPECT_EQ(FilesIn(out), (std::vector<std::string>{"1000.bmp", "1001.bmp"}));
  CvImage png, bmp;
  ASSERT_TRUE(LoadPictureByExtension(folder / "1001.png", png));
  ASSERT_TRUE(LoadPictureByExtension(out / "1001.bmp", bmp));
  ASSERT_EQ(bmp.ByteCount(), png.ByteCount());
  // Both formats are lossless, so the pixels must match byte for byte after loading.
  EXPECT_EQ(std::memcmp(bmp.mPixels, png.mPixels, png.ByteCount()), 0);
  EXPECT_TRUE(boxes.texts.empty());

  // The folder exists already: string 223, nothing else touched.
  EXPECT_FALSE(exporter.ExportFrames(out, folder, 2, nullptr));
  // An assertion, since the next line indexes the list.
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], CvLoadString(223));
  EXPECT_EQ(FilesIn(out).size(), 2u);

  // A frame that is not there: string 137 and no output folder.
  const fs::path second = mRoot / "sequence2";
  // The folder holds two frames and three are asked for, so an output folder that was already
  // begun has to be removed again.
  EXPECT_FALSE(exporter.ExportFrames(second, folder, 3, nullptr));
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[1], CvLoadString(137));
  EXPECT_FALSE(fs::exists(second));
}

}  // namespace movie_frames_test
