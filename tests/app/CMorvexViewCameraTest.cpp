// The main view's camera, projection, reference plane, display records and
// lights, driven through the camera-angle and light windows, on real
// documents in real child frames (one view and the four-view layout).
#include <cmath>

#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "core/CvKeys.h"
#include "core/CvObjectView.h"
#include "support/HeldKeys.h"
#include "tools/CvQTrack.h"
#include "ui/CAngleDialog.h"
#include "ui/CClickSlider.h"
#include "ui/CColorButton.h"
#include "ui/CLightDialog.h"
#include "ui/CWorkAreaDialog.h"
#include "view/CvQView.h"

namespace morvex_view_camera_test {

constexpr double kPi = 3.14159265358979323846;
constexpr double kHalfPi = kPi / 2;

// Runs the angle and light windows against live views. A test makes a document, names its active
// view in gAppState, drives the windows' handlers directly and reads the result back from the
// view. The windows and the views meet through gAppState, so a test has to set mActiveView before
// it drives a window.
class ViewCamera : public apptest::AppWindowTest {
 protected:
  // The base setup goes first because both dialogs take mTop, a member of the base fixture, as
  // their parent. They are entered in gAppState so that a view can publish its camera and lights
  // back into them, which several tests check.
  void SetUp() override {
    AppWindowTest::SetUp();
    mSavedKeys = gGlobals.mKeyState;
    // From here on the modifier keys come from mKeys: a test holds Shift, Ctrl or Alt by inserting
    // its VK code and lets go by erasing it, whatever the real keyboard does.
    gGlobals.mKeyState = &mKeys;
    mAngle = new CAngleDialog(mTop);
    gAppState.mAngleWindow = mAngle;
    mLight = new CLightDialog(mTop);
    gAppState.mLightWindow = mLight;
  }
  // The saved key state goes back because mKeys dies with the fixture, and sAsk is emptied because
  // a test's lambda may hold references to its own locals. The dialogs are not deleted here;
  // wxWidgets destroys child windows with their parent.
  void TearDown() override {
    gGlobals.mKeyState = mSavedKeys;
    CWorkAreaDialog::sAsk = nullptr;
    AppWindowTest::TearDown();
  }
  // A one-view document whose view is the active one.
  CMorvexView* SingleView() {
    CMorvexDoc* doc = NewDocument(true, false);
    CMorvexView* view = doc->GetViews().front();
    gAppState.mActiveView = view;
    return view;
  }
  // A four-view document with its panes reset to their view types.
  CMorvexDoc* FourViews(CMorvexView** perspective, std::vector<CMorvexView*>* flat) {
    // Pane 1056 goes to *perspective and the others are appended to *flat in the order of
    // GetViews(). The caller passes a null pointer and an empty vector: without a 1056 pane the
    // pointer stays null, which the callers assert against.
    CMorvexDoc* doc = NewDocument(true, true, wxSize(600, 480));
    doc->ResetFourViews(nullptr, nullptr, false);
    for (CMorvexView* v : doc->GetViews()) {
      if (v->GetViewType() == 1056) {
        *perspective = v;
      } else {
        flat->push_back(v);
      }
    }
    return doc;
  }
  // Fills out with heading, pitch and roll in radians, in that order.
  static void Angles(CMorvexView* view, double out[3]) { view->GetAngles(&out[0], &out[1], &out[2]); }

  // Must outlive each use of gGlobals.mKeyState, which points at it from SetUp to TearDown.
  testsupport::KeySet mKeys;
  CvKeyState* mSavedKeys = nullptr;
  CAngleDialog* mAngle = nullptr;
  CLightDialog* mLight = nullptr;
};

TEST_F(ViewCamera, ViewTypesSetAnglesProjectionAndReferencePlane) {
  CMorvexView* view = SingleView();
  CvQView* qv = view->GetQView();
  // The expected heading (a), pitch (b) and reference plane code for one view type.
  struct Case {
    int type;
    double a, b;
    int plane;
  };
  // The plane code follows the axis the camera looks along: heading 0 or pi gives 2, a heading of
  // a quarter turn either way gives 3, and a pitch of a quarter turn either way gives 1.
  const Case cases[] = {{1050, 0, 0, 2},      {1051, kHalfPi, 0, 3},  {1052, -kHalfPi, 0, 3},
                        {1053, kPi, 0, 2},    {1054, 0, -kHalfPi, 1}, {1055, 0, kHalfPi, 1}};
  for (const Case& c : cases) {
    view->ApplyViewType(c.type, false);
    double a[3];
    Angles(view, a);
    EXPECT_NEAR(a[0], c.a, 1e-9) << c.type;
    EXPECT_NEAR(a[1], c.b, 1e-9) << c.type;
    EXPECT_EQ(qv->GetProjectionKind(), kCvProjOrthographic) << c.type;
    EXPECT_EQ(view->mReferencePlane, c.plane) << c.type;
    EXPECT_EQ(view->GetViewType(), c.type);
  }
  // Type 1056 differs from the six above: it brings the lens projection and reference axis 2 in
  // place of a parallel view.
  view->ApplyViewType(1056, true);
  EXPECT_EQ(qv->GetProjectionKind(), kCvProjLens);
  EXPECT_EQ(qv->GetReferenceAxis(), 2);
  // -1 keeps the type.
  view->ApplyViewType(-1, false);
  EXPECT_EQ(view->GetViewType(), 1056);
}

TEST_F(ViewCamera, ReferenceModesGiveThePlaneCodesAndBadStoredCodesAreClamped) {
  CMorvexView* view = SingleView();
  CvQView* qv = view->GetQView();
  struct Case {
    int axis, mode, code;
  };
  // With the axis-plane mode the code depends on the axis: 1 gives 3, 2 gives 1 and 3 gives 2.
  // With the screen-plane mode the expected code is 4.
  const Case cases[] = {{1, kCvRefAxisPlane, 3}, {2, kCvRefAxisPlane, 1}, {3, kCvRefAxisPlane, 2},
                        {2, kCvRefScreenPlane, 4}};
  for (const Case& c : cases) {
    qv->SetReferenceAxis(c.axis);
    // The mode is first set to the other one, directly on the CvQView. Otherwise
    // view->SetReferenceMode could find its mode already in place, do nothing, and leave the code
    // of the previous case standing.
    qv->SetReferenceMode(c.mode == kCvRefAxisPlane ? kCvRefScreenPlane : kCvRefAxisPlane);
    view->SetReferenceMode(c.mode);
    EXPECT_EQ(qv->GetReferenceMode(), c.mode);
    EXPECT_EQ(view->mReferencePlane, c.code) << c.axis << " " << c.mode;
  }
  // The same mode again changes nothing; -1 re-applies and recomputes.
  qv->SetReferenceMode(kCvRefAxisPlane);
  qv->SetReferenceAxis(1);
  // 0 is none of the codes expected above, so it shows whether a call recomputed the plane: it
  // survives the repeated mode and gives way to 3, the code of axis 1, after -1.
  view->mReferencePlane = 0;
  view->SetReferenceMode(kCvRefAxisPlane);
  EXPECT_EQ(view->mReferencePlane, 0);
  view->SetReferenceMode(-1);
  EXPECT_EQ(view->mReferencePlane, 3);
  // A stored axis or mode out of range is taken as the nearest, not fatal.
  qv->SetReferenceAxis(9);
  // Axis 9 is taken as 3, the highest of the axes used above, and axis 3 has code 2. The stored
  // mode is still the axis-plane one here.
  view->SyncReferencePlane();
  EXPECT_EQ(view->mReferencePlane, 2);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  qv->SetReferenceMode(40);
  // Mode 40 is taken as the screen-plane mode, hence code 4, which no longer depends on the bad
  // axis still stored.
  view->SyncReferencePlane();
  EXPECT_EQ(view->mReferencePlane, 4);
}

// Writes records into the view and reads them back. The view may hold a value in another form than
// the record does, so both the held form and the returned one are checked.
TEST_F(ViewCamera, DisplayAndCelRecordsRoundTrip) {
  CMorvexView* view = SingleView();
  CvDisplaySettings record;
  int background[3] = {0, 0, 0};
  CMorvexView::GetDefaultDisplaySettings(&record, background);
  background[2] = 30;
  // The first record sets a known render scale of 0, so that the later change to 1 is a real
  // change. The dirty flag is cleared in between to show which call raises it.
  record.mRenderScale = 0;
  view->SetDisplaySettings(record, background, nullptr);
  view->mProjectionDirty = 0;
  record.mRenderScale = 1;
  record.mGridShown = 7;  // any non-zero value shows the grid
  view->SetDisplaySettings(record, background, nullptr);
  // The record's scale 1 is held as 2 in the CvQView, yet comes back as 1 from GetDisplaySettings
  // below.
  EXPECT_EQ(view->GetQView()->GetRenderScale(), 2);
  EXPECT_EQ(view->mProjectionDirty, 1);
  view->mProjectionDirty = 0;
  // The same record a second time must not mark the projection dirty; the flag answers to a
  // changed render scale, not to the call itself.
  view->SetDisplaySettings(record, background, nullptr);
  EXPECT_EQ(view->mProjectionDirty, 0);
  CvDisplaySettings back;
  int colour[3] = {0, 0, 0};
  view->GetDisplaySettings(&back, colour, nullptr);
  EXPECT_EQ(back.mRenderScale, 1);
  // The 7 written above comes back as 1, as the view keeps shown or hidden and not the number.
  EXPECT_EQ(back.mGridShown, 1);
  EXPECT_EQ(colour[2], 30);

  // The V4 flag is kept inverted in the view object.
  view->SetCelSettings(CvCelSettings{3, 4, 1});
  EXPECT_EQ(view->GetQView()->mMangaToneOn, 0);
  CvCelSettings cel;
  view->GetCelSettings(&cel);
  EXPECT_EQ(cel.mFaceStyle, 3);
  EXPECT_EQ(cel.mLineStyle, 4);
  EXPECT_EQ(cel.mV4Faces, 1);
}

TEST_F(ViewCamera, PadDragsTurnTheViewAndSnapToAxisViewsAtRelease) {
  CMorvexView* view = SingleView();
  CvQView* qv = view->GetQView();
  // The lens projection matters twice: the snap below has to replace it with the parallel one, and
  // the drag after that has to bring it back.
  qv->SetProjectionKind(kCvProjLens, true);
  view->GetDocument()->SetModifiedFlag(false);
  // The pad's centre is heading 0, pitch 0.
  double h = 1, p = 1;
  mAngle->PadToAngles(90, 46, &h, &p);
  EXPECT_DOUBLE_EQ(h, 0.0);
  EXPECT_DOUBLE_EQ(p, 0.0);
  // A pad pixel is 2 degrees, so 89 pixels right of the centre is 178 degrees, about 3.107: just
  // short of half a turn.
  mAngle->PadToAngles(179, 46, &h, &p);
  EXPECT_GT(h, 3.0);
  EXPECT_LT(h, kPi);

  // Heading about 0.24 and pitch about 1.01 at the release: the camera
  // lands on the top axis view in parallel projection.
  mAngle->PadButtonDown(90, 46, false);
  // 7 pixels right and 29 down of the centre give 14 and 58 degrees. While the button is held the
  // camera takes these angles as they are; the snap waits for the release.
  mAngle->PadMove(97, 75);
  double a[3];
  Angles(view, a);
  EXPECT_NEAR(a[0], 7 * 2 * kPi / 180, 1e-9);
  EXPECT_NEAR(a[1], 29 * kPi / 90, 1e-9);
  EXPECT_EQ(gViewNavigating, 1);
  EXPECT_TRUE(view->GetDocument()->IsModified());
  mAngle->PadButtonUp(97, 75, false);
  Angles(view, a);
  EXPECT_NEAR(a[0], 0.0, 1e-12);
  EXPECT_NEAR(a[1], kHalfPi, 1e-12);
  EXPECT_EQ(qv->GetProjectionKind(), kCvProjOrthographic);
  // The window has to follow the snap too: its projection code, the radio for the parallel
  // projection (index 3) and the pitch label, which is in degrees.
  EXPECT_EQ(mAngle->mProjectionCode, kCvProjOrthographic);
  EXPECT_TRUE(mAngle->GetRadio(3)->GetValue());
  EXPECT_EQ(gViewNavigating, 0);
  EXPECT_EQ(mAngle->GetText(1240)->GetLabel(), "90");

  // Heading 0.31 and pitch 0.49 do not snap; the remembered projection
  // comes back.
  mAngle->PadButtonDown(90, 46, false);
  // 9 and 14 pixels from the centre are 18 and 28 degrees, too far from an axis view to snap.
  mAngle->PadMove(99, 60);
  mAngle->PadButtonUp(99, 60, false);
  Angles(view, a);
  EXPECT_NEAR(a[0], 9 * 2 * kPi / 180, 1e-9);
  EXPECT_NEAR(a[1], 14 * kPi / 90, 1e-9);
  EXPECT_EQ(qv->GetProjectionKind(), kCvProjLens);

  // With Shift held the angles move in 15 degree steps.
  mKeys.held.insert(VK_SHIFT);
  mAngle->PadButtonDown(90, 46, false);
  mAngle->PadMove(97, 75);
  // Shift rounds to the nearest step of 15 degrees: 14 degrees becomes 15, one step, and 58
  // becomes 60, four steps.
  Angles(view, a);
  EXPECT_NEAR(a[0], CAngleDialog::kShiftStep, 1e-12);
  EXPECT_NEAR(a[1], 4 * CAngleDialog::kShiftStep, 1e-12);
  mKeys.held.erase(VK_SHIFT);
  mAngle->PadButtonUp(97, 75, false);

  // With the snap off nothing snaps at the release.
  mAngle->ToggleSnap();
  mAngle->PadButtonDown(90, 46, false);
  mAngle->PadMove(97, 75);
  mAngle->PadButtonUp(97, 75, false);
  Angles(view, a);
  EXPECT_NEAR(a[1], 29 * kPi / 90, 1e-9);
}

// The pad window's own mouse events: a press starts the turn (in a manga
// scene the merged form is swapped in and orbits), moves turn the camera,
// and the release ends it with the view's angle changed (a manga scene
// drops its merged form and comes back to the front).
TEST_F(ViewCamera, PadMouseEventsStartAndEndTheOrbit) {
  // Both rounds send the same events to a fresh document. Checks that compare with mangaScene
  // therefore state two things: the merged form is in use during a manga drag and stays out of a
  // model one.
  for (const bool mangaScene : {false, true}) {
    SCOPED_TRACE(mangaScene ? "manga scene" : "model scene");
    CMorvexView* view = SingleView();
    CvMDocObj* scene = view->GetDocument()->GetDocObj();
    if (mangaScene) scene->SetMangaMode(true);
    wxWindow* pad = mAngle->GetPad();
    // Pad events carry pad pixels; the pad sits at (0, 1) of the window.
    auto send = [&](wxEventType type, int x, int y) {
      wxMouseEvent e(type);
      e.SetEventObject(pad);
      // The callers give window coordinates, as PadButtonDown takes them, and the pad's position
      // is taken off. With the pad at (0, 1), window point (90, 46) is sent as pad point (90, 45).
      const wxPoint at = wxPoint(x, y) - pad->GetPosition();
      e.m_x = at.x;
      e.m_y = at.y;
      // A move carries the left button as down, as a real drag does; the release alone reports it
      // up.
      e.m_leftDown = type != wxEVT_LEFT_UP;
      pad->GetEventHandler()->ProcessEvent(e);
    };
    double before[3];
    Angles(view, before);

    send(wxEVT_LEFT_DOWN, 90, 46);
    EXPECT_TRUE(mAngle->mDragging);
    EXPECT_EQ(view->GetQView()->IsMangaOrbit(), mangaScene);
    EXPECT_EQ(scene->IsMangaMeshSwappedIn(), mangaScene);
    // A point that does not snap, 18 and 28 degrees, so the model scene can be expected to keep
    // exactly these angles after the release.
    send(wxEVT_MOTION, 99, 60);
    double held[3];
    Angles(view, held);
    EXPECT_NEAR(held[0], 9 * 2 * kPi / 180, 1e-9);
    EXPECT_NEAR(held[1], 14 * kPi / 90, 1e-9);
    EXPECT_EQ(gViewNavigating, 1);

    send(wxEVT_LEFT_UP, 99, 60);
    EXPECT_FALSE(mAngle->mDragging);
    EXPECT_EQ(gViewNavigating, 0);
    EXPECT_FALSE(view->GetQView()->IsMangaOrbit());
    EXPECT_FALSE(scene->IsMangaMeshSwappedIn());
    double after[3];
    Angles(view, after);
    // The manga scene gives up the angles it was turned to, together with the merged mesh, and
    // ends parallel at heading 0 and pitch 0.
    if (mangaScene) {
      EXPECT_EQ(scene->GetMangaMesh(), nullptr);
      EXPECT_DOUBLE_EQ(after[0], 0.0);
      EXPECT_DOUBLE_EQ(after[1], 0.0);
      EXPECT_EQ(view->GetQView()->GetProjectionKind(), kCvProjOrthographic);
    } else {
      EXPECT_NE(after[0], before[0]);
      EXPECT_NEAR(after[0], 9 * 2 * kPi / 180, 1e-9);
      EXPECT_NEAR(after[1], 14 * kPi / 90, 1e-9);
    }
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
}

// The roll handles are the two ends of a line through the marker, 12 pixels below it (1) and above
// it (2). Dragging one turns the roll and leaves heading and pitch alone.
TEST_F(ViewCamera, RollHandlesAndTheShiftRightPressResetTheRoll) {
  CMorvexView* view = SingleView();
  view->SetAngles(0.3, 0.2, 0.0);
  // The window is given the same angles as the view, since the marker and its handles are placed
  // from the window's own values.
  double record[4] = {0.3, 0.2, 0.0, 1.0};
  mAngle->SetAngles(record);
  // Without Alt or the right button no roll handle is grabbed.
  int px = 0, py = 0;
  mAngle->AnglesToPad(0.3, 0.2, &px, &py);
  EXPECT_EQ(mAngle->HitRollHandle(px, py + 12), 0);
  mKeys.held.insert(VK_MENU);
  EXPECT_EQ(mAngle->HitRollHandle(px, py + 12), 1);
  EXPECT_EQ(mAngle->HitRollHandle(px, py - 12), 2);
  // Dragging end 1 to the right of the marker rolls the view a quarter turn.
  mAngle->PadButtonDown(px, py + 12, false);
  // The handle goes from straight below the marker to straight right of it, a quarter turn. Alt is
  // let go afterwards, and the drag still belongs to the handle until the button goes up.
  mAngle->PadMove(px + 20, py);
  mKeys.held.erase(VK_MENU);
  double a[3];
  Angles(view, a);
  // The absolute value leaves the direction of the roll open and checks its size alone.
  EXPECT_NEAR(std::fabs(a[2]), kHalfPi, 1e-9);
  EXPECT_NEAR(a[0], 0.3, 1e-12);
  mAngle->PadButtonUp(px + 20, py, false);
  Angles(view, a);
  EXPECT_NEAR(std::fabs(a[2]), kHalfPi, 1e-9);  // a grabbed handle never snaps
  // Shift at a right press: the roll is 0 at once, heading and pitch stay.
  mKeys.held.insert(VK_SHIFT);
  mAngle->PadButtonDown(px, py, true);
  Angles(view, a);
  EXPECT_NEAR(a[0], 0.3, 1e-12);
  EXPECT_NEAR(a[1], 0.2, 1e-12);
  EXPECT_DOUBLE_EQ(a[2], 0.0);
  EXPECT_DOUBLE_EQ(mAngle->mRoll, 0.0);
  mAngle->PadButtonUp(px, py, true);
  mKeys.held.erase(VK_SHIFT);
  // The reset lasts from the right press to its release; a flag left set would carry over into the
  // next drag.
  EXPECT_FALSE(mAngle->mRollReset);
}

// First the static conversions between slider positions and values, then the same numbers sent
// through the window to a live view and back.
TEST_F(ViewCamera, ZoomBarAndLensSliderValues) {
  EXPECT_NEAR(CAngleDialog::ScaleOfPosition(20, 20), 0.201, 1e-12);
  EXPECT_NEAR(CAngleDialog::ScaleOfPosition(100, 20), 1.502, 1e-12);
  EXPECT_EQ(CAngleDialog::PositionOfScale(1.0, 20), 75);
  EXPECT_EQ(CAngleDialog::PositionOfScale(0.3, 20), 30);
  // The lens slider runs backwards: position 100 is the narrowest angle, 1 degree, and position 0
  // the widest, 170.
  EXPECT_EQ(CAngleDialog::LensAngleOfPosition(100), 1);
  EXPECT_EQ(CAngleDialog::LensAngleOfPosition(0), 170);
  EXPECT_EQ(CAngleDialog::LensAngleOfPosition(53), 81);

  CMorvexView* view = SingleView();
  mAngle->ZoomScroll(CAngleDialog::kThumb, 100);
  EXPECT_NEAR(view->GetScale(), 1.502, 1e-12);
  EXPECT_EQ(mAngle->GetZoomBar()->GetThumbPosition(), 100);
  mAngle->ZoomScroll(CAngleDialog::kLineLeft);
  EXPECT_NEAR(view->GetScale(), CAngleDialog::ScaleOfPosition(99, 20), 1e-12);
  // A page step leaves the position at 99, where the line step before it had taken the bar from
  // 100.
  mAngle->ZoomScroll(CAngleDialog::kPageLeft);
  EXPECT_EQ(mAngle->mZoomPosition, 99);
  mAngle->ZoomScroll(CAngleDialog::kEndScroll);
  EXPECT_EQ(gViewNavigating, 0);
  // The view's scale back into the bar.
  view->SetScale(1.0);
  // SetScale alone is not relied on to move the bar; UpdatePalettes publishes the view's camera to
  // the window, where scale 1.0 is position 75.
  view->UpdatePalettes();
  EXPECT_EQ(mAngle->mZoomPosition, 75);

  mAngle->LensScroll(53);
  EXPECT_EQ(view->GetLensAngle(), 81);
  EXPECT_EQ(mAngle->GetText(1236)->GetLabel(), wxString::Format("%dmm", LensFocalLength35(81)));
  mAngle->LensScroll(100);
  EXPECT_EQ(view->GetLensAngle(), 1);
  mAngle->PressDefaultLens();
  EXPECT_EQ(view->GetLensAngle(), DefaultLensAngle());
  // 0.5882353 is 100 / 170, slider positions per degree. For an angle of 81 that is 47.6, cut to
  // 47, so position 53, the pair checked at the top of this test.
  EXPECT_EQ(mAngle->GetLensSlider()->GetValue(), 100 - static_cast<int>(DefaultLensAngle() * 0.5882353));
}

// In the four-view layout the flat panes stay parallel. Requests for perspective or a turn made on
// one of them go to the perspective pane, while a zoom is shared among the flat panes.
TEST_F(ViewCamera, ProjectionRadiosAndTheFourViewRules) {
  CMorvexView* perspective = nullptr;
  std::vector<CMorvexView*> flat;
  CMorvexDoc* doc = FourViews(&perspective, &flat);
  ASSERT_NE(perspective, nullptr);
  ASSERT_EQ(flat.size(), 3u);
  // A perspective request on a flat pane activates the perspective pane and
  // leaves the flat pane parallel.
  gAppState.mActiveView = flat[0];
  mAngle->PressProjection(0);
  EXPECT_EQ(flat[0]->GetQView()->GetProjectionKind(), kCvProjOrthographic);
  EXPECT_EQ(gAppState.mActiveView, perspective);
  // The window now shows the perspective pane's projection.
  EXPECT_EQ(mAngle->mProjectionCode, perspective->GetQView()->GetProjectionKind());
  EXPECT_EQ(mAngle->GetLensSlider()->IsEnabled(), mAngle->mProjectionCode == kCvProjLens);
  // The first press moved the activation; with the perspective pane active the same button now
  // sets its projection to the wide one.
  mAngle->PressProjection(0);
  EXPECT_EQ(perspective->GetQView()->GetProjectionKind(), kCvProjWide);
  mAngle->PressProjection(1);
  EXPECT_EQ(perspective->GetQView()->GetProjectionKind(), kCvProjLens);
  EXPECT_TRUE(mAngle->GetLensSlider()->IsEnabled());

  // A pad drag on a flat pane hands over to the perspective pane too.
  gAppState.mActiveView = flat[1];
  double before[3];
  Angles(flat[1], before);
  mAngle->PadButtonDown(90, 46, false);
  // Judged by the active pane and by the flat pane's unchanged heading; how far the perspective
  // pane turns is left open.
  mAngle->PadMove(120, 50);
  mAngle->PadButtonUp(120, 50, false);
  double after[3];
  Angles(flat[1], after);
  EXPECT_DOUBLE_EQ(after[0], before[0]);
  EXPECT_EQ(gAppState.mActiveView, perspective);

  // The zoom of a flat pane goes to all flat panes.
  gAppState.mActiveView = flat[0];
  flat[0]->ChangeScale(0.37);
  for (CMorvexView* v : flat) EXPECT_NEAR(v->GetScale(), 0.37, 1e-12);
  (void)doc;
}

TEST_F(ViewCamera, InAMangaSceneEveryProjectionStaysParallel) {
  CMorvexView* view = SingleView();
  view->GetDocument()->GetDocObj()->SetMangaMode(true);
  // All four buttons are pressed, and after each one the window must show the parallel radio again
  // with the lens slider disabled, so that its display agrees with the view.
  for (int index : {0, 1, 2, 3}) {
    mAngle->PressProjection(index);
    EXPECT_EQ(view->GetQView()->GetProjectionKind(), kCvProjOrthographic) << index;
    EXPECT_TRUE(mAngle->GetRadio(3)->GetValue());
    EXPECT_FALSE(mAngle->GetLensSlider()->IsEnabled());
  }
  // A pad drag ends at heading 0 and pitch 0.
  mAngle->PadButtonDown(90, 46, false);
  // By the pad's scale this point is 80 and 48 degrees, far from the front, so the return to 0 is
  // not a matter of the usual snap.
  mAngle->PadMove(130, 70);
  mAngle->PadButtonUp(130, 70, false);
  double a[3];
  Angles(view, a);
  EXPECT_DOUBLE_EQ(a[0], 0.0);
  EXPECT_DOUBLE_EQ(a[1], 0.0);
  EXPECT_EQ(view->GetQView()->GetProjectionKind(), kCvProjOrthographic);
}

TEST_F(ViewCamera, LightWindowChangesReachTheViewAndTheDefaultsComeBack) {
  CMorvexView* view = SingleView();
  view->GetDocument()->SetModifiedFlag(false);
  // The order of the record: headings of lights 1 and 2, their pitches, three intensities, the two
  // colours as red, green and blue, and the follow mode. Light 2 is thus entries 1, 3 and 10 to
  // 12.
  const double record[14] = {0.5, -0.5, 0.25, 0.75, 35.7, 40, 10, 1, 0.5, 0.25, 0.2, 0.4, 0.6, 1};
  mLight->SetLights(record);
  // The slider and its label show 35.7 cut to 35, but the window keeps the full value: the view
  // receives 35.7 below.
  EXPECT_EQ(mLight->GetSlider(0)->GetValue(), 35);
  EXPECT_EQ(mLight->GetText(1010)->GetLabel(), "35");
  EXPECT_TRUE(mLight->GetFollowRadio(1)->GetValue());
  // The linked button shows light 2's colour normalised to its largest
  // channel.
  const wxColour shown = mLight->GetColourButton(1)->GetColor();
  // 0.2, 0.4 and 0.6 divided by 0.6 are 1/3, 2/3 and 1. Only the order of the channels is checked,
  // so rounding to bytes does not matter.
  EXPECT_LT(shown.Red(), shown.Green());
  EXPECT_LT(shown.Green(), shown.Blue());

  mLight->ApplyToViews();
  CvLightSet lights;
  view->GetLights(&lights);
  EXPECT_DOUBLE_EQ(lights.mAngleA[0], 0.5);
  EXPECT_DOUBLE_EQ(lights.mAngleA[1], -0.5);
  EXPECT_DOUBLE_EQ(lights.mAngleB[1], 0.75);
  EXPECT_DOUBLE_EQ(lights.mIntensities.x, 35.7);
  EXPECT_DOUBLE_EQ(lights.mColours[1][2], 0.6);
  EXPECT_EQ(lights.mFixedToGrid, 1);
  EXPECT_TRUE(view->GetDocument()->IsModified());

  // Level scrolls and the follow radios reach the view on their own, without a further
  // ApplyToViews. Control 1005 belongs to the third intensity.
  mLight->LevelScroll(1005, 64);
  view->GetLights(&lights);
  EXPECT_DOUBLE_EQ(lights.mIntensities.z, 64);
  mLight->ChooseFollow(0);
  view->GetLights(&lights);
  EXPECT_EQ(lights.mFixedToGrid, 0);

  // A follow mode outside 0-1 is taken as the nearer.
  double wild[14];
  // A copy with only its last entry changed, so that the follow mode is the one value out of
  // range; 7 is taken as 1.
  std::copy(record, record + 14, wild);
  wild[13] = 7;
  view->ApplyLightPalette(wild);
  view->GetLights(&lights);
  EXPECT_EQ(lights.mFixedToGrid, 1);

  mLight->PressDefault();
  CvLightSet defaults;
  CvQView::GetDefaultLights(&defaults);
  view->GetLights(&lights);
  EXPECT_DOUBLE_EQ(lights.mAngleA[0], defaults.mAngleA[0]);
  EXPECT_DOUBLE_EQ(lights.mIntensities.x, defaults.mIntensities.x);
  // The view published the defaults back into the window.
  EXPECT_DOUBLE_EQ(mLight->mLevel[0], defaults.mIntensities.x);

  mLight->ToggleShowLights();
  EXPECT_EQ(gAppState.mDisplayOption, 1);
  mLight->ToggleShowLights();
  EXPECT_EQ(gAppState.mDisplayOption, 0);
}

// A drag gives the light the angles of the point under the mouse, so the expected values come from
// PadToAngles at the release point. Where the press lands and whether Ctrl is held decide which
// light moves.
TEST_F(ViewCamera, DraggingOnTheLightPadMovesTheChosenLight) {
  CMorvexView* view = SingleView();
  const double record[14] = {-1.0, 1.0, 0.0, 0.5, 80, 40, 10, 1, 1, 1, 1, 1, 1, 0};
  mLight->SetLights(record);
  mLight->ApplyToViews();
  int x2 = 0, y2 = 0;
  // The angles are light 2's, heading 1.0 and pitch 0.5 from the record, which gives the place of
  // its picture.
  mLight->AnglesToPad(1.0, 0.5, &x2, &y2);
  CvLightSet lights;

  // A press on light 2's picture drags light 2.
  mLight->PadButtonDown(x2, y2, false);
  mLight->PadMove(x2 + 10, y2 + 10);
  mLight->PadButtonUp(x2 + 10, y2 + 10, false);
  view->GetLights(&lights);
  double h = 0, p = 0;
  mLight->PadToAngles(x2 + 10, y2 + 10, &h, &p);
  EXPECT_DOUBLE_EQ(lights.mAngleA[1], h);
  EXPECT_DOUBLE_EQ(lights.mAngleB[1], p);

  // Elsewhere light 1; with Ctrl light 1 even from light 2's picture.
  mLight->AnglesToPad(mLight->mHeading[1], mLight->mPitch[1], &x2, &y2);
  // Light 2's picture was looked up again because the drag above moved it. Without Ctrl this press
  // would take light 2.
  mKeys.held.insert(VK_CONTROL);
  mLight->PadButtonDown(x2, y2, false);
  mLight->PadMove(x2 - 30, y2);
  mLight->PadButtonUp(x2 - 30, y2, false);
  mKeys.held.erase(VK_CONTROL);
  mLight->PadToAngles(x2 - 30, y2, &h, &p);
  view->GetLights(&lights);
  EXPECT_DOUBLE_EQ(lights.mAngleA[0], h);

  // Beyond the right edge the point is clamped to the pad; with Shift the
  // angles move in 15 degree steps.
  mLight->PadButtonDown(20, 20, false);
  mLight->PadMove(5000, 20);
  mLight->PadButtonUp(5000, 20, false);
  view->GetLights(&lights);
  // The clamped point lies at the right end of the pad, so the heading comes out just under or at
  // half a turn instead of growing with the 5000 pixels.
  EXPECT_LE(lights.mAngleA[0], kPi);
  EXPECT_GT(lights.mAngleA[0], 3.0);
  mKeys.held.insert(VK_SHIFT);
  mLight->PadButtonDown(100, 60, false);
  mLight->PadMove(101, 61);
  mLight->PadButtonUp(101, 61, false);
  mKeys.held.erase(VK_SHIFT);
  view->GetLights(&lights);
  // Divided by the step, a snapped angle is a whole number; the test needs no particular step,
  // just that both angles lie on one.
  const double steps = lights.mAngleA[0] / CLightDialog::kShiftStep;
  EXPECT_NEAR(steps, std::round(steps), 1e-9);
  EXPECT_NEAR(lights.mAngleB[0] / CLightDialog::kShiftStep, std::round(lights.mAngleB[0] / CLightDialog::kShiftStep),
              1e-9);
}

// Lights set from one flat pane are shared among the flat panes, as the zoom is, and the
// perspective pane keeps its own.
TEST_F(ViewCamera, LightsOfAFlatPaneGoToEveryFlatPaneOfTheFourViews) {
  CMorvexView* perspective = nullptr;
  std::vector<CMorvexView*> flat;
  FourViews(&perspective, &flat);
  ASSERT_NE(perspective, nullptr);
  gAppState.mActiveView = flat[2];
  CvLightSet before;
  perspective->GetLights(&before);
  mLight->PadButtonDown(30, 20, false);
  mLight->PadMove(40, 25);
  mLight->PadButtonUp(40, 25, false);
  double h = 0, p = 0;
  mLight->PadToAngles(40, 25, &h, &p);
  for (CMorvexView* v : flat) {
    CvLightSet lights;
    v->GetLights(&lights);
    EXPECT_DOUBLE_EQ(lights.mAngleA[0], h);
    EXPECT_DOUBLE_EQ(lights.mAngleB[0], p);
  }
  CvLightSet after;
  perspective->GetLights(&after);
  EXPECT_DOUBLE_EQ(after.mAngleA[0], before.mAngleA[0]);
  EXPECT_DOUBLE_EQ(after.mAngleB[0], before.mAngleB[0]);
}

// Both windows start compact. Unfolding gives each a client height of 252 and shows the extra
// controls; folding hides them again and returns to 176 for the angle window and 207 for the light
// window.
TEST_F(ViewCamera, CompactTogglesResizeTheWindowsAndKeepThePreference) {
  EXPECT_TRUE(mAngle->IsCompact());
  mAngle->ToggleCompact();
  EXPECT_FALSE(mAngle->IsCompact());
  EXPECT_EQ(mAngle->GetClientSize().y, 252);
  EXPECT_TRUE(mAngle->GetLensSlider()->IsShown());
  mAngle->ToggleCompact();
  EXPECT_EQ(mAngle->GetClientSize().y, 176);
  EXPECT_FALSE(mAngle->GetLensSlider()->IsShown());
  EXPECT_TRUE(mLight->IsCompact());
  mLight->ToggleCompact();
  EXPECT_EQ(mLight->GetClientSize().y, 252);
  EXPECT_TRUE(mLight->GetColourButton(0)->IsShown());
  mLight->ToggleCompact();
  EXPECT_EQ(mLight->GetClientSize().y, 207);
  EXPECT_FALSE(mLight->GetColourButton(0)->IsShown());
}

TEST_F(ViewCamera, TheViewSizeDialogShowsThePaneWithoutItsHeader) {
  CMorvexView* perspective = nullptr;
  std::vector<CMorvexView*> flat;
  FourViews(&perspective, &flat);
  CMorvexView* pane = flat[0];
  gAppState.mActiveView = pane;
  const wxSize client = pane->GetClientSize();
  unsigned shown[2] = {0, 0};
  // Takes the place of the modal dialog. It receives the current size through the pointers, may
  // overwrite it, and returns true for OK or false for cancel. Here it records the size and
  // accepts it unchanged.
  CWorkAreaDialog::sAsk = [&](unsigned* w, unsigned* h) {
    shown[0] = *w;
    shown[1] = *h;
    return true;
  };
  const wxRect frameBefore = pane->GetParentFrame()->GetFrameRect();
  pane->OnViewSize();
  EXPECT_EQ(static_cast<int>(shown[0]), client.x);
  // A pane of the four-view layout has a header strip inside its client area; the dialog offers
  // the drawing area below it, so the height is less by that strip.
  EXPECT_EQ(static_cast<int>(shown[1]), client.y - CMorvexView::kHeaderHeight);
  CvGuiTest::Pump();
  EXPECT_EQ(pane->GetClientSize(), client);  // unchanged values resize nothing
  EXPECT_EQ(pane->GetParentFrame()->GetFrameRect(), frameBefore);
}

TEST_F(ViewCamera, TheViewSizeDialogSizesASingleViewFrame) {
  CMorvexView* view = SingleView();
  CWorkAreaDialog::sAsk = [](unsigned* w, unsigned* h) {
    *w = 400;
    *h = 300;
    return true;
  };
  view->OnViewSize();
  CvGuiTest::Pump();
  // The size typed in is that of the frame's content, not its outer size with borders.
  EXPECT_EQ(view->GetParentFrame()->GetContentRect().GetSize(), wxSize(400, 300));
  // A cancelled dialog changes nothing.
  CWorkAreaDialog::sAsk = [](unsigned* w, unsigned* h) {
    *w = 200;
    *h = 100;
    return false;
  };
  view->OnViewSize();
  CvGuiTest::Pump();
  EXPECT_EQ(view->GetParentFrame()->GetContentRect().GetSize(), wxSize(400, 300));

  // The dialog's kept proportion.
  CWorkAreaDialog dialog(mTop);
  // The proportion is 4:3 from this size. A width of 800 then gives height 600, and a height of
  // 150 gives width 200.
  dialog.SetSize2(400, 300);
  dialog.ToggleProportion();
  dialog.TypeWidth("800");
  EXPECT_EQ(dialog.mHeight, 600u);
  EXPECT_EQ(dialog.GetHeightEdit()->GetValue(), "600");
  dialog.TypeHeight("150");
  EXPECT_EQ(dialog.mWidth, 200u);
}

// The first view is given values unlike a fresh view's, so that matches in the second one come
// from copying.
TEST_F(ViewCamera, ANewWindowTakesTheCameraAndTheDisplaySettings) {
  CMorvexView* view = SingleView();
  view->SetAngles(0.4, -0.3, 0.1);
  view->SetScale(0.33);
  view->SetGridVisible(false);
  view->GetQView()->SetReferenceMode(kCvRefScreenPlane);
  // Setting the mode directly on the CvQView does not update the view's plane code, so the
  // matching code 4 is set by hand.
  view->mReferencePlane = 4;
  CMorvexDoc* doc = view->GetDocument();
  EXPECT_TRUE(view->OnCommand(kCmdNewWindow));
  ASSERT_EQ(doc->GetViews().size(), 2u);
  CMorvexView* created = doc->GetViews().back();
  double a[3];
  Angles(created, a);
  EXPECT_NEAR(a[0], 0.4, 1e-12);
  EXPECT_NEAR(a[1], -0.3, 1e-12);
  EXPECT_NEAR(created->GetScale(), 0.33, 1e-12);
  EXPECT_FALSE(created->GetQView()->IsGridVisible());
  EXPECT_EQ(created->GetQView()->GetReferenceMode(), kCvRefScreenPlane);
  EXPECT_EQ(created->mReferencePlane, 4);
  // The new view must not still be waiting to fit the scene, as its scale is the copied one.
  EXPECT_FALSE(created->GetQView()->IsFitPending());
}

TEST_F(ViewCamera, LeavingMangaModeBringsTheDrawingBackAsOneModel) {
  CMorvexView* view = SingleView();
  CvMDocObj* scene = view->GetDocument()->GetDocObj();
  scene->SetMangaMode(true);
  // More than two children to begin with, so that the count of two at the end shows the merge.
  ASSERT_GT(scene->GetChildCount(), 2);
  int code = 0;
  // The drawing's objects go through the clipboard merged into one model.
  view->LeaveMangaMode(true, &code);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(code, 5);
  EXPECT_FALSE(scene->IsMangaMode());
  EXPECT_TRUE(scene->IsSymmetric());
  ASSERT_EQ(scene->GetChildCount(), 2);
  // Child 1 is the merged model. The cast gives null if it is some other kind of object, and the
  // vertex count rules out an empty mesh.
  auto* model = dynamic_cast<CvMMeshObj*>(scene->mChildren[1]);
  ASSERT_NE(model, nullptr);
  EXPECT_GT(model->mVertices->CountElements(), 0);
  EXPECT_EQ(scene->GetMangaMesh(), nullptr);
  CvClearError();
}

}  // namespace morvex_view_camera_test
