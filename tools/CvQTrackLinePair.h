// Tools that work on elements in place: the manga mirror pairing (click a
// vertex, then its mirror counterpart; the pairing spreads to their
// neighbours; a second click on empty space releases the first vertex's
// partner) and the magic wand (the faces connected to the clicked face
// through its material, or with Ctrl every face of that material in all
// editable meshes; Shift toggles instead of replacing).
#pragma once

#include <cstdint>

#include "tools/CvQTrackLine.h"

class CvMMeshObj;
class CvMObject;
class CvMVertex;

// Command kCmdToolManga.
class CvQTrackManga : public CvQTrackPolyline {
 public:
  CvQTrackManga();
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  CvMVertex* GetPairVertex() const { return mPairVertex; }

 private:
  CvMVertex* mPairVertex = nullptr;  // the first clicked vertex
  CvMMeshObj* mPairMesh = nullptr;   // its mesh
};

// Command kCmdToolMagicWand.
class CvQTrackPickSelect : public CvQTrack {
 public:
  CvQTrackPickSelect();
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;

 private:
  CvMObject* mPickedObject = nullptr;
};

CvQTrack* CvMakeMangaTool();
CvQTrack* CvMakePickSelectTool();
