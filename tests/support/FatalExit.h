// The process exit turned into an exception, so that a test sees code take the fatal path.
#pragma once

#include "core/CvHost.h"

struct FatalExit {
  int status;
};

// From now until the host is reset or the exit put back, the host's process
// exit throws FatalExit with the status instead of ending the program.
inline void ThrowOnFatalExit() {
  CvGetHost().exitProcess = [](int status) { throw FatalExit{status}; };
}
