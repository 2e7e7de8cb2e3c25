// The application-wide state record and the error convention of the core.
//
// Error state: mErrorState 0 none, 1 soft (a refusal cleared without a
// message), 2 error pending; mErrorCode says what failed (CvErrorCode). An
// operation that fails sets the state and returns; every caller tests the
// state after each call and returns at once. The command executor reports
// and clears a pending error through the dialog bridge (CvDialog).
//
// The state may be set from any thread (a part of a pass that runs out of
// memory): both fields are atomic, the setters take a lock so that the first
// pending error wins whole (its code is stored before its state), and the
// thread that started the parts reads what they set after it joined them.
//
// Allocation never throws: on a null result the site calls CvOutOfMemory(),
// which keeps an already pending error, and otherwise sets (2, 1) and
// releases the emergency reserve so the report and the roll-back have room.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/CvArray.h"

class CvPrefs;
class CvMemReserve;
class CvProgress;
class CvKeyState;
class CvIdleHook;
class CvKeyboardPanel;

enum CvErrorState { kCvErrNone = 0, kCvErrSoft = 1, kCvErrPending = 2 };

enum CvErrorCode {
  kCvErrOutOfMemory = 1,
  kCvErrCancelled = 2,
  kCvErrInternal = 5,
  kCvErrNothingHit = 6,
  kCvErrFaceSideConflict = 7,
  kCvErrTriangleSideTaken = 8,
  kCvErrTooComplex = 9,
  kCvErrBoolean = 10,
  kCvErrBooleanRestart = 11,
  kCvErrBooleanHelp = 12,
  kCvErrCollapseRefused = 14,
  kCvErrLatheRefused = 15,
  kCvErrUnknownFailure = 16,
  kCvErrPipeQuestion = 17,
  kCvErrPipeFailure = 18,
  kCvErrMorphLibraryNotMade = 21,
  kCvErrNameExists = 22,
  kCvErrMorphLibraryNotMade2 = 23,
  kCvErrBonesRefused = 24,
  kCvErrSkinMergeFailed = 25,
  kCvErrTemplateMismatch = 26,  // a body template's skeleton or feature list does not fit
};

// Message groups of CvLoadIndexedString: text id = base + index - 1.
enum CvMessageGroup : short {
  kCvMsgTitle = 200,        // base 33913
  kCvMsgUntitled = 300,     // base 33918
  kCvMsgCore = 500,         // base 33767
  kCvMsgToolHelp = 501,     // base 33817
  kCvMsgSelectionKind = 503,// base 33888
  kCvMsgNumericLabel = 530, // base 33923
  kCvMsgViewDirection = 531,// base 33903
  kCvMsgRangeLevel = 541,   // base 33908
  kCvMsgUnitFactor = 544,   // base 62101
};

class CvGlobals {
 public:
  CvGlobals();
  ~CvGlobals();
  CvGlobals(const CvGlobals&) = delete;
  CvGlobals& operator=(const CvGlobals&) = delete;

  // Objects the application creates at start-up and deletes at exit.
  CvMemReserve* mMemReserve = nullptr;
  CvProgress* mProgress = nullptr;
  CvKeyboardPanel* mKeyboardWindow = nullptr;
  CvPrefs* mPrefs = nullptr;
  CvKeyState* mKeyState = nullptr;

  // Error state.
  std::atomic<int> mErrorState{0};
  std::atomic<int> mErrorCode{0};
  char mAssertText[100] = {};
};

extern CvGlobals gGlobals;

// Process-wide switches of the region tool: set while it drags one of its
// on-screen axis handles (axis 1-3).
extern uint8_t gAxisHandleDrag;
extern int gAxisHandleDragAxis;

// The emergency memory reserve: a block held so that, after an allocation
// failure, the report and the roll-back still have memory.
class CvMemReserve {
 public:
  CvMemReserve();  // size 400000, then Allocate
  ~CvMemReserve();
  CvMemReserve(const CvMemReserve&) = delete;
  CvMemReserve& operator=(const CvMemReserve&) = delete;

  void Allocate();
  void Release();
  void* Block() const { return mBlock; }
  int BlockSize() const { return mBlockSize; }

  // Test seam: allocation and release of the probe and the block.
  static inline void* (*sAlloc)(size_t) = nullptr;
  static inline void (*sFree)(void*) = nullptr;

 private:
  void* mBlock = nullptr;
  int mSize = 400000;
  int mBlockSize = 0;  // size of the block actually held
};

// The progress indicator that long file operations drive.
class CvProgress {
 public:
  virtual ~CvProgress() = default;
  virtual void Show(double /*fraction*/) {}
  virtual void Hide() {}
};

// Key state provider with default answers.
class CvKeyState {
 public:
  virtual ~CvKeyState() = default;
  virtual void HandlePendingInput(void* /*window*/, int /*flag*/) {}
  virtual bool HasPendingInput() { return false; }
  virtual bool IsKeyDown(short /*virtualKey*/) { return false; }
};

class CvIdleHook {
 public:
  virtual ~CvIdleHook() = default;
  virtual void OnIdle() {}
  uint8_t mFlag = 0;
};

// What the core reads of the on-screen keyboard window: the Alt, Ctrl and
// Shift latches (0 when the window is made) and the vertex, line and face
// pick switches (1 when it is made).
class CvKeyboardPanel {
 public:
  virtual ~CvKeyboardPanel() = default;
  virtual bool IsShown() const = 0;
  int mAltLatch = 0;     // control 1079
  int mCtrlLatch = 0;    // control 1078
  int mShiftLatch = 0;   // control 1077
  int mVertexPick = 1;   // control 1080
  int mLinePick = 1;     // control 1081
  int mFacePick = 1;     // control 1082
};

// Sets (2, 1) unless an error is pending, then CvHandleOutOfMemory.
void CvOutOfMemory();
// Releases the reserve when the state is (2, 1).
void CvHandleOutOfMemory();
// Sets a soft refusal (1, code) unless an error is pending.
void CvSetSoftError(int code = kCvErrNothingHit);
// Sets (2, code) unless an error is pending.
void CvSetError(int code);
inline bool CvFailed() { return gGlobals.mErrorState != 0; }
void CvClearError();
// Takes the state and its code out together and clears them, and stores a
// state with its code together (CvErrorAside, core/CvErrorState.h). Both
// hold the setters' lock, so an error another part sets meanwhile is taken
// whole or left whole, never split into the state of one and the code of
// another.
void CvTakeErrorAside(int* state, int* code);
void CvPutErrorBack(int state, int code);

// Writes "%s %d" (path, line) into mAssertText; an over-long path keeps its
// tail so the text always fits.
void CvSetAssertText(const char* file, int line);
// Internal consistency failure: (2, 5), the fatal box, the emergency hook,
// then the process ends with a non-zero status. Never returns.
[[noreturn]] void CvRaiseError();
// Ends the program normally (status 0).
[[noreturn]] void CvExitProgram();
// Called once after the fatal box and before the process ends (documents
// write recovery copies from it).
void CvSetEmergencyHook(void (*hook)());
void CvRunEmergencyHook();

#define CV_ASSERT(cond)                         \
  do {                                          \
    if (!(cond)) {                              \
      CvSetAssertText(__FILE__, __LINE__);      \
      CvRaiseError();                           \
    }                                           \
  } while (0)

// Copies the text of the group's entry into `out`; leaves `out` untouched
// (and answers false) when the index is below 1, the group is not in the
// table or the string does not exist.
bool CvLoadIndexedString(std::string& out, short group, short index);
// The base string id of a message group, or 0 when there is none.
int CvMessageGroupBase(short group);

// Whether a key counts as held: the region tool's axis-handle drag holds
// Alt; then the key-state provider; then the latches of the on-screen
// keyboard window while it is shown; then the system's key state.
bool CvIsKeyDown(short virtualKey);
bool CvIsVertexPickOn();
bool CvIsLinePickOn();
bool CvIsFacePickOn();

// Start-up helpers: the soft-selection range levels (group 541, each
// clamped to 1..10) and the processor speed factor (three times the rounds
// of a short busy loop that fit into 10 ms of ticks).
void CvLoadRangeLevels(int levels[3]);
int CvMeasureSpeedFactor();
