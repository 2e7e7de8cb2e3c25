// The main view's hover feedback and its own keys, on a real document shown
// in a real child frame: the cursor of the current tool and the element
// under the mouse, the outline of that element, the follow tool's mirror
// line, the numeric readout of the drawing tools, the enter and leave
// marks, the polyline keys and the axis views.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CMainFrame.h"
#include "support/HeldKeys.h"
#include "ui/CToolFrame.h"
#include "core/CvKeys.h"
#include "core/CvMLine.h"
#include "core/CvPrefs.h"
#include "mesh/CvMPickCache.h"
#include "platform/wx/CvWxCursors.h"
#include "platform/wx/CvWxStrings.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"
#include "tools/CvQTrackFactory.h"
#include "ui/CNumInputDialog.h"
#include "view/CvQView.h"

namespace morvex_view_hover_test {

using apptest::AddShape;

constexpr double kHalfPi = 1.5707963267948966;

// A kept multi-click tool that counts what the view asks of it.
struct PolylineSeen {
  int toggles = 0, finishes = 0, removed = 0, rubberEnds = 0;
};
PolylineSeen gPoly;

class PolylineProbe : public CvQTrack, public CvKeptToolOps {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override {
    CvQTrack::OnButtonDown(point, tick, view, scene);
    mKeepAfterRelease = 1;
    ++mPoints;
    return false;
  }
  void ToggleMarks() override { ++gPoly.toggles; }
  int RemoveLastPoint() override {
    ++gPoly.removed;
    return --mPoints;
  }
  void FinishAt(int32_t, int32_t) override { ++gPoly.finishes; }
  void SetRubberEnd(int32_t) override { ++gPoly.rubberEnds; }
  bool MarksShown() const override { return mShown; }
  void SetMarksShown(bool on) override { mShown = on; }
  int mPoints = 0;
  bool mShown = false;
};
CvQTrack* MakePolylineProbe() { return new PolylineProbe(); }

using apptest::UseTool;

class ViewHover : public apptest::AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    mSavedKeys = gGlobals.mKeyState;
    gGlobals.mKeyState = &mKeys;
    mSavedPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = &mPrefs;
    mPrefs.mHilite = 1;
    mDoc = NewDocument(false, false);
    CvMDocObj* scene = mDoc->GetDocObj();
    // A quad on the left, a triangle on the right, both in z = 0, seen
    // straight from the front.
    mQuad = AddShape(scene, fixtures::QuadWithDiagonal, {-1.5, -0.5, 0.0}, 1.0);
    mTriangle = AddShape(scene, fixtures::Triangle, {0.5, -0.5, 0.0}, 1.0);
    mView = mDoc->GetViews().front();
    CvQView* qv = mView->GetQView();
    qv->SetFitPending(false);
    qv->SetTarget(CvVec3{0, 0, 0});
    qv->SetDistance(6.0);
    FaceTheScene();
    // The reference plane is the plane of the shapes.
    qv->SetReferenceMode(kCvRefAxisPlane);
    qv->SetReferenceAxis(3);
    mView->Render();
    CvGuiTest::Pump();
  }
  void TearDown() override {
    gGlobals.mKeyState = mSavedKeys;
    gGlobals.mPrefs = mSavedPrefs;
    gAppState.mCurrentTool = 0;
    AppWindowTest::TearDown();
  }

  // Turns the camera until the z = 0 plane faces it.
  void FaceTheScene() {
    CvQView* qv = mView->GetQView();
    for (const CvVec3& a : {CvVec3{0, 0, 0}, CvVec3{-kHalfPi, 0, 0}, CvVec3{kHalfPi, 0, 0}, CvVec3{0, kHalfPi, 0}}) {
      qv->SetAngles(a.x, a.y, a.z);
      int32_t p0 = 0, p1 = 0;
      qv->ProjectPoint2D(CvVec3{0, 0, 0}, &p0);
      qv->ProjectPoint2D(CvVec3{1, 1, 0}, &p1);
      if (std::abs(CvPackedX(p1) - CvPackedX(p0)) > 20 && std::abs(CvPackedY(p1) - CvPackedY(p0)) > 20) return;
    }
    FAIL() << "no camera angle faces the z = 0 plane";
  }

 public:
  // The render-pixel point over a world point.
  int32_t Over(const CvVec3& world) {
    int32_t p = 0;
    mView->GetQView()->ProjectPoint2D(world, &p);
    return p;
  }
  // Points over the quad (left) and the triangle (right).
  int32_t QuadFace() { return Over({-1.0 + 0.15, -0.5 + 0.3, 0}); }
  int32_t QuadCorner() { return Over({-1.5, -0.5, 0}); }
  int32_t QuadEdge() { return Over({-1.0, -0.5, 0}); }
  int32_t TriangleFace() { return Over({0.5 + 0.25, -0.5 + 0.25, 0}); }
  int32_t Empty() { return CvPackWindowPoint(5, 5); }

 protected:
  int Hover(int tool, int32_t point) {
    UseTool(tool);
    mView->HoverAtPoint(point);
    return mView->mHoverCursor;
  }

  testsupport::KeySet mKeys;
  CvKeyState* mSavedKeys = nullptr;
  CvPrefs mPrefs;
  CvPrefs* mSavedPrefs = nullptr;
  CMorvexDoc* mDoc = nullptr;
  CMorvexView* mView = nullptr;
  CvMMeshObj* mQuad = nullptr;
  CvMMeshObj* mTriangle = nullptr;
};

// ---- Cursors -----------------------------------------------------------------

TEST(HoverCursors, EveryCursorHasItsOwnPictureWithTheHotSpotInside) {
  std::set<std::string> seen;
  ASSERT_EQ(CvWxCursorIds().size(), 47u);
  for (int id : CvWxCursorIds()) {
    const wxImage image = CvWxCursorImage(id);
    ASSERT_TRUE(image.IsOk()) << id;
    EXPECT_EQ(image.GetWidth(), 32);
    const int hx = image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_X);
    const int hy = image.GetOptionInt(wxIMAGE_OPTION_CUR_HOTSPOT_Y);
    EXPECT_TRUE(hx >= 0 && hx < 32 && hy >= 0 && hy < 32) << id;
    int opaque = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 32; ++x) opaque += image.GetAlpha(x, y) != 0 ? 1 : 0;
    EXPECT_GT(opaque, 40) << id;
    const std::string pixels(reinterpret_cast<const char*>(image.GetData()), 32 * 32 * 3);
    const std::string alpha(reinterpret_cast<const char*>(image.GetAlpha()), 32 * 32);
    EXPECT_TRUE(seen.insert(pixels + alpha).second) << "picture of " << id << " repeats another";
    EXPECT_TRUE(CvWxLoadCursor(id).IsOk());
  }
  EXPECT_FALSE(CvWxHasCursorPicture(0));
  EXPECT_FALSE(CvWxCursorImage(12345).IsOk());
}

TEST_F(ViewHover, TheCursorFollowsTheToolAndTheElementUnderTheMouse) {
  struct Case {
    int tool;
    int32_t (ViewHover::*where)();
    int cursor;
  };
  const Case cases[] = {
      {kCmdToolRegionSmall, &ViewHover::QuadCorner, 247},
      {kCmdToolRegionSmall, &ViewHover::QuadEdge, 248},
      {kCmdToolRegionSmall, &ViewHover::QuadFace, 249},
      {kCmdToolRegionSmall, &ViewHover::Empty, 0},
      {kCmdToolLasso, &ViewHover::TriangleFace, 278},
      {kCmdToolLasso, &ViewHover::Empty, 273},
      {kCmdToolScale, &ViewHover::Empty, 287},
      {kCmdToolScale, &ViewHover::QuadCorner, 288},
      {kCmdToolScaleAxes, &ViewHover::QuadEdge, 293},
      {kCmdToolVertexRotate, &ViewHover::QuadFace, 286},
      {kCmdToolScissors, &ViewHover::QuadCorner, 253},
      {kCmdToolScissors, &ViewHover::QuadFace, 0},
      {kCmdToolHand, &ViewHover::Empty, 245},
      {kCmdToolMagnify, &ViewHover::QuadFace, 256},
      {kCmdToolPaint, &ViewHover::QuadFace, 259},
      {kCmdToolOrbit, &ViewHover::Empty, 279},
      {kCmdToolZoom, &ViewHover::Empty, 303},
      {kCmdToolCube, &ViewHover::QuadFace, 267},
      {kCmdToolFence, &ViewHover::Empty, 426},
      {kCmdToolKnife, &ViewHover::QuadFace, 414},
      {kCmdToolManga, &ViewHover::QuadCorner, 247},
      {kCmdToolSelect, &ViewHover::Empty, 0},
      // The object pick finds only the handles of selected objects.
      {kCmdToolSelect, &ViewHover::QuadFace, 249},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Hover(c.tool, (this->*c.where)()), c.cursor) << "tool " << c.tool;
    EXPECT_TRUE(mView->GetCursor().IsOk());
  }
  // Held modifiers: Ctrl turns the lasso into the region tool, Shift shows
  // the adding lasso.
  mKeys.held = {VK_CONTROL};
  EXPECT_EQ(Hover(kCmdToolLasso, QuadCorner()), 247);
  mKeys.held = {VK_SHIFT};
  EXPECT_EQ(Hover(kCmdToolLasso, QuadCorner()), 274);
  mKeys.held.clear();
  // A point left of or above the drawing area is ignored.
  const int before = Hover(kCmdToolHand, Empty());
  UseTool(kCmdToolZoom);
  mView->HoverAt(-3, 10);
  EXPECT_EQ(mView->mHoverCursor, before);
}

// Every mesh gets a pick layout; the scope puts the setting back.
struct EveryMeshLaidOut {
  EveryMeshLaidOut() : mSavedMin(CvMPickCache::sMinVertices) { CvMPickCache::sMinVertices = 0; }
  ~EveryMeshLaidOut() { CvMPickCache::sMinVertices = mSavedMin; }
  int32_t mSavedMin;
};

TEST_F(ViewHover, TheFirstHoverOverAMeshWithoutALayoutFindsTheElement) {
  EXPECT_EQ(Hover(kCmdToolLasso, Empty()), 273);
  EveryMeshLaidOut laidOut;
  mQuad->InvalidatePickCache();
  // The layout is built for this hover, which answers at once.
  EXPECT_EQ(Hover(kCmdToolRegionSmall, QuadCorner()), 247);
  ASSERT_NE(mQuad->mPickCache, nullptr);
  EXPECT_TRUE(mQuad->mPickCache->IsValid());
  mQuad->InvalidatePickCache();
  mView->UpdatePreHighlight(QuadCorner());
  EXPECT_NE(mView->mPreHighlight, nullptr);
}

TEST_F(ViewHover, AltSwitchesTheMagnifierAndItsReleaseSwitchesBackWithoutAMove) {
  UseTool(kCmdToolMagnify);
  mView->GetToolDriver()->OnMouseMove(40, 40, CvTickCount(), false);
  EXPECT_EQ(mView->mHoverCursor, 256);
  mKeys.held = {VK_MENU};
  // The key down of Alt refreshes the hover at the last mouse point.
  mView->HandleViewKey(VK_MENU, false, false, true);
  EXPECT_EQ(mView->mHoverCursor, 257);
  mKeys.held.clear();
  mView->HandleViewKeyUp(VK_MENU);
  EXPECT_EQ(mView->mHoverCursor, 256);
  // Alt with the paint bucket is the eyedropper.
  mKeys.held = {VK_MENU};
  EXPECT_EQ(Hover(kCmdToolPaint, Empty()), 258);
}

TEST_F(ViewHover, AMouseMoveRunsTheHoverThroughTheToolDriver) {
  UseTool(kCmdToolHand);
  const int32_t p = QuadFace();
  mView->GetToolDriver()->OnMouseMove(CvPackedX(p), CvPackedY(p), CvTickCount(), false);
  EXPECT_EQ(mView->mHoverCursor, 245);
  int x = 0, y = 0;
  mView->GetLastMousePoint(&x, &y);
  EXPECT_EQ(x, CvPackedX(p));
  EXPECT_EQ(y, CvPackedY(p));
}

TEST_F(ViewHover, TheStatusBarShowsTheHelpOfTheCurrentTool) {
  mPrefs.mDispHelpMess = 1;
  CToolFrame* main = CToolFrame::Main();
  auto* frame = new CMainFrame();
  CMainFrame* saved = gAppState.mMainFrame;
  gAppState.mMainFrame = frame;
  auto pane = [&] { return frame->GetStatusBar()->GetStatusText(0); };
  // No tool in the manga mode of the frame: the mode's help.
  frame->SetModeText(2);
  frame->SetCurrentTool(-1);
  mView->HoverAtPoint(QuadFace());
  EXPECT_EQ(pane(), CvWxLoadString(33472).BeforeFirst('\n'));
  EXPECT_EQ(mView->mHoverCursor, 0);
  // A tool: its help, the text before the tip.
  frame->SetCurrentTool(kCmdToolHand);
  mView->HoverAtPoint(QuadFace());
  ASSERT_FALSE(CvWxLoadString(kCmdToolHand).empty());
  EXPECT_EQ(pane(), CvWxLoadString(kCmdToolHand).BeforeFirst('\n'));
  EXPECT_EQ(mView->mHoverCursor, 245);
  EXPECT_EQ(mView->mHoverHelp, 0);
  gAppState.mMainFrame = saved;
  frame->Destroy();
  CvGuiTest::Pump();
  // The program's frame is the main one again (the player minimises it).
  EXPECT_EQ(CToolFrame::Main(), main);
}

// ---- Pre-highlight ---------------------------------------------------------------

TEST_F(ViewHover, ThePreHighlightOutlinesTheElementUnderTheMouse) {
  struct Case {
    int32_t (ViewHover::*where)();
    int hilite;
    int count;
    int kind;
  };
  const Case cases[] = {
      {&ViewHover::QuadFace, 1, 4, 23},     // a quad: four corners
      {&ViewHover::TriangleFace, 1, 3, 23}, // one triangle: three
      {&ViewHover::QuadEdge, 1, 2, 23},
      {&ViewHover::QuadCorner, 1, 1, 22},
      {&ViewHover::QuadFace, 2, 4, 16},
      {&ViewHover::QuadCorner, 2, 1, 15},
      {&ViewHover::Empty, 1, 0, 0},
  };
  UseTool(kCmdToolRegionSmall);
  for (const Case& c : cases) {
    mPrefs.mHilite = c.hilite;
    mView->Render();  // a new frame drops any outline
    EXPECT_EQ(mView->mPreHighlight, nullptr);
    mView->UpdatePreHighlight((this->*c.where)());
    const auto& held = mView->GetQView()->GetHeldSegments();
    EXPECT_EQ(static_cast<int>(held.size()), c.count == 2 ? 1 : c.count);
    if (c.count > 0) {
      EXPECT_EQ(mView->mPreHighlightCount, c.count);
      for (const CvOverlaySegment& s : held) EXPECT_EQ(s.mKind, c.kind);
    }
  }
  // Moving within the outlined vertex changes nothing and draws nothing.
  mPrefs.mHilite = 1;
  mView->UpdatePreHighlight(QuadCorner());
  const int shown = mView->mFramesShown;
  const int drawn = mView->mFramesDrawn;
  const void* element = mView->mPreHighlight;
  mView->UpdatePreHighlight(QuadCorner());
  EXPECT_EQ(mView->mPreHighlight, element);
  EXPECT_EQ(mView->mFramesShown, shown);
  EXPECT_EQ(mView->mFramesDrawn, drawn);
  // Another element erases the old outline first.
  mView->UpdatePreHighlight(TriangleFace());
  EXPECT_EQ(mView->GetQView()->GetHeldSegments().size(), 3u);
  // Without the preference nothing is outlined; with another tool a shown
  // outline goes.
  mView->Render();
  mPrefs.mHilite = 0;
  mView->UpdatePreHighlight(QuadFace());
  EXPECT_TRUE(mView->GetQView()->GetHeldSegments().empty());
  mPrefs.mHilite = 1;
  mView->UpdatePreHighlight(QuadFace());
  UseTool(kCmdToolHand);
  mView->UpdatePreHighlight(QuadFace());
  EXPECT_EQ(mView->mPreHighlight, nullptr);
  EXPECT_TRUE(mView->GetQView()->GetHeldSegments().empty());
}

TEST_F(ViewHover, TheOutlineIsDrawnOverTheStoredFrame) {
  UseTool(kCmdToolRegionSmall);
  mView->Render();
  CvGuiTest::Pump();
  const wxImage before = apptest::ImageOf(mView->GetShownFrame());
  const int drawn = mView->mFramesDrawn;
  mView->UpdatePreHighlight(QuadFace());
  CvGuiTest::Pump();
  const wxImage after = apptest::ImageOf(mView->GetShownFrame());
  EXPECT_EQ(mView->mFramesDrawn, drawn) << "the scene is not drawn again for an outline";
  EXPECT_GT(apptest::CountDifferent(before, after, 10), 20);
}

// ---- Mirror partner, numeric readout, enter and leave ----------------------------

TEST_F(ViewHover, TheFollowToolShowsTheMirrorPartnerOfTheVertexUnderTheMouse) {
  CvMVertex* a = nullptr;
  CvMVertex* b = nullptr;
  for (CvMVertex* v : *mQuad->mVertices) {
    if (a == nullptr) {
      a = v;
    } else if (b == nullptr) {
      b = v;
    }
  }
  ASSERT_NE(b, nullptr);
  a->mPartner = b;
  b->mPartner = a;
  UseTool(kCmdToolManga);
  int32_t overA = 0;
  {
    CvMatrix world;
    mQuad->GetTransform(world);
    CvVec3 w;
    CvMatrixTransformPoint(&world, &a->mPos, &w);
    overA = Over(w);
  }
  mView->HighlightMirrorPick(overA);
  EXPECT_EQ(mView->mMirrorShown, 1);
  ASSERT_EQ(mView->GetQView()->GetHeldSegments().size(), 1u);
  EXPECT_EQ(mView->GetQView()->GetHeldSegments()[0].mKind, 11);
  // The same vertex again changes nothing; empty space erases the line.
  mView->HighlightMirrorPick(overA);
  EXPECT_EQ(mView->GetQView()->GetHeldSegments().size(), 1u);
  mView->HighlightMirrorPick(Empty());
  EXPECT_EQ(mView->mMirrorShown, 0);
  EXPECT_TRUE(mView->GetQView()->GetHeldSegments().empty());
  a->mPartner = nullptr;
  b->mPartner = nullptr;
}

TEST_F(ViewHover, TheDrawingToolsShowThePointOnTheReferencePlaneInTheNumericWindow) {
  // The program has one numeric window: the running program's when there
  // is one (a second would take its place for good), else one of our own.
  CNumInputDialog* window = CNumInputDialog::Get();
  const bool own = window == nullptr;
  if (own) window = new CNumInputDialog(mTop);
  window->Show();
  CvGuiTest::Pump();
  UseTool(kCmdToolPolyline);
  const int32_t p = QuadFace();
  mView->HoverAtPoint(p);
  CvVec3 expected{0, 0, 0};
  ASSERT_EQ(mView->GetQView()->MouseRayOnAxisPlane(p, mDoc->GetDocObj()->GetViewScene(), &expected), 0);
  EXPECT_TRUE(window->IsLive());
  EXPECT_NEAR(window->mDisplay[0], expected.x, 1e-9);
  EXPECT_NEAR(window->mDisplay[1], expected.y, 1e-9);
  EXPECT_NEAR(window->mDisplay[2], expected.z, 1e-9);
  EXPECT_EQ(mView->mHoverCursor, 267);
  if (own) {
    window->Destroy();
  } else {
    window->Hide();
  }
  CvGuiTest::Pump();
}

TEST_F(ViewHover, EnteringAndLeavingMarkTheViewObjectHovered) {
  CvQView* qv = mView->GetQView();
  mView->OnMouseLeaveView();
  EXPECT_FALSE(qv->IsHovered());
  mView->OnMouseEnterView();
  EXPECT_TRUE(qv->IsHovered());
  mView->OnMouseEnterView();
  EXPECT_TRUE(qv->IsHovered());
  mView->OnMouseLeaveView();
  EXPECT_FALSE(qv->IsHovered());
}

// ---- Keys ------------------------------------------------------------------------

class ViewPolylineKeys : public ViewHover {
 protected:
  void SetUp() override {
    ViewHover::SetUp();
    gPoly = PolylineSeen();
    mSavedMaker = CvSetToolMaker(CvToolClass::kPolyline, &MakePolylineProbe);
    UseTool(kCmdToolPolyline);
  }
  void TearDown() override {
    CvSetToolMaker(CvToolClass::kPolyline, mSavedMaker);
    gAppState.mKeyFromFrame = 0;
    ViewHover::TearDown();
  }
  void Click(int32_t p) {
    CvQTrackDriver* d = mView->GetToolDriver();
    d->OnLButtonDown(CvPackedX(p), CvPackedY(p));
    d->OnLButtonUp(CvPackedX(p), CvPackedY(p));
  }
  bool Key(short vk, bool fromFrame) {
    gAppState.mKeyFromFrame = fromFrame ? 1 : 0;
    const bool taken = mView->HandleViewKey(vk, false, false, false);
    gAppState.mKeyFromFrame = 0;
    return taken;
  }
  CvToolMaker mSavedMaker = nullptr;
};

TEST_F(ViewPolylineKeys, BackspaceTakesBackAPointOnlyWhenTheFrameForwardsIt) {
  Click(QuadFace());
  Click(TriangleFace());
  CvQTrack* kept = mView->GetToolDriver()->KeptTool();
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(static_cast<PolylineProbe*>(kept)->mPoints, 2);
  // Typed straight into the view: nothing.
  EXPECT_FALSE(Key(VK_BACK, false));
  EXPECT_EQ(gPoly.removed, 0);
  // Forwarded: the last point goes, the marks are drawn again.
  EXPECT_TRUE(Key(VK_BACK, true));
  EXPECT_EQ(gPoly.removed, 1);
  EXPECT_EQ(mView->GetToolDriver()->KeptTool(), kept);
  // Delete takes the last one and the tool with it.
  EXPECT_TRUE(Key(VK_DELETE, true));
  EXPECT_EQ(gPoly.removed, 2);
  EXPECT_EQ(mView->GetToolDriver()->KeptTool(), nullptr);
}

TEST_F(ViewPolylineKeys, EnterFinishesTheKeptPolylineAndMovesTheRubberBandBefore) {
  Click(QuadFace());
  ASSERT_NE(mView->GetToolDriver()->KeptTool(), nullptr);
  // Between presses the band follows the mouse and the hover point moves.
  mView->TrackPolylineRubber(TriangleFace());
  EXPECT_EQ(gPoly.rubberEnds, 1);
  EXPECT_EQ(mView->mHoverPointChanged, 1);
  EXPECT_TRUE(Key(VK_RETURN, true));
  EXPECT_EQ(gPoly.finishes, 1);
  EXPECT_EQ(mView->GetToolDriver()->KeptTool(), nullptr);
  // Nothing kept: Enter is not the view's.
  EXPECT_FALSE(Key(VK_RETURN, true));
  // Another tool ends a kept polyline at the next move.
  Click(QuadFace());
  UseTool(kCmdToolHand);
  mView->TrackPolylineRubber(TriangleFace());
  EXPECT_EQ(mView->GetToolDriver()->KeptTool(), nullptr);
}

TEST_F(ViewHover, AxisViewKeysTurnThePerspectivePaneToAStandardDirection) {
  CvQView* qv = mView->GetQView();
  qv->SetProjectionKind(kCvProjLens, true);
  struct Case {
    int kind;
    double a, b, c;
  };
  const Case cases[] = {{0, 0, 0, 0}, {1, 0, -kHalfPi, 0}, {2, -kHalfPi, 0, 0}, {3, kHalfPi, 0, 0}, {4, 0, kHalfPi, 0}};
  for (const Case& c : cases) {
    mView->ShowAxisView(c.kind);
    double a = 9, b = 9, cc = 9;
    mView->GetAngles(&a, &b, &cc);
    EXPECT_NEAR(a, c.a, 1e-9) << c.kind;
    EXPECT_NEAR(b, c.b, 1e-9) << c.kind;
    EXPECT_NEAR(cc, c.c, 1e-9) << c.kind;
    EXPECT_EQ(qv->GetProjectionKind(), kCvProjOrthographic);
  }
  // An unknown kind turns nothing; a manga scene turns nothing.
  mView->ShowAxisView(9);
  double a = 9, b = 9, c = 9;
  mView->GetAngles(&a, &b, &c);
  EXPECT_NEAR(b, kHalfPi, 1e-9);
  mDoc->GetDocObj()->SetMangaMode(true);
  mView->ShowAxisView(0);
  mView->GetAngles(&a, &b, &c);
  EXPECT_NEAR(b, kHalfPi, 1e-9);
  mDoc->GetDocObj()->SetMangaMode(false);
}

TEST_F(ViewHover, DigitKeysSetTheSharpnessOfTheSelectedLines) {
  // The main frame reaches the view through its key interface.
  auto* keys = dynamic_cast<CViewKeyHandler*>(static_cast<wxWindow*>(mView));
  ASSERT_NE(keys, nullptr);
  CvMDocObj* scene = mDoc->GetDocObj();
  CvMLine* line = nullptr;
  for (CvMLine* l : *mQuad->mLines) {
    if ((l->mFlags & kCvLineDiagonal) == 0) line = l;
  }
  ASSERT_NE(line, nullptr);
  // No selection: nothing happens.
  keys->SetLineSharpnessByDigit('7');
  EXPECT_EQ(line->GetSharpness(), 0);
  EXPECT_TRUE(mBoxes.texts.empty());

  line->mFlags |= kCvLineSelected;
  mQuad->InvalidateSelectionCache();
  // A held modifier or a manga scene leaves the key alone.
  mKeys.held.insert(VK_SHIFT);
  keys->SetLineSharpnessByDigit('7');
  mKeys.held.clear();
  scene->SetMangaMode(true);
  keys->SetLineSharpnessByDigit('7');
  scene->SetMangaMode(false);
  EXPECT_EQ(line->GetSharpness(), 0);

  // The quad shows no surface: the user is told, and the rate is set all
  // the same, as one undo step.
  keys->SetLineSharpnessByDigit('7');
  EXPECT_FALSE(CvFailed());
  EXPECT_EQ(line->GetSharpness(), 178);
  EXPECT_EQ(mBoxes.texts, std::vector<std::string>{"dialog 319"});
  EXPECT_TRUE(mDoc->IsModified());
  keys->SetLineSharpnessByDigit('0');
  EXPECT_EQ(line->GetSharpness(), 0);
  scene->UndoRedo(false);
  EXPECT_EQ(line->GetSharpness(), 178);
}

}  // namespace morvex_view_hover_test
