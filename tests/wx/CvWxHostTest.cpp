/*
 * Checks the wx side of the core's platform hooks: host calls, dialog sink, progress and cursor
 * pair. The wx objects are driven mainly through the core's own functions or a base class pointer,
 * and the tests look at what came out. The installed host and sink are removed again before their
 * test ends.
 */
#include "platform/wx/CvWxHost.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/CvHost.h"
#include "core/CvKeys.h"

namespace wx_host_test {

TEST(WxHost, InstalledHostAnswersFromTheSystem) {
  CvWxInstallHost();
  // Nothing is held on the virtual display.
  EXPECT_FALSE(CvGetHost().systemKeyDown(VK_SHIFT));
  EXPECT_FALSE(CvGetHost().systemKeyDown(VK_LBUTTON));
  const uint32_t before = CvTickCount();
  CvGetHost().sleep(20);
  // Fifteen rather than twenty leaves room for a coarse tick; the unsigned difference stays right
  // if the counter wraps in between.
  EXPECT_GE(CvTickCount() - before, 15u);
  CvBeep();
  CvResetHost();
}

TEST(WxHost, SinkHandsDedicatedDialogsToTheApplication) {
  CvWxDialogSink sink;
  std::vector<int> shown;
  sink.mShowDialog = [&](int id) { shown.push_back(id); };
  CvSetDialogSink(&sink);
  gGlobals.mErrorState = kCvErrPending;
  gGlobals.mErrorCode = kCvErrBoolean;
  CvDialog::ReportAndClear();
  // The sink is a local, so the core must let go of its address before the test returns.
  CvSetDialogSink(nullptr);
  EXPECT_EQ(shown, std::vector<int>{214});
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST(WxHost, ProgressGoesToTheFrameHooks) {
  std::vector<double> shown;
  int hidden = 0;
  CvWxProgress progress([&](double f) { shown.push_back(f); }, [&] { ++hidden; });
  CvProgress* p = &progress;
  p->Show(0.25);
  p->Show(1.0);
  p->Hide();
  EXPECT_EQ(shown, (std::vector<double>{0.25, 1.0}));
  EXPECT_EQ(hidden, 1);
  CvWxProgress none(nullptr, nullptr);
  none.Show(0.5);  // no hooks: nothing happens
  none.Hide();
}

}  // namespace wx_host_test

#include "platform/wx/CvWxCursors.h"

namespace wx_host_test {

TEST(WxHost, CursorPairSwitchesTheWaitCursor) {
  CvWxCursorPair cursors;
  CvCursorPair* pair = &cursors;
  pair->SetWait();
  EXPECT_TRUE(cursors.IsWaiting());
  pair->SetArrow();
  EXPECT_FALSE(cursors.IsWaiting());
}

}  // namespace wx_host_test
