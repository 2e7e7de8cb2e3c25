/*
 * Holds the error record, the memory reserve, message lookup, key queries and two start-up values
 * that the core shares. A failing operation records its error under one lock, and the ordinary
 * setters leave an already pending error in place until it is cleared or taken aside. Running out
 * of memory also releases the reserve block, so that later work has room. Ticks, beeps, the
 * system's key state and process exit go through the host table, where they can be replaced.
 */
#include "core/CvGlobals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvOSUtils.h"
#include "core/CvStrings.h"
#include "core/CvThreadChecks.h"

CvGlobals gGlobals;
uint8_t gAxisHandleDrag = 0;
int gAxisHandleDragAxis = 0;

namespace {

void (*gEmergencyHook)() = nullptr;

struct MessageGroup {
  short group;
  int base;
};

constexpr MessageGroup kMessageGroups[] = {
    {200, 33913}, {300, 33918}, {500, 33767}, {501, 33817}, {503, 33888},
    {530, 33923}, {531, 33903}, {541, 33908}, {544, 62101},
};

// Both seams are looked up at each call, so a replaced pair has to stay in place for as long as a
// block obtained through it is held.
void* ReserveAlloc(size_t n) { return CvMemReserve::sAlloc ? CvMemReserve::sAlloc(n) : std::malloc(n); }
void ReserveFree(void* p) {
  if (CvMemReserve::sFree) {
    CvMemReserve::sFree(p);
  } else {
    std::free(p);
  }
}

}  // namespace

CvGlobals::CvGlobals() {}

CvGlobals::~CvGlobals() {}

// ---------------------------------------------------------------------------
// Error state

void CvHandleOutOfMemory() {
  // Only a pending out-of-memory error frees the block; another pending error leaves it held. The
  // reserve pointer is null until the application has made one.
  if (CvPending() && gGlobals.mErrorCode == 1 && gGlobals.mMemReserve != nullptr) {
    gGlobals.mMemReserve->Release();
  }
}

namespace {

// Serialises the setters, and taking the state aside and putting it back: of
// two threads failing at once the first sets its error and the second finds
// it pending. Never held while anything else runs.
std::mutex gErrorLock;

// Sets (state, code) unless an error is pending; true when it was set. The
// code goes first so that whoever sees the state sees its code.
bool SetErrorUnlessPending(int state, int code) {
  const std::lock_guard<std::mutex> hold(gErrorLock);
  if (CvPending()) return false;  // a pending error is never overwritten
  gGlobals.mErrorCode.store(code);
  gGlobals.mErrorState.store(state);
  return true;
}

}  // namespace

void CvOutOfMemory() {
  // The setter has dropped the lock by the time it returns, so the reserve is released outside it.
  // A call that finds an error already pending releases nothing.
  if (SetErrorUnlessPending(kCvErrPending, kCvErrOutOfMemory)) CvHandleOutOfMemory();
}

void CvSetSoftError(int code) { SetErrorUnlessPending(kCvErrSoft, code); }

void CvSetError(int code) { SetErrorUnlessPending(kCvErrPending, code); }

void CvClearError() {
  const std::lock_guard<std::mutex> hold(gErrorLock);
  gGlobals.mErrorState.store(kCvErrNone);
  gGlobals.mErrorCode.store(0);
}

void CvTakeErrorAside(int* state, int* code) {
  const std::lock_guard<std::mutex> hold(gErrorLock);
  *state = gGlobals.mErrorState.load();
  *code = gGlobals.mErrorCode.load();
  gGlobals.mErrorState.store(kCvErrNone);
  gGlobals.mErrorCode.store(0);
}

void CvPutErrorBack(int state, int code) {
  // Stores without looking at the current state, so an error set since CvTakeErrorAside is
  // replaced by the one put back.
  const std::lock_guard<std::mutex> hold(gErrorLock);
  gGlobals.mErrorCode.store(code);
  gGlobals.mErrorState.store(state);
}

void CvSetAssertText(const char* file, int line) {
  char number[16];
  std::snprintf(number, sizeof number, " %d", line);
  const size_t room = sizeof(gGlobals.mAssertText) - 1 - std::strlen(number);
  if (file == nullptr) file = "";
  size_t len = std::strlen(file);
  const char* tail = len > room ? file + (len - room) : file;
  std::snprintf(gGlobals.mAssertText, sizeof gGlobals.mAssertText, "%s%s", tail, number);
}

void CvReportFault(const char* file, int line) {
  // Taking the lock here rather than calling CvSetError keeps the text and the error together: a
  // fault that finds an error pending leaves the assert text alone. Calling a setter from inside
  // would deadlock, as the mutex is not recursive.
  const std::lock_guard<std::mutex> hold(gErrorLock);
  if (CvPending()) return;
  CvSetAssertText(file, line);
  gGlobals.mErrorCode.store(kCvErrUnknownFailure);
  gGlobals.mErrorState.store(kCvErrPending);
}

void CvSetEmergencyHook(void (*hook)()) { gEmergencyHook = hook; }

void CvRunEmergencyHook() {
  void (*hook)() = gEmergencyHook;
  gEmergencyHook = nullptr;  // never twice, even if the hook fails again
  if (hook != nullptr) hook();
}

void CvRaiseError() {
  {
    // Unlike the setters this replaces an error already pending. The inner block ends the lock
    // before the box opens, so code run from there can use the error functions.
    const std::lock_guard<std::mutex> hold(gErrorLock);
    gGlobals.mErrorCode.store(kCvErrInternal);
    gGlobals.mErrorState.store(kCvErrPending);
  }
  CvDialog::FatalBox(16);
}

void CvExitProgram() {
  CvGetHost().exitProcess(0);
  // Reached only when a replaced exitProcess returns; it keeps the promise of not returning.
  std::_Exit(0);
}

// ---------------------------------------------------------------------------
// Memory reserve

CvMemReserve::CvMemReserve() { Allocate(); }

CvMemReserve::~CvMemReserve() { Release(); }

void CvMemReserve::Allocate() {
  if (mBlock != nullptr) return;
  // The probe is held while the block is taken and freed afterwards, so a block is kept only if
  // 200000 bytes could be had beside it.
  void* probe = ReserveAlloc(200000);
  if (probe == nullptr) {
    CvBeep();
    return;
  }
  // Tries 400000, 390000 and so on down to 10000 and keeps the first size granted; if the first
  // three fail, the reserve is 370000 bytes.
  for (int size = mSize; size >= 10000; size -= 10000) {
    mBlock = ReserveAlloc(static_cast<size_t>(size));
    if (mBlock != nullptr) {
      mBlockSize = size;
      break;
    }
  }
  ReserveFree(probe);
  if (mBlock == nullptr) CvBeep();
}

void CvMemReserve::Release() {
  // Clearing the pointer makes a second release do nothing and lets Allocate take a new block
  // later.
  if (mBlock != nullptr) ReserveFree(mBlock);
  mBlock = nullptr;
  mBlockSize = 0;
}

// ---------------------------------------------------------------------------
// Messages

int CvMessageGroupBase(short group) {
  for (const MessageGroup& g : kMessageGroups) {
    if (g.group == group) return g.base;
  }
  return 0;
}

bool CvLoadIndexedString(std::string& out, short group, short index) {
  if (index < 1) return false;
  int base = CvMessageGroupBase(group);
  // Base 0 stands for an unknown group, so no table entry may use it.
  if (base == 0) return false;
  // Indices count from 1: group 541 with index 2 reads text 33908 + 2 - 1 = 33909.
  const char* text = CvLoadString(base + index - 1);
  if (text == nullptr) return false;
  out = text;
  return true;
}

// ---------------------------------------------------------------------------
// Keys

bool CvIsKeyDown(short key) {
  // A source can only add a held key: one that answers no passes the question on to the next.
  if (key == VK_MENU && gAxisHandleDrag) return true;
  if (gGlobals.mKeyState != nullptr && gGlobals.mKeyState->IsKeyDown(key)) return true;
  const CvKeyboardPanel* panel = gGlobals.mKeyboardWindow;
  if (panel != nullptr && panel->IsShown()) {
    if (key == VK_SHIFT && panel->mShiftLatch) return true;
    if (key == VK_CONTROL && panel->mCtrlLatch) return true;
    if (key == VK_MENU && panel->mAltLatch) return true;
  }
  return CvGetHost().systemKeyDown(key);
}

// Without a keyboard window all three kinds can be picked. These switches count even while the
// window is hidden, unlike the latches above.
bool CvIsVertexPickOn() { return gGlobals.mKeyboardWindow == nullptr || gGlobals.mKeyboardWindow->mVertexPick != 0; }
bool CvIsLinePickOn() { return gGlobals.mKeyboardWindow == nullptr || gGlobals.mKeyboardWindow->mLinePick != 0; }
bool CvIsFacePickOn() { return gGlobals.mKeyboardWindow == nullptr || gGlobals.mKeyboardWindow->mFacePick != 0; }

// ---------------------------------------------------------------------------
// Start-up helpers

void CvLoadRangeLevels(int levels[3]) {
  for (short i = 1; i <= 3; ++i) {
    std::string text;
    int value = 1;
    if (CvLoadIndexedString(text, kCvMsgRangeLevel, i)) value = std::atoi(text.c_str());
    // A missing text gives 1, text without a leading number reads as 0 and is raised to 1, and
    // "25" is lowered to 10.
    levels[i - 1] = std::clamp(value, 1, 10);
  }
}

int CvMeasureSpeedFactor() {
  // Wait for a tick boundary, then count rounds of a 100-iteration busy loop
  // until 10 ms of ticks have passed.
  uint32_t start = CvTickCount();
  uint32_t now = start;
  // Starting on a fresh tick keeps a partly used one out of the 10 ms; the guard ends the wait if
  // the counter never moves.
  for (int guard = 0; now == start && guard < 100000000; ++guard) now = CvTickCount();
  start = now;
  int rounds = 0;
  volatile int sink = 0;
  // Unsigned subtraction survives a counter wrap: from 4294967290 to 5 is 11 ticks. The cap on
  // rounds keeps the tripled result, at most 805306368, within an int.
  while (CvTickCount() - start < 10u && rounds < (1 << 28)) {
    for (int i = 0; i < 100; ++i) sink = sink + i;
    ++rounds;
  }
  return rounds * 3;
}
