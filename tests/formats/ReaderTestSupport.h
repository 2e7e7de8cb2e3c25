// Independent readers of the files we write (the asset import tool, ffprobe,
// ...): running them, and a test that needs one skips where it is not
// installed and fails in CI, where scripts/deps.sh installs every one.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace readertest {

// Runs a shell command: its exit status, with its output in *out.
inline int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether a command of that name is on the PATH.
inline bool HaveCommand(const std::string& name) {
  return std::system(("command -v '" + name + "' >/dev/null 2>&1").c_str()) == 0;
}

// Whether the tests run in CI, where scripts/deps.sh installs every reader.
inline bool InCi() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string(ci) == "true";
}

}  // namespace readertest

// Skips a test whose independent reader is not installed (`have` false);
// in CI, where scripts/deps.sh installs every reader, it fails instead.
#define REQUIRE_READER_WHEN(have, name)                                                  \
  do {                                                                                   \
    if (!(have)) {                                                                       \
      if (readertest::InCi()) FAIL() << "the reader " << (name) << " is missing";        \
      GTEST_SKIP() << "the reader " << (name) << " is not installed (scripts/deps.sh)"; \
    }                                                                                    \
  } while (0)
#define REQUIRE_READER(tool) REQUIRE_READER_WHEN(readertest::HaveCommand(tool), tool)
