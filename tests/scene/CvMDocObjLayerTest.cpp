// Layers: the current layer made usable before a command, flags and the
// count, deleting and moving layers with their objects and names, selection
// by layer, one layer per object, and undo of names and object layers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestUtil.h"
#include "support/DocSteps.h"

namespace doc_obj_layer_test {

using LayerTest = SceneTest;

using testsupport::Settle;

// Objects on the given layers, one triangle each.
std::vector<CvMMeshObj*> AddOnLayers(CvMDocObj& doc, std::initializer_list<int> layers) {
  std::vector<CvMMeshObj*> out;
  for (int layer : layers) {
    CvMMeshObj* m = AddMesh(&doc, fixtures::Triangle);
    // The qualified call runs CvMObject's own SetLayer, whatever CvMMeshObj may declare under that
    // name.
    m->CvMObject::SetLayer(layer);
    out.push_back(m);
  }
  // The count is thrown away: the call is made so that the document's layer count takes in the
  // highest layer used. Objects on layers 0, 1 and 2 leave three layers, which the deleting tests
  // rely on without calling SetLayerCount.
  int count = 0;
  doc.GetLayerInfo(&count, nullptr, nullptr, nullptr, nullptr);
  return out;
}

// Each name records the layer's starting number, so after a move or a deletion the name found at a
// position tells which layer ended up there.
void NameLayers(CvMDocObj& doc, int n) {
  for (int i = 0; i < n; ++i) doc.SetLayerName(i, ("L" + std::to_string(i)).c_str());
}

// Kept at namespace scope so that the hook's lambda can count without capturing anything; a test
// sets it to 0 before use.
int gNotified = 0;

TEST_F(LayerTest, HiddenCurrentLayerGivesWayToTheFirstUsableOne) {
  CvMDocObj doc;
  doc.SetLayerCount(3);
  doc.SetLayerFlags(0, false, true);
  doc.SetLayerFlags(2, false, true);
  gNotified = 0;
  // The hook is installed after the flags are set, so the count covers EnsureCurrentLayerUsable
  // alone. Layers 0 and 2 are hidden and the current layer is 0, so the search ends at layer 1
  // with one notification.
  CvMDocObj::sLayerListChanged = [](CvMDocObj*) { ++gNotified; };
  doc.EnsureCurrentLayerUsable();
  // The hook is static and outlives this document; left in place, it would go on counting for
  // documents of later tests.
  CvMDocObj::sLayerListChanged = nullptr;
  EXPECT_EQ(doc.GetCurrentLayer(), 1);
  EXPECT_EQ(gNotified, 1);
}

TEST_F(LayerTest, WithEveryLayerHiddenTheCurrentOneIsShownAgain) {
  CvMDocObj doc;
  doc.SetLayerCount(2);
  doc.SetCurrentLayer(1);
  // With both layers hidden there is nothing to switch to, so layer 1 stays current and becomes
  // shown and editable again, while layer 0 stays hidden.
  doc.SetAllLayerFlags(false, false);
  doc.EnsureCurrentLayerUsable();
  EXPECT_EQ(doc.GetCurrentLayer(), 1);
  EXPECT_TRUE(doc.IsLayerEditable(1));
  EXPECT_FALSE(doc.IsLayerShown(0));
}

TEST_F(LayerTest, FrozenLayerIsShownButNotEditable) {
  CvMDocObj doc;
  // The flags are shown, then editable. Setting them on layer 4 of a one-layer document also
  // raises the count to 5.
  doc.SetLayerFlags(4, true, false);
  EXPECT_EQ(doc.GetLayerCount(), 5);
  EXPECT_TRUE(doc.IsLayerShown(4));
  EXPECT_FALSE(doc.IsLayerEditable(4));
  // Hidden wins over the editable flag: layer 5 is given editable = true and still does not count
  // as editable.
  doc.SetLayerFlags(5, false, true);
  EXPECT_FALSE(doc.IsLayerEditable(5));
  EXPECT_TRUE(EndsFatally([&] { doc.SetLayerFlags(99, true, true); }));
  CvClearError();
}

TEST_F(LayerTest, LayerInfoCountsObjectsAndCoversTheirLayers) {
  CvMDocObj doc;
  AddOnLayers(doc, {0, 0, 2, 5});
  int count = 0, current = -1;
  // GetLayerInfo is passed no array length, so the buffers have room for kCvLayerMax layers, not
  // just the six in use.
  int objects[kCvLayerMax];
  uint8_t shown[kCvLayerMax], editable[kCvLayerMax];
  doc.GetLayerInfo(&count, &current, objects, shown, editable);
  EXPECT_EQ(count, 6);
  EXPECT_EQ(doc.GetLayerCount(), 6);
  EXPECT_EQ(current, 0);
  const int expected[] = {2, 0, 1, 0, 0, 1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(objects[i], expected[i]) << i;
  EXPECT_EQ(shown[3], 1);
  EXPECT_EQ(editable[3], 1);
}

TEST_F(LayerTest, DeletingLayerZeroOfThreeMovesTheOthersDown) {
  CvMDocObj doc;
  auto objects = AddOnLayers(doc, {0, 1, 2});
  NameLayers(doc, 3);
  doc.SetLayerFlags(2, false, true);
  Settle(doc);
  // Layers 1 and 2 become 0 and 1, taking names and the hidden flag along. The object of the
  // deleted layer survives on layer 0, now shared with the object that came down from layer 1.
  doc.DeleteLayer(0);
  EXPECT_EQ(objects[0]->GetLayer(), 0);
  EXPECT_EQ(objects[1]->GetLayer(), 0);
  EXPECT_EQ(objects[2]->GetLayer(), 1);
  EXPECT_EQ(doc.GetLayerCount(), 2);
  EXPECT_STREQ(doc.GetLayerName(0), "L1");
  EXPECT_STREQ(doc.GetLayerName(1), "L2");
  EXPECT_FALSE(doc.IsLayerShown(1));
}

TEST_F(LayerTest, DeletingAHigherLayerTakesItsObjectsDownToo) {
  CvMDocObj doc;
  auto objects = AddOnLayers(doc, {0, 1, 2});
  doc.SetCurrentLayer(2);
  // Here -1 stands for the current layer, 2. Its object joins layer 1, and the current layer steps
  // down with it.
  doc.DeleteLayer(-1);
  EXPECT_EQ(objects[1]->GetLayer(), 1);
  EXPECT_EQ(objects[2]->GetLayer(), 1);
  EXPECT_EQ(doc.GetCurrentLayer(), 1);
}

TEST_F(LayerTest, TheLastLayerIsNotDeleted) {
  CvMDocObj doc;
  doc.DeleteLayer(0);
  EXPECT_EQ(doc.GetLayerCount(), 1);
}

TEST_F(LayerTest, MovingLayerOneToPositionThreeIsUndone) {
  CvMDocObj doc;
  auto objects = AddOnLayers(doc, {0, 1, 2, 3});
  NameLayers(doc, 4);
  doc.SetLayerFlags(1, true, false);
  Settle(doc);
  // The target is a position counted before the layer is taken out: layer 1 goes in front of layer
  // 3, giving the order 0, 2, 1, 3. It therefore ends at 2, not 3, and becomes the current layer.
  doc.MoveLayer(1, 3);
  doc.SetOperationOpen(false);
  EXPECT_EQ(objects[1]->GetLayer(), 2);
  EXPECT_EQ(objects[2]->GetLayer(), 1);
  EXPECT_EQ(objects[3]->GetLayer(), 3);
  EXPECT_EQ(doc.GetCurrentLayer(), 2);
  EXPECT_STREQ(doc.GetLayerName(1), "L2");
  EXPECT_STREQ(doc.GetLayerName(2), "L1");
  EXPECT_FALSE(doc.IsLayerEditable(2));
  EXPECT_TRUE(doc.IsLayerEditable(1));

  doc.UndoRedo(false);
  EXPECT_EQ(objects[1]->GetLayer(), 1);
  EXPECT_EQ(objects[2]->GetLayer(), 2);
  EXPECT_STREQ(doc.GetLayerName(1), "L1");
  EXPECT_STREQ(doc.GetLayerName(2), "L2");
  EXPECT_EQ(doc.GetCurrentLayer(), 0);
}

TEST_F(LayerTest, MovingALayerUpwardsShiftsTheOnesBetween) {
  CvMDocObj doc;
  auto objects = AddOnLayers(doc, {0, 1, 2, 3});
  NameLayers(doc, 4);
  // Moving towards the front needs no such correction: the order becomes 0, 3, 1, 2, so layer 3
  // lands exactly at 1.
  doc.MoveLayer(3, 1);
  EXPECT_EQ(objects[3]->GetLayer(), 1);
  EXPECT_EQ(objects[1]->GetLayer(), 2);
  EXPECT_EQ(objects[2]->GetLayer(), 3);
  EXPECT_EQ(objects[0]->GetLayer(), 0);
  EXPECT_STREQ(doc.GetLayerName(1), "L3");
  EXPECT_STREQ(doc.GetLayerName(3), "L2");
  EXPECT_EQ(doc.GetCurrentLayer(), 1);
  // Next to itself: nothing moves.
  doc.MoveLayer(2, 3);
  // Layer 2 already stands in front of position 3, so the name from the previous move is still
  // there.
  EXPECT_STREQ(doc.GetLayerName(2), "L1");
}

TEST_F(LayerTest, SelectingALayerTogglesItsObjects) {
  CvMDocObj doc;
  auto objects = AddOnLayers(doc, {0, 1, 1});
  objects[0]->SetSelected(true);
  // With the last argument false, the selection on other layers is cleared, which is why object 0
  // was selected first.
  doc.SelectObjectsOnLayer(1, false, false);
  EXPECT_FALSE(objects[0]->IsSelected());
  EXPECT_TRUE(objects[1]->IsSelected());
  EXPECT_TRUE(objects[2]->IsSelected());
  // All selected: deselected.
  doc.SelectObjectsOnLayer(1, false, true);
  EXPECT_FALSE(objects[1]->IsSelected());
  EXPECT_FALSE(objects[2]->IsSelected());
  // The argument 1 always deselects.
  objects[1]->SetSelected(true);
  // Object 0 is on another layer and stays selected, because the last argument is true this time.
  objects[0]->SetSelected(true);
  doc.SelectObjectsOnLayer(1, true, true);
  EXPECT_FALSE(objects[1]->IsSelected());
  EXPECT_TRUE(objects[0]->IsSelected());
}

TEST_F(LayerTest, OneLayerPerObjectSharesTheLastLayerBeyondNinetyNine) {
  CvMDocObj doc;
  std::vector<CvMMeshObj*> objects;
  for (int i = 0; i < 120; ++i) {
    CvMMeshObj* m = new SceneMesh();
    ASSERT_TRUE(doc.AddChild(m));
    objects.push_back(m);
  }
  doc.OneLayerPerObject();
  EXPECT_EQ(objects[0]->GetLayer(), 0);
  EXPECT_EQ(objects[97]->GetLayer(), 97);
  // Objects 0 to 97 get a layer each; the remaining 22, numbers 98 to 119, share layer 98, which
  // makes 99 layers.
  for (int i = 98; i < 120; ++i) EXPECT_EQ(objects[i]->GetLayer(), 98) << i;
  EXPECT_EQ(doc.GetLayerCount(), 99);
  EXPECT_EQ(doc.GetCurrentLayer(), 0);
}

TEST_F(LayerTest, UndoRestoresARenamedLayerButNotItsShownFlag) {
  CvMDocObj doc;
  AddMesh(&doc, fixtures::Triangle);
  doc.SetLayerName(0, "before");
  Settle(doc);
  ASSERT_TRUE(RunCommand(doc, [&] {
    // The snapshot has to come before the rename, since it holds the name that undo brings back.
    // The shown flag changed in the same command stays changed.
    doc.SnapshotLayers();
    doc.SetLayerName(0, "after");
    doc.SetLayerFlags(0, false, true);
  }));
  doc.UndoRedo(false);
  EXPECT_STREQ(doc.GetLayerName(0), "before");
  EXPECT_FALSE(doc.IsLayerShown(0));
  doc.UndoRedo(true);
  EXPECT_STREQ(doc.GetLayerName(0), "after");
}

TEST_F(LayerTest, MovingSelectedObjectsToALayerIsUndone) {
  CvMDocObj doc;
  auto objects = AddOnLayers(doc, {0, 0});
  Settle(doc);
  objects[1]->SetSelected(true);
  ASSERT_TRUE(RunCommand(doc, [&] { doc.MoveSelectedToLayer(4); }));
  EXPECT_EQ(objects[0]->GetLayer(), 0);
  EXPECT_EQ(objects[1]->GetLayer(), 4);
  doc.UndoRedo(false);
  EXPECT_EQ(objects[1]->GetLayer(), 0);
}

TEST_F(LayerTest, EditableObjectsAndMeshesOfALayer) {
  CvMDocObj doc;
  auto objects = AddOnLayers(doc, {0, 1, 1});
  // Layer 0 is shown but frozen, so selecting all editable objects must pass over its object.
  doc.SetLayerFlags(0, true, false);
  doc.SelectAllEditableObjects(true);
  EXPECT_FALSE(objects[0]->IsSelected());
  EXPECT_TRUE(objects[1]->IsSelected());
  CvArray<CvMObject*> onOne;
  doc.CollectMeshesOnLayer(1, onOne);
  // The count is asserted first because the next check indexes the array.
  ASSERT_EQ(onOne.mCount, 2);
  EXPECT_EQ(onOne[0], objects[1]);

  CvMDocObj other;
  doc.SetLayerName(1, "second");
  doc.CopyLayersTo(&other);
  EXPECT_EQ(other.GetLayerCount(), 2);
  EXPECT_STREQ(other.GetLayerName(1), "second");
}

}  // namespace doc_obj_layer_test

namespace doc_obj_layer_test {

TEST_F(LayerTest, EachDocumentKeepsItsOwnCurrentLayerForTheObjectsItMakes) {
  CvMDocObj first;
  AddOnLayers(first, {0, 5});
  // The choice is made before the second document exists, so a current layer shared between
  // documents would show up there as 5.
  first.SetCurrentLayer(5);
  ASSERT_EQ(first.GetCurrentLayer(), 5);

  // A document made after another one chose layer 5 starts on layer 0, its
  // grid there too, and its commands make their objects on layer 0.
  CvMDocObj second;
  EXPECT_EQ(second.GetCurrentLayer(), 0);
  EXPECT_EQ(second.GetGridObject()->GetLayer(), 0);
  std::vector<CvMMeshObj*> mine = AddOnLayers(second, {0, 0});
  second.SetAllObjectsSelected(true);
  CvMGroupObj* group = nullptr;
  ASSERT_TRUE(RunCommand(second, [&] { group = second.GroupSelectedObjects(nullptr); }));
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->GetLayer(), 0);
  EXPECT_EQ(first.GetCurrentLayer(), 5);

  // Back in the first document, a command makes its group on layer 5.
  std::vector<CvMMeshObj*> theirs = AddOnLayers(first, {5});
  first.SelectAllObjects(false);
  // Child 0 is the grid and child 1 the mesh on layer 0, so child 2 is the mesh on layer 5.
  first.mChildren[2]->SetSelected(true);
  theirs[0]->SetSelected(true);
  CvMGroupObj* other = nullptr;
  ASSERT_TRUE(RunCommand(first, [&] { other = first.GroupSelectedObjects(nullptr); }));
  ASSERT_NE(other, nullptr);
  EXPECT_EQ(other->GetLayer(), 5);
  EXPECT_EQ(second.GetCurrentLayer(), 0);
  (void)mine;
}

}  // namespace doc_obj_layer_test
