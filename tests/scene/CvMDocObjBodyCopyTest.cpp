// A figure copied in body mode goes to the clipboard as a standard scene
// takes it: its pose becomes its rest pose, the skin keeps the posed shape,
// and a paste gives a skeleton at rest.
#include <gtest/gtest.h>

#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMGroupObj.h"
#include "scene/CvMDocObj.h"
#include "tests/anim/HumanBodySupport.h"

namespace doc_obj_body_copy_test {

CvMMeshObj* SkinOf(CvMObject* group) {
  for (CvMObject* child : static_cast<CvMGroupObj*>(group)->mChildren) {
    if (child->GetKind() == kCvObjMesh && !child->IsBoneObj()) return static_cast<CvMMeshObj*>(child);
  }
  return nullptr;
}

std::vector<CvVec3> PositionsOf(CvMMeshObj* mesh) {
  std::vector<CvVec3> out;
  for (CvMVertex* v : *mesh->GetVertexList()) out.push_back(v->mPos);
  return out;
}

TEST(BodyModeCopy, TheCopiedSkeletonRestsInItsPoseAndThePasteKeepsTheShape) {
  CvClearError();
  CvMClipboard::Get().Clear();
  humanbody::HumanSkeleton h;
  CvMBoneObj* bone = h.bone;
  CvMGroupObj* group = h.group.release();
  // A red triangle round the right forearm.
  auto* skin = new CvMMeshObj();
  group->AddChild(skin);
  CvMVertex* a = skin->NewVertexAt({0.6, 1.5, 0.05});
  CvMVertex* b = skin->NewVertexAt({0.7, 1.4, 0.0});
  CvMVertex* c = skin->NewVertexAt({0.65, 1.5, -0.05});
  ASSERT_NE(skin->NewFaceFromVertices(a, b, c, skin->NewShader()), nullptr);
  for (CvMLine* l : *skin->mLines) humanbody::Colour(l, 255, 0, 0);
  CvMDocObj doc;
  doc.AddChild(group);
  humanbody::BindToSkin(bone);
  ASSERT_FALSE(CvFailed());
  // The hand raised: the forearm bends and the skin with it.
  const std::vector<CvVec3> rest = PositionsOf(skin);
  ASSERT_TRUE(bone->DragPose(h.lines[7], CvVec3{0, 0.3, 0.1}));
  bone->Deform(1);
  bone->RefreshSkin();
  ASSERT_FALSE(bone->AllBonesRest());
  const std::vector<CvVec3> posed = PositionsOf(skin);
  ASSERT_NE(posed[0].y, rest[0].y);

  group->SetSelected(true);
  doc.CopySelectedObjects();
  ASSERT_FALSE(CvFailed());
  doc.NormaliseCopiedBodyMeshes();
  ASSERT_FALSE(CvFailed());
  // The scene's figure keeps its pose.
  EXPECT_FALSE(bone->AllBonesRest());

  CvArray<CvMObject*> copied(4);
  CvMClipboard::Get().GetObjects(copied);
  ASSERT_EQ(copied.mCount, 1);
  CvMBoneObj* copy = FindBoneObject(copied[0]);
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->IsBound());
  EXPECT_TRUE(copy->AllBonesRest());
  CvMMeshObj* copiedSkin = SkinOf(copied[0]);
  ASSERT_NE(copiedSkin, nullptr);
  for (CvMLine* l : *copiedSkin->mLines) {
    EXPECT_EQ(l->mColor[0], 0);
    EXPECT_EQ(l->GetWidth(), 1);
  }

  CvMDocObj standard;
  const CvVec3 origin{0, 0, 0};
  standard.PasteObjects(&origin);
  ASSERT_FALSE(CvFailed());
  CvMBoneObj* pasted = standard.FindBoneObject(0);
  ASSERT_NE(pasted, nullptr);
  EXPECT_TRUE(pasted->IsBound());
  EXPECT_TRUE(pasted->AllBonesRest());
  // Bending the pasted skeleton back to rest leaves the posed shape: the
  // pose is its rest now.
  pasted->ResetBoneAngles();
  const std::vector<CvVec3> shape = PositionsOf(SkinOf(pasted->GetParent()));
  ASSERT_EQ(shape.size(), posed.size());
  for (size_t i = 0; i < posed.size(); ++i) {
    EXPECT_NEAR(shape[i].x, posed[i].x, 1e-9);
    EXPECT_NEAR(shape[i].y, posed[i].y, 1e-9);
    EXPECT_NEAR(shape[i].z, posed[i].z, 1e-9);
  }
  CvMClipboard::Get().Clear();
}

TEST(BodyModeCopy, AnEmptyClipboardChangesNothing) {
  CvClearError();
  CvMClipboard::Get().Clear();
  CvMDocObj doc;
  doc.NormaliseCopiedBodyMeshes();
  EXPECT_FALSE(CvFailed());
  EXPECT_EQ(CvMClipboard::Get().GetObjectCount(), 0);
}

}  // namespace doc_obj_body_copy_test
