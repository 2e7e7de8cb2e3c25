// Files of the material library dropped onto a real view of the running
// program: models placed at the pointer, pictures as the background or as
// the texture of the object under the pointer, animations applied to the
// object under the pointer (asking replace or add on an animated one),
// poses of the shipped library applied to the shipped figure, and the
// refusals that leave the scene and the clipboard as they were.
#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "anim/CvMBoneObj.h"
#include "anim/CvMPose.h"
#include "AppTestSupport.h"
#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvDialog.h"
#include "core/CvMFace.h"
#include "core/CvMGroupObj.h"
#include "core/CvMShader.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/CvStrings.h"
#include "mesh/CvMMeshObj.h"
#include "scene/CvMDocObj.h"
#include "ui/CAnimDialogs.h"
#include "ui/CAnimList.h"
#include "ui/CLibraryWindow.h"
#include "ui/CvToolLists.h"
#include "view/CvQView.h"

namespace library_drop_test {

namespace fs = std::filesystem;
using apptest::App;
using apptest::TakeBoxes;
using apptest::Str;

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

// Boxes recorded, dialog 544 answered as the test says.
class AskingSink : public CvDialogSink {
 public:
  void MessageBox(const std::string& text, const std::string&, CvBoxIcon, bool) override { texts.push_back(text); }
  void ShowDialog(int id) override { texts.push_back("dialog " + std::to_string(id)); }
  int RunDialog(int id, CvDialogData&) override {
    asked.push_back(id);
    auto it = answers.find(id);
    return it != answers.end() ? it->second : kCvAnswerCancel;
  }
  std::vector<std::string> texts;
  std::vector<int> asked;
  std::map<int, int> answers;
};

// Whether some face of the mesh shows a texture picture.
bool ShowsTexture(CvMMeshObj* mesh) {
  for (CvMFace* f : *mesh->GetFaceList()) {
    if (f->mShader != nullptr && f->mShader->mTexture.HasPixels()) return true;
  }
  return false;
}

// The bone records of a skeleton's present pose.
std::vector<CvMPoseBone> PoseOf(CvMBoneObj* bones) {
  CvMPose pose;
  bones->CapturePose(&pose);
  const CvArray<CvMPoseBone>& list = pose.GetBoneList();
  return std::vector<CvMPoseBone>(list.begin(), list.end());
}

double Distance(const std::vector<CvMPoseBone>& a, const std::vector<CvMPoseBone>& b) {
  if (a.size() != b.size()) return 1e9;
  double d = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    d += CvPointDistance(&a[i].mHead, &b[i].mHead) + CvPointDistance(&a[i].mTail, &b[i].mTail);
    for (int k = 0; k < 3; ++k) d += std::fabs(a[i].mAngles[k] - b[i].mAngles[k]);
  }
  return d;
}

class LibraryDrop : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    CvClearError();
    mFolder = apptest::NewTestFolder();
    // The files to drop: a model of one small square, a picture, an
    // animation of one object.
    {
      CMorvexDoc* source = NewDoc();
      source->GetDocObj()->AddChild(Square(1));
      source->mModified = 1;
      ASSERT_TRUE(source->OnSaveDocument(mFolder / "model.qzt"));
      CvMDocObj* scene = source->GetDocObj();
      CvClearError();
      // The animation: a cube like the target, keyed at 0 where it stands
      // and at 10 moved 3 units along x.
      scene->SetAllObjectsSelected(false);
      CvMMeshObj* cube = apptest::AddShape(scene, fixtures::Cube, {0.0, 0.0, 0.0}, 30.0);
      cube->SetSelected(true);
      ASSERT_TRUE(scene->AnimateSelected(source->GetFirstView()->GetQView()));
      CvMatrix t;
      cube->GetTransform(t);
      t.m[12] += 3;
      cube->SetTransform(t);
      scene->SetKeyFromScene(10, 0, nullptr);
      scene->SetFrameCount(11);
      scene->SetAllObjectsSelected(false);
      cube->SetSelected(true);
      {
        CvQFile out(mFolder / "walk.qze", CvQFile::kModeCreate | CvQFile::kModeWrite);
        source->ExportAnimation(&out);
        out.CloseFile();
        ASSERT_GT(fs::file_size(mFolder / "walk.qze"), 100u);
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
    // A picture dropped onto an object became the current texture.
    CvMClipboard::Get().SetMaterial(nullptr, 0);
    TakeBoxes();
    CvClearError();
  }
  CMorvexDoc* NewDoc() {
    App().OnFileNewMode(0);
    return App().GetActiveDocument();
  }
  // The drop of a file with the pointer at a point of the view.
  void DropAt(const std::string& file, wxPoint at, int kind) { DropPathAt(mFolder / file, at, kind); }
  void DropPathAt(const fs::path& file, wxPoint at, int kind) {
    CvGuiTest::MoveTo(mView, at);
    CvLibraryDrop& drop = CvDropRecord();
    drop.mDropPath = file.string();
    drop.mDropKind = kind;
    mView->ExecuteCommand(kCmdLibraryDrop);
    drop.mDropKind = 0;
  }
  wxPoint Centre() const { return wxPoint(mView->GetClientSize().x / 2, mView->GetClientSize().y / 2); }
  // The window point where a world point shows.
  // The window point where a world point shows: render pixels, below the
  // pane header of the four-view layout.
  wxPoint Over(const CvVec3& world) const {
    int32_t packed = 0;
    mView->GetQView()->ProjectPoint2D(world, &packed);
    const int scale = std::max(mView->GetQView()->GetRenderScale(), 1);
    return wxPoint(CvPackedX(packed) / scale, CvPackedY(packed) / scale + mView->HeaderOffset());
  }
  // The middle of the cube (30 units from the origin along each axis).
  wxPoint OverCube() const { return Over({15, 15, 15}); }
  // The middle of an object's box.
  wxPoint OverObject(CvMObject* object) const {
    CvBox box;
    box.mEmpty = 1;
    mScene->GetViewScene()->GetObjectWorldBounds(object, box);
    EXPECT_FALSE(box.mEmpty);
    return Over({(box.mMin.x + box.mMax.x) / 2, (box.mMin.y + box.mMax.y) / 2, (box.mMin.z + box.mMax.z) / 2});
  }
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
  CLibraryList* list = dynamic_cast<CLibraryDialog*>(gAppState.mLibraryWindow)->GetList();
  list->FillFromFolder(mFolder.string());
  ASSERT_GE(list->GetItemCount(), 1);
  ASSERT_EQ(list->PathAt(0), (mFolder / "model.qzt").string());
  ASSERT_EQ(gAppState.mActiveView, mView);
  // Outside every view: nothing happens.
  EXPECT_FALSE(list->DropItemAt(0, mView->ClientToScreen(wxPoint(-50, -50)), false, false));
  EXPECT_EQ(mScene->GetTopChildCount(), mBase);
  CvGuiTest::MoveTo(mView, Centre());
  EXPECT_TRUE(list->DropItemAt(0, mView->ClientToScreen(Centre()), false, false));
  EXPECT_EQ(mScene->GetTopChildCount(), mBase + 1);
  EXPECT_EQ(CvDropRecord().mDropKind, 0);
  list->ClearItems();
}

TEST_F(LibraryDrop, APictureOverAnObjectBecomesItsTexture) {
  ASSERT_FALSE(ShowsTexture(mTarget));
  // The paint bucket's press asks how to map the texture (dialog 199), as
  // a click of that tool does; a cancel there leaves the object as it was.
  AskingSink sink;
  CvDialogSink* previous = CvSetDialogSink(&sink);
  DropAt("green.png", OverCube(), 6);
  EXPECT_EQ(sink.asked, std::vector<int>{199});
  EXPECT_FALSE(ShowsTexture(mTarget));
  sink.answers[199] = kCvAnswerOk;
  DropAt("green.png", OverCube(), 6);
  CvSetDialogSink(previous);
  EXPECT_EQ(sink.texts, std::vector<std::string>{});
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_TRUE(ShowsTexture(mTarget));
  EXPECT_FALSE(mView->GetBackgroundImage().HasPixels()) << "not the background";
  EXPECT_TRUE(mDoc->IsModified());
}

TEST_F(LibraryDrop, AnAnimationOverAnObjectReplacesOrAsksOnAnAnimatedOne) {
  // The key-frame list shows this document.
  CvAnimListSetDocument(mDoc, mView);
  CAnimList* list = CAnimList::Get();
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetDocument(), mDoc);
  const int rows = list->RowCount();
  AskingSink sink;
  CvDialogSink* previous = CvSetDialogSink(&sink);
  // No animation yet: applied without asking.
  DropAt("walk.qze", OverCube(), 7);
  EXPECT_TRUE(sink.asked.empty());
  EXPECT_EQ(sink.texts, std::vector<std::string>{});
  ASSERT_TRUE(mScene->HasAnimation());
  EXPECT_GT(list->RowCount(), rows) << "the list shows the new track";
  EXPECT_GE(mScene->FindAnimObjOf(mTarget, false), 0);
  EXPECT_TRUE(mDoc->IsModified());
  const int frames = mScene->GetFrameCount(true);

  // Animated now: dialog 544 decides. OK replaces, so the keys are those
  // of the file again.
  sink.answers[kCvDlgAnimApplyCheck] = kCvAnswerOk;
  DropAt("walk.qze", OverCube(), 7);
  EXPECT_EQ(sink.asked, std::vector<int>{kCvDlgAnimApplyCheck});
  EXPECT_EQ(mScene->GetFrameCount(true), frames);
  // Any other answer adds the keys after the existing ones.
  sink.answers[kCvDlgAnimApplyCheck] = kCvAnswerCancel;
  DropAt("walk.qze", OverCube(), 7);
  EXPECT_EQ(sink.asked.size(), 2u);
  EXPECT_GT(mScene->GetFrameCount(true), frames);
  EXPECT_TRUE(sink.texts.empty());
  CvSetDialogSink(previous);
}

TEST_F(LibraryDrop, TheShippedPoseReturnsTheShippedFigureToItsRestPose) {
  const fs::path library = MORVEX_LIBRARY_FOLDER;
  // The figure dropped from the library onto empty space of a new scene.
  CMorvexDoc* doc = NewDoc();
  mView = doc->GetFirstView();
  mScene = doc->GetDocObj();
  const int before = mScene->GetTopChildCount();
  DropPathAt(library / "Figures" / "figure.qzt", Corner(), 2);
  EXPECT_TRUE(TakeBoxes().empty());
  ASSERT_EQ(mScene->GetTopChildCount(), before + 1);
  auto* figure = dynamic_cast<CvMGroupObj*>(mScene->GetTopChild(before));
  ASSERT_NE(figure, nullptr);
  CvMBoneObj* bones = FindBoneObject(figure);
  ASSERT_NE(bones, nullptr);
  ASSERT_TRUE(bones->IsBound());
  const std::vector<CvMPoseBone> rest = PoseOf(bones);
  mView->FitToScene();
  mView->Render();
  CvGuiTest::Pump();

  // The figure bent out of its rest pose, and not selected.
  {
    CvMPose bent;
    bones->CapturePose(&bent);
    for (CvMPoseBone& b : bent.GetBoneList()) b.mAngles[0] += 0.4;
    EXPECT_EQ(mScene->ApplyPoseToBones(bent, figure, 0), 0);
  }
  ASSERT_GT(Distance(PoseOf(bones), rest), 0.1);
  mScene->SetAllObjectsSelected(false);
  mScene->CommitUndoPoint(false);
  doc->mModified = 0;
  mView->Render();
  CvGuiTest::Pump();

  DropPathAt(library / "Poses" / "stand.qzw", OverObject(figure), 3);
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(gGlobals.mErrorState, kCvErrNone);
  EXPECT_LT(Distance(PoseOf(bones), rest), 1e-6);
  EXPECT_TRUE(doc->IsModified());

  // A damaged pose file: its own message, the figure as it was.
  std::ofstream(mFolder / "torn.qzw", std::ios::binary) << std::string("\xff\xff\xff\x9c\0\0\0\0junk", 12);
  const std::vector<CvMPoseBone> now = PoseOf(bones);
  DropAt("torn.qzw", OverObject(figure), 3);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{apptest::CoreMessage(3)});
  EXPECT_LT(Distance(PoseOf(bones), now), 1e-9);
}
TEST_F(LibraryDrop, EveryPaneOfTheFourViewLayoutDropsOntoTheObjectItShows) {
  ASSERT_NE(gAppState.mMainFrame, nullptr);
  gAppState.mMainFrame->OnFourViews();
  TakeBoxes();
  CMorvexView* four[4] = {};
  ASSERT_TRUE(mDoc->GetFourViews(nullptr, four));
  AskingSink sink;
  CvDialogSink* previous = CvSetDialogSink(&sink);
  for (CMorvexView* pane : four) {
    ASSERT_NE(pane, nullptr);
    SCOPED_TRACE(pane->GetViewType());
    ASSERT_EQ(pane->HeaderOffset(), CMorvexView::kHeaderHeight);
    CMorvexView::MakeActiveView(pane);
    mView = pane;
    pane->FitToScene();
    pane->Render();
    CvGuiTest::Pump();
    // The cube is under the pointer: the animation goes to it (asking
    // once it is animated), never "no figure here".
    const size_t asked = sink.asked.size();
    const bool animated = mScene->HasAnimation();
    DropAt("walk.qze", OverCube(), 7);
    EXPECT_EQ(sink.texts, std::vector<std::string>{});
    EXPECT_TRUE(mScene->HasAnimation());
    EXPECT_EQ(sink.asked.size(), asked + (animated ? 1 : 0));
    sink.texts.clear();
  }
  CvSetDialogSink(previous);
}

}  // namespace library_drop_test
