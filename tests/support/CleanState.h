// Test fixtures that start and end every test from a clean error state and a clean shared table.
#pragma once

#include <gtest/gtest.h>

namespace testsupport {

// No error pending and the clipboard empty, before the test and after.
class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// No error pending before and after; the part flag table built before.
class PartFlagTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

}  // namespace testsupport
