// CvQTrackRegion: the base of the tools that work on the elements of meshes
// (vertices, lines, faces) rather than on whole objects, and its three
// selection tools.
//
// One drag does one of two things, decided at the press:
//   - select: a click picks one element (or its vertex group); a drag draws a
//     region (a rectangle for the vertex select/move tool, a lasso, a painted
//     stroke) whose elements replace the selection or, with Shift, toggle;
//   - move: the element under the press, or the selection when it was
//     pressed, follows the mouse; the vertices around it follow with a soft
//     fall-off over the chosen number of neighbour waves (soft selection).
//
// The move (CvQTrackWaMove.cpp) prepares one record per mesh at the press:
// the core that moves rigidly, the ring that follows partly, the inner and
// outer boundaries the ring's weights are measured between, and a weight per
// ring vertex computed once. Every step then places each vertex at its press
// position plus its share of the displacement, so no drift builds up.
//
// Files: CvQTrackWa.cpp (press, release, anchor pick, click selection, the
// rectangle tool), CvQTrackWaMove.cpp (the soft move), CvQTrackWb.cpp (the
// lasso and the stroke tools).
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/CvArray.h"
#include "core/CvMUtils.h"
#include "tools/CvQTrack.h"
#include "tools/CvQTrackFactory.h"

class CvMMeshObj;
class CvMVertex;
class CvMLine;
class CvMFace;
class CvMGroup;
class CvMObject;
struct CvQTrackRegionMesh;

// Phases of a region tool's drag.
enum : int32_t {
  kCvRegionIdle = 0,
  kCvRegionMove = 1,
  kCvRegionSelect = 2,  // replaces the selection
  kCvRegionToggle = 3,  // Shift: toggles
};

// What a move moves.
enum : int32_t {
  kCvMovePicked = 1,     // the picked element (it was not selected)
  kCvMoveSelection = 2,  // the selection
  kCvMoveNothing = 4,    // nothing was picked
};

// The falloff of a ring vertex between the inner boundary (t = 1) and the
// outer one (t = 0): a blend of four curves by the hardness (0 soft, 1 hard)
// at both ends. Two soft ends give the cosine S-curve, a hard inner end t²,
// two hard ends the straight line, a hard outer end 1 - (1 - t)².
double CvSoftFalloff(double t, double innerHardness, double outerHardness);

// One ring vertex of a move: its nearest inner and outer distance sources
// and its weight.
struct CvQTrackSoftVertex {
  double mInnerDist2 = -1.0;  // squared distance to the nearest inner source; -1 until found
  double mOuterDist2 = -1.0;  // squared distance to the nearest outer source; -1 until found
  CvMVertex* mVertex = nullptr;
  double mWeight = 0.0;  // share of the displacement, 0 to 1
  CvVec3 mOrigin{0, 0, 0};  // position at the press
  CvMVertex* mInnerVertex = nullptr;
  CvMLine* mInnerLine = nullptr;
  double mInnerT = 0.0;  // parameter on mInnerLine, 0 at its first end
  CvMVertex* mOuterVertex = nullptr;
  CvMLine* mOuterLine = nullptr;
  double mOuterT = 0.0;
};

// One mesh taking part in a move.
struct CvQTrackRegionMesh {
  CvMMeshObj* mMesh = nullptr;
  // The document's left-right follow mode at the press: the mirror
  // partners move along.
  bool mMirrorFollow = false;
  CvMatrix mWorld{};     // mesh to world
  CvMatrix mWorldInv{};  // world to mesh
  CvArray<CvMLine*> mCoreLines{5};
  CvArray<CvMVertex*> mCoreVertices{5};  // move rigidly
  CvArray<CvMLine*> mInnerLines{5};      // core lines between two boundary vertices of the core
  CvArray<CvMVertex*> mInnerVertices{5}; // the other boundary vertices of the core
  CvArray<CvMLine*> mOuterLines{5};
  CvArray<CvMVertex*> mOuterVertices{5}; // stay fixed
  CvArray<CvVec3> mCorePositions{5};     // of mCoreVertices at the press
  CvArray<CvMVertex*> mRingVertices{5};  // move partly
  CvArray<CvQTrackSoftVertex> mSoftVertices{5};
  CvArray<CvMLine*> mWireLines{5};       // visible lines inside the grown set (overlay)
  // Mirror-follow partners of the moved vertices (left-right follow mode):
  // the vertex at the mirror image of each core vertex and soft record, or
  // null; filled at the press when the mode is on.
  CvArray<CvMVertex*> mCoreMirrors{5};
  CvArray<CvMVertex*> mSoftMirrors{5};
};

// A distance source seen from one record: points and segments in that
// record's mesh coordinates.
struct CvQTrackSources {
  CvArray<CvVec3> mPoints{16};
  CvArray<CvMVertex*> mPointVertices{16};
  CvArray<CvVec3> mSegmentA{16};
  CvArray<CvVec3> mSegmentB{16};
  CvArray<CvMLine*> mSegmentLines{16};
};

// The numeric-input window's live values during a drag (group 1 a
// position, 2 a displacement). The window installs these; until then the
// values go nowhere.
struct CvNumericInputHooks {
  void (*mSetValues)(int group, double x, double y, double z) = nullptr;
  void (*mShowValues)() = nullptr;
};
inline CvNumericInputHooks gCvNumericInputHooks;
inline void CvNumericInputShow(int group, const CvVec3& v) {
  if (gCvNumericInputHooks.mSetValues != nullptr) gCvNumericInputHooks.mSetValues(group, v.x, v.y, v.z);
  if (gCvNumericInputHooks.mShowValues != nullptr) gCvNumericInputHooks.mShowValues();
}

// Raised only while the anchor pick of a press on an axis handle runs, so
// that the view knows a handle drag is being picked.
extern uint8_t gAxisHandlePicking;

class CvQTrackRegion : public CvQTrack, public CvSoftRangeOps {
 public:
  CvQTrackRegion();
  ~CvQTrackRegion() override;

  void Reset() override;
  bool OnButtonDown(int32_t point, int32_t tick, CvQView* view, CvMDocObj* scene) override;
  bool OnMouseMove(int32_t point, int32_t tick) override;
  bool OnButtonUp(int32_t point, int32_t tick) override;

  // Soft-selection settings (the view sets them after building the tool).
  void SetSoftRange(int level) override { mSoftRange = level; }
  int GetSoftRange() const { return mSoftRange; }
  void SetSoftOutside(int on) override { mSoftOutside = on != 0 ? 1 : 0; }
  uint8_t GetSoftOutside() const { return mSoftOutside; }
  int GetMoveTarget() const { return mMoveTarget; }
  void SetMoveTarget(int target) { mMoveTarget = target; }
  uint8_t GetMoveSelection() const { return mMoveSelection; }
  void SetMoveSelection(uint8_t on) { mMoveSelection = on; }
  uint8_t GetCtrlCuts() const { return mCtrlCuts; }
  void SetCtrlCuts(uint8_t on) { mCtrlCuts = on; }
  uint8_t GetNoClickSelect() const { return mNoClickSelect; }
  void SetNoClickSelect(uint8_t on) { mNoClickSelect = on; }

  // Called at the end of every press; nothing here.
  virtual void OnPressed(int32_t point, int32_t tick);
  // Every line of the list that is not hidden becomes a wire segment
  // (overlay kind 5) between its ends through the matrix.
  void AddLinesOverlay(const CvMatrix& matrix, const CvArray<CvMLine*>& lines);
  // The move's overlay: the guide down to the ground plane (not in manga
  // mode) and the wire of every record's grown set, mirrored once more in a
  // symmetric document unless the view looks along x.
  void DrawMoveOverlay();
  // One mouse move of the move phase.
  virtual bool MoveSelection(int32_t point, int32_t tick);
  // One mouse move of a selection drag; nothing here.
  virtual bool RegionDrag(int32_t point, int32_t tick);
  // The release of a move.
  bool FinishMove(int32_t point, int32_t tick);
  // A click that did not drag: selects what is under the press.
  bool ClickSelect(int32_t point, int32_t tick);
  // The release of a selection drag; nothing here.
  virtual bool FinishRegion(int32_t point, int32_t tick);
  // False when the turn at b of a-b-c (and, with d, at c of b-c-d) is
  // nearly straight (cosine above 0.95).
  static bool IsSmoothTurn(const CvVec3& a, const CvVec3& b, const CvVec3& c, const CvVec3* d);
  // Whether two non-adjacent segments of the screen path cross (touching
  // counts), the closing segment included when closed.
  bool PathCrossesItself(bool closed) const;

  // ---- soft selection (CvQTrackWaMove.cpp)
  // Walks a chain of sharp lines carrying `setMark` from `line` away from
  // `vertex`: answers the end kind (0 free end, 1 junction or closed loop)
  // with the end line and vertex; stamps `visitMark` on the lines it passes
  // (when not 0) and collects the vertices (when `out` is given).
  int WalkSharpChain(CvMLine* line, CvMVertex* vertex, int64_t setMark, int64_t visitMark, CvArray<CvMVertex*>* out,
                     CvMLine** outEndLine, CvMVertex** outEndVertex);
  // Hardness ramps along the chains of sharp lines of the list.
  void SetChainHardness(CvMMeshObj* mesh, const CvArray<CvMLine*>& lines);
  // Hardness 1 for sharp points, 0 for the rest.
  void SetVertexHardness(const CvArray<CvMVertex*>& vertices);
  void SaveCorePositions(CvQTrackRegionMesh* record);
  void ComputeSoftWeights();
  static void SoftWeight(double r2, CvQTrackSoftVertex* record, const std::unordered_map<const CvMVertex*, double>& hardness);
  static double MinDistanceSq(const CvVec3& p, const CvQTrackSources& sources);
  // Updates each soft record of `f` with the given sources (inner or outer).
  void NearestInnerOuter(CvQTrackRegionMesh* f, bool inner, const CvQTrackSources& sources);
  // The inner (or outer) sources of record h seen from record f.
  static bool CollectDistanceSources(const CvQTrackRegionMesh* h, const CvQTrackRegionMesh* f, bool inner,
                                     CvQTrackSources* out);
  void ComputeCentres();
  // The element under the press, the anchor snapped to it, the handle-drag
  // override; answers whether an element was picked (see the .cpp).
  bool PickAnchor(CvVec3* outWorld, CvVec3* outLocal, CvMVertex** outVertex, CvMLine** outLine, CvMFace** outFace,
                  CvMGroup** outGroup);
  // Prepares a move; false when the press selects instead.
  bool PrepareMove();
  // The second preparation of the scale and extrude tools, once their drag
  // has started: no undo point of its own, and its anchor pick takes only
  // selected elements (the set being scaled, or the new elements of an
  // extrusion rather than the old ones under them). Both switches are off
  // again afterwards, also when the preparation fails.
  bool PrepareMoveAgain();
  // Ctrl on a line: the line is cut at the point (its manga partner line
  // too) and the new vertex is answered.
  void CutLineAtPoint(CvMLine* line, const CvVec3& point, CvMVertex** outVertex);

  // ---- state read by tests and subclasses
  int32_t GetPhase() const { return mPhase; }
  bool HasMoved() const { return mMoved != 0; }
  CvMMeshObj* GetPickMesh() const { return mPickMesh; }
  const CvArray<CvQTrackRegionMesh*>& GetMeshMoves() const { return mMeshMoves; }
  const CvArray<CvVec3>& GetScreenPoints() const { return mScreenPoints; }
  double HardnessOf(const CvMVertex* v) const;
  const CvVec3& CentreCore() const { return mCentreCore; }
  const CvVec3& CentreInner() const { return mCentreInner; }
  const CvVec3& CentreOuter() const { return mCentreOuter; }
  const CvVec3& PivotDir() const { return mPivotDir; }

 protected:
  // Appends (x, y, 0) of the point with its ray's two points; false after an
  // allocation failure (error state set).
  bool AddScreenPoint(int32_t point);
  // Clears the handle-drag override.
  static void ClearHandleOverride();
  // The element lists a click acts on: the hit element's group, or the
  // element (a face with the rest of its polygon). Out of memory: false.
  bool CollectClickLists(CvMMeshObj* mesh, CvMVertex* v, CvMLine* l, CvMFace* f, CvArray<CvMFace*>* faces,
                         CvArray<CvMLine*>* lines, CvArray<CvMVertex*>* vertices);
  // Applies the per-mesh region hits: SelectOnly in phase 2, the toggle
  // otherwise; deletes the records.
  void ApplyRegionHits(CvArray<struct CvMRegionHits*>& hits);
  void DeleteMoveRecords();
  bool PrepareMeshRecord(CvQTrackRegionMesh* record, CvMVertex* pickV, CvMLine* pickL, CvMFace* pickF,
                         CvMGroup* pickGroup);
  void FindMirrorPartners(CvQTrackRegionMesh* record);

  CvMMeshObj* mPickMesh = nullptr;  // not owned
  CvArray<CvVec3> mScreenPoints{5};
  CvArray<CvVec3> mRayNear{5};
  CvArray<CvVec3> mRayFar{5};
  CvVec3 mStepDelta{0, 0, 0};
  CvVec3 mTotalDelta{0, 0, 0};
  int32_t mPhase = kCvRegionIdle;
  uint8_t mMoved = 0;
  int32_t mMoveTarget = 0;
  CvArray<CvQTrackRegionMesh*> mMeshMoves{5};
  CvVec3 mCentreCore{0, 0, 0};
  CvVec3 mCentreInner{0, 0, 0};
  CvVec3 mCentreOuter{0, 0, 0};
  CvVec3 mPivotDir{0, 0, 0};
  int32_t mSoftRange = 1;
  uint8_t mSoftOutside = 1;
  uint8_t mRegionOnly = 0;
  uint8_t mMoveSelection = 0;
  uint8_t mCtrlCuts = 0;
  uint8_t mNoClickSelect = 0;
  uint8_t mCtrlAtPress = 0;
  int32_t mTransformKind = 0;
  // Hardness of the boundary vertices of this move (0 soft, 1 hard).
  std::unordered_map<const CvMVertex*, double> mHardness;
};

// The vertex select/move tool (kCmdToolRegionSmall to kCmdToolRegionLarge,
// kCmdToolRegionHard): a drag from a press that does not move draws a selection
// rectangle; Ctrl on a line cuts it.
class CvQTrackVertexMove : public CvQTrackRegion {
 public:
  CvQTrackVertexMove();
  bool RegionDrag(int32_t point, int32_t tick) override;
  bool FinishRegion(int32_t point, int32_t tick) override;
};

// The lasso (kCmdToolLasso): a free polygon selects; never moves.
class CvQTrackLasso : public CvQTrackRegion {
 public:
  CvQTrackLasso();
  bool RegionDrag(int32_t point, int32_t tick) override;
  bool FinishRegion(int32_t point, int32_t tick) override;
};

// The stroke tool (kCmdToolStroke): what the mouse passes over is selected, or
// with Shift deselected; Alt keeps to points. Never moves.
class CvQTrackStroke : public CvQTrackRegion {
 public:
  CvQTrackStroke();
  void OnPressed(int32_t point, int32_t tick) override;
  bool RegionDrag(int32_t point, int32_t tick) override;
  bool FinishRegion(int32_t point, int32_t tick) override;

 private:
  uint8_t mStrokeHit = 0;  // a move was processed since the press
};

