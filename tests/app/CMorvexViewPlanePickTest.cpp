// A click of the select tool on a rectangle primitive that faces the main
// view straight on (made for the view's reference axis: turned into the
// front view's plane by its transform, or lying in the ground plane under
// the top view as it is made) selects it, in parallel projection and in
// perspective, in the middle of the rectangle (where its hidden diagonal
// runs) as elsewhere on it; a click beside it selects nothing, and the
// hover there shows the face. A box stands as the control.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "scene/CvMDocObj.h"
#include "tools/CvQTrackDriver.h"
#include "view/CvQView.h"

namespace morvex_view_plane_pick_test {

using apptest::UseTool;

struct PlaneCase {
  const char* name;
  int type;  // 1 rectangle, 2 box
  int projection;
  int viewType;
  int axis;  // the reference axis, the one the view looks along: 2 y, 3 z
};

void PrintTo(const PlaneCase& c, std::ostream* os) { *os << c.name; }

double& Along(CvVec3& v, int axis) { return axis == 2 ? v.y : v.z; }

class ViewPlanePick : public apptest::AppWindowTest, public ::testing::WithParamInterface<PlaneCase> {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    mDoc = NewDocument(false, false);
    mScene = mDoc->GetDocObj();
    mView = mDoc->GetViews().front();
    // Made as the primitive tools make it for the reference axis.
    mShape = mScene->CreatePrimitiveAt(CvVec3{0, 0, 0}, GetParam().type, GetParam().axis, 4, nullptr, false);
    ASSERT_NE(mShape, nullptr);
    mScene->SetAllObjectsSelected(false);
    CvBox box;
    box.mEmpty = 1;
    mScene->GetViewScene()->GetObjectWorldBounds(mShape, box);
    ASSERT_FALSE(box.mEmpty);
    mLo = box.mMin;
    mHi = box.mMax;
    if (GetParam().type == 1) {
      ASSERT_NEAR(Along(mLo, GetParam().axis), Along(mHi, GetParam().axis), 1e-9) << "the rectangle faces the view";
    }
    CvQView* q = mView->GetQView();
    q->SetFitPending(false);
    q->ApplyViewType(GetParam().viewType, false);
    q->SetProjectionKind(GetParam().projection, false);
    // The middle of the shape in the middle of the view.
    q->SetTarget(CvVec3{(mLo.x + mHi.x) / 2, (mLo.y + mHi.y) / 2, (mLo.z + mHi.z) / 2});
    const double size = mHi.x - mLo.x;
    q->SetDistance(3.0 * size);
    if (GetParam().projection == kCvProjOrthographic) {
      // A zoom at which the corners fall on whole pixels (many do): the
      // middle pixel then lies exactly on the diagonal. (In perspective
      // the pixels exactly on it depend on rounding; the view's own pick
      // tests sweep every pixel of such a face.)
      bool whole = false;
      for (int k = 0; k < 400 && !whole; ++k) {
        q->SetDistance(size * (2.0 + k / 40.0));
        CvVec3 corner;
        q->ProjectPoint(mLo, &corner);
        whole =
            std::fabs(corner.x - std::round(corner.x)) < 1e-9 && std::fabs(corner.y - std::round(corner.y)) < 1e-9;
      }
      ASSERT_TRUE(whole) << "no zoom puts the corners on whole pixels";
    }
    CvVec3 eye;
    q->GetEyePosition(&eye);
    const int axis = GetParam().axis;
    mFront = Along(eye, axis) < Along(mLo, axis) ? Along(mLo, axis) : Along(mHi, axis);
    mView->Render();
    CvGuiTest::Pump();
    UseTool(kCmdToolSelect);
  }
  void TearDown() override {
    gAppState.mCurrentTool = 0;
    AppWindowTest::TearDown();
  }
  // A point of the face towards the eye: u and v run from 0 to 1 over x and
  // over the other axis across the view.
  CvVec3 OnFace(double u, double v) const {
    CvVec3 p{mLo.x + u * (mHi.x - mLo.x), 0, 0};
    const int axis = GetParam().axis;
    Along(p, axis) = mFront;
    // The other axis across the view: z under the top view, y in front.
    double& q = axis == 2 ? p.z : p.y;
    const double lo = axis == 2 ? mLo.z : mLo.y;
    const double hi = axis == 2 ? mHi.z : mHi.y;
    q = lo + v * (hi - lo);
    return p;
  }
  // The window point where a world point shows, to the nearest pixel.
  wxPoint Over(const CvVec3& world) const {
    CvVec3 s;
    mView->GetQView()->ProjectPoint(world, &s);
    const int scale = std::max(mView->GetQView()->GetRenderScale(), 1);
    return wxPoint(static_cast<int>(std::lround(s.x / scale)),
                   static_cast<int>(std::lround(s.y / scale)) + mView->HeaderOffset());
  }
  // A click that ends the select tool's drag.
  void ClickAt(wxPoint p) {
    CvGuiTest::Click(mView, p);
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return mView->GetToolDriver()->GetDragTool() == nullptr; }));
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }

  CMorvexDoc* mDoc = nullptr;
  CvMDocObj* mScene = nullptr;
  CMorvexView* mView = nullptr;
  CvMMeshObj* mShape = nullptr;
  CvVec3 mLo{}, mHi{};
  double mFront = 0.0;
};

TEST_P(ViewPlanePick, AClickOnTheShapeSelectsItAndBesideItNothing) {
  // Big enough on the screen to click well inside.
  ASSERT_GT(std::abs(Over(OnFace(1, 0.5)).x - Over(OnFace(0, 0.5)).x), 40);
  const struct {
    const char* where;
    double u, v;
  } points[] = {
      {"the middle", 0.5, 0.5},
      {"off the middle", 0.7, 0.35},
      {"towards a corner", 0.25, 0.8},
  };
  for (const auto& p : points) {
    SCOPED_TRACE(p.where);
    mScene->SetAllObjectsSelected(false);
    ASSERT_FALSE(mShape->IsSelected());
    ClickAt(Over(OnFace(p.u, p.v)));
    EXPECT_TRUE(mShape->IsSelected());
  }
  // Beside the shape: the selection is dropped.
  ClickAt(Over(OnFace(1.4, 0.5)));
  EXPECT_FALSE(mShape->IsSelected());
}

TEST_P(ViewPlanePick, TheHoverOverTheMiddleShowsTheFaceThere) {
  // The element tool's cursor tells a face from a line, a vertex and empty
  // space.
  UseTool(kCmdToolRegionSmall);
  const wxPoint middle = Over(OnFace(0.5, 0.5));
  const int scale = std::max(mView->GetQView()->GetRenderScale(), 1);
  mView->HoverAtPoint(CvPackWindowPoint(middle.x * scale, (middle.y - mView->HeaderOffset()) * scale));
  EXPECT_EQ(mView->mHoverCursor, 249);
  mView->HoverAtPoint(CvPackWindowPoint(5, 5));
  EXPECT_EQ(mView->mHoverCursor, 0);
}

INSTANTIATE_TEST_SUITE_P(AxisViews, ViewPlanePick,
                         testing::Values(
                             PlaneCase{"front_rectangle_parallel", 1, kCvProjOrthographic, kCvViewTypeFront, 3},
                             PlaneCase{"front_rectangle_perspective", 1, kCvProjLens, kCvViewTypeFront, 3},
                             PlaneCase{"front_box_parallel", 2, kCvProjOrthographic, kCvViewTypeFront, 3},
                             PlaneCase{"front_box_perspective", 2, kCvProjLens, kCvViewTypeFront, 3},
                             PlaneCase{"top_rectangle_parallel", 1, kCvProjOrthographic, kCvViewTypeTop, 2},
                             PlaneCase{"top_rectangle_perspective", 1, kCvProjLens, kCvViewTypeTop, 2},
                             PlaneCase{"top_box_parallel", 2, kCvProjOrthographic, kCvViewTypeTop, 2},
                             PlaneCase{"top_box_perspective", 2, kCvProjLens, kCvViewTypeTop, 2}),
                         [](const testing::TestParamInfo<PlaneCase>& info) { return std::string(info.param.name); });

}  // namespace morvex_view_plane_pick_test
