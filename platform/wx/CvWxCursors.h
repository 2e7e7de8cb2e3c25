// The arrow and wait cursors of the core (core/CvOSUtils.h) on the toolkit:
// the wait cursor is shown over every window of the program; the arrow
// gives each window its own cursor back.
#pragma once

#include "core/CvOSUtils.h"

class CvWxCursorPair : public CvCursorPair {
 public:
  void SetWait() override;
  void SetArrow() override;
  bool IsWaiting() const { return mWaiting; }

 private:
  bool mWaiting = false;
};
