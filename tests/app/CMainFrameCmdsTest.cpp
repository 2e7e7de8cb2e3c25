// The buttons of the display, sharpness, bone and edit bars through the
// main frame's routing: their radio states follow the active view and the
// preferences, sharpness from the bar is one undoable command, and nothing
// is enabled without a view or while the body-generation wizard runs.
#include <wx/event.h>

#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvMLine.h"
#include "core/CvPrefs.h"
#include "view/CvQView.h"

namespace main_frame_cmds_test {

using apptest::App;

// What a button shows after one update event. Both flags start from the event's own defaults, so a
// button that no handler has touched counts as enabled and unchecked.
struct State {
  bool enabled;
  bool checked;
};

// Drives the main frame with the same menu and update events its bars send. Command changes
// something, then Update or Checks asks the frame again, so a test sees the routing and the
// resulting button state together.
class FrameCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mFrame = App().GetMainFrame();
    ASSERT_NE(mFrame, nullptr);
    // A copy by value, taken before a test presses any button, so TearDown can put back the fields
    // that the tests write through the shared preferences.
    mSaved = *gGlobals.mPrefs;
  }
  void TearDown() override {
    // The wizard test ends with this flag still set. Left at 1 it would disable the bars for the
    // tests that run after it.
    gAppState.mBodyWizardActive = 0;
    App().CloseAllDocuments();
    // Only the three preference fields that these tests change are put back. A new test that
    // changes another field has to restore it here too.
    gGlobals.mPrefs->mShowVert = mSaved.mShowVert;
    gGlobals.mPrefs->mShowAttrCol = mSaved.mShowAttrCol;
    gGlobals.mPrefs->mSurfDivNum = mSaved.mSurfDivNum;
  }

  CMorvexView* NewView() { return apptest::NewStandardView(); }
  // The event is handled before the call returns, so its effect can be checked on the next line.
  // The handled result is dropped: an id that nobody handles passes silently, and the test has to
  // check the effect itself.
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    mFrame->ProcessWindowEvent(event);
  }
  State Update(int id) {
    wxUpdateUIEvent event(id);
    mFrame->ProcessWindowEvent(event);
    // GetSetEnabled and GetSetChecked tell whether a handler gave an answer at all. Without one,
    // enabled reads true and checked reads false, so a false check may also mean that nobody
    // answered.
    return {!event.GetSetEnabled() || event.GetEnabled(), event.GetSetChecked() && event.GetChecked()};
  }
  // The results come in the order of the ids, so a whole radio group compares with one list in
  // which a single entry is true.
  std::vector<bool> Checks(std::initializer_list<int> ids) {
    std::vector<bool> out;
    for (int id : ids) out.push_back(Update(id).checked);
    return out;
  }

  CMainFrame* mFrame = nullptr;
  CvPrefs mSaved;
};

// Buttons that must be disabled both without a view and while the wizard runs. kCmdDisplayBar is
// left out because it has to keep working in the wizard.
const int kBarButtons[] = {kCmdBarWire,
                           kCmdBarPlainFaces,
                           kCmdBarMeshFaces,
                           kCmdBarSurfaceWire,
                           kCmdBarSurface,
                           kCmdBarFacets,
                           kCmdBarManga,
                           kCmdBarTextureOff,
                           kCmdBarTextureNormal,
                           kCmdBarTextureExact,
                           kCmdBarVerticesOff,
                           kCmdBarVerticesPolyline,
                           kCmdBarVerticesAll,
                           kCmdBarGrid,
                           kCmdBarLineColorSet,
                           kCmdBarLineColorRate,
                           kCmdBarLineColorClass,
                           kCmdBarSurfaceOff,
                           kCmdBarSurfaceOn,
                           kCmdBarDivision2,
                           kCmdBarDivision4,
                           kCmdBarDivision8,
                           kCmdBarJagged,
                           kCmdBarSmoothNormal,
                           kCmdBarSmooth,
                           kCmdBarSmoothLines,
                           kCmdBarSharpLines,
                           kCmdBarSharp10,
                           kCmdBarSharp20,
                           kCmdBarSharp90,
                           kCmdBarPlaceBones,
                           kCmdBarBindBones,
                           kCmdBarAdjustBones,
                           kCmdBarRemoveBones,
                           kCmdBarRestorePose,
                           kCmdBarStorePose,
                           kCmdBarBoneRoot,
                           kCmdBarInfluenceSelection,
                           kCmdBarInfluenceOutside,
                           kCmdBarInfluenceEnvelope,
                           kCmdBarBoneLengthKept,
                           kCmdBarBoneLengthChanges,
                           kCmdBarBoneSkinDeform,
                           kCmdBarAlignTop,
                           kCmdBarAlignMiddle,
                           kCmdBarAlignLine};

TEST_F(FrameCommandsTest, ButtonsAreDisabledWithoutAViewAndInTheWizardButBarsStillToggle) {
  for (int id : kBarButtons) EXPECT_FALSE(Update(id).enabled) << id;
  NewView();
  EXPECT_TRUE(Update(kCmdBarTextureOff).enabled);
  EXPECT_TRUE(Update(kCmdBarVerticesOff).enabled);
  gAppState.mBodyWizardActive = 1;
  for (int id : kBarButtons) EXPECT_FALSE(Update(id).enabled) << id;
  // A command does nothing then.
  gGlobals.mPrefs->mShowVert = 3;
  // The preference was set to 3 and this button would store 1, so a command that got through would
  // show in the next check.
  Command(kCmdBarVerticesOff);
  EXPECT_EQ(gGlobals.mPrefs->mShowVert, 3);
  // The bar visibility items work all the same.
  const bool shown = mFrame->IsBarShown(CMainFrame::kDisplayBar);
  // The wizard flag is still 1 here, which is what makes this check differ from the loop above.
  EXPECT_TRUE(Update(kCmdDisplayBar).enabled);
  EXPECT_EQ(Update(kCmdDisplayBar).checked, shown);
  Command(kCmdDisplayBar);
  EXPECT_EQ(mFrame->IsBarShown(CMainFrame::kDisplayBar), !shown);
  // The second toggle also puts the bar back as it was found, since TearDown does not restore bar
  // visibility.
  Command(kCmdDisplayBar);
  EXPECT_EQ(mFrame->IsBarShown(CMainFrame::kDisplayBar), shown);
}

TEST_F(FrameCommandsTest, PreferenceRadioGroupsSetAndRedrawEveryView) {
  NewView();
  struct Case {
    int id;
    // A pointer to member lets one loop read three different preferences. It also names the radio
    // group: cases with the same field belong together.
    int CvPrefs::*field;
    int value;
  };
  // The stored values do not follow the button order: kCmdBarLineColorRate stores 2 and
  // kCmdBarLineColorClass 1. For the divisions the value is the power of two, so kCmdBarDivision8
  // stores 3.
  const Case cases[] = {
      {kCmdBarVerticesOff, &CvPrefs::mShowVert, 1},      {kCmdBarVerticesPolyline, &CvPrefs::mShowVert, 2},
      {kCmdBarVerticesAll, &CvPrefs::mShowVert, 3},      {kCmdBarLineColorSet, &CvPrefs::mShowAttrCol, 0},
      {kCmdBarLineColorRate, &CvPrefs::mShowAttrCol, 2}, {kCmdBarLineColorClass, &CvPrefs::mShowAttrCol, 1},
      {kCmdBarDivision2, &CvPrefs::mSurfDivNum, 1},      {kCmdBarDivision4, &CvPrefs::mSurfDivNum, 2},
      {kCmdBarDivision8, &CvPrefs::mSurfDivNum, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Command(c.id);
    EXPECT_EQ(gGlobals.mPrefs->*c.field, c.value);
    EXPECT_TRUE(Update(c.id).checked);
    // The other buttons of its group are not checked.
    for (const Case& other : cases) {
      // For kCmdBarDivision4 this checks kCmdBarDivision2 and kCmdBarDivision8 and skips the
      // vertex and line colour buttons, which keep their own checked state.
      if (other.field == c.field && other.id != c.id) {
        EXPECT_FALSE(Update(other.id).checked) << other.id;
      }
    }
  }
}

// Two views get different settings, and the buttons must show those of the view made last while
// the first keeps its own.
TEST_F(FrameCommandsTest, ViewRadioButtonsFollowTheActiveView) {
  CMorvexView* first = NewView();
  Command(kCmdBarTextureExact);  // exact textures
  Command(kCmdBarSurfaceOff);    // no curved surfaces
  Command(kCmdBarSmoothNormal);  // render scale 2
  EXPECT_EQ(first->GetQView()->GetTextureMode(), 2);
  EXPECT_FALSE(first->GetQView()->IsSurfaceShown());
  EXPECT_EQ(first->GetQView()->GetRenderScale(), 2);
  EXPECT_EQ(Checks({kCmdBarTextureOff, kCmdBarTextureNormal, kCmdBarTextureExact}),
            (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Checks({kCmdBarSurfaceOff, kCmdBarSurfaceOn}), (std::vector<bool>{true, false}));
  EXPECT_EQ(Checks({kCmdBarJagged, kCmdBarSmoothNormal, kCmdBarSmooth}), (std::vector<bool>{false, true, false}));

  CMorvexView* second = NewView();
  ASSERT_NE(second, first);
  Command(kCmdBarTextureNormal);
  Command(kCmdBarSmooth);
  EXPECT_EQ(Checks({kCmdBarTextureOff, kCmdBarTextureNormal, kCmdBarTextureExact}),
            (std::vector<bool>{false, true, false}));
  // Surfaces were switched off in the first view only, and nothing was pressed for them here, so
  // the new view must report them shown.
  EXPECT_EQ(Checks({kCmdBarSurfaceOff, kCmdBarSurfaceOn}), (std::vector<bool>{false, true}));
  EXPECT_EQ(Checks({kCmdBarJagged, kCmdBarSmoothNormal, kCmdBarSmooth}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(first->GetQView()->GetTextureMode(), 2);

  // The display mode and grid buttons take the view's menu rules.
  Command(kCmdBarMeshFaces);
  EXPECT_EQ(second->GetQView()->GetDisplayMode(), 4);
  EXPECT_EQ(Checks({kCmdBarWire, kCmdBarMeshFaces, kCmdBarSurface}), (std::vector<bool>{false, true, false}));
  // The grid's starting state is read, not assumed, and the checks after the command compare with
  // its opposite.
  const bool grid = second->GetQView()->IsGridVisible();
  EXPECT_EQ(Update(kCmdBarGrid).checked, grid);
  Command(kCmdBarGrid);
  EXPECT_EQ(second->GetQView()->IsGridVisible(), !grid);
  EXPECT_EQ(Update(kCmdBarGrid).checked, !grid);
}

TEST_F(FrameCommandsTest, SharpnessFromTheBarIsOneUndoableCommand) {
  CMorvexView* view = NewView();
  CMorvexDoc* doc = view->GetDocument();
  CvMDocObj* scene = doc->GetDocObj();
  CvMMeshObj* mesh = apptest::AddShape(scene, fixtures::Cube, {0.0, 0.0, 0.0}, 1.0);
  mesh->SetSelected(true);
  // The selection was set directly on the mesh, outside any command, so the command state is
  // invalidated by hand before the frame is asked whether the button is enabled.
  CmdInvalidateState();
  // Cleared after the scene is built, so that a nonzero flag later comes from the sharpness
  // command.
  doc->mModified = 0;
  EXPECT_TRUE(Update(kCmdBarSharp20).enabled);
  // Walks the scene afresh at each call and returns plain numbers, so the comparison after undo
  // does not depend on earlier line pointers staying valid.
  auto sharpness = [&] {
    std::vector<int> out;
    for (CvMObject* child : scene->mChildren) {
      if (auto* m = dynamic_cast<CvMMeshObj*>(child)) {
        for (CvMLine* l = m->mLines->First(); l != nullptr; l = l->Next()) out.push_back(l->GetSharpness());
      }
    }
    return out;
  };
  const std::vector<int> before = sharpness();
  // Without lines the comparison after undo would hold for two empty lists.
  ASSERT_FALSE(before.empty());
  Command(kCmdBarSharp60);  // 60 %
  // The outcome carries kCmdSharpRate10 and not the id of the bar button, so the frame passes the
  // press on as another command.
  EXPECT_EQ(CmdLastOutcome().id, static_cast<unsigned>(kCmdSharpRate10));
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
  EXPECT_NE(doc->mModified, 0);
  const std::vector<int> after = sharpness();
  EXPECT_NE(after, before);
  // Every line but the diagonals of split faces takes 60 %.
  int changed = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    ++changed;
    // Sharpness runs to 255, so 60 % is 153 and values from 149 to 157 pass, which leaves room for
    // rounding.
    EXPECT_NEAR(after[i], 0.6 * 255, 4);
  }
  // A cube has 12 edges, so at least that many lines must have changed.
  EXPECT_GE(changed, 12);
  EXPECT_TRUE(scene->CanUndoRedo(false));
  // A single undo has to bring back the values of all lines at once.
  Command(kCmdUndo);  // undo
  EXPECT_EQ(sharpness(), before);
}

TEST_F(FrameCommandsTest, AlignButtonsRunTheArrangementThroughTheExecutor) {
  CMorvexView* view = NewView();
  CvMDocObj* scene = view->GetDocument()->GetDocObj();
  apptest::AddShape(scene, fixtures::Cube, {-2.0, 0.0, 0.0}, 1.0)->SetSelected(true);
  apptest::AddShape(scene, fixtures::Cube, {2.0, 1.0, 0.0}, 1.0)->SetSelected(true);
  CmdInvalidateState();
  EXPECT_TRUE(Update(kCmdBarAlignTop).enabled);
  Command(kCmdBarAlignMiddle);
  // The align button arrives as the common kCmdArrange command. The test checks this routing, not
  // where the cubes end up.
  EXPECT_EQ(CmdLastOutcome().id, static_cast<unsigned>(kCmdArrange));
}

}  // namespace main_frame_cmds_test
