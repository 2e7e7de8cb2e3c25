// CvQTrack: the base of every interactive tool.
//
// One tool object carries out one mouse drag in a 3D view: the main view
// builds it for the current tool command when a button goes down, hands it
// the press, every processed move and the release, and after each of these
// asks only whether the scene must be redrawn (a false answer redraws the
// overlay alone). The tool works on the view object and the scene document
// object directly: it picks, backs up what it changes, edits, and leaves
// the error state for the view to report (status 2: reported and rolled
// back to the committed undo point; status 1: cleared silently).
//
// The base holds the press data and the shared drag mathematics: a mouse
// displacement turned into a 3D displacement of an anchor on a plane or
// along an axis (ProjectDrag), the same under the view's reference plane
// and the modifier keys (DragDelta), snapping to the grid step, the square
// constraint of rubber bands, and the rubber-band overlay segments.
//
// Screen points are packed pairs of 16-bit values (CvPackWindowPoint: x in
// the upper, y in the lower half) in render pixels: window pixels times the
// view's render scale, without the four-view pane header.
//
// Tools that take several clicks keep themselves after the release
// (mKeepAfterRelease) and receive the next press of their command again
// through OnButtonDown on the same object.
#pragma once

#include <cstdint>

#include "core/CvMUtils.h"

class CvQView;
class CvMDocObj;

// Overlay kinds the tools append to the view's overlay list.
enum : int {
  kCvOverlayGuide = 4,      // vertical guide down to the ground plane y = 0
  kCvOverlayWire = 5,       // 3D wire segment
  kCvOverlayPivotA = 8,     // the two marks of a rotation pivot
  kCvOverlayPivotB = 9,
  kCvOverlayRubber = 10,    // screen-space rubber band (XOR)
};

// Constraint kinds of CvQTrack::ProjectDrag: planes through the anchor with
// normal X, Y, Z; lines through the anchor along Z, X, Y; the plane facing
// the viewer.
enum : int {
  kCvDragPlaneX = 1,
  kCvDragPlaneY = 2,
  kCvDragPlaneZ = 3,
  kCvDragLineZ = 4,
  kCvDragLineX = 5,
  kCvDragLineY = 6,
  kCvDragScreenPlane = 12,
};

// Program-wide tool state of the user-interface thread.
// Set by the scale and extrude tools: the move preparation takes no undo
// commit of its own.
extern uint8_t gNoMoveCommit;
// The program's camera-drag flag: set while a navigation drag or a camera
// window moves the camera. Every view reads it (each is handed it when it is
// made): frames drawn meanwhile are not timed, and after a slow frame the
// objects draw their simplified form.
extern uint8_t gViewNavigating;

// The main frame's grid-snap option, which the core cannot read itself: the
// application installs the query; without one snapping is off.
void CvSetGridSnapQuery(bool (*query)());
bool CvIsGridSnapOn();

class CvQTrack {
 public:
  CvQTrack() = default;
  virtual ~CvQTrack() = default;
  CvQTrack(const CvQTrack&) = delete;
  CvQTrack& operator=(const CvQTrack&) = delete;

  // The 3D displacement of the anchor mStart3D for a mouse point under a
  // constraint kind. The drag is relative: the anchor's projection follows
  // the mouse displacement from mStartPoint, so a press beside the anchor
  // still moves it. Nothing hit: soft error (1, 6), `delta` unchanged. The
  // displacement is capped at 6 × (screen distance) × mWorldPerPixel so
  // that grazing rays cannot throw the anchor far away. An unknown kind is
  // an internal consistency failure.
  void ProjectDrag(int kind, int32_t point, CvVec3* delta);

  // Set by the view right after building the tool: 1 when it deselected the
  // scene's objects before starting this element tool (the key flags).
  void SetDeselectedAtStart(uint8_t flag) { mDeselectedAtStart = flag; }
  uint8_t GetDeselectedAtStart() const { return mDeselectedAtStart; }

  // Restarts the drag from the current state (DragDelta calls it whenever it
  // switches between the plane and the perpendicular mode). Empty here.
  virtual void Reset() {}

  // The six (code, value) pairs describing the drag, read by the view for
  // the numeric-input window.
  void GetFeedback(int16_t codes[6], double values[6]) const;
  void SetFeedback(const int16_t codes[6], const double values[6]);

  // The displacement for a mouse point under the view's reference plane and
  // the modifier keys. Axis-plane mode: on the reference plane through the
  // anchor, Shift keeping only the larger in-plane component (unless
  // `noShiftLock`); with Alt held or the right-button flag set, along the
  // plane's normal instead. Screen-plane mode: on the plane facing the
  // viewer, Shift locking the mouse to its larger screen direction. The
  // output is written only when the error state is 0 afterwards.
  void DragDelta(int32_t point, CvVec3* delta, bool noShiftLock);
  // The Shift lock of the axis-plane mode: keeps the larger of the two
  // components in the plane with normal `axis` (1-3) and zeroes the other;
  // on a tie z survives for axes 1 and 2, y for axis 3.
  static void KeepLargerInPlane(int axis, CvVec3* d);

  // The press: stores the point (start and current), the tick, the view
  // and the scene; answers false. Subclasses call it first.
  virtual bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene);
  // A processed move: stores the tick and the point; answers false.
  virtual bool OnMouseMove(int32_t point, int32_t tick);
  // The release: answers mRedrawOnRelease.
  virtual bool OnButtonUp(int32_t point, int32_t tick);

  // Snaps an absolute point: in a symmetric scene a positive x becomes 0;
  // with grid snapping on, every component goes to the nearest multiple of
  // the grid step (halves away from zero). Answers whether x was clamped.
  virtual bool SnapVector(CvVec3* v);
  // point = mStart3D + delta, snapped through SnapVector; delta takes the
  // snapping change so that mStart3D + delta is the snapped point. Answers
  // SnapVector's answer (false when nothing snaps).
  bool SnapPoint(CvVec3* delta, CvVec3* point);
  // Makes the rectangle from mStartPoint to the point a square with the
  // larger side, keeping the directions of the drag.
  void ConstrainSquare(int32_t point, int32_t* out) const;

  bool KeepAfterRelease() const { return mKeepAfterRelease != 0; }

  // A rubber-band segment (overlay kind 10) from a to b: x and y in render
  // pixels, z carried along.
  void AddOverlaySegment(const CvVec3& a, const CvVec3& b);
  // The four sides of the screen rectangle with opposite corners p and q.
  void AddRectOverlay(const CvVec3& p, const CvVec3& q);

  // Requests to the view after the release.
  bool WantsViewFromCamera() const { return mSyncViewFromCamera != 0; }
  bool WantsCameraFromView() const { return mSyncCameraFromView != 0; }
  bool IsRefused() const { return mRefused != 0; }

  // Press data, read by the view and the subclasses.
  int32_t GetStartPoint() const { return mStartPoint; }
  int32_t GetCurPoint() const { return mCurPoint; }
  int32_t GetTick() const { return mTick; }
  CvQView* GetView() const { return mView; }
  CvMDocObj* GetScene() const { return mDocObj; }

 protected:
  // Whether the view draws the rubber bands as XOR strokes (on while the
  // tool has no view yet).
  bool XorDrawing() const;

  int32_t mStartPoint = 0;      // screen point of the press
  int32_t mCurPoint = 0;        // latest mouse point
  CvVec3 mStart3D{0, 0, 0};     // the drag's 3D anchor (each tool sets it at its press)
  CvVec3 mCur3D{0, 0, 0};       // the dragged anchor's current position
  int32_t mTick = 0;
  CvQView* mView = nullptr;     // not owned
  CvMDocObj* mDocObj = nullptr; // not owned
  double mWorldPerPixel = 0.0;  // world length of one pixel at the anchor
  int32_t mPerpendicular = 0;   // 1 while DragDelta moves along the plane normal
  uint8_t mKeepAfterRelease = 0;
  uint8_t mRedrawOnRelease = 0;
  int16_t mFeedbackCodes[6] = {0, 0, 0, 0, 0, 0};
  double mFeedbackValues[6] = {0, 0, 0, 0, 0, 0};
  uint8_t mDeselectedAtStart = 0;
  uint8_t mRefused = 0;             // the tool refused its press
  uint8_t mSyncViewFromCamera = 0;  // view camera from the animation camera
  uint8_t mSyncCameraFromView = 0;  // animation camera from the view camera
};
