// The view's overlay pass: overlays (rubber bands, handles, light
// indicators, held segments, drag lines) composited in software onto a copy
// of the shown frame, so that XOR pens work the same everywhere and the
// stored frame stays clean for the next pass; and the renderer's twins of
// the pass, drawn into the frame itself for callers that draw overlays
// before the frame is shown.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvImage.h"
#include "core/CvOSUtils.h"
#include "core/CvPrefs.h"
#include "platform/CvGLContext.h"
#include "view/CvOverlayRaster.h"
#include "view/CvQView.h"
#include "view/CvQViewDrawShared.h"

using namespace cvviewdraw;

namespace {

CvOverlayPen DisplayPen(int width, int kind) { return CvOverlayPen::FromColorRef(width, CvGetDisplayColor(kind)); }

CvOverlayPen XorPen(int width, uint8_t r, uint8_t g, uint8_t b) {
  CvOverlayPen pen = CvOverlayPen::Solid(width, r, g, b);
  pen.mXor = true;
  return pen;
}

// The software overlay's pen for a segment kind that needs nothing more: a
// display colour, or an XOR pen of its own colour, and how far the two ends
// move in the window. A zero width marks a kind drawn some other way.
struct OverlayStyle {
  int mWidth = 0;
  int mColour = -1;  // display colour index; -1 for an XOR pen of mRgb
  uint8_t mRgb[3] = {0, 0, 0};
  int mShift[4] = {0, 0, 0, 0};  // x0, y0, x1, y1

  // The display colour is looked up at each use, not stored: the table is a compile-time constant,
  // while the display colours are known only at run time.
  CvOverlayPen Pen() const {
    return mColour >= 0 ? DisplayPen(mWidth, mColour) : XorPen(mWidth, mRgb[0], mRgb[1], mRgb[2]);
  }
};

constexpr int kOverlayKinds = 30;

constexpr std::array<OverlayStyle, kOverlayKinds> MakeOverlayStyles() {
  // Entries not filled in below keep a zero width: kinds 6, 10, 12, 13, 14 and 27 to 29, which
  // DrawOverlayGdi handles in its switch.
  std::array<OverlayStyle, kOverlayKinds> t{};
  auto display = [&t](int kind, int width, int colour) {
    t[kind].mWidth = width;
    t[kind].mColour = colour;
  };
  auto xorPen = [&t](int kind, int width, uint8_t r, uint8_t g, uint8_t b, int shift) {
    t[kind].mWidth = width;
    t[kind].mRgb[0] = r, t[kind].mRgb[1] = g, t[kind].mRgb[2] = b;
    // An equal shift on all four values moves the line without lengthening it. mColour stays -1
    // here, which is what makes Pen choose the XOR pen.
    for (int& d : t[kind].mShift) d = shift;
  };
  display(0, 2, 2);
  display(3, 2, 2);
  display(1, 1, 2);
  display(5, 1, 2);
  display(2, 4, 2);
  display(4, 1, 3);
  display(7, 5, 2);
  // The two strokes of a cross, drawn thick and three pixels longer each way.
  display(8, 3, 2);
  t[8].mShift[0] = -3, t[8].mShift[1] = -3, t[8].mShift[2] = 3, t[8].mShift[3] = 3;
  display(9, 3, 2);
  // Window y grows downwards, so this stroke rises to the right: 10, 20 to 20, 10 becomes 7, 23 to
  // 23, 7.
  t[9].mShift[0] = -3, t[9].mShift[1] = 3, t[9].mShift[2] = 3, t[9].mShift[3] = -3;
  xorPen(11, 2, 100, 100, 100, 0);
  xorPen(15, 5, 0, 255, 255, -2);
  xorPen(16, 3, 0, 255, 255, -1);
  xorPen(22, 3, 0, 255, 255, -1);
  display(17, 3, 6);
  display(18, 5, 6);
  display(19, 10, 6);
  display(20, 1, 6);
  display(21, 6, 2);
  xorPen(23, 1, 0, 255, 255, -1);
  for (int kind = 24; kind <= 26; ++kind) display(kind, 2, kind - 16);
  return t;
}

constexpr std::array<OverlayStyle, kOverlayKinds> kOverlayStyles = MakeOverlayStyles();

}  // namespace

// ---------------------------------------------------------------------------
// Overlays drawn over the shown frame

const CvImage* CvQView::ComposeShownFrame(CvViewScene* scene, bool lightIndicators) {
  const CvImage* frame = CaptureFrame();
  if (frame == nullptr || frame->mPixels == nullptr) return nullptr;
  if (mShownImage.mWidth != frame->mWidth || mShownImage.mHeight != frame->mHeight || mShownImage.mPixels == nullptr) {
    mShownImage.FreePixels();
    mShownImage.mPixels = CvImageAllocPixels(frame->mWidth, frame->mHeight);
    if (mShownImage.mPixels == nullptr) {
      mShownImage.mWidth = 0;
      mShownImage.mHeight = 0;
      CvOutOfMemory();
      return nullptr;
    }
    mShownImage.mWidth = frame->mWidth;
    mShownImage.mHeight = frame->mHeight;
  }
  // The whole frame is copied on every pass, which wipes the overlays of the last one. The raster
  // below draws straight into this copy, so the captured frame is not touched.
  std::memcpy(mShownImage.mPixels, frame->mPixels, frame->ByteCount());
  CvOverlayRaster raster(mShownImage.mPixels, mShownImage.mWidth, mShownImage.mHeight);
  // The frame image starts below the top bar; overlay coordinates are
  // window coordinates that include it.
  if (mTopBar) raster.SetOrigin(0, kTopBarHeight);
  if (mOverlayMode != 4) {
    DrawOverlayPassGdi(scene, raster);
    if (lightIndicators) DrawLightIndicatorsGdi(raster);
  }
  return &mShownImage;
}

void CvQView::DrawOverlayPassGdi(CvViewScene* scene, CvOverlayRaster& raster) {
  if (scene == nullptr || scene->HasMangaMergedMesh() || mOverlay == nullptr) return;
  // Modes 0 and 3 collect the segments from the scene anew. Mode 5 draws the list as it stands,
  // and the other modes take it as drag lines, with the first three entries in their own pens.
  if (mOverlayMode != 0 && mOverlayMode != 3) {
    if (mOverlayMode == 5) {
      DrawOverlayGdi(-1, raster);
    } else {
      DrawOverlayLinesGdi(raster);
    }
  } else {
    mHandlesDrawn = 0;
    // A list of two or more entries is emptied before the scene emits its segments, while a single
    // entry is kept. The renderer's twin empties the list in either case.
    if (mOverlay->mCount > 1) mOverlay->mCount = 0;
    CvMatrix identity;
    CvMatrixIdentity(&identity);
    scene->EmitSegments(*mOverlay, identity, this);
    if (CvFailed()) return;
    DrawOverlayGdi(-1, raster);
  }
  DrawHeldSegmentsGdi(raster);
  CvOverlayPen pen = raster.Pen();
  // An XOR pen left by the last segment must not carry over to whatever is drawn next with the
  // current pen.
  pen.mXor = false;
  raster.SetPen(pen);
  if (!mKeepOverlay) mOverlay->mCount = 0;
}

// Kinds 10 and 11 carry window coordinates; others are projected and
// refused behind the eye.
bool CvQView::OverlayScaledPoint(const CvVec3& p, int kind, bool depthTest, double* px, double* py) {
  *px = p.x;
  *py = p.y;
  if (kind != 10 && kind != 11) {
    CvVec3 s;
    ProjectPoint(p, &s);
    if (depthTest && s.z <= 0.0) return false;
    *px = s.x;
    *py = s.y;
  }
  // Projected points are in pixels of the enlarged view, so 900 at a scale of 3 is window pixel
  // 300. Kinds 10 and 11 are divided as well, so their coordinates must be given in enlarged
  // pixels too.
  if (mRenderScale != 0) {
    *px /= mRenderScale;
    *py /= mRenderScale;
  }
  return true;
}

// Window position of one end of a segment.
bool CvQView::OverlayPoint(const CvVec3& p, int kind, int* x, int* y, bool depthTest) {
  double px, py;
  // On a refusal x and y stay unwritten, so the caller must test the result. Without the depth
  // test there is no refusal, and the drag lines rely on that.
  if (!OverlayScaledPoint(p, kind, depthTest, &px, &py)) return false;
  *x = ClampCoord(px);
  *y = ClampCoord(py);
  if (mTopBar) *y += kTopBarHeight;
  return true;
}

// The held segments go through the same pens as the list: the list is
// swapped for them for the length of one pass.
void CvQView::DrawHeldSegmentsGdi(CvOverlayRaster& raster) {
  if (mHeldOverlay.empty()) return;
  CvArray<CvOverlaySegment> held(static_cast<int>(mHeldOverlay.size()));
  for (const CvOverlaySegment& s : mHeldOverlay) held.Add(s);
  CvArray<CvOverlaySegment>* list = mOverlay;
  // DrawOverlayGdi reads its segments from mOverlay, hence the swap. The array held lives only in
  // this method, so the old pointer must be put back before it ends, and no early return may come
  // in between.
  mOverlay = &held;
  DrawOverlayGdi(-1, raster);
  mOverlay = list;
}

void CvQView::DrawHeldSegmentsGl() {
  if (mHeldOverlay.empty()) return;
  CvArray<CvOverlaySegment> held(static_cast<int>(mHeldOverlay.size()));
  for (const CvOverlaySegment& s : mHeldOverlay) held.Add(s);
  CvArray<CvOverlaySegment>* list = mOverlay;
  // The same swap for the renderer's twin; mOverlay must be put back before held is destroyed.
  mOverlay = &held;
  DrawOverlayGl(-1);
  mOverlay = list;
}

void CvQView::DrawOverlayGdi(int count, CvOverlayRaster& raster) {
  if (mOverlay == nullptr) return;
  int n = mOverlay->mCount;
  if (count >= 0) n = std::min(n, count);
  for (int i = 0; i < n; ++i) {
    const CvOverlaySegment& s = (*mOverlay)[i];
    int x0, y0, x1, y1;
    // Both ends have to pass: a segment with one end behind the eye is dropped whole, not clipped.
    if (!OverlayPoint(s.mA, s.mKind, &x0, &y0, true)) continue;
    if (!OverlayPoint(s.mB, s.mKind, &x1, &y1, true)) continue;
    // The range test must come first, since a kind outside 0 to 29 would read past the table.
    const bool tabled = s.mKind >= 0 && s.mKind < kOverlayKinds && kOverlayStyles[s.mKind].mWidth != 0;
    if (tabled) {
      const OverlayStyle& style = kOverlayStyles[s.mKind];
      raster.SetPen(style.Pen());
      x0 += style.mShift[0], y0 += style.mShift[1], x1 += style.mShift[2], y1 += style.mShift[3];
    } else {
      switch (s.mKind) {
        case 10:
          if (mXorDrawing) raster.SetPen(XorPen(1, 255, 255, 255));
          break;
        case 12: {
          CvOverlayPen pen = DisplayPen(1, 7);
          pen.mDotted = true;
          raster.SetPen(pen);
          break;
        }
        case 13: {
          const CvColorRef c = CvGetDisplayColor(6);
          // Three pixels are added around the ends: 10, 10 and 20, 30 give a frame from 7, 7 to
          // 23, 33. When both ends coincide it becomes a small square around the point. The frame
          // stands in for the line, so the loop goes on.
          raster.FrameRect(std::min(x0 - 3, x1 + 3), std::min(y0 - 3, y1 + 3), std::max(x0 - 3, x1 + 3),
                           std::max(y0 - 3, y1 + 3), static_cast<uint8_t>(CvRedOf(c)),
                           static_cast<uint8_t>(CvGreenOf(c)), static_cast<uint8_t>(CvBlueOf(c)));
          continue;
        }
        case 27:
        case 28:
        case 29: {
          raster.SetPen(DisplayPen(2, 11));
          const int h = s.mKind - 27;
          // Kinds 27 to 29 are handles 0 to 2. The position stored is that of the first end in the
          // window, top bar included; the letter is drawn there and takes the place of the line.
          mHandlePos[h] = CvVec3{static_cast<double>(x0), static_cast<double>(y0), 0.0};
          mHandlesDrawn = 1;
          DrawHandleLetter(raster, h, x0, y0);
          continue;
        }
        default:
          // Kinds 6, 14 and any other keep the current pen.
          break;
      }
    }
    raster.Line(x0, y0, x1, y1);
  }
}

void CvQView::DrawHandleLetter(CvOverlayRaster& raster, int handle, int x, int y) {
  // The strokes form an X, a Y and a Z around the point, five pixels wide and at most nine high,
  // with y growing downwards.
  if (handle == 0) {
    raster.Line(x - 2, y - 4, x + 2, y + 4);
    raster.Line(x - 2, y + 4, x + 2, y - 4);
  } else if (handle == 1) {
    raster.Line(x - 2, y - 4, x, y);
    raster.Line(x + 2, y - 4, x, y);
    raster.Line(x, y + 3, x, y);
  } else {
    raster.Line(x - 2, y - 4, x + 2, y - 4);
    raster.Line(x - 2, y + 4, x + 2, y - 4);
    raster.Line(x - 2, y + 4, x + 2, y + 4);
  }
}

void CvQView::OverlayDragThinning(int* full, int* step) const {
  int q = 1;
  if (gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mShowAllDrag == 1) q = std::max(mOverlayDivisor, 1);
  // Up to 1000 / q entries are drawn in full, and of the rest only one in every step. With 5000
  // entries, q = 1 and a SpeedFactor of 9, full is 1000 and step is 4000 / 10 = 400, which leaves
  // 10 of the other 4000. The step is kept at 1 or more, as the loops that add it would not end
  // otherwise. mOverlay must not be null, which both callers check.
  const int budget = 1000 / q;
  const int count = mOverlay->mCount;
  *full = std::min(count, budget);
  *step = count > budget ? std::max(1, (count - budget) / (SpeedFactor() / q + 1)) : 1;
}

void CvQView::DrawOverlayLinesGdi(CvOverlayRaster& raster) {
  if (mOverlay == nullptr) return;
  // The first three entries keep the pens of their kinds; the loops below draw from the fourth on
  // with one shared pen.
  DrawOverlayGdi(3, raster);
  raster.SetPen(DisplayPen(1, 2));
  int full, step;
  OverlayDragThinning(&full, &step);
  const int count = mOverlay->mCount;
  for (int i = 3; i < full; ++i) {
    const CvOverlaySegment& s = (*mOverlay)[i];
    int x0, y0, x1, y1;
    // Without the depth test the call cannot refuse a point, so its result needs no check and all
    // four values are set. The thinned part below does test, and skips.
    OverlayPoint(s.mA, s.mKind, &x0, &y0, false);
    OverlayPoint(s.mB, s.mKind, &x1, &y1, false);
    raster.Line(x0, y0, x1, y1);
  }
  if (count > full) {
    for (int i = full; i < count; i += step) {
      const CvOverlaySegment& s = (*mOverlay)[i];
      int x0, y0, x1, y1;
      if (!OverlayPoint(s.mA, s.mKind, &x0, &y0, true)) continue;
      if (!OverlayPoint(s.mB, s.mKind, &x1, &y1, true)) continue;
      raster.Line(x0, y0, x1, y1);
    }
  }
}

void CvQView::DrawLightIndicatorsGdi(CvOverlayRaster& raster) {
  const double mx = (mViewRect.left + mViewRect.right) * 0.5;
  const double my = (mViewRect.top + mViewRect.bottom) * 0.5;
  // Each light is shown as a pyramid pointing outwards from the middle of the view. For 800 by 600
  // without a render scale r is 270, so the tip lies 280 from the middle and the base 250, with
  // corners 10 to either side.
  const double r = 0.45 * std::min(mViewRect.Width(), mViewRect.Height());
  double g = 10.0;
  // The view rectangle is already enlarged and place divides by the scale, so g has to grow with
  // it for the pyramid to keep its size in the window.
  if (mRenderScale != 0) g *= mRenderScale;
  const CvVec3 tip{0, 0, r + g};
  const CvVec3 base[4] = {{g, g, r - 2 * g}, {-g, g, r - 2 * g}, {-g, -g, r - 2 * g}, {g, -g, r - 2 * g}};
  for (int i = 0; i < 2; ++i) {
    raster.SetPen(DisplayPen(1, i == 0 ? 4 : 5));
    CvMatrix m;
    CvMatrixIdentity(&m);
    // These are the turns of LightDirection in the same order, so the pyramid lies along the
    // light's vector; a change to one must be made in the other.
    if (mLightsFixedToGrid == 1) {
      CvMatrixRotateZ(&m, mCamera.mAngles[2], &m);
      CvMatrixRotateX(&m, mCamera.mAngles[1], &m);
      CvMatrixRotateY(&m, mCamera.mAngles[0], &m);
    }
    CvMatrixRotateY(&m, -mLightAngleA[i], &m);
    CvMatrixRotateX(&m, -mLightAngleB[i], &m);
    auto place = [&](const CvVec3& p, int* x, int* y) {
      CvVec3 t;
      CvMatrixTransformVector(&m, &p, &t);
      // The depth is simply dropped, as in a view straight along z. A light along z therefore
      // shows its pyramid end-on: a square in the middle with its diagonals.
      double px = t.x + mx;
      double py = t.y + my;
      if (mRenderScale != 0) {
        px /= mRenderScale;
        py /= mRenderScale;
      }
      *x = ClampCoord(px);
      *y = ClampCoord(py);
      if (mTopBar) *y += kTopBarHeight;
    };
    int tx, ty;
    place(tip, &tx, &ty);
    int bx[4], by[4];
    for (int k = 0; k < 4; ++k) place(base[k], &bx[k], &by[k]);
    for (int k = 0; k < 4; ++k) raster.Line(tx, ty, bx[k], by[k]);
    for (int k = 0; k < 4; ++k) raster.Line(bx[k], by[k], bx[(k + 1) % 4], by[(k + 1) % 4]);
  }
}

// ---------------------------------------------------------------------------
// The renderer's twins of the overlay pass: drawn into the frame itself in
// window pixels (y flipped to the renderer's upward y), for callers that
// draw overlays before the frame is shown (the window's own frame).

void CvQView::DrawOverlayPassGl(CvViewScene* scene) {
  if (scene == nullptr || scene->HasMangaMergedMesh() || mOverlay == nullptr) return;
  mImp->SetRenderMode(3);
  if (mOverlayMode != 0 && mOverlayMode != 3) {
    if (mOverlayMode == 5) {
      DrawOverlayGl(-1);
    } else {
      DrawOverlayLinesGl();
    }
  } else {
    mHandlesDrawn = 0;
    mOverlay->mCount = 0;
    CvMatrix identity;
    CvMatrixIdentity(&identity);
    scene->EmitSegments(*mOverlay, identity, this);
    if (CvFailed()) return;
    DrawOverlayGl(-1);
  }
  DrawHeldSegmentsGl();
  if (!mKeepOverlay) mOverlay->mCount = 0;
  // The line style is put back, so that later drawing does not inherit the width of the last
  // segment.
  CvSetLineStyle(*mImp, 1, true, 1);
}

// Window point of one end for the renderer's twins: like OverlayPoint,
// without the top bar (the frame starts below it) and with y flipped.
bool CvQView::OverlayPointGl(const CvVec3& p, int kind, int16_t out[2], bool depthTest) {
  double px, py;
  if (!OverlayScaledPoint(p, kind, depthTest, &px, &py)) return false;
  out[0] = static_cast<int16_t>(std::clamp(ClampCoord(px), -32768, 32767));
  // In a view 600 high, y = 100 from the top becomes 500 from the bottom. The clamp comes after
  // the flip and before the cast, because a value beyond 16 bits would wrap to the other side of
  // the window.
  out[1] = static_cast<int16_t>(std::clamp(mViewRect.Height() - ClampCoord(py), -32768, 32767));
  return true;
}

void CvQView::DrawOverlayGl(int count) {
  if (mOverlay == nullptr) return;
  CvQImp& imp = *mImp;
  int n = mOverlay->mCount;
  if (count >= 0) n = std::min(n, count);
  int previous = -1;
  bool points = false;
  for (int i = 0; i < n; ++i) {
    const CvOverlaySegment& s = (*mOverlay)[i];
    int16_t v[4];
    if (!OverlayPointGl(s.mA, s.mKind, v, true)) continue;
    if (!OverlayPointGl(s.mB, s.mKind, v + 2, true)) continue;
    // Renderer state is set only when the kind differs from that of the segment drawn before,
    // which saves calls for long runs of one kind.
    if (s.mKind != previous) {
      points = false;
      switch (s.mKind) {
        case 0:
        case 3:
          imp.LineWidth(2.0f);
          CvSetDisplayColor(imp, 2);
          break;
        case 1:
        case 5:
          imp.LineWidth(1.0f);
          CvSetDisplayColor(imp, 2);
          break;
        case 2:
          imp.PointSize(4.0f);
          CvSetDisplayColor(imp, 2);
          points = true;
          break;
        case 7:
          imp.PointSize(5.0f);
          CvSetDisplayColor(imp, 2);
          points = true;
          break;
        case 4:
          imp.LineWidth(1.0f);
          CvSetDisplayColor(imp, 3);
          break;
        case 8:
        case 9:
          imp.LineWidth(3.0f);
          CvSetDisplayColor(imp, 2);
          break;
        case 10:
          if (mXorDrawing) imp.SetXorMode(true);
          break;
        case 11:
          imp.SetXorMode(true);
          imp.LineWidth(2.0f);
          imp.SetColor(0.5f, 0.5f, 0.5f);
          break;
        default:
          break;
      }
      previous = s.mKind;
    }
    if (s.mKind == 8 || s.mKind == 9) {
      // y is flipped: the window offsets change sign vertically.
      v[0] = static_cast<int16_t>(v[0] - 3);
      v[2] = static_cast<int16_t>(v[2] + 3);
      v[1] = static_cast<int16_t>(v[1] + (s.mKind == 8 ? 3 : -3));
      v[3] = static_cast<int16_t>(v[3] + (s.mKind == 8 ? -3 : 3));
    }
    if (points) {
      // A point kind uses only its first end, though the second must still have passed the depth
      // test above.
      imp.DrawPoints2D(1, v);
    } else {
      imp.DrawLines2D(2, v, false);
    }
    if (s.mKind == 8 || s.mKind == 9) imp.LineWidth(1.0f);
  }
}

void CvQView::DrawOverlayLinesGl() {
  if (mOverlay == nullptr) return;
  DrawOverlayGl(3);
  CvSetLineStyle(*mImp, 2, true, 1);
  CvSetDisplayColor(*mImp, 2);
  int full, step;
  OverlayDragThinning(&full, &step);
  const int count = mOverlay->mCount;
  if (full > 3) {
    // The drawn-in-full part goes out as one vertex array.
    mGlVertices.resize(static_cast<size_t>(full - 3) * 4);
    for (int i = 3; i < full; ++i) {
      const CvOverlaySegment& s = (*mOverlay)[i];
      // A segment takes four values, x and y of both ends, so the vertex count passed on is half
      // the size of the array.
      int16_t* v = &mGlVertices[static_cast<size_t>(i - 3) * 4];
      OverlayPointGl(s.mA, s.mKind, v, false);
      OverlayPointGl(s.mB, s.mKind, v + 2, false);
    }
    mImp->DrawLines2D(static_cast<int>(mGlVertices.size() / 2), mGlVertices.data(), false);
  }
  if (count > full) {
    // The rest, thinned, as a second array of the segments in front.
    mGlVertices.clear();
    for (int i = full; i < count; i += step) {
      const CvOverlaySegment& s = (*mOverlay)[i];
      int16_t v[4];
      if (!OverlayPointGl(s.mA, s.mKind, v, true)) continue;
      if (!OverlayPointGl(s.mB, s.mKind, v + 2, true)) continue;
      // Values are appended only once both ends have passed, so refused segments leave no gaps.
      // The indexed filling above can do without this, since no point is refused there.
      mGlVertices.insert(mGlVertices.end(), v, v + 4);
    }
    mImp->DrawLines2D(static_cast<int>(mGlVertices.size() / 2), mGlVertices.data(), false);
  }
}

void CvQView::DrawLightIndicatorsGl() {
  const double mx = (mViewRect.left + mViewRect.right) * 0.5;
  const double my = (mViewRect.top + mViewRect.bottom) * 0.5;
  const double r = 0.45 * std::min(mViewRect.Width(), mViewRect.Height());
  // The pyramid is laid out in the pixels of mViewRect, with no division by mRenderScale and no
  // top bar, and only the light angles turn it.
  const double g = 10.0;
  const CvVec3 tip{0, 0, r + g};
  const CvVec3 base[4] = {{g, g, r - 2 * g}, {-g, g, r - 2 * g}, {-g, -g, r - 2 * g}, {g, -g, r - 2 * g}};
  for (int i = 0; i < 2; ++i) {
    CvSetDisplayColor(*mImp, i == 0 ? 4 : 5);
    CvMatrix m;
    CvMatrixIdentity(&m);
    CvMatrixRotateY(&m, -mLightAngleA[i], &m);
    CvMatrixRotateX(&m, -mLightAngleB[i], &m);
    auto place = [&](const CvVec3& p) {
      CvVec3 t;
      CvMatrixTransformVector(&m, &p, &t);
      return CvVec3{t.x + mx, t.y + my, 0.0};
    };
    const CvVec3 t = place(tip);
    CvVec3 b[4];
    for (int k = 0; k < 4; ++k) b[k] = place(base[k]);
    for (int k = 0; k < 4; ++k) CvLine2D(*mImp, t, b[k]);
    for (int k = 0; k < 4; ++k) CvLine2D(*mImp, b[k], b[(k + 1) % 4]);
  }
}
