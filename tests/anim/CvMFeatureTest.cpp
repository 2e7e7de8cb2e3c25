// Feature points of the bone object: the row's cursor and lookups, the 21
// named joints of a human skeleton, the joint placement mixes, scaling the
// figure to the feature height, and the refusals of templates that do not
// fit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/VecExpect.h"
#include "tests/anim/HumanBodySupport.h"
#include "tests/view/CvQViewTestSupport.h"

namespace feature_test {

using humanbody::HumanSkeleton;

using testsupport::ExpectVec;

class Features : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
  void ExpectRefused() {
    EXPECT_TRUE(CvPending());
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
    EXPECT_NE(std::string(gGlobals.mAssertText).find("CvMBoneObjFeat"), std::string::npos);
    CvClearError();
  }
  // A full set of landmarks around the rest skeleton, shifted by `d`.
  static std::vector<std::pair<int, CvVec3>> Landmarks(const CvVec3& d = {0, 0, 0}) {
    std::vector<std::pair<int, CvVec3>> l = {
        {1, {0, 2.0, 0}},        {9, {0, 1.6, 0}},        {10, {1.0, 1.5, 0}},     {12, {0.8, 1.5, 0}},
        {13, {0.8, 1.4, 0}},     {80, {5, 5, 5}},         {20, {0.3, 1.6, 0}},     {21, {0.2, 1.3, 0}},
        {16, {0.55, 1.5, 0}},    {17, {0.55, 1.4, 0}},    {11, {-1.0, 1.5, 0}},    {14, {-0.8, 1.5, 0}},
        {15, {-0.8, 1.4, 0}},    {22, {-0.3, 1.6, 0}},    {23, {-0.2, 1.3, 0}},    {18, {-0.55, 1.5, 0}},
        {19, {-0.55, 1.4, 0}},   {35, {0.1, 0.0, 0.2}},   {31, {0.15, 0.1, 0.3}},  {32, {0.05, 0.1, 0.3}},
        {24, {0.2, 0.95, 0}},    {26, {0, 0.8, 0}},       {27, {0.15, 0.5, 0}},    {28, {0.05, 0.5, 0}},
        {36, {-0.1, 0.0, 0.2}},  {33, {-0.15, 0.1, 0}},   {34, {-0.05, 0.1, 0}},   {25, {-0.2, 0.95, 0}},
        {29, {-0.15, 0.5, 0}},   {30, {-0.05, 0.5, 0}},
    };
    for (auto& e : l) e.second = CvVec3{e.second.x + d.x, e.second.y + d.y, e.second.z + d.z};
    return l;
  }
  HumanSkeleton mBody;
};

TEST_F(Features, TheCursorWalksTheRowAndPicksTheNearestPoint) {
  CvMBoneObj* b = mBody.bone;
  EXPECT_EQ(b->ResetFeatures(), -1);
  EXPECT_TRUE(b->IsFeaturePointSet());
  b->PickNearestFeature({1, 1, 1});
  EXPECT_EQ(b->GetCurrentFeature(), 0);  // an empty row leaves the cursor
  mBody.Features({{1, {0, 0, 0}}, {9, {0, 1, 0}}, {9, {0, 2, 0}}});
  EXPECT_EQ(b->mFeatureOfKind[0][9], 2);  // a kind listed twice: the later entry
  CvVec3 p;
  ASSERT_TRUE(b->FeatureOfKind(9, &p));
  ExpectVec(p, {0, 2, 0});
  EXPECT_FALSE(b->FeatureOfKind(4, &p));
  b->NextFeature();
  b->NextFeature();
  EXPECT_EQ(b->GetCurrentFeature(), 2);
  EXPECT_TRUE(b->IsFeaturePointSet());
  b->NextFeature();  // past the last point: input ends, the cursor stays
  EXPECT_EQ(b->GetCurrentFeature(), 2);
  EXPECT_FALSE(b->IsFeaturePointSet());
  b->PickNearestFeature({0, 0.5, 0});  // equally near 0 and 1: the first wins
  EXPECT_EQ(b->GetCurrentFeature(), 0);
  b->PickNearestFeature({0, 1.6, 0});
  EXPECT_EQ(b->GetCurrentFeature(), 2);
  int count = 0, cursor = 0;
  uint8_t input = 9;
  int32_t* kinds = nullptr;
  CvVec3* positions = nullptr;
  b->GetFeatureTables(&count, &cursor, &input, &kinds, nullptr, &positions);
  EXPECT_EQ(count, 3);
  EXPECT_EQ(cursor, 2);
  EXPECT_EQ(input, 0);
  EXPECT_EQ(kinds[1], 9);
  EXPECT_EQ(positions, b->mFeaturePos[0]);
}

TEST_F(Features, TheNamedJointsOfAHumanSkeleton) {
  ASSERT_TRUE(mBody.bone->IdentifyHumanJoints(false));
  for (int j = 0; j < kHumanJointCount; ++j) EXPECT_EQ(mBody.bone->mHumanJoints[j], mBody.joints[j]) << j;
  CvVec3 head, neck;
  ASSERT_TRUE(mBody.bone->GetJointPair(&head, &neck));
  ExpectVec(head, {0, 1.8, 0});
  ExpectVec(neck, {0, 1.55, 0});
  CvMLine* line = mBody.bone->MarkJointPairLine();
  ASSERT_EQ(line, mBody.lines[0]);
  EXPECT_TRUE(line->mFlags & kCvLineSelected);
  EXPECT_TRUE(mBody.joints[kHjNeck]->mFlags & kCvVtxSelected);
}

TEST_F(Features, ASkeletonOfAnotherShapeIsRefused) {
  struct Case {
    const char* name;
    CvHumanJoint extraFrom;  // a bone added at this joint
    int line;
  };
  // An extra bone on the neck (3 lines), on the chest (5), on the right
  // elbow (3 lines) and on the pelvis (a third toe).
  const std::vector<Case> cases = {
      {"neck", kHjNeck, 198}, {"chest", kHjChest, 213}, {"elbow", kHjRightElbow, 292}, {"pelvis", kHjPelvis, 245}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanSkeleton body;
    CvMVertex* from = body.joints[c.extraFrom];
    CvMVertex* tip = body.bone->NewVertexAt(CvVec3{from->mPos.x + 0.01, from->mPos.y - 0.3, 0.4});
    body.bone->ConnectVertices(from, tip);
    EXPECT_FALSE(body.bone->IdentifyHumanJoints(false));
    const std::string text = gGlobals.mAssertText;
    EXPECT_NE(text.find(std::to_string(c.line)), std::string::npos) << text;
    ExpectRefused();
  }
}

TEST_F(Features, JointsArePlacedByTheMixesOfTheirFeatures) {
  mBody.Features(Landmarks());
  mBody.bone->PlaceJointsFromFeatures();
  ASSERT_FALSE(CvFailed());
  CvMVertex* const* j = mBody.joints;
  ExpectVec(j[kHjHeadTop]->mPos, {0, 0.75 * 2.0 + 0.25 * 1.6, 0});
  ExpectVec(j[kHjNeck]->mPos, {0, 0.02 * 2.0 + 0.98 * 1.6, 0});
  ExpectVec(j[kHjRightHand]->mPos, {1.0, 1.5, 0});
  ExpectVec(j[kHjRightWrist]->mPos, {0.8, 1.45, 0});  // both wrist points: kind 80 unused
  ExpectVec(j[kHjRightShoulder]->mPos, {0.27, 1.51, 0});
  ExpectVec(j[kHjRightElbow]->mPos, {0.55, 1.45, 0});
  ExpectVec(j[kHjLeftShoulder]->mPos, {-0.27, 1.51, 0});
  ExpectVec(j[kHjRightToe]->mPos, {0.1, 0.0, 0.2});
  // Outer and inner ankle side by side: the sole line through the toe is
  // y = 0, so the ankle lies 60 % of the way down from their middle.
  ExpectVec(j[kHjRightAnkle]->mPos, {0.1, 0.04, 0});
  ExpectVec(j[kHjRightHip]->mPos, {0.12, 0.89, 0});
  ExpectVec(j[kHjRightKnee]->mPos, {0.1, 0.5, 0});
  ExpectVec(j[kHjLeftHip]->mPos, {-0.12, 0.89, 0});
  // The trunk from the shoulders and hips: chest 0.05 of the shoulder
  // distance below their middle, pelvis 0.6 of the hip distance above.
  ExpectVec(j[kHjChest]->mPos, {0, 1.51 - 0.05 * 0.54, 0});
  ExpectVec(j[kHjPelvis]->mPos, {0, 0.89 + 0.6 * 0.24, 0});
  ExpectVec(j[kHjWaist]->mPos, {0, 0.6 * (0.89 + 0.6 * 0.24) + 0.4 * (1.51 - 0.05 * 0.54), 0});
}

TEST_F(Features, CentreFeaturesStandInForMissingPairs) {
  struct Case {
    const char* name;
    std::vector<int> drop;
    std::vector<std::pair<int, CvVec3>> add;
    CvHumanJoint joint;
    CvVec3 expected;
  };
  const std::vector<Case> cases = {
      {"wrist", {13}, {{80, {0.7, 1.3, 0.1}}}, kHjRightWrist, {0.7, 1.3, 0.1}},
      {"elbow", {18}, {{83, {-0.5, 1.2, 0}}}, kHjLeftElbow, {-0.5, 1.2, 0}},
      {"knee", {28}, {{84, {0.2, 0.4, 0}}}, kHjRightKnee, {0.2, 0.4, 0}},
      // Ankle centre with the axis (1, 0, 0): straight above the toe line.
      {"ankle centre", {31}, {{86, {0.1, 0.1, 0.05}}}, kHjRightAnkle, {0.1, 0.04, 0.05}},
      // Outer above inner: the axis is vertical and the construction meets
      // the toe's vertical line.
      {"vertical ankle",
       {31, 32, 35},
       {{31, {0.1, 0.2, 0}}, {32, {0.1, 0.1, 0}}, {35, {0.2, 0, 0.2}}},
       kHjRightAnkle,
       {0.16, 0.15, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanSkeleton body;
    std::vector<std::pair<int, CvVec3>> list;
    for (const auto& e : Landmarks()) {
      bool dropped = false;
      for (int k : c.drop) dropped = dropped || e.first == k;
      if (!dropped) list.push_back(e);
    }
    for (const auto& e : c.add) list.push_back(e);
    body.Features(list);
    body.bone->PlaceJointsFromFeatures();
    ASSERT_FALSE(CvFailed());
    ExpectVec(body.joints[c.joint]->mPos, c.expected);
  }
}

TEST_F(Features, AMissingLandmarkRefusesThePlacementAndMovesNothing) {
  struct Case {
    int drop;
    int line;
  };
  for (const Case& c : std::vector<Case>{{9, 468}, {10, 482}, {21, 504}, {19, 562}, {36, 640}, {26, 615}}) {
    SCOPED_TRACE(c.drop);
    HumanSkeleton body;
    std::vector<std::pair<int, CvVec3>> list;
    for (const auto& e : Landmarks()) {
      if (e.first != c.drop) list.push_back(e);
    }
    body.Features(list);
    body.bone->PlaceJointsFromFeatures();
    EXPECT_NE(std::string(gGlobals.mAssertText).find(std::to_string(c.line)), std::string::npos);
    ExpectRefused();
    for (const auto& s : humanbody::RestJoints()) ExpectVec(body.joints[s.joint]->mPos, s.at);
  }
}

TEST_F(Features, AJointOnTheCentrePlaneKeepsXZero) {
  mBody.joints[kHjHeadTop]->mFlags |= kCvVtxCentre;
  auto list = Landmarks();
  for (auto& e : list) {
    if (e.first == 1) e.second.x = 0.4;
  }
  mBody.Features(list);
  mBody.bone->PlaceJointsFromFeatures();
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(mBody.joints[kHjHeadTop]->mPos.x, 0.0);
  EXPECT_NEAR(mBody.joints[kHjNeck]->mPos.x, 0.02 * 0.4, 1e-12);
}

TEST_F(Features, TheFigureIsScaledToTheFeatureHeightAndTheFeaturesKeepTheirPlaces) {
  // Skeleton height: head top (0, 1.8, 0) to the toes' middle (0, 0, 0.15).
  const double hs = std::sqrt(1.8 * 1.8 + 0.15 * 0.15);
  const CvVec3 top{0, 2 * 1.8 + 1, 0}, right{0.3, 1, 0.3}, left{-0.3, 1, 0.3};
  mBody.Features({{1, top}, {35, right}, {36, left}, {4, {0.1, 3.3, 0}}});
  CvMatrix m;
  CvMatrixIdentity(&m);
  m.mFlag = 0;
  m.m[12] = 1.0;  // the group stands at x = 1
  mBody.group->SetTransform(m);
  // Feature positions are in the bone frame; the world adds the group's move.
  mBody.bone->FitScaleToFeatures(nullptr);
  ASSERT_FALSE(CvFailed());
  const double r = 2.0;  // the feature height is twice the skeleton height
  EXPECT_GT(hs, 1.8);
  mBody.group->GetTransform(m);
  EXPECT_NEAR(m.m[0], r, 1e-12);
  EXPECT_NEAR(m.m[5], r, 1e-12);
  EXPECT_NEAR(m.m[12], 1.0, 1e-12);
  // Back in world coordinates every feature is where it was.
  CvMatrix world, inverse;
  CvBodyWorldTransform(mBody.bone, &world, &inverse);
  const std::vector<CvVec3> before = {top, right, left, {0.1, 3.3, 0}};
  for (int i = 0; i < 4; ++i) {
    CvVec3 w;
    CvMatrixTransformPoint(&world, &mBody.bone->mFeaturePos[0][i], &w);
    ExpectVec(w, {before[i].x + 1.0, before[i].y, before[i].z}, 1e-9);
  }
}

TEST_F(Features, ScalingNeedsTheHeightLandmarks) {
  mBody.Features({{1, {0, 2, 0}}, {35, {0.1, 0, 0}}});
  mBody.bone->FitScaleToFeatures(nullptr);
  EXPECT_NE(std::string(gGlobals.mAssertText).find("408"), std::string::npos);
  ExpectRefused();
  CvMatrix m;
  mBody.group->GetTransform(m);
  EXPECT_EQ(m.m[0], 1.0);
}

TEST(FeatureDrawing, ThePointsEnteredSoFarAreDrawnInTheBodyColour) {
  CvClearError();
  HumanSkeleton body;
  body.Features({{1, {0, 1.8, 0}}, {2, {0.2, 1.7, 0}}, {3, {-0.2, 1.7, 0.5}}});
  CvViewFixture f;
  auto points = [&] {
    std::vector<std::string> out;
    for (const std::string& c : f.imp->mCalls) {
      if (c.rfind("DrawPoint(", 0) == 0) out.push_back(c);
    }
    f.imp->Clear();
    return out;
  };
  // While the input runs: the points before the cursor.
  body.bone->SetCurrentFeature(2);
  body.bone->DrawFeaturePoints(&f.view);
  EXPECT_EQ(points(), (std::vector<std::string>{"DrawPoint(0 1.8 0)", "DrawPoint(0.2 1.7 0)"}));
  int colour[3] = {0, 0, 0};
  f.view.GetSecondaryMarkerColour(colour);
  EXPECT_EQ(colour[0], 0);
  EXPECT_EQ(colour[1], 255);
  EXPECT_EQ(colour[2], 0);
  // After it: every point.
  body.bone->mFeatureInput[0] = 0;
  body.bone->DrawFeaturePoints(&f.view);
  EXPECT_EQ(points().size(), 3u);
  // A cursor past the table draws no more than the table holds.
  body.bone->mFeatureInput[0] = 1;
  body.bone->mFeatureCursor[0] = 500;
  body.bone->DrawFeaturePoints(&f.view);
  EXPECT_EQ(points().size(), static_cast<size_t>(kCvFeaturePoints));
}

}  // namespace feature_test
