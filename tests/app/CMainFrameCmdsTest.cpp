// The buttons of the display, sharpness, bone and edit bars through the
// main frame's routing: their radio states follow the active view and the
// preferences, sharpness from the bar is one undoable command, and nothing
// is enabled without a view or while the body-generation wizard runs.
#include <wx/event.h>

#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "app/CMainFrame.h"
#include "app/CMorvexViewCmd.h"
#include "core/CvMLine.h"
#include "core/CvPrefs.h"
#include "view/CvQView.h"

namespace {

using apptest::App;

struct State {
  bool enabled;
  bool checked;
};

class FrameCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mFrame = App().GetMainFrame();
    ASSERT_NE(mFrame, nullptr);
    mSaved = *gGlobals.mPrefs;
  }
  void TearDown() override {
    gGlobals.mBodyWizardActive = 0;
    App().CloseAllDocuments();
    gGlobals.mPrefs->mShowVert = mSaved.mShowVert;
    gGlobals.mPrefs->mShowAttrCol = mSaved.mShowAttrCol;
    gGlobals.mPrefs->mSurfDivNum = mSaved.mSurfDivNum;
  }

  CMorvexView* NewView() { return apptest::NewStandardView(); }
  void Command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    mFrame->ProcessWindowEvent(event);
  }
  State Update(int id) {
    wxUpdateUIEvent event(id);
    mFrame->ProcessWindowEvent(event);
    return {!event.GetSetEnabled() || event.GetEnabled(), event.GetSetChecked() && event.GetChecked()};
  }
  std::vector<bool> Checks(std::initializer_list<int> ids) {
    std::vector<bool> out;
    for (int id : ids) out.push_back(Update(id).checked);
    return out;
  }

  CMainFrame* mFrame = nullptr;
  CvPrefs mSaved;
};

const int kBarButtons[] = {33013, 33038, 33014, 33015, 33016, 33017, 33018, 33019, 33020, 33021, 33024, 33025,
                           33026, 33030, 33086, 33118, 33032, 33022, 33023, 33027, 33039, 33040, 33122, 33126,
                           33124, 33001, 33002, 33003, 33041, 33048, 33075, 33064, 33065, 33076, 33067, 33091,
                           33077, 33070, 33140, 33069, 33072, 33073, 33074, 33127, 33133, 33137};

TEST_F(FrameCommandsTest, ButtonsAreDisabledWithoutAViewAndInTheWizardButBarsStillToggle) {
  for (int id : kBarButtons) EXPECT_FALSE(Update(id).enabled) << id;
  NewView();
  EXPECT_TRUE(Update(33019).enabled);
  EXPECT_TRUE(Update(33024).enabled);
  gGlobals.mBodyWizardActive = 1;
  for (int id : kBarButtons) EXPECT_FALSE(Update(id).enabled) << id;
  // A command does nothing then.
  gGlobals.mPrefs->mShowVert = 3;
  Command(33024);
  EXPECT_EQ(gGlobals.mPrefs->mShowVert, 3);
  // The bar visibility items work all the same.
  const bool shown = mFrame->IsBarShown(CMainFrame::kDisplayBar);
  EXPECT_TRUE(Update(32995).enabled);
  EXPECT_EQ(Update(32995).checked, shown);
  Command(32995);
  EXPECT_EQ(mFrame->IsBarShown(CMainFrame::kDisplayBar), !shown);
  Command(32995);
  EXPECT_EQ(mFrame->IsBarShown(CMainFrame::kDisplayBar), shown);
}

TEST_F(FrameCommandsTest, PreferenceRadioGroupsSetAndRedrawEveryView) {
  NewView();
  struct Case {
    int id;
    int CvPrefs::*field;
    int value;
  };
  const Case cases[] = {{33024, &CvPrefs::mShowVert, 1},    {33025, &CvPrefs::mShowVert, 2},
                        {33026, &CvPrefs::mShowVert, 3},    {33086, &CvPrefs::mShowAttrCol, 0},
                        {33118, &CvPrefs::mShowAttrCol, 2}, {33032, &CvPrefs::mShowAttrCol, 1},
                        {33027, &CvPrefs::mSurfDivNum, 1},  {33039, &CvPrefs::mSurfDivNum, 2},
                        {33040, &CvPrefs::mSurfDivNum, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    Command(c.id);
    EXPECT_EQ(gGlobals.mPrefs->*c.field, c.value);
    EXPECT_TRUE(Update(c.id).checked);
    // The other buttons of its group are not checked.
    for (const Case& other : cases) {
      if (other.field == c.field && other.id != c.id) {
        EXPECT_FALSE(Update(other.id).checked) << other.id;
      }
    }
  }
}

TEST_F(FrameCommandsTest, ViewRadioButtonsFollowTheActiveView) {
  CMorvexView* first = NewView();
  Command(33021);  // exact textures
  Command(33022);  // no curved surfaces
  Command(33126);  // render scale 2
  EXPECT_EQ(first->GetQView()->GetTextureMode(), 2);
  EXPECT_FALSE(first->GetQView()->IsSurfaceShown());
  EXPECT_EQ(first->GetQView()->GetRenderScale(), 2);
  EXPECT_EQ(Checks({33019, 33020, 33021}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(Checks({33022, 33023}), (std::vector<bool>{true, false}));
  EXPECT_EQ(Checks({33122, 33126, 33124}), (std::vector<bool>{false, true, false}));

  CMorvexView* second = NewView();
  ASSERT_NE(second, first);
  Command(33020);
  Command(33124);
  EXPECT_EQ(Checks({33019, 33020, 33021}), (std::vector<bool>{false, true, false}));
  EXPECT_EQ(Checks({33022, 33023}), (std::vector<bool>{false, true}));
  EXPECT_EQ(Checks({33122, 33126, 33124}), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(first->GetQView()->GetTextureMode(), 2);

  // The display mode and grid buttons take the view's menu rules.
  Command(33014);
  EXPECT_EQ(second->GetQView()->GetDisplayMode(), 4);
  EXPECT_EQ(Checks({33013, 33014, 33016}), (std::vector<bool>{false, true, false}));
  const bool grid = second->GetQView()->IsGridVisible();
  EXPECT_EQ(Update(33030).checked, grid);
  Command(33030);
  EXPECT_EQ(second->GetQView()->IsGridVisible(), !grid);
  EXPECT_EQ(Update(33030).checked, !grid);
}

TEST_F(FrameCommandsTest, SharpnessFromTheBarIsOneUndoableCommand) {
  CMorvexView* view = NewView();
  CMorvexDoc* doc = view->GetDocument();
  CvMDocObj* scene = doc->GetDocObj();
  CvMMeshObj* mesh = apptest::AddShape(scene, fixtures::Cube, {0.0, 0.0, 0.0}, 1.0);
  mesh->SetSelected(true);
  CmdInvalidateState();
  doc->mModified = 0;
  EXPECT_TRUE(Update(33041).enabled);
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
  ASSERT_FALSE(before.empty());
  Command(33045);  // 60 %
  EXPECT_EQ(CmdLastOutcome().id, 32944u);
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
  EXPECT_NE(doc->mModified, 0);
  const std::vector<int> after = sharpness();
  EXPECT_NE(after, before);
  // Every line but the diagonals of split faces takes 60 %.
  int changed = 0;
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    ++changed;
    EXPECT_NEAR(after[i], 0.6 * 255, 4);
  }
  EXPECT_GE(changed, 12);
  EXPECT_TRUE(scene->CanUndoRedo(false));
  Command(57643);  // undo
  EXPECT_EQ(sharpness(), before);
}

TEST_F(FrameCommandsTest, AlignButtonsRunTheArrangementThroughTheExecutor) {
  CMorvexView* view = NewView();
  CvMDocObj* scene = view->GetDocument()->GetDocObj();
  apptest::AddShape(scene, fixtures::Cube, {-2.0, 0.0, 0.0}, 1.0)->SetSelected(true);
  apptest::AddShape(scene, fixtures::Cube, {2.0, 1.0, 0.0}, 1.0)->SetSelected(true);
  CmdInvalidateState();
  EXPECT_TRUE(Update(33127).enabled);
  Command(33133);
  EXPECT_EQ(CmdLastOutcome().id, 10716u);
}

}  // namespace
