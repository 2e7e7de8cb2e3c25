// The main frame with a real document: the document menu, the one-view and
// four-view layouts and their states, and the current tool kept across a
// layout change.
#include <gtest/gtest.h>
#include <wx/menu.h>

#include <memory>

#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CChildFrame.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvProfile.h"
#include "scene/CvMSceneServices.h"
#include "support/RecordingDialogs.h"
#include "ui/UiTestSupport.h"

namespace main_frame_layout_test {

class MainFrameLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvCoreStartup();
    CvClearError();
    mPrefs = std::make_unique<CvPrefs>();
    gGlobals.mPrefs = mPrefs.get();
    mFrame = new CMainFrame();
    // The frame and the palette are entered in gAppState before the document opens its window.
    gAppState.mMainFrame = mFrame;
    ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
    mPalette = new uitest::TestPalette(mFrame);
    gAppState.mToolPalette = mPalette;
    mDoc = std::make_unique<CMorvexDoc>();
    ASSERT_TRUE(mDoc->OnNewDocument());
    ASSERT_NE(mDoc->OpenNewFrame(nullptr), nullptr);
    CvGuiTest::Pump();
  }
  void TearDown() override {
    // The document's windows close first and the pump lets that finish before the document itself
    // is released.
    for (CChildFrame* frame : mDoc->GetFrames()) frame->CloseChild(true);
    CvGuiTest::Pump();
    mDoc.reset();
    gAppState.mToolPalette = nullptr;
    delete mPalette;
    // A wx top-level window is not deleted inside Destroy but later from the event loop, so the
    // pump has to run before the global pointers are dropped.
    mFrame->Destroy();
    CvGuiTest::Pump();
    gAppState.mMainFrame = nullptr;
    gAppState.mActiveView = nullptr;
    gGlobals.mPrefs = nullptr;
    CvClearError();
  }
  // Asks the frame the way a menu does: it sends an update event for the command and reads back
  // whether the handlers enabled it.
  bool Enabled(int id) {
    wxUpdateUIEvent update(id);
    mFrame->ProcessWindowEvent(update);
    return update.GetEnabled();
  }

  std::unique_ptr<CvPrefs> mPrefs;
  testsupport::RecordingDialogs mBoxes;
  CMainFrame* mFrame = nullptr;
  uitest::TestPalette* mPalette = nullptr;
  std::unique_ptr<CMorvexDoc> mDoc;
};

TEST_F(MainFrameLayoutTest, FourViewsAndBack) {
  // A document window brings the document menu.
  EXPECT_TRUE(mFrame->HasDocumentMenu());
  EXPECT_EQ(mFrame->GetMenuBar()->GetMenuCount(), 8u);
  ASSERT_NE(mFrame->GetActiveChild(), nullptr);
  EXPECT_TRUE(Enabled(kCmdFourViews));
  EXPECT_FALSE(Enabled(kCmdOneView));
  // A tool is picked before the layout changes, so that the checks below can show it is kept in
  // both directions.
  mFrame->SelectTool(kCmdToolRotate);
  ASSERT_EQ(mFrame->GetCurrentTool(), kCmdToolRotate);

  wxCommandEvent four(wxEVT_MENU, kCmdFourViews);
  mFrame->ProcessWindowEvent(four);
  CvGuiTest::Pump();
  ASSERT_NE(mFrame->GetActiveChild(), nullptr);
  EXPECT_TRUE(mFrame->GetActiveChild()->mFourViewFrame);
  // The layout change keeps the same document with a single frame; what grows is the number of
  // views, from one to four.
  EXPECT_EQ(mDoc->mFourViews, 1);
  EXPECT_EQ(mDoc->GetFrames().size(), 1u);
  EXPECT_EQ(mDoc->GetViews().size(), 4u);
  EXPECT_EQ(mBoxes.texts.size(), 1u);  // the notice, once per profile
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolRotate);
  EXPECT_FALSE(Enabled(kCmdFourViews));
  EXPECT_TRUE(Enabled(kCmdOneView));

  // Going back leaves one frame with one view, and the document's four-view flag returns to 0.
  wxCommandEvent one(wxEVT_MENU, kCmdOneView);
  mFrame->ProcessWindowEvent(one);
  CvGuiTest::Pump();
  ASSERT_NE(mFrame->GetActiveChild(), nullptr);
  EXPECT_FALSE(mFrame->GetActiveChild()->mFourViewFrame);
  EXPECT_EQ(mDoc->mFourViews, 0);
  EXPECT_EQ(mDoc->GetFrames().size(), 1u);
  EXPECT_EQ(mDoc->GetViews().size(), 1u);
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolRotate);

  mFrame->ProcessWindowEvent(four);
  CvGuiTest::Pump();
  // Still one recorded text after the second switch to four views: the notice is not repeated for
  // the same preferences.
  EXPECT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_TRUE(mFrame->GetActiveChild()->mFourViewFrame);
}

}  // namespace main_frame_layout_test
