// The main view on a real document in a real window: frames of every
// display mode on both paths against off-screen frames of the same view,
// the skip rules, partial repaints and overlay redraws that reuse the stored
// frame, one report per run of failing frames, and printing.
#include <GL/gl.h>
#include <wx/dcmemory.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wx/print.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "AppTestSupport.h"
#include "anim/CvMAnim.h"
#include "app/CAppState.h"
#include "platform/wx/CvWxGLCanvas.h"
#include "platform/CvGLContext.h"
#include "core/CvHost.h"
#include "core/CvQFile.h"
#include "scene/CvMDocObj.h"
#include "support/CvRecordingImp.h"
#include "tools/CvQTrack.h"
#include "view/CvQImpGL.h"
#include "view/CvQView.h"

namespace morvex_view_test {

using apptest::AppWindowTest;

class MainViewTest : public AppWindowTest {
 protected:
  CMorvexView* SingleView(bool hard) {
    gAppState.mUseHardView = hard ? 1 : 0;
    CMorvexDoc* doc = NewDocument(true, false);
    CMorvexView* view = doc->GetFirstView();
    EXPECT_NE(view, nullptr);
    EXPECT_NE(view->GetQView(), nullptr);
    return view;
  }
  // The stored frame as a top-first image.
  static wxImage Stored(CMorvexView* view) {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(view->ReadStoredFrame(rgba, w, h));
    return apptest::ImageFromBottomUp(rgba, w, h);
  }
  // Draws the view's scene once more, off-screen, into the view object's
  // own framebuffer and answers that frame: what the view must have shown.
  static wxImage OffscreenReference(CMorvexView* view) {
    CvQImp* renderer = view->GetQView()->GetRenderer();
    const bool saved = renderer->DrawsToWindow();
    renderer->SetDrawToWindow(false);
    view->mProjectionDirty = 1;
    view->Render();
    renderer->SetDrawToWindow(saved);
    return Stored(view);
  }
};

// A view reads the program's camera-drag flag, which the camera tools and
// windows raise, where it is kept: frames drawn meanwhile are not timed, and
// after a slow frame the objects draw the quick way.
TEST_F(MainViewTest, FramesFollowTheProgramsCameraDragFlag) {
  CMorvexView* view = SingleView(false);
  CvQView* qv = view->GetQView();
  uint32_t now = 0;
  uint32_t step = 800;
  CvGetHost().tickCount = [&] { return now += step; };
  // The clock reads this test's locals: put it and the flag back however
  // the test ends.
  struct Restore {
    ~Restore() {
      gViewNavigating = 0;
      CvResetHost();
    }
  } restore;
  ASSERT_EQ(gViewNavigating, 0);
  view->mProjectionDirty = 1;
  ASSERT_TRUE(view->Render());
  const int slow = qv->GetLastFrameMs();
  EXPECT_GE(slow, 800);
  EXPECT_FALSE(qv->IsSlowRedraw());
  gViewNavigating = 1;
  EXPECT_TRUE(qv->IsSlowRedraw());
  step = 1;
  view->mProjectionDirty = 1;
  ASSERT_TRUE(view->Render());
  EXPECT_EQ(qv->GetLastFrameMs(), slow);
  gViewNavigating = 0;
  view->mProjectionDirty = 1;
  ASSERT_TRUE(view->Render());
  EXPECT_LT(qv->GetLastFrameMs(), 100);
  EXPECT_FALSE(qv->IsSlowRedraw());
}

TEST_F(MainViewTest, EveryDisplayModeShowsTheFrameItDrewOffscreen) {
  CMorvexView* view = SingleView(false);
  std::set<std::vector<unsigned char>> distinct;
  for (int mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE(mode);
    view->GetQView()->SetDisplayMode(mode);
    view->mProjectionDirty = 1;
    ASSERT_TRUE(view->Render());
    // The bitmap shown in the window is the stored frame (the overlay pass
    // of a scene without selection adds nothing here).
    const wxImage shown = apptest::ImageOf(view->GetShownFrame());
    const wxImage stored = Stored(view);
    ASSERT_EQ(shown.GetWidth(), 480);
    ASSERT_EQ(shown.GetHeight(), 360);
    EXPECT_EQ(apptest::CountDifferent(shown, stored, 0), 0);
    // The scene is there, and the frame is the one the view object draws.
    EXPECT_GT(apptest::CountNonBackground(shown), 2000);
    const wxImage again = OffscreenReference(view);
    EXPECT_EQ(apptest::CountDifferent(shown, again, 0), 0);
    distinct.insert(std::vector<unsigned char>(shown.GetData(), shown.GetData() + 480 * 360 * 3));
  }
  // The modes draw differently (wire, shaded, surfaces, manga tones ...).
  EXPECT_GE(distinct.size(), 4u);
}

TEST_F(MainViewTest, HardViewDrawsOnItsCanvasTheSameFrameAsOffscreen) {
  if (!CvWxGLCanvas::IsAvailable()) GTEST_SKIP() << "the display offers no GLX frame buffer";
  CMorvexView* view = SingleView(true);
  ASSERT_NE(view->GetCanvas(), nullptr);
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return view->GetCanvas()->IsShownOnScreen(); }));
  for (int mode : {1, 2, 3, 6}) {
    SCOPED_TRACE(mode);
    view->GetQView()->SetDisplayMode(mode);
    view->mProjectionDirty = 1;
    ASSERT_TRUE(view->Render());
    CvGLContext* context = view->GetQView()->GetGLContext();
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(context->IsOffscreen());
    // Nothing stays current after the frame.
    EXPECT_EQ(CvGLContext::Current(), nullptr);
    const wxImage direct = Stored(view);
    ASSERT_EQ(direct.GetWidth(), 480);
    EXPECT_GT(apptest::CountNonBackground(direct), 2000);
    const wxImage reference = OffscreenReference(view);
    ASSERT_EQ(reference.GetWidth(), 480);
    // Same rasteriser, same scene, same camera: the same picture, give or
    // take a few edge pixels.
    EXPECT_LT(apptest::CountDifferent(direct, reference, 8), 480 * 360 / 200);
  }
}

// The window path reaches OpenGL only through the view's renderer: with the
// recording renderer passing every call on to the OpenGL one, a frame shows
// its stored frame, overlay pass and buffer swap, and an overlay-only redraw
// draws the stored frame back under the overlay; the frame is still the one
// the view draws off-screen.
TEST_F(MainViewTest, HardViewCompositesThroughTheRenderer) {
  if (!CvWxGLCanvas::IsAvailable()) GTEST_SKIP() << "the display offers no GLX frame buffer";
  CMorvexView* view = SingleView(true);
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return view->GetCanvas()->IsShownOnScreen(); }));
  auto* recording = new CvRecordingImp(std::make_unique<CvQImpGL>());
  view->GetQView()->SetRenderer(recording);
  view->GetQView()->SetDisplayMode(2);
  view->mProjectionDirty = 1;
  ASSERT_TRUE(view->Render());
  const auto index = [&](const std::string& call) {
    const auto& calls = recording->mCalls;
    return static_cast<int>(std::find(calls.begin(), calls.end(), call) - calls.begin());
  };
  const int size = static_cast<int>(recording->mCalls.size());
  EXPECT_LT(index("RenderFrame()"), index("StoreFrame(480 360)"));
  EXPECT_LT(index("StoreFrame(480 360)"), index("SwapBuffers()"));
  EXPECT_LT(index("SwapBuffers()"), index("Finish()"));
  EXPECT_LT(index("Finish()"), size);
  const wxImage drawn = Stored(view);

  view->GetQView()->AddOverlaySegment(CvVec3{10, 10, 0}, CvVec3{200, 120, 0}, 10);
  recording->Clear();
  view->RedrawOverlay();
  EXPECT_EQ(index("RenderFrame()"), static_cast<int>(recording->mCalls.size()));  // the scene is not drawn again
  EXPECT_LT(index("DrawStoredFrame(480 360)"), index("DrawLines2D(2 bottom 10,350 200,240)"));
  EXPECT_LT(index("DrawLines2D(2 bottom 10,350 200,240)"), index("SwapBuffers()"));
  EXPECT_LT(index("SwapBuffers()"), static_cast<int>(recording->mCalls.size()));
  // The stored frame stays clean of the overlay, and it is the off-screen frame.
  EXPECT_EQ(apptest::CountDifferent(Stored(view), drawn, 0), 0);
  EXPECT_LT(apptest::CountDifferent(drawn, OffscreenReference(view), 8), 480 * 360 / 200);
}

// The surface a view takes a camera on: the one the main view installs.
CvGLWindowSurface* CameraSurface(CvQView* view) {
  return CvQView::sCameraSurface != nullptr ? CvQView::sCameraSurface(view) : nullptr;
}

// A camera key sets the camera with the active view window's own surface
// taken (the window keeps it: there is nothing to give back) and leaves no
// context current; with no active view it goes without one.
TEST_F(MainViewTest, CameraKeysSetTheCameraOnTheActiveViewsSurface) {
  if (!CvWxGLCanvas::IsAvailable()) GTEST_SKIP() << "the display offers no GLX frame buffer";
  CMorvexView* view = SingleView(true);
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return view->GetCanvas()->IsShownOnScreen(); }));
  ASSERT_TRUE(view->Render());
  CMorvexView::InstallCameraKeySurface(true);
  CvMDocObj* scene = view->GetDocument()->GetDocObj();
  CvQView* camera = view->GetQView();
  for (CMorvexView* active : {view, static_cast<CMorvexView*>(nullptr)}) {
    SCOPED_TRACE(active != nullptr ? "active view" : "no active view");
    gAppState.mActiveView = active;
    CvGLWindowSurface* own = active != nullptr ? active->GetCanvas()->Surface() : nullptr;
    EXPECT_EQ(own != nullptr, active != nullptr);
    EXPECT_EQ(CameraSurface(camera), own);
    CvMAnimCameraKey key;
    key.Capture(nullptr, camera, "camera");
    key.mProjectionKind = camera->GetProjectionKind() == kCvProjLens ? kCvProjOrthographic : kCvProjLens;
    key.mLensAngle = 35;
    key.mTarget = CvVec3{1.0, 2.0, 3.0};
    key.mDistance = 12.5;
    key.Apply(scene, camera);
    EXPECT_EQ(camera->GetProjectionKind(), key.mProjectionKind);
    EXPECT_EQ(camera->GetTarget().y, 2.0);
    EXPECT_EQ(camera->GetDistance(), 12.5);
    EXPECT_EQ(CvGLContext::Current(), nullptr);
    // The next frame draws with the key's camera, on the same surface.
    EXPECT_TRUE(view->Render());
    EXPECT_EQ(CameraSurface(camera), own);
  }
  CMorvexView::InstallCameraKeySurface(false);
  EXPECT_EQ(CameraSurface(camera), nullptr);
}

TEST_F(MainViewTest, TinyClientAreasDrawNothingAndHoldNoContext) {
  CMorvexView* view = SingleView(false);
  struct Case {
    wxSize size;
    bool drawn;
  };
  const Case cases[] = {{{2, 300}, false}, {{300, 2}, false}, {{9, 9}, false}, {{3, 3}, false},
                        {{10, 9}, true},   {{9, 10}, true},   {{200, 150}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size.x << "x" << c.size.y);
    view->SetSize(c.size);
    EXPECT_EQ(view->GetClientSize(), c.size);
    const int before = view->mFramesDrawn;
    EXPECT_EQ(view->Render(), c.drawn);
    EXPECT_EQ(view->mFramesDrawn, before + (c.drawn ? 1 : 0));
    EXPECT_EQ(CvGLContext::Current(), nullptr);
  }
}

TEST_F(MainViewTest, PartialRepaintsAndOverlayRedrawsReuseTheStoredFrame) {
  for (bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard view" : "off-screen");
    if (hard && !CvWxGLCanvas::IsAvailable()) continue;
    CMorvexView* view = SingleView(hard);
    wxWindow* surface = hard ? static_cast<wxWindow*>(view->GetCanvas()) : view;
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return surface->IsShownOnScreen(); }));
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return view->mFramesDrawn > 0; }));
    CvGuiTest::Pump();
    const int drawn = view->mFramesDrawn;
    int shown = view->mFramesShown;

    // A paint of part of the window shows the stored frame.
    surface->RefreshRect(wxRect(10, 10, 40, 30), false);
    surface->Update();
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return view->mFramesShown > shown; }));
    EXPECT_EQ(view->mFramesDrawn, drawn);
    shown = view->mFramesShown;

    // An overlay-only redraw with an unchanged camera does not draw the
    // scene either, and leaves the overlay mode as it was.
    view->GetQView()->AddOverlaySegment(CvVec3{10, 10, 0}, CvVec3{200, 120, 0}, 10);
    view->RedrawOverlay();
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return view->mFramesShown > shown; }));
    EXPECT_EQ(view->mFramesDrawn, drawn);
    EXPECT_EQ(view->GetQView()->GetOverlayMode(), 0);

    // A whole-window paint after a resize draws the scene again.
    view->GetParentFrame()->SetContentSize(wxSize(400, 300));
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return view->mFramesDrawn > drawn; }));
    EXPECT_EQ(view->mLastViewRect.right, 400);
  }
}

TEST_F(MainViewTest, AFailingRunOfFramesIsReportedOnce) {
  CMorvexView* view = SingleView(false);
  ASSERT_TRUE(view->Render());
  // Two frames that end with a hard error (out of memory), then a good one,
  // then another failure.
  for (int round = 0; round < 2; ++round) {
    CvOutOfMemory();
    EXPECT_FALSE(view->Render());
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
  EXPECT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_EQ(view->mRenderErrorCount, 2);
  EXPECT_TRUE(view->Render());
  EXPECT_EQ(view->mRenderErrorCount, 0);
  CvOutOfMemory();
  EXPECT_FALSE(view->Render());
  EXPECT_EQ(mBoxes.texts.size(), 2u);
  EXPECT_TRUE(view->Render());
}

TEST_F(MainViewTest, ViewBlocksKeepTheViewTypeAndForceANewProjection) {
  CMorvexView* view = SingleView(false);
  ASSERT_TRUE(view->Render());
  view->ApplyViewType(1054, false);
  view->SetScale(3.25);
  const auto bytes = [&] {
    const int fd = memfd_create("view", 0);
    {
      CvQFile f(fd);
      view->WriteViewBlock(f);
      f.FlushBuffer();
    }
    return fd;
  }();
  ASSERT_GE(bytes, 0);
  view->ApplyViewType(1056, true);
  view->SetScale(1.0);
  ASSERT_TRUE(view->Render());
  EXPECT_EQ(view->mProjectionDirty, 0);
  lseek(bytes, 0, SEEK_SET);
  {
    CvQFile f(bytes);
    view->ReadViewBlock(f);
  }
  EXPECT_EQ(view->mViewType, 1054);
  EXPECT_DOUBLE_EQ(view->GetScale(), 3.25);
  EXPECT_EQ(view->mProjectionDirty, 1);
}

TEST_F(MainViewTest, PrintPreviewAndPrinterPagesScaleTheViewByResolution) {
  CMorvexView* view = SingleView(false);
  ASSERT_TRUE(view->Render());
  const wxImage shown = apptest::ImageOf(view->GetShownFrame());

  // The print preview command opens the printing framework's preview,
  // which draws the view's one page through the print path.
  EXPECT_EQ(view->mProjectionDirty, 0);
  view->OnFilePrintPreview();
  wxPreviewFrame* previewFrame = nullptr;
  for (wxWindow* w : wxTopLevelWindows) {
    if (auto* f = dynamic_cast<wxPreviewFrame*>(w)) previewFrame = f;
  }
  ASSERT_NE(previewFrame, nullptr);
  CvGuiTest::Pump();
  EXPECT_EQ(view->mProjectionDirty, 1);
  // Closed as the user closes it: the preview frees what its modality
  // holds only on its close event.
  previewFrame->Close(true);
  CvGuiTest::Pump();
  ASSERT_TRUE(view->Render());

  // A page at twice the screen resolution holds the view at twice its size.
  std::unique_ptr<wxPrintout> printout(view->CreatePrintout());
  const wxImage printed = CvGuiTest::PrintFirstPage(*printout, 1000, 760);
  ASSERT_TRUE(printed.IsOk());
  // The view's background fills 960 x 720 pixels; beyond that the page is
  // untouched.
  const unsigned char* bg = shown.GetData();
  auto at = [&](int x, int y) { return printed.GetData() + (y * printed.GetWidth() + x) * 3; };
  EXPECT_EQ(at(955, 5)[0], bg[0]);
  EXPECT_EQ(at(5, 715)[1], bg[1]);
  EXPECT_EQ(at(970, 5)[0], 0);
  EXPECT_EQ(at(5, 730)[0], 0);
  // The scene is there, scaled: the shown frame's middle row matches the
  // printed row at twice its coordinates.
  int same = 0;
  for (int x = 0; x < 480; ++x) {
    const unsigned char* s = shown.GetData() + (180 * 480 + x) * 3;
    const unsigned char* p = at(2 * x, 360);
    if (std::abs(s[0] - p[0]) < 40 && std::abs(s[1] - p[1]) < 40 && std::abs(s[2] - p[2]) < 40) ++same;
  }
  EXPECT_GT(same, 400);
  // The next frame on screen sets its target up again.
  EXPECT_EQ(view->mProjectionDirty, 1);
  EXPECT_TRUE(view->Render());
}

}  // namespace morvex_view_test
