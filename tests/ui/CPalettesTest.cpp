// The palettes on a real main frame: the tool palette's buttons, groups,
// manga layout and material sliders; the keyboard window's latches and
// pick switches; the numeric input window on a real document and view,
// from the scene's values through typing and linking to the apply with
// undo, its marks for texts that are not numbers and its live values.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/slider.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <cmath>
#include <memory>

#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvPrefs.h"
#include "core/MeshObjTestUtil.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "support/GeomValues.h"
#include "ui/CClickSlider.h"
#include "ui/CKeyboardDialog.h"
#include "ui/CNumInputDialog.h"
#include "ui/CToolButton.h"
#include "ui/CToolDialog.h"
#include "ui/CToolFrame.h"
#include "view/CvQView.h"

namespace palettes_test {

using testsupport::Translation;

// The number an edit shows.
double Value(CNumInputDialog* numeric, int index) { return std::atof(numeric->GetEdit(index)->GetValue().utf8_string().c_str()); }

class PalettesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvResetHost();
    gGlobals.mPrefs = &mPrefs;
    CvMClipboard::Get().Clear();
    mFrame = new CMainFrame();
    gAppState.mMainFrame = mFrame;
    ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
  }
  void TearDown() override {
    gAppState.mActiveView = nullptr;
    if (mView != nullptr) mView->Destroy();
    mView = nullptr;
    mFrame->Destroy();
    CvGuiTest::Pump();
    mDoc.reset();
    gAppState.mMainFrame = nullptr;
    gAppState.mToolPalette = nullptr;
    gGlobals.mKeyboardWindow = nullptr;
    gAppState.mNumericWindow = nullptr;
    gGlobals.mPrefs = nullptr;
    CNumInputDialog::sRefreshPending = false;
    CvMClipboard::Get().Clear();
    CvClearError();
    CvResetHost();
  }

  CToolDialog* MakePalette() {
    auto* palette = new CToolDialog(mFrame, mFrame);
    gAppState.mToolPalette = palette;
    palette->Show();
    CvGuiTest::Pump();
    return palette;
  }

  // A document with two tetrahedra in a view of its own; the first is
  // selected.
  void MakeDocument() {
    mDoc = std::make_unique<CMorvexDoc>();
    ASSERT_TRUE(mDoc->OnNewDocument());
    mView = new CMorvexView(mFrame, mDoc.get());
    mScene = mDoc->GetDocObj();
    mFirst = AddTetrahedron(mScene, 0);
    mSecond = AddTetrahedron(mScene, 40);
    mFirst->SetSelected(true);
    mScene->CommitUndoPoint(false);
    mScene->SetOperationOpen(false);
    gAppState.mActiveView = mView;
  }

  CNumInputDialog* MakeNumeric() {
    auto* numeric = new CNumInputDialog(mFrame);
    gAppState.mNumericWindow = numeric;
    numeric->Show();
    CvGuiTest::Pump();
    return numeric;
  }

  void Refresh(CNumInputDialog* numeric) {
    ASSERT_TRUE(numeric->RequestRefresh());
    mView->RefreshNumericWindow();
  }

  CvPrefs mPrefs{nullptr};
  CMainFrame* mFrame = nullptr;
  std::unique_ptr<CMorvexDoc> mDoc;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvMMeshObj* mFirst = nullptr;
  CvMMeshObj* mSecond = nullptr;
};

// ---- Tool palette --------------------------------------------------------------

TEST_F(PalettesTest, PaletteButtonsSelectToolsAndTheirGroups) {
  CToolDialog* palette = MakePalette();
  // A click on the hand button makes it the current tool.
  palette->GetButton(12)->PressLeft();
  palette->GetButton(12)->ReleaseLeft();
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolHand);
  EXPECT_TRUE(palette->GetButton(12)->IsChecked());
  // Selecting an alternative from anywhere switches its group's button.
  struct Case {
    int tool;
    int button;
  };
  for (const Case& c : {Case{kCmdToolSymSphere, 11}, Case{kCmdToolKnife, 7}, Case{kCmdToolRotateAtPoint, 1},
                        Case{kCmdToolVertexRotate, 3}, Case{kCmdToolRegionHard, 2}}) {
    mFrame->SelectTool(c.tool);
    EXPECT_EQ(mFrame->GetCurrentTool(), c.tool);
    EXPECT_EQ(palette->GetButton(c.button)->GetCurrentCommand(), c.tool);
    EXPECT_TRUE(palette->GetButton(c.button)->IsChecked());
    EXPECT_FALSE(palette->GetButton(12)->IsChecked());
  }
  // The button keeps the alternative last chosen: a click selects it again.
  mFrame->SelectTool(kCmdToolSelect);
  palette->GetButton(11)->PressLeft();
  palette->GetButton(11)->ReleaseLeft();
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolSymSphere);
  // Button places of the normal layout.
  EXPECT_EQ(palette->GetButton(6)->GetPosition(), wxPoint(2, 86));
  EXPECT_EQ(palette->GetButton(15)->GetPosition(), wxPoint(30, 196));
  EXPECT_FALSE(palette->GetButton(16)->IsShown());
}

TEST_F(PalettesTest, MangaLayoutSwapsTheToolsAndLeavesHiddenTools) {
  CToolDialog* palette = MakePalette();
  const int normalHeight = palette->GetPanel()->GetSize().y;
  mFrame->SelectTool(kCmdToolCube);
  palette->SetMangaLayout(true);
  EXPECT_TRUE(palette->IsMangaLayout());
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolSelect);
  for (int i : {8, 9, 10, 11, 14, 15}) EXPECT_FALSE(palette->GetButton(i)->IsShown()) << i;
  EXPECT_TRUE(palette->GetButton(16)->IsShown());
  EXPECT_EQ(palette->GetButton(12)->GetPosition(), wxPoint(2, 120));
  EXPECT_EQ(palette->GetButton(17)->GetPosition(), wxPoint(30, 162));
  EXPECT_FALSE(palette->GetSwatch()->IsShown());
  EXPECT_TRUE(palette->GetSlider(CToolDialog::kOutline)->IsShown());
  EXPECT_EQ(palette->GetPanel()->GetSize().y, normalHeight - 100);

  // A second call only refreshes the width slider and the switch's icon.
  CvMClipboard::Get().mMangaOutlineWidth = 0.3;
  CvMClipboard::Get().mMangaOutlineFlag = 0;
  mFrame->SelectTool(kCmdToolManga);
  palette->SetMangaLayout(true);
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolManga);
  EXPECT_EQ(palette->GetSlider(CToolDialog::kOutline)->GetValue(), 30);
  EXPECT_EQ(palette->GetButton(16)->GetIcon(0), 336);
  EXPECT_EQ(palette->GetPanel()->GetSize().y, normalHeight - 100);

  // Back to the normal layout while the manga follow tool is current.
  palette->SetMangaLayout(false);
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolSelect);
  EXPECT_TRUE(palette->GetButton(15)->IsShown());
  EXPECT_FALSE(palette->GetButton(17)->IsShown());
  EXPECT_EQ(palette->GetButton(13)->GetPosition(), wxPoint(30, 170));
  EXPECT_TRUE(palette->GetSwatch()->IsShown());
  EXPECT_EQ(palette->GetPanel()->GetSize().y, normalHeight);
}

TEST_F(PalettesTest, MaterialSlidersWriteTheSharedMaterialAndShowIt) {
  CToolDialog* palette = MakePalette();
  CvMClipboard& clip = CvMClipboard::Get();
  double a[3], b[3], c, opacity, projection[7];
  auto read = [&] { clip.GetMaterialParams(&a[0], &a[1], &a[2], &b[0], &b[1], &b[2], &c, &opacity, projection); };
  palette->SetGloss(57);
  read();
  EXPECT_DOUBLE_EQ(c, 0.57);
  EXPECT_EQ(palette->GetValueText(CToolDialog::kGloss)->GetLabel(), "57");
  palette->SetOpacity(100);
  EXPECT_FALSE(palette->GetSwatch()->IsCheckered());
  palette->SetOpacity(99);
  read();
  EXPECT_DOUBLE_EQ(opacity, 0.99);
  EXPECT_TRUE(palette->GetSwatch()->IsCheckered());
  // Slider positions truncate.
  clip.SetMaterialParams(a[0], a[1], a[2], b[0], b[1], b[2], 0.567, 0.5, projection);
  palette->SyncSliders();
  EXPECT_EQ(palette->GetSlider(CToolDialog::kGloss)->GetValue(), 56);
  EXPECT_EQ(palette->GetValueText(CToolDialog::kGloss)->GetLabel(), "56");
  EXPECT_EQ(palette->GetSlider(CToolDialog::kOpacity)->GetValue(), 50);
}

TEST_F(PalettesTest, ClosingThePaletteHidesItAndTellsTheFrame) {
  CToolDialog* palette = MakePalette();
  gAppState.mShown.mPalette = 1;
  mFrame->SetPaletteVisible(kCmdToolWindow, true);
  palette->Close();
  CvGuiTest::Pump();
  EXPECT_FALSE(palette->IsShown());
  EXPECT_EQ(gAppState.mShown.mPalette, 0);
  EXPECT_EQ(mFrame->GetPaletteVisible(kCmdToolWindow), 0);
  // The background drags the window.
  palette->Show();
  const wxPoint start = palette->GetPosition();
  palette->PressBackground(start + wxPoint(10, 300));
  palette->DragBackground(start + wxPoint(50, 320));
  palette->ReleaseBackground();
  CvGuiTest::PumpUntil([&] { return palette->GetPosition() != start; }, 1000);
  EXPECT_EQ(palette->GetPosition(), start + wxPoint(40, 20));
}

// ---- Keyboard window --------------------------------------------------------------

TEST_F(PalettesTest, KeyboardLatchesCountOnlyWhileShownAndPickSwitchesAlways) {
  auto* keys = new CKeyboardDialog(mFrame);
  gGlobals.mKeyboardWindow = keys;
  CvGetHost().systemKeyDown = [](short) { return false; };
  keys->OnButton(CKeyboardDialog::kShift);
  keys->OnButton(CKeyboardDialog::kCtrl);
  EXPECT_EQ(keys->mShiftLatch, 1);
  EXPECT_TRUE(keys->GetButton(CKeyboardDialog::kShift)->GetValue());
  // Hidden: a latch counts for nothing.
  EXPECT_FALSE(CvIsKeyDown(VK_SHIFT));
  keys->Show();
  CvGuiTest::Pump();
  EXPECT_TRUE(CvIsKeyDown(VK_SHIFT));
  EXPECT_TRUE(CvIsKeyDown(VK_CONTROL));
  EXPECT_FALSE(CvIsKeyDown(VK_MENU));
  // The pick switches hold whether the window is shown or not.
  keys->OnButton(CKeyboardDialog::kVertex);
  keys->OnButton(CKeyboardDialog::kFace);
  keys->Close();
  CvGuiTest::Pump();
  EXPECT_FALSE(keys->IsShown());
  EXPECT_FALSE(CvIsVertexPickOn());
  EXPECT_TRUE(CvIsLinePickOn());
  EXPECT_FALSE(CvIsFacePickOn());
  EXPECT_FALSE(CvIsKeyDown(VK_CONTROL));
  // Shown again, the latches are as they were.
  keys->Show();
  CvGuiTest::Pump();
  EXPECT_TRUE(CvIsKeyDown(VK_CONTROL));
  keys->OnButton(CKeyboardDialog::kCtrl);
  EXPECT_FALSE(CvIsKeyDown(VK_CONTROL));
}

// ---- Numeric input window ---------------------------------------------------------------

TEST_F(PalettesTest, NumericWindowShowsTheSelectionAndAppliesTypedValuesWithUndo) {
  MakeDocument();
  CNumInputDialog* numeric = MakeNumeric();
  Refresh(numeric);
  // The first tetrahedron: origin at 0, box 0..10 on every axis.
  EXPECT_DOUBLE_EQ(numeric->mDisplay[6], 10.0);
  EXPECT_EQ(numeric->GetEdit(6)->GetValue(), "10.00");
  EXPECT_EQ(numeric->GetEdit(12)->GetValue(), "10.00");

  // Position X typed as 12: the box follows by the same amount.
  numeric->TypeInto(0, "12");
  EXPECT_EQ(numeric->GetEdit(9)->GetValue(), "12.00");
  EXPECT_EQ(numeric->GetEdit(12)->GetValue(), "22.00");
  numeric->PressApply();
  EXPECT_NEAR(Translation(mFirst).x, 12.0, 1e-9);
  EXPECT_NEAR(Translation(mSecond).x, 0.0, 1e-9);
  // The window shows the new place after the command.
  EXPECT_DOUBLE_EQ(numeric->mScene[0], 12.0);
  EXPECT_DOUBLE_EQ(Value(numeric, 0), 12.0);

  mScene->UndoRedo(false);
  EXPECT_NEAR(Translation(mFirst).x, 0.0, 1e-9);
}

TEST_F(PalettesTest, NumericTextsThatAreNotNumbersAreMarkedAndNotApplied) {
  MakeDocument();
  CNumInputDialog* numeric = MakeNumeric();
  Refresh(numeric);
  EXPECT_TRUE(CNumInputDialog::IsNumericText("-2.5"));
  EXPECT_TRUE(CNumInputDialog::IsNumericText(""));
  EXPECT_FALSE(CNumInputDialog::IsNumericText("1e3"));
  EXPECT_EQ(CNumInputDialog::FormatValue(0.000000005), "0.00");
  mPrefs.m4Keta = 1;
  EXPECT_EQ(CNumInputDialog::FormatValue(0.000000005), "0.0000");
  mPrefs.m4Keta = 0;

  numeric->TypeInto(1, "1e3");
  EXPECT_TRUE(numeric->IsFieldMarked(1));
  numeric->TypeInto(2, "-2.5");
  numeric->PressApply();
  EXPECT_NEAR(Translation(mFirst).y, 0.0, 1e-9);
  EXPECT_NEAR(Translation(mFirst).z, -2.5, 1e-9);
  EXPECT_FALSE(numeric->IsFieldMarked(1));
  EXPECT_EQ(numeric->GetEdit(1)->GetValue(), "0.00");
}

TEST_F(PalettesTest, NumericRelativeModeAndProportionalSizes) {
  MakeDocument();
  CNumInputDialog* numeric = MakeNumeric();
  Refresh(numeric);
  numeric->SetRelative(1);
  for (int i : {0, 3, 9, 14}) EXPECT_DOUBLE_EQ(Value(numeric, i), 0.0) << i;
  EXPECT_EQ(numeric->GetEdit(7)->GetValue(), "100.00");
  // Maximum Y typed as 5 in relative mode moves the position and minimum too.
  numeric->TypeInto(13, "5");
  EXPECT_EQ(numeric->GetEdit(1)->GetValue(), "5.00");
  EXPECT_EQ(numeric->GetEdit(10)->GetValue(), "5.00");

  // Proportional in absolute mode: 10 x 10 x 10 typed 20 on X doubles all.
  numeric->SetRelative(0);
  wxCommandEvent check(wxEVT_CHECKBOX, 1291);
  numeric->GetPanel()->GetEventHandler()->ProcessEvent(check);
  EXPECT_EQ(numeric->mProportional, 1);
  numeric->TypeInto(6, "20");
  EXPECT_EQ(numeric->GetEdit(7)->GetValue(), "20.00");
  EXPECT_EQ(numeric->GetEdit(8)->GetValue(), "20.00");
  numeric->PressApply();
  CvMNumericTransform after;
  int flag = 0;
  mScene->GetNumericTransform(after, &flag);
  EXPECT_NEAR(after.mSize[0], 20.0, 1e-9);
  EXPECT_NEAR(after.mSize[2], 20.0, 1e-9);
}

TEST_F(PalettesTest, NumericLiveValuesFollowADragAndCompactToggle) {
  MakeDocument();
  CNumInputDialog* numeric = MakeNumeric();
  Refresh(numeric);
  numeric->SetRelative(1);
  numeric->SetLiveValue3(1, 2.0, 0.0, 0.0);
  numeric->ShowLiveValues();
  EXPECT_TRUE(numeric->IsLive());
  numeric->SetLiveValue3(1, 5.0, 0.0, 0.0);
  numeric->ShowLiveValues();
  EXPECT_EQ(numeric->GetEdit(0)->GetValue(), "3.00");
  // Typing is not linked during the drag; the next refresh ends it.
  Refresh(numeric);
  EXPECT_FALSE(numeric->IsLive());
  EXPECT_EQ(numeric->GetEdit(0)->GetValue(), "0.00");

  EXPECT_TRUE(numeric->IsCompact());
  EXPECT_FALSE(numeric->GetEdit(9)->IsEnabled());
  const int compactWidth = numeric->GetPanel()->GetSize().x;
  numeric->ToggleCompact();
  EXPECT_FALSE(numeric->IsCompact());
  EXPECT_EQ(mPrefs.mNumDisc, 1);
  EXPECT_TRUE(numeric->GetEdit(9)->IsEnabled());
  // (Both widths grow alike when the left column's texts need more room.)
  EXPECT_EQ(numeric->GetPanel()->GetSize().x - compactWidth,
            CNumInputDialog::kExpandedWidth - CNumInputDialog::kCompactWidth);
}

// ---- Keys of the main view ------------------------------------------------------------

TEST_F(PalettesTest, ArrowKeysNudgeTurnAndChooseTheReferencePlane) {
  MakeDocument();
  int style = 0, divisions = 1, subdivisions = 1;
  double size = 0.0;
  mScene->GetGridSettings(&style, &size, &divisions, &subdivisions, nullptr, nullptr);
  const double cell = size / divisions;
  // Shift+right moves the selection one grid cell along -x, without Shift
  // by 5 % of a cell; up moves along +z on the floor plane.
  EXPECT_TRUE(mView->HandleViewKey(VK_RIGHT, true, false, false));
  EXPECT_NEAR(Translation(mFirst).x, -cell, 1e-9);
  EXPECT_TRUE(mView->HandleViewKey(VK_UP, false, false, false));
  EXPECT_NEAR(Translation(mFirst).z, 0.05 * cell, 1e-9);
  EXPECT_NEAR(Translation(mSecond).x, 0.0, 1e-12);
  // The nudge is one undo step.
  mScene->UndoRedo(false);
  EXPECT_NEAR(Translation(mFirst).z, 0.0, 1e-12);
  EXPECT_NEAR(Translation(mFirst).x, -cell, 1e-9);

  // Nothing selected: the key is taken and nothing moves.
  mFirst->SetSelected(false);
  const CvVec3 before = Translation(mFirst);
  EXPECT_TRUE(mView->HandleViewKey(VK_LEFT, false, false, false));
  EXPECT_NEAR(Translation(mFirst).x, before.x, 1e-12);

  // Alt turns the camera by 2.7 degrees; Ctrl chooses the reference plane.
  double a0, b0, c0, a1, b1, c1;
  mView->GetAngles(&a0, &b0, &c0);
  EXPECT_TRUE(mView->HandleViewKey(VK_LEFT, false, false, true));
  mView->GetAngles(&a1, &b1, &c1);
  EXPECT_NEAR(std::fabs(a1 - a0) + std::fabs(b1 - b0) + std::fabs(c1 - c0), 0.047123889803846845, 1e-9);
  EXPECT_TRUE(mView->HandleViewKey(VK_LEFT, false, true, false));
  EXPECT_EQ(mView->GetQView()->GetReferenceAxis(), 2);
  EXPECT_EQ(mView->GetQView()->GetReferenceMode(), 10);
  EXPECT_TRUE(mView->HandleViewKey(VK_UP, false, true, false));
  EXPECT_EQ(mView->GetQView()->GetReferenceMode(), 12);
  // Slash mirrors only a symmetric scene's view.
  EXPECT_FALSE(mView->HandleViewKey(VK_OEM_2, false, false, false));
  mScene->SetSymmetricMode(true);
  EXPECT_TRUE(mView->HandleViewKey(VK_OEM_2, false, false, false));
  EXPECT_TRUE(mView->GetQView()->IsMirrored());
}

// A tool frame that counts the buttons that tell it they go.
class CountingToolFrame : public CToolFrame {
 public:
  explicit CountingToolFrame(int* forgotten) : mForgotten(forgotten) {}
  void ShowCommandHelp(int /*id*/) override {}
  void ActivateToolButton(CToolButton* /*button*/, int /*id*/) override {}
  void SetPopupButton(CToolButton* /*button*/) override {}
  void ForgetToolButton(CToolButton* /*button*/) override { ++*mForgotten; }

 private:
  int* mForgotten;
};

// The main frame's own part is destroyed before wx destroys its child
// windows, the palette's buttons among them: a button that goes after its
// frame must not call it.
TEST(ToolButtonTest, AButtonTellsItsFrameItGoesOnlyWhileTheFrameLives) {
  auto* parent = new wxFrame(nullptr, wxID_ANY, "buttons");
  int forgotten = 0;
  auto frame = std::make_unique<CountingToolFrame>(&forgotten);
  auto* first = new CToolButton(frame.get(), {0}, {kCmdToolSelect}, 0);
  ASSERT_TRUE(first->Create(0, 0, parent));
  auto* second = new CToolButton(frame.get(), {0}, {kCmdToolHand}, 0);
  ASSERT_TRUE(second->Create(CToolButton::kWidth, 0, parent));

  first->Destroy();
  EXPECT_EQ(forgotten, 1);
  frame.reset();
  second->Destroy();
  EXPECT_EQ(forgotten, 1);
  parent->Destroy();
}

}  // namespace palettes_test
