// The element transform tools built on the vertex select/move tool: uniform
// and per-axis scale, rotation with bend, and extrude and extend.
//
// A press prepares the moved set exactly as the vertex-move tool does (core,
// soft ring, centres); a press on empty space draws the selection rectangle.
// Once the mouse has left a 4-pixel band around the press the drag scales,
// turns or creates: every step starts again from the positions recorded at
// the preparation, so nothing accumulates.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"
#include "tools/CvQTrackRegion.h"

// Places vertex `index` of a move record (the core list, or the soft list
// with `soft`) at `pos` in the mesh's coordinates: a vertex on the centre
// plane keeps x = 0, and in the left-right follow mode (the record's, taken
// from the document at the press) its mirror partner (found at the press)
// takes the mirror image. Call ClearMirrorFollowMarks with the record's mode
// on the mesh before and after a pass.
void CvPlaceMoveVertex(CvQTrackRegionMesh* record, int index, bool soft, CvVec3 pos);

// Turns the moved vertices of `record` by `angle` about the world `axis`
// (soft vertices by their weight of it), bent so that the inner centre
// swings about the outer one along `pivotDir`; with `straight` a plain turn
// about the outer centre. Mirror partners follow.
void CvBendRegionMesh(CvQTrackRegionMesh* record, const CvVec3& axis, const CvVec3& pivotDir, const CvVec3& centreInner,
                      const CvVec3& centreOuter, double angle, bool straight);

// The unit axis of the reference axis (1 x, 2 y, 3 z) in axis-plane mode,
// otherwise the viewing direction (target minus eye).
CvVec3 CvViewTurnAxis(CvQView* view);

// Uniform scale (kCmdToolScale) about the core centre of the moved set.
class CvQTrackScale : public CvQTrackVertexMove {
 public:
  CvQTrackScale();
  bool OnMouseMove(int32_t point, int32_t tick) override;

  // Scales every record by a along mAxisU, b along mAxisV, c along mAxisN
  // about the core centre; soft vertices by their weight's share.
  bool ApplyScale(double a, double b, double c);
  // One drag step of the move phase.
  virtual bool ScaleDrag(int32_t point, int32_t tick);
  // The transform frame from the view: the reference plane's two axes
  // ordered by their horizontal screen extent, or the screen axes.
  void ComputeAxes();

  const CvVec3& AxisU() const { return mAxisU; }
  const CvVec3& AxisV() const { return mAxisV; }
  const CvVec3& AxisN() const { return mAxisN; }

 protected:
  // Starts a drag step: false when the point equals the last one or
  // nothing is prepared; sets mMoved.
  bool BeginStep(int32_t point);
  // Ends a drag step: the move overlay, the point and the tick.
  void EndStep(int32_t point, int32_t tick);

  CvVec3 mAxisU{1, 0, 0};
  CvVec3 mAxisV{0, 1, 0};
  CvVec3 mAxisN{0, 0, 1};
};

// Non-uniform scale (kCmdToolScaleAxes): horizontal motion scales along mAxisU,
// vertical along mAxisV; Shift keeps only the larger motion's factor.
class CvQTrackScaleAxes : public CvQTrackScale {
 public:
  bool ScaleDrag(int32_t point, int32_t tick) override;
};

// Rotation of the moved set about the reference axis (kCmdToolRotate and
// kCmdToolVertexRotate on the selected elements), bending it around its outer
// boundary.
class CvQTrackRotateVertices : public CvQTrackScale {
 public:
  bool ScaleDrag(int32_t point, int32_t tick) override;
  // Turns the set by x radians; false below 1e-8 (nothing moves).
  bool ApplyRotation(double x);
  double GetAngle() const { return mAngle; }

 private:
  double mAngle = 0.0;
};

// Extrude (kCmdToolExtrude): the selected elements are extruded in place at the
// first drag step, then the new elements follow the mouse.
class CvQTrackExtrude : public CvQTrackVertexMove {
 public:
  CvQTrackExtrude();
  bool OnMouseMove(int32_t point, int32_t tick) override;
  virtual void CreateNewElements();
  bool Created() const { return mTransformKind == 2; }
};

// Extend (kCmdToolExtend): as extrude, with the scene's extension.
class CvQTrackExtend : public CvQTrackExtrude {
 public:
  void CreateNewElements() override;
};

CvQTrack* CvMakeScaleTool();
CvQTrack* CvMakeScaleAxesTool();
CvQTrack* CvMakeRotateVerticesTool();
CvQTrack* CvMakeExtrudeTool();
CvQTrack* CvMakeExtendTool();
