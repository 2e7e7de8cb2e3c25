// The records the mesh exchanges with its callers: region hits, the drawing
// hooks, reduction candidates, drawn polyline points and texture elements.
#pragma once

#include <cstdint>
#include <vector>

#include "core/CvArray.h"
#include "core/CvMFace.h"
#include "core/CvMLine.h"
#include "core/CvMObject.h"
#include "core/CvMVertex.h"

class CvImage;
class CvMMeshObj;

// The lines that may share both ends with another line, in list order, as a
// whole check found them (mFound): no line left out has such a twin. They
// serve only while the mesh stays as the check saw it.
struct CvMTwinLines {
  bool mFound = false;
  std::vector<CvMLine*> mLines;
};

// What a region selection found in one object. The mesh fills only the line
// and vertex arrays; the record's owner deletes it (the arrays' storage goes
// with it, not the elements).
struct CvMRegionHits {
  CvMObject* mHitObject = nullptr;
  CvArray<CvMFace*> mHitFaces{5};
  CvArray<CvMLine*> mHitLines{5};
  CvArray<CvMVertex*> mHitVertices{5};
};

// What the mesh drawing and picking ask of the body code above them: the
// body line classes, which the body-feature module installs; without it no
// line counts as a body outline.
struct CvMMeshDrawHooks {
  // Body line class (0-5) of a line for the view's bone display mode.
  int (*mBodyLineClass)(CvMMeshObj* mesh, CvMLine* line, int boneDisplayMode) = nullptr;
};
inline CvMMeshDrawHooks gCvMeshDrawHooks;

// One candidate of the polygon reduction: collapsing mLine costs mCost;
// mRemove is the end to remove, or null to let the collapse choose.
struct CvMCollapseCost {
  double mCost = 0.0;
  CvMLine* mLine = nullptr;
  CvMVertex* mRemove = nullptr;
};
// Cheaper first; equal costs in any order.
inline bool CompareCollapseCost(const CvMCollapseCost& a, const CvMCollapseCost& b) { return a.mCost < b.mCost; }

// One point of a drawn polyline. Kinds: -1 a new vertex at mPos, -2 the
// same on the centre plane, -3 an existing vertex (mElement), -4 a point on
// a line, -5 a point inside a face; a kind >= 0 names an earlier record
// whose vertex is reused. After the polyline is applied mElement is the
// vertex made for the point. mExtra is free for callers.
struct CvMPolylinePoint {
  CvVec3 mPos{0.0, 0.0, 0.0};
  CvMElement* mElement = nullptr;
  int32_t mKind = -1;
  CvMMeshObj* mMesh = nullptr;
  int32_t mExtra = 0;
};

// A texture element of a face: corner (kind 0) or side (kind 1) 0..2; side
// i runs from corner i to corner (i + 1) mod 3 along the face's line i.
struct CvMUVRef {
  CvMFace* mFace = nullptr;
  int32_t mKind = 0;
  int32_t mIndex = 0;
};
inline constexpr int kCvUVCorner = 0;
inline constexpr int kCvUVSide = 1;

// Where the texture layout is drawn: an RGBA picture and the pixel of each
// texture point (x to the right, y down from the picture's top row). By
// default x = trunc(mOriginX + mScaleX u), y = trunc(mOriginY + mScaleY v).
class CvUVPane {
 public:
  virtual ~CvUVPane() = default;
  virtual void PointFromUV(double u, double v, int* outX, int* outY) const;

  CvImage* mImage = nullptr;
  double mOriginX = 0.0;
  double mOriginY = 0.0;
  double mScaleX = 1.0;
  double mScaleY = -1.0;
};
