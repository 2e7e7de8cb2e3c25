// The view tools on a real scene and a real off-screen view: zoom steps and
// clamps, the orbit's turn per view width, the hand's pan and the
// navigating flag, the magnifier's click rule, the eyedropper, and the
// paint bucket's four cases with undo.
#include <cmath>
#include <memory>
#include <set>

#include "core/CvMFace.h"
#include "core/CvMGridObj.h"
#include "core/CvMShader.h"
#include "mesh/CvMMeshObj.h"
#include "tests/tools/ToolTestSupport.h"
#include "tools/CvQTrackSelect.h"
#include "tools/CvQTrackVw.h"

namespace track_vw_test {

class ViewToolTest : public ToolTest {
 protected:
  int32_t Centre() { return CvPackWindowPoint(200, 150); }
};

TEST_F(ViewToolTest, ZoomStepsByTheHorizontalTravelWithinItsClamps) {
  struct Case {
    double start;
    int dx;
    double expected;
  } cases[] = {
      {0.3, 200, 0.3 + 200.0 / 401.0},              // at or below 0.5: the view fraction
      {1.0, 40, 1.0 + 20.0 * (40.0 / 401.0) * 0.1},  // above: mDistMin 20 times a tenth
      {0.2, -400, 0.001},                            // never below 0.001
      {1.45, 400, 1.5},                              // never above 0.5 + 0.05 mDistMin
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    view->SetScale(c.start);
    CvQTrackZoom tool;
    tool.OnButtonDown(Centre(), 1, view.get(), doc.get());
    EXPECT_TRUE(tool.OnMouseMove(Offset(Centre(), c.dx, 0), 1));
    EXPECT_EQ(gViewNavigating, 1);
    EXPECT_NEAR(view->GetScale(), c.expected, 1e-12);
    EXPECT_TRUE(tool.OnButtonUp(Offset(Centre(), c.dx, 0), 2));
    EXPECT_EQ(gViewNavigating, 0);
    EXPECT_TRUE(tool.WantsCameraFromView());
  }
}

TEST_F(ViewToolTest, OrbitTurnsFourRadiansPerViewWidthAndCtrlKeepsFullDrawing) {
  double a0, b0, c0;
  view->GetAngles(&a0, &b0, &c0);
  const int newest = view->HistoryNewest();
  const int current = view->HistoryCurrent();
  CvQTrackOrbit tool;
  tool.OnButtonDown(Centre(), 1, view.get(), doc.get());
  // The press put the camera into the view's history.
  EXPECT_TRUE(view->HistoryNewest() != newest || view->HistoryCurrent() != current);
  EXPECT_FALSE(tool.OnMouseMove(Centre(), 1));  // the same point changes nothing
  EXPECT_TRUE(tool.OnMouseMove(Offset(Centre(), 50, -30), 1));
  EXPECT_EQ(gViewNavigating, 1);
  double a, b, c;
  view->GetAngles(&a, &b, &c);
  EXPECT_NEAR(a - a0, 50 * 4.0 / 401.0, 1e-9);
  EXPECT_NEAR(b - b0, -30 * 4.0 / 301.0, 1e-9);
  EXPECT_NEAR(c, c0, 1e-12);
  HeldKeys().insert(VK_CONTROL);
  tool.OnMouseMove(Offset(Centre(), 60, -30), 1);
  EXPECT_EQ(gViewNavigating, 0);
  HeldKeys().erase(VK_CONTROL);
  EXPECT_TRUE(tool.OnButtonUp(Offset(Centre(), 60, -30), 2));
  EXPECT_TRUE(tool.WantsCameraFromView());
}

TEST_F(ViewToolTest, HandPansTheTargetAndFlagsTheViewWhileItMoves) {
  view->SetViewModified(false);
  const CvVec3 before = view->GetTarget();
  CvQTrackHand tool;
  tool.OnButtonDown(Centre(), 1, view.get(), doc.get());
  EXPECT_TRUE(tool.OnMouseMove(Offset(Centre(), 40, 0), 1));
  EXPECT_EQ(gViewNavigating, 1);
  EXPECT_TRUE(view->IsViewModified());
  const CvVec3 after = view->GetTarget();
  EXPECT_GT(std::fabs(after.x - before.x) + std::fabs(after.y - before.y) + std::fabs(after.z - before.z), 1e-6);
  EXPECT_TRUE(tool.OnButtonUp(Offset(Centre(), 40, 0), 2));
  EXPECT_EQ(gViewNavigating, 0);
  EXPECT_TRUE(tool.WantsCameraFromView());
}

TEST_F(ViewToolTest, AThinMagnifierRectangleZoomsAsAClickDoes) {
  auto second = std::make_unique<CvQView>(nullptr, CvRect{0, 0, 400, 300}, 0);
  second->SetViewRect(CvRect{0, 0, 400, 300});
  second->SetFitPending(false);
  second->SetTarget(CvVec3{0, 0, 0});
  second->SetAngles(0.7, -0.4, 0.0);
  second->SetDistance(20.0);
  {
    CvQTrackMagnify click;
    click.OnButtonDown(Centre(), 1, second.get(), doc.get());
    EXPECT_TRUE(click.OnButtonUp(Centre(), 2));
  }
  CvQTrackMagnify thin;
  Drag(&thin, Centre(), {{150, 4}, {300, 8}});
  EXPECT_NEAR(view->GetDistance(), second->GetDistance(), 1e-12);
  EXPECT_LT(view->GetDistance(), 20.0);
  // With Alt the click zooms out.
  CvQTrackMagnify out;
  HeldKeys().insert(VK_MENU);
  const double d = view->GetDistance();
  out.OnButtonDown(Centre(), 1, view.get(), doc.get());
  out.OnButtonUp(Centre(), 2);
  HeldKeys().erase(VK_MENU);
  EXPECT_GT(view->GetDistance(), d);
}

// ---------------------------------------------------------------------------
// Eyedropper and paint bucket

// A 2 x 1 quad strip in the plane z = 0 seen from the front: quads
// A (x 0..1) and B (x 1..2), each two triangles over a hidden diagonal;
// A in material red, B in material blue.
class PaintTest : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    view->SetAngles(0.0, 0.0, 0.0);
    view->SetTarget(CvVec3{1, 0.5, 0});
    view->SetDistance(6.0);
    auto* m = new CvMMeshObj();
    red = m->NewShader();
    blue = m->NewShader();
    red->SetDiffuse(1, 0, 0);
    blue->SetDiffuse(0, 0, 1);
    CvMVertex* v[6];
    for (int i = 0; i < 3; ++i) {
      v[i] = m->NewVertexAt(CvVec3{static_cast<double>(i), 0, 0});
      v[3 + i] = m->NewVertexAt(CvVec3{static_cast<double>(i), 1, 0});
    }
    a1 = m->NewFaceFromVertices(v[0], v[1], v[4], red);
    a2 = m->NewFaceFromVertices(v[4], v[3], v[0], red);
    b1 = m->NewFaceFromVertices(v[1], v[2], v[5], blue);
    b2 = m->NewFaceFromVertices(v[5], v[4], v[1], blue);
    v[0]->LineTo(v[4])->mFlags |= kCvLineDiagonal;
    v[1]->LineTo(v[5])->mFlags |= kCvLineDiagonal;
    m->EndEdit(false);
    ASSERT_TRUE(doc->AddChild(m));
    mesh = m;
    // The current material: green, from the clipboard.
    CvMShader green;
    green.SetDiffuse(0, 1, 0);
    CvMClipboard::Get().PickMaterialFrom(nullptr, &green);
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
  }
  int32_t At(double x, double y) { return Screen(CvVec3{x, y, 0}); }
  static bool IsGreen(const CvMFace* f) {
    return f->mShader != nullptr && f->mShader->mDiffuse.y == 1.0 && f->mShader->mDiffuse.x == 0.0;
  }
  std::set<CvMFace*> GreenFaces() {
    std::set<CvMFace*> out;
    for (CvMFace* f : *mesh->mFaces) {
      if (IsGreen(f)) out.insert(f);
    }
    return out;
  }
  void Paint(int32_t p) {
    CvQTrackPaint tool;
    EXPECT_TRUE(tool.OnButtonDown(p, 1, view.get(), doc.get()));
    EXPECT_EQ(gGlobals.mErrorState, 0);
  }

  CvMMeshObj* mesh = nullptr;
  CvMShader* red = nullptr;
  CvMShader* blue = nullptr;
  CvMFace *a1 = nullptr, *a2 = nullptr, *b1 = nullptr, *b2 = nullptr;
};

TEST_F(PaintTest, EyedropperTakesTheClickedFacesMaterialOrNothing) {
  CvQTrackEyedropper miss;
  EXPECT_FALSE(miss.OnButtonDown(At(5, 5), 1, view.get(), doc.get()));
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrNothingHit);
  CvClearError();
  CvQTrackEyedropper tool;
  EXPECT_FALSE(tool.OnButtonDown(At(1.7, 0.2), 1, view.get(), doc.get()));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(tool.GetPickedObject(), mesh);
  EXPECT_EQ(CvMClipboard::Get().mMaterialSource, blue);
  EXPECT_EQ(CvMClipboard::Get().mMaterialTag, mesh);
  EXPECT_EQ(CvMClipboard::Get().mMaterial->mDiffuse.z, 1.0);
}

TEST_F(PaintTest, AnUnselectedObjectGetsThePatchOfTheClickedMaterialAndUndoTakesItBack) {
  Paint(At(0.3, 0.2));
  EXPECT_EQ(GreenFaces(), (std::set<CvMFace*>{a1, a2}));
  EXPECT_EQ(b1->mShader, blue);
  // The red material has no face left and is gone.
  int materials = 0;
  for (CvMShader* s : *mesh->mShaders) materials += s == red ? 100 : 1;
  EXPECT_LT(materials, 100);
  doc->SetOperationOpen(false);
  doc->UndoRedo(false);
  EXPECT_EQ(a1->mShader, red);
  EXPECT_EQ(a2->mShader, red);
  EXPECT_TRUE(GreenFaces().empty());
}

TEST_F(PaintTest, ShiftPaintsTheClickedQuadOnly) {
  // Make both quads red: the patch would be all four triangles.
  b1->mShader = red;
  b2->mShader = red;
  HeldKeys().insert(VK_SHIFT);
  Paint(At(1.7, 0.2));
  HeldKeys().erase(VK_SHIFT);
  EXPECT_EQ(GreenFaces(), (std::set<CvMFace*>{b1, b2}));
}

TEST_F(PaintTest, ASelectedFaceSendsThePaintToEverySelectedFace) {
  // Quad A's lines selected: its two faces count as selected.
  for (CvMLine* l : *mesh->mLines) {
    if (l->mV0->mPos.x <= 1.0 && l->mV1->mPos.x <= 1.0) l->mFlags |= kCvLineSelected;
  }
  for (CvMVertex* v : *mesh->mVertices) {
    if (v->mPos.x <= 1.0) v->mFlags |= kCvVtxSelected;
  }
  mesh->InvalidateSelectionCache();
  Paint(At(0.7, 0.8));
  EXPECT_EQ(GreenFaces(), (std::set<CvMFace*>{a1, a2}));
}

TEST_F(PaintTest, APickedSelectedObjectIsPaintedWholeAndEmptySpaceDeselects) {
  mesh->SetSelected(true);
  Paint(At(0.3, 0.2));
  EXPECT_EQ(GreenFaces().size(), 4u);
  doc->SetOperationOpen(false);
  doc->CommitUndoPoint(false);
  Paint(At(5, 5));
  EXPECT_FALSE(mesh->IsSelected());
}

}  // namespace track_vw_test
