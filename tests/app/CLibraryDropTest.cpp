// Files of the material library dropped onto a real view of the running
// program: models placed at the pointer, pictures as the background,
// animations and poses refused without a figure, and the refusals that
// leave the scene and the clipboard as they were.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvMFace.h"
#include "core/CvMMeshObj.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CLibraryWindow.h"
#include "view/CvQView.h"

namespace {

namespace fs = std::filesystem;
using apptest::App;
using apptest::TakeBoxes;

std::string Str(int id) {
  const char* s = CvLoadString(id);
  return s != nullptr ? s : "";
}

// A square of side 2s in the plane z = 0 around the origin.
CvMMeshObj* Square(double s) {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  CvMVertex* a = mesh->NewVertexAt({-s, -s, 0});
  CvMVertex* b = mesh->NewVertexAt({s, -s, 0});
  CvMVertex* c = mesh->NewVertexAt({s, s, 0});
  CvMVertex* d = mesh->NewVertexAt({-s, s, 0});
  mesh->NewFaceFromVertices(a, b, c, shader);
  mesh->NewFaceFromVertices(a, c, d, shader);
  mesh->EndEdit(false);
  return mesh;
}

class LibraryDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    App().CloseAllDocuments();
    TakeBoxes();
    CvClearError();
    mFolder = apptest::NewFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The files to drop: a model of one small square, a picture, an
    // animation of one object.
    {
      CMorvexDoc* source = NewDoc();
      source->GetDocObj()->AddChild(Square(1));
      source->mModified = 1;
      ASSERT_TRUE(source->OnSaveDocument(mFolder / "model.qzt"));
      CvMDocObj* scene = source->GetDocObj();
      scene->GetTopChild(scene->GetTopChildCount() - 1)->SetSelected(true);
      CvClearError();
      ASSERT_TRUE(scene->AnimateSelected(source->GetFirstView()->GetQView()));
      {
        CvQFile out(mFolder / "walk.qze", CvQFile::kModeCreate | CvQFile::kModeWrite);
        source->ExportAnimation(&out);
        out.CloseFile();
      }
      App().CloseDocument(source);
    }
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxImage picture(8, 8);
    picture.SetRGB(wxRect(0, 0, 8, 8), 10, 200, 30);
    ASSERT_TRUE(picture.SaveFile(wxString::FromUTF8((mFolder / "green.png").string()), wxBITMAP_TYPE_PNG));
    TakeBoxes();

    mDoc = NewDoc();
    mView = mDoc->GetFirstView();
    ASSERT_NE(mView, nullptr);
    mScene = mDoc->GetDocObj();
    // A large cube in the middle of the view.
    mTarget = apptest::AddShape(mScene, fixtures::Cube, {0.0, 0.0, 0.0}, 30.0);
    mView->FitToScene();
    mView->Render();
    CvGuiTest::Pump();
    mScene->CommitUndoPoint(false);
    mDoc->mModified = 0;
    mBase = mScene->GetTopChildCount();
  }
  void TearDown() override {
    App().CloseAllDocuments();
    TakeBoxes();
    CvClearError();
  }
  CMorvexDoc* NewDoc() {
    App().OnFileNewMode(0);
    return App().GetActiveDocument();
  }
  // The drop of a file with the pointer at a point of the view.
  void DropAt(const std::string& file, wxPoint at, int kind) {
    CvGuiTest::MoveTo(mView, at);
    CvLibraryDrop& drop = CvDropRecord();
    drop.mDropPath = (mFolder / file).string();
    drop.mDropKind = kind;
    mView->ExecuteCommand(5001);
    drop.mDropKind = 0;
  }
  wxPoint Centre() const { return wxPoint(mView->GetClientSize().x / 2, mView->GetClientSize().y / 2); }
  wxPoint Corner() const { return wxPoint(4, mView->GetClientSize().y - 4); }

  fs::path mFolder;
  CMorvexDoc* mDoc = nullptr;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  CvMMeshObj* mTarget = nullptr;
  int mBase = 0;
};

TEST_F(LibraryDrop, AModelIsMergedAtThePointerOnTheCurrentLayer) {
  // The user's clipboard holds an object of its own.
  mTarget->SetSelected(true);
  mScene->CopySelectedObjects();
  mScene->SetAllObjectsSelected(false);

  DropAt("model.qzt", Centre(), 2);
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  const int count = mScene->GetTopChildCount();
  ASSERT_EQ(count, mBase + 1);
  CvMObject* placed = mScene->GetTopChild(count - 1);
  EXPECT_TRUE(placed->IsSelected());
  EXPECT_FALSE(mTarget->IsSelected());
  EXPECT_EQ(placed->GetLayer(), mScene->GetCurrentLayer());
  EXPECT_TRUE(mDoc->IsModified());
  EXPECT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
  // One undo takes the placed model back.
  mScene->UndoRedo(false);
  EXPECT_EQ(mScene->GetTopChildCount(), mBase);
}

TEST_F(LibraryDrop, RefusedModelDropsLeaveTheSceneAsItWas) {
  std::ofstream(mFolder / "broken.qzt", std::ios::binary) << "not a model";
  struct Case {
    const char* what;
    const char* file;
    std::string box;
  };
  for (const Case& c : {Case{"missing", "gone.qzt", ""}, Case{"damaged", "broken.qzt", ""}}) {
    SCOPED_TRACE(c.what);
    DropAt(c.file, Centre(), 2);
    EXPECT_EQ(TakeBoxes().size(), 1u);
    EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
    EXPECT_EQ(mScene->GetTopChildCount(), mBase);
    EXPECT_FALSE(mDoc->IsModified());
  }
}

TEST_F(LibraryDrop, APictureOverEmptySpaceBecomesTheBackgroundAndAnAnimationNeedsAFigure) {
  DropAt("green.png", Corner(), 6);
  EXPECT_TRUE(TakeBoxes().empty());
  ASSERT_TRUE(mView->GetBackgroundImage().HasPixels());
  EXPECT_EQ(mView->GetBackgroundImage().mWidth, 8);
  EXPECT_TRUE(mDoc->IsModified());

  // Over empty space: nothing to apply an animation to.
  DropAt("walk.qze", Corner(), 7);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(62096)});
  EXPECT_FALSE(mScene->HasAnimation());
}

TEST_F(LibraryDrop, PosesNeedABoneFigureAndScenesInOtherModesRefuseEveryDrop) {
  std::ofstream(mFolder / "stand.qzw", std::ios::binary) << "pose";
  DropAt("stand.qzw", Corner(), 3);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(62096)});
  DropAt("stand.qzw", Centre(), 3);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(62096)}) << "the square holds no bones";
  EXPECT_FALSE(mDoc->IsModified());

  mScene->SetMangaMode(true);
  DropAt("model.qzt", Centre(), 2);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(62094)});
  mScene->SetMangaMode(false);
  EXPECT_EQ(mScene->GetTopChildCount(), mBase);
}

TEST_F(LibraryDrop, TheListDropsOnTheViewUnderThePointerOnly) {
  CLibraryList* list = dynamic_cast<CLibraryDialog*>(gGlobals.mLibraryWindow)->GetList();
  list->FillFromFolder(mFolder.string());
  ASSERT_GE(list->GetItemCount(), 1);
  ASSERT_EQ(list->PathAt(0), (mFolder / "model.qzt").string());
  ASSERT_EQ(gGlobals.mActiveView, mView);
  // Outside every view: nothing happens.
  EXPECT_FALSE(list->DropItemAt(0, mView->ClientToScreen(wxPoint(-50, -50)), false, false));
  EXPECT_EQ(mScene->GetTopChildCount(), mBase);
  CvGuiTest::MoveTo(mView, Centre());
  EXPECT_TRUE(list->DropItemAt(0, mView->ClientToScreen(Centre()), false, false));
  EXPECT_EQ(mScene->GetTopChildCount(), mBase + 1);
  EXPECT_EQ(CvDropRecord().mDropKind, 0);
  list->ClearItems();
}

}  // namespace
