// One piece of work on a thread of its own while the thread that started it
// goes on: a helper that sorts ahead of a reader, takes a read's pool slots,
// or runs a modal job's work. The work shares with its starter only what
// the two agree on (flags, a lock of its own); the starter joins it before
// it reads what the work made. A task that could not start runs nothing:
// the starter then does the work itself.
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

class CvBackgroundTask {
 public:
  CvBackgroundTask() = default;
  CvBackgroundTask(const CvBackgroundTask&) = delete;
  CvBackgroundTask& operator=(const CvBackgroundTask&) = delete;
  // Waits for the work to end.
  ~CvBackgroundTask() { Join(); }

  // Runs work() on a new thread (after the work started before has ended);
  // false, and nothing run, when no thread can start.
  template <class Work>
  bool Start(Work&& work) {
    Join();
    try {
      mThread = std::thread(std::forward<Work>(work));
      return true;
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }

  // Whether work was started and not yet joined.
  bool Started() const { return mThread.joinable(); }

  // Waits for the work to end (nothing when none runs).
  void Join() {
    if (mThread.joinable()) mThread.join();
  }

 private:
  std::thread mThread;
};
