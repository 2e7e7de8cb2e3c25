// Object selection and object-level edits: selecting, moving, deleting,
// copy, cut and paste with offsets and unit scaling, duplicate, group and
// ungroup with their undo, join.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "SceneTestUtil.h"
#include "support/DocSteps.h"
#include "support/VecExpect.h"

namespace doc_obj_op_test {

using DocObjOpTest = SceneTest;

using testsupport::Settle;

using testsupport::ExpectVec;

TEST_F(DocObjOpTest, SelectingAllNeverSelectsTheGridAndInvertingNeverTouchesIt) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle);
  doc.SelectAllObjects(true);
  EXPECT_FALSE(doc.GetGridObject()->IsSelected());
  EXPECT_TRUE(a->IsSelected());
  EXPECT_TRUE(b->IsSelected());
  // Clearing one of the two makes the selection mixed, so the invert has to work both ways: a goes
  // from off to on and b from on to off, while the grid, off before, stays off.
  a->SetSelected(false);
  doc.InvertObjectSelection();
  EXPECT_FALSE(doc.GetGridObject()->IsSelected());
  EXPECT_TRUE(a->IsSelected());
  EXPECT_FALSE(b->IsSelected());
  CvArray<CvMObject*> selected;
  // The return value is the number of objects found. A grid picked up by the invert would make it
  // 2.
  EXPECT_EQ(doc.GetSelectedObjects(selected), 1);
  EXPECT_EQ(selected[0], a);
}

TEST_F(DocObjOpTest, SelectingObjectsClearsTheElementSelection) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &f);
  // The flag is written straight onto the vertex, so mHasSelVertices is set to -1 along with it.
  // The tests here that select vertices by hand do both before calling the document.
  f.v[0]->mFlags |= kCvVtxSelected;
  a->mHasSelVertices = -1;
  int first = -1;
  int count = -1;
  doc.CountMeshesWithSelection(&first, &count);
  // The mesh is child 1 of the document, behind the grid, so the 0 is its place among the meshes
  // and not its child index.
  EXPECT_EQ(first, 0);
  EXPECT_EQ(count, 1);
  doc.SetAllObjectsSelected(true);
  EXPECT_EQ(f.v[0]->mFlags & kCvVtxSelected, 0u);
  doc.CountMeshesWithSelection(&first, &count);
  EXPECT_EQ(count, 0);
  EXPECT_TRUE(a->IsSelected());
}

TEST_F(DocObjOpTest, CollectionsWalkGroupsAndHonourShownLayers) {
  CvMDocObj doc;
  CvMGroupObj* g = AddGroup(&doc);
  CvMMeshObj* inner = AddMesh(g, fixtures::Triangle);
  CvMMeshObj* top = AddMesh(&doc, fixtures::Triangle);
  top->mLayer = 2;
  CvArray<CvMObject*> meshes;
  doc.CollectMeshes(&doc, meshes);
  ASSERT_EQ(meshes.mCount, 2);
  // The walk goes down into a group before moving on to the next sibling. The group was added
  // first, so its mesh comes ahead of the top one.
  EXPECT_EQ(meshes[0], inner);
  EXPECT_EQ(meshes[1], top);
  CvArray<CvMObject*> all;
  doc.CollectAllObjects(&doc, all);
  ASSERT_EQ(all.mCount, 4);  // document, group, its mesh, the top mesh; no grid
  EXPECT_EQ(all[0], &doc);
  EXPECT_EQ(all[1], g);
  doc.mLayerShown[2] = 0;
  doc.SetShownLayersOnly(true);
  // Emptied by hand so that the count below covers this call alone. Only the top mesh was put on
  // layer 2, so the mesh in the group is the one left.
  meshes.mCount = 0;
  doc.CollectMeshes(&doc, meshes);
  ASSERT_EQ(meshes.mCount, 1);
  EXPECT_EQ(meshes[0], inner);
}

TEST_F(DocObjOpTest, TheObjectSelectedFirstComesFirst) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Tetrahedron);
  // Both within the same clock tick: the sequence still orders them.
  CvGetHost().tickCount = [] { return 500u; };
  // b is the later child but is selected first. The expected order is therefore the reverse of the
  // child order, which a plain walk over the children could not produce.
  b->SetSelected(true);
  a->SetSelected(true);
  CvArray<CvMObject*> first;
  CvArray<CvMObject*> second;
  doc.CollectMeshesOfTwoSelected(first, second);
  ASSERT_EQ(first.mCount, 1);
  ASSERT_EQ(second.mCount, 1);
  EXPECT_EQ(first[0], b);
  EXPECT_EQ(second[0], a);
}

TEST_F(DocObjOpTest, SymmetricObjectsMoveOnlyAlongTheMirrorPlane) {
  CvMDocObj doc;
  doc.SetSymmetricMode(true);
  CvMMeshObj* sym = AddMesh(&doc, fixtures::SymmetricPair);
  sym->SetSymmetric(1);
  CvMMeshObj* plain = AddMesh(&doc, fixtures::Triangle, {-5, 0, 0});
  Settle(doc);
  // Both objects end at (0, 2, 0), for different reasons. The symmetric one loses the x part of
  // the move and keeps only y, while the plain one takes the whole move and goes from x = -5 to -5
  // + 5 = 0.
  RunCommand(doc, [&] {
    doc.SelectAllObjects(true);
    doc.MoveSelectedObjects({5, 2, 0});
  });
  ExpectVec(Translation(sym), {0, 2, 0});
  ExpectVec(Translation(plain), {0, 2, 0});
}

TEST_F(DocObjOpTest, MovingWithObjectsAndVerticesSelectedMovesOnlyTheVertices) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &f);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {3, 0, 0});
  CvMatrix t;
  CvMatrixIdentity(&t);
  // The doubled frame makes world and local distances differ, so a move applied without conversion
  // would show up: vertex 1 would land at x = 5 instead of 1 + 4 / 2 = 3.
  CvMatrixScaleAfter(&t, 2, 2, 2, &t);
  a->SetTransform(t);
  Settle(doc);
  RunCommand(doc, [&] {
    // An object and a vertex of another mesh are selected at the same time. The vertex selection
    // wins, so b keeps its place at x = 3.
    b->SetSelected(true);
    f.v[1]->mFlags |= kCvVtxSelected;
    a->mHasSelVertices = -1;
    doc.MoveSelectedObjects({4, 0, 0});
  });
  ExpectVec(Translation(b), {3, 0, 0});
  // The world move of 4 is 2 in the mesh's own, doubled frame.
  ExpectVec(f.v[1]->mPos, {3, 0, 0});
  doc.UndoRedo(false);
  ExpectVec(f.v[1]->mPos, {1, 0, 0});
}

TEST_F(DocObjOpTest, MovingVerticesWithTheLeftRightFollowOnTakesTheMirrorPlaceAlong) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* a = AddMesh(&doc, fixtures::SymmetricPair, {0, 0, 0}, &f);
  Settle(doc);
  // The mode is the owner's value, read at each move.
  int mode = 1;
  doc.UseMirrorFollowMode(&mode);
  // Vertex 2 (1,0,0) moves; 4 (-1,0,0) is at its mirror place and follows.
  RunCommand(doc, [&] {
    f.v[2]->mFlags |= kCvVtxSelected;
    a->mHasSelVertices = -1;
    doc.MoveSelectedObjects({1, 0, 2});
  });
  EXPECT_EQ(gGlobals.mErrorState, 0);
  // The follower gets the mirrored offset: x is negated and z is kept. The move (1, 0, 2) takes
  // vertex 2 from x = 1 to 2, and its partner gets (-1, 0, 2), from x = -1 to -2. Vertices 3 and 5
  // are neither selected nor mirror places of a selected vertex, so they stay.
  ExpectVec(f.v[2]->mPos, {2, 0, 2});
  ExpectVec(f.v[4]->mPos, {-2, 0, 2});
  ExpectVec(f.v[3]->mPos, {1, 1, 0});
  ExpectVec(f.v[5]->mPos, {-1, 1, 0});
  // The followed mark is only working state of one move. None may be left on any vertex once the
  // command is done.
  for (CvMVertex* v : f.v) EXPECT_EQ(v->mFlags & kCvVtxFollowed, 0u);
  doc.UndoRedo(false);
  ExpectVec(f.v[2]->mPos, {1, 0, 0});
  ExpectVec(f.v[4]->mPos, {-1, 0, 0});
  // With the mode off the mirror place stays.
  mode = 0;
  RunCommand(doc, [&] {
    f.v[2]->mFlags |= kCvVtxSelected;
    a->mHasSelVertices = -1;
    doc.MoveSelectedObjects({1, 0, 0});
  });
  ExpectVec(f.v[4]->mPos, {-1, 0, 0});
}

// ---------------------------------------------------------------------------
// Copy, cut and paste

TEST_F(DocObjOpTest, PasteLandsOneDivisionUpAndBackAndIsTheOnlySelection) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {1, 2, 3});
  CvMMeshObj* other = AddMesh(&doc, fixtures::Triangle, {7, 0, 0});
  Settle(doc);
  RunCommand(doc, [&] {
    a->SetSelected(true);
    doc.CopySelectedObjects();
  });
  EXPECT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
  // Selected between copy and paste, to show that the paste drops the whole earlier selection and
  // not just that of the copied object.
  other->SetSelected(true);
  RunCommand(doc, [&] { doc.PasteObjects(nullptr); });
  ASSERT_EQ(doc.GetChildCount(), 4);
  CvMObject* pasted = doc.mChildren[3];
  ExpectVec(Translation(pasted), {1, 12, 13});  // grid 100 / 10 divisions
  EXPECT_TRUE(pasted->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  EXPECT_FALSE(other->IsSelected());
  EXPECT_EQ(pasted->GetUndoState(), kCvObjCreated);
  // One copy pastes many times.
  RunCommand(doc, [&] { doc.PasteObjects(nullptr); });
  ASSERT_EQ(doc.GetChildCount(), 5);
  // The offset is added to the copied place and not to the previous paste, so the second paste
  // lands exactly on the first: y = 2 + 10 and z = 3 + 10 again.
  ExpectVec(Translation(doc.mChildren[4]), {1, 12, 13});
  // Each paste is a command of its own, so one undo takes back the second and leaves the first: 5
  // children become 4.
  doc.UndoRedo(false);
  EXPECT_EQ(doc.GetChildCount(), 4);
}

TEST_F(DocObjOpTest, PasteAtAGivenPositionAndTheMangaOffset) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {1, 0, 0});
  Settle(doc);
  a->SetSelected(true);
  doc.CopySelectedObjects();
  // The argument is an offset from the copied object's place, not an absolute position: (1, 0, 0)
  // plus (0, 0, -2) gives (1, 0, -2).
  const CvVec3 at{0, 0, -2};
  RunCommand(doc, [&] { doc.PasteObjects(&at); });
  ExpectVec(Translation(doc.mChildren[2]), {1, 0, -2});

  CvPrefs prefs;
  prefs.mNewMode = 2;
  // The document takes its mode from the preferences while it is being constructed. The pointer is
  // set just for that and cleared right after, and the document still answers with the manga
  // offset later on.
  gGlobals.mPrefs = &prefs;
  CvMDocObj manga;
  gGlobals.mPrefs = nullptr;
  CvVec3 offset;
  manga.GetDefaultPasteOffset(offset);
  ExpectVec(offset, {-10, 10, 0});
  doc.GetDefaultPasteOffset(offset);
  ExpectVec(offset, {0, 10, 10});
  // Objects copied outside manga mode are not pasted into it.
  manga.PasteObjects(nullptr);
  // The one child is the document's own grid, so nothing was added.
  EXPECT_EQ(manga.GetChildCount(), 1);
}

// A unit conversion: from and to are mLengthUnit values of the source and target documents, and
// scale is the factor expected on both the size and the position of the pasted object.
struct UnitCase {
  int from;
  int to;
  double scale;
};

TEST_F(DocObjOpTest, PastedObjectsAreScaledIntoTheDocumentsUnit) {
  // The first two cases are inverses of each other, 0.1 and 10. The last factor is written as a
  // quotient and comes to about 0.0833.
  const UnitCase cases[] = {{2, 3, 0.1}, {3, 2, 10.0}, {4, 3, 100.0}, {0, 3, 1.0}, {5, 6, 0.03280839895 / 0.3937007874}};
  for (const UnitCase& c : cases) {
    for (bool cut : {false, true}) {
      // Packs the case into one number for the failure message: from 2 to 3 with cut reads 231,
      // and with copy 230.
      SCOPED_TRACE(c.from * 100 + c.to * 10 + cut);
      CvMDocObj source;
      source.mLengthUnit = c.from;
      CvMMeshObj* a = AddMesh(&source, fixtures::Triangle, {1, 0, 0});
      Settle(source);
      RunCommand(source, [&] {
        a->SetSelected(true);
        if (cut) {
          source.CutSelectedObjects();
        } else {
          source.CopySelectedObjects();
        }
      });
      // After a cut only the grid is left in the source. After a copy the triangle is still there
      // as well.
      EXPECT_EQ(source.GetChildCount(), cut ? 1 : 2);
      CvMDocObj target;
      target.mLengthUnit = c.to;
      // A zero offset replaces the default one, so the pasted translation shows the unit factor
      // alone: x = 1 becomes 1 * scale.
      const CvVec3 zero{0, 0, 0};
      RunCommand(target, [&] { target.PasteObjects(&zero); });
      ASSERT_EQ(target.GetChildCount(), 2);
      CvMatrix t;
      target.mChildren[1]->GetTransform(t);
      EXPECT_NEAR(t.m[0], c.scale, 1e-12);
      EXPECT_NEAR(t.m[5], c.scale, 1e-12);
      EXPECT_NEAR(t.m[12], c.scale, 1e-12);  // positions scale with the unit too
      if (cut) {
        // The cut can still be undone in the source after its objects were pasted into another
        // document.
        source.UndoRedo(false);
        EXPECT_EQ(source.GetChildCount(), 2);
      }
    }
  }
}

TEST_F(DocObjOpTest, TheClipboardOutlivesTheDocumentItCameFrom) {
  auto source = std::make_unique<CvMDocObj>();
  CvMMeshObj* a = AddMesh(source.get(), fixtures::Cube, {2, 0, 0});
  a->SetSelected(true);
  source->CopySelectedObjects();
  // The source document and its mesh are destroyed before the paste. The 8 cube vertices found
  // later can only come from data the clipboard keeps for itself.
  source.reset();
  CvMDocObj target;
  RunCommand(target, [&] { target.PasteObjects(nullptr); });
  ASSERT_EQ(target.GetChildCount(), 2);
  auto* pasted = static_cast<CvMMeshObj*>(target.mChildren[1]);
  EXPECT_EQ(pasted->mVertices->CountElements(), 8);
}

TEST_F(DocObjOpTest, PastingLeavesTheClipboardAsItWas) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {1, 0, 0});
  a->SetSelected(true);
  doc.CopySelectedObjects();
  // The very object the clipboard holds is remembered, so that the checks below can tell it apart
  // from a replacement with equal contents.
  CvMObject* held = CvMClipboard::Get().mObjects[0];
  const CvVec3 before = Translation(held);
  const bool ok = RunCommand(doc, [&] {
    doc.PasteObjects(nullptr);
    // An error raised after the paste makes the whole command fail. RunCommand returns false and
    // the pasted object is taken out again, which leaves 2 children: the grid and a.
    CvSetError(kCvErrInternal);
  });
  EXPECT_FALSE(ok);
  EXPECT_EQ(doc.GetChildCount(), 2);
  ASSERT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
  EXPECT_EQ(CvMClipboard::Get().mObjects[0], held);
  // The default paste offset must have been applied to a copy. Had it moved the held object, every
  // further paste would start from the shifted place.
  ExpectVec(Translation(held), before);
  EXPECT_FALSE(held->IsSelected() && held->GetParent() != nullptr);
}

TEST_F(DocObjOpTest, DuplicateThenUndoRemovesTheDuplicates) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {2, 0, 0});
  Settle(doc);
  // The key goes in as an original and comes back as its duplicate. Duplicates are appended in
  // child order, so that of a is child 3 and that of b is child 4.
  CvMObject* key = b;
  RunCommand(doc, [&] {
    a->SetSelected(true);
    b->SetSelected(true);
    doc.DuplicateSelectedObjects(nullptr, &key);
  });
  ASSERT_EQ(doc.GetChildCount(), 5);
  EXPECT_EQ(key, doc.mChildren[4]);
  EXPECT_FALSE(a->IsSelected());
  ExpectVec(Translation(doc.mChildren[4]), {2, 10, 10});
  doc.UndoRedo(false);
  EXPECT_EQ(doc.GetChildCount(), 3);
  doc.UndoRedo(true);
  EXPECT_EQ(doc.GetChildCount(), 5);
}

// ---------------------------------------------------------------------------
// Grouping

TEST_F(DocObjOpTest, GroupingOneObjectWithoutAKeyDoesNothing) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  a->SetSelected(true);
  // The nullptr result tells the caller that no group was made. The 2 children are still the grid
  // and a.
  EXPECT_EQ(doc.GroupSelectedObjects(nullptr), nullptr);
  EXPECT_EQ(doc.GetChildCount(), 2);
}

TEST_F(DocObjOpTest, GroupingKeepsWorldPlacesAndIsUndoneAndRedone) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {1, 0, 0});
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {0, 3, 0});
  CvMMeshObj* c = AddMesh(&doc, fixtures::Triangle, {0, 0, 5});
  CvMatrix t;
  b->GetTransform(t);
  // The scale of b makes the world place check stricter. It is applied ahead of the translation,
  // so b stays at (0, 3, 0) and its point (1, 1, 0) lies at (2, 5, 0) in the world. Grouping has
  // to rework the child transforms so that this point does not move.
  CvMatrixScaleBefore(&t, 2, 2, 2, &t);
  b->SetTransform(t);
  Settle(doc);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  const CvVec3 wa = WorldPoint(doc, a, {1, 1, 0});
  const CvVec3 wb = WorldPoint(doc, b, {1, 1, 0});

  CvMGroupObj* group = nullptr;
  RunCommand(doc, [&] {
    b->SetSelected(true);
    a->SetSelected(true);
    group = doc.GroupSelectedObjects(nullptr);
  });
  ASSERT_NE(group, nullptr);
  ASSERT_EQ(doc.GetChildCount(), 3);  // grid, c, group
  EXPECT_EQ(doc.mChildren[2], group);
  ASSERT_EQ(group->GetChildCount(), 2);
  EXPECT_EQ(group->mChildren[0], a);  // in child order
  EXPECT_EQ(group->mChildren[1], b);
  EXPECT_TRUE(group->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  ExpectVec(Translation(group), {0, 3, 0});  // b was selected first: the reference
  ExpectVec(WorldPoint(doc, a, {1, 1, 0}), wa);
  ExpectVec(WorldPoint(doc, b, {1, 1, 0}), wb);
  const SceneSnapshot grouped = SceneSnapshot::Take(doc);

  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  // Undo detaches the group but does not delete it. That is why its state can still be read
  // through the pointer, and why redo can bring the grouped scene back.
  EXPECT_EQ(group->GetUndoState(), kCvObjDetached);
  doc.UndoRedo(true);
  ExpectSameScene(SceneSnapshot::Take(doc), grouped);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  // The next command drops the undone group for good.
  RunCommand(doc, [] {});
  EXPECT_EQ(doc.mDetached.mCount, 0);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  (void)c;
}

TEST_F(DocObjOpTest, AGroupKeyedOnASymmetricObjectTakesItsFrame) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {4, 0, 0});
  CvMMeshObj* s = AddMesh(&doc, fixtures::SymmetricPair, {0, 6, 0});
  s->SetSymmetric(1);
  // a is selected first and is also passed as the key. Either of these alone would put the group
  // at (4, 0, 0), so (0, 6, 0) shows that symmetry outranks both.
  a->SetSelected(true);
  s->SetSelected(true);
  CvMGroupObj* g = doc.GroupSelectedObjects(a);
  ASSERT_NE(g, nullptr);
  // The key is not symmetric, so the symmetric object is the reference.
  ExpectVec(Translation(g), {0, 6, 0});
}

TEST_F(DocObjOpTest, UngroupingIsUndoneWithTheGroupAndItsChildOrder) {
  CvMDocObj doc;
  CvMMeshObj* before1 = AddMesh(&doc, fixtures::Triangle);
  // The group sits between two meshes on purpose: undo has to put it back in the middle of the
  // child list, not at the end.
  CvMGroupObj* g = AddGroup(&doc);
  CvMMeshObj* after1 = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* x = AddMesh(g, fixtures::Triangle, {1, 0, 0});
  CvMMeshObj* y = AddMesh(g, fixtures::Tetrahedron, {0, 1, 0});
  CvMatrix t;
  CvMatrixIdentity(&t);
  // Element 14 is the z translation, so x, at (1, 0, 0) in the group, lies at (1, 0, 9) in the
  // world and must still be there once it is a direct child of the document.
  t.m[14] = 9;
  g->SetTransform(t);
  Settle(doc);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  const CvVec3 wx = WorldPoint(doc, x, {0, 0, 0});

  RunCommand(doc, [&] {
    g->SetSelected(true);
    doc.UngroupSelectedObjects();
  });
  // Four children lose the group and gain its two members: 4 - 1 + 2 = 5. The members are appended
  // at the end and do not take the group's old place.
  ASSERT_EQ(doc.GetChildCount(), 5);  // grid, before1, after1, x, y
  EXPECT_EQ(doc.mChildren[3], x);
  EXPECT_EQ(doc.mChildren[4], y);
  EXPECT_TRUE(x->IsSelected());
  EXPECT_EQ(g->GetUndoState(), kCvObjDetached);
  ExpectVec(WorldPoint(doc, x, {0, 0, 0}), wx);
  const SceneSnapshot ungrouped = SceneSnapshot::Take(doc);

  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
  EXPECT_EQ(g->GetParent(), &doc);
  EXPECT_FALSE(x->IsSelected());  // objects in groups are never selected
  doc.UndoRedo(true);
  ExpectSameScene(SceneSnapshot::Take(doc), ungrouped);
  // Committed: the empty group goes, its former children stay.
  RunCommand(doc, [] {});
  EXPECT_EQ(doc.mDetached.mCount, 0);
  ExpectSameScene(SceneSnapshot::Take(doc), ungrouped);
  (void)before1;
  (void)after1;
}

TEST_F(DocObjOpTest, UngroupingWithNothingToDoOnlyBeeps) {
  CvMDocObj doc;
  AddMesh(&doc, fixtures::Triangle);
  int beeps = 0;
  CvGetHost().beep = [&] { ++beeps; };
  // The mesh exists but nothing is selected, so the command has no group to open. It reports this
  // with one beep and leaves the scene alone.
  doc.UngroupSelectedObjects();
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(doc.GetChildCount(), 2);
}

TEST_F(DocObjOpTest, JoiningASingleMeshInAGroupLiftsItOutAndIsUndone) {
  CvMDocObj doc;
  CvMGroupObj* g = AddGroup(&doc);
  CvMMeshObj* m = AddMesh(g, fixtures::Triangle, {1, 0, 0});
  CvMatrix t;
  CvMatrixIdentity(&t);
  // Element 13 is the y translation: the mesh at x = 1 inside the group lies at (1, 4, 0) in the
  // world, and lifting it out must carry the 4 over into its own transform.
  t.m[13] = 4;
  g->SetTransform(t);
  Settle(doc);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  const CvVec3 w = WorldPoint(doc, m, {0, 0, 0});
  RunCommand(doc, [&] {
    g->SetSelected(true);
    doc.JoinObjects(1);
  });
  ASSERT_EQ(doc.GetChildCount(), 2);
  // With a single mesh there is nothing to merge, so the same object is moved up to the document
  // and the pointer stays good. The emptied group is detached for undo.
  EXPECT_EQ(doc.mChildren[1], m);
  EXPECT_TRUE(m->IsSelected());
  ExpectVec(WorldPoint(doc, m, {0, 0, 0}), w);
  EXPECT_EQ(g->GetUndoState(), kCvObjDetached);
  doc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(doc), before);
}

TEST_F(DocObjOpTest, JoiningTwoSelectedObjectsMakesOneMeshAndUndoBringsBothBack) {
  CvMDocObj doc;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Tetrahedron, {3, 0, 0});
  Settle(doc);
  const SceneSnapshot before = SceneSnapshot::Take(doc);
  ASSERT_TRUE(RunCommand(doc, [&] {
    a->SetSelected(true);
    b->SetSelected(true);
    doc.JoinObjects(1);
  }));
  EXPECT_EQ(gGlobals.mErrorState, 0);
  CvArray<CvMObject*> meshes;
  doc.CollectMeshes(&doc, meshes);
  ASSERT_EQ(meshes.mCount, 1);
  CvMMeshObj* joined = static_cast<CvMMeshObj*>(meshes[0]);
  // The joined mesh has the sum of both parts: 3 + 4 vertices and 1 + 4 faces. Unlike the single
  // mesh case, it counts as a newly created object.
  EXPECT_EQ(joined->mVertices->CountElements(), 7);
  EXPECT_EQ(joined->mFaces->CountElements(), 5);
  EXPECT_EQ(joined->GetUndoState(), kCvObjCreated);
  doc.UndoRedo(false);
  const SceneSnapshot after = SceneSnapshot::Take(doc);
  // The loop indexes both snapshots with one counter, so their sizes must agree before it starts.
  // Lines and faces are compared in full, positions only by their number.
  ASSERT_EQ(after.nodes.size(), before.nodes.size());
  for (size_t i = 0; i < before.nodes.size(); ++i) {
    EXPECT_EQ(after.nodes[i].lines, before.nodes[i].lines) << i;
    EXPECT_EQ(after.nodes[i].faces, before.nodes[i].faces) << i;
    EXPECT_EQ(after.nodes[i].positions.size(), before.nodes[i].positions.size()) << i;
  }
}

TEST_F(DocObjOpTest, LinesAreSelectedByKindOnEditableLayersOnly) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* open = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &f);
  CvMMeshObj* frozen = AddMesh(&doc, fixtures::Triangle, {3, 0, 0});
  frozen->mLayer = 1;
  doc.mLayerEditable[1] = 0;
  // The object starts out selected to show that selecting lines clears the object selection.
  open->SetSelected(true);
  doc.SelectLinesByWidth(false, 4, 0.0, 0.0);  // border lines
  EXPECT_EQ(gGlobals.mErrorState, 0);
  EXPECT_FALSE(open->IsSelected());
  EXPECT_TRUE(open->HasSelectedLines());
  EXPECT_FALSE(frozen->HasSelectedLines());
  int lines = 0;
  for (CvMLine* l : *open->mLines) lines += (l->mFlags & kCvLineSelected) != 0;
  // A lone triangle has no neighbouring face on any edge, so all three of its lines count as
  // border lines.
  EXPECT_EQ(lines, 3);
  // By width: (3, -1) takes exactly width 3, on the editable layer only.
  for (CvMMeshObj* m : {open, frozen}) {
    // Bits 16 to 23 of the line flags hold the width. They are cleared on each line first, then
    // the first line of each mesh gets 3, stored as 3 << 16 = 0x30000.
    for (CvMLine* l : *m->mLines) l->mFlags &= ~0xff0000u;
    m->mLines->First()->mFlags |= 3u << 16;
  }
  doc.SelectLinesByWidth(false, 6, 3.0, -1.0);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  // The earlier call left all three lines selected. Now only the first may be, so this call
  // replaces the line selection and does not add to it.
  for (CvMLine* l : *open->mLines) EXPECT_EQ((l->mFlags & kCvLineSelected) != 0, l == open->mLines->First());
  EXPECT_FALSE(frozen->HasSelectedLines());
  doc.SelectLinesByWidth(true, 7, 0.0, 0.0);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrSoft);
}

TEST_F(DocObjOpTest, GroupingAllWithAHiddenLayerInUseOnlyBeeps) {
  CvMDocObj doc;
  AddMesh(&doc, fixtures::Triangle);
  AddMesh(&doc, fixtures::Triangle);
  doc.SetLayerCount(2);
  // Neither mesh is moved to layer 1. Having a hidden layer within the layer count is enough to
  // stop the command.
  doc.mLayerShown[1] = 0;
  int beeps = 0;
  CvGetHost().beep = [&] { ++beeps; };
  doc.GroupAllAndSelectWideLines();
  EXPECT_EQ(beeps, 1);
  // The grid and the two meshes are still direct children, so no group was made before the command
  // gave up.
  EXPECT_EQ(doc.GetChildCount(), 3);
  EXPECT_FALSE(doc.HasSelectedObject());
}

TEST_F(DocObjOpTest, UndoDeselectsObjectsWhenElementsComeBackSelected) {
  CvMDocObj doc;
  Fixture f;
  CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle, {0, 0, 0}, &f);
  CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {3, 0, 0});
  Settle(doc);
  RunCommand(doc, [&] {
    f.v[1]->mFlags |= kCvVtxSelected;
    a->InvalidateSelectionCache();
    doc.MoveSelectedObjects({0, 1, 0});
  });
  // Selected after the move, outside any command. The undo then brings back a selected vertex in
  // a, and the object selection gives way to it.
  b->SetSelected(true);
  doc.UndoRedo(false);
  EXPECT_FALSE(b->IsSelected());
  EXPECT_TRUE(a->HasSelectedVertices());
}

TEST_F(DocObjOpTest, RemovingAnObjectDeletesTheParentsItLeavesEmpty) {
  CvMDocObj doc;
  CvMGroupObj* outer = AddGroup(&doc);
  CvMGroupObj* inner = AddGroup(outer);
  CvMMeshObj* m = AddMesh(inner, fixtures::Triangle);
  AddMesh(&doc, fixtures::Triangle);
  // Taking m out empties the inner group, and deleting that one empties the outer group, so the
  // removal climbs two levels. Both group pointers are dead after this call.
  doc.RemoveObjectAndEmptyParents(m);
  EXPECT_EQ(m->GetParent(), nullptr);
  EXPECT_EQ(doc.GetChildCount(), 2);  // grid and the other mesh
  // The removed object itself is not deleted: it comes back without a parent and belongs to the
  // caller.
  delete m;
}

}  // namespace doc_obj_op_test
