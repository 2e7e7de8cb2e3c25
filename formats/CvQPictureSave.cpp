/*
 * Encodes RGBA pictures as PNG in memory, saves them as PNG or BMP files, and reads PNG files back
 * into RGBA. A save builds the whole file in a byte vector before the replacing write starts, so a
 * failed encoding never reaches the target. Encoding drives libpng through callbacks that append
 * to that vector, while loading uses libpng's simplified png_image interface. Both directions turn
 * the rows over, because pictures keep the bottom row first and PNG the top row.
 */
#include "formats/CvQPictureSave.h"

#include <png.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <csetjmp>
#include <new>

#include "core/CvFileOpen.h"
#include "core/CvFileWrite.h"
#include "core/CvImage.h"
#include "core/CvQFileKind.h"
#include "formats/CvQFileTex.h"

namespace {

struct PngSink {
  std::vector<uint8_t>* out;
  bool failed;
};

// Turns a failed allocation into a libpng error, so that no C++ exception unwinds through libpng's
// C frames. png_error does not return, which is why `failed` is set before it.
void PngWrite(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    sink->failed = true;
    png_error(png, "out of memory");
  }
}

// Memory needs no flushing, but a null pointer would make libpng install its default, which treats
// the io pointer as a FILE.
void PngFlush(png_structp) {}

// Kept free of C++ objects with destructors: libpng leaves it by longjmp.
bool EncodeRows(png_structp png, png_infop info, png_bytep* rows, int width, int height, int level) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, level);
  // One filter instead of trying all five per row: rendered frames compress
  // nearly as well and encode several times faster.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, level <= 3 ? PNG_FILTER_SUB : PNG_ALL_FILTERS);
  png_write_info(png, info);
  // The picture is RGBA; libpng drops the fourth byte.
  png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

}  // namespace

bool CvEncodePng(const CvImage& picture, int level, std::vector<uint8_t>& out) {
  out.clear();
  if (picture.mPixels == nullptr || picture.mWidth <= 0 || picture.mHeight <= 0) return false;
  std::vector<png_bytep> rows;
  try {
    rows.resize(static_cast<size_t>(picture.mHeight));
    // Only a starting capacity; PngWrite can still grow the vector.
    out.reserve(picture.ByteCount() / 4);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // PNG rows go from the top: the picture's last row first.
  for (int y = 0; y < picture.mHeight; ++y)
    rows[static_cast<size_t>(y)] =
        picture.mPixels + static_cast<size_t>(picture.mHeight - 1 - y) * static_cast<size_t>(picture.mWidth) * 4;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  PngSink sink{&out, false};
  png_set_write_fn(png, &sink, PngWrite, PngFlush);
  const bool good = EncodeRows(png, info, rows.data(), picture.mWidth, picture.mHeight, level) && !sink.failed;
  png_destroy_write_struct(&png, &info);
  // A failure midway leaves the first part of a PNG in the vector, so it is emptied.
  if (!good) out.clear();
  return good;
}

int CvSavePictureFile(const std::filesystem::path& path, const CvImage& picture, int pngLevel) {
  if (picture.mPixels == nullptr || picture.mWidth <= 0 || picture.mHeight <= 0) return EINVAL;
  const std::string ext = CvFileKindExtension(path.filename().string());
  std::vector<uint8_t> bytes;
  if (ext == "png") {
    if (!CvEncodePng(picture, pngLevel, bytes)) return ENOMEM;
  } else if (ext == "bmp") {
    try {
      CvEncodeBmp24(picture, bytes);
    } catch (const std::bad_alloc&) {
      return ENOMEM;
    }
  } else {
    return EINVAL;
  }
  // Reached only with a completely encoded file in `bytes`.
  return CvWriteFileReplacing(path, bytes.data(), bytes.size());
}

bool CvLoadPngFile(const std::filesystem::path& path, CvImage& image, bool* hasAlpha) {
  std::FILE* file = CvOpenRegularFileStream(path);
  if (file == nullptr) return false;
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  bool good = png_image_begin_read_from_stdio(&png, file) != 0;
  uint8_t* pixels = nullptr;
  // Must be read before the format is overwritten below, which would make every file seem to have
  // alpha.
  const bool alpha = good && (png.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  if (good) {
    png.format = PNG_FORMAT_RGBA;
    const int64_t w = png.width, h = png.height;
    // The area limit is 268435456 pixels, so 16384 x 16384 just passes. A refused size leaves
    // `pixels` null, which fails the next test and makes the later free harmless.
    good = w > 0 && h > 0 && w <= 65535 && h <= 65535 && w * h <= (int64_t{1} << 28);
    if (good) pixels = CvImageAllocPixels(static_cast<int>(w), static_cast<int>(h));
    // A negative stride fills the rows from the bottom up.
    good = pixels != nullptr && png_image_finish_read(&png, nullptr, pixels, -static_cast<png_int_32>(w) * 4, nullptr) != 0;
  }
  png_image_free(&png);
  std::fclose(file);
  if (!good) {
    std::free(pixels);
    return false;
  }
  image.FreePixels();
  image.mPixels = pixels;
  image.mWidth = static_cast<int>(png.width);
  image.mHeight = static_cast<int>(png.height);
  if (hasAlpha != nullptr) *hasAlpha = alpha;
  return true;
}
