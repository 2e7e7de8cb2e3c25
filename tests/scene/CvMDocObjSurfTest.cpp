// Surface mode and sharpness at scene level: which meshes the commands
// reach, the rates they store, baking into polygons with undo, the menu
// states and the display refresh that builds the surfaces.
#include <memory>

#include "SceneTestUtil.h"
#include "core/CvImage.h"
#include "mesh/CvMMetaSurf.h"
#include "mesh/FrameCapture.h"
#include "platform/CvGLContext.h"
#include "support/DocSteps.h"
#include "view/CvQView.h"

namespace doc_obj_surf_test {

class SurfSceneTest : public SceneTest {};

using testsupport::Settle;

void SelectVertex(CvMMeshObj* m, CvMVertex* v) {
  CvArray<CvMVertex*> vertices;
  vertices.Add(v);
  m->SelectOnly(nullptr, nullptr, &vertices);
}

int LinesWithRate(CvMMeshObj* m) {
  int n = 0;
  for (CvMLine* l : *m->mLines) n += l->GetSharpness() > 0 ? 1 : 0;
  return n;
}

TEST_F(SurfSceneTest, SharpnessWithOnlyVerticesSelectedRatesTheVertices) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Cube, {0, 0, 0}, &f);
  Settle(doc);
  SelectVertex(m, f.v[6]);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.SetLineSharpness(0.5); }));
  EXPECT_EQ(f.v[6]->GetSharpness(), 126);  // 127 stored in the packed form
  EXPECT_EQ(f.v[0]->GetSharpness(), 0);
  EXPECT_EQ(LinesWithRate(m), 0);
  // Undo gives the rate back.
  ASSERT_TRUE(doc.CanUndoRedo(false));
  doc.UndoRedo(false);
  EXPECT_EQ(f.v[6]->GetSharpness(), 0);
}

TEST_F(SurfSceneTest, SharpnessReachesSelectedObjectsAndSelectedLinesOfOthers) {
  CvMDocObj doc;
  Fixture fa, fb;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Cube, {0, 0, 0}, &fa);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Cube, {3, 0, 0}, &fb);
  Settle(doc);
  a->SetSelected(true);
  CvArray<CvMLine*> lines;
  lines.Add(fb.v[0]->LineTo(fb.v[1]));
  b->SelectOnly(nullptr, &lines, nullptr);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.SetLineSharpness(0.2); }));
  EXPECT_EQ(LinesWithRate(a), 12);  // every line but the hidden diagonals
  EXPECT_EQ(LinesWithRate(b), 1);
  EXPECT_EQ(fb.v[0]->LineTo(fb.v[1])->GetSharpness(), 50);
  // Lines were rated, so no vertex was.
  for (CvMVertex* v : *a->mVertices) EXPECT_EQ(v->GetSharpness(), 0);
}

TEST_F(SurfSceneTest, SurfaceModeStatesAndBakingIntoPolygons) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Cube, {0, 0, 0});
  CvMMeshObj* b = AddMesh(&doc, fixtures::Cube, {3, 0, 0});
  Settle(doc);
  EXPECT_EQ(doc.GetSelectedSurfaceState(), 0);
  a->SetSelected(true);
  EXPECT_EQ(doc.GetSelectedSurfaceState(), 1);
  // Baking a plain mesh changes nothing.
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ConvertSurfaceToPolygons(1); }));
  EXPECT_EQ(a->mFaces->CountElements(), 12);

  ASSERT_TRUE(RunCommand(doc, [&] { doc.SetSurfaceMode(true); }));
  EXPECT_EQ(a->IsSurfaceMode(), 1);
  EXPECT_EQ(doc.GetSelectedSurfaceState(), 2);
  EXPECT_TRUE(doc.AnySurfaceMesh());
  b->SetSelected(true);
  EXPECT_EQ(doc.GetSelectedSurfaceState(), 3);
  b->SetSelected(false);

  // Two levels: 4 x 4 quads per side, two triangles each.
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ConvertSurfaceToPolygons(2); }));
  EXPECT_EQ(a->IsSurfaceMode(), 0);
  EXPECT_EQ(a->mFaces->CountElements(), 6 * 16 * 2);
  EXPECT_EQ(b->mFaces->CountElements(), 12);
  ASSERT_TRUE(doc.CanUndoRedo(false));
  doc.UndoRedo(false);
  EXPECT_EQ(a->mFaces->CountElements(), 12);
  EXPECT_EQ(a->IsSurfaceMode(), 1);
}

TEST_F(SurfSceneTest, DisplayRefreshBuildsSurfacesOnceUntilTheNextChange) {
  CvPrefs prefs;
  prefs.mSurfDivNum = 2;
  gGlobals.mPrefs = &prefs;
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Cube, {0, 0, 0});
  a->SetSurfaceMode(1);
  Settle(doc);
  EXPECT_FALSE(a->mMetaSurf->IsBuilt());
  doc.RefreshDisplayCaches(false, false, true);
  ASSERT_TRUE(a->mMetaSurf->IsBuilt());
  EXPECT_EQ(a->mMetaSurf->Current().mFaceCount, 96);
  // A second request without a change does nothing.
  a->mMetaSurf->Release();
  doc.RefreshDisplayCaches(false, false, true);
  EXPECT_FALSE(a->mMetaSurf->IsBuilt());
  // A commit frees the cache and clears the flags.
  Settle(doc);
  doc.RefreshDisplayCaches(false, false, true);
  EXPECT_TRUE(a->mMetaSurf->IsBuilt());
  gGlobals.mPrefs = nullptr;
}

TEST_F(SurfSceneTest, FixBlackMaterialsReachesEveryMesh) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMShader* s = a->mShaders->First();
  s->mDiffuse = {0, 1, 0};
  doc.FixBlackMaterials();
  EXPECT_DOUBLE_EQ(s->mDiffuse.y, 254.0 / 255.0);
}

// Only an opacity below 0.99999999 counts, in any mesh of the scene,
// grouped ones too.
TEST_F(SurfSceneTest, HasTransparentMaterialLooksAtEveryMesh) {
  struct Case {
    double opacity;
    bool transparent;
  };
  for (const Case c : {Case{1.0, false}, Case{0.99999999, false}, Case{0.99, true}, Case{0.0, true}}) {
    CvMDocObj doc;
    EXPECT_FALSE(doc.HasTransparentMaterial());
    AddMesh(&doc, fixtures::Triangle);
    auto* group = new CvMGroupObj();
    ASSERT_TRUE(doc.AddChild(group));
    CvMMeshObj* inner = AddMesh(group, fixtures::Triangle, {1, 0, 0});
    inner->mShaders->First()->mOpacity = c.opacity;
    EXPECT_EQ(doc.HasTransparentMaterial(), c.transparent) << c.opacity;
  }
}

// A document drawn off-screen, looking along +z at the cube from z = -5.
class SurfaceFrame : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    gGlobals.mPrefs = &prefs;
    prefs.mSurfDivNum = 2;
    view = std::make_unique<CvQView>(nullptr, rect, 0);
    ASSERT_TRUE(view->HasContext()) << CvGlContextError();
    view->SetFitPending(false);
    view->SetBackgroundColour(255, 255, 255);
    view->SetTarget({1.5, 0.5, 0.0});
    view->SetAngles(0.0, 0.0, 0.0);
    view->SetDistance(4.0);
    view->SetGridVisible(false);
    view->SetDisplayMode(3);  // shaded, no lines over the faces
  }
  void TearDown() override {
    view.reset();
    gGlobals.mPrefs = nullptr;
    SceneTest::TearDown();
  }
  bool Covered(const CvVec3& world) {
    const CvImage* frame = DrawAndCaptureFrame(*view, rect, *doc.GetViewScene());
    if (frame == nullptr) return false;
    CvVec3 s;
    view->ProjectPoint(world, &s);
    const uint8_t* p = frame->mPixels +
                       (static_cast<size_t>(frame->mHeight - 1 - static_cast<int>(s.y)) * frame->mWidth +
                        static_cast<int>(s.x)) *
                           4;
    return p[0] + p[1] + p[2] < 3 * 255 - 6;
  }

  CvPrefs prefs;
  CvRect rect{0, 0, 160, 120};
  std::unique_ptr<CvQView> view;
  CvMDocObj doc;
};

TEST_F(SurfaceFrame, AMeshInSurfaceModeDrawsItsRoundedSurface) {
  CvMMeshObj* cube = AddMesh(&doc, fixtures::Cube, {1, 0, 0});
  Settle(doc);
  const CvVec3 centre{1.5, 0.5, 0.0};
  const CvVec3 nearCorner{1.04, 0.04, 0.0};
  EXPECT_TRUE(Covered(centre));
  EXPECT_TRUE(Covered(nearCorner)) << "the cage covers its corner";
  cube->SetSurfaceMode(1);
  Settle(doc);
  EXPECT_TRUE(Covered(centre)) << "the surface is drawn";
  EXPECT_FALSE(Covered(nearCorner)) << "the surface rounds the corner off";
  EXPECT_TRUE(cube->mMetaSurf->IsBuilt());
  // Dragging a vertex outward: the next frame rebuilds the surface.
  const int faces = cube->mMetaSurf->Current().mFaceCount;
  for (CvMVertex* v : *cube->mVertices) {
    if (v->mPos.x == 0.0 && v->mPos.y == 0.0 && v->mPos.z == 0.0) v->SetPosition({-1.5, -1.5, 0.0});
  }
  cube->InvalidateGeometry();
  EXPECT_TRUE(Covered(nearCorner)) << "the pulled corner reaches out";
  EXPECT_EQ(cube->mMetaSurf->Current().mFaceCount, faces);
}

}  // namespace doc_obj_surf_test
