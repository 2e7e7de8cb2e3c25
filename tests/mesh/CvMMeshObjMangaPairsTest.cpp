// Manga mirror pairing on the mesh: the pairing direction and its quality,
// the 3D rebuild against hand-computed positions, the partner point on a
// line, the automatic search on a small symmetric drawing (partners handed
// back through the copy links), its refusal when the step budget is spent,
// and leaving manga mode towards symmetric editing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "MangaDrawing.h"
#include "TopologyTestUtil.h"
#include "core/CvMClipboard.h"
#include "mesh/CvMPairSearch.h"

namespace mesh_obj_manga_pairs_test {

using manga::Draw;
using manga::DrawFace;
using manga::FacePairs;

void Pair(CvMVertex* a, CvMVertex* b) {
  a->mPartner = b;
  b->mPartner = a;
}

class MangaTest : public TopoTest {
 protected:
  void SetUp() override {
    TopoTest::SetUp();
    CvMClipboard& clip = CvMClipboard::Get();
    mFlag = clip.mMangaOutlineFlag;
    mWidth = clip.mMangaOutlineWidth;
    clip.mMangaOutlineFlag = 0;
    clip.mMangaOutlineWidth = 0.5;
  }
  void TearDown() override {
    CvMClipboard& clip = CvMClipboard::Get();
    clip.mMangaOutlineFlag = mFlag;
    clip.mMangaOutlineWidth = mWidth;
    TopoTest::TearDown();
  }
  uint8_t mFlag = 0;
  double mWidth = 0.0;
};

// A working copy of `source` whose vertices link back to it, as the scene
// prepares its merged mesh.
std::unique_ptr<CvMMeshObj> LinkedCopy(CvMMeshObj& source) {
  source.ClearCopyLinks();
  std::unique_ptr<CvMMeshObj> copy(static_cast<CvMMeshObj*>(source.Clone()));
  copy->RemapPartnersToCopies();
  source.LinkCopiesBack();
  return copy;
}

TEST_F(MangaTest, PairDirectionAndQualityFollowThePairs) {
  struct Row {
    const char* name;
    int pairs;  // pairs at x = +-1, one above the other
    CvVec3 direction;
    int quality;
  };
  const Row rows[] = {
      {"no pair", 0, {1, 0, 0}, 0},
      {"one pair: two counted vertices", 1, {1, 0, 0}, 1},
      {"four pairs: eight counted vertices", 4, {1, 0, 0}, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvMMeshObj mesh;
    for (int i = 0; i < r.pairs; ++i) Pair(mesh.NewVertexAt({1, double(i), 0}), mesh.NewVertexAt({-1, double(i), 0}));
    mesh.NewVertexAt({5, 5, 0});  // unpaired: not counted
    CvVec3 d;
    int quality = -1;
    mesh.PairDirection(&d, &quality);
    EXPECT_EQ(quality, r.quality);
    EXPECT_NEAR(d.x, r.direction.x, 1e-12);
    EXPECT_NEAR(d.y, r.direction.y, 1e-12);
    EXPECT_NEAR(d.z, r.direction.z, 1e-12);
    EXPECT_EQ(mesh.AllVerticesPaired(), 0);
  }
  // A slanted pair: the direction is the normalised difference, x >= 0.
  CvMMeshObj slanted;
  Pair(slanted.NewVertexAt({-2, 1, 0}), slanted.NewVertexAt({2, -2, 0}));
  CvVec3 d;
  slanted.PairDirection(&d, nullptr);
  EXPECT_NEAR(d.x, 0.8, 1e-12);
  EXPECT_NEAR(d.y, -0.6, 1e-12);
  EXPECT_EQ(slanted.AllVerticesPaired(), 1);
  // Partners drawn on one point give no direction: the view axis.
  CvMMeshObj stacked;
  Pair(stacked.NewVertexAt({1, 1, 0}), stacked.NewVertexAt({1, 1, 0}));
  stacked.PairDirection(&d, nullptr);
  EXPECT_EQ(d.z, 1.0);
}

TEST_F(MangaTest, RebuildTurnsTheDrawingIntoASymmetricShape) {
  // theta = (0.5 * 0.6 + 0.2) * pi / 2 = pi / 4 at the default width.
  const double c = std::cos(M_PI / 4);
  const double s = std::sin(M_PI / 4);
  struct Row {
    const char* name;
    uint8_t flag;
    double width;
    CvVec3 right, left;  // drawn
    CvVec3 expected;     // the right one rebuilt; the left is (-x, y, z)
  };
  const double wideTheta = (1.08 * 0.6 + 0.2) * M_PI / 2;  // width clamped to 1.08
  const Row rows[] = {
      {"a level pair seen from the front", 0, 0.5, {1, 3, 0}, {-1, 3, 0}, {2 / (2 * c), 3, 0}},
      {"a pair drawn turned", 0, 0.5, {1.2, 0.5, 0}, {-0.4, 0.5, 0}, {1.6 / (2 * c), 0.5, 0.8 / (2 * s)}},
      {"the other side", 1, 0.5, {1.2, 0.5, 0}, {-0.4, 0.5, 0}, {1.6 / (2 * c), 0.5, -0.8 / (2 * s)}},
      {"a width past the slider", 0, 1.7, {1.2, 0, 0}, {-0.4, 0, 0},
       {1.6 / (2 * std::cos(wideTheta)), 0, 0.8 / (2 * std::sin(wideTheta))}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvMClipboard::Get().mMangaOutlineFlag = r.flag;
    CvMClipboard::Get().mMangaOutlineWidth = r.width;
    CvMMeshObj mesh;
    CvMVertex* right = mesh.NewVertexAt(r.right);
    CvMVertex* left = mesh.NewVertexAt(r.left);
    Pair(right, left);
    CvMVertex* centre = mesh.NewVertexAt({0.3, 2, 0});
    centre->mPartner = centre;
    centre->mFlags |= kCvVtxCentre;
    mesh.RebuildFromPairs({1, 0, 0});
    EXPECT_NEAR(right->mPos.x, r.expected.x, 1e-9);
    EXPECT_NEAR(right->mPos.y, r.expected.y, 1e-9);
    EXPECT_NEAR(right->mPos.z, r.expected.z, 1e-9);
    EXPECT_NEAR(left->mPos.x, -r.expected.x, 1e-9);
    EXPECT_NEAR(left->mPos.y, r.expected.y, 1e-9);
    EXPECT_NEAR(left->mPos.z, r.expected.z, 1e-9);
    // The centre vertex stays on the centre plane, at its drawn height.
    EXPECT_EQ(centre->mPos.x, 0.0);
    EXPECT_NEAR(centre->mPos.y, 2.0, 1e-12);
  }
  // Seen turned back, the rebuilt pair projects onto the drawing again.
  CvMClipboard::Get().mMangaOutlineFlag = 0;
  CvMClipboard::Get().mMangaOutlineWidth = 0.5;
  CvMMeshObj mesh;
  CvMVertex* a = mesh.NewVertexAt({1.2, 0.5, 0});
  CvMVertex* b = mesh.NewVertexAt({-0.4, 0.5, 0});
  Pair(a, b);
  mesh.RebuildFromPairsAuto();
  EXPECT_NEAR(a->mPos.x * c + a->mPos.z * s, 1.2, 1e-9);
  EXPECT_NEAR(b->mPos.x * c + b->mPos.z * s, -0.4, 1e-9);
}

TEST_F(MangaTest, PartnerPointMirrorsAPointOntoThePartnerLine) {
  CvMMeshObj mesh;
  // Two mirrored lines 0-1 and 2-3, the cross line 1-3 joins partners, and
  // a centre line 4-5.
  auto v = Draw(mesh, {{-2, 0, 0}, {-1, 0, 0}, {2, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 2, 0}},
                {{0, 1}, {3, 2}, {1, 3}, {4, 5}});
  Pair(v[0], v[2]);
  Pair(v[1], v[3]);
  v[4]->mPartner = v[4];
  v[5]->mPartner = v[5];
  CvMLine* left = v[0]->LineTo(v[1]);
  CvMLine* right = v[2]->LineTo(v[3]);
  CvMLine* cross = v[1]->LineTo(v[3]);
  CvMLine* centre = v[4]->LineTo(v[5]);
  ASSERT_TRUE(left != nullptr && right != nullptr && cross != nullptr && centre != nullptr);
  struct Row {
    const char* name;
    CvMLine* line;
    double t;
    CvMLine* expectedLine;
    double expectedT;
  };
  const double leftT = [&] { return left->mV0 == v[0] ? 0.3 : 0.7; }();
  const Row rows[] = {
      {"to the mirrored line", left, 0.3, right, -1},
      {"along a line joining partners", cross, 0.3, cross, 0.7},
      {"clamped near an end", cross, 0.01, cross, 0.95},
      {"a centre line has none", centre, 0.5, nullptr, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvMLine* out = reinterpret_cast<CvMLine*>(&mesh);
    CvVec3 point{};
    double t = -1;
    mesh.PartnerPointOnLine(r.line, r.line->PointAt(r.t), &out, &point, &t);
    EXPECT_EQ(out, r.expectedLine);
    if (out == nullptr) continue;
    if (r.expectedT >= 0) {
      EXPECT_NEAR(t, r.expectedT, 1e-9);
    }
    const CvVec3 at = out->PointAt(t);
    EXPECT_NEAR(point.x, at.x, 1e-12);
    EXPECT_NEAR(point.y, at.y, 1e-12);
  }
  // The point 0.3 along the left line from x = -2 lies at x = -1.7; its
  // mirror on the right line lies at x = 1.7.
  CvMLine* out = nullptr;
  CvVec3 point{};
  double t = 0;
  mesh.PartnerPointOnLine(left, left->PointAt(leftT), &out, &point, &t);
  EXPECT_NEAR(std::fabs(point.x), 1.7, 1e-9);
  EXPECT_GT(point.x, 0.0);
}

TEST_F(MangaTest, EditStampAndClearingPartnersStayInsideTheMesh) {
  CvMMeshObj mesh;
  CvMMeshObj other;
  auto v = Draw(mesh, {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1}, {1, 2}});
  auto w = Draw(other, {{3, 0, 0}, {4, 0, 0}}, {{0, 1}});
  EXPECT_TRUE(mesh.HasCurrentEditStamp(nullptr, nullptr, v[0]));
  EXPECT_TRUE(mesh.HasCurrentEditStamp(nullptr, v[0]->mLine, nullptr));
  EXPECT_FALSE(mesh.HasCurrentEditStamp(nullptr, w[0]->mLine, w[0]));
  EXPECT_FALSE(mesh.HasCurrentEditStamp(nullptr, nullptr, nullptr));
  Pair(v[0], v[1]);
  Pair(v[2], w[0]);  // across meshes
  mesh.ClearPartners(false);
  EXPECT_EQ(v[2]->mPartner, nullptr);
  EXPECT_EQ(w[0]->mPartner, v[2]) << "one-sided clearing keeps the other mesh's link";
  Pair(v[2], w[0]);
  mesh.ClearPartners(true);
  EXPECT_EQ(w[0]->mPartner, nullptr);
  EXPECT_EQ(mesh.AllVerticesPaired(), 0);
}

TEST_F(MangaTest, TheSearchFindsTheMirrorPairsOfASymmetricDrawing) {
  for (bool oneKnownPair : {false, true}) {
    SCOPED_TRACE(oneKnownPair ? "one pair drawn by hand" : "nothing paired");
    CvMMeshObj source;
    auto v = DrawFace(source);
    if (oneKnownPair) Pair(v[3], v[4]);
    auto copy = LinkedCopy(source);
    copy->RunPairingSearch();
    ASSERT_EQ(gGlobals.mErrorState, 0);
    for (auto [a, b] : FacePairs()) {
      SCOPED_TRACE(testing::Message() << a << " and " << b);
      EXPECT_EQ(v[a]->mPartner, v[b]);
      EXPECT_EQ(v[b]->mPartner, v[a]);
    }
    // The working copy is paired the same way.
    EXPECT_EQ(copy->AllVerticesPaired(), 1);
    EXPECT_EQ(source.AllVerticesPaired(), 1);
  }
}

TEST_F(MangaTest, TheSearchRunsOnePassAlongAKnownDirection) {
  // Four known pairs (quality 2) give one pass along their direction: the
  // drawing turned by 20 degrees still finds its centre line.
  CvMMeshObj source;
  auto v = DrawFace(source);
  const double a = 20.0 * M_PI / 180.0;
  for (CvMVertex* x : v) {
    const CvVec3 p = x->mPos;
    x->mPos = {p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a), 0};
  }
  Pair(v[1], v[2]);
  Pair(v[3], v[4]);
  Pair(v[6], v[9]);
  Pair(v[7], v[8]);
  auto copy = LinkedCopy(source);
  CvVec3 d;
  int quality = 0;
  copy->PairDirection(&d, &quality);
  EXPECT_EQ(quality, 2);
  copy->RunPairingSearch();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (auto [x, y] : FacePairs()) EXPECT_EQ(v[x]->mPartner, v[y]) << x << " and " << y;
}

TEST_F(MangaTest, AFullyPairedDrawingIsNotSearched) {
  CvMMeshObj source;
  auto v = DrawFace(source);
  for (auto [a, b] : FacePairs()) Pair(v[a], v[b]);
  // Deliberately odd pairs: the search would change them.
  Pair(v[6], v[7]);
  Pair(v[8], v[9]);
  auto copy = LinkedCopy(source);
  copy->RunPairingSearch(1);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(v[6]->mPartner, v[7]);
  EXPECT_EQ(v[8]->mPartner, v[9]);
}

TEST_F(MangaTest, ASpentBudgetRefusesAndPairsNothing) {
  // The small drawing under a budget of a few steps.
  {
    CvMMeshObj source;
    auto v = DrawFace(source);
    auto copy = LinkedCopy(source);
    copy->RunPairingSearch(50);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrTooComplex);
    CvClearError();
    for (CvMVertex* x : v) EXPECT_EQ(x->mPartner, nullptr);
    for (CvMVertex* x : *copy->mVertices) EXPECT_EQ(x->mPartner, nullptr);
  }
  // A large drawing under the standard budget: a grid of 4900 points
  // joined row by row ends when the budget is spent instead of searching on
  // (a search that ignored it would not end).
  CvMMeshObj source;
  std::vector<CvVec3> points;
  std::vector<std::pair<int, int>> lines;
  constexpr int kSide = 70;
  for (int r = 0; r < kSide; ++r) {
    for (int c = 0; c < kSide; ++c) {
      points.push_back({c * 1.0 + 0.001 * ((r * 7 + c * 13) % 11), r * 1.0, 0});
      if (c > 0) lines.emplace_back(r * kSide + c - 1, r * kSide + c);
      if (r > 0) lines.emplace_back((r - 1) * kSide + c, r * kSide + c);
    }
  }
  auto v = Draw(source, points, lines);
  auto copy = LinkedCopy(source);
  copy->RunPairingSearch();
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrTooComplex);
  CvClearError();
  for (CvMVertex* x : v) EXPECT_EQ(x->mPartner, nullptr);
}

TEST_F(MangaTest, TheSearchStepsStayWithinTheirBudget) {
  CvMMeshObj source;
  DrawFace(source);
  CvMPairGraph graph;
  source.BuildPairingGraph(graph);
  ASSERT_EQ(graph.mEntries.size(), 10u);
  CvMPairSearch search(1000000);
  EXPECT_TRUE(search.Run(graph, nullptr));
  EXPECT_GT(search.StepsSpent(), 0);
  CvMPairSearch small(search.StepsSpent() / 2);
  EXPECT_FALSE(small.Run(graph, nullptr));
  for (const CvMPairGraph::Entry& e : graph.mEntries) EXPECT_EQ(e.mResult, -1);
}

TEST_F(MangaTest, LeavingMangaModeKeepsTheLeftHalfAndTheCentre) {
  // A rebuilt drawing: a pair joined by a level line, a centre vertex above
  // it joined to both sides.
  CvMMeshObj mesh;
  auto v = Draw(mesh, {{-1, 0, 0}, {1, 0, 0}, {0, 1, 0}, {-2, -1, 0}, {2, -1, 0}},
                {{0, 1}, {0, 2}, {1, 2}, {0, 3}, {1, 4}});
  Pair(v[0], v[1]);
  Pair(v[3], v[4]);
  v[2]->mPartner = v[2];
  mesh.MangaToSymmetric();
  mesh.EndEdit(true);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(CheckMesh(mesh), "");
  EXPECT_EQ(mesh.GetSymmetric(), 1);
  int centre = 0;
  for (CvMVertex* x : *mesh.mVertices) {
    EXPECT_EQ(x->mPartner, nullptr);
    EXPECT_LE(x->mPos.x, 0.0);
    if (x->mFlags & kCvVtxCentre) {
      ++centre;
      EXPECT_EQ(x->mPos.x, 0.0);
    }
  }
  // The old centre vertex and the middle of the level line.
  EXPECT_EQ(centre, 2);
  // Left: -2 to -1, -1 to the middle, -1 to the centre vertex.
  EXPECT_EQ(CountOf(mesh.mVertices), 4);
  EXPECT_EQ(CountOf(mesh.mLines), 3);
}

}  // namespace mesh_obj_manga_pairs_test
