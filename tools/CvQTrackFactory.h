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
  kExtrude,             // 429
  kExtend,              // 430
  kMatchPos,            // 432
  kConnect,             // 433
  kPolyline,            // 32868
  kRectProject,         // 32869
  kCircleProject,       // 32870
  kTTRotate,            // 32871 on an axis handle
  kRotateVertices,      // 32871, 62100 on the element selection
  kTTFreeRotate,        // 32871, 62100
  kTTGridRotate,        // 32873 without element selection
  kTTVertexRotateGrid,  // 32873 with element selection (grid-centre variant)
  kTTVertexRotateHandle,// 62100 on a bound bone object (handle variant)
  kVertexMove,          // 32859-32861, 32863
  kBoneRadius,          // 32859-32861, 32863 on a bone's middle
  kBoneChain,           // ... on a bone line, bone lengths kept
  kJoint,               // ... on a joint, bone lengths kept
  kLasso,               // 33447
  kRect,                // 131
  kCircle,              // 32864
  kSymRect,             // 32865
  kSymCircle,           // 32867
  kCube,                // 32874
  kCylinder,            // 32875
  kSphere,              // 32876
  kCone,                // 32877
  kSymCube,             // 32878
  kSymCylinder,         // 32879
  kSymSphere,           // 32880
  kSymCone,             // 32881
  kManga,               // 32883
  kPickSelect,          // 32958
  kKnife,               // 33094
  kPolySelect,          // 33100
  kScale,               // 33120
  kScaleAxes,           // 33121
  kStroke,              // 33383
  kTTMove,              // 33446 on an axis handle
  kSelect,              // 33446
  kScissors,            // 33448
  kHand,                // 33449
  kMagnify,             // 33450
  kEyedropper,          // 33451
  kPaint,               // 33452
  kTexMove,             // 33452 with Ctrl
  kOrbit,               // 33455
  kZoom,                // 33471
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
