// Group object: children and ownership, bounds, axes moves that keep the
// children in place, nearest hits, the bone query and the mirror flip.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "mesh/CvMMeshObj.h"
#include "support/GeomValues.h"
#include "support/HeldKeys.h"
#include "support/MeshFixtures.h"
#include "MeshObjTestUtil.h"
#include "core/CvErrorState.h"
#include "core/CvKeys.h"
#include "core/CvMElement.h"
#include "core/CvMGroupObj.h"
#include "core/CvPrefs.h"
#include "scene/CvMSceneServices.h"
#include "support/VecExpect.h"

namespace group_obj_test {

using testsupport::MakeBox;

CvMatrix Compose(double a, double b, double c, CvVec3 scale, CvVec3 t) {
  CvMatrix m;
  CvMatrixCompose(a, b, c, &scale, &t, nullptr, &m);
  return m;
}

// A child with a fixed local box that answers hit tests at a fixed depth.
class FakeChild : public CvMObject {
 public:
  explicit FakeChild(double depth = 1.0, bool bone = false) : mDepth(depth), mBone(bone) {}
  void GetBoundingBox(CvBox& out) override { out = MakeBox(0, 0, 0, 1, 2, 3); }
  CvMObject* HitTestPoint(int32_t, const CvVec3& p0, const CvVec3&, double* outDepth, bool) override {
    mSeenP0 = p0;
    if (mDepth < 0) return nullptr;
    *outDepth = mDepth;
    return this;
  }
  CvMObject* PickInObject(int32_t, const CvVec3&, const CvVec3&, double* outDepth, CvMVertex** v, CvMLine**,
                          CvMFace**) override {
    if (mDepth < 0) return nullptr;
    *outDepth = mDepth;
    if (v != nullptr) *v = reinterpret_cast<CvMVertex*>(this);
    return this;
  }
  bool IsBoneObj() override { return mBone; }
  bool IsSymmetric() override { return mSymmetric; }
  void FreezeScale() override { ++mFreezes; }
  double mDepth;
  bool mBone;
  bool mSymmetric = false;
  int mFreezes = 0;
  CvVec3 mSeenP0{};
};

// A point of `child` in world coordinates (child, then group).
CvVec3 World(CvMGroupObj& group, CvMObject& child, CvVec3 p) {
  CvVec3 a, b;
  CvMatrixTransformPoint(&child.mTransform, &p, &a);
  CvMatrixTransformPoint(&group.mTransform, &a, &b);
  return b;
}

using testsupport::ExpectVec;

class GroupObjTest : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override {
    CvClearError();
    gGlobals.mPrefs = nullptr;
    CvResetHost();
  }
};

TEST_F(GroupObjTest, ConstructionAndChildren) {
  CvMGroupObj g;
  EXPECT_EQ(g.GetKind(), kCvObjGroup);
  EXPECT_EQ(g.GetUndoState(), kCvObjClean);
  EXPECT_EQ(g.GetChildCount(), 0);
  auto* a = new FakeChild();
  auto* b = new FakeChild();
  ASSERT_TRUE(g.AddChild(a));
  ASSERT_TRUE(g.AddChild(b));
  EXPECT_EQ(a->GetParent(), &g);
  CvArray<CvMObject*> all;
  g.CollectChildren(all);
  ASSERT_EQ(all.mCount, 2);
  EXPECT_EQ(all[0], a);
  EXPECT_EQ(all[1], b);
  g.RemoveChild(a);
  EXPECT_EQ(a->GetParent(), nullptr);
  EXPECT_EQ(g.GetChildCount(), 1);
  delete a;  // removed children are not the group's any more
}

TEST_F(GroupObjTest, BoundsAreTheUnionOfChildBoxesUnderTheirTransforms) {
  CvMGroupObj g;
  CvBox box;
  g.GetBoundingBox(box);
  EXPECT_EQ(box.mEmpty, 1);
  auto* a = new FakeChild();
  a->SetTransform(Compose(0, 0, 0, {2, 1, 1}, {10, 0, 0}));
  g.AddChild(a);
  g.GetBoundingBox(box);
  ASSERT_EQ(box.mEmpty, 0);
  EXPECT_DOUBLE_EQ(box.mMin.x, 10);
  EXPECT_DOUBLE_EQ(box.mMax.x, 12);
  EXPECT_DOUBLE_EQ(box.mMax.z, 3);
  EXPECT_FALSE(g.IsBoundsDirty());
  auto* b = new FakeChild();
  b->SetTransform(Compose(0, 0, 0, {1, 1, 1}, {0, -5, 0}));
  g.AddChild(b);
  EXPECT_TRUE(g.IsBoundsDirty());
  g.GetBoundingBox(box);
  EXPECT_DOUBLE_EQ(box.mMin.x, 0);
  EXPECT_DOUBLE_EQ(box.mMin.y, -5);
  EXPECT_DOUBLE_EQ(box.mMax.x, 12);
  // A child that moves makes the group's cache stale.
  g.GetBoundingBox(box);
  b->SetTransform(Compose(0, 0, 0, {1, 1, 1}, {0, -7, 0}));
  EXPECT_TRUE(g.IsChanged());
  g.GetBoundingBox(box);
  EXPECT_DOUBLE_EQ(box.mMin.y, -7);
}

TEST_F(GroupObjTest, PivotResetAndFreezeKeepChildrenInPlace) {
  CvMGroupObj g;
  g.SetTransform(Compose(0.3, -0.2, 0.5, {2, 3, 1.5}, {1, 2, 3}));
  auto* a = new FakeChild();
  a->SetTransform(Compose(-0.4, 0.1, 0.2, {1, 2, 1}, {-1, 0.5, 4}));
  g.AddChild(a);
  const CvVec3 probes[] = {{0, 0, 0}, {1, -2, 0.5}, {3, 3, -3}};
  std::vector<CvVec3> before;
  for (CvVec3 p : probes) before.push_back(World(g, *a, p));

  g.SetPivot({5, -1, 2});
  EXPECT_NEAR(g.mTransform.m[12], 5, 1e-12);
  EXPECT_NEAR(g.mTransform.m[13], -1, 1e-12);
  for (int i = 0; i < 3; ++i) ExpectVec(World(g, *a, probes[i]), before[i]);
  EXPECT_EQ(a->GetUndoState(), kCvObjTransformSaved);

  g.ResetAxes();
  double ra, rb, rc;
  CvVec3 scale, t;
  CvMatrixDecompose(&g.mTransform, &ra, &rb, &rc, &scale, &t);
  EXPECT_NEAR(ra, 0, 1e-12);
  EXPECT_NEAR(rb, 0, 1e-12);
  EXPECT_NEAR(rc, 0, 1e-12);
  EXPECT_EQ(t.x, 0.0);
  for (int i = 0; i < 3; ++i) ExpectVec(World(g, *a, probes[i]), before[i]);

  g.FreezeScale();
  CvMatrixDecompose(&g.mTransform, &ra, &rb, &rc, &scale, &t);
  EXPECT_NEAR(scale.x, 1, 1e-12);
  EXPECT_NEAR(scale.y, 1, 1e-12);
  EXPECT_EQ(a->mFreezes, 1);
  for (int i = 0; i < 3; ++i) ExpectVec(World(g, *a, probes[i]), before[i]);
}

TEST_F(GroupObjTest, GroupWithABoneIgnoresFreezeScale) {
  CvMGroupObj g;
  const CvMatrix t = Compose(0, 0, 0, {2, 2, 2}, {0, 0, 0});
  g.SetTransform(t);
  auto* bone = new FakeChild(1.0, true);
  g.AddChild(bone);
  g.FreezeScale();
  EXPECT_TRUE(CvMatrixEqual(&g.mTransform, &t));
  EXPECT_EQ(bone->mFreezes, 0);
}

TEST_F(GroupObjTest, HitsAnswerTheNearestChildAndTheFirstOnEqualDepth) {
  CvMGroupObj g;
  g.SetTransform(Compose(0, 0, 0, {1, 1, 1}, {10, 0, 0}));
  auto* a = new FakeChild(2.0);
  auto* b = new FakeChild(2.0);
  auto* c = new FakeChild(-1.0);
  g.AddChild(a);
  g.AddChild(b);
  g.AddChild(c);
  double depth = 0;
  EXPECT_EQ(g.HitTestPoint(0, {10, 1, 0}, {10, 1, 5}, &depth, false), a);
  EXPECT_EQ(depth, 2.0);
  // The ray reaches the children in the group's frame.
  EXPECT_DOUBLE_EQ(b->mSeenP0.x, 0.0);
  b->mDepth = 1.5;
  CvMVertex* v = reinterpret_cast<CvMVertex*>(&depth);
  CvMLine* l = reinterpret_cast<CvMLine*>(&depth);
  EXPECT_EQ(g.PickInObject(0, {0, 0, 0}, {0, 0, 1}, &depth, &v, &l, nullptr), b);
  EXPECT_EQ(v, reinterpret_cast<CvMVertex*>(b));
  EXPECT_EQ(l, nullptr);
  a->mDepth = b->mDepth = -1;
  EXPECT_EQ(g.PickInObject(0, {0, 0, 0}, {0, 0, 1}, &depth, &v, &l, nullptr), nullptr);
  EXPECT_EQ(v, nullptr);
}

TEST_F(GroupObjTest, BoneQueryAndTheChildFilterOfHits) {
  CvPrefs prefs;
  prefs.mBoneMod = 3;
  gGlobals.mPrefs = &prefs;
  CvMGroupObj g;
  auto* mesh = new FakeChild(1.0, false);
  auto* bone = new FakeChild(2.0, true);
  g.AddChild(mesh);
  g.AddChild(bone);
  EXPECT_TRUE(g.ContainsBones(true));
  EXPECT_TRUE(g.ContainsBones(false));  // not picking for the mouse
  // The settings of the tree's top group count: `g` stands in `top`.
  CvMGroupObj top;
  top.AddChild(&g);
  int tool = 0;
  top.mPickSettings.mCurrentTool = &tool;
  top.mPickSettings.mMouse = true;
  EXPECT_FALSE(g.ContainsBones(false));
  EXPECT_TRUE(g.ContainsBones(true));
  tool = 433;
  EXPECT_TRUE(g.ContainsBones(false));
  // With bones in play only bones are hit, except for the feature tool.
  double depth = 0;
  EXPECT_EQ(g.HitTestPoint(0, {0, 0, 0}, {0, 0, 1}, &depth, false), bone);
  top.mPickSettings.mMouse = false;
  tool = CvToolId::kBodyOutlineFeaturePoint;
  EXPECT_EQ(g.HitTestPoint(0, {0, 0, 0}, {0, 0, 1}, &depth, false), mesh);
  // Settings of the group itself count for nothing while it stands in a tree.
  g.mPickSettings = top.mPickSettings;
  g.mPickSettings.mMouse = true;
  tool = 0;
  EXPECT_TRUE(g.ContainsBones(false));
  top.RemoveChild(&g);
}

// While the main view picks for the mouse, Ctrl as the user interface read
// it for the pick decides with the tool; the keyboard is held the other way
// round each time and must not matter.
TEST_F(GroupObjTest, TheCtrlOfThePickDecidesWhichToolsSeeBones) {
  CvPrefs prefs;
  prefs.mBoneMod = 3;
  gGlobals.mPrefs = &prefs;
  CvMGroupObj g;
  g.AddChild(new FakeChild(1.0, false));
  g.AddChild(new FakeChild(2.0, true));
  int tool = 0;
  g.mPickSettings.mCurrentTool = &tool;
  g.mPickSettings.mMouse = true;
  struct Case {
    int tool;
    bool ctrl;
    bool bones;
  };
  const Case cases[] = {
      {433, false, true},     // a tool that keeps bones pickable without Ctrl
      {0, false, false},      // any other tool without Ctrl does not see them
      {33447, false, false},  // nor does one that loses them with Ctrl
      {433, true, true},      // with Ctrl every tool sees them ...
      {0, true, true},        // any other tool too
      {33447, true, false},   // ... but these
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "tool " << c.tool << (c.ctrl ? " with Ctrl" : " without Ctrl"));
    testsupport::HeldKeys keys(c.ctrl ? std::set<short>{} : std::set<short>{VK_CONTROL});
    tool = c.tool;
    g.mPickSettings.mCtrl = c.ctrl;
    EXPECT_EQ(g.ContainsBones(false), c.bones);
    EXPECT_TRUE(g.ContainsBones(true));
  }
}

TEST_F(GroupObjTest, CopiesAreDeepAndNumbersFollowTreeOrder) {
  CvMGroupObj g;
  g.mLayer = 4;
  auto* inner = new CvMGroupObj();
  inner->AddChild(new FakeChild());
  g.AddChild(new CvMObject());
  g.AddChild(inner);
  std::unique_ptr<CvMObject> copy(g.Clone());
  ASSERT_NE(copy, nullptr);
  auto* cg = static_cast<CvMGroupObj*>(copy.get());
  EXPECT_EQ(cg->GetUndoState(), kCvObjClean);
  EXPECT_EQ(cg->mLayer, 4);
  ASSERT_EQ(cg->GetChildCount(), 2);
  EXPECT_NE(cg->mChildren[1], inner);
  EXPECT_EQ(cg->mChildren[1]->GetParent(), cg);
  EXPECT_EQ(static_cast<CvMGroupObj*>(cg->mChildren[1])->GetChildCount(), 1);
  int counter = 3;
  g.AssignSaveNumbers(counter);
  EXPECT_EQ(counter, 7);
  EXPECT_EQ(g.GetSaveNumber(), 3);
  EXPECT_EQ(g.mChildren[0]->GetSaveNumber(), 4);
  EXPECT_EQ(inner->GetSaveNumber(), 5);
  EXPECT_EQ(inner->mChildren[0]->GetSaveNumber(), 6);
  g.SetSaveNumber(0);
  EXPECT_EQ(inner->mChildren[0]->GetSaveNumber(), 0);
  g.SetLayer(9);
  EXPECT_EQ(inner->mChildren[0]->GetLayer(), 9);
}

// A child whose copy fails: with an out-of-memory error, or with nothing
// pending at all (a soft refusal left behind).
class FailingCloneChild : public CvMObject {
 public:
  explicit FailingCloneChild(bool pending) : mPending(pending) {}
  CvMObject* Clone() override {
    if (mPending) {
      CvSetError(kCvErrOutOfMemory);
    } else {
      CvSetSoftError();
    }
    return nullptr;
  }
  bool mPending;
};

TEST_F(GroupObjTest, ACopyWhoseChildFailsIsNothingWithTheFailurePending) {
  for (const bool pending : {true, false}) {
    SCOPED_TRACE(pending ? "child leaves the error pending" : "child leaves only a soft refusal");
    CvClearError();
    CvMGroupObj g;
    g.AddChild(new FakeChild());
    auto* inner = new CvMGroupObj();
    inner->AddChild(new FakeChild());
    inner->AddChild(new FailingCloneChild(pending));
    g.AddChild(inner);
    EXPECT_EQ(g.Clone(), nullptr);
    EXPECT_TRUE(CvPending());
    // The source keeps its children and their parents.
    EXPECT_EQ(g.GetChildCount(), 2);
    EXPECT_EQ(inner->GetChildCount(), 2);
    EXPECT_EQ(inner->GetParent(), &g);
    EXPECT_EQ(inner->mChildren[1]->GetParent(), inner);
  }
  // A clone asked for while an error is already pending makes nothing.
  CvMGroupObj g;
  g.AddChild(new FakeChild());
  EXPECT_EQ(g.Clone(), nullptr);
  CvClearError();
  std::unique_ptr<CvMObject> copy(g.Clone());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(static_cast<CvMGroupObj*>(copy.get())->GetChildCount(), 1);
}

TEST_F(GroupObjTest, MirrorFlipRemovesSymmetricMeshesAndEmptiedGroups) {
  CvMGroupObj g;
  auto symmetricMesh = [] {
    auto* m = new CvMMeshObj();
    m->SetSymmetric(1);
    return m;
  };
  auto* inner = new CvMGroupObj();
  inner->AddChild(symmetricMesh());
  g.AddChild(symmetricMesh());
  g.AddChild(inner);
  EXPECT_TRUE(g.FlipChildrenForMirror(nullptr));
  EXPECT_EQ(g.GetChildCount(), 0);

  // Plain meshes are flipped, other objects stay as they are.
  auto* plain = new CvMMeshObj();
  CvMFace* face;
  {
    MeshObjSink sink(plain);
    face = fixtures::Triangle(sink).f[0];
  }
  const double before = face->GetNormal().z;
  auto* other = new CvMObject();
  g.AddChild(plain);
  g.AddChild(other);
  g.AddChild(symmetricMesh());
  CvArray<CvMObject*> list;
  g.CollectChildren(list);
  EXPECT_FALSE(g.FlipChildrenForMirror(&list));
  EXPECT_LT(before * plain->mFaces->First()->GetNormal().z, 0.0);
  ASSERT_EQ(g.GetChildCount(), 2);
  EXPECT_EQ(g.mChildren[0], plain);
  EXPECT_EQ(g.mChildren[1], other);
  EXPECT_EQ(list.mCount, 2);
}

TEST_F(GroupObjTest, OnlyTheSceneRootCompactsThePoolsWhenDeleted) {
  CvMBlockPool::CompactVertices();
  const int base = CvMBlockPool::VertexPool().CountBlocks();
  for (int kind : {kCvObjGroup, kCvObjScene}) {
    auto* g = new CvMGroupObj();
    g->mKind = kind;
    auto* mesh = new CvMMeshObj();
    for (int i = 0; i < 2500; ++i) mesh->NewVertex();
    g->AddChild(mesh);
    EXPECT_GE(CvMBlockPool::VertexPool().CountBlocks(), base + 2);
    delete g;
    if (kind == kCvObjScene) {
      EXPECT_EQ(CvMBlockPool::VertexPool().CountBlocks(), base);
    } else {
      EXPECT_GE(CvMBlockPool::VertexPool().CountBlocks(), base + 2);
    }
  }
}

TEST_F(GroupObjTest, ShadowFrameFitSpansTheChildren) {
  CvMGroupObj g;
  EXPECT_EQ(g.FitPlaneFrameToBoundsCode(nullptr), 0);
  // Children whose own fit places their origins apart.
  class Fitted : public CvMObject {
   public:
    explicit Fitted(CvVec3 o) : mO(o) {}
    void FitPlaneFrameToBounds(CvMObject*) override {
      mTexMapping.mOrigin = mO;
      mTexMapping.mAxisU = {1, 0, 0};
      mTexMapping.mAxisV = {0, 0, 2};
    }
    CvVec3 mO;
  };
  g.AddChild(new Fitted({0, 4, 0}));
  g.AddChild(new Fitted({10, 2, 0}));
  g.mTexMapping.mDirection = {0, -1, 0};
  g.mTexMapping.mAxisU = {1, 0, 0};
  g.mTexMapping.mAxisV = {0, 0, 1};
  // The plane through the children's mean origin lies behind the start.
  EXPECT_EQ(g.FitPlaneFrameToBoundsCode(nullptr), 1);
  ExpectVec(g.mTexMapping.mOrigin, {5, 3, 0});
  ExpectVec(g.mTexMapping.mAxisU, {0.55 * 12, 0, 0});
  ExpectVec(g.mTexMapping.mAxisV, {0, 0, 0.55 * 4});
}

}  // namespace group_obj_test
