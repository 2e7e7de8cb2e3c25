// The scene document object: new documents in each mode, the tree queries,
// symmetric mode, and the undo bracket driven as the executor drives it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "SceneTestUtil.h"
#include "core/CvMObjectRec.h"
#include "core/CvMTexMapping.h"
#include "core/CvQImp.h"
#include "core/CvStrings.h"
#include "mesh/CvMMeshObjRecord.h"

namespace doc_obj_test {

using DocObjTest = SceneTest;

// Drives a scene document through its public calls and compares what it holds afterwards, from
// construction in each mode to undo, redo and failure. Most undo tests build a scene by hand,
// commit it and close the operation, so that this state becomes the baseline the first command is
// measured against. Commands then go through RunCommand, while UndoRedo is called directly on the
// document, so an error it raises stays pending until the test clears it. Larger scenes are
// compared through SceneSnapshot instead of field by field. The preferences pointer and the
// allocation hooks are shared by the whole program, so each test that sets one resets it.
struct ModeCase {
  int newMode;
  int symmetric;
  int manga;
  int body;
};

// The constructor reads the mode from the global preferences. Modes 1, 2 and 3 each turn on one
// property, while 0 and the unhandled value 7 both give a plain document.
TEST_F(DocObjTest, NewDocumentInEachModeHasTheGridFirstAndTheDefaultLayer) {
  const ModeCase cases[] = {{0, 0, 0, 0}, {1, 1, 0, 0}, {2, 0, 1, 0}, {3, 0, 0, 1}, {7, 0, 0, 0}};
  for (const ModeCase& c : cases) {
    CvPrefs prefs;
    prefs.mNewMode = c.newMode;
    gGlobals.mPrefs = &prefs;
    CvMDocObj doc;
    // The preferences live only for one pass of the loop, so the global pointer is cleared as soon
    // as the constructor has used it. The checks below therefore depend on the document alone.
    gGlobals.mPrefs = nullptr;
    SCOPED_TRACE(c.newMode);
    ASSERT_EQ(gGlobals.mErrorState, 0);
    EXPECT_EQ(doc.GetKind(), kCvObjScene);
    ASSERT_EQ(doc.GetChildCount(), 1);
    EXPECT_EQ(doc.mChildren[0]->GetKind(), kCvObjGrid);
    EXPECT_EQ(doc.GetGridObject(), doc.mChildren[0]);
    EXPECT_EQ(doc.mSymmetricMode, c.symmetric);
    // A document born symmetric has the same previous and current mode. Switching a plain document
    // outside a command is different: there the previous mode stays 0.
    EXPECT_EQ(doc.mPrevSymmetric, c.symmetric);
    EXPECT_EQ(doc.GetGridObject()->IsSymmetric(), c.symmetric != 0);
    EXPECT_EQ(doc.IsMangaMode(), c.manga != 0);
    EXPECT_EQ(doc.IsBodyMode(), c.body);
    EXPECT_EQ(doc.GetLayerCount(), 1);
    EXPECT_EQ(doc.GetCurrentLayer(), 0);
    // Every layer slot is filled in, not just the one in use, so raising the layer count later
    // reveals layers that already have a name and are shown and editable.
    for (int i = 0; i < kCvLayerMax; ++i) {
      EXPECT_TRUE(doc.IsLayerShown(i));
      EXPECT_TRUE(doc.IsLayerEditable(i));
      EXPECT_STREQ(doc.GetLayerName(i), "層");
    }
    EXPECT_TRUE(doc.IsPristine());
    EXPECT_FALSE(doc.IsOperationOpen());
    EXPECT_FALSE(doc.CanUndoRedo(false));
    EXPECT_FALSE(doc.CanUndoRedo(true));
    EXPECT_FALSE(doc.HasObjects());
    EXPECT_EQ(doc.mCompressedSave, 1);
    EXPECT_EQ(doc.mMangaOutlineFlag, 1);
    EXPECT_EQ(doc.mMangaOutlineWidth, 0.5);
    EXPECT_EQ(doc.GetExportAnimObject(), -1);
    EXPECT_EQ(doc.GetExportPoseTarget(), -1);
    ASSERT_NE(doc.mAnim, nullptr);
    ASSERT_NE(doc.mAnimUndo, nullptr);
    EXPECT_EQ(doc.mAnimBackup, nullptr);
  }
}

// Undo also covers the symmetric mode, so a document created symmetric must not fall back to the
// plain mode when a command that never touched the mode is undone.
TEST_F(DocObjTest, SymmetricNewDocumentStaysSymmetricWhenTheFirstCommandIsUndone) {
  CvPrefs prefs;
  prefs.mNewMode = 1;
  gGlobals.mPrefs = &prefs;
  CvMDocObj doc;
  gGlobals.mPrefs = nullptr;
  AddMesh(&doc, fixtures::Triangle, {-5, 0, 0});
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
  RunCommand(doc, [&] { doc.SetAllObjectsSelected(true); doc.DeleteSelectedObjects(); });
  doc.UndoRedo(false);
  EXPECT_TRUE(doc.IsSymmetric());
  EXPECT_TRUE(doc.GetGridObject()->IsSymmetric());
}

TEST_F(DocObjTest, UnitFactors) {
  const double expected[] = {1.0, 1.0, 10.0, 1.0, 0.01, 0.3937007874, 0.03280839895, 0.33, 0.033, 1.0, 1.0, 1.0};
  for (int i = 0; i <= 11; ++i) EXPECT_DOUBLE_EQ(CvMDocObj::GetUnitFactor(i), expected[i]) << i;
  // An index below the table gives the neutral factor 1.0 instead of reading outside it.
  EXPECT_DOUBLE_EQ(CvMDocObj::GetUnitFactor(-3), 1.0);
}

TEST_F(DocObjTest, TopLevelObjectAndWorldTransformThroughNestedGroups) {
  CvMDocObj doc;
  CvMGroupObj* outer = AddGroup(&doc);
  CvMGroupObj* inner = AddGroup(outer);
  CvMMeshObj* mesh = AddMesh(inner, fixtures::Triangle, {1, 0, 0});
  CvMatrix t;
  CvMatrixIdentity(&t);
  t.mFlag = 0;
  CvMatrixScaleAfter(&t, 2, 2, 2, &t);
  // The group has to keep its own copy of the matrix, because t is overwritten for the outer group
  // next and the inner scale of 2 must still apply.
  inner->SetTransform(t);
  CvMatrixIdentity(&t);
  // Element 13 is the y translation, which is why only y grows by 5 in the expected point.
  t.m[13] = 5;
  outer->SetTransform(t);
  EXPECT_EQ(doc.GetTopLevelObject(mesh), outer);
  EXPECT_EQ(doc.GetTopLevelObject(outer), outer);
  // The document is its own top-level object, so the walk up the parents must also end properly
  // when it starts at the root.
  EXPECT_EQ(doc.GetTopLevelObject(&doc), &doc);
  // (1, 1, 0) -> mesh (2, 1, 0) -> inner x2 (4, 2, 0) -> outer (4, 7, 0).
  const CvVec3 w = WorldPoint(doc, mesh, {1, 1, 0});
  EXPECT_NEAR(w.x, 4, 1e-12);
  EXPECT_NEAR(w.y, 7, 1e-12);
  CvMatrix world;
  CvMatrix inverse;
  // The inverse has to undo the chain from the outside in: (4, 7, 0) less the outer 5 is (4, 2,
  // 0), halved is (2, 1, 0), and less the mesh offset is (1, 1, 0).
  doc.GetWorldTransform(mesh, &world, &inverse);
  CvVec3 back;
  CvMatrixTransformPoint(&inverse, &w, &back);
  EXPECT_NEAR(back.x, 1, 1e-12);
  EXPECT_NEAR(back.y, 1, 1e-12);
}

TEST_F(DocObjTest, LayerNamesAreCutOnCharacterBoundaries) {
  CvMDocObj doc;
  std::string longName;
  // The name comes to 300 bytes. The longest one kept is 255 bytes, or 85 whole characters, so the
  // remainder by 3 shows whether a character was split.
  for (int i = 0; i < 100; ++i) longName += "層";  // 3 bytes each
  doc.SetLayerName(4, longName.c_str());
  const size_t n = std::strlen(doc.GetLayerName(4));
  EXPECT_LE(n, 255u);
  EXPECT_EQ(n % 3, 0u);
  EXPECT_EQ(n, 255u);
}

TEST_F(DocObjTest, SwitchingSymmetricModeOnMovesTheModelBesideTheMirror) {
  CvMDocObj doc;
  doc.SetSymmetricMode(true);
  EXPECT_TRUE(doc.IsSymmetric());
  EXPECT_EQ(doc.mPrevSymmetric, 0);

  CvMDocObj doc2;
  // The triangle spans x 0..1; placed at x = 2 its box reaches x = 3.
  CvMMeshObj* mesh = AddMesh(&doc2, fixtures::Triangle, {2, 0, 0});
  RunCommand(doc2, [&] { doc2.SetSymmetricMode(true); });
  // The move is 8.3 to the left, so the box that reached x = 3 now ends at x = -5.3, wholly on the
  // negative side of the mirror.
  EXPECT_NEAR(Translation(mesh).x, 2 - 8.3, 1e-9);
  EXPECT_TRUE(doc2.GetGridObject()->IsSymmetric());
  // Moving the model is part of the mode switch and must not leave the mesh selected as a side
  // effect.
  EXPECT_FALSE(mesh->IsSelected());
  doc2.UndoRedo(false);
  EXPECT_FALSE(doc2.IsSymmetric());
  EXPECT_FALSE(doc2.GetGridObject()->IsSymmetric());
  EXPECT_NEAR(Translation(mesh).x, 2, 1e-9);
  // Redo has to restore the mode and the shifted position together, since either one alone would
  // leave the model on the wrong side.
  doc2.UndoRedo(true);
  EXPECT_TRUE(doc2.IsSymmetric());
  EXPECT_NEAR(Translation(mesh).x, 2 - 8.3, 1e-9);
}

TEST_F(DocObjTest, AModelAlreadyLeftOfTheMirrorIsNotMoved) {
  CvMDocObj doc;
  // The triangle is one unit wide, so its box spans x = -10 to -9 and nothing reaches the mirror.
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Triangle, {-10, 0, 0});
  RunCommand(doc, [&] { doc.SetSymmetricMode(true); });
  EXPECT_NEAR(Translation(mesh).x, -10, 1e-12);
}

TEST_F(DocObjTest, SwitchingOffWithASymmetricMeshMakesItsMirrorHalfReal) {
  CvMDocObj doc;
  doc.SetSymmetricMode(true);
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::SymmetricPair);
  mesh->SetSymmetric(1);
  // The count is taken before the switch because turning the mode off adds the mirrored faces to
  // this same list.
  const int faces = mesh->mFaces->CountElements();
  doc.SetSymmetricMode(false);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_FALSE(doc.IsSymmetric());
  EXPECT_EQ(mesh->GetSymmetric(), 0);
  EXPECT_EQ(mesh->mFaces->CountElements(), 2 * faces);
  // Once both halves are real there is no mirror plane left, so no vertex may keep the mark of
  // lying on it.
  for (CvMVertex* v : *mesh->mVertices) EXPECT_EQ(v->mFlags & kCvVtxCentre, 0u);
}

// ---------------------------------------------------------------------------
// The undo bracket

TEST_F(DocObjTest, DeletedObjectComesBackInItsPlaceAndGoesForGoodAtTheNextCommand) {
  // Follows one object through the whole cycle: deletion only detaches it, undo puts it back at
  // its old index, redo detaches it again, and the next command empties the detached list.
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {3, 0, 0});
  // The meshes were added outside any command. Committing and closing here makes them part of the
  // baseline, so the first undo returns to a scene that contains them.
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);

  ASSERT_TRUE(RunCommand(doc, [&] {
    a->SetSelected(true);
    doc.DeleteSelectedObjects();
  }));
  EXPECT_EQ(a->GetUndoState(), kCvObjDetached);
  EXPECT_EQ(doc.GetChildCount(), 2);
  ASSERT_TRUE(doc.CanUndoRedo(false));
  EXPECT_FALSE(doc.CanUndoRedo(true));

  doc.UndoRedo(false);
  ASSERT_EQ(doc.GetChildCount(), 3);
  EXPECT_EQ(doc.mChildren[1], a);  // where it was, not after its siblings
  EXPECT_EQ(doc.mChildren[2], b);
  EXPECT_EQ(a->GetParent(), &doc);
  // The restored object is marked as created, the same state a new object has, so the redo below
  // can detach it again.
  EXPECT_EQ(a->GetUndoState(), kCvObjCreated);
  EXPECT_TRUE(doc.CanUndoRedo(true));

  doc.UndoRedo(true);
  EXPECT_EQ(doc.GetChildCount(), 2);
  EXPECT_EQ(a->GetUndoState(), kCvObjDetached);
  EXPECT_EQ(doc.mDetached.mCount, 1);

  // Even a command that does nothing ends the chance to redo or undo the deletion. The pointer to
  // the deleted mesh is not used from here on.
  RunCommand(doc, [] {});
  EXPECT_EQ(doc.mDetached.mCount, 0);
  EXPECT_EQ(doc.GetChildCount(), 2);
}

// Changed, then deleted in the same command: undo brings the object back as
// it was before the command.
TEST_F(DocObjTest, AnObjectChangedAndDeletedInOneCommandComesBackUnchanged) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {1, 0, 0}, &f);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {4, 0, 0});
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  RunCommand(doc, [&] {
    b->SetSelected(true);
    doc.MoveSelectedObjects({0, 5, 0});
    b->SetLayer(2);
    a->BeginEdit();
    // The copies must be saved before the position changes, otherwise undo would bring back (7, 7,
    // 7) instead of the original point.
    f.v[1]->SaveRingUndoCopies();
    f.v[1]->SetRingPosition({7, 7, 7});
    a->SetSelected(true);
    // The second mesh is still selected from the move above, so both meshes go and only the grid
    // remains, hence the child count of 1.
    doc.DeleteSelectedObjects();
  });
  EXPECT_EQ(doc.GetChildCount(), 1);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  doc.UndoRedo(true);
  EXPECT_EQ(doc.GetChildCount(), 1);
  // A second undo after the redo must give the same scene, which shows that the saved state
  // survives being exchanged back and forth.
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
}

TEST_F(DocObjTest, CreatedObjectAlternatesBetweenDetachedAndReattached) {
  CvMDocObj doc;
  AddMesh(&doc, fixtures::Triangle);
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
  CvMObject* made = nullptr;
  RunCommand(doc, [&] {
    made = AddMesh(&doc, fixtures::Tetrahedron);
    // The mesh is added by a test helper, so the state is set by hand to make undo treat it as an
    // object this command created.
    made->SetUndoState(kCvObjCreated);
  });
  // Several rounds are run because each undo and redo flips the state the next one relies on. A
  // state left wrong in one round would show up in the following one.
  for (int i = 0; i < 3; ++i) {
    doc.UndoRedo(false);
    EXPECT_EQ(made->GetUndoState(), kCvObjDetached);
    EXPECT_EQ(doc.GetChildCount(), 2);
    doc.UndoRedo(true);
    EXPECT_EQ(made->GetUndoState(), kCvObjCreated);
    EXPECT_EQ(doc.GetChildCount(), 3);
  }
}

// Changes of many kinds are stacked in one command, so the rollback has to reverse transforms,
// layers, grouping, the symmetric mode, vertex positions and new objects together.
TEST_F(DocObjTest, AFailingCommandLeavesTheSceneAsCommittedAndNoRedo) {
  CvMDocObj doc;
  CvMGroupObj* g = AddGroup(&doc);
  CvMMeshObj* inGroup = AddMesh(g, fixtures::Triangle, {1, 1, 0});
  CvMMeshObj* a = AddMesh(&doc, fixtures::TwoTriangles, {4, 0, 0});
  CvMMeshObj* b = AddMesh(&doc, fixtures::Cube, {-4, 0, 0});
  (void)inGroup;
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
  const SceneSnapshot before = SceneSnapshot::Take(doc);

  const bool ok = RunCommand(doc, [&] {
    // Everything a command may do, then a failure.
    a->SetSelected(true);
    doc.MoveSelectedObjects({1, 2, 3});
    b->SetLayer(5);
    // The layer settings have to be saved before the count and the name change, as the rollback
    // restores them from this snapshot.
    doc.SnapshotLayers();
    doc.SetLayerCount(6);
    doc.SetLayerName(0, "changed");
    doc.SelectAllObjects(false);
    g->SetSelected(true);
    doc.UngroupSelectedObjects();
    doc.SetSymmetricMode(true);
    b->BeginEdit();
    CvMVertex* v = b->mVertices->First();
    v->SaveRingUndoCopies();
    v->SetRingPosition({9, 9, 9});
    doc.SelectAllObjects(false);
    a->SetSelected(true);
    doc.DuplicateSelectedObjects(nullptr, nullptr);
    // Confirms that every step so far succeeded, so the rollback starts from a fully changed scene
    // and is caused only by the error set next.
    EXPECT_EQ(gGlobals.mErrorState, 0);
    CvSetError(kCvErrInternal);
  });
  EXPECT_FALSE(ok);
  // RunCommand reports the failure through its result and leaves no error pending, unlike a direct
  // call of UndoRedo.
  EXPECT_EQ(gGlobals.mErrorState, 0);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  EXPECT_FALSE(doc.CanUndoRedo(true));
  // The two lists must be empty as well. An entry left behind by the ungrouping or the duplicates
  // could otherwise be acted on by a later command.
  EXPECT_EQ(doc.mDetached.mCount, 0);
  EXPECT_EQ(doc.mReparents.mCount, 0);
}

TEST_F(DocObjTest, TransformLayerAndMeshContentsAreUndoneAndRedone) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* a = AddMesh(&doc, fixtures::TwoTriangles, {0, 0, 0}, &f);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {2, 0, 0});
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
  const SceneSnapshot before = SceneSnapshot::Take(doc);

  RunCommand(doc, [&] {
    b->SetLayer(3);
    CvMatrix t;
    b->GetTransform(t);
    // The transform is saved while it is still the old one. Saving after SetTransform would make
    // undo restore the y offset of 7.
    b->SaveForUndo();
    t.m[13] = 7;
    b->SetTransform(t);
    f.v[0]->mFlags |= kCvVtxSelected;
    // The vertex was flagged directly, without a selection call, so the mesh's own record of
    // whether it has selected vertices is reset by hand. The move below then finds the vertex.
    a->mHasSelVertices = -1;
    doc.MoveSelectedObjects({0, 0, 2});
  });
  // The mesh itself is not selected, so the move changes the vertex position and not the object's
  // transform.
  EXPECT_NEAR(f.v[0]->mPos.z, 2, 1e-12);
  const SceneSnapshot after = SceneSnapshot::Take(doc);

  doc.UndoRedo(false);
  EXPECT_NEAR(f.v[0]->mPos.z, 0, 1e-12);
  EXPECT_EQ(b->GetLayer(), 0);
  EXPECT_NEAR(Translation(b).y, 0, 1e-12);
  doc.UndoRedo(true);
  ExpectSameScene(SceneSnapshot::Take(doc), after);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
}

TEST_F(DocObjTest, LayerNamesAndCountAreUndoneWithTheirSnapshot) {
  CvMDocObj doc;
  RunCommand(doc, [&] {
    doc.SnapshotLayers();
    doc.SetLayerCount(3);
    doc.SetCurrentLayer(2);
    doc.SetLayerName(2, "背景");
  });
  doc.UndoRedo(false);
  EXPECT_EQ(doc.GetLayerCount(), 1);
  EXPECT_EQ(doc.GetCurrentLayer(), 0);
  // Slot 2 lies beyond the restored count of 1, yet its name must return too, as the snapshot
  // covers the names of layers not in use.
  EXPECT_STREQ(doc.GetLayerName(2), "層");
  doc.UndoRedo(true);
  EXPECT_EQ(doc.GetLayerCount(), 3);
  EXPECT_EQ(doc.GetCurrentLayer(), 2);
  EXPECT_STREQ(doc.GetLayerName(2), "背景");
}

// Two triangles (at x 0 and 3) of one scene whose mesh-only steps undo one
// command at a time, five deep; MoveBoth is one command that lifts vertex 1
// of each to height z.
struct TwoTriangles {
  TwoTriangles() {
    doc.SetUndoDepth(6);
    a = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &fa);
    b = AddMesh(&doc, fixtures::Triangle, {3, 0, 0}, &fb);
    doc.CommitUndoPoint(true);
    doc.SetOperationOpen(false);
  }
  void MoveBoth(double z) {
    RunCommand(doc, [&] {
      // Both meshes are edited within one command, so a single undo must step both of them. Only z
      // changes; x and y are read from the vertex's current position.
      for (auto [mesh, v] : {std::pair{a, fa.v[1]}, std::pair{b, fb.v[1]}}) {
        mesh->BeginEdit();
        v->SaveRingUndoCopies();
        v->SetRingPosition({v->mPos.x, v->mPos.y, z});
      }
    });
  }
  CvMDocObj doc;
  Fixture fa;
  Fixture fb;
  CvMMeshObj* a = nullptr;
  CvMMeshObj* b = nullptr;
};

// Two edits of mesh contents only: with an undo depth above 1 the meshes
// step back one command at a time, together.
TEST_F(DocObjTest, MeshOnlyCommandsUndoOneByOneWithSeveralLevels) {
  TwoTriangles t;
  CvMDocObj& doc = t.doc;
  Fixture& fa = t.fa;
  Fixture& fb = t.fb;
  t.MoveBoth(1);
  t.MoveBoth(2);
  // Stepping back more than one command depends on this: as soon as something other than mesh
  // contents changes, only one level is left.
  EXPECT_TRUE(doc.OnlyMeshesChanged());
  ASSERT_TRUE(doc.CanUndoRedo(false));
  doc.UndoRedo(false);
  EXPECT_NEAR(fa.v[1]->mPos.z, 1, 1e-12);
  EXPECT_NEAR(fb.v[1]->mPos.z, 1, 1e-12);
  ASSERT_TRUE(doc.CanUndoRedo(false));
  doc.UndoRedo(false);
  EXPECT_NEAR(fa.v[1]->mPos.z, 0, 1e-12);
  EXPECT_NEAR(fb.v[1]->mPos.z, 0, 1e-12);
  // The heights run 0, 1, 2 over the two commands, then 1 and 0 over the two undos, and this redo
  // moves forward by one command only, back to 1.
  doc.UndoRedo(true);
  EXPECT_NEAR(fa.v[1]->mPos.z, 1, 1e-12);
  EXPECT_NEAR(fb.v[1]->mPos.z, 1, 1e-12);
}

// The allocation hook is a plain function that receives only a size, so the mesh it watches has to
// be passed through this global.
CvMMeshObj* gFirstMesh = nullptr;
void* FailOnceFirstMeshStepped(size_t bytes) {
  if (gFirstMesh != nullptr && gFirstMesh->mUndoRing.mRedoCount > 0) return nullptr;
  return std::malloc(bytes);
}

// The second mesh cannot store its step: the first one is exchanged back,
// so the scene stays as it was before the undo.
TEST_F(DocObjTest, AnUndoThatFailsHalfWayIsReversed) {
  TwoTriangles t;
  CvMDocObj& doc = t.doc;
  Fixture& fa = t.fa;
  Fixture& fb = t.fb;
  CvMMeshObj* a = t.a;
  t.MoveBoth(1);
  t.MoveBoth(2);
  doc.UndoRedo(false);
  // The comparison state is taken after one successful undo, when both vertices are at height 1.
  // The failing undo must lead back to this state, not to the one after the commands.
  const SceneSnapshot once = SceneSnapshot::Take(doc);
  gFirstMesh = a;
  CvMMeshObj::sStepTableAllocHook = FailOnceFirstMeshStepped;
  doc.UndoRedo(false);
  // The hook is static and would affect every mesh, so it is removed before the checks and before
  // the retry, which needs real memory.
  CvMMeshObj::sStepTableAllocHook = nullptr;
  gFirstMesh = nullptr;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  // The undo was called directly, so its error is still pending. It has to be cleared for the
  // retry to show its own result.
  CvClearError();
  ExpectSameScene(SceneSnapshot::Take(doc), once);
  EXPECT_NEAR(fa.v[1]->mPos.z, 1, 1e-12);
  EXPECT_NEAR(fb.v[1]->mPos.z, 1, 1e-12);
  // Nothing was lost: the undo goes through once memory is there.
  doc.UndoRedo(false);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_NEAR(fa.v[1]->mPos.z, 0, 1e-12);
  EXPECT_NEAR(fb.v[1]->mPos.z, 0, 1e-12);
}

TEST_F(DocObjTest, AMovedObjectLeavesOneLevelAndTheNextCommandEmptiesTheRings) {
  CvMDocObj doc;
  doc.SetUndoDepth(6);
  Fixture f;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &f);
  doc.CommitUndoPoint(true);
  doc.SetOperationOpen(false);
  RunCommand(doc, [&] {
    a->BeginEdit();
    f.v[1]->SaveRingUndoCopies();
    f.v[1]->SetRingPosition({1, 0, 4});
  });
  RunCommand(doc, [&] {
    a->SetSelected(true);
    // Moving the whole object changes its transform, which the mesh's ring does not hold, so the
    // scene can no longer be undone by stepping meshes alone.
    doc.MoveSelectedObjects({5, 0, 0});
  });
  EXPECT_FALSE(doc.OnlyMeshesChanged());
  RunCommand(doc, [] {});
  EXPECT_FALSE(a->CanStep(0) && a->mUndoRing.mUndoCount > 0);
  EXPECT_EQ(a->mUndoRing.mUndoCount, 0);
}

// A mesh in a group with a bone object never keeps ring steps.
class FakeBone : public CvMMeshObj {
 public:
  bool IsBoneObj() override { return true; }
};

TEST_F(DocObjTest, MeshesUnderABoneGroupKeepNoSteps) {
  CvMDocObj doc;
  doc.SetUndoDepth(6);
  CvMGroupObj* body = AddGroup(&doc);
  Fixture f;
  CvMMeshObj* skin = AddMesh(body, fixtures::Triangle, {0, 0, 0}, &f);
  // The bone is built by hand because it needs its own class. It is given a triangle since the
  // commit deletes meshes that are empty.
  auto* bone = new FakeBone();
  testsupport::MeshFactorySink sink(bone, bone->NewShader());
  fixtures::Triangle(sink);
  body->AddChild(bone);
  doc.CommitUndoPoint(true);
  doc.SetOperationOpen(false);
  RunCommand(doc, [&] {
    skin->BeginEdit();
    f.v[1]->SaveRingUndoCopies();
    f.v[1]->SetRingPosition({1, 0, 4});
  });
  // The command changed nothing but mesh contents, yet the answer is no, because the mesh shares
  // its group with a bone object.
  EXPECT_FALSE(doc.OnlyMeshesChanged());
  RunCommand(doc, [] {});
  EXPECT_EQ(skin->mUndoRing.mUndoCount, 0);
}

TEST_F(DocObjTest, CommitDeletesEmptyGroupsAndEmptyMeshes) {
  CvMDocObj doc;
  CvMGroupObj* outer = AddGroup(&doc);
  CvMGroupObj* inner = AddGroup(outer);
  (void)inner;
  auto* empty = new CvMMeshObj();
  doc.AddChild(empty);
  CvMMeshObj* kept = AddMesh(&doc, fixtures::Triangle);
  // The outer group is not empty at first, as it holds the inner one. Both must go in one commit,
  // so emptiness has to be judged from the innermost group outwards. Only the grid and the filled
  // mesh remain.
  doc.CommitUndoPoint(false);
  ASSERT_EQ(doc.GetChildCount(), 2);
  EXPECT_EQ(doc.mChildren[1], kept);
}

TEST_F(DocObjTest, DetachWithoutRoomLeavesTheObjectInPlace) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  doc.CommitUndoPoint(false);
  // Each allocation for an array of objects now fails. Detaching therefore has to secure its list
  // entry before it takes the object from its parent, or the object would belong to neither.
  CvArray<CvMObject*>::sAllocHook = [](size_t) -> void* { return nullptr; };
  doc.DetachObject(a);
  CvArray<CvMObject*>::sAllocHook = nullptr;
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(a->GetParent(), &doc);
  EXPECT_EQ(doc.GetChildCount(), 2);
  CvClearError();
}

TEST_F(DocObjTest, ViewSideAnswersFromTheScene) {
  CvMDocObj doc;
  CvViewScene* view = doc.GetViewScene();
  CvViewGridSettings grid;
  view->GetGridSettings(grid);
  EXPECT_EQ(grid.mSize, 100.0);
  EXPECT_EQ(grid.mDivisions, 10);
  CvVec3 half;
  view->GetGridHalfSize(half);
  EXPECT_EQ(half.x, 50.0);
  EXPECT_EQ(half.z, 50.0);
  EXPECT_EQ(view->GetChildCount(), 1);
  EXPECT_EQ(view->GetChild(0), doc.GetGridObject());
  EXPECT_FALSE(view->HasSelectedObject());
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {2, 0, 0});
  a->SetSelected(true);
  EXPECT_TRUE(view->HasSelectedObject());
  CvVec3 centre;
  view->GetSelectedObjectsCentre(centre);
  // The triangle is one unit wide and placed at x = 2, so its box runs from 2 to 3 and the centre
  // is 2.5.
  EXPECT_NEAR(centre.x, 2.5, 1e-12);
  CvBox box;
  view->GetObjectWorldBounds(a, box);
  EXPECT_EQ(box.mEmpty, 0);
  EXPECT_NEAR(box.mMax.x, 3, 1e-12);
}

TEST_F(DocObjTest, UndoOfABrokenMeshIsAFailedCommandNotTheEnd) {
  CvMDocObj doc;
  AddMesh(&doc, fixtures::Triangle, {-5, 0, 0});
  CvMMeshObj* bad = AddMesh(&doc, fixtures::Triangle, {5, 0, 0});
  doc.CommitUndoPoint(false);
  doc.SetOperationOpen(false);
  // A command leaves a fan count that no longer matches the lines around
  // the vertex.
  CvMVertex* v = bad->mVertices->First();
  RunCommand(doc, [&] {
    doc.SetAllObjectsSelected(true);
    bad->BeginEdit();
    // The copy is taken while the count is still right, so undo restores a consistent mesh and
    // sets the wrong count aside for the redo.
    v->SaveUndoCopy();
    v->mLineCount += 1;
  });
  doc.UndoRedo(false);
  EXPECT_EQ(gGlobals.mErrorState, 0) << "whole meshes pass the check";
  // Redo brings the wrong count back, and the mesh check must turn that into a pending error
  // instead of ending the program.
  doc.UndoRedo(true);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrUnknownFailure);
  // The failed redo leaves the raised count in place. It is corrected by hand so that the document
  // is destroyed with a consistent mesh.
  v->mLineCount -= 1;
  CvClearError();
}

// Unlike the other undo tests, this one does not commit the scene after building it, because the
// state before any commit is what it checks.
TEST_F(DocObjTest, AFreshDocumentHasNothingToUndoUntilItsFirstCommand) {
  CvMDocObj doc;
  doc.SetUndoDepth(8);
  Fixture fx;
  CvMMeshObj* mesh = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &fx);
  // The mesh was built outside any command: its ring may hold a step, yet
  // the new document offers no undo.
  EXPECT_FALSE(doc.CanUndoRedo(false));
  EXPECT_FALSE(doc.CanUndoRedo(true));
  ASSERT_TRUE(RunCommand(doc, [&] {
    mesh->BeginEdit();
    fx.v[0]->SaveUndoCopy();
    fx.v[0]->SetPosition({3.0, 0.0, 0.0});
  }));
  // The command's commit gave the mesh the document's depth.
  EXPECT_EQ(mesh->GetUndoCapacity(), 8);
  EXPECT_TRUE(doc.CanUndoRedo(false));
  doc.UndoRedo(false);
  EXPECT_EQ(fx.v[0]->mPos.x, 0.0);
}

TEST_F(DocObjTest, CoreStartUpFillsThePartFlagsAndInstallsTheHooks) {
  CvCoreStartup();
  // Start-up may be requested more than once, so a repeated call has to leave the flags and hooks
  // as the first one set them.
  CvCoreStartup();  // later calls change nothing
  int direct = 0;
  for (int i = 0; i < 20; ++i) {
    // For each index exactly one of the two lookups is true, so the second argument set is the
    // complement of the first.
    EXPECT_NE(CvPartFlagTest(0, i), CvPartFlagTest(1, i)) << i;
    direct += CvPartFlagTest(0, i) ? 1 : 0;
  }
  // The complement check alone would also pass if the first set were entirely false, so at least
  // one true entry is required.
  EXPECT_GT(direct, 0);
  EXPECT_NE(gCvMMeshRecordHooks.mRefreshVertexFlags, nullptr);
  EXPECT_NE(gCvMMeshRecordHooks.mUpdateSymmetryFlag, nullptr);
  EXPECT_NE(gCvShadowSceneHooks.mImageState, nullptr);
  EXPECT_NE(gCvShadowSceneHooks.mGridSettings, nullptr);
  EXPECT_NE(gCvShadowSceneHooks.mRayHitMappingSurface, nullptr);
  EXPECT_NE(gCvMeshDrawHooks.mBodyLineClass, nullptr);
  EXPECT_NE(CvGetTonePolygonRoutine(), nullptr);
  // The shadow pass asks the document for its picture state.
  CvMDocObj doc;
  doc.mMappingViewState = 2;
  // The hook receives the document and must return its current value. The 2 set just above shows
  // that the answer is read from this document and is not a fixed default.
  EXPECT_EQ(gCvShadowSceneHooks.mImageState(&doc), 2);
}

}  // namespace doc_obj_test
