#include "platform/wx/CSplitter4.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/sizer.h>

#include <algorithm>
#include <string>

#include "CvGuiTest.h"

namespace splitter4_test {

class Splitter4Test : public ::testing::Test {
 protected:
  void SetUp() override {
    mFrame = new wxFrame(nullptr, wxID_ANY, "split", wxPoint(0, 0), wxSize(600, 400));
    mSplit = new CSplitter4(mFrame);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(mSplit, 1, wxEXPAND);
    mFrame->SetSizer(sizer);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) {
        auto* pane = new wxWindow(mSplit, wxID_ANY);
        pane->SetBackgroundColour(*wxWHITE);
        mSplit->SetPane(r, c, pane);
      }
    ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
    mFrame->Layout();
    CvGuiTest::Pump();
  }
  void TearDown() override {
    mFrame->Destroy();
    CvGuiTest::Pump();
  }

  wxFrame* mFrame = nullptr;
  CSplitter4* mSplit = nullptr;
};

TEST_F(Splitter4Test, DefaultRuleLeavesTheBarsBetweenThePanes) {
  mSplit->SetBarWidth(7);
  mSplit->SetSplit(200, 150);
  const wxSize s = mSplit->GetClientSize();
  EXPECT_EQ(mSplit->GetPane(0, 0)->GetRect(), wxRect(0, 0, 200, 150));
  EXPECT_EQ(mSplit->GetPane(0, 1)->GetRect(), wxRect(207, 0, s.x - 207, 150));
  EXPECT_EQ(mSplit->GetPane(1, 0)->GetRect(), wxRect(0, 157, 200, s.y - 157));
  EXPECT_EQ(mSplit->GetPane(1, 1)->GetRect(), wxRect(207, 157, s.x - 207, s.y - 157));
  EXPECT_EQ(mSplit->BarsAt(wxPoint(203, 20)), CSplitter4::kBarVertical);
  EXPECT_EQ(mSplit->BarsAt(wxPoint(20, 156)), CSplitter4::kBarHorizontal);
  EXPECT_EQ(mSplit->BarsAt(wxPoint(200, 150)), CSplitter4::kBarBoth);
  EXPECT_EQ(mSplit->BarsAt(wxPoint(199, 149)), CSplitter4::kBarNone);
  // A zero-width column hides its panes.
  mSplit->SetSplit(0, 150);
  EXPECT_FALSE(mSplit->GetPane(0, 0)->IsShown());
  EXPECT_TRUE(mSplit->GetPane(0, 1)->IsShown());
}

TEST_F(Splitter4Test, OwnerRectanglesAreUsed) {
  // An owner rule that keeps a 2-pixel frame around each pane.
  mSplit->SetPaneRectFunction([](const wxSize& client, int x, int y, int b, wxRect out[2][2]) {
    CSplitter4::DefaultPaneRects(client, x, y, b, out);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 2; ++c) out[r][c].Deflate(2);
  });
  mSplit->SetSplit(100, 80);
  wxRect expected[2][2];
  mSplit->GetPaneRects(expected);
  EXPECT_EQ(expected[0][0], wxRect(2, 2, 96, 76));
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(mSplit->GetPane(r, c)->GetRect(), expected[r][c]) << r << c;
  // The owner's rule follows resizes.
  mFrame->SetSize(500, 300);
  EXPECT_TRUE(CvGuiTest::PumpUntil([&] {
    mSplit->GetPaneRects(expected);
    return mSplit->GetPane(1, 1)->GetRect() == expected[1][1] && expected[1][1].GetRight() == mSplit->GetClientSize().x - 3;
  }));
}

TEST_F(Splitter4Test, DragCallsHooksThatClampAndWarp) {
  mSplit->SetBarWidth(7);
  mSplit->SetSplit(250, 150);
  std::string calls;
  int pressBars = 0;
  wxPoint released;
  // The owner keeps the bar 125 pixels away from the left edge and warps
  // the cursor onto the clamped point, as the document windows do.
  mSplit->mOnBarPress = [&](wxPoint&, int bars) {
    calls += "p";
    pressBars = bars;
  };
  mSplit->mOnBarMove = [&](wxPoint& p, int) {
    if (calls.empty() || calls.back() != 'm') calls += "m";
    if (p.x < 125) {
      p.x = 125;
      mSplit->WarpCursor(p);
    }
  };
  mSplit->mOnBarRelease = [&](wxPoint& p, int) {
    calls += "r";
    p.x = std::max(p.x, 125);
    released = p;
  };
  mSplit->mOnBarDone = [&](int) { calls += "d"; };
  const wxPoint start(253, 60);  // grabbed 3 pixels into the bar
  CvGuiTest::Drag(mSplit, start, wxPoint(30, 60));
  EXPECT_EQ(calls, "pmrd");
  EXPECT_EQ(pressBars, CSplitter4::kBarVertical);
  EXPECT_EQ(released.x, 125);
  EXPECT_EQ(mSplit->GetSplitX(), 122);  // the bar keeps the grab offset
  EXPECT_EQ(mSplit->GetSplitY(), 150);
  EXPECT_EQ(mSplit->GetPane(0, 0)->GetSize().x, 122);
  EXPECT_EQ(wxGetMousePosition().x, mSplit->ClientToScreen(wxPoint(125, 0)).x);
}

TEST_F(Splitter4Test, DragOnTheCrossingMovesBothBars) {
  mSplit->SetBarWidth(7);
  mSplit->SetSplit(250, 150);
  int bars = 0;
  mSplit->mOnBarPress = [&](wxPoint&, int b) { bars = b; };
  CvGuiTest::Drag(mSplit, wxPoint(252, 152), wxPoint(302, 182));
  EXPECT_EQ(bars, CSplitter4::kBarBoth);
  EXPECT_EQ(mSplit->GetSplitX(), 300);
  EXPECT_EQ(mSplit->GetSplitY(), 180);
}

}  // namespace splitter4_test
