/*
 * Both fixtures clear the pending error on each side of a test, so one test's failure does not
 * reach the next.
 */
#include "support/CleanState.h"

#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMUtils.h"

namespace testsupport {

void ClipboardTest::SetUp() {
  CvClearError();
  CvMClipboard::Get().Clear();
}

void ClipboardTest::TearDown() {
  CvMClipboard::Get().Clear();
  CvClearError();
}

void PartFlagTest::SetUp() {
  CvClearError();
  CvInitPartFlagTable();
}

void PartFlagTest::TearDown() { CvClearError(); }

}  // namespace testsupport
