// The wizard's picture control: the fit with the aspect kept, quarter
// turns, pasting one picture into another, the point markers and the
// choice of reader by the file's extension.
#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <filesystem>
#include <fstream>

#include "CvGuiTest.h"
#include "core/CvDialog.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvStrings.h"
#include "support/Pictures.h"
#include "support/RecordingDialogs.h"
#include "ui/CvViewPict.h"

namespace view_pict_test {

// A picture of w x h whose pixel (x, y) holds (x, y, 7) (mod 256).
CvImage Gradient(int w, int h) {
  return testsupport::PictureOf(w, h, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255};
  });
}

const uint8_t* Pixel(const CvImage& image, int x, int y) {
  return image.mPixels + (static_cast<size_t>(y) * image.mWidth + x) * 4;
}

class ViewPictTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mFrame = new wxFrame(nullptr, wxID_ANY, "pict", wxPoint(0, 0), wxSize(300, 300));
    mPict = new CvViewPict(mFrame, 1199, wxPoint(0, 0), wxSize(100, 100));
    mFolder = std::filesystem::temp_directory_path() / ("viewpict_" + std::to_string(::getpid()));
    std::filesystem::create_directories(mFolder);
  }
  void TearDown() override {
    mFrame->Destroy();
    std::filesystem::remove_all(mFolder);
  }
  wxFrame* mFrame = nullptr;
  CvViewPict* mPict = nullptr;
  std::filesystem::path mFolder;
};

TEST_F(ViewPictTest, APictureIsFittedWithItsAspectKept) {
  const wxSize client = mPict->GetClientSize();
  ASSERT_EQ(client, wxSize(100, 100));
  mPict->SetPicture(Gradient(400, 200));
  mPict->FitPicture();
  const CvPictRect wide = mPict->GetPictureRect();
  EXPECT_EQ(wide.left, 0);
  EXPECT_EQ(wide.right, 100);
  EXPECT_EQ(wide.top, 25);
  EXPECT_EQ(wide.bottom, 75);
  mPict->SetPicture(Gradient(100, 100));  // equal ratios fill the height
  mPict->FitPicture();
  EXPECT_EQ(mPict->GetPictureRect().left, 0);
  EXPECT_EQ(mPict->GetPictureRect().top, 0);
}

TEST_F(ViewPictTest, OppositeQuarterTurnsRestoreThePicture) {
  mPict->SetPicture(Gradient(40, 20));
  mPict->Rotate(1);
  EXPECT_EQ(mPict->GetPicture().mWidth, 20);
  EXPECT_EQ(mPict->GetPicture().mHeight, 40);
  mPict->Rotate(3);
  ASSERT_EQ(mPict->GetPicture().mWidth, 40);
  ASSERT_EQ(mPict->GetPicture().mHeight, 20);
  EXPECT_EQ(Pixel(mPict->GetPicture(), 13, 5)[0], 13);
  EXPECT_EQ(Pixel(mPict->GetPicture(), 13, 5)[1], 5);
}

TEST_F(ViewPictTest, APasteGoesToTheTopCentredOrAtTheLeft) {
  CvViewPict* other = new CvViewPict(mFrame, wxID_ANY, wxPoint(100, 0), wxSize(100, 100));
  // Without a picture a paste takes the picture as it is.
  other->PastePicture(Gradient(10, 10), false);
  EXPECT_EQ(other->GetPicture().mWidth, 10);

  CvImage base = Gradient(301, 50);
  CvImage patch = Gradient(100, 10);
  for (size_t i = 0; i < patch.ByteCount(); i += 4) patch.mPixels[i + 2] = 99;
  mPict->SetPicture(base);
  mPict->PastePicture(patch, false);
  // Image rows count from the bottom: the top ten rows of 50 are 40 to 49.
  EXPECT_EQ(Pixel(mPict->GetPicture(), 99, 40)[2], 7);
  EXPECT_EQ(Pixel(mPict->GetPicture(), 100, 40)[2], 99);  // (301 - 100) / 2 = 100
  EXPECT_EQ(Pixel(mPict->GetPicture(), 100, 40)[0], 0);   // the patch's first column
  EXPECT_EQ(Pixel(mPict->GetPicture(), 100, 40)[1], 0);   // and its bottom row
  EXPECT_EQ(Pixel(mPict->GetPicture(), 199, 49)[2], 99);
  EXPECT_EQ(Pixel(mPict->GetPicture(), 200, 49)[2], 7);
  EXPECT_EQ(Pixel(mPict->GetPicture(), 150, 39)[2], 7);
  EXPECT_EQ(Pixel(mPict->GetPicture(), 150, 0)[2], 7);
  mPict->SetPicture(base);
  mPict->PastePicture(patch, true);
  EXPECT_EQ(Pixel(mPict->GetPicture(), 0, 49)[2], 99);
  EXPECT_EQ(Pixel(mPict->GetPicture(), 100, 49)[2], 7);
}

TEST_F(ViewPictTest, PointsAreMarkedTheSelectedOneInRed) {
  CvImage white = Gradient(200, 200);
  for (size_t i = 0; i < white.ByteCount(); i += 4) white.mPixels[i] = white.mPixels[i + 1] = white.mPixels[i + 2] = 255;
  mPict->SetPicture(white);
  mPict->FitPicture();
  const uint32_t table[3] = {(20u << 16) | 20u, (100u << 16) | 160u, (180u << 16) | 40u};
  mPict->SetPoints(3, 1, table);
  EXPECT_EQ(mPict->GetPointCount(), 3);
  EXPECT_EQ(mPict->PointPosition(1), wxPoint(50, 80));
  wxImage shown = mPict->RenderShown().ConvertToImage();
  auto colour = [&](wxPoint p) { return wxColour(shown.GetRed(p.x, p.y), shown.GetGreen(p.x, p.y), shown.GetBlue(p.x, p.y)); };
  EXPECT_EQ(colour(mPict->PointPosition(0)), wxColour(0, 255, 0));
  EXPECT_EQ(colour(mPict->PointPosition(1)), wxColour(255, 0, 0));
  EXPECT_EQ(colour(mPict->PointPosition(1) + wxPoint(2, 2)), wxColour(255, 0, 0));   // half size 3
  EXPECT_EQ(colour(mPict->PointPosition(0) + wxPoint(2, 2)), wxColour(255, 255, 255));  // half size 2
  // Index -1 selects none; a negative count keeps the points.
  mPict->SetPoints(-1, -1, nullptr);
  EXPECT_EQ(mPict->GetPointCount(), 3);
  shown = mPict->RenderShown().ConvertToImage();
  EXPECT_EQ(colour(mPict->PointPosition(1)), wxColour(0, 255, 0));
  // More points than the control holds change nothing and fail the command.
  std::vector<uint32_t> many(300, 0);
  mPict->SetPoints(300, 0, many.data());
  EXPECT_EQ(mPict->GetPointCount(), 3);
  EXPECT_EQ(mPict->GetPoint(0), static_cast<int>(table[0]));
  EXPECT_EQ(gGlobals.mErrorState, 2);
  CvClearError();
}

TEST_F(ViewPictTest, TheReaderFollowsTheExtension) {
  testsupport::RecordingDialogs recorder;
  const std::vector<uint8_t> rgb(8 * 6 * 3, 128);
  ASSERT_TRUE(SaveJpegFromDib(mFolder / "a.JPG", 8, 6, rgb.data(), 24, 90, 72));
  std::filesystem::copy_file(mFolder / "a.JPG", mFolder / "a.qzp");
  std::filesystem::copy_file(mFolder / "a.JPG", mFolder / "a.jpeg");
  ASSERT_TRUE(CvWriteBmp24(mFolder / "b.bmp", Gradient(5, 3)));
  EXPECT_TRUE(mPict->LoadPicture(mFolder / "a.JPG"));
  EXPECT_EQ(mPict->GetPicture().mWidth, 8);
  EXPECT_TRUE(mPict->LoadPicture(mFolder / "b.bmp"));
  EXPECT_EQ(mPict->GetPicture().mWidth, 5);
  EXPECT_TRUE(mPict->LoadPicture(mFolder / "a.qzp"));
  EXPECT_EQ(mPict->GetPicture().mWidth, 8);
  EXPECT_TRUE(recorder.texts.empty());
  // "jpeg" is read as BMP: nothing is taken, without a message.
  mPict->SetPicture(Gradient(5, 3));
  EXPECT_FALSE(mPict->LoadPicture(mFolder / "a.jpeg"));
  EXPECT_EQ(mPict->GetPicture().mWidth, 5);
  EXPECT_TRUE(recorder.texts.empty());
  // A JPEG that cannot be read: message 33769, the old picture stays.
  std::ofstream(mFolder / "bad.jpg") << "not a picture";
  EXPECT_FALSE(mPict->LoadPicture(mFolder / "bad.jpg"));
  EXPECT_EQ(mPict->GetPicture().mWidth, 5);
  ASSERT_EQ(recorder.texts.size(), 1u);
  EXPECT_EQ(recorder.texts[0], CvLoadString(33769));
  EXPECT_TRUE(recorder.shown.empty());
}

}  // namespace view_pict_test
