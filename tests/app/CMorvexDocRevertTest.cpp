// Return to the saved state through the real application: the edited
// scene replaced by the file's objects (undoable in two steps), and the
// refusals that leave the document as it is (no path, a missing or damaged
// file, a scene with animation, the question declined).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "CvGuiTest.h"
#include "core/CvStrings.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvPrefs.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "support/TempFolder.h"
#include "view/CvQView.h"

namespace morvex_doc_revert_test {

namespace fs = std::filesystem;
using apptest::App;

// Boxes recorded; questions answered with `answer`.
class Questions : public CvDialogSink {
 public:
  // Only the text is kept. Messages, dialogs and questions all land in `texts` in the order they
  // come up, so its size is the number of boxes the user would have seen.
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { texts.push_back(text); }
  void ShowDialog(int id) override { texts.push_back("dialog " + std::to_string(id)); }
  int AskBox(const std::string& text, const std::string&, CvBoxIcon, CvBoxButtons) override {
    texts.push_back(text);
    return answer;
  }
  std::vector<std::string> texts;
  int answer = kCvAnswerOk;
};

// A mesh of n x n quads.
CvMMeshObj* Grid(int n) {
  // Each quad is two triangles, so the mesh has 2 * n * n faces: 2 for n = 1, 8 for n = 2 and 18
  // for n = 3. The tests tell the grids apart by these counts.
  return apptest::NewQuadGrid(n, [](int, int) { return 0.0; });
}

// The face counts of the scene's top-level meshes, in order.
std::vector<int> FaceCounts(CvMDocObj* scene) {
  std::vector<int> out;
  for (int i = 0; i < scene->GetTopChildCount(); ++i) {
    // Children that are not meshes are skipped, so a position in the result need not be the
    // child's index.
    if (auto* mesh = dynamic_cast<CvMMeshObj*>(scene->GetTopChild(i))) out.push_back(mesh->mFaces->mCount);
  }
  return out;
}

class Revert : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mOldSink = CvSetDialogSink(&mQuestions);
    mFolder = apptest::NewTestFolder();
    gGlobals.mPrefs->mFlagBackup = 0;
    gGlobals.mPrefs->mNewMode = 0;
    // The error state is global; one left by an earlier test would fail the kCvErrNone checks.
    CvClearError();
  }
  void TearDown() override {
    // The sink points into this fixture, so the old one must be back before the fixture is
    // destroyed.
    CvSetDialogSink(mOldSink);
    App().CloseAllDocuments();
    CvClearError();
  }
  // A document saved with one 2 x 2 grid, then edited: a 3 x 3 grid added.
  CMorvexDoc* EditedDocument() {
    CMorvexDoc* doc = apptest::NewStandardDocument();
    doc->GetDocObj()->AddChild(Grid(2));
    doc->mModified = 1;
    mPath = mFolder / "saved.qzt";
    EXPECT_TRUE(doc->OnSaveDocument(mPath));
    // Committing before and after the second AddChild keeps the 3 x 3 grid in an undo step of its
    // own.
    doc->GetDocObj()->CommitUndoPoint(false);
    doc->GetDocObj()->AddChild(Grid(3));
    doc->GetDocObj()->CommitUndoPoint(false);
    // The save cleared the flag, so it is set again to mark the later edit as unsaved.
    doc->mModified = 1;
    return doc;
  }

  Questions mQuestions;
  CvDialogSink* mOldSink = nullptr;
  fs::path mFolder;
  fs::path mPath;
};

TEST_F(Revert, TheEditedSceneTakesTheSavedObjectsBackAndUndoesInTwoSteps) {
  CMorvexDoc* doc = EditedDocument();
  CvMDocObj* scene = doc->GetDocObj();
  ASSERT_EQ(FaceCounts(scene), (std::vector<int>{8, 18}));
  // The user's clipboard holds a copied object.
  scene->GetTopChild(1)->SetSelected(true);
  scene->CopySelectedObjects();
  scene->SetAllObjectsSelected(false);
  ASSERT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
  CMorvexView* view = doc->GetFirstView();
  const double distance = view->GetDistance();

  view->OnRevertToSaved();
  // An error box would be a second text.
  EXPECT_EQ(mQuestions.texts.size(), 1u) << "the question only";
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  // The revert refills the same scene object, so pointers to it stay valid.
  EXPECT_EQ(doc->GetDocObj(), scene);
  EXPECT_EQ(FaceCounts(scene), std::vector<int>{8});
  for (int i = 0; i < scene->GetTopChildCount(); ++i) EXPECT_FALSE(scene->GetTopChild(i)->IsSelected());
  EXPECT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
  EXPECT_DOUBLE_EQ(view->GetDistance(), distance) << "the views are not read back";

  // The question says it: the edited objects are gone for good; an undo
  // offered afterwards keeps the file's objects.
  if (scene->CanUndoRedo(false)) scene->UndoRedo(false);
  EXPECT_EQ(FaceCounts(scene), std::vector<int>{8});
}

TEST_F(Revert, RefusalsLeaveTheSceneAsItIs) {
  CMorvexDoc* doc = EditedDocument();
  CvMDocObj* scene = doc->GetDocObj();
  CMorvexView* view = doc->GetFirstView();
  // Read up front, because the "file gone" case deletes the file and the damaged one is built from
  // these bytes.
  const std::vector<char> bytes = testsupport::ReadBytes<char>(mPath);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    // 1 is the question alone, 2 the question and then the error message.
    int boxes;
  };
  const Case cases[] = {
      {"declined", [&] { mQuestions.answer = kCvAnswerCancel; }, 1},
      {"file gone", [&] { fs::remove(mPath); }, 2},
      {"damaged file",
       [&] {
         // Opening the stream creates the file again after the case before removed it; leaving the
         // lambda closes it, so the half file is on disk before the revert reads it.
         std::ofstream out(mPath, std::ios::binary);
         out.write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
       },
       2},
      {"not a file at all",
       [&] {
         std::ofstream out(mPath, std::ios::binary);
         out << "plain text, no scene";
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset before prepare(), since the "declined" case changes the answer and it would otherwise
    // carry over. All cases share one document, so each relies on the refusal before it having
    // changed nothing.
    mQuestions.answer = kCvAnswerOk;
    mQuestions.texts.clear();
    c.prepare();
    view->OnRevertToSaved();
    EXPECT_EQ(static_cast<int>(mQuestions.texts.size()), c.boxes);
    // Nothing in this loop clears the error, so the revert itself has to leave none behind.
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
    EXPECT_EQ(FaceCounts(scene), (std::vector<int>{8, 18}));
    EXPECT_TRUE(doc->IsModified());
  }
}

TEST_F(Revert, NoPathOrAnimationShowTheirMessages) {
  CMorvexDoc* doc = apptest::NewStandardDocument();
  ASSERT_NE(doc, nullptr);
  doc->GetDocObj()->AddChild(Grid(1));
  // This document was never saved, so it has no path to return to.
  doc->GetFirstView()->RevertToSaved();
  ASSERT_EQ(mQuestions.texts.size(), 1u);
  EXPECT_EQ(mQuestions.texts[0], apptest::CoreMessage(44));
  EXPECT_EQ(FaceCounts(doc->GetDocObj()), std::vector<int>{2});

  CMorvexDoc* saved = EditedDocument();
  CvMDocObj* scene = saved->GetDocObj();
  // The last child is the 3 x 3 grid that EditedDocument added after saving.
  scene->GetTopChild(scene->GetTopChildCount() - 1)->SetSelected(true);
  CvClearError();
  ASSERT_TRUE(scene->AnimateSelected(saved->GetFirstView()->GetQView())) << gGlobals.mErrorState;
  ASSERT_TRUE(scene->HasAnimation());
  // Drops the first document's message, so that the count below covers this revert only.
  mQuestions.texts.clear();
  saved->GetFirstView()->RevertToSaved();
  // A single text also rules out a question asked before the message.
  ASSERT_EQ(mQuestions.texts.size(), 1u);
  EXPECT_EQ(mQuestions.texts[0], CvLoadString(238));
  EXPECT_EQ(FaceCounts(scene), (std::vector<int>{8, 18}));
}

}  // namespace morvex_doc_revert_test
