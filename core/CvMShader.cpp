/*
 * Manages a material's colours, its RGBA texture and the raw JPEG blocks that may stand in for the
 * texture until it is decoded. Pixels arrive through SetTexture or SetAlphaFromImage, or from raw
 * blocks that DecodeRawTextures decodes and then frees; SaveTextureJpeg writes them out again. The
 * material owns these malloc'd blocks, so code that replaces one must free the old one. SaveState
 * and Delete put backups and removed materials into the owner's list, with mUndoState and mCopy
 * recording what each entry is and where it belongs.
 */
#include "core/CvMShader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/CvErrorState.h"
#include "core/CvFileOpen.h"
#include "core/CvGlobals.h"
#include "core/CvJpeg.h"
#include "core/CvMFace.h"
#include "core/CvOwned.h"
#include "core/CvPrefs.h"
#include "core/CvQFile.h"
#include "platform/CvTextureFit.h"

namespace {

// An absolute limit for each component: 0.5 and 0.500000005 count as equal, 0.5 and 0.50000002 do
// not.
constexpr double kColourTolerance = 1e-8;
// 268435456 bytes, which keeps every accepted length within the int32_t that ReadWholeFile
// reports.
constexpr int64_t kMaxWholeFile = int64_t{256} << 20;
// QuickEquals compares about this many texels, spread over the texture.
constexpr size_t kQuickSamples = 1024;

// Faces ask whether their material is textured through this hook (tests
// answer it for materials without pixels).
[[maybe_unused]] const bool kHooksInstalled = [] {
  // The constant exists for its initialiser's side effect: the hook is assigned while this unit's
  // statics are set up. Its value is never read.
  gCvMShaderHooks.mHasTexturePixels = [](const CvMShader* s) { return s->mTexture.mPixels != nullptr; };
  return true;
}();

uint8_t* Allocate(size_t size) {
  // With the countdown at 2, two allocations succeed and the third fails. The first test stops the
  // decrement at -1, so later calls succeed again.
  if (CvMShader::sFailAllocCountdown >= 0 && CvMShader::sFailAllocCountdown-- == 0) return nullptr;
  // malloc(0) may return null, so an empty request takes one byte; a null result then always means
  // failure.
  return static_cast<uint8_t*>(std::malloc(size ? size : 1));
}

// An empty source gives a valid block that the caller must still free, and `source` is then not
// read.
uint8_t* CopyBlock(const uint8_t* source, size_t size) {
  uint8_t* block = Allocate(size);
  if (block && size) std::memcpy(block, source, size);
  return block;
}

// A NaN component makes the comparison false, so such a colour does not even equal itself.
bool NearlyEqual(const CvVec3& a, const CvVec3& b) {
  return std::fabs(a.x - b.x) <= kColourTolerance && std::fabs(a.y - b.y) <= kColourTolerance &&
         std::fabs(a.z - b.z) <= kColourTolerance;
}

bool NearlyEqual(double a, double b) { return std::fabs(a - b) <= kColourTolerance; }

// Steps 3 and 4 shared by Equals and QuickEquals: whether the textures count
// as equal; `step` is the texel stride of the comparison (1 compares all).
bool TexturesEqual(const CvImage& a, const CvImage& b, bool sampled) {
  // The sizes are not compared here: FreeTexture leaves them behind, and two materials without
  // pixels are equal whatever they remember.
  if (!a.mPixels && !b.mPixels) return true;
  if (!a.mPixels || !b.mPixels) return false;
  if (a.mWidth != b.mWidth || a.mHeight != b.mHeight) return false;
  const size_t texels = a.ByteCount() / 4;
  if (!sampled) return std::memcmp(a.mPixels, b.mPixels, texels * 4) == 0;
  // A 256 x 256 texture has 65536 texels, so the step is 64. Below 2048 texels the division gives
  // 1 or 0, and every texel is compared.
  const size_t step = std::max<size_t>(1, texels / kQuickSamples);
  for (size_t i = 0; i < texels; i += step)
    if (std::memcmp(a.mPixels + i * 4, b.mPixels + i * 4, 4) != 0) return false;
  return true;
}

// Replaces `texture` by a copy of `image`, keeping its size even when it has
// no pixels; true when pixels were copied (false, with the error state set,
// when memory ran out).
bool CopyImage(const CvImage& image, CvImage& texture) {
  // The old pixels go before the image is read, so `image` must not be `texture` itself.
  texture.FreePixels();
  texture.mWidth = image.mWidth;
  texture.mHeight = image.mHeight;
  // An empty image also returns false but sets no error, so a caller that must tell the two cases
  // apart has to look at the error state.
  if (!image.mPixels || image.mWidth <= 0 || image.mHeight <= 0) return false;
  texture.mPixels = CopyBlock(image.mPixels, image.ByteCount());
  if (!texture.mPixels) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

}  // namespace

CvMShader::~CvMShader() {
  mTexture.FreePixels();
  FreeRawBlocks();
}

void CvMShader::Init(CvMShaderList* owner) {
  mAmbient = {0.5, 0.5, 0.5};
  mDiffuse = {0.75, 0.75, 0.75};
  mSpecular = 0.3;
  mSpareColour = {1.0, 1.0, 1.0};
  mOpacity = 1.0;
  mTexture.FreePixels();
  mTexture.mWidth = 0;
  mTexture.mHeight = 0;
  mTexKind = 0;
  mOwner = owner;
  mExportIndex = 0;
  mOwnToneColours = 0;
  mToneDark = {0.0, 0.0, 0.0};
  mToneHighlight = {0.0, 0.0, 0.0};
  mKeepRawTexture = false;
  // Init also runs from the constructors, where the raw pointers are null from their member
  // initialisers; without those, this would free garbage.
  FreeRawBlocks();
  mRawTexSize = 0;
  mRawAlphaSize = 0;
}

// The pointers are cleared so that a second call is harmless. The sizes are left alone, and Init
// and CopyTo reset them themselves.
void CvMShader::FreeRawBlocks() {
  std::free(mRawTexFile);
  std::free(mRawAlphaFile);
  mRawTexFile = nullptr;
  mRawAlphaFile = nullptr;
}

// Fields are copied one by one, so a new field must be added here or copies will lack it. The
// target must be another material, because its blocks are freed before the source's are read.
void CvMShader::CopyTo(CvMShader* target) const {
  CvMElement* prev = target->mPrev;
  CvMElement* next = target->mNext;
  target->mTexture.FreePixels();
  target->FreeRawBlocks();

  target->mMark = mMark;
  target->mUndoState = mUndoState;
  target->mCopy = mCopy;
  target->mPrev = prev;
  target->mNext = next;
  target->mAmbient = mAmbient;
  target->mDiffuse = mDiffuse;
  target->mSpecular = mSpecular;
  target->mSpareColour = mSpareColour;
  target->mOpacity = mOpacity;
  target->mTexture.mWidth = mTexture.mWidth;
  target->mTexture.mHeight = mTexture.mHeight;
  target->mTexKind = mTexKind;
  target->mOwner = mOwner;
  target->mExportIndex = mExportIndex;
  target->mOwnToneColours = mOwnToneColours;
  target->mToneDark = mToneDark;
  target->mToneHighlight = mToneHighlight;
  target->mKeepRawTexture = mKeepRawTexture;
  // Sizes follow the blocks actually copied below.
  target->mRawTexSize = 0;
  target->mRawAlphaSize = 0;

  if (mTexture.mPixels) {
    // An error that is already pending ends the copy here: the target then has the colours and the
    // texture size but no pixels.
    if (CvPending()) return;
    target->mTexture.mPixels = CopyBlock(mTexture.mPixels, mTexture.ByteCount());
    if (!target->mTexture.mPixels) {
      CvOutOfMemory();
      return;
    }
  }
  if (mRawTexFile) {
    if (CvPending()) return;
    // A negative size is taken as 0; cast directly to size_t it would become a huge length.
    target->mRawTexFile = CopyBlock(mRawTexFile, static_cast<size_t>(std::max(mRawTexSize, 0)));
    if (!target->mRawTexFile) {
      CvOutOfMemory();
      return;
    }
    target->mRawTexSize = mRawTexSize;
    // The alpha file is copied only along with a colour file, as DecodeRawTextures ignores it
    // without one.
    if (mRawAlphaFile) {
      target->mRawAlphaFile = CopyBlock(mRawAlphaFile, static_cast<size_t>(std::max(mRawAlphaSize, 0)));
      if (!target->mRawAlphaFile) {
        CvOutOfMemory();
        return;
      }
      target->mRawAlphaSize = mRawAlphaSize;
    }
  }
}

// Needed when the target belongs to another mesh: its later SaveState and Delete must use that
// mesh's list, not the source's.
void CvMShader::CopyToKeepOwner(CvMShader* target) const {
  CvMShaderList* owner = target->mOwner;
  CopyTo(target);
  target->mOwner = owner;
}

CvMShader* CvMShader::Clone() { return CvMCow::CloneElement(this); }

void CvMShader::SaveState() {
  if (mUndoState == kCvMNew || mUndoState == kCvMBackedUp) return;
  CvMShader* clone = Clone();
  // The state has not changed yet, so after a failed clone a later SaveState tries again.
  if (!clone || CvPending()) return;
  // The backup points back at the live material it was taken from.
  clone->mCopy = this;
  mUndoState = kCvMBackedUp;
  clone->mUndoState = kCvMBackedUp;
  CV_ASSERT(mOwner != nullptr);
  mOwner->PushFront(clone);
}

void CvMShader::Delete() {
  // Taken before unlinking, while the links still show where the material stands in its list.
  CvMElement* const place = CvMListOps::PlaceOf(this);
  UnlinkFromList();
  if (!mOwner) {
    // The object is gone after this, so callers must not touch the material once Delete returns.
    delete this;
    return;
  }
  mUndoState = mUndoState == kCvMNew ? kCvMNewDeleted : kCvMDeleted;
  // For a deleted material mCopy holds its former place in the list, not a partner material as in
  // a backup.
  mCopy = place;
  mOwner->PushFront(this);
}

void CvMShader::ToGlMaterial(float ambient[4], float diffuse[4], float specular[4], float* shininess,
                             float emission[4]) const {
  ambient[0] = static_cast<float>(mAmbient.x);
  ambient[1] = static_cast<float>(mAmbient.y);
  ambient[2] = static_cast<float>(mAmbient.z);
  ambient[3] = 1.0f;
  diffuse[0] = static_cast<float>(mDiffuse.x);
  diffuse[1] = static_cast<float>(mDiffuse.y);
  diffuse[2] = static_cast<float>(mDiffuse.z);
  // OpenGL lighting takes the final alpha from the diffuse colour, so this is where the opacity
  // takes effect.
  diffuse[3] = static_cast<float>(mOpacity);
  // One value drives both strength and shininess: the default 0.3 gives a grey of 0.3 and a
  // shininess of 15.
  specular[0] = specular[1] = specular[2] = static_cast<float>(mSpecular);
  specular[3] = 1.0f;
  *shininess = static_cast<float>(50.0 * mSpecular);
  emission[0] = emission[1] = emission[2] = 0.0f;
  emission[3] = 1.0f;
}

void CvMShader::SetTexture(const CvImage& image) {
  // After an empty image or a failed copy the previous texture is already gone, and the material
  // has no pixels.
  if (!CopyImage(image, mTexture)) return;
  int width = 0, height = 0;
  // Each side is fitted on its own, so the picture's proportions may change.
  GlTextureSize(image.mWidth, &width);
  GlTextureSize(image.mHeight, &height);
  const CvPrefs* prefs = gGlobals.mPrefs;
  if (prefs && prefs->mLimitTexSize) {
    // The cap comes after the fitting and is not rounded again, so the side stays a power of two
    // only if the preference value is one.
    width = std::min(width, prefs->mLimitTexSizeX);
    height = std::min(height, prefs->mLimitTexSizeY);
  }
  if (width == mTexture.mWidth && height == mTexture.mHeight) return;
  // The cast makes the whole product size_t arithmetic, so it does not overflow int.
  CvMallocPtr<uint8_t[]> scaled(Allocate(static_cast<size_t>(width) * height * 4));
  if (!scaled) throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  if (GlScaleImage(6, mTexture.mWidth, mTexture.mHeight, 0, mTexture.mPixels, width, height, scaled.get()) != 0)
    throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  // The unscaled pixels are released only once scaling has succeeded; both throws above leave the
  // texture usable.
  std::free(mTexture.mPixels);
  mTexture.mPixels = scaled.release();
  mTexture.mWidth = width;
  mTexture.mHeight = height;
}

// Height comes first in the parameter list, unlike the width-first order of most calls here.
void CvMShader::GetTextureSize(int* height, int* width) const {
  *height = mTexture.mHeight;
  *width = mTexture.mWidth;
}

void CvMShader::FreeTexture() { mTexture.FreePixels(); }

// One texel with alpha below 255 is enough; an opaque texture is scanned to its end. The external
// texture writer uses the answer to decide whether to write a second file.
bool CvMShader::HasAlpha() const {
  if (!mTexture.mPixels || mTexture.mHeight <= 0 || mTexture.mWidth <= 0) return false;
  const size_t bytes = mTexture.ByteCount();
  for (size_t i = 3; i < bytes; i += 4)
    if (mTexture.mPixels[i] != 255) return true;
  return false;
}

// The tone colours, mOwnToneColours and the raw blocks are not compared, so materials that differ
// only there are equal.
bool CvMShader::Equals(const CvMShader& other, bool textureOnly) const {
  if (mTexKind != other.mTexKind) return false;
  if (!textureOnly &&
      !(NearlyEqual(mAmbient, other.mAmbient) && NearlyEqual(mDiffuse, other.mDiffuse) &&
        NearlyEqual(mSpecular, other.mSpecular) && NearlyEqual(mSpareColour, other.mSpareColour) &&
        NearlyEqual(mOpacity, other.mOpacity)))
    return false;
  return TexturesEqual(mTexture, other.mTexture, false);
}

// False here means Equals with all colours is false too. True is only a hint, since ambient, spare
// colour and the texels between samples are not looked at.
bool CvMShader::QuickEquals(const CvMShader& other) const {
  if (mTexKind != other.mTexKind) return false;
  if (!(NearlyEqual(mDiffuse, other.mDiffuse) && NearlyEqual(mSpecular, other.mSpecular) &&
        NearlyEqual(mOpacity, other.mOpacity)))
    return false;
  return TexturesEqual(mTexture, other.mTexture, true);
}

void CvMShader::SetAlphaFromImage(CvImage& image) {
  if (mTexture.mPixels) {
    CvImageResize(image, mTexture.mWidth, mTexture.mHeight);
    // The resize may not have delivered the wanted size; without this test the loop could read
    // past the image.
    if (!image.mPixels || image.mWidth != mTexture.mWidth || image.mHeight != mTexture.mHeight) return;
    const size_t bytes = mTexture.ByteCount();
    for (size_t i = 0; i < bytes; i += 4) {
      const uint8_t* p = image.mPixels + i;
      // Dark becomes opaque and light transparent: black gives 255, white 0, and (30, 60, 90)
      // averages 60 and gives 195.
      mTexture.mPixels[i + 3] = static_cast<uint8_t>(255 - (p[0] + p[1] + p[2]) / 3);
    }
  } else {
    if (!CopyImage(image, mTexture)) return;
    CvImageFitTextureLimit(mTexture);
    if (CvPending() || !mTexture.mPixels) return;
    // The fraction is cut off, not rounded: 0.75 gives 191.25 and is stored as 191.
    const uint8_t r = static_cast<uint8_t>(static_cast<int>(mDiffuse.x * 255.0));
    const uint8_t g = static_cast<uint8_t>(static_cast<int>(mDiffuse.y * 255.0));
    const uint8_t b = static_cast<uint8_t>(static_cast<int>(mDiffuse.z * 255.0));
    const size_t bytes = mTexture.ByteCount();
    for (size_t i = 0; i < bytes; i += 4) {
      uint8_t* p = mTexture.mPixels + i;
      // The alpha must be worked out before the next lines overwrite the grey it comes from.
      p[3] = static_cast<uint8_t>(255 - (p[0] + p[1] + p[2]) / 3);
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
  // Reached only when alpha was really written; the early returns above leave the opacity as it
  // was.
  mOpacity = 0.99;
}

void CvMShader::MergeAlphaChannel(CvImage& image) {
  CV_ASSERT(image.mWidth == mTexture.mWidth && image.mHeight == mTexture.mHeight);
  if (mTexture.mPixels && image.mPixels) {
    const size_t bytes = mTexture.ByteCount();
    // One channel is enough because the grey JPEGs from SaveTextureJpeg repeat the alpha in all
    // three. It is not inverted, unlike in SetAlphaFromImage.
    for (size_t i = 0; i < bytes; i += 4) mTexture.mPixels[i + 3] = image.mPixels[i];
  }
  image.FreePixels();
}

int CvMShader::FirstTexelColour() const {
  const uint8_t* p = mTexture.mPixels;
  // A texel of (10, 20, 30) gives 0x1E140A, the layout FillTextureColour takes apart again.
  return p[0] | p[1] << 8 | p[2] << 16;
}

void CvMShader::FillTextureColour(int colour) {
  const size_t bytes = mTexture.ByteCount();
  for (size_t i = 0; i < bytes; i += 4) {
    mTexture.mPixels[i] = static_cast<uint8_t>(colour & 255);
    mTexture.mPixels[i + 1] = static_cast<uint8_t>(colour >> 8 & 255);
    mTexture.mPixels[i + 2] = static_cast<uint8_t>(colour >> 16 & 255);
  }
}

bool CvMShader::IsTextureUniform() const {
  const size_t bytes = mTexture.ByteCount();
  const uint8_t* p = mTexture.mPixels;
  // The comparison starts at the second texel, so a texture of one texel is uniform. Differences
  // in alpha do not count.
  for (size_t i = 4; i < bytes; i += 4)
    if (p[i] != p[0] || p[i + 1] != p[1] || p[i + 2] != p[2]) return false;
  return true;
}

void CvMShader::SaveTextureJpeg(const std::filesystem::path& path, bool alphaAsGrey, int density) {
  // Having nothing to write is not an error: no file is made and nothing is thrown.
  if (!mTexture.mPixels || mTexture.mWidth <= 0 || mTexture.mHeight <= 0) return;
  const int width = mTexture.mWidth;
  const int height = mTexture.mHeight;
  const size_t rowBytes = static_cast<size_t>(width) * 3;
  CvMallocPtr<uint8_t[]> rowBlock(Allocate(rowBytes * height));
  if (!rowBlock) throw CvFileError{kCvFileOutOfMemory, kCvFileCauseNone};
  uint8_t* rows = rowBlock.get();
  // JPEG rows go from the top of the picture: the texture's last row first.
  for (int y = 0; y < height; ++y) {
    const uint8_t* in = mTexture.mPixels + static_cast<size_t>(height - 1 - y) * width * 4;
    uint8_t* out = rows + static_cast<size_t>(y) * rowBytes;
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
      if (alphaAsGrey) {
        // Opaque texels come out white and transparent ones black, which MergeAlphaChannel reads
        // back directly.
        out[0] = out[1] = out[2] = in[3];
      } else {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
    }
  }
  if (!SaveJpegFromDib(path, width, height, rows, rowBytes, 100, density)) throw CvFileError{kCvFileCannotOpen, kCvFileCauseGeneric};
}

void CvMShader::DecodeRawTextures() {
  if (!mRawTexFile) return;
  int width = 0, height = 0;
  uint8_t* pixels = nullptr;
  if (LoadJpegToRgbaFromMemory(mRawTexFile, static_cast<size_t>(std::max(mRawTexSize, 0)), &width, &height,
                               &pixels)) {
    // The decoder's block is taken over, not copied. When decoding fails, the earlier texture
    // stays.
    mTexture.FreePixels();
    mTexture.mWidth = width;
    mTexture.mHeight = height;
    mTexture.mPixels = pixels;
  }
  // Freed whether or not decoding worked, so a second call finds nothing to do.
  std::free(mRawTexFile);
  mRawTexFile = nullptr;
  mRawTexSize = 0;
  if (!mRawAlphaFile) return;
  CvImage alpha;
  const int decoded = LoadJpegToRgbaFromMemory(mRawAlphaFile, static_cast<size_t>(std::max(mRawAlphaSize, 0)),
                                               &alpha.mWidth, &alpha.mHeight, &alpha.mPixels);
  std::free(mRawAlphaFile);
  mRawAlphaFile = nullptr;
  mRawAlphaSize = 0;
  // The two files come from a document: an alpha picture that does not fit
  // the colour picture is left out rather than treated as our own fault.
  if (decoded && mTexture.mPixels && alpha.mWidth == mTexture.mWidth && alpha.mHeight == mTexture.mHeight)
    MergeAlphaChannel(alpha);
}

uint8_t* CvMShader::ReadWholeFile(const std::filesystem::path& path, int32_t* size) {
  // Only a regular file: a FIFO named like a texture would block.
  const int fd = CvOpenRegularFile(path);
  if (fd < 0) return nullptr;
  struct stat info;
  // The size is asked of the open descriptor, so it belongs to the very file being read even if
  // the path is replaced meanwhile.
  if (fstat(fd, &info) != 0 || info.st_size < 0 || info.st_size > kMaxWholeFile) {
    close(fd);
    return nullptr;
  }
  const size_t length = static_cast<size_t>(info.st_size);
  CvMallocPtr<uint8_t[]> block = CvMallocArray<uint8_t>(length);
  if (!block) {
    close(fd);
    return nullptr;
  }
  size_t done = 0;
  while (done < length) {
    const ssize_t n = read(fd, block.get() + done, length - done);
    // A signal may interrupt the read before any byte arrives; that is retried, while end of file
    // or a real error ends the loop.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != length) return nullptr;  // the file shrank or could not be read
  *size = static_cast<int32_t>(length);
  // Ownership passes to the caller, who must release the block with free.
  return block.release();
}

// mOwnToneColours is not changed here and has to be set separately.
void CvMShader::SetAuxVectors(const CvVec3& dark, const CvVec3& highlight) {
  mToneDark = dark;
  mToneHighlight = highlight;
}

void CvMShader::GetAuxVectors(CvVec3* dark, CvVec3* highlight) const {
  *dark = mToneDark;
  *highlight = mToneHighlight;
}

void CvMShader::SetDiffuse(double r, double g, double b) { mDiffuse = {r, g, b}; }

// With 5 rows, 0 swaps with 4 and 1 with 3, while the middle row stays. Zero or one row changes
// nothing.
void FlipRowsVertically(size_t rowBytes, int rowCount, uint8_t* pixels) {
  // Swapping in place needs no scratch row, so the flip cannot fail.
  for (int top = 0, bottom = rowCount - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(pixels + static_cast<size_t>(top) * rowBytes, pixels + static_cast<size_t>(top + 1) * rowBytes,
                     pixels + static_cast<size_t>(bottom) * rowBytes);
}
