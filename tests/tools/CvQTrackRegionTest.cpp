// The region tools on a real scene and a real off-screen view: click,
// rectangle, lasso and stroke selection with their modifier keys, the soft
// move's weights against hand-computed falloff values, centre-plane
// vertices, the Ctrl cut, the drag threshold and undo of a move.
#include <algorithm>
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "anim/CvMBoneObj.h"
#include "mesh/CvMMeshObj.h"
#include "tests/mesh/GridTestUtil.h"
#include "tests/tools/ToolTestSupport.h"
#include "tests/view/CvQViewTestSupport.h"
#include "mesh/CvMPickCache.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackRegion.h"

namespace track_region_test {

// 8 x 8 unit quads in the plane z = 0 from (0, 0) to (8, 8), each quad two
// triangles over a hidden diagonal, seen from the front.
class RegionTest : public GridToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    PlaceGrid();
    view->SetDistance(20.0);
    doc->CommitUndoPoint(false);
  }
  CvMLine* LineBetween(int i0, int j0, int i1, int j1) { return At(i0, j0)->LineTo(At(i1, j1)); }

  // One drag: press, the moves, release; answers the release's answer.
  bool Drag(CvQTrack* tool, const std::vector<int32_t>& points) {
    tool->OnButtonDown(points.front(), 1, view.get(), doc.get());
    for (size_t i = 1; i < points.size(); ++i) tool->OnMouseMove(points[i], 1);
    return tool->OnButtonUp(points.back(), 2);
  }
  void Click(CvQTrack* tool, int32_t p) { Drag(tool, {p}); }

  std::set<CvMVertex*> SelectedVertices() {
    std::set<CvMVertex*> out;
    for (CvMVertex* x : *mesh->mVertices) {
      if (x->mFlags & kCvVtxSelected) out.insert(x);
    }
    return out;
  }
  int SelectedLineCount() {
    int n = 0;
    for (CvMLine* l : *mesh->mLines) n += (l->mFlags & kCvLineSelected) != 0 ? 1 : 0;
    return n;
  }
};

// ---------------------------------------------------------------------------
// Click selection

TEST_F(RegionTest, ClickPicksAVertexAQuadOrNothing) {
  CvQTrackVertexMove tool;
  // A click near a vertex selects that vertex alone.
  mesh->SelectElements(nullptr, nullptr, nullptr);
  At(1, 1)->mFlags |= kCvVtxSelected;
  Click(&tool, Offset(ScreenOf(3, 3), 1, 0));
  EXPECT_EQ(SelectedVertices(), (std::set<CvMVertex*>{At(3, 3)}));

  // A click inside a quad selects both of its triangles: four sides and the
  // diagonal, with their ends.
  CvQTrackVertexMove faceTool;
  Click(&faceTool, ScreenOf(5.3, 5.6));
  EXPECT_EQ(SelectedVertices(), (std::set<CvMVertex*>{At(5, 5), At(6, 5), At(6, 6), At(5, 6)}));
  EXPECT_EQ(SelectedLineCount(), 5);
  EXPECT_TRUE(LineBetween(5, 5, 6, 6)->mFlags & kCvLineSelected);

  // A click on empty space deselects every element.
  CvQTrackVertexMove emptyTool;
  EXPECT_TRUE(Drag(&emptyTool, {Offset(ScreenOf(-3, -3), 0, 0)}));
  EXPECT_TRUE(SelectedVertices().empty());
  EXPECT_EQ(SelectedLineCount(), 0);
}

TEST_F(RegionTest, ShiftClickTogglesAndAltOrFiltersKeepToTheirKind) {
  // Shift adds an unselected vertex to the selection.
  At(0, 0)->mFlags |= kCvVtxSelected;
  Hold(VK_SHIFT);
  CvQTrackVertexMove add;
  Click(&add, ScreenOf(2, 2));
  EXPECT_EQ(SelectedVertices(), (std::set<CvMVertex*>{At(0, 0), At(2, 2)}));
  // Shift on a selected quad deselects its polygon.
  CvQTrackVertexMove select;
  Release(VK_SHIFT);
  Click(&select, ScreenOf(6.4, 6.7));
  ASSERT_EQ(SelectedLineCount(), 5);
  Hold(VK_SHIFT);
  CvQTrackVertexMove toggle;
  Click(&toggle, ScreenOf(6.4, 6.7));
  EXPECT_EQ(SelectedLineCount(), 0);
  Release(VK_SHIFT);
}

// ---------------------------------------------------------------------------
// Rectangle, lasso, stroke

TEST_F(RegionTest, RectangleSelectsTheSameEitherWayAndShiftToggles) {
  // Pressing on empty space (no element there) starts a rectangle; this
  // one spans the rows 3 and 4 from outside the mesh on both sides.
  const int32_t a = ScreenOf(-1.0, 2.5);
  const int32_t b = ScreenOf(9.0, 4.5);
  std::set<CvMVertex*> expected;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 3; j <= 4; ++j) expected.insert(At(i, j));
  }
  CvQTrackVertexMove down;
  EXPECT_TRUE(Drag(&down, {a, Offset(a, 10, 10), b}));
  EXPECT_EQ(down.GetPhase(), kCvRegionSelect);
  EXPECT_EQ(SelectedVertices(), expected);
  const int lines = SelectedLineCount();
  EXPECT_GT(lines, 0);

  mesh->DeselectAll();
  CvQTrackVertexMove up;
  Drag(&up, {b, Offset(b, -10, -10), a});
  EXPECT_EQ(SelectedVertices(), expected);
  EXPECT_EQ(SelectedLineCount(), lines);

  // Shift toggles: a second rectangle over part of it takes that part out.
  Hold(VK_SHIFT);
  CvQTrackVertexMove toggle;
  const int32_t c = ScreenOf(-1.0, 2.5);
  const int32_t d = ScreenOf(3.5, 3.5);
  Drag(&toggle, {c, Offset(c, 5, 5), d});
  Release(VK_SHIFT);
  EXPECT_EQ(toggle.GetPhase(), kCvRegionToggle);
  // The row's three lines inside it were all selected: they are taken out
  // (their ends stay selected through the lines that still reach them).
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(LineBetween(i, 3, i + 1, 3)->mFlags & kCvLineSelected) << i;
  EXPECT_TRUE(LineBetween(4, 3, 5, 3)->mFlags & kCvLineSelected);
  EXPECT_TRUE(LineBetween(0, 3, 0, 4)->mFlags & kCvLineSelected);
  // The quads above them lose their diagonals with them (a diagonal is
  // selected only with its four sides).
  EXPECT_EQ(SelectedLineCount(), lines - 6);
}

TEST_F(RegionTest, LassoSamplesEveryFivePixelsAndSelectsTheEnclosedPart) {
  // Small moves record nothing: a lasso of one point is a click.
  CvQTrackLasso small;
  const int32_t p = ScreenOf(-1, -1);
  small.OnButtonDown(p, 1, view.get(), doc.get());
  small.OnMouseMove(Offset(p, 3, 4), 1);
  small.OnMouseMove(Offset(p, 4, -4), 1);
  EXPECT_EQ(small.GetScreenPoints().mCount, 1);
  EXPECT_FALSE(small.HasMoved());
  small.OnButtonUp(Offset(p, 4, -4), 2);

  // A lasso around the vertices (5..6, 5..6).
  std::vector<int32_t> path;
  const double corners[5][2] = {{4.6, 4.6}, {6.4, 4.6}, {6.4, 6.4}, {4.6, 6.4}, {4.6, 4.7}};
  for (int k = 0; k < 4; ++k) {
    for (int s = 0; s < 8; ++s) {
      const double u = s / 8.0;
      path.push_back(ScreenOf(corners[k][0] + u * (corners[k + 1][0] - corners[k][0]),
                              corners[k][1] + u * (corners[k + 1][1] - corners[k][1])));
    }
  }
  CvQTrackLasso lasso;
  EXPECT_TRUE(Drag(&lasso, path));
  EXPECT_GT(lasso.GetScreenPoints().mCount, 2);
  EXPECT_EQ(SelectedVertices(), (std::set<CvMVertex*>{At(5, 5), At(6, 5), At(6, 6), At(5, 6)}));
}

TEST_F(RegionTest, StrokeSelectsWhatItPassesShiftDeselectsAndAClickOnEmptySpaceClears) {
  CvQTrackStroke stroke;
  std::vector<int32_t> path;
  for (int i = 1; i <= 4; ++i) path.push_back(ScreenOf(i, 2));
  Drag(&stroke, path);
  EXPECT_EQ(SelectedVertices(), (std::set<CvMVertex*>{At(1, 2), At(2, 2), At(3, 2), At(4, 2)}));

  Hold(VK_SHIFT);
  CvQTrackStroke erase;
  Drag(&erase, {ScreenOf(2, 2), ScreenOf(3, 2)});
  Release(VK_SHIFT);
  EXPECT_EQ(SelectedVertices(), (std::set<CvMVertex*>{At(1, 2), At(4, 2)}));

  // With Alt held a line under the stroke is not taken: only points are.
  Hold(VK_MENU);
  CvQTrackStroke points;
  Drag(&points, {ScreenOf(6.5, 1.02), Offset(ScreenOf(6.5, 1.02), 1, 0)});
  Release(VK_MENU);
  EXPECT_EQ(SelectedLineCount(), 0);

  CvQTrackStroke click;
  Click(&click, ScreenOf(-4, -4));
  EXPECT_TRUE(SelectedVertices().empty());
}

// ---------------------------------------------------------------------------
// The soft move

TEST_F(RegionTest, FalloffCurvesAtHandComputedPoints) {
  // Soft ends: the cosine S-curve, 0.5 in the middle, flat at both ends.
  EXPECT_NEAR(CvSoftFalloff(0.5, 0, 0), 0.5, 1e-12);
  EXPECT_NEAR(CvSoftFalloff(1e-4, 0, 0), 0.0, 1e-7);
  EXPECT_NEAR(CvSoftFalloff(1.0 - 1e-4, 0, 0), 1.0, 1e-7);
  EXPECT_NEAR(CvSoftFalloff(0.25, 0, 0), (1.0 + std::cos(0.75 * M_PI)) / 2.0, 1e-12);  // 0.1464...
  // Hard ends: the straight line; a hard inner end t², a hard outer end
  // 1 - (1 - t)².
  EXPECT_DOUBLE_EQ(CvSoftFalloff(0.25, 1, 1), 0.25);
  EXPECT_DOUBLE_EQ(CvSoftFalloff(0.5, 1, 0), 0.25);
  EXPECT_DOUBLE_EQ(CvSoftFalloff(0.5, 0, 1), 0.75);
  // A ring vertex as far out as the farthest one, with no outer source:
  // t = sqrt(0.1) / (sqrt(0.1) + 1), not 0; the missing outer end counts
  // as hard, so the weight is 1 - (1 - t)², about 0.4228.
  CvQTrackSoftVertex s;
  s.mInnerDist2 = 4.0;
  s.mOuterDist2 = -1.0;
  CvMVertex inner;
  s.mInnerVertex = &inner;
  std::unordered_map<const CvMVertex*, double> hardness;
  CvQTrackRegion::SoftWeight(4.0, &s, hardness);
  const double t = std::sqrt(0.1) / (std::sqrt(0.1) + 1.0);
  EXPECT_NEAR(t, 0.2403, 1e-4);
  EXPECT_NEAR(s.mWeight, 1.0 - (1.0 - t) * (1.0 - t), 1e-12);
  EXPECT_NEAR(s.mWeight, 0.4228, 1e-4);
}

TEST_F(RegionTest, SoftMoveWeightsOnTheGrid) {
  // Level 2 around the vertex (4, 4): its four grid neighbours form the ring
  // (the diagonals are hidden), the second wave the fixed outer boundary.
  // Each ring vertex stands 1 from the core and 1 from the outer boundary:
  // t = 1 / (1 + 1) = 0.5 and, both ends soft, weight 0.5.
  CvQTrackVertexMove tool;
  tool.SetSoftRange(2);
  const int32_t p = ScreenOf(4, 4);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  ASSERT_EQ(tool.GetPhase(), kCvRegionMove);
  ASSERT_EQ(tool.GetMeshMoves().mCount, 1);
  const CvQTrackRegionMesh* r = tool.GetMeshMoves()[0];
  EXPECT_EQ(r->mCoreVertices.mCount, 1);
  std::set<CvMVertex*> ring;
  for (const CvQTrackSoftVertex& s : r->mSoftVertices) {
    ring.insert(s.mVertex);
    EXPECT_NEAR(s.mWeight, 0.5, 1e-12);
    EXPECT_NEAR(s.mInnerDist2, 1.0, 1e-12);
    EXPECT_NEAR(s.mOuterDist2, 1.0, 1e-12);
  }
  EXPECT_EQ(ring, (std::set<CvMVertex*>{At(3, 4), At(5, 4), At(4, 3), At(4, 5)}));

  // Two pixels do not start the drag, a third does; then the core moves by
  // the displacement and the ring by half of it.
  tool.OnMouseMove(Offset(p, 2, 0), 1);
  EXPECT_FALSE(tool.HasMoved());
  EXPECT_DOUBLE_EQ(At(4, 4)->mPos.x, 4.0);
  tool.OnMouseMove(Offset(p, 3, 0), 1);
  EXPECT_TRUE(tool.HasMoved());
  tool.OnMouseMove(Offset(p, 20, -10), 1);
  const CvVec3 d{At(4, 4)->mPos.x - 4.0, At(4, 4)->mPos.y - 4.0, At(4, 4)->mPos.z};
  EXPECT_GT(std::fabs(d.x) + std::fabs(d.y), 0.1);
  EXPECT_NEAR(d.z, 0.0, 1e-9);
  EXPECT_NEAR(At(5, 4)->mPos.x, 5.0 + 0.5 * d.x, 1e-9);
  EXPECT_NEAR(At(5, 4)->mPos.y, 4.0 + 0.5 * d.y, 1e-9);
  EXPECT_NEAR(At(4, 5)->mPos.x, 4.0 + 0.5 * d.x, 1e-9);
  // Outside the ring nothing moves.
  EXPECT_DOUBLE_EQ(At(6, 4)->mPos.x, 6.0);
  EXPECT_DOUBLE_EQ(At(5, 5)->mPos.y, 5.0);
  EXPECT_TRUE(tool.OnButtonUp(Offset(p, 20, -10), 2));
  // A moved element is not selected by the release.
  EXPECT_TRUE(SelectedVertices().empty());

  // Level 1 moves the core alone.
  CvQTrackVertexMove hard;
  hard.SetSoftRange(1);
  const int32_t q = ScreenOf(2, 6);
  Drag(&hard, {q, Offset(q, 10, 0), Offset(q, 30, 0)});
  EXPECT_GT(std::fabs(At(2, 6)->mPos.x - 2.0), 0.1);
  EXPECT_DOUBLE_EQ(At(3, 6)->mPos.x, 3.0);
  EXPECT_DOUBLE_EQ(At(1, 6)->mPos.x, 1.0);
}

TEST_F(RegionTest, ChainOfSharpLinesRampsItsHardness) {
  // Five sharp lines in a row with free ends among smooth lines: hardness 0
  // at the ends, 1 over the middle third: at g = 0, .2, .4, .6, .8, 1 the
  // ramp gives 0, .6, 1, 1, .6, 0.
  CvArray<CvMLine*> lines(8);
  for (int i = 1; i <= 5; ++i) {
    CvMLine* l = LineBetween(i, 4, i + 1, 4);
    l->mFlags |= kCvLineSharp;
    lines.Add(l);
  }
  lines.Add(LineBetween(1, 4, 1, 5));
  lines.Add(LineBetween(6, 4, 6, 5));
  CvQTrackVertexMove tool;
  tool.SetChainHardness(mesh, lines);
  const double expected[6] = {0.0, 0.2 / 0.33333, 1.0, 1.0, 0.2 / 0.33333, 0.0};
  for (int i = 1; i <= 6; ++i) EXPECT_NEAR(tool.HardnessOf(At(i, 4)), expected[i - 1], 1e-9) << i;
  // Every line sharp: all their ends are hard.
  CvArray<CvMLine*> sharp(4);
  sharp.Add(LineBetween(2, 4, 3, 4));
  sharp.Add(LineBetween(3, 4, 4, 4));
  CvQTrackVertexMove other;
  other.SetChainHardness(mesh, sharp);
  EXPECT_DOUBLE_EQ(other.HardnessOf(At(2, 4)), 1.0);
  EXPECT_DOUBLE_EQ(other.HardnessOf(At(4, 4)), 1.0);
}

TEST_F(RegionTest, CentrePlaneVerticesKeepXZeroAndTheMoveUndoes) {
  // The column x = 0 lies on the centre plane.
  for (int j = 0; j <= 8; ++j) At(0, j)->mFlags |= kCvVtxCentre;
  CvQTrackVertexMove tool;
  tool.SetSoftRange(3);
  const int32_t p = ScreenOf(0, 4);
  Drag(&tool, {p, Offset(p, 10, 5), Offset(p, -25, 12), Offset(p, 40, -30)});
  for (int j = 0; j <= 8; ++j) EXPECT_EQ(At(0, j)->mPos.x, 0.0) << j;
  EXPECT_NE(At(0, 4)->mPos.y, 4.0);
  EXPECT_NE(At(1, 4)->mPos.x, 1.0);
  // Undo brings every vertex back to where it was at the press.
  doc->UndoRedo(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  for (int j = 0; j <= 8; ++j) {
    for (int i = 0; i <= 8; ++i) {
      EXPECT_EQ(At(i, j)->mPos.x, i);
      EXPECT_EQ(At(i, j)->mPos.y, j);
    }
  }
}

TEST_F(RegionTest, SelectionPressedMovesTheSelectionAndClickKeepsIt) {
  for (int i = 2; i <= 3; ++i) At(i, 2)->mFlags |= kCvVtxSelected;
  LineBetween(2, 2, 3, 2)->mFlags |= kCvLineSelected;
  mesh->InvalidateSelectionCache();
  CvQTrackVertexMove tool;
  tool.SetSoftRange(1);
  const int32_t p = ScreenOf(2, 2);
  Drag(&tool, {p, Offset(p, 0, 15), Offset(p, 0, 30)});
  EXPECT_EQ(tool.GetMoveTarget(), kCvMoveSelection);
  EXPECT_NEAR(At(2, 2)->mPos.y - 2.0, At(3, 2)->mPos.y - 2.0, 1e-12);
  EXPECT_GT(std::fabs(At(3, 2)->mPos.y - 2.0), 0.1);
  EXPECT_EQ(SelectedVertices(), (std::set<CvMVertex*>{At(2, 2), At(3, 2)}));
}

TEST_F(RegionTest, CtrlOnALineInsertsAVertexAndDragsIt) {
  const int before = mesh->mVertices->CountElements();
  Hold(VK_CONTROL);
  CvQTrackVertexMove tool;
  tool.SetSoftRange(1);
  const int32_t p = ScreenOf(5.5, 7.0);
  Drag(&tool, {p, Offset(p, 0, 10), Offset(p, 0, 20)});
  Release(VK_CONTROL);
  EXPECT_EQ(mesh->mVertices->CountElements(), before + 1);
  EXPECT_EQ(tool.GetNoClickSelect(), 1);
  // The new vertex left the line: neither end moved.
  EXPECT_DOUBLE_EQ(At(5, 7)->mPos.y, 7.0);
  EXPECT_DOUBLE_EQ(At(6, 7)->mPos.y, 7.0);
  EXPECT_EQ(LineBetween(5, 7, 6, 7), nullptr);
  EXPECT_TRUE(SelectedVertices().empty());
  // Undo takes the cut back whole: the line and its quads return.
  doc->UndoRedo(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(mesh->mVertices->CountElements(), before);
  EXPECT_NE(LineBetween(5, 7, 6, 7), nullptr);
  CvMCheckReport report;
  EXPECT_TRUE(mesh->CheckConsistency(2, &report));
  // The selection cache walks every quad again.
  mesh->InvalidateSelectionCache();
  EXPECT_FALSE(mesh->HasSelectedVertices());
}

TEST_F(RegionTest, SoftSelectionInsideTheRegionOnlyKeepsTheRestStill) {
  // The block (2..6, 2..6) is selected; a press on its middle with the
  // soft fall-off kept inside the selection (command kCmdToolRegionHard) moves the
  // middle fully, the rest of the block partly and nothing outside it.
  for (int i = 2; i <= 6; ++i) {
    for (int j = 2; j <= 6; ++j) At(i, j)->mFlags |= kCvVtxSelected;
  }
  for (CvMLine* l : *mesh->mLines) {
    if ((l->mV0->mFlags & kCvVtxSelected) && (l->mV1->mFlags & kCvVtxSelected)) l->mFlags |= kCvLineSelected;
  }
  mesh->InvalidateSelectionCache();
  CvQTrackVertexMove tool;
  tool.SetSoftRange(1);
  tool.SetSoftOutside(0);
  const int32_t p = ScreenOf(4, 4);
  Drag(&tool, {p, Offset(p, 10, 0), Offset(p, 30, 0)});
  ASSERT_EQ(tool.GetMoveTarget(), kCvMoveSelection);
  // The rim of the selection stays; the eight vertices around the middle
  // follow partly.
  EXPECT_EQ(tool.GetMeshMoves()[0]->mSoftVertices.mCount, 8);
  const double d = At(4, 4)->mPos.x - 4.0;
  EXPECT_GT(std::fabs(d), 0.1);
  int partly = 0;
  for (int i = 0; i <= 8; ++i) {
    for (int j = 0; j <= 8; ++j) {
      const bool inside = i >= 3 && i <= 5 && j >= 3 && j <= 5;  // inside the rim
      const double moved = At(i, j)->mPos.x - i;
      if (!inside) {
        EXPECT_EQ(moved, 0.0) << i << "," << j;
      }
      if (inside && (i != 4 || j != 4)) {
        EXPECT_LT(std::fabs(moved), std::fabs(d) + 1e-12);
        partly += std::fabs(moved) > 1e-9 ? 1 : 0;
      }
    }
  }
  EXPECT_GT(partly, 0);
}

TEST_F(RegionTest, PressOnAnAxisHandleDragsAlongItsAxisUntilTheRelease) {
  CvMClipboard::Get().mShowAxisGizmo = 1;
  const int32_t p = ScreenOf(3, 3);
  CvQViewTestAccess::SetHandle(*view, 0, CvPackedX(p) + 2, CvPackedY(p) + 1);  // the x handle, within 6 pixels
  CvQTrackVertexMove tool;
  tool.SetSoftRange(1);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  EXPECT_EQ(gAxisHandleDrag, 1);
  EXPECT_EQ(view->GetReferenceAxis(), 1);
  EXPECT_TRUE(CvIsKeyDown(VK_MENU));
  tool.OnMouseMove(Offset(p, 10, 10), 1);
  tool.OnMouseMove(Offset(p, 30, 25), 1);
  // Only x changed, although the mouse went both ways.
  EXPECT_GT(std::fabs(At(3, 3)->mPos.x - 3.0), 0.05);
  EXPECT_DOUBLE_EQ(At(3, 3)->mPos.y, 3.0);
  EXPECT_DOUBLE_EQ(At(3, 3)->mPos.z, 0.0);
  tool.OnButtonUp(Offset(p, 30, 25), 2);
  EXPECT_EQ(gAxisHandleDrag, 0);
  EXPECT_EQ(view->GetReferenceAxis(), 3);
  CvMClipboard::Get().mShowAxisGizmo = 0;
}

// The region tools take the left-right follow mode from the document at the
// press: on, the mirror partner takes the mirror place; off, it stays.
TEST_F(RegionTest, MirrorPartnersFollowInTheDocumentsLeftRightMode) {
  // The grid shifted to -4..4 in x: (-2, j) and (2, j) mirror each other.
  for (CvMVertex* x : v) x->mPos.x -= 4.0;
  int mode = 0;
  doc->UseMirrorFollowMode(&mode);
  const struct {
    int mode;
    int row;  // a row of its own for each case
    bool follows;
  } cases[] = {{1, 4, true}, {0, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    mode = c.mode;
    const CvVec3 partnerBefore = At(6, c.row)->mPos;
    CvQTrackVertexMove tool;
    tool.SetSoftRange(1);
    const int32_t p = ScreenOf(-2, c.row);
    Drag(&tool, {p, Offset(p, 10, -5), Offset(p, 25, -15)});
    doc->CommitUndoPoint(false);
    const CvVec3 moved = At(2, c.row)->mPos;
    const CvVec3 partner = At(6, c.row)->mPos;
    EXPECT_GT(std::fabs(moved.x + 2.0) + std::fabs(moved.y - c.row), 0.1);
    const CvVec3 expected = c.follows ? CvVec3{-moved.x, moved.y, moved.z} : partnerBefore;
    EXPECT_DOUBLE_EQ(partner.x, expected.x);
    EXPECT_DOUBLE_EQ(partner.y, expected.y);
    EXPECT_DOUBLE_EQ(partner.z, expected.z);
    // Nothing else followed, and no follow mark is left behind.
    EXPECT_DOUBLE_EQ(At(5, c.row)->mPos.x, 1.0);
    for (CvMVertex* x : v) EXPECT_EQ(x->mFlags & kCvVtxFollowed, 0u);
  }
  doc->UseMirrorFollowMode(nullptr);
}

TEST_F(RegionTest, MangaCtrlCutPairsTheNewVertices) {
  doc->SetMangaMode(true);
  // The line (3, 7)-(4, 7) joins a vertex to its own partner.
  At(3, 7)->SetPartner(At(4, 7));
  doc->CommitUndoPoint(false);
  const int before = mesh->mVertices->CountElements();
  Hold(VK_CONTROL);
  {
    // At the middle: one new vertex, its own partner.
    CvQTrackVertexMove tool;
    Click(&tool, ScreenOf(3.5, 7.0));
  }
  EXPECT_EQ(mesh->mVertices->CountElements(), before + 1);
  CvMVertex* centre = nullptr;
  for (CvMVertex* x : *mesh->mVertices) {
    // The press lands within a pixel of the middle.
    if (std::fabs(x->mPos.x - 3.5) < 0.06 && std::fabs(x->mPos.y - 7.0) < 1e-9) centre = x;
  }
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->mPartner, centre);
  // Away from the middle of such a line: the partner point is cut first,
  // then the half on the pick's side; the two new vertices are partners.
  At(5, 7)->SetPartner(At(6, 7));
  doc->CommitUndoPoint(false);
  {
    CvQTrackVertexMove tool;
    Click(&tool, ScreenOf(5.38, 7.0));
  }
  Release(VK_CONTROL);
  EXPECT_EQ(mesh->mVertices->CountElements(), before + 3);
  CvMVertex* near = nullptr;
  for (CvMVertex* x : *mesh->mVertices) {
    if (std::fabs(x->mPos.x - 5.38) < 0.06 && std::fabs(x->mPos.y - 7.0) < 1e-9) near = x;
  }
  ASSERT_NE(near, nullptr);
  ASSERT_NE(near->mPartner, nullptr);
  EXPECT_NE(near->mPartner, near);
  // At the same parameter from the other end.
  EXPECT_NEAR(near->mPartner->mPos.x - 5.0, 6.0 - near->mPos.x, 1e-9);
  EXPECT_EQ(near->mPartner->mPartner, near);
}

// A region tool whose screen path the test writes.
class PathTool : public CvQTrackVertexMove {
 public:
  explicit PathTool(std::initializer_list<CvVec3> points) {
    for (const CvVec3& p : points) mScreenPoints.Add(p);
  }
};

TEST_F(RegionTest, PathCrossingAndSmoothTurns) {
  EXPECT_FALSE((PathTool{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}).PathCrossesItself(true));
  // A figure of eight crosses, open or closed.
  EXPECT_TRUE((PathTool{{0, 0, 0}, {10, 10, 0}, {10, 0, 0}, {0, 10, 0}}).PathCrossesItself(false));
  // Closing the hook makes it cross.
  PathTool hook{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {20, 5, 0}};
  EXPECT_FALSE(hook.PathCrossesItself(false));
  EXPECT_TRUE(hook.PathCrossesItself(true));
  // A straight run is no turn; a right angle is.
  EXPECT_FALSE(CvQTrackRegion::IsSmoothTurn({0, 0, 0}, {1, 0, 0}, {2, 0.01, 0}, nullptr));
  EXPECT_TRUE(CvQTrackRegion::IsSmoothTurn({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, nullptr));
  CvVec3 d{3, 0, 0};
  EXPECT_TRUE(CvQTrackRegion::IsSmoothTurn({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, &d) == false);
}

// The mesh's compact pick layout through the tools' own edits: after clicks,
// a soft move, a Ctrl cut, a commit and an undo every pick at every point of
// the view answers what the plain walk of the lists answers.
TEST_F(RegionTest, PicksThroughThePickLayoutAgreeWithTheWalkAfterToolEdits) {
  const int32_t savedMin = CvMPickCache::sMinVertices;
  CvMPickCache::sMinVertices = 0;
  auto compare = [&] {
    int hits = 0;
    for (int y = 0; y < 300; y += 7) {
      for (int x = 0; x < 400; x += 7) {
        const int32_t p = CvPackWindowPoint(x, y);
        CvMVertex* v[2] = {nullptr, nullptr};
        CvMLine* l[2] = {nullptr, nullptr};
        CvMFace* f[2] = {nullptr, nullptr};
        CvVec3 at[2];
        for (int walk = 0; walk < 2; ++walk) {
          CvMPickCache::sWalkOnly = walk == 1;
          view->PickWithFilter(doc->GetViewScene(), p, &at[walk], &v[walk], &l[walk], &f[walk]);
        }
        CvMPickCache::sWalkOnly = false;
        EXPECT_EQ(v[0], v[1]);
        EXPECT_EQ(l[0], l[1]);
        EXPECT_EQ(f[0], f[1]);
        hits += (v[0] != nullptr || l[0] != nullptr || f[0] != nullptr) ? 1 : 0;
      }
    }
    return hits;
  };
  EXPECT_GT(compare(), 100);
  CvQTrackVertexMove click;
  Click(&click, ScreenOf(5.3, 5.6));
  EXPECT_GT(compare(), 100);
  CvQTrackVertexMove move;
  move.SetSoftRange(3);
  const int32_t p = ScreenOf(4, 4);
  Drag(&move, {p, Offset(p, 10, 5), Offset(p, 30, 12)});
  doc->GetViewScene()->SetProjectionView(nullptr);
  EXPECT_GT(compare(), 100);
  Hold(VK_CONTROL);
  CvQTrackVertexMove cut;
  const int32_t q = ScreenOf(1.5, 7.0);
  Drag(&cut, {q, Offset(q, 0, 10), Offset(q, 0, 20)});
  Release(VK_CONTROL);
  doc->GetViewScene()->SetProjectionView(nullptr);
  EXPECT_GT(compare(), 100);
  doc->UndoRedo(false);
  doc->GetViewScene()->SetProjectionView(nullptr);
  EXPECT_GT(compare(), 100);
  ASSERT_NE(mesh->mPickCache, nullptr);
  CvMPickCache::sMinVertices = savedMin;
}

// A bound skin follows a bone joint moved with the region tool, and one undo
// puts joint and skin back.
TEST_F(ToolTest, RegionMoveOfABoundJointCarriesTheSkin) {
  // A strip of skin along the bones (0, 0) - (0, 3) - (0, 6), half a unit
  // to either side.
  auto* skin = new CvMMeshObj();
  {
    CvMShader* shader = skin->NewShader();
    CvMVertex* row[4][2];
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 2; ++i) row[j][i] = skin->NewVertexAt(CvVec3{i == 0 ? -0.5 : 0.5, 2.0 * j, 0});
    }
    for (int j = 0; j < 3; ++j) {
      skin->NewFaceFromVertices(row[j][0], row[j][1], row[j + 1][1], shader);
      skin->NewFaceFromVertices(row[j][0], row[j + 1][1], row[j + 1][0], shader);
    }
    skin->EndEdit(false);
  }
  auto* lines = new CvMMeshObj();
  CvMVertex* j0 = lines->NewVertexAt(CvVec3{0, 0, 0});
  CvMVertex* j1 = lines->NewVertexAt(CvVec3{0, 3, 0});
  CvMVertex* j2 = lines->NewVertexAt(CvVec3{0, 6, 0});
  j0->mFlags |= kCvJointRoot;
  lines->ConnectVertices(j0, j1);
  lines->ConnectVertices(j1, j2);
  lines->EndEdit(false);
  ASSERT_TRUE(doc->AddChild(skin));
  ASSERT_TRUE(doc->AddChild(lines));
  doc->SetAllObjectsSelected(false);
  skin->SetSelected(true);
  lines->SetSelected(true);
  CvMGroupObj* group = doc->PlaceBones(0);
  ASSERT_NE(group, nullptr);
  CvMBoneObj* bones = FindBoneObject(group);
  ASSERT_NE(bones, nullptr);
  for (CvMVertex* x : *bones->mVertices) {
    if (x->mPos.y < 0.1) x->mFlags |= kCvJointRoot;
  }
  doc->BindBones();
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_TRUE(bones->IsBound());
  doc->CommitUndoPoint(false);
  doc->SetOperationOpen(false);
  doc->SetAllObjectsSelected(false);

  CvMVertex* tip = nullptr;
  for (CvMVertex* x : *bones->mVertices) {
    if (x->mPos.y > 5.9) tip = x;
  }
  ASSERT_NE(tip, nullptr);
  auto skinPositions = [&] {
    std::vector<CvVec3> out;
    for (CvMVertex* x : *skin->mVertices) out.push_back(x->mPos);
    return out;
  };
  const std::vector<CvVec3> before = skinPositions();
  const CvVec3 tipBefore = tip->mPos;

  view->SetTarget(CvVec3{0, 3, 0});
  view->SetAngles(0.0, 0.0, 0.0);
  view->SetDistance(15.0);
  CvMatrix world, inverse;
  doc->GetWorldTransform(bones, &world, &inverse);
  CvVec3 at;
  CvMatrixTransformPoint(&world, &tip->mPos, &at);
  CvQTrackVertexMove tool;
  tool.SetSoftRange(0);
  Drag(&tool, Screen(at), {{10, 0}, {30, 0}, {60, 0}});
  ASSERT_EQ(gGlobals.mErrorState, 0);
  ASSERT_GT(std::fabs(tip->mPos.x - tipBefore.x), 0.5);

  // The skin at the tip goes where the joint went.
  const std::vector<CvVec3> after = skinPositions();
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i].y < 5.9) continue;
    EXPECT_NEAR(after[i].x - before[i].x, tip->mPos.x - tipBefore.x, 0.5) << i;
  }

  doc->UndoRedo(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(tip->mPos.x, tipBefore.x);
  const std::vector<CvVec3> undone = skinPositions();
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_NEAR(undone[i].x, before[i].x, 1e-9) << i;
    EXPECT_NEAR(undone[i].y, before[i].y, 1e-9) << i;
  }
}

TEST_F(RegionTest, TheFactoryBuildsTheThreeTools) {
  for (CvToolClass cls : {CvToolClass::kVertexMove, CvToolClass::kLasso, CvToolClass::kStroke}) {
    CvToolMaker make = CvGetToolMaker(cls);
    ASSERT_NE(make, nullptr);
    std::unique_ptr<CvQTrack> tool(make());
    EXPECT_NE(dynamic_cast<CvQTrackRegion*>(tool.get()), nullptr);
    EXPECT_NE(dynamic_cast<CvSoftRangeOps*>(tool.get()), nullptr);
  }
}

}  // namespace track_region_test
