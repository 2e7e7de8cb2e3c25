#include "core/CvJob.h"

#include "core/CvHost.h"

namespace {

CvJobDialog* gJobDialog = nullptr;
std::atomic<int> gJobsRunning{0};

}  // namespace

CvJobDialog* CvSetJobDialog(CvJobDialog* dialog) {
  CvJobDialog* old = gJobDialog;
  gJobDialog = dialog;
  return old;
}


bool CvJobRunning() { return gJobsRunning.load() != 0; }

void CvRunJob(CvJobFlags& flags, bool busy, int waitMs, const std::function<void()>& step) {
  ++gJobsRunning;
  if (gJobDialog != nullptr) gJobDialog->RunModal(flags, busy, step);
  // After the dialog (or in its place) the owner waits for the worker; the
  // user-interface half of the job keeps going meanwhile.
  while (!flags.Done()) {
    if (step) step();
    if (flags.Done()) break;
    CvGetHost().sleep(static_cast<uint32_t>(waitMs < 0 ? 0 : waitMs));
  }
  --gJobsRunning;
}
