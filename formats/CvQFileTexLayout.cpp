// The texture-layout picture export.
#include "formats/CvQFileTexLayout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CvArray.h"
#include "core/CvDialog.h"
#include "core/CvErrorState.h"
#include "core/CvGlobals.h"
#include "core/CvHost.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMShader.h"
#include "core/CvMTexMapping.h"
#include "core/CvPrefs.h"
#include "core/CvQFileKind.h"
#include "scene/CvMDocObj.h"
#include "view/CvQView.h"

namespace {

constexpr int kMsgLargestOnly = 32;  // only the largest object was laid out
constexpr CvColorRef kDefaultPen = CvRgb(0, 0, 0);

// Pixel (x, y), y down from the top row; outside is clipped.
void Plot(CvImage& picture, int x, int y, CvColorRef colour) {
  if (x < 0 || y < 0 || x >= picture.mWidth || y >= picture.mHeight) return;
  uint8_t* p = picture.mPixels + (static_cast<size_t>(picture.mHeight - 1 - y) * picture.mWidth + x) * 4;
  p[0] = static_cast<uint8_t>(CvRedOf(colour));
  p[1] = static_cast<uint8_t>(CvGreenOf(colour));
  p[2] = static_cast<uint8_t>(CvBlueOf(colour));
  p[3] = 255;
}

// A pen stroke from (x0, y0) towards (x1, y1), its end point left out. A
// pen wider than one pixel is a round brush of that diameter moved along
// the stroke.
void Stroke(CvImage& picture, int x0, int y0, int x1, int y1, int width, CvColorRef colour) {
  const int dx = std::abs(x1 - x0);
  const int dy = -std::abs(y1 - y0);
  const int sx = x0 < x1 ? 1 : -1;
  const int sy = y0 < y1 ? 1 : -1;
  const double radius = width / 2.0;
  const int reach = width / 2;
  auto dab = [&](int cx, int cy) {
    if (width <= 1) {
      Plot(picture, cx, cy, colour);
      return;
    }
    for (int oy = -reach; oy <= reach; ++oy) {
      for (int ox = -reach; ox <= reach; ++ox) {
        if (ox * ox + oy * oy <= radius * radius) Plot(picture, cx + ox, cy + oy, colour);
      }
    }
  };
  int err = dx + dy;
  int x = x0;
  int y = y0;
  // Steps off the picture (a layout reaching far outside 0..1) are walked
  // without drawing once the brush can no longer touch it.
  const int steps = std::max(dx, -dy);
  auto near = [&](int px, int py) {
    return px >= -reach - 1 && py >= -reach - 1 && px <= picture.mWidth + reach && py <= picture.mHeight + reach;
  };
  for (int k = 0; k < steps; ++k) {
    if (near(x, y)) dab(x, y);
    const int e2 = 2 * err;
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

// Clamps a pixel coordinate into a range a stroke can walk quickly while
// keeping its direction inside the picture.
int Limit(double value) {
  constexpr double kFar = 1 << 20;
  if (!(value > -kFar)) return static_cast<int>(-kFar);
  if (value > kFar) return static_cast<int>(kFar);
  return static_cast<int>(value);
}

CvColorRef PrefColour(CvPrefsColor CvPrefsData::*field, CvPrefsColor fallback) {
  const CvPrefsColor c = gGlobals.mPrefs != nullptr ? gGlobals.mPrefs->*field : fallback;
  return CvRgb(c.red & 255, c.green & 255, c.blue & 255);
}

// The colour of a line's edge in the layout.
CvColorRef EdgeColour(const CvMLine* line) {
  const bool attributes = gGlobals.mPrefs != nullptr && gGlobals.mPrefs->mShowAttrCol != 0;
  if (!attributes) {
    auto channel = [](uint8_t c) { return static_cast<int>(c * 0.0039 * 255.0); };
    return CvRgb(channel(line->mColor[0]), channel(line->mColor[1]), channel(line->mColor[2]));
  }
  if (line->Group() != nullptr) return PrefColour(&CvPrefsData::mColGroup, {73, 2, 84});
  if (line->IsEffectivelySharp() || line->BothEndsOnCentrePlane()) {
    return PrefColour(&CvPrefsData::mColSharp, {0, 0, 255});
  }
  return PrefColour(&CvPrefsData::mColPoly, {0, 0, 0});
}

}  // namespace

int CvQFileTexLayout::ClampSize(const CvUnfoldSettings& settings) {
  mFillFaces = settings.mDisplay;
  mProjection = settings.mProjection;
  mWidth = std::clamp(settings.mWidth, 1, kMaxSide);
  mHeight = std::clamp(settings.mHeight, 1, kMaxSide);
  return kMaxSide;
}

void CvQFileTexLayout::AccumulateCentroid(const CvMFace* face) {
  const CvMCornerUV* uv = face->GetCornerUV();
  if (uv == nullptr) return;
  for (int i = 0; i < 3; ++i) {
    mSumU += mWidth * uv->mUV[i][0];
    mSumV -= mHeight * uv->mUV[i][1];
    ++mCornerCount;
  }
}

void CvQFileTexLayout::PixelOf(double u, double v, int* x, int* y) const {
  *x = Limit(mWidth * (mSumU + u));
  *y = Limit(mHeight * (mSumV - v));
}

void CvQFileTexLayout::DrawFace(CvImage& picture, CvMFace* face) {
  const CvMCornerUV* uv = face->GetCornerUV();
  if (uv == nullptr) return;
  int x[3];
  int y[3];
  for (int i = 0; i < 3; ++i) PixelOf(uv->mUV[i][0], uv->mUV[i][1], &x[i], &y[i]);
  CvMLine* lines[3];
  face->GetLines(lines);
  if (mFillFaces != 0 && face->mShader != nullptr) {
    const CvVec3& base = face->mShader->mDiffuse;
    auto channel = [](double c) { return static_cast<int>(255.0 * c) & 255; };
    CvShadowFillTriangle(picture, x, y, CvRgb(channel(base.x), channel(base.y), channel(base.z)));
    // The triangle's outline in the default pen, diagonals included.
    for (int i = 0; i < 3; ++i) {
      const int j = (i + 1) % 3;
      Stroke(picture, x[i], y[i], x[j], y[j], 1, kDefaultPen);
    }
  }
  for (int i = 0; i < 3; ++i) {
    if ((lines[i]->mFlags & kCvLineDiagonal) != 0) continue;
    const int j = (i + 1) % 3;
    const int width = lines[i]->GetWidth() != 0 ? lines[i]->GetWidth() : 1;
    Stroke(picture, x[i], y[i], x[j], y[j], width, EdgeColour(lines[i]));
  }
}

void CvQFileTexLayout::Export(CvMDocObj* document) {
  CvImage picture;
  picture.mWidth = mWidth;
  picture.mHeight = mHeight;
  picture.mPixels = CvImageAllocPixels(mWidth, mHeight);
  if (picture.mPixels == nullptr) CvThrowFileClassError(kCvFileClassCoreFailure);
  for (size_t i = 0; i < picture.ByteCount(); i += 4) {
    picture.mPixels[i] = picture.mPixels[i + 1] = picture.mPixels[i + 2] = 255;
    picture.mPixels[i + 3] = 255;
  }

  CvArray<CvMFace*> faces(64);
  const CvQView* view = document->GetActiveView();
  const bool multi = document->ProjectSelection(mProjection == 1, faces, view != nullptr ? &view->Camera() : nullptr);
  if (CvPending()) {
    const bool nothingSelected = gGlobals.mErrorCode == kCvErrNothingHit;
    CvClearError();
    document->RevertToCommit();
    CvClearError();
    if (nothingSelected) {
      // Nothing to lay out: the scene and the file stay as they were.
      DiscardTemporary();
      CvBeep();
      return;
    }
    CvThrowFileClassError(kCvFileClassCoreFailure);
  }
  try {
    mSumU = mSumV = 0.0;
    mCornerCount = 0;
    for (CvMFace* f : faces) AccumulateCentroid(f);
    if (mCornerCount > 0) {
      mSumU = mSumU / mCornerCount < 0.0 ? 1.0 : 0.0;
      mSumV = mSumV / mCornerCount < 0.0 ? 1.0 : 0.0;
    } else {
      mSumU = mSumV = 0.0;
    }
    for (CvMFace* f : faces) DrawFace(picture, f);
    WriteBitmap(picture);
    CloseFile();
  } catch (...) {
    CvClearError();
    document->RevertOperation();
    CvClearError();
    throw;
  }
  document->RevertOperation();
  CvClearError();
  if (multi) CvDialog::InfoBox(kMsgLargestOnly);
}
