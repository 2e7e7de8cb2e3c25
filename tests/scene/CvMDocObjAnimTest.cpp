// The document's animation: rows, key edits, frames, the edit restriction,
// animation undo, animation files through a package, the camera animation,
// object replacement and axis scaling.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SceneTestUtil.h"
#include "anim/CvMAnim.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"
#include "support/TempFolder.h"
#include "tests/core/RecordBytes.h"

namespace doc_obj_anim_test {

// Puts meshes into a document, animates them and checks rows, keys, frames, undo, files, the
// camera and object replacement through the document's own calls. Animate gives each listed object
// a row in list order, KeysAt and SlideX then replace that row's keys, and Frames and
// SelectedFrames read the result back for comparison. Rows are numbered across the whole document,
// while an animation object may own several of them, and much of what is tested is that the two
// numberings stay in step. Refusals show up as return codes and as beeps, which the fixture
// counts.
class AnimTest : public SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    // The host's beep is replaced by a counter, so a test can tell a refused edit from a silent
    // one.
    CvGetHost().beep = [this] { ++mBeeps; };
    // The document reads the tool level through this global pointer, so a test changes the level
    // by writing to mPrefs.
    gGlobals.mPrefs = &mPrefs;
    mPrefs.mAnimToolLevel = 1;
  }

  // Selects the objects in the given order and animates them; every one
  // gets one object track.
  void Animate(std::initializer_list<CvMObject*> objects) {
    // Rows follow the order of selection, so an earlier selection is dropped first to make the
    // list alone decide it.
    mDoc.SetAllObjectsSelected(false);
    for (CvMObject* o : objects) o->SetSelected(true);
    ASSERT_TRUE(mDoc.AnimateSelected(nullptr));
    ASSERT_EQ(gGlobals.mErrorState, 0);
  }

  // Keys of one row at the given frames, the listed ones selected.
  void KeysAt(int row, std::vector<int> frames, std::vector<int> selected = {}) {
    CvMAnimTrack* track = mDoc.FindTrack(row, nullptr);
    ASSERT_NE(track, nullptr);
    // Animating leaves a key at frame 0, which would otherwise mix with the frames asked for.
    track->DeleteAllKeys();
    for (int f : frames) {
      auto* key = track->NewKey();
      ASSERT_TRUE(track->InsertKey(f, key));
      for (int s : selected) {
        if (s == f) key->SetSelected(1);
      }
    }
  }

  std::vector<int> Frames(int row) {
    char name[256];
    // The 8 is only a starting size: a row may hold more keys. The name is fetched because the
    // call delivers both, and is then dropped.
    CvArray<int> frames(8);
    mDoc.GetTrackInfo(row, nullptr, name, frames);
    return std::vector<int>(frames.begin(), frames.end());
  }

  std::vector<int> SelectedFrames(int row) {
    std::vector<int> out;
    for (CvMAnimKey* k : mDoc.FindTrack(row, nullptr)->GetKeys()) {
      if (k->IsSelected() != 0) out.push_back(k->GetFrame());
    }
    return out;
  }

  // The object moves along x: x0 at frame 0, x1 at `frame`.
  void SlideX(CvMObject* object, int row, int frame, double x0, double x1) {
    CvMAnimTrack* track = mDoc.FindTrack(row, nullptr);
    track->DeleteAllKeys();
    for (auto [f, x] : {std::pair{0, x0}, std::pair{frame, x1}}) {
      auto* key = static_cast<CvMAnimObjectKey*>(track->NewKey());
      // Starting from the object's present placement leaves x, in element 12, as the only
      // difference between the two keys.
      object->GetTransform(key->mTransform);
      key->mTransform.m[12] = x;
      ASSERT_TRUE(track->InsertKey(f, key));
    }
  }

  CvPrefs mPrefs;
  CvMDocObj mDoc;
  int mBeeps = 0;
};

// ---------------------------------------------------------------------------
// Rows

TEST_F(AnimTest, AnimatingGivesEachObjectARowInSelectionOrderAndLeavesNothingSelected) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle, {1, 0, 0});
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle, {2, 0, 0});
  // A document without animation still counts one frame.
  EXPECT_EQ(mDoc.GetFrameCount(true), 1);
  EXPECT_FALSE(mDoc.HasAnimation());
  Animate({b, a});
  ASSERT_EQ(mDoc.GetTrackCount(), 2);
  int owner = -1;
  EXPECT_EQ(mDoc.FindTrack(0, &owner)->GetKind(), kCvAnimObject);
  EXPECT_EQ(mDoc.mAnim->GetObjects()[owner]->GetObjects()[0], b);
  // The result is the index of the animation object: b was selected first and has 0, so a has 1.
  EXPECT_EQ(mDoc.FindAnimObjOf(a, false), 1);
  EXPECT_EQ(Frames(0), std::vector<int>{0});
  // The key at frame 0 holds the object's placement.
  auto* key = static_cast<CvMAnimObjectKey*>(mDoc.FindAnimKey(0, 1));
  EXPECT_DOUBLE_EQ(key->mTransform.m[12], 1.0);
  EXPECT_FALSE(mDoc.HasSelectedObject());
  // Animating an animated object again is refused and adds nothing.
  a->SetSelected(true);
  EXPECT_FALSE(mDoc.AnimateSelected(nullptr));
  EXPECT_EQ(mDoc.GetTrackCount(), 2);
  EXPECT_FALSE(mDoc.AnimateSelected(nullptr));  // nothing selected now
  EXPECT_TRUE(mDoc.HasAnimation());
}

TEST_F(AnimTest, DeletingAnAnimationObjectRenumbersTheRowsInTheirOrder) {
  // Three animation objects of two rows each: rows 0-5.
  const char* names[] = {"a0", "a1", "b0", "b1", "c0", "c1"};
  for (int o = 0; o < 3; ++o) {
    auto* animObj = new CvMAnimObj();
    for (int t = 0; t < 2; ++t) {
      auto* track = new CvMAnimTrack();
      // Row numbers run on across the objects: object 1 gets 2 * 1 + 0 = 2 and 2 * 1 + 1 = 3.
      track->Set(2 * o + t, kCvAnimObject, names[2 * o + t]);
      animObj->GetTracks().Add(track);
    }
    mDoc.mAnim->GetObjects().Add(animObj);
  }
  // Deleting object 1 removes rows 2 and 3. The rows of c, 4 and 5, have to close the gap and
  // become 2 and 3, with c0 still before c1.
  ASSERT_TRUE(mDoc.DeleteAnimObj(1));
  ASSERT_EQ(mDoc.GetTrackCount(), 4);
  const char* expected[] = {"a0", "a1", "c0", "c1"};
  for (int row = 0; row < 4; ++row) {
    char name[256];
    CvArray<int> frames(4);
    mDoc.GetTrackInfo(row, nullptr, name, frames);
    EXPECT_STREQ(name, expected[row]) << "row " << row;
  }
  // The buffer starts with text in it, so the empty name below proves that a missing row clears
  // it.
  char none[256] = "x";
  CvArray<int> frames(4);
  mDoc.GetTrackInfo(4, nullptr, none, frames);
  EXPECT_STREQ(none, "");
}

TEST_F(AnimTest, DraggedRowsKeepTheirAnimationObjectTogether) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* c = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a, b, c});
  // A second row for b: rows a0 b0 c0 b1.
  mDoc.AddObjectTrack(mDoc.mAnim->GetObjects()[1]);
  ASSERT_EQ(mDoc.GetTrackCount(), 4);
  CvMAnimTrack* a0 = mDoc.FindTrack(0, nullptr);
  CvMAnimTrack* b0 = mDoc.FindTrack(1, nullptr);
  CvMAnimTrack* c0 = mDoc.FindTrack(2, nullptr);
  CvMAnimTrack* b1 = mDoc.FindTrack(3, nullptr);

  // A drop between b's rows 1 and 2 of another object moves up before them.
  mDoc.MoveAnimObjTracks(3, 1);  // b1 dragged after b0: b's own block
  EXPECT_EQ(b1->GetRowId(), 2);
  EXPECT_EQ(c0->GetRowId(), 3);

  // a0 dragged after b1: inside b's block? rows 1 and 2 are b's, so the
  // target moves up to row 0, which is a0's own place.
  int target = 1;
  mDoc.AdjustTrackDropIndex(0, &target);
  EXPECT_EQ(target, 0);

  // c0 dragged to the top: rows c0 a0 b0 b1.
  mDoc.MoveAnimObjTracks(3, -1);
  EXPECT_EQ(c0->GetRowId(), 0);
  EXPECT_EQ(a0->GetRowId(), 1);
  EXPECT_EQ(b0->GetRowId(), 2);
  EXPECT_EQ(b1->GetRowId(), 3);

  // b0 dragged to the top alone: b1 follows it.
  mDoc.MoveAnimObjTracks(2, -1);
  EXPECT_EQ(b0->GetRowId(), 0);
  EXPECT_EQ(b1->GetRowId(), 1);
  EXPECT_EQ(c0->GetRowId(), 2);
  EXPECT_EQ(a0->GetRowId(), 3);
}

// ---------------------------------------------------------------------------
// Keys

TEST_F(AnimTest, KeyMovesAndCopiesBeepWhenImpossible) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a});
  struct Case {
    const char* what;
    std::vector<int> frames, selected;
    int offset;
    bool copy;
    bool ok;
    std::vector<int> after, selectedAfter;
  };
  const Case cases[] = {
      {"before frame 0", {3, 8}, {3, 8}, -5, false, false, {3, 8}, {3, 8}},
      {"onto a key that stays", {3, 8}, {3}, 5, false, false, {3, 8}, {3}},
      {"onto a key that moves", {3, 8}, {3, 8}, 5, false, true, {8, 13}, {8, 13}},
      {"backwards onto a key that moves", {10, 12}, {10, 12}, -2, false, true, {8, 10}, {8, 10}},
      {"copy onto a selected key", {3, 8}, {3, 8}, 5, true, false, {3, 8}, {3, 8}},
      {"copy to free frames", {3, 8}, {3, 8}, 1, true, true, {3, 4, 8, 9}, {3, 4, 8, 9}},
  };
  for (const Case& c : cases) {
    // The row is rebuilt for each case, so no case depends on the result of the one before it.
    KeysAt(0, c.frames, c.selected);
    const int beeps = mBeeps;
    EXPECT_EQ(mDoc.MoveSelectedKeys(c.offset, c.copy), c.ok) << c.what;
    // Exactly one beep is expected for a refusal, however many keys were in the way, and none for
    // success.
    EXPECT_EQ(mBeeps - beeps, c.ok ? 0 : 1) << c.what;
    EXPECT_EQ(Frames(0), c.after) << c.what;
    EXPECT_EQ(SelectedFrames(0), c.selectedAfter) << c.what;
  }
}

// A selected key goes to first + (frame - first) * factor, where first is the earliest selected
// frame, not the earliest frame of the row. With 10, 20, 30 and a factor of 0.45 the second key
// works out at 14.5 and lands on 14, the third on 19. With -1 the key at 20 goes to 10 - 10 = 0,
// so it ends up before the one it was scaled from.
TEST_F(AnimTest, KeyScalingStartsFromTheFirstSelectedKey) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a});
  struct Case {
    std::vector<int> frames, selected;
    double factor;
    std::vector<int> after;
  };
  const Case cases[] = {
      {{10, 20, 30}, {10, 20, 30}, 0.5, {10, 15, 20}},
      {{10, 20, 30}, {10, 20, 30}, 0.45, {10, 14, 19}},
      {{10, 20, 30}, {10, 20, 30}, 2.0, {10, 30, 50}},
      // Frames past 9999 scale like any other.
      {{10000, 10010}, {10000, 10010}, 3.0, {10000, 10030}},
      // A key already at the new frame pushes the scaled key to the next
      // free frame.
      {{0, 10, 11, 20}, {10, 20}, 0.1, {0, 10, 11, 12}},
      {{10, 20}, {}, 0.5, {10, 20}},
      // Nothing goes before frame 0; a factor that is no number changes nothing.
      {{10, 20}, {10, 20}, -1.0, {0, 10}},
      {{10, 20}, {10, 20}, std::nan(""), {10, 20}},
  };
  for (const Case& c : cases) {
    KeysAt(0, c.frames, c.selected);
    mDoc.ScaleSelectedKeys(c.factor);
    EXPECT_EQ(Frames(0), c.after) << "factor " << c.factor;
  }
}

TEST_F(AnimTest, KeySelectionTransitionsAndDeletion) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a, b});
  KeysAt(0, {0, 5, 10});
  KeysAt(1, {0, 5, 10});
  // The two frames may come in either order: 10 to 5 selects the same keys as 5 to 10. The next
  // two numbers are the first and last row.
  mDoc.SelectKeysInRange(10, 5, 1, 1, false);
  EXPECT_EQ(SelectedFrames(0), std::vector<int>{});
  EXPECT_EQ(SelectedFrames(1), (std::vector<int>{5, 10}));
  // Toggling acts on keys inside the range only. In row 1 frame 0 turns on, frame 5 turns off, and
  // frame 10 lies outside and stays selected.
  mDoc.SelectKeysInRange(0, 5, 0, 1, true);  // toggles
  EXPECT_EQ(SelectedFrames(0), (std::vector<int>{0, 5}));
  EXPECT_EQ(SelectedFrames(1), (std::vector<int>{0, 10}));
  mDoc.SetSelectedKeysTransition(kCvTransSlowSlow);
  int transition = -1, pose = 0;
  // The result is the key's selection state, 1 or 0, and -1 when the row has no key at that frame.
  EXPECT_EQ(mDoc.GetAnimKeyInfo(5, 0, &transition, &pose), 1);
  EXPECT_EQ(transition, kCvTransSlowSlow);
  EXPECT_EQ(pose, -1);  // object keys have no pose flag
  EXPECT_EQ(mDoc.GetAnimKeyInfo(5, 1, &transition, &pose), 0);
  // Frame 5 of row 1 was toggled off, so it kept the transition it was made with.
  EXPECT_EQ(transition, kCvTransSmooth);
  EXPECT_EQ(mDoc.GetAnimKeyInfo(6, 1, &transition, &pose), -1);
  EXPECT_EQ(mDoc.GetKeyTransition(6, 1), -1);
  CvArray<CvMAnimKey*> keys(8);
  mDoc.CollectSelectedKeys(keys);
  EXPECT_EQ(keys.mCount, 4);
  mDoc.DeleteSelectedKeys();
  EXPECT_EQ(Frames(0), std::vector<int>{10});
  EXPECT_EQ(Frames(1), std::vector<int>{5});
  // With the argument true the count comes from the keys: the last one left is at frame 10 in row
  // 0.
  EXPECT_EQ(mDoc.GetFrameCount(true), 10);
}

TEST_F(AnimTest, KeysTakenFromTheSceneAndFramesApplied) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle, {1, 0, 0});
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle, {0, 0, 0});
  Animate({a});
  // Move the object and key it at frame 10.
  CvMatrix t;
  a->GetTransform(t);
  t.m[12] = 5;
  a->SetTransform(t);
  // The key takes the object's placement at this moment, so the object has to be moved before the
  // call. The first number is the frame, the second the row.
  mDoc.SetKeyFromScene(10, 0, nullptr);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 10}));
  EXPECT_FALSE(mDoc.HasSelectedObject());

  b->SetSelected(true);
  // Applying a frame without the third argument clears the selection, which is why b was selected
  // first.
  mDoc.ApplyAnimFrame(0, nullptr);
  EXPECT_DOUBLE_EQ(Translation(a).x, 1.0);
  EXPECT_FALSE(mDoc.HasSelectedObject());
  mDoc.ApplyAnimFrame(10, nullptr);
  EXPECT_DOUBLE_EQ(Translation(a).x, 5.0);
  mDoc.ApplyAnimFrame(5, nullptr);
  // Only strict bounds are checked between the keys, so the test does not depend on the shape of
  // the transition.
  EXPECT_GT(Translation(a).x, 1.0);
  EXPECT_LT(Translation(a).x, 5.0);
  EXPECT_DOUBLE_EQ(Translation(b).x, 0.0);  // not animated
}

TEST_F(AnimTest, PlaybackKeepsTheSelectionAndTheUndoHistory) {
  mDoc.SetUndoDepth(8);
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle, {1, 0, 0});
  Fixture f;
  CvMMeshObj* m = AddMesh(&mDoc, fixtures::Triangle, {0, 0, 0}, &f);
  Animate({a});
  SlideX(a, 0, 10, 1, 5);
  // A mesh edit the user may want to undo after watching the animation.
  const double before = f.v[0]->mPos.y;
  ASSERT_TRUE(RunCommand(mDoc, [&] {
    // The edit follows the usual order, opening the mesh and saving the vertex before changing it,
    // so the command leaves a step that undo can take back.
    m->BeginEdit();
    f.v[0]->SaveUndoCopy();
    f.v[0]->mPos.y += 2;
  }));
  m->SetSelected(true);
  // The third argument marks playback. Unlike the plain call it must leave the selection alone,
  // and running eleven frames must not use up the eight undo steps.
  for (int frame = 0; frame <= 10; ++frame) mDoc.ApplyAnimFrame(frame, nullptr, true);
  EXPECT_DOUBLE_EQ(Translation(a).x, 5.0);
  EXPECT_TRUE(m->IsSelected());
  EXPECT_FALSE(a->IsSelected());
  // The next command keeps the mesh's undo step: undo passes the empty
  // step of that command, then takes the edit back.
  ASSERT_TRUE(RunCommand(mDoc, [] {}));
  mDoc.UndoRedo(false);
  ASSERT_TRUE(mDoc.CanUndoRedo(false));
  mDoc.UndoRedo(false);
  EXPECT_DOUBLE_EQ(f.v[0]->mPos.y, before);
}

// ---------------------------------------------------------------------------
// Edit restriction and animation queries

TEST_F(AnimTest, EditRestrictionFollowsTheToolLevel) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  // Level 1 is already set here, so this shows that no kind of edit is restricted while the
  // document has no animation.
  for (int c = 0; c < 3; ++c) EXPECT_FALSE(mDoc.IsEditRestrictedByAnimation(c));
  Animate({a});
  // Each lower level restricts one more kind of edit: none at 3, kind 0 at 2, kinds 0 and 1 at 1,
  // all at 0. A level outside that range, such as 7, restricts everything, as 0 does.
  const struct {
    int level;
    bool restricted[3];
  } cases[] = {{3, {false, false, false}}, {2, {true, false, false}}, {1, {true, true, false}},
               {0, {true, true, true}},    {7, {true, true, true}}};
  for (const auto& c : cases) {
    mPrefs.mAnimToolLevel = c.level;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(mDoc.IsEditRestrictedByAnimation(k), c.restricted[k]) << c.level << k;
  }
  EXPECT_FALSE(mDoc.IsSelectionAnimated());
  a->SetSelected(true);
  EXPECT_TRUE(mDoc.IsSelectionAnimated());
  EXPECT_TRUE(mDoc.IsMeshEditUnderAnimation(a));
  // The mesh is no human skeleton, so the count is 0, and the call also takes it out of the
  // selection. That makes the second call return -1 for an empty selection.
  EXPECT_EQ(mDoc.SelectHumanBoneObjects(), 0);  // a plain mesh
  EXPECT_FALSE(mDoc.HasSelectedObject());
  EXPECT_EQ(mDoc.SelectHumanBoneObjects(), -1);  // nothing selected
}

TEST_F(AnimTest, AnimationIsClearedOnlyWhenTheListedObjectsHaveNoKeysAfterFrameZero) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a, b});
  CvArray<CvMObject*> list(4);
  list.Add(a);
  // The list has to cover every animated object. With b left out nothing is cleared, although
  // neither object has a key after frame 0.
  mDoc.ClearAnimIfObjectsGone(list);  // b is not listed
  EXPECT_EQ(mDoc.GetTrackCount(), 2);
  list.Add(b);
  KeysAt(1, {0, 4});
  mDoc.ClearAnimIfObjectsGone(list);  // b has a key after frame 0
  EXPECT_EQ(mDoc.GetTrackCount(), 2);
  KeysAt(1, {0});
  // Both conditions hold now, and the whole animation goes, not just single rows.
  mDoc.ClearAnimIfObjectsGone(list);
  EXPECT_EQ(mDoc.GetTrackCount(), 0);
}

TEST_F(AnimTest, SizeFixedInAnimationIsAnUndoableObjectFlag) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle);
  // The result tells the cases apart: 0 for no selection, 2 when no selected object has the flag,
  // 3 when some have it and some do not.
  EXPECT_EQ(mDoc.GetSizeFixedInAnimation(), 0);
  a->SetSelected(true);
  b->SetSelected(true);
  EXPECT_EQ(mDoc.GetSizeFixedInAnimation(), 2);
  // Only a is selected while the flag is set, so selecting b again afterwards gives the mixed
  // answer.
  b->SetSelected(false);
  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.SetSizeFixedInAnimation(true); }));
  b->SetSelected(true);
  EXPECT_EQ(mDoc.GetSizeFixedInAnimation(), 3);
  mDoc.UndoRedo(false);
  // The setting is bit 0 of the object's flags, and undo has to clear it again.
  EXPECT_EQ(a->mObjectFlags & 1, 0);
}

// ---------------------------------------------------------------------------
// Undo

TEST_F(AnimTest, AnimationUndoTwiceIsIdentityAndUndoGoesBackBeforeTheEdit) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a});
  KeysAt(0, {0, 5, 10}, {5});
  EXPECT_EQ(mDoc.SwapAnimUndo(), 0);  // nothing to swap
  // The copy is taken before the keys move; taken afterwards, undo would bring back the edited
  // state.
  mDoc.SnapshotAnimForUndo();
  mDoc.MoveSelectedKeys(3, false);
  mDoc.SetOperationOpen(false);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 8, 10}));

  // The swap exchanges the live animation with the copy, so the same call serves undo and redo. It
  // returns -1 after going back, 1 after going forward and 0 when there is no copy.
  EXPECT_EQ(mDoc.SwapAnimUndo(), -1);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 5, 10}));
  EXPECT_EQ(mDoc.SwapAnimUndo(), 1);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 8, 10}));

  // The document's undo and redo swap it too.
  ASSERT_TRUE(mDoc.CanUndoRedo(false));
  mDoc.UndoRedo(false);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 5, 10}));
  mDoc.UndoRedo(true);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 8, 10}));
  // The next command's commit drops the copy.
  mDoc.CommitUndoPoint(false);
  EXPECT_EQ(mDoc.SwapAnimUndo(), 0);
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 8, 10}));
}

TEST_F(AnimTest, BackupBeforeAnImportBecomesTheUndoCopy) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a});
  KeysAt(0, {0, 5});
  // The backup holds keys 0 and 5. Each snapshot after it replaces the undo copy, so the second
  // would leave 0 and 7 as the state to return to.
  mDoc.BackupAnimData();
  mDoc.SnapshotAnimForUndo();
  KeysAt(0, {0, 7});
  mDoc.SnapshotAnimForUndo();  // a second step inside the import
  KeysAt(0, {0, 9});
  // The backup takes the place of the undo copy and is then no longer held separately. One swap
  // now goes back past both steps to 0 and 5.
  mDoc.RestoreAnimBackup();
  EXPECT_EQ(mDoc.mAnimBackup, nullptr);
  mDoc.SwapAnimUndo();
  EXPECT_EQ(Frames(0), (std::vector<int>{0, 5}));
}

// ---------------------------------------------------------------------------
// Animation files

// The document's export, packed as an animation file, unpacked and read
// by the other document's import.
int ExportImport(CvMDocObj& from, CvMDocObj& to, bool append, int* exportCode = nullptr) {
  const testsupport::TempFolder root("anim-package");
  std::filesystem::path work = root.Path();
  // The call works on the path it is given: work starts as the root folder and afterwards names
  // the folder the files go into.
  EXPECT_EQ(MakePackageTempFolder(work), 0);
  int code = 0;
  {
    CvQFile out(work / "anim.QZE", CvQFile::kModeCreate | CvQFile::kModeWrite);
    code = from.ExportAnimation(out);
    out.CloseFile();
  }
  if (exportCode != nullptr) *exportCode = code;
  // The package lies beside the work folder, not in it, so it is not packed into itself and
  // survives the deletion of the folder.
  const std::filesystem::path package = work.parent_path() / (work.filename().string() + ".qze");
  EXPECT_EQ(PackFolderToFile(work, package, kCvAnimationPackageBytes, 0), 0);
  EXPECT_EQ(DeleteFolderFiles(work), 0);
  std::filesystem::path unpacked = root.Path();
  EXPECT_EQ(MakePackageTempFolder(unpacked), 0);
  {
    CvQFile in(package, CvQFile::kModeRead);
    EXPECT_EQ(UnpackFolder(in, unpacked), 0);
  }
  std::filesystem::remove(package);
  // The value -2 is there before the import runs, so a result that was never set does not pass for
  // success.
  int result = -2;
  {
    CvQFile in(unpacked / "anim.QZE", CvQFile::kModeRead);
    result = to.ImportAnimation(in, append);
  }
  EXPECT_EQ(DeleteFolderFiles(unpacked), 0);
  return result;
}

TEST_F(AnimTest, ExportNeedsOneAnimatedObjectInTheSelection) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a, b});
  mDoc.mLengthUnit = 3;
  // Both exports go to the same stream, so the captured bytes also show whether the refused one
  // wrote anything.
  const auto exported = recordbytes::WriteBytes([&](CvQFile& f) {
    mDoc.SetAllObjectsSelected(false);
    a->SetSelected(true);
    b->SetSelected(true);
    EXPECT_EQ(mDoc.ExportAnimation(f), -5006);
    b->SetSelected(false);
    EXPECT_EQ(mDoc.ExportAnimation(f), 0);
  });
  // Only the second export wrote: one track, the document's unit.
  ASSERT_GE(exported.size(), 4u);
  // The header word is stored with the high byte first. Its low half is the track count and its
  // high half the length unit, so one track in unit 3 gives 0x00030001.
  const int word = (exported[0] << 24) | (exported[1] << 16) | (exported[2] << 8) | exported[3];
  EXPECT_EQ(word, 1 | 3 << 16);

  // An export row names a track directly.
  mDoc.SetAllObjectsSelected(false);
  // Naming row 0 replaces the selection, which was just cleared. It must give the same bytes as
  // selecting a.
  mDoc.SetExportAnimObject(0);
  const auto row = recordbytes::WriteBytes([&](CvQFile& f) { EXPECT_EQ(mDoc.ExportAnimation(f), 0); });
  EXPECT_EQ(row, exported);

  // With the export flag the row takes the following rows of its animation
  // object along: a's second row, not b's.
  mDoc.AddObjectTrack(mDoc.mAnim->GetObjects()[0]);  // row 2, a's
  int after = 0;
  // The new track of a starts at row 2, behind b's. It is moved to follow row 0, and the call
  // reports its new row, 1, through the same variable.
  mDoc.MoveTrack(2, &after);
  EXPECT_EQ(after, 1);
  ASSERT_EQ(mDoc.FindTrack(1, nullptr), mDoc.mAnim->GetObjects()[0]->GetTracks()[1]);
  mDoc.SetExportAnimFlag(1);
  const auto block = recordbytes::WriteBytes([&](CvQFile& f) { EXPECT_EQ(mDoc.ExportAnimation(f), 0); });
  ASSERT_GE(block.size(), 4u);
  // The fourth byte is the low byte of the count, now 2, as both rows of a go into the file.
  EXPECT_EQ(block[3], 2);
  CvMAnimObj read;
  // The reader returns the length unit from the header, which is the 3 set on the document above,
  // not the number of tracks.
  recordbytes::ReadBytesWith(block, [&](CvQFile& f) { EXPECT_EQ(CvReadAnimObjTracks(f, read), 3); });
  ASSERT_EQ(read.GetTracks().mCount, 2);
  EXPECT_EQ(read.GetTracks()[0]->GetRowId(), 0);
  EXPECT_EQ(read.GetTracks()[1]->GetRowId(), 1);
  // A row that names no track is an internal failure, reported.
  mDoc.SetExportAnimFlag(0);
  mDoc.SetExportAnimObject(7);
  recordbytes::WriteBytes([&](CvQFile& f) { mDoc.ExportAnimation(f); });
  EXPECT_EQ(gGlobals.mErrorState, kCvErrPending);
  CvClearError();
}

TEST_F(AnimTest, ImportThroughAPackageScalesUnitsAndReplacesKeys) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a});
  SlideX(a, 0, 10, 1, 4);
  mDoc.mLengthUnit = 1;  // centimetres
  a->SetSelected(true);

  CvMDocObj other;
  other.mLengthUnit = 2;  // millimetres
  CvMMeshObj* b = AddMesh(&other, fixtures::Triangle);
  // b is not animated yet: the import animates it, then merges.
  b->SetSelected(true);
  ASSERT_EQ(ExportImport(mDoc, other, false), 0);
  ASSERT_EQ(other.GetTrackCount(), 1);
  EXPECT_EQ(other.FindAnimObjOf(b, false), 0);
  std::vector<int> frames;
  for (CvMAnimKey* k : other.FindTrack(0, nullptr)->GetKeys()) frames.push_back(k->GetFrame());
  EXPECT_EQ(frames, (std::vector<int>{0, 10}));
  // A centimetre is ten millimetres, so a position read from the file is multiplied by 10 and the
  // 4 at frame 10 becomes 40.
  const double factor = CvMDocObj::GetUnitFactor(2) / CvMDocObj::GetUnitFactor(1);
  EXPECT_DOUBLE_EQ(factor, 10.0);
  auto* last = static_cast<CvMAnimObjectKey*>(other.FindAnimKey(10, 0));
  EXPECT_DOUBLE_EQ(last->mTransform.m[12], 40.0);
  other.ApplyAnimFrame(10, nullptr);
  EXPECT_DOUBLE_EQ(Translation(b).x, 40.0);
  // Undo goes back to before the import, when b was not animated.
  EXPECT_EQ(other.SwapAnimUndo(), -1);
  // One swap takes back both the merge and the animating of b that came before it, so no track is
  // left.
  EXPECT_EQ(other.GetTrackCount(), 0);
}

TEST_F(AnimTest, ImportWithAppendAddsSelectedKeysAfterTheLastKey) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a});
  SlideX(a, 0, 10, 1, 4);
  a->SetSelected(true);

  CvMDocObj other;
  CvMMeshObj* b = AddMesh(&other, fixtures::Triangle);
  other.SetAllObjectsSelected(false);
  b->SetSelected(true);
  ASSERT_TRUE(other.AnimateSelected(nullptr));
  other.SelectAllKeys(false);
  CvMAnimTrack* track = other.FindTrack(0, nullptr);
  // The row now has keys at 0 and 20, which makes 20 the last frame that the import has to append
  // after.
  track->InsertKey(20, track->GetKeys()[0]->Clone());
  // An old key is selected on purpose, to show that the import leaves only the added keys
  // selected.
  track->GetKeys()[0]->SetSelected(1);
  // AnimateSelected cleared the selection, and the import needs to know its target, so b is
  // selected again.
  b->SetSelected(true);
  ASSERT_EQ(ExportImport(mDoc, other, true), 0);
  std::vector<int> frames, selected;
  for (CvMAnimKey* k : track->GetKeys()) {
    frames.push_back(k->GetFrame());
    if (k->IsSelected() != 0) selected.push_back(k->GetFrame());
  }
  // The file's keys 0 and 10 keep their distance and start five frames after the last key: 20 + 5
  // = 25, and 25 + 10 = 35.
  EXPECT_EQ(frames, (std::vector<int>{0, 20, 25, 35}));
  EXPECT_EQ(selected, (std::vector<int>{25, 35}));
}

TEST_F(AnimTest, ImportOfADamagedOrUnmatchedFileChangesNothing) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  Animate({a});
  a->SetSelected(true);
  // A count word promising more tracks than the file holds.
  recordbytes::Bytes damaged{0, 0, 0, 9, 0, 0, 1, 20};
  const int code = recordbytes::ReadBytesWith(damaged, [&](CvQFile& f) { mDoc.ImportAnimation(f, false); });
  EXPECT_NE(code, 0);
  EXPECT_EQ(mDoc.GetTrackCount(), 1);
  // A failed import must not leave an undo copy behind, or undo would swap in an animation that
  // nothing had changed.
  EXPECT_EQ(mDoc.SwapAnimUndo(), 0);
  // A file whose only track is a camera track matches no object track.
  CvMAnimObj camera;
  auto* track = new CvMAnimTrack();
  track->Set(0, kCvAnimCamera, "camera");
  track->InsertKey(0, track->NewKey());
  camera.GetTracks().Add(track);
  const auto bytes = recordbytes::WriteBytes([&](CvQFile& f) { CvWriteAnimObj(&f, nullptr, camera, 0, nullptr); });
  int result = 0;
  recordbytes::ReadBytesWith(bytes, [&](CvQFile& f) { result = mDoc.ImportAnimation(f, false); });
  // This file reads without error, so the refusal has to come from the result, -1, and not from
  // the stream.
  EXPECT_EQ(result, -1);
  EXPECT_EQ(mDoc.FindTrack(0, nullptr)->GetKind(), kCvAnimObject);
}

TEST_F(AnimTest, ASceneWithAnimationIsSavedAndReadBack) {
  // The version has to hold for both the write and the read. The optional allows it to be ended
  // before the checks instead of at the end of the test.
  std::optional<recordbytes::VersionScope> version(std::in_place, -5);
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle);
  Animate({b, a});
  SlideX(a, 1, 12, 2, 6);
  mDoc.SetFps(24);
  mDoc.SetFrameCount(30);
  mDoc.SetAnimObjName(1, "slide");
  const auto bytes = recordbytes::WriteBytes([&](CvQFile& f) { mDoc.Write(f); });
  CvMDocObj back;
  ASSERT_EQ(recordbytes::ReadBytesWith(bytes, [&](CvQFile& f) { back.Read(f); }), 0);
  version.reset();
  ASSERT_EQ(back.GetTrackCount(), 2);
  EXPECT_EQ(back.GetFps(), 24);
  // With false the count is the length set by hand, 30; with true it is the frame of the last key,
  // 12.
  EXPECT_EQ(back.GetFrameCount(false), 30);
  EXPECT_EQ(back.GetFrameCount(true), 12);
  char name[256];
  back.GetAnimObjName(1, name);
  EXPECT_STREQ(name, "slide");
  // The rows name the read objects in the same order.
  EXPECT_EQ(back.FindAnimObjOf(back.GetChild(2), false), 0);
  EXPECT_EQ(back.FindAnimObjOf(back.GetChild(1), false), 1);
  back.ApplyAnimFrame(12, nullptr);
  EXPECT_DOUBLE_EQ(Translation(back.GetChild(1)).x, 6.0);
}

// ---------------------------------------------------------------------------
// Camera, replacement and axis scaling

TEST_F(AnimTest, CameraAnimationIsAddedBoundAndRemoved) {
  // Removing without a camera changes nothing.
  mDoc.SetCurrentAnimObj(2);
  mDoc.ToggleCamera(nullptr, 0, true);
  EXPECT_EQ(mDoc.GetCurrentAnimObj(), 2);
  EXPECT_EQ(mDoc.GetTrackCount(), 0);
  mDoc.SetCurrentAnimObj(-1);

  mDoc.ToggleCamera(nullptr, 1, true);
  EXPECT_EQ(mDoc.GetCurrentAnimObj(), 1);
  ASSERT_EQ(mDoc.GetTrackCount(), 1);
  EXPECT_EQ(mDoc.FindTrack(0, nullptr)->GetKind(), kCvAnimCamera);
  // The camera has no object yet, so it is looked up with a null object and the flag set.
  EXPECT_EQ(mDoc.FindAnimObjOf(nullptr, true), 0);
  // With the last argument false no second track is added; only the current number changes.
  mDoc.ToggleCamera(nullptr, 3, false);  // rebinds only
  EXPECT_EQ(mDoc.GetCurrentAnimObj(), 3);

  // The camera model binds to it and becomes the current object.
  CvMMeshObj* model = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* other = AddMesh(&mDoc, fixtures::Triangle);
  model->SetSelected(true);
  other->SetSelected(true);
  mDoc.AttachCameraObject();  // two selected: nothing
  EXPECT_EQ(mDoc.FindCurrentObject(), nullptr);
  other->SetSelected(false);
  mDoc.AttachCameraObject();
  EXPECT_EQ(mDoc.FindCurrentObject(), model);
  EXPECT_TRUE(mDoc.IsCurrentObjectCamera());
  EXPECT_FALSE(mDoc.FindCameraAnimObj(nullptr));  // it has its object now
  // Empty animation objects other than the camera's go; the camera stays.
  mDoc.mAnim->GetObjects().Add(new CvMAnimObj());
  // The animation object added above has neither objects nor tracks, so it is the one that goes.
  mDoc.DeleteEmptyAnimObjs();
  EXPECT_EQ(mDoc.mAnim->GetObjects().mCount, 1);

  ASSERT_TRUE(RunCommand(mDoc, [&] { mDoc.ToggleCamera(nullptr, 0, true); }));
  EXPECT_EQ(mDoc.GetCurrentAnimObj(), -1);
  EXPECT_EQ(mDoc.GetTrackCount(), 0);
  // FindTopChild answers with the number of children when it finds nothing, so equality here means
  // that the model has left the document.
  EXPECT_EQ(mDoc.FindTopChild(model), mDoc.GetTopChildCount());  // detached
}

TEST_F(AnimTest, ReplacedObjectKeepsItsScaleTakesPlaceAndAnimationAndComesBackOnUndo) {
  CvMMeshObj* keep = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* old = AddMesh(&mDoc, fixtures::Triangle);
  Animate({old});
  CvMatrix t;
  CvVec3 oldScale{2, 2, 2}, oldMove{3, 4, 5};
  CvMatrixCompose(0.5, 0.25, 0.1, &oldScale, &oldMove, nullptr, &t);
  old->SetTransform(t);
  // The placement is committed first, so undoing the replacement goes back to this state and not
  // to one before it.
  mDoc.CommitUndoPoint(false);
  mDoc.SetOperationOpen(false);
  const SceneSnapshot before = SceneSnapshot::Take(mDoc);

  CvMMeshObj* fresh = nullptr;
  ASSERT_TRUE(RunCommand(mDoc, [&] {
    fresh = AddMesh(&mDoc, fixtures::Tetrahedron);
    CvVec3 newScale{0.5, 1, 3}, newMove{9, 9, 9};
    CvMatrixCompose(1.0, 0.0, 0.0, &newScale, &newMove, nullptr, &t);
    fresh->SetTransform(t);
    // The new object takes the rotation and position of the old one but keeps its own size: angles
    // 0.5, 0.25, 0.1 and move 3, 4, 5 from the old, scale 0.5, 1, 3 from itself.
    EXPECT_EQ(mDoc.ReplaceObject(old, fresh, true), 0);
  }));
  EXPECT_EQ(mDoc.GetChild(2), fresh);
  // Three children are the one the document starts with, keep and fresh; the old object is gone
  // from the list.
  EXPECT_EQ(mDoc.GetTopChildCount(), 3);
  EXPECT_EQ(mDoc.FindAnimObjOf(fresh, false), 0);
  EXPECT_EQ(mDoc.FindAnimObjOf(old, false), -1);
  fresh->GetTransform(t);
  double a, b, c;
  CvVec3 scale, move;
  CvMatrixDecompose(&t, &a, &b, &c, &scale, &move);
  EXPECT_NEAR(a, 0.5, 1e-9);
  EXPECT_NEAR(b, 0.25, 1e-9);
  EXPECT_NEAR(c, 0.1, 1e-9);
  EXPECT_NEAR(scale.x, 0.5, 1e-9);
  EXPECT_NEAR(scale.z, 3.0, 1e-9);
  EXPECT_NEAR(move.y, 4.0, 1e-9);
  (void)keep;

  mDoc.UndoRedo(false);
  ExpectSameScene(SceneSnapshot::Take(mDoc), before);
  EXPECT_EQ(mDoc.GetChild(2), old);
}

TEST_F(AnimTest, ReplacingWithoutDeletingSwapsPlaces) {
  CvMMeshObj* a = AddMesh(&mDoc, fixtures::Triangle);
  CvMMeshObj* b = AddMesh(&mDoc, fixtures::Triangle);
  // The -1 only reports that there was no animation to hand over. The two objects still change
  // places, as the next lines check.
  EXPECT_EQ(mDoc.ReplaceObject(a, b, false), -1);  // a has no animation
  EXPECT_EQ(mDoc.GetChild(1), b);
  EXPECT_EQ(mDoc.GetChild(2), a);
  // Rebinding wants as many selected objects as listed ones.
  CvArray<CvMObject*> list(2);
  list.Add(a);
  EXPECT_TRUE(RunCommand(mDoc, [&] { mDoc.RebindAnimatedObjects(list); }) == false);
  CvClearError();
}

// A replacement reorders the document's objects: undo gives the order back
// (with the replaced object and the animation), redo the replacement's.
TEST_F(AnimTest, UndoingAReplacementGivesTheOrderBack) {
  struct Case {
    const char* name;
    bool deleteOld;
  } cases[] = {{"the new object takes the old one's place", true}, {"the two swap places", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CvMDocObj doc;
    CvMMeshObj* a = AddMesh(&doc, fixtures::Triangle);
    CvMMeshObj* b = AddMesh(&doc, fixtures::Triangle, {2, 0, 0});
    CvMMeshObj* d = AddMesh(&doc, fixtures::Triangle, {4, 0, 0});
    doc.SetAllObjectsSelected(false);
    b->SetSelected(true);
    ASSERT_TRUE(doc.AnimateSelected(nullptr));
    doc.SetAllObjectsSelected(false);
    doc.CommitUndoPoint(false);
    doc.SetOperationOpen(false);
    const std::vector<CvMObject*> before{doc.GetChild(1), doc.GetChild(2), doc.GetChild(3)};
    ASSERT_TRUE(RunCommand(doc, [&] { EXPECT_EQ(doc.ReplaceObject(b, d, c.deleteOld), 0); }));
    // The order is recorded instead of written out, because the cases differ: deleting leaves a
    // and d, swapping leaves a, d and b. Redo is later compared with it.
    std::vector<CvMObject*> after;
    for (int i = 1; i < doc.GetTopChildCount(); ++i) after.push_back(doc.GetChild(i));
    EXPECT_EQ(doc.FindAnimObjOf(d, false), 0);
    doc.UndoRedo(false);
    // Undo has to bring back the deleted object too, so both cases return to four children,
    // counting the one at index 0.
    ASSERT_EQ(doc.GetTopChildCount(), 4);
    EXPECT_EQ((std::vector<CvMObject*>{doc.GetChild(1), doc.GetChild(2), doc.GetChild(3)}), before);
    EXPECT_EQ(doc.FindAnimObjOf(b, false), 0);
    EXPECT_EQ(doc.FindAnimObjOf(d, false), -1);
    doc.UndoRedo(true);
    std::vector<CvMObject*> again;
    for (int i = 1; i < doc.GetTopChildCount(); ++i) again.push_back(doc.GetChild(i));
    EXPECT_EQ(again, after);
    EXPECT_EQ(doc.FindAnimObjOf(d, false), 0);
    (void)a;
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  }
}

// The axis is the largest component of the direction by absolute value, and its sign picks the
// side that stays fixed: (0, -1, 0.5) gives y and anchors the minimum, (0.25, -0.25, 0.5) gives z
// and anchors the maximum.
TEST_F(AnimTest, ScalingAlongAnAxisAnchorsTheFarSide) {
  CvMMeshObj* cube = AddMesh(&mDoc, fixtures::Cube, {10, 0, 0});
  CvBox box;
  cube->GetBoundingBox(box);
  struct Case {
    CvVec3 direction;
    int axis;
    bool towardMax;
  } cases[] = {{{1, 0.2, 0}, 0, true}, {{0, -1, 0.5}, 1, false}, {{0.25, -0.25, 0.5}, 2, true}};
  for (const Case& c : cases) {
    CvMatrix start;
    cube->GetTransform(start);
    mDoc.ScaleObjectAlongAxis(cube, 2.0, c.direction);
    CvMatrix after;
    cube->GetTransform(after);
    const double lo[3] = {box.mMin.x, box.mMin.y, box.mMin.z};
    const double hi[3] = {box.mMax.x, box.mMax.y, box.mMax.z};
    // The anchored side stays where it was, the other side goes twice as far.
    CvVec3 anchor = box.mMin, far = box.mMin;
    // Indexing from x reaches y and z, which relies on the three coordinates lying next to each
    // other in CvVec3.
    double* pa = &anchor.x;
    double* pf = &far.x;
    pa[c.axis] = c.towardMax ? hi[c.axis] : lo[c.axis];
    pf[c.axis] = c.towardMax ? lo[c.axis] : hi[c.axis];
    CvVec3 a0, a1, f0, f1;
    CvMatrixTransformPoint(&start, &anchor, &a0);
    CvMatrixTransformPoint(&after, &anchor, &a1);
    CvMatrixTransformPoint(&start, &far, &f0);
    CvMatrixTransformPoint(&after, &far, &f1);
    EXPECT_NEAR(CvPointDistance(&a0, &a1), 0.0, 1e-9) << c.axis;
    // The measure is taken after the transform, so the distance between the sides has to be twice
    // the one at the start.
    EXPECT_NEAR(CvPointDistance(&a1, &f1), 2 * CvPointDistance(&a0, &f0), 1e-9) << c.axis;
    // The placement is put back, so the scales of the cases do not build up on one another.
    cube->SetTransform(start);
  }
}

}  // namespace doc_obj_anim_test
