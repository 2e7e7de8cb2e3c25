#include "view/CvOverlayRaster.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double lo, double hiX, double hiY);
// Dot pattern of a dotted pen: on for kDotOn pixels, then off for as many.
constexpr int kDotOn = 3;
}  // namespace

CvOverlayRaster::CvOverlayRaster(uint8_t* pixels, int width, int height)
    : mPixels(pixels), mWidth(width < 0 ? 0 : width), mHeight(height < 0 ? 0 : height) {}

void CvOverlayRaster::PlotWith(int x, int y, uint8_t r, uint8_t g, uint8_t b, bool xorMode) {
  if (x < 0 || y < 0 || x >= mWidth || y >= mHeight || mPixels == nullptr) return;
  // Window y grows downwards; the frame's row 0 is the bottom row.
  uint8_t* p = mPixels + (static_cast<size_t>(mHeight - 1 - y) * static_cast<size_t>(mWidth) + static_cast<size_t>(x)) * 4;
  if (xorMode) {
    p[0] ^= r;
    p[1] ^= g;
    p[2] ^= b;
  } else {
    p[0] = r;
    p[1] = g;
    p[2] = b;
  }
}

void CvOverlayRaster::Plot(int x, int y) { PlotWith(x, y, mPen.mRed, mPen.mGreen, mPen.mBlue, mPen.mXor); }

namespace {
// Clips the segment to the box [lo, hiX] × [lo, hiY] (Liang–Barsky); false
// when nothing of it lies inside.
bool ClipSegment(double& x0, double& y0, double& x1, double& y1, double lo, double hiX, double hiY) {
  double t0 = 0.0;
  double t1 = 1.0;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {x0 - lo, hiX - x0, y0 - lo, hiY - y0};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0) {
      if (q[i] < 0) return false;
      continue;
    }
    double r = q[i] / p[i];
    if (p[i] < 0) {
      if (r > t1) return false;
      t0 = std::max(t0, r);
    } else {
      if (r < t0) return false;
      t1 = std::min(t1, r);
    }
  }
  double nx0 = x0 + t0 * dx;
  double ny0 = y0 + t0 * dy;
  x1 = x0 + t1 * dx;
  y1 = y0 + t1 * dy;
  x0 = nx0;
  y0 = ny0;
  return true;
}
}  // namespace

void CvOverlayRaster::LineTo(int x, int y) {
  // From window coordinates to the frame's.
  const int x0 = mX - mOriginX;
  const int y0 = mY - mOriginY;
  const int x1 = x - mOriginX;
  const int y1 = y - mOriginY;
  mX = x;
  mY = y;
  if (mPen.mWidth > 1) {
    WideLine(x0, y0, x1, y1);
    return;
  }
  // A one-pixel line far outside the frame is first cut to a margin about
  // it, so the pixel walk stays as long as the frame is wide.
  const int margin = 4;
  bool inside = x0 >= -margin && y0 >= -margin && x1 >= -margin && y1 >= -margin && x0 <= mWidth + margin &&
                y0 <= mHeight + margin && x1 <= mWidth + margin && y1 <= mHeight + margin;
  if (inside) {
    ThinLine(x0, y0, x1, y1);
    return;
  }
  double ax = x0, ay = y0, bx = x1, by = y1;
  if (ClipSegment(ax, ay, bx, by, -margin, mWidth + margin, mHeight + margin)) {
    ThinLine(static_cast<int>(std::lround(ax)), static_cast<int>(std::lround(ay)), static_cast<int>(std::lround(bx)),
             static_cast<int>(std::lround(by)));
  }
}

// Bresenham from (x0, y0) up to but not including (x1, y1).
void CvOverlayRaster::ThinLine(int x0, int y0, int x1, int y1) {
  int dx = std::abs(x1 - x0);
  int dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1;
  int sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  int x = x0;
  int y = y0;
  // Lines far outside the frame are walked only over the frame's extent
  // plus the line length; the loop ends at the end point in any case.
  while (x != x1 || y != y1) {
    bool on = true;
    if (mPen.mDotted) {
      on = (mDotPhase % (2 * kDotOn)) < kDotOn;
      mDotPhase = (mDotPhase + 1) % (2 * kDotOn);
    }
    if (on) Plot(x, y);
    int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// A wide pen covers the band of the pen's width about the segment, with
// round ends. Each covered pixel is visited once (one pass over the rows),
// so an XOR pen restores the frame when drawn twice. Per row only the span
// the band and the end discs can reach is tested.
void CvOverlayRaster::WideLine(int x0, int y0, int x1, int y1) {
  const double half = mPen.mWidth * 0.5;
  const int reach = static_cast<int>(std::ceil(half)) + 1;
  const int minY = std::max(std::min(y0, y1) - reach, 0);
  const int maxY = std::min(std::max(y0, y1) + reach, mHeight - 1);
  if (minY > maxY || mWidth <= 0) return;
  const double ex = x1 - x0;
  const double ey = y1 - y0;
  const double len = std::sqrt(ex * ex + ey * ey);
  const double ux = len > 0 ? ex / len : 1.0;
  const double uy = len > 0 ? ey / len : 0.0;
  const double halfSq = half * half;
  auto inside = [&](int x, int y) {
    const double px = x - x0;
    const double py = y - y0;
    const double along = px * ux + py * uy;
    // Signed distance across the segment, half-open so that an even width
    // covers exactly that many rows or columns.
    const double across = -px * uy + py * ux;
    if (along >= 0 && along <= len && across >= -half && across < half) return true;
    const double qx = x - x1;
    const double qy = y - y1;
    return px * px + py * py < halfSq || qx * qx + qy * qy < halfSq;
  };
  for (int y = minY; y <= maxY; ++y) {
    const double py = y - y0;
    double lo = 1e300, hi = -1e300;
    // The band: two pairs of linear bounds on px.
    double bandLo = -1e300, bandHi = 1e300;
    auto bound = [&](double coef, double offset, double from, double to) {
      // from <= coef * px + offset <= to
      if (std::fabs(coef) < 1e-12) {
        if (offset < from - 1e-9 || offset > to + 1e-9) bandLo = 1e300;
        return;
      }
      double a = (from - offset) / coef;
      double b = (to - offset) / coef;
      if (a > b) std::swap(a, b);
      bandLo = std::max(bandLo, a);
      bandHi = std::min(bandHi, b);
    };
    bound(ux, py * uy, 0.0, len);
    bound(-uy, py * ux, -half, half);
    if (bandLo <= bandHi) {
      lo = std::min(lo, bandLo + x0);
      hi = std::max(hi, bandHi + x0);
    }
    for (int end = 0; end < 2; ++end) {
      const double cy = y - (end == 0 ? y0 : y1);
      const double cx = end == 0 ? x0 : x1;
      if (cy * cy < halfSq) {
        const double w = std::sqrt(halfSq - cy * cy);
        lo = std::min(lo, cx - w);
        hi = std::max(hi, cx + w);
      }
    }
    if (lo > hi) continue;
    const int from = static_cast<int>(std::max(std::floor(lo) - 1.0, 0.0));
    const int to = static_cast<int>(std::min(std::ceil(hi) + 1.0, static_cast<double>(mWidth - 1)));
    for (int x = from; x <= to; ++x) {
      if (inside(x, y)) Plot(x, y);
    }
  }
}

void CvOverlayRaster::FrameRect(int left, int top, int right, int bottom, uint8_t r, uint8_t g, uint8_t b) {
  left -= mOriginX;
  right -= mOriginX;
  top -= mOriginY;
  bottom -= mOriginY;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  if (right <= left || bottom <= top) return;
  for (int x = left; x < right; ++x) {
    PlotWith(x, top, r, g, b, false);
    if (bottom - 1 != top) PlotWith(x, bottom - 1, r, g, b, false);
  }
  for (int y = top + 1; y < bottom - 1; ++y) {
    PlotWith(left, y, r, g, b, false);
    if (right - 1 != left) PlotWith(right - 1, y, r, g, b, false);
  }
}
