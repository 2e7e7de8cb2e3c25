// The body wizard's window-free rules: the page moves, the index.txt
// sections, the feature-point names and the small conversions.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "core/CvStrings.h"
#include "formats/CvBodyWizardData.h"
#include "support/TempFolder.h"

namespace body_wizard_data_test {

// An index and a template file for each of the names, written into a
// folder that goes with the test.
void WriteIndex(const testsupport::TempFolder& folder, const std::string& index,
                std::initializer_list<const char*> templates) {
  // The helper writes the index bytes exactly as given, so each test controls headers, empty lines
  // and the final line break itself.
  folder.Write("index.txt", index);
  // One byte is enough content, because these tests look at names, labels and paths and not at
  // what a template holds.
  for (const char* t : templates) folder.Write(std::string(t) + ".qzs", "x");
}

// Gives the file stems in list order, so a comparison with the result checks the order of the
// entries as well as their names.
std::vector<std::string> Names(const CvBodyTemplateList& list) {
  std::vector<std::string> names;
  for (const auto& p : list.paths) names.push_back(p.stem().string());
  return names;
}

TEST(BodyWizardPagesTest, EveryPageMovesForwardAndBackAsTheTablesSay) {
  // Next walks 0 to 6, each move hiding its own page and showing the next.
  for (int page = 0; page < 6; ++page) {
    // Each round checks the step from page to page + 1 together with the way back, so the six
    // rounds cover pages 0 to 6 in both directions.
    const CvBodyMove* next = CvBodyNextMove(page);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->to, page + 1);
    EXPECT_EQ(next->hide, CvBodyPageAt(page).resource);
    EXPECT_EQ(next->show, CvBodyPageAt(page + 1).resource);
    const CvBodyMove* back = CvBodyBackMove(page + 1);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->to, page);
    EXPECT_EQ(back->hide, CvBodyPageAt(page + 1).resource);
    EXPECT_EQ(back->show, CvBodyPageAt(page).resource);
  }
  // The two ends differ: page 0 has no back move at all and gives null, while page 6 does have a
  // next move, whose target -1 is no page and whose guard asks before leaving.
  EXPECT_EQ(CvBodyBackMove(0), nullptr);
  EXPECT_EQ(CvBodyNextMove(6)->to, -1);
  EXPECT_EQ(CvBodyNextMove(6)->guard, CvBodyGuard::kConfirmLeave);
  EXPECT_EQ(CvBodyNextMove(0)->guard, CvBodyGuard::kImagePictures);
  EXPECT_EQ(CvBodyNextMove(2)->guard, CvBodyGuard::kFeaturesDone);
  EXPECT_EQ(CvBodyBackMove(2)->guard, CvBodyGuard::kLeaveFeatures);
  // The Back button appears leaving page 0 and goes on the way back to it.
  EXPECT_EQ(CvBodyNextMove(0)->backButton, 1);
  EXPECT_EQ(CvBodyBackMove(1)->backButton, -1);
  // The Next caption changes only around the done page.
  EXPECT_EQ(CvBodyNextMove(5)->nextCaption, 62046);
  EXPECT_EQ(CvBodyNextMove(5)->nextWidth, 98);
  EXPECT_EQ(CvBodyBackMove(6)->nextCaption, 62045);
  EXPECT_EQ(CvBodyBackMove(6)->nextWidth, 85);
  // The wizard tool: its own tool entering the point and outline pages, none
  // on the done page, kept elsewhere.
  EXPECT_EQ(CvBodyNextMove(1)->tool, kBodyToolWizard);
  EXPECT_EQ(CvBodyNextMove(2)->tool, kBodyToolWizard);
  EXPECT_EQ(CvBodyNextMove(3)->tool, kBodyToolWizard);
  EXPECT_EQ(CvBodyNextMove(5)->tool, 0);
  // -1 means the tool is kept, which is distinct from 0, where no tool is set.
  EXPECT_EQ(CvBodyNextMove(0)->tool, -1);
}

TEST(BodyWizardPagesTest, TheBodyModeOfEachPageIsTheWizardStep) {
  // The mode is not simply the page index plus one: pages 5 and 6 carry modes 7 and 6, so code
  // that needs the mode must read it from the page table.
  const int modes[kBodyPageCount] = {1, 2, 3, 4, 5, 7, 6};
  // The resource numbers do not rise evenly either, with 459 between 378 and 379, so the way back
  // from resource to page has to be a lookup.
  const int resources[kBodyPageCount] = {368, 375, 376, 377, 378, 459, 379};
  for (int i = 0; i < kBodyPageCount; ++i) {
    EXPECT_EQ(CvBodyPageAt(i).bodyMode, modes[i]);
    EXPECT_EQ(CvBodyPageAt(i).resource, resources[i]);
    EXPECT_EQ(CvBodyPageOfResource(resources[i]), i);
  }
  // A resource that belongs to no page gives -1, since 0 would be mistaken for the first page.
  EXPECT_EQ(CvBodyPageOfResource(1175), -1);
}

TEST(BodyTemplateIndexTest, SectionsMatchByTheirLeadingPart) {
  const std::string man = CvBodySectionName(0, false);
  const std::string lowMan = CvBodySectionName(0, true);
  const std::string childIllust = CvBodySectionName(2, true);
  EXPECT_EQ(man, "男");
  EXPECT_EQ(lowMan, "稍微男");
  EXPECT_EQ(childIllust, "童顏插圖");
  EXPECT_EQ(CvBodySectionName(1, false), "女");

  // After a header, lines come in pairs of template name and label. The pair a0 stands before the
  // first header, so no section takes it, although its template file exists and could be listed.
  const std::string index = "a0\nbefore any header\n*男\nm1\n男一\n*稍微\nl1\n低一\n*\nall\n全部\n*女\nw1\n女一\n";
  const testsupport::TempFolder temp("body-wizard");
  WriteIndex(temp, index, {"m1", "l1", "all", "w1", "a0"});
  const std::filesystem::path& folder = temp.Path();
  struct Case {
    std::string section;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {man, {"m1", "all"}},
      {lowMan, {"l1", "all"}},  // "*稍微" is a leading part of "稍微男", "*男" is not
      {"女", {"all", "w1"}},
      {"", {"all"}},            // the hair list: only "*" alone
  };
  // A header applies when its text after the star begins the section name. For 女 these are "*" and
  // "*女", which gives all and then w1, in the order of the file. For the empty section a longer
  // header cannot be a leading part, which leaves "*" alone.
  for (const Case& c : cases) {
    CvBodyTemplateList list;
    ASSERT_TRUE(CvReadBodyTemplateIndex(folder, c.section, true, list));
    EXPECT_EQ(Names(list), c.names) << c.section;
    EXPECT_EQ(list.labels.size(), list.paths.size());
    EXPECT_EQ(list.paths.front(), folder / (c.names.front() + ".qzs"));
  }
}

TEST(BodyTemplateIndexTest, PairsRunAcrossHeadersAndEmptyLinesCountOnlyOnTheFirstFill) {
  // An odd entry: the last name pairs with the next section's first line.
  const std::string odd = "*\nx1\n一\nx2\n*\ntext of x2\nx3\n三\n";
  const testsupport::TempFolder temp("body-wizard");
  WriteIndex(temp, odd, {"x1", "x2", "x3"});
  const std::filesystem::path& folder = temp.Path();
  CvBodyTemplateList list;
  // x2 is still waiting for its label when the second header comes. The header neither drops it
  // nor becomes the label, so "text of x2" completes the pair and x3 begins the next one.
  ASSERT_TRUE(CvReadBodyTemplateIndex(folder, "", true, list));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"x1", "x2", "x3"}));
  EXPECT_EQ(list.labels, (std::vector<std::string>{"一", "text of x2", "三"}));

  // The same file read in two ways. With the flag true the empty line is dropped, x1 takes "x2" as
  // its label, and 二 is left as a name without a partner. With the flag false the empty line is
  // the label of x1, and x2 pairs with 二.
  const std::string gaps = "*\nx1\n\nx2\n二\n";
  const testsupport::TempFolder gapTemp("body-wizard");
  WriteIndex(gapTemp, gaps, {"x1", "x2"});
  const std::filesystem::path& gapFolder = gapTemp.Path();
  CvBodyTemplateList refill;
  ASSERT_TRUE(CvReadBodyTemplateIndex(gapFolder, "", true, refill));
  EXPECT_EQ(Names(refill), (std::vector<std::string>{"x1"}));
  EXPECT_EQ(refill.labels, (std::vector<std::string>{"x2"}));
  CvBodyTemplateList first;
  ASSERT_TRUE(CvReadBodyTemplateIndex(gapFolder, "", false, first));
  EXPECT_EQ(Names(first), (std::vector<std::string>{"x1", "x2"}));
  EXPECT_EQ(first.labels, (std::vector<std::string>{"", "二"}));
}

TEST(BodyTemplateIndexTest, EntriesWithoutATemplateFileAreSkippedAndNoted) {
  const std::string index = "*\nmissing\n無\nhere\n有\n../../etc/passwd\n外\n\n";
  const testsupport::TempFolder temp("body-wizard");
  WriteIndex(temp, index, {"here"});
  const std::filesystem::path& folder = temp.Path();
  CvBodyTemplateList list;
  // A skipped entry takes its label with it, so 有 stays paired with here. The skipped names are
  // reported as written in the index and in its order.
  ASSERT_TRUE(CvReadBodyTemplateIndex(folder, "", true, list));
  EXPECT_EQ(Names(list), (std::vector<std::string>{"here"}));
  EXPECT_EQ(list.labels, (std::vector<std::string>{"有"}));
  EXPECT_EQ(list.skipped, (std::vector<std::string>{"missing", "../../etc/passwd"}));
  // No index file: false and the list stays as it was.
  CvBodyTemplateList none;
  // The entry put in beforehand tells a list left alone from one that was cleared before the
  // failure was noticed.
  none.labels.push_back("kept");
  const testsupport::TempFolder empty("body-wizard");
  EXPECT_FALSE(CvReadBodyTemplateIndex(empty.Path(), "", true, none));
  EXPECT_EQ(none.labels.size(), 1u);
  // The companion files sit beside the template and differ from it in the extension alone.
  EXPECT_EQ(CvBodySamplePicturePath(folder / "here.qzs"), folder / "here.qzp");
  EXPECT_EQ(CvBodyFeatureListPath(folder / "here.qzs"), folder / "here.qzf");
}

TEST(FeaturePointNamesTest, SixtyTwoIdsHaveNamesFromTheirRanges) {
  const std::vector<int> ids = CvNamedFeatureIds();
  EXPECT_EQ(ids.size(), 62u);
  std::set<int> strings;
  for (int id : ids) {
    EXPECT_FALSE(CvFeatureName(id).empty()) << id;
    strings.insert(CvFeatureNameId(id));
  }
  // A set of 62 strings from 62 ids means that no two points share a name id.
  EXPECT_EQ(strings.size(), 62u);
  EXPECT_EQ(CvFeatureName(1), "頭頂（頭骨最上邊附近）");
  EXPECT_EQ(CvFeatureNameId(36), 62020);
  EXPECT_EQ(CvFeatureName(50), "右袖處外側");
  // The four wrist points each name their own side.
  EXPECT_EQ(CvFeatureName(14), "左手腕外側（手腕骨突出的附近）");
  EXPECT_EQ(CvFeatureName(15), "左手腕內側（手腕骨突出的附近）");
  EXPECT_EQ((std::set<std::string>{CvFeatureName(12), CvFeatureName(13), CvFeatureName(14), CvFeatureName(15)}.size()), 4u);
  EXPECT_EQ(CvFeatureName(75), "衣服下擺左端");
  EXPECT_EQ(CvFeatureName(80), "右手腕中心");
  EXPECT_EQ(CvFeatureNameId(87), 62128);
  EXPECT_EQ(CvFeatureName(101), "頭髮尖左端(頭部左側頭髮最下垂附近)");
  // The ids in use have gaps. An id inside a gap, below the first or beyond the last gives 0
  // instead of the name of a neighbour.
  for (int id : {0, 37, 49, 54, 64, 76, 88, 92, 102, -1}) EXPECT_EQ(CvFeatureNameId(id), 0) << id;
}

TEST(BodyWizardRulesTest, HeightExportNameWheelFitAndNearestPoint) {
  // Heights are held between 10 and 3000. Text without a number ends at the lower limit, and text
  // after a number is ignored, so "172.5cm" reads as 172.5.
  EXPECT_EQ(CvBodyHeightFromText("5"), 10.0);
  EXPECT_EQ(CvBodyHeightFromText("5000"), 3000.0);
  EXPECT_EQ(CvBodyHeightFromText("abc"), 10.0);
  EXPECT_EQ(CvBodyHeightFromText("172.5cm"), 172.5);

  // An extension is replaced whatever its case, and a name without one gets the new extension
  // added.
  EXPECT_EQ(CvBodyExportFileName("人體1.QZS", "jpg"), "人體1.jpg");
  EXPECT_EQ(CvBodyExportFileName("figure", "bmp"), "figure.bmp");

  // One notch of 120 moves the scale by 0.1 here. The result stays between 0.001 and 1.5, so 0.01
  // less a step stops at 0.001. A delta of 0 is not neutral: it takes 0.3 up to 0.35.
  EXPECT_NEAR(CvPreviewWheelScale(0.55, -120, 20), 0.45, 1e-12);
  EXPECT_NEAR(CvPreviewWheelScale(0.55, 120, 20), 0.65, 1e-12);
  EXPECT_NEAR(CvPreviewWheelScale(1.5, 120, 20), 1.5, 1e-12);
  EXPECT_NEAR(CvPreviewWheelScale(0.01, -120, 20), 0.001, 1e-12);
  EXPECT_NEAR(CvPreviewWheelScale(0.3, 0, 20), 0.35, 1e-12);

  // A 400 x 200 picture in a 100 x 100 box shrinks to 100 x 50. The 50 rows left over are split
  // evenly, which puts the top at 25 and the bottom at 75.
  const CvPictRect wide = CvFitPictureRect(400, 200, 100, 100);
  EXPECT_EQ(wide.top, 25);
  EXPECT_EQ(wide.bottom, 75);
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.right, 100);
  const CvPictRect same = CvFitPictureRect(200, 100, 100, 50);  // equal ratios fill the height
  EXPECT_EQ(same.left, 0);
  EXPECT_EQ(same.right, 100);
  EXPECT_EQ(same.top, 0);

  // The distances noted below are |dx| + |dy|: from (12, 11) to point 0 that is 2 + 1 = 3. A point
  // 4 away is still taken and one 6 away is not. An empty list gives -1, as does a miss.
  const int xs[] = {10, 20, 14, 14};
  const int ys[] = {10, 20, 10, 12};
  EXPECT_EQ(CvNearestScreenPoint(xs, ys, 4, 12, 11), 0);   // 0 and 2 both at 3: the first wins
  EXPECT_EQ(CvNearestScreenPoint(xs, ys, 4, 20, 24), 1);   // 4 away
  EXPECT_EQ(CvNearestScreenPoint(xs, ys, 4, 26, 20), -1);  // 6 away
  EXPECT_EQ(CvNearestScreenPoint(xs, ys, 0, 0, 0), -1);
  // x goes into the high 16 bits and y into the low 16. y has to be cut to 16 bits first, as -2
  // becomes FFFE; its sign bits would otherwise overwrite x.
  EXPECT_EQ(CvPackPoint(3, -2), static_cast<int>(0x0003FFFEu));
}

}  // namespace body_wizard_data_test
