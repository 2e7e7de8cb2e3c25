#include <cmath>
#include <set>
#include <vector>

#include "SelectionSets.h"
#include "TopologyTestUtil.h"
#include "support/MeshObjHelpers.h"

namespace mesh_obj_select_queries_test {

using Lines = CvArray<CvMLine*>;
using Verts = CvArray<CvMVertex*>;

// A flat grid of n x n quads over (n + 1)^2 vertices at (i, j, 0); each quad
// is split along (i, j)-(i + 1, j + 1), which is hidden.
struct Grid {
  std::unique_ptr<CvMMeshObj> mesh;
  int n = 0;
  std::vector<CvMVertex*> v;
  CvMVertex* At(int i, int j) const { return v[i + (n + 1) * j]; }
};

Grid BuildGrid(int n) {
  Grid g;
  g.n = n;
  g.mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink sink(g.mesh.get());
  for (int j = 0; j <= n; ++j) {
    for (int i = 0; i <= n; ++i) g.v.push_back(sink.AddVertex({double(i), double(j), 0}));
  }
  Fixture f;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) fixtures::AddQuad(sink, f, g.At(i, j), g.At(i + 1, j), g.At(i + 1, j + 1), g.At(i, j + 1));
  }
  g.mesh->EndEdit(false);
  return g;
}

// The vertices of the grid within `r` axis steps of (ci, cj).
std::set<CvMVertex*> Diamond(const Grid& g, int ci, int cj, int r) {
  std::set<CvMVertex*> out;
  for (int j = 0; j <= g.n; ++j) {
    for (int i = 0; i <= g.n; ++i) {
      if (std::abs(i - ci) + std::abs(j - cj) <= r) out.insert(g.At(i, j));
    }
  }
  return out;
}

// Makes every vertical line of column x sharp (a crease across the grid).
void CreaseColumn(Grid& g, int x) {
  for (int j = 0; j < g.n; ++j) g.At(x, j)->LineTo(g.At(x, j + 1))->mFlags |= kCvLineSharp;
}

using testsupport::AddWire;

int64_t TakeMark(CvMMeshObj& m) {
  m.NextMark();
  const int64_t mark = m.GetMarkCounter();
  m.NextMark();
  return mark;
}

class SelectionQueryTest : public TopoTest {};

// ---------------------------------------------------------------------------
// Property selections

TEST_F(SelectionQueryTest, PropertySelectionTable) {
  enum Op { kBoundary, kLoose, kDuplicate, kAngle1, kAngleDefault };
  struct Case {
    const char* name;
    Fixture (*build)(MeshSink&);
    bool addWire;
    Op op;
    int lines;  // selected lines afterwards
  };
  const Case cases[] = {
      {"closed cube, boundary", fixtures::Cube, false, kBoundary, 0},
      {"closed cube, loose", fixtures::Cube, false, kLoose, 0},
      // The four outer lines, and with them the diagonal by the quad rule.
      {"quad, boundary", fixtures::QuadWithDiagonal, false, kBoundary, 5},
      {"quad with a wire, loose", fixtures::QuadWithDiagonal, true, kLoose, 1},
      {"quad with a wire, boundary", fixtures::QuadWithDiagonal, true, kBoundary, 5},
      {"cube, no twins", fixtures::Cube, false, kDuplicate, 0},
      // Twelve folded edges; then every diagonal has its four wings
      // selected and joins by the quad rule.
      {"cube, angle limit 1", fixtures::Cube, false, kAngle1, 18},
      {"flat grid, angle limit 1", fixtures::Grid3x3, false, kAngle1, 0},
      {"tetrahedron, angle 0.34", fixtures::Tetrahedron, false, kAngleDefault, 6},
      {"two flat triangles, angle 0.34", fixtures::TwoTriangles, false, kAngleDefault, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto mesh = BuildMesh(c.build, &f);
    if (c.addWire) {
      CvMVertex* x = mesh->NewVertexAt({3, 3, 0});
      AddWire(*mesh, f.v[1], x);
      mesh->EndEdit(false);
    }
    switch (c.op) {
      case kBoundary: mesh->SelectBoundaryLines(); break;
      case kLoose: mesh->SelectLooseLines(); break;
      case kDuplicate: mesh->SelectDuplicateLines(); break;
      case kAngle1: mesh->SelectSharpByAngle(1.0); break;
      case kAngleDefault: mesh->SelectSharpByAngle(0.34); break;
    }
    EXPECT_EQ(static_cast<int>(SelectedLines(*mesh).size()), c.lines) << c.name;
    EXPECT_EQ(gGlobals.mErrorState, 0) << c.name;
  }
}

TEST_F(SelectionQueryTest, EmptyPropertySelectionKeepsTheSelection) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  Lines one;
  one.Add(f.v[0]->LineTo(f.v[1]));
  mesh->SelectElements(nullptr, &one, nullptr);
  const auto lines = SelectedLines(*mesh);
  const auto vertices = SelectedVertices(*mesh);
  mesh->SelectBoundaryLines();
  mesh->SelectLooseLines();
  EXPECT_EQ(SelectedLines(*mesh), lines);
  EXPECT_EQ(SelectedVertices(*mesh), vertices);
}

TEST_F(SelectionQueryTest, SharpElementsAreEffectivelySharpLinesAndCorners) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMLine* sharp = f.v[0]->LineTo(f.v[1]);
  CvMLine* spread = f.v[4]->LineTo(f.v[8]);
  sharp->mFlags |= kCvLineSharp;
  spread->mFlags |= kCvLineSharp | kCvLineGrowMark;
  f.v[15]->mFlags |= kCvVtxCorner;
  mesh->SelectSharpElements();
  EXPECT_EQ(SelectedLines(*mesh), (std::set<CvMLine*>{sharp}));
  EXPECT_EQ(SelectedVertices(*mesh), (std::set<CvMVertex*>{f.v[0], f.v[1], f.v[15]}));
}

TEST_F(SelectionQueryTest, PartialSharpnessSkipsZeroAndFullRates) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMLine* half = f.v[0]->LineTo(f.v[1]);
  CvMLine* full = f.v[2]->LineTo(f.v[3]);
  CvMLine* smooth = f.v[12]->LineTo(f.v[13]);
  half->SetSharpness(128);
  full->mFlags |= kCvLineSharp;  // counts as rate 255
  smooth->SetSharpness(0);
  f.v[10]->SetSharpness(100);
  f.v[15]->mFlags |= kCvVtxCorner;  // rate 255
  ASSERT_EQ(full->GetSharpness(), 255);
  mesh->SelectPartialSharpness();
  EXPECT_EQ(SelectedLines(*mesh), (std::set<CvMLine*>{half}));
  EXPECT_EQ(SelectedVertices(*mesh), (std::set<CvMVertex*>{f.v[0], f.v[1], f.v[10]}));
}

TEST_F(SelectionQueryTest, DuplicateLinesAreThoseWithLinkedTwins) {
  auto mesh = std::make_unique<CvMMeshObj>();
  testsupport::MeshFactorySink sink(mesh.get());
  Fixture f;
  CvMVertex* a[4] = {sink.AddVertex({0, 0, 0}), sink.AddVertex({1, 0, 0}), sink.AddVertex({1, 1, 0}),
                     sink.AddVertex({0, 1, 0})};
  CvMVertex* b[4] = {sink.AddVertex({1, 0, 0}), sink.AddVertex({2, 0, 0}), sink.AddVertex({2, 1, 0}),
                     sink.AddVertex({1, 1, 0})};
  fixtures::AddQuad(sink, f, a[0], a[1], a[2], a[3]);
  fixtures::AddQuad(sink, f, b[0], b[1], b[2], b[3]);
  a[1]->JoinRing(b[0]);
  a[2]->JoinRing(b[3]);
  mesh->EndEdit(false);
  mesh->SelectDuplicateLines();
  EXPECT_EQ(SelectedLines(*mesh), (std::set<CvMLine*>{a[1]->LineTo(a[2]), b[0]->LineTo(b[3])}));

  mesh->DeselectAll();
  mesh->SelectSharpByAngle(-2.0);  // no angle qualifies: only the twins
  EXPECT_EQ(SelectedLines(*mesh).size(), 2u);
}

TEST_F(SelectionQueryTest, FailedAppendSelectsNothing) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  CvArray<CvMLine*>::sAllocHook = [](size_t) -> void* { return nullptr; };
  mesh->SelectBoundaryLines();
  CvArray<CvMLine*>::sAllocHook = nullptr;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, 1);
  EXPECT_TRUE(SelectedLines(*mesh).empty());
}

// ---------------------------------------------------------------------------
// Small services

TEST_F(SelectionQueryTest, AngleBetweenLines) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  CvMVertex* c = f.v[5];
  CvMLine* east = c->LineTo(f.v[6]);
  CvMLine* north = c->LineTo(f.v[9]);
  CvMLine* west = c->LineTo(f.v[4]);
  EXPECT_NEAR(AngleBetweenLines(c, east, north), M_PI / 2, 1e-12);
  EXPECT_NEAR(AngleBetweenLines(c, east, west), M_PI, 1e-12);
  EXPECT_EQ(AngleBetweenLines(c, east, east), 0.0);
  EXPECT_TRUE(EndsFatally([&] { AngleBetweenLines(f.v[6], east, north); }));
}

TEST_F(SelectionQueryTest, LineFlagClears) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  for (CvMLine* l : *mesh->mLines) l->mFlags |= 0x4u | kCvLineGrowMark | kCvLineSharp;
  mesh->ClearLineFlag4();
  for (CvMLine* l : *mesh->mLines) EXPECT_EQ(l->mFlags & (0x4u | kCvLineGrowMark), kCvLineGrowMark);
  mesh->ClearLineVisited();
  for (CvMLine* l : *mesh->mLines) {
    EXPECT_EQ(l->mFlags & kCvLineGrowMark, 0u);
    EXPECT_TRUE(l->mFlags & kCvLineSharp);
  }
}

TEST_F(SelectionQueryTest, SegmentCrossesALineDrawnInTheFace) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Triangle, &f);
  CvMFace* face = f.f[0];
  EXPECT_FALSE(mesh->SegmentCrossesFaceLines(face, {0.1, 0.1, 0}, {0.9, 0.05, 0}, nullptr));
  // A line inside the face from (0.2, 0.2) to (0.2, 0.6), its ends placed
  // in the face's edge frame.
  CvMVertex* p = mesh->NewVertexAt({0.2, 0.2, 0});
  CvMVertex* q = mesh->NewVertexAt({0.2, 0.6, 0});
  face->PointCoords(p->mPos, &p->mFaceU, &p->mFaceV);
  face->PointCoords(q->mPos, &q->mFaceU, &q->mFaceV);
  CvMLine* inner = AddWire(*mesh, p, q);
  ASSERT_TRUE(face->AddLineRef(inner, nullptr));
  EXPECT_TRUE(mesh->SegmentCrossesFaceLines(face, {0.1, 0.3, 0}, {0.5, 0.3, 0}, nullptr));
  EXPECT_FALSE(mesh->SegmentCrossesFaceLines(face, {0.3, 0.3, 0}, {0.5, 0.3, 0}, nullptr));
  EXPECT_FALSE(mesh->SegmentCrossesFaceLines(face, {0.1, 0.3, 0}, {0.5, 0.3, 0}, p));
}

TEST_F(SelectionQueryTest, ElementRingsOfAPick) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::QuadWithDiagonal, &f);
  Lines lines;
  Verts vertices;
  mesh->CollectElementRings(nullptr, nullptr, f.f[1], &lines, &vertices);
  EXPECT_EQ(AsSet(vertices), (std::set<CvMVertex*>{f.v[0], f.v[1], f.v[2], f.v[3]}));
  EXPECT_EQ(lines.mCount, 5);  // four outer lines and the hidden diagonal
  EXPECT_EQ(lines[4], f.v[0]->LineTo(f.v[2]));

  Lines l2;
  Verts v2;
  mesh->CollectElementRings(nullptr, f.v[0]->LineTo(f.v[1]), nullptr, &l2, &v2);
  EXPECT_EQ(l2.mCount, 1);
  EXPECT_EQ(v2.mCount, 2);
  Lines l3;
  Verts v3;
  mesh->CollectElementRings(f.v[3], nullptr, nullptr, &l3, &v3);
  EXPECT_EQ(l3.mCount, 0);
  ASSERT_EQ(v3.mCount, 1);
  EXPECT_EQ(v3[0], f.v[3]);
}

// ---------------------------------------------------------------------------
// Sharp-line spread

TEST_F(SelectionQueryTest, SpreadFlagsSharpLinesFromTheSeedsUpToTheDepth) {
  Grid g = BuildGrid(6);
  CreaseColumn(g, 3);
  Verts seeds;
  seeds.Add(g.At(3, 3));
  // Depth 1: two lines each way along the crease.
  g.mesh->SpreadFromVertices(1, &seeds);
  for (int j = 0; j < 6; ++j) {
    CvMLine* l = g.At(3, j)->LineTo(g.At(3, j + 1));
    const bool reached = j >= 1 && j <= 4;
    EXPECT_EQ((l->mFlags & kCvLineGrowMark) != 0, reached) << j;
    EXPECT_EQ(l->IsEffectivelySharp(), !reached) << j;
  }
  g.mesh->ClearLineVisited();
  for (CvMLine* l : *g.mesh->mLines) EXPECT_EQ(l->mFlags & kCvLineGrowMark, 0u);
}

TEST_F(SelectionQueryTest, SpreadDoesNotEnterTheSeeds) {
  Grid g = BuildGrid(4);
  CreaseColumn(g, 2);
  Verts seeds;
  seeds.Add(g.At(2, 1));
  seeds.Add(g.At(2, 2));
  g.mesh->SpreadFromVertices(0, &seeds);
  // The line between the two seeds leads to a seed from either end.
  EXPECT_TRUE(g.At(2, 1)->LineTo(g.At(2, 2))->IsEffectivelySharp());
  EXPECT_FALSE(g.At(2, 0)->LineTo(g.At(2, 1))->IsEffectivelySharp());
  EXPECT_FALSE(g.At(2, 2)->LineTo(g.At(2, 3))->IsEffectivelySharp());
}

// ---------------------------------------------------------------------------
// Growth

TEST_F(SelectionQueryTest, GrowthOnAFlatGridIsADiamondOfVisibleSteps) {
  for (int rings = 1; rings <= 4; ++rings) {
    Grid g = BuildGrid(8);
    Verts set;
    Verts seeds;
    seeds.Add(g.At(4, 4));
    int outer = -1;
    g.mesh->GrowVertexSet(rings, &set, &outer, nullptr, &seeds);
    EXPECT_EQ(AsSet(set), Diamond(g, 4, 4, rings)) << rings;
    EXPECT_EQ(set.mCount, static_cast<int>(Diamond(g, 4, 4, rings).size())) << rings;
    // The outermost ring starts after everything closer.
    const int expectedOuter = rings == 1 ? 0 : static_cast<int>(Diamond(g, 4, 4, rings - 1).size());
    EXPECT_EQ(outer, expectedOuter) << rings;
    for (int i = outer; i < set.mCount && rings > 1; ++i) {
      EXPECT_FALSE(Diamond(g, 4, 4, rings - 1).count(set[i])) << rings;
    }
  }
}

TEST_F(SelectionQueryTest, GrowthFromASeedLineTakesBothEndsFirst) {
  Grid g = BuildGrid(6);
  Lines seeds;
  seeds.Add(g.At(2, 3)->LineTo(g.At(3, 3)));
  Verts set;
  int outer = -1;
  g.mesh->GrowVertexSet(1, &set, &outer, &seeds, nullptr);
  EXPECT_EQ(outer, 0);
  ASSERT_GE(set.mCount, 2);
  EXPECT_EQ((std::set<CvMVertex*>{set[0], set[1]}), (std::set<CvMVertex*>{g.At(2, 3), g.At(3, 3)}));
  std::set<CvMVertex*> expected = Diamond(g, 2, 3, 1);
  for (CvMVertex* v : Diamond(g, 3, 3, 1)) expected.insert(v);
  EXPECT_EQ(AsSet(set), expected);
}

TEST_F(SelectionQueryTest, GrowthStopsAtACreaseNotReachedFromTheSeeds) {
  Grid plain = BuildGrid(8);
  Grid creased = BuildGrid(8);
  CreaseColumn(creased, 5);
  for (Grid* g : {&plain, &creased}) {
    Verts set;
    Verts seeds;
    seeds.Add(g->At(4, 4));
    int outer;
    g->mesh->GrowVertexSet(4, &set, &outer, nullptr, &seeds);
    int beyond = 0;
    int onCrease = 0;
    for (CvMVertex* v : set) {
      if (v->mPos.x > 5) ++beyond;
      if (v->mPos.x == 5) ++onCrease;
    }
    if (g == &plain) {
      EXPECT_GT(beyond, 0);
    } else {
      EXPECT_EQ(beyond, 0);
      EXPECT_GT(onCrease, 0);
      // This side of the crease grows as on the plain grid.
      for (CvMVertex* v : Diamond(*g, 4, 4, 4)) {
        if (v->mPos.x < 5) {
          EXPECT_TRUE(AsSet(set).count(v));
        }
      }
    }
  }
}

TEST_F(SelectionQueryTest, ACreaseSpreadFromTheSeedsNoLongerStopsGrowth) {
  Grid g = BuildGrid(8);
  CreaseColumn(g, 4);
  Verts seeds;
  seeds.Add(g.At(4, 4));
  const int rings = 3;
  g.mesh->SpreadFromVertices(rings + 1, &seeds);
  Verts set;
  int outer;
  g.mesh->GrowVertexSet(rings, &set, &outer, nullptr, &seeds);
  g.mesh->ClearLineVisited();
  EXPECT_EQ(AsSet(set), Diamond(g, 4, 4, rings));
}

TEST_F(SelectionQueryTest, SectorStepTable) {
  // The centre (1,1) of the 3 x 3 grid has four visible lines: east to
  // (2,1), north to (1,2), west to (0,1) and south to (1,0), in that
  // counter-clockwise order. West's far end is in the set.
  enum Far { kEast, kNorth, kWest, kSouth };
  struct Case {
    const char* name;
    int sharp;          // bit per line
    int alsoInSet;      // bit per far end, beside west
    int takenExpected;  // far ends taken into the set
    int blocked;        // far ends refused (mark B)
  };
  const Case cases[] = {
      // No sharp line: the plain step takes every new neighbour.
      {"no crease", 0, 0, 1 << kEast | 1 << kNorth | 1 << kSouth, 0},
      // Free on both sides: equal angles go right (south, then east), then
      // the left side hits the 0.7 limit: north is refused.
      {"crease east", 1 << kEast, 0, 1 << kSouth | 1 << kEast, 1 << kNorth},
      // One-sided from the start: the left cursor stands on the sharp
      // north line, the right sweeps south and stops short of east.
      {"crease north, north in set", 1 << kNorth, 1 << kNorth, 1 << kSouth, 1 << kEast},
      // A sharp line between two set members lies inside the set: plain.
      {"crease north inside", 1 << kNorth, 1 << kEast, 1 << kNorth | 1 << kSouth, 0},
      // Sharp lines on both sides of the start: the fan takes their far
      // ends and stops there; the far side stays out.
      {"creases north and south", 1 << kNorth | 1 << kSouth, 0, 1 << kNorth | 1 << kSouth, 1 << kEast},
  };
  for (const Case& c : cases) {
    Fixture f;
    auto mesh = BuildMesh(fixtures::Grid3x3, &f);
    CvMVertex* centre = f.v[5];
    CvMVertex* far[4] = {f.v[6], f.v[9], f.v[4], f.v[1]};
    const int64_t a = TakeMark(*mesh);
    const int64_t b = TakeMark(*mesh);
    centre->mMark = a;
    far[kWest]->mMark = a;
    for (int i = 0; i < 4; ++i) {
      if (c.sharp & (1 << i)) centre->LineTo(far[i])->mFlags |= kCvLineSharp;
      if (c.alsoInSet & (1 << i)) far[i]->mMark = a;
    }
    Verts out;
    mesh->GrowRingStepBySector(centre, a, b, &out);
    int taken = 0;
    for (CvMVertex* v : out) {
      for (int i = 0; i < 4; ++i) taken |= v == far[i] ? 1 << i : 0;
    }
    int blocked = 0;
    for (int i = 0; i < 4; ++i) blocked |= far[i]->mMark == b ? 1 << i : 0;
    EXPECT_EQ(taken, c.takenExpected) << c.name;
    EXPECT_EQ(out.mCount, __builtin_popcount(c.takenExpected)) << c.name;
    EXPECT_EQ(blocked, c.blocked) << c.name;
    for (CvMVertex* v : out) EXPECT_EQ(v->mMark, a) << c.name;
  }
}

TEST_F(SelectionQueryTest, BlockedVerticesStayOutOfLaterSteps) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Grid3x3, &f);
  const int64_t a = TakeMark(*mesh);
  const int64_t b = TakeMark(*mesh);
  f.v[5]->mMark = a;
  f.v[9]->mMark = b;
  Verts out;
  mesh->GrowRingStep(f.v[5], a, b, &out);
  EXPECT_EQ(AsSet(out), (std::set<CvMVertex*>{f.v[6], f.v[4], f.v[1]}));
}

TEST_F(SelectionQueryTest, GrowthNeedsAtLeastOneRing) {
  Grid g = BuildGrid(2);
  Verts set;
  Verts seeds;
  seeds.Add(g.At(1, 1));
  int outer;
  EXPECT_TRUE(EndsFatally([&] { g.mesh->GrowVertexSet(0, &set, &outer, nullptr, &seeds); }));
}

// ---------------------------------------------------------------------------
// Parts of a grown set

TEST_F(SelectionQueryTest, SplitOfAGrownDiamond) {
  Grid g = BuildGrid(8);
  Verts set;
  Verts seeds;
  seeds.Add(g.At(4, 4));
  int outer;
  g.mesh->GrowVertexSet(2, &set, &outer, nullptr, &seeds);
  Verts enclosed, isolated;
  Lines lines;
  g.mesh->SplitGrownSet(&set, outer, &seeds, nullptr, &enclosed, &isolated, &lines);
  // Ring 1 is enclosed; ring 2 is the transition zone, whose members share
  // no visible line, so every one of them is isolated.
  std::set<CvMVertex*> ring1 = Diamond(g, 4, 4, 1);
  ring1.erase(g.At(4, 4));
  EXPECT_EQ(AsSet(enclosed), ring1);
  std::set<CvMVertex*> ring2 = Diamond(g, 4, 4, 2);
  for (CvMVertex* v : Diamond(g, 4, 4, 1)) ring2.erase(v);
  EXPECT_EQ(AsSet(isolated), ring2);
  EXPECT_EQ(lines.mCount, 0);
}

TEST_F(SelectionQueryTest, SplitJoinsTransitionVerticesByTheirLines) {
  Grid g = BuildGrid(8);
  // Grow a seed line by two rings: the outer ring then has neighbours
  // along the grid's axes.
  Lines seedLines;
  seedLines.Add(g.At(3, 4)->LineTo(g.At(4, 4)));
  Verts set;
  int outer;
  g.mesh->GrowVertexSet(2, &set, &outer, &seedLines, nullptr);
  Verts enclosed, isolated;
  Lines lines;
  g.mesh->SplitGrownSet(&set, outer, nullptr, &seedLines, &enclosed, &isolated, &lines);
  std::set<CvMVertex*> grown = AsSet(set);
  std::set<CvMVertex*> onLines;
  for (CvMLine* l : lines) {
    EXPECT_FALSE(l->mFlags & kCvLineDiagonal);
    EXPECT_TRUE(grown.count(l->mV0) && grown.count(l->mV1));
    onLines.insert(l->mV0);
    onLines.insert(l->mV1);
  }
  EXPECT_GT(lines.mCount, 0);
  for (CvMVertex* v : isolated) EXPECT_FALSE(onLines.count(v));
  for (CvMVertex* v : enclosed) EXPECT_FALSE(onLines.count(v));
  // Every transition vertex ends on a line or isolated; the rest enclosed.
  EXPECT_EQ(onLines.size() + isolated.mCount + enclosed.mCount, grown.size());
  // The seed line's ends are inner vertices whose neighbours are all in
  // the set.
  EXPECT_TRUE(AsSet(enclosed).count(g.At(3, 4)));
  EXPECT_TRUE(AsSet(enclosed).count(g.At(4, 4)));
}

TEST_F(SelectionQueryTest, InnerLinesAndBorderOfABlock) {
  Grid g = BuildGrid(8);
  Verts block;
  std::set<CvMVertex*> inBlock;
  for (int j = 3; j <= 5; ++j) {
    for (int i = 3; i <= 5; ++i) {
      block.Add(g.At(i, j));
      inBlock.insert(g.At(i, j));
    }
  }
  Lines inner;
  g.mesh->CollectInnerLines(&block, &inner);
  EXPECT_EQ(inner.mCount, 12);  // visible lines only
  for (CvMLine* l : inner) EXPECT_FALSE(l->mFlags & kCvLineDiagonal);

  // A selected block: its lines with the hidden diagonals of its quads.
  Lines selected;
  for (CvMLine* l : *g.mesh->mLines) {
    if (inBlock.count(l->mV0) && inBlock.count(l->mV1)) selected.Add(l);
  }
  ASSERT_EQ(selected.mCount, 16);
  Lines borderLines;
  Verts borderVertices;
  g.mesh->CollectSelectionBorder(&block, &selected, &borderLines, &borderVertices, true);
  // The outline, and the two diagonals that join outline vertices.
  EXPECT_EQ(borderLines.mCount, 10);
  for (CvMLine* l : borderLines) {
    EXPECT_TRUE(l->mV0 != g.At(4, 4) && l->mV1 != g.At(4, 4));
  }
  EXPECT_EQ(borderVertices.mCount, 0);  // all on border lines

  // Vertices alone: a line that is not given leaves each of them open, so
  // every one is a border vertex, and none lies on a border line.
  Lines none;
  Verts open;
  g.mesh->CollectSelectionBorder(&block, nullptr, &none, &open, true);
  EXPECT_EQ(none.mCount, 0);
  EXPECT_EQ(AsSet(open), inBlock);
}

TEST_F(SelectionQueryTest, AWholeClosedComponentHasNoBorder) {
  Fixture f;
  auto mesh = BuildMesh(fixtures::Cube, &f);
  Verts vertices;
  Lines lines;
  mesh->CollectAllElements(nullptr, &lines, &vertices);
  for (bool whole : {false, true}) {
    Lines outLines;
    Verts outVertices;
    mesh->CollectSelectionBorder(&vertices, &lines, &outLines, &outVertices, whole);
    EXPECT_EQ(outLines.mCount, whole ? lines.mCount : 0);
    EXPECT_EQ(outVertices.mCount, whole ? vertices.mCount : 0);
  }
}

}  // namespace mesh_obj_select_queries_test
