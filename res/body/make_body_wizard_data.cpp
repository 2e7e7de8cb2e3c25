// Writes the data folder of the body-generation wizard (res/body/README.md):
//   OUT/woman.bmp                the sample front picture of the image page
//   OUT/Body/index.txt           the body list (human, slender), OUT/Body/<name>.qzp
//                                pictures
//   OUT/Hair/index.txt           the hair list, the hair template's .qzp and
//                                (empty) .qzf
// The templates themselves (.qzs, and the bodies' .qzf) are copied in by the
// build.
// Every picture is drawn here: a plain figure in the T pose of the human
// template, at the 600 x 600 pixels and 300 pixels per unit its feature list
// uses, x = 0 at column 300, feet at row 570: the outstretched hands fit.
// Run at build time: make_body_wizard_data OUT
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvImage.h"
#include "core/CvJpeg.h"
#include "core/CvQFile.h"
#include "res/PlainDocument.h"
#include "scene/CvMDocObj.h"

namespace {

using res::kPlainDocumentVersion;

int PixelX(double x) { return static_cast<int>(std::lround(300 + 300 * x)); }
int PixelY(double y) { return static_cast<int>(std::lround(570 - 300 * y)); }

struct Picture {
  int w, h;
  std::vector<uint8_t> rgb;
  Picture(int width, int height, uint8_t r, uint8_t g, uint8_t b) : w(width), h(height), rgb(width * height * 3) {
    for (int i = 0; i < w * h; ++i) {
      rgb[i * 3] = r;
      rgb[i * 3 + 1] = g;
      rgb[i * 3 + 2] = b;
    }
  }
  void Set(int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    uint8_t* p = &rgb[(y * w + x) * 3];
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
  void Box(int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = std::min(y0, y1); y <= std::max(y0, y1); ++y)
      for (int x = std::min(x0, x1); x <= std::max(x0, x1); ++x) Set(x, y, r, g, b);
  }
  void Disc(int cx, int cy, int rx, int ry, uint8_t r, uint8_t g, uint8_t b) {
    for (int y = cy - ry; y <= cy + ry; ++y)
      for (int x = cx - rx; x <= cx + rx; ++x) {
        const double dx = static_cast<double>(x - cx) / rx;
        const double dy = static_cast<double>(y - cy) / ry;
        if (dx * dx + dy * dy <= 1.0) Set(x, y, r, g, b);
      }
  }
};

// `slim` draws the slender template's narrower trunk and limbs.
void DrawFigure(Picture& p, bool hair, bool slim = false) {
  const double tw = slim ? 0.15 : 0.2, ar = slim ? 0.04 : 0.05, lr = slim ? 0.055 : 0.07;
  const uint8_t skin[3] = {236, 200, 170};
  const uint8_t cloth[3] = {90, 120, 190};
  const uint8_t trousers[3] = {70, 70, 90};
  // Legs, trunk, arms, hands, head.
  for (int side : {-1, 1}) {
    p.Box(PixelX(side * (0.1 - lr)), PixelY(0.92), PixelX(side * (0.1 + lr)), PixelY(0.1), trousers[0], trousers[1],
          trousers[2]);
    p.Box(PixelX(side * 0.05), PixelY(0.1), PixelX(side * 0.16), PixelY(0.0), 40, 30, 30);
    p.Box(PixelX(side * 0.2), PixelY(1.45 + ar), PixelX(side * 0.75), PixelY(1.45 - ar), cloth[0], cloth[1], cloth[2]);
    p.Box(PixelX(side * 0.75), PixelY(1.45 + ar * 0.8), PixelX(side * 0.9), PixelY(1.45 - ar * 0.8), skin[0], skin[1],
          skin[2]);
  }
  p.Box(PixelX(-tw), PixelY(1.52), PixelX(tw), PixelY(0.85), cloth[0], cloth[1], cloth[2]);
  p.Box(PixelX(-0.04), PixelY(1.58), PixelX(0.04), PixelY(1.5), skin[0], skin[1], skin[2]);
  p.Disc(PixelX(0), PixelY(1.68), 33, 38, skin[0], skin[1], skin[2]);
  // Eyes and mouth.
  p.Disc(PixelX(0.04), PixelY(1.7), 4, 3, 40, 40, 60);
  p.Disc(PixelX(-0.04), PixelY(1.7), 4, 3, 40, 40, 60);
  p.Box(PixelX(-0.03), PixelY(1.62), PixelX(0.03), PixelY(1.615), 180, 60, 60);
  if (hair) p.Disc(PixelX(0), PixelY(1.74), 36, 22, 70, 45, 30);
}

void DrawHair(Picture& p) {
  p.Disc(p.w / 2, 30 + 22, 36, 22, 70, 45, 30);
  p.Box(p.w / 2 - 36, 52, p.w / 2 - 28, 100, 70, 45, 30);
  p.Box(p.w / 2 + 28, 52, p.w / 2 + 36, 100, 70, 45, 30);
}

bool WriteJpeg(const std::filesystem::path& path, const Picture& p) {
  return SaveJpegFromDib(path, p.w, p.h, p.rgb.data(), static_cast<size_t>(p.w) * 3, 90, 72);
}

bool WriteBmp(const std::filesystem::path& path, const Picture& p) {
  CvImage image;
  image.mWidth = p.w;
  image.mHeight = p.h;
  image.mPixels = CvImageAllocPixels(p.w, p.h);
  if (image.mPixels == nullptr) return false;
  // The picture's rows run from the top, the image's from the bottom.
  for (int y = 0; y < p.h; ++y) {
    for (int x = 0; x < p.w; ++x) {
      const uint8_t* from = &p.rgb[(static_cast<size_t>(y) * p.w + x) * 3];
      uint8_t* to = image.mPixels + (static_cast<size_t>(p.h - 1 - y) * p.w + x) * 4;
      for (int c = 0; c < 3; ++c) to[c] = from[c];
      to[3] = 255;
    }
  }
  return CvWriteBmp24(path, image);
}

bool WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_body_wizard_data OUT\n");
    return 2;
  }
  gGlobals.mFileVersion = kPlainDocumentVersion;
  const std::filesystem::path out(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(out / "Body", ec);
  std::filesystem::create_directories(out / "Hair", ec);

  Picture front(600, 600, 250, 250, 245);
  DrawFigure(front, true);
  Picture body(600, 600, 255, 255, 255);
  DrawFigure(body, false);
  Picture slender(600, 600, 255, 255, 255);
  DrawFigure(slender, false, true);
  Picture hair(400, 150, 255, 255, 255);
  DrawHair(hair);

  // Every character type lists the human template ("*" matches them all).
  const std::string bodyIndex = "*\nhuman\n標準體型\nslender\n細長體型\n";
  const std::string hairIndex = "*\nshort\n短髮\n";
  const bool ok = WriteBmp(out / "woman.bmp", front) && WriteJpeg(out / "Body" / "human.qzp", body) &&
                  WriteJpeg(out / "Body" / "slender.qzp", slender) &&
                  WriteText(out / "Body" / "index.txt", bodyIndex) && WriteJpeg(out / "Hair" / "short.qzp", hair) &&
                  WriteText(out / "Hair" / "short.qzf", "\r\n") &&
                  WriteText(out / "Hair" / "index.txt", hairIndex);
  if (!ok) {
    std::fprintf(stderr, "make_body_wizard_data: %s could not be written\n", argv[1]);
    return 1;
  }
  return 0;
}
