// Primitive creation at scene level: the default size from the grid, the
// click placement, the dragged box with its height, the half types in
// standard and symmetric documents, the turn of the reference axis, the
// extents of the flat and solid builders, and undo of a creation.
#include <gtest/gtest.h>

#include <memory>

#include "SceneTestUtil.h"
#include "support/VecExpect.h"

namespace doc_obj_prim_test {

using DocObjPrimTest = SceneTest;

using testsupport::ExpectVec;

CvBox WorldBox(CvMObject* o) {
  CvBox box;
  box.mEmpty = 1;
  o->GetWorldBounds(box);
  return box;
}

// Grid of size 10 with 10 divisions: half a division is 0.5.
void SetGrid(CvMDocObj& doc) {
  doc.GetGridObject()->Rebuild(0, 10.0, 10, 5, CvVec3{0, 0, 0}, CvVec3{0, 0, 0});
}

TEST_F(DocObjPrimTest, ClickedBoxTakesHalfAGridDivisionAndRestsAtThePoint) {
  CvMDocObj doc;
  SetGrid(doc);
  doc.CommitUndoPoint(false);
  CvMMeshObj* box = doc.CreatePrimitiveAt(CvVec3{1, 0, 1}, 2, 2, 12, nullptr, false);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->GetParent(), &doc);
  EXPECT_EQ(box->GetUndoState(), kCvObjCreated);
  // Corners (-0.5, -0.5, 0.5) and (0.5, 0.5, -0.5) in its own frame.
  CvBox local;
  box->GetBoundingBox(local);
  ExpectVec(local.mMin, CvVec3{-0.5, -0.5, -0.5});
  ExpectVec(local.mMax, CvVec3{0.5, 0.5, 0.5});
  const CvBox world = WorldBox(box);
  EXPECT_NEAR(world.mMax.x, 1.0, 1e-9);
  EXPECT_NEAR(world.mMax.z, 1.0, 1e-9);
  EXPECT_NEAR(world.mMin.y, 0.0, 1e-9);
  ExpectVec(Translation(box), CvVec3{0.5, 0.5, 0.5});
}

TEST_F(DocObjPrimTest, DraggedBoxGetsTheShorterBaseSideAsHeight) {
  CvMDocObj doc;
  SetGrid(doc);
  for (bool downward : {false, true}) {
    SCOPED_TRACE(downward);
    const CvVec3 b{4, 0, 2};
    CvMMeshObj* box = doc.CreatePrimitiveAt(CvVec3{0, 0, 0}, 2, 2, 12, &b, downward);
    ASSERT_NE(box, nullptr);
    const CvBox world = WorldBox(box);
    ExpectVec(world.mMin, CvVec3{0, downward ? -2.0 : 0.0, 0});
    ExpectVec(world.mMax, CvVec3{4, downward ? 0.0 : 2.0, 2});
    // Placed at the centre of the dragged box.
    ExpectVec(Translation(box), CvVec3{2, downward ? -1.0 : 1.0, 1});
  }
}

TEST_F(DocObjPrimTest, DraggedCornersAreOrderedFirst) {
  CvMDocObj doc;
  SetGrid(doc);
  const CvVec3 b{-3, 0, -1};
  CvMMeshObj* cyl = doc.CreatePrimitiveAt(CvVec3{1, 0, 2}, 7, 2, 8, &b, false);
  ASSERT_NE(cyl, nullptr);
  const CvBox world = WorldBox(cyl);
  ExpectVec(world.mMin, CvVec3{-3, 0, -1});
  ExpectVec(world.mMax, CvVec3{1, 3, 2});
}

TEST_F(DocObjPrimTest, HalfTypesAreWholeInAStandardDocumentAndHalvesOnThePlaneInASymmetricOne) {
  {
    CvMDocObj doc;
    SetGrid(doc);
    CvMMeshObj* box = doc.CreatePrimitiveAt(CvVec3{1, 0, 1}, 4, 2, 12, nullptr, false);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mFaces->CountElements(), 12);
    EXPECT_FALSE(box->IsSymmetric());
  }
  {
    CvMDocObj doc;
    doc.SetSymmetricMode(true);
    SetGrid(doc);
    CvMMeshObj* box = doc.CreatePrimitiveAt(CvVec3{-1, 0, 1}, 4, 2, 12, nullptr, false);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->mFaces->CountElements(), 10);
    EXPECT_TRUE(box->IsSymmetric());
    CvBox local;
    box->GetBoundingBox(local);
    EXPECT_NEAR(local.mMin.x, -0.5, 1e-9);
    EXPECT_NEAR(local.mMax.x, 0.0, 1e-9);
    // Moved onto the plane.
    EXPECT_NEAR(Translation(box).x, 0.0, 1e-12);
  }
}

TEST_F(DocObjPrimTest, ReferenceAxisTurnsTheShapeAxis) {
  CvMDocObj doc;
  SetGrid(doc);
  struct Case {
    int kind;
    CvVec3 axis;  // where the cone's local y goes
  } cases[] = {{1, {-1, 0, 0}}, {2, {0, 1, 0}}, {3, {0, 0, -1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    CvMMeshObj* cone = doc.CreatePrimitiveAt(CvVec3{0, 0, 0}, 5, c.kind, 6, nullptr, false);
    ASSERT_NE(cone, nullptr);
    CvMatrix t;
    cone->GetTransform(t);
    const CvVec3 up{0, 1, 0};
    CvVec3 axis;
    CvMatrixTransformVector(&t, &up, &axis);
    ExpectVec(axis, c.axis);
  }
}

TEST_F(DocObjPrimTest, ExtentsOfTheFlatAndSolidBuilders) {
  CvMDocObj doc;
  const CvVec3 a{0, 0, 0};
  const CvVec3 b{2, 4, 6};
  // Flat: y from -dy/2 to dy/2, the plane at the lower one.
  std::unique_ptr<CvMMeshObj> rect(doc.CreatePrimitiveMesh(1, 1.0, 8, &a, &b));
  ASSERT_NE(rect, nullptr);
  for (CvMVertex* v : *rect->mVertices) EXPECT_EQ(v->mPos.y, -2.0);
  // Solid: y reversed, so a cone's base sits at +dy/2.
  std::unique_ptr<CvMMeshObj> cone(doc.CreateSolidPrimitive(5, 1.0, 8, &a, &b));
  ASSERT_NE(cone, nullptr);
  std::vector<CvMVertex*> v;
  for (CvMVertex* x : *cone->mVertices) v.insert(v.begin(), x);
  EXPECT_EQ(v[0]->mPos.y, 2.0);
  EXPECT_EQ(v[1]->mPos.y, -2.0);
  // Without corners the default size spans -size .. size.
  std::unique_ptr<CvMMeshObj> disc(doc.CreatePrimitiveMesh(11, 1.5, 5, nullptr, nullptr));
  CvBox box;
  disc->GetBoundingBox(box);
  EXPECT_NEAR(box.mMax.x - box.mMin.x, 3.0 * std::sin(2 * 3.14159265358979 / 5), 1e-9);
  EXPECT_NEAR(box.mMax.z - box.mMin.z, 1.5 * (1 + std::cos(3.14159265358979 / 5)), 1e-9);
  // A type of the other family builds an empty mesh.
  std::unique_ptr<CvMMeshObj> empty(doc.CreatePrimitiveMesh(2, 1.0, 8, nullptr, nullptr));
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->mVertices->CountElements(), 0);
  std::unique_ptr<CvMMeshObj> none(doc.CreateSolidPrimitive(3, 1.0, 8, nullptr, nullptr));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->mFaces->CountElements(), 0);
}

TEST_F(DocObjPrimTest, UndoRemovesTheCreatedPrimitive) {
  CvMDocObj doc;
  SetGrid(doc);
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
  const int before = doc.GetChildCount();
  ASSERT_TRUE(RunCommand(doc, [&] { doc.CreatePrimitiveAt(CvVec3{0, 0, 0}, 9, 2, 8, nullptr, false); }));
  EXPECT_EQ(doc.GetChildCount(), before + 1);
  doc.UndoRedo(false);
  EXPECT_EQ(doc.GetChildCount(), before);
  doc.UndoRedo(true);
  EXPECT_EQ(doc.GetChildCount(), before + 1);
}

}  // namespace doc_obj_prim_test
