/*
 * Packs small folders holding a thumbnail title, description and picture, reads them back, and
 * turns picture files into square thumbnails. Data runs from WritePackageThumbs through
 * PackFolderToFile to ReadPackageThumbs or ExtractPackageThumbs, and LoadFileThumbnail reaches the
 * same data by file extension. A result of 0 means success, 1 means that the file has no
 * thumbnail, and the kCvPkg codes report errors. Package reads must leave mTemp empty, whether
 * they succeed or fail. The letterbox test uses plain black pictures, so that the white border can
 * be measured.
 */
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvQFile.h"
#include "formats/CvQPackage.h"
#include "tests/formats/PackageTestSupport.h"

namespace fs = std::filesystem;

namespace package_thumb_test {

using packagetest::Bytes;
using packagetest::WriteAll;
using testsupport::ReadBytes;

class ThumbTest : public packagetest::TempFolderTest {
 protected:
  bool TempIsEmpty() const { return fs::is_empty(mTemp); }
};

// A 24-bit picture: the top half white, the bottom half black.
void MakePicture(CvDibSection& picture, int w, int h) {
  ASSERT_TRUE(picture.Create(w, h, 24));
  for (int y = 0; y < h; ++y) std::memset(picture.Row(y), y < h / 2 ? 255 : 0, static_cast<size_t>(w) * 3);
}

const uint8_t kDocBytes[8] = {0xff, 0xff, 0xff, 0x9b, 0, 0, 0, 5};

TEST_F(ThumbTest, ThumbnailsGoIntoThePackageAndComeBack) {
  const fs::path work = mRoot / "work";
  fs::create_directory(work);
  WriteAll(work / "data.QZT", Bytes(1000, 7));
  CvDibSection picture;
  MakePicture(picture, 16, 8);
  const std::string title = "\xe6\xa8\xa1\xe5\x9e\x8b title";
  ASSERT_EQ(WritePackageThumbs(work, title, "", picture), 0);
  EXPECT_EQ(ReadBytes(work / "thumb1.txt"), Bytes(title.begin(), title.end()));
  EXPECT_TRUE(fs::exists(work / "thumb2.txt"));
  EXPECT_EQ(fs::file_size(work / "thumb2.txt"), 0u);
  const Bytes jpeg = ReadBytes(work / "thumb3.jpg");
  // The JFIF header takes the first 20 bytes, so this check must come before the indexing: byte 13
  // is the density unit and bytes 14 and 15 are the horizontal density, high byte first, here 0 x
  // 256 + 72.
  ASSERT_GT(jpeg.size(), 20u);
  EXPECT_EQ(jpeg[13], 1);  // dots per inch
  EXPECT_EQ(jpeg[14] << 8 | jpeg[15], 72);

  const fs::path doc = mRoot / "doc.qzt";
  ASSERT_EQ(PackFolderToFile(work, doc, kDocBytes, 0), 0);
  // Both strings start as "old" so that an untouched output would show; the empty description has
  // to overwrite it too.
  std::string readTitle = "old", readDescription = "old";
  CvDibSection readPicture;
  ASSERT_EQ(ReadPackageThumbs(doc, readTitle, readDescription, readPicture), 0);
  EXPECT_EQ(readTitle, title);
  EXPECT_EQ(readDescription, "");
  ASSERT_FALSE(readPicture.IsNull());
  EXPECT_EQ(readPicture.GetWidth(), 16);
  EXPECT_EQ(readPicture.GetHeight(), 8);
  EXPECT_EQ(readPicture.GetBPP(), 24);
  // JPEG is lossy, so the white and black rows are tested against limits, not against exactly 255
  // and 0.
  EXPECT_GT(readPicture.Row(0)[0], 220);  // top row white
  EXPECT_LT(readPicture.Row(7)[0], 35);   // bottom row black
  EXPECT_TRUE(TempIsEmpty());

  // Through the library window's entry, by extension.
  std::string t, d;
  CvDibSection p;
  EXPECT_EQ(LoadFileThumbnail(doc, "QZT", t, d, p, 70), 0);
  EXPECT_EQ(t, title);
  EXPECT_FALSE(p.IsNull());
  EXPECT_TRUE(TempIsEmpty());
}

TEST_F(ThumbTest, NoPictureNoPictureMember) {
  const fs::path work = mRoot / "work";
  fs::create_directory(work);
  CvDibSection none;
  ASSERT_EQ(WritePackageThumbs(work, "t", "d", none), 0);
  EXPECT_FALSE(fs::exists(work / "thumb3.jpg"));
  // A folder that is not there: nothing is left behind.
  EXPECT_EQ(WritePackageThumbs(mRoot / "missing", "t", "d", none), kCvPkgCannotOpen);
  EXPECT_FALSE(fs::exists(mRoot / "missing"));
}

TEST_F(ThumbTest, ExtractionMatchesNamesWithoutCaseAndReportsMissingOnes) {
  const fs::path work = mRoot / "work";
  fs::create_directory(work);
  // Stored in upper case, yet the match finds it, and the extracted file gets the lower-case name
  // thumb2.txt.
  WriteAll(work / "THUMB2.TXT", Bytes{'d', 'e'});
  WriteAll(work / "anim.QZE", Bytes{1, 2, 3});
  const fs::path pkg = mRoot / "a.qze";
  const uint8_t animBytes[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  ASSERT_EQ(PackFolderToFile(work, pkg, animBytes, 0), 0);
  const fs::path out = mRoot / "out";
  fs::create_directory(out);
  fs::path titlePath, descriptionPath, picturePath;
  ASSERT_EQ(ExtractPackageThumbs(pkg, out, titlePath, descriptionPath, picturePath), 0);
  EXPECT_TRUE(titlePath.empty());
  EXPECT_TRUE(picturePath.empty());
  EXPECT_EQ(descriptionPath, out / "thumb2.txt");
  EXPECT_EQ(ReadBytes(descriptionPath), (Bytes{'d', 'e'}));
  // Empties the folder again, so that the is_empty check after the damaged read sees only what
  // that call left.
  fs::remove(descriptionPath);

  std::string t = "keep", d;
  CvDibSection p;
  // Title and picture hold old content here; the package has neither member, so the load must
  // clear both.
  MakePicture(p, 4, 4);
  EXPECT_EQ(LoadFileThumbnail(pkg, "qze", t, d, p, 70), 0);
  EXPECT_EQ(t, "");
  EXPECT_EQ(d, "de");
  EXPECT_TRUE(p.IsNull());
  EXPECT_TRUE(TempIsEmpty());

  // A damaged package: an error and no temporary file.
  Bytes bytes = ReadBytes(pkg);
  bytes[8] = 0x7f;
  WriteAll(pkg, bytes);
  // descriptionPath still holds the path from the first extraction, so the empty result shows that
  // a failed call resets it.
  EXPECT_EQ(ExtractPackageThumbs(pkg, out, titlePath, descriptionPath, picturePath), kCvPkgFileError);
  EXPECT_TRUE(descriptionPath.empty());
  EXPECT_TRUE(fs::is_empty(out));
  EXPECT_EQ(ReadPackageThumbs(pkg, t, d, p), kCvPkgFileError);
  EXPECT_TRUE(TempIsEmpty());
  EXPECT_EQ(ReadPackageThumbs(mRoot / "none.qze", t, d, p), kCvPkgCannotOpen);
}

TEST_F(ThumbTest, PlainStreamsAndOtherKindsHaveNoThumbnail) {
  const fs::path plain = mRoot / "p.qzt";
  WriteAll(plain, Bytes{0xff, 0xff, 0xff, 0xfb, 0, 0, 0, 5});  // version -5
  std::string t, d;
  CvDibSection p;
  EXPECT_EQ(LoadFileThumbnail(plain, "qzt", t, d, p, 70), 1);
  // Two bytes are too few for the four-byte version, and the answer is still 1 with no error
  // thrown.
  WriteAll(plain, Bytes{0xff, 0xff});
  EXPECT_EQ(LoadFileThumbnail(plain, "qzw", t, d, p, 70), 1);
  EXPECT_EQ(LoadFileThumbnail(plain, "dxf", t, d, p, 70), 1);
  // A missing qzt file throws CvFileError, whereas a missing jpg comes back as the code
  // kCvPkgCannotOpen.
  EXPECT_THROW(LoadFileThumbnail(mRoot / "none.qzt", "qzt", t, d, p, 70), CvFileError);
}

void WritePng(const fs::path& path, int w, int h) {
  std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4, 0);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // opaque black
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(w);
  png.height = static_cast<png_uint_32>(h);
  png.format = PNG_FORMAT_RGBA;
  // A row stride of 0 lets libpng work it out from the width, which fits the tightly packed rgba
  // rows.
  ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr));
}

void WriteGif(const fs::path& path, int w, int h) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  ASSERT_NE(gif, nullptr);
  GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  // giflib copies the colour map into the file object, so the map made here stays ours and is
  // freed after the close.
  EGifPutScreenDesc(gif, w, h, 1, 0, map);
  EGifPutImageDesc(gif, 0, 0, w, h, false, nullptr);
  // Index 0 is black in the two-entry map, so one row of zeros serves for the whole picture.
  std::vector<GifPixelType> row(static_cast<size_t>(w), 0);
  for (int y = 0; y < h; ++y) EGifPutLine(gif, row.data(), w);
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
}

// The rows (or columns) of a thumbnail that are not white.
void DrawnSpan(const CvDibSection& p, bool rows, int& first, int& last) {
  first = -1;
  last = -1;
  // Samples along the middle column or row, 35 of 70, at 3 bytes a pixel. The loop runs to the
  // width in both cases, so the thumbnail must be square; with nothing drawn both results stay -1.
  for (int i = 0; i < p.GetWidth(); ++i) {
    const uint8_t* px = rows ? p.Row(i) + 3 * 35 : p.Row(35) + 3 * i;
    if (px[0] < 128) {
      if (first < 0) first = i;
      last = i;
    }
  }
}

TEST_F(ThumbTest, PicturesAreLetterboxedOnWhite) {
  const fs::path png = mRoot / "wide.png";
  WritePng(png, 200, 100);
  std::string t = "t", d = "d";
  CvDibSection p;
  ASSERT_EQ(LoadFileThumbnail(png, "PNG", t, d, p, 70), 0);
  ASSERT_EQ(p.GetWidth(), 70);
  ASSERT_EQ(p.GetHeight(), 70);
  EXPECT_EQ(p.GetBPP(), 24);
  int first, last;
  DrawnSpan(p, true, first, last);
  // 200 x 100 shrinks to 70 x 35; (70 - 35) / 2 gives 17, so the black rows run from 17 to 17 + 35
  // - 1 = 51.
  EXPECT_EQ(first, 17);
  EXPECT_EQ(last, 51);
  EXPECT_EQ(p.Row(0)[0], 255);

  const fs::path gif = mRoot / "tall.gif";
  WriteGif(gif, 10, 20);
  ASSERT_EQ(LoadFileThumbnail(gif, "gif", t, d, p, 70), 0);
  DrawnSpan(p, false, first, last);
  // 10 x 20 is enlarged to 35 x 70, which leaves the same span of 17 to 51, now in columns.
  EXPECT_EQ(first, 17);
  EXPECT_EQ(last, 51);

  const fs::path jpg = mRoot / "square.jpg";
  const Bytes rows(static_cast<size_t>(CvJpegPackedRowStride(8)) * 8, 0);
  ASSERT_TRUE(SaveJpegFromDib(jpg, 8, 8, rows.data(), CvJpegPackedRowStride(8), 100, 72));
  ASSERT_EQ(LoadFileThumbnail(jpg, "jpg", t, d, p, 70), 0);
  DrawnSpan(p, false, first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(last, 69);

  const fs::path bmp = mRoot / "wide.bmp";
  CvImage image;
  image.mWidth = 40;
  image.mHeight = 10;
  image.mPixels = CvImageAllocPixels(40, 10);
  std::memset(image.mPixels, 0, 40 * 10 * 4);
  ASSERT_TRUE(CvWriteBmp24(bmp, image));
  ASSERT_EQ(LoadFileThumbnail(bmp, "bmp", t, d, p, 70), 0);
  DrawnSpan(p, true, first, last);
  EXPECT_EQ(first, 26);  // 70 x 10 / 40 = 17 rows from (70 - 17) / 2
  EXPECT_EQ(last, 42);
  EXPECT_EQ(t, "t");  // pictures leave the texts alone

  WriteAll(mRoot / "bad.png", Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
  EXPECT_EQ(LoadFileThumbnail(mRoot / "bad.png", "png", t, d, p, 70), kCvPkgCannotOpen);
  // The signature is valid, but the screen descriptor, seven bytes long, breaks off after four.
  WriteAll(mRoot / "bad.gif", Bytes{'G', 'I', 'F', '8', '9', 'a', 0xff, 0xff, 0xff, 0xff});
  EXPECT_EQ(LoadFileThumbnail(mRoot / "bad.gif", "gif", t, d, p, 70), kCvPkgCannotOpen);
  EXPECT_EQ(LoadFileThumbnail(mRoot / "none.jpg", "jpg", t, d, p, 70), kCvPkgCannotOpen);
}

}  // namespace package_thumb_test
