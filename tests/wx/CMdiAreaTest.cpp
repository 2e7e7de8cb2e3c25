/*
 * Drives real MDI child windows inside a shown frame and checks their geometry, stacking order,
 * activation and closing. The fixture binds the area's events on the frame and records them in
 * counters and lists, so a test can compare what a call changed with what the owner was told.
 * Direct calls are checked at once, while simulated mouse input has to pass through the event loop
 * and is awaited with PumpUntil. Children are made through MakeChild, after SetUp has laid out the
 * area.
 */
#include "platform/wx/CMdiArea.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <vector>

#include "CvGuiTest.h"

namespace mdi_area_test {

class MdiAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFrame = new wxFrame(nullptr, wxID_ANY, "mdi", wxPoint(0, 0), wxSize(800, 600));
    mArea = new CMdiArea(mFrame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(mArea, 1, wxEXPAND);
    mFrame->SetSizer(sizer);
    mFrame->Bind(CV_EVT_MDI_ACTIVATE, [this](CMdiEvent& e) { mActivated.push_back(e.GetChild()); });
    mFrame->Bind(CV_EVT_MDI_MOVE, [this](CMdiEvent&) { ++mMoves; });
    mFrame->Bind(CV_EVT_MDI_SIZE, [this](CMdiEvent&) { ++mSizes; });
    mFrame->Bind(CV_EVT_MDI_CLOSE, [this](CMdiEvent& e) {
      mCloseAsked.push_back(e.GetChild());
      // Lets a test play an owner who refuses; the request is recorded either way.
      if (mVetoClose) e.Veto();
    });
    ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
    // Gives the area its real size through the sizer before a test places children or compares a
    // maximised child with the client size.
    mFrame->Layout();
    CvGuiTest::Pump();
  }
  void TearDown() override {
    mFrame->Destroy();
    // Destroying a top-level window is deferred, so the events are pumped to let it happen before
    // the next test builds its own frame.
    CvGuiTest::Pump();
  }

  CMdiChild* MakeChild(const wxRect& r, const char* title) {
    auto* c = new CMdiChild(mArea, title, r);
    // The content window is created with the child as its parent and then handed over with
    // SetContent.
    auto* content = new wxWindow(c, wxID_ANY);
    content->SetBackgroundColour(*wxWHITE);
    c->SetContent(content);
    CvGuiTest::Pump();
    return c;
  }

  wxFrame* mFrame = nullptr;
  CMdiArea* mArea = nullptr;
  std::vector<CMdiChild*> mActivated;
  std::vector<CMdiChild*> mCloseAsked;
  bool mVetoClose = false;
  int mMoves = 0;
  int mSizes = 0;
};

TEST_F(MdiAreaTest, RectanglesAreExact) {
  const wxRect r(13, 27, 301, 207);
  CMdiChild* c = MakeChild(r, "one");
  EXPECT_EQ(c->GetFrameRect(), r);
  EXPECT_EQ(c->GetNormalRect(), r);
  const int b = CMdiChild::BorderWidth();
  const int cap = CMdiChild::CaptionHeight();
  // The border is taken off on both sides and the caption from the height only. With a border of 4
  // and a caption of 20, for example, 301 × 207 would leave 293 × 179 at (4, 24).
  EXPECT_EQ(c->GetContentRect(), wxRect(b, b + cap, 301 - 2 * b, 207 - 2 * b - cap));
  EXPECT_EQ(c->GetContent()->GetRect(), c->GetContentRect());

  c->SetFrameRect(wxRect(40, 50, 333, 222));
  EXPECT_EQ(c->GetFrameRect(), wxRect(40, 50, 333, 222));
  // One call that changes both position and size sends one event of each kind.
  EXPECT_EQ(mMoves, 1);
  EXPECT_EQ(mSizes, 1);
  // Resizes the frame around the content and keeps its corner, so only the size counter rises.
  c->SetContentSize(wxSize(450, 400));
  EXPECT_EQ(c->GetContent()->GetSize(), wxSize(450, 400));
  EXPECT_EQ(c->GetFrameRect().GetPosition(), wxPoint(40, 50));
  // Setting the same rectangle again reports nothing.
  c->SetFrameRect(c->GetFrameRect());
  EXPECT_EQ(mMoves, 1);
  EXPECT_EQ(mSizes, 2);
}

TEST_F(MdiAreaTest, TooSmallRectangleIsRaisedToTheMinimum) {
  CMdiChild* c = MakeChild(wxRect(0, 0, 200, 200), "small");
  c->SetFrameRect(wxRect(5, 5, 1, 1));
  EXPECT_EQ(c->GetFrameRect().GetSize(), mArea->MinChildSize());
  EXPECT_EQ(c->GetFrameRect().GetPosition(), wxPoint(5, 5));
}

TEST_F(MdiAreaTest, ActivationBringsToFrontAndTellsTheOwner) {
  CMdiChild* a = MakeChild(wxRect(10, 10, 300, 200), "a");
  CMdiChild* b = MakeChild(wxRect(60, 60, 300, 200), "b");
  // A new child goes to the front without an activation report: the list below holds a single
  // entry after a is activated.
  EXPECT_EQ(mArea->GetChildrenInOrder().front(), b);
  a->Activate();
  EXPECT_TRUE(a->IsActive());
  EXPECT_EQ(mArea->GetChildrenInOrder().front(), a);
  ASSERT_EQ(mActivated.size(), 1u);
  EXPECT_EQ(mActivated[0], a);
  a->Activate();  // already active: no second report
  EXPECT_EQ(mActivated.size(), 1u);
  b->Activate();
  EXPECT_EQ(mActivated.back(), b);
  EXPECT_FALSE(a->IsActive());
}

TEST_F(MdiAreaTest, ClickInsideContentActivates) {
  CMdiChild* a = MakeChild(wxRect(10, 10, 300, 200), "a");
  CMdiChild* b = MakeChild(wxRect(400, 10, 300, 200), "b");
  // Makes b active first, so that the click has something to change. The two children don't
  // overlap, so the click can't land on b.
  b->Activate();
  CvGuiTest::Click(a->GetContent(), wxPoint(50, 50));
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return a->IsActive(); }));
  EXPECT_EQ(mArea->GetChildrenInOrder().front(), a);
}

TEST_F(MdiAreaTest, CaptionDragMovesAndBorderDragResizes) {
  CMdiChild* c = MakeChild(wxRect(20, 20, 300, 200), "drag");
  const int b = CMdiChild::BorderWidth();
  const wxPoint caption(100, b + CMdiChild::CaptionHeight() / 2);
  // The point lies halfway down the caption, clear of the top border. The drag adds (50, 30) to
  // the corner (20, 20), giving (70, 50) at the same size.
  CvGuiTest::Drag(c, caption, caption + wxPoint(50, 30));
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return c->GetFrameRect() == wxRect(70, 50, 300, 200); }))
      << c->GetFrameRect().x << "," << c->GetFrameRect().y;
  EXPECT_TRUE(c->IsActive());
  // The bottom-right corner.
  const wxPoint corner(300 - 2, 200 - 2);
  // Grabs two pixels inside the corner, where both directions resize: 300 + 40 = 340 and 200 + 25
  // = 225.
  CvGuiTest::Drag(c, corner, corner + wxPoint(40, 25));
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return c->GetFrameRect() == wxRect(70, 50, 340, 225); }))
      << c->GetFrameRect().width << "x" << c->GetFrameRect().height;
  EXPECT_EQ(c->GetContent()->GetSize(), c->GetContentRect().GetSize());
  // The left edge keeps the right edge in place.
  const wxPoint left(1, 100);
  // The width must grow by what x loses: x goes from 70 to 50 and the width from 340 to 360, so
  // the right edge stays at 410.
  CvGuiTest::Drag(c, left, left + wxPoint(-20, 0));
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return c->GetFrameRect() == wxRect(50, 50, 360, 225); }))
      << c->GetFrameRect().x << " " << c->GetFrameRect().width;
}

TEST_F(MdiAreaTest, MaximiseAndRestore) {
  const wxRect r(30, 40, 250, 180);
  CMdiChild* c = MakeChild(r, "max");
  c->Maximize();
  EXPECT_TRUE(c->IsMaximized());
  EXPECT_EQ(c->GetFrameRect(), wxRect(wxPoint(0, 0), mArea->GetClientSize()));
  // The normal rectangle keeps the earlier placement while the frame rectangle fills the area.
  EXPECT_EQ(c->GetNormalRect(), r);
  // A placement given while maximised waits for the restore.
  c->SetFrameRect(wxRect(5, 6, 200, 150));
  EXPECT_EQ(c->GetFrameRect(), wxRect(wxPoint(0, 0), mArea->GetClientSize()));
  // A maximised child has to follow the area when the frame is resized.
  mFrame->SetSize(700, 500);
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return c->GetFrameRect().GetSize() == mArea->GetClientSize(); }));
  c->Restore();
  EXPECT_FALSE(c->IsMaximized());
  // Restoring uses the placement given while maximised, not the original r.
  EXPECT_EQ(c->GetFrameRect(), wxRect(5, 6, 200, 150));
}

TEST_F(MdiAreaTest, CloseAsksTheOwnerAndActivatesTheNext) {
  CMdiChild* a = MakeChild(wxRect(10, 10, 300, 200), "a");
  CMdiChild* b = MakeChild(wxRect(60, 60, 300, 200), "b");
  b->Activate();
  mVetoClose = true;
  // A refused close answers false and leaves the child in the list.
  EXPECT_FALSE(b->CloseChild());
  EXPECT_EQ(mArea->GetChildrenInOrder().size(), 2u);
  mVetoClose = false;
  EXPECT_TRUE(b->CloseChild());
  // Both attempts asked the owner, the refused one included.
  ASSERT_EQ(mCloseAsked.size(), 2u);
  EXPECT_EQ(mArea->GetChildrenInOrder().size(), 1u);
  EXPECT_EQ(mArea->GetActiveChild(), a);
  EXPECT_EQ(mActivated.back(), a);
  CvGuiTest::Pump();
  // Closing without asking.
  EXPECT_TRUE(a->CloseChild(true));
  EXPECT_EQ(mCloseAsked.size(), 2u);
  EXPECT_EQ(mArea->GetActiveChild(), nullptr);
  EXPECT_EQ(mActivated.back(), nullptr);
}

TEST_F(MdiAreaTest, CaptionButtonsMaximiseAndClose) {
  CMdiChild* c = MakeChild(wxRect(10, 10, 300, 200), "buttons");
  const int b = CMdiChild::BorderWidth();
  const int y = b + CMdiChild::CaptionHeight() / 2;
  const int right = 300 - b - 2;
  // Steps left from the inner right edge: 16 for the close button, 2 for the gap, then 8 to reach
  // the middle of the maximise button.
  CvGuiTest::Click(c, wxPoint(right - 16 - 2 - 8, y));  // maximise
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return c->IsMaximized(); }));
  // The buttons move with the right edge, so the width is read again once the child is maximised;
  // the old position would miss the close button.
  const int w = c->GetSize().x;
  CvGuiTest::Click(c, wxPoint(w - b - 2 - 8, y));  // close
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] { return mArea->GetChildrenInOrder().empty(); }));
  // The close button goes through the same request to the owner as CloseChild without arguments.
  EXPECT_EQ(mCloseAsked.size(), 1u);
}

}  // namespace mdi_area_test
