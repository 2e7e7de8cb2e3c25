// Small steps every exchange-format reader and writer takes: a pending
// failure of the core becomes a file error, and the progress bar is shown
// and hidden when the program has one.
#pragma once

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvQFileKind.h"

namespace cvfilesteps {

[[noreturn]] inline void Fail() { CvThrowFileClassError(kCvFileClassCoreFailure); }

inline void ThrowIfFailed() {
  if (CvPending()) Fail();
}

inline void ShowProgress(double fraction) {
  if (gGlobals.mProgress != nullptr) gGlobals.mProgress->Show(fraction);
}

inline void HideProgress() {
  if (gGlobals.mProgress != nullptr) gGlobals.mProgress->Hide();
}

}  // namespace cvfilesteps
