/*
 * Exercises CvMShader from construction through comparison, texture fitting, copying, undo
 * bookkeeping and alpha merging to JPEG and raw file handling. Helper functions build small images
 * with known bytes, and the tests then check single bytes of the result, so a wrong channel, row
 * order or shared buffer shows up. The code under test reads global state: the preferences
 * pointer, the pending error, the driver's texture size limit and a countdown that makes
 * allocations fail. The fixture sets a known starting point before a test and restores it
 * afterwards, and a derived fixture adds a temporary folder for the tests that touch the disk.
 */
#include "core/CvMShader.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/CvGlobals.h"
#include "core/CvJpeg.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "platform/CvGLWrap.h"
#include "support/TempFolder.h"

namespace fs = std::filesystem;

namespace shader_test {

// Fills an image of the given size with a pixel function of (x, y).
template <typename F>
void MakeImage(CvImage& image, int width, int height, F pixel) {
  // The old block has to go first, because mPixels is overwritten below and its address would be
  // lost.
  image.FreePixels();
  image.mWidth = width;
  image.mHeight = height;
  // Widening the first factor makes the whole product size_t arithmetic instead of int. The result
  // is unchecked, so this suits small test images.
  image.mPixels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* p = image.mPixels + (static_cast<size_t>(y) * width + x) * 4;
      pixel(x, y, p);
    }
}

// Alpha defaults to opaque, which tests using GiveTexture rely on when they expect HasAlpha to be
// false or an alpha byte of 255.
void Solid(CvImage& image, int width, int height, uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  MakeImage(image, width, height, [&](int, int, uint8_t* p) {
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  });
}

// A texture of exactly that size, set without fitting.
void GiveTexture(CvMShader& m, int width, int height, uint8_t value) {
  Solid(m.mTexture, width, height, value, value, value);
}

// Swaps in private preferences and resets the global state, so tests do not depend on their order.
// A test that needs a limit or a failing allocation sets it in its body and leaves the clean-up to
// TearDown.
class ShaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CvClearError();
    mSavedPrefs = gGlobals.mPrefs;
    gGlobals.mPrefs = &mPrefs;
    mPrefs.mLimitTexSize = 0;
    CvGlSetMaxTextureSize(2048);
  }
  void TearDown() override {
    // mPrefs dies with the fixture, so the global pointer must be put back before then or it would
    // dangle.
    gGlobals.mPrefs = mSavedPrefs;
    // Zero fails the next counted allocation and one lets a single allocation through first; -1
    // disarms the countdown for the tests that follow.
    CvMShader::sFailAllocCountdown = -1;
    CvGlResetMaxTextureSize();
    // An error left pending would reach the next test, where for instance Clone returns null while
    // one is set.
    CvClearError();
  }

  CvPrefs mPrefs;
  CvPrefs* mSavedPrefs = nullptr;
};

TEST_F(ShaderTest, Defaults) {
  CvMShaderList owner;
  CvMShader m(&owner);
  EXPECT_EQ(m.mMark, 0);
  EXPECT_EQ(m.mUndoState, kCvMNew);
  EXPECT_EQ(m.mAmbient.x, 0.5);
  EXPECT_EQ(m.mDiffuse.y, 0.75);
  EXPECT_EQ(m.mSpecular, 0.3);
  EXPECT_EQ(m.mSpareColour.z, 1.0);
  EXPECT_EQ(m.mOpacity, 1.0);
  EXPECT_EQ(m.mTexture.mPixels, nullptr);
  EXPECT_EQ(m.mTexKind, 0);
  EXPECT_EQ(m.mOwner, &owner);
  EXPECT_EQ(m.mOwnToneColours, 0);
  EXPECT_FALSE(m.mKeepRawTexture);
  EXPECT_EQ(m.mRawTexFile, nullptr);
  EXPECT_EQ(CvMShader().mOwner, nullptr);
  float a[4], d[4], s[4], e[4], shininess = 0;
  // Opacity must reach only the diffuse alpha: d[3] becomes 0.4 while the ambient, specular and
  // emissive alphas stay 1.
  m.mOpacity = 0.4;
  m.ToGlMaterial(a, d, s, &shininess, e);
  EXPECT_FLOAT_EQ(a[0], 0.5f);
  EXPECT_FLOAT_EQ(a[3], 1.0f);
  EXPECT_FLOAT_EQ(d[2], 0.75f);
  EXPECT_FLOAT_EQ(d[3], 0.4f);
  EXPECT_FLOAT_EQ(s[1], 0.3f);
  EXPECT_FLOAT_EQ(s[3], 1.0f);
  EXPECT_FLOAT_EQ(shininess, 15.0f);
  EXPECT_FLOAT_EQ(e[0], 0.0f);
  EXPECT_FLOAT_EQ(e[3], 1.0f);
}

// Pins down what the three comparisons look at. Equals with true considers just the texture and
// its kind, Equals with false adds the colours, specular and opacity, and QuickEquals passes over
// the spare and ambient colours. The 5e-9 row shows that values are compared with a tolerance, not
// bit by bit.
TEST_F(ShaderTest, EqualityRules) {
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(CvMShader&);
    bool equals, textureOnly, quick;
  };
  const Case cases[] = {
      {"nothing", [](CvMShader&) {}, true, true, true},
      {"spare colour", [](CvMShader& m) { m.mSpareColour.y = 0.2; }, false, true, true},
      {"ambient", [](CvMShader& m) { m.mAmbient.x = 0.9; }, false, true, true},
      {"diffuse", [](CvMShader& m) { m.mDiffuse.z = 0.1; }, false, true, false},
      {"specular", [](CvMShader& m) { m.mSpecular = 0.31; }, false, true, false},
      {"opacity", [](CvMShader& m) { m.mOpacity = 0.5; }, false, true, false},
      {"below tolerance", [](CvMShader& m) { m.mDiffuse.x += 5e-9; }, true, true, true},
      {"texture kind", [](CvMShader& m) { m.mTexKind = 1; }, false, false, false},
      {"texture on one side", [](CvMShader& m) { GiveTexture(m, 64, 64, 10); }, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh shaders per row keep one change from leaking into the next case.
    CvMShader a, b;
    c.change(b);
    EXPECT_EQ(a.Equals(b, false), c.equals);
    EXPECT_EQ(a.Equals(b, true), c.textureOnly);
    EXPECT_EQ(a.QuickEquals(b), c.quick);
  }
}

TEST_F(ShaderTest, TexturesCompareByTheirTexels) {
  CvMShader a, b;
  GiveTexture(a, 64, 64, 10);
  GiveTexture(b, 64, 64, 10);
  EXPECT_TRUE(a.Equals(b, false));
  // Byte 100 is the red channel of texel 25 (100 / 4), a single-step difference that the full
  // comparison must still notice.
  b.mTexture.mPixels[100] = 11;
  EXPECT_FALSE(a.Equals(b, false));
  // The texels have the same value as before, so just the height of 128 against 64 can make the
  // shaders differ.
  GiveTexture(b, 64, 128, 10);
  EXPECT_FALSE(a.Equals(b, true));
  EXPECT_FALSE(a.QuickEquals(b));
}

TEST_F(ShaderTest, QuickEqualsSamplesTheWholeTexture) {
  // 32 x 32: every texel is compared, the last one too.
  CvMShader a, b;
  GiveTexture(a, 32, 32, 10);
  GiveTexture(b, 32, 32, 10);
  // 32 x 32 gives 1024 texels, so 1023 is the last one and + 1 picks its green byte.
  b.mTexture.mPixels[1023 * 4 + 1] = 99;
  EXPECT_FALSE(a.QuickEquals(b));
  // 64 x 64: every fourth texel, up to the last row.
  GiveTexture(a, 64, 64, 10);
  GiveTexture(b, 64, 64, 10);
  // Texel 4092 is 4 x 1023, hence on the sampling grid; it lies in row 63, column 60 (63 x 64 +
  // 60).
  b.mTexture.mPixels[4092 * 4] = 99;
  EXPECT_FALSE(a.QuickEquals(b));
  EXPECT_FALSE(a.Equals(b, false));
  // The sampled texel is restored first, so that the difference at 4093 is the only one left.
  b.mTexture.mPixels[4092 * 4] = 10;
  b.mTexture.mPixels[4093 * 4] = 99;  // between samples: only the full comparison sees it
  EXPECT_TRUE(a.QuickEquals(b));
  EXPECT_FALSE(a.Equals(b, false));
}

// Sides grow to a power of two, with 64 as the smallest result here, and are then held to the
// limits. For example 100 x 30 becomes 128 x 64, and 3000 x 70 under limits of 512 x 1024 becomes
// 512 x 128. Width and height are fitted separately, so proportions may change.
TEST_F(ShaderTest, SetTextureFitsSides) {
  struct Case {
    int width, height, driverLimit, limitOn, limitX, limitY, outWidth, outHeight;
  };
  const Case cases[] = {
      {100, 30, 2048, 0, 512, 512, 128, 64},
      {300, 300, 2048, 1, 64, 64, 64, 64},
      {40, 40, 2048, 0, 512, 512, 64, 64},
      {300, 20, 1024, 0, 512, 512, 512, 64},
      {64, 256, 2048, 0, 512, 512, 64, 256},  // already fitted: kept as it is
      {3000, 70, 2048, 1, 512, 1024, 512, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    CvGlSetMaxTextureSize(c.driverLimit);
    mPrefs.mLimitTexSize = c.limitOn;
    mPrefs.mLimitTexSizeX = c.limitX;
    mPrefs.mLimitTexSizeY = c.limitY;
    CvImage image;
    // Four different channel values let the first and last byte checks below catch channels mixed
    // up by the scaling.
    Solid(image, c.width, c.height, 1, 2, 3, 4);
    CvMShader m;
    m.SetTexture(image);
    int height = 0, width = 0;
    // Height comes before width in this call; swapped arguments would compile without complaint.
    m.GetTextureSize(&height, &width);
    EXPECT_EQ(width, c.outWidth);
    EXPECT_EQ(height, c.outHeight);
    ASSERT_NE(m.mTexture.mPixels, nullptr);
    EXPECT_EQ(m.mTexture.mPixels[0], 1);
    EXPECT_EQ(m.mTexture.mPixels[m.mTexture.ByteCount() - 1], 4);
    // The shader must hold its own block even when no scaling was needed, since the local image
    // keeps its pixels.
    EXPECT_NE(m.mTexture.mPixels, image.mPixels);
  }
}

// The two allocations in SetTexture fail in different ways. Losing the scaled block throws and
// leaves the unscaled copy in place with no global error, while losing the first copy sets the
// global error without throwing and leaves no pixels.
TEST_F(ShaderTest, SetTextureThrowsWhenTheScaledBlockIsMissing) {
  CvImage image;
  Solid(image, 100, 30, 5, 5, 5);
  CvMShader m;
  CvMShader::sFailAllocCountdown = 1;  // the copy succeeds, the scaled block fails
  try {
    m.SetTexture(image);
    // FAIL returns from the test, so the checks after the catch run only when the exception was
    // really thrown.
    FAIL() << "no exception";
  } catch (const CvFileError& error) {
    EXPECT_EQ(error.code, -108);
  }
  EXPECT_EQ(m.mTexture.mWidth, 100);  // left as it was before the rescaling
  EXPECT_EQ(m.mTexture.mHeight, 30);
  ASSERT_NE(m.mTexture.mPixels, nullptr);
  EXPECT_EQ(m.mTexture.mPixels[0], 5);
  EXPECT_EQ(gGlobals.mErrorState, 0);
  // A failed first copy is an ordinary out-of-memory error.
  CvMShader::sFailAllocCountdown = 0;
  m.SetTexture(image);
  EXPECT_EQ(m.mTexture.mPixels, nullptr);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
}

// CopyTo takes over the source's owner but leaves the target's mPrev and mNext alone, so the
// target stays linked where it was. CopyToKeepOwner differs in leaving mOwner as well. Pixel and
// raw blocks must be duplicated, or two shaders would share one buffer.
TEST_F(ShaderTest, CopiesAreDeepAndKeepListPositions) {
  CvMShaderList meshA, meshB;
  CvMShader* source = new CvMShader(&meshA);
  meshA.PushFront(source);
  GiveTexture(*source, 64, 64, 7);
  source->mRawTexFile = static_cast<uint8_t*>(std::malloc(3));
  std::memcpy(source->mRawTexFile, "abc", 3);
  source->mRawTexSize = 3;
  source->mRawAlphaFile = static_cast<uint8_t*>(std::malloc(2));
  std::memcpy(source->mRawAlphaFile, "de", 2);
  source->mRawAlphaSize = 2;
  source->mDiffuse = {0.1, 0.2, 0.3};
  source->mMark = 42;

  CvMShader* target = new CvMShader(&meshB);
  meshB.PushFront(target);
  CvMShader* other = new CvMShader(&meshB);
  meshB.PushFront(other);  // list: other, target
  source->CopyTo(target);
  EXPECT_EQ(target->mOwner, &meshA);
  EXPECT_EQ(target->mPrev, other);
  EXPECT_EQ(target->mNext, nullptr);
  EXPECT_EQ(target->mMark, 42);
  EXPECT_EQ(target->mDiffuse.z, 0.3);
  ASSERT_NE(target->mTexture.mPixels, nullptr);
  EXPECT_NE(target->mTexture.mPixels, source->mTexture.mPixels);
  // Byte 4095 is the alpha of texel 1023, opaque because Solid defaults to 255.
  EXPECT_EQ(target->mTexture.mPixels[4095], 255);
  ASSERT_NE(target->mRawTexFile, nullptr);
  EXPECT_NE(target->mRawTexFile, source->mRawTexFile);
  EXPECT_EQ(std::memcmp(target->mRawTexFile, "abc", 3), 0);
  EXPECT_EQ(target->mRawAlphaSize, 2);

  source->CopyToKeepOwner(other);
  EXPECT_EQ(other->mOwner, &meshB);
  EXPECT_EQ(other->mNext, target);
  EXPECT_TRUE(other->Equals(*source, false));
}

TEST_F(ShaderTest, RawAlphaTravelsOnlyWithRawColour) {
  CvMShader source, target;
  // The bytes stay unset because just the pointer and the size are checked. With mRawTexFile null,
  // the copy must drop both.
  source.mRawAlphaFile = static_cast<uint8_t*>(std::malloc(2));
  source.mRawAlphaSize = 2;
  source.CopyTo(&target);
  EXPECT_EQ(target.mRawAlphaFile, nullptr);
  EXPECT_EQ(target.mRawAlphaSize, 0);
}

TEST_F(ShaderTest, CopyOutOfMemoryKeepsWhatWasCopied) {
  CvMShader source, target;
  GiveTexture(source, 64, 64, 1);
  source.mRawTexFile = static_cast<uint8_t*>(std::malloc(4));
  source.mRawTexSize = 4;
  CvMShader::sFailAllocCountdown = 1;  // pixels copied, raw bytes fail
  source.CopyTo(&target);
  EXPECT_NE(target.mTexture.mPixels, nullptr);
  EXPECT_EQ(target.mRawTexFile, nullptr);
  // The size has to be zero along with the null pointer, so that it does not describe a block that
  // was never made.
  EXPECT_EQ(target.mRawTexSize, 0);
  EXPECT_EQ(gGlobals.mErrorCode, kCvErrOutOfMemory);
  // While an error is pending no clone is made.
  EXPECT_EQ(source.Clone(), nullptr);
}

TEST_F(ShaderTest, CloneAndUndoBackup) {
  CvMShaderList undo;
  CvMShader m(&undo);
  // A new shader starts as kCvMNew, for which SaveState makes no backup, so the state is set by
  // hand to reach the backup path.
  m.mUndoState = kCvMUnchanged;
  m.SaveState();
  CvMShader* backup = undo.First();
  ASSERT_NE(backup, nullptr);
  // Shader and backup point at each other through mCopy, and both carry kCvMBackedUp; that state
  // is what turns the second SaveState into a no-op.
  EXPECT_EQ(m.mCopy, backup);
  EXPECT_EQ(backup->mCopy, &m);
  EXPECT_EQ(m.mUndoState, kCvMBackedUp);
  EXPECT_EQ(backup->mUndoState, kCvMBackedUp);
  EXPECT_EQ(backup->mOwner, &undo);
  m.SaveState();  // already backed up
  EXPECT_EQ(undo.CountElements(), 1);
  CvMShader fresh(&undo);  // new in this edit: no backup
  fresh.SaveState();
  EXPECT_EQ(undo.CountElements(), 1);
  // Locals are destroyed in reverse order, so m would go before undo. Clearing here removes the
  // backup while the shader its mCopy points to still exists.
  undo.Clear();
}

TEST_F(ShaderTest, DeleteMovesIntoTheUndoListOrDestroys) {
  CvMShaderList current, undo;
  // mOwner names the undo list although the shader is linked into current below. Delete uses it as
  // the destination, so membership and owner are separate things.
  CvMShader* created = new CvMShader(&undo);
  CvMShader* older = new CvMShader(&undo);
  older->mUndoState = kCvMUnchanged;
  current.PushFront(created);
  current.PushFront(older);
  created->Delete();
  older->Delete();
  EXPECT_TRUE(current.IsEmpty());
  // The shader deleted last is at the front of the undo list.
  EXPECT_EQ(undo.First(), older);
  EXPECT_EQ(older->mUndoState, kCvMDeleted);
  EXPECT_EQ(created->mUndoState, kCvMNewDeleted);
  EXPECT_EQ(undo.CountElements(), 2);

  CvMShaderList loose;
  CvMShader* ownerless = new CvMShader();
  loose.PushFront(ownerless);
  // The pointer must not be used after this call, unlike the two above, which live on in the undo
  // list.
  ownerless->Delete();  // destroyed at once
  EXPECT_TRUE(loose.IsEmpty());
}

// Without a texture, one is made at the image's size and filled with the diffuse colour, cut down
// to whole bytes: 0.5 x 255 = 127.5 gives 127 and 0.25 x 255 = 63.75 gives 63. Alpha is the
// inverted grey, 255 - 20 = 235, so dark areas stay opaque.
TEST_F(ShaderTest, AlphaFromImageWithoutTexture) {
  CvMShader m;
  m.mDiffuse = {0.5, 0.25, 1.0};
  CvImage image;
  MakeImage(image, 64, 64, [](int x, int, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 3);
    p[1] = 30;
    p[2] = 0;
    p[3] = 255;
  });
  m.SetAlphaFromImage(image);
  ASSERT_NE(m.mTexture.mPixels, nullptr);
  EXPECT_EQ(m.mTexture.mWidth, 64);
  const uint8_t* texel = m.mTexture.mPixels + 10 * 4;  // x = 10: grey (30 + 30 + 0) / 3 = 20
  EXPECT_EQ(texel[0], 127);
  EXPECT_EQ(texel[1], 63);
  EXPECT_EQ(texel[2], 255);
  EXPECT_EQ(texel[3], 235);
  // Opacity drops from its default of 1.0 once the texture carries alpha.
  EXPECT_DOUBLE_EQ(m.mOpacity, 0.99);
  EXPECT_TRUE(m.HasAlpha());
}

TEST_F(ShaderTest, AlphaFromImageOntoTexture) {
  CvMShader m;
  GiveTexture(m, 64, 64, 200);
  CvImage image;
  Solid(image, 32, 32, 90, 90, 90);  // resized to the texture's size first
  // The resizing happens in the caller's image, which is 64 wide afterwards. The texture keeps its
  // colour of 200 and just alpha changes, to 255 - 90 = 165.
  m.SetAlphaFromImage(image);
  EXPECT_EQ(image.mWidth, 64);
  EXPECT_EQ(m.mTexture.mPixels[0], 200);
  EXPECT_EQ(m.mTexture.mPixels[3], 165);
  EXPECT_EQ(m.mTexture.mPixels[64 * 64 * 4 - 1], 165);
  EXPECT_DOUBLE_EQ(m.mOpacity, 0.99);
}

TEST_F(ShaderTest, MergeAlphaAndTexelHelpers) {
  CvMShader m;
  GiveTexture(m, 64, 64, 0);
  EXPECT_FALSE(m.HasAlpha());
  EXPECT_TRUE(m.IsTextureUniform());
  // Red sits in the lowest byte of the packed colour, so 0x332211 stores 0x11 first. Alpha is
  // neither changed here nor included in FirstTexelColour.
  m.FillTextureColour(0x332211);
  EXPECT_EQ(m.FirstTexelColour(), 0x332211);
  EXPECT_EQ(m.mTexture.mPixels[0], 0x11);
  EXPECT_EQ(m.mTexture.mPixels[2], 0x33);
  EXPECT_EQ(m.mTexture.mPixels[3], 255);
  m.mTexture.mPixels[4 * 4000 + 1] = 0;
  EXPECT_FALSE(m.IsTextureUniform());
  CvImage alpha;
  // Only the first byte is written, and that is the one merged. It is taken as it is, so x = 5
  // gives alpha 5, without the inversion SetAlphaFromImage applies.
  MakeImage(alpha, 64, 64, [](int x, int, uint8_t* p) { p[0] = static_cast<uint8_t>(x); });
  m.MergeAlphaChannel(alpha);
  // The merge uses up the caller's image; its pixels are gone afterwards.
  EXPECT_EQ(alpha.mPixels, nullptr);
  EXPECT_EQ(m.mTexture.mPixels[5 * 4 + 3], 5);
  EXPECT_TRUE(m.HasAlpha());
  m.FreeTexture();
  // The width survives FreeTexture, so a non-zero size does not prove that there are pixels.
  EXPECT_EQ(m.mTexture.mWidth, 64);
  EXPECT_FALSE(m.HasAlpha());
}

// The first argument is the row length in bytes, the second the number of rows. With three rows
// the middle one stays put; the same six bytes are then read as two rows of three, {3, 3, 2} and
// {2, 1, 1}, which swap.
TEST(FlipRows, ReversesRowOrder) {
  uint8_t rows[] = {1, 1, 2, 2, 3, 3};
  FlipRowsVertically(2, 3, rows);
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 6), (std::vector<uint8_t>{3, 3, 2, 2, 1, 1}));
  FlipRowsVertically(3, 2, rows);
  EXPECT_EQ(std::vector<uint8_t>(rows, rows + 6), (std::vector<uint8_t>{2, 1, 1, 3, 3, 2}));
}

class ShaderFileTest : public ShaderTest {
 protected:
  void SetUp() override {
    ShaderTest::SetUp();
  }
  void TearDown() override {
    ShaderTest::TearDown();
  }
  // Must be declared before mDir, since members are initialised in declaration order and mDir
  // takes its path from here.
  testsupport::TempFolder mTempFolder{"cvshader"};
  const fs::path mDir = mTempFolder.Path();
};

// A 64 x 64 texture: red rises to the right, green to the top; alpha falls
// to the right.
void GradientTexture(CvMShader& m) {
  // The largest product is 63 x 4 = 252, so nothing wraps in a byte, and alpha runs from 255 down
  // to 3.
  MakeImage(m.mTexture, 64, 64, [](int x, int y, uint8_t* p) {
    p[0] = static_cast<uint8_t>(x * 4);
    p[1] = static_cast<uint8_t>(y * 4);
    p[2] = 50;
    p[3] = static_cast<uint8_t>(255 - x * 4);
  });
}

TEST_F(ShaderFileTest, TextureJpegRoundTripThroughRawBytes) {
  CvMShader source;
  GradientTexture(source);
  source.SaveTextureJpeg(mDir / "t.jpg", false, 72);
  source.SaveTextureJpeg(mDir / "t_a.jpg", true, 72);

  // The morph reader keeps the file bytes; decoding comes later.
  CvMShader m;
  m.mRawTexFile = CvMShader::ReadWholeFile(mDir / "t.jpg", &m.mRawTexSize);
  m.mRawAlphaFile = CvMShader::ReadWholeFile(mDir / "t_a.jpg", &m.mRawAlphaSize);
  ASSERT_NE(m.mRawTexFile, nullptr);
  ASSERT_NE(m.mRawAlphaFile, nullptr);
  EXPECT_EQ(static_cast<uintmax_t>(m.mRawTexSize), fs::file_size(mDir / "t.jpg"));
  m.DecodeRawTextures();
  EXPECT_EQ(m.mRawTexFile, nullptr);
  EXPECT_EQ(m.mRawTexSize, 0);
  EXPECT_EQ(m.mRawAlphaFile, nullptr);
  ASSERT_EQ(m.mTexture.mWidth, 64);
  ASSERT_EQ(m.mTexture.mHeight, 64);
  int worst = 0;
  for (size_t i = 0; i < m.mTexture.ByteCount(); ++i)
    worst = std::max(worst, std::abs(m.mTexture.mPixels[i] - source.mTexture.mPixels[i]));
  // A missed vertical flip could not pass: green is 0 in the first row and 252 in the last, far
  // beyond a difference of 6.
  EXPECT_LE(worst, 6);  // same row order, colours and alpha within JPEG's tolerance
}

// A bad raw file must not spoil what is usable: a mismatched alpha picture is dropped while the
// colours are kept, and undecodable colour bytes leave the existing texture alone. The raw blocks
// are released in both cases.
TEST_F(ShaderFileTest, MismatchedOrBrokenRawFilesAreLeftOut) {
  CvMShader big, small;
  GradientTexture(big);
  GiveTexture(small, 16, 16, 9);
  big.SaveTextureJpeg(mDir / "big.jpg", false, 72);
  small.SaveTextureJpeg(mDir / "small.jpg", true, 72);
  CvMShader m;
  m.mRawTexFile = CvMShader::ReadWholeFile(mDir / "big.jpg", &m.mRawTexSize);
  m.mRawAlphaFile = CvMShader::ReadWholeFile(mDir / "small.jpg", &m.mRawAlphaSize);
  m.DecodeRawTextures();
  ASSERT_EQ(m.mTexture.mWidth, 64);
  EXPECT_FALSE(m.HasAlpha());  // the 16 x 16 alpha picture does not fit
  EXPECT_EQ(m.mRawAlphaFile, nullptr);

  CvMShader broken;
  GiveTexture(broken, 64, 64, 3);
  broken.mRawTexFile = static_cast<uint8_t*>(std::malloc(10));
  // A JPEG stream starts with FF D8, so ten FF bytes cannot be decoded.
  std::memset(broken.mRawTexFile, 0xFF, 10);
  broken.mRawTexSize = 10;
  broken.DecodeRawTextures();
  EXPECT_EQ(broken.mRawTexFile, nullptr);
  ASSERT_NE(broken.mTexture.mPixels, nullptr);
  EXPECT_EQ(broken.mTexture.mPixels[0], 3);  // texture untouched
}

TEST_F(ShaderFileTest, FailedTextureWritesThrow) {
  CvMShader m;
  GradientTexture(m);
  try {
    m.SaveTextureJpeg(mDir / "missing" / "t.jpg", false, 72);
    FAIL() << "no exception";
  } catch (const CvFileError& error) {
    EXPECT_EQ(error.code, kCvFileCannotOpen);
  }
  CvMShader::sFailAllocCountdown = 0;
  try {
    m.SaveTextureJpeg(mDir / "t.jpg", false, 72);
    FAIL() << "no exception";
  } catch (const CvFileError& error) {
    EXPECT_EQ(error.code, -108);
  }
  // The allocation failure has to come before the file is created, otherwise an empty or partial
  // picture would remain.
  EXPECT_FALSE(fs::exists(mDir / "t.jpg"));
  // Green is 0 in row 0 and 252 in row 63; a flip left behind by either failed save would exchange
  // the two.
  EXPECT_EQ(m.mTexture.mPixels[1], 0);  // rows still bottom-up
  EXPECT_EQ(m.mTexture.mPixels[63 * 64 * 4 + 1], 252);
}

TEST_F(ShaderFileTest, ReadWholeFileRefusesWhatIsNotAPlainFile) {
  int32_t size = -1;
  EXPECT_EQ(CvMShader::ReadWholeFile(mDir / "none", &size), nullptr);
  EXPECT_EQ(CvMShader::ReadWholeFile(mDir, &size), nullptr);
  EXPECT_EQ(CvMShader::ReadWholeFile("/dev/zero", &size), nullptr);
  // The size is written on success only, so after a null result it still holds the caller's
  // earlier value.
  EXPECT_EQ(size, -1);
  {
    // The inner scope closes the stream, which flushes the bytes before the file is read back.
    std::ofstream out(mDir / "f", std::ios::binary);
    out << "hello";
  }
  uint8_t* block = CvMShader::ReadWholeFile(mDir / "f", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(size, 5);
  EXPECT_EQ(std::memcmp(block, "hello", 5), 0);
  // The caller owns the returned block and releases it with free.
  std::free(block);
  // Above 256 MiB (a sparse file costs nothing).
  {
    std::ofstream out(mDir / "huge", std::ios::binary);
  }
  // 256 x 2^20 + 1 bytes is a single byte above the limit, which tests the exact boundary.
  fs::resize_file(mDir / "huge", (uintmax_t{256} << 20) + 1);
  EXPECT_EQ(CvMShader::ReadWholeFile(mDir / "huge", &size), nullptr);
  EXPECT_EQ(size, 5);
}

}  // namespace shader_test
