/*
 * Installs itself on construction; overlapping instances must end in reverse order.
 */
#include "support/HeldKeys.h"

#include <utility>

namespace testsupport {

HeldKeys::HeldKeys(std::set<short> keys) : KeySet(std::move(keys)), mSaved(gGlobals.mKeyState) {
  gGlobals.mKeyState = this;
}

HeldKeys::~HeldKeys() { gGlobals.mKeyState = mSaved; }

}  // namespace testsupport
