// CvMGridObj: the ground grid, the first child of every scene (object kind 3).
//
// A floor grid with optional walls and the edges of a cube around it:
//   type 0 box: floor grid and the cube's edges;
//   type 1 plane: floor grid only (the box is a quarter of the size high);
//   type 2 grid box: floor grid, back wall (z = +h) and side wall grids and
//          the cube's edges.
// Only the half x <= 0 is stored; drawing mirrors it, so every list holds
// each line once and the mirrored pass can be greyed in symmetric editing.
// Line i of a list runs from start[i] to end[i]. The centre lines are kept
// apart from the ordinary ones, per plane, because the view hides a centre
// line where the reference plane lies in it and draws its own cross there.
//
// The grid has no record of its own: it is written as a base object
// record of kind 3, and the scene's record carries the grid settings.
#pragma once

#include <cstdint>

#include "core/CvArray.h"
#include "core/CvMObject.h"

// Makes the object factory read kind 3 into a ground grid (done when the
// program starts; callable again).
void CvMGridObjRegisterRecord();

enum CvGridType : int32_t { kCvGridBox = 0, kCvGridPlane = 1, kCvGridWallBox = 2 };

class CvMGridObj : public CvMObject {
 public:
  // Type 0, size 100, 10 divisions, snap divisor 5, green lines and a
  // magenta reference cross; never selected, not symmetric.
  CvMGridObj();
  ~CvMGridObj() override = default;

  void GetBoundingBox(CvBox& out) override;
  void DrawDispatch(CvObjectView* view, const CvDrawContext& localRefs) override;
  // The grid is never selected.
  void SetSelected(bool /*on*/) override {}
  bool IsSelected() override { return false; }
  bool IsSymmetric() override { return mSymmetric; }

  void SetSymmetric(bool on) { mSymmetric = on; }
  // size = width of the extents along x.
  void GetSettings(int* outType, double* outSize, int* outDivisions, int* outSnapDivisor, CvVec3* outGridColour,
                   CvVec3* outPlaneColour);
  // Rebuilds every line list. A division count or snap divisor below 1 is
  // taken as 1 (the cell size and the snap step divide by them). Out of memory: error state (2, 1), the lists
  // hold what was appended so far.
  void Rebuild(int type, double size, int divisions, int snapDivisor, const CvVec3& gridColour,
               const CvVec3& planeColour);

  int32_t mGridType = kCvGridBox;
  bool mSymmetric = false;
  int32_t mDivisions = 10;
  CvBox mExtents{};
  CvArray<CvVec3> mLineStart;
  CvArray<CvVec3> mLineEnd;
  CvArray<CvVec3> mWallStart;
  CvArray<CvVec3> mWallEnd;
  // [0] floor, [1] back wall, [2] side wall.
  CvArray<CvVec3> mCentreStart[3];
  CvArray<CvVec3> mCentreEnd[3];
  CvVec3 mGridColour{0.4, 0.7, 0.4};
  CvVec3 mPlaneColour{0.7, 0.2, 0.7};
  int32_t mSnapDivisor = 5;

 private:
  // Appends a line to a pair of lists; false after out of memory.
  static bool AddLine(CvArray<CvVec3>& starts, CvArray<CvVec3>& ends, const CvVec3& a, const CvVec3& b);
  void ClearLists();
};
