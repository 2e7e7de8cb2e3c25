// The view's picture output with a real view: the sizes the BMP, GIF and
// JPEG exports ask for and write (larger than the window in tiles, the
// pane header left out), the 70 x 70 thumbnail, the clipboard copy, and
// cancelled dialogs that write nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/CMorvexViewFile.h"
#include "app/CMorvexViewPicture.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvPrefs.h"
#include "platform/wx/CvWxChoosers.h"
#include "support/Bytes.h"
#include "support/TempFolder.h"

namespace morvex_view_picture_test {

namespace fs = std::filesystem;
using apptest::AppWindowTest;

using testsupport::ReadBytes;

using testsupport::Le16;
using testsupport::Le32;

// The output-size dialog answers with a chosen size (or Cancel) and
// remembers the size it was opened with.
class SizeSink : public apptest::BoxRecorder {
 public:
  // Dialogs other than the output-size one go to BoxRecorder. The offered size is recorded before
  // the answer is looked at, so a cancelled dialog still leaves it in asked. A width of 0 or less
  // means Cancel and leaves data as it came.
  int RunDialog(int dialogId, CvDialogData& data) override {
    if (dialogId != kCvDlgOutputSize) return BoxRecorder::RunDialog(dialogId, data);
    asked = {data.Int("width"), data.Int("height")};
    if (answer.first <= 0) return kCvAnswerCancel;
    data.Set("width", answer.first);
    data.Set("height", answer.second);
    return kCvAnswerOk;
  }
  // Stays {0, 0} until the size dialog runs, so a test can also read it as proof that no such
  // dialog opened.
  std::pair<int, int> asked{0, 0};
  std::pair<int, int> answer{0, 0};
};

// Swaps program-wide hooks (dialog sink, preferences, file chooser, JPEG settings dialog) for ones
// that live in the fixture. The saved preferences, chooser and JPEG dialog must go back in
// TearDown, because the replacements point into this object.
class PictureTest : public AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    // Set after the base set-up, so that mSink is the sink in force whatever the base installs.
    CvSetDialogSink(&mSink);
    mSavedPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = &mPrefs;
    mPrefs.mJQuality = 98;
    // Process id and test name keep test programs running side by side out of each other's
    // folders. The path is worked out before mTmpdir is made, so it lies in the ordinary temporary
    // folder.
    mFolder = fs::temp_directory_path() /
              ("morvex-picture-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A process id can come round again, so a folder left by an earlier run is cleared first; the
    // tests count files and need an empty start.
    fs::remove_all(mFolder);
    fs::create_directories(mFolder / "tmp");
    mTmpdir = std::make_unique<testsupport::TmpdirOverride>(mFolder / "tmp");
    mSavedChooser = CmdFileChooser();
    mSavedJpeg = CvJpegSettingsDialog();
    // mChosen is read at the moment of the call, so a test can change it between exports. An empty
    // path plays the user cancelling the chooser.
    CmdFileChooser() = [this](const CvFileChoice& choice) {
      mChoices.push_back(choice);
      return mChosen;
    };
  }
  void TearDown() override {
    CmdFileChooser() = mSavedChooser;
    CvJpegSettingsDialog() = mSavedJpeg;
    mTmpdir.reset();
    gGlobals.mPrefs = mSavedPrefs;
    std::error_code ec;
    // With the error code, a folder that can't be removed doesn't throw, and the base tear-down
    // still runs.
    fs::remove_all(mFolder, ec);
    AppWindowTest::TearDown();
  }
  // Leaves out the "tmp" folder that SetUp makes, so an empty result means that no export wrote a
  // file. The order of the names is unspecified; callers use only their number.
  std::vector<std::string> FolderNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(mFolder)) {
      if (e.path().filename() != "tmp") names.push_back(e.path().filename().string());
    }
    return names;
  }
  // Files in a temporary folder of the test's own (leftover pictures would
  // show here).
  size_t TempCount() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(mFolder / "tmp")) {
      (void)e;
      ++n;
    }
    return n;
  }

  SizeSink mSink;
  CvPrefs mPrefs;
  CvPrefs* mSavedPrefs = nullptr;
  fs::path mFolder;
  fs::path mChosen;
  std::vector<CvFileChoice> mChoices;
  std::function<fs::path(const CvFileChoice&)> mSavedChooser;
  std::unique_ptr<testsupport::TmpdirOverride> mTmpdir;
  std::function<bool(int&, int&, int&)> mSavedJpeg;
};

TEST_F(PictureTest, TheOutputSizeLeavesThePaneHeaderOut) {
  struct Case {
    const char* name;
    bool fourViews;
    std::pair<int, int> expected;
  };
  for (const Case& c : {Case{"single view", false, {400, 330}}, Case{"four views", true, {0, 0}}}) {
    SCOPED_TRACE(c.name);
    CMorvexDoc* doc = NewDocument(true, c.fourViews, c.fourViews ? wxSize(800, 660) : wxSize(400, 330));
    CMorvexView* view = doc->GetFirstView();
    const wxSize client = view->GetClientSize();
    // The {0, 0} of the four-view case is only a filler: a pane's size depends on how the frame is
    // divided, so it is read from the view and the header height taken off. The single view has no
    // header and must offer its full 400 x 330.
    const std::pair<int, int> expected =
        c.fourViews ? std::pair{client.x, client.y - CMorvexView::kHeaderHeight} : c.expected;
    // The chooser would hand out a usable path here, so only the size dialog's Cancel can stop the
    // export.
    mChosen = mFolder / "cancelled.bmp";
    mSink.answer = {0, 0};
    EXPECT_FALSE(view->ExportViewImage(nullptr, false, false));
    EXPECT_EQ(mSink.asked, expected);
    EXPECT_TRUE(FolderNames().empty()) << "Cancel writes nothing";
  }
}

TEST_F(PictureTest, BmpAndGifAreWrittenAtTheChosenSizeInTilesWhileTheWindowKeepsItsSize) {
  CMorvexDoc* doc = NewDocument(true, false, wxSize(320, 240));
  CMorvexView* view = doc->GetFirstView();
  const wxSize window = view->GetSize();

  mChosen = mFolder / "big.bmp";
  mSink.answer = {900, 700};
  ASSERT_TRUE(view->ExportViewImage(nullptr, false, false));
  ASSERT_EQ(mChoices.size(), 1u);
  EXPECT_EQ(mChoices[0].mDefaultExt, "bmp");
  EXPECT_TRUE(mChoices[0].mSave);
  const auto bmp = ReadBytes(mChosen);
  ASSERT_GE(bmp.size(), 54u);
  EXPECT_EQ(bmp[0], 'B');
  // In a BMP header the width stands at byte 18 and the height at byte 22; a positive height means
  // that the bottom row is stored first.
  EXPECT_EQ(Le32(bmp, 18), 900u);
  EXPECT_EQ(Le32(bmp, 22), 700u);
  // Rows are padded to a multiple of 4 bytes: 900 * 3 = 2700 already is one, so the file has 54 +
  // 2700 * 700 = 1890054 bytes.
  EXPECT_EQ(bmp.size(), 54u + static_cast<size_t>(((900 * 3 + 3) & ~3) * 700));
  EXPECT_EQ(view->GetSize(), window);
  // Something of the scene is in the picture, not one flat colour.
  int differing = 0;
  // Compares every 97th pixel, from the second one on, with the first pixel's blue and green. Rows
  // of 2700 bytes have no padding, so steps of 3 * 97 bytes keep landing on the start of a pixel
  // from row to row.
  for (size_t i = 54 + 3; i < bmp.size(); i += 3 * 97) differing += bmp[i] != bmp[54] || bmp[i + 1] != bmp[55];
  EXPECT_GT(differing, 0);

  mChosen = mFolder / "small.gif";
  mSink.answer = {160, 120};
  ASSERT_TRUE(view->ExportViewImage(nullptr, true, false));
  EXPECT_EQ(mChoices.back().mDefaultExt, "gif");
  const auto gif = ReadBytes(mChosen);
  ASSERT_GE(gif.size(), 10u);
  EXPECT_EQ(std::string(gif.begin(), gif.begin() + 6), "GIF89a");
  // The GIF width and height are 16-bit values right behind the six signature bytes.
  EXPECT_EQ(Le16(gif, 6), 160);
  EXPECT_EQ(Le16(gif, 8), 120);
  EXPECT_EQ(FolderNames().size(), 2u);
  EXPECT_EQ(TempCount(), 0u) << "no temporary picture is left";
  EXPECT_EQ(view->mDragging, 0);
}

TEST_F(PictureTest, ABmpOfAViewWithABackgroundPictureHasTheRowsTheScreenShows) {
  gAppState.mUseHardView = 0;
  CMorvexDoc* doc = NewDocument(false, false, wxSize(240, 180));
  CMorvexView* view = doc->GetFirstView();
  CvImage* picture = apptest::RedOverBluePicture();
  ASSERT_NE(picture->mPixels, nullptr);
  view->GetQView()->SetBackgroundPicture(picture);
  view->Render();
  CvGuiTest::Pump();
  const wxImage screen = view->GetShownFrame().ConvertToImage();
  ASSERT_TRUE(screen.IsOk());

  mChosen = mFolder / "shown.bmp";
  // Asking for exactly the shown frame's size lets the two pictures be compared pixel by pixel,
  // without scaling.
  mSink.answer = {screen.GetWidth(), screen.GetHeight()};
  ASSERT_TRUE(view->ExportViewImage(nullptr, false, false));
  const apptest::RowCheck c = apptest::CompareWithBmp(screen, ReadBytes(mChosen));
  ASSERT_TRUE(c.sized);
  // Without enough red and blue, two frames that both lack the background picture would also pass
  // as equal.
  EXPECT_GT(c.red, 500);
  EXPECT_GT(c.blue, 500);
  EXPECT_LT(c.topRed, c.topBlue) << "the screen shows the picture's upper half on top";
  EXPECT_EQ(c.differing, 0) << "the file has the screen's rows";
}

TEST_F(PictureTest, TheJpegUsesItsDialogsSizeAndQualityForThisExportOnly) {
  CMorvexDoc* doc = NewDocument(true, false, wxSize(300, 200));
  CMorvexView* view = doc->GetFirstView();
  std::vector<int> shown;
  // Stands in for the user changing all three values; shown keeps what the dialog was opened with.
  CvJpegSettingsDialog() = [&](int& w, int& h, int& quality) {
    shown = {w, h, quality};
    w = 640;
    h = 480;
    quality = 85;
    return true;
  };
  mChosen = mFolder / "v.jpg";
  view->OnExportJpeg();
  EXPECT_EQ(shown, (std::vector<int>{300, 200, 98}));
  int w = 0, h = 0;
  uint8_t* pixels = nullptr;
  ASSERT_EQ(LoadJpegToRgba(mChosen, &w, &h, &pixels), 1);
  std::free(pixels);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_EQ(mPrefs.mJQuality, 98) << "the next dialog starts from the preference again";
  // Runs the same dialog again and overwrites shown. Had the first export stored its 85, the
  // quality seen here would be 85.
  view->OnExportJpeg();
  EXPECT_EQ(shown[2], 98);

  // Cancelling either dialog writes nothing.
  fs::remove(mChosen);
  // Here the settings dialog refuses while the chooser still has a path; below, the settings are
  // accepted and the empty path cancels the chooser.
  CvJpegSettingsDialog() = [](int&, int&, int&) { return false; };
  view->OnExportJpeg();
  CvJpegSettingsDialog() = [](int&, int&, int&) { return true; };
  mChosen.clear();
  view->OnExportJpeg();
  EXPECT_TRUE(FolderNames().empty());
}

TEST_F(PictureTest, ThumbnailsAreSeventyPixelsSquareWithoutDialogs) {
  CMorvexDoc* doc = NewDocument(true, true, wxSize(500, 400));
  CMorvexView* view = doc->GetFirstView();
  CvImage thumb;
  ASSERT_TRUE(view->ExportViewImage(&thumb, false, true));
  EXPECT_EQ(thumb.mWidth, 70);
  EXPECT_EQ(thumb.mHeight, 70);
  EXPECT_TRUE(thumb.HasPixels());
  // An untouched choice list, size record and text list together show that no chooser, size dialog
  // or message box came up.
  EXPECT_TRUE(mChoices.empty());
  EXPECT_EQ(mSink.asked, (std::pair<int, int>{0, 0}));
  EXPECT_TRUE(mSink.texts.empty());
}

TEST_F(PictureTest, TheClipboardCopyHasThePicturesSize) {
  CMorvexDoc* doc = NewDocument(true, true, wxSize(600, 460));
  CMorvexView* view = doc->GetFirstView();
  std::pair<int, int> copied{0, 0};
  auto saved = CvClipboardPictureSink();
  // The sink captures a local by reference, so the saved one is put back right after the copy.
  CvClipboardPictureSink() = [&](const CvImage& picture) {
    copied = {picture.mWidth, picture.mHeight};
    return true;
  };
  EXPECT_TRUE(view->CopyImageToClipboard());
  CvClipboardPictureSink() = saved;
  const wxSize client = view->GetClientSize();
  EXPECT_EQ(copied, (std::pair<int, int>{client.x, client.y - CMorvexView::kHeaderHeight}));
}

TEST_F(PictureTest, JpegRowsArePackedTopRowFirstAndPadded) {
  CvImage picture;
  picture.mPixels = CvImageAllocPixels(3, 2);
  picture.mWidth = 3;
  picture.mHeight = 2;
  for (int i = 0; i < 6; ++i) {
    // Pixels take 4 bytes and rows run from the bottom up, so indices 0 to 2 are the lower row.
    picture.mPixels[4 * i] = static_cast<uint8_t>(i < 3 ? 10 : 200);  // bottom row 10, top row 200
    picture.mPixels[4 * i + 1] = 1;
    picture.mPixels[4 * i + 2] = 2;
    picture.mPixels[4 * i + 3] = 255;
  }
  std::vector<uint8_t> rows;
  size_t stride = 0;
  ASSERT_TRUE(CvPackJpegRows(picture, rows, stride));
  // Three pixels of 3 bytes make 9, rounded up to 12; two rows make 24. Bytes 9 to 11 are padding,
  // and the second row starts at 12.
  EXPECT_EQ(stride, 12u);
  EXPECT_EQ(rows.size(), 24u);
  EXPECT_EQ(rows[0], 200) << "the top row comes first";
  EXPECT_EQ(rows[12], 10);
  EXPECT_EQ(rows[9], 0) << "padding";
}

}  // namespace morvex_view_picture_test
