// Real mouse input into a main view: a drag reaches the tool of the current
// tool command through press, moves and release, and the view ends it.
#include <gtest/gtest.h>

#include <wx/frame.h>
#include <wx/sizer.h>

#include <memory>

#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "app/CMorvexApp.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"
#include "view/CvQView.h"

namespace morvex_view_mouse_test {

struct Seen {
  int presses = 0, moves = 0, releases = 0, deleted = 0;
  int32_t lastPoint = 0;
};
Seen gSeen;

class CountingTrack : public CvQTrack {
 public:
  ~CountingTrack() override { ++gSeen.deleted; }
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override {
    ++gSeen.presses;
    return CvQTrack::OnButtonDown(point, tick, view, scene);
  }
  bool OnMouseMove(int32_t point, int32_t tick) override {
    ++gSeen.moves;
    gSeen.lastPoint = point;
    return CvQTrack::OnMouseMove(point, tick);
  }
  bool OnButtonUp(int32_t point, int32_t tick) override {
    ++gSeen.releases;
    gSeen.lastPoint = point;
    return CvQTrack::OnButtonUp(point, tick);
  }
};

CvQTrack* MakeCounting() { return new CountingTrack(); }

// The view asks the main frame for the current tool when there is one (an
// earlier test in this program may have started the application).
using apptest::UseTool;

class ViewMouse : public ::testing::Test {
 protected:
  void SetUp() override {
    gSeen = Seen();
    saved = CvSetToolMaker(CvToolClass::kSelect, &MakeCounting);
    doc = std::make_unique<CMorvexDoc>();
    ASSERT_TRUE(doc->OnNewDocument());
    frame = new wxFrame(nullptr, wxID_ANY, "view", wxDefaultPosition, wxSize(320, 260));
    view = apptest::AddFillingView(frame, doc.get());
    ASSERT_TRUE(CvGuiTest::ShowAndWait(frame));
    UseTool(kCmdToolSelect);
    // Another window of the program (the main frame of an earlier test) may
    // take the first press for the new window's activation.
    ASSERT_TRUE(apptest::PressesReach(view));
    gSeen = Seen();
    doc->SetModifiedFlag(false);
  }
  void TearDown() override {
    frame->Destroy();
    CvGuiTest::Pump();
    doc.reset();
    CvSetToolMaker(CvToolClass::kSelect, saved);
    gAppState.mCurrentTool = 0;
    gAppState.mActiveView = nullptr;
    CvClearError();
  }
  CvToolMaker saved = nullptr;
  std::unique_ptr<CMorvexDoc> doc;
  wxFrame* frame = nullptr;
  CMorvexView* view = nullptr;
};

TEST_F(ViewMouse, ADragRunsTheToolOfTheCurrentCommandFromPressToRelease) {
  CvGuiTest::Drag(view, wxPoint(60, 60), wxPoint(140, 100), 4);
  ASSERT_TRUE(CvGuiTest::PumpUntil([] { return gSeen.releases == 1; }));
  EXPECT_EQ(gSeen.presses, 1);
  EXPECT_GE(gSeen.moves, 1);
  EXPECT_EQ(CvPackedX(gSeen.lastPoint), 140);
  EXPECT_EQ(CvPackedY(gSeen.lastPoint), 100);
  // The select tool keeps nothing: deleted after the release.
  EXPECT_EQ(gSeen.deleted, 1);
  EXPECT_EQ(view->GetToolDriver()->GetDragTool(), nullptr);
  EXPECT_EQ(view->GetToolDriver()->GetDragToolId(), -1);
  EXPECT_FALSE(view->HasCapture());
  EXPECT_EQ(gAppState.mActiveView, view);
  EXPECT_TRUE(doc->IsModified());
}

TEST_F(ViewMouse, AToolWithoutItsClassStartsNothing) {
  UseTool(kCmdToolKnife);
  const CvToolMaker knife = CvSetToolMaker(CvToolClass::kKnife, nullptr);
  CvGuiTest::Drag(view, wxPoint(60, 60), wxPoint(100, 60), 2);
  CvGuiTest::Pump();
  CvSetToolMaker(CvToolClass::kKnife, knife);
  EXPECT_EQ(gSeen.presses, 0);
  EXPECT_EQ(view->GetToolDriver()->GetDragTool(), nullptr);
  EXPECT_FALSE(doc->GetDocObj()->IsOperationOpen());
}

}  // namespace morvex_view_mouse_test
