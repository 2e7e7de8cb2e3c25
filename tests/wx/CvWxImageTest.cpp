/*
 * Checks the conversions between the program's pixel blocks and wx images. The blocks hold RGBA
 * bytes with the bottom row first, while wx puts row 0 at the top, so the tests look up single
 * pixels to catch a missing flip and then convert back to compare the whole block. CvBitmap
 * differs, with its top row first and blue before red. Empty input must give an invalid image or a
 * failed conversion with its outputs reset.
 */
#include "platform/wx/CvWxImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace wx_image_test {

// A 3 x 2 image, bottom row first: every pixel distinct.
std::vector<uint8_t> Sample() {
  // Pixel i is (10i, 10i+1, 10i+2, 200+i), so a wrong value tells which pixel and channel it came
  // from; pixel 4 is (40, 41, 42, 204).
  std::vector<uint8_t> px;
  for (int i = 0; i < 6; ++i) {
    px.push_back(static_cast<uint8_t>(10 * i));
    px.push_back(static_cast<uint8_t>(10 * i + 1));
    px.push_back(static_cast<uint8_t>(10 * i + 2));
    px.push_back(static_cast<uint8_t>(200 + i));
  }
  return px;
}

TEST(WxImage, RowZeroIsTheBottomRow) {
  const std::vector<uint8_t> px = Sample();
  wxImage img = CvWxImageFromRgba(3, 2, px.data());
  ASSERT_TRUE(img.IsOk());
  ASSERT_TRUE(img.HasAlpha());
  // Our row 0 (pixels 0..2) is the image's bottom row y = 1.
  EXPECT_EQ(img.GetRed(0, 1), 0);
  EXPECT_EQ(img.GetGreen(2, 1), 21);
  EXPECT_EQ(img.GetAlpha(2, 1), 202);
  // The image's top row holds pixels 3 to 5, hence red 30 at x = 0 and blue 42, from pixel 4, at x
  // = 1.
  EXPECT_EQ(img.GetRed(0, 0), 30);
  EXPECT_EQ(img.GetBlue(1, 0), 42);
  EXPECT_EQ(img.GetAlpha(2, 0), 205);

  int w = 0, h = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(CvWxImageToRgba(img, w, h, back));
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(back, px);
}

TEST(WxImage, OpaqueAndMaskedImages) {
  const std::vector<uint8_t> px = Sample();
  wxImage opaque = CvWxImageFromRgbaOpaque(3, 2, px.data());
  EXPECT_FALSE(opaque.HasAlpha());
  int w = 0, h = 0;
  std::vector<uint8_t> back;
  ASSERT_TRUE(CvWxImageToRgba(opaque, w, h, back));
  for (size_t i = 3; i < back.size(); i += 4) EXPECT_EQ(back[i], 255);
  opaque.SetMaskColour(30, 31, 32);  // our pixel 3, the image's (0, 0)
  // A pixel of the mask colour must come back with alpha 0, while pixel 0, which differs from it,
  // keeps 255.
  ASSERT_TRUE(CvWxImageToRgba(opaque, w, h, back));
  EXPECT_EQ(back[3 * 4 + 3], 0);
  EXPECT_EQ(back[0 * 4 + 3], 255);
}

TEST(WxImage, EmptyInputsGiveEmptyResults) {
  const std::vector<uint8_t> px = Sample();
  EXPECT_FALSE(CvWxImageFromRgba(0, 2, px.data()).IsOk());
  EXPECT_FALSE(CvWxImageFromRgba(3, -1, px.data()).IsOk());
  EXPECT_FALSE(CvWxImageFromRgba(3, 2, nullptr).IsOk());
  EXPECT_FALSE(CvWxBitmapFromRgba(0, 0, nullptr).IsOk());
  int w = 7, h = 7;
  std::vector<uint8_t> back(5);
  EXPECT_FALSE(CvWxImageToRgba(wxImage(), w, h, back));
  EXPECT_EQ(w, 0);
  EXPECT_TRUE(back.empty());
  EXPECT_TRUE(CvWxBitmapFromRgba(3, 2, px.data()).IsOk());
}

}  // namespace wx_image_test

namespace wx_image_test {

TEST(WxImage, CoreImagesAndBitmaps) {
  CvImage image;
  image.mWidth = 3;
  image.mHeight = 2;
  image.mPixels = CvImageAllocPixels(3, 2);
  ASSERT_NE(image.mPixels, nullptr);
  const std::vector<uint8_t> px = Sample();
  std::copy(px.begin(), px.end(), image.mPixels);
  wxImage wx = CvWxImageFromCvImage(image);
  ASSERT_TRUE(wx.IsOk());
  EXPECT_EQ(wx.GetRed(0, 1), 0);  // bottom row first
  CvImage back;
  ASSERT_TRUE(CvWxImageToCvImage(wx, back));
  ASSERT_EQ(back.mWidth, 3);
  ASSERT_EQ(back.mHeight, 2);
  EXPECT_TRUE(std::equal(px.begin(), px.end(), back.mPixels));
  // The target still holds the first image here, so a failed conversion must empty it, not just
  // leave it alone.
  EXPECT_FALSE(CvWxImageToCvImage(wxImage(), back));
  EXPECT_EQ(back.mPixels, nullptr);
  EXPECT_EQ(back.mWidth, 0);

  CvBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 2));
  uint8_t* top = bitmap.Row(0);
  top[0] = 30;  // B
  top[1] = 20;  // G
  top[2] = 10;  // R
  wxImage fromBitmap = CvWxImageFromCvBitmap(bitmap);
  ASSERT_TRUE(fromBitmap.IsOk());
  EXPECT_FALSE(fromBitmap.HasAlpha());
  EXPECT_EQ(fromBitmap.GetRed(0, 0), 10);
  EXPECT_EQ(fromBitmap.GetGreen(0, 0), 20);
  EXPECT_EQ(fromBitmap.GetBlue(0, 0), 30);
  // Only the top left pixel was written, so this also relies on Create clearing the pixels.
  EXPECT_EQ(fromBitmap.GetRed(0, 1), 0);
  EXPECT_FALSE(CvWxImageFromCvBitmap(CvBitmap()).IsOk());
}

}  // namespace wx_image_test
