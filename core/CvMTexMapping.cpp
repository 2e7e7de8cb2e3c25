// The shadow pass of the scene objects: the frame, the picture (painted,
// keyed, blurred) and the textured quad laid on the ground or on a surface.
#include "core/CvMTexMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/CvGlobals.h"
#include "core/CvMGeom.h"
#include "core/CvMGroupObj.h"
#include "core/CvMObject.h"
#include "core/CvObjectView.h"

namespace {

// Pixel (x, y) of an image, y counted from the top row.
uint8_t* TopDownPixel(CvImage& image, int x, int y) {
  // Rows are stored bottom up, so y = 0 of a 128-row image is stored row 127. Nothing is checked
  // here, so callers clip x and y to the image first.
  return image.mPixels + (static_cast<size_t>(image.mHeight - 1 - y) * image.mWidth + x) * 4;
}

}  // namespace

// Both values keep their defaults unless a hook overwrites them, so without one the step is 100 *
// 0.01 / 10 = 0.1. DrawTexMapping multiplies it by the shadow's number, which puts the third
// shadow of a pass 0.3 from its surface.
double GridStepFromDocument(CvMObject* scene) {
  // The default grid when no scene answers.
  double size = 100.0;
  int divisions = 10;
  if (gCvShadowSceneHooks.mGridSettings != nullptr) gCvShadowSceneHooks.mGridSettings(scene, &size, &divisions);
  if (divisions < 1) divisions = 1;
  return size * 0.01 / divisions;
}

// Black (0, 0, 0) gets the key (0, 1, 0). ClearTexMappingImage fills with this colour and
// BuildTexMappingImage searches for it again, so mShadowColour must not change between the two
// calls.
CvColorRef CvShadowKeyColour(CvColorRef shadowColour) {
  const int green = CvGreenOf(shadowColour);
  return CvRgb(CvRedOf(shadowColour), green == 0 ? 1 : green - 1, CvBlueOf(shadowColour));
}

void CvShadowFillTriangle(CvImage& image, const int x[3], const int y[3], CvColorRef colour) {
  if (image.mPixels == nullptr || image.mWidth <= 0 || image.mHeight <= 0) return;
  const int top = std::max(0, std::min({y[0], y[1], y[2]}));
  const int bottom = std::min(image.mHeight - 1, std::max({y[0], y[1], y[2]}));
  const uint8_t r = static_cast<uint8_t>(CvRedOf(colour));
  const uint8_t g = static_cast<uint8_t>(CvGreenOf(colour));
  const uint8_t b = static_cast<uint8_t>(CvBlueOf(colour));
  for (int row = top; row <= bottom; ++row) {
    // Crossings of the pixel-centre line with the three edges.
    const double cy = row + 0.5;
    double xs[3];
    int n = 0;
    for (int e = 0; e < 3; ++e) {
      const int f = (e + 1) % 3;
      const double y0 = y[e], y1 = y[f];
      // The half-open test skips horizontal edges, which would divide by zero below, and counts a
      // shared corner once. A row therefore crosses no edge or exactly two, and xs cannot
      // overflow.
      if ((y0 <= cy && cy < y1) || (y1 <= cy && cy < y0)) {
        xs[n++] = x[e] + (cy - y0) * (x[f] - x[e]) / (y1 - y0);
      }
    }
    if (n < 2) continue;
    const double left = std::min(xs[0], xs[1]);
    const double right = std::max(xs[0], xs[1]);
    // Centres in [left, right).
    const int first = std::max(0, static_cast<int>(std::ceil(left - 0.5)));
    // The corners (0,0), (4,0), (0,4) cross row 0 at 0 and 3.5. first is then ceil(-0.5) = 0 and
    // last is ceil(3.0) - 1 = 2, since the centre of pixel 3 lies on the excluded right edge.
    const int last = std::min(image.mWidth - 1, static_cast<int>(std::ceil(right - 0.5)) - 1);
    for (int col = first; col <= last; ++col) {
      uint8_t* p = TopDownPixel(image, col, row);
      // The fourth byte stays as ClearTexMappingImage left it, 0; BuildTexMappingImage later
      // settles transparency by colour.
      p[0] = r;
      p[1] = g;
      p[2] = b;
    }
  }
}

// Turns +z by the chosen light's two angles, or takes straight down, then derives two unit axes
// perpendicular to the direction and to each other. The origin and the corners are not touched,
// and a mDirectionKind outside 0 to 2 keeps +z.
void CvMObject::ComputeTexMappingFrame(CvObjectView* view) {
  CvMTexMapping& m = mTexMapping;
  CvVec3 d{0.0, 0.0, 1.0};
  if (m.mDirectionKind == 0 || m.mDirectionKind == 1) {
    CvLightSet lights;
    view->GetLights(&lights);
    const int k = m.mDirectionKind;
    CvMatrix r;
    CvMatrixIdentity(&r);
    // Each call puts its turn in front of those already in r, so the vector turns about X first
    // and about Y second. Passing r as both input and output works because CvMatrixMultiply copies
    // its operands.
    CvMatrixRotateY(&r, -lights.mAngleA[k], &r);
    CvMatrixRotateX(&r, -lights.mAngleB[k], &r);
    CvVec3 turned;
    CvMatrixTransformVector(&r, &d, &turned);
    d = turned;
    // Lights that follow the screen are given in camera space.
    if (lights.mFixedToGrid == 0) {
      const CvMatrix& inverseView = view->GetInverseViewMatrix();
      CvMatrixTransformVector(&inverseView, &turned, &d);
    }
  } else if (m.mDirectionKind == 2) {
    d = CvVec3{0.0, -1.0, 0.0};
  }
  CvVec3Normalize(&d);
  m.mDirection = d;

  const CvVec3 xAxis{1.0, 0.0, 0.0};
  const CvVec3 yAxis{0.0, 1.0, 0.0};
  CvVec3 u;
  CvVec3Cross(&d, &xAxis, &u);
  // The squared length equals 1 - d.x * d.x, so it falls below 0.001 only when d runs almost along
  // x; the y axis then gives a usable cross product. Straight down passes the test and yields u =
  // (0, 0, 1) and v = (-1, 0, 0).
  if (CvVec3LengthSquared(&u) < 0.001) CvVec3Cross(&d, &yAxis, &u);
  CvVec3Normalize(&u);
  m.mAxisU = u;
  CvVec3 v;
  CvVec3Cross(&d, &u, &v);
  CvVec3Normalize(&v);
  m.mAxisV = v;
}

void CvMObject::ClearTexMappingImage(CvImage* image) {
  // The previous shadow picture is dropped before the new block is requested, so after a failed
  // allocation DrawTexMappingQuad finds no pixels and draws nothing.
  mTexMapping.mShadowImage.FreePixels();
  uint8_t* block = CvImageAllocPixels(kCvShadowImageSize, kCvShadowImageSize);
  if (block == nullptr) {
    CvOutOfMemory();
    return;
  }
  image->FreePixels();
  image->mPixels = block;
  image->mWidth = kCvShadowImageSize;
  image->mHeight = kCvShadowImageSize;
  const CvColorRef key = CvShadowKeyColour(static_cast<CvColorRef>(mTexMapping.mShadowColour));
  const uint8_t pixel[4] = {static_cast<uint8_t>(CvRedOf(key)), static_cast<uint8_t>(CvGreenOf(key)),
                            static_cast<uint8_t>(CvBlueOf(key)), 0};
  const size_t count = static_cast<size_t>(kCvShadowImageSize) * kCvShadowImageSize;
  for (size_t i = 0; i < count; ++i) std::memcpy(block + 4 * i, pixel, 4);
}

// Consumes the painted picture: once the blur has run, image is freed whether or not the blur
// succeeded, and the result lives in mShadowImage.
void CvMObject::BuildTexMappingImage(CvImage* image) {
  CvMTexMapping& m = mTexMapping;
  if (image->mPixels == nullptr || image->mWidth <= 0 || image->mHeight <= 0) return;
  const int w = image->mWidth;
  const int h = image->mHeight;

  CvDibSection painted;
  CvDibSection blurred;
  if (!painted.Create(w, h, 32) || !blurred.Create(w, h, 32)) {
    CvOutOfMemory();
    return;
  }
  // Section rows run from the top; the image's row 0 is its bottom row.
  for (int y = 0; y < h; ++y) {
    const uint8_t* src = image->mPixels + static_cast<size_t>(h - 1 - y) * w * 4;
    uint8_t* dst = painted.Row(y);
    for (int x = 0; x < w; ++x, src += 4, dst += 4) {
      // Red and blue change places, because the section stores blue first and the image red first.
      dst[0] = src[2];
      dst[1] = src[1];
      dst[2] = src[0];
      dst[3] = src[3];
    }
  }
  // Keying has to come before the blur, which mixes neighbouring pixels; afterwards the border
  // pixels would no longer match the key colour exactly.
  CvImageColorKeyAlpha(painted, CvShadowKeyColour(static_cast<CvColorRef>(m.mShadowColour)));
  const int status = CvBoxBlur32(painted, blurred, m.mFeather);
  image->FreePixels();
  painted.Destroy();
  if (status < 0) {
    CvOutOfMemory();
    return;
  }
  if (CvDibSectionToImage(blurred, m.mShadowImage, false) < 0) {
    CvOutOfMemory();
    return;
  }
  // The corners are replaced only once the new picture is in place, so a failure up to here keeps
  // the old ones.
  if (CvFailed()) return;
  const CvVec3& o = m.mOrigin;
  const CvVec3& u = m.mAxisU;
  const CvVec3& v = m.mAxisV;
  m.mCorners[0] = CvVec3{o.x - u.x - v.x, o.y - u.y - v.y, o.z - u.z - v.z};
  m.mCorners[1] = CvVec3{o.x - u.x + v.x, o.y - u.y + v.y, o.z - u.z + v.z};
  m.mCorners[2] = CvVec3{o.x + u.x + v.x, o.y + u.y + v.y, o.z + u.z + v.z};
  m.mCorners[3] = CvVec3{o.x + u.x - v.x, o.y + u.y - v.y, o.z + u.z - v.z};
}

void CvMObject::DrawTexMappingQuad(CvObjectView* view, const CvVec3& n, const CvVec3& p) {
  CvMTexMapping& m = mTexMapping;
  // Edge-on to the plane the quad would be a smear.
  if (std::fabs(CvVec3Dot(&m.mDirection, &n)) < 0.01) return;
  // A shadow never pictured (the scene believed its images current) has
  // nothing to show.
  if (!m.mShadowImage.HasPixels()) return;

  CvQImp* imp = view->GetRenderer();
  imp->SetCullMode(0);
  // Flat white at the shadow's opacity; the material also resets the
  // specular colour a face left behind.
  const float opacity = static_cast<float>(m.mShadowOpacity);
  const float colour[4] = {1.0f, 1.0f, 1.0f, opacity};
  const float specular[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  const float emission[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  imp->SetFlatMaterial(colour, specular, emission);
  imp->LoadTexture(m.mShadowImage.mWidth, m.mShadowImage.mHeight, m.mShadowImage.mPixels, imp->GetTextureMode() == 2,
                   imp->KeepsTextureColours());

  float corners[4][3];
  for (int i = 0; i < 4; ++i) {
    // Each corner slides along the shadow direction onto the plane: (3, 2, 5) going straight down
    // onto y = 0.1 lands at (3, 0.1, 5).
    CvVec3 far;
    CvVec3Add(&m.mCorners[i], &m.mDirection, &far);
    CvVec3 hit;
    if (CvIntersectLinePlane(&m.mCorners[i], &far, &n, &p, &hit) < 0) {
      // Texturing is switched off on this way out too, so that it does not stay on for whatever is
      // drawn next.
      imp->EnableTexture(false);
      return;
    }
    corners[i][0] = static_cast<float>(hit.x);
    corners[i][1] = static_cast<float>(hit.y);
    corners[i][2] = static_cast<float>(hit.z);
  }
  const float normal[3] = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
  // These pairs follow the corner order set in BuildTexMappingImage: the first coordinate rises
  // from 0 to 1 along u, the second falls from 1 to 0 along v. Changing one order means changing
  // the other.
  const float t0[2] = {0.0f, 1.0f}, t1[2] = {0.0f, 0.0f}, t2[2] = {1.0f, 0.0f}, t3[2] = {1.0f, 1.0f};
  imp->DrawTexturedQuad(corners[0], normal, t0, corners[1], normal, t1, corners[2], normal, t2, corners[3], normal,
                        t3);
  imp->EnableTexture(false);
}

void CvMObject::DrawTexMapping(CvObjectView* view, CvMObject* scene) {
  CvMTexMapping& m = mTexMapping;
  if (m.mShadowMode == 0) {
    DrawChildTexMappings(view, scene);
    return;
  }
  if (m.mShadowMode != 2) return;
  // Runs even when the picture is reused, since the quad is projected along mDirection. It resets
  // the axes to unit length, but the quad is drawn from mCorners, which keep the values of the
  // last build.
  ComputeTexMappingFrame(view);

  const int state = gCvShadowSceneHooks.mImageState != nullptr ? gCvShadowSceneHooks.mImageState(scene) : 0;
  // Straight-down shadows do not depend on the lights.
  if (state == 0 || (state == 1 && m.mDirectionKind != 2)) {
    // The order matters: fitting needs the fresh direction and axes, painting needs the cleared
    // picture, and the build needs the painted one. These steps return nothing, so CvFailed() is
    // asked after each.
    FitPlaneFrameToBounds(scene);
    if (CvFailed()) return;
    CvImage image;
    ClearTexMappingImage(&image);
    if (CvFailed()) return;
    DrawProjectedFaces(scene, &image, m.mShadowColour);
    if (CvFailed()) return;
    BuildTexMappingImage(&image);
    if (CvFailed()) return;
  }

  // Each further shadow of the pass lies one grid step higher, so that
  // overlapping shadows never fight for depth.
  const int count = ++gCvShadowCount;
  // The count has gone up even if this shadow gives up below, so the heights in use may have gaps.
  const double s = GridStepFromDocument(scene) * count;
  CvVec3 normal;
  CvVec3 point;
  if (m.mTarget == 0) {
    // A positive product means the origin lies above the ground with the direction rising, or
    // below it with the direction falling, so the ground is never met. Height 2 with direction y
    // 0.5 gives 1 and stops; with -1 it gives -2 and goes on.
    if (m.mOrigin.y * m.mDirection.y >= 1e-8) return;
    normal = CvVec3{0.0, 1.0, 0.0};
    point = CvVec3{0.0, s, 0.0};
  } else {
    if (gCvShadowSceneHooks.mRayHitMappingSurface == nullptr) return;
    if (!gCvShadowSceneHooks.mRayHitMappingSurface(scene, m.mDirection, m.mOrigin, &normal, &point, s)) return;
  }
  DrawTexMappingQuad(view, normal, point);
}

// Walks from the object to the root, and each ancestor with a non-zero mode overwrites the answer,
// so the outermost one decides. An object in mode 2 with mHideObject 1 is hidden under a mode 0
// group but shown under a mode 1 group.
bool CvMObject::ResolveTexMappingFlag() {
  bool hidden = false;
  for (CvMObject* o = this; o != nullptr; o = o->GetParent()) {
    const CvMTexMapping& m = o->mTexMapping;
    if (m.mShadowMode == 2 || m.mShadowMode == 3) {
      hidden = m.mHideObject == 1;
    } else if (m.mShadowMode == 1) {
      hidden = false;
    }
  }
  return hidden;
}
