// Keys a test holds down: the program's key state while the object lives.
#pragma once

#include <set>

#include "core/CvGlobals.h"

namespace testsupport {

// Installs itself as the key state (gGlobals.mKeyState) and answers the
// given keys as held, every other key as up; the earlier key state comes
// back when it ends. Model code that polled the keyboard instead of taking
// the modifier it was given would see these keys.
class HeldKeys : public CvKeyState {
 public:
  explicit HeldKeys(std::set<short> keys);
  ~HeldKeys() override;
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;

  bool IsKeyDown(short key) override { return mHeld.count(key) != 0; }

 private:
  std::set<short> mHeld;
  CvKeyState* mSaved;
};

}  // namespace testsupport
