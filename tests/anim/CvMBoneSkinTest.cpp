// Skin merge and the rebuild of the skin lists: boundary bindings merged
// from two neighbours, the lists rebuilt after skin vertices were deleted,
// a second body merged onto the first skeleton (with and without a scaled
// morph library), and refused merges.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvMGroupObj.h"
#include "core/CvMMorph.h"

namespace bone_skin_test {

CvMSkinInfluences Influences(std::vector<int> bones, std::vector<double> weights, std::vector<double> params) {
  CvMSkinInfluences in{};
  in.mCount = static_cast<int>(bones.size());
  for (size_t i = 0; i < bones.size(); ++i) {
    in.mBone[i] = bones[i];
    in.mWeight[i] = weights[i];
    in.mParam[i] = params[i];
  }
  return in;
}

// A body: an upright two-bone arm of the given height and a skin strip
// beside it, a(−0.2, 0.5) b(0, 0.5) c(0.2, 0.5) on the open edge under
// d(0, 1.5), bound.
struct BodyParts {
  CvMGroupObj* group = nullptr;
  CvMBoneObj* bones = nullptr;
  CvMMeshObj* skin = nullptr;
  CvMVertex *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
};

BodyParts MakeBody(CvMGroupObj* root, double height) {
  BodyParts p;
  p.group = new CvMGroupObj();
  root->AddChild(p.group);
  p.bones = new CvMBoneObj();
  p.group->AddChild(p.bones);
  CvMVertex* j0 = p.bones->NewVertexAt({0, 0, 0});
  CvMVertex* j1 = p.bones->NewVertexAt({0, height / 2, 0});
  CvMVertex* j2 = p.bones->NewVertexAt({0, height, 0});
  p.bones->ConnectVertices(j0, j1);
  p.bones->ConnectVertices(j1, j2);
  p.skin = new CvMMeshObj();
  CvMShader* s = p.skin->NewShader();
  p.d = p.skin->NewVertexAt({0, 0.75 * height, 0.1});
  p.c = p.skin->NewVertexAt({0.2, 0.25 * height, 0.1});
  p.b = p.skin->NewVertexAt({0, 0.25 * height, 0.1});
  p.a = p.skin->NewVertexAt({-0.2, 0.25 * height, 0.1});
  p.skin->NewFaceFromVertices(p.a, p.b, p.d, s);
  p.skin->NewFaceFromVertices(p.b, p.c, p.d, s);
  p.group->AddChild(p.skin);
  p.bones->Setup(1);
  p.bones->PrepareSkin(true);
  p.bones->BindSkin();
  p.bones->SetBound(1);
  return p;
}

class Skin : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvInitPartFlagTable();
    CvMBoneObjInstall();
    mRoot = std::make_unique<CvMGroupObj>();
    mBody = MakeBody(mRoot.get(), 2.0);
    ASSERT_FALSE(CvFailed());
  }
  void TearDown() override { CvClearError(); }
  CvMSkinBinding& Binding(CvMVertex* v) { return *mBody.bones->GetSkinBinding(v); }

  std::unique_ptr<CvMGroupObj> mRoot;
  BodyParts mBody;
};

TEST_F(Skin, StoringThePoseNumbersTheSkin) {
  ASSERT_EQ(mBody.bones->StorePose(), 1);
  // Skin order is list order: a, b, c, d.
  EXPECT_EQ(mBody.a->mFaceU, 1.0);
  EXPECT_EQ(mBody.d->mFaceU, 4.0);
  EXPECT_EQ(mBody.bones->GetSkinBinding(mBody.c), &mBody.bones->GetBindings()->mItems[2]);
  mBody.c->mFaceU = 0.0;
  EXPECT_EQ(mBody.bones->GetSkinBinding(mBody.c), nullptr);
  mBody.c->mFaceU = 9.0;
  EXPECT_EQ(mBody.bones->GetSkinBinding(mBody.c), nullptr);
}

TEST_F(Skin, BoundaryBindingMergesTheTwoNeighbours) {
  mBody.bones->NumberSkinVertices();
  struct Case {
    const char* what;
    CvMSkinInfluences a, c;
    std::vector<int> bones;
    std::vector<double> weights, params;
  };
  const Case cases[] = {
      {"same two bones: averaged", Influences({0, 1}, {0.6, 0.4}, {0.2, 0.8}),
       Influences({0, 1}, {0.2, 0.8}, {0.4, 0.6}), {1, 0}, {0.6, 0.4}, {0.7, 0.3}},
      {"four bones: the three heaviest, halves kept", Influences({0, 1, 2}, {0.5, 0.3, 0.2}, {0, 0, 0}),
       Influences({3}, {1.0}, {1.0}), {3, 0, 1}, {0.5, 0.25, 0.15}, {0.5, 0, 0}},
  };
  for (const Case& k : cases) {
    Binding(mBody.a).mLive = k.a;
    Binding(mBody.c).mLive = k.c;
    CvMSkinBinding out{};
    out.mLive.mKept = 7;
    ASSERT_TRUE(mBody.bones->BoundaryBinding(mBody.b, &out)) << k.what;
    ASSERT_EQ(out.mLive.mCount, static_cast<int>(k.bones.size())) << k.what;
    for (size_t i = 0; i < k.bones.size(); ++i) {
      EXPECT_EQ(out.mLive.mBone[i], k.bones[i]) << k.what;
      EXPECT_NEAR(out.mLive.mWeight[i], k.weights[i], 1e-12) << k.what;
      EXPECT_NEAR(out.mLive.mParam[i], k.params[i], 1e-12) << k.what;
      EXPECT_EQ(out.mUndo.mBone[i], k.bones[i]) << k.what;
    }
    EXPECT_EQ(out.mLive.mKept, 7) << k.what;
  }
  // A vertex on no open boundary: an internal error.
  CvMVertex* lone = mBody.skin->NewVertexAt({3, 3, 3});
  CvMSkinBinding out{};
  EXPECT_FALSE(mBody.bones->BoundaryBinding(lone, &out));
  EXPECT_TRUE(CvPending());
  CvClearError();
}

TEST_F(Skin, RebuildAfterDeletionKeepsBindings) {
  ASSERT_EQ(mBody.bones->StorePose(), 1);
  Binding(mBody.a).mLive = Influences({0}, {1.0}, {0.25});
  Binding(mBody.c).mLive = Influences({1}, {1.0}, {0.75});
  Binding(mBody.d).mLive = Influences({0, 1}, {0.5, 0.5}, {1.0, 0.0});
  // b is deleted; a new vertex e without index and without neighbours.
  mBody.skin->BeginEdit();
  CvArray<CvMVertex*> gone(1);
  gone.Add(mBody.b);
  mBody.skin->DeleteGivenElements(nullptr, nullptr, &gone);
  ASSERT_FALSE(CvFailed());
  CvMVertex* e = mBody.skin->NewVertexAt({1, 1, 1});
  e->mFaceU = 0.0;
  ASSERT_TRUE(mBody.bones->RebuildSkinLists());
  // e, with no neighbours to learn from, is bound to the bones near its
  // rest place: no warning.
  EXPECT_EQ(gGlobals.mErrorState, 0);
  CvClearError();
  std::vector<CvMVertex*> order;
  for (CvMVertex* v : *mBody.skin->GetVertexList()) order.push_back(v);
  const CvArray<CvMSkinBinding>& b = *mBody.bones->GetBindings();
  ASSERT_EQ(b.mCount, static_cast<int>(order.size()));
  ASSERT_EQ(mBody.bones->GetRestPositions()->mCount, b.mCount);
  for (size_t i = 0; i < order.size(); ++i) {
    const CvMSkinInfluences& in = b[static_cast<int>(i)].mLive;
    if (order[i] == mBody.a) {
      EXPECT_EQ(in.mBone[0], 0);
      EXPECT_DOUBLE_EQ(in.mParam[0], 0.25);
    } else if (order[i] == mBody.c) {
      EXPECT_DOUBLE_EQ(in.mParam[0], 0.75);
    } else if (order[i] == mBody.d) {
      EXPECT_EQ(in.mCount, 2);
    } else if (order[i] == e) {
      EXPECT_GE(in.mCount, 1);
    }
  }
  EXPECT_EQ(mBody.bones->GetStoredPose(), nullptr);
}

TEST_F(Skin, MergeMovesTheSecondBodyOntoTheFirstSkeleton) {
  BodyParts second = MakeBody(mRoot.get(), 2.0);
  ASSERT_FALSE(CvFailed());
  // The second skeleton stands elsewhere.
  for (CvMVertex* j : *second.bones->GetVertexList()) j->mPos.x += 5.0;
  const int before = mBody.bones->GetBindings()->mCount;
  mBody.bones->MergeSkin(second.bones, nullptr, nullptr);
  ASSERT_FALSE(CvFailed());
  // Both skins in the first group, the second after the first.
  ASSERT_EQ(mBody.group->mChildren.mCount, 3);
  EXPECT_EQ(mBody.group->mChildren[2], second.skin);
  EXPECT_EQ(mBody.bones->GetBindings()->mCount, before + 4);
  EXPECT_EQ(mBody.bones->GetRestPositions()->mCount, before + 4);
  // Its skeleton took the first one's joints.
  for (CvMVertex* j : *second.bones->GetVertexList()) EXPECT_NEAR(j->mPos.x, 0.0, 1e-9);
}

TEST_F(Skin, MergeScalesAFlaggedLibraryByTheBoneRatio) {
  BodyParts second = MakeBody(mRoot.get(), 4.0);
  ASSERT_FALSE(CvFailed());
  // The second skin's lower vertices form a library with flagged a, c.
  CvMMorphBase* base = second.skin->CreateMorphBase();
  base->SetName("/veltran/human/face/eyes");
  second.a->mFlags |= kCvVtxReselect;
  second.c->mFlags |= kCvVtxReselect;
  const double width = second.c->mPos.x - second.a->mPos.x;
  CvArray<int> flagged(2);
  std::vector<std::string> libraries;
  EXPECT_EQ(second.bones->FlaggedSkinCentres(0.0, false, &flagged, &libraries), 1);
  EXPECT_EQ(libraries.size(), 1u);
  mBody.bones->MergeSkin(second.bones, nullptr, nullptr);
  ASSERT_FALSE(CvFailed());
  // The bone is twice as long: the library skin is scaled by 2 about the
  // flagged centre, then carried onto the first skeleton.
  EXPECT_NEAR(second.c->mPos.x - second.a->mPos.x, 2.0 * width, 1e-6);
}

TEST_F(Skin, MergeRefusesOtherSkeletonsAndUnboundBodies) {
  BodyParts second = MakeBody(mRoot.get(), 2.0);
  second.bones->SetBound(0);
  mBody.bones->MergeSkin(second.bones, nullptr, nullptr);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrSkinMergeFailed);
  CvClearError();
  EXPECT_EQ(second.group->mChildren.mCount, 2);
  second.bones->SetBound(1);
  CvMVertex* extra = second.bones->NewVertexAt({1, 1, 0});
  second.bones->ConnectVertices(extra, static_cast<CvMVertex*>(extra->mNext));
  mBody.bones->MergeSkin(second.bones, nullptr, nullptr);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrSkinMergeFailed);
  CvClearError();
}

}  // namespace bone_skin_test
