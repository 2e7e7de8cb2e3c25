// The object rotate tools and the axis-handle move and scale.
//
// The rotate tools group the selected objects into a temporary group placed
// at the rotated object, turn that group for the whole drag from its press
// transform (a horizontal drag across the whole view is one full turn), and
// dissolve it at the release, keeping every object's world transform. The
// handle tool moves the selected objects along a box handle's axis (Shift)
// or scales them along it with the opposite handle held in place.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"
#include "tools/CvQTrack.h"

class CvMObject;

class CvTrackTT : public CvQTrack {
 public:
  CvTrackTT();
  bool OnButtonUp(int32_t point, int32_t tick) override;

  // Each angle becomes the nearest multiple of step × π (halves away from
  // zero).
  static void SnapAngles(double* a, double* b, double* c, double step);
  // The object's press transform turned by R about its own origin; with
  // Shift and a positive step its angles snap to multiples of step × π.
  void ApplyRotation(CvMObject* object, const CvMatrix& r, double step);
  // Two zero-length marks at the pivot.
  void DrawPivotMarkers();

  CvMObject* GetRotObject() const { return mRotObject; }
  bool IsRubberBand() const { return mRubberBand != 0; }
  bool IsCopied() const { return mCopied != 0; }

 protected:
  // Commits an undo point, saves the child transforms and groups the
  // selected objects at `key`; the group becomes the rotated object.
  bool BuildTempGroup(CvMObject* key);
  // The drag's angle: -2π × (x - x0) / view width.
  double DragAngle(int32_t point) const;
  // The turn about the reference axis (axis-plane mode) or the viewing
  // direction; `angles` receives the turn about x, y, z.
  void ReferenceRotation(double angle, CvMatrix* r, CvVec3* angles) const;
  bool SymmetricObject() const;
  // The rotated object's angles and this drag's turn into the numeric
  // window; the scene's segments into the overlay.
  void ShowTurn(const CvVec3& turn);
  void EmitOverlay();
  // One drag step of a turn: R applied (constrained in `symmetricMode` for a
  // symmetric object) with the angle snap `step`, the overlay drawn again
  // (with the pivot marks when asked) and `turn` shown; false when it failed.
  bool TurnStep(CvMatrix r, int symmetricMode, double step, const CvVec3& turn, bool pivotMarks, int32_t point,
                int32_t tick);

  CvMObject* mRotObject = nullptr;
  CvMObject* mClickedSelected = nullptr;
  uint8_t mRubberBand = 0;
  CvMatrix mStartTransform{};
  uint8_t mCopied = 0;
  CvVec3 mPivotOffset{0, 0, 0};
  CvVec3 mAxis{0, 0, 1};
};

// kCmdToolRotate off the handles: the picked object and the other selected
// objects turn about the reference axis through the object's origin; a press on
// nothing draws a selection rectangle.
class CvTrackTTFreeRotate : public CvTrackTT {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
};

// kCmdToolRotate on an axis handle: turns about that axis of the object.
class CvTrackTTRotate : public CvTrackTT {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  const CvVec3& GetAxis() const { return mAxis; }
};

// kCmdToolRotateAtPoint without element selection: the selected objects turn
// about the clicked point of the reference plane.
class CvTrackTTGridRotate : public CvTrackTT {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  const CvVec3& GetPivot() const { return mStart3D; }
};

// kCmdToolSelect on an axis handle: Shift moves along the handle's axis,
// otherwise the objects scale along it about the opposite handle.
class CvTrackTTMove : public CvQTrack {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  int GetHandleMode() const { return mHandleMode; }
  CvMObject* GetHandleObject() const { return mHandleObject; }
  const CvVec3& GetApplied() const { return mApplied; }
  const CvVec3& GetFarHandle() const { return mFarHandle; }
  const CvVec3& GetAxis() const { return mAxis; }

 private:
  int32_t mHandleMode = 0;
  CvVec3 mFarHandle{0, 0, 0};
  CvVec3 mAxis{1, 0, 0};
  CvVec3 mApplied{0, 0, 0};
  CvMObject* mHandleObject = nullptr;
  uint8_t mCopied = 0;
};

// The point of the line through p along the unit direction u nearest to the
// ray from r0 to r1; false when the two are nearly parallel (squared cosine
// above 0.992).
bool CvNearestPointOnLineToRay(const CvVec3& p, const CvVec3& u, const CvVec3& r0, const CvVec3& r1, CvVec3* out);

CvQTrack* CvMakeTTFreeRotateTool();
CvQTrack* CvMakeTTRotateTool();
CvQTrack* CvMakeTTGridRotateTool();
CvQTrack* CvMakeTTMoveTool();
