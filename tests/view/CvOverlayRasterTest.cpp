// The overlay rasteriser: pens, XOR, dotted pens, frames.
#include "view/CvOverlayRaster.h"

#include <gtest/gtest.h>

#include <vector>

namespace overlay_raster_test {

// The pixel buffer that the rasteriser draws into: four bytes per pixel, each byte preset to the
// fill value. The rasteriser gets only the raw px pointer, so px must not be resized while one is
// in use.
struct Frame {
  int w, h;
  std::vector<uint8_t> px;
  Frame(int width, int height, uint8_t fill = 40) : w(width), h(height), px(static_cast<size_t>(width) * height * 4, fill) {}
  // Window coordinates (y down) into the bottom-up frame.
  const uint8_t* At(int x, int y) const { return &px[(static_cast<size_t>(h - 1 - y) * w + x) * 4]; }
  // Looks at the first byte of a pixel only, so a pen whose first byte equals v would go
  // uncounted.
  int CountNot(uint8_t v) const {
    int n = 0;
    for (int i = 0; i < w * h; ++i) n += px[i * 4] != v;
    return n;
  }
};

TEST(OverlayRaster, ThinLineLeavesOutItsLastPoint) {
  Frame f(20, 10);
  CvOverlayRaster r(f.px.data(), f.w, f.h);
  r.SetPen(CvOverlayPen::Solid(1, 255, 0, 0));
  r.Line(2, 3, 12, 3);
  // x runs from 2 to 11, which makes ten pixels; the end point at 12 keeps the fill.
  EXPECT_EQ(f.CountNot(40), 10);
  EXPECT_EQ(f.At(2, 3)[0], 255);
  EXPECT_EQ(f.At(11, 3)[0], 255);
  EXPECT_EQ(f.At(12, 3)[0], 40);
  // Row 0 of the frame is the bottom: window row 3 is frame row 6.
  EXPECT_EQ(f.px[(6 * 20 + 2) * 4], 255);
}

TEST(OverlayRaster, PenWidthTable) {
  struct Row {
    int width, rows;
  };
  for (Row row : {Row{2, 2}, Row{3, 3}, Row{4, 4}, Row{5, 5}, Row{10, 10}}) {
    Frame f(60, 40);
    CvOverlayRaster r(f.px.data(), f.w, f.h);
    r.SetPen(CvOverlayPen::Solid(row.width, 200, 200, 200));
    r.Line(10, 20, 50, 20);
    // Down the middle of the segment the band is exactly `width` rows.
    int covered = 0;
    // Column 30 lies well inside the segment from 10 to 50, so the shape of the pen at the ends
    // cannot change the count.
    for (int y = 0; y < f.h; ++y) covered += f.At(30, y)[0] == 200;
    EXPECT_EQ(covered, row.rows) << row.width;
  }
}

TEST(OverlayRaster, XorTwiceRestoresTheFrame) {
  Frame f(64, 48);
  // The bytes wrap modulo 256 and differ from neighbour to neighbour, so a pixel restored to a
  // wrong value shows.
  for (size_t i = 0; i < f.px.size(); ++i) f.px[i] = static_cast<uint8_t>(i * 7);
  const std::vector<uint8_t> before = f.px;
  CvOverlayRaster r(f.px.data(), f.w, f.h);
  for (int width : {1, 2, 3, 5}) {
    CvOverlayPen pen = CvOverlayPen::Solid(width, 0, 255, 255);
    pen.mXor = true;
    r.SetPen(pen);
    r.MoveTo(3, 4);
    r.LineTo(60, 40);
    r.LineTo(10, 44);
    r.LineTo(3, 4);
    EXPECT_NE(f.px, before) << width;
    // XOR undoes itself only if the same pixels are hit equally often, so the second pass walks
    // the same path in the same order.
    r.MoveTo(3, 4);
    r.LineTo(60, 40);
    r.LineTo(10, 44);
    r.LineTo(3, 4);
    EXPECT_EQ(f.px, before) << width;
  }
}

TEST(OverlayRaster, DottedPenAlternatesThreeOnThreeOff) {
  Frame f(30, 5);
  CvOverlayRaster r(f.px.data(), f.w, f.h);
  CvOverlayPen pen = CvOverlayPen::Solid(1, 255, 255, 255);
  pen.mDotted = true;
  r.SetPen(pen);
  r.Line(0, 2, 24, 2);
  std::string pattern;
  for (int x = 0; x < 24; ++x) pattern += f.At(x, 2)[0] == 255 ? '#' : '.';
  EXPECT_EQ(pattern, "###...###...###...###...");
}

TEST(OverlayRaster, FrameRectDrawsOnlyTheBorder) {
  Frame f(20, 20);
  CvOverlayRaster r(f.px.data(), f.w, f.h);
  r.FrameRect(12, 12, 4, 4, 9, 8, 7);  // corners in any order
  // The corners 4 and 12 give columns and rows 4 to 11, eight a side. Four sides of 8 count each
  // corner twice, hence 32 - 4 = 28.
  EXPECT_EQ(f.CountNot(40), 8 * 4 - 4);
  EXPECT_EQ(f.At(4, 4)[0], 9);
  EXPECT_EQ(f.At(11, 11)[0], 9);
  EXPECT_EQ(f.At(8, 8)[0], 40);
  EXPECT_EQ(f.At(12, 12)[0], 40);
}

TEST(OverlayRaster, LinesOutsideTheFrameAreClippedQuickly) {
  Frame f(16, 16);
  CvOverlayRaster r(f.px.data(), f.w, f.h);
  r.SetPen(CvOverlayPen::Solid(1, 255, 255, 255));
  r.Line(-1000000, 8, 1000000, 8);
  EXPECT_EQ(f.CountNot(40), 16);
  r.SetPen(CvOverlayPen::Solid(3, 1, 1, 1));
  r.Line(-1000000, -1000000, -900000, -900000);
  // A pixel drawn outside row 8 would raise the count, so 16 means that the second line left no
  // mark there.
  EXPECT_EQ(f.CountNot(40), 16);
}

TEST(OverlayRaster, OriginShiftsWindowCoordinates) {
  Frame f(10, 10);
  CvOverlayRaster r(f.px.data(), f.w, f.h);
  r.SetOrigin(0, 30);
  r.SetPen(CvOverlayPen::Solid(1, 255, 255, 255));
  r.Line(0, 30, 5, 30);  // window row 30 is the frame's top row
  EXPECT_EQ(f.At(0, 0)[0], 255);
  EXPECT_EQ(f.CountNot(40), 5);
}

}  // namespace overlay_raster_test
