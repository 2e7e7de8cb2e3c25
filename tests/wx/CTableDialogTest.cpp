#include "platform/wx/CTableDialog.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/gauge.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/slider.h>
#include <wx/spinbutt.h>
#include <wx/statbmp.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/tglbtn.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "CvGuiTest.h"

namespace table_dialog_test {

const CDlgItem kItems[] = {
    {-1, kDlgStatic, "分段數(2-20)", 7, 7, 60, 8, 0},
    {1017, kDlgEdit, "", 70, 5, 40, 12, 0},
    {1018, kDlgEdit, "", 70, 20, 40, 12, 0},
    {1019, kDlgEdit, "", 70, 35, 40, 12, kDsRight},
    {1020, kDlgStatic, "吋", 112, 37, 20, 8, 0},
    {1021, kDlgGroupBox, "擠出方法", 5, 50, 130, 50, 0},
    {1041, kDlgRadio, "擠出", 10, 60, 60, 10, kDsGroup},
    {1042, kDlgRadio, "按法線擠出", 10, 72, 60, 10, 0},
    {1043, kDlgRadio, "複製按法線分離", 10, 84, 60, 10, 0},
    {1014, kDlgCheck, "自動保存", 140, 5, 60, 10, 0},
    {1300, kDlgCheck, "按比例", 140, 17, 60, 12, kDsPushLike},
    {1189, kDlgDropList, "", 140, 32, 50, 80, 0},
    {1190, kDlgCombo, "", 140, 48, 50, 80, 0},
    {1382, kDlgListBox, "", 200, 5, 50, 40, 0},
    {1383, kDlgSlider, "", 200, 50, 50, 12, 0},
    {1384, kDlgScrollBar, "", 200, 65, 50, 8, 0},
    {1385, kDlgSpin, "", 255, 5, 8, 12, kDsVertical},
    {1386, kDlgProgress, "", 200, 76, 50, 8, 0},
    {1417, kDlgListView, "", 140, 90, 60, 30, 0},
    {1418, kDlgTree, "", 205, 90, 60, 30, 0},
    {1154, kDlgPicture, "", 270, 5, 30, 30, 0},
    {1083, kDlgCustom, "", 270, 40, 30, 15, 0},
    {1008, kDlgButton, "默認", 5, 110, 50, 14, kDsDisabled},
    {1, kDlgDefButton, "OK", 150, 125, 50, 14, 0},
    {2, kDlgButton, "取消", 205, 125, 50, 14, 0},
};
const CDlgTemplate kTable = {222, "網格細分", 310, 145, kItems, static_cast<int>(std::size(kItems))};

class ValueDialog : public CTableDialog {
 public:
  using CTableDialog::CTableDialog;
  void DoDataExchange(CDataExchange& dx) override {
    dx.Int(1017, mCount, 2, 20);
    dx.Text(1018, mName);
    dx.Double(1019, mAmount, 0.05, 20.0);
    dx.Radio(1041, mMethod);
    dx.Check(1014, mAuto);
  }
  int mCount = 5;
  std::string mName = "層";
  double mAmount = 0.25;
  int mMethod = -1;
  int mAuto = 1;
  bool mCustomMade = false;

 protected:
  wxWindow* CreateCustomControl(wxWindow* host, const CDlgItem& item, const wxRect& rect) override {
    mCustomMade = true;
    return new wxButton(host, item.id, "custom", rect.GetPosition(), rect.GetSize());
  }
};

class TableDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvDialogUnits::SetUnits(1.5, 1.5);
    CDataExchange::sShowFailure = [this](const std::string& m) { mFailures.push_back(m); };
  }
  void TearDown() override {
    CDataExchange::sShowFailure = nullptr;
    CvDialogUnits::SetUnits(0, 0);
    CvGuiTest::Pump();
  }
  // Clicks a button of the running dialog through the real pointer.
  static void ClickItem(CDlgControls& d, int id) {
    wxWindow* w = d.FindItem(id);
    CvGuiTest::Click(w, wxPoint(w->GetSize().x / 2, w->GetSize().y / 2));
  }
  std::vector<std::string> mFailures;
};

TEST_F(TableDialogTest, EveryControlIsFoundByIdWithItsClassAndPlace) {
  ValueDialog d(nullptr, kTable);
  d.CreateControls();
  EXPECT_EQ(d.GetTitle().utf8_string(), "網格細分");
  EXPECT_EQ(d.GetClientSize(), wxSize(465, 218));  // 310 x 145 units
  const std::vector<std::pair<int, const std::type_info*>> expected = {
      {1017, &typeid(wxTextCtrl)},     {1018, &typeid(wxTextCtrl)},  {1019, &typeid(wxTextCtrl)},
      {1020, &typeid(wxStaticText)},   {1021, &typeid(wxStaticBox)}, {1041, &typeid(wxRadioButton)},
      {1042, &typeid(wxRadioButton)},  {1043, &typeid(wxRadioButton)}, {1014, &typeid(wxCheckBox)},
      {1300, &typeid(wxToggleButton)}, {1189, &typeid(wxComboBox)},  {1190, &typeid(wxComboBox)},
      {1382, &typeid(wxListBox)},      {1383, &typeid(wxSlider)},    {1384, &typeid(wxScrollBar)},
      {1385, &typeid(wxSpinButton)},   {1386, &typeid(wxGauge)},     {1417, &typeid(wxListCtrl)},
      {1418, &typeid(wxTreeCtrl)},     {1154, &typeid(wxStaticBitmap)}, {1083, &typeid(wxButton)},
      {1008, &typeid(wxButton)},       {1, &typeid(wxButton)},       {2, &typeid(wxButton)},
  };
  std::vector<int> ids;
  for (const auto& [id, type] : expected) {
    wxWindow* w = d.FindItem(id);
    ASSERT_NE(w, nullptr) << id;
    EXPECT_EQ(typeid(*w), *type) << id;
    EXPECT_EQ(w->GetId(), id);
    ids.push_back(id);
  }
  EXPECT_EQ(d.ItemIds(), ids);
  EXPECT_EQ(d.FindItem(9999), nullptr);
  EXPECT_TRUE(d.mCustomMade);
  // Units become pixels by 1.5 with rounded edges.
  EXPECT_EQ(d.ItemRect(1017), wxRect(105, 8, 60, 18));
  EXPECT_EQ(d.ItemRect(1019), wxRect(105, 53, 60, 18));
  EXPECT_EQ(d.ItemRect(1083), wxRect(405, 60, 45, 23));  // 82.5 rounds up
  EXPECT_FALSE(d.FindItem(1008)->IsEnabled());
  EXPECT_EQ(d.GetItemText(1020), "吋");
  d.SetItemText(1020, "mm");
  EXPECT_EQ(d.GetItemText(1020), "mm");
}

TEST_F(TableDialogTest, RadioGroupCanHaveNoneChecked) {
  ValueDialog d(nullptr, kTable);
  d.CreateControls();
  EXPECT_EQ(d.RadioGroup(1041), (std::vector<int>{1041, 1042, 1043}));
  EXPECT_EQ(d.GetRadioIndex(1041), -1);
  d.SetRadioIndex(1041, 2);
  EXPECT_EQ(d.GetRadioIndex(1041), 2);
  EXPECT_TRUE(d.IsChecked(1043));
  d.SetRadioIndex(1041, -1);
  EXPECT_EQ(d.GetRadioIndex(1041), -1);
  EXPECT_FALSE(d.IsChecked(1043));
}

TEST_F(TableDialogTest, DataExchangeLoadsAndSaves) {
  ValueDialog d(nullptr, kTable);
  d.CreateControls();
  d.mMethod = 1;
  ASSERT_TRUE(d.UpdateData(false));
  EXPECT_EQ(d.GetItemText(1017), "5");
  EXPECT_EQ(d.GetItemText(1018), "層");
  EXPECT_EQ(d.GetItemText(1019), "0.25");
  EXPECT_TRUE(d.IsChecked(1042));
  EXPECT_TRUE(d.IsChecked(1014));
  d.SetItemText(1017, " 20 ");
  d.SetItemText(1019, "1e1");
  d.Check(1014, false);
  ASSERT_TRUE(d.UpdateData(true));
  EXPECT_EQ(d.mCount, 20);
  EXPECT_DOUBLE_EQ(d.mAmount, 10.0);
  EXPECT_EQ(d.mAuto, 0);
  EXPECT_TRUE(mFailures.empty());
}

TEST_F(TableDialogTest, FailedCheckStopsTheExchangeAtItsControl) {
  struct Case {
    const char* count;
    const char* amount;
    int failedId;
  };
  const Case cases[] = {
      {"21", "1", 1017}, {"1", "1", 1017}, {"", "1", 1017}, {"5x", "1", 1017},
      {"99999999999", "1", 1017}, {"5", "0.01", 1019}, {"5", "abc", 1019}, {"5", "25", 1019},
  };
  for (const Case& c : cases) {
    ValueDialog d(nullptr, kTable);
    d.CreateControls();
    d.UpdateData(false);
    d.SetItemText(1017, c.count);
    d.SetItemText(1019, c.amount);
    d.SetItemText(1018, "changed");
    mFailures.clear();
    CDataExchange dx(d, true);
    d.DoDataExchange(dx);
    EXPECT_TRUE(dx.Failed()) << c.count << " " << c.amount;
    EXPECT_EQ(dx.FailedId(), c.failedId) << c.count << " " << c.amount;
    EXPECT_EQ(mFailures.size(), 1u);
    EXPECT_EQ(d.mCount, 5);
    EXPECT_DOUBLE_EQ(d.mAmount, 0.25);
    // Controls after the failed one keep their members.
    if (c.failedId == 1017) {
      EXPECT_EQ(d.mName, "層");
    }
  }
}

TEST_F(TableDialogTest, OkButtonEndsWithOneAndSaves) {
  ValueDialog d(nullptr, kTable);
  d.CreateControls();
  const int r = CvGuiTest::RunModal(&d, [&] { return d.DoModal(); }, [&] {
    d.SetItemText(1017, "12");
    ClickItem(d, 1);
  });
  EXPECT_EQ(r, kIdOk);
  EXPECT_EQ(d.mCount, 12);
}

TEST_F(TableDialogTest, CancelButtonEndsWithTwoAndKeepsMembers) {
  ValueDialog d(nullptr, kTable);
  const int r = CvGuiTest::RunModal(&d, [&] { return d.DoModal(); }, [&] {
    d.SetItemText(1017, "12");
    ClickItem(d, 2);
  });
  EXPECT_EQ(r, kIdCancel);
  EXPECT_EQ(d.mCount, 5);
}

TEST_F(TableDialogTest, EscCancelsAndEnterPressesTheDefaultButton) {
  {
    ValueDialog d(nullptr, kTable);
    const int r = CvGuiTest::RunModal(&d, [&] { return d.DoModal(); }, [&] {
      d.FindItem(1017)->SetFocus();
      CvGuiTest::Key(WXK_ESCAPE);
    });
    EXPECT_EQ(r, kIdCancel);
  }
  {
    ValueDialog d(nullptr, kTable);
    const int r = CvGuiTest::RunModal(&d, [&] { return d.DoModal(); }, [&] {
      d.FindItem(1017)->SetFocus();
      d.SetItemText(1017, "7");
      CvGuiTest::Key(WXK_RETURN);
    });
    EXPECT_EQ(r, kIdOk);
    EXPECT_EQ(d.mCount, 7);
  }
}

TEST_F(TableDialogTest, OkWithABadValueKeepsTheDialogOpen) {
  ValueDialog d(nullptr, kTable);
  bool stillOpen = false;
  const int r = CvGuiTest::RunModal(&d, [&] { return d.DoModal(); }, [&] {
    d.SetItemText(1017, "21");
    ClickItem(d, 1);
    stillOpen = d.IsModal();
    d.SetItemText(1017, "20");
    ClickItem(d, 1);
  });
  EXPECT_TRUE(stillOpen);
  EXPECT_EQ(mFailures.size(), 1u);
  EXPECT_EQ(r, kIdOk);
  EXPECT_EQ(d.mCount, 20);
}

TEST_F(TableDialogTest, MissingTextsComeFromTheStringTable) {
  const CDlgItem items[] = {
      {1, kDlgDefButton, "OK", 10, 10, 50, 14, 0},
      {4, kDlgButton, nullptr, 70, 10, 50, 14, 0},  // no dialog text: empty
  };
  const CDlgTemplate table = {222, nullptr, 130, 30, items, 2};
  CTableDialog d(nullptr, table);
  d.CreateControls();
  EXPECT_EQ(d.GetTitle().utf8_string(), "網格細分");
  EXPECT_EQ(d.GetItemText(4), "");
}

TEST(DialogUnits, MeasuredUnitsAreAtLeastTheFixedRule) {
  CvDialogUnits::SetUnits(0, 0);
  EXPECT_GE(CvDialogUnits::UnitX(), 1.5);
  EXPECT_GE(CvDialogUnits::UnitY(), 1.5);
  // Adjacent rectangles stay adjacent whatever the rounding.
  CvDialogUnits::SetUnits(1.75, 1.75);
  const wxRect a = CvDialogUnits::ToPixels(3, 3, 7, 5);
  const wxRect b = CvDialogUnits::ToPixels(10, 3, 7, 5);
  EXPECT_EQ(a.GetRight() + 1, b.GetLeft());
  CvDialogUnits::SetUnits(0, 0);
}

}  // namespace table_dialog_test
