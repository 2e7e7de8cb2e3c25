/*
 * Drives the global error state, the emergency memory reserve, the string loader, key queries and
 * the speed measurement, and checks what each leaves behind. The error tests share a fixture that
 * routes boxes and dialogs into a recording sink: a test sets or raises an error, calls a report
 * function, then reads both gGlobals and the sink. Several tests point globals or host callbacks
 * at objects on their own stack, so they take them out again at the end, before these objects go.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvForkJoin.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvStrings.h"
#include "support/FatalExit.h"

namespace globals_test {

struct Box {
  std::string text, caption;
  CvBoxIcon icon;
  bool owned;
};

// Keeps calls in order instead of showing anything, so a test can check that exactly one box
// appeared as well as that none did.
class RecordingSink : public CvDialogSink {
 public:
  std::vector<Box> boxes;
  std::vector<int> dialogs;
  void MessageBox(const std::string& t, const std::string& c, CvBoxIcon i, bool o) override {
    boxes.push_back({t, c, i, o});
  }
  void ShowDialog(int id) override { dialogs.push_back(id); }
};

class ErrorStateTest : public ::testing::Test {
 protected:
  RecordingSink sink;
  // ThrowOnFatalExit makes a fatal path arrive as a FatalExit exception that a test can catch,
  // instead of ending the test process.
  void SetUp() override {
    CvSetDialogSink(&sink);
    CvClearError();
    ThrowOnFatalExit();
  }
  // The sink is a member of the fixture, so the global pointer to it has to be dropped before the
  // fixture is destroyed.
  void TearDown() override {
    CvSetDialogSink(nullptr);
    CvResetHost();
    CvClearError();
    CvSetEmergencyHook(nullptr);
  }
};

const char* Str(int id) { return CvLoadString(id); }

TEST_F(ErrorStateTest, ReportErrorByCode) {
  struct Row {
    int code;
    const char* box;  // expected box text, or nullptr
    int dialog;       // expected dialog, or 0
  };
  // The table holds the pointers of many CvLoadString calls at once, so it relies on each string
  // staying in place while later ones are loaded. Code 2 is cleared silently, and 99 gets the same
  // text as 11 and 21.
  const Row rows[] = {
      {1, Str(33785), 0}, {2, nullptr, 0}, {7, nullptr, 215}, {8, nullptr, 215},
      {9, Str(33792), 0}, {10, nullptr, 214}, {11, Str(33783), 0}, {12, nullptr, 213},
      {15, Str(33790), 0}, {16, Str(33793), 0}, {17, nullptr, 324}, {18, nullptr, 326},
      {21, Str(33783), 0}, {22, Str(208), 0}, {24, Str(158), 0}, {25, Str(237), 0},
      {99, Str(33783), 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.code);
    // The checks below expect exactly one entry from this row's call, so what earlier rows
    // recorded must go first.
    sink.boxes.clear();
    sink.dialogs.clear();
    gGlobals.mErrorState = 2;
    gGlobals.mErrorCode = r.code;
    CvDialog::ReportError();
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(gGlobals.mErrorCode, 0);
    if (r.box) {
      ASSERT_EQ(sink.boxes.size(), 1u);
      EXPECT_EQ(sink.boxes[0].text, r.box);
    } else {
      EXPECT_TRUE(sink.boxes.empty());
    }
    if (r.dialog) {
      ASSERT_EQ(sink.dialogs.size(), 1u);
      EXPECT_EQ(sink.dialogs[0], r.dialog);
    } else {
      EXPECT_TRUE(sink.dialogs.empty());
    }
  }
}

TEST_F(ErrorStateTest, CollapseRefusalIsLeftThenClearedByReportAndClear) {
  gGlobals.mErrorState = 2;
  gGlobals.mErrorCode = 14;
  // Code 14 is one that ReportError does not consume: state and code survive it, and only
  // ReportAndClear resets them, still without a box.
  CvDialog::ReportError();
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, 14);
  CvDialog::ReportAndClear();
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(sink.boxes.empty());
}

TEST_F(ErrorStateTest, SoftStateClearedWithoutMessage) {
  CvSetSoftError();
  EXPECT_EQ(gGlobals.mErrorState, 1);
  EXPECT_EQ(gGlobals.mErrorCode, 6);
  CvDialog::ReportAndClear();
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(sink.boxes.empty());
  EXPECT_TRUE(sink.dialogs.empty());
}

TEST_F(ErrorStateTest, OutOfMemoryKeepsPendingErrorAndReserve) {
  CvMemReserve reserve;
  gGlobals.mMemReserve = &reserve;
  ASSERT_NE(reserve.Block(), nullptr);

  gGlobals.mErrorState = 2;
  gGlobals.mErrorCode = 16;
  // An error already pending outranks running out of memory: code 16 stays, and the reserve is not
  // spent on a failure that is reported anyway.
  CvOutOfMemory();
  EXPECT_EQ(gGlobals.mErrorCode, 16);
  EXPECT_NE(reserve.Block(), nullptr);

  gGlobals.mErrorCode = 9;
  CvHandleOutOfMemory();
  EXPECT_NE(reserve.Block(), nullptr);

  // With nothing pending the same call records code 1 and gives up the reserve block.
  CvClearError();
  CvOutOfMemory();
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, 1);
  EXPECT_EQ(reserve.Block(), nullptr);
  gGlobals.mMemReserve = nullptr;
}

// Parts of a pass that fail at the same time: the first pending error wins
// whole (state and its own code), later ones and soft refusals leave it, and
// memory running out in several parts releases the reserve once. Run under
// the thread checks, a plain int state is reported here.
TEST_F(ErrorStateTest, PartsFailingAtOnceLeaveOneWholeError) {
  constexpr int kParts = 4;
  for (int round = 0; round < 50; ++round) {
    CvClearError();
    // Each part first sets soft codes from 50 to 53, which its own pending code must replace, then
    // tries to displace that with a soft code and with out-of-memory. Which part wins depends on
    // scheduling, so the check accepts any code from 100 to 103.
    CvForkJoin(kParts, [](int part, int) {
      for (int i = 0; i < 20; ++i) CvSetSoftError(50 + part);
      CvSetError(100 + part);
      CvSetSoftError(60 + part);
      CvOutOfMemory();
    });
    ASSERT_EQ(gGlobals.mErrorState, kCvErrPending);
    const int code = gGlobals.mErrorCode;
    EXPECT_GE(code, 100);
    EXPECT_LT(code, 100 + kParts);
  }
  CvMemReserve reserve;
  gGlobals.mMemReserve = &reserve;
  CvClearError();
  CvForkJoin(kParts, [](int, int) { CvOutOfMemory(); });
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  EXPECT_EQ(reserve.Block(), nullptr);
  gGlobals.mMemReserve = nullptr;
}

// A clean-up on one thread takes the error state aside and puts it back
// while other parts set and clear errors: what it takes, and what it puts
// back for the next one to take, is always one whole error (a pending code
// with the pending state, a refusal's code with the soft state, or nothing),
// never the state of one error with the code of another.
TEST_F(ErrorStateTest, TakingAsideAndPuttingBackNeverSplitsAnError) {
  // The two codes differ so that a code tells which setter it came from.
  constexpr int kFailure = 101;
  constexpr int kRefusal = 57;
  constexpr int kRounds = 100000;
  std::atomic<bool> stop{false};
  std::atomic<int> setting{0};
  std::atomic<int> split{0};
  std::atomic<int> lastState{0}, lastCode{0};
  std::vector<std::thread> setters;
  setters.emplace_back([&] {
    setting.fetch_add(1);
    while (!stop.load()) {
      CvSetError(kFailure);
      CvClearError();
    }
  });
  setters.emplace_back([&] {
    setting.fetch_add(1);
    while (!stop.load()) {
      CvSetSoftError(kRefusal);
      CvClearError();
    }
  });
  auto takeAsideAndPutBack = [&] {
    // Only once both setters run.
    while (setting.load() < 2) std::this_thread::yield();
    for (int i = 0; i < kRounds; ++i) {
      const CvErrorAside aside;
      // The state decides which code must come with it: none gives 0, pending 101, soft 57. A
      // pending state with 57 therefore counts as split.
      const int expected = !aside.Any() ? 0 : aside.Pending() ? kFailure : kRefusal;
      if (aside.Code() != expected) {
        split.fetch_add(1);
        lastState.store(!aside.Any() ? kCvErrNone : aside.Pending() ? kCvErrPending : kCvErrSoft);
        lastCode.store(aside.Code());
      }
      aside.PutBack();
    }
  };
  std::thread other(takeAsideAndPutBack);
  // The same loop runs on this thread too, so two takers compete with each other as well as with
  // the two setters.
  takeAsideAndPutBack();
  other.join();
  // The setters loop until they see this flag, so it must be set before they are joined.
  stop.store(true);
  for (std::thread& t : setters) t.join();
  EXPECT_EQ(split.load(), 0) << "errors split, the last: state " << lastState.load() << " taken with code "
                             << lastCode.load();
}

// The hook is a lambda without captures, so it reports through a global.
bool gHookRan = false;

TEST_F(ErrorStateTest, FatalPathShowsBoxRunsHookAndExitsNonZero) {
  gHookRan = false;
  CvSetEmergencyHook([] { gHookRan = true; });
  // The path has 300 + 12 = 312 characters. However much is cut, the text must end inside its
  // buffer and keep the file name and line number.
  std::string longPath(300, 'p');
  longPath += "/CvMLine.cpp";
  CvSetAssertText(longPath.c_str(), 1234);
  EXPECT_LT(std::string(gGlobals.mAssertText).size(), sizeof gGlobals.mAssertText);
  EXPECT_NE(std::string(gGlobals.mAssertText).find("CvMLine.cpp 1234"), std::string::npos);
  try {
    CvRaiseError();
    FAIL() << "CvRaiseError returned";
  } catch (const FatalExit& e) {
    EXPECT_NE(e.status, 0);
  }
  EXPECT_TRUE(gHookRan);
  EXPECT_EQ(gGlobals.mErrorState, 2);
  EXPECT_EQ(gGlobals.mErrorCode, 5);
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].caption, "Program Exit");
  EXPECT_FALSE(sink.boxes[0].owned);
  EXPECT_EQ(sink.boxes[0].text, std::string(Str(33782)) + "\n" + gGlobals.mAssertText);
}

// ---------------------------------------------------------------------------

size_t gObtainable = 0;
int gBeeps = 0;
// Hands out memory from a budget that only shrinks: freeing a block does not raise gObtainable
// again.
void* LimitedAlloc(size_t n) {
  if (n > gObtainable) return nullptr;
  gObtainable -= n;
  return std::malloc(n);
}

TEST(MemReserveTest, StepsDownToWhatIsObtainable) {
  CvGetHost().beep = [] { ++gBeeps; };
  CvMemReserve::sAlloc = LimitedAlloc;
  gBeeps = 0;
  // A budget of 250000 yields a block of 50000 without a beep, while 150000, although more than
  // 50000, yields none and beeps once.
  gObtainable = 250000;
  {
    CvMemReserve r;
    EXPECT_EQ(r.BlockSize(), 50000);
    EXPECT_EQ(gBeeps, 0);
  }
  gObtainable = 150000;
  {
    CvMemReserve r;
    EXPECT_EQ(r.Block(), nullptr);
    EXPECT_EQ(gBeeps, 1);
  }
  // The first block leaves 600000 of the budget, enough for Allocate to succeed again after
  // Release.
  gObtainable = 1000000;
  {
    CvMemReserve r;
    EXPECT_EQ(r.BlockSize(), 400000);
    r.Release();
    EXPECT_EQ(r.Block(), nullptr);
    r.Allocate();
    EXPECT_NE(r.Block(), nullptr);
  }
  // sAlloc is static, so it would outlast this test and hold later reserves to the used-up budget.
  CvMemReserve::sAlloc = nullptr;
  CvResetHost();
}

TEST(MessagesTest, IndexedStrings) {
  std::string out = "unchanged";
  EXPECT_TRUE(CvLoadIndexedString(out, 500, 16));
  EXPECT_EQ(out, CvLoadString(33782));
  EXPECT_TRUE(CvLoadIndexedString(out, 541, 3));
  EXPECT_EQ(out, "5");
  out = "unchanged";
  // Indices count from 1, so 0 fails just as an unknown table does, and a failed load must leave
  // the caller's string alone.
  EXPECT_FALSE(CvLoadIndexedString(out, 600, 1));
  EXPECT_FALSE(CvLoadIndexedString(out, 500, 0));
  EXPECT_EQ(out, "unchanged");
  int levels[3] = {0, 0, 0};
  CvLoadRangeLevels(levels);
  EXPECT_EQ(levels[0], 1);
  EXPECT_EQ(levels[1], 3);
  EXPECT_EQ(levels[2], 5);
}

// ---------------------------------------------------------------------------

class FakeKeyboard : public CvKeyboardPanel {
 public:
  bool shown = true;
  bool IsShown() const override { return shown; }
};

class FakeKeyState : public CvKeyState {
 public:
  short down = 0;
  bool IsKeyDown(short key) override { return key == down; }
};

TEST(KeysTest, IsKeyDownRules) {
  FakeKeyboard keyboard;
  FakeKeyState keys;
  short systemDown = 0;
  CvGetHost().systemKeyDown = [&](short k) { return k == systemDown; };
  gGlobals.mKeyboardWindow = &keyboard;
  gGlobals.mKeyState = &keys;

  EXPECT_FALSE(CvIsKeyDown(VK_MENU));
  // The drag flag alone makes VK_MENU read as down, with no key pressed, and affects no other key
  // tested here.
  gAxisHandleDrag = 1;
  EXPECT_TRUE(CvIsKeyDown(VK_MENU));
  EXPECT_FALSE(CvIsKeyDown(VK_SHIFT));
  gAxisHandleDrag = 0;

  keys.down = VK_CONTROL;
  EXPECT_TRUE(CvIsKeyDown(VK_CONTROL));
  keys.down = 0;

  // The latch counts as a held shift key only while the panel is shown.
  keyboard.mShiftLatch = 1;
  EXPECT_TRUE(CvIsKeyDown(VK_SHIFT));
  keyboard.shown = false;
  EXPECT_FALSE(CvIsKeyDown(VK_SHIFT));

  // Neither the key state nor the panel has a key down now, so the answer can only come from the
  // system callback.
  systemDown = 'A';
  EXPECT_TRUE(CvIsKeyDown('A'));

  // The panel is still hidden here, yet its pick settings count, unlike its shift latch.
  EXPECT_TRUE(CvIsVertexPickOn());
  keyboard.mLinePick = 0;
  EXPECT_FALSE(CvIsLinePickOn());
  EXPECT_TRUE(CvIsFacePickOn());

  gGlobals.mKeyboardWindow = nullptr;
  gGlobals.mKeyState = nullptr;
  CvResetHost();
}

TEST(SpeedFactorTest, CountsRoundsOverTenTicks) {
  uint32_t tick = 0;
  int calls = 0;
  // Every 50th reading advances the clock by one millisecond.
  CvGetHost().tickCount = [&] { return (++calls % 50 == 0) ? ++tick : tick; };
  // The fake clock moves only when it is read: tick 10 comes at the 500th reading.
  const int factor = CvMeasureSpeedFactor();
  EXPECT_GT(factor, 0);
  EXPECT_EQ(factor % 3, 0);
  CvResetHost();
}

}  // namespace globals_test
