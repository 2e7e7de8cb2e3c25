// A real document in a real view: frames of a document drawn off-screen and
// probed by pixel (layers, the mirrored half, transparent faces, shadows,
// manga tones), the overlay segments, every kind of pick through the view,
// and the far-to-near order of transparent faces.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "SceneViewTest.h"
#include "core/CvImage.h"
#include "core/CvMGroupObj.h"
#include "core/CvMShader.h"
#include "core/CvMTexMapping.h"
#include "core/CvOSUtils.h"
#include "mesh/FrameCapture.h"
#include "view/CvQView.h"
#include "view/CvQViewTestSupport.h"

namespace doc_obj_view_test {

struct Pixel {
  int r, g, b;
  int Sum() const { return r + g + b; }
};

// A plain mesh of a fixture shape at `at` on `layer`, added to `parent`.
CvMMeshObj* AddShape(CvMGroupObj* parent, Fixture (*build)(MeshSink&), CvVec3 at, int layer = 0,
                     Fixture* out = nullptr) {
  auto* mesh = new CvMMeshObj();
  testsupport::MeshFactorySink sink(mesh, mesh->NewShader());
  Fixture f = build(sink);
  if (out != nullptr) *out = f;
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.m[12] = at.x;
  t.m[13] = at.y;
  t.m[14] = at.z;
  mesh->SetTransform(t);
  mesh->mLayer = layer;
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

CvMShader* MaterialOf(CvMMeshObj* mesh) { return mesh->mShaders->First(); }

// A picture of `w` x `h` pixels for the view's background.
CvImage* Picture(int w, int h) {
  auto* p = new CvImage();
  p->mWidth = w;
  p->mHeight = h;
  p->mPixels = CvImageAllocPixels(w, h);
  for (size_t i = 0; p->mPixels != nullptr && i < p->ByteCount(); ++i) p->mPixels[i] = static_cast<uint8_t>(i);
  return p;
}

// A rectangle of two triangles in the plane z = 0 from (x0, y0) to (x1, y1).
CvMMeshObj* AddRectangle(CvMGroupObj* parent, double x0, double y0, double x1, double y1) {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  CvMVertex* a = mesh->NewVertexAt({x0, y0, 0});
  CvMVertex* b = mesh->NewVertexAt({x1, y0, 0});
  CvMVertex* c = mesh->NewVertexAt({x1, y1, 0});
  CvMVertex* d = mesh->NewVertexAt({x0, y1, 0});
  mesh->NewFaceFromVertices(a, b, c, shader);
  mesh->NewFaceFromVertices(a, c, d, shader);
  mesh->EndEdit(false);
  EXPECT_TRUE(parent->AddChild(mesh));
  return mesh;
}

// The corner coordinates of every face of the mesh, u and v apart.
void CornerCoords(CvMMeshObj* mesh, std::set<double>* us, std::set<double>* vs, CvMShader** material) {
  for (CvMFace* f : *mesh->mFaces) {
    const CvMCornerUV* uv = f->GetCornerUV();
    ASSERT_NE(uv, nullptr);
    for (int i = 0; i < 3; ++i) {
      us->insert(std::round(uv->mUV[i][0] * 1e9) / 1e9);
      vs->insert(std::round(uv->mUV[i][1] * 1e9) / 1e9);
    }
    *material = f->mShader;
  }
}


// The document fixture: prefs, a document and an off-screen view looking
// along +z at the origin region from z = -5.
class DocView : public SceneViewTest {
 protected:
  void SetUp() override {
    SceneViewTest::SetUp();
    if (HasFatalFailure()) return;
    view->SetBackgroundColour(255, 255, 255);
    view->SetTarget({0.0, 0.5, 0.0});
    view->SetAngles(0.0, 0.0, 0.0);
    view->SetDistance(5.0);
    view->SetGridVisible(false);
  }
  const CvImage* Frame() {
    const CvImage* frame = DrawAndCaptureFrame(*view, rect, *doc.GetViewScene());
    EXPECT_NE(frame, nullptr);
    return frame;
  }
  CvVec3 Screen(const CvVec3& world) {
    CvVec3 s;
    view->ProjectPoint(world, &s);
    return s;
  }
  int32_t Packed(const CvVec3& world) {
    const CvVec3 s = Screen(world);
    return CvPackWindowPoint(static_cast<int>(s.x + 0.5), static_cast<int>(s.y + 0.5));
  }
  Pixel Probe(const CvImage& frame, const CvVec3& world) {
    const CvVec3 s = Screen(world);
    const uint8_t* p =
        frame.mPixels + (static_cast<size_t>(frame.mHeight - 1 - static_cast<int>(s.y)) * frame.mWidth +
                         static_cast<int>(s.x)) *
                            4;
    return {p[0], p[1], p[2]};
  }
  static bool IsBackground(const Pixel& p) { return p.Sum() >= 3 * 255 - 6; }
};

// ---------------------------------------------------------------------------
// Frames

TEST_F(DocView, HiddenLayersAreNotDrawnButTheGridAlwaysIs) {
  AddShape(&doc, fixtures::Cube, {-2, 0, 0}, 0);
  AddShape(&doc, fixtures::Cube, {1, 0, 0}, 2);
  doc.SetLayerCount(3);
  const CvVec3 left{-1.5, 0.5, 0.0};
  const CvVec3 right{1.5, 0.5, 0.0};
  const CvImage* frame = Frame();
  EXPECT_FALSE(IsBackground(Probe(*frame, left)));
  EXPECT_FALSE(IsBackground(Probe(*frame, right)));
  EXPECT_EQ(doc.mDisplayCacheValid[0], 1) << "normals refreshed before the frame";

  doc.SetLayerFlags(2, false, true);
  frame = Frame();
  EXPECT_FALSE(IsBackground(Probe(*frame, left)));
  EXPECT_TRUE(IsBackground(Probe(*frame, right)));

  // The grid's layer hidden: its objects go, the grid stays.
  doc.SetLayerFlags(0, false, true);
  view->SetGridVisible(true);
  view->SetAngles(0.0, 0.6, 0.0);
  frame = Frame();
  EXPECT_TRUE(IsBackground(Probe(*frame, left)));
  int drawn = 0;
  for (int i = 0; i < frame->mWidth * frame->mHeight; ++i) {
    const uint8_t* p = frame->mPixels + 4 * i;
    if (p[0] + p[1] + p[2] < 3 * 255 - 6) ++drawn;
  }
  EXPECT_GT(drawn, 100) << "grid lines";
}

TEST_F(DocView, AGroupsBoxesFollowAMovedChildIntoTheNextFrame) {
  auto* group = new CvMGroupObj();
  CvMMeshObj* cube = AddShape(group, fixtures::Cube, {0, 0, 0});
  ASSERT_TRUE(doc.AddChild(group));
  group->SetSelected(true);
  Frame();
  CvBox box;
  group->GetWorldBounds(box);

  // A child moves; the selection's centre is asked for (the group's own
  // box is filled anew), then the next frame is drawn.
  CvVec3 before;
  doc.GetSelectedObjectsCentre(before);
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.m[12] = 3.0;
  cube->SetTransform(t);
  CvVec3 after;
  doc.GetSelectedObjectsCentre(after);
  EXPECT_NEAR(after.x - before.x, 3.0, 1e-9);
  Frame();

  CvBox moved;
  cube->GetWorldBounds(moved);
  CvBox groupBox;
  group->GetWorldBounds(groupBox);
  EXPECT_DOUBLE_EQ(groupBox.mMin.x, moved.mMin.x);
  EXPECT_DOUBLE_EQ(groupBox.mMax.x, moved.mMax.x);
  CvBox docBox;
  doc.GetBoundingBox(docBox);
  EXPECT_GE(docBox.mMax.x, moved.mMax.x - 1e-12) << "the scene's box holds the moved child";
}

TEST_F(DocView, SymmetricDocumentsDrawTheMirroredHalfWhileItIsShown) {
  AddShape(&doc, fixtures::Cube, {-2, 0, 0});
  const CvVec3 mirrored{1.5, 0.5, 0.0};
  EXPECT_TRUE(IsBackground(Probe(*Frame(), mirrored)));
  doc.mSymmetricMode = 1;
  const CvImage* frame = Frame();
  EXPECT_FALSE(IsBackground(Probe(*frame, mirrored)));
  EXPECT_FALSE(IsBackground(Probe(*frame, {-1.5, 0.5, 0.0})));
  EXPECT_EQ(prefs.mIsSymm, 0) << "the mirrored pass restores the preference";
  doc.SetMirrorShown(false);
  EXPECT_TRUE(IsBackground(Probe(*Frame(), mirrored)));
}

TEST_F(DocView, TransparentFacesAreDrawnAndTheQueueIsEmptiedEveryFrame) {
  CvMMeshObj* glass = AddShape(&doc, fixtures::Cube, {1, 0, 0});
  const CvVec3 centre{1.5, 0.5, 0.0};
  const int opaque = Probe(*Frame(), centre).Sum();
  MaterialOf(glass)->mOpacity = 0.4;
  for (int mode : {2, 5}) {
    SCOPED_TRACE(mode);
    view->SetDisplayMode(mode);
    for (int frameNumber = 0; frameNumber < 2; ++frameNumber) {
      const Pixel p = Probe(*Frame(), centre);
      EXPECT_FALSE(IsBackground(p));
      if (mode == 2) {
        EXPECT_GT(p.Sum(), opaque + 30) << "blended with the background";
      }
      EXPECT_EQ(view->GetFaceQueue()->mCount, 0);
    }
  }
  // Symmetric: both halves queue, both are drawn, the queue is emptied.
  view->SetDisplayMode(2);
  doc.mSymmetricMode = 1;
  const CvImage* frame = Frame();
  EXPECT_FALSE(IsBackground(Probe(*frame, centre)));
  EXPECT_FALSE(IsBackground(Probe(*frame, {-1.5, 0.5, 0.0})));
  EXPECT_EQ(view->GetFaceQueue()->mCount, 0);
}

TEST_F(DocView, ShadowsFallOnTheGroundOnlyForShownObjects) {
  CvMMeshObj* caster = AddShape(&doc, fixtures::Cube, {-0.5, 2.0, -0.5}, 1);
  doc.SetLayerCount(2);
  CvMTexMapping& m = caster->mTexMapping;
  m.mShadowMode = 2;
  m.mDirectionKind = 2;  // straight down
  m.mTarget = 0;
  m.mShadowColour = 0;
  m.mShadowOpacity = 0.8;
  view->SetTarget({0.0, 1.5, 0.0});
  view->SetDisplayMode(3);
  const CvVec3 ground{0.0, 0.1, -0.3};
  const Pixel shadow = Probe(*Frame(), ground);
  EXPECT_LT(shadow.Sum(), 3 * 255 - 120);
  EXPECT_EQ(doc.mMappingViewState, 2);
  EXPECT_EQ(gCvShadowCount, 0);
  // The pictures are current: a second frame draws the same shadow.
  EXPECT_NEAR(Probe(*Frame(), ground).Sum(), shadow.Sum(), 3);

  doc.SetLayerFlags(1, false, true);
  EXPECT_TRUE(IsBackground(Probe(*Frame(), ground)));
  // Wire frames draw no shadow pass.
  doc.SetLayerFlags(1, true, true);
  view->SetDisplayMode(0);
  EXPECT_TRUE(IsBackground(Probe(*Frame(), ground)));
}

TEST_F(DocView, MangaDocumentsDrawTonesWithoutAnyInstallingByTheCaller) {
  AddShape(&doc, fixtures::Cube, {1, 0, 0});
  doc.SetMangaMode(true);
  view->SetDisplayMode(6);
  const Pixel p = Probe(*Frame(), {1.5, 0.5, 0.0});
  EXPECT_FALSE(IsBackground(p));
  EXPECT_TRUE(view->DrawsVertexDots());
}

// ---------------------------------------------------------------------------
// Overlay segments

std::vector<int> Kinds(const CvArray<CvOverlaySegment>& list) {
  std::vector<int> kinds;
  for (const CvOverlaySegment& s : list) kinds.push_back(s.mKind);
  return kinds;
}

TEST_F(DocView, OverlaySegmentsOfSelectedObjectsAndTheAxisTripod) {
  CvMMeshObj* mesh = AddShape(&doc, fixtures::Cube, {-2, 0, 0});
  AddShape(&doc, fixtures::Cube, {2, 0, 0});
  Frame();
  CvMatrix identity;
  CvMatrixIdentity(&identity);
  CvArray<CvOverlaySegment> list(16);
  CvViewScene* scene = doc.GetViewScene();

  view->SetOverlayMode(2);
  scene->EmitSegments(list, identity, view.get());
  EXPECT_EQ(list.mCount, 0) << "nothing selected";

  mesh->SetSelected(true);
  scene->EmitSegments(list, identity, view.get());
  const int plain = list.mCount;
  EXPECT_GE(plain, 13) << "twelve box edges and the origin";
  EXPECT_EQ(list[0].mKind, kCvSegBoxEdge);

  // Symmetric: the same segments again, mirrored.
  list.mCount = 0;
  doc.mSymmetricMode = 1;
  scene->EmitSegments(list, identity, view.get());
  ASSERT_EQ(list.mCount, 2 * 12 + 2 * (plain - 12));
  EXPECT_NEAR(list[12].mA.x, -list[0].mA.x, 1e-9);
  doc.mSymmetricMode = 0;

  // The tripod at the origin, 45 pixels long.
  list.mCount = 0;
  prefs.mDrawAxis = 1;
  scene->EmitSegments(list, identity, view.get());
  ASSERT_EQ(list.mCount, plain + 6);
  const std::vector<int> kinds = Kinds(list);
  EXPECT_EQ(std::vector<int>(kinds.end() - 6, kinds.end()), (std::vector<int>{24, 27, 25, 28, 26, 29}));
  const CvOverlaySegment& shaft = list[plain];
  EXPECT_NEAR(shaft.mB.x - shaft.mA.x, 45.0 * view->GetPixelSize(), 1e-9);

  // The gizmo stands at the selected vertices only.
  prefs.mDrawAxis = 0;
  CvMClipboard::Get().mShowAxisGizmo = 1;
  list.mCount = 0;
  scene->EmitSegments(list, identity, view.get());
  EXPECT_EQ(list.mCount, plain) << "no selected vertices, no gizmo";
  mesh->SetSelected(false);
  CvArray<CvMVertex*> one(1);
  one.Add(mesh->mVertices->First());
  mesh->SelectElements(nullptr, nullptr, &one);
  list.mCount = 0;
  view->SetOverlayMode(0);
  scene->EmitSegments(list, identity, view.get());
  ASSERT_GE(list.mCount, 6);
  const CvOverlaySegment& first = list[list.mCount - 6];
  const CvVec3 expected = WorldPoint(doc, mesh, mesh->mVertices->First()->mPos);
  EXPECT_NEAR(first.mA.x, expected.x, 1e-9);
  EXPECT_NEAR(first.mA.y, expected.y, 1e-9);
  CvMClipboard::Get().mShowAxisGizmo = 0;
}

// ---------------------------------------------------------------------------
// Picking through the view

class DocPick : public DocView {
 protected:
  void SetUp() override {
    DocView::SetUp();
    mesh = AddShape(&doc, fixtures::Cube, {1, 0, 0}, 0, &fx);
    behind = AddShape(&doc, fixtures::Cube, {1, 0, 3}, 0);
    hidden = AddShape(&doc, fixtures::Cube, {-2, 0, 0}, 1);
    doc.SetLayerCount(2);
    doc.SetLayerFlags(1, false, true);
    Frame();
  }
  CvMMeshObj* mesh = nullptr;
  CvMMeshObj* behind = nullptr;
  CvMMeshObj* hidden = nullptr;
  Fixture fx;
};

struct ElementCase {
  const char* name;
  CvVec3 local;  // a point of the front face of the cube at (1, 0, 0)
  int mode;      // 1 vertex, 2 line, 3 face
};

TEST_F(DocPick, EveryElementKindIsPickedOnTheNearestMesh) {
  const ElementCase cases[] = {
      {"vertex", {0, 1, 0}, 1},
      {"line", {0.5, 1, 0}, 2},
      {"face", {0.5, 0.5, 0}, 3},
  };
  CvViewScene* scene = doc.GetViewScene();
  for (const ElementCase& c : cases) {
    SCOPED_TRACE(c.name);
    int mode = 0;
    uint8_t selected = 9;
    CvVec3 at;
    int flag = -1;
    const CvVec3 world{1 + c.local.x, c.local.y, c.local.z};
    CvMObject* picked = view->PickElement(scene, Packed(world), &mode, &selected, &at, &flag);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(picked, mesh);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(selected, 0);
    EXPECT_NEAR(at.z, 0.0, 0.05) << "the world point lies on the front face";
  }
  // A selected element answers selected.
  CvArray<CvMVertex*> corner(1);
  corner.Add(fx.v[2]);  // (0, 1, 0)
  mesh->SelectElements(nullptr, nullptr, &corner);
  int mode = 0;
  uint8_t selected = 0;
  CvVec3 at;
  EXPECT_EQ(view->PickElement(scene, Packed({1, 1, 0}), &mode, &selected, &at, nullptr), mesh);
  EXPECT_EQ(selected, 1);
}

// The picking view hands its render scale to the document's pick settings,
// which the meshes' picks read (their reach magnified by it); the corner
// stays picked at every scale.
TEST_F(DocPick, TheViewsRenderScaleReachesTheDocumentsPickSettings) {
  const struct {
    int renderScale;
    double magnification;
  } cases[] = {{0, 1.0}, {2, 2.0}, {3, 3.0}, {0, 1.0}};
  CvViewScene* scene = doc.GetViewScene();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.renderScale);
    view->SetRenderScale(c.renderScale);
    int mode = 0;
    uint8_t selected = 0;
    CvVec3 at;
    EXPECT_EQ(view->PickElement(scene, Packed({1, 1, 0}), &mode, &selected, &at, nullptr), mesh);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(mode, 1);
    EXPECT_DOUBLE_EQ(doc.mPickSettings.mMagnification, c.magnification);
    EXPECT_DOUBLE_EQ(CvTreePickSettingsOf(*mesh).mMagnification, c.magnification);
  }
  view->SetRenderScale(0);
}

TEST_F(DocPick, HiddenLayersAndEmptySpaceAnswerNothing) {
  CvViewScene* scene = doc.GetViewScene();
  int mode = 0;
  uint8_t selected = 0;
  CvVec3 at;
  EXPECT_EQ(view->PickElement(scene, Packed({-1.5, 0.5, 0}), &mode, &selected, &at, nullptr), nullptr);
  EXPECT_EQ(mode, 0);
  CvVec3 point;
  EXPECT_EQ(view->PickSurfacePoint(scene, Packed({-1.5, 0.5, 0}), &point), 0);
  EXPECT_EQ(view->PickSurfacePoint(scene, Packed({0.0, 3.0, 0}), &point), 0);
}

TEST_F(DocPick, SurfacePointsAndRectanglesHitTheFrontMesh) {
  CvViewScene* scene = doc.GetViewScene();
  CvVec3 point;
  ASSERT_NE(view->PickSurfacePoint(scene, Packed({1.5, 0.5, 0}), &point), 0);
  EXPECT_NEAR(point.z, 0.0, 0.05);
  EXPECT_NEAR(point.x, 1.5, 0.1);

  // Wide enough for the whole of both cubes in perspective.
  const CvVec3 a = Screen({0.4, -0.6, 0});
  const CvVec3 b = Screen({2.6, 1.6, 0});
  short pair[2];
  EXPECT_NE(view->PickPointInRect(scene, a, b, &point, pair), 0);
  CvArray<CvMObject*> inRect(4);
  view->CollectObjectsInRect(scene, a, b, &inRect);
  // The cube behind lies within the rectangle as well; the hidden one not.
  ASSERT_EQ(inRect.mCount, 2);
  EXPECT_EQ(inRect[0], mesh);
  EXPECT_EQ(inRect[1], behind);
}

TEST_F(DocPick, RegionsCollectTheElementsOfTheMeshesInside) {
  CvViewScene* scene = doc.GetViewScene();
  CvArray<CvVec3> corners(4);
  for (const CvVec3& w : {CvVec3{0.8, -0.2, 0}, CvVec3{2.2, -0.2, 0}, CvVec3{2.2, 1.2, 0}, CvVec3{0.8, 1.2, 0}}) {
    corners.Add(Screen(w));
  }
  CvRegion region;
  region.SetPolygon(corners);
  int count = 0;
  // The front mesh and the one behind it answer; the hidden one does not.
  EXPECT_EQ(view->CollectInRegion(scene, region, nullptr, &count), 1);
  EXPECT_EQ(count, 2);
  CvArray<CvMRegionHits*> records(4);
  // A collection into one list is for one object: two are refused softly.
  EXPECT_EQ(view->CollectInRegion(scene, region, &records, &count), 0);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
  CvClearError();
  for (CvMRegionHits* r : records) delete r;
  records.mCount = 0;

  behind->mLayer = 1;
  EXPECT_EQ(view->CollectInRegion(scene, region, &records, &count), 1);
  ASSERT_EQ(records.mCount, 1);
  EXPECT_EQ(records[0]->mHitObject, mesh);
  EXPECT_EQ(records[0]->mHitVertices.mCount, 8);
  CvVec3 centre;
  view->CentreOfCollectedPoints(&centre, records.mCount, &records[0]->mHitVertices);
  EXPECT_NEAR(centre.x, 0.5, 1e-9);
  for (CvMRegionHits* r : records) delete r;
}

TEST_F(DocPick, HandlesOfSelectedObjectsArePicked) {
  CvViewScene* scene = doc.GetViewScene();
  CvVec3 at;
  int sides[7] = {0, 0, 0, 0, 0, 0, 0};
  // The corner (max x, max y, min z) of the cube's box.
  const int32_t corner = Packed({2, 1, 0});
  EXPECT_EQ(view->PickObject(scene, corner, &at, sides), nullptr) << "not selected";
  mesh->SetSelected(true);
  EXPECT_EQ(view->PickObject(scene, corner, &at, sides), mesh);
  EXPECT_EQ(sides[0], 1);
  EXPECT_EQ(sides[1], 1);
  EXPECT_EQ(sides[2], 0);
}

TEST_F(DocPick, MirrorPartnersAreFoundThroughTheDocument) {
  Fixture pair;
  CvMMeshObj* twin = AddShape(&doc, fixtures::SymmetricPair, {0.5, 2.0, 0.0}, 0, &pair);
  Frame();
  CvViewScene* scene = doc.GetViewScene();
  EXPECT_EQ(scene->FindMeshOfElement(nullptr, nullptr, pair.v[4]), twin);
  EXPECT_EQ(scene->FindMeshOfElement(fx.f[0], nullptr, nullptr), mesh);
  EXPECT_EQ(scene->IndexOfMesh(twin), 3);
  EXPECT_EQ(scene->FaceIndex(mesh, mesh->mFaces->First()), 0);
  CvMVertex* picked = nullptr;
  CvVec3 at;
  CvVec3 partnerAt;
  // Vertex 2 at (1, 0, 0) of the pair; its partner 4 at (-1, 0, 0).
  view->PickVertexWithPartner(scene, Packed({1.5, 2.0, 0.0}), &picked, &at, &partnerAt);
  ASSERT_EQ(picked, pair.v[2]);
  const CvVec3 expected = Screen({-0.5, 2.0, 0.0});
  EXPECT_NEAR(partnerAt.x, expected.x, 0.5);
  EXPECT_NEAR(partnerAt.y, expected.y, 0.5);
}

TEST_F(DocPick, SelectionCentresAndFrameComeFromTheSelection) {
  CvViewScene* scene = doc.GetViewScene();
  int kind = 0;
  CvVec3 normal;
  scene->GetSelectionFrame(kind, normal);
  EXPECT_LT(kind, 0);

  // One quad (its two triangles) selected: kind 2 and its world normal (the
  // front face of the cube looks along -z).
  CvArray<CvMFace*> faces(2);
  for (CvMFace* f : *mesh->mFaces) {
    CvMVertex* c[3];
    f->GetCorners(c);
    if (c[0]->mPos.z == 0 && c[1]->mPos.z == 0 && c[2]->mPos.z == 0) faces.Add(f);
  }
  ASSERT_EQ(faces.mCount, 2);
  mesh->SelectElements(&faces, nullptr, nullptr);
  scene->GetSelectionFrame(kind, normal);
  EXPECT_EQ(kind, 2);
  EXPECT_NEAR(std::fabs(normal.z), 1.0, 1e-9);
  CvVec3 centre;
  scene->GetSelectedVerticesCentre(centre);
  EXPECT_GT(centre.x, 1.0);
  EXPECT_LT(centre.x, 2.0);
  EXPECT_NEAR(centre.z, 0.0, 1e-9);
  EXPECT_TRUE(view->LookAlongNormal(0, scene));

  // Objects: the centre of their world boxes.
  mesh->DeselectAll();
  behind->SetSelected(true);
  view->CentreOnSelection(scene);
  const CvVec3 target = view->GetTarget();
  EXPECT_NEAR(target.x, 1.5, 1e-9);
  EXPECT_NEAR(target.z, 3.5, 1e-9);
}

// ---------------------------------------------------------------------------
// The order of transparent faces

// Keeps the materials the faces are drawn with, in order.
class MaterialOrderImp : public CvViewTestImp {
 public:
  std::vector<CvMShader*> mMaterials;
  void SetMaterial(CvMShader* material, CvMShader* previous, bool textured, bool own) override {
    mMaterials.push_back(material);
    CvViewTestImp::SetMaterial(material, previous, textured, own);
  }
};

class RecordingDoc : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    gGlobals.mPrefs = &prefs;
    imp->mViewport[2] = 200;
    imp->mViewport[3] = 200;
    view.SetViewRect(CvRect{0, 0, 200, 200});
    view.SetFitPending(false);
    view.SetTarget({0, 0, 0});
    view.SetAngles(0, 0, 0);
    view.SetDistance(10.0);
  }
  std::vector<CvMShader*> DrawnMaterials() {
    imp->mMaterials.clear();
    view.DrawScene(doc.GetViewScene(), 0, 0, 0, true);
    EXPECT_EQ(gGlobals.mErrorState, 0);
    return imp->mMaterials;
  }
  CvPrefs prefs;
  MaterialOrderImp* imp = new MaterialOrderImp();
  CvQView view{nullptr, CvRect{0, 0, 200, 200}, imp};
  CvMDocObj doc;
};

TEST_F(RecordingDoc, TransparentFacesAreDrawnFarthestFirstAfterEverythingElse) {
  // Three transparent triangles queued at z = 0, 2 and 1, seen from z < 0.
  CvMShader* glass[3];
  const double depth[3] = {0.0, 2.0, 1.0};
  for (int k = 0; k < 3; ++k) {
    CvMMeshObj* mesh = AddShape(&doc, fixtures::Triangle, {0, 0, depth[k]});
    glass[k] = MaterialOf(mesh);
    glass[k]->mOpacity = 0.5;
  }
  CvMMeshObj* solid = AddShape(&doc, fixtures::Triangle, {-2, 0, 5});
  const std::vector<CvMShader*> order = DrawnMaterials();
  EXPECT_EQ(order, (std::vector<CvMShader*>{MaterialOf(solid), glass[1], glass[2], glass[0]}));
  EXPECT_EQ(view.GetFaceQueue()->mCount, 0);
  // The same order on the next frame: the queue does not grow.
  EXPECT_EQ(DrawnMaterials(), order);
  // Wire frames draw no queued faces.
  view.SetDisplayMode(0);
  EXPECT_TRUE(DrawnMaterials().empty());
  EXPECT_EQ(view.GetFaceQueue()->mCount, 0);
}

// ---------------------------------------------------------------------------
// Shadows received by surfaces

TEST_F(DocView, ShadowRaysHitTheNearestReceivingSurface) {
  CvMMeshObj* far = AddShape(&doc, fixtures::Grid3x3, {-1, -1, 5});
  CvMMeshObj* near = AddShape(&doc, fixtures::Grid3x3, {-1, -1, 2});
  CvVec3 normal;
  CvVec3 point;
  EXPECT_FALSE(doc.RayHitMappingSurface({0, 0, 0}, {0, 0, 1}, &normal, &point, 0.5)) << "no receivers";
  far->mTexMapping.mShadowMode = 3;
  near->mTexMapping.mShadowMode = 3;
  ASSERT_TRUE(doc.RayHitMappingSurface({0, 0, 0}, {0, 0, 1}, &normal, &point, 0.5));
  EXPECT_NEAR(normal.z, -1.0, 1e-9) << "facing the ray";
  EXPECT_NEAR(point.z, 1.5, 1e-9) << "the near surface moved back by the distance";
  // A receiver on a hidden layer takes no shadow.
  near->mLayer = 1;
  doc.SetLayerCount(2);
  doc.SetLayerFlags(1, false, true);
  ASSERT_TRUE(doc.RayHitMappingSurface({0, 0, 0}, {0, 0, 1}, &normal, &point, 0.5));
  EXPECT_NEAR(point.z, 4.5, 1e-9);
  // The shadow pass reaches the document through the hooks it installed.
  ASSERT_NE(gCvShadowSceneHooks.mRayHitMappingSurface, nullptr);
  EXPECT_TRUE(gCvShadowSceneHooks.mRayHitMappingSurface(&doc, {0, 0, 1}, {0, 0, 0}, &normal, &point, 0.5));
  EXPECT_NEAR(GridStepFromDocument(&doc), 0.1, 1e-12);
  doc.GetGridObject()->Rebuild(0, 50.0, 25, 5, {0, 0, 0}, {0, 0, 0});
  EXPECT_NEAR(GridStepFromDocument(&doc), 0.02, 1e-12);
}

TEST_F(DocView, TheBackgroundPictureIsProjectedFromTheGridSquareOfTheFrontPlane) {
  int style = 0, divisions = 0, subdivisions = 0;
  double size = 0.0;
  doc.GetGridSettings(&style, &size, &divisions, &subdivisions, nullptr, nullptr);
  const double g = 0.5 * size;
  ASSERT_GT(g, 0.0);
  view->SetReferenceAxis(3);
  struct Case {
    int w, h;
    double x0, y0, x1, y1;  // the rectangle as a share of g
    double lo, hi;          // the coordinates it takes, in u and in v
  } cases[] = {
      {64, 64, -1, 0, 1, 2, 0.0, 1.0},          // a square picture fills the grid square
      {64, 64, -0.5, 0.5, 0.5, 1.5, 0.25, 0.75},  // the middle half of it
      {128, 64, -1, 0.5, 1, 1.5, 0.0, 1.0},     // a wide one shrinks about y = g
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w * 1000 + c.h);
    doc.SetAllObjectsSelected(false);
    CvMMeshObj* mesh = AddRectangle(&doc, c.x0 * g, c.y0 * g, c.x1 * g, c.y1 * g);
    mesh->SetSelected(true);
    CvMShader* original = mesh->mFaces->First()->mShader;
    view->SetBackgroundPicture(Picture(c.w, c.h));
    ASSERT_TRUE(RunCommand(doc, [&] {
      doc.ProjectBackgroundPicture(&view->Camera(), view->GetBackgroundPicture(), view->GetReferenceAxis(), 0);
    }));
    std::set<double> us, vs;
    CvMShader* material = nullptr;
    CornerCoords(mesh, &us, &vs, &material);
    EXPECT_EQ(us, (std::set<double>{c.lo, c.hi}));
    EXPECT_EQ(vs, (std::set<double>{c.lo, c.hi}));
    ASSERT_NE(material, nullptr);
    ASSERT_NE(material, original);
    EXPECT_TRUE(material->mTexture.HasPixels());
    EXPECT_EQ(material->mTexture.mWidth, c.w);
    EXPECT_EQ(material->mTexture.mHeight, c.h);
    // Undo gives the faces their own material back.
    doc.UndoRedo(false);
    EXPECT_EQ(mesh->mFaces->First()->mShader, original);
  }
  // Another reference plane or no picture: nothing projected.
  doc.SetAllObjectsSelected(false);
  CvMMeshObj* mesh = AddRectangle(&doc, -g, 0, g, 2 * g);
  mesh->SetSelected(true);
  CvMShader* before = mesh->mFaces->First()->mShader;
  view->SetReferenceAxis(1);
  ASSERT_TRUE(RunCommand(doc, [&] {
    doc.ProjectBackgroundPicture(&view->Camera(), view->GetBackgroundPicture(), view->GetReferenceAxis(), 0);
  }));
  EXPECT_EQ(mesh->mFaces->First()->mShader, before);
  view->SetReferenceAxis(3);
  view->SetBackgroundPicture(nullptr);
  ASSERT_TRUE(RunCommand(doc, [&] {
    doc.ProjectBackgroundPicture(&view->Camera(), view->GetBackgroundPicture(), view->GetReferenceAxis(), 0);
  }));
  EXPECT_EQ(mesh->mFaces->First()->mShader, before);
}

}  // namespace doc_obj_view_test
