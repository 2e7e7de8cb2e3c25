// CvCamera: a camera as a plain value, and what model code may ask of the
// camera of a window.
//
// The view (view/CvQView.h) owns one and hands it out; model code (the
// scene, animation keys, the file writers) reads and changes a copy and
// never needs the view itself. No rendering context is touched here.
//
// Conventions: angles are radians; a world point is moved by the negated
// target, turned about y by a, about x by b, about z by c, pushed along +z by
// the distance (plus five depth ranges when orthographic), scaled
// (orthographic) and mirrored. The camera looks along +z of camera space.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"
#include "core/CvObjectView.h"

struct CvCamera {
  CvVec3 mTarget{};
  double mAngles[3] = {0.7, -0.4, 0.0};
  double mDistance = 7.0;
  double mScale = 0.5;
  double mDepthRange = 100.0;
  int mProjectionKind = kCvProjLens;
  // The lens angle in degrees, 1-255 (one byte of the view block).
  int mLensAngle = 81;
  uint8_t mMirrored = 0;

  // World to camera space, and back.
  CvMatrix ViewMatrix() const;
  CvMatrix InverseViewMatrix() const;
  // The eye and the point the distance ahead of it, in world space.
  void EyeAndTarget(CvVec3* eye, CvVec3* target) const;
  // tan(half the lens angle) / 0.86.
  double LensFactor() const;
  // Size factor of a projection kind; 0 for a kind outside 1600-1603.
  double SizeFactor(int kind) const;
  // Changes the projection kind so that the target keeps its apparent size
  // (the distance follows the kinds' size factors).
  void ChangeProjectionKind(int kind);
  // Changes the lens angle (clamped to 1-255); with the lens projection the
  // distance follows so that the target keeps its apparent size.
  void ChangeLensAngle(int degrees);
  // A camera object's transform for this camera: the transform's scale is
  // kept, its placement replaced.
  void PlaceTransform(CvMatrix* inOut) const;
  // Angles and target from a camera object's transform (the distance is
  // kept).
  void FromTransform(const CvMatrix& matrix);
};

// The camera of a window as model code sees it. The view implements it:
// TakeCamera puts the camera in and sets its projection up in the view's own
// rendering context, which the view makes current around the change itself.
class CvCameraHolder {
 public:
  virtual const CvCamera& Camera() const = 0;
  virtual void TakeCamera(const CvCamera& camera) = 0;

 protected:
  ~CvCameraHolder() = default;
};
