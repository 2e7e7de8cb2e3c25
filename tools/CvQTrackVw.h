// The view tools: hand (pan), magnifier, orbit and zoom change only the
// view's camera; the eyedropper and the paint bucket work in the press.
//
// The navigation tools raise gViewNavigating while a drag moves the camera
// (slow scenes then draw simplified) and ask the view after the release to
// store the camera into the current animation camera object.
#pragma once

#include <cstdint>

#include "tools/CvQTrack.h"

class CvMMeshObj;
class CvMObject;
class CvMShader;
class CvMFace;
template <class T>
class CvArray;

class CvQTrackMagnify : public CvQTrack {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  // Draws the zoom rectangle from the press to the mouse.
  bool OnMouseMove(int32_t point, int32_t tick) override;
  // Zooms in (Alt: out) at the press point for a click or a rectangle
  // under 10 pixels on a side, otherwise to the rectangle.
  bool OnButtonUp(int32_t point, int32_t tick) override;

 protected:
  uint8_t mFirstMove = 0;
};

class CvQTrackHand : public CvQTrackMagnify {
 public:
  // The scene point under the mouse follows it.
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
};

class CvQTrackOrbit : public CvQTrack {
 public:
  // Stores the press and pushes the camera into the view's history.
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  // Turns the camera by 4 radians per view width (and height) of travel;
  // Ctrl keeps full drawing.
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
};

class CvQTrackZoom : public CvQTrackOrbit {
 public:
  // The horizontal travel changes the view scale, between 0.001 and
  // 0.5 + 0.05 mDistMin.
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
};

class CvQTrackEyedropper : public CvQTrack {
 public:
  // The clicked face's material into the object clipboard.
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  CvMObject* GetPickedObject() const { return mPickedObject; }

 protected:
  CvMObject* mPickedObject = nullptr;  // not owned
};

class CvQTrackPaint : public CvQTrack {
 public:
  CvQTrackPaint() { mRedrawOnRelease = 1; }
  // Gives the current material to the clicked polygon (Shift), the
  // selected faces of every mesh (a selected face clicked), every face of
  // the selected objects (one of them clicked), or the patch of the clicked
  // face's material. Empty space deselects every object.
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  // One mesh's share: the mesh's current material for the mapping id,
  // taking the template's settings when the id is not 0, given to the
  // faces (textured materials by the mapping values); then the materials
  // no face uses are deleted.
  void ApplyMaterial(CvMMeshObj* mesh, const CvArray<CvMFace*>& faces, const int mapping[4], int id,
                             const CvMShader& templ);
  CvMObject* GetPickedObject() const { return mPickedObject; }

 protected:
  CvMObject* mPickedObject = nullptr;  // not owned
};
