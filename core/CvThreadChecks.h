// Which thread may change the model, and how a build with checks tells.
//
// The user-interface thread owns the documents and every element: the
// element pools take and release slots only on it, or on a thread it lends
// them to while it does not use them itself (CvPoolsLent): a part of a pass
// whose parts each use pools no other part uses while the owner waits for
// the join (CvForkJoinOwnPools), or the helper that takes a read's slots
// while the reader only reads the file.
//
// Debug builds and the builds with the thread or address checker check
// every take and release; release builds check nothing. A take or release
// on another thread reports through the error state (from any thread, never
// ending the process: it may be a part of a pass, whose starting thread
// reports it after the join), writes a line to the error output and counts
// itself for the tests.
#pragma once

#if !defined(NDEBUG) || defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
#define CV_THREAD_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define CV_THREAD_CHECKS 1
#endif
#endif
#ifndef CV_THREAD_CHECKS
#define CV_THREAD_CHECKS 0
#endif

// Whether this build checks the pools' thread.
inline constexpr bool kCvThreadChecks = CV_THREAD_CHECKS != 0;

// Whether the calling thread is the model's: the thread that started the
// program (static initialisation runs on it).
bool CvOnModelThread();

// While one lives on a thread, that thread may take and release element
// pool slots; the model's thread leaves those pools alone meanwhile.
class CvPoolsLent {
 public:
  CvPoolsLent();
  ~CvPoolsLent();
  CvPoolsLent(const CvPoolsLent&) = delete;
  CvPoolsLent& operator=(const CvPoolsLent&) = delete;
};

// The model's thread, or a thread the pools are lent to.
bool CvPoolUseAllowed();

// A pending internal failure with its place ("file line" in the assertion
// text), set from any thread: text, code and state together under the
// error state's lock, unless an error is pending already. Never ends the
// process.
void CvReportFault(const char* file, int line);

// A pool used where CvPoolUseAllowed() is false: CvReportFault, a line on
// the error output, and one more in CvPoolThreadFaults().
void CvPoolThreadFault(const char* file, int line);
int CvPoolThreadFaults();

#if CV_THREAD_CHECKS
#define CV_CHECK_POOL_THREAD()                                          \
  do {                                                                  \
    if (!CvPoolUseAllowed()) CvPoolThreadFault(__FILE__, __LINE__);     \
  } while (0)
#else
#define CV_CHECK_POOL_THREAD() \
  do {                         \
  } while (0)
#endif
