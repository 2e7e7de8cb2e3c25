// RGBA images and their operations, the bitmap stand-in and the
// conversions between the three picture forms (the DIB sections themselves
// are in CvDibSection.cpp).
//
// Operations and the invariants they keep:
// - every operation keeps row 0 of a CvImage as the bottom row;
// - an operation that replaces an image's block allocates the new block
//   first, so an image is never left pointing at freed memory and a source
//   that is also the target is read whole before it is replaced;
// - nothing reads or writes outside a block: rectangles are checked, DIB
//   rows are read only within the bits the loader validated.
#include "core/CvImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/CvByteOut.h"
#include "core/CvDialog.h"
#include "core/CvDib.h"
#include "core/CvFileWrite.h"
#include "core/CvGlobals.h"
#include "core/CvImageLimits.h"
#include "core/CvPrefs.h"
#include "core/CvStrings.h"
#include "platform/CvTextureFit.h"

using cvbytes::PutLe16;
using cvbytes::PutLe32;

namespace {

// Both numbers are string ids: this one goes to CvDialog::StringBox, the next is loaded by
// CvLoadString so that the file's path can be added under it.
constexpr int kMsgImportNotSupported = 33764;  // "the import of this file is not supported"
constexpr int kMsgBmpWriteFailed = 40101;
// Format and type codes of GlScaleImage.
constexpr int kGlRgba = 6;
constexpr int kGlBgra = 8;
constexpr int kGlUnsignedByte = 0;

// Takes ownership of `block`, which must come from malloc or calloc because the image later frees
// it with std::free. The old block goes first, so callers finish reading the old pixels before
// they call here; that is what lets source and target be the same image.
void ReplacePixels(CvImage& image, uint8_t* block, int width, int height) {
  std::free(image.mPixels);
  image.mPixels = block;
  image.mWidth = width;
  image.mHeight = height;
}

// Writes three bytes and leaves a fourth alone, so it serves both the 3-byte pixels of a BMP row
// and the 4-byte pixels of a bitmap, whose spare byte stays as Create cleared it.
void PutBgr(uint8_t* dst, const uint8_t* rgba) {
  dst[0] = rgba[2];
  dst[1] = rgba[1];
  dst[2] = rgba[0];
}

// A packed 24-bit bottom-up DIB of the bitmap (what GetDIBits gives); null
// without memory. The caller frees it.
CvBitmapInfoHeader* BitmapToDib24(const CvBitmap& bitmap, size_t& bitsSize) {
  // Width() and Height() are the real pixel size of the bitmap; the dimension kept by SetDimension
  // plays no part here.
  const int w = bitmap.Width();
  const int h = bitmap.Height();
  const size_t rowBytes = CvDibRowBytes(w, 24);
  bitsSize = rowBytes * static_cast<size_t>(h);
  // Cleared memory matters twice: the padding at the end of each row reads as zero, and header
  // fields not set below, biCompression among them, are 0, which means uncompressed.
  auto* block = static_cast<uint8_t*>(std::calloc(1, sizeof(CvBitmapInfoHeader) + bitsSize));
  if (block == nullptr) return nullptr;
  auto* header = reinterpret_cast<CvBitmapInfoHeader*>(block);
  header->biSize = sizeof(CvBitmapInfoHeader);
  header->biWidth = w;
  // A positive height marks the DIB as bottom-up, which is why the loop below takes bitmap row h -
  // 1 - y for DIB row y: with h = 3, DIB row 0 is bitmap row 2.
  header->biHeight = h;
  header->biPlanes = 1;
  header->biBitCount = 24;
  header->biSizeImage = static_cast<uint32_t>(bitsSize);
  uint8_t* bits = block + sizeof(CvBitmapInfoHeader);
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = bitmap.Row(h - 1 - y);
    uint8_t* dst = bits + static_cast<size_t>(y) * rowBytes;
    // Both sides store blue, green, red in that order, so three bytes are copied as they are and
    // the bitmap's fourth byte is dropped.
    for (int x = 0; x < w; ++x) std::memcpy(dst + 3 * x, src + 4 * x, 3);
  }
  return header;
}

// Writes a 24-bit DIB of the bitmap's size back into it (SetDIBits).
void Dib24ToBitmap(const CvDib& dib, CvBitmap& bitmap) {
  // The smaller of the two sizes is used on each axis, so a DIB that does not match the bitmap
  // cannot make the loop run past either block.
  const int w = std::min(dib.GetWidth(), bitmap.Width());
  const int h = std::min(std::abs(dib.GetHeight()), bitmap.Height());
  const size_t rowBytes = CvDibRowBytes(dib.GetWidth(), 24);
  const bool topDown = dib.GetHeight() < 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = dib.GetBits() + static_cast<size_t>(y) * rowBytes;
    // The DIB's stored order decides the row: top-down rows go straight across, bottom-up ones are
    // mirrored, undoing the flip that BitmapToDib24 made.
    uint8_t* dst = bitmap.Row(topDown ? y : bitmap.Height() - 1 - y);
    for (int x = 0; x < w; ++x) std::memcpy(dst + 4 * x, src + 3 * x, 3);
  }
}

// Common body of the image-to-bitmap conversions. Answers 1 on success and 0 on failure; a null
// `bitmap` counts as success with nothing to draw, so a caller may want only the image. Create
// clears the bitmap first, and the fourth byte of each pixel stays 0.
int ImageToBitmap(CvDC* dc, const CvImage& image, int width, int height, CvBitmap* bitmap, bool checker,
                  double opacity) {
  if (dc == nullptr || image.mPixels == nullptr) return 0;
  if (bitmap == nullptr) return 1;
  if (!bitmap->Create(width, height)) return 0;
  const int iw = image.mWidth;
  const int ih = image.mHeight;
  std::vector<int> columns(static_cast<size_t>(width));
  for (int x = 0; x < width; ++x) {
    // Samples at the centre of each target pixel: 4 image columns onto 2 give columns 1 and 3, and
    // 2 onto 4 give 0, 0, 1, 1. The result stays below iw, and the 64-bit product keeps large
    // sides from overflowing. Columns are worked out once since they are the same for every row.
    columns[static_cast<size_t>(x)] = static_cast<int>((2 * int64_t{x} + 1) * iw / (2 * int64_t{width}));
  }
  // Cells of the checkerboard: a sixth of each side, at least one pixel.
  const int cellW = std::max(1, iw / 6);
  // The lower bound of one also keeps the divisions by cellW and cellH below from dividing by zero
  // on images narrower or lower than 6 pixels.
  const int cellH = std::max(1, ih / 6);
  const bool opaque = opacity > 0.99999999;
  for (int ty = 0; ty < height; ++ty) {
    // Bitmap rows run from the top, image rows from the bottom.
    const int by = height - 1 - ty;
    // The same centre rule as for the columns, applied to the row counted from the bottom, so the
    // picture comes out upright.
    const int sy = static_cast<int>((2 * int64_t{by} + 1) * ih / (2 * int64_t{height}));
    const uint8_t* srcRow = image.mPixels + static_cast<size_t>(sy) * iw * 4;
    uint8_t* dst = bitmap->Row(ty);
    for (int x = 0; x < width; ++x) {
      const int sx = columns[static_cast<size_t>(x)];
      const uint8_t* p = srcRow + static_cast<size_t>(sx) * 4;
      uint8_t* q = dst + 4 * x;
      if (!checker) {
        PutBgr(q, p);
        continue;
      }
      // At full opacity the image's own alpha is ignored and every pixel is solid. Otherwise the
      // two multiply: opacity 0.5 with alpha 128 gives a = 64. The clamp on the next line also
      // turns an opacity that is not a number into 0.
      const double scaled = opaque ? 255.0 : opacity * p[3];
      const int a = scaled > 0 ? (scaled < 255 ? static_cast<int>(scaled) : 255) : 0;
      // Cells are counted in image pixels, not bitmap pixels, so the pattern scales with the
      // picture and keeps about six cells a side at any target size.
      const bool white = (sx / cellW + sy / cellH) % 2 == 1;
      const int w = white ? 255 * (255 - a) : 0;
      // The weights a and 255 - a add up to 255, so the sum never exceeds 255 * 255 and the
      // quotient fits a byte. With a = 64 and a colour of 200, a white cell gives (12800 + 48705)
      // / 255 = 241 and a black one 12800 / 255 = 50.
      q[0] = static_cast<uint8_t>((a * p[2] + w) / 255);
      q[1] = static_cast<uint8_t>((a * p[1] + w) / 255);
      q[2] = static_cast<uint8_t>((a * p[0] + w) / 255);
    }
  }
  // Create leaves the dimension at 0 x 0, so it has to be set after it; CvBitmapRect and
  // CvCopyBitmap read the dimension and not the pixel size.
  bitmap->SetDimension(width, height);
  return 1;
}

// Colour of index i from a DIB's table (B, G, R, reserved); indexes beyond
// the table, or beyond the 2^bits entries a depth can address, take entry 0.
inline const uint8_t* TableEntry(const uint8_t* table, int entries, int index) {
  return table + 4 * (index < entries ? index : 0);
}

// Turns a B, G, R triple into an opaque RGBA pixel. Alpha is fixed at 255 because the fourth byte
// of a colour table entry is reserved and 24-bit pixels have none.
void SetRgba(uint8_t* p, const uint8_t* bgr) {
  p[0] = bgr[2];
  p[1] = bgr[1];
  p[2] = bgr[0];
  p[3] = 255;
}

// A missing string is taken as empty, so the user still gets the path of the file that failed.
void ReportBmpWriteFailure(const std::filesystem::path& path) {
  const char* text = CvLoadString(kMsgBmpWriteFailed);
  std::string message = text ? text : "";
  message.append("\n").append(path.string());
  CvDialog::TextBox(message, kCvIconError);
}

}  // namespace

// ---------------------------------------------------------------------------
// CvImage

CvImage::CvImage(CvImage&& other) noexcept
    : mWidth(other.mWidth), mHeight(other.mHeight), mPixels(other.mPixels) {
  // Only the pointer is cleared; the moved-from image keeps its old width and height. Whether an
  // image has pixels is told by mPixels, never by its size.
  other.mPixels = nullptr;
}

CvImage& CvImage::operator=(CvImage&& other) noexcept {
  // Without this test a self-assignment would free the block and then keep pointing at it.
  if (this != &other) {
    std::free(mPixels);
    mWidth = other.mWidth;
    mHeight = other.mHeight;
    mPixels = other.mPixels;
    other.mPixels = nullptr;
  }
  return *this;
}

// Width and height stay as they were, so code that follows has to test mPixels before it uses them
// to address pixels.
void CvImage::FreePixels() {
  std::free(mPixels);
  mPixels = nullptr;
}

// Returns an uninitialised block that the caller must fill and later release with std::free. The
// product is taken in 64 bits, so two large sides cannot wrap round and slip under the limit;
// sizes of zero or less are refused as well.
uint8_t* CvImageAllocPixels(int width, int height) {
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxImagePixels) return nullptr;
  return static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * static_cast<size_t>(height) * 4));
}

// ---------------------------------------------------------------------------
// Image operations

namespace {

// Scales into a new block; without memory the old pixels go too and the
// error state says out of memory.
void ScaleInto(CvImage& image, int width, int height) {
  // The block is allocated before the scaling and the old pixels are kept until it has worked,
  // since GlScaleImage reads from them.
  uint8_t* block = CvImageAllocPixels(width, height);
  if (block == nullptr ||
      GlScaleImage(kGlRgba, image.mWidth, image.mHeight, kGlUnsignedByte, image.mPixels, width, height, block) != 0) {
    // Reached with a null block or with one whose scaling failed; std::free accepts both. Any
    // failure of the scaler is reported as out of memory, and the image is left without pixels but
    // with its old size.
    std::free(block);
    image.FreePixels();
    CvOutOfMemory();
    return;
  }
  ReplacePixels(image, block, width, height);
}

}  // namespace

void CvImageResize(CvImage& image, int width, int height) {
  // The size test comes before the assertion and the pixel test, so asking for the present size
  // does nothing, even for an image without pixels.
  if (image.mWidth == width && image.mHeight == height) return;
  CV_ASSERT(width > 0 && height > 0);
  if (image.mPixels == nullptr) return;
  ScaleInto(image, width, height);
}

void CvImageFitTextureLimit(CvImage& image) {
  if (image.mPixels == nullptr) return;
  int width = 0;
  int height = 0;
  // Each side is fitted by itself, so the proportions of the picture may change.
  GlTextureSize(image.mWidth, &width);
  GlTextureSize(image.mHeight, &height);
  const CvPrefs* prefs = gGlobals.mPrefs;
  if (prefs != nullptr && prefs->mLimitTexSize) {
    // A limit of 0 or less means no limit on that axis. The limit only lowers a side: a fitted
    // width of 1024 under a limit of 512 becomes 512, while 256 stays 256.
    if (width > prefs->mLimitTexSizeX && prefs->mLimitTexSizeX > 0) width = prefs->mLimitTexSizeX;
    if (height > prefs->mLimitTexSizeY && prefs->mLimitTexSizeY > 0) height = prefs->mLimitTexSizeY;
  }
  if (width == image.mWidth && height == image.mHeight) return;
  ScaleInto(image, width, height);
}

// `rect` is in image rows, so top is the smaller row number and lies nearer the bottom of the
// picture. Source and target may be the same image, because the cut is finished before the
// target's block is replaced. On failure the target loses its pixels.
void CvImageCrop(const CvImage& source, CvImage& target, const CvRect& rect, bool fit) {
  CV_ASSERT(rect.left >= 0 && rect.top >= 0 && rect.right <= source.mWidth && rect.bottom <= source.mHeight);
  // right and bottom are included in the cut, yet a value equal to the side is accepted and pulled
  // back by one. In an image 100 wide, left 10 and right 50 give 41 columns; left 10 and right 100
  // give columns 10 to 99, 90 in all.
  const int right = std::min(rect.right, source.mWidth - 1);
  const int bottom = std::min(rect.bottom, source.mHeight - 1);
  // An empty rectangle would give a block of no (or negative) size.
  CV_ASSERT(rect.left <= right && rect.top <= bottom);
  const int width = right - rect.left + 1;
  const int height = bottom - rect.top + 1;
  if (source.mPixels == nullptr) {
    target.FreePixels();
    return;
  }
  uint8_t* block = CvImageAllocPixels(width, height);
  if (block == nullptr) {
    target.FreePixels();
    CvOutOfMemory();
    return;
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = source.mPixels + (static_cast<size_t>(rect.top + y) * source.mWidth + rect.left) * 4;
    std::memcpy(block + static_cast<size_t>(y) * width * 4, src, static_cast<size_t>(width) * 4);
  }
  ReplacePixels(target, block, width, height);
  // Fitting works on the finished cut, so with `fit` the target may end up with a size other than
  // the rectangle's.
  if (fit) CvImageFitTextureLimit(target);
}

// Fills the rectangle with the whole source, scaled when the sizes differ; alpha is copied, not
// blended. Unlike CvImageCrop it refuses right or bottom equal to the target's side, both edges
// being included: columns 10 to 19 are 10 pixels. A failure leaves the target untouched.
void CvImagePaste(const CvImage& source, CvImage& target, const CvRect& rect) {
  CV_ASSERT(rect.left >= 0 && rect.top >= 0 && rect.right < target.mWidth && rect.bottom < target.mHeight);
  CV_ASSERT(rect.left <= rect.right && rect.top <= rect.bottom);
  if (source.mPixels == nullptr || target.mPixels == nullptr) return;
  const int width = rect.right - rect.left + 1;
  const int height = rect.bottom - rect.top + 1;
  const CvImage* from = &source;
  CvImage scaled;
  // The scaling is done on a copy because CvImageResize works in place and the source must not
  // change. An image pasted into itself is copied too, so that memcpy never gets overlapping
  // stretches.
  if (source.mWidth != width || source.mHeight != height || &source == &target) {
    scaled.mPixels = CvImageAllocPixels(source.mWidth, source.mHeight);
    if (scaled.mPixels == nullptr) {
      CvOutOfMemory();
      return;
    }
    scaled.mWidth = source.mWidth;
    scaled.mHeight = source.mHeight;
    std::memcpy(scaled.mPixels, source.mPixels, source.ByteCount());
    CvImageResize(scaled, width, height);
    // After a failed resize the copy has no pixels, so going on would read through a null pointer.
    if (CvFailed()) return;
    from = &scaled;
  }
  for (int y = 0; y < height; ++y) {
    uint8_t* dst = target.mPixels + (static_cast<size_t>(rect.top + y) * target.mWidth + rect.left) * 4;
    std::memcpy(dst, from->mPixels + static_cast<size_t>(y) * width * 4, static_cast<size_t>(width) * 4);
  }
}

// A quarter turn anticlockwise as the picture is seen with row 0 at the bottom. In an image 3 wide
// and 2 high the bottom right pixel (2, 0) goes to column 1 of row 2, the top right of the new 2 x
// 3 image. Without memory the image stays as it was.
void CvImageRotate90(CvImage& image) {
  if (image.mPixels == nullptr) return;
  const int w = image.mWidth;
  const int h = image.mHeight;
  uint8_t* block = CvImageAllocPixels(h, w);
  if (block == nullptr) {
    CvOutOfMemory();
    return;
  }
  // New rows are h pixels long: (x, y) goes to column h - 1 - y of row x.
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = image.mPixels + static_cast<size_t>(y) * w * 4;
    uint8_t* dst = block + static_cast<size_t>(h - 1 - y) * 4;
    for (int x = 0; x < w; ++x) std::memcpy(dst + static_cast<size_t>(x) * h * 4, src + 4 * x, 4);
  }
  ReplacePixels(image, block, h, w);
}

// One turn of CvImageRotate90 is anticlockwise, so 4 - n of them make n quarter turns clockwise: n
// = 1 takes three turns, n = 3 takes one. If memory runs out between turns, the image keeps the
// turns already made.
void CvImageRotateSteps(CvImage& image, int n) {
  CV_ASSERT(n >= 1 && n <= 3);
  for (int i = 0; i < 4 - n; ++i) {
    CvImageRotate90(image);
    if (CvFailed()) return;
  }
}

// Moves the picture in place by fractions of its sides; positive values go towards higher columns
// and higher rows, which is right and up. Pixels that no source reaches keep their old contents
// and are not cleared.
void CvImageShift(CvImage& image, double fx, double fy) {
  if (image.mPixels == nullptr) return;
  const int w = image.mWidth;
  const int h = image.mHeight;
  // Truncation goes towards zero, so 0.3 of 5 pixels moves by 1 and -0.3 by -1. The values stay
  // doubles until the range test below, because converting one too large for an int is undefined.
  const double shiftX = std::trunc(fx * w);
  const double shiftY = std::trunc(fy * h);
  // A shift of a whole side or more (or not a number) leaves no pixel with a
  // source inside the image.
  if (!(std::abs(shiftX) < w) || !(std::abs(shiftY) < h)) return;
  const int dx = static_cast<int>(shiftX);
  const int dy = static_cast<int>(shiftY);
  if (dx == 0 && dy == 0) return;
  // Target columns start at x0 and source columns at x0 - dx, so both runs of `span` pixels stay
  // inside the row: dx = 2 copies from column 0 to 2, dx = -2 from column 2 to 0.
  const int x0 = std::max(0, dx);
  const int span = w - std::abs(dx);
  // A positive shift copies from the far side so no source row is
  // overwritten before it is read; within a row memmove handles overlap.
  const int yFirst = dy > 0 ? h - 1 : std::max(0, dy);
  // With 4 rows and dy = 1 the loop writes rows 3, 2, 1 from rows 2, 1, 0; with dy = -1 it writes
  // rows 0, 1, 2 from rows 1, 2, 3. As |dy| is below h there is always at least one row, so the
  // test at the end of the loop is certain to meet yLast.
  const int yLast = dy > 0 ? dy : h - 1 + std::min(0, dy);
  const int step = dy > 0 ? -1 : 1;
  for (int y = yFirst;; y += step) {
    uint8_t* row = image.mPixels + static_cast<size_t>(y) * w * 4;
    const uint8_t* src = image.mPixels + static_cast<size_t>(y - dy) * w * 4;
    std::memmove(row + static_cast<size_t>(x0) * 4, src + static_cast<size_t>(x0 - dx) * 4,
                 static_cast<size_t>(span) * 4);
    if (y == yLast) break;
  }
}

// Lays b over a, weighted by b's alpha. Images of different sizes, or without pixels, are left
// alone with no error raised.
void CvImageBlend(CvImage& a, const CvImage& b) {
  if (a.mWidth != b.mWidth || a.mHeight != b.mHeight || a.mPixels == nullptr || b.mPixels == nullptr) return;
  const size_t count = a.ByteCount() / 4;
  uint8_t* p = a.mPixels;
  const uint8_t* q = b.mPixels;
  for (size_t i = 0; i < count; ++i, p += 4, q += 4) {
    const int t = q[3];
    // With t = 128, a colour of 200 over 100 gives (25600 + 12700) / 255 = 150. Alpha is not mixed
    // but added and capped at 255 on the line after.
    for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255, (q[c] * t + p[c] * (255 - t)) / 255));
    p[3] = static_cast<uint8_t>(std::min(255, p[3] + t));
  }
}

// Squeezes the RGBA rows to three bytes a pixel within the same block and returns the padding per
// row. Width, height and the size of the block do not change, so afterwards the image must not be
// handed to the operations that expect four bytes a pixel.
int CvImagePackRgb24(CvImage& image) {
  if (image.mPixels == nullptr) return 0;
  const int w = image.mWidth;
  const int rgbBytes = 3 * w;
  const int aligned = (rgbBytes + 3) / 4 * 4;
  const int pad = aligned - rgbBytes == 3 ? 3 : 0;
  const size_t rowOut = static_cast<size_t>(rgbBytes + pad);
  // Writes never overtake reads: a packed row is never longer than the
  // RGBA row it comes from (3w + 3 <= 4w whenever the padding is 3).
  uint8_t* p = image.mPixels;
  for (int y = 0; y < image.mHeight; ++y) {
    const uint8_t* src = p + static_cast<size_t>(y) * w * 4;
    uint8_t* dst = p + static_cast<size_t>(y) * rowOut;
    for (int x = 0; x < w; ++x) {
      dst[3 * x] = src[4 * x];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x + 2];
    }
  }
  return pad;
}

// Sends the picture through CvFileWrite and only commits it once every byte is written and the
// file closed. An image without pixels gives false with no message; the other failures are
// reported to the user.
bool CvWriteBmp24(const std::filesystem::path& path, const CvImage& image) {
  if (image.mPixels == nullptr || image.mWidth <= 0 || image.mHeight <= 0) return false;
  const int w = image.mWidth;
  const int h = image.mHeight;
  const size_t rowSize = CvDibRowBytes(w, 24);
  const uint64_t imageSize = static_cast<uint64_t>(rowSize) * static_cast<uint64_t>(h);
  // The file size field has 32 bits and counts the 54 header bytes too, hence the limit of
  // UINT32_MAX - 54.
  if (rowSize == 0 || imageSize > UINT32_MAX - 54) {
    ReportBmpWriteFailure(path);
    return false;
  }
  CvFileWrite out(path);
  std::FILE* file = out.OpenStdio();
  bool good = file != nullptr;
  if (good) {
    // 54 bytes are the 14-byte file header and the 40-byte info header. Fields not set below stay
    // 0, among them the compression, which means plain RGB.
    uint8_t header[54] = {};
    header[0] = 'B';
    header[1] = 'M';
    PutLe32(header + 2, static_cast<uint32_t>(54 + imageSize));
    PutLe32(header + 10, 54);
    PutLe32(header + 14, 40);
    PutLe32(header + 18, static_cast<uint32_t>(w));
    // A positive height says bottom row first, the order a CvImage already has, so the rows are
    // written below without a flip.
    PutLe32(header + 22, static_cast<uint32_t>(h));
    PutLe16(header + 26, 1);
    PutLe16(header + 28, 24);
    PutLe32(header + 34, static_cast<uint32_t>(imageSize));
    good = std::fwrite(header, 1, sizeof header, file) == sizeof header;
    // One row buffer serves the whole picture. Its padding bytes are zeroed here and never written
    // again, since PutBgr touches only the first 3 * w bytes.
    std::vector<uint8_t> row(rowSize, 0);
    for (int y = 0; good && y < h; ++y) {
      const uint8_t* src = image.mPixels + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) PutBgr(row.data() + 3 * x, src + 4 * x);
      good = std::fwrite(row.data(), 1, rowSize, file) == rowSize;
    }
    good = good && std::fflush(file) == 0;
    // fclose stands on the left so that it runs even after a failed write; the other way round the
    // file would stay open. Its result counts because buffered data may fail to reach the file
    // only then.
    good = std::fclose(file) == 0 && good;
  }
  good = good && out.Commit() == 0;
  if (!good) {
    out.Discard();
    ReportBmpWriteFailure(path);
  }
  return good;
}

// ---------------------------------------------------------------------------
// CvBitmap and CvDC

bool CvBitmap::Create(int width, int height) {
  if (mPixels != nullptr && width == mWidth && height == mHeight) {
    // A bitmap remade at its own size (every frame, for a view) keeps its
    // block: fresh pages cost far more than clearing used ones.
    std::memset(mPixels, 0, Stride() * static_cast<size_t>(mHeight));
    // The dimension is reset here just as Delete does on the other path, so a remade bitmap looks
    // the same whichever way it was made: all zero, with a dimension of 0 x 0.
    mDimWidth = 0;
    mDimHeight = 0;
    return true;
  }
  // The old block is released before the new one is asked for, so a failed Create leaves an empty
  // bitmap and not the previous picture.
  Delete();
  if (width <= 0 || height <= 0 || int64_t{width} * height > kMaxImagePixels) return false;
  mPixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(width) * height, 4));
  if (mPixels == nullptr) return false;
  mWidth = width;
  mHeight = height;
  return true;
}

void CvBitmap::Delete() {
  std::free(mPixels);
  mPixels = nullptr;
  mWidth = 0;
  mHeight = 0;
  mDimWidth = 0;
  mDimHeight = 0;
}

// Clips to the bitmap, so the line and frame code may pass points outside it. It does not test
// mBitmap for null; its callers do that first.
void CvDC::Plot(int x, int y) {
  if (x < 0 || y < 0 || x >= mBitmap->Width() || y >= mBitmap->Height()) return;
  uint8_t* p = mBitmap->Row(y) + 4 * x;
  // The pen's bytes are put in the bitmap's order, blue first, so that one loop can combine them
  // channel by channel.
  const uint8_t pen[3] = {static_cast<uint8_t>(CvBlueOf(mPenColour)), static_cast<uint8_t>(CvGreenOf(mPenColour)),
                          static_cast<uint8_t>(CvRedOf(mPenColour))};
  for (int c = 0; c < 3; ++c) {
    switch (mRop) {
      case kCvRopXorPen: p[c] ^= pen[c]; break;
      // With either of the two XOR modes, drawing the same pixel twice restores it. Here a white
      // pen (255) leaves a channel as it is and a black one (0) inverts it.
      case kCvRopNotXorPen: p[c] = static_cast<uint8_t>(~(p[c] ^ pen[c])); break;
      default: p[c] = pen[c]; break;
    }
  }
}

void CvDC::LineTo(int x, int y) {
  const int x0 = mX;
  const int y0 = mY;
  // The current position moves even when there is nothing to draw on, so the next segment starts
  // where this one would have ended.
  mX = x;
  mY = y;
  if (mBitmap == nullptr || mBitmap->IsNull()) return;
  if (mPenWidth <= 1) {
    // Bresenham from the current position; the end point is left out so that
    // joined segments (and XOR pens) touch each pixel once.
    const int dx = std::abs(x - x0);
    const int dy = -std::abs(y - y0);
    const int sx = x0 < x ? 1 : -1;
    const int sy = y0 < y ? 1 : -1;
    // From (0, 0) to (3, 1) err starts at 3 - 1 = 2, and the points drawn are (0, 0), (1, 0) and
    // (2, 1); the loop stops on reaching (3, 1). A line of no length draws nothing.
    int err = dx + dy;
    int px = x0;
    int py = y0;
    while (px != x || py != y) {
      Plot(px, py);
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        px += sx;
      }
      if (e2 <= dx) {
        err += dx;
        py += sy;
      }
    }
    return;
  }
  // A wide pen draws every pixel whose distance to the segment is at most half the width, which
  // gives round ends and includes the end point. Width 3 has half = 1.5, so a level line covers
  // the rows -1, 0 and +1 around it. The box searched is clipped to the bitmap.
  const double half = mPenWidth / 2.0;
  const int margin = static_cast<int>(std::ceil(half)) + 1;
  const int left = std::max(0, std::min(x0, x) - margin);
  const int right = std::min(mBitmap->Width() - 1, std::max(x0, x) + margin);
  const int top = std::max(0, std::min(y0, y) - margin);
  const int bottom = std::min(mBitmap->Height() - 1, std::max(y0, y) + margin);
  const double vx = x - x0;
  const double vy = y - y0;
  const double len2 = vx * vx + vy * vy;
  for (int py = top; py <= bottom; ++py) {
    for (int px = left; px <= right; ++px) {
      const double wx = px - x0;
      const double wy = py - y0;
      // t is the nearest point of the segment as a fraction of its length, held within 0 to 1. A
      // segment of no length would divide by zero, so it takes t = 0 and becomes a dot.
      const double t = len2 > 0 ? std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0) : 0.0;
      const double ex = wx - t * vx;
      const double ey = wy - t * vy;
      if (ex * ex + ey * ey <= half * half) Plot(px, py);
    }
  }
}

// right and bottom lie outside the frame: a rectangle of 0, 0, 4, 3 draws columns 0 to 3 and rows
// 0 to 2, ten pixels in all. The pen's colour and mode are borrowed and put back at the end, so
// there must be no early return in between.
void CvDC::FrameRect(const CvRect& rect, CvColorRef colour) {
  if (mBitmap == nullptr || mBitmap->IsNull() || rect.right <= rect.left || rect.bottom <= rect.top) return;
  const CvColorRef oldColour = mPenColour;
  const CvRop2 oldRop = mRop;
  mPenColour = colour;
  mRop = kCvRopCopyPen;
  for (int x = rect.left; x < rect.right; ++x) {
    Plot(x, rect.top);
    if (rect.bottom - 1 != rect.top) Plot(x, rect.bottom - 1);
  }
  // The corners belong to the horizontal edges, so the sides start one row in. The tests against a
  // second edge keep a frame one pixel wide or high from drawing it twice.
  for (int y = rect.top + 1; y < rect.bottom - 1; ++y) {
    Plot(rect.left, y);
    if (rect.right - 1 != rect.left) Plot(rect.right - 1, y);
  }
  mPenColour = oldColour;
  mRop = oldRop;
}

// ---------------------------------------------------------------------------
// Conversions

int CvImageToBitmap(CvDC* dc, const CvImage& image, int width, int height, CvBitmap* bitmap) {
  return ImageToBitmap(dc, image, width, height, bitmap, false, 1.0);
}

int CvImageToBitmapAt(CvDC* dc, const CvImage& image, int width, int height, CvBitmap* bitmap) {
  return ImageToBitmap(dc, image, width, height, bitmap, false, 1.0);
}

int CvImageToBitmapChecker(CvDC* dc, const CvImage& image, int width, int height, CvBitmap* bitmap,
                           double opacity) {
  // ImageToBitmap would answer 1 for a null bitmap; here there is nothing to produce but the
  // bitmap, so it counts as failure.
  if (bitmap == nullptr) return 0;
  return ImageToBitmap(dc, image, width, height, bitmap, true, opacity);
}

void CvDrawImageToBitmap(CvDC* dc, const CvImage& image, CvBitmap* bitmap) {
  if (image.mPixels == nullptr) return;
  // Opacity 1.0 takes the opaque path, so alpha is ignored and no checkerboard shows through. The
  // result is dropped, so a caller does not learn of a failure.
  CvImageToBitmapChecker(dc, image, image.mWidth, image.mHeight, bitmap, 1.0);
}

// Converts a DIB into `image` and then draws that image into `bitmap` at width x height. Until the
// conversion is complete the image keeps its old pixels: an unsupported format or lack of memory
// returns 0 before they are replaced.
int CvDibToImage(CvDC* dc, const CvDib* dib, CvImage& image, int width, int height, CvBitmap* bitmap) {
  if (dc == nullptr || dib == nullptr) return 0;
  const CvBitmapInfoHeader* header = dib->GetHeader();
  if (header == nullptr || dib->GetBits() == nullptr) return 0;
  const int bits = header->biBitCount;
  const uint32_t compression = header->biCompression;
  const bool supported = (bits == 24 && compression == kCvBiRgb) || (bits == 1 && compression == kCvBiRgb) ||
                         (bits == 4 && (compression == kCvBiRgb || compression == kCvBiRle4)) ||
                         (bits == 8 && (compression == kCvBiRgb || compression == kCvBiRle8));
  if (!supported) {
    CvDialog::StringBox(kMsgImportNotSupported);
    return 0;
  }
  const int w = header->biWidth;
  const int h = std::abs(header->biHeight);
  const bool topDown = header->biHeight < 0;
  uint8_t* block = CvImageAllocPixels(w, h);
  if (block == nullptr) {
    CvOutOfMemory();
    return 0;
  }
  // Row y of the image (bottom first) is stored row y of a bottom-up DIB and
  // row h - 1 - y of a top-down one.
  auto storedRow = [&](int y) { return topDown ? h - 1 - y : y; };
  if (bits == 24) {
    const size_t rowBytes = CvDibRowBytes(w, 24);
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = dib->GetBits() + static_cast<size_t>(storedRow(y)) * rowBytes;
      uint8_t* dst = block + static_cast<size_t>(y) * w * 4;
      for (int x = 0; x < w; ++x) SetRgba(dst + 4 * x, src + 3 * x);
    }
  } else {
    const uint8_t* table = dib->GetColorTable();
    // The table may be shorter than the depth allows, or longer: at 4 bits no more than 16 entries
    // count. TableEntry sends indexes beyond this to entry 0.
    const int entries = std::min(dib->GetNumColors(), 1 << bits);
    if (compression != kCvBiRgb) {
      const size_t stride = CvDibRowBytes(w, 8);
      const size_t size = stride * static_cast<size_t>(h);
      // Zeroed, so pixels that the run-length data skips take colour 0. The buffer holds one byte
      // per pixel for 4-bit data as well.
      auto* indexes = static_cast<uint8_t*>(std::calloc(size, 1));
      if (indexes == nullptr) {
        std::free(block);
        CvOutOfMemory();
        return 0;
      }
      dib->DecodeRle(indexes, size);
      for (int y = 0; y < h; ++y) {
        // Rows are taken in image order without storedRow, as run-length coded DIBs are stored
        // bottom-up by definition.
        const uint8_t* src = indexes + static_cast<size_t>(y) * stride;
        uint8_t* dst = block + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) SetRgba(dst + 4 * x, TableEntry(table, entries, src[x]));
      }
      std::free(indexes);
    } else {
      const size_t rowBytes = CvDibRowBytes(w, bits);
      const int perByte = 8 / bits;
      const int mask = (1 << bits) - 1;
      for (int y = 0; y < h; ++y) {
        const uint8_t* src = dib->GetBits() + static_cast<size_t>(storedRow(y)) * rowBytes;
        uint8_t* dst = block + static_cast<size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
          // The first pixel sits in the most significant bits of its byte.
          const int shift = 8 - bits * (x % perByte + 1);
          const int index = src[x / perByte] >> shift & mask;
          SetRgba(dst + 4 * x, TableEntry(table, entries, index));
        }
      }
    }
  }
  // The image is replaced before the bitmap is drawn, so an answer of 0 from the last line can
  // still leave the new picture in `image`.
  ReplacePixels(image, block, w, h);
  return CvImageToBitmap(dc, image, width, height, bitmap);
}

// Goes by way of a packed 24-bit DIB, so the image comes out opaque and at the source's pixel
// size, while width and height apply to the bitmap drawn from it.
int CvBitmapToImage(CvDC* dc, const CvBitmap* source, CvImage& image, int width, int height, CvBitmap* bitmap) {
  if (dc == nullptr || source == nullptr || source->IsNull()) return 0;
  size_t bitsSize = 0;
  CvBitmapInfoHeader* packed = BitmapToDib24(*source, bitsSize);
  if (packed == nullptr) {
    CvOutOfMemory();
    return 0;
  }
  int answer;
  {
    CvDib dib(packed, bitsSize);
    answer = CvDibToImage(dc, &dib, image, width, height, bitmap);
  }
  std::free(packed);
  return answer;
}

int CvCopyBitmap(CvDC* dc, const CvBitmap* bitmap, CvImage& image) {
  if (bitmap == nullptr) return 0;
  // Receives the drawing that CvBitmapToImage makes besides the image; it is thrown away on
  // return, and only the image is kept.
  CvBitmap temporary;
  return CvBitmapToImage(dc, bitmap, image, bitmap->DimWidth(), bitmap->DimHeight(), &temporary);
}

int CvLoadPictureFile(const std::filesystem::path& path, CvImage& image, CvDC* dc, int width, int height,
                      CvBitmap* bitmap) {
  CvDib dib(path);
  // A file that gave no bits ends here with 0, and the image and the bitmap are left as they were.
  if (dib.GetBits() == nullptr) return 0;
  return CvDibToImage(dc, &dib, image, width, height, bitmap);
}

void CvBitmapRect(const CvBitmap& bitmap, CvRect& rect) {
  rect.left = 0;
  rect.top = 0;
  // Uses the dimension set by SetDimension, which is 0 x 0 after a bare Create, not the size of
  // the pixel block.
  rect.right = bitmap.DimWidth();
  rect.bottom = bitmap.DimHeight();
}

void CvStretchBitmap(CvDC* source, CvBitmap* bitmap, const CvRect& sourceRect, const CvRect& targetRect) {
  if (source == nullptr || bitmap == nullptr || bitmap->IsNull()) return;
  const CvBitmap* from = source->GetBitmap();
  if (from == nullptr || from->IsNull()) return;
  auto clip = [](const CvRect& r, const CvBitmap& b) {
    return CvRect{std::max(0, r.left), std::max(0, r.top), std::min(b.Width(), r.right), std::min(b.Height(), r.bottom)};
  };
  // Each rectangle is clipped against its own bitmap, and what is left of the source is stretched
  // over what is left of the target. Clipping one side therefore changes the scale. right and
  // bottom are not included here.
  const CvRect s = clip(sourceRect, *from);
  const CvRect t = clip(targetRect, *bitmap);
  const int sw = s.right - s.left;
  const int sh = s.bottom - s.top;
  const int tw = t.right - t.left;
  const int th = t.bottom - t.top;
  if (sw <= 0 || sh <= 0 || tw <= 0 || th <= 0) return;
  // Through separate blocks, so a bitmap stretched onto itself reads only
  // original pixels.
  std::vector<uint8_t> cut;
  std::vector<uint8_t> scaled;
  // The vectors throw when memory runs out; the exception is turned into the core's error state
  // here, so callers see it as they do in the other operations.
  try {
    cut.resize(static_cast<size_t>(sw) * sh * 4);
    scaled.resize(static_cast<size_t>(tw) * th * 4);
  } catch (const std::bad_alloc&) {
    CvOutOfMemory();
    return;
  }
  for (int y = 0; y < sh; ++y) {
    std::memcpy(cut.data() + static_cast<size_t>(y) * sw * 4, from->Row(s.top + y) + 4 * s.left,
                static_cast<size_t>(sw) * 4);
  }
  // Both bitmaps have their top row first, so no flip is needed, and the four bytes of each pixel
  // are scaled alike.
  if (GlScaleImage(kGlBgra, sw, sh, kGlUnsignedByte, cut.data(), tw, th, scaled.data()) != 0) {
    CvOutOfMemory();
    return;
  }
  for (int y = 0; y < th; ++y) {
    std::memcpy(bitmap->Row(t.top + y) + 4 * t.left, scaled.data() + static_cast<size_t>(y) * tw * 4,
                static_cast<size_t>(tw) * 4);
  }
}

// Copies a bitmap and an image, each independently of the other. The bitmap part is skipped when
// either is null or both are the same; the image part is skipped when an image would be copied
// onto itself, since the target's pixels are freed before the source is read.
void CvBitBltBitmap(CvDC* dc, const CvBitmap* sourceBitmap, const CvImage& sourceImage, CvBitmap* targetBitmap,
                    CvImage& targetImage, size_t byteCount) {
  if (dc == nullptr) return;
  if (sourceBitmap != nullptr && targetBitmap != nullptr && sourceBitmap != targetBitmap) {
    const int w = sourceBitmap->DimWidth();
    const int h = sourceBitmap->DimHeight();
    // The target takes the source's dimension as its pixel size. Create clears it, so where the
    // dimension is larger than the source's pixels, the rest stays 0.
    if (targetBitmap->Create(w, h)) {
      const int cw = std::min(w, sourceBitmap->Width());
      for (int y = 0; y < std::min(h, sourceBitmap->Height()); ++y) {
        std::memcpy(targetBitmap->Row(y), sourceBitmap->Row(y), static_cast<size_t>(cw) * 4);
      }
      targetBitmap->SetDimension(w, h);
    }
  }
  if (&sourceImage == &targetImage) return;
  targetImage.FreePixels();
  targetImage.mWidth = sourceImage.mWidth;
  targetImage.mHeight = sourceImage.mHeight;
  if (sourceImage.mWidth <= 0 || sourceImage.mHeight <= 0) return;
  uint8_t* block = CvImageAllocPixels(sourceImage.mWidth, sourceImage.mHeight);
  if (block == nullptr) {
    CvOutOfMemory();
    return;
  }
  const size_t size = targetImage.ByteCount();
  // `byteCount` is capped at the size of the image, and a source without pixels counts as 0.
  // Whatever is not copied is cleared below, so no uninitialised memory shows: of 400 bytes with a
  // count of 100, the last 300 become 0.
  const size_t copied = sourceImage.mPixels != nullptr ? std::min(byteCount, size) : 0;
  if (copied > 0) std::memcpy(block, sourceImage.mPixels, copied);
  std::memset(block + copied, 0, size - copied);
  targetImage.mPixels = block;
}

// Replaces each block of n x n pixels by its mean, in place. Selector 2 gives blocks of 2, any
// other value blocks of 3. Only uncompressed 24-bit DIBs are taken, and the answer is 1 when the
// work is done.
int CvSmoothDib3x3(CvDib& dib, int selector) {
  const CvBitmapInfoHeader* header = dib.GetHeader();
  if (header == nullptr || dib.GetBits() == nullptr) return 0;
  if (header->biBitCount != 24 || header->biCompression != kCvBiRgb) {
    CvDialog::StringBox(kMsgImportNotSupported);
    return 0;
  }
  const int n = selector == 2 ? 2 : 3;
  const int w = header->biWidth;
  const int h = std::abs(header->biHeight);
  const size_t rowBytes = CvDibRowBytes(w, 24);
  uint8_t* bits = dib.GetBits();
  // Only whole blocks are handled: with h = 10 and n = 3 rows 0 to 8 are averaged and row 9 keeps
  // its pixels; columns go the same way. Blocks are counted from the first stored row, whichever
  // end of the picture that is.
  for (int by = 0; by + n <= h; by += n) {
    for (int bx = 0; bx + n <= w; bx += n) {
      int sum[3] = {0, 0, 0};
      for (int y = by; y < by + n; ++y) {
        const uint8_t* p = bits + static_cast<size_t>(y) * rowBytes + 3 * static_cast<size_t>(bx);
        for (int x = 0; x < n; ++x, p += 3) {
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
        }
      }
      // The whole block is summed before any of it is overwritten. The mean is rounded down: nine
      // values adding up to 100 give 11.
      const uint8_t mean[3] = {static_cast<uint8_t>(sum[0] / (n * n)), static_cast<uint8_t>(sum[1] / (n * n)),
                               static_cast<uint8_t>(sum[2] / (n * n))};
      for (int y = by; y < by + n; ++y) {
        uint8_t* p = bits + static_cast<size_t>(y) * rowBytes + 3 * static_cast<size_t>(bx);
        for (int x = 0; x < n; ++x, p += 3) std::memcpy(p, mean, 3);
      }
    }
  }
  return 1;
}

// Runs CvSmoothDib3x3 on a 24-bit copy of the bitmap and writes the result back. The block size
// follows `selector`, so a value other than 2 averages 3 x 3 here as well.
int CvSmoothDib2x2(CvBitmap* bitmap, int selector) {
  if (bitmap == nullptr || bitmap->IsNull()) return 0;
  size_t bitsSize = 0;
  CvBitmapInfoHeader* packed = BitmapToDib24(*bitmap, bitsSize);
  if (packed == nullptr) {
    CvOutOfMemory();
    return 0;
  }
  int answer;
  {
    CvDib dib(packed, bitsSize);
    answer = CvSmoothDib3x3(dib, selector);
    // The result is read from `dib`, which holds the smoothed bits, and only after success, so a
    // failure leaves the bitmap unchanged.
    if (answer) Dib24ToBitmap(dib, *bitmap);
  }
  std::free(packed);
  return answer;
}

// ---------------------------------------------------------------------------
// DIB sections to images

int CvDibSectionToImage(const CvDibSection& section, CvImage& image, bool topRowFirst) {
  if (section.IsNull()) return -1;
  const int w = section.GetWidth();
  const int h = section.GetHeight();
  const int bpp = section.GetBPP();
  uint8_t* block = CvImageAllocPixels(w, h);
  if (block == nullptr) {
    CvOutOfMemory();
    return -1;
  }
  for (int sy = 0; sy < h; ++sy) {
    const uint8_t* src = section.Row(sy);
    // Section rows are read from the top. By default they are flipped so that the image starts
    // with the bottom row; with topRowFirst the image's row 0 is the top one.
    const int y = topRowFirst ? sy : h - 1 - sy;
    uint8_t* dst = block + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, dst += 4) {
      switch (bpp) {
        case 32:
          SetRgba(dst, src + 4 * x);
          // SetRgba has just set alpha to 255; a 32-bit section brings its own, so it is put back
          // over it.
          dst[3] = src[4 * x + 3];
          break;
        case 24: SetRgba(dst, src + 3 * x); break;
        case 16: {
          // Low byte first, then five bits each of red, green and blue with the top bit unused.
          const int v = src[2 * x] | src[2 * x + 1] << 8;
          const int r5 = v >> 10 & 31;
          const int g5 = v >> 5 & 31;
          const int b5 = v & 31;
          // Repeating the upper bits in the lower ones spreads 0 to 31 over the full range: 31
          // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132. A plain shift would stop at 248.
          dst[0] = static_cast<uint8_t>(r5 << 3 | r5 >> 2);
          dst[1] = static_cast<uint8_t>(g5 << 3 | g5 >> 2);
          dst[2] = static_cast<uint8_t>(b5 << 3 | b5 >> 2);
          dst[3] = 255;
          break;
        }
        default: {
          const int perByte = 8 / bpp;
          // Depths of 8 bits and less hold the first pixel in the highest bits: at 4 bits, x = 0
          // shifts by 4 and x = 1 by 0.
          const int shift = 8 - bpp * (x % perByte + 1);
          const int index = src[x / perByte] >> shift & ((1 << bpp) - 1);
          SetRgba(dst, section.ColorEntry(index));
          break;
        }
      }
    }
  }
  ReplacePixels(image, block, w, h);
  return bpp == 32 ? 4 : 3;
}
