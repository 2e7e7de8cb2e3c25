// Long output jobs (frame rendering, movie writers) run their work on worker
// threads while the user-interface thread shows a modal progress dialog.
//
// The worker and the dialog share three flags and nothing else:
// - cancel: set by the dialog's Cancel (or by the owner); the worker reads
//   it between units of work and stops as soon as it can;
// - done: set by the worker once, as its very last action, on every way out;
// - percent: 0 to 100, written by the worker, shown by the dialog.
// Each flag has one writer while the worker runs.
//
// A job may also have work that must happen on the user-interface thread
// (rendering frames: the scene and the views belong to that thread). The
// dialog calls the job's step on its timer, and the wait loop after it calls
// the step too, so that work goes on until the worker is done.
//
// The dialog itself lives in the user-interface layer, which installs it with
// CvSetJobDialog; without one the job runs without a window (tests,
// benchmarks, batch use): the owner steps and waits until done.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "core/CvBackgroundTask.h"

struct CvJobFlags {
  std::atomic<uint8_t> cancel{0};
  std::atomic<int> done{0};
  std::atomic<int> percent{0};

  // All three back to 0 (the owner does it before the worker starts).
  void Clear() {
    cancel.store(0);
    done.store(0);
    percent.store(0);
  }
  bool Cancelled() const { return cancel.load(std::memory_order_acquire) != 0; }
  bool Done() const { return done.load(std::memory_order_acquire) != 0; }
  // The worker's last action.
  void SetDone() { done.store(1, std::memory_order_release); }
};

// The modal progress dialog as the core sees it.
class CvJobDialog {
 public:
  virtual ~CvJobDialog() = default;
  // Shows the dialog modally until the first timer tick that sees done, or
  // until the user cancels (which sets cancel unless `busy`: a busy dialog
  // ignores Cancel and Escape). `step`, when given, runs on every tick before
  // done is read. Other windows take no input meanwhile.
  virtual void RunModal(CvJobFlags& flags, bool busy, const std::function<void()>& step) = 0;
};

// Installs the dialog (null: none); answers the previous one.
CvJobDialog* CvSetJobDialog(CvJobDialog* dialog);

// Whether a job is running (between CvRunJob's start and its end). The
// autosave waits while it is set.
bool CvJobRunning();

// The owner's side of the job protocol, once the worker has been started
// with `flags` cleared: runs the installed dialog (or, without one, steps
// until the worker is done), then waits until done is set, calling `step`
// and sleeping `waitMs` milliseconds between reads. Returns when done is
// set; the owner then reads the job's results.
void CvRunJob(CvJobFlags& flags, bool busy, int waitMs, const std::function<void()>& step = {});

// A whole job: clears `flags`, runs work() on a worker thread (which sets
// done after it, on every way out) while CvRunJob runs the dialog and the
// steps, and returns once the worker has ended. When no worker can start,
// work() runs on the calling thread first and the dialog closes at once.
template <class Work>
void CvRunJobOnWorker(CvJobFlags& flags, bool busy, int waitMs, Work&& work, const std::function<void()>& step = {}) {
  flags.Clear();
  auto run = [&flags, &work] {
    struct DoneAtEnd {
      CvJobFlags& flags;
      ~DoneAtEnd() { flags.SetDone(); }
    } done{flags};
    work();
  };
  CvBackgroundTask worker;
  if (!worker.Start(run)) run();
  CvRunJob(flags, busy, waitMs, step);
  worker.Join();
}
