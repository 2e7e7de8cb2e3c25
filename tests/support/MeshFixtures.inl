// Template part of MeshFixtures.h.
#pragma once

#include "core/CvHost.h"

struct FatalExit {
  int status;
};

template <class F>
bool EndsFatally(F f) {
  auto saved = CvGetHost().exitProcess;
  CvGetHost().exitProcess = [](int status) { throw FatalExit{status}; };
  bool fatal = false;
  try {
    f();
  } catch (const FatalExit&) {
    fatal = true;
  }
  CvGetHost().exitProcess = saved;
  return fatal;
}
