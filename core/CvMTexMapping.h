// CvMTexMapping: the shadow record embedded in every scene object.
//
// The first eight fields are the settings the object record writes and the
// shadow dialog edits; the frame (direction, half-axes, origin) and the four
// corners are recomputed before every use, so a copy of the settings alone is
// a complete undo snapshot. The shadow pass that fills the frame and paints
// the shadow picture lives with the shadow code.
#pragma once

#include <cstdint>

#include "core/CvImage.h"
#include "core/CvMUtils.h"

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
