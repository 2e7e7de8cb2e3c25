// Numeric transform of the selection: the values read from objects and
// from selected vertices, their apply with undo, and the numeric input
// window's record (move, rotation about a pivot, scale).
#include <gtest/gtest.h>

#include <cmath>

#include "SceneTestUtil.h"
#include "support/DocSteps.h"

namespace doc_obj_numeric_test {

using NumericTest = SceneTest;

using testsupport::Settle;

void Place(CvMObject* o, double a, double b, double c, CvVec3 scale, CvVec3 at) {
  CvMatrix m;
  CvMatrixCompose(a, b, c, &scale, &at, nullptr, &m);
  o->SetTransform(m);
}

void Decompose(CvMObject* o, double angles[3], CvVec3& scale, CvVec3& at) {
  CvMatrix m;
  o->GetTransform(m);
  CvMatrixDecompose(&m, &angles[0], &angles[1], &angles[2], &scale, &at);
}

void SelectVertices(CvMMeshObj* mesh, std::initializer_list<CvMVertex*> vertices) {
  for (CvMVertex* v : vertices) v->mFlags |= kCvVtxSelected;
  mesh->mHasSelVertices = -1;
}

constexpr double kRad = 0.017453292519943278;

TEST_F(NumericTest, ObjectModeReadsTheFirstSelectedObjectAndTheBoxOfAllSelectedMeshes) {
  CvMDocObj doc;
  CvMMeshObj* first = AddMesh(&doc, fixtures::Cube);
  CvMMeshObj* second = AddMesh(&doc, fixtures::Cube);
  Place(first, 30 * kRad, 0.0, 0.0, {2, 2, 2}, {1, 2, 3});
  Place(second, 0.0, 0.0, 0.0, {1, 1, 1}, {10, 0, -5});
  second->SetSelected(true);
  first->SetSelected(true);  // selected later: not the reference
  CvMNumericTransform r;
  int flag = -1;
  doc.GetNumericTransform(r, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_DOUBLE_EQ(r.mPosition[0], 10.0);
  EXPECT_DOUBLE_EQ(r.mPosition[2], -5.0);
  EXPECT_NEAR(r.mAngles[0], 0.0, 1e-9);

  second->SetSelected(false);
  second->SetSelected(true);  // now first is the older selection
  doc.GetNumericTransform(r, &flag);
  EXPECT_NEAR(r.mPosition[0], 1.0, 1e-12);
  EXPECT_NEAR(r.mAngles[0], 30.0, 1e-9);
  // Box: the first cube turned about y spans beyond the second's corner.
  EXPECT_NEAR(r.mBox[1], 0.0, 1e-12);   // min y: second cube
  EXPECT_NEAR(r.mBox[3], 11.0, 1e-12);  // max x: second cube
  EXPECT_NEAR(r.mBox[4], 4.0, 1e-12);   // max y: first cube, scaled by 2
  EXPECT_NEAR(r.mSize[1], 4.0, 1e-12);
  EXPECT_NEAR(r.mBox[2], -5.0, 1e-12);
}

TEST_F(NumericTest, ElementModeReadsTheSelectedVerticesAndNothingSelectedReadsZeros) {
  CvMDocObj doc;
  doc.mLengthUnit = 3;
  Fixture f;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube, {5, 0, 0}, &f);
  CvMNumericTransform r;
  int flag = -1;
  doc.GetNumericTransform(r, &flag);
  EXPECT_EQ(flag, 0);
  EXPECT_DOUBLE_EQ(r.mUnit, 3.0);
  EXPECT_DOUBLE_EQ(r.mSize[0], 0.0);
  EXPECT_DOUBLE_EQ(r.mBox[3], 0.0);

  SelectVertices(mesh, {f.v[0], f.v[7]});  // (0,0,0) and (1,1,1)
  doc.GetNumericTransform(r, &flag);
  EXPECT_EQ(flag, 1);
  EXPECT_DOUBLE_EQ(r.mPosition[0], 5.5);
  EXPECT_DOUBLE_EQ(r.mPosition[1], 0.5);
  EXPECT_DOUBLE_EQ(r.mBox[0], 5.0);
  EXPECT_DOUBLE_EQ(r.mBox[3], 6.0);
  EXPECT_DOUBLE_EQ(r.mSize[2], 1.0);
  EXPECT_DOUBLE_EQ(r.mAngles[1], 0.0);
}

TEST_F(NumericTest, ObjectApplyMovesTurnsScalesAndUndoes) {
  CvMDocObj doc;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube, {1, 0, 0});
  mesh->SetSelected(true);
  Settle(doc);
  CvMNumericTransform r;
  r.mPosition[0] = 2.0;
  r.mPosition[1] = -1.0;
  r.mAngles[0] = 90.0;
  r.mSize[0] = r.mSize[1] = r.mSize[2] = 200.0;
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ApplyNumericTransform(r); }));
  double angles[3];
  CvVec3 scale, at;
  Decompose(mesh, angles, scale, at);
  EXPECT_NEAR(at.x, 3.0, 1e-9);
  EXPECT_NEAR(at.y, -1.0, 1e-9);
  EXPECT_NEAR(angles[0], 90.0 * kRad, 1e-9);
  // The scale is baked into the geometry: unit scale, vertices twice as far.
  EXPECT_NEAR(scale.x, 1.0, 1e-9);
  CvMNumericTransform after;
  int flag = 0;
  doc.GetNumericTransform(after, &flag);
  EXPECT_NEAR(after.mSize[0], 2.0, 1e-9);
  EXPECT_NEAR(after.mSize[1], 2.0, 1e-9);

  doc.UndoRedo(false);
  Decompose(mesh, angles, scale, at);
  EXPECT_NEAR(at.x, 1.0, 1e-12);
  EXPECT_NEAR(angles[0], 0.0, 1e-12);
  doc.GetNumericTransform(after, &flag);
  EXPECT_NEAR(after.mSize[0], 1.0, 1e-12);
}

TEST_F(NumericTest, ZeroPercentScaleBecomesTheSmallestScale) {
  CvMDocObj doc;
  gGlobals.mPrefs = nullptr;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube);
  mesh->SetSelected(true);
  // Animation restricts nothing here, so the tiny scale is baked in: the
  // cube keeps a box of 1e-8 rather than collapsing to nothing.
  CvMNumericTransform r;
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ApplyNumericTransform(r); }));
  CvMNumericTransform after;
  int flag = 0;
  doc.GetNumericTransform(after, &flag);
  EXPECT_NEAR(after.mSize[0], 1e-8, 1e-15);
  EXPECT_GT(after.mSize[0], 0.0);
}

TEST_F(NumericTest, SymmetricObjectInSymmetricDocumentOnlyTurnsAboutX) {
  CvMDocObj doc;
  doc.SetSymmetricMode(true);
  CvMMeshObj* sym = AddMesh(&doc, fixtures::SymmetricPair);
  sym->mSymmetric = 1;
  CvMMeshObj* plain = AddMesh(&doc, fixtures::Triangle, {-3, 0, 0});
  sym->SetSelected(true);
  plain->SetSelected(true);
  CvMNumericTransform r;
  r.mPosition[0] = 5.0;
  r.mAngles[0] = 10.0;
  r.mAngles[1] = 20.0;
  r.mAngles[2] = 30.0;
  r.mSize[0] = r.mSize[1] = r.mSize[2] = 100.0;
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ApplyNumericTransform(r); }));
  double angles[3];
  CvVec3 scale, at;
  Decompose(sym, angles, scale, at);
  EXPECT_NEAR(at.x, 0.0, 1e-12);
  EXPECT_NEAR(angles[0], 0.0, 1e-9);
  EXPECT_NEAR(angles[1], 20 * kRad, 1e-9);
  EXPECT_NEAR(angles[2], 0.0, 1e-9);
  // The plain object moved from -3 by +5 would cross the centre: kept at 0.
  Decompose(plain, angles, scale, at);
  EXPECT_NEAR(at.x, 0.0, 1e-12);
  EXPECT_NEAR(angles[0], 10 * kRad, 1e-9);
}

TEST_F(NumericTest, ElementApplyMovesTheSelectedRingsOnlyAndUndoes) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube, {0, 0, 0}, &f);
  // The mesh is turned: the world offset arrives as a world offset.
  Place(mesh, kCvHalfPi, 0.0, 0.0, {1, 1, 1}, {0, 0, 0});
  SelectVertices(mesh, {f.v[0]});
  Settle(doc);
  const CvVec3 before = WorldPoint(doc, mesh, f.v[0]->mPos);
  const CvVec3 other = f.v[1]->mPos;
  CvMNumericTransform r;
  r.mPosition[0] = 1.0;
  r.mPosition[2] = 2.0;
  r.mAngles[0] = 45.0;  // not used for elements
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ApplyNumericTransform(r); }));
  const CvVec3 after = WorldPoint(doc, mesh, f.v[0]->mPos);
  EXPECT_NEAR(after.x, before.x + 1.0, 1e-9);
  EXPECT_NEAR(after.y, before.y, 1e-9);
  EXPECT_NEAR(after.z, before.z + 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(f.v[1]->mPos.x, other.x);
  doc.UndoRedo(false);
  const CvVec3 undone = WorldPoint(doc, mesh, f.v[0]->mPos);
  EXPECT_NEAR(undone.x, before.x, 1e-12);
  EXPECT_NEAR(undone.z, before.z, 1e-12);
}

// The numeric input window's record, as its Apply builds it.
struct WindowRecord {
  double p[kCvTransformRecordSize] = {};
  WindowRecord() {
    p[6] = p[7] = p[8] = 1.0;
  }
};

TEST_F(NumericTest, RecordInAbsoluteModeReplacesTheAnglesAboutTheObjectsOwnPosition) {
  CvMDocObj doc;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube);
  Place(mesh, 20 * kRad, 10 * kRad, 5 * kRad, {1, 1, 1}, {4, 1, 2});
  mesh->SetSelected(true);
  WindowRecord r;
  r.p[0] = 1.0;                 // move
  r.p[3] = 60 * kRad;           // new angle about y
  r.p[4] = 0.0;
  r.p[5] = 0.0;
  r.p[16] = 4.0;                // pivot: the object's position
  r.p[17] = 1.0;
  r.p[18] = 2.0;
  r.p[19] = 20 * kRad;          // previous angles
  r.p[20] = 10 * kRad;
  r.p[21] = 5 * kRad;
  r.p[22] = -1.0;               // absolute
  int rc = 0;
  ASSERT_TRUE(RunCommand(doc, [&] { rc = doc.ApplyTransformRecord(r.p); }));
  EXPECT_EQ(rc, 0);
  double angles[3];
  CvVec3 scale, at;
  Decompose(mesh, angles, scale, at);
  EXPECT_NEAR(angles[0], 60 * kRad, 1e-9);
  EXPECT_NEAR(angles[1], 0.0, 1e-9);
  EXPECT_NEAR(angles[2], 0.0, 1e-9);
  EXPECT_NEAR(at.x, 5.0, 1e-9);
  EXPECT_NEAR(at.y, 1.0, 1e-9);
  EXPECT_NEAR(at.z, 2.0, 1e-9);
}

TEST_F(NumericTest, RecordInRelativeModeTurnsAboutThePivotAndScalesUnevenly) {
  CvMDocObj doc;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube, {2, 0, 0});
  mesh->SetSelected(true);
  WindowRecord r;
  r.p[3] = kCvHalfPi;  // a quarter turn about y around the origin
  r.p[22] = 1.0;       // relative
  ASSERT_TRUE(RunCommand(doc, [&] { EXPECT_EQ(doc.ApplyTransformRecord(r.p), 0); }));
  const CvVec3 origin = WorldPoint(doc, mesh, {0, 0, 0});
  // About y, +x goes to -z or +z; the distance from the pivot stays 2.
  EXPECT_NEAR(std::hypot(origin.x, origin.z), 2.0, 1e-9);
  EXPECT_NEAR(origin.x, 0.0, 1e-9);

  WindowRecord s;
  s.p[6] = 3.0;  // x only, about the pivot at the origin
  s.p[22] = 1.0;
  CvMNumericTransform before;
  int flag = 0;
  doc.GetNumericTransform(before, &flag);
  ASSERT_TRUE(RunCommand(doc, [&] { EXPECT_EQ(doc.ApplyTransformRecord(s.p), 0); }));
  CvMNumericTransform after;
  doc.GetNumericTransform(after, &flag);
  EXPECT_NEAR(after.mSize[0], before.mSize[0] * 3.0, 1e-9);
  EXPECT_NEAR(after.mSize[1], before.mSize[1], 1e-9);
  EXPECT_NEAR(after.mBox[0], before.mBox[0] * 3.0, 1e-9);
}

TEST_F(NumericTest, RecordForElementsTurnsScalesAndMovesTheSelectedVertices) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube, {0, 0, 0}, &f);
  SelectVertices(mesh, {f.v[1]});  // (1, 0, 0)
  WindowRecord r;
  r.p[0] = 0.5;       // move
  r.p[6] = 2.0;       // scale x about the pivot
  r.p[22] = 1.0;
  ASSERT_TRUE(RunCommand(doc, [&] { EXPECT_EQ(doc.ApplyTransformRecord(r.p), 0); }));
  EXPECT_NEAR(f.v[1]->mPos.x, 2.5, 1e-12);
  EXPECT_NEAR(f.v[0]->mPos.x, 0.0, 1e-12);
}

TEST_F(NumericTest, RecordWithAZeroScaleKeepsTheSmallestScale) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube, {0, 0, 0}, &f);
  SelectVertices(mesh, {f.v[1]});
  WindowRecord r;
  r.p[6] = r.p[7] = r.p[8] = 0.0;
  r.p[22] = 1.0;
  ASSERT_TRUE(RunCommand(doc, [&] { EXPECT_EQ(doc.ApplyTransformRecord(r.p), 0); }));
  EXPECT_NEAR(f.v[1]->mPos.x, 1e-8, 1e-15);
}

}  // namespace doc_obj_numeric_test
