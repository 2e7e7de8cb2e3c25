// What the benchmarks that read the generated input files share: where the
// files are, and a dialog sink that keeps readers' messages quiet.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/CvDialog.h"

namespace bench {

// A file of gen_inputs.py in $MORVEX_BENCH_INPUTS (default /tmp/benchin).
inline std::filesystem::path Input(const char* name) {
  const char* folder = std::getenv("MORVEX_BENCH_INPUTS");
  return std::filesystem::path(folder != nullptr ? folder : "/tmp/benchin") / name;
}

class QuietSink : public CvDialogSink {
 public:
  void MessageBox(const std::string&, const std::string&, CvBoxIcon, bool) override {}
  void ShowDialog(int) override {}
};

}  // namespace bench
