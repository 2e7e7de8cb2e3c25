// Whole files as bytes, and a fixture whose every test works in its own
// folder that is also the temporary folder, so leftover work folders and
// files are seen.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace packagetest {

namespace fs = std::filesystem;

using Bytes = std::vector<uint8_t>;

inline void WriteAll(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// mRoot is the test's folder, mTemp (inside it) is TMPDIR while the test runs.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/pkgtestXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    mRoot = dir;
    mTemp = mRoot / "tmp";
    fs::create_directory(mTemp);
    mTmpdir = std::make_unique<testsupport::TmpdirOverride>(mTemp);
  }
  void TearDown() override {
    mTmpdir.reset();
    fs::remove_all(mRoot);
  }

  fs::path mRoot, mTemp;
  std::unique_ptr<testsupport::TmpdirOverride> mTmpdir;
};

}  // namespace packagetest
