// Program entry: memory tuning, the display check, then the application
// object does everything else.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/CMorvexApp.h"
#include "core/CvRecordText.h"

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
  // A file name that is not UTF-8 reaches the toolkit as a stand-in and is
  // opened by its bytes.
  std::vector<std::string> standIns;
  standIns.reserve(static_cast<size_t>(argc));
  for (int i = 1; i < argc; ++i) {
    if (CvIsValidUtf8(argv[i])) continue;
    standIns.push_back(CMorvexApp::kArgStandIn + std::to_string(CMorvexApp::sRawArgs.size()));
    CMorvexApp::sRawArgs.emplace_back(argv[i]);
    argv[i] = standIns.back().data();
  }
  wxApp::SetInstance(new CMorvexApp);
  const int status = wxEntry(argc, argv);
  if (CMorvexApp::sHandedOff) return 0;
  return status;
}
