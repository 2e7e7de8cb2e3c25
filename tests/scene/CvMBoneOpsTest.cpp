// The bone menu on a real document: which bone groups a command means,
// the skeleton source, placing, binding, adjusting and removing a skeleton
// on a cylinder skin with undo, the stored pose, root joints, influence,
// skin edits, the tool-centre marks and the enablers' answers.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvPrefs.h"
#include "scene/SceneTestUtil.h"
#include "tests/core/RecordBytes.h"
#include "formats/CvQPackage.h"

namespace bone_ops_test {

// An open tube of radius 0.3 around the y axis from y = 0 to y = 2:
// five rings of four vertices, triangulated.
CvMMeshObj* AddCylinder(CvMGroupObj* parent) {
  CvMMeshObj* mesh = NewTube();
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

// A line mesh (0,0,0) - (0,1,0) - (0,2,0), placed at `at`.
CvMMeshObj* AddSkeletonLines(CvMGroupObj* parent, CvVec3 at = {0, 0, 0}) {
  // Three vertices and two lines without a face. Having no faces is what lets the document take
  // this mesh for a skeleton, and each line becomes one bone.
  auto* mesh = new SceneMesh();
  CvMVertex* a = mesh->NewVertexAt(CvVec3{0, 0, 0});
  CvMVertex* b = mesh->NewVertexAt(CvVec3{0, 1, 0});
  CvMVertex* c = mesh->NewVertexAt(CvVec3{0, 2, 0});
  mesh->ConnectVertices(a, b);
  mesh->ConnectVertices(b, c);
  // The offset goes into the transform, not the vertices, so the joints keep the local heights 0,
  // 1 and 2 wherever the mesh stands.
  mesh->SetTransform(Shift(at));
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

// `which` picks the count: 0 for vertices, 1 for lines, any other value for faces. The fourth
// count is dropped.
int Count(CvMMeshObj* m, int which) {
  int v = 0, l = 0, f = 0, r = 0;
  m->CountElements(&v, &l, &f, &r);
  return which == 0 ? v : (which == 1 ? l : f);
}

// Gives each test its own document. A test usually calls PlaceOn for a body, takes its two parts
// with BoneOf and SkinOf, and then either runs a document command or pulls the top joint with
// BendTip.
class BoneOps : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    CvMBoneObjInstall();
  }

  // A bone group built by placing lines on a cylinder; bound when asked.
  CvMGroupObj* PlaceOn(CvVec3 at, bool bind) {
    // Placing works on the selection, so a body placed earlier must be deselected or it would be
    // drawn into the new group.
    mDoc.SetAllObjectsSelected(false);
    CvMMeshObj* skin = AddCylinder(&mDoc);
    CvMMeshObj* lines = AddSkeletonLines(&mDoc);
    // Skin and skeleton get the same shift, so the joints stay on the tube's axis. With `at` = (3,
    // 0, 0) both move by 3 and their local coordinates do not change.
    skin->SetTransform(Shift(at));
    lines->SetTransform(Shift(at));
    skin->SetSelected(true);
    lines->SetSelected(true);
    CvMGroupObj* group = nullptr;
    EXPECT_TRUE(RunCommand(mDoc, [&] { group = mDoc.PlaceBones(1); }));
    if (bind) {
      // Binding is a second command and is not told which group is meant; the document works that
      // out from the selection and the scene.
      EXPECT_TRUE(RunCommand(mDoc, [&] { mDoc.BindBones(); }));
    }
    // Closes the setup, so that the first undo in a test takes back the test's own command and not
    // the placing or binding.
    mDoc.CommitUndoPoint(false);
    return group;
  }
  CvMBoneObj* BoneOf(CvMGroupObj* g) { return FindBoneObject(g); }
  // The skeleton's top joint, at y = 2.
  static CvMVertex* TipOf(CvMBoneObj* bone) {
    // Compares local heights, so a shifted body makes no difference. Once BendTip has moved the
    // joint to y = 1 this no longer finds it, so tests fetch the tip before bending and keep the
    // pointer.
    for (CvMVertex* v : *bone->GetVertexList()) {
      if (std::fabs(v->mPos.y - 2.0) < 1e-9) return v;
    }
    return nullptr;
  }
  // The top joint pulled to (1, 1) as one command, the skin following.
  bool BendTip(CvMBoneObj* bone, CvMVertex* tip) {
    // The order matters: the edit is opened and the joint saved before it moves, and the skin is
    // bent only once the joint stands in its new place. From (0, 2) to (1, 1), with the middle
    // joint at (0, 1), the upper bone turns a quarter circle and keeps its length of 1.
    return RunCommand(mDoc, [&] {
      bone->BeginEdit();
      tip->SaveUndoCopy();
      tip->SetPosition(CvVec3{1, 1, 0});
      bone->Deform(1);
      bone->RefreshSkin();
    });
  }
  // Takes the first child that is not the bone object. The cast relies on the group holding only
  // meshes beside it, and with several skins the others are not seen.
  CvMMeshObj* SkinOf(CvMGroupObj* g) {
    for (CvMObject* c : g->mChildren) {
      if (!c->IsBoneObj()) return static_cast<CvMMeshObj*>(c);
    }
    return nullptr;
  }

  CvMDocObj mDoc;
};

TEST_F(BoneOps, NoBoneGroupMeansNothingEverywhere) {
  // The tube is selected but has faces, so it is neither a bone group nor a skeleton source.
  AddCylinder(&mDoc)->SetSelected(true);
  // Filters 0 to 2 go by the selection and 3 takes every group, yet all four must answer 0 here. A
  // null list is allowed and asks for the count alone.
  for (int filter : {0, 1, 2, 3}) EXPECT_EQ(mDoc.CollectBoneGroups(filter, nullptr), 0);
  EXPECT_EQ(mDoc.FindBoneSource(), nullptr);
  EXPECT_FALSE(mDoc.HasBoundBoneInSelection(0));
  EXPECT_FALSE(mDoc.CanSetBoneRoot());
  EXPECT_FALSE(mDoc.NeedsMorphBoneWarning());
  EXPECT_EQ(mDoc.FirstSelectedBoneGroup(), nullptr);
  EXPECT_FALSE(mDoc.SelectedMeshesIncludeBones(0));
  // Commands with nothing to do change nothing and fail nothing.
  const SceneSnapshot before = SceneSnapshot::Take(mDoc);
  EXPECT_TRUE(RunCommand(mDoc, [&] {
    mDoc.BindBones();
    mDoc.AdjustBones();
    mDoc.StoreBonePose();
    mDoc.RestoreStoredPose();
    // With no bones to work on the answer is true; the false answer is for a selection the command
    // cannot take, as a later test shows.
    EXPECT_TRUE(mDoc.InfluenceNotSelected());
  }));
  // Without a skeleton source, placing answers null and raises no error, so a caller has to look
  // at the result and not just the error state.
  EXPECT_EQ(mDoc.PlaceBones(1), nullptr);
  EXPECT_FALSE(CvFailed());
  ExpectSameScene(before, SceneSnapshot::Take(mDoc));
}

TEST_F(BoneOps, TheSkeletonSourceIsTheOneFacelessMeshOfTwoOrMore) {
  CvMMeshObj* skin = AddCylinder(&mDoc);
  CvMMeshObj* lines = AddSkeletonLines(&mDoc);
  skin->SetSelected(true);
  // The skin alone is not enough, since a source is sought only when there is something else
  // selected for it to carry.
  EXPECT_EQ(mDoc.FindBoneSource(), nullptr) << "one object";
  lines->SetSelected(true);
  EXPECT_EQ(mDoc.FindBoneSource(), lines);
  EXPECT_FALSE(mDoc.HasBoneLineLoop(lines));

  CvMMeshObj* more = AddSkeletonLines(&mDoc);
  more->SetSelected(true);
  EXPECT_EQ(mDoc.FindBoneSource(), nullptr) << "two candidates";
  more->SetSelected(false);

  // With `more` deselected the selection would give `lines` again, so the null can come only from
  // the symmetric mode.
  mDoc.SetSymmetricMode(true);
  EXPECT_EQ(mDoc.FindBoneSource(), nullptr) << "symmetric mode";
  mDoc.SetSymmetricMode(false);
}

TEST_F(BoneOps, AGroupOfFacelessMeshesIsASourceAndAMixedGroupIsNot) {
  CvMMeshObj* skin = AddCylinder(&mDoc);
  CvMGroupObj* group = AddGroup(&mDoc);
  AddSkeletonLines(group);
  AddSkeletonLines(group, CvVec3{1, 0, 0});
  skin->SetSelected(true);
  group->SetSelected(true);
  // When every mesh in a selected group is faceless, the group itself is the source, not one of
  // its meshes.
  EXPECT_EQ(mDoc.FindBoneSource(), group);
  // One mesh with faces inside the group is enough to rule it out, although the selection has not
  // changed.
  AddCylinder(group);
  EXPECT_EQ(mDoc.FindBoneSource(), nullptr);
}

TEST_F(BoneOps, ALineLoopIsFound) {
  auto* mesh = new SceneMesh();
  CvMVertex* a = mesh->NewVertexAt(CvVec3{0, 0, 0});
  CvMVertex* b = mesh->NewVertexAt(CvVec3{1, 0, 0});
  CvMVertex* c = mesh->NewVertexAt(CvVec3{0, 1, 0});
  mesh->ConnectVertices(a, b);
  mesh->ConnectVertices(b, c);
  // The third line closes the path a, b, c, a. Without it the lines form an open chain like
  // AddSkeletonLines, for which the answer is false.
  mesh->ConnectVertices(c, a);
  ASSERT_TRUE(mDoc.AddChild(mesh));
  EXPECT_TRUE(mDoc.HasBoneLineLoop(mesh));
}

TEST_F(BoneOps, PlacingGroupsTheSelectionAroundAnUnboundSkeletonAndUndoes) {
  CvMMeshObj* skin = AddCylinder(&mDoc);
  // Source and skin both stand at y = 1, so a group left at the origin, or an offset applied
  // twice, shows up in the world positions below.
  CvMMeshObj* lines = AddSkeletonLines(&mDoc, CvVec3{0, 1, 0});
  skin->SetTransform(Shift(CvVec3{0, 1, 0}));
  skin->SetSelected(true);
  lines->SetSelected(true);
  // Committed before the snapshot, so the single undo at the end has exactly this state to return
  // to.
  mDoc.CommitUndoPoint(false);
  const SceneSnapshot before = SceneSnapshot::Take(mDoc);

  CvMGroupObj* group = nullptr;
  ASSERT_TRUE(RunCommand(mDoc, [&] { group = mDoc.PlaceBones(1); }));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetParent(), &mDoc);
  // The detached source keeps its old parent pointer, so the pointer alone does not tell whether
  // an object is still among the document's children.
  EXPECT_EQ(lines->GetParent(), &mDoc) << "the source is detached, not in the group";
  EXPECT_EQ(skin->GetParent(), group);
  CvMBoneObj* bone = BoneOf(group);
  ASSERT_NE(bone, nullptr);
  EXPECT_FALSE(bone->IsBound());
  EXPECT_EQ(bone->GetBindingMode(), 1);
  ASSERT_NE(bone->GetBones(), nullptr);
  // The two lines of the source become two bones. The rest positions are one for each skin vertex,
  // five rings of four making 20, and they exist before any binding.
  EXPECT_EQ(bone->GetBones()->mCount, 2);
  EXPECT_EQ(bone->GetRestPositions()->mCount, 20);
  // The group stands where the source stood; the world positions stay.
  EXPECT_NEAR(Translation(group).y, 1.0, 1e-12);
  // The group now carries the source's offset of 1, so the skin's own transform must have given it
  // up: 1 + 0 puts its origin at y = 1, where 1 + 1 would put it at 2.
  EXPECT_NEAR(WorldPoint(mDoc, skin, CvVec3{0, 0, 0}).y, 1.0, 1e-12);
  // Filter 2 counts unbound groups and filter 1 bound ones, so a group that is placed but not yet
  // bound shows up in the first only.
  EXPECT_EQ(mDoc.CollectBoneGroups(2, nullptr), 1);
  EXPECT_EQ(mDoc.CollectBoneGroups(1, nullptr), 0);
  EXPECT_TRUE(mDoc.SelectedMeshesIncludeBones(0));

  mDoc.UndoRedo(false);
  ExpectSameScene(before, SceneSnapshot::Take(mDoc));
}

TEST_F(BoneOps, BindingOrientsTheBonesAndAdjustingReleasesThem) {
  CvMGroupObj* group = PlaceOn(CvVec3{0, 0, 0}, false);
  ASSERT_NE(group, nullptr);
  CvMBoneObj* bone = BoneOf(group);
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.BindBones(); }));
  EXPECT_TRUE(bone->IsBound());
  // Binding must settle on exactly one root joint, because the direction of every bone is taken
  // from it.
  int roots = 0;
  for (CvMVertex* v : *bone->GetVertexList()) roots += (v->mFlags & kCvJointRoot) ? 1 : 0;
  EXPECT_EQ(roots, 1);
  // Every line runs away from the root.
  for (CvMLine* l : *bone->mLines) EXPECT_FALSE(l->mV1->mFlags & kCvJointRoot);
  // Each skin vertex needs at least one live bone; a vertex without one would stay behind when the
  // skeleton bends.
  for (const CvMSkinBinding& b : *bone->GetBindings()) EXPECT_GE(b.mLive.mCount, 1);
  EXPECT_EQ(mDoc.CollectBoneGroups(1, nullptr), 1);
  EXPECT_TRUE(mDoc.HasBoundBoneInSelection(0));

  // The same bone pointer is read after undo and redo, so both must change the object in place and
  // not put another in its stead.
  mDoc.UndoRedo(false);
  EXPECT_FALSE(bone->IsBound());
  mDoc.UndoRedo(true);
  EXPECT_TRUE(bone->IsBound());

  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.AdjustBones(); }));
  EXPECT_FALSE(bone->IsBound());
  // Releasing the skin is an undo step of its own, and taking it back restores the binding without
  // a new bind command.
  mDoc.UndoRedo(false);
  EXPECT_TRUE(bone->IsBound());
}

// The numeric window's edits of a selected joint: a move, a turn about a
// pivot and a scale about it.
struct NumericJointEdit {
  const char* name;
  // A plain function pointer, so the edits in the table are lambdas that capture nothing and get
  // the document as their argument.
  void (*edit)(CvMDocObj& doc);
};
const NumericJointEdit kNumericJointEdits[] = {
    {"Move", [](CvMDocObj& d) { d.ApplyNumericTransform(CvMNumericTransform{{1.0, -0.5, 0.0}}); }},
    {"Turn", [](CvMDocObj& d) { d.TransformSelectedVertices(CvVec3{0, 1, 0}, 0.0, 0.0, -0.6, true); }},
    {"Scale",
     [](CvMDocObj& d) { d.TransformSelectedVerticesEx(CvVec3{0, 1, 0}, CvVec3{1, 1.8, 1}, true, true, nullptr); }},
};

// Adds the table row to the bone fixture, so each numeric edit runs as a test of its own on a
// fresh document.
class BoneNumeric : public BoneOps, public ::testing::WithParamInterface<NumericJointEdit> {};

// A bound skin follows a joint the numeric window moves, exactly as the
// binding bends it for that joint position.
TEST_P(BoneNumeric, EditOfABoundJointCarriesTheSkin) {
  CvMGroupObj* group = PlaceOn(CvVec3{0, 0, 0}, true);
  CvMBoneObj* bone = BoneOf(group);
  CvMMeshObj* skin = SkinOf(group);
  ASSERT_TRUE(bone != nullptr && skin != nullptr && bone->IsBound());
  CvMVertex* tip = TipOf(bone);
  ASSERT_NE(tip, nullptr);
  // Copies the skin's positions in list order. The copies are compared index by index, which works
  // because no edit here adds or removes a vertex.
  auto skinNow = [&] {
    std::vector<CvVec3> out;
    for (CvMVertex* v : *skin->GetVertexList()) out.push_back(v->mPos);
    return out;
  };
  const std::vector<CvVec3> rest = skinNow();
  const CvVec3 tipRest = tip->mPos;

  // Clearing the object selection and then flagging one vertex leaves the top joint as the only
  // thing the numeric edit can act on.
  mDoc.SetAllObjectsSelected(false);
  tip->mFlags |= kCvVtxSelected;
  // The vertex flag was set directly, so the cached answer to whether the mesh has selected
  // vertices must be reset too, or the edit could go by the old one.
  bone->mHasSelVertices = -1;
  ASSERT_TRUE(RunCommand(mDoc, [&] { GetParam().edit(mDoc); }));
  const CvVec3 tipMoved = tip->mPos;
  // Makes sure the edit did something. The move shifts the tip by 1 and 0.5, a sum of 1.5, and the
  // scale takes its height from 2 to 1 + 1 x 1.8 = 2.8, a change of 0.8.
  ASSERT_GT(std::fabs(tipMoved.x - tipRest.x) + std::fabs(tipMoved.y - tipRest.y), 0.3);
  const std::vector<CvVec3> carried = skinNow();

  // One undo takes the joint and the skin back to their rest, one redo
  // brings the edit back.
  auto same = [](const CvVec3& a, const CvVec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  auto sameSkin = [&](const std::vector<CvVec3>& want) {
    const std::vector<CvVec3> now = skinNow();
    // The sizes are compared first, as the loop uses one index for both lists.
    if (now.size() != want.size()) return false;
    for (size_t i = 0; i < now.size(); ++i) {
      if (!same(now[i], want[i])) return false;
    }
    return true;
  };
  ASSERT_TRUE(mDoc.CanUndoRedo(false));
  mDoc.UndoRedo(false);
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(same(tip->mPos, tipRest));
  EXPECT_TRUE(sameSkin(rest));
  ASSERT_TRUE(mDoc.CanUndoRedo(true));
  mDoc.UndoRedo(true);
  ASSERT_FALSE(CvFailed());
  EXPECT_TRUE(same(tip->mPos, tipMoved));
  EXPECT_TRUE(sameSkin(carried));
  mDoc.CommitUndoPoint(false);

  // The skin is where the binding bends it for the joint's new place: bending
  // it again there changes nothing, and it left its rest.
  ASSERT_TRUE(RunCommand(mDoc, [&] {
    bone->BeginEdit();
    bone->Deform(1);
    bone->RefreshSkin();
  }));
  const std::vector<CvVec3> bent = skinNow();
  bool moved = false;
  for (size_t i = 0; i < rest.size(); ++i) {
    // One vertex that moved is enough, since the skin near the lower joints may stay in place.
    // Without this test a binding that moves nothing would pass the comparison with the second
    // bend.
    moved = moved || std::fabs(carried[i].x - rest[i].x) + std::fabs(carried[i].y - rest[i].y) > 1e-3;
    EXPECT_NEAR(carried[i].x, bent[i].x, 1e-9) << i;
    EXPECT_NEAR(carried[i].y, bent[i].y, 1e-9) << i;
    EXPECT_NEAR(carried[i].z, bent[i].z, 1e-9) << i;
  }
  EXPECT_TRUE(moved);
}

// The row's name becomes the end of the test name, as in
// Edits/BoneNumeric.EditOfABoundJointCarriesTheSkin/Turn. GoogleTest accepts no spaces or
// punctuation there, so the names in the table must be single words.
INSTANTIATE_TEST_SUITE_P(Edits, BoneNumeric, ::testing::ValuesIn(kNumericJointEdits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BoneOps, StoredPoseComesBackAfterABend) {
  CvMGroupObj* group = PlaceOn(CvVec3{0, 0, 0}, true);
  CvMBoneObj* bone = BoneOf(group);
  CvMMeshObj* skin = SkinOf(group);
  ASSERT_TRUE(bone != nullptr && skin != nullptr && bone->IsBound());
  std::vector<CvVec3> rest;
  for (CvMVertex* v : *skin->GetVertexList()) rest.push_back(v->mPos);
  CvMVertex* tip = TipOf(bone);
  ASSERT_NE(tip, nullptr);
  ASSERT_TRUE(BendTip(bone, tip));
  mDoc.CommitUndoPoint(false);
  bool moved = false;
  int i = 0;
  // Once `moved` is true the right-hand side is skipped and `i` stops advancing. That does no harm
  // because nothing is compared after the first hit, but `i` has to be reset before it is used
  // again.
  for (CvMVertex* v : *skin->GetVertexList()) moved = moved || std::fabs(v->mPos.x - rest[i++].x) > 1e-6;
  ASSERT_TRUE(moved);

  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.RestoreStoredPose(); }));
  i = 0;
  for (CvMVertex* v : *skin->GetVertexList()) {
    EXPECT_NEAR(v->mPos.x, rest[i].x, 1e-9);
    // The index advances here and not in the line above, so x and y are both compared with the
    // same rest position.
    EXPECT_NEAR(v->mPos.y, rest[i++].y, 1e-9);
  }
  // Taking back the restore brings the bent pose with the tip at x = 1, which the storing below
  // then needs as its starting point.
  mDoc.UndoRedo(false);
  EXPECT_NEAR(tip->mPos.x, 1.0, 1e-9);

  // Storing makes the bent pose the rest: restoring then keeps it.
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.StoreBonePose(); }));
  mDoc.CommitUndoPoint(false);
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.RestoreStoredPose(); }));
  // The tip stays at x = 1. Had storing not replaced the old rest, this restore would have brought
  // it back to x = 0.
  EXPECT_NEAR(tip->mPos.x, 1.0, 1e-9);
}

TEST_F(BoneOps, SmoothingABoneObjectMovesItsBoundSkinOrBindsIt) {
  CvPrefs prefs;
  prefs.mShowAttrCol = 2;  // skin deformation: unbound skeletons bind themselves
  gGlobals.mPrefs = &prefs;
  // Both rounds share one document, so the unbound body is placed 4 along x, away from the bound
  // one, and the selection is cleared before each.
  for (bool bound : {true, false}) {
    SCOPED_TRACE(bound ? "bound" : "unbound");
    mDoc.SetAllObjectsSelected(false);
    CvMGroupObj* group = PlaceOn(CvVec3{bound ? 0.0 : 4.0, 0, 0}, bound);
    CvMBoneObj* bone = BoneOf(group);
    CvMMeshObj* skin = SkinOf(group);
    ASSERT_TRUE(bone != nullptr && skin != nullptr);
    ASSERT_EQ(bone->IsBound(), bound);
    std::vector<CvVec3> before;
    for (CvMVertex* v : *skin->GetVertexList()) before.push_back(v->mPos);
    // A copy of the first vertex's rest position. Binding takes the rest from the skin as it
    // stands, so a later change in this value shows that the skeleton was bound again.
    const CvVec3 rest0 = bone->GetRestPositions()->mItems[0];
    // The tip is pulled aside and the first skin vertex pushed out without
    // telling the bones; then the tip alone is smoothed.
    CvMVertex* tip = TipOf(bone);
    ASSERT_NE(tip, nullptr);
    CvMVertex* first = skin->GetVertexList()->First();
    ASSERT_TRUE(RunCommand(mDoc, [&] {
      bone->BeginEdit();
      skin->BeginEdit();
      tip->SaveUndoCopy();
      tip->SetPosition(CvVec3{1, 1, 0});
      first->SaveUndoCopy();
      // Pushed along z only, by 0.5. The movement test below looks at x and the rebinding test at
      // z, so this push cannot be mistaken for the skin following the joint.
      first->SetPosition(CvVec3{first->mPos.x, first->mPos.y, first->mPos.z + 0.5});
    }));
    mDoc.SetAllObjectsSelected(false);
    CvArray<CvMVertex*> picked;
    picked.Add(tip);
    // Only the joint is selected, so the smoothing is asked of the bone object and the skin can
    // change only through it.
    bone->SelectElements(nullptr, nullptr, &picked);
    mDoc.CommitUndoPoint(false);
    ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.SmoothSurface(1); }));
    EXPECT_EQ(gGlobals.mErrorState, 0);
    bool moved = false;
    int i = 0;
    for (CvMVertex* v : *skin->GetVertexList()) moved = moved || std::fabs(v->mPos.x - before[i++].x) > 1e-6;
    const CvVec3 rest = bone->GetRestPositions()->mItems[0];
    // Without a new binding the stored rest keeps its old z; with one it takes in the push, and z
    // differs by 0.5.
    const bool rebound = std::fabs(rest.z - rest0.z) > 1e-6;
    // A bound skin follows the pulled tip from its rest; an unbound one
    // stays and is bound as it is now.
    EXPECT_EQ(moved, bound);
    EXPECT_EQ(rebound, !bound);
  }
  // The preferences are a local of this test, so the global pointer must be cleared before they go
  // out of scope.
  gGlobals.mPrefs = nullptr;
}

TEST_F(BoneOps, ASkinMeshAddedToABoundGroupIsBoundByTheNextBind) {
  CvMGroupObj* group = PlaceOn(CvVec3{0, 0, 0}, true);
  CvMBoneObj* bone = BoneOf(group);
  ASSERT_TRUE(bone != nullptr && bone->IsBound());
  const int before = bone->GetBindings()->mCount;
  // A second tube put into the group after binding.
  CvMMeshObj* added = AddCylinder(group);
  // Both tubes have 20 vertices, so the binding list has to grow from 20 entries to 40 at the next
  // bind.
  const int total = before + Count(added, 0);
  // Still bound: a bend moves the old skin and leaves the new one alone.
  CvMVertex* tip = TipOf(bone);
  ASSERT_NE(tip, nullptr);
  // The group now holds more skin vertices than the binding knows, and bending must still succeed
  // with the list made before the tube was added.
  ASSERT_TRUE(BendTip(bone, tip));
  mDoc.CommitUndoPoint(false);
  // Adjusting releases the old skin; binding again takes in the new one.
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.AdjustBones(); }));
  EXPECT_FALSE(bone->IsBound());
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.BindBones(); }));
  ASSERT_TRUE(bone->IsBound());
  ASSERT_EQ(bone->GetBindings()->mCount, total);
  // Bindings and rest positions both hold one entry for each skin vertex over all skins, so the
  // two counts must grow together.
  ASSERT_EQ(bone->GetRestPositions()->mCount, total);
  for (const CvMSkinBinding& b : *bone->GetBindings()) EXPECT_GE(b.mLive.mCount, 1);
  // Now the added tube follows a bend too.
  std::vector<CvVec3> rest;
  // The rest is read after the new binding, so only the bend that follows can account for a
  // difference.
  for (CvMVertex* v : *added->GetVertexList()) rest.push_back(v->mPos);
  ASSERT_TRUE(BendTip(bone, tip));
  bool moved = false;
  int i = 0;
  for (CvMVertex* v : *added->GetVertexList()) moved = moved || std::fabs(v->mPos.x - rest[i++].x) > 1e-6;
  EXPECT_TRUE(moved);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(BoneOps, RemovingLeavesAPlainLineMeshWithTheRadiiAndUndoes) {
  CvMGroupObj* group = PlaceOn(CvVec3{2, 0, 0}, true);
  ASSERT_NE(group, nullptr);
  CvMMeshObj* skin = SkinOf(group);
  const SceneSnapshot before = SceneSnapshot::Take(mDoc);
  // The skin moves from the group to the document, so its own transform has to change. Only the
  // world position can be compared before and after.
  const CvVec3 skinWorld = WorldPoint(mDoc, skin, CvVec3{0, 0, 0});

  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.RemoveBones(); }));
  EXPECT_EQ(mDoc.CollectBoneGroups(0, nullptr), 0);
  EXPECT_EQ(skin->GetParent(), &mDoc);
  CvMMeshObj* plain = nullptr;
  // The loop starts at 1 because the bodies and meshes the tests add come after the document's
  // first child; the other loops over these children do the same.
  for (int i = 1; i < mDoc.mChildren.mCount; ++i) {
    CvMObject* c = mDoc.mChildren[i];
    EXPECT_NE(c->GetKind(), kCvObjGroup);
    // With the skin set aside, what remains is the mesh that took the skeleton's place.
    if (c != skin) plain = static_cast<CvMMeshObj*>(c);
  }
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(plain->IsBoneObj());
  EXPECT_EQ(Count(plain, 1), 2);
  EXPECT_EQ(Count(plain, 2), 0);
  // Placing gave each bone the radius 0.3 of its length: ratio 900.
  for (CvMLine* l : *plain->mLines) EXPECT_EQ(l->SideWord(), 900);
  // World positions survive: the joints and the skin where they were.
  double lowest = 1e9;
  for (CvMVertex* v : *plain->GetVertexList()) {
    const CvVec3 w = WorldPoint(mDoc, plain, v->mPos);
    EXPECT_NEAR(w.x, 2.0, 1e-9);
    // The joints stand at the world heights 0, 1 and 2, so the lowest must come out as 0; the
    // shift of 2 lies along x alone.
    lowest = std::min(lowest, w.y);
  }
  EXPECT_NEAR(lowest, 0.0, 1e-9);
  const CvVec3 after = WorldPoint(mDoc, skin, CvVec3{0, 0, 0});
  EXPECT_NEAR(after.x, skinWorld.x, 1e-9);
  EXPECT_NEAR(after.y, skinWorld.y, 1e-9);
  // The command leaves nothing selected, neither the freed skin nor the new line mesh.
  for (int i = 1; i < mDoc.mChildren.mCount; ++i) EXPECT_FALSE(mDoc.mChildren[i]->IsSelected());

  mDoc.UndoRedo(false);
  ExpectSameScene(before, SceneSnapshot::Take(mDoc));
}

TEST_F(BoneOps, TheSelectionRuleTakesSelectedGroupsAndOneImplicitGroup) {
  CvMGroupObj* first = PlaceOn(CvVec3{0, 0, 0}, true);
  mDoc.SetAllObjectsSelected(false);
  CvArray<CvMGroupObj*> list(4);
  // With nothing selected, the only bone group in the scene is taken as the one meant.
  EXPECT_EQ(mDoc.CollectBoneGroups(0, &list), 1) << "the only bone group, unselected";
  ASSERT_EQ(list.mCount, 1);
  EXPECT_EQ(list[0], first);
  EXPECT_EQ(mDoc.CollectBoneGroups(2, &list), 0) << "bound, not unbound";

  CvMGroupObj* second = PlaceOn(CvVec3{3, 0, 0}, false);
  mDoc.SetAllObjectsSelected(false);
  EXPECT_EQ(mDoc.CollectBoneGroups(0, &list), 0) << "two groups, none selected";
  // The call empties the list before filling it, so the group found earlier does not linger when
  // the answer is 0.
  EXPECT_EQ(list.mCount, 0);
  EXPECT_EQ(mDoc.CollectBoneGroups(1, nullptr), 0);
  EXPECT_EQ(mDoc.CollectBoneGroups(3, &list), 2) << "filter 3 takes every group";

  second->SetSelected(true);
  EXPECT_EQ(mDoc.CollectBoneGroups(2, &list), 1);
  EXPECT_EQ(list[0], second);
  EXPECT_EQ(mDoc.CollectBoneGroups(1, &list), 0) << "no selected group bound, and two in the scene";
  // The result is the bone object inside the group, not the group. It is given only when exactly
  // one bone group is selected; with two the answer is null, as shown below.
  EXPECT_EQ(mDoc.FirstSelectedBoneGroup(), BoneOf(second));
  first->SetSelected(true);
  EXPECT_EQ(mDoc.CollectBoneGroups(0, &list), 2);
  EXPECT_EQ(mDoc.FirstSelectedBoneGroup(), nullptr);

  // A group on a hidden layer does not count.
  mDoc.SetAllObjectsSelected(false);
  mDoc.SetLayerCount(2);
  second->SetLayer(1);
  // Hiding layer 1 takes the second group out of the count. The first is then the only one left
  // and is found again although nothing is selected.
  mDoc.SetLayerFlags(1, false, true);
  EXPECT_EQ(mDoc.CollectBoneGroups(0, &list), 1);
  EXPECT_EQ(list[0], first);

  mDoc.SelectBoundBoneGroups(true);
  EXPECT_TRUE(first->IsSelected());
  mDoc.SelectBoundBoneGroups(false);
  EXPECT_FALSE(first->IsSelected());
}

TEST_F(BoneOps, ARootJointIsSetForOneSelectedJointOnly) {
  CvMGroupObj* group = PlaceOn(CvVec3{0, 0, 0}, false);
  CvMBoneObj* bone = BoneOf(group);
  mDoc.SetAllObjectsSelected(false);
  CvMVertex* tip = nullptr;
  CvMVertex* middle = nullptr;
  for (CvMVertex* v : *bone->GetVertexList()) {
    if (std::fabs(v->mPos.y - 2.0) < 1e-9) tip = v;
    if (std::fabs(v->mPos.y - 1.0) < 1e-9) middle = v;
  }
  ASSERT_TRUE(tip != nullptr && middle != nullptr);
  tip->mFlags |= kCvVtxSelected;
  middle->mFlags |= kCvVtxSelected;
  // The flags are changed by hand in this test, so the cache is dropped after each change and
  // before the next question to the document.
  bone->InvalidateSelectionCache();
  EXPECT_FALSE(mDoc.CanSetBoneRoot()) << "two joints";
  middle->mFlags &= ~kCvVtxSelected;
  bone->InvalidateSelectionCache();
  ASSERT_TRUE(mDoc.CanSetBoneRoot());
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.BoneVertexAsCentre(); }));
  EXPECT_TRUE(tip->mFlags & kCvJointRoot);
  // As after binding, every line must run away from the root, so none may have the new root as its
  // far end.
  for (CvMLine* l : *bone->mLines) EXPECT_NE(l->mV1, tip);
  // Any earlier root mark has to go when the new one is set, which leaves one root in the
  // skeleton.
  int roots = 0;
  for (CvMVertex* v : *bone->GetVertexList()) roots += (v->mFlags & kCvJointRoot) ? 1 : 0;
  EXPECT_EQ(roots, 1);

  // A bound skeleton does not take a new root.
  bone->SetBound(1);
  EXPECT_FALSE(mDoc.CanSetBoneRoot());
  EXPECT_TRUE(mDoc.HasBoundBoneInSelection(1));
}

TEST_F(BoneOps, InfluenceOutsideTheSelectionTakesOneBoneAtMost) {
  CvMGroupObj* group = PlaceOn(CvVec3{0, 0, 0}, false);
  CvMBoneObj* bone = BoneOf(group);
  mDoc.SetAllObjectsSelected(false);
  // Both bones are selected, one more than the command accepts.
  for (CvMLine* l : *bone->mLines) l->mFlags |= kCvLineSelected;
  bone->InvalidateSelectionCache();
  EXPECT_TRUE(mDoc.SelectionTouchesBones(1));
  const SceneSnapshot before = SceneSnapshot::Take(mDoc);
  // Starts as true, so the false expected below can come only from the call. The command itself
  // still succeeds: a refusal is an answer, not an error.
  bool answer = true;
  ASSERT_TRUE(RunCommand(mDoc, [&] { answer = mDoc.InfluenceNotSelected(); }));
  EXPECT_FALSE(answer);
  ExpectSameScene(before, SceneSnapshot::Take(mDoc));
}

TEST_F(BoneOps, JoiningMoreThanTwoSkinMeshesIsAnInternalFailureTakenBack) {
  mDoc.SetAllObjectsSelected(false);
  AddCylinder(&mDoc)->SetSelected(true);
  AddCylinder(&mDoc)->SetSelected(true);
  // Three tubes on one skeleton are one more than a join can take; two are joined successfully in
  // the record test further down.
  AddCylinder(&mDoc)->SetSelected(true);
  CvMMeshObj* lines = AddSkeletonLines(&mDoc);
  lines->SetSelected(true);
  CvMGroupObj* group = nullptr;
  ASSERT_TRUE(RunCommand(mDoc, [&] { group = mDoc.PlaceBones(1); }));
  ASSERT_NE(group, nullptr);
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.BindBones(); }));
  mDoc.CommitUndoPoint(false);
  mDoc.SetAllObjectsSelected(false);
  int skins = 0;
  for (CvMObject* c : group->mChildren) {
    if (c->IsBoneObj()) continue;
    ++skins;
    auto* mesh = static_cast<CvMMeshObj*>(c);
    // Every vertex of every skin is selected, so the number of meshes is the only thing the join
    // can object to.
    for (CvMVertex* v : *mesh->GetVertexList()) v->mFlags |= kCvVtxSelected;
    mesh->InvalidateSelectionCache();
  }
  ASSERT_EQ(skins, 3);
  const SceneSnapshot before = SceneSnapshot::Take(mDoc);
  // Sets the point that the revert after the failure goes back to, so the placing and binding stay
  // in place.
  mDoc.CommitUndoPoint(false);
  // Called without RunCommand, so the pending error is still there for the test to read, and the
  // test takes the steps back itself.
  mDoc.EditSkinMeshes(3);
  EXPECT_TRUE(CvPending());
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
  EXPECT_STREQ(gGlobals.mAssertText, "CvMDocObjBone 1534");
  // The error is cleared first, then the scene goes back to the last commit, and at the end the
  // operation left open by the bare call is closed.
  CvClearError();
  mDoc.RevertToCommit();
  mDoc.SetOperationOpen(false);
  ExpectSameScene(before, SceneSnapshot::Take(mDoc));
}

// The scene's record as a file would hold it.
recordbytes::Bytes RecordOf(CvMDocObj& doc) {
  // The record holds each mesh's selection cache too: known, as after a draw.
  CvArray<CvMObject*> meshes(8);
  doc.CollectMeshes(&doc, meshes);
  // Brings each cache up to date first, so that two equal scenes do not give different bytes
  // merely because one had its selection worked out and the other had not.
  for (CvMObject* m : meshes) static_cast<CvMMeshObj*>(m)->UpdateSelectionCache();
  // Holds the saved document version until the function returns, so everything written in the
  // lambda below is written under it.
  const recordbytes::VersionScope version(kCvDocumentVersionSaved);
  return recordbytes::WriteBytes([&](CvQFile& f) {
    f.WriteInt(kCvDocumentVersionSaved);
    doc.Write(f);
    doc.WriteSettings(f);
  });
}

// Where two records part, with the bytes there (this / that).
std::string FirstDifference(const recordbytes::Bytes& a, const recordbytes::Bytes& b) {
  // k stops at the first differing byte or at the end of the shorter record. For 01 02 03 against
  // 01 05 03 the text reads "sizes 3/3, from byte 1: 02/05 03/03". When one record is the start of
  // the other, only the sizes tell them apart.
  size_t k = 0;
  while (k < a.size() && k < b.size() && a[k] == b[k]) ++k;
  std::string out = "sizes " + std::to_string(a.size()) + "/" + std::to_string(b.size()) + ", from byte " +
                    std::to_string(k) + ":";
  char hex[16];
  // At most twelve pairs are printed, and only where both records have a byte, which keeps the
  // message short and the reads within range.
  for (size_t q = k; q < k + 12 && q < a.size() && q < b.size(); ++q) {
    std::snprintf(hex, sizeof hex, " %02x/%02x", a[q], b[q]);
    out += hex;
  }
  return out;
}

// Removing the skeleton and each edit of the skin meshes is one undo step:
// one Undo gives back the record the scene had, Redo the one the command
// made, and nothing is left to undo after the first.
TEST_F(BoneOps, RemovingBonesAndEachSkinEditIsOneUndoStepBackToTheSameRecord) {
  // One command with the number of skin tubes it needs: the join wants two, the others work on
  // one.
  struct Case {
    const char* name;
    std::function<void(CvMDocObj&)> run;
    int skins;
  };
  const Case cases[] = {
      {"remove bones", [](CvMDocObj& d) { d.RemoveBones(); }, 1},
      {"delete skin elements", [](CvMDocObj& d) { d.EditSkinMeshes(0); }, 1},
      {"subdivide skin", [](CvMDocObj& d) { d.EditSkinMeshes(1); }, 1},
      {"weld skin", [](CvMDocObj& d) { d.EditSkinMeshes(2); }, 1},
      {"join two skins", [](CvMDocObj& d) { d.EditSkinMeshes(3); }, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A document of its own for each case, so no undo steps of the case before are left when the
    // test asks whether anything remains to undo.
    CvMDocObj doc;
    doc.SetAllObjectsSelected(false);
    for (int k = 0; k < c.skins; ++k) AddCylinder(&doc)->SetSelected(true);
    AddSkeletonLines(&doc)->SetSelected(true);
    CvMGroupObj* group = nullptr;
    ASSERT_TRUE(RunCommand(doc, [&] { group = doc.PlaceBones(1); }));
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(RunCommand(doc, [&] { doc.BindBones(); }));
    // Nothing from the setup may remain undoable, because a step still found after the first undo
    // is counted as a second step of the command.
    doc.CommitUndoPoint(false);
    doc.SetOperationOpen(false);
    doc.SetAllObjectsSelected(false);
    // The lower half of each skin's vertices selected, with the lines and
    // faces between them.
    for (CvMObject* child : group->mChildren) {
      if (child->IsBoneObj()) continue;
      auto* mesh = static_cast<CvMMeshObj*>(child);
      CvArray<CvMFace*> faces;
      for (CvMFace* f : *mesh->mFaces) {
        CvMVertex* corners[3];
        f->GetCorners(corners);
        // All three corners must lie below 0.9, so a face that reaches across that height is left
        // out.
        if (corners[0]->mPos.y < 0.9 && corners[1]->mPos.y < 0.9 && corners[2]->mPos.y < 0.9) faces.Add(f);
      }
      // Without a selected face the skin edits would have nothing to work on and the case would
      // prove nothing.
      ASSERT_GT(faces.mCount, 0);
      mesh->SelectElements(&faces, nullptr, nullptr);
    }
    // Taken after the selecting, since the record holds selection state and undo must bring that
    // back as well.
    const recordbytes::Bytes before = RecordOf(doc);
    const SceneSnapshot snap = SceneSnapshot::Take(doc);
    ASSERT_TRUE(RunCommand(doc, [&] { c.run(doc); }));
    // Every vertex of the edited skin found its bones: no warning.
    EXPECT_EQ(gGlobals.mErrorState, 0) << gGlobals.mAssertText;
    const recordbytes::Bytes after = RecordOf(doc);
    // If the command had changed nothing, the undo comparison below would pass for the wrong
    // reason.
    ASSERT_NE(after, before);
    if (c.skins == 2) {
      // One skin mesh holding both, every vertex still bound.
      CvMBoneObj* bone = ::FindBoneObject(group);
      int meshes = 0, vertices = 0;
      for (CvMObject* child : group->mChildren) {
        if (child->IsBoneObj()) continue;
        ++meshes;
        vertices += static_cast<CvMMeshObj*>(child)->GetVertexList()->CountElements();
      }
      EXPECT_EQ(meshes, 1);
      ASSERT_NE(bone, nullptr);
      // The joined mesh has the vertices of both tubes, and the binding list must have one entry
      // for each of them.
      EXPECT_EQ(bone->GetBindings()->mCount, vertices);
    }
    ASSERT_TRUE(doc.CanUndoRedo(false));
    doc.UndoRedo(false);
    EXPECT_EQ(gGlobals.mErrorState, 0) << gGlobals.mAssertText;
    // The records are compared with == inside EXPECT_TRUE, so a failure prints the first differing
    // bytes and not two whole records.
    EXPECT_TRUE(RecordOf(doc) == before) << "undo " << FirstDifference(RecordOf(doc), before);
    ExpectSameScene(snap, SceneSnapshot::Take(doc));
    EXPECT_FALSE(doc.CanUndoRedo(false)) << "more than one step";
    ASSERT_TRUE(doc.CanUndoRedo(true));
    doc.UndoRedo(true);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_TRUE(RecordOf(doc) == after) << "redo " << FirstDifference(RecordOf(doc), after);
    // A second undo after the redo shows that the step can be used again in both directions and
    // still leads to the same bytes.
    doc.UndoRedo(false);
    EXPECT_TRUE(RecordOf(doc) == before) << "second undo";
    CvClearError();
  }
}

TEST_F(BoneOps, ToolCentreMarksSelectBackTheirVertices) {
  CvMMeshObj* skin = AddCylinder(&mDoc);
  int n = 0;
  for (CvMVertex* v : *skin->GetVertexList()) {
    // Marks every second vertex in list order, the first included. The pattern mixes marked and
    // unmarked vertices, so selecting all or none would be noticed.
    if (n++ % 2 == 0) v->mFlags |= kCvVtxSelected;
  }
  skin->InvalidateSelectionCache();
  mDoc.SetToolCentre(true);
  ASSERT_FALSE(CvFailed());
  // Drops the selection, so the marks are the only record left of which vertices were chosen.
  skin->DeselectAll();
  mDoc.SelectToolCentreVertices();
  n = 0;
  for (CvMVertex* v : *skin->GetVertexList()) {
    EXPECT_EQ((v->mFlags & kCvVtxSelected) != 0, n % 2 == 0);
    // 0x400 is the flag bit that carries the mark. The counter advances in this second
    // expectation, so both compare the same vertex.
    EXPECT_EQ((v->mFlags & 0x400) != 0, n++ % 2 == 0);
  }
  // The selection just brought back is the set of marked vertices, so taking the marks off through
  // it must leave none.
  mDoc.SetToolCentre(false);
  for (CvMVertex* v : *skin->GetVertexList()) EXPECT_FALSE(v->mFlags & 0x400);
}

TEST_F(BoneOps, MergingSkinsNeedsTwoSelectedBoneGroups) {
  PlaceOn(CvVec3{0, 0, 0}, true);
  mDoc.SetAllObjectsSelected(false);
  // With nothing selected the merge fails as a command, although one bone group exists that other
  // commands would take as the one meant.
  ASSERT_FALSE(RunCommand(mDoc, [&] { mDoc.MergeSelectedSkins(); }));
  AddCylinder(&mDoc)->SetSelected(true);
  // The group from PlaceOn is the child at index 1. Together with the tube two objects are
  // selected, but only one of them is a bone group, which is still too few.
  mDoc.mChildren[1]->SetSelected(true);
  EXPECT_EQ(mDoc.CollectBoneGroups(0, nullptr), 1);
  mDoc.MergeSelectedSkins();
  EXPECT_TRUE(CvPending());
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrSkinMergeFailed);
  CvClearError();
}

TEST_F(BoneOps, AMergeOfTwoBodiesUndoesToTwoWorkingBodies) {
  CvMGroupObj* first = PlaceOn(CvVec3{0, 0, 0}, true);
  CvMGroupObj* second = PlaceOn(CvVec3{3, 0, 0}, true);
  ASSERT_TRUE(first != nullptr && second != nullptr);
  // Each body's skin and joint positions, in scene order.
  auto positions = [&] {
    std::vector<CvVec3> out;
    for (int i = 1; i < mDoc.mChildren.mCount; ++i) {
      CvArray<CvMObject*> meshes(4);
      mDoc.CollectMeshes(mDoc.mChildren[i], meshes);
      for (CvMObject* m : meshes) {
        for (CvMVertex* v : *static_cast<CvMMeshObj*>(m)->GetVertexList()) out.push_back(WorldPoint(mDoc, m, v->mPos));
      }
    }
    return out;
  };
  const std::vector<CvVec3> before = positions();
  mDoc.SetAllObjectsSelected(false);
  first->SetSelected(true);
  second->SetSelected(true);
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.MergeSelectedSkins(); }));
  // One body left with both skins on its skeleton.
  int bodies = 0;
  CvMGroupObj* merged = nullptr;
  // The merged body is looked up in the scene, so the test does not depend on which of the two
  // groups the command keeps.
  for (int i = 1; i < mDoc.mChildren.mCount; ++i) {
    if (FindBoneObject(mDoc.mChildren[i]) != nullptr) {
      ++bodies;
      merged = static_cast<CvMGroupObj*>(mDoc.mChildren[i]);
    }
  }
  ASSERT_EQ(bodies, 1);
  int skins = 0;
  for (CvMObject* c : merged->mChildren) skins += c->IsBoneObj() ? 0 : 1;
  // Merging bodies keeps the skins as two separate meshes under one skeleton, unlike the skin edit
  // that joins them into one.
  EXPECT_EQ(skins, 2);

  mDoc.UndoRedo(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // Two bodies again, where they were: clones stand in the originals' places.
  const std::vector<CvVec3> after = positions();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) {
    EXPECT_NEAR(after[i].x, before[i].x, 1e-9);
    EXPECT_NEAR(after[i].y, before[i].y, 1e-9);
  }
  // Both bodies bend again: each skeleton's lists fit its own skin.
  for (int i = 1; i < mDoc.mChildren.mCount; ++i) {
    // The bones are looked up again, because the pointers from before the merge need not be the
    // objects that stand in the scene after undo.
    CvMBoneObj* bone = FindBoneObject(mDoc.mChildren[i]);
    if (bone == nullptr) continue;
    int vertices = 0;
    for (CvMObject* c : static_cast<CvMGroupObj*>(mDoc.mChildren[i])->mChildren) {
      if (!c->IsBoneObj()) vertices += Count(static_cast<CvMMeshObj*>(c), 0);
    }
    EXPECT_EQ(bone->GetBindings()->mCount, vertices);
    EXPECT_EQ(bone->GetRestPositions()->mCount, vertices);
    CvMVertex* tip = TipOf(bone);
    ASSERT_NE(tip, nullptr);
    // Local x is 0 for both bodies, the one placed at x = 3 included, since that shift belongs to
    // the group.
    EXPECT_NEAR(tip->mPos.x, 0.0, 1e-9);
    EXPECT_TRUE(BendTip(bone, tip));
  }
}

TEST_F(BoneOps, WorldBoundsAndTransformsOfMeshesUnderARoot) {
  CvMGroupObj* group = AddGroup(&mDoc);
  group->SetTransform(Shift(CvVec3{1, 0, 0}));
  CvMMeshObj* lines = AddSkeletonLines(group, CvVec3{0, 1, 0});
  CvArray<CvMObject*> meshes(4);
  CvArray<CvMatrix> to(4), from(4);
  // The three lists run in step: the transforms at index i belong to the mesh at index i.
  mDoc.CollectMeshesWithTransforms(group, meshes, to, from);
  ASSERT_EQ(meshes.mCount, 1);
  EXPECT_EQ(meshes[0], lines);
  // m[13] is the translation along y. It is 1 going out of the mesh and -1 coming back, so the
  // second matrix undoes the first.
  EXPECT_NEAR(to[0].m[13], 1.0, 1e-12);
  EXPECT_NEAR(from[0].m[13], -1.0, 1e-12);
  CvBox box;
  // The bounds are in world space. The group adds 1 to x and the mesh adds 1 to y, so the line
  // from (0, 0, 0) to (0, 2, 0) spans y = 1 to 3 at x = 1.
  EXPECT_EQ(mDoc.UnionWorldBounds(meshes, box), 1);
  ASSERT_EQ(box.mEmpty, 0);
  EXPECT_NEAR(box.mMin.x, 1.0, 1e-9);
  EXPECT_NEAR(box.mMin.y, 1.0, 1e-9);
  EXPECT_NEAR(box.mMax.y, 3.0, 1e-9);
}

}  // namespace bone_ops_test
