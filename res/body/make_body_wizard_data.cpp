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
#include "res/body/BodyShapes.h"
#include "scene/CvMDocObj.h"

namespace {


int PixelX(double x) { return res::BodyPixelX(x); }
int PixelY(double y) { return res::BodyPixelY(y); }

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

constexpr int kHairWidth = 100;
constexpr int kHairHeight = 110;

// The neck and head with the face, and with `hair` the hair: a cap over the
// top and a lock down each side to the hair tips. `left` is the column of the
// front picture where `p` starts.
void DrawHead(Picture& p, int left, bool hair) {
  auto x = [left](double at) { return PixelX(at) - left; };
  const uint8_t skin[3] = {236, 200, 170};
  p.Box(x(-0.04), PixelY(1.58), x(0.04), PixelY(1.5), skin[0], skin[1], skin[2]);
  p.Disc(x(0), PixelY(1.68), 33, 38, skin[0], skin[1], skin[2]);
  // Eyes and mouth.
  p.Disc(x(0.04), PixelY(1.7), 5, 4, 20, 20, 140);
  p.Disc(x(-0.04), PixelY(1.7), 5, 4, 20, 20, 140);
  p.Box(x(-0.03), PixelY(1.62), x(0.03), PixelY(1.615), 180, 60, 60);
  if (!hair) return;
  // The cap ends above the eyes.
  p.Disc(x(0), PixelY(1.8) + 13, 36, 13, 70, 45, 30);
  for (int side : {-1, 1}) p.Box(x(side * 0.093), PixelY(1.8) + 13, x(side * 0.12), PixelY(1.56), 70, 45, 30);
}

// The figure of a body shape, drawn so that its landmarks lie on its outline:
// the shirt's hem and the sleeves' ends where the template's rings are, the
// hands standing out of the sleeves, the trousers joined down to the crotch.
void DrawFigure(Picture& p, bool hair, const res::BodyShape& shape) {
  const double tw = shape.trunk, ar = shape.arm, lr = shape.leg;
  const uint8_t skin[3] = {236, 200, 170};
  const uint8_t cloth[3] = {90, 120, 190};
  const uint8_t trousers[3] = {70, 70, 90};
  p.Box(PixelX(-(0.1 + lr)), PixelY(0.92), PixelX(0.1 + lr), PixelY(0.8), trousers[0], trousers[1], trousers[2]);
  // Legs, shoes, sleeves, hands.
  for (int side : {-1, 1}) {
    p.Box(PixelX(side * (0.1 - lr)), PixelY(0.92), PixelX(side * (0.1 + lr)), PixelY(0.1), trousers[0], trousers[1],
          trousers[2]);
    p.Box(PixelX(side * (0.1 - 0.8 * lr)), PixelY(0.1), PixelX(side * (0.1 + 0.9 * lr)), PixelY(0.0), 40, 30, 30);
    p.Box(PixelX(side * tw), PixelY(1.45 + ar), PixelX(side * res::kBodySleeveEnd), PixelY(1.45 - ar), cloth[0],
          cloth[1], cloth[2]);
    p.Box(PixelX(side * res::kBodySleeveEnd), PixelY(1.45 + ar * 0.8), PixelX(side * res::kBodyHandTip),
          PixelY(1.45 - ar * 0.8), skin[0], skin[1], skin[2]);
  }
  p.Box(PixelX(-tw), PixelY(1.52), PixelX(tw), PixelY(0.9), cloth[0], cloth[1], cloth[2]);
  DrawHead(p, 0, hair);
}

// The hair sample: the head with its hair, cut to the head's place in the
// front picture (columns 250 to 349, rows from the top down to the neck),
// so that pasted centred at the top of a body picture it stands on that
// picture's head and hides nothing else.
Picture HairPicture() {
  Picture p(kHairWidth, kHairHeight, 255, 255, 255);
  DrawHead(p, (600 - kHairWidth) / 2, true);
  return p;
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
  const std::filesystem::path out(argv[1]);
  std::error_code ec;
  std::filesystem::create_directories(out / "Body", ec);
  std::filesystem::create_directories(out / "Hair", ec);

  Picture front(600, 600, 250, 250, 245);
  DrawFigure(front, true, res::kBodyShapes[0]);
  Picture body(600, 600, 255, 255, 255);
  DrawFigure(body, false, res::kBodyShapes[0]);
  Picture slender(600, 600, 255, 255, 255);
  DrawFigure(slender, false, res::kBodyShapes[1]);
  const Picture hair = HairPicture();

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
