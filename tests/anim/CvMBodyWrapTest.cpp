// Wrapping one body layer onto another along the rays from the foot points,
// and the piecewise-linear stretches of a red region.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/anim/HumanBodySupport.h"

namespace body_wrap_test {

using humanbody::Colour;
using humanbody::Identity;

// A triangle in the plane z = c that covers (0, 0): affine coordinates
// (0.25, 0.25) there.
CvMWrapTriangle PlaneAt(double c) {
  CvMWrapTriangle t{};
  t.mCorner[0] = {-1, -1, c};
  t.mCorner[1] = {3, -1, c};
  t.mCorner[2] = {-1, 3, c};
  t.mNormal = {0, 0, 1};
  return t;
}

TEST(BodyWrap, TheRayAcceptsHitsBetweenHalfAndOnePointSixOfTheRestDistance) {
  const CvVec3 foot{0, 0, 0}, rest{0, 0, 10};
  struct Case {
    double plane;
    double offset;
    bool hit;
  };
  const std::vector<Case> cases = {
      {4.0, 100.0, false},   // h 0.4: closer to the bone than half the distance
      {16.0, 0.6, true},     // h 1.6: the farthest accepted
      {16.1, 0.6, false},    // h 1.61
      {9.5, 0.6, true},      // 0.5 short of the rest position
      {9.0, 0.6, false},     // 1.0 short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plane);
    CvVec3 out{7, 7, 7};
    EXPECT_EQ(CvMBoneObj::RayHitsTriangle(PlaneAt(c.plane), rest, foot, c.offset, &out), c.hit);
    if (c.hit) {
      // The hit pushed the offset further along the ray.
      EXPECT_NEAR(out.x, 0.0, 1e-12);
      EXPECT_NEAR(out.y, 0.0, 1e-12);
      EXPECT_NEAR(out.z, c.plane + c.offset, 1e-12);
    }
  }
  // A ray parallel to the plane, and a hit outside the triangle.
  CvMWrapTriangle side = PlaneAt(0);
  side.mNormal = {1, 0, 0};
  CvVec3 out;
  EXPECT_FALSE(CvMBoneObj::RayHitsTriangle(side, rest, foot, 1.0, &out));
  EXPECT_FALSE(CvMBoneObj::RayHitsTriangle(PlaneAt(10), {5, 5, 10}, {5, 5, 0}, 1.0, &out));
}

// Vertices on the x axis remapped along x through the origin.
class Remap : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
  std::vector<double> Run(const std::vector<double>& src, const std::vector<double>& tgt,
                          const std::vector<double>& xs) {
    CvMMeshObj mesh;
    CvArray<CvMVertex*> vertices(4);
    CvArray<CvMatrix> transforms(4);
    for (double x : xs) {
      vertices.Add(mesh.NewVertexAt({x, 1, 2}));
      transforms.Add(Identity());
    }
    CvArray<double> s(4), t(4);
    for (double x : src) s.Add(x);
    for (double x : tgt) t.Add(x);
    mesh.BeginEdit();
    CvMBoneObj::RemapAlongAxis({0, 0, 0}, {1, 0, 0}, s, t, vertices, transforms);
    std::vector<double> out;
    for (CvMVertex* v : vertices) {
      EXPECT_EQ(v->mPos.y, 1.0);
      EXPECT_EQ(v->mPos.z, 2.0);
      out.push_back(v->mPos.x);
    }
    return out;
  }
};

TEST_F(Remap, InnerPiecesStretchAndOuterPiecesShift) {
  const std::vector<double> got = Run({-2, 0, 2}, {-3, 0, 3}, {1, -4, 2, -2, 0});
  ASSERT_FALSE(CvFailed());
  const std::vector<double> want = {1.5, -5, 3, -3, 0};
  for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST_F(Remap, EqualSourcesGiveASlopeOfOne) {
  // Sources 1 and 1: the piece between them shifts by tgt[0] - src[0]
  // instead of dividing by zero.
  const std::vector<double> got = Run({0, 1, 1, 3}, {0, 2, 5, 7}, {0.5, 2});
  ASSERT_FALSE(CvFailed());
  EXPECT_NEAR(got[0], 1.0, 1e-12);
  EXPECT_NEAR(got[1], 6.0, 1e-12);
}

TEST_F(Remap, ListsOfDifferentLengthAreAReportedFailure) {
  const std::vector<double> got = Run({0, 1, 2}, {0, 1}, {0.5});
  EXPECT_TRUE(CvFailed());
  EXPECT_EQ(got[0], 0.5);
  CvClearError();
  Run({0}, {0}, {0.5});
  EXPECT_TRUE(CvFailed());
}

// An upright bone from (0, 0, 0) to (0, 4, 0) bending two meshes: a skin
// with a face in the plane z = 1 bordered by three lines, and a cloth line
// of two vertices at z = 0.8 beside the bone.
class Wrap : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    group = std::make_unique<CvMGroupObj>();
    bone = humanbody::AddUprightBone(group.get());
    body = new CvMMeshObj();
    group->AddChild(body);
    CvMVertex* a = body->NewVertexAt({-2, 0.5, 1});
    CvMVertex* b = body->NewVertexAt({2, 0.5, 1});
    CvMVertex* c = body->NewVertexAt({0, 3.5, 1});
    ASSERT_NE(body->NewFaceFromVertices(a, b, c, body->NewShader()), nullptr);
    edges[0] = a->LineTo(b);
    edges[1] = b->LineTo(c);
    edges[2] = c->LineTo(a);
    for (CvMLine* l : edges) ASSERT_NE(l, nullptr);
    cloth = new CvMMeshObj();
    group->AddChild(cloth);
    cv[0] = cloth->NewVertexAt({0.1, 1.8, 0.8});
    cv[1] = cloth->NewVertexAt({-0.1, 2.2, 0.8});
    Colour(cloth->ConnectVertices(cv[0], cv[1]), 255, 0, 255);
    humanbody::BindToSkin(bone);
    bone->NumberSkinVertices();
    ASSERT_FALSE(CvFailed());
  }
  void TearDown() override { CvClearError(); }
  std::unique_ptr<CvMGroupObj> group;
  CvMBoneObj* bone = nullptr;
  CvMMeshObj* body = nullptr;
  CvMMeshObj* cloth = nullptr;
  CvMLine* edges[3];
  CvMVertex* cv[2];
};

TEST_F(Wrap, MagentaVerticesGoJustOutsideTheRedBorderedFaces) {
  for (CvMLine* l : edges) Colour(l, 255, 0, 0);
  CvVec3 want[2];
  for (int i = 0; i < 2; ++i) {
    CvVec3 foot;
    bone->SkinFootPoint(bone->GetSkinBinding(cv[i]), nullptr, &foot);
    const CvVec3 r = bone->GetSkinRestPosition(cv[i]);
    const CvVec3 d{r.x - foot.x, r.y - foot.y, r.z - foot.z};
    const double h = (1.0 - foot.z) / d.z;
    const double len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    want[i] = {foot.x + d.x * (h + 0.6 / len), foot.y + d.y * (h + 0.6 / len), foot.z + d.z * (h + 0.6 / len)};
  }
  bone->WrapBodyLayers(nullptr);
  ASSERT_FALSE(CvFailed());
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(cv[i]->mPos.x, want[i].x, 1e-9) << i;
    EXPECT_NEAR(cv[i]->mPos.y, want[i].y, 1e-9) << i;
    EXPECT_NEAR(cv[i]->mPos.z, want[i].z, 1e-9) << i;
    // Outside the face plane by the offset along the ray.
    EXPECT_GT(cv[i]->mPos.z, 1.5);
  }
}

TEST_F(Wrap, ABodyWithoutRedLinesIsLeftAsItIs) {
  bone->WrapBodyLayers(nullptr);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(cv[0]->mPos.z, 0.8);
  EXPECT_EQ(cv[1]->mPos.z, 0.8);
}

TEST_F(Wrap, TheRedOutlineIsTheShownUngroupedRedLineVerticesOfRedBones) {
  for (CvMLine* l : edges) Colour(l, 255, 0, 0);
  CvArray<CvMVertex*> vertices(4);
  CvArray<CvVec3> points(4);
  bone->CollectRedOutlineVertices(nullptr, &vertices, &points);
  EXPECT_EQ(vertices.mCount, 0);  // the bone is not red
  Colour(bone->GetBones()->mItems[0].mLine, 255, 0, 0);
  edges[0]->mV0->mFlags |= kCvVtxHidden;
  bone->CollectRedOutlineVertices(nullptr, &vertices, &points);
  ASSERT_FALSE(CvFailed());
  ASSERT_EQ(vertices.mCount, 2);
  ASSERT_EQ(points.mCount, 2);
  for (int i = 0; i < 2; ++i) {
    EXPECT_NE(vertices[i], edges[0]->mV0);
    EXPECT_EQ(points[i].z, vertices[i]->mPos.z);  // the body is in the bone frame
  }
}

TEST_F(Wrap, ARegionWithoutMagentaFacesOrFeaturesIsNotFitted) {
  for (CvMLine* l : edges) Colour(l, 255, 0, 0);
  const CvVec3 before = cv[0]->mPos;
  bone->FitRedRegion(nullptr);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(cv[0]->mPos.z, before.z);
  // Without the face parts of kinds 4 to 7 the remaps do nothing.
  CvArray<CvMVertex*> vertices(2);
  CvArray<CvMatrix> transforms(2);
  CvArray<CvVec3> points(2);
  vertices.Add(cv[0]);
  transforms.Add(Identity());
  bone->FitRegionToFeatures(nullptr, bone->GetBones()->mItems[0], vertices, transforms, points);
  ASSERT_FALSE(CvFailed());
  EXPECT_EQ(cv[0]->mPos.x, before.x);
}

}  // namespace body_wrap_test
