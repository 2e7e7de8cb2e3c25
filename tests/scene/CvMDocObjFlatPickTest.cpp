// Picking meshes that lie flat and face the view straight on, through the
// real view and document: the rectangle primitive, the same rectangle with
// a little depth, and a box as the control, each with its vertices laid in
// the view's plane exactly or turned there by the object's transform (as the
// primitive tools place them), clicked in perspective and in parallel
// projection at every pixel of the face, the quad's hidden diagonal among
// them.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "SceneViewTest.h"
#include "core/CvMGeom.h"
#include "core/CvMShader.h"
#include "core/CvOSUtils.h"
#include "mesh/FrameCapture.h"
#include "view/CvQView.h"
#include "view/CvQViewTestSupport.h"

namespace doc_obj_flat_pick_test {

enum class Shape { kRectangle, kThinBox, kBox };

const char* NameOf(Shape s) {
  switch (s) {
    case Shape::kRectangle: return "rectangle";
    case Shape::kThinBox: return "thin box";
    case Shape::kBox: return "box";
  }
  return "";
}

// A primitive of the shape over x, z in [-1, 1] (y from 0 up to `depth`),
// turned so that it spans x, y in [-1, 1] and faces a view looking along z
// from the -z side: by the object's transform as the primitive tools turn
// it for the z reference axis, or with its vertices moved there exactly.
CvMMeshObj* AddFacingShape(CvMDocObj* doc, Shape shape, bool turnedObject) {
  auto* mesh = new CvMMeshObj();
  const double depth = shape == Shape::kThinBox ? 0.05 : 1.0;
  if (shape == Shape::kRectangle) {
    mesh->MakeRectanglePlane(CvVec3{-1, 0, 1}, CvVec3{1, 0, -1}, false);
  } else {
    mesh->MakeBox(CvVec3{-1, 0, 1}, CvVec3{1, depth, -1}, false);
  }
  if (turnedObject) {
    CvMatrix turn;
    CvMatrixIdentity(&turn);
    CvMatrixRotateX(&turn, -kCvHalfPi, &turn);
    mesh->SetTransform(turn);
  } else {
    // (x, y, z) to (x, -z, y), in whole numbers.
    CvMatrix exact;
    CvMatrixIdentity(&exact);
    exact.m[5] = 0.0;
    exact.m[6] = 1.0;
    exact.m[9] = -1.0;
    exact.m[10] = 0.0;
    mesh->TransformVertices(exact);
  }
  mesh->EndEdit(false);
  EXPECT_TRUE(doc->AddChild(mesh));
  return mesh;
}

struct FlatCase {
  Shape shape;
  bool turnedObject;
  int projection;
};

void PrintTo(const FlatCase& c, std::ostream* os) {
  *os << NameOf(c.shape) << (c.turnedObject ? ", turned" : ", laid")
      << (c.projection == kCvProjOrthographic ? ", parallel" : ", perspective");
}

class FlatPick : public SceneViewTest, public ::testing::WithParamInterface<FlatCase> {
 protected:
  void SetUp() override {
    SceneViewTest::SetUp();
    if (HasFatalFailure()) return;
    view->SetGridVisible(false);
    view->SetTarget({0.0, 0.0, 0.0});
    view->SetAngles(0.0, 0.0, 0.0);
    view->SetDistance(6.0);
    view->SetProjectionKind(GetParam().projection, false);
    mesh = AddFacingShape(&doc, GetParam().shape, GetParam().turnedObject);
    for (CvMShader* s = mesh->mShaders->First(); s != nullptr; s = s->Next()) s->mDiffuse = {0.25, 0.5, 0.75};
    ASSERT_NE(DrawAndCaptureFrame(*view, rect, *doc.GetViewScene()), nullptr);
    // The eye sits on the -z side: the face towards it is at the least z.
    CvBox box;
    box.mEmpty = 1;
    mesh->GetWorldBounds(box);
    ASSERT_EQ(box.mEmpty, 0);
    frontZ = box.mMin.z;
    CvVec3 eye;
    view->GetEyePosition(&eye);
    ASSERT_LT(eye.z, frontZ);
  }
  // The window point of a world point, rounded to the pixel.
  int32_t Packed(const CvVec3& world) {
    CvVec3 s;
    view->ProjectPoint(world, &s);
    return CvPackWindowPoint(static_cast<int>(std::lround(s.x)), static_cast<int>(std::lround(s.y)));
  }

  CvMMeshObj* mesh = nullptr;
  double frontZ = 0.0;
};

TEST_P(FlatPick, EveryPixelOfTheFrontFacePicksTheMesh) {
  CvViewScene* scene = doc.GetViewScene();
  CvVec3 lo, hi;
  view->ProjectPoint({-1, -1, frontZ}, &lo);
  view->ProjectPoint({1, 1, frontZ}, &hi);
  // Two pixels in from the border, where a line or vertex may answer.
  const int x0 = static_cast<int>(std::ceil(std::min(lo.x, hi.x))) + 2;
  const int x1 = static_cast<int>(std::floor(std::max(lo.x, hi.x))) - 2;
  const int y0 = static_cast<int>(std::ceil(std::min(lo.y, hi.y))) + 2;
  const int y1 = static_cast<int>(std::floor(std::max(lo.y, hi.y))) - 2;
  ASSERT_GT(x1 - x0, 20);
  ASSERT_GT(y1 - y0, 20);
  int missedClicks = 0, missedElements = 0, missedFaces = 0, wrongDepths = 0;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const int32_t packed = CvPackWindowPoint(x, y);
      // The object click of the select tool.
      CvVec3 surface;
      if (view->PickSurfacePoint(scene, packed, &surface) == 0) {
        ++missedClicks;
      } else if (std::fabs(surface.z - frontZ) > 0.02) {
        ++wrongDepths;
      }
      // The element pick of the element tools and the hover.
      int mode = 0;
      uint8_t selected = 9;
      CvVec3 at;
      if (view->PickElement(scene, packed, &mode, &selected, &at, nullptr) != mesh) ++missedElements;
      // The eyedropper's face pick.
      CvMFace* face = nullptr;
      if (view->PickWithFilter(scene, packed, &at, nullptr, nullptr, &face) != mesh || face == nullptr) {
        ++missedFaces;
      } else if (std::fabs(at.z - frontZ) > 0.02) {
        ++wrongDepths;
      }
      ASSERT_EQ(gGlobals.mErrorState, 0);
    }
  }
  EXPECT_EQ(missedClicks, 0);
  EXPECT_EQ(missedElements, 0);
  EXPECT_EQ(missedFaces, 0);
  EXPECT_EQ(wrongDepths, 0);

  // The middle of the face, where the quad's diagonal runs (the view looks
  // at it straight on in both projections).
  const int32_t centre = Packed({0, 0, frontZ});
  CvVec3 surface;
  EXPECT_NE(view->PickSurfacePoint(scene, centre, &surface), 0);
  int mode = 0;
  uint8_t selected = 0;
  CvVec3 at;
  EXPECT_EQ(view->PickElement(scene, centre, &mode, &selected, &at, nullptr), mesh);
  EXPECT_EQ(mode, 3);
  // The face there by its indices, with the colour it shows in manga mode.
  CvMFace* face = nullptr;
  ASSERT_EQ(view->PickWithFilter(scene, centre, &at, nullptr, nullptr, &face), mesh);
  int meshIndex = -1, faceIndex = -1, colour = -1;
  ASSERT_TRUE(view->PickFaceIndices(scene, centre, &meshIndex, &faceIndex, &colour));
  EXPECT_EQ(meshIndex, 0);
  EXPECT_EQ(faceIndex, mesh->FaceIndex(face));
  EXPECT_EQ(colour, 0xbf7f3f);
}

TEST_P(FlatPick, CornersAndEdgesOfTheFrontFaceArePicked) {
  CvViewScene* scene = doc.GetViewScene();
  int mode = 0;
  uint8_t selected = 0;
  CvVec3 at;
  // A corner of the front face.
  EXPECT_EQ(view->PickElement(scene, Packed({1, 1, frontZ}), &mode, &selected, &at, nullptr), mesh);
  EXPECT_EQ(mode, 1);
  // The middle of its lower edge.
  mode = 0;
  EXPECT_EQ(view->PickElement(scene, Packed({0, -1, frontZ}), &mode, &selected, &at, nullptr), mesh);
  EXPECT_EQ(mode, 2);
  // Empty space beside it.
  mode = 0;
  EXPECT_EQ(view->PickElement(scene, Packed({1.6, 0, frontZ}), &mode, &selected, &at, nullptr), nullptr);
  CvVec3 surface;
  EXPECT_EQ(view->PickSurfacePoint(scene, Packed({1.6, 0, frontZ}), &surface), 0);
}

std::string CaseName(const testing::TestParamInfo<FlatCase>& info) {
  std::string name = NameOf(info.param.shape);
  for (char& c : name) {
    if (c == ' ') c = '_';
  }
  name += info.param.turnedObject ? "_turned" : "_laid";
  return name + (info.param.projection == kCvProjOrthographic ? "_parallel" : "_perspective");
}

INSTANTIATE_TEST_SUITE_P(Shapes, FlatPick,
                         testing::Values(FlatCase{Shape::kRectangle, false, kCvProjLens},
                                         FlatCase{Shape::kRectangle, false, kCvProjOrthographic},
                                         FlatCase{Shape::kRectangle, true, kCvProjLens},
                                         FlatCase{Shape::kRectangle, true, kCvProjOrthographic},
                                         FlatCase{Shape::kThinBox, false, kCvProjLens},
                                         FlatCase{Shape::kThinBox, false, kCvProjOrthographic},
                                         FlatCase{Shape::kThinBox, true, kCvProjLens},
                                         FlatCase{Shape::kThinBox, true, kCvProjOrthographic},
                                         FlatCase{Shape::kBox, false, kCvProjLens},
                                         FlatCase{Shape::kBox, false, kCvProjOrthographic},
                                         FlatCase{Shape::kBox, true, kCvProjLens},
                                         FlatCase{Shape::kBox, true, kCvProjOrthographic}),
                         CaseName);

}  // namespace doc_obj_flat_pick_test
