// Selection flags through the undo and redo of commands: after an exchange
// the selection rules are applied only where the exchange changed
// something, which must give what a walk of the whole mesh gives, and undo
// then redo must give every flag back exactly.
#include <gtest/gtest.h>

#include <map>

#include "SceneTestUtil.h"
#include "support/DocSteps.h"

namespace selection_undo_test {

using SelectionUndoTest = SceneTest;

using testsupport::Settle;

// The selection bits of every vertex and line of a mesh, by element.
using Flags = std::map<const void*, uint32_t>;

Flags SelectionOf(CvMMeshObj* m) {
  Flags out;
  for (CvMVertex* v : *m->mVertices) out[v] = v->mFlags & kCvVtxSelected;
  for (CvMLine* l : *m->mLines) out[l] = l->mFlags & kCvLineSelected;
  return out;
}

// Whether the rules hold everywhere: the whole-mesh walks of the diagonal
// rule and the line-end rule change nothing. The caches must answer what a
// fresh look at the flags answers.
void ExpectRulesHoldAndCachesTrue(CvMMeshObj* m, const char* when) {
  SCOPED_TRACE(when);
  const bool vertices = m->HasSelectedVertices();
  const bool lines = m->HasSelectedLines();
  const bool faces = m->HasSelectedFaces();
  const Flags before = SelectionOf(m);
  m->SyncQuadDiagonalSelection();
  m->SelectLineEnds();
  EXPECT_EQ(SelectionOf(m), before);
  m->InvalidateSelectionCache();
  EXPECT_EQ(m->HasSelectedVertices(), vertices);
  EXPECT_EQ(m->HasSelectedLines(), lines);
  EXPECT_EQ(m->HasSelectedFaces(), faces);
}

// Selects the lines and vertices through the mesh's selection call,
// which applies the rules.
void Select(CvMMeshObj* m, std::initializer_list<CvMLine*> lines, std::initializer_list<CvMVertex*> vertices) {
  CvArray<CvMLine*> l;
  CvArray<CvMVertex*> v;
  for (CvMLine* e : lines) ASSERT_TRUE(l.Add(e));
  for (CvMVertex* e : vertices) ASSERT_TRUE(v.Add(e));
  m->SelectElements(nullptr, &l, &v);
}

// Grid3x3: vertex i + 4j at (i, j); each quad's hidden diagonal runs from
// its corner a to a + 5. The outline of the centre quad (5 6 10 9), the
// line 0-1 and the lone vertex 15: the rules select the centre diagonal
// and the lines' ends.
void SelectCentreQuadAndMore(CvMMeshObj* m, Fixture& f) {
  Select(m,
         {f.v[5]->LineTo(f.v[6]), f.v[6]->LineTo(f.v[10]), f.v[10]->LineTo(f.v[9]), f.v[9]->LineTo(f.v[5]),
          f.v[0]->LineTo(f.v[1])},
         {f.v[15]});
}

// Three outer lines of the first quad: its diagonal stays unselected.
void SelectThreeSidesOfAQuad(CvMMeshObj* m, Fixture& f) {
  Select(m, {f.v[0]->LineTo(f.v[1]), f.v[1]->LineTo(f.v[5]), f.v[5]->LineTo(f.v[4])}, {});
}

// The corners of the first quad off its diagonal, for the connection that
// splits the quad the other way.
void SelectOffDiagonalCorners(CvMMeshObj* m, Fixture& f) { Select(m, {}, {f.v[1], f.v[4]}); }

void SelectNothing(CvMMeshObj*, Fixture&) {}

// The centre quad's outline selected as above, its faces deleted: a
// selected hole for the fill.
void SelectAHole(CvMMeshObj* m, Fixture& f) {
  SelectCentreQuadAndMore(m, f);
  m->BeginEdit();
  m->DeleteSelectedFaces();
}

// Two vertices close together, for the weld.
void SelectNeighbourVertices(CvMMeshObj* m, Fixture& f) { Select(m, {}, {f.v[5], f.v[6]}); }

TEST_F(SelectionUndoTest, UndoAndRedoGiveEachFlagBackAndTheRulesHoldEverywhere) {
  struct Row {
    const char* name;
    void (*select)(CvMMeshObj*, Fixture&);
    void (*run)(CvMDocObj&, CvMMeshObj*, Fixture&);
  };
  const Row rows[] = {
      {"move", SelectCentreQuadAndMore,
       [](CvMDocObj& d, CvMMeshObj*, Fixture&) {
         d.MoveSelectedVertices({0, 0, 0.5}, false);
       }},
      {"move three sides", SelectThreeSidesOfAQuad,
       [](CvMDocObj& d, CvMMeshObj*, Fixture&) {
         d.MoveSelectedVertices({0.2, 0, 0}, false);
       }},
      // As the selection tool picks: undo copies around the picked outline
      // of the first quad, then that outline alone selected.
      {"select by a pick", SelectNothing,
       [](CvMDocObj&, CvMMeshObj* m, Fixture& f) {
         CvArray<CvMLine*> lines;
         const int corners[] = {0, 1, 5, 4};
         for (int i = 0; i < 4; ++i) ASSERT_TRUE(lines.Add(f.v[corners[i]]->LineTo(f.v[corners[(i + 1) % 4]])));
         m->BeginEdit();
         m->BackupElementsDeep(nullptr, &lines, nullptr);
         m->SelectOnly(nullptr, &lines, nullptr);
       }},
      {"clear the selection", SelectCentreQuadAndMore,
       [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.ClearElementSelection(nullptr); }},
      {"split a quad", SelectOffDiagonalCorners,
       [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.ConnectTwoSelectedVertices(); }},
      {"delete the selection", SelectCentreQuadAndMore,
       [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.DeleteSelectedElements(); }},
      {"delete faces", SelectCentreQuadAndMore, [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.DeleteFaces(); }},
      {"fill in the selection", SelectAHole,
       [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.FillFacesInSelection(); }},
      {"weld", SelectNeighbourVertices, [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.WeldVertices(); }},
      {"subdivide", SelectCentreQuadAndMore, [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.SubdivideMesh(2); }},
      {"bevel", SelectCentreQuadAndMore, [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.Bevel(0.1); }},
      {"extrude", SelectCentreQuadAndMore, [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.ExtendOrExtrude(0, 1.0); }},
      {"smooth", SelectCentreQuadAndMore, [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.SmoothSurface(2); }},
      {"flatten", SelectThreeSidesOfAQuad, [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.Flatten(1); }},
      {"hide", SelectCentreQuadAndMore, [](CvMDocObj& d, CvMMeshObj*, Fixture&) { d.HideElements(0); }},
  };

  for (const int depth : {1, 9}) {
    for (const Row& r : rows) {
      SCOPED_TRACE(testing::Message() << r.name << ", undo depth " << depth);
      CvMDocObj doc;
      doc.SetUndoDepth(depth);
      Fixture f;
      CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3, {0, 0, 0}, &f);
      r.select(m, f);
      Settle(doc);
      ExpectRulesHoldAndCachesTrue(m, "before");
      const Flags before = SelectionOf(m);
      ASSERT_TRUE(RunCommand(doc, [&] { r.run(doc, m, f); }));
      const Flags after = SelectionOf(m);
      ExpectRulesHoldAndCachesTrue(m, "after the command");
      // Twice through: the second pass starts from caches the first one
      // left.
      for (int pass = 0; pass < 2; ++pass) {
        doc.UndoRedo(false);
        EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
        EXPECT_EQ(SelectionOf(m), before);
        ExpectRulesHoldAndCachesTrue(m, "after undo");
        doc.UndoRedo(true);
        EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
        EXPECT_EQ(SelectionOf(m), after);
        ExpectRulesHoldAndCachesTrue(m, "after redo");
      }
      CvClearError();
    }
  }
}

// Selected elements take the selection from the objects after an undo or
// redo, also where a mesh's answers are not known and it must look; without
// selected elements a selected object keeps its selection.
TEST_F(SelectionUndoTest, UndoAndRedoDeselectTheObjectsWhereElementsAreSelected) {
  struct Row {
    const char* name;
    void (*select)(CvMMeshObj*, Fixture&);
    bool objectAfter;
  };
  const Row rows[] = {
      {"a vertex", [](CvMMeshObj* m, Fixture& f) { Select(m, {}, {f.v[15]}); }, false},
      {"three sides of a quad", SelectThreeSidesOfAQuad, false},
      {"nothing", SelectNothing, true},
  };
  for (const Row& r : rows) {
    for (const bool redo : {false, true}) {
      SCOPED_TRACE(testing::Message() << r.name << (redo ? ", redo" : ", undo"));
      CvMDocObj doc;
      Fixture f;
      CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3, {0, 0, 0}, &f);
      r.select(m, f);
      Settle(doc);
      ASSERT_TRUE(RunCommand(doc, [&] {
        m->BeginEdit();
        f.v[0]->SaveUndoCopy();
        f.v[0]->SetPosition({0, 0, 1});
      }));
      if (redo) doc.UndoRedo(false);
      m->SetSelected(true);
      m->InvalidateSelectionCache();
      doc.UndoRedo(redo);
      EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
      EXPECT_EQ(m->IsSelected(), r.objectAfter);
      EXPECT_EQ(f.v[0]->mPos.z, redo ? 1.0 : 0.0);
    }
  }
}

// The document's count of meshes with selected faces, as the menus and the
// selection rules ask it.
int MeshesWithFaceSelection(CvMDocObj& doc) {
  int first = 0;
  int count = 0;
  doc.CountMeshesWithFaceSel(&first, &count);
  return count;
}

// A deleting command takes every selected face with it: the stored answer
// is "no face" at once (not "unknown", which would walk the mesh at the
// next question), while the outline lines stay selected; undo gives the
// face back with its answer, redo takes it again.
TEST_F(SelectionUndoTest, DeletingTheSelectedFacesLeavesTheFaceAnswerNo) {
  struct Row {
    const char* name;
    void (*run)(CvMDocObj&);
  };
  const Row rows[] = {
      {"delete the selection", [](CvMDocObj& d) { d.DeleteSelectedElements(); }},
      {"delete faces", [](CvMDocObj& d) { d.DeleteFaces(); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    CvMDocObj doc;
    Fixture f;
    CvMMeshObj* m = AddMesh(&doc, fixtures::Grid3x3, {0, 0, 0}, &f);
    SelectCentreQuadAndMore(m, f);
    Settle(doc);
    ASSERT_TRUE(m->HasSelectedFaces());
    ASSERT_EQ(MeshesWithFaceSelection(doc), 1);
    ASSERT_TRUE(RunCommand(doc, [&] { r.run(doc); }));
    EXPECT_EQ(m->mHasSelFaces, 0);
    EXPECT_EQ(MeshesWithFaceSelection(doc), 0);
    EXPECT_TRUE(m->HasSelectedLines());
    for (int pass = 0; pass < 2; ++pass) {
      doc.UndoRedo(false);
      EXPECT_EQ(MeshesWithFaceSelection(doc), 1);
      doc.UndoRedo(true);
      EXPECT_EQ(MeshesWithFaceSelection(doc), 0);
    }
    ExpectRulesHoldAndCachesTrue(m, "after the undo and redo");
  }
}

// A step that changes the flags of elements it backed up and leaves the
// rules to the exchange: the redo applies the diagonal rule to the backed-up
// lines and to the diagonals next to them, and the end rule to the lines
// and vertices the exchange changed, as a walk of the whole mesh would.
TEST_F(SelectionUndoTest, RedoAppliesTheRulesWhereTheStepChangedFlags) {
  struct Case {
    const char* name;
    int outerSelected;  // of the quad's four outer lines, in winding order
    bool diagonalSelected;
    bool vertexAlone;  // one vertex selected without any line
    bool diagonalAfter;
  };
  const Case cases[] = {
      {"all four outer lines", 4, false, false, true},
      {"three outer lines", 3, true, false, false},
      {"a vertex alone", 0, false, true, false},
      {"nothing", 0, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CvMDocObj doc;
    Fixture f;
    CvMMeshObj* m = AddMesh(&doc, fixtures::QuadWithDiagonal, {0, 0, 0}, &f);
    Settle(doc);
    const Flags before = SelectionOf(m);
    CvMLine* outer[4];
    for (int i = 0; i < 4; ++i) outer[i] = f.v[i]->LineTo(f.v[(i + 1) % 4]);
    CvMLine* diagonal = f.v[0]->LineTo(f.v[2]);
    ASSERT_NE(diagonal->mFlags & kCvLineDiagonal, 0u);
    ASSERT_TRUE(RunCommand(doc, [&] {
      m->BeginEdit();
      // The outer lines alone are written: the diagonal and the ends are
      // left to the rules.
      for (int i = 0; i < c.outerSelected; ++i) {
        outer[i]->SaveUndoCopy();
        outer[i]->mFlags |= kCvLineSelected;
      }
      if (c.diagonalSelected) {
        diagonal->SaveUndoCopy();
        diagonal->mFlags |= kCvLineSelected;
      }
      if (c.vertexAlone) {
        f.v[3]->SaveUndoCopy();
        f.v[3]->mFlags |= kCvVtxSelected;
      }
      m->InvalidateSelectionCache();
    }));
    doc.UndoRedo(false);
    EXPECT_EQ(SelectionOf(m), before);
    ExpectRulesHoldAndCachesTrue(m, "after undo");
    doc.UndoRedo(true);
    EXPECT_EQ((diagonal->mFlags & kCvLineSelected) != 0, c.diagonalAfter);
    ExpectRulesHoldAndCachesTrue(m, "after redo");
    EXPECT_EQ(m->HasSelectedLines(), c.outerSelected > 0);
    EXPECT_EQ(m->HasSelectedVertices(), c.outerSelected > 0 || c.vertexAlone);
    EXPECT_EQ(m->HasSelectedFaces(), c.outerSelected == 4);
  }
}

}  // namespace selection_undo_test
