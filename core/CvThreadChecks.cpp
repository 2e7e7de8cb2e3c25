#include "core/CvThreadChecks.h"

#include <atomic>
#include <cstdio>
#include <thread>

namespace {

// Static initialisation runs on the thread that starts the program.
const std::thread::id gModelThread = std::this_thread::get_id();

thread_local int tLent = 0;

std::atomic<int> gFaults{0};

}  // namespace

// Before the static above is set (a take during another file's static
// initialisation, on the same thread) every thread passes.
bool CvOnModelThread() { return gModelThread == std::thread::id() || std::this_thread::get_id() == gModelThread; }

CvPoolsLent::CvPoolsLent() { ++tLent; }

CvPoolsLent::~CvPoolsLent() { --tLent; }

bool CvPoolUseAllowed() { return tLent > 0 || CvOnModelThread(); }

void CvPoolThreadFault(const char* file, int line) {
  gFaults.fetch_add(1, std::memory_order_relaxed);
  std::fprintf(stderr, "element pool used off the model's thread (%s %d)\n", file, line);
  CvReportFault(file, line);
}

int CvPoolThreadFaults() { return gFaults.load(std::memory_order_relaxed); }
