// The camera, lights and background that the renderer scene writers take
// from the document's active view.
//
// A document without an active view still gets a camera: the eye on +z
// looking at the origin with y up, far enough away to see every mesh, a
// lens of about the view's default angle, the view's default background,
// ambient level and no lights.
#pragma once

#include <functional>

#include "core/CvImage.h"
#include "core/CvMUtils.h"
#include "core/CvObjectView.h"

class CvMDocObj;

struct CvQSceneCamera {
  bool mFromView = false;
  int mProjection = kCvProjLens;
  double mLensFactor = 1.0;
  double mDistance = 7.0;
  double mAngles[3] = {kCvPi, 0.0, 0.0};
  // World to camera (the eye at the origin looking along +z, y up) and back.
  CvMatrix mViewMatrix{};
  CvMatrix mInverseViewMatrix{};
  CvVec3 mEye{0.0, 0.0, 7.0};
  CvVec3 mTarget{0.0, 0.0, 0.0};
  // The camera's up direction in the world.
  CvVec3 mSky{0.0, 1.0, 0.0};
  // Both intensities 0 without a view.
  CvLightSet mLights{};
  int mBackground[3] = {255, 255, 255};
  // The view window's size in pixels (0 without a view).
  int mWindowWidth = 0;
  int mWindowHeight = 0;

  // The size factor of the projection: 1.4 wide, the lens factor, 0.6
  // narrow (and for every other kind).
  double SizeFactor() const;
};

// The camera of the document's active view, or the default camera.
CvQSceneCamera CvQSceneCameraOf(CvMDocObj* document);

// The direction light `index` (0 or 1) shines along: (0, 0, -1) turned
// about x by minus the light's second angle and about y by minus its first;
// when the lights follow the camera, then about y by the camera's first
// angle + pi, about x by minus its second and about z by minus its third.
CvVec3 CvQLightDirection(const CvQSceneCamera& camera, int index);

// Whether a light shines at all (its intensity not below 1e-8).
bool CvQLightIsOn(const CvQSceneCamera& camera, int index);

// The bracket of the scene writers: an undo point is committed, a
// symmetric scene is made standard, `write` runs, and the scene is taken
// back to the undo point afterwards, also when writing failed. A failure is
// passed on as CvFileError (a bare code a scene step threw becomes one).
void CvQSceneExportBracket(CvMDocObj* document, const std::function<void()>& write);
