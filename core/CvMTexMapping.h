// CvMTexMapping: the shadow record embedded in every scene object.
//
// The first eight fields are the settings the object record writes and the
// shadow dialog edits; the frame (direction, half-axes, origin) and the four
// corners are recomputed before every use, so a copy of the settings alone is
// a complete undo snapshot.
//
// The shadow pass (CvMTexMapping.cpp, operations of CvMObject): the frame
// points along the shadow direction from light 1, light 2 or straight down;
// the object's faces are painted, projected along it, into a 128 x 128
// picture filled with a key colour; pixels of the key colour become
// transparent, the picture is blurred by the feather radius and kept as the
// shadow image; a quad textured with it is laid on the ground plane (one
// grid step higher for each further shadow of the pass, so they never
// fight for depth) or on the nearest surface of the objects that receive
// shadows.
#pragma once

#include <cstdint>

#include "core/CvImage.h"
#include "core/CvMUtils.h"

class CvMObject;

// Side of the shadow picture in pixels.
inline constexpr int kCvShadowImageSize = 128;

// What the shadow pass asks of the scene document. The scene installs these;
// without them every pass rebuilds the pictures, the grid step is that of
// the default grid and no surface receives shadows.
struct CvMShadowSceneHooks {
  // 0 the pictures must be rebuilt, 1 the lights changed since they were
  // made, 2 they are current.
  int (*mImageState)(CvMObject* scene) = nullptr;
  // The grid's size and number of divisions.
  void (*mGridSettings)(CvMObject* scene, double* outSize, int* outDivisions) = nullptr;
  // The first hit along `direction` from `origin` on the objects in shadow
  // mode 3: the unit surface normal and the hit point moved by `distance`
  // along it; false when nothing is hit.
  bool (*mRayHitMappingSurface)(CvMObject* scene, const CvVec3& direction, const CvVec3& origin,
                                CvVec3* outNormal, CvVec3* outPoint, double distance) = nullptr;
};
inline CvMShadowSceneHooks gCvShadowSceneHooks;

// The shadows placed so far in the scene's current shadow pass; the scene
// sets it to 0 before and after the pass.
inline int gCvShadowCount = 0;

// The scene's grid size x 0.01 / its number of divisions (a count below 1
// counts as 1).
double GridStepFromDocument(CvMObject* scene);

// The key colour of a shadow colour: green lowered by 1, or 1 when it is 0,
// so that it always differs from the shadow colour.
CvColorRef CvShadowKeyColour(CvColorRef shadowColour);

// Fills a triangle into the shadow picture being painted. x and y are
// device pixels (y down from the top row), so y lands in image row
// height - 1 - y; a pixel is filled when its centre lies inside (edges on
// the left and top inclusive). Pixels outside the picture are clipped.
void CvShadowFillTriangle(CvImage& image, const int x[3], const int y[3], CvColorRef colour);

class CvMTexMapping {
 public:
  CvMTexMapping() = default;
  virtual ~CvMTexMapping() = default;
  // Whole-record copies carry settings, frame and corners; they are made of
  // records without a picture (the scene's undo snapshots), and a copy never
  // shares its source's picture: it starts without one.
  CvMTexMapping(const CvMTexMapping& other) { *this = other; }
  CvMTexMapping& operator=(const CvMTexMapping& other) {
    if (this == &other) return *this;
    other.CopySettingsTo(*this);
    other.CopyFrameTo(*this);
    for (int i = 0; i < 4; ++i) mCorners[i] = other.mCorners[i];
    return *this;
  }

  // The eight settings.
  void CopySettingsTo(CvMTexMapping& target) const {
    target.mShadowMode = mShadowMode;
    target.mDirectionKind = mDirectionKind;
    target.mHideObject = mHideObject;
    target.mTarget = mTarget;
    target.mFeather = mFeather;
    target.mShadowColour = mShadowColour;
    target.mShadowOpacity = mShadowOpacity;
    target.mSpare = mSpare;
  }
  // Direction, both half-axes and origin.
  void CopyFrameTo(CvMTexMapping& target) const {
    target.mDirection = mDirection;
    target.mAxisU = mAxisU;
    target.mAxisV = mAxisV;
    target.mOrigin = mOrigin;
  }

  // 0 none of its own (a group's children draw theirs), 1 none, also for the
  // children, 2 casts a shadow, 3 receives shadows.
  int32_t mShadowMode = 0;
  // 0 from the view's light 1, 1 from light 2, 2 straight down (-y).
  int32_t mDirectionKind = 0;
  // 1: the object's own polygons are not drawn, only its shadow.
  int32_t mHideObject = 0;
  // 0 onto the ground plane y = 0, 1 onto the objects in mode 3.
  int32_t mTarget = 0;
  // Blur radius of the shadow picture in pixels.
  int32_t mFeather = 4;
  // 0x00BBGGRR.
  int32_t mShadowColour = 0;
  double mShadowOpacity = 0.5;
  // Stored, copied and saved; read by nothing else.
  double mSpare = 0.1;

  CvVec3 mDirection{0, 0, 0};
  CvVec3 mAxisU{0, 0, 0};
  CvVec3 mAxisV{0, 0, 0};
  CvVec3 mOrigin{0, 0, 0};
  // origin - u - v, origin - u + v, origin + u + v, origin + u - v.
  CvVec3 mCorners[4]{};
  // The 128 x 128 shadow picture (RGBA), owned.
  CvImage mShadowImage;
};
