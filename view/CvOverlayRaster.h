// A small software rasteriser for the 2D overlays that are drawn over a
// rendered frame: rubber bands, tool handles, light indicators.
//
// It draws into an RGBA frame image whose row 0 is the bottom row (the order
// glReadPixels delivers); callers pass window coordinates with y growing
// downwards from the top, as the mouse and the overlay lists use them.
//
// Pens follow the device-context pens the overlay code was designed for:
// a width in pixels, a solid or dotted style, and a copy or XOR raster
// operation. A line touches every pixel at most once, so drawing the same
// XOR line twice restores the frame exactly. As with a device context, a
// one-pixel line leaves out its last point, so joined segments do not XOR
// their shared corner twice.
#pragma once

#include <cstdint>

struct CvOverlayPen {
  uint8_t mRed = 0;
  uint8_t mGreen = 0;
  uint8_t mBlue = 0;
  int mWidth = 1;
  bool mDotted = false;  // three pixels on, three off (one-pixel pens only)
  bool mXor = false;     // destination XOR pen colour; otherwise copy

  static CvOverlayPen Solid(int width, uint8_t r, uint8_t g, uint8_t b) {
    CvOverlayPen pen;
    pen.mRed = r;
    pen.mGreen = g;
    pen.mBlue = b;
    pen.mWidth = width;
    return pen;
  }
  // COLORREF-style 0x00BBGGRR.
  static CvOverlayPen FromColorRef(int width, uint32_t colorRef) {
    return Solid(width, static_cast<uint8_t>(colorRef & 0xFF), static_cast<uint8_t>((colorRef >> 8) & 0xFF),
                 static_cast<uint8_t>((colorRef >> 16) & 0xFF));
  }
};

class CvOverlayRaster {
 public:
  // `pixels` holds width × height RGBA pixels, row 0 at the bottom. The
  // raster does not own them.
  CvOverlayRaster(uint8_t* pixels, int width, int height);

  void SetPen(const CvOverlayPen& pen) { mPen = pen; }
  const CvOverlayPen& Pen() const { return mPen; }

  // Current-position drawing: LineTo draws from the current position to
  // (x, y) with the pen and makes (x, y) the current position.
  void MoveTo(int x, int y) {
    mX = x;
    mY = y;
  }
  void LineTo(int x, int y);
  void Line(int x0, int y0, int x1, int y1) {
    MoveTo(x0, y0);
    LineTo(x1, y1);
  }

  // A one-pixel frame of the rectangle [left, right) × [top, bottom) in a
  // solid colour, drawn with copy whatever the pen says.
  void FrameRect(int left, int top, int right, int bottom, uint8_t r, uint8_t g, uint8_t b);

  // Window point (ox, oy) lands on the frame's top-left pixel.
  void SetOrigin(int ox, int oy) {
    mOriginX = ox;
    mOriginY = oy;
  }

  int Width() const { return mWidth; }
  int Height() const { return mHeight; }

 private:
  void Plot(int x, int y);
  void PlotWith(int x, int y, uint8_t r, uint8_t g, uint8_t b, bool xorMode);
  void ThinLine(int x0, int y0, int x1, int y1);
  void WideLine(int x0, int y0, int x1, int y1);

  uint8_t* mPixels;
  int mWidth;
  int mHeight;
  CvOverlayPen mPen;
  int mX = 0;
  int mY = 0;
  int mOriginX = 0;
  int mOriginY = 0;
  int mDotPhase = 0;  // carries the dot pattern from one segment to the next
};
