// The element rotate tools (about a clicked point, and the bend with the
// bone swing and twist of the handle tool) and the region scale tools.
//
// They take the region tools' press, move preparation and soft weights and
// replace the move with a turn or a scale about a pivot, always from the
// positions recorded at the press.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "tools/CvQTrackRegion.h"

class CvMBoneObj;
class CvMLine;
class CvMVertex;
struct CvMBoneRecord;

enum : int32_t {
  kCvBoneTurnNone = 0,
  kCvBoneSwing = 1,
  kCvBoneTwist = 2,
};

class CvTrackTTVertexRotate : public CvQTrackRegion {
 public:
  CvTrackTTVertexRotate();
  void Reset() override {}
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  bool MoveSelection(int32_t point, int32_t tick) override;

  // The rotation record (0, 0, angle) and -1.
  void GetRotation(double out[4]) const;
  // Turns the moved set by the angle; nothing here.
  virtual void Rotate(double angle);

  int GetBoneMode() const { return mBoneMode; }
  int GetAxisMode() const { return mAxisMode; }
  const CvArray<CvMLine*>& GetTurnBones() const { return mTurnBones; }
  const CvVec3& GetBoneAxis() const { return mBoneAxis; }
  double GetAngle() const { return mRotation.z; }

 protected:
  // The turn axis: the reference axis or viewing direction, or the bone's.
  CvVec3 TurnAxis() const;
  CvMBoneObj* PickedBoneObject() const;
  static void BoneBackup(CvMBoneRecord* record);
  // Drawn after the move overlay of every step; nothing here.
  virtual void DrawExtraOverlay() {}

  CvVec3 mRotation{0, 0, 0};
  int32_t mBoneMode = kCvBoneTurnNone;
  CvVec3 mBoneAxisLocal{0, 0, 1};
  CvVec3 mBoneAxis{0, 0, 1};
  CvArray<CvMLine*> mTurnBones{8};
  CvArray<CvMLine*> mSavedLines{8};
  CvArray<CvMVertex*> mSavedVertices{8};
  CvMLine* mPickedLine = nullptr;
  CvMVertex* mPickedJoint = nullptr;
  int32_t mAxisMode = 0;
  // The turned bones' records at the press: transform and twist.
  CvArray<CvMatrix> mBoneStart{8};
  CvArray<double> mTwistBase{8};
  CvVec3 mJointLocal{0, 0, 0};  // the start joint in the bone object's coordinates
};

// kCmdToolRotateAtPoint with selected elements: turns the selection about the
// clicked point of the reference plane.
class CvTrackTTVertexRotateGrid : public CvTrackTTVertexRotate {
 public:
  CvTrackTTVertexRotateGrid();
  void Rotate(double angle) override;
  void DrawPivotMarkers();
  const CvVec3& GetPivot() const { return mStart3D; }

 protected:
  void DrawExtraOverlay() override;
};

// kCmdToolVertexRotate on a bound bone object: bends the selected joints about
// the reference axis, or swings and twists bones from the pressed joint on.
class CvTrackTTVertexRotateHandle : public CvTrackTTVertexRotate {
 public:
  void Rotate(double angle) override;
};

// A horizontal drag scales the moved set about its core centre.
class CvTrackTTRegion : public CvQTrackRegion {
 public:
  void Reset() override {}
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  void Scale(double a, double b, double c);
  double GetFactor() const { return mFactor; }

 protected:
  // The factor of a drag to `point`: 1 at the press, growing by 4 over the
  // view's width to the right, never below 0.05.
  double WidthFactor(int32_t point);
  // One drag step: the moved set scaled by f, the overlay and the shown
  // percentages updated, and `point` taken as the current one.
  bool ScaleStep(double f, int32_t point, int32_t tick);

  CvVec3 mFrameZ{0, 0, 1};
  CvVec3 mFrameY{0, 1, 0};
  CvVec3 mFrameX{1, 0, 0};
  double mFactor = 1.0;
};

// The body-wizard preview's scale: the moved set scales about the group
// boundary vertex farthest from the press, by the ratio of the mouse's
// distances to it now and at the press.
class CvTrackTTBodyScale : public CvTrackTTRegion {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool HasFixedPoint() const { return mNoFixedPoint == 0; }

 private:
  uint8_t mNoFixedPoint = 0;
};

// The wizard preview's region transform tool, built for a press on a region
// mark of the figure's outline.
using CvTrackTTBodyRegion = CvTrackTTBodyScale;

CvQTrack* CvMakeTTVertexRotateGridTool();
CvQTrack* CvMakeTTVertexRotateHandleTool();
