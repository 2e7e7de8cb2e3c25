// The questions every caller asks of the error state (CvGlobals.h):
// CvFailed() — is anything set, a soft refusal or a pending failure —,
// CvPending() — is a failure pending — and CvRefused() — is a soft refusal
// set. Code tests the state only through these and never compares
// mErrorState with numbers; CvErrorNow() hands the state on to a caller,
// and CvErrorAside keeps it out of the way of a clean-up.
// scripts/check_one_way.sh fails on any other use of mErrorState outside
// CvGlobals and this header (tests excepted: they check exact values).
#pragma once

#include "core/CvGlobals.h"

inline bool CvPending() { return gGlobals.mErrorState == kCvErrPending; }
inline bool CvRefused() { return gGlobals.mErrorState == kCvErrSoft; }
// The state as a value, for operations that answer it to their caller.
inline int CvErrorNow() { return gGlobals.mErrorState; }

// Takes the error state aside (and clears it) so that a clean-up which must
// not read an earlier failure as its own can run; PutBack() stores the
// state and code it took, replacing whatever the clean-up set. Both take
// the state and its code together (CvTakeErrorAside, CvPutErrorBack), so
// errors that parallel parts set meanwhile are never split.
class CvErrorAside {
 public:
  CvErrorAside() { CvTakeErrorAside(&mState, &mCode); }
  // Whether anything was set when it was taken aside.
  bool Any() const { return mState != kCvErrNone; }
  // Whether a failure was pending, and the code taken with the state.
  bool Pending() const { return mState == kCvErrPending; }
  int Code() const { return mCode; }
  // `codeIfNone` stands in for a code of 0.
  void PutBack(int codeIfNone = 0) const { CvPutErrorBack(mState, mCode != 0 ? mCode : codeIfNone); }

 private:
  int mState = kCvErrNone;
  int mCode = 0;
};
