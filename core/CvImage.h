// Pictures in three forms and the conversions between them:
// - CvImage: a plain RGBA pixel block (textures, shadow images, background
//   pictures, thumbnails, exported frames). Row 0 is the bottom row of the
//   picture, as in bottom-up DIBs, BMP files and OpenGL textures.
// - CvBitmap: a device bitmap (32-bit B, G, R, X pixels, row 0 at the top)
//   with its stored dimension, the size the program records for it; drawn
//   into through a CvDC.
// - CvDibSection: a DIB section of 1, 4, 8, 16, 24 or 32 bits per pixel
//   with a colour table for the paletted depths, for the operations that
//   need per-pixel alpha.
// Failures follow the core's convention: out of memory sets the error state
// (CvOutOfMemory) and the status-answering functions answer 0 or -1; bad
// rectangles and step counts are internal consistency failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

class CvDib;

// A rectangle in pixels. CvImageCrop and CvImagePaste take it with inclusive
// bounds; the bitmap operations take it as GDI does (right and bottom
// exclusive).
struct CvRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  // Extents of the exclusive form.
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
};

// A colour as 0x00BBGGRR.
using CvColorRef = uint32_t;
constexpr CvColorRef CvRgb(int r, int g, int b) {
  return static_cast<uint32_t>(r & 255) | static_cast<uint32_t>(g & 255) << 8 | static_cast<uint32_t>(b & 255) << 16;
}
constexpr int CvRedOf(CvColorRef c) { return static_cast<int>(c & 255); }
constexpr int CvGreenOf(CvColorRef c) { return static_cast<int>(c >> 8 & 255); }
constexpr int CvBlueOf(CvColorRef c) { return static_cast<int>(c >> 16 & 255); }

class CvImage {
 public:
  int mWidth = 0;
  int mHeight = 0;
  // width x height x 4 bytes (R, G, B, A), rows without padding; null when
  // empty. Allocated with std::malloc (CvImageAllocPixels), freed with
  // std::free.
  uint8_t* mPixels = nullptr;

  CvImage() = default;
  ~CvImage() { FreePixels(); }
  CvImage(const CvImage&) = delete;
  CvImage& operator=(const CvImage&) = delete;
  CvImage(CvImage&& other) noexcept;
  CvImage& operator=(CvImage&& other) noexcept;

  // Frees the block; width and height stay.
  void FreePixels();
  size_t ByteCount() const { return static_cast<size_t>(mWidth) * static_cast<size_t>(mHeight) * 4; }
  bool HasPixels() const { return mPixels != nullptr; }
};

// A block for width x height RGBA pixels, or null (sizes not positive, too
// large, or no memory; the caller raises the error).
uint8_t* CvImageAllocPixels(int width, int height);

// ---------------------------------------------------------------------------
// Image operations

// Scales to exactly width x height (GlScaleImage); nothing when already that
// size. Without
// memory for the new block the old pixels are freed too (the size stays)
// and the error state becomes out of memory.
void CvImageResize(CvImage& image, int width, int height);
// Scales to the texture sides of its size (GlTextureSize), lowered to the
// preference limits when those are on.
void CvImageFitTextureLimit(CvImage& image);
// Copies columns left..min(right, w - 1) and rows top..min(bottom, h - 1)
// (pixel-array indices, top the smaller row index) into the target, the
// first copied row as its row 0; then fits it to texture sizes when `fit`.
void CvImageCrop(const CvImage& source, CvImage& target, const CvRect& rect, bool fit);
// Copies the source, scaled to the rectangle's size, into the rectangle of
// the target (inclusive bounds, rows as in the pixel array).
void CvImagePaste(const CvImage& source, CvImage& target, const CvRect& rect);
// A quarter turn counter-clockwise: pixel (x, y) moves to column
// height - 1 - y of row x.
void CvImageRotate90(CvImage& image);
// n = 1, 2 or 3 quarter turns clockwise.
void CvImageRotateSteps(CvImage& image, int n);
// Moves the contents by (fx x width, fy x height) pixels, each truncated;
// the uncovered band keeps its old pixels.
void CvImageShift(CvImage& image, double fx, double fy);
// Blends b over a by b's alpha; nothing unless the sizes are equal.
void CvImageBlend(CvImage& a, const CvImage& b);
// Packs the block in place into rows of 3 x width bytes (R, G, B) followed
// by p bytes, p = 3 when a 24-bit row needs 3 bytes of padding to reach a
// multiple of 4, else 0. Answers p.
int CvImagePackRgb24(CvImage& image);
// Writes a 24-bit bottom-up BMP file through a temporary file in the target
// folder. False (and an error box for a write failure) when nothing was
// written; the previous file, if any, is then untouched.
bool CvWriteBmp24(const std::filesystem::path& path, const CvImage& image);

// ---------------------------------------------------------------------------
// Device bitmaps and device contexts

class CvBitmap {
 public:
  CvBitmap() = default;
  ~CvBitmap() { Delete(); }
  CvBitmap(const CvBitmap&) = delete;
  CvBitmap& operator=(const CvBitmap&) = delete;

  // A new black bitmap of width x height; false (bitmap empty) when a side
  // is not positive or memory runs out.
  bool Create(int width, int height);
  void Delete();
  bool IsNull() const { return mPixels == nullptr; }
  int Width() const { return mWidth; }
  int Height() const { return mHeight; }
  size_t Stride() const { return static_cast<size_t>(mWidth) * 4; }
  // Row y from the top: B, G, R, X per pixel.
  uint8_t* Row(int y) { return mPixels + static_cast<size_t>(y) * Stride(); }
  const uint8_t* Row(int y) const { return mPixels + static_cast<size_t>(y) * Stride(); }

  // The stored dimension (0 x 0 after Create).
  void SetDimension(int width, int height) {
    mDimWidth = width;
    mDimHeight = height;
  }
  int DimWidth() const { return mDimWidth; }
  int DimHeight() const { return mDimHeight; }

 private:
  int mWidth = 0;
  int mHeight = 0;
  uint8_t* mPixels = nullptr;
  int mDimWidth = 0;
  int mDimHeight = 0;
};

// Raster operations of the pen (the values of the platform's R2_ codes).
enum CvRop2 { kCvRopNotXorPen = 10, kCvRopXorPen = 7, kCvRopCopyPen = 13 };

// A drawing surface: the bitmap selected into it, a pen (colour, width,
// raster operation) and the current position of MoveTo/LineTo. Coordinates
// are pixels of the selected bitmap, y down; drawing is clipped to it.
class CvDC {
 public:
  CvBitmap* SelectBitmap(CvBitmap* bitmap) {
    CvBitmap* old = mBitmap;
    mBitmap = bitmap;
    return old;
  }
  CvBitmap* GetBitmap() const { return mBitmap; }
  void SetPen(CvColorRef colour, int width) {
    mPenColour = colour;
    mPenWidth = width < 1 ? 1 : width;
  }
  void SetRop2(CvRop2 rop) { mRop = rop; }
  CvRop2 GetRop2() const { return mRop; }

  void MoveTo(int x, int y) {
    mX = x;
    mY = y;
  }
  // Draws from the current position to (x, y), end point excluded, and
  // moves there. A pen wider than 1 covers the pixels whose centres lie
  // within half its width of the segment, each once.
  void LineTo(int x, int y);
  // The one-pixel border inside the rectangle (right and bottom exclusive),
  // in the colour, whatever the raster operation.
  void FrameRect(const CvRect& rect, CvColorRef colour);

 private:
  void Plot(int x, int y);

  CvBitmap* mBitmap = nullptr;
  CvColorRef mPenColour = 0;
  int mPenWidth = 1;
  CvRop2 mRop = kCvRopCopyPen;
  int mX = 0;
  int mY = 0;
};

// ---------------------------------------------------------------------------
// Conversions between images, bitmaps and DIBs. The device context is the
// one the bitmap must be compatible with; a missing one answers 0.

// Creates the bitmap at width x height and draws the image into it stretched
// (nearest pixel); its stored dimension becomes width x height. 0 when the
// device context or the image's pixels are missing or the bitmap cannot be
// made; 1 (nothing done) when the bitmap is missing.
int CvImageToBitmap(CvDC* dc, const CvImage& image, int width, int height, CvBitmap* bitmap);
int CvImageToBitmapAt(CvDC* dc, const CvImage& image, int width, int height, CvBitmap* bitmap);
// The same, the image shown by its alpha over a 6 x 6 checkerboard of black
// and white cells (cells of at least one pixel); an opacity above
// 0.99999999 shows the plain colours.
int CvImageToBitmapChecker(CvDC* dc, const CvImage& image, int width, int height, CvBitmap* bitmap,
                           double opacity);
// An opaque copy at the image's own size; nothing without pixels.
void CvDrawImageToBitmap(CvDC* dc, const CvImage& image, CvBitmap* bitmap);
// Converts a DIB of 1, 4, 8 (plain or RLE) or 24 bits to RGBA and draws it
// into the bitmap. Other depths and compressions show message 33764 and
// answer 0 with the image left empty.
int CvDibToImage(CvDC* dc, const CvDib* dib, CvImage& image, int width, int height, CvBitmap* bitmap);
// Reads the bitmap as a 24-bit DIB and converts it with CvDibToImage.
int CvBitmapToImage(CvDC* dc, const CvBitmap* source, CvImage& image, int width, int height, CvBitmap* bitmap);
// The bitmap's pixels, at its stored dimension, as an image.
int CvCopyBitmap(CvDC* dc, const CvBitmap* bitmap, CvImage& image);
// Reads a BMP file and converts it with CvDibToImage; 0 when it gave no bits.
int CvLoadPictureFile(const std::filesystem::path& path, CvImage& image, CvDC* dc, int width, int height,
                      CvBitmap* bitmap);
// (0, 0, width, height) of the bitmap's stored dimension.
void CvBitmapRect(const CvBitmap& bitmap, CvRect& rect);
// Stretches the source rectangle of the device context's bitmap into the
// target rectangle of the bitmap, averaging the covered pixels.
void CvStretchBitmap(CvDC* source, CvBitmap* bitmap, const CvRect& sourceRect, const CvRect& targetRect);
// The target bitmap becomes a copy of the source at its stored dimension
// (with that dimension), the target image a copy of the source image's size
// and of its first byteCount bytes of pixels (the rest zero).
void CvBitBltBitmap(CvDC* dc, const CvBitmap* sourceBitmap, const CvImage& sourceImage, CvBitmap* targetBitmap,
                    CvImage& targetImage, size_t byteCount);
// Averages complete blocks of 2 x 2 pixels (selector 2) or 3 x 3 pixels
// (any other selector) of a 24-bit DIB in place, from row 0 and column 0;
// incomplete blocks at the right and the top are left alone. Other depths
// show message 33764; 0 then and for a DIB without bits, else 1.
int CvSmoothDib3x3(CvDib& dib, int selector);
// Reads the bitmap as a 24-bit DIB, smooths it and writes it back.
int CvSmoothDib2x2(CvBitmap* bitmap, int selector);

// ---------------------------------------------------------------------------
// DIB sections

class CvDibSection {
 public:
  CvDibSection() = default;
  ~CvDibSection() { Destroy(); }
  CvDibSection(const CvDibSection&) = delete;
  CvDibSection& operator=(const CvDibSection&) = delete;

  // width x height (sides up to 65535) at 1, 4, 8, 16 (5-5-5), 24 or 32
  // bits, rows padded to 4
  // bytes, all bits zero; the paletted depths get a grey ramp (black and
  // white for 1 bit). False (section empty) on bad arguments or no memory.
  bool Create(int width, int height, int bpp);
  void Destroy();
  bool IsNull() const { return mBits == nullptr; }
  int GetWidth() const { return mWidth; }
  int GetHeight() const { return mHeight; }
  int GetBPP() const { return mBpp; }
  size_t GetPitch() const { return mPitch; }
  // Row y from the top.
  uint8_t* Row(int y) { return mBits + static_cast<size_t>(y) * mPitch; }
  const uint8_t* Row(int y) const { return mBits + static_cast<size_t>(y) * mPitch; }
  // Colour-table entry i of the paletted depths: B, G, R, 0.
  uint8_t* ColorEntry(int i) { return mColors + 4 * i; }
  const uint8_t* ColorEntry(int i) const { return mColors + 4 * i; }

 private:
  int mWidth = 0;
  int mHeight = 0;
  int mBpp = 0;
  size_t mPitch = 0;
  uint8_t* mBits = nullptr;
  uint8_t mColors[256 * 4] = {};
};

// Fills the section (or width x height of it from the top-left, both
// non-zero) with the colour: B, G, R and the alpha at 32 bits, B, G, R at
// 24 bits; at 1 bit every byte of every row becomes the colour's low byte
// (a size is then an internal consistency failure); other depths unchanged.
void CvImageFill(CvDibSection& image, CvColorRef colour, uint8_t alpha, int width = 0, int height = 0);
// Every pixel's alpha byte of a 32-bit section becomes the value.
void CvImageSetAlpha(CvDibSection& image, uint8_t alpha);
// Alpha 0 where a 32-bit pixel's B, G, R equal the key, 255 elsewhere.
void CvImageColorKeyAlpha(CvDibSection& image, CvColorRef key, int width = 0, int height = 0);
// Box blur of radius r over the common area of two 32-bit sections (limited
// to width x height when both are non-zero), every byte alike, each window
// clipped to the area and divided by the number of pixels it covers.
// 0, or -1 for other depths or without work memory (target unchanged).
int CvBoxBlur32(const CvDibSection& source, CvDibSection& target, int radius, int width = 0, int height = 0);
// RGBA copy of a section; the section's top row becomes the image's last
// row, or row 0 when topRowFirst. Answers 4 for 32 bits (alpha from the
// fourth byte), 3 for the other depths (alpha 255), -1 on failure.
int CvDibSectionToImage(const CvDibSection& section, CvImage& image, bool topRowFirst);
