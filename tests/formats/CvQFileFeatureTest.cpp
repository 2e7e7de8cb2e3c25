// Reading body-template feature lists (".qzf") into a bone object's row.
#include "formats/CvQFileFeature.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "anim/CvMFeature.h"
#include "core/CvGlobals.h"
#include "support/TempFolder.h"

namespace file_feature_test {

namespace fs = std::filesystem;

struct Entry {
  int kind, x, y;
};

// Each test gets its own temporary folder and a bone object whose feature rows are reset before
// the body runs.
class FeatureFile : public ::testing::Test {
 protected:
  void SetUp() override {
    mBone.ResetFeatures();
  }
  fs::path Write(const std::string& text, const char* name = "body.qzf") { return mTempFolder.Write(name, text); }
  // Unpacks row 0 into plain entries. Kind and packed pixel sit in parallel arrays at the same
  // index, and only the first mFeatureCount[0] slots are read.
  std::vector<Entry> Row() {
    std::vector<Entry> out;
    for (int i = 0; i < mBone.mFeatureCount[0]; ++i) {
      const uint32_t w = mBone.mFeaturePixel[0][i];
      out.push_back({mBone.mFeatureKind[0][i], CvFeaturePixelX(w), CvFeaturePixelY(w)});
    }
    return out;
  }
  // Puts a line break after the last value too, so a list built here finishes at the end of the
  // file and not at an empty line.
  static std::string Lines(const std::vector<int>& values) {
    std::string s;
    for (int v : values) s += std::to_string(v) + "\r\n";
    return s;
  }
  testsupport::TempFolder mTempFolder{"qzftest"};
  const fs::path mDir = mTempFolder.Path();
  CvMBoneObj mBone;
};

TEST_F(FeatureFile, ReadsGroupsOfThreeUntilAnEmptyLineOrTheEnd) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<Entry> expected;
  };
  // The odd expectations come from the conversion: "12abc" stops at the letter and gives 12, and
  // "0x9" stops at the x and gives 0. Coordinates wrap to 16 signed bits: 70000 - 65536 = 4464 and
  // -40000 + 65536 = 25536.
  const std::vector<Case> cases = {
      {"ends at an empty line", "1\r\n10\r\n20\r\n6\r\n-5\r\n7\r\n\r\n9\r\n1\r\n1\r\n", {{1, 10, 20}, {6, -5, 7}}},
      {"ends at the end of the file", "35\r\n100\r\n400\r\n36\r\n80\r\n401", {{35, 100, 400}, {36, 80, 401}}},
      {"first line empty", "\r\n1\r\n2\r\n3\r\n", {}},
      {"blanks and tabs before values", "  4\r\n\t12abc\r\n 0x9\r\n", {{4, 12, 0}}},
      {"coordinates cut to 16 bits", "5\r\n70000\r\n-40000\r\n", {{5, 4464, 25536}}},
      {"line feeds only", "7\n1\n2\n8\n3\n4\n", {{7, 1, 2}, {8, 3, 4}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reading appends to the row, so without this reset the entries of the previous case would be
    // counted again.
    mBone.ResetFeatures();
    EXPECT_EQ(CvReadFeatureFile(Write(c.text), &mBone), kCvFeatureFileWhole);
    const std::vector<Entry> row = Row();
    ASSERT_EQ(row.size(), c.expected.size());
    for (size_t i = 0; i < row.size(); ++i) {
      EXPECT_EQ(row[i].kind, c.expected[i].kind);
      EXPECT_EQ(row[i].x, c.expected[i].x);
      EXPECT_EQ(row[i].y, c.expected[i].y);
      // Holds because no case repeats a kind; a repeated kind would point at its later entry.
      EXPECT_EQ(mBone.mFeatureOfKind[0][row[i].kind], static_cast<int>(i));
    }
  }
}

// The first list fills entries 0 (kind 1) and 1 (kind 9). The second adds entry 2, again of kind
// 1, so the lookup for kind 1 moves to 2 while entry 0 stays in the row.
TEST_F(FeatureFile, ASecondListIsAppendedAndTheLaterEntryOfAKindWins) {
  ASSERT_EQ(CvReadFeatureFile(Write(Lines({1, 5, 6, 9, 7, 8}), "a.qzf"), &mBone), kCvFeatureFileWhole);
  ASSERT_EQ(CvReadFeatureFile(Write(Lines({1, 50, 60}), "b.qzf"), &mBone), kCvFeatureFileWhole);
  ASSERT_EQ(mBone.mFeatureCount[0], 3);
  EXPECT_EQ(mBone.mFeatureOfKind[0][1], 2);
  EXPECT_EQ(mBone.mFeatureKind[0][0], 1);
  EXPECT_EQ(mBone.mFeatureOfKind[0][9], 1);
}

TEST_F(FeatureFile, DamagedListsKeepWhatFits) {
  std::vector<int> full;
  for (int i = 0; i < 115; ++i) {
    // Kinds run from 1 to 100 and start over, so each is valid and the number of groups is the
    // only thing wrong with the list.
    full.push_back(1 + i % 100);
    full.push_back(i);
    full.push_back(-i);
  }
  EXPECT_EQ(CvReadFeatureFile(Write(Lines(full)), &mBone), kCvFeatureFileDamaged);
  EXPECT_EQ(mBone.mFeatureCount[0], kCvFeaturePoints);
  // Group i carries x = i, so entry 109 holding 109 shows that the first groups are kept, in
  // order, and the surplus is dropped.
  EXPECT_EQ(CvFeaturePixelX(mBone.mFeaturePixel[0][109]), 109);

  struct Case {
    const char* name;
    std::vector<int> values;
    std::vector<int> kinds;
  };
  // A group with a kind out of range is skipped whole and reading goes on with the next one: 110
  // is dropped, yet kind 4 behind it arrives. A group that lacks a value at the end is dropped as
  // well.
  const std::vector<Case> cases = {
      {"kind 110", {3, 1, 1, 110, 2, 2, 4, 3, 3}, {3, 4}},
      {"kind 0", {0, 1, 1, 6, 2, 2}, {6}},
      {"negative kind", {-2, 1, 1, 6, 2, 2}, {6}},
      {"a cut group", {6, 1, 1, 7, 2}, {6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mBone.ResetFeatures();
    EXPECT_EQ(CvReadFeatureFile(Write(Lines(c.values)), &mBone), kCvFeatureFileDamaged);
    ASSERT_EQ(mBone.mFeatureCount[0], static_cast<int>(c.kinds.size()));
    for (size_t i = 0; i < c.kinds.size(); ++i) EXPECT_EQ(mBone.mFeatureKind[0][i], c.kinds[i]);
    // A rejected kind must leave no mark at either end of the lookup row; -1 means that no entry
    // has that kind.
    EXPECT_EQ(mBone.mFeatureOfKind[0][0], -1);
    EXPECT_EQ(mBone.mFeatureOfKind[0][109], -1);
  }
}

TEST_F(FeatureFile, AMissingFileOrFolderIsReportedAndChangesNothing) {
  EXPECT_EQ(CvReadFeatureFile(mDir / "none.qzf", &mBone), kCvFeatureFileMissing);
  // A folder can exist under the given path and still counts as a missing file.
  EXPECT_EQ(CvReadFeatureFile(mDir, &mBone), kCvFeatureFileMissing);
  EXPECT_EQ(mBone.mFeatureCount[0], 0);
  EXPECT_EQ(CvFeatureFileFor("/data/body/female.qvs"), fs::path("/data/body/female.qzf"));
}

TEST(FeatureLineValue, DecimalConversionWithSignAndLimits) {
  EXPECT_EQ(CvFeatureLineValue("42"), 42);
  EXPECT_EQ(CvFeatureLineValue("-17x"), -17);
  EXPECT_EQ(CvFeatureLineValue("+8"), 8);
  EXPECT_EQ(CvFeatureLineValue("abc"), 0);
  EXPECT_EQ(CvFeatureLineValue(""), 0);
  // Numbers beyond 32 bits are held at the nearest limit and do not wrap. Twenty nines do not fit
  // in 64 bits either.
  EXPECT_EQ(CvFeatureLineValue("99999999999999999999"), INT32_MAX);
  EXPECT_EQ(CvFeatureLineValue("-99999999999999999999"), INT32_MIN);
}

}  // namespace file_feature_test
