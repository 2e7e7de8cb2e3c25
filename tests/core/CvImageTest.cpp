/*
 * Checks the image operations pixel by pixel: rotating, shifting, blending, cropping, scaling,
 * blurring, writing 24-bit bitmap files, and moving pixels between images, bitmaps and DIB
 * sections. Many tests fill an image with numbered pixels, run one operation and compare the
 * result with a list of source indices, so a misplaced pixel tells where it came from. Two layouts
 * meet here: image rows start at the bottom with bytes in R, G, B, A order, while bitmap and
 * section rows start at the top with blue first. The fixture records message boxes and turns a
 * fatal exit into an exception, and the global error state is cleared around each test.
 */
#include "core/CvImage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvDib.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "platform/CvGLWrap.h"
#include "support/FatalExit.h"
#include "support/RecordingDialogs.h"
#include "support/TempFolder.h"

namespace image_test {

class ImageTest : public ::testing::Test {
 protected:
  testsupport::RecordingDialogs boxes;
  // Tests of bad arguments go on after the failure and read gGlobals, so a fatal exit has to
  // arrive as a FatalExit exception and no error may be left over from before.
  void SetUp() override {
    CvClearError();
    ThrowOnFatalExit();
  }
  void TearDown() override {
    CvResetHost();
    CvClearError();
  }
};

// Pixel i of a test image: R = i, G = 100 + i, B = 200 - i, A = 50 + i.
uint32_t Px(int i) {
  // Blue falls while red and green rise, so swapped channels show up as well as swapped pixels:
  // Px(77) is 77, 177, 123, 127. The bytes go through memcpy so that their order in memory is the
  // same on every machine.
  const uint8_t b[4] = {static_cast<uint8_t>(i), static_cast<uint8_t>(100 + i), static_cast<uint8_t>(200 - i),
                        static_cast<uint8_t>(50 + i)};
  uint32_t v;
  std::memcpy(&v, b, 4);
  return v;
}

// Frees the old block first, so an image can be filled more than once. The length check stands
// before the copy because a list longer than w * h would write past the new block.
void Make(CvImage& image, int w, int h, const std::vector<uint32_t>& pixels) {
  image.FreePixels();
  image.mWidth = w;
  image.mHeight = h;
  image.mPixels = CvImageAllocPixels(w, h);
  ASSERT_NE(image.mPixels, nullptr);
  ASSERT_EQ(pixels.size(), static_cast<size_t>(w * h));
  std::memcpy(image.mPixels, pixels.data(), pixels.size() * 4);
}

// Image whose pixel k (row-major from row 0) is Px(k).
void MakeNumbered(CvImage& image, int w, int h) {
  std::vector<uint32_t> p;
  for (int k = 0; k < w * h; ++k) p.push_back(Px(k));
  Make(image, w, h, p);
}

// Returns a copy, so the result stays usable after an operation has rewritten or replaced the
// image's own block.
std::vector<uint32_t> Pixels(const CvImage& image) {
  std::vector<uint32_t> p(static_cast<size_t>(image.mWidth * image.mHeight));
  std::memcpy(p.data(), image.mPixels, p.size() * 4);
  return p;
}

using testsupport::ReadBytes;

// ---------------------------------------------------------------------------

TEST_F(ImageTest, RotationMovesEveryPixel) {
  // 3 x 2, rows from the bottom: row 0 = 0 1 2, row 1 = 3 4 5.
  struct Row {
    // The 0 is only a mark for this table: CvImageRotateSteps itself refuses 0 and accepts 1 to 3.
    int steps;  // 0 for CvImageRotate90
    int w, h;
    std::vector<int> order;  // source index of each result pixel
  };
  const Row rows[] = {
      {0, 2, 3, {3, 0, 4, 1, 5, 2}},  // counter-clockwise: the left column becomes row 0, top first
      {3, 2, 3, {3, 0, 4, 1, 5, 2}},  // three clockwise quarter turns = one counter-clockwise
      {2, 3, 2, {5, 4, 3, 2, 1, 0}},  // half turn reverses the order
      {1, 2, 3, {2, 5, 1, 4, 0, 3}},  // clockwise: the right column becomes row 0
  };
  // The rotations work in place, and odd quarter turns swap width and height, so each row starts
  // from a fresh 3 x 2 image.
  for (const Row& row : rows) {
    CvImage image;
    MakeNumbered(image, 3, 2);
    if (row.steps == 0) {
      CvImageRotate90(image);
    } else {
      CvImageRotateSteps(image, row.steps);
    }
    ASSERT_EQ(image.mWidth, row.w) << row.steps;
    ASSERT_EQ(image.mHeight, row.h) << row.steps;
    std::vector<uint32_t> expected;
    for (int k : row.order) expected.push_back(Px(k));
    EXPECT_EQ(Pixels(image), expected) << row.steps;
  }
}

TEST_F(ImageTest, RotateStepsRefusesOtherCounts) {
  // The counts just outside 1 to 3 are fatal, not taken modulo 4. The error is cleared in each
  // round so that the next check sees only its own code.
  for (int n : {0, 4, -1}) {
    CvImage image;
    MakeNumbered(image, 2, 2);
    EXPECT_THROW(CvImageRotateSteps(image, n), FatalExit) << n;
    EXPECT_EQ(gGlobals.mErrorCode, kCvErrInternal);
    CvClearError();
  }
}

TEST_F(ImageTest, ShiftKeepsTheUncoveredBand) {
  struct Row {
    int w, h;
    double fx, fy;
    std::vector<int> order;
  };
  // The offset is the fraction times the size, cut towards zero, and a pixel whose source falls
  // outside keeps its old value. With 4 pixels and 0.5 the offset is 2: pixels 2 and 3 take 0 and
  // 1, while 0 and 1 stay, giving 0 1 0 1. The last two rows hold values that C++ cannot convert
  // to int with a defined result, so they must be caught before the conversion.
  const Row rows[] = {
      {4, 1, 0.5, 0, {0, 1, 0, 1}},
      {4, 1, -0.5, 0, {2, 3, 2, 3}},
      {4, 1, 0.3, 0, {0, 0, 1, 2}},   // 1.2 truncates to 1
      {4, 1, -0.99, 0, {3, 1, 2, 3}},  // -3.96 truncates to -3
      {1, 4, 0, 0.5, {0, 1, 0, 1}},
      {2, 2, 0.5, 0.5, {0, 1, 2, 0}},
      {2, 2, -0.5, -0.5, {3, 1, 2, 3}},
      {4, 1, 1.0, 0, {0, 1, 2, 3}},  // nothing has a source inside
      {4, 1, 1e300, 0, {0, 1, 2, 3}},
      {4, 1, std::nan(""), 0, {0, 1, 2, 3}},
  };
  for (const Row& row : rows) {
    CvImage image;
    MakeNumbered(image, row.w, row.h);
    CvImageShift(image, row.fx, row.fy);
    std::vector<uint32_t> expected;
    for (int k : row.order) expected.push_back(Px(k));
    EXPECT_EQ(Pixels(image), expected) << row.w << "x" << row.h << " " << row.fx << "," << row.fy;
  }
}

TEST_F(ImageTest, BlendByAlpha) {
  struct Row {
    uint8_t a[4], b[4], out[4];
  };
  // Colours are mixed as (b * alpha + a * (255 - alpha)) / 255 with the alpha of b, cut to an
  // integer, while the two alphas are added and capped at 255. In the third row 100 and 200 with
  // alpha 128 give (25600 + 12700) / 255 = 150, and 200 + 128 is capped to 255.
  const Row rows[] = {
      {{10, 20, 30, 40}, {200, 100, 50, 0}, {10, 20, 30, 40}},
      {{10, 20, 30, 40}, {200, 100, 50, 255}, {200, 100, 50, 255}},
      {{0, 255, 100, 200}, {255, 0, 200, 128}, {128, 127, 150, 255}},
      {{255, 255, 255, 10}, {255, 255, 255, 51}, {255, 255, 255, 61}},
  };
  for (const Row& row : rows) {
    CvImage a;
    CvImage b;
    uint32_t pa, pb;
    std::memcpy(&pa, row.a, 4);
    std::memcpy(&pb, row.b, 4);
    Make(a, 1, 1, {pa});
    Make(b, 1, 1, {pb});
    CvImageBlend(a, b);
    EXPECT_EQ(0, std::memcmp(a.mPixels, row.out, 4)) << int(a.mPixels[0]) << " " << int(a.mPixels[1]) << " "
                                                     << int(a.mPixels[2]) << " " << int(a.mPixels[3]);
  }
  CvImage a;
  CvImage b;
  MakeNumbered(a, 2, 1);
  MakeNumbered(b, 1, 2);
  // Both images have two pixels but different shapes, 2 x 1 and 1 x 2. Blending compares the
  // sizes, not the pixel counts, and leaves the first image unchanged.
  CvImageBlend(a, b);
  EXPECT_EQ(Pixels(a), (std::vector<uint32_t>{Px(0), Px(1)}));
}

TEST_F(ImageTest, PackRgb24RowLengths) {
  struct Row {
    int width;
    int pad;
    int rowLength;
  };
  // A packed row is 3 * width + pad bytes long, for instance 3 * 7 + 3 = 24. Widths 1 and 2 get no
  // padding, and their rows of 3 and 6 bytes are not multiples of four, so code that walks the
  // rows has to use the returned pad and not a rounding of its own.
  for (const Row row : {Row{1, 0, 3}, Row{2, 0, 6}, Row{3, 3, 12}, Row{4, 0, 12}, Row{7, 3, 24}}) {
    CvImage image;
    MakeNumbered(image, row.width, 3);
    // Packing overwrites the image's own block, so the originals must be copied out before the
    // call.
    const std::vector<uint32_t> before = Pixels(image);
    EXPECT_EQ(CvImagePackRgb24(image), row.pad) << row.width;
    for (int y = 0; y < 3; ++y) {
      for (int x = 0; x < row.width; ++x) {
        const uint8_t* packed = image.mPixels + y * row.rowLength + 3 * x;
        const auto* orig = reinterpret_cast<const uint8_t*>(&before[static_cast<size_t>(y * row.width + x)]);
        EXPECT_EQ(0, std::memcmp(packed, orig, 3)) << row.width << " " << x << "," << y;
      }
    }
  }
}

TEST_F(ImageTest, CropCopiesRowsFromTheTopIndex) {
  CvImage source;
  MakeNumbered(source, 4, 3);
  CvImage target;
  MakeNumbered(target, 1, 1);
  // Crop rectangles include their right and bottom edges: 1, 1, 2, 2 covers two columns and two
  // rows. In a 4-wide image row 1 starts at pixel 4, so the result is 5, 6 and then 9, 10.
  CvImageCrop(source, target, CvRect{1, 1, 2, 2}, false);
  ASSERT_EQ(target.mWidth, 2);
  ASSERT_EQ(target.mHeight, 2);
  EXPECT_EQ(Pixels(target), (std::vector<uint32_t>{Px(5), Px(6), Px(9), Px(10)}));

  // Right and bottom may equal the size; they are clamped to the last index.
  CvImageCrop(source, target, CvRect{2, 0, 4, 3}, false);
  // Clamped to column 3 and row 2, the rectangle spans columns 2 to 3 and rows 0 to 2.
  ASSERT_EQ(target.mWidth, 2);
  ASSERT_EQ(target.mHeight, 3);
  EXPECT_EQ(Pixels(target), (std::vector<uint32_t>{Px(2), Px(3), Px(6), Px(7), Px(10), Px(11)}));

  // Cropping an image into itself reads the whole source first.
  CvImageCrop(source, source, CvRect{3, 2, 3, 2}, false);
  EXPECT_EQ(Pixels(source), (std::vector<uint32_t>{Px(11)}));
}

TEST_F(ImageTest, BadRectanglesAreInternalFailures) {
  // In order: left and top below zero, right and bottom one beyond the last value that is still
  // clamped (4 and 3), and left past right.
  const CvRect crops[] = {{-1, 0, 1, 1}, {0, -1, 1, 1}, {0, 0, 5, 1}, {0, 0, 1, 4}, {3, 0, 1, 1}};
  for (const CvRect& r : crops) {
    CvImage source;
    CvImage target;
    MakeNumbered(source, 4, 3);
    EXPECT_THROW(CvImageCrop(source, target, r, false), FatalExit);
    CvClearError();
  }
  // Pasting is stricter than cropping: a right edge of 4 or a bottom edge of 3 on a 4 x 3 target
  // is refused, not clamped.
  const CvRect pastes[] = {{-1, 0, 1, 1}, {0, 0, 4, 1}, {0, 0, 1, 3}, {2, 0, 1, 1}};
  for (const CvRect& r : pastes) {
    CvImage source;
    CvImage target;
    MakeNumbered(source, 1, 1);
    MakeNumbered(target, 4, 3);
    EXPECT_THROW(CvImagePaste(source, target, r), FatalExit);
    CvClearError();
  }
}

TEST_F(ImageTest, PastePlacesAndScalesTheSource) {
  CvImage target;
  MakeNumbered(target, 4, 3);
  CvImage source;
  MakeNumbered(source, 2, 1);
  // The rectangle is 2 x 1, the size of the source, so nothing is scaled. Row 2 starts at pixel 8,
  // which makes 9 and 10 the pasted pixels, and their neighbours 8 and 11 must survive.
  CvImagePaste(source, target, CvRect{1, 2, 2, 2});
  EXPECT_EQ(Pixels(target)[9], Px(0));
  EXPECT_EQ(Pixels(target)[10], Px(1));
  EXPECT_EQ(Pixels(target)[8], Px(8));
  EXPECT_EQ(Pixels(target)[11], Px(11));

  // A single pixel scaled to 2 x 2 fills the rectangle with its colour.
  CvImage dot;
  Make(dot, 1, 1, {Px(77)});
  CvImagePaste(dot, target, CvRect{0, 0, 1, 1});
  // The inclusive rectangle covers columns 0 to 1 of rows 0 to 1, which are pixels 0, 1, 4 and 5
  // of the 4-wide target.
  const std::vector<uint32_t> p = Pixels(target);
  EXPECT_EQ(p[0], Px(77));
  EXPECT_EQ(p[1], Px(77));
  EXPECT_EQ(p[4], Px(77));
  EXPECT_EQ(p[5], Px(77));
  EXPECT_EQ(p[2], Px(2));
  EXPECT_EQ(dot.mWidth, 1);  // the caller's source is not resized
}

TEST_F(ImageTest, ResizeAveragesBoxes) {
  // 4 x 2 -> 2 x 1: each output pixel is the mean of a 2 x 2 block.
  CvImage image;
  std::vector<uint32_t> p;
  const uint8_t values[8] = {0, 10, 100, 200, 20, 30, 50, 51};
  for (uint8_t v : values) {
    const uint8_t b[4] = {v, v, v, 255};
    uint32_t q;
    std::memcpy(&q, b, 4);
    p.push_back(q);
  }
  Make(image, 4, 2, p);
  CvImageResize(image, 2, 1);
  ASSERT_EQ(image.mWidth, 2);
  ASSERT_EQ(image.mHeight, 1);
  EXPECT_EQ(image.mPixels[0], 15);   // (0 + 10 + 20 + 30) / 4
  EXPECT_EQ(image.mPixels[4], 100);  // (100 + 200 + 50 + 51) / 4 = 100.25
  EXPECT_EQ(image.mPixels[7], 255);

  // Enlarging a uniform image keeps its colour everywhere.
  CvImage flat;
  Make(flat, 3, 3, std::vector<uint32_t>(9, Px(9)));
  CvImageResize(flat, 7, 5);
  EXPECT_EQ(Pixels(flat), std::vector<uint32_t>(35, Px(9)));

  // The same size does nothing, not even a new block.
  uint8_t* block = flat.mPixels;
  CvImageResize(flat, 7, 5);
  EXPECT_EQ(flat.mPixels, block);
}

TEST_F(ImageTest, FitTextureLimit) {
  CvGlSetMaxTextureSize(2048);
  CvPrefs prefs;
  CvPrefs* saved = gGlobals.mPrefs;
  // The preferences object lives on this test's stack, so the earlier pointer is put back at the
  // end.
  gGlobals.mPrefs = &prefs;
  prefs.mLimitTexSize = 0;
  CvImage image;
  MakeNumbered(image, 100, 30);
  CvImageFitTextureLimit(image);
  // Without a user limit the sides become powers of two: 100 grows to 128, and 30 goes to 64, not
  // to the nearer 32.
  EXPECT_EQ(image.mWidth, 128);
  EXPECT_EQ(image.mHeight, 64);

  prefs.mLimitTexSize = 1;
  prefs.mLimitTexSizeX = 64;
  prefs.mLimitTexSizeY = 32;
  CvImage big;
  MakeNumbered(big, 300, 300);
  // Each side is held to its own limit, so a square image becomes 64 x 32 and its proportions are
  // not kept.
  CvImageFitTextureLimit(big);
  EXPECT_EQ(big.mWidth, 64);
  EXPECT_EQ(big.mHeight, 32);

  // Crop with fit brings the cut-out to texture sizes.
  CvImage cut;
  CvImageCrop(image, cut, CvRect{0, 0, 9, 9}, true);
  // The 10 x 10 cut-out is enlarged to 64 x 32, because the user limits set above still apply.
  EXPECT_EQ(cut.mWidth, 64);
  EXPECT_EQ(cut.mHeight, 32);
  gGlobals.mPrefs = saved;
  CvGlResetMaxTextureSize();
}

class BmpFileTest : public ImageTest {
 protected:
  // Must stay declared before folder, whose initialiser reads its path: members are initialised in
  // the order of declaration.
  testsupport::TempFolder mTempFolder{"cvimage"};
  const std::filesystem::path folder = mTempFolder.Path();
  void SetUp() override {
    ImageTest::SetUp();
  }
  void TearDown() override {
    ImageTest::TearDown();
  }
  // Counts every entry directly inside the folder, subfolders too, so a temporary file left behind
  // by a write shows up as one too many.
  size_t FilesIn() const {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
  }
};

TEST_F(BmpFileTest, WritesEveryHeaderByte) {
  CvImage image;
  const uint8_t rgba[4] = {0x11, 0x22, 0x33, 0x44};
  uint32_t px;
  std::memcpy(&px, rgba, 4);
  Make(image, 1, 1, {px});
  ASSERT_TRUE(CvWriteBmp24(folder / "one.bmp", image));
  // The pixels begin at 14 + 40 = 54. The single row has 3 colour bytes padded to 4, so the image
  // size is 4 and the file size 58. Numbers are stored low byte first, and the alpha value 0x44 is
  // not written.
  const std::vector<uint8_t> expected = {
      'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,            // file header
      40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,          // size, width, height, planes, bits
      0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,            // compression, image size, resolutions
      0, 0, 0, 0, 0, 0, 0, 0,                                    // colours used, important
      0x33, 0x22, 0x11, 0,                                       // B, G, R, padding
  };
  EXPECT_EQ(ReadBytes(folder / "one.bmp"), expected);
  EXPECT_EQ(FilesIn(), 1u);
}

TEST_F(BmpFileTest, RowsBottomUpWithPadding) {
  CvImage image;
  MakeNumbered(image, 2, 2);
  ASSERT_TRUE(CvWriteBmp24(folder / "two.bmp", image));
  const std::vector<uint8_t> bytes = ReadBytes(folder / "two.bmp");
  // Two pixels take 6 bytes, padded to 8, so the pixel data of both rows is 16 bytes.
  ASSERT_EQ(bytes.size(), 54u + 2 * 8);
  EXPECT_EQ(bytes[34], 16);  // image size
  for (int k = 0; k < 4; ++k) {
    // The file stores its bottom row first, as the image does, so pixel k is found without
    // flipping rows; only red and blue change places.
    const uint8_t* p = bytes.data() + 54 + (k / 2) * 8 + (k % 2) * 3;
    EXPECT_EQ(p[0], 200 - k);  // blue
    EXPECT_EQ(p[1], 100 + k);  // green
    EXPECT_EQ(p[2], k);        // red
  }
  EXPECT_EQ(bytes[54 + 6], 0);
  EXPECT_EQ(bytes[54 + 7], 0);
}

TEST_F(BmpFileTest, FailedWriteLeavesNoFile) {
  CvImage image;
  MakeNumbered(image, 2, 2);
  // A folder that does not exist.
  EXPECT_FALSE(CvWriteBmp24(folder / "missing" / "x.bmp", image));
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_NE(boxes.texts[0].find(CvLoadString(40101)), std::string::npos);
  // A target that is a folder: the rename fails and the temporary file goes.
  std::filesystem::create_directory(folder / "taken.bmp");
  EXPECT_FALSE(CvWriteBmp24(folder / "taken.bmp", image));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "taken.bmp"));
  // The one entry is the folder taken.bmp itself, so no temporary file is left.
  EXPECT_EQ(FilesIn(), 1u);
  // Nothing to write is no success either, and no box.
  CvImage empty;
  EXPECT_FALSE(CvWriteBmp24(folder / "empty.bmp", empty));
  // The two failed writes account for both boxes, and the empty image added none.
  EXPECT_EQ(boxes.texts.size(), 2u);
  EXPECT_FALSE(std::filesystem::exists(folder / "empty.bmp"));
}

TEST_F(BmpFileTest, OverwriteReplacesWholeFile) {
  CvImage big;
  MakeNumbered(big, 5, 5);
  CvImage small;
  MakeNumbered(small, 1, 1);
  ASSERT_TRUE(CvWriteBmp24(folder / "f.bmp", big));
  ASSERT_TRUE(CvWriteBmp24(folder / "f.bmp", small));
  // The 5 x 5 file had 54 + 5 * 16 = 134 bytes, so 58 shows that no tail of it remains.
  EXPECT_EQ(ReadBytes(folder / "f.bmp").size(), 58u);
  EXPECT_EQ(FilesIn(), 1u);
}

// ---------------------------------------------------------------------------
// Bitmaps

TEST_F(ImageTest, ImageToBitmapFlipsRowsAndRecordsTheDimension) {
  CvDC dc;
  CvImage image;
  MakeNumbered(image, 2, 2);
  CvBitmap bitmap;
  ASSERT_EQ(CvImageToBitmap(&dc, image, 2, 2, &bitmap), 1);
  EXPECT_EQ(bitmap.DimWidth(), 2);
  EXPECT_EQ(bitmap.DimHeight(), 2);
  // Bitmap row 0 is the top: image row 1.
  EXPECT_EQ(bitmap.Row(0)[2], 2);    // red of pixel 2
  EXPECT_EQ(bitmap.Row(0)[4 + 1], 103);  // green of pixel 3
  EXPECT_EQ(bitmap.Row(1)[0], 200);  // blue of pixel 0

  // Stretching 2 x 2 to 4 x 4 repeats each pixel in a 2 x 2 block.
  ASSERT_EQ(CvImageToBitmap(&dc, image, 4, 4, &bitmap), 1);
  // Row 3 is the lowest bitmap row and comes from image row 0: pixel 0 fills columns 0 and 1,
  // pixel 1 fills columns 2 and 3.
  EXPECT_EQ(bitmap.Row(3)[4 * 1 + 2], 0);
  EXPECT_EQ(bitmap.Row(3)[4 * 2 + 2], 1);
  EXPECT_EQ(bitmap.Row(0)[4 * 3 + 2], 3);

  // A missing device context, a zero size or an empty image gives 0, whereas a missing target
  // bitmap still counts as success.
  EXPECT_EQ(CvImageToBitmap(nullptr, image, 2, 2, &bitmap), 0);
  EXPECT_EQ(CvImageToBitmap(&dc, image, 2, 2, nullptr), 1);
  EXPECT_EQ(CvImageToBitmap(&dc, image, 0, 2, &bitmap), 0);
  CvImage empty;
  EXPECT_EQ(CvImageToBitmap(&dc, empty, 2, 2, &bitmap), 0);
}

TEST_F(ImageTest, CheckerComposesByAlpha) {
  CvDC dc;
  CvImage image;
  // 2 x 1: cells are one pixel wide, so pixel 0 is in an even cell (black)
  // and pixel 1 in an odd one (white).
  const uint8_t p0[4] = {200, 100, 0, 0};
  const uint8_t p1[4] = {200, 100, 0, 51};
  uint32_t a, b;
  std::memcpy(&a, p0, 4);
  std::memcpy(&b, p1, 4);
  Make(image, 2, 1, {a, b});
  CvBitmap bitmap;
  ASSERT_EQ(CvImageToBitmapChecker(&dc, image, 2, 1, &bitmap, 1.0), 1);
  EXPECT_EQ(bitmap.Row(0)[2], 200);  // opacity 1: plain colours whatever the alpha
  EXPECT_EQ(bitmap.Row(0)[6], 200);

  // Below opacity 1 the pixel's alpha counts and is scaled by the opacity: 51 * 0.5 = 25.5, cut to
  // 25.
  ASSERT_EQ(CvImageToBitmapChecker(&dc, image, 2, 1, &bitmap, 0.5), 1);
  // Pixel 0: a = 0 over black.
  EXPECT_EQ(bitmap.Row(0)[0], 0);
  EXPECT_EQ(bitmap.Row(0)[2], 0);
  // Pixel 1: a = 25 over white: (25 x c + 255 x 230) / 255.
  EXPECT_EQ(bitmap.Row(0)[4 + 2], (25 * 200 + 255 * 230) / 255);
  EXPECT_EQ(bitmap.Row(0)[4 + 1], (25 * 100 + 255 * 230) / 255);
  EXPECT_EQ(bitmap.Row(0)[4 + 0], 230);

  // Here a missing target bitmap is a failure, unlike in CvImageToBitmap.
  EXPECT_EQ(CvImageToBitmapChecker(&dc, image, 2, 1, nullptr, 1.0), 0);

  // CvDrawImageToBitmap: an opaque copy at the image's own size.
  CvBitmap copy;
  CvDrawImageToBitmap(&dc, image, &copy);
  EXPECT_EQ(copy.DimWidth(), 2);
  EXPECT_EQ(copy.Row(0)[6], 200);
}

TEST_F(ImageTest, BitmapRoundTripsThroughImages) {
  CvDC dc;
  CvImage image;
  MakeNumbered(image, 3, 2);
  CvBitmap bitmap;
  ASSERT_EQ(CvImageToBitmap(&dc, image, 3, 2, &bitmap), 1);
  CvImage back;
  ASSERT_EQ(CvCopyBitmap(&dc, &bitmap, back), 1);
  ASSERT_EQ(back.mWidth, 3);
  ASSERT_EQ(back.mHeight, 2);
  // The rows are flipped on the way out and again on the way back, so the pixels end up in their
  // old order. Alpha does not survive the trip and comes back as 255.
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(back.mPixels[4 * k], k);
    EXPECT_EQ(back.mPixels[4 * k + 2], 200 - k);
    EXPECT_EQ(back.mPixels[4 * k + 3], 255);
  }
  CvRect rect;
  CvBitmapRect(bitmap, rect);
  EXPECT_EQ(rect.right, 3);
  EXPECT_EQ(rect.bottom, 2);
}

TEST_F(ImageTest, StretchBitmapAverages) {
  CvBitmap source;
  ASSERT_TRUE(source.Create(4, 2));
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) source.Row(y)[4 * x] = static_cast<uint8_t>(x < 2 ? 10 : 30);
  }
  CvDC dc;
  dc.SelectBitmap(&source);
  CvBitmap target;
  ASSERT_TRUE(target.Create(3, 3));
  // These rectangles leave out their right and bottom edges, unlike those for cropping. The 4 x 2
  // source, read through the device context, shrinks to the 2 x 1 cells at columns 1 and 2 of row
  // 1, each the mean of a 2 x 2 block. Rows 0 and 2 must stay zero.
  CvStretchBitmap(&dc, &target, CvRect{0, 0, 4, 2}, CvRect{1, 1, 3, 2});
  EXPECT_EQ(target.Row(1)[4], 10);
  EXPECT_EQ(target.Row(1)[8], 30);
  EXPECT_EQ(target.Row(0)[4], 0);
  EXPECT_EQ(target.Row(2)[8], 0);
}

TEST_F(ImageTest, BitBltCopiesAtTheStoredDimension) {
  CvDC dc;
  CvBitmap source;
  ASSERT_TRUE(source.Create(4, 4));
  source.Row(1)[4] = 9;
  // The stored dimension is smaller than the 4 x 4 bitmap, and it decides the size of the copy.
  source.SetDimension(2, 3);
  CvImage image;
  MakeNumbered(image, 2, 2);
  CvBitmap targetBitmap;
  CvImage targetImage;
  // The last argument is a byte count for the image copy: 8 bytes are two pixels, and the other
  // two of the new image stay zero.
  CvBitBltBitmap(&dc, &source, image, &targetBitmap, targetImage, 8);
  EXPECT_EQ(targetBitmap.Width(), 2);
  EXPECT_EQ(targetBitmap.Height(), 3);
  EXPECT_EQ(targetBitmap.DimWidth(), 2);
  EXPECT_EQ(targetBitmap.Row(1)[4], 9);
  ASSERT_EQ(targetImage.mWidth, 2);
  EXPECT_EQ(Pixels(targetImage), (std::vector<uint32_t>{Px(0), Px(1), 0, 0}));
  // A byte count beyond the source copies only the source.
  CvBitBltBitmap(&dc, &source, image, &targetBitmap, targetImage, 1000);
  EXPECT_EQ(Pixels(targetImage), Pixels(image));
}

// A packed 24-bit DIB in memory, rows bottom-up unless topDown.
std::vector<uint8_t> PackedDib24(int w, int h, bool topDown, const std::vector<uint8_t>& bgrRows) {
  // The pixel rows follow the 40-byte header directly, since a 24-bit DIB needs no colour table.
  // The caller must supply rows already padded to a multiple of four bytes. A negative height
  // marks rows stored from the top down.
  std::vector<uint8_t> block(40 + bgrRows.size());
  CvBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = w;
  header.biHeight = topDown ? -h : h;
  header.biPlanes = 1;
  header.biBitCount = 24;
  std::memcpy(block.data(), &header, 40);
  std::memcpy(block.data() + 40, bgrRows.data(), bgrRows.size());
  return block;
}

TEST_F(ImageTest, SmoothAveragesCompleteBlocks) {
  // 3 x 3, selector 2: one complete 2 x 2 block at the bottom left.
  std::vector<uint8_t> rows(3 * 12, 0);
  const int values[3][3] = {{10, 20, 90}, {30, 41, 90}, {90, 90, 90}};
  for (int y = 0; y < 3; ++y) {
    // Rows are 3 * 3 = 9 bytes padded to 12, and the offset of 1 puts the value into green only.
    for (int x = 0; x < 3; ++x) rows[static_cast<size_t>(y * 12 + 3 * x + 1)] = static_cast<uint8_t>(values[y][x]);
  }
  std::vector<uint8_t> block = PackedDib24(3, 3, false, rows);
  CvDib dib(reinterpret_cast<CvBitmapInfoHeader*>(block.data()), rows.size());
  ASSERT_EQ(CvSmoothDib3x3(dib, 2), 1);
  const uint8_t* bits = dib.GetBits();
  for (int k : {0, 3, 12, 15}) EXPECT_EQ(bits[k + 1], 25) << k;  // (10 + 20 + 30 + 41) / 4
  // Column 2 and row 2 do not fill a complete 2 x 2 block, so they keep their values.
  EXPECT_EQ(bits[6 + 1], 90);
  EXPECT_EQ(bits[24 + 1], 90);

  // Selector 3 on 3 x 3: the whole image is one block.
  ASSERT_EQ(CvSmoothDib3x3(dib, 3), 1);
  // Smoothing works in place, so this call starts from the four pixels already set to 25 and the
  // five still at 90: 550 / 9 is cut to 61.
  EXPECT_EQ(bits[1], (25 * 4 + 90 * 5) / 9);
  EXPECT_EQ(bits[24 + 6 + 1], (25 * 4 + 90 * 5) / 9);

  CvDib empty;
  // An empty DIB gives 0 without a message, while an unsupported depth gives 0 and also shows a
  // box.
  EXPECT_EQ(CvSmoothDib3x3(empty, 2), 0);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ImageTest, SmoothRefusesOtherDepths) {
  // An 8-bit DIB that names no colour count has a full table of 256 entries of 4 bytes, so 1024
  // bytes lie between the header and the one padded row.
  std::vector<uint8_t> block(40 + 1024 + 4, 0);
  CvBitmapInfoHeader header{};
  header.biSize = 40;
  header.biWidth = 1;
  header.biHeight = 1;
  header.biBitCount = 8;
  std::memcpy(block.data(), &header, 40);
  CvDib dib(reinterpret_cast<CvBitmapInfoHeader*>(block.data()), 4);
  ASSERT_FALSE(dib.IsEmpty());
  EXPECT_EQ(CvSmoothDib3x3(dib, 2), 0);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], CvLoadString(33764));
}

TEST_F(ImageTest, SmoothBitmapInPlace) {
  CvBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(2, 2));
  bitmap.Row(0)[0] = 0;
  bitmap.Row(0)[4] = 40;
  bitmap.Row(1)[0] = 80;
  bitmap.Row(1)[4] = 120;
  ASSERT_EQ(CvSmoothDib2x2(&bitmap, 2), 1);
  // (0 + 40 + 80 + 120) / 4 = 60 replaces the blue of all four pixels.
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(bitmap.Row(y)[0], 60);
    EXPECT_EQ(bitmap.Row(y)[4], 60);
  }
}

// ---------------------------------------------------------------------------
// Device context drawing

TEST_F(ImageTest, LinesLeaveOutTheirEndPointAndXorUndoes) {
  CvBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(5, 5));
  CvDC dc;
  dc.SelectBitmap(&bitmap);
  dc.SetPen(CvRgb(255, 0, 0), 1);
  dc.MoveTo(0, 2);
  dc.LineTo(4, 2);
  for (int x = 0; x < 4; ++x) EXPECT_EQ(bitmap.Row(2)[4 * x + 2], 255) << x;
  EXPECT_EQ(bitmap.Row(2)[4 * 4 + 2], 0);

  // XOR with this pen leaves red as it is and toggles green and blue. At the crossing with the red
  // line, red stays 255 and blue goes from 0 to 255; drawing the same diagonal once more takes
  // blue back to 0.
  dc.SetRop2(kCvRopXorPen);
  dc.SetPen(CvRgb(0, 255, 255), 1);
  dc.MoveTo(0, 0);
  dc.LineTo(4, 4);
  EXPECT_EQ(bitmap.Row(2)[4 * 2 + 0], 255);  // the diagonal crosses (2, 2)
  EXPECT_EQ(bitmap.Row(2)[4 * 2 + 2], 255);
  dc.MoveTo(0, 0);
  dc.LineTo(4, 4);
  EXPECT_EQ(bitmap.Row(2)[4 * 2 + 0], 0);
  EXPECT_EQ(bitmap.Row(1)[4 * 1 + 1], 0);

  // A line that leaves the bitmap is clipped, not written outside it.
  dc.SetRop2(kCvRopCopyPen);
  dc.MoveTo(-10, -3);
  dc.LineTo(20, 9);
  // A pen 3 wide centred on row 1 covers rows 0 to 2, so row 3 must stay free of it.
  dc.SetPen(CvRgb(0, 0, 255), 3);
  dc.MoveTo(-5, 1);
  dc.LineTo(9, 1);
  EXPECT_EQ(bitmap.Row(0)[0], 255);
  EXPECT_EQ(bitmap.Row(2)[4 * 3], 255);
  EXPECT_EQ(bitmap.Row(3)[4 * 3], 0);
}

TEST_F(ImageTest, FrameRectDrawsTheInsideBorder) {
  CvBitmap bitmap;
  ASSERT_TRUE(bitmap.Create(5, 5));
  CvDC dc;
  dc.SelectBitmap(&bitmap);
  dc.SetRop2(kCvRopXorPen);  // a frame ignores the pen's raster operation
  dc.FrameRect(CvRect{1, 1, 4, 4}, CvRgb(7, 0, 0));
  const char* expected[5] = {".....", ".###.", ".#.#.", ".###.", "....."};
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(bitmap.Row(y)[4 * x + 2] == 7, expected[y][x] == '#') << x << "," << y;
  }
  // Under XOR a second frame would turn 7 back to 0, so 7 proves that the frame is copied.
  dc.FrameRect(CvRect{1, 1, 4, 4}, CvRgb(7, 0, 0));
  EXPECT_EQ(bitmap.Row(1)[4 + 2], 7);
}

// ---------------------------------------------------------------------------
// DIB sections

TEST_F(ImageTest, FillSetsBytesByDepth) {
  CvDibSection s32;
  ASSERT_TRUE(s32.Create(3, 2, 32));
  CvImageFill(s32, CvRgb(1, 2, 3), 9);
  EXPECT_EQ(s32.Row(1)[8], 3);
  EXPECT_EQ(s32.Row(1)[9], 2);
  EXPECT_EQ(s32.Row(1)[10], 1);
  EXPECT_EQ(s32.Row(1)[11], 9);
  // The last two arguments are width and height, so pixel 1 of the top row changes while pixel 2
  // and the row below keep the earlier colour.
  CvImageFill(s32, CvRgb(5, 5, 5), 1, 2, 1);  // only 2 x 1 from the top-left
  EXPECT_EQ(s32.Row(0)[4], 5);
  EXPECT_EQ(s32.Row(0)[8], 3);
  EXPECT_EQ(s32.Row(1)[0], 3);
  CvImageFill(s32, CvRgb(6, 6, 6), 1, 100, 100);  // a size beyond the section is held to it
  EXPECT_EQ(s32.Row(1)[8], 6);

  CvDibSection s24;
  ASSERT_TRUE(s24.Create(2, 1, 24));
  CvImageFill(s24, CvRgb(1, 2, 3), 9);
  EXPECT_EQ(s24.Row(0)[3], 3);
  EXPECT_EQ(s24.Row(0)[5], 1);
  EXPECT_EQ(s24.Row(0)[6], 0);  // padding untouched

  CvDibSection s1;
  ASSERT_TRUE(s1.Create(9, 2, 1));
  // With one bit per pixel, whole bytes are set to the colour's red component, over the full
  // pitch. A byte holds eight pixels, and giving a partial size for such a section is fatal.
  CvImageFill(s1, CvRgb(0xAB, 0, 0), 0);
  for (size_t i = 0; i < s1.GetPitch(); ++i) EXPECT_EQ(s1.Row(1)[i], 0xAB);
  EXPECT_THROW(CvImageFill(s1, 0, 0, 2, 2), FatalExit);
}

TEST_F(ImageTest, AlphaFromKeyAndValue) {
  CvDibSection s;
  ASSERT_TRUE(s.Create(2, 2, 32));
  CvImageFill(s, CvRgb(10, 20, 30), 7);
  // The blue of pixel 1 in row 1 is now 31 against 30 in the key: a difference of one in one
  // channel is enough. Matching pixels get alpha 0 and the others 255, whatever alpha they had.
  s.Row(1)[4] = 31;  // one pixel differs from the key
  CvImageColorKeyAlpha(s, CvRgb(10, 20, 30));
  EXPECT_EQ(s.Row(0)[3], 0);
  EXPECT_EQ(s.Row(1)[3], 0);
  EXPECT_EQ(s.Row(1)[7], 255);
  CvImageSetAlpha(s, 99);
  EXPECT_EQ(s.Row(0)[7], 99);
  CvDibSection s24;
  ASSERT_TRUE(s24.Create(1, 1, 24));
  CvImageSetAlpha(s24, 99);  // no alpha: untouched
  EXPECT_EQ(s24.Row(0)[0], 0);
  EXPECT_EQ(s24.Row(0)[3], 0);
}

TEST_F(ImageTest, BoxBlur) {
  CvDibSection source;
  CvDibSection target;
  ASSERT_TRUE(source.Create(4, 3, 32));
  // The target is one column wider than the source. Column 4, at byte 16, lies outside the common
  // area and must not be written.
  ASSERT_TRUE(target.Create(5, 3, 32));
  uint8_t v = 0;
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 16; ++x) source.Row(y)[x] = v += 7;
  }
  // Radius 0 copies the common area unchanged.
  ASSERT_EQ(CvBoxBlur32(source, target, 0), 0);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(source.Row(y), target.Row(y), 16));
  EXPECT_EQ(target.Row(0)[16], 0);

  // Radius 1: each window clipped to the area, divided by what it covers.
  ASSERT_EQ(CvBoxBlur32(source, target, 1), 0);
  // Works out the expected values the slow way, by summing each window directly. In this 4 x 3
  // area a corner window covers 4 pixels, an edge window 6 and an inner one 9, and the division is
  // cut to an integer.
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 4; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        int count = 0;
        for (int yy = y - 1; yy <= y + 1; ++yy) {
          for (int xx = x - 1; xx <= x + 1; ++xx) {
            if (xx < 0 || yy < 0 || xx >= 4 || yy >= 3) continue;
            sum += source.Row(yy)[4 * xx + c];
            ++count;
          }
        }
        EXPECT_EQ(target.Row(y)[4 * x + c], sum / count) << x << "," << y << "," << c;
      }
    }
  }
  // A radius wider than the area averages the whole area.
  ASSERT_EQ(CvBoxBlur32(source, target, 10, 2, 1), 0);
  // The last two arguments limit the area to 2 x 1, so the mean is taken over just two pixels.
  EXPECT_EQ(target.Row(0)[0], (source.Row(0)[0] + source.Row(0)[4]) / 2);
  // Adding this radius to a coordinate above 0 would overflow an int, so it has to be limited to
  // the area before it is used.
  ASSERT_EQ(CvBoxBlur32(source, target, INT32_MAX, 2, 1), 0);
  EXPECT_EQ(target.Row(0)[0], (source.Row(0)[0] + source.Row(0)[4]) / 2);
  // Blurring a section into itself reads only original pixels.
  CvDibSection copy;
  ASSERT_TRUE(copy.Create(4, 3, 32));
  for (int y = 0; y < 3; ++y) std::memcpy(copy.Row(y), source.Row(y), 16);
  ASSERT_EQ(CvBoxBlur32(copy, copy, 1), 0);
  ASSERT_EQ(CvBoxBlur32(source, target, 1), 0);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(0, std::memcmp(copy.Row(y), target.Row(y), 16));

  CvDibSection s24;
  ASSERT_TRUE(s24.Create(4, 3, 24));
  EXPECT_EQ(CvBoxBlur32(source, s24, 1), -1);

  // An area so large that 255 times it needs wide sums.
  CvDibSection wide;
  CvDibSection wideOut;
  ASSERT_TRUE(wide.Create(4200, 2100, 32));
  ASSERT_TRUE(wideOut.Create(4200, 2100, 32));
  for (int y = 0; y < 2100; ++y) std::memset(wide.Row(y), 255, wide.GetPitch());
  // The area has 4200 * 2100 = 8820000 pixels, and 255 times that is 2249100000, more than a
  // signed 32-bit sum can hold. The radius exceeds both sides, so even the far corner averages in
  // this one zero byte, and its mean just below 255 is cut to 254.
  wide.Row(0)[0] = 0;
  ASSERT_EQ(CvBoxBlur32(wide, wideOut, 5000), 0);
  EXPECT_EQ(wideOut.Row(2099)[4 * 4199], 254);  // (255 x n - 255) / n for the whole area
  EXPECT_EQ(wideOut.Row(0)[1], 255);
}

TEST_F(ImageTest, DibSectionToImage) {
  CvDibSection s32;
  ASSERT_TRUE(s32.Create(1, 2, 32));
  const uint8_t top[4] = {1, 2, 3, 4};
  const uint8_t bottom[4] = {5, 6, 7, 8};
  std::memcpy(s32.Row(0), top, 4);
  std::memcpy(s32.Row(1), bottom, 4);
  CvImage image;
  // The result is the number of channels read, 4 or 3, or -1 for an empty section. With false as
  // the last argument the rows are flipped, so the bottom row comes first as images expect; true
  // keeps the section's order. Either way blue and red change places.
  ASSERT_EQ(CvDibSectionToImage(s32, image, false), 4);
  const uint8_t flipped[8] = {7, 6, 5, 8, 3, 2, 1, 4};
  EXPECT_EQ(0, std::memcmp(image.mPixels, flipped, 8));
  ASSERT_EQ(CvDibSectionToImage(s32, image, true), 4);
  const uint8_t kept[8] = {3, 2, 1, 4, 7, 6, 5, 8};
  EXPECT_EQ(0, std::memcmp(image.mPixels, kept, 8));

  CvDibSection s24;
  ASSERT_TRUE(s24.Create(1, 1, 24));
  std::memcpy(s24.Row(0), top, 3);
  ASSERT_EQ(CvDibSectionToImage(s24, image, false), 3);
  // A section without alpha yields fully opaque pixels.
  const uint8_t opaque[4] = {3, 2, 1, 255};
  EXPECT_EQ(0, std::memcmp(image.mPixels, opaque, 4));

  CvDibSection s4;
  ASSERT_TRUE(s4.Create(3, 1, 4));
  // The high half of a byte is the left pixel. An index becomes a grey level by index * 255 / 15,
  // so 8 gives 136.
  s4.Row(0)[0] = 0x0F;  // pixel 0 index 0, pixel 1 index 15
  s4.Row(0)[1] = 0x80;  // pixel 2 index 8
  ASSERT_EQ(CvDibSectionToImage(s4, image, false), 3);
  EXPECT_EQ(image.mPixels[0], 0);
  EXPECT_EQ(image.mPixels[4], 255);
  EXPECT_EQ(image.mPixels[8], 8 * 255 / 15);

  CvDibSection s16;
  ASSERT_TRUE(s16.Create(1, 1, 16));
  // The low byte comes first, which makes the value 0x7C1F: five bits each for red, green and blue
  // from the top, below one unused bit. A full 31 is widened to 255, not to 248.
  s16.Row(0)[0] = 0x1F;  // blue 31
  s16.Row(0)[1] = 0x7C;  // red 31
  ASSERT_EQ(CvDibSectionToImage(s16, image, false), 3);
  const uint8_t magenta[4] = {255, 0, 255, 255};
  EXPECT_EQ(0, std::memcmp(image.mPixels, magenta, 4));

  CvDibSection none;
  EXPECT_EQ(CvDibSectionToImage(none, image, false), -1);
}

}  // namespace image_test
