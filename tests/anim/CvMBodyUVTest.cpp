// Texture coordinates above a green hem: the band rings, the diagonal
// regions and the blend of the two nearest band points.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "core/CvMFace.h"
#include "tests/anim/HumanBodySupport.h"

namespace body_uv_test {

using humanbody::Colour;
using humanbody::Identity;
using humanbody::SetWidth;

void TextureFace(CvMFace* f) {
  const double uv[6] = {0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(f->SetCornerUVs(uv));
}

// Every material counts as textured while a test runs (the corner
// coordinates are read and written only on textured faces).
class TexturedFaces {
 public:
  TexturedFaces() : mSaved(gCvMShaderHooks) {
    gCvMShaderHooks.mHasTexturePixels = [](const CvMShader*) { return true; };
  }
  ~TexturedFaces() { gCvMShaderHooks = mSaved; }

 private:
  CvMShaderHooks mSaved;
};

CvVec3 UV(const CvMVertex* v) {
  double u = -1, w = -1;
  v->GetFirstCornerUV(&u, &w);
  return {u, w, 0};
}

TEST(HemRegions, TheDiagonalsSplitEachSideIntoInnerAndOuter) {
  // Apex (0, 4), lower corners (-3, 0) and (3, 0).
  struct Case {
    double x, y;
    int region;
  };
  for (const Case& c : std::vector<Case>{{-1, 0, 1}, {-3, 0, 0}, {-2, 3, 0}, {-0.1, 3, 1}, {1, 0, 2},
                                         {3, 0, 2}, {2, 3, 3}, {0, 5, 3}, {0, 1, 2}}) {
    EXPECT_EQ(CvMBoneObj::DiagonalRegion(c.x, c.y, 4, -3, 3, 0), c.region) << c.x << "," << c.y;
  }
}

// Band points and targets as corners of small textured triangles; the
// frame is the plane (across x, along y).
class Blend : public ::testing::Test {
 protected:
  void SetUp() override { CvClearError(); }
  void TearDown() override { CvClearError(); }
  CvMVertex* At(double x, double y, double u, double v) {
    CvMVertex* p = mesh.NewVertexAt({x, y, 0});
    CvMVertex* a = mesh.NewVertexAt({x + 0.01, y, 0});
    CvMVertex* b = mesh.NewVertexAt({x, y + 0.01, 0});
    CvMFace* f = mesh.NewFaceFromVertices(p, a, b, shader);
    EXPECT_NE(f, nullptr);
    TextureFace(f);
    p->SetUVOnAllFaces(u, v);
    return p;
  }
  // The band P1 (-1, 0), P2 (-3, 0), Q1 (1, 0), Q2 (3, 0) and the apex
  // T (0, 4): along 0..4, across -3..3.
  void Band() {
    wide = true;
    p1 = At(-1, 0, 0.2, 0.4);
    p2 = At(-3, 0, 0.6, 0.8);
    band.Add(p1);
    band.Add(p2);
    band.Add(At(1, 0, 0.9, 0.9));
    band.Add(At(3, 0, 0.5, 0.5));
    band.Add(At(0, 4, 0, 0));
  }
  CvVec3 Map(double x, double y) {
    CvMVertex* w = At(x, y, -7, -7);
    CvArray<CvMVertex*> targets(1);
    targets.Add(w);
    double maxU = 0, minV = 0, maxV = 0, minU = 0;
    CvMBoneObj::BandExtent(band, Identity(), {0, 0, 0}, {0, 1, 0}, &maxU, &minV, &maxV, &minU);
    if (wide) {
      EXPECT_EQ(maxU, 4);
      EXPECT_EQ(minU, 0);
      EXPECT_EQ(minV, -3);
      EXPECT_EQ(maxV, 3);
    }
    CvMBoneObj::AssignUVsFromBand(band, targets, Identity(), {0, 0, 0}, {0, 1, 0}, maxU, minV, maxV, minU);
    EXPECT_FALSE(CvFailed());
    return UV(w);
  }
  TexturedFaces textured;
  CvMMeshObj mesh;
  CvMShader* shader = mesh.NewShader();
  CvArray<CvMVertex*> band{8};
  CvMVertex* p1 = nullptr;
  CvMVertex* p2 = nullptr;
  bool wide = false;
};

TEST_F(Blend, ALeftTargetBlendsLeftPointsAndPrefersPointsAboveIt) {
  Band();
  // W (-1.5, 1) in the left inner wedge: P1 is 0.5 across but lower, so its
  // distance grows by the band's along range 4 (4.5); the apex T, 1.5
  // across and above, wins. The right side (Q1 at 2.5) is never offered.
  const CvVec3 uv = Map(-1.5, 1);
  const double da = 1.5, db = 4.5;
  EXPECT_NEAR(uv.x, (db * 0.0 + da * 0.2) / (da + db), 1e-12);
  EXPECT_NEAR(uv.y, (db * 0.0 + da * 0.4) / (da + db), 1e-12);
}

TEST_F(Blend, EqualDistancesGiveThePlainMeanAndZeroGivesThePoint) {
  Band();
  // W (-2, 0): P1 across 1, P2 (outer) 1 from where its line meets the
  // diagonal.
  CvVec3 uv = Map(-2, 0);
  EXPECT_NEAR(uv.x, 0.4, 1e-12);
  EXPECT_NEAR(uv.y, 0.6, 1e-12);
  uv = Map(-1, 0);  // on P1
  EXPECT_NEAR(uv.x, 0.2, 1e-12);
  EXPECT_NEAR(uv.y, 0.4, 1e-12);
}

TEST_F(Blend, ATargetOnTheAxisMayTakeFromBothSides) {
  Band();
  // W (0, 5) above the apex, right outer region: the apex T (distance
  // 1/sqrt 2 to its line, lower: + 4) and P1 on the left (1 across, + 4).
  const CvVec3 uv = Map(0, 5);
  const double da = std::sqrt(0.5) + 4.0, db = 5.0;
  EXPECT_NEAR(uv.x, (db * 0.0 + da * 0.2) / (da + db), 1e-12);
  EXPECT_NEAR(uv.y, (db * 0.0 + da * 0.4) / (da + db), 1e-12);
}

TEST_F(Blend, ASideWithOnePointGivesItsCoordinatesAndAnEmptySideNothing) {
  band.Add(At(-1, 0, 0.3, 0.7));
  EXPECT_NEAR(Map(-2, 1).x, 0.3, 1e-12);
  // Nothing on the right side: the target keeps its coordinates.
  band.mCount = 0;
  band.Add(At(-1, 0, 0.3, 0.7));
  EXPECT_NEAR(Map(0, 1).x, 0.3, 1e-12);
  CvMVertex* w = At(2, 1, -7, -7);
  CvArray<CvMVertex*> targets(1);
  targets.Add(w);
  CvMBoneObj::AssignUVsFromBand(band, targets, Identity(), {0, 0, 0}, {0, 1, 0}, 0, -1, -1, 0);
  EXPECT_EQ(UV(w).x, -7);
}

TEST(FaceUV, AFlatRangeIsWidenedToOneHundredth) {
  CvMMeshObj mesh;
  CvMFace* f = mesh.NewFaceFromVertices(mesh.NewVertexAt({0, 0, 0}), mesh.NewVertexAt({1, 0, 0}),
                                        mesh.NewVertexAt({0, 1, 0}), mesh.NewShader());
  const double uv[6] = {0.5, 0.1, 0.5, 0.9, 0.5, 0.3};
  ASSERT_TRUE(f->SetCornerUVs(uv));
  double u0, u1, v0, v1;
  CvMBoneObj::FaceUVBounds(f, &u0, &u1, &v0, &v1);
  EXPECT_EQ(u0, 0.5);
  EXPECT_NEAR(u1, 0.51, 1e-15);
  EXPECT_EQ(v0, 0.1);
  EXPECT_EQ(v1, 0.9);
}

TEST(FaceHelpers, RedFacesTurnedAgainstTheAxisAndTheFaceNearestTheBoxSide) {
  CvClearError();
  humanbody::HumanSkeleton body;
  auto* plain = new CvMMeshObj();
  body.group->AddChild(plain);
  plain->NewFaceFromVertices(plain->NewVertexAt({0, 0, 0}), plain->NewVertexAt({1, 0, 0}),
                             plain->NewVertexAt({0, 1, 0}), plain->NewShader());
  auto* skin = new CvMMeshObj();
  body.group->AddChild(skin);
  CvMShader* red = skin->NewShader();
  red->mDiffuse = {0.9, 0.1, 0.1};
  // Counter-clockwise seen from +z: facing +z; the other facing -z.
  CvMFace* up = skin->NewFaceFromVertices(skin->NewVertexAt({0, 0, 0}), skin->NewVertexAt({1, 0, 0}),
                                          skin->NewVertexAt({0, 1, 0}), red);
  CvMFace* down = skin->NewFaceFromVertices(skin->NewVertexAt({5, 0, 0}), skin->NewVertexAt({5, 1, 0}),
                                            skin->NewVertexAt({6, 0, 0}), red);
  ASSERT_TRUE(up != nullptr && down != nullptr);
  ASSERT_GT(up->GetNormal().z, 0.0);
  for (bool flag : {false, true}) {
    CvArray<CvMFace*> faces(4);
    CvMatrix t = Identity();
    t.m[0] = 7;
    CvMMeshObj* found = nullptr;
    body.bone->FindRedFacesFacing(flag, nullptr, &faces, &t, &found);
    ASSERT_FALSE(CvFailed());
    EXPECT_EQ(found, skin);
    ASSERT_EQ(faces.mCount, 1);
    EXPECT_EQ(faces[0], flag ? up : down);
    EXPECT_EQ(t.m[0], 1.0);  // the mesh's world transform
  }
  CvArray<CvMFace*> both(2);
  both.Add(up);
  both.Add(down);
  CvBox box;
  CvMBoneObj::FacesBoundingBox(both, Identity(), &box);
  EXPECT_EQ(box.mEmpty, 0);
  EXPECT_EQ(box.mMax.x, 6.0);
  EXPECT_EQ(box.mMin.y, 0.0);
  CvMFace* nearest = nullptr;
  CvMBoneObj::FaceNearestBoxSide(both, Identity(), &nearest);
  EXPECT_EQ(nearest, down);
  // No faces: an empty box and no answer.
  CvArray<CvMFace*> none(1);
  CvMBoneObj::FacesBoundingBox(none, Identity(), &box);
  EXPECT_EQ(box.mEmpty, 1);
  nearest = nullptr;
  CvMBoneObj::FaceNearestBoxSide(none, Identity(), &nearest);
  EXPECT_EQ(nearest, nullptr);
}

// A hem mesh: a grid of 5 columns (x -2..2) and 4 rows (z 0..3) whose
// bottom row lines are wide green, padded with loose triangles far below
// to a chosen face count; a skeleton beside it with a red bone along y.
class Hem : public ::testing::Test {
 protected:
  void Build(int faces, bool redBone = true) {
    CvClearError();
    CvMBoneObjInstall();
    group = std::make_unique<CvMGroupObj>();
    bone = new CvMBoneObj();
    group->AddChild(bone);
    CvMLine* b = bone->ConnectVertices(bone->NewVertexAt({0, 0, 0}), bone->NewVertexAt({0, 1, 0}));
    if (redBone) Colour(b, 255, 0, 0);
    mesh = new CvMMeshObj();
    group->AddChild(mesh);
    CvMShader* shader = mesh->NewShader();
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 5; ++c) grid[r][c] = mesh->NewVertexAt({c - 2.0, 0, static_cast<double>(r)});
    }
    int made = 0;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 4; ++c) {
        TextureFace(mesh->NewFaceFromVertices(grid[r][c], grid[r][c + 1], grid[r + 1][c], shader));
        TextureFace(mesh->NewFaceFromVertices(grid[r][c + 1], grid[r + 1][c + 1], grid[r + 1][c], shader));
        made += 2;
      }
    }
    for (; made < faces; ++made) {
      const double x = made;
      mesh->NewFaceFromVertices(mesh->NewVertexAt({x, 0, -100}), mesh->NewVertexAt({x + 0.5, 0, -100}),
                                mesh->NewVertexAt({x, 0.5, -100}), shader);
    }
    for (int c = 0; c < 4; ++c) {
      CvMLine* l = grid[0][c]->LineTo(grid[0][c + 1]);
      ASSERT_NE(l, nullptr);
      Colour(l, 0, 255, 0);
      SetWidth(l, 2);
    }
    for (int r = 0; r < 4; ++r) {
      for (int c = 0; c < 5; ++c) grid[r][c]->SetUVOnAllFaces(0.1 * c, 0.1 * r);
    }
  }
  void TearDown() override { CvClearError(); }
  int BandRow() {
    CvArray<CvMVertex*> band(8);
    CvMMeshObj* found = nullptr;
    CvMatrix m;
    bone->CollectHemBand(nullptr, &band, &found, &m);
    EXPECT_EQ(found, mesh);
    int row = -1;
    for (CvMVertex* v : band) {
      const int r = static_cast<int>(v->mPos.z);
      EXPECT_TRUE(row < 0 || row == r);
      row = r;
    }
    EXPECT_EQ(band.mCount, 5);
    return row;
  }
  TexturedFaces textured;
  std::unique_ptr<CvMGroupObj> group;
  CvMBoneObj* bone = nullptr;
  CvMMeshObj* mesh = nullptr;
  CvMVertex* grid[4][5];
};

TEST_F(Hem, ASmallMeshGrowsOneRingAndALargerOneTwo) {
  Build(379);
  EXPECT_EQ(BandRow(), 1);
  Build(380);
  EXPECT_EQ(BandRow(), 2);
}

TEST_F(Hem, TargetsAboveTheBandTakeTheCoordinatesOfTheirColumn) {
  Build(379);
  ASSERT_TRUE(bone->MapTextureAboveHem(nullptr));
  ASSERT_FALSE(CvFailed());
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) {
      // The band (row 1) and the rows below it keep theirs.
      const double row = r <= 1 ? r : 1;
      EXPECT_NEAR(UV(grid[r][c]).x, 0.1 * c, 1e-12) << r << "," << c;
      EXPECT_NEAR(UV(grid[r][c]).y, 0.1 * row, 1e-12) << r << "," << c;
    }
  }
}

TEST_F(Hem, ASkeletonWithoutARedBoneIsRefusedAndNothingChanges) {
  Build(24, false);
  EXPECT_FALSE(bone->MapTextureAboveHem(nullptr));
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
  EXPECT_NEAR(UV(grid[3][0]).y, 0.3, 1e-12);
}

TEST_F(Hem, HemsInTwoMeshesAreRefused) {
  Build(24);
  auto* other = new CvMMeshObj();
  group->AddChild(other);
  CvMLine* l = other->ConnectVertices(other->NewVertexAt({0, 0, 0}), other->NewVertexAt({1, 0, 0}));
  Colour(l, 0, 255, 0);
  SetWidth(l, 3);
  EXPECT_FALSE(bone->MapTextureAboveHem(nullptr));
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTemplateMismatch);
  EXPECT_NEAR(UV(grid[3][0]).y, 0.3, 1e-12);
}

TEST_F(Hem, NoHemChangesNothing) {
  Build(24);
  for (int c = 0; c < 4; ++c) SetWidth(grid[0][c]->LineTo(grid[0][c + 1]), 1);
  EXPECT_FALSE(bone->MapTextureAboveHem(nullptr));
  EXPECT_FALSE(CvFailed());
  EXPECT_NEAR(UV(grid[3][0]).y, 0.3, 1e-12);
}

}  // namespace body_uv_test
