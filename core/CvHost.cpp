/*
 * Keeps the process's one table of replaceable system functions, made with defaults on first use.
 */
#include "core/CvHost.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

CvHost MakeDefaultHost() {
  CvHost h;
  h.tickCount = [] {
    using namespace std::chrono;
    // Cut to 32 bits, the count wraps after about 49.7 days, so compare ticks by unsigned
    // difference.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
  };
  h.sleep = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  h.beep = [] {};
  h.systemKeyDown = [](short) { return false; };
  h.random = [] { return std::rand() & 0x7fff; };
  h.exitProcess = [](int status) { std::exit(status); };
  return h;
}

CvHost& HostInstance() {
  static CvHost host = MakeDefaultHost();
  return host;
}

}  // namespace

CvHost& CvGetHost() { return HostInstance(); }

// Assigns into the same object, so references from CvGetHost stay valid.
void CvResetHost() { HostInstance() = MakeDefaultHost(); }

uint32_t CvTickCount() { return HostInstance().tickCount(); }

void CvBeep() { HostInstance().beep(); }
