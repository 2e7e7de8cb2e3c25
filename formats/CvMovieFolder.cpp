/*
 * Lists the PNG frames of a folder, loads them and turns them into JPEG data for the movie
 * writers. CvLoadMovieFrame fills a picture and records the frame's size or its failure;
 * CvMovieFrameJpeg then uses that picture up, so anything else needed from its pixels must be
 * taken first.
 */
#include "formats/CvMovieFolder.h"

#include <cctype>
#include <system_error>

#include "core/CvIdleWorkers.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvOSUtils.h"
#include "formats/CvGifEncoder.h"
#include "formats/CvQPictureSave.h"

int MovieCodeOfErrno(int e) { return e == ENOMEM ? kMovieNoMemory : GifCodeOfErrno(e); }

std::vector<std::filesystem::path> CvListMovieFrames(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  // An error on opening or advancing ends the walk without a report; the paths found until then
  // are still sorted and returned.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // Four characters or fewer leave no room for a name before the ending, so a file called just
    // ".png" is skipped.
    if (name.size() <= 4) continue;
    std::string ext = name.substr(name.size() - 4);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext != ".png") continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    out.push_back(it->path());
  }
  CvSortNumberedNames(out);
  return out;
}

int CvMovieThreads(int wanted) {
  if (wanted > 0) return wanted;
  return CvIdleWorkerParts(CvWorkerCount());
}

bool CvLoadMovieFrame(const std::filesystem::path& path, CvImage& image, CvMovieFrame& frame) {
  if (!CvLoadPngFile(path, image, nullptr)) {
    frame.status = kMovieCannotOpen;
    return false;
  }
  frame.width = image.mWidth;
  frame.height = image.mHeight;
  return true;
}

bool CvMovieFrameJpeg(CvImage& image, int quality, std::vector<uint8_t>& out) {
  // JPEG rows run from the top; the picture's from the bottom.
  const int w = image.mWidth, h = image.mHeight;
  const size_t stride = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> rgb(stride * static_cast<size_t>(h));
  for (int r = 0; r < h; ++r) {
    // With h = 3, output row 0 reads picture row 2 and output row 2 reads picture row 0. The
    // fourth byte of each pixel, alpha, is dropped.
    const uint8_t* src = image.mPixels + static_cast<size_t>(h - 1 - r) * static_cast<size_t>(w) * 4;
    uint8_t* dst = rgb.data() + static_cast<size_t>(r) * stride;
    for (int x = 0; x < w; ++x, src += 4, dst += 3) {
      dst[0] = src[0];
      dst[1] = src[1];
      dst[2] = src[2];
    }
  }
  image.FreePixels();
  return EncodeJpegToMemory(w, h, rgb.data(), stride, quality, 96, out);
}
