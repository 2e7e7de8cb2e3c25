// Surface smoothing: the weights of the strengths, the neighbour rules at
// sharp lines and borders, the region queries, and the whole-object and
// selection commands with their undo.
#include <cmath>
#include <vector>

#include "GridTestUtil.h"
#include "TopologyTestUtil.h"
#include "core/CvMVecOps.h"
#include "support/VecExpect.h"

namespace mesh_obj_smooth_test {

using cvm::Add;
using cvm::Scale;
using cvm::Sub;

// Adds nothing to TopoTest; it names the suite and is the common base of the two parameterised
// fixtures, StrengthTest and RuleTest.
class SmoothTest : public TopoTest {};

using testsupport::ExpectVec;

// Walks the ring of lines around v from v->mLine until it comes back to the start. Hidden
// diagonals count like visible lines. The loop body runs before its first check, so v must have at
// least one line.
CvVec3 NeighbourMean(const CvMVertex* v) {
  CvVec3 sum{0.0, 0.0, 0.0};
  int n = 0;
  CvMLine* l = v->mLine;
  do {
    sum = Add(sum, l->OtherEnd(v)->mPos);
    ++n;
    l = l->NextAroundVertex(v);
  } while (l != v->mLine);
  return Scale(sum, 1.0 / n);
}

// Calls SmoothVertices directly, with no edit opened here. A caller first runs BeginEdit and
// SaveUndoCopy on the vertex, as the rule tests below do.
void SmoothOne(CvMMeshObj& m, CvMVertex* v, int strength) {
  CvArray<CvMVertex*> list;
  list.Add(v);
  m.SmoothVertices(list, strength);
}

// A vertex moves 1 / (w + 1) of the way to its target.
struct StrengthCase {
  int strength;
  // The share of the way to the target, 1 / (w + 1): a weight of 1.2 gives 1 / 2.2, about 0.4545.
  double fraction;
};

class StrengthTest : public SmoothTest, public ::testing::WithParamInterface<StrengthCase> {};

TEST_P(StrengthTest, ClosedSmoothMeshMovesEveryVertexTowardItsNeighbours) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Cube, &fx);
  // Out of shape, so every target differs from its vertex.
  fx.v[7]->mPos = {1.5, 1.2, 1.3};
  fx.v[0]->mPos = {-0.2, 0.1, -0.3};
  // Targets are worked out from the untouched positions before SmoothAll runs. A smoothing that
  // read neighbours it had already moved would miss them.
  std::vector<CvVec3> expected;
  std::vector<CvVec3> before;
  for (CvMVertex* v : fx.v) {
    before.push_back(v->mPos);
    expected.push_back(Add(v->mPos, Scale(Sub(NeighbourMean(v), v->mPos), GetParam().fraction)));
  }
  m->SmoothAll(GetParam().strength);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (size_t i = 0; i < fx.v.size(); ++i) ExpectVec(fx.v[i]->mPos, expected[i], 1e-12, "vertex");
  // Undo must bring back the saved x exactly, so there is no tolerance here, unlike the check of
  // the computed positions.
  m->ExchangeUndo(false);
  for (size_t i = 0; i < fx.v.size(); ++i) EXPECT_EQ(fx.v[i]->mPos.x, before[i].x);
}

// Strengths share weights: 0 and 1 use w = 4, 2 and 3 use 2.5, and 4 to 6 use 1.2. A higher
// strength never moves a vertex less.
INSTANTIATE_TEST_SUITE_P(Strengths, StrengthTest,
                         ::testing::Values(StrengthCase{0, 1 / 5.0}, StrengthCase{1, 1 / 5.0},
                                           StrengthCase{2, 1 / 3.5}, StrengthCase{3, 1 / 3.5},
                                           StrengthCase{4, 1 / 2.2}, StrengthCase{5, 1 / 2.2},
                                           StrengthCase{6, 1 / 2.2}));

// Strength 6 is the last one accepted. The call with 7 has to end in the fatal path, which
// EndsFatally catches, rather than set an ordinary error.
TEST_F(SmoothTest, StrengthAboveSixIsAnInternalFailure) {
  auto m = BuildMesh(fixtures::Tetrahedron);
  CvArray<CvMVertex*> all;
  for (CvMVertex* v : *m->mVertices) all.Add(v);
  EXPECT_TRUE(EndsFatally([&] { m->SmoothVertices(all, 7); }));
}

// Grid3x3: vertex 5 at (1, 1) is inside, its lines go to 1, 4, 6, 9 and the
// hidden diagonals to 0 and 10; vertex 1 at (1, 0) is on the border between
// 0 and 2 and also has lines to 5 and 6. The vertex under test is lifted to
// z = 1 so that every target lies below it.
struct RuleCase {
  const char* name;
  int vertex;
  // Pairs of vertex indices; LineTo looks up the line between the two, so each pair must be joined
  // by a line in the grid.
  std::vector<std::pair<int, int>> sharp;  // lines made sharp
  bool moves;
  // Where the vertex is pulled to, before the weight is applied. It is not read when moves is
  // false.
  CvVec3 target;
};

class RuleTest : public SmoothTest, public ::testing::WithParamInterface<RuleCase> {};

TEST_P(RuleTest, TargetFollowsSharpLinesAndBorders) {
  const RuleCase& c = GetParam();
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  CvMVertex* v = fx.v[c.vertex];
  v->mPos.z = 1.0;
  for (auto [a, b] : c.sharp) fx.v[a]->LineTo(fx.v[b])->mFlags |= kCvLineSharp;
  // SmoothVertices is called without the whole-object command around it, so the test opens the
  // edit and saves the vertex's undo copy itself, before the position changes.
  m->BeginEdit();
  v->SaveUndoCopy();
  SmoothOne(*m, v, 5);
  const CvVec3 old{v->mPos.x, v->mPos.y, 1.0};
  if (!c.moves) {
    EXPECT_EQ(v->mPos.x, old.x) << c.name;
    EXPECT_EQ(v->mPos.y, old.y) << c.name;
    EXPECT_EQ(v->mPos.z, 1.0) << c.name;
    return;
  }
  // The grid has four vertices a row, so index 5 gives x = 5 % 4 = 1 and y = 5 / 4 = 1.
  const CvVec3 start{static_cast<double>(c.vertex % 4), static_cast<double>(c.vertex / 4), 1.0};
  // The result is (target + 1.2 * start) / 2.2. Sliding along the lines to 1 and 6, the target is
  // their mean (1.5, 0.5, 0), so vertex 5 ends near (1.227, 0.773, 0.545).
  ExpectVec(v->mPos, Scale(Add(c.target, Scale(start, 1.2)), 1 / 2.2), 1e-12, c.name);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RuleTest,
    ::testing::Values(RuleCase{"no sharp line: all six neighbours", 5, {}, true, {1.0, 1.0, 0.0}},
                      RuleCase{"two sharp lines: slides along them", 5, {{5, 1}, {5, 6}}, true, {1.5, 0.5, 0.0}},
                      RuleCase{"one sharp line: a corner", 5, {{5, 1}}, false, {}},
                      RuleCase{"three sharp lines: a corner", 5, {{5, 1}, {5, 6}, {5, 9}}, false, {}},
                      RuleCase{"border: the two border neighbours", 1, {}, true, {1.0, 0.0, 0.0}},
                      RuleCase{"border with two sharp lines still follows it", 1, {{1, 5}, {1, 6}}, true,
                               {1.0, 0.0, 0.0}},
                      RuleCase{"border with one sharp line stays", 1, {{1, 5}}, false, {}}));

TEST_F(SmoothTest, SharpFlagCountsOnlyWhileItsOverrideIsClear) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  fx.v[5]->mPos.z = 1.0;
  // One sharp line alone would make vertex 5 a corner and hold it at z = 1. With kCvLineGrowMark
  // also set the line counts as smooth, so the vertex sinks to 1.2 / 2.2, about 0.545.
  fx.v[5]->LineTo(fx.v[1])->mFlags |= kCvLineSharp | kCvLineGrowMark;
  m->BeginEdit();
  fx.v[5]->SaveUndoCopy();
  SmoothOne(*m, fx.v[5], 5);
  EXPECT_NEAR(fx.v[5]->mPos.z, 1.2 / 2.2, 1e-12);
}

TEST_F(SmoothTest, WireLineEndMovesTowardItsOnlyNeighbour) {
  auto m = std::make_unique<CvMMeshObj>();
  CvMVertex* a = m->NewVertexAt({0.0, 0.0, 0.0});
  CvMVertex* b = m->NewVertexAt({1.0, 0.0, 0.0});
  m->NewLineWithEnds(a, b, nullptr, nullptr, nullptr, nullptr);
  m->EndEdit(false);
  m->SmoothAll(5);
  EXPECT_NEAR(a->mPos.x, 1 / 2.2, 1e-12);
  // b still averages towards the old a at x = 0, giving 1.2 / 2.2. Had it used the moved a, it
  // would end near 0.752.
  EXPECT_NEAR(b->mPos.x, 1.2 / 2.2, 1e-12);
}

TEST_F(SmoothTest, VertexWithoutLinesStaysInPlace) {
  auto m = BuildMesh(fixtures::Triangle);
  m->BeginEdit();
  // With no lines there is no neighbour to average, so the position must stay exactly as it was
  // and no error may be set.
  CvMVertex* lone = m->NewVertexAt({0.1, 0.2, 0.3});
  m->EndEdit(false);
  m->SmoothAll(5);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(lone->mPos.x, 0.1);
  EXPECT_EQ(lone->mPos.y, 0.2);
  EXPECT_EQ(lone->mPos.z, 0.3);
}

TEST_F(SmoothTest, LinkedCopiesMoveAlongAndCentrePlaneKeepsXZero) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  m->BeginEdit();
  CvMVertex* copy = m->NewVertexAt(fx.v[5]->mPos);
  // The copy has no lines of its own, so it can only move through the ring it shares with vertex
  // 5.
  fx.v[5]->JoinRing(copy);
  fx.v[6]->mFlags |= kCvVtxCentre;
  // Moving vertex 6 from x = 2 to 0 also shifts the mean x around vertex 5 from 1 to 4/6, so
  // vertex 5 and its copy really move. The neighbours of vertex 6 lie at x of 1 or more and would
  // pull it off the plane without the centre flag.
  fx.v[6]->mPos.x = 0.0;
  m->EndEdit(false);
  m->SmoothAll(5);
  EXPECT_EQ(copy->mPos.x, fx.v[5]->mPos.x);
  EXPECT_EQ(copy->mPos.y, fx.v[5]->mPos.y);
  EXPECT_EQ(fx.v[6]->mPos.x, 0.0);
}

TEST_F(SmoothTest, FailedGatheringMovesNothing) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Cube, &fx);
  fx.v[7]->mPos = {2.0, 2.0, 2.0};
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  CvArray<CvMVertex*> all;
  for (CvMVertex* v : fx.v) all.Add(v);
  m->BeginEdit();
  for (CvMVertex* v : fx.v) v->SaveUndoCopy();
  // Makes allocations of CvVec3 arrays fail while the vertex list, an array of another type filled
  // earlier, is unaffected. The hook is static, so it must be cleared right after the call or
  // later tests would fail too.
  CvArray<CvVec3>::sAllocHook = [](size_t) -> void* { return nullptr; };
  m->SmoothVertices(all, 5);
  CvArray<CvVec3>::sAllocHook = nullptr;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  // The snapshot was taken after vertex 7 was pulled out, so equality means that not even some of
  // the vertices moved before the failure.
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

TEST_F(SmoothTest, SmoothAllIsUndoneAndRedone) {
  auto m = BuildGridMesh(6, 5, 0.3);
  for (CvMVertex* v : *m->mVertices) v->mPos.z = std::sin(v->mPos.x * 1.7) * std::cos(v->mPos.y);
  m->EndEdit(false);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->SmoothAll(3);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const TopoSnapshot after = TopoSnapshot::Of(*m);
  // Guards the undo check: if smoothing had changed nothing, undo would pass without proving
  // anything.
  EXPECT_FALSE(after == before);
  EXPECT_EQ(CheckMesh(*m), "");
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
  m->ExchangeUndo(true);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == after);
}

TEST_F(SmoothTest, SmoothSelectedMovesOnlyTheSelectedVertices) {
  std::vector<CvMVertex*> v;
  auto m = BuildGridMesh(4, 4, 0.0, &v);
  for (CvMVertex* e : v) e->mPos.z = (e->mPos.x == 2.0 && e->mPos.y == 2.0) ? 1.0 : 0.0;
  // Five vertices a row: index 7 is (2, 1) and 12 is (2, 2). The raised neighbour would sink if
  // smoothing reached beyond the selection.
  v[7]->mPos.z = 0.5;  // (2, 1): a neighbour, not selected
  m->EndEdit(false);
  CvArray<CvMVertex*> picked;
  picked.Add(v[12]);  // (2, 2)
  m->SelectElements(nullptr, nullptr, &picked);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  std::vector<CvVec3> old;
  for (CvMVertex* e : v) old.push_back(e->mPos);
  m->SmoothSelected(5);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (size_t i = 0; i < v.size(); ++i) {
    if (i == 12) {
      EXPECT_LT(v[i]->mPos.z, 1.0);
    } else {
      EXPECT_EQ(v[i]->mPos.z, old[i].z) << i;
    }
  }
  m->ExchangeUndo(false);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

TEST_F(SmoothTest, SmoothSelectedWithNothingSelectedChangesNothing) {
  auto m = BuildGridMesh(3, 3, 0.2);
  const TopoSnapshot before = TopoSnapshot::Of(*m);
  m->SmoothSelected(5);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(TopoSnapshot::Of(*m) == before);
}

// The two faces of the quad whose lower left corner is v.
void AddQuadFaces(CvMVertex* v, const std::vector<CvMVertex*>& all, int nx, CvArray<CvMFace*>& out) {
  // The search has no end check, so v must be in the list.
  int index = 0;
  while (all[index] != v) ++index;
  // A row has nx + 1 vertices, so nx + 2 further on is one up and one right: from 6 with nx = 4 it
  // is 12. The diagonal's two faces are the quad's triangles, so v may not lie on the top row or
  // the right column.
  CvMLine* diagonal = v->LineTo(all[index + nx + 2]);
  out.Add(diagonal->mFaceA);
  out.Add(diagonal->mFaceB);
}

TEST_F(SmoothTest, InteriorOfTheWholeGridIsAllButItsCorners) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  CvArray<CvMFace*> faces;
  for (CvMFace* f : *m->mFaces) faces.Add(f);
  CvArray<CvMVertex*> inside;
  m->InteriorRegionVertices(faces, inside);
  // A border vertex between two border lines has two visible lines more
  // than open sides, a corner only one.
  EXPECT_EQ(inside.mCount, 12);
  // Four vertices a row put the corners at 0, 3, 12 and 15; the other 12 of the 16 count as
  // interior, border vertices included.
  for (CvMVertex* v : inside) {
    EXPECT_NE(v, fx.v[0]);
    EXPECT_NE(v, fx.v[3]);
    EXPECT_NE(v, fx.v[12]);
    EXPECT_NE(v, fx.v[15]);
  }
}

TEST_F(SmoothTest, InteriorOfTheQuadsAroundAVertexIsThatVertex) {
  std::vector<CvMVertex*> v;
  auto m = BuildGridMesh(4, 4, 0.0, &v);
  CvArray<CvMFace*> faces;
  // The lower left corners (1, 1), (2, 1), (1, 2) and (2, 2) give the four quads that meet at
  // vertex 12; the other vertices of the patch lie on its rim.
  for (int corner : {6, 7, 11, 12}) AddQuadFaces(v[corner], v, 4, faces);
  CvArray<CvMVertex*> inside;
  m->InteriorRegionVertices(faces, inside);
  ASSERT_EQ(inside.mCount, 1);
  EXPECT_EQ(inside[0], v[12]);

  v[12]->mPos.z = 1.0;
  v[13]->mPos.z = 1.0;
  m->BeginEdit();
  v[12]->SaveUndoCopy();
  m->SmoothFaceRegion(faces, 5);
  // Of the six neighbours only vertex 13 is raised, so the mean height is 1/6 and the result about
  // 0.621. Vertex 13 is on the rim, so it serves as a neighbour but keeps its own height.
  EXPECT_NEAR(v[12]->mPos.z, (1.0 / 6.0 + 1.2) / 2.2, 1e-12);
  EXPECT_EQ(v[13]->mPos.z, 1.0);
}

TEST_F(SmoothTest, OneQuadHasNoInterior) {
  Fixture fx;
  auto m = BuildMesh(fixtures::Grid3x3, &fx);
  CvArray<CvMFace*> faces;
  CvMLine* diagonal = fx.v[5]->LineTo(fx.v[10]);
  faces.Add(diagonal->mFaceA);
  faces.Add(diagonal->mFaceB);
  CvArray<CvMVertex*> inside;
  m->InteriorRegionVertices(faces, inside);
  // The four corners of the quad all lie on the rim of the region, so none is left inside.
  EXPECT_EQ(inside.mCount, 0);
}

}  // namespace mesh_obj_smooth_test
