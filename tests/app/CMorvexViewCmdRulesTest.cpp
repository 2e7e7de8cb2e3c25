// Routing and the command-state rules: the routing exceptions, the rules
// following the document and the animation, check marks and labels, and the
// answers the rules keep.
#include <gtest/gtest.h>

#include "CommandTestSupport.h"

namespace {

using namespace commandtest;

// ---------------------------------------------------------------------------
// Routing and rules

TEST_F(CommandTest, PositionFixRowsTellTheirAnswersAndFollowTheSelectedSkeleton) {
  // Without a skeleton: each fix command tells why nothing was fixed.
  const std::pair<unsigned, int> refusals[] = {{33215, 178}, {33216, 179}, {33217, 177}};
  for (const auto& [id, message] : refusals) {
    mBoxes.texts.clear();
    mView->ExecuteCommand(id);
    ASSERT_EQ(mBoxes.texts.size(), 1u) << id;
    EXPECT_EQ(mBoxes.texts[0], CvLoadString(message)) << id;
    EXPECT_FALSE(Rule(static_cast<int>(id)).IsEnabled()) << id;
  }
  EXPECT_FALSE(Rule(33221).IsEnabled());
  EXPECT_FALSE(Rule(33222).IsEnabled());

  // A bound skeleton of three joints on the first tetrahedron.
  CvMBoneObjInstall();
  auto* lines = new CvMMeshObj();
  CvMVertex* a = lines->NewVertexAt(CvVec3{0, 0, 0});
  CvMVertex* b = lines->NewVertexAt(CvVec3{0, 1, 0});
  CvMVertex* c = lines->NewVertexAt(CvVec3{0, 2, 0});
  lines->ConnectVertices(a, b);
  lines->ConnectVertices(b, c);
  lines->EndEdit(false);
  ASSERT_TRUE(mScene->AddChild(lines));
  mScene->SetAllObjectsSelected(false);
  mFirst->SetSelected(true);
  lines->SetSelected(true);
  CvMGroupObj* group = mScene->PlaceBones(0);
  ASSERT_NE(group, nullptr);
  mScene->BindBones();
  CvMBoneObj* bones = FindBoneObject(group);
  ASSERT_TRUE(bones != nullptr && bones->IsBound());
  mScene->CommitUndoPoint(false);
  mScene->SetOperationOpen(false);
  mScene->SetAllObjectsSelected(false);
  EXPECT_TRUE(Rule(33221).IsEnabled());
  EXPECT_FALSE(Rule(33222).IsEnabled());
  EXPECT_FALSE(Rule(33215).IsEnabled());

  // One selected joint becomes the anchor, silently; cancelling it tells
  // the count.
  CvMVertex* joint = bones->VertexAt(1);
  CvArray<CvMVertex*> one(1);
  one.Add(joint);
  bones->SelectOnly(nullptr, nullptr, &one);
  EXPECT_TRUE(Rule(33215).IsEnabled());
  mBoxes.texts.clear();
  mView->ExecuteCommand(33215);
  EXPECT_TRUE(mBoxes.texts.empty());
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, 1);
  mView->ExecuteCommand(33217);
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_EQ(mBoxes.texts[0], "1 個的位置關係將被刪除。");
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, -1);
  // Undo brings the anchor back, redo takes it away again.
  mView->ExecuteCommand(57643);
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, 1);
  mView->ExecuteCommand(57644);
  EXPECT_EQ(bones->GetFixes().mAnchorIndex, -1);

  // The body shape: fixed, then only cancelling is offered.
  mView->ExecuteCommand(33221);
  EXPECT_TRUE(bones->IsBodyShapeFixed());
  EXPECT_FALSE(Rule(33221).IsEnabled());
  EXPECT_TRUE(Rule(33222).IsEnabled());
  mView->ExecuteCommand(33222);
  EXPECT_FALSE(bones->IsBodyShapeFixed());
  mView->ExecuteCommand(57643);
  EXPECT_TRUE(bones->IsBodyShapeFixed());
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(CommandTest, RoutingExceptions) {
  // Reference planes: no bracket, no undo point.
  EXPECT_TRUE(mView->OnCommand(32899));
  EXPECT_EQ(mView->mReferencePlane, 2);
  EXPECT_EQ(mView->GetQView()->GetReferenceAxis(), 3);
  EXPECT_TRUE(mScene->IsPristine());
  EXPECT_TRUE(mView->OnCommand(32901));
  EXPECT_EQ(mView->mReferencePlane, 4);
  EXPECT_EQ(mView->GetQView()->GetReferenceMode(), kCvRefScreenPlane);
  // Symmetric-move toggle.
  const int sync = gSyncSymmetricMove;
  EXPECT_TRUE(mView->OnCommand(33229));
  EXPECT_EQ(gSyncSymmetricMove, 1 - sync);
  EXPECT_TRUE(Rule(33229).IsChecked() == (gSyncSymmetricMove == 1));
  mView->OnCommand(33229);
  // Bone modes.
  CvPrefs prefs;
  gGlobals.mPrefs = &prefs;
  EXPECT_TRUE(mView->OnCommand(32999));
  EXPECT_EQ(prefs.mBoneMod, 2);
  EXPECT_TRUE(Rule(32999).IsChecked());
  EXPECT_FALSE(Rule(32998).IsChecked());
  // The beta-only import.
  EXPECT_TRUE(mView->OnCommand(32914));
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_NE(mBoxes.texts[0].find("β"), std::string::npos);
  // Group marks the document before the executor runs.
  mFirst->SetSelected(false);
  EXPECT_TRUE(mView->OnCommand(32796));
  EXPECT_TRUE(mDoc->IsModified());
  // Ids of other windows are not menu commands of the view.
  EXPECT_FALSE(mView->OnCommand(57600));
}

struct RuleCase {
  const char* state;
  int id;
  bool enabled;
};

TEST_F(CommandTest, RulesFollowTheDocumentState) {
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
      {"", 57635, false},          {"objects", 57635, true},        {"objects locked", 57635, false},
      {"objects body", 57635, false}, {"manga", 57634, true},       {"manga locked", 57634, false},
      {"objects", 32785, true},    {"objects locked", 32785, false}, {"", 32784, false},
      {"objects", 32826, true},    {"objects manga", 32826, false}, {"objects", 32800, true},
      {"manga", 32800, false},     {"", 32840, true},               {"manga", 32840, false},
      {"", 32839, true},           {"body", 32839, false},          {"", 33111, true},
      {"locked", 33111, false},    {"locked", 32771, true},         {"manga", 32771, false},
      {"locked", 32776, false},    {"", 32776, true},               {"locked", 33249, false},
      {"", 57648, true},           {"four", 57648, false},          {"objects", 33369, true},
      {"objects four", 33369, true}, {"", 33369, false},            {"", 32850, false},
      {"symmetric", 32850, true},  {"", 32964, false},              {"objects symmetric", 32964, true},
      {"objects", 32825, true},    {"objects", 32930, true}, {"", 32930, false},       {"objects", 32970, true},
      {"objects body", 32970, false}, {"objects", 33232, true},     {"objects locked", 33232, false},
      {"", 32956, false},          {"objects", 32956, true},        {"objects locked", 32956, false},
      {"", 32898, true},           {"manga", 32898, false},         {"", 57643, false},
      {"", 57637, false},
  };
  for (const RuleCase& c : cases) {
    setState(c.state);
    EXPECT_EQ(Rule(c.id).IsEnabled(), c.enabled) << c.id << " in \"" << c.state << "\"";
  }
  setState("");
  // The flat panes of the four-view layout.
  mDoc->mFourViews = 1;
  mView->SetViewType(kCvViewTypeTop);
  mFirst->SetSelected(true);
  EXPECT_FALSE(Rule(33369).IsEnabled());
  EXPECT_FALSE(Rule(32898).IsEnabled());
  EXPECT_FALSE(Rule(33115).IsEnabled());
  mView->SetViewType(kCvViewTypePerspective);
  EXPECT_TRUE(Rule(33369).IsEnabled());
  EXPECT_TRUE(Rule(32898).IsEnabled());
  mDoc->mFourViews = 0;
}

TEST_F(CommandTest, RulesAndDeletionFollowTheAnimation) {
  CvPrefs prefs;
  prefs.mAnimToolLevel = 1;
  gGlobals.mPrefs = &prefs;
  EXPECT_TRUE(Rule(32825).IsEnabled());  // a structural edit of the object
  EXPECT_TRUE(Rule(32959).IsEnabled());
  ASSERT_TRUE(mScene->AnimateSelected(nullptr));
  EXPECT_FALSE(Rule(32959).IsEnabled());  // rows exist now
  mFirst->SetSelected(true);
  EXPECT_FALSE(Rule(32825).IsEnabled());
  prefs.mAnimToolLevel = 3;
  EXPECT_TRUE(Rule(32825).IsEnabled());
  // Deleting an animated object is refused with a message.
  EXPECT_TRUE(mView->OnCommand(32785));
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_EQ(mScene->GetTopChildCount(), 3);
  // The size-in-animation items act on the selection and show its state.
  EXPECT_TRUE(Rule(33379).IsChecked());
  EXPECT_FALSE(Rule(33378).IsChecked());
  mView->ExecuteCommand(33378);
  EXPECT_EQ(mFirst->mObjectFlags & 1, 1);
  EXPECT_TRUE(Rule(33378).IsChecked());
  EXPECT_FALSE(Rule(33379).IsChecked());
  mView->ExecuteCommand(57643);  // undo
  EXPECT_EQ(mFirst->mObjectFlags & 1, 0);
}

TEST_F(CommandTest, RulesCheckMarkAndRelabel) {
  mView->GetQView()->SetDisplayMode(4);
  EXPECT_TRUE(Rule(32842).IsChecked());
  EXPECT_FALSE(Rule(32841).IsChecked());
  mView->GetQView()->SetGridVisible(false);
  EXPECT_FALSE(Rule(32846).IsChecked());
  mView->GetQView()->SetGridVisible(true);
  EXPECT_TRUE(Rule(32846).IsChecked());
  mView->ExecuteCommand(33207);  // every line one pixel wide
  EXPECT_EQ(mView->GetQView()->GetAllLinesThin(), 1);
  EXPECT_TRUE(Rule(33207).IsChecked());
  mView->ExecuteCommand(33207);
  EXPECT_EQ(mView->GetQView()->GetAllLinesThin(), 0);
  EXPECT_FALSE(Rule(33207).IsChecked());
  mView->mReferencePlane = 3;
  EXPECT_TRUE(Rule(32900).IsChecked());
  EXPECT_FALSE(Rule(32898).IsChecked());
  CCmdUI mode = Rule(32798);
  EXPECT_TRUE(mode.GetText().StartsWith(wxString::FromUTF8("對稱·標準模式切換")));
  EXPECT_TRUE(mode.GetText().EndsWith("\tAlt+/"));
  mScene->SetMangaMode(true);
  EXPECT_TRUE(Rule(32798).GetText().StartsWith(wxString::FromUTF8("以對稱·標準模式編輯")));
  EXPECT_TRUE(Rule(32798).GetText().EndsWith("\tAlt+/"));
  mScene->SetMangaMode(false);
  // Undo follows the scene's undo point.
  EXPECT_FALSE(Rule(57643).IsEnabled());
  mView->ExecuteCommand(32784);
  EXPECT_TRUE(Rule(57643).IsEnabled());
  // An id of nobody's is not decided by the view.
  CCmdUI other(57600);
  EXPECT_FALSE(mView->OnUpdateCommand(other));
}

TEST_F(CommandTest, TheRulesKeepTheirAnswersUntilSomethingHappens) {
  EXPECT_TRUE(Rule(32784).IsEnabled());
  mFirst->SetSelected(false);
  CCmdUI stale(32784);
  mView->OnUpdateCommand(stale);  // same pass: the answer is kept
  EXPECT_TRUE(stale.IsEnabled());
  EXPECT_FALSE(Rule(32784).IsEnabled());  // a new pass asks again
}

}  // namespace
