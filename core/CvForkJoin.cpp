// The kept threads of CvForkJoin. One pass at a time owns them (the `busy`
// flag); its parts are handed over under the lock with a new generation
// number, and the last part done wakes the owner. Threads with a number of
// their own at or above the pass's part count sleep through it.
#include "core/CvForkJoin.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace cv_fork_join {
namespace {

// How the calling thread waits for the last part to end. It looks in a
// tight loop for a short while (parts end at about the same time), then
// goes on looking but gives its core up at every look to whatever else is
// ready to run there (a part of this pass, or another program on a busy
// machine), and sleeps only when the parts take longer still. Giving the
// core up costs nothing on a quiet machine, where nothing else wants it;
// sleeping would: a calling thread that sleeps at the end of a pass runs
// the serial work after it much slower (on a virtual machine up to twice
// as slow: it wakes on another core, or on one the host has given away
// meanwhile).
constexpr std::chrono::microseconds kSpin{50};
constexpr std::chrono::microseconds kYield{20000};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

class KeptThreads {
 public:
  bool Run(int parts, PartFn fn, void* work) {
    bool expected = false;
    if (!mBusy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
    // A forked child has none of its parent's threads.
    if (getpid() != mPid) {
      mBusy.store(false, std::memory_order_release);
      return false;
    }
    int ready = static_cast<int>(mThreads.size());
    while (ready < parts - 1) {
      try {
        mThreads.emplace_back([this, number = ready + 1, start = mGeneration] { Serve(number, start); });
      } catch (const std::exception&) {
        break;
      }
      ready = static_cast<int>(mThreads.size());
      mStarted.store(ready, std::memory_order_relaxed);
    }
    const int onThreads = std::min(parts - 1, ready);
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mFn = fn;
      mWork = work;
      mParts = parts;
      mPending.store(onThreads, std::memory_order_relaxed);
      ++mGeneration;
    }
    if (onThreads > 0) mWake.notify_all();
    std::exception_ptr failure;
    try {
      fn(work, 0, parts);
      for (int part = onThreads + 1; part < parts; ++part) fn(work, part, parts);
    } catch (...) {
      failure = std::current_exception();
    }
    // The parts on the kept threads use the caller's work: they finish
    // before anything returns or unwinds.
    WaitForParts();
    mBusy.store(false, std::memory_order_release);
    if (failure) std::rethrow_exception(failure);
    return true;
  }

  int Started() const { return mStarted.load(std::memory_order_relaxed); }

 private:
  // Returns once no part is pending on the kept threads (as kSpin and
  // kYield above tell).
  void WaitForParts() {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    for (int i = 0; mPending.load(std::memory_order_acquire) != 0; ++i) {
      if ((i & 63) == 0 && Clock::now() - start > kSpin) break;
      CpuRelax();
    }
    const auto yieldUntil = start + kSpin + kYield;
    while (mPending.load(std::memory_order_acquire) != 0 && Clock::now() < yieldUntil) std::this_thread::yield();
    std::unique_lock<std::mutex> lock(mMutex);
    mDone.wait(lock, [this] { return mPending.load(std::memory_order_acquire) == 0; });
  }

  void Serve(int number, uint64_t seen) noexcept {
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
      mWake.wait(lock, [&] { return mGeneration != seen; });
      seen = mGeneration;
      if (number >= mParts) continue;
      const PartFn fn = mFn;
      void* const work = mWork;
      const int parts = mParts;
      lock.unlock();
      fn(work, number, parts);  // a part that throws on a worker ends the program, as on a thread of its own
      lock.lock();
      if (mPending.fetch_sub(1, std::memory_order_acq_rel) == 1) mDone.notify_one();
    }
  }

  const pid_t mPid = getpid();
  std::atomic<bool> mBusy{false};
  std::atomic<int> mStarted{0};
  std::vector<std::thread> mThreads;  // changed only by the pass that owns them
  std::mutex mMutex;
  std::condition_variable mWake;
  std::condition_variable mDone;
  uint64_t mGeneration = 0;
  PartFn mFn = nullptr;
  void* mWork = nullptr;
  int mParts = 0;
  std::atomic<int> mPending{0};  // parts still running on kept threads; changed under the lock
};

// Never destroyed: the parked threads last as long as the process, and a
// pass run while other objects are destroyed at exit still finds them.
KeptThreads& Kept() {
  static KeptThreads* const kept = new KeptThreads;
  return *kept;
}

}  // namespace

bool RunOnKeptThreads(int parts, PartFn fn, void* work) {
  if (parts < 2 || parts > kKeptParts) return false;
  return Kept().Run(parts, fn, work);
}

int KeptThreadCount() { return Kept().Started(); }

}  // namespace cv_fork_join
