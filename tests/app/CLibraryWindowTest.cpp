// The material library window of the running program over a small library
// made in a temporary folder: the folder tree (links not followed, the
// user's folder capped), the thumbnail list with its order and cap, the
// splitter, double-click opening and the properties dialog; and the
// library the program ships with, found beside the program.
#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/textctrl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "CvGuiTest.h"
#include "app/CAppState.h"
#include "app/CCommandIds.h"
#include "core/CvImage.h"
#include "formats/CvQPackage.h"
#include "mesh/CvMMeshObj.h"
#include "support/TempFolder.h"
#include "ui/DialogTestSupport.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "core/CvGlobals.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "scene/CvMDocObj.h"
#include "ui/CLibraryWindow.h"

namespace library_window_test {

namespace fs = std::filesystem;
using apptest::App;
using apptest::TakeBoxes;
using apptest::Str;

void Touch(const fs::path& p, const std::string& bytes = "x") { std::ofstream(p, std::ios::binary) << bytes; }

// A 30 x 10 picture.
void WritePicture(const fs::path& p) {
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  wxImage image(30, 10);
  image.SetRGB(wxRect(0, 0, 30, 10), 200, 40, 40);
  ASSERT_TRUE(image.SaveFile(wxString::FromUTF8(p.string()), wxBITMAP_TYPE_PNG));
}

CvMMeshObj* Triangle() {
  auto* mesh = new CvMMeshObj();
  CvMShader* shader = mesh->NewShader();
  mesh->NewFaceFromVertices(mesh->NewVertexAt({0, 0, 0}), mesh->NewVertexAt({1, 0, 0}), mesh->NewVertexAt({0, 1, 0}),
                            shader);
  mesh->EndEdit(false);
  return mesh;
}

class LibraryWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    apptest::StartWithNoDocuments();
    mRoot = apptest::NewTestFolder();
    mLibrary = mRoot / "lib";
    mUser = mRoot / "mine";
    fs::create_directories(mLibrary);
    fs::create_directories(mUser);
    mSavedFolder = gGlobals.mPrefs->mMyFolder;
    gGlobals.mPrefs->mMyFolder = mUser.string();
    CLibraryDialog::sLibraryFolder = mLibrary;
    mWindow = dynamic_cast<CLibraryDialog*>(gAppState.mLibraryWindow);
    ASSERT_NE(mWindow, nullptr);
  }
  void TearDown() override {
    CLibraryDialog::sLibraryFolder.clear();
    gGlobals.mPrefs->mMyFolder = mSavedFolder;
    if (mWindow != nullptr) {
      mWindow->ClearAll();
      mWindow->Hide();
    }
    App().CloseAllDocuments();
    TakeBoxes();
  }
  // A model file of one triangle, written by the program itself.
  fs::path SaveModel(const fs::path& path) {
    CMorvexDoc* doc = apptest::NewStandardDocument();
    doc->GetDocObj()->AddChild(Triangle());
    doc->mModified = 1;
    EXPECT_TRUE(doc->OnSaveDocument(path));
    App().CloseDocument(doc);
    return path;
  }

  fs::path mRoot, mLibrary, mUser;
  std::string mSavedFolder;
  CLibraryDialog* mWindow = nullptr;
};

TEST_F(LibraryWindow, TheTreeShowsTheLibraryThenTheUserFolderWithoutFollowingLinks) {
  fs::create_directories(mLibrary / "Animals" / "Cats");
  fs::create_directories(mLibrary / "Buildings");
  Touch(mLibrary / "loose.qzt");
  fs::create_directories(mUser / "Poses");
  // A link back to the user folder and a link to the library: neither is
  // listed, and the loop does not make the tree endless.
  fs::create_directory_symlink(mUser, mUser / "Poses" / "loop");
  fs::create_directory_symlink(mLibrary, mUser / "library link");

  mWindow->ClearAll();
  mWindow->FillTree();
  using Row = std::pair<int, std::string>;
  EXPECT_EQ(mWindow->GetTree()->Outline(),
            (std::vector<Row>{{1, "Animals"}, {2, "Cats"}, {1, "Buildings"}, {1, Str(196)}, {2, "Poses"}}));
  EXPECT_TRUE(TakeBoxes().empty());

  // Refresh (kCmdLibraryRefresh) builds the same tree again.
  mWindow->RunCommand(kCmdLibraryRefresh);
  EXPECT_EQ(mWindow->GetTree()->Outline().size(), 5u);

  // A new user folder chosen (kCmdLibraryNewFolder) becomes the preference.
  fs::create_directories(mRoot / "other" / "One");
  CLibraryDialog::sChooseFolder = [&] { return (mRoot / "other").string(); };
  mWindow->RunCommand(kCmdLibraryNewFolder);
  CLibraryDialog::sChooseFolder = nullptr;
  EXPECT_EQ(gGlobals.mPrefs->mMyFolder, (mRoot / "other").string());
  EXPECT_EQ(mWindow->GetTree()->Outline().back(), (Row{2, "One"}));

  // Without a user folder the caption is still there.
  gGlobals.mPrefs->mMyFolder = (mRoot / "missing").string();
  mWindow->RunCommand(kCmdLibraryRefresh);
  EXPECT_EQ(mWindow->GetTree()->Outline().back(), (Row{1, Str(196)}));
}

TEST_F(LibraryWindow, TheUserTreeStopsAt2000FoldersWithOneMessage) {
  for (int i = 0; i < 2100; ++i) fs::create_directory(mUser / ("f" + std::to_string(10000 + i)));
  // The library's own folders are not counted.
  for (int i = 0; i < 5; ++i) fs::create_directory(mLibrary / ("lib" + std::to_string(i)));
  mWindow->ClearAll();
  mWindow->FillTree();
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(198)});
  // The five library folders, then 2000 items of the user's tree.
  EXPECT_EQ(mWindow->GetTree()->Outline().size(), 5u + 2000u);
}

TEST_F(LibraryWindow, TheListShowsLibraryFilesByKindWithThumbnails) {
  WritePicture(mLibrary / "picture.PNG");
  SaveModel(mLibrary / "model.qzt");
  Touch(mLibrary / "walk.QZE");
  Touch(mLibrary / "stand.qzw");
  Touch(mLibrary / "hair.qzh");
  Touch(mLibrary / "notes.txt");
  fs::create_directory(mLibrary / "folder.qzt");

  CLibraryList* list = mWindow->GetList();
  list->FillFromFolder(mLibrary.string());
  EXPECT_TRUE(TakeBoxes().empty());
  ASSERT_EQ(list->GetItemCount(), 5);
  std::vector<std::string> names;
  for (long i = 0; i < list->GetItemCount(); ++i) names.push_back(list->GetItemText(i).utf8_string());
  EXPECT_EQ(names, (std::vector<std::string>{"model.qzt", "stand.qzw", "walk.QZE", "picture.PNG", "hair.qzh"}));
  EXPECT_EQ(list->PathAt(0), (mLibrary / "model.qzt").string());
  ASSERT_NE(list->GetImageList(wxIMAGE_LIST_NORMAL), nullptr);
  EXPECT_EQ(list->GetImageList(wxIMAGE_LIST_NORMAL)->GetImageCount(), 5);

  // The picture's thumbnail keeps its aspect on white: a 70 x 23 band.
  CvImage thumb;
  ASSERT_TRUE(CLibraryList::MakeThumbnail((mLibrary / "picture.PNG").string(), thumb));
  EXPECT_EQ(thumb.mWidth, 70);
  EXPECT_EQ(thumb.mHeight, 70);
  auto pixel = [&](int x, int y) { return thumb.mPixels + 4 * (y * thumb.mWidth + x); };
  EXPECT_NE(pixel(35, 35)[0], 255) << "the picture in the middle";
  EXPECT_LT(pixel(35, 35)[1], 100);
  EXPECT_EQ(pixel(35, 2)[0], 255);
  // A file with nothing to show gets the placeholder picture.
  ASSERT_TRUE(CLibraryList::MakeThumbnail((mLibrary / "stand.qzw").string(), thumb));
  EXPECT_EQ(thumb.mWidth, 70);

  list->ClearItems();
  EXPECT_EQ(list->GetItemCount(), 0);
}

TEST_F(LibraryWindow, AFolderListsAtMost501FilesAndSaysSo) {
  struct Case {
    int files;
    int listed;
    size_t boxes;
  };
  for (const Case& c : {Case{500, 500, 0}, Case{502, 501, 1}}) {
    SCOPED_TRACE(c.files);
    const fs::path folder = mRoot / ("n" + std::to_string(c.files));
    fs::create_directories(folder);
    for (int i = 0; i < c.files; ++i) Touch(folder / ("p" + std::to_string(1000 + i) + ".bmp"));
    mWindow->GetList()->FillFromFolder(folder.string());
    EXPECT_EQ(mWindow->GetList()->GetItemCount(), c.listed);
    const std::vector<std::string> boxes = TakeBoxes();
    EXPECT_EQ(boxes.size(), c.boxes) << (boxes.empty() ? "" : boxes[0]);
  }
}

TEST_F(LibraryWindow, DoubleClickOpensModelsOnly) {
  SaveModel(mLibrary / "model.qzh");
  WritePicture(mLibrary / "picture.png");
  Touch(mLibrary / "stand.qzw");
  CLibraryList* list = mWindow->GetList();
  list->FillFromFolder(mLibrary.string());
  ASSERT_EQ(list->GetItemCount(), 3);
  const size_t before = App().GetDocuments().size();
  const auto mode = fs::status(mLibrary / "model.qzh").permissions();

  // Poses first, then pictures, then ".qzh" models.
  list->OpenItem(0);  // the pose
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(62093)});
  list->OpenItem(1);  // the picture
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{Str(220)});
  EXPECT_EQ(App().GetDocuments().size(), before);

  list->OpenItem(2);
  ASSERT_EQ(App().GetDocuments().size(), before + 1);
  CMorvexDoc* doc = App().GetDocuments().back().get();
  EXPECT_EQ(doc->GetPathName(), mLibrary / "model.qzh");
  EXPECT_EQ(gAppState.mActiveView, doc->GetFirstView());
  EXPECT_EQ(fs::status(mLibrary / "model.qzh").permissions(), mode) << "the file's attributes stay";
}

TEST_F(LibraryWindow, TheSplitterMovesTheTreeEdgeWithinItsLimits) {
  mWindow->Show();
  mWindow->SetClientSize(450, 120);
  CvGuiTest::Pump();
  const int width = mWindow->GetTreeWidth();
  mWindow->ResizeTree(40);
  EXPECT_EQ(mWindow->GetTreeWidth(), width + 40);
  EXPECT_EQ(mWindow->GetList()->GetPosition().x, width + 41);
  mWindow->ResizeTree(-(width + 40) + 5);  // narrower than 10: refused
  EXPECT_EQ(mWindow->GetTreeWidth(), width + 40);
  mWindow->ResizeTree(1000);  // past the window: refused
  EXPECT_EQ(mWindow->GetTreeWidth(), width + 40);
}

TEST(LibraryDropKind, ByTheLastThreeCharactersAndTheKeys) {
  struct Case {
    const char* name;
    bool shift, ctrl;
    int kind;
  };
  for (const Case& c : {Case{"a.qzt", false, false, 2}, Case{"a.QZH", true, false, 2}, Case{"a.qzw", false, true, 3},
                        Case{"a.qze", true, true, 4}, Case{"a.qze", false, true, 5}, Case{"a.QZE", false, false, 7},
                        Case{"a.Png", false, false, 6}, Case{"a.jpeg", false, false, 0}, Case{"qz", false, false, 0}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CvLibraryDropKind(c.name, c.shift, c.ctrl), c.kind);
  }
}

// The text a field of a dialog shows, static or edit.
std::string FieldText(CTableDialog* d, int id) {
  wxWindow* w = d->FindItem(id);
  if (w == nullptr) return "<none>";
  if (auto* edit = dynamic_cast<wxTextCtrl*>(w)) return edit->GetValue().utf8_string();
  return w->GetLabel().utf8_string();
}

TEST_F(LibraryWindow, PropertiesShowTheFileAndChangeNothingOnOkOrCancel) {
  // A pose package with a title and a description, and a picture.
  const fs::path work = mRoot / "work";
  fs::create_directories(work);
  Touch(work / "pose.QZW", "pose");
  ASSERT_EQ(WritePackageThumbs(work, "Wave", "Right arm up", CvDibSection()), 0);
  uint8_t header[8];
  CvPosePackageBytes(header);
  ASSERT_EQ(PackFolderToFile(work, mLibrary / "wave.qzw", header, 0), 0);
  WritePicture(mLibrary / "red.png");
  CLibraryList* list = mWindow->GetList();
  list->FillFromFolder(mLibrary.string());
  ASSERT_EQ(list->GetItemCount(), 2);
  const std::string before = testsupport::ReadText(mLibrary / "wave.qzw");

  struct Case {
    long item;
    std::vector<std::string> shown;  // kind, file name, title, description, location
    bool ok;
  };
  const fs::path wave = mLibrary / "wave.qzw", red = mLibrary / "red.png";
  for (const Case& c : {Case{0, {Str(201), "wave.qzw", "Wave", "Right arm up", wave.string()}, true},
                        Case{0, {Str(201), "wave.qzw", "Wave", "Right arm up", wave.string()}, false},
                        Case{1, {Str(202), "red.png", "", "", red.string()}, false}}) {
    SCOPED_TRACE(c.shown[1] + (c.ok ? " OK" : " Cancel"));
    std::vector<std::string> shown;
    std::string caption;
    bool picture = false;
    dlgtest::OnDialog([&](CTableDialog* d) {
      caption = d->GetTitle().utf8_string();
      for (int id : {1053, 1057, 1054, 1052, 1055}) shown.push_back(FieldText(d, id));
      picture = d->FindItem(1056) != nullptr;
      // The fields are texts to read, none to edit; the dialog closes with
      // OK or with Escape (a cancel).
      EXPECT_EQ(dynamic_cast<wxTextCtrl*>(d->FindItem(1054)), nullptr);
      if (c.ok) {
        dlgtest::PressOk(d);
      } else {
        d->EndDialog(kIdCancel);
      }
    });
    list->ShowProperties(c.item);
    EXPECT_EQ(caption, "素材庫屬性");
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(picture);
    EXPECT_EQ(testsupport::ReadText(wave), before);
    EXPECT_TRUE(TakeBoxes().empty());
  }
  list->ClearItems();
}

TEST_F(LibraryWindow, TheShippedLibraryIsFoundBesideTheProgramAndListed) {
  // Beside the program first, then the installed data folder.
  const fs::path bin = mRoot / "inst" / "bin";
  fs::create_directories(bin);
  fs::create_directories(mRoot / "inst" / "share" / "morvex5" / "Morvex_LIB");
  EXPECT_EQ(CLibraryDialog::LibraryFolderOf(bin), mRoot / "inst" / "share" / "morvex5" / "Morvex_LIB");
  fs::create_directories(bin / "Morvex_LIB");
  EXPECT_EQ(CLibraryDialog::LibraryFolderOf(bin), bin / "Morvex_LIB");
  EXPECT_EQ(CLibraryDialog::LibraryFolderOf(mRoot / "nowhere"), mRoot / "nowhere" / "Morvex_LIB");

  // A file of the installed library counts as a library file (saved
  // through Save As), one beside it does not.
  const fs::path savedExe = App().mExeFolder;
  App().mExeFolder = mRoot / "inst" / "bin";
  fs::remove(bin / "Morvex_LIB");
  EXPECT_TRUE(CvIsLibraryPath(mRoot / "inst" / "share" / "morvex5" / "Morvex_LIB" / "box.qzt"));
  EXPECT_FALSE(CvIsLibraryPath(mRoot / "inst" / "share" / "morvex5" / "box.qzt"));
  App().mExeFolder = savedExe;

  const fs::path shipped = MORVEX_LIBRARY_FOLDER;
  EXPECT_EQ(CLibraryDialog::LibraryFolderOf(shipped.parent_path()), shipped);
  CLibraryDialog::sLibraryFolder = shipped;
  mWindow->ClearAll();
  mWindow->FillTree();
  using Row = std::pair<int, std::string>;
  EXPECT_EQ(mWindow->GetTree()->Outline(), (std::vector<Row>{{1, "Figures"}, {1, "Models"}, {1, "Pictures"},
                                                             {1, "Poses"}, {1, Str(196)}}));
  struct Case {
    const char* folder;
    std::vector<std::string> files;
  };
  CLibraryList* list = mWindow->GetList();
  for (const Case& c : {Case{"Models", {"ball.qzt", "box.qzt", "cone.qzt"}}, Case{"Figures", {"figure.qzt"}},
                        Case{"Poses", {"stand.qzw"}}, Case{"Pictures", {"bricks.png", "checker.png"}}}) {
    SCOPED_TRACE(c.folder);
    list->FillFromFolder((shipped / c.folder).string());
    std::vector<std::string> names;
    for (long i = 0; i < list->GetItemCount(); ++i) names.push_back(list->GetItemText(i).utf8_string());
    EXPECT_EQ(names, c.files);
    EXPECT_TRUE(TakeBoxes().empty());
  }
  // The pose is a package with the pose header.
  std::ifstream pose(shipped / "Poses" / "stand.qzw", std::ios::binary);
  char header[8] = {};
  pose.read(header, 8);
  EXPECT_EQ(std::string(header, 8), std::string("\xff\xff\xff\x9c\0\0\0\0", 8));
  // A model opens as a document with its mesh.
  const size_t before = App().GetDocuments().size();
  list->FillFromFolder((shipped / "Models").string());
  list->OpenItem(1);
  ASSERT_EQ(App().GetDocuments().size(), before + 1);
  EXPECT_GE(App().GetDocuments().back()->GetDocObj()->GetTopChildCount(), 1);
  list->ClearItems();
}
}  // namespace library_window_test
