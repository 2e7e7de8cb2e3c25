// Materials on the mesh: the planar texture projection of a flat square,
// the material patch stopped by hidden faces, and the clean-up of unused
// and equal materials.
#include <gtest/gtest.h>

#include <memory>

#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMMeshObj.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"

namespace {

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

}  // namespace
