// The wheel zoom, the align window, the explanation, menu commands through
// real input and the switches into and out of manga mode.
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"

namespace morvex_view_cmd_windows_test {

using namespace commandtest;

// ---------------------------------------------------------------------------
// Wheel zoom

struct ZoomCase {
  double from;
  short delta;
  double to;
};

TEST_F(CommandTest, WheelZoomSteps) {
  CvPrefs prefs;
  prefs.SetDistMin(20);
  gGlobals.mPrefs = &prefs;
  mView->Render();  // the first frame fits the view to the scene
  const ZoomCase cases[] = {
      {0.55, -120, 0.45},   // below 0.61 a turn towards the user drops by 0.1
      {0.55, 120, 0.65},    // away: + 0.005 x 20
      {0.8, -120, 0.7},     {0.8, 120, 0.9},  {0.4, -120, 0.35}, {0.4, 120, 0.45},
      {1.45, 120, 1.5},     {1.5, 120, 1.5},  // the largest scale is 0.5 + 0.05 x 20
      {0.03, -120, 0.001},  // never below 0.001
  };
  for (const ZoomCase& c : cases) {
    mView->GetQView()->SetScaleOnly(c.from);
    mView->OnMouseWheelZoom(c.delta);
    EXPECT_NEAR(mView->GetQView()->GetScale(), c.to, 1e-9) << c.from << " " << c.delta;
  }
  // While the left button drives the view the wheel does nothing.
  ASSERT_NE(mView->GetToolDriver(), nullptr);
  mView->GetQView()->SetScaleOnly(0.8);
  mView->GetToolDriver()->mLeftDown = 1;
  mView->OnMouseWheelZoom(-120);
  mView->GetToolDriver()->mLeftDown = 0;
  EXPECT_DOUBLE_EQ(mView->GetQView()->GetScale(), 0.8);
}

// ---------------------------------------------------------------------------
// Windows

TEST_F(CommandTest, TheAlignWindowArrangesAndStaysOpen) {
  gAppState.mActiveView = mView;
  mSecond->SetSelected(true);
  ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
  std::vector<unsigned> sent;
  CAlignDialog dialog(nullptr);
  const int result = CvGuiTest::RunModal(
      &dialog, [&] { return dialog.ShowModal(); },
      [&] {
        for (int press = 0; press < 2; ++press) {
          wxWindow* button = dialog.FindWindow(1260);
          ASSERT_NE(button, nullptr);
          mDoc->SetModifiedFlag(false);
          CvGuiTest::Click(button, wxPoint(50, 50));
          EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mDoc->IsModified(); }));
          // Keep the two presses apart: not a double click.
          CvGuiTest::MoveTo(&dialog, wxPoint(2, 2));
          wxMilliSleep(600);
          CvGuiTest::Pump();
          EXPECT_TRUE(dialog.IsShown());
          sent.push_back(CmdLastOutcome().id);
        }
        CvGuiTest::Click(dialog.FindWindow(wxID_CANCEL), wxPoint(10, 10));
      },
      15000);
  EXPECT_EQ(result, wxID_CANCEL);
  // Each press was one command of the executor; the first button lines
  // up the low ends along the view's direction.
  EXPECT_EQ(sent, (std::vector<unsigned>{kCmdArrange, kCmdArrange}));
  EXPECT_EQ(mBeeps, 0);
  CvVec3 v;
  mView->GetQView()->GetViewDirection(&v);
  auto lowest = [&](CvMObject* o) {
    CvBox b;
    mScene->GetObjectWorldBox(o, b);
    CvVec3 corners[8];
    CvBoxCorners(&b, corners);
    double low = 1e300;
    for (const CvVec3& p : corners) low = std::min(low, p.x * v.x + p.y * v.y + p.z * v.z);
    return low;
  };
  EXPECT_NEAR(lowest(mFirst), lowest(mSecond), 1e-6);
}

TEST_F(CommandTest, OpeningTheExplanationEndsTheHint) {
  // The explanation is closed with its OK as soon as it is up.
  bool explained = false;
  wxTimer closer;
  closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* top : wxTopLevelWindows) {
      auto* help = dynamic_cast<CMatchAngleHelpDialog*>(top);
      if (help != nullptr && help->IsModal()) {
        explained = help->FindWindow(1362) != nullptr && help->FindWindow(1366) != nullptr;
        help->EndModal(wxID_OK);
      }
    }
  });
  closer.Start(50);
  CMatchAngleDialog hint(nullptr);
  const int result = CvGuiTest::RunModal(
      &hint, [&] { return hint.ShowModal(); },
      [&] {
        wxCommandEvent press(wxEVT_BUTTON, CMatchAngleDialog::kHelpButton);
        press.SetEventObject(hint.FindWindow(CMatchAngleDialog::kHelpButton));
        hint.FindWindow(CMatchAngleDialog::kHelpButton)->GetEventHandler()->ProcessEvent(press);
      });
  closer.Stop();
  EXPECT_TRUE(explained);
  EXPECT_EQ(result, 0);  // back at the view, not at the hint
}

TEST_F(CommandTest, MenuCommandsThroughRealInput) {
  // Menu item ids of the toolkit stay below 0x7fff: the items carry their
  // command ids through a table, as the main frame's menus do.
  const int kCommands[] = {kCmdSelectAll, kCmdDisplayPlainFaces};
  auto* menu = new wxMenu;
  menu->Append(wxID_HIGHEST + 1, "Select all\tCtrl+A");
  menu->Append(wxID_HIGHEST + 2, "Faces and wire\tAlt+2");
  auto* bar = new wxMenuBar;
  bar->Append(menu, "Edit");
  mFrame->SetMenuBar(bar);
  mFrame->Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
    const int n = e.GetId() - wxID_HIGHEST - 1;
    if (n < 0 || n > 1 || !mView->OnCommand(kCommands[n])) e.Skip();
  });
  ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
  mView->SetFocus();
  CvGuiTest::Pump();
  CvGuiTest::Key('A', wxMOD_CONTROL);
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mSecond->IsSelected(); }));
  CvGuiTest::Key('2', wxMOD_ALT);
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mView->GetQView()->GetDisplayMode() == 1; }));
  EXPECT_EQ(mView->mDisplayModeIndex, 2);
}

TEST_F(CommandTest, TheModeSwitchLeavesMangaModeAsTheUserChose) {
  mScene->SetMangaMode(true);
  const Snapshot before = Snapshot::Take(mScene);
  CmdDialogs().askMangaMode = [] { return -1; };
  mView->ExecuteCommand(kCmdModeSwitch);
  EXPECT_TRUE(mScene->IsMangaMode()) << "cancelled";
  EXPECT_TRUE(Snapshot::Take(mScene) == before);
  CmdDialogs().askMangaMode = [] { return 1; };
  mView->ExecuteCommand(kCmdModeSwitch);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_FALSE(mScene->IsMangaMode());
  EXPECT_TRUE(mScene->IsSymmetric());
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
  // The drawing came back through the clipboard as new objects.
  EXPECT_GT(mScene->GetChildCount(), 1);
  EXPECT_EQ(mScene->GetMangaMesh(), nullptr);
}

TEST_F(CommandTest, AMangaOrbitShowsTheMergedMeshAndPutsTheSceneBack) {
  mScene->SetMangaMode(true);
  std::vector<CvMObject*> children(mScene->mChildren.begin(), mScene->mChildren.end());
  CvQView* q = mView->GetQView();
  mView->Render();  // the first frame places the camera
  const CvVec3 target{3, 4, 5};
  q->SetTarget(target);
  mView->BeginGL();
  mView->BeginMangaOrbit();
  mView->EndGL();
  ASSERT_EQ(gGlobals.mErrorState, kCvErrNone);
  // Only the grid and the merged mesh of both tetrahedra are shown.
  ASSERT_EQ(mScene->GetChildCount(), 2);
  EXPECT_EQ(mScene->mChildren[0], children[0]);
  ASSERT_NE(mScene->GetMangaMesh(), nullptr);
  EXPECT_EQ(mScene->mChildren[1], mScene->GetMangaMesh());
  EXPECT_EQ(mScene->GetMangaMesh()->mVertices->CountElements(), 8);
  EXPECT_TRUE(q->IsMangaOrbit());
  // The two tetrahedra are mirror images: rebuilt about x = 0, the camera
  // turns about the middle of that shape.
  EXPECT_NEAR(q->GetTarget().x, 0.0, 1e-9);
  EXPECT_NE(q->GetTarget().y, target.y);
  mView->EndMangaOrbit();
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_FALSE(q->IsMangaOrbit());
  EXPECT_EQ(mScene->GetMangaMesh(), nullptr);
  EXPECT_EQ(std::vector<CvMObject*>(mScene->mChildren.begin(), mScene->mChildren.end()), children);
  EXPECT_EQ(q->GetTarget().x, target.x);
  EXPECT_EQ(q->GetTarget().y, target.y);
  EXPECT_EQ(q->GetTarget().z, target.z);
  mScene->SetMangaMode(false);
}

}  // namespace morvex_view_cmd_windows_test
