/*
 * Saves generated pictures with CvSavePictureFile and checks the round trip and the refusals. The
 * round trip reads each picture back through LoadPictureByExtension and compares all pixel bytes.
 * Refused saves must return a nonzero code and change nothing in the folder.
 */
#include "formats/CvQPictureSave.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "PackageTestSupport.h"
#include "core/CvImage.h"
#include "formats/CvQPackage.h"
#include "support/Pictures.h"

namespace picture_save_test {

using PictureFiles = packagetest::TempFolderTest;

// The three colour channels follow different formulas, so swapped channels, rows or columns change
// the bytes: pixel (1, 2) is 5, 18, 3, 255.
CvImage Gradient(int w, int h) {
  return testsupport::PictureOf(w, h, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x * 5), static_cast<uint8_t>(y * 9), static_cast<uint8_t>(x ^ y),
                                  255};
  });
}

TEST_F(PictureFiles, PngAndBmpReadBackAsTheSamePixelsRowsInPlace) {
  const CvImage image = Gradient(13, 7);
  for (const char* name : {"frame.png", "frame.bmp", "FRAME.PNG"}) {
    const auto path = mRoot / name;
    ASSERT_EQ(CvSavePictureFile(path, image), 0) << name;
    CvImage back;
    ASSERT_TRUE(LoadPictureByExtension(path, back)) << name;
    ASSERT_EQ(back.mWidth, 13);
    ASSERT_EQ(back.mHeight, 7);
    EXPECT_EQ(std::memcmp(back.mPixels, image.mPixels, image.ByteCount()), 0) << name;
  }
}

TEST_F(PictureFiles, RefusalsLeaveTheOldFileAndNoTemporaryOne) {
  const CvImage image = Gradient(4, 4);
  const auto path = mRoot / "keep.png";
  ASSERT_EQ(CvSavePictureFile(path, image), 0);
  const auto before = testsupport::ReadBytes(path);
  CvImage empty;
  EXPECT_EQ(CvSavePictureFile(path, empty), EINVAL);
  EXPECT_EQ(CvSavePictureFile(mRoot / "frame.tif", image), EINVAL);
  EXPECT_NE(CvSavePictureFile(mRoot / "missing" / "frame.png", image), 0);
  EXPECT_EQ(testsupport::ReadBytes(path), before);
  // One regular file, keep.png, may remain; a leftover temporary file in mRoot would raise the
  // count.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(mRoot)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

}  // namespace picture_save_test
