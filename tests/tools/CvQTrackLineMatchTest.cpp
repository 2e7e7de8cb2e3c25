// Match position, connect and the fence selection on real meshes in a front
// view: an object moved so that its clicked vertex lands on another's, two
// wire meshes joined by connect, a first click on nothing ending the tool,
// and the fence selecting, toggling, clearing and narrowing to the part
// connected to the element under its first point; undo after the edits.
#include <cmath>
#include <memory>
#include <vector>

#include "core/CvMVertex.h"
#include "scene/CvMDocObj.h"
#include "tests/mesh/GridTestUtil.h"
#include "tests/tools/LineToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackLineMatch.h"

namespace track_line_match_test {

using namespace linetest;

bool HasPlace(const Shape& s, const CvVec3& p) {
  for (const CvVec3& q : s.points) {
    if (std::fabs(q.x - p.x) < 1e-9 && std::fabs(q.y - p.y) < 1e-9 && std::fabs(q.z - p.z) < 1e-9) return true;
  }
  return false;
}

class MatchToolTest : public LineToolTest {
 protected:
  // An n x n grid with its corner at (x0, y0).
  CvMMeshObj* AddGrid(int n, double x0, double y0) {
    auto grid = BuildGridMesh(n, n);
    for (CvMVertex* v : *grid->mVertices) v->SetPosition(CvVec3{v->mPos.x + x0, v->mPos.y + y0, 0});
    CvMMeshObj* mesh = grid.get();
    EXPECT_TRUE(doc->AddChild(grid.release()));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
    return mesh;
  }
  // A lone line from a to b.
  CvMMeshObj* AddWire(const CvVec3& a, const CvVec3& b) {
    auto made = std::make_unique<CvMMeshObj>();
    CvMMeshObj* mesh = made.get();
    mesh->ConnectVertices(mesh->NewVertexAt(a), mesh->NewVertexAt(b));
    mesh->EndEdit(false);
    EXPECT_TRUE(doc->AddChild(made.release()));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
    return mesh;
  }
  int SelectedPlaces(CvMMeshObj* mesh) {
    std::vector<CvVec3> places;
    for (CvMVertex* v : *mesh->mVertices) {
      if ((v->mFlags & kCvVtxSelected) != 0 && !v->IsDeleted()) IndexOf(places, v->mPos);
    }
    return static_cast<int>(places.size());
  }
  // A fence through the world points, finished by clicking the last again.
  void Fence(std::initializer_list<CvVec3> points, bool shiftFirst = false) {
    CvQTrackPolySelect tool;
    bool first = true;
    int32_t last = 0;
    for (const CvVec3& p : points) {
      if (first && shiftFirst) Hold(VK_SHIFT);
      last = At(p.x, p.y);
      EXPECT_FALSE(Click(&tool, last));
      if (first && shiftFirst) HeldKeys().erase(VK_SHIFT);
      first = false;
    }
    EXPECT_TRUE(Click(&tool, last));
    EXPECT_FALSE(tool.KeepAfterRelease());
    doc->SetOperationOpen(false);
  }
};

TEST_F(MatchToolTest, TheFirstObjectMovesSoThatItsVertexLandsOnTheSecond) {
  CvMMeshObj* a = AddGrid(1, 0, 0);
  AddGrid(1, 3, 0);
  CvQTrackMatchPos tool;
  EXPECT_FALSE(Click(&tool, At(1, 1)));
  ASSERT_TRUE(tool.KeepAfterRelease());
  EXPECT_EQ(tool.GetFirstObject(), a);
  tool.OnMouseMove(At(2, 1), 3);
  EXPECT_TRUE(tool.IsRubberShown());
  EXPECT_TRUE(Click(&tool, At(3, 0)));
  EXPECT_FALSE(tool.KeepAfterRelease());
  ASSERT_EQ(gGlobals.mErrorState, 0);
  doc->SetOperationOpen(false);
  const Shape moved = ShapeOf(doc.get(), a);
  // Moved by (2, -1).
  EXPECT_TRUE(HasPlace(moved, CvVec3{3, 0, 0}));
  EXPECT_TRUE(HasPlace(moved, CvVec3{2, -1, 0}));
  Undo();
  EXPECT_TRUE(HasPlace(ShapeOf(doc.get(), a), CvVec3{0, 0, 0}));
}

TEST_F(MatchToolTest, AFirstClickOnNothingEndsTheTool) {
  AddGrid(1, 0, 0);
  CvQTrackMatchPos tool;
  EXPECT_TRUE(Click(&tool, At(-3, -3)));
  EXPECT_FALSE(tool.KeepAfterRelease());
  CvQTrackConnect connect;
  EXPECT_TRUE(Click(&connect, At(-3, -3)));
  EXPECT_FALSE(connect.KeepAfterRelease());
}

TEST_F(MatchToolTest, ConnectJoinsVerticesOfTwoMeshesAndUndoSeparatesThem) {
  AddWire(CvVec3{0, 0, 0}, CvVec3{1, 0, 0});
  AddWire(CvVec3{3, 0, 0}, CvVec3{4, 1, 0});
  ASSERT_EQ(Meshes().size(), 2u);
  CvQTrackConnect tool;
  EXPECT_FALSE(Click(&tool, At(1, 0)));
  ASSERT_TRUE(tool.KeepAfterRelease());
  EXPECT_TRUE(Click(&tool, At(3, 0)));
  EXPECT_FALSE(tool.KeepAfterRelease());
  ASSERT_EQ(gGlobals.mErrorState, 0);
  doc->SetOperationOpen(false);
  EXPECT_EQ(Meshes().size(), 1u);
  Undo();
  EXPECT_EQ(Meshes().size(), 2u);
}

TEST_F(MatchToolTest, AFenceSelectsTheElementsInsideAndShiftTogglesThem) {
  CvMMeshObj* mesh = AddGrid(4, 0, 0);
  const auto square = {CvVec3{0.5, 0.5, 0}, CvVec3{0.5, 2.5, 0}, CvVec3{2.5, 2.5, 0}, CvVec3{2.5, 0.5, 0}};
  Fence(square);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(SelectedPlaces(mesh), 4);
  // Shift at the first click toggles: the same fence again deselects.
  Fence(square, true);
  EXPECT_EQ(SelectedPlaces(mesh), 0);
  Fence(square, true);
  EXPECT_EQ(SelectedPlaces(mesh), 4);
  // Two points in replace mode only clear the selection.
  Fence({CvVec3{0.5, 0.5, 0}, CvVec3{2.5, 2.5, 0}});
  EXPECT_EQ(SelectedPlaces(mesh), 0);
}

TEST_F(MatchToolTest, AFenceStartingOnAMeshSelectsOnlyItsConnectedPart) {
  CvMMeshObj* a = AddGrid(2, 0, 0);
  CvMMeshObj* b = AddGrid(2, 3, 0);
  const auto band = {CvVec3{-0.5, 0.5, 0}, CvVec3{-0.5, 1.5, 0}, CvVec3{4.5, 1.5, 0}, CvVec3{4.5, 0.5, 0}};
  // Around the middle row of both grids, from a vertex of the first.
  Fence({CvVec3{0, 1, 0}, CvVec3{-0.5, 1.5, 0}, CvVec3{4.5, 1.5, 0}, CvVec3{4.5, 0.5, 0}, CvVec3{-0.5, 0.5, 0}});
  EXPECT_GT(SelectedPlaces(a), 0);
  EXPECT_EQ(SelectedPlaces(b), 0);
  // The same band from empty space (not a double-click's second click on
  // the last finish): both.
  gLastFinishTick = 0;
  Fence(band);
  EXPECT_GT(SelectedPlaces(a), 0);
  EXPECT_GT(SelectedPlaces(b), 0);
}

TEST_F(MatchToolTest, TheFactoryBuildsTheMultiClickTools) {
  for (CvToolClass cls : {CvToolClass::kMatchPos, CvToolClass::kConnect, CvToolClass::kPolySelect}) {
    ASSERT_NE(CvGetToolMaker(cls), nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(CvGetToolMaker(cls)());
    EXPECT_NE(dynamic_cast<CvKeptToolOps*>(tool.get()), nullptr);
  }
}

}  // namespace track_line_match_test
