// The ground grid: building its line lists and drawing them in two passes.
#include "core/CvMGridObj.h"

#include <new>

#include "core/CvGlobals.h"
#include "core/CvMObjectRec.h"
#include "core/CvMObjectShared.h"
#include "core/CvPrefs.h"
#include "core/CvQImp.h"
#include "core/CvObjectView.h"

namespace {

// Draws line i of each list; `mirror` negates x (the half x > 0).
void DrawLines(CvQImp* imp, const CvArray<CvVec3>& starts, const CvArray<CvVec3>& ends, bool mirror) {
  const double sx = mirror ? -1.0 : 1.0;
  // AddLine can fail between the start and the end of a line, which leaves the start list one
  // longer. Taking the shorter count keeps that unpaired start from being drawn.
  const int n = starts.mCount < ends.mCount ? starts.mCount : ends.mCount;
  for (int i = 0; i < n; ++i) {
    const CvVec3& a = starts.mItems[i];
    const CvVec3& b = ends.mItems[i];
    const float fa[3] = {static_cast<float>(sx * a.x), static_cast<float>(a.y), static_cast<float>(a.z)};
    const float fb[3] = {static_cast<float>(sx * b.x), static_cast<float>(b.y), static_cast<float>(b.z)};
    imp->DrawLine(fa, fb);
  }
}

void DrawSegment(CvQImp* imp, double ax, double ay, double az, double bx, double by, double bz) {
  const float a[3] = {static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(az)};
  const float b[3] = {static_cast<float>(bx), static_cast<float>(by), static_cast<float>(bz)};
  imp->DrawLine(a, b);
}

// The lists are rebuilt from the scene's grid settings after the read.
CvMObject* MakeGridForRecord() { return new (std::nothrow) CvMGridObj(); }
// Only the object header passes through these two functions, so a grid that has just been read
// still has the constructor's lines and colours until Rebuild is called with the scene's values.
void ReadGridRecord(CvQFile& file, CvMObject& o) { CvMObjectReadHeader(file, o); }
void WriteGridRecord(CvQFile& file, CvMObject& o) { CvMObjectWriteHeader(file, o); }

// Every program that has a scene has a grid, and so this file.
const bool gGridRecordRegistered = (CvMGridObjRegisterRecord(), true);

}  // namespace

void CvMGridObjRegisterRecord() {
  CvMObjectRecordClass c;
  // The creator uses the nothrow form of new and so answers null when memory runs out; whoever
  // calls it must check.
  c.mCreate = MakeGridForRecord;
  c.mRead = ReadGridRecord;
  c.mWrite = WriteGridRecord;
  CvMSetObjectRecordClass(kCvObjGrid, c);
}

CvMGridObj::CvMGridObj() {
  mKind = kCvObjGrid;
  // Going through Rebuild gives a new grid its lines and extents at once: ten cells of 10 from x =
  // -50 to x = 50, in a box 100 high.
  Rebuild(kCvGridBox, 100.0, 10, 5, CvVec3{0.4, 0.7, 0.4}, CvVec3{0.7, 0.2, 0.7});
  mUndoState = kCvObjClean;
  mSymmetric = false;
}

void CvMGridObj::GetBoundingBox(CvBox& out) {
  // The extents cover the full width from -h to h, although the line lists hold only the half x <=
  // 0.
  out = mExtents;
  out.mEmpty = 0;
}

// The size is recovered from the extents, which Rebuild sets to plus and minus half of it, so
// these values can be passed back to Rebuild to get the same grid.
void CvMGridObj::GetSettings(int* outType, double* outSize, int* outDivisions, int* outSnapDivisor,
                             CvVec3* outGridColour, CvVec3* outPlaneColour) {
  *outType = mGridType;
  *outSize = mExtents.mMax.x - mExtents.mMin.x;
  *outDivisions = mDivisions;
  *outSnapDivisor = mSnapDivisor;
  *outGridColour = mGridColour;
  *outPlaneColour = mPlaneColour;
}

bool CvMGridObj::AddLine(CvArray<CvVec3>& starts, CvArray<CvVec3>& ends, const CvVec3& a, const CvVec3& b) {
  if (!starts.Add(a) || !ends.Add(b)) {
    CvOutOfMemory();
    return false;
  }
  return true;
}

void CvMGridObj::ClearLists() {
  mLineStart.Clear();
  mLineEnd.Clear();
  mWallStart.Clear();
  mWallEnd.Clear();
  for (int k = 0; k < 3; ++k) {
    mCentreStart[k].Clear();
    mCentreEnd[k].Clear();
  }
}

void CvMGridObj::Rebuild(int type, double size, int divisions, int snapDivisor, const CvVec3& gridColour,
                         const CvVec3& planeColour) {
  InvalidateGeometry();
  // The scene's snapping divides the cell by it.
  mSnapDivisor = snapDivisor < 1 ? 1 : snapDivisor;
  // Everything below only appends, so without this the previous grid's lines would stay in the
  // lists beside the new ones.
  ClearLists();

  // A grid of no cells has no cell size; one cell is the least it can show.
  if (divisions < 1) divisions = 1;
  const double h = size / 2.0;
  // A plane grid has no walls, yet its height still counts for the bounding box and for the
  // reference crosses on the upright planes: size 100 gives 25 here, and 100 for the other types.
  const double height = type == kCvGridPlane ? size / 4.0 : size;
  mExtents.mMin = CvVec3{-h, 0.0, -h};
  mExtents.mMax = CvVec3{h, height, h};
  mExtents.mEmpty = 0;
  mDivisions = divisions;
  mGridType = type;
  mGridColour = gridColour;
  mPlaneColour = planeColour;

  const bool walls = type == kCvGridWallBox;
  // Only an even division count puts a line in the middle: 10 gives i = 5, where t is 0 and y is
  // half the height. For an odd count the -1 matches no i and the centre lists stay empty.
  const int centre = divisions % 2 == 0 ? divisions / 2 : -1;
  for (int i = 0; i <= divisions; ++i) {
    const double t = -h + i * 2.0 * h / divisions;
    const double y = i * height / divisions;
    const bool isCentre = i == centre;
    // The back wall shares the ordinary lists with the floor because both are drawn in both
    // passes. The side wall needs lists of its own because it is drawn in the mirrored pass only.
    CvArray<CvVec3>& floorStart = isCentre ? mCentreStart[0] : mLineStart;
    CvArray<CvVec3>& floorEnd = isCentre ? mCentreEnd[0] : mLineEnd;
    CvArray<CvVec3>& backStart = isCentre ? mCentreStart[1] : mLineStart;
    CvArray<CvVec3>& backEnd = isCentre ? mCentreEnd[1] : mLineEnd;
    CvArray<CvVec3>& sideStart = isCentre ? mCentreStart[2] : mWallStart;
    CvArray<CvVec3>& sideEnd = isCentre ? mCentreEnd[2] : mWallEnd;

    if (!AddLine(floorStart, floorEnd, {-h, 0.0, t}, {0.0, 0.0, t})) return;
    if (walls) {
      if (!AddLine(backStart, backEnd, {-h, y, h}, {0.0, y, h})) return;
      if (!AddLine(sideStart, sideEnd, {-h, 0.0, t}, {-h, height, t})) return;
      if (!AddLine(sideStart, sideEnd, {-h, y, -h}, {-h, y, h})) return;
    }
    // Lines across x exist on the stored half and at the centre only.
    if (t < 0.01 * h) {
      // With size 100 and 10 divisions these are the six lines from x = -50 to x = 0, and the
      // mirrored pass supplies x = 10 to 50. The small margin on t keeps the centre line when
      // rounding leaves t just above 0.
      if (!AddLine(floorStart, floorEnd, {t, 0.0, -h}, {t, 0.0, h})) return;
      if (walls && !AddLine(backStart, backEnd, {t, 0.0, h}, {t, height, h})) return;
    }
  }

  if (type == kCvGridBox || type == kCvGridWallBox) {
    // Five edges are enough because mirroring supplies their counterparts, and the top edges along
    // x stop at 0, where the halves meet. The bottom edges are already there as the outermost
    // floor lines.
    const CvVec3 edges[5][2] = {
        {{-h, 0.0, -h}, {-h, height, -h}},   {{-h, 0.0, h}, {-h, height, h}},
        {{-h, height, -h}, {0.0, height, -h}}, {{-h, height, h}, {0.0, height, h}},
        {{-h, height, -h}, {-h, height, h}},
    };
    for (const auto& e : edges) {
      if (!AddLine(mLineStart, mLineEnd, e[0], e[1])) return;
    }
  }
}

void CvMGridObj::DrawDispatch(CvObjectView* view, const CvDrawContext& /*localRefs*/) {
  if (!view->IsGridVisible() || CvPrefSymmetricDisplay()) return;
  CvQImp* imp = view->GetRenderer();
  imp->SetRenderMode(5);

  const int axis = view->GetReferenceAxis();
  const bool axisPlane = view->GetReferenceMode() == kCvRefAxisPlane;
  const float grey[3] = {0.6f, 0.6f, 0.6f};
  const float colour[3] = {static_cast<float>(mGridColour.x), static_cast<float>(mGridColour.y),
                           static_cast<float>(mGridColour.z)};

  // Pass 0 is the mirrored half (x > 0); the side wall therefore stands at
  // x = +h and is drawn in that pass only.
  for (int pass = 0; pass < 2; ++pass) {
    const bool mirror = pass == 0;
    imp->SetColorV(mirror && mSymmetric ? grey : colour);
    DrawLines(imp, mLineStart, mLineEnd, mirror);
    if (mirror) DrawLines(imp, mWallStart, mWallEnd, mirror);
    // The axis is the normal of the reference plane: 1 for YZ, 2 for XZ, 3 for XY. The centre
    // lines skipped in these tests are the ones the cross below redraws in the plane colour.
    if (!(axisPlane && axis == 2)) DrawLines(imp, mCentreStart[0], mCentreEnd[0], mirror);
    if (!(axisPlane && axis == 3)) DrawLines(imp, mCentreStart[1], mCentreEnd[1], mirror);
    if (mirror && !(axisPlane && axis == 1)) DrawLines(imp, mCentreStart[2], mCentreEnd[2], mirror);
  }

  // The cross spans the whole extents, so it is drawn once, outside the mirrored passes. It needs
  // no stored lines and therefore also appears on a grid without walls or with an odd division
  // count.
  if (!axisPlane) return;
  const CvVec3& lo = mExtents.mMin;
  const CvVec3& hi = mExtents.mMax;
  const double mx = (lo.x + hi.x) / 2.0, my = (lo.y + hi.y) / 2.0, mz = (lo.z + hi.z) / 2.0;
  const float plane[3] = {static_cast<float>(mPlaneColour.x), static_cast<float>(mPlaneColour.y),
                          static_cast<float>(mPlaneColour.z)};
  switch (axis) {
    case 1:  // YZ
      imp->SetColorV(plane);
      DrawSegment(imp, hi.x, lo.y, mz, hi.x, hi.y, mz);
      DrawSegment(imp, hi.x, my, lo.z, hi.x, my, hi.z);
      break;
    case 2:  // XZ
      imp->SetColorV(plane);
      DrawSegment(imp, lo.x, lo.y, mz, hi.x, lo.y, mz);
      DrawSegment(imp, mx, lo.y, lo.z, mx, lo.y, hi.z);
      break;
    case 3:  // XY
      imp->SetColorV(plane);
      DrawSegment(imp, lo.x, my, hi.z, hi.x, my, hi.z);
      DrawSegment(imp, mx, lo.y, hi.z, mx, hi.y, hi.z);
      break;
    default:
      break;
  }
}
