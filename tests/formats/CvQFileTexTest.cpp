/*
 * Checks the texture files written beside a scene, the 256-colour table behind the 8-bit bitmap,
 * the bitmaps of a view and of the current texture, and the plane fitted to a textured triangle.
 * Textures are filled from a function of the texel position, and the files are then compared byte
 * by byte. Pictures are stored bottom row first as R, G, B, A, so each format is checked for its
 * own row order, channel order and padding. The plane tests use no files and compare numbers with
 * a small tolerance.
 */
#include "formats/CvQFileTex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "PackageTestSupport.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvMClipboard.h"
#include "core/CvMShader.h"
#include "core/CvQFileKind.h"
#include "support/Bytes.h"
#include "support/VecExpect.h"

namespace file_tex_test {

using packagetest::Bytes;
using testsupport::ReadBytes;

// A w x h texture whose texel (x, y) (row 0 the bottom row) is given.
template <class F>
void FillTexture(CvImage& image, int w, int h, F texel) {
  // The old pixels are released before the pointer is overwritten, so one image can be filled
  // again within a test.
  image.FreePixels();
  image.mWidth = w;
  image.mHeight = h;
  image.mPixels = CvImageAllocPixels(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const std::array<uint8_t, 4> c = texel(x, y);
      std::memcpy(image.mPixels + (static_cast<size_t>(y) * w + x) * 4, c.data(), 4);
    }
}

using testsupport::Le16;
using testsupport::Le32;

class TextureFiles : public packagetest::TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // This number goes into the PPM and TGA names, as in scene2.ppm, but not into the name of the
    // 8-bit bitmap, scene.bmp.
    material.mExportIndex = 2;
    // One texel holds both bytes that PPM and TGA replace: 32 is written as 33 and 255 as 254.
    FillTexture(material.mTexture, 1, 1, [](int, int) { return std::array<uint8_t, 4>{32, 255, 0, 255}; });
  }
  // The texture switch as the scene writer at `mRoot/scene.pov` calls it.
  std::string Write(int kind) {
    const auto scene = (mRoot / "scene.pov").string();
    CvQFile stream(scene, CvQFile::kModeCreate | CvQFile::kModeWrite);
    // The texture's name and folder follow from mPath, so it has to be set before the call.
    stream.mPath = scene;
    std::string name;
    CvQFileKind::WriteTextureFile(stream, &material, kind, name);
    return name;
  }
  CvMShader material;
};

TEST_F(TextureFiles, OneTexelInEveryFormatWithSubstitutedBytes) {
  EXPECT_EQ(Write(kCvKindTexPpm), "scene2.ppm");
  const Bytes ppm = ReadBytes(mRoot / "scene2.ppm");
  const std::string text = "P6 1 1 255 ";
  Bytes expectedPpm(text.begin(), text.end());
  expectedPpm.insert(expectedPpm.end(), {33, 254, 0});
  EXPECT_EQ(ppm, expectedPpm);

  EXPECT_EQ(Write(kCvKindTexTga), "scene2.tga");
  const Bytes tga = ReadBytes(mRoot / "scene2.tga");
  // An 18-byte header comes first: type 2 is uncompressed colour, then a 1 x 1 size, 32 bits, and
  // 40, which marks the top row as first and 8 alpha bits. The texel follows as B, G, R, A, and
  // its alpha of 255 is replaced by 254 too.
  const Bytes expectedTga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 40, 0, 254, 33, 254};
  EXPECT_EQ(tga, expectedTga);

  EXPECT_EQ(Write(kCvKindTexBmp8), "scene.bmp");
  const Bytes bmp = ReadBytes(mRoot / "scene.bmp");
  // The header, 256 table entries of 4 bytes, and one index padded to a 4-byte row.
  ASSERT_EQ(bmp.size(), 54u + 1024u + 4u);
  EXPECT_EQ(Le32(bmp, 10), 54u + 1024u);
  // Nothing else came beside them: no temporary file is left, and the
  // scene stream, never closed, left none either.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(mRoot)) files += e.is_regular_file();
  EXPECT_EQ(files, 3);
}

TEST_F(TextureFiles, RowsGoTopFirstInPpmAndTga) {
  // Bottom row red, top row blue.
  FillTexture(material.mTexture, 1, 2, [](int, int y) {
    return y == 0 ? std::array<uint8_t, 4>{200, 0, 0, 10} : std::array<uint8_t, 4>{0, 0, 200, 20};
  });
  Write(kCvKindTexPpm);
  const Bytes ppm = ReadBytes(mRoot / "scene2.ppm");
  const Bytes ppmTail(ppm.end() - 6, ppm.end());
  EXPECT_EQ(ppmTail, (Bytes{0, 0, 200, 200, 0, 0}));
  Write(kCvKindTexTga);
  const Bytes tga = ReadBytes(mRoot / "scene2.tga");
  ASSERT_EQ(tga.size(), 18u + 8u);
  EXPECT_EQ(Le16(tga, 12), 1);
  EXPECT_EQ(Le16(tga, 14), 2);
  EXPECT_EQ(Bytes(tga.begin() + 18, tga.end()), (Bytes{200, 0, 0, 20, 0, 0, 200, 10}));
}

TEST_F(TextureFiles, EightBitRowsArePaddedAndColoursComeFromTheTable) {
  // Three texels: pure red, pure green, a mid grey.
  FillTexture(material.mTexture, 3, 2, [](int x, int) {
    return x == 0 ? std::array<uint8_t, 4>{255, 0, 0, 255}
                  : x == 1 ? std::array<uint8_t, 4>{0, 255, 0, 255} : std::array<uint8_t, 4>{96, 96, 96, 255};
  });
  Write(kCvKindTexBmp8);
  const Bytes bmp = ReadBytes(mRoot / "scene.bmp");
  ASSERT_EQ(bmp.size(), 54u + 1024u + 2u * 4u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  EXPECT_EQ(Le32(bmp, 2), bmp.size());
  EXPECT_EQ(Le32(bmp, 14), 40u);
  EXPECT_EQ(Le32(bmp, 18), 3u);
  EXPECT_EQ(Le32(bmp, 22), 2u);
  EXPECT_EQ(Le16(bmp, 26), 1);
  EXPECT_EQ(Le16(bmp, 28), 8);
  EXPECT_EQ(Le32(bmp, 30), 0u);
  EXPECT_EQ(Le32(bmp, 34), 8u);
  // The resolution and colour count fields at the end of the header stay zero.
  for (size_t i = 38; i < 54; ++i) EXPECT_EQ(bmp[i], 0) << i;
  const uint8_t* table = bmp.data() + 54;
  for (int row = 0; row < 2; ++row) {
    const uint8_t* bits = bmp.data() + 54 + 1024 + row * 4;
    // The index itself is free; what counts is the colour found through it, stored as B, G, R.
    // Pure 255 survives here, unlike in PPM and TGA.
    const uint8_t* red = table + 4 * bits[0];
    const uint8_t* green = table + 4 * bits[1];
    const uint8_t* grey = table + 4 * bits[2];
    EXPECT_EQ((Bytes{red[0], red[1], red[2]}), (Bytes{0, 0, 255}));
    EXPECT_EQ((Bytes{green[0], green[1], green[2]}), (Bytes{0, 255, 0}));
    EXPECT_EQ((Bytes{grey[0], grey[1], grey[2]}), (Bytes{96, 96, 96}));
    EXPECT_EQ(bits[3], 0);
  }
}

TEST(TexturePalette, EveryEntryIsItsOwnNearestAndOthersTakeTheClosest) {
  const uint8_t* p = CvTexturePalette();
  // This can hold only if no two entries share a colour, since equal entries would have to give
  // the same index.
  for (int i = 0; i < 256; ++i) EXPECT_EQ(CvTexturePaletteIndex(p[4 * i + 2], p[4 * i + 1], p[4 * i]), i) << i;
  // Against an exhaustive search on a spread of colours.
  for (int r = 0; r < 256; r += 17)
    for (int g = 3; g < 256; g += 23)
      for (int b = 7; b < 256; b += 29) {
        // The start value lies above the largest possible distance, 3 x 255 x 255 = 195075. The
        // steps of 17, 23 and 29 give 16 x 11 x 9 = 1584 colours.
        int best = 0, bestD = 1 << 30;
        for (int i = 0; i < 256; ++i) {
          const int d = (p[4 * i + 2] - r) * (p[4 * i + 2] - r) + (p[4 * i + 1] - g) * (p[4 * i + 1] - g) +
                        (p[4 * i] - b) * (p[4 * i] - b);
          if (d < bestD) bestD = d, best = i;
        }
        const int got = CvTexturePaletteIndex(r, g, b);
        const int gotD = (p[4 * got + 2] - r) * (p[4 * got + 2] - r) + (p[4 * got + 1] - g) * (p[4 * got + 1] - g) +
                         (p[4 * got] - b) * (p[4 * got] - b);
        // Distances are compared rather than indices, because two entries may be equally close and
        // either one is a right answer.
        EXPECT_EQ(gotD, bestD) << r << " " << g << " " << b << " " << best;
      }
}

TEST_F(TextureFiles, AFailedWriteLeavesThePreviousFile) {
  Write(kCvKindTexTga);
  const Bytes before = ReadBytes(mRoot / "scene2.tga");
  // A folder where the file's folder should be: the write cannot start.
  const auto blocked = (mRoot / "nofolder" / "scene.pov").string();
  // Cutting 18 characters removes "nofolder/scene.pov", so the stream itself opens in a folder
  // that exists and only mPath leads to the missing one.
  CvQFile stream(blocked.substr(0, blocked.size() - 18) + "/x.pov", CvQFile::kModeCreate | CvQFile::kModeWrite);
  stream.mPath = blocked;
  std::string name = "unchanged";
  EXPECT_THROW(CvQFileKind::WriteTextureFile(stream, &material, kCvKindTexTga, name), CvFileError);
  // The caller's name may change only after a successful write.
  EXPECT_EQ(name, "unchanged");
  EXPECT_EQ(ReadBytes(mRoot / "scene2.tga"), before);
}

TEST_F(TextureFiles, ViewPictureRowsArePaddedTo12BytesAtWidth3) {
  CvImage picture;
  FillTexture(picture, 3, 2, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(10 * x), static_cast<uint8_t>(100 + y), 50, 255};
  });
  const auto path = mRoot / "view.bmp";
  {
    CvQFileViewBMP file(path, CvQFile::kModeCreate | CvQFile::kModeWrite);
    EXPECT_EQ(file.WriteBitmap(picture), 1);
    file.CloseFile();
  }
  const Bytes bmp = ReadBytes(path);
  ASSERT_EQ(bmp.size(), 54u + 2u * 12u);
  EXPECT_EQ(Le32(bmp, 2), bmp.size());
  EXPECT_EQ(Le32(bmp, 10), 54u);
  EXPECT_EQ(Le16(bmp, 28), 24);
  EXPECT_EQ(Le32(bmp, 34), 24u);
  // Row 0 is the bottom row; B, G, R; three bytes of padding.
  EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 66), (Bytes{50, 100, 0, 50, 100, 10, 50, 100, 20, 0, 0, 0}));
  EXPECT_EQ(Bytes(bmp.begin() + 66, bmp.begin() + 69), (Bytes{50, 101, 0}));
}

TEST_F(TextureFiles, CurrentTextureIsWrittenOnlyWhenThereIsOne) {
  // The clipboard is shared by the whole process, so it is emptied here and again at the end to
  // keep other tests apart.
  CvMClipboard::Get().SetMaterial(nullptr, 0);
  const auto path = mRoot / "current.bmp";
  EXPECT_FALSE(CvQFileTexBMP(path).Write(nullptr));
  EXPECT_FALSE(std::filesystem::exists(path));

  CvImage image;
  FillTexture(image, 64, 64, [](int x, int y) {
    return std::array<uint8_t, 4>{static_cast<uint8_t>(x), static_cast<uint8_t>(y), 7, 255};
  });
  CvMClipboard::Get().SetMaterial(&image, 0);
  CvMClipTexture texture;
  ASSERT_TRUE(CvMClipboard::Get().GetMaterialTexture(texture));
  EXPECT_TRUE(CvQFileTexBMP(path).Write(nullptr));
  const Bytes bmp = ReadBytes(path);
  ASSERT_EQ(bmp.size(), 54u + static_cast<size_t>(texture.mWidth) * 3 * texture.mHeight);
  EXPECT_EQ(Le32(bmp, 18), static_cast<uint32_t>(texture.mWidth));
  EXPECT_EQ(bmp[54], 7);
  // Offset 3 x 5 + 2 is the red byte of the sixth pixel in the bottom row, which is the first byte
  // of the same texel in the clipboard's texture.
  EXPECT_EQ(bmp[54 + 3 * 5 + 2], texture.mPixels[4 * 5]);

  // Without drawn textures nothing is written.
  std::filesystem::remove(path);
  // The clipboard still holds a texture, so only the switch can stop this write. The earlier file
  // is removed first, or its presence would hide a mistake.
  CvQFileTexBMP withoutTextures(path);
  withoutTextures.mTexturesDrawn = false;
  EXPECT_FALSE(withoutTextures.Write(nullptr));
  EXPECT_FALSE(std::filesystem::exists(path));
  CvMClipboard::Get().SetMaterial(nullptr, 0);
}

// ---------------------------------------------------------------------------
// Texture plane

struct Plane {
  double scaleU, scaleV;
  CvVec3 origin, axisZ, axisX, axisY;
};

Plane Map(const double uv[6], const CvVec3 p[3]) {
  Plane r{};
  // The results come out in the order origin, Z, X, Y, with Z ahead of the other two axes.
  CvQFileKind::TexturePlaneMapping(uv, p, &r.scaleU, &r.scaleV, &r.origin, &r.axisZ, &r.axisX, &r.axisY);
  return r;
}

using testsupport::ExpectVec;

TEST(TexturePlaneMapping, RightAngledCornerGivesTheAxesAndScales) {
  const double uv[6] = {0, 0, 1, 0, 0, 1};
  const CvVec3 p[3] = {{0, 0, 0}, {2, 0, 0}, {0, 3, 0}};
  const Plane r = Map(uv, p);
  // The sign belongs to the scale and axis together: -2 times (-1, 0, 0) is (2, 0, 0), the step
  // from the first corner to the second for one unit of u.
  EXPECT_NEAR(r.scaleU, -2.0, 1e-9);
  EXPECT_NEAR(r.scaleV, 3.0, 1e-9);
  ExpectVec(r.origin, 0, 0, 0);
  ExpectVec(r.axisX, -1, 0, 0);
  ExpectVec(r.axisY, 0, 1, 0);
  ExpectVec(r.axisZ, 0, 0, 1);
}

TEST(TexturePlaneMapping, OriginIsThePointOfZeroTextureCoordinates) {
  // u runs along +x one unit per 4, v along +y one unit per 2; A sits at
  // (u, v) = (0.5, 0.25).
  const double uv[6] = {0.5, 0.25, 1.0, 0.25, 0.5, 0.75};
  const CvVec3 p[3] = {{10, 20, 5}, {12, 20, 5}, {10, 21, 5}};
  const Plane r = Map(uv, p);
  // From the first corner back to zero: x = 10 - 0.5 x 4 = 8 and y = 20 - 0.25 x 2 = 19.5.
  ExpectVec(r.origin, 8, 19.5, 5);
  // Only the size is compared, as the sign depends on which way the axis points.
  EXPECT_NEAR(std::fabs(r.scaleU), 4.0, 1e-9);
  EXPECT_NEAR(std::fabs(r.scaleV), 2.0, 1e-9);
}

TEST(TexturePlaneMapping, SkewedAndDegenerateCornersGiveFiniteOrthonormalFrames) {
  const double skewed[6] = {0, 0, 1, 0, 0.6, 1};
  const double obtuse[6] = {0, 0, 1, 0, -0.7, 1};
  // With all three corners at the same texture point no direction for u or v exists, yet the
  // result must still be finite with axes of length 1.
  const double equal[6] = {0.3, 0.3, 0.3, 0.3, 0.3, 0.3};
  const CvVec3 p[3] = {{0, 0, 0}, {2, 0.5, 0}, {0.2, 3, 1}};
  for (const double* uv : {skewed, obtuse, equal}) {
    const Plane r = Map(uv, p);
    for (double v : {r.scaleU, r.scaleV, r.origin.x, r.origin.y, r.origin.z, r.axisX.x, r.axisY.y, r.axisZ.z})
      EXPECT_TRUE(std::isfinite(v));
    EXPECT_NEAR(CvVec3Length(&r.axisX), 1.0, 1e-9);
    EXPECT_NEAR(CvVec3Length(&r.axisY), 1.0, 1e-9);
    EXPECT_NEAR(CvVec3Length(&r.axisZ), 1.0, 1e-9);
    EXPECT_NEAR(CvVec3Dot(&r.axisX, &r.axisY), 0.0, 1e-9);
    EXPECT_NEAR(CvVec3Dot(&r.axisY, &r.axisZ), 0.0, 1e-9);
  }
}

}  // namespace file_tex_test
