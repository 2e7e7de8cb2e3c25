// Primitive shapes: element counts, flags and plane marks of every shape,
// whole and half, for odd and even division counts; the exact face order
// of the box, the disc and the cylinder; ring placement and the midpoint
// rule of odd half rings; and the closed solids' topology.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMVertex.h"
#include "mesh/CvMMeshObj.h"

namespace mesh_obj_primitives_test {

enum Shape { kRect, kDisc, kBox, kCone, kCylinder, kSphere };

void Build(CvMMeshObj& m, Shape s, const CvVec3& a, const CvVec3& b, bool half, int n) {
  switch (s) {
    case kRect: m.MakeRectanglePlane(a, b, half); break;
    case kDisc: m.MakeDisc(a, b, half, n); break;
    case kBox: m.MakeBox(a, b, half); break;
    case kCone: m.MakeCone(a, b, half, n); break;
    case kCylinder: m.MakeCylinder(a, b, half, n); break;
    case kSphere: m.MakeSphere(a, b, half, n); break;
  }
}

// Elements in the order they were made (the lists put new ones in front).
template <class T, class L>
std::vector<T*> InOrder(L* list) {
  std::vector<T*> out;
  for (T* e : *list) out.push_back(e);
  std::reverse(out.begin(), out.end());
  return out;
}

class PrimitiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    CvMClipboard::Get().Clear();
    mesh = std::make_unique<CvMMeshObj>();
  }
  void TearDown() override {
    mesh.reset();
    CvMClipboard::Get().Clear();
    CvClearError();
  }

  std::vector<CvMVertex*> Vertices() { return InOrder<CvMVertex>(mesh->mVertices); }
  std::vector<CvMFace*> Faces() { return InOrder<CvMFace>(mesh->mFaces); }
  // The corners of each face as vertex numbers (order of making), turned
  // so that face i starts at the corner expected[i] starts with (when
  // given): the winding counts, not the starting corner.
  std::vector<std::vector<int>> FaceIndices(const std::vector<std::vector<int>>& expected) {
    std::map<CvMVertex*, int> index;
    std::vector<CvMVertex*> v = Vertices();
    for (size_t i = 0; i < v.size(); ++i) index[v[i]] = static_cast<int>(i);
    std::vector<std::vector<int>> out;
    std::vector<CvMFace*> f = Faces();
    for (size_t i = 0; i < f.size(); ++i) {
      CvMVertex* c[3];
      f[i]->GetCorners(c);
      std::vector<int> ids{index[c[0]], index[c[1]], index[c[2]]};
      if (i < expected.size() && !expected[i].empty()) {
        for (int turn = 0; turn < 3 && ids[0] != expected[i][0]; ++turn) {
          std::rotate(ids.begin(), ids.begin() + 1, ids.end());
        }
      }
      out.push_back(ids);
    }
    return out;
  }
  int LinesWith(uint32_t flag) {
    int n = 0;
    for (CvMLine* l : *mesh->mLines) n += (l->mFlags & flag) != 0 ? 1 : 0;
    return n;
  }
  int VerticesWith(uint32_t flag) {
    int n = 0;
    for (CvMVertex* v : *mesh->mVertices) n += (v->mFlags & flag) != 0 ? 1 : 0;
    return n;
  }

  std::unique_ptr<CvMMeshObj> mesh;
};

// ---------------------------------------------------------------------------
// Counts of every shape

struct CountCase {
  const char* name;
  Shape shape;
  bool half;
  int n;
  int vertices, lines, faces, sharp, diagonals, onPlane;
};

// Hand counts: a whole ring of n points, a half ring of n/2 + 1 (even n) or
// (n + 3)/2 (odd n); closed solids satisfy V - L + F = 2, open ones 1.
const CountCase kCounts[] = {
    {"rect", kRect, false, 0, 4, 5, 2, 0, 1, 0},
    {"half rect", kRect, true, 0, 4, 5, 2, 0, 1, 2},
    {"disc 3", kDisc, false, 3, 4, 6, 3, 0, 0, 0},
    {"half disc 3", kDisc, true, 3, 4, 5, 2, 0, 0, 3},
    {"half disc 4", kDisc, true, 4, 4, 5, 2, 0, 0, 3},
    {"disc 12", kDisc, false, 12, 13, 24, 12, 0, 0, 0},
    {"box", kBox, false, 0, 8, 18, 12, 12, 6, 0},
    {"half box", kBox, true, 0, 8, 17, 10, 8, 5, 4},
    {"cone 5", kCone, false, 5, 7, 15, 10, 5, 0, 0},
    {"half cone 4", kCone, true, 4, 5, 8, 4, 2, 0, 4},
    {"half cone 5", kCone, true, 5, 6, 11, 6, 3, 0, 4},
    {"cylinder 6", kCylinder, false, 6, 14, 36, 24, 12, 6, 0},
    {"half cylinder 5", kCylinder, true, 5, 10, 21, 12, 6, 3, 6},
    {"half cylinder 6", kCylinder, true, 6, 10, 21, 12, 6, 3, 6},
    {"sphere 3", kSphere, false, 3, 5, 9, 6, 0, 0, 0},
    {"sphere 8", kSphere, false, 8, 26, 72, 48, 0, 16, 0},
    {"half sphere 8", kSphere, true, 8, 17, 40, 24, 0, 8, 8},
    {"half sphere 7", kSphere, true, 7, 12, 27, 16, 0, 4, 6},
};

TEST_F(PrimitiveTest, CountsFlagsAndPlaneMarksOfEveryShape) {
  for (const CountCase& c : kCounts) {
    SCOPED_TRACE(c.name);
    mesh = std::make_unique<CvMMeshObj>();
    Build(*mesh, c.shape, CvVec3{-2, -1, 3}, CvVec3{c.half ? 0.0 : 2.0, 1, -3}, c.half, c.n);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    int v = 0, l = 0, f = 0, refs = 0;
    mesh->CountElements(&v, &l, &f, &refs);
    EXPECT_EQ(v, c.vertices);
    EXPECT_EQ(l, c.lines);
    EXPECT_EQ(f, c.faces);
    EXPECT_EQ(LinesWith(kCvLineSharp), c.sharp);
    EXPECT_EQ(LinesWith(kCvLineDiagonal), c.diagonals);
    EXPECT_EQ(VerticesWith(kCvVtxCentre), c.onPlane);
    EXPECT_EQ(mesh->GetSymmetric() != 0, c.half);
    EXPECT_TRUE(mesh->CheckConsistency(1));
    // Every face has the one material the mesh made for new faces.
    CvMShader* material = Faces().front()->mShader;
    ASSERT_NE(material, nullptr);
    for (CvMFace* face : Faces()) EXPECT_EQ(face->mShader, material);
    // Whole solids are closed: every line has a face on both sides.
    if (!c.half && c.shape != kRect && c.shape != kDisc) {
      for (CvMLine* line : *mesh->mLines) {
        EXPECT_TRUE(line->mFaceA != nullptr && line->mFaceB != nullptr);
      }
    }
    // Plane vertices of a half lie on the plane x = 0.
    for (CvMVertex* vertex : Vertices()) {
      if (vertex->mFlags & kCvVtxCentre) {
        EXPECT_NEAR(vertex->mPos.x, 0.0, 1e-9);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Face and vertex orders

TEST_F(PrimitiveTest, BoxCornersFacesAndEdges) {
  mesh->MakeBox(CvVec3{0, 0, 0}, CvVec3{1, 2, 3}, false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const std::vector<CvVec3> corners = {{0, 0, 0}, {1, 0, 0}, {1, 0, 3}, {0, 0, 3},
                                       {0, 2, 0}, {1, 2, 0}, {1, 2, 3}, {0, 2, 3}};
  std::vector<CvMVertex*> v = Vertices();
  ASSERT_EQ(v.size(), 8u);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(v[i]->mPos.x, corners[i].x) << i;
    EXPECT_EQ(v[i]->mPos.y, corners[i].y) << i;
    EXPECT_EQ(v[i]->mPos.z, corners[i].z) << i;
  }
  const std::vector<std::vector<int>> faces = {{0, 2, 1}, {0, 3, 2}, {2, 7, 6}, {7, 2, 3}, {4, 7, 3}, {4, 3, 0},
                                               {5, 4, 0}, {5, 0, 1}, {5, 1, 2}, {5, 2, 6}, {4, 5, 6}, {4, 6, 7}};
  EXPECT_EQ(FaceIndices(faces), faces);
  // Hidden diagonals, one per side; the twelve edges sharp.
  for (auto [i, j] : {std::pair{0, 2}, {2, 7}, {4, 3}, {5, 0}, {2, 5}, {4, 6}}) {
    EXPECT_EQ(v[i]->LineTo(v[j])->mFlags & (kCvLineDiagonal | kCvLineSharp), kCvLineDiagonal) << i << j;
  }
  for (auto [i, j] : {std::pair{0, 3}, {4, 7}, {0, 4}, {3, 7}, {0, 1}, {2, 3}, {4, 5}, {6, 7}, {1, 2}, {5, 6},
                      {1, 5}, {2, 6}}) {
    EXPECT_EQ(v[i]->LineTo(v[j])->mFlags & (kCvLineDiagonal | kCvLineSharp), kCvLineSharp) << i << j;
  }
}

TEST_F(PrimitiveTest, HalfBoxLeavesThePlaneSideOpenAndSoft) {
  mesh->MakeBox(CvVec3{-1, 0, 0}, CvVec3{0, 1, 1}, true);
  std::vector<CvMVertex*> v = Vertices();
  for (int i : {1, 2, 5, 6}) EXPECT_TRUE(v[i]->mFlags & kCvVtxCentre) << i;
  for (int i : {0, 3, 4, 7}) EXPECT_FALSE(v[i]->mFlags & kCvVtxCentre) << i;
  for (auto [i, j] : {std::pair{1, 2}, {5, 6}, {1, 5}, {2, 6}}) {
    CvMLine* l = v[i]->LineTo(v[j]);
    ASSERT_NE(l, nullptr);
    EXPECT_FALSE(l->mFlags & kCvLineSharp);
    EXPECT_TRUE(l->mFaceA == nullptr || l->mFaceB == nullptr) << "a border line on the plane";
  }
  EXPECT_EQ(v[2]->LineTo(v[5]), nullptr);
}

TEST_F(PrimitiveTest, FlatBoxIsStillMade) {
  mesh->MakeBox(CvVec3{1, 0, 0}, CvVec3{1, 1, 1}, false);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(mesh->mFaces->CountElements(), 12);
}

TEST_F(PrimitiveTest, RectangleCornersDiagonalAndHalfMarks) {
  mesh->MakeRectanglePlane(CvVec3{-4, 1, 2}, CvVec3{0, 5, -2}, true);
  std::vector<CvMVertex*> v = Vertices();
  ASSERT_EQ(v.size(), 4u);
  // The plane lies at a.y; the flag does not move the corners.
  for (CvMVertex* x : v) EXPECT_EQ(x->mPos.y, 1.0);
  EXPECT_EQ(v[1]->mPos.x, 0.0);
  EXPECT_EQ(v[3]->mPos.z, -2.0);
  const std::vector<std::vector<int>> faces = {{0, 1, 2}, {2, 3, 0}};
  EXPECT_EQ(FaceIndices(faces), faces);
  EXPECT_TRUE(v[0]->LineTo(v[2])->mFlags & kCvLineDiagonal);
  EXPECT_EQ(VerticesWith(kCvVtxCentre), 2);
  EXPECT_TRUE((v[1]->mFlags & v[2]->mFlags) & kCvVtxCentre);
}

TEST_F(PrimitiveTest, DiscRingStartsAtMinimumZAndFansAroundTheMiddle) {
  mesh->MakeDisc(CvVec3{-1, 0, -2}, CvVec3{1, 4, 2}, false, 4);
  std::vector<CvMVertex*> v = Vertices();
  ASSERT_EQ(v.size(), 5u);
  // Middle at mid-height; point 0 at minimum z on x = centre, then a
  // quarter turn each.
  EXPECT_NEAR(v[0]->mPos.y, 2.0, 1e-12);
  const double expected[4][2] = {{0, -2}, {-1, 0}, {0, 2}, {1, 0}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(v[1 + k]->mPos.x, expected[k][0], 1e-12) << k;
    EXPECT_NEAR(v[1 + k]->mPos.z, expected[k][1], 1e-12) << k;
    EXPECT_NEAR(v[1 + k]->mPos.y, 2.0, 1e-12);
  }
  const std::vector<std::vector<int>> faces = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 1}};
  EXPECT_EQ(FaceIndices(faces), faces);
}

TEST_F(PrimitiveTest, HalfDiscOfThreeEndsOnTheMidpoint) {
  mesh->MakeDisc(CvVec3{-2, 0, -1}, CvVec3{0, 0, 1}, true, 3);
  std::vector<CvMVertex*> v = Vertices();
  ASSERT_EQ(v.size(), 4u);
  // Angles pi and pi + 2 pi / 3, then the midpoint of that point and the
  // one at pi + 4 pi / 3, on the plane.
  const double t1 = 2.0 * 3.14159265358979 / 3.0 + 3.14159265358979;
  EXPECT_NEAR(v[1]->mPos.x, 0.0, 1e-12);
  EXPECT_NEAR(v[1]->mPos.z, -1.0, 1e-12);
  EXPECT_NEAR(v[2]->mPos.x, 2.0 * std::sin(t1), 1e-12);
  EXPECT_NEAR(v[2]->mPos.z, std::cos(t1), 1e-12);
  EXPECT_NEAR(v[3]->mPos.x, 0.0, 1e-12);
  EXPECT_NEAR(v[3]->mPos.z, std::cos(t1), 1e-12);
  for (int i : {0, 1, 3}) EXPECT_TRUE(v[i]->mFlags & kCvVtxCentre) << i;
  EXPECT_FALSE(v[2]->mFlags & kCvVtxCentre);
  const std::vector<std::vector<int>> faces = {{0, 1, 2}, {0, 2, 3}};
  EXPECT_EQ(FaceIndices(faces), faces);
}

TEST_F(PrimitiveTest, ConeApexCornerAndSharpRing) {
  mesh->MakeCone(CvVec3{-1, 0, -1}, CvVec3{1, 3, 1}, false, 3);
  std::vector<CvMVertex*> v = Vertices();
  ASSERT_EQ(v.size(), 5u);
  EXPECT_EQ(v[0]->mPos.y, 0.0);
  EXPECT_EQ(v[1]->mPos.y, 3.0);
  EXPECT_TRUE(v[1]->mFlags & kCvVtxCorner);
  EXPECT_FALSE(v[0]->mFlags & kCvVtxCorner);
  const std::vector<std::vector<int>> faces = {{0, 3, 2}, {1, 2, 3}, {0, 4, 3}, {1, 3, 4}, {0, 2, 4}, {1, 4, 2}};
  EXPECT_EQ(FaceIndices(faces), faces);
  for (auto [i, j] : {std::pair{2, 3}, {3, 4}, {4, 2}}) EXPECT_TRUE(v[i]->LineTo(v[j])->mFlags & kCvLineSharp);
  EXPECT_FALSE(v[1]->LineTo(v[2])->mFlags & kCvLineSharp);
}

TEST_F(PrimitiveTest, CylinderPairsTopAndBottomPoints) {
  mesh->MakeCylinder(CvVec3{-1, 0, -1}, CvVec3{1, 2, 1}, false, 3);
  std::vector<CvMVertex*> v = Vertices();
  ASSERT_EQ(v.size(), 8u);
  // Bottom centre, top centre (the only corner), then T0 D0 T1 D1 T2 D2.
  EXPECT_FALSE(v[0]->mFlags & kCvVtxCorner);
  EXPECT_TRUE(v[1]->mFlags & kCvVtxCorner);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(v[2 + 2 * k]->mPos.y, 2.0);
    EXPECT_EQ(v[3 + 2 * k]->mPos.y, 0.0);
    EXPECT_NEAR(v[2 + 2 * k]->mPos.x, v[3 + 2 * k]->mPos.x, 1e-15);
  }
  // Per pair (k, k+1): bottom fan, the two side triangles, top fan.
  const int t0 = 2, d0 = 3, t1 = 4, d1 = 5;
  const std::vector<std::vector<int>> first = {{0, d1, d0}, {t0, d0, d1}, {t1, t0, d1}, {1, t0, t1}};
  std::vector<std::vector<int>> got = FaceIndices(first);
  ASSERT_EQ(got.size(), 12u);
  got.resize(4);
  EXPECT_EQ(got, first);
  EXPECT_TRUE(v[d1]->LineTo(v[d0])->mFlags & kCvLineSharp);
  EXPECT_TRUE(v[t0]->LineTo(v[t1])->mFlags & kCvLineSharp);
  EXPECT_TRUE(v[t0]->LineTo(v[d1])->mFlags & kCvLineDiagonal);
  EXPECT_FALSE(v[t0]->LineTo(v[d0])->mFlags & (kCvLineSharp | kCvLineDiagonal));
}

TEST_F(PrimitiveTest, HalfCylinderOfEvenCountEndsOnThePlaneWithoutPlaneFaces) {
  mesh->MakeCylinder(CvVec3{-1, 0, -1}, CvVec3{0, 2, 1}, true, 6);
  std::vector<CvMVertex*> v = Vertices();
  ASSERT_EQ(v.size(), 2u + 2u * 4u);
  // T0, D0 and the last T and D lie on the plane and carry its mark.
  for (int i : {0, 1, 2, 3, 8, 9}) {
    EXPECT_TRUE(v[i]->mFlags & kCvVtxCentre) << i;
    EXPECT_NEAR(v[i]->mPos.x, 0.0, 1e-9) << i;
  }
  for (int i : {4, 5, 6, 7}) EXPECT_LT(v[i]->mPos.x, -0.5) << i;
  // No face has all of its corners on the plane.
  for (CvMFace* f : Faces()) EXPECT_FALSE(f->AllCornersOnCentrePlane());
}

TEST_F(PrimitiveTest, SphereLatitudesAndFans) {
  mesh->MakeSphere(CvVec3{-1, 0, -1}, CvVec3{1, 2, 1}, false, 8);
  std::vector<CvMVertex*> v = Vertices();
  ASSERT_EQ(v.size(), 26u);
  EXPECT_EQ(v[0]->mPos.y, 0.0);
  EXPECT_EQ(v[1]->mPos.y, 2.0);
  // Ring i at latitude i pi / 4: height 1 - cos, radius sin.
  for (int i = 1; i <= 3; ++i) {
    const double p = i * 3.14159265358979 / 4.0;
    CvMVertex* first = v[2 + (i - 1) * 8];
    EXPECT_NEAR(first->mPos.y, 1.0 - std::cos(p), 1e-12) << i;
    EXPECT_NEAR(first->mPos.z, -std::sin(p), 1e-12) << i;
    EXPECT_NEAR(first->mPos.x, 0.0, 1e-12) << i;
  }
  // Bottom fan first, then the bands ring by ring, the top fan last.
  const std::vector<std::vector<int>> firstFaces = {{0, 3, 2}};
  std::vector<std::vector<int>> got = FaceIndices(firstFaces);
  EXPECT_EQ(got[0], firstFaces[0]);
  const std::vector<int> band0 = {2, 11, 10};
  const std::vector<int> band1 = {11, 2, 3};
  std::vector<std::vector<int>> bands = FaceIndices({{}, {}, {}, {}, {}, {}, {}, {}, band0, band1});
  EXPECT_EQ(bands[8], band0);
  EXPECT_EQ(bands[9], band1);
  EXPECT_TRUE(v[11]->LineTo(v[2])->mFlags & kCvLineDiagonal);
  std::vector<std::vector<int>> expectAll(48);
  expectAll[40] = {1, 18, 19};
  EXPECT_EQ(FaceIndices(expectAll)[40], expectAll[40]);
}

// The corner texture coordinates of every face as bytes, and the number
// of faces without any.
std::pair<std::string, int> CornerUVBytes(CvMMeshObj& m) {
  std::pair<std::string, int> out{"", 0};
  for (CvMFace* f : *m.mFaces) {
    if (f->mCornerUV == nullptr) {
      ++out.second;
      continue;
    }
    out.first.append(reinterpret_cast<const char*>(f->mCornerUV->mUV), sizeof f->mCornerUV->mUV);
  }
  return out;
}

// New faces take the current material of the object clipboard, which is
// meant to carry over from one shape to the next: with a textured one
// every face of a sphere gets the corners (0, 0), (1, 0), (0, 1) whatever
// was made before it; without one no face has texture coordinates.
TEST_F(PrimitiveTest, SphereTextureCoordinatesComeFromTheCurrentMaterialOnly) {
  mesh->MakeSphere(CvVec3{-1, -1, -1}, CvVec3{1, 1, 1}, false, 8);
  EXPECT_EQ(CornerUVBytes(*mesh), (std::pair<std::string, int>{"", 48}));

  CvImage texture;
  texture.mWidth = 2;
  texture.mHeight = 2;
  texture.mPixels = CvImageAllocPixels(2, 2);
  ASSERT_NE(texture.mPixels, nullptr);
  for (int i = 0; i < 16; ++i) texture.mPixels[i] = static_cast<uint8_t>(40 * i);
  CvMClipboard::Get().SetMaterial(&texture, 3);
  CvMMeshObj first;
  first.MakeSphere(CvVec3{-1, -1, -1}, CvVec3{1, 1, 1}, false, 8);
  CvMMeshObj between;
  between.MakeSphere(CvVec3{0, 0, 0}, CvVec3{3, 1, 2}, true, 5);
  between.MakeBox(CvVec3{0, 0, 0}, CvVec3{1, 1, 1}, false);
  CvMMeshObj second;
  second.MakeSphere(CvVec3{-1, -1, -1}, CvVec3{1, 1, 1}, false, 8);
  const auto a = CornerUVBytes(first);
  EXPECT_EQ(a.second, 0);
  EXPECT_EQ(a, CornerUVBytes(second));
  for (CvMFace* f : *first.mFaces) {
    const double(&uv)[3][2] = f->mCornerUV->mUV;
    EXPECT_EQ(uv[0][0], 0.0);
    EXPECT_EQ(uv[0][1], 0.0);
    EXPECT_EQ(uv[1][0], 1.0);
    EXPECT_EQ(uv[1][1], 0.0);
    EXPECT_EQ(uv[2][0], 0.0);
    EXPECT_EQ(uv[2][1], 1.0);
  }

  CvMClipboard::Get().ResetMaterialParams();
  CvMMeshObj plain;
  plain.MakeSphere(CvVec3{-1, -1, -1}, CvVec3{1, 1, 1}, false, 8);
  EXPECT_EQ(CornerUVBytes(plain).second, 48);
}

}  // namespace mesh_obj_primitives_test
