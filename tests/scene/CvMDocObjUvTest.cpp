// Texture coordinates across the scene: edits of every mesh using one
// material about their common mean or extreme, rectangle toggling by
// weights, picks over several meshes, frozen layers, the mapping snapshot
// with undo and redo, the texture-layout projection and the texture-move
// support.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <set>

#include "SceneTestUtil.h"
#include "core/CvMShader.h"
#include "support/TextureDrawing.h"

namespace doc_obj_uv_test {

constexpr double kThird = 1.0 / 3.0;

class DocUvTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    mTextures.emplace();
  }
  void TearDown() override {
    mTextures.reset();
    SceneTest::TearDown();
  }
  std::optional<testsupport::TextureDrawing> mTextures;
  // A 3 x 3 grid whose material has a grey 4 x 4 texture and (u, v) =
  // (x, y) / 3 at every corner.
  CvMMeshObj* TexturedGrid(CvMDocObj& doc, CvVec3 at, Fixture* f, double scale = 1.0) {
    CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3, at, f);
    m->BeginEdit();
    CvMShader* s = m->mShaders->First();
    s->mTexture.mWidth = s->mTexture.mHeight = 4;
    s->mTexture.mPixels = CvImageAllocPixels(4, 4);
    std::fill(s->mTexture.mPixels, s->mTexture.mPixels + s->mTexture.ByteCount(), uint8_t{128});
    for (CvMVertex* v : *m->mVertices) v->mPos = {v->mPos.x * scale, v->mPos.y * scale, 0.0};
    for (CvMFace* face : *m->mFaces) {
      face->SetShader(s);
      CvMVertex* c[3];
      face->GetCorners(c);
      double w[6];
      for (int i = 0; i < 3; ++i) {
        w[2 * i] = c[i]->mPos.x / (3 * scale);
        w[2 * i + 1] = c[i]->mPos.y / (3 * scale);
      }
      face->SetCornerUVs(w);
    }
    return m;
  }
  static void Settle(CvMDocObj& doc) {
    doc.CommitUndoPoint(false);
    doc.SetOperationOpen(false);
  }
  static void MarkCornersAt(CvMMeshObj* m, CvMVertex* v) {
    CvArray<CvMUVRef> list(8);
    for (CvMFace* face : *m->mFaces) {
      const int i = face->CornerIndex(v);
      if (i >= 0) list.Add(CvMUVRef{face, kCvUVCorner, i});
    }
    m->SetUVMarks(list, true);
  }
  // The texture coordinate of every corner at the vertex, which must agree.
  static std::pair<double, double> UvAt(CvMMeshObj* m, CvMVertex* v) {
    std::pair<double, double> out{-1, -1};
    bool first = true;
    for (CvMFace* face : *m->mFaces) {
      const int i = face->CornerIndex(v);
      if (i < 0) continue;
      const std::pair<double, double> uv{face->mCornerUV->mUV[i][0], face->mCornerUV->mUV[i][1]};
      if (!first) {
        EXPECT_NEAR(uv.first, out.first, 1e-12);
        EXPECT_NEAR(uv.second, out.second, 1e-12);
      }
      out = uv;
      first = false;
    }
    return out;
  }
  struct Lists {
    CvArray<CvMMeshObj*> meshes{4};
    CvArray<CvMShader*> materials{4};
  };
  void Collect(CvMDocObj& doc, CvMMeshObj* from, Lists& out) {
    doc.CollectMeshesWithMaterial(from->mShaders->First(), out.meshes, out.materials);
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }

  // Two textured grids, a at the origin and b five units along x, settled,
  // with the lists of a's material.
  struct TwoGrids {
    CvMDocObj doc;
    Fixture fa, fb;
    CvMMeshObj* a = nullptr;
    CvMMeshObj* b = nullptr;
    Lists l;
  };
  void MakeTwoGrids(TwoGrids& g) {
    g.a = TexturedGrid(g.doc, {0, 0, 0}, &g.fa);
    g.b = TexturedGrid(g.doc, {5, 0, 0}, &g.fb);
    Settle(g.doc);
    Collect(g.doc, g.a, g.l);
  }

};

TEST_F(DocUvTest, MeshesSharingTheMaterialTurnAboutTheirCommonMean) {
  CvMDocObj doc;
  Fixture fa, fb;
  CvMMeshObj* a = TexturedGrid(doc, {0, 0, 0}, &fa);
  CvMMeshObj* b = TexturedGrid(doc, {5, 0, 0}, &fb);
  AddMesh(&doc, fixtures::Triangle, {9, 0, 0});  // untextured: not in the lists
  Settle(doc);
  Lists l;
  Collect(doc, a, l);
  ASSERT_EQ(l.meshes.mCount, 2);
  EXPECT_EQ(l.meshes[0], a);
  EXPECT_EQ(l.meshes[1], b);
  EXPECT_EQ(l.materials[1], b->mShaders->First());

  MarkCornersAt(a, fa.v[5]);  // (1/3, 1/3)
  MarkCornersAt(b, fb.v[6]);  // (2/3, 1/3)
  double mean[3];
  doc.GetMarkedUVExtent(mean, l.meshes, l.materials, -1);
  EXPECT_NEAR(mean[0], 0.5, 1e-12);
  EXPECT_NEAR(mean[1], kThird, 1e-12);
  EXPECT_EQ(mean[2], 12.0);

  ASSERT_TRUE(RunCommand(doc, [&] { doc.RotateMarkedUV(3.14159265358979323846 / 2, l.meshes, l.materials); }));
  auto pa = UvAt(a, fa.v[5]);
  auto pb = UvAt(b, fb.v[6]);
  EXPECT_NEAR(pa.first, 0.5, 1e-12);
  EXPECT_NEAR(pa.second, kThird - 1.0 / 6, 1e-12);
  EXPECT_NEAR(pb.first, 0.5, 1e-12);
  EXPECT_NEAR(pb.second, kThird + 1.0 / 6, 1e-12);
  // Unmarked corners stay.
  EXPECT_NEAR(UvAt(a, fa.v[6]).first, 2 * kThird, 1e-12);

  // Undo and redo of the whole command.
  doc.UndoRedo(false);
  EXPECT_NEAR(UvAt(a, fa.v[5]).first, kThird, 1e-12);
  EXPECT_NEAR(UvAt(b, fb.v[6]).first, 2 * kThird, 1e-12);
  doc.UndoRedo(true);
  EXPECT_NEAR(UvAt(b, fb.v[6]).second, kThird + 1.0 / 6, 1e-12);
}

TEST_F(DocUvTest, AlignScaleMirrorAndCentreAcrossTwoMeshes) {
  struct Case {
    const char* name;
    void (*op)(CvMDocObj&, Lists&);
    std::pair<double, double> a, b;  // vertex 5 of a, vertex 10 of b afterwards
  } cases[] = {
      {"align left", [](CvMDocObj& d, Lists& l) { d.AlignMarkedUV(1, l.meshes, l.materials); }, {kThird, kThird},
       {kThird, 2 * kThird}},
      {"align top", [](CvMDocObj& d, Lists& l) { d.AlignMarkedUV(0, l.meshes, l.materials); },
       {kThird, 2 * kThird}, {2 * kThird, 2 * kThird}},
      {"scale twice about the mean", [](CvMDocObj& d, Lists& l) { d.ScaleMarkedUV(2, 2, l.meshes, l.materials); },
       {0.5 - kThird, 0.5 - kThird}, {0.5 + kThird, 0.5 + kThird}},
      {"mirror across u", [](CvMDocObj& d, Lists& l) { d.MirrorMarkedUV(0, l.meshes, l.materials); },
       {2 * kThird, kThird}, {kThird, 2 * kThird}},
      {"to the centre", [](CvMDocObj& d, Lists& l) { d.SetMarkedUVToCentre(l.meshes, l.materials); }, {0.5, 0.5},
       {0.5, 0.5}},
  };
  for (const Case& c : cases) {
    TwoGrids grids;
    MakeTwoGrids(grids);
    auto& [doc, fa, fb, a, b, l] = grids;
    MarkCornersAt(a, fa.v[5]);   // (1/3, 1/3)
    MarkCornersAt(b, fb.v[10]);  // (2/3, 2/3)
    ASSERT_TRUE(RunCommand(doc, [&] { c.op(doc, l); })) << c.name;
    auto pa = UvAt(a, fa.v[5]);
    auto pb = UvAt(b, fb.v[10]);
    EXPECT_NEAR(pa.first, c.a.first, 1e-12) << c.name;
    EXPECT_NEAR(pa.second, c.a.second, 1e-12) << c.name;
    EXPECT_NEAR(pb.first, c.b.first, 1e-12) << c.name;
    EXPECT_NEAR(pb.second, c.b.second, 1e-12) << c.name;
  }
}

TEST_F(DocUvTest, RectangleToggleWeighsSidesFiveTimesCorners) {
  TwoGrids grids;
  MakeTwoGrids(grids);
  auto& [doc, fa, fb, a, b, l] = grids;
  auto counts = [&](CvMMeshObj* m) {
    int ms = 0, mc = 0, us = 0, uc = 0;
    m->MarkUVInRect(0.3, 0.3, 0.7, 0.7, m->mShaders->First(), false, &ms, &mc, &us, &uc);
    return std::make_tuple(ms, mc, us, uc);
  };
  const double lo[2] = {0.7, 0.7};  // corners in any order
  const double hi[2] = {0.3, 0.3};

  // Everything inside marked: the toggle unmarks it.
  doc.MarkUVInRect(lo, hi, l.meshes, l.materials, true, false);
  EXPECT_EQ(counts(a), std::make_tuple(8, 24, 0, 0));
  EXPECT_EQ(counts(b), std::make_tuple(8, 24, 0, 0));
  doc.MarkUVInRect(lo, hi, l.meshes, l.materials, true, true);
  EXPECT_EQ(counts(a), std::make_tuple(0, 0, 8, 24));
  EXPECT_EQ(counts(b), std::make_tuple(0, 0, 8, 24));

  // Marked: every corner inside (2 x 24 = 48), no side; unmarked: 16 sides
  // weigh 80. The unmarked weight is not below, so the rectangle marks.
  for (CvMMeshObj* m : {a, b}) {
    for (int v : {5, 6, 9, 10}) MarkCornersAt(m, (m == a ? fa : fb).v[v]);
  }
  doc.MarkUVInRect(lo, hi, l.meshes, l.materials, false, true);
  EXPECT_EQ(counts(a), std::make_tuple(8, 24, 0, 0));
  EXPECT_EQ(counts(b), std::make_tuple(8, 24, 0, 0));
}

TEST_F(DocUvTest, PickKeepsTheNearerMeshAndFrozenLayersStayUntouched) {
  TwoGrids grids;
  MakeTwoGrids(grids);
  auto& [doc, fa, fb, a, b, l] = grids;
  // b's corner at vertex 5 sits a little farther from the point than a's.
  for (CvMFace* face : *b->mFaces) {
    const int i = face->CornerIndex(fb.v[5]);
    if (i >= 0) face->mCornerUV->mUV[i][0] += 0.01;
  }
  const double point[2] = {kThird - 0.005, kThird};
  CvMMeshObj* hit = nullptr;
  CvArray<CvMUVRef> hits(8);
  doc.PickUV(point, 0.05, l.meshes, l.materials, &hit, hits);
  EXPECT_EQ(hit, a);
  EXPECT_EQ(hits.mCount, 6);
  for (const CvMUVRef& r : hits) EXPECT_EQ(r.mFace->CornerIndex(fa.v[5]), r.mIndex);

  // b's layer frozen: marks and moves pass it by, and its picks are not
  // offered.
  doc.SetLayerCount(2);
  doc.SetLayerFlags(1, true, false);
  b->SetLayer(1);
  MarkCornersAt(a, fa.v[5]);
  MarkCornersAt(b, fb.v[5]);
  const auto before = UvAt(b, fb.v[5]);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.TranslateMarkedUV(0.1, 0.2, nullptr, nullptr, l.meshes, l.materials); }));
  EXPECT_NEAR(UvAt(a, fa.v[5]).first, kThird + 0.1, 1e-12);
  EXPECT_EQ(UvAt(b, fb.v[5]), before);
  const double farPoint[2] = {kThird + 0.011, kThird};
  doc.PickUV(farPoint, 0.005, l.meshes, l.materials, &hit, hits);
  EXPECT_EQ(hit, nullptr);
  EXPECT_FALSE(doc.HasUVOutsideRange(a->mShaders->First()));
}

TEST_F(DocUvTest, SeparateThenTheQuadHalvesAgree) {
  CvMDocObj doc;
  Fixture fa;
  CvMMeshObj* a = TexturedGrid(doc, {0, 0, 0}, &fa);
  Settle(doc);
  Lists l;
  Collect(doc, a, l);
  MarkCornersAt(a, fa.v[5]);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.SeparateMarkedUV(l.meshes, l.materials); }));
  // Six corners at vertex 5, spaced by 1e-7 and then evened out across
  // each quad's diagonal: the quads lower-left of 5 (diagonal 0-5) and
  // upper-right (5-10) hold vertex 5 in both halves.
  std::set<double> values;
  for (CvMFace* face : *a->mFaces) {
    const int i = face->CornerIndex(fa.v[5]);
    if (i < 0) continue;
    values.insert(face->mCornerUV->mUV[i][0]);
    EXPECT_NEAR(face->mCornerUV->mUV[i][0], kThird, 1e-6);
    CvMFace* partner = nullptr;
    CvMLine* lines[5];
    CvMVertex* quad[4];
    ASSERT_EQ(GetFacePolygon(face, &partner, lines, quad), 4);
    const int k = partner->CornerIndex(fa.v[5]);
    if (k >= 0) {
      EXPECT_EQ(face->mCornerUV->mUV[i][0], partner->mCornerUV->mUV[k][0]);
    }
  }
  EXPECT_EQ(values.size(), 4u);
}

TEST_F(DocUvTest, AppliedMappingComesBackAfterUndoAndRedo) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle);
  Settle(doc);
  b->SetSelected(true);
  a->SetSelected(true);
  CvMTexMapping got;
  b->mTexMapping.mFeather = 9;
  ASSERT_TRUE(doc.GetSelectedMapping(got));
  EXPECT_EQ(got.mFeather, 9);  // b was selected first

  CvMTexMapping mapping;
  mapping.mShadowMode = 2;
  mapping.mShadowOpacity = 0.25;
  doc.ApplyMapping(mapping);
  doc.SetOperationOpen(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(a->mTexMapping.mShadowMode, 2);
  EXPECT_EQ(b->mTexMapping.mShadowOpacity, 0.25);
  EXPECT_TRUE(doc.CanUndoRedo(false));
  doc.UndoRedo(false);
  EXPECT_EQ(a->mTexMapping.mShadowMode, 0);
  EXPECT_EQ(b->mTexMapping.mFeather, 9);
  EXPECT_EQ(b->mTexMapping.mShadowOpacity, 0.5);
  doc.UndoRedo(true);
  EXPECT_EQ(a->mTexMapping.mShadowMode, 2);
  EXPECT_EQ(b->mTexMapping.mShadowMode, 2);
  // The next command's commit drops the snapshot.
  doc.CommitUndoPoint(false);
  EXPECT_EQ(doc.mMappingSnapshotState, 0);

  doc.SelectAllObjects(false);
  got.mFeather = 1;
  EXPECT_FALSE(doc.GetSelectedMapping(got));
  EXPECT_EQ(got.mFeather, 1);
}

TEST_F(DocUvTest, TheLayoutProjectionTakesTheLargestCandidate) {
  CvMDocObj doc;
  Fixture fa, fb;
  CvMMeshObj* small = TexturedGrid(doc, {0, 0, 0}, &fa);
  CvMMeshObj* large = TexturedGrid(doc, {10, 0, 0}, &fb, 2.0);
  Settle(doc);
  small->SetSelected(true);
  large->SetSelected(true);
  CvArray<CvMFace*> faces(32);
  const bool several = doc.ProjectSelection(false, faces, nullptr);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(several);
  EXPECT_EQ(faces.mCount, large->mFaces->CountElements());
  std::set<CvMFace*> own;
  for (CvMFace* face : *large->mFaces) own.insert(face);
  for (CvMFace* face : faces) {
    EXPECT_EQ(own.count(face), 1u);
    CvMVertex* c[3];
    face->GetCorners(c);
    // Planar, seen without a view: u runs from 1 at the left edge to 0.
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(face->mCornerUV->mUV[i][0], 1.0 - c[i]->mPos.x / 6, 1e-12);
      EXPECT_NEAR(face->mCornerUV->mUV[i][1], c[i]->mPos.y / 6, 1e-12);
    }
  }
  // The export takes the projection back.
  doc.UndoRedo(false);
  CvMFace* face = large->mFaces->First();
  CvMVertex* c[3];
  face->GetCorners(c);
  EXPECT_NEAR(face->mCornerUV->mUV[0][0], c[0]->mPos.x / 6, 1e-12);

  // Elements of one mesh selected, no object: one candidate.
  doc.SelectAllObjects(false);
  CvArray<CvMVertex*> one;
  one.Add(fa.v[0]);
  small->SelectElements(nullptr, nullptr, &one);
  EXPECT_FALSE(doc.ProjectSelection(true, faces, nullptr));
  EXPECT_EQ(faces.mCount, small->mFaces->CountElements());
}

TEST_F(DocUvTest, TheLayoutProjectionWithNothingSelectedFails) {
  CvMDocObj doc;
  Fixture fa;
  CvMMeshObj* a = TexturedGrid(doc, {0, 0, 0}, &fa);
  Settle(doc);
  const auto before = UvAt(a, fa.v[5]);
  CvArray<CvMFace*> faces(8);
  EXPECT_FALSE(doc.ProjectSelection(false, faces, nullptr));
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(faces.mCount, 0);
  CvClearError();
  EXPECT_EQ(UvAt(a, fa.v[5]), before);
}

TEST_F(DocUvTest, TextureMoveShiftsAndAveragesGradients) {
  CvMDocObj doc;
  Fixture fa;
  CvMMeshObj* a = TexturedGrid(doc, {0, 0, 0}, &fa);
  Settle(doc);
  // Nothing selected: no vertex to average over.
  CvVec3 u, v;
  doc.GetSelectionTextureAxes(&u, &v);
  EXPECT_EQ(u.x, 0.5);
  EXPECT_EQ(u.y, 0.5);
  EXPECT_EQ(v.x, 0.5);
  EXPECT_EQ(v.y, 0.5);

  // Screen positions as the positions: u = x / 3 changes 1/3 per unit x.
  for (CvMVertex* x : *a->mVertices) x->mScreenPos = {x->mPos.x, x->mPos.y, 0.0};
  CvArray<CvMVertex*> one;
  one.Add(fa.v[5]);
  a->SelectElements(nullptr, nullptr, &one);
  doc.GetSelectionTextureAxes(&u, &v);
  // Per axis over the twelve corner pairs of the six faces at vertex 5:
  // sum(dx du) / sum(dx^2) = 1/3; across, sum(dy du) / sum(dy^2) =
  // (4/3) / 8.
  EXPECT_NEAR(u.x, kThird, 1e-12);
  EXPECT_NEAR(u.y, 1.0 / 6, 1e-12);
  EXPECT_NEAR(v.x, 1.0 / 6, 1e-12);
  EXPECT_NEAR(v.y, kThird, 1e-12);

  ASSERT_TRUE(RunCommand(doc, [&] {
    doc.BeginTextureMove();
    doc.ShiftTextureAtVertices(0.1, -0.1);
  }));
  auto p = UvAt(a, fa.v[5]);
  EXPECT_NEAR(p.first, kThird - 0.1, 1e-12);
  EXPECT_NEAR(p.second, kThird + 0.1, 1e-12);
  EXPECT_NEAR(UvAt(a, fa.v[6]).first, 2 * kThird, 1e-12);
  doc.UndoRedo(false);
  EXPECT_NEAR(UvAt(a, fa.v[5]).first, kThird, 1e-12);

  // With the object selected every vertex moves.
  a->DeselectAll();
  a->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ShiftTextureAtVertices(0.5, 0.0); }));
  EXPECT_NEAR(UvAt(a, fa.v[0]).first, -0.5, 1e-12);
  EXPECT_NEAR(UvAt(a, fa.v[15]).first, 0.5, 1e-12);
}

}  // namespace doc_obj_uv_test
