#include "platform/wx/CTableSheet.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/notebook.h>

#include <string>

#include "CvGuiTest.h"

namespace table_sheet_test {

const CDlgItem kGeneralItems[] = {
    {1015, kDlgCheck, "顯示幫助信息", 7, 7, 150, 10, 0},
    {1008, kDlgButton, "默認", 7, 30, 50, 14, 0},
};
const CDlgTemplate kGeneral = {192, "全般設置", 220, 120, kGeneralItems, 2};

const CDlgItem kOperationItems[] = {
    {-1, kDlgStatic, "分鐘每", 7, 9, 30, 8, 0},
    {1017, kDlgEdit, "", 40, 7, 30, 12, 0},
};
const CDlgTemplate kOperation = {193, "操作設置", 200, 100, kOperationItems, 2};

// A page that counts what the sheet asks of it.
class CountingPage : public CTablePage {
 public:
  CountingPage(const CDlgTemplate& t, std::string& log, char tag) : CTablePage(t), mLog(log), mTag(tag) {}
  void OnInitDialog() override {
    mLog += std::string("i") + mTag;
    CTablePage::OnInitDialog();
  }
  bool OnSetActive() override {
    mLog += std::string("s") + mTag;
    return true;
  }
  bool OnApply() override {
    mLog += std::string("a") + mTag;
    return true;
  }
  void OnOK() override { mLog += std::string("o") + mTag; }
  void OnCancel() override { mLog += std::string("c") + mTag; }
  void DoDataExchange(CDataExchange& dx) override {
    if (GetTable().id == 192)
      dx.Check(1015, mHelp);
    else
      dx.Int(1017, mMinutes, 0, 180);
  }
  std::string& mLog;
  char mTag;
  int mHelp = 1;
  int mMinutes = 10;
};

class TableSheetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CDataExchange::sShowFailure = [this](const std::string&) { ++mFailures; };
    mSheet = new CTableSheet(nullptr, "環境設置", true);
    mGeneral = new CountingPage(kGeneral, mLog, 'g');
    mOperation = new CountingPage(kOperation, mLog, 'o');
    mSheet->AddPage(mGeneral);
    mSheet->AddPage(mOperation);
  }
  void TearDown() override {
    mSheet->Destroy();
    CDataExchange::sShowFailure = nullptr;
    CvGuiTest::Pump();
  }
  CTableSheet* mSheet = nullptr;
  CountingPage* mGeneral = nullptr;
  CountingPage* mOperation = nullptr;
  std::string mLog;
  int mFailures = 0;
};

TEST_F(TableSheetTest, OpensOnTheChosenPageAndSetsUpPagesWhenShown) {
  mSheet->SetActivePage(1);
  mSheet->CreateControls();
  EXPECT_EQ(mSheet->GetActiveIndex(), 1);
  EXPECT_EQ(mLog, "ioso");
  EXPECT_FALSE(mGeneral->IsSetUp());
  EXPECT_EQ(mOperation->GetItemText(1017), "10");
  // Both pages' controls are found by id.
  EXPECT_NE(mGeneral->FindItem(1015), nullptr);
  EXPECT_NE(mOperation->FindItem(1017), nullptr);
  EXPECT_TRUE(mSheet->SetActivePage(0));
  EXPECT_EQ(mLog, "iosoigsg");
  // OK applies and confirms only the pages that were set up.
  mLog.clear();
  mGeneral->Check(1015, false);
  EXPECT_TRUE(mSheet->PressOK());
  EXPECT_EQ(mLog, "agaoogoo");
  EXPECT_EQ(mGeneral->mHelp, 0);
}

TEST_F(TableSheetTest, ApplyFollowsTheModifiedMark) {
  mSheet->CreateControls();
  ASSERT_NE(mSheet->GetApplyButton(), nullptr);
  EXPECT_FALSE(mSheet->GetApplyButton()->IsEnabled());
  EXPECT_FALSE(mSheet->PressApply());
  mGeneral->SetModified();
  EXPECT_TRUE(mSheet->GetApplyButton()->IsEnabled());
  mLog.clear();
  EXPECT_TRUE(mSheet->PressApply());
  EXPECT_EQ(mLog, "ag");
  EXPECT_FALSE(mSheet->GetApplyButton()->IsEnabled());
  EXPECT_FALSE(mGeneral->IsModified());
}

TEST_F(TableSheetTest, BadValueKeepsThePageAndRefusesOk) {
  mSheet->SetActivePage(1);
  mSheet->CreateControls();
  mOperation->SetItemText(1017, "181");
  EXPECT_FALSE(mSheet->PressOK());
  EXPECT_EQ(mFailures, 1);
  EXPECT_FALSE(mSheet->SetActivePage(0));  // the page cannot be left either
  EXPECT_EQ(mSheet->GetActiveIndex(), 1);
  EXPECT_EQ(mFailures, 2);
  EXPECT_EQ(mOperation->mMinutes, 10);
  mOperation->SetItemText(1017, "180");
  EXPECT_TRUE(mSheet->PressOK());
  EXPECT_EQ(mOperation->mMinutes, 180);
}

TEST_F(TableSheetTest, ModalRunEndsWithOkOrCancel) {
  int r = CvGuiTest::RunModal(mSheet, [&] { return mSheet->DoModal(); }, [&] { mSheet->PressOK(); });
  EXPECT_EQ(r, kIdOk);
  mLog.clear();
  r = CvGuiTest::RunModal(mSheet, [&] { return mSheet->DoModal(); }, [&] { CvGuiTest::Key(WXK_ESCAPE); });
  EXPECT_EQ(r, kIdCancel);
  EXPECT_EQ(mLog, "cg");
}

}  // namespace table_sheet_test
