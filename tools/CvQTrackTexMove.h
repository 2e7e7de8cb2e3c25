// The texture-move tool (the paint bucket's command with Ctrl): drags the
// texture coordinates of the clicked vertex, line or polygon (or of the
// whole selection when the click lands on it) so that the texture follows
// the mouse, at texture units per pixel measured around the moved corners.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "tools/CvQTrack.h"

class CvMFace;
class CvMMeshObj;
class CvMVertex;

class CvQTrackTexMove : public CvQTrack {
 public:
  CvQTrackTexMove();
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;

  // -1 the whole selection, 0 nothing, 1 to 4 the moving corners.
  int GetElementCount() const { return mElementCount; }
  const CvVec3& GetRateU() const { return mRateU; }
  const CvVec3& GetRateV() const { return mRateV; }

 private:
  CvMMeshObj* mPickedObject = nullptr;
  CvMVertex* mElements[4] = {nullptr, nullptr, nullptr, nullptr};
  int32_t mElementCount = 0;
  CvArray<CvMFace*> mCornerFaces[4];
  CvVec3 mRateU{0, 0, 0};
  CvVec3 mRateV{0, 0, 0};
};
