// The layer window over a real document shown in a view: layers made,
// deleted, moved and tidied by the buttons; switches swiped; rows dragged,
// double-clicked and renamed; the context menu; the 99-layer message; the
// list kept in step by the command executor.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMorvexView.h"
#include "core/CvMObject.h"
#include "scene/CvMDocObj.h"
#include "ui/CAnimDialog.h"
#include "ui/CAnimList.h"
#include "ui/CLayerDialog.h"
#include "ui/CLayerList.h"
#include "ui/CMorphDialog.h"
#include "ui/CMorphList.h"
#include "ui/CvToolLists.h"

namespace layer_window_test {

// Message boxes recorded; the layer name dialog answers a scripted name.
class LayerSink : public apptest::BoxRecorder {
 public:
  // Keeps the name the dialog was opened with before deciding the answer, so a test can check it
  // on both paths. An empty answerName means Cancel and leaves the data as it came; otherwise the
  // scripted name is written back under the same key and the answer is OK.
  int RunDialog(int dialogId, CvDialogData& data) override {
    dialogs.push_back(dialogId);
    seenName = data.mTexts["name"];
    if (answerName.empty()) return kCvAnswerCancel;
    data.mTexts["name"] = answerName;
    return kCvAnswerOk;
  }
  std::vector<int> dialogs;
  std::string seenName;
  std::string answerName;
};

// Each test starts from one document whose scene holds the grid and three objects on a single
// layer, with a layer window attached to it. Mouse input goes straight to the list's handlers in
// list pixels worked out by X and Y, so no real pointer is moved.
class LayerWindowTest : public apptest::AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    // Comes after the base SetUp so that boxes and dialogs from here on land in mSink. TearDown
    // points the sink back to mBoxes, because mSink dies with the fixture.
    CvSetDialogSink(&mSink);
    // New objects take the current layer of the last scene that ran.
    gCvCurrentLayer = 0;
    mDoc = NewDocument(true, false);
    mScene = mDoc->GetDocObj();
    mView = mDoc->GetFirstView();
    gAppState.mActiveView = mView;
    mWindow = new CLayerDialog(mTop);
    mWindow->Show();
    CvGuiTest::Pump();
    mList = mWindow->GetList();
    mList->SetScene(mScene);
  }
  // The window is destroyed and the events pumped first, so a deferred deletion is carried out
  // before the base class tears down the rest.
  void TearDown() override {
    mWindow->Destroy();
    CvGuiTest::Pump();
    CvSetDialogSink(&mBoxes);
    AppWindowTest::TearDown();
  }

  // The middle of a zone of a row, in list pixels.
  int X(CLayerList::Zone zone) const {
    // The count zone is measured from the right edge and moves with the list's width; the other
    // zones sit at fixed distances from the left.
    const int right = mList->GetClientSize().x;
    switch (zone) {
      case CLayerList::kZoneNumber: return 8;
      case CLayerList::kZoneShown: return 26;
      case CLayerList::kZoneEditable: return 48;
      case CLayerList::kZoneName: return 80;
      case CLayerList::kZoneCount: return right - 8;
    }
    return 0;
  }
  // Rows past the last one are allowed: with two layers, Y(5) is a point below the rows, which the
  // tests use for clicks that must hit nothing.
  int Y(int row) const { return row * CLayerList::kRowHeight + 11; }

  CvMObject* Object(int i) { return mScene->GetChild(i + 1); }  // child 0 is the grid
  int ObjectCount() { return mScene->GetChildCount() - 1; }
  // Layers named L1.. with object i on layer i (the last layers empty).
  void MakeLayers(int count) {
    // Starts at 1 because the scene is expected to have one layer already: for a count of 3 the
    // button is pressed twice. Each press also makes the new layer current, so the last layer is
    // the current one afterwards.
    for (int i = 1; i < count; ++i) mWindow->PressButton(CLayerDialog::kNew);
    for (int i = 0; i < count; ++i) mScene->SetLayerName(i, ("L" + std::to_string(i + 1)).c_str());
    // With fewer layers than objects, the remaining objects keep the layer they had: MakeLayers(2)
    // leaves object 2 where it was.
    for (int i = 0; i < ObjectCount() && i < count; ++i) Object(i)->SetLayer(i);
    // Names and object layers were set on the scene directly, behind the list's back, so its rows
    // have to be read again.
    mList->Rebuild();
  }
  // Reads the list's own rows, not the scene, so it shows the order and names the user would see.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (int i = 0; i < mList->GetLayerCount(); ++i) names.push_back(mList->GetRow(i).name);
    return names;
  }

  LayerSink mSink;
  CMorvexDoc* mDoc = nullptr;
  CvMDocObj* mScene = nullptr;
  CMorvexView* mView = nullptr;
  CLayerDialog* mWindow = nullptr;
  CLayerList* mList = nullptr;
};

TEST_F(LayerWindowTest, ShowsTheScenesLayersAndCounts) {
  EXPECT_EQ(mList->GetLayerCount(), 1);
  EXPECT_EQ(mList->GetCount(), 1);
  EXPECT_EQ(mList->GetCurrentLayer(), 0);
  EXPECT_EQ(mList->GetRow(0).objects, 3);
  EXPECT_EQ(gAppState.mLayerList, static_cast<CvListControl*>(mList));
  // Zones by x, and their status help.
  const std::pair<CLayerList::Zone, int> zones[] = {{CLayerList::kZoneNumber, 33710},
                                                     {CLayerList::kZoneShown, 33708},
                                                     {CLayerList::kZoneEditable, 33709},
                                                     {CLayerList::kZoneName, 33711},
                                                     {CLayerList::kZoneCount, 33720}};
  for (const auto& [zone, help] : zones) {
    EXPECT_EQ(mList->ZoneAt(X(zone)), zone);
    EXPECT_EQ(CLayerList::ZoneHelp(zone), help);
  }
  // Pixel 15 is still the number zone and 16 is already the shown switch; 38 and 59 check the
  // zones further right close to their left edges.
  EXPECT_EQ(mList->ZoneAt(15), CLayerList::kZoneNumber);
  EXPECT_EQ(mList->ZoneAt(16), CLayerList::kZoneShown);
  EXPECT_EQ(mList->ZoneAt(38), CLayerList::kZoneEditable);
  EXPECT_EQ(mList->ZoneAt(59), CLayerList::kZoneName);
}

// A second layer, morph and animation window that comes and goes (a test's,
// or one made while the program's is open) leaves the first ones told of a
// document that closes: none keeps its scene or document after it is gone.
TEST_F(LayerWindowTest, ListsMadeAndGoneLeaveTheOthersToldOfAClosedDocument) {
  auto* morphs = new CMorphDialog(mTop);
  auto* anims = new CAnimDialog(mTop);
  morphs->GetList()->SetDocument(mDoc);
  anims->GetList()->SetDocument(mDoc, mView);
  CvGuiTest::Pump();
  // All three extra windows are built before the loop body runs, so they exist side by side with
  // the first ones before any is destroyed.
  for (wxWindow* second : {static_cast<wxWindow*>(new CLayerDialog(mTop)), static_cast<wxWindow*>(new CMorphDialog(mTop)),
                           static_cast<wxWindow*>(new CAnimDialog(mTop))}) {
    second->Destroy();
  }
  // Carries out the pending deletions, so the extra windows are really gone before the document
  // closes.
  CvGuiTest::Pump();
  ASSERT_EQ(mList->GetScene(), mScene);
  for (CChildFrame* f : mDoc->GetFrames()) f->CloseChild(true);
  mDocs.clear();
  // SetUp stored this view by hand, so it is cleared by hand once the document's frames are
  // closed.
  gAppState.mActiveView = nullptr;
  EXPECT_EQ(mList->GetScene(), nullptr);
  EXPECT_EQ(morphs->GetList()->GetDocument(), nullptr);
  EXPECT_EQ(anims->GetList()->GetDocument(), nullptr);
  // A refresh with no scene must simply leave zero rows.
  mList->RefreshLayers();
  CvGuiTest::Pump();
  EXPECT_EQ(mList->GetLayerCount(), 0);
  morphs->Destroy();
  anims->Destroy();
  CvGuiTest::Pump();
}

TEST_F(LayerWindowTest, NewLayerIsNamedCurrentShownAndEditable) {
  // Cleared first, so that the flag found set further down can only come from the button.
  mDoc->SetModifiedFlag(false);
  mWindow->PressButton(CLayerDialog::kNew);
  ASSERT_EQ(mList->GetLayerCount(), 2);
  EXPECT_EQ(mList->GetCurrentLayer(), 1);
  EXPECT_EQ(mScene->GetCurrentLayer(), 1);
  EXPECT_EQ(mList->GetRow(1).name, "層");
  EXPECT_STREQ(mScene->GetLayerName(1), "層");
  EXPECT_TRUE(mScene->IsLayerShown(1));
  EXPECT_TRUE(mScene->IsLayerEditable(1));
  EXPECT_EQ(mList->GetRow(1).objects, 0);
  EXPECT_TRUE(mDoc->mModified);
  // Undo through the executor takes the layer away, and the list follows.
  mView->ExecuteCommand(kCmdUndo);
  EXPECT_EQ(mScene->GetLayerCount(), 1);
  EXPECT_EQ(mList->GetLayerCount(), 1);
}

TEST_F(LayerWindowTest, TheHundredthLayerIsRefusedWithTheMessage) {
  // Sets the count straight to the limit of 99 instead of pressing the button 98 times; the next
  // press asks for the hundredth layer.
  mScene->SetLayerCount(99);
  mList->Rebuild();
  mSink.texts.clear();
  mWindow->PressButton(CLayerDialog::kNew);
  ASSERT_EQ(mSink.texts.size(), 1u);
  EXPECT_EQ(mSink.texts[0], "無法新建更多的層");
  EXPECT_EQ(mScene->GetLayerCount(), 99);
  EXPECT_EQ(mList->GetLayerCount(), 99);
  // The refusal is only a message: it must not leave the global error state set.
  EXPECT_FALSE(CvFailed());
}

TEST_F(LayerWindowTest, DeleteMovesObjectsToTheLayerBefore) {
  MakeLayers(3);
  mScene->SetCurrentLayer(2);
  // Layer 2 now holds objects 0 and 2, and layer 1 holds object 1. Deleting layer 2 sends both
  // down to layer 1, which then counts three.
  Object(0)->SetLayer(2);
  mList->Rebuild();
  mWindow->PressButton(CLayerDialog::kDelete);
  EXPECT_EQ(mList->GetLayerCount(), 2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"L1", "L2"}));
  EXPECT_EQ(Object(0)->GetLayer(), 1);
  EXPECT_EQ(Object(2)->GetLayer(), 1);
  EXPECT_EQ(mList->GetRow(1).objects, 3);
  // The names past the count are the default name at the next store.
  mList->StoreNames();
  EXPECT_STREQ(mScene->GetLayerName(2), "層");
  EXPECT_STREQ(mScene->GetLayerName(98), "層");
}

TEST_F(LayerWindowTest, MoveSelectedHereAndOneLayerPerObject) {
  MakeLayers(2);
  // Everything goes to layer 0 and only object 2 is selected, so the move to current layer 1 must
  // leave counts of 2 and 1.
  for (int i = 0; i < ObjectCount(); ++i) Object(i)->SetLayer(0);
  Object(2)->SetSelected(true);
  mScene->SetCurrentLayer(1);
  mWindow->PressButton(CLayerDialog::kMove);
  EXPECT_EQ(Object(2)->GetLayer(), 1);
  EXPECT_EQ(mList->GetRow(0).objects, 2);
  EXPECT_EQ(mList->GetRow(1).objects, 1);

  // Three objects on two layers need a third layer: object i ends on layer i, and the current
  // layer goes back to 0.
  mWindow->PressButton(CLayerDialog::kTidy);
  ASSERT_EQ(mList->GetLayerCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(Object(i)->GetLayer(), i);
    EXPECT_EQ(mList->GetRow(i).objects, 1);
  }
  EXPECT_EQ(mList->GetCurrentLayer(), 0);
}

TEST_F(LayerWindowTest, SwipingTheShownSwitchHidesRowsAndDeselects) {
  MakeLayers(4);
  // Everything is selected beforehand so that the swipe can be seen to deselect objects on the
  // layers it hides.
  for (int i = 0; i < ObjectCount(); ++i) Object(i)->SetSelected(true);
  // The press flips row 0 from shown to hidden, and the drag gives the rows it crosses the same
  // state. The swipe row stays set until the button is released, then returns to -1.
  mList->LeftDown(X(CLayerList::kZoneShown), Y(0));
  EXPECT_EQ(mList->GetSwipeRow(), 0);
  for (int row = 1; row < 4; ++row) mList->MouseMove(X(CLayerList::kZoneShown), Y(row), true);
  mList->LeftUp(X(CLayerList::kZoneShown), Y(3));
  EXPECT_EQ(mList->GetSwipeRow(), -1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FALSE(mScene->IsLayerShown(i)) << i;
    EXPECT_EQ(mList->GetRow(i).shown, 0) << i;
  }
  for (int i = 0; i < ObjectCount(); ++i) EXPECT_FALSE(Object(i)->IsSelected()) << i;
  // A move without the button changes nothing.
  mList->LeftDown(X(CLayerList::kZoneShown), Y(0));
  mList->LeftUp(X(CLayerList::kZoneShown), Y(0));
  mList->MouseMove(X(CLayerList::kZoneShown), Y(1), false);
  EXPECT_TRUE(mScene->IsLayerShown(0));
  EXPECT_FALSE(mScene->IsLayerShown(1));
}

TEST_F(LayerWindowTest, EditableSwitchLocksAndAPressElsewhereMakesTheRowCurrentAndUsable) {
  MakeLayers(3);
  Object(1)->SetSelected(true);
  // Locks row 1 and carries the lock to row 2. Locking deselects object 1, which lies on layer 1,
  // but does not hide the layer.
  mList->LeftDown(X(CLayerList::kZoneEditable), Y(1));
  mList->MouseMove(X(CLayerList::kZoneEditable), Y(2), true);
  mList->LeftUp(X(CLayerList::kZoneEditable), Y(2));
  EXPECT_FALSE(mScene->IsLayerEditable(1));
  EXPECT_FALSE(mScene->IsLayerEditable(2));
  EXPECT_TRUE(mScene->IsLayerShown(1));
  EXPECT_FALSE(Object(1)->IsSelected());

  // A press on the name starts a row drag. Released on the same row it moves nothing, yet row 2
  // becomes current and its layer, locked just above, is editable again.
  mList->LeftDown(X(CLayerList::kZoneName), Y(2));
  EXPECT_TRUE(mList->IsDragging());
  mList->LeftUp(X(CLayerList::kZoneName), Y(2));

  EXPECT_EQ(mScene->GetCurrentLayer(), 2);
  EXPECT_EQ(mList->GetCurrentLayer(), 2);
  EXPECT_TRUE(mScene->IsLayerEditable(2));
  EXPECT_TRUE(mScene->IsLayerShown(2));
  EXPECT_EQ(Names(), (std::vector<std::string>{"L1", "L2", "L3"}));
}

// One drag from row to row, with the names expected from top to bottom and the row expected to be
// current afterwards.
struct DragCase {
  int from, to;
  std::vector<std::string> names;
  int current;
};

TEST_F(LayerWindowTest, DraggingARowMovesTheLayer) {
  // The dragged row is taken out and put in at the target, and the rows between shift by one:
  // dragging row 1 to 4 moves L3, L4 and L5 up and leaves L2 last. The current row follows the
  // dragged layer.
  const DragCase cases[] = {
      {1, 4, {"L1", "L3", "L4", "L5", "L2"}, 4},
      {4, 1, {"L1", "L5", "L2", "L3", "L4"}, 1},
      {0, 1, {"L2", "L1", "L3", "L4", "L5"}, 1},
  };
  for (const DragCase& c : cases) {
    MakeLayers(5);
    mList->LeftDown(X(CLayerList::kZoneNumber), Y(c.from));
    mList->MouseMove(X(CLayerList::kZoneNumber), Y(c.to), true);
    EXPECT_EQ(mList->GetDragTarget(), c.to);
    mList->LeftUp(X(CLayerList::kZoneNumber), Y(c.to));
    EXPECT_FALSE(mList->IsDragging());
    EXPECT_EQ(Names(), c.names) << c.from << " -> " << c.to;
    EXPECT_EQ(mList->GetCurrentLayer(), c.current);
    // Objects go with their layer.
    EXPECT_EQ(mList->GetRow(c.current).objects, c.from < ObjectCount() ? 1 : 0);
    // Back to one layer for the next case.
    for (int i = 0; i < ObjectCount(); ++i) Object(i)->SetLayer(0);
    // MakeLayers counts on a single layer: with five left over, its four presses would give nine.
    // The objects are put on layer 0 before the other layers go.
    mScene->SetLayerCount(1);
    mScene->SetCurrentLayer(0);
    mList->Rebuild();
  }
}

TEST_F(LayerWindowTest, DoubleClicksSelectFlipAndRename) {
  MakeLayers(2);
  // Layer 1 now holds objects 1 and 2, and layer 0 only object 0, so selection by layer can be
  // told apart from selection of everything.
  Object(2)->SetLayer(1);
  Object(0)->SetSelected(true);
  // The number: the layer's objects selected, the others dropped without Shift.
  mList->DoubleClick(X(CLayerList::kZoneNumber), Y(1), false);
  EXPECT_TRUE(Object(1)->IsSelected());
  EXPECT_TRUE(Object(2)->IsSelected());
  EXPECT_FALSE(Object(0)->IsSelected());
  // All selected: the count zone deselects them; Shift keeps the others.
  Object(0)->SetSelected(true);
  mList->DoubleClick(X(CLayerList::kZoneCount), Y(1), true);
  EXPECT_FALSE(Object(1)->IsSelected());
  EXPECT_FALSE(Object(2)->IsSelected());
  EXPECT_TRUE(Object(0)->IsSelected());

  // A switch: the second click of the pair flips it once more.
  mList->LeftDown(X(CLayerList::kZoneShown), Y(0));
  mList->LeftUp(X(CLayerList::kZoneShown), Y(0));
  EXPECT_FALSE(mScene->IsLayerShown(0));
  mList->DoubleClick(X(CLayerList::kZoneShown), Y(0), false);
  EXPECT_TRUE(mScene->IsLayerShown(0));
  // With the last argument true the switch stays as it is, although the same call without it
  // flipped the switch.
  mList->DoubleClick(X(CLayerList::kZoneShown), Y(0), false, true);
  EXPECT_TRUE(mScene->IsLayerShown(0));

  // The name: the dialog with the old name; OK stores the new one.
  mSink.answerName = "頭部";
  mList->DoubleClick(X(CLayerList::kZoneName), Y(1), false);
  ASSERT_EQ(mSink.dialogs, std::vector<int>{kCvDlgLayerName});
  EXPECT_EQ(mSink.seenName, "L2");
  EXPECT_EQ(mList->GetRow(1).name, "頭部");
  EXPECT_STREQ(mScene->GetLayerName(1), "頭部");
  // Cancel keeps it.
  mSink.answerName.clear();
  mList->DoubleClick(X(CLayerList::kZoneName), Y(1), false);
  EXPECT_STREQ(mScene->GetLayerName(1), "頭部");
  // Below the rows nothing happens.
  mList->DoubleClick(X(CLayerList::kZoneName), Y(5), false);
  // Two dialogs in all, one answered OK and one cancelled; the double click below the rows opened
  // none.
  EXPECT_EQ(mSink.dialogs.size(), 2u);
}

TEST_F(LayerWindowTest, ContextMenuCommands) {
  MakeLayers(3);
  EXPECT_FALSE(mList->PrepareContextMenu(Y(7)));
  // Remembers row 2 for the commands that follow, which take no row themselves: selecting objects
  // and renaming both act on it. Below the rows the menu is refused.
  ASSERT_TRUE(mList->PrepareContextMenu(Y(2)));
  EXPECT_EQ(mList->GetMenuRow(), 2);
  mList->MenuCommand(CLayerList::kCmdSelectObjects);
  EXPECT_TRUE(Object(2)->IsSelected());
  EXPECT_FALSE(Object(0)->IsSelected());

  mList->MenuCommand(CLayerList::kCmdHideAll);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(mScene->IsLayerShown(i));
  mList->MenuCommand(CLayerList::kCmdShowAll);
  // Locking straight after showing lets one loop check that the lock leaves the layers shown.
  mList->MenuCommand(CLayerList::kCmdLockAll);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(mScene->IsLayerShown(i));
    EXPECT_FALSE(mScene->IsLayerEditable(i));
  }
  mList->MenuCommand(CLayerList::kCmdUnlockAll);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(mScene->IsLayerEditable(i));

  mSink.answerName = "背景";
  mList->MenuCommand(CLayerList::kCmdRename);
  EXPECT_STREQ(mScene->GetLayerName(2), "背景");
}

TEST_F(LayerWindowTest, ACurrentLayerOutOfRangeIsClampedAtTheRebuild) {
  // Far above, below zero, and 99, which is one past the last layer index of 98.
  for (int bad : {150, -7, 99}) {
    mScene->SetCurrentLayer(bad);
    mList->Rebuild();
    EXPECT_GE(mList->GetCurrentLayer(), -2) << bad;
    EXPECT_LE(mList->GetCurrentLayer(), 98) << bad;
    // Refresh and Update together force the list to paint at once, so drawing is also run with the
    // current layer that came out of the rebuild.
    mList->Refresh();
    mList->Update();
  }
  mScene->SetCurrentLayer(0);
}

TEST_F(LayerWindowTest, NamesTypedIntoTheListGoToTheSceneBeforeACommand) {
  MakeLayers(2);
  // Changes only the list's row; the scene still has the old name. Selecting all has nothing to do
  // with names, so the new one can reach the scene only through the store the executor makes
  // before a command.
  mList->EditRow(1).name = "腕";
  mView->ExecuteCommand(kCmdSelectAll);  // select all
  EXPECT_STREQ(mScene->GetLayerName(1), "腕");
  // A list that is told the scene changed reads it before storing.
  mScene->SetLayerName(0, "新");
  // Without this the list would still hold "L1" for row 0, and storing would write it over the new
  // name.
  mList->Invalidate();
  mList->StoreNames();
  EXPECT_STREQ(mScene->GetLayerName(0), "新");
}

TEST_F(LayerWindowTest, TheListFollowsTheActiveViewAndForgetsAGoneScene) {
  CMorvexDoc* other = NewDocument(false, false);
  CvLayerListSetScene(other->GetDocObj());
  EXPECT_EQ(mList->GetScene(), other->GetDocObj());
  // Activating the view is enough to bring the list back from the other document's scene to this
  // one.
  mView->OnActivateView(true, mView, nullptr);
  EXPECT_EQ(mList->GetScene(), mScene);
  {
    // The scene is destroyed at the end of this block while the list is still set to it, so the
    // list must have dropped its pointer and its rows by then.
    auto gone = std::make_unique<CvMDocObj>();
    mList->SetScene(gone.get());
  }
  EXPECT_EQ(mList->GetScene(), nullptr);
  EXPECT_EQ(mList->GetCount(), 0);
}

}  // namespace layer_window_test
