// Keys a test holds down: a key state answering the keys it is given, installed or not.
#pragma once

#include <set>
#include <utility>

#include "core/CvGlobals.h"

namespace testsupport {

// Answers the keys in `held` as down, every other key as up; the test
// changes `held` as it goes. A fixture that installs it as the program's key
// state itself (gGlobals.mKeyState) takes this one.
class KeySet : public CvKeyState {
 public:
  KeySet() = default;
  explicit KeySet(std::set<short> keys) : held(std::move(keys)) {}

  bool IsKeyDown(short key) override { return held.count(key) != 0; }

  std::set<short> held;
};

// A key set that installs itself as the key state (gGlobals.mKeyState)
// while it lives; the earlier key state comes back when it ends. Model code
// that polled the keyboard instead of taking the modifier it was given
// would see these keys.
class HeldKeys : public KeySet {
 public:
  explicit HeldKeys(std::set<short> keys = {});
  ~HeldKeys() override;
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

 private:
  CvKeyState* mSaved;
};

}  // namespace testsupport
