// Program entry: memory tuning, the display check, then the application
// object does everything else.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>

#include "app/CMorvexApp.h"

int main(int argc, char** argv) {
  // Rendering on the GUI thread suffers when glibc hands freed memory back
  // to the system at every turn.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 512 << 20);
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((x11 == nullptr || x11[0] == '\0') && (wayland == nullptr || wayland[0] == '\0')) {
    std::fprintf(stderr, "morvex5: no display to show the program on (DISPLAY is not set)\n");
    return 1;
  }
  wxApp::SetInstance(new CMorvexApp);
  const int status = wxEntry(argc, argv);
  if (CMorvexApp::sHandedOff) return 0;
  return status;
}
