// The tool classes the main view builds for its tool commands, and what the
// view calls on the kept multi-click tools and on the region tools.
//
// Each class has one maker in a table; a class whose maker is missing is not
// part of the program yet, and the view refuses its command (bell and the
// refusal cursor). A maker answers null when memory runs out; the view then
// reports out of memory.
#pragma once

#include <cstdint>

class CvQTrack;
class CvQView;
class CvMDocObj;
struct CvVec3;

enum class CvToolClass : int {
  kExtrude,             // kCmdToolExtrude
  kExtend,              // kCmdToolExtend
  kMatchPos,            // kCmdToolMatchPos
  kConnect,             // kCmdToolConnect
  kPolyline,            // kCmdToolPolyline
  kRectProject,         // kCmdToolRectProject
  kCircleProject,       // kCmdToolCircleProject
  kTTRotate,            // kCmdToolRotate on an axis handle
  kRotateVertices,      // kCmdToolRotate, kCmdToolVertexRotate on the element selection
  kTTFreeRotate,        // kCmdToolRotate, kCmdToolVertexRotate
  kTTGridRotate,        // kCmdToolRotateAtPoint without element selection
  kTTVertexRotateGrid,  // kCmdToolRotateAtPoint with element selection (grid-centre variant)
  kTTVertexRotateHandle,// kCmdToolVertexRotate on a bound bone object (handle variant)
  kVertexMove,          // kCmdToolRegionSmall to kCmdToolRegionLarge, kCmdToolRegionHard
  kBoneRadius,          // kCmdToolRegionSmall to kCmdToolRegionLarge, kCmdToolRegionHard on a bone's middle
  kBoneChain,           // ... on a bone line, bone lengths kept
  kJoint,               // ... on a joint, bone lengths kept
  kLasso,               // kCmdToolLasso
  kRect,                // kCmdToolRect
  kCircle,              // kCmdToolCircle
  kSymRect,             // kCmdToolSymRect
  kSymCircle,           // kCmdToolSymCircle
  kCube,                // kCmdToolCube
  kCylinder,            // kCmdToolCylinder
  kSphere,              // kCmdToolSphere
  kCone,                // kCmdToolCone
  kSymCube,             // kCmdToolSymCube
  kSymCylinder,         // kCmdToolSymCylinder
  kSymSphere,           // kCmdToolSymSphere
  kSymCone,             // kCmdToolSymCone
  kManga,               // kCmdToolManga
  kPickSelect,          // kCmdToolMagicWand
  kKnife,               // kCmdToolKnife
  kPolySelect,          // kCmdToolFence
  kScale,               // kCmdToolScale
  kScaleAxes,           // kCmdToolScaleAxes
  kStroke,              // kCmdToolStroke
  kTTMove,              // kCmdToolSelect on an axis handle
  kSelect,              // kCmdToolSelect
  kScissors,            // kCmdToolScissors
  kHand,                // kCmdToolHand
  kMagnify,             // kCmdToolMagnify
  kEyedropper,          // kCmdToolEyedropper
  kPaint,               // kCmdToolPaint
  kTexMove,             // kCmdToolPaint with Ctrl
  kOrbit,               // kCmdToolOrbit
  kZoom,                // kCmdToolZoom
  kFeaturePoint,        // body preview: feature points (body stage 3)
  kSkinRadial,          // body preview: radial skin drag (Alt)
  kBodyStroke,          // body preview: outline stroke
  kCount
};

using CvToolMaker = CvQTrack* (*)();

// The class's maker; null while the class is not part of the program.
CvToolMaker CvGetToolMaker(CvToolClass cls);
// Replaces a maker (null removes the class); answers the previous one.
CvToolMaker CvSetToolMaker(CvToolClass cls, CvToolMaker maker);
// The class name, for messages and tests.
const char* CvToolClassName(CvToolClass cls);

// What the view calls on its kept multi-click tools (the polyline family:
// polyline, fence selection, match position, connect).
class CvKeptToolOps {
 public:
  virtual ~CvKeptToolOps() = default;
  // Draws the marks and the rubber band in XOR: a second call erases them.
  virtual void ToggleMarks() = 0;
  // Answers the points left.
  virtual int RemoveLastPoint() = 0;
  // Finishes the polyline and applies it when it has more than one point.
  virtual void FinishAt(int32_t point, int32_t tick) = 0;
  // The rubber band between presses: the index of a kept point within
  // reach of a window point (-1 none); the band's end point; the band
  // drawn in XOR (a second call erases it) and whether it is on screen;
  // a point under the tool's 45-degree constraint.
  virtual int PointIndexAt(int32_t /*point*/) { return -1; }
  virtual void SetRubberEnd(int32_t /*point*/) {}
  virtual void DrawRubber() {}
  virtual bool MarksShown() const { return false; }
  virtual void SetMarksShown(bool /*on*/) {}
  virtual int32_t Constrain45(int32_t point) { return point; }
};

// What the view hands the polyline tool for a point typed in the numeric
// input window: `first` starts the polyline at the point; otherwise the
// point is added (to the last point when `relative`), or with `finish` the
// polyline ends (applied when it has more than one point). Answers 2 when
// the polyline was finished, else 0.
class CvNumericPointOps {
 public:
  virtual ~CvNumericPointOps() = default;
  virtual int AddNumericPoint(const CvVec3& point, bool first, bool relative, bool finish, CvQView* view,
                              CvMDocObj* scene) = 0;
};

// What the view sets on the region tools that take a soft-selection range.
class CvSoftRangeOps {
 public:
  virtual ~CvSoftRangeOps() = default;
  // Range level 1-10: the neighbour waves grown around the moved vertices.
  virtual void SetSoftRange(int level) = 0;
  // 0 keeps the fall-off inside the selection.
  virtual void SetSoftOutside(int on) = 0;
};
