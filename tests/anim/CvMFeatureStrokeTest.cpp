// Fitting outline vertices to a stroke (modes 0, 1 and 2 by the outline's
// colour), spreading displacements over rings, and the body-shape profiles
// of a refit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/VecExpect.h"
#include "tests/anim/HumanBodySupport.h"

namespace feature_stroke_test {

using humanbody::Colour;
using humanbody::Identity;

using testsupport::ExpectVec;

// One upright bone from (0, 0) to (0, 4) and a skin: an outline of five
// vertices at x = 1, y = 1..3 joined by lines, beside the bone. The bone
// frame is the screen here (all transforms identity).
class Stroke : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    group = std::make_unique<CvMGroupObj>();
    bone = humanbody::AddUprightBone(group.get());
    skin = new CvMMeshObj();
    group->AddChild(skin);
    for (int i = 0; i < 5; ++i) v[i] = skin->NewVertexAt({1, 1 + 0.5 * i, 0});
    for (int i = 0; i < 4; ++i) l[i] = skin->ConnectVertices(v[i], v[i + 1]);
    humanbody::BindToSkin(bone);
    bone->NumberSkinVertices();
    ASSERT_FALSE(CvFailed());
    skin->BeginEdit();
  }
  void TearDown() override { CvClearError(); }
  void Fit(const std::vector<CvVec3>& points) {
    CvArray<CvVec3> stroke(8);
    for (const CvVec3& p : points) stroke.Add(p);
    const CvMatrix id = Identity();
    bone->FitOutlineToStroke(skin, l[1], stroke, id, id, id, id);
  }
  std::vector<double> Xs() {
    std::vector<double> out;
    for (CvMVertex* x : v) out.push_back(x->mPos.x);
    return out;
  }
  void ExpectXs(const std::vector<double>& xs) {
    const std::vector<double> got = Xs();
    for (size_t i = 0; i < xs.size(); ++i) EXPECT_NEAR(got[i], xs[i], 1e-9) << i;
  }
  std::unique_ptr<CvMGroupObj> group;
  CvMBoneObj* bone = nullptr;
  CvMMeshObj* skin = nullptr;
  CvMVertex* v[5];
  CvMLine* l[4];
};

TEST_F(Stroke, ModeZeroRunsFromTheFootPointThroughTheVertex) {
  struct Case {
    double strokeX;
    double expected;
  };
  // Beyond the vertex pushes out, between foot and vertex pulls in, on the
  // far side of the foot point nothing is caught.
  for (const Case& c : std::vector<Case>{{2.5, 2.5}, {0.4, 0.4}, {-1.0, 1.0}}) {
    SCOPED_TRACE(c.strokeX);
    for (int i = 0; i < 5; ++i) v[i]->SetPosition({1, 1 + 0.5 * i, 0});
    Fit({{c.strokeX, -1, 0}, {c.strokeX, 6, 0}});
    ASSERT_FALSE(CvFailed());
    // The flood runs from the picked line's second end onwards, the way the
    // stroke runs; the vertices behind its first end are not reached.
    ExpectXs({1, 1, c.expected, c.expected, c.expected});
  }
}

TEST_F(Stroke, ACyanOutlineMovesAlongXOnBothSides) {
  for (CvMLine* x : l) Colour(x, 0, 255, 255);
  for (double target : {2.0, 0.5, -0.5}) {
    SCOPED_TRACE(target);
    for (int i = 0; i < 5; ++i) v[i]->SetPosition({1, 1 + 0.5 * i, 0});
    // A slanted stroke: each vertex meets it at its own height.
    Fit({{target, 0, 0}, {target + 1.0, 4, 0}});
    ASSERT_FALSE(CvFailed());
    for (int i = 2; i < 5; ++i) EXPECT_NEAR(v[i]->mPos.x, target + (1 + 0.5 * i) / 4.0, 1e-9) << i;
    EXPECT_EQ(v[1]->mPos.x, 1.0);
  }
}

TEST_F(Stroke, TheFloodStopsWhereTheStrokeEnds) {
  // The stroke covers the heights 1.2 to 2.2 only: the flood starts at the
  // second end of the picked line (the stroke runs along it) and dies at
  // the first vertex it cannot fit.
  Fit({{2, 1.2, 0}, {2, 2.2, 0}});
  ASSERT_FALSE(CvFailed());
  ExpectXs({1, 1, 2, 1, 1});
}

TEST_F(Stroke, AOnePointStrokeMovesNothingAndMarksOnlyTheFirstRing) {
  const int64_t before = skin->GetMarkCounter();
  Fit({{2, 2, 0}});
  ExpectXs({1, 1, 1, 1, 1});
  const int64_t k = before + 1;
  // The first vertex (second end of l[1]) and its neighbours carry the mark.
  EXPECT_EQ(v[2]->mMark, k);
  EXPECT_EQ(v[1]->mMark, k);
  EXPECT_EQ(v[3]->mMark, k);
  EXPECT_NE(v[4]->mMark, k);
  EXPECT_NE(v[0]->mMark, k);
}

TEST_F(Stroke, AVertexWithoutABindingIsAnInternalError) {
  bone->ReleaseSkin();
  for (CvMVertex* x : v) x->mFaceU = 0;
  Fit({{2, -1, 0}, {2, 6, 0}});
  EXPECT_TRUE(CvPending());
  EXPECT_NE(std::string(gGlobals.mAssertText).find("354"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Spreading

TEST_F(Stroke, SpreadFactorsFallRingByRing) {
  // Outline: v[0] alone, cyan towards nothing; its chain v[1]..v[4] are the
  // rings. Width 3: factors 3/4, 2/3, 1/2.
  Colour(l[0], 0, 0, 0);
  l[0]->mFlags |= 3u << 16;
  v[0]->SetPosition({1, 2, 0});  // moved by (0, 1, 0) from its rest place
  bone->SpreadDisplacement(nullptr, skin, l[0], Identity(), nullptr, 0);
  ASSERT_FALSE(CvFailed());
  // The outline of l[0] starts at its first end and grows over cyan and
  // yellow lines only: here v[0] alone.
  EXPECT_NEAR(v[1]->mPos.y, 1.5 + 0.75, 1e-12);
  EXPECT_NEAR(v[2]->mPos.y, 2.0 + 0.5, 1e-12);
  EXPECT_NEAR(v[3]->mPos.y, 2.5 + 0.25, 1e-12);
  EXPECT_NEAR(v[4]->mPos.y, 3.0, 1e-12);
}

TEST_F(Stroke, AVertexReachedTwiceInOneRingTakesTheMean) {
  // Seeds v[1] and v[3] around v[2]: one ring (two seeds / 200, at least 1),
  // factor 1/2.
  v[1]->SetPosition({1, 1.5 + 1.0, 0});
  v[3]->SetPosition({1, 2.5 + 3.0, 0});
  CvArray<CvMVertex*> seeds(2);
  seeds.Add(v[1]);
  seeds.Add(v[3]);
  bone->SpreadDisplacement(nullptr, skin, nullptr, Identity(), &seeds, 1);
  ASSERT_FALSE(CvFailed());
  EXPECT_NEAR(v[2]->mPos.y, 2.0 + (0.5 + 1.5) / 2.0, 1e-12);
  EXPECT_NEAR(v[0]->mPos.y, 1.0 + 0.5, 1e-12);
  EXPECT_NEAR(v[4]->mPos.y, 3.0 + 1.5, 1e-12);
}

TEST(YellowDepth, ProjectionOntoATriangleAlongZ) {
  const CvVec3 tri[3] = {{0, 0, 1}, {2, 0, 1}, {0, 2, 3}};
  CvVec3 p{0.5, 0.5, 7}, out;
  EXPECT_EQ(CvMBoneObj::ProjectOnTriangleAlongZ(tri, &p, &out), 1);
  EXPECT_EQ(p.z, 0.0);
  ExpectVec(out, {0.5, 0.5, 1.5});
  CvVec3 outside{3, 3, 0};
  EXPECT_EQ(CvMBoneObj::ProjectOnTriangleAlongZ(tri, &outside, &out), -1);
  const CvVec3 edgeOn[3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}};
  CvVec3 q{0, 0, 0};
  EXPECT_EQ(CvMBoneObj::ProjectOnTriangleAlongZ(edgeOn, &q, &out), -1);
}

// ---------------------------------------------------------------------------
// Body-shape profiles

class Profiles : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    body.bone->Setup(1);
    body.bone->PrepareSkin(true);
    ASSERT_FALSE(CvFailed());
  }
  void TearDown() override {
    body.bone->FreeProfileSets();
    CvClearError();
  }
  humanbody::HumanSkeleton body;
};

TEST_F(Profiles, ASideProfileContinuesAcrossTheJointToTheNextBone) {
  ASSERT_TRUE(body.bone->MakeProfileSets());
  CvArray<CvMBoneRecord>& bones = *body.bone->GetBones();
  CvMBoneRecord* a = nullptr;
  CvMBoneRecord* b = nullptr;
  for (CvMBoneRecord& r : bones) {
    CvMBoneRecord* next = body.bone->NeighbourBoneAtJoint(r, false);
    if (next != nullptr) {
      a = &r;
      b = next;
      break;
    }
  }
  ASSERT_TRUE(a != nullptr && b != nullptr);
  EXPECT_EQ(body.bone->EvalProfile(a, 0, 2, 0.3), 1.0);  // an untouched list
  body.bone->AddProfilePoint(a, 0, 2, 0.5, 1.2);
  body.bone->AddProfilePoint(b, 0, 2, 0.25, 1.0);
  EXPECT_NEAR(body.bone->EvalProfile(a, 0, 2, 0.75), (0.5 * 1.2 + 0.25 * 1.0) / 0.75, 1e-12);
  // Before the first point: back towards the previous bone's last point.
  ASSERT_EQ(body.bone->NeighbourBoneAtJoint(*b, true), a);
  EXPECT_NEAR(body.bone->EvalProfile(b, 0, 2, 0.1), (0.6 * 1.0 + 0.15 * 1.2) / 0.75, 1e-12);
  // A cap profile does not continue into the neighbour.
  body.bone->AddProfilePoint(b, 0, 1, 0.25, 3.0);
  EXPECT_EQ(body.bone->EvalProfile(b, 0, 1, 0.1), 3.0);
  // Inside the list: interpolated; an equal t goes before the old point.
  body.bone->AddProfilePoint(a, 0, 2, 0.1, 0.8);
  EXPECT_NEAR(body.bone->EvalProfile(a, 0, 2, 0.3), 1.0, 1e-12);
  body.bone->AddProfilePoint(a, 0, 2, 0.5, 2.0);
  EXPECT_NEAR(body.bone->EvalProfile(a, 0, 2, 0.5 - 1e-12), 2.0, 1e-9);
  double endpoint = 0;
  EXPECT_NEAR(body.bone->EvalProfile(a, 0, 2, 10, &endpoint), 1.2, 1e-12);
  EXPECT_EQ(endpoint, 0.5);
  // Another family's list is still empty.
  EXPECT_EQ(body.bone->EvalProfile(a, 1, 2, 0.5, &endpoint), 1.0);
  EXPECT_EQ(endpoint, 0.5);
  // The view factor of a side is the mean of both sides.
  double value = 0, factor = 0;
  body.bone->ProfileAt(b, 0, 3, 0.25, &value, &factor);
  EXPECT_EQ(value, 1.0);
  body.bone->ProfileAt(b, 0, 2, 0.25, &value, &factor);
  EXPECT_NEAR(factor, (1.0 + 1.0) / 2.0, 1e-12);
  body.bone->EvalProfile(a, 0, 7, 0.5);
  EXPECT_NE(std::string(gGlobals.mAssertText).find("881"), std::string::npos);
}

TEST_F(Profiles, ARefitWithoutChangesPutsEveryVertexBackAtRest) {
  auto* skin = new CvMMeshObj();
  body.group->AddChild(skin);
  std::vector<CvMVertex*> vs;
  for (const auto& s : humanbody::RestJoints()) {
    vs.push_back(skin->NewVertexAt({s.at.x + 0.05, s.at.y - 0.02, s.at.z + 0.07}));
  }
  humanbody::BindToSkin(body.bone);
  ASSERT_FALSE(CvFailed());
  std::vector<CvVec3> before;
  for (CvMVertex* v : vs) before.push_back(v->mPos);
  body.bone->RefitBodyShapeAlong({0, 0, 1});
  ASSERT_FALSE(CvFailed());
  for (size_t i = 0; i < vs.size(); ++i) ExpectVec(vs[i]->mPos, before[i], 1e-9);
  for (const CvMBoneRecord& r : *body.bone->GetBones()) {
    for (void* p : r.mProfiles) EXPECT_EQ(p, nullptr);
  }
}

TEST_F(Profiles, AWidenedSideWidensItsNeighboursAlongTheBone) {
  auto* skin = new CvMMeshObj();
  body.group->AddChild(skin);
  // Three vertices beside the right thigh (hip (0.1, 0.9) to knee (0.1,
  // 0.5)), on its outer side; the middle one is pulled out to twice its
  // distance and the refit carries the change to the other two.
  CvMVertex* a = skin->NewVertexAt({0.2, 0.8, 0});
  CvMVertex* b = skin->NewVertexAt({0.2, 0.7, 0});
  CvMVertex* c = skin->NewVertexAt({0.2, 0.6, 0});
  humanbody::BindToSkin(body.bone);
  ASSERT_FALSE(CvFailed());
  skin->BeginEdit();
  b->SetPosition({0.3, 0.7, 0});
  body.bone->RefitBodyShapeAlong({0, 0, 1});
  ASSERT_FALSE(CvFailed());
  EXPECT_GT(a->mPos.x, 0.2 + 1e-6);
  EXPECT_GT(c->mPos.x, 0.2 + 1e-6);
  EXPECT_NEAR(b->mPos.x, 0.3, 0.02);
}

}  // namespace feature_stroke_test
