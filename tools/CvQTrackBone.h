// The drag tools on a skeleton's bones: the envelope radius of a bone, the
// two-bone chain that drags a bone's start joint like a hand on an arm, and
// the joint that slides on the circle (or sphere) keeping its bone lengths.
//
// The view builds them for the element tools (kCmdToolRegionSmall to
// kCmdToolRegionLarge, kCmdToolRegionHard) when its bone-aware pick lands on a
// bone's middle handle, on a bone or on a joint (the last two only while bone
// lengths are kept). Joints change through undo copies; the skin follows at the
// release.
#pragma once

#include <cstdint>

#include "anim/CvMBoneObj.h"
#include "tools/CvQTrack.h"

class CvMLine;
class CvMVertex;

// Horizontal drag on a bone's middle handle: the envelope radius scales by
// 1 + 4 × (mouse x travel) / (view width), the factor at least 0.05 and the
// radius at least 0.02 × the bone's length.
class CvQTrackBoneRadius : public CvQTrack {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  // The radius for a drag of `dx` pixels in a view `width` pixels wide.
  static double RadiusFor(double startRadius, double boneLength, int dx, int width);

  CvMBoneObj* GetBoneObj() const { return mBoneObj; }

 private:
  void ShowRadius(double radius);

  CvMBoneObj* mBoneObj = nullptr;       // not owned; null when no bone was picked
  CvMBoneRecord* mBoneRecord = nullptr;  // the picked bone's record
  double mStartRadius = 0.0;
};

// The picked bone's start joint follows the mouse; the two bones above it
// bend like an arm keeping their lengths and the bones below move along.
// Without a view, Setup takes the bone object and line it is given and
// ApplyChain a world displacement instead of the mouse.
class CvQTrackBoneChain : public CvQTrack {
 public:
  void Reset() override;
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  // Answers false (a press never redraws); without a view `bones` and
  // `line` name the chain.
  bool Setup(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene, CvMBoneObj* bones, CvMLine* line);
  // One drag step: with a point the mouse, without one `displacement` (a
  // world vector from the press). True unless an error stopped the step.
  bool ApplyChain(const int32_t* point, int32_t tick, const CvVec3* displacement);

  CvMBoneObj* GetBoneObj() const { return mBoneObj; }
  const CvMBoneChain& GetChain() const { return mChain; }

 private:
  CvMBoneObj* mBoneObj = nullptr;  // not owned; null: the tool does nothing
  CvMBoneChain mChain;              // joints, world positions at the press, lengths
  CvVec3 mApplied{0, 0, 0};         // displacement already given to the end joint
  uint8_t mDragged = 0;
  CvMLine* mPickedLine = nullptr;
  CvMBoneObj* mLineOwner = nullptr;
};

// A joint with a parent (and at most one child) moves on the circle about
// the parent-child axis that keeps both bone lengths, or without a child
// on the sphere about its parent.
class CvQTrackJoint : public CvQTrack {
 public:
  void Reset() override;
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  // The joint's new world position for the wanted point `p`.
  CvVec3 PlaceJoint(const CvVec3& p) const;

  CvMBoneObj* GetBoneObj() const { return mBoneObj; }

 private:
  void ReadPositions();

  CvMBoneObj* mBoneObj = nullptr;  // not owned; null: the tool does nothing
  CvMatrix mWorldToObj{};
  CvMatrix mObjToWorld{};
  CvMVertex* mRootJoint = nullptr;  // the parent joint
  CvMVertex* mMidJoint = nullptr;   // the dragged joint
  CvMVertex* mEndJoint = nullptr;   // the child joint, or null
  CvVec3 mRootPos{0, 0, 0};
  CvVec3 mMidPos{0, 0, 0};
  CvVec3 mEndPos{0, 0, 0};
  double mUpperLength = 0.0;  // parent to joint
  double mLowerLength = 0.0;  // joint to child (0 without a child)
};

CvQTrack* CvMakeBoneRadiusTool();
CvQTrack* CvMakeBoneChainTool();
CvQTrack* CvMakeJointTool();
