// The texture-move tool on a textured grid in a front view: a drag at an
// unselected vertex moves the texture corners there against the drag times
// the per-pixel rate measured around them, a drag on a selected object
// moves every corner, a click on nothing moves nothing, and undo restores
// the coordinates.
#include <cmath>
#include <memory>
#include <vector>

#include "core/CvMFace.h"
#include "core/CvMShader.h"
#include "core/CvMVertex.h"
#include "scene/CvMDocObj.h"
#include "support/MeshObjHelpers.h"
#include "tests/mesh/GridTestUtil.h"
#include "tests/tools/LineToolTestSupport.h"
#include "tools/CvQTrackFactory.h"
#include "tools/CvQTrackTexMove.h"

namespace track_tex_move_test {

using namespace linetest;

using testsupport::StandInMaterial;

class TexMoveTest : public LineToolTest {
 protected:
  void SetUp() override {
    LineToolTest::SetUp();
    mSaved = gCvMShaderHooks;
    gCvMShaderHooks.mHasTexturePixels = [](const CvMShader* s) { return s == StandInMaterial(); };
    auto grid = BuildGridMesh(2, 2);
    mesh = grid.get();
    // u = x / 4, v = y / 4 at every corner.
    for (CvMFace* f : *mesh->mFaces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      f->mShader = StandInMaterial();
      const double uv[6] = {c[0]->mPos.x / 4, c[0]->mPos.y / 4, c[1]->mPos.x / 4,
                            c[1]->mPos.y / 4, c[2]->mPos.x / 4, c[2]->mPos.y / 4};
      f->SetCornerUVs(uv);
    }
    ASSERT_TRUE(doc->AddChild(grid.release()));
    doc->CommitUndoPoint(false);
    doc->SetOperationOpen(false);
  }
  void TearDown() override {
    gCvMShaderHooks = mSaved;
    LineToolTest::TearDown();
  }
  // Every texture corner: its vertex place and coordinates.
  struct Corner {
    CvVec3 at;
    double u, v;
  };
  std::vector<Corner> Corners() {
    std::vector<Corner> out;
    for (CvMFace* f : *mesh->mFaces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      for (int i = 0; i < 3; ++i) out.push_back({c[i]->mPos, f->mCornerUV->mUV[i][0], f->mCornerUV->mUV[i][1]});
    }
    return out;
  }
  bool DragBy(int32_t from, int dx, int dy) {
    CvQTrackTexMove tool;
    tool.OnButtonDown(from, 1, view.get(), doc.get());
    elementCount = tool.GetElementCount();
    rateU = tool.GetRateU();
    rateV = tool.GetRateV();
    tool.OnMouseMove(Offset(from, dx / 2, dy / 2), 2);
    const bool moved = tool.OnMouseMove(Offset(from, dx, dy), 3);
    tool.OnButtonUp(Offset(from, dx, dy), 4);
    doc->SetOperationOpen(false);
    return moved;
  }
  CvMShaderHooks mSaved;
  CvMMeshObj* mesh = nullptr;
  int elementCount = 0;
  CvVec3 rateU{0, 0, 0}, rateV{0, 0, 0};
};

TEST_F(TexMoveTest, ADragAtAVertexMovesItsTextureCornersByTheRate) {
  EXPECT_TRUE(DragBy(At(1, 1), 10, 0));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(elementCount, 1);
  // u grows toward world +x: the rate per pixel has the sign of that screen
  // direction and about its size (a quarter of u per world unit).
  const double pixelsPerUnit = CvPackedX(At(2, 1)) - CvPackedX(At(1, 1));
  ASSERT_NE(pixelsPerUnit, 0.0);
  EXPECT_GT(rateU.x * pixelsPerUnit, 0.0);
  EXPECT_NEAR(rateU.x * pixelsPerUnit, 0.25, 0.1);
  // Ten pixels across: only the corners at the vertex move, against the
  // rate, so the texture follows the mouse.
  for (const Corner& c : Corners()) {
    const bool centre = std::fabs(c.at.x - 1) < 1e-9 && std::fabs(c.at.y - 1) < 1e-9;
    EXPECT_NEAR(c.u, c.at.x / 4 - (centre ? 10 * rateU.x : 0), 1e-9);
    EXPECT_NEAR(c.v, c.at.y / 4 - (centre ? 10 * rateV.x : 0), 1e-9);
  }
  Undo();
  for (const Corner& c : Corners()) {
    EXPECT_NEAR(c.u, c.at.x / 4, 1e-12);
    EXPECT_NEAR(c.v, c.at.y / 4, 1e-12);
  }
}

TEST_F(TexMoveTest, ADragOnASelectedObjectMovesTheWholeTexture) {
  mesh->SetSelected(true);
  EXPECT_TRUE(DragBy(At(1, 1), 0, -8));
  ASSERT_EQ(gGlobals.mErrorState, 0);
  EXPECT_EQ(elementCount, -1);
  // u does not change across the grid's height on average and v grows
  // upward; every corner moves by the same step.
  const double pixelsPerUnit = CvPackedY(At(1, 2)) - CvPackedY(At(1, 1));
  ASSERT_NE(pixelsPerUnit, 0.0);
  EXPECT_GT(rateV.y * pixelsPerUnit, 0.0);
  for (const Corner& c : Corners()) {
    EXPECT_NEAR(c.u, c.at.x / 4 + 8 * rateU.y, 1e-9);
    EXPECT_NEAR(c.v, c.at.y / 4 + 8 * rateV.y, 1e-9);
  }
}

TEST_F(TexMoveTest, AClickOnNothingMovesNothing) {
  EXPECT_FALSE(DragBy(At(-3, -3), 10, 0));
  EXPECT_EQ(elementCount, 0);
  for (const Corner& c : Corners()) EXPECT_NEAR(c.u, c.at.x / 4, 1e-12);
  ASSERT_NE(CvGetToolMaker(CvToolClass::kTexMove), nullptr);
}

}  // namespace track_tex_move_test
