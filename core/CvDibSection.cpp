// DIB sections: device-independent pixel blocks of 1 to 32 bits per pixel
// with their colour tables, and the fills, alpha settings and box blur that
// work on them in place.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/CvDib.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvImageLimits.h"

bool CvDibSection::Create(int width, int height, int bpp) {
  Destroy();
  if (width <= 0 || height <= 0 || width > kMaxSectionSide || height > kMaxSectionSide ||
      int64_t{width} * height > kMaxImagePixels) {
    return false;
  }
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return false;
  const size_t pitch = CvDibRowBytes(width, bpp);
  mBits = static_cast<uint8_t*>(std::calloc(pitch, static_cast<size_t>(height)));
  if (mBits == nullptr) return false;
  mWidth = width;
  mHeight = height;
  mBpp = bpp;
  mPitch = pitch;
  if (bpp <= 8) {
    const int n = 1 << bpp;
    for (int i = 0; i < n; ++i) {
      const auto grey = static_cast<uint8_t>(i * 255 / (n - 1));
      mColors[4 * i] = mColors[4 * i + 1] = mColors[4 * i + 2] = grey;
      mColors[4 * i + 3] = 0;
    }
  }
  return true;
}

void CvDibSection::Destroy() {
  std::free(mBits);
  mBits = nullptr;
  mWidth = mHeight = mBpp = 0;
  mPitch = 0;
}

namespace {

// The area an operation covers: the whole section, or width x height of it
// when both are given (never more than the section).
void SectionArea(const CvDibSection& s, int width, int height, int& w, int& h) {
  w = s.GetWidth();
  h = s.GetHeight();
  if (width != 0 && height != 0) {
    w = std::clamp(width, 0, w);
    h = std::clamp(height, 0, h);
  }
}

// One row of the box blur from the column sums of its window: a running
// sum along x, each value divided by the pixels the clipped window covers.
// Sum is wide enough for 255 times the whole area.
template <typename Sum>
void BlurRow(const uint32_t* columns, int W, int r, Sum countY, uint8_t* out) {
  Sum sum[4] = {0, 0, 0, 0};
  for (int x = 0; x < std::min(r, W); ++x) {
    for (int c = 0; c < 4; ++c) sum[c] += columns[4 * static_cast<size_t>(x) + c];
  }
  for (int x = 0; x < W; ++x) {
    if (x + r < W) {
      for (int c = 0; c < 4; ++c) sum[c] += columns[4 * static_cast<size_t>(x + r) + c];
    }
    if (x - r - 1 >= 0) {
      for (int c = 0; c < 4; ++c) sum[c] -= columns[4 * static_cast<size_t>(x - r - 1) + c];
    }
    const Sum count = static_cast<Sum>(std::min(x + r, W - 1) - std::max(x - r, 0) + 1) * countY;
    for (int c = 0; c < 4; ++c) out[4 * x + c] = static_cast<uint8_t>(sum[c] / count);
  }
}

}  // namespace

void CvImageFill(CvDibSection& image, CvColorRef colour, uint8_t alpha, int width, int height) {
  if (image.IsNull()) return;
  const auto r = static_cast<uint8_t>(CvRedOf(colour));
  const auto g = static_cast<uint8_t>(CvGreenOf(colour));
  const auto b = static_cast<uint8_t>(CvBlueOf(colour));
  const int bpp = image.GetBPP();
  if (bpp == 1) {
    CV_ASSERT(width == 0 && height == 0);
    for (int y = 0; y < image.GetHeight(); ++y) std::memset(image.Row(y), r, image.GetPitch());
    return;
  }
  if (bpp != 24 && bpp != 32) return;
  int w;
  int h;
  SectionArea(image, width, height, w, h);
  const int step = bpp / 8;
  for (int y = 0; y < h; ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < w; ++x, p += step) {
      p[0] = b;
      p[1] = g;
      p[2] = r;
      if (step == 4) p[3] = alpha;
    }
  }
}

void CvImageSetAlpha(CvDibSection& image, uint8_t alpha) {
  if (image.IsNull() || image.GetBPP() != 32) return;
  for (int y = 0; y < image.GetHeight(); ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < image.GetWidth(); ++x) p[4 * x + 3] = alpha;
  }
}

void CvImageColorKeyAlpha(CvDibSection& image, CvColorRef key, int width, int height) {
  if (image.IsNull() || image.GetBPP() != 32) return;
  int w;
  int h;
  SectionArea(image, width, height, w, h);
  const auto r = static_cast<uint8_t>(CvRedOf(key));
  const auto g = static_cast<uint8_t>(CvGreenOf(key));
  const auto b = static_cast<uint8_t>(CvBlueOf(key));
  for (int y = 0; y < h; ++y) {
    uint8_t* p = image.Row(y);
    for (int x = 0; x < w; ++x, p += 4) p[3] = (p[0] == b && p[1] == g && p[2] == r) ? 0 : 255;
  }
}

int CvBoxBlur32(const CvDibSection& source, CvDibSection& target, int radius, int width, int height) {
  if (source.IsNull() || target.IsNull() || source.GetBPP() != 32 || target.GetBPP() != 32) return -1;
  int W = std::min(source.GetWidth(), target.GetWidth());
  int H = std::min(source.GetHeight(), target.GetHeight());
  if (width != 0 && height != 0) {
    W = std::clamp(width, 0, W);
    H = std::clamp(height, 0, H);
  }
  if (W <= 0 || H <= 0) return 0;
  // A window wider than the area covers all of it; holding the radius there
  // keeps the index arithmetic in range.
  const int r = std::clamp(radius, 0, std::max(W, H));
  const size_t rowLen = static_cast<size_t>(W) * 4;
  // Per byte of a row: the sum over the rows of the window (at most
  // 255 x 65535, as sections are at most 65535 rows high).
  std::vector<uint32_t> columns;
  std::vector<uint8_t> copy;      // the source area, when the source is also the target
  try {
    columns.assign(rowLen, 0);
    if (&source == &target) copy.resize(rowLen * H);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  auto sourceRow = [&](int y) -> const uint8_t* {
    return copy.empty() ? source.Row(y) : copy.data() + static_cast<size_t>(y) * rowLen;
  };
  if (!copy.empty()) {
    for (int y = 0; y < H; ++y) std::memcpy(copy.data() + static_cast<size_t>(y) * rowLen, source.Row(y), rowLen);
  }
  // Rows 0..r-1 start the vertical window of row 0; each row then adds the
  // row entering below and drops the one leaving above.
  for (int y = 0; y < std::min(r, H); ++y) {
    const uint8_t* p = sourceRow(y);
    for (size_t i = 0; i < rowLen; ++i) columns[i] += p[i];
  }
  for (int y = 0; y < H; ++y) {
    if (y + r < H) {
      const uint8_t* p = sourceRow(y + r);
      for (size_t i = 0; i < rowLen; ++i) columns[i] += p[i];
    }
    if (y - r - 1 >= 0) {
      const uint8_t* p = sourceRow(y - r - 1);
      for (size_t i = 0; i < rowLen; ++i) columns[i] -= p[i];
    }
    // The window is clipped to the area and divided by what it covers.
    const int countY = std::min(y + r, H - 1) - std::max(y - r, 0) + 1;
    uint8_t* out = target.Row(y);
    if (int64_t{W} * H * 255 <= INT32_MAX) {
      BlurRow<uint32_t>(columns.data(), W, r, static_cast<uint32_t>(countY), out);
    } else {
      BlurRow<uint64_t>(columns.data(), W, r, static_cast<uint64_t>(countY), out);
    }
  }
  return 0;
}
