// The main view's mouse protocol through the driver, on a real scene and a
// real off-screen view: the tool factory with every substitution, the
// button state machine, move thinning, kept multi-click tools, and the undo
// point a drag commits and rolls back to on error.
#include <utility>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvMVertex.h"
#include "anim/CvMAnim.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "support/RecordingDialogs.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CvQTrackDriver.h"
#include "tools/CvToolIds.h"

namespace track_driver_test {

// What the scripted tools do, set by each test.
struct ProbeScript {
  bool keep = false;
  bool redrawOnMove = true;
  bool redrawOnRelease = true;
  // Set before the base release runs, so the driver finds the error already raised when the tool's
  // release returns to it.
  int errorOnRelease = 0;   // error code set at the release (state 2)
  bool softOnMove = false;
  // Null leaves the moves without any edit. Whoever sets it must set mesh too, because a move goes
  // through mesh before it touches the vertex.
  CvMVertex* vertex = nullptr;  // moved by each move, with its undo copy
  CvMMeshObj* mesh = nullptr;
  int points = 0;           // polyline points after the press
  std::vector<int> pickCtrl;  // Ctrl of the mouse pick at the press, each move and the release (-1: no pick)
};
// The driver builds the tools itself through the factory, so a test has no object to configure or
// ask. Script and counters are therefore globals, and SetUp resets them before each test.
ProbeScript gScript;
std::vector<CvToolClass> gMade;
int gMoves = 0;
int gToggles = 0;
int gFinishes = 0;
// SetUp puts this at 0 and gSoftOutside at -1; a test that still finds those values knows that the
// setters were not called with anything else.
int gSoftRange = 0;
int gSoftOutside = -1;

// One class stands in for the tools of the whole table. It also implements the kept-tool and
// soft-range interfaces, so the driver can reach those calls whichever class it asked for; which
// class that was is told by gMade, not by the object's type.
class DriverProbe : public CvQTrack, public CvKeptToolOps, public CvSoftRangeOps {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override {
    CvQTrack::OnButtonDown(point, tick, view, scene);
    NotePickCtrl();
    // Copied from the script at the press, so changing gScript.keep later affects the next press
    // and not a tool that is already kept.
    mKeepAfterRelease = gScript.keep ? 1 : 0;
    mRedrawOnRelease = gScript.redrawOnRelease ? 1 : 0;
    // Counts presses as points. A kept probe pressed twice holds 2, which is what RemoveLastPoint
    // then counts down.
    ++mPoints;
    return true;
  }
  bool OnMouseMove(int32_t point, int32_t tick) override {
    CvQTrack::OnMouseMove(point, tick);
    NotePickCtrl();
    ++gMoves;
    if (gScript.softOnMove) CvSetSoftError(kCvErrNothingHit);
    if (gScript.vertex != nullptr) {
      // The edit is opened and the undo copy saved before the position changes; a copy saved after
      // it would hold the moved position, and undo could not return to the start.
      gScript.mesh->BeginEdit();
      gScript.vertex->SaveUndoCopy();
      const CvVec3 p = gScript.vertex->mPos;
      // Each move adds exactly 1.0 to x, whatever distance the mouse covered, so the vertex's x
      // tells how many moves got through to the tool.
      gScript.vertex->SetPosition(CvVec3{p.x + 1.0, p.y, p.z});
    }
    // True asks for the view to be rendered again; false leaves the driver to redraw the overlay
    // alone.
    return gScript.redrawOnMove;
  }
  bool OnButtonUp(int32_t point, int32_t tick) override {
    NotePickCtrl();
    if (gScript.errorOnRelease != 0) CvSetError(gScript.errorOnRelease);
    return CvQTrack::OnButtonUp(point, tick);
  }
  void ToggleMarks() override { ++gToggles; }
  // Returns the points left after the removal. With two points the first call gives 1 and the tool
  // stays; the second gives 0 and the driver drops it.
  int RemoveLastPoint() override { return --mPoints; }
  void FinishAt(int32_t, int32_t) override { ++gFinishes; }
  void SetSoftRange(int level) override { gSoftRange = level; }
  void SetSoftOutside(int on) override { gSoftOutside = on; }
  int mPoints = 0;

 private:
  // Ctrl as the scene's pick settings hold it for the mouse's pick, -1
  // while the scene is not picked for the mouse.
  void NotePickCtrl() const {
    // The mouse flag is tested first, because Ctrl has a meaning here only while a mouse pick is
    // set up. An entry of -1 thus differs from 0, a mouse pick without Ctrl.
    const CvPickSettings& pick = GetScene()->mPickSettings;
    gScript.pickCtrl.push_back(pick.mMouse ? (pick.mCtrl ? 1 : 0) : -1);
  }
};

// A maker takes no arguments, so it cannot be told at run time which class it is asked for. The
// class number is a template parameter instead, giving each table entry a function of its own.
template <int C>
CvQTrack* MakeProbe() {
  gMade.push_back(static_cast<CvToolClass>(C));
  return new DriverProbe();
}

// The fold over the comma operator calls CvSetToolMaker once for each index of the sequence, from
// 0 to kCount - 1, so a class added before kCount gets its probe without a change here.
template <size_t... I>
void RegisterProbes(std::index_sequence<I...>) {
  (CvSetToolMaker(static_cast<CvToolClass>(I), &MakeProbe<static_cast<int>(I)>), ...);
}

// Stands in for the window around the view: it answers the driver's questions from plain fields
// that a test sets, and counts the calls that would be seen or heard. It does not own the view or
// the scene, which must outlive it.
class RecordingHost : public CvToolViewHost {
 public:
  RecordingHost(CvQView* v, CvMDocObj* s) : view(v), scene(s) {}
  CvQView* GetQView() override { return view; }
  CvMDocObj* GetScene() override { return scene; }
  void SetCapture() override { captured = true; }
  void ReleaseCapture() override { captured = false; }
  // Mimics a pane header 30 pixels high, present with four views only. A y of 20 lies in it and
  // gives false; a y of 40 gives true and is changed to 10, measured from below the header.
  bool ExcludeHeader(int* /*x*/, int* y) override {
    if (!fourViews) return true;
    if (*y < 30) return false;
    *y -= 30;
    return true;
  }
  void Beep() override { ++beeps; }
  void ShowRefusalCursor() override { ++refusals; }
  int GetCurrentTool() const override { return current; }
  int GetRegionTool() const override { return region; }
  // The index is not checked, so it must be 0, 1 or 2.
  int GetSoftRangeLevel(int index) const override { return levels[index]; }
  void SetCurrentTool(int t) override { current = t; }
  void ShowContextMenu(int, int) override { ++menus; }
  void SetLastActivity(uint32_t tick) override { activity = tick; }
  bool IsLocked() const override { return locked; }
  bool IsFourViews() const override { return fourViews; }
  bool IsPerspectivePane() const override { return perspective; }
  void RenderView() override { ++renders; }
  void RedrawOverlay() override { ++overlays; }
  void RedrawAllViews() override { ++allViews; }
  void RefreshLayerWindow() override { ++layerRefreshes; }
  bool HoverCursorShown() const override { return hoverCursor; }
  void HoverAt(int32_t) override { ++hovers; }
  void UpdatePalettes() override { ++palettes; }

  CvQView* view;
  CvMDocObj* scene;
  bool captured = false;
  bool fourViews = false;
  bool perspective = true;
  bool locked = false;
  bool hoverCursor = false;
  int current = kCmdToolSelect;
  int region = kCmdToolRegionLarge;
  int levels[3] = {1, 3, 5};
  int beeps = 0, refusals = 0, menus = 0, renders = 0, overlays = 0, allViews = 0, layerRefreshes = 0, hovers = 0, palettes = 0;
  // Starts at a value other than the test clock's 100000, so finding gNow here later proves that
  // the driver reported the activity.
  uint32_t activity = 12345;
};

// Holds a driver on a recording host, with a probe in place of each tool class and a clock that
// the test controls. The tool table and the preference pointer are global, so TearDown must put
// back what SetUp replaced.
class Driver : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    // The real makers are saved before RegisterProbes overwrites them. In the other order the
    // probes would be saved, and TearDown would leave them in the table for later tests.
    for (int i = 0; i < static_cast<int>(CvToolClass::kCount); ++i) {
      saved[i] = CvGetToolMaker(static_cast<CvToolClass>(i));
    }
    RegisterProbes(std::make_index_sequence<static_cast<size_t>(CvToolClass::kCount)>());
    gScript = ProbeScript();
    gMade.clear();
    gMoves = gToggles = gFinishes = gSoftRange = 0;
    gSoftOutside = -1;
    // The global points into the fixture, so TearDown clears it before the fixture is gone.
    gGlobals.mPrefs = &prefs;
    host = std::make_unique<RecordingHost>(view.get(), doc.get());
    driver = std::make_unique<CvQTrackDriver>(host.get());
    // The clock reads gNow and stands still unless a test changes it, so the age of a move is
    // exact. The lambda needs no capture because gNow is static.
    CvGetHost().tickCount = [] { return gNow; };
    gNow = 100000;
  }
  void TearDown() override {
    // The driver goes first, while the preferences and the probe makers it worked with are still
    // in place.
    driver.reset();
    gGlobals.mPrefs = nullptr;
    for (int i = 0; i < static_cast<int>(CvToolClass::kCount); ++i) {
      CvSetToolMaker(static_cast<CvToolClass>(i), saved[i]);
    }
    ToolTest::TearDown();
  }
  // A mesh of one triangle on the current layer.
  CvMMeshObj* AddTriangle() {
    // The triangle also arms the probes: from here on each move of a probe shifts the corner at
    // the origin. As it starts at x = 0, its x equals the number of moves made.
    auto* mesh = new CvMMeshObj();
    CvMShader* shader = mesh->NewShader();
    CvMVertex* a = mesh->NewVertexAt(CvVec3{0, 0, 0});
    CvMVertex* b = mesh->NewVertexAt(CvVec3{1, 0, 0});
    CvMVertex* c = mesh->NewVertexAt(CvVec3{0, 1, 0});
    mesh->NewFaceFromVertices(a, b, c, shader);
    EXPECT_TRUE(doc->AddChild(mesh));
    gScript.mesh = mesh;
    gScript.vertex = a;
    return mesh;
  }

  static inline uint32_t gNow = 0;
  CvToolMaker saved[static_cast<int>(CvToolClass::kCount)] = {};
  CvPrefs prefs;
  testsupport::RecordingDialogs sink;
  std::unique_ptr<RecordingHost> host;
  // Declared after the host it points to, so that it is destroyed before it even without the reset
  // in TearDown.
  std::unique_ptr<CvQTrackDriver> driver;
};

// ---------------------------------------------------------------------------
// The factory table

constexpr CvToolClass kNone = CvToolClass::kCount;

// One press and what it must lead to. kNone in cls means that no tool may be built, and commit
// tells whether the press must leave an undo operation open.
struct FactoryCase {
  int tool;
  CvToolClass cls;
  bool commit;
  int overlay;  // after the press; 7 = unchanged
  const char* keys = "";   // held: ' ' Space, X, S, A Alt, C Ctrl
  int button = 0;          // 0 left, 1 middle, 2 right (orbit drag)
  bool symmetric = false;
  bool locked = false;
};

TEST_F(Driver, TheFactoryBuildsTheClassOfEveryToolWithItsSubstitutions) {
  using C = CvToolClass;
  // Several tools appear more than once, since the class depends on more than the number: the
  // paint tool gives kPaint alone, kTexMove with Ctrl and kEyedropper with Alt.
  const FactoryCase cases[] = {
      {429, C::kExtrude, false, 7},
      {430, C::kExtend, false, 7},
      {432, C::kMatchPos, true, 7},
      {433, C::kConnect, true, 7},
      {kCmdToolPolyline, C::kPolyline, true, 3},
      {kCmdToolRectProject, C::kRectProject, true, 3},
      {kCmdToolCircleProject, C::kCircleProject, true, 3},
      {kCmdToolRotate, C::kTTFreeRotate, false, 2},
      {kCmdToolRotateAtPoint, C::kTTGridRotate, false, 2},
      {kCmdToolRegionSmall, C::kVertexMove, false, 3},
      {kCmdToolRegionMedium, C::kVertexMove, false, 3},
      {kCmdToolRegionLarge, C::kVertexMove, false, 3},
      {kCmdToolRegionHard, C::kVertexMove, false, 3},
      {kCmdToolLasso, C::kLasso, false, 3},
      {131, C::kRect, true, 2},
      {kCmdToolCircle, C::kCircle, true, 2},
      {kCmdToolCube, C::kCube, true, 2},
      {kCmdToolCylinder, C::kCylinder, true, 2},
      {kCmdToolSphere, C::kSphere, true, 2},
      {kCmdToolCone, C::kCone, true, 2},
      {kCmdToolSymRect, C::kSymRect, true, 2, "", 0, true},
      {kCmdToolSymCircle, C::kSymCircle, true, 2, "", 0, true},
      {kCmdToolSymCube, C::kSymCube, true, 2, "", 0, true},
      {kCmdToolSymCylinder, C::kSymCylinder, true, 2, "", 0, true},
      {kCmdToolSymSphere, C::kSymSphere, true, 2, "", 0, true},
      {kCmdToolSymCone, C::kSymCone, true, 2, "", 0, true},
      {kCmdToolSymCube, kNone, false, 7},  // symmetric shape in a standard scene
      {kCmdToolManga, C::kManga, true, 3},
      {kCmdToolMagicWand, C::kPickSelect, false, 3},
      {kCmdToolKnife, C::kKnife, true, 3},
      {kCmdToolFence, C::kPolySelect, true, 3},
      {kCmdToolScale, C::kScale, false, 7},
      {kCmdToolScaleAxes, C::kScaleAxes, false, 7},
      {kCmdToolStroke, C::kStroke, false, 3},
      {kCmdToolSelect, C::kSelect, false, 2},
      {kCmdToolScissors, C::kScissors, true, 7},
      {kCmdToolHand, C::kHand, false, 7},
      {kCmdToolMagnify, C::kMagnify, false, 7},
      {kCmdToolEyedropper, C::kEyedropper, false, 7},
      {kCmdToolEyedropper, kNone, false, 7, "", 0, false, true},  // locked document
      {kCmdToolPaint, C::kPaint, true, 7},
      {kCmdToolPaint, C::kTexMove, true, 7, "C"},
      {kCmdToolOrbit, C::kOrbit, false, 7},
      {kCmdToolZoom, C::kZoom, false, 7},
      {kCmdToolVertexRotate, C::kRotateVertices, false, 7},
      {kCmdToolOldScale, kNone, false, 7},
      {kCmdToolOldExtrude, kNone, false, 7},
      {33453, kNone, false, 7},
      // Held keys and buttons.
      {kCmdToolSelect, C::kHand, false, 7, " "},
      {kCmdToolPolyline, C::kOrbit, false, 7, "X"},
      {kCmdToolSelect, C::kZoom, false, 7, "S"},
      {kCmdToolSelect, C::kHand, false, 7, "", 1},
      {kCmdToolPolyline, C::kOrbit, false, 7, "", 2},
      {kCmdToolPaint, C::kEyedropper, false, 7, "A"},
      {kCmdToolLasso, C::kVertexMove, false, 3, "C"},
      {kCmdToolFence, C::kVertexMove, false, 3, "C"},
      {kCmdToolStroke, C::kVertexMove, false, 3, "C"},
  };
  prefs.mRBViewRot = 1;
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.tool << " keys '" << c.keys << "' button " << c.button);
    // One driver, host and scene serve all the rows, so each row sets the scene mode, the lock,
    // the tool and the keys afresh instead of inheriting them.
    doc->mSymmetricMode = c.symmetric ? 1 : 0;
    // Closed before the press, so that an open operation afterwards can only come from this row.
    doc->SetOperationOpen(false);
    host->locked = c.locked;
    host->current = c.tool;
    HeldKeys().clear();
    for (const char* k = c.keys; *k != 0; ++k) {
      // A and C are shorthand for Alt and Ctrl, so a row cannot hold those two letters themselves.
      // The other characters serve as they are, because the Windows key codes of Space and the
      // capital letters equal their character codes.
      HeldKeys().insert(*k == 'A' ? short{VK_MENU} : *k == 'C' ? short{VK_CONTROL} : static_cast<short>(*k));
    }
    gMade.clear();
    // 7 is a marker: the modes that presses set in this table are 2 and 3, so 7 afterwards means
    // that the press left the overlay alone.
    view->SetOverlayMode(7);
    // The host's counter runs on across the rows, so the locked row compares with the count just
    // before its press.
    const int beeps = host->beeps;
    if (c.button == 0) driver->OnLButtonDown(100, 100);
    if (c.button == 1) driver->OnMButtonDown(100, 100);
    if (c.button == 2) driver->OnRButtonDown(100, 100);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    if (c.cls == kNone) {
      EXPECT_TRUE(gMade.empty());
      EXPECT_EQ(driver->GetDragTool(), nullptr);
    } else {
      // An assertion rather than an expectation, because the next line reads the first element and
      // would run off an empty vector.
      ASSERT_EQ(gMade.size(), 1u);
      EXPECT_EQ(gMade[0], c.cls) << CvToolClassName(gMade[0]);
      // Without Ctrl the paint bucket is gone after the press.
      const bool paint = c.cls == C::kPaint;
      // Holds in both directions: after kPaint there must be no tool left, and after any other
      // class there must be one, including the kTexMove that the same tool number gives with Ctrl.
      EXPECT_EQ(driver->GetDragTool() == nullptr, paint);
    }
    EXPECT_EQ(doc->IsOperationOpen(), c.commit);
    EXPECT_EQ(view->GetOverlayMode(), c.overlay);
    if (c.locked) {
      EXPECT_EQ(host->beeps, beeps + 1);
    }
    if (c.button == 0) driver->OnLButtonUp(100, 100);
    if (c.button == 1) driver->OnMButtonUp(100, 100);
    if (c.button == 2) driver->OnRButtonUp(100, 100);
    // The script keeps no tool in this test, so whatever the row built must be gone after the
    // release, and the next row starts without one.
    EXPECT_EQ(driver->GetDragTool(), nullptr);
    EXPECT_EQ(driver->GetDragToolId(), -1);
  }
}

TEST_F(Driver, ASymmetricShapeInAStandardSceneShowsMessage18) {
  host->current = kCmdToolSymSphere;
  driver->OnLButtonDown(50, 60);
  ASSERT_EQ(sink.texts.size(), 1u);
  std::string expected;
  // The expected text is loaded from the same string table, so the test holds whatever the wording
  // or language of the message.
  CvLoadIndexedString(expected, kCvMsgCore, 18);
  EXPECT_EQ(sink.texts[0], expected);
  EXPECT_EQ(sink.icons[0], kCvIconInfo);
  // The refused press must not count as a held button or hold the mouse capture, or the window
  // would wait for the end of a drag that never began.
  EXPECT_EQ(driver->mLeftDown, 0);
  EXPECT_FALSE(host->captured);
}

TEST_F(Driver, AToolWhoseClassIsMissingIsRefusedWithBellAndCursor) {
  // Done after SetUp has put a probe there, so the entry is really empty; TearDown restores the
  // saved maker.
  CvSetToolMaker(CvToolClass::kKnife, nullptr);
  host->current = kCmdToolKnife;
  driver->OnLButtonDown(80, 80);
  EXPECT_EQ(driver->GetDragTool(), nullptr);
  EXPECT_EQ(host->beeps, 1);
  EXPECT_EQ(host->refusals, 1);
  // Nothing was committed for the refused tool.
  EXPECT_FALSE(doc->IsOperationOpen());
  // The release still arrives after a refused press. It finds no tool and must pass without
  // raising an error.
  driver->OnLButtonUp(80, 80);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(Driver, RegionToolsTakeTheRememberedSoftRange) {
  const struct {
    int region;
    int level;
    int outside;
  } cases[] = {{kCmdToolRegionSmall, 2, -1},
               {kCmdToolRegionMedium, 4, -1},
               {kCmdToolRegionLarge, 7, -1},
               {kCmdToolRegionHard, 1, 0}};
  // The levels come from the host, which keeps the program's.
  host->levels[0] = 2;
  // The three levels differ from the host's defaults and from the hard region's 1, so a level
  // taken from the wrong slot shows up. The 1 is in none of the slots: that region brings its own
  // level.
  host->levels[1] = 4;
  host->levels[2] = 7;
  for (const auto& c : cases) {
    // The scale tool is current throughout while only the region tool changes, which shows that
    // the range follows the remembered region and not the tool pressed.
    host->current = kCmdToolScale;
    host->region = c.region;
    // Reset for each row. An outside of -1 in the table thus means that SetSoftOutside must not be
    // called; only the hard region calls it, with 0.
    gSoftRange = 0;
    gSoftOutside = -1;
    driver->OnLButtonDown(100, 100);
    EXPECT_EQ(gSoftRange, c.level) << c.region;
    EXPECT_EQ(gSoftOutside, c.outside) << c.region;
    driver->OnLButtonUp(100, 100);
  }
}

TEST_F(Driver, AnimationRestrictsTheEditingToolsByItsLevel) {
  // Tool, refused at levels 0, 1, 2, 3 (mBoneMod 2), and at level 0 with
  // bone lengths kept (mBoneMod 1).
  const struct {
    int tool;
    bool refused[4];
    bool keptLengths;
  } cases[] = {
      {kCmdToolKnife, {true, true, true, false}, true},
      {kCmdToolExtrude, {true, true, true, false}, true},
      {kCmdToolScale, {true, true, false, false}, true},
      {kCmdToolOldExtrude, {true, true, false, false}, true},
      {kCmdToolRegionSmall, {true, true, false, false}, false},
      {kCmdToolVertexRotate, {true, true, false, false}, false},
      {kCmdToolSelect, {false, false, false, false}, false},
      {kCmdToolOrbit, {false, false, false, false}, false},
  };
  // Asked before any object is added, so the same tool that is refused below is still allowed
  // here, whatever the preferences hold.
  EXPECT_FALSE(driver->IsToolRefused(kCmdToolKnife));  // no animation objects yet
  ASSERT_NE(doc->mAnim, nullptr);
  ASSERT_TRUE(doc->mAnim->GetObjects().Add(new CvMAnimObj()));
  for (const auto& c : cases) {
    for (int level = 0; level < 4; ++level) {
      prefs.mAnimToolLevel = level;
      prefs.mBoneMod = 2;
      EXPECT_EQ(driver->IsToolRefused(c.tool), c.refused[level]) << c.tool << " level " << level;
    }
    // Level 0 again, now with bone lengths kept. The small region tool, refused at this level in
    // the loop above, must be let through, while the knife stays refused.
    prefs.mAnimToolLevel = 0;
    prefs.mBoneMod = 1;
    EXPECT_EQ(driver->IsToolRefused(c.tool), c.keptLengths) << c.tool;
  }
  // A refused press beeps and builds nothing.
  prefs.mBoneMod = 2;
  // The level is still 0 from the last row, so the knife is refused here and the press must stop
  // before the factory.
  host->current = kCmdToolKnife;
  driver->OnLButtonDown(100, 100);
  EXPECT_EQ(host->beeps, 1);
  EXPECT_TRUE(gMade.empty());
  driver->OnLButtonUp(100, 100);
}

// ---------------------------------------------------------------------------
// Press, moves and release

TEST_F(Driver, ADragCommitsOneUndoPointThatUndoReturnsTo) {
  AddTriangle();
  // Records the scene with the triangle at x = 0, the state the drag starts from. The operation is
  // then closed, so the open one seen after the press must come from the press itself.
  doc->CommitUndoPoint(false);
  doc->SetOperationOpen(false);
  // With this at 0 the press and the moves render the one view, four times in all, and the redraw
  // of all the views is expected once for the whole drag.
  prefs.mShowAllDrag = 0;
  host->current = kCmdToolKnife;  // commits before it builds
  driver->OnLButtonDown(100, 100);
  ASSERT_NE(driver->GetDragTool(), nullptr);
  EXPECT_TRUE(doc->IsOperationOpen());
  // Each step goes to a new point, because a move to the point already handled is dropped and
  // would not reach the tool.
  for (int i = 1; i <= 3; ++i) driver->OnMouseMove(100 + 5 * i, 100, gNow, false);
  EXPECT_EQ(gMoves, 3);
  EXPECT_EQ(host->renders, 1 + 3);  // the press and each move answered redraw
  driver->OnLButtonUp(115, 100);
  EXPECT_DOUBLE_EQ(gScript.vertex->mPos.x, 3.0);
  EXPECT_EQ(host->allViews, 1);
  EXPECT_EQ(host->layerRefreshes, 1);
  EXPECT_FALSE(doc->IsOperationOpen());
  EXPECT_EQ(host->activity, gNow);
  EXPECT_EQ(driver->GetDragToolId(), -1);
  EXPECT_TRUE(sink.texts.empty());
  // One undo step takes back the whole drag.
  doc->UndoRedo(false);
  EXPECT_DOUBLE_EQ(gScript.vertex->mPos.x, 0.0);
}

// A drag picks for the mouse from the press to the release; the bone query
// of its picks sees Ctrl as it is at the press, at each move and at the
// release.
TEST_F(Driver, ADragTakesCtrlForItsPicksAtThePressEachMoveAndTheRelease) {
  // A knife press commits an undo point, and the probe's moves edit this triangle, so Ctrl is
  // followed here through a drag that really changes the scene.
  AddTriangle();
  host->current = kCmdToolKnife;
  HeldKeys() = {VK_CONTROL};
  driver->OnLButtonDown(100, 100);
  // Ctrl changes between the events, never during one. A driver that read it once at the press
  // would record 1, 1, 1, 1 instead of 1, 0, 1, 0.
  HeldKeys().clear();
  driver->OnMouseMove(105, 100, gNow, false);
  HeldKeys() = {VK_CONTROL};
  driver->OnMouseMove(110, 100, gNow, false);
  HeldKeys().clear();
  driver->OnLButtonUp(110, 100);
  EXPECT_EQ(gScript.pickCtrl, (std::vector<int>{1, 0, 1, 0}));
  // The mouse setting ends with the drag, so later picks of the scene are not taken for the
  // mouse's.
  EXPECT_FALSE(doc->mPickSettings.mMouse);
}

TEST_F(Driver, TheAngleWindowFollowsTheCameraThroughAnOrbitOrAZoomOnly) {
  AddTriangle();
  const struct {
    int tool;
    int palettes;
  } cases[] = {{kCmdToolOrbit, 3}, {kCmdToolZoom, 3}, {kCmdToolKnife, 0}};  // once a move
  for (const auto& c : cases) {
    // Counted per tool. Three moves give 3 for orbit and zoom, so the press and the release add
    // none; the knife gets the same three moves and must give 0.
    host->palettes = 0;
    host->current = c.tool;
    driver->OnLButtonDown(100, 100);
    for (int i = 1; i <= 3; ++i) driver->OnMouseMove(100 + 5 * i, 100, gNow, false);
    driver->OnLButtonUp(115, 100);
    EXPECT_EQ(host->palettes, c.palettes) << c.tool;
  }
}

TEST_F(Driver, AHardErrorAtTheReleaseIsReportedOnceAndRolledBack) {
  AddTriangle();
  doc->CommitUndoPoint(false);
  host->current = kCmdToolKnife;
  gScript.errorOnRelease = kCvErrTooComplex;
  driver->OnLButtonDown(100, 100);
  driver->OnMouseMove(120, 100, gNow, false);
  driver->OnMouseMove(140, 100, gNow, false);
  // Checked before the release, to prove that the two moves had changed the scene and that the 0.0
  // below comes from the rollback.
  EXPECT_DOUBLE_EQ(gScript.vertex->mPos.x, 2.0);
  driver->OnLButtonUp(140, 100);
  // The driver has consumed the error by now: it is reported in one message and does not stay set
  // to spoil the next action.
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_DOUBLE_EQ(gScript.vertex->mPos.x, 0.0);
  ASSERT_EQ(sink.texts.size(), 1u);
  std::string expected;
  CvLoadIndexedString(expected, kCvMsgCore, 26);
  EXPECT_EQ(sink.texts[0], expected);
  EXPECT_EQ(driver->GetDragTool(), nullptr);
  EXPECT_FALSE(doc->IsOperationOpen());
}

TEST_F(Driver, ASoftErrorOfAMoveIsClearedSilently) {
  host->current = kCmdToolSelect;
  gScript.softOnMove = true;
  gScript.redrawOnMove = false;
  driver->OnLButtonDown(100, 100);
  driver->OnMouseMove(110, 100, gNow, false);
  // Looked at right after the move, while the button is still down: the soft error must not last
  // until the release.
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(host->overlays, 1);  // the move answered false: the overlay alone
  driver->OnLButtonUp(110, 100);
  EXPECT_TRUE(sink.texts.empty());
}

TEST_F(Driver, StaleMovesAreDroppedOnlyWhileAnotherMoveWaits) {
  host->current = kCmdToolSelect;
  driver->OnLButtonDown(100, 100);
  // The event is 250 ms old and another one waits, so it is skipped. The next line sends the same
  // point and age with nothing waiting, and it counts: a dropped move is not remembered as the
  // last point.
  driver->OnMouseMove(110, 100, gNow - 250, true);
  EXPECT_EQ(gMoves, 0);
  driver->OnMouseMove(110, 100, gNow - 250, false);
  EXPECT_EQ(gMoves, 1);
  driver->OnMouseMove(110, 100, gNow, false);  // same point again
  EXPECT_EQ(gMoves, 1);
  // The limit itself is still accepted. The point is a new one, since at 110 the move would be
  // dropped as a repeat and the age would not be tested.
  driver->OnMouseMove(112, 100, gNow - 200, true);  // 200 ms old still counts
  EXPECT_EQ(gMoves, 2);
  EXPECT_TRUE(driver->IsDragging());
  driver->OnLButtonUp(112, 100);
  EXPECT_FALSE(driver->IsDragging());
}

TEST_F(Driver, APressInThePaneHeaderStartsNothing) {
  host->fourViews = true;
  host->current = kCmdToolSelect;
  driver->OnLButtonDown(100, 20);
  EXPECT_TRUE(gMade.empty());
  // The release of the refused press is sent as well, as the window would do, so the second press
  // starts from a clean button state.
  driver->OnLButtonUp(100, 20);
  driver->OnLButtonDown(100, 40);
  EXPECT_EQ(gMade.size(), 1u);
  driver->OnLButtonUp(100, 40);
}

TEST_F(Driver, XGivesTheOrbitOnlyInThePerspectivePaneOfFourViews) {
  host->fourViews = true;
  host->perspective = false;
  HeldKeys().insert('X');
  // The key is held in both checks and only the pane changes, so the difference in the answer
  // comes from the pane alone.
  EXPECT_EQ(driver->ToolForHeldKeys(kCmdToolSelect), kCmdToolSelect);
  host->perspective = true;
  EXPECT_EQ(driver->ToolForHeldKeys(kCmdToolSelect), kCmdToolOrbit);
}

TEST_F(Driver, AfterAPrimitiveTheSelectToolIsCurrentAgain) {
  host->current = kCmdToolCube;
  driver->OnLButtonDown(100, 100);
  driver->OnMouseMove(130, 120, gNow, false);
  driver->OnLButtonUp(130, 120);
  // The driver writes this through the host, which holds the current tool; the next press
  // therefore selects instead of drawing another cube.
  EXPECT_EQ(host->current, kCmdToolSelect);
}

TEST_F(Driver, ThePaintBucketActsOnThePressUnlessCtrlDragsTheTexture) {
  host->current = kCmdToolPaint;
  driver->OnLButtonDown(100, 100);
  EXPECT_EQ(driver->GetDragTool(), nullptr);
  // The tool is already gone, so this redraw has to come from the press; no move or release will
  // follow to bring the other views up to date.
  EXPECT_EQ(host->allViews, 1);  // the press answered redraw: every view
  driver->OnLButtonUp(100, 100);
  HeldKeys().insert(VK_CONTROL);
  driver->OnLButtonDown(100, 100);
  ASSERT_NE(driver->GetDragTool(), nullptr);
  driver->OnMouseMove(120, 100, gNow, false);
  EXPECT_EQ(gMoves, 1);
  driver->OnLButtonUp(120, 100);
  EXPECT_EQ(driver->GetDragTool(), nullptr);
}

// ---------------------------------------------------------------------------
// Buttons

TEST_F(Driver, DuringAMiddleDragALeftPressAndItsReleaseDoNothing) {
  host->current = kCmdToolSelect;
  driver->OnMButtonDown(100, 100);
  ASSERT_EQ(gMade.size(), 1u);
  EXPECT_EQ(gMade[0], CvToolClass::kHand);
  // The pointer is kept for comparison: the left release must neither end the hand nor put another
  // tool in its place.
  CvQTrack* hand = driver->GetDragTool();
  driver->OnLButtonDown(110, 100);
  driver->OnLButtonUp(110, 100);
  EXPECT_EQ(driver->GetDragTool(), hand);
  EXPECT_EQ(gMade.size(), 1u);
  driver->OnMButtonUp(110, 100);
  EXPECT_EQ(driver->GetDragTool(), nullptr);
  EXPECT_FALSE(host->captured);
}

TEST_F(Driver, AMiddlePressWhileTheLeftIsDownIsRefusedAndItsReleaseSwallowed) {
  host->current = kCmdToolSelect;
  driver->OnLButtonDown(100, 100);
  CvQTrack* select = driver->GetDragTool();
  driver->OnMButtonDown(105, 100);
  // The flag marks the coming middle release as belonging to a refused press. Without it that
  // release would look like the end of a drag and could finish the select tool; it is cleared once
  // the release has been swallowed.
  EXPECT_EQ(driver->mMiddleRefused, 1);
  driver->OnMButtonUp(105, 100);
  EXPECT_EQ(driver->GetDragTool(), select);
  EXPECT_EQ(driver->mMiddleRefused, 0);
  driver->OnLButtonUp(105, 100);
  EXPECT_EQ(driver->GetDragTool(), nullptr);
}

TEST_F(Driver, ARightClickWithoutMovingShowsTheContextMenu) {
  host->current = kCmdToolSelect;
  driver->OnRButtonDown(100, 100);
  // The press alone sets the mark on the view, before any movement, so the release has to clear it
  // even when no drag took place.
  EXPECT_TRUE(view->IsRightDrag());
  driver->OnRButtonUp(100, 100);
  EXPECT_FALSE(view->IsRightDrag());
  driver->OnContextMenu(100, 100);
  EXPECT_EQ(host->menus, 1);
}

TEST_F(Driver, ARightDragRunsTheToolAndSuppressesTheMenu) {
  host->current = kCmdToolSelect;
  host->hoverCursor = true;
  driver->OnRButtonDown(100, 100);
  driver->OnMouseMove(110, 100, gNow, false);
  ASSERT_NE(driver->GetDragTool(), nullptr);
  EXPECT_TRUE(view->IsRightDrag());  // the tools move along the plane normal
  driver->OnMouseMove(120, 100, gNow, false);
  // Only a lower bound, because the test leaves open whether the first move is passed to the tool
  // or merely starts it.
  EXPECT_GE(gMoves, 1);
  driver->OnRButtonUp(120, 100);
  EXPECT_EQ(driver->GetDragTool(), nullptr);
  driver->OnContextMenu(120, 100);
  EXPECT_EQ(host->menus, 0);
}

// ---------------------------------------------------------------------------
// Kept tools

TEST_F(Driver, APolylineKeepsItselfAndARightClickTakesItsPointsBack) {
  host->current = kCmdToolPolyline;
  gScript.keep = true;
  driver->OnLButtonDown(100, 100);
  driver->OnLButtonUp(100, 100);
  CvQTrack* polyline = driver->KeptTool();
  ASSERT_NE(polyline, nullptr);
  // The next click reaches the same object; no new undo point.
  doc->SetOperationOpen(false);
  driver->OnLButtonDown(150, 100);
  // Comparing the pointers shows that the press went to the kept object, and the count of one in
  // gMade below confirms that no second tool was built.
  EXPECT_EQ(driver->GetDragTool(), polyline);
  EXPECT_FALSE(doc->IsOperationOpen());
  driver->OnLButtonUp(150, 100);
  EXPECT_EQ(gMade.size(), 1u);
  // The cast holds because each maker in the table returns a DriverProbe in this fixture.
  EXPECT_EQ(static_cast<DriverProbe*>(polyline)->mPoints, 2);
  // Right click: one point less, marks redrawn; then none left: deleted.
  driver->OnRButtonDown(150, 100);
  driver->OnRButtonUp(150, 100);
  EXPECT_EQ(driver->KeptTool(), polyline);
  // Marks are toggled once to erase them with the old points and once to draw them with the
  // remaining ones, so a removal that leaves points costs two calls.
  EXPECT_EQ(gToggles, 2);
  driver->OnContextMenu(150, 100);
  EXPECT_EQ(host->menus, 0);
  driver->OnRButtonDown(150, 100);
  driver->OnRButtonUp(150, 100);
  // The second removal returned 0 and the tool was deleted. The local pointer is dangling from
  // here on and must not be used.
  EXPECT_EQ(driver->KeptTool(), nullptr);
}

TEST_F(Driver, APressOfAnotherToolEndsTheKeptPolyline) {
  host->current = kCmdToolPolyline;
  gScript.keep = true;
  driver->OnLButtonDown(100, 100);
  driver->OnLButtonUp(100, 100);
  ASSERT_NE(driver->KeptTool(), nullptr);
  // Switched off before the next press, or the select probe would ask to be kept too and blur what
  // the test checks.
  gScript.keep = false;
  host->current = kCmdToolSelect;
  driver->OnLButtonDown(100, 100);
  EXPECT_EQ(driver->KeptTool(), nullptr);
  EXPECT_EQ(gToggles, 1);  // its marks erased first
  driver->OnLButtonUp(100, 100);
}

TEST_F(Driver, ADoubleClickFinishesTheKeptPolyline) {
  host->current = kCmdToolPolyline;
  gScript.keep = true;
  driver->OnLButtonDown(100, 100);
  driver->OnLButtonUp(100, 100);
  // Windows sends the double-click message in place of the second press, and a normal release
  // follows it, which is why one more release is sent below.
  driver->OnLButtonDblClk(100, 100);
  EXPECT_EQ(gFinishes, 1);
  EXPECT_EQ(driver->KeptTool(), nullptr);
  // One refresh belongs to the release of the first click and one to the finish.
  EXPECT_EQ(host->layerRefreshes, 2);
  // Remembers that the next release belongs to the double click; that release clears it, so a
  // later click is handled normally.
  EXPECT_EQ(driver->mDoubleClicked, 1);
  driver->OnLButtonUp(100, 100);
  EXPECT_EQ(driver->mDoubleClicked, 0);
}

TEST_F(Driver, TheMatchToolSurvivesTheNavigationTools) {
  host->current = kCmdToolMatchPos;
  gScript.keep = true;
  driver->OnLButtonDown(100, 100);
  driver->OnLButtonUp(100, 100);
  // The match tool is held apart from the other kept tools and asked for through KeptMatch, not
  // KeptTool.
  CvQTrack* match = driver->KeptMatch();
  ASSERT_NE(match, nullptr);
  gScript.keep = false;
  driver->OnMButtonDown(100, 100);  // the hand
  driver->OnMButtonUp(120, 100);
  EXPECT_EQ(driver->KeptMatch(), match);
  // Unlike the hand, select is not a navigation tool, so its press must end the kept match tool.
  host->current = kCmdToolSelect;
  driver->OnLButtonDown(100, 100);
  EXPECT_EQ(driver->KeptMatch(), nullptr);
  driver->OnLButtonUp(100, 100);
}

}  // namespace track_driver_test
