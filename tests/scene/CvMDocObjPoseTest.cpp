// Poses between the scene's skeletons on a real document: copy and paste
// through the pose clipboard with its answers, the length-unit rescale,
// keeping the lowest point, pose records written and read back, and the
// body-shape fixes of the bound groups.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvMClipboard.h"
#include "core/CvQFile.h"
#include "scene/SceneTestUtil.h"
#include "support/TempFolder.h"
#include "tests/core/RecordBytes.h"
#include "formats/CvQPackage.h"

namespace doc_obj_pose_test {

// A tube of radius 0.3 around the y axis from y = 0 to y = 2.
CvMMeshObj* AddTube(CvMGroupObj* parent, CvVec3 at) {
  CvMMeshObj* mesh = NewTube();
  mesh->SetTransform(Shift(at));
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

// A chain of `joints` joints up the y axis, one unit apart.
CvMMeshObj* AddLines(CvMGroupObj* parent, CvVec3 at, int joints) {
  auto* mesh = new SceneMesh();
  CvMVertex* last = nullptr;
  for (int i = joints - 1; i >= 0; --i) {
    CvMVertex* v = mesh->NewVertexAt(CvVec3{0, 2.0 * i / (joints - 1), 0});
    if (last != nullptr) mesh->ConnectVertices(v, last);
    last = v;
  }
  mesh->SetTransform(Shift(at));
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

class PoseScene : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    CvMBoneObjInstall();
    CvInitPartFlagTable();
  }
  void TearDown() override {
    CvMClipboard::Get().Clear();
    SceneTest::TearDown();
  }

  CvMGroupObj* Body(CvVec3 at, int joints = 3) {
    mDoc.SetAllObjectsSelected(false);
    CvMMeshObj* skin = AddTube(&mDoc, at);
    CvMMeshObj* lines = AddLines(&mDoc, at, joints);
    skin->SetSelected(true);
    lines->SetSelected(true);
    CvMGroupObj* group = nullptr;
    EXPECT_TRUE(RunCommand(mDoc, [&] { group = mDoc.PlaceBones(1); }));
    EXPECT_TRUE(RunCommand(mDoc, [&] { mDoc.BindBones(); }));
    mDoc.CommitUndoPoint(false);
    mDoc.SetAllObjectsSelected(false);
    return group;
  }
  static CvMVertex* TopJoint(CvMBoneObj* b) {
    CvMVertex* top = nullptr;
    for (CvMVertex* v : *b->GetVertexList()) {
      if (top == nullptr || v->mPos.y > top->mPos.y) top = v;
    }
    return top;
  }
  // The top bone turned to +x by the chain drag and the skin bent.
  static void BendTop(CvMBoneObj* b) {
    CvMVertex* top = TopJoint(b);
    CvMLine* line = b->LineEndingAt(top);
    CvMVertex* mid = line->mV0;
    b->BeginEdit();
    top->SaveUndoCopy();
    top->SetPosition(CvVec3{mid->mPos.x + 1, mid->mPos.y, mid->mPos.z});
    b->Deform(1);
    b->RefreshSkin();
  }
  static double MinY(CvMDocObj& doc, CvMObject* group) {
    CvArray<CvMObject*> meshes(4);
    doc.CollectMeshes(group, meshes);
    CvBox box{};
    doc.UnionWorldBounds(meshes, box);
    return box.mMin.y;
  }

  CvMDocObj mDoc;
  testsupport::TempFolder mTempFolder{"posetest"};
  const std::filesystem::path mDir = mTempFolder.Path();
};

TEST_F(PoseScene, CopyAndPasteBringTheSkeletonBack) {
  CvMGroupObj* g = Body({0, 0, 0});
  CvMBoneObj* b = FindBoneObject(g);
  ASSERT_NE(b, nullptr);
  CvMVertex* top = TopJoint(b);
  BendTop(b);
  const CvVec3 bent = top->mPos;
  mDoc.CopyBonePose();
  ASSERT_NE(CvMClipboard::Get().mPose, nullptr);
  EXPECT_EQ(CvMClipboard::Get().mPose->GetFixes().GetLengthUnit(), mDoc.GetLengthUnit());
  b->RestoreStoredPose();
  int result = 1;
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.PastePose(); }));
  EXPECT_EQ(result, 0);
  EXPECT_NE(top->mPos.x, 0.0);
  EXPECT_NEAR(top->mPos.x, bent.x, 1e-9);
  EXPECT_NEAR(top->mPos.y, bent.y, 1e-9);
  EXPECT_NEAR(top->mPos.z, bent.z, 1e-9);
}

TEST_F(PoseScene, TwoGroupsNoneSelectedTakeNothingOneSelectedTakesIt) {
  CvMGroupObj* a = Body({0, 0, 0});
  CvMGroupObj* c = Body({3, 0, 0});
  CvMPose pose;
  FindBoneObject(a)->CapturePose(&pose);
  int result = 0;
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, nullptr, 0); }));
  EXPECT_EQ(result, -5004);
  c->SetSelected(true);
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, nullptr, 0); }));
  EXPECT_EQ(result, 0);
}

TEST_F(PoseScene, APoseOfAnotherSkeletonIsSkippedBeforeTheBoneCountCheck) {
  CvMGroupObj* a = Body({0, 0, 0}, 3);
  CvMGroupObj* c = Body({3, 0, 0}, 4);
  CvMPose pose;
  FindBoneObject(a)->CapturePose(&pose);
  a->SetSelected(true);
  c->SetSelected(true);
  int result = 0;
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, nullptr, 0); }));
  EXPECT_EQ(result, -5005);
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, c, 0); }));
  EXPECT_EQ(result, -5004);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(PoseScene, APoseInCentimetresIsRescaledForADocumentInMillimetres) {
  mDoc.SetLengthUnit(2);  // millimetres
  CvMGroupObj* g = Body({0, 0, 0});
  CvMBoneObj* b = FindBoneObject(g);
  CvMPose pose;
  b->CapturePose(&pose);
  // The root joint anchored 0.5 cm above the origin when this pose was
  // taken.
  CvMVertex* root = nullptr;
  for (CvMVertex* v : *b->GetVertexList()) {
    if (v->mFlags & kCvJointRoot) root = v;
  }
  ASSERT_NE(root, nullptr);
  pose.GetFixes().mAnchorIndex = b->IndexOfVertex(root);
  pose.GetFixes().mAnchorPosition = CvVec3{0, 0.5, 0};
  pose.GetFixes().SetLengthUnit(0);
  int result = 1;
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, nullptr, 0); }));
  EXPECT_EQ(result, 0);
  CvMatrix world, inverse;
  b->WorldTransform(&world, &inverse);
  CvVec3 at;
  CvMatrixTransformPoint(&world, &root->mPos, &at);
  EXPECT_NEAR(at.y, 5.0, 1e-9);
  // The caller's pose is left as it was.
  EXPECT_NEAR(pose.GetFixes().mAnchorPosition.y, 0.5, 1e-12);
}

TEST_F(PoseScene, AnAnchorlessPoseInCentimetresMovesTheRootByTheRescaledAmount) {
  mDoc.SetLengthUnit(2);  // millimetres
  CvMGroupObj* g = Body({0, 0, 0});
  CvMBoneObj* b = FindBoneObject(g);
  CvMVertex* root = nullptr;
  for (CvMVertex* v : *b->GetVertexList()) {
    if (v->mFlags & kCvJointRoot) root = v;
  }
  ASSERT_NE(root, nullptr);
  const CvVec3 rest = root->mPos;
  CvMPose pose;
  b->CapturePose(&pose);
  ASSERT_EQ(pose.GetFixes().mAnchorIndex, -1);
  // The root 0.25 cm to the side of its rest position when taken.
  pose.GetFixes().mAnchorPosition = CvVec3{0.25, 0, 0};
  pose.GetFixes().SetLengthUnit(0);
  int result = 1;
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, nullptr, 0); }));
  EXPECT_EQ(result, 0);
  EXPECT_NEAR(root->mPos.x - rest.x, 2.5, 1e-9);
  EXPECT_NEAR(root->mPos.y, rest.y, 1e-9);
  // In the unit it was taken in, the same pose moves it 0.25.
  pose.GetFixes().SetLengthUnit(2);
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, nullptr, 0); }));
  EXPECT_NEAR(root->mPos.x - rest.x, 0.25, 1e-9);
}

TEST_F(PoseScene, ModeOneKeepsTheLowestPoint) {
  CvMGroupObj* g = Body({0, 0, 0});
  CvMBoneObj* b = FindBoneObject(g);
  CvMPose pose;
  b->CapturePose(&pose);
  pose.GetFixes().mAnchorPosition = CvVec3{0, 3, 0};
  const double low = MinY(mDoc, g);
  int result = 1;
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, g, 0); }));
  EXPECT_NEAR(MinY(mDoc, g), low + 3, 1e-6);
  b->RestoreStoredPose();
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, g, 1); }));
  EXPECT_EQ(result, 0);
  EXPECT_NEAR(MinY(mDoc, g), low, 1e-6);
}

TEST_F(PoseScene, ExportedPoseFilesImportWithTheirAnswers) {
  const std::filesystem::path file = mDir / "pose.bin";
  {
    CvQFile out(file, CvQFile::kModeCreate | CvQFile::kModeWrite);
    // No bone group: nothing written.
    EXPECT_EQ(mDoc.ExportBonePose(out, false, -1), -1);
    out.CloseFile();
  }
  CvMGroupObj* g = Body({0, 0, 0});
  CvMBoneObj* b = FindBoneObject(g);
  BendTop(b);
  {
    CvQFile out(file, CvQFile::kModeCreate | CvQFile::kModeWrite);
    EXPECT_EQ(mDoc.ExportBonePose(out, false, 0), 0);
    out.CloseFile();
  }
  b->RestoreStoredPose();
  {
    CvQFile in(file, CvQFile::kModeRead);
    int result = 1;
    ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ImportBonePose(in, nullptr, 0); }));
    EXPECT_EQ(result, 0);
  }
  // A cut record is a damaged file and leaves the skeleton alone.
  const auto size = std::filesystem::file_size(file);
  std::filesystem::resize_file(file, size / 2);
  CvQFile in(file, CvQFile::kModeRead);
  EXPECT_THROW(mDoc.ImportBonePose(in, nullptr, 0), CvFileError);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(PoseScene, ABodyShapeCarriedByThePoseStaysFixedAfterwards) {
  CvMGroupObj* g = Body({0, 0, 0});
  CvMBoneObj* b = FindBoneObject(g);
  CvMPose pose;
  b->CapturePose(&pose);
  CvArray<double> ratios(2);
  ratios.Add(1.5);
  ratios.Add(1.5);
  pose.GetFixes().SetShapeRatios(ratios);
  pose.GetFixes().SetFlag(true);
  int result = 1;
  ASSERT_TRUE(RunCommand(mDoc, [&] { result = mDoc.ApplyPoseToBones(pose, nullptr, 0); }));
  EXPECT_EQ(result, 0);
  ASSERT_TRUE(b->IsBodyShapeFixed());
  for (double r : b->GetFixes().mRatios) EXPECT_NEAR(r, 1.5, 1e-9);
  EXPECT_EQ(mDoc.CancelBodyShapeFix(), 0);
  EXPECT_FALSE(b->IsBodyShapeFixed());
}

// The joints of a skeleton from the bottom up.
std::vector<CvMVertex*> JointsUp(CvMBoneObj* b) {
  std::vector<CvMVertex*> out;
  for (CvMVertex* v : *b->GetVertexList()) out.push_back(v);
  std::sort(out.begin(), out.end(), [](CvMVertex* p, CvMVertex* q) { return p->mPos.y < q->mPos.y; });
  return out;
}

void SelectJoints(CvMBoneObj* b, std::vector<CvMVertex*> joints, std::vector<CvMLine*> lines = {}) {
  CvArray<CvMVertex*> v(4);
  CvArray<CvMLine*> l(4);
  for (CvMVertex* j : joints) v.Add(j);
  for (CvMLine* x : lines) l.Add(x);
  b->SelectOnly(nullptr, &l, &v);
}

TEST_F(PoseScene, PositionFixCommandsTakeTheSkeletonWithSelectedJoints) {
  CvMGroupObj* g = Body({0, 0, 0}, 4);
  CvMBoneObj* b = FindBoneObject(g);
  const std::vector<CvMVertex*> j = JointsUp(b);
  ASSERT_EQ(j.size(), 4u);
  // Nothing selected: no skeleton to fix.
  EXPECT_EQ(mDoc.FindBoneObjectIn(2), nullptr);
  EXPECT_EQ(mDoc.FindBoneObjectIn(0), b);
  EXPECT_EQ(mDoc.FixAbsolutePosition(), 1);
  EXPECT_EQ(mDoc.CancelPositionFixes(), 0);
  // Two joints cannot be one anchor.
  SelectJoints(b, {j[1], j[2]});
  EXPECT_EQ(mDoc.FixAbsolutePosition(), 1);
  EXPECT_EQ(b->GetFixes().mAnchorIndex, -1);
  // One joint: the anchor, recorded at its world position.
  SelectJoints(b, {j[2]});
  EXPECT_EQ(mDoc.FixAbsolutePosition(), 0);
  EXPECT_EQ(b->GetFixes().mAnchorIndex, b->IndexOfVertex(j[2]));
  EXPECT_NEAR(b->GetFixes().mAnchorPosition.y, j[2]->mPos.y, 1e-12);
  // A bone and a joint elsewhere: one relation fix.
  CvMLine* bone = b->LineEndingAt(j[1]);
  ASSERT_NE(bone, nullptr);
  SelectJoints(b, {j[3]}, {bone});
  EXPECT_EQ(mDoc.FixRelativePosition(), 0);
  EXPECT_EQ(b->GetFixes().GetFixCount(), 1);
  // Three free joints fit no relation.
  SelectJoints(b, {j[0], j[2], j[3]});
  EXPECT_EQ(mDoc.FixRelativePosition(), 1);
  EXPECT_EQ(b->GetFixes().GetFixCount(), 1);
  // Selecting the fixes: mode 0 the anchor only, mode 1 the relation.
  SelectJoints(b, {});
  mDoc.SelectFixed(0);
  EXPECT_TRUE(j[2]->mFlags & kCvVtxSelected);
  EXPECT_FALSE(j[3]->mFlags & kCvVtxSelected);
  mDoc.SelectFixed(1);
  EXPECT_FALSE(j[2]->mFlags & kCvVtxSelected);
  EXPECT_TRUE(j[3]->mFlags & kCvVtxSelected);
  EXPECT_TRUE(bone->mFlags & kCvLineSelected);
  // Cancelling what the selection touches: the relation, then the anchor.
  EXPECT_EQ(mDoc.CancelPositionFixes(), 1);
  EXPECT_EQ(b->GetFixes().GetFixCount(), 0);
  SelectJoints(b, {j[2]});
  EXPECT_EQ(mDoc.CancelPositionFixes(), 1);
  EXPECT_EQ(b->GetFixes().mAnchorIndex, -1);
  EXPECT_EQ(mDoc.CancelPositionFixes(), 0);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(PoseScene, BodyShapeQueriesAndSelectionFollowTheBoneGroupRule) {
  CvMGroupObj* a = Body({0, 0, 0});
  EXPECT_TRUE(mDoc.IsBodyShapeFixed(false));
  EXPECT_FALSE(mDoc.IsBodyShapeFixed(true));
  EXPECT_EQ(mDoc.FixBodyShape(), 0);
  EXPECT_TRUE(mDoc.IsBodyShapeFixed(true));
  EXPECT_FALSE(mDoc.IsBodyShapeFixed(false));
  // A second group, neither selected: no group is meant, nothing changes.
  CvMGroupObj* c = Body({3, 0, 0});
  EXPECT_FALSE(mDoc.IsBodyShapeFixed(true));
  EXPECT_FALSE(mDoc.IsBodyShapeFixed(false));
  CvMBoneObj* second = FindBoneObject(c);
  second->GetFixes().mAnchorIndex = 0;
  EXPECT_EQ(mDoc.FixBodyShape(), 0);
  EXPECT_FALSE(second->IsBodyShapeFixed());
  CvMVertex* anchor = second->VertexAt(0);
  ASSERT_NE(anchor, nullptr);
  mDoc.SelectFixed(0);
  EXPECT_FALSE(anchor->mFlags & kCvVtxSelected);
  // Selected, the second group is the one meant.
  c->SetSelected(true);
  mDoc.SelectFixed(0);
  EXPECT_TRUE(anchor->mFlags & kCvVtxSelected);
  EXPECT_EQ(mDoc.FixBodyShape(), 0);
  EXPECT_TRUE(second->IsBodyShapeFixed());
  EXPECT_TRUE(FindBoneObject(a)->IsBodyShapeFixed());
}

// The position and body-shape fixes, one command after the other: each one
// is a single undo step that gives back the record as it stood before it,
// byte for byte, and redo the record it made. A skeleton's edits keep one
// level of undo (its group never keeps steps in the meshes' rings), so the
// undo before the last fix is not offered and changes nothing.
TEST_F(PoseScene, EachPositionOrBodyShapeFixIsOneUndoStepBackToTheSameRecord) {
  CvMGroupObj* g = Body({0, 0, 0}, 4);
  CvMBoneObj* b = FindBoneObject(g);
  const std::vector<CvMVertex*> j = JointsUp(b);
  ASSERT_EQ(j.size(), 4u);
  CvMLine* bone = b->LineEndingAt(j[1]);
  ASSERT_NE(bone, nullptr);
  // The record as a normal save writes it, the joints selected without a
  // selected bone left out (undo and redo clear them on purpose).
  auto record = [&] {
    bool anyBone = false;
    for (CvMLine* l : *b->mLines) anyBone = anyBone || (l->mFlags & kCvLineSelected) != 0;
    std::vector<CvMVertex*> cleared;
    for (CvMVertex* v : *b->mVertices) {
      if (anyBone || (v->mFlags & kCvVtxSelected) == 0) continue;
      v->mFlags &= ~static_cast<uint32_t>(kCvVtxSelected);
      cleared.push_back(v);
    }
    b->InvalidateSelectionCache();
    recordbytes::Bytes bytes;
    {
      const recordbytes::VersionScope version(kCvDocumentVersionSaved);
      bytes = recordbytes::WriteBytes([&](CvQFile& f) {
        mDoc.Write(f);
        mDoc.WriteSettings(f);
      });
    }
    for (CvMVertex* v : cleared) v->mFlags |= kCvVtxSelected;
    b->InvalidateSelectionCache();
    return bytes;
  };
  struct Fix {
    const char* what;
    std::vector<CvMVertex*> joints;
    std::vector<CvMLine*> lines;
    std::function<int()> run;
  };
  const std::vector<Fix> fixes = {
      {"the anchor on a joint", {j[2]}, {}, [&] { return mDoc.FixAbsolutePosition(); }},
      {"a joint held at its offset from a bone", {j[3]}, {bone}, [&] { return mDoc.FixRelativePosition(); }},
      {"the body shape", {}, {}, [&] { return mDoc.FixBodyShape(); }},
      {"the fixes of the selected bone cancelled", {j[1]}, {bone}, [&] { return mDoc.CancelPositionFixes(); }},
      {"the body shape cancelled", {}, {}, [&] { return mDoc.CancelBodyShapeFix(); }},
  };
  for (const Fix& fix : fixes) {
    SCOPED_TRACE(fix.what);
    SelectJoints(b, fix.joints, fix.lines);
    mDoc.CommitUndoPoint(false);
    mDoc.SetOperationOpen(false);
    const recordbytes::Bytes before = record();
    int answer = -1;
    ASSERT_TRUE(RunCommand(mDoc, [&] { answer = fix.run(); }));
    const recordbytes::Bytes after = record();
    EXPECT_NE(after, before) << "the fix changed nothing (answer " << answer << ")";
    ASSERT_TRUE(mDoc.CanUndoRedo(false));
    mDoc.UndoRedo(false);
    EXPECT_EQ(record(), before);
    EXPECT_FALSE(mDoc.CanUndoRedo(false));
    ASSERT_TRUE(mDoc.CanUndoRedo(true));
    mDoc.UndoRedo(true);
    EXPECT_EQ(record(), after);
    mDoc.UndoRedo(false);
    EXPECT_EQ(record(), before);
    mDoc.UndoRedo(true);
    EXPECT_EQ(record(), after);
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }
  EXPECT_EQ(b->GetFixes().mAnchorIndex, -1);
  EXPECT_FALSE(b->IsBodyShapeFixed());
}

}  // namespace doc_obj_pose_test
