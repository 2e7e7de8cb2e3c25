/*
 * Copies pixels between bottom-up RGBA blocks and top-down toolkit images, turning the row order
 * over on the way. Convert builds the toolkit image for both RGBA entry points, and the bitmap and
 * CvImage forms reach it through CvWxImageFromRgba. The way back runs through CvWxImageToRgba,
 * whose vector CvWxImageToCvImage then copies into a core pixel block. Device bitmaps have a loop
 * of their own, because their rows are already top-down and their channels are in another order.
 */
#include "platform/wx/CvWxImage.h"

#include <cstdlib>
#include <cstring>

namespace {

// wxImage keeps RGB and alpha in separate malloc'ed blocks and takes
// ownership of them, so the rows are written straight into those blocks.
wxImage Convert(int width, int height, const uint8_t* pixels, bool withAlpha) {
  if (width <= 0 || height <= 0 || pixels == nullptr) return wxImage();
  // Both factors are widened before the multiplication, so a large picture does not overflow int.
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  auto* rgb = static_cast<unsigned char*>(std::malloc(count * 3));
  unsigned char* alpha = withAlpha ? static_cast<unsigned char*>(std::malloc(count)) : nullptr;
  // Freeing null does nothing, so this one path covers either allocation failing.
  if (rgb == nullptr || (withAlpha && alpha == nullptr)) {
    std::free(rgb);
    std::free(alpha);
    return wxImage();
  }
  for (int y = 0; y < height; ++y) {
    // Turns the rows over: with height 4, target row 0 reads source row 3 and target row 3 reads
    // source row 0.
    const uint8_t* src = pixels + static_cast<size_t>(height - 1 - y) * width * 4;
    unsigned char* dst = rgb + static_cast<size_t>(y) * width * 3;
    unsigned char* a = withAlpha ? alpha + static_cast<size_t>(y) * width : nullptr;
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      if (a != nullptr) a[x] = src[3];
    }
  }
  // Passing false for static data hands the malloc'ed block to the image, which frees it later; it
  // must not be freed here. The same holds for the alpha block below.
  wxImage image(width, height, rgb, false);
  if (alpha != nullptr) image.SetAlpha(alpha, false);
  return image;
}

}  // namespace

wxImage CvWxImageFromRgba(int width, int height, const uint8_t* pixels) {
  return Convert(width, height, pixels, true);
}

wxImage CvWxImageFromRgbaOpaque(int width, int height, const uint8_t* pixels) {
  return Convert(width, height, pixels, false);
}

wxBitmap CvWxBitmapFromRgba(int width, int height, const uint8_t* pixels) {
  wxImage image = CvWxImageFromRgba(width, height, pixels);
  // An invalid image gives an empty bitmap and is not passed to the bitmap's constructor, which
  // needs a valid one.
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

bool CvWxImageToRgba(const wxImage& image, int& outWidth, int& outHeight, std::vector<uint8_t>& outPixels) {
  outWidth = 0;
  outHeight = 0;
  outPixels.clear();
  if (!image.IsOk() || image.GetWidth() <= 0 || image.GetHeight() <= 0) return false;
  const int width = image.GetWidth();
  const int height = image.GetHeight();
  const unsigned char* rgb = image.GetData();
  const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
  // A mask colour (GIF transparency) becomes alpha 0.
  const bool masked = alpha == nullptr && image.HasMask();
  const unsigned char mr = masked ? image.GetMaskRed() : 0;
  const unsigned char mg = masked ? image.GetMaskGreen() : 0;
  const unsigned char mb = masked ? image.GetMaskBlue() : 0;
  outPixels.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const unsigned char* src = rgb + static_cast<size_t>(y) * width * 3;
    const unsigned char* a = alpha != nullptr ? alpha + static_cast<size_t>(y) * width : nullptr;
    uint8_t* dst = outPixels.data() + static_cast<size_t>(height - 1 - y) * width * 4;
    for (int x = 0; x < width; ++x, src += 3, dst += 4) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
      // An alpha channel wins over a mask. With a mask, a pixel becomes transparent only when all
      // three channels equal the mask colour.
      dst[3] = a != nullptr ? a[x] : (masked && src[0] == mr && src[1] == mg && src[2] == mb ? 0 : 255);
    }
  }
  outWidth = width;
  outHeight = height;
  return true;
}

wxImage CvWxImageFromCvImage(const CvImage& image) {
  return CvWxImageFromRgba(image.mWidth, image.mHeight, image.mPixels);
}

wxBitmap CvWxBitmapFromCvImage(const CvImage& image) {
  return CvWxBitmapFromRgba(image.mWidth, image.mHeight, image.mPixels);
}

bool CvWxImageToCvImage(const wxImage& image, CvImage& out) {
  // Emptied before anything can fail, so both false returns below leave zero sizes.
  out.FreePixels();
  out.mWidth = 0;
  out.mHeight = 0;
  int w = 0, h = 0;
  std::vector<uint8_t> px;
  if (!CvWxImageToRgba(image, w, h, px)) return false;
  // The vector releases its storage on return, so the pixels need a block that outlives it.
  uint8_t* block = CvImageAllocPixels(w, h);
  if (block == nullptr) return false;
  std::memcpy(block, px.data(), px.size());
  out.mPixels = block;
  out.mWidth = w;
  out.mHeight = h;
  return true;
}

wxImage CvWxImageFromCvBitmap(const CvBitmap& bitmap) {
  if (bitmap.IsNull() || bitmap.Width() <= 0 || bitmap.Height() <= 0) return wxImage();
  const int width = bitmap.Width();
  const int height = bitmap.Height();
  auto* rgb = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(width) * height * 3));
  if (rgb == nullptr) return wxImage();
  for (int y = 0; y < height; ++y) {
    const uint8_t* src = bitmap.Row(y);
    unsigned char* dst = rgb + static_cast<size_t>(y) * width * 3;
    for (int x = 0; x < width; ++x, src += 4, dst += 3) {
      // The source is B, G, R, X: red comes from byte 2 and blue from byte 0, and the fourth byte
      // is dropped.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
    }
  }
  return wxImage(width, height, rgb, false);
}
