// Frame rendering of the view: contexts and the render target with tiles and
// anti-aliasing, one frame and one drawing of the scene, the two lights,
// contours and the background picture (the overlay pass is in
// CvQViewOverlay.cpp).
//
// Frames are drawn off-screen (an EGL context with a framebuffer object) or
// into the window. The frame that is shown is read back into an RGBA image;
// overlays (rubber bands, handles, light indicators) are composited in
// software onto a copy of it, so that XOR pens work the same everywhere and
// the stored frame stays clean for the next overlay pass.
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

// ---------------------------------------------------------------------------
// Contexts and the render target

void CvQView::CreateOffscreenContext(const CvRect& rect) {
  int w = rect.Width();
  int h = rect.Height();
  // An empty rect still gets a side of 40 pixels, and mDibWidth and mDibHeight record the size
  // really used, not that of the rect.
  if (w < 1) w = 40;
  if (h < 1) h = 40;
  // An off-screen context of another size is resized rather than made anew:
  // a context and its framebuffer are costly to build every frame.
  if (mContext != nullptr && mContext->IsOffscreen()) {
    auto* offscreen = static_cast<CvGLOffscreenContext*>(mContext);
    if (offscreen->Resize(w, h)) {
      mDibWidth = w;
      mDibHeight = h;
      MakeCurrent(nullptr, true);
      return;
    }
  }
  // This leaves a window context alone, so the caller must have dropped one before mContext is
  // overwritten below, as SetupRenderTarget does. A failed resize also ends up here and gets a new
  // context.
  DestroyOffscreenContext();
  CvGLOffscreenContext* context = CvGLOffscreenContext::Create(w, h);
  if (context == nullptr) {
    CvOutOfMemory();
    return;
  }
  mContext = context;
  mDibWidth = w;
  mDibHeight = h;
  MakeCurrent(nullptr, true);
}

void CvQView::DestroyOffscreenContext() {
  if (mContext == nullptr || !mContext->IsOffscreen()) return;
  mContext->ReleaseCurrent();
  delete mContext;
  mContext = nullptr;
  mDibWidth = 0;
  mDibHeight = 0;
}

void CvQView::DestroyRenderTarget() {
  DestroyOffscreenContext();
  delete mTileBitmap;
  mTileBitmap = nullptr;
}

bool CvQView::ComputeTiling(const CvRect& rect, bool forceTiles) {
  const int w = rect.Width();
  const int h = rect.Height();
  mTilesX = 1;
  mTilesY = 1;
  if (!(mRenderScale != 0 || forceTiles || w > mTileLimitX || h > mTileLimitY)) return false;
  const int s = mRenderScale != 0 ? mRenderScale : 1;
  const int sw = std::max(w * s, 1);
  const int sh = std::max(h * s, 1);
  const int limitX = std::max(mTileLimitX, 1);
  const int limitY = std::max(mTileLimitY, 1);
  // One count serves both directions, taken from the side that needs more. With a 3000 by 2000
  // view, a scale of 2 and limits of 2048, 6000 / 2048 + 1 gives 3 and 4000 / 2048 + 1 gives 2, so
  // n is 3. Adding one to the rounded-down quotient keeps a tile within both limits.
  int n = std::max(sw / limitX + 1, sh / limitY + 1);
  mTilesX = n;
  mTilesY = n;
  // Rounding up makes n tiles cover the whole enlarged view: for 6000 by 4000 and n = 3 a tile is
  // 2000 by 1334, and three rows reach 4002.
  mTileRect = CvRect{0, 0, (sw + n - 1) / n, (sh + n - 1) / n};
  return true;
}

void CvQView::SetupRenderTarget(CvGLWindowSurface* surface, const CvRect& rect, bool forceTiles) {
  // The old bitmap goes first, because CaptureFrame returns mTileBitmap whenever there is one and
  // would show a former picture after a change to untiled drawing.
  delete mTileBitmap;
  mTileBitmap = nullptr;
  // A window context is dropped; an off-screen one is kept and resized below.
  if (mContext != nullptr && !mContext->IsOffscreen()) {
    delete mContext;
    mContext = nullptr;
  }
  if (ComputeTiling(rect, forceTiles)) {
    CvRect tile = mTileRect;
    CreateOffscreenContext(tile);
    if (CvFailed()) return;
    mTileRect = tile;
    mTileBitmap = new (std::nothrow) CvImage();
    if (mTileBitmap != nullptr) {
      // The bitmap has the size of the unscaled rect while the context has that of one tile;
      // CopyTileToBitmap shrinks each tile into its place.
      mTileBitmap->mPixels = CvImageAllocPixels(std::max(rect.Width(), 1), std::max(rect.Height(), 1));
      if (mTileBitmap->mPixels == nullptr) {
        delete mTileBitmap;
        mTileBitmap = nullptr;
      } else {
        mTileBitmap->mWidth = std::max(rect.Width(), 1);
        mTileBitmap->mHeight = std::max(rect.Height(), 1);
      }
    }
    if (mTileBitmap == nullptr) {
      CvOutOfMemory();
      return;
    }
  } else if (mImp->DrawsToWindow()) {
    DestroyOffscreenContext();
    if (!mImp->CreateContext(*this, rect, surface) || mContext == nullptr) return;
  } else {
    CreateOffscreenContext(rect);
    if (CvFailed()) return;
  }
  ApplyRenderMode();
  if (CvFailed()) return;
  // A provisional range: DrawScene replaces it with one taken from the scene's bounding box when
  // that box is not empty. SetViewRect comes last, since it sets the viewport and so needs the new
  // context.
  mCamera.mDepthRange = 100.0;
  SetViewRect(rect);
}

void CvQView::SetupTiledTarget(const CvRect& rect) { SetupRenderTarget(nullptr, rect, true); }

// The answer of ComputeTiling is not needed here, since mTilesX and mTilesY describe the untiled
// case too, as a grid of one by one.
void CvQView::SetupTilingOnly(CvGLWindowSurface* /*surface*/, const CvRect& rect, bool forceTiles) {
  // The context stays as it is: the caller draws the tiles into it.
  ComputeTiling(rect, forceTiles);
  ApplyRenderMode();
  mCamera.mDepthRange = 100.0;
  ApplyLights();
  SetViewRect(rect);
}

CvRect CvQView::GetTileBitmapRect() {
  if (mTileBitmap == nullptr) return CvRect{};
  return CvRect{0, 0, mTileBitmap->mWidth, mTileBitmap->mHeight};
}

// Reads the off-screen frame back into mFrameImage (same size as the
// framebuffer); false without an off-screen context.
bool CvQView::ReadBackFrame() {
  if (mContext == nullptr || !mContext->IsOffscreen()) return false;
  auto* offscreen = static_cast<CvGLOffscreenContext*>(mContext);
  const int w = offscreen->Width();
  const int h = offscreen->Height();
  if (mFrameImage.mWidth != w || mFrameImage.mHeight != h || mFrameImage.mPixels == nullptr) {
    mFrameImage.FreePixels();
    mFrameImage.mPixels = CvImageAllocPixels(w, h);
    if (mFrameImage.mPixels == nullptr) {
      mFrameImage.mWidth = 0;
      mFrameImage.mHeight = 0;
      CvOutOfMemory();
      return false;
    }
    mFrameImage.mWidth = w;
    mFrameImage.mHeight = h;
  }
  offscreen->ReadPixels(mFrameImage.mPixels);
  return true;
}

void CvQView::CopyTileToBitmap(const CvRect& from, const CvRect& to) {
  if (mTileBitmap == nullptr || !ReadBackFrame()) return;
  const CvImage& src = mFrameImage;
  CvImage& dst = *mTileBitmap;
  const int fw = from.Width();
  const int fh = from.Height();
  const int tw = to.Width();
  const int th = to.Height();
  if (fw <= 0 || fh <= 0 || tw <= 0 || th <= 0) return;
  // Box filter: every target pixel is the mean of the source pixels it
  // covers, which is the anti-aliasing of a render scale. Coordinates are
  // window coordinates (y down); both images keep row 0 at the bottom.
  for (int ty = std::max(to.top, 0); ty < std::min(to.bottom, dst.mHeight); ++ty) {
    const int oy = ty - to.top;
    // With 300 source rows for 100 target rows, oy = 10 covers rows 30 to 32. The end of one span
    // is the start of the next, so shrinking neither repeats nor loses a row. The product is taken
    // in 64 bits because oy * fh could overflow an int for large images.
    int sy0 = from.top + static_cast<int>(static_cast<int64_t>(oy) * fh / th);
    int sy1 = from.top + static_cast<int>(static_cast<int64_t>(oy + 1) * fh / th);
    // When the target is larger than the source a span can be empty; taking one row then repeats a
    // pixel instead of leaving a gap.
    if (sy1 <= sy0) sy1 = sy0 + 1;
    uint8_t* drow = dst.mPixels + static_cast<size_t>(dst.mHeight - 1 - ty) * dst.mWidth * 4;
    for (int tx = std::max(to.left, 0); tx < std::min(to.right, dst.mWidth); ++tx) {
      const int ox = tx - to.left;
      int sx0 = from.left + static_cast<int>(static_cast<int64_t>(ox) * fw / tw);
      int sx1 = from.left + static_cast<int>(static_cast<int64_t>(ox + 1) * fw / tw);
      if (sx1 <= sx0) sx1 = sx0 + 1;
      unsigned sum[4] = {0, 0, 0, 0};
      unsigned n = 0;
      for (int sy = sy0; sy < sy1; ++sy) {
        // Parts of a span outside the frame are not counted in n, so a pixel at the edge is the
        // mean of real pixels only and is not darkened.
        if (sy < 0 || sy >= src.mHeight) continue;
        const uint8_t* srow = src.mPixels + static_cast<size_t>(src.mHeight - 1 - sy) * src.mWidth * 4;
        for (int sx = sx0; sx < sx1; ++sx) {
          if (sx < 0 || sx >= src.mWidth) continue;
          const uint8_t* p = srow + static_cast<size_t>(sx) * 4;
          sum[0] += p[0];
          sum[1] += p[1];
          sum[2] += p[2];
          sum[3] += p[3];
          ++n;
        }
      }
      if (n == 0) continue;
      uint8_t* d = drow + static_cast<size_t>(tx) * 4;
      // Adding n / 2 rounds to the nearest value: a sum of 10 over 4 pixels gives (10 + 2) / 4 =
      // 3.
      for (int c = 0; c < 4; ++c) d[c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  }
}

const CvImage* CvQView::CaptureFrame() {
  // With tiles the context holds only the tile drawn last, so the assembled bitmap is the frame.
  // Either image stays owned by the view, and a later call can free its pixels.
  if (mTileBitmap != nullptr) return mTileBitmap;
  if (!ReadBackFrame()) return nullptr;
  return &mFrameImage;
}

// ---------------------------------------------------------------------------
// View rectangle and viewport

void CvQView::SetViewRect(const CvRect& rect) {
  mViewRect = rect;
  // Only right and bottom are multiplied, which scales the whole rect when it starts at 0, 0: 800
  // by 600 at a scale of 2 becomes 1600 by 1200.
  if (mRenderScale != 0) {
    mViewRect.right *= mRenderScale;
    mViewRect.bottom *= mRenderScale;
  }
  mImp->Viewport(0, 0, mViewRect.Width(), mViewRect.Height());
  SetBackgroundColour(mBackground[0], mBackground[1], mBackground[2]);
}

void CvQView::UpdateViewport(const CvRect& rect, bool apply) {
  if (apply) SetViewRect(rect);
  SetupProjection(rect, apply, 0, 0, false);
  Invalidate();
}

// ---------------------------------------------------------------------------
// One frame

void CvQView::RenderTimed(CvViewScene* scene) {
  const uint32_t t0 = CvTickCount();
  mImp->SetPolygonOffset(true);
  // Lines are widened by the render scale so that averaging brings them back: at a scale of 3 a
  // line is three pixels wide in the tile and one in the finished picture. With mThinLines at 1
  // this widening is left out.
  mLineWidthScale = mRenderScale != 0 && mThinLines != 1 ? mRenderScale : 1.0;
  mLineWidthScale *= mLineWidthFactor;
  mImp->RenderFrame(scene, *this);
  // DrawScene fills mWorldToScreen while the projection belongs to one column and row, so the
  // matrix is marked stale once the frame is done.
  mValid[2] = 0;
  CvMatrix screen;
  GetScreenMatrix(&screen);
  mImp->SetPolygonOffset(false);
  if (!CameraDragging()) mLastFrameMs = static_cast<int>(CvTickCount() - t0);
}

void CvQView::DrawScene(CvViewScene* scene, int column, int row, int tiled, bool drawObjects) {
  if (scene == nullptr) return;
  // mValid[4] guards the projection, the depth range and the lights: they are set up on the first
  // drawing after the flag is cleared and then left alone. The flag is raised before the work, so
  // a failure below does not by itself lead to another try.
  if (!mValid[4]) {
    if (scene->GetProjectionView() == this) scene->SetProjectionView(nullptr);
    mValid[4] = 1;
    CvBox box;
    box.mEmpty = 1;
    scene->GetBoundingBox(box);
    if (!box.mEmpty) {
      // The sum of the three edges is never less than the diagonal, so the range is enough however
      // the scene is turned: a box of 3 by 4 by 12 gives 19, and its diagonal is 13. Unless the
      // projection is orthographic, the camera distance is added.
      double range = (box.mMax.x - box.mMin.x) + (box.mMax.y - box.mMin.y) + (box.mMax.z - box.mMin.z);
      if (mCamera.mProjectionKind != kCvProjOrthographic) range += mCamera.mDistance;
      mCamera.mDepthRange = range;
    }
    // An empty scene keeps its depth range, but the projection is set up in
    // any case so that the first frame of an empty document has one.
    SetupProjection(mViewRect, true, column, row, tiled != 0);
    if (CvFailed()) return;
    if (scene->IsBodyMode() == 3) {
      mImp->EnableLighting(false);
    } else {
      ApplyLights();
    }
  }

  const CvMatrix view = GetViewMatrix();
  CvDrawContext context;
  GetEyeAndTarget(&context.mEye, &context.mTarget);
  ContourAxis(scene, &context.mContourStart, &context.mContourEnd);
  SetContourColourFromGrid(scene);

  const bool smooth = mDisplayMode == 2 || mDisplayMode == 3 || mDisplayMode == 6;
  scene->RefreshDisplayCaches(smooth, smooth && !mSurfaceShown, mSurfaceShown != 0);

  if (!mValid[3]) {
    ComputeCameraToScreen(&mCameraToScreen);
    mValid[3] = 1;
  }
  double values[16];
  CopyMatrix4x4(&view, values);
  mImp->MultMatrix(values);
  if (CvFailed()) return;
  if (!mValid[2]) {
    ComputeScreenMatrix(&mWorldToScreen);
    mValid[2] = 1;
  }

  if (mDisplayMode == 6) {
    CvVec3 d;
    // The first light's direction is brought from eye space into the world. The inverse view
    // matrix also moves points, so the origin is sent through it too and subtracted, which leaves
    // only the turn.
    LightDirection(mLightAngleA[0], mLightAngleB[0], 0.0, &d);
    const CvMatrix& inv = GetInverseViewMatrix();
    CvVec3 origin{0, 0, 0};
    CvVec3 vd, vo;
    CvMatrixTransformPoint(&inv, &d, &vd);
    CvMatrixTransformPoint(&inv, &origin, &vo);
    CvVec3 dir{vd.x - vo.x, vd.y - vo.y, vd.z - vo.z};
    CvVec3Normalize(&dir);
    // LightDirection gives the way the light travels; the sign is turned so that the vector points
    // back to the light, as the position in SetLights does.
    mCartoonLightDir = CvVec3{-dir.x, -dir.y, -dir.z};
  }

  mImp->EndViewTransform();

  if (drawObjects) {
    mImp->SetTextureMode(mTextureMode);
    scene->Render(this, context);
    // Outside the objects' pass the renderer draws textures as the model
    // holds them.
    mImp->SetTextureMode(1);
    if (CvFailed()) return;
  }
  if (mAxisView) PlaceBackgroundPicture(scene);
  mPixelSize = WorldPerPixel(CvPackWindowPoint(1, 1), CvVec3{0, 0, 0});
}

// ---------------------------------------------------------------------------
// Lights

void CvQView::GetDefaultLights(CvLightSet* out) {
  *out = CvLightSet{};
  out->mAngleA[0] = 0.8796459430051413;
  out->mAngleB[0] = -0.8796459430051413;
  out->mAngleA[1] = -kCvHalfPi;
  out->mAngleB[1] = 0.0;
  out->mIntensities = CvVec3{35.0, 0.0, 50.0};
  for (auto& c : out->mColours) c[0] = c[1] = c[2] = 1.0;
  out->mFixedToGrid = 0;
}

void CvQView::GetLights(CvLightSet* out) const {
  for (int i = 0; i < 2; ++i) {
    out->mAngleA[i] = mLightAngleA[i];
    out->mAngleB[i] = mLightAngleB[i];
    for (int k = 0; k < 3; ++k) out->mColours[i][k] = mLightColour[i][k];
  }
  out->mIntensities = CvVec3{mLightIntensity[0], mLightIntensity[1], mAmbient};
  out->mFixedToGrid = mLightsFixedToGrid;
}

void CvQView::SetLights(const double* angleA, const double* angleB, const CvVec3& values,
                        const double colours[2][3], int fixedToGrid, bool apply) {
  // Without angles nothing is stored and the values already held are sent to the renderer again,
  // whatever apply says. With angles, apply false only stores them, and null colours keep the
  // present ones.
  if (angleA != nullptr && angleB != nullptr) {
    for (int i = 0; i < 2; ++i) {
      mLightAngleA[i] = angleA[i];
      mLightAngleB[i] = angleB[i];
      if (colours != nullptr) {
        for (int k = 0; k < 3; ++k) mLightColour[i][k] = colours[i][k];
      }
    }
    mLightIntensity[0] = values.x;
    mLightIntensity[1] = values.y;
    mAmbient = values.z;
    mLightsFixedToGrid = fixedToGrid;
    if (!apply) return;
  }
  mImp->EnableLighting(true);
  const float g = static_cast<float>(mAmbient) * 0.007692307692307693f + 0.26f;
  const float ambient[4] = {g, g, g, 1.0f};
  mImp->SetLightModel(ambient, 0.0f, 1.0f);
  mAppliedAmbient = mAmbient;
  for (int i = 0; i < 2; ++i) {
    const double intensity = mLightIntensity[i];
    const float s = std::min(1.0f, 0.02f * static_cast<float>(intensity));
    float e = 0.01f * static_cast<float>(intensity);
    // Two straight pieces that meet at 0.7, steeper for weak lights: an intensity of 35 gives 0.35
    // * 1.4 = 0.49, 80 gives 0.3 * 0.6 + 0.7 = 0.88, and 100 gives 1.
    e = e < 0.5f ? e * 1.4f : (e - 0.5f) * 0.6f + 0.7f;
    CvVec3 d;
    LightDirection(mLightAngleA[i], mLightAngleB[i], 0.0, &d);
    const double* c = mLightColour[i];
    const float diffuse[4] = {e * static_cast<float>(c[0]), e * static_cast<float>(c[1]), e * static_cast<float>(c[2]),
                              1.0f};
    const float specular[4] = {s * static_cast<float>(c[0]), s * static_cast<float>(c[1]),
                               s * static_cast<float>(c[2]), 1.0f};
    // A zero as the fourth value is OpenGL's mark of a directional light, whose position is a
    // direction towards the light; hence the minus signs.
    const float position[4] = {static_cast<float>(-d.x), static_cast<float>(-d.y), static_cast<float>(-d.z), 0.0f};
    mImp->SetLight(i, nullptr, diffuse, specular, position, nullptr);
    mAppliedIntensity[i] = intensity;
  }
}

void CvQView::LightDirection(double a, double b, double c, CvVec3* out) {
  // Built from the turn that acts last: each builder acts before the turns
  // already in the matrix.
  CvMatrix m;
  CvMatrixIdentity(&m);
  // The result is in eye space, so the lights normally stay with the viewer. When they are fixed
  // to the grid the camera angles are added, and the lights turn with the scene.
  if (mLightsFixedToGrid == 1) {
    CvMatrixRotateZ(&m, mCamera.mAngles[2], &m);
    CvMatrixRotateX(&m, mCamera.mAngles[1], &m);
    CvMatrixRotateY(&m, mCamera.mAngles[0], &m);
  }
  CvMatrixRotateY(&m, -a, &m);
  CvMatrixRotateX(&m, -b, &m);
  CvMatrixRotateZ(&m, -c, &m);
  // With all angles zero and no grid turn the result is 0, 0, 1, and SetLights then passes 0, 0,
  // -1 as the position.
  CvVec3 z{0, 0, 1};
  CvMatrixTransformVector(&m, &z, out);
}

// ---------------------------------------------------------------------------
// Contours

void CvQView::SetContourColourFromGrid(CvViewScene* scene) {
  CvViewGridSettings g;
  scene->GetGridSettings(g);
  mContourColour = g.mPlaneColour;
}

double CvQView::ContourSpacing(CvViewScene* scene) {
  CvViewGridSettings g;
  scene->GetGridSettings(g);
  // The interval counts the contours in one grid division: a grid size of 100 with 10 divisions
  // and an interval of 2 gives 100 / 20 = 5.
  const double d = static_cast<double>(mContourInterval) * g.mDivisions;
  // A zero interval or division count has no spacing rather than an
  // infinite one.
  if (d == 0.0) return 0.0;
  return g.mSize / d;
}

void CvQView::ContourAxis(CvViewScene* scene, CvVec3* start, CvVec3* end) {
  const double spacing = ContourSpacing(scene);
  // The two points carry the contour direction and, in their distance, the spacing. Direction 1
  // follows the first light, direction 0 the reference axis or the line of sight; any other leaves
  // both points unwritten.
  if (mContourDirection == 1) {
    CvVec3 d;
    LightDirection(mLightAngleA[0], mLightAngleB[0], 0.0, &d);
    const CvMatrix& inv = GetInverseViewMatrix();
    CvVec3 origin{0, 0, 0};
    CvMatrixTransformPoint(&inv, &origin, start);
    CvMatrixTransformPoint(&inv, &d, end);
  } else if (mContourDirection == 0) {
    if (mReferenceMode == kCvRefAxisPlane) {
      *start = CvVec3{0, 0, 0};
      *end = CvVec3{0, 0, 0};
      if (mReferenceAxis == 1) end->x = spacing;
      if (mReferenceAxis == 2) end->y = spacing;
      if (mReferenceAxis == 3) end->z = spacing;
      return;
    }
    GetEyeAndTarget(start, end);
  } else {
    return;
  }
  CvVec3 dir{end->x - start->x, end->y - start->y, end->z - start->z};
  CvVec3Normalize(&dir);
  *end = CvVec3{start->x + spacing * dir.x, start->y + spacing * dir.y, start->z + spacing * dir.z};
}

// ---------------------------------------------------------------------------
// Background picture

void CvQView::PlaceBackgroundPicture(CvViewScene* scene) {
  CvBox box;
  box.mEmpty = 1;
  if (!scene->GetGridBox(box) || box.mEmpty) return;
  CvViewGridSettings g;
  scene->GetGridSettings(g);
  // The bottom stays and the height is taken four times: 0 to 10 becomes 0 to 40. This must come
  // before the transform into window coordinates.
  if (g.mType == 1) box.mMax.y = box.mMin.y + 4.0 * (box.mMax.y - box.mMin.y);
  CvMatrix screen;
  GetScreenMatrix(&screen);
  CvBox s = box;
  CvBoxTransform(&box, &screen, &s);
  mPicturePlacement[0] = ClampCoord(s.mMin.x);
  mPicturePlacement[1] = ClampCoord(s.mMin.y);
  mPicturePlacement[2] = ClampCoord(s.mMax.x);
  mPicturePlacement[3] = ClampCoord(s.mMax.y);
}

bool CvQView::PictureDestination(const CvRect& rect, CvRect* dest) {
  const int w = mPicture->mWidth;
  const int h = mPicture->mHeight;
  if (mAxisView && GetAxisView() != -1) {
    if (mTileBitmap == nullptr && mTopBar) {
      // The shift is written into the stored placement, so a call needs a placement computed
      // afresh before it, not one that has already been shifted.
      mPicturePlacement[1] += kTopBarHeight;
      mPicturePlacement[3] += kTopBarHeight;
    }
    const int pl = mPicturePlacement[0];
    const int pt = mPicturePlacement[1];
    const int pr = mPicturePlacement[2];
    const int pb = mPicturePlacement[3];
    const double sx = static_cast<double>(pr - pl) / w;
    const double sy = static_cast<double>(pb - pt) / h;
    // The smaller scale wins, so the picture fits and keeps its proportions. A 200 by 100 picture
    // in a place of 400 by 300 has sx = 2 and sy = 3: it takes the full width, and half = 100
    // gives 200 rows around the middle.
    if (sx < sy) {
      const int mid = (pt + pb) / 2;
      const int half = static_cast<int>(sx * h * 0.5);
      *dest = CvRect{pl, mid - half, pr, mid + half};
    } else {
      const int mid = (pl + pr) / 2;
      const int half = static_cast<int>(w * sy * 0.5);
      *dest = CvRect{mid - half, pt, mid + half, pb};
    }
  } else {
    if (mAxisView) return false;
    int dw = w;
    int dh = h;
    CvRect area = rect;
    // With a tile bitmap the picture is centred in the whole enlarged view, not in the tile, and
    // grows by the same scale.
    if (mTileBitmap != nullptr) {
      area = mViewRect;
      if (mRenderScale != 0) {
        dw *= mRenderScale;
        dh *= mRenderScale;
      }
    }
    const int cx = (area.left + area.right) / 2;
    const int cy = (area.top + area.bottom) / 2;
    *dest = CvRect{cx - dw / 2, cy - dh / 2, cx - dw / 2 + dw, cy - dh / 2 + dh};
  }
  if (mTileBitmap != nullptr) {
    dest->left -= rect.left;
    dest->right -= rect.left;
  }
  return true;
}

void CvQView::DrawBackgroundPicture(const CvRect& rect, CvViewScene* scene) {
  if (mPicture == nullptr || mPicture->mPixels == nullptr || mPicture->mWidth <= 0 || mPicture->mHeight <= 0) return;
  const int w = mPicture->mWidth;
  const int h = mPicture->mHeight;
  // Untiled, the viewport, the placement and the 2D drawing are set up here. With tiles that is
  // left to the caller, because UpdateViewport would set the projection of the whole view in place
  // of the tile's.
  if (mTileBitmap == nullptr) {
    UpdateViewport(rect, true);
    PlaceBackgroundPicture(scene);
    mImp->Begin2D(rect.Width(), rect.Height());
  }
  CvRect d;
  if (!PictureDestination(rect, &d)) return;
  float zoomX = 1.0f;
  float zoomY = 1.0f;
  if ((d.Width() != w || d.Height() != h) && mAxisView) {
    zoomX = static_cast<float>(d.Width()) / w;
    zoomY = static_cast<float>(d.Height()) / h;
  } else if (mRenderScale != 0) {
    zoomX = static_cast<float>(mRenderScale);
    zoomY = static_cast<float>(mRenderScale);
  }
  if (zoomX <= 0.0f || zoomY <= 0.0f) return;
  int x = d.left;
  // The renderer counts y upwards, so the lower edge of the destination becomes the start.
  int y = rect.bottom - d.bottom;
  int width = w;
  int rows = h;
  int skipPixels = 0;
  int skipRows = 0;
  if (x < 0) {
    // OpenGL drops a pixel rectangle whose raster position is outside the viewport, so what hangs
    // out is skipped in the source instead: x = -30 at a zoom of 2 skips 15 columns and starts at
    // 0.
    skipPixels = static_cast<int>(-x / zoomX);
    width -= skipPixels;
    if (d.right > rect.right) width -= static_cast<int>((d.right - rect.right) / zoomX) + 4;
    x = 0;
  }
  if (y < 0) {
    skipRows = static_cast<int>(-y / zoomY);
    rows -= skipRows;
    y = 0;
  }
  // Nothing is read outside the picture, whatever the placement says.
  width = std::min(width, w - skipPixels);
  rows = std::min(rows, h - skipRows);
  if (width > 0 && rows > 0 && x <= 32767 && y <= 32767) {
    mImp->DrawPixels(x, y, std::min(width, 32767), std::min(rows, 32767), mPicture->mPixels, w, skipPixels, skipRows,
                     zoomX, zoomY);
  }
}
