// The shared controls: click positions of the sliders and the scroll bar,
// the segment-count list, the colour button with its linked triple, the
// toggle pictures and the status help the controls give.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/statusbr.h>

#include <memory>

#include "CvGuiTest.h"
#include "app/CMainFrame.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxStrings.h"
#include "ui/CBitmapToggleButton.h"
#include "ui/CClickSlider.h"
#include "ui/CColorButton.h"
#include "ui/CHelpButton.h"
#include "ui/CSegmentCombo.h"
#include "ui/CvArt.h"

namespace shared_controls_test {

// Checks the shared controls without a real mouse or a real chooser. Click positions are computed
// by static functions and need no window; the other controls are built on a live frame and driven
// by direct calls or hand-made events. Several controls read the prefs through gGlobals, so the
// prefs must be set before the controls are built and stay alive until the frame is gone. The
// choosers and the beep are replaceable hooks, which the tests fill with lambdas and which must be
// cleared afterwards.
TEST(ClickSliderTest, JumpsToTheClickedPoint) {
  struct Case {
    // For a width of 112 the position is x - 6, so 56 gives 50 and 60 gives 54. An x of 200 would
    // give 194 and is held at 100. The answer -1 means no jump; a y of 81 still hits and 82 does
    // not.
    int x, y, width, position;
  } cases[] = {
      {5, 10, 112, -1},   // at the left edge: no jump
      {6, 10, 112, 0},    {56, 10, 112, 50}, {106, 10, 112, 100},
      {200, 10, 112, 100},  // capped
      {60, 82, 112, -1},  // below the track
      {60, 81, 112, 54},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CClickSlider::ClickPosition(c.x, c.y, c.width), c.position) << c.x << "," << c.y;
  }
}

TEST(ClickScrollBarTest, JumpsToTheClickedPoint) {
  struct Case {
    // The arrows take 20 at both ends of 140, which leaves a track of 100: x 70 gives (70 - 20) =
    // 50. In the last case the arrows are wider than the bar, no track is left, and the answer
    // must be 0.
    int x, width, arrow, position;
  } cases[] = {{0, 140, 20, 0}, {20, 140, 20, 0}, {70, 140, 20, 50}, {120, 140, 20, 100}, {10, 10, 20, 0}};
  for (const Case& c : cases) EXPECT_EQ(CClickScrollBar::ClickPosition(c.x, c.width, c.arrow), c.position) << c.x;
}

class SharedControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mPrefs = std::make_unique<CvPrefs>();
    gGlobals.mPrefs = mPrefs.get();
    mFrame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxSize(300, 200));
    ASSERT_TRUE(CvGuiTest::ShowAndWait(mFrame));
  }
  // Destroying a frame is deferred in wxWidgets, so the events are pumped while the prefs are
  // still reachable. The hooks are static and may hold lambdas that refer to a test's locals, so
  // they must not outlive the test.
  void TearDown() override {
    mFrame->Destroy();
    CvGuiTest::Pump();
    gGlobals.mPrefs = nullptr;
    CSegmentCombo::sAskCount = nullptr;
    CColorButton::sChooseColor = nullptr;
    CvResetHost();
  }
  std::unique_ptr<CvPrefs> mPrefs;
  wxFrame* mFrame = nullptr;
};

TEST_F(SharedControlsTest, SegmentListKeepsOneItemPerCount) {
  auto* combo = new CSegmentCombo(mFrame, wxPoint(0, 0), wxSize(58, -1));
  ASSERT_EQ(combo->GetCount(), 23u);  // 3 .. 24 and the last item
  EXPECT_EQ(combo->GetString(22), CvWxLoadString(62060));
  // A stored count outside the list is added before the last item.
  mPrefs->mFlagDivNum = 30;
  // 30 goes in at index 22 and pushes the asking item to 23, so that item has to be found by the
  // current count of items, not by a fixed index.
  combo->SelectCurrent();
  EXPECT_EQ(combo->GetCount(), 24u);
  EXPECT_EQ(combo->GetStringSelection(), "30");
  EXPECT_EQ(combo->GetString(23), CvWxLoadString(62060));
  // Choosing an item sets the count.
  combo->OnSelected(combo->FindCount(8));
  EXPECT_EQ(mPrefs->mFlagDivNum, 8);
  // The last item asks; a count already listed is not added twice.
  int asked = 0;
  CSegmentCombo::sAskCount = [&](int start) {
    ++asked;
    // The question starts from 3 even though the current count is 8.
    EXPECT_EQ(start, 3);
    return 12;
  };
  combo->OnSelected(static_cast<int>(combo->GetCount()) - 1);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mPrefs->mFlagDivNum, 12);
  EXPECT_EQ(combo->GetCount(), 24u);
  EXPECT_EQ(combo->GetStringSelection(), "12");
  CSegmentCombo::sAskCount = [](int) { return 40; };
  combo->OnSelected(static_cast<int>(combo->GetCount()) - 1);
  EXPECT_EQ(combo->GetCount(), 25u);
  EXPECT_EQ(combo->GetStringSelection(), "40");
  // Cancel selects the current count again.
  CSegmentCombo::sAskCount = [](int) { return -1; };
  // Puts the list on the asking item, as a user's click would, so the check that 40 is selected
  // again has something to undo.
  combo->SetSelection(static_cast<int>(combo->GetCount()) - 1);
  combo->OnSelected(static_cast<int>(combo->GetCount()) - 1);
  EXPECT_EQ(mPrefs->mFlagDivNum, 40);
  EXPECT_EQ(combo->GetStringSelection(), "40");
  // Without the dialog the last item is refused with a beep.
  int beeps = 0;
  // Captures a local by reference; CvResetHost in TearDown removes it.
  CvGetHost().beep = [&] { ++beeps; };
  CSegmentCombo::sAskCount = nullptr;
  combo->OnSelected(static_cast<int>(combo->GetCount()) - 1);
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(combo->GetStringSelection(), "40");
}

TEST_F(SharedControlsTest, ColorButtonEditsItsLinkedTriple) {
  auto* button = new CColorButton(mFrame, 1064);
  EXPECT_EQ(button->GetColor(), *wxWHITE);
  button->SetColor(wxColour(10, 20, 30));
  EXPECT_EQ(button->GetColor(), wxColour(10, 20, 30));
  // Linked: the triple shows normalised to its largest channel.
  double triple[3] = {0.2, 0.4, 0.1};
  int applied = 0;
  button->mOnLinkedChange = [&] { ++applied; };
  button->Link(true, triple);
  button->SetColor(*wxBLACK);
  // While linked, SetColor has no effect on what is shown. The triple is divided by its largest
  // channel, 0.4, giving 0.5, 1 and 0.25; times 255 and cut to whole numbers that is 127, 255 and
  // 63.
  EXPECT_EQ(button->GetColor(), wxColour(127, 255, 63));
  CColorButton::sChooseColor = [](wxWindow*, wxColour& colour) {
    EXPECT_EQ(colour, *wxBLACK);  // the chooser opens on black
    colour = wxColour(51, 102, 0);
    return true;
  };
  button->Choose();
  // The triple receives the chosen colour itself, 51 / 255 = 0.2 and 102 / 255 = 0.4, whereas the
  // button goes on showing the normalised form.
  EXPECT_DOUBLE_EQ(triple[0], 0.2);
  EXPECT_DOUBLE_EQ(triple[1], 0.4);
  EXPECT_DOUBLE_EQ(triple[2], 0.0);
  // The counter has run since before Link and SetColor, so 1 also proves that neither of them
  // reports a change.
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(button->GetColor(), wxColour(127, 255, 0));
  // Cancelled: nothing changes.
  CColorButton::sChooseColor = [](wxWindow*, wxColour&) { return false; };
  button->Choose();
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(button->GetColor(), wxColour(127, 255, 0));
}

TEST_F(SharedControlsTest, TogglePicturesFollowTheState) {
  // The last argument selects the picture pair, and the pairs run in opposite directions: state 1
  // is 464 in the first and 468 in the second, state 0 is 465 and 467.
  auto* first = new CBitmapToggleButton(mFrame, 1311, wxPoint(0, 0), wxSize(13, 13), 0);
  auto* second = new CBitmapToggleButton(mFrame, 1323, wxPoint(20, 0), wxSize(13, 13), 1);
  EXPECT_EQ(first->GetState(), 1);
  EXPECT_EQ(first->GetPictureId(), 464);
  EXPECT_EQ(second->GetPictureId(), 468);
  first->SetState(0);
  second->SetState(0);
  EXPECT_EQ(first->GetPictureId(), 465);
  EXPECT_EQ(second->GetPictureId(), 467);
  for (int id : {464, 465, 467, 468, 466}) {
    EXPECT_TRUE(CvArtBitmap("bmp/" + std::to_string(id), wxSize(13, 13)).IsOk()) << id;
  }
}

TEST(SharedControlsHelpTest, HelpButtonShowsItsTextInTheMainFrame) {
  CvPrefs prefs;
  // Set up by hand because this test does not use the fixture. The prefs are a local, so the frame
  // is destroyed and pumped away before the pointer is cleared.
  gGlobals.mPrefs = &prefs;
  prefs.mDispHelpMess = 1;
  auto* frame = new CMainFrame();
  ASSERT_TRUE(CvGuiTest::ShowAndWait(frame));
  auto* button = new CHelpButton(frame, 1383, "new", wxPoint(0, 0), wxDefaultSize, 146);
  wxMouseEvent move(wxEVT_MOTION);
  move.SetEventObject(button);
  button->ProcessWindowEvent(move);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), CvWxLoadString(146));
  // The bar is given no text id of its own, yet replaces the button's text with string 33460,
  // which shows that the status line follows the latest control moved over.
  auto* bar = new CClickScrollBar(frame, 1300, wxPoint(0, 40), wxSize(140, -1));
  wxMouseEvent barMove(wxEVT_MOTION);
  barMove.SetEventObject(bar);
  bar->ProcessWindowEvent(barMove);
  EXPECT_EQ(frame->GetStatusBar()->GetStatusText(0), CvWxLoadString(33460));
  frame->Destroy();
  CvGuiTest::Pump();
  gGlobals.mPrefs = nullptr;
}

TEST(ArtTest, EveryToolIconHasAPicture) {
  const int icons[] = {145, 170, 171, 159, 160, 161, 162, 438, 440, 441, 175, 425, 333, 555, 168, 169, 148,
                       153, 409, 442, 443, 444, 445, 166, 164, 167, 165, 151, 154, 173, 149, 152, 155, 174,
                       150, 158, 172, 157, 146, 334, 336, 335};
  for (int icon : icons) EXPECT_NE(CvArtSvg(("tool/" + std::to_string(icon)).c_str()), nullptr) << icon;
  const wxBitmap picture = CvArtBitmap("bar/57600", wxSize(16, 15));
  ASSERT_TRUE(picture.IsOk());
  EXPECT_EQ(picture.GetWidth(), 16);
  EXPECT_EQ(picture.GetHeight(), 15);
  // An unknown name must give an invalid bitmap, not an empty picture of the requested size.
  EXPECT_FALSE(CvArtBitmap("bar/1", wxSize(16, 15)).IsOk());
}

}  // namespace shared_controls_test
