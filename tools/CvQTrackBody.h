// The tools of the body-generation preview: placing and dragging the feature
// points of a figure on the reference plane, dragging one skin vertex along
// its radial line (from the bones' centreline through its rest position),
// dragging the bone end nearest the press in the plane through it that faces
// the viewer, and drawing a stroke from a skin outline line that the outline
// is fitted to at the release.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "tools/CvQTrack.h"

class CvMBoneObj;
class CvMLine;
class CvMMeshObj;
class CvMVertex;

class CvQTrackFeaturePoint : public CvQTrack {
 public:
  ~CvQTrackFeaturePoint() override = default;
  // While the feature input runs each press places the current feature and
  // advances; afterwards a press puts the current feature at the mouse.
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  // After the input: the current feature follows the mouse.
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  CvMBoneObj* GetBoneObj() const { return mBoneObj; }

 private:
  // The mouse ray's hit with the reference plane in the bone object's
  // space; false when the ray misses it.
  bool PlanePoint(int32_t point, CvVec3* out);
  CvMBoneObj* mBoneObj = nullptr;
};

class CvQTrackSkinRadial : public CvQTrack {
 public:
  ~CvQTrackSkinRadial() override = default;
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  CvMMeshObj* GetSkinMesh() const { return mSkinMesh; }
  CvMVertex* GetSkinVertex() const { return mSkinVertex; }

 private:
  CvMMeshObj* mSkinMesh = nullptr;
  CvMVertex* mSkinVertex = nullptr;
  CvVec3 mFootPoint{0, 0, 0};   // world
  CvVec3 mRadialDir{0, 0, 0};   // world, foot point to rest position
  CvMatrix mWorldToMesh{};
};

// Alt on the outline of the tracing steps: the joint of the figure's
// skeleton nearest the press on the screen follows the mouse in the plane
// through the joint facing the viewer; at the release the skin follows the
// bones. Inert without a skeleton.
class CvQTrackWizardBone : public CvQTrack {
 public:
  ~CvQTrackWizardBone() override = default;
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  CvMBoneObj* GetBoneObj() const { return mBoneObj; }
  CvMVertex* GetJoint() const { return mJoint; }

 private:
  CvMBoneObj* mBoneObj = nullptr;  // null: inert
  CvMVertex* mJoint = nullptr;
  CvVec3 mJointWorld{0, 0, 0};  // the joint at the press
  CvVec3 mNormal{0, 0, 1};      // the drag plane's normal (the viewing direction)
  CvMatrix mWorldToBones{};
  uint8_t mMoved = 0;
};

class CvQTrackBodyStroke : public CvQTrack {
 public:
  ~CvQTrackBodyStroke() override = default;
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  CvMMeshObj* GetSkinMesh() const { return mSkinMesh; }
  const CvArray<CvVec3>& GetStroke() const { return mStroke; }

 private:
  CvMMeshObj* mSkinMesh = nullptr;
  CvMLine* mOutlineLine = nullptr;
  CvArray<CvVec3> mStroke{5};  // screen points (x, y, 0)
};
