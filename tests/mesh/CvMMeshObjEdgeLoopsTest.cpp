// Edge loops and rings, silhouette lines, the face two elements share, the
// chain cut through faces, and the texture-coordinate operations (shift,
// gradient, a texture of its own for a selected region).
#include <cmath>
#include <optional>
#include <set>

#include "SelectionSets.h"
#include "TopologyTestUtil.h"
#include "core/CvKeys.h"
#include "core/CvMShader.h"
#include "support/HeldKeys.h"
#include "support/TextureDrawing.h"

namespace mesh_obj_edge_loops_test {

class RingLoopTest : public TopoTest {};

std::set<CvMLine*> Lines(std::initializer_list<CvMLine*> l) { return std::set<CvMLine*>(l); }

void SelectOneLine(CvMMeshObj& m, CvMLine* l) {
  CvArray<CvMLine*> one;
  one.Add(l);
  m.SelectElements(nullptr, &one, nullptr);
}

TEST_F(RingLoopTest, LoopGoesStraightAcrossAGridAndStopsAtTheBorder) {
  Fixture f;
  auto m = BuildMesh(fixtures::Grid3x3, &f);
  auto L = [&](int a, int b) { return f.v[a]->LineTo(f.v[b]); };
  SelectOneLine(*m, L(5, 6));
  m->SelectLoopOrRing(10);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(SelectedLines(*m), Lines({L(4, 5), L(5, 6), L(6, 7)}));
}

TEST_F(RingLoopTest, RingsCrossQuadsAndStopAtTriangles) {
  struct Case {
    const char* name;
    Fixture (*build)(MeshSink&);
    int a, b;
    std::vector<std::pair<int, int>> expected;
  } cases[] = {
      {"grid column", fixtures::Grid3x3, 5, 6, {{1, 2}, {5, 6}, {9, 10}, {13, 14}}},
      {"around the cube", fixtures::Cube, 0, 1, {{0, 1}, {2, 3}, {6, 7}, {4, 5}}},
      {"a triangle ends it", fixtures::TwoTriangles, 0, 1, {{0, 1}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto m = BuildMesh(c.build, &f);
    SelectOneLine(*m, f.v[c.a]->LineTo(f.v[c.b]));
    m->SelectLoopOrRing(0);
    EXPECT_EQ(gGlobals.mErrorState, 0) << c.name;
    std::set<CvMLine*> expected;
    for (const auto& e : c.expected) expected.insert(f.v[e.first]->LineTo(f.v[e.second]));
    EXPECT_EQ(SelectedLines(*m), expected) << c.name;
  }
}

TEST_F(RingLoopTest, ASingleSelectedCornerGetsItsLines) {
  Fixture f;
  auto m = BuildMesh(fixtures::Cube, &f);
  CvArray<CvMVertex*> one;
  one.Add(f.v[0]);
  m->SelectElements(nullptr, nullptr, &one);
  m->SelectLoopOrRing(10);
  // Three edges, plus the hidden diagonals the quad rule keeps in step.
  int visible = 0;
  for (CvMLine* l : SelectedLines(*m)) {
    EXPECT_TRUE(l->HasEnd(f.v[0]));
    visible += (l->mFlags & kCvLineDiagonal) == 0;
  }
  EXPECT_EQ(visible, 3);
}

// Two triangles folded over their shared line on screen: one faces the
// eye, the other away, so the shared line is the silhouette. The toggle
// decides; Shift is held the other way round and must not matter.
TEST_F(RingLoopTest, SilhouetteLinesReplaceOrToggleTheSelection) {
  struct Case {
    bool toggle;
    bool silhouetteSelectedBefore;
    bool silhouetteAfter;
    bool otherAfter;
  } cases[] = {
      {false, false, true, false},  // a new selection of the silhouette alone
      {false, true, true, false},
      {true, false, true, true},  // the selection kept, the silhouette flipped on ...
      {true, true, false, true},  // ... or off
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.toggle ? "toggle" : "replace") << ", silhouette selected before "
                                    << c.silhouetteSelectedBefore);
    Fixture f;
    auto m = BuildMesh(fixtures::TwoTriangles, &f);
    const CvVec3 screen[4] = {{0, 0, 1}, {100, 0, 1}, {100, 100, 1}, {80, 10, 1}};
    for (int i = 0; i < 4; ++i) f.v[i]->mScreenPos = screen[i];
    CvMLine* silhouette = f.v[0]->LineTo(f.v[2]);
    CvMLine* other = f.v[0]->LineTo(f.v[1]);
    ASSERT_NE(silhouette, nullptr);
    ASSERT_NE(other, nullptr);
    SelectOneLine(*m, other);
    if (c.silhouetteSelectedBefore) SelectOneLine(*m, silhouette);
    testsupport::HeldKeys keys(c.toggle ? std::set<short>{} : std::set<short>{VK_SHIFT});
    m->SelectSilhouetteLines(c.toggle);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(Sel(silhouette), c.silhouetteAfter);
    EXPECT_EQ(Sel(other), c.otherAfter);
    for (CvMLine* l : SelectedLines(*m)) EXPECT_TRUE(l == silhouette || l == other);
  }
}

TEST_F(RingLoopTest, CommonFaceAndTheCornerAcrossTheLine) {
  Fixture f;
  auto m = BuildMesh(fixtures::Grid3x3, &f);
  CvMVertex* corner = nullptr;
  CvMFace* face = m->FindCommonFace(f.v[5], nullptr, nullptr, f.v[6]->LineTo(f.v[10]), &corner);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(corner, f.v[9]);
  // Elements of different quads share no face.
  EXPECT_EQ(m->FindCommonFace(f.v[0], nullptr, f.v[15], nullptr, nullptr), nullptr);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(RingLoopTest, ChainCutThroughTwoQuads) {
  Fixture f;
  auto m = BuildMesh(fixtures::Grid3x3, &f);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  // From vertex 1 across the middle of line 5-6 to vertex 10.
  CvArray<CvMVertex*> v;
  CvArray<CvMLine*> l;
  CvArray<CvVec3> p;
  v.Add(f.v[1]);
  v.Add(nullptr);
  v.Add(f.v[10]);
  l.Add(nullptr);
  l.Add(f.v[5]->LineTo(f.v[6]));
  l.Add(nullptr);
  p.Add(f.v[1]->mPos);
  p.Add({1.25, 1.0, 0.0});
  p.Add(f.v[10]->mPos);
  m->BeginEdit();
  m->CutChainThroughFaces(v, l, p);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(m->mTrackedLines, nullptr);
  EXPECT_EQ(m->mTrackedSplitVertices, nullptr);
  CvMVertex* s = nullptr;
  for (CvMVertex* x : *m->mVertices) {
    if (std::fabs(x->mPos.x - 1.25) < 1e-12 && std::fabs(x->mPos.y - 1.0) < 1e-12) s = x;
  }
  ASSERT_NE(s, nullptr);
  for (CvMVertex* end : {f.v[1], f.v[10]}) {
    CvMLine* joined = FindLineBetweenRings(end, s);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->mFlags & kCvLineDiagonal, 0u);
  }
  EXPECT_TRUE(SelectedLines(*m).empty());
  EXPECT_EQ(CheckMesh(*m, 1), "");
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

// ---------------------------------------------------------------------------
// Texture coordinates

class TextureTest : public RingLoopTest {
 protected:
  void SetUp() override {
    RingLoopTest::SetUp();
    mTextures.emplace();
  }
  void TearDown() override {
    mTextures.reset();
    RingLoopTest::TearDown();
  }
  std::optional<testsupport::TextureDrawing> mTextures;
  // The unit-square quad with a 64 x 64 texture, (u, v) = (u0 + du x,
  // v0 + dv y) at each corner.
  std::unique_ptr<CvMMeshObj> TexturedQuad(Fixture& f, double u0, double du, double v0, double dv) {
    auto m = BuildMesh(fixtures::QuadWithDiagonal, &f);
    m->BeginEdit();
    CvMShader* s = m->NewShader();
    s->mTexture.mWidth = s->mTexture.mHeight = 64;
    s->mTexture.mPixels = CvImageAllocPixels(64, 64);
    for (CvMFace* face : *m->mFaces) {
      face->SetShader(s);
      CvMVertex* c[3];
      face->GetCorners(c);
      double uv[6];
      for (int i = 0; i < 3; ++i) {
        uv[2 * i] = u0 + du * c[i]->mPos.x;
        uv[2 * i + 1] = v0 + dv * c[i]->mPos.y;
      }
      face->SetCornerUVs(uv);
    }
    m->EndEdit(false);
    mMaterial = s;
    return m;
  }
  CvMShader* mMaterial = nullptr;
};

TEST_F(TextureTest, ARegionInsideOneCellGetsACroppedTextureAndCoordinatesZeroToOne) {
  struct Case {
    const char* name;
    double u0, du;
    bool cropped;
  } cases[] = {{"u 1.2..1.7", 1.2, 0.5, true}, {"u 0.9..1.1 spans a cell border", 0.9, 0.2, false}};
  for (const Case& c : cases) {
    Fixture f;
    auto m = TexturedQuad(f, c.u0, c.du, 0.25, 0.5);
    CvArray<CvMFace*> all;
    for (CvMFace* face : *m->mFaces) all.Add(face);
    m->SelectElements(&all, nullptr, nullptr);
    m->BeginEdit();
    m->FitSelectedUVToUnit();
    ASSERT_EQ(gGlobals.mErrorState, 0) << c.name;
    for (CvMFace* face : *m->mFaces) {
      EXPECT_NE(face->mShader, mMaterial) << c.name;
      CvMVertex* corner[3];
      face->GetCorners(corner);
      for (int i = 0; i < 3; ++i) {
        const double u = c.u0 + c.du * corner[i]->mPos.x;
        const double expectedU = c.cropped ? (u - c.u0) / c.du : u;
        EXPECT_NEAR(face->mCornerUV->mUV[i][0], expectedU, 1e-12) << c.name;
        EXPECT_NEAR(face->mCornerUV->mUV[i][1], corner[i]->mPos.y, 1e-12) << c.name;  // v 0.25..0.75
      }
    }
    CvMShader* made = m->mFaces->First()->mShader;
    // The crop keeps 0.2..0.7 of the width (pixels 12..44), fitted back to
    // texture sides; the whole texture stays whole.
    ASSERT_NE(made->mTexture.mPixels, nullptr) << c.name;
    EXPECT_GE(made->mTexture.mWidth, 32) << c.name;
  }
}

TEST_F(TextureTest, ShiftAndGradientAtAVertex) {
  Fixture f;
  auto m = TexturedQuad(f, 0.0, 2.0, 0.0, 3.0);
  for (CvMVertex* v : *m->mVertices) v->mScreenPos = {v->mPos.x, v->mPos.y, 1.0};
  CvVec3 gu, gv;
  m->UVGradientAtVertex(f.v[0], nullptr, &gu, &gv);
  // Per axis: the sum of d du over the sum of d squared across the four
  // corner pairs of the two triangles at the corner (0, 0).
  EXPECT_NEAR(gu.x, 6.0 / 3.0, 1e-12);
  EXPECT_NEAR(gu.y, 4.0 / 3.0, 1e-12);
  EXPECT_NEAR(gv.x, 6.0 / 3.0, 1e-12);
  EXPECT_NEAR(gv.y, 9.0 / 3.0, 1e-12);
  EXPECT_EQ(gu.z, 0.0);
  CvArray<CvMVertex*> one;
  one.Add(f.v[2]);
  m->SelectElements(nullptr, nullptr, &one);
  m->ShiftSelectedUV(0.5, 0.25);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (CvMFace* face : *m->mFaces) {
    const int i = face->CornerIndex(f.v[2]);
    if (i < 0) continue;
    EXPECT_NEAR(face->mCornerUV->mUV[i][0], 1.5, 1e-12);
    EXPECT_NEAR(face->mCornerUV->mUV[i][1], 2.75, 1e-12);
  }
  m->ExchangeUndo(false);
  for (CvMFace* face : *m->mFaces) {
    const int i = face->CornerIndex(f.v[2]);
    if (i >= 0) {
      EXPECT_NEAR(face->mCornerUV->mUV[i][0], 2.0, 1e-12);
    }
  }
}

}  // namespace mesh_obj_edge_loops_test
