// The manga pairing tool and the magic wand on real meshes in a front view:
// two mirrored chains paired end to end from one hand-made pair, a second
// click on empty space releasing a partner, undo of the pairing; the wand
// selecting the connected faces of one material, toggling with Shift and
// reaching every mesh with Ctrl.
#include <memory>
#include <vector>

#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "scene/CvMDocObj.h"
#include "tests/mesh/GridTestUtil.h"
#include "tests/tools/LineToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackLinePair.h"

namespace track_line_pair_test {

using namespace linetest;

class PairToolTest : public LineToolTest {
 protected:
  // Two chains of three vertices, mirrored about x = 0, in one mesh.
  void AddChains() {
    auto made = std::make_unique<CvMMeshObj>();
    mesh = made.get();
    for (int i = 0; i < 3; ++i) {
      left.push_back(mesh->NewVertexAt({-1.0 - i, 0.5 * i, 0}));
      right.push_back(mesh->NewVertexAt({1.0 + i, 0.5 * i, 0}));
    }
    for (int i = 0; i < 2; ++i) {
      mesh->ConnectVertices(left[i], left[i + 1]);
      mesh->ConnectVertices(right[i], right[i + 1]);
    }
    mesh->EndEdit(false);
    ASSERT_TRUE(doc->AddChild(made.release()));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
  }
  CvMMeshObj* mesh = nullptr;
  std::vector<CvMVertex*> left, right;
};

TEST_F(PairToolTest, PairingTwoEndsSpreadsAlongTheChainsAndUndoTakesItBack) {
  AddChains();
  CvQTrackManga tool;
  EXPECT_FALSE(Click(&tool, At(-1, 0)));
  ASSERT_TRUE(tool.KeepAfterRelease());
  EXPECT_EQ(tool.GetPairVertex(), left[0]);
  tool.OnMouseMove(At(0, 0), 3);
  EXPECT_TRUE(tool.IsRubberShown());
  EXPECT_TRUE(Click(&tool, At(1, 0)));
  EXPECT_FALSE(tool.KeepAfterRelease());
  ASSERT_EQ(gGlobals.mErrorState, 0);
  doc->SetOperationOpen(false);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(left[i]->mPartner, right[i]) << i;
    EXPECT_EQ(right[i]->mPartner, left[i]) << i;
  }
  Undo();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(left[i]->mPartner, nullptr) << i;
}

TEST_F(PairToolTest, ASecondClickOnEmptySpaceReleasesThePartner) {
  AddChains();
  mesh->BeginEdit();
  left[2]->SetPartner(right[2]);
  doc->CommitUndoPoint(false);
  doc->SetOperationOpen(false);
  ASSERT_EQ(right[2]->mPartner, left[2]);
  CvQTrackManga tool;
  Click(&tool, At(-3, 1));
  ASSERT_TRUE(tool.KeepAfterRelease());
  EXPECT_TRUE(Click(&tool, At(0, 3)));
  EXPECT_EQ(left[2]->mPartner, nullptr);
  EXPECT_EQ(right[2]->mPartner, nullptr);
}

TEST_F(PairToolTest, AFirstClickOnEmptySpaceEndsTheTool) {
  AddChains();
  CvQTrackManga tool;
  EXPECT_TRUE(Click(&tool, At(0, 3)));
  EXPECT_FALSE(tool.KeepAfterRelease());
}

// ---------------------------------------------------------------------------
// Magic wand

class WandTest : public LineToolTest {
 protected:
  // A 4 x 1 strip of quads: the left two of material A, the right two of B,
  // and a lone quad of A in a second mesh.
  void SetUp() override {
    LineToolTest::SetUp();
    auto grid = BuildGridMesh(4, 1);
    strip = grid.get();
    a = strip->NewShader();
    b = strip->NewShader();
    a->SetDiffuse(1, 0, 0);
    b->SetDiffuse(0, 0, 1);
    for (CvMFace* f : *strip->mFaces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      f->mShader = (c[0]->mPos.x + c[1]->mPos.x + c[2]->mPos.x) / 3 < 2 ? a : b;
    }
    ASSERT_TRUE(doc->AddChild(grid.release()));
    auto other = BuildGridMesh(1, 1);
    lone = other.get();
    for (CvMVertex* v : *lone->mVertices) v->SetPosition(CvVec3{v->mPos.x, v->mPos.y + 3, 0});
    CvMShader* same = lone->NewShader();
    same->SetDiffuse(1, 0, 0);
    for (CvMFace* f : *lone->mFaces) f->mShader = same;
    ASSERT_TRUE(doc->AddChild(other.release()));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
  }
  static int Selected(CvMMeshObj* m) {
    int n = 0;
    for (CvMFace* f : *m->mFaces) n += f->AllLinesSelected() ? 1 : 0;
    return n;
  }
  bool Wand(int32_t p) {
    CvQTrackPickSelect tool;
    tool.OnButtonDown(p, 1, view.get(), doc.get());
    const bool answer = tool.OnButtonUp(p, 2);
    doc->SetOperationOpen(false);
    return answer;
  }
  CvMMeshObj* strip = nullptr;
  CvMMeshObj* lone = nullptr;
  CvMShader* a = nullptr;
  CvMShader* b = nullptr;
};

TEST_F(WandTest, AClickSelectsTheConnectedFacesOfItsMaterialAndShiftTogglesThem) {
  EXPECT_TRUE(Wand(At(0.7, 0.3)));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(Selected(strip), 4);
  EXPECT_EQ(Selected(lone), 0);
  Hold(VK_SHIFT);
  Wand(At(0.7, 0.3));
  EXPECT_EQ(Selected(strip), 0);
  Wand(At(3.3, 0.7));
  EXPECT_EQ(Selected(strip), 4);
}

TEST_F(WandTest, CtrlSelectsTheMaterialInEveryEditableMesh) {
  Hold(VK_CONTROL);
  Wand(At(0.7, 0.3));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(Selected(strip), 4);
  EXPECT_EQ(Selected(lone), 2);
  // A frozen layer is left out.
  lone->SetLayer(1);
  doc->SetLayerFlags(1, true, false);
  Wand(At(0.7, 0.3));
  EXPECT_EQ(Selected(lone), 0);
}

TEST_F(WandTest, TheFactoryBuildsThePairingToolAndTheWand) {
  for (CvToolClass cls : {CvToolClass::kManga, CvToolClass::kPickSelect}) {
    ASSERT_NE(CvGetToolMaker(cls), nullptr) << CvToolClassName(cls);
    std::unique_ptr<CvQTrack> tool(CvGetToolMaker(cls)());
    EXPECT_NE(tool, nullptr);
  }
}

}  // namespace track_line_pair_test
