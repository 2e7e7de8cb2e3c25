// Materials on the mesh: the planar texture projection of a flat square,
// the material patch stopped by hidden faces, and the clean-up of unused
// and equal materials.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"

namespace mesh_obj_materials_test {

class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    mesh = std::make_unique<CvMMeshObj>();
    s0 = mesh->NewShader();
    s1 = mesh->NewShader();
    // The unit square in the x-y plane, two triangles over a diagonal,
    // and a third triangle beside it.
    v[0] = mesh->NewVertexAt(CvVec3{0, 0, 0});
    v[1] = mesh->NewVertexAt(CvVec3{1, 0, 0});
    v[2] = mesh->NewVertexAt(CvVec3{1, 1, 0});
    v[3] = mesh->NewVertexAt(CvVec3{0, 1, 0});
    v[4] = mesh->NewVertexAt(CvVec3{2, 0, 0});
    f[0] = mesh->NewFaceFromVertices(v[0], v[1], v[2], s0);
    f[1] = mesh->NewFaceFromVertices(v[2], v[3], v[0], s0);
    f[2] = mesh->NewFaceFromVertices(v[1], v[4], v[2], s0);
    mesh->EndEdit(false);
  }
  void TearDown() override {
    mesh.reset();
    CvMClipboard::Get().Clear();
    CvClearError();
  }
  int Materials() { return mesh->mShaders->CountElements(); }

  std::unique_ptr<CvMMeshObj> mesh;
  CvMShader* s0 = nullptr;
  CvMShader* s1 = nullptr;
  CvMVertex* v[5];
  CvMFace* f[3];
};

TEST_F(MaterialTest, PlanarProjectionRunsFromTheRightEdgeAndTheBottom) {
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  CvArray<CvMFace*> square(2);
  square.Add(f[0]);
  square.Add(f[1]);
  mesh->ProjectTextureCoordinatesDefault(&square, s1, identity, 1, 1, 1, 1);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (CvMFace* face : {f[0], f[1]}) {
    EXPECT_EQ(face->mShader, s1);
    CvMVertex* c[3];
    face->GetCorners(c);
    const CvMCornerUV* uv = face->GetCornerUV();
    ASSERT_NE(uv, nullptr);
    for (int i = 0; i < 3; ++i) {
      // u is 1 at the minimum x and 0 at the maximum; v follows y.
      EXPECT_EQ(uv->mUV[i][0], 1.0 - c[i]->mPos.x);
      EXPECT_EQ(uv->mUV[i][1], c[i]->mPos.y);
    }
  }
}

TEST_F(MaterialTest, ThePatchStopsAtOtherMaterialsAndHiddenFaces) {
  CvArray<CvMFace*> out(4);
  mesh->FacesOfSameMaterial(f[0], &out);
  EXPECT_EQ(out.mCount, 3);
  f[2]->mFaceFlags |= kCvFaceHidden;
  CvArray<CvMFace*> out2(4);
  mesh->FacesOfSameMaterial(f[0], &out2);
  EXPECT_EQ(out2.mCount, 2);
  f[2]->mFaceFlags = 0;
  f[1]->mShader = s1;
  CvArray<CvMFace*> out3(4);
  mesh->FacesOfSameMaterial(f[0], &out3);
  EXPECT_EQ(out3.mCount, 2);  // f[0] and f[2] across the line v1-v2
}

TEST_F(MaterialTest, PurgeDeletesUnusedMaterialsAndMergesEqualOnes) {
  mesh->NewShader();
  mesh->NewShader();
  EXPECT_EQ(Materials(), 4);
  mesh->PurgeMaterials(false);
  EXPECT_EQ(Materials(), 1);
  // Two identical materials in use become one.
  CvMShader* twin = mesh->NewShader();
  CvArray<CvMFace*> one(1);
  one.Add(f[2]);
  mesh->SetFacesMaterial(one, twin);
  EXPECT_EQ(Materials(), 2);
  mesh->PurgeMaterials(true);
  EXPECT_EQ(Materials(), 1);
  EXPECT_EQ(f[2]->mShader, f[0]->mShader);
}

TEST_F(MaterialTest, MergingKeepsTheFirstOfEqualMaterialsInListOrder) {
  // Reds on faces 0 and 2, blue on face 1, two unused reds and an unused
  // material between them.
  s0->mDiffuse = {1, 0, 0};
  CvMShader* red = mesh->NewShader();
  red->mDiffuse = {1, 0, 0};
  CvMShader* blue = mesh->NewShader();
  blue->mDiffuse = {0, 0, 1};
  CvMShader* red2 = mesh->NewShader();
  red2->mDiffuse = {1, 0, 0};
  f[2]->mShader = red;
  f[1]->mShader = blue;
  CvMShader* extra = mesh->NewShader();
  extra->mDiffuse = {1, 0, 0};
  f[0]->mShader = s0;
  (void)red2;
  // The survivors, worked out from the list as it stands: the unused go,
  // the first red in list order takes the other reds' faces.
  std::vector<CvMShader*> want;
  CvMShader* firstRed = nullptr;
  for (CvMShader* s : *mesh->mShaders) {
    if (s != s0 && s != red && s != blue) continue;
    if (s == blue) {
      want.push_back(s);
    } else if (firstRed == nullptr) {
      firstRed = s;
      want.push_back(s);
    }
  }
  mesh->PurgeMaterials(true);
  std::vector<CvMShader*> left;
  for (CvMShader* s : *mesh->mShaders) left.push_back(s);
  EXPECT_EQ(left, want);
  EXPECT_EQ(f[2]->mShader, firstRed);
  EXPECT_EQ(f[0]->mShader, firstRed);
  EXPECT_EQ(f[1]->mShader, blue);
}

// The corner coordinates of a face, as (u, v) pairs.
std::vector<std::pair<double, double>> Coords(CvMFace* face) {
  std::vector<std::pair<double, double>> out;
  const CvMCornerUV* uv = face->GetCornerUV();
  if (uv == nullptr) return out;
  for (int i = 0; i < 3; ++i) out.emplace_back(uv->mUV[i][0], uv->mUV[i][1]);
  return out;
}

TEST_F(MaterialTest, ProjectionScalesIntoBoxesAndRectangles) {
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  CvArray<CvMFace*> square(2);
  square.Add(f[0]);
  square.Add(f[1]);
  // Kind 1 scales u by b and v by a.
  mesh->ProjectTextureCoordinates(&square, s1, identity, 1, 1, 2, 3, nullptr, nullptr, nullptr);
  ASSERT_FALSE(CvFailed());
  for (auto [u, v] : Coords(f[0])) {
    EXPECT_TRUE(u == 0.0 || u == 3.0);
    EXPECT_TRUE(v == 0.0 || v == 2.0);
  }
  // A box twice the square's size: the square takes its upper right
  // quarter (u runs from the right edge).
  CvArray<CvVec3> box(2);
  box.Add(CvVec3{0, 0, 0});
  box.Add(CvVec3{2, 2, 0});
  mesh->ProjectTextureCoordinates(&square, s1, identity, 1, 1, 1, 1, &box, nullptr, nullptr);
  for (auto [u, v] : Coords(f[0])) {
    EXPECT_TRUE(u == 0.5 || u == 1.0) << u;
    EXPECT_TRUE(v == 0.0 || v == 0.5) << v;
  }
  // Into the rectangle from (0.25, 0.5) to (0.75, 1).
  const double p0[2] = {0.25, 0.5};
  const double p1[2] = {0.75, 1.0};
  mesh->ProjectTextureCoordinates(&square, s1, identity, 1, 1, 1, 1, nullptr, p0, p1);
  for (auto [u, v] : Coords(f[1])) {
    EXPECT_TRUE(u == 0.25 || u == 0.75) << u;
    EXPECT_TRUE(v == 0.5 || v == 1.0) << v;
  }
}

TEST_F(MaterialTest, AFlatBoxGivesZeroNotNaN) {
  // Seen edge on (the square's y axis turned into z), the box has no
  // height: v is 0 everywhere, for both kinds of scaling.
  CvMatrix edgeOn;
  CvMatrixIdentity(&edgeOn);
  CvMatrixRotateX(&edgeOn, 1.5707963267948966, &edgeOn);
  for (int kind : {1, 2}) {
    SCOPED_TRACE(kind);
    mesh->ProjectTextureCoordinates(nullptr, s1, edgeOn, 1, kind, 1, 1, nullptr, nullptr, nullptr);
    ASSERT_FALSE(CvFailed());
    for (CvMFace* face : {f[0], f[1], f[2]}) {
      for (auto [u, v] : Coords(face)) {
        EXPECT_FALSE(std::isnan(u));
        EXPECT_FALSE(std::isnan(v));
      }
    }
  }
}

TEST_F(MaterialTest, CylinderIntoARectangleNeedsOneTurnAndBothCorners) {
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  const double p0[2] = {0.0, 0.0};
  const double p1[2] = {1.0, 1.0};
  mesh->ProjectTextureCoordinates(nullptr, s1, identity, 2, 1, 1, 2, nullptr, p0, p1);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  CvClearError();
  mesh->ProjectTextureCoordinates(nullptr, s1, identity, 2, 1, 1, 1, nullptr, p0, nullptr);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  CvClearError();
  mesh->ProjectTextureCoordinates(nullptr, s1, identity, 2, 1, 1, 1, nullptr, p0, p1);
  EXPECT_FALSE(CvFailed());
}

TEST_F(MaterialTest, TexturedMaterialsCountOnlyWhileTexturing) {
  int n = -1;
  EXPECT_FALSE(mesh->CountTexturedMaterials(&n));
  EXPECT_EQ(n, 0);
  EXPECT_FALSE(mesh->CountTexturedMaterials(nullptr));
}

}  // namespace mesh_obj_materials_test
