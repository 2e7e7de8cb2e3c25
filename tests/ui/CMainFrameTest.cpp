// The main frame under a virtual display: bars and status texts at the
// first start, status help, the progress gauge, the shortcut letters and
// their groups, tool-window visibility and the bar state across a restart.
#include "app/CCommandIds.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"

#include <gtest/gtest.h>
#include <wx/aui/auibar.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "CvGuiTest.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"
#include "ui/UiTestSupport.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "platform/wx/CvWxHost.h"
#include "platform/wx/CvWxKeys.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CSegmentCombo.h"
#include "ui/CToolButton.h"
#include "ui/CToolGroups.h"
#include "ui/CvToolWindow.h"

namespace main_frame_test {

using uitest::TestPalette;

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mProfilePath = mFolder / "frame.conf";
    mProfile = std::make_unique<CvFileProfile>(mProfilePath);
    mPrefs = std::make_unique<CvPrefs>(mProfile.get());
    gGlobals.mPrefs = mPrefs.get();
    mShown = gAppState.mShown;
    std::copy(std::begin(gAppState.mRangeLevels), std::end(gAppState.mRangeLevels), mRangeLevels);
    mFrame = MakeFrame();
  }
  void TearDown() override {
    delete mPalette;
    mPalette = nullptr;
    gAppState.mToolPalette = nullptr;
    if (mFrame != nullptr) mFrame->Destroy();
    CvGuiTest::Pump();
    gGlobals.mPrefs = nullptr;
    CvResetHost();
    gAppState.mShown = mShown;
    std::copy(std::begin(mRangeLevels), std::end(mRangeLevels), gAppState.mRangeLevels);
  }

  CMainFrame* MakeFrame() {
    auto* frame = new CMainFrame();
    frame->SetProfile(mProfile.get());
    EXPECT_TRUE(CvGuiTest::ShowAndWait(frame));
    CvGuiTest::Pump();
    return frame;
  }

  void MakePalette() {
    mPalette = new TestPalette(mFrame);
    gAppState.mToolPalette = mPalette;
    mPalette->Show();
    CvGuiTest::Pump();
  }

  // A character typed with the given modifiers, as the key pre-filter
  // sees it.
  bool Char(wchar_t c, bool shift = false, bool ctrl = false, bool alt = false) {
    CvKeyInput key;
    key.mKind = CvKeyInput::kChar;
    key.mChar = c;
    key.mKey = CvWxVirtualKey(c);
    key.mShift = shift;
    key.mCtrl = ctrl;
    key.mAlt = alt;
    key.mWindow = mFrame;
    return mFrame->HandleShortcutKey(key);
  }
  bool KeyDown(short vk, bool shift = false, bool ctrl = false, bool alt = false, wxWindow* window = nullptr) {
    CvKeyInput key;
    key.mKind = CvKeyInput::kKeyDown;
    key.mKey = vk;
    key.mShift = shift;
    key.mCtrl = ctrl;
    key.mAlt = alt;
    key.mWindow = window != nullptr ? window : mFrame;
    return mFrame->HandleShortcutKey(key);
  }
  wxString Pane(int n) const { return mFrame->GetStatusBar()->GetStatusText(n); }

  // The profile writes its file when it ends, so the folder outlives it.
  testsupport::TempFolder mFolder{"morvex-frame"};
  std::filesystem::path mProfilePath;
  std::unique_ptr<CvFileProfile> mProfile;
  std::unique_ptr<CvPrefs> mPrefs;
  testsupport::RecordingDialogs mSink;
  CMainFrame* mFrame = nullptr;
  TestPalette* mPalette = nullptr;
  // The program's record, as the test found it.
  CvPrefsShown mShown;
  int mRangeLevels[3] = {};
};

TEST_F(MainFrameTest, OpensWithTheMainBarAloneAndTheIdleTexts) {
  const int counts[CMainFrame::kBarCount] = {18, 32, 11, 16, 18};
  for (int bar = 0; bar < CMainFrame::kBarCount; ++bar) {
    ASSERT_NE(mFrame->GetToolBar(bar), nullptr);
    EXPECT_EQ(static_cast<int>(mFrame->GetToolBar(bar)->GetToolCount()), counts[bar]) << bar;
    EXPECT_EQ(mFrame->GetToolBar(bar)->GetId(), CMainFrame::kBarIds[bar]);
    EXPECT_EQ(mFrame->IsBarShown(bar), bar == CMainFrame::kMainBar) << bar;
  }
  EXPECT_EQ(mFrame->GetToolBar(CMainFrame::kMainBar)->GetLabel(), CvWxLoadString(61979));
  EXPECT_EQ(Pane(0), "Idle...");
  EXPECT_EQ(mFrame->GetStatusBar()->GetFieldsCount(), 2);
  EXPECT_FALSE(mFrame->GetProgressBar()->IsShown());
  // The program's icon at three sizes.
  const wxIconBundle& icons = mFrame->GetIcons();
  ASSERT_EQ(icons.GetIconCount(), 3u);
  EXPECT_TRUE(icons.GetIcon(wxSize(32, 32)).IsOk());
  EXPECT_EQ(icons.GetIcon(wxSize(16, 16)).GetWidth(), 16);
  EXPECT_EQ(mFrame->GetCurrentTool(), -1);
  EXPECT_EQ(mFrame->GetSoftSelectTool(), kCmdToolRegionSmall);
  // Without a document: the frame menu (file, window, help).
  EXPECT_FALSE(mFrame->HasDocumentMenu());
  wxMenuBar* menus = mFrame->GetMenuBar();
  ASSERT_NE(menus, nullptr);
  EXPECT_EQ(menus->GetMenuCount(), 3u);
  EXPECT_EQ(menus->GetMenuLabel(0), CvWxLoadString(CvMenuTextId(129, 99001)));
  EXPECT_NE(menus->FindItem(kCmdToolWindow), nullptr);
  EXPECT_NE(menus->FindItem(kCmdAppExit), nullptr);
  // The edit bar holds its labels and the segment list in place of three
  // buttons.
  wxAuiToolBar* edit = mFrame->GetToolBar(CMainFrame::kEditBar);
  EXPECT_EQ(edit->FindToolByIndex(1)->GetWindow(), static_cast<wxWindow*>(mFrame->GetSegmentCombo()));
  EXPECT_EQ(edit->FindToolByIndex(8)->GetId(), kCmdSubdivide2);
}

TEST_F(MainFrameTest, StatusHelpFollowsTheRules) {
  // The text before the line break, once per id.
  mFrame->ShowCommandHelp(kCmdFileSave);
  EXPECT_EQ(Pane(0), CvWxLoadString(kCmdFileSave).BeforeFirst('\n'));
  const int redraws = mFrame->GetHelpRedrawCount();
  mFrame->ShowCommandHelp(kCmdFileSave);
  EXPECT_EQ(mFrame->GetHelpRedrawCount(), redraws);
  // "#l" texts are shown whole; a missing text shows three blanks.
  mFrame->ShowCommandHelp(kCmdBarWire);
  EXPECT_EQ(Pane(0), CvWxLoadString(kCmdBarWire));
  mFrame->ShowCommandHelp(1);
  EXPECT_EQ(Pane(0), "   ");
  // Help off: three blanks for every help, empty for plain status texts.
  mPrefs->mDispHelpMess = 0;
  mFrame->ShowCommandHelp(kCmdFileOpen);
  EXPECT_EQ(Pane(0), "   ");
  mFrame->SetStatusText("text");
  EXPECT_EQ(Pane(0), "");
  mPrefs->mDispHelpMess = 1;
  mFrame->SetStatusText("text");
  EXPECT_EQ(Pane(0), "text");
  // The mode pane and the help of "no tool" by mode.
  mFrame->SetModeText(2);
  EXPECT_EQ(Pane(1), CvWxLoadString(33726));
  mFrame->ShowToolHelp();
  EXPECT_EQ(Pane(0), CvWxLoadString(33472));
  mFrame->SetModeText(7);
  EXPECT_EQ(Pane(1), CvWxLoadString(33726));
  EXPECT_EQ(mFrame->GetDocMode(), 7);
}

TEST_F(MainFrameTest, BarHelpIdsByPosition) {
  struct Case {
    int bar, position, help;
  } cases[] = {
      {CMainFrame::kMainBar, 0, kCmdFileNew},
      {CMainFrame::kMainBar, 5, 33466},
      {CMainFrame::kMainBar, 17, kCmdAppAbout},
      {CMainFrame::kMainBar, 18, kCmdContextHelp},
      {CMainFrame::kDisplayBar, 7, 0},
      {CMainFrame::kDisplayBar, 31, kCmdBarSmooth},
      {CMainFrame::kSharpBar, 2, kCmdBarSharp10},
      {CMainFrame::kBoneBar, 0, kCmdPlaceBones},
      {CMainFrame::kBoneBar, 15, kCmdBoneSkinDeform},
      {CMainFrame::kEditBar, 0, kCmdBarSegmentLabel},
      {CMainFrame::kEditBar, 7, kCmdBarDivisionLabel},
      {CMainFrame::kEditBar, 17, kCmdBarAlignLine},
  };
  for (const Case& c : cases) EXPECT_EQ(CMainFrame::BarHelpId(c.bar, c.position), c.help) << c.bar << "/" << c.position;
  // Hovering over a separator of the main bar clears the text to five
  // blanks; over a bone button the text is the view command's.
  wxAuiToolBar* main = mFrame->GetToolBar(CMainFrame::kMainBar);
  mFrame->ShowBarHelpAt(CMainFrame::kMainBar, main->FindToolByIndex(5)->GetSizerItem()->GetRect().GetPosition());
  EXPECT_EQ(Pane(0), "     ");
}

TEST_F(MainFrameTest, ProgressGaugeFollowsALongOperation) {
  CvWxProgress progress([this](double f) { mFrame->ShowFrameProgress(f); }, [this] { mFrame->HideFrameProgress(); });
  wxGauge* gauge = mFrame->GetProgressBar();
  for (int step = 0; step <= 10; ++step) {
    progress.Show(step / 10.0);
    EXPECT_TRUE(gauge->IsShown());
    EXPECT_EQ(gauge->GetValue(), static_cast<int>(step / 10.0 * 100.0));
    EXPECT_EQ(Pane(0), CvWxLoadString(33728));
  }
  progress.Show(1.7);  // past the end: the gauge stays full
  EXPECT_EQ(gauge->GetValue(), 100);
  progress.Hide();
  EXPECT_FALSE(gauge->IsShown());
  EXPECT_EQ(Pane(0), CvWxLoadString(33727));
  // The gauge starts from zero the next time.
  progress.Show(0.25);
  EXPECT_EQ(gauge->GetValue(), 25);
  progress.Hide();
}

TEST_F(MainFrameTest, LettersSelectAndCycleTools) {
  MakePalette();
  // Defaults replace a letter table that does not fit.
  mPrefs->mToolShortCut = "vap";
  EXPECT_TRUE(Char('v'));
  EXPECT_EQ(mPrefs->mToolShortCut, CMainFrame::kDefaultLetters);
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolSelect);
  ASSERT_NE(mFrame->GetActiveToolButton(), nullptr);
  EXPECT_TRUE(mFrame->GetActiveToolButton()->IsChecked());

  struct Step {
    wchar_t c;
    bool shift;
    int tool;
  } steps[] = {
      {'c', false, kCmdToolScissors},   {'C', true, kCmdToolKnife},        {'c', false, kCmdToolKnife},
      {'C', true, kCmdToolScissors},    {'a', false, kCmdToolRegionSmall}, {'A', true, kCmdToolRegionMedium},
      {'A', true, kCmdToolRegionLarge}, {'A', true, kCmdToolRegionHard},   {'A', true, kCmdToolRegionSmall},
      {'p', false, kCmdToolPolyline},   {'P', true, kCmdToolRectProject},  {'P', true, kCmdToolCircleProject},
      {'P', true, kCmdToolPolyline},    {'r', false, kCmdToolRotate},      {'R', true, kCmdToolRotateAtPoint},
      {'w', false, kCmdToolScale},      {'W', true, kCmdToolScaleAxes},    {'o', false, kCmdToolVertexRotate},
      {'h', false, kCmdToolHand},       {'z', false, kCmdToolMagnify},     {'l', false, kCmdToolLasso},
      {'L', true, kCmdToolFence},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(Char(s.c, s.shift)) << static_cast<char>(s.c);
    EXPECT_EQ(mFrame->GetCurrentTool(), s.tool) << static_cast<char>(s.c);
  }
  EXPECT_EQ(mFrame->GetSoftSelectTool(), kCmdToolRegionSmall);
  // Ctrl or Alt leave a letter to the accelerators.
  EXPECT_FALSE(Char('c', false, true));
  EXPECT_FALSE(Char('c', false, false, true));
  // Letters that need a view do nothing without one.
  EXPECT_FALSE(Char('m'));
  EXPECT_FALSE(Char('i'));
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolFence);
  // A key-down that types a letter waits for its character; a function key
  // never acts as a letter.
  EXPECT_FALSE(KeyDown('V'));
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolFence);
  EXPECT_FALSE(KeyDown(VK_F1));
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolFence);
  // Ctrl+M and Ctrl+E choose the scale tools.
  EXPECT_TRUE(KeyDown('M', false, true));
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolScale);
  EXPECT_TRUE(KeyDown('E', false, true));
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolScaleAxes);
  // Ctrl with a digit sets the large soft-selection range.
  EXPECT_TRUE(KeyDown('7', false, true));
  EXPECT_EQ(gAppState.mRangeLevels[2], 7);
  gAppState.mRangeLevels[2] = 5;
  // Ctrl+S is the save accelerator's.
  EXPECT_FALSE(KeyDown('S', false, true));
}

TEST_F(MainFrameTest, EarlierLetterWinsAndTextFieldsKeepTheirKeys) {
  MakePalette();
  // Index 6 (rotation) comes before index 1 in the matching order.
  mPrefs->mToolShortCut = CMainFrame::kDefaultLetters;
  mPrefs->mToolShortCut[1] = 'r';
  EXPECT_TRUE(Char('r'));
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolRotate);
  // A letter set to a digit is a letter first.
  mPrefs->mToolShortCut[4] = '5';
  EXPECT_FALSE(KeyDown('5'));
  EXPECT_TRUE(Char('5'));
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolHand);
  // Keys typed into a text field are never shortcuts.
  auto* text = new wxTextCtrl(mPalette, wxID_ANY);
  CvKeyInput key;
  key.mKind = CvKeyInput::kChar;
  key.mChar = 'v';
  key.mWindow = text;
  EXPECT_FALSE(mFrame->HandleShortcutKey(key));
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolHand);
}

TEST_F(MainFrameTest, TypedLettersReachTheFilter) {
  MakePalette();
  mPalette->mButtons[0]->SetFocus();
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return wxWindow::FindFocus() == mPalette->mButtons[0]; }));
  CvGuiTest::Key('C');
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mFrame->GetCurrentTool() == kCmdToolScissors; }));
  CvGuiTest::Key('C', wxMOD_SHIFT);
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mFrame->GetCurrentTool() == kCmdToolKnife; }));
}

TEST_F(MainFrameTest, ToolButtonsPressHoldAndRelease) {
  MakePalette();
  CToolButton* select = mPalette->mButtons[0];
  CToolButton* soft = mPalette->mButtons[2];
  // One alternative: never a popup.
  select->PressLeft();
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolSelect);
  select->OnHoldTimer();
  EXPECT_EQ(select->GetPopup(), nullptr);
  select->ReleaseLeft();
  EXPECT_TRUE(select->IsChecked());
  // Press and hold opens the alternatives; a choice there becomes the tool.
  soft->PressLeft();
  soft->OnHoldTimer();
  ASSERT_NE(soft->GetPopup(), nullptr);
  EXPECT_EQ(soft->GetPopup()->GetCheckedItem(), 0);
  EXPECT_EQ(soft->GetPopup()->FindItemPosition(kCmdToolRegionLarge), 2);
  EXPECT_EQ(soft->GetPopup()->FindItemPosition(kCmdToolSelect), -1);
  soft->GetPopup()->ChooseItem(2);
  CvGuiTest::Pump();
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolRegionLarge);
  EXPECT_EQ(soft->GetCurrentCommand(), kCmdToolRegionLarge);
  EXPECT_TRUE(soft->IsChecked());
  EXPECT_FALSE(select->IsChecked());
  // The manga outline switch never stays checked and is no tool.
  CToolButton* outline = mPalette->mButtons[16];
  outline->PressLeft();
  outline->ReleaseLeft();
  EXPECT_FALSE(outline->IsChecked());
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolRegionLarge);
  // A dark highlight colour gives the grey selection.
  EXPECT_EQ(CToolPopupMenu::SelectionFill(wxColour(20, 30, 40)), wxColour(100, 100, 100));
  EXPECT_EQ(CToolPopupMenu::SelectionFill(wxColour(50, 100, 200)), wxColour(50, 100, 200));
}

TEST_F(MainFrameTest, ToolWindowVisibilityRefusesMissingWindows) {
  int beeps = 0;
  CvGetHost().beep = [&] { ++beeps; };
  wxUpdateUIEvent update(kCmdAngleWindow);
  mFrame->ProcessWindowEvent(update);
  EXPECT_FALSE(update.GetEnabled());
  wxCommandEvent toggle(wxEVT_MENU, kCmdAngleWindow);
  mFrame->ProcessWindowEvent(toggle);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(mFrame->GetPaletteVisible(kCmdAngleWindow), 0);
  // With the palette present the command hides and shows it.
  MakePalette();
  EXPECT_EQ(mFrame->GetPaletteVisible(kCmdToolWindow), 1);
  wxCommandEvent hide(wxEVT_MENU, kCmdToolWindow);
  mFrame->ProcessWindowEvent(hide);
  EXPECT_FALSE(mPalette->IsShown());
  EXPECT_EQ(gAppState.mShown.mPalette, 0);
  wxUpdateUIEvent check(kCmdToolWindow);
  mFrame->ProcessWindowEvent(check);
  EXPECT_TRUE(check.GetEnabled());
  EXPECT_FALSE(check.GetChecked());
  mFrame->ProcessWindowEvent(hide);
  EXPECT_TRUE(mPalette->IsShown());
  EXPECT_EQ(gAppState.mShown.mPalette, 1);
  // Layout commands are disabled without a document window.
  wxUpdateUIEvent one(kCmdOneView);
  mFrame->ProcessWindowEvent(one);
  EXPECT_FALSE(one.GetEnabled());
  // The four-view notice comes once per profile.
  mFrame->OnFourViews();
  mFrame->OnFourViews();
  EXPECT_EQ(mSink.texts.size(), 1u);
  EXPECT_EQ(mPrefs->m4WinBegin, 1);
}

TEST_F(MainFrameTest, BarStateSurvivesARestart) {
  mFrame->ShowControlBar(CMainFrame::kDisplayBar, true);
  mFrame->ShowControlBar(CMainFrame::kBoneBar, true);
  mFrame->ShowControlBar(CMainFrame::kMainBar, false);
  mFrame->Close(true);  // closing saves the preferences and the bar state
  CvGuiTest::Pump();
  mFrame = MakeFrame();
  EXPECT_TRUE(mFrame->IsBarShown(CMainFrame::kMainBar));  // first-start layout until loaded
  ASSERT_TRUE(mFrame->LoadBarState());
  EXPECT_FALSE(mFrame->IsBarShown(CMainFrame::kMainBar));
  EXPECT_TRUE(mFrame->IsBarShown(CMainFrame::kDisplayBar));
  EXPECT_FALSE(mFrame->IsBarShown(CMainFrame::kSharpBar));
  EXPECT_TRUE(mFrame->IsBarShown(CMainFrame::kBoneBar));
  EXPECT_FALSE(mFrame->IsBarShown(CMainFrame::kEditBar));
}

TEST_F(MainFrameTest, BarStateThatDoesNotFitIsIgnored) {
  const char* bad[] = {
      "garbage",
      "layout2|name=center;state=0|",
      "layout2|name=center;state=768|name=bar128;state=x|name=bar373|name=bar371|name=bar399|name=bar407|",
      "layout2|name=center|name=bar128|name=bar373|name=bar371|name=bar399|name=bar407|name=bar999|",
  };
  for (const char* state : bad) {
    mProfile->PutString("ToolBarInfo", "Layout", state);
    EXPECT_FALSE(mFrame->LoadBarState()) << state;
    for (int bar = 0; bar < CMainFrame::kBarCount; ++bar) {
      EXPECT_EQ(mFrame->IsBarShown(bar), bar == CMainFrame::kMainBar) << state;
    }
  }
}

}  // namespace main_frame_test
