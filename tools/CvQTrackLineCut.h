// The cutting tools: the knife cuts every editable mesh along a dragged
// straight line swept along the view direction (with Ctrl only the surface
// facing the viewer); the scissors collapse a clicked vertex's shortest
// line or a clicked line into its nearer end, or with Ctrl join the two
// triangles of a clicked line into a quad.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"
#include "tools/CvQTrackLine.h"

class CvMMeshObj;

// Command kCmdToolKnife.
class CvQTrackKnife : public CvQTrackLine {
 public:
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  // Cuts every editable mesh along the stroke.
  bool Cut();
};

// Command kCmdToolScissors.
class CvQTrackScissors : public CvQTrack {
 public:
  CvQTrackScissors();
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  CvMMeshObj* GetMesh() const { return mScissorsMesh; }

 private:
  CvMMeshObj* mScissorsMesh = nullptr;  // not owned
  CvMatrix mScissorsInverse;
  uint8_t mResult = 0;
};

CvQTrack* CvMakeKnifeTool();
CvQTrack* CvMakeScissorsTool();
