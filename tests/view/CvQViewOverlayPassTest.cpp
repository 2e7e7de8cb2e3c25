// The view's drawing over and under the frame through its renderer: the
// overlay pass with its pens and window-pixel primitives, the thinned drag
// lines, the light indicators and the background picture, as the recording
// renderer sees them (the pixels they make: CvQViewFrameTest.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvImage.h"
#include "tests/view/CvQViewTestSupport.h"

namespace view_overlay_pass_test {

using Calls = std::vector<std::string>;

class ViewOverlayPass : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    // Window coordinates of world points: the target at the window's centre.
    view.SetAngles(0, 0, 0);
  }
  void TearDown() override { CvClearError(); }
  // The drawing calls, without the questions the projection asks.
  Calls Drawn() const {
    Calls out;
    for (const std::string& c : f.imp->mCalls)
      if (c.rfind("Get", 0) != 0) out.push_back(c);
    return out;
  }
  static CvOverlaySegment Segment(const CvVec3& a, const CvVec3& b, int kind) {
    CvOverlaySegment s;
    s.mA = a;
    s.mB = b;
    s.mKind = kind;
    return s;
  }
  CvViewFixture f;
  CvQView& view = f.view;
  CvFakeScene scene;
};

// Each kind's pen, then its primitive in window pixels with y turned up
// (400 - y); the pass ends with the solid black one-pixel pen.
TEST_F(ViewOverlayPass, PensAndPrimitivesOfEachKind) {
  const CvVec3 centre{0, 0, 0};  // window (300, 200)
  scene.mEmit = {Segment({5, 5, 0}, {50, 5, 0}, 10), Segment({5, 50, 0}, {50, 50, 0}, 11),
                 Segment(centre, centre, 2), Segment(centre, centre, 8), Segment(centre, centre, 4)};
  f.imp->Clear();
  view.DrawOverlayPassGl(&scene);
  const std::string select = "SetColor(0 0 0)";  // no preferences: display kind 2 is black
  EXPECT_EQ(Drawn(), (Calls{"SetRenderMode(3)",
                            "SetXorMode(1)",
                            "DrawLines2D(2 bottom 5,395 50,395)",
                            "SetXorMode(1)",
                            "LineWidth(2)",
                            "SetColor(0.5 0.5 0.5)",
                            "DrawLines2D(2 bottom 5,350 50,350)",
                            "PointSize(4)",
                            select,
                            "DrawPoints2D(1 300,200)",
                            "LineWidth(3)",
                            select,
                            "DrawLines2D(2 bottom 297,203 303,197)",
                            "LineWidth(1)",
                            "LineWidth(1)",
                            "SetColor(0 0 0)",
                            "DrawLines2D(2 bottom 300,200 300,200)",
                            "LineWidth(1)",
                            "SetColor(0 0 0)",
                            "SetXorMode(0)"}));
  EXPECT_EQ(view.GetOverlayList()->mCount, 0);  // not kept

  // The held hover outlines follow the list in the same pens.
  scene.mEmit.clear();
  view.ToggleHeldSegment(CvVec3{1, 2, 0}, CvVec3{3, 4, 0}, 10);
  f.imp->Clear();
  view.DrawOverlayPassGl(&scene);
  EXPECT_EQ(Drawn(), (Calls{"SetRenderMode(3)", "SetXorMode(1)", "DrawLines2D(2 bottom 1,398 3,396)",
                            "LineWidth(1)", "SetColor(0 0 0)", "SetXorMode(0)"}));

  // No pass while the merged manga mesh exists.
  scene.mMerged = true;
  f.imp->Clear();
  view.DrawOverlayPassGl(&scene);
  EXPECT_EQ(Drawn(), Calls{});
}

// Drag lines: the first three segments in their own pens, then the budget
// in full as one array and every step-th of the rest as a second one.
TEST_F(ViewOverlayPass, DragLinesGoOutAsTwoArrays) {
  const int speed = 300;
  view.ShareProgramState(&speed, nullptr);
  view.SetOverlayMode(1);
  for (int i = 0; i < 5000; ++i) {
    const double x = i % 100;
    const double y = i / 100;
    view.AddOverlaySegment(CvVec3{x, y, 0}, CvVec3{x + 1, y, 0}, 10);
  }
  f.imp->Clear();
  view.DrawOverlayPassGl(&scene);
  Calls arrays;
  for (const std::string& c : Drawn())
    if (c.rfind("DrawLines2D(", 0) == 0) arrays.push_back(c.substr(0, c.find(' ', 12)));
  // Three single segments, 997 in full, then 308 of the remaining 4000.
  Calls expected(3, "DrawLines2D(2");
  expected.push_back("DrawLines2D(" + std::to_string(997 * 2));
  expected.push_back("DrawLines2D(" + std::to_string(308 * 2));
  EXPECT_EQ(arrays, expected);
  const Calls drawn = Drawn();
  const auto at = [&](const std::string& prefix) {
    return std::find_if(drawn.begin(), drawn.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
  };
  // The full array starts with segment 3 and the sample with segment 1000,
  // at window row 390 (400 - 10).
  EXPECT_EQ(at("DrawLines2D(1994 ")->rfind("DrawLines2D(1994 bottom 3,400 4,400 ", 0), 0u);
  EXPECT_EQ(at("DrawLines2D(616 ")->rfind("DrawLines2D(616 bottom 0,390 1,390 ", 0), 0u);
}

// Two pyramids of eight window lines each, counted from the window's top,
// blue for the first light and red for the second: four edges from the tip,
// then the base as a closed ring of four.
TEST_F(ViewOverlayPass, LightIndicatorsAreEightLinesEach) {
  f.imp->Clear();
  view.DrawLightIndicatorsGl();
  const Calls drawn = Drawn();
  ASSERT_EQ(drawn.size(), 18u);
  EXPECT_EQ(drawn[0], "SetColor(0 0 0.913725)");
  EXPECT_EQ(drawn[9], "SetColor(0.913725 0 0)");
  // "DrawLines2D(2 top a b)": the two ends.
  const auto ends = [&](size_t i) {
    const std::string& c = drawn[i];
    EXPECT_EQ(c.rfind("DrawLines2D(2 top ", 0), 0u) << c;
    const size_t a = c.find(' ', 12) + 5;
    const size_t b = c.find(' ', a);
    return std::make_pair(c.substr(a, b - a), c.substr(b + 1, c.size() - b - 2));
  };
  for (size_t first : {1u, 10u}) {
    for (size_t k = 0; k < 4; ++k) {
      EXPECT_EQ(ends(first + k).first, ends(first).first);              // from the tip
      EXPECT_EQ(ends(first + 4 + k).first, ends(first + k).second);     // the base from that corner
      EXPECT_EQ(ends(first + 4 + k).second, ends(first + (k + 1) % 4).second);  // to the next
    }
  }
}

// The picture under the frame: a window projection, then the part of the
// picture inside the window, from the lower left, unzoomed.
TEST_F(ViewOverlayPass, BackgroundPictureIsOnePixelDraw) {
  struct Case {
    int width, height;
    std::string draw;
  } cases[] = {
      // Centred: (100, 100) from the lower left.
      {400, 200, "DrawPixels(100 100 400 200 ptr 400 0 0 1 1)"},
      // Wider than the window: the 100 columns left of it skipped, the rest
      // cut 4 short of the right edge.
      {800, 100, "DrawPixels(0 150 596 100 ptr 800 100 0 1 1)"},
      // Taller: the 50 rows below it skipped.
      {100, 500, "DrawPixels(250 0 100 450 ptr 100 0 50 1 1)"},
  };
  for (const Case& c : cases) {
    auto* picture = new CvImage();
    picture->mPixels = CvImageAllocPixels(c.width, c.height);
    picture->mWidth = c.width;
    picture->mHeight = c.height;
    view.SetBackgroundPicture(picture);
    f.imp->Clear();
    view.DrawBackgroundPicture(CvRect{0, 0, 600, 400}, &scene);
    const Calls drawn = Drawn();
    ASSERT_FALSE(drawn.empty());
    EXPECT_NE(std::find(drawn.begin(), drawn.end(), "Begin2D(600 400)"), drawn.end());
    EXPECT_EQ(drawn.back(), c.draw) << c.width << "x" << c.height;
  }
}

}  // namespace view_overlay_pass_test
