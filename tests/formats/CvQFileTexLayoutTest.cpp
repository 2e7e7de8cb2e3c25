/*
 * Checks how CvQFileTexLayout turns texture coordinates into pixels, draws faces and exports a
 * bitmap. Most tests call its steps directly: the size is clamped, corner coordinates are summed,
 * the sums are replaced by offsets, and only then are points mapped or faces drawn. That state
 * stays in the layout object between calls, so a later drawing can reuse it. The last test runs
 * the whole export on selected objects and checks that the temporary projection is gone
 * afterwards.
 */
#include "formats/CvQFileTexLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CvDialog.h"
#include "core/CvMLine.h"
#include "core/CvPrefs.h"
#include "core/CvQFileKind.h"
#include "support/FramePixels.h"
#include "support/TempFolder.h"
#include "tests/formats/ExchangeTestSupport.h"
#include "tests/formats/MeshWriterTestSupport.h"

namespace file_tex_layout_test {

using exchangetest::ThrownCode;
using writertest::BuildMesh;

// The pixel (x, y) of a picture, y down from the top row, as 0xRRGGBB.
uint32_t PixelAt(const CvImage& picture, int x, int y) {
  const uint8_t* p = testsupport::PixelFromTop(picture, x, y);
  return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

// Every byte is 255, so a pixel that no pen or fill touches reads as 0xFFFFFF.
CvImage WhitePicture(int w, int h) {
  CvImage picture;
  picture.mWidth = w;
  picture.mHeight = h;
  picture.mPixels = CvImageAllocPixels(w, h);
  std::fill(picture.mPixels, picture.mPixels + picture.ByteCount(), uint8_t{255});
  return picture;
}

class CvQFileTexLayoutTest : public exchangetest::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    // The global points at a member of the fixture, so TearDown has to clear it before the fixture
    // is destroyed.
    gGlobals.mPrefs = &mPrefs;
  }
  void TearDown() override {
    gGlobals.mPrefs = nullptr;
    ExchangeTest::TearDown();
  }
  // A layout of w x h with the sums of the faces taken and the offsets set.
  static void Lay(CvQFileTexLayout& layout, const std::vector<CvMFace*>& faces, int w, int h, int fill = 0) {
    CvUnfoldSettings s;
    s.mDisplay = fill;
    s.mWidth = w;
    s.mHeight = h;
    layout.ClampSize(s);
    // The same two fields hold first the sums and then the offsets, so they must be zeroed before
    // faces are added again.
    layout.mSumU = layout.mSumV = 0.0;
    layout.mCornerCount = 0;
    for (CvMFace* f : faces) layout.AccumulateCentroid(f);
    // A negative mean gives an offset of 1, any other 0. The count is tested first, so an empty
    // face list gives 0 and does not divide by zero.
    layout.mSumU = layout.mCornerCount > 0 && layout.mSumU / layout.mCornerCount < 0 ? 1.0 : 0.0;
    layout.mSumV = layout.mCornerCount > 0 && layout.mSumV / layout.mCornerCount < 0 ? 1.0 : 0.0;
  }
  // Created on first use and then shared by the rest of the test, with whatever size and offsets
  // the last call left in it.
  CvQFileTexLayout& Layout() {
    if (!mLayout) mLayout = std::make_unique<CvQFileTexLayout>(mTemp / "layout.bmp", CvQFile::kModeCreate | CvQFile::kModeWrite);
    return *mLayout;
  }
  CvPrefs mPrefs;
  std::unique_ptr<CvQFileTexLayout> mLayout;
};

TEST_F(CvQFileTexLayoutTest, SizesAreClampedToOneTo4000) {
  struct Case {
    int w, h, outW, outH;
  };
  for (const Case& c : {Case{0, 5000, 1, 4000}, Case{-3, 200, 1, 200}, Case{4000, 1, 4000, 1}}) {
    CvUnfoldSettings s;
    s.mDisplay = 1;
    s.mProjection = 1;
    s.mWidth = c.w;
    s.mHeight = c.h;
    // The return value is the limit itself, not a clamped size: it stays 4000 for a width of -3,
    // which becomes 1.
    EXPECT_EQ(Layout().ClampSize(s), 4000);
    EXPECT_EQ(Layout().mWidth, c.outW);
    EXPECT_EQ(Layout().mHeight, c.outH);
    EXPECT_EQ(Layout().mFillFaces, 1);
    EXPECT_EQ(Layout().mProjection, 1);
  }
}

TEST_F(CvQFileTexLayoutTest, OffsetsPlaceTheLayoutInThePicture) {
  CvMDocObj doc;
  CvMMeshObj* mesh = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  CvMFace* face = writertest::Faces(mesh)[0];
  struct Case {
    double uv[6];
    double offU, offV;
    int px[3], py[3];
  };
  // With the offsets, x is (u + offU) x 200 and y is (offV - v) x 100. In the third case u = -0.5
  // gives (-0.5 + 1) x 200 = 100. The first case expects offset 1 for v values of 0, 0 and 1, so
  // the V sum must come out negative when v is positive.
  const Case cases[] = {
      {{0, 0, 1, 0, 0, 1}, 0.0, 1.0, {0, 200, 0}, {100, 100, 0}},
      {{0, 0, 1, 0, 0, -1}, 0.0, 0.0, {0, 200, 0}, {0, 0, 100}},
      {{-1, 0, -0.5, 0, -1, 1}, 1.0, 1.0, {0, 100, 0}, {100, 100, 0}},
  };
  for (const Case& c : cases) {
    writertest::SetUV(face, c.uv[0], c.uv[1], c.uv[2], c.uv[3], c.uv[4], c.uv[5]);
    Lay(Layout(), {face}, 200, 100);
    EXPECT_EQ(Layout().mCornerCount, 3);
    EXPECT_EQ(Layout().mSumU, c.offU);
    EXPECT_EQ(Layout().mSumV, c.offV);
    for (int i = 0; i < 3; ++i) {
      int x, y;
      Layout().PixelOf(c.uv[2 * i], c.uv[2 * i + 1], &x, &y);
      EXPECT_EQ(x, c.px[i]);
      EXPECT_EQ(y, c.py[i]);
    }
  }
}

TEST_F(CvQFileTexLayoutTest, EdgesTakeTheirPensAndFillsTheMaterialColour) {
  CvMDocObj doc;
  CvMMeshObj* mesh = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}, 1, {{0.5, 1.0, 0.0}});
  CvMFace* face = writertest::Faces(mesh)[0];
  // Corners at pixels (10, 90), (90, 90), (10, 10) of a 100 x 100 picture.
  writertest::SetUV(face, 0.1, 0.1, 0.9, 0.1, 0.1, 0.9);
  CvMLine* lines[3];
  face->GetLines(lines);
  for (CvMLine* l : lines) {
    l->mColor[0] = 255;
    l->mColor[1] = 128;
    l->mColor[2] = 0;
  }
  // Edge-only: line colours scaled by 0.0039 x 255.
  mPrefs.mShowAttrCol = 0;
  CvImage picture = WhitePicture(100, 100);
  Lay(Layout(), {face}, 100, 100);
  Layout().DrawFace(picture, face);
  // 0.0039 x 255 is 0.9945, so 255 becomes 253.6 and is cut to 0xFD, and 128 becomes 127.3 and is
  // cut to 0x7F.
  EXPECT_EQ(PixelAt(picture, 50, 90), 0xFD7F00u) << "the bottom edge";
  EXPECT_EQ(PixelAt(picture, 10, 50), 0xFD7F00u) << "the left edge";
  EXPECT_EQ(PixelAt(picture, 30, 70), 0xFFFFFFu) << "inside stays white";
  EXPECT_EQ(PixelAt(picture, 50, 91), 0xFFFFFFu) << "a one-pixel pen";

  // Attribute colours: sharp blue, grouped in the group colour, else black;
  // a width of 3 draws three pixels across.
  mPrefs.mShowAttrCol = 1;
  // Bits 16 to 23 hold the pen width. They are cleared on all three lines, then the bottom edge
  // gets 3, which covers rows 89 to 91. The left edge keeps 0 and must still be drawn.
  for (CvMLine* l : lines) l->mFlags &= ~0x00FF0000u;
  lines[0]->mFlags |= kCvLineSharp | (3u << 16);
  picture = WhitePicture(100, 100);
  // Size and offsets are still those of the first drawing; only the picture is new.
  Layout().DrawFace(picture, face);
  EXPECT_EQ(PixelAt(picture, 50, 90), 0x0000FFu);
  EXPECT_EQ(PixelAt(picture, 50, 91), 0x0000FFu);
  EXPECT_EQ(PixelAt(picture, 50, 89), 0x0000FFu);
  EXPECT_EQ(PixelAt(picture, 10, 50), 0x000000u);

  // Fill mode: the material colour inside, a hidden diagonal outlined by
  // the fill's black pen only.
  lines[1]->mFlags |= kCvLineDiagonal;
  picture = WhitePicture(100, 100);
  Lay(Layout(), {face}, 100, 100, 1);
  Layout().DrawFace(picture, face);
  // The material's 0.5 becomes 127.5 and is cut to 0x7F.
  EXPECT_EQ(PixelAt(picture, 30, 70), 0x7FFF00u);
  EXPECT_EQ(PixelAt(picture, 50, 50), 0x000000u) << "the diagonal in the fill's outline";
  // The slanted edge runs along x = y, so (80, 20) lies outside the triangle and must stay white.
  EXPECT_EQ(PixelAt(picture, 80, 20), 0xFFFFFFu);
}

TEST_F(CvQFileTexLayoutTest, ExportWritesTheBitmapAndLeavesTheSceneAsItWas) {
  CvMDocObj doc;
  CvMMeshObj* small = BuildMesh(doc, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
  CvMMeshObj* large = BuildMesh(doc, {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}}, {{0, 1, 2}});
  const auto path = mTemp / "layout.bmp";

  // Nothing selected: nothing written, nothing changed.
  Write("layout.bmp", "previous");
  EXPECT_EQ(ThrownCode([&] {
              CvQFileTexLayout file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
              // An empty list leaves both offsets at 0; the call is here for the picture size.
              Lay(file, {}, 64, 32);
              file.Export(&doc);
            }),
            0);
  EXPECT_EQ(testsupport::ReadText(path), "previous");
  EXPECT_EQ(gGlobals.mErrorState, 0);

  // One object selected: a 64 x 32 24-bit picture, the projection undone.
  small->SetSelectedFlag(true);
  {
    CvQFileTexLayout file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    Lay(file, {}, 64, 32);
    file.Export(&doc);
  }
  const std::string bmp = testsupport::ReadText(path);
  // 64 pixels of 3 bytes make 192 bytes, already a multiple of 4, so the rows carry no padding
  // after the 54 header bytes.
  ASSERT_EQ(bmp.size(), 54u + 64 * 3 * 32);
  EXPECT_EQ(bmp.substr(0, 2), "BM");
  EXPECT_EQ(static_cast<uint8_t>(bmp[28]), 24);
  EXPECT_NE(bmp.find(std::string(3, '\0')), std::string::npos) << "some edge is drawn";
  // The faces had no corner coordinates before the export, so none may remain after it.
  for (CvMFace* f : writertest::Faces(small)) EXPECT_EQ(f->GetCornerUV(), nullptr);
  EXPECT_TRUE(mSink.messages.empty());

  // Two objects: the larger is laid out and the message follows.
  large->SetSelectedFlag(true);
  {
    CvQFileTexLayout file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    Lay(file, {}, 64, 32);
    file.Export(&doc);
  }
  // The list was empty after the first export, so this one message belongs to the export with two
  // objects.
  ASSERT_EQ(mSink.messages.size(), 1u);
  for (CvMFace* f : writertest::Faces(large)) EXPECT_EQ(f->GetCornerUV(), nullptr);
  EXPECT_EQ(gGlobals.mErrorState, 0);
}

}  // namespace file_tex_layout_test
