// Template part of MeshFixtures.h.
#pragma once

#include "support/FatalExit.h"

template <class F>
bool EndsFatally(F f) {
  auto saved = CvGetHost().exitProcess;
  ThrowOnFatalExit();
  bool fatal = false;
  try {
    f();
  } catch (const FatalExit&) {
    fatal = true;
  }
  CvGetHost().exitProcess = saved;
  return fatal;
}
