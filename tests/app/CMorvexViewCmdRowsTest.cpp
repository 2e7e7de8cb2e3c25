// Every command id through the executor's bracket on a real document in a
// real view: each known once, each row ending as its table says (undo point,
// modified flag, redraw, refusal), the document changed as it says.
#include <gtest/gtest.h>

#include "AppShellSupport.h"
#include "CommandTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "platform/wx/CvWxCursors.h"

namespace morvex_view_cmd_rows_test {

using namespace commandtest;

// ---------------------------------------------------------------------------
// Every id

// Every command id of the File, Edit, Process, Object, View, Bone and
// internal tables.
const unsigned kAllIds[] = {
    // File: imports and exports.
    kCmdImportAny, kCmdImportDxf, kCmdImportLightWave, kCmdImportObj, kCmdImportQvk, kCmdImportMorvex,
    kCmdImportBonePose, kCmdImportViewAngle, kCmdImportAnimReplace, kCmdImportAnimAdd, kCmdExportDxf, kCmdExportLwo,
    kCmdExportLwo2, kCmdExportVrml1, kCmdExportVrml2, kCmdExportQvk, kCmdExport3ds, kCmdExportDirectX, kCmdExportObj,
    kCmdExportHomeScene, kCmdExportBac, kCmdExportLock, kCmdExportMorvex2, kCmdExportMorvex34, kCmdExportPose,
    kCmdExportUpperPose, kCmdExportLowerPose, kCmdExportPoseAndShape, kCmdExportViewAngle, kCmdExportAnimation,
    kCmdExportQvxLume, kCmdExportQLume, kCmdExportJLume, kCmdExportPovRay, kCmdExportUvLayout, kCmdExportTextureImage,
    // Edit.
    kCmdUndo, kCmdRedo, kCmdCut, kCmdCopy, kCmdPaste, kCmdDuplicate, kCmdDelete, kCmdCopyPose, kCmdCopyMorphTargets,
    kCmdCopyImage, kCmdCopyTexture, kCmdPasteInPlace, kCmdSymmetricPaste, kCmdRepeatCopy, kCmdCircularArray,
    kCmdSelectAll, kCmdDeselect, kCmdInvertSelection, kCmdSelectRidgeLines, kCmdSelectFaceBorders, kCmdSelectWireLines,
    kCmdSelectSharpLines, kCmdSelectPartlySharpLines, kCmdSelectEdges30, kCmdSelectEdges45, kCmdSelectEdges60,
    kCmdSelectEdges90, kCmdSelectEdgesAngle, kCmdSelectByLineWidth, kCmdSelectByLineWidthRange, kCmdSelectFixedVertices,
    kCmdSelectFixedLinks, kCmdSelectToolCentreVertices, kCmdSelectRing, kCmdSelectLoop, kCmdGroup, kCmdUngroup,
    kCmdModeSwitch, kCmdPreferences,
    // Process.
    kCmdFillAll, kCmdFillSelection, kCmdDeleteFaces, kCmdSharpLines, kCmdSmoothLines, kCmdSharpRate10, kCmdSharpRate20,
    kCmdSharpRate50, kCmdSharpRate80, kCmdSharpRateAsk, kCmdSubdivide2, kCmdSubdivide3, kCmdSubdivide4,
    kCmdSubdivideAsk, kCmdBakeSurface2, kCmdBakeSurface4, kCmdBakeSurface8, kCmdSmoothWeak, kCmdSmoothMedium,
    kCmdSmoothStrong, kCmdReduce10, kCmdReduce20, kCmdReduce50, kCmdReduce70, kCmdReduceAsk, kCmdBevel, kCmdExtend,
    kCmdExtrude, kCmdWeld, kCmdFlatten, kCmdSnapToCentrePlane, kCmdUnsnapFromCentrePlane, kCmdSeparateTextures,
    kCmdBitmapClip, kCmdTexturePos, kCmdLineWidthScale, kCmdZeroHiddenWidths, kCmdOutlineAuto, kCmdOutlineNone,
    kCmdOutlineEven, kCmdOutlineHand1, kCmdOutlineHand2, kCmdOutlineHand3, kCmdOutlineHand4, kCmdAxisGuide,
    // Object.
    kCmdUnifyNormals, kCmdFlipNormals, kCmdBooleanTrim, kCmdBooleanUnion, kCmdBooleanDifference, kCmdBooleanIntersect,
    kCmdJoinObjects, kCmdCentreAxis, kCmdResetBoxAngle, kCmdSurfaceOn, kCmdSurfaceOff, kCmdGridSnap, kCmdGridSettings,
    kCmdShadowSettings, kCmdHelix, kCmdSineCurve, kCmdLathe, kCmdPipe, kCmdInfo,
    // View.
    kCmdUndoView, kCmdRedoView, kCmdFitAll, kCmdDefaultAngle, kCmdLookAlongHorizontal, kCmdLookAlongVertical,
    kCmdCentreOnSelection, kCmdDisplayWire, kCmdDisplayPlainFaces, kCmdDisplayMeshFaces, kCmdDisplaySurfaceWire,
    kCmdDisplaySurface, kCmdDisplayFacets, kCmdDisplayManga, kCmdCelSettings, kCmdDisplaySettings, kCmdShowSurface,
    kCmdShowGrid, kCmdAllLinesThin, kCmdHideSelected, kCmdHideUnselected, kCmdHidePointsAndLines, kCmdHideMirror,
    kCmdUnhideAll,
    // Bone.
    kCmdMergeSkin, kCmdDeleteSkinMesh, kCmdPlaceBones, kCmdBindBones, kCmdAdjustBones, kCmdRemoveBones, kCmdRestorePose,
    kCmdStorePose, kCmdBoneRoot, kCmdInfluenceSelection, kCmdInfluenceOutsideSelection, kCmdInfluenceEnvelope,
    kCmdFixAbsolute, kCmdFixRelative, kCmdUnfixPosition, kCmdFixBodyShape, kCmdUnfixBodyShape, kCmdSetToolCentre,
    kCmdClearToolCentre, kCmdSizeChangesInAnim, kCmdSizeFixedInAnim,
    // Tool bar and internal ids.
    kCmdPreciseTransform, kCmdLengthUnit, kCmdNumericApply, kCmdLibraryDrop, kCmdArrange, kCmdConnect};

TEST_F(CommandTest, TheExecutorKnowsEveryCommandOnce) {
  std::vector<unsigned> ids = CmdExecutorIds();
  std::vector<unsigned> expected(std::begin(kAllIds), std::end(kAllIds));
  std::sort(ids.begin(), ids.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "an id is listed twice";
  EXPECT_EQ(ids, expected);
}

// kSoft: the scene operation itself declined on this document (nothing to
// do, or its mesh work is not there yet) after the row marked and committed.
// kStop: a dialog was cancelled.
enum class Ends { kRefused, kAll, kView, kNone, kSoft, kStop };

struct RowCase {
  unsigned id;
  bool modified;
  bool committed;
  Ends ends;
};

// What each command does on two tetrahedra, the first selected as an
// object, with every dialog of the bridge cancelled. Rows missing here
// refuse.
const RowCase kRowCases[] = {
    {kCmdUndo, true, false, Ends::kAll},                // undo
    {kCmdRedo, true, false, Ends::kAll},                // redo
    {kCmdCut, true, true, Ends::kAll},                  // cut
    {kCmdCopy, false, true, Ends::kAll},                // copy
    {kCmdPaste, false, true, Ends::kAll},               // paste (an empty clipboard pastes nothing)
    {kCmdDuplicate, true, true, Ends::kAll},            // duplicate
    {kCmdDelete, true, true, Ends::kAll},               // delete
    {kCmdCopyImage, false, false, Ends::kNone},         // copy the view's picture
    {kCmdCopyTexture, false, false, Ends::kNone},       // copy the texture (none)
    {kCmdCopyPose, false, false, Ends::kNone},          // copy the pose: no bone group, nothing copied
    {kCmdCopyMorphTargets, false, false, Ends::kNone},  // copy the morph window's selected targets (none)
    {kCmdPasteInPlace, false, true, Ends::kAll},        // paste in place
    {kCmdSymmetricPaste, true, true, Ends::kAll},       // symmetric paste (nothing to paste)
    {kCmdSelectAll, false, false, Ends::kAll},          // select all
    {kCmdDeselect, false, true, Ends::kAll},            // deselect
    {kCmdInvertSelection, false, true, Ends::kAll},     // invert
    {kCmdSelectRidgeLines, false, false, Ends::kAll},
    {kCmdSelectFaceBorders, false, false, Ends::kAll},
    {kCmdSelectWireLines, false, false, Ends::kAll},
    {kCmdSelectSharpLines, false, false, Ends::kAll},
    {kCmdSelectPartlySharpLines, false, false, Ends::kAll},
    {kCmdSelectEdges30, false, false, Ends::kAll},
    {kCmdSelectEdges45, false, false, Ends::kAll},
    {kCmdSelectEdges60, false, false, Ends::kAll},
    {kCmdSelectEdges90, false, false, Ends::kAll},
    {kCmdSelectRing, false, true, Ends::kAll},          // rings: no element selection, nothing to walk
    {kCmdSelectLoop, false, true, Ends::kAll},          // loops
    {kCmdSelectEdgesAngle, false, false, Ends::kStop},  // sharp edges of an angle: cancelled
    {kCmdSubdivideAsk, false, false, Ends::kStop},      // subdivide: cancelled
    {kCmdReduceAsk, false, false, Ends::kStop},         // optimise: cancelled
    {kCmdExtrude, true, true, Ends::kStop},             // extrude marks and commits before its dialog
    {kCmdBevel, true, true, Ends::kStop},               // bevel marks and commits before its dialog
    {kCmdLathe, false, false, Ends::kStop},             // lathe: cancelled
    {kCmdPreciseTransform, false, false, Ends::kStop},  // precise transform: cancelled
    {kCmdSurfaceOn, true, true, Ends::kAll},            // surface mode on
    {kCmdSurfaceOff, true, true, Ends::kAll},           // surface mode off
    {kCmdSharpRate10, true, true, Ends::kAll},          // sharpness rates
    {kCmdSharpRate20, true, true, Ends::kAll},
    {kCmdSharpRate50, true, true, Ends::kAll},
    {kCmdSharpRate80, true, true, Ends::kAll},
    {kCmdSharpRateAsk, false, false, Ends::kStop},  // sharpness rate: cancelled
    {kCmdBakeSurface2, true, true, Ends::kAll},     // surfaces baked into polygons
    {kCmdBakeSurface4, true, true, Ends::kAll},
    {kCmdBakeSurface8, true, true, Ends::kAll},
    {kCmdRepeatCopy, false, false, Ends::kStop},              // step copies: cancelled
    {kCmdCircularArray, false, false, Ends::kStop},           // circular array: cancelled
    {kCmdGridSettings, false, false, Ends::kStop},            // grid settings: cancelled
    {kCmdCentreAxis, true, true, Ends::kAll},                 // pivot to the centre of one object
    {kCmdResetBoxAngle, true, true, Ends::kAll},              // rotation reset of the box
    {kCmdLengthUnit, false, true, Ends::kSoft},               // no unit code given
    {kCmdArrange, true, true, Ends::kSoft},                   // no button given
    {kCmdSelectByLineWidth, false, false, Ends::kStop},       // select by width: cancelled
    {kCmdSelectByLineWidthRange, false, false, Ends::kStop},  // select by width range: cancelled
    {kCmdLineWidthScale, false, false, Ends::kStop},          // width scale: cancelled
    {kCmdInfo, false, false, Ends::kNone},                    // selection information: the counts, then the dialog
    {kCmdGroup, true, true, Ends::kAll},                      // group
    {kCmdUngroup, true, true, Ends::kAll},                    // ungroup: one part, nothing to split
    {kCmdModeSwitch, true, true, Ends::kAll},                 // standard to symmetric
    {kCmdFillAll, true, true, Ends::kAll},
    {kCmdFillSelection, true, true, Ends::kAll},
    {kCmdDeleteFaces, true, true, Ends::kAll},
    {kCmdSharpLines, true, true, Ends::kAll},
    {kCmdSmoothLines, true, true, Ends::kAll},
    {kCmdSubdivide2, true, true, Ends::kAll},
    {kCmdSubdivide3, true, true, Ends::kAll},
    {kCmdSubdivide4, true, true, Ends::kAll},
    {kCmdSmoothWeak, true, true, Ends::kAll},
    {kCmdSmoothMedium, true, true, Ends::kAll},
    {kCmdSmoothStrong, true, true, Ends::kAll},
    {kCmdFlatten, true, true, Ends::kAll},
    {kCmdReduce10, true, true, Ends::kAll},
    {kCmdReduce20, true, true, Ends::kAll},
    {kCmdReduce50, true, true, Ends::kAll},
    {kCmdReduce70, true, true, Ends::kAll},
    {kCmdUnifyNormals, true, true, Ends::kAll},
    {kCmdHideSelected, false, true, Ends::kAll},
    {kCmdHideUnselected, false, true, Ends::kAll},
    {kCmdHidePointsAndLines, false, true, Ends::kAll},
    {kCmdUnhideAll, true, true, Ends::kAll},
    {kCmdExtend, true, true, Ends::kAll},  // extend: no element selection
    {kCmdZeroHiddenWidths, true, true, Ends::kAll},
    {kCmdSeparateTextures, true, true, Ends::kAll},  // separate textures: nothing selected
    {kCmdOutlineAuto, false, true, Ends::kAll},      // manga outlines of the selection
    {kCmdOutlineNone, false, true, Ends::kAll},
    {kCmdOutlineEven, false, true, Ends::kAll},
    {kCmdOutlineHand1, false, true, Ends::kAll},
    {kCmdOutlineHand2, false, true, Ends::kAll},
    {kCmdOutlineHand3, false, true, Ends::kAll},
    {kCmdOutlineHand4, false, true, Ends::kAll},
    {kCmdAxisGuide, false, false, Ends::kAll},          // axis guide
    {kCmdFlipNormals, true, true, Ends::kAll},          // flip the faces of the selected object
    {kCmdMergeSkin, false, true, Ends::kRefused},       // skin merge of one object: error 25, reverted
    {kCmdDeleteSkinMesh, false, true, Ends::kAll},      // skin edit without a skin element: nothing
    {kCmdPlaceBones, false, false, Ends::kStop},        // place bones without a source: dialog 360
    {kCmdBindBones, false, true, Ends::kAll},           // bind: no bone group
    {kCmdAdjustBones, false, true, Ends::kAll},         // adjust: no bone group
    {kCmdRemoveBones, false, false, Ends::kStop},       // remove: dialog 361 cancelled
    {kCmdRestorePose, false, false, Ends::kStop},       // restore: dialog 362 cancelled
    {kCmdStorePose, true, true, Ends::kAll},            // store the pose: no bone group
    {kCmdBoneRoot, false, true, Ends::kAll},            // root joint: no selected joint
    {kCmdInfluenceSelection, false, true, Ends::kAll},  // influence: no bone object
    {kCmdInfluenceOutsideSelection, false, true, Ends::kAll},
    {kCmdInfluenceEnvelope, false, true, Ends::kAll},
    {kCmdSelectFixedVertices, false, false, Ends::kAll},  // select the fixed joints: no bone group
    {kCmdSelectFixedLinks, false, false, Ends::kAll},
    {kCmdFixAbsolute, false, true, Ends::kAll},    // fixes without a skeleton: message 178
    {kCmdFixRelative, false, true, Ends::kAll},    // message 179
    {kCmdUnfixPosition, false, true, Ends::kAll},  // message 177
    {kCmdFixBodyShape, false, true, Ends::kAll},   // body shape: no bone group
    {kCmdUnfixBodyShape, false, true, Ends::kAll},
    {kCmdSetToolCentre, true, true, Ends::kAll},  // tool centre: no selected vertex
    {kCmdClearToolCentre, true, true, Ends::kAll},
    {kCmdSelectToolCentreVertices, false, false, Ends::kAll},  // select the tool-centre vertices
    {kCmdBooleanTrim, true, true, Ends::kRefused},  // booleans with one object selected: dialog 213, reverted
    {kCmdBooleanUnion, true, true, Ends::kRefused},
    {kCmdBooleanDifference, true, true, Ends::kRefused},
    {kCmdBooleanIntersect, true, true, Ends::kRefused},
    {kCmdJoinObjects, false, true, Ends::kAll},  // join one object
    {kCmdUndoView, false, false, Ends::kNone},   // view history (empty)
    {kCmdRedoView, false, false, Ends::kNone},
    {kCmdFitAll, false, false, Ends::kNone},  // fit: its own redraw
    {kCmdDefaultAngle, false, false, Ends::kAll},
    {kCmdCentreOnSelection, false, false, Ends::kView},
    {kCmdDisplayWire, false, false, Ends::kView},
    {kCmdDisplayPlainFaces, false, false, Ends::kView},
    {kCmdDisplayMeshFaces, false, false, Ends::kView},
    {kCmdDisplaySurfaceWire, false, false, Ends::kView},
    {kCmdDisplaySurface, false, false, Ends::kView},
    {kCmdDisplayFacets, false, false, Ends::kView},
    {kCmdDisplayManga, false, false, Ends::kView},
    {kCmdShowSurface, false, false, Ends::kView},
    {kCmdShowGrid, false, false, Ends::kView},
    {kCmdAllLinesThin, false, false, Ends::kView},
    {kCmdHideMirror, false, true, Ends::kAll},         // hide the mirror
    {kCmdSizeChangesInAnim, true, true, Ends::kNone},  // size changes in animation
    {kCmdSizeFixedInAnim, true, true, Ends::kNone},    // size kept in animation
    {kCmdWeld, true, true, Ends::kAll},                // weld: no selected vertices
    {kCmdSnapToCentrePlane, true, true, Ends::kAll},   // centre plane: a standard document keeps its vertices
    {kCmdUnsnapFromCentrePlane, true, true, Ends::kAll},
    {kCmdHelix, false, false, Ends::kStop},          // helix: cancelled
    {kCmdSineCurve, false, false, Ends::kStop},      // sine curve: cancelled
    {kCmdPipe, false, false, Ends::kStop},           // pipe: cancelled
    {kCmdConnect, true, true, Ends::kAll},           // connect: no two vertices, the bell only
    {kCmdShadowSettings, false, false, Ends::kAll},  // shadow settings: cancelled
    {kCmdTexturePos, false, false, Ends::kStop},     // texture positions: no texture, the message
    {kCmdBitmapClip, false, false, Ends::kStop},     // bitmap clip: no texture, the message
    {kCmdLibraryDrop, false, false, Ends::kStop},    // library drop: nothing was dropped
};

TEST_F(CommandTest, EveryRowEndsAsItsTableSays) {
  for (unsigned id : kAllIds) {
    if (id == kCmdGridSnap) continue;  // grid snap is the main frame's option: CommandTableTest
    TearDown();
    SetUp();
    // The view-angle rows show their hint when the view cannot turn.
    int hints = 0;
    CmdDialogs().showMatchAngle = [&] { ++hints; };
    const Snapshot before = Snapshot::Take(mScene);
    mView->ExecuteCommand(id);
    const CmdOutcome& out = CmdLastOutcome();
    const auto* row = std::find_if(std::begin(kRowCases), std::end(kRowCases),
                                   [&](const RowCase& r) { return r.id == id; });
    SCOPED_TRACE(::testing::Message() << "command " << id);
    EXPECT_FALSE(mScene->IsOperationOpen());
    EXPECT_NE(mDoc->mLastActivity, 0u);
    if (id == kCmdLookAlongHorizontal || id == kCmdLookAlongVertical) {
      // Nothing to look along: the hint, no turn, no redraw.
      EXPECT_EQ(hints, 1);
      EXPECT_FALSE(out.allRedrawn);
      continue;
    }
    if (id == kCmdExportQvxLume || id == kCmdExportQLume || id == kCmdExportJLume) {
      // The default lens projection: these exports refuse like the others.
      EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
      continue;
    }
    if (row == std::end(kRowCases)) {
      // A refusal changes nothing: bell, soft error, no mark, no commit.
      EXPECT_EQ(mBeeps, 1);
      EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
      EXPECT_FALSE(mDoc->IsModified());
      EXPECT_TRUE(mScene->IsPristine());
      EXPECT_TRUE(Snapshot::Take(mScene) == before);
      EXPECT_FALSE(out.allRedrawn || out.viewRedrawn);
      continue;
    }
    EXPECT_EQ(gGlobals.mErrorState, row->ends == Ends::kSoft ? kCvErrSoft : kCvErrNone);
    EXPECT_EQ(mDoc->IsModified(), row->modified);
    EXPECT_EQ(!mScene->IsPristine(), row->committed);
    switch (row->ends) {
      case Ends::kAll:
        EXPECT_TRUE(out.allRedrawn);
        EXPECT_TRUE(out.redraw);
        break;
      case Ends::kView:
        EXPECT_TRUE(out.viewRedrawn);
        EXPECT_TRUE(out.refresh);
        EXPECT_FALSE(out.redraw);
        break;
      case Ends::kNone:
        EXPECT_FALSE(out.redraw || out.refresh);
        break;
      case Ends::kStop:
        EXPECT_FALSE(out.allRedrawn || out.viewRedrawn || out.redraw || out.refresh);
        break;
      case Ends::kSoft:
        // No report, no revert, no redraw.
        EXPECT_FALSE(out.allRedrawn || out.viewRedrawn || out.reverted);
        break;
      case Ends::kRefused:
        break;
    }
  }
}

TEST_F(CommandTest, RowsChangeTheDocumentAsTheySay) {
  const int objects = mScene->GetChildCount();
  mView->ExecuteCommand(kCmdDuplicate);  // duplicate
  EXPECT_EQ(mScene->GetChildCount(), objects + 1);
  mView->ExecuteCommand(kCmdUndo);  // undo
  EXPECT_EQ(mScene->GetChildCount(), objects);
  mView->ExecuteCommand(kCmdSelectAll);  // select all
  EXPECT_TRUE(mFirst->IsSelected() && mSecond->IsSelected());
  mView->ExecuteCommand(kCmdGroup);  // group
  ASSERT_EQ(mScene->GetChildCount(), objects - 1);
  EXPECT_EQ(mFirst->GetParent(), mSecond->GetParent());
  EXPECT_NE(mFirst->GetParent(), mScene);
  mView->ExecuteCommand(kCmdDelete);      // delete the group
  EXPECT_EQ(mScene->GetChildCount(), 1);  // the grid stays
  mView->ExecuteCommand(kCmdUndo);
  EXPECT_EQ(mScene->GetChildCount(), objects - 1);
  mView->ExecuteCommand(kCmdModeSwitch);  // standard to symmetric
  EXPECT_TRUE(mScene->IsSymmetric());
  mView->ExecuteCommand(kCmdModeSwitch);
  EXPECT_FALSE(mScene->IsSymmetric());
  // A refusal leaves its soft status; the next command still runs.
  mView->ExecuteCommand(kCmdLengthUnit);  // no unit given
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  mScene->SetAllObjectsSelected(false);
  mView->ExecuteCommand(kCmdSelectAll);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_TRUE(mScene->HasSelectedObject());
}

TEST_F(CommandTest, CurveAndPipeRowsTakeTheirDialogsAnswers) {
  CmdDialogs().askHelix = [](double lengthRadius[2], int counts[2]) {
    lengthRadius[0] = 10.0;
    lengthRadius[1] = 2.0;
    counts[0] = 1;
    counts[1] = 4;
    return true;
  };
  const int objects = mScene->GetChildCount();
  mView->ExecuteCommand(kCmdHelix);
  ASSERT_EQ(mScene->GetChildCount(), objects + 1);
  EXPECT_TRUE(mDoc->IsModified());
  auto* helix = static_cast<CvMMeshObj*>(mScene->mChildren[objects]);
  EXPECT_EQ(helix->mVertices->CountElements(), 5);
  // One object selected is no pipe: the guide is shown and nothing stays.
  mFirst->SetSelected(true);
  int asked = 0;
  CmdDialogs().askPipe = [&] {
    ++asked;
    return 1;
  };
  mBoxes.texts.clear();
  mView->ExecuteCommand(kCmdPipe);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(CmdLastOutcome().reverted);
  EXPECT_EQ(mScene->GetChildCount(), objects + 1);
  ASSERT_FALSE(mBoxes.texts.empty());
  EXPECT_EQ(mBoxes.texts.back(), "dialog " + std::to_string(kCvDlgPipeWizard));
}

// ---------------------------------------------------------------------------
// The wait cursor

// The running program's commands, with the toolkit's cursors it installs.
class WaitCursorTest : public CommandTest {
 protected:
  void SetUp() override {
    apptest::App();
    CommandTest::SetUp();
  }
};

TEST_F(WaitCursorTest, ShowsWhileACommandRunsAndTheArrowAfter) {
  auto* cursors = dynamic_cast<CvWxCursorPair*>(gAppState.mCursors);
  ASSERT_NE(cursors, nullptr) << "the program shows no cursor of its own";
  // A helix, once made and once cancelled in its dialog: the dialog is
  // asked while the command runs.
  for (const bool answer : {true, false}) {
    SCOPED_TRACE(answer ? "made" : "cancelled");
    int asked = 0;
    bool waitingInside = false;
    CmdDialogs().askHelix = [&](double lengthRadius[2], int counts[2]) {
      ++asked;
      waitingInside = cursors->IsWaiting();
      lengthRadius[0] = 10.0;
      lengthRadius[1] = 2.0;
      counts[0] = 1;
      counts[1] = 4;
      return answer;
    };
    mView->ExecuteCommand(kCmdHelix);
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(waitingInside);
    EXPECT_FALSE(cursors->IsWaiting());
  }
}

}  // namespace morvex_view_cmd_rows_test
