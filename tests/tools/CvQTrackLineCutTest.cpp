// The knife and the scissors on real meshes in a front view: a knife stroke
// across a box cuts all around it, with Ctrl through two sheets only one, a
// click without a drag deselects, Shift keeps the stroke at 45-degree steps, frozen layers are not cut; the
// scissors collapse a vertex's shortest line, a line into its nearer end,
// leave a vertex alone with Ctrl and with Ctrl join the two triangles of
// a line into a quad, and take a mesh that loses its last vertex out of the scene; undo after
// each.
#include <cmath>
#include <memory>
#include <vector>

#include "core/CvMFace.h"
#include "scene/CvMDocObj.h"
#include "tests/mesh/GridTestUtil.h"
#include "tests/tools/LineToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackLineCut.h"

namespace track_line_cut_test {

using namespace linetest;

bool HasPlace(const Shape& s, const CvVec3& p, double tolerance = 1e-6) {
  for (const CvVec3& q : s.points) {
    if (std::fabs(q.x - p.x) < tolerance && std::fabs(q.y - p.y) < tolerance && std::fabs(q.z - p.z) < tolerance) {
      return true;
    }
  }
  return false;
}

class KnifeTest : public LineToolTest {
 protected:
  void SetUp() override {
    LineToolTest::SetUp();
    const CvVec3 far{2, 0, 2};
    box = doc->CreatePrimitiveAt(CvVec3{0, 0, 0}, 2, 2, 1, &far, false);
    ASSERT_NE(box, nullptr);
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
    before = ShapeOf(doc.get(), box);
    ASSERT_EQ(before.points.size(), 8u);
  }
  CvMMeshObj* box = nullptr;
  Shape before;
};

TEST_F(KnifeTest, AStrokeAcrossTheBoxCutsItAllAround) {
  CvQTrackKnife tool;
  EXPECT_TRUE(Drag(&tool, At(-1, 1, 2), At(3, 1, 2)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const Shape cut = ShapeOf(doc.get(), box);
  // The sheet runs along the view through the whole box: front, back and
  // both sides are cut at y = 1 (within the pixel the stroke was drawn on).
  const double pixel = view->WorldPerPixel(At(0, 0), CvVec3{0, 0, 0});
  EXPECT_EQ(cut.points.size(), 12u);
  for (const CvVec3& p : {CvVec3{0, 1, 0}, CvVec3{2, 1, 0}, CvVec3{0, 1, 2}, CvVec3{2, 1, 2}}) {
    EXPECT_TRUE(HasPlace(cut, p, pixel)) << p.x << "," << p.y << "," << p.z;
  }
  Undo();
  const Shape after = ShapeOf(doc.get(), box);
  EXPECT_EQ(after.points.size(), 8u);
  EXPECT_EQ(after.lines.size(), before.lines.size());
}

// Two sheets one behind the other: the knife cuts through both; Ctrl held
// at the release trims the cut to one of them.
TEST_F(LineToolTest, CtrlMakesTheKnifeTrimItsCutToOneSheet) {
  auto sheets = BuildGridMesh(3, 3);
  auto front = BuildGridMesh(3, 3);
  CvMatrix forward;
  CvMatrixIdentity(&forward);
  forward.m[14] = 1.0;
  sheets->BeginEdit();
  sheets->MergeMesh(front.get(), forward, nullptr, nullptr);
  sheets->EndEdit(false);
  CvMMeshObj* mesh = sheets.get();
  ASSERT_TRUE(doc->AddChild(sheets.release()));
  const double pixel = view->WorldPerPixel(At(0, 0), CvVec3{0, 0, 0});
  for (bool ctrl : {false, true}) {
    SCOPED_TRACE(ctrl ? "Ctrl" : "no key");
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
    HeldKeys().clear();
    if (ctrl) Hold(VK_CONTROL);
    CvQTrackKnife tool;
    EXPECT_TRUE(Drag(&tool, At(1.5, -1, 2), At(1.5, 4, 2)));
    ASSERT_EQ(gGlobals.mErrorState, 0);
    int cutAt[2] = {0, 0};  // points on the stroke in the back and the front sheet
    for (const CvVec3& p : ShapeOf(doc.get(), mesh).points) {
      if (std::fabs(p.x - 1.5) < pixel) ++cutAt[p.z > 0.5 ? 1 : 0];
    }
    const int sheetsCut = (cutAt[0] > 0) + (cutAt[1] > 0);
    EXPECT_EQ(sheetsCut, ctrl ? 1 : 2) << cutAt[0] << " " << cutAt[1];
    Undo();
  }
}

TEST_F(KnifeTest, AClickWithoutADragDeselectsEveryObjectAndCutsNothing) {
  box->SetSelected(true);
  CvQTrackKnife tool;
  const int32_t p = At(1, 1, 2);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  EXPECT_TRUE(tool.OnButtonUp(p, 2));
  EXPECT_FALSE(box->IsSelected());
  EXPECT_EQ(ShapeOf(doc.get(), box).points.size(), 8u);
}

TEST_F(KnifeTest, ShiftKeepsTheStrokeHorizontalVerticalOrDiagonalFromThePress) {
  CvQTrackKnife tool;
  const int32_t p = At(-1, 1, 2);
  tool.OnButtonDown(p, 1, view.get(), doc.get());
  Hold(VK_SHIFT);
  tool.OnMouseMove(Offset(p, 40, 6), 2);
  ASSERT_EQ(tool.ScreenPoints().mCount, 2);
  EXPECT_EQ(tool.ScreenPoints()[1].x - tool.ScreenPoints()[0].x, 40);
  EXPECT_EQ(tool.ScreenPoints()[1].y, tool.ScreenPoints()[0].y);
  tool.OnMouseMove(Offset(p, 30, 25), 3);
  EXPECT_EQ(tool.ScreenPoints()[1].x - tool.ScreenPoints()[0].x, 30);
  EXPECT_EQ(tool.ScreenPoints()[1].y - tool.ScreenPoints()[0].y, 30);
  int16_t codes[6];
  double values[6];
  tool.GetFeedback(codes, values);
  EXPECT_EQ(codes[0], 2);
  EXPECT_EQ(codes[1], 3);
  EXPECT_EQ(codes[2], 4);
}

TEST_F(KnifeTest, MeshesOnAFrozenLayerAreNotCut) {
  doc->SetLayerFlags(box->GetLayer(), true, false);
  CvQTrackKnife tool;
  EXPECT_TRUE(Drag(&tool, At(-1, 1, 2), At(3, 1, 2)));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(ShapeOf(doc.get(), box).points.size(), 8u);
}

// ---------------------------------------------------------------------------
// Scissors

class ScissorsTest : public LineToolTest {
 protected:
  bool Snip(int32_t p) {
    CvQTrackScissors tool;
    tool.OnButtonDown(p, 1, view.get(), doc.get());
    tool.OnMouseMove(p, 2);
    const bool answer = tool.OnButtonUp(p, 3);
    doc->SetOperationOpen(false);
    return answer;
  }
};

TEST_F(ScissorsTest, AVertexClickCollapsesItsShortestLineAndUndoRestoresIt) {
  CvMMeshObj* mesh = AddGrid(2);
  // The centre vertex's shortest lines are the unit ones; pull one
  // neighbour closer so that the choice is plain.
  for (CvMVertex* v : *mesh->mVertices) {
    if (std::fabs(v->mPos.x - 2) < 1e-9 && std::fabs(v->mPos.y - 1) < 1e-9) v->SetPosition(CvVec3{1.5, 1, 0});
  }
  doc->CommitUndoPoint(false);
  doc->SetOperationOpen(false);
  const Shape before = ShapeOf(doc.get(), mesh);
  EXPECT_TRUE(Snip(At(1, 1)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const Shape after = ShapeOf(doc.get(), mesh);
  EXPECT_EQ(after.points.size(), before.points.size() - 1);
  // The line from (1, 1) to (1.5, 1) is gone.
  EXPECT_FALSE(HasPlace(after, CvVec3{1, 1, 0}) && HasPlace(after, CvVec3{1.5, 1, 0}));
  Undo();
  EXPECT_EQ(ShapeOf(doc.get(), mesh).points.size(), before.points.size());
  EXPECT_TRUE(HasPlace(ShapeOf(doc.get(), mesh), CvVec3{1, 1, 0}));
}

TEST_F(ScissorsTest, CtrlOnAVertexChangesNothing) {
  CvMMeshObj* mesh = AddGrid(2);
  const Shape before = ShapeOf(doc.get(), mesh);
  Hold(VK_CONTROL);
  EXPECT_TRUE(Snip(At(1, 1)));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  const Shape after = ShapeOf(doc.get(), mesh);
  EXPECT_EQ(after.points.size(), before.points.size());
  EXPECT_EQ(after.lines.size(), before.lines.size());
}

// Two triangles over the square (0, 0)-(2, 2) sharing the visible line
// from (0, 0) to (2, 2).
class ScissorsJoinTest : public ScissorsTest {
 protected:
  void SetUp() override {
    ScissorsTest::SetUp();
    auto made = std::make_unique<CvMMeshObj>();
    mesh = made.get();
    CvMVertex* a = mesh->NewVertexAt({0, 0, 0});
    CvMVertex* b = mesh->NewVertexAt({2, 0, 0});
    CvMVertex* c = mesh->NewVertexAt({2, 2, 0});
    CvMVertex* d = mesh->NewVertexAt({0, 2, 0});
    mesh->NewFaceFromVertices(a, b, c, nullptr);
    mesh->NewFaceFromVertices(a, c, d, nullptr);
    shared = a->LineTo(c);
    mesh->EndEdit(false);
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(doc->AddChild(made.release()));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
  }
  int Diagonals() {
    int n = 0;
    for (CvMLine* l : *mesh->mLines) n += (l->mFlags & kCvLineDiagonal) != 0 ? 1 : 0;
    return n;
  }
  CvMMeshObj* mesh = nullptr;
  CvMLine* shared = nullptr;
};

TEST_F(ScissorsJoinTest, CtrlOnALineBetweenTwoTrianglesJoinsThemIntoAQuadAndUndoSplitsThemAgain) {
  shared->mFlags |= kCvLineSharp;
  const Shape before = ShapeOf(doc.get(), mesh);
  Hold(VK_CONTROL);
  // Clicked just beside the shared line, within the line pick's reach.
  EXPECT_TRUE(Snip(At(0.7, 0.6)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  // Nothing collapses: the shared line becomes the quad's hidden diagonal
  // and loses its sharpness.
  const Shape after = ShapeOf(doc.get(), mesh);
  EXPECT_EQ(after.points.size(), before.points.size());
  EXPECT_EQ(after.lines.size(), before.lines.size());
  EXPECT_EQ(Diagonals(), 1);
  EXPECT_NE(shared->mFlags & kCvLineDiagonal, 0u);
  EXPECT_EQ(shared->mFlags & kCvLineSharp, 0u);
  Undo();
  EXPECT_EQ(Diagonals(), 0);
  EXPECT_NE(shared->mFlags & kCvLineSharp, 0u);
}

TEST_F(ScissorsJoinTest, CtrlOnABorderLineOrAQuadsSideChangesNothing) {
  Hold(VK_CONTROL);
  // A border line has one face only.
  EXPECT_TRUE(Snip(At(1.0, 0)));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(Diagonals(), 0);
  EXPECT_EQ(ShapeOf(doc.get(), mesh).points.size(), 4u);
  // Once joined, the diagonal cannot be joined a second time.
  EXPECT_TRUE(Snip(At(0.7, 0.6)));
  ASSERT_EQ(Diagonals(), 1);
  EXPECT_TRUE(Snip(At(1.5, 1.4)));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(Diagonals(), 1);
  EXPECT_EQ(ShapeOf(doc.get(), mesh).points.size(), 4u);
}

TEST_F(ScissorsTest, ALineClickedNearItsSecondEndCollapsesIntoThatEnd) {
  CvMMeshObj* mesh = AddGrid(2);
  // The bottom border from (0, 0) to (1, 0), clicked at x = 0.55 (beyond
  // the reach of the vertex pick).
  EXPECT_TRUE(Snip(At(0.55, 0)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  const Shape after = ShapeOf(doc.get(), mesh);
  EXPECT_EQ(after.points.size(), 8u);
  EXPECT_TRUE(HasPlace(after, CvVec3{1, 0, 0}));
  EXPECT_FALSE(HasPlace(after, CvVec3{0, 0, 0}));
  Undo();
  EXPECT_TRUE(HasPlace(ShapeOf(doc.get(), mesh), CvVec3{0, 0, 0}));
}

TEST_F(ScissorsTest, ClickingEmptySpaceIsASoftNothingHit) {
  AddGrid(2);
  EXPECT_TRUE(Snip(At(-3, -3)));
  EXPECT_EQ(gGlobals.mErrorState, 1);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrNothingHit);
}

TEST_F(ScissorsTest, CollapsingTheLastLineTakesTheMeshOutOfTheSceneAndUndoBringsItBack) {
  auto made = std::make_unique<CvMMeshObj>();
  CvMMeshObj* mesh = made.get();
  CvMVertex* a = mesh->NewVertexAt({0, 0, 0});
  CvMVertex* b = mesh->NewVertexAt({2, 0, 0});
  ASSERT_NE(mesh->ConnectVertices(a, b), nullptr);
  mesh->EndEdit(false);
  ASSERT_TRUE(doc->AddChild(made.release()));
  doc->CommitUndoPoint(false);
  doc->SetOperationOpen(false);
  EXPECT_TRUE(Snip(At(0.5, 0)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(Meshes().empty());
  Undo();
  const auto meshes = Meshes();
  ASSERT_EQ(meshes.size(), 1u);
  const Shape s = ShapeOf(doc.get(), meshes[0]);
  EXPECT_EQ(s.points.size(), 2u);
  EXPECT_EQ(s.lines.size(), 1u);
}

TEST_F(ScissorsTest, TheFactoryBuildsTheCuttingTools) {
  for (CvToolClass cls : {CvToolClass::kKnife, CvToolClass::kScissors}) {
    ASSERT_NE(CvGetToolMaker(cls), nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(CvGetToolMaker(cls)());
    EXPECT_NE(tool, nullptr);
  }
}

}  // namespace track_line_cut_test
