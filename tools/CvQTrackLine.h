// The line tools: strokes drawn on the screen turned into geometry.
//
// CvQTrackLine keeps a stroke as screen points with the near and far points
// of their view rays and, for tools that build lines, as a list of 3D path
// records (CvMPolylinePoint). A record's code says what the point stands
// for:
//   >= 0  no new point: the earlier record with this index again (a loop
//         closed, or a return to a point)
//   -1    a point on the reference plane, kept where it is
//   -2    a point on the symmetry centre plane (x = 0)
//   -3    on the picked vertex (mElement)
//   -4    on the picked line
//   -5    on the picked face
//   -6    a free point whose depth ResolveDepths sets
// The scene builds vertices and lines from the records
// (CvMDocObj::BuildLinesBetweenMeshes).
//
// The rectangle and circle projections draw a closed outline in one drag:
// without Ctrl it becomes new lines facing the view (at the depth of the
// world origin, or on the reference plane with Alt); with Ctrl the mesh
// under the outline is cut along it.
//
// The polyline tool adds one point per click and keeps itself between
// clicks in the view's polyline slot; it is the base of the other
// multi-click tools (fence selection, match position, connect, mirror
// pairing).
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "mesh/CvMMeshObj.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackFactory.h"

class CvMMeshObj;

// Codes of the path records.
enum : int32_t {
  kCvPathOnPlane = -1,
  kCvPathOnCentre = -2,
  kCvPathOnVertex = -3,
  kCvPathOnLine = -4,
  kCvPathOnFace = -5,
  kCvPathFree = -6,
};

// Program-wide: the last release that finished a polyline-family tool (its
// tick, 0 after any other release of these tools, and its packed point).
extern int32_t gLastFinishTick;
extern int32_t gLastFinishPoint;

// The system double-click time in milliseconds (the polyline's finish
// guard); the application installs the desktop's value.
void CvSetDoubleClickTime(uint32_t ms);
uint32_t CvGetDoubleClickTime();

class CvQTrackLine : public CvQTrack {
 public:
  CvQTrackLine();
  ~CvQTrackLine() override;

  // Starts the stroke at the press.
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;

  // Stores the press and appends the first screen point with its view ray.
  // With a screen record given, the packed point is made from its x and y
  // and the record (x, y, depth) itself is kept. Answers false; a failed
  // append is out of memory.
  bool StartStroke(int32_t point, const CvVec3* record, int32_t tick, CvQView* view, CvMDocObj* scene);
  // The point made horizontal, vertical or 45 degrees from the reference
  // (the given point, or the last screen point), in screen pixels.
  void ConstrainToLastPoint(int32_t point, int32_t* out, const int32_t* reference);
  // Places the free records (code -6) at depths interpolated between the
  // known records along their own rays, and makes points built on the
  // centre plane of a symmetric scene centre points (-2). Resolved free
  // records become plain new points (-1).
  void ResolveDepths();
  // A closed outline without Ctrl: every screen point onto the reference
  // plane, then the lines are built. A ray that misses beeps and builds
  // nothing. Answers true.
  bool BuildOnReferencePlane();

  // The stroke as the tests and the view read it.
  const CvArray<CvVec3>& ScreenPoints() const { return mScreenPoints; }
  const CvArray<CvVec3>& NearPoints() const { return mNearPoints; }
  const CvArray<CvVec3>& FarPoints() const { return mFarPoints; }
  CvArray<CvMPolylinePoint>& Path() { return mPath; }
  const CvVec3& Direction() const { return mDirection; }
  CvMMeshObj* PickedMesh() const { return mPickedMesh; }

 protected:
  // Appends a screen record with the near and far points of its ray; false
  // (out of memory set) when an append fails.
  bool AppendScreenPoint(const CvVec3& record);
  // The parameter of a world point along the ray of screen point i.
  double DepthOnRay(int i, const CvVec3& p) const;
  // The packed point of a screen record.
  static int32_t Packed(const CvVec3& record);
  // The projections' shared steps: the picked mesh cut along the outline
  // (closed unless it has two points); the reference-plane point under the
  // mouse shown in the numeric window; the screen points replaced by an
  // outline with its rays.
  bool CutPickedMesh(bool closed);
  // The object under a screen point and the hit point.
  CvMObject* PickAt(int32_t point, CvVec3* hit);
  void ShowPlanePoint(int32_t point);
  bool SetOutline(const CvArray<CvVec3>& outline);
  // A projection drag's move: the second corner follows the mouse (a
  // square with Shift) and the drag direction gathers the ray. False when
  // nothing moved; `old` is the corner before, `first` true on the first
  // move.
  bool MoveProjectionCorner(int32_t mouse, int32_t* point, CvVec3* old, bool* first);
  // After the outline is drawn: the plane point shown, the move taken.
  void EndProjectionMove(int32_t mouse, int32_t point, int32_t tick);

  CvMMeshObj* mPickedMesh = nullptr;  // not owned
  CvVec3 mDirection{0, 0, 0};
  CvArray<CvVec3> mScreenPoints{5};
  CvArray<CvVec3> mNearPoints{5};
  CvArray<CvVec3> mFarPoints{5};
  CvArray<CvMPolylinePoint> mPath{5};
};

// Command kCmdToolRectProject: a rectangle outline.
class CvQTrackRectProject : public CvQTrackLine {
 public:
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  // Ctrl: cuts the mesh at the rectangle's centre along the outline.
  bool CutInRect(const CvVec3& cornerA, const CvVec3& cornerB);

 protected:
};

// Command kCmdToolCircleProject: an ellipse (a circle with Shift) outline.
class CvQTrackCircleProject : public CvQTrackLine {
 public:
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;
  // Ctrl: finds the surface under the outline and cuts it.
  bool CutAlongOutline();
  // `count` points of the ellipse in the box p0-p1 (centred: around p0 with
  // radii |p1 - p0|); point i at angle 2 pi i / count from +y. False (out
  // of memory set) when an append fails.
  static bool MakeEllipse(const CvVec3& p0, const CvVec3& p1, int count, bool centred, CvArray<CvVec3>* out);

 private:
  void DrawEllipse(const CvVec3& p0, const CvVec3& p1);
  static int SegmentCount();
};

// Command kCmdToolPolyline: the polyline.
class CvQTrackPolyline : public CvQTrackLine, public CvKeptToolOps, public CvNumericPointOps {
 public:
  CvQTrackPolyline() = default;

  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  // The last path record at or after the screen point near `point` that
  // stands for it (its index as code, or the same vertex); the screen
  // point's index when none; -1 when no screen point is near.
  int FindPathIndex(int32_t point) const;
  // The first screen point within 6 pixels (|dx| + |dy|), else -1.
  int FindScreenPoint(int32_t point) const;
  void SetRubberShown(bool on) { mRubberShown = on ? 1 : 0; }
  bool IsRubberShown() const { return mRubberShown != 0; }
  const CvVec3& GetRubberEnd() const { return mRubberEnd; }
  void SetRubberEnd(const CvVec3& end) { mRubberEnd = end; }
  // The segment from the last point to the rubber end (with the whole
  // chain first when the overlay is not drawn in XOR).
  void DrawRubber() override;
  // Drops the last screen point and path record; answers the points left.
  int RemoveLastPoint() override;
  // The chain with its point boxes (and the rubber segment when shown).
  void DrawMarks();
  // Keeps the tool for the next click; answers false.
  bool KeepCollecting();
  // The rubber segment to the clicked record `r` stays drawn as the chain's
  // newest segment, and r is appended; false when the append fails.
  bool KeepRubberTo(const CvVec3& r);
  // Builds the lines (with more than one point) and ends the tool.
  virtual bool Finish(int32_t point, int32_t tick);
  // The first record with a negative code within 1e-8 of p, else -1.
  int FindFreePathPoint(const CvVec3& p) const;
  // p lies on the last record (or on the record it names).
  bool IsLastPathPoint(const CvVec3& p) const;
  // A typed point: 1 added, 2 finished, 0 error.
  int AddNumericPoint(const CvVec3& p, bool isNew, bool relative, bool finish, CvQView* view,
                      CvMDocObj* scene) override;

  bool FinishRequested() const { return mFinishRequested != 0; }

  // What the view calls on the kept tool.
  void ToggleMarks() override { DrawMarks(); }
  void FinishAt(int32_t point, int32_t tick) override { Finish(point, tick); }
  int PointIndexAt(int32_t point) override { return FindScreenPoint(point); }
  void SetRubberEnd(int32_t point) override;
  bool MarksShown() const override { return IsRubberShown(); }
  void SetMarksShown(bool on) override { SetRubberShown(on); }
  int32_t Constrain45(int32_t point) override;

 protected:
  // Moves the rubber segment to a screen record: the old one erased first
  // (XOR), then drawn and marked shown.
  void MoveRubberTo(const CvVec3& end);
  // Where a click on the reference plane lands: snapped (and moved on the
  // screen) in axis views or with Alt, as the fence and the polyline do.
  // Answers whether the ray met the plane; `clampedX` whether the snap put
  // x on the centre plane.
  bool SnapClickToPlane(int32_t* q, CvVec3* r, CvVec3* p, bool* clampedX);
  // The double-click guard: the previous finishing release was a moment
  // ago at this place.
  static bool IsSecondClickOfFinish(int32_t point, int32_t tick);

  uint8_t mFinishRequested = 0;
  uint8_t mRubberShown = 0;
  CvVec3 mRubberEnd{0, 0, 0};
  uint8_t mOutlineOnly = 0;
};

CvQTrack* CvMakeRectProjectTool();
CvQTrack* CvMakeCircleProjectTool();
CvQTrack* CvMakePolylineTool();
