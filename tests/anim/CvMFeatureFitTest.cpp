// Outline fitting to feature points: the drawing classes of body outline
// lines, moving and scaling a vertex group with its rings, the group
// lookup of face parts and hems, and one fit of a group to its points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/CvMShader.h"
#include "core/CvMVecOps.h"
#include "support/VecExpect.h"
#include "tests/anim/HumanBodySupport.h"

namespace feature_fit_test {

using humanbody::Colour;
using humanbody::Identity;
using humanbody::SetWidth;

using humanbody::HumanSkeleton;

using testsupport::ExpectVec;

// ---------------------------------------------------------------------------
// Drawing classes

TEST(OutlineClasses, EachStageClassifiesByColourGroupAndSides) {
  CvMMeshObj mesh;
  CvMShader* shader = mesh.NewShader();
  CvMVertex* a = mesh.NewVertexAt({0, 0, 0});
  CvMVertex* b = mesh.NewVertexAt({1, 0, 0});
  CvMVertex* c = mesh.NewVertexAt({0, 1, 0});
  CvMVertex* d = mesh.NewVertexAt({1, 1, 0});
  ASSERT_NE(mesh.NewFaceFromVertices(a, b, c, shader), nullptr);
  ASSERT_NE(mesh.NewFaceFromVertices(b, d, c, shader), nullptr);
  CvMLine* inner = b->LineTo(c);  // faces on both sides
  CvMLine* edge = a->LineTo(b);   // one side open
  ASSERT_TRUE(inner != nullptr && edge != nullptr);
  CvMGroup* group = mesh.NewGroup();
  struct Case {
    const char* name;
    uint8_t r, g, b;
    bool grouped, both;
    int stage4, stage5;
  };
  const std::vector<Case> cases = {
      {"red free", 255, 0, 0, false, true, 3, 1},     {"red inside", 255, 0, 0, true, true, 0, 0},
      {"red edge", 255, 0, 0, true, false, 1, 1},     {"blue", 0, 0, 255, false, true, 5, 1},
      {"magenta grouped", 255, 0, 255, true, true, 1, 1}, {"magenta free", 255, 0, 255, false, false, 4, 1},
      {"green free", 0, 255, 0, false, true, 4, 1},   {"cyan", 0, 255, 255, true, true, 1, 2},
      {"yellow", 255, 255, 0, false, false, 1, 2},    {"white", 255, 255, 255, false, true, 2, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CvMLine* l = k.both ? inner : edge;
    Colour(l, k.r, k.g, k.b);
    l->SetGroup(k.grouped ? group : nullptr);
    EXPECT_EQ(OutlineLineKind(l, 4), k.stage4);
    EXPECT_EQ(OutlineLineKind(l, 5), k.stage5);
    EXPECT_EQ(OutlineLineKind(l, 7), 1);
    l->SetGroup(nullptr);
  }
}

// ---------------------------------------------------------------------------
// Group moves

// A chain of vertices along x: v[0]-v[1] is the group (its line's display
// width gives the rings), v[2].. the neighbours in order.
class Strip : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvMBoneObjInstall();
    for (int i = 0; i < 6; ++i) v[i] = mesh.NewVertexAt({static_cast<double>(i), 0, 0});
    for (int i = 0; i < 5; ++i) l[i] = mesh.ConnectVertices(v[i], v[i + 1]);
    group = mesh.NewGroup();
    v[0]->SetGroup(group);
    v[1]->SetGroup(group);
    l[0]->SetGroup(group);
    mesh.BeginEdit();
  }
  void TearDown() override { CvClearError(); }
  std::vector<double> Ys() {
    std::vector<double> out;
    for (CvMVertex* x : v) out.push_back(x->mPos.y);
    return out;
  }
  CvMMeshObj mesh;
  CvMBoneObj bone;
  CvMVertex* v[6];
  CvMLine* l[5];
  CvMGroup* group;
};

TEST_F(Strip, RingsFollowWithFallingWeights) {
  EXPECT_DOUBLE_EQ(CvRingWeight(0, 2), 1.0);
  EXPECT_DOUBLE_EQ(CvRingWeight(1, 2), 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(CvRingWeight(2, 2), 1.0 / 3.0);
  struct Case {
    int width;
    std::vector<double> ys;
  };
  for (const Case& c : std::vector<Case>{{2, {3, 3, 2, 1, 0, 0}}, {0, {3, 3, 0, 0, 0, 0}}, {1, {3, 3, 1.5, 0, 0, 0}}}) {
    SCOPED_TRACE(c.width);
    for (int i = 0; i < 6; ++i) v[i]->SetPosition({static_cast<double>(i), 0, 0});
    SetWidth(l[0], c.width);
    EXPECT_EQ(CvGroupRingCount(&mesh, group), c.width);
    const CvVec3 d{0, 3, 0};
    bone.MoveGroupWithRings(&d, 1.0, group, &mesh, Identity(), nullptr, nullptr);
    ASSERT_FALSE(CvFailed());
    const std::vector<double> ys = Ys();
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(ys[i], c.ys[i], 1e-12) << i;
  }
}

TEST_F(Strip, AHiddenFirstLineGivesWayToTheNextAndNoLineMeansOneRing) {
  CvMGroup* other = mesh.NewGroup();
  EXPECT_EQ(CvGroupRingCount(&mesh, other), 1);
  l[1]->SetGroup(group);
  SetWidth(l[0], 4);
  SetWidth(l[1], 3);
  // The first visible line of the group in the mesh's line order counts.
  CvMLine* first = nullptr;
  for (CvMLine* x : *mesh.mLines) {
    if (x->Group() == group) {
      first = x;
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  first->mFlags |= kCvLineHidden;
  EXPECT_EQ(CvGroupRingCount(&mesh, group), first == l[0] ? 3 : 4);
}

TEST_F(Strip, ScalingAboutACentreAndThroughTheTransform) {
  SetWidth(l[0], 1);
  // Bone frame to mesh: a move by (10, 0, 0); the centre (0.5, 0, 0) is a
  // bone-frame point, so in the mesh it stands at (10.5, 0, 0).
  CvMatrix t = Identity();
  t.mFlag = 0;
  t.m[12] = 10.0;
  const CvVec3 c{0.5, 0, 0};
  for (int i = 0; i < 6; ++i) v[i]->SetPosition({10.0 + i, 0, 0});
  v[0]->SetPosition({10.0, 0, 0});
  bone.MoveGroupWithRings(nullptr, 3.0, group, &mesh, t, &c, nullptr);
  ASSERT_FALSE(CvFailed());
  // Ring 0 fully: 10 -> 10.5 + 3 (-0.5), 11 -> 10.5 + 3 (0.5); ring 1 by
  // half of its own change: 12 -> 12 + 0.5 (10.5 + 3 (1.5) - 12).
  EXPECT_NEAR(v[0]->mPos.x, 9.0, 1e-12);
  EXPECT_NEAR(v[1]->mPos.x, 12.0, 1e-12);
  EXPECT_NEAR(v[2]->mPos.x, 12.0 + 0.5 * 3.0, 1e-12);
  EXPECT_NEAR(v[3]->mPos.x, 13.0, 1e-12);
}

TEST_F(Strip, StoredOffsetsRestoreTheShapeAndTheRingsTakeTheMean) {
  SetWidth(l[0], 1);
  CvArray<CvVec3> offsets(4);
  // The group's vertices in collection order get these offsets about c.
  CvArray<CvMVertex*> order(4);
  mesh.CollectGroupTreeElements(group, nullptr, nullptr, &order);
  ASSERT_EQ(order.mCount, 2);
  offsets.Add({0, 1, 0});
  offsets.Add({0, -1, 0});
  const CvVec3 c{0.5, 0, 0};
  const CvVec3 before0 = order[0]->mPos, before1 = order[1]->mPos;
  bone.MoveGroupWithRings(nullptr, 1.0, group, &mesh, Identity(), &c, &offsets);
  ASSERT_FALSE(CvFailed());
  ExpectVec(order[0]->mPos, {0.5, 1, 0});
  ExpectVec(order[1]->mPos, {0.5, -1, 0});
  // v[2] is next to v[1] only: half of v[1]'s displacement.
  const CvVec3 d1 = cvm::Sub(v[1]->mPos, v[1] == order[0] ? before0 : before1);
  ExpectVec(v[2]->mPos, cvm::Add(CvVec3{2, 0, 0}, cvm::Scale(d1, 0.5)));
  // A list of another length moves nothing.
  offsets.Add({0, 0, 0});
  const CvVec3 keep = v[0]->mPos;
  bone.MoveGroupWithRings(nullptr, 1.0, group, &mesh, Identity(), &c, &offsets);
  ExpectVec(v[0]->mPos, keep);
}

TEST_F(Strip, OffsetsWithoutACentreAreAnInternalError) {
  CvArray<CvVec3> offsets(2);
  bone.MoveGroupWithRings(nullptr, 1.0, group, &mesh, Identity(), nullptr, &offsets);
  EXPECT_TRUE(CvPending());
  EXPECT_NE(std::string(gGlobals.mAssertText).find("1479"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Group lookup and fitting on a body

class BodyParts : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    skin = new CvMMeshObj();
    body.group->AddChild(skin);
    magenta = skin->NewShader();
    magenta->mDiffuse = {0.9, 0.1, 0.9};
    plain = skin->NewShader();
    plain->mDiffuse = {0.8, 0.7, 0.6};
  }
  void TearDown() override { CvClearError(); }
  // A small triangle group centred at (x, y) on the face plane z = 0.1.
  CvMGroup* Part(double x, double y, CvMShader* shader, double size = 0.02) {
    CvMVertex* a = skin->NewVertexAt({x - size, y - size, 0.1});
    CvMVertex* b = skin->NewVertexAt({x + size, y - size, 0.1});
    CvMVertex* c = skin->NewVertexAt({x, y + size, 0.1});
    skin->NewFaceFromVertices(a, b, c, shader);
    CvMGroup* g = skin->NewGroup();
    for (CvMVertex* v : {a, b, c}) v->SetGroup(g);
    for (CvMLine* l : {a->LineTo(b), b->LineTo(c), c->LineTo(a)}) l->SetGroup(g);
    return g;
  }
  // A loop of lines (no faces) around the body at height y, radius r.
  CvMGroup* Hem(double y, double r, bool blue = false) {
    CvMVertex* v[4];
    for (int i = 0; i < 4; ++i) {
      const double a = i * kCvHalfPi;
      v[i] = skin->NewVertexAt({r * std::cos(a), y, r * std::sin(a)});
    }
    CvMGroup* g = skin->NewGroup();
    for (int i = 0; i < 4; ++i) {
      v[i]->SetGroup(g);
      CvMLine* l = skin->ConnectVertices(v[i], v[(i + 1) % 4]);
      l->SetGroup(g);
      if (blue) Colour(l, 0, 0, 255);
    }
    return g;
  }
  void Prepare() {
    body.bone->Setup(1);
    body.bone->PrepareSkin(true);
    ASSERT_FALSE(CvFailed());
  }
  CvMGroup* Find(int kind) {
    CvMGroup* g = nullptr;
    CvMMeshObj* m = nullptr;
    CvMatrix t;
    body.bone->FindFeatureGroup(kind, nullptr, &g, &m, &t);
    return g;
  }
  HumanSkeleton body;
  CvMMeshObj* skin = nullptr;
  CvMShader* magenta = nullptr;
  CvMShader* plain = nullptr;
};

TEST_F(BodyParts, FacePartsAreTakenByTheirPlaces) {
  CvMGroup* right = Part(0.05, 1.7, magenta);
  CvMGroup* left = Part(-0.05, 1.7, magenta);
  CvMGroup* mouth = Part(0, 1.6, magenta);
  Part(0.0, 1.8, plain);  // not a face part: another colour
  Prepare();
  EXPECT_EQ(Find(kFkRightEye), right);
  EXPECT_EQ(Find(kFkLeftEye), left);
  EXPECT_EQ(Find(kFkRightMouth), mouth);
  // Three parts only: the nose is the third found, one of the three.
  CvMGroup* third = nullptr;
  int n = 0;
  for (CvMGroup* g = skin->mGroups->First(); g != nullptr; g = g->Next()) {
    if (g == right || g == left || g == mouth) {
      if (++n == 3) third = g;
    }
  }
  EXPECT_EQ(Find(kFkNose), third);
  CvMGroup* nose = Part(0, 1.65, magenta);
  EXPECT_EQ(Find(kFkNose), nose);
  Part(0.01, 1.66, magenta);
  Find(kFkNose);  // a fifth part: the template does not fit
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
  EXPECT_NE(std::string(gGlobals.mAssertText).find("1288"), std::string::npos);
}

TEST_F(BodyParts, HemsAreTheTwoWidestGroupsAndTheSkirtTheLower) {
  CvMGroup* waist = Hem(1.0, 0.3);
  CvMGroup* skirt = Hem(0.5, 0.5);
  Hem(0.2, 0.1);
  Hem(0.7, 0.9, true);  // blue lines do not count
  Prepare();
  body.Features({{74, {0.3, 1.0, 0}}, {75, {-0.3, 1.0, 0}}, {90, {0.5, 0.5, 0}}, {91, {-0.5, 0.5, 0}}});
  EXPECT_EQ(Find(kFkGarmentHem), waist);
  EXPECT_EQ(Find(kFkSkirtHem), skirt);
  // Only one hem listed: the widest group.
  body.Features({{74, {0.3, 1.0, 0}}, {75, {-0.3, 1.0, 0}}});
  EXPECT_EQ(Find(kFkGarmentHem), skirt);
}

TEST_F(BodyParts, ASingleGroupCannotGiveAHem) {
  Hem(1.0, 0.3);
  Prepare();
  body.Features({{74, {0.3, 1.0, 0}}, {75, {-0.3, 1.0, 0}}});
  body.bone->FitOutlinesToFeatures(nullptr);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
  EXPECT_NE(std::string(gGlobals.mAssertText).find("1305"), std::string::npos);
}

TEST_F(BodyParts, AGroupIsScaledToItsPointsAndCentredBetweenThem) {
  // A square of half-size 0.1 about (0.5, 1.0), no rings.
  CvMVertex* v[4];
  const double xs[4] = {0.4, 0.6, 0.6, 0.4}, ys[4] = {0.9, 0.9, 1.1, 1.1};
  CvMGroup* g = skin->NewGroup();
  for (int i = 0; i < 4; ++i) {
    v[i] = skin->NewVertexAt({xs[i], ys[i], 0.2});
    v[i]->SetGroup(g);
  }
  for (int i = 0; i < 4; ++i) {
    CvMLine* l = skin->ConnectVertices(v[i], v[(i + 1) % 4]);
    l->SetGroup(g);
    SetWidth(l, 0);
  }
  Prepare();
  // Points 0.4 apart: the largest planar radius (0.1 sqrt 2) becomes 0.2.
  const CvVec3 p{0.2, 0.5, 0}, q{0.6, 0.5, 0};
  body.bone->FitGroupToFeatures(nullptr, p, &q, g, skin, Identity(), false, false, false, -1);
  ASSERT_FALSE(CvFailed());
  const double h = 0.2 / std::sqrt(2.0);
  for (int i = 0; i < 4; ++i) {
    const double sx = xs[i] < 0.5 ? -1 : 1, sy = ys[i] < 1.0 ? -1 : 1;
    // Scaled about the mean (0.5, 1.0, 0.2), then moved by the box centre
    // in x and y onto the points' middle (0.4, 0.5); z keeps its place.
    ExpectVec(v[i]->mPos, {0.4 + sx * h, 0.5 + sy * h, 0.2});
  }
}

}  // namespace feature_fit_test

namespace feature_fit_test {

TEST_F(BodyParts, FacePartsMoveOntoTheirPointsAndKeepTheirStoredShapes) {
  CvMGroup* parts[4] = {Part(0.05, 1.7, magenta), Part(-0.05, 1.7, magenta), Part(0, 1.66, magenta, 0.01),
                        Part(0, 1.6, magenta, 0.03)};
  Prepare();
  const std::vector<std::pair<int, CvVec3>> targets = {
      {4, {0.07, 1.72, 0}}, {5, {-0.06, 1.71, 0}}, {6, {0.01, 1.65, 0}}, {7, {0.04, 1.58, 0}}, {8, {-0.02, 1.58, 0}}};
  body.Features(targets);
  body.bone->StoreFacePartShapes(nullptr);
  ASSERT_FALSE(CvFailed());
  for (int i = 0; i < 4; ++i) EXPECT_EQ(body.bone->mFacePartShapes[i].mCount, 3);
  std::vector<std::vector<CvVec3>> before(4);
  for (int i = 0; i < 4; ++i) {
    CvArray<CvMVertex*> vs(4);
    skin->CollectGroupTreeElements(parts[i], nullptr, nullptr, &vs);
    for (CvMVertex* v : vs) before[i].push_back(v->mPos);
  }
  body.bone->FitFaceParts(nullptr);
  ASSERT_FALSE(CvFailed());
  const CvVec3 centres[4] = {{0.07, 1.72, 0}, {-0.06, 1.71, 0}, {0.01, 1.65, 0}, {0.01, 1.58, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    CvArray<CvMVertex*> vs(4);
    skin->CollectGroupTreeElements(parts[i], nullptr, nullptr, &vs);
    ASSERT_EQ(vs.mCount, 3);
    double lo[2] = {HUGE_VAL, HUGE_VAL}, hi[2] = {-HUGE_VAL, -HUGE_VAL};
    for (CvMVertex* v : vs) {
      lo[0] = std::fmin(lo[0], v->mPos.x), hi[0] = std::fmax(hi[0], v->mPos.x);
      lo[1] = std::fmin(lo[1], v->mPos.y), hi[1] = std::fmax(hi[1], v->mPos.y);
    }
    EXPECT_NEAR((lo[0] + hi[0]) / 2, centres[i].x, 1e-9);
    EXPECT_NEAR((lo[1] + hi[1]) / 2, centres[i].y, 1e-9);
    // The shape is the stored one: the same offsets between the vertices.
    for (int j = 1; j < 3; ++j) {
      ExpectVec(cvm::Sub(vs[j]->mPos, vs[0]->mPos), cvm::Sub(before[i][j], before[i][0]), 1e-9);
    }
  }
}

TEST_F(BodyParts, APairWithoutItsSecondPointIsSkipped) {
  CvMGroup* hem = Hem(1.0, 0.3);
  Hem(0.5, 0.2);
  Prepare();
  body.Features({{74, {0.5, 1.0, 0}}});
  CvArray<CvMVertex*> vs(4);
  skin->CollectGroupTreeElements(hem, nullptr, nullptr, &vs);
  const CvVec3 keep = vs[0]->mPos;
  body.bone->FitOutlinesToFeatures(nullptr);
  EXPECT_FALSE(CvFailed());
  ExpectVec(vs[0]->mPos, keep);
}

// A loop of lines around a limb along x, centred at (x, y).
CvMGroup* LimbLoop(CvMMeshObj* skin, double x, double y, double r = 0.05) {
  CvMVertex* v[4];
  for (int i = 0; i < 4; ++i) {
    const double a = i * kCvHalfPi;
    v[i] = skin->NewVertexAt({x, y + r * std::cos(a), r * std::sin(a)});
  }
  CvMGroup* g = skin->NewGroup();
  for (int i = 0; i < 4; ++i) {
    v[i]->SetGroup(g);
    skin->ConnectVertices(v[i], v[(i + 1) % 4])->SetGroup(g);
  }
  return g;
}

TEST_F(BodyParts, SleevesAndTrousersAreFoundThroughTheBonesTheirVerticesFollow) {
  CvMGroup* rightForearm = LimbLoop(skin, 0.6, 1.45);
  CvMGroup* leftHand = LimbLoop(skin, -0.85, 1.45);
  CvMGroup* rightShin = LimbLoop(skin, 0.1, 0.3);
  CvMGroup* chest = LimbLoop(skin, 0.0, 1.3);  // on no limb bone
  Prepare();
  body.bone->BindSkin();
  body.bone->NumberSkinVertices();
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(Find(kFkRightSleeve), rightForearm);
  EXPECT_EQ(Find(kFkRightSleeve2), rightForearm);  // the second sleeve mark looks the same way
  EXPECT_EQ(Find(kFkLeftSleeve), leftHand);
  EXPECT_EQ(Find(kFkRightTrouser), rightShin);  // the shin follows the knee-ankle bone
  EXPECT_EQ(Find(kFkLeftTrouser), nullptr);  // no group on the left leg
  (void)chest;
  EXPECT_FALSE(CvFailed());
}

TEST_F(BodyParts, TheHairGroupIsBoundAgainWhereItIs) {
  // A red-faced group over the head, and a vertex of the body elsewhere.
  CvMShader* red = skin->NewShader();
  red->mDiffuse = {0.9, 0.1, 0.1};
  CvMGroup* hair = Part(0.0, 1.85, red, 0.05);
  CvMVertex* other = skin->NewVertexAt({0.1, 1.0, 0.1});
  skin->ConnectVertices(other, skin->NewVertexAt({0.1, 1.1, 0.1}));
  Prepare();
  body.bone->BindSkin();
  body.bone->SetBound(1);
  body.bone->NumberSkinVertices();
  skin->EndEdit(true);  // the template as read: committed
  CvArray<CvMVertex*> vs(4);
  skin->CollectGroupTreeElements(hair, nullptr, nullptr, &vs);
  ASSERT_EQ(vs.mCount, 3);
  vs.Add(other);
  std::vector<CvVec3> before;
  std::vector<CvMSkinInfluences> bound;
  for (CvMVertex* v : vs) {
    before.push_back(v->mPos);
    CvMSkinInfluences& in = body.bone->GetSkinBinding(v)->mLive;
    bound.push_back(in);
    ASSERT_GT(in.mCount, 0);
    in.mWeight[0] = 0.01;  // spoilt
  }
  // Without the hair mark nothing is looked up.
  body.bone->RebindHairGroup(nullptr);
  EXPECT_FALSE(CvFailed());
  EXPECT_EQ(body.bone->GetSkinBinding(vs[0])->mLive.mWeight[0], 0.01);
  // With it the group stays where it is and its vertices are weighted
  // again; the rest of the body is left alone.
  body.Features({{kFkHairTip, {0.0, 2.0, 0}}});
  body.bone->RebindHairGroup(nullptr);
  ASSERT_FALSE(CvFailed());
  for (int i = 0; i < vs.mCount; ++i) {
    ExpectVec(vs[i]->mPos, before[static_cast<size_t>(i)], 1e-12);
    const CvMSkinInfluences& in = body.bone->GetSkinBinding(vs[i])->mLive;
    if (vs[i] == other) {
      EXPECT_EQ(in.mWeight[0], 0.01);
    } else {
      // Weighted again among the bones the group followed.
      ASSERT_GT(in.mCount, 0) << i;
      double sum = 0;
      for (int k = 0; k < in.mCount; ++k) {
        sum += in.mWeight[k];
        bool known = false;
        for (int g = 0; g < 3; ++g) {
          const CvMSkinInfluences& was = bound[static_cast<size_t>(g)];
          for (int m = 0; m < was.mCount; ++m) known = known || was.mBone[m] == in.mBone[k];
        }
        EXPECT_TRUE(known) << i << " bone " << in.mBone[k];
      }
      EXPECT_NEAR(sum, 1.0, 1e-9) << i;
      EXPECT_GT(in.mWeight[0], 0.1) << i;
    }
  }
}

// A yellow line in one mesh bound to the red waist-chest bone (length 0.3),
// and a magenta face behind the body in another.
TEST_F(BodyParts, AYellowLineGoesJustBehindTheMagentaFacesBelowTheBone) {
  Colour(body.joints[kHjWaist]->LineTo(body.joints[kHjChest]), 255, 0, 0);
  CvMVertex* a = skin->NewVertexAt({0.05, 1.25, 0.2});
  CvMVertex* b = skin->NewVertexAt({-0.05, 1.27, 0.2});
  Colour(skin->ConnectVertices(a, b), 255, 255, 0);
  auto* back = new CvMMeshObj();
  body.group->AddChild(back);
  CvMShader* backMagenta = back->NewShader();
  backMagenta->mDiffuse = {0.9, 0.1, 0.9};
  back->NewFaceFromVertices(back->NewVertexAt({-1, 1.0, -0.2}), back->NewVertexAt({1, 1.0, -0.2}),
                            back->NewVertexAt({0, 1.8, -0.2}), backMagenta);
  Prepare();
  body.bone->BindSkin();
  body.bone->SetBound(1);
  ASSERT_FALSE(CvFailed());
  body.bone->FitYellowLineToMagentaFaces(nullptr);
  ASSERT_FALSE(CvFailed());
  // The lower of the face (-0.2) and 0.2 of the bone behind its centre,
  // then 0.02 of the bone further back; x and y stay.
  for (CvMVertex* v : {a, b}) EXPECT_NEAR(v->mPos.z, -0.2 - 0.02 * 0.3, 1e-9);
  EXPECT_EQ(a->mPos.x, 0.05);
  EXPECT_EQ(b->mPos.y, 1.27);
}

// The head bone's frame: from the head top (0, 1.8) down to the neck
// (0, 1.55): across is x, along is 1.8 - y.
TEST_F(BodyParts, AHeadRegionIsStretchedAcrossAndAlongOntoItsFeatures) {
  Part(0.05, 1.7, magenta);   // right eye: C4
  Part(-0.05, 1.7, magenta);  // left eye: C5
  Part(0, 1.65, magenta);     // nose: C6
  Part(0, 1.6, magenta);      // mouth: C7
  Prepare();
  // Kinds 1 and 9 are missing: the measured extent stands for them.
  body.Features({{2, {0.15, 1.7, 0}},
                 {3, {-0.15, 1.7, 0}},
                 {4, {0.06, 1.7, 0}},
                 {5, {-0.06, 1.7, 0}},
                 {6, {0, 1.65, 0}},
                 {7, {0, 1.58, 0}},
                 {8, {0, 1.58, 0}}});
  CvMBoneRecord* head = body.bone->FindBoneRecord(body.joints[kHjNeck]->LineTo(body.joints[kHjHeadTop]));
  ASSERT_NE(head, nullptr);
  // The outline: across -0.1..0.1 at 0.4 of the bone, along 0..0.25.
  CvArray<CvVec3> outline(4);
  for (const CvVec3& p : {CvVec3{0.1, 1.7, 0}, CvVec3{-0.1, 1.7, 0}, CvVec3{0, 1.8, 0}, CvVec3{0, 1.55, 0}}) {
    outline.Add(p);
  }
  CvMVertex* v = skin->NewVertexAt({0.075, 1.575, 0.1});
  CvArray<CvMVertex*> region(1);
  region.Add(v);
  CvMatrix id;
  CvMatrixIdentity(&id);
  CvArray<CvMatrix> transforms(1);
  transforms.Add(id);
  body.bone->FitRegionToFeatures(nullptr, *head, region, transforms, outline);
  ASSERT_FALSE(CvFailed());
  // Across: between C4 (0.05) and the right width (0.1), carried onto F4
  // (0.06) and F2 (0.15): 0.06 + 1.8 x 0.025.
  EXPECT_NEAR(v->mPos.x, 0.105, 1e-12);
  // Along: between C7 (0.2) and the extent's end (0.25), carried onto the
  // mouth (0.22) and, without a chin, the extent's end: 0.22 + 0.6 x 0.025.
  EXPECT_NEAR(v->mPos.y, 1.8 - 0.235, 1e-12);
  EXPECT_EQ(v->mPos.z, 0.1);
}

}  // namespace feature_fit_test
