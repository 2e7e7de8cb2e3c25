/*
 * Renders an animation's play range into numbered PNG files, and copies such files out as BMP.
 * RenderFrames prepares the view and the temporary folder, then runs FramePipeline under the
 * progress dialog. Each tick renders frames into free image buffers and queues them; encoder
 * threads write them out and give the buffers back, so the fixed set of buffers holds the renderer
 * to their pace. One mutex guards the queue, the free buffers and the written marks; scene and
 * view stay with the ticking thread.
 */
#include "formats/CMovieFrames.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "core/CvBackgroundTask.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvIdleWorkers.h"
#include "core/CvJob.h"
#include "formats/CvQPackage.h"
#include "formats/CvQPictureSave.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

constexpr int kFirstFrameNumber = 1000;
constexpr int kRenderedPercent = 70;
// How long one tick of the dialog may spend rendering before it lets the
// window handle its events (the Cancel button).
constexpr auto kStepBudget = std::chrono::milliseconds(40);
constexpr int kStrFolderNotMade = 223;
constexpr int kStrFrameNotLoaded = 137;
constexpr int kStrFrameNotSaved = 33771;

// One thread renders; the others of the load rule's count encode, a few at
// most.
int DefaultEncoders() { return std::clamp(CvIdleWorkerParts(CvWorkerCount()) - 1, 1, 4); }

// The rendering half (user-interface thread) and the encoding half (worker
// threads) of one frame job, and what they share.
class FramePipeline {
 public:
  FramePipeline(CMovieFrames& owner, CvQView* view, CvMDocObj* document, CvJobFlags& flags, const CvRect& rect,
                std::filesystem::path folder, int first, int count, int encoders)
      : mOwner(owner),
        mView(view),
        mDocument(document),
        mFlags(flags),
        mRect(rect),
        mFolder(std::move(folder)),
        mFirst(first),
        mCount(count),
        mWritten(static_cast<size_t>(count > 0 ? count : 0), 0) {
    // One buffer for each encoder to work on and two more to be filled or queued, so 4 encoders
    // share 6 images. This bounds the pixel memory however long the animation is.
    const int slots = encoders + 2;
    for (int i = 0; i < slots; ++i) mFree.push_back(std::make_unique<CvImage>());
    mEncoders.reset(new CvBackgroundTask[static_cast<size_t>(encoders)]);
    // Counted before any starts: an encoder ends only after Close.
    mRunning = encoders;
    int started = 0;
    for (int i = 0; i < encoders; ++i) started += mEncoders[static_cast<size_t>(i)].Start([this] { EncodeLoop(); });
    // Encoders already run and share mRunning, so the correction needs the lock. If 3 of 4 start,
    // the count falls from 4 to 3; left at 4 it would never reach zero and done would not be set.
    std::lock_guard lock(mMutex);
    mRunning -= encoders - started;
    if (started == 0) {
      // No encoder: the job fails at once instead of waiting for one.
      mFailed.store(true);
      mFlags.SetDone();
    }
  }

  // Closing comes first: an encoder waiting on an empty queue leaves only once mNoMoreWork is set,
  // so joining before that would wait forever.
  ~FramePipeline() {
    Close();
    mEncoders.reset();  // joins them
  }

  // Renders frames until the budget is spent, no buffer is free, or the
  // rendering is over; then closes the queue once.
  void Step() {
    if (mClosed) return;
    const auto deadline = std::chrono::steady_clock::now() + kStepBudget;
    while (!mClosed) {
      if (mNext >= mCount || mFlags.Cancelled() || mFailed.load() || CvPending()) {
        Close();
        return;
      }
      std::unique_ptr<CvImage> slot;
      {
        std::unique_lock lock(mMutex);
        // Waits no longer than the tick's deadline. On a timeout mNext has not moved, so the next
        // tick tries the same frame again.
        if (!mSlotFreed.wait_until(lock, deadline, [this] { return !mFree.empty(); })) return;
        slot = std::move(mFree.back());
        mFree.pop_back();
      }
      // Rendering runs outside the lock, so encoders can take work and return buffers meanwhile. A
      // failed frame's buffer is dropped, as no later frame needs it.
      if (!RenderInto(mNext, *slot)) {
        CvBeep();
        mRenderFailed = true;
        Close();
        return;
      }
      {
        std::lock_guard lock(mMutex);
        mQueue.push_back({mNext, std::move(slot)});
      }
      mWork.notify_one();
      const int index = mNext++;
      if (mOwner.mAfterFrame != nullptr) mOwner.mAfterFrame(index, mOwner.mAfterFrameContext);
      if (std::chrono::steady_clock::now() >= deadline) return;
    }
  }

  bool Failed() const { return mFailed.load() || mRenderFailed; }

 private:
  struct Item {
    int index;
    std::unique_ptr<CvImage> image;
  };

  // Frame first + i applied, rendered and copied with its overlay pass.
  bool RenderInto(int i, CvImage& out) {
    mDocument->ApplyAnimFrame(mFirst + i, mView, true);
    mDocument->SetCurrentFrame(mFirst + i);
    if (CvPending()) return false;
    mView->MakeCurrent(nullptr, true);
    mView->UpdateViewport(mRect, true);
    mView->RenderTimedThunk(mDocument->GetViewScene());
    if (CvPending()) return false;
    const CvImage* picture = mView->ComposeShownFrame(mDocument->GetViewScene(), false);
    if (picture == nullptr || !picture->HasPixels()) return false;
    // Buffers come back from the encoders with their pixels, so with a constant frame size each
    // one allocates only on its first use. The size is stored after the allocation succeeds.
    if (out.mWidth != picture->mWidth || out.mHeight != picture->mHeight || !out.HasPixels()) {
      out.FreePixels();
      out.mPixels = CvImageAllocPixels(picture->mWidth, picture->mHeight);
      if (out.mPixels == nullptr) {
        CvOutOfMemory();
        return false;
      }
      out.mWidth = picture->mWidth;
      out.mHeight = picture->mHeight;
    }
    std::memcpy(out.mPixels, picture->mPixels, picture->ByteCount());
    return true;
  }

  // No more frames come; the encoders drain the queue and end.
  void Close() {
    if (mClosed) return;
    mClosed = true;
    {
      // Set under the mutex, so an encoder between testing its wait condition and going to sleep
      // cannot miss the notification.
      std::lock_guard lock(mMutex);
      mNoMoreWork = true;
    }
    mWork.notify_all();
  }

  void EncodeLoop() {
    std::vector<uint8_t> bytes;
    for (;;) {
      Item item;
      {
        std::unique_lock lock(mMutex);
        mWork.wait(lock, [this] { return !mQueue.empty() || mNoMoreWork; });
        // Tests the queue, not mNoMoreWork: frames still queued after Close are written before the
        // thread ends, also after a cancel.
        if (mQueue.empty()) break;
        item = std::move(mQueue.front());
        mQueue.pop_front();
      }
      if (mOwner.mBeforeWrite != nullptr) mOwner.mBeforeWrite(item.index, mOwner.mBeforeWriteContext);
      const auto path = CMovieFrames::FramePath(mFolder, kFirstFrameNumber + item.index, "png");
      const bool good = CvEncodePng(*item.image, 1, bytes) &&
                        CvWriteFileReplacing(path, bytes.data(), bytes.size()) == 0;
      // The loop goes on after a failure to return the buffer and drain the queue; Step sees the
      // flag and renders no more.
      if (!good) mFailed.store(true);
      {
        std::lock_guard lock(mMutex);
        mWritten[static_cast<size_t>(item.index)] = good ? 1 : 0;
        // Percent follows the frames written in order from the first: each
        // frame that joins the written run from the first is published in
        // turn, whichever encoder wrote it and whenever.
        while (mInOrder < mCount && mWritten[static_cast<size_t>(mInOrder)]) {
          ++mInOrder;
          // Multiplying first keeps the fraction: 3 frames give 23, 46 and 70. If the third file
          // is written before the second, percent stays at 23 until the second arrives, then
          // passes 46 to 70. A failed frame keeps its mark at 0 and holds percent below 70.
          const int percent = mInOrder * kRenderedPercent / mCount;
          mFlags.percent.store(percent);
          if (mOwner.mAfterWrite != nullptr) mOwner.mAfterWrite(percent, mOwner.mAfterWriteContext);
        }
        mFree.push_back(std::move(item.image));
      }
      mSlotFreed.notify_one();
    }
    std::lock_guard lock(mMutex);
    // The last encoder out ends the job.
    if (--mRunning == 0) mFlags.SetDone();
  }

  CMovieFrames& mOwner;
  CvQView* mView;
  CvMDocObj* mDocument;
  CvJobFlags& mFlags;
  CvRect mRect;
  std::filesystem::path mFolder;
  int mFirst;
  int mCount;
  int mNext = 0;
  // Used only by the thread that calls Step and destroys the pipeline, so it needs no lock;
  // mNoMoreWork tells the encoders.
  bool mClosed = false;
  bool mRenderFailed = false;

  std::mutex mMutex;
  std::condition_variable mWork;
  std::condition_variable mSlotFreed;
  std::deque<Item> mQueue;
  std::vector<std::unique_ptr<CvImage>> mFree;
  std::vector<uint8_t> mWritten;
  int mInOrder = 0;
  bool mNoMoreWork = false;
  int mRunning = 0;
  std::atomic<bool> mFailed{false};
  std::unique_ptr<CvBackgroundTask[]> mEncoders;
};

}  // namespace

// ---------------------------------------------------------------------------
// CMovieFrames

void CMovieFrames::GetResult(int* count, int* fps, std::filesystem::path* folder) const {
  if (count != nullptr) *count = mCount;
  if (fps != nullptr) *fps = mFps;
  if (folder != nullptr) *folder = mFolder.Path();
}

int CMovieFrames::MakeTempFolder() { return mFolder.MakeTemporary() == 0 ? 1 : 0; }

std::filesystem::path CMovieFrames::ReleaseFolder() { return mFolder.Release(); }

std::filesystem::path CMovieFrames::FramePath(const std::filesystem::path& folder, int number, const char* extension) {
  char name[32];
  std::snprintf(name, sizeof name, "%d.%s", number, extension);
  return folder / name;
}

// The document's range counts from 1 and includes both ends; the results are an index from 0 and a
// length. With 100 frames, 91 to 200 gives start 90, last 99 and count 10. A reversed range, 50 to
// 11, gives 10 - 49 + 1 = -38, which is raised to 0.
void CMovieFrames::PlayRange(CvMDocObj* document, int* first, int* count) {
  int n = document->GetFrameCount(false);
  int use = 0, from = 1, to = 1;
  document->GetPlayRange(&use, &from, &to);
  int start = 0;
  if (use != 0) {
    start = std::min(from - 1, n - 1);
    const int last = std::min(to - 1, n - 1);
    n = last - start + 1;
  }
  *first = start;
  *count = std::max(n, 0);
}

int CMovieFrames::RenderFrames(CvQView* view, CvMDocObj* document, CvJobFlags& flags, const CvRect& rect,
                               int encoders) {
  // Cleared before the first return, and both early returns set done, so nothing waits for a job
  // that did not start.
  flags.Clear();
  if (view == nullptr || document == nullptr) {
    flags.SetDone();
    return 1;
  }
  const bool topBar = view->HasTopBar();
  view->SetTopBar(false);
  view->SetHovered(false);
  view->MakeCurrent(nullptr, true);
  view->SetupTiledTarget(rect);

  bool ready = !CvPending() && view->GetTileBitmap() != nullptr;
  if (!ready) CvBeep();
  if (ready && MakeTempFolder() == 0) {
    CvOutOfMemory();
    ready = false;
  }
  if (!ready) {
    view->SetTopBar(topBar);
    flags.SetDone();
    return 0;
  }
  mFps = document->GetFps();
  int first = 0, count = 0;
  PlayRange(document, &first, &count);
  mCount = count;

  {
    // The inner scope destroys the pipeline, and so joins the encoders, before the top bar is
    // restored. The folder must exist by now, as its path is copied here.
    FramePipeline pipeline(*this, view, document, flags, rect, mFolder.Path(), first, count,
                           encoders > 0 ? encoders : DefaultEncoders());
    CvRunJob(flags, false, 1, [&pipeline] { pipeline.Step(); });
    if (pipeline.Failed()) CvOutOfMemory();
  }
  view->SetTopBar(topBar);
  return 0;
}

// ---------------------------------------------------------------------------
// CBmpSequenceExport

bool CBmpSequenceExport::ExportFrames(const std::filesystem::path& outputFolder,
                                      const std::filesystem::path& frameFolder, int count, void* /*player*/) {
  // An existing folder makes mkdir fail too, so the loop works only in a folder this call created,
  // and removing it after an error does not take older files along.
  if (::mkdir(outputFolder.c_str(), 0777) != 0) {
    CvDialog::StringBox(kStrFolderNotMade);
    return false;
  }
  for (int n = kFirstFrameNumber; n < kFirstFrameNumber + count; ++n) {
    CvImage image;
    if (!LoadPictureByExtension(CMovieFrames::FramePath(frameFolder, n, "png"), image)) {
      DeletePackageTempFolder(outputFolder);
      CvDialog::StringBox(kStrFrameNotLoaded);
      return false;
    }
    if (CvSavePictureFile(CMovieFrames::FramePath(outputFolder, n, "bmp"), image) != 0) {
      DeletePackageTempFolder(outputFolder);
      CvDialog::StringBox(kStrFrameNotSaved);
      return false;
    }
  }
  return true;
}
