// The multi-click tools built on the polyline: match position moves an
// object so that a clicked vertex, line or face of it lands on a clicked
// element of another (or aligns the two within one object); connect joins
// two clicked vertices by a line; the fence selects the elements inside an
// outline drawn click by click.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"
#include "tools/CvQTrackLine.h"

class CvMFace;
class CvMLine;
class CvMObject;
class CvMVertex;

// Command kCmdToolMatchPos.
class CvQTrackMatchPos : public CvQTrackPolyline {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  // The first click picked a vertex or a line.
  bool HasFirstPick() const { return mFirstVertex != nullptr || mFirstLine != nullptr; }
  // The rubber segment starts again at the first picked point's place on
  // the screen (after the camera changed).
  void UpdateRubberStart();

  CvMObject* GetFirstObject() const { return mFirstObject; }

 protected:
  // The press's common start: press data stored, the tool not kept.
  void BeginClick(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene);
  // The rubber segment's start on the first click; false on out of memory.
  bool StartRubber(int32_t point);

  CvMObject* mFirstObject = nullptr;
  CvMObject* mSecondObject = nullptr;
  CvMVertex* mFirstVertex = nullptr;
  CvMVertex* mSecondVertex = nullptr;
  CvMLine* mFirstLine = nullptr;
  CvMLine* mSecondLine = nullptr;
  CvMFace* mFirstFace = nullptr;
  CvMFace* mSecondFace = nullptr;
  CvVec3 mFirstPoint{0, 0, 0};
  CvVec3 mSecondPoint{0, 0, 0};
};

// Command kCmdToolConnect.
class CvQTrackConnect : public CvQTrackMatchPos {
 public:
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
};

// Command kCmdToolFence.
class CvQTrackPolySelect : public CvQTrackPolyline {
 public:
  CvQTrackPolySelect();
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  int RemoveLastPoint() override;
  // Applies the fence: 2 selects exactly the fenced elements, 3 toggles them.
  bool Finish(int32_t point, int32_t tick) override;

  int GetSelectMode() const { return mSelectMode; }

 private:
  int mSelectMode = 0;
};

CvQTrack* CvMakeMatchPosTool();
CvQTrack* CvMakeConnectTool();
CvQTrack* CvMakePolySelectTool();
