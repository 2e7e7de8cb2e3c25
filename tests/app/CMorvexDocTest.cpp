// The document through the real application object: new documents of each
// kind saved, closed and opened again; refused files; the save's safety.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

#include "AppShellSupport.h"
#include "CvGuiTest.h"
#include "app/CChildFrame.h"
#include "app/CMainFrame.h"
#include "app/CMorvexDoc.h"
#include "app/CMorvexView.h"
#include "anim/CvMAnim.h"
#include "core/CvGlobals.h"
#include "core/CvMClipboard.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "core/RecordBytes.h"
#include "formats/CvQPackage.h"
#include "mesh/CvMMeshObj.h"
#include "platform/wx/CMdiArea.h"
#include "scene/CvMDocObj.h"
#include "support/TempFolder.h"
#include "view/CvQView.h"

namespace morvex_doc_test {

namespace fs = std::filesystem;
using apptest::App;
using apptest::CoreMessage;
using apptest::TakeBoxes;

// A small mesh of n x n quads in two triangles each.
CvMMeshObj* SmallMesh(int n, double z) {
  return apptest::NewQuadGrid(n, [z](int i, int j) { return z + 0.1 * i * j; });
}

// The scene record of a document as written for a saved file.
recordbytes::Bytes SceneRecord(CMorvexDoc& doc) {
  const recordbytes::VersionScope version(kCvDocumentVersionSaved);
  return recordbytes::WriteBytes([&](CvQFile& f) { doc.GetDocObj()->Write(f); });
}

using testsupport::ReadBytes;

void WriteFile(const fs::path& p, const std::vector<char>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

size_t ChildCount() { return App().GetMainFrame()->GetMdiArea()->GetChildrenInOrder().size(); }

class DocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFolder = apptest::StartDocumentTest();
  }
  void TearDown() override { App().CloseAllDocuments(); }

  // A new standard document holding one small mesh, saved to `name`.
  CMorvexDoc* SavedDocument(const std::string& name) {
    CMorvexDoc* doc = apptest::NewStandardDocument();
    doc->GetDocObj()->AddChild(SmallMesh(3, 0.0));
    doc->mModified = 1;
    EXPECT_TRUE(doc->OnSaveDocument(mFolder / name));
    return doc;
  }

  fs::path mFolder;
};

// ---------------------------------------------------------------------------

TEST_F(DocumentTest, EachKindOfNewDocumentSavesClosesAndOpensWithTheSameSceneRecord) {
  struct Kind {
    int mode;
    const char* file;
    bool symmetric;
    bool manga;
  };
  const Kind kinds[] = {{0, "standard.qzt", false, false},
                        {1, "symmetric.qzt", true, false},
                        {2, "manga.qzt", false, true}};
  // (A human-body document shows the wizard and is not saved: see the body
  // wizard's tests.)
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.file);
    const size_t before = App().GetDocuments().size();
    App().OnFileNewMode(kind.mode);
    EXPECT_EQ(gGlobals.mPrefs->mNewMode, 0) << "the new-document mode comes back";
    ASSERT_EQ(App().GetDocuments().size(), before + 1);
    CMorvexDoc* doc = App().GetDocuments().back().get();
    EXPECT_EQ(doc->GetDocTemplate(), kind.mode == 3 ? App().GetBodyTemplate() : App().GetModelTemplate());
    EXPECT_EQ(doc->GetDocObj()->IsBodyMode(), kind.mode == 3 ? 1 : 0);
    ASSERT_NE(doc->GetFirstView(), nullptr);
    doc->GetDocObj()->AddChild(SmallMesh(2 + kind.mode, kind.mode));
    doc->mModified = 1;
    const recordbytes::Bytes written = SceneRecord(*doc);

    const fs::path path = mFolder / kind.file;
    ASSERT_TRUE(doc->OnSaveDocument(path));
    EXPECT_FALSE(doc->IsModified());
    EXPECT_EQ(doc->GetPathName(), path);
    EXPECT_EQ(doc->GetTitle(), kind.file);
    App().CloseDocument(doc);
    EXPECT_EQ(App().GetDocuments().size(), before);

    CMorvexDoc* again = App().OpenDocumentFile(path);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(again->mLoaded, 1);
    EXPECT_EQ(again->mLocked, 0);
    EXPECT_FALSE(again->IsModified());
    EXPECT_EQ(again->GetDocObj()->IsSymmetric(), kind.symmetric);
    EXPECT_EQ(again->GetDocObj()->IsMangaMode(), kind.manga);
    EXPECT_EQ(SceneRecord(*again), written);
    App().CloseDocument(again);
  }
}

TEST_F(DocumentTest, SavingAReopenedDocumentWritesTheSameScene) {
  // A new document's play range ends at 100, past its 50 frames; an edited
  // one starts later. Both come back as written, and so does every byte of
  // the scene a save writes.
  struct Case {
    const char* name;
    int mode, from, to, frames;
  };
  const Case cases[] = {{"fresh", -1, 0, 0, 0}, {"edited", 1, 7, 100, 40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMorvexDoc* doc = apptest::NewStandardDocument();
    ASSERT_NE(doc, nullptr);
    CvMDocObj* scene = doc->GetDocObj();
    scene->AddChild(SmallMesh(3, 0.5));
    if (c.mode >= 0) {
      scene->mAnim->SetFrameCount(c.frames);
      scene->SetPlayRange(c.mode, c.from, c.to);
    }
    const int mode = scene->mAnim->mPlayMode, from = scene->mAnim->mRangeFrom, to = scene->mAnim->mRangeTo;
    EXPECT_EQ(to, 100);
    doc->mModified = 1;
    const fs::path first = mFolder / (std::string(c.name) + "-1.qzt");
    const fs::path second = mFolder / (std::string(c.name) + "-2.qzt");
    const recordbytes::Bytes written = SceneRecord(*doc);
    ASSERT_TRUE(doc->OnSaveDocument(first));
    App().CloseDocument(doc);

    CMorvexDoc* again = App().OpenDocumentFile(first);
    ASSERT_NE(again, nullptr);
    const CvMAnimData& anim = *again->GetDocObj()->mAnim;
    EXPECT_EQ(anim.mPlayMode, mode);
    EXPECT_EQ(anim.mRangeFrom, from);
    EXPECT_EQ(anim.mRangeTo, to);
    ASSERT_TRUE(again->OnSaveDocument(second));
    // The scene as the second save wrote it, byte for byte as the first.
    const recordbytes::Bytes reread = SceneRecord(*again);
    size_t at = 0;
    while (at < reread.size() && at < written.size() && reread[at] == written[at]) ++at;
    EXPECT_EQ(reread, written) << "first difference at byte " << at << " of " << written.size();
    App().CloseDocument(again);
    CMorvexDoc* third = App().OpenDocumentFile(second);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetDocObj()->mAnim->mRangeTo, to);
    EXPECT_EQ(SceneRecord(*third), written);
    App().CloseDocument(third);
  }
}

TEST_F(DocumentTest, AFileThatIsOpenAlreadyIsOnlyActivated) {
  const fs::path path = mFolder / "once.qzt";
  App().CloseDocument(SavedDocument("once.qzt"));
  CMorvexDoc* first = App().OpenDocumentFile(path);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(App().OpenDocumentFile(path), first);
  EXPECT_EQ(App().GetDocuments().size(), 1u);
}

TEST_F(DocumentTest, RefusedFilesShowTheirMessageAndLeaveEveryOpenDocumentAsItWas) {
  CMorvexDoc* open = SavedDocument("good.qzt");
  open->mModified = 1;
  // Idle passes ask the tool-bar rules, which settle the meshes' selection
  // caches (stored in the record); let them settle before the snapshot.
  CvGuiTest::Pump();
  const recordbytes::Bytes openRecord = SceneRecord(*open);
  const std::vector<char> good = ReadBytes<char>(mFolder / "good.qzt");
  ASSERT_GT(good.size(), 200u);

  // A package cut short, one whose member table is garbage, a plain stream
  // whose scene record ends early, a version newer than this program, and
  // a file of a kind the open path does not read.
  std::vector<char> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  std::vector<char> table = good;
  for (size_t i = 16; i < 64 && i < table.size(); ++i) table[i] = static_cast<char>(0xA5);
  const std::vector<char> plainCut = [] {
    recordbytes::Bytes b = recordbytes::WriteBytes([](CvQFile& f) {
      f.WriteInt(-2);
      f.WriteInt(5);
      f.WriteInt(7);
    });
    return std::vector<char>(b.begin(), b.end());
  }();
  const std::vector<char> tooNew = {'\xff', '\xff', '\xfe', '\xd4', 0, 0, 0, 5, 0, 0, 0, 0};  // -300, 5
  const std::vector<char> text = {'h', 'e', 'l', 'l', 'o', '\n'};
  struct Case {
    const char* name;
    std::vector<char> bytes;
    int message;
  };
  const Case cases[] = {{"cut.qzt", cut, 3},
                        {"table.qzt", table, 3},
                        {"plain.qzt", plainCut, 3},
                        {"new.qzt", tooNew, 45},
                        {"text.txt", text, 25}};
  const size_t docs = App().GetDocuments().size();
  const size_t children = ChildCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(mFolder / c.name, c.bytes);
    EXPECT_EQ(App().OpenDocumentFile(mFolder / c.name), nullptr);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(c.message)});
    EXPECT_EQ(App().GetDocuments().size(), docs);
    apptest::App();
    CvGuiTest::Pump();
    EXPECT_EQ(ChildCount(), children) << "no window of the refused file is left";
  }
  // A file that does not exist, and a folder.
  EXPECT_EQ(App().OpenDocumentFile(mFolder / "missing.qzt"), nullptr);
  EXPECT_EQ(App().OpenDocumentFile(mFolder), nullptr);
  EXPECT_EQ(TakeBoxes().size(), 2u);
  EXPECT_EQ(App().GetDocuments().size(), docs);
  EXPECT_EQ(SceneRecord(*open), openRecord);
  EXPECT_TRUE(open->IsModified());
}

// A stored document's scene stream goes straight into its package and is
// read where it lies: the file is the package that packing its members
// makes, it opens to the same scene as a deflated save, and a damaged
// stored stream is refused like any other damaged file.
TEST_F(DocumentTest, AStoredDocumentIsWrittenIntoItsPackageAndReadInPlace) {
  CMorvexDoc* doc = apptest::NewStandardDocument();
  ASSERT_NE(doc, nullptr);
  doc->GetDocObj()->AddChild(SmallMesh(6, 0.5));
  doc->GetDocObj()->mTitle = "stored";
  CvGuiTest::Pump();
  std::map<int, std::vector<char>> saved;
  for (int compressed : {0, 1}) {
    doc->GetDocObj()->mCompressedSave = static_cast<uint8_t>(compressed);
    const fs::path path = mFolder / (compressed ? "deflated.qzt" : "stored.qzt");
    ASSERT_TRUE(doc->OnSaveDocument(path));
    saved[compressed] = ReadBytes<char>(path);
  }
  const fs::path stored = mFolder / "stored.qzt";

  // Unpacked and packed again (stored), the members make the same bytes.
  {
    CvQFile in(stored, CvQFile::kModeRead);
    fs::path members = mFolder;
    ASSERT_EQ(MakePackageTempFolder(members), 0);
    ASSERT_EQ(UnpackFolder(in, members), 0);
    EXPECT_TRUE(fs::exists(members / "data.QZT"));
    EXPECT_EQ(PackFolderToFile(members, mFolder / "repacked.qzt", reinterpret_cast<const uint8_t*>(saved[0].data()), 1),
              0);
    EXPECT_EQ(DeletePackageTempFolder(members), 0);
  }
  EXPECT_EQ(ReadBytes<char>(mFolder / "repacked.qzt"), saved[0]);
  // Both forms open to the same scene.
  doc->GetDocObj()->mCompressedSave = 1;
  const recordbytes::Bytes written = SceneRecord(*doc);
  App().CloseDocument(doc);
  for (const char* name : {"stored.qzt", "deflated.qzt"}) {
    SCOPED_TRACE(name);
    CMorvexDoc* again = App().OpenDocumentFile(mFolder / name);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(again->GetDocObj()->mCompressedSave, name[0] == 'd' ? 1 : 0);
    again->GetDocObj()->mCompressedSave = 1;
    EXPECT_EQ(SceneRecord(*again), written);
    App().CloseDocument(again);
  }

  // The stored stream damaged in place: its version word gone (the reader
  // then takes the member for a headerless stream), or cut short (the
  // table still matching the shorter file).
  CvQFile in(stored, CvQFile::kModeRead);
  const int64_t at = PackageTrailingStoredMember(in, "data.QZT");
  ASSERT_GT(at, 0);
  std::vector<char> noVersion = saved[0];
  for (int i = 0; i < 4; ++i) noVersion[static_cast<size_t>(at) + i] = 0;
  std::vector<char> cut(saved[0].begin(), saved[0].end() - 200);
  const int32_t entries = static_cast<int32_t>(static_cast<uint8_t>(cut[8]));
  const size_t sizeAt = 16 + 48 * static_cast<size_t>(entries - 1) + 36;
  int32_t size = 0;
  std::memcpy(&size, cut.data() + sizeAt, 4);  // little-endian, as this machine
  size -= 200;
  std::memcpy(cut.data() + sizeAt, &size, 4);
  const size_t docs = App().GetDocuments().size();
  for (const auto& [name, bytes] : {std::pair{"noversion.qzt", noVersion}, std::pair{"cut.qzt", cut}}) {
    SCOPED_TRACE(name);
    WriteFile(mFolder / name, bytes);
    EXPECT_EQ(App().OpenDocumentFile(mFolder / name), nullptr);
    EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(3)});
    EXPECT_EQ(App().GetDocuments().size(), docs);
  }
}

// A package whose scene stream is of an older version reads as that
// version, whether the stream is read in place (stored) or from its
// unpacked member (deflated): it opens to the same scene as the same stream
// in a file of its own.
TEST_F(DocumentTest, AnOlderSceneStreamInsideAPackageReadsAsItsOwnVersion) {
  CMorvexDoc* doc = apptest::NewStandardDocument();
  ASSERT_NE(doc, nullptr);
  doc->GetDocObj()->AddChild(SmallMesh(4, 0.5));
  doc->GetDocObj()->AddChild(SmallMesh(2, 3.0));
  CvGuiTest::Pump();
  struct Case {
    int version;
    uint8_t store;
    const char* name;
  };
  const Case cases[] = {{-5, 1, "v5stored"},  {-5, 0, "v5deflated"}, {-2, 1, "v2stored"},
                        {-2, 0, "v2deflated"}, {-1, 1, "v1stored"},  {-1, 0, "v1deflated"}};
  uint8_t header[8];
  CvDocumentPackageBytes(kCvDocumentVersionSaved, header);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path plain = mFolder / (std::string(c.name) + ".qzt");
    {
      CvQFile out(plain, CvQFile::kModeCreate | CvQFile::kModeWrite);
      doc->WritePackage(c.version, out, true);
    }
    const fs::path packaged = mFolder / (std::string(c.name) + "-package.qzt");
    fs::path members = mFolder;
    ASSERT_EQ(MakePackageTempFolder(members), 0);
    fs::copy_file(plain, members / "data.QZT");
    ASSERT_EQ(PackFolderToFile(members, packaged, header, c.store), 0);
    EXPECT_EQ(DeletePackageTempFolder(members), 0);

    CMorvexDoc* fromPlain = App().OpenDocumentFile(plain);
    ASSERT_NE(fromPlain, nullptr);
    EXPECT_TRUE(TakeBoxes().empty());
    const recordbytes::Bytes expected = SceneRecord(*fromPlain);
    const int children = fromPlain->GetDocObj()->GetTopChildCount();
    EXPECT_GE(children, 2);
    App().CloseDocument(fromPlain);
    CMorvexDoc* fromPackage = App().OpenDocumentFile(packaged);
    ASSERT_NE(fromPackage, nullptr);
    EXPECT_TRUE(TakeBoxes().empty());
    EXPECT_EQ(fromPackage->mLocked, 0);
    EXPECT_EQ(fromPackage->GetDocObj()->GetTopChildCount(), children);
    EXPECT_EQ(SceneRecord(*fromPackage), expected);
    App().CloseDocument(fromPackage);
  }
}

TEST_F(DocumentTest, AFileLockedByAnotherWriterIsRefusedAndSavingOverItToo) {
  CMorvexDoc* doc = SavedDocument("locked.qzt");
  App().CloseDocument(doc);
  const fs::path path = mFolder / "locked.qzt";
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  EXPECT_EQ(App().OpenDocumentFile(path), nullptr);
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(1)});

  CMorvexDoc* other = apptest::NewStandardDocument();
  ASSERT_NE(other, nullptr);
  const std::vector<char> before = ReadBytes<char>(path);
  EXPECT_FALSE(other->OnSaveDocument(path));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(7)});
  EXPECT_EQ(ReadBytes<char>(path), before);
  ::close(fd);
  EXPECT_TRUE(other->OnSaveDocument(path));
}

TEST_F(DocumentTest, AFailedSaveLeavesTheOldFileAndTheDocumentUntouched) {
  CMorvexDoc* doc = SavedDocument("keep.qzt");
  const fs::path path = mFolder / "keep.qzt";
  const std::vector<char> before = ReadBytes<char>(path);
  doc->GetDocObj()->AddChild(SmallMesh(2, 5.0));
  doc->mModified = 1;
  // A target in a folder that does not exist, and a folder as target.
  for (const fs::path& bad : {mFolder / "no" / "such.qzt", mFolder}) {
    EXPECT_FALSE(doc->OnSaveDocument(bad));
    EXPECT_EQ(TakeBoxes().size(), 1u);
    EXPECT_EQ(doc->GetPathName(), path);
    EXPECT_TRUE(doc->IsModified());
  }
  EXPECT_EQ(ReadBytes<char>(path), before);
  // No temporary file is left beside the target.
  int files = 0;
  for (const auto& entry : fs::directory_iterator(mFolder)) files += entry.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

TEST_F(DocumentTest, SavingOverALinkKeepsTheLinkAndBacksUpTheFileBehindIt) {
  gGlobals.mPrefs->mFlagBackup = 1;
  fs::create_directory(mFolder / "store");
  CMorvexDoc* doc = SavedDocument("store/real.qzt");
  const fs::path real = mFolder / "store" / "real.qzt";
  const fs::path link = mFolder / "link.qzt";
  fs::create_symlink("store/real.qzt", link);
  const std::vector<char> first = ReadBytes<char>(real);
  doc->GetDocObj()->AddChild(SmallMesh(2, 1.0));
  doc->mModified = 1;
  const recordbytes::Bytes written = SceneRecord(*doc);
  ASSERT_TRUE(doc->OnSaveDocument(link));
  EXPECT_TRUE(fs::is_symlink(link));
  const std::vector<char> second = ReadBytes<char>(real);
  EXPECT_NE(second, first);
  // The backup beside the link holds the old content of the file behind it.
  std::vector<fs::path> backups;
  for (const auto& entry : fs::directory_iterator(mFolder)) {
    if (entry.path().filename().string().rfind("link_", 0) == 0) backups.push_back(entry.path());
  }
  ASSERT_EQ(backups.size(), 1u);
  EXPECT_FALSE(fs::is_symlink(backups[0]));
  EXPECT_EQ(ReadBytes<char>(backups[0]), first);
  // Nothing else was left in either folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(mFolder / "store"), fs::directory_iterator()), 1);
  EXPECT_EQ(std::distance(fs::directory_iterator(mFolder), fs::directory_iterator()), 3);
  // The document opens again through the link.
  App().CloseAllDocuments();
  CMorvexDoc* again = App().OpenDocumentFile(link);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(SceneRecord(*again), written);
}

TEST_F(DocumentTest, OpenAndRenderAdjustsSavesRendersAndCloses) {
  CMorvexDoc* doc = SavedDocument("batch.qzt");
  const fs::path path = mFolder / "batch.qzt";
  ASSERT_NE(doc->GetFirstView()->GetQView()->GetDisplayMode(), 6);
  App().CloseDocument(doc);
  const std::vector<char> before = ReadBytes<char>(path);
  const size_t documents = App().GetDocuments().size();

  CvImage picture;
  ASSERT_TRUE(App().OpenAndRender(path, true, &picture, false, 0, true, true, false));
  EXPECT_EQ(App().GetDocuments().size(), documents);
  EXPECT_TRUE(TakeBoxes().empty());
  // The picture is the 70 x 70 thumbnail on the cartoon look's white.
  ASSERT_NE(picture.mPixels, nullptr);
  EXPECT_EQ(picture.mWidth, CMorvexView::kThumbnailSize);
  EXPECT_EQ(picture.mHeight, CMorvexView::kThumbnailSize);
  EXPECT_EQ(picture.mPixels[0], 255);
  EXPECT_EQ(picture.mPixels[1], 255);
  EXPECT_EQ(picture.mPixels[2], 255);
  // The adjusted view was saved with the file.
  EXPECT_NE(ReadBytes<char>(path), before);
  CMorvexDoc* again = App().OpenDocumentFile(path);
  ASSERT_NE(again, nullptr);
  int r = 0, g = 0, b = 0;
  again->GetFirstView()->GetQView()->GetBackgroundColour(&r, &g, &b);
  EXPECT_EQ(again->GetFirstView()->GetQView()->GetDisplayMode(), 6);
  EXPECT_EQ(r + g + b, 3 * 255);
  App().CloseDocument(again);

  // Without any adjustment nothing is saved; a file that cannot be opened
  // answers false.
  const std::vector<char> adjusted = ReadBytes<char>(path);
  EXPECT_TRUE(App().OpenAndRender(path, false, nullptr, false, 0, false, false, false));
  EXPECT_EQ(ReadBytes<char>(path), adjusted);
  EXPECT_FALSE(App().OpenAndRender(mFolder / "missing.qzt", true, &picture, false, 0, true, false, false));
  TakeBoxes();
  EXPECT_EQ(App().GetDocuments().size(), documents);
}

// The batch path's kind switch reaches the saved file through the
// document's stream, and only that save.
TEST_F(DocumentTest, OpenAndRenderWritesTheBatchMeshKindOnlyWhenAsked) {
  CMorvexDoc* doc = SavedDocument("kind.qzt");
  const recordbytes::Bytes record = SceneRecord(*doc);
  App().CloseDocument(doc);
  const fs::path path = mFolder / "kind.qzt";
  const std::vector<char> plain = ReadBytes<char>(path);

  ASSERT_TRUE(App().OpenAndRender(path, false, nullptr, false, 0, false, false, true));
  EXPECT_NE(ReadBytes<char>(path), plain);
  CMorvexDoc* again = App().OpenDocumentFile(path);
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(again->mWriteBatchMeshKind);
  // The batch kind reads back as a mesh: the scene is the one saved.
  EXPECT_EQ(SceneRecord(*again), record);
  // An ordinary save writes the ordinary kind again.
  again->mModified = 1;
  ASSERT_TRUE(again->OnSaveDocument(path));
  EXPECT_EQ(ReadBytes<char>(path), plain);
}

// A file whose scene holds two meshes on layers 2 and 3.
fs::path LayeredFile(const fs::path& folder, bool manga) {
  App().OnFileNewMode(manga ? 2 : 0);
  CMorvexDoc* source = App().GetActiveDocument();
  source->GetDocObj()->SetLayerCount(4);
  for (int layer : {2, 3}) {
    CvMMeshObj* mesh = SmallMesh(2, layer);
    mesh->SetLayer(layer);
    source->GetDocObj()->AddChild(mesh);
  }
  const fs::path path = folder / (manga ? "manga.qzt" : "layers.qzt");
  source->mModified = 1;
  EXPECT_TRUE(source->OnSaveDocument(path));
  App().CloseDocument(source);
  return path;
}

TEST_F(DocumentTest, AMergeBringsTheObjectsOnTheirLayersAsOneUndoStepAndKeepsTheClipboard) {
  const fs::path file = LayeredFile(mFolder, false);
  CMorvexDoc* doc = SavedDocument("target.qzt");
  CvMDocObj* scene = doc->GetDocObj();
  scene->SetLayerCount(4);
  scene->SetCurrentLayer(1);
  // The user's clipboard holds one copied object.
  scene->SetAllObjectsSelected(true);
  scene->CopySelectedObjects();
  ASSERT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
  scene->SetAllObjectsSelected(false);
  const int before = scene->GetTopChildCount();
  const recordbytes::Bytes unmerged = SceneRecord(*doc);
  scene->CommitUndoPoint(false);

  CvQFile stream(file, CvQFile::kModeRead);
  stream.SetFilePath(file.c_str());
  ASSERT_TRUE(doc->MergeFile(stream, true));
  EXPECT_TRUE(TakeBoxes().empty());
  EXPECT_EQ(gGlobals.mErrorState, 0);
  ASSERT_EQ(scene->GetTopChildCount(), before + 2);
  EXPECT_EQ(doc->GetDocObj(), scene);
  std::vector<int> layers;
  for (int i = 0; i < scene->GetTopChildCount(); ++i) {
    CvMObject* object = scene->GetTopChild(i);
    if (object->IsSelected()) layers.push_back(object->GetLayer());
  }
  EXPECT_EQ(layers, (std::vector<int>{2, 3}));
  EXPECT_EQ(CvMClipboard::Get().GetObjectCount(), 1);

  // One undo takes the merge back.
  scene->UndoRedo(false);
  EXPECT_EQ(scene->GetTopChildCount(), before);
  EXPECT_EQ(SceneRecord(*doc), unmerged);
}

TEST_F(DocumentTest, RefusedMergesReportOnceAndAddNothing) {
  const fs::path good = LayeredFile(mFolder, false);
  const fs::path manga = LayeredFile(mFolder, true);
  std::vector<char> bytes = ReadBytes<char>(good);
  const fs::path damaged = mFolder / "damaged.qzt";
  WriteFile(damaged, std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)));
  const fs::path tooNew = mFolder / "new.qzt";
  std::vector<char> newer = bytes;
  newer[0] = newer[1] = newer[2] = static_cast<char>(0xff);
  newer[3] = static_cast<char>(0x00);  // version -256
  WriteFile(tooNew, newer);

  CMorvexDoc* doc = SavedDocument("target.qzt");
  CvMDocObj* scene = doc->GetDocObj();
  scene->SetAllObjectsSelected(true);
  scene->CopySelectedObjects();
  scene->SetAllObjectsSelected(false);
  scene->CommitUndoPoint(false);
  const recordbytes::Bytes unmerged = SceneRecord(*doc);
  struct Case {
    const char* what;
    fs::path file;
    bool locked;
  };
  const Case cases[] = {{"damaged", damaged, false},
                        {"too new", tooNew, false},
                        {"manga mode", manga, false},
                        {"locked document", good, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doc->mLocked = c.locked ? 1 : 0;
    CvQFile stream(c.file, CvQFile::kModeRead);
    stream.SetFilePath(c.file.c_str());
    EXPECT_FALSE(doc->MergeFile(stream, true));
    EXPECT_EQ(TakeBoxes().size(), 1u);
    EXPECT_EQ(doc->GetDocObj(), scene);
      EXPECT_EQ(CvMClipboard::Get().GetObjectCount(), 1);
    EXPECT_EQ(SceneRecord(*doc), unmerged);
  }
  doc->mLocked = 0;
  CvClearError();
}

TEST_F(DocumentTest, NumberedBackupsKeepTheOldFileUnderTheNextNumber) {
  gGlobals.mPrefs->mFlagBackup = 1;
  CMorvexDoc* doc = SavedDocument("a.qzt");
  // The first save had no target: no backup.
  EXPECT_FALSE(fs::exists(mFolder / "a_0000.qzt"));
  const std::vector<char> first = ReadBytes<char>(mFolder / "a.qzt");
  WriteFile(mFolder / "a_0003.qzt", {'x'});
  doc->GetDocObj()->AddChild(SmallMesh(2, 1.0));
  ASSERT_TRUE(doc->OnSaveDocument(mFolder / "a.qzt"));
  EXPECT_EQ(ReadBytes<char>(mFolder / "a_0004.qzt"), first);
  EXPECT_NE(ReadBytes<char>(mFolder / "a.qzt"), first);
}

TEST_F(DocumentTest, ALockedVersionOpensReadOnlyAndRefusesToSave) {
  CMorvexDoc* doc = apptest::NewStandardDocument();
  ASSERT_NE(doc, nullptr);
  doc->GetDocObj()->AddChild(SmallMesh(2, 0.0));
  const fs::path path = mFolder / "old.qzt";
  {
    CvQFile out(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    doc->WritePackage(-4, out);
  }
  App().CloseDocument(doc);
  CMorvexDoc* locked = App().OpenDocumentFile(path);
  ASSERT_NE(locked, nullptr);
  EXPECT_EQ(locked->mLocked, 1);
  const std::vector<char> before = ReadBytes<char>(path);
  EXPECT_FALSE(locked->OnSaveDocument(path));
  EXPECT_EQ(TakeBoxes(), std::vector<std::string>{CoreMessage(33)});
  EXPECT_EQ(ReadBytes<char>(path), before);
}

TEST_F(DocumentTest, CopiesKeepTheModifiedFlagAndRecoveryCopiesGoBesideTheFile) {
  CMorvexDoc* doc = SavedDocument("work.qzt");
  const std::vector<char> saved = ReadBytes<char>(mFolder / "work.qzt");
  doc->GetDocObj()->AddChild(SmallMesh(2, 2.0));
  doc->mModified = 1;
  ASSERT_TRUE(doc->WriteCopy(mFolder / "copy.qzt"));
  EXPECT_TRUE(doc->IsModified());

  // The fatal path's writer: the modified document goes to "<path>.bak",
  // the file itself is not touched, the flag stays.
  CMorvexApp::WriteRecoveryCopies();
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(ReadBytes<char>(mFolder / "work.qzt"), saved);
  const recordbytes::Bytes record = SceneRecord(*doc);
  CMorvexDoc* recovered = App().OpenDocumentFile(mFolder / "work.qzt.bak");
  ASSERT_NE(recovered, nullptr);
  EXPECT_EQ(SceneRecord(*recovered), record);
}

TEST_F(DocumentTest, AQzsDocumentIsSavedAsQztAfterTheQuestionAndTheQzsFileStays) {
  CMorvexDoc* doc = SavedDocument("model.qzs");
  const std::vector<char> qzs = ReadBytes<char>(mFolder / "model.qzs");
  doc->GetDocObj()->AddChild(SmallMesh(2, 3.0));
  doc->mModified = 1;
  std::vector<std::string> asked;
  const auto saved = CMorvexDoc::sAsk;
  CMorvexDoc::sAsk = [&](const std::string& text, const std::string&, bool, bool) {
    asked.push_back(text);
    return kCvDocYes;
  };
  doc->OnFileSave();
  CMorvexDoc::sAsk = saved;
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(ReadBytes<char>(mFolder / "model.qzs"), qzs);
  EXPECT_TRUE(fs::exists(mFolder / "model.qzt"));
  EXPECT_EQ(doc->GetPathName(), mFolder / "model.qzt");
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(DocumentTest, ClosingAModifiedBodyDocumentOffersOnlyDiscardOrCancel) {
  App().OnFileNewMode(3);
  CMorvexDoc* doc = App().GetActiveDocument();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->GetDocTemplate(), App().GetBodyTemplate());
  // The wizard's view marks its document; the main view it shows until the
  // wizard is there does not.
  doc->mHumanBody = 1;
  doc->mModified = 1;
  const auto saved = CMorvexDoc::sAsk;
  bool okCancel = false;
  int answer = kCvDocCancel;
  CMorvexDoc::sAsk = [&](const std::string&, const std::string&, bool oc, bool) {
    okCancel = oc;
    return answer;
  };
  EXPECT_FALSE(doc->SaveModified());
  EXPECT_TRUE(okCancel);
  answer = kCvDocOk;
  EXPECT_TRUE(doc->SaveModified());
  CMorvexDoc::sAsk = saved;
}

}  // namespace morvex_doc_test
