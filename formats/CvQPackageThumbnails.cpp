// The package container's thumbnails: pictures loaded and letterboxed into
// thumbnails, written with their title and description into a work folder,
// extracted and read from packages, and the thumbnail of a picture or
// document file.
#include "formats/CvQPackage.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gif_lib.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/CvDib.h"
#include "core/CvErrorState.h"
#include "core/CvFileOpen.h"
#include "core/CvFileWrite.h"
#include "core/CvIdleWorkers.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvQFile.h"
#include "core/CvQFileKind.h"
#include "formats/CvQPackageIo.h"

using namespace cvpackage;

// ---------------------------------------------------------------------------
// Thumbnails

namespace {

// Pictures larger than this are not made into thumbnails.
constexpr int64_t kMaxPicturePixels = int64_t{1} << 27;
constexpr int kMaxPictureSide = 32767;
// Longer title or description members are not read.
constexpr int64_t kMaxThumbText = 16 << 20;

// The parameters are 64-bit so that libpng's unsigned sizes arrive unchanged and the product
// cannot overflow once both sides have passed. A 32767 x 4096 picture has 134213632 pixels and is
// accepted; one more row gives 134246399, above the limit of 134217728.
bool PictureSizeOk(int64_t w, int64_t h) {
  return w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && w * h <= kMaxPicturePixels;
}

// Writes a text member: 0, -9 when it cannot be created, or a write code.
int WriteTextFile(const std::filesystem::path& path, std::string_view text) {
  const int fd = OpenTarget(path);
  if (fd < 0) return kCvPkgCannotOpen;
  int r = WriteAll(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  // close can report a write error that write itself did not, so its result counts too, but only
  // when r does not already hold an earlier failure.
  if (::close(fd) != 0 && r == 0) r = CodeFromErrno(errno);
  return r;
}

// Reads a whole text file into `text`: 0 or a code.
int ReadTextFile(const std::filesystem::path& path, std::string& text) {
  const int fd = CvOpenRegularFile(path, O_NOFOLLOW);
  if (fd < 0) return kCvPkgCannotOpen;
  struct stat st {};
  int r = 0;
  if (::fstat(fd, &st) != 0) {
    r = CodeFromErrno(errno);
  } else if (st.st_size > kMaxThumbText) {
    r = kCvPkgFileError;
  } else {
    // The buffer gets the size fstat saw. A file that has shrunk since then gives a shorter count,
    // which trims it below, and `text` changes only once the read has succeeded.
    std::string buffer(static_cast<size_t>(st.st_size), '\0');
    const int64_t got = ReadSome(fd, reinterpret_cast<uint8_t*>(buffer.data()), buffer.size());
    if (got < 0) {
      r = static_cast<int>(got);
    } else {
      buffer.resize(static_cast<size_t>(got));
      text = std::move(buffer);
    }
  }
  ::close(fd);
  return r;
}

// A 24-bit section holding the RGBA image (row 0 the bottom row).
bool ImageToSection24(const CvImage& image, CvDibSection& section) {
  if (!image.HasPixels() || !section.Create(image.mWidth, image.mHeight, 24)) return false;
  for (int y = 0; y < image.mHeight; ++y) {
    // Section rows run from the top and image rows from the bottom, so with a height of 3 row 0
    // takes image row 2.
    const uint8_t* src = image.mPixels + static_cast<size_t>(image.mHeight - 1 - y) * image.mWidth * 4;
    uint8_t* dst = section.Row(y);
    for (int x = 0; x < image.mWidth; ++x) {
      dst[3 * x] = src[4 * x + 2];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x];
    }
  }
  return true;
}

// Gives the image a finished buffer in place of its old pixels. The JPEG, PNG and GIF loaders call
// it last, so their failures leave the caller's image as it was; they must not free the buffer
// afterwards.
void AdoptPixels(CvImage& image, uint8_t* pixels, int width, int height) {
  image.FreePixels();
  image.mPixels = pixels;
  image.mWidth = width;
  image.mHeight = height;
}

bool LoadJpegImage(const std::filesystem::path& path, CvImage& image) {
  int w = 0, h = 0;
  uint8_t* pixels = nullptr;
  if (!LoadJpegToRgba(path, &w, &h, &pixels)) return false;
  AdoptPixels(image, pixels, w, h);
  return true;
}

// Reads the pixels of a PNG whose header is read; frees the image.
bool FinishPngRead(png_image& png, CvImage& image) {
  // Asking for RGBA makes libpng convert palette, grey and 16-bit files, so the code below handles
  // one layout of four bytes per pixel.
  png.format = PNG_FORMAT_RGBA;
  if (!PictureSizeOk(png.width, png.height)) {
    png_image_free(&png);
    return false;
  }
  const int w = static_cast<int>(png.width), h = static_cast<int>(png.height);
  uint8_t* pixels = CvImageAllocPixels(w, h);
  if (!pixels) {
    png_image_free(&png);
    return false;
  }
  // A negative stride fills the rows from the bottom up, as images keep them.
  if (!png_image_finish_read(&png, nullptr, pixels, -w * 4, nullptr)) {
    std::free(pixels);
    png_image_free(&png);
    return false;
  }
  AdoptPixels(image, pixels, w, h);
  return true;
}

bool LoadPngImage(const std::filesystem::path& path, CvImage& image) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  // Only a regular file: a FIFO named like a picture would block.
  std::FILE* file = CvOpenRegularFileStream(path);
  if (!file) return false;
  const bool begun = png_image_begin_read_from_stdio(&png, file);
  if (!begun) {
    std::fclose(file);
    return false;
  }
  // The pixels are still to be read from the stream at this point, so it is closed only
  // afterwards.
  const bool read = FinishPngRead(png, image);
  std::fclose(file);
  return read;
}

// The first frame of a GIF on its logical screen, uncovered pixels and
// transparent ones white.
bool LoadGifImage(const std::filesystem::path& path, CvImage& image) {
  int error = 0;
  // Only a regular file: a FIFO named like a picture would block.
  const int fd = CvOpenRegularFile(path);
  if (fd < 0) return false;
  GifFileType* gif = DGifOpenFileHandle(fd, &error);  // closes fd, even on failure
  if (!gif) return false;
  // The order matters: the screen size is checked before DGifSlurp decodes the frames, and
  // ImageCount is looked at only once they are read.
  bool ok = PictureSizeOk(gif->SWidth, gif->SHeight) && DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0;
  uint8_t* pixels = nullptr;
  // Copied out because AdoptPixels needs them after DGifCloseFile has freed gif.
  const int w = gif->SWidth, h = gif->SHeight;
  if (ok) {
    const SavedImage& frame = gif->SavedImages[0];
    // A frame's own colour table takes precedence over the global one; with neither, map is null
    // and the load fails below.
    const ColorMapObject* map = frame.ImageDesc.ColorMap ? frame.ImageDesc.ColorMap : gif->SColorMap;
    GraphicsControlBlock gcb{};
    // This is -1, which no raster byte equals, so a frame without a graphics control block has no
    // transparent index.
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, 0, &gcb);
    pixels = map ? CvImageAllocPixels(w, h) : nullptr;
    ok = pixels != nullptr && frame.RasterBits != nullptr;
    if (ok) {
      // Sets white and full alpha together; the loops below write only the three colour bytes, so
      // alpha stays 255.
      std::memset(pixels, 255, static_cast<size_t>(w) * h * 4);
      const GifImageDesc& d = frame.ImageDesc;
      for (int y = 0; y < d.Height; ++y) {
        const int sy = d.Top + y;
        // A frame may reach past the logical screen; rows and columns outside it are skipped, as
        // writing them would leave the buffer.
        if (sy < 0 || sy >= h) continue;
        uint8_t* row = pixels + static_cast<size_t>(h - 1 - sy) * w * 4;
        for (int x = 0; x < d.Width; ++x) {
          const int sx = d.Left + x;
          if (sx < 0 || sx >= w) continue;
          // The raster is as wide as the frame, not the screen, so the frame's width is the step
          // from row to row.
          const int index = frame.RasterBits[static_cast<size_t>(y) * d.Width + x];
          if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          row[4 * sx] = c.Red;
          row[4 * sx + 1] = c.Green;
          row[4 * sx + 2] = c.Blue;
        }
      }
    }
  }
  DGifCloseFile(gif, &error);
  if (!ok) {
    std::free(pixels);
    return false;
  }
  AdoptPixels(image, pixels, w, h);
  return true;
}

bool LoadBmpImage(const std::filesystem::path& path, CvImage& image) {
  CvDib dib(path);
  if (dib.GetBits() == nullptr) return false;
  CvDC dc;
  const int r = CvDibToImage(&dc, &dib, image, 0, 0, nullptr);
  // Zero is a failure result here. Of the pending errors only running out of memory is cleared;
  // another one stays pending for the caller.
  if (r == 0 || !image.HasPixels()) {
    if (CvPending() && gGlobals.mErrorCode == kCvErrOutOfMemory) CvClearError();
    return false;
  }
  return true;
}

// Picks the reader by `ext` alone, compared exactly, so it must be lower case and without the dot.
// Every other extension goes to the bitmap reader.
bool LoadPicture(const std::filesystem::path& path, const std::string& ext, CvImage& image) {
  if (ext == "jpg") return LoadJpegImage(path, image);
  if (ext == "png") return LoadPngImage(path, image);
  if (ext == "gif") return LoadGifImage(path, image);
  return LoadBmpImage(path, image);
}

// Draws the image letterboxed into a white size x size 24-bit picture, each
// target pixel the mean of the source pixels it covers. The image is scaled
// in place.
bool MakeLetterboxThumbnail(CvImage& image, CvDibSection& picture, int size) {
  picture.Destroy();
  if (size <= 0 || !picture.Create(size, size, 24)) return false;
  for (int y = 0; y < size; ++y) std::memset(picture.Row(y), 255, static_cast<size_t>(size) * 3);
  const int w = image.mWidth, h = image.mHeight;
  int left = 0, top = 0, tw = size, th = size;
  if (h < w) {
    // The longer side fills the square and the shorter one is scaled and centred. A 400 x 100
    // image at size 100 gives th = 100 * 100 / 400 = 25 and top = 37, so rows 37 to 61 are drawn.
    th = static_cast<int>(int64_t{size} * h / w);
    top = (size - th) / 2;
  } else {
    tw = static_cast<int>(int64_t{size} * w / h);
    left = (size - tw) / 2;
  }
  // A very thin image can round down to nothing: 1000 x 1 at size 100 gives th = 0. The plain
  // white square then counts as a success.
  if (tw <= 0 || th <= 0) return true;
  CvImageResize(image, tw, th);
  // A failed resize shows as an image without pixels. The error is cleared because the return
  // value reports it, and the unfinished picture is dropped.
  if (!image.HasPixels()) {
    CvClearError();
    picture.Destroy();
    return false;
  }
  for (int y = 0; y < th; ++y) {
    // The image is bottom row first; picture rows count from the top.
    const uint8_t* src = image.mPixels + static_cast<size_t>(th - 1 - y) * tw * 4;
    uint8_t* dst = picture.Row(top + y) + static_cast<size_t>(left) * 3;
    for (int x = 0; x < tw; ++x) {
      dst[3 * x] = src[4 * x + 2];
      dst[3 * x + 1] = src[4 * x + 1];
      dst[3 * x + 2] = src[4 * x];
    }
  }
  return true;
}

bool SameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

}  // namespace

bool LoadPictureByExtension(const std::filesystem::path& path, CvImage& image) {
  std::string ext = CvFileKindExtension(path.filename().string());
  return LoadPicture(path, ext, image);
}

int PackageWriteThumbJpeg(const CvDibSection& picture, const std::filesystem::path& path, int density) {
  CvImage image;
  // Top row first, the order the JPEG writer takes.
  if (picture.IsNull() || CvDibSectionToImage(picture, image, true) < 0 || !image.HasPixels()) {
    CvClearError();
    return kCvPkgNoMemory;
  }
  CvImagePackRgb24(image);
  if (!SaveJpegFromDib(path, image.mWidth, image.mHeight, image.mPixels, CvJpegPackedRowStride(image.mWidth), 100,
                       density))
    return kCvPkgFileError;
  return 0;
}

// Tries the remaining files even after a failure, keeps the code of the last one that failed, and
// then removes all three names so that no partial set stays behind. A null picture is no failure;
// only the texts are written.
int WritePackageThumbs(const std::filesystem::path& folder, std::string_view title, std::string_view description,
                       const CvDibSection& picture) {
  int result = 0;
  if (const int r = WriteTextFile(folder / kCvThumbTitle, title); r < 0) result = r;
  if (const int r = WriteTextFile(folder / kCvThumbDescription, description); r < 0) result = r;
  if (!picture.IsNull() && PackageWriteThumbJpeg(picture, folder / kCvThumbPicture, kCvThumbDensity) < 0)
    result = kCvPkgFileError;
  if (result < 0) {
    for (const char* name : {kCvThumbTitle, kCvThumbDescription, kCvThumbPicture})
      ::unlink((folder / name).c_str());
  }
  return result;
}

// Finds the thumbnail members by name and extracts them into `folder`. On success an empty output
// path means that no such member was found, which is not an error; after a failure all three paths
// are empty and their files are unlinked.
int ExtractPackageThumbs(const std::filesystem::path& packagePath, const std::filesystem::path& folder,
                         std::filesystem::path& titlePath, std::filesystem::path& descriptionPath,
                         std::filesystem::path& picturePath) {
  titlePath.clear();
  descriptionPath.clear();
  picturePath.clear();
  std::filesystem::path* outs[3] = {&titlePath, &descriptionPath, &picturePath};
  const char* names[3] = {kCvThumbTitle, kCvThumbDescription, kCvThumbPicture};
  int result = 0;
  try {
    CvQFile in(packagePath, CvQFile::kModeRead);
    CvPackageHeader header;
    std::vector<CvPackageEntry> entries;
    result = PackageReadTable(in, header, entries);
    int found = 0;
    for (size_t i = 0; result == 0 && found < 3 && i < entries.size(); ++i) {
      const std::string_view name = EntryName(entries[i]);
      for (int k = 0; k < 3; ++k) {
        // A path already set marks that kind as found, so with duplicate names the first member
        // wins.
        if (!outs[k]->empty() || !SameNameNoCase(name, names[k])) continue;
        *outs[k] = folder / names[k];
        // The path is set before extracting, so that the cleanup below also finds a file left half
        // written. It is built from the fixed name, not from the member's own spelling.
        if (const int r = PackageExtractMember(in, header, entries[i], *outs[k]); r < 0) result = r;
        ++found;
        break;
      }
    }
  } catch (const CvFileError& e) {
    result = PackageErrorFromFileException(e);
  }
  if (result < 0) {
    for (std::filesystem::path* out : outs) {
      if (!out->empty()) ::unlink(out->c_str());
      out->clear();
    }
  }
  return result;
}

int ReadPackageThumbs(const std::filesystem::path& packagePath, std::string& title, std::string& description,
                      CvDibSection& picture) {
  CvStagingFolder work;
  if (work.MakeTemporary() != 0) return kCvPkgCannotOpen;
  std::filesystem::path titlePath, descriptionPath, picturePath;
  int result = ExtractPackageThumbs(packagePath, work.Path(), titlePath, descriptionPath, picturePath);
  // The caller's title, description and picture are cleared only after this return, so a failed
  // extraction leaves them as they were.
  if (result < 0) return result;
  picture.Destroy();
  title.clear();
  description.clear();
  if (!titlePath.empty()) {
    if (const int r = ReadTextFile(titlePath, title); r < 0) result = r;
  }
  if (!descriptionPath.empty()) {
    if (const int r = ReadTextFile(descriptionPath, description); r < 0) result = r;
  }
  if (!picturePath.empty()) {
    CvImage image;
    // A picture that does not decode leaves the thumbnail empty; the texts
    // still count.
    if (LoadJpegImage(picturePath, image) && !ImageToSection24(image, picture)) result = kCvPkgNoMemory;
  }
  return result;
}

// Returns 0 on success, 1 when the file is of a kind without a thumbnail, or an error code. `size`
// matters only for plain picture files, whose title and description are left alone; a package's
// stored picture keeps its own size.
int LoadFileThumbnail(const std::filesystem::path& path, std::string_view extension, std::string& title,
                      std::string& description, CvDibSection& picture, int size) {
  std::string ext(extension);
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == "qzt" || ext == "qzh" || ext == "qzi" || ext == "qzw") {
    uint8_t first[4] = {};
    {
      // An open failure throws to the caller.
      CvQFile file(path, CvQFile::kModeRead);
      if (file.ReadRaw(first, 4) != 4) return 1;
    }
    // Packages begin with a version below -100; plain streams have no thumbnail.
    if (static_cast<int32_t>(CvLoadBe32(first)) >= -99) return 1;
    // The first four bytes are read as a signed big-endian number: FF FF FF 9B is -101 and gets
    // here, while 00 00 00 05 is 5 and has returned 1 above.
    return ReadPackageThumbs(path, title, description, picture);
  }
  // These two kinds skip the version test, and a failed open comes back as a code here instead of
  // an exception.
  if (ext == "qzg" || ext == "qze") return ReadPackageThumbs(path, title, description, picture);
  if (ext == "png" || ext == "jpg" || ext == "bmp" || ext == "gif") {
    CvImage image;
    if (!LoadPicture(path, ext, image)) return kCvPkgCannotOpen;
    if (!MakeLetterboxThumbnail(image, picture, size)) return kCvPkgNoMemory;
    return 0;
  }
  return 1;
}
