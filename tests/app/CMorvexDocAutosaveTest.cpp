// The autosave phases on an injected clock with a real document and its
// real backup writer, and the additional information of package files
// rewritten for the open document, one file and many files: the original
// stays intact whenever a write fails.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "AppShellSupport.h"
#include "AppTestSupport.h"
#include "app/CMorvexDocAutosave.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvKeys.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "core/FileSizeLimit.h"
#include "formats/CvQPackage.h"
#include "support/TempFolder.h"

namespace morvex_doc_autosave_test {

namespace fs = std::filesystem;
using apptest::AppWindowTest;

using testsupport::ReadText;

// The names are sorted because a directory iterator gives no fixed order; the tests compare the
// whole list, so a stray temporary file makes them fail as surely as a missing one.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

using apptest::Str;

// Boxes and diagnostic lines recorded.
class NoteRecorder : public apptest::BoxRecorder {
 public:
  // Diagnostic lines go into their own list, apart from the boxes in `texts`, so a test can demand
  // that a failure was logged and yet showed no box.
  void Note(const std::string& text) override { notes.push_back(text); }
  std::vector<std::string> notes;
};

// Gives each test its own preferences, clock, key state, beep counter and folder, so that nothing
// depends on real time or on the user's settings. Tests steer the autosave by changing mNow, mBusy
// and mPrefs between ticks, and replace single entries of CvPropertyDialogs() to answer the
// dialogs.
class FilePropertiesTest : public AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    CvSetDialogSink(&mNotes);
    // The global pointer is aimed at a member of this fixture, so the old one has to be kept and
    // put back before the fixture is destroyed.
    mSavedPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = &mPrefs;
    mPrefs.mAutoSaveFlag = 1;
    mPrefs.mAutoSaveMin = 10;
    CvGetHost().beep = [this] { ++mBeeps; };
    // Only the Ctrl key can be reported as down, and only while mCtrl is set; the real keyboard
    // has no influence.
    CvGetHost().systemKeyDown = [this](short key) { return key == VK_CONTROL && mCtrl; };
    // The process id and the test's name keep test processes running side by side out of each
    // other's folders. Whatever a broken-off run left under the same name is removed first, since
    // several tests compare the folder's full contents.
    mFolder = fs::temp_directory_path() /
              ("morvex-props-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(mFolder);
    fs::create_directories(mFolder);
    // The callbacks read the members at each call, so a test just assigns mNow or mBusy and the
    // next tick sees the new value.
    mWorld.now = [this] { return mNow; };
    mWorld.userBusy = [this] { return mBusy; };
  }
  void TearDown() override {
    // The tests install dialog callbacks that capture their own local variables by reference, and
    // the host callbacks capture this fixture. Both sets must be gone before another test runs, or
    // a later call would reach destroyed objects.
    CvPropertyDialogs() = CvDefaultPropertyDialogs();
    CvResetHost();
    gGlobals.mPrefs = mSavedPrefs;
    std::error_code ec;
    fs::remove_all(mFolder, ec);
    AppWindowTest::TearDown();
  }

  // A new document with shapes whose autosave only the test's own clock
  // ticks. Its views' timers tick with the real one, so they are stopped:
  // a slow run would have them arm the document between two ticks of the
  // test. One may already have ticked while the new window was shown, so
  // the document is disarmed again.
  CMorvexDoc* QuietDocument() {
    CMorvexDoc* doc = NewDocument(true, false);
    for (CMorvexView* view : doc->GetViews()) {
      if (view->mAutoSaveTimer) view->mAutoSaveTimer->Stop();
    }
    doc->mAutoSavePhase = 0;
    return doc;
  }

  // A document with shapes saved as a package at `name` (title "T"),
  // ticked by the test's clock alone.
  CMorvexDoc* SavedDocument(const std::string& name, const std::string& title = "T") {
    // Starts from a quiet document, so only the test's ticks count. The path is set after the copy
    // is written, which gives the autosave a place for its backup: "a.qzt" leads to "a.qzt.bak".
    CMorvexDoc* doc = QuietDocument();
    doc->GetDocObj()->mTitle = title;
    doc->GetDocObj()->mDescription = "desc";
    EXPECT_TRUE(doc->WriteCopy(mFolder / name));
    doc->SetPathName(mFolder / name);
    return doc;
  }

  // Fills the image with one opaque colour, four bytes a pixel in the order red, green, blue,
  // alpha. The old pixels are freed first, as the image may be one a dialog callback was handed. A
  // 20 x 10 image has 200 pixels, so the last one starts at byte 796.
  static void Fill(CvImage& image, int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    image.FreePixels();
    image.mPixels = CvImageAllocPixels(w, h);
    image.mWidth = w;
    image.mHeight = h;
    for (int i = 0; i < w * h; ++i) {
      image.mPixels[4 * i] = r;
      image.mPixels[4 * i + 1] = g;
      image.mPixels[4 * i + 2] = b;
      image.mPixels[4 * i + 3] = 255;
    }
  }

  NoteRecorder mNotes;
  CvPrefs mPrefs;
  CvPrefs* mSavedPrefs = nullptr;
  int mBeeps = 0;
  bool mCtrl = false;
  bool mBusy = false;
  // Milliseconds in 32 bits, so it wraps like a tick counter. It starts above 0 to keep an arming
  // time of 1000 distinct from the 0 that mLastActivity holds while no command has ended.
  uint32_t mNow = 1000;
  CAutoSaveWorld mWorld;
  fs::path mFolder;
};

// ---------------------------------------------------------------------------
// Autosave

TEST_F(FilePropertiesTest, TheBackupComesAfterTheIntervalAndAPauseAndKeepsTheModifiedFlag) {
  CMorvexDoc* doc = SavedDocument("a.qzt");
  doc->SetModifiedFlag(true);
  const fs::path backup = mFolder / "a.qzt.bak";
  EXPECT_EQ(CvAutoSavePath(doc->GetPathName()), backup);

  // The first tick only arms: it notes the time from which the interval is counted and writes
  // nothing.
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kArmed);
  EXPECT_EQ(doc->mAutoSavePhase, 1);
  EXPECT_EQ(doc->mLastSaveTick, 1000u);
  EXPECT_EQ(doc->mLastActivity, 0u);
  // No command has ended since arming: nothing, however long.
  mNow = 1000 + 20 * 60000;
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kWaiting);
  EXPECT_FALSE(fs::exists(backup));

  // A command ended; 10 minutes + 10 s must pass since arming.
  const uint32_t interval = 10 * 60000 + 10000;
  // The clock is set back from the long wait to exactly 611000, which is 610000 ms after arming at
  // 1000. The comparison is strict, so this tick still waits although the last command, at 2000,
  // is long past.
  mNow = 1000 + interval;
  doc->mLastActivity = 2000;
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kWaiting) << "not more than the interval yet";
  // The user holds a key: the pause starts again.
  mNow += 1;
  mBusy = true;
  // At 611001 the interval is over, but the busy user moves mLastActivity to that moment. The
  // pause is then counted from there: 614001 is exactly 3000 ms later and still waits, 614002
  // writes.
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kWaiting);
  EXPECT_EQ(doc->mLastActivity, mNow);
  mBusy = false;
  mNow += 3000;
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kWaiting) << "3 s are not more than 3 s";
  mNow += 1;
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kWritten);
  ASSERT_TRUE(fs::exists(backup));
  EXPECT_EQ(doc->mAutoSavePhase, 0) << "the next tick arms again";
  EXPECT_TRUE(doc->IsModified()) << "a backup never clears the modified flag";
  EXPECT_EQ(mBeeps, 0);
  EXPECT_TRUE(mNotes.texts.empty());
  // The backup is a document package that reads back.
  CMorvexDoc* reread = NewDocument(false, false);
  EXPECT_TRUE(reread->OnOpenDocument(backup));
  EXPECT_EQ(reread->GetDocObj()->mChildren.mCount, doc->GetDocObj()->mChildren.mCount);
  // Only the document, its backup: no temporary file left.
  EXPECT_EQ(Names(mFolder), (std::vector<std::string>{"a.qzt", "a.qzt.bak"}));
  // An unchanged document is backed up again after the next interval.
  doc->SetModifiedFlag(false);
  // Arming happens anew at 614002. The activity is set after it, because an armed document without
  // a finished command just waits; 610001 ms later both the interval and the pause are exceeded.
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kArmed);
  doc->mLastActivity = mNow;
  mNow += interval + 1;
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kWritten);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(FilePropertiesTest, TheTickCountersWrapDoesNoHarm) {
  CMorvexDoc* doc = SavedDocument("w.qzt");
  // With 0 minutes the fixed 10 s of the interval remain. The unsigned difference of 12288 ms
  // exceeds both these and the 3 s pause, although the new tick value is smaller than the old one.
  mPrefs.mAutoSaveMin = 0;
  mNow = 0xFFFFF000u;
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kArmed);
  doc->mLastActivity = mNow;
  mNow = 0x00002000u;  // 12288 ms later, past the wrap
  EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kWritten);
  EXPECT_TRUE(fs::exists(mFolder / "w.qzt.bak"));
}

TEST_F(FilePropertiesTest, DocumentsThatMayNotBeBackedUpPassOrStayOff) {
  struct Case {
    const char* name;
    bool path;
    int locked;
    int flag;
    // The step expected from the second tick, the one at which a backup would otherwise be due.
    CAutoSaveStep last;
  };
  const Case cases[] = {
      {"never saved", false, 0, 1, CAutoSaveStep::kNoPath},
      {"locked", true, 1, 1, CAutoSaveStep::kOff},
      {"autosave off", true, 0, 0, CAutoSaveStep::kOff},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMorvexDoc* doc = QuietDocument();
    if (c.path) doc->SetPathName(mFolder / "d.qzt");
    doc->mLocked = c.locked;
    mPrefs.mAutoSaveFlag = c.flag;
    mNow = 1000;
    CvAutoSaveTick(*doc, mWorld);
    doc->mLastActivity = 1500;
    // 660000 ms after the first tick is more than the interval of 610000, and the activity at 1500
    // is long past, so time cannot be what holds the backup back. The path is only set and the
    // document not written, hence the folder must stay empty.
    mNow = 1000 + 11 * 60000;
    EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), c.last);
    EXPECT_EQ(doc->mAutoSavePhase, 0);
    EXPECT_TRUE(Names(mFolder).empty());
  }
}

TEST_F(FilePropertiesTest, AFailedBackupKeepsTheOldOneBeepsAndLogsWithoutABox) {
  CMorvexDoc* doc = SavedDocument("b.qzt");
  const fs::path backup = mFolder / "b.qzt.bak";
  std::ofstream(backup, std::ios::binary) << "old backup";
  doc->SetModifiedFlag(true);
  mPrefs.mAutoSaveMin = 0;
  CvAutoSaveTick(*doc, mWorld);
  doc->mLastActivity = mNow;
  mNow += 20000;
  {
    // The limit is too small for the package, so the write breaks off. The step is kWritten all
    // the same: it tells that the write was due and tried, not that it succeeded. Failure shows in
    // the beep, the note and the untouched old backup.
    FileSizeLimit limit(200);
    EXPECT_EQ(CvAutoSaveTick(*doc, mWorld), CAutoSaveStep::kWritten);
  }
  EXPECT_EQ(ReadText(backup), "old backup");
  EXPECT_EQ(mBeeps, 1);
  EXPECT_TRUE(mNotes.texts.empty()) << "no box from a timer";
  ASSERT_EQ(mNotes.notes.size(), 1u);
  EXPECT_NE(mNotes.notes[0].find("b.qzt.bak"), std::string::npos);
  EXPECT_TRUE(doc->IsModified());
  EXPECT_EQ(doc->mAutoSavePhase, 0);
  EXPECT_EQ(Names(mFolder), (std::vector<std::string>{"b.qzt", "b.qzt.bak"}));
}

TEST_F(FilePropertiesTest, TheViewsTimerDrivesTheAutosave) {
  // Uses NewDocument and not QuietDocument, because here the view's timer has to be running.
  CMorvexDoc* doc = NewDocument(true, false);
  CMorvexView* view = doc->GetFirstView();
  ASSERT_NE(view->mAutoSaveTimer, nullptr);
  EXPECT_TRUE(view->mAutoSaveTimer->IsRunning());
  EXPECT_EQ(view->mAutoSaveTimer->GetInterval(), kCvAutoSaveTimerMs);
  // A real timer tick may already have armed the document; resetting the phase makes sure that the
  // direct call below is what arms it.
  doc->mAutoSavePhase = 0;
  view->OnAutoSaveTimer();
  EXPECT_EQ(doc->mAutoSavePhase, 1);
}

// ---------------------------------------------------------------------------
// Additional information

TEST_F(FilePropertiesTest, TheBatchModesChangeTitlesAsAsked) {
  struct Case {
    int mode;
    const char* current;
    const char* text;
    const char* expected;
  };
  // Mode 0 keeps the current text, 1 replaces it, 2 appends and 3 removes each occurrence: "xaxbx"
  // without "x" is "ab". Removing an empty text changes nothing. The Chinese cases check that
  // multi-byte characters are removed and appended whole.
  const Case cases[] = {
      {0, "title", "x", "title"},   {1, "title", "x", "x"},     {2, "title", "x", "titlex"},
      {3, "xaxbx", "x", "ab"},      {3, "abab", "ab", ""},      {3, "title", "", "title"},
      {3, "人物人物", "物", "人人"}, {2, "", "新", "新"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CvApplyInfoMode(c.mode, c.current, c.text), c.expected) << c.mode << " " << c.current;
  }
}

TEST_F(FilePropertiesTest, RewritingAPackageKeepsItsDataAndAFailureKeepsTheOriginal) {
  CMorvexDoc* doc = SavedDocument("p.qzt");
  const fs::path path = mFolder / "p.qzt";
  const std::string before = ReadText(path);
  CvImage red;
  // The picture is deliberately neither square nor 70 pixels wide; it must come back from the
  // package as 70 x 70.
  Fill(red, 20, 10, 255, 0, 0);
  ASSERT_EQ(CvRewritePackageInfo(path, "新標題", "說明", &red), 0);
  std::string title, description;
  CvDibSection picture;
  ASSERT_EQ(ReadPackageThumbs(path, title, description, picture), 0);
  EXPECT_EQ(title, "新標題");
  EXPECT_EQ(description, "說明");
  ASSERT_FALSE(picture.IsNull());
  EXPECT_EQ(picture.GetWidth(), 70);
  EXPECT_EQ(picture.GetHeight(), 70);
  EXPECT_EQ(ReadText(path).substr(0, 8), before.substr(0, 8)) << "the header bytes stay";
  // The scene reads back as it was.
  CMorvexDoc* reread = NewDocument(false, false);
  ASSERT_TRUE(reread->OnOpenDocument(path));
  EXPECT_EQ(reread->GetDocObj()->mChildren.mCount, doc->GetDocObj()->mChildren.mCount);
  EXPECT_EQ(reread->GetDocObj()->mTitle, "新標題");

  // A write that fails leaves the file byte for byte, and no stray file.
  const std::string good = ReadText(path);
  {
    // The block confines the limit to this one rewrite. A negative result means failure, 0
    // success.
    FileSizeLimit limit(300);
    EXPECT_LT(CvRewritePackageInfo(path, "x", "y", nullptr), 0);
  }
  EXPECT_EQ(ReadText(path), good);
  EXPECT_EQ(Names(mFolder), (std::vector<std::string>{"p.qzt"}));
  // A file that is no package is refused and untouched.
  const fs::path plain = mFolder / "plain.qzt";
  std::ofstream(plain, std::ios::binary) << "not a package at all";
  EXPECT_LT(CvRewritePackageInfo(plain, "x", "y", nullptr), 0);
  EXPECT_EQ(ReadText(plain), "not a package at all");
}

TEST_F(FilePropertiesTest, OneFilesInformationIsEditedWithTheCurrentViewsPicture) {
  SavedDocument("one.qzt");
  // The dialog edits a file on disk while the picture comes from the view the command was started
  // in, so this second document supplies the view.
  CMorvexDoc* doc = NewDocument(true, false);
  CMorvexView* view = doc->GetFirstView();
  const fs::path path = mFolder / "one.qzt";
  std::string shownTitle;
  bool shownDisabled = false;
  CvPropertyDialogs().chooseFile = [&] { return path; };
  CvPropertyDialogs().editThumb = [&](std::string& title, std::string& description, int&, CvImage& picture,
                                      bool compressDisabled, const std::string& caption,
                                      const std::function<bool(CvImage&)>& render) {
    shownTitle = title;
    shownDisabled = compressDisabled;
    EXPECT_EQ(caption, Str(188));
    title = "changed";
    description += "+";
    // "Use the current view".
    EXPECT_TRUE(render(picture));
    EXPECT_EQ(picture.mWidth, 70);
    EXPECT_EQ(picture.mHeight, 70);
    return true;
  };
  view->OnFileProperties();
  EXPECT_EQ(shownTitle, "T");
  EXPECT_TRUE(shownDisabled) << "a file on disk keeps its compression out of reach";
  std::string title, description;
  CvDibSection picture;
  ASSERT_EQ(ReadPackageThumbs(path, title, description, picture), 0);
  EXPECT_EQ(title, "changed");
  EXPECT_EQ(description, "desc+");
  EXPECT_EQ(picture.GetWidth(), 70);
  EXPECT_TRUE(mNotes.texts.empty());

  // Cancel leaves the file as it was; a file without information is told.
  const std::string kept = ReadText(path);
  // Returning false is Cancel. chooseFile still names the same package, so an unwanted rewrite
  // would show in its bytes.
  CvPropertyDialogs().editThumb = [](std::string&, std::string&, int&, CvImage&, bool, const std::string&,
                                     const std::function<bool(CvImage&)>&) { return false; };
  view->OnFileProperties();
  EXPECT_EQ(ReadText(path), kept);
  const fs::path plain = mFolder / "plain.qzt";
  std::ofstream(plain, std::ios::binary) << "plain";
  CvPropertyDialogs().chooseFile = [&] { return plain; };
  view->OnFileProperties();
  EXPECT_EQ(mNotes.texts, std::vector<std::string>{Str(210)});
}

TEST_F(FilePropertiesTest, TheOpenDocumentsInformationWaitsForTheNextSave) {
  CMorvexDoc* doc = NewDocument(true, false);
  CvMDocObj* scene = doc->GetDocObj();
  scene->mTitle = "old";
  scene->mCompressedSave = 1;
  // Cleared first, so that the check at the end shows that editing the information does not itself
  // mark the document as modified.
  doc->SetModifiedFlag(false);
  // For the open document the dialog gets no caption and may change the compression, unlike for a
  // file on disk. The 35 x 35 picture must reach the scene as 70 x 70.
  CvPropertyDialogs().editThumb = [](std::string& title, std::string&, int& compress, CvImage& picture,
                                     bool compressDisabled, const std::string& caption,
                                     const std::function<bool(CvImage&)>&) {
    EXPECT_FALSE(compressDisabled);
    EXPECT_TRUE(caption.empty());
    title = "new";
    compress = 0;
    Fill(picture, 35, 35, 0, 0, 255);
    return true;
  };
  // Alt+I in the view.
  EXPECT_TRUE(doc->GetFirstView()->HandleViewKey('I', false, false, true));
  EXPECT_EQ(scene->mTitle, "new");
  EXPECT_EQ(scene->mCompressedSave, 0);
  EXPECT_EQ(scene->mThumbnail.mWidth, 70);
  EXPECT_EQ(scene->mThumbnail.mHeight, 70);
  EXPECT_FALSE(doc->IsModified());
}

TEST_F(FilePropertiesTest, ManyFilesAreRewrittenInOrderAndAFileWithoutInformationIsSkipped) {
  SavedDocument("m1.qzt", "one");
  SavedDocument("m2.qzt", "two");
  CMorvexDoc* doc = NewDocument(true, false);
  const fs::path plain = mFolder / "plain.qzt";
  std::ofstream(plain, std::ios::binary) << "plain";
  std::vector<fs::path> rendered;
  CvPropertyDialogs().chooseFiles = [&] {
    // The file without information stands in the middle, so the rewritten m2.qzt proves that the
    // batch goes on after a refusal.
    return std::vector<fs::path>{mFolder / "m1.qzt", plain, mFolder / "m2.qzt"};
  };
  // Appends the star to each title, "one" becoming "one★", and removes "desc" from the
  // descriptions, which SavedDocument set to just that, leaving them empty.
  CvPropertyDialogs().askBatch = [](CBatchThumbValues& v) {
    v.title = "★";
    v.titleMode = 2;
    v.description = "desc";
    v.descriptionMode = 3;
    v.newThumbnails = 1;
    return true;
  };
  CvPropertyDialogs().openAndRender = [&](const fs::path& p, const CBatchThumbValues& v, CvImage& picture) {
    rendered.push_back(p);
    EXPECT_EQ(v.newThumbnails, 1);
    Fill(picture, 70, 70, 255, 255, 255);
    return true;
  };
  doc->GetFirstView()->OnBatchFileProperties();
  // A picture is rendered for the plain file too, even though its information is then refused.
  EXPECT_EQ(rendered.size(), 3u);
  for (const auto& [name, title] : {std::pair{"m1.qzt", "one★"}, std::pair{"m2.qzt", "two★"}}) {
    std::string t, d;
    CvDibSection picture;
    ASSERT_EQ(ReadPackageThumbs(mFolder / name, t, d, picture), 0);
    EXPECT_EQ(t, title);
    EXPECT_EQ(d, "") << "every occurrence removed";
    ASSERT_FALSE(picture.IsNull());
    // White has the same value in each colour channel, so the check does not depend on their
    // order.
    EXPECT_GT(picture.Row(35)[0], 200) << "the rendered white picture";
  }
  ASSERT_EQ(mNotes.texts.size(), 2u);
  EXPECT_EQ(mNotes.texts[0], Str(210) + "\r\nファイル：" + plain.string());
  EXPECT_EQ(mNotes.texts[1], Str(228));
  EXPECT_EQ(ReadText(plain), "plain");
}

TEST_F(FilePropertiesTest, CtrlScansAFolderTreeForDataAndFigureFiles) {
  fs::create_directories(mFolder / "sub");
  // Covers a subfolder, an extension in capitals and two extensions that must not match.
  for (const char* name : {"sub/a.qzt", "sub/b.QZH", "sub/c.qzw", "d.txt"})
    std::ofstream(mFolder / name) << "x";
  std::vector<fs::path> found;
  // Each call appends to the list, so the result is ordered by the extension searched: the qzt
  // file, then the QZH one, matched regardless of case.
  CvFindFilesByExtension(mFolder, "qzt", found);
  CvFindFilesByExtension(mFolder, "qzh", found);
  EXPECT_EQ(found, (std::vector<fs::path>{mFolder / "sub/a.qzt", mFolder / "sub/b.QZH"}));

  CMorvexDoc* doc = NewDocument(true, false);
  // With Ctrl down the batch command asks for a folder in place of a list of files.
  mCtrl = true;
  std::string asked;
  bool batchShown = false;
  CvPropertyDialogs().chooseFolder = [&] { return mFolder; };
  CvPropertyDialogs().confirm = [&](const std::string& text, const std::string& caption) {
    asked = text;
    EXPECT_EQ(caption, Str(227));
    return false;
  };
  // Assigns on purpose: it records that the dialog was reached and answers OK. The refused
  // confirmation has to end the command before this.
  CvPropertyDialogs().askBatch = [&](CBatchThumbValues&) { return batchShown = true; };
  doc->GetFirstView()->OnBatchFileProperties();
  EXPECT_NE(asked.find(mFolder.string()), std::string::npos);
  EXPECT_NE(asked.find("2"), std::string::npos);
  EXPECT_FALSE(batchShown) << "Cancel ends the command";
}

}  // namespace morvex_doc_autosave_test
