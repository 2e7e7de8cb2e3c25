#include "platform/wx/CvWxCursors.h"

#include <wx/utils.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <vector>

void CvWxCursorPair::SetWait() {
  ::wxSetCursor(*wxHOURGLASS_CURSOR);
  mWaiting = true;
}

void CvWxCursorPair::SetArrow() {
  ::wxSetCursor(wxNullCursor);
  mWaiting = false;
}

// ---------------------------------------------------------------------------
// Cursor pictures

namespace {

constexpr int kSize = 32;

struct Rgba {
  uint8_t r, g, b, a;
};
constexpr Rgba kInk{0, 0, 0, 255};
constexpr Rgba kPaper{255, 255, 255, 255};
constexpr Rgba kRed{210, 40, 40, 255};
constexpr Rgba kGreen{40, 160, 60, 255};
constexpr Rgba kBlue{40, 90, 220, 255};
constexpr Rgba kOrange{235, 140, 20, 255};

// A 32 x 32 canvas with a few primitives; shapes are drawn as an ink
// outline around a paper (or coloured) body so they read on any scene.
class Canvas {
 public:
  Canvas() { mPixels.fill(Rgba{0, 0, 0, 0}); }

  void Dot(int x, int y, Rgba c) {
    if (x >= 0 && y >= 0 && x < kSize && y < kSize) mPixels[y * kSize + x] = c;
  }
  void Line(int x0, int y0, int x1, int y1, Rgba c) {
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
      Dot(x0, y0, c);
      if (x0 == x1 && y0 == y1) break;
      const int e2 = 2 * err;
      if (e2 >= dy) {
        err += dy;
        x0 += sx;
      }
      if (e2 <= dx) {
        err += dx;
        y0 += sy;
      }
    }
  }
  // A line one pixel wide in `body` with an ink border around it.
  void Stroke(int x0, int y0, int x1, int y1, Rgba body = kPaper) {
    for (int oy = -1; oy <= 1; ++oy)
      for (int ox = -1; ox <= 1; ++ox) Line(x0 + ox, y0 + oy, x1 + ox, y1 + oy, kInk);
    Line(x0, y0, x1, y1, body);
  }
  void Box(int x, int y, int w, int h, Rgba body) {
    for (int j = y; j < y + h; ++j)
      for (int i = x; i < x + w; ++i) Dot(i, j, (i == x || j == y || i == x + w - 1 || j == y + h - 1) ? kInk : body);
  }
  void Disc(double cx, double cy, double r, Rgba body) {
    for (int j = 0; j < kSize; ++j)
      for (int i = 0; i < kSize; ++i) {
        const double d = std::hypot(i + 0.5 - cx, j + 0.5 - cy);
        if (d <= r) Dot(i, j, d > r - 1.0 ? kInk : body);
      }
  }
  void Ring(double cx, double cy, double r, double width, Rgba body) {
    for (int j = 0; j < kSize; ++j)
      for (int i = 0; i < kSize; ++i) {
        const double d = std::hypot(i + 0.5 - cx, j + 0.5 - cy);
        if (d <= r + 1.0 && d >= r - width - 1.0) Dot(i, j, (d > r || d < r - width) ? kInk : body);
      }
  }
  // An arc of a ring between two angles (degrees, 0 = right, clockwise on
  // screen).
  void Arc(double cx, double cy, double r, double from, double to, Rgba body) {
    for (int j = 0; j < kSize; ++j)
      for (int i = 0; i < kSize; ++i) {
        const double dx = i + 0.5 - cx, dy = j + 0.5 - cy;
        const double d = std::hypot(dx, dy);
        double a = std::atan2(dy, dx) * 180.0 / 3.14159265358979;
        if (a < 0) a += 360.0;
        if (a < from || a > to) continue;
        if (d <= r + 1.0 && d >= r - 2.0) Dot(i, j, (d > r || d < r - 1.0) ? kInk : body);
      }
  }
  // A filled polygon (even-odd, pixel centres) with an ink outline.
  void Polygon(std::initializer_list<std::pair<int, int>> pts, Rgba body) {
    const std::vector<std::pair<int, int>> p(pts);
    for (int j = 0; j < kSize; ++j) {
      const double y = j + 0.5;
      std::vector<double> xs;
      for (size_t k = 0; k < p.size(); ++k) {
        const auto [x0, y0] = p[k];
        const auto [x1, y1] = p[(k + 1) % p.size()];
        if ((y0 <= y && y1 > y) || (y1 <= y && y0 > y)) xs.push_back(x0 + (y - y0) * (x1 - x0) / double(y1 - y0));
      }
      std::sort(xs.begin(), xs.end());
      for (size_t k = 0; k + 1 < xs.size(); k += 2)
        for (int i = 0; i < kSize; ++i)
          if (i + 0.5 >= xs[k] && i + 0.5 <= xs[k + 1]) Dot(i, j, body);
    }
    for (size_t k = 0; k < p.size(); ++k) {
      const auto [x0, y0] = p[k];
      const auto [x1, y1] = p[(k + 1) % p.size()];
      Line(x0, y0, x1, y1, kInk);
    }
  }
  // Letters of a 3 x 5 pixel font, ink on a paper backing.
  void Letter(int x, int y, char ch) {
    static const std::map<char, std::array<const char*, 5>> font = {
        {'X', {"101", "101", "010", "101", "101"}}, {'Y', {"101", "101", "010", "010", "010"}},
        {'Z', {"111", "001", "010", "100", "111"}}};
    const auto it = font.find(ch);
    if (it == font.end()) return;
    Box(x - 1, y - 1, 5, 7, kPaper);
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c)
        if (it->second[r][c] == '1') Dot(x + c, y + r, kInk);
  }

  wxImage ToImage(int hx, int hy) const {
    wxImage image(kSize, kSize);
    image.InitAlpha();
    for (int j = 0; j < kSize; ++j)
      for (int i = 0; i < kSize; ++i) {
        const Rgba& c = mPixels[j * kSize + i];
        image.SetRGB(i, j, c.r, c.g, c.b);
        image.SetAlpha(i, j, c.a);
      }
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, hx);
    image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, hy);
    return image;
  }

 private:
  std::array<Rgba, kSize * kSize> mPixels;
};

// ---- base shapes (each answers nothing; the hot spot is in the table) ----

void Arrow(Canvas& c) {
  c.Polygon({{0, 0}, {0, 16}, {4, 12}, {7, 19}, {10, 18}, {7, 11}, {12, 11}}, kPaper);
}
void Cross(Canvas& c) {
  c.Stroke(15, 2, 15, 12);
  c.Stroke(15, 18, 15, 28);
  c.Stroke(2, 15, 12, 15);
  c.Stroke(18, 15, 28, 15);
}
void SmallCross(Canvas& c) {
  c.Stroke(6, 0, 6, 12);
  c.Stroke(0, 6, 12, 6);
}
void Hand(Canvas& c) {
  c.Polygon({{8, 28}, {3, 17}, {6, 15}, {9, 19}, {9, 4}, {12, 3}, {13, 12}, {14, 2}, {17, 2}, {18, 12},
             {19, 4}, {22, 4}, {22, 13}, {23, 8}, {26, 9}, {25, 22}, {21, 28}},
            kPaper);
}
void Magnifier(Canvas& c) {
  c.Ring(11, 11, 9, 2, kPaper);
  c.Stroke(18, 18, 27, 27);
  c.Stroke(19, 18, 28, 27);
}
void Dropper(Canvas& c) {
  c.Stroke(1, 30, 14, 17);
  c.Polygon({{14, 13}, {22, 5}, {26, 9}, {18, 17}}, kPaper);
  c.Disc(25, 6, 4, kInk);
}
void Bucket(Canvas& c) {
  c.Polygon({{4, 14}, {14, 4}, {24, 14}, {14, 24}}, kPaper);
  c.Polygon({{2, 14}, {4, 14}, {4, 26}, {2, 26}}, kBlue);
}
void Scissors(Canvas& c) {
  c.Stroke(2, 2, 17, 17);
  c.Stroke(17, 2, 2, 17);
  c.Ring(4, 21, 4, 1, kPaper);
  c.Ring(15, 21, 4, 1, kPaper);
}
void Lasso(Canvas& c) {
  c.Stroke(0, 0, 4, 4);
  c.Ring(14, 9, 7, 1, kPaper);
  c.Stroke(9, 15, 7, 24);
}
void Rotator(Canvas& c) {
  SmallCross(c);
  c.Arc(17, 17, 9, 180, 450 - 90, kGreen);
  c.Polygon({{22, 6}, {28, 10}, {21, 13}}, kGreen);
}
void Scaler(Canvas& c) {
  SmallCross(c);
  c.Box(14, 14, 12, 12, kPaper);
  c.Box(14, 19, 7, 7, kBlue);
}
void Knife(Canvas& c) {
  c.Polygon({{1, 1}, {16, 12}, {13, 15}}, kPaper);
  c.Polygon({{14, 13}, {22, 21}, {20, 23}, {12, 15}}, kOrange);
}
void Fence(Canvas& c) {
  SmallCross(c);
  c.Polygon({{14, 12}, {28, 14}, {24, 27}, {12, 24}}, kPaper);
}
void Wand(Canvas& c) {
  c.Stroke(2, 2, 18, 18);
  c.Polygon({{22, 14}, {24, 19}, {29, 21}, {24, 23}, {22, 28}, {20, 23}, {15, 21}, {20, 19}}, kOrange);
}
void Brush(Canvas& c) {
  c.Polygon({{0, 0}, {6, 2}, {2, 6}}, kInk);
  c.Stroke(3, 3, 16, 16, kOrange);
}
void Orbit(Canvas& c) {
  c.Ring(15, 15, 12, 1, kPaper);
  c.Disc(15, 15, 4, kBlue);
  c.Polygon({{24, 3}, {29, 10}, {22, 10}}, kInk);
}
void Zoom(Canvas& c) {
  Magnifier(c);
  c.Line(7, 11, 15, 11, kInk);
  c.Line(11, 7, 11, 15, kInk);
  c.Polygon({{24, 2}, {30, 2}, {30, 8}}, kInk);
}
void NoEntry(Canvas& c) {
  c.Ring(15, 15, 12, 3, kRed);
  for (int k = -1; k <= 1; ++k) c.Line(7 + k, 7 - k, 23 + k, 23 - k, kRed);
}

// ---- badges in the lower right corner ------------------------------------

void BadgeVertex(Canvas& c) { c.Box(21, 21, 7, 7, kRed); }
void BadgeLine(Canvas& c) {
  c.Stroke(18, 29, 29, 18, kRed);
  c.Box(17, 27, 4, 4, kInk);
  c.Box(27, 17, 4, 4, kInk);
}
void BadgeFace(Canvas& c) { c.Polygon({{17, 30}, {30, 30}, {24, 18}}, kRed); }
void BadgeQuad(Canvas& c) { c.Polygon({{17, 20}, {28, 18}, {30, 30}, {18, 29}}, kGreen); }
void BadgePlus(Canvas& c) {
  c.Stroke(20, 25, 30, 25);
  c.Stroke(25, 20, 25, 30);
}
void BadgeMinus(Canvas& c) { c.Stroke(20, 25, 30, 25); }
void BadgeBone(Canvas& c) {
  c.Stroke(19, 29, 29, 19, kOrange);
  c.Disc(19.5, 28.5, 2.5, kPaper);
  c.Disc(28.5, 19.5, 2.5, kPaper);
}
void BadgeRange(Canvas& c) {
  c.Stroke(17, 25, 30, 25, kOrange);
  c.Polygon({{16, 25}, {20, 21}, {20, 29}}, kOrange);
  c.Polygon({{31, 25}, {27, 21}, {27, 29}}, kOrange);
}
void BadgeHandle(Canvas& c) { c.Disc(25, 25, 5, kBlue); }
void BadgeDrop(Canvas& c) {
  c.Box(18, 20, 12, 10, kPaper);
  c.Line(20, 23, 27, 23, kInk);
  c.Line(20, 26, 27, 26, kInk);
}
void BadgeNoDrop(Canvas& c) {
  c.Ring(25, 25, 5, 1, kRed);
  c.Line(22, 22, 28, 28, kRed);
}
void BadgeShift(Canvas& c) { c.Polygon({{24, 17}, {30, 24}, {27, 24}, {27, 30}, {21, 30}, {21, 24}, {18, 24}}, kPaper); }
void BadgeQuadJoin(Canvas& c) {
  c.Box(18, 18, 12, 12, kGreen);
  c.Line(18, 29, 29, 18, kPaper);
}

using Draw = void (*)(Canvas&);
struct CursorDef {
  int id;
  Draw base;
  Draw badge;
  const char* letter;  // an axis letter in the corner, or null
  int hx, hy;
};

// One row per cursor id of the hover table.
const CursorDef kCursors[] = {
    {234, Scissors, BadgeLine, nullptr, 9, 9},       // scissors over a line
    {245, Hand, nullptr, nullptr, 15, 15},           // hand
    {247, Arrow, BadgeVertex, nullptr, 0, 0},        // element pick: vertex
    {248, Arrow, BadgeLine, nullptr, 0, 0},          // element pick: line
    {249, Arrow, BadgeFace, nullptr, 0, 0},          // element pick: face
    {253, Scissors, BadgeVertex, nullptr, 9, 9},     // scissors over a vertex
    {255, Scissors, BadgeQuadJoin, nullptr, 9, 9},   // scissors join into a quad
    {256, Magnifier, BadgePlus, nullptr, 11, 11},    // magnifier, closer
    {257, Magnifier, BadgeMinus, nullptr, 11, 11},   // magnifier, farther
    {258, Dropper, nullptr, nullptr, 1, 30},         // eyedropper
    {259, Bucket, nullptr, nullptr, 3, 27},          // paint bucket
    {267, Cross, nullptr, nullptr, 15, 15},          // drawing cross hair
    {270, Cross, BadgeVertex, nullptr, 15, 15},      // drawing onto a vertex
    {271, Cross, BadgeLine, nullptr, 15, 15},        // drawing onto a line
    {272, Cross, BadgeFace, nullptr, 15, 15},        // drawing onto a face
    {273, Lasso, nullptr, nullptr, 0, 0},            // lasso
    {274, Lasso, BadgeShift, nullptr, 0, 0},         // lasso adding
    {276, Lasso, BadgeVertex, nullptr, 0, 0},        // lasso over a vertex
    {277, Lasso, BadgeLine, nullptr, 0, 0},          // lasso over a line
    {278, Lasso, BadgeFace, nullptr, 0, 0},          // lasso over a face
    {279, Orbit, nullptr, nullptr, 15, 15},          // orbit
    {283, Rotator, nullptr, nullptr, 6, 6},          // rotate
    {284, Rotator, BadgeVertex, nullptr, 6, 6},      // rotate about a vertex
    {285, Rotator, BadgeLine, nullptr, 6, 6},        // rotate about a line
    {286, Rotator, BadgeFace, nullptr, 6, 6},        // rotate about a face
    {287, Scaler, BadgeRange, nullptr, 6, 6},        // scale; bone range
    {288, Scaler, BadgeVertex, nullptr, 6, 6},       // scale a vertex
    {289, Scaler, BadgeLine, nullptr, 6, 6},         // scale a line
    {290, Scaler, BadgeFace, nullptr, 6, 6},         // scale a face
    {291, Scaler, BadgeQuad, nullptr, 6, 6},         // scale along axes
    {292, Arrow, BadgeQuad, nullptr, 0, 0},          // object move; axes vertex
    {293, Scaler, BadgeLine, "X", 6, 6},             // scale along axes: line
    {294, Arrow, BadgeHandle, nullptr, 0, 0},        // object move on a handle
    {303, Zoom, nullptr, nullptr, 11, 11},           // zoom drag
    {332, Wand, nullptr, nullptr, 2, 2},             // magic wand
    {363, Rotator, BadgeBone, nullptr, 6, 6},        // rotate about a bone
    {414, Knife, nullptr, nullptr, 1, 1},            // knife
    {426, Fence, nullptr, nullptr, 6, 6},            // fence selection
    {458, Arrow, BadgeBone, nullptr, 0, 0},          // bone on an axis handle
    {469, Arrow, BadgeNoDrop, nullptr, 0, 0},        // drag: no drop here
    {470, Arrow, BadgeDrop, nullptr, 0, 0},          // drag: drop here
    {498, Rotator, BadgeHandle, nullptr, 6, 6},      // rotate on an axis handle
    {500, NoEntry, nullptr, nullptr, 15, 15},        // refused
    {554, Arrow, BadgeHandle, "X", 0, 0},            // axis handle 1
    {555, Arrow, BadgeHandle, "Y", 0, 0},            // axis handle 2
    {556, Arrow, BadgeHandle, "Z", 0, 0},            // axis handle 3
    {557, Brush, nullptr, nullptr, 0, 0},            // stroke selection
};

std::vector<int> MakeIds() {
  std::vector<int> ids;
  for (const CursorDef& d : kCursors) ids.push_back(d.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

const CursorDef* FindDef(int id) {
  for (const CursorDef& d : kCursors)
    if (d.id == id) return &d;
  return nullptr;
}

}  // namespace

std::span<const int> CvWxCursorIds() {
  static const std::vector<int> ids = MakeIds();
  return ids;
}

bool CvWxHasCursorPicture(int id) { return FindDef(id) != nullptr; }

wxImage CvWxCursorImage(int id) {
  const CursorDef* d = FindDef(id);
  if (d == nullptr) return wxImage();
  Canvas canvas;
  d->base(canvas);
  if (d->badge != nullptr) d->badge(canvas);
  if (d->letter != nullptr) canvas.Letter(17, 17, d->letter[0]);
  return canvas.ToImage(d->hx, d->hy);
}

const wxCursor& CvWxLoadCursor(int id) {
  static std::map<int, wxCursor> made;
  if (!CvWxHasCursorPicture(id)) return *wxSTANDARD_CURSOR;
  auto it = made.find(id);
  if (it == made.end()) it = made.emplace(id, wxCursor(CvWxCursorImage(id))).first;
  return it->second;
}
