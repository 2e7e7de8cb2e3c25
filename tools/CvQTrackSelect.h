// The object tool and the primitive tools.
//
// CvQTrackSelect (the select tool, the default tool of every view) does one
// of four things with a drag, decided at the press: resize a selected
// object by a corner handle of its bounding box, select (Shift: toggle) the
// object under the mouse and move the selection, copy the selection and
// move the copies (Ctrl), or draw a selection rectangle when the press hits
// nothing. A drag starts after 3 pixels; the first accepted move commits
// the undo point and backs up what will change, so one drag is one undo
// step and a click commits nothing.
//
// CvQTrackPrimitive creates a primitive at the press. Outside the axis
// views it reshapes it by the select tool's box-handle drag; in the axis
// views it rebuilds it at every move from the anchor to the mouse point.
// The twelve shape classes only choose the shape.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"
#include "tools/CvQTrack.h"

class CvMObject;

// Removes the parts of a transform that break the mirror symmetry about the
// plane x = 0: kinds 0 and 1 the rotations about y and z, kinds 0 and 2 the
// x translation (each only when above 1e-8). Answers whether something was
// removed.
bool ConstrainSymmetricTransform(CvMatrix* m, int kind);

class CvQTrackSelect : public CvQTrack {
 public:
  CvQTrackSelect();
  ~CvQTrackSelect() override = default;

  // Restarts the drag from the handle corner of the box as it is now.
  void Reset() override;
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  CvMObject* GetHandleObject() const { return mHandleObject; }
  bool IsRubberBand() const { return mRubberBand != 0; }
  bool IsCopied() const { return mCopied != 0; }
  bool IsBoxFlipped() const { return mBoxFlipped != 0; }
  bool IsUniformOff() const { return mUniformOff != 0; }
  int GetMoveCount() const { return mMoveCount; }
  CvVec3 GetTotalDelta() const { return mTotalDelta; }
  const int* GetHandleSides() const { return mHandle; }

 protected:
  // The overlay of a move: the drop line from `at` to the ground (not in
  // manga mode) and the scene's segments. False after out of memory.
  bool AddMoveOverlay(const CvVec3& at);

  CvVec3 mSavedAnchor{0, 0, 0};
  int32_t mMoveCount = 0;
  CvVec3 mTotalDelta{0, 0, 0};
  // Box sides of the dragged corner per axis (1 maximum), then the
  // axis-handle flags and their side.
  int mHandle[7] = {0, 0, 0, 0, 0, 0, 0};
  uint8_t mRubberBand = 0;
  uint8_t mUniformOff = 0;
  uint8_t mBoxFlipped = 0;
  CvMObject* mHandleObject = nullptr;  // not owned
  CvBox mLocalBox{};
  CvMatrix mObjectTransform{};
  CvMatrix mInverseWorld{};
  CvMatrix mWorldMatrix{};
  uint8_t mCopied = 0;
  // The undo point of this drag was committed at the press (a primitive's
  // creation belongs to its drag): the first move commits no other.
  uint8_t mCommittedAtPress = 0;
};

// Shape codes of the primitive tools (the scene's primitive types).
enum : int {
  kCvShapeRect = 1,
  kCvShapeCube = 2,
  kCvShapeSymRect = 3,
  kCvShapeSymCube = 4,
  kCvShapeCone = 5,
  kCvShapeSymCone = 6,
  kCvShapeCylinder = 7,
  kCvShapeSymCylinder = 8,
  kCvShapeSphere = 9,
  kCvShapeSymSphere = 10,
  kCvShapeCircle = 11,
  kCvShapeSymCircle = 12,
};

class CvQTrackPrimitive : public CvQTrackSelect {
 public:
  CvQTrackPrimitive() = default;
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  int GetShapeKind() const { return mShapeKind; }
  bool FlipsFaces() const { return mFlipFaces != 0; }
  bool FromNegativeSide() const { return mFromNegativeSide != 0; }

 protected:
  explicit CvQTrackPrimitive(int shape) : mShapeKind(shape) {}
  bool IsSymmetricShape() const;
  bool IsFlatShape() const;
  // The division count of the tool bar (the preference, 12 without one).
  static int Divisions();
  // Reverses the new primitive's faces when the drag asks for it.
  void FlipIfAsked(CvMObject* primitive);

  int32_t mShapeKind = 0;
  uint8_t mFlipFaces = 0;
  int32_t mFromNegativeSide = 0;
};

class CvQTrackRect : public CvQTrackPrimitive {
 public:
  CvQTrackRect() : CvQTrackPrimitive(kCvShapeRect) {}
};
class CvQTrackCube : public CvQTrackPrimitive {
 public:
  CvQTrackCube() : CvQTrackPrimitive(kCvShapeCube) {}
};
class CvQTrackSymRect : public CvQTrackPrimitive {
 public:
  CvQTrackSymRect() : CvQTrackPrimitive(kCvShapeSymRect) {}
};
class CvQTrackSymCube : public CvQTrackPrimitive {
 public:
  CvQTrackSymCube() : CvQTrackPrimitive(kCvShapeSymCube) {}
};
class CvQTrackCone : public CvQTrackPrimitive {
 public:
  CvQTrackCone() : CvQTrackPrimitive(kCvShapeCone) {}
};
class CvQTrackSymCone : public CvQTrackPrimitive {
 public:
  CvQTrackSymCone() : CvQTrackPrimitive(kCvShapeSymCone) {}
};
class CvQTrackCylinder : public CvQTrackPrimitive {
 public:
  CvQTrackCylinder() : CvQTrackPrimitive(kCvShapeCylinder) {}
};
class CvQTrackSymCylinder : public CvQTrackPrimitive {
 public:
  CvQTrackSymCylinder() : CvQTrackPrimitive(kCvShapeSymCylinder) {}
};
class CvQTrackSphere : public CvQTrackPrimitive {
 public:
  CvQTrackSphere() : CvQTrackPrimitive(kCvShapeSphere) {}
};
class CvQTrackSymSphere : public CvQTrackPrimitive {
 public:
  CvQTrackSymSphere() : CvQTrackPrimitive(kCvShapeSymSphere) {}
};
class CvQTrackCircle : public CvQTrackPrimitive {
 public:
  CvQTrackCircle() : CvQTrackPrimitive(kCvShapeCircle) {}
};
class CvQTrackSymCircle : public CvQTrackPrimitive {
 public:
  CvQTrackSymCircle() : CvQTrackPrimitive(kCvShapeSymCircle) {}
};
