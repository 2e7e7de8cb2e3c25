// What the core needs of the machine it runs on: a millisecond tick clock,
// sleeping, the bell, the system's key state, a random source and process
// exit. The application installs real ones at start-up; tests install fakes.
// Nothing in the core reads the clock or the keyboard any other way.
#pragma once

#include <cstdint>
#include <functional>

struct CvHost {
  std::function<uint32_t()> tickCount;         // milliseconds, wrapping
  std::function<void(uint32_t ms)> sleep;
  std::function<void()> beep;                  // the system's default beep
  std::function<bool(short virtualKey)> systemKeyDown;
  std::function<int()> random;                 // 0 .. 32767
  std::function<void(int status)> exitProcess; // ends the process
};

// The installed host; starts with the defaults (steady clock, real sleep,
// silent bell, no key down, rand(), std::exit).
CvHost& CvGetHost();
// Puts every default back (tests call it in their tear-down).
void CvResetHost();

uint32_t CvTickCount();
void CvBeep();
