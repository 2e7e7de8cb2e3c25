// The morph window over a real document: libraries and targets made from
// the selection and the shape through the buttons and their dialogs, the
// refusals with their messages, rates set by the slider, the pictures and
// the rate dialog and reaching the mesh, renames, row drags within and
// across libraries, deletion with its questions, and the copy command.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMorvexView.h"
#include "core/CvMClipboard.h"
#include "core/CvMMorph.h"
#include "core/CvMObject.h"
#include "core/CvStrings.h"
#include "ui/CMorphDialog.h"
#include "ui/CMorphDialogs.h"
#include "ui/CMorphList.h"

namespace morph_window_test {

using MorphSink = apptest::ScriptedSink;

using apptest::Str;

class MorphWindowTest : public apptest::AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    CvSetDialogSink(&mSink);
    gCvCurrentLayer = 0;
    mDoc = NewDocument(false, false);
    mScene = mDoc->GetDocObj();
    mView = mDoc->GetFirstView();
    gAppState.mActiveView = mView;
    mMesh = new CvMMeshObj();
    testsupport::MeshFactorySink sink(mMesh, mMesh->NewShader());
    mGrid = fixtures::Grid3x3(sink);
    mMesh->EndEdit(false);
    ASSERT_TRUE(mScene->AddChild(mMesh));
    mWindow = new CMorphDialog(mTop);
    mWindow->Show();
    CvGuiTest::Pump();
    mList = mWindow->GetList();
    // Activating the view binds the list to its document.
    mView->OnActivateView(true, mView, nullptr);
    ASSERT_EQ(mList->GetDocument(), mDoc);
  }
  void TearDown() override {
    mWindow->Destroy();
    CvGuiTest::Pump();
    CvMClipboard::Get().Clear();
    CvSetDialogSink(&mBoxes);
    AppWindowTest::TearDown();
  }

  void AnswerName(int dialog, const std::string& name) {
    mSink.answers[dialog] = [name](CvDialogData& d) {
      d.mTexts["name"] = name;
      return true;
    };
  }
  // The first six vertices of the grid are the region.
  void SelectRegion() {
    for (int i = 0; i < 6; ++i) mGrid.v[static_cast<size_t>(i)]->mFlags |= kCvVtxSelected;
    mMesh->UpdateSelectionCache();
  }
  void NewLibrary(const std::string& name) {
    SelectRegion();
    AnswerName(kCvDlgMorphBaseName, name);
    mWindow->PressButton(CMorphDialog::kNewLibrary);
  }
  // A target of the selected library: the region lifted by dz, then back.
  void NewTarget(const std::string& name, double dz) {
    for (int i = 0; i < 6; ++i) mGrid.v[static_cast<size_t>(i)]->mPos.z += dz;
    AnswerName(kCvDlgMorphTargetName, name);
    mWindow->PressButton(CMorphDialog::kNewTarget);
  }
  int RowOf(const std::string& library, const std::string& target) const {
    for (int i = 0; i < mList->RowCount(); ++i) {
      if (mList->GetRow(i).library == library && mList->GetRow(i).target == target) return i;
    }
    return -1;
  }
  // Library A with targets a1 and a2, library B with b1.
  void TwoLibraries() {
  NewLibrary("A");
  NewTarget("a1", 1.0);
  NewTarget("a2", 0.5);
  NewLibrary("B");
  SelectOnly(RowOf("B", ""));
  NewTarget("b1", 0.25);
  }
  void SelectOnly(int row) {
    mList->SelectAllRows(false);
    mList->SelectRow(row, true);
  }
  double Lift() const { return mGrid.v[0]->mPos.z; }
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < mList->RowCount(); ++i) {
      const CMorphRowInfo& r = mList->GetRow(i);
      rows.push_back(r.IsLibrary() ? r.library : "  " + r.target);
    }
    return rows;
  }
  static int Y(int row) { return row * CMorphList::kRowHeight + 10; }

  MorphSink mSink;
  CMorvexDoc* mDoc = nullptr;
  CvMDocObj* mScene = nullptr;
  CMorvexView* mView = nullptr;
  CvMMeshObj* mMesh = nullptr;
  Fixture mGrid;
  CMorphDialog* mWindow = nullptr;
  CMorphList* mList = nullptr;
};

TEST_F(MorphWindowTest, LibrariesAndTargetsAreMadeThroughTheButtons) {
  NewLibrary("me/work/face");
  ASSERT_EQ(mSink.dialogs, std::vector<int>{kCvDlgMorphBaseName});
  EXPECT_EQ(mSink.seen.Int("texture"), 1);
  ASSERT_EQ(mList->RowCount(), 1);
  EXPECT_TRUE(mList->GetRow(0).IsLibrary());
  EXPECT_TRUE(mList->IsSelected(0));
  EXPECT_TRUE(mDoc->mModified);

  NewTarget("smile", 1.0);
  NewTarget("frown", -1.0);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"me/work/face", "  smile", "  frown"}));
  EXPECT_NE(mScene->FindMorph("me/work/face", "smile"), nullptr);
  EXPECT_NE(mScene->FindMorph("me/work/face", "frown"), nullptr);
  // The new target shows at 100 %, its sibling at 0.
  EXPECT_EQ(mList->GetRow(2).rate, 100);
  EXPECT_EQ(mList->GetRow(1).rate, 0);
  EXPECT_TRUE(mList->IsSelected(2));
  EXPECT_FALSE(mList->IsSelected(0));

  // With only a target row selected the target goes into that row's library.
  NewLibrary("other");
  SelectOnly(RowOf("me/work/face", "smile"));
  NewTarget("wink", 0.5);
  EXPECT_EQ(RowOf("me/work/face", "wink"), 3);
  EXPECT_NE(mScene->FindMorph("me/work/face", "wink"), nullptr);

  // The list is read back from the scene in the same order.
  const std::vector<std::string> before = Rows();
  mList->Rebuild(false);
  EXPECT_EQ(Rows(), before);
  EXPECT_TRUE(mSink.texts.empty());
}

TEST_F(MorphWindowTest, RefusalsShowTheirMessages) {
  struct Case {
    std::function<void()> act;
    int message;
  };
  NewLibrary("lib");
  ASSERT_EQ(mList->RowCount(), 1);
  const Case cases[] = {
      {[&] { NewLibrary("//"); }, 135},
      {[&] { NewLibrary("lib"); }, 135},
      {[&] { mList->SelectAllRows(false); NewTarget("t", 1.0); }, 138},
      {[&] { SelectOnly(0); NewTarget("", 1.0); }, 136},
  };
  for (const Case& c : cases) {
    mSink.texts.clear();
    c.act();
    ASSERT_EQ(mSink.texts.size(), 1u) << c.message;
    EXPECT_EQ(mSink.texts[0], Str(c.message));
  }
  EXPECT_EQ(mList->RowCount(), 1);
  // A library over no selected region.
  for (CvMVertex* v : mGrid.v) v->mFlags &= ~kCvVtxSelected;
  mMesh->UpdateSelectionCache();
  mSink.texts.clear();
  AnswerName(kCvDlgMorphBaseName, "empty");
  mWindow->PressButton(CMorphDialog::kNewLibrary);
  ASSERT_EQ(mSink.texts.size(), 1u);
  EXPECT_EQ(mSink.texts[0], Str(139));
  EXPECT_FALSE(CvFailed());
  // Cancel makes nothing.
  mSink.answers.clear();
  mWindow->PressButton(CMorphDialog::kNewLibrary);
  EXPECT_EQ(mList->RowCount(), 1);
}

TEST_F(MorphWindowTest, TheSliderAndPicturesSetRatesThatShapeTheMesh) {
  NewLibrary("lib");
  NewTarget("up", 1.0);
  const int row = RowOf("lib", "up");
  ASSERT_EQ(row, 1);
  // Reset picture of the library row: back to the base shape.
  mList->LeftDown(28, Y(0), false);
  EXPECT_EQ(mList->GetRow(row).rate, 0);
  EXPECT_NEAR(Lift(), 0.0, 1e-9);
  // The slider: x 40 gives -100, 139 gives 98, 140 gives 100.
  const std::pair<int, int> slides[] = {{40, -100}, {139, 98}, {140, 100}, {90, 0}, {36, -100}};
  for (const auto& [x, rate] : slides) {
    mList->LeftDown(60, Y(row), false);
    EXPECT_EQ(mList->GetSliderRow(), row);
    mList->MouseMove(x, Y(row));
    mList->LeftUp(x, Y(row));
    EXPECT_EQ(mList->GetSliderRow(), -1);
    EXPECT_EQ(mList->GetRow(row).rate, rate) << x;
    EXPECT_NEAR(Lift(), rate / 100.0, 1e-9) << x;
  }
  // Shift on the slider: rate 0.
  mList->LeftDown(100, Y(row), true);
  mList->LeftUp(100, Y(row));
  EXPECT_EQ(mList->GetRow(row).rate, 0);
  EXPECT_NEAR(Lift(), 0.0, 1e-9);
  // The target picture: this target alone at 100 %.
  mList->LeftDown(15, Y(row), false);
  EXPECT_EQ(mList->GetRow(row).rate, 100);
  EXPECT_NEAR(Lift(), 1.0, 1e-9);
}

TEST_F(MorphWindowTest, HitZonesAndTheirHelp) {
  NewLibrary("lib");
  NewTarget("t", 1.0);
  struct Zone {
    int row, x, zone;
  };
  const Zone zones[] = {{0, 2, 6},   {0, 18, 6},  {0, 19, 0},  {0, 20, 1},  {0, 36, 1},  {0, 39, 0},
                        {0, 40, 2},  {1, 9, 0},   {1, 10, 3},  {1, 26, 3},  {1, 36, 4},  {1, 148, 4},
                        {1, 149, 7}, {1, 174, 7}, {1, 175, 0}, {1, 179, 5}, {5, 100, 0}};
  for (const Zone& z : zones) EXPECT_EQ(mList->HitZone(z.row, z.x), z.zone) << z.row << " " << z.x;
  EXPECT_EQ(CMorphList::ZoneHelp(1), 149);
  EXPECT_EQ(CMorphList::ZoneHelp(6), 154);
  EXPECT_EQ(CMorphList::ZoneHelp(0), 155);
}

TEST_F(MorphWindowTest, TheRateDialogKeepsRatesPastTheGroove) {
  NewLibrary("lib");
  NewTarget("up", 1.0);
  for (int rate : {300, -200, 35}) {
    mSink.answers[kCvDlgMorphRate] = [rate](CvDialogData& d) {
      d.Set("rate", rate);
      return true;
    };
    mList->DoubleClick(160, Y(1));
    EXPECT_EQ(mList->GetRow(1).rate, rate);
    EXPECT_NEAR(Lift(), rate / 100.0, 1e-9);
  }
  // The dialog starts from the row's rate.
  EXPECT_EQ(mSink.seen.Int("rate"), -200);
  mList->Refresh();
  mList->Update();
}

TEST_F(MorphWindowTest, RenamesGoThroughTheirDialogs) {
  NewLibrary("lib");
  NewTarget("smile", 1.0);
  AnswerName(kCvDlgMorphBaseRename, "face");
  mList->DoubleClick(60, Y(0));
  EXPECT_EQ(mSink.seen.mTexts["name"], "lib");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"face", "  smile"}));
  EXPECT_NE(mScene->FindMorph("face", "smile"), nullptr);

  AnswerName(kCvDlgMorphTargetRename, "grin");
  mList->DoubleClick(190, Y(1));
  EXPECT_EQ(mSink.seen.mTexts["name"], "smile");
  EXPECT_EQ(Rows(), (std::vector<std::string>{"face", "  grin"}));
  EXPECT_NE(mScene->FindMorph("face", "grin"), nullptr);

  // A name that exists is reported and changes nothing.
  SelectOnly(0);
  NewTarget("frown", -1.0);
  AnswerName(kCvDlgMorphTargetRename, "grin");
  mSink.texts.clear();
  mList->DoubleClick(190, Y(RowOf("face", "frown")));
  EXPECT_EQ(mSink.texts.size(), 1u);
  EXPECT_FALSE(CvFailed());
  EXPECT_EQ(Rows(), (std::vector<std::string>{"face", "  grin", "  frown"}));
}

TEST_F(MorphWindowTest, RowDragsReorderLibrariesAndTargetsWithinTheirLibrary) {
  TwoLibraries();
  ASSERT_EQ(Rows(), (std::vector<std::string>{"A", "  a1", "  a2", "B", "  b1"}));
  // Library B above the first row.
  mList->LeftDown(60, Y(3), false);
  EXPECT_TRUE(mList->IsRowDragging());
  mList->MouseMove(60, 5);
  EXPECT_EQ(mList->GetDropRow(), -1);
  mList->LeftUp(60, 5);
  EXPECT_FALSE(mList->IsRowDragging());
  EXPECT_EQ(mList->GetDropRow(), CMorphList::kNoDrop);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"B", "  b1", "A", "  a1", "  a2"}));
  // Target a2 after the library row A: it goes first in A.
  mList->LeftDown(190, Y(4), false);
  mList->LeftUp(190, Y(2) + 10);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"B", "  b1", "A", "  a2", "  a1"}));
  // Target a2 dropped among B's rows stays in A: right after A's row.
  mList->LeftDown(190, Y(3), false);
  mList->LeftUp(190, Y(0) + 10);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"B", "  b1", "A", "  a2", "  a1"}));
  // Dropping a row right after the row before it changes nothing.
  mList->LeftDown(60, Y(2), false);
  mList->LeftUp(60, Y(1) + 10);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"B", "  b1", "A", "  a2", "  a1"}));
  // Library A to the end.
  mList->LeftDown(60, Y(2), false);
  mList->LeftUp(60, Y(9));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"B", "  b1", "A", "  a2", "  a1"}));
  mList->LeftDown(60, Y(0), false);
  mList->LeftUp(60, Y(4) + 10);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A", "  a2", "  a1", "B", "  b1"}));
}

TEST_F(MorphWindowTest, DeletingAsksFirstAndTakesALibraryWithAllItsTargets) {
  TwoLibraries();
  // Nothing selected: no question.
  mList->SelectAllRows(false);
  mWindow->PressButton(CMorphDialog::kDelete);
  EXPECT_TRUE(mSink.questions.empty());
  // Cancel keeps the target.
  SelectOnly(RowOf("B", "b1"));
  mSink.answerOk = false;
  mWindow->PressButton(CMorphDialog::kDelete);
  ASSERT_EQ(mSink.questions.size(), 1u);
  EXPECT_EQ(mSink.questions[0], Str(145));
  EXPECT_EQ(mList->RowCount(), 5);
  mSink.answerOk = true;
  mWindow->PressButton(CMorphDialog::kDelete);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A", "  a1", "  a2", "B"}));
  EXPECT_EQ(mScene->FindMorph("B", "b1"), nullptr);
  // A library with one of its targets unselected goes whole.
  SelectOnly(0);
  mWindow->PressButton(CMorphDialog::kDelete);
  EXPECT_EQ(mSink.questions.back(), Str(144));
  EXPECT_EQ(Rows(), (std::vector<std::string>{"B"}));
  EXPECT_EQ(mScene->FindMorph("A", "a1"), nullptr);
  EXPECT_EQ(mScene->FindMorph("A", "a2"), nullptr);
  mList->Rebuild(false);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"B"}));
}

TEST_F(MorphWindowTest, CopyCommandTakesTheSelectedTargets) {
  NewLibrary("lib");
  NewTarget("a", 1.0);
  NewTarget("b", 2.0);
  mList->SelectAllRows(true);
  EXPECT_EQ(mList->CountSelectedTargets(), 2);
  mView->ExecuteCommand(kCmdCopyMorphTargets);
  ASSERT_NE(CvMClipboard::Get().mMorphs, nullptr);
  EXPECT_EQ(CvMClipboard::Get().mMorphs->Count(), 2);
}

TEST_F(MorphWindowTest, UndoThroughTheExecutorRebuildsTheList) {
  NewLibrary("lib");
  NewTarget("up", 1.0);
  mList->LeftDown(40, Y(1), false);
  mList->LeftUp(40, Y(1));
  ASSERT_EQ(mList->GetRow(1).rate, -100);
  mList->SelectAllRows(true);
  mView->ExecuteCommand(kCmdUndo);
  // The rows are read again from the scene: the selection goes, the rate
  // is the scene's.
  ASSERT_EQ(mList->RowCount(), 2);
  EXPECT_EQ(mList->GetSelectionKind(), 0);
  double rate = 0.0;
  ASSERT_TRUE(mScene->FindMorphRate("lib", "up", &rate));
  EXPECT_EQ(mList->GetRow(1).rate, static_cast<int>(rate * 100.0));
}

// Each change made in the window is one undo step of the document: undo
// gives back the scene's record as it was (targets, rates, bases and the
// library order included), redo what the change made, and the list follows.
TEST_F(MorphWindowTest, EachChangeIsOneUndoStepByTheRecord) {
  TwoLibraries();
  struct Case {
    const char* name;
    std::function<void()> act;
    // The selection the change starts from, made before the record is taken.
    std::function<void()> prepare = nullptr;
  } cases[] = {
      {"new library",
       [&] {
         AnswerName(kCvDlgMorphBaseName, "C");
         mWindow->PressButton(CMorphDialog::kNewLibrary);
       },
       [&] { SelectRegion(); }},
      {"new target",
       [&] {
         // The shape comes from the region as it stands: no lift here, which
         // the test would make outside any command.
         SelectOnly(RowOf("A", ""));
         AnswerName(kCvDlgMorphTargetName, "a3");
         mWindow->PressButton(CMorphDialog::kNewTarget);
       }},
      {"rename library",
       [&] {
         AnswerName(kCvDlgMorphBaseRename, "face");
         mList->DoubleClick(60, Y(RowOf("A", "")));
       }},
      {"rename target",
       [&] {
         AnswerName(kCvDlgMorphTargetRename, "grin");
         mList->DoubleClick(190, Y(RowOf("face", "a2")));
       }},
      {"delete a target",
       [&] {
         SelectOnly(RowOf("face", "a1"));
         mWindow->PressButton(CMorphDialog::kDelete);
       }},
      {"delete a library",
       [&] {
         SelectOnly(RowOf("B", ""));
         mWindow->PressButton(CMorphDialog::kDelete);
       }},
      {"rate by the slider",
       [&] {
         const int row = RowOf("face", "grin");
         mList->LeftDown(40, Y(row), false);
         mList->LeftUp(40, Y(row));
       }},
      {"move a target",
       [&] {
         mList->LeftDown(190, Y(RowOf("face", "a3")), false);
         mList->LeftUp(190, Y(RowOf("face", "")) + 10);
       }},
      {"move a library",
       [&] {
         mList->LeftDown(60, Y(RowOf("C", "")), false);
         mList->LeftUp(60, 5);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mScene->CommitUndoPoint(false);
    mScene->SetOperationOpen(false);
    if (c.prepare) c.prepare();
    mList->Rebuild(false);
    const std::vector<std::string> rowsBefore = Rows();
    const std::vector<uint8_t> before = apptest::SceneBytes(mScene);
    c.act();
    ASSERT_FALSE(CvFailed());
    mList->Rebuild(false);
    const std::vector<std::string> rowsAfter = Rows();
    const std::vector<uint8_t> after = apptest::SceneBytes(mScene);
    ASSERT_FALSE(after == before) << "nothing changed";
    mView->ExecuteCommand(kCmdUndo);
    EXPECT_TRUE(apptest::SceneBytes(mScene) == before) << "undo";
    EXPECT_EQ(Rows(), rowsBefore);
    EXPECT_FALSE(mScene->CanUndoRedo(false));
    mView->ExecuteCommand(kCmdRedo);
    EXPECT_TRUE(apptest::SceneBytes(mScene) == after) << "redo";
    EXPECT_EQ(Rows(), rowsAfter);
  }
}

TEST_F(MorphWindowTest, AMangaSceneLeavesTheWindowUnusable) {
  mScene->SetMangaMode(true);
  EXPECT_FALSE(mList->IsUsable());
  NewLibrary("lib");
  EXPECT_EQ(mList->RowCount(), 0);
  EXPECT_TRUE(mSink.dialogs.empty());
  mScene->SetMangaMode(false);
  EXPECT_TRUE(mList->IsUsable());
}

}  // namespace morph_window_test
