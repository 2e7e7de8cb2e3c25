// Copy, paste and undo through the command executor: in place, in body
// mode, symmetric, between modes, and the view's own undo.
#include <gtest/gtest.h>

#include "CommandTestSupport.h"
#include "app/CCommandIds.h"

namespace morvex_view_cmd_edit_test {

using namespace commandtest;

TEST_F(CommandTest, CopyAndPasteInPlaceKeepThePlace) {
  mView->ExecuteCommand(kCmdCopy);
  ASSERT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
  const int objects = mScene->GetChildCount();
  mView->ExecuteCommand(kCmdPasteInPlace);
  ASSERT_EQ(mScene->GetChildCount(), objects + 1);
  CvMatrix a, b;
  mFirst->GetTransform(a);
  mScene->mChildren[objects]->GetTransform(b);
  EXPECT_DOUBLE_EQ(a.m[12], b.m[12]);
  EXPECT_DOUBLE_EQ(a.m[13], b.m[13]);
  EXPECT_DOUBLE_EQ(a.m[14], b.m[14]);
}

// In body mode the copy goes to the clipboard as a standard scene takes it:
// the wizard's line marks are gone from the copy, not from the scene.
TEST_F(CommandTest, CopyInBodyModeClearsTheLineMarksOfTheCopy) {
  for (CvMLine* l : *mFirst->mLines) {
    l->mColor[0] = 255;
    l->mFlags = (l->mFlags & ~0xff0000u) | (3u << 16);
  }
  mScene->SetBodyMode(1);
  mView->ExecuteCommand(kCmdCopy);
  mScene->SetBodyMode(0);
  EXPECT_FALSE(CmdLastOutcome().reverted);
  CvArray<CvMObject*> copied(2);
  CvMClipboard::Get().GetObjects(copied);
  ASSERT_EQ(copied.mCount, 1);
  for (CvMLine* l : *static_cast<CvMMeshObj*>(copied[0])->mLines) {
    EXPECT_EQ(l->mColor[0], 0);
    EXPECT_EQ(l->GetWidth(), 1);
  }
  EXPECT_EQ(mFirst->mLines->First()->mColor[0], 255);
}

TEST_F(CommandTest, SymmetricPastePastesAMirroredPairEndingHalfADivisionLeftOfTheCentrePlane) {
  mView->ExecuteCommand(kCmdCopy);
  const int objects = mScene->GetChildCount();
  mView->ExecuteCommand(kCmdSymmetricPaste);
  // The pasted copy and its mirror image across x = 0, both selected.
  ASSERT_EQ(mScene->GetChildCount(), objects + 2);
  CvMObject* pasted = mScene->mChildren[objects];
  CvMObject* mirror = mScene->mChildren[objects + 1];
  EXPECT_TRUE(pasted->IsSelected());
  EXPECT_TRUE(mirror->IsSelected());
  EXPECT_FALSE(mFirst->IsSelected());
  CvBox a, b, source;
  pasted->GetWorldBounds(a);
  mirror->GetWorldBounds(b);
  mFirst->GetWorldBounds(source);
  int style = 0, divisions = 1, subdivisions = 0;
  double size = 0.0;
  mScene->GetGridSettings(&style, &size, &divisions, &subdivisions, nullptr, nullptr);
  EXPECT_NEAR(std::max(a.mMax.x, b.mMax.x), -size * 0.5 / divisions, 1e-9);
  EXPECT_NEAR(a.mMax.x - a.mMin.x, source.mMax.x - source.mMin.x, 1e-9);
  EXPECT_NEAR(b.mMax.x - b.mMin.x, source.mMax.x - source.mMin.x, 1e-9);
  // The pair stays mirror images of each other about their common middle.
  EXPECT_NEAR(a.mMax.x + a.mMin.x + b.mMax.x + b.mMin.x, 2 * (std::max(a.mMax.x, b.mMax.x) + std::min(a.mMin.x, b.mMin.x)), 1e-9);
  EXPECT_NEAR(a.mMin.y, source.mMin.y, 1e-9);
  EXPECT_NEAR(b.mMin.y, source.mMin.y, 1e-9);
  mView->ExecuteCommand(kCmdUndo);
  EXPECT_EQ(mScene->GetChildCount(), objects);
}

TEST_F(CommandTest, CtrlShiftVPastesAsCtrlV) {
  mView->ExecuteCommand(kCmdCopy);
  const int objects = mScene->GetChildCount();
  if (wxTheClipboard->Open()) {
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
  }
  EXPECT_TRUE(mView->OnCommand(kCmdPasteKey));
  EXPECT_EQ(CmdLastOutcome().id, static_cast<unsigned>(kCmdPaste));
  EXPECT_EQ(mScene->GetChildCount(), objects + 1);
  EXPECT_FALSE(mScene->IsPristine());
}

TEST_F(CommandTest, PastingStandardModelsIntoMangaIsRefusedWithAMessage) {
  mView->ExecuteCommand(kCmdCopy);
  mScene->SetMangaMode(true);
  const Snapshot before = Snapshot::Take(mScene);
  mView->ExecuteCommand(kCmdPaste);
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  EXPECT_NE(mBoxes.texts[0].find("漫畫模式"), std::string::npos);
  EXPECT_TRUE(Snapshot::Take(mScene) == before);
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  mScene->SetMangaMode(false);
}

TEST_F(CommandTest, UndoWithShiftUndoesTheViewInstead) {
  CvQView* q = mView->GetQView();
  mView->ExecuteCommand(kCmdFitAll);  // fit: one step of the view history
  q->PanByDrag(0.0, 0.0, 10.0, 10.0);
  ASSERT_TRUE(q->CanUndoView());
  mKeys.held.insert(VK_SHIFT);
  mView->ExecuteCommand(kCmdUndo);
  mKeys.held.clear();
  EXPECT_TRUE(q->CanRedoView());
  EXPECT_FALSE(mDoc->IsModified());  // the view undo marks nothing
}

// Inverting the selection and selecting a loop or a ring, as the menu runs
// them, are undo steps: undo gives the selection before back, redo the
// new one. Grid3x3: vertex i + 4j at (i, j); from the line 0-1 the ring
// crosses the quads upwards and the loop runs around the border.
TEST_F(CommandTest, InvertLoopAndRingAreUndoSteps) {
  auto* grid = new CvMMeshObj();
  MeshObjSink sink(grid);
  const Fixture f = fixtures::Grid3x3(sink);
  grid->EndEdit(false);
  ASSERT_TRUE(mScene->AddChild(grid));
  mScene->SetAllObjectsSelected(false);
  CvArray<CvMLine*> start;
  ASSERT_TRUE(start.Add(f.v[0]->LineTo(f.v[1])));
  grid->SelectElements(nullptr, &start, nullptr);
  mScene->CommitUndoPoint(false);
  mScene->SetOperationOpen(false);
  auto bits = [&] {
    std::vector<uint32_t> out;
    for (CvMVertex* v : *grid->mVertices) out.push_back(v->mFlags & kCvVtxSelected);
    for (CvMLine* l : *grid->mLines) out.push_back(l->mFlags & kCvLineSelected);
    return out;
  };
  const std::vector<uint32_t> before = bits();
  for (unsigned id : {kCmdInvertSelection, kCmdSelectRing, kCmdSelectLoop}) {
    SCOPED_TRACE(id);
    mView->ExecuteCommand(id);
    EXPECT_FALSE(CmdLastOutcome().reverted);
    const std::vector<uint32_t> after = bits();
    EXPECT_NE(after, before);
    ASSERT_TRUE(mScene->CanUndoRedo(false));
    mView->ExecuteCommand(kCmdUndo);
    EXPECT_EQ(bits(), before);
    EXPECT_TRUE(grid->HasSelectedLines());
    mView->ExecuteCommand(kCmdRedo);
    EXPECT_EQ(bits(), after);
    mView->ExecuteCommand(kCmdUndo);
    EXPECT_EQ(bits(), before);
  }
  // The ring and the loop from the line 0-1.
  auto selected = [&](int a, int b) { return (f.v[a]->LineTo(f.v[b])->mFlags & kCvLineSelected) != 0; };
  mView->ExecuteCommand(kCmdSelectRing);
  EXPECT_TRUE(selected(12, 13));
  EXPECT_FALSE(selected(1, 2));
  mView->ExecuteCommand(kCmdUndo);
  EXPECT_EQ(bits(), before);
  mView->ExecuteCommand(kCmdSelectLoop);
  EXPECT_TRUE(selected(2, 3));
  EXPECT_TRUE(selected(12, 13));
  EXPECT_FALSE(selected(5, 6));
}

}  // namespace morvex_view_cmd_edit_test
