/*
 * Checks the two text helpers behind the file choosers: one drops the bars that end a filter
 * string so that it serves as a wildcard, the other adds a default extension to a path that has
 * none.
 */
#include "platform/wx/CvWxChoosers.h"

#include <gtest/gtest.h>

#include "core/CvStrings.h"

namespace wx_choosers_test {

TEST(WxChoosers, FiltersOfTheStringTableBecomeWildcards) {
  EXPECT_EQ(CvWxFilterToWildcard("BMP文件 (*.bmp)|*.bmp|"), "BMP文件 (*.bmp)|*.bmp");
  EXPECT_EQ(CvWxFilterToWildcard("圖像文件(*.bmp,*.jpg)|*.bmp;*.jpg||"), "圖像文件(*.bmp,*.jpg)|*.bmp;*.jpg");
  EXPECT_EQ(CvWxFilterToWildcard(""), "");
  // The open filter of the program keeps both pairs.
  const char* open = CvLoadString(61971);
  ASSERT_NE(open, nullptr);
  EXPECT_EQ(CvWxFilterToWildcard(open), "Morvex文件 (*.qzt, *.qzs,*.qzh)|*.qzt;*.qzs;*.qzh|所有格式的文件 (*.*)|*.*");
}

TEST(WxChoosers, DefaultExtensionOnlyWhenThereIsNone) {
  EXPECT_EQ(CvWxWithDefaultExt("/tmp/model", "qzt"), std::filesystem::path("/tmp/model.qzt"));
  EXPECT_EQ(CvWxWithDefaultExt("/tmp/model.obj", "qzt"), std::filesystem::path("/tmp/model.obj"));
  EXPECT_EQ(CvWxWithDefaultExt("/tmp/model", ""), std::filesystem::path("/tmp/model"));
  // An empty path stays empty rather than turning into a bare ".qzt".
  EXPECT_EQ(CvWxWithDefaultExt("", "qzt"), std::filesystem::path());
}

}  // namespace wx_choosers_test
