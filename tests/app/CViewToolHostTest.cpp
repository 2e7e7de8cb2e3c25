// What the main view's tool driver asks of the program around a drag, on
// the real application with real mouse input: the remembered soft-selection
// tool behind Ctrl, the held-key tools and the camera windows they leave
// behind, the eyedropper's material in the swatch and the palette, the
// magnifier's scale in the four-view panes, the animation camera kept in
// step with the view, and the scene's bone groups.
#include <gtest/gtest.h>
#include <wx/utils.h>

#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <set>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "anim/CvMBoneObj.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvKeys.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxKeys.h"
#include "scene/CvMDocObj.h"
#include "support/HeldKeys.h"
#include "support/VecExpect.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackDriver.h"
#include "ui/CAngleDialog.h"
#include "ui/CToolDialog.h"
#include "view/CvQView.h"

namespace view_tool_host_test {

using apptest::App;

// What the recording tools saw.
struct Seen {
  int selectPresses = 0;
  int lassoPresses = 0;
  int regionPresses = 0;
  int range = -1;
  int outside = -1;
};
Seen gSeen;

class SelectTrack : public CvQTrack {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override {
    ++gSeen.selectPresses;
    return CvQTrack::OnButtonDown(point, tick, view, scene);
  }
};
class LassoTrack : public CvQTrack {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override {
    ++gSeen.lassoPresses;
    return CvQTrack::OnButtonDown(point, tick, view, scene);
  }
};
// A region tool that keeps the soft-selection range it is given.
class RegionTrack : public CvQTrack, public CvSoftRangeOps {
 public:
  void SetSoftRange(int level) override { gSeen.range = level; }
  void SetSoftOutside(int on) override { gSeen.outside = on; }
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override {
    ++gSeen.regionPresses;
    return CvQTrack::OnButtonDown(point, tick, view, scene);
  }
};
CvQTrack* MakeSelect() { return new SelectTrack(); }
CvQTrack* MakeLasso() { return new LassoTrack(); }
CvQTrack* MakeRegion() { return new RegionTrack(); }

// The translation of a transform.
CvVec3 Placement(const CvMatrix& m) { return CvVec3{m.m[12], m.m[13], m.m[14]}; }

using testsupport::Distance;

// A document of the real application, its view the active one.
class ViewToolHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    mPrefs.Take();
    apptest::StartWithNoDocuments();
    gSeen = Seen();
    mFrame = App().GetMainFrame();
    ASSERT_NE(mFrame, nullptr);
    mView = apptest::NewStandardView();
    ASSERT_NE(mView, nullptr);
    gAppState.mActiveView = mView;
    mScene = mView->GetDocument()->GetDocObj();
    mSavedKeys = gGlobals.mKeyState;
    gGlobals.mKeyState = &mKeys;
    mSavedLevels = {gAppState.mRangeLevels[0], gAppState.mRangeLevels[1], gAppState.mRangeLevels[2]};
    mSavedBoneMod = gGlobals.mPrefs->mBoneMod;
    gGlobals.mPrefs->mBoneMod = 0;
    mSaved[0] = CvSetToolMaker(CvToolClass::kSelect, &MakeSelect);
    mSaved[1] = CvSetToolMaker(CvToolClass::kLasso, &MakeLasso);
    mSaved[2] = CvSetToolMaker(CvToolClass::kVertexMove, &MakeRegion);
    apptest::LookFront(mView->GetQView(), CvVec3{0, 0, 0});
    mView->Render();
    // No tool window lies over the points the pointer goes to.
    mAside.emplace();
    // The new window settles where the mouse will find it.
    const wxPoint c = Centre();
    ASSERT_TRUE(CvGuiTest::PumpUntil([&] {
      CvGuiTest::MoveTo(mView, c);
      CvGuiTest::Pump(2);
      CvQTrackDriver* d = mView->GetToolDriver();
      return d->LastMouseX() == c.x && d->LastMouseY() == c.y;
    }));
    ASSERT_TRUE(apptest::PressesReach(mView));
    gSeen = Seen();
  }
  void TearDown() override {
    CvSetToolMaker(CvToolClass::kSelect, mSaved[0]);
    CvSetToolMaker(CvToolClass::kLasso, mSaved[1]);
    CvSetToolMaker(CvToolClass::kVertexMove, mSaved[2]);
    for (int i = 0; i < 3; ++i) gAppState.mRangeLevels[i] = mSavedLevels[i];
    gGlobals.mKeyState = mSavedKeys;
    gGlobals.mPrefs->mBoneMod = mSavedBoneMod;
    CvMClipboard::Get().ResetMaterialParams();
    mFrame->ClearTempTool();
    mAside.reset();
    App().CloseAllDocuments();
    CvGuiTest::Pump();
    mPrefs.Release();
    CvClearError();
  }

  wxPoint Centre() const { return wxPoint(mView->GetClientSize().x / 2, mView->GetClientSize().y / 2); }
  // Each press starts at a new point and after the double-click time, so
  // that the window system never makes it a double click.
  wxPoint NextPoint() {
    ++mPresses;
    wxMilliSleep(450);
    return Centre() + wxPoint(12 * (mPresses % 5) - 24, 9 * (mPresses % 3) - 9);
  }
  void DragAcross() {
    const wxPoint from = NextPoint();
    CvGuiTest::Drag(mView, from, from + wxPoint(40, 25), 3);
    CvGuiTest::Pump();
  }
  void ClickAt(wxPoint p) {
    wxMilliSleep(450);
    CvGuiTest::Click(mView, p);
    CvGuiTest::Pump();
  }
  bool Key(CvKeyInput::Kind kind, short key) {
    CvKeyInput input;
    input.mKind = kind;
    input.mKey = key;
    return mFrame->HandleShortcutKey(input);
  }

  apptest::TestPrefs mPrefs;
  CMainFrame* mFrame = nullptr;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  testsupport::KeySet mKeys;
  CvKeyState* mSavedKeys = nullptr;
  std::array<int, 3> mSavedLevels{};
  int mSavedBoneMod = 0;
  CvToolMaker mSaved[3] = {};
  int mPresses = 0;
  std::optional<apptest::ToolWindowsAside> mAside;
};

TEST_F(ViewToolHostTest, CtrlGivesTheSelectionToolsTheLastSoftSelectionTool) {
  gAppState.mRangeLevels[0] = 2;
  gAppState.mRangeLevels[1] = 4;
  gAppState.mRangeLevels[2] = 7;
  struct Case {
    int region;    // the soft-selection tool chosen last
    int tool;      // the current tool
    bool ctrl;
    int lasso, regionPresses, range, outside;
  };
  const Case cases[] = {
      {kCmdToolRegionLarge, kCmdToolLasso, false, 1, 0, -1, -1},  // without Ctrl the lasso itself
      {kCmdToolRegionLarge, kCmdToolLasso, true, 0, 1, 7, -1},    // the large range
      {kCmdToolRegionMedium, kCmdToolStroke, true, 0, 1, 4, -1},  // the medium range
      {kCmdToolRegionHard, kCmdToolFence, true, 0, 1, 1, 0},      // hard: no soft fall-off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.region);
    SCOPED_TRACE(c.tool);
    gSeen = Seen();
    mFrame->SelectTool(c.region);
    mFrame->SelectTool(c.tool);
    ASSERT_EQ(mFrame->GetCurrentTool(), c.tool);
    EXPECT_EQ(mFrame->GetSoftSelectTool(), c.region);
    if (c.ctrl) mKeys.held = {VK_CONTROL};
    DragAcross();
    mKeys.held.clear();
    EXPECT_EQ(gSeen.lassoPresses, c.lasso);
    EXPECT_EQ(gSeen.regionPresses, c.regionPresses);
    EXPECT_EQ(gSeen.range, c.range);
    EXPECT_EQ(gSeen.outside, c.outside);
    EXPECT_EQ(mFrame->GetCurrentTool(), c.tool) << "the frame's tool is unchanged";
    mView->EndKeptTools();
  }
}

TEST_F(ViewToolHostTest, AHeldKeysToolReturnsAndTheCameraWindowsFollowTheView) {
  auto* angle = dynamic_cast<CAngleDialog*>(gAppState.mAngleWindow);
  ASSERT_NE(angle, nullptr);
  mFrame->SelectTool(kCmdToolSelect);
  mFrame->ClearTempTool();

  // Space held: the press drags the hand, the select tool stays current.
  const CvVec3 target = mView->GetQView()->GetTarget();
  mKeys.held = {VK_SPACE};
  EXPECT_TRUE(Key(CvKeyInput::kKeyDown, VK_SPACE));
  EXPECT_TRUE(mFrame->IsTempToolPending());
  DragAcross();
  EXPECT_EQ(gSeen.selectPresses, 0);
  EXPECT_GT(Distance(mView->GetQView()->GetTarget(), target), 1e-6) << "the hand panned";
  EXPECT_EQ(mFrame->GetCurrentTool(), kCmdToolSelect);
  EXPECT_FALSE(mFrame->IsTempToolPending()) << "the press took the change";

  // Released: the next press is the select tool's again.
  mKeys.held.clear();
  Key(CvKeyInput::kKeyUp, VK_SPACE);
  EXPECT_TRUE(mFrame->IsTempToolPending());
  DragAcross();
  EXPECT_EQ(gSeen.selectPresses, 1);

  // A hover move without a pending change leaves the camera windows alone;
  // with one, they show the view's camera again.
  mFrame->ClearTempTool();
  mView->GetQView()->SetScale(0.123);
  const double shown = angle->mZoom;
  ASSERT_GT(std::fabs(shown - 0.123), 1e-6);
  CvGuiTest::MoveTo(mView, Centre() + wxPoint(-30, -20));
  CvGuiTest::Pump();
  EXPECT_DOUBLE_EQ(angle->mZoom, shown);
  Key(CvKeyInput::kKeyDown, 'S');
  Key(CvKeyInput::kKeyUp, 'S');
  ASSERT_TRUE(mFrame->IsTempToolPending());
  CvGuiTest::MoveTo(mView, Centre() + wxPoint(-10, -5));
  ASSERT_TRUE(CvGuiTest::PumpUntil([&] { return !mFrame->IsTempToolPending(); }));
  EXPECT_NEAR(angle->mZoom, 0.123, 1e-12);
}

TEST_F(ViewToolHostTest, TheSceneAnswersForItsBoneGroupsWithTheBoneModeKept) {
  CvToolViewHost* host = mView->GetToolHost();
  ASSERT_NE(host, nullptr);
  EXPECT_FALSE(host->HasBoneGroups());
  CvMBoneObjInstall();
  auto* skin = new CvMMeshObj();
  {
    CvMShader* shader = skin->NewShader();
    CvMVertex* a = skin->NewVertexAt({1, 0, 0});
    CvMVertex* b = skin->NewVertexAt({2, 0, 0});
    CvMVertex* c = skin->NewVertexAt({2, 2, 0});
    skin->NewFaceFromVertices(a, b, c, shader);
    skin->EndEdit(false);
  }
  auto* lines = new CvMMeshObj();
  CvMVertex* root = lines->NewVertexAt({0, 0, 0});
  CvMVertex* tip = lines->NewVertexAt({0, 2, 0});
  root->mFlags |= kCvJointRoot;
  lines->ConnectVertices(root, tip);
  lines->EndEdit(false);
  ASSERT_TRUE(mScene->AddChild(skin));
  ASSERT_TRUE(mScene->AddChild(lines));
  mScene->SetAllObjectsSelected(false);
  skin->SetSelected(true);
  lines->SetSelected(true);
  ASSERT_NE(mScene->PlaceBones(0), nullptr);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  mScene->SetAllObjectsSelected(false);
  for (int mode : {0, 2}) {
    gGlobals.mPrefs->mBoneMod = mode;
    EXPECT_TRUE(host->HasBoneGroups()) << mode;
    EXPECT_EQ(gGlobals.mPrefs->mBoneMod, mode);
  }
}

// Views of a document in a window of the test's own.
class ViewToolHostWindowTest : public apptest::AppWindowTest {
 protected:
  void SetUp() override {
    App();
    AppWindowTest::SetUp();
    gAppState.mUseHardView = 0;
  }
  void TearDown() override {
    apptest::UseTool(0);
    CMorvexDoc::sCameraModelPath.clear();
    CvMClipboard::Get().ResetMaterialParams();
    AppWindowTest::TearDown();
  }
};

TEST_F(ViewToolHostWindowTest, TheMagnifiersZoomReachesTheOtherFlatPanes) {
  CMorvexDoc* doc = NewDocument(true, true, wxSize(600, 480));
  doc->ResetFourViews(nullptr, nullptr, false);
  CMorvexView* front = nullptr;
  std::vector<CMorvexView*> others;
  CMorvexView* perspective = nullptr;
  for (CMorvexView* v : doc->GetViews()) {
    if (v->GetViewType() == 1050) {
      front = v;
    } else if (v->GetViewType() == 1056) {
      perspective = v;
    } else {
      others.push_back(v);
    }
  }
  ASSERT_NE(front, nullptr);
  ASSERT_NE(perspective, nullptr);
  ASSERT_EQ(others.size(), 2u);
  for (CMorvexView* v : doc->GetViews()) v->Render();
  CvGuiTest::Pump();
  apptest::UseTool(kCmdToolSelect);
  ASSERT_TRUE(apptest::PressesReach(front));
  const double before = front->GetQView()->GetDistance();
  const double perspectiveDistance = perspective->GetQView()->GetDistance();
  apptest::UseTool(kCmdToolMagnify);
  const wxSize size = front->GetClientSize();
  CvGuiTest::Click(front, wxPoint(size.x / 2, (size.y + CMorvexView::kHeaderHeight) / 2));
  CvGuiTest::Pump();
  // The magnifier moves the camera in; the other flat panes take the
  // same zoom and place.
  const double after = front->GetQView()->GetDistance();
  ASSERT_LT(after, before - 1e-9) << "the magnifier zoomed";
  for (CMorvexView* v : others) {
    SCOPED_TRACE(v->GetViewType());
    EXPECT_DOUBLE_EQ(v->GetQView()->GetDistance(), after);
    EXPECT_DOUBLE_EQ(v->GetQView()->GetScale(), front->GetQView()->GetScale());
    EXPECT_LT(Distance(v->GetQView()->GetTarget(), front->GetQView()->GetTarget()), 1e-9);
  }
  EXPECT_DOUBLE_EQ(perspective->GetQView()->GetDistance(), perspectiveDistance);
  EXPECT_EQ(front->GetToolDriver()->GetDragTool(), nullptr);
}

TEST_F(ViewToolHostWindowTest, TheAnimationCameraFollowsTheViewAndTheViewTheCamera) {
  CMorvexDoc::sCameraModelPath = MORVEX_CAMERA_MODEL;
  CMorvexDoc* doc = NewDocument(true, false, wxSize(400, 300));
  CMorvexView* view = doc->GetFirstView();
  CvMDocObj* scene = doc->GetDocObj();
  scene->ToggleCamera(view->GetQView(), 0, false);
  doc->AddCameraObject();
  CvMObject* camera = scene->FindCurrentObject();
  ASSERT_NE(camera, nullptr);
  view->Render();
  CvGuiTest::Pump();
  apptest::UseTool(kCmdToolSelect);
  ASSERT_TRUE(apptest::PressesReach(view));
  CvMatrix start;
  camera->GetTransform(start);

  // A hand drag moves the view; the camera object takes its place.
  apptest::UseTool(kCmdToolHand);
  CvGuiTest::Drag(view, wxPoint(200, 150), wxPoint(260, 190), 3);
  CvGuiTest::Pump();
  CvMatrix moved;
  camera->GetTransform(moved);
  CvMatrix expected = moved;
  view->GetQView()->GetCameraTransform(&expected);
  EXPECT_GT(Distance(Placement(moved), Placement(start)), 1e-6);
  EXPECT_LT(Distance(Placement(moved), Placement(expected)), 1e-9);

  // The other way: the view takes the camera object's place.
  CvMatrix shifted = moved;
  shifted.m[12] += 3.0;
  camera->SetTransform(shifted);
  view->GetToolHost()->SyncAnimCamera(0);
  CvMatrix now = shifted;
  view->GetQView()->GetCameraTransform(&now);
  EXPECT_LT(Distance(Placement(now), Placement(shifted)), 1e-6);
}

TEST_F(ViewToolHostWindowTest, TheEyedroppersMaterialShowsInTheSwatchAndThePalette) {
  auto* palette = dynamic_cast<CToolDialog*>(gAppState.mToolPalette);
  ASSERT_NE(palette, nullptr);
  // A box facing the view, its material half see-through with a red
  // texture.
  CMorvexDoc* doc = NewDocument(false, false, wxSize(400, 300));
  CMorvexView* view = doc->GetFirstView();
  CvMDocObj* scene = doc->GetDocObj();
  CvMMeshObj* mesh = apptest::AddShape(scene, fixtures::Cube, {0, 0, 0}, 4.0);
  CvMShader* material = mesh->mShaders->First();
  material->mOpacity = 0.5;
  material->mTexture.mWidth = 4;
  material->mTexture.mHeight = 4;
  material->mTexture.mPixels = CvImageAllocPixels(4, 4);
  for (int i = 0; i < 16; ++i) {
    uint8_t* p = material->mTexture.mPixels + 4 * i;
    p[0] = 255;
    p[1] = p[2] = 0;
    p[3] = 255;
  }
  for (CvMFace* f : *mesh->mFaces) f->SetShader(material);  // with texture coordinates now
  CvBox box;
  mesh->GetWorldBounds(box);
  apptest::LookFront(view->GetQView(), CvVec3{(box.mMin.x + box.mMax.x) / 2, (box.mMin.y + box.mMax.y) / 2, 0});
  scene->CommitUndoPoint(false);
  scene->SetOperationOpen(false);
  view->GetQView()->SetDisplayMode(2);  // faces shown, so they can be picked
  view->Render();
  CvGuiTest::Pump();
  ASSERT_EQ(palette->GetValueText(CToolDialog::kOpacity)->GetLabel(), "100");

  apptest::UseTool(kCmdToolSelect);
  ASSERT_TRUE(apptest::PressesReach(view));
  apptest::UseTool(kCmdToolEyedropper);
  const wxPoint centre(view->GetClientSize().x / 2, view->GetClientSize().y / 2);
  CvGuiTest::Click(view, centre);
  CvGuiTest::Pump();
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_DOUBLE_EQ(CvMClipboard::Get().GetMaterialTransparency(), 0.5);
  EXPECT_EQ(palette->GetValueText(CToolDialog::kOpacity)->GetLabel(), "50");
  const CvBitmap* thumb = gAppState.mMainFrame->GetMaterialThumb();
  ASSERT_NE(thumb, nullptr);
  EXPECT_EQ(thumb->Width(), 55);
  EXPECT_EQ(thumb->Height(), 35);
  // Half see-through: blended over the checkerboard, never the plain red.
  bool blended = false;
  for (int y = 0; y < thumb->Height(); ++y) {
    const uint8_t* row = thumb->Row(y);
    for (int x = 0; x < thumb->Width(); ++x) {
      const uint8_t* p = row + 4 * x;  // B, G, R
      EXPECT_FALSE(p[2] == 255 && p[1] == 0 && p[0] == 0) << x << "," << y;
      blended = blended || (p[2] > p[1] && p[1] > 0);
    }
    if (HasFailure()) break;
  }
  EXPECT_TRUE(blended);

  // Opaque: the texture as it is.
  material->mOpacity = 1.0;
  wxMilliSleep(450);
  CvGuiTest::Click(view, centre + wxPoint(25, 15));
  CvGuiTest::Pump();
  EXPECT_EQ(palette->GetValueText(CToolDialog::kOpacity)->GetLabel(), "100");
  thumb = gAppState.mMainFrame->GetMaterialThumb();
  ASSERT_NE(thumb, nullptr);
  const uint8_t* p = thumb->Row(17) + 4 * 27;
  EXPECT_EQ(p[2], 255);
  EXPECT_EQ(p[1], 0);
  EXPECT_EQ(p[0], 0);
}

}  // namespace view_tool_host_test
