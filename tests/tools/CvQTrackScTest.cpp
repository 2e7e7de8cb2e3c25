// The element transform tools on a real scene and a real off-screen view:
// scale factors from the drag width (and their 0.05 floor), soft vertices
// scaled by their weight's share, the axis scale along world X in the front
// view and Shift keeping one axis, the half turn and the 45-degree snapping
// of the rotation, extrusion at the first 4-pixel step, and undo after each.
#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "mesh/CvMMeshObj.h"
#include "tests/mesh/GridTestUtil.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackSc.h"

namespace track_sc_test {

class ScaleToolTest : public GridToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    PlaceGrid();
    view->SetDistance(20.0);
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
    CvRect r;
    view->GetViewportRect(&r);
    width = r.Width();
    height = r.Height();
  }
  // Selects the block of vertices i0..i1 x j0..j1 with the lines among them.
  void SelectBlock(int i0, int j0, int i1, int j1) {
    CvArray<CvMVertex*> verts(16);
    CvArray<CvMLine*> lines(16);
    for (int j = j0; j <= j1; ++j) {
      for (int i = i0; i <= i1; ++i) verts.Add(At(i, j));
    }
    for (CvMLine* l : *mesh->mLines) {
      auto in = [&](CvMVertex* x) {
        for (CvMVertex* y : verts) {
          if (x == y) return true;
        }
        return false;
      };
      if (in(l->mV0) && in(l->mV1)) lines.Add(l);
    }
    CvArray<CvMFace*> faces(16);
    for (CvMFace* f : *mesh->mFaces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      bool all = true;
      for (CvMVertex* x : c) all = all && x->mPos.x >= i0 && x->mPos.x <= i1 && x->mPos.y >= j0 && x->mPos.y <= j1;
      if (all) faces.Add(f);
    }
    mesh->SelectOnly(&faces, &lines, &verts);

  }
  // A drag that leaves the scene as the driver does.
  void Drag(CvQTrack* tool, int32_t from, std::initializer_list<std::pair<int, int>> steps) {
    ToolTest::Drag(tool, from, steps);
    doc->SetOperationOpen(false);
  }

  int width = 0;
  int height = 0;
};

TEST_F(ScaleToolTest, AQuarterWidthRightDoublesTheSetAndAQuarterLeftStopsAtTheFloor) {
  struct Case {
    int dx;
    double factor;
  };
  for (const Case c : {Case{width / 4, 2.0}, Case{-width / 4, 0.05}, Case{width / 8, 1.5}}) {
    SCOPED_TRACE(c.dx);
    SelectBlock(3, 3, 5, 5);
    CvQTrackScale tool;
    tool.SetSoftRange(3);
    Drag(&tool, ScreenOf(3, 3), {{2, 0}, {c.dx / 2, 0}, {c.dx, 0}});
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(tool.GetMoveTarget(), kCvMoveSelection);
    // The core scales about its centre (4, 4).
    ExpectBlockScaled(3, 5, 4, c.factor);
    int16_t codes[6];
    double values[6];
    tool.GetFeedback(codes, values);
    EXPECT_EQ(codes[0], 17);
    EXPECT_NEAR(values[0], c.factor * 100.0, 1e-9);
    // Each soft vertex scales by the factor blended with its weight.
    int soft = 0;
    for (const CvQTrackRegionMesh* r : tool.GetMeshMoves()) {
      for (const CvQTrackSoftVertex& s : r->mSoftVertices) {
        const double k = (c.factor - 1.0) * s.mWeight + 1.0;
        EXPECT_NEAR(s.mVertex->mPos.x, 4 + k * (s.mOrigin.x - 4), 1e-9);
        EXPECT_NEAR(s.mVertex->mPos.y, 4 + k * (s.mOrigin.y - 4), 1e-9);
        soft += s.mWeight > 0.0 && s.mWeight < 1.0 ? 1 : 0;
      }
    }
    EXPECT_GT(soft, 0);
    doc->UndoRedo(false);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    ExpectGridRestored();
  }
}

TEST_F(ScaleToolTest, ASmallJitterScalesNothing) {
  SelectBlock(3, 3, 5, 5);
  CvQTrackScale tool;
  tool.SetSoftRange(1);
  Drag(&tool, ScreenOf(3, 3), {{1, 1}, {2, 1}});
  EXPECT_FALSE(tool.HasMoved());
  ExpectGridRestored();
}

TEST_F(ScaleToolTest, TheAxisScaleFollowsWorldXInTheFrontViewAndShiftKeepsOneAxis) {
  SelectBlock(3, 3, 5, 5);
  CvQTrackScaleAxes tool;
  tool.SetSoftRange(1);
  // A quarter width right and a quarter height down: x doubles, y doubles.
  Drag(&tool, ScreenOf(3, 3), {{5, 0}, {width / 4, height / 4}});
  EXPECT_NEAR(std::fabs(tool.AxisU().x), 1.0, 1e-12);
  EXPECT_NEAR(std::fabs(tool.AxisV().y), 1.0, 1e-12);
  EXPECT_NEAR(At(5, 4)->mPos.x, 6.0, 1e-9);
  EXPECT_NEAR(At(4, 5)->mPos.y, 6.0, 1e-9);
  doc->UndoRedo(false);
  ExpectGridRestored();

  // Shift: the smaller vertical motion's factor becomes 1.
  Hold(VK_SHIFT);
  CvQTrackScaleAxes shifted;
  shifted.SetSoftRange(1);
  HeldKeys().erase(VK_SHIFT);
  shifted.OnButtonDown(ScreenOf(3, 3), 1, view.get(), doc.get());
  Hold(VK_SHIFT);
  const int32_t p = ScreenOf(3, 3);
  shifted.OnMouseMove(Offset(p, 5, 0), 1);
  shifted.OnMouseMove(Offset(p, width / 4, height / 8), 1);
  shifted.OnButtonUp(Offset(p, width / 4, height / 8), 2);
  doc->SetOperationOpen(false);
  EXPECT_NEAR(At(5, 4)->mPos.x, 6.0, 1e-9);
  EXPECT_NEAR(At(4, 5)->mPos.y, 5.0, 1e-9);
  EXPECT_NEAR(At(3, 3)->mPos.y, 3.0, 1e-9);
}

TEST_F(ScaleToolTest, HalfTheWidthIsAHalfTurnAndShiftSnapsTo45Degrees) {
  // The whole grid: no ring, so the set turns rigidly about its centre.
  SelectBlock(0, 0, 8, 8);
  CvQTrackRotateVertices half;
  half.SetSoftRange(1);
  Drag(&half, ScreenOf(2, 2), {{4, 0}, {width / 2, 0}});
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_NEAR(half.GetAngle(), kCvPi, 1e-9);
  EXPECT_NEAR(At(0, 0)->mPos.x, 8.0, 1e-9);
  EXPECT_NEAR(At(0, 0)->mPos.y, 8.0, 1e-9);
  EXPECT_NEAR(At(8, 2)->mPos.x, 0.0, 1e-9);
  EXPECT_NEAR(At(8, 2)->mPos.y, 6.0, 1e-9);
  doc->UndoRedo(false);
  ExpectGridRestored();

  // 0.3 of the width is 108 degrees; Shift makes it 90.
  SelectBlock(0, 0, 8, 8);
  Hold(VK_SHIFT);
  CvQTrackRotateVertices snapped;
  snapped.SetSoftRange(1);
  HeldKeys().erase(VK_SHIFT);
  const int32_t p = ScreenOf(2, 2);
  snapped.OnButtonDown(p, 1, view.get(), doc.get());
  Hold(VK_SHIFT);
  snapped.OnMouseMove(Offset(p, 4, 0), 1);
  snapped.OnMouseMove(Offset(p, static_cast<int>(0.3 * width), 0), 1);
  snapped.OnButtonUp(Offset(p, static_cast<int>(0.3 * width), 0), 2);
  doc->SetOperationOpen(false);
  EXPECT_NEAR(snapped.GetAngle(), kCvPi / 2, 1e-12);
  const double ux = At(8, 4)->mPos.x - 4, uy = At(8, 4)->mPos.y - 4;
  EXPECT_NEAR(ux * 4 + uy * 0, 0.0, 1e-9);  // perpendicular to where it was
  EXPECT_NEAR(std::hypot(ux, uy), 4.0, 1e-9);
  doc->UndoRedo(false);
  ExpectGridRestored();
}

TEST_F(ScaleToolTest, APartialSelectionBendsAndATinyTurnMovesNothing) {
  SelectBlock(3, 0, 5, 3);
  CvQTrackRotateVertices tool;
  tool.SetSoftRange(2);
  tool.OnButtonDown(ScreenOf(4, 2), 1, view.get(), doc.get());
  ASSERT_EQ(tool.GetPhase(), kCvRegionMove);
  EXPECT_FALSE(tool.ApplyRotation(1e-9));
  ExpectGridRestored();
  const int32_t p = ScreenOf(4, 2);
  tool.OnMouseMove(Offset(p, 5, 0), 1);
  tool.OnMouseMove(Offset(p, width / 8, 0), 1);
  tool.OnButtonUp(Offset(p, width / 8, 0), 2);
  doc->SetOperationOpen(false);
  // The moved core keeps its shape (rigid turn plus shift): the distance
  // between two core vertices stays.
  const double d = std::hypot(At(3, 1)->mPos.x - At(5, 1)->mPos.x, At(3, 1)->mPos.y - At(5, 1)->mPos.y);
  EXPECT_NEAR(d, 2.0, 1e-9);
  EXPECT_GT(std::fabs(At(4, 0)->mPos.x - 4.0), 0.01);
  doc->UndoRedo(false);
  ExpectGridRestored();
}

TEST_F(ScaleToolTest, ExtrudeCreatesAtTheFirstFourPixelStepAndMovesTheNewElements) {
  const int before = mesh->mVertices->CountElements();
  SelectBlock(3, 3, 4, 4);
  // Three pixels: nothing is created.
  CvQTrackExtrude still;
  Drag(&still, ScreenOf(3.6, 3.3), {{2, 0}, {3, 0}});
  EXPECT_FALSE(still.Created());
  EXPECT_EQ(mesh->mVertices->CountElements(), before);

  SelectBlock(3, 3, 4, 4);
  CvQTrackExtrude tool;
  const int32_t p = ScreenOf(3.6, 3.3);
  Drag(&tool, p, {{4, 0}, {20, 0}, {40, 0}});
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(tool.Created());
  EXPECT_EQ(mesh->mVertices->CountElements(), before + 4);
  // The selected (new) square followed the mouse 40 pixels to the right on
  // screen, in its plane; the old corners stayed.
  auto screenX = [&](const CvVec3& p3) {
    CvVec3 s3;
    view->ProjectPoint(p3, &s3);
    return s3.x;
  };
  const double oldLeft = std::min(screenX(CvVec3{3, 3, 0}), screenX(CvVec3{4, 3, 0}));
  double newLeft = 1e9;
  int moved = 0;
  for (CvMVertex* x : *mesh->mVertices) {
    if ((x->mFlags & kCvVtxSelected) == 0) continue;
    EXPECT_NEAR(x->mPos.z, 0.0, 1e-9);
    newLeft = std::min(newLeft, screenX(x->mPos));
    ++moved;
  }
  EXPECT_EQ(moved, 4);
  EXPECT_NEAR(newLeft - oldLeft, 40.0, 1.5);
  EXPECT_NEAR(At(3, 3)->mPos.x, 3.0, 1e-12);
  EXPECT_NEAR(At(4, 4)->mPos.x, 4.0, 1e-12);
  // One undo takes the extrusion and its movement away together.
  doc->UndoRedo(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(mesh->mVertices->CountElements(), before);
  ExpectGridRestored();
}

// The scale and extrude tools pick their anchor again once the drag has
// started, and that pick sees only selected elements: an unselected mesh in
// front of the selection is passed over. The switch is off again after the
// drag, and also after a pick that finds nothing.
TEST_F(ScaleToolTest, TheSecondAnchorPickSeesOnlySelectedElements) {
  CvVec3 eye, target;
  view->GetEyeAndTarget(&eye, &target);
  const double front = eye.z > 0.0 ? 1.0 : -1.0;
  auto addFront = [&] {
    auto cover = BuildGridMesh(8, 8);
    for (CvMVertex* x : *cover->mVertices) x->mPos.z = front;
    CvMMeshObj* made = cover.get();
    EXPECT_TRUE(doc->AddChild(cover.release()));
    return made;
  };
  const CvPickSettings& pick = doc->mPickSettings;

  // Scale: the press takes the mesh in front, the drag scales the selection
  // behind it.
  CvMMeshObj* cover = addFront();
  doc->CommitUndoPoint(false);
  doc->SetOperationOpen(false);
  SelectBlock(3, 3, 5, 5);
  CvQTrackScale scale;
  scale.SetSoftRange(1);
  scale.OnButtonDown(ScreenOf(3, 3), 1, view.get(), doc.get());
  ASSERT_EQ(scale.GetPhase(), kCvRegionMove);
  EXPECT_EQ(scale.GetMoveTarget(), kCvMovePicked);
  EXPECT_EQ(scale.GetPickMesh(), cover);
  const int32_t p = ScreenOf(3, 3);
  scale.OnMouseMove(Offset(p, 5, 0), 1);
  scale.OnMouseMove(Offset(p, width / 4, 0), 1);
  scale.OnButtonUp(Offset(p, width / 4, 0), 2);
  doc->SetOperationOpen(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_FALSE(pick.mSelectedOnly);
  EXPECT_EQ(scale.GetMoveTarget(), kCvMoveSelection);
  ExpectBlockScaled(3, 5, 4, 2.0);
  for (CvMVertex* x : *cover->mVertices) EXPECT_DOUBLE_EQ(x->mPos.z, front);
  doc->UndoRedo(false);
  ExpectGridRestored();

  // Nothing selected under the press: the second pick finds nothing and the
  // drag scales nothing.
  SelectBlock(3, 3, 5, 5);
  CvQTrackScale missed;
  missed.SetSoftRange(1);
  const int32_t q = ScreenOf(7, 7);
  missed.OnButtonDown(q, 1, view.get(), doc.get());
  ASSERT_EQ(missed.GetPhase(), kCvRegionMove);
  EXPECT_FALSE(missed.OnMouseMove(Offset(q, 5, 0), 1));
  EXPECT_FALSE(missed.OnMouseMove(Offset(q, width / 4, 0), 1));
  missed.OnButtonUp(Offset(q, width / 4, 0), 2);
  doc->SetOperationOpen(false);
  CvClearError();
  EXPECT_FALSE(pick.mSelectedOnly);
  ExpectGridRestored();
  for (CvMVertex* x : *cover->mVertices) EXPECT_DOUBLE_EQ(x->mPos.z, front);
  doc->RemoveChild(cover);
  delete cover;
  doc->CommitUndoPoint(false);
  doc->SetOperationOpen(false);

  // Extrude: a mesh put in front after the press is passed over by the pick
  // after the extrusion, which lands on the new elements.
  SelectBlock(3, 3, 4, 4);
  CvQTrackExtrude extrude;
  const int32_t r = ScreenOf(3.6, 3.3);
  extrude.OnButtonDown(r, 1, view.get(), doc.get());
  ASSERT_EQ(extrude.GetPhase(), kCvRegionMove);
  cover = addFront();
  extrude.OnMouseMove(Offset(r, 4, 0), 1);
  extrude.OnMouseMove(Offset(r, 20, 0), 1);
  extrude.OnButtonUp(Offset(r, 20, 0), 2);
  doc->SetOperationOpen(false);
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_TRUE(extrude.Created());
  EXPECT_EQ(extrude.GetPickMesh(), mesh);
  EXPECT_FALSE(pick.mSelectedOnly);
  for (CvMVertex* x : *cover->mVertices) EXPECT_DOUBLE_EQ(x->mPos.z, front);
}

TEST_F(ScaleToolTest, TheFactoryBuildsTheElementTransformTools) {
  for (CvToolClass cls : {CvToolClass::kScale, CvToolClass::kScaleAxes, CvToolClass::kRotateVertices,
                          CvToolClass::kExtrude, CvToolClass::kExtend}) {
    CvToolMaker make = CvGetToolMaker(cls);
    ASSERT_NE(make, nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(make());
    EXPECT_NE(dynamic_cast<CvQTrackVertexMove*>(tool.get()), nullptr);
  }
}

}  // namespace track_sc_test
