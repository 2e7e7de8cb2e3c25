// Texture-coordinate editing on the mesh: corner and side marks, picks and
// texture-connected collections, rectangle marking, the moves of marked
// corners, separation, and the layout drawn into a picture.
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <utility>

#include "SelectionSets.h"
#include "TopologyTestUtil.h"
#include "core/CvImage.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "support/TextureDrawing.h"

namespace mesh_obj_tex_coords_test {

constexpr double kThird = 1.0 / 3.0;

class UvTest : public TopoTest {
 protected:
  void SetUp() override {
    TopoTest::SetUp();
    mTextures.emplace();
    gGlobals.mPrefs = nullptr;
  }
  void TearDown() override {
    mTextures.reset();
    TopoTest::TearDown();
  }
  std::optional<testsupport::TextureDrawing> mTextures;

  // The shape with an 8 x 8 texture and (u, v) = uv(position) at every
  // corner, committed.
  std::unique_ptr<CvMMeshObj> Textured(Fixture (*build)(MeshSink&), Fixture& f,
                                       std::function<std::pair<double, double>(const CvVec3&)> uv) {
    auto m = BuildMesh(build, &f);
    m->BeginEdit();
    mMaterial = m->NewShader();
    mMaterial->mTexture.mWidth = mMaterial->mTexture.mHeight = 8;
    mMaterial->mTexture.mPixels = CvImageAllocPixels(8, 8);
    for (CvMFace* face : *m->mFaces) {
      face->SetShader(mMaterial);
      CvMVertex* c[3];
      face->GetCorners(c);
      double w[6];
      for (int i = 0; i < 3; ++i) std::tie(w[2 * i], w[2 * i + 1]) = uv(c[i]->mPos);
      face->SetCornerUVs(w);
    }
    m->EndEdit(false);
    return m;
  }
  // The 3 x 3 grid with (u, v) = (x, y) / 3.
  std::unique_ptr<CvMMeshObj> Grid(Fixture& f) {
    return Textured(fixtures::Grid3x3, f, [](const CvVec3& p) { return std::make_pair(p.x / 3, p.y / 3); });
  }

  static int CornerMarks(CvMMeshObj& m) {
    int n = 0;
    for (CvMFace* face : *m.mFaces) {
      for (int i = 0; i < 3; ++i) n += face->HasUVCornerMark(i);
    }
    return n;
  }
  static int SideMarks(CvMMeshObj& m) {
    int n = 0;
    for (CvMFace* face : *m.mFaces) {
      for (int i = 0; i < 3; ++i) n += face->HasUVSideMark(i);
    }
    return n;
  }
  // Marks every texture corner at the vertex.
  static void MarkCornersAt(CvMMeshObj& m, CvMVertex* v) {
    CvArray<CvMUVRef> list(8);
    for (CvMFace* face : *m.mFaces) {
      const int i = face->CornerIndex(v);
      if (i >= 0) list.Add(CvMUVRef{face, kCvUVCorner, i});
    }
    m.SetUVMarks(list, true);
  }
  static std::set<std::pair<CvMFace*, int>> Corners(const CvArray<CvMUVRef>& list, int kind = kCvUVCorner) {
    std::set<std::pair<CvMFace*, int>> out;
    for (const CvMUVRef& r : list) {
      if (r.mKind == kind) out.insert({r.mFace, r.mIndex});
    }
    return out;
  }
  static std::set<std::pair<CvMFace*, int>> CornersAt(CvMMeshObj& m, CvMVertex* v) {
    std::set<std::pair<CvMFace*, int>> out;
    for (CvMFace* face : *m.mFaces) {
      const int i = face->CornerIndex(v);
      if (i >= 0) out.insert({face, i});
    }
    return out;
  }

  CvMShader* mMaterial = nullptr;
};

TEST_F(UvTest, MarksFollowTheSelectionAndGoBack) {
  Fixture f;
  auto m = Grid(f);
  CvArray<CvMVertex*> vertices;
  vertices.Add(f.v[5]);
  CvArray<CvMLine*> lines;
  lines.Add(f.v[5]->LineTo(f.v[6]));
  m->SelectElements(nullptr, &lines, &vertices);
  m->MarkUVFromSelection(mMaterial);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // The line's ends are selected with it: the six faces around each of 5
  // and 6; the line borders two faces.
  EXPECT_EQ(CornerMarks(*m), 12);
  EXPECT_EQ(SideMarks(*m), 2);
  for (CvMFace* face : *m->mFaces) {
    CvMVertex* c[3];
    face->GetCorners(c);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(face->HasUVCornerMark(i), c[i] == f.v[5] || c[i] == f.v[6]);
  }

  m->DeselectAll();
  m->SelectFromUVMarks(mMaterial);
  EXPECT_EQ(SelectedLines(*m), std::set<CvMLine*>({f.v[5]->LineTo(f.v[6])}));
  EXPECT_EQ(SelectedVertices(*m), std::set<CvMVertex*>({f.v[5], f.v[6]}));

  // Clearing takes undo copies, so undo brings the marks back.
  m->EndEdit(false);
  m->ClearUVMarks();
  EXPECT_EQ(CornerMarks(*m) + SideMarks(*m), 0);
  m->ExchangeUndo(false);
  EXPECT_EQ(CornerMarks(*m), 12);
}

TEST_F(UvTest, PickFindsTheNearestCornerElseASideWithWhatIsConnected) {
  Fixture f;
  auto m = Grid(f);
  CvArray<CvMUVRef> hits(8);
  double distance = -1.0;

  // Near the corner of vertex 5: its six texture corners.
  m->PickUV(kThird + 0.01, kThird, 0.05, mMaterial, &hits, &distance);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_NEAR(distance, 0.01, 1e-12);
  EXPECT_EQ(hits.mCount, 6);
  EXPECT_EQ(Corners(hits), CornersAt(*m, f.v[5]));

  // Near the middle of side 5-6 only: both ends' corners and the two sides
  // along line 5-6.
  m->PickUV(0.5, kThird + 0.02, 0.05, mMaterial, &hits, &distance);
  EXPECT_NEAR(distance, 0.02, 1e-12);
  auto ends = CornersAt(*m, f.v[5]);
  for (auto c : CornersAt(*m, f.v[6])) ends.insert(c);
  EXPECT_EQ(Corners(hits), ends);
  CvMLine* line = f.v[5]->LineTo(f.v[6]);
  std::set<std::pair<CvMFace*, int>> sides;
  for (CvMFace* face : {line->mFaceA, line->mFaceB}) {
    CvMLine* l[3];
    face->GetLines(l);
    for (int i = 0; i < 3; ++i) {
      if (l[i] == line) sides.insert({face, i});
    }
  }
  EXPECT_EQ(Corners(hits, kCvUVSide), sides);
  EXPECT_EQ(hits.mCount, 14);

  // Nothing within the radius: neither output changes.
  hits.mCount = 3;
  distance = 7.0;
  m->PickUV(0.5, 0.5, 0.01, mMaterial, &hits, &distance);
  EXPECT_EQ(hits.mCount, 3);
  EXPECT_EQ(distance, 7.0);
}

TEST_F(UvTest, EqualDistancesGoToTheCornerMetFirst) {
  Fixture f;
  auto m = Grid(f);
  CvMVertex* first = nullptr;
  for (CvMFace* face : *m->mFaces) {
    if (face->CornerIndex(f.v[5]) >= 0 || face->CornerIndex(f.v[6]) >= 0) {
      CvMVertex* c[3];
      face->GetCorners(c);
      for (CvMVertex* v : c) {
        if (first == nullptr && (v == f.v[5] || v == f.v[6])) first = v;
      }
      break;
    }
  }
  ASSERT_NE(first, nullptr);
  CvArray<CvMUVRef> hits(8);
  double distance = 0.0;
  m->PickUV(0.5, kThird, 0.2, mMaterial, &hits, &distance);
  EXPECT_NEAR(distance, 1.0 / 6.0, 1e-12);
  EXPECT_EQ(Corners(hits), CornersAt(*m, first));
}

TEST_F(UvTest, ACornerOnASeamCollectsOnlyItsOwnValue) {
  Fixture f;
  auto m = Grid(f);
  // One face at vertex 5 takes another value there.
  CvMFace* odd = nullptr;
  for (CvMFace* face : *m->mFaces) {
    if (face->CornerIndex(f.v[5]) >= 0) odd = face;
  }
  const int k = odd->CornerIndex(f.v[5]);
  odd->mCornerUV->mUV[k][0] = 0.9;
  odd->mCornerUV->mUV[k][1] = 0.9;
  CvArray<CvMUVRef> hits(8);
  double distance = 0.0;
  m->PickUV(0.9, 0.9, 0.01, mMaterial, &hits, &distance);
  ASSERT_EQ(hits.mCount, 1);
  EXPECT_EQ(hits[0].mFace, odd);
  // The other five corners at vertex 5 stay one point.
  hits.mCount = 0;
  for (CvMFace* face : *m->mFaces) {
    if (face != odd && face->CornerIndex(f.v[5]) >= 0) {
      m->CollectUVConnected(CvMUVRef{face, kCvUVCorner, face->CornerIndex(f.v[5])}, &hits);
      break;
    }
  }
  EXPECT_EQ(hits.mCount, 5);
}

TEST_F(UvTest, AMarkedSideSpreadsToWhatIsConnectedToIt) {
  Fixture f;
  auto m = Grid(f);
  // Side 5-6 of one of its two faces only.
  CvMLine* line = f.v[5]->LineTo(f.v[6]);
  CvMFace* face = line->mFaceA;
  CvMLine* l[3];
  face->GetLines(l);
  CvArray<CvMUVRef> one(1);
  for (int i = 0; i < 3; ++i) {
    if (l[i] == line) one.Add(CvMUVRef{face, kCvUVSide, i});
  }
  m->SetUVMarks(one, true);
  EXPECT_EQ(SideMarks(*m), 1);
  m->MarkUVConnectedToMarkedSides();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // Both faces along the line, and every texture corner at 5 and 6.
  EXPECT_EQ(SideMarks(*m), 2);
  EXPECT_EQ(CornerMarks(*m), 12);
  CvMLine* lb[3];
  line->mFaceB->GetLines(lb);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(line->mFaceB->HasUVSideMark(i), lb[i] == line);
}

TEST_F(UvTest, RectangleMarksStrictlyInsideAndCounts) {
  Fixture f;
  auto m = Grid(f);
  int ms = -1, mc = -1, us = -1, uc = -1;
  // Around the middle quad: the corners of 5, 6, 9, 10 and the four sides
  // between them (two faces each); the hidden diagonal does not count.
  m->MarkUVInRect(0.3, 0.3, 0.7, 0.7, mMaterial, true, &ms, &mc, &us, &uc);
  EXPECT_EQ(std::make_tuple(ms, mc, us, uc), std::make_tuple(0, 0, 8, 24));
  EXPECT_EQ(CornerMarks(*m), 0);  // counting changes nothing

  m->MarkUVInRect(0.3, 0.3, 0.7, 0.7, mMaterial, true);
  EXPECT_EQ(CornerMarks(*m), 24);
  EXPECT_EQ(SideMarks(*m), 8);
  m->MarkUVInRect(0.3, 0.3, 0.7, 0.7, mMaterial, false, &ms, &mc, &us, &uc);
  EXPECT_EQ(std::make_tuple(ms, mc, us, uc), std::make_tuple(8, 24, 0, 0));

  // A corner exactly on the border is outside.
  m->ClearUVMarks();
  m->MarkUVInRect(kThird, kThird, 0.7, 0.7, mMaterial, true);
  for (CvMFace* face : *m->mFaces) {
    const int i = face->CornerIndex(f.v[5]);
    if (i >= 0) {
      EXPECT_FALSE(face->HasUVCornerMark(i));
    }
    const int j = face->CornerIndex(f.v[10]);
    if (j >= 0) {
      EXPECT_TRUE(face->HasUVCornerMark(j));
    }
  }
}

TEST_F(UvTest, MovesOfMarkedCornersComputedByHand) {
  using Map = std::pair<double, double> (*)(double, double);
  struct Case {
    const char* name;
    std::function<void(CvMMeshObj&, CvMShader*)> op;
    Map expected;
  } cases[] = {
      {"translate", [](CvMMeshObj& m, CvMShader* s) { m.TranslateMarkedUV(0.25, -0.5, s); },
       [](double u, double v) { return std::make_pair(u + 0.25, v - 0.5); }},
      {"rotate a quarter turn about (0.5, 1/3)",
       [](CvMMeshObj& m, CvMShader* s) { m.RotateMarkedUV(0.5, kThird, 3.14159265358979323846 / 2, s); },
       [](double u, double v) { return std::make_pair(0.5 - (v - kThird), kThird + (u - 0.5)); }},
      {"scale 2 by 3 about the origin", [](CvMMeshObj& m, CvMShader* s) { m.ScaleMarkedUV(0, 0, 2, 3, s); },
       [](double u, double v) { return std::make_pair(2 * u, 3 * v); }},
      {"mirror about u = 0.5", [](CvMMeshObj& m, CvMShader* s) { m.MirrorMarkedUV(0, s, 0.5, 0.9); },
       [](double u, double v) { return std::make_pair(1.0 - u, v); }},
      {"mirror about v = 0.9", [](CvMMeshObj& m, CvMShader* s) { m.MirrorMarkedUV(1, s, 0.5, 0.9); },
       [](double u, double v) { return std::make_pair(u, 1.8 - v); }},
      {"align left", [](CvMMeshObj& m, CvMShader* s) { m.AlignMarkedUV(1, s, 0.1, 0.8); },
       [](double, double v) { return std::make_pair(0.1, v); }},
      {"align top", [](CvMMeshObj& m, CvMShader* s) { m.AlignMarkedUV(0, s, 0.1, 0.8); },
       [](double u, double) { return std::make_pair(u, 0.8); }},
      {"set", [](CvMMeshObj& m, CvMShader* s) { m.SetMarkedUV(s, 0.4, 0.6); },
       [](double, double) { return std::make_pair(0.4, 0.6); }},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto m = Grid(f);
    MarkCornersAt(*m, f.v[5]);
    MarkCornersAt(*m, f.v[6]);
    m->EndEdit(false);
    c.op(*m, mMaterial);
    ASSERT_EQ(gGlobals.mErrorState, 0) << c.name;
    for (CvMFace* face : *m->mFaces) {
      CvMVertex* corner[3];
      face->GetCorners(corner);
      for (int i = 0; i < 3; ++i) {
        const double u = corner[i]->mPos.x / 3;
        const double v = corner[i]->mPos.y / 3;
        const auto want = face->HasUVCornerMark(i) ? c.expected(u, v) : std::make_pair(u, v);
        EXPECT_NEAR(face->mCornerUV->mUV[i][0], want.first, 1e-12) << c.name;
        EXPECT_NEAR(face->mCornerUV->mUV[i][1], want.second, 1e-12) << c.name;
      }
    }
    // One undo step takes the move back.
    m->ExchangeUndo(false);
    for (CvMFace* face : *m->mFaces) {
      CvMVertex* corner[3];
      face->GetCorners(corner);
      for (int i = 0; i < 3; ++i) EXPECT_NEAR(face->mCornerUV->mUV[i][0], corner[i]->mPos.x / 3, 1e-12) << c.name;
    }
  }
}

TEST_F(UvTest, ExtentOfMarkedCorners) {
  Fixture f;
  // v = 0.2, 0.7, 0.5 at x = 0, 1, 2 of the bottom row.
  auto m = Textured(fixtures::Grid3x3, f, [](const CvVec3& p) {
    const double bottom[4] = {0.2, 0.7, 0.5, 0.1};
    return std::make_pair(p.x / 3, p.y == 0 ? bottom[static_cast<int>(p.x)] : 1.0);
  });
  for (int i : {0, 1, 2}) MarkCornersAt(*m, f.v[i]);
  struct Case {
    int mode;
    double u, v;
  } cases[] = {{0, 0.0, 0.7}, {2, 0.0, 0.2}, {1, 0.0, 0.2}, {3, 2.0 / 3, 0.2}};
  for (const Case& c : cases) {
    double acc[2] = {0, 0};
    int count = 0;
    m->MarkedUVExtent(mMaterial, acc, &count, c.mode);
    // The first marked corner starts the extreme; only the mode's own
    // coordinate is compared afterwards.
    if (c.mode == 0 || c.mode == 2) {
      EXPECT_NEAR(acc[1], c.v, 1e-12) << c.mode;
    } else {
      EXPECT_NEAR(acc[0], c.u, 1e-12) << c.mode;
    }
  }
  double sum[2] = {0, 0};
  int count = 0;
  m->MarkedUVExtent(mMaterial, sum, &count, -1);
  // Vertex 0 has two faces, 1 and 2 three each.
  EXPECT_EQ(count, 2 + 3 + 3);
  EXPECT_NEAR(sum[1], 2 * 0.2 + 3 * 0.7 + 3 * 0.5, 1e-12);
}

TEST_F(UvTest, SeparateSpacesTheConnectedCornersAndQuadHalvesAgree) {
  Fixture f;
  auto m = Textured(fixtures::Cube, f, [](const CvVec3& p) { return std::make_pair(0.5 * p.x + 0.25 * p.z, 0.5 * p.y); });
  // Cube corner 1 (1, 0, 0): four faces, (0.5, 0).
  MarkCornersAt(*m, f.v[1]);
  m->EndEdit(false);
  CvArray<CvMUVRef> expectedOrder(8);
  for (CvMFace* face : *m->mFaces) {
    const int i = face->CornerIndex(f.v[1]);
    if (i >= 0) {
      m->CollectUVConnected(CvMUVRef{face, kCvUVCorner, i}, &expectedOrder);
      break;
    }
  }
  ASSERT_EQ(expectedOrder.mCount, 4);
  m->SeparateMarkedUV(mMaterial);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (int j = 0; j < expectedOrder.mCount; ++j) {
    const CvMUVRef& r = expectedOrder[j];
    EXPECT_NEAR(r.mFace->mCornerUV->mUV[r.mIndex][0], 0.5 + j * 1e-7, 1e-12) << j;
    EXPECT_NEAR(r.mFace->mCornerUV->mUV[r.mIndex][1], 0.0 + j * 1e-7, 1e-12) << j;
  }
  // A later pick finds one corner only.
  CvArray<CvMUVRef> hits(8);
  double distance = 0.0;
  m->PickUV(0.5 + 1e-7, 1e-7, 1e-8, mMaterial, &hits, &distance);
  EXPECT_EQ(hits.mCount, 1);

  // The two halves of the x = 1 quad (1, 3, 7, 5) both hold corner 1; after
  // the copy they agree on it, taking the half visited last.
  m->CopyUVAcrossQuadDiagonals(mMaterial);
  for (CvMFace* face : *m->mFaces) {
    CvMFace* partner = nullptr;
    CvMLine* lines[5];
    CvMVertex* quad[4];
    if (GetFacePolygon(face, &partner, lines, quad) != 4) continue;
    CvMVertex* c[3];
    face->GetCorners(c);
    for (int i = 0; i < 3; ++i) {
      const int k = partner->CornerIndex(c[i]);
      if (k < 0) continue;
      EXPECT_EQ(face->mCornerUV->mUV[i][0], partner->mCornerUV->mUV[k][0]);
      EXPECT_EQ(face->mCornerUV->mUV[i][1], partner->mCornerUV->mUV[k][1]);
    }
  }
}

TEST_F(UvTest, OutsideRangeLimitIsInclusive) {
  struct Case {
    double value;
    bool outside;
  } cases[] = {{1.1, false}, {1.1000001, true}, {-0.1, false}, {-0.1000001, true}};
  for (const Case& c : cases) {
    Fixture f;
    auto m = Grid(f);
    m->mFaces->First()->mCornerUV->mUV[1][1] = c.value;
    EXPECT_EQ(m->HasUVOutsideRange(mMaterial), c.outside) << c.value;
  }
  Fixture f;
  auto m = Grid(f);
  EXPECT_EQ(m->FindEqualMaterial(mMaterial), mMaterial);
}

// ---------------------------------------------------------------------------
// The layout drawing

class UvLayoutTest : public UvTest {
 protected:
  // A 40 x 40 white picture; (u, v) in 0..1 maps to x 5..35 and y 35..5.
  void SetUp() override {
    UvTest::SetUp();
    mImage.mWidth = mImage.mHeight = 40;
    mImage.mPixels = CvImageAllocPixels(40, 40);
    std::fill(mImage.mPixels, mImage.mPixels + mImage.ByteCount(), uint8_t{255});
    mPane.mImage = &mImage;
    mPane.mOriginX = 5;
    mPane.mOriginY = 35;
    mPane.mScaleX = 30;
    mPane.mScaleY = -30;
    mPrefs.mColPoly = {10, 20, 30};
    mPrefs.mColSelect = {200, 0, 0};
    mPrefs.mColSymm = {0, 150, 0};
    gGlobals.mPrefs = &mPrefs;
  }
  // Pixel (x, y) from the top, as 0x00BBGGRR.
  CvColorRef At(int x, int y) const {
    const uint8_t* p = mImage.mPixels + (static_cast<size_t>(39 - y) * 40 + x) * 4;
    return CvRgb(p[0], p[1], p[2]);
  }
  // How many pixels of column x (rows from..to) have the colour.
  int Run(int x, int from, int to, CvColorRef c) const {
    int n = 0;
    for (int y = from; y <= to; ++y) n += At(x, y) == c;
    return n;
  }
  std::unique_ptr<CvMMeshObj> Quad(Fixture& f) {
    return Textured(fixtures::QuadWithDiagonal, f, [](const CvVec3& p) { return std::make_pair(p.x, p.y); });
  }

  CvImage mImage;
  CvUVPane mPane;
  CvPrefs mPrefs;
  static constexpr CvColorRef kWhite = CvRgb(255, 255, 255);
};

TEST_F(UvLayoutTest, SidesAndCornerSquaresBySize) {
  Fixture f;
  auto m = Quad(f);
  // Mark the bottom side (corners 0 and 1 of the face holding line 0-1) and
  // corner 1's texture corners.
  CvMLine* bottom = f.v[0]->LineTo(f.v[1]);
  CvMFace* face = bottom->mFaceA != nullptr ? bottom->mFaceA : bottom->mFaceB;
  CvMLine* l[3];
  face->GetLines(l);
  CvArray<CvMUVRef> list(4);
  for (int i = 0; i < 3; ++i) {
    if (l[i] == bottom) list.Add(CvMUVRef{face, kCvUVSide, i});
  }
  m->SetUVMarks(list, true);
  MarkCornersAt(*m, f.v[1]);
  m->DrawUVLayout(&mPane, mMaterial, true, false, true);

  const CvColorRef poly = CvRgb(10, 20, 30);
  const CvColorRef select = CvRgb(200, 0, 0);
  // The marked bottom side (y = 35) is two pixels wide; the unmarked top
  // side (y = 5) one; the hidden diagonal is not drawn.
  EXPECT_EQ(Run(20, 30, 39, select), 2);
  EXPECT_EQ(At(20, 35), select);
  EXPECT_EQ(At(20, 34), select);
  EXPECT_EQ(Run(20, 0, 10, poly), 1);
  EXPECT_EQ(At(20, 5), poly);
  EXPECT_EQ(At(20, 20), kWhite);
  // Corner 0 at (5, 35): an unmarked 4-pixel square, x 3..6; corner 1 at
  // (35, 35): a marked 6-pixel square, x 32..37.
  int unmarked = 0;
  int marked = 0;
  for (int x = 0; x < 40; ++x) {
    unmarked += At(x, 33) == poly && x < 20;
    marked += At(x, 33) == select && x >= 20;
  }
  EXPECT_EQ(unmarked, 4);
  EXPECT_EQ(At(3, 33), poly);
  EXPECT_EQ(At(6, 33), poly);
  EXPECT_EQ(marked, 6);
  EXPECT_EQ(At(32, 32), select);
  EXPECT_EQ(At(37, 37), select);
  EXPECT_EQ(At(38, 38), kWhite);
}

TEST_F(UvLayoutTest, FrozenLayersAndTheQuickOutline) {
  struct Case {
    const char* name;
    bool editable, outlineOnly;
    CvColorRef side;
  } cases[] = {{"frozen", false, false, CvRgb(0, 150, 0)}, {"outline", true, true, CvRgb(0, 0, 0)}};
  for (const Case& c : cases) {
    std::fill(mImage.mPixels, mImage.mPixels + mImage.ByteCount(), uint8_t{255});
    Fixture f;
    auto m = Quad(f);
    MarkCornersAt(*m, f.v[1]);
    m->DrawUVLayout(&mPane, mMaterial, c.editable, c.outlineOnly, false);
    EXPECT_EQ(At(20, 35), c.side) << c.name;
    EXPECT_EQ(Run(20, 30, 39, c.side), 1) << c.name;
    // No corner squares.
    EXPECT_EQ(At(33, 33), kWhite) << c.name;
    EXPECT_EQ(At(3, 33), kWhite) << c.name;
  }
}

}  // namespace mesh_obj_tex_coords_test
