// Arrangement of the selection: step and circular copies, arranging along a
// direction, dropping against the grid and neighbours, the unit change, the
// pivot at the selection's centre and the rotation reset of the box.
#include <gtest/gtest.h>

#include <cmath>

#include "SceneTestUtil.h"
#include "anim/CvMBoneObj.h"
#include "core/CvMClipboard.h"
#include "core/CvMVecOps.h"
#include "support/VecExpect.h"

namespace doc_obj_arrange_test {

using ArrangeTest = SceneTest;

constexpr double kRad = 0.017453292519943278;

void Place(CvMObject* o, double a, CvVec3 scale, CvVec3 at) {
  CvMatrix m;
  CvMatrixCompose(a, 0.0, 0.0, &scale, &at, nullptr, &m);
  o->SetTransform(m);
}

CvBox WorldBox(CvMDocObj& doc, CvMObject* o) {
  CvBox b;
  doc.GetObjectWorldBox(o, b);
  return b;
}

// World positions of every vertex of a mesh.
std::vector<CvVec3> WorldVertices(CvMDocObj& doc, CvMMeshObj* mesh) {
  std::vector<CvVec3> out;
  for (CvMVertex* v : *mesh->mVertices) out.push_back(WorldPoint(doc, mesh, v->mPos));
  return out;
}

using testsupport::ExpectPoints;

TEST(ArrangeRecords, StepAndCircularCopyRecords) {
  CvMNumericTransform base;
  base.mPosition[0] = 10.0;
  base.mAngles[1] = 5.0;
  base.mSize[0] = base.mSize[1] = base.mSize[2] = 110.0;
  for (int n = 0; n < 3; ++n) {
    CvMNumericTransform r;
    CvMDocObj::GetCopyStepTransform(n, base, r);
    EXPECT_DOUBLE_EQ(r.mPosition[0], 10.0 * (n + 1));
    EXPECT_DOUBLE_EQ(r.mAngles[1], 5.0 * (n + 1));
    EXPECT_DOUBLE_EQ(r.mSize[2], 100.0 + 10.0 * (n + 1));
  }

  // Three copies of an object at (10, 0, 0) around +y: quarter turns.
  CvMGroupObj object;
  Place(&object, 0.0, {1, 1, 1}, {10, 0, 0});
  const CvVec3 up{0, 1, 0};
  double z[3];
  for (int n = 0; n < 3; ++n) {
    CvMNumericTransform r;
    CvMDocObj::GetCircularCopyTransform(n, 3, true, up, &object, r);
    const CvVec3 at{10.0 + r.mPosition[0], r.mPosition[1], r.mPosition[2]};
    const double turn = (n + 1) * 90.0 * kRad;
    EXPECT_NEAR(at.x, 10.0 * std::cos(turn), 1e-9);
    EXPECT_NEAR(std::fabs(at.z), std::fabs(10.0 * std::sin(turn)), 1e-9);
    EXPECT_NEAR(at.y, 0.0, 1e-12);
    z[n] = at.z;
    // The copy turns with its place about y.
    EXPECT_NEAR(std::fabs(std::remainder(r.mAngles[0] * kRad, 2 * kCvPi)), std::fabs(std::remainder(turn, 2 * kCvPi)),
                1e-6);
    EXPECT_DOUBLE_EQ(r.mSize[0], 100.0);
  }
  EXPECT_LT(z[0] * z[2], 0.0) << "a quarter and three quarters lie on either side";
  // Without turning the copies, no angles.
  CvMNumericTransform still;
  CvMDocObj::GetCircularCopyTransform(0, 3, false, up, &object, still);
  EXPECT_EQ(still.mAngles[0], 0.0);
}

TEST_F(ArrangeTest, StepCopiesAreAddedMovedAndScaledAndUndoTakesThemAway) {
  CvMDocObj doc;
  CvMMeshObj* cube = AddMesh(&doc, fixtures::Cube);
  cube->SetSelected(true);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  CvMNumericTransform step;
  step.mPosition[0] = 10.0;
  step.mSize[0] = step.mSize[1] = step.mSize[2] = 110.0;
  ASSERT_TRUE(RunCommand(doc, [&] {
    doc.CopySelectedObjects();
    doc.TransformCopy(false, 3, &step, false, nullptr);
  }));
  ASSERT_EQ(doc.mChildren.mCount, 5);  // grid, cube, three copies
  for (int n = 0; n < 3; ++n) {
    CvMObject* copy = doc.mChildren[2 + n];
    EXPECT_TRUE(copy->IsSelected());
    const CvBox b = WorldBox(doc, copy);
    const double size = 1.0 + 0.1 * (n + 1);
    EXPECT_NEAR(b.mMax.x - b.mMin.x, size, 1e-9) << n;
    EXPECT_NEAR(b.mMin.x, 10.0 * (n + 1), 1e-9) << n;
  }
  EXPECT_TRUE(cube->IsSelected());
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  CvMClipboard::Get().Clear();
}

TEST_F(ArrangeTest, ArrangementTypesAlongADirection) {
  struct Case {
    int type;
    double y[3];      // origins along +y
    double want[3];   // origins afterwards
  };
  // Unit cubes: lowest point = origin, highest = origin + 1.
  const Case cases[] = {
      {0, {5, 0, 2}, {0, 0, 0}},
      {1, {0, 3, 6}, {3, 3, 3}},
      {2, {5, 0, 2}, {5, 5, 5}},
      {3, {0, 1, 10}, {0, 5, 10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    CvMDocObj doc;
    CvMMeshObj* m[3];
    for (int i = 0; i < 3; ++i) {
      m[i] = AddMesh(&doc, fixtures::Cube, {double(i) * 3, c.y[i], 0});
      m[i]->SetSelected(true);
    }
    ASSERT_TRUE(RunCommand(doc, [&] { doc.Arrange(c.type, {0, 1, 0}); }));
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(Translation(m[i]).y, c.want[i], 1e-9) << i;
      EXPECT_NEAR(Translation(m[i]).x, i * 3.0, 1e-9) << "moves only along the direction";
      EXPECT_TRUE(m[i]->IsSelected());
    }
  }
  // Gather on a line (4) and line up (5) move across the direction only.
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Cube, {0, 0, 0});
  CvMMeshObj* b = AddMesh(&doc, fixtures::Cube, {6, 1, 0});
  CvMMeshObj* c = AddMesh(&doc, fixtures::Cube, {3, 7, 4});
  for (CvMMeshObj* o : {a, b, c}) o->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.Arrange(4, {0, 1, 0}); }));
  for (CvMMeshObj* o : {a, b, c}) {
    EXPECT_NEAR(Translation(o).x, 3.0, 1e-9);
    EXPECT_NEAR(Translation(o).z, 4.0 / 3.0, 1e-9);
  }
  EXPECT_NEAR(Translation(c).y, 7.0, 1e-9);
}

TEST_F(ArrangeTest, SelectedVerticesArrangeInWorldSpace) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Cube, {0, 10, 0}, &f);
  for (int i : {0, 7}) f.v[i]->mFlags |= kCvVtxSelected;  // (0,0,0) and (1,1,1)
  mesh->mHasSelVertices = -1;
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.Arrange(0, {0, 1, 0}); }));
  EXPECT_NEAR(f.v[7]->mPos.y, 0.0, 1e-12);
  EXPECT_NEAR(f.v[7]->mPos.x, 1.0, 1e-12);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
}

TEST_F(ArrangeTest, DroppingStopsOnTheMeshBelowTheFloorOrTheGridEdge) {
  CvMDocObj doc;
  double size = 0.0;
  doc.GetGridSettings(nullptr, &size, nullptr, nullptr, nullptr, nullptr);
  CvMMeshObj* table = AddMesh(&doc, fixtures::Cube, {0, 2, 0});     // top at y = 3
  CvMMeshObj* above = AddMesh(&doc, fixtures::Cube, {0.5, 8, 0.5});  // over the table
  CvMMeshObj* aside = AddMesh(&doc, fixtures::Cube, {5, 4, 5});      // nothing below
  CvMMeshObj* sunk = AddMesh(&doc, fixtures::Cube, {9, -3, 9});      // reaches below 0
  for (CvMMeshObj* o : {above, aside, sunk}) o->SetSelected(true);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.AlignSelectedObjects(2); }));
  EXPECT_NEAR(WorldBox(doc, above).mMin.y, 3.0, 1e-9);
  EXPECT_NEAR(WorldBox(doc, aside).mMin.y, 0.0, 1e-9);
  EXPECT_NEAR(WorldBox(doc, sunk).mMin.y, 0.0, 1e-9);
  EXPECT_NEAR(WorldBox(doc, table).mMin.y, 2.0, 1e-9);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);

  // Along +x: to the grid's edge, or against a neighbour in the way.
  above->SetSelected(false);
  sunk->SetSelected(false);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.AlignSelectedObjects(1); }));
  EXPECT_NEAR(WorldBox(doc, aside).mMax.x, 0.5 * size, 1e-9);
  table->SetSelected(true);
  aside->SetSelected(false);
  CvMMeshObj* wall = AddMesh(&doc, fixtures::Cube, {20, 2.5, 0});
  ASSERT_TRUE(RunCommand(doc, [&] { doc.AlignSelectedObjects(1); }));
  EXPECT_NEAR(WorldBox(doc, table).mMax.x, 20.0, 1e-9);
  (void)wall;
}

TEST_F(ArrangeTest, ChangingTheUnitScalesEveryObjectAsOneUndoStep) {
  CvMDocObj doc;
  doc.mLengthUnit = 1;  // cm
  CvMMeshObj* cube = AddMesh(&doc, fixtures::Cube, {1, 2, 3});
  doc.CommitUndoPoint(false);
  const double factor = doc.SetLengthUnit(2);  // mm
  EXPECT_DOUBLE_EQ(factor, 10.0);
  EXPECT_EQ(doc.GetLengthUnit(), 2);
  EXPECT_NEAR(Translation(cube).z, 30.0, 1e-9);
  EXPECT_NEAR(WorldBox(doc, cube).mMax.x - WorldBox(doc, cube).mMin.x, 10.0, 1e-9);
  EXPECT_FALSE(cube->IsSelected());
  // One step: undo gives the unit and the sizes back, redo the new ones.
  doc.UndoRedo(false);
  EXPECT_EQ(doc.GetLengthUnit(), 1);
  EXPECT_NEAR(Translation(cube).z, 3.0, 1e-9);
  doc.UndoRedo(true);
  EXPECT_EQ(doc.GetLengthUnit(), 2);
  EXPECT_NEAR(Translation(cube).z, 30.0, 1e-9);
}

TEST_F(ArrangeTest, PivotToTheSelectionCentreAndRotationResetKeepTheGeometry) {
  CvMDocObj doc;
  CvMMeshObj* cube = AddMesh(&doc, fixtures::Cube);
  Place(cube, 30 * kRad, {2, 2, 2}, {4, 0, 0});
  cube->SetSelected(true);
  const std::vector<CvVec3> world = WorldVertices(doc, cube);
  const CvBox box = WorldBox(doc, cube);
  const SceneSnapshot before = SceneSnapshot::Take(doc);

  ASSERT_TRUE(RunCommand(doc, [&] { doc.CentreObjectAxis(); }));
  ExpectPoints(WorldVertices(doc, cube), world);
  const CvVec3 origin = Translation(cube);
  EXPECT_NEAR(origin.x, 0.5 * (box.mMin.x + box.mMax.x), 1e-9);
  EXPECT_NEAR(origin.y, 0.5 * (box.mMin.y + box.mMax.y), 1e-9);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);

  ASSERT_TRUE(RunCommand(doc, [&] { doc.ResetSelectionBoxAngle(); }));
  ExpectPoints(WorldVertices(doc, cube), world);
  CvMatrix t;
  cube->GetTransform(t);
  double a, b, c;
  CvVec3 s, p;
  CvMatrixDecompose(&t, &a, &b, &c, &s, &p);
  EXPECT_NEAR(a, 0.0, 1e-12);
  EXPECT_NEAR(s.x, 1.0, 1e-12);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
}

TEST_F(ArrangeTest, PlacingAndTheSymmetricConstraint) {
  CvMDocObj doc;
  CvMMeshObj* cube = AddMesh(&doc, fixtures::Cube, {3, 3, 3});
  cube->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.PlaceSelectedOnPoint({10, 1, -2}); }));
  const CvBox b = WorldBox(doc, cube);
  EXPECT_NEAR(b.mMin.y, 1.0, 1e-9);
  EXPECT_NEAR(0.5 * (b.mMin.x + b.mMax.x), 10.0, 1e-9);
  EXPECT_NEAR(0.5 * (b.mMin.z + b.mMax.z), -2.0, 1e-9);
  EXPECT_EQ(cube->GetUndoState(), kCvObjCreated);

  CvMatrix m;
  const CvVec3 unit{1, 1, 1}, at{2, 3, 4};
  CvMatrixCompose(0.3, 0.2, 0.1, &unit, &at, nullptr, &m);
  CvMatrix turnsOnly = m;
  EXPECT_TRUE(CvMDocObj::ConstrainSymmetricTransform(turnsOnly, 1));
  double a, bb, c;
  CvVec3 s, p;
  CvMatrixDecompose(&turnsOnly, &a, &bb, &c, &s, &p);
  EXPECT_NEAR(a, 0.0, 1e-12);
  EXPECT_NEAR(c, 0.0, 1e-12);
  EXPECT_NEAR(bb, 0.2, 1e-12);
  EXPECT_NEAR(p.x, 2.0, 1e-12);
  CvMatrix moveOnly = m;
  EXPECT_TRUE(CvMDocObj::ConstrainSymmetricTransform(moveOnly, 2));
  EXPECT_NEAR(moveOnly.m[12], 0.0, 1e-12);
  EXPECT_FALSE(CvMDocObj::ConstrainSymmetricTransform(moveOnly, 2));
}

// Two unit squares as separate meshes: A flat in z = 0, B standing in x = 5.
TEST_F(ArrangeTest, MovingByPickedPointsLinesUpThePickedElements) {
  CvMDocObj doc;
  Fixture fa, fb;
  CvMMeshObj* a = AddMesh(&doc, fixtures::TwoTriangles, {0, 0, 0}, &fa);
  CvMMeshObj* b = AddMesh(&doc, fixtures::TwoTriangles, {5, 0, 0}, &fb);
  // B turned a quarter about y: its normal lies along x.
  Place(b, 90 * kRad, {1, 1, 1}, {5, 0, 0});
  CvMFace* faceA = fa.f[0];
  CvMFace* faceB = fb.f[0];
  auto normal = [&](CvMMeshObj* m, CvMFace* f) {
    CvMatrix w;
    doc.GetWorldTransform(m, &w, nullptr);
    const CvVec3 n = f->GetNormal();
    CvVec3 out;
    CvMatrixTransformVector(&w, &n, &out);
    return cvm::Unit(out);
  };
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  const CvVec3 pointA{0, 0, 0}, pointB{5, 1, 0};
  ASSERT_TRUE(RunCommand(doc, [&] {
    doc.MoveOrAlignByPoints(a, nullptr, nullptr, faceA, pointA, b, false, nullptr, faceB, pointB);
  }));
  // A's picked point lies on B's, and its face is parallel to B's.
  const CvVec3 moved = WorldPoint(doc, a, {0, 0, 0});
  EXPECT_NEAR(moved.x, 5.0, 1e-9);
  EXPECT_NEAR(moved.y, 1.0, 1e-9);
  EXPECT_NEAR(std::fabs(cvm::Dot(normal(a, faceA), normal(b, faceB))), 1.0, 1e-9);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);

  // Nearly parallel faces are only moved, not turned.
  Place(b, 0.005, {1, 1, 1}, {5, 0, 0});
  ASSERT_TRUE(RunCommand(doc, [&] {
    doc.MoveOrAlignByPoints(a, nullptr, nullptr, faceA, pointA, b, false, nullptr, faceB, pointB);
  }));
  CvMatrix t;
  a->GetTransform(t);
  EXPECT_NEAR(t.m[0], 1.0, 1e-12);
  EXPECT_NEAR(t.m[12], 5.0, 1e-9);

  // Both picks in one object: the picked vertex moves, not the object.
  doc.UndoRedo(false);
  const CvVec3 to{0.5, 0.5, 2.0};
  ASSERT_TRUE(RunCommand(doc, [&] {
    doc.MoveOrAlignByPoints(a, fa.v[2], nullptr, nullptr, WorldPoint(doc, a, fa.v[2]->mPos), a, false, nullptr,
                            nullptr, to);
  }));
  EXPECT_NEAR(Translation(a).x, 0.0, 1e-12);
  EXPECT_NEAR(fa.v[2]->mPos.x, 0.5, 1e-12);
  EXPECT_NEAR(fa.v[2]->mPos.z, 2.0, 1e-12);
  EXPECT_NEAR(fa.v[0]->mPos.x, 0.0, 1e-12);
}

// The corners of every face of every mesh of the scene in the world, in
// tree order and winding order: where the meshes stand and which way their
// faces look.
std::vector<CvVec3> AllFaceCorners(CvMDocObj& doc) {
  std::vector<CvVec3> out;
  CvArray<CvMObject*> meshes(8);
  doc.CollectMeshes(&doc, meshes);
  for (CvMObject* object : meshes) {
    auto* mesh = static_cast<CvMMeshObj*>(object);
    for (CvMFace* f : *mesh->mFaces) {
      CvMVertex* corners[3];
      f->GetCorners(corners);
      for (CvMVertex* v : corners) out.push_back(WorldPoint(doc, mesh, v->mPos));
    }
  }
  return out;
}

// A group holding bones keeps its mirror scale when pasted symmetrically,
// and its meshes are flipped inside the new mirror image.
TEST_F(ArrangeTest, SymmetricPasteOfABoneGroupUndoesAndRedoesAsOneWholeStepAgainAndAgain) {
  CvMDocObj doc;
  doc.SetSymmetricMode(true);
  CvMGroupObj* group = AddGroup(&doc);
  AddMesh(group, fixtures::Cube, {2, 0, 0});
  auto* bone = new CvMBoneObj();
  ASSERT_TRUE(group->AddChild(bone));
  CvMVertex* root = bone->NewVertexAt(CvVec3{2, 0, 0});
  bone->ConnectVertices(root, bone->NewVertexAt(CvVec3{2, 1, 0}));
  root->mFlags |= kCvJointRoot;
  bone->Setup(1);
  ASSERT_FALSE(CvFailed());
  ASSERT_TRUE(group->ContainsBones(true));
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
  group->SetSelected(true);
  doc.CopySelectedObjects();
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  const std::vector<CvVec3> cornersBefore = AllFaceCorners(doc);
  ASSERT_TRUE(RunCommand(doc, [&] {
    doc.SymmetricPaste();
    EXPECT_FALSE(CvFailed()) << gGlobals.mErrorCode;
  }));
  const SceneSnapshot after = SceneSnapshot::Take(doc);
  const std::vector<CvVec3> cornersAfter = AllFaceCorners(doc);
  ASSERT_EQ(doc.mChildren.mCount, 4);  // grid, group, the pasted group and its mirror image
  // Undo takes both copies away, redo brings them back as the paste left
  // them (the mirror image's faces flipped), as often as asked.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    doc.UndoRedo(false);
    ExpectSameScene(SceneSnapshot::Take(doc), before);
    ExpectPoints(AllFaceCorners(doc), cornersBefore);
    doc.UndoRedo(true);
    ExpectSameScene(SceneSnapshot::Take(doc), after);
    ExpectPoints(AllFaceCorners(doc), cornersAfter);
  }
  CvMClipboard::Get().Clear();
}

}  // namespace doc_obj_arrange_test
