// Scene-level element edits through the command bracket: the choice of
// target meshes, smoothing, reduction, filling, deleting, hiding, flattening,
// line attributes, facing and parts undone and redone, the first failure
// ending the loop, and the capping of border loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "SceneTestUtil.h"
#include "support/DocSteps.h"
#include "support/MeshObjHelpers.h"

namespace doc_obj_cmd_test {

using CmdTest = SceneTest;

// The positions come in list order, so two results can be matched index by index only while the
// mesh's vertex list keeps its order. Use SortedPositions where undo may have reordered it.
std::vector<CvVec3> Positions(CvMMeshObj* m) {
  std::vector<CvVec3> out;
  for (CvMVertex* v : *m->mVertices) out.push_back(v->mPos);
  return out;
}

// The comparison is exact, with no tolerance, because it serves to show that a mesh was left
// untouched. The size check comes first, so the loop can index b by a's length.
bool SamePositions(const std::vector<CvVec3>& a, const std::vector<CvVec3>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].x != b[i].x || a[i].y != b[i].y || a[i].z != b[i].z) return false;
  }
  return true;
}

// Vertex positions of a mesh in a fixed order, whatever the list order
// that undo leaves behind.
std::vector<std::tuple<double, double, double>> SortedPositions(CvMMeshObj* m) {
  std::vector<std::tuple<double, double, double>> out;
  // Tuples compare by x, then y, then z, which gives the sort a fixed order without a comparison
  // function for CvVec3.
  for (CvMVertex* v : *m->mVertices) out.emplace_back(v->mPos.x, v->mPos.y, v->mPos.z);
  std::sort(out.begin(), out.end());
  return out;
}

// A cube bent out of shape, so that smoothing moves every vertex.
CvMMeshObj* AddBentCube(CvMDocObj& doc, CvVec3 at, Fixture* out = nullptr) {
  Fixture f;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Cube, at, &f);
  // The fixture holds pointers to the mesh's own vertices, so writing here bends the mesh itself.
  // Tests look for the values 1.6 and -0.3 later to tell whether a vertex has moved.
  f.v[7]->mPos = {1.6, 1.4, 1.5};
  f.v[0]->mPos = {-0.3, -0.2, -0.4};
  if (out != nullptr) *out = f;
  return m;
}

// SelectElements takes faces, lines and vertices in that order, and a null list stands for a kind
// that adds nothing. Here only the vertex list is given.
void SelectVertices(CvMMeshObj* m, std::initializer_list<CvMVertex*> list) {
  CvArray<CvMVertex*> picked;
  for (CvMVertex* v : list) picked.Add(v);
  m->SelectElements(nullptr, nullptr, &picked);
}

using testsupport::Settle;

// A selected object takes precedence over selected elements: a is selected as a whole, b has just
// a selected vertex, and b must stay as it was.
TEST_F(CmdTest, SmoothingWorksOnTheSelectedObjectOnlyAndIsUndone) {
  CvMDocObj doc;
  Fixture fa, fb;
  CvMMeshObj* a = AddBentCube(doc, {0, 0, 0}, &fa);
  CvMMeshObj* b = AddBentCube(doc, {5, 0, 0}, &fb);
  Settle(doc);
  a->SetSelected(true);
  // This vertex makes the test sharp. If the command also gathered meshes with selected elements,
  // b's corner 7 would move and the comparison with bBefore would fail.
  SelectVertices(b, {fb.v[7]});
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  const auto bBefore = Positions(b);

  ASSERT_TRUE(RunCommand(doc, [&] { doc.SmoothSurface(5); }));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_NE(fa.v[7]->mPos.x, 1.6);  // whole object: every vertex moved
  // Vertex 3 was not bent and starts at z = 0, so its movement shows that smoothing reached past
  // the two displaced corners.
  EXPECT_NE(fa.v[3]->mPos.z, 0.0);
  EXPECT_TRUE(SamePositions(Positions(b), bBefore));
  const SceneSnapshot after = SceneSnapshot::Take(doc);

  ASSERT_TRUE(doc.CanUndoRedo(false));
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  ASSERT_TRUE(doc.CanUndoRedo(true));
  doc.UndoRedo(true);
  ExpectSameScene(SceneSnapshot::Take(doc), after);
}

// With no object selected, the selected vertices decide. Each mesh has a different corner picked,
// and the corner picked in the other mesh serves as the control: it must keep its exact value.
TEST_F(CmdTest, WithoutSelectedObjectsOnlySelectedVerticesAreSmoothed) {
  CvMDocObj doc;
  Fixture fa, fb;
  CvMMeshObj* a = AddBentCube(doc, {0, 0, 0}, &fa);
  CvMMeshObj* b = AddBentCube(doc, {5, 0, 0}, &fb);
  Settle(doc);
  SelectVertices(a, {fa.v[7]});
  SelectVertices(b, {fb.v[0]});
  const SceneSnapshot before = SceneSnapshot::Take(doc);

  ASSERT_TRUE(RunCommand(doc, [&] { doc.SmoothSurface(3); }));
  EXPECT_NE(fa.v[7]->mPos.x, 1.6);
  EXPECT_EQ(fa.v[0]->mPos.x, -0.3);
  EXPECT_NE(fb.v[0]->mPos.x, -0.3);
  EXPECT_EQ(fb.v[7]->mPos.x, 1.6);
  const SceneSnapshot after = SceneSnapshot::Take(doc);
  // One undo restores both meshes, so the edits to a and b belong to a single step.
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  doc.UndoRedo(true);
  ExpectSameScene(SceneSnapshot::Take(doc), after);
}

TEST_F(CmdTest, ReductionOfASelectedGroupSkipsMeshesOnHiddenLayersWhenAsked) {
  CvMDocObj doc;
  CvMGroupObj* group = AddGroup(&doc);
  CvMMeshObj* a = AddMesh(group, fixtures::Grid3x3, {0, 0, 0});
  CvMMeshObj* b = AddMesh(group, fixtures::Grid3x3, {5, 0, 0});
  CvMMeshObj* hidden = AddMesh(group, fixtures::Grid3x3, {10, 0, 0});
  // The qualified name calls the base class's SetLayer directly, whatever a derived class may
  // define under that name.
  hidden->CvMObject::SetLayer(3);
  doc.SetLayerFlags(3, false, true);
  // The layer's hidden flag comes into play here: with shown layers only, the third mesh is passed
  // over although its group is selected. It keeps its 16 vertices, while a and b go from 16 to 8
  // at the ratio 0.5.
  doc.SetShownLayersOnly(true);
  Settle(doc);
  group->SetSelected(true);
  // Sorted positions are used because undo can bring removed vertices back in a different list
  // order.
  const auto aBefore = SortedPositions(a);
  const auto bBefore = SortedPositions(b);

  ASSERT_TRUE(RunCommand(doc, [&] { doc.ReducePolygons(0.5); }));
  EXPECT_EQ(a->mVertices->CountElements(), 8);
  EXPECT_EQ(b->mVertices->CountElements(), 8);
  EXPECT_EQ(hidden->mVertices->CountElements(), 16);
  const auto aAfter = SortedPositions(a);
  doc.UndoRedo(false);
  EXPECT_EQ(SortedPositions(a), aBefore);
  EXPECT_EQ(SortedPositions(b), bBefore);
  EXPECT_EQ(a->mFaces->CountElements(), 18);
  doc.UndoRedo(true);
  EXPECT_EQ(SortedPositions(a), aAfter);
}

TEST_F(CmdTest, ReductionOfSelectedElementsKeepsTheRest) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3, {0, 0, 0}, &f);
  Settle(doc);
  // Every line of the four quads around (1, 1): nine vertices.
  CvArray<CvMLine*> lines;
  // A line counts when both its ends lie in x <= 2 and y <= 2, so lines leading out to the last
  // row or column stay unselected. The diagonals inside the block are taken too.
  for (CvMLine* l : *m->mLines) {
    auto inBlock = [&](CvMVertex* v) { return v->mPos.x <= 2.0 && v->mPos.y <= 2.0; };
    if (inBlock(l->mV0) && inBlock(l->mV1)) lines.Add(l);
  }
  m->SelectElements(nullptr, &lines, nullptr);
  const auto before = SortedPositions(m);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ReducePolygons(0.5); }));
  // The ratio applies to the nine vertices of the block, not to the mesh's 16: half of nine is
  // 4.5, and four are removed, leaving 12.
  EXPECT_EQ(m->mVertices->CountElements(), 16 - 4);
  // These seven are the vertices outside the block, at x = 3 or y = 3. The reduction must not
  // delete them, though the mesh shrinks around them.
  for (int i : {3, 7, 11, 12, 13, 14, 15}) EXPECT_FALSE(f.v[i]->IsDeleted()) << i;
  doc.UndoRedo(false);
  EXPECT_EQ(SortedPositions(m), before);
  EXPECT_EQ(m->mFaces->CountElements(), 18);
}

// A negative ratio is a cancel and not an error: the command still succeeds, and the selected mesh
// keeps its 16 vertices.
TEST_F(CmdTest, NegativeRatioCancels) {
  CvMDocObj doc;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3);
  Settle(doc);
  m->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.ReducePolygons(-0.01); }));
  EXPECT_EQ(m->mVertices->CountElements(), 16);
}

TEST_F(CmdTest, FirstFailureEndsTheLoopAndTheCommandIsRolledBack) {
  CvMDocObj doc;
  CvMMeshObj* a = AddBentCube(doc, {0, 0, 0});
  CvMMeshObj* b = AddBentCube(doc, {5, 0, 0});
  Settle(doc);
  a->SetSelected(true);
  b->SetSelected(true);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  // The counter is static because the allocation hook is a lambda without captures and could not
  // reach an ordinary local. It is set to zero separately, since a static keeps its value if the
  // test runs again in the same process.
  static int calls = 0;
  calls = 0;
  // From here on, each CvVec3 array allocation that goes through the hook fails, which makes the
  // first mesh's smoothing run out of memory.
  CvArray<CvVec3>::sAllocHook = [](size_t) -> void* {
    ++calls;
    return nullptr;
  };
  // The error is examined inside the command, right after the failing call and before RunCommand
  // ends the bracket and rolls back.
  const bool ok = RunCommand(doc, [&] {
    doc.SmoothSurface(5);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  });
  // The hook belongs to the array type and not to this test's document, so it must be taken out
  // before the snapshot below and before other tests run.
  CvArray<CvVec3>::sAllocHook = nullptr;
  EXPECT_FALSE(ok);
  EXPECT_EQ(calls, 1);  // the second mesh was never asked
  ExpectSameScene(SceneSnapshot::Take(doc), before);
}

// Every topology row on a selected object: the command changes the mesh,
// undo gives the scene back and redo the result.
TEST_F(CmdTest, TopologyRowsOnSelectedObjectsAreUndoneAndRedone) {
  // A row builds a mesh, runs one command and tells by `done` whether the result is present.
  // `done` has to be false on the untouched mesh, since it is also used to show that undo worked.
  struct Row {
    const char* name;
    Fixture (*build)(MeshSink&);
    void (*run)(CvMDocObj&);
    bool (*done)(CvMMeshObj*);
  } rows[] = {
      {"delete faces", fixtures::Cube, [](CvMDocObj& d) { d.DeleteFaces(); },
       [](CvMMeshObj* m) { return m->mFaces->CountElements() == 0; }},
      {"sharp lines", fixtures::Cube, [](CvMDocObj& d) { d.MakeLinesSharp(); },
       [](CvMMeshObj* m) {
         // The first line that is not a diagonal decides the answer. Diagonals are passed over, as
         // they are not what this row judges.
         for (CvMLine* l : *m->mLines) {
           if ((l->mFlags & kCvLineDiagonal) == 0) return (l->mFlags & kCvLineSharp) != 0;
         }
         return false;
       }},
      {"hide", fixtures::Cube, [](CvMDocObj& d) { d.HideElements(0); },
       [](CvMMeshObj* m) { return (m->mFaces->First()->mFaceFlags & kCvFaceHidden) != 0; }},
      {"flatten on z", fixtures::Cube, [](CvMDocObj& d) { d.Flatten(3); },
       [](CvMMeshObj* m) {
         // The unit cube spans z from 0 to 1, so flattening puts its vertices at the middle, 0.5.
         // That value is exact in binary, which permits a comparison without tolerance.
         for (CvMVertex* v : *m->mVertices) {
           if (v->mPos.z != 0.5) return false;
         }
         return true;
       }},
      {"line colour", fixtures::Triangle, [](CvMDocObj& d) { d.SetLineColour({0, 1, 0}); },
       [](CvMMeshObj* m) { return m->mLines->First()->mColor[1] == 255; }},
      {"subdivide by 2", fixtures::Cube, [](CvMDocObj& d) { d.SubdivideMesh(2); },
       [](CvMMeshObj* m) { return m->mFaces->CountElements() == 48; }},
      {"bevel every line", fixtures::Cube, [](CvMDocObj& d) { d.Bevel(0.1); },
       [](CvMMeshObj* m) {
         // Every corner of the cube is cut off.
         for (CvMVertex* v : *m->mVertices) {
           // Each value is the distance to the nearer of the cube's two planes on that axis. An
           // original corner such as (1, 0, 1) gives 0 on all three axes and fails, while a vertex
           // at (0.1, 0, 0) gives a largest value of 0.1 and passes.
           const double dx = std::min(v->mPos.x, 1.0 - v->mPos.x);
           const double dy = std::min(v->mPos.y, 1.0 - v->mPos.y);
           const double dz = std::min(v->mPos.z, 1.0 - v->mPos.z);
           if (std::max({dx, dy, dz}) < 1e-9) return false;
         }
         return m->mFaces->CountElements() > 12;
       }},
      {"orient to eye", fixtures::Triangle,
       [](CvMDocObj& d) {
         // The eye lies below the triangle on the negative z side, so facing it means a normal
         // with negative z. The triangle starts out facing the other way.
         const CvVec3 eye{0, 0, -10};
         d.UnifyNormals(&eye);
       },
       [](CvMMeshObj* m) { return m->mFaces->First()->GetNormal().z < 0.0; }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvMDocObj doc;
    CvMMeshObj* m = AddMesh(&doc, r.build);
    Settle(doc);
    m->SetSelected(true);
    const SceneSnapshot before = SceneSnapshot::Take(doc);
    ASSERT_TRUE(RunCommand(doc, [&] { r.run(doc); }));
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
    EXPECT_TRUE(r.done(m));
    // Redo is compared with what the first run gave and not with true, so a command that missed
    // its result is reported at the check above and not a second time after redo.
    const bool doneAfter = r.done(m);
    doc.UndoRedo(false);
    ExpectSameScene(SceneSnapshot::Take(doc), before);
    EXPECT_FALSE(r.done(m));
    doc.UndoRedo(true);
    EXPECT_EQ(r.done(m), doneAfter);
    // The error state is global. Clearing it keeps one row's failure from disturbing the next row.
    CvClearError();
  }
}

// Deleting two of the 18 faces leaves 16, and the fill returns to 18 with the same 16 vertices, so
// it closes the hole from its border without adding a vertex. The undo takes back the fill alone,
// as the deletion was a command of its own.
TEST_F(CmdTest, FillInTheSelectionClosesAHoleAndIsUndone) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3, {0, 0, 0}, &f);
  Settle(doc);
  CvArray<CvMFace*> hole;
  hole.Add(f.f[8]);
  hole.Add(f.f[9]);
  m->SelectOnly(&hole, nullptr, nullptr);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.DeleteFaces(); }));
  EXPECT_EQ(m->mFaces->CountElements(), 16);
  // The border of the hole is still selected: fill it again.
  ASSERT_TRUE(RunCommand(doc, [&] { doc.FillFacesInSelection(); }));
  EXPECT_EQ(m->mFaces->CountElements(), 18);
  EXPECT_EQ(m->mVertices->CountElements(), 16);
  const SceneSnapshot filled = SceneSnapshot::Take(doc);
  doc.UndoRedo(false);
  EXPECT_EQ(m->mFaces->CountElements(), 16);
  doc.UndoRedo(true);
  ExpectSameScene(SceneSnapshot::Take(doc), filled);
}

TEST_F(CmdTest, FillAllSkipsMeshesOnLockedLayers) {
  CvMDocObj doc;
  Fixture fa, fb;
  CvMMeshObj* a = AddMesh(&doc, fixtures::QuadWithDiagonal, {0, 0, 0}, &fa);
  CvMMeshObj* b = AddMesh(&doc, fixtures::QuadWithDiagonal, {3, 0, 0}, &fb);
  b->CvMObject::SetLayer(2);
  doc.SetLayerFlags(2, true, false);
  // The faces are removed on the meshes directly, so the locked layer does not stand in the way.
  // Both meshes now have the same unfilled outline, and the lock is what sets them apart.
  for (CvMMeshObj* m : {a, b}) {
    m->BeginEdit();
    m->DeleteAllFaces();
  }
  // Settling here puts the removal of the faces before the undo step under test: undoing the fill
  // must lead back to 0 faces in a, not to the original 2.
  Settle(doc);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.FillAllFaces(); }));
  EXPECT_EQ(a->mFaces->CountElements(), 2);
  EXPECT_EQ(b->mFaces->CountElements(), 0);
  doc.UndoRedo(false);
  EXPECT_EQ(a->mFaces->CountElements(), 0);
}

// Mode 2 hides what is not selected, here the two other objects entirely, and also drops the
// object selection. Unhiding is a separate step, so one undo leaves b hidden again.
TEST_F(CmdTest, HideTheUnselectedHidesTheOtherObjectsWholeAndUnhideShowsThem) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {3, 0, 0});
  CvMMeshObj* c = AddMesh(&doc, fixtures::Triangle, {6, 0, 0});
  Settle(doc);
  a->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.HideElements(2); }));
  auto hidden = [](CvMMeshObj* m) { return (m->mFaces->First()->mFaceFlags & kCvFaceHidden) != 0; };
  EXPECT_FALSE(hidden(a));
  EXPECT_TRUE(hidden(b));
  EXPECT_TRUE(hidden(c));
  EXPECT_FALSE(doc.HasSelectedObject());
  ASSERT_TRUE(RunCommand(doc, [&] { doc.UnhideAll(); }));
  EXPECT_FALSE(hidden(b));
  doc.UndoRedo(false);
  EXPECT_TRUE(hidden(b));
}

TEST_F(CmdTest, SplittingAMeshOfTwoPartsMakesTwoObjectsAndUndoJoinsThem) {
  CvMDocObj doc;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Cube);
  testsupport::MeshFactorySink sink(m);
  m->BeginEdit();
  // The sink adds to the existing mesh, so the cube's 12 faces and the tetrahedron's 4 become two
  // unconnected parts of one object, 16 faces together.
  Fixture second = fixtures::Tetrahedron(sink);
  for (CvMVertex* v : second.v) v->mPos.x += 4.0;
  Settle(doc);
  const int children = doc.GetChildCount();
  m->SetSelected(true);
  const auto positions = SortedPositions(m);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.UngroupSelectedObjects(); }));
  ASSERT_EQ(doc.GetChildCount(), children + 1);
  // The split appends the new object at the end of the children, which is where it is picked up.
  auto* part = static_cast<CvMMeshObj*>(doc.mChildren[doc.GetChildCount() - 1]);
  EXPECT_EQ(m->mFaces->CountElements() + part->mFaces->CountElements(), 16);
  // Which part stays in the source object is left open: 4 faces if it kept the tetrahedron, 12 if
  // it kept the cube.
  EXPECT_TRUE(m->mFaces->CountElements() == 4 || m->mFaces->CountElements() == 12);
  doc.UndoRedo(false);
  EXPECT_EQ(doc.GetChildCount(), children);
  EXPECT_EQ(SortedPositions(m), positions);
  EXPECT_EQ(m->mFaces->CountElements(), 16);
  doc.UndoRedo(true);
  EXPECT_EQ(doc.GetChildCount(), children + 1);
}

TEST_F(CmdTest, SelectedLinesAloneBecomeSharpAndColoured) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3, {0, 0, 0}, &f);
  Settle(doc);
  CvMLine* picked = f.v[5]->LineTo(f.v[6]);
  CvArray<CvMLine*> lines;
  lines.Add(picked);
  m->SelectOnly(nullptr, &lines, nullptr);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.MakeLinesSharp(); }));
  // The selection has to survive the first command, because this one relies on it to colour the
  // same line.
  ASSERT_TRUE(RunCommand(doc, [&] { doc.SetLineColour({1, 0, 0}); }));
  for (CvMLine* l : *m->mLines) {
    // Comparing with `l == picked` checks both directions at once: the picked line has the
    // attribute and the other lines lack it.
    EXPECT_EQ((l->mFlags & kCvLineSharp) != 0, l == picked);
    EXPECT_EQ(l->mColor[0] == 255, l == picked);
  }
  ASSERT_TRUE(RunCommand(doc, [&] { doc.Flatten(11); }));
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
}

// The check answers 0 for a closed mesh and 2 when an open border is among the lines to bevel. It
// is a query: with nothing selected the open grid also gives 0, and no error is raised.
TEST_F(CmdTest, BevelCheckNamesOpenBordersOfTheLinesToBevel) {
  struct Case {
    const char* name;
    Fixture (*build)(MeshSink&);
    int expected;
  } cases[] = {{"closed cube", fixtures::Cube, 0}, {"open grid", fixtures::Grid3x3, 2}};
  for (const Case& c : cases) {
    CvMDocObj doc;
    CvMMeshObj* m = AddMesh(&doc, c.build);
    Settle(doc);
    EXPECT_EQ(doc.BevelCheck(), 0) << c.name << ": nothing selected";
    m->SetSelected(true);
    EXPECT_EQ(doc.BevelCheck(), c.expected) << c.name;
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone) << c.name;
  }
}

// The cube is there but nothing on it is selected. The calls are made outside a command bracket,
// and finding no target must leave the error state at zero.
TEST_F(CmdTest, RowsWithoutTargetsDoNothingAndDoNotRefuse) {
  CvMDocObj doc;
  AddMesh(&doc, fixtures::Cube);
  Settle(doc);
  doc.SubdivideMesh(2);
  doc.ExtendOrExtrude(0, -1.0);
  doc.DeleteFaces();
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

TEST_F(CmdTest, ClosedLoopsOfSelectedBorderLinesAreCappedAndOpenChainsAreNot) {
  // Two hexagonal fans; every border line of the first is selected, five
  // of the second's six.
  CvMDocObj doc;
  auto* mesh = new SceneMesh();
  CvMShader* shader = mesh->NewShader();
  CvArray<CvMLine*> chosen;
  std::vector<CvMLine*> rims[2];
  for (int fan = 0; fan < 2; ++fan) {
    CvMVertex* centre = mesh->NewVertexAt({3.0 * fan, 0, 0});
    CvMVertex* rim[6];
    // The step 1.0472 is about a third of pi, or 60 degrees, so six points close a circle of
    // radius 1. The rim is raised to 0.2 above the centre, and the second fan sits 3 units away so
    // that the two do not touch.
    for (int i = 0; i < 6; ++i) rim[i] = mesh->NewVertexAt({3.0 * fan + std::cos(i * 1.0472), std::sin(i * 1.0472), 0.2});
    // The modulo closes the fan, since corner 5 is joined to corner 0. Both fans together give 12
    // faces.
    for (int i = 0; i < 6; ++i) ASSERT_NE(mesh->NewFaceFromVertices(centre, rim[i], rim[(i + 1) % 6], shader), nullptr);
    for (int i = 0; i < 6; ++i) rims[fan].push_back(rim[i]->LineTo(rim[(i + 1) % 6]));
    for (int i = 0; i < (fan == 0 ? 6 : 5); ++i) chosen.Add(rims[fan][i]);
  }
  mesh->EndEdit(false);
  ASSERT_TRUE(doc.AddChild(mesh));
  Settle(doc);
  mesh->SelectElements(nullptr, &chosen, nullptr);
  // Adding the two comparisons counts the faces on a line: 1 on a border, 2 once the loop is
  // capped.
  auto faced = [](const CvMLine* l) { return (l->mFaceA != nullptr) + (l->mFaceB != nullptr); };
  ASSERT_TRUE(RunCommand(doc, [&] { doc.CapSelectedBorderLoops(); }));
  doc.CheckAllMeshes();
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  // The hexagon takes four triangles of the fan's material; the open chain
  // keeps its border.
  EXPECT_EQ(mesh->mFaces->CountElements(), 12 + 4);
  for (CvMLine* l : rims[0]) EXPECT_EQ(faced(l), 2);
  for (CvMLine* l : rims[1]) EXPECT_EQ(faced(l), 1);
  for (CvMFace* f : *mesh->mFaces) EXPECT_EQ(f->mShader, shader);
  doc.UndoRedo(false);
  EXPECT_EQ(mesh->mFaces->CountElements(), 12);
  for (CvMLine* l : rims[0]) EXPECT_EQ(faced(l), 1);
  doc.CheckAllMeshes();
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
}

// The document holds no mesh, so the failure comes from the axis value itself and not from work on
// a target.
TEST_F(CmdTest, FlattenWithAnUnknownAxisIsAnInternalFailure) {
  CvMDocObj doc;
  EXPECT_TRUE(EndsFatally([&] { doc.Flatten(4); }));
  CvClearError();
}

// Without an eye point the command simply reverses the faces. The triangle's normal points to
// positive z at first, hence the change of sign and its return on undo.
TEST_F(CmdTest, FlipOfSelectedObjectsTurnsEveryFace) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &f);
  Settle(doc);
  m->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.UnifyNormals(nullptr); }));
  EXPECT_LT(f.f[0]->GetNormal().z, 0.0);
  doc.UndoRedo(false);
  EXPECT_GT(f.f[0]->GetNormal().z, 0.0);
}

TEST_F(CmdTest, SharpWithOnlyVerticesSelectedMakesCornersAndSmoothClearsTheCoarseRate) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3, {0, 0, 0}, &f);
  f.v[5]->SetSharpness(255);
  // The corner flag is cleared by hand so that finding it later proves the command set it. This
  // and the sharpness of 255 are set before settling, which makes them part of the starting state.
  f.v[5]->mFlags &= ~static_cast<uint32_t>(kCvVtxCorner);
  Settle(doc);
  SelectVertices(m, {f.v[5]});
  ASSERT_TRUE(RunCommand(doc, [&] { doc.MakeLinesSharp(); }));
  EXPECT_NE(f.v[5]->mFlags & kCvVtxCorner, 0u);
  EXPECT_EQ(f.v[6]->mFlags & kCvVtxCorner, 0u);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.MakeLinesSmooth(); }));
  EXPECT_EQ(f.v[5]->mFlags & kCvVtxCorner, 0u);
  EXPECT_EQ(f.v[5]->GetSharpness(), 14);
  // This undoes the smoothing alone: the corner made by the earlier command is back, and so is the
  // sharpness of 255.
  doc.UndoRedo(false);
  EXPECT_NE(f.v[5]->mFlags & kCvVtxCorner, 0u);
  EXPECT_EQ(f.v[5]->GetSharpness(), 255);
}

// With no element selected anywhere, inversion works on whole objects: a goes off, b comes on, and
// the object on the locked layer stays unselected.
TEST_F(CmdTest, InvertSelectionWithoutElementsTogglesObjectsOnEditableLayers) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* frozen = AddMesh(&doc, fixtures::Triangle);
  frozen->CvMObject::SetLayer(1);
  doc.SetLayerFlags(1, true, false);
  a->SetSelected(true);
  doc.InvertSelection(nullptr);
  EXPECT_FALSE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  EXPECT_FALSE(frozen->IsSelected());
  EXPECT_FALSE(doc.mChildren[0]->IsSelected());
}

// One selected line is enough to switch the inversion to elements. It then covers the other mesh
// too: b had nothing selected, so its vertices all end up selected.
TEST_F(CmdTest, InvertSelectionWithElementsInvertsEveryEditableMesh) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &f);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle);
  CvMLine* picked = f.v[0]->LineTo(f.v[1]);
  CvArray<CvMLine*> lines;
  lines.Add(picked);
  a->SelectElements(nullptr, &lines, nullptr);
  doc.InvertSelection(nullptr);
  for (CvMLine* l : *a->mLines) EXPECT_EQ((l->mFlags & kCvLineSelected) != 0, l != picked);
  for (CvMVertex* v : *b->mVertices) EXPECT_NE(v->mFlags & kCvVtxSelected, 0u);
}

TEST_F(CmdTest, LatheRefusesMeshesWithFacesWithCode15) {
  CvMDocObj doc;
  CvMMeshObj* m = AddMesh(&doc, fixtures::Triangle);
  Settle(doc);
  m->SetSelected(true);
  // The snapshot shows that the refusal comes before any change to the mesh. No rollback takes
  // part, as the call is made outside RunCommand.
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  doc.Lathe(12);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrLatheRefused);
  CvClearError();
  ExpectSameScene(SceneSnapshot::Take(doc), before);
}

// The object's placement is baked in first, so the world z axis is the
// axis: a vertical line one unit from it turns into a tube of radius 1.
TEST_F(CmdTest, LatheTurnsTheSelectedProfileAboutTheWorldAxisAndIsUndone) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* m = AddMesh(
      &doc,
      [](MeshSink& s) {
        Fixture out;
        out.v.push_back(s.AddVertex({0, 0, 0}));
        out.v.push_back(s.AddVertex({0, 0, 1}));
        return out;
      },
      {1, 0, 0}, &f);
  // The fixture supplies two loose vertices, so the profile line has to be added here.
  m->ConnectVertices(f.v[0], f.v[1]);
  Settle(doc);
  m->SetSelected(true);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  doc.CommitUndoPoint(false);
  doc.Lathe(4);
  ASSERT_FALSE(CvFailed());
  doc.SetOperationOpen(false);
  // One profile line turned in 4 steps gives 4 quads, or 8 triangles.
  EXPECT_EQ(m->mFaces->CountElements(), 8);
  // The vertices started at local x = 0, so a radius of 1 in stored coordinates is possible only
  // because the object's shift was written into them.
  for (CvMVertex* v : *m->mVertices) EXPECT_NEAR(std::hypot(v->mPos.x, v->mPos.y), 1.0, 1e-9);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
}

TEST_F(CmdTest, StatisticsAddUpTheTargets) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Cube);
  AddMesh(&doc, fixtures::Triangle);
  a->SetSelected(true);
  int v = 0, l = 0, f = 0, r = 0;
  doc.DumpStatistics(&v, &l, &f, &r);
  EXPECT_EQ(v, 8);
  // The 18 lines are the cube's 12 edges and the diagonals of its 6 sides. The unselected triangle
  // must not add to the totals.
  EXPECT_EQ(l, 18);
  EXPECT_EQ(f, 12);
  EXPECT_EQ(r, 0);
}

// ---------------------------------------------------------------------------
// Extend and extrude

// A unit square (two triangles over a hidden diagonal) with every line
// selected, in a settled document.
CvMMeshObj* SelectedSquare(CvMDocObj& doc) {
  CvMMeshObj* m = AddMesh(&doc, fixtures::QuadWithDiagonal);
  CvArray<CvMLine*> lines;
  for (CvMLine* l : *m->mLines) lines.Add(l);
  // The selection is made before settling, so it belongs to the state that undo returns to and is
  // not a step of its own.
  m->SelectElements(nullptr, &lines, nullptr);
  Settle(doc);
  return m;
}

using testsupport::CheckMesh;

// The snapshot with each mesh's vertex positions in sorted order.
SceneSnapshot Sorted(SceneSnapshot s) {
  // Positions are stored flat, three numbers to a vertex, so they are sorted as triples to keep
  // the coordinates together. The snapshot is taken by value, which leaves the caller's copy
  // alone, and the other node data keep their order.
  for (auto& n : s.nodes) {
    std::vector<std::tuple<double, double, double>> p;
    for (size_t i = 0; i + 2 < n.positions.size(); i += 3) {
      p.emplace_back(n.positions[i], n.positions[i + 1], n.positions[i + 2]);
    }
    std::sort(p.begin(), p.end());
    n.positions.clear();
    for (auto& [x, y, z] : p) n.positions.insert(n.positions.end(), {x, y, z});
  }
  return s;
}

int CountIf(const CvMElementList<CvMLine>& lines, uint32_t flag) {
  int n = 0;
  // The comparison adds 0 or 1 per line. If `flag` held several bits, a line with one of them
  // would count.
  for (CvMLine* l : lines) n += (l->mFlags & flag) != 0;
  return n;
}

TEST_F(CmdTest, ExtrudingASquareRaisesItOnFourSideQuads) {
  for (int type : {1, 2}) {
    SCOPED_TRACE(type);
    CvClearError();
    CvMDocObj doc;
    CvMMeshObj* m = SelectedSquare(doc);
    const SceneSnapshot before = SceneSnapshot::Take(doc);
    doc.CommitUndoPoint(false);
    doc.ExtendOrExtrude(type, 2.0);
    ASSERT_FALSE(CvFailed());
    doc.SetOperationOpen(false);
    EXPECT_EQ(CheckMesh(*m, 1), "");
    // The top and four side quads; the bottom went.
    EXPECT_EQ(m->mFaces->CountElements(), 2 + 4 * 2);
    int top = 0;
    for (CvMFace* f : *m->mFaces) {
      CvMVertex* c[3];
      f->GetCorners(c);
      // The square lay at z = 0 and moves up by 2, so 1.0 separates old from new. Side faces have
      // a corner on the old level and are not counted.
      if (c[0]->mPos.z > 1.0 && c[1]->mPos.z > 1.0 && c[2]->mPos.z > 1.0) {
        ++top;
        EXPECT_NEAR(c[0]->mPos.z, 2.0, 1e-9);
        EXPECT_GT(f->GetNormal().z, 0.0);
      }
    }
    EXPECT_EQ(top, 2);
    // The top's lines are the selection; its border and the old border are
    // sharp.
    for (CvMLine* l : *m->mLines) {
      const bool up = l->mV0->mPos.z > 1.0 && l->mV1->mPos.z > 1.0;
      EXPECT_EQ((l->mFlags & kCvLineSelected) != 0, up);
    }
    // Four border lines of the raised top and four of the old border make 8. The upright lines and
    // the diagonals stay unsharp.
    EXPECT_EQ(CountIf(*m->mLines, kCvLineSharp), 8);
    doc.UndoRedo(false);
    // The side fill takes linked copies out of the rings it tidies; undo
    // brings them back at the front of the list, so the order may differ.
    ExpectSameScene(Sorted(SceneSnapshot::Take(doc)), Sorted(before));
  }
}

TEST_F(CmdTest, ExtendingWireLinesMakesALadder) {
  CvMDocObj doc;
  CvMMeshObj* m = AddMesh(&doc, [](MeshSink& s) {
    Fixture out;
    for (int i = 0; i < 3; ++i) out.v.push_back(s.AddVertex({1.0 * i, 0, 0}));
    return out;
  });
  CvMVertex* v[3];
  int i = 0;
  // The vertices are read back from the mesh's list, which is taken to be in order of creation, so
  // that joining neighbours gives two collinear lines. The array has room for exactly the three
  // vertices made above.
  for (CvMVertex* x : *m->mVertices) v[i++] = x;
  m->ConnectVertices(v[0], v[1]);
  m->ConnectVertices(v[1], v[2]);
  CvArray<CvMLine*> lines;
  for (CvMLine* l : *m->mLines) lines.Add(l);
  m->SelectElements(nullptr, &lines, nullptr);
  Settle(doc);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  doc.CommitUndoPoint(false);
  doc.ExtendOrExtrude(0, 1.0);
  ASSERT_FALSE(CvFailed());
  doc.SetOperationOpen(false);
  // Three rungs join the old rail to its moved copy; the copy is selected.
  EXPECT_EQ(m->mVertices->CountElements(), 6);
  EXPECT_EQ(m->mLines->CountElements(), 2 + 2 + 3);
  EXPECT_EQ(m->mFaces->CountElements(), 0);
  EXPECT_EQ(CountIf(*m->mLines, kCvLineSelected), 2);
  EXPECT_EQ(CheckMesh(*m, 0), "");
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  // The count is 2 again after undo, but now it is the original lines: the copies that held the
  // selection are gone.
  EXPECT_EQ(CountIf(*m->mLines, kCvLineSelected), 2);
}

TEST_F(CmdTest, CopyAndSeparateMakesANewObjectBesideTheSource) {
  CvMDocObj doc;
  CvMMeshObj* m = SelectedSquare(doc);
  const int children = doc.GetChildCount();
  doc.CommitUndoPoint(false);
  doc.ExtendOrExtrude(3, 1.0);
  ASSERT_FALSE(CvFailed());
  doc.SetOperationOpen(false);
  ASSERT_EQ(doc.GetChildCount(), children + 1);
  EXPECT_EQ(m->mFaces->CountElements(), 2);
  EXPECT_EQ(CountIf(*m->mLines, kCvLineSelected), 0);
  // The cast yields null if the last child is not a mesh, so the check below covers the kind of
  // object as well as its place.
  auto* copy = dynamic_cast<CvMMeshObj*>(doc.mChildren[doc.GetChildCount() - 1]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->mFaces->CountElements(), 2);
  for (CvMVertex* v : *copy->mVertices) EXPECT_NEAR(v->mPos.z, 1.0, 1e-9);
  EXPECT_EQ(CheckMesh(*copy, 1), "");
}

TEST_F(CmdTest, ExtendingFacesKeepsThemAndJoinsTheirCopy) {
  CvMDocObj doc;
  CvMMeshObj* m = SelectedSquare(doc);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  doc.CommitUndoPoint(false);
  doc.ExtendOrExtrude(0, 1.0);
  ASSERT_FALSE(CvFailed());
  doc.SetOperationOpen(false);
  // The two old faces and their two copies make 4. The lines that join the borders get no faces
  // between them, unlike in an extrusion.
  EXPECT_EQ(m->mFaces->CountElements(), 4);
  EXPECT_EQ(CheckMesh(*m, 1), "");
  // The copy's five lines are the selection.
  EXPECT_EQ(CountIf(*m->mLines, kCvLineSelected), 5);
  doc.UndoRedo(false);
  ExpectSameScene(Sorted(SceneSnapshot::Take(doc)), Sorted(before));
}

}  // namespace doc_obj_cmd_test
