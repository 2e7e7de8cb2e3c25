// The two questions every caller asks of the error state (CvGlobals.h):
// CvFailed() — is anything set, a soft refusal or a pending failure — and
// CvPending() — is a failure pending. Code tests the state through these two
// and never compares mErrorState with numbers.
#pragma once

#include "core/CvGlobals.h"

inline bool CvPending() { return gGlobals.mErrorState == kCvErrPending; }
