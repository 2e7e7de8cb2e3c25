// Command rows that ask: dialogs remembering their answers, precise moves,
// units and grid, surface, symmetric and display modes, failures reported and
// rolled back.
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"

namespace morvex_view_cmd_dialogs_test {

using namespace commandtest;

// Runs menu commands through the view with the dialog hooks in CmdDialogs replaced by lambdas, so
// no window opens and each test chooses the answer. A hook records what the command offers it and
// returns an answer or a cancel; it must be set before ExecuteCommand runs. The effects are then
// read from the document's modified mark, the scene, the global error state and CmdLastOutcome.
// That outcome describes the latest command, so it is checked before the next one runs.
TEST_F(CommandTest, DialogRowsRememberTheirAnswers) {
  int asked = -1;
  CmdDialogs().askSubdivide = [&](int initial) {
    asked = initial;
    return -1;
  };
  // An empty hook makes the command beep and leave the soft error state instead of calling through
  // null.
  CmdDialogs().askLineWidth = nullptr;  // a dialog that is not there
  mView->ExecuteCommand(kCmdSelectByLineWidth);
  EXPECT_EQ(mBeeps, 1);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  mView->ExecuteCommand(kCmdSubdivideAsk);
  EXPECT_EQ(asked, 5);
  // Cancelled: nothing marked, nothing committed, no redraw.
  EXPECT_FALSE(mDoc->IsModified());
  EXPECT_TRUE(mScene->IsPristine());
  EXPECT_FALSE(CmdLastOutcome().allRedrawn);

  // The answer is the share to keep, but the reduction is what is stored: 100 - 90 = 10. The
  // second run is therefore offered 10, not 90.
  CmdDialogs().askOptimize = [&](int initial) {
    asked = initial;
    return 90;  // a reduction of 10 percent
  };
  mView->ExecuteCommand(kCmdReduceAsk);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mView->mLastOptimizeValue, 10);
  mView->ExecuteCommand(kCmdReduceAsk);
  EXPECT_EQ(asked, 10);

  // Unlike the reduction, the angle is stored as answered: 40 stays 40.
  CmdDialogs().askSharpEdgeAngle = [&](int initial) {
    asked = initial;
    return 40;
  };
  mView->ExecuteCommand(kCmdSelectEdgesAngle);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(mView->mLastSharpEdgeAngle, 40);
  // The soft error left by the missing dialog at the start is gone by now.
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
}

TEST_F(CommandTest, PreciseTransformMovesTheSelectionByItsAnswer) {
  CvVec3 before;
  mScene->GetSelectedObjectsCentre(before);
  CvMNumericTransform now;
  int flag = -1;
  mScene->GetNumericTransform(now, &flag);
  double shown[9] = {};
  // Starts as true so that the later check for false also proves the hook was called.
  bool positionOnly = true;
  bool answer = false;
  CmdDialogs().askPreciseTransform = [&](const double current[9], bool flag, double out[9]) {
    std::copy(current, current + 9, shown);
    positionOnly = flag;
    // The hook is given the current values but answers with a change: 10 in slot 0 shifts the
    // centre by 10 in x from wherever it was. Slots 0 to 2 are the position and 6 to 8 the size.
    const double change[9] = {10.0, 0.0, 0.0, 0.0, 0.0, 0.0, 100.0, 100.0, 100.0};
    std::copy(change, change + 9, out);
    return answer;
  };
  // Cancelled: nothing marked or committed.
  mView->ExecuteCommand(kCmdPreciseTransform);
  EXPECT_FALSE(positionOnly);  // an object, not elements
  EXPECT_EQ(shown[0], now.mPosition[0]);
  EXPECT_EQ(shown[8], now.mSize[2]);
  EXPECT_FALSE(mDoc->IsModified());
  EXPECT_TRUE(mScene->IsPristine());

  // The hook captures this variable by reference, so the same lambda now accepts.
  answer = true;
  mView->ExecuteCommand(kCmdPreciseTransform);
  CvVec3 after;
  mScene->GetSelectedObjectsCentre(after);
  EXPECT_NEAR(after.x - before.x, 10.0, 1e-6);
  EXPECT_NEAR(after.y, before.y, 1e-6);
  EXPECT_TRUE(mDoc->IsModified());
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);

  // The whole move is one undo step, so a single undo brings the centre back.
  mView->ExecuteCommand(kCmdUndo);  // undo
  mScene->GetSelectedObjectsCentre(after);
  EXPECT_NEAR(after.x, before.x, 1e-6);
}

TEST_F(CommandTest, TheUnitBoxScalesTheSceneAndTheGridDialogRebuildsTheGrid) {
  const int from = mScene->GetLengthUnit();
  // Picks a unit other than the current one, so the command has a real change to make.
  int code = from == 2 ? 1 : 2;
  // New factor over old: the scene's lengths, such as the width of the box below, must grow by
  // this ratio.
  const double factor = CvMDocObj::GetUnitFactor(code) / CvMDocObj::GetUnitFactor(from);
  CvBox before, after;
  mScene->GetObjectWorldBox(mSecond, before);
  mView->ExecuteCommand(kCmdLengthUnit, &code);
  EXPECT_EQ(mScene->GetLengthUnit(), code);
  mScene->GetObjectWorldBox(mSecond, after);
  EXPECT_NEAR(after.mMax.x - after.mMin.x, factor * (before.mMax.x - before.mMin.x), 1e-6);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  // The dialogs' unit label follows: "mm" for unit 2, nothing for unit 1.
  EXPECT_EQ(gAppState.mUnitLabel, code == 2 ? "mm" : "");

  // The arguments go in and out. Only one component each of grid and plane is written; the others
  // keep what the command passed in.
  CmdDialogs().askGrid = [](int& type, double& size, double& interval, int& snap, double grid[3], double plane[3]) {
    type = 1;
    size = 300.0;
    interval = 12.0;
    snap = 4;
    grid[0] = 1.0;
    plane[2] = 0.5;
    return true;
  };
  mView->ExecuteCommand(kCmdGridSettings);
  int type = 0, divisions = 0, snap = 0;
  double size = 0.0;
  CvVec3 grid, plane;
  mScene->GetGridSettings(&type, &size, &divisions, &snap, &grid, &plane);
  EXPECT_EQ(type, 1);
  EXPECT_DOUBLE_EQ(size, 300.0);
  EXPECT_EQ(divisions, 12);
  EXPECT_EQ(snap, 4);
  EXPECT_DOUBLE_EQ(grid.x, 1.0);
  EXPECT_DOUBLE_EQ(plane.z, 0.5);
  // Size over divisions over snap: 300 / 12 = 25, and 25 / 4 = 6.25.
  EXPECT_DOUBLE_EQ(mScene->GetGridStep(), 300.0 / 12 / 4);
}

TEST_F(CommandTest, SurfaceModeCommandsSwitchTheSelectedMeshAndUndoBack) {
  // State 1 is surface mode off and 2 is on; the rules enable just the command that leads to the
  // other state.
  EXPECT_EQ(mScene->GetSelectedSurfaceState(), 1);
  EXPECT_TRUE(Rule(kCmdSurfaceOn).IsEnabled());
  EXPECT_FALSE(Rule(kCmdSurfaceOff).IsEnabled());
  mView->ExecuteCommand(kCmdSurfaceOn);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_EQ(mScene->GetSelectedSurfaceState(), 2);
  EXPECT_TRUE(Rule(kCmdSurfaceOff).IsEnabled());
  EXPECT_TRUE(Rule(kCmdBakeSurface2).IsEnabled());
  mView->ExecuteCommand(kCmdUndo);  // undo
  EXPECT_EQ(mScene->GetSelectedSurfaceState(), 1);
  mView->ExecuteCommand(kCmdSurfaceOn);
  mView->ExecuteCommand(kCmdSurfaceOff);
  EXPECT_EQ(mScene->GetSelectedSurfaceState(), 1);
}

// Here a cancel is not free of traces: the document stays marked and the scene keeps its undo
// point, though nothing is redrawn. The subdivide and precise transform commands above leave
// neither when cancelled.
TEST_F(CommandTest, ExtrudeCancelledKeepsItsMarkAndUndoPoint) {
  CmdDialogs().askExtrude = [](double size, double interval, double&, int&) {
    EXPECT_GT(size, 0.0);
    EXPECT_GT(interval, 0.0);
    return false;
  };
  mView->ExecuteCommand(kCmdExtrude);
  EXPECT_TRUE(mDoc->IsModified());
  EXPECT_FALSE(mScene->IsPristine());
  EXPECT_FALSE(CmdLastOutcome().allRedrawn);
}

TEST_F(CommandTest, AFailingCommandIsReportedAndUndoneAndTheNextRuns) {
  // A lathe of a mesh with faces fails.
  CmdDialogs().askLatheSegments = [](int) { return 12; };
  const Snapshot before = Snapshot::Take(mScene);
  mView->ExecuteCommand(kCmdLathe);
  // Copied, so the checks keep describing the lathe whatever runs later.
  const CmdOutcome out = CmdLastOutcome();
  EXPECT_TRUE(out.reverted);
  EXPECT_TRUE(out.allRedrawn);
  EXPECT_FALSE(out.redraw);  // the numeric window is not refreshed
  EXPECT_EQ(mBoxes.texts.size(), 1u);
  // The error state is cleared once the failure has been reported; the select-all below shows that
  // the next command runs normally.
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  // The answer is remembered even though the command failed; the rollback restores the scene, not
  // the dialog's last value.
  EXPECT_EQ(mView->mLastLatheSegments, 12);
  EXPECT_TRUE(Snapshot::Take(mScene) == before);
  mView->ExecuteCommand(kCmdSelectAll);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_TRUE(mSecond->IsSelected());
}

TEST_F(CommandTest, ParallelProjectionRefusesTheRayTracerExports) {
  mView->GetQView()->SetProjectionKindRaw(kCvProjOrthographic);
  for (unsigned id : {kCmdExportQvxLume, kCmdExportQLume, kCmdExportJLume}) {
    // Emptied for each command, so a count of 1 means that this command showed its own message.
    mBoxes.texts.clear();
    mView->ExecuteCommand(id);
    ASSERT_EQ(mBoxes.texts.size(), 1u) << id;
    EXPECT_NE(mBoxes.texts[0].find("平行"), std::string::npos);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
    EXPECT_EQ(mBeeps, 0);
  }
}

TEST_F(CommandTest, PreferencesRedrawOnlyWhenTheBlueHandleChanged) {
  CvPrefs prefs;
  gGlobals.mPrefs = &prefs;
  CmdDialogs().editPreferences = [] { return false; };
  mView->ExecuteCommand(kCmdPreferences);
  EXPECT_FALSE(CmdLastOutcome().allRedrawn);
  CmdDialogs().editPreferences = [&] {
    // Flips the value between 0 and 1. The hook still returns false, so the redraw comes from the
    // changed preference and not from the dialog's result.
    prefs.mBlueHandle = 1 - prefs.mBlueHandle;
    return false;
  };
  mView->ExecuteCommand(kCmdPreferences);
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
}

TEST_F(CommandTest, SymmetricModeAsksWhenThePreferenceSaysSo) {
  CvPrefs prefs;
  // With this set to 1 the mode switch asks first; a refusal leaves mode and document untouched.
  prefs.mDispSymmMess = 1;
  gGlobals.mPrefs = &prefs;
  CmdDialogs().askSymmetricMode = [] { return false; };
  mView->ExecuteCommand(kCmdModeSwitch);
  EXPECT_FALSE(mScene->IsSymmetric());
  EXPECT_FALSE(mDoc->IsModified());
  EXPECT_FALSE(CmdLastOutcome().allRedrawn);
  CmdDialogs().askSymmetricMode = [] { return true; };
  mView->ExecuteCommand(kCmdModeSwitch);
  EXPECT_TRUE(mScene->IsSymmetric());
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
  // Back to standard mode: the other question, with its own answer.
  int asked = 0;
  // Cleared to show that the way back does not use this question.
  CmdDialogs().askSymmetricMode = nullptr;
  // Refuses the first time and accepts the second: asked becomes 1, then 2.
  CmdDialogs().askStandardMode = [&] { return ++asked > 1; };
  mView->ExecuteCommand(kCmdModeSwitch);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(mScene->IsSymmetric());
  mView->ExecuteCommand(kCmdModeSwitch);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(mScene->IsSymmetric());
  EXPECT_TRUE(CmdLastOutcome().allRedrawn);
}

TEST_F(CommandTest, StandardModeAsksOnlyWhenTheSceneHoldsObjects) {
  CvPrefs prefs;
  prefs.mDispSymmMess = 1;
  gGlobals.mPrefs = &prefs;
  auto doc = std::make_unique<CMorvexDoc>();
  ASSERT_TRUE(doc->OnNewDocument());
  auto* view = new CMorvexView(mFrame, doc.get());
  // Set directly on the empty scene, so no question has been asked before the command runs.
  doc->GetDocObj()->SetSymmetricMode(true);
  int asked = 0;
  // Would accept if called, so the count of 0 is what proves that an empty scene switches without
  // asking.
  CmdDialogs().askStandardMode = [&] { return ++asked > 0; };
  view->ExecuteCommand(kCmdModeSwitch);
  EXPECT_EQ(asked, 0);
  EXPECT_FALSE(doc->GetDocObj()->IsSymmetric());
  // The view was given a plain pointer to the document, so it goes before doc is destroyed at the
  // end of the scope.
  delete view;
}

TEST_F(CommandTest, DisplayModesRedrawThisViewWhenNoOtherTakesTheSettings) {
  EXPECT_TRUE(mView->OnCommand(kCmdDisplayFacets));
  // The view's index is one above the display mode in both cases here: 6 for mode 5, and 1 for
  // mode 0 below.
  EXPECT_EQ(mView->mDisplayModeIndex, 6);
  EXPECT_EQ(mView->GetQView()->GetDisplayMode(), 5);
  EXPECT_TRUE(CmdLastOutcome().viewRedrawn);
  EXPECT_TRUE(CmdLastOutcome().refresh);
  // A second window of the document keeps its own display (only the flat
  // panes of a four-view frame share theirs).
  auto* second = new CMorvexView(mFrame, mDoc.get());
  const int mode = second->GetQView()->GetDisplayMode();
  EXPECT_TRUE(mView->OnCommand(kCmdDisplayWire));
  EXPECT_EQ(mView->mDisplayModeIndex, 1);
  EXPECT_EQ(mView->GetQView()->GetDisplayMode(), 0);
  EXPECT_FALSE(CmdLastOutcome().redraw);
  EXPECT_EQ(second->GetQView()->GetDisplayMode(), mode);
  delete second;
}

TEST_F(CommandTest, TheCopiedTextureReachesTheSystemClipboard) {
  CvImage image;
  image.mWidth = 4;
  image.mHeight = 2;
  image.mPixels = CvImageAllocPixels(4, 2);
  std::fill(image.mPixels, image.mPixels + image.ByteCount(), 200);
  CvMClipboard::Get().SetMaterial(&image, 3);
  if (!CvMClipboard::Get().HasMaterialTexture()) GTEST_SKIP() << "textures are not drawn in this set-up";
  // Paste depends on this flag, so it is cleared first to show that the copy is what enables the
  // command.
  CmdClipboard::SetHasBitmap(false);
  EXPECT_FALSE(Rule(kCmdPaste).IsEnabled());
  mView->ExecuteCommand(kCmdCopyTexture);
  EXPECT_TRUE(CmdClipboard::HasBitmap());
  EXPECT_TRUE(Rule(kCmdPaste).IsEnabled());
  // The clipboard must be open to be queried or cleared, and closed again afterwards for others to
  // use.
  ASSERT_TRUE(wxTheClipboard->Open());
  EXPECT_TRUE(wxTheClipboard->IsSupported(wxDF_BITMAP));
  wxTheClipboard->Clear();
  wxTheClipboard->Close();
  // The flag outlives this test, so it is reset for those that follow.
  CmdClipboard::SetHasBitmap(false);
}

}  // namespace morvex_view_cmd_dialogs_test
