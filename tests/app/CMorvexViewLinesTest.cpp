// Line width and colour of the selection or of new lines with their undo,
// the background picture loaded, shown and removed, the length-unit label
// and the four-view pane header, on a real document in a real view.
#include <unistd.h>
#include <wx/image.h>
#include <wx/imagpng.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "AppTestSupport.h"
#include "app/CAppState.h"
#include "core/CvMLine.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "view/CvQView.h"

namespace morvex_view_lines_test {

using apptest::AppWindowTest;

// Calls the main view's line, background, unit and pane-header methods directly, then reads the
// outcome back from the scene's meshes, the view and the program-wide state. Each test starts from
// a new document with three meshes, and the width and colour tests differ mainly in what they
// select before the call. The fixture saves the colouring preference and the new-line style and
// puts them back, because both outlive a test. Code that changes the swatch size or the unit label
// inside a test resets it there.
class ViewLinesTest : public AppWindowTest {
 protected:
  void SetUp() override {
    AppWindowTest::SetUp();
    mPrefs.Take();
    mSavedColoring = gGlobals.mPrefs->mShowAttrCol;
    // At 1 this preference makes ApplyLineColor put up a message box; 0 lets the colour test
    // expect none.
    gGlobals.mPrefs->mShowAttrCol = 0;
    mSavedStyle = gAppState.mNewLineStyle;
    // No background dialog has measured its swatch: thumbnails take the
    // default size.
    CMorvexView::sBgSwatchWidth = 0;
    CMorvexView::sBgSwatchHeight = 0;
    mDoc = NewDocument(true, false);
    mView = mDoc->GetFirstView();
    mScene = mDoc->GetDocObj();
    ASSERT_NE(mView, nullptr);
    mMeshes = Meshes();
    // The tests index mMeshes 0 to 2 unchecked. A fatal failure here keeps the test body from
    // running.
    ASSERT_EQ(mMeshes.size(), 3u);
  }
  void TearDown() override {
    // Written back through gGlobals.mPrefs, as it was read after Take, so this has to come before
    // Release.
    gGlobals.mPrefs->mShowAttrCol = mSavedColoring;
    gAppState.mNewLineStyle = mSavedStyle;
    mPrefs.Release();
    AppWindowTest::TearDown();
    std::error_code ec;
    // With the error code overload a file that is already gone does not throw.
    for (const auto& file : mFiles) std::filesystem::remove(file, ec);
  }

  // Collects the scene's direct mesh children in child order. After an undo the tests call this
  // again instead of using mMeshes, so they do not rely on the old mesh pointers.
  std::vector<CvMMeshObj*> Meshes() const {
    std::vector<CvMMeshObj*> out;
    for (CvMObject* child : mScene->mChildren) {
      if (auto* mesh = dynamic_cast<CvMMeshObj*>(child)) out.push_back(mesh);
    }
    return out;
  }
  static std::vector<int> Widths(const CvMMeshObj* mesh) {
    std::vector<int> out;
    for (CvMLine* l = mesh->mLines->First(); l != nullptr; l = l->Next()) out.push_back(l->GetWidth());
    return out;
  }
  static std::vector<int> Colours(const CvMMeshObj* mesh) {
    std::vector<int> out;
    for (CvMLine* l = mesh->mLines->First(); l != nullptr; l = l->Next()) {
      // Packs the three bytes as 0xRRGGBB, so 0xFF, 0x63, 0x31 compares as 0xFF6331.
      out.push_back(l->mColor[0] << 16 | l->mColor[1] << 8 | l->mColor[2]);
    }
    return out;
  }
  std::string WritePicture(const std::string& name, int width, int height, wxBitmapType type) {
    // The PNG handler is registered once per process; wxImage takes ownership of it. BMP needs no
    // such step, as wxWidgets has that handler built in.
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    wxImage image(width, height);
    for (int y = 0; y < height; ++y) {
      // Green rises by 4 per column: at width 40 it ends at 156, and it would wrap from column 64
      // on.
      for (int x = 0; x < width; ++x) image.SetRGB(x, y, 200, static_cast<unsigned char>(x * 4), 30);
    }
    // The process id keeps test programs running at the same time from overwriting each other's
    // pictures.
    const auto path = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_" + name);
    // EXPECT, not ASSERT: a fatal assertion cannot be used in a function that returns a value.
    EXPECT_TRUE(image.SaveFile(wxString::FromUTF8(path.string()), type));
    mFiles.push_back(path);
    return path.string();
  }

  apptest::TestPrefs mPrefs;
  int mSavedColoring = 0;
  CvMLineStyle mSavedStyle;
  CMorvexDoc* mDoc = nullptr;
  CMorvexView* mView = nullptr;
  CvMDocObj* mScene = nullptr;
  std::vector<CvMMeshObj*> mMeshes;
  std::vector<std::filesystem::path> mFiles;
};

TEST_F(ViewLinesTest, WidthWithoutSelectionIsTheWidthOfNewLines) {
  mScene->SelectAllObjects(false);
  const auto before = Widths(mMeshes[0]);
  // Cleared so that the later check proves ApplyLineWidth marks the document modified even when no
  // existing line changes.
  mDoc->mModified = 0;
  EXPECT_EQ(mView->ApplyLineWidth(6), kCvErrNone);
  EXPECT_EQ(gAppState.mNewLineStyle.mWidth, 6);
  EXPECT_EQ(Widths(mMeshes[0]), before);
  EXPECT_NE(mDoc->mModified, 0);
  // The next command's lines take it: in a mesh the document holds, and in
  // one it makes.
  EXPECT_EQ(mView->ApplyLineColor(CvRgb(0x12, 0x34, 0x56)), kCvErrNone);
  mScene->CommitUndoPoint(false);
  mMeshes[2]->BeginEdit();
  CvMLine* drawn = mMeshes[2]->NewLine();
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->GetWidth(), 6);
  EXPECT_EQ(drawn->mColor[0] << 16 | drawn->mColor[1] << 8 | drawn->mColor[2], 0x123456);
  CvMMeshObj* made = mScene->CreatePrimitiveMesh(1, 1.0, 1, nullptr, nullptr);
  ASSERT_NE(made, nullptr);
  // Without this check the two loops below would pass on a mesh with no lines.
  ASSERT_FALSE(Widths(made).empty());
  for (int w : Widths(made)) EXPECT_EQ(w, 6);
  for (int c : Colours(made)) EXPECT_EQ(c, 0x123456);
  delete made;
}

TEST_F(ViewLinesTest, WidthOfTheSelectionKeepsTheNewLineWidthAndUndoes) {
  // Differs from the 12 applied below, so a width leaking into the new-line style would show.
  gAppState.mNewLineStyle.mWidth = 2;
  mScene->SelectAllObjects(false);
  mMeshes[0]->SetSelected(true);
  const auto before = Widths(mMeshes[0]);
  const auto other = Widths(mMeshes[1]);
  ASSERT_FALSE(before.empty());
  EXPECT_EQ(mView->ApplyLineWidth(12), kCvErrNone);
  EXPECT_EQ(gAppState.mNewLineStyle.mWidth, 2);
  for (int w : Widths(mMeshes[0])) EXPECT_EQ(w, 12);
  EXPECT_EQ(Widths(mMeshes[1]), other);
  mScene->UndoRedo(false);
  EXPECT_EQ(Widths(Meshes()[0]), before);
}

TEST_F(ViewLinesTest, ColourOfTheSelectionAndOfNewLinesWithUndo) {
  mScene->SelectAllObjects(false);
  mMeshes[1]->SetSelected(true);
  const auto before = Colours(mMeshes[1]);
  const auto other = Colours(mMeshes[0]);
  // Unlike the width, which leaves the new-line style alone when something is selected, the colour
  // goes to both.
  EXPECT_EQ(mView->ApplyLineColor(CvRgb(0xFF, 0x63, 0x31)), kCvErrNone);
  for (int c : Colours(mMeshes[1])) EXPECT_EQ(c, 0xFF6331);
  EXPECT_EQ(Colours(mMeshes[0]), other);
  // New lines take the colour as well, selection or not.
  EXPECT_EQ(gAppState.mNewLineStyle.mColor[0], 0xFF);
  EXPECT_EQ(gAppState.mNewLineStyle.mColor[1], 0x63);
  EXPECT_EQ(gAppState.mNewLineStyle.mColor[2], 0x31);
  EXPECT_TRUE(mBoxes.texts.empty());
  mScene->UndoRedo(false);
  EXPECT_EQ(Colours(Meshes()[1]), before);
}

TEST_F(ViewLinesTest, ColourWhileLinesShowByCategoryTellsTheUserFirst) {
  gGlobals.mPrefs->mShowAttrCol = 1;
  mScene->SelectAllObjects(false);
  mMeshes[2]->SetSelected(true);
  EXPECT_EQ(mView->ApplyLineColor(CvRgb(0, 0x31, 0x9C)), kCvErrNone);
  ASSERT_EQ(mBoxes.texts.size(), 1u);
  // Compared with the string table entry, so rewording the message does not break the test.
  EXPECT_EQ(mBoxes.texts[0], CvLoadString(33789));
  for (int c : Colours(mMeshes[2])) EXPECT_EQ(c, 0x00319C);
}

TEST_F(ViewLinesTest, BackgroundPictureLoadsAppliesOverWhiteAndClears) {
  CvQView* q = mView->GetQView();
  mView->SetBackgroundColor(CvRgb(10, 20, 30));
  int r = 0, g = 0, b = 0;
  q->GetBackgroundColour(&r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{10, 20, 30}));

  const std::string png = WritePicture("bg.png", 40, 30, wxBITMAP_TYPE_PNG);
  ASSERT_EQ(mView->LoadBackgroundPicture(png), 1);
  // Loading keeps a copy and a thumbnail; the view object is not changed.
  EXPECT_EQ(q->GetBackgroundPicture(), nullptr);
  ASSERT_NE(mView->GetBackgroundThumb(), nullptr);
  // The 40 by 30 picture gets a 51 by 38 thumbnail, the default size used while both swatch sizes
  // are 0.
  EXPECT_EQ(mView->GetBackgroundThumb()->Width(), 51);
  EXPECT_EQ(mView->GetBackgroundThumb()->Height(), 38);
  EXPECT_EQ(mView->GetBackgroundImage().mWidth, 40);
  EXPECT_EQ(mView->GetBackgroundImage().mHeight, 30);

  mView->ApplyBackgroundPicture();
  ASSERT_NE(q->GetBackgroundPicture(), nullptr);
  EXPECT_EQ(q->GetBackgroundPicture()->mWidth, 40);
  // Applying the picture also replaces the colour 10, 20, 30 set above with white.
  q->GetBackgroundColour(&r, &g, &b);
  EXPECT_EQ((std::vector<int>{r, g, b}), (std::vector<int>{255, 255, 255}));

  // A file that is no picture changes nothing.
  const auto bad = std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "_bad.png");
  { std::ofstream(bad) << "not a picture"; }
  mFiles.push_back(bad);
  // An undecodable file and a missing one both give 0, and the earlier picture and thumbnail stay.
  EXPECT_EQ(mView->LoadBackgroundPicture(bad.string()), 0);
  EXPECT_EQ(mView->LoadBackgroundPicture("/nonexistent/picture.bmp"), 0);
  EXPECT_NE(mView->GetBackgroundThumb(), nullptr);
  EXPECT_EQ(mView->GetBackgroundImage().mWidth, 40);

  // Clearing drops the view object's picture as well as the view's own copy and thumbnail.
  mView->ClearBackgroundPicture();
  EXPECT_EQ(q->GetBackgroundPicture(), nullptr);
  EXPECT_EQ(mView->GetBackgroundThumb(), nullptr);
  EXPECT_FALSE(mView->GetBackgroundImage().HasPixels());
  EXPECT_EQ(mView->GetBackgroundImage().mWidth, 0);
}

TEST_F(ViewLinesTest, ThumbnailTakesTheMeasuredSwatchSize) {
  CMorvexView::sBgSwatchWidth = 60;
  CMorvexView::sBgSwatchHeight = 20;
  const std::string bmp = WritePicture("bg.bmp", 16, 16, wxBITMAP_TYPE_BMP);
  const int loaded = mView->LoadBackgroundPicture(bmp);
  // Reset before the assertion, which would otherwise leave the function on failure with the sizes
  // still set.
  CMorvexView::sBgSwatchWidth = 0;
  CMorvexView::sBgSwatchHeight = 0;
  ASSERT_EQ(loaded, 1);
  // A square 16 by 16 picture becomes 60 by 20: the thumbnail fills the swatch and does not keep
  // the proportions.
  EXPECT_EQ(mView->GetBackgroundThumb()->Width(), 60);
  EXPECT_EQ(mView->GetBackgroundThumb()->Height(), 20);
}

TEST_F(ViewLinesTest, UnitLabelFollowsTheScenesUnit) {
  struct Case {
    int unit;
    const char* label;
  };
  const Case cases[] = {{0, ""}, {1, ""}, {2, "mm"}, {4, "m"}, {5, "英吋"}, {8, "尺"}, {9, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    mScene->mLengthUnit = c.unit;
    // The result is the label's length in bytes plus one: 3 for "mm", 1 for an empty label, and 7
    // for the two-character inch label in UTF-8.
    EXPECT_EQ(mView->SyncUnitLabel(), static_cast<int>(std::string(c.label).size()) + 1);
    EXPECT_EQ(gAppState.mUnitLabel, c.label);
  }
  gAppState.mUnitLabel.clear();
}

TEST_F(ViewLinesTest, PaneHeaderIsLeftOutOnlyInTheFourViewLayout) {
  struct Case {
    int fourViews, y;
    bool answer;
    int yAfter;
  };
  // The header takes the top 30 rows. In the four-view layout y = 29 is refused and left as it is,
  // 30 becomes 0 and 100 becomes 70; in the other layout y = 5 is accepted unchanged.
  const Case cases[] = {{0, 5, true, 5}, {1, 5, false, 5}, {1, 29, false, 29}, {1, 30, true, 0}, {1, 100, true, 70}};
  for (const Case& c : cases) {
    mDoc->mFourViews = c.fourViews;
    int x = 17, y = c.y;
    EXPECT_EQ(mView->ExcludeHeader(&x, &y), c.answer);
    EXPECT_EQ(x, 17);
    EXPECT_EQ(y, c.yAfter);
  }
  mDoc->mFourViews = 0;
}

}  // namespace morvex_view_lines_test
