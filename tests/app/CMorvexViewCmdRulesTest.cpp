// Routing and the command-state rules: the routing exceptions, the rules
// following the document and the animation, check marks and labels, and the
// answers the rules keep.
#include <gtest/gtest.h>

#include <cmath>

#include "CommandTestSupport.h"
#include "support/KeepValue.h"
#include "app/CCommandIds.h"

namespace morvex_view_cmd_rules_test {

using namespace commandtest;

// ---------------------------------------------------------------------------
// Routing and rules

TEST_F(CommandTest, PositionFixRowsTellTheirAnswersAndFollowTheSelectedSkeleton) {
  // Without a skeleton: each fix command tells why nothing was fixed.
  const std::pair<unsigned, int> refusals[] = {
      {kCmdFixAbsolute, 178}, {kCmdFixRelative, 179}, {kCmdUnfixPosition, 177}};
  // The message numbers do not follow the order of the commands, so each id is paired with its
  // own. The boxes are cleared before each run, so the single text belongs to that command.
  // ExecuteCommand still runs a command whose rule is disabled, which is how the refusal can be
  // seen at all.
  for (const auto& [id, message] : refusals) {
    mBoxes.texts.clear();
    mView->ExecuteCommand(id);
    ASSERT_EQ(mBoxes.texts.size(), 1u) << id;
    EXPECT_EQ(mBoxes.texts[0], CvLoadString(message)) << id;
    EXPECT_FALSE(Rule(static_cast<int>(id)).IsEnabled()) << id;
  }
  EXPECT_FALSE(Rule(kCmdFixBodyShape).IsEnabled());
  EXPECT_FALSE(Rule(kCmdUnfixBodyShape).IsEnabled());

  // A bound skeleton of three joints on the first tetrahedron.
  CvMBoneObjInstall();
  // Two links join three vertices in a row, so index 1 is the middle joint used below.
  auto* lines = new CvMMeshObj();
  CvMVertex* a = lines->NewVertexAt(CvVec3{0, 0, 0});
  CvMVertex* b = lines->NewVertexAt(CvVec3{0, 1, 0});
  CvMVertex* c = lines->NewVertexAt(CvVec3{0, 2, 0});
  lines->ConnectVertices(a, b);
  lines->ConnectVertices(b, c);
  lines->EndEdit(false);
  ASSERT_TRUE(mScene->AddChild(lines));
  // Both the tetrahedron and the line mesh are selected before the bones are placed and bound.
  mScene->SetAllObjectsSelected(false);
  mFirst->SetSelected(true);
  lines->SetSelected(true);
  CvMGroupObj* group = mScene->PlaceBones(0);
  ASSERT_NE(group, nullptr);
  mScene->BindBones();
  CvMBoneObj* bones = FindBoneObject(group);
  ASSERT_TRUE(bones != nullptr && bones->IsBound());
  // The bones were placed and bound by direct scene calls, not through ExecuteCommand, so the test
  // commits the undo point and closes the operation itself. The undo steps below then start from
  // the finished skeleton.
  mScene->CommitUndoPoint(false);
  mScene->SetOperationOpen(false);
  mScene->SetAllObjectsSelected(false);
  // With nothing selected the body shape can already be fixed, because a bound skeleton is enough
  // for it. The position fix stays off until a joint is selected.
  EXPECT_TRUE(Rule(kCmdFixBodyShape).IsEnabled());
  EXPECT_FALSE(Rule(kCmdUnfixBodyShape).IsEnabled());
  EXPECT_FALSE(Rule(kCmdFixAbsolute).IsEnabled());

  // One selected joint becomes the anchor, silently; cancelling it tells
  // the count.
  CvMVertex* joint = bones->VertexAt(1);
  CvArray<CvMVertex*> one(1);
  one.Add(joint);
  // Only the third list, the vertices, is filled; the other two are passed as null.
  bones->SelectOnly(nullptr, nullptr, &one);
  EXPECT_TRUE(Rule(kCmdFixAbsolute).IsEnabled());
  mBoxes.texts.clear();
  mView->ExecuteCommand(kCmdFixAbsolute);
  EXPECT_TRUE(mBoxes.texts.empty());
  // The anchor is kept as a joint index: 1 is the selected joint, and -1 below means no anchor.
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, 1);
  mView->ExecuteCommand(kCmdUnfixPosition);
  // The texts were still empty after the fix, so this one comes from the cancelling. Its leading 1
  // is the number of position fixes removed.
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_EQ(mBoxes.texts[0], "1 個的位置關係將被刪除。");
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, -1);
  // Undo brings the anchor back, redo takes it away again.
  mView->ExecuteCommand(kCmdUndo);
  // The bones pointer is read again after each undo and redo, so the test relies on both restoring
  // the same object in place.
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, 1);
  mView->ExecuteCommand(kCmdRedo);
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, -1);

  // The body shape: fixed, then only cancelling is offered.
  mView->ExecuteCommand(kCmdFixBodyShape);
  EXPECT_TRUE(bones->IsBodyShapeFixed());
  EXPECT_FALSE(Rule(kCmdFixBodyShape).IsEnabled());
  EXPECT_TRUE(Rule(kCmdUnfixBodyShape).IsEnabled());
  mView->ExecuteCommand(kCmdUnfixBodyShape);
  EXPECT_FALSE(bones->IsBodyShapeFixed());
  mView->ExecuteCommand(kCmdUndo);
  // One undo takes back just the last cancelling, so the shape is fixed again.
  EXPECT_TRUE(bones->IsBodyShapeFixed());
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

// These ids enter through OnCommand, whose result says whether the view took the id, while the
// other tests mostly call ExecuteCommand directly.
TEST_F(CommandTest, RoutingExceptions) {
  // Reference planes: no bracket, no undo point.
  EXPECT_TRUE(mView->OnCommand(kCmdPlaneRight));
  // The view and its inner view number the planes differently: the right plane is 2 here but axis
  // 3 there. The screen plane is told by a mode instead of an axis.
  EXPECT_EQ(mView->mReferencePlane, 2);
  EXPECT_EQ(mView->GetQView()->GetReferenceAxis(), 3);
  EXPECT_TRUE(mScene->IsPristine());
  EXPECT_TRUE(mView->OnCommand(kCmdPlaneScreen));
  EXPECT_EQ(mView->mReferencePlane, 4);
  EXPECT_EQ(mView->GetQView()->GetReferenceMode(), kCvRefScreenPlane);
  // Symmetric-move toggle.
  const int sync = gSyncSymmetricMove;
  // The toggle flips between 0 and 1, so 1 - sync is the expected value from either start. The
  // second call puts the program-wide mode back.
  EXPECT_TRUE(mView->OnCommand(kCmdSyncSymmetricMove));
  EXPECT_EQ(gSyncSymmetricMove, 1 - sync);
  EXPECT_TRUE(Rule(kCmdSyncSymmetricMove).IsChecked() == (gSyncSymmetricMove == 1));
  mView->OnCommand(kCmdSyncSymmetricMove);
  // Bone modes.
  CvPrefs prefs;
  // The bone mode is kept in the installed preferences, so they must be in place before the
  // command runs and the two items are asked.
  gGlobals.mPrefs = &prefs;
  EXPECT_TRUE(mView->OnCommand(kCmdBoneLengthChanges));
  EXPECT_EQ(prefs.mBoneMod, 2);
  EXPECT_TRUE(Rule(kCmdBoneLengthChanges).IsChecked());
  EXPECT_FALSE(Rule(kCmdBoneLengthKept).IsChecked());
  // The beta-only import.
  EXPECT_TRUE(mView->OnCommand(kCmdUnavailable));
  // The boxes are not cleared in this test, so a count of one also shows that none of the commands
  // above left a text.
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_NE(mBoxes.texts[0].find("β"), std::string::npos);
  // Group marks the document before the executor runs.
  mFirst->SetSelected(false);
  EXPECT_TRUE(mView->OnCommand(kCmdGroup));
  EXPECT_TRUE(mDoc->IsModified());
  // Ids of other windows are not menu commands of the view.
  EXPECT_FALSE(mView->OnCommand(kCmdFileNew));
}

// One expectation: in the document described by the words of state, the item id is enabled or not.
// An empty state is a standard, unlocked document with nothing selected.
struct RuleCase {
  const char* state;
  int id;
  bool enabled;
};

TEST_F(CommandTest, RulesFollowTheDocumentState) {
  // Words are found as substrings, so no word may contain another. Every flag is written on or off
  // each time, so nothing carries over from the case before. For example, "objects locked" selects
  // the first tetrahedron, sets mLocked to 1 and clears the rest.
  auto setState = [&](const std::string& state) {
    mScene->SetSymmetricMode(state.find("symmetric") != std::string::npos);
    mScene->SetAllObjectsSelected(false);
    mFirst->SetSelected(state.find("objects") != std::string::npos);
    mScene->SetMangaMode(state.find("manga") != std::string::npos);
    mScene->SetBodyMode(state.find("body") != std::string::npos ? 1 : 0);
    mDoc->mLocked = state.find("locked") != std::string::npos ? 1 : 0;
    mDoc->mFourViews = state.find("four") != std::string::npos ? 1 : 0;
  };
  const RuleCase cases[] = {
      {"", kCmdCut, false},
      {"objects", kCmdCut, true},
      {"objects locked", kCmdCut, false},
      {"objects body", kCmdCut, false},
      {"manga", kCmdCopy, true},
      {"manga locked", kCmdCopy, false},
      {"objects", kCmdDelete, true},
      {"objects locked", kCmdDelete, false},
      {"", kCmdDuplicate, false},
      {"objects", kCmdBooleanUnion, true},
      {"objects manga", kCmdBooleanUnion, false},
      {"objects", kCmdFillAll, true},
      {"manga", kCmdFillAll, false},
      {"", kCmdDisplayWire, true},
      {"manga", kCmdDisplayWire, false},
      {"", kCmdDefaultAngle, true},
      {"body", kCmdDefaultAngle, false},
      {"", kCmdCopyImage, true},
      {"locked", kCmdCopyImage, false},
      {"locked", kCmdImportAny, true},
      {"manga", kCmdImportAny, false},
      {"locked", kCmdExportDxf, false},
      {"", kCmdExportDxf, true},
      {"locked", kCmdExportMorvex34, false},
      {"", kCmdNewWindow, true},
      {"four", kCmdNewWindow, false},
      {"objects", kCmdCentreOnSelection, true},
      {"objects four", kCmdCentreOnSelection, true},
      {"", kCmdCentreOnSelection, false},
      {"", kCmdHideMirror, false},
      {"symmetric", kCmdHideMirror, true},
      {"", kCmdSnapToCentrePlane, false},
      {"objects symmetric", kCmdSnapToCentrePlane, true},
      {"objects", kCmdBooleanTrim, true},
      {"objects", kCmdSurfaceOn, true},
      {"", kCmdSurfaceOn, false},
      {"objects", kCmdPlaceBones, true},
      {"objects body", kCmdPlaceBones, false},
      {"objects", kCmdExportAnimation, true},
      {"objects locked", kCmdExportAnimation, false},
      {"", kCmdExportUvLayout, false},
      {"objects", kCmdExportUvLayout, true},
      {"objects locked", kCmdExportUvLayout, false},
      {"", kCmdPlaneBottom, true},
      {"manga", kCmdPlaneBottom, false},
      {"", kCmdUndo, false},
      {"", kCmdPaste, false},
  };
  for (const RuleCase& c : cases) {
    setState(c.state);
    // Rule asks in a new pass. Within one pass the view would repeat its kept answer, although the
    // state changes from case to case.
    EXPECT_EQ(Rule(c.id).IsEnabled(), c.enabled) << c.id << " in \"" << c.state << "\"";
  }
  setState("");
  // The flat panes of the four-view layout.
  mDoc->mFourViews = 1;
  // Only the view type differs between the two halves: layout and selection stay the same, so the
  // type alone switches these items off and on.
  mView->SetViewType(kCvViewTypeTop);
  mFirst->SetSelected(true);
  EXPECT_FALSE(Rule(kCmdCentreOnSelection).IsEnabled());
  EXPECT_FALSE(Rule(kCmdPlaneBottom).IsEnabled());
  EXPECT_FALSE(Rule(kCmdLookAlongHorizontal).IsEnabled());
  mView->SetViewType(kCvViewTypePerspective);
  EXPECT_TRUE(Rule(kCmdCentreOnSelection).IsEnabled());
  EXPECT_TRUE(Rule(kCmdPlaneBottom).IsEnabled());
  mDoc->mFourViews = 0;
}

TEST_F(CommandTest, RulesAndDeletionFollowTheAnimation) {
  CvPrefs prefs;
  prefs.mAnimToolLevel = 1;
  gGlobals.mPrefs = &prefs;
  EXPECT_TRUE(Rule(kCmdBooleanTrim).IsEnabled());  // a structural edit of the object
  EXPECT_TRUE(Rule(kCmdSharpRateAsk).IsEnabled());
  // The items above were enabled before this call, so the later refusals come from the animation.
  ASSERT_TRUE(mScene->AnimateSelected(nullptr));
  EXPECT_FALSE(Rule(kCmdSharpRateAsk).IsEnabled());  // rows exist now
  // Selecting the object again rules out a missing selection as the reason why the trim is
  // disabled.
  mFirst->SetSelected(true);
  EXPECT_FALSE(Rule(kCmdBooleanTrim).IsEnabled());
  prefs.mAnimToolLevel = 3;
  // Nothing but the tool level changed, from 1 to 3, so the level alone permits the trim on an
  // animated object.
  EXPECT_TRUE(Rule(kCmdBooleanTrim).IsEnabled());
  // Deleting an animated object is refused with a message.
  EXPECT_TRUE(mView->OnCommand(kCmdDelete));
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  // Both tetrahedra and the grid are still there. OnCommand returned true all the same, since a
  // refused command still counts as handled.
  EXPECT_EQ(mScene->GetTopChildCount(), 3);
  // The size-in-animation items act on the selection and show its state.
  EXPECT_TRUE(Rule(kCmdSizeChangesInAnim).IsChecked());
  EXPECT_FALSE(Rule(kCmdSizeFixedInAnim).IsChecked());
  mView->ExecuteCommand(kCmdSizeFixedInAnim);
  // The lowest bit of the object flags holds the choice: 1 keeps the size fixed in animation, 0
  // lets it change. Undo must bring back the 0.
  EXPECT_EQ(mFirst->mObjectFlags & 1, 1);
  EXPECT_TRUE(Rule(kCmdSizeFixedInAnim).IsChecked());
  EXPECT_FALSE(Rule(kCmdSizeChangesInAnim).IsChecked());
  mView->ExecuteCommand(kCmdUndo);  // undo
  EXPECT_EQ(mFirst->mObjectFlags & 1, 0);
}

TEST_F(CommandTest, RulesCheckMarkAndRelabel) {
  // The mode is set on the inner view without any command, so the check marks must be read from
  // its state.
  mView->GetQView()->SetDisplayMode(4);
  EXPECT_TRUE(Rule(kCmdDisplayMeshFaces).IsChecked());
  EXPECT_FALSE(Rule(kCmdDisplayPlainFaces).IsChecked());
  mView->GetQView()->SetGridVisible(false);
  EXPECT_FALSE(Rule(kCmdShowGrid).IsChecked());
  mView->GetQView()->SetGridVisible(true);
  EXPECT_TRUE(Rule(kCmdShowGrid).IsChecked());
  mView->ExecuteCommand(kCmdAllLinesThin);  // every line one pixel wide
  EXPECT_EQ(mView->GetQView()->GetAllLinesThin(), 1);
  EXPECT_TRUE(Rule(kCmdAllLinesThin).IsChecked());
  mView->ExecuteCommand(kCmdAllLinesThin);
  EXPECT_EQ(mView->GetQView()->GetAllLinesThin(), 0);
  EXPECT_FALSE(Rule(kCmdAllLinesThin).IsChecked());
  mView->mReferencePlane = 3;
  EXPECT_TRUE(Rule(kCmdPlaneLeft).IsChecked());
  EXPECT_FALSE(Rule(kCmdPlaneBottom).IsChecked());
  // The label carries its shortcut after a tab, and a relabelled item must keep that part.
  // FromUTF8 is needed because a plain char literal would be converted by the current locale.
  CCmdUI mode = Rule(kCmdModeSwitch);
  EXPECT_TRUE(mode.GetText().StartsWith(wxString::FromUTF8("對稱·標準模式切換")));
  EXPECT_TRUE(mode.GetText().EndsWith("\tAlt+/"));
  mScene->SetMangaMode(true);
  EXPECT_TRUE(Rule(kCmdModeSwitch).GetText().StartsWith(wxString::FromUTF8("以對稱·標準模式編輯")));
  EXPECT_TRUE(Rule(kCmdModeSwitch).GetText().EndsWith("\tAlt+/"));
  mScene->SetMangaMode(false);
  // Undo follows the scene's undo point.
  EXPECT_FALSE(Rule(kCmdUndo).IsEnabled());
  mView->ExecuteCommand(kCmdDuplicate);
  // Duplicate commits an undo point, which is what turns the item on.
  EXPECT_TRUE(Rule(kCmdUndo).IsEnabled());
  // An id of nobody's is not decided by the view.
  CCmdUI other(kCmdFileNew);
  EXPECT_FALSE(mView->OnUpdateCommand(other));
}

TEST_F(CommandTest, TheRulesKeepTheirAnswersUntilSomethingHappens) {
  EXPECT_TRUE(Rule(kCmdDuplicate).IsEnabled());
  mFirst->SetSelected(false);
  // This item is built by hand because Rule would begin a new pass and hide the kept answer.
  CCmdUI stale(kCmdDuplicate);
  mView->OnUpdateCommand(stale);  // same pass: the answer is kept
  EXPECT_TRUE(stale.IsEnabled());
  EXPECT_FALSE(Rule(kCmdDuplicate).IsEnabled());  // a new pass asks again
}

// The left-right follow mode is one for the program: the command toggles it,
// its item shows it, and the arrow-key move of every document reads it.
TEST_F(CommandTest, LeftRightFollowCommandDrivesTheMovesOfEveryDocument) {
  const KeepValue keep(gSyncSymmetricMove);
  // Starting from 0 makes the results known: the first toggle gives 1, the second 0.
  gSyncSymmetricMove = 0;
  auto* mesh = new CvMMeshObj();
  // The pair mirrors across x = 0, with top lying on that plane.
  CvMVertex* moved = mesh->NewVertexAt(CvVec3{0.5, 0, 0});
  CvMVertex* partner = mesh->NewVertexAt(CvVec3{-0.5, 0, 0});
  CvMVertex* top = mesh->NewVertexAt(CvVec3{0, 1, 0});
  mesh->ConnectVertices(moved, top);
  mesh->ConnectVertices(partner, top);
  mesh->EndEdit(false);
  ASSERT_TRUE(mScene->AddChild(mesh));
  mScene->CommitUndoPoint(false);
  mScene->SetOperationOpen(false);
  mScene->SetAllObjectsSelected(false);
  CvArray<CvMVertex*> one(1);
  one.Add(moved);
  // Only one vertex of the pair is selected, so the partner can move only by following.
  mesh->SelectOnly(nullptr, nullptr, &one);
  // The sum over all three axes catches a move in whatever direction the view gives the key.
  // Without this check, a key that did nothing would let the comparisons below pass.
  auto nudge = [&] {
    const CvVec3 before = moved->mPos;
    EXPECT_TRUE(mView->HandleViewKey(VK_UP, false, false, false));
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_GT(
        std::fabs(moved->mPos.x - before.x) + std::fabs(moved->mPos.y - before.y) + std::fabs(moved->mPos.z - before.z),
        1e-6);
  };

  EXPECT_TRUE(mView->OnCommand(kCmdSyncSymmetricMove));
  EXPECT_EQ(gSyncSymmetricMove, 1);
  EXPECT_TRUE(Rule(kCmdSyncSymmetricMove).IsChecked());
  nudge();
  // Following negates x and copies y and z: a move to (0.5, d, 0) puts the partner at (-0.5, d,
  // 0).
  EXPECT_DOUBLE_EQ(partner->mPos.x, -moved->mPos.x);
  EXPECT_DOUBLE_EQ(partner->mPos.y, moved->mPos.y);
  EXPECT_DOUBLE_EQ(partner->mPos.z, moved->mPos.z);
  // The partner follows without joining the selection.
  EXPECT_EQ(partner->mFlags & kCvVtxSelected, 0u);
  // Another document sees the same mode.
  auto other = std::make_unique<CMorvexDoc>();
  EXPECT_TRUE(other->GetDocObj()->IsMirrorFollowOn());

  EXPECT_TRUE(mView->OnCommand(kCmdSyncSymmetricMove));
  EXPECT_EQ(gSyncSymmetricMove, 0);
  EXPECT_FALSE(Rule(kCmdSyncSymmetricMove).IsChecked());
  // The second document was made while the mode was on, so it must read the shared value each time
  // rather than keep a copy.
  EXPECT_FALSE(other->GetDocObj()->IsMirrorFollowOn());
  // The partner's place is saved before the move, as it must now stay exactly there while the
  // selected vertex moves.
  const CvVec3 left = partner->mPos;
  nudge();
  EXPECT_DOUBLE_EQ(partner->mPos.x, left.x);
  EXPECT_DOUBLE_EQ(partner->mPos.y, left.y);
  EXPECT_DOUBLE_EQ(partner->mPos.z, left.z);
}

}  // namespace morvex_view_cmd_rules_test
